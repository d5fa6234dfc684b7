/*
 * Builds small PDFs with PdfBuilder, runs them through PdfDocument::prepare_for_validation or
 * from_bytes_with_inspections under default or tightened SafetyLimits, and checks the facts
 * recorded in the prepared document, the page list, and the exact errors for refused input. Each
 * test builds its bytes, prepares them, and then reads `document`, `pages`, `pdf` or
 * `repaired_input` from the result. Error cases compare whole PdfError values where the kind and
 * its arguments matter, and only the kind or a message prefix where the reader's wording varies.
 * One test reads files from the public corpus through corpus_dir, so it fails with the path it
 * tried when those files are absent.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model.h"
#include "page_tree.h"
#include "inspection_summary.h"
#include "pdf_builder.h"
#include "pdf_test_util.h"

namespace lumret {
namespace {

using error::PdfError;
using error::PdfErrorKind;
using model::PdfDocument;
using testing::PdfBuilder;

// Catalog 1, page tree 2 with pages 3 and 4, information dictionary 5.
PdfBuilder two_page_document() {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    // The Producer is a hex string starting with the FEFF byte order mark, so it decodes as
    // UTF-16BE to "AB". /Trapped is a name, and the expected info map leaves it out.
    b.object(5, "<< /Title (Two pages) /Producer <FEFF00410042> /Trapped /False >>");
    // The two ID strings are one byte each and are expected back as raw bytes, not as hex text.
    b.trailer = "/Root 1 0 R /Info 5 0 R /ID [<01> <02>]";
    return b;
}

TEST(Preparation, RecordsTheDocumentFacts) {
    const std::string pdf = two_page_document().build();
    auto prepared = PdfDocument::prepare_for_validation(pdf, {});
    ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
    const PdfDocument& doc = prepared->document;
    EXPECT_EQ(doc.version, "1.7");
    EXPECT_FALSE(doc.encrypted);
    EXPECT_FALSE(doc.encrypt_dictionary_present);
    EXPECT_EQ(doc.encrypt_object_id, std::nullopt);
    EXPECT_EQ(doc.encrypt_permissions, std::nullopt);
    // Five objects were added, and the count matches that, so the free entry 0 of the
    // cross-reference table is not counted.
    EXPECT_EQ(doc.object_count, 5u);
    EXPECT_EQ(doc.page_count, 2u);
    EXPECT_EQ(doc.root_object_id, (model::PdfObjectId{1, 0}));
    EXPECT_TRUE(doc.catalog_resolved);
    EXPECT_EQ(doc.trailer_id, (std::vector<std::string>{"\x01", "\x02"}));
    EXPECT_EQ(doc.info_object_id, (model::PdfObjectId{5, 0}));
    // Only the Title and Producer strings appear in the map, keyed by name without the slash.
    const std::map<std::string, std::string> info = {{"Title", "Two pages"}, {"Producer", "AB"}};
    EXPECT_EQ(doc.info_entries, info);
    EXPECT_FALSE(doc.metadata_entry_present);
    EXPECT_EQ(doc.xmp, std::nullopt);
    EXPECT_EQ(doc.xmp_error, std::nullopt);
    EXPECT_TRUE(doc.output_intents.intents.empty());
    ASSERT_TRUE(prepared->pages.has_value());
    ASSERT_EQ(prepared->pages->size(), 2u);
    // The page list holds the /Kids entries as references, so element 1 is 4 0 R itself rather
    // than the page dictionary.
    ASSERT_NE((*prepared->pages)[1].as_reference(), nullptr);
    EXPECT_EQ((*prepared->pages)[1].as_reference()->id, (model::PdfObjectId{4, 0}));
    // A page entry resolves against the loaded `pdf` kept in the preparation, so that object must
    // live as long as the page list.
    EXPECT_NE((*prepared->pages)[0].resolve(prepared->pdf), nullptr);
}

TEST(Preparation, LimitsAreTestedBeforeTheWork) {
    const std::string pdf = two_page_document().build();
    model::SafetyLimits limits;
    // A limit one byte below the input size is refused, while a limit equal to the size is
    // accepted, so the size check is inclusive. The error carries the actual size first and then
    // the limit.
    limits.max_input_size = pdf.size() - 1;
    auto too_large = PdfDocument::prepare_for_validation(pdf, limits);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error(), PdfError::input_too_large(pdf.size(), pdf.size() - 1));
    limits.max_input_size = pdf.size();
    EXPECT_TRUE(PdfDocument::prepare_for_validation(pdf, limits).ok());

    // The limits are reset so that the raised input size limit does not carry over into the object
    // count check.
    limits = {};
    // The document has five objects: a limit of 5 passes and a limit of 4 gives
    // too_many_objects(5, 4), again actual count before limit.
    limits.max_object_count = 5;
    EXPECT_TRUE(PdfDocument::prepare_for_validation(pdf, limits).ok());
    limits.max_object_count = 4;
    auto too_many = PdfDocument::prepare_for_validation(pdf, limits);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error(), PdfError::too_many_objects(5, 4));
}

// More sections than the revision limit allows is the depth error, whichever
// step meets the chain first; the reader's own wording never reaches the user.
TEST(Preparation, RevisionLimitGivesTheDepthError) {
    const std::string original = two_page_document().build();
    PdfBuilder update;
    update.object(5, "<< /Title (Updated) >>");
    update.trailer = "/Root 1 0 R /Info 5 0 R /ID [<01> <03>]";
    // The update adds a second cross-reference section after the original, so `updated` has two
    // sections and `original` has one.
    const std::string updated = update.build_update(original);
    struct Row {
        const char* name;
        const std::string* input;
        uint64_t max_xref_revisions;
        std::optional<uint64_t> refused_at;  // the depth error's limit, when refused
    };
    // A file with n sections passes only when the limit is at least n. A limit of zero refuses
    // even a single section, and the depth error reports the limit, not the section count.
    const std::vector<Row> rows = {
        {"two sections, limit two", &updated, 2, std::nullopt},
        {"two sections, limit one", &updated, 1, 1},
        {"two sections, limit zero", &updated, 0, 0},
        {"one section, limit one", &original, 1, std::nullopt},
        {"one section, limit zero", &original, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model::SafetyLimits limits;
        limits.max_xref_revisions = row.max_xref_revisions;
        auto prepared = PdfDocument::prepare_for_validation(*row.input, limits);
        // Both entry points run on each row and must fail with the same depth error, so neither
        // passes on the reader's own error.
        auto inspected = PdfDocument::from_bytes_with_inspections(*row.input, limits);
        if (!row.refused_at) {
            EXPECT_TRUE(prepared.ok()) << error::message(prepared.error());
            EXPECT_TRUE(inspected.ok()) << error::message(inspected.error());
            continue;
        }
        ASSERT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.error(), PdfError::reference_too_deep(*row.refused_at));
        EXPECT_EQ(error::message(prepared.error()),
                  "reference chain exceeds the configured depth of " + std::to_string(*row.refused_at));
        ASSERT_FALSE(inspected.ok());
        EXPECT_EQ(inspected.error(), PdfError::reference_too_deep(*row.refused_at));
    }
}

TEST(Preparation, UnreadableInputIsAParseError) {
    auto result = PdfDocument::prepare_for_validation("not a PDF at all", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, PdfErrorKind::Parse);
    // rfind with start position 0 only matches at the beginning, so this checks the message's
    // prefix.
    EXPECT_EQ(error::message(result.error()).rfind("PDF parser rejected the input: ", 0), 0u);
}

TEST(Preparation, NullEncryptIsUnencrypted) {
    PdfBuilder b = two_page_document();
    // An /Encrypt entry whose value is null counts as absent: the pages are still walked and
    // counted.
    b.trailer += " /Encrypt null";
    const std::string pdf = b.build();
    auto prepared = PdfDocument::prepare_for_validation(pdf, {});
    ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
    EXPECT_FALSE(prepared->document.encrypt_dictionary_present);
    EXPECT_FALSE(prepared->document.encrypted);
    EXPECT_EQ(prepared->document.page_count, 2u);
    EXPECT_TRUE(prepared->pages.has_value());
}

TEST(Preparation, EncryptDictionaryGivesTheShortRecord) {
    PdfBuilder b = two_page_document();
    // An encryption dictionary the empty password cannot open (unknown handler).
    b.object(6, "<< /Filter /NoSuchHandler /V 1 /R 2 /P -44 /O <00> /U <00> >>");
    b.trailer += " /Encrypt 6 0 R";
    const std::string pdf = b.build();
    model::SafetyLimits limits;
    // Six objects against a limit of one still succeeds, so the object count limit is not applied
    // once the document is found to be encrypted.
    limits.max_object_count = 1;  // not tested for such a document
    auto prepared = PdfDocument::prepare_for_validation(pdf, limits);
    ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
    const PdfDocument& doc = prepared->document;
    EXPECT_TRUE(doc.encrypted);
    EXPECT_TRUE(doc.encrypt_dictionary_present);
    EXPECT_EQ(doc.encrypt_object_id, (model::PdfObjectId{6, 0}));
    EXPECT_EQ(doc.encrypt_permissions, std::optional<int64_t>(-44));
    // The count includes the encryption dictionary, object 6.
    EXPECT_EQ(doc.object_count, 6u);
    // For the encrypted document the page tree is not walked, the catalog is not resolved and
    // /Info is not read. The root id and the trailer ID are still taken from the trailer.
    EXPECT_EQ(doc.page_count, 0u);
    EXPECT_FALSE(prepared->pages.has_value());
    EXPECT_EQ(doc.root_object_id, (model::PdfObjectId{1, 0}));
    EXPECT_EQ(doc.trailer_id, (std::vector<std::string>{"\x01", "\x02"}));
    EXPECT_FALSE(doc.catalog_resolved);
    EXPECT_TRUE(doc.info_entries.empty());
    EXPECT_EQ(doc.info_object_id, std::nullopt);
    EXPECT_EQ(doc.xmp, std::nullopt);
    EXPECT_EQ(doc.xmp_error, std::nullopt);
    EXPECT_EQ(doc.version, "1.7");
}

// `root` is the expected root_object_id, which is recorded only for an indirect /Root, even one
// that points at a page.
struct CatalogShape {
    const char* label;
    std::string trailer;
    bool catalog_resolved;
    std::optional<model::PdfObjectId> root;
};

TEST(Preparation, DocumentsWithoutACatalogStillPrepare) {
    const CatalogShape shapes[] = {
        {"no /Root", "/Info 5 0 R", false, std::nullopt},
        {"direct /Root", "/Root << /Type /Catalog /Pages 2 0 R >>", false, std::nullopt},
        {"/Root to a page", "/Root 3 0 R", false, model::PdfObjectId{3, 0}},
    };
    for (const CatalogShape& s : shapes) {
        SCOPED_TRACE(s.label);
        PdfBuilder b = two_page_document();
        // Object 6 is a catalog with /Metadata that no /Root refers to. metadata_entry_present
        // stays false in every shape, so that catalog is never used.
        b.object(6, "<< /Type /Catalog /Metadata 7 0 R /OutputIntents [] >>");
        b.trailer = s.trailer;
        const std::string pdf = b.build();
        auto prepared = PdfDocument::prepare_for_validation(pdf, {});
        ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
        EXPECT_EQ(prepared->document.catalog_resolved, s.catalog_resolved);
        EXPECT_EQ(prepared->document.root_object_id, s.root);
        EXPECT_EQ(prepared->document.page_count, 0u);
        // With no usable catalog, the page list is present but empty. For an encrypted file, by
        // contrast, it is absent.
        ASSERT_TRUE(prepared->pages.has_value());
        EXPECT_TRUE(prepared->pages->empty());
        EXPECT_FALSE(prepared->document.metadata_entry_present);
    }
}

struct MetadataCase {
    const char* label;
    std::string metadata;  // the catalog's /Metadata value
    bool is_stream, type_ok, subtype_ok, has_filter;
    std::optional<std::string> xmp_error;  // exact, when set
    // The default is false, so rows that leave this field out skip the check. The "unknown filter"
    // row checks its error by prefix further down.
    bool parsed_or_error = false;          // the parser's answer, whatever it is
};

TEST(Preparation, MetadataFactsAndErrors) {
    const std::string packet = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>"
                               "<?xpacket end=\"w\"?>";
    // The "missing target" row refers to object 9, which is never defined. The "direct dictionary"
    // row puts a dictionary inline where a stream is expected.
    const MetadataCase cases[] = {
        {"missing target", "9 0 R", false, false, false, false,
         "required object has an unexpected type: Metadata reference does not resolve to an object"},
        {"direct dictionary", "<< /Type /Metadata >>", false, false, false, false,
         "required object has an unexpected type: Metadata is not a stream"},
        {"stream", "10 0 R", true, true, true, false, std::nullopt, true},
        {"type through a reference", "11 0 R", true, false, true, false, std::nullopt, true},
        {"unknown filter", "12 0 R", true, true, true, true, std::nullopt},
        {"null filter does not count", "13 0 R", true, true, true, false, std::nullopt, true},
    };
    for (const MetadataCase& c : cases) {
        SCOPED_TRACE(c.label);
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R /Metadata " + c.metadata + " >>");
        b.object(2, "<< /Type /Pages /Kids [] >>");
        b.stream(10, "/Type /Metadata /Subtype /XML", packet);
        // Here /Type is a reference to object 14, whose value is the name /Metadata. type_ok is
        // false for this row, so the type check does not follow the reference. The stream itself
        // is still reached through 11 0 R.
        b.stream(11, "/Type 14 0 R /Subtype /XML", packet);
        b.stream(12, "/Type /Metadata /Subtype /XML /Filter /NoSuchFilter", packet);
        // A /Filter of null is not counted as a filter, and the packet is read as it stands.
        b.stream(13, "/Type /Metadata /Subtype /XML /Filter null", packet);
        b.object(14, "/Metadata");
        b.trailer = "/Root 1 0 R";
        const std::string pdf = b.build();
        auto prepared = PdfDocument::prepare_for_validation(pdf, {});
        ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
        const PdfDocument& doc = prepared->document;
        EXPECT_TRUE(doc.metadata_entry_present);
        EXPECT_EQ(doc.metadata_is_stream, c.is_stream);
        EXPECT_EQ(doc.metadata_type_is_metadata, c.type_ok);
        EXPECT_EQ(doc.metadata_subtype_is_xml, c.subtype_ok);
        EXPECT_EQ(doc.metadata_has_filter, c.has_filter);
        if (c.xmp_error) {
            EXPECT_EQ(doc.xmp_error, c.xmp_error);
        }
        if (c.parsed_or_error) {
            EXPECT_TRUE(doc.xmp.has_value() || doc.xmp_error.has_value());
        }
        if (std::string(c.label) == "unknown filter") {
            ASSERT_TRUE(doc.xmp_error.has_value());
            EXPECT_EQ(doc.xmp_error->rfind("could not decode XMP stream: ", 0), 0u);
        }
    }
}

TEST(Preparation, OversizedMetadataStreamIsFatal) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Metadata 3 0 R >>");
    // The stream holds 100 bytes against a decoded limit of 50. That ends preparation with
    // XmpStreamTooLarge instead of being recorded in xmp_error.
    b.stream(3, "/Type /Metadata /Subtype /XML", std::string(100, ' '));
    b.trailer = "/Root 1 0 R";
    const std::string pdf = b.build();
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 50;
    auto prepared = PdfDocument::prepare_for_validation(pdf, limits);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().kind, PdfErrorKind::XmpStreamTooLarge);
}

TEST(Preparation, FatalErrorsOfTheTreeAndInformation) {
    struct Row {
        const char* label;
        std::string pages_object;
        std::string trailer_extra;
        PdfError error;
    };
    // A /Info reference to an object that does not exist and a /Info that is an integer are both
    // fatal, not just skipped. The last row's /Kids holds its own node, so the walk loops until
    // the depth error with 256, which is the figure under default limits.
    const Row rows[] = {
        {"missing /Info object", "<< /Type /Pages /Kids [] >>", "/Info 9 0 R",
         PdfError::unexpected_object_type("missing indirect object")},
        {"/Info an integer", "<< /Type /Pages /Kids [] >>", "/Info 7",
         PdfError::unexpected_object_type("Info is not a dictionary")},
        {"page tree node without /Type", "<< /Kids [] >>", "",
         PdfError::unexpected_object_type("page tree node has a missing or unrecognized /Type")},
        {"page tree cycle", "<< /Type /Pages /Kids [2 0 R] >>", "", PdfError::reference_too_deep(256)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, r.pages_object);
        b.trailer = "/Root 1 0 R " + r.trailer_extra;
        const std::string pdf = b.build();
        auto prepared = PdfDocument::prepare_for_validation(pdf, {});
        ASSERT_FALSE(prepared.ok());
        EXPECT_EQ(prepared.error(), r.error);
    }
}

TEST(Preparation, OutputIntentsAreSummarised) {
    // The 128 bytes fill an ICC profile header. Byte 8 is the major version (2), and bytes 12 to
    // 19 hold the device class "mntr" and the colour space "RGB ".
    std::string profile(128, '\0');
    profile[8] = 2;
    profile.replace(12, 8, "mntrRGB ");
    PdfBuilder b;
    // The second output intent is the integer 5. It is still listed, as an entry that is not a
    // dictionary, so the list keeps both entries.
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /OutputIntents [3 0 R 5] >>");
    b.object(2, "<< /Type /Pages /Kids [] >>");
    b.object(3, "<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 4 0 R >>");
    b.stream(4, "/N 3", profile);
    b.trailer = "/Root 1 0 R";
    const std::string pdf = b.build();
    auto prepared = PdfDocument::prepare_for_validation(pdf, {});
    ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
    const auto& intents = prepared->document.output_intents.intents;
    ASSERT_EQ(intents.size(), 2u);
    ASSERT_TRUE(intents[0].icc_header.has_value());
    EXPECT_TRUE(intents[0].icc_header->conforms_to_pdfa_1_input_profile());
    // The profile is taken from /DestOutputProfile, and its object id 4 0 is recorded.
    EXPECT_EQ(intents[0].dest_output_profile_id, (model::PdfObjectId{4, 0}));
    EXPECT_FALSE(intents[1].is_dictionary);
}

}  // namespace
}  // namespace lumret

namespace lumret {
namespace {

// Document summaries of a few public test files (page and object counts
// agree with qpdf's page list and cross-reference table).
TEST(PreparationCorpus, SummariesOfPublicFiles) {
    struct Row {
        const char* path;
        const char* version;
        bool encrypted;
        uint64_t pages;
        uint64_t objects;
    };
    const Row rows[] = {
        {"conformance/PDF_A-2b/6.1 File structure/6.1.3 File trailer/6-1-3-t02-fail-a.pdf", "1.4", true, 0, 16},
        {"conformance/PDF_A-2b/6.1 File structure/6.1.13 Implementation limits/6-1-13-t09-fail-a.pdf", "1.4", false, 4,
         14},
        {"conformance/PDF_A-1b/6.6 Actions/6.6.1 General/6-6-1-t02-pass-a.pdf", "1.4", false, 2, 23},
        {"bfo/pdfa2-6-9-bfo-t01-fail.pdf", "1.5", false, 1, 19},
    };
    // corpus_dir returns a path whether or not it exists, so the read below fails with the full
    // path when the corpus is missing.
    const std::string corpus = testing::corpus_dir() + "/";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        std::ifstream in(corpus + r.path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << corpus << r.path;
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto prepared = model::PdfDocument::prepare_for_validation(bytes, {});
        ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
        const model::PdfDocument& doc = prepared->document;
        EXPECT_EQ(doc.version, r.version);
        EXPECT_EQ(doc.encrypted, r.encrypted);
        EXPECT_EQ(doc.page_count, r.pages);
        EXPECT_EQ(doc.object_count, r.objects);
        // The page list is present exactly when the file is not encrypted, in line with the
        // synthetic encrypted case above.
        EXPECT_EQ(prepared->pages.has_value(), !r.encrypted);
    }
}

}  // namespace
}  // namespace lumret

namespace lumret {
namespace {

TEST(Preparation, DamagedInputLoadsFromTheRepairedCopy) {
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] >>");
    // The Z is not a hex digit, so the reader cannot take this string as read. The repaired copy
    // has 0 in its place, so the bytes 41 02 decode to "A\x02".
    b.object(3, "<< /Title <41Z2> >>");
    b.trailer = "/Root 1 0 R /Info 3 0 R";
    const std::string pdf = b.build();
    auto prepared = model::PdfDocument::prepare_for_validation(pdf, {});
    ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
    // `repaired_input` owns the changed bytes, and the reader's input view points into that buffer
    // rather than into `pdf`.
    ASSERT_NE(prepared->repaired_input, nullptr);
    EXPECT_EQ(prepared->pdf.input.data(), prepared->repaired_input->data());
    EXPECT_EQ(prepared->document.info_entries.at("Title"), "A\x02");
    // The preparation moves as a whole without invalidating the reader's view.
    model::ValidationPreparation moved = std::move(prepared).value();
    EXPECT_EQ(moved.pdf.input.data(), moved.repaired_input->data());
}

}  // namespace
}  // namespace lumret

namespace lumret {
namespace {

TEST(Preparation, FromBytesWithInspectionsKeepsThePreparedRecord) {
    const std::string pdf = two_page_document().build();
    auto inspected = model::PdfDocument::from_bytes_with_inspections(pdf, {});
    ASSERT_TRUE(inspected.ok()) << error::message(inspected.error());
    // `first` is the same document record that prepare_for_validation produces.
    EXPECT_EQ(inspected->first.page_count, 2u);
    EXPECT_EQ(inspected->first.info_entries.at("Title"), "Two pages");

    model::SafetyLimits limits;
    // With a 10-byte limit, this entry point is refused by the same size check, with the
    // InputTooLarge kind.
    limits.max_input_size = 10;
    auto refused = model::PdfDocument::from_bytes_with_inspections(pdf, limits);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, PdfErrorKind::InputTooLarge);
}

}  // namespace
}  // namespace lumret

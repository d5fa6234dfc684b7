// The PDF/A file-structure rules: which findings fail for which profile,
// with which message and object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspection_summary.h"
#include "model.h"
#include "validation.h"

namespace {

using lumret::model::InspectionSummary;
using lumret::model::PdfDocument;
using lumret::model::PdfObjectId;
using lumret::report::ValidationProfile;
using lumret::validation::Failures;
namespace validation = lumret::validation;
namespace model = lumret::model;

// "RULE-ID@n g" per failure (the object when there is one), in order.
std::vector<std::string> ids_of(const Failures& failures) {
    std::vector<std::string> out;
    for (const auto& f : failures) {
        std::string text = f.rule_id;
        // A failure tied to no object keeps the bare rule id, so "PDFA1B-REAL-RANGE-001" and
        // "PDFA1B-STREAM-LZW-001@5 0" tell a document-level finding from one pinned to an object.
        if (f.object_id)
            text += "@" + std::to_string(f.object_id->object_number) + " " + std::to_string(f.object_id->generation);
        out.push_back(text);
    }
    return out;
}

using Strings = std::vector<std::string>;

// Each row sets the four header flags and compares the findings under PDF/A-1b and PDF/A-2u. The
// version flag alone fails only the PDF/A-2 list: the "version 1.8" row expects nothing for
// PDF/A-1. A header that is both invalid and of an invalid version still yields a single
// PDFA1B-HEADER-001, not two.
TEST(FileStructureRules, HeaderRulesPerProfile) {
    struct Row {
        std::string name;
        bool valid, version_valid, binary, after_eof;
        Strings pdfa1, pdfa2;
    };
    const std::vector<Row> rows = {
        {"clean", true, true, true, false, {}, {}},
        {"version 1.8", true, false, true, false, {}, {"PDFA1B-HEADER-001"}},
        {"bad header", false, false, true, false, {"PDFA1B-HEADER-001"}, {"PDFA1B-HEADER-001"}},
        {"binary comment", true, true, false, false, {"PDFA1B-HEADER-BINARY-COMMENT-001"},
         {"PDFA1B-HEADER-BINARY-COMMENT-001"}},
        {"after eof", true, true, true, true, {"PDFA1B-POST-EOF-DATA-001"}, {"PDFA1B-POST-EOF-DATA-001"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lumret::syntax::HeaderSummary header;
        header.header_valid = row.valid;
        header.header_version_valid = row.version_valid;
        header.binary_comment_valid = row.binary;
        header.data_after_eof = row.after_eof;
        Failures one, two;
        validation::validate_header(ValidationProfile::PdfA1b, header, one);
        validation::validate_header(ValidationProfile::PdfA2u, header, two);
        EXPECT_EQ(ids_of(one), row.pdfa1);
        EXPECT_EQ(ids_of(two), row.pdfa2);
    }
    // A header that passes every check but has data after the last %%EOF gives exactly one
    // failure, even under PDF/A-3a, and its message is checked word for word.
    Failures failures;
    lumret::syntax::HeaderSummary eof;
    eof.header_valid = eof.header_version_valid = eof.binary_comment_valid = eof.data_after_eof = true;
    validation::validate_header(ValidationProfile::PdfA3a, eof, failures);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "data follows the last %%EOF marker");
}

// A passing intent shape: a dictionary with a destination profile and subtype GTS_PDFA1. An empty
// id stands for a direct profile. An empty header with an error is a profile that does not decode;
// without an error it is one too short to read, as the last case of OutputIntentProfiles shows.
model::OutputIntentSummary intent(std::optional<PdfObjectId> id, std::optional<model::IccHeader> header,
                                  std::optional<std::string> error = std::nullopt) {
    model::OutputIntentSummary summary;
    summary.is_dictionary = true;
    summary.has_dest_output_profile = true;
    summary.dest_output_profile_id = id;
    summary.icc_header = std::move(header);
    summary.icc_decode_error = std::move(error);
    summary.subtype = "GTS_PDFA1";
    return summary;
}

// The minor version defaults to 0, so icc("prtr", "CMYK", 4) reads as version 4.0.
model::IccHeader icc(std::string device_class, std::string color_space, uint8_t major, uint8_t minor = 0) {
    model::IccHeader header;
    header.device_class = std::move(device_class);
    header.color_space = std::move(color_space);
    header.version_major = major;
    header.version_minor = minor;
    return header;
}

TEST(FileStructureRules, OutputIntentProfiles) {
    PdfDocument document;
    document.root_object_id = PdfObjectId{1, 0};
    document.output_intents.intents = {intent(PdfObjectId{7, 0}, icc("scnr", "RGB ", 4, 2)),
                                       intent(PdfObjectId{7, 0}, icc("scnr", "RGB ", 4, 2))};
    Failures one, two;
    validation::validate_output_intents(ValidationProfile::PdfA1b, document, one);
    validation::validate_output_intents(ValidationProfile::PdfA2b, document, two);
    // Two offending intents give one failure that names no object. Its message joins each
    // profile's "id: description" with "; ", even when both name the same profile 7 0.
    ASSERT_EQ(ids_of(one), Strings{"PDFA1B-OUTPUTINTENT-001"});
    EXPECT_EQ(one[0].message,
              "7 0: ICC output profile has class \"scnr\", colour space \"RGB \", and version 4.2; "
              "7 0: ICC output profile has class \"scnr\", colour space \"RGB \", and version 4.2");
    // The scanner-class RGB 4.2 profile fails PDF/A-2b as well, under the same rule id.
    EXPECT_EQ(ids_of(two), Strings{"PDFA1B-OUTPUTINTENT-001"});

    // Version 4 passes PDF/A-2 but not PDF/A-1.
    document.output_intents.intents = {intent(PdfObjectId{7, 0}, icc("prtr", "CMYK", 4))};
    Failures v4_one, v4_two;
    validation::validate_output_intents(ValidationProfile::PdfA1b, document, v4_one);
    validation::validate_output_intents(ValidationProfile::PdfA2b, document, v4_two);
    // With a single offending intent, the finding is pinned to that intent's profile object 7 0.
    // Version 4.0 fails only PDF/A-1b.
    EXPECT_EQ(ids_of(v4_one), Strings{"PDFA1B-OUTPUTINTENT-001@7 0"});
    EXPECT_TRUE(v4_two.empty());

    // A direct profile that does not decode, and one too short to read.
    document.output_intents.intents = {intent(std::nullopt, std::nullopt, "bad zlib"),
                                       intent(PdfObjectId{9, 0}, std::nullopt)};
    Failures direct;
    validation::validate_output_intents(ValidationProfile::PdfA2b, document, direct);
    ASSERT_EQ(direct.size(), 1u);
    // The direct profile is described as "direct profile:" followed by its decode error. The short
    // one is named by its id 9 0. Being two findings merged, the failure carries no object.
    EXPECT_EQ(direct[0].message,
              "direct profile: bad zlib; 9 0: ICC output profile is shorter than the 20-byte header prefix required "
              "by this check");
    EXPECT_FALSE(direct[0].object_id);
}

// Intents 7, 7, 9 and 11 point to different indirect profiles. The message names only the first
// pair that differ, 7 0 and 9 0, and the finding is pinned to the catalog 1 0.
TEST(FileStructureRules, OutputIntentIdentityAndReference) {
    PdfDocument document;
    document.root_object_id = PdfObjectId{1, 0};
    document.output_intents.intents = {intent(PdfObjectId{7, 0}, icc("mntr", "RGB ", 2)),
                                       intent(PdfObjectId{7, 0}, icc("mntr", "RGB ", 2)),
                                       intent(PdfObjectId{9, 0}, icc("mntr", "RGB ", 2)),
                                       intent(PdfObjectId{11, 0}, icc("mntr", "RGB ", 2))};
    auto pdfx = intent(std::nullopt, icc("mntr", "RGB ", 2));
    pdfx.subtype = "GTS_PDFX";
    pdfx.has_dest_output_profile_ref = true;
    document.output_intents.intents.push_back(pdfx);
    Failures one, two;
    validation::validate_output_intents(ValidationProfile::PdfA1b, document, one);
    validation::validate_output_intents(ValidationProfile::PdfA3b, document, two);
    EXPECT_EQ(ids_of(one), Strings{"PDFA1B-OUTPUTINTENT-IDENTITY-001@1 0"});
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one[0].message, "output intents reference different indirect destination profiles: 7 0 and 9 0");
    // The GTS_PDFX intent flagged as referring to a profile adds PDFA1B-PROFILE-REF-001 under
    // PDF/A-3b; the PDF/A-1b list has no such finding.
    EXPECT_EQ(ids_of(two),
              (Strings{"PDFA1B-OUTPUTINTENT-IDENTITY-001@1 0", "PDFA1B-OUTPUTINTENT-PROFILE-REF-001@1 0"}));
}

// The same summary judged under two profiles. Real range and array length appear only for
// PDF/A-1b, string length and real minimum only for PDF/A-2b. Integer range and the indirect
// object count appear in both.
TEST(FileStructureRules, ObjectLimitsPerProfile) {
    InspectionSummary summary;
    lumret::object_limits::ObjectLimitsSummary& limits = summary.object_limits;
    limits.integers_out_of_range = {{12, 0}};
    limits.reals_out_of_pdfa1_range = {{3, 0}, {4, 0}};
    limits.strings_over_pdfa2_limit = {{5, 0}};
    limits.arrays_too_long = {{6, 0}};
    limits.reals_below_minimum = {{8, 0}};
    limits.indirect_object_limit_exceeded = true;
    summary.content.integer_range.push_back({"page 1: integer 99999999999 is out of range", std::nullopt});
    Failures one, two;
    validation::validate_object_limits(ValidationProfile::PdfA1b, limits, summary, one);
    validation::validate_object_limits(ValidationProfile::PdfA2b, limits, summary, two);
    // The real-range finding names no object because two objects, 3 0 and 4 0, are out of range.
    // The second INTEGER-RANGE finding comes from the content summary and carries its text, as
    // index 3 checks.
    EXPECT_EQ(ids_of(one), (Strings{"PDFA1B-INTEGER-RANGE-001@12 0", "PDFA1B-REAL-RANGE-001", "PDFA1B-ARRAY-LENGTH-001@6 0",
                                    "PDFA1B-INTEGER-RANGE-001", "PDFA1B-INDIRECT-OBJECT-COUNT-001"}));
    EXPECT_EQ(ids_of(two), (Strings{"PDFA1B-INTEGER-RANGE-001@12 0", "PDFA1B-STRING-LENGTH-001@5 0",
                                    "PDFA1B-INTEGER-RANGE-001", "PDFA1B-REAL-MINIMUM-001@8 0",
                                    "PDFA1B-INDIRECT-OBJECT-COUNT-001"}));
    EXPECT_EQ(one[0].message, "an integer is outside the inclusive PDF/A-1 range");
    EXPECT_EQ(one[3].message, "page 1: integer 99999999999 is out of range");
}

TEST(FileStructureRules, StreamAndSyntaxRulesPerProfile) {
    InspectionSummary summary;
    lumret::stream_safety::StreamSafetySummary& streams = summary.stream_safety;
    streams.external_data_streams = {{{"F", "FDecodeParms"}, {3, 0}}, {{"FFilter"}, {4, 1}}};
    streams.lzw_streams = {{5, 0}};
    streams.non_pdfa2_filter_streams = {{5, 0}};
    streams.signature_byte_range_gaps = {{9, 0}};
    streams.uses_xref_stream = true;
    streams.xref_streams = {{20, 0}};
    streams.xref_subsection_spacing_invalid = true;
    streams.length_mismatches = {{5, 0}, {6, 0}};
    summary.content.odd_hex_string = true;
    summary.content.forbidden_inline_filter = "page 1 inline image 1";
    Failures one, two;
    validation::validate_stream_safety(ValidationProfile::PdfA1b, streams, summary, one);
    validation::validate_stream_safety(ValidationProfile::PdfA2b, streams, summary, two);
    // Under PDF/A-1b the LZW, cross-reference stream and subsection spacing findings appear. Under
    // PDF/A-2b the filter, signature byte range and inline image filter findings appear instead.
    // Stream 5 0 shows up as LZW in one list and as a non-PDF/A-2 filter in the other.
    EXPECT_EQ(ids_of(one), (Strings{"PDFA1B-STREAM-EXTERNAL-DATA-001", "PDFA1B-STREAM-LZW-001@5 0",
                                    "PDFA1B-XREF-STREAM-001@20 0", "PDFA1B-HEX-STRING-LENGTH-001",
                                    "PDFA1B-XREF-SUBSECTION-SPACING-001", "PDFA1B-STREAM-LENGTH-001"}));
    EXPECT_EQ(ids_of(two), (Strings{"PDFA1B-STREAM-EXTERNAL-DATA-001", "PDFA1B-STREAM-FILTER-001@5 0",
                                    "PDFA1B-SIGNATURE-BYTERANGE-001@9 0", "PDFA1B-INLINE-IMAGE-FILTER-001",
                                    "PDFA1B-HEX-STRING-LENGTH-001", "PDFA1B-STREAM-LENGTH-001"}));
    // Two streams with external data merge into one finding with no object, listing each stream's
    // keys. The length mismatches of 5 0 and 6 0 likewise carry no object.
    EXPECT_EQ(one[0].message, "stream object 3 0 contains F, FDecodeParms; stream object 4 1 contains FFilter");
    EXPECT_EQ(two[3].message, "page 1 inline image 1 declares a filter that PDF/A-2 and PDF/A-3 do not permit");

    // With only stream 3 0 left, the external-data finding is pinned to it, and PDF/A-1a reports
    // it like PDF/A-1b.
    streams.external_data_streams.pop_back();
    Failures single;
    validation::validate_stream_safety(ValidationProfile::PdfA1a, streams, summary, single);
    EXPECT_EQ(ids_of(single)[0], "PDFA1B-STREAM-EXTERNAL-DATA-001@3 0");
}

TEST(FileStructureRules, EmbeddedFileSpecificationsArePdfa1Only) {
    lumret::report::FindingList tree, actions;
    tree.push_back({"name tree file specification carries /EF", PdfObjectId{4, 0}});
    actions.push_back({"action file specification carries /EF", PdfObjectId{5, 0}});
    Failures one, two;
    // Under PDF/A-1b only the name-tree list yields a failure, with its text and a single finding.
    // The action's finding does not appear, and PDF/A-2b reports nothing.
    validation::validate_pdf_specifications(ValidationProfile::PdfA1b, tree, actions, one);
    validation::validate_pdf_specifications(ValidationProfile::PdfA2b, tree, actions, two);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].rule_id, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001");
    EXPECT_EQ(one[0].message, "name tree file specification carries /EF");
    EXPECT_TRUE(two.empty());
}

}  // namespace

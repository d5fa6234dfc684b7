// File specifications, the embedded-files name tree, MIME types and the
// validation of embedded PDF documents.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document_features.h"
#include "file_spec.h"
#include "finding_list_text.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "rule_outcome.h"
#include "validation.h"
#include "work_budget.h"

namespace {

using namespace lumret;
using model::PdfObjectId;
using validation::ValidationProfile;

pdf::Document load(const std::string& bytes) {
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error().message);
    return document.ok() ? std::move(document).value() : pdf::Document{};
}

// A document holding the test's objects from 10 on, beside a minimal catalog.
std::string with_objects(const std::vector<std::pair<uint32_t, std::string>>& objects) {
    auto b = lumret::testing::minimal_document();
    for (const auto& [number, body] : objects) b.object(number, body);
    return b.build();
}

TEST(FileSpec, EmbedsAFileExactlyWhenEfIsSet) {
    struct Row {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> objects;
        std::string value;  // as written in the container
        std::optional<std::string> message;
        std::optional<PdfObjectId> id;
    };
    const char* const subject = "file specification in the EmbeddedFiles name tree";
    const std::string expected = std::string(subject) + " contains an EF entry";
    const std::vector<Row> rows = {
        {"no EF", {{10, "<< /F (a) >>"}}, "10 0 R", std::nullopt, std::nullopt},
        {"EF by reference", {{10, "<< /F (a) /EF << /F 11 0 R >> >>"}}, "10 0 R", expected, PdfObjectId{10, 0}},
        {"EF written in place", {}, "<< /EF << /F 11 0 R >> >>", expected, std::nullopt},
        {"EF null", {{10, "<< /EF null >>"}}, "10 0 R", std::nullopt, std::nullopt},
        {"EF dangling", {{10, "<< /EF 99 0 R >>"}}, "10 0 R", expected, PdfObjectId{10, 0}},
        {"EF a string", {{10, "<< /EF (x) >>"}}, "10 0 R", expected, PdfObjectId{10, 0}},
        {"a stream with EF", {{10, "<< /EF << >> /Length 0 >>\nstream\n\nendstream"}}, "10 0 R", expected,
         PdfObjectId{10, 0}},
        {"a file name", {}, "(a.pdf)", std::nullopt, std::nullopt},
        {"a missing object", {}, "99 0 R", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const pdf::Document document = load(with_objects(row.objects));
        // The value is read back from a holder object so that it is parsed as in a file.
        const pdf::Document holder = load(with_objects({{30, "[" + row.value + "]"}}));
        const pdf::Object& value = (*holder.find({30, 0})->as_array())[0];
        auto found = file_spec::inspect(document, value, model::SafetyLimits{}, subject);
        ASSERT_TRUE(found.ok());
        ASSERT_EQ(found->has_value(), row.message.has_value());
        if (row.message) {
            EXPECT_EQ((*found)->message, *row.message);
            EXPECT_EQ((*found)->object_id, row.id);
        }
    }
}

TEST(FileSpec, TooLongReferenceChainIsAnError) {
    const pdf::Document document = load(with_objects({{10, "11 0 R"}, {11, "12 0 R"}, {12, "<< /EF << >> >>"}}));
    const pdf::Object value{pdf::ObjectRef{10, 0}};
    model::SafetyLimits limits;
    limits.max_reference_depth = 2;
    auto found = file_spec::inspect(document, value, limits, "x");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(error::message(found.error()), "reference chain exceeds the configured depth of 2");
    limits.max_reference_depth = 3;
    EXPECT_TRUE(file_spec::inspect(document, value, limits, "x").ok());
}

TEST(EmbeddedFiles, MimeTypes) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"text/plain", true},  {"application/vnd.ms-excel", true}, {"a+b/c_d.e-f", true}, {"text/", false},
        {"/plain", false},     {"a/b/c", false},                   {"text/plain;x=1", false},
        {"text plain", false}, {"", false},                        {"/", false},
    };
    for (const auto& [text, accepted] : rows) EXPECT_EQ(document_features::is_mime_type(text), accepted) << text;
}

TEST(EmbeddedFiles, NameTreeNodesAreCountedAndEntriesExamined) {
    const std::string names = "<< /EmbeddedFiles 10 0 R >>";
    const std::vector<std::pair<uint32_t, std::string>> objects = {
        {10, "<< /Kids [11 0 R] >>"}, {11, "<< /Names [(a) << /F (a) /UF () /EF << >> >> (b)] >>"}};
    const pdf::Document document = load(with_objects(objects));
    const pdf::Document holder = load(with_objects({{30, names}}));
    const pdf::Dictionary& dictionary = *holder.find({30, 0})->as_dictionary();

    model::SafetyLimits limits;
    document_features::DocumentFeatureSummary summary;
    ASSERT_EQ(document_features::inspect_embedded_files_tree(document, dictionary, limits, summary), std::nullopt);
    EXPECT_TRUE(summary.has_embedded_files);
    EXPECT_EQ(lumret::testing::first_ids(summary.file_spec_f_and_uf_non_empty), "-");
    EXPECT_EQ(lumret::testing::first_ids(summary.embedded_file_spec_failures), "-");

    const work_budget::Scope run(work_budget::kVisitCost);
    document_features::DocumentFeatureSummary bounded;
    auto error = document_features::inspect_embedded_files_tree(document, dictionary, limits, bounded);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error::message(*error), "the validation's work budget of 32 units is exhausted by name tree visits; raise max_total_decoded_content_size or max_object_count to lift it");
}

// Nodes reached again are visited and counted again, but a /Names array is
// examined once: its entries would only repeat the same findings, and a
// shared leaf with many entries would multiply them without bound.
TEST(EmbeddedFiles, SharedNameArraysAreExaminedOnce) {
    struct Row {
        const char* name;
        std::vector<std::pair<uint32_t, std::string>> objects;
        std::string findings;  // what each of the two lists reads (`first_ids`)
        uint64_t budget;       // work units; each node visited costs `kVisitCost`
        std::string error;
    };
    const std::string leaf = "<< /Names [(a) << /F (a) /EF << >> >> (b) << /F (b) /EF << >> >>] >>";
    const std::vector<Row> rows = {
        {"leaf reached twice", {{10, "<< /Kids [11 0 R 11 0 R] >>"}, {11, leaf}}, "-", UINT64_MAX, ""},
        {"two leaves sharing /Names",
         {{10, "<< /Kids [11 0 R 12 0 R] >>"}, {11, "<< /Names 13 0 R >>"}, {12, "<< /Names 13 0 R >>"},
          {13, "[(a) << /F (a) /EF << >> >>]"}},
         "-", UINT64_MAX, ""},
        // The second visit is still charged.
        {"leaf reached twice, two visits' budget", {{10, "<< /Kids [11 0 R 11 0 R] >>"}, {11, leaf}}, "",
         2 * work_budget::kVisitCost, "the validation's work budget of 64 units is exhausted by name tree visits; raise max_total_decoded_content_size or max_object_count to lift it"},
    };
    const pdf::Document holder = load(with_objects({{30, "<< /EmbeddedFiles 10 0 R >>"}}));
    const pdf::Dictionary& names = *holder.find({30, 0})->as_dictionary();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const pdf::Document document = load(with_objects(row.objects));
        model::SafetyLimits limits;
        const work_budget::Scope run(row.budget);
        document_features::DocumentFeatureSummary summary;
        auto error = document_features::inspect_embedded_files_tree(document, names, limits, summary);
        EXPECT_EQ(error ? error::message(*error) : std::string(), row.error);
        if (error) continue;
        EXPECT_EQ(lumret::testing::first_ids(summary.file_spec_f_and_uf_non_empty), row.findings);
        EXPECT_EQ(lumret::testing::first_ids(summary.embedded_file_spec_failures), row.findings);
    }
}

// The walk for the objects pass finds every dictionary with /EF written in
// place, once, with the indirect object it is written in (none for the
// trailer), wherever it stands; an indirect object's own value is not in
// place. It also gathers what every /AF names.
TEST(EmbeddedFiles, FileSpecificationsAreFoundWhereverTheyStand) {
    struct Row {
        const char* name;
        std::string catalog_extra, trailer_extra;
        std::vector<std::pair<uint32_t, std::string>> objects;
        std::string holders;  // of the specifications written in place, in the order met ("-": none)
        std::string named;    // identifiers /AF names by reference, then "+n" for n named in place
    };
    const std::string spec = "<< /F (a) /EF << /F 30 0 R >> >>";
    std::string deep = spec;
    for (int i = 0; i < 400; ++i) deep = "[" + deep + "]";
    const std::vector<Row> rows = {
        {"under a custom catalog key", "/Custom << /X " + spec + " >>", "", {}, "1", ""},
        {"nested in arrays of an object", "/Custom 10 0 R", "", {{10, "[[[" + spec + "]]]"}}, "10", ""},
        {"nested 400 arrays deep", "/Custom 10 0 R", "", {{10, deep}}, "10", ""},
        {"held by the trailer", "", "/Custom " + spec, {}, "-", ""},
        {"object reached twice", "/A 10 0 R /B [10 0 R]", "", {{10, "<< /S /GoToE /F " + spec + " >>"}}, "10", ""},
        {"object nothing reaches", "", "", {{10, "<< /S /GoToR /F " + spec + " >>"}}, "10", ""},
        {"reference to a reference", "/C 10 0 R", "", {{10, "11 0 R"}, {11, "<< /X " + spec + " >>"}}, "11", ""},
        {"a stream's dictionary", "/C 10 0 R", "", {{10, "stream /AF [" + spec + "]"}}, "10", "+1"},
        {"an object of its own is not in place", "/C 10 0 R", "", {{10, spec}}, "", ""},
        // Depth first in the order written: an object where it is first referenced.
        {"in order written", "/A << /X " + spec + " >> /B 10 0 R /C [" + spec + "]", "", {{10, "[" + spec + "]"}},
         "1 10 1", ""},
        {"/AF by reference and in place", "/AF [10 0 R " + spec + "] /C << /AF 11 0 R >>", "",
         {{10, spec}, {11, "[12 0 R]"}}, "1", "10 11 12 +1"},
        // Names of the document's choosing are no file specification: a
        // Type 3 glyph named EF, a font resource named EF, and any /EF that
        // is a stream rather than the dictionary of embedded files.
        {"Type 3 glyph named EF", "/C 10 0 R", "",
         {{10, "<< /Type /Font /Subtype /Type3 /CharProcs << /E 30 0 R /EF 30 0 R >> >>"}, {30, "stream "}}, "", ""},
        {"font resource named EF", "/C << /Font << /EF << /Type /Font /F (a) >> >> >>", "", {}, "", ""},
        {"/EF a stream", "/C << /N << /EF 30 0 R /Off 30 0 R >> >>", "", {{30, "stream /Subtype /Form"}}, "", ""},
        {"a file specification inside a name map's value", "/C << /Properties << /MC0 << /AF [" + spec + "] >> >> >>",
         "", {}, "1", "+1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lumret::testing::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R " + row.catalog_extra + " >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        for (const auto& [number, body] : row.objects) {
            if (body.starts_with("stream "))
                b.stream(number, body.substr(7), "");
            else
                b.object(number, body);
        }
        b.trailer = "/Root 1 0 R " + row.trailer_extra;
        const pdf::Document document = load(b.build());
        auto found = document_features::find_file_specs(document, 32);
        ASSERT_TRUE(found.ok());
        std::string holders;
        for (const auto& spec_found : found->in_place)
            holders += (holders.empty() ? "" : " ") +
                       (spec_found.holder ? std::to_string(spec_found.holder->object_number) : std::string("-"));
        EXPECT_EQ(holders, row.holders);
        std::string named;
        for (const PdfObjectId& id : found->named) named += (named.empty() ? "" : " ") + std::to_string(id.object_number);
        if (!found->named_in_place.empty())
            named += (named.empty() ? "+" : " +") + std::to_string(found->named_in_place.size());
        EXPECT_EQ(named, row.named);
    }

    // Each value visited is charged, with the values it holds: the reference to
    // the catalog, then the catalog with its two values, run past three values.
    const pdf::Document document = load(with_objects({}));
    const work_budget::Scope run(3 * work_budget::kValueVisitCost);
    auto found = document_features::find_file_specs(document, 32);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(error::message(found.error()),
              "the validation's work budget of " + std::to_string(3 * work_budget::kValueVisitCost) +
                  " units is exhausted by embedded file validation; raise max_total_decoded_content_size or max_object_count to lift it");
}

TEST(EmbeddedFiles, ObjectReferencesAreCollectedFromNestedArrays) {
    const pdf::Document holder = load(with_objects({{30, "[[5 0 R [7 1 R]] 6 0 R (x) 8]"}}));
    std::set<PdfObjectId> ids;
    document_features::collect_object_references(*holder.find({30, 0})->as_array(), ids);
    EXPECT_EQ(ids, (std::set<PdfObjectId>{{5, 0}, {6, 0}, {7, 1}}));
}

// A PDF/A document of the given part, with no pages; each of `embedded` is
// attached through the name tree, as objects 10 and 11, 12 and 13, ...
// Documents of different `tag` differ in their /ID.
std::string pdfa_document(int part, const std::vector<std::string>& embedded, uint32_t tag = 0) {
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>" +
        std::to_string(part) +
        "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta>"
        "<?xpacket end=\"w\"?>";
    lumret::testing::PdfBuilder b;
    b.header = part == 1 ? "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n" : "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R";
    std::string names;
    for (uint32_t i = 0; i < embedded.size(); ++i) names += "(e" + std::to_string(i) + ".pdf) " + std::to_string(10 + 2 * i) + " 0 R ";
    if (!embedded.empty()) catalog += " /Names << /EmbeddedFiles << /Names [" + names + "] >> >>";
    b.object(1, catalog + " >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "/Type /Metadata /Subtype /XML", xmp);
    for (uint32_t i = 0; i < embedded.size(); ++i) {
        b.object(10 + 2 * i, "<< /Type /Filespec /F (e.pdf) /UF (e.pdf) /EF << /F " + std::to_string(11 + 2 * i) +
                                 " 0 R >> >>");
        b.stream(11 + 2 * i, "/Type /EmbeddedFile /Subtype /application#2Fpdf", embedded[i]);
    }
    char id[16];
    std::snprintf(id, sizeof id, "%08X", tag);
    b.trailer = "/Root 1 0 R /ID [<" + std::string(id) + "> <" + std::string(id) + ">]";
    return b.build();
}

std::string pdfa_document(int part, const std::string& embedded = "") {
    return pdfa_document(part, embedded.empty() ? std::vector<std::string>{} : std::vector<std::string>{embedded});
}

bool fails_embedded_pdfa(const std::string& document) {
    auto report = validation::validate_pdf_bytes(document, ValidationProfile::PdfA2b, model::SafetyLimits{});
    EXPECT_TRUE(report.ok());
    if (!report.ok()) return false;
    for (const auto& f : report->failures)
        if (f.rule_id == "PDFA2B-EMBEDDED-FILE-PDFA-001") return true;
    return false;
}

TEST(EmbeddedFiles, EmbeddedDocumentsAreValidatedAsPdfA1bOrPdfA2b) {
    ASSERT_TRUE(validation::validate_pdf_bytes(pdfa_document(1), ValidationProfile::PdfA1b, {})->is_compliant);
    struct Row {
        const char* name;
        std::string data;
        bool fails;
    };
    const std::vector<Row> rows = {
        {"PDF/A-1b", pdfa_document(1), false},
        {"PDF/A-2b only", pdfa_document(2), false},
        {"leading space", " " + pdfa_document(1), true},
        {"not a PDF", "hello", true},
        {"truncated header", "%PDF", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fails_embedded_pdfa(pdfa_document(2, row.data)), row.fails) << row.name;
}

// A file specification written in place embeds a file wherever it stands:
// each shape attaching a CSV file fails PDF/A-2b with the object the
// specification is written in (none when the trailer holds it), and the
// same shape attaching a PDF/A document does not.
TEST(EmbeddedFiles, AttachmentsWrittenInPlaceAreJudgedWhereverTheyStand) {
    struct Row {
        std::string name, catalog_extra, page_extra, trailer_extra;
        std::vector<std::pair<uint32_t, std::string>> objects;
        std::string holder;  // of the finding, "-" for none
    };
    const std::string spec = "<< /Type /Filespec /F (a) /UF (a) /EF << /F 30 0 R >> /AFRelationship /Data >>";
    auto action = [&](const std::string& type) {
        return "<< /S /" + type + " /F " + spec + (type.starts_with("GoTo") ? " /D [0 /Fit]" : "") + " >>";
    };
    const std::string tree = "/MarkInfo << /Marked true >> /StructTreeRoot 5 0 R";
    std::vector<Row> rows = {
        {"/AF of a structure element inside another's /K", tree, "", "",
         {{5, "<< /Type /StructTreeRoot /K 6 0 R >>"},
          {6, "<< /Type /StructElem /S /Document /P 5 0 R /K [<< /Type /StructElem /S /Figure /P 6 0 R /AF [" + spec +
                  "] >>] >>"}},
         "6"},
        {"/AF of a property list in the page's resources", "",
         "/Resources << /Properties << /MC0 << /AF [" + spec + "] >> >> >>", "", {}, "3"},
        {"/AF of a property list object", "", "/Resources << /Properties << /MC0 8 0 R >> >>", "",
         {{8, "<< /AF [" + spec + "] >>"}}, "8"},
        {"under a custom catalog key", "/Custom << /Deep [<< /X " + spec + " >>] >>", "", "", {}, "1"},
        {"held by the trailer", "", "", "/Custom " + spec, {}, "-"},
        {"/F of a link's SubmitForm action", "", "/Annots [<< /Subtype /Link /Rect [0 0 1 1] /F 4 /A " +
                                                     action("SubmitForm") + " >>]", "", {}, "3"},
    };
    for (const char* type : {"GoToE", "GoToR", "SubmitForm", "Launch"}) {
        rows.push_back({std::string("/F of a direct ") + type + " action", "/OpenAction " + action(type), "", "", {}, "1"});
        rows.push_back({std::string("/F of an indirect ") + type + " action", "/OpenAction 7 0 R", "", "",
                        {{7, action(type)}}, "7"});
    }
    for (const Row& row : rows) {
        for (const bool csv : {true, false}) {
            SCOPED_TRACE(row.name + (csv ? " / CSV" : " / PDF/A document"));
            lumret::testing::PdfBuilder b;
            b.object(1, "<< /Type /Catalog /Pages 2 0 R " + row.catalog_extra + " >>");
            b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
            b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + row.page_extra + " >>");
            b.stream(4, "", "");
            for (const auto& [number, body] : row.objects) b.object(number, body);
            if (csv)
                b.stream(30, "/Type /EmbeddedFile /Subtype /text#2Fcsv", "a,b\n1,2\n");
            else
                b.stream(30, "/Type /EmbeddedFile /Subtype /application#2Fpdf", pdfa_document(1));
            b.trailer = "/Root 1 0 R /ID [<0102> <0102>] " + row.trailer_extra;
            auto report = validation::validate_pdf_bytes(b.build(), ValidationProfile::PdfA2b, model::SafetyLimits{});
            ASSERT_TRUE(report.ok());
            std::string holders;
            for (const auto& f : report->failures)
                if (f.rule_id == "PDFA2B-EMBEDDED-FILE-PDFA-001")
                    holders += f.object_id ? std::to_string(f.object_id->object_number) : std::string("-");
            EXPECT_EQ(holders, csv ? row.holder : "");
        }
    }
}

TEST(EmbeddedFiles, NestingOfEmbeddedDocumentsIsBounded) {
    // Each level is a PDF/A-2b document embedding the level below; the
    // validation of a level costs two validations of the one below.
    auto nested = [](int levels) {
        std::string document = pdfa_document(2);
        for (int i = 0; i < levels; ++i) document = pdfa_document(2, document);
        return document;
    };
    EXPECT_FALSE(fails_embedded_pdfa(nested(3)));
    EXPECT_TRUE(fails_embedded_pdfa(nested(12)));

    // Levels that embed three documents each. Identical content is judged
    // once per run, so identical copies cost one validation per level.
    auto branching = [](int levels, bool distinct) {
        uint32_t tag = 0;
        std::function<std::string(int)> level = [&](int below) {
            if (below == 0) return pdfa_document(2, {}, distinct ? ++tag : 0);
            std::vector<std::string> embedded{level(below - 1), level(below - 1), level(below - 1)};
            return pdfa_document(2, embedded, distinct ? ++tag : 0);
        };
        return level(levels);
    };
    EXPECT_FALSE(fails_embedded_pdfa(branching(5, false)));
    // Distinct documents are each validated, twice (as PDF/A-1b, which fails,
    // then as PDF/A-2b), and charged with all their work to the outermost
    // run's budget: six levels take 2 * 1092 small validations, which the
    // default budget allows and a small one does not.
    EXPECT_FALSE(fails_embedded_pdfa(branching(6, true)));
    model::SafetyLimits small;
    small.max_total_decoded_content_size = 1 << 16;
    small.max_object_count = 1000;
    // (The floor of the small limits, without what the file would add.)
    const work_budget::Scope floor_only(work_budget::budget_for(small));
    auto report = validation::validate_pdf_bytes(branching(6, true), ValidationProfile::PdfA2b, small);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(error::message(report.error())
                  .rfind("the validation's work budget of " + std::to_string(work_budget::budget_for(small)) +
                             " units is exhausted by ",
                         0),
              0u);
}

// The compliance answer counts the levels of embedded documents as the
// report does: chains just inside and just past the bound get one verdict
// from both entries.
TEST(EmbeddedFiles, ComplianceAnswerMeetsTheNestingBoundWhereTheReportDoes) {
    for (int levels : {7, 8}) {
        std::string document = pdfa_document(2);
        for (int i = 0; i < levels; ++i) document = pdfa_document(2, document);
        const auto report = validation::validate_pdf_bytes(document, ValidationProfile::PdfA2b, {});
        const auto answer = validation::is_pdf_compliant_bytes(document, ValidationProfile::PdfA2b, {});
        ASSERT_TRUE(report.ok() && answer.ok()) << levels;
        EXPECT_EQ(report->is_compliant, levels < 8) << levels;
        EXPECT_EQ(answer->is_compliant, report->is_compliant) << levels;
    }
}

// 520 attachments: identical ones that pass are validated once and pass;
// distinct ones are each validated and pass too, and one bad copy among
// identical good ones is found.
TEST(EmbeddedFiles, IdenticalEmbeddedDocumentsAreValidatedOnce) {
    constexpr uint32_t kCopies = 520;
    const std::string good = pdfa_document(2);
    std::vector<std::string> identical(kCopies, good);
    EXPECT_FALSE(fails_embedded_pdfa(pdfa_document(2, identical)));

    std::vector<std::string> distinct;
    for (uint32_t i = 0; i < kCopies; ++i) distinct.push_back(pdfa_document(2, {}, i + 1));
    EXPECT_FALSE(fails_embedded_pdfa(pdfa_document(2, distinct)));

    std::vector<std::string> one_bad(3, good);
    one_bad[1] = pdfa_document(2, {}, 1) + "junk after the end";
    const auto report = validation::validate_pdf_bytes(pdfa_document(2, one_bad), ValidationProfile::PdfA2b, {});
    ASSERT_TRUE(report.ok());
    const lumret::testing::RuleOutcome outcome{ValidationProfile::PdfA2b, report->failures, ""};
    EXPECT_EQ(outcome.object("PDFA1B-EMBEDDED-FILE-PDFA-001"), "12 0");
}

// A verdict reached while a nesting bound refused part of the work is not
// kept: the same document placed where the bound does not reach is judged
// again, and passes. The first attachment holds the document at the deepest
// level, where its own attachment is refused; the second holds it directly.
TEST(EmbeddedFiles, VerdictsCutShortByTheNestingBoundAreNotKept) {
    const std::string inner = pdfa_document(2, pdfa_document(2));
    std::string deep = inner;
    for (int i = 0; i < 6; ++i) deep = pdfa_document(2, deep);
    const auto report =
        validation::validate_pdf_bytes(pdfa_document(2, {deep, inner}), ValidationProfile::PdfA2b, {});
    ASSERT_TRUE(report.ok());
    const lumret::testing::RuleOutcome outcome{ValidationProfile::PdfA2b, report->failures, ""};
    // One finding, the first attachment's; the second passed.
    EXPECT_EQ(outcome.object("PDFA1B-EMBEDDED-FILE-PDFA-001"), "10 0");
}

// A verdict remembered from a shallow level is not given where the nesting
// bound refuses the validation. The outer document holds a document X and
// a chain of seven documents around another copy of X, so that the copy's
// validation is refused: the chain fails in both orders, and X alone passes.
TEST(EmbeddedFiles, VerdictsDoNotDependOnTheOrderCopiesAreMet) {
    const std::string x = pdfa_document(2);
    std::string chain = x;
    for (int i = 0; i < 7; ++i) chain = pdfa_document(2, chain);
    // Each failure with its object named after the attachment it points to.
    auto outcome = [](const std::vector<std::string>& attachments, const std::vector<std::string>& names) {
        const auto report = validation::validate_pdf_bytes(pdfa_document(2, attachments), ValidationProfile::PdfA2b, {});
        EXPECT_TRUE(report.ok());
        std::vector<std::string> out{report.ok() && report->is_compliant ? "compliant" : "not compliant"};
        if (!report.ok()) return out;
        for (const auto& f : report->failures) {
            const uint32_t number = f.object_id ? f.object_id->object_number : 0;
            const std::string object = number >= 10 ? names.at((number - 10) / 2) : std::to_string(number);
            out.push_back(f.rule_id + " " + f.message + " " + object);
        }
        return out;
    };
    const auto x_first = outcome({x, chain}, {"X", "chain"});
    const auto chain_first = outcome({chain, x}, {"chain", "X"});
    EXPECT_EQ(x_first, chain_first);
    EXPECT_EQ(x_first, (std::vector<std::string>{
                           "not compliant",
                           "PDFA2B-EMBEDDED-FILE-PDFA-001 embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 "
                           "document chain"}));
}

}  // namespace

// The validation's work budget: each pass charges it for the work it does,
// and a run given exactly what a document needs gets its report while one
// unit less ends it with the budget's error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"
#include "pdf_builder.h"
#include "report.h"
#include "validation.h"
#include "work_budget.h"

namespace {

using namespace lumret;
using lumret::testing::PdfBuilder;
using work_budget::Pass;
using P = validation::ValidationProfile;

// One page (10) with `page_extra`, the catalog with `catalog_extra`, and
// `objects` numbered from 20; an object written "entries\nstream\ndata" is
// a stream.
std::string document(const std::string& catalog_extra, const std::string& page_extra,
                     const std::vector<std::string>& objects, const std::string& content = "0 0 1 1 re f\n") {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    b.object(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 >>");
    b.stream(4, "", content);
    b.object(10, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R " + page_extra + " >>");
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string& body = objects[i];
        const auto number = static_cast<uint32_t>(20 + i);
        if (const size_t split = body.find("\nstream\n"); split != std::string::npos)
            b.stream(number, body.substr(0, split), body.substr(split + 8));
        else
            b.object(number, body);
    }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

struct Outcome {
    std::string error;  // empty for a report
    work_budget::Run run;
};

Outcome validate(const std::string& bytes, P profile, uint64_t budget) {
    const work_budget::Scope scope(budget);
    auto report = validation::validate_bytes_with_mode(bytes, profile, model::SafetyLimits{});
    return Outcome{report ? std::string() : error::message(report.error()), scope.run()};
}

const std::string kEmbedded = document("", "", {});

struct Case {
    const char* name;
    Pass pass;
    P profile;
    std::string bytes;
    uint64_t charged;  // what `pass` charges for the document, when it is exact here (else 0)
};

TEST(WorkBudget, EachPassChargesAndTheBudgetIsExact) {
    const std::vector<Case> cases = {
        {"content", Pass::Content, P::PdfA1b, document("", "", {}, std::string(200, ' ') + "0 0 1 1 re f\n"), 0},
        {"page tree", Pass::PageTree, P::PdfA1b, document("", "", {}), 2 * work_budget::kPageVisitCost},
        {"structure and tables", Pass::Tables, P::PdfUa1,
         document("/MarkInfo << /Marked true >> /StructTreeRoot 20 0 R",
                  "", {"<< /Type /StructTreeRoot /K 21 0 R >>", "<< /Type /StructElem /S /Table /P 20 0 R /K 22 0 R >>",
                       "<< /Type /StructElem /S /TR /P 21 0 R /K [23 0 R 24 0 R] >>",
                       "<< /Type /StructElem /S /TH /P 22 0 R >>", "<< /Type /StructElem /S /TD /P 22 0 R >>"}),
         0},
        {"structure", Pass::Structure, P::PdfUa1,
         document("/MarkInfo << /Marked true >> /StructTreeRoot 20 0 R", "",
                  {"<< /Type /StructTreeRoot /K 21 0 R >>", "<< /Type /StructElem /S /P /P 20 0 R >>"}),
         0},
        {"annotations", Pass::Annotations, P::PdfA1b,
         document("", "/Annots [20 0 R 21 0 R]",
                  {"<< /Type /Annot /Subtype /Text /F 4 /Rect [0 0 1 1] >>",
                   "<< /Type /Annot /Subtype /Link /F 4 /Rect [0 0 1 1] >>"}),
         0},
        {"actions", Pass::Actions, P::PdfA1b, document("/OpenAction << /S /JavaScript /JS (1) >>", "", {}),
         work_budget::kInspectionCost},
        {"form fields", Pass::Fields, P::PdfA1b,
         document("/AcroForm << /Fields [20 0 R 21 0 R] >>", "", {"<< /T (a) /FT /Tx >>", "<< /T (b) /FT /Tx >>"}),
         4 * work_budget::kInspectionCost},  // walked by the action and the form passes
        {"XFA", Pass::Xfa, P::PdfA2b,
         document("/AcroForm << /Fields [] /XFA 20 0 R >>", "", {"\nstream\n<xdp><config/></xdp>"}), 20 * work_budget::kXfaByteCost},
        {"name trees", Pass::NameTrees, P::PdfA1b,
         document("/Names << /EmbeddedFiles 20 0 R >>", "", {"<< /Kids [21 0 R] >>", "<< /Names [] >>"}),
         2 * work_budget::kVisitCost},
        {"font streams", Pass::FontStreams, P::PdfA1b,
         document("", "/Resources << /Font << /F 20 0 R >> >>",
                  {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 65 /Widths [500] "
                   "/FontDescriptor 21 0 R >>",
                   "<< /Type /FontDescriptor /FontName /Foo /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
                   "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 22 0 R >>",
                   "/Length1 31 /Length2 0 /Length3 0\nstream\n%!PS-AdobeFont-1.0: Foo 001.000"},
                  "BT /F 12 Tf (A) Tj ET\n"),
         0},
        {"font data", Pass::FontData, P::PdfA1b,
         document("", "/Resources << /Font << /F 20 0 R >> >>",
                  {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo /FirstChar 65 /LastChar 65 /Widths [500] "
                   "/FontDescriptor 21 0 R >>",
                   "<< /Type /FontDescriptor /FontName /ABCDEF+Foo /Flags 32 /FontBBox [0 0 1000 1000] "
                   "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /CharSet (/A) "
                   "/FontFile 22 0 R >>",
                   "/Length1 40 /Length2 0 /Length3 0\nstream\n%!PS-AdobeFont-1.0: Foo\ncurrentfile eexec\nabcd"},
                  "BT /F 12 Tf (A) Tj ET\n"),
         0},
        {"ToUnicode", Pass::ToUnicode, P::PdfA2u,
         document("", "/Resources << /Font << /F 20 0 R >> >>",
                  {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 21 0 R >>",
                   "\nstream\n1 begincodespacerange <00> <FF> endcodespacerange\n"
                   "1 beginbfrange <41> <5A> <0041> endbfrange"},
                  "BT /F 12 Tf (A) Tj ET\n"),
         0},
        {"embedded files", Pass::EmbeddedFiles, P::PdfA2b,
         document("", "", {"<< /Type /Filespec /F (a.pdf) /EF << /F 21 0 R >> >>",
                           "/Type /EmbeddedFile /Subtype /application#2Fpdf\nstream\n" + kEmbedded}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome ample = validate(c.bytes, c.profile, UINT64_MAX);
        ASSERT_EQ(ample.error, "");
        const uint64_t charged = ample.run.used_by[static_cast<size_t>(c.pass)];
        EXPECT_GT(charged, 0u);
        if (c.charged != 0) EXPECT_EQ(charged, c.charged);
        const uint64_t needed = ample.run.used;
        EXPECT_EQ(validate(c.bytes, c.profile, needed).error, "");
        const Outcome short_of_one = validate(c.bytes, c.profile, needed - 1);
        EXPECT_EQ(short_of_one.error.rfind("the validation's work budget of " + std::to_string(needed - 1) +
                                               " units is exhausted by ",
                                           0),
                  0u)
            << short_of_one.error;
    }
}

// The budget's floor follows from the limits: the total decoded content
// allowed and two visits for every object allowed; the document adds units
// for every byte of its file.
TEST(WorkBudget, DerivedFromTheLimitsAndTheFile) {
    model::SafetyLimits limits;
    limits.max_total_decoded_content_size = 1000;
    limits.max_object_count = 10;
    const uint64_t floor = 1000u + 10 * 2 * work_budget::kVisitCost;
    EXPECT_EQ(work_budget::budget_for(limits), floor);
    EXPECT_EQ(work_budget::budget_for(limits, 0), floor);
    EXPECT_EQ(work_budget::budget_for(limits, 5000), floor + 5000 * work_budget::kUnitsPerFileByte);
    EXPECT_EQ(work_budget::budget_for(limits, UINT64_MAX / 2), UINT64_MAX);
    limits.max_total_decoded_content_size = UINT64_MAX;
    EXPECT_EQ(work_budget::budget_for(limits), UINT64_MAX);
}

// `pages` pages, each with `links` link annotations of its own.
std::string linked_pages(int pages, int links) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.stream(3, "", "0 0 1 1 re f\n");
    std::string kids;
    uint32_t next = 10;
    for (int p = 0; p < pages; ++p) {
        const uint32_t page = next++;
        std::string annots;
        for (int a = 0; a < links; ++a) {
            const uint32_t link = next++;
            b.object(link, "<< /Type /Annot /Subtype /Link /F 4 /Rect [0 0 1 1] /Border [0 0 0] /Dest [" +
                               std::to_string(page) + " 0 R /Fit] >>");
            annots += std::to_string(link) + " 0 R ";
        }
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 3 0 R /Annots [" + annots +
                           "] >>");
        kids += std::to_string(page) + " 0 R ";
    }
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// A document with many pages and annotations, far more than the floor of
// the limits allows for, gets its report: the budget grows with its file.
// Under the floor alone it would run out in the annotation visits, as large
// ordinary documents did; an embedded document does not size the run again.
TEST(WorkBudget, SizedByTheDocument) {
    model::SafetyLimits limits;
    limits.max_total_decoded_content_size = 1 << 16;
    limits.max_object_count = 3000;
    const std::string bytes = linked_pages(100, 20);
    ASSERT_GT(100 * 20 * 3 * work_budget::kInspectionCost, work_budget::budget_for(limits));
    {
        const work_budget::Scope floor_only(work_budget::budget_for(limits));
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA1b, limits);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(error::message(report.error()), "the validation's work budget of " +
                                                      std::to_string(work_budget::budget_for(limits)) +
                                                      " units is exhausted by annotation visits");
    }
    {
        const work_budget::Scope sized(limits);
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA1b, limits);
        ASSERT_TRUE(report.ok()) << error::message(report.error());
        EXPECT_EQ(sized.run().budget, work_budget::budget_for(limits, bytes.size()));
        EXPECT_LT(sized.run().used, sized.run().budget);
    }
    {
        const std::string outer = document("", "", {"<< /Type /Filespec /F (a.pdf) /EF << /F 21 0 R >> >>",
                                                    "/Type /EmbeddedFile /Subtype /application#2Fpdf\nstream\n" +
                                                        bytes});
        const work_budget::Scope sized(limits);
        auto report = validation::validate_bytes_with_mode(outer, P::PdfA2b, limits);
        EXPECT_EQ(sized.run().budget, work_budget::budget_for(limits, outer.size()));
        EXPECT_EQ(sized.run().document_budget, sized.run().budget);
    }
}

// The one pass that runs a budget out is the one the error names; later
// charges of the run are refused too, whichever pass makes them.
TEST(WorkBudget, ExhaustionNamesThePassAndSticks) {
    const work_budget::Scope scope(100);
    EXPECT_FALSE(work_budget::charge(Pass::Content, 100).has_value());
    auto first = work_budget::charge(Pass::Xfa, 1);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(error::message(*first), "the validation's work budget of 100 units is exhausted by XFA scanning");
    auto later = work_budget::charge(Pass::Content, 0);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(error::message(*later), error::message(*first));
    EXPECT_EQ(work_budget::exhausted(), first);
}

}  // namespace

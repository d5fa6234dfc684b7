// The validation's work budget: each pass charges it for the work it does,
// and a run given exactly what a document needs gets its report while one
// unit less ends it with the budget's error.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "font_fixtures.h"
#include "model.h"
#include "page_tree.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "report.h"
#include "syntax.h"
#include "validation.h"
#include "work_budget.h"
#include "zlib_fixtures.h"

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
         // walked by the action and the form passes, each field taken from /Fields and visited
         4 * (work_budget::kVisitCost + work_budget::kInspectionCost)},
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
        if (c.charged != 0) {
            EXPECT_EQ(charged, c.charged);
        }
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

// Elements that share one long /K read its MCIDs again at each of their
// places, each charged as a kid visited: 10,000 elements sharing 100,000
// MCIDs (1.5 MB) read them for minutes, uncharged, before.
TEST(WorkBudget, ElementsSharingALongKidArrayPayForEachReading) {
    auto shared = [](int elements) {
        std::vector<std::string> objects = {"<< /Type /StructTreeRoot /K 21 0 R >>", "", "[0 1 2 3 4 5 6 7 8 9]"};
        std::string kids;
        for (int e = 0; e < elements; ++e) {
            kids += std::to_string(23 + e) + " 0 R ";
            objects.push_back("<< /Type /StructElem /S /P /P 21 0 R /Pg 10 0 R /K 22 0 R >>");
        }
        objects[1] = "<< /Type /StructElem /S /Document /P 20 0 R /Lang (en) /K [" + kids + "] >>";
        return document("/MarkInfo << /Marked true >> /StructTreeRoot 20 0 R", "", objects);
    };
    auto structure = [](const std::string& bytes) {
        const Outcome outcome = validate(bytes, P::PdfUa1, UINT64_MAX);
        EXPECT_EQ(outcome.error, "");
        return outcome.run.used_by[static_cast<size_t>(Pass::Structure)];
    };
    EXPECT_GE(structure(shared(3)) - structure(shared(2)), 10 * work_budget::kVisitCost);
}

// The budget's floor follows from the limits: half the total decoded
// content allowed and one visit for every object allowed; the document adds units
// for every byte read from it.
TEST(WorkBudget, DerivedFromTheLimitsAndTheFile) {
    model::SafetyLimits limits;
    limits.max_total_decoded_content_size = 1000;
    limits.max_object_count = 10;
    const uint64_t floor = (1000u + 10 * 2 * work_budget::kVisitCost) / 2;
    EXPECT_EQ(work_budget::budget_for(limits), floor);
    EXPECT_EQ(work_budget::budget_for(limits, 0), floor);
    EXPECT_EQ(work_budget::budget_for(limits, 5000), floor + 5000 * work_budget::kUnitsPerByteRead);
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
    limits.max_total_decoded_content_size = 1 << 17;
    limits.max_object_count = 6000;
    const std::string bytes = linked_pages(100, 20);
    ASSERT_GT(100 * 20 * 3 * work_budget::kInspectionCost, work_budget::budget_for(limits));
    {
        const work_budget::Scope floor_only(work_budget::budget_for(limits));
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA1b, limits);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(error::message(report.error()), "the validation's work budget of " +
                                                      std::to_string(work_budget::budget_for(limits)) +
                                                      " units is exhausted by annotation visits; raise "
                                                      "max_total_decoded_content_size or max_object_count to lift it");
    }
    {
        const work_budget::Scope sized(limits);
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA1b, limits);
        ASSERT_TRUE(report.ok()) << error::message(report.error());
        EXPECT_EQ(sized.run().budget,
                  work_budget::budget_for(limits, sized.run().bytes_read) + sized.run().content_earned);
        EXPECT_GT(sized.run().bytes_read, bytes.size() / 2);
        EXPECT_LE(sized.run().bytes_read, bytes.size());
        EXPECT_LT(sized.run().used, sized.run().budget);
    }
    {
        const std::string outer = document("", "", {"<< /Type /Filespec /F (a.pdf) /EF << /F 21 0 R >> >>",
                                                    "/Type /EmbeddedFile /Subtype /application#2Fpdf\nstream\n" +
                                                        bytes});
        const work_budget::Scope sized(limits);
        auto report = validation::validate_bytes_with_mode(outer, P::PdfA2b, limits);
        // The embedded file's data is validated, not read as the outer
        // document's: it buys nothing, and its document sizes nothing.
        EXPECT_LT(sized.run().bytes_read, outer.size() - bytes.size());
        EXPECT_EQ(sized.run().budget,
                  work_budget::budget_for(limits, sized.run().bytes_read) + sized.run().content_earned);
        EXPECT_EQ(sized.run().document_budget, sized.run().budget);
    }
}

// What a document buys is what the validation reads of it: the objects the
// trailer reaches and the streams the passes decode to work on, each once.
// Bytes after the end of the file, and objects and stream data that nothing
// reaches, buy nothing.
TEST(WorkBudget, OnlyTheBytesReadBuyUnits) {
    const std::string content(5000, ' ');
    const std::string plain = document("", "", {}, "0 0 1 1 re f\n" + content);
    const model::SafetyLimits limits;
    // What the bytes read bought, beside what content earned back of its
    // own cost; and what the run left unspent.
    struct Budget {
        uint64_t bought;
        uint64_t left;
        bool operator==(const Budget&) const = default;
    };
    auto budget = [&](const std::string& bytes) {
        const work_budget::Scope run(limits);
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA2b, limits);
        EXPECT_TRUE(report.ok()) << error::message(report.error());
        EXPECT_EQ(run.run().budget, work_budget::budget_for(limits, run.run().bytes_read) + run.run().content_earned);
        return Budget{run.run().budget - run.run().content_earned, run.run().budget - run.run().used};
    };
    const Budget granted = budget(plain);
    // The content stream's bytes pay for reading themselves, once, though
    // two passes and the syntax look at them: the space after them buys
    // nothing.
    EXPECT_LT(granted.bought - work_budget::budget_for(limits), content.size());

    PdfBuilder update;
    update.stream(900, "", std::string(100000, 'x'));
    update.object(901, "(" + std::string(100000, 'y') + ")");
    update.object(902, "[901 0 R]");
    update.trailer = "/Root 1 0 R";
    const struct {
        const char* name;
        std::string bytes;
    } padded[] = {
        {"after the end of the file", plain + "\n" + std::string(100000, 'z')},
        {"objects nothing reaches, in an update", update.build_update(plain)},
        // Of a /Length of as many digits.
        {"more space inside the content stream", document("", "", {}, "0 0 1 1 re f\n" + std::string(9000, ' '))},
        {"comments inside the content stream",
         document("", "", {}, "%" + std::string(4000, 'c') + "\n0 0 1 1 re f\n%" + std::string(4000, 'c') + "\n")},
    };
    for (const auto& p : padded) {
        const Budget padded_budget = budget(p.bytes);
        EXPECT_EQ(padded_budget.bought, granted.bought) << p.name;
        // Padding the content costs nothing either (other passes may look
        // at objects that nothing reaches).
        if (std::string_view(p.name).find("content") != std::string_view::npos)
            EXPECT_EQ(padded_budget.left, granted.left) << p.name;
    }
}

// Content is charged its bytes and, for each operation, what its operator
// costs to run: a graphics state, a form painted or marked content with
// properties costs far more than its few bytes, a saved state or a device
// colour more than a path. Each unit of content below, repeated 1000 times
// more, costs at least its bytes and its operations' price more; priced as
// a path operator, the first four would spend the floor in several seconds.
TEST(WorkBudget, EachOperatorIsChargedWhatItCostsToRun) {
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>\nstream\n";
    const struct {
        const char* unit;
        std::string resources;
        std::vector<std::string> objects;
        uint64_t price;  // beyond the unit's bytes
    } cases[] = {
        {"/G gs\n", "/ExtGState << /G 20 0 R >>", {"<< /CA 1 >>"}, 48},
        {"/G gs\n", "/ExtGState << /G << /CA 1 >> >>", {}, 48},
        {"/Fe Do\n", "/XObject << /Fe 20 0 R >>", {form}, 48},
        {"/P /MC0 BDC EMC\n", "/Properties << /MC0 20 0 R >>", {"<< /Type /OCG /Name (a) >>"}, 64 + 4},
        {"q Q\n", "", {}, 2 * 8},
        {"0 g\n", "", {}, 8},
        {"/P0 scn\n", "/Pattern << /P0 20 0 R >>",
         {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"},
         8 + 24},
        {"0 ", "", {}, 2},  // a bare operand, before the one operator that ends them
        {"0 0 m\n", "", {}, 6},
        {"1 2 3 4 5 6 c\n", "", {}, 16},
        {"/F 1 Tf\n", "/Font << /F 20 0 R >>", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, 8},
        // Names in turn: each looked up once in the run, then selected as kept.
        {"/F0 1 Tf /F1 1 Tf /F2 1 Tf /F3 1 Tf /F4 1 Tf\n",
         "/Font << /F0 20 0 R /F1 20 0 R /F2 20 0 R /F3 20 0 R /F4 20 0 R >>",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}, 5 * 8},
    };
    auto content_units = [](const std::string& bytes) {
        const Outcome outcome = validate(bytes, P::PdfA2b, UINT64_MAX / 2);
        EXPECT_EQ(outcome.error, "");
        return outcome.run.used_by[static_cast<size_t>(Pass::Content)];
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        auto repeated = [&](size_t times) {
            std::string content;
            for (size_t i = 0; i < times; ++i) content += c.unit;
            return document("", "/Resources << " + c.resources + " >>", c.objects,
                            "/Pattern cs\n" + content + "\nn\n");
        };
        const uint64_t more = content_units(repeated(2000)) - content_units(repeated(1000));
        EXPECT_GE(more, 1000 * (std::string(c.unit).size() + c.price));
    }
}

// Content is read again and copied where it holds d0 or d1, which are
// rewritten, and charged for that; content that only opens dictionaries,
// as the properties of marked content do on every tagged page, is scanned
// for them at no charge (charged, it cost tagged books and browser prints
// twice what their text did).
TEST(WorkBudget, OnlyContentHoldingD0OrD1IsChargedItsRewriting) {
    auto content_units = [](const std::string& content) {
        const Outcome outcome = validate(document("", "", {}, content), P::PdfA2b, UINT64_MAX / 2);
        EXPECT_EQ(outcome.error, "");
        return outcome.run.used_by[static_cast<size_t>(Pass::Content)];
    };
    std::string marked;
    for (int i = 0; i < 1000; ++i) marked += "/P <</MCID " + std::to_string(i) + ">> BDC EMC\n";
    const uint64_t plain = content_units(marked);
    const uint64_t rewritten = content_units(marked + "0 0 d0\n");
    EXPECT_GE(rewritten - plain, marked.size());
}

// A font selection costs what it takes: a name selected before in the run
// selects what it selected then, and costs no more than its bytes and its
// operator earn back on the stream's first run, however many fonts the
// content cycles through, while a name looked up and made a selection of
// its own costs that work. (Every `Tf` used to be looked up and made a
// selection, at no cost beyond what it earned back: 30 MB of `/H 1 Tf `
// took four times as long as the dearest content. Then only the last four
// names were kept, so that text cycling through five fonts or more paid
// the lookup at every `Tf`.)
TEST(WorkBudget, AFontSelectedAgainIsNotLookedUpAgain) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                              "/CharProcs << /a 21 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                              "/LastChar 97 /Widths [1000] >>";
    const std::string fonts = "/Font << /F0 20 0 R /F1 22 0 R /F2 20 0 R /F3 20 0 R /F4 20 0 R /F5 20 0 R "
                              "/F6 20 0 R /F7 20 0 R /F8 20 0 R /F9 20 0 R /D " + helvetica + " >>";
    const std::vector<std::string> objects = {helvetica, "<< >>\nstream\n0 0 d0", type3};
    auto net_spent = [&](const std::string& unit, size_t times) {
        std::string content = "BT\n";
        for (size_t i = 0; i < times; ++i) content += unit;
        const Outcome outcome =
            validate(document("", "/Resources << " + fonts + " >>", objects, content + "ET\n"), P::PdfA2b, UINT64_MAX / 2);
        EXPECT_EQ(outcome.error, "");
        return outcome.run.used - outcome.run.content_earned;
    };
    const char* const units[] = {
        "/F0 1 Tf ",
        "/F0 1 Tf /F1 1 Tf ",  // a Type 3 font in turn with another
        "/D 1 Tf /F1 1 Tf ",   // a font written in place
        "/X 1 Tf ",            // a name that finds no font
        "/F0 1 Tf /F1 1 Tf /F2 1 Tf /F3 1 Tf /F4 1 Tf ",  // five fonts in turn, as no fewer than four were kept
        // Ten names in turn, as mathematics switches fonts on every line,
        // with one that finds no font and one written in place.
        "/F0 1 Tf /F1 1 Tf /F2 1 Tf /F3 1 Tf /F4 1 Tf /F5 1 Tf /F6 1 Tf /F7 1 Tf /X 1 Tf /D 1 Tf ",
    };
    for (const char* unit : units) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(net_spent(unit, 2000), net_spent(unit, 1000));
    }
}

// What a run keeps of its font selections is bounded: content that cycles
// through more names than it keeps (1,500 here, a thousand or so kept) pays
// the lookup of those it does not keep at each `Tf`, as it did before any
// were kept.
TEST(WorkBudget, FontSelectionsKeptByARunAreBounded) {
    constexpr int kNames = 1500;
    std::string fonts = "/Font <<", cycle;
    for (int i = 0; i < kNames; ++i) {
        fonts += " /N" + std::to_string(i) + " 20 0 R";
        cycle += "/N" + std::to_string(i) + " 1 Tf ";
    }
    auto net_spent = [&](int cycles) {
        std::string content = "BT\n";
        for (int i = 0; i < cycles; ++i) content += cycle;
        const Outcome outcome = validate(document("", "/Resources << " + fonts + " >> >>",
                                                  {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                                  content + "ET\n"),
                                         P::PdfA2b, UINT64_MAX / 2);
        EXPECT_EQ(outcome.error, "");
        return outcome.run.used - outcome.run.content_earned;
    };
    const uint64_t cycle_cost = net_spent(3) - net_spent(2);
    EXPECT_GE(cycle_cost, uint64_t{400} * 48);
    EXPECT_LT(cycle_cost, uint64_t{kNames} * 48);
}

// A tree's kid reached through a chain of one-link objects costs a lookup
// per link: the walks pay for every reference past the first, so that
// chains cannot make the visits of a small file dear.
TEST(WorkBudget, TreeWalksPayForEveryReferenceOfAKidsChain) {
    const struct {
        const char* walk;
        Pass pass;
        P profile;
        std::string catalog_extra;  // names the node 20, whose kids the walk visits
        std::string node;           // node 20, before its list of kids
        std::string kid;            // what the chain ends at
        uint64_t walks;             // how many times the document's validation walks the kids
    } trees[] = {
        {"structure", Pass::Structure, P::PdfUa1, "/MarkInfo << /Marked true >> /StructTreeRoot 20 0 R",
         "/Type /StructTreeRoot /K", "<< /Type /StructElem /S /P /P 20 0 R >>", 1},
        {"name tree", Pass::NameTrees, P::PdfA2b, "/Names << /EmbeddedFiles 20 0 R >>", "/Kids",
         "<< /Names [(a) 1 0 R] >>", 1},
        {"form fields", Pass::Fields, P::PdfA1b, "/AcroForm 20 0 R", "/Fields", "<< /T (a) /FT /Tx >>", 2},
    };
    // The node's kids list the first object of a chain of `links`
    // references `uses` times.
    const struct {
        size_t links;
        size_t uses;
    } chains[] = {{2, 1}, {3, 1}, {40, 1}, {40, 25}, {200, 3}};
    for (const auto& tree : trees) {
        SCOPED_TRACE(tree.walk);
        auto units = [&](size_t links, size_t uses) {
            std::string kids;
            for (size_t i = 0; i < uses; ++i) kids += " 21 0 R";
            std::vector<std::string> objects{"<< " + tree.node + " [" + kids + "] >>"};
            for (size_t i = 1; i < links; ++i) objects.push_back(std::to_string(21 + i) + " 0 R");
            objects.push_back(tree.kid);
            const Outcome outcome = validate(document(tree.catalog_extra, "", objects), tree.profile, UINT64_MAX / 2);
            EXPECT_EQ(outcome.error, "");
            return outcome.run.used_by[static_cast<size_t>(tree.pass)];
        };
        for (const auto& chain : chains) {
            SCOPED_TRACE(std::to_string(chain.links) + " links, " + std::to_string(chain.uses) + " uses");
            EXPECT_EQ(units(chain.links, chain.uses) - units(1, chain.uses),
                      tree.walks * chain.uses * (chain.links - 1) * work_budget::kReferenceHopCost);
        }
    }
}

// The bytes read of the objects the trailer reaches are the bytes of the
// tokens parsed into their values, in the input or in an object stream's
// text: not the comments or space between them, nor the bytes after the
// last object of an object stream, nor objects that nothing reaches. Text
// written in the input carries itself; an object stream's stored bytes
// carry the text of the reached objects in it, no more.
std::string comment_and_space() { return " % " + std::string(10000, 'p') + "\n" + std::string(5000, ' '); }

TEST(WorkBudget, ReachedBytesAreTheTokensOfReachedObjects) {
    const std::string padding = comment_and_space();
    auto build = [&](const std::string& catalog_padding, bool stream_tail, bool reach_five) {
        PdfBuilder b;
        b.xref_stream = true;
        if (stream_tail) b.object_stream_encode = [](const std::string& data) { return data + comment_and_space(); };
        b.object(1, "<< /Type /Catalog" + catalog_padding + " /Pages 2 0 R /Extra [3 0 R 3 0 R] >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.stream(3, "", std::string(1000, 'd'));
        b.object(4, "(" + std::string(1000, 'u') + ")");  // nothing reaches it
        b.compressed(5, "(" + std::string(300, 'c') + ")");
        b.compressed(6, "(" + std::string(700, 'n') + ")");  // nothing reaches it
        b.object(7, reach_five ? "5 0 R" : "null");
        b.trailer = "/Root 1 0 R /Info 7 0 R";
        return b.build();
    };
    auto reached = [](const std::string& bytes) {
        auto document = pdf::load(bytes, pdf::LoadOptions{});
        EXPECT_TRUE(document.ok()) << document.error().message;
        return document.ok() ? work_budget::reached_bytes(*document) : work_budget::ReachedBytes{};
    };
    const std::string plain = build("", false, true);
    const work_budget::ReachedBytes base = reached(plain);
    // The catalog (40 bytes of tokens), the pages (29), stream 3's
    // dictionary (15 with /Length 1000), object 7 (5) and object 5 (302).
    EXPECT_EQ(base.tokens, 40u + 29 + 15 + 5 + 302);
    EXPECT_EQ(reached(build("", false, false)).tokens, base.tokens - 302 - 5 + 4);
    // The object stream (unfiltered) carries object 5's text.
    EXPECT_EQ(base.carried, base.tokens);
    // The comment and space in the catalog count for nothing.
    const work_budget::ReachedBytes commented = reached(build(padding, false, true));
    EXPECT_EQ(commented.tokens, base.tokens);
    EXPECT_EQ(commented.carried, base.carried);
    // Nor do the bytes after the object stream's last object.
    const work_budget::ReachedBytes trailing = reached(build("", true, true));
    EXPECT_EQ(trailing.tokens, base.tokens);
    EXPECT_EQ(trailing.carried, base.carried);
    // The object stream carries nothing when nothing in it is reached.
    EXPECT_EQ(reached(build("", true, false)).carried, base.carried - 302 - 5 + 4);
    // What counts as read: the tokens, up to a multiple of their carriers.
    EXPECT_EQ(base.read(), std::min(base.tokens, model::kBytesReadPerByteCarried * base.carried));
    EXPECT_EQ((work_budget::ReachedBytes{1000, 10}.read()), 10 * model::kBytesReadPerByteCarried);
}

// The documents loaded at once in a run (an embedded document loads while
// those that embed it stay loaded) share one allowance for their parsed
// values: one floor, and a share for each byte their loads read. A document
// dropped gives its share back.
TEST(ValueAllowance, DocumentsLoadedTogetherShareIt) {
    PdfBuilder b;
    b.xref_stream = true;
    b.object_stream_filter = "/Filter /FlateDecode";
    b.object_stream_encode = [](const std::string& data) { return lumret::testing::deflate(data); };
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Zeros 3 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string zeros = "[";
    for (int i = 0; i < 1'800'000; ++i) zeros += "0 ";
    b.compressed(3, zeros + "]");
    b.trailer = "/Root 1 0 R";
    const std::string first = b.build();
    const std::string second = first;  // another buffer: another document
    const model::SafetyLimits limits;
    {
        // Alone, each holds about 29 MB of values (and twice that while the
        // array is read), and fits the floor: its few kilobytes buy little.
        auto alone = model::PdfDocument::prepare_for_validation(second, limits);
        ASSERT_TRUE(alone.ok()) << error::message(alone.error());
        ASSERT_GT(alone->pdf.value_memory, model::kValueMemoryFloor * 2 / 5);
    }
    const work_budget::Scope run(limits);
    std::optional<model::ValidationPreparation> outer;
    {
        auto loaded = model::PdfDocument::prepare_for_validation(first, limits);
        ASSERT_TRUE(loaded.ok()) << error::message(loaded.error());
        outer = std::move(loaded).value();
    }
    EXPECT_EQ(run.run().values_held, outer->pdf.value_memory);
    {
        auto inner = model::PdfDocument::prepare_for_validation(second, limits);
        ASSERT_FALSE(inner.ok());
        EXPECT_EQ(inner.error().kind, error::PdfErrorKind::ObjectsTooLarge) << error::message(inner.error());
    }
    outer.reset();
    EXPECT_EQ(run.run().values_held, 0u);
    auto again = model::PdfDocument::prepare_for_validation(second, limits);
    EXPECT_TRUE(again.ok()) << error::message(again.error());
}

// The values of a loaded document hold none of its object streams' decoded
// text. The syntax scan decodes each stream again to read its objects as
// written, and holds it in the run's memory account while it reads it: one
// stream at a time, all given back when the scan ends. An account that
// cannot hold a stream refuses the scan with the memory-limit error.
TEST(ValueAllowance, ObjectStreamTextIsHeldInTheMemoryAccountOnlyWhileTheScanReadsIt) {
    PdfBuilder b;
    b.xref_stream = true;
    b.object_stream_filter = "/Filter /FlateDecode";
    b.object_stream_encode = [](const std::string& data) { return lumret::testing::deflate(data); };
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Parts [3 0 R 4 0 R 5 0 R 6 0 R] >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Objects interleaved across three streams of different sizes.
    for (uint32_t number = 3; number <= 6; ++number)
        b.compressed(number, "(" + std::string(1000 * number, 'x') + ")", number % 3);
    b.trailer = "/Root 1 0 R";
    const std::string bytes = b.build();
    const model::SafetyLimits limits;
    auto decoded_sizes = [](const pdf::Document& document) {
        std::vector<uint64_t> sizes;
        for (const pdf::ObjectStream& stream : document.object_streams) sizes.push_back(stream.decoded_size);
        return sizes;
    };
    {
        work_budget::Scope run(limits);
        auto prepared = model::PdfDocument::prepare_for_validation(bytes, limits);
        ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
        const std::vector<uint64_t> sizes = decoded_sizes(prepared->pdf);
        ASSERT_EQ(sizes.size(), 3u);
        // The last stream read was held with all the values.
        EXPECT_GE(prepared->pdf.value_memory_peak, prepared->pdf.value_memory + sizes.back());
        auto scanned = syntax::inspect(bytes, prepared->pdf, limits);
        ASSERT_TRUE(scanned.ok()) << error::message(scanned.error());
        EXPECT_EQ(run.run().most_memory_held, *std::max_element(sizes.begin(), sizes.end()));
        EXPECT_EQ(run.run().memory_held, 0u);
    }
    work_budget::Scope run(limits);
    auto prepared = model::PdfDocument::prepare_for_validation(bytes, limits);
    ASSERT_TRUE(prepared.ok()) << error::message(prepared.error());
    const std::vector<uint64_t> sizes = decoded_sizes(prepared->pdf);
    run.own.memory_held = work_budget::memory_allowance() - *std::max_element(sizes.begin(), sizes.end()) + 1;
    auto refused = syntax::inspect(bytes, prepared->pdf, limits);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, error::PdfErrorKind::ContentMemoryExceeded) << error::message(refused.error());
}

// What the documents of a run read buys no more than the outermost
// document's bytes allow: an embedded document whose own text would pay for
// its values alone is refused under a small outermost document.
TEST(ValueAllowance, TheOutermostDocumentCapsWhatTheRunReads) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Zeros 3 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string zeros = "[";
    for (int i = 0; i < 3'000'000; ++i) zeros += "0 ";
    b.object(3, zeros + "]");
    b.trailer = "/Root 1 0 R";
    const std::string large = b.build();
    PdfBuilder s;
    s.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    s.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    s.trailer = "/Root 1 0 R";
    const std::string small = s.build();
    const model::SafetyLimits limits;
    {
        // Alone, its 3 MB of tokens buy the 48 MB its zeros hold.
        const work_budget::Scope run(limits);
        auto alone = model::PdfDocument::prepare_for_validation(large, limits);
        ASSERT_TRUE(alone.ok()) << error::message(alone.error());
        EXPECT_GT(alone->pdf.value_memory + alone->pdf.value_memory_peak, model::kValueMemoryFloor);
    }
    const work_budget::Scope run(limits);
    auto outer = model::PdfDocument::prepare_for_validation(small, limits);
    ASSERT_TRUE(outer.ok()) << error::message(outer.error());
    ASSERT_TRUE(run.run().bytes_read_cap.has_value());
    EXPECT_LE(*run.run().bytes_read_cap, model::kValueBytesReadPerByteCarried * small.size());
    auto inner = model::PdfDocument::prepare_for_validation(large, limits);
    ASSERT_FALSE(inner.ok());
    EXPECT_EQ(inner.error().kind, error::PdfErrorKind::ObjectsTooLarge) << error::message(inner.error());
}

// However many bytes were read, the values of a run's documents never
// occupy more than the outermost input's ceiling; an embedded document
// loads under what is left of it.
TEST(ValueAllowance, TheOutermostInputCeilsWhatTheRunHolds) {
    const std::string input(8 << 20, ' ');
    const uint64_t ceiling = work_budget::value_memory_ceiling(input.size(), model::SafetyLimits{});
    EXPECT_EQ(ceiling, model::kValueMemoryCeilingFloor + model::kValueMemoryCeilingPerInputByte * input.size());
    // Object streams whose 8 MiB carry 16 MiB of tokens: those buy more
    // than the ceiling allows.
    const work_budget::ReachedBytes reached{16 << 20, 8 << 20};
    ASSERT_GT(model::kValueMemoryFloor + model::kValueMemoryPerByteRead * reached.read(), ceiling + 1000);
    for (const uint64_t held : {ceiling, ceiling + 1}) {
        SCOPED_TRACE(held);
        const model::SafetyLimits limits;
        const work_budget::Scope run(limits);
        pdf::LoadOptions options;
        work_budget::set_value_allowance(options, input.size());
        EXPECT_EQ(options.value_memory_ceiling, ceiling);
        pdf::Document document;
        document.input = input;
        document.value_memory = held;
        auto hold = work_budget::hold_values(document, reached);
        if (held > ceiling) {
            ASSERT_FALSE(hold.ok());
            EXPECT_EQ(error::message(hold.error()), error::message(error::PdfError::objects_too_large(ceiling)));
            continue;
        }
        ASSERT_TRUE(hold.ok()) << error::message(hold.error());
        // Nothing is left for an embedded document, whatever its size.
        work_budget::set_value_allowance(options, input.size());
        EXPECT_EQ(options.value_memory_ceiling, 0u);
    }
}

// The bounds of our own that follow a document's size are set for what the
// default limits let in; a caller who raises the limits that size a
// document raises them by the larger of the two ratios, and limits set
// lower leave them as they are.
TEST(OwnBounds, GrowWithTheLargerRaisedLimit) {
    const model::SafetyLimits defaults;
    auto limits = [&](uint64_t objects, uint64_t content) {
        model::SafetyLimits given;
        given.max_object_count = objects;
        given.max_total_decoded_content_size = content;
        return given;
    };
    const uint64_t objects = defaults.max_object_count, content = defaults.max_total_decoded_content_size;
    const struct {
        const char* label;
        model::SafetyLimits limits;
        uint64_t times_1000;  // what 1000 grows to
    } rows[] = {
        {"defaults", defaults, 1000},
        {"four times the objects", limits(4 * objects, content), 4000},
        {"two and a half times the content", limits(objects, content * 5 / 2), 2500},
        {"both raised: the larger", limits(4 * objects, 2 * content), 4000},
        {"both lowered", limits(10, 1000), 1000},
        {"one lowered, one raised", limits(10, 3 * content), 3000},
        {"objects unlimited", limits(UINT64_MAX, content), UINT64_MAX},
    };
    const uint64_t input = 1 << 20;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(work_budget::scaled(1000, row.limits), row.times_1000);
        EXPECT_EQ(work_budget::memory_promise(input, row.limits),
                  work_budget::scaled(work_budget::memory_promise(input, defaults), row.limits));
        EXPECT_EQ(work_budget::value_memory_ceiling(input, row.limits),
                  work_budget::scaled(work_budget::value_memory_ceiling(input, defaults), row.limits));
        // The floor follows the limits as it always did; what each byte
        // read buys grows with them.
        EXPECT_EQ(work_budget::budget_for(row.limits, input),
                  std::min<unsigned __int128>(
                      UINT64_MAX, static_cast<unsigned __int128>(work_budget::budget_for(row.limits)) +
                                      work_budget::scaled(input * work_budget::kUnitsPerByteRead, row.limits)));
    }
}

// Values past the ceiling of the default limits are refused with the
// limit that lifts the ceiling named; with that limit raised the same
// values are held, and a load starts from the raised floor and ceiling.
TEST(OwnBounds, ARaisedObjectCountLiftsTheValueCeiling) {
    const std::string input(8 << 20, ' ');
    const model::SafetyLimits defaults;
    model::SafetyLimits raised;
    raised.max_object_count = 2 * defaults.max_object_count;
    const uint64_t ceiling = work_budget::value_memory_ceiling(input.size(), defaults);
    const work_budget::ReachedBytes reached{16 << 20, 8 << 20};
    pdf::Document document;
    document.input = input;
    document.value_memory = ceiling + 1;
    {
        const work_budget::Scope run(defaults);
        auto hold = work_budget::hold_values(document, reached);
        ASSERT_FALSE(hold.ok());
        EXPECT_EQ(error::message(hold.error()), "parsed PDF objects exceed the memory limit of " +
                                                    std::to_string(ceiling) +
                                                    " bytes; raise max_object_count to lift it");
    }
    const work_budget::Scope run(raised);
    pdf::LoadOptions options;
    work_budget::set_value_allowance(options, input.size());
    EXPECT_EQ(options.max_value_memory, 2 * model::kValueMemoryFloor);
    EXPECT_EQ(options.value_memory_ceiling, 2 * ceiling);
    auto hold = work_budget::hold_values(document, reached);
    EXPECT_TRUE(hold.ok()) << error::message(hold.error());
}

// Raising either limit that sizes a document makes each byte read buy as
// many times more units, beside the floor those limits give.
TEST(OwnBounds, RaisedLimitsBuyMoreForEachByteRead) {
    model::SafetyLimits limits;
    limits.max_total_decoded_content_size = 1 << 17;
    limits.max_object_count = 3000;
    const std::string bytes = linked_pages(100, 20);
    for (const bool by_objects : {true, false}) {
        SCOPED_TRACE(by_objects ? "objects" : "content");
        model::SafetyLimits raised = limits;
        if (by_objects) raised.max_object_count = 3 * model::SafetyLimits{}.max_object_count;
        else raised.max_total_decoded_content_size = 3 * model::SafetyLimits{}.max_total_decoded_content_size;
        const work_budget::Scope run(raised);
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA1b, raised);
        ASSERT_TRUE(report.ok()) << error::message(report.error());
        // Each byte read buys three times what it buys at the defaults.
        EXPECT_EQ(run.run().budget - run.run().content_earned - work_budget::budget_for(raised),
                  3 * run.run().bytes_read * work_budget::kUnitsPerByteRead);
    }
}

// A tagged book as producers save it: `pages` pages of 100 marked
// paragraphs, one P element for every 10 MCIDs, structure elements and the
// parent tree in a Flate object stream, MarkInfo and Lang. With `fonts`,
// each paragraph shows a few words in each of that many standard fonts
// (Helvetica, Times-Roman, Courier; not embedded), in Flate content;
// without, pages have no content. `zeros` adds an array of that many zeros
// to the object stream.
std::string tagged_book(int pages, int fonts, int zeros = 0) {
    constexpr int kParagraphs = 100, kPerElement = 10;
    static const char* const kFonts[] = {"Helvetica", "Times-Roman", "Courier"};
    static const char* const kWords[] = {"archive", "book", "chapter", "document", "edition", "folio", "glossary",
                                         "history", "index", "journal", "keyword", "letter", "margin"};
    constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
    PdfBuilder b;
    b.xref_stream = true;
    b.object_stream_filter = "/Filter /FlateDecode";
    b.object_stream_encode = [](const std::string& data) { return lumret::testing::deflate(data); };
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R /Zeros 6 0 R /MarkInfo << /Marked true >> "
                "/Lang (en) >>");
    std::string font_entries;
    for (int font = 0; font < fonts; ++font) {
        b.compressed(static_cast<uint32_t>(8 + font), std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") +
                                                          kFonts[font] + " /Encoding /WinAnsiEncoding >>");
        font_entries += "/F" + std::to_string(font + 1) + " " + std::to_string(8 + font) + " 0 R ";
    }
    b.compressed(7, "<< /Font << " + font_entries + ">> >>");
    const uint32_t first_page = 20, first_parents = first_page + pages, first_content = first_parents + pages;
    const uint32_t first_element = first_content + pages;
    std::string kids, nums, elements;
    for (int page = 0; page < pages; ++page) {
        const uint32_t page_id = first_page + page;
        kids += std::to_string(page_id) + " 0 R ";
        std::string content;
        const int first_word = page % kWordCount;
        for (int mcid = 0; fonts > 0 && mcid < kParagraphs; ++mcid) {
            content += "/P <</MCID " + std::to_string(mcid) + ">> BDC\nBT\n36 " + std::to_string(780 - 7 * mcid) +
                       " Td\n";
            for (int font = 0; font < fonts; ++font)
                content += "/F" + std::to_string(font + 1) + " 6 Tf\n(" +
                           kWords[(first_word + mcid / 10 + font) % kWordCount] + " " + kWords[font] + " ) Tj\n";
            content += "ET\nEMC\n";
        }
        std::string page_entries = "/StructParents " + std::to_string(page);
        if (fonts > 0) {
            b.stream(first_content + page, "/Filter /FlateDecode", lumret::testing::deflate(content));
            page_entries += " /Resources 7 0 R /Contents " + std::to_string(first_content + page) + " 0 R";
        }
        b.object(page_id, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_entries + " >>");
        std::string parents = "[";
        for (int paragraph = 0; paragraph < kParagraphs; paragraph += kPerElement) {
            const uint32_t element = first_element + (page * kParagraphs + paragraph) / kPerElement;
            elements += std::to_string(element) + " 0 R ";
            std::string k = "[";
            for (int mcid = paragraph; mcid < paragraph + kPerElement; ++mcid) {
                k += std::to_string(mcid) + " ";
                parents += std::to_string(element) + " 0 R ";
            }
            b.compressed(element, "<< /Type /StructElem /S /P /P 4 0 R /Pg " + std::to_string(page_id) + " 0 R /K " +
                                      k + "] >>");
        }
        b.compressed(first_parents + page, parents + "]");
        nums += std::to_string(page) + " " + std::to_string(first_parents + page) + " 0 R ";
    }
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.compressed(3, "<< /Type /StructTreeRoot /K 4 0 R /ParentTree 5 0 R /ParentTreeNextKey " +
                        std::to_string(pages) + " >>");
    b.compressed(4, "<< /Type /StructElem /S /Document /P 3 0 R /K [" + elements + "] >>");
    b.compressed(5, "<< /Nums [" + nums + "] >>");
    std::string array = "[";
    for (int i = 0; i < zeros; ++i) array += "0 ";
    b.compressed(6, array + "]");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// A sound tagged book at the default limits: its 360,000 places (page,
// MCID, font) are kept for the font checks in memory the memory promise
// bounds, and cost the work budget what their text costs; the book gets
// its report, far within the budget. (Charged to the budget for what they
// kept, the places of this book ran it out.)
TEST(WorkBudget, ASoundTaggedBookGetsItsReport) {
    const std::string book = tagged_book(1200, 3);
    for (const P profile : {P::PdfUa1, P::PdfA2u}) {
        SCOPED_TRACE(static_cast<int>(profile));
        const work_budget::Scope scope{model::SafetyLimits{}};
        auto report = validation::validate_bytes_with_mode(book, profile, model::SafetyLimits{});
        ASSERT_TRUE(report.ok()) << error::message(report.error());
        const work_budget::Run& run = scope.run();
        EXPECT_LT(run.used - run.content_earned, run.budget / 4);
        EXPECT_GT(run.most_memory_held, 0u);
    }
}

// `pages` pages of 300 short marked spans, each showing a word in each of
// `fonts` standard fonts in turn (not embedded), in Flate content: the span
// shape of bench/tagged_books.py, whose words switch font as mathematics
// does on every line.
std::string span_pages(int pages, int fonts) {
    static const char* const kFonts[] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold", "Times-Bold",
                                         "Courier-Bold", "Helvetica-Oblique", "Times-Italic", "Courier-Oblique",
                                         "Times-BoldItalic"};
    static const char* const kWords[] = {"sum", "over", "alpha", "beta", "limit", "for", "each", "proof", "lemma"};
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string font_entries, kids;
    for (int font = 0; font < fonts; ++font) {
        b.object(static_cast<uint32_t>(10 + font), std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") +
                                                       kFonts[font] + " /Encoding /WinAnsiEncoding >>");
        font_entries += "/F" + std::to_string(font + 1) + " " + std::to_string(10 + font) + " 0 R ";
    }
    b.object(3, "<< /Font << " + font_entries + ">> >>");
    for (int page = 0; page < pages; ++page) {
        const auto page_id = static_cast<uint32_t>(100 + 2 * page);
        std::string content;
        for (int span = 0; span < 300; ++span) {
            content += "/Span <</MCID " + std::to_string(span) + ">> BDC BT 36 " + std::to_string(780 - 2 * span) +
                       " Td";
            for (int font = 0; font < fonts; ++font)
                content += " /F" + std::to_string(font + 1) + " 6 Tf (" + kWords[(page + span / 10 + font) % 9] +
                           ") Tj";
            content += " ET EMC\n";
        }
        b.stream(page_id + 1, "/Filter /FlateDecode", lumret::testing::deflate(content));
        b.object(page_id, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents " +
                              std::to_string(page_id + 1) + " 0 R >>");
        kids += std::to_string(page_id) + " 0 R ";
    }
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// Text that cycles through more fonts than four costs a selection made
// again what text in four fonts costs: a lookup, however many fonts. At
// limits scaled down to a book of a few pages, the span pages in 4, 5, 8
// and 10 fonts each get their report, and spend per `Tf` of content about
// what the four fonts do. (Only the last four fonts selected were kept:
// the 5- and 8-font books of 3,000 pages ran the budget out.)
TEST(WorkBudget, TextCyclingThroughManyFontsGetsItsReport) {
    model::SafetyLimits limits;
    limits.max_total_decoded_content_size = 2 << 20;
    limits.max_object_count = 1000;
    constexpr int kPages = 12;
    auto net_spent = [&](int fonts) {
        const work_budget::Scope scope{limits};
        auto report = validation::validate_bytes_with_mode(span_pages(kPages, fonts), P::PdfA2b, limits);
        EXPECT_TRUE(report.ok()) << fonts << " fonts: " << error::message(report.error());
        return scope.run().used - scope.run().content_earned;
    };
    const uint64_t four = net_spent(4);
    for (const int fonts : {5, 8, 10}) {
        SCOPED_TRACE(std::to_string(fonts) + " fonts");
        const uint64_t spent = net_spent(fonts);
        // Each further font's 300 words a page, each selected and shown,
        // cost what a word in four fonts does; looked up again at each
        // `Tf`, they cost 48 units more.
        EXPECT_LT(spent, four + uint64_t{kPages} * 300 * (fonts - 4) * 16);
    }
}

// Plain content costs about twice its bytes (`Td` reads two operands and
// is priced for them), which it earns back on its first run, but what all
// content earns back is capped, so that a bomb of content stored in a few
// bytes cannot run without bound. The cap grows with the content's stored
// bytes, as the budget does with the bytes other passes read: a long
// document's content pays for itself as a short one's does, while the same
// content stored in a few bytes buys nothing and ends with the budget's
// error. Under limits scaled down, so that the document is small.
TEST(WorkBudget, ContentPaysForItselfByItsStoredBytes) {
    model::SafetyLimits limits;
    limits.max_total_decoded_content_size = 4 << 20;
    limits.max_object_count = 1000;
    auto moves = [](bool varied) {
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        std::string contents;
        for (int part = 0; part < 12; ++part) {
            std::string content = "BT\n";
            while (content.size() < (256 << 10))
                content += varied ? std::to_string(next() % 500) + " " + std::to_string(next() % 700) + " Td\n"
                                  : "250 350 Td\n";
            content += "ET\n";
            const auto number = static_cast<uint32_t>(10 + part);
            b.stream(number, "/Filter /FlateDecode", lumret::testing::deflate(content));
            contents += std::to_string(number) + " 0 R ";
        }
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" + contents + "] >>");
        b.trailer = "/Root 1 0 R";
        return b.build();
    };
    auto outcome = [&](const std::string& bytes) {
        const work_budget::Scope scope{limits};
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA2b, limits);
        return report ? std::string() : error::message(report.error());
    };
    const std::string varied = moves(true), bomb = moves(false);
    ASSERT_GT(varied.size(), 50 * bomb.size());
    EXPECT_EQ(outcome(varied), "");
    EXPECT_NE(outcome(bomb).find("work budget"), std::string::npos);
}

// `parts` pages, each showing text in `fonts` Type 1 fonts of its own, as a
// merge of documents that embed alike subsets writes them: every font's
// program (about 9 KB of 200 glyphs, stored as it stands, as eexec
// encryption leaves it) is an object of its own.
std::string merged_volume(int parts, int fonts) {
    namespace ff = lumret::font_fixtures;
    std::vector<std::pair<std::string, std::string>> glyphs;
    std::string differences = "1", widths;
    for (int g = 0; g < 200; ++g) {
        std::string charstring = ff::type1_number(0) + ff::type1_number(400 + g) + ff::kType1Hsbw;
        for (int step = 0; step < 6; ++step)
            charstring += ff::type1_number(10 + (g * 7 + step * 13) % 90) + ff::type1_number(step % 2 ? 20 : -20) + "\x05";
        charstring += std::string("\x09") + ff::kType1Endchar;
        glyphs.emplace_back("g" + std::to_string(g), charstring);
        differences += " /g" + std::to_string(g);
        widths += " " + std::to_string(400 + g);
    }
    const std::string program = ff::type1_program(glyphs);
    const size_t clear = program.find("eexec\n") + 6, trailer = program.rfind("\n0000");
    const std::string lengths = "/Length1 " + std::to_string(clear) + " /Length2 " + std::to_string(trailer - clear) +
                                " /Length3 " + std::to_string(program.size() - trailer);
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    uint32_t number = 10;
    for (int part = 0; part < parts; ++part) {
        const uint32_t page = number++, content = number++;
        std::string resources, text;
        for (int f = 0; f < fonts; ++f) {
            const uint32_t font = number++, descriptor = number++, file = number++;
            b.object(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Fixture /FirstChar 1 /LastChar 200 /Widths [" +
                               widths + "] /Encoding << /Differences [" + differences + "] >> /FontDescriptor " +
                               std::to_string(descriptor) + " 0 R >>");
            b.object(descriptor, "<< /Type /FontDescriptor /FontName /Fixture /Flags 4 /FontBBox [0 -200 1000 800] "
                                 "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile " +
                                     std::to_string(file) + " 0 R >>");
            b.stream(file, lengths, program);
            resources += "/F" + std::to_string(f) + " " + std::to_string(font) + " 0 R ";
            text += "BT /F" + std::to_string(f) + " 10 Tf 72 " + std::to_string(700 - 14 * f) + " Td <0102030405> Tj ET\n";
        }
        b.stream(content, "", text);
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                           " 0 R /Resources << /Font << " + resources + ">> >> >>");
        kids += std::to_string(page) + " 0 R ";
    }
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(parts) + " >>");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// A merged volume spends about the share of its budget that its parts
// spend alone. The font passes each read every font in turn, so programs
// that together outgrow the decoded-program cache were decoded and read
// again in every pass, at the budget's price, and a merge of parts that
// each get their report easily ran the budget out. Under limits scaled
// down so that one part's programs fit the cache and the merge's do not
// by far.
TEST(WorkBudget, AMergedVolumeSpendsAboutTheShareItsPartsSpend) {
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 64 << 10;
    limits.max_total_decoded_content_size = 64 << 10;
    limits.max_object_count = 2000;
    // What the run spent of what the document's bytes bought, content's
    // earnings aside.
    auto share = [&](const std::string& bytes) {
        const work_budget::Scope scope{limits};
        auto report = validation::validate_bytes_with_mode(bytes, P::PdfA2b, limits);
        EXPECT_TRUE(report.ok()) << error::message(report.error());
        const work_budget::Run& run = scope.run();
        return double(run.used - run.content_earned) / double(run.budget - run.content_earned);
    };
    const double part = share(merged_volume(1, 5));
    for (const int parts : {4, 24}) {
        SCOPED_TRACE(parts);
        EXPECT_LT(share(merged_volume(parts, 5)), 1.25 * part);
    }
}

// The tagged book's structure in a Flate object stream unpacks to about
// twelve times its stored bytes. At a floor scaled down to its size, the
// values' allowance buys what its text needs, as it does for a 10,000-page
// book at the real floor; counting the text at twice its stored bytes, as
// the work budget does, refused it. Zeros unpacked a thousandfold from a
// few stored bytes stay refused at that floor.
TEST(ValueAllowance, DenseObjectStreamsOfASoundBookBuyTheirValues) {
    auto book = [](int zeros) { return tagged_book(120, 0, zeros); };
    constexpr uint64_t kFloor = 256 << 10;
    auto load = [](const std::string& bytes, uint64_t per_byte_carried) {
        pdf::LoadOptions options;
        work_budget::set_value_allowance(options, bytes.size());
        EXPECT_EQ(options.bytes_read_per_byte_carried, model::kValueBytesReadPerByteCarried);
        options.max_value_memory = kFloor;
        options.bytes_read_per_byte_carried = per_byte_carried;
        return pdf::load(bytes, options);
    };
    const std::string sound = book(0);
    auto loaded = load(sound, model::kValueBytesReadPerByteCarried);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    ASSERT_EQ(loaded->object_streams.size(), 1u);
    const double unpacked =
        double(loaded->object_streams[0].decoded_size) / double(loaded->object_streams[0].stored_size);
    EXPECT_GT(unpacked, 4 * model::kBytesReadPerByteCarried);
    EXPECT_GT(loaded->value_memory_peak, 4 * kFloor);
    auto counted_twice = load(sound, model::kBytesReadPerByteCarried);
    ASSERT_FALSE(counted_twice.ok());
    EXPECT_TRUE(counted_twice.error().value_memory_limit.has_value()) << counted_twice.error().message;
    auto hostile = load(book(200'000), model::kValueBytesReadPerByteCarried);
    ASSERT_FALSE(hostile.ok());
    EXPECT_TRUE(hostile.error().value_memory_limit.has_value()) << hostile.error().message;
}

// A structure-heavy book loaded beside documents that hold nearly all its
// value allowance (as the documents that embed one do) is refused, naming
// the limit that lifts the allowance; with that limit raised it gets its
// report. Before the allowance followed the limits, no limit lifted it.
TEST(OwnBounds, AStructureHeavyBookPastItsValueAllowanceGetsItsReportWithTheLimitsRaised) {
    const std::string book = tagged_book(120, 3);
    auto loaded = pdf::load(book, pdf::LoadOptions{});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const work_budget::ReachedBytes reached = work_budget::reached_bytes(*loaded);
    const uint64_t allowed =
        model::kValueMemoryFloor +
        model::kValueMemoryPerByteRead * std::min(reached.tokens, reached.carried * model::kValueBytesReadPerByteCarried);
    ASSERT_GT(loaded->value_memory, 900000u);
    const uint64_t held_beside = allowed - loaded->value_memory + 1;
    const model::SafetyLimits defaults;
    {
        work_budget::Scope run(defaults);
        run.own.values_held = held_beside;
        auto report = validation::validate_bytes_with_mode(book, P::PdfUa1, defaults);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(error::message(report.error()), "parsed PDF objects exceed the memory limit of " +
                                                      std::to_string(allowed) +
                                                      " bytes; raise max_object_count to lift it");
    }
    model::SafetyLimits raised;
    raised.max_object_count = defaults.max_object_count + defaults.max_object_count / 10;
    work_budget::Scope run(raised);
    run.own.values_held = held_beside;
    auto report = validation::validate_bytes_with_mode(book, P::PdfUa1, raised);
    EXPECT_TRUE(report.ok()) << error::message(report.error());
}

// The one pass that runs a budget out is the one the error names; later
// charges of the run are refused too, whichever pass makes them.
TEST(WorkBudget, ExhaustionNamesThePassAndSticks) {
    const work_budget::Scope scope(100);
    EXPECT_FALSE(work_budget::charge(Pass::Content, 100).has_value());
    auto first = work_budget::charge(Pass::Xfa, 1);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(error::message(*first),
              "the validation's work budget of 100 units is exhausted by XFA scanning; raise "
              "max_total_decoded_content_size or max_object_count to lift it");
    auto later = work_budget::charge(Pass::Content, 0);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(error::message(*later), error::message(*first));
    EXPECT_EQ(work_budget::exhausted(), first);
}

// A resource that content names, written at the end of a chain of
// references, and the operators that name it: `use`, after `setup` has set
// what it needs, and before `close`. The page's resources name it /R of
// `category` unless `resources` places the chain elsewhere.
struct ChainedResource {
    const char* name;
    const char* category;
    std::string resource;  // "{glyph}" stands for the number of a glyph procedure
    std::string setup, use, close;
    std::string resources = "";  // the page's /Resources, the chain starting at 20
};

const std::vector<ChainedResource> kChainedResources = {
    {"gs", "ExtGState", "<< /Type /ExtGState /LW 1 /OPM 1 /BM /Multiply >>", "", "/R gs\n", ""},
    {"Do", "XObject", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>\nstream\n1 0 0 rg 0 0 1 1 re f", "", "/R Do\n", ""},
    {"sh", "Shading",
     "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function << /FunctionType 2 /Domain [0 1] "
     "/C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>",
     "", "/R sh\n", ""},
    {"BDC", "Properties", "<< /Lang (not a tag!) >>", "", "/Span /R BDC (x) Tj EMC\n", ""},
    {"scn", "Pattern",
     "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function "
     "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >>",
     "/Pattern cs\n", "/R scn 0 0 1 1 re f\n", ""},
    {"Type 3 glyphs", "Font",
     "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
     "/CharProcs << /a {glyph} 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
     "/Widths [500] >>",
     "BT /R 1 Tf\n", "(a) Tj\n", "ET\n"},
    {"a property list's /Lang", "Properties", "(not a tag!)", "", "/Span /R BDC (x) Tj EMC\n", "",
     "<< /Properties << /R << /Lang 20 0 R >> >> >>"},
    {"the dictionary of the graphics states", "ExtGState", "<< /R << /Type /ExtGState /BM /Multiply >> >>", "",
     "/R gs\n", "", "<< /ExtGState 20 0 R >>"},
};

// /R of the kind's category is object 20; objects 20 .. 19 + `links` each
// hold only a reference to the next, and the resource follows them, unless
// the last leads back to 20. The content names /R `uses` times.
std::string chained(const ChainedResource& kind, int links, int uses, bool cycle = false) {
    std::vector<std::string> objects;
    for (int k = 0; k < links; ++k) objects.push_back(std::to_string(cycle && k + 1 == links ? 20 : 21 + k) + " 0 R");
    const std::string glyph = std::to_string(21 + links);
    std::string resource = kind.resource;
    if (const size_t at = resource.find("{glyph}"); at != std::string::npos) resource.replace(at, 7, glyph);
    objects.push_back(cycle ? "null" : resource);
    objects.push_back("\nstream\n500 0 d0 0 0 1 1 re f");
    std::string content = kind.setup;
    for (int k = 0; k < uses; ++k) content += kind.use;
    content += kind.close;
    const std::string resources =
        kind.resources.empty() ? "<< /" + std::string(kind.category) + " << /R 20 0 R >> >>" : kind.resources;
    return document("", "/Resources " + resources, objects, content);
}

// The report's failures as text, or the error.
std::string outcome(const std::string& bytes, P profile) {
    auto report = validation::validate_bytes_with_mode(bytes, profile, model::SafetyLimits{});
    if (!report) return "error: " + error::message(report.error());
    std::string text;
    for (const report::ValidationFailure& f : report->failures)
        text += f.rule_id + " " + f.message + (f.object_id ? " @" + std::to_string(f.object_id->object_number) : "") +
                "\n";
    return text;
}

// However long the chain that leads to a resource, content finds what it
// finds through a single reference; a chain of more references than
// allowed, or one that loops, fails as it always did, whichever operator
// names it and however often.
TEST(ContentResources, ResourcesBehindReferenceChainsGiveTheReportsOfDirectOnes) {
    const int allowed = static_cast<int>(model::SafetyLimits{}.max_reference_depth);
    for (const ChainedResource& kind : kChainedResources) {
        for (const P profile : {P::PdfA1b, P::PdfA2b, P::PdfUa1}) {
            SCOPED_TRACE(std::string(kind.name) + " under " + std::string(validation::short_code(profile)));
            const std::string direct = outcome(chained(kind, 0, 3), profile);
            ASSERT_EQ(direct.rfind("error", 0), std::string::npos) << direct;
            EXPECT_EQ(outcome(chained(kind, 250, 3), profile), direct);
            // The reference in the resource dictionary and the links.
            EXPECT_EQ(outcome(chained(kind, allowed - 1, 3), profile), direct);
            const std::string too_long = outcome(chained(kind, allowed, 3), profile);
            EXPECT_EQ(outcome(chained(kind, 250, 3, true), profile), too_long);
            EXPECT_EQ(outcome(chained(kind, 1, 3, true), profile), too_long);
            EXPECT_EQ(too_long, "error: " + error::message(error::PdfError::reference_too_deep(allowed)));
        }
    }
}

// A chain is walked once, each of its references charged, however many
// operators name the resource at its end.
TEST(ContentResources, AChainIsWalkedOnceAndEachReferenceCharged) {
    auto content_units = [](const std::string& bytes) {
        const Outcome run = validate(bytes, P::PdfA2b, UINT64_MAX);
        EXPECT_EQ(run.error, "");
        return run.run.used_by[static_cast<size_t>(Pass::Content)];
    };
    for (const ChainedResource& kind : kChainedResources) {
        SCOPED_TRACE(kind.name);
        const uint64_t once = content_units(chained(kind, 250, 1)) - content_units(chained(kind, 0, 1));
        EXPECT_GE(once, 251u);
        EXPECT_EQ(content_units(chained(kind, 250, 500)) - content_units(chained(kind, 0, 500)), once);
    }
}

}  // namespace

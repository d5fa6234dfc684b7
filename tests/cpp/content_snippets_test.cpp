// Content snippets through the content pass: each case is one page (and at
// times a form) whose content holds the thing under test, and names the
// summary list that must, or must not, record it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "content_support.h"
#include "work_budget.h"
#include "document_features.h"
#include "finding_list_text.h"
#include "page_tree.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "validation.h"
#include "zlib_fixtures.h"

namespace lumret {
namespace {

using content_support::ContentExecutionSummary;
using testing::PdfBuilder;
using Summary = Result<ContentExecutionSummary, error::PdfError>;

struct Page {
    std::string content;
    std::string resources = "<< /Font << /F1 10 0 R >> >>";
    std::string content_dict;                                     // e.g. a /Filter
    std::vector<std::pair<uint32_t, std::string>> objects;        // from 20 on
    std::vector<std::pair<uint32_t, std::string>> form_streams;   // number, content of a form
    std::string form_dict = "/Type /XObject /Subtype /Form /BBox [0 0 1 1]";
    std::string pages_extra;                                      // entries of the page tree root
    std::vector<std::string> more_contents;  // streams 5, 6... after 4 in a /Contents array
};

Summary run(const Page& p, model::SafetyLimits limits = {}) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + p.pages_extra + " >>");
    std::string contents = "4 0 R";
    if (!p.more_contents.empty()) {
        contents = "[4 0 R";
        for (size_t i = 0; i < p.more_contents.size(); ++i) {
            contents += " " + std::to_string(5 + i) + " 0 R";
            b.stream(static_cast<uint32_t>(5 + i), "", p.more_contents[i]);
        }
        contents += "]";
    }
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + contents +
                    (p.resources.empty() ? std::string() : " /Resources " + p.resources) + " >>");
    b.stream(4, p.content_dict, p.content);
    b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (const auto& [n, body] : p.objects) b.object(n, body);
    for (const auto& [n, data] : p.form_streams) b.stream(n, p.form_dict, data);
    b.trailer = "/Root 1 0 R";
    static std::string bytes;  // the document borrows its input
    bytes = b.build();
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.ok());
    const pdf::Dictionary* catalog = document->find(pdf::ObjectRef{1, 0})->as_dictionary();
    auto pages = page_tree::collect_pages(*document, *catalog, limits);
    EXPECT_TRUE(pages.ok());
    auto features = document_features::inspect(*document, *pages, limits);
    content_support::DecodedStreamCache cache;
    return content_support::execute_content(
        *document, *pages, cache,
        features.ok() ? features->marked_content_references : content_support::MarkedContentReferences{}, limits);
}

// Loads `bytes` (which must outlive the call) and executes every page's
// content through `cache`, with no marked-content references.
Summary execute_pages(const std::string& bytes, content_support::DecodedStreamCache& cache,
                      const model::SafetyLimits& limits = {}) {
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.ok());
    auto pages = page_tree::collect_pages(*document, *document->find(pdf::ObjectRef{1, 0})->as_dictionary(), {});
    EXPECT_TRUE(pages.ok());
    return content_support::execute_content(*document, *pages, cache, {}, limits);
}

// The units the content pass charges to run every page of `bytes`.
uint64_t content_units(const std::string& bytes) {
    const work_budget::Scope run(UINT64_MAX);
    content_support::DecodedStreamCache cache;
    EXPECT_TRUE(execute_pages(bytes, cache).ok());
    return run.run().used_by[static_cast<size_t>(work_budget::Pass::Content)];
}

std::string q_nest(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "q ";
    for (int i = 0; i < depth; ++i) s += "Q ";
    return s;
}

using Check = std::function<bool(const ContentExecutionSummary&)>;

TEST(ContentSnippets, RecordWhatTheyShould) {
    const struct {
        const char* name;
        Page page;
        Check recorded;
        bool expected;
    } cases[] = {
        {"q nesting at the limit", {q_nest(28)}, [](auto& s) { return !s.graphics_state_nesting.empty(); }, false},
        {"q nesting one past the limit", {q_nest(29)}, [](auto& s) { return !s.graphics_state_nesting.empty(); }, true},
        {"unknown operator", {"0 0 m zz 1 1 l S"}, [](auto& s) { return s.unknown_operators.count("zz") > 0; }, true},
        {"operator of later versions", {"/Sh sh BX qq EX"}, [](auto& s) { return s.unknown_operators.count("sh") > 0; }, false},
        {"inline image with LZW", {"BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW ID x EI"},
         [](auto& s) { return s.lzw_inline_image.has_value(); }, true},
        {"inline image with EI inside its data", {"BI /W 4 /H 1 /BPC 8 /CS /G ID \x01" "EI\x02 EI zz"},
         [](auto& s) { return s.unknown_operators.count("zz") > 0; }, true},
        {"inline image without EI", {"BI /W 4 /H 1 /BPC 8 /CS /G ID abcd"},
         [](auto& s) { return !s.unknown_operators.empty(); }, false},
        {"largest integer", {"2147483647 0 m"}, [](auto& s) { return !s.integer_range.empty(); }, false},
        {"integer one past", {"2147483648 0 m"}, [](auto& s) { return !s.integer_range.empty(); }, true},
        {"smallest integer", {"-2147483648 0 m"}, [](auto& s) { return !s.integer_range.empty(); }, false},
        {"integer one below", {"-2147483649 0 m"}, [](auto& s) { return !s.integer_range.empty(); }, true},
        {"integer beyond 64 bits", {"99999999999999999999999 0 m"}, [](auto& s) { return !s.integer_range.empty(); }, true},
        {"inline image of ordinary numbers", {"BI /W 2147483647 /H 1 /BPC 8 /CS /G /D [1.5 0] ID x EI"},
         [](auto& s) { return s.integer_range.empty() && s.real_range_pdfa1.empty() && s.real_below_minimum.empty(); },
         true},
        {"inline image integer one past", {"BI /W 2147483648 /H 1 /BPC 8 /CS /G ID x EI"},
         [](auto& s) { return !s.integer_range.empty(); }, true},
        {"inline image integer in a nested dictionary", {"BI /W 1 /H 1 /DP << /K [-2147483649] >> /BPC 8 ID x EI"},
         [](auto& s) { return !s.integer_range.empty(); }, true},
        {"inline image real past", {"BI /W 1 /H 1 /BPC 8 /D [0 32768.5] ID x EI"},
         [](auto& s) { return !s.real_range_pdfa1.empty(); }, true},
        {"inline image real below the minimum", {"BI /W 1 /H 1 /BPC 8 /D [0." + std::string(39, '0') + "1 1] ID x EI"},
         [](auto& s) { return !s.real_below_minimum.empty(); }, true},
        {"numbers in inline image data", {"BI /W 9 /H 1 /BPC 8 /CS /G ID 2147483648 EI"},
         [](auto& s) { return s.integer_range.empty(); }, true},
        {"largest real", {"32767.0 0 m"}, [](auto& s) { return !s.real_range_pdfa1.empty(); }, false},
        {"real past", {"32768.5 0 m"}, [](auto& s) { return !s.real_range_pdfa1.empty(); }, true},
        {"string of 32767 bytes", {"(" + std::string(32767, 'a') + ") pop"},
         [](auto& s) { return !s.string_length_pdfa23.empty(); }, false},
        {"string of 32768 bytes", {"(" + std::string(32768, 'a') + ") pop"},
         [](auto& s) { return !s.string_length_pdfa23.empty() && s.string_length_pdfa1.empty(); }, true},
        {"string of 65536 bytes", {"(" + std::string(65536, 'a') + ") pop"},
         [](auto& s) { return !s.string_length_pdfa1.empty(); }, true},
        {"odd hex string", {"<414> pop"}, [](auto& s) { return s.odd_hex_string; }, true},
        {"invalid hex string", {"<41zz> pop"}, [](auto& s) { return s.invalid_hex_string; }, true},
        {"form naming a page font", {"/Fm Do", "<< /Font << /F1 10 0 R >> /XObject << /Fm 20 0 R >> >>", "", {},
                                     {{20, "BT /F1 1 Tf (a) Tj ET"}}},
         [](auto& s) { return !s.inherited_resources.empty(); }, true},
        {"page resources from the page tree", {"BT /F1 1 Tf (a) Tj ET", "", "", {}, {}, "", "/Resources << /Font << /F1 10 0 R >> >>"},
         [](auto& s) { return s.font_uses.size() == 1; }, true},
        {"artifact inside tagged content", {"/P << /MCID 0 >> BDC /Artifact BMC 0 0 1 1 re f EMC EMC"},
         [](auto& s) { return !s.artifact_inside_tagged.empty(); }, true},
        {"tagged content inside an artifact", {"/Artifact BMC /P << /MCID 0 >> BDC 0 0 1 1 re f EMC EMC"},
         [](auto& s) { return !s.tagged_inside_artifact.empty(); }, true},
        {"painting outside marked content", {"0 0 1 1 re f"}, [](auto& s) { return !s.untagged_content.empty(); }, true},
        {"painting as an artifact", {"/Artifact BMC 0 0 1 1 re f EMC"},
         [](auto& s) { return !s.untagged_content.empty(); }, false},
        {"text without a language", {"/P << /MCID 0 >> BDC BT /F1 1 Tf (a) Tj ET EMC"},
         [](auto& s) { return !s.text_without_language.empty(); }, true},
        {"text in a Span with a language", {"/Span << /Lang (en) >> BDC BT /F1 1 Tf (a) Tj ET EMC"},
         [](auto& s) { return !s.text_without_language.empty(); }, false},
        {"Span ActualText without a language", {"/Span << /ActualText (x) >> BDC EMC"},
         [](auto& s) { return !s.span_actual_text_without_language.empty(); }, true},
        {"bad language tag", {"/Span << /Lang (12345678901) >> BDC BT /F1 1 Tf (a) Tj ET EMC"},
         [](auto& s) { return !s.language_tags_pdfa23.empty() || !s.language_tags_pdfua1.empty(); }, true},
        {"unbalanced EMC and Q", {"EMC Q Q ] >> ) 0 0 m"}, [](auto& s) { return s.unknown_operators.empty(); }, true},
        {"BMC never closed", {std::string(60000, ' ') + [] {
             std::string s;
             for (int i = 0; i < 20000; ++i) s += "/X BMC ";
             return s;
         }()},
         [](auto& s) { return s.untagged_content.empty(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto summary = run(c.page);
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        EXPECT_EQ(c.recorded(*summary), c.expected);
    }
}

// Q restores exactly the state its q saved, however deep: the reference
// depth (here 4) bounds nothing about the saved states, and saves of one
// state in a row, kept as one entry with a count, come back one by one.
TEST(ContentSnippets, GraphicsStatesRestoreWhatTheirSaveKept) {
    model::SafetyLimits limits;
    limits.max_reference_depth = 4;
    const struct {
        std::string content;
        std::string nesting;  // first nesting finding, or none
        bool default_gray;
    } cases[] = {
        {q_nest(30), "page 1 reaches graphics-state nesting depth 29", false},
        {"q q q q 0 g q q Q Q 0 0 1 1 re f", "", false},
        {"q q q 0 g q q q Q Q Q 0 0 1 1 re f", "", false},
        {"0 g q q q q q q Q Q Q Q Q Q Q 0 0 1 1 re f", "", false},
        {"q q q q q q 0 g Q Q Q Q Q Q 0 0 1 1 re f", "", true},
        {"q q q q q 0 g q q Q Q Q 0 0 1 1 re f", "", true},
        {"q q q q q 0 g q 1 g q q Q Q Q 0 0 1 1 re f", "", false},
        {"q q q q q 0 g q q q 1 Tr q Q Q Q Q Q Q 0 0 1 1 re f", "", true},
        {"q q q q q 0 g q q q 1 Tr q Q Q Q Q 0 0 1 1 re f", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto summary = run({c.content}, limits);
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        EXPECT_EQ(summary->graphics_state_nesting.empty() ? "" : summary->graphics_state_nesting.first().message,
                  c.nesting);
        EXPECT_EQ(summary->default_gray_painted, c.default_gray);
    }
}

// A state saved as an entry of its own holds memory until its page ends,
// which the work budget pays for: content that saves a different state at
// every level costs more than the same bytes saving one state throughout,
// and ends with the budget error where the other gets its summary.
TEST(ContentSnippets, SavedGraphicsStatesAreChargedForTheirMemory) {
    constexpr int kLevels = 20000;
    auto nested = [](std::string_view first, std::string_view second) {
        std::string s;
        for (int i = 0; i < kLevels; ++i) (s += i % 2 ? first : second) += " Tr q ";
        for (int i = 0; i < kLevels; ++i) s += "Q ";
        return s;
    };
    const std::string distinct = nested("0", "1"), alike = nested("1", "1");
    ASSERT_EQ(distinct.size(), alike.size());
    auto budget_used = [](const std::string& content) {
        const work_budget::Scope run_scope(UINT64_MAX);
        EXPECT_TRUE(run({content}).ok());
        return run_scope.run().used;
    };
    const uint64_t alike_charge = budget_used(alike);
    EXPECT_GE(budget_used(distinct) - alike_charge, uint64_t{kLevels} * 64);
    {
        const work_budget::Scope run_scope(alike_charge + 1000);
        EXPECT_TRUE(run({alike}).ok());
    }
    const work_budget::Scope run_scope(alike_charge + 1000);
    auto refused = run({distinct});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, error::PdfErrorKind::WorkBudgetExceeded);
}

// Inline images are found in the same walk as the syntax facts unless the
// stream holds "<<"; a comment holding "<<" sends the same bytes the other
// way, and every fact must come out the same.
TEST(ContentSnippets, InlineImagesReadAlikeEitherWay) {
    const std::string image = "BI /W 1 /H 1 /BPC 8 /CS /RGB /F /LZW ID x EI ";
    const std::string cases[] = {
        image + "0 0 m zz",
        "q " + image + image + "Q (" + std::string(40000, 'a') + ") pop",
        "[ BI /W 1 /H 1 /Intent /InArray ID x EI ] zz " + image,  // BI inside an array is no image
        "] " + image + "yy <414> pop",                       // unbalanced before the image
        image + "BI /W 1 /H 1 /I true /Intent /Odd ID abc",  // the last image has no EI
        "BI /W 1 /H 1 /F [/AHx /JBIG2Decode] ID x EI 2147483648 0 m (unclosed",
        "/Fm (BI) Tj % BI\n BI /CS /G ID\n EI xx",
        "BI /W 1 ID " + std::string("\0EI\x01 EI", 7) + " 0 0 m ww",  // EI inside the data
    };
    auto facts = [](const ContentExecutionSummary& s) {
        std::string out;
        for (const auto& [op, where] : s.unknown_operators) out += op + "@" + where + ";";
        for (const auto& [intent, where] : s.rendering_intents) out += intent + "@" + where + ";";
        auto first = [](const report::FindingList& list) { return list.empty() ? std::string() : list.first().message; };
        out += std::to_string(s.color_spaces.size()) + "/" + first(s.integer_range) + "/" +
               first(s.string_length_pdfa23) + "/" + std::to_string(s.odd_hex_string) +
               std::to_string(s.invalid_hex_string) + std::to_string(s.lzw_inline_image.has_value()) +
               std::to_string(s.forbidden_inline_filter.has_value()) +
               std::to_string(s.interpolated_inline_image.has_value());
        return out;
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content.substr(0, 80));
        auto one_walk = run({content});
        auto other_way = run({"% <<\n" + content});
        ASSERT_TRUE(one_walk.ok() && other_way.ok());
        EXPECT_EQ(facts(*one_walk), facts(*other_way));
    }
}

// A literal string ends at its balancing parenthesis wherever its escapes
// and nested parentheses fall, block boundaries of the scan included; the
// plain byte-by-byte reading is the reference.
TEST(ContentSnippets, LiteralStringsEndWhereverTheirSpecialBytesFall) {
    auto reference_end = [](std::string_view b) {
        size_t depth = 1;
        for (size_t i = 1; i < b.size(); ++i) {
            if (b[i] == '\\') ++i;
            else if (b[i] == '(') ++depth;
            else if (b[i] == ')' && --depth == 0) return i + 1;
        }
        return b.size();
    };
    const std::string patterns[] = {"\\)", "\\(", "\\\\", "(x)", "((", "\\", ")", "\\\\)"};
    for (const std::string& pattern : patterns)
        for (size_t before = 0; before <= 40; ++before)
            for (size_t after : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}}) {
                const std::string text =
                    "(" + std::string(before, 'a') + pattern + std::string(after, 'b') + ") zz " + pattern;
                SCOPED_TRACE(text);
                const content_support::ContentToken token = content_support::next_content_token(text, 0);
                EXPECT_EQ(token.kind, content_support::ContentTokenKind::Other);
                EXPECT_EQ(token.end, reference_end(text));
            }
}

// d0 and d1 are found wherever they stand, block boundaries of the scan
// included; a d followed by another digit, or by nothing, is not one.
TEST(ContentSnippets, DigitSuffixedOperatorsAreFoundAtEveryOffset) {
    for (size_t before = 0; before <= 40; ++before)
        for (size_t after = 0; after <= 17; ++after)
            for (const char* op : {"d0", "d1", "d2", "d"}) {
                const std::string text = std::string(before, ' ') + op + std::string(after, ' ');
                SCOPED_TRACE(text);
                const auto rewritten = content_support::normalize_digit_suffixed_operators(text);
                if (std::string_view(op) == "d0" || std::string_view(op) == "d1")
                    EXPECT_EQ(rewritten, std::string(before, ' ') + "n" + std::string(after, ' '));
                else
                    EXPECT_EQ(rewritten, std::nullopt);
            }
}

// A finding list is read as its first finding and whether every finding
// equals it; repeats keep that reading while the list stays small.
TEST(ContentSnippets, RepeatedFindingsReadAsEveryFindingWould) {
    const std::string paints = [] {
        std::string s;
        for (int i = 0; i < 500; ++i) s += "0 0 1 1 re f ";
        return s;
    }();
    const struct {
        const char* name;
        Page page;
        std::string first;
        bool all_same;
    } cases[] = {
        {"one stream painting often", {paints}, "page 1 contains path painting", true},
        {"a form painting as well",
         {paints + "/Fm Do", "<< /XObject << /Fm 20 0 R >> >>", "", {}, {{20, paints}}},
         "page 1 contains path painting",
         false},
        {"the same form twice", {"/Fm Do /Fm Do", "<< /XObject << /Fm 20 0 R >> >>", "", {}, {{20, paints}}},
         "page 1/XObject /Fm contains path painting", true},
        {"two forms", {"/Fm Do /Fn Do", "<< /XObject << /Fm 20 0 R /Fn 21 0 R >> >>", "", {}, {{20, paints}, {21, paints}}},
         "page 1/XObject /Fm contains path painting", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto summary = run(c.page);
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        const auto& list = summary->untagged_content;
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.first().message.rfind(c.first, 0), 0u) << list.first().message;
        EXPECT_EQ(list.all_equal(), c.all_same);
    }
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// What the font checks read of the text shown with one font: its shown
// bytes and its runs, each as "mcid:bytes" (hex) with "+" when in
// /ActualText. Fonts that are not composite read a byte at a time, so each
// byte counts once per font and per place; composite fonts over Identity-H
// read two bytes at a time (a run's odd last byte a code only where CIDs
// are asked for, the shown bytes split as one text), so each pair counts
// once per font and per place, and a run's odd last byte once per place as
// a run of its own; other composite fonts keep every distinct run whole, in
// the order shown.
TEST(ContentSnippets, TextRunsAsTheFontChecksReadThem) {
    const std::string fonts = "<< /Font << /F1 10 0 R /F2 20 0 R /F3 22 0 R >> >>";
    const std::vector<std::pair<uint32_t, std::string>> type0 = {
        {20, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [21 0 R] >>"},
        {21, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) /Ordering "
             "(Identity) /Supplement 0 >> >>"},
        {22, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /UniJIS-UCS2-H /DescendantFonts [21 0 R] >>"}};
    const struct {
        const char* name;
        std::string content;
        std::string shown;
        std::vector<std::string> runs;
    } cases[] = {
        {"repeated bytes in one place", "BT /F1 1 Tf (abca) Tj [(d) 5 (b)] TJ ET", "61626364", {"-:61626364"}},
        {"places apart by MCID",
         "/P << /MCID 0 >> BDC BT /F1 1 Tf (ab) Tj ET EMC /P << /MCID 1 >> BDC BT /F1 1 Tf (ba) Tj ET EMC "
         "BT /F1 1 Tf (b) Tj ET /P << /MCID 0 >> BDC BT /F1 1 Tf (c) Tj ET EMC",
         "616263",
         {"0:616263", "1:6261", "-:62"}},
        {"ActualText apart", "/Span << /ActualText (x) >> BDC BT /F1 1 Tf (a) Tj ET EMC BT /F1 1 Tf (a) Tj ET",
         "61",
         {"-:61+", "-:61"}},
        {"invisible text shows nothing but runs", "BT /F1 1 Tf 3 Tr (ab) Tj 0 Tr (c) Tj ET", "63", {"-:616263"}},
        {"strings in nested arrays shown, in dictionaries not",
         "BT /F1 1 Tf [(a) [(b) << /K (x) /L [(y)] >>] 3] TJ << /M (z) >> (c) Tj ET", "616263", {"-:616263"}},
        {"composite runs over a CMap kept whole", "BT /F3 1 Tf <0102> Tj <0201> Tj <0102> Tj ET", "010202010102",
         {"-:0102", "-:0201"}},
        {"composite runs over Identity-H merged", "BT /F2 1 Tf <0102> Tj <0201> Tj <0102> Tj ET", "01020201",
         {"-:01020201"}},
        {"odd runs over Identity-H: their last bytes apart, and the shown bytes split as one text",
         "BT /F2 1 Tf <01> Tj <0203> Tj <040506> Tj <0a> Tj <0b> Tj <0c> Tj <0203> Tj <01> Tj ET",
         "0102030405060a0b0c0203" "01",
         {"-:02030405", "-:01", "-:06", "-:0a", "-:0b", "-:0c"}},
        {"Identity-H places apart by MCID, invisible text in runs only",
         "/P << /MCID 0 >> BDC BT /F2 1 Tf <0102> Tj ET EMC /P << /MCID 1 >> BDC BT /F2 1 Tf 3 Tr <010203> Tj "
         "0 Tr ET EMC BT /F2 1 Tf <0102> Tj ET",
         "0102",
         {"0:0102", "1:0102", "1:03", "-:0102"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page{c.content, fonts};
        page.objects = type0;
        auto summary = run(page);
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        ASSERT_EQ(summary->font_uses.size(), 1u);
        const content_support::FontUse& use = summary->font_uses.front();
        EXPECT_EQ(hex(use.shown_bytes), c.shown);
        std::vector<std::string> runs;
        for (const auto& r : use.text_runs)
            runs.push_back((r.mcid() ? std::to_string(*r.mcid()) : "-") + ":" + hex(std::string(r.bytes)) +
                           (r.in_actual_text() ? "+" : ""));
        EXPECT_EQ(runs, c.runs);
    }
}

// A font use's runs keep their owners beside the records and an MCID past
// 32 bits beside its record: every run reads back the facts it was kept
// with, by index and in order, whatever runs lie between (runs of no
// owner, owners met again, an owner differing only in its generation,
// MCIDs at the edges of 32 and 64 bits, bytes longer than a record holds).
TEST(ContentSnippets, TextRunsReadBackTheFactsTheyWereKeptWith) {
    using content_support::FontTextRun;
    using model::PdfObjectId;
    const std::string long_bytes(40, 'x');
    const PdfObjectId a{12, 0}, b{13, 0}, a1{12, 1}, top{UINT32_MAX, UINT16_MAX};
    const std::vector<FontTextRun> kept = {
        {std::nullopt, "a", std::nullopt, false},
        {int64_t{1} << 40, "b", a, false},
        {INT32_MAX, "c", a, true},
        {std::nullopt, "d", std::nullopt, true},
        {int64_t{INT32_MAX} + 1, "e", b, false},
        {INT32_MIN, long_bytes, b, false},
        {int64_t{INT32_MIN} - 1, "", std::nullopt, false},
        {-1, "f", a, false},
        {INT64_MIN, "g", a1, true},
        {INT64_MAX, "h", a1, false},
        {0, "i", top, false},
        {std::nullopt, "j", a, false},
        {5, "k", std::nullopt, false},
    };
    content_support::FontTextRuns runs;
    for (const FontTextRun& run : kept) runs.push_back(run);
    ASSERT_EQ(runs.size(), kept.size());
    std::vector<FontTextRun> in_order;
    for (const FontTextRun& run : runs) in_order.push_back(run);
    EXPECT_EQ(in_order, kept);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(runs[i], kept[i]) << i;
    // A place grows its bytes where they are kept.
    runs.bytes(1).append("yz");
    EXPECT_EQ(runs[1], (FontTextRun{int64_t{1} << 40, "byz", a, false}));
}

// A page's /Contents array is one content stream cut at token boundaries:
// an operation goes on from one stream to the next, however many it runs
// through, and its findings name the stream its operator stands in. What
// cannot go on with it drops it, and content that ends inside containers
// is read up to there, the operation under way doing nothing.
TEST(ContentSnippets, AnOperationGoesOnInTheNextStreamOfItsPage) {
    auto shown = [](const ContentExecutionSummary& s) {
        std::string out;
        for (const auto& use : s.font_uses) out += use.shown_bytes + ";";
        return out;
    };
    auto mcids = [](const ContentExecutionSummary& s) {
        std::string out;
        for (const auto& use : s.font_uses)
            for (const auto& run : use.text_runs) out += run.mcid() ? std::to_string(*run.mcid()) + ";" : "-;";
        return out;
    };
    const struct {
        const char* name;
        std::vector<std::string> streams;
        std::function<std::string(const ContentExecutionSummary&)> read;
        std::string expected;
    } cases[] = {
        {"a font name before its size and Tf", {"BT /F1", "12 Tf (a) Tj ET"}, shown, "a;"},
        {"a show through four streams, one empty", {"BT /F1 12 Tf [(a)", "", "-250", "(b)] TJ ET"}, shown, "ab;"},
        {"an MCID cut from its key", {"/P <</MCID", "7 >>BDC BT /F1 1 Tf (a) Tj ET EMC"}, mcids, "7;"},
        {"an integer read a stream before its operator, found in the operator's stream", {"2147483648", "0 m"},
         [](auto& s) { return testing::read_list(s.integer_range); },
         "page 1/m contains integer value 2147483648 outside the PDF/A range @5 0 (all same)"},
        {"properties cut before their ActualText, found in the operator's stream",
         {"/Span <</ActualText", "(x) >>", "BDC EMC"},
         [](auto& s) { return testing::read_list(s.span_actual_text_without_language); },
         "page 1 Span marked content /ActualText has no local, inherited, or catalog /Lang @6 0 (all same)"},
        {"a stream that cannot go on ends the operation", {"BT /F1 1 Tf <</K", "BT", "(c) Tj ET"}, shown, "c;"},
        {"a stream closing what none opened ends the operation", {"BT /F1 1 Tf [(a)", "]] TJ", "(c) Tj ET"}, shown,
         "c;"},
        {"the last stream ending inside a dictionary is read up to it",
         {"BT /F1 1 Tf (a) Tj ET", "BT /F1 1 Tf (b) Tj ET <<"}, shown, "ab;"},
        {"operands with no operator after them do nothing", {"BT /F1 1 Tf (a) Tj ET", "/F1"}, shown, "a;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page{c.streams.front()};
        page.more_contents.assign(c.streams.begin() + 1, c.streams.end());
        auto summary = run(page);
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        EXPECT_EQ(c.read(*summary), c.expected);
    }
}

// The PDF/A-1b rules failed by a page whose /Contents holds `streams`, as
// an array, or as one stream when there is one. Its resources offer a form
// /Fe painting in DeviceRGB, an unembedded font /F1 and a graphics state /G
// with alpha, so that what the page reads shows in the rules.
std::set<std::string> page_rules(const std::vector<std::string>& streams, bool as_array = true) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string contents = as_array ? "[" : "";
    for (size_t i = 0; i < streams.size(); ++i) {
        b.stream(static_cast<uint32_t>(30 + i), "", streams[i]);
        contents += std::to_string(30 + i) + " 0 R ";
    }
    if (as_array) contents += "]";
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + contents +
                    " /Resources << /Font << /F1 10 0 R >> /XObject << /Fe 20 0 R >> "
                    "/ExtGState << /G << /CA 0.5 /ca 0.5 >> >> >> >>");
    b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.stream(20, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg 0 0 1 1 re f");
    b.trailer = "/Root 1 0 R /ID [<01> <01>]";
    auto report = validation::validate_pdf_bytes(b.build(), validation::ValidationProfile::PdfA1b, {});
    EXPECT_TRUE(report.ok());
    std::set<std::string> rules;
    if (report.ok())
        for (const auto& failure : report->failures) rules.insert(failure.rule_id);
    return rules;
}

std::string joined(const std::vector<std::string>& streams) {
    std::string out;
    for (const std::string& stream : streams) out += (out.empty() ? "" : " ") + stream;
    return out;
}

// A page's streams are one sequence of bytes to a reader: a comment, a
// string or an inline image that a stream ends inside goes on in the next,
// and a stream's end ends a name, a number or an operator. Each page reads
// as its streams joined by a space; `rule` is what the shape decides.
TEST(ContentSnippets, ASplitPageReportsTheRulesOfItsStreamsJoined) {
    const std::string rgb = "PDFA1B-DEVICE-RGB-001", gray = "PDFA1B-DEVICE-GRAY-001",
                      font = "PDFA1B-FONT-EMBEDDING-001", op = "PDFA1B-CONTENT-OPERATOR-001",
                      alpha = "PDFA1B-EXTGSTATE-FILL-ALPHA-001", length = "PDFA1B-STRING-LENGTH-001";
    const std::string long_half(40000, 'a');
    const struct {
        const char* name;
        std::vector<std::string> streams;
        std::string rule;
        bool fails;
    } cases[] = {
        {"a comment runs on into the next stream", {"/Fe %c", "Do"}, rgb, false},
        {"a comment runs on to the line end of a later stream", {"/Fe %a", "", "b", "c\r/Fe Do"}, rgb, true},
        {"a comment holding a parenthesis", {"/Fe %(", "\nDo"}, rgb, true},
        {"a literal string goes on", {"(abc", ") /Fe Do"}, rgb, true},
        {"a literal string takes in the next stream", {"(abc", "/Fe Do"}, rgb, false},
        {"a literal string through many streams", {"(", "a", "", "b(", ")", ")/Fe Do"}, rgb, true},
        {"a literal string holding a percent sign", {"(a", "%b) /Fe Do"}, rgb, true},
        {"a hexadecimal string goes on", {"<41", "42> /Fe Do"}, rgb, true},
        {"a hexadecimal string opened by the last byte", {"/Fe <", "41> pop Do"}, rgb, false},
        {"text shown from a string cut in two", {"BT /F1 1 Tf (H", "i) Tj ET"}, font, true},
        {"a long string cut in two", {"(" + long_half, long_half + ") pop"}, length, true},
        {"an inline image dictionary ends a stream", {"BI /W 1 /H 1 /CS /RGB /BPC 8", "ID \xff\xfe\xfd EI"}, rgb, true},
        {"the image's raw bytes are no operator", {"BI /W 1 /H 1 /CS /RGB /BPC 8", "ID \xff\xfe\xfd EI"}, op, false},
        {"BI alone ends a stream", {"q BI", "/W 1 /H 1 /CS /RGB /BPC 8 ID abc EI Q"}, rgb, true},
        {"image data that reads as a graphics state", {"BI /W 4 /H 1 /CS /G /BPC 8 ID ", "/G gs EI"}, alpha, false},
        {"the gray image of that data", {"BI /W 4 /H 1 /CS /G /BPC 8 ID ", "/G gs EI"}, gray, true},
        {"image data through three streams", {"BI /W 2 /H 1 /CS /G /BPC 8 ID \x01", "\x02", " EI /Fe Do"}, rgb, true},
        {"a comment in an image dictionary", {"BI /W 1 /H 1 /CS /RGB %x", "y\n/BPC 8 ID a EI"}, rgb, true},
        {"a string in an image dictionary", {"BI /W 1 /H 1 /CS /RGB /BPC 8 /X (a", "b) ID a EI"}, rgb, true},
        {"BI in an array left open by the stream before is no image",
         {"[", "BI /W 1 /H 1 /CS /RGB /BPC 8 ID x EI ] pop"}, rgb, false},
        {"a name ends with its stream", {"/F", "e Do"}, op, true},
        {"an operator ends with its stream", {"/Fe D", "o"}, rgb, false},
        {"a string left open at the end hides nothing before it", {"/Fe Do", "(abc"}, rgb, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> split = page_rules(c.streams);
        EXPECT_EQ(split, page_rules({joined(c.streams)}));
        EXPECT_EQ(split.count(c.rule) > 0, c.fails);
    }
}

// What cannot be an operand or an operator where it stands is passed over,
// as readers pass it: the operations after it are read and checked, with
// the stray at the head of the page's stream, or alone in a stream of its
// array before it.
TEST(ContentSnippets, AStrayTokenHidesNothingAfterIt) {
    const std::string control = "1 0 0 rg 0 0 1 1 re f /G gs /Fe Do BT /F1 1 Tf (a) Tj ET 2147483648 0 m";
    const std::set<std::string> expected = page_rules({control}, false);
    for (const char* rule : {"PDFA1B-DEVICE-RGB-001", "PDFA1B-EXTGSTATE-FILL-ALPHA-001",
                             "PDFA1B-EXTGSTATE-STROKE-ALPHA-001", "PDFA1B-FONT-EMBEDDING-001", "PDFA1B-INTEGER-RANGE-001"})
        EXPECT_EQ(expected.count(rule), 1u) << "the control's own " << rule;
    for (const char* stray : {">>", "[ Do ]", "<< /A Do >>", ")", "}", "{", ">", "] ]", "<< /A 1 /B >>",
                              "<< 1 2 >>", "[ << /A >> ]", "/X [ 1 >> 2 ] 3", "<< /A [ >> ]"}) {
        SCOPED_TRACE(stray);
        EXPECT_EQ(page_rules({std::string(stray) + " " + control}, false), expected);
        EXPECT_EQ(page_rules({stray, control}), expected);
        EXPECT_EQ(page_rules({control + " " + stray + " " + control}, false), expected);
    }
    // An array too long to keep is handed on in parts as it is read, each
    // naming the operator found ahead; one dropped at a stray (here a >>
    // that cannot close it) shows none of its strings.
    std::string strings;
    for (int i = 0; i < 5000; ++i) strings += "(b) ";
    auto summary = run({"BT /F1 1 Tf [" + strings + ">> TJ (a) Tj ET"});
    ASSERT_TRUE(summary.ok() && !summary->font_uses.empty());
    EXPECT_EQ(summary->font_uses.front().shown_bytes, "a");
}

// A comment, string or inline image going on through a page's streams is
// read once: each stream it takes in costs about what the one before did,
// however many there are before it (a page that lists one stream again and
// again after the one that opened it, 4,000 and 8,000 times).
TEST(ContentSnippets, WhatGoesOnThroughManyStreamsCostsLinearly) {
    auto charge = [](const std::string& first, const std::string& repeated, size_t repeats) {
        std::string contents = "[4 0 R";
        for (size_t i = 0; i < repeats; ++i) contents += " 5 0 R";
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents " + contents + " 6 0 R] >>");
        b.stream(4, "", first);
        b.stream(5, "", repeated);
        b.stream(6, "", " /Fe Do");
        b.trailer = "/Root 1 0 R";
        return content_units(b.build());
    };
    const struct {
        const char* name;
        std::string first, repeated;
    } cases[] = {
        {"a literal string", "(", "bbbbbbbbbbbbbbb("},
        {"a hexadecimal string", "<", "41424344454647"},
        {"a comment", "%", "bbbbbbbbbbbbbbbb"},
        {"an image dictionary", "BI /W 1", " /H 1 /BPC 8 (b"},
        {"image data", "BI /W 1 ID ", "bbbbbbbbbbbbbbbb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t once = charge(c.first, c.repeated, 4000), twice = charge(c.first, c.repeated, 8000);
        EXPECT_LT(twice, once * 5 / 2);
    }
}

// Pages that share a /Contents array whose streams cut operations run it as
// one content stream, and a page that replays an earlier page's run records
// what running it would: the same as pages sharing the joined stream.
TEST(ContentSnippets, PagesSharingASplitContentArrayReadAsTheJoinedStream) {
    const std::vector<std::string> streams = {"/C", "cs 0 sc 0 0 1 1 re f /P <</MCID",
                                              "0 >>BDC BT /F1 1 Tf (a) Tj ET EMC"};
    auto read = [](const std::vector<std::string>& parts) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /Font << /F1 10 0 R >> "
                    "/ColorSpace << /C [/Indexed /DeviceRGB 0 <FF0000>] >> >> >>");
        std::string contents = "[";
        for (size_t i = 0; i < parts.size(); ++i) {
            b.stream(static_cast<uint32_t>(20 + i), "", parts[i]);
            contents += std::to_string(20 + i) + " 0 R ";
        }
        for (uint32_t page = 3; page <= 5; ++page)
            b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + contents + "] >>");
        b.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        b.trailer = "/Root 1 0 R";
        const std::string bytes = b.build();
        content_support::DecodedStreamCache cache;
        auto summary = execute_pages(bytes, cache);
        EXPECT_TRUE(summary.ok());
        std::string out;
        for (const auto& space : summary->color_spaces) out += space.location + "; ";
        for (const auto& use : summary->font_uses) {
            size_t runs = use.text_runs.size();
            for (const auto& replayed : use.replayed_runs)
                for (const auto& span : *replayed.runs) runs += span.count;
            out += "runs " + std::to_string(runs) + " shown " + use.shown_bytes;
        }
        return out;
    };
    const std::string joined = read({streams[0] + " " + streams[1] + " " + streams[2]});
    EXPECT_EQ(joined, "page 1/cs; page 2/cs; page 3/cs; runs 3 shown a");
    EXPECT_EQ(read(streams), joined);
}

// What an operation held open across streams carries (its open containers
// and kept operands) is taken up again at every stream it goes on in, which
// a stream listed again and again repeats: each time is charged.
TEST(ContentSnippets, AnOperationHeldAcrossStreamsIsChargedAtEachStream) {
    constexpr size_t kOpen = 10000, kRepeats = 2000;
    auto content_charge = [&](const std::string& first) {
        // The page lists stream 5 again and again after stream 4.
        std::string repeated = "[4 0 R";
        for (size_t i = 0; i < kRepeats; ++i) repeated += " 5 0 R";
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents " + repeated + "] >>");
        b.stream(4, "", first);
        b.stream(5, "", " ");
        b.trailer = "/Root 1 0 R";
        return content_units(b.build());
    };
    const uint64_t closed = content_charge(std::string(kOpen, '[') + std::string(kOpen, ']') + " n");
    const uint64_t open = content_charge(std::string(kOpen, '['));
    EXPECT_GE(open - closed, kOpen * kRepeats);
}

// Of an operation's operands the first 33 are kept, as readers keep them;
// those after meet the value limits, and their strings show nothing.
TEST(ContentSnippets, OperandsPastTheFirst33MeetTheLimitsOnly) {
    std::string strings, ones;
    for (int i = 0; i < 33; ++i) strings += "(a) ";
    for (int i = 0; i < 300; ++i) ones += "1 ";
    const struct {
        std::string content;
        std::string shown;
        std::string integers;
    } cases[] = {
        {"BT /F1 1 Tf " + strings + "(b) [(c) 2147483648] Tj ET", "a",
         "page 1/Tj contains integer value 2147483648 outside the PDF/A range @4 0 (all same)"},
        {ones + "2147483649 0 m", "", "page 1/m contains integer value 2147483649 outside the PDF/A range @4 0 (all same)"},
        {"[" + ones + "2147483649] " + ones + "<< /A [2147483650] >> Do", "",
         "page 1/Do contains integer value 2147483649 outside the PDF/A range @4 0 (mixed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40));
        auto summary = run({c.content});
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        EXPECT_EQ(summary->font_uses.empty() ? "" : summary->font_uses.front().shown_bytes, c.shown);
        EXPECT_EQ(testing::read_list(summary->integer_range), c.integers);
    }
}

// Two Type 3 fonts written in place, whose glyph `a` runs an operator of its
// own: each show runs the glyphs of the font selected, whatever was selected
// and dropped before. (When each selection held a copy of its font, the
// glyphs read from a dropped copy were found again under the address a
// later copy of the other font took: /F1's show ran /F2's glyph.)
TEST(ContentSnippets, DirectType3FontsRunTheirOwnGlyphs) {
    auto font = [](int procs) {
        return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] /Encoding "
               "<< /Differences [97 /a] >> /CharProcs " + std::to_string(procs) +
               " 0 R /FirstChar 97 /LastChar 97 /Widths [500] >>";
    };
    const std::string resources = "<< /Font << /F1 " + font(20) + " /F2 " + font(21) + " >> >>";
    const std::string contents[] = {
        "BT /F2 1 Tf (a) Tj /F2 1 Tf /F1 1 Tf (a) Tj ET",
        "BT /F2 1 Tf (a) Tj /F2 1 Tf /F2 1 Tf /F1 1 Tf (a) Tj ET",
        "BT /F2 1 Tf (a) Tj q /F1 1 Tf Q /F2 1 Tf /F1 1 Tf (a) Tj ET",
        "BT /F1 1 Tf (a) Tj /F2 1 Tf (a) Tj /F1 1 Tf /F2 1 Tf /F1 1 Tf (a) Tj ET",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        Page page{content, resources};
        page.objects = {{20, "<< /a 22 0 R >>"}, {21, "<< /a 23 0 R >>"}};
        page.form_streams = {{22, "500 0 d0 zzone"}, {23, "500 0 d0 zztwo"}};
        auto summary = run(page);
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        std::map<std::string, std::string> unknown(summary->unknown_operators.begin(), summary->unknown_operators.end());
        EXPECT_EQ(unknown, (std::map<std::string, std::string>{{"zzone", "direct font /F1 in page 1/CharProc /a"},
                                                              {"zztwo", "direct font /F2 in page 1/CharProc /a"}}));
    }
}

// Hostile content ends with a result or the limit's error, never by running
// on: a Type 3 glyph showing its own font, soft-mask chains that loop or run
// deeper than the reference depth, and a compressed stream that expands past
// the decoded-size limit.
TEST(ContentSnippets, HostileContentEndsBounded) {
    Page type3{"BT /T3 1 Tf (aaaaaaaaaaaaaaaa) Tj ET", "<< /Font << /T3 20 0 R >> >>", "",
               {{20, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 21 0 R >> "
                     "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] "
                     "/Resources << /Font << /T3 20 0 R >> >> >>"}},
               {{21, "1 0 d0 BT /T3 1 Tf (aa) Tj ET"}}};
    type3.form_dict = "";
    EXPECT_TRUE(run(type3).ok());

    auto chained_of = [&](uint32_t last, bool loop, bool self_form) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents 4 0 R /Resources << /XObject << /Im 20 0 R >> "
                    "/ExtGState << /G << /SMask << /S /Luminosity /G 1000 0 R >> >> >> >> >>");
        b.stream(4, "", self_form ? "/G gs /Im Do" : "/Im Do");
        for (uint32_t n = 20; n < last; ++n)
            b.stream(n, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask" +
                            (n + 1 < last ? " " + std::to_string(n + 1) + " 0 R" : loop ? std::string(" 20 0 R") : std::string(" null")),
                     "x");
        b.stream(1000, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im 20 0 R >> "
                     "/ExtGState << /G << /SMask << /S /Luminosity /G 1000 0 R >> >> >> >>",
                 "/G gs /Im Do");
        b.trailer = "/Root 1 0 R";
        return b.build();
    };
    const struct {
        uint32_t last;   // images 20 .. last-1, each the soft mask of the one before
        bool loop;       // the last image's soft mask is the first
        bool self_form;  // a soft-mask group that paints itself through its own graphics state
    } chains[] = {{21, true, false},  {22, false, false}, {60, false, false}, {22, false, true},
                  {22, true, false},  {60, true, true},   {250, true, false}, {320, false, false}};
    for (const auto [last, loop, self_form] : chains) {
        SCOPED_TRACE(std::to_string(last) + (loop ? " loop" : "") + (self_form ? " form" : ""));
        const std::string chained = chained_of(last, loop, self_form);
        content_support::DecodedStreamCache cache;
        auto summary = execute_pages(chained, cache);
        if (last - 20 > 256) {
            // A chain without a loop is bounded by the reference depth.
            ASSERT_FALSE(summary.ok());
            EXPECT_EQ(error::message(summary.error()), "reference chain exceeds the configured depth of 256");
            continue;
        }
        // A loop is followed once around. Soft masks are the images after the
        // first, and the first too when looped (reached then a second time);
        // an open chain ends in a direct null, recorded under its label.
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        size_t soft_masks = 0;
        for (const auto& [key, use] : summary->xobject_uses) {
            soft_masks += use.as_soft_mask;
            const auto* indirect = std::get_if<object_resolution::ResourceKey::Indirect>(&key.value);
            // The soft-mask group paints the first image once more.
            if (indirect && indirect->id.object_number == 20)
                EXPECT_EQ(use.use_count, (loop ? 2u : 1u) * (self_form ? 2u : 1u));
        }
        // The soft-mask group's path to the open chain's end is another place.
        EXPECT_EQ(soft_masks, last - 20 + (self_form && !loop));
    }

    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 1 << 20;
    Page bomb{testing::deflate(std::string(8 << 20, ' ')), "<< >>", "/Filter /FlateDecode"};
    auto result = run(bomb, limits);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error::message(result.error()), "a content stream exceeds the decoded-size limit of 1048576 bytes");
}

// A soft mask's group runs when its graphics state is set; the state set
// again at the same place replays that run instead of executing the group's
// bytes again, as a form painted twice by Do does.
TEST(ContentSnippets, SoftMaskGroupRunsOnceForARepeatedState) {
    std::string group;
    for (int i = 0; i < 2000; ++i) group += "0 0 1 1 re f ";
    auto content_charge = [&](int times) {
        std::string content;
        for (int i = 0; i < times; ++i) content += "/GS0 gs ";
        Page page{content, "<< /ExtGState << /GS0 << /SMask << /S /Luminosity /G 20 0 R >> >> >> >>", "", {},
                  {{20, group}}};
        page.form_dict += " /Group << /S /Transparency /CS /DeviceGray >>";
        const work_budget::Scope run_scope(UINT64_MAX);
        EXPECT_TRUE(run(page).ok());
        return run_scope.run().used_by[static_cast<size_t>(work_budget::Pass::Content)];
    };
    // (The first repeat may run it again, once it is known not to read the
    // open marked content; later ones are replayed.)
    const uint64_t none = content_charge(0), twice = content_charge(2), often = content_charge(50);
    EXPECT_GE(twice - none, group.size());
    EXPECT_LT(often - twice, group.size());
}

// A page's content streams are let go once the page has run, so a long
// document does not hold every page's decoded content until the pass ends;
// forms stay. A stream reached again after it was let go counts once towards
// the total all the same: exactly the sum of the distinct streams passes.
TEST(ContentSnippets, PageContentIsDroppedAfterItsPageButCountedOnce) {
    const std::string shared = "0 0 m 1 1 l S /Fm Do";  // pages 1 and 2, and page 3 again
    const std::string own = "0 0 1 1 re f";
    const std::string form = "0 0 m 2 2 l S";
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << /XObject << /Fm 8 0 R >> >> >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 6 0 R >>");
    b.object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 6 0 R >>");
    b.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents [7 0 R 6 0 R] >>");
    b.stream(6, "", shared);
    b.stream(7, "", own);
    b.stream(8, "/Type /XObject /Subtype /Form /BBox [0 0 9 9]", form);
    b.trailer = "/Root 1 0 R";
    const std::string bytes = b.build();
    const uint64_t distinct = shared.size() + own.size() + form.size();
    for (const uint64_t total : {distinct, distinct - 1}) {
        SCOPED_TRACE(total);
        model::SafetyLimits limits;
        limits.max_total_decoded_content_size = total;
        content_support::DecodedStreamCache cache;
        auto summary = execute_pages(bytes, cache, limits);
        if (total < distinct) {
            ASSERT_FALSE(summary.ok());
            EXPECT_EQ(summary.error().kind, error::PdfErrorKind::TotalContentTooLarge);
            continue;
        }
        ASSERT_TRUE(summary.ok()) << error::message(summary.error());
        ASSERT_EQ(cache.streams.size(), 1u);
        EXPECT_EQ(cache.streams.begin()->first, (model::PdfObjectId{8, 0}));
        EXPECT_EQ(*cache.streams.begin()->second.bytes, form);
    }
}

// Decoding a dropped page stream again is work the total does not count: the
// budget pays for it, by the size it decoded to, once for each page after
// the first. The same pages with a copy of the stream each execute the same
// bytes and decode each copy once.
// Pages that share their content stream and resources are replayed, not
// run (or decoded) again; a shared stream that runs again under other
// resources is decoded again, and the decoding is charged again.
TEST(ContentSnippets, PageContentDecodedAgainIsChargedToTheWorkBudget) {
    // Paths that paint nothing: a finding that names its page would make
    // the second page run again (its list not yet decided).
    const std::string text = "0 0 m 1 1 l n 0 0 m 1 1 l n";
    enum class Pages { Distinct, Shared, SharedUnderOtherResources, WithoutContent };
    auto content_charge = [&](Pages kind) {
        PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
        const bool shared = kind != Pages::Distinct;
        for (uint32_t page = 0; page < 3; ++page)
            b.object(3 + page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9]" +
                                   (kind == Pages::WithoutContent
                                        ? std::string()
                                        : " /Contents " + std::to_string(shared ? 6 : 6 + page) + " 0 R") +
                                   " /Resources " +
                                   std::to_string(kind == Pages::SharedUnderOtherResources ? 10 + page : 10) +
                                   " 0 R" +
                                   " >>");
        for (uint32_t copy = 0; copy < (shared ? 1u : 3u); ++copy) b.stream(6 + copy, "", text);
        for (uint32_t page = 0; page < 3; ++page) b.object(10 + page, "<< >>");
        b.trailer = "/Root 1 0 R";
        return content_units(b.build());
    };
    const uint64_t distinct = content_charge(Pages::Distinct);
    const uint64_t one_run = (distinct - content_charge(Pages::WithoutContent)) / 3;
    EXPECT_GT(one_run, text.size());  // the bytes and the operations
    // Pages whose stream another page lists are keyed by their resources
    // as written ("own 10 0 R"), read again; pages of streams of their own
    // are not keyed.
    const uint64_t keys = 3 * std::string("own 10 0 R").size();
    EXPECT_EQ(content_charge(Pages::SharedUnderOtherResources), distinct + 2 * text.size() + keys);
    EXPECT_EQ(content_charge(Pages::Shared), distinct - 2 * one_run + keys);
}

}  // namespace
}  // namespace lumret

// The in-place repair that lets the reader load slightly damaged files,
// while the syntax findings still describe the bytes as read.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "syntax.h"

namespace {

namespace pdf = lumret::pdf;
namespace syntax = lumret::syntax;

std::string with_startxref(std::string body, size_t value) {
    return body + "startxref\n" + std::to_string(value) + "\n%%EOF\n";
}

std::string section(const std::string& after_keyword, const std::string& subsection,
                    const std::string& trailer = "trailer\n<< /Size 1 >>\n") {
    return "xref" + after_keyword + subsection + "\n0000000000 65535 f \n" + trailer;
}

// The repaired bytes, or the input itself when nothing was changed.
std::string repaired(const std::string& input) { return syntax::repair_for_reader(input).value_or(input); }

TEST(Repair, StartxrefMovedOverWhitespace) {
    // startxref 123 where the keyword stands at 125 after two LF bytes.
    std::string body = "%PDF-1.4\n" + std::string(112, '%') + "\n\n";
    ASSERT_EQ(body.size(), 123u);
    body.replace(121, 2, "\n\n");
    body += "\n\n" + section("\n", "0 1");
    const std::string input = with_startxref(body, 123);
    ASSERT_EQ(input.substr(125, 4), "xref");
    const std::string fixed = repaired(input);
    EXPECT_NE(fixed.find("startxref\n125\n"), std::string::npos);
    EXPECT_EQ(fixed.size(), input.size());

    // 998 -> 1002 would need another digit: nothing is written.
    std::string wide = "%PDF-1.4\n" + std::string(988, '%') + "\n";
    ASSERT_EQ(wide.size(), 998u);
    wide += "\n\n\n\n" + section("\n", "0 1");
    EXPECT_FALSE(syntax::repair_for_reader(with_startxref(wide, 998)));

    // No whitespace to skip, or no xref after it: nothing to do.
    std::string exact = "%PDF-1.4\n" + section("\n", "0 1");
    EXPECT_FALSE(syntax::repair_for_reader(with_startxref(exact, 9)));
    EXPECT_FALSE(syntax::repair_for_reader(with_startxref("%PDF-1.4\n\n\nnot a section\n", 9)));
}

TEST(Repair, XrefKeywordAndSubsectionHeaders) {
    struct Row {
        std::string name, after_keyword, subsection, expected_after_keyword, expected_subsection;
    };
    const std::vector<Row> rows = {
        {"LF LF", "\n\n", "0 1", " \n", "0 1"},
        {"CR LF CR LF left alone", "\r\n\r\n", "0 1", "\r\n\r\n", "0 1"},
        {"two spaces", "\n", "17  3", "\n", "17 03"},
        {"one TAB", "\n", "17\t3", "\n", "17 3"},
        {"three bytes", "\n", "0 \t 1", "\n", "0 001"},
        {"one space untouched", "\n", "17 3", "\n", "17 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Entries for the count in the header, so the section reads through.
        std::string entries;
        const uint64_t count = row.subsection.back() - '0';
        for (uint64_t i = 0; i < count; ++i) entries += "0000000000 65535 f \n";
        const std::string body = "%PDF-1.4\n";
        const std::string input =
            with_startxref(body + "xref" + row.after_keyword + row.subsection + "\n" + entries + "trailer\n<< >>\n", 9);
        const std::string expected = with_startxref(
            body + "xref" + row.expected_after_keyword + row.expected_subsection + "\n" + entries + "trailer\n<< >>\n", 9);
        EXPECT_EQ(repaired(input), expected);
    }
}

TEST(Repair, SectionsAreFollowedThroughPrevOnce) {
    // Two sections whose trailers point at each other; both get fixed.
    std::string file = "%PDF-1.4\n";
    const size_t first = file.size();
    file += section("\n", "0  1", "trailer\n<< /Prev 0000 >>\n");
    const size_t second = file.size();
    file += section("\n", "0\t1", "trailer\n<< /Prev " + std::to_string(first) + " >>\n");
    const size_t prev_digits = file.find("/Prev 0000") + 6;
    file.replace(prev_digits, 4, std::string(4 - std::to_string(second).size(), '0') + std::to_string(second));
    const std::string input = with_startxref(file, second);
    const std::string fixed = repaired(input);
    EXPECT_NE(fixed.find("xref\n0 01\n"), std::string::npos);
    EXPECT_NE(fixed.find("xref\n0 1\n"), std::string::npos);

    // A trailer written on its dictionary's line ends the pass there.
    std::string same_line = "%PDF-1.4\n";
    const size_t older = same_line.size();
    same_line += section("\n", "0  1", "trailer\n<< >>\n");
    const size_t newer = same_line.size();
    same_line += section("\n", "0 1", "trailer << /Prev " + std::to_string(older) + " >>\n");
    EXPECT_FALSE(syntax::repair_for_reader(with_startxref(same_line, newer)));
}

TEST(Repair, HexStringsOutsideLiteralsCommentsAndStreams) {
    struct Row {
        std::string name, input, expected;
    };
    const std::vector<Row> rows = {
        {"hyphen in hex", "<41-42>", "<41042>"},
        {"whitespace kept", "<41 \n42>", "<41 \n42>"},
        {"dictionary brackets", "<< /A <4x> >>", "<< /A <40> >>"},
        {"inside literal", "(<41-42>)", "(<41-42>)"},
        {"escaped parenthesis in literal", "(a\\)<4-2>)<4-2>", "(a\\)<4-2>)<402>"},
        {"nested literal", "((x)<4-2>)<4-2>", "((x)<4-2>)<402>"},
        {"in a comment", "% <4-2>\n<4-2>", "% <4-2>\n<402>"},
        {"stream data", "stream\n<4-2>\nendstream\n<4-2>", "stream\n<4-2>\nendstream\n<402>"},
        {"stream without end", "stream\n<4-2>", "stream\n<4-2>"},
        {"unterminated", "<4-", "<40"},
        {"stray closing parenthesis", ")<4-2>", ")<402>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(repaired(row.input), row.expected);
    }
}

TEST(Repair, CorrectFilesGetNoCopy) {
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 /ID <0A0b> >>");
    b.stream(3, "", "<4-2> (x");
    b.trailer = "/Root 1 0 R";
    EXPECT_FALSE(syntax::repair_for_reader(b.build()));
    EXPECT_FALSE(syntax::repair_for_reader(""));
}

// The reader loads the repaired copy; the syntax scan of the bytes as read
// still reports every damaged detail.
TEST(Repair, FindingsDescribeTheBytesAsRead) {
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 /X <4-2> >>");
    b.trailer = "/Root 1 0 R";
    std::string input = b.build();
    const size_t xref = input.rfind("\nxref\n") + 1;
    input.replace(xref, 9, "xref\n\n0  1\n");
    auto copy = std::make_unique<std::string>(repaired(input));
    ASSERT_NE(*copy, input);
    ASSERT_EQ(copy->size(), input.size());
    // The document borrows the copy, which therefore lives as long as it.
    auto document = pdf::load(*copy, {});
    ASSERT_TRUE(document.ok()) << document.error().message;
    auto summary = syntax::inspect(input, *document, {});
    ASSERT_TRUE(summary.ok());
    EXPECT_TRUE(summary->xref_eol_invalid);
    EXPECT_TRUE(summary->xref_subsection_spacing_invalid);
    EXPECT_TRUE(summary->hex_string_invalid_character);
    EXPECT_FALSE(summary->indirect_object_syntax_invalid);

    auto clean = syntax::inspect(*copy, *document, {});
    ASSERT_TRUE(clean.ok());
    EXPECT_FALSE(clean->xref_subsection_spacing_invalid);
    EXPECT_FALSE(clean->hex_string_invalid_character);
}

TEST(Repair, ReaderLoadsFromTheCopyWhatItDropsAsRead) {
    // A stray character in a hexadecimal string makes the reader drop the
    // page-tree root as read; the repaired copy keeps it, so the page counts.
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /ID <4-2> >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    b.trailer = "/Root 1 0 R";
    const std::string input = b.build();

    auto as_read = pdf::load(input, {});
    ASSERT_TRUE(as_read.ok()) << as_read.error().message;
    ASSERT_NE(as_read->find({2, 0}), nullptr);
    EXPECT_TRUE(as_read->find({2, 0})->is_null());

    const std::optional<std::string> copy = syntax::repair_for_reader(input);
    ASSERT_TRUE(copy.has_value());
    auto from_copy = pdf::load(*copy, {});
    ASSERT_TRUE(from_copy.ok()) << from_copy.error().message;
    EXPECT_NE(from_copy->find({2, 0})->as_dictionary(), nullptr);

    auto prepared = lumret::model::PdfDocument::prepare_for_validation(input, {});
    ASSERT_TRUE(prepared.ok()) << lumret::error::message(prepared.error());
    EXPECT_EQ(prepared->document.page_count, 1u);
}

}  // namespace

// The byte-level parser and the syntax scan of the file as read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hostile_fixtures.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "syntax.h"
#include "zlib_fixtures.h"

namespace {

using lumret::model::PdfObjectId;
using lumret::model::SafetyLimits;
using lumret::syntax::RawParser;
using lumret::syntax::RawValue;
using lumret::syntax::SyntaxSummary;
using Kind = RawValue::Kind;
namespace pdf = lumret::pdf;
namespace syntax = lumret::syntax;

// Carries what one parse_value call left behind: the value if any, the cursor it stopped at and
// how many values it started. Tests compare these against the text to see where a parse ended and
// how much of its value budget it spent.
struct Parsed {
    std::optional<RawValue> value;
    size_t position = 0;
    size_t values_parsed = 0;
};

// Runs a fresh RawParser from offset 0 with the given depth and value budgets and keeps its cursor
// and counter. The defaults of 128 and 32768 are the bounds the nesting and budget tests push
// against, so changing them shifts those tests' edges.
Parsed parse(std::string_view text, size_t max_depth = 128, size_t max_values = 32768) {
    RawParser parser(text, 0, max_depth, max_values);
    Parsed parsed;
    parsed.value = parser.parse_value(0);
    parsed.position = parser.position;
    parsed.values_parsed = parser.values_parsed;
    return parsed;
}

// Concatenates count copies of text, reserving the full size first so no reallocation happens in
// the loop. A count of zero gives an empty string. Used to build deep nesting, long arrays and
// long dictionaries.
std::string repeat(std::string_view text, size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

// ---------------------------------------------------------------------------
// Raw parser

TEST(SyntaxRawParser, ScalarsParseAsWritten) {
    // position is only checked when parses is true; for rows that give no value the kind and
    // position columns are placeholders the loop skips.
    struct Row {
        std::string text;
        bool parses;
        Kind kind;
        size_t position;  // after the parse
    };
    // A reference needs "num num R" with R ending at a delimiter. "12 0 obj" and "12 0 Rx" fall
    // back to the first integer with the cursor at 2, right after "12". A comment between the
    // parts is skipped, so "12 % note\n 0 R" ends at 14, its full length. "1.2.3" stops at the
    // second dot, at 3. A stray ")" is an Other token at 0, consuming nothing. Blank or
    // comment-only input gives no value.
    const std::vector<Row> rows = {
        {"12 0 R", true, Kind::Reference, 6},
        {"12 0 obj", true, Kind::Integer, 2},
        {"-3 0 R", true, Kind::Reference, 6},
        {"12 % note\n 0 R", true, Kind::Reference, 14},
        {"12 0 Rx", true, Kind::Integer, 2},
        {"1.5", true, Kind::Real, 3},
        {"1.2.3", true, Kind::Real, 3},
        {"-", false, Kind::Null, 0},
        {"-)", false, Kind::Null, 0},
        {".", false, Kind::Null, 0},
        {"+7", true, Kind::Integer, 2},
        {"true", true, Kind::Boolean, 4},
        {"false]", true, Kind::Boolean, 5},
        {"null", true, Kind::Null, 4},
        {"truex", true, Kind::Other, 5},
        {"obj", true, Kind::Other, 3},
        {")", true, Kind::Other, 0},
        {"  % only a comment", false, Kind::Null, 0},
        {"", false, Kind::Null, 0},
    };
    // ASSERT on presence stops the row before kind or position is read from an empty optional.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Parsed parsed = parse(row.text);
        ASSERT_EQ(parsed.value.has_value(), row.parses);
        if (!row.parses) continue;
        EXPECT_EQ(parsed.value->kind, row.kind);
        EXPECT_EQ(parsed.position, row.position);
    }
}

// Signs and leading zeros are accepted ("-0012" is -12). A real may lack digits on one side of the
// point ("-.5", "5."), and "1.2.3" keeps only 1.2.
TEST(SyntaxRawParser, NumbersKeepTheirValues) {
    EXPECT_EQ(parse("+7").value->integer, 7);
    EXPECT_EQ(parse("-0012").value->integer, -12);
    EXPECT_DOUBLE_EQ(parse("1.2.3").value->real, 1.2);
    EXPECT_DOUBLE_EQ(parse("-.5").value->real, -0.5);
    EXPECT_DOUBLE_EQ(parse("5.").value->real, 5.0);
    EXPECT_DOUBLE_EQ(parse("+.25").value->real, 0.25);

    // 38 digits fit a signed 128-bit integer exactly; 40 do not.
    const std::string digits38 = "12345678901234567890123456789012345678";
    // The integer field compares equal to an __int128 built digit by digit, so 38-digit integers
    // are held exactly rather than rounded or clamped.
    const Parsed exact = parse(digits38);
    ASSERT_EQ(exact.value->kind, Kind::Integer);
    __int128 expected = 0;
    for (char c : digits38) expected = expected * 10 + (c - '0');
    EXPECT_TRUE(exact.value->integer == expected);
    // -170141183460469231731687303715884105728 is the least signed 128-bit value and stays an
    // Integer; the same digits without the sign are one past the greatest, and that overflow turns
    // the token into Other instead of wrapping.
    EXPECT_TRUE(parse("-170141183460469231731687303715884105728").value->kind == Kind::Integer);
    EXPECT_EQ(parse("170141183460469231731687303715884105728").value->kind, Kind::Other);

    const std::string digits40 = "1234567890123456789012345678901234567890";
    EXPECT_EQ(parse(digits40).value->kind, Kind::Other);
    // The same 40 digits with ".0" become a Real, which has no 128-bit bound;
    // 1.2345678901234568e39 is the nearest double to the written value.
    const Parsed real40 = parse(digits40 + ".0");
    ASSERT_EQ(real40.value->kind, Kind::Real);
    EXPECT_DOUBLE_EQ(real40.value->real, 1.2345678901234568e39);

    // Beyond the double range: infinite; below it: zero.
    const Parsed huge = parse("-1" + std::string(400, '0') + ".0");
    EXPECT_TRUE(std::isinf(huge.value->real) && huge.value->real < 0);
    // Ten to the minus 401st is below the smallest positive double, so it rounds to exactly zero.
    const Parsed tiny = parse("0." + std::string(400, '0') + "1");
    EXPECT_EQ(tiny.value->real, 0.0);
}

TEST(SyntaxRawParser, NamesDecodeNumberSignEscapes) {
    // A '#' followed by two hex digits decodes to one byte ("#20" is a space); "#2" at the end and
    // "#zz" stay as written. A lone "/" is an empty name, and "/A/B" stops at the second slash,
    // giving only "A".
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/A#20B", "A B"}, {"/A#2", "A#2"}, {"/A#zz", "A#zz"}, {"/", ""}, {"/A/B", "A"}, {"/#41#42", "AB"},
    };
    for (const auto& [text, bytes] : rows) {
        SCOPED_TRACE(text);
        const Parsed parsed = parse(text);
        ASSERT_TRUE(parsed.value);
        EXPECT_EQ(parsed.value->kind, Kind::Name);
        EXPECT_EQ(parsed.value->bytes, bytes);
    }
}

TEST(SyntaxRawParser, LiteralStringsDecodeEscapes) {
    // Octal escapes read at most three digits and keep the low eight bits: "\777" (511) gives
    // 0xFF, "\400" (256) gives 0, and "\0053" reads "005" then a literal '3'. Bare CR and CRLF
    // become LF, a backslash before an EOL drops the line break, an unknown escape such as "\q"
    // drops its backslash, and balanced parentheses nest. An unterminated string, even one ending
    // in a backslash, gives nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"(a\\053b)", "a+b"},
        {"(a(b)c)", "a(b)c"},
        {"(a\r\nb)", "a\nb"},
        {"(a\rb)", "a\nb"},
        {"(a\\\r\nb)", "ab"},
        {"(a\\\nb)", "ab"},
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        {"(\\777)", "\xFF"},
        {"(\\400)", std::string(1, '\0')},
        {"(\\0053)", std::string("\x05", 1) + "3"},
        {"(\\q\\(\\\\)", "q(\\"},
        {"(abc\\", std::nullopt},
        {"(abc", std::nullopt},
    };
    for (const auto& [text, bytes] : rows) {
        SCOPED_TRACE(text);
        const Parsed parsed = parse(text);
        ASSERT_EQ(parsed.value.has_value(), bytes.has_value());
        if (!bytes) continue;
        EXPECT_EQ(parsed.value->kind, Kind::String);
        EXPECT_EQ(parsed.value->bytes, *bytes);
        // length is the decoded byte count, not the span of the source text, so "(a\\053b)" has
        // length 3.
        EXPECT_EQ(parsed.value->length, bytes->size());
        EXPECT_FALSE(parsed.value->hexadecimal);
        EXPECT_TRUE(parsed.value->hex_digits_valid);
    }
}

TEST(SyntaxRawParser, HexStringsCountTheirDigits) {
    struct Row {
        std::string text;
        std::optional<std::string> bytes;
        size_t digits;
        bool valid;
    };
    // Whitespace between digits is skipped and an odd count pads the last nibble with zero: "<41
    // 4>" has three digits and gives 0x41 0x40. A non-hex character still counts as a digit,
    // contributes a zero nibble and clears hex_digits_valid: "<4G>" gives 0x40 with two digits. An
    // unclosed "<41" gives nothing.
    const std::vector<Row> rows = {
        {"<41 4>", std::string("\x41\x40"), 3, true},
        {"<4G>", std::string("\x40"), 2, false},
        {"<A>", std::string("\xA0"), 1, true},
        {"<>", std::string(), 0, true},
        {"<6 1\n6>", std::string("\x61\x60"), 3, true},
        {"<41", std::nullopt, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Parsed parsed = parse(row.text);
        ASSERT_EQ(parsed.value.has_value(), row.bytes.has_value());
        if (!row.bytes) continue;
        EXPECT_TRUE(parsed.value->hexadecimal);
        EXPECT_EQ(parsed.value->bytes, *row.bytes);
        EXPECT_EQ(parsed.value->hex_digit_count, row.digits);
        EXPECT_EQ(parsed.value->hex_digits_valid, row.valid);
    }
}

// Every entry is kept in order, duplicates included, while dictionary_value returns the last
// match: /A reads 2, not 1. Lookups of an absent key, or on a value that is not a dictionary such
// as the array under /B, give nullptr.
TEST(SyntaxRawParser, DictionariesKeepDuplicateKeysAndLookUpTheLast) {
    const Parsed parsed = parse("<< /A 1 /A 2 /B [1 (x) <41>] /C << /D null >> >>");
    ASSERT_TRUE(parsed.value);
    ASSERT_EQ(parsed.value->kind, Kind::Dictionary);
    ASSERT_EQ(parsed.value->entries.size(), 4u);
    EXPECT_EQ(parsed.value->entries[0].key, "A");
    EXPECT_EQ(parsed.value->entries[1].key, "A");
    ASSERT_NE(parsed.value->dictionary_value("A"), nullptr);
    EXPECT_TRUE(parsed.value->dictionary_value("A")->integer == 2);
    EXPECT_EQ(parsed.value->dictionary_value("B")->items.size(), 3u);
    EXPECT_EQ(parsed.value->dictionary_value("C")->dictionary_value("D")->kind, Kind::Null);
    EXPECT_EQ(parsed.value->dictionary_value("Z"), nullptr);
    EXPECT_EQ(parsed.value->dictionary_value("B")->dictionary_value("A"), nullptr);
}

TEST(SyntaxRawParser, MalformedContainersGiveNothing) {
    // Each text fails: a container that never closes, a key that is not a name, a single '>' where
    // ">>" is needed, a string cut off inside an array, and a comment running to the end of input.
    for (const std::string text : {"[1 2", "<< /A 1", "<< 1 2 >>", "<< /A >", "[1 (x]", "<< /A", "[ % c"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse(text).value);
    }
    // A value slot holding the closing >> is an other-token value.
    const Parsed open_value = parse("<< /A >>");
    ASSERT_TRUE(open_value.value);
    EXPECT_EQ(open_value.value->dictionary_value("A")->kind, Kind::Other);
}

TEST(SyntaxRawParser, StrayDelimiterInArrayFailsWithoutSpendingTheBudget) {
    // Each text holds a delimiter an array can never take. With a budget of a million the parse
    // must still stop after a handful of values, so a token that consumes no bytes cannot be
    // counted again and again until the budget runs out.
    for (const std::string text : {"[)]", "[1 > 2]", "[{}]", "[ } ]"}) {
        SCOPED_TRACE(text);
        const Parsed parsed = parse(text, 128, 1000000);
        EXPECT_FALSE(parsed.value);
        EXPECT_LT(parsed.values_parsed, 5u);
    }
}

// A depth of 128 admits exactly 128 nested arrays or dictionaries and refuses 129. Parentheses
// nested inside a literal string count against the same bound: the outer string plus 127 inner
// pairs make 128 and pass, plus 128 make 129 and fail.
TEST(SyntaxRawParser, NestingIsBoundedByTheDepthBudget) {
    EXPECT_TRUE(parse(repeat("[", 128) + "1" + repeat("]", 128)).value);
    EXPECT_FALSE(parse(repeat("[", 129) + "1" + repeat("]", 129)).value);
    EXPECT_TRUE(parse(repeat("<</A ", 128) + "1" + repeat(">>", 128)).value);
    EXPECT_FALSE(parse(repeat("<</A ", 129) + "1" + repeat(">>", 129)).value);
    EXPECT_TRUE(parse("(" + repeat("(", 127) + repeat(")", 127) + ")").value);
    EXPECT_FALSE(parse("(" + repeat("(", 128) + repeat(")", 128) + ")").value);
}

// "[1 2 3]" starts four values, the array and three integers, so a budget of 4 passes and 3 fails.
// The dictionary starts three: itself and the two integers, as its keys are not counted.
TEST(SyntaxRawParser, ValueBudgetCountsEveryValueStarted) {
    EXPECT_TRUE(parse("[1 2 3]", 128, 4).value);
    EXPECT_FALSE(parse("[1 2 3]", 128, 3).value);
    // Dictionary keys are not values.
    EXPECT_TRUE(parse("<< /A 1 /B 2 >>", 128, 3).value);
}

// With both budgets one above the depth the parse succeeds, and the cursor must reach the end of
// the 200,000 bytes. The value is then walked by collect_value_findings and destroyed at scope
// end, so all three stages must cope with 100,000 levels.
TEST(SyntaxRawParser, DeepNestingNeedsNoRecursion) {
    // Far deeper than a call stack would survive if parsing, walking or
    // releasing recursed once per level.
    const size_t depth = 100000;
    const std::string text = repeat("[", depth) + repeat("]", depth);
    const Parsed parsed = parse(text, depth + 1, depth + 1);
    ASSERT_TRUE(parsed.value);
    EXPECT_EQ(parsed.position, text.size());
    SyntaxSummary summary;
    syntax::collect_value_findings(*parsed.value, 1, 0, summary);
    // Every array here holds at most one element, so nothing is long enough to be listed.
    EXPECT_TRUE(summary.object_limits.arrays_too_long.empty());
}

TEST(SyntaxRawParser, FindingsParseAgreesWithTheValueWalk) {
    // The findings parse builds no value: it must end where parse_value
    // ends, fail where it fails, and find what the walk over its value finds.
    const std::string long_name = "/" + std::string(130, 'n');
    const std::string long_string = "(" + std::string(40000, 's') + ")";
    // The texts sit at the edges the findings count: 2147483648 is one past the 32-bit maximum,
    // 8192 zeros against 8191, an out-of-range value before and after a repeated key, 4,100 pairs
    // over a single key, 4096 distinct keys against 4095, each scalar kind, and the malformed
    // shapes from the other tests.
    const std::vector<std::string> texts = {
        "0",
        "2147483648",
        "[1 2 3]",
        "[" + repeat("0 ", 8192) + "]",
        "[" + repeat("0 ", 8191) + "]",
        "<< /A 2147483648 /A 1 >>",
        "<< /A 1 /A 2147483648 >>",
        "<< /A " + long_name + " /B [" + long_name + " 1e39] /A null >>",
        "<< /K [<< /K " + long_string + " >> << /K <ABC> >>] /K <AG> >>",
        "<< /K <ABC> /K 1 >>",
        "[<< /A 1 /B null >> [[3.5e38 -1.0e-39]] " + long_name + "]",
        "<< " + repeat("/K 1 ", 4100) + ">>",
        "<< /X 1 " + [] {
            std::string keys;
            for (int i = 0; i < 4096; ++i) keys += "/K" + std::to_string(i) + " 1 ";
            return keys;
        }() + ">>",
        "<< /X null " + [] {
            std::string keys;
            for (int i = 0; i < 4095; ++i) keys += "/K" + std::to_string(i) + " 1 ";
            return keys;
        }() + ">>",
        "[1 2 0 R true false null /N (s) <41> 3.0 foo]",
        "[1 2",
        "<< /A >>",
        "<< /A 1 ",
        "[(unterminated]",
        "[1 ) 2]",
        repeat("[", 200) + repeat("]", 200),
        "[" + repeat("1 ", 40000) + "]",
    };
    for (const std::string& text : texts) {
        // A budget of 5 makes most larger texts fail partway, so both parsers are also compared on
        // where and after how many values they give up, not only on success.
        for (size_t max_values : {size_t{32768}, size_t{5}}) {
            SCOPED_TRACE(text.substr(0, 60) + " / budget " + std::to_string(max_values));
            RawParser built(text, 0, 128, max_values);
            const auto value = built.parse_value(0);
            RawParser counted(text, 0, 128, max_values);
            counted.keep_string_bytes = false;
            const auto findings = counted.parse_value_findings(0);
            ASSERT_EQ(findings.has_value(), value.has_value());
            EXPECT_EQ(counted.position, built.position);
            EXPECT_EQ(counted.values_parsed, built.values_parsed);
            if (!value) continue;
            // count_raw_value_findings over the built value is the reference: the findings parse,
            // which builds nothing, must give the same numbers in each category.
            const auto expected = lumret::object_limits::count_raw_value_findings(*value);
            EXPECT_EQ(findings->integers_out_of_range, expected.integers_out_of_range);
            EXPECT_EQ(findings->reals_out_of_pdfa1_range, expected.reals_out_of_pdfa1_range);
            EXPECT_EQ(findings->reals_out_of_pdfa2_range, expected.reals_out_of_pdfa2_range);
            EXPECT_EQ(findings->reals_below_minimum, expected.reals_below_minimum);
            EXPECT_EQ(findings->strings_over_pdfa1_limit, expected.strings_over_pdfa1_limit);
            EXPECT_EQ(findings->strings_over_pdfa2_limit, expected.strings_over_pdfa2_limit);
            EXPECT_EQ(findings->names_too_long, expected.names_too_long);
            EXPECT_EQ(findings->arrays_too_long, expected.arrays_too_long);
            EXPECT_EQ(findings->dictionaries_too_long, expected.dictionaries_too_long);
            EXPECT_EQ(findings->hex_string_odd_length, expected.hex_string_odd_length);
            EXPECT_EQ(findings->hex_string_invalid_character, expected.hex_string_invalid_character);
        }
    }
}

// consume_keyword accepts "obj" only when a delimiter such as "<<" follows, and advances past it
// to 3. On "objx" it fails and leaves the cursor at 0, so a caller can try another reading from
// the same place.
TEST(SyntaxRawParser, KeywordsNeedADelimiterAfterThem) {
    RawParser parser("obj<<", 0, 8, 8);
    EXPECT_TRUE(parser.consume_keyword("obj"));
    EXPECT_EQ(parser.position, 3u);
    RawParser glued("objx", 0, 8, 8);
    EXPECT_FALSE(glued.consume_keyword("obj"));
    EXPECT_EQ(glued.position, 0u);
}

// ---------------------------------------------------------------------------
// Helpers of the scan

TEST(SyntaxHelpers, SubsectionHeaders) {
    using lumret::syntax::SubsectionSpacing;
    struct Row {
        std::string line;
        SubsectionSpacing spacing;
        uint64_t count;
    };
    // Exactly one space between the two numbers is Ok; a doubled space or a tab is NotOk, yet the
    // count is still read. Any space at either end, a missing separator, or a count above 64 bits
    // is Malformed. The first number's 20 digits overflow 64 bits too, but that row stays Ok with
    // count 1.
    const std::vector<Row> rows = {
        {"0 6", SubsectionSpacing::Ok, 6},
        {"0  6", SubsectionSpacing::NotOk, 6},
        {"17\t3", SubsectionSpacing::NotOk, 3},
        {"0 6 ", SubsectionSpacing::Malformed, 0},
        {" 0 6", SubsectionSpacing::Malformed, 0},
        {"06", SubsectionSpacing::Malformed, 0},
        {"0 99999999999999999999", SubsectionSpacing::Malformed, 0},
        {"99999999999999999999 1", SubsectionSpacing::Ok, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const auto header = syntax::parse_subsection_header(row.line);
        EXPECT_EQ(header.spacing, row.spacing);
        if (row.spacing != SubsectionSpacing::Malformed) {
            EXPECT_EQ(header.count, row.count);
        }
    }
}

TEST(SyntaxHelpers, FinalStartxrefTakesTheEndMarker) {
    // The final startxref's digits sit after two spaces: the earlier parts
    // "startxref\n10\n%%EOF\nxref\nstartxref\n" take 34 bytes, so "19" runs from 36 up to, not
    // including, 38.
    const auto parts = syntax::final_startxref_parts("startxref\n10\n%%EOF\nxref\nstartxref\n  19\n%%EOF\n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->value, 19u);
    EXPECT_EQ(parts->digits_start, 36u);
    EXPECT_EQ(parts->digits_end, 38u);
    // A last section naming no cross-reference section, with none written
    // before it, is junk after the end: the section before it ends the file.
    EXPECT_EQ(syntax::final_startxref_parts("xref\ntrailer <<>>\nstartxref\n0\n%%EOF\nstartxref\n  345\n%%EOF\n")->value,
              0u);
    // One that closes a section of its own (an update whose offset is
    // wrong) stays the final one, its digits as written.
    EXPECT_EQ(syntax::final_startxref_parts("%PDF-1.4\nxref\ntrailer <<>>\nstartxref 9\n%%EOF\n"
                                            "xref\ntrailer <<>>\nstartxref 47\n%%EOF\n")->value,
              47u);
    // The final startxref without a marker is the one the reader follows:
    // the file is read whole, and an earlier %%EOF is not used.
    EXPECT_EQ(syntax::final_startxref_parts("%%EOF startxref 5")->value, 5u);
    // The last startxref is taken even with no marker after it and with "%%EOF" lines before it
    // inside a stream, so it gives 0 here, not 5.
    EXPECT_EQ(syntax::final_startxref_parts("xref\nstartxref 5\n%%EOF\nstream\n%%EOF\nendstream\nstartxref 0")->value,
              0u);
    // A single startxref followed by two markers still gives its own value of 5.
    EXPECT_EQ(syntax::final_startxref_parts("startxref 5 %%EOF x %%EOF")->value, 5u);
    // Digits beyond 64 bits, or no digits at all, give no startxref.
    EXPECT_FALSE(syntax::final_startxref_parts("startxref\n99999999999999999999\n%%EOF"));
    EXPECT_FALSE(syntax::final_startxref_parts("startxref\nx\n%%EOF"));
}

TEST(SyntaxHelpers, BoundedKeywords) {
    // A match must be bounded on both sides by whitespace, a delimiter or an end: in "endstream"
    // the inner "stream" does not count, nor "xstream" or "streamx", while ( and ) bound the one
    // at 17. That leaves 10, 17 and 40; searching from 11 finds 17, and "endstream" searched from
    // 1 misses the only one, at 0.
    const std::string text = "endstream stream(stream)xstream streamx stream";
    EXPECT_EQ(syntax::bounded_keyword_positions(text, "stream"), (std::vector<size_t>{10, 17, 40}));
    EXPECT_EQ(syntax::find_bounded_keyword(text, "stream", 11), std::optional<size_t>(17));
    EXPECT_EQ(syntax::find_bounded_keyword(text, "endstream", 1), std::nullopt);

    // Keywords are found at every offset, across the blocks the search reads
    // at once, past near misses that share their first and last letters.
    for (size_t before = 0; before <= 40; ++before)
        for (const char* keyword : {"stream", "endstream", "endobj"}) {
            // For "stream" the near miss is "sxxxxm". With before at 0 the filler " sxxxxm " is 8
            // bytes, so the two keywords sit at 8 and 8 + 6 + 6 + 2 = 22. Raising before to 40
            // slides both across every alignment of the search's blocks.
            const std::string k = keyword;
            const std::string miss = k.front() + std::string(k.size() - 2, 'x') + k.back();
            const std::string filler = std::string(before, 'e') + " " + miss + " ";
            const std::string line = filler + k + " " + miss + " " + k;
            SCOPED_TRACE(line);
            EXPECT_EQ(syntax::bounded_keyword_positions(line, k),
                      (std::vector<size_t>{filler.size(), filler.size() + k.size() + miss.size() + 2}));
        }
}

TEST(SyntaxHelpers, TrailerIdConcatenatesStrings) {
    auto id_of = [](std::string_view text) {
        // The parser gets a depth of 16 and 64 values; each text here parses, so the value is read
        // without a check.
        RawParser parser(text, 0, 16, 64);
        auto value = parser.parse_value(0);
        return syntax::trailer_id(*value);
    };
    // Strings of the /ID array are concatenated, hex and literal alike. Empty strings give an
    // empty but present id. With /ID repeated the last one is used and its integer element is
    // skipped. An /ID that is not an array, a missing /ID, or a value that is not a dictionary
    // gives no id.
    EXPECT_EQ(id_of("<< /ID [<0102> (ab)] >>"), std::optional<std::string>("\x01\x02" "ab"));
    EXPECT_EQ(id_of("<< /ID [() <>] >>"), std::optional<std::string>(""));
    EXPECT_EQ(id_of("<< /ID [1 (a)] /ID [(b) 2] >>"), std::optional<std::string>("b"));
    EXPECT_EQ(id_of("<< /ID (a) >>"), std::nullopt);
    EXPECT_EQ(id_of("<< /Size 3 >>"), std::nullopt);
    EXPECT_EQ(id_of("[(a)]"), std::nullopt);
}

// ---------------------------------------------------------------------------
// The scan

// A file built byte by byte: objects numbered from 1 and listed at their
// offsets both in a classic xref table and in a hand-made reader document.
struct RawFile {
    // The whole file; document.input is set from it once the file is complete.
    std::string bytes;
    pdf::Document document;
};

// Objects follow the header in the order given, each offset recorded. With the default header of
// 15 bytes the first object sits at 15 and its table line reads "0000000015 00000 n \n". The table
// opens with the free entry of object 0, and the document's xref lists the same numbers and
// offsets as Offset entries, so scan and reader agree on where each object is.
std::unique_ptr<RawFile> raw_file(const std::vector<std::string>& objects,
                                  const std::string& header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n",
                                  const std::string& trailer = "<< /Size 9 /ID [<01> <02>] >>") {
    auto file = std::make_unique<RawFile>();
    file->bytes = header;
    std::vector<uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(file->bytes.size());
        file->bytes += object;
    }
    const size_t xref_at = file->bytes.size();
    // Subsection "0 n+1" covers the free entry plus one line per object; tests that edit "\n0 2\n"
    // rely on this layout for a single object.
    file->bytes += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < offsets.size(); ++i) {
        std::string offset = std::to_string(offsets[i]);
        file->bytes += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
        file->document.xref.push_back({static_cast<uint32_t>(i + 1), pdf::XrefKind::Offset, 0, offsets[i], 0});
    }
    // startxref gives the offset of the "xref" keyword, recorded before the table was written.
    file->bytes += "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    file->document.input = file->bytes;
    return file;
}

// inspect is expected to succeed; on failure the check is recorded and an empty summary comes
// back, so later expectations fail instead of reading an error value.
SyntaxSummary scan(std::string_view bytes, const pdf::Document& document = {}, SafetyLimits limits = {}) {
    auto result = syntax::inspect(bytes, document, limits);
    EXPECT_TRUE(result.ok());
    return result.ok() ? std::move(result).value() : SyntaxSummary{};
}

// Only the first occurrence is replaced. A missing pattern records a failure and returns the text
// unchanged, so a row that no longer matches the file shows up at once.
std::string replace_once(std::string text, std::string_view from, std::string_view to) {
    const size_t p = text.find(from);
    EXPECT_NE(p, std::string::npos) << from;
    if (p != std::string::npos) text.replace(p, from.size(), to);
    return text;
}

TEST(SyntaxHeader, HeaderLineAndBinaryComment) {
    struct Row {
        std::string start;
        bool valid, version_valid, binary;
        uint64_t offset;
    };
    // Versions 1.8 and 2.0 keep the header line valid but not its version. A space after the
    // version invalidates the line. A 0x7F byte in the binary comment, a blank line before it, or
    // no EOL after it clears the binary flag. A header after 100 junk bytes is invalid yet its
    // offset is reported as 100. In the "%PDF-1.4" row the appended "%%EOF" follows the version
    // directly.
    const std::vector<Row> rows = {
        {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", true, true, true, 0},
        {"%PDF-1.7\r\n%\x80\x81\x82\x83\r\n", true, true, true, 0},
        {"%PDF-1.8\n%\xE2\xE3\xCF\xD3\n", true, false, true, 0},
        {"%PDF-2.0\n%\xE2\xE3\xCF\xD3\n", true, false, true, 0},
        {"%PDF-1.4 \n%\xE2\xE3\xCF\xD3\n", false, false, true, 0},
        {"%PDF-1.4\n%\xE2\xE3\x7F\xD3\n", true, true, false, 0},
        {"%PDF-1.4\n\n%\xE2\xE3\xCF\xD3\n", true, true, false, 0},
        {"%PDF-1.4\n%\xE2\xE3\xCF", true, true, false, 0},
        {"%PDF-x.4\n%\xE2\xE3\xCF\xD3\n", false, false, true, 0},
        {std::string(100, 'j') + "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", false, false, true, 100},
        {"%PDF-1.4", false, false, false, 0},
        {"no header at all\n", false, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        // Every start gets the same "%%EOF\n" tail, so only the leading bytes differ between rows.
        const SyntaxSummary summary = scan(row.start + "%%EOF\n");
        EXPECT_EQ(summary.header.header_valid, row.valid);
        EXPECT_EQ(summary.header.header_version_valid, row.version_valid);
        EXPECT_EQ(summary.header.binary_comment_valid, row.binary);
        EXPECT_EQ(summary.header.header_offset, row.offset);
    }
}

TEST(SyntaxHeader, DataAfterTheLastEofMarker) {
    // The rule looks at what follows the last marker, wherever the reader's
    // end lies.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"%%EOF", false},          {"%%EOF\r\n", false},  {"%%EOF\n", false},      {"%%EOF\r", false},
        {"%%EOF\n\n", true},       {"%%EOF ", true},      {"%%EOF\r\n\r\n", true}, {"%%EOF\nx\n%%EOF\n", false},
        {"%%EOF\n%%EOF\n", false}, {"%%EOF\n%%EOF\nx", true}, {"% %%EOF\n%%EOF\n", false},
        {"no marker\n", true},
    };
    for (const auto& [tail, after] : rows) {
        SCOPED_TRACE(tail);
        EXPECT_EQ(scan("%PDF-1.4\nstartxref 0\n" + tail).header.data_after_eof, after);
    }
    EXPECT_FALSE(scan("%PDF-1.4\n%%EOF\n").header.data_after_eof);
    // A marker only inside the body, before the final startxref: the file
    // does not end with one.
    EXPECT_TRUE(scan("%PDF-1.4\n(%%EOF)\nstartxref 0\n").header.data_after_eof);
}

TEST(SyntaxHeader, JunkAndRestatedStartxrefsReadTheTrailerOfTheFinalSection) {
    const std::string head = "%PDF-1.4\nxref\ntrailer << /ID [(a) (b)] >>\n";  // a section at 9
    const struct {
        const char* shape;
        std::string input;
    } rows[] = {
        {"the offset right", head + "startxref 9\n%%EOF\n"},
        {"junk closed by the last marker", head + "startxref 9\n%%EOF\nstartxref 0\n%%EOF\n"},
        {"two junk sections", head + "startxref 9\n%%EOF\nstartxref 0\n%%EOF\nstartxref 0\n%%EOF\n"},
        {"junk without a marker", head + "startxref 9\n%%EOF\nstartxref 0\n"},
        {"restated", head + "startxref 9\n%%EOF\nstartxref 9\n"},
        {"restated and closed", head + "startxref 9\n%%EOF\nstartxref 9\n%%EOF\n"},
        {"a marker in the body only", "%PDF-1.4\n(startxref 0 %%EOF)\nxref\ntrailer << /ID [(a) (b)] >>\nstartxref 29\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shape);
        EXPECT_EQ(scan(row.input).header.last_trailer_id, std::optional<std::string>("ab"));
    }
}

TEST(SyntaxXref, KeywordEolAndSubsectionSpacing) {
    // With one object the table's subsection header reads "0 2", the string the spacing rows edit.
    const std::string base = raw_file({"1 0 obj\n<< >>\nendobj\n"})->bytes;
    struct Row {
        std::string from, to;
        bool eol_invalid, spacing_invalid, recorded;
    };
    // Single CR, LF or CRLF after "xref" is fine; two EOLs, a space before the EOL or CR CR set
    // the EOL flag. A doubled space or a tab inside the subsection header sets the spacing flag. A
    // trailing space, or a count of 3 where only two entry lines follow, makes the header
    // unreadable and the section is never recorded, so no trailer id is found.
    const std::vector<Row> rows = {
        {"xref\n", "xref\n", false, false, true},
        {"xref\n", "xref\r\n", false, false, true},
        {"xref\n", "xref\r", false, false, true},
        {"xref\n", "xref\r\n\r\n", true, false, true},
        {"xref\n", "xref\n\n", true, false, true},
        {"xref\n", "xref \n", true, false, true},
        {"xref\n", "xref\r\r", true, false, true},
        {"\n0 2\n", "\n0  2\n", false, true, true},
        {"\n0 2\n", "\n0\t2\n", false, true, true},
        // A malformed header ends the chain without recording the section.
        {"\n0 2\n", "\n0 2 \n", false, false, false},
        {"\n0 2\n", "\n0 3\n", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        const SyntaxSummary summary = scan(replace_once(base, row.from, row.to));
        EXPECT_EQ(summary.xref_eol_invalid, row.eol_invalid);
        EXPECT_EQ(summary.xref_subsection_spacing_invalid, row.spacing_invalid);
        EXPECT_EQ(summary.header.last_trailer_id.has_value(), row.recorded);
    }
}

// A section of bytes with a placeholder for its own offset and one for the
// offset of another section.
std::string xref_section(const std::string& trailer_entries) {
    // One subsection holding only the free entry, then a trailer with /Size 1 and the given
    // entries. The caller writes its own startxref, and /Prev or /ID are passed in as entries.
    return "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 1 " + trailer_entries + " >>\n";
}

TEST(SyntaxXref, ChainFollowsPrevAndStopsOnRepeats) {
    // Section A at the start of the body points at itself.
    std::string file = "%PDF-1.4\n";
    // a is 9, the length of the header line, so /Prev names the section it belongs to.
    const size_t a = file.size();
    file += xref_section("/Prev " + std::to_string(a) + " /ID [(a)]");
    file += "startxref\n" + std::to_string(a) + "\n%%EOF\n";
    // The self-reference stops the chain on the repeated offset: the id "a" is read once and the
    // scan returns without error.
    SyntaxSummary summary = scan(file);
    EXPECT_EQ(summary.header.last_trailer_id, std::optional<std::string>("a"));

    // With two sections the revision limit decides.
    std::string two = "%PDF-1.4\n";
    const size_t first = two.size();
    two += xref_section("/ID [(first)]");
    const size_t second = two.size();
    two += xref_section("/Prev " + std::to_string(first) + " /ID [(second)]");
    two += "startxref\n" + std::to_string(second) + "\n%%EOF\n";
    EXPECT_EQ(scan(two).header.last_trailer_id, std::optional<std::string>("second"));
    // Two sections exceed a revision limit of one, so inspect fails with this message instead of
    // returning a summary.
    SafetyLimits one;
    one.max_xref_revisions = 1;
    auto refused = syntax::inspect(two, pdf::Document{}, one);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(lumret::error::message(refused.error()), "reference chain exceeds the configured depth of 1");
    // A limit of zero refuses too, and the error carries that limit of 0.
    SafetyLimits zero;
    zero.max_xref_revisions = 0;
    auto none = syntax::inspect(two, pdf::Document{}, zero);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().limit, 0u);

    // A single section passes with a limit of one.
    std::string single = "%PDF-1.4\n";
    single += xref_section("/ID [(only)]");
    // 9 is the offset right after "%PDF-1.4\n", where the single section starts.
    single += "startxref\n9\n%%EOF\n";
    EXPECT_TRUE(syntax::inspect(single, pdf::Document{}, one).ok());
    // No startxref: no revisions, so even a limit of zero passes.
    EXPECT_TRUE(syntax::inspect("%PDF-1.4\n%%EOF\n", pdf::Document{}, zero).ok());
}

TEST(SyntaxXref, XrefStmIsFollowedBeforePrev) {
    // /XRefStm leads to a truncated section, which ends the chain before
    // the /Prev section (whose trailer holds a long name) is read.
    std::string file = "%PDF-1.4\n";
    // Layout: the /Prev section with a 200-byte name in its trailer, then a section cut off after
    // "xref\n0 1\n", then the main section naming both.
    const size_t prev = file.size();
    file += xref_section("/Long /" + std::string(200, 'N'));
    const size_t truncated = file.size();
    file += "xref\n0 1\n";
    const size_t main = file.size();
    file += xref_section("/Prev " + std::to_string(prev) + " /XRefStm " + std::to_string(truncated));
    file += "startxref\n" + std::to_string(main) + "\n%%EOF";
    // /XRefStm is read first and its cut-off section ends the chain, so the /Prev trailer and its
    // long name are never reached.
    EXPECT_TRUE(scan(file).object_limits.names_too_long.empty());

    // Without /XRefStm the chain follows /Prev, and the long name of that trailer is listed under
    // {0, 0}, the id that trailer findings use.
    const std::string without_stm = replace_once(file, "/XRefStm " + std::to_string(truncated), "/Other 0");
    EXPECT_EQ(scan(without_stm).object_limits.names_too_long, (std::vector<PdfObjectId>{{0, 0}}));
}

TEST(SyntaxXref, SectionsThatCannotBeReadAreRecordedWithoutTrailer) {
    // startxref 9 lands on object 1 rather than on an "xref" keyword. Its dictionary, typed /XRef,
    // is taken as the trailer of that section, and /Prev 99999 lies beyond the input.
    std::string file = "%PDF-1.4\n1 0 obj\n<< /Type /XRef /ID [(s)] /Prev 99999 >>\nendobj\n";
    file += "startxref\n9\n%%EOF\n";
    const SyntaxSummary stream_section = scan(file);
    // The xref stream dictionary is the trailer; its /Prev beyond the input
    // is a revision without trailer, at a greater offset.
    EXPECT_FALSE(stream_section.header.last_trailer_id);
    EXPECT_FALSE(stream_section.xref_eol_invalid);

    // Without /Prev the dictionary's own /ID is the last trailer id.
    const SyntaxSummary only_stream = scan(replace_once(file, " /Prev 99999", ""));
    EXPECT_EQ(only_stream.header.last_trailer_id, std::optional<std::string>("s"));
    // Any other /Type means the object is not a section, and no trailer is read from it.
    const SyntaxSummary not_xref = scan(replace_once(file, "/Type /XRef", "/Type /Page"));
    EXPECT_FALSE(not_xref.header.last_trailer_id);
}

// Builds a linearized-looking file: a first object with /Linearized and /L,
// a first-page section at a small offset, the main section at the end.
std::string linearized_file(const std::string& before_object, const std::string& linearized_value,
                            int64_t length_delta, const std::string& first_id, const std::string& last_id) {
    // The first-page section follows object 1 and its /Prev leads to the main section at the end,
    // while startxref names the first-page one. /L and /Prev start as ten zeros and are patched
    // after layout, since their values depend on where later parts land.
    std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n" + before_object;
    file += "1 0 obj\n<< /Linearized " + linearized_value + " /L 0000000000 >>\nendobj\n";
    const size_t first_page = file.size();
    file += xref_section("/ID [" + first_id + "] /Prev 0000000000");
    file += "2 0 obj\n<< >>\nendobj\n";
    const size_t main = file.size();
    file += xref_section("/ID [" + last_id + "]");
    file += "startxref\n" + std::to_string(first_page) + "\n%%EOF\n";
    auto patch = [&file](std::string_view key, uint64_t value, size_t from) {
        // Each value is padded to exactly ten digits and overwrites the ten zeros, so the file's
        // length never changes and /L can be set to that length. "/L " with its space cannot match
        // "/Linearized", and "/Prev " is searched from first_page so the first-page trailer is
        // patched.
        const size_t p = file.find(key, from) + key.size();
        std::string digits = std::to_string(value);
        file.replace(p, 10, std::string(10 - digits.size(), '0') + digits);
    };
    patch("/Prev ", main, first_page);
    // /L becomes the final length plus length_delta; a delta of -1 makes the declared length one
    // short.
    patch("/L ", static_cast<uint64_t>(static_cast<int64_t>(file.size()) + length_delta), 0);
    return file;
}

TEST(SyntaxLinearization, FirstObjectDecides) {
    struct Row {
        std::string name, before, marker;
        int64_t delta;
        bool linearized;
    };
    // A file is linearized only when its first object has a /Linearized value other than null, /L
    // equals the file's length, and the object lies early enough: in the last row the 15-byte
    // header plus the 1012-byte comment line puts object 1 at 1027, past 1024. A leading comment
    // line alone does not matter.
    const std::vector<Row> rows = {
        {"plain", "", "1", 0, true},
        {"comment before", "% a comment\n", "1", 0, true},
        {"length one short", "", "1", -1, false},
        {"null marker", "", "null", 0, false},
        {"object after byte 1024", "%" + std::string(1010, 'x') + "\n", "1", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SyntaxSummary summary = scan(linearized_file(row.before, row.marker, row.delta, "(f)", "(f)"));
        EXPECT_EQ(summary.header.linearized, row.linearized);
        EXPECT_EQ(summary.header.first_page_trailer_has_id, row.linearized);
    }
}

// The first-page id comes from the section startxref names, the last id from the main section
// reached through /Prev.
TEST(SyntaxLinearization, TrailerIdsComeFromTheOuterSections) {
    const SyntaxSummary summary = scan(linearized_file("", "1", 0, "(first)", "(last)"));
    ASSERT_TRUE(summary.header.linearized);
    EXPECT_EQ(summary.header.first_page_trailer_id, std::optional<std::string>("first"));
    EXPECT_EQ(summary.header.last_trailer_id, std::optional<std::string>("last"));
    EXPECT_TRUE(summary.header.first_page_trailer_has_id);

    // Ids made of empty strings concatenate to present, empty values, not to missing ones.
    const SyntaxSummary empty = scan(linearized_file("", "1", 0, "() ()", "() <>"));
    EXPECT_EQ(empty.header.first_page_trailer_id, std::optional<std::string>(""));
    EXPECT_EQ(empty.header.last_trailer_id, std::optional<std::string>(""));
}

TEST(SyntaxObjects, HeaderAndEndobjSpacing) {
    struct Row {
        std::string name;
        std::vector<std::string> objects;
        bool invalid;
    };
    // Object headers need single spaces and an EOL after "obj"; "endobj" must sit on its own line
    // with an EOL after it. Any object missing its endobj, glued to "obj", or starting its value
    // on the header line sets the flag for the whole file.
    const std::vector<Row> rows = {
        {"well formed", {"1 0 obj\n<< >>\nendobj\n", "2 0 obj\r\n[1]\r\nendobj\r\n"}, false},
        {"value right after obj", {"1 0 obj<< >>\nendobj\n"}, true},
        {"two spaces in header", {"1  0 obj\n<< >>\nendobj\n"}, true},
        {"two spaces before obj", {"1 0  obj\n<< >>\nendobj\n"}, true},
        {"space before endobj", {"1 0 obj\n<< >> endobj\n"}, true},
        {"no EOL after endobj", {"1 0 obj\n<< >>\nendobj 2 0 obj\n1\nendobj\n"}, true},
        {"no endobj", {"1 0 obj\n<< >>\n"}, true},
        {"obj glued", {"1 0 objx\n<< >>\nendobj\n"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto file = raw_file(row.objects);
        EXPECT_EQ(scan(file->bytes, file->document).indirect_object_syntax_invalid, row.invalid);
    }
    // An object whose header is preceded by a SPACE rather than an EOL.
    auto spaced = raw_file({" 1 0 obj\n<< >>\nendobj\n"});
    EXPECT_TRUE(scan(spaced->bytes, spaced->document).indirect_object_syntax_invalid);
    // An object without endobj anywhere after it (the last thing in the file).
    std::string bare = "%PDF-1.4\n1 0 obj\n<< >>\nendobj";
    pdf::Document document;
    document.xref.push_back({1, pdf::XrefKind::Offset, 0, 9, 0});
    EXPECT_TRUE(scan(bare, document).indirect_object_syntax_invalid);
}

TEST(SyntaxObjects, OffsetsAreShiftedByTheHeaderOffset) {
    // The document's offsets are relative to the header. Prefixing 100 junk bytes shifts every
    // object by 100, and the scan must add header_offset to find object 1 and report its 130-byte
    // name.
    auto file = raw_file({"1 0 obj\n<< /N /" + std::string(130, 'x') + " >>\nendobj\n"});
    const std::string junk(100, 'j');
    const SyntaxSummary summary = scan(junk + file->bytes, file->document);
    EXPECT_EQ(summary.header.header_offset, 100u);
    EXPECT_EQ(summary.object_limits.names_too_long, (std::vector<PdfObjectId>{{1, 0}}));
    EXPECT_FALSE(summary.indirect_object_syntax_invalid);
}

TEST(SyntaxObjects, StreamLocationsAndDeclaredLengths) {
    // Object 1 frames its data with CRLF; object 2 has a space before its EOL yet still gets a
    // location. Lengths 12, 13 and 14 are references resolved through the reader's objects: 12 is
    // an integer, 13 is absent, 14 is a real. Object 6's length overflows 64 bits, object 5 has no
    // stream, and object 7 has text after "stream" on the same line.
    auto file = raw_file({
        "1 0 obj\n<< /Length 5 >>\nstream\r\nhello\nendstream\nendobj\n",
        "2 0 obj\n<< /Length 12 0 R >>\nstream \nhello\nendstream\nendobj\n",
        "3 0 obj\n<< /Length 13 0 R >>\nstream\nhello\nendstream\nendobj\n",
        "4 0 obj\n<< /Length 14 0 R >>\nstream\nhello\nendstream\nendobj\n",
        "5 0 obj\n<< /Type /Catalog >>\nendobj\n",
        "6 0 obj\n<< /Length 99999999999999999999 >>\nstream\nhello\nendstream\nendobj\n",
        "7 0 obj\n<< /Length 5 >>\nstream x\nhello\nendstream\nendobj\n",
    });
    // Only the reader's document resolves indirect lengths: 12 0 R becomes 345, while 14 0 R is a
    // real and gives no length.
    file->document.objects.push_back({{12, 0}, pdf::Object{int64_t{345}}});
    file->document.objects.push_back({{14, 0}, pdf::Object{pdf::Real{5.0}}});
    const SyntaxSummary summary = scan(file->bytes, file->document);
    const auto& raw = summary.raw_streams;
    // Objects 1, 2, 3, 4 and 6 have located data; an unreadable length still leaves the location
    // in place.
    ASSERT_EQ(raw.size(), 5u);  // the catalog and the unframed stream keyword give no location

    const auto& first = raw.at({1, 0});
    const size_t data1 = file->bytes.find("hello");
    EXPECT_EQ(first.data_offset, data1);
    EXPECT_EQ(first.declared_length, std::optional<uint64_t>(5));
    // Data is the five bytes "hello", then "\n" before "endstream", which therefore starts at data
    // + 6.
    EXPECT_EQ(first.endstream_offset, std::optional<size_t>(data1 + 6));

    EXPECT_EQ(raw.at({2, 0}).declared_length, std::optional<uint64_t>(345));
    // "stream \n" is eight bytes, so the data starts eight past the keyword.
    EXPECT_EQ(raw.at({2, 0}).data_offset, file->bytes.find("stream \n") + 8);
    EXPECT_EQ(raw.at({3, 0}).declared_length, std::nullopt);  // object 13 missing
    EXPECT_EQ(raw.at({4, 0}).declared_length, std::nullopt);  // a real
    EXPECT_EQ(raw.at({6, 0}).declared_length, std::nullopt);  // overflows
    EXPECT_FALSE(raw.count({5, 0}));
    EXPECT_FALSE(raw.count({7, 0}));
}

TEST(SyntaxObjects, ValueFindingsOfObjectsTrailersAndReaderObjects) {
    // Object 1 holds two 200-byte names, the trailer a 130-byte name and 4294967296, which is
    // beyond 32 bits; object 2 holds an odd-length hex string and object 3 one with a non-hex
    // digit.
    auto file = raw_file({"1 0 obj\n[/" + std::string(200, 'a') + " /" + std::string(200, 'b') + "]\nendobj\n",
                          "2 0 obj\n<3>\nendobj\n", "3 0 obj\n<AG>\nendobj\n"},
                         "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n",
                         "<< /Size 4 /Long /" + std::string(130, 't') + " /Big 4294967296 >>");
    // An object only the reader knows (as from an object stream).
    file->document.objects.push_back({{9, 0}, pdf::Object{pdf::String{std::string(70000, 's'), false}}});
    file->document.xref.push_back({9, pdf::XrefKind::InObjectStream, 0, 20, 0});
    const SyntaxSummary summary = scan(file->bytes, file->document);
    // Object findings are listed before trailer findings, each name once per occurrence, so object
    // 1 appears twice.
    EXPECT_EQ(summary.object_limits.names_too_long, (std::vector<PdfObjectId>{{1, 0}, {1, 0}, {0, 0}}));
    EXPECT_EQ(summary.object_limits.integers_out_of_range, (std::vector<PdfObjectId>{{0, 0}}));
    EXPECT_EQ(summary.object_limits.strings_over_pdfa1_limit, (std::vector<PdfObjectId>{{9, 0}}));
    EXPECT_EQ(summary.object_limits.strings_over_pdfa2_limit, (std::vector<PdfObjectId>{{9, 0}}));
    EXPECT_TRUE(summary.hex_string_odd_length);
    EXPECT_TRUE(summary.hex_string_invalid_character);
    EXPECT_FALSE(summary.object_limits.indirect_object_limit_exceeded);
}

// Objects in an object stream are judged as written in the stream's decoded
// data, exactly as the same object written at a byte offset: an integer
// beyond 64 bits stays an integer, and a repeated key counts once with its
// last value. Each body goes once into an object stream and once at an
// offset, and both must give the same findings.
TEST(SyntaxObjects, ObjectStreamValuesAreReadAsWritten) {
    // Builds pairs entries whose keys cycle through distinct names, /K0 up to /K(distinct-1). With
    // 4,100 pairs over 4,000 keys only 4,000 distinct keys remain, so no dictionary finding; 4,096
    // distinct keys give one.
    auto dictionary = [](int pairs, int distinct) {
        std::string body = "<<";
        for (int i = 0; i < pairs; ++i) body += " /K" + std::to_string(i % distinct) + " 1";
        return body + " >>";
    };
    const std::string long_name = "/" + std::string(200, 'n');
    struct Row {
        std::string name, body;
        std::string lists;  // per finding: I integers, 1 and 2 the real ranges, S and L the
                            // string lengths, N names, A arrays, D dictionaries
    };
    // "8,191 elements": 2,730 copies of "0 0 500 " make 8,190, plus one "0". Adding another "0"
    // reaches 8,192 and lists the array; an inner array of 9,000 lists a second entry, hence "AA".
    // Strings of 32,768 bytes fall only in the second limit list, 65,536 in both.
    const std::vector<Row> rows = {
        {"30-digit integer", "[123456789012345678901234567890]", "I"},
        {"negative 30-digit integer", "[-123456789012345678901234567890]", "I"},
        {"integer just beyond 32 bits", "[2147483648]", "I"},
        {"4,100 pairs of 4,000 keys", dictionary(4100, 4000), ""},
        {"4,096 keys", dictionary(4096, 4096), "D"},
        {"long name overwritten", "<< /A " + long_name + " /A 1 >>", ""},
        {"long name overwriting", "<< /A 1 /A " + long_name + " >>", "N"},
        {"real beyond the first range", "[32767.5]", "1"},
        {"8,191 elements", "[" + repeat("0 0 500 ", 2730) + "0]", ""},
        {"8,192 elements", "[" + repeat("0 0 500 ", 2730) + "0 0]", "A"},
        {"8,192 elements holding one long array", "[" + repeat("0 ", 8191) + "[" + repeat("1 ", 9000) + "]]", "AA"},
        {"string of 32,768 bytes", "(" + std::string(32768, 's') + ")", "S"},
        {"string of 65,536 bytes", "[(" + std::string(65536, 's') + ")]", "SL"},
    };
    // Counts how often the object appears in each list and writes that many letters in a fixed
    // order, so "SL" means one entry in each string list and "AA" two array entries.
    auto lists_of = [](const lumret::object_limits::ObjectLimitsSummary& limits, PdfObjectId id) {
        std::string found;
        // One letter per entry of the object in the list.
        auto has = [&](const std::vector<PdfObjectId>& list) {
            return static_cast<size_t>(std::count(list.begin(), list.end(), id));
        };
        found.append(has(limits.integers_out_of_range), 'I');
        found.append(has(limits.reals_out_of_pdfa1_range), '1');
        found.append(has(limits.reals_out_of_pdfa2_range), '2');
        found.append(has(limits.strings_over_pdfa2_limit), 'S');
        found.append(has(limits.strings_over_pdfa1_limit), 'L');
        found.append(has(limits.names_too_long), 'N');
        found.append(has(limits.arrays_too_long), 'A');
        found.append(has(limits.dictionaries_too_long), 'D');
        return found;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The same body goes to object 2 at an offset and to object 3 inside an object stream; the
        // file is read by the reader first so the scan knows where object 3 lives.
        lumret::testing::PdfBuilder b;
        b.object(1, "<< /Type /Catalog >>");
        b.object(2, row.body);
        b.compressed(3, row.body);
        b.trailer = "/Root 1 0 R";
        b.xref_stream = true;
        const std::string bytes = b.build();
        auto loaded = pdf::load(bytes, {});
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        ASSERT_NE(loaded->find({3, 0}), nullptr);
        const SyntaxSummary summary = scan(bytes, *loaded);
        EXPECT_EQ(lists_of(summary.object_limits, {2, 0}), row.lists);
        EXPECT_EQ(lists_of(summary.object_limits, {3, 0}), row.lists);
    }
}

// The document keeps no decoded text of its object streams: the scan reads
// each stream again, and objects whose numbers interleave across two
// streams are still judged as written (an integer beyond 64 bits, a
// repeated key), their findings listed in the order of their numbers
// (within a list's cap too). Streams stored plain, compressed, and compressed through a filter given
// by reference (whose text the document keeps) read alike.
TEST(SyntaxObjects, ObjectsOfInterleavedObjectStreamsAreReadAsWritten) {
    const std::string long_name = "/" + std::string(200, 'n');
    struct Variant {
        const char* name;
        std::string filter;
        std::string (*encode)(const std::string&);
        bool kept;
    };
    const Variant variants[] = {
        {"plain", "", nullptr, false},
        {"Flate", "/Filter /FlateDecode", [](const std::string& data) { return lumret::testing::deflate(data); }, false},
        {"Flate by reference", "/Filter 20 0 R", [](const std::string& data) { return lumret::testing::deflate(data); },
         true},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        lumret::testing::PdfBuilder b;
        b.object(1, "<< /Type /Catalog >>");
        b.object(20, "/FlateDecode");
        // The last argument sends objects 3, 5 and 7 to one stream and 4 and 6 to the other, so
        // numbering alternates between them.
        b.compressed(3, "[123456789012345678901234567890]", 0);
        b.compressed(4, "<< /A " + long_name + " /A 99999999999 >>", 1);
        b.compressed(5, "<< /A 1 /A " + long_name + " >>", 0);
        b.compressed(6, "[-123456789012345678901234567890 2147483648]", 1);
        b.compressed(7, "<< /B " + long_name + " /B 2 /C 4294967296 >>", 0);
        b.object_stream_filter = variant.filter;
        b.object_stream_encode = variant.encode;
        b.trailer = "/Root 1 0 R";
        b.xref_stream = true;
        const std::string bytes = b.build();
        auto loaded = pdf::load(bytes, {});
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        ASSERT_EQ(loaded->object_streams.size(), 2u);
        for (const pdf::ObjectStream& stream : loaded->object_streams)
            EXPECT_EQ(stream.kept_data.has_value(), variant.kept);
        const SyntaxSummary summary = scan(bytes, *loaded);
        // Object 3 has a 30-digit integer, 4 keeps 99999999999 as the last value of /A, 6 has two
        // integers beyond range, and 7 has 4294967296. Object 5 ends with the long name under /A,
        // while 4 and 7 overwrite theirs, so only 5 lists a name.
        EXPECT_EQ(summary.object_limits.integers_out_of_range,
                  (std::vector<PdfObjectId>{{3, 0}, {4, 0}, {6, 0}, {6, 0}, {7, 0}}));
        EXPECT_EQ(summary.object_limits.names_too_long, (std::vector<PdfObjectId>{{5, 0}}));
        EXPECT_TRUE(summary.object_limits.reals_out_of_pdfa1_range.empty());
        // Past a list's cap the entries kept are the first in that order,
        // not the first of whichever stream was read first.
        SafetyLimits capped;
        // With a cap of two the list keeps 3 and 4, the lowest numbers, though 3 and 5 share a
        // stream.
        capped.max_object_count = 2;
        EXPECT_EQ(scan(bytes, *loaded, capped).object_limits.integers_out_of_range,
                  (std::vector<PdfObjectId>{{3, 0}, {4, 0}}));
    }
}

TEST(SyntaxObjects, IndirectObjectCountLimit) {
    pdf::Document document;
    // 1 << 23 is 8,388,608. Entries 1 to limit-1 alternate between object-stream and offset kinds,
    // the offsets at 1 << 30, far beyond the 9-byte input. With the last entry free, 8,388,607
    // objects are in use and nothing is reported; turning it into an object-stream entry makes
    // 8,388,608 and sets the flag.
    const uint32_t limit = 1u << 23;
    document.xref.reserve(limit);
    for (uint32_t i = 1; i < limit; ++i)
        document.xref.push_back({i, i % 2 ? pdf::XrefKind::InObjectStream : pdf::XrefKind::Offset, 0,
                                 i % 2 ? 1u : 1u << 30, 0});
    document.xref.push_back({limit, pdf::XrefKind::Free, 0, 0, 0});
    EXPECT_FALSE(scan("%PDF-1.4\n", document).object_limits.indirect_object_limit_exceeded);
    document.xref.back().kind = pdf::XrefKind::InObjectStream;
    EXPECT_TRUE(scan("%PDF-1.4\n", document).object_limits.indirect_object_limit_exceeded);
}

TEST(SyntaxObjects, StreamKeywordOfALaterObjectIsNotTakenForAnEarlierOne) {
    // Object 1 has no stream; the search after its dictionary must stop at its own endobj and not
    // take object 2's keyword.
    auto file = raw_file({"1 0 obj\n<< /Type /Catalog >>\nendobj\n",
                          "2 0 obj\n<< /Length 5 >>\nstream\nhello\nendstream\nendobj\n"});
    const SyntaxSummary summary = scan(file->bytes, file->document);
    EXPECT_FALSE(summary.raw_streams.count({1, 0}));
    EXPECT_TRUE(summary.raw_streams.count({2, 0}));
}

// ---------------------------------------------------------------------------
// Hostile input. Each case ends with the findings a sound scan gives; a
// value planted after the hostile part shows the scan went on to the end.
// (bench/hostile_bench.cpp times the scan of such files.)

// An integer out of range as the last object: the one finding expected.
const std::string kLastObjectFinding = "[2147483648]\n";

TEST(SyntaxHostile, StrayClosingParenthesesThroughALargeFile) {
    // 20 MB of arrays that can never close, each listed as an object: a
    // parse that spent its whole value budget per object would not finish.
    const std::string body = "[" + std::string(200, ')') + "]\n";
    std::vector<std::string> objects;
    for (int i = 0; i < 100000; ++i) objects.push_back(std::to_string(i + 1) + " 0 obj\n" + body + "endobj\n");
    objects.push_back("100001 0 obj\n" + kLastObjectFinding + "endobj\n");
    auto file = raw_file(objects);
    ASSERT_GT(file->bytes.size(), 20u * 1000 * 1000);
    const SyntaxSummary summary = scan(file->bytes, file->document);
    EXPECT_FALSE(summary.indirect_object_syntax_invalid);
    EXPECT_EQ(summary.object_limits.integers_out_of_range, (std::vector<PdfObjectId>{{100001, 0}}));
    EXPECT_TRUE(summary.object_limits.arrays_too_long.empty());
    EXPECT_TRUE(summary.raw_streams.empty());
    // The objects are framed correctly, so repair_for_reader finds nothing to repair.
    EXPECT_FALSE(syntax::repair_for_reader(file->bytes).has_value());
}

TEST(SyntaxHostile, DeepNestingWithDefaultAndRaisedLimits) {
    // Two objects of five million unclosed arrays each: no value comes of
    // them, with the depth bound as shipped or lifted.
    const std::string deep = repeat("[", 5 * 1000 * 1000);
    auto file = raw_file({"1 0 obj\n" + deep + "\nendobj\n", "2 0 obj\n" + deep + "\nendobj\n",
                          "3 0 obj\n" + kLastObjectFinding + "endobj\n"});
    SafetyLimits raised;
    raised.max_reference_depth = UINT64_MAX;
    raised.max_object_count = 100000;
    for (const SafetyLimits& limits : {SafetyLimits{}, raised}) {
        const SyntaxSummary summary = scan(file->bytes, file->document, limits);
        EXPECT_FALSE(summary.indirect_object_syntax_invalid);
        EXPECT_EQ(summary.object_limits.integers_out_of_range, (std::vector<PdfObjectId>{{3, 0}}));
        EXPECT_TRUE(summary.object_limits.arrays_too_long.empty());
        EXPECT_TRUE(summary.raw_streams.empty());
    }
}

TEST(SyntaxHostile, ManyObjectsAfterTheLastStream) {
    // One stream object followed by 299,999 plain dictionaries; only object 1 has a location, with
    // length 5.
    std::vector<std::string> objects{"1 0 obj\n<< /Length 5 >>\nstream\nhello\nendstream\nendobj\n"};
    for (int i = 2; i <= 300000; ++i) objects.push_back(std::to_string(i) + " 0 obj\n<< /A 1 >>\nendobj\n");
    auto file = raw_file(objects);
    const SyntaxSummary summary = scan(file->bytes, file->document);
    ASSERT_EQ(summary.raw_streams.size(), 1u);
    EXPECT_EQ(summary.raw_streams.begin()->first, (PdfObjectId{1, 0}));
    EXPECT_EQ(summary.raw_streams.begin()->second.declared_length, std::optional<uint64_t>(5));
    EXPECT_FALSE(summary.indirect_object_syntax_invalid);
}

TEST(SyntaxHostile, ManyEntriesAtOneOffsetScanOnce) {
    // 200,000 xref entries share one offset, and the object there holds 100,000 integers beyond 32
    // bits.
    auto file = raw_file({"1 0 obj\n[" + repeat("4294967296 ", 100000) + "]\nendobj\n"});
    const uint64_t offset = file->document.xref[0].offset;
    for (uint32_t i = 2; i <= 200000; ++i) file->document.xref.push_back({i, pdf::XrefKind::Offset, 0, offset, 0});
    SafetyLimits limits;
    // Every entry leads to the same 100,000 integers: the lists stop at the
    // object-count cap instead of growing by 100,000 per entry.
    const SyntaxSummary summary = scan(file->bytes, file->document, limits);
    // The first entry is object 1, and the list stops exactly at max_object_count.
    EXPECT_EQ(summary.object_limits.integers_out_of_range.size(), limits.max_object_count);
    EXPECT_EQ(summary.object_limits.integers_out_of_range.front(), (PdfObjectId{1, 0}));
}

TEST(SyntaxHostile, NestedXrefSectionsDoNotRereadTheFile) {
    // Each section's entry lines cover every later section and one large
    // block of lines, and its trailer leads to the next: read naively, every
    // section would re-read the whole block.
    const size_t m = 1000, block_lines = 3000000;
    auto pad = [](uint64_t v) {
        std::string digits = std::to_string(v);
        return std::string(10 - digits.size(), '0') + digits;
    };
    // Each header "xref\n0 " plus ten digits plus "\n" is 18 bytes, so section k starts at 9 + 18
    // * (k - 1): 9 for the first, 27 for the second, as the assert at 1005 checks. Counts are
    // padded to ten digits to keep that size fixed.
    auto section_at = [](size_t k) { return 9 + 18 * (k - 1); };
    std::string file = "%PDF-1.4\n";
    for (size_t k = 1; k <= m; ++k) file += "xref\n0 " + pad(4 * (m - k) + block_lines) + "\n";
    file += std::string(block_lines, '\n');
    // Trailers are written from section m down to 1, so the trailer read after section k's entries
    // is the one whose /Prev names section k + 1; the last trailer has no /Prev.
    for (size_t k = m; k >= 1; --k)
        file += k == m ? std::string("trailer\n<< /Size 0000000001 >>\n")
                       : "trailer\n<< /Prev " + pad(section_at(k + 1)) + " >>\n";
    file += "startxref\n9\n%%EOF\n";
    ASSERT_EQ(file.substr(section_at(2), 4), "xref");
    const SyntaxSummary summary = scan(file);
    // No header or EOL in the chain is malformed, so neither flag is set.
    EXPECT_FALSE(summary.xref_eol_invalid);
    EXPECT_FALSE(summary.xref_subsection_spacing_invalid);
    EXPECT_FALSE(syntax::repair_for_reader(file).has_value());
    // Lines read across the chain are bounded by a budget of about twice
    // the file's size: the chain ends after the few sections that fit in it
    // (two here), not after reading the block once for each of the m.
    SafetyLimits three;
    three.max_xref_revisions = 3;
    EXPECT_TRUE(syntax::inspect(file, pdf::Document{}, three).ok());
}

TEST(SyntaxHostile, UnterminatedHexStringsRunToTheFirstClosingBracket) {
    // Each object's string runs over every later object to the trailer's
    // `>`; the lengths and digit facts must be those of a direct count,
    // whatever block boundaries the spans start and end on.
    for (uint32_t count : {1u, 5u, 97u, 3000u}) {
        SCOPED_TRACE(count);
        const auto bytes = std::make_unique<std::string>(lumret::testing::unterminated_hex_strings(count));
        auto loaded = pdf::load(*bytes, {});
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        std::vector<PdfObjectId> over_pdfa1, over_pdfa2;
        bool odd = false;
        // Builds the expected lists by a direct count: from "<0123" to the first '>' after it,
        // every non-whitespace byte is a digit. The byte length is (characters + 1) / 2, so 5
        // characters make 3 bytes, and any odd count sets the odd flag.
        for (uint32_t i = 0; i < count; ++i) {
            // Finds object 3 + i by its header line, then its string's opening bytes after it.
            const size_t open = bytes->find("<0123", bytes->find("\n" + std::to_string(3 + i) + " 0 obj\n"));
            const size_t close = bytes->find('>', open);
            size_t characters = 0;
            for (size_t p = open + 1; p < close; ++p) characters += syntax::is_whitespace((*bytes)[p]) ? 0 : 1;
            odd = odd || characters % 2 == 1;
            const size_t length = (characters + 1) / 2;
            // Lengths above 65,535 go to the first list, 32,768 and above to the second, matching
            // lists_of's S and L.
            if (length > 65535) over_pdfa1.push_back({3 + i, 0});
            if (length >= 32768) over_pdfa2.push_back({3 + i, 0});
        }
        const SyntaxSummary summary = scan(*bytes, *loaded);
        EXPECT_EQ(summary.object_limits.strings_over_pdfa1_limit, over_pdfa1);
        EXPECT_EQ(summary.object_limits.strings_over_pdfa2_limit, over_pdfa2);
        EXPECT_EQ(summary.hex_string_odd_length, odd);
        EXPECT_TRUE(summary.hex_string_invalid_character);  // "endobj" lies inside every span
        // With 3,000 objects the earliest spans pass 65,535 bytes, so the first list is not empty
        // and its boundary is exercised.
        if (count == 3000) {
            EXPECT_FALSE(over_pdfa1.empty());
        }
    }
}

TEST(SyntaxHostile, ArraysOfNearlyAMillionZerosAreCountedNotBuilt) {
    // (A value of more elements than the object-count limit does not parse.)
    const auto bytes = std::make_unique<std::string>(lumret::testing::zero_arrays(3, 999999));
    auto loaded = pdf::load(*bytes, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const SyntaxSummary summary = scan(*bytes, *loaded);
    EXPECT_EQ(summary.object_limits.arrays_too_long, (std::vector<PdfObjectId>{{3, 0}, {4, 0}, {5, 0}}));
    EXPECT_TRUE(summary.object_limits.integers_out_of_range.empty());
}

TEST(SyntaxHostile, ObjectsSharingADistantStreamKeywordReadTheirOwnLength) {
    const uint32_t count = 3000;
    const auto bytes = std::make_unique<std::string>(lumret::testing::objects_before_one_stream(count));
    auto loaded = pdf::load(*bytes, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const SyntaxSummary summary = scan(*bytes, *loaded);
    // Object 3 and all the objects before the one stream keyword get locations, count + 1 of them;
    // object 3 declares 7, the others no length.
    ASSERT_EQ(summary.raw_streams.size(), count + 1);
    EXPECT_EQ(summary.raw_streams.at({3, 0}).declared_length, std::optional<uint64_t>(7));
    for (uint32_t i = 1; i <= count; ++i)
        EXPECT_EQ(summary.raw_streams.at({3 + i, 0}).declared_length, std::nullopt) << i;
}

// ---------------------------------------------------------------------------
// With the reader

TEST(SyntaxWithReader, BuiltFileScansClean) {
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The stream's data "0 0 m 1 1 l S" is 13 bytes, the length checked at the end.
    b.stream(3, "", "0 0 m 1 1 l S");
    b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    auto bytes = std::make_unique<std::string>(b.build());
    auto loaded = pdf::load(*bytes, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const SyntaxSummary summary = scan(*bytes, *loaded);
    EXPECT_TRUE(summary.header.header_valid);
    EXPECT_TRUE(summary.header.binary_comment_valid);
    EXPECT_FALSE(summary.header.data_after_eof);
    EXPECT_FALSE(summary.header.linearized);
    EXPECT_FALSE(summary.indirect_object_syntax_invalid);
    EXPECT_FALSE(summary.xref_eol_invalid);
    EXPECT_FALSE(summary.xref_subsection_spacing_invalid);
    // The two 2-byte ids concatenate into four bytes.
    EXPECT_EQ(summary.header.last_trailer_id, std::optional<std::string>("\x01\x02\x01\x02"));
    ASSERT_EQ(summary.raw_streams.size(), 1u);
    EXPECT_EQ(summary.raw_streams.begin()->second.declared_length, std::optional<uint64_t>(13));
}

}  // namespace

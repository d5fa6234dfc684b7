// Values that break the PDF/A implementation limits, read from raw values
// and from the reader's objects.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "object_limits.h"
#include "platform/pdf.h"
#include "syntax.h"

namespace {

using lumret::model::PdfObjectId;
using lumret::object_limits::ObjectLimitsSummary;
using lumret::syntax::RawParser;
using lumret::syntax::SyntaxSummary;
namespace pdf = lumret::pdf;
namespace syntax = lumret::syntax;

// Which lists received the object, in field order, as a compact string:
// I integer, 1 real PDF/A-1, 2 real PDF/A-2, m real minimum, s string
// PDF/A-1, S string PDF/A-2, n name, a array, d dictionary; one letter per entry.
std::string lists_of(const ObjectLimitsSummary& s) {
    std::string out;
    // Appending in field order means an object in two lists gives two letters in a fixed order,
    // such as sS for a string past both string limits.
    out += std::string(s.integers_out_of_range.size(), 'I');
    out += std::string(s.reals_out_of_pdfa1_range.size(), '1');
    out += std::string(s.reals_out_of_pdfa2_range.size(), '2');
    out += std::string(s.reals_below_minimum.size(), 'm');
    out += std::string(s.strings_over_pdfa1_limit.size(), 's');
    out += std::string(s.strings_over_pdfa2_limit.size(), 'S');
    out += std::string(s.names_too_long.size(), 'n');
    out += std::string(s.arrays_too_long.size(), 'a');
    out += std::string(s.dictionaries_too_long.size(), 'd');
    return out;
}

SyntaxSummary collect_raw(const std::string& text) {
    RawParser parser(text, 0, 256, 1000000);
    auto value = parser.parse_value(0);
    EXPECT_TRUE(value) << text.substr(0, 60);
    SyntaxSummary summary;
    // Findings are filed under object 7, generation 1, which IdentifiersAndHexFlags reads back.
    if (value) syntax::collect_value_findings(*value, 7, 1, summary);
    return summary;
}

// Builds count entries starting at /K<first>. A second call starting again at 0 repeats keys,
// which the 4100-pair row uses to give only 4000 distinct keys.
std::string keys(size_t count, size_t first = 0, const char* value = "1") {
    std::string out;
    for (size_t i = first; i < first + count; ++i) out += "/K" + std::to_string(i) + " " + value + " ";
    return out;
}

std::string nulls(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "null ";
    return out;
}

std::string elements(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "0 ";
    return out;
}

// Integers must fit 32-bit signed. Reals larger than 32767 in size break PDF/A-1, and past the
// float maximum they break PDF/A-2 as well, so 3.403e38 written out flags only 1 while 1e39 flags
// both. The minimum lies between the rows 1e-38, which flags m, and 1.2e-38, which does not. Zero
// is exempt, and a subnormal value is flagged.
TEST(ObjectLimitsRaw, EachLimitAtItsEdge) {
    struct Row {
        std::string name, text, lists;
    };
    // Strings count decoded bytes: past 65535 breaks PDF/A-1 and past 32767 breaks PDF/A-2. The
    // escape row is 70000 characters, but its 30000 backslashes decode to 15000, giving 55000
    // bytes and only S. 131072 hex digits give 65536 bytes. Names count decoded bytes past 127, so
    // four #20 escapes keep a 130-character name in bounds. Each long name is its own finding.
    const std::vector<Row> rows = {
        {"int max", "2147483647", ""},
        {"int min", "-2147483648", ""},
        {"int max+1", "2147483648", "I"},
        {"int min-1", "-2147483649", "I"},
        {"30 digits", "123456789012345678901234567890", "I"},
        {"real 32767.0", "32767.0", ""},
        {"real 32767.5", "32767.5", "1"},
        {"real -32767.5", "-32767.5", "1"},
        {"real 3.403e38 written out", "340300000000000000000000000000000000000.0", "1"},
        {"real 1e39 written out", "1000000000000000000000000000000000000000.0", "12"},
        {"real beyond double", "1" + std::string(400, '0') + ".0", "12"},
        {"real zero", "0.0", ""},
        {"real 1e-38", "0." + std::string(37, '0') + "1", "m"},
        {"real 1.2e-38", "0." + std::string(37, '0') + "12", ""},
        {"real subnormal", "0." + std::string(310, '0') + "1", "m"},
        {"string 65535", "(" + std::string(65535, 'x') + ")", "S"},
        {"string 65536", "(" + std::string(65536, 'x') + ")", "sS"},
        {"string 32767", "(" + std::string(32767, 'x') + ")", ""},
        {"string 32768", "(" + std::string(32768, 'x') + ")", "S"},
        {"string escapes count decoded", "(" + std::string(40000, 'x') + std::string(30000, '\\') + ")", "S"},
        {"hex string 65536 bytes", "<" + std::string(131072, 'a') + ">", "sS"},
        {"name 127", "/" + std::string(127, 'n'), ""},
        {"name 128", "/" + std::string(128, 'n'), "n"},
        {"name with escapes 124 bytes", "/" + std::string(118, 'n') + "#20#20#20#20", ""},
        {"two long names", "[/" + std::string(200, 'a') + " /" + std::string(200, 'b') + "]", "nn"},
        {"array 8191", "[" + elements(8191) + "]", ""},
        {"array 8192", "[" + elements(8192) + "]", "a"},
        {"array of nulls 8192", "[" + nulls(8192) + "]", "a"},
        {"dictionary 4095", "<<" + keys(4095) + ">>", ""},
        {"dictionary 4096", "<<" + keys(4096) + ">>", "d"},
        {"dictionary 4096 with a null", "<<" + keys(4095) + "/Z null>>", ""},
        {"dictionary 4100 pairs 4000 keys", "<<" + keys(4000) + keys(100) + ">>", ""},
        {"repeated key walks the last value", "<< /A 2147483648 /A 1 >>", ""},
        {"repeated key, last value offends", "<< /A 1 /A 2147483648 >>", "I"},
        {"references are not followed", "[1 0 R 99999999999 0 R]", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SyntaxSummary summary = collect_raw(row.text);
        // Arrays past 8191 elements are flagged, nulls included. Dictionaries past 4095 entries
        // are flagged, but a null value is not counted and a repeated key counts once, with only
        // its last value walked. References are not resolved, so a huge object number gives no
        // integer finding.
        EXPECT_EQ(lists_of(summary.object_limits), row.lists);
    }
}

TEST(ObjectLimitsRaw, IdentifiersAndHexFlags) {
    // The 130-byte name is filed under 7/1. <ABC> has three digits, which sets the odd-length flag
    // but not the invalid-character one.
    const SyntaxSummary summary = collect_raw("[/" + std::string(130, 'x') + " <ABC>]");
    EXPECT_EQ(summary.object_limits.names_too_long, (std::vector<PdfObjectId>{{7, 1}}));
    EXPECT_TRUE(summary.hex_string_odd_length);
    EXPECT_FALSE(summary.hex_string_invalid_character);

    // 4 and G: an even count with an invalid character.
    const SyntaxSummary invalid = collect_raw("<4G>");
    EXPECT_FALSE(invalid.hex_string_odd_length);
    EXPECT_TRUE(invalid.hex_string_invalid_character);
    // Literal strings set no hex flag.
    const SyntaxSummary literal = collect_raw("(ABC)");
    EXPECT_FALSE(literal.hex_string_odd_length);
}

TEST(ObjectLimitsRaw, FindingsKeepWalkOrder) {
    // Dictionary values are walked in ascending key order, the container's
    // own finding first.
    ObjectLimitsSummary summary;
    RawParser parser("<< /B [2147483648] /A 2147483649 >>", 0, 16, 64);
    auto value = parser.parse_value(0);
    ASSERT_TRUE(value);
    // The count covers the integer inside the array under /B and the value under /A, two findings
    // in all.
    auto counts = lumret::object_limits::count_raw_value_findings(*value);
    EXPECT_EQ(counts.integers_out_of_range, 2u);
    // The last argument caps the list's total length. The first call adds both findings. The
    // second, capped at 3 with two already stored, adds only one.
    lumret::object_limits::append_findings(summary, counts, {3, 0}, 10);
    lumret::object_limits::append_findings(summary, counts, {4, 0}, 3);
    EXPECT_EQ(summary.integers_out_of_range, (std::vector<PdfObjectId>{{3, 0}, {3, 0}, {4, 0}}));
}

pdf::Object reader_array(std::vector<pdf::Object> items) { return pdf::Object{pdf::Array(std::move(items))}; }

TEST(ObjectLimitsReader, ReaderObjectsUseTheSameLimits) {
    struct Row {
        std::string name;
        pdf::Object object;
        std::string lists;
    };
    pdf::Dictionary big;
    for (int i = 0; i < 4096; ++i) big.entries.push_back({"K" + std::to_string(i), pdf::Object{int64_t{1}}});
    pdf::Dictionary big_with_null = big;
    // Turning the last of the 4096 values into null leaves 4095 counted entries, which is within
    // the limit.
    big_with_null.entries.back().value = pdf::Object{pdf::Null{}};
    auto stream = std::make_shared<pdf::StreamBody>();
    // The stream's dictionary is checked like a plain dictionary, so this row flags d.
    stream->dictionary = big;
    std::vector<Row> rows;
    rows.push_back({"integer max", pdf::Object{int64_t{2147483647}}, ""});
    rows.push_back({"integer over", pdf::Object{int64_t{2147483648LL}}, "I"});
    rows.push_back({"integer under", pdf::Object{int64_t{-2147483649LL}}, "I"});
    rows.push_back({"real 32767.5", pdf::Object{pdf::Real{32767.5}}, "1"});
    // As a 32-bit float 32767.0009 is 32767.0.
    rows.push_back({"real rounded to float", pdf::Object{pdf::Real{32767.0009}}, ""});
    rows.push_back({"real beyond float", pdf::Object{pdf::Real{3.5e38}}, "12"});
    rows.push_back({"real below minimum", pdf::Object{pdf::Real{1e-39}}, "m"});
    // 1e-39 stays nonzero as a float and flags m. 1e-46 becomes zero as a float, and zero is
    // exempt.
    rows.push_back({"real below float", pdf::Object{pdf::Real{1e-46}}, ""});
    rows.push_back({"string 40000", pdf::Object{pdf::String{std::string(40000, 's'), false}}, "S"});
    rows.push_back({"string 70000", pdf::Object{pdf::String{std::string(70000, 's'), true}}, "sS"});
    rows.push_back({"name 128", pdf::Object{pdf::Name{std::string(128, 'n')}}, "n"});
    rows.push_back({"array 8192", reader_array(std::vector<pdf::Object>(8192)), "a"});
    rows.push_back({"dictionary 4096", pdf::Object{big}, "d"});
    rows.push_back({"dictionary 4096 with a null", pdf::Object{big_with_null}, ""});
    rows.push_back({"stream dictionary", pdf::Object{pdf::Stream(stream)}, "d"});
    // Letters follow field order, not walk order, so the deep integer and the long name give In.
    rows.push_back({"nested", reader_array({reader_array({pdf::Object{int64_t{1LL << 40}}}), pdf::Object{pdf::Name{std::string(200, 'n')}}}), "In"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ObjectLimitsSummary summary;
        // Reader findings carry the id passed here, object 5 generation 0.
        syntax::collect_reader_value_findings(row.object, 5, 0, summary);
        EXPECT_EQ(lists_of(summary), row.lists);
    }
}

TEST(ObjectLimitsReader, DeepReaderObjectsNeedNoRecursion) {
    pdf::Object deep{pdf::Name{std::string(200, 'n')}};
    // Builds 200000 levels of one-element arrays with a long name at the bottom. The walk has to
    // manage this without recursion, and its single finding goes to the passed id.
    for (int i = 0; i < 200000; ++i) {
        pdf::Array level;
        level.push_back(std::move(deep));
        deep = pdf::Object{std::move(level)};
    }
    ObjectLimitsSummary summary;
    syntax::collect_reader_value_findings(deep, 5, 0, summary);
    EXPECT_EQ(summary.names_too_long, (std::vector<PdfObjectId>{{5, 0}}));
    // Release level by level so that the test itself does not recurse.
    while (pdf::Array* array = deep.unboxed<pdf::Array>()) {
        if (array->empty()) break;
        // The inner value is moved to a local first, because assigning straight into deep would
        // destroy the array that still holds it.
        pdf::Object inner = std::move(array->front());
        deep = std::move(inner);
    }
}

}  // namespace

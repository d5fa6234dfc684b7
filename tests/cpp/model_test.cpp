/*
 * Checks the model layer's readers against documents built in memory from the fixtures. It covers
 * ICC profile headers and their PDF/A input-profile tests, ASCIIHex decoding under a byte limit,
 * text rendering of PDF strings and objects, the /Info dictionary, the trailer /ID and the
 * catalog's output intents. Most tests are tables whose rows run under SCOPED_TRACE, so a failing
 * row is named. Readers return either a value or an error, and error rows compare the whole
 * PdfError or message. Passing {} as the limits uses the defaults, which the cycle rows show stop
 * at reference depth 256.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model.h"
#include "object_fixtures.h"

namespace lumret {
namespace {

using namespace fixtures;
using error::PdfError;

// A 20-byte profile head with the given version bytes, class and space.
std::string icc_head(uint8_t major, uint8_t minor_byte, std::string_view device_class, std::string_view space) {
    // Bytes 8 and 9 take the version, 12 to 15 the device class and 16 to 19 the colour space, and
    // the rest stay zero. replace swaps four bytes for the whole given text, so each text must be
    // four bytes long or the later offsets shift.
    std::string bytes(20, '\0');
    bytes[8] = static_cast<char>(major);
    bytes[9] = static_cast<char>(minor_byte);
    bytes.replace(12, 4, device_class);
    bytes.replace(16, 4, space);
    return bytes;
}

TEST(IccHeader, ParseReadsVersionClassAndSpace) {
    // Nineteen bytes is one short of the head, so parsing gives no header rather than an error.
    EXPECT_EQ(model::IccHeader::parse(std::string(19, 'x')), std::nullopt);
    auto header = model::IccHeader::parse(icc_head(2, 0x43, "mntr", "RGB "));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->device_class, "mntr");
    EXPECT_EQ(header->color_space, "RGB ");
    EXPECT_EQ(header->version_major, 2);
    // The minor version is the high four bits of byte 9: 0x43 shifted right by four gives 4, and
    // the low digit is dropped.
    EXPECT_EQ(header->version_minor, 4);
    // Bytes above 0x7F become one Latin-1 character each.
    auto high = model::IccHeader::parse(icc_head(2, 0, "mn\xE9r", "RGB "));
    ASSERT_TRUE(high.has_value());
    // The byte 0xE9 comes back in its two-byte UTF-8 form, so device_class holds four characters
    // in five bytes and cannot be compared to the raw head bytes.
    EXPECT_EQ(high->device_class, "mn\xC3\xA9r");
}

TEST(IccHeader, InputProfileTestsPerPart) {
    struct Row {
        uint8_t major;
        const char* device_class;
        const char* space;
        bool pdfa1;
        bool pdfa2;
    };
    // In these rows, version 2 with class mntr, prtr, scnr or spac passes both parts, and versions
    // 3 and 4 pass only PDF/A-2. Version 5 fails both, as do the abst and link classes, the XYZ
    // space and a space ending in NUL.
    const Row rows[] = {
        {2, "mntr", "RGB ", true, true},  {2, "prtr", "CMYK", true, true},  {2, "scnr", "GRAY", true, true},
        {2, "spac", "Lab ", true, true},  {4, "mntr", "RGB ", false, true}, {3, "prtr", "CMYK", false, true},
        {5, "mntr", "RGB ", false, false}, {2, "abst", "RGB ", false, false}, {2, "link", "CMYK", false, false},
        {2, "mntr", "XYZ ", false, false}, {2, "mntr", "RGB\0", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.device_class) + "/" + r.space + " v" + std::to_string(r.major));
        // The explicit length of four keeps the NUL in RGB\0. A view built from the pointer alone
        // would stop at that NUL and give a three-byte space that shortens the head.
        auto header = model::IccHeader::parse(icc_head(r.major, 0, std::string_view(r.device_class, 4),
                                                       std::string_view(r.space, 4)));
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->conforms_to_pdfa_1_input_profile(), r.pdfa1);
        EXPECT_EQ(header->conforms_to_pdfa_2_input_profile(), r.pdfa2);
    }
    // Whole texts only: a three-character space never matches.
    model::IccHeader odd{"mntr", "RGB", 2, 0};
    EXPECT_FALSE(odd.conforms_to_pdfa_1_input_profile());
}

TEST(AsciiHexStream, DecodesWithinTheLimit) {
    struct Row {
        const char* label;
        pdf::Object filter;
        std::string content;
        uint64_t limit;
        std::optional<std::string> bytes;  // none: not an ASCIIHex stream
        std::optional<std::string> error;
    };
    const pdf::Object hex = name("ASCIIHexDecode");
    // In 414 the digit count is odd, so the last 4 pairs with an implied 0 and gives 0x40 after
    // 0x41. Decoding stops at the first >, so 41>42 gives one byte. The limit is inclusive: two
    // bytes pass under a limit of 2, but 414 fails under 1 because its pending digit still makes a
    // second byte. Only a lone /Filter name of ASCIIHexDecode is decoded, and other filters give
    // success with no bytes.
    const Row rows[] = {
        {"pairs with a blank", hex, "4142 43>", 100, std::string("ABC"), {}},
        {"odd digit count", hex, "414", 100, std::string("A@"), {}},
        {"data after the end marker", hex, "41>42", 100, std::string("A"), {}},
        {"whitespace and end only", hex, " \r\n>", 100, std::string(), {}},
        {"empty", hex, "", 100, std::string(), {}},
        {"mixed case", hex, "aF\tAf", 100, std::string("\xAF\xAF"), {}},
        {"NUL is not whitespace", hex, std::string("41\0", 3), 100, {}, "invalid ASCII hexadecimal stream"},
        {"invalid letter", hex, "4g", 100, {}, "invalid ASCII hexadecimal stream"},
        {"limit reached", hex, "4142", 1, {}, "decoded stream exceeds configured limit of 1 bytes"},
        {"limit reached by the pending digit", hex, "414", 1, {}, "decoded stream exceeds configured limit of 1 bytes"},
        {"limit exactly met", hex, "4142", 2, std::string("AB"), {}},
        {"other filter", name("FlateDecode"), "4142", 100, {}, {}},
        {"filter array", array({hex}), "4142", 100, {}, {}},
        {"no filter", null_object(), "4142", 100, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        pdf::Dictionary d;
        if (!r.filter.is_null()) d.entries.push_back({"Filter", r.filter});
        const pdf::Object s = stream(d, r.content);
        // The result is ok with an empty optional when the stream is not read as ASCIIHex. It
        // fails only on a bad digit or an exceeded limit.
        auto result = model::decode_ascii_hex_stream(*s.as_stream(), r.limit);
        if (r.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *r.error);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(*result, r.bytes);
    }
}

TEST(TextStrings, DecodeTolvanePdfString) {
    struct Row {
        const char* label;
        std::string bytes;
        std::string text;  // UTF-8
    };
    // A leading UTF-16BE mark selects UTF-16BE: an odd last byte and each unpaired surrogate
    // become one replacement character, while a surrogate pair joins into one code point. The
    // three-byte UTF-8 mark selects UTF-8, with invalid and cut-off sequences replaced, but two of
    // its bytes alone are no mark. Otherwise each byte maps through a one-byte table. Some bytes
    // take other characters and bytes the table leaves undefined are replaced. Control bytes, NUL
    // and the Latin-1 range keep their code points.
    const Row rows[] = {
        {"plain ASCII", "Report", "Report"},
        {"UTF-16BE", std::string("\xFE\xFF\x00\x41\x00\x42", 6), "AB"},
        {"UTF-16BE BOM only", "\xFE\xFF", ""},
        {"UTF-16BE odd trailing byte", std::string("\xFE\xFF\x00", 3), "\xEF\xBF\xBD"},
        {"UTF-16BE surrogate pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
        {"UTF-16BE lone high surrogate", std::string("\xFE\xFF\xD8\x3D\x00\x41", 6), "\xEF\xBF\xBD" "A"},
        {"UTF-16BE lone low surrogate", "\xFE\xFF\xDE\x00", "\xEF\xBF\xBD"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
        {"UTF-8 with BOM, invalid byte", "\xEF\xBB\xBF" "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"UTF-8 with BOM, truncated sequence", "\xEF\xBB\xBF\xE2\x82", "\xEF\xBF\xBD"},
        {"BOM prefix too short for UTF-8", "\xEF\xBB", "\xC3\xAF\xC2\xBB"},
        {"bullet", "\x80", "\xE2\x80\xA2"},
        {"0x9F undefined", "\x9F", "\xEF\xBF\xBD"},
        {"0x7F undefined", "\x7F", "\xEF\xBF\xBD"},
        {"soft hyphen", "\xAD", "\xC2\xAD"},
        {"euro", "\xA0", "\xE2\x82\xAC"},
        {"breve", "\x18", "\xCB\x98"},
        {"control code kept", std::string("\x01", 1), std::string("\x01", 1)},
        {"NUL kept", std::string("A\0", 2), std::string("A\0", 2)},
        {"Latin-1 range", "\xE9", "\xC3\xA9"},
        {"zcaron", "\x9E", "\xC5\xBE"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(model::decode_tolvane_pdf_string(r.bytes), r.text);
    }
}

TEST(TextStrings, TolvaneObjectString) {
    struct Row {
        const char* label;
        pdf::Object object;
        std::string text;
    };
    // Booleans render as one fixed identity text, so true and false give the same string. Reals
    // keep at most six significant digits and print a whole value with .0. 1e300 prints as inf,
    // which shows the value passes through 32-bit float. Names gain a slash and have invalid UTF-8
    // replaced. Dictionaries and streams show only their size, and references print as number,
    // generation and R.
    const Row rows[] = {
        {"null", null_object(), "null"},
        {"true", boolean(true), "org.tolvane.cos.COSBoolean@<identity>"},
        {"false", boolean(false), "org.tolvane.cos.COSBoolean@<identity>"},
        {"integer", integer(12), "12"},
        {"negative integer", integer(-7), "-7"},
        {"real 1.5", real(1.5), "1.5"},
        {"real 2", real(2.0), "2.0"},
        {"real -0.25", real(-0.25), "-0.25"},
        {"real 0.1", real(0.1), "0.1"},
        {"real rounded to six digits", real(0.1234567), "0.123457"},
        {"real NaN", real(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {"real infinity", real(std::numeric_limits<double>::infinity()), "inf"},
        {"real negative infinity", real(-std::numeric_limits<double>::infinity()), "-inf"},
        {"real beyond float range", real(1e300), "inf"},
        {"name", name("y"), "/y"},
        {"name with invalid UTF-8", name("a\xFF"), "/a\xEF\xBF\xBD"},
        {"string", str("x"), "x"},
        {"array", array({str("x"), name("y")}), "[x, /y]"},
        {"nested array", array({integer(1), array({ref(3, 1)}), array({})}), "[1, [3 1 R], []]"},
        {"dictionary", dict({{"A", integer(1)}, {"B", integer(2)}, {"C", integer(3)}}), "dictionary(size = 3)"},
        {"stream", stream({}, "12345"), "stream(size = 5)"},
        {"reference", ref(4, 2), "4 2 R"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(model::tolvane_object_string(r.object), r.text);
    }
}

TEST(TextStrings, DeeplyNestedArrayIsCutInsteadOfRecursingWithoutBound) {
    pdf::Object nested = array({});
    // Each pass moves the current value into a new one-element array, so the empty array ends up
    // 2001 levels deep.
    for (int i = 0; i < 2000; ++i) {
        pdf::Array outer;
        outer.push_back(std::move(nested));
        nested = pdf::Object{std::move(outer)};
    }
    const std::string text = model::tolvane_object_string(nested);
    // The text must hold the [...] cut marker after opening brackets; the test does not fix the
    // depth at which the cut happens.
    EXPECT_NE(text.find("[...]"), std::string::npos);
    EXPECT_EQ(text.substr(0, 3), "[[[");
}

struct InfoCase {
    const char* label;
    std::optional<pdf::Object> info;  // the trailer's /Info
    // Expected text for each key kept from the resolved dictionary.
    std::map<std::string, std::string> entries;
    // Expected object number of /Info, set only when /Info is a reference.
    std::optional<uint32_t> info_id;
    // When set, the read must fail with exactly this error and the other fields are not checked.
    std::optional<PdfError> error;
};

TEST(InfoDictionary, EntriesAreRenderedAsText) {
    // Object 9 mixes value kinds. A Creator pointing to missing object 99, an integer
    // CreationDate, a name Trapped and the non-standard Custom key give no entry. Object 11 holds
    // trailing NULs, a string Trapped, a date ending in NUL, a null Author, and a Subject pointing
    // to the self-referring object 12. That Subject is dropped without failing the read. Objects
    // 13 to 15 serve the error rows: an integer and a two-object reference cycle.
    const pdf::Document base = document({
        {9, dict({{"Title", str(std::string("\xFE\xFF\x00\x41\x00\x42", 6))},
                  {"Author", integer(12)},
                  {"Subject", boolean(false)},
                  {"Keywords", array({str("x"), name("y")})},
                  {"Producer", ref(10)},
                  {"Creator", ref(99)},
                  {"CreationDate", integer(5)},
                  {"ModDate", str("D:2020")},
                  {"Trapped", name("True")},
                  {"Custom", str("ignored")}})},
        {10, dict({{"A", integer(1)}, {"B", integer(2)}, {"C", integer(3)}})},
        {11, dict({{"Title", str(std::string("Report\0\0", 8))},
                   {"Trapped", str("True")},
                   {"CreationDate", str(std::string("D:\0", 3))},
                   {"Author", null_object()},
                   {"Subject", ref(12)}})},
        {12, ref(12)},
        {13, integer(1)},
        {14, ref(15)},
        {15, ref(14)},
    });
    // The Title loses only one of its two trailing NULs, while CreationDate keeps its NUL. A
    // direct /Info dictionary reads fine but has no object id. A missing target, a non-dictionary
    // and a reference cycle fail the whole read, the cycle with depth 256.
    const InfoCase cases[] = {
        {"no /Info", std::nullopt, {}, std::nullopt, {}},
        {"mixed kinds",
         ref(9),
         {{"Title", "AB"},
          {"Author", "12"},
          {"Subject", "org.tolvane.cos.COSBoolean@<identity>"},
          {"Keywords", "[x, /y]"},
          {"Producer", "dictionary(size = 3)"},
          {"ModDate", "D:2020"}},
         9,
         {}},
        {"NUL trimmed once, dates kept whole",
         ref(11),
         {{"Title", std::string("Report\0", 7)}, {"Trapped", "True"}, {"CreationDate", std::string("D:\0", 3)}},
         11,
         {}},
        {"direct dictionary", dict({{"Title", str("T")}}), {{"Title", "T"}}, std::nullopt, {}},
        {"missing object", ref(20), {}, 20, PdfError::unexpected_object_type("missing indirect object")},
        {"not a dictionary", ref(13), {}, 13, PdfError::unexpected_object_type("Info is not a dictionary")},
        {"direct integer", integer(3), {}, std::nullopt, PdfError::unexpected_object_type("Info is not a dictionary")},
        {"cycle", ref(14), {}, 14, PdfError::reference_too_deep(256)},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.label);
        pdf::Document doc = base;
        if (c.info) doc.trailer.entries.push_back({"Info", *c.info});
        auto info = model::read_info_dictionary(doc, {});
        if (c.error) {
            ASSERT_FALSE(info.ok());
            EXPECT_EQ(info.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(info.ok()) << error::message(info.error());
        EXPECT_EQ(info->entries, c.entries);
        EXPECT_EQ(info->object_id.has_value(), c.info_id.has_value());
        if (info->object_id && c.info_id) {
            EXPECT_EQ(info->object_id->object_number, *c.info_id);
        }
    }
}

TEST(InfoDictionary, TrailerIdNeedsTwoDirectStrings) {
    struct Row {
        const char* label;
        std::optional<pdf::Object> id;
        std::optional<std::vector<std::string>> expected;
    };
    // Only a direct array of exactly two direct strings gives the pair. One or three strings, a
    // name, a string reached by reference, or the array itself reached by reference all give none,
    // not an error.
    const Row rows[] = {
        {"two strings", array({str("\x01"), str("\x02")}), std::vector<std::string>{"\x01", "\x02"}},
        {"absent", std::nullopt, std::nullopt},
        {"one string", array({str("\x01")}), std::nullopt},
        {"three strings", array({str("\x01"), str("\x02"), str("\x03")}), std::nullopt},
        {"referenced element", array({str("\x01"), ref(1)}), std::nullopt},
        {"referenced array", ref(2), std::nullopt},
        {"name element", array({str("\x01"), name("x")}), std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        pdf::Dictionary trailer;
        if (r.id) trailer.entries.push_back({"ID", *r.id});
        // Objects 1 and 2 exist and hold a string and a valid pair, so the reference rows give
        // none because of the indirection itself, not a missing target.
        const pdf::Document doc = document({{1, str("\x02")}, {2, array({str("\x01"), str("\x02")})}}, trailer);
        EXPECT_EQ(model::read_trailer_id(doc), r.expected);
    }
}

TEST(OutputIntents, EveryArrayElementGivesOneEntry) {
    const std::string profile = icc_head(2, 0x10, "prtr", "CMYK");
    std::string hex_profile;
    // Spells the 20-byte head as 40 uppercase hex digits for object 11, whose ASCIIHex filter must
    // decode them back.
    for (unsigned char c : profile) {
        static const char digits[] = "0123456789ABCDEF";
        hex_profile += digits[c >> 4];
        hex_profile += digits[c & 15];
    }
    const pdf::Document doc = document({
        {1, array({ref(2), ref(99), integer(4), ref(3), ref(5), ref(6), ref(7)})},
        {2, dict({{"Type", name("OutputIntent")}, {"S", name("GTS_PDFA1")}, {"DestOutputProfile", ref(10)}})},
        {3, dict({{"S", str("GTS_PDFA1")}, {"DestOutputProfile", stream({}, std::string(19, 'x'))},
                  {"DestOutputProfileRef", dict({})}})},
        // The reader fails on this filter chain; the fallback decodes it.
        {5, dict({{"S", ref(8)}, {"DestOutputProfile", ref(11)}, {"DestOutputProfileRef", null_object()}})},
        {6, dict({{"S", name("GTS_PDFX")}, {"DestOutputProfile", ref(12)}})},
        {7, stream(dictionary({{"S", name("GTS_PDFA2")}, {"DestOutputProfile", integer(1)}}), "")},
        {8, name("GTS_PDFA3")},
        {10, stream({}, profile)},
        {11, stream(dictionary({{"Filter", name("ASCIIHexDecode")}, {"DecodeParms", dict({{"Predictor", integer(99)}})}}),
                    hex_profile + ">")},
        {12, stream(dictionary({{"Filter", name("NoSuchFilter")}}), "abc")},
    });
    const pdf::Dictionary catalog = dictionary({{"OutputIntents", ref(1)}});
    auto summary = model::read_output_intents(doc, &catalog, {});
    ASSERT_TRUE(summary.ok()) << error::message(summary.error());
    const auto& intents = summary->intents;
    // There is one summary per array element, in order. The missing reference 99 and the integer 4
    // give default summaries instead of being skipped or failing the read.
    ASSERT_EQ(intents.size(), 7u);

    EXPECT_TRUE(intents[0].is_dictionary);
    EXPECT_EQ(intents[0].subtype, std::optional<std::string>("GTS_PDFA1"));
    EXPECT_TRUE(intents[0].has_dest_output_profile);
    EXPECT_EQ(intents[0].dest_output_profile_id, (model::PdfObjectId{10, 0}));
    ASSERT_TRUE(intents[0].icc_header.has_value());
    EXPECT_EQ(intents[0].icc_header->device_class, "prtr");
    EXPECT_EQ(intents[0].icc_header->version_minor, 1);
    EXPECT_EQ(intents[0].icc_decode_error, std::nullopt);

    EXPECT_EQ(intents[1], model::OutputIntentSummary{});  // missing object
    EXPECT_EQ(intents[2], model::OutputIntentSummary{});  // integer

    EXPECT_TRUE(intents[3].is_dictionary);
    EXPECT_EQ(intents[3].subtype, std::nullopt);  // a string, not a name
    EXPECT_TRUE(intents[3].has_dest_output_profile_ref);
    EXPECT_TRUE(intents[3].has_dest_output_profile);
    EXPECT_EQ(intents[3].dest_output_profile_id, std::nullopt);
    EXPECT_EQ(intents[3].icc_header, std::nullopt);  // 19 bytes: no header
    EXPECT_EQ(intents[3].icc_decode_error, std::nullopt);

    EXPECT_EQ(intents[4].subtype, std::optional<std::string>("GTS_PDFA3"));
    // A null /DestOutputProfileRef counts as absent, while object 3's empty dictionary counts as
    // present.
    EXPECT_FALSE(intents[4].has_dest_output_profile_ref);
    ASSERT_TRUE(intents[4].icc_header.has_value()) << intents[4].icc_decode_error.value_or("");
    EXPECT_EQ(intents[4].icc_header->color_space, "CMYK");

    EXPECT_EQ(intents[5].subtype, std::optional<std::string>("GTS_PDFX"));
    EXPECT_EQ(intents[5].icc_header, std::nullopt);
    // An unknown filter is not fatal. The summary is kept with no header and holds the failure
    // text under a fixed prefix.
    ASSERT_TRUE(intents[5].icc_decode_error.has_value());
    EXPECT_EQ(intents[5].icc_decode_error->rfind("could not decode ICC output profile stream: ", 0), 0u);

    EXPECT_TRUE(intents[6].is_dictionary);  // a stream's dictionary serves
    EXPECT_EQ(intents[6].subtype, std::optional<std::string>("GTS_PDFA2"));
    EXPECT_FALSE(intents[6].has_dest_output_profile);
}

TEST(OutputIntents, NonArraysGiveNoIntentsAndLimitsAreFatal) {
    const pdf::Document doc = document({
        {1, dict({{"S", name("GTS_PDFA1")}})},
        {2, array({ref(3)})},
        {3, ref(3)},
        {4, array({dict({{"DestOutputProfile", ref(5)}})})},
        {5, stream(dictionary({{"Filter", name("ASCIIHexDecode")}}), std::string(64, '4'))},
        {6, array({dict({{"DestOutputProfile", ref(7)}})})},
        {7, stream(dictionary({{"Filter", name("ASCIIHexDecode")}, {"DecodeParms", integer(1)}}), "41g2")},
    });
    const pdf::Dictionary as_dictionary = dictionary({{"OutputIntents", ref(1)}});
    // An /OutputIntents that resolves to a dictionary instead of an array gives no intents, and so
    // does a null catalog pointer.
    auto none = model::read_output_intents(doc, &as_dictionary, {});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->intents.empty());
    auto no_catalog = model::read_output_intents(doc, nullptr, {});
    ASSERT_TRUE(no_catalog.ok());
    EXPECT_TRUE(no_catalog->intents.empty());

    const pdf::Dictionary cyclic = dictionary({{"OutputIntents", ref(2)}});
    // Object 3 refers to itself, so resolving the array element uses up the default depth of 256
    // and the whole read fails. A missing element, by contrast, only gives an empty summary.
    auto cycle = model::read_output_intents(doc, &cyclic, {});
    ASSERT_FALSE(cycle.ok());
    EXPECT_EQ(cycle.error(), PdfError::reference_too_deep(256));

    model::SafetyLimits small;
    small.max_decoded_stream_size = 8;
    const pdf::Dictionary big = dictionary({{"OutputIntents", ref(4)}});
    // Sixty-four hex digits decode to 32 bytes, over the limit of 8. Going over the limit fails
    // the whole read with IccStreamTooLarge instead of being stored on the intent.
    auto too_large = model::read_output_intents(doc, &big, small);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error().kind, error::PdfErrorKind::IccStreamTooLarge);

    const pdf::Dictionary bad_hex = dictionary({{"OutputIntents", ref(6)}});
    auto invalid = model::read_output_intents(doc, &bad_hex, {});
    // A bad hex digit is instead recorded on its one intent, and the read succeeds.
    ASSERT_TRUE(invalid.ok());
    ASSERT_EQ(invalid->intents.size(), 1u);
    EXPECT_EQ(invalid->intents[0].icc_decode_error,
              std::optional<std::string>("could not decode ICC output profile stream: invalid ASCII hexadecimal stream"));
}

}  // namespace
}  // namespace lumret

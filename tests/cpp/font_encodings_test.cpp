/*
 * Tests the predefined single-byte PDF encoding tables and the glyph-name lookups built on them,
 * then the font_embedding helpers that read a simple font's /Encoding and resolve dictionary
 * entries through references. Most tests are tables of cases run in a loop, each under
 * SCOPED_TRACE or a streamed label, so a failing row names itself. The encoding and getter tests
 * build a small pdf::Document from the fixtures, and every resolving call gets 256 as its
 * reference depth limit. A self-referencing object must then end in reference_too_deep(256) and
 * never loop.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "font_embedding.h"
#include "font_encodings.h"
#include "object_fixtures.h"

namespace lumret {
namespace {

using namespace fixtures;
using error::PdfError;
using font_encodings::PredefinedEncoding;
namespace fe = font_embedding;

// Counts how many of the 256 byte codes the table names. The counter is an int so the loop can
// reach 256 and stop; a uint8_t would wrap to 0 and run forever.
size_t named_codes(PredefinedEncoding encoding) {
    size_t count = 0;
    for (int code = 0; code < 256; ++code)
        if (font_encodings::glyph_name(encoding, static_cast<uint8_t>(code))) ++count;
    return count;
}

// The tables are data: their sizes are the sizes of the published tables,
// so a dropped or doubled row shows here.
TEST(FontEncodings, EachTableNamesExactlyItsPublishedCodes) {
    // The exact counts catch a lost or repeated row. WinAnsi's 224 is 256 minus the 32 control
    // codes, because the loop in UnicodeValueAndMacOsRomanCodeOfNames requires a name for every
    // code from 32 to 255.
    EXPECT_EQ(named_codes(PredefinedEncoding::Standard), 149u);
    EXPECT_EQ(named_codes(PredefinedEncoding::MacRoman), 208u);
    EXPECT_EQ(named_codes(PredefinedEncoding::WinAnsi), 224u);
    EXPECT_EQ(named_codes(PredefinedEncoding::MacExpert), 165u);
    // No table may name a control code, 0 through 31.
    for (PredefinedEncoding e : {PredefinedEncoding::Standard, PredefinedEncoding::MacRoman,
                                 PredefinedEncoding::MacExpert, PredefinedEncoding::WinAnsi})
        for (int code = 0; code < 32; ++code)
            EXPECT_FALSE(font_encodings::glyph_name(e, static_cast<uint8_t>(code))) << code;
}

// Picks codes where the four tables disagree or leave gaps: WinAnsi names 0x7F, 0x81 and 0x9D
// "bullet", and MacRoman has a second "space" at 0xCA.
TEST(FontEncodings, GlyphNamesOfTheCodesThatDiffer) {
    struct Case {
        PredefinedEncoding encoding;
        uint8_t code;
        // nullopt means the table leaves the code unnamed.
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {PredefinedEncoding::WinAnsi, 0x80, "Euro"},
        {PredefinedEncoding::WinAnsi, 0x81, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x7F, "bullet"},
        {PredefinedEncoding::WinAnsi, 0x9D, "bullet"},
        {PredefinedEncoding::WinAnsi, 0xA0, "space"},
        {PredefinedEncoding::WinAnsi, 0xAD, "hyphen"},
        {PredefinedEncoding::WinAnsi, 0x8E, "Zcaron"},
        {PredefinedEncoding::WinAnsi, 0x27, "quotesingle"},
        {PredefinedEncoding::WinAnsi, 0x1F, std::nullopt},
        {PredefinedEncoding::MacRoman, 0x7F, std::nullopt},
        {PredefinedEncoding::MacRoman, 0xCA, "space"},
        {PredefinedEncoding::MacRoman, 0xDB, "currency"},
        {PredefinedEncoding::MacRoman, 0xF0, std::nullopt},
        {PredefinedEncoding::MacRoman, 0xAD, std::nullopt},
        {PredefinedEncoding::MacRoman, 0xFF, "caron"},
        {PredefinedEncoding::MacRoman, 0x60, "grave"},
        {PredefinedEncoding::Standard, 39, "quoteright"},
        {PredefinedEncoding::Standard, 96, "quoteleft"},
        {PredefinedEncoding::Standard, 0xA0, std::nullopt},
        {PredefinedEncoding::Standard, 0xA4, "fraction"},
        {PredefinedEncoding::Standard, 0xFB, "germandbls"},
        {PredefinedEncoding::MacExpert, 0x80, std::nullopt},
        {PredefinedEncoding::MacExpert, 0x22, "Hungarumlautsmall"},
        {PredefinedEncoding::MacExpert, 0x61, "Asmall"},
        {PredefinedEncoding::MacExpert, 0xFB, "Ringsmall"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.encoding) << " code " << int(c.code));
        auto name = font_encodings::glyph_name(c.encoding, c.code);
        // The result is copied into an optional<std::string>, so an absent name equals nullopt and
        // a present one compares by its characters against the expected string.
        EXPECT_EQ(name ? std::optional<std::string>(std::string(*name)) : std::nullopt, c.name);
    }
}

// Matching is exact and case-sensitive, so "winansiencoding" selects nothing. "StandardEncoding"
// also gives nullopt: a simple font with no base encoding reads the same way, as the
// SimpleFontEncoding cases show.
TEST(FontEncodings, PdfNamesSelectAllButStandard) {
    EXPECT_EQ(font_encodings::from_pdf_name("MacRomanEncoding"), PredefinedEncoding::MacRoman);
    EXPECT_EQ(font_encodings::from_pdf_name("MacExpertEncoding"), PredefinedEncoding::MacExpert);
    EXPECT_EQ(font_encodings::from_pdf_name("WinAnsiEncoding"), PredefinedEncoding::WinAnsi);
    EXPECT_EQ(font_encodings::from_pdf_name("StandardEncoding"), std::nullopt);
    EXPECT_EQ(font_encodings::from_pdf_name("winansiencoding"), std::nullopt);
}

// The names of a code, as the TrueType look-ups ask a (3,1) subtable for
// its Unicode value and a (1,0) subtable for its Mac OS Roman code.
TEST(FontEncodings, UnicodeValueAndMacOsRomanCodeOfNames) {
    struct Case {
        const char* name;
        std::optional<char32_t> unicode;
        std::optional<uint8_t> mac;
    };
    // Names outside both tables, such as "uni00E9" and ".notdef", get neither value. Greek and
    // small-cap names have a Unicode value but no Mac OS Roman code.
    const Case cases[] = {
        {"A", U'A', 0x41},
        {"eacute", U'\u00E9', 0x8E},
        {"space", U' ', 0x20},  // not MacRomanEncoding's second space, 0xCA
        {"bullet", U'\u2022', 0xA5},
        {"quotedblleft", U'\u201C', 0xD2},
        {"fi", U'\uFB01', 0xDE},
        {"currency", U'\u00A4', 0xDB},
        {"Euro", U'\u20AC', 0xDB},        // Mac OS put it where currency was
        {"Delta", U'\u2206', 0xC6},       // Mac OS only
        {"notequal", U'\u2260', 0xAD},    // Mac OS only
        {"Lslash", U'\u0141', std::nullopt},
        {"alpha", U'\u03B1', std::nullopt},
        {"Asmall", U'\uF761', std::nullopt},
        {"uni00E9", std::nullopt, std::nullopt},
        {".notdef", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font_encodings::unicode_of_name(c.name), c.unicode) << c.name;
        EXPECT_EQ(font_encodings::mac_os_roman_code(c.name), c.mac) << c.name;
    }
    // Every WinAnsi name has a value; MacRoman's codes come back from its names.
    for (int code = 32; code < 256; ++code) {
        auto name = font_encodings::glyph_name(PredefinedEncoding::WinAnsi, uint8_t(code));
        ASSERT_TRUE(name) << code;
        EXPECT_TRUE(font_encodings::unicode_of_name(*name)) << *name;
        auto mac = font_encodings::glyph_name(PredefinedEncoding::MacRoman, uint8_t(code));
        if (mac && *mac != "space") EXPECT_EQ(font_encodings::mac_os_roman_code(*mac), uint8_t(code)) << *mac;
    }
}

// The two sets overlap only in names such as "space" and "bullet". The empty name and ".notdef"
// belong to neither.
TEST(FontEncodings, AdobeAndSymbolGlyphNameSets) {
    struct Case {
        const char* name;
        bool adobe;
        bool symbol;
    };
    const Case cases[] = {
        {"A", true, false},           {"Euro", true, false},      {"Asmall", true, false},
        {"minus", false, false},      {"alpha", false, true},     {"space", true, true},
        {"bullet", true, true},       {".notdef", false, false},  {"integral", false, false},
        {"omega1", false, false},     {"bracketrightbt", false, true}, {"Alpha", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fe::is_adobe_glyph_name(c.name), c.adobe);
        EXPECT_EQ(fe::is_symbol_glyph_name(c.name), c.symbol);
    }
}

TEST(FontEncodings, NamedCharacterSets) {
    using font_encodings::CharacterSet;
    // The Latin set: every name of StandardEncoding, MacRomanEncoding,
    // WinAnsiEncoding and PDFDocEncoding; the Symbol set: the 189 names of
    // the Symbol font's encoding.
    EXPECT_EQ(font_encodings::character_set_names(CharacterSet::StandardLatin).size(), 229u);
    // "Euro", "minus" and "space" fall in both sets. Small caps, "apple" and "uni" names fall in
    // neither.
    EXPECT_EQ(font_encodings::character_set_names(CharacterSet::Symbol).size(), 189u);
    struct Case {
        const char* name;
        bool latin;
        bool symbol;
    };
    const Case cases[] = {
        {"A", true, false},           {"quoteright", true, false}, {"eacute", true, false},
        {"registered", true, false},  {"trademark", true, false},  {"Euro", true, true},
        {"minus", true, true},        {"breve", true, false},      {"Lslash", true, false},
        {"Asmall", false, false},     {"onefitted", false, false}, {"alpha", false, true},
        {"integral", false, true},    {"omega1", false, true},     {"braceex", false, true},
        {"therefore", false, true},   {"space", true, true},       {"apple", false, false},
        {".notdef", false, false},    {"", false, false},          {"uni00E9", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(font_encodings::in_character_set(CharacterSet::StandardLatin, c.name), c.latin);
        EXPECT_EQ(font_encodings::in_character_set(CharacterSet::Symbol, c.name), c.symbol);
    }
}

// One way a font may give /Encoding, with the differences and base encoding that reading it must
// produce.
struct EncodingCase {
    const char* label;
    // A null object means the test adds no /Encoding key at all.
    pdf::Object encoding;  // the font's /Encoding value; null: no entry
    std::map<uint8_t, std::string> differences;
    std::optional<PredefinedEncoding> base;
};

// Object 23 refers to itself and is used only by the looping case after the table.
TEST(SimpleFontEncoding, ReadsBaseAndDifferences) {
    // 20: a name, 21: an array of differences, 22: an integer, 23: a loop.
    const pdf::Document doc = document({{20, name("WinAnsiEncoding")},
                                        {21, array({integer(65), name("x")})},
                                        {22, integer(70)},
                                        {23, ref(23)}});
    // Worked traces: [32 /space /a 40 /b] gives 32, 33 and 40. [254 /x /y /z] stores 254 and 255
    // and drops /z at 256. [-1 /x /y] drops /x at -1 and stores /y at 0. In the reference case,
    // ref(22) resolves to the integer 70, the missing ref(99) is skipped, and /f lands at 70. A
    // name byte 0xFF becomes the UTF-8 bytes of U+FFFD.
    const EncodingCase cases[] = {
        {"no /Encoding", null_object(), {}, std::nullopt},
        {"standard encoding by name", name("StandardEncoding"), {}, std::nullopt},
        {"WinAnsi by name", name("WinAnsiEncoding"), {}, PredefinedEncoding::WinAnsi},
        {"name by reference", ref(20), {}, PredefinedEncoding::WinAnsi},
        {"missing object", ref(99), {}, std::nullopt},
        {"integer /Encoding", integer(3), {}, std::nullopt},
        {"codes run on from each integer",
         dict({{"Differences", array({integer(32), name("space"), name("a"), integer(40), name("b")})}}),
         {{32, "space"}, {33, "a"}, {40, "b"}},
         std::nullopt},
        {"a name before any code is skipped", dict({{"Differences", array({name("a"), integer(5), name("b")})}}),
         {{5, "b"}}, std::nullopt},
        {"codes past 255 store nothing",
         dict({{"Differences", array({integer(254), name("x"), name("y"), name("z")})}}),
         {{254, "x"}, {255, "y"}}, std::nullopt},
        {"negative codes advance into range",
         dict({{"Differences", array({integer(-1), name("x"), name("y")})}}), {{0, "y"}}, std::nullopt},
        {"later assignment replaces", dict({{"Differences", array({integer(65), name("a"), integer(65), name("b")})}}),
         {{65, "b"}}, std::nullopt},
        {"reals and strings are skipped",
         dict({{"Differences", array({integer(65), real(66), str("s"), name("a"), null_object(), name("b")})}}),
         {{65, "a"}, {66, "b"}}, std::nullopt},
        {"references inside the array",
         dict({{"BaseEncoding", ref(20)}, {"Differences", array({ref(22), ref(99), name("f")})}}),
         {{70, "f"}}, PredefinedEncoding::WinAnsi},
        {"differences by reference", dict({{"BaseEncoding", name("MacRomanEncoding")}, {"Differences", ref(21)}}),
         {{65, "x"}}, PredefinedEncoding::MacRoman},
        {"differences not an array", dict({{"Differences", name("x")}}), {}, std::nullopt},
        {"invalid UTF-8 name", dict({{"Differences", array({integer(65), name("a\xff")})}}),
         {{65, "a\xEF\xBF\xBD"}}, std::nullopt},
    };
    // Every table case must succeed. A missing object, a wrong type or an array that is not really
    // an array only empties the result; none of them is an error.
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.label);
        pdf::Dictionary font = dictionary({{"Type", name("Font")}});
        if (!c.encoding.is_null()) font.entries.push_back({"Encoding", c.encoding});
        auto encoding = fe::simple_font_encoding(doc, font, 256);
        ASSERT_TRUE(encoding.ok());
        EXPECT_EQ(encoding->differences, c.differences);
        EXPECT_EQ(encoding->base_encoding, c.base);
    }
    // A /Differences array whose only element refers to itself must fail at the depth limit, not
    // produce a result.
    pdf::Dictionary looping = dictionary({{"Encoding", dict({{"Differences", array({ref(23)})}})}});
    auto error = fe::simple_font_encoding(doc, looping, 256);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error(), PdfError::reference_too_deep(256));
}

// The result holds each glyph name once, sorted by bytes. "A" comes before "beta" because
// uppercase letters have lower byte values.
TEST(SimpleFontEncoding, GlyphNamesOfShownCodes) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        fe::SimpleFontEncoding encoding;
        std::string codes;
        Names names;
    };
    // With no differences and no base encoding no name comes out. Names therefore come only from
    // the differences and a predefined base, not from an implied StandardEncoding. Code 0x7F under
    // MacRoman is unnamed, so only "A" remains from "\x7F\x41".
    const Case cases[] = {
        {"differences, each name once", {{{65, "a"}, {66, "b"}}, std::nullopt}, "ABA", {"a", "b"}},
        {"no encoding", {}, "AB", {}},
        {"base and differences, sorted by bytes", {{{66, "beta"}}, PredefinedEncoding::WinAnsi}, "BA", {"A", "beta"}},
        {"a code the base leaves empty", {{}, PredefinedEncoding::MacRoman}, "\x7F\x41", {"A"}},
        {".notdef is a name like any other", {{{1, ".notdef"}}, std::nullopt}, "\x01", {".notdef"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(fe::encoded_glyph_names(c.encoding, c.codes), c.names);
    }
}

// Each getter follows references. A wrong type, a missing object or an absent key gives an ok
// result holding nullopt; only a reference loop gives an error.
TEST(FontDictionaryGetters, ResolveOrAnswerNone) {
    const pdf::Document doc = document({{1, name("Font")}, {2, integer(7)}, {3, real(2.5)}, {4, ref(4)},
                                        {5, array({integer(1)})}, {6, str("abc")}});
    const pdf::Dictionary d = dictionary({{"Type", ref(1)}, {"Direct", name("X")}, {"Int", ref(2)},
                                          {"Real", ref(3)}, {"Loop", ref(4)}, {"Widths", ref(5)},
                                          {"Str", ref(6)}, {"Missing", ref(99)}});
    EXPECT_EQ(*fe::resolved_name(doc, d, "Type", 256), std::optional<std::string_view>("Font"));
    EXPECT_EQ(*fe::resolved_name(doc, d, "Direct", 256), std::optional<std::string_view>("X"));
    EXPECT_EQ(*fe::resolved_name(doc, d, "Int", 256), std::nullopt);
    EXPECT_EQ(*fe::resolved_name(doc, d, "Missing", 256), std::nullopt);
    EXPECT_EQ(*fe::resolved_name(doc, d, "Absent", 256), std::nullopt);
    EXPECT_EQ(fe::resolved_name(doc, d, "Loop", 256).error(), PdfError::reference_too_deep(256));
    EXPECT_EQ(*fe::resolved_string(doc, d, "Str", 256), std::optional<std::string>("abc"));
    EXPECT_EQ(*fe::resolved_string(doc, d, "Type", 256), std::nullopt);
    // No key is passed. The expected one-element array is object 5, the value of /Widths and the
    // only array in the document.
    auto widths = fe::resolved_array(doc, d, 256);
    ASSERT_TRUE(widths.ok());
    ASSERT_NE(*widths, nullptr);
    EXPECT_EQ((*widths)->size(), 1u);
    // resolved_integer takes the entry's object pointer. A null pointer stands for an absent entry
    // and gives nullopt, and a real is not taken as an integer.
    EXPECT_EQ(*fe::resolved_integer(doc, 256, d.get("Int")), std::optional<int64_t>(7));
    EXPECT_EQ(*fe::resolved_integer(doc, 256, d.get("Real")), std::nullopt);
    EXPECT_EQ(*fe::resolved_integer(doc, 256, nullptr), std::nullopt);
    EXPECT_EQ(*fe::resolved_float(doc, 256, d.get("Real")), std::optional<float>(2.5f));
    // resolved_float widens the integer 7 to 7.0f but gives nullopt for a name.
    EXPECT_EQ(*fe::resolved_float(doc, 256, d.get("Int")), std::optional<float>(7.0f));
    EXPECT_EQ(*fe::resolved_float(doc, 256, d.get("Type")), std::nullopt);
    EXPECT_EQ(fe::resolved_float(doc, 256, d.get("Loop")).error(), PdfError::reference_too_deep(256));
}

}  // namespace
}  // namespace lumret

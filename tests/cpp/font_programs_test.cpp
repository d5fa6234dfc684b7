/*
 * Exercises the sfnt reader, the 'cmap' subtable readers, RawTrueType and the TrueType
 * font-dictionary checks of font_embedding. Inputs are either synthetic fonts built by fixture
 * helpers (sfnt_file, cmap_table, cmap_formatN) or the installed DejaVu Sans bytes with single
 * tables swapped, cut or dropped through tables_of, with_table and without_table. Most tests are
 * tables of labelled cases run in a loop under SCOPED_TRACE, so a failure names its case. The
 * TrueType checks build a small pdf::Document holding a font descriptor and an optional FontFile2
 * stream, then compare the finding lists the check fills.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "font_embedding.h"
#include "font_fixtures.h"
#include "object_fixtures.h"
#include "platform/cff.h"
#include "platform/sfnt.h"
#include "platform/type1.h"

namespace lumret {
namespace {

using namespace fixtures;
using namespace font_fixtures;
namespace fe = font_embedding;

// Reads the font file once into a function-local static, so every test shares the same cached
// bytes. An empty result is what the first test reports as the font not being installed.
const std::string& dejavu() {
    static const std::string bytes = read_file(kDejaVuSans);
    return bytes;
}

// ---------------------------------------------------------------------------
// sfnt directory and tables

TEST(SfntReader, ReadsTheDirectoryOfAnInstalledFont) {
    // Stops with an install hint here rather than letting later asserts fail on an empty buffer.
    ASSERT_FALSE(dejavu().empty()) << "fonts-dejavu-core is not installed";
    auto font = sfnt::read_font_file(dejavu());
    ASSERT_TRUE(font);
    // Each table a glyf-based TrueType font carries must be found. The CFF tag is padded with a
    // space to four bytes, and a glyf font has no such table.
    for (const char* tag : {"head", "hhea", "hmtx", "maxp", "loca", "cmap", "post", "glyf"})
        EXPECT_TRUE(sfnt::table(*font, tag)) << tag;
    EXPECT_FALSE(sfnt::table(*font, "CFF "));
}

TEST(SfntReader, RefusesOrBoundsDamagedDirectories) {
    // Sized like a head table but all zeros, since only the directory is under test.
    const std::string head(54, '\0');
    struct Case {
        const char* label;
        std::string bytes;
        bool accepted;
    };
    // Header of version, numTables 0xFFFF and six bytes of search fields, followed by only 64
    // bytes: room for 4 of the 16-byte records against 65,535 claimed, so the reader must refuse
    // rather than read past the end.
    std::string huge_claim = u32(0x00010000) + u16(0xFFFF) + std::string(6, '\0') + std::string(64, '\0');
    // A directory that really holds 65,535 records: read, and bounded.
    std::string full = u32(0x00010000) + u16(0xFFFF) + std::string(6, '\0');
    // Each record is 16 bytes: tag, checksum 0, offset 0xFFFFFFF0 and length 64. The offset lies
    // far past the file, and offset plus length (0xFFFFFFF0 + 64 = 0x1_0000_0030) does not fit in
    // 32 bits.
    for (uint32_t i = 0; i < 0xFFFF; ++i) full += "zzzz" + u32(0) + u32(0xFFFFFFF0) + u32(64);
    // Collection cases use a 16-byte ttcf header (tag, version, font count, first offset), so
    // offset 16 puts the inner font right after it, while 9999 points past the end.
    const Case cases[] = {
        {"valid", sfnt_file({{"head", head}}), true},
        {"OpenType with CFF outlines", sfnt_file({{"head", head}}, 0x4F54544F), true},
        {"unknown version", sfnt_file({{"head", head}}, 0x12345678), false},
        {"no tables", sfnt_file({}), false},
        {"65,535 records claimed, few present", huge_claim, false},
        {"65,535 records present", full, true},
        {"shorter than a header", std::string("\0\1\0\0\0", 5), false},
        {"collection of no fonts", "ttcf" + u32(0x00010000) + u32(0) + u32(0), false},
        {"collection whose first font is past the end", "ttcf" + u32(0x00010000) + u32(1) + u32(9999), false},
        {"collection", "ttcf" + u32(0x00010000) + u32(1) + u32(16) + sfnt_file({{"head", head}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Only acceptance is checked here; what the accepted fonts contain is checked below.
        EXPECT_EQ(sfnt::read_font_file(c.bytes).has_value(), c.accepted);
    }
    auto font = sfnt::read_font_file(full);
    ASSERT_TRUE(font);
    // The full directory is accepted, yet its only table must read as absent because its bytes lie
    // outside the file.
    EXPECT_FALSE(sfnt::table(*font, "zzzz")) << "a table past the end of the file is absent";
}

TEST(SfntReader, TablesOfACollectionComeFromItsFirstFont) {
    // Offsets in a collection count from the start of the file.
    std::string inner = sfnt_file({{"head", std::string(54, 'h')}});
    std::string file = "ttcf" + u32(0x00010000) + u32(1) + u32(16) + inner;
    // Rewrite the table offset of the inner directory to count from the file start.
    const uint32_t offset = 16 + 12 + 16;
    // The offset field sits 8 bytes into the record, after tag and checksum, so file offset 36 is
    // rewritten.
    file.replace(16 + 12 + 8, 4, u32(offset));
    auto font = sfnt::read_font_file(file);
    ASSERT_TRUE(font);
    auto head = sfnt::table(*font, "head");
    ASSERT_TRUE(head);
    // The 'h' filler can only match if the table was read from offset 44; any header byte would
    // differ.
    EXPECT_EQ(*head, std::string(54, 'h'));
}

// ---------------------------------------------------------------------------
// 'cmap' subtables

TEST(SfntCmap, LooksCodesUpInEachFormat) {
    struct Case {
        const char* label;
        std::string subtable;
        uint32_t code;
        std::optional<uint16_t> glyph;
    };
    // Code 66 maps to glyph 0, which the lookup must report as no glyph.
    const std::string f0 = cmap_format0({{65, 7}, {66, 0}});
    const std::string f4 = cmap_format4({{0x41, 10}, {0x263A, 300}, {0xF041, 12}});
    // Each group is start, end and first glyph; 0x43 is two codes past 0x41, so it maps to 100 + 2
    // = 102, and 0x5B falls just past the group ending at 0x5A.
    const std::string f12 = cmap_format12({{0x41, 0x5A, 100}, {0x1F600, 0x1F600, 900}});
    const Case cases[] = {
        {"format 0 hit", f0, 65, 7},
        {"format 0 glyph 0 is no glyph", f0, 66, std::nullopt},
        {"format 0 code past a byte", f0, 0x141, std::nullopt},
        {"format 4 hit", f4, 0x41, 10},
        {"format 4 two-byte code", f4, 0x263A, 300},
        {"format 4 between segments", f4, 0x42, std::nullopt},
        {"format 4 code past 16 bits", f4, 0x10041, std::nullopt},
        {"format 12 start of group", f12, 0x41, 100},
        {"format 12 inside group", f12, 0x43, 102},
        {"format 12 beyond the BMP", f12, 0x1F600, 900},
        {"format 12 outside every group", f12, 0x5B, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each subtable is wrapped in a cmap with a single (3,1) record, so index 0 selects it.
        const std::string table = cmap_table({{3, 1, c.subtable}});
        auto cmap = sfnt::read_cmap(table);
        ASSERT_TRUE(cmap);
        auto subtable = sfnt::cmap_subtable(*cmap, 0);
        ASSERT_TRUE(subtable);
        EXPECT_EQ(sfnt::cmap_lookup(*subtable, c.code), c.glyph);
    }
}

TEST(SfntCmap, WalkStopsAtTheFirstUnreadableRecord) {
    struct Case {
        const char* label;
        std::string table;
        size_t readable;
    };
    // A subtable whose format number is 99, padded with 20 zero bytes.
    std::string unknown_format = u16(99) + std::string(20, '\0');
    std::string offset_past_end = cmap_table({{1, 0, cmap_format0({})}, {3, 1, cmap_format0({})}});
    // The cmap header is 4 bytes and each encoding record 8; 4 + 8 reaches the second record and
    // +4 skips its platform and encoding IDs to land on its offset field.
    offset_past_end.replace(4 + 8 + 4, 4, u32(0x7FFFFFFF));
    // The second case counts 1 even though its third record is readable: the walk stops at the
    // first bad record instead of skipping it.
    const Case cases[] = {
        {"all readable", cmap_table({{1, 0, cmap_format0({})}, {3, 1, cmap_format4({})}}), 2},
        {"unknown format second", cmap_table({{1, 0, cmap_format0({})}, {3, 1, unknown_format}, {3, 0, cmap_format0({})}}), 1},
        {"subtable offset past the end", offset_past_end, 1},
        {"format 0 cut short", cmap_table({{1, 0, cmap_format0({}).substr(0, 100)}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto cmap = sfnt::read_cmap(c.table);
        ASSERT_TRUE(cmap);
        EXPECT_EQ(sfnt::readable_cmap_subtables(*cmap).size(), c.readable);
    }
    // Three bytes cannot hold the 4-byte cmap header, so the table itself is refused.
    EXPECT_FALSE(sfnt::read_cmap(std::string(3, '\0')));
}

// ---------------------------------------------------------------------------
// RawTrueType

TEST(RawTrueType, ReadsMetricsOfAnInstalledFont) {
    auto raw = fe::RawTrueType::parse(dejavu());
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->units_per_em, 2048);
    ASSERT_TRUE(raw->glyph_count);
    EXPECT_GT(*raw->glyph_count, 1000u);
    auto a = raw->glyph_index(U'A');
    ASSERT_TRUE(a);
    // DejaVu Sans: A advances 1401 units of 2048.
    EXPECT_EQ(raw->glyph_hor_advance(*a), 1401);
    // A glyph index equal to the glyph count is one past the last glyph, so no advance exists.
    EXPECT_FALSE(raw->glyph_hor_advance(uint16_t(*raw->glyph_count)));
    EXPECT_FALSE(fe::RawTrueType::parse("not a font"));
}

TEST(RawTrueType, ShortTablesLeaveTheirFieldsAbsent) {
    const Tables base = tables_of(dejavu());
    std::string head_table, hhea_table;
    for (const auto& [tag, bytes] : base) {
        if (tag == "head") head_table = bytes;
        if (tag == "hhea") hhea_table = bytes;
    }
    // hhea with numberOfHMetrics 2 and an hmtx of two long metrics and two
    // left side bearings: glyphs 2 and 3 share the advance of glyph 1.
    std::string hhea2 = hhea_table;
    // Offset 34 of hhea is numberOfHMetrics; setting it to 2 matches the hmtx built below.
    hhea2.replace(34, 2, u16(2));
    // Two long metrics (advance 500, bearing 0) and (advance 700, bearing 0), then bare bearings 1
    // and 2 for glyphs 2 and 3.
    const std::string hmtx = u16(500) + u16(0) + u16(700) + u16(0) + u16(1) + u16(2);
    std::string head_short_loca = head_table, head_long_loca = head_table;
    // Offset 50 of head is indexToLocFormat: 0 selects 2-byte loca entries and 1 selects 4-byte
    // ones.
    head_short_loca.replace(50, 2, u16(0));
    head_long_loca.replace(50, 2, u16(1));

    struct Case {
        const char* label;
        Tables tables;
        std::optional<uint16_t> units_per_em;
        std::optional<uint32_t> glyph_count;
        std::optional<uint32_t> h_metrics;
    };
    // With maxp removed, the glyph count has to come from loca or, failing that, from the size of
    // hmtx.
    const Tables no_maxp = without_table(with_table(with_table(base, "hhea", hhea2), "hmtx", hmtx), "maxp");
    // unitsPerEm occupies head bytes 18 and 19, so 19 bytes leave it absent and 20 bytes include
    // it; 6238 is DejaVu's own numberOfHMetrics, untouched in those cases. Loca holds one more
    // entry than there are glyphs: 22 bytes of short entries give 11 entries and 10 glyphs, 24
    // bytes of long ones give 6 entries and 5 glyphs. The 7-byte loca fits neither size, so the
    // 12-byte hmtx gives 2 long metrics plus (12 - 8) / 2 = 2 bearings, 4 glyphs. A 35-byte hhea
    // lacks bytes 34 and 35.
    const Case cases[] = {
        {"head of 19 bytes", with_table(base, "head", head_table.substr(0, 19)), std::nullopt, std::nullopt, 6238},
        {"head of 20 bytes", with_table(base, "head", head_table.substr(0, 20)), 2048, std::nullopt, 6238},
        {"unitsPerEm 0", with_table(base, "head", head_table.substr(0, 18) + u16(0) + head_table.substr(20)),
         std::nullopt, std::nullopt, 6238},
        {"glyph count from loca, short entries",
         with_table(with_table(no_maxp, "head", head_short_loca), "loca", std::string(2 * 11, '\0')), 2048, 10, 2},
        {"glyph count from loca, long entries",
         with_table(with_table(no_maxp, "head", head_long_loca), "loca", std::string(4 * 6, '\0')), 2048, 5, 2},
        {"loca of an odd size falls to hmtx", with_table(no_maxp, "loca", std::string(7, '\0')), 2048, 4, 2},
        {"hhea of 35 bytes", without_table(with_table(no_maxp, "hhea", hhea2.substr(0, 35)), "loca"), 2048,
         std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = sfnt_file(c.tables);
        auto raw = fe::RawTrueType::parse(file);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->units_per_em, c.units_per_em);
        if (c.glyph_count) EXPECT_EQ(raw->glyph_count, c.glyph_count);
        else EXPECT_NE(raw->glyph_count, std::optional<uint32_t>(0)) << "maxp still counts";
        EXPECT_EQ(raw->number_of_h_metrics, c.h_metrics);
    }
    const std::string file = sfnt_file(with_table(no_maxp, "loca", std::string(7, '\0')));
    auto raw = fe::RawTrueType::parse(file);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->glyph_hor_advance(0), 500);
    EXPECT_EQ(raw->glyph_hor_advance(1), 700);
    // Glyphs past the last long metric reuse its advance, 700.
    EXPECT_EQ(raw->glyph_hor_advance(3), 700) << "past the last long metric";
    EXPECT_EQ(raw->glyph_hor_advance(4), std::nullopt) << "past the glyph count";
}

TEST(RawTrueType, GlyphIndexSkipsTheSymbolSubtable) {
    const Tables base = tables_of(dejavu());
    struct Case {
        const char* label;
        std::vector<Subtable> subtables;
        uint32_t code;
        std::optional<uint16_t> glyph;
    };
    // Records are tried in order and the first answer wins; a (3,0) subtable, platform 2, and any
    // record after an unreadable one are never reached.
    const Case cases[] = {
        {"(3,0) is never consulted", {{3, 0, cmap_format4({{0x41, 5}})}}, 0x41, std::nullopt},
        {"first answer wins", {{1, 0, cmap_format0({{0x41, 6}})}, {3, 1, cmap_format4({{0x41, 7}})}}, 0x41, 6},
        {"a later subtable answers", {{1, 0, cmap_format0({})}, {3, 1, cmap_format4({{0x41, 7}})}}, 0x41, 7},
        {"Unicode platform", {{0, 3, cmap_format4({{0x41, 8}})}}, 0x41, 8},
        {"other platforms are skipped", {{2, 0, cmap_format4({{0x41, 9}})}}, 0x41, std::nullopt},
        {"an unreadable record ends the walk",
         {{1, 0, cmap_format0({}).substr(0, 50)}, {3, 1, cmap_format4({{0x41, 7}})}}, 0x41, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = sfnt_file(with_table(base, "cmap", cmap_table(c.subtables)));
        auto raw = fe::RawTrueType::parse(file);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->glyph_index(c.code), c.glyph);
    }
}

// A non-symbolic font's glyph name: a Unicode subtable is asked for its
// Unicode value, a Macintosh one for its Mac OS Roman code (eacute is
// U+00E9 and Mac 0x8E), and a Unicode answer comes before a Macintosh one.
TEST(RawTrueType, GlyphOfNameAsksEachSubtableInItsOwnCodes) {
    const Tables base = tables_of(dejavu());
    struct Case {
        const char* label;
        std::vector<Subtable> subtables;
        const char* name;
        std::optional<uint16_t> glyph;
    };
    const Case cases[] = {
        {"Mac subtable by Mac code", {{1, 0, cmap_format0({{0x8E, 6}, {0xE9, 9}})}}, "eacute", 6},
        {"Windows subtable by Unicode", {{3, 1, cmap_format4({{0xE9, 7}, {0x8E, 9}})}}, "eacute", 7},
        {"Unicode platform", {{0, 3, cmap_format4({{0xE9, 8}})}}, "eacute", 8},
        {"Unicode answer first", {{1, 0, cmap_format0({{0x8E, 6}})}, {3, 1, cmap_format4({{0xE9, 7}})}}, "eacute", 7},
        {"Mac answer when no Unicode one",
         {{1, 0, cmap_format0({{0x8E, 6}})}, {3, 1, cmap_format4({{0x41, 7}})}}, "eacute", 6},
        {"Mac OS only character", {{1, 0, cmap_format0({{0xC6, 5}})}}, "Delta", 5},
        {"(3,0) is never consulted", {{3, 0, cmap_format4({{0xE9, 5}, {0xF0E9, 5}})}}, "eacute", std::nullopt},
        {"name without a Mac code", {{1, 0, cmap_format0({{0x41, 6}})}}, "alpha", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = sfnt_file(with_table(base, "cmap", cmap_table(c.subtables)));
        auto raw = fe::RawTrueType::parse(file);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->glyph_of_name(c.name), c.glyph);
    }
}

// ---------------------------------------------------------------------------
// TrueType checks on font dictionaries

std::string dejavu_with_cmap(const std::vector<Subtable>& subtables) {
    // Keeps every other DejaVu table so the font still parses, replacing only its cmap.
    return sfnt_file(with_table(tables_of(dejavu()), "cmap", cmap_table(subtables)));
}

struct TrueTypeCase {
    const char* label;
    // 4 sets the Symbolic bit and 32 the Nonsymbolic bit of the PDF font flags; a negative value
    // makes the loop write Flags as a real instead.
    int64_t flags;
    pdf::Object encoding;             // null: no /Encoding
    std::optional<std::string> program;  // /FontFile2 data; none: no font file
    std::vector<std::string> findings;   // list name and message text after the label
};

// Turns each non-empty finding list into list name plus its first message from "is" onward, so the
// label prefix drops out: "font object 9 0 is symbolic …" becomes "is symbolic …". " (mixed)" is
// appended when the list's messages differ.
std::vector<std::string> truetype_findings(const fe::FontEmbeddingSummary& s) {
    std::vector<std::string> out;
    auto add = [&](const char* list, const report::FindingList& v) {
        if (v.empty()) return;
        const std::string& m = v.first().message;
        out.push_back(std::string(list) + ": " + m.substr(m.find(" is ") + 1) + (v.all_equal() ? "" : " (mixed)"));
    };
    // The lists are added in a fixed order, which the expected vectors in the cases follow.
    add("symbolic_encoding", s.truetype_symbolic_encoding);
    add("symbolic_cmap", s.truetype_symbolic_cmap);
    add("nonsymbolic_cmap", s.truetype_nonsymbolic_cmap);
    add("encoding_pdfa1", s.truetype_nonsymbolic_encoding_pdfa1);
    add("encoding", s.truetype_nonsymbolic_encoding);
    add("encoding_pdfua1", s.truetype_nonsymbolic_encoding_pdfua1);
    return out;
}

TEST(TrueTypeChecks, SymbolicFlagAgainstEncodingAndCmap) {
    const std::string only_mac = dejavu_with_cmap({{1, 0, cmap_format0({{65, 36}})}});
    const std::string mac_unicode = dejavu_with_cmap({{1, 0, cmap_format0({{65, 36}})}, {3, 1, cmap_format4({{65, 36}})}});
    const std::string mac_unicode_symbol = dejavu_with_cmap(
        {{1, 0, cmap_format0({{65, 36}})}, {3, 1, cmap_format4({{65, 36}})}, {3, 0, cmap_format4({{0xF041, 36}})}});
    const std::string only_symbol = dejavu_with_cmap({{3, 0, cmap_format4({{0xF041, 36}})}});
    const std::string symbol_mac = dejavu_with_cmap({{3, 0, cmap_format4({{0xF041, 36}})}, {1, 0, cmap_format0({})}});
    const std::string no_subtables = dejavu_with_cmap({});
    const std::string pdfua = "encoding_pdfua1: is non-symbolic but does not define a correct MacRomanEncoding or "
                              "WinAnsiEncoding mapping to the Adobe Glyph List and Microsoft Unicode cmap";
    const std::string latin_a1 = "encoding_pdfa1: is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding";
    const std::string latin = "encoding: is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding";
    // A symbolic font needs no (3,0) subtable when its cmap has a single subtable, but does with
    // two. A non-symbolic font is flagged for a lone (3,0) or an empty cmap. An undecodable
    // program yields no findings at all.
    const TrueTypeCase cases[] = {
        {"symbolic with an encoding name", 4, name("WinAnsiEncoding"), std::nullopt,
         {"symbolic_encoding: is symbolic but specifies an /Encoding"}},
        {"symbolic with differences only", 4, dict({{"Differences", array({integer(65), name("A")})}}), std::nullopt, {}},
        {"symbolic, one (1,0) subtable", 4, null_object(), only_mac, {}},
        {"symbolic, (1,0) and (3,1)", 4, null_object(), mac_unicode,
         {"symbolic_cmap: is symbolic but its embedded TrueType program contains 2 cmap subtables and no Microsoft Symbol cmap"}},
        {"symbolic, with (3,0)", 4, null_object(), mac_unicode_symbol, {}},
        {"non-symbolic, only (3,0)", 32, name("WinAnsiEncoding"), only_symbol,
         {"nonsymbolic_cmap: is non-symbolic but its embedded TrueType program has 1 cmap subtables including a Microsoft Symbol cmap",
          pdfua}},
        {"non-symbolic, (3,0) and (1,0)", 32, name("WinAnsiEncoding"), symbol_mac, {pdfua}},
        {"non-symbolic, no subtables", 32, name("WinAnsiEncoding"), no_subtables,
         {"nonsymbolic_cmap: is non-symbolic but its embedded TrueType program has 0 cmap subtables and no Microsoft Symbol cmap",
          pdfua}},
        {"non-symbolic MacRoman with (3,1)", 32, name("MacRomanEncoding"), mac_unicode, {}},
        {"non-symbolic MacRoman without (3,1)", 32, name("MacRomanEncoding"), only_mac, {pdfua}},
        {"non-symbolic with compliant differences", 32,
         dict({{"BaseEncoding", name("WinAnsiEncoding")}, {"Differences", array({integer(65), name("alpha")})}}),
         mac_unicode, {latin_a1}},
        {"non-symbolic with differences not in Unicode", 32,
         dict({{"BaseEncoding", name("WinAnsiEncoding")}, {"Differences", array({integer(65), name("minus")})}}),
         mac_unicode, {latin_a1, latin, pdfua}},
        {"non-symbolic without encoding, not embedded", 32, null_object(), std::nullopt, {latin_a1, latin, pdfua}},
        {"non-symbolic with an undecodable program", 32, name("WinAnsiEncoding"), std::string("garbage"), {}},
        {"flags given as a real count as non-symbolic", -1, name("WinAnsiEncoding"), mac_unicode, {}},
    };
    for (const TrueTypeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::pair<uint32_t, pdf::Object>> objects;
        pdf::Dictionary descriptor = dictionary({{"Type", name("FontDescriptor")}});
        // real(4.0) would be symbolic as an integer; the case expects the font to be treated as
        // non-symbolic.
        descriptor.entries.push_back({"Flags", c.flags < 0 ? real(4.0) : integer(c.flags)});
        if (c.program) {
            descriptor.entries.push_back({"FontFile2", ref(3)});
            objects.push_back({3, stream({}, *c.program)});
        }
        // The descriptor is object 2 and the program object 3; the font dictionary itself is
        // handed to the check directly rather than stored in the document.
        objects.push_back({2, pdf::Object{descriptor}});
        const pdf::Document doc = document(objects);
        pdf::Dictionary font = dictionary({{"Type", name("Font")}, {"Subtype", name("TrueType")},
                                           {"FontDescriptor", ref(2)}});
        if (!c.encoding.is_null()) font.entries.push_back({"Encoding", c.encoding});
        fe::FontEmbeddingSummary lists;
        // The id 9 0 and the label "font object 9 0" only feed the messages, whose prefix
        // truetype_findings strips.
        auto done = fe::inspect_truetype_font(doc, model::SafetyLimits{}, font, model::PdfObjectId{9, 0},
                                              "font object 9 0", lists);
        // ok() only covers hard errors; rule findings arrive through lists.
        ASSERT_TRUE(done.ok());
        EXPECT_EQ(truetype_findings(lists), c.findings);
    }
}

TEST(TrueTypeChecks, DifferencesMapToUnicodeOnlyWithAWindowsUnicodeCmap) {
    struct Case {
        const char* label;
        pdf::Object differences;  // null: absent
        std::optional<std::string> program;
        bool compliant;
    };
    const std::string mac_only = dejavu_with_cmap({{1, 0, cmap_format0({})}});
    const std::string with_unicode = dejavu_with_cmap({{1, 0, cmap_format0({})}, {3, 1, cmap_format4({})}});
    // Absent Differences count as compliant even without a (3,1) subtable. Present ones pass only
    // when every element is a code or a name found in a known glyph set, the program is readable
    // and has a (3,1) subtable, or there is no font file at all. Empty arrays, arrays of codes
    // alone and string elements fail.
    const Case cases[] = {
        {"absent", null_object(), mac_only, true},
        {"empty", array({}), with_unicode, false},
        {"codes only", array({integer(65), integer(66)}), with_unicode, false},
        {"minus is in no set", array({integer(65), name("minus")}), with_unicode, false},
        {"alpha from the Symbol set", array({integer(65), name("alpha")}), with_unicode, true},
        {".notdef", array({integer(65), name(".notdef")}), with_unicode, true},
        {"a string element", array({integer(65), str("A")}), with_unicode, false},
        {"compliant, only (1,0)", array({integer(65), name("A")}), mac_only, false},
        {"compliant, no font file", array({integer(65), name("A")}), std::nullopt, true},
        {"compliant, unreadable program", array({integer(65), name("A")}), std::string("xx"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::pair<uint32_t, pdf::Object>> objects;
        pdf::Dictionary descriptor = dictionary({{"Flags", integer(32)}});
        if (c.program) {
            descriptor.entries.push_back({"FontFile2", ref(3)});
            objects.push_back({3, stream({}, *c.program)});
        }
        objects.push_back({2, pdf::Object{descriptor}});
        const pdf::Document doc = document(objects);
        const pdf::Dictionary font = dictionary({{"FontDescriptor", ref(2)}});
        // The encoding dictionary is passed as its own argument; the font dictionary carries only
        // the descriptor reference.
        pdf::Dictionary encoding;
        if (!c.differences.is_null()) encoding.entries.push_back({"Differences", c.differences});
        auto answer = fe::differences_are_unicode_compliant(doc, font, encoding, model::SafetyLimits{});
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(*answer, c.compliant);
    }
    const pdf::Document none = document({});
    // With no descriptor at all, names from the standard set are judged compliant.
    auto no_descriptor = fe::differences_are_unicode_compliant(
        none, pdf::Dictionary{}, dictionary({{"Differences", array({integer(65), name("A")})}}), model::SafetyLimits{});
    ASSERT_TRUE(no_descriptor.ok());
    EXPECT_TRUE(*no_descriptor);
}

TEST(TrueTypeChecks, ProgramOverTheDecodedLimitEndsTheCheck) {
    const pdf::Document doc = document({{2, dict({{"Flags", integer(4)}, {"FontFile2", ref(3)}})},
                                        {3, stream({}, dejavu())}});
    const pdf::Dictionary font = dictionary({{"FontDescriptor", ref(2)}});
    model::SafetyLimits limits;
    // DejaVu decodes to far more than 1000 bytes, so the stream read fails and the check returns
    // an error instead of findings.
    limits.max_decoded_stream_size = 1000;
    fe::FontEmbeddingSummary lists;
    auto done = fe::inspect_truetype_font(doc, limits, font, std::nullopt, "font", lists);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), error::PdfError::font_program_too_large(1000));
}

}  // namespace
}  // namespace lumret

/*
 * Tests the CFF and Type 1 font-program readers against hand-built byte programs and against font
 * files installed on the system. The CFF part checks INDEX, DICT and FDSelect parsing, Type 2
 * charstring width evaluation with subroutines and stack bounds, and the prepared WidthReader and
 * FreeType-backed Face on CID-keyed and name-keyed programs. The Type 1 part checks the PFA, PFB
 * and hexadecimal forms, glyph-name scanning, width maps, clear-text encodings and CharSet
 * strings. The last test builds PDF font dictionaries and checks which subset findings the Type 1
 * check reports. Most tests are tables of Case structs run under SCOPED_TRACE, and installed-font
 * tests assert their file is non-empty before using it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "font_embedding.h"
#include "font_fixtures.h"
#include "object_fixtures.h"
#include "platform/cff.h"
#include "platform/type1.h"

namespace lumret {
namespace {

using namespace fixtures;
using namespace font_fixtures;
namespace fe = font_embedding;

// Glyph names and widths (thousandths) of a metrics file beside a Type 1
// program (by default URW's): what the program readers must agree with.
std::map<std::string, double> afm_widths(const char* path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm") {
    // Keyed by glyph name, so a name listed twice keeps the width of its last line.
    std::map<std::string, double> widths;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 only matches at the start, so this is a prefix test: only
        // character metric lines, which begin with "C ", are read.
        if (line.rfind("C ", 0) != 0) continue;
        // A line lacking either the width field or the name field is skipped rather than given a
        // made-up entry.
        const size_t wx = line.find("WX "), n = line.find("; N ");
        if (wx == std::string::npos || n == std::string::npos) continue;
        // The name runs from just after "; N " to the next space; with no space after it, find
        // gives npos and substr clamps to the line's end. Example: in "C 65 ; WX 667 ; N A ; B
        // ..." the name is "A".
        const std::string name = line.substr(n + 4, line.find(' ', n + 4) - n - 4);
        // stod parses the number after "WX " and stops at the following space, so "WX 667 ;" gives
        // 667; a non-numeric field throws.
        widths[name] = std::stod(line.substr(wx + 3));
    }
    return widths;
}

// A function-local static, so the file is read once on first use and shared by every test that
// calls this; it is empty when the font package is absent.
const std::string& nimbus_pfa() {
    static const std::string bytes = read_file(kNimbusSansType1);
    return bytes;
}

// The bare CFF program is cut out of an OpenType file once and cached the same way as the PFA
// bytes.
const std::string& nimbus_cff() {
    static const std::string bytes = cff_of_open_type(read_file(kNimbusSansOpenType));
    return bytes;
}

// ---------------------------------------------------------------------------
// CFF structures

TEST(CffIndex, ReadsOrRefusesEachShape) {
    // objects holds the expected objects, or nullopt when the INDEX must be refused; end is the
    // offset just past the INDEX.
    struct Case {
        const char* label;
        std::string bytes;
        std::optional<std::vector<std::string>> objects;
        size_t end = 0;
    };
    // Worked ends: an empty INDEX is only its two-byte count; two objects with offSize 1 take 2
    // count + 1 offSize + 3 offsets + 3 data bytes = 9, leaving "tail" unread; one object with
    // four-byte offsets takes 2 + 1 + 2×4 + 3 = 14.
    const Case cases[] = {
        {"empty index is two bytes", u16(0) + "zz", std::vector<std::string>{}, 2},
        {"two objects", cff_index_bytes({"ab", "c"}, 1) + "tail", std::vector<std::string>{"ab", "c"}, 9},
        {"four-byte offsets", cff_index_bytes({"xyz"}, 4), std::vector<std::string>{"xyz"}, 14},
        {"offSize 5", u16(1) + char(5) + std::string(10, '\1'), std::nullopt},
        {"offSize 0", u16(1) + char(0) + std::string(4, '\1'), std::nullopt},
        {"first offset 0", u16(1) + char(1) + char(0) + char(2) + "ab", std::nullopt},
        {"offsets decrease", u16(2) + char(1) + char(1) + char(3) + char(2) + "ab", std::nullopt},
        {"object past the end", u16(1) + char(1) + char(1) + char(200) + "ab", std::nullopt},
        {"offset array past the end", u16(0xFFFF) + char(4) + "abc", std::nullopt},
        {"count cut off", std::string(1, '\0'), std::nullopt},
        {"offSize missing", u16(1), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto index = cff::cff_index(c.bytes, 0);
        // ASSERT stops this case on a presence mismatch, so the dereferences below only run when
        // both sides hold a value.
        ASSERT_EQ(index.has_value(), c.objects.has_value());
        if (!index) continue;
        // Each object is copied into a std::string so the comparison works with whatever element
        // type objects holds.
        EXPECT_EQ(std::vector<std::string>(index->objects.begin(), index->objects.end()), *c.objects);
        EXPECT_EQ(index->end, c.end);
    }
    // An INDEX asked for at offset 3 of a three-byte string has no count bytes to read.
    EXPECT_FALSE(cff::cff_index("abc", 3));
}

TEST(CffDict, ReadsOperandsInEveryEncoding) {
    struct Case {
        const char* label;
        std::string bytes;
        // Dict maps an operator to its operand list; as the font-matrix case shows, the two-byte
        // operator 12 7 is keyed 1207, i.e. 1200 plus the second byte.
        cff::Dict dict;
    };
    // "later operator replaces" shows a repeated operator overwrites the earlier operands.
    // "cut-off number" shows operator 28 lacking its two bytes is kept as operator 28 with one
    // operand, and the lone byte left becomes operator 1 with none.
    const Case cases[] = {
        {"font matrix of reals", std::string("\x1e\x0a\x00\x1f\x8b\x8b\x1e\x0a\x00\x1f\x8b\x8b\x0c\x07", 14),
         {{1207, {0.001, 0, 0, 0.001, 0, 0}}}},
        {"one and two byte integers", std::string("\x8b\xf7\x00\xfb\x00\x20\x11", 7), {{17, {0, 108, -108, -107}}}},
        {"three and five byte integers", std::string("\x1c\xff\xfe\x1d\x00\x01\x00\x00\x12", 9), {{18, {-2, 65536}}}},
        {"16.16 fixed", std::string("\xff\x00\x01\x80\x00\x14", 6), {{20, {1.5}}}},
        {"negative real with exponent", std::string("\x1e\xe2\xa5\xc1\xff\x15", 6), {{21, {-2.5e-1}}}},
        {"later operator replaces", std::string("\x8c\x11\x8d\x11", 4), {{17, {2}}}},
        {"cut-off number stands as an operator", std::string("\x8c\x1c\x01", 3), {{28, {1}}, {1, {}}}},
        {"escape at the end ends the walk", std::string("\x8c\x11\x8c\x0c", 4), {{17, {1}}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The whole Dict is compared, so an extra or missing operator fails the case as much as a
        // wrong operand.
        EXPECT_EQ(cff::cff_dict(c.bytes), c.dict);
    }
}

TEST(CffFdSelect, FindsTheFontDictOfAGlyph) {
    // Format 3 with two ranges: glyphs from 0 use font DICT 0, glyphs from 10 use font DICT 1, and
    // the sentinel 20 ends the last range, so glyph 20 has no font DICT.
    const std::string format3 = std::string(1, '\3') + u16(2) + u16(0) + char(0) + u16(10) + char(1) + u16(20);
    // Format 0 gives one font DICT byte per glyph: glyphs 0, 1 and 2 map to 3, 4 and 5, and glyph
    // 3 lies past the array.
    const std::string format0 = std::string("\0\3\4\5", 4);
    struct Case {
        const std::string* data;
        uint32_t glyph;
        std::optional<uint8_t> fd;
    };
    const Case cases[] = {
        {&format3, 5, 0}, {&format3, 15, 1}, {&format3, 20, std::nullopt}, {&format3, 0, 0},
        {&format0, 1, 4}, {&format0, 3, std::nullopt},
    };
    // The glyph number is streamed into the failure message since this loop has no SCOPED_TRACE.
    for (const Case& c : cases) EXPECT_EQ(cff::cff_fd_select(*c.data, 0, c.glyph), c.fd) << c.glyph;
    // The format 3 table is 11 bytes; its first 8 end inside the second range, so glyph 15 cannot
    // be placed and the lookup is refused.
    EXPECT_FALSE(cff::cff_fd_select(format3.substr(0, 8), 0, 15)) << "sentinel cut off";
    EXPECT_FALSE(cff::cff_fd_select(std::string(1, '\2'), 0, 0)) << "unknown format";
    EXPECT_FALSE(cff::cff_fd_select(format3, 900, 0)) << "offset past the end";
}

// Type 2 charstring pieces: numbers, and the operators by name.
std::string n(int v) {
    if (v >= -107 && v <= 107) return std::string(1, char(v + 139));
    return char(28) + u16(uint32_t(uint16_t(int16_t(v))));
}
// One-byte Type 2 operators as strings, so charstrings read as operand and operator sequences.
const std::string hstem = "\x01", vstem = "\x03", vmoveto = "\x04", rlineto = "\x05", callsubr = "\x0a",
                  ret = "\x0b", endchar = "\x0e", hstemhm = "\x12", hintmask = "\x13", cntrmask = "\x14",
                  rmoveto = "\x15", hmoveto = "\x16", vstemhm = "\x17", callgsubr = "\x1d";
// Two-byte operators: the escape byte 12 followed by op.
std::string escaped(int op) { return std::string{char(12), char(op)}; }

// charstring_width takes the charstring, local and global subroutine INDEXes, nominalWidthX and
// defaultWidthX; a width operand is present only when the first stack-clearing operator sees one
// operand more than it needs.
TEST(CffCharstringWidth, FirstStackClearingOperatorDecidesTheWidth) {
    // nominalWidthX 1000, defaultWidthX 600: a width operand w gives 1000 + w.
    const std::string w = n(500);
    // Local subroutines 0 to 3 and global 0 to 1; a call's operand is the
    // number less the bias of 107.
    const std::string local = cff_index_bytes({
        n(10) + n(20) + rmoveto + ret,         // 0: the moveto inside
        w + n(0) + n(20) + hstem + ret,        // 1: the width and the hints inside
        n(-107 + 3) + callsubr + ret,          // 2: calls 3
        n(0) + n(20) + ret,                    // 3: only operands, then returns
    });
    // Global 1 reaches local 2, which reaches local 3: a chain whose pushed operands must survive
    // every return to count as width candidates.
    const std::string global = cff_index_bytes({
        n(30) + hmoveto + ret,                 // 0
        n(-107 + 2) + callsubr,                // 1: calls local 2, ends without return
    });
    // IndexView::read parses each INDEX once; the tests below pass the results by pointer.
    auto local_subrs = cff::IndexView::read(local, 0);
    auto global_subrs = cff::IndexView::read(global, 0);
    ASSERT_TRUE(local_subrs && global_subrs);
    // A subroutine that calls itself, for the depth bound.
    const std::string self = cff_index_bytes({n(-107) + callsubr});
    auto self_subrs = cff::IndexView::read(self, 0);
    struct Case {
        const char* label;
        std::string charstring;
        std::optional<double> width;
    };
    // Worked cases: "index" pushes 5 5 0, and index copies the top-but-zero element giving 5 5 5;
    // hstem then sees three operands, so the width is 1000 + 5. "ifelse" compares 3 with 4 and
    // keeps the first operand, 1, giving 1001 after hmoveto. "roll" turns 1 2 w into w 1 2,
    // leaving w as the extra hstem operand. "put and get" stores w in slot 3 and reads it back.
    const Case cases[] = {
        {"hstem with width", w + n(0) + n(20) + hstem, 1500},
        {"hstem without", n(0) + n(20) + n(40) + n(20) + hstem, 600},
        {"vstem with width", w + n(0) + n(20) + vstem, 1500},
        {"hstemhm without", n(0) + n(20) + hstemhm, 600},
        {"vstemhm with width", w + n(0) + n(20) + n(40) + n(20) + vstemhm, 1500},
        {"hintmask with width and an implicit vstem", w + n(0) + n(20) + hintmask + "\x80", 1500},
        {"hintmask with an implicit vstem", n(0) + n(20) + hintmask + "\x80", 600},
        {"hintmask alone", hintmask + "\x80", 600},
        {"cntrmask with width", w + cntrmask + "\x80", 1500},
        {"rmoveto with width", w + n(10) + n(20) + rmoveto, 1500},
        {"rmoveto without", n(10) + n(20) + rmoveto, 600},
        {"hmoveto with width", w + n(5) + hmoveto, 1500},
        {"hmoveto without", n(5) + hmoveto, 600},
        {"vmoveto with width", w + n(5) + vmoveto, 1500},
        {"vmoveto without", n(5) + vmoveto, 600},
        {"endchar with width", w + endchar, 1500},
        {"endchar alone", endchar, 600},
        {"endchar as seac", n(0) + n(0) + n(65) + n(66) + endchar, 600},
        {"endchar as seac with width", w + n(0) + n(0) + n(65) + n(66) + endchar, 1500},
        {"drawing before any moveto", w + n(10) + n(10) + rlineto, 600},
        {"three-byte width", n(-2000) + n(5) + hmoveto, -1000},
        {"16.16 width", std::string("\xff\x00\x01\x80\x00", 5) + n(5) + hmoveto, 1001.5},
        {"moveto in a local subroutine", w + n(-107) + callsubr + endchar, 1500},
        {"width and hints in a local subroutine", n(-106) + callsubr + endchar, 1500},
        {"moveto in a global subroutine", w + n(-107) + callgsubr + endchar, 1500},
        {"global without width", n(-107) + callgsubr + endchar, 600},
        {"operands pushed two calls deep", w + n(-106) + callgsubr + hstem, 1500},
        {"operands pushed two calls deep, no width", n(-106) + callgsubr + hstem, 600},
        // 29 is callgsubr, not a five-byte number: "0 0 1 0 endchar" read
        // as one would give 256 + nominal.
        {"29 is no number", std::string("\x1d\x00\x00\x01\x00", 5) + endchar, std::nullopt},
        {"arithmetic before the hints", n(250) + n(2) + escaped(24) + n(0) + n(20) + hstem, 1500},
        {"div", n(1000) + n(2) + escaped(12) + n(5) + hmoveto, 1500},
        {"exch and drop", n(5) + w + escaped(28) + escaped(18) + n(5) + hmoveto, 1500},
        {"index", n(5) + n(5) + n(0) + escaped(29) + hstem, 1005},
        {"roll", n(1) + n(2) + w + n(3) + n(1) + escaped(30) + hstem, 1500},
        {"put and get", w + n(3) + escaped(20) + n(3) + escaped(21) + n(5) + hmoveto, 1500},
        {"ifelse", n(1) + n(2) + n(3) + n(4) + escaped(22) + n(5) + hmoveto, 1001},
        {"division by zero", n(1) + n(0) + escaped(12) + hmoveto, std::nullopt},
        {"random", escaped(23) + n(5) + hmoveto, std::nullopt},
        {"subroutine out of range", w + n(50) + callsubr + endchar, std::nullopt},
        {"call without an operand", callsubr + endchar, std::nullopt},
        {"return from the charstring", w + ret + endchar, std::nullopt},
        {"reserved operator", w + "\x02" + endchar, std::nullopt},
        {"number cut off", w + "\x1c\x01", std::nullopt},
        {"no operator", w, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // &* turns the optionals into raw pointers; the read succeeded, as asserted above.
        EXPECT_EQ(cff::charstring_width(c.charstring, &*local_subrs, &*global_subrs, 1000, 600), c.width);
    }
    // Without subroutines a call has nothing to follow; the rest reads alike.
    EXPECT_EQ(cff::cff_charstring_width(w + n(-107) + callsubr + endchar, 1000, 600), std::nullopt);
    EXPECT_EQ(cff::cff_charstring_width(w + n(5) + hmoveto, 1000, 600), 1500);
    // Bounds: ten nested calls, 48 operands, the operation count.
    EXPECT_EQ(cff::charstring_width(n(-107) + callsubr, &*self_subrs, nullptr, 1000, 600), std::nullopt);
    std::string deep;
    // 49 one-byte operands are one more than the 48 the stack holds, so endchar is never reached.
    for (int i = 0; i < 49; ++i) deep += n(1);
    EXPECT_EQ(cff::charstring_width(deep + endchar, nullptr, nullptr, 1000, 600), std::nullopt);
    // Dropping one byte leaves 48 operands, within the limit; an even count before hstem means no
    // width operand, hence 600.
    EXPECT_EQ(cff::charstring_width(deep.substr(1) + hstem, nullptr, nullptr, 1000, 600), 600);
    std::string busy;
    // Each pass is a one-byte push and a two-byte drop, 3 bytes; 600 passes exceed the operation
    // count while the first 300 (900 bytes) stay under it, so the bound lies between.
    for (int i = 0; i < 600; ++i) busy += n(1) + escaped(18);  // push and drop
    EXPECT_EQ(cff::charstring_width(busy + w + n(5) + hmoveto, nullptr, nullptr, 1000, 600), std::nullopt);
    EXPECT_EQ(cff::charstring_width(busy.substr(0, 3 * 300) + w + n(5) + hmoveto, nullptr, nullptr, 1000, 600), 1500);
}

TEST(CffCidGlyphWidth, ReadsWidthsThroughFdSelectAndPrivateDicts) {
    CidCff program;
    const std::string w500 = std::string("\xf8\x88", 2) + "\x0e";  // width operand 500, endchar
    // Four glyphs: endchar alone gives the default width, and w500 gives nominal plus 500.
    program.charstrings = {"\x0e", w500, "\x0e", w500};
    // FDSelect ranges: glyphs 0 and 1 use font DICT 0, glyphs 2 onward use font DICT 1.
    program.fd_ranges = {{0, 0}, {2, 1}};
    // Per font DICT, default then nominal width, as the cases show: glyph 0 is 250, glyph 1 is 0 +
    // 500, glyph 2 is 750, glyph 3 is 100 + 500 = 600, and glyph 4 does not exist.
    program.private_widths = {{250, 0}, {750, 100}};
    const std::string bytes = program.build();
    struct Case {
        uint32_t glyph;
        std::optional<double> width;
    };
    const Case cases[] = {{0, 250}, {1, 500}, {2, 750}, {3, 600}, {4, std::nullopt}};
    // The prepared reader parses the program once; each glyph is also asked of the one-shot
    // function so both paths are compared.
    auto reader = cff::WidthReader::open(bytes);
    ASSERT_TRUE(reader);
    for (const Case& c : cases) {
        auto width = cff::cff_cid_glyph_width(bytes, c.glyph);
        ASSERT_EQ(width.has_value(), c.width.has_value()) << c.glyph;
        if (width) EXPECT_NEAR(*width, *c.width, 1e-9) << c.glyph;
        EXPECT_EQ(reader->width(c.glyph), width) << "the prepared reader answers alike, glyph " << c.glyph;
    }
    // A FontMatrix of 0.002 doubles every width.
    CidCff wide = program;
    // Glyph 1's width of 500 doubled by the 0.002 matrix gives 1000.
    wide.font_matrix = std::string("\x1e\x0a\x00\x2f", 4) + "\x8b\x8b" + std::string("\x1e\x0a\x00\x2f", 4) + "\x8b\x8b";
    EXPECT_NEAR(*cff::cff_cid_glyph_width(wide.build(), 1), 1000, 1e-9);
    // Hostile: every cut of the program answers without reading past its end.
    for (size_t cut = 0; cut < bytes.size(); ++cut) (void)cff::cff_cid_glyph_width(bytes.substr(0, cut), 1);
    // The last Private DICT cut short: its glyphs lose their width, the others keep theirs.
    EXPECT_FALSE(cff::cff_cid_glyph_width(bytes.substr(0, bytes.size() - 3), 3));
    EXPECT_TRUE(cff::cff_cid_glyph_width(bytes.substr(0, bytes.size() - 3), 1));
}

TEST(CffCidGlyphWidth, PrivateWithOneOperandGivesNoWidth) {
    CidCff program;
    program.charstrings = {"\x0e"};
    program.fd_ranges = {{0, 0}};
    program.private_widths = {{250, 0}};
    std::string bytes = program.build();
    // The font DICT is "29 size 29 offset 18": turn the size into an operator.
    const std::string private_op = cff_op(18);
    // Searches back from five bytes before the Private operator for the last byte 29 at or before
    // that point.
    const size_t at = bytes.rfind(std::string(1, char(29)), bytes.rfind(private_op) - 5);
    ASSERT_NE(at, std::string::npos);
    // 0x8b is the one-byte 0, so the four bytes after it are no longer one operand and the Private
    // operator loses its operand pair.
    bytes[at] = char(0x8b);  // "0" then four bytes read as numbers and operators
    // A Private DICT with the wrong number of operands yields no width at all rather than a
    // default.
    EXPECT_FALSE(cff::cff_cid_glyph_width(bytes, 0));
}

TEST(CffWidthReader, NameKeyedProgramsReadTheTopPrivateDict) {
    CidCff program;
    program.cid_keyed = false;
    // Default 250, nominal 1000. Glyph 1 gives 1000 - 500 = 500; glyph 2 reaches local 0's 0 20
    // hstem through global 0, so -300 is the extra operand, giving 700; glyph 3 takes the same
    // path with no extra operand, giving 250.
    program.private_widths = {{250, 1000}};
    program.local_subrs = {n(0) + n(20) + hstem + ret};
    program.global_subrs = {n(-107) + callsubr + ret};
    program.charstrings = {endchar, n(-500) + n(5) + hmoveto + endchar, n(-300) + n(-107) + callgsubr + endchar,
                           n(-107) + callgsubr + endchar};
    const std::string bytes = program.build();
    auto reader = cff::WidthReader::open(bytes);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(reader->cid_keyed);
    const std::optional<double> expected[] = {250, 500, 700, 250, std::nullopt};
    // Glyph 4 is past the four charstrings and must give no advance.
    for (uint32_t glyph = 0; glyph < 5; ++glyph) EXPECT_EQ(reader->advance(glyph), expected[glyph]) << glyph;
    // FreeType reads the same program alike.
    auto library = cff::Library::create();
    auto face = cff::Face::open(*library, bytes);
    ASSERT_TRUE(face);
    EXPECT_FALSE(face->is_cid_keyed());
    // FreeType is only asked about the four existing glyphs.
    for (uint32_t glyph = 0; glyph < 4; ++glyph) EXPECT_EQ(face->advance(glyph), expected[glyph]) << glyph;
}

// The programs under tests/data/cff (see make_cff_fixtures.py there): each
// glyph's charstring width against the advance the font's 'hmtx' gives it,
// and against FreeType's reading of the bare program.
TEST(CffWidthReader, AgreesWithTheAdvancesOfRealPrograms) {
    struct Case {
        const char* file;
        bool cid_keyed;
    };
    const Case cases[] = {{"noto_sans_cjk_jp_subset.otf", true}, {"moveto_first.otf", false}};
    auto library = cff::Library::create();
    ASSERT_TRUE(library);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // LUMRET_SOURCE_DIR locates the fixture files independently of the working directory.
        const std::string otf = read_file((std::string(LUMRET_SOURCE_DIR) + "/tests/data/cff/" + c.file).c_str());
        const std::string program = cff_of_open_type(otf);
        auto metrics = fe::RawTrueType::parse(otf);
        auto reader = cff::WidthReader::open(program);
        auto face = cff::Face::open(*library, program);
        // glyph_count is an optional within the parsed metrics; it must be present for the loop
        // bound below.
        ASSERT_TRUE(metrics && metrics->glyph_count && reader && face);
        EXPECT_EQ(reader->cid_keyed, c.cid_keyed);
        // Equal counts make the loop below cover every charstring of the program.
        ASSERT_EQ(*metrics->glyph_count, reader->charstrings.count);
        for (uint32_t glyph = 0; glyph < *metrics->glyph_count; ++glyph) {
            auto advance = metrics->glyph_hor_advance(uint16_t(glyph));
            ASSERT_TRUE(advance);
            EXPECT_EQ(reader->advance(glyph), double(*advance)) << "glyph " << glyph;
            // FreeType numbers the glyphs of a CID-keyed program by CID.
            const uint32_t freetype_glyph = c.cid_keyed ? face->cid_of_glyph(glyph).value_or(0) : glyph;
            EXPECT_EQ(face->advance(freetype_glyph), double(*advance)) << "FreeType, glyph " << glyph;
        }
    }
    // The URW program against its metrics file, as the Type1C check reads it.
    auto reader = cff::WidthReader::open(nimbus_cff());
    auto face = cff::Face::open(*library, nimbus_cff());
    ASSERT_TRUE(reader && face);
    size_t compared = 0;
    for (const auto& [name, width] : afm_widths()) {
        auto glyph = face->glyph_of_name(name);
        if (!glyph) continue;
        // The advance is scaled by the matrix's 0.001 and back to thousandths; value_or(-1e9)
        // makes a missing width fail instead of being skipped. Tolerance is one unit.
        EXPECT_NEAR(reader->advance(*glyph).value_or(-1e9) * 0.001 * 1000, width, 1.0) << name;
        ++compared;
    }
    // More than 200 compared names guards against the loop passing because almost no name
    // resolved.
    EXPECT_GT(compared, 200u);
}

TEST(BareCff, AnswersNamesGlyphsAndAdvancesOfAnInstalledProgram) {
    // The cached bytes are empty when the font package is missing.
    ASSERT_FALSE(nimbus_cff().empty()) << "fonts-urw-base35 is not installed";
    ASSERT_TRUE(cff::is_bare_cff(nimbus_cff()));
    auto library = cff::Library::create();
    ASSERT_TRUE(library);
    auto face = cff::Face::open(*library, nimbus_cff());
    ASSERT_TRUE(face);
    EXPECT_FALSE(face->is_cid_keyed());
    EXPECT_EQ(face->glyph_name(0), ".notdef");
    EXPECT_EQ(face->glyph_of_name(".notdef"), 0u);
    EXPECT_EQ(face->glyph_of_name("no-such-glyph"), std::nullopt);
    auto a = face->glyph_of_name("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(face->glyph_name(*a), "A");
    // Character code 65 and the name "A" must lead to the same glyph.
    EXPECT_EQ(face->glyph_of_code(65), a);
    // value_or(0) turns a missing matrix into a scale that fails the exact check.
    const double scale = cff::font_matrix_scale(nimbus_cff()).value_or(0);
    EXPECT_DOUBLE_EQ(scale, 0.001);
    // Every advance agrees with the metrics file, in thousandths.
    const std::map<std::string, double> afm = afm_widths();
    size_t compared = 0;
    for (const auto& [name, width] : afm) {
        auto glyph = face->glyph_of_name(name);
        if (!glyph) continue;
        // Font units times the matrix scale times 1000 give thousandths, e.g. 667 × 0.001 × 1000 =
        // 667.
        EXPECT_NEAR(*face->advance(*glyph) * scale * 1000, width, 1.0) << name;
        ++compared;
    }
    EXPECT_GT(compared, 200u);
    const std::set<std::string> names = cff::type1c_program_char_names(*face);
    // The set collapses duplicates, so its size equalling the glyph count means every glyph has a
    // distinct name.
    EXPECT_EQ(names.size(), face->glyph_count());
    EXPECT_TRUE(names.count("A") && names.count(".notdef"));
}

TEST(BareCff, RefusesDamagedPrograms) {
    const std::string& good = nimbus_cff();
    // A Top DICT whose CharStrings offset lies past the end of the data.
    CidCff program;
    program.charstrings = {"\x0e"};
    program.fd_ranges = {{0, 0}};
    program.private_widths = {{0, 0}};
    std::string cid = program.build();
    // Find operator 17, the CharStrings entry of the Top DICT.
    const size_t op = cid.find(cff_op(17));
    ASSERT_NE(op, std::string::npos);
    // The four bytes just before the operator are overwritten with an offset far beyond the data.
    cid.replace(op - 4, 4, u32(0x7FFFFFF0));
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"half a program", good.substr(0, good.size() / 2)},
        {"header only", good.substr(0, 4)},
        {"version 2", std::string(1, '\2') + good.substr(1)},
        {"CharStrings offset past the end", cid},
        {"an sfnt file", read_file(kDejaVuSans)},
    };
    auto library = cff::Library::create();
    ASSERT_TRUE(library);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each damaged form must be rejected both by the quick test and by opening a face.
        EXPECT_FALSE(cff::is_bare_cff(c.bytes));
        EXPECT_FALSE(cff::Face::open(*library, c.bytes));
    }
    // The undamaged build is accepted, so the refusal above comes from the changed offset.
    EXPECT_TRUE(cff::is_bare_cff(program.build()));
}

// ---------------------------------------------------------------------------
// Type 1 programs

TEST(Type1Program, PfaPfbAndHexadecimalFormsDefineTheSameGlyphs) {
    ASSERT_FALSE(nimbus_pfa().empty()) << "fonts-urw-base35 is not installed";
    // split_pfa gives the clear-text part, the eexec binary part and the trailer.
    const Type1Parts parts = split_pfa(nimbus_pfa());
    const std::string pfb = pfb_from(parts);
    const std::string hex = hex_pfa_from(parts);
    // The PFB payload is the data of its segments joined, matching the three parts in order.
    EXPECT_TRUE(type1::type1_pfb_payload(pfb) == parts.clear + parts.binary + parts.trailer);
    // A PFA has no segment headers and comes back unchanged.
    EXPECT_TRUE(type1::type1_pfb_payload(nimbus_pfa()) == nimbus_pfa());

    const std::set<std::string> names = type1::type1_program_char_names(nimbus_pfa());
    // Every glyph named in the metrics file must be found by the scan of the program.
    for (const auto& [name, width] : afm_widths()) EXPECT_TRUE(names.count(name)) << name;
    EXPECT_TRUE(names.count(".notdef"));
    // All three forms must yield exactly the same name set.
    EXPECT_EQ(type1::type1_program_char_names(pfb), names);
    EXPECT_EQ(type1::type1_program_char_names(hex), names);
}

TEST(Type1Program, WidthMapAgreesWithTheMetricsFile) {
    // Widths keyed by glyph name, in thousandths of text space.
    const std::map<std::string, double> widths = fe::type1_width_map(nimbus_pfa());
    const std::map<std::string, double> afm = afm_widths();
    ASSERT_FALSE(afm.empty());
    for (const auto& [name, width] : afm) {
        auto it = widths.find(name);
        ASSERT_NE(it, widths.end()) << name;
        EXPECT_DOUBLE_EQ(it->second, width) << name;
    }
    // The PFB form of the same program gives an identical map.
    EXPECT_EQ(fe::type1_width_map(pfb_from(split_pfa(nimbus_pfa()))), widths);
}

// Latin Modern and some AMS Computer Modern glyphs compute an hsbw or sbw
// operand with div; Latin Modern also has names with "_" in them.
TEST(Type1Program, WidthMapEvaluatesDivBeforeTheWidth) {
    // Shadows the Type 2 n with the Type 1 number encoder.
    auto n = [](int32_t v) { return type1_number(v); };
    // 0 0 rmoveto endchar closes each glyph after its width operator.
    const std::string end = n(0) + n(0) + "\x15" + kType1Endchar;  // 0 0 rmoveto endchar
    // 30 ones plus 0 500 put 32 operands on the stack before hsbw, enough to drop the glyph.
    const std::string too_many = [&] {
        std::string numbers;
        for (int i = 0; i < 30; ++i) numbers += n(1);
        return numbers + n(0) + n(500) + kType1Hsbw + end;
    }();
    // Worked: "colon" gives 3495 / 14 ≈ 249.64; "chained" gives 7000 / 2 / 5 = 700; "sbw" takes
    // its width from the third operand, 1000 / 3. by_zero, div_underflow, callsubr_first and
    // too_many_operands yield no width.
    const std::string program = type1_program({
        {".notdef", n(0) + n(500) + kType1Hsbw + end},
        {"colon", n(84) + n(3495) + n(14) + kType1Div + kType1Hsbw + end},      // width 249.64
        {"beta", n(2987) + n(100) + kType1Div + n(565) + kType1Hsbw + end},     // the div is on the side bearing
        {"chained", n(0) + n(7000) + n(2) + kType1Div + n(5) + kType1Div + kType1Hsbw + end},
        {"sbw", n(0) + n(0) + n(1000) + n(3) + kType1Div + n(0) + kType1Sbw + end},
        {"f_k", n(27) + n(816) + kType1Hsbw + end},
        {"g", n(28) + n(500) + kType1Hsbw + end},  // after f_k, which must not end the scan
        {"by_zero", n(1) + n(0) + kType1Div + n(500) + kType1Hsbw + end},
        {"div_underflow", n(5) + kType1Div + n(500) + kType1Hsbw + end},
        {"callsubr_first", n(0) + kType1Callsubr + n(0) + n(500) + kType1Hsbw + end},
        {"too_many_operands", too_many},
    });
    const std::map<std::string, double> widths = fe::type1_width_map(program);
    const std::map<std::string, double> expected = {{".notdef", 500},         {"colon", 3495.0 / 14},
                                                     {"beta", 565},            {"chained", 700},
                                                     {"sbw", 1000.0 / 3},      {"f_k", 816},
                                                     {"g", 500}};
    // Equal sizes show the failing glyphs are absent from the map, not present with a wrong width.
    ASSERT_EQ(widths.size(), expected.size());
    for (const auto& [name, width] : expected) {
        ASSERT_TRUE(widths.contains(name)) << name;
        EXPECT_NEAR(widths.at(name), width, 1e-9) << name;
    }
    // The names agree with the ones the glyph scan finds.
    EXPECT_TRUE(type1::type1_program_char_names(program).contains("f_k"));
}

// Glyphs whose hsbw sits in a subroutine (as FontForge writes some fonts),
// reached through calls, returns and a hint-replacement othersubr.
TEST(Type1Program, WidthMapFollowsSubroutines) {
    auto n = [](int32_t v) { return type1_number(v); };
    // Encrypts a charstring with the charstring key 4330.
    auto e = [](const std::string& plain) { return type1_encrypt(plain, 4330); };
    const std::string end = n(0) + n(0) + "\x15" + kType1Endchar;
    const std::string call = kType1Callsubr;
    // From 6 on, subroutine i calls subroutine i - 1, down to 5 and its
    // width: a glyph calling subroutine 5 + k reaches it k + 1 calls deep.
    std::vector<std::string> subrs = {
        e(kType1Endchar),
        e(n(10) + n(600) + kType1Hsbw + kType1Return),    // 1: the width and back
        e(n(20) + n(700) + kType1Hsbw + end),             // 2: the whole glyph
        e(n(3) + n(4) + kType1Div + kType1Return),        // 3: a computed operand
        e(n(2) + call + kType1Return),                    // 4: one more level
        e(n(9999) + n(700) + kType1Hsbw + kType1Return),  // 5: a long number
    };
    // Subroutine 6 calls 5, 7 calls 6, up to 16 calling 15, so calling 5 + k is k + 1 calls deep.
    for (int level = 6; level <= 16; ++level) subrs.push_back(e(n(level - 1) + call + kType1Return));
    // An empty entry stands for an undefined subroutine slot.
    subrs.push_back("");  // 17: not defined
    const std::string program = type1_program_encrypted(
        {
            {"one", e(n(1) + call + end)},
            {"whole", e(n(2) + call)},
            {"two", e(n(4) + call)},
            {"div", e(n(3) + call + n(100) + kType1Hsbw + end)},         // 0.75 100 hsbw
            {"hint", e(n(1) + n(1) + n(3) + kType1Callothersubr + kType1Pop + call + end)},
            {"ten", e(n(14) + call)},                                      // ten calls deep
            {"eleven", e(n(15) + call)},                                   // one past the bound
            {"missing", e(n(17) + call + n(0) + n(500) + kType1Hsbw + end)},
            {"past_the_array", e(n(40) + call + n(0) + n(500) + kType1Hsbw + end)},
            {"fraction", e(n(1) + n(2) + kType1Div + call + end)},
            {"top_return", e(kType1Return + n(0) + n(500) + kType1Hsbw + end)},
            {"pop_alone", e(kType1Pop + n(0) + n(500) + kType1Hsbw + end)},
        },
        "%!PS-AdobeFont-1.0: Fixture 001.000", {}, subrs);
    // Worked: "div" calls subroutine 3, which leaves 3 / 4 = 0.75, then 100 hsbw gives 100. "hint"
    // runs othersubr 3 with operand 1, pops the 1 back and calls subroutine 1, giving 600. "ten"
    // calls 14, down to 5, which is ten calls. eleven, missing, past_the_array, fraction,
    // top_return and pop_alone get no entry.
    const std::map<std::string, double> expected = {
        {"one", 600}, {"whole", 700}, {"two", 700}, {"div", 100}, {"hint", 600}, {"ten", 700}};
    // Map equality makes every glyph outside the expected list a failure if it appears.
    EXPECT_EQ(fe::type1_width_map(program), expected);
    // The "|" spelling of the array's entries.
    EXPECT_EQ(fe::type1_width_map(type1_program_encrypted({{"one", e(n(1) + call + end)}},
                                                          "%!PS-AdobeFont-1.0: Fixture 001.000", kType1Bars, subrs)),
              (std::map<std::string, double>{{"one", 600}}));
}

// Widths are in thousandths of text space: a /FontMatrix other than the
// usual 1/1000 scales them by its x scale.
TEST(Type1Program, WidthMapAppliesTheFontMatrix) {
    auto n = [](int32_t v) { return type1_number(v); };
    const std::vector<std::pair<std::string, std::string>> glyphs = {
        {"A", n(0) + n(1200) + kType1Hsbw + kType1Endchar}};
    // The header carries no matrix of its own; each case appends its /FontMatrix line.
    const std::string header = "%!PS-AdobeFont-1.0: Fixture 001.000\n/PaintType 0 def\n";
    struct Case {
        const char* matrix;
        double width;
    };
    // Widths are the charstring's 1200 times the x scale times 1000: 1200 × 0.00048828125 × 1000 =
    // 585.9375, and 1200 × 0.0005 × 1000 = 600. A zero or non-numeric x scale or a non-array value
    // falls back to the default, keeping 1200.
    const Case cases[] = {
        {"/FontMatrix [0.00048828125 0 0 0.00048828125 0 0] readonly def", 585.9375},
        {"/FontMatrix [0.0005 0 0 0.0005 0 0] readonly def", 600},
        {"/FontMatrix{0.001 0 0 0.001 0 0}readonly def", 1200},
        {"/FontMatrix [1e-3 0 0 1e-3 0 0] def", 1200},
        {"", 1200},
        {"/FontMatrix [0 0 0 0.002 0 0] def", 1200},       // unusable: the default
        {"/FontMatrix [x 0 0 0.002 0 0] def", 1200},
        {"/FontMatrix 0.002 def", 1200},
    };
    for (const Case& c : cases) {
        const auto widths = fe::type1_width_map(type1_program(glyphs, header + c.matrix));
        ASSERT_TRUE(widths.contains("A")) << c.matrix;
        EXPECT_NEAR(widths.at("A"), c.width, 1e-9) << c.matrix;
    }
}

// Debian's Latin Modern fonts (lmodern, which setup installs) against
// their metrics files: every glyph's width, to a hundredth of a unit.
TEST(Type1Program, LatinModernWidthsAgreeWithTheMetricsFiles) {
    const std::string dir = "/usr/share/texmf/fonts/";
    // Four fonts of different designs, each compared to its own metrics file.
    for (const char* font : {"lmr10", "lmmi10", "lmbx12", "lmtt10"}) {
        SCOPED_TRACE(font);
        const std::string program = read_file((dir + "type1/public/lm/" + font + ".pfb").c_str());
        ASSERT_FALSE(program.empty()) << "lmodern is not installed";
        const std::map<std::string, double> afm = afm_widths((dir + "afm/public/lm/" + font + ".afm").c_str());
        ASSERT_FALSE(afm.empty());
        const std::map<std::string, double> widths = fe::type1_width_map(program);
        for (const auto& [name, width] : afm) {
            auto it = widths.find(name);
            ASSERT_NE(it, widths.end()) << name;
            // Widths computed with div need not be integers, hence the hundredth tolerance.
            EXPECT_NEAR(it->second, width, 0.01) << name;
        }
    }
}

TEST(Type1Program, DamagedProgramsGiveFewerNames) {
    const Type1Parts parts = split_pfa(nimbus_pfa());
    // The full name count of the intact program is the bound for the half-cut case.
    const size_t full = type1::type1_program_char_names(nimbus_pfa()).size();
    std::string long_segment = pfb_segment(1, parts.clear) + pfb_segment(2, parts.binary);
    // Past the first segment's 6-byte header and data lies the second header: marker, type, then a
    // four-byte little-endian length whose top byte is here set to 0x7F, claiming far more than
    // remains.
    long_segment[parts.clear.size() + 6 + 5] = char(0x7F);  // second length claims far more than remains
    struct Case {
        const char* label;
        std::string program;
        size_t most_names;
    };
    // most_names is an upper bound: damage may remove names but never add them. Three bytes do not
    // cover the four dropped lead bytes, so nothing decrypts.
    const Case cases[] = {
        {"eexec portion cut in half", parts.clear + parts.binary.substr(0, parts.binary.size() / 2), full - 1},
        {"eexec portion of three bytes", parts.clear + parts.binary.substr(0, 3), 0},
        {"no eexec", parts.clear.substr(0, parts.clear.find("eexec")), 0},
        {"second PFB segment claims too much", long_segment, 0},
        {"not a program", "hello", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_LE(type1::type1_program_char_names(c.program).size(), c.most_names);
        EXPECT_LE(fe::type1_width_map(c.program).size(), c.most_names);
    }
    // When the second segment over-claims, the payload stops after the first segment's data.
    EXPECT_TRUE(type1::type1_pfb_payload(long_segment) == parts.clear) << "only the first segment's data";
}

TEST(Type1Program, EexecPortionFormIsDetectedFromItsFirstBytes) {
    struct Case {
        const char* label;
        std::string after_eexec;
        std::string cipher;
    };
    // Hexadecimal is chosen when the first bytes after white space are hex digits; decoding skips
    // white space and stops at the first other byte. "abc" keeps the pair ab and drops c; a
    // non-digit among the first bytes makes the whole text binary.
    const Case cases[] = {
        {"hexadecimal after white space", "\r\n d9d6 5e\n41x", std::string("\xd9\xd6\x5e\x41", 4)},
        {"unpaired last digit dropped", "abc", std::string("\xab", 1)},
        {"binary when a byte is not a digit", "d9z6rest", "d9z6rest"},
        {"hexadecimal when the data end early", "d9", std::string("\xd9", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(type1::type1_eexec_ciphertext(c.after_eexec), c.cipher);
    }
    // The first four plain bytes are dropped; a charstring key and lenIV 0 keep them.
    EXPECT_EQ(type1::type1_decrypt("", 55665, 4), "");
    EXPECT_EQ(type1::type1_decrypt("abcdef", 55665, 4).size(), 2u);
    EXPECT_EQ(type1::type1_decrypt("abcdef", 4330, 0).size(), 6u);
}

TEST(Type1Program, CharStringNamesNeedAReadOperatorOrABrace) {
    // Programs whose private part is written in clear (a PFA whose eexec
    // portion decrypts to this text): encrypt by the inverse of the cipher.
    auto encrypt = [](const std::string& plain) {
        std::string cipher;
        uint32_t r = 55665;
        for (char p : std::string("abcd") + plain) {
            const uint8_t c = uint8_t(uint8_t(p) ^ (r >> 8));
            cipher.push_back(char(c));
            r = ((c + r) * 52845u + 22719u) & 0xFFFF;
        }
        return cipher;
    };
    struct Case {
        const char* label;
        std::string plain;
        std::set<std::string> names;
    };
    // Worked: "-3 RD" still names C; in "a length past the end" skipping 900 bytes runs off the
    // data, so B is never seen; in "white space" one delimiter byte follows RD, then the 5 bytes "
    // /z 1" are skipped, so z is no glyph.
    const Case cases[] = {
        {"RD and a brace", "/CharStrings 3 dict dup begin /A 5 RD xxxxx ND /B {x} /C -3 RD", {"A", "B", "C"}},
        {"-| instead of RD", "/CharStrings 2 dict /A 5 -| xxxxx |- /B 2 -| xx |-", {"A", "B"}},
        // The charstring's bytes are skipped, whatever they look like.
        {"a name inside charstring bytes", "/CharStrings 2 dict /A 8 RD /k8o{ 1 ND /B 1 -| x |-", {"A", "B"}},
        {"charstring bytes starting with white space", "/CharStrings /A 5 RD  /z 1 RD x /B 1 RD x", {"A", "B"}},
        {"a length past the end", "/CharStrings /A 900 RD /B 1 RD x", {"A"}},
        {"names before /CharStrings are not glyphs", "/Private 5 RD /CharStrings /Z 1 RD x", {"Z"}},
        {"invalid UTF-8 names are dropped", "/CharStrings /\xff 1 RD x /ok 1 RD x", {"ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each plain text becomes an eexec-encrypted PFA with a minimal clear-text header.
        const std::string program = "%!PS-AdobeFont-1.0: Test\ncurrentfile eexec\n" + encrypt(c.plain);
        EXPECT_EQ(type1::type1_program_char_names(program), c.names);
    }
}

// One byte, the operator's delimiter, separates RD (or -|) from the
// charstring: a charstring whose first encrypted byte is itself white space
// or NUL starts there, as pdfTeX's TeX Gyre and CM-Super subsets show.
TEST(Type1Program, CharStringStartsOneByteAfterItsOperator) {
    auto n = [](int32_t v) { return type1_number(v); };
    auto glyph = [&](int32_t width) { return n(0) + n(width) + kType1Hsbw + kType1Endchar; };
    // The first cipher byte is the first lead byte XOR the key's high byte.
    auto starting_with = [](char first, const std::string& plain) {
        return type1_encrypt(plain, 4330, std::string{char(first ^ (4330 >> 8)), 'b', 'c', 'd'});
    };
    const std::map<std::string, double> expected = {{".notdef", 500}, {"M", 833}, {"d", 556}};
    // Six white-space and NUL first bytes, each under both the RD and the -| spellings.
    for (const char first : {' ', '\f', '\r', '\n', '\t', '\0'}) {
        for (const Type1Spelling& spelling : {Type1Spelling{}, kType1Bars}) {
            SCOPED_TRACE(testing::Message() << "first byte " << int(first) << ", " << spelling.rd);
            const std::string m = starting_with(first, glyph(833));
            // Confirms the fixture really starts with the byte under test.
            ASSERT_EQ(m[0], first);
            const std::string program = type1_program_encrypted(
                {{".notdef", type1_encrypt(glyph(500), 4330)}, {"M", m}, {"d", starting_with(first, glyph(556))}},
                "%!PS-AdobeFont-1.0: Fixture 001.000", spelling);
            EXPECT_EQ(fe::type1_width_map(program), expected);
            EXPECT_EQ(type1::type1_program_char_names(program), (std::set<std::string>{".notdef", "M", "d"}));
            // The PFB form must read the same widths.
            EXPECT_EQ(fe::type1_width_map(pfb_from(split_pfa(program))), expected);
        }
    }
}

// Encrypted bytes after a glyph's program that read as "/name{" or
// "/name 3 RD" name no glyph.
TEST(Type1Program, NamesInsideCharStringBytesAreNoGlyphs) {
    auto n = [](int32_t v) { return type1_number(v); };
    // A's charstring decrypts to width 667; each tail is appended to its encrypted bytes.
    const std::string a = type1_encrypt(n(0) + n(667) + kType1Hsbw + kType1Endchar, 4330);
    for (const std::string& tail : {std::string("/k8o{"), std::string(" /zz 3 RD abc"), std::string("\n/C {")}) {
        SCOPED_TRACE(tail);
        const std::string program = type1_program_encrypted({{"A", a + tail}, {"B", a}});
        EXPECT_EQ(type1::type1_program_char_names(program), (std::set<std::string>{"A", "B"}));
        // The tail follows endchar, so A keeps width 667 and no glyph is taken from it.
        EXPECT_EQ(fe::type1_width_map(program), (std::map<std::string, double>{{"A", 667}, {"B", 667}}));
    }
}

// URW's base 35 fonts as Debian ships them: each program's glyph names are
// exactly those of its metrics file (which lists every glyph of the program,
// as fontTools reads them), with the same widths.
TEST(Type1Program, UrwBase35NamesAndWidthsAgreeWithTheirMetricsFiles) {
    const std::string dir = "/usr/share/fonts/type1/urw-base35/";
    size_t fonts = 0;
    for (const char* font :
         {"C059-BdIta", "C059-Bold", "C059-Italic", "C059-Roman", "D050000L", "NimbusMonoPS-Bold",
          "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic", "NimbusMonoPS-Regular", "NimbusRoman-Bold",
          "NimbusRoman-BoldItalic", "NimbusRoman-Italic", "NimbusRoman-Regular", "NimbusSans-Bold",
          "NimbusSans-BoldItalic", "NimbusSans-Italic", "NimbusSans-Regular", "NimbusSansNarrow-Bold",
          "NimbusSansNarrow-BoldOblique", "NimbusSansNarrow-Oblique", "NimbusSansNarrow-Regular", "P052-Bold",
          "P052-BoldItalic", "P052-Italic", "P052-Roman", "StandardSymbolsPS", "URWBookman-Demi",
          "URWBookman-DemiItalic", "URWBookman-Light", "URWBookman-LightItalic", "URWGothic-Book",
          "URWGothic-BookOblique", "URWGothic-Demi", "URWGothic-DemiOblique", "Z003-MediumItalic"}) {
        SCOPED_TRACE(font);
        const std::string program = read_file((dir + font + ".t1").c_str());
        ASSERT_FALSE(program.empty()) << "fonts-urw-base35 is not installed";
        const std::map<std::string, double> afm = afm_widths((dir + font + ".afm").c_str());
        std::set<std::string> afm_names;
        for (const auto& [name, width] : afm) afm_names.insert(name);
        // Set equality in both directions: no glyph is missed and none is invented.
        EXPECT_EQ(type1::type1_program_char_names(program), afm_names);
        // Names and widths are compared together as whole maps.
        EXPECT_EQ(fe::type1_width_map(program), afm);
        ++fonts;
    }
    // Counting confirms the loop ran for all 35 fonts.
    EXPECT_EQ(fonts, 35u);
}

TEST(Type1Program, ClearTextEncoding) {
    // Builds long literal arrays for the encoding cases.
    auto repeated = [](std::string_view text, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += text;
        return out;
    };
    struct Case {
        const char* label;
        std::string clear;
        std::map<uint8_t, std::string> codes;
        bool standard;
    };
    // Worked radix codes: 8#101 = 65, 16#42 = 66, 16#4a = 74, 2#1000011 = 67, 36#1Z = 36 + 35 =
    // 71, 10#68 = 68. 16#100 = 256 is out of range, bases 1 and 37 are outside 2 to 36, and
    // 2#11111111 = 255 is the one accepted.
    const Case cases[] = {
        {"built in a loop", "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\nreadonly def",
         {{65, "A"}}, false},
        {"names against their codes, as PostScript reads them",
         "/Encoding 256 array\n0 1 255{1 index exch/.notdef put}for\ndup 110/filledbox put dup 32/space put\nreadonly def",
         {{32, "space"}, {110, "filledbox"}}, false},
        {"standard", "/Encoding StandardEncoding def", {}, true},
        {"code out of range and bad names",
         "/Encoding 256 array dup 256 /x put dup 66 / put dup +67 /C put dup 0068 /D put dup 99999999999 /y put def",
         {{67, "C"}, {68, "D"}}, false},
        {"entries after def are ignored", "/Encoding 256 array def dup 65 /A put", {}, false},
        {"comment cuts the line", "/Encoding 256 array % dup 65 /A put\ndup 66 /B put def", {{66, "B"}}, false},
        {"no encoding", "/FontName /X def", {}, false},
        {"radix codes, digits of either case",
         "/Encoding 256 array dup 8#101 /A put dup 16#42 /B put dup 16#4a /J put dup 2#1000011 /C put "
         "dup 36#1Z /Z put dup 10#68 /D put def",
         {{65, "A"}, {66, "B"}, {67, "C"}, {68, "D"}, {71, "Z"}, {74, "J"}}, false},
        {"radix codes out of range or malformed",
         "/Encoding 256 array dup 16#100 /a put dup 8#9 /b put dup 1#0 /c put dup 37#1 /d put dup #41 /e put "
         "dup 16# /f put dup 16#4G /g put dup 8#777777777777777777777 /h put dup 2#11111111 /ydieresis put def",
         {{255, "ydieresis"}}, false},
        {"literal array: the n-th element names code n",
         "/Encoding [/.notdef /.notdef /B /A" + repeated(" /.notdef", 62) + " /A/B] readonly def",
         {{2, "B"}, {3, "A"}, {66, "A"}, {67, "B"}}, false},
        {"literal array: a nested array or procedure is one element, other tokens one each",
         "/Encoding [{/x /y} [/p /q] 12 notdef /E] readonly def", {{4, "E"}}, false},
        {"literal array: elements past 255 name no code",
         "/Encoding [" + repeated(" /.notdef", 255) + " /last /past] def", {{255, "last"}}, false},
        {"a literal array after something else is not the encoding",
         "/Encoding 256 array dup 65 /A put [/B /C] pop readonly def", {{65, "A"}}, false},
        {"literal array changed by puts before it is defined: each put names its code over the array's",
         "/Encoding [/.notdef /A" + repeated(" /.notdef", 97) + " /c] dup 99 /B put dup 16#01 /.notdef put dup 2 /C put "
         "readonly def",
         {{1, ".notdef"}, {2, "C"}, {99, "B"}}, false},
        {"literal array: the puts of a procedure inside it do not run, nor puts after def",
         "/Encoding [{dup 5 /x put} /A] readonly def dup 0 /B put", {{1, "A"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each clear text is wrapped in a header and the eexec line that ends the clear part.
        const fe::Type1ProgramEncoding encoding = fe::type1_program_encoding("%!PS-AdobeFont-1.0\n" + c.clear + "\ncurrentfile eexec\n");
        EXPECT_EQ(encoding.codes, c.codes);
        EXPECT_EQ(encoding.standard, c.standard);
    }
    // The installed program declares StandardEncoding.
    EXPECT_TRUE(fe::type1_program_encoding(nimbus_pfa()).standard);
}

TEST(Type1Program, EmbeddedEncodingReadsTheFontFileWithinTheLimit) {
    // Descriptor 2 names the stream as /FontFile and descriptor 4 names the same stream as
    // /FontFile2.
    const pdf::Document doc = document({{2, dict({{"FontFile", ref(3)}})},
                                        {3, stream({}, "%!PS-AdobeFont-1.0\n/Encoding 256 array dup 65 /A put def\n")},
                                        {4, dict({{"FontFile2", ref(3)}})}});
    auto read = [&](uint32_t descriptor, uint64_t limit) {
        const pdf::Dictionary font = dictionary({{"FontDescriptor", ref(descriptor)}});
        return fe::embedded_type1_program_encoding(doc, font, limit, 256);
    };
    // The result is both fallible and optional: ok() for errors, then presence of an encoding.
    auto encoding = read(2, 1 << 20);
    ASSERT_TRUE(encoding.ok());
    ASSERT_TRUE(*encoding);
    EXPECT_EQ((*encoding)->codes, (std::map<uint8_t, std::string>{{65, "A"}}));
    auto no_font_file = read(4, 1 << 20);
    ASSERT_TRUE(no_font_file.ok());
    EXPECT_FALSE(*no_font_file) << "only /FontFile is read";
    // A limit of 10 bytes is below the stream's length, so reading fails with the limit in the
    // error.
    auto too_large = read(2, 10);
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error(), error::PdfError::font_program_too_large(10));
}

TEST(Type1Program, CharSetNames) {
    struct Case {
        std::string charset;
        std::set<std::string> names;
    };
    // Only names after "/" count: "c" is skipped, an empty name after "/" is dropped, and a name
    // with an invalid UTF-8 byte is dropped; duplicates collapse in the set.
    const Case cases[] = {
        {"/a/b c/d", {"a", "b", "d"}},
        {"/space /a  /b", {"space", "a", "b"}},
        {"x/A", {"A"}},
        {"/ /A", {"A"}},
        {"/a\xff", {}},
        {"", {}},
        {"/b/a /b/.notdef", {".notdef", "a", "b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(type1::type1_charset_names(c.charset), c.names) << c.charset;
        // The views give the same names, sorted and distinct as the set keeps them.
        const std::vector<std::string_view> views = type1::type1_charset_name_views(c.charset);
        // std::equal with both ranges also requires equal lengths, so views must hold each name
        // once, in set order.
        EXPECT_TRUE(std::equal(views.begin(), views.end(), c.names.begin(), c.names.end())) << c.charset;
    }
}

// ---------------------------------------------------------------------------
// The Type 1 subset check on font dictionaries

struct SubsetCase {
    const char* label;
    std::string base_font;
    // The three optionals choose which descriptor entries and font-file streams a case gets.
    std::optional<std::string> charset;  // none: no /CharSet
    std::optional<std::string> font_file;
    std::optional<std::string> font_file3;  // a Type1C program
    // Expected findings as "list: message" strings, in the order the lists are read below.
    std::vector<std::string> findings;
};

TEST(Type1SubsetChecks, CharSetAgainstProgramGlyphs) {
    std::string all;
    // Every glyph name of the program as one CharSet string.
    for (const std::string& name : type1::type1_program_char_names(nimbus_pfa())) all += "/" + name;
    std::string cff_all;
    auto library = cff::Library::create();
    ASSERT_TRUE(library);
    auto face = cff::Face::open(*library, nimbus_cff());
    ASSERT_TRUE(face);
    for (const std::string& name : cff::type1c_program_char_names(*face)) cff_all += "/" + name;
    // A missing CharSet fails PDF/A-1 only, so it has a list of its own.
    const std::string missing = "type1_subset_charset_pdfa1: is a Type1 subset without a descriptor /CharSet string";
    // A CharSet naming a glyph the program lacks reports this same message, as a case below shows.
    const std::string omits = "type1_charset_pdfua1: has a descriptor /CharSet that omits a glyph from its embedded Type1 program";
    // A subset name is six letters and "+"; five do not count. Omitting .notdef is accepted.
    // Removing "/A" keeps the slash that follows, so neighbouring names stay intact; 8 is the
    // length of "/.notdef".
    const SubsetCase cases[] = {
        {"subset without CharSet", "ABCDEF+Times", std::nullopt, nimbus_pfa(), std::nullopt, {missing}},
        {"not a subset name", "Times", std::nullopt, nimbus_pfa(), std::nullopt, {}},
        {"five letters", "ABCDE+Times", std::nullopt, nimbus_pfa(), std::nullopt, {}},
        {"CharSet lists every glyph", "ABCDEF+Nimbus", all, nimbus_pfa(), std::nullopt, {}},
        {"CharSet lists every glyph but .notdef", "ABCDEF+Nimbus", all.substr(0, all.find("/.notdef")) +
                                                                     all.substr(all.find("/.notdef") + 8),
         nimbus_pfa(), std::nullopt, {}},
        {"CharSet lacks A", "ABCDEF+Nimbus", all.substr(0, all.find("/A/")) + all.substr(all.find("/A/") + 2),
         nimbus_pfa(), std::nullopt, {omits}},
        {"CharSet names a glyph the program lacks", "ABCDEF+Nimbus", all + "/zzz", nimbus_pfa(), std::nullopt, {omits}},
        {"no program", "ABCDEF+Nimbus", "/A", std::nullopt, std::nullopt, {}},
        {"program without recognised names", "ABCDEF+Nimbus", "/A", std::string("%!PS-AdobeFont-1.0\neexec\n"), std::nullopt, {}},
        {"invalid FontFile, Type1C FontFile3", "ABCDEF+Nimbus", cff_all, std::string("junk"), nimbus_cff(), {}},
        {"Type1C FontFile3 with a short CharSet", "ABCDEF+Nimbus", "/A/B", std::nullopt, nimbus_cff(), {omits}},
    };
    for (const SubsetCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::pair<uint32_t, pdf::Object>> objects;
        pdf::Dictionary descriptor = dictionary({{"Type", name("FontDescriptor")}});
        // /CharSet is added only when the case has one.
        if (c.charset) descriptor.entries.push_back({"CharSet", str(*c.charset)});
        if (c.font_file) {
            descriptor.entries.push_back({"FontFile", ref(3)});
            objects.push_back({3, stream({}, *c.font_file)});
        }
        if (c.font_file3) {
            descriptor.entries.push_back({"FontFile3", ref(4)});
            objects.push_back({4, stream(dictionary({{"Subtype", name("Type1C")}}), *c.font_file3)});
        }
        // The descriptor is object 2, which the font dictionary references.
        objects.push_back({2, pdf::Object{descriptor}});
        const pdf::Document doc = document(objects);
        const pdf::Dictionary font = dictionary({{"Type", name("Font")}, {"Subtype", name("Type1")},
                                                 {"BaseFont", name(c.base_font)}, {"FontDescriptor", ref(2)}});
        fe::FontEmbeddingSummary lists;
        // Each finding goes into the list named for its rule inside the summary.
        auto done = fe::inspect_type1_subset_font(doc, model::SafetyLimits{}, &*library, font, std::nullopt, "font", lists);
        ASSERT_TRUE(done.ok());
        std::vector<std::string> found;
        auto add = [&](const char* name, const report::FindingList& list) {
            if (list.empty()) return;
            // The first five characters of the first message are dropped, and "(mixed)" marks a
            // list whose entries differ.
            found.push_back(name + (": " + list.first().message.substr(5)) + (list.all_equal() ? "" : " (mixed)"));
        };
        // No case expects this list, so any finding in it fails the test.
        add("type1_subset_charset", lists.type1_subset_charset);
        add("type1_subset_charset_pdfa1", lists.type1_subset_charset_pdfa1);
        add("type1_charset_pdfua1", lists.type1_charset_pdfua1);
        EXPECT_EQ(found, c.findings);
    }
}

}  // namespace
}  // namespace lumret

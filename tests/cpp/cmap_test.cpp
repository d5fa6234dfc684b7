// CMap readers: the predefined store, the tokenizer and token parsers, the
// ToUnicode and encoding parsers, usecmap resolution, the decoder and the
// scanners of CMap text, with hostile texts that must stay bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "font_embedding.h"
#include "object_fixtures.h"
#include "predefined_cmaps.h"
#include "zlib_fixtures.h"

namespace lumret {
namespace {

using namespace fixtures;
using font_embedding::CmapDecoder;
using font_embedding::ParsedCmap;
using font_embedding::UnicodeCmap;
namespace fe = font_embedding;

// Byte limit passed as the stream limit to every resolve_cmap_decoder and cached_cmap_decoder call
// below, except where a test sets its own. At 33554432 bytes (32 MiB) it is far above any text
// built here, so only the test that passes 16 reaches a limit.
constexpr uint64_t default_stream_limit = 33554432;

// 64-bit FNV-1a with the standard offset basis and prime. Each byte is XORed in and the hash is
// then multiplied, wrapping modulo 2^64 through unsigned overflow. It only fingerprints stored
// CMap texts, so a test can pin their exact bytes without holding them. An empty view hashes to
// the offset basis itself.
uint64_t fnv1a(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    // Bytes are read as unsigned char so that values above 0x7F XOR in as 128 to 255. A
    // sign-extended char would set the hash's high bits and change the fingerprint of every text
    // with such bytes.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Looks up a predefined text and records a non-fatal failure naming it when it is missing. The
// empty view returned then lets the calling test go on and fail on its own size or content checks,
// rather than stop on an empty optional.
std::string_view stored(std::string_view name) {
    auto text = predefined_cmaps::get(name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or(std::string_view());
}

// Parses text with its usecmap bases resolved, starting from depth 0 and an empty set of names on
// the chain, as a top-level CMap starts. The set is local, so every call begins a fresh chain and
// no name carries over between calls.
std::optional<ParsedCmap> with_bases(std::string_view text) {
    std::set<std::string, std::less<>> names;
    return fe::parse_cmap_with_bases(text, names, 0);
}

// Any parse failure turns into the unavailable decoder, whose codes and decode both return
// nothing. Tests can therefore compare decoders directly without checking the parse first.
CmapDecoder decoder_of(std::string_view text) {
    auto parsed = with_bases(text);
    return parsed ? CmapDecoder::from_parsed(*parsed) : CmapDecoder::unavailable();
}

// ---------------------------------------------------------------------------
// The predefined store

TEST(PredefinedCmaps, ServesTheTextsByteExact) {
    // Expected length and FNV-1a fingerprint of one stored text. An edit to the stored bytes shows
    // up as a changed fingerprint, and a change of length also fails the size check.
    struct Case {
        const char* name;
        size_t size;
        uint64_t fnv;
    };
    const Case cases[] = {
        {"Identity-H", 7889, 0x7b4ebccdaa7e0628ULL},
        {"Identity-V", 2688, 0x7d96998a34486580ULL},
        {"UniCNS-UCS2-H", 326349, 0x609b28a2c650a371ULL},
        {"UniJIS-UCS2-H", 168597, 0xe31156cb0fdaf225ULL},
        {"H", 4941, 0x49036caf24b002abULL},
        {"Adobe-KR-9", 4412, 0x4399daa86c1d9bfbULL},
        {"UniGB-UTF8-V", 3115, 0x4a7d129cc8a7fe09ULL},
    };
    // A name missing from the store gives an empty view through stored(), so both checks fail as
    // well. Each check carries the name, so a failure shows which text differs.
    for (const Case& c : cases) {
        std::string_view text = stored(c.name);
        EXPECT_EQ(text.size(), c.size) << c.name;
        EXPECT_EQ(fnv1a(text), c.fnv) << c.name;
    }
}

TEST(PredefinedCmaps, HoldsTheListedNamesSortedForLookup) {
    // The store must list exactly 118 names. The comparator below orders by length first and then
    // bytewise, so "H" and "V" (one byte) come before "GB-H", and "GB-H" before "GB-EUC-H".
    std::vector<std::string_view> names = predefined_cmaps::names();
    ASSERT_EQ(names.size(), 118u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }));
    // Sum of the sizes of all 118 texts. It pins the whole store at 4,405,209 bytes, so adding,
    // dropping or resizing any text fails here even when the sampled cases above still match.
    size_t total = 0;
    for (std::string_view name : names) {
        std::string_view text = stored(name);
        total += text.size();
        // Every entry declares its own key as its name.
        EXPECT_NE(text.find("/CMapName /" + std::string(name) + " def"), std::string_view::npos) << name;
    }
    // poppler-data's texts and the Adobe-GB1-6 carried in data/cmaps.
    EXPECT_EQ(total, 4405209u);
}

// Every stored text equals the file it was built from, when poppler-data's
// files are where the build found them by default; "data/" paths are the
// repository's own.
TEST(PredefinedCmaps, EveryTextEqualsItsSourceFile) {
    // Fixed install path of poppler-data's CMap files. When it is absent the test is skipped
    // rather than failed, so machines without that package still pass.
    const std::filesystem::path cmap_dir = "/usr/share/poppler/cMap";
    if (!std::filesystem::is_directory(cmap_dir)) GTEST_SKIP() << "poppler-data is not installed";
    // The build's list of source files, found through LUMRET_SOURCE_DIR. Each line is a path
    // relative to cmap_dir, or, with a "data/" prefix, relative to the source tree.
    std::ifstream list(std::string(LUMRET_SOURCE_DIR) + "/src/predefined_cmaps.list");
    ASSERT_TRUE(list.good());
    size_t compared = 0;
    for (std::string line; std::getline(list, line);) {
        // Blank lines and lines starting with '#' are not entries, and they are not counted in
        // compared.
        if (line.empty() || line.front() == '#') continue;
        const std::filesystem::path path =
            line.starts_with("data/") ? std::filesystem::path(LUMRET_SOURCE_DIR) / line : cmap_dir / line;
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file.good()) << line;
        // Reads the whole file in binary mode through istreambuf_iterator, so line endings stay
        // exactly as stored. The extra parentheses around the first argument keep the line from
        // parsing as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The store is keyed by the file's base name. A listed line such as "dir/Name" is
        // therefore looked up as "Name", whichever directory it came from.
        const std::string name = std::filesystem::path(line).filename().string();
        EXPECT_EQ(predefined_cmaps::get(name), std::optional<std::string_view>(bytes)) << name;
        ++compared;
    }
    // Exactly 118 listed files must have been compared, the same count names() returns, so the
    // list and the store cover the same set.
    EXPECT_EQ(compared, 118u);
}

TEST(PredefinedCmaps, LookupIsExact) {
    // Lookup matches whole names byte for byte. Changed case, a leading space and a trailing NUL
    // all miss, and so does the empty name. The 11-byte view keeps the NUL that converting the
    // plain literal would drop.
    const std::pair<std::string_view, bool> cases[] = {
        {"Identity-H", true},
        {"identity-h", false},
        {" Identity-H", false},
        {std::string_view("Identity-H\0", 11), false},
        {"", false},
        {"Adobe-KR-9", true},
        {"Adobe-KR-10", false},
        {"Adobe-Korea1-2", true},
        {"Adobe-Korea1-3", false},
        {"Adobe-GB1-5", true},
        {"Adobe-GB1-6", true},  // carried in data/cmaps: poppler-data lacks it
        {"Adobe-GB1-7", false},
        {"Adobe-Japan2-0", true},
        {"Adobe-Japan2-1", false},
        {"Identity-UTF16-H", false},  // shipped by poppler-data, not a listed resource
    };
    for (const auto& [name, found] : cases) EXPECT_EQ(predefined_cmaps::get(name).has_value(), found) << name;
}

TEST(PredefinedCmaps, WritingModeIsVerticalExactlyForTheVNames) {
    for (std::string_view name : predefined_cmaps::names()) {
        // Vertical exactly when the name is "V" or ends in "-V", as in "UniJIS-UCS2-HW-V". Every
        // other stored name must declare writing mode 0.
        bool vertical = name == "V" || name.ends_with("-V");
        // The expectation always holds a value, so a stored text without a WMode entry (nullopt)
        // fails as well. Every stored text must therefore state its writing mode explicitly.
        EXPECT_EQ(fe::cmap_content_wmode(stored(name)), std::optional<int64_t>(vertical ? 1 : 0)) << name;
    }
}

TEST(PredefinedCmaps, UsecmapRelationsAreTheListedOnes) {
    // Every usecmap relation among the stored texts, keyed by the CMap that names a base. A stored
    // name absent from this map must name no base at all, so a stray usecmap in any other text
    // fails the loop below.
    const std::map<std::string_view, std::string_view> uses = {
        {"90ms-RKSJ-V", "90ms-RKSJ-H"},     {"90msp-RKSJ-V", "90msp-RKSJ-H"},
        {"90pv-RKSJ-V", "90pv-RKSJ-H"},     {"Add-RKSJ-V", "Add-RKSJ-H"},
        {"B5pc-V", "B5pc-H"},               {"ETen-B5-V", "ETen-B5-H"},
        {"ETenms-B5-H", "ETen-B5-H"},       {"ETenms-B5-V", "ETenms-B5-H"},
        {"EUC-V", "EUC-H"},                 {"Ext-RKSJ-V", "Ext-RKSJ-H"},
        {"GB-EUC-V", "GB-EUC-H"},           {"GB-V", "GB-H"},
        {"GBK-EUC-V", "GBK-EUC-H"},         {"GBK2K-V", "GBK2K-H"},
        {"GBKp-EUC-V", "GBKp-EUC-H"},       {"GBT-EUC-V", "GBT-EUC-H"},
        {"GBT-V", "GBT-H"},                 {"GBTpc-EUC-V", "GBTpc-EUC-H"},
        {"GBpc-EUC-V", "GBpc-EUC-H"},       {"HKscs-B5-V", "HKscs-B5-H"},
        {"Identity-V", "Identity-H"},       {"KSC-EUC-V", "KSC-EUC-H"},
        {"KSCms-UHC-HW-V", "KSCms-UHC-HW-H"}, {"KSCms-UHC-V", "KSCms-UHC-H"},
        {"KSCpc-EUC-V", "KSCpc-EUC-H"},     {"UniCNS-UCS2-V", "UniCNS-UCS2-H"},
        {"UniCNS-UTF16-V", "UniCNS-UTF16-H"}, {"UniGB-UCS2-V", "UniGB-UCS2-H"},
        {"UniGB-UTF16-V", "UniGB-UTF16-H"}, {"UniGB-UTF32-V", "UniGB-UTF32-H"},
        {"UniGB-UTF8-V", "UniGB-UTF8-H"},   {"UniJIS-UCS2-HW-H", "UniJIS-UCS2-H"},
        {"UniJIS-UCS2-HW-V", "UniJIS-UCS2-H"}, {"UniJIS-UCS2-V", "UniJIS-UCS2-H"},
        {"UniJIS-UTF16-V", "UniJIS-UTF16-H"}, {"UniKS-UCS2-V", "UniKS-UCS2-H"},
        {"UniKS-UTF16-V", "UniKS-UTF16-H"}, {"V", "H"},
    };
    // Pins the size because std::map silently keeps only one of two entries with the same key. A
    // duplicated or mistyped key would shrink the table and be caught here.
    ASSERT_EQ(uses.size(), 38u);
    for (std::string_view name : predefined_cmaps::names()) {
        auto it = uses.find(name);
        std::optional<std::string_view> expected;
        if (it != uses.end()) expected = it->second;
        EXPECT_EQ(fe::cmap_usecmap_name(stored(name)), expected) << name;
    }
}

TEST(PredefinedCmaps, EveryCharacterCodeCmapParsesWithItsBases) {
    for (std::string_view name : predefined_cmaps::names()) {
        // with_bases resolves each text's own usecmap through the store. A text whose base chain
        // cannot be read, or that ends with no code space, fails here.
        auto parsed = with_bases(stored(name));
        ASSERT_TRUE(parsed.has_value()) << name;
        EXPECT_FALSE(parsed->code_spaces.empty()) << name;
    }
}

TEST(PredefinedCmaps, SystemInfoIsTheTextsOwn) {
    struct Case {
        const char* name;
        const char* ordering;
        uint32_t supplement;
    };
    // cmap_bytes_system_info reads only the given text and never follows usecmap. Registry is
    // "Adobe" in every case, and only Ordering and Supplement vary.
    const Case cases[] = {
        {"UniJIS-UCS2-H", "Japan1", 4},
        {"V", "Japan1", 1},  // its own dictionary, not that of its base H
        {"Identity-H", "Identity", 0},
        {"Adobe-KR-UCS2", "Adobe_KR_UCS2", 9},
        {"UniGB-UTF16-H", "GB1", 5},  // poppler-data's texts declare 5, not 6
        {"Adobe-GB1-6", "GB1", 6},
    };
    for (const Case& c : cases) {
        auto info = fe::cmap_bytes_system_info(stored(c.name));
        ASSERT_TRUE(info.has_value()) << c.name;
        EXPECT_EQ(*info, (fe::CidSystemInfo{"Adobe", c.ordering, c.supplement})) << c.name;
    }
}

TEST(PredefinedCmaps, SystemInfoOfHandWrittenTexts) {
    // The reader needs all three keys and reads strings between balanced parentheses, empty or
    // with spaces, with no white space needed around delimiters. A Supplement followed by a name
    // is passed over and the next Supplement read. A leading '+' is accepted. A key inside a '%'
    // comment does not count, so the third case lacks its Supplement.
    const std::pair<std::string_view, std::optional<fe::CidSystemInfo>> cases[] = {
        {"/Registry (Adobe) /Ordering (Japan1) /Supplement /x /Supplement 2",
         fe::CidSystemInfo{"Adobe", "Japan1", 2}},
        {"/Supplement 2 /Registry (Adobe)", std::nullopt},
        {"%/Supplement 9\n/Registry (A) /Ordering (B)", std::nullopt},
        {"/Registry () /Ordering (B) /Supplement +3", fe::CidSystemInfo{"", "B", 3}},
        {"/Registry (Ado be) /Ordering (B) /Supplement 1", fe::CidSystemInfo{"Ado be", "B", 1}},
        {"/Registry(Adobe)/Ordering(Japan1)/Supplement 2", fe::CidSystemInfo{"Adobe", "Japan1", 2}},
        {"/Registry", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(fe::cmap_bytes_system_info(text), expected) << text;
}

TEST(PredefinedCmaps, Table118Set) {
    // Stored names outside the accepted set, such as "GB-H" and "UniGB-UTF8-H", are rejected,
    // along with the empty name. Lowercase "h" is rejected too, so matching is case-sensitive.
    for (std::string_view name : {"GB-H", "90pv-RKSJ-V", "KSCpc-EUC-V", "UniGB-UTF8-H", "Adobe-Japan1-6", "", "h"})
        EXPECT_FALSE(fe::is_pdfa_2_3_predefined_cmap(name)) << name;
    size_t accepted = 0;
    // Each bool adds as 0 or 1. The sum counts the stored names that are accepted, which must be
    // 61 of the 118.
    for (std::string_view name : predefined_cmaps::names()) accepted += fe::is_pdfa_2_3_predefined_cmap(name);
    EXPECT_EQ(accepted, 61u);
    for (std::string_view name : {"H", "V", "Identity-V", "UniJIS-UCS2-HW-V", "90pv-RKSJ-H", "KSCpc-EUC-H"})
        EXPECT_TRUE(fe::is_pdfa_2_3_predefined_cmap(name)) << name;
}

// ---------------------------------------------------------------------------
// Tokenizer and token parsers

TEST(CmapTokens, SplitsAtWhiteSpaceAndCutsComments) {
    using V = std::vector<std::string_view>;
    // Tab, form feed, CR, LF and runs of spaces all separate tokens, and no empty tokens come out.
    // NUL is not white space to the tokenizer, so "a\0b" stays one three-byte token, and empty
    // input gives no tokens.
    EXPECT_EQ(fe::cmap_tokens("a\tb\fc\r\nd  e"), (V{"a", "b", "c", "d", "e"}));
    // '%' outside a string starts a comment that runs to the end of the line. "b c" are dropped
    // and tokenizing resumes at "d" after the newline.
    EXPECT_EQ(fe::cmap_tokens("a%b c\nd"), (V{"a", "d"}));
    EXPECT_EQ(fe::cmap_tokens(std::string_view("a\0b", 3)), (V{std::string_view("a\0b", 3)}));
    EXPECT_EQ(fe::cmap_tokens(""), V{});
}

// Delimiters end a token as white space does; strings, names, brackets and
// dictionary brackets stand on their own.
TEST(CmapTokens, DelimitersEndTokens) {
    using V = std::vector<std::string_view>;
    // A hex string may hold white space ("<0 1>" is one token) but ends at any character that is
    // not a hex digit. So "<0g>" splits into three tokens, and "<01%x" ends at '%', which then
    // opens a comment. A literal string nests balanced parentheses, honours backslash escapes and
    // keeps '%' as text. An unclosed string runs to the end, and a stray ')' is a token of its
    // own.
    const std::pair<std::string_view, V> cases[] = {
        {"<01><0041>", {"<01>", "<0041>"}},
        {"<01> [<03><04>]", {"<01>", "[", "<03>", "<04>", "]"}},
        {"1 beginbfchar<01><0041>endbfchar", {"1", "beginbfchar", "<01>", "<0041>", "endbfchar"}},
        {"/Registry(Adobe)/Ordering (Japan 1) def", {"/Registry", "(Adobe)", "/Ordering", "(Japan 1)", "def"}},
        {"(a(b)c\\)d)e", {"(a(b)c\\)d)", "e"}},
        {"(100%) 1", {"(100%)", "1"}},
        {"<</WMode 1>>{x}", {"<<", "/WMode", "1", ">>", "{", "x", "}"}},
        {"/Identity-H/usecmap", {"/Identity-H", "/usecmap"}},
        {"<0 1> <01%x\n", {"<0 1>", "<01"}},
        {"<0g>", {"<0", "g", ">"}},
        {"a) b", {"a", ")", "b"}},
        {"(open", {"(open"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(fe::cmap_tokens(text), expected) << text;
}

TEST(CmapTokens, IntegerParsers) {
    // parse_cmap_integer takes a whole token: at most one leading '+', then decimal digits only,
    // up to 4294967295 (UINT32_MAX). One more overflows to nullopt. A '-', a bare '+', trailing
    // letters and "++" all fail.
    const std::pair<std::string_view, std::optional<uint32_t>> unsigned_cases[] = {
        {"0", 0u}, {"+7", 7u}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {"1a", std::nullopt}, {"++1", std::nullopt},
    };
    for (const auto& [token, expected] : unsigned_cases) EXPECT_EQ(fe::parse_cmap_integer(token), expected) << token;

    // parse_ascii_integer skips surrounding white space and takes a leading '-' but not '+'. Text
    // after the digits such as "x" or " /Name" still gives the number, yet a second number or sign
    // after them ("1 2", "1-2") fails. Values past int64 fail.
    const std::pair<std::string_view, std::optional<int64_t>> ascii_cases[] = {
        {"\n-1 ", -1}, {" 4 /Name", 4}, {"4x", 4}, {"", std::nullopt}, {"1 2", std::nullopt},
        {"1-2", std::nullopt}, {"+1", std::nullopt}, {"-", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : ascii_cases) EXPECT_EQ(fe::parse_ascii_integer(text), expected) << text;
}

TEST(CmapTokens, HexStringParsers) {
    // parse_cmap_bytes needs a closing '>' and a nonzero, even count of hex digits, in either
    // case. White space among the digits is skipped, but NUL is not white space. "<>" and "< >"
    // hold no digits, "<0 41>" leaves three digits, and all of them fail.
    const std::pair<std::string_view, std::optional<std::string>> byte_cases[] = {
        {"<00>", std::string(1, '\0')}, {"<aBcD>", std::string("\xAB\xCD")}, {"<>", std::nullopt},
        {"<0>", std::nullopt}, {"<000>", std::nullopt}, {"<0g>", std::nullopt}, {"<01", std::nullopt},
        {"<0102030405>", std::string("\x01\x02\x03\x04\x05")},
        // White space between digits is ignored; the digits left must pair up.
        {"<0066 0069>", std::string("\x00\x66\x00\x69", 4)}, {"<0 0 4 1>", std::string("\x00\x41", 2)},
        {"<00\r\n41>", std::string("\x00\x41", 2)}, {"<\t41\f>", std::string("\x41")},
        {"< >", std::nullopt}, {"<0 41>", std::nullopt}, {"<00 4g>", std::nullopt},
        {std::string_view("<00\0" "41>", 6), std::nullopt},  // NUL is no white space here
    };
    for (const auto& [token, expected] : byte_cases) EXPECT_EQ(fe::parse_cmap_bytes(token), expected) << token;

    // A code key holds the byte length and the big-endian value. Only lengths 1 to 4 fit the
    // 32-bit value, so five bytes fail with or without spaces. For example, "<8 140>" drops its
    // space, leaving digits 8140: two bytes, value 0x8140. "<81 4>" leaves three digits and fails.
    const std::pair<std::string_view, std::optional<fe::CmapCodeKey>> code_cases[] = {
        {"<41>", fe::CmapCodeKey{1, 0x41}}, {"<8140>", fe::CmapCodeKey{2, 0x8140}},
        {"<FFFFFFFF>", fe::CmapCodeKey{4, 0xFFFFFFFF}}, {"<0102030405>", std::nullopt}, {"<>", std::nullopt},
        // The length is the number of bytes the digits make, white space aside.
        {"<81 40>", fe::CmapCodeKey{2, 0x8140}}, {"<0 0 0 0 0 0 4 1>", fe::CmapCodeKey{4, 0x41}},
        {"<01 02 03 04 05>", std::nullopt}, {"< 41\n>", fe::CmapCodeKey{1, 0x41}}, {"<8 140>", fe::CmapCodeKey{2, 0x8140}},
        {"<81 4>", std::nullopt},
    };
    for (const auto& [token, expected] : code_cases) EXPECT_EQ(fe::parse_cmap_code(token), expected) << token;

    // value_bytes writes the value big-endian into exactly the requested width. A wider width pads
    // with leading zero bytes (0x01020304 in six bytes gives 00 00 01 02 03 04). A narrower one
    // keeps only the low bytes (one byte gives 04).
    EXPECT_EQ(fe::value_bytes(0x0102, 2), std::string("\x01\x02"));
    EXPECT_EQ(fe::value_bytes(0x01020304, 6), std::string("\0\0\x01\x02\x03\x04", 6));
    EXPECT_EQ(fe::value_bytes(0x01020304, 1), std::string("\x04"));
}

TEST(CmapTokens, ValidUnicodeBytes) {
    // Valid means nonempty, of even length, with every surrogate in high-then-low order. 0x0000
    // and 0xFFFE count as valid here. A lone high surrogate, a reversed pair, and a high surrogate
    // followed by an ordinary unit all fail.
    const std::pair<std::string_view, bool> cases[] = {
        {std::string_view("\0A", 2), true},     {std::string_view("\0\0", 2), true},
        {"\xFF\xFE", true},                     {"", false},
        {std::string_view("\0", 1), false},     {std::string_view("\xD8\x00\xDC\x00", 4), true},
        {std::string_view("\xD8\x00", 2), false}, {std::string_view("\xDC\x00\xD8\x00", 4), false},
        {std::string_view("\xD8\x00\x00\x41", 4), false},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(fe::valid_unicode_bytes(bytes), expected);
}

// ---------------------------------------------------------------------------
// ToUnicode CMaps

std::optional<UnicodeCmap> to_unicode(std::string_view text) { return UnicodeCmap::parse(text); }

// bfchar and bfrange sections feed one map. In a range the destination's last unit counts up once
// per code: <10>..<12> from 00FF gives 00FF, 0100 and 0101, the increment carrying into the high
// byte. A multi-unit destination varies only its final unit, so 0046 0046 0049 becomes ...004A for
// the next code.
TEST(UnicodeCmapParse, ReadsCharsAndRanges) {
    auto cmap = to_unicode(
        "/CIDInit /ProcSet findresource begin\n"
        "2 beginbfchar <01> <0041> <0002> <00420043> endbfchar\n"
        "1 beginbfrange <10> <12> <00FF> endbfrange\n"
        "1 beginbfrange <01> <02> <004600460049> endbfrange\n");
    ASSERT_TRUE(cmap.has_value());
    const std::map<std::string, std::string> expected = {
        {"\x01", std::string("\x00\x46\x00\x46\x00\x49", 6)},  // the later range replaces the bfchar
        {"\x02", std::string("\x00\x46\x00\x46\x00\x4A", 6)},
        {std::string("\x00\x02", 2), std::string("\x00\x42\x00\x43", 4)},
        {"\x10", std::string("\x00\xFF", 2)},
        {"\x11", std::string("\x01\x00", 2)},  // the increment carries
        {"\x12", std::string("\x01\x01", 2)},
    };
    // expanded() materializes every mapped code into a map from code bytes to UTF-16BE bytes, so
    // whole contents compare at once. No value here is 0000, FEFF or FFFE, so the disallowed flag
    // stays false.
    EXPECT_EQ(cmap->expanded(), expected);
    EXPECT_FALSE(cmap->has_disallowed_value);
}

TEST(UnicodeCmapParse, MalformedTexts) {
    // Each case makes the whole parse fail, unlike the bad destinations in the next test. The
    // cases are: a count above the entries present, a name as destination, a range of 65,537 codes
    // (00000000..00010000), range bounds of unequal length or with low above high, no mapping
    // section at all, and an empty section only.
    const std::pair<const char*, std::string_view> cases[] = {
        {"count past the entries", "2 beginbfchar <01> <0041> endbfchar"},
        {"name destination", "1 beginbfchar <01> /A endbfchar"},
        {"65,537 codes", "1 beginbfrange <00000000> <00010000> <0041> endbfrange"},
        {"unequal lengths", "1 beginbfrange <01> <0002> <0041> endbfrange"},
        {"low above high", "1 beginbfrange <02> <01> <0041> endbfrange"},
        {"no section", "/CMapName /X def"},
        {"count zero only", "0 beginbfchar endbfchar"},
    };
    for (const auto& [label, text] : cases) EXPECT_FALSE(to_unicode(text).has_value()) << label;
}

// A destination that is not valid UTF-16BE leaves its own codes unmapped and
// no others; the CMap is not malformed for it. A range whose destination as
// written is bad maps none of its codes; one that counts up into unpaired
// surrogates loses those codes only. Values are judged on what is mapped.
TEST(UnicodeCmapParse, UnusableDestinationsLeaveOnlyTheirCodesUnmapped) {
    using M = std::map<std::string, std::string>;
    // label names the case in SCOPED_TRACE. expected is the exact expanded map. disallowed says
    // whether a mapped value holds the unit 0000, FEFF or FFFE.
    struct Case {
        const char* label;
        std::string_view text;
        M expected;
        bool disallowed = false;
    };
    const std::string a("\x00\x41", 2);
    const std::string smiley("\xD8\x3D\xDF\xFF", 4);
    // For example, <01>..<03> from D7FE gives D7FE, D7FF and then D800, a lone high surrogate, so
    // only code 03 is dropped. In "a mapped code's value counts", <41> maps to the valid 0000 and
    // raises the flag, while <42> (lone DC00) is dropped. In the case before, 0000DC00 is invalid
    // as a whole, so its 0000 never counts.
    const Case cases[] = {
        {"a one-byte range destination", "1 beginbfrange <C5> <D6> <C5> endbfrange 1 beginbfchar <41> <0041> endbfchar",
         M{{"\x41", a}}},
        {"an empty destination", "2 beginbfchar <41> <0041> <42> <> endbfchar", M{{"\x41", a}}},
        {"three bytes", "2 beginbfchar <41> <0041> <42> <C5D6C5> endbfchar", M{{"\x41", a}}},
        {"an unpaired digit", "2 beginbfchar <41> <0041> <42> <004> endbfchar", M{{"\x41", a}}},
        {"a lone low surrogate", "2 beginbfchar <41> <0041> <42> <DC00> endbfchar", M{{"\x41", a}}},
        {"a lone high surrogate", "2 beginbfchar <41> <0041> <42> <D800> endbfchar", M{{"\x41", a}}},
        // Only the codes whose destinations are unpaired surrogates go.
        {"a range counting into the surrogates", "1 beginbfrange <01> <03> <D7FE> endbfrange",
         M{{"\x01", std::string("\xD7\xFE", 2)}, {"\x02", std::string("\xD7\xFF", 2)}}},
        {"a range counting out of a surrogate pair", "1 beginbfrange <01> <02> <D83DDFFF> endbfrange",
         M{{"\x01", smiley}}},
        // The second code's lead unit leaves the low surrogates that pair
        // with the fixed high one: unmapped, and its U+0000 does not count.
        {"a range counting past a fixed high surrogate's pair", "1 beginbfrange <01> <02> <D83DDFFFFFFF> endbfrange",
         M{{"\x01", std::string("\xD8\x3D\xDF\xFF\xFF\xFF", 6)}}},
        {"a bad destination written for a range", "1 beginbfrange <01> <02> <0041D83DDBFF> endbfrange", M{}},
        // Written as a lone low surrogate: the range's later codes go too,
        // though they would count up to U+E000.
        {"a range whose first destination is bad", "1 beginbfrange <01> <02> <DFFF> endbfrange", M{}},
        {"a later bad entry replaces a mapping", "1 beginbfchar <41> <0041> endbfchar 1 beginbfchar <41> <41> endbfchar",
         M{}},
        {"a later entry replaces a bad one", "1 beginbfchar <41> <41> endbfchar 1 beginbfchar <41> <0041> endbfchar",
         M{{"\x41", a}}},
        {"an unmapped code's value does not count", "2 beginbfchar <41> <0000DC00> <42> <0041> endbfchar",
         M{{"\x42", a}}},
        {"a mapped code's value counts", "2 beginbfchar <41> <0000> <42> <DC00> endbfchar",
         M{{"\x41", std::string("\x00\x00", 2)}}, true},
        {"no usable destination at all", "1 beginbfchar <41> <41> endbfchar", M{}},
    };
    // Besides the exact map and flag, every destination that survives must itself pass
    // valid_unicode_bytes. The parser keeps that rule for everything it maps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto cmap = to_unicode(c.text);
        ASSERT_TRUE(cmap.has_value());
        EXPECT_EQ(cmap->expanded(), c.expected);
        EXPECT_EQ(cmap->has_disallowed_value, c.disallowed);
        for (const auto& [code, text] : cmap->expanded()) EXPECT_TRUE(fe::valid_unicode_bytes(text));
    }
}

// Strings written against each other, or against brackets and keywords,
// are separate tokens in every section.
TEST(UnicodeCmapParse, BackToBackStrings) {
    using M = std::map<std::string, std::string>;
    // The same pairs written without spaces between strings, or against "beginbfchar", "[" and
    // "]", must read as if spaced. A codespacerange section before the mappings adds no entries of
    // its own.
    const std::pair<std::string_view, M> cases[] = {
        {"1 beginbfchar <01><0041> endbfchar", {{"\x01", std::string("\x00\x41", 2)}}},
        {"2 beginbfchar<01><0041><02><0042>endbfchar",
         {{"\x01", std::string("\x00\x41", 2)}, {"\x02", std::string("\x00\x42", 2)}}},
        {"1 beginbfrange <01><02><0061> endbfrange",
         {{"\x01", std::string("\x00\x61", 2)}, {"\x02", std::string("\x00\x62", 2)}}},
        {"1 beginbfrange<01><02>[<0041><0042>]endbfrange",
         {{"\x01", std::string("\x00\x41", 2)}, {"\x02", std::string("\x00\x42", 2)}}},
        {"1 begincodespacerange<00><FF>endcodespacerange 1 beginbfchar <20><0020> endbfchar",
         {{"\x20", std::string("\x00\x20", 2)}}},
    };
    for (const auto& [text, expected] : cases) {
        auto cmap = to_unicode(text);
        ASSERT_TRUE(cmap.has_value()) << text;
        EXPECT_EQ(cmap->expanded(), expected) << text;
    }
}

// White space inside hexadecimal strings is ignored wherever a ToUnicode
// CMap holds them: sources, range bounds, destinations and array members.
TEST(UnicodeCmapParse, HexStringsWithWhiteSpaceInside) {
    using M = std::map<std::string, std::string>;
    const std::string fi("\x00\x66\x00\x69", 4);
    const std::string smiley("\xD8\x3D\xDE\x00", 4);
    // Destination bytes are the same whether or not the digits are split by spaces, tabs or line
    // breaks. "<D83D\r\nDE00>" still reads as a surrogate pair.
    const std::pair<std::string_view, std::optional<M>> cases[] = {
        {"1 beginbfchar <01> <0066 0069> endbfchar", M{{"\x01", fi}}},
        {"1 beginbfchar <00\n01> <D83D\r\nDE00> endbfchar", M{{std::string("\x00\x01", 2), smiley}}},
        {"1 beginbfchar <0\t1> <00\t66\t00\t69> endbfchar", M{{"\x01", fi}}},
        {"1 beginbfrange <00 01> <00 02> <00 61> endbfrange",
         M{{std::string("\x00\x01", 2), std::string("\x00\x61", 2)},
           {std::string("\x00\x02", 2), std::string("\x00\x62", 2)}}},
        {"1 beginbfrange <01> <02> [<0066 0069> <D83D DE00>] endbfrange", M{{"\x01", fi}, {"\x02", smiley}}},
        {"1 beginbfrange <01> <02> [<0066\n0069><D83D\nDE00>] endbfrange", M{{"\x01", fi}, {"\x02", smiley}}},
        // A destination of an odd number of digits, or none, maps nothing,
        // as without white space; an odd source is malformed.
        {"1 beginbfchar <01> <0066 069> endbfchar", M{}},
        {"1 beginbfrange <01> <02> [<0041> <0 42>] endbfrange", M{{"\x01", std::string("\x00\x41", 2)}}},
        {"1 beginbfchar <01> < > endbfchar", M{}},
        {"1 beginbfchar <0 10> <0041> endbfchar", std::nullopt},
    };
    // has_value must agree first. The map is compared only when a CMap came back, since a nullopt
    // expectation has no map to dereference.
    for (const auto& [text, expected] : cases) {
        auto cmap = to_unicode(text);
        ASSERT_EQ(cmap.has_value(), expected.has_value()) << text;
        if (cmap) EXPECT_EQ(cmap->expanded(), *expected) << text;
    }
}

// A bfrange whose destination is an array gives the range's codes, in order,
// the array's strings, each judged as a destination of its own.
TEST(UnicodeCmapParse, ArrayDestinations) {
    using M = std::map<std::string, std::string>;
    struct Case {
        const char* label;
        std::string_view text;
        std::optional<M> expected;  // none: malformed
        bool disallowed = false;
    };
    const std::string fi("\x00\x66\x00\x69", 4);
    // The array must hold exactly one string per code of the range. Too few, too many, an empty
    // array, or any member that is not a hex string (a name, a number, a nested array) fails the
    // parse, as do an unclosed array and an array inside bfchar. A member that is an invalid
    // string drops only its own code, and its FEFF, as in <FEFFDC00>, does not raise the flag.
    const Case cases[] = {
        {"one string per code", "1 beginbfrange <0003> <0005> [<0041> <00660069> <D83DDE00>] endbfrange",
         M{{std::string("\x00\x03", 2), std::string("\x00\x41", 2)}, {std::string("\x00\x04", 2), fi},
           {std::string("\x00\x05", 2), std::string("\xD8\x3D\xDE\x00", 4)}}},
        {"a single code", "1 beginbfrange <41> <41> [<0061>] endbfrange", M{{"\x41", std::string("\x00\x61", 2)}}},
        {"codes longer than four bytes",
         "1 beginbfrange <0000000000FF> <000000000100> [<0041> <0042>] endbfrange",
         M{{std::string("\0\0\0\0\0\xFF", 6), std::string("\x00\x41", 2)},
           {std::string("\0\0\0\0\x01\0", 6), std::string("\x00\x42", 2)}}},
        {"later entries replace a code", "1 beginbfrange <01> <02> [<D800> <0042>] endbfrange 1 beginbfchar <01> <0041> endbfchar",
         M{{"\x01", std::string("\x00\x41", 2)}, {"\x02", std::string("\x00\x42", 2)}}},
        {"a disallowed value", "1 beginbfrange <01> <02> [<0041> <FFFE>] endbfrange",
         M{{"\x01", std::string("\x00\x41", 2)}, {"\x02", std::string("\xFF\xFE", 2)}}, true},
        {"too few strings", "1 beginbfrange <01> <03> [<0041> <0042>] endbfrange", std::nullopt},
        {"too many strings", "1 beginbfrange <01> <02> [<0041> <0042> <0043>] endbfrange", std::nullopt},
        {"empty", "1 beginbfrange <01> <02> [] endbfrange", std::nullopt},
        {"a name", "1 beginbfrange <01> <02> [<0041> /B] endbfrange", std::nullopt},
        {"a number", "1 beginbfrange <01> <02> [<0041> 66] endbfrange", std::nullopt},
        {"a nested array", "1 beginbfrange <01> <02> [<0041> [<0042>]] endbfrange", std::nullopt},
        // A bad string leaves its own code unmapped.
        {"an empty string", "1 beginbfrange <01> <02> [<0041> <>] endbfrange", M{{"\x01", std::string("\x00\x41", 2)}}},
        {"a lone high surrogate", "1 beginbfrange <01> <02> [<0041> <D83D>] endbfrange",
         M{{"\x01", std::string("\x00\x41", 2)}}},
        {"a lone low surrogate", "1 beginbfrange <01> <02> [<DE000041> <0042>] endbfrange",
         M{{"\x02", std::string("\x00\x42", 2)}}},
        {"an odd length", "1 beginbfrange <01> <02> [<0041> <42>] endbfrange", M{{"\x01", std::string("\x00\x41", 2)}}},
        {"a bad string with a disallowed value", "1 beginbfrange <01> <02> [<0041> <FEFFDC00>] endbfrange",
         M{{"\x01", std::string("\x00\x41", 2)}}},
        {"not closed", "1 beginbfrange <01> <02> [<0041> <0042>", std::nullopt},
        {"in a bfchar section", "1 beginbfchar <01> [<0041>] endbfchar", std::nullopt},
        {"bad source range", "1 beginbfrange <02> <01> [<0041> <0042>] endbfrange", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto cmap = to_unicode(c.text);
        ASSERT_EQ(cmap.has_value(), c.expected.has_value());
        // For an expected failure nothing more can be checked, so the case ends here.
        if (!cmap) continue;
        EXPECT_EQ(cmap->expanded(), *c.expected);
        EXPECT_EQ(cmap->has_disallowed_value, c.disallowed);
    }
}

// Codes 0000..D7FF from 0000 are 0xD800 = 55,296 codes, and all stay mapped because no destination
// reaches D800. The first destination, 0000, raises the disallowed flag.
TEST(UnicodeCmapParse, LongRangesAndDisallowedValues) {
    // Every destination below the surrogates: 55,296 entries.
    auto below = to_unicode("1 beginbfrange <0000> <D7FF> <0000> endbfrange");
    ASSERT_TRUE(below.has_value());
    EXPECT_EQ(below->expanded().size(), 55296u);
    EXPECT_TRUE(below->has_disallowed_value);
    // A full range of 65,536 codes is expanded, and its destinations then
    // pass through the surrogates, whose 2,048 codes stay unmapped.
    auto full = to_unicode("1 beginbfrange <0000> <FFFF> <00000000> endbfrange");
    ASSERT_TRUE(full.has_value());
    // 65,536 codes minus the 2,048 whose destinations fall on D800..DFFF leave 63,488 entries.
    EXPECT_EQ(full->expanded().size(), 63488u);
    EXPECT_TRUE(full->contains(std::string("\xD7\xFF", 2)));
    EXPECT_FALSE(full->contains(std::string("\xD8\x00", 2)));
    EXPECT_FALSE(full->contains(std::string("\xDF\xFF", 2)));
    // The destination <00000000> is two units, and only the last counts. So code E000 maps to the
    // fixed 0000 followed by E000, mapped again once past the surrogates.
    EXPECT_EQ(full->lookup(std::string("\xE0\x00", 2)), std::string("\x00\x00\xE0\x00", 4));
    EXPECT_TRUE(full->has_disallowed_value);

    // One 0000 destination raises the flag, as does FEFF after another unit. The unit's position
    // in the destination does not matter.
    auto zero = to_unicode("1 beginbfchar <01> <0000> endbfchar");
    ASSERT_TRUE(zero.has_value());
    EXPECT_TRUE(zero->has_disallowed_value);
    auto bom = to_unicode("1 beginbfchar <01> <0041FEFF> endbfchar");
    ASSERT_TRUE(bom.has_value());
    EXPECT_TRUE(bom->has_disallowed_value);
}

// A range over one long destination cut into many pieces by later single
// mappings: every piece is judged by its destination's fixed units, which
// are worked out once, so the verdict is the range's whatever the cuts. A
// bad destination unmaps every piece; the single mappings stay.
TEST(UnicodeCmapParse, PiecesOfOneRangeShareTheirDestinationsVerdict) {
    // fixed_units is hex placed after 1,000 plain units and before the last unit, which counts up
    // over the range.
    struct Row {
        const char* name;
        std::string fixed_units;  // hex, before the varying last unit
        bool mapped;
        bool disallowed;
    };
    // Each row's fixed units decide the whole range: mapped or not, and disallowed or not. The
    // varying last unit only runs 0041..0140, which stays ordinary.
    const std::vector<Row> rows = {
        {"plain letters", "0041", true, false},
        {"a surrogate pair", "D83DDE00", true, false},
        {"a lone low surrogate", "DC00", false, false},
        {"a high surrogate before a letter", "D8000041", false, false},
        {"a byte order mark", "FEFF", true, true},
        {"a zero unit", "0000", true, true},
        {"a zero unit in a bad destination", "0000DC00", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string fixed;
        // 4,000 hex digits of "0042" make a very long destination. Judging it once per piece would
        // cost that length 65 times over.
        for (int i = 0; i < 1000; ++i) fixed += "0042";  // a long ordinary prefix
        fixed += row.fixed_units;
        // The range covers codes 0000..00FF. The 64 bfchar entries at codes 1, 5, 9, ..., 253
        // below cut it into 65 pieces.
        std::string text = "1 beginbfrange <0000> <00FF> <" + fixed + "0041> endbfrange\n";
        text += "64 beginbfchar\n";
        for (int code = 1; code < 256; code += 4) {
            char source[8];
            // %04X gives four upper-case hex digits, a two-byte source like the range's bounds.
            // The 8-byte buffer holds them and the terminating NUL.
            std::snprintf(source, sizeof source, "%04X", code);
            text += "<" + std::string(source) + "> <0043>\n";
        }
        text += "endbfchar";
        auto cmap = to_unicode(text);
        ASSERT_TRUE(cmap.has_value());
        EXPECT_EQ(cmap->has_disallowed_value, row.disallowed);
        // Mapped rows keep all 256 codes: 192 from the range and 64 replaced by bfchar. Unmapped
        // rows keep only the 64 bfchar codes.
        EXPECT_EQ(cmap->expanded().size(), row.mapped ? 256u : 64u);
        // Code 00FF lies in the last piece, after the cut at 253, so it shows the range's verdict.
        // Code 0001 always holds the bfchar's 0043, whatever the range's verdict.
        EXPECT_EQ(cmap->contains(std::string("\x00\xFF", 2)), row.mapped);
        EXPECT_EQ(cmap->lookup(std::string("\x00\x01", 2)), std::string("\x00\x43", 2));
    }
}

// ---------------------------------------------------------------------------
// Encoding CMaps and usecmap

TEST(ParseCmap, SectionsAndSkippedEntries) {
    // Code spaces from several sections are gathered and sorted by byte length and then low bound.
    // Bad entries are skipped without failing the parse. The cidchar <42> 70000 does not fit the
    // uint16_t CID. The range <20>..<10> has low above high. <20>..<FF> from 65500 would end at
    // CID 65723, past 65535.
    auto cmap = fe::parse_cmap(
        "1 begincodespacerange <00> <80> endcodespacerange\n"
        "1 begincodespacerange <8140> <9FFC> endcodespacerange\n"
        "1 begincodespacerange <A0> <DF> endcodespacerange\n"
        "3 begincidchar <41> 5 <42> 70000 <0043> 6 endcidchar\n"
        "3 begincidrange <8140> <817E> 100 <20> <10> 1 <20> <FF> 65500 endcidrange\n"
        "1 beginnotdefchar <7F> 1 endnotdefchar\n"
        "1 beginnotdefrange <00> <1F> 1 endnotdefrange\n"
        "5 begincidchar <44> 9 endcidchar\n");  // count clamped to the tokens left
    ASSERT_TRUE(cmap.has_value());
    const std::vector<fe::CmapCodeSpace> spaces = {{1, 0x00, 0x80}, {1, 0xA0, 0xDF}, {2, 0x8140, 0x9FFC}};
    EXPECT_EQ(cmap->code_spaces, spaces);
    const std::map<fe::CmapCodeKey, uint16_t> chars = {{{1, 0x41}, 5}, {{2, 0x43}, 6}, {{1, 0x44}, 9}};
    EXPECT_EQ(cmap->cid_chars, chars);
    EXPECT_EQ(cmap->cid_ranges, (std::vector<fe::CmapCidRange>{{2, 0x8140, 0x817E, 100}}));
    EXPECT_EQ(cmap->notdef_chars, (std::map<fe::CmapCodeKey, uint16_t>{{{1, 0x7F}, 1}}));
    EXPECT_EQ(cmap->notdef_ranges, (std::vector<fe::CmapNotDefRange>{{1, 0x00, 0x1F, 1}}));

    // A file with no entries in any mapping section fails. So does a count written "+1", although
    // parse_cmap_integer accepts a leading '+' on its own.
    EXPECT_FALSE(fe::parse_cmap("/CMapName /X def 1 begincidchar endcidchar").has_value());
    EXPECT_FALSE(fe::parse_cmap("+1 begincidchar <41> 5 endcidchar").has_value());
}

TEST(ParseCmap, BackToBackStrings) {
    auto cmap = fe::parse_cmap(
        "2 begincodespacerange<00><80><8140><9FFC>endcodespacerange\n"
        "1 begincidrange <8140><817E>100 endcidrange\n"
        "1 begincidchar <41>5 endcidchar\n"
        "1 beginnotdefrange <00><1F>1 endnotdefrange\n");
    ASSERT_TRUE(cmap.has_value());
    EXPECT_EQ(cmap->code_spaces, (std::vector<fe::CmapCodeSpace>{{1, 0x00, 0x80}, {2, 0x8140, 0x9FFC}}));
    EXPECT_EQ(cmap->cid_ranges, (std::vector<fe::CmapCidRange>{{2, 0x8140, 0x817E, 100}}));
    EXPECT_EQ(cmap->cid_chars, (std::map<fe::CmapCodeKey, uint16_t>{{{1, 0x41}, 5}}));
    EXPECT_EQ(cmap->notdef_ranges, (std::vector<fe::CmapNotDefRange>{{1, 0x00, 0x1F, 1}}));
    // The name token "/usecmap" is not the operator. The name read is the one directly before the
    // bare "usecmap" keyword, here Identity-H.
    EXPECT_EQ(fe::cmap_usecmap_name("/Base/usecmap /Identity-H usecmap"), "Identity-H");
}

// White space inside hexadecimal strings is ignored in every section of an
// encoding CMap; a code's length is the number of bytes its digits make.
TEST(ParseCmap, HexStringsWithWhiteSpaceInside) {
    auto cmap = fe::parse_cmap(
        "2 begincodespacerange <00> <8 0> <81 40> <9F\r\nFC> endcodespacerange\n"
        "1 begincidrange <81 40> <81\t7E> 100 endcidrange\n"
        "2 begincidchar <4 1> 5 <00 43> 6 endcidchar\n"
        "1 beginnotdefrange <0 0> <1 F> 1 endnotdefrange\n"
        "1 beginnotdefchar <7F\n> 2 endnotdefchar\n"
        "1 begincidchar <4 2 0> 7 endcidchar\n");  // odd: skipped
    ASSERT_TRUE(cmap.has_value());
    EXPECT_EQ(cmap->code_spaces, (std::vector<fe::CmapCodeSpace>{{1, 0x00, 0x80}, {2, 0x8140, 0x9FFC}}));
    EXPECT_EQ(cmap->cid_ranges, (std::vector<fe::CmapCidRange>{{2, 0x8140, 0x817E, 100}}));
    EXPECT_EQ(cmap->cid_chars, (std::map<fe::CmapCodeKey, uint16_t>{{{1, 0x41}, 5}, {{2, 0x43}, 6}}));
    EXPECT_EQ(cmap->notdef_ranges, (std::vector<fe::CmapNotDefRange>{{1, 0x00, 0x1F, 1}}));
    EXPECT_EQ(cmap->notdef_chars, (std::map<fe::CmapCodeKey, uint16_t>{{{1, 0x7F}, 2}}));
    const CmapDecoder decoder = CmapDecoder::from_parsed(std::move(*cmap));
    // "A" is the one-byte code 41, giving CID 5 from its cidchar. 81 41 is the second code of the
    // range from 100, giving 101.
    EXPECT_EQ(decoder.decode("A\x81\x41"), (std::optional<std::vector<uint16_t>>{{5, 101}}));
}

TEST(ParseCmap, UsecmapBases) {
    const std::string own_entry = "1 begincidchar <2121> 1 endcidchar\n";
    // An unknown base: own content only, or nothing.
    EXPECT_TRUE(with_bases("/NoSuchCMap usecmap\n" + own_entry).has_value());
    EXPECT_FALSE(with_bases("/NoSuchCMap usecmap\n").has_value());
    // A predefined base: own chars win, the base's ranges follow.
    auto merged = with_bases("/H usecmap\n" + own_entry);
    ASSERT_TRUE(merged.has_value());
    // The own text declares no code space, so the merged code spaces are exactly those the base H
    // brings.
    EXPECT_EQ(merged->code_spaces, (std::vector<fe::CmapCodeSpace>{{2, 0x2121, 0x7E7E}}));
    const CmapDecoder decoder = CmapDecoder::from_parsed(*merged);
    // Code 2121 takes its CID from the own cidchar (1), not from H. Code 2122 falls through to H's
    // mapping.
    EXPECT_EQ(decoder.decode("\x21\x21\x21\x22"), (std::vector<uint16_t>{1, 634}));
    // Identity base.
    auto identity = with_bases("/Identity-V usecmap\n" + own_entry);
    ASSERT_TRUE(identity.has_value());
    // With an Identity base, a two-byte code that the own entries do not cover decodes as its own
    // value, so 01 02 gives 0x0102.
    EXPECT_EQ(CmapDecoder::from_parsed(*identity).decode("\x21\x21\x01\x02"), (std::vector<uint16_t>{1, 0x0102}));
}

TEST(ParseCmap, ChainsOfThePredefinedVerticalCmaps) {
    // V adds vertical forms over H.
    CmapDecoder v = decoder_of(stored("V"));
    // Code 2122 takes V's own vertical-form mapping, while 2121 still falls through to H.
    EXPECT_EQ(v.decode("\x21\x22\x21\x21"), (std::vector<uint16_t>{7887, 633}));
    // ETenms-B5-V uses ETenms-B5-H, which uses ETen-B5-H: two steps.
    CmapDecoder etenms = decoder_of(stored("ETenms-B5-V"));
    // The one-byte code 41 is covered by neither -V text and comes from the chain's bases. The
    // two-byte A1 40 must decode exactly as ETen-B5-H alone decodes it.
    EXPECT_EQ(etenms.decode("\x41"), (std::vector<uint16_t>{34}));
    EXPECT_EQ(etenms.decode("\xA1\x40"), decoder_of(stored("ETen-B5-H")).decode("\xA1\x40"));
    // Identity-V as a stored text uses the identity base.
    EXPECT_EQ(decoder_of(stored("Identity-V")).decode("\x12\x34"), (std::vector<uint16_t>{0x1234}));
}

TEST(ParseCmap, UsecmapCycleAndDepthAreBounded) {
    const std::string text = "/H usecmap\n1 begincidchar <2121> 1 endcidchar\n";
    // H already on the chain: the CMap naming it yields nothing.
    std::set<std::string, std::less<>> names = {"H"};
    // Seeding the set with "H" stands for a chain that already holds H. A text that names it again
    // then fails to parse rather than looping.
    EXPECT_FALSE(fe::parse_cmap_with_bases(text, names, 0).has_value());
    // A failed call leaves the set as it found it, with nothing left behind from this attempt.
    EXPECT_EQ(names, (std::set<std::string, std::less<>>{"H"}));
    // The name set holds only the chain being resolved.
    names.clear();
    ASSERT_TRUE(fe::parse_cmap_with_bases(text, names, 0).has_value());
    // After a successful resolution the name added for H has been removed again, so sibling
    // resolutions do not see it.
    EXPECT_TRUE(names.empty());
    // At depth 16 the base (depth 17) contributes nothing; at 17 nothing is read.
    auto deepest = fe::parse_cmap_with_bases(text, names, 16);
    ASSERT_TRUE(deepest.has_value());
    EXPECT_TRUE(deepest->cid_ranges.empty());
    EXPECT_FALSE(fe::parse_cmap_with_bases(text, names, 17).has_value());
}

TEST(ParseCmap, InheritMergesCodeSpaces) {
    ParsedCmap own;
    own.code_spaces = {{2, 0x8140, 0x9FFC}, {1, 0x00, 0x80}};
    own.cid_chars = {{{1, 0x41}, 1}};
    ParsedCmap base;
    base.code_spaces = {{1, 0x00, 0x80}, {1, 0xA0, 0xDF}};
    base.cid_chars = {{{1, 0x41}, 2}, {{1, 0x42}, 3}};
    // inherit merges the base's code spaces as a sorted set, so the {1,00,80} that both hold
    // appears once. The own cid_chars win on a shared code (41 keeps 1, not 2), and the base adds
    // only codes the own map lacks (42 to 3).
    own.inherit(base);
    EXPECT_EQ(own.code_spaces,
              (std::vector<fe::CmapCodeSpace>{{1, 0x00, 0x80}, {1, 0xA0, 0xDF}, {2, 0x8140, 0x9FFC}}));
    EXPECT_EQ(own.cid_chars, (std::map<fe::CmapCodeKey, uint16_t>{{{1, 0x41}, 1}, {{1, 0x42}, 3}}));
}

TEST(ParseCmap, WritingModeScan) {
    // Only the first "/WMode" name token and the token after it are read. A non-integer next token
    // gives nullopt rather than a further search. A sign is accepted and no range is checked, so
    // -3 passes. "/WMode1" is a different name.
    const std::pair<std::string_view, std::optional<int64_t>> cases[] = {
        {"/WMode 1 def", 1},
        {"% /WMode 1\n", 1},  // comments are not removed here
        {"/WMode +0", 0},
        {"/WMode -3", -3},
        {"/WMode /x /WMode 1", std::nullopt},  // only the first is read
        {"/WMode", std::nullopt},
        {"/WMode1", std::nullopt},
        // Tokens end at delimiters, as everywhere in CMap text.
        {"<</WMode 1>>", 1},
        {"/WMode 1/CIDCount 3", 1},
        {"/CMapType 1/WMode 1 def", 1},
        {"(a /WMode 1 b) /WMode 0", 0},  // inside a string: no name
        {"%/WMode 1\n", 1},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(fe::cmap_content_wmode(text), expected) << text;
}

// ---------------------------------------------------------------------------
// Decoding

TEST(CmapDecoderSplit, IdentityVariant) {
    const CmapDecoder identity = CmapDecoder::identity();
    // codes() splits into two-byte codes and silently drops an odd trailing byte, while decode()
    // keeps that byte as a CID of its own (3). A lone byte cannot be split at all, yet it decodes
    // to its value.
    EXPECT_EQ(identity.codes("\x01\x02\x03"), (std::vector<std::string>{"\x01\x02"}));
    EXPECT_EQ(identity.decode("\x01\x02\x03"), (std::vector<uint16_t>{0x0102, 0x03}));
    EXPECT_FALSE(identity.codes("\x07").has_value());
    EXPECT_EQ(identity.decode("\x07"), (std::vector<uint16_t>{7}));
    EXPECT_EQ(identity.decode(""), (std::vector<uint16_t>{}));
    // The unavailable decoder answers nothing to either question, even for bytes that identity
    // would split.
    const CmapDecoder unavailable = CmapDecoder::unavailable();
    EXPECT_FALSE(unavailable.codes("\x01\x02").has_value());
    EXPECT_FALSE(unavailable.decode("\x01\x02").has_value());
}

TEST(CmapDecoderSplit, MixedLengthCodeSpaces) {
    const CmapDecoder decoder = decoder_of(
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "1 begincidrange <00> <7F> 1 endcidrange\n"
        "1 begincidrange <8140> <8150> 1000 endcidrange\n"
        "1 beginnotdefrange <80> <80> 3 endnotdefrange\n");
    // Byte 41 lies in the one-byte space 00..80. Byte 81 is outside it, so two bytes, 81 40, are
    // tried and fall in 8140..9FFC.
    EXPECT_EQ(decoder.codes("\x41\x81\x40"), (std::vector<std::string>{"\x41", "\x81\x40"}));
    // Byte 41 maps through the range from CID 1 to 1 + 0x41 = 0x42. Code 8140 gives 1000. Byte 80
    // has no CID entry, but the notdef range gives 3.
    EXPECT_EQ(decoder.decode("\x41\x81\x40\x80"), (std::vector<uint16_t>{0x42, 1000, 3}));
    EXPECT_FALSE(decoder.codes("\x41\x81").has_value());   // a lone lead byte at the end
    EXPECT_FALSE(decoder.decode("\x41\x81").has_value());
    // Code 8160 is in a code space but past the range 8140..8150, and no notdef range covers it,
    // so the whole decode fails.
    EXPECT_FALSE(decoder.decode("\x81\x60").has_value());  // in a code space, no mapping
    // Byte A0 is above the one-byte space and starts no two-byte code in 8140..9FFC.
    EXPECT_FALSE(decoder.codes("\xA0").has_value());       // in no code space
    EXPECT_EQ(decoder.codes(""), (std::vector<std::string>{}));
    // A CMap with no code spaces cannot split any code, even one it maps.
    EXPECT_FALSE(decoder_of("1 begincidchar <41> 1 endcidchar").codes("\x41").has_value());
}

TEST(CmapDecoderSplit, RangeIndexKeepsFirstMatchOrder) {
    // Overlapping ranges: the earlier one in the list wins wherever both cover.
    auto parsed = fe::parse_cmap(
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "4 begincidrange <40> <4F> 100 <00> <FF> 1000 <48> <60> 200 <FF> <FF> 7 endcidrange\n"
        "3 beginnotdefrange <00> <FF> 1 <10> <1F> 2 <00> <FF> 3 endnotdefrange\n"
        "1 begincidchar <45> 9 endcidchar\n");
    ASSERT_TRUE(parsed.has_value());
    // With null pointers in place of the index, this decoder has no range index. For every
    // one-byte code, the indexed decoder must give the same answer.
    const CmapDecoder scanning{*parsed, nullptr, nullptr};
    const CmapDecoder indexed = CmapDecoder::from_parsed(*parsed);
    ASSERT_TRUE(indexed.range_index != nullptr);
    for (int code = 0; code < 256; ++code) {
        const std::string byte(1, static_cast<char>(code));
        EXPECT_EQ(indexed.decode(byte), scanning.decode(byte)) << code;
    }
    // 45 is a cidchar (9), which wins over the range 40..4F. 41 gives 100 + 1. 50 is outside
    // 40..4F, so the earlier range 00..FF gives 1000 + 0x50 = 1080 rather than 48..60. FF gives
    // 1000 + 255 = 1255, not the later single-code range's 7.
    EXPECT_EQ(indexed.decode("\x45\x41\x50\xFF"), (std::vector<uint16_t>{9, 101, 1080, 1255}));

    auto notdef_only = fe::parse_cmap(
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "2 beginnotdefrange <0010> <001F> 2 <0000> <FFFF> 3 endnotdefrange\n");
    ASSERT_TRUE(notdef_only.has_value());
    // Code 0011 lies in both notdef ranges, and the earlier 0010..001F wins with 2. Code 0020 lies
    // only in the full range and gets 3.
    EXPECT_EQ(CmapDecoder::from_parsed(*notdef_only).decode(std::string("\x00\x11\x00\x20", 4)),
              (std::vector<uint16_t>{2, 3}));
}

struct EncodingCase {
    const char* label;
    pdf::Object encoding;
    // The three forms a resolved decoder can take, as told apart by is_identity() and parsed()
    // below.
    const char* variant;  // "identity", "parsed" or "unavailable"
};

TEST(CmapDecoderResolve, EncodingEntries) {
    const std::string identity_only = "/Identity-H usecmap 1 begincodespacerange <00> <FF> endcodespacerange";
    const std::string identity_with_chars = "/Identity-H usecmap 1 begincidchar <0041> 7 endcidchar";
    // Object 4 names FlateDecode over bytes that are not deflated. Its case below expects the text
    // to be read raw and still parsed. Object 5 holds text but no section.
    const pdf::Document doc = document({
        {1, stream({}, identity_only)},
        {2, stream({}, identity_with_chars)},
        {3, name("UniJIS-UCS2-H")},
        {4, stream(dictionary({{"Filter", name("FlateDecode")}}), "not deflated 1 begincidchar <41> 2 endcidchar")},
        {5, stream({}, "no sections here")},
    });
    // A stream whose only content besides Identity-H as base is a code space still resolves to the
    // identity form, while explicit cidchars make it parsed. Names outside the store, missing
    // objects and objects of other types give unavailable, not an error.
    const EncodingCase cases[] = {
        {"Identity-H name", name("Identity-H"), "identity"},
        {"Identity-V name", name("Identity-V"), "identity"},
        {"predefined name", name("90ms-RKSJ-H"), "parsed"},
        {"name through a reference", ref(3), "parsed"},
        {"unknown name", name("NoSuchCMap"), "unavailable"},
        {"Adobe-GB1-6, carried apart from poppler-data", name("Adobe-GB1-6"), "parsed"},
        {"stream naming only the identity base", ref(1), "identity"},
        {"stream with explicit mappings over identity", ref(2), "parsed"},
        {"undecodable stream read raw", ref(4), "parsed"},
        {"stream without content", ref(5), "unavailable"},
        {"missing object", ref(99), "unavailable"},
        {"integer", integer(3), "unavailable"},
        {"array", array({name("Identity-H")}), "unavailable"},
        {"dictionary", dict({}), "unavailable"},
    };
    for (const EncodingCase& c : cases) {
        auto decoder = fe::resolve_cmap_decoder(doc, &c.encoding, default_stream_limit, 256);
        ASSERT_TRUE(decoder.ok()) << c.label;
        // Identity is tested first, then parsed() for a non-null parsed CMap. Anything else counts
        // as unavailable.
        std::string variant = decoder->is_identity() ? "identity" : decoder->parsed() ? "parsed" : "unavailable";
        EXPECT_EQ(variant, c.variant) << c.label;
    }
    // A null Encoding pointer is not an error. It resolves to the unavailable decoder.
    auto absent = fe::resolve_cmap_decoder(doc, nullptr, default_stream_limit, 256);
    ASSERT_TRUE(absent.ok());
    EXPECT_TRUE(absent->is_unavailable());

    pdf::Object with_chars = ref(2);
    auto parsed = fe::resolve_cmap_decoder(doc, &with_chars, default_stream_limit, 256);
    // 00 41 takes CID 7 from the own cidchar, and 12 34 falls through to the Identity base as
    // 0x1234.
    EXPECT_EQ(parsed->decode(std::string("\x00\x41\x12\x34", 4)), (std::vector<uint16_t>{7, 0x1234}));

    // The last CID of the GB1-6 collection, beyond what Adobe-GB1-5 maps.
    pdf::Object gb1_6 = name("Adobe-GB1-6");
    auto identity_gb1 = fe::resolve_cmap_decoder(doc, &gb1_6, default_stream_limit, 256);
    ASSERT_TRUE(identity_gb1.ok());
    // Both two-byte codes decode to their own values: 0x0041 and 0x776B, which is 30571.
    EXPECT_EQ(identity_gb1->decode(std::string("\x00\x41\x77\x6b", 4)), (std::vector<uint16_t>{0x41, 30571}));
}

TEST(CmapDecoderResolve, ErrorsEndTheInspection) {
    const std::string text = "1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <00> <FF> 0 endcidrange";
    const pdf::Document doc = document({
        {1, stream(dictionary({{"Filter", name("FlateDecode")}}), testing::deflate(text))},
        {2, ref(3)},
        {3, ref(2)},
    });
    pdf::Object cmap = ref(1);
    // The inflated text is longer than 16 bytes. Resolution fails with font_program_too_large(16)
    // rather than falling back to the unavailable decoder.
    auto small = fe::resolve_cmap_decoder(doc, &cmap, 16, 256);
    ASSERT_FALSE(small.ok());
    EXPECT_EQ(small.error(), error::PdfError::font_program_too_large(16));
    // A limit exactly equal to the inflated length succeeds, so the limit is inclusive.
    auto enough = fe::resolve_cmap_decoder(doc, &cmap, text.size(), 256);
    ASSERT_TRUE(enough.ok());
    EXPECT_TRUE(enough->parsed() != nullptr);
    pdf::Object cycle = ref(2);
    // Objects 2 and 3 refer to each other. Following them ends in a ReferenceTooDeep error rather
    // than in an unavailable decoder.
    auto deep = fe::resolve_cmap_decoder(doc, &cycle, default_stream_limit, 256);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().kind, error::PdfErrorKind::ReferenceTooDeep);
}

TEST(CmapDecoderResolve, CacheBuildsOncePerCmap) {
    const pdf::Document doc = document({{1, stream({}, "/Identity-H usecmap 1 begincidchar <0041> 7 endcidchar")}});
    fe::CmapDecoderCache cache;
    pdf::Object by_ref = ref(1);
    pdf::Object by_name = name("UniJIS-UCS2-H");
    auto a = fe::cached_cmap_decoder(cache, doc, &by_ref, default_stream_limit, 256);
    auto b = fe::cached_cmap_decoder(cache, doc, &by_ref, default_stream_limit, 256);
    auto c = fe::cached_cmap_decoder(cache, doc, &by_name, default_stream_limit, 256);
    auto d = fe::cached_cmap_decoder(cache, doc, &by_name, default_stream_limit, 256);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok());
    // Asking again for the same reference, or for the same name, returns the same shared decoder
    // object. Streams are cached by object and predefined names by name, one entry each here.
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(c->get(), d->get());
    EXPECT_EQ(cache.by_object.size(), 1u);
    EXPECT_EQ(cache.by_name.size(), 1u);
    EXPECT_TRUE((*c)->parsed() != nullptr);
}

TEST(CmapDecoderResolve, EmbeddedCmapsShareTheirPredefinedBase) {
    // Own entries that override the base's chars and ranges, add codes and
    // code spaces of their own, and notdef entries; each over a one-step
    // base, a two-step chain and a base of many chars.
    const std::string own =
        "2 begincodespacerange <00> <20> <8140> <817F> endcodespacerange\n"
        "2 begincidchar <2121> 1 <3021> 2 endcidchar\n"
        "1 begincidrange <2122> <2130> 50 endcidrange\n"
        "1 begincidrange <8140> <817F> 300 endcidrange\n"
        "1 beginnotdefrange <00> <20> 9 endnotdefrange\n"
        "1 beginnotdefchar <3022> 3 endnotdefchar\n";
    std::string shown;
    // Two-byte codes that reach own chars, own ranges and notdefs, the base's mappings, and codes
    // outside any code space. value_bytes writes each big-endian into one shown string.
    for (uint32_t code : {0x2121u, 0x2122u, 0x2131u, 0x3021u, 0x3022u, 0x4E00u, 0x8140u, 0xA140u, 0xA3E1u, 0x0041u,
                          0x00E9u, 0x3042u, 0xFF01u, 0x7E7Eu, 0x10u})
        shown += fe::value_bytes(code, 2);
    for (std::string_view base : {"H", "V", "ETenms-B5-V", "UniJIS-UTF16-H", "UniJIS-UCS2-HW-V"}) {
        SCOPED_TRACE(std::string(base));
        const std::string text = "/" + std::string(base) + " usecmap\n" + own;
        // Stream 2 differs from stream 1 only by a trailing comment, so it is a separate object
        // with the same entries. Stream 3 names only the base.
        const pdf::Document doc = document({{1, stream({}, text)}, {2, stream({}, text + "% another stream\n")},
                                            {3, stream({}, "/" + std::string(base) + " usecmap\n")}});
        fe::CmapDecoderCache cache;
        pdf::Object first = ref(1), second = ref(2), bare = ref(3);
        auto a = fe::cached_cmap_decoder(cache, doc, &first, default_stream_limit, 256);
        auto b = fe::cached_cmap_decoder(cache, doc, &second, default_stream_limit, 256);
        auto c = fe::cached_cmap_decoder(cache, doc, &bare, default_stream_limit, 256);
        ASSERT_TRUE(a.ok() && b.ok() && c.ok());
        // Both streams are layered over the one base, which a stream of no
        // entries of its own is.
        ASSERT_TRUE((*a)->base != nullptr);
        EXPECT_EQ((*a)->base, (*b)->base);
        // A stream with no entries of its own resolves to the base decoder itself, not to a layer
        // over it.
        EXPECT_EQ(c->get(), (*a)->base.get());
        // by_name holds every CMap of the base's chain. V and UniJIS-UCS2-HW-V each name one
        // further base, and ETenms-B5-V two, following the usecmap table above.
        EXPECT_EQ(cache.by_name.size(), std::string_view(base) == "UniJIS-UCS2-HW-V" || base == "V" ? 2u
                                        : base == "ETenms-B5-V"                                   ? 3u
                                                                                                  : 1u);
        // They read as the merged CMap does, byte for byte and code by code.
        const CmapDecoder merged = decoder_of(text);
        EXPECT_EQ((*a)->parsed()->code_spaces, merged.parsed()->code_spaces);
        EXPECT_EQ((*a)->decode(shown), merged.decode(shown));
        EXPECT_EQ((*a)->codes(shown), merged.codes(shown));
        // Decoding code by code catches a code whose answer differs only when it is read on its
        // own.
        for (size_t i = 0; i + 1 < shown.size(); i += 2)
            EXPECT_EQ((*a)->decode(shown.substr(i, 2)), merged.decode(shown.substr(i, 2))) << i;
        // Resolving without the cache must decode the same, so layering over a shared base is not
        // the only path that works.
        auto uncached = fe::resolve_cmap_decoder(doc, &first, default_stream_limit, 256);
        ASSERT_TRUE(uncached.ok());
        EXPECT_EQ(uncached->decode(shown), merged.decode(shown));
        // What a stream's decoder holds apart from the base is its own.
        EXPECT_LT((*a)->own_bytes(), 4096u);
    }
}

TEST(CmapDecoderResolve, CachedStreamDecodersStayWithinTheBound) {
    std::vector<std::pair<uint32_t, pdf::Object>> objects;
    // Six streams over the same base, each mapping code 3042 to its own index. The decode check
    // below then tells which stream's decoder answered.
    for (uint32_t i = 1; i <= 6; ++i)
        objects.push_back({i, stream({}, "/UniJIS-UTF16-H usecmap\n1 begincidchar <3042> " + std::to_string(i) +
                                             " endcidchar\n")});
    const pdf::Document doc = document(objects);
    fe::CmapDecoderCache cache;
    pdf::Object first = ref(1);
    auto one = fe::cached_cmap_decoder(cache, doc, &first, default_stream_limit, 256);
    ASSERT_TRUE(one.ok());
    // Room for exactly two decoders of this size, so the cache must drop stream decoders while
    // keeping the shared base.
    cache.max_bytes = 2 * (*one)->own_bytes();
    // Two rounds through six distinct streams in order. Each stream has been dropped before it is
    // asked for again, so every one of the 12 requests builds anew.
    for (int round = 0; round < 2; ++round)
        for (uint32_t i = 1; i <= 6; ++i) {
            pdf::Object r = ref(i);
            auto decoder = fe::cached_cmap_decoder(cache, doc, &r, default_stream_limit, 256);
            ASSERT_TRUE(decoder.ok());
            EXPECT_EQ((*decoder)->decode("\x30\x42"), (std::vector<uint16_t>{static_cast<uint16_t>(i)}));
            EXPECT_LE(cache.held_bytes, cache.max_bytes);
            EXPECT_LE(cache.by_object.size(), 2u);
        }
    // Dropped decoders are read again; the base is read once.
    EXPECT_EQ(cache.stream_builds, 12u);
    EXPECT_EQ(cache.by_name.size(), 1u);
    // The two most recent stay.
    pdf::Object last = ref(6);
    ASSERT_TRUE(fe::cached_cmap_decoder(cache, doc, &last, default_stream_limit, 256).ok());
    // Asking for the stream asked last finds it still held, and no build is added.
    EXPECT_EQ(cache.stream_builds, 12u);
}

// ---------------------------------------------------------------------------
// Scanners of CMap text

TEST(CmapScanners, MaximalCid) {
    // The largest CID a text's cid and notdef entries imply: a range gives its first CID plus its
    // span, so 65500 + 0xFF = 65755. Entries that the parser skips still count here. With no such
    // entry the result is nullopt.
    const std::pair<std::string_view, std::optional<uint32_t>> cases[] = {
        {"1 begincidrange <00> <FF> 65500 endcidrange", 65755u},  // ignored by the parser, counted here
        {"2 begincidchar <41> 5 <42> 9 endcidchar 1 beginnotdefrange <00> <1F> 12 endnotdefrange", 12u},
        {"1 begincidrange <FF> <00> 7 endcidrange", 7u},  // high below low counts as one code
        {"1 begincidrange <00000000> <FFFFFFFF> 10 endcidrange", 0xFFFFFFFFu},  // saturates
        {"1 begincodespacerange <00> <FF> endcodespacerange", std::nullopt},
        {"% 1 begincidchar <41> 70000\n", 70000u},  // comments are not removed here
        {"", std::nullopt},
        // Tokens end at delimiters and hexadecimal strings keep their white
        // space, as in the parsers.
        {"1 begincidrange <8140><817E> 65500 endcidrange", 65562u},
        {"1 begincidrange <81 40> <81 7E> 65500 endcidrange", 65562u},
        {"1 begincidchar<41>70000 endcidchar", 70000u},
        {"1 beginnotdefrange <00><1F>70000 endnotdefrange", 70000u},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(fe::cmap_maximal_cid(text), expected) << text;
    // H's largest CID, scanned from the stored text alone without its bases.
    EXPECT_EQ(fe::cmap_maximal_cid(stored("H")), 8285u);
}

TEST(CmapScanners, ExplicitMappingsAndReferenceName) {
    EXPECT_TRUE(fe::cmap_has_explicit_mappings("1 beginnotdefrange <00> <1F> 1 endnotdefrange"));
    EXPECT_FALSE(fe::cmap_has_explicit_mappings("1 begincodespacerange <00> <FF> endcodespacerange"));
    // Unlike the WMode scan, this check drops '%' comments, so a section keyword inside a comment
    // does not count.
    EXPECT_FALSE(fe::cmap_has_explicit_mappings("% begincidchar"));

    const pdf::Document doc = document({
        {1, stream(dictionary({{"CMapName", name("Base")}}), "")},
        {2, integer(1)},
    });
    struct Case {
        const char* label;
        pdf::Dictionary dictionary;
        std::optional<std::string> expected;
    };
    // UseCMap given as a name yields that name. A reference to a stream yields the CMapName of the
    // stream's dictionary. Any other type, a dictionary without CMapName, or a missing object
    // yields nullopt, and the call still succeeds.
    const Case cases[] = {
        {"no entry", dictionary({}), std::nullopt},
        {"name", dictionary({{"UseCMap", name("H")}}), "H"},
        {"stream with a name", dictionary({{"UseCMap", ref(1)}}), "Base"},
        {"dictionary without a name", dictionary({{"UseCMap", dict({})}}), std::nullopt},
        {"integer", dictionary({{"UseCMap", ref(2)}}), std::nullopt},
        {"missing object", dictionary({{"UseCMap", ref(9)}}), std::nullopt},
    };
    for (const Case& c : cases) {
        auto found = fe::resolved_cmap_reference_name(doc, c.dictionary, 256);
        ASSERT_TRUE(found.ok()) << c.label;
        EXPECT_EQ(*found, c.expected) << c.label;
    }
}

// ---------------------------------------------------------------------------
// Hostile texts: each must end quickly with a bounded result.

TEST(CmapHostile, BfrangeBombStaysRanges) {
    // 200,000 full ranges would be 13 billion map entries; kept as ranges
    // they cost their text, and their destinations run into the surrogates,
    // whose codes the last range leaves unmapped.
    std::string bomb = "200000 beginbfrange\n";
    // Each of the 200,000 entries is a full range 0000..FFFF from 0041, and each later range
    // covers the earlier ones.
    for (int i = 0; i < 200000; ++i) bomb += "<0000> <FFFF> <0041>\n";
    auto bombed = to_unicode(bomb);
    ASSERT_TRUE(bombed.has_value());
    // Code D7BE maps to 0x41 + 0xD7BE = D7FF, the last value below the surrogates. D7BF would
    // reach D800 and is unmapped. DFBF gives 0x41 + 0xDFBF = E000 and is mapped again.
    EXPECT_EQ(bombed->lookup(std::string("\xD7\xBE", 2)), std::string("\xD7\xFF", 2));
    EXPECT_FALSE(bombed->contains(std::string("\xD7\xBF", 2)));
    EXPECT_EQ(bombed->lookup(std::string("\xDF\xBF", 2)), std::string("\xE0\x00", 2));
    // Valid ranges are never malformed for their number of codes: 129 ranges
    // of 8,192 codes each, and four of 53,248 codes with 4,004-byte
    // destinations (close to two gigabytes expanded).
    std::string many = "129 beginbfrange\n";
    for (int i = 0; i < 129; ++i) {
        char entry[64];
        // Three-byte codes NN0000..NN1FFF give 8,192 codes per range, with first bytes 00 through
        // 80.
        std::snprintf(entry, sizeof entry, "<%02X0000> <%02X1FFF> <0041>\n", i, i);
        many += entry;
    }
    auto parsed = to_unicode(many);
    ASSERT_TRUE(parsed.has_value());
    // Code 80 1F FF is the last of its range: 0x41 + 0x1FFF = 0x2040.
    EXPECT_EQ(parsed->lookup(std::string("\x80\x1F\xFF", 3)), std::string("\x20\x40", 2));
    // 4,000 zero digits are 1,000 units of 0000, and 0041 follows as the counting unit: 1,001
    // units, or 2,002 bytes.
    std::string long_destination = "<" + std::string(4000, '0') + "0041>";
    std::string wide = "4 beginbfrange\n";
    // Codes 0i0000..0iCFFF are 0xD000 = 53,248 codes per range, for i from 0 to 3.
    for (int i = 0; i < 4; ++i) wide += "<0" + std::to_string(i) + "0000> <0" + std::to_string(i) + "CFFF> " + long_destination + "\n";
    auto wide_parsed = to_unicode(wide);
    ASSERT_TRUE(wide_parsed.has_value());
    EXPECT_TRUE(wide_parsed->has_disallowed_value);  // the leading units are 0x0000
    auto last = wide_parsed->lookup(std::string("\x03\xCF\xFF", 3));
    ASSERT_TRUE(last.has_value());
    // The last code, 03 CF FF, ends with the counting unit 0x41 + 0xCFFF = 0xD040, after the fixed
    // zero units.
    EXPECT_EQ(last->size(), 2002u);
    EXPECT_EQ(last->substr(1998), std::string("\x00\x00\xD0\x40", 4));
}

TEST(CmapHostile, ArrayDestinationsAreReadNoFurtherThanTheirRange) {
    std::string strings;
    // 65,536 copies of <0041>, exactly one per code of a full two-byte range.
    for (int i = 0; i < 65536; ++i) strings += "<0041>";
    // One string per code of a full range parses; one more, or a range of
    // 65,536 codes with a short array, is malformed.
    auto full = to_unicode("1 beginbfrange <0000> <FFFF> [" + strings + "] endbfrange");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->lookup(std::string("\xFF\xFF", 2)), std::string("\x00\x41", 2));
    // One string too many, or a single string for 65,536 codes, fails the whole parse.
    EXPECT_FALSE(to_unicode("1 beginbfrange <0000> <FFFF> [" + strings + "<0041>] endbfrange").has_value());
    EXPECT_FALSE(to_unicode("1 beginbfrange <0000> <FFFF> [<0041>] endbfrange").has_value());
    // Ranges past 65,536 codes stay malformed whatever follows them.
    EXPECT_FALSE(to_unicode("1 beginbfrange <00000000> <FFFFFFFF> [" + strings + "] endbfrange").has_value());
}

// An array's members are one run however many there are, each code keeping
// its own member's destination through later replacements and through
// members that are not valid.
TEST(CmapHostile, ArrayMembersAreOneRunOfTheirOwnDestinations) {
    std::string strings;
    // The members alternate, even positions 0041 and odd ones 0042, so each code's value shows
    // which member it took.
    for (int i = 0; i < 65536; ++i) strings += i % 2 ? "<0042>" : "<0041>";
    auto full = to_unicode("1 beginbfrange <0000> <FFFF> [" + strings + "] endbfrange");
    ASSERT_TRUE(full.has_value());
    // All 65,536 members form a single run rather than one entry per member.
    ASSERT_EQ(full->runs.size(), 1u);
    EXPECT_EQ(full->runs.begin()->second.size(), 1u);
    // The stored destination bytes are the members' 2 bytes each and nothing more.
    EXPECT_EQ(full->destination_bytes.size(), 2u * 65536);  // the members' text, no more
    // Code FFFE is at an even position (0041), and FFFF at an odd one (0042).
    EXPECT_EQ(full->lookup(std::string("\xFF\xFE", 2)), std::string("\x00\x41", 2));
    EXPECT_EQ(full->lookup(std::string("\xFF\xFF", 2)), std::string("\x00\x42", 2));

    // Codes 10..17 take eight members, the third an unpaired D800. A bfchar then replaces 14. A
    // six-byte range from 01FFFFFFFFFE takes four members, ending with 0000.
    auto cmap = to_unicode(
        "1 beginbfrange <10> <17> [<0041> <0042> <D800> <0044> <0045> <0046> <0047> <0048>] endbfrange\n"
        "1 beginbfchar <14> <0061> endbfchar\n"
        "1 beginbfrange <01FFFFFFFFFE> <020000000001> [<0031> <0032> <0033> <0000>] endbfrange\n");
    ASSERT_TRUE(cmap.has_value());
    auto at = [&](std::string_view code) { return cmap->lookup(code).value_or("none"); };
    EXPECT_EQ(at("\x11"), std::string("\x00\x42", 2));
    EXPECT_EQ(at("\x12"), "none");  // an unpaired surrogate maps its code to nothing
    EXPECT_EQ(at("\x13"), std::string("\x00\x44", 2));
    EXPECT_EQ(at("\x14"), std::string("\x00\x61", 2));  // replaced
    EXPECT_EQ(at("\x15"), std::string("\x00\x46", 2));  // the array resumes past the bfchar
    EXPECT_EQ(at("\x17"), std::string("\x00\x48", 2));
    // Past four bytes of code the last four wrap to zero within the low
    // code's group, and the members follow them there.
    EXPECT_EQ(at(std::string("\x01\xFF\xFF\xFF\xFF\xFF", 6)), std::string("\x00\x32", 2));
    EXPECT_EQ(at(std::string("\x01\xFF\x00\x00\x00\x00", 6)), std::string("\x00\x33", 2));
    // Its leading bytes 02 00 differ from the low code's 01 FF, which every code of the range
    // keeps, so it lies outside the range.
    EXPECT_EQ(at(std::string("\x02\x00\x00\x00\x00\x00", 6)), "none");
    EXPECT_TRUE(cmap->has_disallowed_value);  // the last member, 0x0000
    // Seven one-byte codes remain (10..17 without the unpaired 12, with 14 counted once) plus four
    // six-byte codes: 11. The last six-byte code, 01 FF 00 00 00 01, maps to 0000 and raises the
    // flag.
    EXPECT_EQ(cmap->expanded().size(), 11u);
}

TEST(UnicodeCmapParse, LaterEntriesReplaceTheCodesTheyCover) {
    auto cmap = to_unicode(
        "1 beginbfrange <10> <1F> <0041> endbfrange\n"
        "2 beginbfchar <12> <0061> <1F> <0062> endbfchar\n"
        "1 beginbfrange <15> <17> <0031> endbfrange\n"
        "1 beginbfrange <0000> <0002> <00A0> endbfrange\n"
        "1 beginbfrange <000000000001> <010000000002> <D83DDE00> endbfrange\n");
    ASSERT_TRUE(cmap.has_value());
    auto at = [&](std::string_view code) { return cmap->lookup(code).value_or("none"); };
    // Code 11 is the second code of the first range: 0041 + 1 = 0042.
    EXPECT_EQ(at("\x11"), std::string("\x00\x42", 2));
    EXPECT_EQ(at("\x12"), std::string("\x00\x61", 2));
    EXPECT_EQ(at("\x13"), std::string("\x00\x44", 2));  // the first range resumes past the bfchar
    // Code 16 lies in the replacing range from 15: 0031 + 1 = 0032.
    EXPECT_EQ(at("\x16"), std::string("\x00\x32", 2));
    // Code 18 is 8 past the first range's start: 0041 + 8 = 0049.
    EXPECT_EQ(at("\x18"), std::string("\x00\x49", 2));
    EXPECT_EQ(at("\x1F"), std::string("\x00\x62", 2));
    EXPECT_EQ(at("\x20"), "none");
    EXPECT_EQ(at(std::string("\x00\x01", 2)), std::string("\x00\xA1", 2));  // two-byte codes apart
    // Codes longer than four bytes: the bytes before the last four come from
    // the low code, and a surrogate pair counts up in its low unit.
    EXPECT_EQ(at(std::string("\x00\x00\x00\x00\x00\x02", 6)), std::string("\xD8\x3D\xDE\x01", 4));
    EXPECT_EQ(at(std::string("\x01\x00\x00\x00\x00\x02", 6)), "none");
    // 16 one-byte codes (10..1F), 3 two-byte codes and 2 six-byte codes make 21 entries.
    EXPECT_EQ(cmap->expanded().size(), 21u);
}

// A range keeps exactly the codes whose expanded destinations are valid
// (all of them when its destination as written is not valid, none).
TEST(UnicodeCmapParse, RangesAreJudgedAsTheirExpandedDestinations) {
    struct Case {
        const char* label;
        std::string_view text;
        size_t mapped;
    };
    // <00>..<11> from D7EF has 18 codes, and the 18th reaches D800 and is dropped. A single unit
    // FFFE wraps to 0000 after FFFF. Low units DFF0..DFFF keep 16 pairs before leaving the block.
    // In the "leading unit" case, 256 codes stay before the count leaves FF00..FFFF. A destination
    // invalid as written, like D83D 0000 DE00, keeps none.
    const Case cases[] = {
        {"valid", "1 beginbfrange <00> <FF> <0041> endbfrange", 256},
        {"ends on the last code below the surrogates", "1 beginbfrange <00> <10> <D7EF> endbfrange", 17},
        {"reaches the surrogates", "1 beginbfrange <00> <11> <D7EF> endbfrange", 17},
        {"wraps past 0xFFFF to 0x0000", "1 beginbfrange <00> <02> <FFFE> endbfrange", 3},
        {"pairs counting in their low unit", "1 beginbfrange <00> <FF> <D800DC00> endbfrange", 256},
        {"pairs whose low unit leaves its block", "1 beginbfrange <00> <FF> <D800DFF0> endbfrange", 16},
        {"leading unit counts into a high surrogate", "1 beginbfrange <0000> <0200> <D7FFFF00> endbfrange", 256},
        {"fixed high before a varying pair", "1 beginbfrange <00> <05> <D83D0000DE00> endbfrange", 0},
        {"fixed pair before a varying unit", "1 beginbfrange <00> <05> <D83DDE000041> endbfrange", 6},
        {"disallowed inside", "1 beginbfrange <00> <05> <FEFC> endbfrange", 6},
        {"invalid part replaced", "1 beginbfrange <00> <05> <DBFF> endbfrange 1 beginbfrange <00> <05> <0041> endbfrange",
         6},
    };
    for (const Case& c : cases) {
        auto cmap = to_unicode(c.text);
        ASSERT_TRUE(cmap.has_value()) << c.label;
        EXPECT_EQ(cmap->expanded().size(), c.mapped) << c.label;
        // Judged without expansion as each expanded destination would be.
        bool disallowed = false;
        for (const auto& [code, destination] : cmap->expanded()) {
            EXPECT_TRUE(fe::valid_unicode_bytes(destination)) << c.label;
            for (size_t i = 0; i + 1 < destination.size(); i += 2) {
                const unsigned unit = (static_cast<unsigned char>(destination[i]) << 8) |
                                      static_cast<unsigned char>(destination[i + 1]);
                if (unit == 0 || unit == 0xFEFF || unit == 0xFFFE) disallowed = true;
            }
        }
        EXPECT_EQ(cmap->has_disallowed_value, disallowed) << c.label;
    }
}

TEST(CmapHostile, HugeCountsAndRangesStayUnexpanded) {
    // A count of 4294967295 with only 200,000 entries present. The encoding parser reads the
    // entries that are there instead of failing.
    std::string ranges = "4294967295 begincidrange\n";
    for (int i = 0; i < 100000; ++i) ranges += "<00000000> <FFFFFFFF> 0\n<0000> <FFFF> 0\n";
    auto parsed = fe::parse_cmap(ranges);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->cid_ranges.size(), 100000u);  // the four-byte ranges pass 65535 and are skipped
    // The same count with one bfchar entry and no end makes the ToUnicode parse fail, as in the
    // count-past-the-entries case.
    EXPECT_FALSE(to_unicode("4294967295 beginbfchar <01> <0041>").has_value());
}

TEST(CmapHostile, ManyRangesDecodeThroughTheIndex) {
    // 100,000 nested ranges and 100,000 shown codes: a scan of every range
    // per code would take 10^10 steps.
    std::string text = "1 begincodespacerange <0000> <FFFF> endcodespacerange\n100000 begincidrange\n";
    for (uint32_t i = 0; i < 100000; ++i) {
        // Ranges nest: entry i covers low = i % 30000 up to high = 65535 − low. The first entry, i
        // = 0, is 0000..FFFF from CID 0.
        const uint32_t low = i % 30000, high = 65535 - i % 30000;
        // Each bound is written as four upper-case hex digits, taken one nibble at a time from the
        // table.
        text += "<" + std::string(1, "0123456789ABCDEF"[low >> 12]) + std::string(1, "0123456789ABCDEF"[(low >> 8) & 15]) +
                std::string(1, "0123456789ABCDEF"[(low >> 4) & 15]) + std::string(1, "0123456789ABCDEF"[low & 15]) + "> <" +
                std::string(1, "0123456789ABCDEF"[high >> 12]) + std::string(1, "0123456789ABCDEF"[(high >> 8) & 15]) +
                std::string(1, "0123456789ABCDEF"[(high >> 4) & 15]) + std::string(1, "0123456789ABCDEF"[high & 15]) +
                "> 0\n";
    }
    auto parsed = fe::parse_cmap(text);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->cid_ranges.size(), 100000u);
    const CmapDecoder decoder = CmapDecoder::from_parsed(std::move(*parsed));
    std::string shown;
    // Code 8000 lies inside every range, since every low is below 30000 and every high above
    // 35535. So each code needs the first-match rule across all 100,000 ranges.
    for (int i = 0; i < 100000; ++i) shown += std::string("\x80\x00", 2);
    auto cids = decoder.decode(shown);
    ASSERT_TRUE(cids.has_value());
    EXPECT_EQ(cids->size(), 100000u);
    // The first range, from CID 0, wins: 0 + 0x8000.
    EXPECT_EQ(cids->front(), 0x8000);  // the first range, <0000> to <FFFF> from CID 0
}

// ---------------------------------------------------------------------------
// Visiting codes in place: the answers of the code-by-code readings

std::string hex(std::string_view bytes) {
    // Two upper-case hex digits per byte, high nibble first. Empty input gives an empty string.
    std::string out;
    for (unsigned char c : bytes) {
        out += "0123456789ABCDEF"[c >> 4];
        out += "0123456789ABCDEF"[c & 15];
    }
    return out;
}

// The split into codes as a list of strings, each code on its own.
std::optional<std::vector<std::string>> codes_one_by_one(const CmapDecoder& decoder, std::string_view bytes) {
    std::vector<std::string> out;
    if (decoder.is_identity()) {
        if (bytes.size() < 2) return std::nullopt;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.emplace_back(bytes.substr(i, 2));
        return out;
    }
    const ParsedCmap* cmap = decoder.parsed();
    if (!cmap) return std::nullopt;
    for (size_t offset = 0; offset < bytes.size();) {
        size_t length = 0;
        for (const fe::CmapCodeSpace& space : cmap->code_spaces) {
            if (space.byte_length > bytes.size() - offset) return std::nullopt;
            // The candidate bytes become a hex string for parse_cmap_code. This reference
            // therefore shares only that parser with the decoder, not its split logic.
            const uint32_t value = fe::parse_cmap_code("<" + hex(bytes.substr(offset, space.byte_length)) + ">")->second;
            if (space.low <= value && value <= space.high) {
                length = space.byte_length;
                break;
            }
        }
        if (length == 0) return std::nullopt;
        out.emplace_back(bytes.substr(offset, length));
        offset += length;
    }
    return out;
}

// The CID of a code by the first entry that holds it, in the CMap's order.
std::optional<uint16_t> cid_one_by_one(const ParsedCmap& cmap, size_t length, uint32_t value) {
    if (auto it = cmap.cid_chars.find({length, value}); it != cmap.cid_chars.end()) return it->second;
    for (const fe::CmapCidRange& r : cmap.cid_ranges)
        if (r.byte_length == length && r.low <= value && value <= r.high)
            return static_cast<uint16_t>(r.first_cid + (value - r.low));
    if (auto it = cmap.notdef_chars.find({length, value}); it != cmap.notdef_chars.end()) return it->second;
    for (const fe::CmapNotDefRange& r : cmap.notdef_ranges)
        if (r.byte_length == length && r.low <= value && value <= r.high) return r.cid;
    return std::nullopt;
}

// The reference decode. For identity, byte pairs become big-endian CIDs and an odd last byte is a
// CID on its own. For a parsed CMap, a code space longer than the bytes left is skipped. A code
// with no mapping, or in no space, fails the whole decode.
std::optional<std::vector<uint16_t>> cids_one_by_one(const CmapDecoder& decoder, std::string_view bytes) {
    std::vector<uint16_t> out;
    if (decoder.is_identity()) {
        size_t i = 0;
        for (; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                                static_cast<unsigned char>(bytes[i + 1])));
        if (i < bytes.size()) out.push_back(static_cast<unsigned char>(bytes[i]));
        return out;
    }
    const ParsedCmap* cmap = decoder.parsed();
    if (!cmap) return std::nullopt;
    for (size_t offset = 0; offset < bytes.size();) {
        std::optional<uint16_t> cid;
        size_t length = 0;
        for (const fe::CmapCodeSpace& space : cmap->code_spaces) {
            if (space.byte_length > bytes.size() - offset) continue;
            const uint32_t value = fe::parse_cmap_code("<" + hex(bytes.substr(offset, space.byte_length)) + ">")->second;
            if (space.low <= value && value <= space.high) {
                length = space.byte_length;
                cid = cid_one_by_one(*cmap, length, value);
                break;
            }
        }
        if (!cid) return std::nullopt;
        out.push_back(*cid);
        offset += length;
    }
    return out;
}

// Every code of the text asked of the ToUnicode CMap by its bytes.
std::optional<bool> unmapped_one_by_one(const UnicodeCmap& cmap, const CmapDecoder* decoder, std::string_view bytes,
                                        bool private_use) {
    std::vector<std::string> codes;
    if (decoder) {
        auto split = codes_one_by_one(*decoder, bytes);
        if (!split) return std::nullopt;
        codes = *split;
    } else {
        for (char byte : bytes) codes.emplace_back(1, byte);
    }
    for (const std::string& code : codes) {
        std::optional<std::string> text = cmap.lookup(code);
        if (!private_use && !text) return true;
        if (!private_use || !text) continue;
        // Steps by UTF-16 unit, ignoring an odd last byte. A high unit followed by a low one is
        // combined into one code point, as in DB80 DC00 giving 0x10000 + (0x380 << 10) = U+F0000.
        for (size_t i = 0; i + 1 < text->size(); i += 2) {
            char32_t unit = static_cast<unsigned char>((*text)[i]) << 8 | static_cast<unsigned char>((*text)[i + 1]);
            // i + 3 < size makes sure both bytes of a following low unit exist before they are
            // read. A lone high unit is judged as itself.
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < text->size()) {
                char32_t low = static_cast<unsigned char>((*text)[i + 2]) << 8 |
                               static_cast<unsigned char>((*text)[i + 3]);
                if (low >= 0xDC00 && low < 0xE000) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            if (fe::is_private_use(unit)) return true;
        }
    }
    return false;
}

// Encoding CMaps whose code spaces split texts in every way: mixed lengths,
// a longer space first in the text, three- and four-byte codes, gaps
// between the spaces, and no code space at all.
std::vector<std::pair<std::string, CmapDecoder>> split_decoders() {
    // Identity and unavailable come first, then one decoder per text below. The last text declares
    // no code space.
    std::vector<std::pair<std::string, CmapDecoder>> out;
    out.emplace_back("identity", CmapDecoder::identity());
    out.emplace_back("unavailable", CmapDecoder::unavailable());
    const char* texts[] = {
        "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n"
        "1 begincidrange <00> <7F> 1 endcidrange\n1 begincidrange <8140> <8150> 1000 endcidrange\n"
        "1 beginnotdefrange <80> <80> 3 endnotdefrange\n",
        "2 begincodespacerange <8140> <FFFF> <00> <40> endcodespacerange\n"
        "1 begincidrange <8140> <FFFF> 2 endcidrange\n1 begincidchar <41> 0 endcidchar\n",
        "3 begincodespacerange <00> <3F> <404040> <7F7F7F> <80808080> <FFFFFFFF> endcodespacerange\n"
        "1 begincidrange <00> <3F> 10 endcidrange\n"
        "1 begincidrange <404040> <40407F> 500 endcidrange\n"
        "1 begincidrange <80808080> <808080FF> 700 endcidrange\n"
        "1 beginnotdefrange <404000> <7F7F7F> 0 endnotdefrange\n",
        "1 begincodespacerange <000000> <FFFFFF> endcodespacerange\n"
        "1 begincidrange <000000> <00FFFF> 0 endcidrange\n",
        "1 begincidchar <41> 1 endcidchar\n",
    };
    for (const char* text : texts) out.emplace_back(text, decoder_of(text));
    return out;
}

std::vector<std::string> split_texts() {
    std::vector<std::string> out = {
        "", "A", std::string("\x00", 1), "AB", "ABC", "\x41\x81\x40\x81", "\x81\x40\x81\x40\x41\x41\x80",
        "\x40\x40\x41\x00\x80\x80\x80\x81", std::string("\x80\x80\x80\x80\x00\x01\x02", 7), "\x40\x40\x40\x40\x40",
        "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\x9F\xFC\xA0"};
    // Longer texts over a few byte values, so that codes repeat.
    const char alphabet[] = {'\x00', '\x01', '\x3F', '\x40', '\x41', '\x7F', '\x80', '\x81', '\xE0', '\xFF'};
    // A linear congruential generator with a fixed seed, so the 60 texts are the same on every
    // run. Bits 16 and up pick a byte from the ten-byte alphabet, and lengths cycle from 1 to 23.
    uint32_t state = 12345;
    for (int n = 0; n < 60; ++n) {
        std::string text;
        const size_t length = 1 + n % 23;
        for (size_t i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            text += alphabet[(state >> 16) % sizeof alphabet];
        }
        out.push_back(text);
    }
    return out;
}

// Each decoder's codes, each_code visit, decode and distinct_cids must equal the references for
// every text. each_code returns whether the text split, and it visits the same keys that
// parse_cmap_code gives for the reference codes. The distinct CIDs are the reference CIDs sorted
// with duplicates removed.
TEST(CmapDecoderVisit, CodesAndCidsAreThoseReadOneByOne) {
    for (const auto& [label, decoder] : split_decoders())
        for (const std::string& text : split_texts()) {
            const std::string what = label + " / " + hex(text);
            const auto expected_codes = codes_one_by_one(decoder, text);
            EXPECT_EQ(decoder.codes(text), expected_codes) << what;
            std::vector<fe::CmapCodeKey> visited;
            const bool split = decoder.each_code(text, [&](fe::CmapCodeKey code) { visited.push_back(code); });
            EXPECT_EQ(split, expected_codes.has_value()) << what;
            if (split) {
                std::vector<fe::CmapCodeKey> keys;
                for (const std::string& code : *expected_codes)
                    keys.push_back(*fe::parse_cmap_code("<" + hex(code) + ">"));
                EXPECT_EQ(visited, keys) << what;
            }
            const auto expected_cids = cids_one_by_one(decoder, text);
            EXPECT_EQ(decoder.decode(text), expected_cids) << what;
            std::optional<std::vector<uint16_t>> distinct = expected_cids;
            if (distinct) {
                std::sort(distinct->begin(), distinct->end());
                distinct->erase(std::unique(distinct->begin(), distinct->end()), distinct->end());
            }
            EXPECT_EQ(decoder.distinct_cids(text), distinct) << what;
        }
}

TEST(CmapDecoderVisit, DistinctCidsSpanTheWholeRange) {
    std::string shown;
    // CIDs 0, 255, ..., 65535 give 258 values, since 255 × 257 = 65535. They are written as codes
    // from 0xFFFF down to 0x0000, so both ends of the range appear.
    for (uint32_t cid = 0; cid <= 0xFFFF; cid += 0xFF) shown += fe::value_bytes(0xFFFF - cid, 2);
    shown += std::string("\x00\x00\xFF\xFF\x00", 5);  // an odd last byte is a CID of its own
    std::optional<std::vector<uint16_t>> expected = CmapDecoder::identity().decode(shown);
    ASSERT_TRUE(expected.has_value());
    std::sort(expected->begin(), expected->end());
    expected->erase(std::unique(expected->begin(), expected->end()), expected->end());
    EXPECT_EQ(CmapDecoder::identity().distinct_cids(shown), expected);
    EXPECT_EQ(expected->front(), 0);
    EXPECT_EQ(expected->back(), 0xFFFF);
}

// For every ToUnicode text and every decoder, plus no decoder at all, shows_unmapped_code and
// shows_private_use must agree with the code-by-code reading over all split texts. One memo is
// kept across a font's texts, so reuse of remembered answers must not change any result.
TEST(CmapDecoderVisit, UnicodeChecksAskEachCodeAsItsBytesWould) {
    // Destinations in and out of the Private Use Areas: a surrogate pair
    // for plane 15, lone surrogates, and an odd last byte.
    const char* to_unicode_texts[] = {
        "3 beginbfchar <41> <0041> <80> <E000> <FF> <DB80DC00> endbfchar\n"
        "1 beginbfrange <00> <3F> <F8F0> endbfrange\n",
        "2 beginbfchar <0041> <E000> <8140> <D800DC00> endbfchar\n"
        "2 beginbfrange <8141> <81FF> <0100> <4040> <407F> <DBFFDFC0> endbfrange\n",
        "2 beginbfchar <404040> <E123> <80808080> <0041> endbfchar\n"
        "1 beginbfrange <404041> <40407F> <0061> endbfrange\n"
        "1 beginbfrange <80808081> <808080FF> <DB80DC00> endbfrange\n",
        "3 beginbfchar <00> <E000> <01> <0041E000> <0000> <F900> endbfchar\n",
        "2 beginbfrange <000000> <0000FF> <E000> <004000> <0040FF> <0041> endbfrange\n",
    };
    std::vector<std::pair<std::string, CmapDecoder>> decoders = split_decoders();
    for (const char* text : to_unicode_texts) {
        const std::optional<UnicodeCmap> cmap = to_unicode(text);
        ASSERT_TRUE(cmap.has_value()) << text;
        // The extra index d == decoders.size() stands for a simple font: no decoder, one byte per
        // code.
        for (size_t d = 0; d <= decoders.size(); ++d) {
            const CmapDecoder* decoder = d < decoders.size() ? &decoders[d].second : nullptr;
            const std::string label = decoder ? decoders[d].first : "simple";
            fe::CodeMemo memo;  // one font's memo over all its texts
            for (const std::string& shown : split_texts()) {
                const std::string what = std::string(text) + " / " + label + " / " + hex(shown);
                EXPECT_EQ(fe::shows_unmapped_code(*cmap, decoder, shown),
                          unmapped_one_by_one(*cmap, decoder, shown, false))
                    << what;
                EXPECT_EQ(fe::shows_private_use(*cmap, decoder, shown, memo),
                          unmapped_one_by_one(*cmap, decoder, shown, true))
                    << what;
            }
        }
        // For codes of up to four bytes, looking up by CmapCodeKey must give the same destination,
        // and the same presence, as looking up by the code's bytes.
        for (const auto& [code, destination] : cmap->expanded()) {
            if (code.size() > 4) continue;
            const fe::CmapCodeKey key = *fe::parse_cmap_code("<" + hex(code) + ">");
            EXPECT_EQ(cmap->lookup(key), destination) << hex(code);
            EXPECT_TRUE(cmap->contains(key)) << hex(code);
        }
    }
}

TEST(CmapDecoderVisit, CodeMemoKeepsCodesOfEachLengthApart) {
    fe::CodeMemo memo;
    // The same value 0x41 at lengths 1 to 4 must stay four separate keys, as must the all-ones
    // values at each length. Answers are remembered alternately true and false.
    const fe::CmapCodeKey codes[] = {{1, 0x41}, {2, 0x41}, {3, 0x41}, {4, 0x41}, {2, 0xFFFF}, {4, 0xFFFFFFFF},
                                     {1, 0xFF}, {3, 0xFFFFFF}};
    for (size_t i = 0; i < std::size(codes); ++i) {
        EXPECT_FALSE(memo.find(codes[i]).has_value()) << i;
        memo.remember(codes[i], i % 2 == 0);
        // Every code remembered so far returns its own answer. Codes not yet remembered still
        // return nullopt.
        for (size_t j = 0; j <= i; ++j) EXPECT_EQ(memo.find(codes[j]), std::optional<bool>(j % 2 == 0)) << i << " " << j;
        for (size_t j = i + 1; j < std::size(codes); ++j) EXPECT_FALSE(memo.find(codes[j]).has_value()) << i << " " << j;
    }
}

TEST(UnicodeMappingsText, PrivateUseInUtf16) {
    // The Private Use Areas are U+E000..U+F8FF and planes 15 and 16 up to U+FFFFD and U+10FFFD.
    // U+FFFFE is outside them. An odd last byte is ignored. A lone or reversed surrogate counts as
    // no private character, but an E000 after a lone high surrogate still counts.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {std::string("\xE0", 1), false},                        // an odd byte alone
        {std::string("\x00\x41\xE0", 3), false},                // an odd last byte
        {std::string("\x00\x41\xE0\x00", 4), true},
        {std::string("\xF8\xFF", 2), true},
        {std::string("\xF9\x00", 2), false},
        {std::string("\xDB\x80\xDC\x00", 4), true},             // U+F0000
        {std::string("\xDB\xBF\xDF\xFD", 4), true},             // U+FFFFD
        {std::string("\xDB\xBF\xDF\xFE", 4), false},            // U+FFFFE
        {std::string("\xDB\xC0\xDC\x00", 4), true},             // U+100000
        {std::string("\xDB\x80", 2), false},                    // a lone high surrogate
        {std::string("\xDB\x80\xE0\x00", 4), true},             // ... before a private character
        {std::string("\xDC\x00\xDB\x80", 4), false},            // the pair reversed
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(fe::has_private_use(text), expected) << hex(text);
}

}  // namespace
}  // namespace lumret

#pragma once
// Font programs for tests, made from the installed DejaVu and URW base-35
// fonts and edited in memory, so that each fixture's fault is written out in
// the test that uses it: sfnt files rebuilt from a table list, 'cmap' tables
// from subtable lists, PFB and hexadecimal forms of a Type 1 program, and
// bare CFF programs taken from an OpenType file.

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sfnt.h"

namespace lumret::font_fixtures {

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kNimbusSansType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
inline constexpr const char* kNimbusSansOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

inline std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string u16(uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string u32(uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }

using Tables = std::vector<std::pair<std::string, std::string>>;  // (tag, bytes), directory order

// Every table of a font file, copied.
inline Tables tables_of(std::string_view font_file) {
    Tables out;
    auto font = sfnt::read_font_file(font_file);
    if (!font) return out;
    for (const sfnt::TableRecord& r : font->tables) {
        std::string tag{char(r.tag >> 24), char(r.tag >> 16), char(r.tag >> 8), char(r.tag)};
        out.push_back({tag, std::string(font_file.substr(r.offset, r.length))});
    }
    return out;
}

inline Tables with_table(Tables tables, const std::string& tag, std::string bytes) {
    for (auto& [t, b] : tables)
        if (t == tag) {
            b = std::move(bytes);
            return tables;
        }
    tables.push_back({tag, std::move(bytes)});
    return tables;
}

inline Tables without_table(Tables tables, const std::string& tag) {
    std::erase_if(tables, [&](const auto& entry) { return entry.first == tag; });
    return tables;
}

// An sfnt file with a directory whose offsets and lengths are right.
inline std::string sfnt_file(const Tables& tables, uint32_t version = 0x00010000) {
    std::string out = u32(version) + u16(uint32_t(tables.size())) + u16(0) + u16(0) + u16(0);
    size_t offset = 12 + 16 * tables.size();
    std::string data;
    for (const auto& [tag, bytes] : tables) {
        out += tag + u32(0) + u32(uint32_t(offset + data.size())) + u32(uint32_t(bytes.size()));
        data += bytes;
        while (data.size() % 4) data.push_back('\0');
    }
    return out + data;
}

struct Subtable {
    uint16_t platform;
    uint16_t encoding;
    std::string bytes;  // the subtable itself, format first
};

inline std::string cmap_table(const std::vector<Subtable>& subtables) {
    std::string out = u16(0) + u16(uint32_t(subtables.size()));
    size_t offset = 4 + 8 * subtables.size();
    std::string data;
    for (const Subtable& s : subtables) {
        out += u16(s.platform) + u16(s.encoding) + u32(uint32_t(offset + data.size()));
        data += s.bytes;
    }
    return out + data;
}

// Format 0: one byte per code.
inline std::string cmap_format0(const std::map<uint8_t, uint8_t>& glyphs) {
    std::string out = u16(0) + u16(262) + u16(0);
    for (int c = 0; c < 256; ++c) {
        auto it = glyphs.find(uint8_t(c));
        out.push_back(char(it == glyphs.end() ? 0 : it->second));
    }
    return out;
}

// Format 4: one segment per code (with idDelta), then the closing segment.
inline std::string cmap_format4(const std::map<uint16_t, uint16_t>& glyphs) {
    const uint32_t segments = uint32_t(glyphs.size()) + 1;
    std::string ends, starts, deltas, offsets;
    for (const auto& [code, glyph] : glyphs) {
        ends += u16(code);
        starts += u16(code);
        deltas += u16(uint16_t(glyph - code));
        offsets += u16(0);
    }
    ends += u16(0xFFFF), starts += u16(0xFFFF), deltas += u16(1), offsets += u16(0);
    std::string body = u16(segments * 2) + u16(0) + u16(0) + u16(0) + ends + u16(0) + starts + deltas + offsets;
    return u16(4) + u16(uint32_t(body.size() + 6)) + u16(0) + body;
}

// Format 12: groups of (first, last, first glyph).
inline std::string cmap_format12(const std::vector<std::array<uint32_t, 3>>& groups) {
    std::string out = u16(12) + u16(0) + u32(uint32_t(16 + 12 * groups.size())) + u32(0) + u32(uint32_t(groups.size()));
    for (const auto& g : groups) out += u32(g[0]) + u32(g[1]) + u32(g[2]);
    return out;
}

// ---------------------------------------------------------------------------
// Type 1

// The PFA text split at the end of "eexec" and its line end: clear text,
// binary portion, and the trailer of zeros and cleartomark.
struct Type1Parts {
    std::string clear, binary, trailer;
};

inline Type1Parts split_pfa(const std::string& pfa) {
    size_t eexec = pfa.find("eexec") + 5;
    while (pfa[eexec] == '\r' || pfa[eexec] == '\n') ++eexec;
    size_t zeros = pfa.rfind("0000000000");
    while (zeros > 0 && (pfa[zeros - 1] == '0' || pfa[zeros - 1] == '\r' || pfa[zeros - 1] == '\n')) --zeros;
    return {pfa.substr(0, eexec), pfa.substr(eexec, zeros - eexec), pfa.substr(zeros)};
}

inline std::string pfb_segment(uint8_t type, const std::string& data) {
    const uint32_t n = uint32_t(data.size());
    return std::string{char(0x80), char(type), char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + data;
}

inline std::string pfb_from(const Type1Parts& p) {
    return pfb_segment(1, p.clear) + pfb_segment(2, p.binary) + pfb_segment(1, p.trailer) + std::string{char(0x80), 3};
}

// The eexec portion written in hexadecimal, 64 digits a line.
inline std::string hex_pfa_from(const Type1Parts& p) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < p.binary.size(); ++i) {
        hex.push_back(digits[uint8_t(p.binary[i]) >> 4]);
        hex.push_back(digits[uint8_t(p.binary[i]) & 15]);
        if (i % 32 == 31) hex.push_back('\n');
    }
    return p.clear + hex + "\n" + p.trailer;
}

}  // namespace lumret::font_fixtures

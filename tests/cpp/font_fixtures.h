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

// A Type 1 charstring number, in the shortest of its encodings.
inline std::string type1_number(int32_t v) {
    if (v >= -107 && v <= 107) return std::string(1, char(v + 139));
    if (v >= 108 && v <= 1131) return {char(247 + (v - 108) / 256), char((v - 108) % 256)};
    if (v >= -1131 && v <= -108) return {char(251 + (-v - 108) / 256), char((-v - 108) % 256)};
    return char(255) + u32(uint32_t(v));
}

// Type 1 charstring operators used by the fixtures.
inline const std::string kType1Hsbw = "\x0d", kType1Endchar = "\x0e", kType1Callsubr = "\x0a";
inline const std::string kType1Div = "\x0c\x0c", kType1Sbw = "\x0c\x07", kType1Return = "\x0b";
inline const std::string kType1Callothersubr = "\x0c\x10", kType1Pop = "\x0c\x11";

// The Type 1 encryption: the inverse of the decryption, after `lead` bytes.
inline std::string type1_encrypt(const std::string& plain, uint16_t key, const std::string& lead = "abcd") {
    std::string cipher;
    uint32_t r = key;
    for (char p : lead + plain) {
        const uint8_t c = uint8_t(uint8_t(p) ^ (r >> 8));
        cipher.push_back(char(c));
        r = ((c + r) * 52845u + 22719u) & 0xFFFF;
    }
    return cipher;
}

// The charstring operators as a program spells them: RD, ND and NP, or
// -|, |- and |, as t1asm and CM-Super write them.
struct Type1Spelling {
    std::string rd = "RD", nd = "ND", np = "NP";
};
inline const Type1Spelling kType1Bars{"-|", "|-", "|"};

// A PFA program whose /CharStrings define each (name, encrypted charstring)
// in order, after the subroutines (by default one, an endchar), all
// eexec-encrypted in binary form. An empty subroutine is left out of the array.
inline std::string type1_program_encrypted(const std::vector<std::pair<std::string, std::string>>& glyphs,
                                           const std::string& header = "%!PS-AdobeFont-1.0: Fixture 001.000",
                                           const Type1Spelling& spelling = {},
                                           const std::vector<std::string>& subrs = {type1_encrypt(kType1Endchar, 4330)}) {
    std::string private_part = "dup /Private 8 dict dup begin\n/lenIV 4 def\n/password 5839 def\n";
    private_part += "/Subrs " + std::to_string(subrs.size()) + " array\n";
    for (size_t i = 0; i < subrs.size(); ++i)
        if (!subrs[i].empty())
            private_part += "dup " + std::to_string(i) + " " + std::to_string(subrs[i].size()) + " " + spelling.rd +
                            " " + subrs[i] + " " + spelling.np + "\n";
    private_part += "noaccess def\nend\n";
    private_part += "dup /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n";
    for (const auto& [name, encrypted] : glyphs)
        private_part +=
            "/" + name + " " + std::to_string(encrypted.size()) + " " + spelling.rd + " " + encrypted + " " + spelling.nd + "\n";
    private_part += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
    return header + "\n/FontName /Fixture def\n/Encoding StandardEncoding def\ncurrentdict end\ncurrentfile eexec\n" +
           type1_encrypt(private_part, 55665) + "\n" + std::string(512, '0') + "\ncleartomark\n";
}

// As type1_program_encrypted, each charstring given in clear and encrypted
// with lenIV 4.
inline std::string type1_program(const std::vector<std::pair<std::string, std::string>>& glyphs,
                                 const std::string& header = "%!PS-AdobeFont-1.0: Fixture 001.000") {
    std::vector<std::pair<std::string, std::string>> encrypted;
    for (const auto& [name, charstring] : glyphs) encrypted.emplace_back(name, type1_encrypt(charstring, 4330));
    return type1_program_encrypted(encrypted, header);
}

}  // namespace lumret::font_fixtures

namespace lumret::font_fixtures {

// ---------------------------------------------------------------------------
// CFF

inline std::string cff_index_bytes(const std::vector<std::string>& objects, uint8_t off_size = 4) {
    if (objects.empty()) return u16(0);
    std::string out = u16(uint32_t(objects.size())) + char(off_size);
    auto offset = [&](uint32_t v) {
        for (int i = off_size - 1; i >= 0; --i) out.push_back(char(v >> (8 * i)));
    };
    uint32_t at = 1;
    offset(at);
    for (const std::string& o : objects) offset(at += uint32_t(o.size()));
    for (const std::string& o : objects) out += o;
    return out;
}

// A DICT integer in the five-byte form, so that sizes do not depend on values.
inline std::string cff_int(int32_t v) { return char(29) + u32(uint32_t(v)); }
inline std::string cff_op(uint16_t op) { return op >= 1200 ? std::string{char(12), char(op - 1200)} : std::string(1, char(op)); }

// A CFF program: glyph i's charstring is charstrings[i]; every Private DICT
// holds the local subroutines, the Global Subr INDEX the global ones.
// CID-keyed (with ROS), FDSelect format 3 gives glyphs from each range start
// the listed font DICT, and each font DICT's Private DICT holds
// (defaultWidthX, nominalWidthX). Name-keyed, the Top DICT's Private DICT
// holds the first pair and there is no FDArray.
struct CidCff {
    std::vector<std::string> charstrings;
    std::vector<std::pair<uint16_t, uint8_t>> fd_ranges;  // (first glyph, font DICT)
    std::vector<std::pair<int32_t, int32_t>> private_widths;
    std::vector<std::string> local_subrs, global_subrs;
    std::string font_matrix = std::string("\x1e\x0a\x00\x1f", 4) + "\x8b\x8b" +
                              std::string("\x1e\x0a\x00\x1f", 4) + "\x8b\x8b";  // 0.001 0 0 0.001 0 0
    // With a ROS operator the program is CID-keyed.
    bool cid_keyed = true;

    std::string build() const {
        const std::string header("\x01\x00\x04\x04", 4);
        const std::string names = cff_index_bytes({"CidTest"});
        // CID-keyed, a format 2 charset of one range gives glyph i the CID i
        // (format 0 without entries when .notdef is the only glyph).
        const std::string charset = !cid_keyed            ? std::string()
                                    : charstrings.size() > 1 ? char(2) + u16(1) + u16(uint32_t(charstrings.size() - 2))
                                                             : std::string(1, '\0');
        // Offsets are five-byte integers, so the DICT sizes do not depend on them.
        auto top_dict = [&](size_t charstrings_at, size_t fd_array_at, size_t fd_select_at, size_t private_size,
                            size_t private_at) {
            std::string dict = font_matrix + cff_op(1207) + cff_int(int32_t(charstrings_at)) + cff_op(17);
            if (!cid_keyed)
                return dict + cff_int(int32_t(private_size)) + cff_int(int32_t(private_at)) + cff_op(18);
            return cff_int(391) + cff_int(392) + cff_int(0) + cff_op(1230) + dict + cff_int(int32_t(fd_array_at)) +
                   cff_op(1236) + cff_int(int32_t(fd_select_at)) + cff_op(1237) +
                   cff_int(int32_t(fd_select_at - charset.size())) + cff_op(15);
        };
        const size_t top_index_size = cff_index_bytes({top_dict(0, 0, 0, 0, 0)}).size();
        const std::string strings = cff_index_bytes({}), gsubrs = cff_index_bytes(global_subrs);
        const std::string charstring_index = cff_index_bytes(charstrings);
        const size_t charstrings_at = header.size() + names.size() + top_index_size + strings.size() + gsubrs.size();
        // Private DICTs: the widths, then Subrs (an offset from the DICT's
        // start to the INDEX right after it).
        const std::string subrs = local_subrs.empty() ? "" : cff_index_bytes(local_subrs);
        auto private_dict = [&](int32_t dflt, int32_t nominal) {
            std::string dict = cff_int(dflt) + cff_op(20) + cff_int(nominal) + cff_op(21);
            if (!subrs.empty()) dict += cff_int(int32_t(dict.size() + 6)) + cff_op(19);
            return dict;
        };
        if (!cid_keyed) {
            const auto [dflt, nominal] = private_widths.at(0);
            const std::string p = private_dict(dflt, nominal);
            const size_t private_at = charstrings_at + charstring_index.size();
            return header + names + cff_index_bytes({top_dict(charstrings_at, 0, 0, p.size(), private_at)}) + strings +
                   gsubrs + charstring_index + p + subrs;
        }
        std::string fd_select = std::string(1, char(3)) + u16(uint32_t(fd_ranges.size()));
        const size_t fd_select_at = charstrings_at + charstring_index.size() + charset.size();
        for (const auto& [first, fd] : fd_ranges) fd_select += u16(first) + char(fd);
        fd_select += u16(uint32_t(charstrings.size()));
        const size_t fd_array_at = fd_select_at + fd_select.size();
        const size_t fd_dict_size = 11;  // Private (size, offset)
        const size_t fd_array_size =
            cff_index_bytes(std::vector<std::string>(private_widths.size(), std::string(fd_dict_size, 'x'))).size();
        size_t private_at = fd_array_at + fd_array_size;
        std::vector<std::string> fd_dicts;
        std::string private_bytes;
        for (const auto& [dflt, nominal] : private_widths) {
            const std::string p = private_dict(dflt, nominal);
            fd_dicts.push_back(cff_int(int32_t(p.size())) + cff_int(int32_t(private_at + private_bytes.size())) +
                               cff_op(18));
            private_bytes += p + subrs;
        }
        const std::string top = top_dict(charstrings_at, fd_array_at, fd_select_at, 0, 0);
        return header + names + cff_index_bytes({top}) + strings + gsubrs + charstring_index + charset + fd_select +
               cff_index_bytes(fd_dicts) + private_bytes;
    }
};

// The 'CFF ' table of an OpenType file: a bare CFF program.
inline std::string cff_of_open_type(const std::string& otf) {
    for (const auto& [tag, bytes] : tables_of(otf))
        if (tag == "CFF ") return bytes;
    return {};
}

}  // namespace lumret::font_fixtures

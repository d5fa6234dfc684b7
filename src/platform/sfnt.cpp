/*
 * Reads the sfnt table directory and the 'cmap' table straight out of borrowed big-endian bytes.
 * read_font_file finds the first face, following a 'ttcf' header to its first font, and copies its
 * table records. table() turns one record into a view of the file. read_cmap, cmap_subtable and
 * cmap_lookup then go from the cmap header to an encoding record, its subtable and a glyph. The
 * look-ups rely on cmap_subtable having checked that their format's fixed header fits, and check
 * every further offset with fits().
 */
#include "platform/sfnt.h"

namespace lumret::sfnt {

namespace {

// Packs four characters big-endian, so tag_of("OTTO") equals the first four bytes of such a file
// read with read_u32.
constexpr uint32_t tag_of(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

// Whether [offset, offset + length) lies inside data, without overflow.
bool fits(std::string_view data, uint64_t offset, uint64_t length) {
    // Testing offset first keeps data.size() - offset from wrapping; with size 10, offset 8 and
    // length 4 the answer is false because 4 > 2.
    return offset <= data.size() && length <= data.size() - offset;
}

bool known_version(uint32_t version) {
    return version == 0x00010000 || version == tag_of("true") || version == tag_of("OTTO") ||
           version == tag_of("typ1");
}

std::optional<FontFile> read_face(std::string_view data, uint64_t start) {
    if (!fits(data, start, 12)) return std::nullopt;
    if (!known_version(read_u32(data, start))) return std::nullopt;
    const uint16_t count = read_u16(data, start + 4);
    // At most 65,535 records of 16 bytes: the size is checked before any is read.
    if (count == 0 || !fits(data, start + 12, uint64_t(count) * 16)) return std::nullopt;
    // Record offsets are used against the whole file, not the face's start, so the font keeps all
    // of data.
    FontFile font{data, {}};
    font.tables.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = start + 12 + size_t(i) * 16;
        // Each 16-byte record gives the tag at +0, the offset at +8 and the length at +12; the
        // four bytes at +4 are not kept.
        font.tables.push_back({read_u32(data, at), read_u32(data, at + 8), read_u32(data, at + 12)});
    }
    return font;
}

}  // namespace

uint16_t read_u16(std::string_view data, size_t offset) {
    return uint16_t((uint8_t(data[offset]) << 8) | uint8_t(data[offset + 1]));
}

uint32_t read_u32(std::string_view data, size_t offset) {
    return (uint32_t(read_u16(data, offset)) << 16) | read_u16(data, offset + 2);
}

std::optional<FontFile> read_font_file(std::string_view data) {
    // A collection must have 16 bytes, with the font count at +8 and the first face's offset at
    // +12. Any other data, including a 'ttcf' file under 16 bytes, is tried as a single face,
    // which then fails the version check.
    if (data.size() >= 16 && read_u32(data, 0) == tag_of("ttcf")) {
        if (read_u32(data, 8) == 0) return std::nullopt;  // a collection of no fonts
        return read_face(data, read_u32(data, 12));
    }
    return read_face(data, 0);
}

std::optional<std::string_view> table(const FontFile& font, std::string_view tag) {
    if (tag.size() != 4) return std::nullopt;
    const uint32_t wanted = (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
                            (uint32_t(uint8_t(tag[2])) << 8) | uint32_t(uint8_t(tag[3]));
    for (const TableRecord& record : font.tables) {
        if (record.tag != wanted) continue;
        // Only the first record with the tag is tried: if its bytes overrun the file the answer is
        // none, even when a later duplicate would fit.
        if (!fits(font.data, record.offset, record.length)) return std::nullopt;
        return font.data.substr(record.offset, record.length);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// 'cmap'

std::optional<CmapTable> read_cmap(std::string_view data) {
    if (data.size() < 4) return std::nullopt;
    // The version at +0 is not checked; each encoding record is checked later, one at a time, by
    // cmap_subtable.
    return CmapTable{data, read_u16(data, 2)};
}

namespace {

// Bytes a subtable of the format needs before its look-up can start.
std::optional<size_t> format_header_size(uint16_t format) {
    switch (format) {
        // Format 0 needs its whole 256-byte glyph array and format 2 its 256 two-byte
        // subHeaderKeys, so their look-ups index these with no further check.
        case 0: return 6 + 256;
        case 2: return 6 + 512;
        case 4: return 14;
        case 6: return 10;
        case 10: return 20;
        case 12:
        case 13: return 16;
        // Format 14 passes here, so cmap_subtable accepts it, but cmap_lookup gives it no glyph.
        case 14: return 10;
        default: return std::nullopt;
    }
}

std::optional<uint16_t> glyph(uint32_t value) {
    if (value == 0 || value > 0xFFFF) return std::nullopt;
    return uint16_t(value);
}

std::optional<uint16_t> lookup_format0(std::string_view d, uint32_t code) {
    if (code > 255) return std::nullopt;
    // code <= 255 together with the 262 bytes checked by cmap_subtable keeps this index inside the
    // data.
    return glyph(uint8_t(d[6 + code]));
}

// High-byte mapping: a first byte with subHeader key 0 is a one-byte code.
std::optional<uint16_t> lookup_format2(std::string_view d, uint32_t code) {
    if (code > 0xFFFF) return std::nullopt;
    const uint32_t high = code >> 8, low = code & 0xFF;
    uint32_t key = 0;
    uint32_t byte = 0;
    // A code below 256 reads its own key, and a zero key makes it a one-byte code of subHeader 0.
    // A code from 256 up reads the key of its high byte, which must be non-zero. For example,
    // 0x8140 uses key[0x81] / 8 and looks up 0x40 there.
    if (high == 0) {
        key = read_u16(d, 6 + low * 2) / 8;
        if (key != 0) return std::nullopt;  // a lead byte, not a code
        byte = low;
    } else {
        key = read_u16(d, 6 + high * 2) / 8;
        if (key == 0) return std::nullopt;
        byte = low;
    }
    // subHeaders follow the 512-byte key array, 8 bytes each: first code, entry count, delta,
    // range offset.
    const uint64_t header = 6 + 512 + uint64_t(key) * 8;
    if (!fits(d, header, 8)) return std::nullopt;
    const uint16_t first = read_u16(d, header), count = read_u16(d, header + 2);
    const int16_t delta = int16_t(read_u16(d, header + 4));
    const uint16_t range_offset = read_u16(d, header + 6);
    if (byte < first || byte - first >= count) return std::nullopt;
    // idRangeOffset counts from its own position.
    const uint64_t at = header + 6 + range_offset + uint64_t(byte - first) * 2;
    if (!fits(d, at, 2)) return std::nullopt;
    const uint16_t value = read_u16(d, at);
    if (value == 0) return std::nullopt;
    // The signed delta wraps modulo 65536: a stored 5 with delta -10 gives 0xFFFB.
    return glyph((value + delta) & 0xFFFF);
}

std::optional<uint16_t> lookup_format4(std::string_view d, uint32_t code) {
    if (code > 0xFFFF) return std::nullopt;
    // After the 14-byte header come the end codes, two pad bytes, then the start codes, deltas and
    // range offsets, each seg_count two-byte entries. Checking that the last array fits covers the
    // three before it.
    const uint32_t seg_count = read_u16(d, 6) / 2;
    const uint64_t ends = 14, starts = ends + uint64_t(seg_count) * 2 + 2;
    const uint64_t deltas = starts + uint64_t(seg_count) * 2, range_offsets = deltas + uint64_t(seg_count) * 2;
    if (seg_count == 0 || !fits(d, range_offsets, uint64_t(seg_count) * 2)) return std::nullopt;
    // The first segment whose end is at or above the code; the end codes
    // ascend in every well-made font.
    uint32_t low = 0, high = seg_count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (read_u16(d, ends + mid * 2) < code) low = mid + 1;
        else high = mid;
    }
    // When every end is below the code, low reaches seg_count. Otherwise the code must also be at
    // or past that segment's start, or it lies in a gap.
    if (low == seg_count) return std::nullopt;
    const uint32_t start = read_u16(d, starts + low * 2);
    if (code < start) return std::nullopt;
    const uint16_t delta = read_u16(d, deltas + low * 2);
    const uint16_t range_offset = read_u16(d, range_offsets + low * 2);
    // Start 0x41, end 0x5A, delta 0xFFE3 maps code 0x42 to (0x42 + 0xFFE3) & 0xFFFF = 0x25.
    if (range_offset == 0) return glyph((code + delta) & 0xFFFF);
    // A non-zero range offset counts in bytes from this segment's own range-offset entry, moved
    // two bytes per code past the segment's start.
    const uint64_t at = range_offsets + uint64_t(low) * 2 + range_offset + uint64_t(code - start) * 2;
    if (!fits(d, at, 2)) return std::nullopt;
    const uint16_t value = read_u16(d, at);
    if (value == 0) return std::nullopt;
    return glyph((value + delta) & 0xFFFF);
}

std::optional<uint16_t> lookup_format6(std::string_view d, uint32_t code) {
    const uint32_t first = read_u16(d, 6), count = read_u16(d, 8);
    if (code < first || code - first >= count) return std::nullopt;
    const uint64_t at = 10 + uint64_t(code - first) * 2;
    if (!fits(d, at, 2)) return std::nullopt;
    return glyph(read_u16(d, at));
}

std::optional<uint16_t> lookup_format10(std::string_view d, uint32_t code) {
    // As in format 6, but the first code and count are 32-bit at +12 and +16 and the entries start
    // at byte 20. Each entry is bounds-checked because the count is not.
    const uint32_t first = read_u32(d, 12), count = read_u32(d, 16);
    if (code < first || code - first >= count) return std::nullopt;
    const uint64_t at = 20 + uint64_t(code - first) * 2;
    if (!fits(d, at, 2)) return std::nullopt;
    return glyph(read_u16(d, at));
}

// Groups of (first code, last code, glyph); 12 adds the offset into the
// group to the glyph, 13 gives every code of the group the same glyph.
std::optional<uint16_t> lookup_groups(std::string_view d, uint32_t code, bool constant) {
    const uint64_t count = read_u32(d, 12);
    // count is below 2^32, so count * 12 cannot overflow 64 bits. Once all groups fit, every read
    // below stays in range.
    if (!fits(d, 16, count * 12)) return std::nullopt;
    uint64_t low = 0, high = count;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        if (read_u32(d, 16 + mid * 12 + 4) < code) low = mid + 1;
        else high = mid;
    }
    if (low == count) return std::nullopt;
    const size_t at = 16 + low * 12;
    const uint32_t first = read_u32(d, at), start_glyph = read_u32(d, at + 8);
    if (code < first) return std::nullopt;
    // For a group 0x4E00 to 0x4E0F with glyph 100, code 0x4E03 gives 103 in format 12 and 100 in
    // format 13. A sum past 16 bits gives none.
    const uint64_t value = constant ? start_glyph : uint64_t(start_glyph) + (code - first);
    return glyph(value > 0xFFFF ? 0 : uint32_t(value));
}

}  // namespace

std::optional<CmapSubtable> cmap_subtable(const CmapTable& cmap, uint16_t index) {
    const std::string_view d = cmap.data;
    // Records follow the 4-byte header, 8 bytes each: platform, encoding, then the subtable's
    // 32-bit offset from the table's start.
    const uint64_t record = 4 + uint64_t(index) * 8;
    if (index >= cmap.record_count || !fits(d, record, 8)) return std::nullopt;
    const uint32_t offset = read_u32(d, record + 4);
    if (!fits(d, offset, 2)) return std::nullopt;
    // The view runs to the table's end, so look-ups bound their reads by the table, not by the
    // subtable's declared length.
    CmapSubtable subtable{read_u16(d, record), read_u16(d, record + 2), read_u16(d, offset), d.substr(offset)};
    auto header = format_header_size(subtable.format);
    if (!header || subtable.data.size() < *header) return std::nullopt;
    return subtable;
}

std::vector<CmapSubtable> readable_cmap_subtables(const CmapTable& cmap) {
    std::vector<CmapSubtable> out;
    for (uint32_t i = 0; i < cmap.record_count; ++i) {
        auto subtable = cmap_subtable(cmap, uint16_t(i));
        if (!subtable) break;
        out.push_back(*subtable);
    }
    return out;
}

std::optional<uint16_t> cmap_lookup(const CmapSubtable& subtable, uint32_t code) {
    const std::string_view d = subtable.data;
    switch (subtable.format) {
        case 0: return lookup_format0(d, code);
        case 2: return lookup_format2(d, code);
        case 4: return lookup_format4(d, code);
        case 6: return lookup_format6(d, code);
        case 10: return lookup_format10(d, code);
        case 12: return lookup_groups(d, code, false);
        case 13: return lookup_groups(d, code, true);
        default: return std::nullopt;
    }
}

}  // namespace lumret::sfnt

#pragma once
// The sfnt (TrueType and OpenType) font file: its table directory, tables by
// tag, and the 'cmap' table with its encoding records and code look-ups.
//
// Everything borrows the font bytes. Every offset and count is checked
// against the data before it is used: a damaged font gives an absent table,
// an unreadable record or no glyph, never a read outside the data.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumret::sfnt {

struct TableRecord {
    uint32_t tag = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The first face of a font file (of a collection, its first font).
struct FontFile {
    std::string_view data;            // the whole file
    std::vector<TableRecord> tables;  // directory order
};

// Accepts TrueType ("\0\1\0\0", "true"), CFF-flavoured ("OTTO"), "typ1" and
// collections ("ttcf"); the directory must fit in the data and name at least
// one table.
std::optional<FontFile> read_font_file(std::string_view data);

// The first table with this four-byte tag; none when absent or when its
// bytes do not lie inside the file.
std::optional<std::string_view> table(const FontFile& font, std::string_view tag);

uint16_t read_u16(std::string_view data, size_t offset);  // caller checks the bounds
uint32_t read_u32(std::string_view data, size_t offset);

// A 'cmap' table whose header could be read.
struct CmapTable {
    std::string_view data;
    uint16_t record_count = 0;  // encoding records the header announces
};

struct CmapSubtable {
    uint16_t platform_id = 0;
    uint16_t encoding_id = 0;
    uint16_t format = 0;
    std::string_view data;  // from the subtable's start to the table's end
};

std::optional<CmapTable> read_cmap(std::string_view table);

// Encoding record `index`; none when the record, its subtable's offset or
// the subtable's format header cannot be read, or the format is unknown.
// Callers that walk the records stop at the first none.
std::optional<CmapSubtable> cmap_subtable(const CmapTable& cmap, uint16_t index);

// The records in table order up to the first unreadable one.
std::vector<CmapSubtable> readable_cmap_subtables(const CmapTable& cmap);

// The glyph the subtable gives the code; none for no glyph (glyph 0 counts
// as none) and for formats without look-ups (14).
std::optional<uint16_t> cmap_lookup(const CmapSubtable& subtable, uint32_t code);

}  // namespace lumret::sfnt

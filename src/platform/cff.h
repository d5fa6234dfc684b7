#pragma once
// The Compact Font Format: INDEX and DICT structures, FDSelect, the width of
// a Type 2 charstring, and the questions the font checks ask of a bare CFF
// program. Everything borrows the program bytes, and every offset and count
// is checked against them before use.
//
// Names, CIDs, glyph look-ups by name and advances come from FreeType
// (`Face`); a `Library` is made once per validation and not shared across
// threads.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumret::cff {

// The objects of an INDEX and the offset of the first byte after it.
struct Index {
    std::vector<std::string_view> objects;
    size_t end = 0;
};

// DICT operators: one-byte b is b, the escaped 12 b is 1200 + b.
using Dict = std::map<uint16_t, std::vector<double>>;

inline constexpr uint16_t kCharStrings = 17;
inline constexpr uint16_t kPrivate = 18;
inline constexpr uint16_t kDefaultWidthX = 20;
inline constexpr uint16_t kNominalWidthX = 21;
inline constexpr uint16_t kFontMatrix = 1207;
inline constexpr uint16_t kFdArray = 1236;
inline constexpr uint16_t kFdSelect = 1237;

std::optional<Index> cff_index(std::string_view data, size_t offset);
// Never fails; an empty input gives an empty map.
Dict cff_dict(std::string_view bytes);
// The FDSelect offset of a Top DICT.
std::optional<uint64_t> cff_dict_offset(const Dict& dict);
std::optional<uint8_t> cff_fd_select(std::string_view data, uint64_t offset, uint32_t glyph);
// The advance of a Type 2 charstring, read from its first operator's operand
// count: an odd count (exactly one before endchar) holds the width.
std::optional<double> cff_charstring_width(std::string_view charstring, double nominal_width_x,
                                           double default_width_x);
// The advance of a glyph of a CID-keyed program, in thousandths of text space.
std::optional<double> cff_cid_glyph_width(std::string_view data, uint32_t glyph);

// The structures cff_cid_glyph_width reads, located once per program so that
// the widths of many glyphs cost one charstring walk each. Borrows the data.
struct CidWidthReader {
    std::string_view data;
    Index charstrings;
    std::optional<uint64_t> fd_select;  // none: no glyph has a width
    std::optional<Index> fd_array;
    double scale = 0.001;  // FontMatrix[0] of the Top DICT

    // None when the Top DICT or the CharStrings INDEX cannot be read.
    static std::optional<CidWidthReader> open(std::string_view data);
    std::optional<double> width(uint32_t glyph) const;
};

// The first operand of FontMatrix of the first Top DICT, 0.001 when the
// DICT gives none; none when the Top DICT cannot be found.
std::optional<double> font_matrix_scale(std::string_view data);

// Whether the bytes hold a bare CFF program: a version 1 header, readable
// Name, Top DICT, String and Global Subr INDEXes, and a CharStrings INDEX of
// at least one glyph where the first Top DICT says.
bool is_bare_cff(std::string_view data);

// ---------------------------------------------------------------------------
// FreeType-backed questions.

struct LibraryState;
// One FreeType library: made per validation, used from one thread.
struct Library {
    std::shared_ptr<LibraryState> state;
    static std::optional<Library> create();
};

struct FaceState;
// A bare CFF program opened through a library; borrows the bytes, which must
// outlive it.
struct Face {
    std::shared_ptr<FaceState> state;
    std::string_view data;

    // None when the bytes are not a bare CFF program.
    static std::optional<Face> open(const Library& library, std::string_view data);

    uint32_t glyph_count() const;
    bool is_cid_keyed() const;
    std::optional<std::string> glyph_name(uint32_t glyph) const;
    std::optional<uint32_t> glyph_of_name(std::string_view name) const;
    std::optional<uint32_t> cid_of_glyph(uint32_t glyph) const;
    // The glyph the program's own encoding gives a one-byte code.
    std::optional<uint32_t> glyph_of_code(uint8_t code) const;
    // The advance in font units (unscaled).
    std::optional<double> advance(uint32_t glyph) const;
};

// The glyph names of a name-keyed program, each once.
std::set<std::string> type1c_program_char_names(const Face& face);

}  // namespace lumret::cff

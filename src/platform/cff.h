#pragma once
// The Compact Font Format: INDEX and DICT structures, FDSelect, the width of
// a Type 2 charstring, and the questions the font checks ask of a bare CFF
// program. Everything borrows the program bytes, and every offset and count
// is checked against them before use.
//
// Advances come from the charstrings themselves (`WidthReader`). Names,
// CIDs and glyph look-ups by name come from FreeType (`Face`); a `Library`
// is made once per validation and not shared across threads.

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

// An INDEX checked whole once and read in place: object i costs two offset
// reads, and a large INDEX costs no list of its objects.
struct IndexView {
    std::string_view data;
    uint64_t offsets = 0;  // the offset array
    uint64_t base = 0;     // object data start at base + 1
    uint32_t count = 0;
    uint8_t off_size = 1;
    size_t end = 0;

    static std::optional<IndexView> read(std::string_view data, size_t offset);
    std::string_view object(uint32_t i) const;  // i < count
};

// DICT operators: one-byte b is b, the escaped 12 b is 1200 + b.
using Dict = std::map<uint16_t, std::vector<double>>;

inline constexpr uint16_t kCharStrings = 17;
inline constexpr uint16_t kPrivate = 18;
inline constexpr uint16_t kSubrs = 19;  // in a Private DICT, from its start
inline constexpr uint16_t kDefaultWidthX = 20;
inline constexpr uint16_t kNominalWidthX = 21;
inline constexpr uint16_t kCharstringType = 1206;
inline constexpr uint16_t kFontMatrix = 1207;
inline constexpr uint16_t kRos = 1230;
inline constexpr uint16_t kFdArray = 1236;
inline constexpr uint16_t kFdSelect = 1237;

// Bounds of the charstring walk that finds a width. Ten nested calls and 48
// operands are the Type 2 format's own limits. Calls may follow one another
// without nesting, so the number of operators and operands a walk reads is
// bounded too: a real glyph reaches its first hint or moveto within a few
// dozen.
inline constexpr int kMaxSubroutineDepth = 10;
inline constexpr size_t kMaxCharstringOperands = 48;
inline constexpr uint32_t kMaxWidthOperations = 1000;

std::optional<Index> cff_index(std::string_view data, size_t offset);
// Never fails; an empty input gives an empty map.
Dict cff_dict(std::string_view bytes);
// The FDSelect offset of a Top DICT.
std::optional<uint64_t> cff_dict_offset(const Dict& dict);
std::optional<uint8_t> cff_fd_select(std::string_view data, uint64_t offset, uint32_t glyph);
// The advance of a Type 2 charstring: nominal + the width operand when the
// first operator that clears the stack finds one operand more than it takes
// (hstem, vstem, hstemhm, vstemhm, hintmask and cntrmask with its implicit
// vstem take pairs; rmoveto 2, hmoveto and vmoveto 1, endchar 0 or 4),
// default otherwise. Subroutine calls are followed through `local` and
// `global` (either may be null: a call into it gives none), and the
// arithmetic operators are evaluated. None when the charstring is malformed
// before that operator, or a bound is reached.
std::optional<double> charstring_width(std::string_view charstring, const IndexView* local,
                                       const IndexView* global, double nominal_width_x, double default_width_x);
// The same without subroutines.
std::optional<double> cff_charstring_width(std::string_view charstring, double nominal_width_x,
                                           double default_width_x);
// The advance of a glyph, in thousandths of text space: WidthReader opened
// for this one question.
std::optional<double> cff_cid_glyph_width(std::string_view data, uint32_t glyph);

// Everything the advances of a program's glyphs need, read once: its
// CharStrings and global subroutines, and for each font DICT (the Top DICT
// of a name-keyed program; those FDSelect picks in a CID-keyed one) the
// Private DICT's widths and local subroutines. Borrows the data.
struct WidthReader {
    struct FontWidths {
        double default_width_x = 0;
        double nominal_width_x = 0;
        std::optional<IndexView> local_subrs;
    };
    static constexpr uint16_t kNoFont = 0xFFFF;

    std::string_view data;
    IndexView charstrings;
    IndexView global_subrs;
    double scale = 0.001;  // FontMatrix[0] of the Top DICT
    bool cid_keyed = false;  // the Top DICT has ROS
    // By font DICT; none where the font DICT or its Private DICT is unusable.
    std::vector<std::optional<FontWidths>> fonts;
    // CID-keyed: the font DICT of each glyph (kNoFont: none). Name-keyed:
    // empty, every glyph has font 0.
    std::vector<uint16_t> font_of_glyph;

    // None when the header, the Top DICT, the global subroutines or the
    // CharStrings INDEX cannot be read, or the charstrings are not Type 2.
    static std::optional<WidthReader> open(std::string_view data);
    // The advance in font units.
    std::optional<double> advance(uint32_t glyph) const;
    // The advance in thousandths of text space.
    std::optional<double> width(uint32_t glyph) const;
    // Font units in thousandths of text space. The FontMatrix is applied as
    // one factor, so that a whole number of units under the usual 0.001
    // stays whole (0.001 x 1000 is exactly 1 in a double, while advance x
    // 0.001 x 1000 can land an ulp beside it).
    double thousandths(double advance_units) const { return advance_units * (scale * 1000); }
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
inline constexpr size_t kMaxGlyphNameSize = 511;
// A bare CFF program opened through a library; borrows the bytes, which must
// outlive it.
struct Face {
    std::shared_ptr<FaceState> state;
    std::string_view data;

    // None when the bytes are not a bare CFF program.
    static std::optional<Face> open(const Library& library, std::string_view data);

    uint32_t glyph_count() const;
    bool is_cid_keyed() const;
    // At most kMaxGlyphNameSize bytes: a longer name is cut there.
    std::optional<std::string> glyph_name(uint32_t glyph) const;
    std::optional<uint32_t> glyph_of_name(std::string_view name) const;
    std::optional<uint32_t> cid_of_glyph(uint32_t glyph) const;
    // The glyph the program's own encoding gives a one-byte code.
    std::optional<uint32_t> glyph_of_code(uint8_t code) const;
    // FreeType's advance in font units (unscaled). FreeType numbers the
    // glyphs of a CID-keyed program by CID here. The checks read
    // WidthReader, which FreeType's reading is a second opinion on.
    std::optional<double> advance(uint32_t glyph) const;
};

// The glyph names of a name-keyed program, each once.
std::set<std::string> type1c_program_char_names(const Face& face);

}  // namespace lumret::cff

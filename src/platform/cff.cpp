#include "platform/cff.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H
#include FT_FONT_FORMATS_H
#include FT_ADVANCES_H

namespace lumret::cff {

namespace {

bool fits(std::string_view data, uint64_t offset, uint64_t length) {
    return offset <= data.size() && length <= data.size() - offset;
}

uint32_t read_be(std::string_view data, size_t offset, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | uint8_t(data[offset + i]);
    return value;
}

// An operand used as an offset or size: truncated toward zero, saturated,
// NaN as 0; a negative value gives none.
std::optional<uint64_t> as_offset(double value) {
    if (std::isnan(value)) return 0;
    if (value < 0) {
        if (value > -1) return 0;  // truncates to zero
        return std::nullopt;
    }
    if (value >= 9.2e18) return uint64_t(std::numeric_limits<int64_t>::max());
    return uint64_t(value);
}

std::optional<double> first_operand(const Dict& dict, uint16_t op) {
    auto it = dict.find(op);
    if (it == dict.end() || it->second.empty()) return std::nullopt;
    return it->second[0];
}

// The nibbles of a real operand starting after the 30 byte; `pos` moves past
// the byte holding the terminating 0xf (or to the end).
std::optional<double> read_real(std::string_view bytes, size_t& pos) {
    std::string text;
    bool done = false;
    while (!done && pos < bytes.size()) {
        const uint8_t b = uint8_t(bytes[pos++]);
        for (uint8_t nibble : {uint8_t(b >> 4), uint8_t(b & 0xF)}) {
            if (nibble <= 9) text += char('0' + nibble);
            else if (nibble == 0xA) text += '.';
            else if (nibble == 0xB) text += 'E';
            else if (nibble == 0xC) text += "E-";
            else if (nibble == 0xE) text += '-';
            else if (nibble == 0xF) {
                done = true;
                break;
            }
        }
    }
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// Number encodings shared by DICTs and charstrings (30 excepted). Sets
// `length` to the bytes the number takes; none when `b0` starts no number
// or the number is cut off by the end.
std::optional<double> read_number(std::string_view bytes, size_t pos, size_t& length) {
    const uint8_t b0 = uint8_t(bytes[pos]);
    const size_t left = bytes.size() - pos;
    if (b0 >= 32 && b0 <= 246) {
        length = 1;
        return double(int(b0) - 139);
    }
    if (b0 >= 247 && b0 <= 254) {
        if (left < 2) return std::nullopt;
        length = 2;
        const int magnitude = (b0 >= 251 ? b0 - 251 : b0 - 247) * 256 + uint8_t(bytes[pos + 1]) + 108;
        return double(b0 >= 251 ? -magnitude : magnitude);
    }
    if (b0 == 28) {
        if (left < 3) return std::nullopt;
        length = 3;
        return double(int16_t(read_be(bytes, pos + 1, 2)));
    }
    if (b0 == 29 || b0 == 255) {
        if (left < 5) return std::nullopt;
        length = 5;
        const int32_t value = int32_t(read_be(bytes, pos + 1, 4));
        return b0 == 29 ? double(value) : double(value) / 65536.0;
    }
    return std::nullopt;
}

bool starts_number(uint8_t b0) { return b0 >= 32 || b0 == 28 || b0 == 29; }

}  // namespace

std::optional<Index> cff_index(std::string_view data, size_t offset) {
    if (offset >= data.size() || data.size() - offset < 2) return std::nullopt;
    const uint32_t count = read_be(data, offset, 2);
    if (count == 0) return Index{{}, offset + 2};
    if (!fits(data, offset + 2, 1)) return std::nullopt;
    const uint32_t off_size = uint8_t(data[offset + 2]);
    if (off_size < 1 || off_size > 4) return std::nullopt;
    const uint64_t array = uint64_t(offset) + 3;
    const uint64_t array_size = (uint64_t(count) + 1) * off_size;
    if (!fits(data, array, array_size)) return std::nullopt;
    const uint64_t base = array + array_size;  // object data start at base + 1 - 1
    Index index;
    index.objects.reserve(count);
    uint64_t previous = read_be(data, array, off_size);
    if (previous < 1) return std::nullopt;
    for (uint32_t i = 1; i <= count; ++i) {
        const uint64_t next = read_be(data, array + uint64_t(i) * off_size, off_size);
        if (next < previous) return std::nullopt;
        if (!fits(data, base + previous - 1, next - previous)) return std::nullopt;
        index.objects.push_back(data.substr(base + previous - 1, next - previous));
        previous = next;
    }
    index.end = base + previous - 1;
    return index;
}

Dict cff_dict(std::string_view bytes) {
    Dict dict;
    std::vector<double> operands;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const uint8_t b0 = uint8_t(bytes[pos]);
        if (b0 == 30) {
            ++pos;
            if (auto value = read_real(bytes, pos)) operands.push_back(*value);
            continue;
        }
        size_t length = 0;
        if (starts_number(b0)) {
            if (auto value = read_number(bytes, pos, length)) {
                operands.push_back(*value);
                pos += length;
                continue;
            }
            // A number cut off by the end: its first byte stands as an operator.
        }
        uint16_t op = b0;
        if (b0 == 12) {
            if (pos + 1 >= bytes.size()) break;
            op = uint16_t(1200 + uint8_t(bytes[pos + 1]));
            ++pos;
        }
        ++pos;
        dict[op] = std::move(operands);
        operands.clear();
    }
    return dict;
}

std::optional<uint64_t> cff_dict_offset(const Dict& dict) {
    auto value = first_operand(dict, kFdSelect);
    if (!value) return std::nullopt;
    return as_offset(*value);
}

std::optional<uint8_t> cff_fd_select(std::string_view data, uint64_t offset, uint32_t glyph) {
    if (!fits(data, offset, 1)) return std::nullopt;
    const uint8_t format = uint8_t(data[offset]);
    if (format == 0) {
        if (!fits(data, offset + 1 + uint64_t(glyph), 1)) return std::nullopt;
        return uint8_t(data[offset + 1 + glyph]);
    }
    if (format != 3 || !fits(data, offset + 1, 2)) return std::nullopt;
    const uint32_t ranges = read_be(data, offset + 1, 2);
    if (ranges == 0 || !fits(data, offset + 3, uint64_t(ranges) * 3 + 2)) return std::nullopt;
    const size_t first = offset + 3;
    if (glyph < read_be(data, first, 2)) return std::nullopt;
    for (uint32_t k = 0; k < ranges; ++k) {
        const uint32_t next_first = read_be(data, first + (k + 1) * 3, 2);  // the sentinel after the last
        if (glyph < next_first) return uint8_t(data[first + k * 3 + 2]);
    }
    return std::nullopt;
}

std::optional<double> cff_charstring_width(std::string_view charstring, double nominal_width_x,
                                           double default_width_x) {
    size_t count = 0;
    double first = 0;
    size_t pos = 0;
    while (pos < charstring.size()) {
        const uint8_t b0 = uint8_t(charstring[pos]);
        size_t length = 0;
        std::optional<double> value = starts_number(b0) ? read_number(charstring, pos, length) : std::nullopt;
        if (!value) {
            if (b0 == 14) return count == 1 ? nominal_width_x + first : default_width_x;
            return count % 2 == 1 ? nominal_width_x + first : default_width_x;
        }
        if (count++ == 0) first = *value;
        pos += length;
    }
    return std::nullopt;
}

namespace {

struct TopDict {
    Dict dict;
    size_t after_top_index = 0;
};

// The first Top DICT, with the Name INDEX read at `name_index`.
std::optional<TopDict> top_dict(std::string_view data, size_t name_index) {
    auto names = cff_index(data, name_index);
    if (!names) return std::nullopt;
    auto tops = cff_index(data, names->end);
    if (!tops || tops->objects.empty()) return std::nullopt;
    return TopDict{cff_dict(tops->objects[0]), tops->end};
}

double scale_of(const Dict& top) {
    auto scale = first_operand(top, kFontMatrix);
    return scale ? *scale : 0.001;
}

}  // namespace

std::optional<CidWidthReader> CidWidthReader::open(std::string_view data) {
    auto top = top_dict(data, 4);
    if (!top) return std::nullopt;
    auto charstrings_at = first_operand(top->dict, kCharStrings);
    auto charstrings_offset = charstrings_at ? as_offset(*charstrings_at) : std::nullopt;
    if (!charstrings_offset || *charstrings_offset > data.size()) return std::nullopt;
    auto charstrings = cff_index(data, *charstrings_offset);
    if (!charstrings) return std::nullopt;
    CidWidthReader reader{data, std::move(*charstrings), cff_dict_offset(top->dict), std::nullopt, scale_of(top->dict)};
    auto fd_array_at = first_operand(top->dict, kFdArray);
    auto fd_array_offset = fd_array_at ? as_offset(*fd_array_at) : std::nullopt;
    if (fd_array_offset && *fd_array_offset <= data.size()) reader.fd_array = cff_index(data, *fd_array_offset);
    return reader;
}

std::optional<double> CidWidthReader::width(uint32_t glyph) const {
    if (glyph >= charstrings.objects.size() || !fd_select || !fd_array) return std::nullopt;
    auto fd = cff_fd_select(data, *fd_select, glyph);
    if (!fd || *fd >= fd_array->objects.size()) return std::nullopt;
    const Dict font_dict = cff_dict(fd_array->objects[*fd]);
    auto private_entry = font_dict.find(kPrivate);
    if (private_entry == font_dict.end() || private_entry->second.size() != 2) return std::nullopt;
    auto size = as_offset(private_entry->second[0]);
    auto offset = as_offset(private_entry->second[1]);
    if (!size || !offset || !fits(data, *offset, *size)) return std::nullopt;
    const Dict private_dict = cff_dict(data.substr(*offset, *size));
    const double default_width = first_operand(private_dict, kDefaultWidthX).value_or(0);
    const double nominal_width = first_operand(private_dict, kNominalWidthX).value_or(0);
    auto width = cff_charstring_width(charstrings.objects[glyph], nominal_width, default_width);
    if (!width) return std::nullopt;
    return *width * scale * 1000;
}

std::optional<double> cff_cid_glyph_width(std::string_view data, uint32_t glyph) {
    auto reader = CidWidthReader::open(data);
    if (!reader) return std::nullopt;
    return reader->width(glyph);
}

std::optional<double> font_matrix_scale(std::string_view data) {
    if (data.size() < 4) return std::nullopt;
    auto top = top_dict(data, uint8_t(data[2]));
    if (!top) return std::nullopt;
    return scale_of(top->dict);
}

bool is_bare_cff(std::string_view data) {
    if (data.size() < 4 || data[0] != 1 || uint8_t(data[2]) < 4) return false;
    auto top = top_dict(data, uint8_t(data[2]));
    if (!top) return false;
    auto strings = cff_index(data, top->after_top_index);
    if (!strings || !cff_index(data, strings->end)) return false;
    auto charstrings_at = first_operand(top->dict, kCharStrings);
    auto charstrings_offset = charstrings_at ? as_offset(*charstrings_at) : std::nullopt;
    if (!charstrings_offset || *charstrings_offset > data.size()) return false;
    auto charstrings = cff_index(data, *charstrings_offset);
    return charstrings && !charstrings->objects.empty();
}

// ---------------------------------------------------------------------------
// FreeType

struct LibraryState {
    FT_Library library = nullptr;
    ~LibraryState() {
        if (library) FT_Done_FreeType(library);
    }
};

struct FaceState {
    std::shared_ptr<LibraryState> library;  // outlives the face
    FT_Face face = nullptr;
    ~FaceState() {
        if (face) FT_Done_Face(face);
    }
};

std::optional<Library> Library::create() {
    auto state = std::make_shared<LibraryState>();
    if (FT_Init_FreeType(&state->library) != 0) return std::nullopt;
    return Library{std::move(state)};
}

std::optional<Face> Face::open(const Library& library, std::string_view data) {
    if (!library.state || !is_bare_cff(data)) return std::nullopt;
    auto state = std::make_shared<FaceState>();
    state->library = library.state;
    if (FT_New_Memory_Face(library.state->library, reinterpret_cast<const FT_Byte*>(data.data()),
                           FT_Long(data.size()), 0, &state->face) != 0) {
        state->face = nullptr;
        return std::nullopt;
    }
    const char* format = FT_Get_Font_Format(state->face);
    if (format == nullptr || std::string_view(format) != "CFF") return std::nullopt;
    return Face{std::move(state), data};
}

uint32_t Face::glyph_count() const { return uint32_t(state->face->num_glyphs); }

bool Face::is_cid_keyed() const {
    FT_Bool cid = 0;
    return FT_Get_CID_Is_Internally_CID_Keyed(state->face, &cid) == 0 && cid;
}

std::optional<std::string> Face::glyph_name(uint32_t glyph) const {
    if (glyph >= glyph_count() || !FT_HAS_GLYPH_NAMES(state->face)) return std::nullopt;
    char buffer[512];
    if (FT_Get_Glyph_Name(state->face, glyph, buffer, sizeof buffer) != 0 || buffer[0] == '\0')
        return std::nullopt;
    return std::string(buffer);
}

std::optional<uint32_t> Face::glyph_of_name(std::string_view name) const {
    if (!FT_HAS_GLYPH_NAMES(state->face) || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string text(name);
    const FT_UInt glyph = FT_Get_Name_Index(state->face, text.c_str());
    if (glyph != 0) return glyph;
    // 0 answers both ".notdef" and "no such name".
    if (glyph_name(0) == text) return 0u;
    return std::nullopt;
}

std::optional<uint32_t> Face::cid_of_glyph(uint32_t glyph) const {
    if (glyph >= glyph_count()) return std::nullopt;
    FT_UInt cid = 0;
    if (FT_Get_CID_From_Glyph_Index(state->face, glyph, &cid) != 0) return std::nullopt;
    return cid;
}

std::optional<uint32_t> Face::glyph_of_code(uint8_t code) const {
    FT_Face face = state->face;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_Encoding encoding = face->charmaps[i]->encoding;
        if (encoding != FT_ENCODING_ADOBE_STANDARD && encoding != FT_ENCODING_ADOBE_EXPERT &&
            encoding != FT_ENCODING_ADOBE_CUSTOM)
            continue;
        if (FT_Set_Charmap(face, face->charmaps[i]) != 0) return std::nullopt;
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (glyph == 0) return std::nullopt;
        return glyph;
    }
    return std::nullopt;
}

std::optional<double> Face::advance(uint32_t glyph) const {
    if (glyph >= glyph_count()) return std::nullopt;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(state->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
    return double(advance);
}

std::set<std::string> type1c_program_char_names(const Face& face) {
    std::set<std::string> names;
    for (uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph)
        if (auto name = face.glyph_name(glyph)) names.insert(std::move(*name));
    return names;
}

}  // namespace lumret::cff

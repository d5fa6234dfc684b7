/*
 * Reads the parts of a bare CFF font program needed for glyph widths and format checks, and wraps
 * FreeType faces for everything else. The low-level readers (INDEX views, DICT parsing, FDSelect
 * lookup) check each offset and length against the data before reading it. WidthReader::open walks
 * the header, Name, Top DICT, String and Global Subr INDEXes and the CharStrings INDEX once; for
 * CID-keyed fonts it also maps glyphs to font DICTs and reads each used Private DICT a single
 * time. advance then runs a bounded Type 2 charstring walk that stops at the first operator
 * settling whether the program carries its own width. On the FreeType side, each face holds the
 * library state it was made from, so the library is released only after its last face, and
 * Face::open accepts only data that passes is_bare_cff and that FreeType reports as CFF.
 */
#include "platform/cff.h"

#include <algorithm>
#include <array>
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

// Ordered so nothing can overflow: the offset is checked first, then the length against the bytes
// remaining. With size 10, offset 8 and length 3, the 2 remaining bytes are fewer than 3, so this
// is false.
bool fits(std::string_view data, uint64_t offset, uint64_t length) {
    return offset <= data.size() && length <= data.size() - offset;
}

// Big-endian unsigned read of `size` bytes (at most 4). There is no bounds check here, so every
// caller must have proved the range with `fits` or an INDEX check first.
uint32_t read_be(std::string_view data, size_t offset, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value = (value << 8) | uint8_t(data[offset + i]);
    return value;
}

// An operand used as an offset or size: truncated toward zero, saturated,
// NaN as 0; a negative value gives none.
std::optional<uint64_t> as_offset(double value) {
    // A NaN compares false everywhere, so it is caught before the range tests below could treat it
    // as a valid number.
    if (std::isnan(value)) return 0;
    if (value < 0) {
        // A value such as -0.5 truncates to 0, which is still a usable offset; -1 or lower has no
        // meaning as an offset.
        if (value > -1) return 0;  // truncates to zero
        return std::nullopt;
    }
    // Values near the uint64 range would be undefined to convert, so they clamp to INT64_MAX; the
    // `fits` checks later reject such offsets anyway.
    if (value >= 9.2e18) return uint64_t(std::numeric_limits<int64_t>::max());
    return uint64_t(value);
}

// Only the first operand matters to the callers. An operator that is present but has no operands
// counts as absent.
std::optional<double> first_operand(const Dict& dict, uint16_t op) {
    auto it = dict.find(op);
    if (it == dict.end() || it->second.empty()) return std::nullopt;
    return it->second[0];
}

// The nibbles of a real operand starting after the 30 byte; `pos` moves past
// the byte holding the terminating 0xf (or to the end).
std::optional<double> read_real(std::string_view bytes, size_t& pos) {
    // Builds a decimal text for from_chars, for example nibbles 1 A 5 C 3 F give "1.5E-3". Nibble
    // 0xD adds nothing to the text.
    std::string text;
    bool done = false;
    // The loop stops at the terminating nibble or at the end of the bytes, so an unterminated real
    // takes up the rest of the DICT.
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
    // If nothing parses (for example an empty text, or one that starts with "E"), the real is
    // dropped. cff_dict then leaves the operand list without it.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// Number encodings shared by DICTs and charstrings (30 excepted). Sets
// `length` to the bytes the number takes; none when `b0` starts no number
// or the number is cut off by the end.
std::optional<double> read_number(std::string_view bytes, size_t pos, size_t& length) {
    // Precondition: `pos` < bytes.size(). `length` is written only on success.
    const uint8_t b0 = uint8_t(bytes[pos]);
    const size_t left = bytes.size() - pos;
    // One-byte form: 139 gives 0, 32 gives -107, 246 gives 107.
    if (b0 >= 32 && b0 <= 246) {
        length = 1;
        return double(int(b0) - 139);
    }
    if (b0 >= 247 && b0 <= 254) {
        if (left < 2) return std::nullopt;
        length = 2;
        // Two-byte form: 247 0 gives 108, 250 255 gives 3*256+255+108 = 1131, and 251 0 gives
        // -108.
        const int magnitude = (b0 >= 251 ? b0 - 251 : b0 - 247) * 256 + uint8_t(bytes[pos + 1]) + 108;
        return double(b0 >= 251 ? -magnitude : magnitude);
    }
    if (b0 == 28) {
        if (left < 3) return std::nullopt;
        length = 3;
        // Shortint: 28 0x01 0x00 gives 256; the cast to int16_t makes 0xFFFF read as -1.
        return double(int16_t(read_be(bytes, pos + 1, 2)));
    }
    if (b0 == 29 || b0 == 255) {
        if (left < 5) return std::nullopt;
        length = 5;
        const int32_t value = int32_t(read_be(bytes, pos + 1, 4));
        // A 4-byte integer after 29, or a 16.16 fixed value after 255, so 255 00 01 80 00 gives
        // 1.5.
        return b0 == 29 ? double(value) : double(value) / 65536.0;
    }
    return std::nullopt;
}

// Includes 255 through b0 >= 32; byte 30 is caught earlier by cff_dict as a real.
bool starts_number(uint8_t b0) { return b0 >= 32 || b0 == 28 || b0 == 29; }

}  // namespace

// Validates the whole INDEX up front: each offset must be at least 1, no offset may be smaller
// than the one before it, and each object must lie inside the data. After that, `object` can read
// without any checks.
std::optional<IndexView> IndexView::read(std::string_view data, size_t offset) {
    if (offset >= data.size() || data.size() - offset < 2) return std::nullopt;
    IndexView view;
    view.data = data;
    view.count = read_be(data, offset, 2);
    // An empty INDEX is only its 2-byte count, with no offSize or offset array.
    if (view.count == 0) {
        view.end = offset + 2;
        return view;
    }
    if (!fits(data, offset + 2, 1)) return std::nullopt;
    view.off_size = uint8_t(data[offset + 2]);
    // An offSize outside 1 to 4 would overrun read_be's 32-bit value.
    if (view.off_size < 1 || view.off_size > 4) return std::nullopt;
    view.offsets = uint64_t(offset) + 3;
    const uint64_t array_size = (uint64_t(view.count) + 1) * view.off_size;
    if (!fits(data, view.offsets, array_size)) return std::nullopt;
    // Offsets are 1-based from the byte before the object data. With count 2 and offSize 1, the
    // array holds 3 bytes, and offsets 1, 4, 6 give objects of 3 and 2 bytes, with `end` = base +
    // 6.
    view.base = view.offsets + array_size - 1;
    uint64_t previous = read_be(data, view.offsets, view.off_size);
    if (previous < 1) return std::nullopt;
    for (uint32_t i = 1; i <= view.count; ++i) {
        const uint64_t next = read_be(data, view.offsets + uint64_t(i) * view.off_size, view.off_size);
        if (next < previous || !fits(data, view.base + previous, next - previous)) return std::nullopt;
        previous = next;
    }
    view.end = view.base + previous;
    return view;
}

// No range check: `i` must be below `count`, and read() has already proved every offset pair.
std::string_view IndexView::object(uint32_t i) const {
    const uint64_t start = read_be(data, offsets + uint64_t(i) * off_size, off_size);
    const uint64_t next = read_be(data, offsets + uint64_t(i + 1) * off_size, off_size);
    return data.substr(base + start, next - start);
}

// Copies each object's view into a vector, for callers that want all objects at once. Views still
// point into `data`.
std::optional<Index> cff_index(std::string_view data, size_t offset) {
    auto view = IndexView::read(data, offset);
    if (!view) return std::nullopt;
    Index index;
    index.objects.reserve(view->count);
    for (uint32_t i = 0; i < view->count; ++i) index.objects.push_back(view->object(i));
    index.end = view->end;
    return index;
}

// Operands build up until an operator byte arrives, and then belong to that operator. When an
// operator repeats, the later one replaces the earlier operands. Operands left over after the last
// operator are discarded.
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
        // A byte below 32, other than 28 or 29, is an operator.
        uint16_t op = b0;
        if (b0 == 12) {
            // An escape byte at the very end has no second byte, so parsing stops there.
            if (pos + 1 >= bytes.size()) break;
            // Escaped operators are keyed as 1200 plus the second byte, so 12 7 becomes 1207.
            op = uint16_t(1200 + uint8_t(bytes[pos + 1]));
            ++pos;
        }
        ++pos;
        // Moving out of `operands` leaves it in an unspecified state; clear() makes it empty again
        // for the next operator.
        dict[op] = std::move(operands);
        operands.clear();
    }
    return dict;
}

// Reads the operand stored under kFdSelect as an offset, with a negative value giving none.
std::optional<uint64_t> cff_dict_offset(const Dict& dict) {
    auto value = first_operand(dict, kFdSelect);
    if (!value) return std::nullopt;
    return as_offset(*value);
}

// The font DICT index of one glyph. Format 0 has one byte per glyph; format 3 uses ranges. Any
// other format, or a glyph not covered, gives none.
std::optional<uint8_t> cff_fd_select(std::string_view data, uint64_t offset, uint32_t glyph) {
    if (!fits(data, offset, 1)) return std::nullopt;
    const uint8_t format = uint8_t(data[offset]);
    if (format == 0) {
        if (!fits(data, offset + 1 + uint64_t(glyph), 1)) return std::nullopt;
        return uint8_t(data[offset + 1 + glyph]);
    }
    if (format != 3 || !fits(data, offset + 1, 2)) return std::nullopt;
    const uint32_t ranges = read_be(data, offset + 1, 2);
    // Each range takes 3 bytes (a 2-byte first glyph and a 1-byte font index), and a 2-byte
    // sentinel follows the last one.
    if (ranges == 0 || !fits(data, offset + 3, uint64_t(ranges) * 3 + 2)) return std::nullopt;
    const size_t first = offset + 3;
    // Glyphs before the first range's start belong to no range.
    if (glyph < read_be(data, first, 2)) return std::nullopt;
    for (uint32_t k = 0; k < ranges; ++k) {
        // With ranges starting at 0 (font 0) and 10 (font 1) and a sentinel of 20, glyph 15 fails
        // at k=0 (15 < 10 is false) and passes at k=1, giving font 1. Glyph 20 is not covered.
        const uint32_t next_first = read_be(data, first + (k + 1) * 3, 2);  // the sentinel after the last
        if (glyph < next_first) return uint8_t(data[first + k * 3 + 2]);
    }
    return std::nullopt;
}

namespace {

// Type 2 operators, one byte, and the escaped ones as 1200 + b.
enum Op : uint16_t {
    // Only the operators the width walk itself has to recognize are named here; everything else
    // goes through `draws` or Operands::evaluate.
    kHstem = 1, kVstem = 3, kVmoveto = 4, kCallsubr = 10, kReturn = 11, kEscape = 12, kEndchar = 14,
    kHstemhm = 18, kHintmask = 19, kCntrmask = 20, kRmoveto = 21, kHmoveto = 22, kVstemhm = 23,
    kCallgsubr = 29,
};

// Any of these coming before a hint or moveto means the charstring began drawing without setting a
// width.
bool draws(uint16_t op) {
    switch (op) {
    case 5: case 6: case 7: case 8: case 24: case 25: case 26: case 27: case 30: case 31:  // lines, curves
    case 1234: case 1235: case 1236: case 1237:                                            // flex
        return true;
    default:
        return false;
    }
}

// The subroutine a call operand names, after the bias its INDEX size sets.
std::optional<std::string_view> subroutine(const IndexView* subrs, double operand) {
    // The range test also rejects NaN. Operands that large could never be a subroutine number
    // after the bias.
    if (!subrs || !(operand >= -40000 && operand <= 40000)) return std::nullopt;
    // The bias depends on the INDEX count: with 10 subroutines the bias is 107, so operand -107
    // calls subroutine 0.
    const int64_t bias = subrs->count < 1240 ? 107 : subrs->count < 33900 ? 1131 : 32768;
    const int64_t number = int64_t(operand) + bias;
    if (number < 0 || number >= int64_t(subrs->count)) return std::nullopt;
    return subrs->object(uint32_t(number));
}

// The operand stack of a walk, with the transient array of put and get.
struct Operands {
    // Capacity is fixed; push refuses more operands than this rather than grow.
    std::array<double, kMaxCharstringOperands> values{};
    size_t count = 0;
    // Storage for put and get. It persists across subroutine calls within one walk.
    std::array<double, 32> transient{};

    bool push(double v) {
        if (count == values.size()) return false;
        values[count++] = v;
        return true;
    }
    // Precondition: count > from_top. The callers check with `need` first.
    double& top(size_t from_top = 0) { return values[count - 1 - from_top]; }

    // The arithmetic and stack operators (escaped); false when the operator
    // is not one of them, its operands are missing, or its result is not a
    // number a program could mean.
    bool evaluate(uint16_t op) {
        auto need = [&](size_t n) { return count >= n; };
        switch (op) {
        // Binary operators replace their two operands with one result. A result that is not finite
        // (for example from a huge product) fails the walk.
        case 1203: case 1204: case 1210: case 1211: case 1212: case 1215: case 1224: case 1228: {  // binary
            if (!need(2)) return false;
            const double a = top(1), b = top(0);
            double r = 0;
            if (op == 1203) r = (a != 0 && b != 0) ? 1 : 0;
            else if (op == 1204) r = (a != 0 || b != 0) ? 1 : 0;
            else if (op == 1210) r = a + b;
            else if (op == 1211) r = a - b;
            else if (op == 1212) {
                if (b == 0) return false;
                r = a / b;
            } else if (op == 1215) r = a == b ? 1 : 0;
            else if (op == 1224) r = a * b;
            else {  // exch
                // exch only swaps, so the stack depth stays the same.
                std::swap(top(1), top(0));
                return true;
            }
            --count;
            top() = r;
            return std::isfinite(r);
        }
        case 1205: case 1209: case 1214: case 1226:  // not, abs, neg, sqrt
            if (!need(1)) return false;
            if (op == 1205) top() = top() == 0 ? 1 : 0;
            else if (op == 1209) top() = std::fabs(top());
            else if (op == 1214) top() = -top();
            else {
                // A negative input to sqrt would give NaN, so it fails instead.
                if (top() < 0) return false;
                top() = std::sqrt(top());
            }
            return true;
        case 1218:  // drop
            if (!need(1)) return false;
            --count;
            return true;
        case 1227:  // dup
            return need(1) && push(top());
        case 1220: case 1221: {  // put, get
            // The top is the transient index and must lie in 0 to 31. put also needs the value
            // below it.
            if (!need(op == 1220 ? 2 : 1) || !(top() >= 0 && top() < double(transient.size()))) return false;
            const size_t i = size_t(top());
            if (op == 1221) {
                top() = transient[i];
                return true;
            }
            // put stores the second value at the index and pops both; get replaces the index with
            // the stored value.
            transient[i] = top(1);
            count -= 2;
            return true;
        }
        case 1222: {  // ifelse: s1 s2 v1 v2 gives s1 when v1 <= v2
            if (!need(4)) return false;
            // For stack s1 s2 v1 v2, top(3) is s1 and top(0) is v2. So 5 7 1 2 leaves 5, and 5 7 3
            // 2 leaves 7.
            const double chosen = top(1) <= top(0) ? top(3) : top(2);
            count -= 3;
            top() = chosen;
            return true;
        }
        case 1229: {  // index
            if (!need(1)) return false;
            const double i = top();
            --count;
            if (count == 0) return false;
            // A negative index acts as 0 and copies the new top. An index at or past the remaining
            // depth fails the walk.
            const size_t from_top = i < 0 ? 0 : i >= double(count) ? count : size_t(i);
            if (from_top >= count) return false;
            return push(top(from_top));
        }
        case 1230: {  // roll: the top n elements by j
            if (!need(2)) return false;
            const double n_operand = top(1), j_operand = top(0);
            count -= 2;
            // n must fit within what is left on the stack. The bound on |j| keeps the int64
            // conversion defined.
            if (!(n_operand >= 0 && n_operand <= double(count)) || !(std::fabs(j_operand) < 1e6)) return false;
            const size_t n = size_t(n_operand);
            if (n == 0) return true;
            // Normalizes j into 0 to n-1. For n = 3, j = -1 becomes 2.
            const int64_t j = ((int64_t(j_operand) % int64_t(n)) + int64_t(n)) % int64_t(n);
            // Rotating so that element count-j comes first moves elements toward the top: a b c
            // with n = 3, j = 1 becomes c a b.
            std::rotate(values.begin() + (count - n), values.begin() + (count - size_t(j)), values.begin() + count);
            return true;
        }
        default:
            return false;
        }
    }
};

}  // namespace

// Runs the charstring only until the first operator whose operand count shows whether a width was
// pushed. The width, if present, is always the bottom operand. Subroutine calls follow their own
// frames, and no path runs past kMaxWidthOperations steps, so looping programs still stop.
std::optional<double> charstring_width(std::string_view charstring, const IndexView* local,
                                       const IndexView* global, double nominal_width_x, double default_width_x) {
    struct Frame {
        std::string_view bytes;
        size_t pos = 0;
    };
    // Frame 0 is the glyph's own program; each call pushes one more frame, up to
    // kMaxSubroutineDepth.
    std::array<Frame, kMaxSubroutineDepth + 1> frames{};
    size_t depth = 0;
    frames[0].bytes = charstring;
    Operands stack;
    for (uint32_t operations = 0; operations < kMaxWidthOperations; ++operations) {
        Frame& frame = frames[depth];
        // A subroutine that runs out of bytes returns implicitly. The top-level program running
        // out without a deciding operator gives none.
        if (frame.pos >= frame.bytes.size()) {
            if (depth == 0) return std::nullopt;  // no operator decided
            --depth;                               // a subroutine ending without return returns
            continue;
        }
        const uint8_t b0 = uint8_t(frame.bytes[frame.pos]);
        // Unlike cff_dict, 29 is not a number here: in charstrings it is callgsubr.
        if (b0 >= 32 || b0 == 28) {
            size_t length = 0;
            std::optional<double> value = read_number(frame.bytes, frame.pos, length);
            if (!value || !stack.push(*value)) return std::nullopt;
            frame.pos += length;
            continue;
        }
        ++frame.pos;
        uint16_t op = b0;
        if (b0 == kEscape) {
            if (frame.pos >= frame.bytes.size()) return std::nullopt;
            op = uint16_t(1200 + uint8_t(frame.bytes[frame.pos++]));
        }
        const size_t n = stack.count;
        // Computed before the switch, because each deciding operator reads the stack as it stood
        // at that moment. With nominal 500 and stack 20 10 50, hstem sees 3 operands and gives
        // 520.
        const double with_width = n > 0 ? nominal_width_x + stack.values[0] : 0;
        switch (op) {
        case kHstem: case kVstem: case kHstemhm: case kVstemhm: case kHintmask: case kCntrmask:
            // Stem hints take operand pairs, so an odd count means one extra leading operand,
            // which is the width.
            return n % 2 == 1 ? with_width : default_width_x;
        case kRmoveto:
            // rmoveto takes 2 operands and the h/v movetos take 1; one more than that is the
            // width.
            return n > 2 ? with_width : default_width_x;
        case kHmoveto: case kVmoveto:
            return n > 1 ? with_width : default_width_x;
        case kEndchar:
            // endchar alone takes 0 or 4 operands, so 1 or 5 means a width is present.
            return n == 1 || n == 5 ? with_width : default_width_x;
        case kCallsubr: case kCallgsubr: {
            if (n == 0 || depth == kMaxSubroutineDepth) return std::nullopt;
            auto body = subroutine(op == kCallsubr ? local : global, stack.top());
            if (!body) return std::nullopt;
            // The subroutine number is popped only after its body is found, so a bad call leaves
            // the stack as it was before failing.
            --stack.count;
            frames[++depth] = Frame{*body, 0};
            continue;
        }
        case kReturn:
            if (depth == 0) return std::nullopt;
            --depth;
            continue;
        default:
            // Drawing before any hint or moveto: the program gave no width.
            if (draws(op)) return default_width_x;
            // Any other operator must be arithmetic or stack handling. An operator not recognized
            // there fails the walk instead of being skipped.
            if (!stack.evaluate(op)) return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<double> cff_charstring_width(std::string_view charstring, double nominal_width_x,
                                           double default_width_x) {
    // Without subroutine INDEXes, any call in the charstring makes the result none.
    return charstring_width(charstring, nullptr, nullptr, nominal_width_x, default_width_x);
}

namespace {

// The parsed first Top DICT, and the offset where the Top DICT INDEX ends, which is where the
// String INDEX starts.
struct TopDict {
    Dict dict;
    size_t after_top_index = 0;
};

// The first Top DICT, with the Name INDEX read at `name_index`.
std::optional<TopDict> top_dict(std::string_view data, size_t name_index) {
    // The Name INDEX begins right after the header, at the header-size byte the callers pass in.
    auto names = IndexView::read(data, name_index);
    if (!names) return std::nullopt;
    auto tops = IndexView::read(data, names->end);
    if (!tops || tops->count == 0) return std::nullopt;
    return TopDict{cff_dict(tops->object(0)), tops->end};
}

double scale_of(const Dict& top) {
    auto scale = first_operand(top, kFontMatrix);
    // Only the FontMatrix's first element is used, with 0.001 when the entry is missing.
    return scale ? *scale : 0.001;
}

std::optional<uint64_t> offset_operand(const Dict& dict, uint16_t op) {
    auto value = first_operand(dict, op);
    return value ? as_offset(*value) : std::nullopt;
}

// The font DICT of every glyph under an FDSelect, in one pass: for each
// glyph, the range whose successor starts after it, as cff_fd_select finds.
std::vector<uint16_t> fd_select_all(std::string_view data, uint64_t offset, uint32_t glyphs) {
    // Builds the same mapping as cff_fd_select for every glyph in one pass, with kNoFont wherever
    // a glyph falls outside the table or the table cannot be read.
    std::vector<uint16_t> fonts(glyphs, WidthReader::kNoFont);
    if (!fits(data, offset, 1)) return fonts;
    const uint8_t format = uint8_t(data[offset]);
    if (format == 0) {
        // A format 0 table cut short leaves the remaining glyphs unmapped.
        for (uint32_t glyph = 0; glyph < glyphs && fits(data, offset + 1 + uint64_t(glyph), 1); ++glyph)
            fonts[glyph] = uint8_t(data[offset + 1 + glyph]);
        return fonts;
    }
    if (format != 3 || !fits(data, offset + 1, 2)) return fonts;
    const uint32_t ranges = read_be(data, offset + 1, 2);
    if (ranges == 0 || !fits(data, offset + 3, uint64_t(ranges) * 3 + 2)) return fonts;
    const uint64_t first = offset + 3;
    // Glyphs below the first range start stay unmapped, as in cff_fd_select.
    uint32_t glyph = read_be(data, first, 2);
    for (uint32_t k = 0; k < ranges && glyph < glyphs; ++k) {
        const uint32_t next_first = read_be(data, first + (uint64_t(k) + 1) * 3, 2);
        for (; glyph < next_first && glyph < glyphs; ++glyph) fonts[glyph] = uint8_t(data[first + uint64_t(k) * 3 + 2]);
    }
    return fonts;
}

// The widths and local subroutines of a font DICT's Private DICT; none when
// the DICT has no Private entry of a size and an offset inside the data.
std::optional<WidthReader::FontWidths> font_widths(std::string_view data, const Dict& font_dict) {
    // Private takes exactly two operands, size then offset, both measured from the start of the
    // font data.
    auto entry = font_dict.find(kPrivate);
    if (entry == font_dict.end() || entry->second.size() != 2) return std::nullopt;
    auto size = as_offset(entry->second[0]);
    auto offset = as_offset(entry->second[1]);
    if (!size || !offset || !fits(data, *offset, *size)) return std::nullopt;
    const Dict private_dict = cff_dict(data.substr(*offset, *size));
    WidthReader::FontWidths widths;
    widths.default_width_x = first_operand(private_dict, kDefaultWidthX).value_or(0);
    widths.nominal_width_x = first_operand(private_dict, kNominalWidthX).value_or(0);
    // The Subrs offset is relative to the Private DICT. Comparing it with the bytes after *offset
    // keeps the sum inside the data, and IndexView::read checks the rest.
    if (auto subrs = offset_operand(private_dict, kSubrs); subrs && *subrs <= data.size() - *offset)
        widths.local_subrs = IndexView::read(data, *offset + *subrs);
    return widths;
}

}  // namespace

std::optional<WidthReader> WidthReader::open(std::string_view data) {
    // Byte 2 of the header is its size; anything smaller than 4 cannot hold the CFF header.
    if (data.size() < 4 || uint8_t(data[2]) < 4) return std::nullopt;
    auto top = top_dict(data, uint8_t(data[2]));
    if (!top) return std::nullopt;
    // A missing CharstringType means Type 2; any other value is refused because only Type 2 is
    // walked.
    if (first_operand(top->dict, kCharstringType).value_or(2) != 2) return std::nullopt;
    auto strings = IndexView::read(data, top->after_top_index);
    if (!strings) return std::nullopt;
    auto global_subrs = IndexView::read(data, strings->end);
    auto charstrings_offset = offset_operand(top->dict, kCharStrings);
    if (!global_subrs || !charstrings_offset || *charstrings_offset > data.size()) return std::nullopt;
    auto charstrings = IndexView::read(data, *charstrings_offset);
    if (!charstrings) return std::nullopt;
    // The String INDEX is read only to find the Global Subr INDEX that follows it. A Top DICT with
    // a ROS entry marks the font as CID-keyed.
    WidthReader reader{data, *charstrings, *global_subrs, scale_of(top->dict), top->dict.contains(kRos), {}, {}};
    if (!reader.cid_keyed) {
        // A non-CID font has a single Private DICT, named from the Top DICT; its widths may be
        // none, which makes every advance none.
        reader.fonts.push_back(font_widths(data, top->dict));
        return reader;
    }
    auto fd_array_offset = offset_operand(top->dict, kFdArray);
    auto fd_select_offset = cff_dict_offset(top->dict);
    std::optional<IndexView> fd_array;
    if (fd_array_offset && *fd_array_offset <= data.size()) fd_array = IndexView::read(data, *fd_array_offset);
    if (!fd_array || !fd_select_offset) return reader;  // no glyph has a width
    reader.font_of_glyph = fd_select_all(data, *fd_select_offset, charstrings->count);
    // FDSelect names at most 256 font DICTs; read those it uses, each once.
    reader.fonts.resize(std::min<uint32_t>(fd_array->count, 256));
    std::vector<bool> read(reader.fonts.size(), false);
    // Loading happens only for font DICTs some glyph actually uses. Indices beyond the FDArray are
    // rewritten to kNoFont here, so advance never has to check them again.
    for (uint16_t& font : reader.font_of_glyph) {
        if (font == kNoFont) continue;
        if (font >= reader.fonts.size()) {
            font = kNoFont;
            continue;
        }
        if (read[font]) continue;
        read[font] = true;
        reader.fonts[font] = font_widths(data, cff_dict(fd_array->object(font)));
    }
    return reader;
}

std::optional<double> WidthReader::advance(uint32_t glyph) const {
    // For CID-keyed fonts, a glyph past the FDSelect table has no font DICT.
    if (glyph >= charstrings.count || (cid_keyed && glyph >= font_of_glyph.size())) return std::nullopt;
    const uint16_t font = cid_keyed ? font_of_glyph[glyph] : 0;
    // none when the glyph has no font DICT or its Private DICT could not be read.
    if (font == kNoFont || font >= fonts.size() || !fonts[font]) return std::nullopt;
    const FontWidths& widths = *fonts[font];
    return charstring_width(charstrings.object(glyph), widths.local_subrs ? &*widths.local_subrs : nullptr,
                            &global_subrs, widths.nominal_width_x, widths.default_width_x);
}

std::optional<double> WidthReader::width(uint32_t glyph) const {
    auto advance_units = advance(glyph);
    if (!advance_units) return std::nullopt;
    // The advance is in font units; thousandths turns it into the result.
    return thousandths(*advance_units);
}

std::optional<double> cff_cid_glyph_width(std::string_view data, uint32_t glyph) {
    // Parses the whole font on each call; callers asking about many glyphs can keep one
    // WidthReader instead.
    auto reader = WidthReader::open(data);
    if (!reader) return std::nullopt;
    return reader->width(glyph);
}

std::optional<double> font_matrix_scale(std::string_view data) {
    // Reads only the header and Top DICT, so it can give a scale even when the charstrings are
    // unreadable.
    if (data.size() < 4) return std::nullopt;
    auto top = top_dict(data, uint8_t(data[2]));
    if (!top) return std::nullopt;
    return scale_of(top->dict);
}

bool is_bare_cff(std::string_view data) {
    // Requires major version 1 in byte 0 and a header of at least 4 bytes.
    if (data.size() < 4 || data[0] != 1 || uint8_t(data[2]) < 4) return false;
    auto top = top_dict(data, uint8_t(data[2]));
    if (!top) return false;
    auto strings = cff_index(data, top->after_top_index);
    // Requires the String and Global Subr INDEXes to parse, even though their contents are unused.
    if (!strings || !cff_index(data, strings->end)) return false;
    auto charstrings_at = first_operand(top->dict, kCharStrings);
    auto charstrings_offset = charstrings_at ? as_offset(*charstrings_at) : std::nullopt;
    if (!charstrings_offset || *charstrings_offset > data.size()) return false;
    auto charstrings = cff_index(data, *charstrings_offset);
    // A font whose CharStrings INDEX is empty is refused.
    return charstrings && !charstrings->objects.empty();
}

// ---------------------------------------------------------------------------
// FreeType

struct LibraryState {
    // Owned alone here; FT_Done_FreeType runs when the last Library or FaceState holding this
    // state is released.
    FT_Library library = nullptr;
    ~LibraryState() {
        if (library) FT_Done_FreeType(library);
    }
};

struct FaceState {
    std::shared_ptr<LibraryState> library;  // outlives the face
    FT_Face face = nullptr;
    // The destructor body runs before the `library` member is destroyed, so the face is freed
    // while its library is still alive.
    ~FaceState() {
        if (face) FT_Done_Face(face);
    }
};

std::optional<Library> Library::create() {
    auto state = std::make_shared<LibraryState>();
    // On failure the handle may be left null, so the destructor does nothing.
    if (FT_Init_FreeType(&state->library) != 0) return std::nullopt;
    return Library{std::move(state)};
}

std::optional<Face> Face::open(const Library& library, std::string_view data) {
    if (!library.state || !is_bare_cff(data)) return std::nullopt;
    auto state = std::make_shared<FaceState>();
    state->library = library.state;
    // FreeType reads the font from this buffer in place, so the caller's bytes must stay alive for
    // as long as the face is in use.
    if (FT_New_Memory_Face(library.state->library, reinterpret_cast<const FT_Byte*>(data.data()),
                           FT_Long(data.size()), 0, &state->face) != 0) {
        // Reset so that the FaceState destructor does not pass a failed handle to FT_Done_Face.
        state->face = nullptr;
        return std::nullopt;
    }
    const char* format = FT_Get_Font_Format(state->face);
    // Returning here releases `state`, and its destructor frees the face that was just opened.
    if (format == nullptr || std::string_view(format) != "CFF") return std::nullopt;
    return Face{std::move(state), data};
}

uint32_t Face::glyph_count() const { return uint32_t(state->face->num_glyphs); }

bool Face::is_cid_keyed() const {
    FT_Bool cid = 0;
    // none is reported as false, whether FreeType fails or the font is simply not CID-keyed.
    return FT_Get_CID_Is_Internally_CID_Keyed(state->face, &cid) == 0 && cid;
}

std::optional<std::string> Face::glyph_name(uint32_t glyph) const {
    if (glyph >= glyph_count() || !FT_HAS_GLYPH_NAMES(state->face)) return std::nullopt;
    // One byte more than the longest accepted name, for the terminator. FreeType truncates a
    // longer name to fit the buffer.
    char buffer[kMaxGlyphNameSize + 1];
    if (FT_Get_Glyph_Name(state->face, glyph, buffer, sizeof buffer) != 0 || buffer[0] == '\0')
        return std::nullopt;
    return std::string(buffer);
}

std::optional<uint32_t> Face::glyph_of_name(std::string_view name) const {
    // A name containing a NUL would be cut short once passed as a C string, so it is refused.
    if (!FT_HAS_GLYPH_NAMES(state->face) || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string text(name);
    // Lookup goes through FreeType's name table, and 0 is returned both for glyph 0 and for a name
    // that was not found.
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
    // Uses the first Adobe standard, expert or custom charmap, without trying later ones if it
    // fails. This selects that charmap on the shared face as a side effect.
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        const FT_Encoding encoding = face->charmaps[i]->encoding;
        if (encoding != FT_ENCODING_ADOBE_STANDARD && encoding != FT_ENCODING_ADOBE_EXPERT &&
            encoding != FT_ENCODING_ADOBE_CUSTOM)
            continue;
        if (FT_Set_Charmap(face, face->charmaps[i]) != 0) return std::nullopt;
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        // Glyph 0 means the code is not mapped.
        if (glyph == 0) return std::nullopt;
        return glyph;
    }
    return std::nullopt;
}

std::optional<double> Face::advance(uint32_t glyph) const {
    if (glyph >= glyph_count()) return std::nullopt;
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE keeps the advance in font units, to match WidthReader::advance.
    if (FT_Get_Advance(state->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
    return double(advance);
}

// Glyphs without a name add nothing, and duplicate names collapse in the set.
std::set<std::string> type1c_program_char_names(const Face& face) {
    std::set<std::string> names;
    for (uint32_t glyph = 0; glyph < face.glyph_count(); ++glyph)
        if (auto name = face.glyph_name(glyph)) names.insert(std::move(*name));
    return names;
}

}  // namespace lumret::cff

/*
 * Decodes, checks and repairs UTF-8, and turns UTF-16 into it. sequence_at is the one decoder:
 * next_code_point, is_valid and append_lossy all move through a string by the length it reports,
 * and that length is at least one, so every loop advances. append is the one encoder; it writes
 * both U+FFFD and the code points from_utf16 pairs up. is_valid and append_lossy pass over runs of
 * ASCII before they decode byte by byte.
 */
#include "platform/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumret::utf8 {

namespace {

uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

bool in_range(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

}  // namespace

Sequence sequence_at(std::string_view s, size_t i) {
    const uint8_t b = byte_at(s, i);
    if (b < 0x80) return {1, true, b};
    size_t need = 0;
    char32_t cp = 0;
    // These bounds apply to the second byte only. After E0 it must be A0..BF, which rules out
    // overlong three-byte forms. After ED it stops at 9F, which keeps surrogates out. After F0 it
    // must be 90 or more, and after F4 it stops at 8F, which keeps the value at or below U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    // C0 and C1 could only begin overlong two-byte forms, so two-byte leads start at C2.
    if (in_range(b, 0xC2, 0xDF)) {
        need = 1;
        cp = b & 0x1F;
    } else if (in_range(b, 0xE0, 0xEF)) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (in_range(b, 0xF0, 0xF4)) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        // A continuation byte, C0, C1 or F5..FF in lead position is one ill-formed byte.
        return {1, false, 0};
    }
    for (size_t k = 1; k <= need; ++k) {
        // A truncated sequence or a bad continuation ends the ill-formed prefix at k bytes, so the
        // offending byte starts the next sequence: E2 82 41 gives length 2 invalid, then 41 reads
        // as 'A'.
        if (i + k >= s.size()) return {k, false, 0};
        const uint8_t c = byte_at(s, i + k);
        if (!in_range(c, k == 1 ? lo : 0x80, k == 1 ? hi : 0xBF)) return {k, false, 0};
        // For C3 A9: cp starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    return {need + 1, true, cp};
}

char32_t next_code_point(std::string_view s, size_t& i) {
    const Sequence seq = sequence_at(s, i);
    i += seq.length;
    return seq.valid ? seq.code_point : kReplacement;
}

void append(std::string& out, char32_t cp) {
    // The range is not checked: a surrogate or a value above U+10FFFF is encoded exactly as given.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        // Runs of ASCII, most of a metadata packet, pass eight bytes at a time.
        uint64_t word = 0;
        // memcpy reads eight bytes with no alignment requirement. When no byte has its high bit
        // set, all eight are ASCII.
        if (i + 8 <= s.size() && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080) == 0)) {
            i += 8;
            continue;
        }
        const Sequence seq = sequence_at(s, i);
        if (!seq.valid) return false;
        i += seq.length;
    }
    return true;
}

void append_lossy(std::string& out, std::string_view bytes) {
    // ASCII runs are copied whole: names and labels are mostly ASCII, and
    // may be megabytes long.
    size_t i = 0;
    while (i < bytes.size()) {
        // This finds the first byte at or above 0x80, or the end.
        const size_t ascii_end = std::find_if(bytes.begin() + i, bytes.end(),
                                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
                                 bytes.begin();
        out.append(bytes.substr(i, ascii_end - i));
        i = ascii_end;
        if (i == bytes.size()) break;
        const Sequence seq = sequence_at(bytes, i);
        if (seq.valid)
            out.append(bytes.substr(i, seq.length));
        else
            append(out, kReplacement);
        i += seq.length;
    }
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_lossy(out, bytes);
    return out;
}

std::string from_utf16(std::string_view bytes, bool big_endian) {
    const size_t units = bytes.size() / 2;
    auto unit_at = [&](size_t k) -> char32_t {
        const uint8_t first = byte_at(bytes, 2 * k), second = byte_at(bytes, 2 * k + 1);
        // In big-endian order, bytes 00 41 give 0x0041. In little-endian order, 41 00 give the
        // same unit.
        return big_endian ? (first << 8) | second : (second << 8) | first;
    };
    std::string out;
    // Each two-byte unit becomes at most three UTF-8 bytes, and a surrogate pair (four input
    // bytes) becomes four.
    out.reserve(bytes.size() * 3 / 2);
    for (size_t k = 0; k < units; ++k) {
        const char32_t u = unit_at(k);
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate
        // in the last unit falls through to the replacement.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char32_t next = unit_at(k + 1);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
                ++k;
                continue;
            }
        }
        append(out, is_surrogate(u) ? kReplacement : u);
    }
    // A trailing odd byte has no partner and becomes one U+FFFD after the text.
    if (bytes.size() % 2 != 0) append(out, kReplacement);
    return out;
}

}  // namespace lumret::utf8

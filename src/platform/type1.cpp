/*
 * Pulls glyph programs out of a Type 1 program held as text or PFB. PFB segments are joined first.
 * The clear part runs up to the first "eexec". What follows is read as hex or binary, then
 * decrypted with kEexecKey, dropping four bytes. In the resulting private text, type1_charstrings
 * and type1_subrs scan "/name len RD bytes" and "dup i len RD bytes" entries and return views into
 * that text, which must outlive them.
 */
#include "platform/type1.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/utf8.h"

namespace lumret::type1 {

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Defined only for characters that pass is_hex_digit; anything else falls to the upper-case
// branch.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Above any length a program can hold.
constexpr int64_t kLengthCap = int64_t(1) << 40;

size_t skip_space(std::string_view s, size_t pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}

// The charstring operator: "RD", or "-|" as CM-Super and t1asm write it.
bool is_read_operator(std::string_view s, size_t pos) {
    const std::string_view token = s.substr(pos, 2);
    return token == "RD" || token == "-|";
}

// The length before RD: an optional "-" and decimal digits, capped so that
// no length from the file overflows; nullopt without digits.
std::optional<int64_t> read_length(std::string_view s, size_t& pos) {
    // A lone "-" gives nullopt but leaves pos past it. Each step is clamped, so "99999999999999"
    // reads as 2^40 instead of overflowing, and "-12" reads as -12.
    const bool negative = pos < s.size() && s[pos] == '-';
    if (negative) ++pos;
    const size_t digits = pos;
    int64_t value = 0;
    for (; pos < s.size() && is_digit(s[pos]); ++pos) value = std::min<int64_t>(value * 10 + (s[pos] - '0'), kLengthCap);
    if (pos == digits) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

namespace {
bool is_pfb(std::string_view program);
}  // namespace

bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_delimiter(char c) {
    switch (c) {
        case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
            return true;
        default:
            return is_space(c);
    }
}

std::string type1_pfb_payload(std::string_view program) {
    if (!is_pfb(program)) return std::string(program);
    std::string payload;
    size_t pos = 0;
    // Each segment is a 0x80 marker, a type byte and a four-byte little-endian length, and type 3
    // ends the scan. Segments of every other type are joined in order. A truncated or unmarked
    // segment ends the payload with what was read so far.
    while (pos < program.size() && uint8_t(program[pos]) == 0x80) {
        if (program.size() - pos < 6) break;
        const uint8_t type = uint8_t(program[pos + 1]);
        if (type == 3) break;
        const uint32_t length = uint32_t(uint8_t(program[pos + 2])) | uint32_t(uint8_t(program[pos + 3])) << 8 |
                                uint32_t(uint8_t(program[pos + 4])) << 16 | uint32_t(uint8_t(program[pos + 5])) << 24;
        pos += 6;
        if (length > program.size() - pos) break;
        payload.append(program.substr(pos, length));
        pos += length;
    }
    return payload;
}

namespace {

bool is_pfb(std::string_view program) {
    return program.size() >= 2 && uint8_t(program[0]) == 0x80 && uint8_t(program[1]) == 0x01;
}

// The eexec portion without its leading white space, and whether it is
// written in hexadecimal: its first four non-white-space bytes are all
// digits, or the data end before four are seen.
std::pair<std::string_view, bool> eexec_portion(std::string_view after_eexec) {
    const std::string_view data = after_eexec.substr(skip_space(after_eexec, 0));
    size_t seen = 0;
    // An empty portion, or one of fewer than four bytes that are all hex, counts as hexadecimal. A
    // first non-space byte outside 0-9, a-f and A-F makes it binary.
    for (size_t i = 0; i < data.size() && seen < 4; ++i) {
        if (is_space(data[i])) continue;
        if (!is_hex_digit(data[i])) return {data, false};
        ++seen;
    }
    return {data, true};
}

std::string decode_hex_portion(std::string_view data) {
    std::string out;
    out.reserve(data.size() / 2);
    int high = -1;
    for (char c : data) {
        if (is_space(c)) continue;
        // Decoding stops at the first byte that is neither space nor hex, and a final unpaired
        // digit is dropped: "4 1 6" gives the one byte 0x41.
        if (!is_hex_digit(c)) break;
        if (high < 0) {
            high = hex_value(c);
        } else {
            out.push_back(char(high * 16 + hex_value(c)));
            high = -1;
        }
    }
    return out;
}

}  // namespace

std::string type1_eexec_ciphertext(std::string_view after_eexec) {
    auto [data, hexadecimal] = eexec_portion(after_eexec);
    return hexadecimal ? decode_hex_portion(data) : std::string(data);
}

std::string type1_decrypt(std::string_view cipher, uint16_t key, size_t drop) {
    uint32_t r = key;
    const size_t dropped = std::min(drop, cipher.size());
    // The first drop cipher bytes only advance the key. (c + r) is at most 65,790, so the product
    // with 52845 plus 22719 stays under 2^32.
    for (size_t i = 0; i < dropped; ++i) r = ((uint8_t(cipher[i]) + r) * 52845u + 22719u) & 0xFFFF;
    // Every program's private part and charstrings go through here: the
    // loop writes through a pointer, with no test per byte.
    std::string plain(cipher.size() - dropped, '\0');
    char* out = plain.data();
    for (size_t i = dropped; i < cipher.size(); ++i) {
        const uint8_t c = uint8_t(cipher[i]);
        *out++ = char(c ^ (r >> 8));
        r = ((c + r) * 52845u + 22719u) & 0xFFFF;
    }
    return plain;
}

std::string type1_private_plaintext(std::string_view program) {
    // Only a PFB program is copied (to join its segments); the text form and
    // a binary eexec portion are read in place.
    std::string joined;
    std::string_view payload = program;
    // joined owns the PFB payload for as long as the view into it is read.
    if (is_pfb(program)) payload = joined = type1_pfb_payload(program);
    const size_t eexec = payload.find("eexec");
    if (eexec == std::string_view::npos) return {};
    auto [data, hexadecimal] = eexec_portion(payload.substr(eexec + 5));
    // Only the first "eexec" counts, and four leading bytes are dropped after decrypting. With no
    // "eexec" the result is an empty string.
    if (hexadecimal) return type1_decrypt(decode_hex_portion(data), kEexecKey, 4);
    return type1_decrypt(data, kEexecKey, 4);
}

std::vector<CharString> type1_charstrings(std::string_view plain) {
    std::vector<CharString> glyphs;
    // The scan starts on "/CharStrings" itself. In "/CharStrings 256 dict dup begin" it reads 256
    // as a length, but no RD follows, so that name yields no entry.
    size_t pos = plain.find("/CharStrings");
    if (pos == std::string_view::npos) return glyphs;
    while (true) {
        // The text between definitions; "closefile" in it ends the program,
        // and what follows it is no more than decrypted padding.
        const size_t slash = plain.find('/', pos);
        const std::string_view gap = plain.substr(pos, slash == std::string_view::npos ? slash : slash - pos);
        if (slash == std::string_view::npos || gap.find("closefile") != std::string_view::npos) break;
        const size_t start = slash + 1;
        size_t end = start;
        while (end < plain.size() && !is_delimiter(plain[end])) ++end;
        pos = end;
        if (end == start) continue;
        const std::string_view name = plain.substr(start, end - start);
        size_t at = skip_space(plain, end);
        // A name followed by a procedure in braces gets an entry with an empty charstring.
        if (at < plain.size() && plain[at] == '{') {
            glyphs.push_back({name, {}});
            continue;
        }
        const auto length = read_length(plain, at);
        if (!length) continue;
        at = skip_space(plain, at);
        if (!is_read_operator(plain, at)) continue;
        // The operator's token ends at one byte, its delimiter; the
        // charstring starts right after it, whatever it holds.
        at += 3;
        // A negative length records the glyph as empty and resumes just after the operator. A
        // length running past the data's end records it as empty and ends the scan.
        if (*length < 0 || at > plain.size()) {
            glyphs.push_back({name, {}});
            pos = std::min(at, plain.size());
            continue;
        }
        if (uint64_t(*length) > plain.size() - at) {
            glyphs.push_back({name, {}});
            break;
        }
        // For "/A 3 RD xyz ND" the entry is A with "xyz", and the scan resumes at " ND", so bytes
        // inside a charstring are never taken for a slash.
        glyphs.push_back({name, plain.substr(at, size_t(*length))});
        pos = at + size_t(*length);
    }
    return glyphs;
}

namespace {

// Whether the token at pos is `word`, ended by a delimiter or the data's end.
bool is_token(std::string_view s, size_t pos, std::string_view word) {
    if (s.substr(pos, word.size()) != word) return false;
    return pos + word.size() == s.size() || is_delimiter(s[pos + word.size()]);
}

size_t skip_token(std::string_view s, size_t pos) {
    while (pos < s.size() && !is_delimiter(s[pos])) ++pos;
    return pos;
}

}  // namespace

std::vector<std::string_view> type1_subrs(std::string_view plain) {
    std::vector<std::string_view> subrs;
    const size_t key = plain.find("/Subrs");
    if (key == std::string_view::npos) return subrs;
    size_t pos = skip_space(plain, key + 6);
    const auto count = read_length(plain, pos);
    pos = skip_space(plain, pos);
    // Needs "/Subrs count array" with a positive count; otherwise there are no subroutines.
    if (!count || *count <= 0 || !is_token(plain, pos, "array")) return subrs;
    // Every entry takes more than eight bytes, so no longer array is written.
    subrs.resize(size_t(std::min<int64_t>(*count, int64_t(plain.size() / 8 + 1))));
    // Steps over "array". Each pass then either skips one end-marker token or reads one "dup index
    // length RD bytes" entry, and any other token ends the list.
    pos += 5;
    while (true) {
        pos = skip_space(plain, pos);
        // What ends an entry: NP, "|" or "noaccess put".
        if (is_token(plain, pos, "NP") || is_token(plain, pos, "|") || is_token(plain, pos, "noaccess") ||
            is_token(plain, pos, "put")) {
            pos = skip_token(plain, pos);
            continue;
        }
        if (!is_token(plain, pos, "dup")) break;
        pos = skip_space(plain, pos + 3);
        const auto index = read_length(plain, pos);
        pos = skip_space(plain, pos);
        const auto length = read_length(plain, pos);
        pos = skip_space(plain, pos);
        if (!index || !length || *length < 0 || !is_read_operator(plain, pos)) break;
        // As for a glyph: one delimiter byte after the operator.
        pos += 3;
        if (pos > plain.size() || uint64_t(*length) > plain.size() - pos) break;
        // Indexes outside the sized array are read past but dropped, and slots no entry fills stay
        // empty views. For "dup 2 5 RD abcde NP", slot 2 holds "abcde".
        if (*index >= 0 && uint64_t(*index) < subrs.size()) subrs[size_t(*index)] = plain.substr(pos, size_t(*length));
        pos += size_t(*length);
    }
    return subrs;
}

std::string_view type1_clear_part(std::string_view program, std::string& joined) {
    std::string_view payload = program;
    // Without "eexec" the whole payload is the clear part. For a PFB program the view points into
    // joined, so joined must outlive it.
    if (is_pfb(program)) payload = joined = type1_pfb_payload(program);
    return payload.substr(0, payload.find("eexec"));
}

std::optional<double> type1_font_matrix_scale(std::string_view program) {
    std::string joined;
    const std::string_view clear = type1_clear_part(program, joined);
    const size_t key = clear.find("/FontMatrix");
    if (key == std::string_view::npos) return std::nullopt;
    size_t pos = skip_space(clear, key + 11);
    // Reads only the first matrix entry: "/FontMatrix [0.001 0 0 0.001 0 0]" gives 0.001.
    if (pos >= clear.size() || (clear[pos] != '[' && clear[pos] != '{')) return std::nullopt;
    pos = skip_space(clear, pos + 1);
    const size_t end = skip_token(clear, pos);
    double value = 0;
    auto [ptr, ec] = std::from_chars(clear.data() + pos, clear.data() + end, value);
    // The number must fill its whole token, so "0.001x" is refused; zero and non-finite values
    // also give none.
    if (ec != std::errc() || ptr != clear.data() + end || !std::isfinite(value) || value == 0) return std::nullopt;
    return value;
}

std::set<std::string> type1_program_char_names(std::string_view program) {
    return type1_char_names(type1_private_plaintext(program));
}

std::set<std::string> type1_char_names(std::string_view plain) {
    std::set<std::string> names;
    for (const CharString& glyph : type1_charstrings(plain))
        if (utf8::is_valid(glyph.name)) names.emplace(glyph.name);
    return names;
}

std::set<std::string> type1_charset_names(std::string_view charset) {
    const std::vector<std::string_view> views = type1_charset_name_views(charset);
    return std::set<std::string>(views.begin(), views.end());
}

std::vector<std::string_view> type1_charset_name_views(std::string_view charset) {
    std::vector<std::string_view> names;
    if (!utf8::is_valid(charset)) return names;
    size_t slash = charset.find('/');
    while (slash != std::string_view::npos) {
        const size_t next = charset.find('/', slash + 1);
        // Text before the first slash is ignored, and only each piece's first space-free word
        // counts. "/A/B x/A" gives A and B once each after sorting and removing duplicates, as
        // views into charset.
        std::string_view piece = charset.substr(slash + 1, next == std::string_view::npos ? next : next - slash - 1);
        const size_t start = skip_space(piece, 0);
        size_t end = start;
        while (end < piece.size() && !is_space(piece[end])) ++end;
        if (end > start) names.push_back(piece.substr(start, end - start));
        slash = next;
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace lumret::type1

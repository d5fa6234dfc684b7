#include "platform/type1.h"

#include <utility>

#include "platform/utf8.h"

namespace lumret::type1 {

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_space(std::string_view s, size_t pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    return pos;
}

// After a name: "{", or an optional "-", digits, optional white space, "RD".
bool defines_glyph(std::string_view s, size_t pos) {
    pos = skip_space(s, pos);
    if (pos < s.size() && s[pos] == '{') return true;
    if (pos < s.size() && s[pos] == '-') ++pos;
    const size_t digits = pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos == digits) return false;
    pos = skip_space(s, pos);
    return s.substr(pos, 2) == "RD";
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
    std::string plain(cipher.size() > drop ? cipher.size() - drop : 0, '\0');
    uint32_t r = key;
    for (size_t i = 0; i < cipher.size(); ++i) {
        const uint8_t c = uint8_t(cipher[i]);
        if (i >= drop) plain[i - drop] = char(c ^ (r >> 8));
        r = ((c + r) * 52845u + 22719u) & 0xFFFF;
    }
    return plain;
}

std::string type1_private_plaintext(std::string_view program) {
    // Only a PFB program is copied (to join its segments); the text form and
    // a binary eexec portion are read in place.
    std::string joined;
    std::string_view payload = program;
    if (is_pfb(program)) payload = joined = type1_pfb_payload(program);
    const size_t eexec = payload.find("eexec");
    if (eexec == std::string_view::npos) return {};
    auto [data, hexadecimal] = eexec_portion(payload.substr(eexec + 5));
    if (hexadecimal) return type1_decrypt(decode_hex_portion(data), kEexecKey, 4);
    return type1_decrypt(data, kEexecKey, 4);
}

std::set<std::string> type1_program_char_names(std::string_view program) {
    std::set<std::string> names;
    const std::string plain = type1_private_plaintext(program);
    const std::string_view text(plain);
    size_t pos = text.find("/CharStrings");
    if (pos == std::string_view::npos) return names;
    while ((pos = text.find('/', pos)) != std::string_view::npos) {
        const size_t start = pos + 1;
        size_t end = start;
        while (end < text.size() && !is_delimiter(text[end])) ++end;
        pos = end;
        if (end == start) continue;
        const std::string_view name = text.substr(start, end - start);
        if (defines_glyph(text, end) && utf8::is_valid(name)) names.emplace(name);
    }
    return names;
}

std::set<std::string> type1_charset_names(std::string_view charset) {
    std::set<std::string> names;
    if (!utf8::is_valid(charset)) return names;
    size_t slash = charset.find('/');
    while (slash != std::string_view::npos) {
        const size_t next = charset.find('/', slash + 1);
        std::string_view piece = charset.substr(slash + 1, next == std::string_view::npos ? next : next - slash - 1);
        const size_t start = skip_space(piece, 0);
        size_t end = start;
        while (end < piece.size() && !is_space(piece[end])) ++end;
        if (end > start) names.emplace(piece.substr(start, end - start));
        slash = next;
    }
    return names;
}

}  // namespace lumret::type1

#pragma once
// Tokens and values of the PDF syntax, read straight from a byte buffer.
// Internal to the reader (pdf.cpp, pdf_filters.cpp); other modules use pdf.h.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf.h"

namespace lumret::pdf::parse {

// Containers nest at most this deep; the input controls the depth, and
// destroying a value walks it recursively.
inline constexpr size_t kMaxNesting = 512;

inline bool is_whitespace(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline bool is_delimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
inline bool is_regular(unsigned char c) { return !is_whitespace(c) && !is_delimiter(c); }
// The value of a hexadecimal digit, or -1.
inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class TokenKind : uint8_t {
    Integer, Real, Name, String, ArrayOpen, ArrayClose, DictOpen, DictClose, Keyword, End, Error
};

struct Token {
    TokenKind kind = TokenKind::End;
    int64_t integer = 0;
    double real = 0;
    bool hex = false;        // String: written <...>
    std::string bytes;       // Name and String: decoded bytes; Error: the message
    std::string_view text;   // Keyword: the raw token
    size_t start = 0;        // where the token starts in the buffer
};

// A position in a buffer. Positions are indexes into `text`.
struct Lexer {
    std::string_view text;
    size_t pos = 0;
};

// Skips whitespace and comments.
void skip_space(Lexer& lexer);
// Reads the next token after whitespace and comments.
Token next_token(Lexer& lexer);
// Reads a run of decimal digits at the position (no sign, no space skipped).
bool read_unsigned(Lexer& lexer, uint64_t& value);
// Whether the bytes at `pos` are `word` followed by a delimiter, whitespace or the end.
// The first occurrence of `text` in `input` at or after `from`, or npos:
// std::string_view::find, faster where the first byte of `text` is common.
size_t find_text(std::string_view input, std::string_view text, size_t from = 0);
bool keyword_at(std::string_view text, size_t pos, std::string_view word);

// What the values one load parses may occupy, in bytes: each value is
// charged before it is made, for its slot in its container, its box and its
// bytes, and for the allocator's words around each block; the slots a value
// being read keeps while its containers are open, and the block each
// container is made in, are charged while they are held. The allowance is a
// floor and a share for every byte of syntax the load has parsed into
// values so far: the bytes of the tokens, in the input and in the decoded
// object streams, not the space, comments or padding between them (nor what
// the floor holds: trailers, stream dictionaries). What the tokens buy is
// capped by what the bytes that carried them allow (`max_bytes_read`): a
// text unpacked from a small stream cannot buy more than the stream's bytes.
// Once a charge does not fit, the allowance stays exceeded and every read
// fails: compressed object streams decode to far more values than the file
// holds bytes, and each value costs several times the bytes that write it.
struct ValueAllowance {
    uint64_t floor = UINT64_MAX;
    uint64_t per_byte_read = 0;
    // The bytes of the tokens parsed into values; those beyond
    // `max_bytes_read` buy nothing.
    uint64_t bytes_read = 0;
    uint64_t max_bytes_read = UINT64_MAX;
    // Whether the tokens read now are counted in `bytes_read`.
    bool earning = true;
    // What raises `max_bytes_read`: `per_byte_carried` for every byte that
    // carried the tokens, over `cap_base`. Tokens written in the input carry
    // themselves as they are read (`self_carried`).
    uint64_t cap_base = UINT64_MAX;
    uint64_t per_byte_carried = 0;
    uint64_t carried = 0;
    bool self_carried = false;
    void carry(uint64_t bytes) {
        carried = bytes > UINT64_MAX - carried ? UINT64_MAX : carried + bytes;
        recap();
    }
    void uncarry(uint64_t bytes) {
        carried -= std::min(carried, bytes);
        recap();
    }
    void recap() {
        const uint64_t grown =
            per_byte_carried != 0 && carried > UINT64_MAX / per_byte_carried ? UINT64_MAX : carried * per_byte_carried;
        max_bytes_read = cap_base > UINT64_MAX - grown ? UINT64_MAX : cap_base + grown;
    }
    // The most the allowance grows to, whatever the bytes read.
    uint64_t ceiling = UINT64_MAX;
    uint64_t used = 0;
    uint64_t peak = 0;  // the most `used` has been
    bool exceeded = false;
    uint64_t limit_exceeded = 0;  // the limit the refused charge met
    uint64_t limit() const {
        const uint64_t read = std::min(bytes_read, max_bytes_read);
        const uint64_t share = per_byte_read != 0 && read > UINT64_MAX / per_byte_read ? UINT64_MAX : read * per_byte_read;
        return std::min(ceiling, floor > UINT64_MAX - share ? UINT64_MAX : floor + share);
    }
    void earn(uint64_t bytes) {
        if (!earning) return;
        bytes_read = bytes > UINT64_MAX - bytes_read ? UINT64_MAX : bytes_read + bytes;
        if (self_carried) carry(bytes);
    }
    bool take(uint64_t bytes) {
        if (exceeded) return false;
        const uint64_t now = limit();
        if (bytes > now - std::min(used, now)) {
            limit_exceeded = now;
            return !(exceeded = true);
        }
        used += bytes;
        peak = std::max(peak, used);
        return true;
    }
    // Memory given back: a block freed while the load goes on.
    void give_back(uint64_t bytes) { used -= std::min(used, bytes); }
};

// What a value of each kind costs the allowance, with its string bytes. A
// common name (see common_name) costs its slot alone: the caller charges it.
inline constexpr uint64_t kAllocationCost = 16;  // the allocator's own words around a block
uint64_t value_cost(TokenKind kind, size_t string_size);

// Reads one value at the lexer's position: a direct object, or `N G R`.
// Fails with a message on malformed syntax, nesting beyond kMaxNesting, or a
// value that the allowance cannot take (`allowance.exceeded` then tells).
Result<Object, std::string> read_value(Lexer& lexer, ValueAllowance& allowance);

// The header of an indirect object at the position: `N G obj`.
struct ObjectHeader {
    uint64_t number = 0;
    uint64_t generation = 0;
};
bool read_object_header(Lexer& lexer, ObjectHeader& header);

}  // namespace lumret::pdf::parse

#pragma once
// Tokens and values of the PDF syntax, read straight from a byte buffer.
// Internal to the reader (pdf.cpp, pdf_filters.cpp); other modules use pdf.h.

#include <cstdint>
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

// Reads one value at the lexer's position: a direct object, or `N G R`.
// Fails with a message on malformed syntax or nesting beyond kMaxNesting.
Result<Object, std::string> read_value(Lexer& lexer);

// The header of an indirect object at the position: `N G obj`.
struct ObjectHeader {
    uint64_t number = 0;
    uint64_t generation = 0;
};
bool read_object_header(Lexer& lexer, ObjectHeader& header);

}  // namespace lumret::pdf::parse

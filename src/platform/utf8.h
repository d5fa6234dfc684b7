#pragma once
// UTF-8 text: encoding code points, checking and repairing byte strings, and
// UTF-16 code units as UTF-8. Ill-formed input is replaced, never refused.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumret::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Sequence {
    size_t length = 1;  // at least one byte
    bool valid = false;
    char32_t code_point = 0;  // meaningful only when valid
};

// The well-formed sequence at `i` (which must be inside `s`), or its maximal
// ill-formed prefix with `valid` false. Overlong forms, surrogates and values
// above U+10FFFF are ill-formed.
Sequence sequence_at(std::string_view s, size_t i);

// The code point at `i`, moving `i` past it; an ill-formed sequence reads as
// one U+FFFD.
char32_t next_code_point(std::string_view s, size_t& i);

void append(std::string& out, char32_t cp);

bool is_valid(std::string_view s);

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string lossy(std::string_view bytes);

// The same, appended to `out`.
void append_lossy(std::string& out, std::string_view bytes);

// Two-byte code units; unpaired surrogates and an odd last byte become U+FFFD.
std::string from_utf16(std::string_view bytes, bool big_endian);

}  // namespace lumret::utf8

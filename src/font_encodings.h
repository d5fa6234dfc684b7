#pragma once
// The predefined Latin encodings of simple fonts: the glyph name each one
// gives a one-byte code, and the Unicode character of a WinAnsi or MacRoman
// code. Fixed data; nothing here reads a document.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumret::font_encodings {

enum class PredefinedEncoding : uint8_t { Standard, MacRoman, MacExpert, WinAnsi };

// MacRomanEncoding, MacExpertEncoding and WinAnsiEncoding, byte for byte.
// StandardEncoding gives none: no PDF name selects it as a base encoding.
std::optional<PredefinedEncoding> from_pdf_name(std::string_view name);

// The glyph name of the code; none for a code the encoding leaves empty
// (every code below 32 among them).
std::optional<std::string_view> glyph_name(PredefinedEncoding encoding, uint8_t code);

// The Unicode character of a WinAnsi or MacRoman code, as its glyph name
// denotes it (160 in WinAnsi is U+0020, like its name "space"); none for an
// empty code and for the other two encodings.
std::optional<char32_t> unicode_of(PredefinedEncoding encoding, uint8_t code);

}  // namespace lumret::font_encodings

#pragma once
// The predefined Latin encodings of simple fonts: the glyph name each one
// gives a one-byte code, the Unicode character of a WinAnsi or MacRoman
// code, and the named character sets whose glyph names have a known meaning.
// Fixed data; nothing here reads a document.

#include <cstdint>
#include <optional>
#include <span>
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

// The standard Latin character set holds every name that StandardEncoding,
// MacRomanEncoding, WinAnsiEncoding or PDFDocEncoding gives a code (minus,
// for one, only PDFDocEncoding has); the Symbol set holds the names of the
// Symbol font's built-in encoding (minus, integral and the brace pieces
// among them). Glyphs of these names are text of a known meaning.
enum class CharacterSet : uint8_t { StandardLatin, Symbol };

// The names of the set, distinct and in ascending byte order.
std::span<const std::string_view> character_set_names(CharacterSet set);
bool in_character_set(CharacterSet set, std::string_view name);

}  // namespace lumret::font_encodings

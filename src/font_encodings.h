#pragma once
// The predefined Latin encodings of simple fonts: the glyph name each one
// gives a one-byte code, the Unicode value and the Mac OS Roman code of a
// glyph name, and the named character sets whose glyph names have a known
// meaning.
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

// The Unicode value the Adobe Glyph List gives a glyph name of the four
// Latin encodings, PDFDocEncoding or the Symbol font (eacute U+00E9, space
// U+0020, Delta U+2206); none for any other name.
std::optional<char32_t> unicode_of_name(std::string_view name);

// The code of a glyph name in the standard Roman encoding of Mac OS, which a
// TrueType program's (1,0) 'cmap' subtable is indexed by: MacRomanEncoding's
// code (space is 32), or for the Mac OS characters that MacRomanEncoding
// leaves out (notequal, Delta, Euro and the like) their Mac OS code.
std::optional<uint8_t> mac_os_roman_code(std::string_view name);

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

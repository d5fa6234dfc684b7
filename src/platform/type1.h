#pragma once
// Type 1 font programs: the PFB segment payload, the eexec-encrypted portion
// in binary or hexadecimal form, the Type 1 decryption, the glyph names a
// program's /CharStrings defines, and the names of a /CharSet string.
//
// The readers never fail: damaged input gives a shorter payload or fewer
// names.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumret::type1 {

inline constexpr uint16_t kEexecKey = 55665;
inline constexpr uint16_t kCharStringKey = 4330;

// The concatenated segment data of a PFB file; a copy of the bytes for PFA.
std::string type1_pfb_payload(std::string_view program);
// The payload's clear part, before "eexec" (all of it without): a PFB
// program's segments are joined in `joined`, any other is viewed in place.
std::string_view type1_clear_part(std::string_view program, std::string& joined);
// The encrypted portion as binary bytes, from the bytes after "eexec".
std::string type1_eexec_ciphertext(std::string_view after_eexec);
std::string type1_decrypt(std::string_view cipher, uint16_t key, size_t drop);
// The decrypted private part of a program (empty without "eexec").
std::string type1_private_plaintext(std::string_view program);
// One glyph that /CharStrings defines: its name and its charstring, still
// encrypted (empty when the glyph is a procedure or its bytes are missing).
struct CharString {
    std::string_view name;
    std::string_view charstring;
};
// The glyphs a decrypted private part defines, in program order: each
// "/name {" and "/name length RD" (or "-|"), the scan going on after the
// charstring's bytes so that none of them is read as a name, and ending at
// "closefile", where the program stops reading.
std::vector<CharString> type1_charstrings(std::string_view plain);
// The subroutines of "/Subrs n array" in a decrypted private part, by index,
// still encrypted: each "dup i length RD <bytes> NP" (or "-|" and "|"). An
// index the program does not define, or at or past n, holds an empty view.
// The array holds no more entries than the private part has room for.
std::vector<std::string_view> type1_subrs(std::string_view plain);
// The x scale of the /FontMatrix in the clear part of a program (before
// "eexec"), when it holds a finite non-zero number.
std::optional<double> type1_font_matrix_scale(std::string_view program);
std::set<std::string> type1_program_char_names(std::string_view program);
// The same names from a private part already decrypted.
std::set<std::string> type1_char_names(std::string_view plain);
std::set<std::string> type1_charset_names(std::string_view charset);
// The names of type1_charset_names in the same order, viewing `charset`.
std::vector<std::string_view> type1_charset_name_views(std::string_view charset);

// PostScript white space for these readers: HT, LF, FF, CR and SP.
bool is_space(char c);
// White space or one of % ( ) / < > [ ] { }: the bytes that end a name.
bool is_delimiter(char c);

}  // namespace lumret::type1

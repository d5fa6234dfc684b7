// Fuzz target for the Type 1 readers: PFB segments, the eexec portion in
// either form, the glyph names of /CharStrings, the width map, the clear-text
// encoding and /CharSet strings; and the walk over /CharStrings, given the
// input as if it were decrypted.
//
// Input: a Type 1 program.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "font_embedding.h"
#include "platform/type1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fe = lumret::font_embedding;
    namespace type1 = lumret::type1;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)type1::type1_pfb_payload(bytes);
    (void)type1::type1_eexec_ciphertext(bytes);
    (void)type1::type1_program_char_names(bytes);
    (void)type1::type1_charstrings(bytes);
    (void)type1::type1_charset_names(bytes);
    (void)fe::type1_width_map(bytes);
    (void)fe::type1_program_encoding(bytes);
    return 0;
}

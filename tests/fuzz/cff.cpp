// Fuzz target for the CFF readers: INDEX, DICT, FDSelect and charstring
// widths (with the input's first INDEX as subroutines), the width reader of
// a whole program, and FreeType's reading of a bare program behind the
// acceptance check.
//
// Input: the first byte picks a glyph; the rest is the program.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace cff = lumret::cff;
    if (size == 0) return 0;
    const uint32_t glyph = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    (void)cff::cff_index(bytes, 0);
    const cff::Dict dict = cff::cff_dict(bytes);
    if (auto offset = cff::cff_dict_offset(dict)) (void)cff::cff_fd_select(bytes, *offset, glyph);
    (void)cff::cff_fd_select(bytes, 0, glyph);
    (void)cff::cff_charstring_width(bytes, 0, 0);
    if (auto index = cff::IndexView::read(bytes, 0); index && index->count > 0)
        (void)cff::charstring_width(index->object(0), &*index, &*index, 0, 0);
    (void)cff::cff_cid_glyph_width(bytes, glyph);
    if (auto reader = cff::WidthReader::open(bytes))
        for (uint32_t g = 0; g < reader->charstrings.count && g < 256; ++g) (void)reader->width(g);
    (void)cff::font_matrix_scale(bytes);
    if (!cff::is_bare_cff(bytes)) return 0;
    static const auto library = cff::Library::create();
    if (!library) return 0;
    if (auto face = cff::Face::open(*library, bytes)) {
        (void)face->glyph_name(glyph);
        (void)face->glyph_of_name("A");
        (void)face->cid_of_glyph(glyph);
        (void)face->glyph_of_code(uint8_t(glyph));
        (void)face->advance(glyph);
        if (face->glyph_count() <= 4096) (void)cff::type1c_program_char_names(*face);
    }
    return 0;
}

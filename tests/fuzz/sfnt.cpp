// Fuzz target for the sfnt reader: the table directory, tables by tag, the
// 'cmap' records and look-ups (by code and by glyph name), and the TrueType
// metrics built on them.
//
// Input: a font file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "font_embedding.h"
#include "platform/sfnt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fe = lumret::font_embedding;
    namespace sfnt = lumret::sfnt;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto font = sfnt::read_font_file(bytes)) {
        for (const char* tag : {"head", "hhea", "hmtx", "maxp", "loca", "post", "cmap"}) (void)sfnt::table(*font, tag);
        if (auto table = sfnt::table(*font, "cmap"))
            if (auto cmap = sfnt::read_cmap(*table))
                for (const sfnt::CmapSubtable& subtable : sfnt::readable_cmap_subtables(*cmap))
                    for (uint32_t code : {0x20u, 0x41u, 0xF041u, 0xFFFFu, 0x1F600u}) (void)sfnt::cmap_lookup(subtable, code);
    }
    if (auto raw = fe::RawTrueType::parse(bytes)) {
        for (uint32_t code : {0x41u, 0x263Au})
            if (auto glyph = raw->glyph_index(code)) (void)raw->glyph_hor_advance(*glyph);
        for (const char* name : {"eacute", "Delta", "alpha"})
            if (auto glyph = raw->glyph_of_name(name)) (void)raw->glyph_hor_advance(*glyph);
        (void)raw->glyph_hor_advance(0);
        (void)raw->glyph_hor_advance(0xFFFF);
    }
    return 0;
}

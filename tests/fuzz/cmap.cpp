// Fuzz target for the CMap readers: ToUnicode and encoding CMap parsing with
// usecmap resolution, the decoder, and the scanners of CMap text.
//
// Input: the first byte picks how many trailing bytes are shown through the
// decoder; the rest is the CMap text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "font_embedding.h"
#include "predefined_cmaps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    namespace fe = lumret::font_embedding;
    size_t shown_length = std::min<size_t>(data[0] % 16, size - 1);
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view shown = text.substr(text.size() - shown_length);

    // Ranges are judged without expansion; where few codes are covered,
    // the expanded destinations must give the same verdict.
    if (auto unicode = fe::UnicodeCmap::parse(text)) {
        uint64_t covered = 0;
        for (const auto& [group, members] : unicode->runs)
            for (const auto& [low, run] : members) covered += uint64_t{run.high} - low + 1;
        if (covered <= 4096) {
            bool disallowed = false;
            for (const auto& [code, destination] : unicode->expanded()) {
                if (!fe::valid_unicode_bytes(destination)) __builtin_trap();
                for (size_t i = 0; i + 1 < destination.size(); i += 2) {
                    const unsigned unit = (static_cast<unsigned char>(destination[i]) << 8) |
                                          static_cast<unsigned char>(destination[i + 1]);
                    if (unit == 0 || unit == 0xFEFF || unit == 0xFFFE) disallowed = true;
                }
            }
            if (disallowed != unicode->has_disallowed_value) __builtin_trap();
        }
    }

    std::set<std::string, std::less<>> names;
    if (auto parsed = fe::parse_cmap_with_bases(text, names, 0)) {
        // The range index must answer as the plain scan of the lists does.
        const fe::CmapDecoder scanning{*parsed, nullptr, nullptr};
        const auto indexed = fe::CmapDecoder::from_parsed(std::move(*parsed));
        if (indexed.decode(shown) != scanning.decode(shown)) __builtin_trap();
        (void)indexed.codes(shown);
        // Own entries layered over a shared predefined base answer as the
        // merged CMap does.
        const auto own = fe::parse_cmap(text);
        const auto base_name = fe::cmap_usecmap_name(text);
        const auto base_text = base_name ? lumret::predefined_cmaps::get(*base_name) : std::nullopt;
        if (own && base_text && *base_name != "Identity-H" && *base_name != "Identity-V")
            if (auto base = fe::parse_cmap_with_bases(*base_text, names, 1)) {
                const auto layered = fe::CmapDecoder::layered(
                    *own, std::make_shared<const fe::CmapDecoder>(fe::CmapDecoder::from_parsed(std::move(*base))));
                if (layered.decode(shown) != indexed.decode(shown)) __builtin_trap();
                if (layered.codes(shown) != indexed.codes(shown)) __builtin_trap();
            }
    }
    (void)fe::cmap_maximal_cid(text);
    (void)fe::cmap_has_explicit_mappings(text);
    (void)fe::cmap_content_wmode(text);
    (void)fe::cmap_usecmap_name(text);
    (void)fe::cmap_bytes_system_info(text);
    (void)fe::parse_ascii_integer(text);
    return 0;
}

#include "predefined_cmaps.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

// Symbols of the assembler file that the build generates from
// src/predefined_cmaps.list: one per text, and a table of their sizes.
#define LUMRET_PREDEFINED_CMAP(index, name) extern "C" const char lumret_predefined_cmap_##index[];
#include "predefined_cmaps_table.inc"
#undef LUMRET_PREDEFINED_CMAP
extern "C" const uint64_t lumret_predefined_cmap_sizes[];

namespace lumret::predefined_cmaps {

namespace {

struct StoredCmap {
    std::string_view name;
    const char* text;
};

// In the list's order: by name length, then by name bytes.
constexpr StoredCmap stored[] = {
#define LUMRET_PREDEFINED_CMAP(index, name) {name, lumret_predefined_cmap_##index},
#include "predefined_cmaps_table.inc"
#undef LUMRET_PREDEFINED_CMAP
};

bool shorter_or_before(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::optional<std::string_view> get(std::string_view name) {
    const StoredCmap* end = std::end(stored);
    const StoredCmap* found = std::lower_bound(
        std::begin(stored), end, name,
        [](const StoredCmap& entry, std::string_view wanted) { return shorter_or_before(entry.name, wanted); });
    if (found == end || found->name != name) return std::nullopt;
    size_t index = static_cast<size_t>(found - std::begin(stored));
    return std::string_view(found->text, static_cast<size_t>(lumret_predefined_cmap_sizes[index]));
}

std::vector<std::string_view> names() {
    std::vector<std::string_view> out;
    out.reserve(std::size(stored));
    for (const StoredCmap& entry : stored) out.push_back(entry.name);
    return out;
}

}  // namespace lumret::predefined_cmaps

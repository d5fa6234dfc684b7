// Times the CMap readers on texts of the largest allowed decoded size (32 MiB):
// a bfrange bomb, a wall of bfchar entries, millions of cid ranges decoded
// through the range index, and every predefined CMap. Peak memory is printed
// at the end. The tests check the outcomes; speed is only looked at here.
// Run: ninja -C <build> cmap_bench && <build>/cmap_bench

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "font_embedding.h"
#include "predefined_cmaps.h"

namespace {

namespace fe = lumret::font_embedding;
constexpr uint64_t limit = 33554432;

// "<count> <keyword>" followed by as many copies of `entry` as fit the limit,
// the count written exactly.
std::string section(const std::string& head, const std::string& keyword, const std::string& entry) {
    const size_t count = (limit - head.size() - keyword.size() - 16) / entry.size();
    std::string text = head + std::to_string(count) + " " + keyword + "\n";
    for (size_t i = 0; i < count; ++i) text += entry;
    return text;
}

void timed(const char* label, const std::function<std::string()>& run) {
    auto start = std::chrono::steady_clock::now();
    std::string outcome = run();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %10.1f ms  %s\n", label, ms, outcome.c_str());
}

}  // namespace

int main() {
    const std::string bomb = section("", "beginbfrange", "<0000> <D7FF> <0000>\n");
    timed("ToUnicode bfrange bomb, 32 MiB", [&] {
        return fe::UnicodeCmap::parse(bomb) ? std::string("parsed") : std::string("malformed");
    });
    std::string chars;
    size_t char_count = 0;
    for (uint32_t i = 0; chars.size() + 40 < limit; ++i, ++char_count) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "<%06X> <0041>\n", i & 0xFFFFFF);
        chars += entry;
    }
    chars = std::to_string(char_count) + " beginbfchar\n" + chars;
    timed("ToUnicode bfchar wall, 32 MiB", [&] {
        auto cmap = fe::UnicodeCmap::parse(chars);
        return cmap ? std::to_string(cmap->destination_ends.size()) + " entries" : std::string("malformed");
    });
    const std::string ranges = section("1 begincodespacerange <0000> <FFFF> endcodespacerange\n", "begincidrange",
                                       "<0000> <FFFF> 0\n<1234> <5678> 9\n");
    timed("encoding CMap, cid ranges, 32 MiB", [&] {
        auto parsed = fe::parse_cmap(ranges);
        if (!parsed) return std::string("absent");
        size_t count = parsed->cid_ranges.size();
        auto decoder = fe::CmapDecoder::from_parsed(std::move(*parsed));
        std::string shown(2 * 1000000, '\x41');
        auto cids = decoder.decode(shown);
        return std::to_string(count) + " ranges, " + std::to_string(cids ? cids->size() : 0) + " CIDs";
    });
    timed("maximal CID of the range text", [&] { return std::to_string(fe::cmap_maximal_cid(ranges).value_or(0)); });
    timed("every predefined CMap with its bases", [&] {
        size_t parsed = 0;
        for (std::string_view name : lumret::predefined_cmaps::names()) {
            std::set<std::string, std::less<>> names;
            auto cmap = fe::parse_cmap_with_bases(*lumret::predefined_cmaps::get(name), names, 0);
            if (cmap) fe::CmapDecoder::from_parsed(std::move(*cmap)), ++parsed;
        }
        return std::to_string(parsed) + " parsed";
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
}

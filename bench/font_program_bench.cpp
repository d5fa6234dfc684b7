// Times the font-program readers on inputs of the largest allowed decoded
// size (32 MiB) and on the installed fonts: an sfnt directory of 65,535
// records, a format 12 cmap of 2.8 million groups looked up 65,536 times, a
// CFF CharStrings INDEX of 65,535 glyphs whose widths are all read, a Type 1
// program whose eexec portion fills the limit, and the glyph names and
// widths of the URW and DejaVu fonts. Peak memory is printed at the end.
// Run: ninja -C <build> font_program_bench && <build>/font_program_bench

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../tests/cpp/font_fixtures.h"
#include "font_embedding.h"
#include "platform/cff.h"
#include "platform/sfnt.h"
#include "platform/type1.h"

namespace {

namespace fe = lumret::font_embedding;
namespace sfnt = lumret::sfnt;
namespace cff = lumret::cff;
constexpr size_t limit = 33554432;

std::string u16(uint32_t v) { return {char(v >> 8), char(v)}; }
std::string u32(uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void timed(const char* label, const std::function<std::string()>& run) {
    auto start = std::chrono::steady_clock::now();
    std::string outcome = run();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-48s %10.1f ms  %s\n", label, ms, outcome.c_str());
}

}  // namespace

int main() {
    std::string directory = u32(0x00010000) + u16(0xFFFF) + std::string(6, '\0');
    for (uint32_t i = 0; i < 0xFFFF; ++i) directory += u32(i) + u32(0) + u32(0) + u32(4);
    timed("sfnt directory of 65,535 records", [&] {
        auto font = sfnt::read_font_file(directory);
        return font && !sfnt::table(*font, "cmap") ? std::string("read, no cmap") : std::string("?");
    });

    const uint32_t groups = uint32_t((limit - 64) / 12);
    std::string f12 = u16(12) + u16(0) + u32(16 + 12 * groups) + u32(0) + u32(groups);
    for (uint32_t g = 0; g < groups; ++g) f12 += u32(g * 2) + u32(g * 2) + u32(g % 60000 + 1);
    const std::string cmap = u16(0) + u16(1) + u16(3) + u16(10) + u32(12) + f12;
    timed("format 12 cmap, 32 MiB, 65,536 look-ups", [&] {
        auto table = sfnt::read_cmap(cmap);
        auto subtable = sfnt::cmap_subtable(*table, 0);
        size_t found = 0;
        for (uint32_t code = 0; code < 65536; ++code) found += sfnt::cmap_lookup(*subtable, code * 97).has_value();
        return std::to_string(found) + " found";
    });

    // CID-keyed CharStrings of 65,535 glyphs, each pushing its width and
    // reaching its first hint through a global and then a local subroutine.
    lumret::font_fixtures::CidCff cid;
    cid.charstrings.assign(65535, std::string("\xf8\x88\x20\x1d\x0e", 5));  // 500 -107 callgsubr endchar
    cid.global_subrs = {std::string("\x20\x0a\x0b", 3)};                     // -107 callsubr return
    cid.local_subrs = {std::string("\x8b\x9f\x01\x0b", 4)};                  // 0 20 hstem return
    cid.fd_ranges = {{0, 0}};
    cid.private_widths = {{0, 0}};
    const std::string program = cid.build();
    timed("CID-keyed CFF, 65,535 widths, prepared reader", [&] {
        auto reader = cff::WidthReader::open(program);
        double sum = 0;
        for (uint32_t g = 0; reader && g < 65535; ++g) sum += reader->width(g).value_or(0);
        return std::to_string(sum);
    });

    std::string pfa = "%!PS-AdobeFont-1.0: Big\n/Encoding StandardEncoding def\ncurrentfile eexec\n";
    pfa += std::string(limit - pfa.size(), '\x9c');
    timed("Type 1 eexec portion filling 32 MiB", [&] {
        return std::to_string(lumret::type1::type1_program_char_names(pfa).size()) + " names, " +
               std::to_string(fe::type1_width_map(pfa).size()) + " widths";
    });

    const std::string nimbus = read_file("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    timed("NimbusSans Type 1: names and widths", [&] {
        return std::to_string(lumret::type1::type1_program_char_names(nimbus).size()) + " names, " +
               std::to_string(fe::type1_width_map(nimbus).size()) + " widths";
    });
    const std::string dejavu = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    timed("DejaVu Sans: every BMP code and its advance", [&] {
        auto raw = fe::RawTrueType::parse(dejavu);
        size_t glyphs = 0;
        for (uint32_t code = 0; raw && code < 0x10000; ++code)
            if (auto glyph = raw->glyph_index(code)) glyphs += raw->glyph_hor_advance(*glyph).has_value();
        return std::to_string(glyphs) + " glyphs";
    });

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
    return 0;
}

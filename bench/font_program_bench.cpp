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

    // CharStrings of 65,535 glyphs "500 endchar", one font DICT.
    std::vector<std::string> charstrings(65535, std::string("\xf8\x88\x0e", 3));
    std::string index = u16(65535) + char(4) + u32(1);
    for (uint32_t i = 1; i <= 65535; ++i) index += u32(1 + 3 * i);
    for (const std::string& c : charstrings) index += c;
    const std::string header("\x01\x00\x04\x04", 4);
    const std::string names = u16(1) + char(1) + char(1) + char(2) + "x";
    auto num = [](uint32_t v) { return char(29) + u32(v); };
    const size_t top_len = 3 * 5 + 1 + 2 + 2, top_index_len = 2 + 1 + 2 + top_len;
    const size_t cs_at = header.size() + names.size() + top_index_len + 4;
    const size_t fds_at = cs_at + index.size();
    const std::string fd_select = std::string(1, '\3') + u16(1) + u16(0) + char(0) + u16(65535);
    const size_t fda_at = fds_at + fd_select.size();
    const std::string private_dict = num(0) + char(20) + num(0) + char(21);
    const size_t private_at = fda_at + 2 + 1 + 2 + 11;
    const std::string fd_dict = num(uint32_t(private_dict.size())) + num(uint32_t(private_at)) + char(18);
    const std::string top = num(uint32_t(cs_at)) + char(17) + num(uint32_t(fda_at)) + "\x0c\x24" +
                            num(uint32_t(fds_at)) + "\x0c\x25";
    const std::string program = header + names + u16(1) + char(1) + char(1) + char(1 + top.size()) + top +
                                u16(0) + u16(0) + index + fd_select + u16(1) + char(1) + char(1) +
                                char(1 + fd_dict.size()) + fd_dict + private_dict;
    timed("CID-keyed CFF, 65,535 widths, prepared reader", [&] {
        auto reader = cff::CidWidthReader::open(program);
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

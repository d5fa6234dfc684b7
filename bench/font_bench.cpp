// Times the font inspection alone (after loading, the structure walk and the
// content pass): over every file of the public corpus, and over generated
// documents of 1,000 pages that show text with embedded subset fonts, with
// one font shared by every page and with a font of its own on each page. The
// tests check the outcomes; speed is only looked at here.
// Run: ninja -C <build> font_bench && LUMRET_CORPUS=<corpus> <build>/font_bench

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../tests/cpp/font_fixtures.h"
#include "../tests/cpp/pdf_builder.h"
#include "content_support.h"
#include "document_features.h"
#include "font_embedding.h"
#include "model.h"

namespace {

using namespace lumret;
using Clock = std::chrono::steady_clock;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Milliseconds spent in the font inspection of one document; negative when
// the document does not get that far.
double font_inspection_ms(const std::string& bytes, std::string* outcome = nullptr) {
    model::SafetyLimits limits;
    auto preparation = model::PdfDocument::prepare_for_validation(bytes, limits);
    if (!preparation || !preparation->pages) return -1;
    const auto& pages = *preparation->pages;
    auto features = document_features::inspect(preparation->pdf, pages, limits);
    if (!features) return -1;
    content_support::DecodedStreamCache cache;
    auto content = content_support::execute_content(preparation->pdf, pages, cache,
                                                    features->marked_content_references, limits);
    if (!content) return -1;
    auto start = Clock::now();
    auto fonts = font_embedding::inspect(preparation->pdf, *content, limits);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (outcome) {
        // A finding list keeps its first finding only: say whether there is one.
        const auto said = [](const report::FindingList& list) { return list.empty() ? "none" : "some"; };
        *outcome = fonts ? std::to_string(content->font_uses.size()) + " font uses, unembedded: " +
                               said(fonts->unembedded_fonts) + ", width findings: " + said(fonts->glyph_width) +
                               ", presence findings: " + said(fonts->truetype_glyph_presence)
                         : "error " + error::message(fonts.error());
    }
    return ms;
}

void corpus(const std::filesystem::path& root) {
    std::ifstream manifest(root / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);
    std::vector<std::pair<double, std::string>> times;
    double total = 0;
    while (std::getline(manifest, line)) {
        std::string path = line.substr(0, line.find('\t'));
        if (!std::filesystem::is_regular_file(root / path)) {
            std::fprintf(stderr, "the manifest lists %s, which is not in the corpus\n", path.c_str());
            std::exit(1);
        }
        double ms = font_inspection_ms(read_file(root / path));
        if (ms < 0) continue;
        total += ms;
        times.emplace_back(ms, path);
    }
    std::sort(times.rbegin(), times.rend());
    std::printf("corpus: %zu files, font inspection %.1f ms in all\n", times.size(), total);
    for (size_t i = 0; i < std::min<size_t>(5, times.size()); ++i)
        std::printf("  %8.2f ms  %s\n", times[i].first, times[i].second.c_str());
}

// 1,000 pages; each shows text with a Type0 font over an embedded TrueType
// subset (with CIDSet, CIDToGIDMap and ToUnicode) and with a Type1 font.
// `shared`: every page uses the same two fonts; otherwise each page has its own.
std::string generated(const std::string& program, bool shared) {
    const int pages = 1000;
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(100 + i) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    std::string text;
    for (int i = 0; i < 200; ++i) text += "/F0 12 Tf <0024002500260027> Tj /F1 12 Tf (ABCD) Tj ";
    b.stream(3, "", "BT " + text + " ET");
    b.stream(4, "", program);
    b.stream(5, "", std::string(32, '\xFF'));
    b.stream(6, "", "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                    "1 beginbfrange <0000> <00FF> <0000> endbfrange\n");
    const int fonts = shared ? 1 : pages;
    for (int f = 0; f < fonts; ++f) {
        uint32_t base = 10000 + 10 * f;
        b.object(base, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVu /Encoding /Identity-H "
                       "/ToUnicode 6 0 R /DescendantFonts [" + std::to_string(base + 1) + " 0 R] >>");
        b.object(base + 1, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVu /CIDToGIDMap /Identity "
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                           "/DW 1000 /FontDescriptor " + std::to_string(base + 2) + " 0 R >>");
        b.object(base + 2, "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVu /Flags 4 /FontFile2 4 0 R "
                           "/CIDSet 5 0 R >>");
        b.object(base + 3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    }
    for (int i = 0; i < pages; ++i) {
        uint32_t base = 10000 + 10 * (shared ? 0 : i);
        b.object(100 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R /Resources "
                          "<< /Font << /F0 " + std::to_string(base) + " 0 R /F1 " + std::to_string(base + 3) +
                          " 0 R >> >> >>");
    }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// One page showing each of the 65,535 CIDs once, with a Type0 font over a
// CID-keyed CFF program of 65,535 glyphs (CID 65535 has none) whose widths
// go through subroutines, and /DW 498: each of the 65,534 glyphs gives a
// width finding, and the missing one a presence finding.
std::string every_cid(const std::string& program) {
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                "/Resources << /Font << /F0 5 0 R >> >> >>");
    std::string shown;
    for (uint32_t cid = 1; cid <= 65535; ++cid) shown += {char(cid >> 8), char(cid & 0xFF)};
    std::string hex;
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : shown) hex += {digits[c >> 4], digits[c & 15]};
    b.stream(4, "", "BT /F0 12 Tf <" + hex + "> Tj ET");
    b.object(5, "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts [6 0 R] >>");
    b.object(6, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) "
                "/Ordering (Identity) /Supplement 0 >> /DW 498 /FontDescriptor 7 0 R >>");
    b.object(7, "<< /Type /FontDescriptor /FontName /F /Flags 4 /FontFile3 8 0 R >>");
    b.stream(8, "/Subtype /CIDFontType0C", program);
    b.trailer = "/Root 1 0 R";
    return b.build();
}

}  // namespace

int main() {
    const char* root = std::getenv("LUMRET_CORPUS");
    if (root) corpus(root);
    else std::printf("corpus: set LUMRET_CORPUS to time the public corpus\n");

    const std::string program = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf");
    for (bool shared : {true, false}) {
        std::string bytes = generated(program, shared);
        std::string outcome;
        double ms = font_inspection_ms(bytes, &outcome);
        std::printf("1,000 pages, %-28s %10.1f ms  %s\n", shared ? "one shared pair of fonts:" : "two fonts per page:", ms,
                    outcome.c_str());
    }
    lumret::font_fixtures::CidCff cid;
    cid.charstrings.assign(65535, std::string("\x20\x1d\x0e", 3));  // -107 callgsubr endchar
    cid.global_subrs = {std::string("\x20\x0a\x0b", 3)};             // -107 callsubr return
    cid.local_subrs = {std::string("\xf8\x88\x8b\x9f\x01\x0b", 6)};  // 500 0 20 hstem return
    cid.fd_ranges = {{0, 0}};
    cid.private_widths = {{0, 0}};
    std::string outcome;
    double ms = font_inspection_ms(every_cid(cid.build()), &outcome);
    std::printf("65,535 distinct CIDs of a CFF CIDFont:     %10.1f ms  %s\n", ms, outcome.c_str());

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld MiB\n", usage.ru_maxrss / 1024);
}

// Times the content pass on documents that must never reach a bound: a long
// text document, a logo form painted on every page, and form fan-out that
// repeats one run many times. Prints wall time, decoded content per second
// and the peak resident size after each.
// Run: ninja -C <build> content_bench && <build>/content_bench [pages]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "../tests/cpp/pdf_builder.h"
#include "validation.h"

namespace {

using lumret::testing::PdfBuilder;

// `pages` pages, each with its own content stream of `content`, and the
// resources every page shares.
std::string paged(int pages, const std::string& content, const std::string& resources,
                  const std::function<void(PdfBuilder&)>& extra) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        const uint32_t page = 10 + 2 * i;
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                           " 0 R /Resources " + resources + " >>");
        b.stream(page + 1, "", content);
    }
    extra(b);
    b.trailer = "/Root 1 0 R";
    return b.build();
}

std::string text_page() {
    std::string s = "BT /F1 10 Tf 12 TL 72 720 Td ";
    for (int line = 0; line < 50; ++line)
        s += "(The quick brown fox jumps over the lazy dog, line " + std::to_string(line) + ") Tj T* ";
    return s + "ET";
}

std::string logo_form() {
    std::string s = "q 0.2 0.4 0.6 rg ";
    while (s.size() < 10000) s += "10 10 m 20 30 l 30 10 l 15 25 30 20 40 5 c h f ";
    return s + "Q";
}

std::string fan_out(int depth) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents 4 0 R /Resources << /XObject << /F " +
                    std::to_string(100 + depth) + " 0 R >> >> >>");
    b.stream(4, "", "/F Do");
    b.stream(100, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f");
    for (int k = 1; k <= depth; ++k)
        b.stream(100 + k, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /A " +
                              std::to_string(99 + k) + " 0 R >> >>",
                 "/A Do /A Do");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

void time_one(const char* name, const std::string& bytes, double decoded_bytes) {
    const auto start = std::chrono::steady_clock::now();
    auto report = lumret::validation::validate_pdf_bytes(bytes, lumret::validation::ValidationProfile::PdfA1b, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-28s %8.3f s  %8.1f MB/s decoded  peak RSS %6ld MB  %s\n", name, seconds,
                decoded_bytes / seconds / 1e6, usage.ru_maxrss / 1024,
                report.ok() ? (report->is_compliant ? "compliant" : "report") : "error");
}

}  // namespace

int main(int argc, char** argv) {
    const int logo_pages = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string text = text_page();
    time_one("1,000 text pages", paged(1000, text, "<< /Font << /F1 3 0 R >> >>", [](PdfBuilder&) {}),
             1000.0 * text.size());
    const std::string logo = logo_form();
    time_one("logo form on every page",
             paged(logo_pages, "q 100 0 0 100 0 0 cm /Logo Do Q", "<< /XObject << /Logo 5 0 R >> >>",
                   [&](PdfBuilder& b) { b.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]", logo); }),
             logo_pages * (logo.size() + 32.0));
    time_one("fan-out 2^40 through one name", fan_out(40), 40 * 12.0);
    return 0;
}

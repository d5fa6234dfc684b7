// Times the content pass on documents that must never reach a bound: a long
// text document, a logo form painted on every page, a TeX-like document of
// one Type 3 bitmap font, small text forms painted by the hundred on every
// page, and form fan-out that repeats one run many times or (through
// distinct names, 2^16 paths) runs every path. Prints wall time, decoded content per second
// and the peak resident size after each, first for the whole validation and
// then for the content pass alone (the document loaded and its pages
// collected beforehand), on the generated documents and on every corpus
// file when LUMRET_CORPUS names the corpus.
// Peak resident size only grows within one process: name one section to see
// its own (validate, pass or corpus).
// Run: ninja -C <build> content_bench && <build>/content_bench [pages [section]]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../tests/cpp/pdf_builder.h"
#include "content_support.h"
#include "document_features.h"
#include "error.h"
#include "page_tree.h"
#include "platform/pdf.h"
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

std::string fan_out(int depth, bool distinct_names = false) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /Contents 4 0 R /Resources << /XObject << /F " +
                    std::to_string(100 + depth) + " 0 R >> >> >>");
    b.stream(4, "", "/F Do");
    b.stream(100, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f");
    for (int k = 1; k <= depth; ++k)
        b.stream(100 + k, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /A " +
                              std::to_string(99 + k) + " 0 R /B " + std::to_string(99 + k) + " 0 R >> >>",
                 distinct_names ? "/A Do /B Do" : "/A Do /A Do");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// `pages` pages, each showing every glyph of one Type 3 font once, in an
// order of its own, as TeX writes its bitmap fonts: each glyph procedure
// paints an image mask.
std::string type3_text(int pages, int glyphs) {
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids, names, procs, widths;
    for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    const uint32_t first_glyph = static_cast<uint32_t>(10 + 2 * pages);
    for (int g = 0; g < glyphs; ++g) {
        names += " /g" + std::to_string(g);
        procs += " /g" + std::to_string(g) + " " + std::to_string(first_glyph + g) + " 0 R";
        widths += " 6";
        std::string bitmap;
        for (int r = 0; r < 12; ++r) bitmap += static_cast<char>((g * 7 + r) & 0xFF);
        b.stream(first_glyph + g, "",
                 "6 0 0 0 6 12 d1 q 6 0 0 12 0 0 cm BI /W 6 /H 12 /IM true /BPC 1 /D [1 0] ID " + bitmap + " EI Q");
    }
    b.object(5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 6 12] /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs <<" +
                    procs + " >> /Encoding << /Type /Encoding /Differences [0" + names + "] >> /FirstChar 0 /LastChar " +
                    std::to_string(glyphs - 1) + " /Widths [" + widths + "] /Resources << >> >>");
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < pages; ++i) {
        const uint32_t page = static_cast<uint32_t>(10 + 2 * i);
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(page + 1) +
                           " 0 R /Resources << /Font << /T 5 0 R >> >> >>");
        std::string codes;
        for (int k = 0; k < glyphs; ++k) {
            const int code = (i + k * 37) % glyphs;
            codes += hex[code >> 4];
            codes += hex[code & 15];
        }
        b.stream(page + 1, "", "BT /T 10 Tf 72 700 Td <" + codes + "> Tj ET");
    }
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// `pages` pages sharing one content stream that paints `forms` small forms,
// each showing its own text.
std::string text_forms(int pages, int forms) {
    std::string content, xobjects;
    for (int k = 0; k < forms; ++k) {
        content += "q 1 0 0 1 " + std::to_string(k % 10 * 60) + " " + std::to_string(k / 10 * 12) + " cm /X" +
                   std::to_string(k) + " Do Q\n";
        xobjects += " /X" + std::to_string(k) + " " + std::to_string(100000 + k) + " 0 R";
    }
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    b.stream(4, "", content);
    b.object(5, "<< /XObject <<" + xobjects + " >> >>");
    for (int i = 0; i < pages; ++i)
        b.object(static_cast<uint32_t>(10 + i),
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>");
    for (int k = 0; k < forms; ++k)
        b.stream(static_cast<uint32_t>(100000 + k),
                 "/Type /XObject /Subtype /Form /BBox [0 0 60 12] /Resources << /Font << /F 3 0 R >> >>",
                 "BT /F 9 Tf 0 2 Td (cell " + std::to_string(k) + ") Tj ET");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

void time_one(const char* name, const std::string& bytes, double decoded_bytes) {
    const auto start = std::chrono::steady_clock::now();
    auto report = lumret::validation::validate_pdf_bytes(bytes, lumret::validation::ValidationProfile::PdfA1b, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-32s %8.3f s  %8.1f MB/s decoded  peak RSS %6ld MB  %s\n", name, seconds,
                decoded_bytes / seconds / 1e6, usage.ru_maxrss / 1024,
                report.ok() ? (report->is_compliant ? "compliant" : "report")
                            : ("error: " + lumret::error::message(report.error())).c_str());
}

long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The content pass alone over one document: seconds spent in it and the
// decoded content it executed; false when the document does not load.
struct PassTime {
    bool ran = false;
    bool failed = false;
    double seconds = 0;
    double decoded = 0;
};

PassTime time_content_pass(const std::string& bytes) {
    PassTime out;
    auto document = lumret::pdf::load(bytes, lumret::pdf::LoadOptions{});
    if (!document.ok()) return out;
    const lumret::pdf::Object* root = document->trailer.get("Root");
    if (!root || !root->as_reference()) return out;
    const lumret::pdf::Object* catalog_object = document->find(*root->as_reference());
    const lumret::pdf::Dictionary* catalog = catalog_object ? catalog_object->as_dictionary() : nullptr;
    if (!catalog) return out;
    const lumret::model::SafetyLimits limits;
    auto pages = lumret::page_tree::collect_pages(*document, *catalog, limits);
    if (!pages.ok()) return out;
    auto features = lumret::document_features::inspect(*document, *pages, limits);
    const lumret::content_support::MarkedContentReferences references =
        features.ok() ? features->marked_content_references : lumret::content_support::MarkedContentReferences{};
    lumret::content_support::DecodedStreamCache cache;
    const auto start = std::chrono::steady_clock::now();
    auto summary = lumret::content_support::execute_content(*document, *pages, cache, references, limits);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.ran = true;
    out.failed = !summary.ok();
    for (const auto& [id, held] : cache.streams) out.decoded += static_cast<double>(held.bytes->size());
    return out;
}

void time_pass(const char* name, const std::string& bytes, double executed_bytes) {
    const PassTime t = time_content_pass(bytes);
    std::printf("%-32s %8.3f s  %8.1f MB/s executed (%.1f MB decoded)  peak RSS %6ld MB%s\n", name, t.seconds,
                executed_bytes / t.seconds / 1e6, t.decoded / 1e6, peak_rss_mb(), t.failed ? "  error" : "");
}

// Every PDF of the corpus manifest through the content pass alone.
void time_corpus(const std::filesystem::path& corpus) {
    std::ifstream manifest(corpus / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);  // the header
    PassTime total;
    size_t files = 0, errors = 0;
    double slowest = 0;
    std::string slowest_path;
    while (std::getline(manifest, line)) {
        const std::string path = line.substr(0, line.find('\t'));
        std::ifstream in(corpus / path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "the manifest lists %s, which cannot be read\n", path.c_str());
            std::exit(1);
        }
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const PassTime t = time_content_pass(bytes);
        if (!t.ran) continue;
        ++files;
        errors += t.failed;
        total.seconds += t.seconds;
        total.decoded += t.decoded;
        if (t.seconds > slowest) slowest = t.seconds, slowest_path = path;
    }
    std::printf("%-32s %8.3f s  %8.1f MB/s decoded (%.1f MB, %zu files, %zu errors)  slowest %.3f s %s\n",
                "corpus content pass", total.seconds, total.decoded / total.seconds / 1e6, total.decoded / 1e6,
                files, errors, slowest, slowest_path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int logo_pages = argc > 1 ? std::atoi(argv[1]) : 20000;
    const std::string section = argc > 2 ? argv[2] : "";
    auto wanted = [&](const char* name) { return section.empty() || section == name; };
    const std::string text = text_page();
    const std::string logo = logo_form();
    const std::string text_document = paged(1000, text, "<< /Font << /F1 3 0 R >> >>", [](PdfBuilder&) {});
    const std::string logo_document =
        paged(logo_pages, "q 100 0 0 100 0 0 cm /Logo Do Q", "<< /XObject << /Logo 5 0 R >> >>",
              [&](PdfBuilder& b) { b.stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]", logo); });
    // The logo's bytes run once per page, with the page's own few bytes.
    const double logo_executed = logo_pages * (logo.size() + 32.0);
    // Literally: each page's text and the procedure of every glyph; each
    // page's 300 calls and the forms they paint.
    const std::string type3_document = type3_text(1500, 200);
    const double type3_executed = 1500 * (440.0 + 200 * 96.0);
    const std::string forms_document = text_forms(1000, 300);
    const double forms_executed = 1000 * 300 * (36.0 + 36.0);
    if (wanted("validate")) {
        time_one("1,000 text pages", text_document, 1000.0 * text.size());
        time_one("logo form on every page", logo_document, logo_executed);
        time_one("Type 3 font on 1,500 pages", type3_document, type3_executed);
        time_one("300 text forms on 1,000 pages", forms_document, forms_executed);
        time_one("fan-out 2^40 through one name", fan_out(40), 40 * 12.0);
    }
    if (wanted("pass")) {
        std::printf("content pass alone:\n");
        time_pass("1,000 text pages", text_document, 1000.0 * text.size());
        time_pass("logo form on every page", logo_document, logo_executed);
        // Text in the form names its page, so the form runs on every page.
        const std::string text_logo = logo + " BT /F1 9 Tf (logo) Tj ET";
        time_pass("logo form with text", paged(logo_pages, "q 100 0 0 100 0 0 cm /Logo Do Q",
                                               "<< /XObject << /Logo 5 0 R >> >>",
                                               [&](PdfBuilder& b) {
                                                   b.stream(5,
                                                            "/Type /XObject /Subtype /Form /BBox [0 0 50 50] "
                                                            "/Resources << /Font << /F1 3 0 R >> >>",
                                                            text_logo);
                                               }),
                  logo_pages * (text_logo.size() + 32.0));
        time_pass("Type 3 font on 1,500 pages", type3_document, type3_executed);
        time_pass("300 text forms on 1,000 pages", forms_document, forms_executed);
        time_pass("fan-out 2^16, distinct paths", fan_out(16, true), 131072 * 12.0);
    }
    const char* corpus = std::getenv("LUMRET_CORPUS");
    if (wanted("corpus") && corpus && std::filesystem::exists(std::filesystem::path(corpus) / "manifest.tsv"))
        time_corpus(corpus);
    return 0;
}

// The content lexer and the content pass.
//
// Input: the first byte picks the profile (as for the validation target) and
// whether the rest is a whole file (odd) or the bytes of one page content
// stream (even). A content stream is placed in a small tagged page whose
// resources offer a font, a form that paints the page's own content again,
// a Type 3 font whose glyph shows text in itself, a pattern and a soft mask,
// so that the mutated bytes reach nested runs as well as the top level.
// A byte 0x1E in a content stream cuts it there into the streams of the
// page's /Contents array, so that comments, strings, inline images and
// operations run on from one stream into the next.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "content_support.h"
#include "fuzz_limits.h"
#include "model.h"
#include "profile_choice.h"
#include "report.h"
#include "validation.h"

namespace {

void object(std::string& out, std::string& xref, int number, const std::string& body) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%010zu 00000 n \n", out.size());
    xref += offset;
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
}

std::string stream(std::string_view dict, std::string_view data) {
    return "<< " + std::string(dict) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
           std::string(data) + "\nendstream";
}

std::string page_around(std::string_view content) {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::string xref = "0000000000 65535 f \n";
    object(out, xref, 1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /Lang (en) >>");
    object(out, xref, 2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // The streams of the page's /Contents array past the first, numbered from 11.
    std::vector<std::string_view> pieces;
    for (size_t cut = content.find('\x1e'); cut != std::string_view::npos; cut = content.find('\x1e')) {
        pieces.push_back(content.substr(0, cut));
        content.remove_prefix(cut + 1);
    }
    pieces.push_back(content);
    std::string contents = "4 0 R";
    if (pieces.size() > 1) {
        contents = "[4 0 R";
        for (size_t i = 1; i < pieces.size(); ++i) contents += " " + std::to_string(10 + i) + " 0 R";
        contents += "]";
    }
    content = pieces.front();
    object(out, xref, 3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + contents + " /Resources << "
           "/Font << /F1 5 0 R /T3 6 0 R >> /XObject << /Fm 7 0 R /Im 9 0 R >> /Pattern << /P1 8 0 R >> "
           "/ExtGState << /G << /SMask << /S /Luminosity /G 7 0 R >> /CA 0.5 >> >> "
           "/Properties << /Pr << /Lang (de) >> >> >> >>");
    object(out, xref, 4, stream("", content));
    object(out, xref, 5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    object(out, xref, 6,
           "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
           "/CharProcs << /a 10 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
           "/Widths [1000] /Resources << /Font << /T3 6 0 R >> >> >>");
    object(out, xref, 7, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm 7 0 R >> >>",
                                content));
    object(out, xref, 8, stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1",
                                content));
    object(out, xref, 9, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                "/BitsPerComponent 8 /SMask 9 0 R",
                                "x"));
    object(out, xref, 10, stream("", "1000 0 d0 BT /T3 1 Tf (a) Tj ET"));
    for (size_t i = 1; i < pieces.size(); ++i) object(out, xref, static_cast<int>(10 + i), stream("", pieces[i]));
    const size_t start = out.size();
    const std::string size = std::to_string(10 + pieces.size());
    out += "xref\n0 " + size + "\n" + xref + "trailer\n<< /Size " + size + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(start) + "\n%%EOF\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumret;
    if (size == 0) return 0;
    const auto profile = testing::profile_for_byte(data[0] >> 1);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    // The lexer alone: every token lies within the input and moves forward.
    size_t at = 0;
    for (;;) {
        const auto token = content_support::next_content_token(bytes, at);
        if (token.kind == content_support::ContentTokenKind::End) break;
        if (token.end <= at || token.end > bytes.size() || token.start > token.end) __builtin_trap();
        at = token.end;
    }
    const auto inline_images = content_support::tokenize_inline_images(bytes);
    if (inline_images.images.empty() && inline_images.content != bytes) __builtin_trap();
    // Each image's dictionary lies within the input, in order.
    size_t previous_end = 0;
    for (const auto& image : inline_images.images) {
        if (image.dictionary_start < previous_end || image.dictionary_start > image.dictionary_end ||
            image.dictionary_end > bytes.size())
            __builtin_trap();
        previous_end = image.dictionary_end;
    }
    (void)content_support::content_syntax_is_balanced(bytes);
    (void)content_support::normalize_digit_suffixed_operators(bytes);
    (void)content_support::decode_pdf_name(bytes.substr(0, 256));

    const model::SafetyLimits limits = testing::fuzz_limits();
    const std::string file = (data[0] & 1) ? std::string(bytes) : page_around(bytes);
    auto result = validation::validate_bytes_with_mode(file, profile, limits);
    if (!result.ok()) return 0;
    if (result->is_compliant != result->failures.empty()) __builtin_trap();
    // Inline images are found in the walk that scans the syntax unless the
    // stream holds "<<": a comment holding it sends the same bytes the other
    // way, which must find the same.
    if (!(data[0] & 1) && bytes.find("BI") != std::string_view::npos && bytes.find("<<") == std::string_view::npos) {
        auto other = validation::validate_bytes_with_mode(page_around("% <<\n" + std::string(bytes)), profile, limits);
        if (!other.ok() || other->failures != result->failures) __builtin_trap();
    }
    return 0;
}

// Times the hostile inputs of the test suite: each must end with an error
// or a bounded result, and here one sees how long that takes. The tests
// check the outcomes; speed is only looked at here, by hand.
// Run: ninja -C <build> hostile_bench && <build>/hostile_bench [--repeat N]

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../tests/cpp/pdf_builder.h"
#include "../tests/cpp/hostile_fixtures.h"
#include "../tests/cpp/zlib_fixtures.h"
#include "annotations.h"
#include "forms.h"
#include "platform/pdf.h"
#include "platform/xml.h"
#include "syntax.h"

namespace {

namespace pdf = lumret::pdf;
using lumret::testing::PdfBuilder;
using lumret::testing::deflate;
using lumret::testing::flate_bomb;
using lumret::testing::minimal_document;
using lumret::testing::with_xref_stream;

// Loads with only the decoded-stream cap changed from the default options and reports either the
// object count or the reader's error message, so a refused file shows why it was refused.
std::string load_outcome(const std::string& file, uint64_t cap) {
    pdf::LoadOptions options;
    options.max_decoded_stream_size = cap;
    auto doc = pdf::load(file, options);
    return doc ? "loaded, " + std::to_string(doc->object_count()) + " objects" : doc.error().message;
}

std::string scan_outcome(const std::string& file) {
    // When the load fails, the syntax scan still runs, against this default-constructed Document,
    // so the raw-byte scan is timed even for files the reader rejects.
    pdf::Document none;
    auto loaded = pdf::load(file, {});
    auto summary = lumret::syntax::inspect(file, loaded ? *loaded : none, lumret::model::SafetyLimits{});
    (void)lumret::syntax::repair_for_reader(file);
    if (!summary) return "scan refused";
    return "scanned, " + std::to_string(summary->object_limits.integers_out_of_range.size()) + " integers out of range";
}

// The form inspection of a file whose /XFA array names one packet stream
// `times` times; the packet is `xml`, deflated.
std::string xfa_outcome(const std::string& xml, int times) {
    PdfBuilder b;
    std::string packets;
    // Each pass adds a name string and a reference to object 3, so with times 8 the array reads
    // "(p0) 3 0 R (p1) 3 0 R ... (p7) 3 0 R", naming the one deflated stream eight times.
    for (int i = 0; i < times; ++i) packets += "(p" + std::to_string(i) + ") 3 0 R ";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /XFA [" + packets + "] >> >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.stream(3, "/Filter /FlateDecode", deflate(xml));
    b.trailer = "/Root 1 0 R";
    const std::string file = b.build();  // the document reads stream data in place
    auto doc = pdf::load(file, {});
    if (!doc) return doc.error().message;
    const lumret::model::SafetyLimits limits;
    auto summary = lumret::forms::inspect(*doc, {}, limits);
    if (!summary) return lumret::error::message(summary.error());
    // An empty dynamic_xfa list is reported as static, anything else as dynamic.
    return summary->dynamic_xfa.empty() ? "static" : "dynamic";
}

// The annotation inspection of a page of `count` annotations and a parent
// tree of `count` entries. Unless `tagged`, the tree holds none of theirs and
// every lookup reads all of it; if `tagged`, each finds an element whose type
// the role map sends round a loop.
std::string parent_tree_outcome(int count, bool tagged) {
    std::string annots, nums;
    for (int i = 0; i < count; ++i) {
        // Untagged annotations all carry /StructParent 999999999, a key outside 0..count-1, so no
        // lookup in the parent tree can succeed.
        annots += "<< /Subtype /Text /F 4 /Rect [1 1 1 1] /StructParent " +
                  std::to_string(tagged ? i : 999999999) + " >> ";
        // Every key maps to object 5; with count 3 the array is "0 5 0 R 1 5 0 R 2 5 0 R ".
        nums += std::to_string(i) + " 5 0 R ";
    }
    PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [" + annots + "] >>");
    // /A maps to /B and /B back to /A, and object 5 has /S /A, so resolving its type never reaches
    // a standard type.
    b.object(4, "<< /Type /StructTreeRoot /RoleMap << /A /B /B /A >> /ParentTree << /Nums [" + nums + "] >> >>");
    b.object(5, "<< /S /A >>");
    b.trailer = "/Root 1 0 R";
    const std::string file = b.build();
    auto doc = pdf::load(file, {});
    if (!doc) return doc.error().message;
    // The page list is given directly as one reference to object 3, generation 0.
    const std::vector<lumret::page_tree::PageEntry> pages = {lumret::page_tree::PageEntry::reference({3, 0})};
    auto summary = lumret::annotations::inspect(*doc, pages, true, lumret::model::SafetyLimits{});
    if (!summary) return lumret::error::message(summary.error());
    return std::to_string(summary->annot_tag.size()) + " untagged";
}

// One named benchmark; run is called repeat times and only its last outcome is printed.
struct Case {
    const char* name;
    std::function<std::string()> run;  // the outcome, for the eye
};

}  // namespace

int main(int argc, char** argv) {
    int repeat = 1;
    // The loop stops one short of argc, so a trailing "--repeat" with no value is ignored;
    // std::stoi throws on a non-numeric value, and values below 1 become 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::stoi(argv[++i]));

    // The fixtures from here to the case list are built once, before any timing; the annotation
    // and XFA cases build their files inside run, so that building is timed.
    const std::string bomb = flate_bomb();
    // 48u << 20 is 50,331,648 zero bytes of entry data, while /Size 10 with /W [1 4 2] accounts
    // for only 70 of them.
    const std::string xref_bomb = with_xref_stream("/Size 10 /W [1 4 2]", std::string(48u << 20, '\0'));
    // With /W [1 0 0] each entry takes one byte, so the 20,000,000 zero bytes fill exactly the
    // 20,000,000 entries that /Size declares.
    const std::string xref_count = with_xref_stream("/Size 20000000 /W [1 0 0]", std::string(20000000, '\0'));
    std::string object_stream_bomb;
    {
        PdfBuilder b = minimal_document();
        b.xref_stream = true;
        b.compressed(3, "(three)");
        b.object_stream_filter = "/Filter /FlateDecode";
        b.object_stream_encode = [](const std::string& data) { return deflate(data); };
        b.object_stream_padding = 48u << 20;
        object_stream_bomb = b.build();
    }
    std::string deep_nesting;
    {
        PdfBuilder b = minimal_document();
        // Object 3 is 100,000 opening brackets followed by as many closing ones.
        b.object(3, std::string(100000, '[') + std::string(100000, ']'));
        deep_nesting = b.build();
    }
    std::string stray;
    {
        PdfBuilder b = minimal_document();
        // Each body is 202 bytes: "[", 200 unmatched ")" and "]"; objects 3 to 100002 make 100,000
        // of them.
        const std::string body = "[" + std::string(200, ')') + "]";
        for (uint32_t i = 3; i < 100003; ++i) b.object(i, body);
        // 2147483648 is one past the largest 32-bit signed integer.
        b.object(100003, "[2147483648]");
        stray = b.build();
    }
    std::string nested_xref;
    {
        const size_t m = 1000, block_lines = 3000000;
        auto pad = [](uint64_t v) {
            std::string digits = std::to_string(v);
            // Every number is zero-padded to 10 digits, e.g. 9 becomes "0000000009", so each
            // "xref\n0 NNNNNNNNNN\n" header is exactly 18 bytes.
            return std::string(10 - digits.size(), '0') + digits;
        };
        // The 9-byte "%PDF-1.4\n" header puts section 1 at offset 9, and each section after it 18
        // bytes further on: section 3 starts at 9 + 36 = 45.
        auto section_at = [](size_t k) { return 9 + 18 * (k - 1); };
        nested_xref = "%PDF-1.4\n";
        // Section k declares 4*(m-k) + 3,000,000 entries: section 1 declares 3,003,996 and section
        // 1000 exactly 3,000,000, yet all of them share the one block of newlines that follows.
        for (size_t k = 1; k <= m; ++k) nested_xref += "xref\n0 " + pad(4 * (m - k) + block_lines) + "\n";
        nested_xref += std::string(block_lines, '\n');
        // Trailers are written from section 1000 down to 1: the last section's trailer has only
        // /Size, and every other one's /Prev points at the next section's offset; startxref 9
        // enters at section 1.
        for (size_t k = m; k >= 1; --k)
            nested_xref += k == m ? std::string("trailer\n<< /Size 0000000001 >>\n")
                                  : "trailer\n<< /Prev " + pad(section_at(k + 1)) + " >>\n";
        nested_xref += "startxref\n9\n%%EOF\n";
    }
    std::string many_nodes = "<a>";
    for (int i = 0; i < 200000; ++i) many_nodes += "<b/>";
    // 200,000 empty <b/> elements inside <a> give 200,001 elements, twice the node limit used
    // below.
    many_nodes += "</a>";
    std::string many_attributes = "<a";
    for (int i = 0; i < 1000000; ++i) many_attributes += " p" + std::to_string(i) + "=\"\"";
    // Attributes p0 to p999999, each with an empty value, all on one element.
    many_attributes += "/>";

    // Just under the default 32 MiB decode cap: elements side by side, and
    // nested as deep as they go.
    std::string xfa_elements = "<r>";
    while (xfa_elements.size() < (32u << 20) - 16) xfa_elements += "<a/>";
    // The loop stops once the size reaches 33,554,416: "<r>" plus 8,388,604 four-byte "<a/>"
    // elements is 33,554,419 bytes, and "</r>" brings it to 33,554,423.
    xfa_elements += "</r>";
    // Each level costs 7 bytes ("<a>" plus "</a>"); 33,554,416 / 7 is exactly 4,793,488 levels, so
    // the nested packet fills the reserved 7 * depth bytes without reallocating.
    const size_t depth = ((32u << 20) - 16) / 7;
    std::string xfa_nested;
    xfa_nested.reserve(7 * depth);
    for (size_t i = 0; i < depth; ++i) xfa_nested += "<a>";
    for (size_t i = 0; i < depth; ++i) xfa_nested += "</a>";

    const std::vector<Case> cases = {
        {"200000 annotations, parent tree of 200000 entries", [&] { return parent_tree_outcome(200000, false); }},
        {"20000 annotations tagged with a looping role map", [&] { return parent_tree_outcome(20000, true); }},
        {"XFA packet of 8 million elements", [&] { return xfa_outcome(xfa_elements, 1); }},
        {"XFA packet of 8 million elements, named 8 times", [&] { return xfa_outcome(xfa_elements, 8); }},
        {"XFA packet of 4.8 million nested elements", [&] { return xfa_outcome(xfa_nested, 1); }},
        {"flate bomb, 1 GiB to a 1 MiB cap",
         [&] {
             pdf::Object filter{pdf::Name{"FlateDecode"}};
             // The output cap is 1 << 20 bytes (1 MiB); no decode parameters are passed.
             auto out = pdf::decode_filters(bomb, &filter, nullptr, 1 << 20, nullptr);
             return out ? std::string("decoded") : out.error().message;
         }},
        {"cross-reference stream of 48 MiB", [&] { return load_outcome(xref_bomb, 1 << 20); }},
        {"cross-reference stream of 20 million entries", [&] { return load_outcome(xref_count, 33554432); }},
        {"object stream of 48 MiB", [&] { return load_outcome(object_stream_bomb, 1 << 20); }},
        {"100000 nested arrays", [&] { return load_outcome(deep_nesting, 33554432); }},
        {"100000 objects of stray parentheses, scan", [&] { return scan_outcome(stray); }},
        {"1000 nested cross-reference sections, scan", [&] { return scan_outcome(nested_xref); }},
        {"XML of 200000 nodes, limit 100000",
         [&] {
             lumret::xml::ParseOptions options;
             // Only the node limit is lowered; the attribute limit is left at its default.
             options.max_nodes = 100000;
             auto parsed = lumret::xml::parse(many_nodes, options);
             return parsed ? std::string("parsed") : parsed.error();
         }},
        {"XML of a million attributes, limit 100000",
         [&] {
             lumret::xml::ParseOptions options;
             // Only the attribute limit is lowered; the node limit is left at its default.
             options.max_attributes = 100000;
             auto parsed = lumret::xml::parse(many_attributes, options);
             return parsed ? std::string("parsed") : parsed.error();
         }},
    };
    for (const Case& c : cases) {
        std::string outcome;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < repeat; ++r) outcome = c.run();
        // The time printed is the mean of the repeat runs, not the total.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeat;
        std::printf("%9.1f ms  %s: %s\n", ms, c.name, outcome.c_str());
    }
    return 0;
}

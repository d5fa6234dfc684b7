// What a parsed object really takes on the heap, beside what the reader
// counts for it in the values' allowance: loads files of 10,000 and 20,000
// copies of each object below (written plainly, each an indirect object of
// its own) with this binary's operator new counting every block as the
// allocator hands it out (its usable size and the allocator's word), and
// prints the difference per copy. The heap figure holds the reader's own
// lists besides (the object table, the cross-reference entries, each
// object's syntax size), which the allowance does not count.
//
// Run: ninja -C <build> value_heap && <build>/value_heap ['<< /Any object >>' ...]

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/pdf.h"

#include "counting_heap.h"

namespace {

using namespace lumret;

// A file whose catalog names `copies` objects of `body`, numbered from 10.
std::string copies_of(int copies, const std::string& body) {
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    offsets.push_back(out.size());
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Copies [";
    for (int i = 0; i < copies; ++i) out += std::to_string(10 + i) + " 0 R ";
    out += "] >>\nendobj\n";
    offsets.push_back(out.size());
    out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    std::vector<size_t> copy_offsets;
    for (int i = 0; i < copies; ++i) {
        copy_offsets.push_back(out.size());
        out += std::to_string(10 + i) + " 0 obj\n" + body + "\nendobj\n";
    }
    const size_t xref = out.size();
    char row[32];
    out += "xref\n0 3\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        out += row;
    }
    out += "10 " + std::to_string(copies) + "\n";
    for (size_t offset : copy_offsets) {
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offset);
        out += row;
    }
    out += "trailer\n<< /Size " + std::to_string(10 + copies) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

bool is_pdf_file(const std::string& arg) { return arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".pdf") == 0; }

int measure_files(const std::vector<std::string>& files) {
    std::printf("%10s %10s %10s %10s  file (MB)\n", "heap", "counted", "heap peak", "count peak");
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t before = live;
        most_live = live;
        auto document = pdf::load(bytes, pdf::LoadOptions{});
        if (!document) {
            std::printf("not loaded: %s: %s\n", file.c_str(), document.error().message.c_str());
            return 1;
        }
        const double mb = 1e6;
        std::printf("%10.1f %10.1f %10.1f %10.1f  %s\n", static_cast<double>(live - before) / mb,
                    static_cast<double>(document->value_memory) / mb, static_cast<double>(most_live - before) / mb,
                    static_cast<double>(document->value_memory_peak) / mb, file.c_str());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> bodies(argv + 1, argv + argc);
    if (!bodies.empty() && std::all_of(bodies.begin(), bodies.end(), is_pdf_file)) return measure_files(bodies);
    if (bodies.empty()) {
        bodies = {
            "<< /Type /StructElem /S /P /P 5 0 R /Pg 6 0 R /K [0 7 0 R 8 0 R] >>",
            "<< /Type /StructElem /S /P /P 5 0 R /Pg 6 0 R /K [0 1 2 3 4 5 6 7 8 9] >>",
            "<< /Type /StructElem /S /Span /P 5 0 R /Pg 6 0 R /K 3 /Lang (de-DE) >>",
            "<< /Type /StructElem /S /Link /P 5 0 R /Pg 6 0 R /K [3 << /Type /OBJR /Obj 9 0 R >>] >>",
            "<< /Type /StructElem /S /Span /P 5 0 R /Pg 6 0 R /K 3 /ActualText (LOREM IPSUM) /Alt (said: lorem "
            "ipsum) /Lang (en-GB) >>",
            "<< /Type /Annot /Subtype /Link /Rect [36 700 136 710] /Border [0 0 0] /A << /S /URI /URI "
            "(https://example.org/1/2) >> /Contents (link 2) /P 6 0 R /StructParent 12 >>",
        };
    }
    std::printf("%8s %8s  object\n", "heap", "counted");
    for (const std::string& body : bodies) {
        long heap[2] = {0, 0};
        uint64_t counted[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const std::string bytes = copies_of(10000 * (k + 1), body);
            const size_t before = live;
            auto document = pdf::load(bytes, pdf::LoadOptions{});
            if (!document) {
                std::printf("not loaded: %s\n", document.error().message.c_str());
                return 1;
            }
            heap[k] = static_cast<long>(live - before);
            counted[k] = document->value_memory;
        }
        std::printf("%8.1f %8.1f  %s\n", static_cast<double>(heap[1] - heap[0]) / 10000.0,
                    static_cast<double>(counted[1] - counted[0]) / 10000.0, body.c_str());
    }
    return 0;
}

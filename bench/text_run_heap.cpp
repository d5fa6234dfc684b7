// What a font use's text runs really take on the heap, beside what the
// content pass counts for each in the memory account: keeps 200,000 and
// 400,000 runs of short bytes (held in their record) in a `FontTextRuns`,
// as a tagged book's places are kept (an MCID each, the owner changing
// every 300 runs), with this binary's operator new counting every block as
// the allocator hands it out (its usable size and the allocator's word),
// and prints the difference per run.
//
// Run: ninja -C <build> text_run_heap && <build>/text_run_heap

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "content_support.h"
#include "counting_heap.h"

int main() {
    using namespace lumret;
    constexpr size_t kRunsAPage = 300;
    size_t heap[2] = {0, 0}, side[2] = {0, 0};
    for (size_t k = 0; k < 2; ++k) {
        const size_t before = live;
        auto runs = std::make_unique<content_support::FontTextRuns>();
        for (size_t i = 0; i < 200000 * (k + 1); ++i) {
            const uint32_t page = static_cast<uint32_t>(10 + i / kRunsAPage);
            runs->push_back({static_cast<int64_t>(i % kRunsAPage), "lorem", model::PdfObjectId{page, 0}, false});
        }
        heap[k] = live - before;
        side[k] = runs->side_bytes();
    }
    const double per_run = static_cast<double>(heap[1] - heap[0]) / 200000.0;
    const double side_per_run = static_cast<double>(side[1] - side[0]) / 200000.0;
    std::printf("heap %.2f bytes a run (%.2f of it the owners beside the records); counted %zu + the owners\n",
                per_run, side_per_run, content_support::FontTextRuns::kRecordSize + 2);
    return 0;
}

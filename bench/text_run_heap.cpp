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

namespace {

size_t live = 0;

void* allocated(std::size_t size) noexcept {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) live += malloc_usable_size(block) + sizeof(size_t);
    return block;
}
void* allocated_or_thrown(std::size_t size) {
    if (void* block = allocated(size)) return block;
    throw std::bad_alloc();
}
void released(void* block) noexcept {
    if (block == nullptr) return;
    live -= malloc_usable_size(block) + sizeof(size_t);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocated_or_thrown(size); }
void* operator new[](std::size_t size) { return allocated_or_thrown(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocated(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocated(size); }
void operator delete(void* block) noexcept { released(block); }
void operator delete[](void* block) noexcept { released(block); }
void operator delete(void* block, std::size_t) noexcept { released(block); }
void operator delete[](void* block, std::size_t) noexcept { released(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { released(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { released(block); }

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

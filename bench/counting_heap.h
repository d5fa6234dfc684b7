#pragma once
// A counting global operator new for the heap benches: `live` is what the
// binary holds on the heap now (each block's usable size and the
// allocator's word), `most_live` the most it has held. Included by exactly
// one source file of each bench binary, which then replaces the global
// operators.

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// Every form that allocates without an alignment is replaced, so that what
// one form hands out the matching delete frees.
namespace {

size_t live = 0;
size_t most_live = 0;

void* allocated(std::size_t size) noexcept {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        live += malloc_usable_size(block) + sizeof(size_t);
        if (live > most_live) most_live = live;
    }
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

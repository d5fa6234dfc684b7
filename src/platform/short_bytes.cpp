/*
 * Fills and grows the 16-byte holder. assign sizes a new holder's block exactly to its bytes.
 * append puts bytes in place, into spare block room, or into a block of a larger size class.
 * set_heap and release write and clear the tag byte that tells which state holds.
 */
#include "platform/short_bytes.h"

#include <new>
#include <stdexcept>

namespace lumret {

void ShortBytes::assign(std::string_view bytes) {
    // Only the constructors call this, on an empty in-place holder, so nothing needs releasing.
    if (bytes.size() <= kInPlace) {
        append(bytes);
        return;
    }
    if (bytes.size() >= uint64_t{1} << 48) throw std::length_error("short bytes");
    char* block = static_cast<char*>(::operator new(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    set_heap(block, bytes.size(), 0);
}

void ShortBytes::append(std::string_view bytes) {
    if (bytes.empty()) return;
    const size_t held = size(), total = held + bytes.size();
    if (!on_heap() && total <= kInPlace) {
        std::memcpy(raw_ + held, bytes.data(), bytes.size());
        raw_[kTag] = static_cast<unsigned char>(total);
        return;
    }
    if (on_heap() && total <= heap_capacity()) {
        std::memcpy(heap_data() + held, bytes.data(), bytes.size());
        set_heap(heap_data(), total, size_class());
        return;
    }
    // The count has six bytes: far beyond what a document can hold.
    if (total >= uint64_t{1} << 48) throw std::length_error("short bytes");
    // A full 15-byte holder given one byte more gets class 1 (24 bytes). An exact 20-byte block
    // given 10 more skips class 1 and takes class 2 (56 bytes).
    unsigned grown = on_heap() ? size_class() + 1 : 1;
    while (block_capacity(grown) < total) ++grown;
    char* block = static_cast<char*>(::operator new(block_capacity(grown)));
    // `bytes` may lie in the old block, which goes only once they are copied.
    std::memcpy(block, data(), held);
    std::memcpy(block + held, bytes.data(), bytes.size());
    release();
    set_heap(block, total, grown);
}

void ShortBytes::set_heap(char* block, size_t size, unsigned block_class) noexcept {
    std::memcpy(raw_, &block, sizeof block);
    for (size_t i = 0; i < 6; ++i) raw_[8 + i] = static_cast<unsigned char>(uint64_t{size} >> (8 * i));
    raw_[kTag] = static_cast<unsigned char>(kOnHeap | block_class);
}

void ShortBytes::release() noexcept {
    if (on_heap()) ::operator delete(heap_data());
    raw_[kTag] = 0;
}

}  // namespace lumret

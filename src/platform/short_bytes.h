#pragma once
// Bytes in 16, where a std::string takes 32: for the millions of short byte
// strings a long document keeps (dictionary keys, the codes a text run shows
// at one place).

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lumret {

// Up to 15 bytes are held in place, the last byte telling how many; longer
// ones in one heap block: of exactly their size when made whole, growing by
// doubling when appended to. Reads as a string_view; compares byte by byte
// with other holders and with anything that reads as a view.
class ShortBytes {
public:
    static constexpr size_t kInPlace = 15;

    ShortBytes() noexcept { raw_[kTag] = 0; }
    // From anything that reads as bytes: a literal, a string, a view.
    template <class Bytes>
        requires(std::convertible_to<const Bytes&, std::string_view> && !std::same_as<Bytes, ShortBytes>)
    ShortBytes(const Bytes& bytes) : ShortBytes() {
        assign(std::string_view(bytes));
    }
    ShortBytes(const ShortBytes& other) : ShortBytes() { assign(other.view()); }
    ShortBytes(ShortBytes&& other) noexcept { take(other); }
    ShortBytes& operator=(const ShortBytes& other) {
        if (this != &other) *this = ShortBytes(other);
        return *this;
    }
    ShortBytes& operator=(ShortBytes&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ShortBytes() { release(); }

    const char* data() const noexcept { return on_heap() ? heap_data() : reinterpret_cast<const char*>(raw_); }
    size_t size() const noexcept { return on_heap() ? heap_size() : raw_[kTag]; }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }

    void push_back(char c) {
        const size_t n = raw_[kTag];
        if (n < kInPlace) {
            raw_[n] = static_cast<unsigned char>(c);
            raw_[kTag] = static_cast<unsigned char>(n + 1);
        } else {
            append({&c, 1});
        }
    }
    void append(std::string_view bytes);

    // The heap block held: none while the bytes are held in place.
    size_t heap_bytes() const noexcept { return on_heap() ? heap_capacity() : 0; }

    friend bool operator==(const ShortBytes& a, std::string_view b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const ShortBytes& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    // The holder-to-holder forms take only a holder, so that a literal is
    // not read as either.
    template <std::same_as<ShortBytes> Other>
    friend bool operator==(const ShortBytes& a, const Other& b) noexcept {
        return a.view() == b.view();
    }
    template <std::same_as<ShortBytes> Other>
    friend std::strong_ordering operator<=>(const ShortBytes& a, const Other& b) noexcept {
        return a.view() <=> b.view();
    }

private:
    // In place, the bytes and their count in the last byte. On the heap,
    // the block's address, the count in the next six bytes, and in the last
    // `kOnHeap` with the block's size class: 0 for a block as large as the
    // bytes it holds.
    static constexpr size_t kTag = 15;
    static constexpr unsigned char kOnHeap = 0x80;
    bool on_heap() const noexcept { return (raw_[kTag] & kOnHeap) != 0; }
    char* heap_data() const noexcept {
        char* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    size_t heap_size() const noexcept {
        uint64_t n = 0;
        for (size_t i = 0; i < 6; ++i) n |= uint64_t{raw_[8 + i]} << (8 * i);
        return static_cast<size_t>(n);
    }
    unsigned size_class() const noexcept { return raw_[kTag] & ~kOnHeap; }
    size_t heap_capacity() const noexcept { return size_class() ? block_capacity(size_class()) : heap_size(); }
    // Blocks of 24, 56, 120... bytes: with the allocator's word before each
    // they fill the blocks it hands out (32, 64, 128...).
    static size_t block_capacity(unsigned size_class) noexcept { return (size_t{16} << size_class) - 8; }
    void assign(std::string_view bytes);
    void set_heap(char* block, size_t size, unsigned block_class) noexcept;
    // Takes `other`'s bytes, leaving it empty.
    void take(ShortBytes& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[kTag] = 0;
    }
    void release() noexcept;

    alignas(8) unsigned char raw_[16];
};
static_assert(sizeof(ShortBytes) == 16);

}  // namespace lumret

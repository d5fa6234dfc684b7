// The PDF reader alone: loading (cross-reference data, object streams,
// decryption) and the decoding of every stream through its filters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_limits.h"
#include "platform/pdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumret;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    pdf::LoadOptions options = testing::fuzz_load_options();
    if (!testing::fuzz_default_limits()) {
        options.max_value_memory = 1 << 22;
        options.value_memory_per_byte_read = 16;
    }
    auto loaded = pdf::load(input, options);
    if (!loaded.ok()) return 0;
    const pdf::Document& document = *loaded;

    // The values take no more than the floor and the share of each byte
    // read, and no byte is read twice.
    if (document.value_memory > options.max_value_memory + options.value_memory_per_byte_read * size) __builtin_trap();
    if (document.syntax_bytes.size() != document.objects.size()) __builtin_trap();
    if (document.value_memory > document.value_memory_peak) __builtin_trap();

    // The documented orders: cross-reference entries by object number, one
    // per number; objects by (number, generation), each found by its id.
    for (size_t i = 1; i < document.xref.size(); ++i)
        if (document.xref[i - 1].number >= document.xref[i].number) __builtin_trap();
    for (size_t i = 1; i < document.objects.size(); ++i) {
        const pdf::ObjectRef a = document.objects[i - 1].first, b = document.objects[i].first;
        if (a.number > b.number || (a.number == b.number && a.generation >= b.generation)) __builtin_trap();
    }
    for (const auto& [id, object] : document.objects) {
        if (document.find(id) != &object) __builtin_trap();
        if (const pdf::StreamBody* stream = object.as_stream()) {
            const uint64_t cap = 1 << 18;
            auto decoded = pdf::decode_stream(document, *stream, cap);
            if (decoded.ok() && decoded->size() > cap) __builtin_trap();
        }
    }
    return 0;
}

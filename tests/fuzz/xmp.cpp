// The XMP packet parser: byte decoding, control repair, the XML parse and
// the RDF and schema reading over the catalog metadata stream's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = lumret::metadata::parse_xmp(bytes);
    // The record is plain data: the same bytes give the same answer.
    auto again = lumret::metadata::parse_xmp(bytes);
    if (parsed.ok() != again.ok()) __builtin_trap();
    if (parsed.ok() && !(*parsed == *again)) __builtin_trap();
    return 0;
}

// JPEG 2000 header reading: raw codestreams (SIZ segment) and JP2 boxes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xobject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const lumret::xobject::Jpeg2000Header header = lumret::xobject::read_jpeg2000_header(bytes);
    // A codestream's depths are one per component; boxes give one per ihdr.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x4F && header.channels &&
        header.bit_depths.size() != *header.channels)
        __builtin_trap();
    lumret::xobject::Jpeg2000Header boxes;
    lumret::xobject::parse_jp2_boxes(bytes, boxes);
    return 0;
}

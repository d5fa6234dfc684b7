#pragma once
// The document model: identifiers, limits, and the records built by loading.

#include <compare>
#include <cstdint>

namespace lumret::model {

struct PdfObjectId {
    uint32_t object_number = 0;
    uint16_t generation = 0;
    friend auto operator<=>(const PdfObjectId&, const PdfObjectId&) = default;
};

// Bounds on the work one validation may do; passed by value to every call.
struct SafetyLimits {
    uint64_t max_input_size = 268435456;
    uint64_t max_decoded_stream_size = 33554432;
    uint64_t max_total_decoded_content_size = 268435456;
    uint64_t max_object_count = 1000000;
    uint64_t max_reference_depth = 256;
    uint64_t max_xref_revisions = 1024;
};

}  // namespace lumret::model

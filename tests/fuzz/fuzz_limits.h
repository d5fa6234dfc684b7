#pragma once
// The limits the fuzz targets run with. By default they are small, so that
// one run stays short and every limit is still reachable. With
// LUMRET_FUZZ_DEFAULT_LIMITS=1 in the environment the targets run with the
// default limits instead, so that decoded streams may grow to the counts
// the defaults allow (millions of operands, marked-content sequences or
// inline images in one stream). The replay by ctest sets it to 0.
#include <cstdlib>
#include <string_view>

#include "model.h"
#include "platform/pdf.h"

namespace lumret::testing {

inline bool fuzz_default_limits() {
    static const bool on = [] {
        const char* value = std::getenv("LUMRET_FUZZ_DEFAULT_LIMITS");
        return value && *value && std::string_view(value) != "0";
    }();
    return on;
}

inline model::SafetyLimits fuzz_limits() {
    model::SafetyLimits limits;
    if (fuzz_default_limits()) return limits;
    limits.max_decoded_stream_size = 1 << 20;
    limits.max_total_decoded_content_size = 4 << 20;
    limits.max_object_count = 20000;
    limits.max_reference_depth = 64;
    limits.max_xref_revisions = 64;
    return limits;
}

inline pdf::LoadOptions fuzz_load_options() {
    pdf::LoadOptions options;
    if (fuzz_default_limits()) return options;
    options.max_decoded_stream_size = 1 << 20;
    options.max_xref_revisions = 64;
    return options;
}

}  // namespace lumret::testing

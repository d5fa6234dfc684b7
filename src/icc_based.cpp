#include "icc_based.h"

namespace lumret::icc_based {

// The colour-space checks are not built yet: nothing is reported.
Result<IccBasedSummary, error::PdfError> inspect(const pdf::Document&,
                                                 const content_support::ContentExecutionSummary&,
                                                 const model::SafetyLimits&) {
    return IccBasedSummary{};
}

}  // namespace lumret::icc_based

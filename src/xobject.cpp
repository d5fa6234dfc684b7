#include "xobject.h"

namespace lumret::xobject {

// The XObject checks are not built yet: nothing is reported.
Result<XObjectSummary, error::PdfError> inspect(const pdf::Document&,
                                                const content_support::ContentExecutionSummary&,
                                                const model::SafetyLimits&) {
    return XObjectSummary{};
}

}  // namespace lumret::xobject

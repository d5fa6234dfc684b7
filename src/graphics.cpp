#include "graphics.h"

namespace lumret::graphics {

// The graphics-state checks are not built yet: nothing is reported.
Result<GraphicsSummary, error::PdfError> inspect(const pdf::Document&,
                                                 const content_support::ContentExecutionSummary&,
                                                 const std::vector<page_tree::PageEntry>&,
                                                 const model::SafetyLimits&) {
    return GraphicsSummary{};
}

}  // namespace lumret::graphics

#include "annotations.h"

namespace lumret::annotations {

// The annotation checks are not built yet: nothing is reported.
Result<AnnotationSummary, error::PdfError> inspect(const pdf::Document&,
                                                   const std::vector<page_tree::PageEntry>&, bool,
                                                   const model::SafetyLimits&) {
    return AnnotationSummary{};
}

}  // namespace lumret::annotations

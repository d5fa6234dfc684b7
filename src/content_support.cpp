#include "content_support.h"

namespace lumret::content_support {

// Content is not executed yet: the pass records nothing, so every later
// reader of its summary finds no facts and no findings.
Result<ContentExecutionSummary, error::PdfError> execute_content(
    const pdf::Document&, const std::vector<page_tree::PageEntry>&, DecodedStreamCache&,
    const MarkedContentReferences&, const model::SafetyLimits&) {
    return ContentExecutionSummary{};
}

}  // namespace lumret::content_support

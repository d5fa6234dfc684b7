#include "actions.h"

namespace lumret::actions {

// The action checks are not built yet: nothing is reported.
Result<ActionSummary, error::PdfError> inspect(const pdf::Document&,
                                               const std::vector<page_tree::PageEntry>&,
                                               const model::SafetyLimits&) {
    return ActionSummary{};
}

}  // namespace lumret::actions

#include "forms.h"

namespace lumret::forms {

// The form checks are not built yet: nothing is reported.
Result<FormSummary, error::PdfError> inspect(const pdf::Document&,
                                             const std::vector<page_tree::PageEntry>&,
                                             const model::SafetyLimits&) {
    return FormSummary{};
}

}  // namespace lumret::forms

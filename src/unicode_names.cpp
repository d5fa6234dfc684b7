#include "unicode_names.h"

namespace lumret::unicode_names {

// The name walk is not built yet: nothing is reported.
Result<std::vector<report::RuleFailure>, error::PdfError> inspect(
    const pdf::Document&, const std::vector<page_tree::PageEntry>&, const model::SafetyLimits&) {
    return std::vector<report::RuleFailure>{};
}

}  // namespace lumret::unicode_names

#include "document_features.h"

namespace lumret::document_features {

// The document-feature checks are not built yet: nothing is reported.
Result<DocumentFeatureSummary, error::PdfError> inspect(const pdf::Document&,
                                                        const std::vector<page_tree::PageEntry>&,
                                                        const model::SafetyLimits&) {
    return DocumentFeatureSummary{};
}

}  // namespace lumret::document_features

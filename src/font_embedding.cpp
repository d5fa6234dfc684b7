#include "font_embedding.h"

namespace lumret::font_embedding {

// The font programs are not examined yet. The content pass's nesting
// findings still travel with the font summary, as they always do.
Result<FontEmbeddingSummary, error::PdfError> inspect(const pdf::Document&,
                                                      const content_support::ContentExecutionSummary& content,
                                                      const model::SafetyLimits&) {
    FontEmbeddingSummary summary;
    summary.graphics_state_nesting = content.graphics_state_nesting;
    return summary;
}

}  // namespace lumret::font_embedding

#pragma once
// The findings of every inspection of one document, in one record, and the
// loop that runs the inspections in their fixed order.
//
// This belongs to the document model; it stands in a header of its own
// because it gathers every inspection's summary, and those headers already
// include the document model's.

#include <string_view>
#include <utility>
#include <vector>

#include "actions.h"
#include "annotations.h"
#include "content_support.h"
#include "document_features.h"
#include "error.h"
#include "font_embedding.h"
#include "forms.h"
#include "graphics.h"
#include "icc_based.h"
#include "model.h"
#include "object_limits.h"
#include "platform/result.h"
#include "report.h"
#include "stream_safety.h"
#include "syntax.h"
#include "xobject.h"

namespace lumret::model {

// Members in the order the rule catalogue reads them by name.
struct InspectionSummary {
    syntax::HeaderSummary header;
    content_support::ContentExecutionSummary content;
    font_embedding::FontEmbeddingSummary fonts;
    icc_based::IccBasedSummary icc_based;
    xobject::XObjectSummary xobjects;
    graphics::GraphicsSummary graphics;
    annotations::AnnotationSummary annotations;
    actions::ActionSummary actions;
    forms::FormSummary forms;
    document_features::DocumentFeatureSummary document_features;
    object_limits::ObjectLimitsSummary object_limits;
    stream_safety::StreamSafetySummary stream_safety;
    report::FindingList unicode_name_failures;
};

using InspectedDocument = std::pair<PdfDocument, InspectionSummary>;

// Runs every inspection over the prepared document: the preparation and the
// syntax summary are consumed, `bytes` (the input as read) is borrowed. A
// document whose trailer has a non-null /Encrypt is not inspected: its
// summary holds the header findings only. The first error ends the run.
Result<InspectedDocument, error::PdfError> into_inspections_with_syntax(ValidationPreparation preparation,
                                                                        std::string_view bytes,
                                                                        const SafetyLimits& limits,
                                                                        syntax::SyntaxSummary syntax);

}  // namespace lumret::model

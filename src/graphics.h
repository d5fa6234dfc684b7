/*
 * Declares the graphics-state inspection, which turns the execution summary of content streams,
 * the page list and the limits into a GraphicsSummary of finding lists.
 */
#pragma once
// Graphics-state inspection: transfer functions, halftones, soft masks,
// transparency groups, blend modes, constant alpha and rendering intents.

#include <vector>

#include "content_support.h"
#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::graphics {

using report::RuleFailure;

// One finding list per rule; each finding carries a message and, when known, the identifier of the
// offending object.
struct GraphicsSummary {
    report::FindingList transfer_function;
    report::FindingList transfer_function2;
    report::FindingList rendering_intent;
    report::FindingList extgstate_soft_mask;
    report::FindingList xobject_soft_mask;
    report::FindingList transparency_group;
    report::FindingList group_color_space;
    report::FindingList group_color_space_2;
    report::FindingList blend_mode_pdfa1;
    report::FindingList blend_mode;
    report::FindingList stroke_alpha;
    report::FindingList fill_alpha;
    report::FindingList halftone_phase;
    report::FindingList halftone_type;
    report::FindingList halftone_name;
    report::FindingList halftone_transfer_function;
};

// Fails with the first resolution error met; otherwise every list is filled, possibly empty.
Result<GraphicsSummary, error::PdfError> inspect(const pdf::Document& document,
                                                 const content_support::ContentExecutionSummary& content,
                                                 const std::vector<page_tree::PageEntry>& pages,
                                                 const model::SafetyLimits& limits);

}  // namespace lumret::graphics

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

struct GraphicsSummary {
    std::vector<RuleFailure> transfer_function;
    std::vector<RuleFailure> transfer_function2;
    std::vector<RuleFailure> rendering_intent;
    std::vector<RuleFailure> extgstate_soft_mask;
    std::vector<RuleFailure> xobject_soft_mask;
    std::vector<RuleFailure> transparency_group;
    std::vector<RuleFailure> group_color_space;
    std::vector<RuleFailure> group_color_space_2;
    std::vector<RuleFailure> blend_mode_pdfa1;
    std::vector<RuleFailure> blend_mode;
    std::vector<RuleFailure> stroke_alpha;
    std::vector<RuleFailure> fill_alpha;
    std::vector<RuleFailure> halftone_phase;
    std::vector<RuleFailure> halftone_type;
    std::vector<RuleFailure> halftone_name;
    std::vector<RuleFailure> halftone_transfer_function;
};

Result<GraphicsSummary, error::PdfError> inspect(const pdf::Document& document,
                                                 const content_support::ContentExecutionSummary& content,
                                                 const std::vector<page_tree::PageEntry>& pages,
                                                 const model::SafetyLimits& limits);

}  // namespace lumret::graphics

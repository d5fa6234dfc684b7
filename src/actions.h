#pragma once
// Actions: action types, named actions, additional-actions dictionaries,
// outlines, media clips and the file specifications of actions.

#include <vector>

#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::actions {

using report::RuleFailure;

struct ActionSummary {
    std::vector<RuleFailure> action_type_pdfa1;
    std::vector<RuleFailure> action_type_pdfa23;
    std::vector<RuleFailure> named_action;
    std::vector<RuleFailure> widget_action;
    std::vector<RuleFailure> widget_additional_actions;
    std::vector<RuleFailure> field_additional_actions;
    std::vector<RuleFailure> catalog_additional_actions;
    std::vector<RuleFailure> page_additional_actions;
    std::vector<RuleFailure> outline_entries;
    std::vector<RuleFailure> embedded_file_spec_failures;
    std::vector<RuleFailure> file_spec_f_and_uf;
    std::vector<RuleFailure> file_spec_f_and_uf_non_empty;
    std::vector<RuleFailure> media_clip_ct;
    std::vector<RuleFailure> media_clip_alt;
};

Result<ActionSummary, error::PdfError> inspect(const pdf::Document& document,
                                               const std::vector<page_tree::PageEntry>& pages,
                                               const model::SafetyLimits& limits);

}  // namespace lumret::actions

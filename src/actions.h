/*
 * Declares the action checks: inspect takes the document, its page list and the safety limits, and
 * returns either an ActionSummary of findings grouped by rule or the PdfError that stopped the
 * walk.
 */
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

// There is one FindingList per rule. Action-type failures under PDF/A-1 and under PDF/A-2/3 are
// kept in separate lists. File-specification /F and /UF presence is also kept apart from their
// non-emptiness.
struct ActionSummary {
    report::FindingList action_type_pdfa1;
    report::FindingList action_type_pdfa23;
    report::FindingList named_action;
    report::FindingList widget_action;
    report::FindingList widget_additional_actions;
    report::FindingList field_additional_actions;
    report::FindingList catalog_additional_actions;
    report::FindingList page_additional_actions;
    report::FindingList outline_entries;
    report::FindingList embedded_file_spec_failures;
    report::FindingList file_spec_f_and_uf;
    report::FindingList file_spec_f_and_uf_non_empty;
    report::FindingList media_clip_ct;
    report::FindingList media_clip_alt;
};

// The result holds either a full summary or an error, never both, so a caller gets no partial
// findings when reading fails.
Result<ActionSummary, error::PdfError> inspect(const pdf::Document& document,
                                               const std::vector<page_tree::PageEntry>& pages,
                                               const model::SafetyLimits& limits);

}  // namespace lumret::actions

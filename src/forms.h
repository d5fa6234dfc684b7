#pragma once
// Interactive forms: /AcroForm entries, the field tree and Widget annotations.

#include <vector>

#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::forms {

using report::RuleFailure;

struct FormSummary {
    std::vector<RuleFailure> need_appearances;
    std::vector<RuleFailure> widget_appearance;
    std::vector<RuleFailure> widget_tu_alt;
    std::vector<RuleFailure> widget_form_tag;
    std::vector<RuleFailure> field_tu_language;
    std::vector<RuleFailure> dynamic_xfa;
};

Result<FormSummary, error::PdfError> inspect(const pdf::Document& document,
                                             const std::vector<page_tree::PageEntry>& pages,
                                             const model::SafetyLimits& limits);

}  // namespace lumret::forms

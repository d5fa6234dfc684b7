#pragma once
// Annotations: subtypes, flags, opacity, colours and appearances, and the
// PDF/UA-1 tab order, tagging, alternate descriptions and languages.

#include <vector>

#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::annotations {

using report::RuleFailure;

struct AnnotationSummary {
    std::vector<RuleFailure> missing_tabs;
    std::vector<RuleFailure> subtype_pdfa1;
    std::vector<RuleFailure> subtype_pdfa23;
    std::vector<RuleFailure> opacity;
    std::vector<RuleFailure> flags_pdfa1;
    std::vector<RuleFailure> flags_pdfa23;
    std::vector<RuleFailure> flags_present;
    std::vector<RuleFailure> appearance_required;
    std::vector<RuleFailure> color;
    std::vector<RuleFailure> appearance_entries;
    std::vector<RuleFailure> button_appearance;
    std::vector<RuleFailure> normal_appearance;
    std::vector<RuleFailure> annot_tag;
    std::vector<RuleFailure> link_tag;
    std::vector<RuleFailure> link_contents;
    std::vector<RuleFailure> contents_alt;
    std::vector<RuleFailure> trap_net;
    std::vector<RuleFailure> printer_mark;
    std::vector<RuleFailure> contents_language;
};

Result<AnnotationSummary, error::PdfError> inspect(const pdf::Document& document,
                                                   const std::vector<page_tree::PageEntry>& pages,
                                                   bool has_catalog_lang,
                                                   const model::SafetyLimits& limits);

}  // namespace lumret::annotations

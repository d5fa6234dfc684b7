#pragma once
// Document features: the catalog and its flags, the structure tree, page
// features, optional content, permissions, name trees and embedded files.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::document_features {

using report::RuleFailure;

// Tri-state of a boolean entry: 0 false, 1 true, 2 absent or not a boolean.
inline constexpr uint8_t kTriStateAbsent = 2;

struct DocumentFeatureSummary {
    std::vector<RuleFailure> embedded_file_spec_failures;
    std::vector<RuleFailure> missing_parent;
    std::vector<RuleFailure> form_children;
    std::vector<RuleFailure> toci_parent;
    std::vector<RuleFailure> tr_parent;
    std::vector<RuleFailure> li_parent;
    std::vector<RuleFailure> lbody_parent;
    std::vector<RuleFailure> thead_parent;
    std::vector<RuleFailure> tbody_parent;
    std::vector<RuleFailure> tfoot_parent;
    std::vector<RuleFailure> th_parent;
    std::vector<RuleFailure> td_parent;
    std::vector<RuleFailure> tr_kids;
    std::vector<RuleFailure> toc_kids;
    std::vector<RuleFailure> toc_caption;
    std::vector<RuleFailure> l_caption;
    std::vector<RuleFailure> l_kids;
    std::vector<RuleFailure> li_kids;
    std::vector<RuleFailure> table_kids;
    std::vector<RuleFailure> thead_kids;
    std::vector<RuleFailure> tbody_kids;
    std::vector<RuleFailure> tfoot_kids;
    std::vector<RuleFailure> table_caption_count;
    std::vector<RuleFailure> table_caption_position;
    std::vector<RuleFailure> table_thead_count;
    std::vector<RuleFailure> table_tfoot_count;
    std::vector<RuleFailure> table_tfoot_without_tbody;
    std::vector<RuleFailure> table_thead_without_tbody;
    std::vector<RuleFailure> table_column_row_spans;
    std::vector<RuleFailure> table_row_column_spans;
    std::vector<RuleFailure> table_cell_intersections;
    std::vector<RuleFailure> table_headers_undeterminable;
    std::vector<RuleFailure> table_headers_undefined;
    std::vector<RuleFailure> figure_alternative_text;
    std::vector<RuleFailure> formula_alternative_text;
    std::vector<RuleFailure> note_missing_id;
    std::vector<RuleFailure> note_duplicate_id;
    std::vector<RuleFailure> heading_nesting;
    std::vector<RuleFailure> heading_child_count;
    std::vector<RuleFailure> heading_structure;
    std::vector<RuleFailure> actual_text_language;
    std::vector<RuleFailure> alt_text_language;
    std::vector<RuleFailure> e_text_language;
    // (page, MCID) pairs referenced from the structure tree; handed to the content pass.
    std::set<std::pair<model::PdfObjectId, int64_t>> marked_content_references;
    std::vector<RuleFailure> lang_pdfa1;
    std::vector<RuleFailure> lang_pdfa23;
    std::vector<RuleFailure> lang_pdfua1;
    std::vector<RuleFailure> structure_type_not_utf8;
    std::vector<RuleFailure> page_boundaries;
    std::vector<RuleFailure> pres_steps;
    std::vector<RuleFailure> requirements;
    std::vector<RuleFailure> alternate_presentations;
    std::vector<RuleFailure> needs_rendering;
    std::vector<RuleFailure> perms_entries;
    std::vector<RuleFailure> signature_references;
    std::vector<RuleFailure> acroform_xfa;
    std::vector<RuleFailure> embedded_file_mime;
    std::vector<RuleFailure> embedded_file_pdfa;
    std::vector<RuleFailure> file_spec_f_and_uf;
    std::vector<RuleFailure> file_spec_f_and_uf_non_empty;
    std::vector<RuleFailure> af_relationship;
    std::vector<RuleFailure> af_association;
    std::vector<RuleFailure> oc_config_name;
    std::vector<RuleFailure> oc_config_duplicate_name;
    std::vector<RuleFailure> oc_order;
    std::vector<RuleFailure> oc_config_as;
    std::optional<model::PdfObjectId> catalog_id;
    std::optional<model::PdfObjectId> mark_info_id;
    std::optional<model::PdfObjectId> viewer_preferences_id;
    std::optional<model::PdfObjectId> struct_tree_root_id;
    bool has_catalog_lang = false;
    bool has_mark_info = false;
    bool has_viewer_preferences = false;
    bool has_embedded_files = false;
    bool has_oc_properties = false;
    bool has_struct_tree_root = false;
    bool struct_tree_root_usable = false;
    bool role_map_cycle = false;
    bool role_map_unresolved = false;
    bool role_map_remaps_standard = false;
    uint8_t marked = kTriStateAbsent;
    uint8_t suspects = kTriStateAbsent;
    uint8_t display_doc_title = kTriStateAbsent;
};

Result<DocumentFeatureSummary, error::PdfError> inspect(const pdf::Document& document,
                                                        const std::vector<page_tree::PageEntry>& pages,
                                                        const model::SafetyLimits& limits);

}  // namespace lumret::document_features

#pragma once
// Font inspection: the fonts that content used, their dictionaries, embedded
// programs, encodings, CMaps and Unicode mappings.

#include <vector>

#include "content_support.h"
#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::font_embedding {

using report::RuleFailure;

// Every finding's message is the font's label, one blank and the finding
// text; the lists keep this order.
struct FontEmbeddingSummary {
    std::vector<RuleFailure> unembedded_fonts;
    std::vector<RuleFailure> font_type;
    std::vector<RuleFailure> font_subtype;
    std::vector<RuleFailure> base_font;
    std::vector<RuleFailure> first_char;
    std::vector<RuleFailure> last_char;
    std::vector<RuleFailure> widths;
    std::vector<RuleFailure> font_file_subtype_pdfa1;
    std::vector<RuleFailure> font_file_subtype;
    std::vector<RuleFailure> cid_system_info_pdfa1;
    std::vector<RuleFailure> cid_system_info;
    std::vector<RuleFailure> cid_system_info_pdfua1;
    std::vector<RuleFailure> cid_to_gid_map_pdfa1;
    std::vector<RuleFailure> cid_to_gid_map;
    std::vector<RuleFailure> cmap_not_embedded;
    std::vector<RuleFailure> predefined_cmap_not_embedded;
    std::vector<RuleFailure> cmap_wmode;
    std::vector<RuleFailure> cmap_cid_range;
    std::vector<RuleFailure> cmap_reference;
    std::vector<RuleFailure> cmap_max_cid;
    std::vector<RuleFailure> type1_subset_charset;
    std::vector<RuleFailure> type1_charset_pdfua1;
    std::vector<RuleFailure> cid_subset_cidset;
    std::vector<RuleFailure> cid_subset_cidset_pdfua1;
    std::vector<RuleFailure> cid_subset_cidset_pdfa1;
    std::vector<RuleFailure> truetype_nonsymbolic_encoding_pdfa1;
    std::vector<RuleFailure> truetype_nonsymbolic_encoding;
    std::vector<RuleFailure> truetype_nonsymbolic_encoding_pdfua1;
    std::vector<RuleFailure> truetype_nonsymbolic_cmap;
    std::vector<RuleFailure> truetype_symbolic_encoding;
    std::vector<RuleFailure> truetype_symbolic_cmap;
    std::vector<RuleFailure> unicode_mapping;
    std::vector<RuleFailure> unicode_mapping_pdfa1_only;
    std::vector<RuleFailure> unicode_value;
    std::vector<RuleFailure> unicode_value_pdfua1;
    std::vector<RuleFailure> unicode_pua_actual_text;
    std::vector<RuleFailure> notdef_glyph;
    std::vector<RuleFailure> notdef_glyph_pdfua1;
    std::vector<RuleFailure> truetype_glyph_presence;
    std::vector<RuleFailure> type1_glyph_presence;
    std::vector<RuleFailure> glyph_width;
    std::vector<RuleFailure> graphics_state_nesting;
};

Result<FontEmbeddingSummary, error::PdfError> inspect(const pdf::Document& document,
                                                      const content_support::ContentExecutionSummary& content,
                                                      const model::SafetyLimits& limits);

}  // namespace lumret::font_embedding

#pragma once
// Annotations: subtypes, flags, opacity, colours and appearances, and the
// PDF/UA-1 tab order, tagging, alternate descriptions and languages.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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
    report::FindingList missing_tabs;
    report::FindingList subtype_pdfa1;
    report::FindingList subtype_pdfa23;
    report::FindingList opacity;
    report::FindingList flags_pdfa1;
    report::FindingList flags_pdfa23;
    report::FindingList flags_present;
    report::FindingList appearance_required;
    report::FindingList color;
    report::FindingList appearance_entries;
    report::FindingList button_appearance;
    report::FindingList normal_appearance;
    report::FindingList annot_tag;
    report::FindingList link_tag;
    report::FindingList link_contents;
    report::FindingList contents_alt;
    report::FindingList trap_net;
    report::FindingList printer_mark;
    report::FindingList contents_language;
};

// Every page's annotations, each annotation object once.
Result<AnnotationSummary, error::PdfError> inspect(const pdf::Document& document,
                                                   const std::vector<page_tree::PageEntry>& pages,
                                                   bool has_catalog_lang,
                                                   const model::SafetyLimits& limits);

// The parent tree's first value for every key, gathered by one walk in the
// order a search for each key takes, so that a page of many annotations does
// not search the tree once for each. `error` is where that walk stopped: it
// ends the search for every key not met before it.
struct ParentTreeIndex {
    const pdf::Dictionary* tree = nullptr;  // the tree indexed; nullptr before the first lookup
    std::unordered_map<int64_t, const pdf::Object*> first;  // unresolved values
    std::optional<error::PdfError> error;
};

// What the role map has answered so far: its entries by key (the last of a
// repeated key, as a lookup finds it) and, for every name whose mapping chain
// has been followed to its end, where that end is.
struct RoleMapAnswers {
    struct Fate {
        std::optional<std::string_view> type;  // "Link", "Form" or "Annot"; none: the chain never reaches one
        uint64_t steps = 0;                    // mappings from the name to that type
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    const pdf::Dictionary* role_map = nullptr;  // the map answered for; nullptr before the first question
    std::unordered_map<std::string_view, const pdf::Object*> entries;  // keys owned by the map
    // Names copied: a chain may start at a name the caller owns.
    std::unordered_map<std::string, Fate, NameHash, std::equal_to<>> fates;
};

// Structure lookups kept for the length of one inspection, so that many
// annotations cost one walk of the parent tree and of each role-map chain.
struct StructureLookups {
    ParentTreeIndex parent_tree;
    RoleMapAnswers role_map;
};

// The structure element that encloses an annotation: its /StructParent
// looked up in the structure tree's /ParentTree; nullptr when there is none.
// `lookups` keeps the tree's index from one call to the next.
Result<const pdf::Dictionary*, error::PdfError> annotation_structure_element(const pdf::Document& document,
                                                                           const pdf::Dictionary& annotation,
                                                                           const model::SafetyLimits& limits,
                                                                           StructureLookups& lookups);

// "Link", "Form" or "Annot" when the element's /S is, or maps through the
// role map to, one of them; none otherwise (and for no element).
Result<std::optional<std::string_view>, error::PdfError> annotation_struct_parent_standard_type(
    const pdf::Document& document, const pdf::Dictionary* element, const model::SafetyLimits& limits,
    StructureLookups& lookups);

// Whether the annotation's /Rect extends beyond the page's crop box (the
// media box when no crop box is set). False when either is not a rectangle.
Result<bool, error::PdfError> annotation_is_outside_crop_box(const pdf::Document& document,
                                                             const pdf::Dictionary& page,
                                                             const pdf::Dictionary& annotation,
                                                             const model::SafetyLimits& limits);

// Whether /Rect has both zero width and zero height.
Result<bool, error::PdfError> zero_annotation_rect(const pdf::Document& document, const pdf::Dictionary& annotation,
                                                   uint64_t depth_limit);

// Whether the enclosing structure element has a non-null /Lang of its own.
Result<bool, error::PdfError> annotation_has_language(const pdf::Document& document,
                                                      const pdf::Dictionary& annotation,
                                                      const model::SafetyLimits& limits,
                                                      StructureLookups& lookups);

// The value stored under `key` in the number tree below `node`, unresolved;
// nullptr when absent. The nodes visited and the pairs read are charged to
// the work budget, and depth is bounded by `max_depth`; a kid that is its
// own ancestor fails.
Result<const pdf::Object*, error::PdfError> find_number_tree_entry(const pdf::Document& document,
                                                                   const pdf::Dictionary& node, int64_t key,
                                                                   uint64_t max_depth);

// The whole number tree below `tree` walked as `find_number_tree_entry`
// walks it, with the limits' `max_reference_depth`.
ParentTreeIndex index_parent_tree(const pdf::Document& document, const pdf::Dictionary& tree,
                                  const model::SafetyLimits& limits);

// What `find_number_tree_entry` gives for `key` on the indexed tree.
Result<const pdf::Object*, error::PdfError> find_parent_tree_entry(const ParentTreeIndex& index, int64_t key);

}  // namespace lumret::annotations

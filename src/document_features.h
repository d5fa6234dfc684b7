#pragma once
// Document features: the catalog and its flags, the structure tree, page
// features, optional content, permissions, name trees and embedded files.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// The findings of the structure-tree walk, which the walk fills and the
// document-features summary takes over whole.
struct StructureFindings {
    report::FindingList missing_parent;
    report::FindingList form_children;
    report::FindingList toci_parent;
    report::FindingList tr_parent;
    report::FindingList li_parent;
    report::FindingList lbody_parent;
    report::FindingList thead_parent;
    report::FindingList tbody_parent;
    report::FindingList tfoot_parent;
    report::FindingList th_parent;
    report::FindingList td_parent;
    report::FindingList tr_kids;
    report::FindingList toc_kids;
    report::FindingList toc_caption;
    report::FindingList l_caption;
    report::FindingList l_kids;
    report::FindingList li_kids;
    report::FindingList table_kids;
    report::FindingList thead_kids;
    report::FindingList tbody_kids;
    report::FindingList tfoot_kids;
    report::FindingList table_caption_count;
    report::FindingList table_caption_position;
    report::FindingList table_thead_count;
    report::FindingList table_tfoot_count;
    report::FindingList table_tfoot_without_tbody;
    report::FindingList table_thead_without_tbody;
    report::FindingList table_column_row_spans;
    report::FindingList table_row_column_spans;
    report::FindingList table_cell_intersections;
    report::FindingList table_headers_undeterminable;
    report::FindingList table_headers_undefined;
    report::FindingList figure_alternative_text;
    report::FindingList formula_alternative_text;
    report::FindingList note_missing_id;
    report::FindingList note_duplicate_id;
    report::FindingList heading_nesting;
    report::FindingList heading_child_count;
    report::FindingList actual_text_language;
    report::FindingList alt_text_language;
    report::FindingList e_text_language;
    report::FindingList lang_pdfa1;
    report::FindingList lang_pdfa23;
    report::FindingList lang_pdfua1;
    report::FindingList structure_type_not_utf8;
};

struct DocumentFeatureSummary {
    report::FindingList embedded_file_spec_failures;
    StructureFindings structure;
    // Filled from the walk's unnumbered headings when numbered ones occur too.
    report::FindingList heading_structure;
    // (page, MCID) pairs referenced from the structure tree, ascending and
    // each once; handed to the content pass.
    std::vector<std::pair<model::PdfObjectId, int64_t>> marked_content_references;
    report::FindingList page_boundaries;
    report::FindingList pres_steps;
    report::FindingList requirements;
    report::FindingList alternate_presentations;
    report::FindingList needs_rendering;
    report::FindingList perms_entries;
    report::FindingList signature_references;
    report::FindingList acroform_xfa;
    report::FindingList embedded_file_mime;
    report::FindingList embedded_file_pdfa;
    report::FindingList file_spec_f_and_uf;
    report::FindingList file_spec_f_and_uf_non_empty;
    report::FindingList af_relationship;
    report::FindingList af_association;
    report::FindingList oc_config_name;
    report::FindingList oc_config_duplicate_name;
    report::FindingList oc_order;
    report::FindingList oc_config_as;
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

// ---------------------------------------------------------------------------
// Logical structure

// Where the role-map chain from a type ends: at a standard type, at a type
// the map does not know, or in a loop; `round` is the round (counted from 0)
// that ends it, so a lookup bound above `round` reaches the end.
struct RoleChainEnd {
    enum class Kind : uint8_t { Standard, LeavesMap, Loops };
    Kind kind = Kind::Loops;
    std::string_view standard;  // for Standard: the standard type reached
    uint64_t round = 0;
};

// The StructTreeRoot's /RoleMap: structure type -> the type it is mapped to,
// with the end of every key's chain worked out once when the map is built.
// Chains may be as long as the lookup bound, so following them anew for
// every element and kid would cost the bound's square.
struct RoleMap {
    std::map<std::string, std::string, std::less<>> entries;
    std::map<std::string, RoleChainEnd, std::less<>> chain_ends;  // one per key of `entries`
};

// The working record of one structure-tree walk; its findings move into the
// DocumentFeatureSummary when the walk is done.
struct StructureTreeSummary {
    StructureFindings structure;
    // Every Note /ID met, with the Note that carried it first.
    std::map<std::string, std::optional<model::PdfObjectId>> note_ids;
    // IDs whose first Note has already been reported as a duplicate.
    std::set<std::string> reported_note_ids;
    // The H elements, read only when numbered headings exist too.
    report::FindingList unnumbered_headings;
    // Ascending and each once when the walk ends; a sorted list takes a
    // quarter of what a set takes for the million MCIDs of a long book.
    std::vector<std::pair<model::PdfObjectId, int64_t>> marked_content_references;
    // Every /S met, as written.
    std::set<std::string> structure_types;
    std::optional<model::PdfObjectId> struct_tree_root_id;
    bool heading_seen = false;
    uint8_t last_heading_level = 0;
    bool has_struct_tree_root = false;
    bool struct_tree_root_usable = false;
    bool role_map_cycle = false;
    bool role_map_unresolved = false;
    bool role_map_remaps_standard = false;
    bool numbered_heading_seen = false;
};

// One of the standard structure types (compared as exact bytes).
bool is_standard_structure_type(std::string_view type);

// The standard type `type` reaches through the role map within `bound`
// lookups; none when the chain leaves the map or runs out of rounds.
std::optional<std::string_view> resolved_standard_type(std::string_view type, const RoleMap& role_map,
                                                       uint64_t bound);

// Whether the chain from `type` ends at a type that is neither standard nor
// mapped. A chain that runs out of rounds (a cycle) is not unresolvable.
bool is_unresolvable_structure_type(std::string_view type, const RoleMap& role_map, uint64_t bound);

struct RoleMapFacts {
    RoleMap map;
    bool cycle = false;
    bool remaps_standard = false;
};

// The role map from the StructTreeRoot's unresolved /RoleMap value.
Result<RoleMapFacts, error::PdfError> build_role_map(const pdf::Document& document, const pdf::Object& value,
                                                     uint64_t max_object_count, uint64_t max_reference_depth);

// Walks the tree under `root` and fills `summary` (whose root identifier and
// flags the caller has set). Returns the first error, or none.
std::optional<error::PdfError> inspect_structure_tree(const pdf::Document& document, const pdf::Dictionary& root,
                                                      std::optional<model::PdfObjectId> root_id,
                                                      const model::SafetyLimits& limits,
                                                      StructureTreeSummary& summary);

// Adds the identifier of every reference among `elements` to `ids`,
// descending into nested arrays; nothing is resolved.
void collect_object_references(const pdf::Array& elements, std::set<model::PdfObjectId>& ids);

Result<DocumentFeatureSummary, error::PdfError> inspect(const pdf::Document& document,
                                                        const std::vector<page_tree::PageEntry>& pages,
                                                        const model::SafetyLimits& limits);

// ---------------------------------------------------------------------------
// Embedded and associated files

// A file specification with /EF written in place rather than as an indirect
// object, with the indirect object it is written in (none when the trailer
// holds it). The objects pass examines these beside the indirect ones.
struct DirectFileSpec {
    const pdf::Dictionary* spec = nullptr;
    std::optional<model::PdfObjectId> holder;
};

// What one walk over the whole document finds for the objects pass.
struct FileSpecsFound {
    // Every file specification with /EF written in place, wherever it
    // stands (in a name tree, an /AF array, an annotation's /FS, an
    // action's /F, a structure element or property list, or any other
    // value), each once, in the order met. Not one: a dictionary whose /EF
    // is a stream, and a name map (a Type 3 font's /CharProcs, a resource
    // category, /RoleMap, /ClassMap), which may name an entry EF.
    std::vector<DirectFileSpec> in_place;
    // What the /AF entries of every dictionary name: file specifications by
    // reference, and those written in place in an /AF array or as the /AF
    // value.
    std::set<model::PdfObjectId> named;
    std::set<const pdf::Dictionary*> named_in_place;
};

// Visits every value of the document once: from the trailer, then from
// each indirect object that the trailer does not reach, in ascending
// identifier order; each indirect object once, with the values written in
// it, depth first in the order written. It keeps an explicit stack, so
// nesting costs no native stack, and charges each value visited to the
// work budget (`WorkBudgetExceeded`).
Result<FileSpecsFound, error::PdfError> find_file_specs(const pdf::Document& document,
                                                        uint64_t max_reference_depth);

// The /EmbeddedFiles entry of the catalog's name dictionary: sets
// `has_embedded_files` and walks the name tree, recording the file
// specifications that embed a file and those whose /F or /UF is missing or
// empty. The tree is bounded in depth by `max_reference_depth` and in nodes
// by `max_object_count`; a node that is its own ancestor fails.
std::optional<error::PdfError> inspect_embedded_files_tree(const pdf::Document& document,
                                                           const pdf::Dictionary& names,
                                                           const model::SafetyLimits& limits,
                                                           DocumentFeatureSummary& summary);

// Every file specification with /EF: the indirect ones in ascending
// identifier order, then those written in place (`find_file_specs`) by the
// identifier of the object holding them. For each: its /F and /UF, its
// /AFRelationship, whether an /AF entry anywhere names it, and each
// embedded stream's MIME type and validity as a PDF/A-1b or PDF/A-2b
// document. A direct one is reported with its holder's identifier and is
// associated when an /AF holds it or names a file specification embedding
// the same stream.
std::optional<error::PdfError> inspect_embedded_files(const pdf::Document& document,
                                                      const model::SafetyLimits& limits,
                                                      DocumentFeatureSummary& summary);

// Adds the identifiers one /AF value names: its own when it is a
// reference, and those of the references in the array it resolves to.
std::optional<error::PdfError> collect_associated_file_spec_ids(const pdf::Document& document,
                                                                const pdf::Object* af, uint64_t max_reference_depth,
                                                                std::set<model::PdfObjectId>& ids);

// A MIME type: letters, digits and "+-._" on both sides of one "/".
bool is_mime_type(std::string_view text);

// Whether the bytes are a PDF document that complies with PDF/A-1b or, failing
// that, PDF/A-2b, validated as a whole under the same limits.
bool is_embedded_pdfa(std::string_view data, const model::SafetyLimits& limits);

}  // namespace lumret::document_features

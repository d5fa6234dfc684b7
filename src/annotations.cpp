/*
 * Checks every page annotation against PDF/A annotation rules and gathers the failures in an
 * AnnotationSummary. inspect first reports pages that have annotations but no /Tabs /S. It then
 * hands each annotation to a fresh AnnotationCheck, whose run records subtype, flag, tagging,
 * language, opacity, colour and appearance findings in a fixed order and returns the first read
 * error. StructureLookups and AppearanceAnswers are created once per inspect call and shared by
 * all checks, so an indexed parent tree, role-map results and per-/AP answers are computed once.
 * Number trees are walked iteratively under a depth bound, a work budget and an ancestor check.
 */
#include "annotations.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "catalog.h"
#include "content_support.h"
#include "object_resolution.h"
#include "work_budget.h"

namespace lumret::annotations {

namespace {

using error::PdfError;
using object_resolution::contains_key;
using object_resolution::has_non_empty_string_entry;
using object_resolution::listed_name;
using object_resolution::resolve_optional;
using object_resolution::resolved_integer;
using object_resolution::resolved_name;

// Subtypes accepted under PDF/A-1. PDF/A-2 and -3 accept these together with kSubtypesAddedPdfA23.
constexpr std::array<std::string_view, 16> kSubtypesPdfA1 = {
    "Text",      "Link",     "FreeText", "Line",      "Square", "Circle", "Highlight",   "Underline",
    "Squiggly",  "StrikeOut", "Stamp",   "Ink",       "Popup",  "Widget", "PrinterMark", "TrapNet"};
constexpr std::array<std::string_view, 6> kSubtypesAddedPdfA23 = {"Polygon",        "PolyLine",  "Caret",
                                                                  "FileAttachment", "Watermark", "Redact"};

// /F bits.
constexpr int64_t kInvisible = 1;
constexpr int64_t kHidden = 2;
constexpr int64_t kPrint = 4;
// Only kHidden decides whether tagging is skipped. check_flags uses all four bits.
constexpr int64_t kNoView = 32;

bool allowed_pdfa1(std::optional<std::string_view> subtype) { return listed_name(kSubtypesPdfA1, subtype); }
bool allowed_pdfa23(std::optional<std::string_view> subtype) {
    return listed_name(kSubtypesPdfA1, subtype) || listed_name(kSubtypesAddedPdfA23, subtype);
}

// The entry resolved as a dictionary or a stream's dictionary; nullptr for
// absence, a missing target or another type.
Result<const pdf::Dictionary*, PdfError> entry_dictionary(const pdf::Document& document,
                                                          const pdf::Dictionary& owner, std::string_view key,
                                                          uint64_t limit) {
    const pdf::Dictionary* none = nullptr;
    const pdf::Object* stored = owner.get(key);
    if (stored == nullptr) return none;
    auto resolved = resolve_optional(document, *stored, limit);
    // A failed resolution is passed on as an error rather than treated as absence.
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return none;
    return (*resolved)->dictionary_or_stream();
}

// The catalog's /StructTreeRoot, then its entry `key`, each a dictionary.
Result<const pdf::Dictionary*, PdfError> structure_root_entry(const pdf::Document& document,
                                                              const model::SafetyLimits& limits,
                                                              std::string_view key) {
    const pdf::Dictionary* none = nullptr;
    auto catalog = catalog::resolve_catalog(document, limits);
    if (!catalog) return fail(std::move(catalog).error());
    // A document without a usable catalog has no structure root, which gives nullptr rather than
    // an error.
    if (*catalog == nullptr) return none;
    auto root = entry_dictionary(document, **catalog, "StructTreeRoot", limits.max_reference_depth);
    if (!root) return root;
    if (*root == nullptr) return none;
    return entry_dictionary(document, **root, key, limits.max_reference_depth);
}

// Built only by rectangle_of, so min_x <= max_x and min_y <= max_y always hold.
struct Rectangle {
    double min_x, min_y, max_x, max_y;
};

// Four direct integers or reals, normalised.
std::optional<Rectangle> rectangle_of(const pdf::Object* value) {
    const pdf::Array* array = value ? value->as_array() : nullptr;
    if (array == nullptr || array->size() != 4) return std::nullopt;
    std::array<double, 4> v{};
    for (size_t i = 0; i < 4; ++i) {
        auto number = (*array)[i].as_number();
        if (!number) return std::nullopt;
        v[i] = *number;
    }
    // Corners are put in order: [10 20 5 8] becomes min (5, 8) and max (10, 20).
    return Rectangle{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

Result<std::optional<Rectangle>, PdfError> resolved_rectangle(const pdf::Document& document,
                                                              const pdf::Object* stored, uint64_t limit) {
    using Answer = std::optional<Rectangle>;
    // Only the /Rect array itself is resolved. An absent entry, a non-array or a malformed element
    // gives nullopt, not an error.
    if (stored == nullptr) return Answer{};
    auto resolved = resolve_optional(document, *stored, limit);
    if (!resolved) return fail(std::move(resolved).error());
    return rectangle_of(*resolved);
}

// The checks of one annotation, in the order they are recorded.
// What appearance dictionaries answered, by dictionary: annotations may
// share one /AP, or one dictionary of appearance states, of millions of
// entries, which is then read once.
struct AppearanceAnswers {
    std::unordered_map<const pdf::Dictionary*, bool> only_normal;  // an /AP holding only /N
    // Errors are cached too, so a states dictionary whose scan failed reports the same error for
    // every annotation that shares it, without being scanned again.
    std::unordered_map<const pdf::Dictionary*, Result<bool, PdfError>> states_with_stream;
};

// Built per annotation by inspect. It holds references only, so summary, lookups and appearances
// must outlive it.
struct AnnotationCheck {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    bool has_catalog_lang;
    AnnotationSummary& summary;
    StructureLookups& lookups;
    const content_support::AnnotationVisit& visit;
    AppearanceAnswers& appearances;

    uint64_t depth() const { return limits.max_reference_depth; }
    const pdf::Dictionary& annotation() const { return *visit.annotation; }
    // Each finding is keyed by the annotation's object id and its text is prefixed with the
    // annotation's label.
    void push(report::FindingList& list, std::string_view text) const {
        list.add(visit.object_id, [&] { return visit.label + " " + std::string(text); });
    }

    std::optional<PdfError> run() {
        auto subtype_read = resolved_name(document, annotation(), "Subtype", depth());
        if (!subtype_read) return std::move(subtype_read).error();
        const std::optional<std::string_view> subtype = *subtype_read;
        // Recorded before /F is read, so a bad /F does not stop the subtype finding.
        if (!allowed_pdfa1(subtype)) push(summary.subtype_pdfa1, "has a missing or forbidden /Subtype");

        auto flags = resolved_integer(document, annotation(), "F", depth());
        if (!flags) return std::move(flags).error();
        // When /F is absent or not an integer, the annotation counts as not hidden.
        const bool hidden = *flags && (**flags & kHidden) != 0;
        auto outside = annotation_is_outside_crop_box(document, *visit.page, annotation(), limits);
        if (!outside) return std::move(outside).error();
        // Skipping covers only the tagging checks; every later check still runs for hidden or
        // out-of-crop-box annotations.
        const bool skipped = hidden || *outside;

        if (auto error = tagging(subtype, skipped)) return error;
        if (!allowed_pdfa23(subtype)) push(summary.subtype_pdfa23, "has a missing or forbidden /Subtype");
        if (auto error = language()) return error;
        if (auto error = opacity()) return error;
        check_flags(subtype, *flags);
        if (auto error = color()) return error;
        return appearance(subtype);
    }

    std::optional<PdfError> tagging(std::optional<std::string_view> subtype, bool skipped) {
        // Widgets are exempt from these structure checks, as are hidden annotations and those
        // lying partly outside the crop box.
        if (skipped || subtype == "Widget") return std::nullopt;
        auto element = annotation_structure_element(document, annotation(), limits, lookups);
        if (!element) return std::move(element).error();
        // A PrinterMark passes only if it has no structure element, and it gets none of the Link
        // or Annot checks.
        if (subtype == "PrinterMark") {
            if (*element) push(summary.printer_mark,
                               "is a visible, in-crop-box PrinterMark annotation included in logical structure");
            return std::nullopt;
        }
        // A TrapNet is reported here but still falls through to the Annot nesting and description
        // checks below.
        if (subtype == "TrapNet")
            push(summary.trap_net, "is a visible, in-crop-box TrapNet annotation");
        // A missing element or a role-map chain that reaches no standard type gives nullopt, which
        // fails both the Link and the Annot comparison.
        auto type = annotation_struct_parent_standard_type(document, *element, limits, lookups);
        if (!type) return std::move(type).error();
        // A Link needs both a Link parent and its own non-empty /Contents; the structure element's
        // /Alt is not consulted.
        if (subtype == "Link") {
            if (*type != "Link") push(summary.link_tag, "is not nested within a Link structure element");
            auto contents = has_non_empty_string_entry(document, annotation(), "Contents", depth());
            if (!contents) return std::move(contents).error();
            if (!*contents)
                push(summary.link_contents, "does not include a non-empty /Contents alternate description");
            return std::nullopt;
        }
        if (*type != "Annot") push(summary.annot_tag, "is not nested within an Annot structure element");
        bool described = false;
        // The enclosing element's /Alt is tried first, and /Contents only when there is no element
        // or no non-empty /Alt.
        if (*element) {
            auto alt = has_non_empty_string_entry(document, **element, "Alt", depth());
            if (!alt) return std::move(alt).error();
            described = *alt;
        }
        if (!described) {
            auto contents = has_non_empty_string_entry(document, annotation(), "Contents", depth());
            if (!contents) return std::move(contents).error();
            described = *contents;
        }
        if (!described)
            push(summary.contents_alt,
                 "has neither a non-empty /Contents entry nor a non-empty /Alt entry in its enclosing structure "
                 "element");
        return std::nullopt;
    }

    std::optional<PdfError> language() {
        const pdf::Object* stored = annotation().get("Contents");
        if (stored == nullptr) return std::nullopt;
        auto contents = resolve_optional(document, *stored, depth());
        if (!contents) return std::move(contents).error();
        // Language is needed only for a present, non-null /Contents, and only when the catalog has
        // no /Lang.
        if (*contents == nullptr || (*contents)->is_null() || has_catalog_lang) return std::nullopt;
        auto has_language = annotation_has_language(document, annotation(), limits, lookups);
        if (!has_language) return std::move(has_language).error();
        if (!*has_language) push(summary.contents_language, "has /Contents without a tagged-structure or catalog /Lang");
        return std::nullopt;
    }

    std::optional<PdfError> opacity() {
        const pdf::Object* stored = annotation().get("CA");
        if (stored == nullptr) return std::nullopt;
        auto value = resolve_optional(document, *stored, depth());
        if (!value) return std::move(value).error();
        if (*value == nullptr) return std::nullopt;
        auto number = (*value)->as_number();
        // A non-numeric /CA is not reported here.
        if (!number) return std::nullopt;
        // The comparison is done in float. For example, 0.999999999 rounds to 1.0f and passes,
        // while 0.9 is reported.
        const float ca = static_cast<float>(*number);
        if (!(std::fabs(ca - 1.0f) <= FLT_EPSILON)) push(summary.opacity, "has /CA other than 1");
        return std::nullopt;
    }

    void check_flags(std::optional<std::string_view> subtype, std::optional<int64_t> flags) {
        const char* const pdfa1_text = "is not printable or is hidden, invisible, or not viewable";
        const char* const pdfa23_text = "has invalid PDF/A-2/3 annotation flags";
        // Good means Print is set and Hidden and Invisible are clear. For example, /F 4 is good;
        // /F 6 (Print and Hidden) is not; /F 36 passes this test and is then caught by NoView.
        const bool good = flags && (*flags & (kInvisible | kHidden | kPrint)) == kPrint;
        if (!good) {
            // A missing /F on a non-Popup is reported under flags_present. flags_pdfa23 below
            // therefore receives only annotations whose /F is present but wrong.
            if (subtype != "Popup" && !flags) push(summary.flags_present, "has no required /F annotation flags");
            push(summary.flags_pdfa1, pdfa1_text);
            // A Popup may leave /F out under PDF/A-2 and -3.
            if (flags) push(summary.flags_pdfa23, pdfa23_text);
            return;
        }
        if ((*flags & kNoView) != 0) {
            push(summary.flags_pdfa1, pdfa1_text);
            push(summary.flags_pdfa23, pdfa23_text);
        }
    }

    std::optional<PdfError> color() {
        // Only a value that resolves to an array counts. At most one finding is made even when
        // both /C and /IC are present.
        for (std::string_view key : {"C", "IC"}) {
            const pdf::Object* stored = annotation().get(key);
            if (stored == nullptr) continue;
            auto value = resolve_optional(document, *stored, depth());
            if (!value) return std::move(value).error();
            if (*value && (*value)->as_array()) {
                push(summary.color, "contains /C or /IC");
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<PdfError> appearance(std::optional<std::string_view> subtype) {
        const pdf::Object* stored = annotation().get("AP");
        if (stored == nullptr) {
            // Without /AP, Link and Popup annotations pass. Others pass only when their /Rect has
            // zero width and height.
            if (subtype == "Link" || subtype == "Popup") return std::nullopt;
            auto zero = zero_annotation_rect(document, annotation(), depth());
            if (!zero) return std::move(zero).error();
            if (!*zero) push(summary.appearance_required, "has no required /AP appearance dictionary");
            return std::nullopt;
        }
        auto resolved = resolve_optional(document, *stored, depth());
        if (!resolved) return std::move(resolved).error();
        const pdf::Dictionary* ap = *resolved ? (*resolved)->as_dictionary() : nullptr;
        if (ap == nullptr) return std::nullopt;
        // The cached answer starts true only for a non-empty dictionary and turns false at the
        // first key other than /N. An empty /AP is therefore reported, and so is {/N … /D …}.
        auto [known, first] = appearances.only_normal.try_emplace(ap, !ap->entries.empty());
        if (first)
            for (const pdf::DictEntry& entry : ap->entries)
                if (entry.key != "N") {
                    known->second = false;
                    break;
                }
        if (!known->second) {
            push(summary.appearance_entries, "has an /AP dictionary with entries other than only /N");
            return std::nullopt;
        }
        // Reaching here means the dictionary is non-empty and every key is /N, so get("N") cannot
        // return nullptr.
        auto normal = resolve_optional(document, *ap->get("N"), depth());
        if (!normal) return std::move(normal).error();
        // /FT is read with walk_inherited, so a widget that is a kid of a field takes the field's
        // type.
        auto field_type =
            object_resolution::walk_inherited(document, annotation(), limits, "FT", object_resolution::inherited_name);
        if (!field_type) return std::move(field_type).error();
        // A button widget needs /N to be a dictionary of states with at least one stream value.
        // Every other annotation needs /N itself to be a stream.
        if (subtype == "Widget" && *field_type == "Btn") {
            auto ok = has_stream_value(*normal);
            if (!ok) return std::move(ok).error();
            if (!*ok)
                push(summary.button_appearance,
                     "is a button Widget whose normal appearance is not a nonempty subdictionary");
            return std::nullopt;
        }
        if (*normal == nullptr || (*normal)->as_stream() == nullptr)
            push(summary.normal_appearance, "has a normal appearance that is not a stream");
        return std::nullopt;
    }

    // A dictionary with at least one value that resolves to a stream.
    Result<bool, PdfError> has_stream_value(const pdf::Object* normal) {
        const pdf::Dictionary* states = normal ? normal->as_dictionary() : nullptr;
        // An /N that is absent or not a dictionary answers false and is not cached.
        if (states == nullptr) return false;
        if (auto known = appearances.states_with_stream.find(states); known != appearances.states_with_stream.end())
            return known->second;
        auto answer = scan_states(*states);
        appearances.states_with_stream.emplace(states, answer);
        return answer;
    }

    Result<bool, PdfError> scan_states(const pdf::Dictionary& states) {
        for (const pdf::DictEntry& entry : states.entries) {
            // Values are resolved in entry order. An error before the first stream ends the scan,
            // and the caller caches that error.
            auto value = resolve_optional(document, entry.value, depth());
            if (!value) return fail(std::move(value).error());
            if (*value && (*value)->as_stream()) return true;
        }
        return false;
    }
};

// Pages whose /Annots is a non-empty array but whose /Tabs is not /S.
std::optional<PdfError> inspect_tabs(const pdf::Document& document, const std::vector<page_tree::PageEntry>& pages,
                                     uint64_t limit, AnnotationSummary& summary) {
    // Counted for every entry, including those that fail to resolve, so the number reported
    // matches the page's position in pages.
    uint32_t page_number = 0;
    for (const page_tree::PageEntry& entry : pages) {
        ++page_number;
        const pdf::Dictionary* page = entry.resolve(document);
        if (page == nullptr) continue;
        auto annots = object_resolution::resolved_array(document, *page, "Annots", limit);
        if (!annots) return std::move(annots).error();
        const pdf::Array* array = *annots;
        // An absent, non-array or empty /Annots needs no /Tabs.
        if (array == nullptr || array->empty()) continue;
        auto tabs = resolved_name(document, *page, "Tabs", limit);
        if (!tabs) return std::move(tabs).error();
        // An absent or non-name /Tabs compares unequal to "S" and is reported.
        if (*tabs == "S") continue;
        std::optional<model::PdfObjectId> id;
        // Only a page given by reference carries an object id in the finding.
        if (const auto* ref = entry.as_reference()) id = ref->id;
        summary.missing_tabs.push_back(
            RuleFailure{"page " + std::to_string(page_number) + " has annotations but no /Tabs /S entry", id});
    }
    return std::nullopt;
}

// One open node of the number-tree search: its kids still to try.
struct NumberTreeFrame {
    const pdf::Array* kids = nullptr;
    size_t next = 0;
    std::optional<model::PdfObjectId> id;  // on the path while open
    // Depth of the node that owns these kids; each kid is entered at this depth plus one.
    uint64_t depth = 0;
};

// Walks a number tree depth first, each node's /Nums pairs before its /Kids,
// and hands every pair whose key is a direct integer to `on_pair`, which
// returns true to end the walk. Nodes and pairs read are charged to the work
// budget and their depth bounded by `max_depth`; only kids that are references to
// dictionaries are followed, and a kid that is its own ancestor fails. The
// first error ends the walk and is returned.
template <class OnPair>
std::optional<PdfError> walk_number_tree(const pdf::Document& document, const pdf::Dictionary& root,
                                         uint64_t max_depth, OnPair&& on_pair) {
    // Ids of the referenced nodes open from the root downwards. A kid already on it is its own
    // ancestor. The root has no id.
    std::set<model::PdfObjectId> path;
    std::vector<NumberTreeFrame> open;
    // A /Nums array read already (shared by nodes, or its node reached again
    // through another parent) is not read again: its pairs were handed over,
    // and a walk ended by one of them has ended.
    std::unordered_set<const pdf::Array*> pairs_read;
    // Set once on_pair asks to stop, so callers stop even while frames remain open.
    bool ended = false;

    // Reads one node's /Nums; leaves the node open when it has /Kids.
    auto enter = [&](const pdf::Dictionary& current, std::optional<model::PdfObjectId> id,
                     uint64_t depth) -> std::optional<PdfError> {
        // Depth is checked before the visit is charged, so a node that is too deep costs nothing.
        if (depth > max_depth) return PdfError::reference_too_deep(max_depth);
        if (auto error = work_budget::charge(work_budget::Pass::NumberTrees, work_budget::kVisitCost)) return error;
        if (const pdf::Object* stored = current.get("Nums")) {
            auto nums = resolve_optional(document, *stored, max_depth);
            if (!nums) return std::move(nums).error();
            const pdf::Array* pairs = *nums ? (*nums)->as_array() : nullptr;
            if (pairs != nullptr && !pairs_read.insert(pairs).second) pairs = nullptr;
            if (pairs != nullptr)
                if (auto error = work_budget::charge(work_budget::Pass::NumberTrees, pairs->size() / 2)) return error;
            if (pairs != nullptr)
                for (size_t i = 0; i + 1 < pairs->size(); i += 2)
                    if (const int64_t* key = (*pairs)[i].as_integer())
                        if (on_pair(*key, (*pairs)[i + 1])) {
                            ended = true;
                            return std::nullopt;
                        }
        }
        if (const pdf::Object* stored = current.get("Kids")) {
            auto kids = resolve_optional(document, *stored, max_depth);
            if (!kids) return std::move(kids).error();
            if (const pdf::Array* array = *kids ? (*kids)->as_array() : nullptr) {
                // The node stays on path while its frame is open; its id is erased when the frame
                // runs out of kids.
                open.push_back(NumberTreeFrame{array, 0, id, depth});
                return std::nullopt;
            }
        }
        // A node without a usable /Kids array closes at once, so its id leaves the path here.
        if (id) path.erase(*id);
        return std::nullopt;
    };

    if (auto error = enter(root, std::nullopt, 0); error || ended) return error;
    while (!open.empty()) {
        NumberTreeFrame& frame = open.back();
        if (frame.next == frame.kids->size()) {
            if (frame.id) path.erase(*frame.id);
            open.pop_back();
            continue;
        }
        // next is advanced before enter, because enter may push a frame and move the vector's
        // storage.
        const pdf::Object& kid = (*frame.kids)[frame.next++];
        const uint64_t depth = frame.depth + 1;
        const pdf::ObjectRef* ref = kid.as_reference();
        // Direct dictionaries among /Kids are not followed. A node reached again through another
        // parent is entered again, but its /Nums is skipped.
        if (ref == nullptr) continue;
        auto resolved = resolve_optional(document, kid, max_depth);
        if (!resolved) return std::move(resolved).error();
        const pdf::Dictionary* child = *resolved ? (*resolved)->as_dictionary() : nullptr;
        if (child == nullptr) continue;
        const model::PdfObjectId id{ref->number, ref->generation};
        // A cycle is reported with the same error as an over-deep tree.
        if (!path.insert(id).second) return PdfError::reference_too_deep(max_depth);
        // `frame` may dangle from here on.
        if (auto error = enter(*child, id, depth); error || ended) return error;
    }
    return std::nullopt;
}

}  // namespace

Result<AnnotationSummary, error::PdfError> inspect(const pdf::Document& document,
                                                   const std::vector<page_tree::PageEntry>& pages,
                                                   bool has_catalog_lang, const model::SafetyLimits& limits) {
    AnnotationSummary summary;
    // The /Tabs pass runs first, and its error ends inspect before any annotation is checked.
    if (auto error = inspect_tabs(document, pages, limits.max_reference_depth, summary)) return fail(*error);
    std::set<model::PdfObjectId> visited;
    StructureLookups lookups;
    // These caches live for the whole inspect call and are shared by every AnnotationCheck below.
    AppearanceAnswers appearances;
    auto error = content_support::for_each_page_annotation(
        document, pages, limits, visited, [&](const content_support::AnnotationVisit& visit) {
            return AnnotationCheck{document, limits, has_catalog_lang, summary, lookups, visit, appearances}.run();
        });
    if (error) return fail(std::move(*error));
    return summary;
}

Result<const pdf::Dictionary*, error::PdfError> annotation_structure_element(const pdf::Document& document,
                                                                           const pdf::Dictionary& annotation,
                                                                           const model::SafetyLimits& limits,
                                                                           StructureLookups& lookups) {
    const pdf::Dictionary* none = nullptr;
    const uint64_t limit = limits.max_reference_depth;
    auto key = resolved_integer(document, annotation, "StructParent", limit);
    if (!key) return fail(std::move(key).error());
    // An absent or non-integer /StructParent means no structure element, not an error.
    if (!*key) return none;
    auto parent_tree = structure_root_entry(document, limits, "ParentTree");
    if (!parent_tree) return parent_tree;
    if (*parent_tree == nullptr) return none;
    ParentTreeIndex& index = lookups.parent_tree;
    // The parent tree is indexed once and re-indexed only when a different tree dictionary is met.
    // An error in indexing is stored in the index rather than returned here.
    if (index.tree != *parent_tree) index = index_parent_tree(document, **parent_tree, limits);
    auto found = find_parent_tree_entry(index, **key);
    if (!found) return fail(std::move(found).error());
    if (*found == nullptr) return none;
    auto element = resolve_optional(document, **found, limit);
    if (!element) return fail(std::move(element).error());
    // An entry that resolves to anything other than a dictionary gives nullptr.
    return *element ? (*element)->as_dictionary() : none;
}

Result<std::optional<std::string_view>, error::PdfError> annotation_struct_parent_standard_type(
    const pdf::Document& document, const pdf::Dictionary* element, const model::SafetyLimits& limits,
    StructureLookups& lookups) {
    using Answer = std::optional<std::string_view>;
    using Fate = RoleMapAnswers::Fate;
    // The returned views point at string literals, not at the document.
    auto standard = [](std::string_view name) -> Answer {
        for (std::string_view known : {"Link", "Form", "Annot"})
            if (name == known) return known;
        return std::nullopt;
    };
    if (element == nullptr) return Answer{};
    const pdf::Object* type = element->get("S");
    const pdf::Name* name = type ? type->as_name() : nullptr;
    if (name == nullptr) return Answer{};
    // Link, Form and Annot are accepted directly, without consulting the role map.
    if (auto known = standard(name->bytes)) return known;
    auto role_map = structure_root_entry(document, limits, "RoleMap");
    if (!role_map) return fail(std::move(role_map).error());
    if (*role_map == nullptr) return Answer{};
    RoleMapAnswers& answers = lookups.role_map;
    if (answers.role_map != *role_map) {
        answers = RoleMapAnswers{};
        answers.role_map = *role_map;
        // Values are stored unresolved. With duplicate keys, the later entry wins.
        for (const pdf::DictEntry& entry : (*role_map)->entries) answers.entries[entry.key] = &entry.value;
    }

    // The chain is followed for at most `max_object_count` mappings. Every
    // name it passes shares the fate of the chain's end, so each name is
    // followed once per map; a name met again on the chain means a loop,
    // which never reaches a standard type.
    const uint64_t budget = limits.max_object_count;
    std::vector<std::string_view> chain;
    std::unordered_set<std::string_view> on_chain;
    std::string_view current = name->bytes;
    Fate end;  // of `current` once the walk stops
    // Example: with /A mapped to /B, /B mapped to /Annot and /S being /A, the chain becomes [A, B]
    // and the walk ends at Annot with 0 steps. A is cached at 2 steps and B at 1. A loop such as
    // A→B→A stops when A repeats and caches an empty fate for both.
    for (uint64_t step = 0;; ++step) {
        if (auto known = answers.fates.find(current); known != answers.fates.end()) {
            end = known->second;
            break;
        }
        if (auto known = standard(current)) {
            end = Fate{known, 0};
            break;
        }
        // Returning before caching leaves later lookups of these names to walk again.
        if (step >= budget) return Answer{};  // stopped short: nothing learnt about the names passed
        if (!on_chain.insert(current).second) break;
        chain.push_back(current);
        auto mapped = answers.entries.find(current);
        // A name with no mapping, or a mapping that is not a name, ends the chain with an empty
        // fate.
        if (mapped == answers.entries.end()) break;
        auto resolved = resolve_optional(document, *mapped->second, limits.max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        const pdf::Name* next = *resolved ? (*resolved)->as_name() : nullptr;
        if (next == nullptr) break;
        current = next->bytes;
    }
    // `end` is the fate of the name after the last one on the chain.
    const uint64_t length = chain.size();
    for (uint64_t i = 0; i < length; ++i)
        answers.fates[std::string(chain[i])] = end.type ? Fate{end.type, end.steps + (length - i)} : Fate{};
    const uint64_t steps = end.steps + length;
    // Steps taken from cached fates count against the budget: with a budget of 2, the chain
    // A→B→Annot takes 2 steps and yields nothing, even though the fates are cached.
    if (end.type && steps < budget) return end.type;
    return Answer{};
}

Result<bool, error::PdfError> annotation_is_outside_crop_box(const pdf::Document& document,
                                                             const pdf::Dictionary& page,
                                                             const pdf::Dictionary& annotation,
                                                             const model::SafetyLimits& limits) {
    const uint64_t limit = limits.max_reference_depth;
    auto rect = resolved_rectangle(document, annotation.get("Rect"), limit);
    if (!rect) return fail(std::move(rect).error());
    // A crop box that is set but unusable is not replaced by the media box.
    auto box_value = object_resolution::find_inherited(document, page, limits, "CropBox");
    if (!box_value) return fail(std::move(box_value).error());
    // The media box is used only when no /CropBox is found on the page or its ancestors.
    if (*box_value == nullptr) {
        box_value = object_resolution::find_inherited(document, page, limits, "MediaBox");
        if (!box_value) return fail(std::move(box_value).error());
    }
    auto box = resolved_rectangle(document, *box_value, limit);
    if (!box) return fail(std::move(box).error());
    // An unusable /Rect or box counts as inside, so the annotation is not skipped.
    if (!*rect || !*box) return false;
    const Rectangle& r = **rect;
    const Rectangle& b = **box;
    // Touching an edge is inside. For example, [0 0 100 50] is inside [0 0 612 792], while a min_x
    // of -1 is outside.
    return r.min_x < b.min_x || r.min_y < b.min_y || r.max_x > b.max_x || r.max_y > b.max_y;
}

Result<bool, error::PdfError> zero_annotation_rect(const pdf::Document& document, const pdf::Dictionary& annotation,
                                                   uint64_t depth_limit) {
    const pdf::Object* stored = annotation.get("Rect");
    if (stored == nullptr) return false;
    auto resolved = resolve_optional(document, *stored, depth_limit);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Array* array = *resolved ? (*resolved)->as_array() : nullptr;
    // A missing or malformed /Rect is not zero-sized, so such an annotation still needs /AP.
    if (array == nullptr || array->size() != 4) return false;
    std::array<float, 4> v{};
    for (size_t i = 0; i < 4; ++i) {
        auto number = (*array)[i].as_number();
        if (!number) return false;
        v[i] = static_cast<float>(*number);
    }
    // Corners are compared unsorted: the absolute differences give width and height whatever their
    // order.
    return std::fabs(v[0] - v[2]) <= FLT_EPSILON && std::fabs(v[1] - v[3]) <= FLT_EPSILON;
}

Result<bool, error::PdfError> annotation_has_language(const pdf::Document& document,
                                                      const pdf::Dictionary& annotation,
                                                      const model::SafetyLimits& limits,
                                                      StructureLookups& lookups) {
    auto element = annotation_structure_element(document, annotation, limits, lookups);
    if (!element) return fail(std::move(element).error());
    if (*element == nullptr) return false;
    // Only the element's own /Lang is read; its ancestors are not consulted.
    const pdf::Object* lang = (*element)->get("Lang");
    if (lang == nullptr) return false;
    auto resolved = resolve_optional(document, *lang, limits.max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    // A /Lang that resolves to null or to a missing object counts as absent.
    return *resolved != nullptr && !(*resolved)->is_null();
}

Result<const pdf::Object*, error::PdfError> find_number_tree_entry(const pdf::Document& document,
                                                                   const pdf::Dictionary& node, int64_t key,
                                                                   uint64_t max_depth) {
    const pdf::Object* found = nullptr;
    // The first pair with the key, in walk order, wins and stops the walk. An error met before
    // that pair is returned instead of a value.
    auto error = walk_number_tree(document, node, max_depth, [&](int64_t k, const pdf::Object& value) {
        if (k != key) return false;
        found = &value;
        return true;
    });
    if (error) return fail(std::move(*error));
    return found;
}

ParentTreeIndex index_parent_tree(const pdf::Document& document, const pdf::Dictionary& tree,
                                  const model::SafetyLimits& limits) {
    ParentTreeIndex index;
    index.tree = &tree;
    // The whole tree is walked once. try_emplace keeps the first value for each key, matching
    // find_number_tree_entry. The walk's error is kept together with the keys read before it.
    index.error = walk_number_tree(document, tree, limits.max_reference_depth,
                                   [&](int64_t key, const pdf::Object& value) {
                                       index.first.try_emplace(key, &value);
                                       return false;
                                   });
    return index;
}

Result<const pdf::Object*, error::PdfError> find_parent_tree_entry(const ParentTreeIndex& index, int64_t key) {
    // Every key the walk met came before the point where it stopped, so a
    // search for it would have ended there without meeting the error.
    if (auto it = index.first.find(key); it != index.first.end()) return it->second;
    // A key not indexed might lie beyond the point where the walk failed, so the stored error is
    // reported instead of absence.
    if (index.error) return fail(*index.error);
    const pdf::Object* none = nullptr;
    // Absence is reported only after a walk that completed.
    return none;
}

}  // namespace lumret::annotations

#include "actions.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog.h"
#include "file_spec.h"
#include "forms.h"
#include "object_resolution.h"
#include "work_budget.h"

namespace lumret::actions {

namespace {

using error::PdfError;
using object_resolution::contains_key;
using object_resolution::has_non_empty_string_entry;
using object_resolution::listed_name;
using object_resolution::resolve_optional;
using object_resolution::resolved_name;

// Trigger keys of the additional-actions dictionaries, looked up in order.
constexpr std::array<std::string_view, 5> kCatalogTriggers = {"WC", "WS", "DS", "WP", "DP"};
constexpr std::array<std::string_view, 2> kPageTriggers = {"O", "C"};
constexpr std::array<std::string_view, 10> kAnnotationTriggers = {"E",  "X",  "D",  "U",  "Fo",
                                                                  "Bl", "PO", "PC", "PV", "PI"};
constexpr std::array<std::string_view, 4> kFieldTriggers = {"K", "F", "V", "C"};

constexpr std::array<std::string_view, 6> kActionTypesPdfA1 = {"GoTo", "GoToR", "Thread", "URI",
                                                               "Named", "SubmitForm"};
constexpr std::array<std::string_view, 4> kNamedActions = {"NextPage", "PrevPage", "FirstPage", "LastPage"};

bool allowed_pdfa1(std::optional<std::string_view> type) { return listed_name(kActionTypesPdfA1, type); }
bool allowed_pdfa23(std::optional<std::string_view> type) { return allowed_pdfa1(type) || type == "GoToE"; }

using model::id_of;

// The location label of an action or outline item. Chain links and siblings
// are iteration, so a chain may be as long as the file: each step would
// lengthen the text, and a chain of n links would cost n^2 bytes of labels.
// The text therefore grows literally for as many steps as a walk bounded by
// `max_reference_depth` could take; past that the label names its root and
// the number of steps from it.
struct Label {
    std::string root;
    std::string text;  // empty once the steps outgrow the literal form
    uint64_t steps = 0;
};

Label root_label(std::string text) { return Label{text, std::move(text), 0}; }

Label extended(const Label& label, std::string_view step, uint64_t literal_steps) {
    Label out{label.root, {}, label.steps + 1};
    if (out.steps <= literal_steps) out.text = label.text + std::string(step);
    return out;
}

std::string rendered(const Label& label, uint64_t literal_steps) {
    if (label.steps <= literal_steps) return label.text;
    return label.root + " after " + std::to_string(label.steps) + " steps";
}

// One entry of an action walk's stack: an action still to inspect (the
// value as found in its container), or a /Next array whose actions are
// taken one at a time from `next` (`label` is then the label of the action
// that names it), so that the walk holds no label for an action not yet
// reached. A /Next array reached through a reference leaves the current
// chain when it is done.
struct PendingAction {
    const pdf::Object* value = nullptr;
    Label label;
    uint64_t depth = 0;
    bool allow_stream = false;
    std::optional<model::PdfObjectId> leave_array;
    const pdf::Array* chain = nullptr;
    size_t next = 0;
};

// One outline item still to walk.
struct PendingItem {
    const pdf::Object* value = nullptr;
    Label label;
    uint64_t depth = 0;
};

}  // namespace

// The walk state of one call of `inspect`. The sets are shared by every
// source, so an object reached from several places is inspected once, at
// the first place the walk reaches it.
struct Inspector {
    ActionSummary summary;
    const pdf::Document& document;
    const std::vector<page_tree::PageEntry>& pages;
    const model::SafetyLimits& limits;
    std::set<model::PdfObjectId> visited_actions;
    std::set<model::PdfObjectId> visited_annotations;
    std::set<model::PdfObjectId> visited_outline_items;
    std::set<model::PdfObjectId> visited_media_clips;
    // The /Annots arrays walked, with the positions of the annotations
    // written in them in place. Walked again (pages that share one array),
    // an array's annotations known by reference are visited already, or
    // are no dictionaries: only those written in place are inspected again,
    // for the page at hand, and without reading the others again.
    std::unordered_map<const pdf::Array*, std::vector<size_t>> annotation_arrays;
    // Actions written in place are inspected each time they are reached, and
    // arrays shared by reference can reach them along exponentially many
    // paths: each inspection is charged to the work budget, and so is each
    // of the annotations written in an /Annots array that many pages share.
    // The /Next arrays reached through a reference on the chain being
    // followed: the actions written in them have no identifier to mark them
    // visited, so a chain that names such an array again is a loop.
    std::set<model::PdfObjectId> open_next_arrays;

    uint64_t limit() const { return limits.max_reference_depth; }
    // The most steps a label takes literally: more than any walk bounded by
    // the depth limit could take, so such walks keep their labels whole.
    uint64_t literal_steps() const { return limit() + 1; }

    std::optional<PdfError> run(const pdf::Dictionary& catalog, std::optional<model::PdfObjectId> catalog_id) {
        if (contains_key(catalog, "AA"))
            summary.catalog_additional_actions.push_back(RuleFailure{"document catalog contains /AA", catalog_id});
        if (const pdf::Object* open = catalog.get("OpenAction"))
            if (auto error = inspect_action_value_with_shape(*open, "catalog /OpenAction", 0, false)) return error;
        if (auto error = inspect_additional_actions(catalog.get("AA"), kCatalogTriggers, "catalog /AA", 0, false))
            return error;
        if (auto error = inspect_outlines(catalog)) return error;
        uint32_t page_number = 0;
        for (const page_tree::PageEntry& entry : pages) {
            ++page_number;
            const pdf::Dictionary* page = entry.resolve(document);
            if (page == nullptr) continue;
            std::optional<model::PdfObjectId> page_id;
            if (const auto* ref = entry.as_reference()) page_id = ref->id;
            if (auto error = inspect_page(*page, page_id, page_number)) return error;
        }
        return inspect_fields(catalog);
    }

    std::optional<PdfError> inspect_page(const pdf::Dictionary& page, std::optional<model::PdfObjectId> page_id,
                                         uint32_t page_number) {
        const std::string number = std::to_string(page_number);
        if (contains_key(page, "AA"))
            summary.page_additional_actions.push_back(RuleFailure{"page " + number + " contains /AA", page_id});
        if (auto error = inspect_additional_actions(page.get("AA"), kPageTriggers, "page " + number + " /AA", 0, false))
            return error;
        auto annots = object_resolution::resolved_array(document, page, "Annots", limit());
        if (!annots) return std::move(annots).error();
        const pdf::Array* array = *annots;
        if (array == nullptr) return std::nullopt;
        auto inspect_at = [&](size_t position) {
            const std::string label = "annotation " + std::to_string(position) + " on page " + number;
            return inspect_annotation((*array)[position], label);
        };
        auto [walked, first] = annotation_arrays.try_emplace(array);
        if (!first) {
            for (size_t position : walked->second)
                if (auto error = inspect_at(position)) return error;
            return std::nullopt;
        }
        for (size_t position = 0; position < array->size(); ++position) {
            if (!(*array)[position].is_reference()) walked->second.push_back(position);
            if (auto error = inspect_at(position)) return error;
        }
        return std::nullopt;
    }

    std::optional<PdfError> inspect_annotation(const pdf::Object& element, const std::string& label) {
        const std::optional<model::PdfObjectId> id = id_of(element);
        auto resolved = resolve_optional(document, element, limit());
        if (!resolved) return std::move(resolved).error();
        const pdf::Dictionary* annotation = *resolved ? (*resolved)->as_dictionary() : nullptr;
        if (annotation == nullptr) return std::nullopt;
        if (id && !visited_annotations.insert(*id).second) return std::nullopt;
        if (auto error = work_budget::charge(work_budget::Pass::Annotations, work_budget::kInspectionCost)) return error;
        auto subtype = resolved_name(document, *annotation, "Subtype", limit());
        if (!subtype) return std::move(subtype).error();
        if (*subtype == "Widget") {
            if (contains_key(*annotation, "A"))
                summary.widget_action.push_back(RuleFailure{label + " is a Widget containing /A", id});
            if (contains_key(*annotation, "AA"))
                summary.widget_additional_actions.push_back(RuleFailure{label + " is a Widget containing /AA", id});
        }
        if (const pdf::Object* action = annotation->get("A"))
            if (auto error = inspect_action_value_with_shape(*action, label + " /A", 0, false)) return error;
        return inspect_additional_actions(annotation->get("AA"), kAnnotationTriggers, label + " /AA", 0, false);
    }

    std::optional<PdfError> inspect_fields(const pdf::Dictionary& catalog) {
        const pdf::Object* stored = catalog.get("AcroForm");
        if (stored == nullptr) return std::nullopt;
        auto resolved = resolve_optional(document, *stored, limit());
        if (!resolved) return std::move(resolved).error();
        const pdf::Dictionary* form = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
        if (form == nullptr) return std::nullopt;
        return forms::for_each_form_field(
            document, *form, limit(), limits.max_object_count,
            [this](const pdf::Dictionary& field, const std::string& label, std::optional<model::PdfObjectId> id,
                   uint64_t depth) { return inspect_acro_form(field, label, id, depth); });
    }

    std::optional<PdfError> inspect_acro_form(const pdf::Dictionary& field, const std::string& label,
                                              std::optional<model::PdfObjectId> id, uint64_t depth) {
        if (contains_key(field, "AA"))
            summary.field_additional_actions.push_back(RuleFailure{label + " contains /AA", id});
        // A field's /AA may be a stream's dictionary.
        return inspect_additional_actions(field.get("AA"), kFieldTriggers, label + " /AA", depth, true);
    }

    template <size_t N>
    std::optional<PdfError> inspect_additional_actions(const pdf::Object* value,
                                                       const std::array<std::string_view, N>& triggers,
                                                       const std::string& label, uint64_t depth,
                                                       bool allow_stream) {
        if (value == nullptr) return std::nullopt;
        auto resolved = resolve_optional(document, *value, limit());
        if (!resolved) return std::move(resolved).error();
        const pdf::Object* object = *resolved;
        if (object == nullptr) return std::nullopt;
        const pdf::Dictionary* aa = allow_stream ? object->dictionary_or_stream() : object->as_dictionary();
        if (aa == nullptr) return std::nullopt;
        for (std::string_view key : triggers)
            if (const pdf::Object* action = aa->get(key))
                if (auto error = inspect_action_value_with_shape(*action, label + " /" + std::string(key), depth, false))
                    return error;
        return std::nullopt;
    }

    // One action and its /Next chain, depth first in chain order. The chain
    // is kept on an explicit stack: its length is the input's to choose. A
    // /Next link is iteration, not nesting: the whole chain has the depth of
    // the action that starts it, and loops end at the visited actions and at
    // the open /Next arrays.
    std::optional<PdfError> inspect_action_value_with_shape(const pdf::Object& value, const std::string& label,
                                                            uint64_t depth, bool allow_stream) {
        return inspect_action_chain(PendingAction{&value, root_label(label), depth, allow_stream, std::nullopt});
    }

    std::optional<PdfError> inspect_action_chain(PendingAction first) {
        std::vector<PendingAction> pending;
        pending.push_back(std::move(first));
        while (!pending.empty()) {
            if (PendingAction& open = pending.back(); open.chain != nullptr) {
                if (open.next == open.chain->size()) {
                    if (open.leave_array) open_next_arrays.erase(*open.leave_array);
                    pending.pop_back();
                    continue;
                }
                // Many actions may name one long /Next array of values
                // that are no actions: each value taken is charged.
                if (auto error = work_budget::charge(work_budget::Pass::Actions, work_budget::kVisitCost)) return error;
                const size_t i = open.next++;
                const PendingAction action{&(*open.chain)[i],
                                           extended(open.label, " /Next[" + std::to_string(i) + "]", literal_steps()),
                                           open.depth, false, std::nullopt};
                // `open` may dangle from here on.
                if (auto error = inspect_one_action(action, pending)) return error;
                continue;
            }
            PendingAction action = std::move(pending.back());
            pending.pop_back();
            if (auto error = inspect_one_action(action, pending)) return error;
        }
        return std::nullopt;
    }

    std::optional<PdfError> inspect_one_action(const PendingAction& pending_action, std::vector<PendingAction>& pending) {
        const std::string label = rendered(pending_action.label, literal_steps());
        if (pending_action.depth > limit()) return PdfError::reference_too_deep(limit());
        const std::optional<model::PdfObjectId> id = id_of(*pending_action.value);
        auto resolved = resolve_optional(document, *pending_action.value, limit());
        if (!resolved) return std::move(resolved).error();
        if (*resolved == nullptr) return std::nullopt;
        const pdf::Dictionary* action =
            pending_action.allow_stream ? (*resolved)->dictionary_or_stream() : (*resolved)->as_dictionary();
        if (action == nullptr) return std::nullopt;
        if (id && !visited_actions.insert(*id).second) return std::nullopt;
        if (auto error = work_budget::charge(work_budget::Pass::Actions, work_budget::kInspectionCost)) return error;

        auto type = resolved_name(document, *action, "S", limit());
        if (!type) return std::move(type).error();
        if (*type == "Rendition")
            if (auto error = inspect_rendition_media_clip(*action, label)) return error;
        if (!allowed_pdfa1(*type))
            summary.action_type_pdfa1.push_back(RuleFailure{label + " has a missing or forbidden /S", id});
        if (!allowed_pdfa23(*type))
            summary.action_type_pdfa23.push_back(RuleFailure{label + " has a missing or forbidden /S", id});
        if (*type == "Named") {
            auto named = resolved_name(document, *action, "N", limit());
            if (!named) return std::move(named).error();
            if (!listed_name(kNamedActions, *named))
                summary.named_action.push_back(RuleFailure{label + " has a missing or forbidden named action /N", id});
        }
        if (*type == "GoToR" || *type == "SubmitForm")
            if (auto error = inspect_action_file_spec(*action, label, id)) return error;
        return follow_next(*action, pending_action, pending);
    }

    std::optional<PdfError> follow_next(const pdf::Dictionary& action, const PendingAction& from,
                                        std::vector<PendingAction>& pending) {
        const pdf::Object* next = action.get("Next");
        if (next == nullptr) return std::nullopt;
        auto next_resolved = resolve_optional(document, *next, limit());
        if (!next_resolved) return std::move(next_resolved).error();
        if (*next_resolved == nullptr) return std::nullopt;
        if ((*next_resolved)->as_dictionary()) {
            pending.push_back(
                PendingAction{next, extended(from.label, " /Next", literal_steps()), from.depth, false, std::nullopt});
        } else if (const pdf::Array* chain = (*next_resolved)->as_array()) {
            const std::optional<model::PdfObjectId> array_id = id_of(*next);
            if (array_id && !open_next_arrays.insert(*array_id).second) return std::nullopt;
            pending.push_back(PendingAction{nullptr, from.label, from.depth, false, array_id, chain, 0});
        }
        return std::nullopt;
    }

    // The checks of a GoToR or SubmitForm action's /F file specification.
    std::optional<PdfError> inspect_action_file_spec(const pdf::Dictionary& action, const std::string& label,
                                                     std::optional<model::PdfObjectId> id) {
        const pdf::Object* stored = action.get("F");
        if (stored == nullptr) return std::nullopt;
        auto resolved = resolve_optional(document, *stored, limit());
        if (!resolved) return std::move(resolved).error();
        const pdf::Dictionary* spec = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
        const bool embeds = spec && contains_key(*spec, "EF");
        if (embeds && (!contains_key(*spec, "F") || !contains_key(*spec, "UF")))
            summary.file_spec_f_and_uf.push_back(
                RuleFailure{label + " /F embedded-file specification is missing /F or /UF", id});
        // Only a file specification written in the action is held to non-empty names.
        if (embeds && !stored->is_reference()) {
            auto f = has_non_empty_string_entry(document, *spec, "F", limit());
            if (!f) return std::move(f).error();
            bool named = *f;
            if (named) {
                auto uf = has_non_empty_string_entry(document, *spec, "UF", limit());
                if (!uf) return std::move(uf).error();
                named = *uf;
            }
            if (!named)
                summary.file_spec_f_and_uf_non_empty.push_back(
                    RuleFailure{label + " /F embedded-file specification is missing or has an empty /F or /UF", id});
        }
        auto embedded = file_spec::inspect(document, *stored, limits, label + " /F");
        if (!embedded) return std::move(embedded).error();
        if (*embedded) summary.embedded_file_spec_failures.push_back(std::move(**embedded));
        return std::nullopt;
    }

    std::optional<PdfError> inspect_rendition_media_clip(const pdf::Dictionary& action, const std::string& label) {
        auto rendition = dictionary_entry(action, "R");
        if (!rendition) return std::move(rendition).error();
        if (*rendition == nullptr) return std::nullopt;
        auto kind = resolved_name(document, **rendition, "S", limit());
        if (!kind) return std::move(kind).error();
        if (*kind != "MR") return std::nullopt;
        const pdf::Object* clip_value = (*rendition)->get("C");
        if (clip_value == nullptr) return std::nullopt;
        const std::optional<model::PdfObjectId> clip_id = id_of(*clip_value);
        auto clip = dictionary_entry(**rendition, "C");
        if (!clip) return std::move(clip).error();
        if (*clip == nullptr) return std::nullopt;

        bool has_ct = false;
        if (const pdf::Object* ct = (*clip)->get("CT")) {
            auto resolved = resolve_optional(document, *ct, limit());
            if (!resolved) return std::move(resolved).error();
            has_ct = *resolved && !(*resolved)->is_null();
        }
        auto alt = has_correct_media_clip_alt(**clip);
        if (!alt) return std::move(alt).error();
        if (clip_id && !visited_media_clips.insert(*clip_id).second) return std::nullopt;
        if (!has_ct) summary.media_clip_ct.push_back(RuleFailure{label + " media clip is missing /CT", clip_id});
        if (!*alt)
            summary.media_clip_alt.push_back(
                RuleFailure{label + " media clip is missing /Alt or /Alt has an incorrect value", clip_id});
        return std::nullopt;
    }

    // /Alt: an even-length array whose second members are non-empty strings.
    Result<bool, PdfError> has_correct_media_clip_alt(const pdf::Dictionary& clip) {
        const pdf::Object* stored = clip.get("Alt");
        if (stored == nullptr) return false;
        auto resolved = resolve_optional(document, *stored, limit());
        if (!resolved) return fail(std::move(resolved).error());
        const pdf::Array* alt = *resolved ? (*resolved)->as_array() : nullptr;
        if (alt == nullptr || alt->size() % 2 != 0) return false;
        for (size_t i = 1; i < alt->size(); i += 2) {
            auto text = resolve_optional(document, (*alt)[i], limit());
            if (!text) return fail(std::move(text).error());
            const pdf::String* s = *text ? (*text)->as_string() : nullptr;
            if (s == nullptr || s->bytes.empty()) return false;
        }
        return true;
    }

    std::optional<PdfError> inspect_outlines(const pdf::Dictionary& catalog) {
        auto outlines = dictionary_entry(catalog, "Outlines");
        if (!outlines) return std::move(outlines).error();
        if (*outlines == nullptr) return std::nullopt;
        const pdf::Object* first = (*outlines)->get("First");
        if (first == nullptr) return std::nullopt;
        return inspect_outline(*first, "outline item", 0);
    }

    // Depth first, each item's /A before its children, children before
    // siblings. Depth counts parent to child; siblings are iteration at one
    // depth, and a sibling chain that loops ends at the visited items.
    std::optional<PdfError> inspect_outline(const pdf::Object& value, const std::string& label, uint64_t depth) {
        std::vector<PendingItem> pending{PendingItem{&value, root_label(label), depth}};
        while (!pending.empty()) {
            PendingItem item = std::move(pending.back());
            pending.pop_back();
            if (item.depth > limit()) return PdfError::reference_too_deep(limit());
            const std::optional<model::PdfObjectId> id = id_of(*item.value);
            auto resolved = resolve_optional(document, *item.value, limit());
            if (!resolved) return std::move(resolved).error();
            const pdf::Dictionary* dictionary = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
            if (dictionary == nullptr) continue;
            if (id && !visited_outline_items.insert(*id).second) continue;
            summary.outline_entries.push_back(
                RuleFailure{rendered(item.label, literal_steps()) + " is an outline entry", id});
            if (const pdf::Object* action = dictionary->get("A"))
                if (auto error = inspect_action_chain(PendingAction{
                        action, extended(item.label, " /A", literal_steps()), item.depth, true, std::nullopt}))
                    return error;
            if (const pdf::Object* next = dictionary->get("Next"))
                pending.push_back(PendingItem{next, extended(item.label, " sibling", literal_steps()), item.depth});
            if (const pdf::Object* child = dictionary->get("First"))
                pending.push_back(PendingItem{child, extended(item.label, " child", literal_steps()), item.depth + 1});
        }
        return std::nullopt;
    }

    // The entry resolved to a dictionary or a stream's dictionary, else nullptr.
    Result<const pdf::Dictionary*, PdfError> dictionary_entry(const pdf::Dictionary& owner, std::string_view key) {
        const pdf::Dictionary* none = nullptr;
        const pdf::Object* stored = owner.get(key);
        if (stored == nullptr) return none;
        auto resolved = resolve_optional(document, *stored, limit());
        if (!resolved) return fail(std::move(resolved).error());
        return *resolved ? (*resolved)->dictionary_or_stream() : none;
    }
};

Result<ActionSummary, error::PdfError> inspect(const pdf::Document& document,
                                               const std::vector<page_tree::PageEntry>& pages,
                                               const model::SafetyLimits& limits) {
    auto catalog = catalog::resolve_catalog(document, limits);
    if (!catalog) return fail(std::move(catalog).error());
    if (*catalog == nullptr) return ActionSummary{};
    Inspector inspector{ActionSummary{}, document, pages, limits, {}, {}, {}, {}, {}, {}};
    if (auto error = inspector.run(**catalog, catalog::root_reference_id(document))) return fail(std::move(*error));
    return std::move(inspector.summary);
}

}  // namespace lumret::actions

/*
 * Checks a document's interactive form and its widget annotations and appends each rule failure to
 * a FormSummary. inspect resolves the catalog's /AcroForm, tests /NeedAppearances and XFA, then
 * walks the field tree with for_each_form_field, calling inspect_acro_form on each field. After
 * that it walks every page annotation, calling inspect_page_widgets. Both walks share one
 * StructureLookups. Any resolution error or exhausted work budget ends the whole inspection with
 * that error. The XFA test decodes the packet streams, charges their size and attribute counts to
 * the work budget, and scans the XML as a stream for a dynamicRender element whose text is
 * "required".
 */
#include "forms.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "annotations.h"
#include "catalog.h"
#include "content_support.h"
#include "object_resolution.h"
#include "platform/utf8.h"
#include "platform/xml.h"
#include "work_budget.h"

namespace lumret::forms {

namespace {

using error::PdfError;
using object_resolution::contains_key;
using object_resolution::has_non_empty_string_entry;
using object_resolution::resolve_optional;

// An array of fields still to visit, in the order the walk reaches them:
// the /Fields array, or the /Kids of the field labelled `label`. Its
// fields are taken one at a time, so that the walk holds one label for
// each level open rather than one for each field waiting.
struct PendingFields {
    // The array being taken. It points into the document and is not owned.
    const pdf::Array* fields = nullptr;
    // Index of the next value to take. When it equals the array's size, the entry is popped on the
    // next turn of the loop.
    size_t next = 0;
    std::string label;   // the parent's label; empty for /Fields
    // Checked against max_reference_depth before any value of this array is charged or visited.
    uint64_t depth = 0;  // the depth of the fields in the array
    // True only for the /Fields array. Its entries count as fields without /T and are labelled
    // "AcroForm field N" rather than by a parent label.
    bool top_level = false;
};

// Appends the /AcroForm findings: /NeedAppearances and dynamic XFA.
std::optional<PdfError> inspect_form_dictionary(const pdf::Document& document, const pdf::Dictionary& form,
                                                std::optional<model::PdfObjectId> form_id,
                                                const model::SafetyLimits& limits, FormSummary& summary) {
    // Only an absent key, a value resolving to nothing, null or false is accepted. True, a number
    // or any other type adds a finding, since as_bool yields nothing for them.
    if (const pdf::Object* stored = form.get("NeedAppearances")) {
        auto value = resolve_optional(document, *stored, limits.max_reference_depth);
        if (!value) return std::move(value).error();
        const pdf::Object* v = *value;
        const bool harmless = v == nullptr || v->is_null() || (v->as_bool() && !*v->as_bool());
        if (!harmless)
            summary.need_appearances.push_back(
                RuleFailure{"the catalog AcroForm has /NeedAppearances true or a non-boolean value", form_id});
    }
    // An absent /XFA reaches xfa_is_dynamic as null and yields false.
    auto dynamic = xfa_is_dynamic(document, form.get("XFA"), limits.max_decoded_stream_size,
                                  limits.max_reference_depth);
    if (!dynamic) return std::move(dynamic).error();
    if (*dynamic) summary.dynamic_xfa.push_back(RuleFailure{"the catalog AcroForm contains dynamic XFA", form_id});
    return std::nullopt;
}

// A field's /TU needs a language from its structure element or the catalog.
std::optional<PdfError> inspect_acro_form(const pdf::Document& document, const pdf::Dictionary& field,
                                          const std::string& label, std::optional<model::PdfObjectId> id,
                                          bool catalog_lang, const model::SafetyLimits& limits,
                                          annotations::StructureLookups& lookups, FormSummary& summary) {
    const uint64_t limit = limits.max_reference_depth;
    // The structure element is resolved before /TU is read, so a failing lookup returns an error
    // even for a field without /TU.
    auto element = annotations::annotation_structure_element(document, field, limits, lookups);
    if (!element) return std::move(element).error();
    bool element_lang = false;
    if (*element)
        if (const pdf::Object* lang = (*element)->get("Lang")) {
            auto resolved = resolve_optional(document, *lang, limit);
            if (!resolved) return std::move(resolved).error();
            // Any resolved non-null value counts as a language, whatever its type or content.
            element_lang = *resolved && !(*resolved)->is_null();
        }
    const pdf::Object* tu = field.get("TU");
    if (tu == nullptr) return std::nullopt;
    auto resolved = resolve_optional(document, *tu, limit);
    if (!resolved) return std::move(resolved).error();
    // A /TU that resolves to nothing or to null raises no finding. catalog_lang reflects only the
    // key's presence.
    if (*resolved == nullptr || (*resolved)->is_null() || catalog_lang || element_lang) return std::nullopt;
    summary.field_tu_language.push_back(
        RuleFailure{label + " has /TU without an associated structure or catalog /Lang", id});
    return std::nullopt;
}

// A widget whose /Rect has no area needs no appearance.
Result<bool, PdfError> zero_area_rect(const pdf::Document& document, const pdf::Dictionary& widget, uint64_t limit) {
    const pdf::Object* stored = widget.get("Rect");
    // A missing /Rect, a non-array, a wrong length or a non-numeric entry all count as having
    // area, so the widget still needs an appearance.
    if (stored == nullptr) return false;
    auto resolved = resolve_optional(document, *stored, limit);
    if (!resolved) return fail(std::move(resolved).error());
    const pdf::Array* rect = *resolved ? (*resolved)->as_array() : nullptr;
    if (rect == nullptr || rect->size() != 4) return false;
    double v[4];
    for (size_t i = 0; i < 4; ++i) {
        auto number = object_number((*rect)[i]);
        if (!number) return false;
        v[i] = *number;
    }
    // Both corners must coincide on both axes, within an absolute DBL_EPSILON. [10 20 10 20] gives
    // true, but [10 20 10 50], with zero width and a height of 30, gives false.
    return std::fabs(v[0] - v[2]) <= DBL_EPSILON && std::fabs(v[1] - v[3]) <= DBL_EPSILON;
}

// One annotation of the page walk: a Widget's tagging, description and appearance.
std::optional<PdfError> inspect_page_widgets(const pdf::Document& document,
                                             const content_support::AnnotationVisit& visit,
                                             const model::SafetyLimits& limits,
                                             annotations::StructureLookups& lookups, FormSummary& summary) {
    const uint64_t limit = limits.max_reference_depth;
    const pdf::Dictionary& widget = *visit.annotation;
    auto subtype = object_resolution::resolved_name(document, widget, "Subtype", limit);
    if (!subtype) return std::move(subtype).error();
    // Any other subtype, or a missing one, returns with no finding.
    if (*subtype != "Widget") return std::nullopt;

    // For example, "Widget annotation 3 on page 2 ", to which each finding's text is appended.
    const std::string prefix = "Widget annotation " + std::to_string(visit.position) + " on page " +
                               std::to_string(visit.page_number) + " ";
    auto push = [&](report::FindingList& list, const char* text) {
        // Each finding is recorded against the annotation's object id from the visit.
        list.add(visit.object_id, [&] { return prefix + text; });
    };

    auto flags = object_resolution::resolved_integer(document, widget, "F", limit);
    if (!flags) return std::move(flags).error();
    // Bit value 2 of /F is the annotation Hidden flag. A missing /F leaves the widget not hidden.
    const bool hidden = *flags && (**flags & 2) != 0;
    auto outside = annotations::annotation_is_outside_crop_box(document, *visit.page, widget, limits);
    if (!outside) return std::move(outside).error();
    auto element = annotations::annotation_structure_element(document, widget, limits, lookups);
    if (!element) return std::move(element).error();

    // Hidden widgets and widgets outside the crop box skip the tagging and description checks, but
    // they still get the appearance check below.
    if (!hidden && !*outside) {
        auto type = annotations::annotation_struct_parent_standard_type(document, *element, limits, lookups);
        if (!type) return std::move(type).error();
        if (*type != "Form") push(summary.widget_form_tag, "is not nested within a Form structure element");
    }
    bool alt = false;
    if (*element) {
        // A non-empty /Alt on the enclosing structure element stands in for /TU.
        auto found = has_non_empty_string_entry(document, **element, "Alt", limit);
        if (!found) return std::move(found).error();
        alt = *found;
    }
    if (!hidden && !*outside && !alt) {
        // The /TU search also follows inheritance from the widget's field. See
        // widget_has_non_empty_tu.
        auto tu = widget_has_non_empty_tu(document, widget, limits);
        if (!tu) return std::move(tu).error();
        if (!*tu)
            push(summary.widget_tu_alt,
                 "has neither a non-empty inherited /TU entry nor a non-empty /Alt entry in its enclosing structure "
                 "element");
    }

    auto zero = zero_area_rect(document, widget, limit);
    if (!zero) return std::move(zero).error();
    bool usable_appearance = false;
    // A zero-area widget is exempt. Otherwise /AP is accepted when it resolves to any dictionary;
    // its contents are not examined.
    if (!*zero)
        if (const pdf::Object* ap = widget.get("AP")) {
            auto resolved = resolve_optional(document, *ap, limit);
            if (!resolved) return std::move(resolved).error();
            usable_appearance = *resolved && (*resolved)->as_dictionary();
        }
    if (!*zero && !usable_appearance) push(summary.widget_appearance, "has no appearance dictionary");
    return std::nullopt;
}

bool is_config_name(const pdf::Object& value) {
    // XFA packet names are strings here, and only the exact bytes "config" match.
    const pdf::String* s = value.as_string();
    return s && s->bytes == "config";
}

}  // namespace

Result<FormSummary, error::PdfError> inspect(const pdf::Document& document,
                                             const std::vector<page_tree::PageEntry>& pages,
                                             const model::SafetyLimits& limits) {
    FormSummary summary;
    annotations::StructureLookups lookups;  // shared by the field and the widget walks
    auto catalog = catalog::resolve_catalog(document, limits);
    if (!catalog) return fail(std::move(catalog).error());
    if (*catalog)
        if (const pdf::Object* stored = (*catalog)->get("AcroForm")) {
            // Only an indirect /AcroForm gives its findings an object id; a direct dictionary
            // leaves form_id empty.
            std::optional<model::PdfObjectId> form_id;
            if (const pdf::ObjectRef* ref = stored->as_reference())
                form_id = model::PdfObjectId{ref->number, ref->generation};
            auto resolved = resolve_optional(document, *stored, limits.max_reference_depth);
            if (!resolved) return fail(std::move(resolved).error());
            // A stream's dictionary is accepted too. If /AcroForm is of any other type, the form
            // checks are skipped, but page widgets are still inspected.
            if (const pdf::Dictionary* form = *resolved ? (*resolved)->dictionary_or_stream() : nullptr) {
                if (auto error = inspect_form_dictionary(document, *form, form_id, limits, summary))
                    return fail(std::move(*error));
                // Only the presence of the catalog's /Lang key counts, not its value.
                const bool catalog_lang = contains_key(**catalog, "Lang");
                auto error = for_each_form_field(
                    document, *form, limits.max_reference_depth, limits.max_object_count,
                    [&](const pdf::Dictionary& field, const std::string& label,
                        std::optional<model::PdfObjectId> id, uint64_t) {
                        // The field's depth, the last argument, is not used by this check.
                        return inspect_acro_form(document, field, label, id, catalog_lang, limits, lookups,
                                                 summary);
                    });
                if (error) return fail(std::move(*error));
            }
        }
    // The annotation walk gets its own visited set, separate from the one in for_each_form_field.
    std::set<model::PdfObjectId> visited;
    auto error = content_support::for_each_page_annotation(
        document, pages, limits, visited,
        [&](const content_support::AnnotationVisit& visit) {
            return inspect_page_widgets(document, visit, limits, lookups, summary);
        });
    if (error) return fail(std::move(*error));
    return summary;
}

std::optional<error::PdfError> for_each_form_field(const pdf::Document& document, const pdf::Dictionary& form,
                                                   uint64_t max_reference_depth, uint64_t max_object_count,
                                                   const FieldVisitor& visitor) {
    const pdf::Object* stored = form.get("Fields");
    // A missing or non-array /Fields gives no error and no visits.
    if (stored == nullptr) return std::nullopt;
    auto fields = resolve_optional(document, *stored, max_reference_depth);
    if (!fields) return std::move(fields).error();
    const pdf::Array* array = *fields ? (*fields)->as_array() : nullptr;
    if (array == nullptr) return std::nullopt;

    // Depth first, each field before its kids, kids in order: the stack
    // holds the arrays still being taken, the innermost on top.
    std::set<model::PdfObjectId> visited;
    // Fields written in place are visited each time they are reached, and
    // /Kids arrays shared by reference can reach them along exponentially
    // many paths: each field visited is charged to the work budget, and so
    // is each value taken from an array, since many fields may share one
    // long /Kids array of values that are no fields.
    std::vector<PendingFields> pending{PendingFields{array, 0, {}, 0, true}};
    while (!pending.empty()) {
        // This is a reference into `pending`. The push_back below may reallocate it, which is why
        // depth and top_level are copied first and the label is built before the visitor runs.
        PendingFields& open = pending.back();
        if (open.next == open.fields->size()) {
            pending.pop_back();
            continue;
        }
        const size_t position = open.next++;
        const pdf::Object& value = (*open.fields)[position];
        const uint64_t depth = open.depth;
        const bool top_level = open.top_level;
        // The depth check comes before any charge, so a too-deep array fails as soon as its first
        // value is taken.
        if (depth > max_reference_depth) return PdfError::reference_too_deep(max_reference_depth);
        if (auto error = work_budget::charge(work_budget::Pass::Fields, work_budget::kVisitCost)) return error;
        std::optional<model::PdfObjectId> id;
        if (const pdf::ObjectRef* ref = value.as_reference())
            id = model::PdfObjectId{ref->number, ref->generation};
        uint64_t followed = 0;
        // `followed` counts the references hopped while resolving. The first hop is covered by the
        // visit cost, and only the hops beyond it are charged.
        auto resolved = resolve_optional(document, value, max_reference_depth, followed);
        if (!resolved) return std::move(resolved).error();
        if (followed > 1) {
            if (auto error = work_budget::charge(work_budget::Pass::Fields,
                                                 (followed - 1) * work_budget::kReferenceHopCost))
                return error;
        }
        const pdf::Dictionary* dictionary = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
        // Values that are not dictionaries are skipped, but the visit cost has already been
        // charged for them.
        if (dictionary == nullptr) continue;
        // A kid without /T is a widget annotation, not a field.
        if (!top_level && !contains_key(*dictionary, "T")) continue;
        // An indirect field reached again by another path is visited only once. A direct field has
        // no id and is visited on every path.
        if (id && !visited.insert(*id).second) continue;
        if (auto error = work_budget::charge(work_budget::Pass::Fields, work_budget::kInspectionCost)) return error;
        // The label records the path by array position, counting skipped values too. The second
        // value in the /Kids of the first field is labelled "AcroForm field 0 child 1".
        std::string label = top_level ? "AcroForm field " + std::to_string(position)
                                      : open.label + " child " + std::to_string(position);
        // `open` may dangle from here on.
        if (auto error = visitor(*dictionary, label, id, depth)) return error;
        const pdf::Object* kids_stored = dictionary->get("Kids");
        if (kids_stored == nullptr) continue;
        auto kids = resolve_optional(document, *kids_stored, max_reference_depth);
        if (!kids) return std::move(kids).error();
        const pdf::Array* kid_array = *kids ? (*kids)->as_array() : nullptr;
        // An empty or non-array /Kids adds no stack entry.
        if (kid_array == nullptr || kid_array->empty()) continue;
        // The label is moved into the child entry, where it becomes the prefix for every child's
        // label.
        pending.push_back(PendingFields{kid_array, 0, std::move(label), depth + 1, false});
    }
    return std::nullopt;
}

Result<bool, error::PdfError> xfa_is_dynamic(const pdf::Document& document, const pdf::Object* xfa,
                                             uint64_t max_decoded_stream_size, uint64_t max_reference_depth) {
    if (xfa == nullptr) return false;
    auto resolved = resolve_optional(document, *xfa, max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return false;
    // A single stream holds the whole XFA and is tested directly.
    if (const pdf::StreamBody* stream = (*resolved)->as_stream())
        return xfa_stream_is_dynamic(document, *stream, max_decoded_stream_size);
    const pdf::Array* packets = (*resolved)->as_array();
    // Any type other than a stream or an array counts as not dynamic.
    if (packets == nullptr) return false;

    // Each packet stream once: its answer is the same however often the
    // array names it, and each test may decode and parse 32 MB of XML.
    std::vector<const pdf::StreamBody*> streams;
    std::set<const pdf::StreamBody*> collected;
    std::optional<size_t> config;
    for (size_t i = 0; i < packets->size(); ++i) {
        auto element = resolve_optional(document, (*packets)[i], max_reference_depth);
        if (!element) return fail(std::move(element).error());
        if (*element == nullptr) continue;
        // The array alternates packet names and packet streams. Only odd positions are collected
        // as packets, and each stream is kept once in the order it first appears.
        if (i % 2 == 1) {
            if (const pdf::StreamBody* stream = (*element)->as_stream())
                if (collected.insert(stream).second) streams.push_back(stream);
        } else if (is_config_name(**element)) {
            // A later "config" name replaces an earlier one. If it is the final element, it clears
            // config. For example, [config s1 x s2 config] leaves no configuration packet.
            config = i + 1 < packets->size() ? std::optional<size_t>(i + 1) : std::nullopt;
        }
    }
    // The configuration packet decides when there is one.
    if (config) {
        auto packet = resolve_optional(document, (*packets)[*config], max_reference_depth);
        if (!packet) return fail(std::move(packet).error());
        // If the configuration packet resolves to a stream, its answer is final. Otherwise every
        // collected packet is tested.
        if (*packet)
            if (const pdf::StreamBody* stream = (*packet)->as_stream())
                return xfa_stream_is_dynamic(document, *stream, max_decoded_stream_size);
    }
    for (const pdf::StreamBody* stream : streams) {
        auto dynamic = xfa_stream_is_dynamic(document, *stream, max_decoded_stream_size);
        // Returns the first error or the first true answer. Later packets are not decoded.
        if (!dynamic || *dynamic) return dynamic;
    }
    return false;
}

Result<bool, error::PdfError> xfa_stream_is_dynamic(const pdf::Document& document, const pdf::StreamBody& stream,
                                                    uint64_t max_decoded_stream_size) {
    work_budget::earn(document, stream);
    uint64_t work = 0;
    // `work` receives the decoder's own measure of work done, which is compared with the output
    // size below.
    auto data = pdf::decode_stream(document, stream, max_decoded_stream_size, &work);
    // The output is charged as scanned below; the steps before it, and a
    // decode that fails after much work, cost what they produced.
    if (!data && data.error().kind == pdf::DecodeErrorKind::LimitExceeded)
        return fail(PdfError::xfa_stream_too_large(max_decoded_stream_size));
    const uint64_t scanned = data ? data->size() : 0;
    // For example, work 1000 with 600 bytes out charges 400 × kDecodedByteCost here, while the 600
    // bytes are charged below at kXfaByteCost.
    if (work > scanned)
        if (auto error = work_budget::charge(work_budget::Pass::Xfa, (work - scanned) * work_budget::kDecodedByteCost))
            return fail(std::move(*error));
    if (!data) return false;
    if (auto error = work_budget::charge(work_budget::Pass::Xfa, data->size() * work_budget::kXfaByteCost))
        return fail(std::move(*error));
    // Data that is not valid UTF-8 is treated as not dynamic rather than as an error.
    if (!utf8::is_valid(*data)) return false;
    // A namespace declaration costs the parser what an attribute does, and
    // prefixed attributes cost it more with every prefix bound: the two
    // count together.
    const xml::AttributeCounts written = xml::count_attributes(*data, kMaxXfaAttributes);
    // The count is compared against the same cap it was given, and exceeding that cap is an error.
    if (written.attributes + written.namespace_declarations > kMaxXfaAttributes)
        return fail(PdfError::xfa_too_many_attributes(kMaxXfaAttributes));
    if (auto error = work_budget::charge(work_budget::Pass::Xfa, (written.attributes + written.namespace_declarations) *
                                                                     work_budget::kXfaAttributeCost))
        return fail(std::move(*error));
    // A streaming search: a packet of millions of elements needs no tree.
    auto dynamic = xml::has_element_with_first_text(*data, "dynamicRender", "required", kMaxXfaNestingDepth);
    // Only too-deep nesting becomes an error. Any other XML failure, like a search that finds
    // nothing, gives false.
    if (!dynamic && dynamic.error().too_deep) return fail(PdfError::xfa_nesting_too_deep(kMaxXfaNestingDepth));
    // True only when a dynamicRender element exists whose first text is "required".
    return dynamic && *dynamic;
}

Result<bool, error::PdfError> widget_has_non_empty_tu(const pdf::Document& document, const pdf::Dictionary& widget,
                                                      const model::SafetyLimits& limits) {
    const pdf::Dictionary* start = &widget;
    if (const pdf::Object* parent = widget.get("Parent")) {
        auto resolved = resolve_optional(document, *parent, limits.max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        const pdf::Dictionary* field = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
        // When the /Parent has /FT, the search starts at that field; otherwise it starts at the
        // widget itself.
        if (field && field->has("FT")) start = field;
    }
    auto tu = object_resolution::walk_inherited(document, *start, limits, "TU",
                                                object_resolution::inherited_non_empty_text);
    if (!tu) return fail(std::move(tu).error());
    // When the inherited walk finds no /TU at all, the result is false.
    return tu->value_or(false);
}

// A non-numeric object gives none, which zero_area_rect treats as a rectangle with area.
std::optional<double> object_number(const pdf::Object& value) { return value.as_number(); }

}  // namespace lumret::forms

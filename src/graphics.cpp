/*
 * Collects graphics-state findings for one document into a GraphicsSummary: first the ExtGState
 * dictionaries and XObjects that content execution reports as used, then the page dictionaries,
 * then every dictionary object in the file. One Inspection holds the document, the limits, the
 * summary being filled and a per-halftone cache. Each of its methods appends to the summary's
 * lists and returns true, and fails only when an object cannot be resolved within the reference
 * depth. inspect drives them in a fixed order: content rendering intents, ExtGState uses
 * deduplicated by key and by dictionary, XObject uses, pages numbered from 1, and the
 * whole-document scan last.
 */
#include "graphics.h"

#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "object_resolution.h"
#include "platform/utf8.h"

namespace lumret::graphics {

namespace {

using error::PdfError;
using model::PdfObjectId;
using object_resolution::contains_key;
using object_resolution::ResourceKey;

// The identifier of a resource reached through an indirect reference; a resource held directly in
// a resources dictionary has none, so its findings carry no object.
std::optional<PdfObjectId> id_of(const ResourceKey& key) {
    const auto* indirect = std::get_if<ResourceKey::Indirect>(&key.value);
    return indirect ? std::optional<PdfObjectId>(indirect->id) : std::nullopt;
}

// Shortest single-precision text that reads back the same, never with an
// exponent: 0.5, 0, 2.
std::string float_text(float value) {
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // Should the conversion report an error, the text falls back to "0".
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

// The four standard rendering intent names; any other name found as /RI or /Intent is reported.
bool standard_intent(std::string_view name) {
    return name == "RelativeColorimetric" || name == "AbsoluteColorimetric" || name == "Perceptual" ||
           name == "Saturation";
}

// The blend mode names inspect_extgstate accepts; a name outside this list gives a blend_mode
// finding whatever the PDF/A-1 check says.
bool supported_blend_mode(std::string_view name) {
    static constexpr std::string_view modes[] = {
        "Normal",    "Compatible", "Multiply",   "Screen",     "Overlay",   "Darken",
        "Lighten",   "ColorDodge", "ColorBurn",  "HardLight",  "SoftLight", "Difference",
        "Exclusion", "Hue",        "Saturation", "Color",      "Luminosity"};
    for (std::string_view mode : modes)
        if (mode == name) return true;
    return false;
}

// What one halftone gives the findings of each graphics state that uses it.
// Of its colorant halftones (type 5) the transfer function findings keep
// the first message and one that differs from it: the list keeps its first
// finding and whether all are equal, so these two say what all of them say.
struct HalftoneFindings {
    std::optional<int64_t> type;  // /HalftoneType when an integer
    bool named = false;           // has /HalftoneName
    // Transfer function message of the halftone itself, judged as having no colorant.
    std::optional<std::string> root;
    // First colorant message among a type 5 halftone's entries, and below it the first later one
    // whose text differs.
    std::optional<std::string> first_component;
    std::optional<std::string> other_component;
};

// The summary and the halftone cache live for one call to inspect, so a halftone reached from
// several graphics states is read only on its first use.
struct Inspection {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    GraphicsSummary summary;
    // By halftone: many graphics states may share one halftone of many
    // colorants (a dictionary of many entries, searched key by key), which
    // is then read once.
    std::unordered_map<const pdf::Dictionary*, HalftoneFindings> halftones{};

    uint64_t depth() const { return limits.max_reference_depth; }

    // Gives nullptr when the key is absent; a resolution error, including too deep a chain of
    // references, is passed back.
    Result<const pdf::Object*, PdfError> resolved_entry(const pdf::Dictionary& d, std::string_view key) {
        const pdf::Object* value = d.get(key);
        if (!value) return static_cast<const pdf::Object*>(nullptr);
        return object_resolution::resolve_optional(document, *value, depth());
    }

    // Adds one finding when the entry resolves to a number that differs from 1 by at least 1e-6
    // once narrowed to float: /ca 0.5 gives "used ExtGState dictionary has fill alpha 0.5 instead
    // of 1". An absent entry, a non-number or NaN adds nothing; only a resolution failure fails.
    Result<bool, PdfError> inspect_alpha(const pdf::Dictionary& d, std::string_view key,
                                         const std::optional<PdfObjectId>& id, std::string_view word,
                                         report::FindingList& list) {
        auto value = resolved_entry(d, key);
        if (!value) return fail(std::move(value).error());
        if (!*value) return true;
        std::optional<float> alpha;
        if (const pdf::Real* r = (*value)->as_real()) alpha = static_cast<float>(r->value);
        if (const int64_t* i = (*value)->as_integer()) alpha = static_cast<float>(*i);
        if (!alpha || std::isnan(*alpha)) return true;
        if (std::fabs(*alpha - 1.0f) >= 1e-6f)
            list.push_back({"used ExtGState dictionary has " + std::string(word) + " alpha " + float_text(*alpha) +
                                " instead of 1",
                            id});
        return true;
    }

    // Adds a transparency_group finding when /Group resolves to a dictionary whose /S names
    // Transparency; a missing or non-dictionary group adds nothing.
    Result<bool, PdfError> inspect_group(const pdf::Dictionary& d, std::string_view subject,
                                         const std::optional<PdfObjectId>& id) {
        auto group = resolved_entry(d, "Group");
        if (!group) return fail(std::move(group).error());
        const pdf::Dictionary* g = *group ? (*group)->as_dictionary() : nullptr;
        if (!g) return true;
        auto s = object_resolution::resolved_name(document, *g, "S", depth());
        if (!s) return fail(std::move(s).error());
        if (*s == "Transparency") summary.transparency_group.push_back({std::string(subject) + " contains a transparency group", id});
        return true;
    }

    // /RI is read when present, else /Intent, so a dictionary with both is judged by /RI alone.
    // When no name results, nothing is added.
    Result<bool, PdfError> inspect_rendering_intent(const pdf::Dictionary& d, const std::optional<PdfObjectId>& id,
                                                    std::string_view subject) {
        const std::string_view key = d.has("RI") ? "RI" : "Intent";
        auto intent = object_resolution::resolved_name(document, d, key, depth());
        if (!intent) return fail(std::move(intent).error());
        if (*intent && !standard_intent(**intent))
            summary.rendering_intent.push_back(
                {std::string(subject) + " uses rendering intent /" + utf8::lossy(**intent), id});
        return true;
    }

    // The message of the halftone's transfer function finding, if it has one.
    Result<std::optional<std::string>, PdfError> halftone_transfer_function_message(
        const pdf::Dictionary& halftone, const std::optional<std::string>& colorant) {
        auto function = resolved_entry(halftone, "TransferFunction");
        if (!function) return fail(std::move(function).error());
        // A /TransferFunction that is explicitly null counts as absent.
        const bool has_function = *function && !(*function)->is_null();
        // The root (no colorant) and the four process colorants are wrong when they carry a
        // function, /Default never is, and any other colorant is wrong when it lacks one. Colorant
        // Spot1 without a function gives "a /Spot1 halftone has an invalid /TransferFunction
        // entry".
        bool wrong;
        if (!colorant) {
            wrong = has_function;
        } else if (*colorant == "Cyan" || *colorant == "Magenta" || *colorant == "Yellow" || *colorant == "Black") {
            wrong = has_function;
        } else if (*colorant == "Default") {
            wrong = false;
        } else {
            wrong = !has_function;
        }
        if (!wrong) return std::optional<std::string>();
        return std::optional<std::string>("a" + (colorant ? " /" + utf8::lossy(*colorant) : std::string(" root")) +
                                          " halftone has an invalid /TransferFunction entry");
    }

    // Returns a pointer into the cache; unordered_map elements keep their addresses as later
    // halftones are inserted, so it stays valid for the whole inspection. An error caches nothing,
    // so the halftone is read again on its next use.
    Result<const HalftoneFindings*, PdfError> halftone_findings(const pdf::Dictionary& halftone) {
        if (auto known = halftones.find(&halftone); known != halftones.end()) return &known->second;
        HalftoneFindings found;
        const pdf::Object* type = halftone.get("HalftoneType");
        if (const int64_t* value = type ? type->as_integer() : nullptr) found.type = *value;
        found.named = contains_key(halftone, "HalftoneName");
        auto root = halftone_transfer_function_message(halftone, std::nullopt);
        if (!root) return fail(std::move(root).error());
        found.root = std::move(*root);
        // Only type 5 halftones have colorant entries; for any other type the root message is the
        // whole result.
        if (found.type != 5) return &halftones.emplace(&halftone, std::move(found)).first->second;
        // Each entry is tried as a colorant, its key as the colorant name; entries that resolve to
        // neither a dictionary nor a stream, such as /HalftoneType, are skipped.
        for (const pdf::DictEntry& entry : halftone.entries) {
            auto component = object_resolution::resolve_optional(document, entry.value, depth());
            if (!component) return fail(std::move(component).error());
            const pdf::Dictionary* c = *component ? (*component)->dictionary_or_stream() : nullptr;
            if (!c) continue;
            auto message = halftone_transfer_function_message(*c, entry.key.str());
            if (!message) return fail(std::move(message).error());
            if (!*message) continue;
            if (!found.first_component)
                found.first_component = std::move(*message);
            else if (!found.other_component && **message != *found.first_component)
                found.other_component = std::move(*message);
        }
        return &halftones.emplace(&halftone, std::move(found)).first->second;
    }

    // Every finding of one graphics state carries its identifier, or none for a direct dictionary.
    // The mere presence of /HTP or /TR gives a finding, whatever the value.
    Result<bool, PdfError> inspect_extgstate(const pdf::Dictionary& d, const std::optional<PdfObjectId>& id) {
        if (contains_key(d, "HTP")) summary.halftone_phase.push_back({"a used ExtGState dictionary contains /HTP", id});
        if (contains_key(d, "TR")) summary.transfer_function.push_back({"used ExtGState dictionary contains /TR", id});
        if (contains_key(d, "TR2")) {
            // A /TR2 whose resolved name is missing or other than Default is reported; /SMask is
            // judged the same way against None.
            auto tr2 = object_resolution::resolved_name(document, d, "TR2", depth());
            if (!tr2) return fail(std::move(tr2).error());
            if (*tr2 != "Default")
                summary.transfer_function2.push_back({"used ExtGState dictionary has /TR2 other than /Default", id});
        }
        if (contains_key(d, "SMask")) {
            auto mask = object_resolution::resolved_name(document, d, "SMask", depth());
            if (!mask) return fail(std::move(mask).error());
            if (*mask != "None")
                summary.extgstate_soft_mask.push_back({"used ExtGState dictionary has /SMask other than /None", id});
        }
        if (contains_key(d, "BM")) {
            auto mode = object_resolution::resolved_name(document, d, "BM", depth());
            if (!mode) return fail(std::move(mode).error());
            // A name can give two findings: Multiply is outside PDF/A-1's set yet supported, while
            // an unknown name fails both.
            if (*mode) {
                const std::string text = utf8::lossy(**mode);
                if (**mode != "Normal" && **mode != "Compatible")
                    summary.blend_mode_pdfa1.push_back(
                        {"used ExtGState dictionary has /BM /" + text + " outside PDF/A-1's allowed set", id});
                if (!supported_blend_mode(**mode))
                    summary.blend_mode.push_back({"used ExtGState dictionary has unsupported blend mode /" + text, id});
            }
        }
        auto alpha = inspect_alpha(d, "CA", id, "stroke", summary.stroke_alpha);
        if (!alpha) return alpha;
        alpha = inspect_alpha(d, "ca", id, "fill", summary.fill_alpha);
        if (!alpha) return alpha;
        auto intent = inspect_rendering_intent(d, id, "used ExtGState");
        if (!intent) return intent;

        // /HT may be a dictionary or a stream; anything else ends the check with success.
        auto ht = resolved_entry(d, "HT");
        if (!ht) return fail(std::move(ht).error());
        const pdf::Dictionary* h = *ht ? (*ht)->dictionary_or_stream() : nullptr;
        if (!h) return true;
        auto found = halftone_findings(*h);
        if (!found) return fail(std::move(found).error());
        const HalftoneFindings& halftone = **found;
        // A /HalftoneType that is missing or not an integer gives no type finding.
        if (halftone.type && *halftone.type != 1 && *halftone.type != 5)
            summary.halftone_type.push_back(
                {"a halftone dictionary has /HalftoneType " + std::to_string(*halftone.type) + " instead of 1 or 5",
                 id});
        if (halftone.named) summary.halftone_name.push_back({"a halftone dictionary contains /HalftoneName", id});
        // The root and colorant messages each become a separate finding, all with this graphics
        // state's identifier.
        for (const std::optional<std::string>* message :
             {&halftone.root, &halftone.first_component, &halftone.other_component})
            if (*message) summary.halftone_transfer_function.push_back({**message, id});
        return true;
    }

    // An XObject that is neither a dictionary nor a stream is skipped.
    Result<bool, PdfError> inspect_xobject(const content_support::XObjectUse& use) {
        const pdf::Dictionary* d = use.object.dictionary_or_stream();
        if (!d) return true;
        const std::optional<PdfObjectId> id = id_of(use.key);
        if (contains_key(*d, "SMask"))
            summary.xobject_soft_mask.push_back({"invoked XObject dictionary contains /SMask", id});
        auto subtype = object_resolution::resolved_name(document, *d, "Subtype", depth());
        if (!subtype) return fail(std::move(subtype).error());
        // The group check runs for Form XObjects and also for anything used as an appearance,
        // whatever its /Subtype.
        if (*subtype == "Form" || use.as_appearance) {
            auto group = inspect_group(*d, "invoked Form", id);
            if (!group) return group;
        }
        // Images are checked for rendering intent only when painted by Do, or used as an alternate
        // image or a soft mask.
        if (*subtype == "Image" && (use.invoked_by_do || use.as_alternate_image || use.as_soft_mask)) {
            auto intent = inspect_rendering_intent(*d, id, "invoked image");
            if (!intent) return intent;
        }
        return true;
    }

    // Every page's /Group is checked. A page listed in transparency_pages must also have a /Group
    // dictionary whose /S is Transparency and which has /CS, or it gets a group_color_space_2
    // finding. Page numbers start at 1, matching inspect's count.
    Result<bool, PdfError> inspect_page(const pdf::Dictionary& page, uint32_t number,
                                        const std::optional<PdfObjectId>& id,
                                        const std::set<uint32_t>& transparency_pages) {
        auto group = inspect_group(page, "page", id);
        if (!group) return group;
        if (!transparency_pages.count(number)) return true;
        bool blended = false;
        auto g = resolved_entry(page, "Group");
        if (!g) return fail(std::move(g).error());
        if (const pdf::Dictionary* gd = *g ? (*g)->as_dictionary() : nullptr) {
            auto s = object_resolution::resolved_name(document, *gd, "S", depth());
            if (!s) return fail(std::move(s).error());
            blended = *s == "Transparency" && contains_key(*gd, "CS");
        }
        if (!blended)
            summary.group_color_space_2.push_back(
                {"page contains transparency without a /Group /CS blending colour space", id});
        return true;
    }

    // Every dictionary object of the file, used or not: halftone phase and
    // halftone dictionaries anywhere count.
    void scan_document() {
        // Only objects for which as_dictionary() gives a dictionary are examined, and values
        // nested inside them are not searched. A graphics state already reported through its use
        // is reported again here under its own identifier.
        for (const auto& [ref, object] : document.objects) {
            const pdf::Dictionary* d = object.as_dictionary();
            if (!d) continue;
            const PdfObjectId id{ref.number, ref.generation};
            if (contains_key(*d, "HTP")) summary.halftone_phase.push_back({"an ExtGState dictionary contains /HTP", id});
            const pdf::Object* type = d->get("HalftoneType");
            const int64_t* type_value = type ? type->as_integer() : nullptr;
            // Only a dictionary with an integer /HalftoneType counts as a halftone here.
            if (!type_value) continue;
            if (*type_value != 1 && *type_value != 5)
                summary.halftone_type.push_back(
                    {"a halftone dictionary has /HalftoneType " + std::to_string(*type_value) + " instead of 1 or 5",
                     id});
            if (contains_key(*d, "HalftoneName"))
                summary.halftone_name.push_back({"a halftone dictionary contains /HalftoneName", id});
        }
    }
};

}  // namespace

// Runs the steps in order and stops at the first error, returning none of what was found so far.
Result<GraphicsSummary, error::PdfError> inspect(const pdf::Document& document,
                                                 const content_support::ContentExecutionSummary& content,
                                                 const std::vector<page_tree::PageEntry>& pages,
                                                 const model::SafetyLimits& limits) {
    Inspection inspection{document, limits, {}};
    GraphicsSummary& summary = inspection.summary;

    // Every intent reported by content execution becomes a finding with its location and no
    // object; standard_intent is not applied to these here.
    for (const auto& [intent, location] : content.rendering_intents)
        summary.rendering_intent.push_back({"content in " + location + " uses rendering intent /" + intent, {}});

    std::set<ResourceKey> seen;
    // A direct dictionary in resources that many pages share has a key per
    // page and no identifier: inspected again it would add the same
    // findings, which change nothing in the lists, at the cost of searching
    // a dictionary that may be large.
    std::set<std::pair<const pdf::Dictionary*, std::optional<PdfObjectId>>> inspected;
    for (const content_support::ExtGStateUse& use : content.extgstate_uses) {
        // `seen` skips a key met again; `inspected` also skips a different key whose dictionary
        // and identifier were already inspected, as with one direct dictionary shared by several
        // pages.
        if (!seen.insert(use.key).second) continue;
        if (!inspected.emplace(use.dictionary.get(), id_of(use.key)).second) continue;
        auto done = inspection.inspect_extgstate(*use.dictionary, id_of(use.key));
        if (!done) return fail(std::move(done).error());
    }

    // Each entry of content.xobject_uses is inspected; no further deduplication happens here.
    for (const auto& [key, use] : content.xobject_uses) {
        auto done = inspection.inspect_xobject(use);
        if (!done) return fail(std::move(done).error());
    }

    // Counted before resolving, so a page that fails to resolve still takes its number and later
    // numbers keep matching transparency_pages.
    uint32_t number = 0;
    for (const page_tree::PageEntry& entry : pages) {
        ++number;
        const pdf::Dictionary* page = entry.resolve(document);
        if (!page) continue;
        const std::optional<PdfObjectId> id =
            entry.as_reference() ? std::optional<PdfObjectId>(entry.as_reference()->id) : std::nullopt;
        auto done = inspection.inspect_page(*page, number, id, content.transparency_pages);
        if (!done) return fail(std::move(done).error());
    }

    // The whole-document scan runs last, so its findings follow those of used objects in each
    // list.
    inspection.scan_document();
    return std::move(summary);
}

}  // namespace lumret::graphics

#include "graphics.h"

#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "object_resolution.h"
#include "platform/utf8.h"

namespace lumret::graphics {

namespace {

using error::PdfError;
using model::PdfObjectId;
using object_resolution::contains_key;
using object_resolution::ResourceKey;

std::optional<PdfObjectId> id_of(const ResourceKey& key) {
    const auto* indirect = std::get_if<ResourceKey::Indirect>(&key.value);
    return indirect ? std::optional<PdfObjectId>(indirect->id) : std::nullopt;
}

// Shortest single-precision text that reads back the same, never with an
// exponent: 0.5, 0, 2.
std::string float_text(float value) {
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

bool standard_intent(std::string_view name) {
    return name == "RelativeColorimetric" || name == "AbsoluteColorimetric" || name == "Perceptual" ||
           name == "Saturation";
}

bool supported_blend_mode(std::string_view name) {
    static constexpr std::string_view modes[] = {
        "Normal",    "Compatible", "Multiply",   "Screen",     "Overlay",   "Darken",
        "Lighten",   "ColorDodge", "ColorBurn",  "HardLight",  "SoftLight", "Difference",
        "Exclusion", "Hue",        "Saturation", "Color",      "Luminosity"};
    for (std::string_view mode : modes)
        if (mode == name) return true;
    return false;
}

struct Inspection {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    GraphicsSummary summary;

    uint64_t depth() const { return limits.max_reference_depth; }

    Result<const pdf::Object*, PdfError> resolved_entry(const pdf::Dictionary& d, std::string_view key) {
        const pdf::Object* value = d.get(key);
        if (!value) return static_cast<const pdf::Object*>(nullptr);
        return object_resolution::resolve_optional(document, *value, depth());
    }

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

    Result<bool, PdfError> inspect_halftone_transfer_function(const pdf::Dictionary& halftone,
                                                              const std::optional<std::string>& colorant,
                                                              const std::optional<PdfObjectId>& id) {
        auto function = resolved_entry(halftone, "TransferFunction");
        if (!function) return fail(std::move(function).error());
        const bool has_function = *function && !(*function)->is_null();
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
        if (wrong)
            summary.halftone_transfer_function.push_back(
                {"a" + (colorant ? " /" + utf8::lossy(*colorant) : std::string(" root")) +
                     " halftone has an invalid /TransferFunction entry",
                 id});
        return true;
    }

    Result<bool, PdfError> inspect_extgstate(const pdf::Dictionary& d, const std::optional<PdfObjectId>& id) {
        if (contains_key(d, "HTP")) summary.halftone_phase.push_back({"a used ExtGState dictionary contains /HTP", id});
        if (contains_key(d, "TR")) summary.transfer_function.push_back({"used ExtGState dictionary contains /TR", id});
        if (contains_key(d, "TR2")) {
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

        auto ht = resolved_entry(d, "HT");
        if (!ht) return fail(std::move(ht).error());
        const pdf::Dictionary* h = *ht ? (*ht)->dictionary_or_stream() : nullptr;
        if (!h) return true;
        const pdf::Object* type = h->get("HalftoneType");
        const int64_t* type_value = type ? type->as_integer() : nullptr;
        if (type_value && *type_value != 1 && *type_value != 5)
            summary.halftone_type.push_back(
                {"a halftone dictionary has /HalftoneType " + std::to_string(*type_value) + " instead of 1 or 5", id});
        if (contains_key(*h, "HalftoneName"))
            summary.halftone_name.push_back({"a halftone dictionary contains /HalftoneName", id});
        auto root = inspect_halftone_transfer_function(*h, std::nullopt, id);
        if (!root) return root;
        if (type_value && *type_value == 5) {
            for (const pdf::DictEntry& entry : h->entries) {
                auto component = object_resolution::resolve_optional(document, entry.value, depth());
                if (!component) return fail(std::move(component).error());
                const pdf::Dictionary* c = *component ? (*component)->dictionary_or_stream() : nullptr;
                if (!c) continue;
                auto checked = inspect_halftone_transfer_function(*c, entry.key, id);
                if (!checked) return checked;
            }
        }
        return true;
    }

    Result<bool, PdfError> inspect_xobject(const content_support::XObjectUse& use) {
        const pdf::Dictionary* d = use.object.dictionary_or_stream();
        if (!d) return true;
        const std::optional<PdfObjectId> id = id_of(use.key);
        if (contains_key(*d, "SMask"))
            summary.xobject_soft_mask.push_back({"invoked XObject dictionary contains /SMask", id});
        auto subtype = object_resolution::resolved_name(document, *d, "Subtype", depth());
        if (!subtype) return fail(std::move(subtype).error());
        if (*subtype == "Form" || use.as_appearance) {
            auto group = inspect_group(*d, "invoked Form", id);
            if (!group) return group;
        }
        if (*subtype == "Image" && (use.invoked_by_do || use.as_alternate_image || use.as_soft_mask)) {
            auto intent = inspect_rendering_intent(*d, id, "invoked image");
            if (!intent) return intent;
        }
        return true;
    }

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
        for (const auto& [ref, object] : document.objects) {
            const pdf::Dictionary* d = object.as_dictionary();
            if (!d) continue;
            const PdfObjectId id{ref.number, ref.generation};
            if (contains_key(*d, "HTP")) summary.halftone_phase.push_back({"an ExtGState dictionary contains /HTP", id});
            const pdf::Object* type = d->get("HalftoneType");
            const int64_t* type_value = type ? type->as_integer() : nullptr;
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

Result<GraphicsSummary, error::PdfError> inspect(const pdf::Document& document,
                                                 const content_support::ContentExecutionSummary& content,
                                                 const std::vector<page_tree::PageEntry>& pages,
                                                 const model::SafetyLimits& limits) {
    Inspection inspection{document, limits, {}};
    GraphicsSummary& summary = inspection.summary;

    for (const auto& [intent, location] : content.rendering_intents)
        summary.rendering_intent.push_back({"content in " + location + " uses rendering intent /" + intent, {}});

    std::set<ResourceKey> seen;
    for (const content_support::ExtGStateUse& use : content.extgstate_uses) {
        if (!seen.insert(use.key).second) continue;
        auto done = inspection.inspect_extgstate(use.dictionary, id_of(use.key));
        if (!done) return fail(std::move(done).error());
    }

    for (const auto& [key, use] : content.xobject_uses) {
        auto done = inspection.inspect_xobject(use);
        if (!done) return fail(std::move(done).error());
    }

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

    inspection.scan_document();
    return std::move(summary);
}

}  // namespace lumret::graphics

#include "unicode_names.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "object_resolution.h"
#include "platform/utf8.h"

namespace lumret::unicode_names {

namespace {

using error::PdfError;
using model::PdfObjectId;
using report::RuleFailure;

constexpr std::string_view kBaseFontMessage = "a font /BaseFont name is not valid UTF-8";
constexpr std::string_view kDeviceNLabel = "DeviceN colourant";
constexpr std::string_view kSeparationLabel = "Separation colourant";

std::string colourant_message(std::string_view label) {
    return "a " + std::string(label) + " name is not valid UTF-8";
}

// One value waiting to be inspected.
struct Pending {
    const pdf::Object* object = nullptr;
    std::optional<PdfObjectId> owner;  // carried by findings at and below this value
    uint64_t depth = 0;                // steps below the nearest /Resources
    bool direct = true;                // no reference followed since /Resources
    uint64_t level = 0;                // /Resources dictionaries entered below the page's
};

// The walk is iterative: nesting is controlled by the input and the depth
// limit by the caller, so neither may drive the native stack. Values are
// taken from the stack in the order a depth-first walk would meet them, so
// which object is entered first, and under which owner, is that order's.
struct Walk {
    const pdf::Document& document;
    uint64_t limit = 0;
    std::set<PdfObjectId> visited;
    report::FindingList findings{report::FindingList::Order::Least};
    std::vector<Pending> stack;
    // For every /Resources dictionary walked so far, the messages found in
    // its direct contents. Pages that share one (inherited from a /Pages
    // node, or one indirect object) would otherwise walk those contents once
    // each; every reference in them is visited by the first walk, so a later
    // walk can only repeat these messages under its own page.
    std::map<const pdf::Dictionary*, std::set<std::string>> resources_walked;
    std::set<std::string>* direct_messages = nullptr;
    // Whether a DeviceN colourant list holds a name that is not valid UTF-8,
    // by list: many DeviceN spaces may share one list of many colourants,
    // which is then read once.
    std::map<const pdf::Array*, bool> colourant_lists{};

    std::optional<PdfError> inspect_resources(const pdf::Dictionary& resources, std::optional<PdfObjectId> owner) {
        auto [entry, first_walk] = resources_walked.try_emplace(&resources);
        if (!first_walk) {
            for (const std::string& message : entry->second) findings.push_back(RuleFailure{message, owner});
            return std::nullopt;
        }
        direct_messages = &entry->second;
        stack.clear();
        const Pending root{nullptr, owner, 0, true};
        if (auto failure = inspect_dictionary(resources, root)) return failure;
        while (!stack.empty()) {
            const Pending item = stack.back();
            stack.pop_back();
            if (auto failure = inspect_object(item)) return failure;
        }
        return std::nullopt;
    }

    std::optional<PdfError> inspect_object(const Pending& item) {
        if (item.depth > limit || item.level > limit) return PdfError::reference_too_deep(limit);
        const pdf::Object& object = *item.object;
        if (const pdf::ObjectRef* ref = object.as_reference()) return follow(object, *ref, item);
        if (const pdf::Array* array = object.as_array()) return inspect_array(*array, item);
        if (const pdf::Dictionary* dictionary = object.dictionary_or_stream())
            return inspect_dictionary(*dictionary, item);
        return std::nullopt;
    }

    // Only the first identifier of a chain enters the visited set; a missing
    // target stays there and gives nothing.
    std::optional<PdfError> follow(const pdf::Object& object, const pdf::ObjectRef& ref, const Pending& item) {
        const PdfObjectId id{ref.number, ref.generation};
        if (!visited.insert(id).second) return std::nullopt;
        auto target = object_resolution::resolve_optional(document, object, limit);
        if (!target) return std::move(target).error();
        if (*target != nullptr) stack.push_back(Pending{*target, id, item.depth + 1, false, item.level});
        return std::nullopt;
    }

    // Any array may be a colour space; it is recognised by a direct name in
    // first place only. Every element is walked either way.
    std::optional<PdfError> inspect_array(const pdf::Array& array, const Pending& item) {
        if (array.empty()) return std::nullopt;
        const pdf::Object& family = array[0];
        if (family.is_name("DeviceN") && array.size() > 1) {
            auto names = object_resolution::resolve_optional(document, array[1], limit);
            if (!names) return std::move(names).error();
            if (const pdf::Array* colourants = *names ? (*names)->as_array() : nullptr) {
                auto known = colourant_lists.find(colourants);
                if (known == colourant_lists.end()) {
                    bool invalid = false;
                    for (const pdf::Object& colourant : *colourants) {
                        auto valid = name_is_valid(&colourant);
                        if (!valid) return std::move(valid).error();
                        invalid = invalid || !*valid;
                    }
                    known = colourant_lists.emplace(colourants, invalid).first;
                }
                // The same message for every name: one finding says what many would.
                if (known->second) record(colourant_message(kDeviceNLabel), item);
            }
        } else if (family.is_name("Separation")) {
            const pdf::Object* colourant = array.size() > 1 ? &array[1] : nullptr;
            if (auto failure = inspect_name(colourant, kSeparationLabel, item)) return failure;
        }
        push_children(array.rbegin(), array.rend(), item, [](const pdf::Object& o) { return &o; });
        return std::nullopt;
    }

    // Keys are never checked, only the /BaseFont of a font dictionary.
    std::optional<PdfError> inspect_dictionary(const pdf::Dictionary& dictionary, const Pending& item) {
        auto type = object_resolution::resolved_name(document, dictionary, "Type", limit);
        if (!type) return std::move(type).error();
        if (*type && **type == "Font") {
            auto base_font = object_resolution::resolved_name(document, dictionary, "BaseFont", limit);
            if (!base_font) return std::move(base_font).error();
            if (*base_font && !utf8::is_valid(**base_font)) record(std::string(kBaseFontMessage), item);
        }
        // The /Resources of a form, pattern, glyph or soft mask starts one
        // more level, and steps count again from it: a chain of nested
        // resources costs one level per link, whatever lies between.
        for (auto it = dictionary.entries.rbegin(); it != dictionary.entries.rend(); ++it) {
            if (it->key == "Resources")
                stack.push_back(Pending{&it->value, item.owner, 0, item.direct, item.level + 1});
            else
                stack.push_back(Pending{&it->value, item.owner, item.depth + 1, item.direct, item.level});
        }
        return std::nullopt;
    }

    // A colourant given by reference is followed without entering the
    // visited set: the name is checked wherever the colour space is met.
    std::optional<PdfError> inspect_name(const pdf::Object* element, std::string_view label, const Pending& item) {
        if (element == nullptr) return std::nullopt;
        auto valid = name_is_valid(element);
        if (!valid) return std::move(valid).error();
        if (!*valid) record(colourant_message(label), item);
        return std::nullopt;
    }

    // False for a name, resolved, that is not valid UTF-8.
    Result<bool, PdfError> name_is_valid(const pdf::Object* element) {
        auto resolved = object_resolution::resolve_optional(document, *element, limit);
        if (!resolved) return fail(std::move(resolved).error());
        const pdf::Name* name = *resolved ? (*resolved)->as_name() : nullptr;
        return !name || utf8::is_valid(name->bytes);
    }

    // Pushed last to first, so the first child is inspected next.
    template <class It, class Value>
    void push_children(It first, It last, const Pending& item, Value value) {
        for (It it = first; it != last; ++it)
            stack.push_back(Pending{value(*it), item.owner, item.depth + 1, item.direct, item.level});
    }

    void record(std::string message, const Pending& item) {
        if (item.direct) direct_messages->insert(message);
        findings.push_back(RuleFailure{std::move(message), item.owner});
    }
};

}  // namespace

Result<report::FindingList, PdfError> inspect(const pdf::Document& document,
                                                   const std::vector<page_tree::PageEntry>& pages,
                                                   const model::SafetyLimits& limits) {
    Walk walk{document, limits.max_reference_depth, {}, report::FindingList{report::FindingList::Order::Least},
              {}, {}, nullptr};
    // A page listed again gives the findings it gave: its /Parent chain and
    // resources are not walked again.
    std::unordered_set<const pdf::Dictionary*> pages_seen;
    for (const page_tree::PageEntry& page : pages) {
        const pdf::Dictionary* dictionary = page.resolve(document);
        if (dictionary == nullptr || !pages_seen.insert(dictionary).second) continue;
        auto resources = object_resolution::walk_inherited(document, *dictionary, limits, "Resources",
                                                           object_resolution::inherited_dictionary);
        if (!resources) return fail(std::move(resources).error());
        if (!*resources) continue;
        std::optional<PdfObjectId> owner;
        if (const auto* reference = page.as_reference()) owner = reference->id;
        if (auto failure = walk.inspect_resources(***resources, owner)) return fail(std::move(*failure));
    }
    return report::sorted_by_object(walk.findings);
}

}  // namespace lumret::unicode_names

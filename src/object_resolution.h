#pragma once
// The one place that follows indirect references. Every lookup here is a
// pure read of the loaded document, bounded by `max_reference_depth`, and
// has a fixed answer for every kind of value it can meet.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "platform/result.h"

namespace lumret::object_resolution {

using error::PdfError;

// Identifies a resource: by its object identifier when the resource
// dictionary refers to it, by its label when the value is written inline.
// Every indirect key sorts before every direct key.
struct ResourceKey {
    struct Indirect {
        model::PdfObjectId id;
        friend auto operator<=>(const Indirect&, const Indirect&) = default;
    };
    struct Direct {
        std::string name;  // the key in the resource dictionary
        friend auto operator<=>(const Direct&, const Direct&) = default;
    };
    std::variant<Indirect, Direct> value;

    static ResourceKey indirect(model::PdfObjectId id) { return {Indirect{id}}; }
    static ResourceKey direct(std::string name) { return {Direct{std::move(name)}}; }

    friend auto operator<=>(const ResourceKey&, const ResourceKey&) = default;
};

// Identifiers met on one reference chain or one parent walk. The first eight
// are held inline so that ordinary chains allocate nothing. Past them a
// chain may run to the depth limit, and is met again on every lookup along
// it: the list is then indexed by an open-addressing table, so that each
// step costs the same however long the chain.
struct Visited {
    static constexpr size_t inline_capacity = 8;

    std::array<model::PdfObjectId, inline_capacity> inline_entries{};
    size_t inline_count = 0;
    std::vector<model::PdfObjectId> list;  // used once the ninth pair arrives
    std::vector<uint64_t> slots;           // `list` indexed: a pair's key, 0 for an empty slot
    bool list_mode = false;

    // True when the pair was new (and is now held), false when already held.
    bool insert(uint32_t object_number, uint16_t generation);
    bool contains(uint32_t object_number, uint16_t generation) const;
};

// The object that `object` finally denotes. A cycle, or more than `limit`
// references, gives ReferenceTooDeep; a reference to a missing object gives
// UnexpectedObjectType("missing indirect object"). The result is never null.
Result<const pdf::Object*, PdfError> resolve(const pdf::Document& document, const pdf::Object& object,
                                             uint64_t limit);

// As `resolve`, but a missing target gives nullptr instead of an error.
Result<const pdf::Object*, PdfError> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                                      uint64_t limit);
// As `resolve_optional`, adding to `followed` the references the walk met,
// for callers that charge for the walk.
Result<const pdf::Object*, PdfError> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                                      uint64_t limit, uint64_t& followed);

// Typed lookups of a dictionary entry: absent, null, missing targets and
// values of another kind give none; only ReferenceTooDeep is an error.
Result<std::optional<bool>, PdfError> resolved_bool(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                    std::string_view key, uint64_t limit);
// The name's bytes, borrowed from the document.
Result<std::optional<std::string_view>, PdfError> resolved_name(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                std::string_view key, uint64_t limit);
// Integers only: a real is not converted.
Result<std::optional<int64_t>, PdfError> resolved_integer(const pdf::Document& document,
                                                          const pdf::Dictionary& dictionary, std::string_view key,
                                                          uint64_t limit);
// The entry when it resolves to an array, else nullptr.
Result<const pdf::Array*, PdfError> resolved_array(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                   std::string_view key, uint64_t limit);
// Whether the entry resolves to a string of at least one byte.
Result<bool, PdfError> has_non_empty_string_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                  std::string_view key, uint64_t limit);

// Whether `name` (as read by `resolved_name`) is one of `names`, compared
// byte for byte; an absent name is in no list.
bool listed_name(std::span<const std::string_view> names, std::optional<std::string_view> name);

// Whether the entry is present with a direct value other than null. Never
// resolves: a reference to a null or missing object counts as present.
bool contains_key(const pdf::Dictionary& dictionary, std::string_view key);

// The stored (unresolved) value of `key` on `start` or on the nearest
// ancestor through /Parent; nullptr when no node on the chain has the key.
// The walk stops at the first node holding the key, whatever its value.
Result<const pdf::Object*, PdfError> find_inherited(const pdf::Document& document, const pdf::Dictionary& start,
                                                    const model::SafetyLimits& limits, std::string_view key);

// Converters for `walk_inherited`: each turns the stored value found on the
// chain into the caller's type; none when it does not fit.
Result<std::optional<const pdf::Dictionary*>, PdfError> inherited_dictionary(const pdf::Document& document,
                                                                             const pdf::Object& found,
                                                                             uint64_t limit);
Result<std::optional<const pdf::Object*>, PdfError> inherited_object(const pdf::Document& document,
                                                                     const pdf::Object& found, uint64_t limit);
Result<std::optional<std::string_view>, PdfError> inherited_name(const pdf::Document& document,
                                                                 const pdf::Object& found, uint64_t limit);
// Never none once the key is found: false for anything but a non-empty string.
Result<std::optional<bool>, PdfError> inherited_non_empty_text(const pdf::Document& document,
                                                               const pdf::Object& found, uint64_t limit);

// Looks an inheritable entry up through the /Parent chain and converts the
// value found with `converter` (one of the `inherited_*` functions, or any
// callable of the same shape).
template <class Converter>
auto walk_inherited(const pdf::Document& document, const pdf::Dictionary& start, const model::SafetyLimits& limits,
                    std::string_view key, Converter&& converter)
    -> decltype(converter(document, std::declval<const pdf::Object&>(), uint64_t{})) {
    using Answer = decltype(converter(document, std::declval<const pdf::Object&>(), uint64_t{}));
    auto found = find_inherited(document, start, limits, key);
    if (!found) return fail(std::move(found).error());
    if (*found == nullptr) return Answer(typename std::decay_t<decltype(std::declval<Answer&>().value())>{});
    return converter(document, **found, limits.max_reference_depth);
}

}  // namespace lumret::object_resolution

/*
 * Follows indirect references in a loaded PDF document under a depth limit and builds small typed
 * lookups on top of that. walk is the single loop: a Visited set catches cycles, a missing target
 * becomes UnexpectedObjectType, and a cycle or an overlong chain becomes ReferenceTooDeep. resolve
 * returns walk's result as it is, resolve_optional turns a missing target into nullptr, and the
 * dictionary getters also treat a wrong type like an absent key. find_inherited climbs /Parent
 * links and returns the value as stored, for the inherited_* helpers to resolve and type. Visited
 * keeps a few identifiers inline and switches to a list with an open-addressing index once they
 * overflow.
 */
#include "object_resolution.h"

#include <algorithm>

namespace lumret::object_resolution {

namespace {

// walk gives UnexpectedObjectType only with this text, for a reference whose target is absent, and
// without_missing relies on that kind meaning a missing object.
const char* const missing_object = "missing indirect object";

// The lookup shape shared by the typed getters: absent gives nullptr, a
// missing target gives nullptr, only a too-deep chain is an error.
Result<const pdf::Object*, PdfError> resolved_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                    std::string_view key, uint64_t limit) {
    const pdf::Object* stored = dictionary.get(key);
    if (stored == nullptr) return static_cast<const pdf::Object*>(nullptr);
    auto resolved = resolve(document, *stored, limit);
    if (resolved) return *resolved;
    // Only ReferenceTooDeep, from a cycle or the depth, propagates; a missing target becomes
    // nullptr, like an absent key.
    if (resolved.error().kind == error::PdfErrorKind::ReferenceTooDeep) return fail(std::move(resolved).error());
    return static_cast<const pdf::Object*>(nullptr);
}

}  // namespace

namespace {

// A pair as a table key: never 0, the empty slot.
uint64_t slot_key(const model::PdfObjectId& id) {
    // The object number fills bits 16 to 47 and the generation the low 16, so distinct pairs give
    // distinct keys; the +1 keeps the pair 0 0 off the empty value. For example 5 0 gives (5 <<
    // 16) + 1 = 327681.
    return ((uint64_t{id.object_number} << 16) | id.generation) + 1;
}

// The slot holding `key`, or the empty one where it would go; the table is
// never more than half full.
size_t find_slot(const std::vector<uint64_t>& slots, uint64_t key) {
    // The mask needs a power-of-two table size, and doubling keeps that property once the first
    // size has it. The key is mixed by a multiplication, and its bits from 20 up pick the starting
    // slot.
    const size_t mask = slots.size() - 1;
    size_t at = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (slots[at] != 0 && slots[at] != key) at = (at + 1) & mask;
    return at;
}

void index_into(std::vector<uint64_t>& slots, const model::PdfObjectId& id) {
    const uint64_t key = slot_key(id);
    // Idempotent: a pair already indexed is written over with itself.
    slots[find_slot(slots, key)] = key;
}

}  // namespace

bool Visited::contains(uint32_t object_number, uint16_t generation) const {
    const model::PdfObjectId id{object_number, generation};
    // Small sets are searched linearly in the inline array; after the switch, through the index.
    if (list_mode) return slots[find_slot(slots, slot_key(id))] != 0;
    return std::find(inline_entries.begin(), inline_entries.begin() + inline_count, id) !=
           inline_entries.begin() + inline_count;
}

bool Visited::insert(uint32_t object_number, uint16_t generation) {
    // A pair already present returns false and changes nothing; walk and find_inherited treat that
    // as a cycle.
    if (contains(object_number, generation)) return false;
    const model::PdfObjectId id{object_number, generation};
    if (list_mode) {
        list.push_back(id);
        // Keeping the table at most half full bounds the probe runs and guarantees find_slot an
        // empty slot. On growth every held pair is indexed again, because the mask changes.
        if (list.size() * 2 > slots.size()) {
            slots.assign(slots.size() * 2, 0);
            for (const model::PdfObjectId& held : list) index_into(slots, held);
        } else {
            index_into(slots, id);
        }
    } else if (inline_count < inline_capacity) {
        inline_entries[inline_count++] = id;
    } else {
        // The inline array is full here, so all inline_capacity entries move to `list` with the
        // new one, and a table four times that size starts a little over a quarter full.
        list.reserve(inline_capacity * 2);
        list.assign(inline_entries.begin(), inline_entries.end());
        list.push_back(id);
        slots.assign(inline_capacity * 4, 0);
        for (const model::PdfObjectId& held : list) index_into(slots, held);
        // From here on inline_entries is ignored; list_mode selects the list and its index.
        inline_count = 0;
        list_mode = true;
    }
    return true;
}

namespace {

Result<const pdf::Object*, PdfError> walk(const pdf::Document& document, const pdf::Object& object, uint64_t limit,
                                          uint64_t& followed) {
    // A fresh set per call: cycles are found within one chain, not across calls.
    Visited visited;
    uint64_t hops = 0;
    const pdf::Object* current = &object;
    while (const pdf::ObjectRef* ref = current->as_reference()) {
        // `followed` counts every reference met, including one that then fails; callers that pass
        // the same counter keep adding to it.
        ++followed;
        // Order of the checks: cycle, existence, depth.
        if (!visited.insert(ref->number, ref->generation)) return fail(PdfError::reference_too_deep(limit));
        // hops stops growing at `limit`, and `before` is the count before this reference. With
        // limit 2, the first two references resolve and the third fails, but only after its target
        // is looked up, so a missing target is reported first.
        const uint64_t before = hops;
        if (hops < limit) ++hops;
        const pdf::Object* target = document.find(*ref);
        if (target == nullptr) return fail(PdfError::unexpected_object_type(missing_object));
        if (before >= limit) return fail(PdfError::reference_too_deep(limit));
        current = target;
    }
    // The first value that is not a reference; an object that is not a reference comes back
    // itself, with no lookup.
    return current;
}

Result<const pdf::Object*, PdfError> without_missing(Result<const pdf::Object*, PdfError> resolved) {
    if (resolved) return resolved;
    // Only a missing target becomes nullptr; ReferenceTooDeep passes through.
    if (resolved.error().kind == error::PdfErrorKind::UnexpectedObjectType)
        return static_cast<const pdf::Object*>(nullptr);
    return resolved;
}

}  // namespace

Result<const pdf::Object*, PdfError> resolve(const pdf::Document& document, const pdf::Object& object,
                                             uint64_t limit) {
    uint64_t followed = 0;
    return walk(document, object, limit, followed);
}

Result<const pdf::Object*, PdfError> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                                      uint64_t limit) {
    return without_missing(resolve(document, object, limit));
}

Result<const pdf::Object*, PdfError> resolve_optional(const pdf::Document& document, const pdf::Object& object,
                                                      uint64_t limit, uint64_t& followed) {
    // Adds the references followed to the caller's `followed`, which is not reset.
    return without_missing(walk(document, object, limit, followed));
}

Result<std::optional<bool>, PdfError> resolved_bool(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                    std::string_view key, uint64_t limit) {
    auto entry = resolved_entry(document, dictionary, key, limit);
    if (!entry) return fail(std::move(entry).error());
    if (*entry == nullptr) return std::optional<bool>{};
    // A value of another type answers as an absent key does: an empty optional, not an error.
    if (const bool* b = (*entry)->as_bool()) return std::optional<bool>{*b};
    return std::optional<bool>{};
}

Result<std::optional<std::string_view>, PdfError> resolved_name(const pdf::Document& document,
                                                                const pdf::Dictionary& dictionary,
                                                                std::string_view key, uint64_t limit) {
    auto entry = resolved_entry(document, dictionary, key, limit);
    if (!entry) return fail(std::move(entry).error());
    if (*entry == nullptr) return std::optional<std::string_view>{};
    // The view borrows the bytes of the resolved name object.
    if (const pdf::Name* name = (*entry)->as_name()) return std::optional<std::string_view>{name->bytes};
    return std::optional<std::string_view>{};
}

Result<std::optional<int64_t>, PdfError> resolved_integer(const pdf::Document& document,
                                                          const pdf::Dictionary& dictionary, std::string_view key,
                                                          uint64_t limit) {
    auto entry = resolved_entry(document, dictionary, key, limit);
    if (!entry) return fail(std::move(entry).error());
    if (*entry == nullptr) return std::optional<int64_t>{};
    if (const int64_t* i = (*entry)->as_integer()) return std::optional<int64_t>{*i};
    return std::optional<int64_t>{};
}

Result<const pdf::Array*, PdfError> resolved_array(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                   std::string_view key, uint64_t limit) {
    auto entry = resolved_entry(document, dictionary, key, limit);
    if (!entry) return fail(std::move(entry).error());
    // nullptr alike for an absent key, a missing target and a value that is not an array.
    return *entry ? (*entry)->as_array() : nullptr;
}

Result<bool, PdfError> has_non_empty_string_entry(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                                  std::string_view key, uint64_t limit) {
    auto entry = resolved_entry(document, dictionary, key, limit);
    if (!entry) return fail(std::move(entry).error());
    if (*entry == nullptr) return false;
    const pdf::String* s = (*entry)->as_string();
    // False for an absent key, a missing target, a value that is not a string, and an empty
    // string.
    return s != nullptr && !s->bytes.empty();
}

bool listed_name(std::span<const std::string_view> names, std::optional<std::string_view> name) {
    // An absent name is never listed.
    if (!name) return false;
    for (std::string_view listed : names)
        if (listed == *name) return true;
    return false;
}

bool contains_key(const pdf::Dictionary& dictionary, std::string_view key) {
    const pdf::Object* stored = dictionary.get(key);
    // An entry holding an explicit null counts as absent.
    return stored != nullptr && !stored->is_null();
}

Result<const pdf::Object*, PdfError> find_inherited(const pdf::Document& document, const pdf::Dictionary& start,
                                                    const model::SafetyLimits& limits, std::string_view key) {
    const uint64_t limit = limits.max_reference_depth;
    const pdf::Object* none = nullptr;
    Visited visited;
    uint64_t parent_hops = 0;
    const pdf::Dictionary* node = &start;
    for (;;) {
        // The value is returned as stored, possibly a reference or null, and the inherited_*
        // helpers resolve it. A key on a nearer node wins over any ancestor's.
        if (const pdf::Object* value = node->get(key)) return value;
        const pdf::Object* parent = node->get("Parent");
        if (parent == nullptr) return none;
        // Only a referenced /Parent can close a loop; a revisited one is reported as
        // ReferenceTooDeep.
        if (const pdf::ObjectRef* ref = parent->as_reference())
            if (!visited.insert(ref->number, ref->generation)) return fail(PdfError::reference_too_deep(limit));
        // Each hop gets the full reference-depth limit for the chain to its parent; a missing
        // parent ends the search with nothing found.
        auto resolved = resolve_optional(document, *parent, limit);
        if (!resolved) return fail(std::move(resolved).error());
        if (*resolved == nullptr) return none;
        // A stream parent is climbed through its dictionary; a parent of any other type ends the
        // search.
        const pdf::Dictionary* next = (*resolved)->dictionary_or_stream();
        if (next == nullptr) return none;
        // At most `limit` parent hops: with limit 256, reaching a 257th parent fails even though
        // it exists.
        if (parent_hops >= limit) return fail(PdfError::reference_too_deep(limit));
        ++parent_hops;
        node = next;
    }
}

Result<std::optional<const pdf::Dictionary*>, PdfError> inherited_dictionary(const pdf::Document& document,
                                                                             const pdf::Object& found,
                                                                             uint64_t limit) {
    using Answer = std::optional<const pdf::Dictionary*>;
    auto resolved = resolve_optional(document, found, limit);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return Answer{};
    // Only a plain dictionary answers; a stream, though find_inherited climbs through streams,
    // gives an empty optional here.
    if (const pdf::Dictionary* d = (*resolved)->as_dictionary()) return Answer{d};
    return Answer{};
}

Result<std::optional<const pdf::Object*>, PdfError> inherited_object(const pdf::Document& document,
                                                                     const pdf::Object& found, uint64_t limit) {
    using Answer = std::optional<const pdf::Object*>;
    auto resolved = resolve_optional(document, found, limit);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return Answer{};
    return Answer{*resolved};
}

Result<std::optional<std::string_view>, PdfError> inherited_name(const pdf::Document& document,
                                                                 const pdf::Object& found, uint64_t limit) {
    using Answer = std::optional<std::string_view>;
    auto resolved = resolve_optional(document, found, limit);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return Answer{};
    if (const pdf::Name* name = (*resolved)->as_name()) return Answer{name->bytes};
    return Answer{};
}

Result<std::optional<bool>, PdfError> inherited_non_empty_text(const pdf::Document& document,
                                                               const pdf::Object& found, uint64_t limit) {
    using Answer = std::optional<bool>;
    auto resolved = resolve_optional(document, found, limit);
    if (!resolved) return fail(std::move(resolved).error());
    // This one never returns an empty optional: a missing target and a wrong type both answer
    // false.
    if (*resolved == nullptr) return Answer{false};
    const pdf::String* s = (*resolved)->as_string();
    return Answer{s != nullptr && !s->bytes.empty()};
}

}  // namespace lumret::object_resolution

/*
 * Inspects a document's colour spaces: which device colour families content uses, DeviceN
 * component counts and /Colorants coverage, ICCBased profile headers, and whether Separations
 * sharing a colorant name agree. inspect first runs an Inspector over every colour space that
 * content execution selected, recording device family use, DeviceN facts and profile findings.
 * Then walk_devicen scans every object of the document for DeviceN arrays, sharing the Inspector's
 * DevicenMemo. Then a SeparationWalk walks each selected colour space again, comparing every
 * Separation with the first of its colorant name. Work is charged to work_budget as it goes; an
 * exhausted budget or too deep a reference chain fails the whole inspection.
 */
#include "icc_based.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "object_resolution.h"
#include "platform/utf8.h"
#include "work_budget.h"

namespace lumret::icc_based {

namespace {

using error::PdfError;
using error::PdfErrorKind;
using model::PdfObjectId;
using object_resolution::ResourceKey;

// Converts an object reference to the identifier used in findings and visited sets.
PdfObjectId id_of(const pdf::ObjectRef& ref) { return PdfObjectId{ref.number, ref.generation}; }

// Resolves a value; a missing target gives nullptr, and every error other
// than the depth error is swallowed the same way.
Result<const pdf::Object*, PdfError> resolve_quietly(const pdf::Document& document, const pdf::Object& object,
                                                     uint64_t limit) {
    auto resolved = object_resolution::resolve_optional(document, object, limit);
    if (!resolved) {
        // Only the depth error is passed back, so a malformed or dangling reference reads as an
        // absent value while too long a chain of references still stops the inspection.
        if (resolved.error().kind == PdfErrorKind::ReferenceTooDeep) return fail(std::move(resolved).error());
        return static_cast<const pdf::Object*>(nullptr);
    }
    return *resolved;
}

// The first element's name when `object` is a non-empty array led by a name.
const std::string* leading_name(const pdf::Object& object) {
    // Colour space families are read this way: [/Separation ...] gives "Separation", while a bare
    // name or an empty array gives nullptr.
    const pdf::Array* array = object.as_array();
    if (!array || array->empty()) return nullptr;
    const pdf::Name* name = array->front().as_name();
    return name ? &name->bytes : nullptr;
}

// Reads four bytes at `at` as an unsigned big-endian integer; callers must keep at + 4 within the
// bytes. Bytes 00 00 01 80 give 384.
uint32_t big_endian32(std::string_view bytes, size_t at) {
    return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

// ---------------------------------------------------------------------------
// Separation grouping

using Digest = std::array<uint8_t, SHA256_DIGEST_SIZE>;

// The Separation grouping and its equivalence test. Decoded stream data is
// remembered as a digest per stream object, so a tint transform shared by
// many Separations is decoded once however often it is compared.
struct SeparationWalk {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    // Colorant name to the alternate space and tint transform of the first Separation met with
    // that name. It is kept for the whole inspection, so later Separations anywhere are compared
    // with it.
    std::map<std::string, std::pair<pdf::Object, pdf::Object>> separations;
    // Reference pairs whose comparison finished, with its answer.
    std::map<std::pair<pdf::ObjectRef, pdf::ObjectRef>, bool> compared;
    // Resolved containers whose comparison finished, by address.
    std::map<std::pair<const pdf::Object*, const pdf::Object*>, bool> compared_places{};
    // none: the stream does not decode within the cap.
    std::unordered_map<const pdf::StreamBody*, std::optional<Digest>> digests;
    // What walking each object walked to the end found, kept as its first
    // message and one that differs from it: every finding has the same (no)
    // object, so a list holding these reads as one holding them all. Once
    // an object's Separations are entered or compared, walking it again
    // compares the same entries and finds the same: an object that many
    // colour spaces share is walked once, and a cycle still runs into the
    // depth bound.
    struct Found {
        std::optional<std::string> first;
        std::optional<std::string> other;
        // Keeps at most two messages: the first, and the first later one that differs. Adding "A",
        // "A", "B", "C" keeps "A" and "B".
        void add(const std::optional<std::string>& message) {
            if (!message) return;
            if (!first)
                first = message;
            else if (!other && *message != *first)
                other = message;
        }
        void add(const Found& more) {
            add(more.first);
            add(more.other);
        }
    };
    std::unordered_map<const pdf::Object*, Found> found_by_object;
    // Values visited and not yet charged to the work budget.
    uint64_t uncharged = 0;
    // Containers and references that get past the memo are charged in batches of this many, each
    // at kValueVisitCost.
    static constexpr uint64_t kValuesPerCharge = 4096;

    // The error when two streams' data cannot be compared.
    static PdfError undecodable() { return PdfError::unexpected_object_type("could not decode Separation stream"); }

    // Past the work budget the stream counts as undecodable, and the
    // caller finds the budget's error with `work_budget::exhausted()`.
    std::optional<Digest> digest_of(const pdf::StreamBody& stream) {
        // A cached entry answers at once, including a cached none for a stream that would not
        // decode.
        if (auto it = digests.find(&stream); it != digests.end()) return it->second;
        std::optional<Digest> digest;
        work_budget::earn(document, stream);
        uint64_t work = 0;
        auto decoded = pdf::decode_stream(document, stream, limits.max_decoded_stream_size, &work);
        // When charging the decoded bytes exhausts the budget, the result is none and nothing is
        // cached, so the caller's call to exhausted() finds the error.
        if (work_budget::charge(work_budget::Pass::StreamData, work * work_budget::kDecodedByteCost)) return {};
        // A decode failure caches none; a decoded stream is remembered only as its SHA-256 digest,
        // not its data.
        if (decoded) {
            Digest d{};
            sha256_ctx ctx;
            sha256_init(&ctx);
            sha256_update(&ctx, decoded->size(), reinterpret_cast<const uint8_t*>(decoded->data()));
            sha256_digest(&ctx, d.size(), d.data());
            digest = d;
        }
        digests.emplace(&stream, digest);
        return digest;
    }

    // Structural equivalence, with nesting bounded by max_reference_depth. Answers are memoized by
    // reference pair and by container address; an error is never memoized and is passed straight
    // back.
    Result<bool, PdfError> equivalent(const pdf::Object& first, const pdf::Object& second, uint64_t depth) {
        if (depth > limits.max_reference_depth) return fail(PdfError::reference_too_deep(limits.max_reference_depth));
        const pdf::ObjectRef* first_ref = first.as_reference();
        const pdf::ObjectRef* second_ref = second.as_reference();
        // One object is equivalent to itself: nothing is decoded.
        if (first_ref && second_ref && *first_ref == *second_ref) return true;
        std::optional<std::pair<pdf::ObjectRef, pdf::ObjectRef>> pair;
        if (first_ref && second_ref) {
            // The pair is ordered: (a, b) and (b, a) are remembered separately.
            pair.emplace(*first_ref, *second_ref);
            if (auto it = compared.find(*pair); it != compared.end()) return it->second;
        }
        auto a = resolve_quietly(document, first, limits.max_reference_depth);
        if (!a) return fail(std::move(a).error());
        auto b = resolve_quietly(document, second, limits.max_reference_depth);
        if (!b) return fail(std::move(b).error());
        // A reference that resolves to nothing is compared as the reference itself, so two such
        // references are equivalent only when equal.
        const pdf::Object& x = *a ? **a : first;
        const pdf::Object& y = *b ? **b : second;
        // Containers are also known by where they lie (in the document, or
        // in the entered Separations): a direct value compared with many
        // others, or with one object many times, is compared once.
        std::optional<std::pair<const pdf::Object*, const pdf::Object*>> places;
        if (x.as_array() || x.dictionary_or_stream()) {
            places.emplace(&x, &y);
            if (auto it = compared_places.find(*places); it != compared_places.end()) return it->second;
        }
        auto answer = equivalent_resolved(x, y, depth);
        if (answer && pair) compared.emplace(*pair, *answer);
        if (answer && places) compared_places.emplace(*places, *answer);
        return answer;
    }

    // Two dictionaries are equivalent when they count the same entries and each entry of `a` has
    // an equivalent value under the same key in `b`. With skip_filters, /Filter and /DecodeParms
    // are left out of both count and comparison, so streams holding the same data encoded
    // differently can match.
    Result<bool, PdfError> equivalent_entries(const pdf::Dictionary& a, const pdf::Dictionary& b, bool skip_filters,
                                              uint64_t depth) {
        auto counted = [&](const pdf::Dictionary& d) {
            size_t n = 0;
            for (const pdf::DictEntry& e : d.entries)
                if (!skip_filters || (e.key != "Filter" && e.key != "DecodeParms")) ++n;
            return n;
        };
        if (counted(a) != counted(b)) return false;
        // A large dictionary is searched through its keys gathered once (the
        // last entry of a key wins, as a lookup finds it), not entry by entry.
        std::unordered_map<std::string_view, const pdf::Object*> keys;
        // With sixteen entries or fewer `keys` stays empty, and that selects the direct lookup
        // below.
        if (b.entries.size() > 16)
            for (const pdf::DictEntry& e : b.entries) keys[e.key] = &e.value;
        for (const pdf::DictEntry& e : a.entries) {
            if (skip_filters && (e.key == "Filter" || e.key == "DecodeParms")) continue;
            const pdf::Object* other = nullptr;
            if (keys.empty()) {
                other = b.get(e.key);
            } else if (auto found = keys.find(e.key); found != keys.end()) {
                other = found->second;
            }
            if (!other) return false;
            auto same = equivalent(e.value, *other, depth + 1);
            if (!same || !*same) return same;
        }
        return true;
    }

    Result<bool, PdfError> equivalent_resolved(const pdf::Object& x, const pdf::Object& y, uint64_t depth) {
        // Kinds must match exactly: the integer 1 and the real 1.0 are not equivalent.
        if (x.kind() != y.kind()) return false;
        switch (x.kind()) {
            case pdf::ObjectKind::Array: {
                const pdf::Array& a = *x.as_array();
                const pdf::Array& b = *y.as_array();
                if (a.size() != b.size()) return false;
                for (size_t i = 0; i < a.size(); ++i) {
                    auto same = equivalent(a[i], b[i], depth + 1);
                    if (!same || !*same) return same;
                }
                return true;
            }
            case pdf::ObjectKind::Dictionary:
                return equivalent_entries(*x.as_dictionary(), *y.as_dictionary(), false, depth);
            case pdf::ObjectKind::Stream: {
                const pdf::StreamBody& a = *x.as_stream();
                const pdf::StreamBody& b = *y.as_stream();
                // A stream's dictionary is compared first, so streams whose dictionaries differ
                // are never decoded; a stream compared with itself is equivalent without decoding.
                auto same = equivalent_entries(a.dictionary, b.dictionary, true, depth);
                if (!same || !*same) return same;
                if (&a == &b) return true;
                // Two streams that differ only in data that cannot be read
                // leave the question open: the validation cannot go on.
                const std::optional<Digest> da = digest_of(a);
                // When either stream cannot be digested, the error is the budget's if it ran out,
                // else undecodable().
                if (!da) return fail(work_budget::exhausted().value_or(undecodable()));
                const std::optional<Digest> db = digest_of(b);
                if (!db) return fail(work_budget::exhausted().value_or(undecodable()));
                return *da == *db;
            }
            case pdf::ObjectKind::Null: return true;
            case pdf::ObjectKind::Boolean: return *x.as_bool() == *y.as_bool();
            case pdf::ObjectKind::Integer: return *x.as_integer() == *y.as_integer();
            case pdf::ObjectKind::Real:
                // Reals are compared after narrowing to float, so values equal at float precision
                // are equal.
                return static_cast<float>(x.as_real()->value) == static_cast<float>(y.as_real()->value);
            case pdf::ObjectKind::Name: return x.as_name()->bytes == y.as_name()->bytes;
            case pdf::ObjectKind::String:
                // Strings must match in bytes and in whether they were written as hex.
                return x.as_string()->bytes == y.as_string()->bytes && x.as_string()->hex == y.as_string()->hex;
            case pdf::ObjectKind::Reference: return *x.as_reference() == *y.as_reference();
        }
        return false;
    }

    // Adds what walking `object` finds to `found`.
    Result<bool, PdfError> collect(const pdf::Object& object, uint64_t depth, Found& found) {
        // Scalars are skipped at once; a container or reference already walked adds its remembered
        // findings instead of being walked again. Memo keys are object addresses, so two distinct
        // copies of equal arrays are each walked.
        if (depth > limits.max_reference_depth) return fail(PdfError::reference_too_deep(limits.max_reference_depth));
        if (!object.is_reference() && !object.as_array() && !object.dictionary_or_stream()) return true;
        if (auto known = found_by_object.find(&object); known != found_by_object.end()) {
            found.add(known->second);
            return true;
        }
        // Only values that get past the memo are counted; each full batch is charged, and an
        // exhausted budget fails the walk.
        if (++uncharged == kValuesPerCharge) {
            uncharged = 0;
            if (auto error = work_budget::charge(work_budget::Pass::ColorSpaces,
                                                 kValuesPerCharge * work_budget::kValueVisitCost))
                return fail(std::move(*error));
        }
        Found own;
        auto done = collect_unwalked(object, depth, own);
        if (!done) return done;
        found.add(own);
        // Findings are remembered only once the walk of this object finishes, so an object reached
        // again while its own walk is open is walked again, and a cycle runs on until the depth
        // bound stops it.
        found_by_object.emplace(&object, std::move(own));
        return true;
    }

    Result<bool, PdfError> collect_unwalked(const pdf::Object& object, uint64_t depth, Found& found) {
        if (const pdf::Dictionary* d = object.dictionary_or_stream()) {
            for (const pdf::DictEntry& e : d->entries) {
                auto r = collect(e.value, depth + 1, found);
                if (!r) return r;
            }
            return true;
        }
        if (object.is_reference()) {
            // A reference that fails to resolve for any reason other than depth is treated as
            // leading nowhere.
            auto target = object_resolution::resolve(document, object, limits.max_reference_depth);
            if (!target) {
                if (target.error().kind == PdfErrorKind::ReferenceTooDeep) return fail(std::move(target).error());
                return true;
            }
            return collect(**target, depth + 1, found);
        }
        const pdf::Array* array = object.as_array();
        if (!array) return true;
        const std::string* family = leading_name(object);
        // A Separation needs at least four elements and a name as colorant, as in [/Separation
        // /Spot /DeviceCMYK tint]. The first of a name is entered; each later one is compared,
        // alternate space first and tint transform only if those agree.
        if (family && *family == "Separation" && array->size() >= 4 && (*array)[1].as_name()) {
            const std::string colorant = model::decode_tolvane_pdf_string((*array)[1].as_name()->bytes);
            auto known = separations.find(colorant);
            if (known == separations.end()) {
                separations.emplace(colorant, std::make_pair((*array)[2], (*array)[3]));
            } else {
                auto same = equivalent(known->second.first, (*array)[2], depth + 1);
                if (!same) return same;
                if (*same) {
                    same = equivalent(known->second.second, (*array)[3], depth + 1);
                    if (!same) return same;
                }
                // One finding per disagreeing Separation, naming its colorant; an equivalent later
                // one adds nothing.
                if (!*same) found.add("Separation /" + colorant + " has inconsistent alternate space or tint transform");
            }
        }
        // Every element is walked too, so Separations nested in alternate spaces or in DeviceN
        // arrays are also compared.
        for (const pdf::Object& element : *array) {
            auto r = collect(element, depth + 1, found);
            if (!r) return r;
        }
        return true;
    }
};

// ---------------------------------------------------------------------------
// DeviceN walk over the whole document

struct DeviceNLists {
    // Findings of the whole-document DeviceN walk, merged into the summary at the end of inspect.
    report::FindingList components_pdfa1{report::FindingList::Order::Least};
    report::FindingList components{report::FindingList::Order::Least};
    report::FindingList colorants{report::FindingList::Order::Least};
};

struct PdfObjectIdHash {
    size_t operator()(const PdfObjectId& id) const noexcept {
        // The object number shifted by 16 bits and OR'd with the generation: object 12 generation
        // 0 hashes as 786432. Overlapping hashes only cost collisions, since the set still
        // compares identifiers for equality.
        return std::hash<uint64_t>{}((uint64_t{id.object_number} << 16) | id.generation);
    }
};

// Every object is walked once, owned by the indirect object that holds it
// without an intervening reference, its values in stored order. The walk
// keeps one frame per open container (the values of an array are stepped
// through, not all set aside at once), and each value visited is charged.
Result<bool, PdfError> walk_devicen(const pdf::Document& document, const model::SafetyLimits& limits,
                                    DeviceNLists& lists, DevicenMemo& memo) {
    // A value is visited in a few nanoseconds, less than a budget unit:
    // charged in batches.
    constexpr uint64_t kValuesPerCharge = 4096;
    // One open container: the value being stepped through, the index of its next value, and the
    // indirect object that owns it.
    struct Frame {
        const pdf::Object* container;
        size_t next;
        PdfObjectId owner;
    };
    // Identifiers of indirect objects already entered, from the top-level loop or through a
    // reference; each object is walked at most once.
    std::unordered_set<PdfObjectId, PdfObjectIdHash> visited;
    std::vector<Frame> frames;
    uint64_t uncharged = 0;
    // Visits one value: a reference leads to its object once; a DeviceN
    // array is checked; a container's values are visited next.
    auto visit = [&](const pdf::Object* object, PdfObjectId owner) -> Result<bool, PdfError> {
        if (++uncharged == kValuesPerCharge) {
            uncharged = 0;
            if (auto error = work_budget::charge(work_budget::Pass::DeviceN, kValuesPerCharge))
                return fail(std::move(*error));
        }
        // A chain of references is followed to its end; an object already entered, or a reference
        // to nothing, ends the visit. The owner becomes the last object reached.
        while (const pdf::ObjectRef* r = object->as_reference()) {
            if (!visited.insert(id_of(*r)).second) return true;
            object = document.find(*r);
            if (!object) return true;
            owner = id_of(*r);
        }
        const std::string* family = leading_name(*object);
        if (family && *family == "DeviceN") {
            const pdf::Array& elements = *object->as_array();
            auto count = devicen_component_count(document, elements, limits.max_reference_depth);
            if (!count) return fail(std::move(count).error());
            const std::string message =
                "an object uses a DeviceN colour space with " + std::to_string(*count) + " components";
            // More than 8 components fails the PDF/A-1 limit and more than 32 the wider one: 10
            // components give only the first finding, 40 give both, with the same message.
            if (*count > 8) lists.components_pdfa1.push_back(RuleFailure{message, owner});
            if (*count > 32) lists.components.push_back(RuleFailure{message, owner});
            auto present = devicen_colorants_present(document, elements, limits.max_reference_depth, &memo);
            if (!present) return fail(std::move(present).error());
            if (!*present)
                lists.colorants.push_back(RuleFailure{
                    "a DeviceN colour space has a spot colour without a matching /Colorants entry", owner});
        }
        // The DeviceN array itself is pushed as well, so values inside it, such as its attributes
        // dictionary, are visited too.
        if (object->as_array() || object->dictionary_or_stream()) frames.push_back({object, 0, owner});
        return true;
    };
    // Top-level objects are marked visited before their walk, so a reference met later to an
    // object already walked is not entered again.
    for (const auto& [ref, top] : document.objects) {
        if (!visited.insert(id_of(ref)).second) continue;
        if (auto r = visit(&top, id_of(ref)); !r) return r;
        while (!frames.empty()) {
            // The index is advanced before visit because visit may push a frame and reallocate
            // `frames`, which would leave `frame` dangling.
            Frame& frame = frames.back();
            const pdf::Object* child = nullptr;
            if (const pdf::Array* array = frame.container->as_array()) {
                if (frame.next < array->size()) child = &(*array)[frame.next];
            } else if (const pdf::Dictionary* d = frame.container->dictionary_or_stream()) {
                if (frame.next < d->entries.size()) child = &d->entries[frame.next].value;
            }
            if (!child) {
                frames.pop_back();
                continue;
            }
            ++frame.next;
            if (auto r = visit(child, frame.owner); !r) return r;
        }
    }
    // The last partial batch is charged once the walk ends.
    if (auto error = work_budget::charge(work_budget::Pass::DeviceN, uncharged)) return fail(std::move(*error));
    return true;
}

// ---------------------------------------------------------------------------
// The inspector

enum class Family { Gray, Rgb, Cmyk };

// Each failure map holds at most one finding per profile key, the first recorded, and is read out
// in key order; inspected_profiles makes each profile read once however many colour spaces name
// it.
struct Inspector {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    model::DecodedIccHeaders& decoded_headers;
    IccBasedSummary summary;
    std::set<ResourceKey> inspected_profiles;
    std::map<ResourceKey, RuleFailure> profile_pdfa1;
    std::map<ResourceKey, RuleFailure> profile_pdfa23;
    std::map<ResourceKey, RuleFailure> components;

    static RuleFailure keyed(const ResourceKey& key, std::string message) {
        const auto* indirect = std::get_if<ResourceKey::Indirect>(&key.value);
        return RuleFailure{std::move(message), indirect ? std::optional<PdfObjectId>(indirect->id) : std::nullopt};
    }
    void record_failure(const ResourceKey& key, std::string message) {
        profile_pdfa1.try_emplace(key, keyed(key, std::move(message)));
    }
    void record_failure_pdfa2(const ResourceKey& key, std::string message) {
        profile_pdfa23.try_emplace(key, keyed(key, std::move(message)));
    }
    void record_component_failure(const ResourceKey& key, std::string message) {
        components.try_emplace(key, keyed(key, std::move(message)));
    }
    // Keeps the first location at which each device family was met; later uses are not recorded.
    void record_device_color(Family family, const std::string& location) {
        std::optional<std::string>& slot = family == Family::Gray  ? summary.device_gray_use
                                           : family == Family::Rgb ? summary.device_rgb_use
                                                                   : summary.device_cmyk_use;
        if (!slot) slot = location;
    }

    PdfError too_deep() const { return PdfError::reference_too_deep(limits.max_reference_depth); }

    // Uses of one colour space share one copy of it: its DeviceN arrays
    // are counted and checked once, however many places use them.
    std::unordered_map<const pdf::Array*, std::pair<uint64_t, bool>> devicen_known;
    DevicenMemo devicen_memo{};
    // Component count and /Colorants coverage of one DeviceN array, memoized by the array's
    // address.
    Result<std::pair<uint64_t, bool>, PdfError> devicen_facts(const pdf::Array& elements) {
        if (auto it = devicen_known.find(&elements); it != devicen_known.end()) return it->second;
        auto count = devicen_component_count(document, elements, limits.max_reference_depth);
        if (!count) return fail(std::move(count).error());
        auto present = devicen_colorants_present(document, elements, limits.max_reference_depth, &devicen_memo);
        if (!present) return fail(std::move(present).error());
        return devicen_known.emplace(&elements, std::pair{*count, *present}).first->second;
    }

    // Follows a colour space through Separation and DeviceN alternates and Indexed bases,
    // recording device families and DeviceN findings; a value that does not resolve is skipped.
    Result<bool, PdfError> inspect_device_color_space_at_depth(const pdf::Object& object, const std::string& location,
                                                               uint64_t depth) {
        if (depth > limits.max_reference_depth) return fail(too_deep());
        auto resolved = resolve_quietly(document, object, limits.max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        if (!*resolved) return true;
        const pdf::Object& space = **resolved;
        if (const pdf::Name* name = space.as_name()) {
            const std::string& n = name->bytes;
            // The abbreviations G, RGB and CMYK are accepted alongside the full names.
            if (n == "DeviceGray" || n == "G") record_device_color(Family::Gray, location);
            else if (n == "DeviceRGB" || n == "RGB") record_device_color(Family::Rgb, location);
            else if (n == "DeviceCMYK" || n == "CMYK") record_device_color(Family::Cmyk, location);
            return true;
        }
        const std::string* family = leading_name(space);
        if (!family) return true;
        const pdf::Array& elements = *space.as_array();
        // A nested space reports under the location with "/alternate or base" appended, once per
        // level.
        const std::string nested = location + "/alternate or base";
        if (*family == "Separation") {
            if (elements.size() >= 3) return inspect_device_color_space_at_depth(elements[2], nested, depth + 1);
        } else if (*family == "DeviceN") {
            auto facts = devicen_facts(elements);
            if (!facts) return fail(std::move(facts).error());
            const auto [count, present] = *facts;
            const std::string message =
                location + " uses a DeviceN colour space with " + std::to_string(count) + " components";
            // Unlike walk_devicen's findings, these carry no object but name the location, and
            // each use of the array adds them again.
            if (count > 8) summary.devicen_components_pdfa1.push_back(RuleFailure{message, {}});
            if (count > 32) summary.devicen_components.push_back(RuleFailure{message, {}});
            if (!present)
                summary.devicen_colorants.push_back(
                    RuleFailure{location + " uses a spot colour without a matching DeviceN /Colorants entry", {}});
            if (elements.size() >= 3) return inspect_device_color_space_at_depth(elements[2], nested, depth + 1);
        } else if (*family == "Indexed") {
            if (elements.size() >= 2) return inspect_device_color_space_at_depth(elements[1], nested, depth + 1);
        }
        return true;
    }

    // Reaches an ICCBased space through the same nesting as the device check and hands its stream
    // entry to inspect_profile; any other family ends the search.
    Result<bool, PdfError> inspect_icc_color_space_at_depth(const pdf::Object& object, const std::string& location,
                                                            uint64_t depth) {
        if (depth > limits.max_reference_depth) return fail(too_deep());
        auto resolved = resolve_quietly(document, object, limits.max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        if (!*resolved) return true;
        const pdf::Object& space = **resolved;
        const std::string* family = leading_name(space);
        if (!family) return true;
        const pdf::Array& elements = *space.as_array();
        if (*family == "Separation" || *family == "DeviceN") {
            if (elements.size() >= 3)
                return inspect_icc_color_space_at_depth(elements[2], location + "/alternate", depth + 1);
            return true;
        }
        if (*family == "Indexed") {
            if (elements.size() >= 2)
                return inspect_icc_color_space_at_depth(elements[1], location + "/Indexed base", depth + 1);
            return true;
        }
        if (*family != "ICCBased" || elements.size() < 2) return true;
        return inspect_profile(elements[1], location);
    }

    Result<bool, PdfError> inspect_profile(const pdf::Object& entry, const std::string& location) {
        const pdf::ObjectRef* ref = entry.as_reference();
        // A profile written as a reference is keyed by its object, so every use shares one key; a
        // direct profile is keyed by location, so each place it appears is inspected separately.
        const ResourceKey key = ref ? ResourceKey::indirect(id_of(*ref)) : ResourceKey::direct(location);
        if (!inspected_profiles.insert(key).second) return true;
        // Here resolution errors of any kind fail the inspection, not just the depth error.
        auto resolved = object_resolution::resolve_optional(document, entry, limits.max_reference_depth);
        if (!resolved) return fail(std::move(resolved).error());
        if (!*resolved) return true;
        const pdf::StreamBody* stream = (*resolved)->as_stream();
        if (!stream) return true;

        const auto& decoded =
            model::decoded_icc_header(decoded_headers, document, *stream, limits.max_decoded_stream_size);
        // Decoding may have exhausted the work budget; that error takes precedence over whatever
        // decoding returned.
        if (auto exhausted = work_budget::exhausted()) return fail(std::move(*exhausted));
        if (!decoded) {
            // A profile too large to decode fails the inspection; any other decode error becomes a
            // finding in the PDF/A-1 list and in the components list.
            if (decoded.error().kind == pdf::DecodeErrorKind::LimitExceeded)
                return fail(PdfError::icc_stream_too_large("ICCBased profile: " + decoded.error().message));
            record_failure(key, "could not decode ICCBased profile stream: " + decoded.error().message);
            record_component_failure(key, "could not decode the ICCBased profile colour space");
            return true;
        }
        if (!*decoded) {
            record_failure(key, "ICCBased profile is shorter than the 20-byte header prefix required by this check");
            record_component_failure(key, "ICCBased profile is too short to determine its data colour space");
            return true;
        }
        const model::IccHeader& header = **decoded;
        const std::string described = "ICCBased profile has class " + report::quoted_literal(header.device_class) +
                                      ", colour space " + report::quoted_literal(header.color_space) +
                                      ", and version " + std::to_string(header.version_major) + "." +
                                      std::to_string(header.version_minor);
        // One described message is kept per profile for each PDF/A level it fails.
        if (!header.conforms_to_pdfa_1_input_profile()) record_failure(key, described);
        if (!header.conforms_to_pdfa_2_input_profile()) record_failure_pdfa2(key, described);

        // /N counts only when written directly as an integer.
        const pdf::Object* n_entry = stream->dictionary.get("N");
        const int64_t* n = n_entry ? n_entry->as_integer() : nullptr;
        const std::string& cs = header.color_space;
        // Signatures are four characters, hence "RGB " and "Lab " with a trailing space, and any
        // other data colour space never agrees. /N 3 with "CMYK" gives "ICCBased profile has /N
        // Some(3) and data colour space ..."; a missing or indirect /N shows None.
        const bool agrees = n && ((cs == "GRAY" && *n == 1) || (cs == "CMYK" && *n == 4) ||
                                  ((cs == "RGB " || cs == "Lab ") && *n == 3));
        if (!agrees)
            record_component_failure(key, "ICCBased profile has /N " +
                                              (n ? "Some(" + std::to_string(*n) + ")" : std::string("None")) +
                                              " and data colour space " + report::quoted_literal(cs));
        return true;
    }
};

// Moves every failure out of the map into a list, in key order, leaving the map's values
// moved-from.
template <class Map>
report::FindingList values_of(Map& map) {
    report::FindingList out;
    for (auto& [key, failure] : map) out.push_back(std::move(failure));
    return out;
}

}  // namespace

// The parsed header, the declared size from the first four bytes, and the tag table when it fits
// in the bytes present.
IccProfileHead read_profile_head(std::string_view bytes) {
    IccProfileHead head;
    head.header = model::IccHeader::parse(bytes);
    if (bytes.size() >= 4) head.declared_size = big_endian32(bytes, 0);
    // The tag count follows the 128-byte header; each entry is 12 bytes.
    if (bytes.size() < 132) return head;
    const uint64_t count = big_endian32(bytes, 128);
    // The count must fit in the bytes present: 200 bytes leave room for (200 - 132) / 12 = 5 tags,
    // so a count of 6 returns with no tags and tag_table_complete not set here.
    if (count > (bytes.size() - 132) / 12) return head;
    head.tags.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = 132 + static_cast<size_t>(i) * 12;
        head.tags.push_back(IccTagEntry{model::signature(bytes.substr(at, 4)), big_endian32(bytes, at + 4),
                                        big_endian32(bytes, at + 8)});
    }
    head.tag_table_complete = true;
    return head;
}

// Only the names Cyan, Magenta, Yellow and Black are process colorants; a non-name is never one.
bool is_process_colorant(const pdf::Object& object) {
    const pdf::Name* name = object.as_name();
    if (!name) return false;
    const std::string& n = name->bytes;
    return n == "Cyan" || n == "Magenta" || n == "Yellow" || n == "Black";
}

// The size of the names array, element 1 of a DeviceN array. Fewer than two elements, a names
// value that does not resolve, or one that is not an array gives 0.
Result<uint64_t, error::PdfError> devicen_component_count(const pdf::Document& document, const pdf::Array& elements,
                                                          uint64_t max_depth) {
    if (elements.size() < 2) return uint64_t{0};
    auto names = resolve_quietly(document, elements[1], max_depth);
    if (!names) return fail(std::move(names).error());
    if (!*names) return uint64_t{0};
    const pdf::Array* array = (*names)->as_array();
    return array ? uint64_t{array->size()} : uint64_t{0};
}

Result<bool, error::PdfError> devicen_colorants_present(const pdf::Document& document, const pdf::Array& elements,
                                                        uint64_t max_depth, DevicenMemo* memo) {
    // True when every non-process colorant is a key of /Colorants in the attributes dictionary
    // (element 4); with no names array there is nothing to judge, and the answer is true.
    if (elements.size() < 2) return true;
    auto names = resolve_quietly(document, elements[1], max_depth);
    if (!names) return fail(std::move(names).error());
    if (!*names || !(*names)->as_array()) return true;
    const pdf::Array& colorants = *(*names)->as_array();
    DevicenMemo local;
    // Without a caller's memo, a local one serves this call alone.
    DevicenMemo& known = memo ? *memo : local;
    const pdf::Dictionary* attributes = nullptr;
    if (elements.size() >= 5) {
        auto resolved = resolve_quietly(document, elements[4], max_depth);
        if (!resolved) return fail(std::move(resolved).error());
        attributes = *resolved ? (*resolved)->as_dictionary() : nullptr;
    }
    // Answers are keyed by the addresses of the names array and the attributes dictionary, so one
    // pair met through many colour spaces is judged once.
    const std::pair<const pdf::Array*, const pdf::Dictionary*> question{&colorants, attributes};
    if (auto answer = known.answers.find(question); answer != known.answers.end()) return answer->second;
    const pdf::Dictionary* declared = nullptr;
    if (attributes) {
        if (auto found = known.declared.find(attributes); found != known.declared.end()) {
            declared = found->second;
        } else {
            if (const pdf::Object* entry = attributes->get("Colorants")) {
                auto resolved = object_resolution::resolve_optional(document, *entry, max_depth);
                if (!resolved) return fail(std::move(resolved).error());
                if (*resolved) declared = (*resolved)->as_dictionary();
            }
            // The resolved /Colorants dictionary, or nullptr when there is none, is remembered per
            // attributes dictionary.
            known.declared.emplace(attributes, declared);
        }
    }
    // Many colorants, or a large dictionary, are looked up in a set of the
    // keys gathered once: looking each one up in the dictionary would cost
    // the product of the two lengths.
    const bool many = colorants.size() > 16 || (declared && declared->entries.size() > 16);
    const std::unordered_set<std::string_view>* keys = nullptr;
    auto present = [&]() {
        // Any colorant other than the four process names, None and All included, must be a name
        // and a key of the declared dictionary; with no /Colorants dictionary, one such colorant
        // makes the answer false.
        for (const pdf::Object& colorant : colorants) {
            if (is_process_colorant(colorant)) continue;
            if (!declared) return false;
            const pdf::Name* name = colorant.as_name();
            if (!name) return false;
            if (!many) {
                if (!declared->has(name->bytes)) return false;
                continue;
            }
            if (!keys) {
                // The key set is built once per declared dictionary and kept in the memo for later
                // questions.
                auto [it, fresh] = known.keys.try_emplace(declared);
                if (fresh)
                    for (const pdf::DictEntry& entry : declared->entries) it->second.insert(entry.key);
                keys = &it->second;
            }
            if (!keys->count(name->bytes)) return false;
        }
        return true;
    }();
    known.answers.emplace(question, present);
    return present;
}

Result<IccBasedSummary, error::PdfError> inspect(const pdf::Document& document,
                                                 const content_support::ContentExecutionSummary& content,
                                                 const model::SafetyLimits& limits,
                                                 model::DecodedIccHeaders* decoded_headers) {
    // Without the caller's decoded_headers, a local store serves this call.
    model::DecodedIccHeaders local;
    Inspector inspector{document, limits, decoded_headers ? *decoded_headers : local, {}, {}, {}, {}, {}, {}};
    // Set before any colour space is inspected, so it is the location kept for DeviceGray.
    if (content.default_gray_painted) inspector.summary.device_gray_use = "content default DeviceGray";
    // Each selected colour space goes through the device check and then the ICC check.
    for (const content_support::SelectedColorSpace& used : content.color_spaces) {
        auto device = inspector.inspect_device_color_space_at_depth(*used.color_space, used.location, 0);
        if (!device) return fail(std::move(device).error());
        auto icc = inspector.inspect_icc_color_space_at_depth(*used.color_space, used.location, 0);
        if (!icc) return fail(std::move(icc).error());
    }

    DeviceNLists walked;
    auto walk = walk_devicen(document, limits, walked, inspector.devicen_memo);
    if (!walk) return fail(std::move(walk).error());

    IccBasedSummary& summary = inspector.summary;
    SeparationWalk separations{document, limits, {}, {}, {}, {}, {}};
    // The walk's state, including the first Separation of each name and the per-object memo,
    // persists across colour spaces; each use's findings become at most two findings, with no
    // object.
    for (const content_support::SelectedColorSpace& used : content.color_spaces) {
        SeparationWalk::Found found;
        auto collected = separations.collect(*used.color_space, 0, found);
        if (!collected) return fail(std::move(collected).error());
        for (const std::optional<std::string>* message : {&found.first, &found.other})
            if (*message) summary.separation_consistency.push_back(RuleFailure{**message, {}});
    }

    // Read sorted by object (none first), then message.
    auto append = [](report::FindingList& to, const report::FindingList& from) {
        to.concatenate(from);
        to = report::sorted_by_object(to);
    };
    // The walk's lists, which carry identifiers, are merged into the per-use lists and the result
    // is re-sorted.
    append(summary.devicen_components_pdfa1, walked.components_pdfa1);
    append(summary.devicen_components, walked.components);
    append(summary.devicen_colorants, walked.colorants);

    // Profile findings come out one per profile key, in key order.
    summary.icc_profile_pdfa1 = values_of(inspector.profile_pdfa1);
    summary.icc_profile_pdfa23 = values_of(inspector.profile_pdfa23);
    summary.icc_components = values_of(inspector.components);
    return std::move(summary);
}

}  // namespace lumret::icc_based

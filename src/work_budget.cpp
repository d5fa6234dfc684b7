/*
 * Keeps, for each thread, one run of accounting for a validation: a work budget charged by named
 * passes, and two memory accounts, one for loaded object values and one for content memory. The
 * outermost Scope opens the run and publishes it through a thread-local pointer; nested Scopes
 * join it. The budget starts from the safety limits and grows as size_by_document, earn and
 * earn_units record reached bytes and earned-back content, while charge spends it and remembers
 * the first pass that ran out. Releasers made by hold_values and open_memory_hold give bytes back
 * only to the run whose serial they recorded, so one firing after that run closed does nothing.
 * Sums saturate, so UINT64_MAX keeps meaning unlimited.
 */
#include "work_budget.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace lumret::work_budget {

namespace {

// Each thread sees only its own run. A Scope that finds this null becomes the outermost and points
// it at its own Run until it is destroyed.
thread_local Run* open_run = nullptr;
// Shared by all threads, hence atomic. Each outermost Scope takes the next serial, which lets a
// late releaser tell a later run apart from the one it counted in.
std::atomic<uint64_t> runs_opened{0};

// Only called once exhausted_by has been set, since it dereferences it to name the pass.
error::PdfError exceeded(const Run& run) {
    return error::PdfError::work_budget_exceeded(run.budget, std::string(pass_name(*run.exhausted_by)));
}

// Clamps instead of wrapping: UINT64_MAX - 1 plus 5 gives UINT64_MAX.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The b != 0 test keeps the division from dividing by zero. A zero factor then simply yields 0.
uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

}  // namespace

// With content limit C and object limit N the whole is C + N * 2 * kVisitCost and the budget is
// half of it. If C is UINT64_MAX the sum saturates and is returned unhalved, so a lifted limit
// does not turn into a finite budget.
uint64_t budget_for(const model::SafetyLimits& limits) {
    // Half of the content allowed and two visits an object; a sum that
    // saturates (a limit lifted) stays unlimited.
    const uint64_t whole = saturating_add(limits.max_total_decoded_content_size,
                                          saturating_mul(limits.max_object_count, 2 * kVisitCost));
    return whole == UINT64_MAX ? whole : whole / 2;
}

// Adds kUnitsPerByteRead for each byte read, grown by scaled, to the limits-only budget.
uint64_t budget_for(const model::SafetyLimits& limits, uint64_t bytes_read) {
    return saturating_add(budget_for(limits), scaled(saturating_mul(bytes_read, kUnitsPerByteRead), limits));
}

// Grows a bound only when the limits are raised above the defaults, and then by whichever limit
// was raised by more. With default limits given equals standard and the bound comes back
// unchanged. Doubling only the object limit picks objects and doubles the bound. Limits below the
// defaults never shrink it.
uint64_t scaled(uint64_t bound, const model::SafetyLimits& limits) {
    static const model::SafetyLimits defaults;
    // The larger ratio, by cross-multiplying: objects / default objects
    // against content / default content.
    const bool by_objects = static_cast<unsigned __int128>(limits.max_object_count) *
                                defaults.max_total_decoded_content_size >=
                            static_cast<unsigned __int128>(limits.max_total_decoded_content_size) *
                                defaults.max_object_count;
    const uint64_t given = by_objects ? limits.max_object_count : limits.max_total_decoded_content_size;
    const uint64_t standard = by_objects ? defaults.max_object_count : defaults.max_total_decoded_content_size;
    if (given <= standard) return bound;
    // A limit lifted altogether lifts the bound.
    if (given == UINT64_MAX) return UINT64_MAX;
    // The 128-bit product cannot overflow before the division. A result above 64 bits clamps to
    // UINT64_MAX.
    const unsigned __int128 grown = static_cast<unsigned __int128>(bound) * given / standard;
    return grown > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(grown);
}

// The delegating constructor runs first, so open_run is already either this Scope's own run or the
// outer one. Only the first limits given to a run are kept.
Scope::Scope(const model::SafetyLimits& limits) : Scope(budget_for(limits)) {
    // sized_from is what lets resize replace the budget as the document grows. It is set only when
    // this Scope opened the run.
    if (outermost) own.sized_from = limits;
    // A run opened with a budget of its own still scales its bounds by the
    // limits of the validation it runs.
    if (!open_run->limits) open_run->limits = limits;
}

// A nested Scope records only that it is not outermost and leaves the outer run's budget and
// serial as they are.
Scope::Scope(uint64_t budget) : outermost(open_run == nullptr) {
    if (!outermost) return;
    own.budget = budget;
    own.serial = ++runs_opened;
    open_run = &own;
}

Scope::~Scope() {
    // A nested Scope's destruction leaves the outer run open. Scopes must therefore end in the
    // reverse order of their opening.
    if (outermost) open_run = nullptr;
}

// Valid only while some Scope is alive on this thread, since it dereferences open_run.
const Run& Scope::run() const { return *open_run; }

namespace {

// The index of `id` in the document's objects, or none.
std::optional<size_t> object_index(const pdf::Document& document, pdf::ObjectRef id) {
    // The binary search relies on document.objects being sorted by object reference.
    auto it = std::lower_bound(document.objects.begin(), document.objects.end(), id,
                               [](const auto& entry, const pdf::ObjectRef& key) { return entry.first < key; });
    if (it == document.objects.end() || it->first != id) return std::nullopt;
    return static_cast<size_t>(it - document.objects.begin());
}

// The limits that size the run's budget: those it was opened from, else
// (a run given a budget of its own, which then tells what they would give)
// those of the validation it runs.
model::SafetyLimits sizing_limits(const Run& run) {
    // Tried in order: the run's own limits, then its validation's, then the defaults.
    return run.sized_from.value_or(run.limits.value_or(model::SafetyLimits{}));
}

void resize(Run& run) {
    // The document budget is the limits budget for the bytes read so far, plus content earned
    // back. A run opened with a fixed budget records this figure but keeps spending its own
    // budget.
    run.document_budget = saturating_add(budget_for(sizing_limits(run), run.bytes_read), run.content_earned);
    if (run.sized_from) run.budget = *run.document_budget;
}

// The limits the open run's bounds are scaled by: its validation's, or the
// defaults.
model::SafetyLimits limits_of(const Run* run) {
    return run != nullptr && run->limits ? *run->limits : model::SafetyLimits{};
}

// A scaled floor plus kValueMemoryPerByteRead for each byte read. The per-byte part is not scaled.
uint64_t value_memory_for(uint64_t bytes_read, const model::SafetyLimits& limits) {
    return saturating_add(scaled(model::kValueMemoryFloor, limits),
                          saturating_mul(bytes_read, model::kValueMemoryPerByteRead));
}

}  // namespace

uint64_t ReachedBytes::read() const {
    // Counts the reached token bytes, capped by kBytesReadPerByteCarried times the bytes that
    // carry them. This bounds what a small compressed object stream can claim.
    return std::min(tokens, saturating_mul(carried, model::kBytesReadPerByteCarried));
}

// Walks everything reachable from the trailer. Each indirect object is marked the first time its
// reference is met and is never queued again, so reference cycles end the walk. Direct arrays and
// dictionaries are queued as they are found.
ReachedBytes reached_bytes(const pdf::Document& document) {
    const size_t count = document.objects.size();
    std::vector<bool> reached(count, false);
    std::vector<const pdf::Object*> pending;
    auto reach = [&](const pdf::Object& value) {
        if (const pdf::ObjectRef* ref = value.as_reference()) {
            const auto index = object_index(document, *ref);
            // A reference to an object the document lacks is skipped, not reported.
            if (!index || reached[*index]) return;
            reached[*index] = true;
            pending.push_back(&document.objects[*index].second);
        } else if (value.as_array() || value.dictionary_or_stream()) {
            pending.push_back(&value);
        }
    };
    for (const pdf::DictEntry& entry : document.trailer.entries) reach(entry.value);
    while (!pending.empty()) {
        const pdf::Object* value = pending.back();
        pending.pop_back();
        if (value->is_reference()) {
            reach(*value);
        } else if (const pdf::Array* array = value->as_array()) {
            for (const pdf::Object& item : *array) reach(item);
        } else if (const pdf::Dictionary* dictionary = value->dictionary_or_stream()) {
            for (const pdf::DictEntry& entry : dictionary->entries) reach(entry.value);
        }
    }
    ReachedBytes bytes;
    for (size_t i = 0; i < count && i < document.syntax_bytes.size(); ++i)
        if (reached[i]) bytes.tokens = saturating_add(bytes.tokens, document.syntax_bytes[i]);
    // Text written in the input carries itself; an object stream's stored
    // bytes carry the text of the reached objects in it, no more.
    bytes.carried = bytes.tokens;
    std::vector<uint64_t> text_reached(document.object_streams.size(), 0);
    for (const pdf::ObjectInStream& object : document.objects_in_streams) {
        // Objects stored in object streams are looked up with generation 0.
        const auto index = object_index(document, pdf::ObjectRef{object.number, 0});
        if (!index || !reached[*index]) continue;
        if (*index < document.syntax_bytes.size())
            bytes.carried -= std::min(bytes.carried, document.syntax_bytes[*index]);
        if (object.stream < text_reached.size())
            text_reached[object.stream] = saturating_add(text_reached[object.stream], object.span);
    }
    for (size_t i = 0; i < text_reached.size(); ++i)
        bytes.carried = saturating_add(bytes.carried, std::min(text_reached[i], document.object_streams[i].stored_size));
    return bytes;
}

void size_by_document(const pdf::Document& document, const ReachedBytes& reached) {
    Run* run = open_run;
    // Only the first document loaded in a run sizes it. Once document_budget is set, later calls
    // change nothing.
    if (run == nullptr || run->document_budget) return;
    // earns compares input data pointers against this one, so only streams of this same document
    // earn.
    run->sizing_input = document.input.data();
    run->promised_for = document.input.size();
    run->bytes_read = reached.read();
    resize(*run);
}

void earn(const pdf::Document& document, const pdf::StreamBody& stream) {
    if (!earns(document, stream)) return;
    Run* run = open_run;
    // The stored, not decoded, size is added, and then the budgets are recomputed.
    run->bytes_read = saturating_add(run->bytes_read, stream.stored.size());
    resize(*run);
}

bool earns(const pdf::Document& document, const pdf::StreamBody& stream) {
    Run* run = open_run;
    if (run == nullptr || run->sizing_input == nullptr || document.input.data() != run->sizing_input) return false;
    // The set insertion fails on a repeat, so each stream earns at most once per run.
    return run->streams_read.insert(&stream).second;
}

// Example: floor 1000 and scaled stored-content units 400 give a most of 1000 + 250 + 400 = 1650.
// With 1600 already earned, a request for 100 units is cut to 50, and once 1650 is reached
// requests add nothing.
void earn_units(uint64_t units) {
    Run* run = open_run;
    if (run == nullptr || units == 0) return;
    // A quarter more than the floor in all, and what the content's stored
    // bytes buy: what every first run of content may earn back, whatever the
    // decoded-size limits let in.
    const model::SafetyLimits limits = sizing_limits(*run);
    const uint64_t floor = budget_for(limits);
    const uint64_t most = saturating_add(saturating_add(floor, floor / 4),
                                         scaled(saturating_mul(run->content_stored, kUnitsPerByteRead), limits));
    units = std::min(units, most - std::min(most, run->content_earned));
    if (units == 0) return;
    run->content_earned = saturating_add(run->content_earned, units);
    resize(*run);
}

// Raises the cap on what earn_units may give back. Content counts only if this is called before
// the units it earns.
void content_read(uint64_t stored_bytes) {
    Run* run = open_run;
    if (run == nullptr) return;
    run->content_stored = saturating_add(run->content_stored, stored_bytes);
}

uint64_t net_spent() {
    const Run* run = open_run;
    if (run == nullptr) return 0;
    // Work used minus work earned back, never below zero.
    return run->used - std::min(run->used, run->content_earned);
}

uint64_t value_memory_ceiling(uint64_t input_size, const model::SafetyLimits& limits) {
    // The floor plus kValueMemoryCeilingPerInputByte for each input byte, with the whole total
    // scaled by the limits.
    return scaled(saturating_add(model::kValueMemoryCeilingFloor,
                                 saturating_mul(input_size, model::kValueMemoryCeilingPerInputByte)),
                  limits);
}

void set_value_allowance(pdf::LoadOptions& options, uint64_t input_size) {
    options.value_memory_per_byte_read = model::kValueMemoryPerByteRead;
    const Run* run = open_run;
    const model::SafetyLimits limits = limits_of(run);
    // bytes_read_cap and value_ceiling are set only by the first hold_values in a run. Until then
    // the document being loaded is treated as the outermost one.
    if (run == nullptr || !run->bytes_read_cap || !run->value_ceiling) {
        // The outermost document: its own bytes carry what its tokens buy.
        options.max_value_memory = scaled(model::kValueMemoryFloor, limits);
        // Zero here leaves the bytes read uncapped. The carried ratio bounds them instead.
        options.max_bytes_read = 0;
        options.bytes_read_per_byte_carried = model::kValueBytesReadPerByteCarried;
        options.value_memory_ceiling = value_memory_ceiling(input_size, limits);
        return;
    }
    // A document embedded in it: what the outermost document's bytes allow
    // and the loaded documents have not taken.
    const uint64_t read = std::min(run->values_bytes_read, *run->bytes_read_cap);
    const uint64_t allowed = value_memory_for(read, limits);
    options.max_value_memory = allowed > run->values_held ? allowed - run->values_held : 0;
    options.max_bytes_read = *run->bytes_read_cap - read;
    options.bytes_read_per_byte_carried = 0;
    options.value_memory_ceiling = *run->value_ceiling > run->values_held ? *run->value_ceiling - run->values_held : 0;
}

Result<std::shared_ptr<const void>, error::PdfError> hold_values(const pdf::Document& document,
                                                                 const ReachedBytes& reached) {
    Run* run = open_run;
    const uint64_t bytes = reached.tokens;
    const uint64_t held = run ? run->values_held : 0;
    // This document's reached token bytes are added to those of documents already held.
    const uint64_t read = saturating_add(run ? run->values_bytes_read : 0, bytes);
    // The first document's cap comes from its carried bytes. Later documents reuse that cap and
    // the first ceiling, so nested documents cannot raise their own limits.
    const uint64_t cap = run && run->bytes_read_cap ? *run->bytes_read_cap
                                                    : saturating_mul(reached.carried, model::kValueBytesReadPerByteCarried);
    const model::SafetyLimits limits = limits_of(run);
    const uint64_t ceiling =
        run && run->value_ceiling ? *run->value_ceiling : value_memory_ceiling(document.input.size(), limits);
    const uint64_t allowed = std::min(value_memory_for(std::min(read, cap), limits), ceiling);
    // Fails when the values already held plus this document's would pass the allowance. Nothing is
    // recorded on failure.
    if (saturating_add(held, document.value_memory) > allowed) return fail(error::PdfError::objects_too_large(allowed));
    // Outside a run the check still applies, but there is nothing to count in, so an empty pointer
    // is returned.
    if (run == nullptr) return std::shared_ptr<const void>();
    if (!run->bytes_read_cap) run->bytes_read_cap = cap;
    if (!run->value_ceiling) run->value_ceiling = ceiling;
    run->values_held += document.value_memory;
    run->values_bytes_read = read;
    const uint64_t serial = run->serial;
    const uint64_t memory = document.value_memory;
    // Released when the document is dropped, from the run that counted it.
    return std::shared_ptr<const void>(nullptr, [serial, memory, bytes](const void*) {
        Run* open = open_run;
        if (open == nullptr || open->serial != serial) return;
        open->values_held -= std::min(open->values_held, memory);
        open->values_bytes_read -= std::min(open->values_bytes_read, bytes);
    });
}

uint64_t memory_promise(uint64_t input_size, const model::SafetyLimits& limits) {
    // Like value_memory_ceiling, the whole sum is scaled, not only the floor.
    return scaled(saturating_add(kMemoryPromiseFloor, saturating_mul(input_size, kMemoryPromisePerInputByte)), limits);
}

namespace {

uint64_t memory_allowance(const Run& run) {
    // Until size_by_document sets promised_for, content memory is unlimited.
    if (!run.promised_for) return UINT64_MAX;
    // The reserve, the input's own size and the held object values are taken from the promise
    // first. What remains, never below zero, is the content allowance.
    const uint64_t taken = saturating_add(saturating_add(kMemoryReserve, *run.promised_for), run.values_held);
    const uint64_t promise = memory_promise(*run.promised_for, limits_of(&run));
    return promise > taken ? promise - taken : 0;
}

// The open run when it is the one `hold` counts in.
Run* run_of(const MemoryHold& hold) {
    Run* run = open_run;
    // Null when the hold is empty or belongs to another run. Callers then count in the hold alone.
    return hold && run != nullptr && run->serial == hold->serial ? run : nullptr;
}

// Counts `bytes` more in `hold` and in `run`, when it is the run `hold`
// counts in.
void count_held(Run* run, const MemoryHold& hold, uint64_t bytes) {
    if (run != nullptr) {
        run->memory_held += bytes;
        run->most_memory_held = std::max(run->most_memory_held, run->memory_held);
    }
    // The hold is dereferenced unchecked, so callers must test it first.
    hold->bytes += bytes;
}

}  // namespace

// Outside a run the hold is null, and every hold function then does no accounting.
MemoryHold open_memory_hold() {
    Run* run = open_run;
    if (run == nullptr) return nullptr;
    // Given back to the run that counted the bytes when the last copy goes.
    return MemoryHold(new HeldBytes{0, run->serial}, [](HeldBytes* counted) {
        Run* open = open_run;
        if (open != nullptr && open->serial == counted->serial)
            open->memory_held -= std::min(open->memory_held, counted->bytes);
        delete counted;
    });
}

uint64_t memory_allowance() {
    const Run* run = open_run;
    return run == nullptr ? UINT64_MAX : memory_allowance(*run);
}

std::optional<error::PdfError> hold_memory(const MemoryHold& hold, uint64_t bytes) {
    if (!hold) return std::nullopt;
    Run* run = run_of(hold);
    if (run != nullptr) {
        const uint64_t allowed = memory_allowance(*run);
        // A request that would pass the allowance fails without being counted.
        if (saturating_add(run->memory_held, bytes) > allowed) return error::PdfError::content_memory_exceeded(allowed);
    }
    count_held(run, hold, bytes);
    return std::nullopt;
}

bool hold_memory_within(const MemoryHold& hold, uint64_t bytes, double share) {
    if (!hold) return true;
    Run* run = run_of(hold);
    if (run != nullptr) {
        const uint64_t allowed = memory_allowance(*run);
        // Tests against a share of the allowance. With share 0.5, allowance 1000 and 400 held, 200
        // more bytes make 600, which is over 500, so false is returned and nothing is counted. An
        // unlimited allowance skips the test.
        if (allowed != UINT64_MAX &&
            static_cast<double>(saturating_add(run->memory_held, bytes)) > share * static_cast<double>(allowed))
            return false;
    }
    count_held(run, hold, bytes);
    return true;
}

void release_memory(const MemoryHold& hold, uint64_t bytes) {
    if (!hold) return;
    // Clamps to what the hold has counted, so releasing too much cannot wrap either count.
    bytes = std::min(bytes, hold->bytes);
    hold->bytes -= bytes;
    if (Run* run = run_of(hold)) run->memory_held -= std::min(run->memory_held, bytes);
}

std::optional<error::PdfError> charge(Pass pass, uint64_t units) {
    Run* run = open_run;
    if (run == nullptr) return std::nullopt;
    // Once one pass exhausts the run, every later charge fails too, without counting.
    if (run->exhausted_by) return exceeded(*run);
    // Compared as remaining budget, not as used + units, so a huge units value cannot overflow the
    // sum.
    if (units > run->budget - run->used) {
        run->exhausted_by = pass;
        return exceeded(*run);
    }
    run->used += units;
    // Each pass indexes its own counter in used_by.
    run->used_by[static_cast<size_t>(pass)] += units;
    return std::nullopt;
}

std::optional<error::PdfError> exhausted() {
    const Run* run = open_run;
    if (run == nullptr || !run->exhausted_by) return std::nullopt;
    return exceeded(*run);
}

std::string_view pass_name(Pass pass) {
    switch (pass) {
    case Pass::Content: return "content execution";
    case Pass::Tables: return "table grids";
    case Pass::Structure: return "structure tree visits";
    case Pass::Annotations: return "annotation visits";
    case Pass::Actions: return "action visits";
    case Pass::Fields: return "form field visits";
    case Pass::NameTrees: return "name tree visits";
    case Pass::NumberTrees: return "number tree visits";
    case Pass::PageTree: return "page tree visits";
    case Pass::Xfa: return "XFA scanning";
    case Pass::ToUnicode: return "ToUnicode CMap reading";
    case Pass::FontStreams: return "font stream decoding";
    case Pass::EmbeddedFiles: return "embedded file validation";
    case Pass::FontData: return "font data reading";
    case Pass::DeviceN: return "DeviceN search";
    case Pass::StreamData: return "stream data decoding";
    case Pass::ColorSpaces: return "colour space walks";
    case Pass::OutputIntents: return "output intent reading";
    }
    // Reached only for a value outside the listed passes, which gets an empty name.
    return {};
}

}  // namespace lumret::work_budget

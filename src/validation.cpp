/*
 * Turns a PDF's bytes into validation reports for PDF/A parts 1 to 3 and PDF/UA-1. A call first
 * refuses unimplemented profiles, reads the file if given a path, and opens a per-thread run scope
 * and work budget. It then loads the document, settles the profiles from the caller or the XMP
 * declaration, scans the raw bytes, runs the inspections once and feeds the same summary to the
 * rule catalogue for each profile. Thread-local state (the nesting counter and the run's verdict
 * cache keyed by content digest) bounds and deduplicates validations of embedded documents started
 * from inside an inspection. The quick compliance path checks cheap preflight facts before
 * inspecting and stops the catalogue at the first failure; the file ends with the table describing
 * every rule identifier.
 */
#include "validation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <map>
#include <utility>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "metadata.h"
#include "model.h"
#include "report.h"
#include "content_support.h"
#include "object_limits.h"
#include "stream_safety.h"
#include "syntax.h"
#include "work_budget.h"

namespace lumret::validation {

using error::PdfError;
using model::InspectionSummary;
using model::PdfDocument;
using model::PdfObjectId;
using report::FailureCategory;

// ---------------------------------------------------------------------------
// Profile sets

namespace {

// The range tests below compare these ranks, so they depend on the enumerators' declared order:
// every profile ranked at or below PdfA3u counts as PDF/A, and each of parts 2 and 3 must occupy
// one contiguous run of ranks.
int rank(ValidationProfile profile) { return static_cast<int>(profile); }

}  // namespace

// PdfUa1 is the only profile outside the PDF/A rank range that the catalogue accepts; any other is
// refused as unimplemented by the entry functions, before any file access or load.
bool is_implemented(ValidationProfile profile) {
    return is_pdfa(profile) || profile == ValidationProfile::PdfUa1;
}
// Only an upper bound is needed, because every PDF/A profile of parts 1 to 3 is ranked before
// PdfA3u and nothing else is.
bool is_pdfa(ValidationProfile profile) { return rank(profile) <= rank(ValidationProfile::PdfA3u); }
// Named one by one rather than by rank, so this test does not depend on where part 1 sits in the
// enumeration.
bool is_pdfa1(ValidationProfile profile) {
    return profile == ValidationProfile::PdfA1b || profile == ValidationProfile::PdfA1a;
}
// Inclusive on both ends: PdfA2b is the first rank of part 2 and PdfA3u the last of part 3, so
// parts 2 and 3 together form one span.
bool is_pdfa23(ValidationProfile profile) {
    return rank(profile) >= rank(ValidationProfile::PdfA2b) && rank(profile) <= rank(ValidationProfile::PdfA3u);
}
// From PdfA2b to PdfA2u inclusive; the part 2 levels must lie contiguously in that span.
bool is_pdfa2(ValidationProfile profile) {
    return rank(profile) >= rank(ValidationProfile::PdfA2b) && rank(profile) <= rank(ValidationProfile::PdfA2u);
}
// From PdfA3b to PdfA3u inclusive, the last span of the PDF/A ranks.
bool is_pdfa3(ValidationProfile profile) {
    return rank(profile) >= rank(ValidationProfile::PdfA3b) && rank(profile) <= rank(ValidationProfile::PdfA3u);
}
// The accessible level of each part; these profiles add the tagging, structure and language rules
// in the catalogue.
bool is_level_a(ValidationProfile profile) {
    return profile == ValidationProfile::PdfA1a || profile == ValidationProfile::PdfA2a ||
           profile == ValidationProfile::PdfA3a;
}
// Level U exists only for parts 2 and 3, so PDF/A-1 contributes only PdfA1a here.
bool is_level_a_or_u(ValidationProfile profile) {
    return is_level_a(profile) || profile == ValidationProfile::PdfA2u || profile == ValidationProfile::PdfA3u;
}
// Selects the profiles for which the PDF/A-2/3 Unicode mapping and value rules apply; PdfA1a is
// excluded and handled by its own list.
bool is_pdfa23_level_a_or_u(ValidationProfile profile) { return is_pdfa23(profile) && is_level_a_or_u(profile); }
// Used only for the Private Use Area /ActualText rule, which levels B and U skip.
bool is_pdfa23_level_a(ValidationProfile profile) { return is_pdfa23(profile) && is_level_a(profile); }

// Renders an optional text for messages as "Some(" plus report::quoted_literal of the text plus
// ")", or "None" when absent, so that an empty text and a missing one read differently.
std::string optional_text(const std::optional<std::string>& text) {
    return text ? "Some(" + report::quoted_literal(*text) + ")" : "None";
}

// ---------------------------------------------------------------------------
// Reading a file

namespace {

// Closes the descriptor on every path out.
struct FileHandle {
    // -1 means no descriptor is held, so the destructor closes nothing.
    int fd = -1;
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    // Runs on every return path of read_input_file, including each early failure after the open.
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

// Wraps the size that was seen and the caller's limit into the shared input-too-large error.
ValidationError too_large(uint64_t size, uint64_t limit) {
    return ValidationError::from_pdf(PdfError::input_too_large(size, limit));
}

}  // namespace

// Reads the whole file into memory, failing with an I/O error carrying errno or with
// input-too-large; a regular file is judged by its stated size twice, and anything else by the
// bytes actually read.
Result<std::string, ValidationError> read_input_file(std::string_view path, uint64_t max_input_size) {
    // The system would silently cut the path at a NUL byte and open another file.
    if (path.find('\0') != std::string_view::npos) return fail(ValidationError::io(EINVAL));
    // A NUL-terminated copy for the system calls; the NUL check above guarantees the copy holds
    // the whole path.
    const std::string c_path(path);
    // The size is judged from the path's status before the file is opened:
    // an oversize file is refused for its size even when it cannot be read.
    struct stat status {};
    // A missing or unreadable path fails here with its errno, before anything is opened.
    if (::stat(c_path.c_str(), &status) != 0) return fail(ValidationError::io(errno));
    // Only a regular file's st_size is meaningful; for a pipe or device the read loop's cap is the
    // only bound.
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > max_input_size)
        return fail(too_large(static_cast<uint64_t>(status.st_size), max_input_size));

    // The open is retried while a signal interrupts it; O_CLOEXEC keeps the descriptor out of
    // programs started by exec.
    int fd = -1;
    do {
        fd = ::open(c_path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // errno is read immediately, before any other call can change it.
    if (fd < 0) return fail(ValidationError::io(errno));
    // From here on every return closes the descriptor through the handle.
    const FileHandle handle(fd);

    // The path may have been replaced since: the open file is judged again.
    if (::fstat(fd, &status) != 0) return fail(ValidationError::io(errno));
    // Judged on the opened file rather than the path, so a file swapped in after stat is still
    // measured before it is read.
    const bool regular = S_ISREG(status.st_mode);
    const auto stated_size = static_cast<uint64_t>(status.st_size);
    // Repeats the size check on the opened file: an oversize regular file is refused without
    // reading any of it.
    if (regular && stated_size > max_input_size) return fail(too_large(stated_size, max_input_size));

    // One byte beyond the limit is enough to know the input is too large;
    // pipes and devices report no size, so only this bound stops them.
    const uint64_t cap =
        max_input_size == std::numeric_limits<uint64_t>::max() ? max_input_size : max_input_size + 1;
    // Starts empty for pipes and devices; with the cap, a limit of 1000 lets at most 1001 bytes
    // in, and when the limit is the largest uint64_t the cap stays equal to it so the addition
    // cannot wrap.
    std::string bytes;
    // Only a regular file's stated size is passed on here; the loop below still stops on end of
    // file, so a file that changed size after fstat is read as it is.
    if (regular) bytes = pdf::string_with_room(static_cast<size_t>(stated_size));
    // A 64 KiB buffer on the stack; each read fills at most this much before it is appended.
    char chunk[1 << 16];
    // The loop ends at the cap or at end of file, whichever comes first.
    while (bytes.size() < cap) {
        // Never asks for more than the cap leaves: with a cap of 100001 and 98304 bytes held, the
        // next read asks for 1697 bytes rather than 65536.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, cap - bytes.size()));
        // read may return fewer bytes than asked; each result is appended as it comes.
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0) {
            // An interrupted read is retried without counting as a failure.
            if (errno == EINTR) continue;
            return fail(ValidationError::io(errno));
        }
        // Zero bytes means end of file, the normal way out for inputs under the limit.
        if (got == 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    // Reached with more than the limit only when the cap was hit: with a limit of 1000, 1001 bytes
    // read means refused, 1000 means accepted.
    if (bytes.size() > max_input_size) return fail(too_large(bytes.size(), max_input_size));
    return bytes;
}

// ---------------------------------------------------------------------------
// Entry functions

namespace {

// Embedded PDF files are validated by calling `validate_bytes_with_mode`
// again from inside an inspection. Each level holds a whole pipeline on the
// stack, and a file can embed (a compressed copy of) itself, so the nesting
// is bounded here by a fixed number, whatever the limits allow.
constexpr int kMaxNestedValidations = 8;
// The number of validations open on this thread's stack; each validation entry raises it through
// NestingGuard after passing the bound and lowers it on return.
thread_local int nested_validations = 0;

// Raising and lowering the counter in one scoped object keeps it balanced on every early return of
// the validation that holds it.
struct NestingGuard {
    NestingGuard() { ++nested_validations; }
    ~NestingGuard() { --nested_validations; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// The depth bound alone still lets a few kilobytes ask for exponentially many
// validations: each level may embed several documents that embed several
// more. Identical content is judged once per outermost run and nesting
// level that can tell it apart (see `embedded_document_verdict`), so
// identical copies cost nothing; distinct ones charge the outermost run's
// work budget with all their work.

// An embedded document's content: its length and SHA-256 digest.
struct ContentKey {
    // The length is kept beside the digest, so two keys are equal only when both the byte count
    // and the SHA-256 digest agree.
    uint64_t length = 0;
    // The digest size comes from nettle's SHA256_DIGEST_SIZE, the byte length sha256_digest
    // writes.
    std::array<uint8_t, SHA256_DIGEST_SIZE> digest{};
    // The defaulted comparison orders by length and then the digest bytes, which gives std::map
    // the strict ordering it needs for RunState::verdicts.
    friend auto operator<=>(const ContentKey&, const ContentKey&) = default;
};

// A verdict on some content, with what it depended on besides the content.
// The limits are the outermost run's at every level, and a run whose budget
// ran out ends in the budget's error whatever its verdicts: the nesting
// level is the one thing left. A judgement at `level` whose validations
// reached `reach` without a refusal holds at every level from which they
// all still run; one that met the nesting bound holds at its own level only.
struct Verdict {
    // The outcome embedded_document_verdict returned from the judge for this content.
    bool compliant = false;
    int level = 0;  // nested validations open when it was judged
    int reach = 0;  // the deepest level a validation of the judgement was asked at

    // Worked example with the bound 8: a verdict judged at level 2 that reached level 4 used 2
    // levels, so it holds at level 5 (5 + 2 = 7, below 8) but not at level 6 (6 + 2 = 8). A
    // verdict whose reach is 8 met the bound and holds only at its own level.
    bool holds_at(int other) const {
        if (other == level) return true;
        const int depth_used = reach - level;
        return reach < kMaxNestedValidations && other + depth_used < kMaxNestedValidations;
    }
};

// What the validations nested in one outermost run of a thread share.
struct RunState {
    // True while an outermost validation of this thread is running; nested validations see it set
    // and leave the state alone.
    bool open = false;
    // Raised by enter_nesting_level and by reused verdicts; embedded_document_verdict saves and
    // resets it around each judgement to measure that judgement alone.
    int reach = 0;  // the deepest level a validation was asked at, as `Verdict::reach`
    // Several verdicts per content can coexist, one for each distinct level at which earlier
    // verdicts did not hold.
    std::map<ContentKey, std::vector<Verdict>> verdicts;
};
// Thread-local, so validations on different threads never share verdicts or reach.
thread_local RunState run_state;

// Marks the outermost validation of a thread; nested ones find it open.
struct RunScope {
    // Initialised before the constructor body runs, so it reads whether a run was already open
    // before this scope sets the flag.
    bool outermost = !run_state.open;
    RunScope() {
        if (outermost) {
            // A fresh run starts with no verdicts and zero reach, whatever an earlier run of this
            // thread left behind.
            run_state = RunState{};
            run_state.open = true;
        }
    }
    ~RunScope() {
        // Only the outermost scope clears the state, so verdicts cached by nested validations
        // survive until the whole run ends and are never reused by a later run.
        if (outermost) run_state = RunState{};
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// Hashes the whole content in one update; used only by embedded_document_verdict as the cache key.
ContentKey content_key(std::string_view data) {
    ContentKey key;
    key.length = data.size();
    sha256_ctx ctx;
    sha256_init(&ctx);
    // nettle takes the length first and the data as bytes, hence the reinterpret_cast from char.
    sha256_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
    sha256_digest(&ctx, key.digest.size(), key.digest.data());
    return key;
}

// A validation about to open one more nesting level: refused past the
// bound; a nested one loads its document again and is charged its bytes.
std::optional<ValidationError> enter_nesting_level(const RunScope& run, std::string_view bytes,
                                                   const model::SafetyLimits& limits) {
    // Recorded before the refusal test, so a validation refused at the bound still leaves a reach
    // of 8, which marks every verdict around it as holding only at its own level.
    run_state.reach = std::max(run_state.reach, nested_validations);
    // The outermost validation enters with the counter at 0, so levels 0 to 7 run and the ninth
    // nested one is refused; the error reuses reference_too_deep with the caller's reference-depth
    // limit, not the fixed bound.
    if (nested_validations >= kMaxNestedValidations)
        return ValidationError::from_pdf(PdfError::reference_too_deep(limits.max_reference_depth));
    // The outermost validation's bytes are not charged; each nested one charges its byte count to
    // the EmbeddedFiles pass, and a charge the budget refuses becomes this call's error.
    if (!run.outermost)
        if (auto error = work_budget::charge(work_budget::Pass::EmbeddedFiles, bytes.size()))
            return ValidationError::from_pdf(std::move(*error));
    // Nothing is returned on success; the caller then raises the counter with NestingGuard.
    return std::nullopt;
}

// An absent profile passes: the request then relies on the document's declaration or the default.
std::optional<ValidationError> refuse_unimplemented(std::optional<ValidationProfile> profile) {
    if (profile && !is_implemented(*profile)) return ValidationError::unimplemented_profile(*profile);
    return std::nullopt;
}

// What a call asks to be validated against.
struct ProfileRequest {
    // Given by the caller: these, in this order, whatever the document declares.
    std::optional<std::vector<ValidationProfile>> given;
    // Otherwise the declared profile; with `each_part`, every declared part.
    bool each_part = false;
    // For a document that declares no profile.
    std::optional<ValidationProfile> default_profile;
};

// The caller's single profile becomes a one-element list; each_part stays false, so without a
// given profile only one declared profile is read, and declaring both PDF/A and PDF/UA becomes an
// invalid declaration.
ProfileRequest single_request(std::optional<ValidationProfile> profile,
                              std::optional<ValidationProfile> default_profile) {
    ProfileRequest request;
    if (profile) request.given = std::vector<ValidationProfile>{*profile};
    request.default_profile = default_profile;
    return request;
}

// Every profile the caller names must be implemented, the default included,
// whether or not the document needs it: refused before any file access.
std::optional<ValidationError> refuse_unimplemented(const ProfileRequest& request) {
    // Given profiles are checked in order and the first unimplemented one is the error; the
    // default is checked after them, even when a given list makes it unreachable.
    if (request.given)
        for (const ValidationProfile profile : *request.given)
            if (auto refused = refuse_unimplemented(profile)) return refused;
    return refuse_unimplemented(request.default_profile);
}

// The profiles of the request for this document, read from its model only.
Result<std::vector<ValidationProfile>, ValidationError> settle_profiles(const ProfileRequest& request,
                                                                        const PdfDocument& document) {
    // A given list is returned as is and the document's declaration is not read; it was already
    // checked by refuse_unimplemented before the load.
    if (request.given) return *request.given;
    // Starts as an empty success so both branches below can assign either a list or a failure to
    // it.
    Result<std::vector<ValidationProfile>, ValidationError> declared = std::vector<ValidationProfile>{};
    // With each_part, a document that declares both schemas yields two profiles, PDF/A first and
    // then PDF/UA.
    if (request.each_part) {
        declared = declared_profiles(document);
    } else {
        // declared_profile fails with an invalid declaration when both schemas are present, and
        // with MissingProfile when neither is.
        auto one = declared_profile(document);
        if (one)
            declared = std::vector<ValidationProfile>{*one};
        else
            declared = fail(std::move(one).error());
    }
    // Only a missing declaration falls back to the default: a document with no identification
    // schema and a default of PdfA2b settles on PdfA2b, while an unparsable or contradictory
    // declaration stays an error even with a default.
    if (!declared) {
        if (declared.error().kind == error::ValidationErrorKind::MissingProfile && request.default_profile)
            return std::vector<ValidationProfile>{*request.default_profile};
        return declared;
    }
    // A declaration may name a profile that is_implemented rejects, such as PdfUa2; it is refused
    // here, after the load, because it was unknown before the model was read.
    for (const ValidationProfile profile : *declared)
        if (auto refused = refuse_unimplemented(profile)) return fail(std::move(*refused));
    // The default used on fallback is not checked again here: refuse_unimplemented(request) has
    // already checked it.
    return declared;
}

// The given profile, or the one the request settles on for the document.
Result<ValidationProfile, ValidationError> choose_profile(std::optional<ValidationProfile> given,
                                                          std::optional<ValidationProfile> default_profile,
                                                          const PdfDocument& document) {
    // A single request settles on exactly one profile when it succeeds (the given one, the one
    // declared, or the default), so front() is always present.
    auto profiles = settle_profiles(single_request(given, default_profile), document);
    if (!profiles) return fail(std::move(profiles).error());
    return profiles->front();
}

// The report path for every profile of the request: loads, settles the
// profiles, then scans and inspects once and runs the rule catalogue per
// profile over the same findings.
Result<std::vector<ValidationReport>, ValidationError> validate_bytes_for(std::string_view bytes,
                                                                         const ProfileRequest& request,
                                                                         const model::SafetyLimits& limits) {
    // Refused before the run scope, the budget and the load, so an unimplemented profile costs
    // nothing.
    if (auto refused = refuse_unimplemented(request)) return fail(std::move(*refused));
    std::vector<ValidationReport> reports;
    // An empty given list yields no reports and opens no run, so no nesting or budget charge
    // happens for it.
    if (request.given && request.given->empty()) return reports;
    // The run scope opens first, so enter_nesting_level can tell whether this call is the
    // outermost one.
    const RunScope run;
    // Opened before enter_nesting_level, whose charge for a nested document goes to work_budget.
    const work_budget::Scope budget(limits);
    // A refusal here returns before NestingGuard raises the counter, so the counter stays
    // balanced.
    if (auto refused = enter_nesting_level(run, bytes, limits)) return fail(std::move(*refused));
    // Raised for the whole load, scan and catalogue below, so validations started by inspections
    // of embedded files see one more level.
    const NestingGuard nesting;
    // The preparation carries both the model document, read for profiles, and the reader's
    // document, which the syntax scan needs.
    auto preparation = PdfDocument::prepare_for_validation(bytes, limits);
    if (!preparation) return fail(ValidationError::from_pdf(std::move(preparation).error()));
    // Settled before the scan and the inspections: a document that declares
    // no usable profile costs a load, not a whole inspection.
    auto profiles = settle_profiles(request, preparation->document);
    if (!profiles) return fail(std::move(profiles).error());
    // The scan reads the input as read, never the repaired copy.
    auto syntax = syntax::inspect(bytes, preparation->pdf, limits);
    if (!syntax) return fail(ValidationError::from_pdf(std::move(syntax).error()));
    // Consumes the preparation and the scan's summary; the original bytes are passed again for the
    // inspections that read the input directly.
    auto inspected = model::into_inspections_with_syntax(std::move(preparation).value(), bytes, limits,
                                                         std::move(syntax).value());
    if (!inspected) return fail(ValidationError::from_pdf(std::move(inspected).error()));
    // A pass that could only refuse work leaves the budget's error here.
    if (auto error = work_budget::exhausted()) return fail(ValidationError::from_pdf(std::move(*error)));
    // The summary is shared by every profile's catalogue; only the document is handed over per
    // report.
    auto& [document, summary] = *inspected;
    reports.reserve(profiles->size());
    // For profiles [PdfA2b, PdfUa1], the first report gets a copy of the document and the second
    // takes the original by move, so one copy is made for two reports.
    for (size_t i = 0; i < profiles->size(); ++i) {
        // Each report holds its own document; the last one takes it over.
        PdfDocument own = i + 1 < profiles->size() ? document : std::move(document);
        // stop_at_first_failure is false: every rule of the catalogue runs and the report lists
        // all failures.
        reports.push_back(validate_document(std::move(own), summary, (*profiles)[i], false));
    }
    return reports;
}

}  // namespace

// The profiles are checked before the file is read, so a bad request never touches the file
// system.
Result<ValidationReport, ValidationError> validate_pdf(std::string_view path, std::optional<ValidationProfile> profile,
                                                       const model::SafetyLimits& limits,
                                                       std::optional<ValidationProfile> default_profile) {
    if (auto refused = refuse_unimplemented(single_request(profile, default_profile)))
        return fail(std::move(*refused));
    auto bytes = read_input_file(path, limits.max_input_size);
    if (!bytes) return fail(std::move(bytes).error());
    auto report = validate_bytes_with_mode(*bytes, profile, limits, default_profile);
    // The path is recorded only on success; a failure carries no source path.
    if (report) report->source_path = std::string(path);
    return report;
}

// Same order as validate_pdf: check the request, read with the input-size limit, then answer from
// the bytes.
Result<ComplianceResult, ValidationError> is_pdf_compliant(std::string_view path,
                                                           std::optional<ValidationProfile> profile,
                                                           const model::SafetyLimits& limits,
                                                           std::optional<ValidationProfile> default_profile) {
    if (auto refused = refuse_unimplemented(single_request(profile, default_profile)))
        return fail(std::move(*refused));
    auto bytes = read_input_file(path, limits.max_input_size);
    if (!bytes) return fail(std::move(bytes).error());
    return is_pdf_compliant_bytes(*bytes, profile, limits, default_profile);
}

// Reports built from bytes carry no source path.
Result<ValidationReport, ValidationError> validate_pdf_bytes(std::string_view bytes,
                                                             std::optional<ValidationProfile> profile,
                                                             const model::SafetyLimits& limits,
                                                             std::optional<ValidationProfile> default_profile) {
    return validate_bytes_with_mode(bytes, profile, limits, default_profile);
}

// Shared by the path and byte entries for a single profile.
Result<ValidationReport, ValidationError> validate_bytes_with_mode(std::string_view bytes,
                                                                   std::optional<ValidationProfile> profile,
                                                                   const model::SafetyLimits& limits,
                                                                   std::optional<ValidationProfile> default_profile) {
    // A single request settles on one profile, so a successful result holds exactly one report and
    // front() is present.
    auto reports = validate_bytes_for(bytes, single_request(profile, default_profile), limits);
    if (!reports) return fail(std::move(reports).error());
    return std::move(reports->front());
}

// Asks for every declared part (each_part), or exactly the given profiles in the given order.
Result<std::vector<ValidationReport>, ValidationError> validate_pdf_profiles(
    std::string_view path, const std::optional<std::vector<ValidationProfile>>& profiles,
    const model::SafetyLimits& limits, std::optional<ValidationProfile> default_profile) {
    // Built once and used both for the up-front refusal and for the validation, so both see the
    // same profiles and default.
    const ProfileRequest request{profiles, true, default_profile};
    if (auto refused = refuse_unimplemented(request)) return fail(std::move(*refused));
    // An empty list returns no reports before the file is read.
    if (profiles && profiles->empty()) return std::vector<ValidationReport>{};
    auto bytes = read_input_file(path, limits.max_input_size);
    if (!bytes) return fail(std::move(bytes).error());
    auto reports = validate_bytes_for(*bytes, request, limits);
    // Each report gets the same path, one per profile.
    if (reports)
        for (ValidationReport& report : *reports) report.source_path = std::string(path);
    return reports;
}

// The byte entry for several profiles; its empty-list case is handled inside validate_bytes_for.
Result<std::vector<ValidationReport>, ValidationError> validate_pdf_bytes_profiles(
    std::string_view bytes, const std::optional<std::vector<ValidationProfile>>& profiles,
    const model::SafetyLimits& limits, std::optional<ValidationProfile> default_profile) {
    return validate_bytes_for(bytes, ProfileRequest{profiles, true, default_profile}, limits);
}

// The quick yes-or-no path: a preflight over cheap facts can answer before the inspections run,
// and the catalogue stops at its first failing stop point.
Result<ComplianceResult, ValidationError> is_pdf_compliant_bytes(std::string_view bytes,
                                                                 std::optional<ValidationProfile> profile,
                                                                 const model::SafetyLimits& limits,
                                                                 std::optional<ValidationProfile> default_profile) {
    if (auto refused = refuse_unimplemented(single_request(profile, default_profile)))
        return fail(std::move(*refused));
    // Opened in the same order as validate_bytes_for, so a nested call here is charged and bounded
    // the same way.
    const RunScope run;
    const work_budget::Scope budget(limits);
    if (auto refused = enter_nesting_level(run, bytes, limits)) return fail(std::move(*refused));
    // Counted as the report's validation is, so that embedded documents meet
    // the nesting bound at the same depth on both paths.
    const NestingGuard nesting;
    // The load is needed for the declared profile and the preflight facts.
    auto preparation = PdfDocument::prepare_for_validation(bytes, limits);
    if (!preparation) return fail(ValidationError::from_pdf(std::move(preparation).error()));
    // Read before the syntax scan, so that an undeclared document costs no scan.
    auto chosen = choose_profile(profile, default_profile, preparation->document);
    if (!chosen) return fail(std::move(chosen).error());
    // The syntax scan is needed before the preflight, because the header facts come from it.
    auto syntax = syntax::inspect(bytes, preparation->pdf, limits);
    if (!syntax) return fail(ValidationError::from_pdf(std::move(syntax).error()));
    // A preflight failure answers non-compliant without running the inspections, which saves the
    // most expensive work on documents that fail early checks.
    if (has_preflight_failure(preparation->document, syntax->header, *chosen))
        return ComplianceResult{*chosen, false};
    auto inspected = model::into_inspections_with_syntax(std::move(preparation).value(), bytes, limits,
                                                         std::move(syntax).value());
    if (!inspected) return fail(ValidationError::from_pdf(std::move(inspected).error()));
    if (auto error = work_budget::exhausted()) return fail(ValidationError::from_pdf(std::move(*error)));
    auto& [document, summary] = *inspected;
    // stop_at_first_failure is true: the catalogue returns at the first stop point with a failure,
    // and only is_compliant of the report is read.
    const ValidationReport report = validate_document(std::move(document), summary, *chosen, true);
    return ComplianceResult{*chosen, report.is_compliant};
}

// Judges embedded content once per outermost run and level that can tell it apart; outside any run
// the judge is called directly and nothing is cached.
bool embedded_document_verdict(std::string_view data, const std::function<bool()>& judge) {
    if (!run_state.open) return judge();
    // The level of the validation that contains this embedded document, which is where a nested
    // validation of it would be asked.
    const int level = nested_validations;
    // Creates an empty list for unseen content, so the judgement below can be appended to it.
    std::vector<Verdict>& known = run_state.verdicts[content_key(data)];
    for (const Verdict& verdict : known) {
        // Verdicts are tried in the order they were recorded; the first that holds at this level
        // is reused.
        if (!verdict.holds_at(level)) continue;
        // The judgement is not repeated, but what it reached counts for the
        // judgements around this one as if it were.
        const int reach = std::min(verdict.reach - verdict.level + level, kMaxNestedValidations);
        run_state.reach = std::max(run_state.reach, reach);
        return verdict.compliant;
    }
    // The reach of the judgements around this one is saved, then reset to this level so the
    // judge's own reach is measured from here.
    const int reach_around = run_state.reach;
    run_state.reach = level;
    // The judge usually runs a nested validation, which raises run_state.reach through
    // enter_nesting_level.
    const bool compliant = judge();
    const int reach = run_state.reach;
    // The surrounding reach is restored and raised to this judgement's: with 4 saved and a
    // judgement reaching 3, it stays 4.
    run_state.reach = std::max(reach_around, reach);
    // Recorded with its own level and reach so Verdict::holds_at can later decide where it may be
    // reused.
    known.push_back(Verdict{compliant, level, reach});
    return compliant;
}

// ---------------------------------------------------------------------------
// The declared profile

namespace {

// The declaration's fault is named in the text; callers build the wording with the offending
// values.
ValidationError invalid_declaration(std::string what) {
    return ValidationError::invalid_profile_declaration(std::move(what));
}

// Maps a declared part and conformance to a profile by table lookup: part 2 with "U" gives PdfA2u,
// part 1 with "U" gives nothing, and a missing conformance matches only part 4's row.
std::optional<ValidationProfile> pdfa_profile_for(int32_t part, const std::optional<std::string>& conformance) {
    // One table row: a declared part, one conformance letter, and the profile they identify.
    struct Row {
        int32_t part;
        char letter;  // NUL: no conformance
        ValidationProfile profile;
    };
    static constexpr Row rows[] = {
        {1, 'B', ValidationProfile::PdfA1b},  {1, 'A', ValidationProfile::PdfA1a},
        {2, 'B', ValidationProfile::PdfA2b},  {2, 'A', ValidationProfile::PdfA2a},
        {2, 'U', ValidationProfile::PdfA2u},  {3, 'B', ValidationProfile::PdfA3b},
        {3, 'A', ValidationProfile::PdfA3a},  {3, 'U', ValidationProfile::PdfA3u},
        {4, '\0', ValidationProfile::PdfA4}, {4, 'E', ValidationProfile::PdfA4e},
        {4, 'F', ValidationProfile::PdfA4f},
    };
    // A conformance of several characters (e.g. "AB") or none identifies no profile.
    if (conformance && conformance->size() != 1) return std::nullopt;
    // A conformance that is a single NUL byte is refused, so it cannot pose as a missing
    // conformance and match the rows written with '\0'.
    if (conformance && (*conformance)[0] == '\0') return std::nullopt;
    // Letters are compared exactly, so a lowercase "b" matches no row.
    const char letter = conformance ? (*conformance)[0] : '\0';
    // The first row with both the part and the letter equal gives the profile; no two rows share a
    // pair.
    for (const Row& row : rows)
        if (row.part == part && row.letter == letter) return row.profile;
    return std::nullopt;
}

// The one integer a part property declares; `prefix` is "pdfaid" or "pdfuaid".
Result<int32_t, ValidationError> declared_part(const std::vector<std::string>& values, std::string_view prefix) {
    // Forms the property name for the messages, "pdfaid:part" or "pdfuaid:part".
    const std::string property = std::string(prefix) + ":part";
    // Both a missing part and several parts fail; the message lists every value found.
    if (values.size() != 1)
        return fail(invalid_declaration("expected exactly one " + property + " value, found " +
                                        report::quoted_list(values)));
    // metadata::xmp_integer_value gives nothing for text that is not an integer, which becomes its
    // own invalid-declaration message.
    const std::optional<int32_t> part = metadata::xmp_integer_value(values.front());
    if (!part)
        return fail(invalid_declaration(property + " value " + report::quoted_literal(values.front()) +
                                        " is not an integer"));
    return *part;
}

// The part is required and read first, so a bad part is reported before any conformance problem.
Result<ValidationProfile, ValidationError> declared_pdfa_profile(const metadata::XmpMetadata& xmp) {
    auto part = declared_part(xmp.pdfaid_part_values, "pdfaid");
    if (!part) return fail(std::move(part).error());
    // Conformance may be absent but not repeated: two values are an invalid declaration even when
    // they agree.
    if (xmp.pdfaid_conformance_values.size() > 1)
        return fail(invalid_declaration("expected at most one pdfaid:conformance value, found " +
                                        report::quoted_list(xmp.pdfaid_conformance_values)));
    // Left empty when no conformance value is declared; pdfa_profile_for then matches only part
    // 4's row.
    std::optional<std::string> conformance;
    if (!xmp.pdfaid_conformance_values.empty()) conformance = xmp.pdfaid_conformance_values.front();
    // A part and conformance that the table does not know become an invalid declaration whose
    // message shows both.
    if (auto profile = pdfa_profile_for(*part, conformance)) return *profile;
    return fail(invalid_declaration("pdfaid:part " + std::to_string(*part) + " and pdfaid:conformance " +
                                    optional_text(conformance) + " do not identify a known PDF/A profile"));
}

// Only the part decides a PDF/UA profile; there is no conformance level.
Result<ValidationProfile, ValidationError> declared_pdfua_profile(const metadata::XmpMetadata& xmp) {
    auto part = declared_part(xmp.pdfuaid_part_values, "pdfuaid");
    if (!part) return fail(std::move(part).error());
    if (*part == 1) return ValidationProfile::PdfUa1;
    // Part 2 maps to PdfUa2, which settle_profiles then checks with is_implemented.
    if (*part == 2) return ValidationProfile::PdfUa2;
    return fail(invalid_declaration("pdfuaid:part " + std::to_string(*part) +
                                    " does not identify a known PDF/UA profile"));
}

}  // namespace

// Checks in order: a parse error of the XMP, missing XMP, both identification schemas present,
// then the one present schema; neither schema is MissingProfile, the only failure that a default
// profile can replace.
Result<ValidationProfile, ValidationError> declared_profile(const PdfDocument& document) {
    // An XMP parse error is an invalid declaration, not a missing one, so the default profile does
    // not replace it.
    if (document.xmp_error)
        return fail(invalid_declaration("XMP metadata could not be parsed: " + *document.xmp_error));
    // No XMP at all counts as no declaration.
    if (!document.xmp) return fail(ValidationError::missing_profile());
    const metadata::XmpMetadata& xmp = *document.xmp;
    // With a single profile asked, two schemas are contradictory; declared_profiles accepts both.
    if (xmp.has_pdfaid_schema && xmp.has_pdfuaid_schema)
        return fail(invalid_declaration("both PDF/A and PDF/UA identification schemas are present"));
    if (xmp.has_pdfaid_schema) return declared_pdfa_profile(xmp);
    if (xmp.has_pdfuaid_schema) return declared_pdfua_profile(xmp);
    return fail(ValidationError::missing_profile());
}

// Reads every declared part; a failing part fails the whole call, even when the other schema
// declares a valid profile.
Result<std::vector<ValidationProfile>, ValidationError> declared_profiles(const PdfDocument& document) {
    if (document.xmp_error)
        return fail(invalid_declaration("XMP metadata could not be parsed: " + *document.xmp_error));
    if (!document.xmp) return fail(ValidationError::missing_profile());
    const metadata::XmpMetadata& xmp = *document.xmp;
    std::vector<ValidationProfile> profiles;
    // The PDF/A profile is pushed first, so reports come out PDF/A before PDF/UA.
    if (xmp.has_pdfaid_schema) {
        auto pdfa = declared_pdfa_profile(xmp);
        if (!pdfa) return fail(std::move(pdfa).error());
        profiles.push_back(*pdfa);
    }
    if (xmp.has_pdfuaid_schema) {
        auto pdfua = declared_pdfua_profile(xmp);
        if (!pdfua) return fail(std::move(pdfua).error());
        profiles.push_back(*pdfua);
    }
    // XMP without either schema declares nothing.
    if (profiles.empty()) return fail(ValidationError::missing_profile());
    return profiles;
}

// ---------------------------------------------------------------------------
// Facts shared by the quick compliance answer and the rule catalogue

namespace {

// An empty identifier counts as absent.
bool non_empty(const std::optional<std::string>& bytes) { return bytes && !bytes->empty(); }

// Whether the trailer identifier that applies to the profile is missing.
bool trailer_id_missing(ValidationProfile profile, const PdfDocument& document, const syntax::HeaderSummary& header) {
    // For PDF/A-1 presence alone counts: a linearized file needs the first-page trailer to carry
    // an /ID, any other needs an /ID in the last trailer or the document's trailer.
    if (is_pdfa1(profile)) {
        if (header.linearized) return !header.first_page_trailer_has_id;
        return !header.last_trailer_id && !document.trailer_id;
    }
    // For the other profiles the identifier must be non-empty: a last trailer /ID that reads empty
    // is missing for PDF/A-2 but present for PDF/A-1.
    return header.linearized ? !non_empty(header.first_page_trailer_id) : !non_empty(header.last_trailer_id);
}

// PDF/A-1, linearized: the first-page /ID must repeat the last trailer's.
bool linearized_trailer_ids_differ(const syntax::HeaderSummary& header) {
    // No difference is reported for an unlinearized file or when the last trailer has no /ID.
    if (!header.linearized || !header.last_trailer_id) return false;
    // Compared as optionals, so a missing first-page identifier differs from a present last one.
    return header.first_page_trailer_id != header.last_trailer_id;
}

// All four facts must hold: a Metadata entry, resolving to a stream, with /Type /Metadata and
// /Subtype /XML; any one missing makes it malformed.
bool metadata_stream_malformed(const PdfDocument& document) {
    return !(document.metadata_entry_present && document.metadata_is_stream && document.metadata_type_is_metadata &&
             document.metadata_subtype_is_xml);
}

// True when any of the five XMP finding sets reported by the metadata parse holds an entry; the
// preflight then fails without building messages.
bool xmp_findings_present(const metadata::XmpMetadata& xmp) {
    return !xmp.extension_schema_findings.empty() || !xmp.undefined_predefined_properties.empty() ||
           !xmp.predefined_value_type_mismatches.empty() || !xmp.undefined_extension_properties.empty() ||
           !xmp.extension_value_type_mismatches.empty();
}

// The part the profile requires: 1, 2 or 3.
int32_t pdfa_part(ValidationProfile profile) { return is_pdfa1(profile) ? 1 : is_pdfa2(profile) ? 2 : 3; }

// Applies only to one-character values; PdfA1b accepts A as well as B, while parts 2 and 3 accept
// only their own level's letter.
bool conformance_accepted(ValidationProfile profile, std::string_view value) {
    if (value.size() != 1) return false;
    const char letter = value[0];
    switch (profile) {
    case ValidationProfile::PdfA1b: return letter == 'A' || letter == 'B';
    case ValidationProfile::PdfA1a:
    case ValidationProfile::PdfA2a:
    case ValidationProfile::PdfA3a: return letter == 'A';
    case ValidationProfile::PdfA2b:
    case ValidationProfile::PdfA3b: return letter == 'B';
    case ValidationProfile::PdfA2u:
    case ValidationProfile::PdfA3u: return letter == 'U';
    // Any other profile, including PdfUa1, accepts no conformance letter.
    default: return false;
    }
}

// Unparsable text yields no integer, which compares unequal; ["1", "1"] fails on its size before
// any parsing.
bool single_integer_equal(const std::vector<std::string>& values, int32_t expected) {
    return values.size() == 1 && metadata::xmp_integer_value(values.front()) == expected;
}

// The PDF/UA-1 facts that can fail without the inspections: identification, prefixes, encryption
// permission, header version, metadata structure and title.
bool pdfua_preflight_failure(const PdfDocument& document, const syntax::HeaderSummary& header) {
    // Missing XMP and a missing PDF/UA schema both fail, as the identification schema rule would.
    if (!document.xmp || !document.xmp->has_pdfuaid_schema) return true;
    const metadata::XmpMetadata& xmp = *document.xmp;
    if (!single_integer_equal(xmp.pdfuaid_part_values, 1)) return true;
    // Codes 3, 4 and 5 are the prefix findings that pdfua_identification_rules reports.
    for (uint8_t code : {3, 4, 5})
        if (xmp.pdfuaid_prefix_findings.count(code)) return true;
    // 512 is bit 10 of the /P permissions counted from 1; an encrypted document without a /P fails
    // as well.
    if (document.encrypted && !(document.encrypt_permissions && (*document.encrypt_permissions & 512)))
        return true;
    // The PDF/UA-1 header rule reads header_version_valid, like the PDF/A-2/3 header rule.
    if (!header.header_version_valid) return true;
    return metadata_stream_malformed(document) || !xmp.has_dc_title;
}

// Decides from the model and the header summary whether one of the early PDF/A rules of the
// catalogue would fail, so the quick answer can skip the inspections.
bool pdfa_preflight_failure(const PdfDocument& document, const syntax::HeaderSummary& header,
                            ValidationProfile profile) {
    // A scratch list: the messages are thrown away and only whether validate_header added anything
    // matters.
    Failures header_failures;
    validate_header(profile, header, header_failures);
    if (!header_failures.empty()) return true;
    if (trailer_id_missing(profile, document, header)) return true;
    if (is_pdfa1(profile) && linearized_trailer_ids_differ(header)) return true;
    // An encrypted document, or a trailer that does not resolve to the catalog, fails the early
    // rules.
    if (document.encrypted || !document.catalog_resolved) return true;
    if (metadata_stream_malformed(document) || document.metadata_has_filter) return true;
    // Unparsable or missing XMP fails the parse and identification rules.
    if (document.xmp_error || !document.xmp) return true;
    const metadata::XmpMetadata& xmp = *document.xmp;
    // The packet's bytes and encoding attributes fail whatever the profile.
    if (!xmp.has_pdfaid_schema || xmp.packet_has_bytes_attribute || xmp.packet_has_encoding_attribute) return true;
    // The UTF-8 requirement applies only to parts 2 and 3.
    if (is_pdfa23(profile) && !xmp.is_utf8) return true;
    if (xmp_findings_present(xmp)) return true;
    // Any prefix finding fails, except code 7, which counts only for parts 2 and 3, as in
    // kIdentificationPrefixRules.
    for (uint8_t code : xmp.pdfaid_prefix_findings)
        if (is_pdfa23(profile) || code != 7) return true;
    // The part must be exactly one integer equal to the profile's part: "2" for PdfA2b passes, "3"
    // fails.
    if (!single_integer_equal(xmp.pdfaid_part_values, pdfa_part(profile))) return true;
    // Exactly one conformance value, and one the profile accepts: "A" passes for PdfA1b, fails for
    // PdfA2b.
    return !(xmp.pdfaid_conformance_values.size() == 1 &&
             conformance_accepted(profile, xmp.pdfaid_conformance_values.front()));
}

}  // namespace

// Every profile other than PdfUa1 takes the PDF/A preflight.
bool has_preflight_failure(const PdfDocument& document, const syntax::HeaderSummary& header,
                           ValidationProfile profile) {
    if (profile == ValidationProfile::PdfUa1) return pdfua_preflight_failure(document, header);
    return pdfa_preflight_failure(document, header, profile);
}

// ---------------------------------------------------------------------------
// Rule catalogue: shared pieces

namespace {

// Short names for the two categories that the rules in this file write.
constexpr FailureCategory kConformance = FailureCategory::Conformance;
constexpr FailureCategory kMetadata = FailureCategory::Metadata;

// Findings carry their own object and no location label is added to their messages.
void located(const report::FindingList& findings, std::string_view rule_id, Failures& failures) {
    aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
}

// Failures without an object of their own point at the catalog, when the summary names one.
std::optional<PdfObjectId> or_catalog(const std::optional<PdfObjectId>& id,
                                      const document_features::DocumentFeatureSummary& features) {
    return id ? id : features.catalog_id;
}

// Read for a profile set that a rule has no list for.
const report::FindingList kNoFindings;

// "N G": an object number and generation as the messages write them.
std::string object_text(const PdfObjectId& id) {
    // "N G": object 12, generation 0 is written as "12 0".
    return std::to_string(id.object_number) + " " + std::to_string(id.generation);
}

// Only a recorded /Marked of exactly 1 passes; a missing MarkInfo, a false value or a non-boolean
// all fail, located at MarkInfo or, failing that, the catalog.
void marked_rule(const document_features::DocumentFeatureSummary& f, std::string_view rule_id, Failures& failures) {
    if (!(f.has_mark_info && f.marked == 1))
        failures.push_back(failure(std::string(rule_id), kConformance,
                                   "the document catalog MarkInfo dictionary must contain boolean /Marked true",
                                   or_catalog(f.mark_info_id, f)));
}

// The caller decides what counts as missing: PDF/A level A also fails an unusable root, PDF/UA-1
// only a missing one.
void struct_tree_root_rule(bool missing, const document_features::DocumentFeatureSummary& f,
                           std::string_view rule_id, Failures& failures) {
    if (missing)
        failures.push_back(failure(
            std::string(rule_id), kConformance,
            "the document catalog must contain a StructTreeRoot entry describing the logical structure hierarchy",
            or_catalog(f.struct_tree_root_id, f)));
}

// The three rule identifiers that the shared RoleMap checks write, one set per profile family.
struct RoleMapRuleIds {
    std::string_view cycle;
    std::string_view unresolved;
    std::string_view remaps_standard;
};

// `standard_object` names the object of the remapped-standard-type failure,
// which the two profiles locate differently.
void role_map_rules(const document_features::DocumentFeatureSummary& f, const RoleMapRuleIds& ids,
                    const std::optional<PdfObjectId>& standard_object, Failures& failures) {
    // The cycle and unresolved failures point at the structure tree root, or the catalog when the
    // root has no object.
    const std::optional<PdfObjectId> root = or_catalog(f.struct_tree_root_id, f);
    // Each of the three facts gives at most one failure, however many types are involved.
    if (f.role_map_cycle)
        failures.push_back(failure(std::string(ids.cycle), kConformance,
                                   "the StructTreeRoot RoleMap must not contain a circular mapping", root));
    if (f.role_map_unresolved)
        failures.push_back(failure(std::string(ids.unresolved), kConformance,
                                   "every non-standard structure type must resolve through RoleMap to a standard "
                                   "structure type",
                                   root));
    if (f.role_map_remaps_standard)
        failures.push_back(failure(std::string(ids.remaps_standard), kConformance,
                                   "a standard structure type must not be remapped", standard_object));
}

// ---------------------------------------------------------------------------
// File-structure rules evaluated by the catalogue itself

void trailer_id_rule(ValidationProfile profile, const PdfDocument& document, const syntax::HeaderSummary& header,
                     Failures& failures) {
    // The same rule identifier serves every PDF/A part; trailer_id_missing applies the part's
    // rule.
    if (trailer_id_missing(profile, document, header))
        failures.push_back(failure("PDFA1B-TRAILER-ID-001", kConformance,
                                   "the applicable document trailer does not contain an ID entry", std::nullopt));
}

// Called by the PDF/A-1 branch only.
void linearized_trailer_id_rule(const syntax::HeaderSummary& header, Failures& failures) {
    if (linearized_trailer_ids_differ(header))
        failures.push_back(failure("PDFA1B-LINEARIZED-TRAILER-ID-001", kConformance,
                                   "the first-page and last trailer ID values differ in a linearized PDF",
                                   std::nullopt));
}

// Located at the trailer's /Root object when there is one.
void catalog_rule(const PdfDocument& document, Failures& failures) {
    if (!document.catalog_resolved)
        failures.push_back(failure("PDFA1B-CATALOG-001", kConformance,
                                   "document trailer does not resolve to a Catalog dictionary",
                                   document.root_object_id));
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour, graphics and XObject rules

std::optional<std::string> pdfa_output_color_space(const model::OutputIntentsSummary& output_intents) {
    // Picks the colour space of the PDF/A output intent that the device-colour and annotation
    // rules compare against.
    std::optional<std::string> color_space;
    for (const model::OutputIntentSummary& intent : output_intents.intents) {
        // Intents that are not dictionaries, have no destination profile or no subtype are not
        // considered at all.
        if (!intent.is_dictionary || !intent.has_dest_output_profile || !intent.subtype) continue;
        const std::string& s = *intent.subtype;
        // Any PDF/A subtype counts whatever the profile's part; other subtypes such as GTS_PDFX
        // are skipped.
        if (s != "GTS_PDFA1" && s != "GTS_PDFA2" && s != "GTS_PDFA3") continue;
        // The last qualifying intent decides, even when its profile is unreadable.
        color_space = intent.icc_header ? std::optional<std::string>(intent.icc_header->color_space) : std::nullopt;
    }
    return color_space;
}

// Routes the ICC-based findings to their rules, choosing the part's list where the two families
// differ; "direct profile" and "direct DeviceN space" label findings without an object of their
// own.
void validate_icc_based(ValidationProfile profile, const icc_based::IccBasedSummary& icc, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    aggregate_failures_with_location(pdfa1 ? icc.icc_profile_pdfa1 : icc.icc_profile_pdfa23, "PDFA1B-ICCBASED-001",
                                     "direct profile", failures);
    aggregate_failures_with_location(icc.icc_components, "PDFA1B-ICCBASED-COMPONENTS-001", "direct profile",
                                     failures);
    aggregate_failures_with_location(pdfa1 ? icc.devicen_components_pdfa1 : icc.devicen_components,
                                     "PDFA1B-DEVICEN-COMPONENTS-001", "direct DeviceN space", failures);
    // PDF/A-1 stops here: the colorant and Separation consistency rules apply only to parts 2 and
    // 3.
    if (pdfa1) return;
    aggregate_failures_with_location(icc.devicen_colorants, "PDFA1B-DEVICEN-COLORANTS-001", "direct DeviceN space",
                                     failures);
    located(icc.separation_consistency, "PDFA1B-SEPARATION-CONSISTENCY-001", failures);
}

// Each device family fails when used without a matching output colour space; the values are the
// four-byte ICC colour space signatures, hence the trailing space in "RGB ".
void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const icc_based::IccBasedSummary& icc, Failures& failures) {
    // An absent output colour space also differs from "RGB ", so DeviceRGB with no output intent
    // fails.
    if (icc.device_rgb_use && output_color_space != "RGB ")
        failures.push_back(failure("PDFA1B-DEVICE-RGB-001", kConformance,
                                   "DeviceRGB is selected in " + *icc.device_rgb_use +
                                       ", but the PDF/A-1 output colour space is " + optional_text(output_color_space),
                                   std::nullopt));
    if (icc.device_cmyk_use && output_color_space != "CMYK")
        failures.push_back(failure("PDFA1B-DEVICE-CMYK-001", kConformance,
                                   "DeviceCMYK is selected in " + *icc.device_cmyk_use +
                                       ", but the PDF/A-1 output colour space is " + optional_text(output_color_space),
                                   std::nullopt));
    // DeviceGray needs only some output colour space, whichever it is.
    if (icc.device_gray_use && !output_color_space)
        failures.push_back(failure("PDFA1B-DEVICE-GRAY-001", kConformance,
                                   "DeviceGray is selected in " + *icc.device_gray_use +
                                       ", but no PDF/A-1 output colour space is defined",
                                   std::nullopt));
}

// Under PDF/A-1 form OPI and PostScript findings have separate rules; under parts 2 and 3 both are
// reported under FORM-POSTSCRIPT, and image OPI stays under XOBJECT-OPI.
void validate_xobjects(ValidationProfile profile, const xobject::XObjectSummary& x, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    if (pdfa1) {
        aggregate_failures(x.form_opi, "PDFA1B-XOBJECT-OPI-001", failures);
        aggregate_failures(x.form_postscript, "PDFA1B-FORM-POSTSCRIPT-001", failures);
    } else {
        aggregate_failures(concatenated(x.form_opi, x.form_postscript), "PDFA1B-FORM-POSTSCRIPT-001", failures);
    }
    located(x.image_alternates, "PDFA1B-IMAGE-ALTERNATES-001", failures);
    located(x.image_opi, "PDFA1B-XOBJECT-OPI-001", failures);
    located(x.image_interpolate, "PDFA1B-IMAGE-INTERPOLATE-001", failures);
    // The allowed bits per component differ between PDF/A-1 and later parts, so the list is chosen
    // by part.
    located(pdfa1 ? x.image_bits_per_component_pdfa1 : x.image_bits_per_component, "PDFA1B-IMAGE-BPC-001", failures);
    located(x.image_mask_bits_per_component, "PDFA1B-IMAGE-MASK-BPC-001", failures);
    located(x.form_reference, "PDFA1B-FORM-REFERENCE-001", failures);
    located(x.postscript_xobject, "PDFA1B-XOBJECT-POSTSCRIPT-001", failures);
    // The JPEG 2000 rules follow only for parts 2 and 3.
    if (pdfa1) return;
    aggregate_failures(x.jpeg2000_channels, "PDFA1B-JPEG2000-CHANNELS-001", failures);
    aggregate_failures(x.jpeg2000_color_specs, "PDFA1B-JPEG2000-COLOR-SPECS-001", failures);
    aggregate_failures(x.jpeg2000_color_method, "PDFA1B-JPEG2000-COLOR-METHOD-001", failures);
    aggregate_failures(x.jpeg2000_color_space, "PDFA1B-JPEG2000-COLOR-SPACE-001", failures);
    aggregate_failures(x.jpeg2000_bit_depth, "PDFA1B-JPEG2000-BIT-DEPTH-001", failures);
}

// Graphics-state and content findings; the output colour space decides whether transparency groups
// need their own colour space.
void validate_graphics(ValidationProfile profile, const graphics::GraphicsSummary& g,
                       const InspectionSummary& summary, const std::optional<std::string>& output_color_space,
                       Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    const content_support::ContentExecutionSummary& content = summary.content;
    located(g.transfer_function, "PDFA1B-EXTGSTATE-TR-001", failures);
    located(g.transfer_function2, "PDFA1B-EXTGSTATE-TR2-001", failures);
    located(g.rendering_intent, "PDFA1B-RENDERING-INTENT-001", failures);
    // PDF/A-1 refuses soft masks and transparency groups outright.
    if (pdfa1) {
        located(g.extgstate_soft_mask, "PDFA1B-EXTGSTATE-SMASK-001", failures);
        located(g.xobject_soft_mask, "PDFA1B-XOBJECT-SMASK-001", failures);
        located(g.transparency_group, "PDFA1B-TRANSPARENCY-GROUP-001", failures);
    }
    // Each part has its own list of permitted blend modes.
    located(pdfa1 ? g.blend_mode_pdfa1 : g.blend_mode, "PDFA1B-EXTGSTATE-BLEND-MODE-001", failures);
    if (pdfa1) {
        located(g.stroke_alpha, "PDFA1B-EXTGSTATE-STROKE-ALPHA-001", failures);
        located(g.fill_alpha, "PDFA1B-EXTGSTATE-FILL-ALPHA-001", failures);
    } else {
        // Without a PDF/A output colour space every transparency group needs a /CS; both finding
        // lists go to one rule.
        if (!output_color_space) {
            located(g.group_color_space, "PDFA1B-TRANSPARENCY-GROUP-CS-001", failures);
            located(g.group_color_space_2, "PDFA1B-TRANSPARENCY-GROUP-CS-001", failures);
        }
        located(g.halftone_phase, "PDFA1B-EXTGSTATE-HTP-001", failures);
        located(g.halftone_type, "PDFA1B-HALFTONE-TYPE-001", failures);
        located(g.halftone_name, "PDFA1B-HALFTONE-NAME-001", failures);
        located(content.icc_cmyk_overprint, "PDFA1B-ICCBased-CMYK-OVERPRINT-001", failures);
        located(content.inherited_resources, "PDFA1B-CONTENT-RESOURCES-001", failures);
        located(g.halftone_transfer_function, "PDFA1B-HALFTONE-TRANSFER-FUNCTION-001", failures);
    }
    // All unknown operators become one failure, e.g. "content uses operators not defined by PDF
    // 1.4: BX: page 1; sh: page 2".
    if (!content.unknown_operators.empty()) {
        std::string listed;
        for (const auto& [op, location] : content.unknown_operators) {
            if (!listed.empty()) listed += "; ";
            listed += op + ": " + location;
        }
        failures.push_back(failure("PDFA1B-CONTENT-OPERATOR-001", kConformance,
                                   "content uses operators not defined by PDF 1.4: " + listed, std::nullopt));
    }
    // The first LZW inline image names where it stands; only one failure is reported.
    if (content.lzw_inline_image)
        failures.push_back(failure("PDFA1B-INLINE-IMAGE-LZW-001", kConformance,
                                   *content.lzw_inline_image + " declares the forbidden LZW inline-image filter",
                                   std::nullopt));
    // Shares the image interpolation rule identifier, so inline and XObject images fail under one
    // rule.
    if (content.interpolated_inline_image)
        failures.push_back(failure("PDFA1B-IMAGE-INTERPOLATE-001", kConformance,
                                   *content.interpolated_inline_image +
                                       " sets the forbidden true inline-image interpolation flag",
                                   std::nullopt));
}

// ---------------------------------------------------------------------------
// Structure, annotation, action, form and document-feature rules

void validate_tagged_document(const document_features::DocumentFeatureSummary& f, Failures& failures) {
    // A thin wrapper: PDF/A level A uses the shared /Marked rule with its own identifier.
    marked_rule(f, "PDFA1A-TAGGED-DOCUMENT-001", failures);
}

void validate_structure_tree(const document_features::DocumentFeatureSummary& f, Failures& failures) {
    // The root must be both present and usable for PDF/A level A.
    struct_tree_root_rule(!(f.has_struct_tree_root && f.struct_tree_root_usable), f, "PDFA1A-STRUCT-TREE-ROOT-001",
                          failures);
    // A direct structure tree root leaves the remapping failure without an object.
    role_map_rules(f,
                   {"PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001", "PDFA1A-STRUCT-TREE-ROLE-MAP-001",
                    "PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001"},
                   f.struct_tree_root_id, failures);
}

// Both the structure-tree and content language findings go to one rule, each list chosen by part.
void validate_language(ValidationProfile profile, const InspectionSummary& summary, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    const auto& f = summary.document_features;
    const auto& content = summary.content;
    located(pdfa1 ? f.structure.lang_pdfa1 : f.structure.lang_pdfa23, "PDFA1A-LANG-001", failures);
    located(pdfa1 ? content.language_tags_pdfa1 : content.language_tags_pdfa23, "PDFA1A-LANG-001", failures);
}

// Annotation findings by part; the output colour space matters only to PDF/A-1's colour rule.
void validate_annotations(const std::optional<std::string>& output_color_space, ValidationProfile profile,
                          const annotations::AnnotationSummary& a, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    aggregate_failures(pdfa1 ? a.subtype_pdfa1 : a.subtype_pdfa23, "PDFA1B-ANNOTATION-SUBTYPE-001", failures);
    if (pdfa1) aggregate_failures(a.opacity, "PDFA1B-ANNOTATION-OPACITY-001", failures);
    aggregate_failures(pdfa1 ? a.flags_pdfa1 : a.flags_pdfa23, "PDFA1B-ANNOTATION-FLAGS-001", failures);
    if (!pdfa1) {
        aggregate_failures(a.flags_present, "PDFA1B-ANNOTATION-FLAGS-PRESENT-001", failures);
        aggregate_failures(a.appearance_required, "PDFA1B-ANNOTATION-AP-REQUIRED-001", failures);
    }
    aggregate_failures(a.appearance_entries, "PDFA1B-ANNOTATION-AP-ENTRIES-001", failures);
    aggregate_failures(a.button_appearance, "PDFA1B-WIDGET-BUTTON-APPEARANCE-001", failures);
    aggregate_failures(a.normal_appearance, "PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", failures);
    // Annotation colours are judged only under PDF/A-1 and only when the output intent is not RGB.
    if (pdfa1 && output_color_space != "RGB ") aggregate_failures(a.color, "PDFA1B-ANNOTATION-COLOR-001", failures);
}

// As with XObjects, PDF/A-1 separates the widget /A and /AA findings and later parts merge them
// under WIDGET-ACTION.
void validate_actions(ValidationProfile profile, const actions::ActionSummary& a, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    if (pdfa1) {
        aggregate_failures(a.widget_action, "PDFA1B-WIDGET-ACTION-001", failures);
        aggregate_failures(a.widget_additional_actions, "PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", failures);
    } else {
        aggregate_failures(concatenated(a.widget_action, a.widget_additional_actions), "PDFA1B-WIDGET-ACTION-001",
                           failures);
    }
    aggregate_failures(pdfa1 ? a.action_type_pdfa1 : a.action_type_pdfa23, "PDFA1B-ACTION-TYPE-001", failures);
    aggregate_failures(a.named_action, "PDFA1B-NAMED-ACTION-001", failures);
    aggregate_failures(a.field_additional_actions, "PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", failures);
    aggregate_failures(a.catalog_additional_actions, "PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", failures);
    // Page additional actions are refused only for parts 2 and 3.
    if (!pdfa1) aggregate_failures(a.page_additional_actions, "PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", failures);
}

// Form findings are the same for every part.
void validate_forms(const forms::FormSummary& forms, Failures& failures) {
    aggregate_failures(forms.need_appearances, "PDFA1B-ACROFORM-NEED-APPEARANCES-001", failures);
    aggregate_failures(forms.widget_appearance, "PDFA1B-WIDGET-APPEARANCE-001", failures);
}

// PDF/A-1 checks only two catalog facts and returns; the rest applies to parts 2 and 3.
void validate_document_features(ValidationProfile profile, const document_features::DocumentFeatureSummary& f,
                                const report::FindingList& action_file_spec_f_and_uf, Failures& failures) {
    if (is_pdfa1(profile)) {
        if (f.has_embedded_files)
            failures.push_back(failure("PDFA1B-NAMES-EMBEDDED-FILES-001", kConformance,
                                       "the catalog Names dictionary contains an EmbeddedFiles entry", f.catalog_id));
        if (f.has_oc_properties)
            failures.push_back(failure("PDFA1B-OPTIONAL-CONTENT-001", kConformance,
                                       "the document catalog contains an OCProperties entry", f.catalog_id));
        return;
    }
    aggregate_failures(f.page_boundaries, "PDFA1B-PAGE-BOUNDARY-001", failures);
    aggregate_failures(f.pres_steps, "PDFA1B-PRES-STEPS-001", failures);
    aggregate_failures(f.requirements, "PDFA1B-CATALOG-REQUIREMENTS-001", failures);
    aggregate_failures(f.alternate_presentations, "PDFA1B-ALTERNATE-PRESENTATIONS-001", failures);
    aggregate_failures(f.needs_rendering, "PDFA1B-CATALOG-NEEDS-RENDERING-001", failures);
    aggregate_failures(f.perms_entries, "PDFA1B-PERMS-ENTRIES-001", failures);
    aggregate_failures(f.acroform_xfa, "PDFA1B-ACROFORM-XFA-001", failures);
    aggregate_failures(f.oc_config_name, "PDFA1B-OPTIONAL-CONTENT-NAME-001", failures);
    aggregate_failures(f.oc_config_duplicate_name, "PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", failures);
    aggregate_failures(f.oc_order, "PDFA1B-OPTIONAL-CONTENT-ORDER-001", failures);
    aggregate_failures(f.oc_config_as, "PDFA1B-OPTIONAL-CONTENT-AS-001", failures);
    aggregate_failures(f.signature_references, "PDFA1B-SIGNATURE-REFERENCE-001", failures);
    aggregate_failures(f.file_spec_f_and_uf, "PDFA1B-FILE-SPEC-F-AND-UF-001", failures);
    // File specifications found through actions join the same rule as those found through the name
    // tree.
    aggregate_failures(action_file_spec_f_and_uf, "PDFA1B-FILE-SPEC-F-AND-UF-001", failures);
    // Part 2 requires embedded files to be PDF/A; part 3 instead requires MIME types and
    // associations.
    if (is_pdfa2(profile)) aggregate_failures(f.embedded_file_pdfa, "PDFA1B-EMBEDDED-FILE-PDFA-001", failures);
    if (is_pdfa3(profile)) {
        aggregate_failures(f.embedded_file_mime, "PDFA1B-EMBEDDED-FILE-MIME-001", failures);
        aggregate_failures(f.af_relationship, "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", failures);
        aggregate_failures(f.af_association, "PDFA1B-FILE-SPEC-ASSOCIATION-001", failures);
    }
}

// Names that are not valid UTF-8, from page resources and structure types alike, fail one rule
// under parts 2 and 3 only.
void validate_unicode_names(ValidationProfile profile, const InspectionSummary& summary, Failures& failures) {
    if (!is_pdfa23(profile)) return;
    aggregate_failures(concatenated(summary.unicode_name_failures, summary.document_features.structure.structure_type_not_utf8),
                       "PDFA1B-UNICODE-NAME-001", failures);
}

// ---------------------------------------------------------------------------
// Font rules

void validate_font_dictionaries(ValidationProfile profile, const font_embedding::FontEmbeddingSummary& s,
                                Failures& failures) {
    // One table of rules, each with the list PDF/A-1 reads and the list parts 2 and 3 read;
    // kNoFindings marks rules that one family never fails.
    const bool pdfa1 = is_pdfa1(profile);
    struct Row {
        std::string_view rule_id;
        const report::FindingList* pdfa1_list;
        const report::FindingList* pdfa23_list;
    };
    const Row rows[] = {
        {"PDFA1B-FONT-TYPE-001", &s.font_type, &s.font_type},
        {"PDFA1B-FONT-SUBTYPE-001", &s.font_subtype, &s.font_subtype},
        {"PDFA1B-FONT-BASEFONT-001", &s.base_font, &s.base_font},
        {"PDFA1B-FONT-FIRSTCHAR-001", &s.first_char, &s.first_char},
        {"PDFA1B-FONT-LASTCHAR-001", &s.last_char, &s.last_char},
        {"PDFA1B-FONT-WIDTHS-001", &s.widths, &s.widths},
        {"PDFA1B-FONT-FILE-SUBTYPE-001", &s.font_file_subtype_pdfa1, &s.font_file_subtype},
        {"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", &s.cid_system_info_pdfa1, &s.cid_system_info},
        {"PDFA1B-CIDTOGIDMAP-001", &s.cid_to_gid_map_pdfa1, &s.cid_to_gid_map},
        {"PDFA1B-CMAP-EMBEDDING-001", &kNoFindings, &s.cmap_not_embedded},
        {"PDFA1B-CMAP-WMODE-001", &s.cmap_wmode, &s.cmap_wmode},
        {"PDFA1B-CMAP-CID-RANGE-001", &s.cmap_cid_range, &s.cmap_cid_range},
        {"PDFA1B-CMAP-REFERENCE-001", &kNoFindings, &s.cmap_reference},
        {"PDFA1B-CMAP-MAX-CID-001", &s.cmap_max_cid, &s.cmap_max_cid},
        {"PDFA1B-TYPE1-SUBSET-CHARSET-001", &s.type1_subset_charset, &s.type1_subset_charset},
        {"PDFA1B-CID-SUBSET-CIDSET-001", &s.cid_subset_cidset, &s.cid_subset_cidset},
        {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", &s.truetype_nonsymbolic_encoding_pdfa1,
         &s.truetype_nonsymbolic_encoding},
        {"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", &s.truetype_symbolic_encoding, &s.truetype_symbolic_encoding},
        {"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", &s.truetype_symbolic_cmap, &s.truetype_symbolic_cmap},
        {"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", &s.truetype_glyph_presence, &s.truetype_glyph_presence},
        {"PDFA1B-TYPE1-GLYPH-PRESENCE-001", &s.type1_glyph_presence, &s.type1_glyph_presence},
        {"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", &s.glyph_width, &s.glyph_width},
        {"PDFA1B-GRAPHICS-STATE-NESTING-001", &s.graphics_state_nesting, &s.graphics_state_nesting},
    };
    // Rows are reported in table order; every row adds at most what aggregate_failures makes of
    // its list.
    for (const Row& row : rows) aggregate_failures(pdfa1 ? *row.pdfa1_list : *row.pdfa23_list, row.rule_id, failures);
    // PDF/A-1 adds further lists to rules already in the table, so those rules may combine two
    // lists.
    if (pdfa1) {
        aggregate_failures(s.type1_subset_charset_pdfa1, "PDFA1B-TYPE1-SUBSET-CHARSET-001", failures);
        aggregate_failures(s.cid_subset_cidset_pdfa1, "PDFA1B-CID-SUBSET-CIDSET-001", failures);
        // The same findings are reported under the ENCODING rule for PDF/A-1 and under the CMAP
        // rule for parts 2 and 3.
        aggregate_failures(s.truetype_nonsymbolic_cmap, "PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", failures);
        aggregate_failures(s.predefined_cmap_not_embedded, "PDFA1B-CMAP-EMBEDDING-001", failures);
    } else {
        aggregate_failures(s.truetype_nonsymbolic_cmap, "PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", failures);
    }
}

// Unicode rules apply by level: PdfA1a has its own mapping list, parts 2 and 3 at level A or U
// another; level B of parts 2 and 3 keeps only the .notdef rule.
void validate_font_unicode(ValidationProfile profile, const font_embedding::FontEmbeddingSummary& s,
                           Failures& failures) {
    if (profile == ValidationProfile::PdfA1a) {
        aggregate_failures(s.unicode_mapping, "PDFA1A-UNICODE-MAPPING-001", failures);
    } else if (is_pdfa23_level_a_or_u(profile)) {
        aggregate_failures(s.unicode_mapping_pdfa23, "PDFA1A-UNICODE-MAPPING-001", failures);
    }
    if (is_pdfa23_level_a_or_u(profile)) aggregate_failures(s.unicode_value, "PDFA1B-UNICODE-VALUE-001", failures);
    if (is_pdfa23_level_a(profile))
        aggregate_failures(s.unicode_pua_actual_text, "PDFA1A-UNICODE-PUA-ACTUALTEXT-001", failures);
    if (is_pdfa23(profile)) aggregate_failures(s.notdef_glyph, "PDFA1B-NOTDEF-GLYPH-001", failures);
}

// One failure for all unembedded fonts; joined_failure builds the joined message and the object to
// name.
void validate_font_embedding(const report::FindingList& unembedded_fonts, Failures& failures) {
    if (unembedded_fonts.empty()) return;
    JoinedFailure joined = joined_failure(unembedded_fonts);
    failures.push_back(failure("PDFA1B-FONT-EMBEDDING-001", kConformance,
                               "font program is not embedded for " + joined.message, joined.object_id));
}

// ---------------------------------------------------------------------------
// PDF/UA-1 catalog rules

void validate_viewer_preferences(const document_features::DocumentFeatureSummary& f, Failures& failures) {
    // Only a recorded /DisplayDocTitle of exactly 1 passes; a missing dictionary fails and is
    // located at the catalog.
    if (!(f.has_viewer_preferences && f.display_doc_title == 1))
        failures.push_back(failure("PDFUA1-VIEWER-PREFERENCES-001", kConformance,
                                   "the document catalog ViewerPreferences dictionary must contain boolean "
                                   "/DisplayDocTitle true",
                                   or_catalog(f.viewer_preferences_id, f)));
}

void validate_mark_info(const document_features::DocumentFeatureSummary& f, Failures& failures) {
    marked_rule(f, "PDFUA1-TAGGED-DOCUMENT-001", failures);
}

void validate_suspects(const document_features::DocumentFeatureSummary& f, Failures& failures) {
    // Only a recorded value of 1 fails; a missing /Suspects passes.
    if (f.suspects == 1)
        failures.push_back(failure("PDFUA1-SUSPECTS-001", kConformance,
                                   "the document catalog MarkInfo dictionary must not contain boolean /Suspects true",
                                   or_catalog(f.mark_info_id, f)));
}

void validate_struct_tree_root_presence(const document_features::DocumentFeatureSummary& f, Failures& failures) {
    // PDF/UA-1 fails only a missing root; usability is not checked here.
    struct_tree_root_rule(!f.has_struct_tree_root, f, "PDFUA1-STRUCT-TREE-ROOT-001", failures);
}

// ---------------------------------------------------------------------------
// The catalogue's two branches

namespace {

// The failure list and the stop points of one branch.
struct Catalogue {
    // Refers to validate_document's by-value parameter; finish() moves it into the report, so
    // nothing reads it afterwards.
    PdfDocument& document;
    ValidationProfile profile;
    // True only on the quick compliance path.
    bool stop_at_first_failure;
    // The count of checks the report states; the PDF/A branch lowers it to 2 for an encrypted
    // file.
    uint64_t total;
    Failures failures;

    // At a stop point: whether the caller wants the report now.
    bool stop() const { return stop_at_first_failure && !failures.empty(); }
    // Each branch returns through this, once, at a stop point or at its end.
    ValidationReport finish() { return finish_report(std::move(document), profile, std::move(failures), total); }
};


// Runs the PDF/A rules in a fixed order with a stop point after each group; the order decides
// which failure the quick compliance answer stops at.
ValidationReport validate_pdfa(Catalogue& c, const InspectionSummary& s) {
    const ValidationProfile profile = c.profile;
    const PdfDocument& document = c.document;
    // The encryption failure follows the model's encrypted flag, while the early return follows
    // the presence of an encryption dictionary.
    if (document.encrypted)
        c.failures.push_back(failure("PDFA1B-ENCRYPTION-001", kConformance, "PDF/A-1b does not permit encryption",
                                     std::nullopt));
    // Nothing else in an encrypted file is inspected, so nothing else is judged.
    if (document.encrypt_dictionary_present) {
        // Two checks count as run for an encrypted file, whatever the profile.
        c.total = 2;
        return c.finish();
    }
    // An encryption failure alone ends a quick check here when no encryption dictionary was found.
    if (c.stop()) return c.finish();
    validate_header(profile, s.header, c.failures);
    if (c.stop()) return c.finish();
    trailer_id_rule(profile, document, s.header, c.failures);
    if (c.stop()) return c.finish();
    if (is_pdfa1(profile)) linearized_trailer_id_rule(s.header, c.failures);
    if (c.stop()) return c.finish();
    catalog_rule(document, c.failures);
    if (c.stop()) return c.finish();
    validate_metadata_stream(document, c.failures);
    if (c.stop()) return c.finish();
    validate_metadata_filter(document, c.failures);
    if (c.stop()) return c.finish();
    validate_xmp_parse(document, c.failures);
    if (c.stop()) return c.finish();
    // The packet rules need parsed XMP; a parse failure was already reported by the step before.
    if (document.xmp) validate_xmp_packet(profile, document, c.failures);
    if (c.stop()) return c.finish();
    validate_identification_schema(document, c.failures);
    if (c.stop()) return c.finish();
    // Part and conformance values are judged only when the identification schema exists; its
    // absence is already a failure.
    if (document.xmp && document.xmp->has_pdfaid_schema) validate_identification_values(profile, document, c.failures);
    if (c.stop()) return c.finish();
    // Only PDF/A-1 compares the information dictionary with the XMP.
    if (is_pdfa1(profile)) validate_info_consistency(document, c.failures);
    if (c.stop()) return c.finish();
    // The three level A groups run together, with one stop point after them.
    if (is_level_a(profile)) {
        validate_tagged_document(s.document_features, c.failures);
        validate_structure_tree(s.document_features, c.failures);
        validate_language(profile, s, c.failures);
    }
    if (c.stop()) return c.finish();
    validate_output_intents(profile, document, c.failures);
    if (c.stop()) return c.finish();
    validate_icc_based(profile, s.icc_based, c.failures);
    if (c.stop()) return c.finish();
    // Computed once and shared by the device colour, graphics and annotation groups.
    const std::optional<std::string> output_color_space = pdfa_output_color_space(document.output_intents);
    validate_device_color_spaces(output_color_space, s.icc_based, c.failures);
    if (c.stop()) return c.finish();
    validate_xobjects(profile, s.xobjects, c.failures);
    if (c.stop()) return c.finish();
    validate_graphics(profile, s.graphics, s, output_color_space, c.failures);
    if (c.stop()) return c.finish();
    validate_annotations(output_color_space, profile, s.annotations, c.failures);
    if (c.stop()) return c.finish();
    validate_actions(profile, s.actions, c.failures);
    if (c.stop()) return c.finish();
    validate_forms(s.forms, c.failures);
    if (c.stop()) return c.finish();
    validate_document_features(profile, s.document_features, s.actions.file_spec_f_and_uf, c.failures);
    if (c.stop()) return c.finish();
    // No stop point after this: these groups always report together.
    validate_unicode_names(profile, s, c.failures);
    validate_pdf_specifications(profile, s.document_features.embedded_file_spec_failures,
                                s.actions.embedded_file_spec_failures, c.failures);
    validate_object_limits(profile, s.object_limits, s, c.failures);
    validate_stream_safety(profile, s.stream_safety, s, c.failures);
    validate_font_dictionaries(profile, s.fonts, c.failures);
    validate_font_unicode(profile, s.fonts, c.failures);
    validate_font_embedding(s.fonts.unembedded_fonts, c.failures);
    return c.finish();
}

// Declared ahead because validate_pdfua calls them before their definitions below.
void pdfua_identification_rules(Catalogue& c, bool& stopped);
void pdfua_list_rules(const InspectionSummary& s, Failures& failures);

// Runs the PDF/UA-1 rules: identification with its own stop points, then catalog and metadata
// rules with stop points, then the list rules without any.
ValidationReport validate_pdfua(Catalogue& c, const InspectionSummary& s) {
    bool stopped = false;
    // stopped tells whether a stop point inside the identification rules already decided the quick
    // answer.
    pdfua_identification_rules(c, stopped);
    if (stopped) return c.finish();
    const PdfDocument& document = c.document;
    const auto metadata_id = document.metadata_object_id;
    const auto& features = s.document_features;
    // Only header_version_valid matters for PDF/UA-1; the binary comment and trailing data are not
    // judged.
    if (!s.header.header_version_valid)
        c.failures.push_back(failure("PDFUA1-HEADER-001", kConformance,
                                     "the file header must match %PDF-1.n with n between 0 and 7", std::nullopt));
    if (c.stop()) return c.finish();
    // Located at the encryption dictionary's object when it has one.
    if (document.encrypted && !(document.encrypt_permissions && (*document.encrypt_permissions & 512)))
        c.failures.push_back(failure("PDFUA1-ENCRYPTION-P-001", kConformance,
                                     "an encrypted document must contain an encryption-dictionary /P entry with bit "
                                     "10 set",
                                     document.encrypt_object_id));
    if (c.stop()) return c.finish();
    // Reported under the metadata category with the PDF/UA rule identifier.
    if (metadata_stream_malformed(document))
        c.failures.push_back(failure("PDFUA1-METADATA-STRUCTURE-001", kMetadata,
                                     "the document catalog Metadata entry must resolve to a stream with /Type "
                                     "/Metadata and /Subtype /XML",
                                     metadata_id));
    if (c.stop()) return c.finish();
    // Missing XMP counts as a missing title.
    if (!(document.xmp && document.xmp->has_dc_title))
        c.failures.push_back(failure("PDFUA1-METADATA-TITLE-001", kMetadata,
                                     "the catalog Metadata stream must contain a dc:title entry", metadata_id));
    if (c.stop()) return c.finish();
    // Fails only when the XMP has a language alternative without x-default and the catalog gives
    // no /Lang; missing XMP does not fail this rule.
    if (document.xmp && document.xmp->lang_alt_without_default && !features.has_catalog_lang)
        c.failures.push_back(failure("PDFUA1-METADATA-LANGUAGE-001", kMetadata,
                                     "natural language for document metadata must be determinable from an x-default "
                                     "language alternative or the catalog /Lang",
                                     metadata_id));
    if (c.stop()) return c.finish();
    validate_viewer_preferences(features, c.failures);
    if (c.stop()) return c.finish();
    validate_mark_info(features, c.failures);
    if (c.stop()) return c.finish();
    validate_suspects(features, c.failures);
    if (c.stop()) return c.finish();
    validate_struct_tree_root_presence(features, c.failures);
    if (c.stop()) return c.finish();
    pdfua_list_rules(s, c.failures);
    return c.finish();
}

// Rules 1 to 5, each with its own stop point.
void pdfua_identification_rules(Catalogue& c, bool& stopped) {
    // The model document; only its metadata facts are read here.
    const PdfDocument& document = c.document;
    const auto metadata_id = document.metadata_object_id;
    // A pointer so that missing XMP can be tested alongside the field checks.
    const metadata::XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    // Missing XMP and a missing PDF/UA schema fail alike.
    if (!(xmp && xmp->has_pdfuaid_schema))
        c.failures.push_back(failure("PDFUA1-ID-SCHEMA-001", kMetadata,
                                     "XMP does not contain the PDF/UA Identification schema", metadata_id));
    // The assignment records the stop for validate_pdfua before returning.
    if ((stopped = c.stop())) return;
    // Missing XMP gets its own wording; otherwise the message lists every declared part value.
    if (!xmp)
        c.failures.push_back(failure("PDFUA1-ID-PART-001", kMetadata, "XMP has no pdfuaid:part declaration",
                                     metadata_id));
    else if (!single_integer_equal(xmp->pdfuaid_part_values, 1))
        c.failures.push_back(failure("PDFUA1-ID-PART-001", kMetadata,
                                     "XMP declares PDF/UA part values " + report::quoted_list(xmp->pdfuaid_part_values) +
                                         ", expected exactly one value 1",
                                     metadata_id));
    if ((stopped = c.stop())) return;
    struct Prefix {
        uint8_t code;
        std::string_view rule_id;
        std::string_view word;
    };
    // The prefix findings codes 3, 4 and 5 of the PDF/UA identification properties, with their
    // rules and words.
    static constexpr Prefix prefixes[] = {
        {3, "PDFUA1-ID-PART-PREFIX-001", "part"},
        {4, "PDFUA1-ID-AMD-PREFIX-001", "amd"},
        {5, "PDFUA1-ID-CORR-PREFIX-001", "corr"},
    };
    // Each prefix rule is followed by its own stop point, so a quick check stops at the first
    // prefix that fails.
    for (const Prefix& prefix : prefixes) {
        if (xmp && xmp->pdfuaid_prefix_findings.count(prefix.code))
            c.failures.push_back(failure(std::string(prefix.rule_id), kMetadata,
                                         "the PDF/UA identification " + std::string(prefix.word) +
                                             " property uses a lexical prefix other than pdfuaid",
                                         metadata_id));
        if ((stopped = c.stop())) return;
    }
}

// A form XObject with MCIDs drawn twice or more fails, e.g. "Form XObject (12, 0) ... is
// referenced 3 times"; a form drawn once or without MCIDs passes.
void form_structure_rules(const content_support::ContentExecutionSummary& content, Failures& failures) {
    // One failure per form, each located at the form's own object.
    for (const auto& [id, use] : content.form_mcid_uses) {
        if (!use.has_mcid || use.reference_count < 2) continue;
        failures.push_back(failure("PDFUA1-FORM-STRUCTURE-001", kConformance,
                                   "Form XObject (" + std::to_string(id.object_number) + ", " +
                                       std::to_string(id.generation) +
                                       ") contains marked content with MCIDs and is referenced " +
                                       std::to_string(use.reference_count) +
                                       " times; its semantic parent is not unique",
                                   id));
    }
}

// Rules 18 to 105, without stop points.
void pdfua_list_rules(const InspectionSummary& s, Failures& failures) {
    // Short names for the summaries the list rules read.
    const auto& f = s.document_features;
    const auto& content = s.content;
    const auto& fonts = s.fonts;
    // Every list rule of PDF/UA-1 is located by its findings, with no location label.
    auto rule = [&](const report::FindingList& findings, std::string_view rule_id) {
        located(findings, rule_id, failures);
    };
    // Unlike the PDF/A branch, the remapped-standard failure falls back to the catalog when the
    // structure tree root has no object.
    role_map_rules(f,
                   {"PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", "PDFUA1-STRUCT-TREE-ROLE-MAP-001",
                    "PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001"},
                   or_catalog(f.struct_tree_root_id, f), failures);
    rule(f.structure.missing_parent, "PDFUA1-STRUCT-ELEMENT-PARENT-001");
    rule(f.structure.form_children, "PDFUA1-FORM-CHILDREN-001");
    rule(f.structure.toci_parent, "PDFUA1-TOCI-PARENT-001");
    rule(f.structure.tr_parent, "PDFUA1-TR-PARENT-001");
    rule(f.structure.li_parent, "PDFUA1-LI-PARENT-001");
    rule(f.structure.lbody_parent, "PDFUA1-LBODY-PARENT-001");
    rule(f.structure.thead_parent, "PDFUA1-THEAD-PARENT-001");
    rule(f.structure.tbody_parent, "PDFUA1-TBODY-PARENT-001");
    rule(f.structure.tfoot_parent, "PDFUA1-TFOOT-PARENT-001");
    rule(f.structure.th_parent, "PDFUA1-TH-PARENT-001");
    rule(f.structure.td_parent, "PDFUA1-TD-PARENT-001");
    rule(f.structure.tr_kids, "PDFUA1-TR-KIDS-001");
    rule(f.structure.toc_kids, "PDFUA1-TOC-KIDS-001");
    rule(f.structure.toc_caption, "PDFUA1-TOC-CAPTION-001");
    rule(f.structure.l_caption, "PDFUA1-L-CAPTION-001");
    rule(f.structure.l_kids, "PDFUA1-L-KIDS-001");
    rule(f.structure.li_kids, "PDFUA1-LI-KIDS-001");
    rule(f.structure.table_kids, "PDFUA1-TABLE-KIDS-001");
    rule(f.structure.thead_kids, "PDFUA1-THEAD-KIDS-001");
    rule(f.structure.tbody_kids, "PDFUA1-TBODY-KIDS-001");
    rule(f.structure.tfoot_kids, "PDFUA1-TFOOT-KIDS-001");
    rule(f.structure.table_caption_count, "PDFUA1-TABLE-CAPTION-COUNT-001");
    rule(f.structure.table_caption_position, "PDFUA1-TABLE-CAPTION-POSITION-001");
    rule(f.structure.table_thead_count, "PDFUA1-TABLE-THEAD-COUNT-001");
    rule(f.structure.table_tfoot_count, "PDFUA1-TABLE-TFOOT-COUNT-001");
    rule(f.structure.table_tfoot_without_tbody, "PDFUA1-TABLE-TFOOT-TBODY-001");
    rule(f.structure.table_thead_without_tbody, "PDFUA1-TABLE-THEAD-TBODY-001");
    rule(f.structure.table_column_row_spans, "PDFUA1-TABLE-COLUMN-ROWSPAN-001");
    rule(f.structure.table_row_column_spans, "PDFUA1-TABLE-ROW-COLUMNSPAN-001");
    rule(f.structure.table_cell_intersections, "PDFUA1-TABLE-CELL-INTERSECTION-001");
    rule(f.structure.table_headers_undeterminable, "PDFUA1-TABLE-HEADERS-SCOPE-001");
    rule(f.structure.table_headers_undefined, "PDFUA1-TABLE-HEADERS-UNDEFINED-001");
    rule(f.structure.figure_alternative_text, "PDFUA1-FIGURE-ALTERNATIVE-TEXT-001");
    rule(f.structure.formula_alternative_text, "PDFUA1-FORMULA-ALTERNATIVE-TEXT-001");
    rule(f.structure.note_missing_id, "PDFUA1-NOTE-ID-001");
    rule(f.structure.note_duplicate_id, "PDFUA1-NOTE-ID-UNIQUE-001");
    rule(f.oc_config_name, "PDFUA1-OPTIONAL-CONTENT-NAME-001");
    rule(f.oc_config_as, "PDFUA1-OPTIONAL-CONTENT-AS-001");
    rule(f.file_spec_f_and_uf_non_empty, "PDFUA1-FILE-SPEC-F-AND-UF-001");
    rule(s.actions.file_spec_f_and_uf_non_empty, "PDFUA1-FILE-SPEC-F-AND-UF-001");
    rule(f.structure.heading_nesting, "PDFUA1-HEADING-NESTING-001");
    rule(f.structure.heading_child_count, "PDFUA1-HEADING-CHILD-COUNT-001");
    rule(f.heading_structure, "PDFUA1-HEADING-STRUCTURE-001");
    rule(content.artifact_inside_tagged, "PDFUA1-ARTIFACT-NESTED-001");
    rule(content.tagged_inside_artifact, "PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001");
    rule(content.untagged_content, "PDFUA1-CONTENT-TAGGING-001");
    form_structure_rules(content, failures);
    // Structure and content language tags both fail one rule.
    rule(concatenated(f.structure.lang_pdfua1, content.language_tags_pdfua1), "PDFUA1-LANGUAGE-TAG-001");
    // A catalog /Lang gives every text a language, so these cannot fail then.
    if (!f.has_catalog_lang) {
        // These language rules run only when the catalog has no /Lang.
        rule(s.actions.outline_entries, "PDFUA1-OUTLINE-LANGUAGE-001");
        rule(f.structure.actual_text_language, "PDFUA1-ACTUAL-TEXT-LANGUAGE-001");
        rule(f.structure.alt_text_language, "PDFUA1-ALT-TEXT-LANGUAGE-001");
        rule(f.structure.e_text_language, "PDFUA1-E-TEXT-LANGUAGE-001");
        rule(content.span_actual_text_without_language, "PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001");
        rule(content.span_alt_without_language, "PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001");
        rule(content.span_e_without_language, "PDFUA1-SPAN-E-TEXT-LANGUAGE-001");
        rule(content.text_without_language, "PDFUA1-TEXT-LANGUAGE-001");
        rule(s.annotations.contents_language, "PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001");
        rule(s.forms.field_tu_language, "PDFUA1-FORM-FIELD-TU-LANGUAGE-001");
    }
    // Dynamic XFA uses aggregate_failures rather than located, like the PDF/A form rules.
    aggregate_failures(s.forms.dynamic_xfa, "PDFUA1-DYNAMIC-XFA-001", failures);
    rule(s.annotations.annot_tag, "PDFUA1-ANNOTATION-ANNOT-TAG-001");
    rule(s.annotations.link_tag, "PDFUA1-LINK-LINK-TAG-001");
    rule(s.annotations.link_contents, "PDFUA1-LINK-CONTENTS-001");
    rule(s.annotations.contents_alt, "PDFUA1-ANNOTATION-CONTENTS-ALT-001");
    rule(s.annotations.trap_net, "PDFUA1-TRAPNET-ANNOTATION-001");
    rule(s.annotations.printer_mark, "PDFUA1-PRINTER-MARK-ARTIFACT-001");
    rule(s.annotations.missing_tabs, "PDFUA1-PAGE-TABS-001");
    rule(s.forms.widget_tu_alt, "PDFUA1-FORM-FIELD-TU-ALT-001");
    rule(s.forms.widget_form_tag, "PDFUA1-WIDGET-FORM-TAG-001");
    rule(s.xobjects.form_reference, "PDFUA1-FORM-REFERENCE-001");
    rule(s.actions.media_clip_ct, "PDFUA1-MEDIA-CLIP-CT-001");
    rule(s.actions.media_clip_alt, "PDFUA1-MEDIA-CLIP-ALT-001");
    rule(fonts.cid_system_info_pdfua1, "PDFUA1-TYPE0-CID-SYSTEM-INFO-001");
    rule(fonts.unembedded_fonts, "PDFUA1-FONT-EMBEDDING-001");
    rule(fonts.type1_charset_pdfua1, "PDFUA1-FONT-TYPE1-CHARSET-001");
    rule(fonts.cid_subset_cidset_pdfua1, "PDFUA1-CID-SUBSET-CIDSET-001");
    // The TrueType and Type 1 glyph findings fail one rule, sorted by object so they read in
    // order.
    rule(sorted_by_object(concatenated(fonts.truetype_glyph_presence, fonts.type1_glyph_presence)),
         "PDFUA1-FONT-GLYPH-PRESENCE-001");
    rule(fonts.glyph_width, "PDFUA1-FONT-GLYPH-WIDTH-001");
    rule(fonts.truetype_nonsymbolic_cmap, "PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001");
    rule(fonts.truetype_nonsymbolic_encoding_pdfua1, "PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001");
    rule(fonts.truetype_symbolic_encoding, "PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001");
    rule(fonts.truetype_symbolic_cmap, "PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001");
    rule(fonts.unicode_mapping, "PDFUA1-FONT-UNICODE-MAPPING-001");
    rule(fonts.unicode_value_pdfua1, "PDFUA1-FONT-UNICODE-VALUE-001");
    rule(fonts.notdef_glyph_pdfua1, "PDFUA1-NOTDEF-GLYPH-001");
    rule(fonts.cid_to_gid_map, "PDFUA1-CIDTOGIDMAP-001");
    rule(fonts.cmap_not_embedded, "PDFUA1-CMAP-EMBEDDING-001");
    rule(fonts.cmap_wmode, "PDFUA1-CMAP-WMODE-001");
    rule(fonts.cmap_reference, "PDFUA1-CMAP-REFERENCE-001");
}


}  // namespace

// Takes the document by value and hands it to the report; the same summary may serve several
// profiles.
ValidationReport validate_document(PdfDocument document, const InspectionSummary& summary,
                                   ValidationProfile profile, bool stop_at_first_failure) {
    // Every profile other than PdfUa1 takes the PDF/A branch.
    const bool pdfua = profile == ValidationProfile::PdfUa1;
    // PDF/UA-1 states a fixed count of 91 checks; PDF/A profiles take implemented_check_count for
    // their profile.
    Catalogue catalogue{document, profile, stop_at_first_failure, pdfua ? 91u : implemented_check_count(profile), {}};
    return pdfua ? validate_pdfua(catalogue, summary) : validate_pdfa(catalogue, summary);
}

// PDF/A rules about what a document says of itself: the catalog's metadata
// stream, its XMP packet, the predefined and extension schemas, the PDF/A
// identification and, for PDF/A-1, the agreement of the information
// dictionary with the packet.

namespace {

using model::PdfDocument;
using model::PdfObjectId;


// Every rule in this group writes the metadata category.
void add(std::string_view rule_id, std::string message, const std::optional<PdfObjectId>& object,
         Failures& failures) {
    failures.push_back(failure(std::string(rule_id), kMetadata, std::move(message), object));
}

// A std::set iterates in sorted order, so the entries read sorted and each appears once, e.g.
// {"b", "a"} gives "a, b".
std::string joined(const std::set<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty()) text += ", ";
        text += entry;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Rule tables

struct CodeRule {
    // Matches a finding code from the XMP parse to one rule and its fixed message.
    uint8_t code;
    std::string_view rule_id;
    std::string_view message;
};

// Codes 1 to 19 of the extension-schema findings; a code not in the table is reported by no rule.
constexpr CodeRule kExtensionSchemaRules[] = {
    {1, "PDFA1B-XMP-EXTENSION-FIELDS-001", "an XMP extension-schema object contains a field not defined by PDF/A-1"},
    {2, "PDFA1B-XMP-EXTENSION-CONTAINER-001", "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag"},
    {3, "PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001", "an extension schema definition has an invalid pdfaSchema:schema field"},
    {4, "PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001",
     "an extension schema definition has an invalid pdfaSchema:namespaceURI field"},
    {5, "PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001", "an extension schema definition has an invalid pdfaSchema:prefix field"},
    {6, "PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001", "an extension schema definition has an invalid property sequence"},
    {7, "PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001",
     "an extension schema definition has an invalid value-type sequence"},
    {8, "PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001", "an extension-schema property has an invalid pdfaProperty:name field"},
    {9, "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
     "an extension-schema property has an invalid or undefined value type"},
    {10, "PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001", "an extension-schema property has an invalid category"},
    {11, "PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001", "an extension-schema property has an invalid description"},
    {12, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001", "an extension-schema value type has an invalid pdfaType:type field"},
    {13, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001", "an extension-schema value type has an invalid namespace URI"},
    {14, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001", "an extension-schema value type has an invalid prefix field"},
    {15, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001", "an extension-schema value type has an invalid description"},
    {16, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001", "an extension-schema value type has an invalid field sequence"},
    {17, "PDFA1B-XMP-EXTENSION-FIELD-NAME-001", "an extension-schema field has an invalid name"},
    {18, "PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001", "an extension-schema field has an invalid or undefined value type"},
    {19, "PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001", "an extension-schema field has an invalid description"},
};

// Like CodeRule, with a flag for the rules that only parts 2 and 3 apply.
struct PrefixRule {
    uint8_t code;
    std::string_view rule_id;
    std::string_view word;
    bool pdfa23_only;
};

// Codes 4 to 7 of the PDF/A prefix findings; only code 7 (corr) is limited to parts 2 and 3, as in
// pdfa_preflight_failure.
constexpr PrefixRule kIdentificationPrefixRules[] = {
    {4, "PDFA1B-ID-PART-PREFIX-001", "part", false},
    {5, "PDFA1B-ID-CONFORMANCE-PREFIX-001", "conformance", false},
    {6, "PDFA1B-ID-AMD-PREFIX-001", "amd", false},
    {7, "PDFA1B-ID-CORR-PREFIX-001", "corr", true},
};

// What a profile expects of pdfaid:part and pdfaid:conformance.
struct DeclaredValues {
    // The profile's part, the words naming the expected part in messages, the conformance rule
    // identifier, the letters accepted and the words naming them.
    int32_t part;
    std::string_view part_words;
    std::string_view conformance_rule_id;
    // PdfA1b lists both A and B, as conformance_accepted does.
    std::string_view accepted_conformance;  // each byte one accepted letter
    std::string_view conformance_words;
};

// What each PDF/A profile of parts 1 to 3 expects of its identification values.
std::optional<DeclaredValues> declared_values(ValidationProfile profile) {
    switch (profile) {
    // PdfA1b accepts A or B but the message still expects "one B".
    case ValidationProfile::PdfA1b: return DeclaredValues{1, "one value 1", "PDFA1B-ID-CONFORMANCE-001", "AB", "one B"};
    case ValidationProfile::PdfA1a: return DeclaredValues{1, "one value 1", "PDFA1A-ID-CONFORMANCE-001", "A", "one A"};
    case ValidationProfile::PdfA2b: return DeclaredValues{2, "one value 2", "PDFA1B-ID-CONFORMANCE-001", "B", "one B"};
    case ValidationProfile::PdfA2a: return DeclaredValues{2, "one value 2", "PDFA1A-ID-CONFORMANCE-001", "A", "one A"};
    case ValidationProfile::PdfA2u: return DeclaredValues{2, "one value 2", "PDFA1B-ID-CONFORMANCE-001", "U", "one U"};
    case ValidationProfile::PdfA3b: return DeclaredValues{3, "one value 3", "PDFA1B-ID-CONFORMANCE-001", "B", "one B"};
    case ValidationProfile::PdfA3a: return DeclaredValues{3, "one value 3", "PDFA1A-ID-CONFORMANCE-001", "A", "one A"};
    case ValidationProfile::PdfA3u: return DeclaredValues{3, "one value 3", "PDFA1B-ID-CONFORMANCE-001", "U", "one U"};
    // Other profiles have no expectation, and validate_identification_values then checks nothing.
    default: return std::nullopt;
    }
}

// Exactly one declared value, and the test accepts it; otherwise the failure.
std::optional<report::ValidationFailure> require_single_declared_value(
    std::string_view rule_id, const std::vector<std::string>& values, std::string_view property_words,
    std::string_view expected_words, const std::optional<PdfObjectId>& object,
    const std::function<bool(const std::string&)>& accepted) {
    // A single value the test accepts passes; none or several values always fail.
    if (values.size() == 1 && accepted(values.front())) return std::nullopt;
    // e.g. with values ["1", "2"]: "XMP declares PDF/A part values" followed by the quoted list
    // and ", expected exactly one value 2".
    std::string message = "XMP declares " + std::string(property_words) + " values " + report::quoted_list(values) +
                          ", expected exactly " + std::string(expected_words);
    return failure(std::string(rule_id), kMetadata, std::move(message), object);
}

// ---------------------------------------------------------------------------
// Information dictionary

std::string not_equivalent_message(std::string_view key, const std::string& info_value, std::string_view label,
                                   const std::vector<std::string>& xmp_values) {
    // Shared by text and date rows: the Info key and value, then the XMP label and the XMP values.
    return "Info " + std::string(key) + " " + report::quoted_literal(info_value) + " is not equivalent to " +
           std::string(label) + " " + report::quoted_list(xmp_values);
}

// One text row: the XMP holds exactly the information value, once.
void compare_field(const std::map<std::string, std::string>& info, std::string_view key,
                   const std::vector<std::string>& xmp_values, std::string_view rule_id, std::string_view label,
                   const std::optional<PdfObjectId>& object, Failures& failures) {
    // An Info key that is not present is never compared.
    auto entry = info.find(std::string(key));
    if (entry == info.end()) return;
    // The text must equal the one XMP value byte for byte; no XMP value or several fail.
    if (xmp_values.size() == 1 && xmp_values.front() == entry->second) return;
    add(rule_id, not_equivalent_message(key, entry->second, label, xmp_values), object, failures);
}

// One date row: the XMP date, when well formed, denotes the same instant.
void compare_date_field(const std::map<std::string, std::string>& info, std::string_view key,
                        const metadata::XmpMetadata& xmp, const std::vector<std::string>& xmp_values,
                        std::string_view property, std::string_view rule_id, std::string_view label,
                        const std::optional<PdfObjectId>& object, Failures& failures) {
    // A date with no XMP value is not judged.
    if (xmp_values.empty()) return;
    // The key under which a malformed date of this property appears in
    // predefined_value_type_mismatches, e.g. the XMP basic namespace in braces followed by
    // "CreateDate (date)".
    const std::string malformed =
        "{" + std::string(metadata::kXmpBasicNamespace) + "}" + std::string(property) + " (date)";
    // A malformed XMP date is already reported by the value-type rule and is not compared again.
    if (xmp.predefined_value_type_mismatches.contains(malformed)) return;
    auto entry = info.find(std::string(key));
    if (entry == info.end()) return;
    // metadata::dates_equivalent decides whether the two notations denote the same instant.
    if (xmp_values.size() == 1 && metadata::dates_equivalent(entry->second, xmp_values.front())) return;
    add(rule_id, not_equivalent_message(key, entry->second, label, xmp_values), object, failures);
}

// Author must match the one dc:creator entry: the XMP must record exactly one creator and one
// entry, equal to the Info value.
void author_rule(const PdfDocument& document, Failures& failures) {
    auto entry = document.info_entries.find("Author");
    if (entry == document.info_entries.end()) return;
    const metadata::XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    if (xmp && xmp->dc_creator_count == 1 && xmp->dc_creator_entries.size() == 1 &&
        xmp->dc_creator_entries.front() == entry->second)
        return;
    // The message shows "Some(...)" with the creator entries, or "None" without XMP.
    const std::string entries = xmp ? "Some(" + report::quoted_list(xmp->dc_creator_entries) + ")" : "None";
    add("PDFA1B-INFO-AUTHOR-001",
        "Info Author " + report::quoted_literal(entry->second) + " does not equal the sole dc:creator entry " + entries,
        document.info_object_id, failures);
}

}  // namespace

// ---------------------------------------------------------------------------
// The metadata steps of the catalogue

void validate_metadata_stream(const PdfDocument& document, Failures& failures) {
    // Located at the metadata object when the model names one.
    if (metadata_stream_malformed(document))
        add("PDFA1B-METADATA-STRUCTURE-001",
            "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
            document.metadata_object_id, failures);
}

void validate_metadata_filter(const PdfDocument& document, Failures& failures) {
    // Only a metadata stream is checked for /Filter, so a missing or non-stream Metadata gives
    // only the structure failure.
    if (document.metadata_is_stream && document.metadata_has_filter)
        add("PDFA1B-METADATA-FILTER-001", "the catalog metadata stream dictionary contains a Filter key",
            document.metadata_object_id, failures);
}

// The parse error's text is included in the message.
void validate_xmp_parse(const PdfDocument& document, Failures& failures) {
    if (document.xmp_error)
        add("PDFA1B-XMP-001", "XMP metadata cannot be parsed: " + *document.xmp_error, document.metadata_object_id,
            failures);
}

// The packet rules, with the UTF-8 and combined property rules limited to parts 2 and 3.
void validate_xmp_packet(ValidationProfile profile, const PdfDocument& document, Failures& failures) {
    if (!document.xmp) return;
    const metadata::XmpMetadata& xmp = *document.xmp;
    const auto& object = document.metadata_object_id;
    const bool pdfa23 = is_pdfa23(profile);
    if (xmp.packet_has_bytes_attribute)
        add("PDFA1B-XMP-PACKET-BYTES-001", "the XMP packet header contains the forbidden bytes attribute", object,
            failures);
    if (xmp.packet_has_encoding_attribute)
        add("PDFA1B-XMP-PACKET-ENCODING-001", "the XMP packet header contains the forbidden encoding attribute",
            object, failures);
    // The UTF-8 requirement applies only to parts 2 and 3.
    if (pdfa23 && !xmp.is_utf8)
        add("PDFA1B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8", object, failures);
    if (!xmp.undefined_predefined_properties.empty())
        add("PDFA1B-XMP-PREDEFINED-PROPERTY-001",
            "XMP uses undefined predefined-schema properties: " + joined(xmp.undefined_predefined_properties), object,
            failures);
    if (!xmp.predefined_value_type_mismatches.empty())
        add("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
            "XMP predefined-schema properties use incompatible value shapes: " +
                joined(xmp.predefined_value_type_mismatches),
            object, failures);
    if (!xmp.undefined_extension_properties.empty())
        add("PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
            "XMP extension properties are absent from the current extension schemas: " +
                joined(xmp.undefined_extension_properties),
            object, failures);
    // Parts 2 and 3 also report one combined failure when either kind of undefined property
    // exists, in addition to the specific rules above.
    if (pdfa23 && (!xmp.undefined_predefined_properties.empty() || !xmp.undefined_extension_properties.empty()))
        add("PDFA1B-XMP-PROPERTY-DEFINITION-001",
            "XMP contains a property not defined by a predefined or declared extension schema", object, failures);
    if (!xmp.extension_value_type_mismatches.empty())
        add("PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
            "XMP extension properties use incompatible declared value shapes: " +
                joined(xmp.extension_value_type_mismatches),
            object, failures);
    // Each recorded code adds its table rule once per time it is met in the loop.
    for (uint8_t code : xmp.extension_schema_findings) {
        for (const auto& rule : kExtensionSchemaRules)
            if (rule.code == code) add(rule.rule_id, std::string(rule.message), object, failures);
    }
    // Prefix findings are matched by code and filtered by part.
    for (uint8_t code : xmp.pdfaid_prefix_findings) {
        for (const auto& rule : kIdentificationPrefixRules) {
            // Code 7 is skipped for PDF/A-1, as in the preflight.
            if (rule.code != code || (rule.pdfa23_only && !pdfa23)) continue;
            add(rule.rule_id,
                "the PDF/A identification " + std::string(rule.word) +
                    " property uses a lexical prefix other than pdfaid",
                object, failures);
        }
    }
}

// Missing XMP fails as missing schema.
void validate_identification_schema(const PdfDocument& document, Failures& failures) {
    if (!document.xmp || !document.xmp->has_pdfaid_schema)
        add("PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema",
            document.metadata_object_id, failures);
}

// Part and conformance values, checked only when the schema is present.
void validate_identification_values(ValidationProfile profile, const PdfDocument& document, Failures& failures) {
    if (!document.xmp || !document.xmp->has_pdfaid_schema) return;
    // Profiles outside parts 1 to 3 have no expectation here.
    const auto expected = declared_values(profile);
    if (!expected) return;
    const metadata::XmpMetadata& xmp = *document.xmp;
    // The part must parse as an integer equal to the profile's part, e.g. "2" for PdfA2b.
    auto part = require_single_declared_value(
        "PDFA1B-ID-PART-001", xmp.pdfaid_part_values, "PDF/A part", expected->part_words, document.metadata_object_id,
        [&](const std::string& value) { return metadata::xmp_integer_value(value) == expected->part; });
    if (part) failures.push_back(std::move(*part));
    // The conformance must be a single letter from the accepted set, e.g. "U" for PdfA3u.
    auto conformance = require_single_declared_value(
        expected->conformance_rule_id, xmp.pdfaid_conformance_values, "PDF/A conformance",
        expected->conformance_words, document.metadata_object_id, [&](const std::string& value) {
            // find over the accepted letters; "AB" for PdfA1b accepts either letter.
            return value.size() == 1 && expected->accepted_conformance.find(value[0]) != std::string_view::npos;
        });
    if (conformance) failures.push_back(std::move(*conformance));
}

// Compares the PDF/A-1 information dictionary with the XMP, one row per Info key.
void validate_info_consistency(const PdfDocument& document, Failures& failures) {
    // An empty list stands for missing XMP, so every present text Info key fails its rule.
    const std::vector<std::string> none;
    const metadata::XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    const auto& info = document.info_entries;
    const auto& object = document.info_object_id;
    compare_field(info, "Title", xmp ? xmp->dc_title_defaults : none, "PDFA1B-INFO-TITLE-001",
                  "dc:title['x-default']", object, failures);
    author_rule(document, failures);
    compare_field(info, "Subject", xmp ? xmp->dc_description_defaults : none, "PDFA1B-INFO-SUBJECT-001",
                  "dc:description['x-default']", object, failures);
    compare_field(info, "Keywords", xmp ? xmp->pdf_keywords_values : none, "PDFA1B-INFO-KEYWORDS-001",
                  "pdf:Keywords", object, failures);
    compare_field(info, "Creator", xmp ? xmp->xmp_creator_tool_values : none, "PDFA1B-INFO-CREATOR-001",
                  "xmp:CreatorTool", object, failures);
    compare_field(info, "Producer", xmp ? xmp->pdf_producer_values : none, "PDFA1B-INFO-PRODUCER-001",
                  "pdf:Producer", object, failures);
    // Date rows need XMP; without it no date is compared.
    if (!xmp) return;
    compare_date_field(info, "CreationDate", *xmp, xmp->xmp_create_date_values, "CreateDate",
                       "PDFA1B-INFO-CREATIONDATE-001", "xmp:CreateDate", object, failures);
    compare_date_field(info, "ModDate", *xmp, xmp->xmp_modify_date_values, "ModifyDate", "PDFA1B-INFO-MODDATE-001",
                       "xmp:ModifyDate", object, failures);
}

// PDF/A rules about the file as a file: header line, binary comment, data
// after the end marker, output intents, embedded files of file
// specifications, object value limits, and the stream, cross-reference and
// byte-syntax rules. The facts come from the syntax scan, the object-limit
// walk and the stream inspection; these rules only decide and word them.

namespace {

// The object a failure names: the only one, or none when there are several.
std::optional<PdfObjectId> sole_object(const std::vector<PdfObjectId>& ids) {
    // Several objects leave the failure unlocated rather than picking one.
    return ids.size() == 1 ? std::optional<PdfObjectId>(ids.front()) : std::nullopt;
}

// One failure with a fixed message for a non-empty list.
void counted(const std::vector<PdfObjectId>& ids, std::string_view rule_id, std::string_view message,
             Failures& failures) {
    // An empty list adds nothing; otherwise exactly one failure.
    if (ids.empty()) return;
    failures.push_back(failure(std::string(rule_id), kConformance, std::string(message), sole_object(ids)));
}

// An unlocated failure when the fact is true.
void single(bool fails, std::string_view rule_id, std::string message, Failures& failures) {
    if (fails) failures.push_back(failure(std::string(rule_id), kConformance, std::move(message), std::nullopt));
}

// ---------------------------------------------------------------------------
// Output intents

// Stricter than `IccHeader::conforms_to_pdfa_*_input_profile` on purpose: a
// destination profile must describe an output device, so the scanner and
// colour-space classes and Lab, which ICCBased colour spaces may use, are
// refused here.
bool icc_header_accepted(ValidationProfile profile, const model::IccHeader& header) {
    // An output profile needs a printer or monitor class, an RGB, CMYK or gray colour space, and a
    // major version below 3 for PDF/A-1 or below 5 otherwise: version 4.3 passes for PDF/A-2 and
    // fails for PDF/A-1.
    const bool device_class = header.device_class == "prtr" || header.device_class == "mntr";
    const bool color_space = header.color_space == "RGB " || header.color_space == "CMYK" || header.color_space == "GRAY";
    const unsigned max_major = is_pdfa1(profile) ? 3 : 5;
    return device_class && color_space && header.version_major < max_major;
}

// The problem with one examined intent's profile, when there is one.
std::optional<std::string> profile_problem(ValidationProfile profile, const model::OutputIntentSummary& intent) {
    // Without a header, a decode error's text explains it; otherwise the profile was too short to
    // read.
    if (!intent.icc_header) {
        if (intent.icc_decode_error) return *intent.icc_decode_error;
        return std::string("ICC output profile is shorter than the 20-byte header prefix required by this check");
    }
    const model::IccHeader& header = *intent.icc_header;
    // An accepted header gives no problem.
    if (icc_header_accepted(profile, header)) return std::nullopt;
    return "ICC output profile has class " + report::quoted_literal(header.device_class) + ", colour space " +
           report::quoted_literal(header.color_space) + ", and version " + std::to_string(header.version_major) + "." +
           std::to_string(header.version_minor);
}

// Collects every problem destination profile into one failure message.
void output_intent_profile_rule(ValidationProfile profile, const model::OutputIntentsSummary& intents,
                                Failures& failures) {
    std::vector<std::pair<std::optional<PdfObjectId>, std::string>> findings;
    for (const model::OutputIntentSummary& intent : intents.intents) {
        // Only dictionary intents with a destination profile are examined; subtypes are not
        // filtered here.
        if (!intent.is_dictionary || !intent.has_dest_output_profile) continue;
        // Each problem is paired with the profile's object, absent for a direct profile.
        if (auto problem = profile_problem(profile, intent)) findings.emplace_back(intent.dest_output_profile_id, *problem);
    }
    if (findings.empty()) return;
    std::string message;
    for (const auto& [id, text] : findings) {
        if (!message.empty()) message += "; ";
        if (id) {
            message += object_text(*id) + ": " + text;
        } else {
            message += "direct profile: " + text;
        }
    }
    // Located only when one profile has a problem.
    const std::optional<PdfObjectId> object = findings.size() == 1 ? findings.front().first : std::nullopt;
    failures.push_back(failure("PDFA1B-OUTPUTINTENT-001", kConformance, std::move(message), object));
}

// Every intent with an indirect destination profile must use the same object; direct profiles are
// skipped.
void output_intent_identity_rule(const model::PdfDocument& document, Failures& failures) {
    std::optional<PdfObjectId> first;
    for (const model::OutputIntentSummary& intent : document.output_intents.intents) {
        if (!intent.is_dictionary || !intent.dest_output_profile_id) continue;
        const PdfObjectId id = *intent.dest_output_profile_id;
        if (!first) {
            first = id;
            continue;
        }
        // Intents sharing the first intent's profile pass.
        if (id == *first) continue;
        failures.push_back(failure("PDFA1B-OUTPUTINTENT-IDENTITY-001", kConformance,
                                   "output intents reference different indirect destination profiles: " +
                                       object_text(*first) + " and " + object_text(id),
                                   document.root_object_id));
        // One failure, naming the first and the first differing profile, is enough.
        return;
    }
}

// Called for parts 2 and 3 only.
void output_intent_reference_rule(const model::PdfDocument& document, Failures& failures) {
    for (const model::OutputIntentSummary& intent : document.output_intents.intents) {
        // Compared as optionals, so an intent without a subtype never matches.
        if (intent.subtype == std::optional<std::string>("GTS_PDFX") && intent.has_dest_output_profile_ref) {
            failures.push_back(failure("PDFA1B-OUTPUTINTENT-PROFILE-REF-001", kConformance,
                                       "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry",
                                       document.root_object_id));
            // One failure for the whole document, located at the catalog root.
            return;
        }
    }
}

// "stream object {} {} contains {}" per entry, entries joined with "; ".
void external_data_rule(const std::vector<stream_safety::StreamFailure>& streams, Failures& failures) {
    // Nothing when no stream refers to external data.
    if (streams.empty()) return;
    std::string message;
    for (const stream_safety::StreamFailure& entry : streams) {
        if (!message.empty()) message += "; ";
        message += "stream object " + object_text(entry.object_id) + " contains ";
        // The stream's external-data keys are joined with ", ".
        for (size_t i = 0; i < entry.keys.size(); ++i) {
            if (i > 0) message += ", ";
            message += entry.keys[i];
        }
    }
    // Located only when a single stream fails.
    const std::optional<PdfObjectId> object =
        streams.size() == 1 ? std::optional<PdfObjectId>(streams.front().object_id) : std::nullopt;
    failures.push_back(failure("PDFA1B-STREAM-EXTERNAL-DATA-001", kConformance, std::move(message), object));
}

}  // namespace

// PDF/A-1 accepts any header form header_valid allows, parts 2 and 3 require header_version_valid.
void validate_header(ValidationProfile profile, const syntax::HeaderSummary& header, Failures& failures) {
    const bool header_ok = is_pdfa1(profile) ? header.header_valid : header.header_version_valid;
    single(!header_ok, "PDFA1B-HEADER-001", "the file must start with a PDF header in the form %PDF-n.m", failures);
    single(!header.binary_comment_valid, "PDFA1B-HEADER-BINARY-COMMENT-001",
           "the PDF header must be immediately followed by a comment with four bytes above 127", failures);
    // data_after_eof covers anything but one end-of-line after the last %%EOF, and also a missing
    // marker.
    single(header.data_after_eof, "PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker", failures);
}

// The profile and identity rules apply to every part, the reference rule only to parts 2 and 3.
void validate_output_intents(ValidationProfile profile, const model::PdfDocument& document, Failures& failures) {
    output_intent_profile_rule(profile, document.output_intents, failures);
    output_intent_identity_rule(document, failures);
    if (is_pdfa23(profile)) output_intent_reference_rule(document, failures);
}

// PDF/A-1 refuses embedded files in any file specification; the name-tree and action findings form
// one list.
void validate_pdf_specifications(ValidationProfile profile, const report::FindingList& name_tree_findings,
                                 const report::FindingList& action_findings, Failures& failures) {
    if (!is_pdfa1(profile)) return;
    aggregate_failures(concatenated(name_tree_findings, action_findings), "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001",
                       failures);
}

// Limits from the object walk are counted; limits from content are located.
void validate_object_limits(ValidationProfile profile, const object_limits::ObjectLimitsSummary& limits,
                            const model::InspectionSummary& summary, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    const content_support::ContentExecutionSummary& content = summary.content;
    // One integer rule serves every part; each counted list names its object only when alone.
    counted(limits.integers_out_of_range, "PDFA1B-INTEGER-RANGE-001",
            "an integer is outside the inclusive PDF/A-1 range", failures);
    counted(pdfa1 ? limits.reals_out_of_pdfa1_range : limits.reals_out_of_pdfa2_range, "PDFA1B-REAL-RANGE-001",
            "a real number is outside the inclusive PDF/A range", failures);
    counted(pdfa1 ? limits.strings_over_pdfa1_limit : limits.strings_over_pdfa2_limit, "PDFA1B-STRING-LENGTH-001",
            "a string exceeds the PDF/A string-length limit", failures);
    counted(limits.names_too_long, "PDFA1B-NAME-LENGTH-001", "a name exceeds the 127-byte PDF/A-1 limit", failures);
    // Array and dictionary length limits apply only to PDF/A-1.
    if (pdfa1) {
        counted(limits.arrays_too_long, "PDFA1B-ARRAY-LENGTH-001", "an array exceeds the 8,191-entry PDF/A-1 limit",
                failures);
        counted(limits.dictionaries_too_long, "PDFA1B-DICTIONARY-LENGTH-001",
                "a dictionary exceeds the 4,095-entry PDF/A-1 limit", failures);
    }
    // Content findings add to the same rules as the object walk's counts.
    located(content.integer_range, "PDFA1B-INTEGER-RANGE-001", failures);
    if (pdfa1) {
        located(content.real_range_pdfa1, "PDFA1B-REAL-RANGE-001", failures);
        located(content.string_length_pdfa1, "PDFA1B-STRING-LENGTH-001", failures);
    } else {
        located(content.string_length_pdfa23, "PDFA1B-STRING-LENGTH-001", failures);
        located(content.real_range_pdfa23, "PDFA1B-REAL-RANGE-001", failures);
        // The minimum magnitude for reals applies only to parts 2 and 3.
        counted(limits.reals_below_minimum, "PDFA1B-REAL-MINIMUM-001",
                "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum", failures);
        located(content.real_below_minimum, "PDFA1B-REAL-MINIMUM-001", failures);
    }
    // The indirect-object count rule is reported for every part.
    single(limits.indirect_object_limit_exceeded, "PDFA1B-INDIRECT-OBJECT-COUNT-001",
           "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit", failures);
}

// Stream and byte-syntax rules, split by part where the filters and xref streams differ.
void validate_stream_safety(ValidationProfile profile, const stream_safety::StreamSafetySummary& streams,
                            const model::InspectionSummary& summary, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    const content_support::ContentExecutionSummary& content = summary.content;
    external_data_rule(streams.external_data_streams, failures);
    if (!pdfa1) {
        counted(streams.non_pdfa2_filter_streams, "PDFA1B-STREAM-FILTER-001",
                "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including LZWDecode",
                failures);
        counted(streams.signature_byte_range_gaps, "PDFA1B-SIGNATURE-BYTERANGE-001",
                "a signature /ByteRange does not cover the complete PDF except for its signature contents", failures);
        counted(streams.signatures_without_certificate, "PDFA1B-SIGNATURE-CERTIFICATE-001",
                "a parsed PKCS#7 signature does not contain a signing certificate", failures);
        counted(streams.signatures_without_single_signer, "PDFA1B-SIGNATURE-SIGNER-COUNT-001",
                "a parsed PKCS#7 signature does not contain exactly one signer", failures);
        // Only the first forbidden inline filter is named.
        if (content.forbidden_inline_filter)
            single(true, "PDFA1B-INLINE-IMAGE-FILTER-001",
                   *content.forbidden_inline_filter + " declares a filter that PDF/A-2 and PDF/A-3 do not permit",
                   failures);
    } else {
        counted(streams.lzw_streams, "PDFA1B-STREAM-LZW-001", "a parsed stream declares the forbidden LZWDecode filter",
                failures);
        // Either the file structure or a parsed xref stream triggers the rule; located only when
        // one xref stream object is named.
        if (streams.uses_xref_stream || !streams.xref_streams.empty())
            failures.push_back(failure("PDFA1B-XREF-STREAM-001", kConformance, "the document contains an xref stream",
                                       sole_object(streams.xref_streams)));
    }
    // Odd-length hex strings fail whether found in the raw scan or in content.
    single(streams.hex_string_odd_length || content.odd_hex_string, "PDFA1B-HEX-STRING-LENGTH-001",
           "a hexadecimal string contains an odd number of non-whitespace characters", failures);
    // Non-hex characters fail whether found in the raw scan or in content.
    single(streams.hex_string_invalid_character || content.invalid_hex_string, "PDFA1B-HEX-STRING-CHARACTERS-001",
           "a hexadecimal string contains a non-hexadecimal character", failures);
    // Subsection spacing is a PDF/A-1 rule only.
    if (pdfa1)
        single(streams.xref_subsection_spacing_invalid, "PDFA1B-XREF-SUBSECTION-SPACING-001",
               "an xref subsection header does not separate its numbers with one SPACE character", failures);
    single(streams.xref_eol_invalid, "PDFA1B-XREF-EOL-001", "the xref keyword is not followed by exactly one EOL marker",
           failures);
    single(streams.indirect_object_syntax_invalid, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001",
           "an indirect object header or endobj keyword has invalid PDF/A-1 spacing", failures);
    // Each counted list gives at most one failure, located when one stream fails.
    counted(streams.length_mismatches, "PDFA1B-STREAM-LENGTH-001", "a stream /Length does not match its raw content length",
            failures);
    counted(streams.eol_violations, "PDFA1B-STREAM-EOL-001", "a stream has invalid EOL markers around stream data",
            failures);
}


// ---------------------------------------------------------------------------
// Rule descriptions. Each identifier the rules above can write has one entry;
// a test holds the two together.

namespace {

// Rule identifier, group heading and description for every rule the catalogue can write, in the
// catalogue's grouping.
constexpr RuleDescription kRuleDescriptions[] = {
    {"PDFA1B-ENCRYPTION-001", "File structure", "PDF/A does not permit encryption"},
    {"PDFA1B-HEADER-001", "File structure", "the file must start with a PDF header in the form %PDF-n.m"},
    {"PDFA1B-HEADER-BINARY-COMMENT-001", "File structure",
     "the PDF header must be immediately followed by a comment with four bytes above 127"},
    {"PDFA1B-POST-EOF-DATA-001", "File structure", "data follows the last %%EOF marker"},
    {"PDFA1B-TRAILER-ID-001", "File structure", "the applicable document trailer does not contain an ID entry"},
    {"PDFA1B-LINEARIZED-TRAILER-ID-001", "File structure",
     "the first-page and last trailer ID values differ in a linearized PDF"},
    {"PDFA1B-CATALOG-001", "File structure", "document trailer does not resolve to a Catalog dictionary"},
    {"PDFA1B-OUTPUTINTENT-001", "Output intents",
     "an output intent's destination profile must be an ICC output profile of class prtr or mntr, colour space RGB, "
     "CMYK or Gray, and a permitted version"},
    {"PDFA1B-OUTPUTINTENT-IDENTITY-001", "Output intents",
     "all output intents that reference an indirect destination profile must reference the same one"},
    {"PDFA1B-OUTPUTINTENT-PROFILE-REF-001", "Output intents",
     "a PDF/X output intent contains the forbidden /DestOutputProfileRef entry"},
    {"PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", "Embedded files", "a file specification must not embed a file (/EF)"},
    {"PDFA1B-INTEGER-RANGE-001", "Implementation limits", "an integer is outside the inclusive PDF/A-1 range"},
    {"PDFA1B-REAL-RANGE-001", "Implementation limits", "a real number is outside the inclusive PDF/A range"},
    {"PDFA1B-STRING-LENGTH-001", "Implementation limits", "a string exceeds the PDF/A string-length limit"},
    {"PDFA1B-NAME-LENGTH-001", "Implementation limits", "a name exceeds the 127-byte PDF/A-1 limit"},
    {"PDFA1B-ARRAY-LENGTH-001", "Implementation limits", "an array exceeds the 8,191-entry PDF/A-1 limit"},
    {"PDFA1B-DICTIONARY-LENGTH-001", "Implementation limits", "a dictionary exceeds the 4,095-entry PDF/A-1 limit"},
    {"PDFA1B-REAL-MINIMUM-001", "Implementation limits",
     "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum"},
    {"PDFA1B-INDIRECT-OBJECT-COUNT-001", "Implementation limits",
     "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit"},
    {"PDFA1B-STREAM-EXTERNAL-DATA-001", "Streams and syntax",
     "a stream must not refer to external data (/F, /FFilter, /FDecodeParms)"},
    {"PDFA1B-STREAM-FILTER-001", "Streams and syntax",
     "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including LZWDecode"},
    {"PDFA1B-SIGNATURE-BYTERANGE-001", "Signatures",
     "a signature /ByteRange does not cover the complete PDF except for its signature contents"},
    {"PDFA1B-SIGNATURE-CERTIFICATE-001", "Signatures",
     "a parsed PKCS#7 signature does not contain a signing certificate"},
    {"PDFA1B-SIGNATURE-SIGNER-COUNT-001", "Signatures",
     "a parsed PKCS#7 signature does not contain exactly one signer"},
    {"PDFA1B-INLINE-IMAGE-FILTER-001", "Streams and syntax",
     "an inline image declares a filter that PDF/A-2 and PDF/A-3 do not permit"},
    {"PDFA1B-STREAM-LZW-001", "Streams and syntax", "a parsed stream declares the forbidden LZWDecode filter"},
    {"PDFA1B-XREF-STREAM-001", "File structure", "the document contains an xref stream"},
    {"PDFA1B-HEX-STRING-LENGTH-001", "Streams and syntax",
     "a hexadecimal string contains an odd number of non-whitespace characters"},
    {"PDFA1B-HEX-STRING-CHARACTERS-001", "Streams and syntax",
     "a hexadecimal string contains a non-hexadecimal character"},
    {"PDFA1B-XREF-SUBSECTION-SPACING-001", "File structure",
     "an xref subsection header does not separate its numbers with one SPACE character"},
    {"PDFA1B-XREF-EOL-001", "File structure", "the xref keyword is not followed by exactly one EOL marker"},
    {"PDFA1B-INDIRECT-OBJECT-SYNTAX-001", "File structure",
     "an indirect object header or endobj keyword has invalid PDF/A-1 spacing"},
    {"PDFA1B-STREAM-LENGTH-001", "Streams and syntax", "a stream /Length does not match its raw content length"},
    {"PDFA1B-STREAM-EOL-001", "Streams and syntax", "a stream has invalid EOL markers around stream data"},
    {"PDFA1B-XMP-EXTENSION-FIELDS-001", "XMP extension schemas",
     "an XMP extension-schema object contains a field not defined by PDF/A-1"},
    {"PDFA1B-XMP-EXTENSION-CONTAINER-001", "XMP extension schemas",
     "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001", "XMP extension schemas",
     "an extension schema definition has an invalid pdfaSchema:schema field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001", "XMP extension schemas",
     "an extension schema definition has an invalid pdfaSchema:namespaceURI field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001", "XMP extension schemas",
     "an extension schema definition has an invalid pdfaSchema:prefix field"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001", "XMP extension schemas",
     "an extension schema definition has an invalid property sequence"},
    {"PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001", "XMP extension schemas",
     "an extension schema definition has an invalid value-type sequence"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001", "XMP extension schemas",
     "an extension-schema property has an invalid pdfaProperty:name field"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001", "XMP extension schemas",
     "an extension-schema property has an invalid or undefined value type"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001", "XMP extension schemas",
     "an extension-schema property has an invalid category"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001", "XMP extension schemas",
     "an extension-schema property has an invalid description"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001", "XMP extension schemas",
     "an extension-schema value type has an invalid pdfaType:type field"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001", "XMP extension schemas",
     "an extension-schema value type has an invalid namespace URI"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001", "XMP extension schemas",
     "an extension-schema value type has an invalid prefix field"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001", "XMP extension schemas",
     "an extension-schema value type has an invalid description"},
    {"PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001", "XMP extension schemas",
     "an extension-schema value type has an invalid field sequence"},
    {"PDFA1B-XMP-EXTENSION-FIELD-NAME-001", "XMP extension schemas", "an extension-schema field has an invalid name"},
    {"PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001", "XMP extension schemas",
     "an extension-schema field has an invalid or undefined value type"},
    {"PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001", "XMP extension schemas",
     "an extension-schema field has an invalid description"},
    {"PDFA1B-ID-PART-PREFIX-001", "Identification",
     "the PDF/A identification part property uses a lexical prefix other than pdfaid"},
    {"PDFA1B-ID-CONFORMANCE-PREFIX-001", "Identification",
     "the PDF/A identification conformance property uses a lexical prefix other than pdfaid"},
    {"PDFA1B-ID-AMD-PREFIX-001", "Identification",
     "the PDF/A identification amd property uses a lexical prefix other than pdfaid"},
    {"PDFA1B-ID-CORR-PREFIX-001", "Identification",
     "the PDF/A identification corr property uses a lexical prefix other than pdfaid"},
    {"PDFA1B-ID-CONFORMANCE-001", "Identification",
     "XMP must declare exactly one pdfaid:conformance value, the profile's level"},
    {"PDFA1A-ID-CONFORMANCE-001", "Identification", "XMP must declare exactly one pdfaid:conformance value A"},
    {"PDFA1B-INFO-TITLE-001", "Document information",
     "the information dictionary's Title must equal the XMP dc:title['x-default']"},
    {"PDFA1B-INFO-AUTHOR-001", "Document information",
     "the information dictionary's Author must equal the sole dc:creator entry of the XMP"},
    {"PDFA1B-INFO-SUBJECT-001", "Document information",
     "the information dictionary's Subject must equal the XMP dc:description['x-default']"},
    {"PDFA1B-INFO-KEYWORDS-001", "Document information",
     "the information dictionary's Keywords must equal the XMP pdf:Keywords"},
    {"PDFA1B-INFO-CREATOR-001", "Document information",
     "the information dictionary's Creator must equal the XMP xmp:CreatorTool"},
    {"PDFA1B-INFO-PRODUCER-001", "Document information",
     "the information dictionary's Producer must equal the XMP pdf:Producer"},
    {"PDFA1B-INFO-CREATIONDATE-001", "Document information",
     "the information dictionary's CreationDate must denote the same instant as the XMP xmp:CreateDate"},
    {"PDFA1B-INFO-MODDATE-001", "Document information",
     "the information dictionary's ModDate must denote the same instant as the XMP xmp:ModifyDate"},
    {"PDFA1B-XMP-PACKET-BYTES-001", "Metadata", "the XMP packet header contains the forbidden bytes attribute"},
    {"PDFA1B-XMP-PACKET-ENCODING-001", "Metadata", "the XMP packet header contains the forbidden encoding attribute"},
    {"PDFA1B-XMP-ENCODING-001", "Metadata", "the XMP package must be encoded as UTF-8"},
    {"PDFA1B-XMP-PREDEFINED-PROPERTY-001", "Metadata", "XMP uses properties that its predefined schemas do not define"},
    {"PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001", "Metadata",
     "XMP predefined-schema properties use incompatible value shapes"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001", "XMP extension schemas",
     "XMP extension properties are absent from the current extension schemas"},
    {"PDFA1B-XMP-PROPERTY-DEFINITION-001", "Metadata",
     "XMP contains a property not defined by a predefined or declared extension schema"},
    {"PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001", "XMP extension schemas",
     "XMP extension properties use incompatible declared value shapes"},
    {"PDFA1B-ID-SCHEMA-001", "Identification", "XMP does not contain the PDF/A Identification schema"},
    {"PDFA1B-ID-PART-001", "Identification", "XMP must declare exactly one pdfaid:part value, the profile's part"},
    {"PDFA1B-METADATA-STRUCTURE-001", "Metadata",
     "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML"},
    {"PDFA1B-METADATA-FILTER-001", "Metadata", "the catalog metadata stream dictionary contains a Filter key"},
    {"PDFA1B-XMP-001", "Metadata", "the XMP metadata cannot be parsed"},
    {"PDFA1B-FONT-SUBTYPE-001", "Fonts", "a font dictionary's /Subtype is missing or not a known font type"},
    {"PDFA1B-FONT-TYPE-001", "Fonts", "a font dictionary must have /Type /Font"},
    {"PDFA1B-FONT-BASEFONT-001", "Fonts", "a font dictionary must have a /BaseFont name"},
    {"PDFA1B-FONT-FIRSTCHAR-001", "Fonts", "a simple font dictionary must have a valid /FirstChar"},
    {"PDFA1B-FONT-LASTCHAR-001", "Fonts", "a simple font dictionary must have a valid /LastChar"},
    {"PDFA1B-FONT-WIDTHS-001", "Fonts",
     "a simple font dictionary must have a /Widths array of LastChar - FirstChar + 1 entries"},
    {"PDFA1B-FONT-FILE-SUBTYPE-001", "Fonts", "an embedded font program stream has a missing or wrong /Subtype"},
    {"PDFA1B-TYPE0-CID-SYSTEM-INFO-001", "Fonts", "a composite font's CIDSystemInfo must be compatible with its CMap"},
    {"PDFA1B-CIDTOGIDMAP-001", "Fonts", "a Type 2 CIDFont must have a /CIDToGIDMap stream or /Identity"},
    {"PDFA1B-CMAP-EMBEDDING-001", "Fonts", "a CMap that is not a permitted predefined one must be embedded"},
    {"PDFA1B-CMAP-WMODE-001", "Fonts", "an embedded CMap's /WMode must agree with the writing mode of its program"},
    {"PDFA1B-CMAP-CID-RANGE-001", "Fonts", "a font uses an embedded CMap with a CID greater than 65,535"},
    {"PDFA1B-CMAP-REFERENCE-001", "Fonts", "an embedded CMap must not reference a CMap other than a predefined one"},
    {"PDFA1B-CMAP-MAX-CID-001", "Fonts", "an embedded CMap contains a CID greater than 65,535"},
    {"PDFA1B-TYPE1-SUBSET-CHARSET-001", "Fonts",
     "a Type 1 font subset must list every glyph of its program in /CharSet"},
    {"PDFA1B-CID-SUBSET-CIDSET-001", "Fonts",
     "a CIDFont subset must have a /CIDSet stream identifying every CID of its program"},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-ENCODING-001", "Fonts",
     "a non-symbolic TrueType font must use MacRomanEncoding or WinAnsiEncoding and a matching cmap subtable"},
    {"PDFA1B-TRUETYPE-SYMBOLIC-ENCODING-001", "Fonts", "a symbolic TrueType font must not have an /Encoding entry"},
    {"PDFA1B-TRUETYPE-SYMBOLIC-CMAP-001", "Fonts",
     "a symbolic TrueType font program must have exactly one cmap subtable, or a (3,0) subtable"},
    {"PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", "Fonts", "a TrueType font program lacks a glyph that the document uses"},
    {"PDFA1B-TYPE1-GLYPH-PRESENCE-001", "Fonts", "a Type 1 or CFF font program lacks a glyph that the document uses"},
    {"PDFA1B-TRUETYPE-GLYPH-WIDTH-001", "Fonts",
     "a glyph's width in the font dictionary differs from its width in the embedded program"},
    {"PDFA1B-GRAPHICS-STATE-NESTING-001", "Graphics state and transparency",
     "content nests graphics states (q/Q) deeper than PDF/A permits"},
    {"PDFA1B-TRUETYPE-NONSYMBOLIC-CMAP-001", "Fonts",
     "a non-symbolic TrueType font program must have a (3,1) or (1,0) cmap subtable"},
    {"PDFA1A-UNICODE-MAPPING-001", "Unicode text",
     "every font's character codes must map to Unicode (ToUnicode CMap or a known encoding)"},
    {"PDFA1B-UNICODE-VALUE-001", "Unicode text",
     "a ToUnicode CMap is malformed or maps a code to U+0000, U+FEFF or U+FFFE"},
    {"PDFA1A-UNICODE-PUA-ACTUALTEXT-001", "Unicode text",
     "text mapped to the Private Use Area must have an /ActualText"},
    {"PDFA1B-NOTDEF-GLYPH-001", "Fonts", "content must not show the .notdef glyph"},
    {"PDFA1B-FONT-EMBEDDING-001", "Fonts", "every font program used for rendering must be embedded"},
    {"PDFA1B-ICCBASED-001", "Colour spaces", "an ICC-based colour space's profile is not one that PDF/A permits"},
    {"PDFA1B-ICCBASED-COMPONENTS-001", "Colour spaces",
     "an ICC-based colour space's /N does not match the colour space of its profile"},
    {"PDFA1B-DEVICEN-COMPONENTS-001", "Colour spaces",
     "a DeviceN colour space has more colour components than PDF/A permits"},
    {"PDFA1B-DEVICEN-COLORANTS-001", "Colour spaces",
     "a DeviceN colour space with spot colours must have a /Colorants entry naming them"},
    {"PDFA1B-SEPARATION-CONSISTENCY-001", "Colour spaces",
     "Separation spaces of one colorant name must share the alternate space and tint transform"},
    {"PDFA1B-DEVICE-RGB-001", "Colour spaces",
     "DeviceRGB is used but the PDF/A output intent's colour space is not RGB"},
    {"PDFA1B-DEVICE-CMYK-001", "Colour spaces",
     "DeviceCMYK is used but the PDF/A output intent's colour space is not CMYK"},
    {"PDFA1B-DEVICE-GRAY-001", "Colour spaces", "DeviceGray is used but the document has no PDF/A output colour space"},
    {"PDFA1B-XOBJECT-OPI-001", "Images and XObjects", "an image or form XObject contains an /OPI entry"},
    {"PDFA1B-FORM-POSTSCRIPT-001", "Images and XObjects",
     "a form XObject contains /PS or /Subtype2 /PS (for PDF/A-2 and 3, also /OPI)"},
    {"PDFA1B-IMAGE-ALTERNATES-001", "Images and XObjects", "an image contains an /Alternates entry"},
    {"PDFA1B-IMAGE-INTERPOLATE-001", "Images and XObjects", "an image or inline image sets /Interpolate (/I) true"},
    {"PDFA1B-IMAGE-BPC-001", "Images and XObjects", "an image's /BitsPerComponent is not one PDF/A permits"},
    {"PDFA1B-IMAGE-MASK-BPC-001", "Images and XObjects", "an image mask's /BitsPerComponent must be 1"},
    {"PDFA1B-FORM-REFERENCE-001", "Images and XObjects", "a reference XObject (form with /Ref) is not permitted"},
    {"PDFA1B-XOBJECT-POSTSCRIPT-001", "Images and XObjects", "a PostScript XObject is not permitted"},
    {"PDFA1B-JPEG2000-CHANNELS-001", "Images and XObjects", "a JPEG 2000 image must have 1, 3 or 4 colour channels"},
    {"PDFA1B-JPEG2000-COLOR-SPECS-001", "Images and XObjects",
     "a JPEG 2000 image with several colour specifications must mark exactly one with APPROX 1"},
    {"PDFA1B-JPEG2000-COLOR-METHOD-001", "Images and XObjects",
     "a JPEG 2000 colour specification uses a method PDF/A does not permit"},
    {"PDFA1B-JPEG2000-COLOR-SPACE-001", "Images and XObjects",
     "a JPEG 2000 image's enumerated colour space is not one PDF/A permits"},
    {"PDFA1B-JPEG2000-BIT-DEPTH-001", "Images and XObjects",
     "a JPEG 2000 image has an invalid or inconsistent bit depth"},
    {"PDFA1B-EXTGSTATE-TR-001", "Graphics state and transparency",
     "an extended graphics state contains a /TR transfer function"},
    {"PDFA1B-EXTGSTATE-TR2-001", "Graphics state and transparency",
     "an extended graphics state contains a /TR2 other than /Default"},
    {"PDFA1B-RENDERING-INTENT-001", "Graphics state and transparency",
     "a rendering intent is not one of the four standard ones"},
    {"PDFA1B-EXTGSTATE-SMASK-001", "Graphics state and transparency",
     "an extended graphics state's /SMask must be /None"},
    {"PDFA1B-XOBJECT-SMASK-001", "Graphics state and transparency", "an image XObject must not contain an /SMask"},
    {"PDFA1B-TRANSPARENCY-GROUP-001", "Graphics state and transparency",
     "a form XObject or page must not have a transparency group (/Group /S /Transparency)"},
    {"PDFA1B-EXTGSTATE-BLEND-MODE-001", "Graphics state and transparency", "a blend mode is not one PDF/A permits"},
    {"PDFA1B-EXTGSTATE-STROKE-ALPHA-001", "Graphics state and transparency", "the stroking alpha (/CA) must be 1.0"},
    {"PDFA1B-EXTGSTATE-FILL-ALPHA-001", "Graphics state and transparency", "the non-stroking alpha (/ca) must be 1.0"},
    {"PDFA1B-TRANSPARENCY-GROUP-CS-001", "Graphics state and transparency",
     "a transparency group without a PDF/A output intent must have a group colour space (/CS)"},
    {"PDFA1B-EXTGSTATE-HTP-001", "Graphics state and transparency",
     "an extended graphics state contains an /HTP entry"},
    {"PDFA1B-HALFTONE-TYPE-001", "Graphics state and transparency", "a halftone's /HalftoneType must be 1 or 5"},
    {"PDFA1B-HALFTONE-NAME-001", "Graphics state and transparency", "a halftone contains a /HalftoneName entry"},
    {"PDFA1B-ICCBased-CMYK-OVERPRINT-001", "Colour spaces",
     "with overprinting and overprint mode 1, ICC-based CMYK colour is not permitted"},
    {"PDFA1B-CONTENT-RESOURCES-001", "Content streams",
     "a content stream uses resources it inherits instead of its own resource dictionary"},
    {"PDFA1B-HALFTONE-TRANSFER-FUNCTION-001", "Graphics state and transparency",
     "a halftone has an invalid /TransferFunction entry"},
    {"PDFA1B-CONTENT-OPERATOR-001", "Content streams", "content streams use operators not defined by PDF 1.4"},
    {"PDFA1B-INLINE-IMAGE-LZW-001", "Images and XObjects", "an inline image declares the forbidden LZW filter"},
    {"PDFA1A-TAGGED-DOCUMENT-001", "Logical structure",
     "the document catalog MarkInfo dictionary must contain boolean /Marked true"},
    {"PDFA1A-STRUCT-TREE-ROOT-001", "Logical structure",
     "the document catalog must contain a StructTreeRoot entry describing the logical structure hierarchy"},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001", "Logical structure",
     "the StructTreeRoot RoleMap must not contain a circular mapping"},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-001", "Logical structure",
     "every non-standard structure type must resolve through RoleMap to a standard structure type"},
    {"PDFA1A-STRUCT-TREE-ROLE-MAP-STANDARD-001", "Logical structure", "a standard structure type must not be remapped"},
    {"PDFA1A-LANG-001", "Natural language", "a language identifier (/Lang) is not a valid language tag"},
    {"PDFA1B-ANNOTATION-SUBTYPE-001", "Annotations", "an annotation's type is not one PDF/A permits"},
    {"PDFA1B-ANNOTATION-OPACITY-001", "Annotations", "an annotation's /CA must be 1.0"},
    {"PDFA1B-ANNOTATION-FLAGS-001", "Annotations",
     "an annotation must be printable and not hidden, invisible or not viewable"},
    {"PDFA1B-ANNOTATION-FLAGS-PRESENT-001", "Annotations", "an annotation must have an /F entry"},
    {"PDFA1B-ANNOTATION-AP-REQUIRED-001", "Annotations", "an annotation must have an appearance dictionary"},
    {"PDFA1B-ANNOTATION-AP-ENTRIES-001", "Annotations",
     "an annotation appearance dictionary must contain only an /N entry"},
    {"PDFA1B-WIDGET-BUTTON-APPEARANCE-001", "Interactive forms",
     "a button widget's normal appearance must be a dictionary of appearance streams"},
    {"PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", "Annotations", "an annotation's normal appearance must be a stream"},
    {"PDFA1B-ANNOTATION-COLOR-001", "Annotations", "an annotation colour (/C or /IC) needs an RGB PDF/A output intent"},
    {"PDFA1B-WIDGET-ACTION-001", "Actions", "a widget annotation must not have an /A or /AA entry"},
    {"PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", "Actions", "a widget annotation must not have an /AA entry"},
    {"PDFA1B-ACTION-TYPE-001", "Actions", "an action's type (/S) is missing or not one that PDF/A permits"},
    {"PDFA1B-NAMED-ACTION-001", "Actions", "a named action is missing or not one that PDF/A permits"},
    {"PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", "Actions", "a form field must not have an /AA entry"},
    {"PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", "Actions", "the document catalog must not have an /AA entry"},
    {"PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", "Actions", "a page must not have an /AA entry"},
    {"PDFA1B-ACROFORM-NEED-APPEARANCES-001", "Interactive forms",
     "the interactive form's /NeedAppearances must be absent or false"},
    {"PDFA1B-WIDGET-APPEARANCE-001", "Interactive forms", "a form field widget must have an appearance"},
    {"PDFA1B-NAMES-EMBEDDED-FILES-001", "Embedded files",
     "the catalog Names dictionary contains an EmbeddedFiles entry"},
    {"PDFA1B-OPTIONAL-CONTENT-001", "Optional content", "the document catalog contains an OCProperties entry"},
    {"PDFA1B-PAGE-BOUNDARY-001", "Document features",
     "a page boundary box is not four numbers or its size is out of range"},
    {"PDFA1B-PRES-STEPS-001", "Document features", "a page must not contain a /PresSteps entry"},
    {"PDFA1B-CATALOG-REQUIREMENTS-001", "Document features",
     "the document catalog must not contain a /Requirements entry"},
    {"PDFA1B-ALTERNATE-PRESENTATIONS-001", "Document features",
     "the name dictionary must not contain an /AlternatePresentations entry"},
    {"PDFA1B-CATALOG-NEEDS-RENDERING-001", "Document features",
     "the document catalog's /NeedsRendering must be absent or false"},
    {"PDFA1B-PERMS-ENTRIES-001", "Signatures", "the permissions dictionary may contain only /DocMDP and /UR3"},
    {"PDFA1B-ACROFORM-XFA-001", "Interactive forms", "the interactive form must not contain an /XFA entry"},
    {"PDFA1B-OPTIONAL-CONTENT-NAME-001", "Optional content", "every optional content configuration must have a /Name"},
    {"PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001", "Optional content",
     "optional content configurations must have unique names"},
    {"PDFA1B-OPTIONAL-CONTENT-ORDER-001", "Optional content",
     "an optional content configuration's /Order must list every optional content group"},
    {"PDFA1B-OPTIONAL-CONTENT-AS-001", "Optional content",
     "an optional content configuration must not contain an /AS entry"},
    {"PDFA1B-SIGNATURE-REFERENCE-001", "Signatures",
     "a signature's /Reference entries must not use a DigestLocation, DigestMethod or DigestValue"},
    {"PDFA1B-FILE-SPEC-F-AND-UF-001", "Embedded files",
     "a file specification of an embedded file must have both /F and /UF"},
    {"PDFA1B-EMBEDDED-FILE-PDFA-001", "Embedded files", "an embedded file must itself be a PDF/A-1 or PDF/A-2 file"},
    {"PDFA1B-EMBEDDED-FILE-MIME-001", "Embedded files", "an embedded file must have a /Subtype with its MIME type"},
    {"PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", "Embedded files",
     "a file specification of an embedded file must have an /AFRelationship"},
    {"PDFA1B-FILE-SPEC-ASSOCIATION-001", "Embedded files",
     "an embedded file must be associated with the document or a part of it (/AF)"},
    {"PDFA1B-UNICODE-NAME-001", "Unicode text", "a name that is used as text must be valid UTF-8"},
    {"PDFUA1-ID-SCHEMA-001", "Identification", "XMP does not contain the PDF/UA Identification schema"},
    {"PDFUA1-ID-PART-001", "Identification", "XMP must declare exactly one pdfuaid:part value 1"},
    {"PDFUA1-ID-PART-PREFIX-001", "Identification",
     "the PDF/UA identification part property uses a lexical prefix other than pdfuaid"},
    {"PDFUA1-ID-AMD-PREFIX-001", "Identification",
     "the PDF/UA identification amd property uses a lexical prefix other than pdfuaid"},
    {"PDFUA1-ID-CORR-PREFIX-001", "Identification",
     "the PDF/UA identification corr property uses a lexical prefix other than pdfuaid"},
    {"PDFUA1-HEADER-001", "File structure", "the file header must match %PDF-1.n with n between 0 and 7"},
    {"PDFUA1-ENCRYPTION-P-001", "File structure",
     "an encrypted document must contain an encryption-dictionary /P entry with bit 10 set"},
    {"PDFUA1-METADATA-STRUCTURE-001", "Metadata",
     "the document catalog Metadata entry must resolve to a stream with /Type /Metadata and /Subtype /XML"},
    {"PDFUA1-METADATA-TITLE-001", "Metadata", "the catalog Metadata stream must contain a dc:title entry"},
    {"PDFUA1-METADATA-LANGUAGE-001", "Natural language",
     "natural language for document metadata must be determinable from an x-default language alternative or the "
     "catalog /Lang"},
    {"PDFUA1-VIEWER-PREFERENCES-001", "Document features",
     "the document catalog ViewerPreferences dictionary must contain boolean /DisplayDocTitle true"},
    {"PDFUA1-TAGGED-DOCUMENT-001", "Logical structure",
     "the document catalog MarkInfo dictionary must contain boolean /Marked true"},
    {"PDFUA1-SUSPECTS-001", "Logical structure",
     "the document catalog MarkInfo dictionary must not contain boolean /Suspects true"},
    {"PDFUA1-STRUCT-TREE-ROOT-001", "Logical structure",
     "the document catalog must contain a StructTreeRoot entry describing the logical structure hierarchy"},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001", "Logical structure",
     "the StructTreeRoot RoleMap must not contain a circular mapping"},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-001", "Logical structure",
     "every non-standard structure type must resolve through RoleMap to a standard structure type"},
    {"PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001", "Logical structure", "a standard structure type must not be remapped"},
    {"PDFUA1-STRUCT-ELEMENT-PARENT-001", "Logical structure", "a structure element must have a parent (/P)"},
    {"PDFUA1-FORM-CHILDREN-001", "Logical structure",
     "a Form structure element must contain one widget annotation and nothing else but alternative text"},
    {"PDFUA1-TOCI-PARENT-001", "Logical structure", "a TOCI element must be a child of a TOC element"},
    {"PDFUA1-TR-PARENT-001", "Tables", "a TR element must be a child of a Table, THead, TBody or TFoot element"},
    {"PDFUA1-LI-PARENT-001", "Logical structure", "an LI element must be a child of an L element"},
    {"PDFUA1-LBODY-PARENT-001", "Logical structure", "an LBody element must be a child of an LI element"},
    {"PDFUA1-THEAD-PARENT-001", "Tables", "a THead element must be a child of a Table element"},
    {"PDFUA1-TBODY-PARENT-001", "Tables", "a TBody element must be a child of a Table element"},
    {"PDFUA1-TFOOT-PARENT-001", "Tables", "a TFoot element must be a child of a Table element"},
    {"PDFUA1-TH-PARENT-001", "Tables", "a TH element must be a child of a TR element"},
    {"PDFUA1-TD-PARENT-001", "Tables", "a TD element must be a child of a TR element"},
    {"PDFUA1-TR-KIDS-001", "Tables", "a TR element may contain only TH and TD elements"},
    {"PDFUA1-TOC-KIDS-001", "Logical structure", "a TOC element may contain only TOC and TOCI elements, and a Caption"},
    {"PDFUA1-TOC-CAPTION-001", "Logical structure",
     "a TOC element may contain at most one Caption, as its first child"},
    {"PDFUA1-L-CAPTION-001", "Logical structure", "an L element may contain at most one Caption, as its first child"},
    {"PDFUA1-L-KIDS-001", "Logical structure", "an L element may contain only L and LI elements, and a Caption"},
    {"PDFUA1-LI-KIDS-001", "Logical structure", "an LI element may contain only Lbl and LBody elements"},
    {"PDFUA1-TABLE-KIDS-001", "Tables",
     "a Table element may contain only TR, THead, TBody, TFoot and Caption elements"},
    {"PDFUA1-THEAD-KIDS-001", "Tables", "a THead element may contain only TR elements"},
    {"PDFUA1-TBODY-KIDS-001", "Tables", "a TBody element may contain only TR elements"},
    {"PDFUA1-TFOOT-KIDS-001", "Tables", "a TFoot element may contain only TR elements"},
    {"PDFUA1-TABLE-CAPTION-COUNT-001", "Tables", "a Table element may contain at most one Caption"},
    {"PDFUA1-TABLE-CAPTION-POSITION-001", "Tables", "a table's Caption must be its first or last child"},
    {"PDFUA1-TABLE-THEAD-COUNT-001", "Tables", "a Table element may contain at most one THead"},
    {"PDFUA1-TABLE-TFOOT-COUNT-001", "Tables", "a Table element may contain at most one TFoot"},
    {"PDFUA1-TABLE-TFOOT-TBODY-001", "Tables", "a table with a TFoot must also have a TBody"},
    {"PDFUA1-TABLE-THEAD-TBODY-001", "Tables", "a table with a THead must also have a TBody"},
    {"PDFUA1-TABLE-COLUMN-ROWSPAN-001", "Tables", "a table's columns must span the same number of rows"},
    {"PDFUA1-TABLE-ROW-COLUMNSPAN-001", "Tables", "a table's rows must span the same number of columns"},
    {"PDFUA1-TABLE-CELL-INTERSECTION-001", "Tables", "table cells must not overlap"},
    {"PDFUA1-TABLE-HEADERS-SCOPE-001", "Tables",
     "a table's header cells must be determinable (TH with /Scope, or /Headers)"},
    {"PDFUA1-TABLE-HEADERS-UNDEFINED-001", "Tables",
     "a cell's /Headers must name the IDs of header cells of its table"},
    {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", "Alternative descriptions",
     "a Figure element must have alternative text (/Alt or /ActualText)"},
    {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001", "Alternative descriptions",
     "a Formula element must have alternative text (/Alt or /ActualText)"},
    {"PDFUA1-NOTE-ID-001", "Notes", "a Note element must have an /ID entry"},
    {"PDFUA1-NOTE-ID-UNIQUE-001", "Notes", "Note element IDs must be unique"},
    {"PDFUA1-OPTIONAL-CONTENT-NAME-001", "Optional content",
     "every optional content configuration must have a non-empty /Name"},
    {"PDFUA1-OPTIONAL-CONTENT-AS-001", "Optional content",
     "an optional content configuration must not contain an /AS entry"},
    {"PDFUA1-FILE-SPEC-F-AND-UF-001", "Embedded files", "a file specification must have non-empty /F and /UF entries"},
    {"PDFUA1-HEADING-NESTING-001", "Headings", "numbered headings must not skip a level"},
    {"PDFUA1-HEADING-CHILD-COUNT-001", "Headings", "a structure element may contain at most one H child"},
    {"PDFUA1-HEADING-STRUCTURE-001", "Headings", "a document must not mix H with numbered headings H1 to H6"},
    {"PDFUA1-ARTIFACT-NESTED-001", "Tagged content", "an artifact must not be inside tagged content"},
    {"PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001", "Tagged content", "tagged content must not be inside an artifact"},
    {"PDFUA1-CONTENT-TAGGING-001", "Tagged content", "all real content must be tagged or marked as an artifact"},
    {"PDFUA1-FORM-STRUCTURE-001", "Logical structure",
     "a form XObject with marked content must not be drawn more than once (its parent must be unique)"},
    {"PDFUA1-LANGUAGE-TAG-001", "Natural language", "a language identifier (/Lang) is not a valid language tag"},
    {"PDFUA1-OUTLINE-LANGUAGE-001", "Natural language",
     "outline entries need a determinable natural language (catalog /Lang)"},
    {"PDFUA1-ACTUAL-TEXT-LANGUAGE-001", "Natural language",
     "/ActualText of a structure element needs a determinable natural language"},
    {"PDFUA1-ALT-TEXT-LANGUAGE-001", "Natural language",
     "/Alt of a structure element needs a determinable natural language"},
    {"PDFUA1-E-TEXT-LANGUAGE-001", "Natural language",
     "/E of a structure element needs a determinable natural language"},
    {"PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", "Natural language",
     "/ActualText of a marked-content Span needs a determinable natural language"},
    {"PDFUA1-SPAN-ALT-TEXT-LANGUAGE-001", "Natural language",
     "/Alt of a marked-content Span needs a determinable natural language"},
    {"PDFUA1-SPAN-E-TEXT-LANGUAGE-001", "Natural language",
     "/E of a marked-content Span needs a determinable natural language"},
    {"PDFUA1-TEXT-LANGUAGE-001", "Natural language", "text content needs a determinable natural language"},
    {"PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", "Natural language",
     "an annotation's /Contents needs a determinable natural language"},
    {"PDFUA1-FORM-FIELD-TU-LANGUAGE-001", "Natural language",
     "a form field's /TU needs a determinable natural language"},
    {"PDFUA1-DYNAMIC-XFA-001", "Interactive forms", "the document must not contain a dynamic XFA form"},
    {"PDFUA1-ANNOTATION-ANNOT-TAG-001", "Annotations",
     "an annotation must be nested within an Annot structure element"},
    {"PDFUA1-LINK-LINK-TAG-001", "Annotations", "a Link annotation must be nested within a Link structure element"},
    {"PDFUA1-LINK-CONTENTS-001", "Annotations",
     "a Link annotation must have a non-empty /Contents alternate description"},
    {"PDFUA1-ANNOTATION-CONTENTS-ALT-001", "Annotations",
     "an annotation must have a non-empty /Contents or /Alt in its structure element"},
    {"PDFUA1-TRAPNET-ANNOTATION-001", "Annotations", "a visible TrapNet annotation is not permitted"},
    {"PDFUA1-PRINTER-MARK-ARTIFACT-001", "Annotations",
     "a visible PrinterMark annotation must not be included in the logical structure"},
    {"PDFUA1-PAGE-TABS-001", "Annotations", "a page with annotations must have /Tabs /S"},
    {"PDFUA1-FORM-FIELD-TU-ALT-001", "Interactive forms",
     "a form field must have a non-empty /TU or its widget an /Alt in its structure element"},
    {"PDFUA1-WIDGET-FORM-TAG-001", "Interactive forms",
     "a widget annotation must be nested within a Form structure element"},
    {"PDFUA1-FORM-REFERENCE-001", "Images and XObjects", "a reference XObject (form with /Ref) is not permitted"},
    {"PDFUA1-MEDIA-CLIP-CT-001", "Multimedia", "a media clip data dictionary must have a /CT entry"},
    {"PDFUA1-MEDIA-CLIP-ALT-001", "Multimedia", "a media clip data dictionary must have an /Alt entry"},
    {"PDFUA1-TYPE0-CID-SYSTEM-INFO-001", "Fonts", "a composite font's CIDSystemInfo must be compatible with its CMap"},
    {"PDFUA1-FONT-EMBEDDING-001", "Fonts", "every font program used for rendering must be embedded"},
    {"PDFUA1-FONT-TYPE1-CHARSET-001", "Fonts", "a Type 1 font subset must list every glyph of its program in /CharSet"},
    {"PDFUA1-CID-SUBSET-CIDSET-001", "Fonts", "a CIDFont subset's /CIDSet must identify every CID of its program"},
    {"PDFUA1-FONT-GLYPH-PRESENCE-001", "Fonts", "a font program lacks a glyph that the document uses"},
    {"PDFUA1-FONT-GLYPH-WIDTH-001", "Fonts",
     "a glyph's width in the font dictionary differs from its width in the embedded program"},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-CMAP-001", "Fonts",
     "a non-symbolic TrueType font program must have a (3,1) or (1,0) cmap subtable"},
    {"PDFUA1-TRUETYPE-NONSYMBOLIC-ENCODING-001", "Fonts",
     "a non-symbolic TrueType font must use MacRomanEncoding or WinAnsiEncoding"},
    {"PDFUA1-TRUETYPE-SYMBOLIC-ENCODING-001", "Fonts", "a symbolic TrueType font must not have an /Encoding entry"},
    {"PDFUA1-TRUETYPE-SYMBOLIC-CMAP-001", "Fonts",
     "a symbolic TrueType font program must have exactly one cmap subtable, or a (3,0) subtable"},
    {"PDFUA1-FONT-UNICODE-MAPPING-001", "Unicode text",
     "every font's character codes must map to Unicode (ToUnicode CMap or a known encoding)"},
    {"PDFUA1-FONT-UNICODE-VALUE-001", "Unicode text",
     "a ToUnicode CMap is malformed or maps a code to U+0000, U+FEFF or U+FFFE"},
    {"PDFUA1-NOTDEF-GLYPH-001", "Fonts", "content must not show the .notdef glyph"},
    {"PDFUA1-CIDTOGIDMAP-001", "Fonts", "a Type 2 CIDFont must have a /CIDToGIDMap stream or /Identity"},
    {"PDFUA1-CMAP-EMBEDDING-001", "Fonts", "a CMap that is not a permitted predefined one must be embedded"},
    {"PDFUA1-CMAP-WMODE-001", "Fonts", "an embedded CMap's /WMode must agree with the writing mode of its program"},
    {"PDFUA1-CMAP-REFERENCE-001", "Fonts", "an embedded CMap must not reference a CMap other than a predefined one"},
};

}  // namespace

// The table has static storage, so the span stays valid for the program's life.
std::span<const RuleDescription> rule_descriptions() { return kRuleDescriptions; }

}  // namespace lumret::validation

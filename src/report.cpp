/*
 * Gives each validation profile its names and check count, renders a finished report as text, as
 * JSON and as an exit code, and escapes texts into quoted literals. The rule checks collect
 * findings in FindingLists. `aggregate_failures*` turn each non-empty list into at most one
 * Conformance failure. `finish_report` then renames, sorts and counts those failures into a
 * ValidationReport. `text_form`, `json_report` and `exit_code` only read that report.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <utf8proc.h>

#include "platform/utf8.h"

namespace lumret::validation {

namespace {

// One row per profile: its display name, JSON code, enum value name and the number of checks
// implemented for it.
struct ProfileNames {
    std::string_view display;
    std::string_view code;
    std::string_view value;
    uint64_t checks;
};

// Indexed by the enum's numeric value, so rows must stay in ValidationProfile's declared order;
// `profile_from_short_code` turns a row position back into a profile. A zero check count marks a
// profile that is known but not implemented.
constexpr std::array<ProfileNames, profile_count> profile_names{{
    {"PDF/A-1b", "1b", "PdfA1b", 134},
    {"PDF/A-1a", "1a", "PdfA1a", 140},
    {"PDF/A-2b", "2b", "PdfA2b", 144},
    {"PDF/A-2a", "2a", "PdfA2a", 154},
    {"PDF/A-2u", "2u", "PdfA2u", 146},
    {"PDF/A-3b", "3b", "PdfA3b", 146},
    {"PDF/A-3a", "3a", "PdfA3a", 156},
    {"PDF/A-3u", "3u", "PdfA3u", 148},
    {"PDF/A-4", "4", "PdfA4", 0},
    {"PDF/A-4e", "4e", "PdfA4e", 0},
    {"PDF/A-4f", "4f", "PdfA4f", 0},
    {"PDF/UA-1", "ua1", "PdfUa1", 91},
    {"PDF/UA-2", "ua2", "PdfUa2", 0},
}};

// A value outside the enum falls back to row 0, so a cast value of 20 reads as "PDF/A-1b" instead
// of reading past the array.
const ProfileNames& names(ValidationProfile profile) {
    const auto index = static_cast<size_t>(profile);
    return profile_names[index < profile_names.size() ? index : 0];
}

}  // namespace

std::string_view display_name(ValidationProfile profile) { return names(profile).display; }
std::string_view short_code(ValidationProfile profile) { return names(profile).code; }
std::string_view value_name(ValidationProfile profile) { return names(profile).value; }

// Tests the range itself, so an out-of-range value gives 0 rather than the fallback row's 134.
uint64_t implemented_check_count(ValidationProfile profile) {
    if (static_cast<size_t>(profile) >= profile_names.size()) return 0;
    return names(profile).checks;
}

// Linear scan of the rows with exact, case-sensitive matching: "ua1" finds PdfUa1, but "UA1" finds
// nothing.
std::optional<ValidationProfile> profile_from_short_code(std::string_view code) {
    for (size_t i = 0; i < profile_names.size(); ++i)
        if (profile_names[i].code == code) return static_cast<ValidationProfile>(i);
    return std::nullopt;
}

}  // namespace lumret::validation

namespace lumret::report {

namespace {

// Object 12 with generation 0 appends " (object 12 0)".
void append_object(std::string& out, const PdfObjectId& id) {
    out += " (object ";
    out += std::to_string(id.object_number);
    out += ' ';
    out += std::to_string(id.generation);
    out += ')';
}

// Combining marks that attach to what comes before (Grapheme_Extend). The
// library's Extend class also holds the emoji skin-tone modifiers, which are
// ordinary printable symbols.
bool is_grapheme_extend(char32_t c) {
    if (c >= 0x1F3FB && c <= 0x1F3FF) return false;
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
    return p->boundclass == UTF8PROC_BOUNDCLASS_EXTEND;
}

// U+0020 is the only space separator kept as is. Controls, format characters, surrogates, private
// use, unassigned code points and the other separators, such as the line and paragraph separators,
// are escaped.
bool is_printable(char32_t c) {
    if (c == U' ') return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_ZS:
        return false;
    default:
        return true;
    }
}

void append_code_point_escape(std::string& out, char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    out += buffer;
}

}  // namespace

// The switch covers every enumerator; the trailing return is reached only for a value outside the
// enum, which is then shown as Conformance.
std::string_view category_name(FailureCategory category) {
    switch (category) {
    case FailureCategory::Operational: return "Operational";
    case FailureCategory::Parser: return "Parser";
    case FailureCategory::Metadata: return "Metadata";
    case FailureCategory::Conformance: return "Conformance";
    }
    return "Conformance";
}

// The Document line appears only when the report holds a document. Each failure then takes one
// line in report order, as "[rule] Category: message (object n g)".
std::string text_form(const ValidationReport& report) {
    std::string out = "Preliminary PDF/A validation\n";
    out += "Profile: ";
    out += validation::display_name(report.profile);
    out += "\nResult: ";
    out += report.is_compliant ? "no failures in implemented checks" : "failed";
    out += "\nChecks: " + std::to_string(report.checks.passed) + " passed, " + std::to_string(report.checks.failed) +
           " failed, " + std::to_string(report.checks.total) + " total\n";
    if (report.document) {
        out += "Document: PDF " + report.document->version + ", " + std::to_string(report.document->page_count) +
               " page(s), " + std::to_string(report.document->object_count) + " object(s)\n";
    }
    for (const ValidationFailure& f : report.failures) {
        out += '[';
        out += f.rule_id;
        out += "] ";
        out += category_name(f.category);
        out += ": ";
        out += f.message;
        if (f.object_id) append_object(out, *f.object_id);
        out += '\n';
    }
    return out;
}

// If any failure is Operational or Parser, the JSON carries only an error built from the first
// such failure in list order, and its failures array stays empty. Otherwise every failure is
// listed, with strings passed through `lossy_utf8`.
json::JsonValidationReport json_report(const ValidationReport& report) {
    json::JsonValidationReport out;
    if (report.source_path) out.file = json::lossy_utf8(*report.source_path);
    out.profile = std::string(validation::short_code(report.profile));
    out.valid = report.is_compliant;
    const auto first_error = std::find_if(report.failures.begin(), report.failures.end(), [](const auto& f) {
        return f.category == FailureCategory::Operational || f.category == FailureCategory::Parser;
    });
    if (first_error != report.failures.end()) {
        const auto kind = first_error->category == FailureCategory::Operational ? json::JsonErrorKind::Operational
                                                                                : json::JsonErrorKind::Parser;
        out.error = json::JsonError{kind, json::lossy_utf8(first_error->rule_id),
                                    json::lossy_utf8(first_error->message)};
        return out;
    }
    out.failures.reserve(report.failures.size());
    for (const ValidationFailure& f : report.failures)
        out.failures.push_back({json::lossy_utf8(f.rule_id), json::lossy_utf8(f.message)});
    return out;
}

bool has_operational_failure(const ValidationReport& report) {
    return std::any_of(report.failures.begin(), report.failures.end(),
                       [](const auto& f) { return f.category == FailureCategory::Operational; });
}

// The operational test comes first, so a report with an Operational failure exits 1 even when it
// is marked compliant.
int exit_code(const ValidationReport& report) {
    if (has_operational_failure(report)) return 1;
    return report.is_compliant ? 0 : 2;
}

std::string quoted_literal(std::string_view text) {
    const std::string clean = json::lossy_utf8(text);
    std::string out = "\"";
    size_t i = 0;
    while (i < clean.size()) {
        const size_t start = i;
        const char32_t c = utf8::next_code_point(clean, i);
        switch (c) {
        case U'"': out += "\\\""; continue;
        case U'\\': out += "\\\\"; continue;
        case U'\t': out += "\\t"; continue;
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\0': out += "\\0"; continue;
        default: break;
        }
        if (is_grapheme_extend(c) || !is_printable(c))
            append_code_point_escape(out, c);
        else
            out.append(clean, start, i - start);
    }
    out += '"';
    return out;
}

// Replaces the least only when the new finding is strictly smaller by object, then message. An
// absent object compares below any object, and a tie keeps the earlier finding.
void FindingList::note_least(RuleFailure finding) {
    const RuleFailure& current = least();
    if (std::tie(finding.object_id, finding.message) < std::tie(current.object_id, current.message))
        least_ = std::move(finding);
}

// If `other` is empty, this list is left as it was, its order included.
void FindingList::concatenate(const FindingList& other) {
    if (other.empty()) return;
    // The joined list knows its least only when both parts knew theirs.
    const bool keeps_least = order_ == Order::Least && other.order_ == Order::Least;
    // An empty list takes `other` whole: its first, least and all-equal flag become this list's.
    if (empty()) {
        *this = other;
    } else {
        // Equal to our first throughout only if both parts were, and the second part's first
        // equals ours; that part's own all-equal flag covers the findings after its first.
        all_equal_ = all_equal_ && other.all_equal_ && other.first() == first();
        if (keeps_least) note_least(other.least());
    }
    // If either part did not keep its least, the least of the whole is unknown, so the list
    // becomes first-order and stops keeping one.
    if (!keeps_least) {
        order_ = Order::First;
        least_.reset();
    }
}

// A first-order list is accepted only when all-equal, because then every finding is the first and
// any sort starts with it.
FindingList sorted_by_object(const FindingList& list) {
    // Without its least, only an all-equal list knows what a sort puts first.
    if (list.order() != FindingList::Order::Least && !list.all_equal())
        throw std::logic_error("sorting a finding list that does not keep its least finding");
    FindingList out = list;
    // A Least list with no separate least already has its least as its first.
    if (out.least_) out.first_ = std::move(out.least_);
    out.least_.reset();
    return out;
}

FindingList concatenated(const FindingList& first, const FindingList& second) {
    FindingList all = first;
    all.concatenate(second);
    return all;
}

// The items "a" and a tab render as ["a", "\t"].
std::string quoted_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += quoted_literal(items[i]);
    }
    out += ']';
    return out;
}

}  // namespace lumret::report

namespace lumret::validation {

using report::FailureCategory;
using report::RuleFailure;
using report::ValidationFailure;

report::ValidationFailure failure(std::string rule_id, FailureCategory category, std::string message,
                                  std::optional<model::PdfObjectId> object_id) {
    return {std::move(rule_id), category, std::move(message), object_id};
}

// Two findings with one message but different objects give that message with no object.
JoinedFailure joined_failure(const report::FindingList& findings) {
    // Callers test for emptiness; an empty list here is a fault of the program.
    if (findings.empty()) throw std::logic_error("failure aggregation requires at least one entry");
    const RuleFailure& first = findings.first();
    JoinedFailure out{first.message, std::nullopt};
    if (first.object_id && findings.all_equal()) out.object_id = first.object_id;
    return out;
}

// An empty list adds nothing, so `joined_failure`'s throw cannot be reached from here.
void aggregate_failures(const report::FindingList& findings, std::string_view rule_id,
                        std::vector<ValidationFailure>& failures) {
    if (findings.empty()) return;
    JoinedFailure joined = joined_failure(findings);
    failures.push_back(
        {std::string(rule_id), FailureCategory::Conformance, std::move(joined.message), joined.object_id});
}

void aggregate_failures_with_location(const report::FindingList& findings, std::string_view rule_id,
                                      std::optional<std::string_view> location,
                                      std::vector<ValidationFailure>& failures) {
    if (findings.empty()) return;
    JoinedFailure joined = joined_failure(findings);
    std::string message = std::move(joined.message);
    // The location is added only when the first finding has no object, as "location: message". The
    // test reads the first finding, not the joined object: a first finding with an object among
    // unequal findings gets neither.
    if (location && !findings.first().object_id) message = std::string(*location) + ": " + message;
    failures.push_back({std::string(rule_id), FailureCategory::Conformance, std::move(message), joined.object_id});
}

namespace {

// Only the PDF/A-2 and -3 profiles rename; every other profile keeps its identifiers.
std::optional<std::string_view> renamed_prefix(ValidationProfile profile) {
    switch (profile) {
    case ValidationProfile::PdfA2b: return "PDFA2B";
    case ValidationProfile::PdfA2a: return "PDFA2A";
    case ValidationProfile::PdfA2u: return "PDFA2U";
    case ValidationProfile::PdfA3b: return "PDFA3B";
    case ValidationProfile::PdfA3a: return "PDFA3A";
    case ValidationProfile::PdfA3u: return "PDFA3U";
    default: return std::nullopt;
    }
}

}  // namespace

report::ValidationReport finish_report(model::PdfDocument document, ValidationProfile profile,
                                       std::vector<ValidationFailure> failures, uint64_t total) {
    // Under PdfA2u, "PDFA1B-6.1.2" becomes "PDFA2U-6.1.2": `substr(7)` drops the seven-byte
    // "PDFA1B-". Renaming comes before the sort, so the order follows the new identifiers.
    if (const auto prefix = renamed_prefix(profile)) {
        for (ValidationFailure& f : failures) {
            const std::string_view id = f.rule_id;
            if (id.starts_with("PDFA1A-") || id.starts_with("PDFA1B-"))
                f.rule_id = std::string(*prefix) + "-" + std::string(id.substr(7));
        }
    }
    // std::string compares as unsigned bytes (char_traits<char>::lt).
    std::stable_sort(failures.begin(), failures.end(),
                     [](const ValidationFailure& a, const ValidationFailure& b) { return a.rule_id < b.rule_id; });
    report::ValidationReport out;
    out.profile = profile;
    // Compliant exactly when no failure remains, whatever its category.
    out.is_compliant = failures.empty();
    out.preliminary = false;
    out.checks.failed = failures.size();
    out.checks.total = total;
    // Clamped so a count of failures above the total cannot wrap: a total of 5 with 7 failures
    // gives 0 passed.
    out.checks.passed = total > out.checks.failed ? total - out.checks.failed : 0;
    // The document is moved into shared ownership, so the report's copies share one model.
    out.document = std::make_shared<const model::PdfDocument>(std::move(document));
    out.failures = std::move(failures);
    return out;
}

}  // namespace lumret::validation

#pragma once
// The outcome of a validation: the finding of an inspection, the failure of a
// rule, the report, and the report's text, JSON and exit-code renderings.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"
#include "model.h"

namespace lumret::model {
struct PdfDocument;
}  // namespace lumret::model

namespace lumret::validation {

// Declared order matters: the rule tables gate on it and Python sees the
// position as the member's number.
enum class ValidationProfile : uint8_t {
    PdfA1b,
    PdfA1a,
    PdfA2b,
    PdfA2a,
    PdfA2u,
    PdfA3b,
    PdfA3a,
    PdfA3u,
    PdfA4,
    PdfA4e,
    PdfA4f,
    PdfUa1,
    PdfUa2,
};

inline constexpr int profile_count = 13;

// "PDF/A-1b" ... "PDF/UA-2": the text rendering used in texts and messages.
std::string_view display_name(ValidationProfile profile);
// "1b" ... "ua2": the JSON rendering.
std::string_view short_code(ValidationProfile profile);
// "PdfA1b" ... "PdfUa2": the value's own name, used by the Python reprs.
std::string_view value_name(ValidationProfile profile);
std::optional<ValidationProfile> profile_from_short_code(std::string_view code);
// Fixed per profile; 0 for the profiles that are known but not implemented.
uint64_t implemented_check_count(ValidationProfile profile);

}  // namespace lumret::validation

namespace lumret::report {

using model::PdfObjectId;
using validation::ValidationProfile;

// One finding of an inspection; the rule catalogue attaches the rule.
struct RuleFailure {
    std::string message;
    std::optional<PdfObjectId> object_id;

    friend bool operator==(const RuleFailure&, const RuleFailure&) = default;
};

enum class FailureCategory : uint8_t {
    Operational,
    Parser,
    Metadata,
    Conformance,
};

inline constexpr int category_count = 4;

// "Operational" ... "Conformance": the name shown in the text form.
std::string_view category_name(FailureCategory category);

struct ValidationFailure {
    std::string rule_id;
    FailureCategory category = FailureCategory::Conformance;
    std::string message;
    std::optional<PdfObjectId> object_id;

    friend bool operator==(const ValidationFailure&, const ValidationFailure&) = default;
};

struct ValidationCounts {
    uint64_t total = 0;
    uint64_t passed = 0;
    uint64_t failed = 0;

    friend bool operator==(const ValidationCounts&, const ValidationCounts&) = default;
};

struct ValidationReport {
    ValidationProfile profile = ValidationProfile::PdfA1b;
    bool is_compliant = true;
    bool preliminary = false;
    ValidationCounts checks;
    // Set only for file input: the path exactly as the caller wrote it.
    std::optional<std::string> source_path;
    // Shared, not copied: the document model is large and never changes
    // once the report is built. Null when the report holds no document.
    std::shared_ptr<const model::PdfDocument> document;
    // Sorted by rule identifier.
    std::vector<ValidationFailure> failures;
};

// The text form: every line ended by a line feed.
std::string text_form(const ValidationReport& report);
json::JsonValidationReport json_report(const ValidationReport& report);
bool has_operational_failure(const ValidationReport& report);
// 1 with an Operational failure, else 0 when compliant, else 2.
int exit_code(const ValidationReport& report);

// A text as a quoted literal: double quotes around it; \" \\ \t \r \n \0;
// \u{h} for other characters that are not printable and for combining marks.
// Bytes that are not UTF-8 are read as U+FFFD first.
std::string quoted_literal(std::string_view text);
// "[" quoted items joined by ", " "]".
std::string quoted_list(const std::vector<std::string>& items);

}  // namespace lumret::report

// Failure construction and the finishing of a report: the rule catalogue's
// tools, kept beside the records they build.
namespace lumret::validation {

report::ValidationFailure failure(std::string rule_id, report::FailureCategory category, std::string message,
                                  std::optional<model::PdfObjectId> object_id);

struct JoinedFailure {
    std::string message;
    std::optional<model::PdfObjectId> object_id;
};

// The first finding's message; its object only when every finding is that
// same finding repeated. `findings` must not be empty.
JoinedFailure joined_failure(const std::vector<report::RuleFailure>& findings);

// Appends at most one Conformance failure for `rule_id`.
void aggregate_failures(const std::vector<report::RuleFailure>& findings, std::string_view rule_id,
                        std::vector<report::ValidationFailure>& failures);
void aggregate_failures_with_location(const std::vector<report::RuleFailure>& findings, std::string_view rule_id,
                                      std::optional<std::string_view> location,
                                      std::vector<report::ValidationFailure>& failures);

// Renames shared PDF/A-1 identifiers for PDF/A-2 and -3, sorts (stable, by
// bytes), counts and builds the report, which takes the document over.
report::ValidationReport finish_report(model::PdfDocument document, ValidationProfile profile,
                                       std::vector<report::ValidationFailure> failures, uint64_t total);

}  // namespace lumret::validation

#pragma once
// The outcome of a validation: the finding of an inspection, the failure of a
// rule, the report, and the report's text, JSON and exit-code renderings.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The findings of one rule, kept as the report reads them: the first finding,
// and whether every finding equals it (message and object). The report is
// unchanged by keeping no more, because every reader reads only that:
// - `aggregate_failures*` and `joined_failure` take the first message, and
//   its object only when all findings equal the first;
// - `concatenate` (two lists in order) starts with the first list's first
//   finding, and all its findings equal that one exactly when both lists are
//   all-equal and the second's first equals it;
// - readers that sort (by object, none first, then message) read the least
//   finding instead: a list made with `Order::Least` keeps it beside the
//   first, and `sorted_by_object` makes it the first; sorting neither adds
//   nor removes a finding, so all-equal is the same, and dropping repeats
//   after a sort only removes findings equal to one kept;
// - the one reader that subtracted a list from another (ToUnicode findings
//   that count for PDF/A-1a only) reads a second list filled without them.
// A message is built only when it may be kept: while the list is empty, or
// while it is all-equal and the object equals the first's (or, for a least
// list, when the object does not rule it out). Once not all are equal, a
// first-order list builds nothing more.
struct FindingList {
    enum class Order : uint8_t { First, Least };

    FindingList() = default;
    explicit FindingList(Order order) : order_(order) {}
    // The list these findings make, added in order.
    FindingList(std::initializer_list<RuleFailure> findings) {
        for (const RuleFailure& f : findings) push_back(f);
    }
    FindingList(const FindingList&) = default;
    FindingList& operator=(const FindingList&) = default;
    // A list moved from is empty, as a vector is, not a first finding
    // without its text.
    FindingList(FindingList&& other) noexcept { *this = std::move(other); }
    FindingList& operator=(FindingList&& other) noexcept {
        first_ = std::exchange(other.first_, std::nullopt);
        least_ = std::exchange(other.least_, std::nullopt);
        all_equal_ = std::exchange(other.all_equal_, true);
        order_ = other.order_;
        return *this;
    }

    bool empty() const { return !first_; }
    // The first finding; the list must not be empty.
    const RuleFailure& first() const { return *first_; }
    // The least finding of a `Least` list (its first otherwise).
    const RuleFailure& least() const { return least_ ? *least_ : *first_; }
    bool all_equal() const { return all_equal_; }
    // Whether more findings can no longer change what the list reads.
    bool decided() const { return first_ && !all_equal_ && order_ == Order::First; }
    Order order() const { return order_; }

    // Adds a finding whose message `build()` makes, calling it only when the
    // message may be kept or must be compared. Returns the length of a
    // message built only to be found equal to one kept (the waste a caller
    // may charge for).
    template <class Build>
    size_t add(std::optional<PdfObjectId> object, Build&& build) {
        if (!first_) {
            first_ = RuleFailure{std::string(build()), object};
            return 0;
        }
        const bool settle_equal = all_equal_ && object == first_->object_id;
        if (all_equal_ && !settle_equal) all_equal_ = false;
        const bool consult_least = order_ == Order::Least && !(least().object_id < object);
        if (!settle_equal && !consult_least) return 0;
        std::string text = build();
        size_t wasted = 0;
        if (settle_equal) {
            if (text == first_->message)
                wasted = text.size();
            else
                all_equal_ = false;
        }
        if (consult_least) note_least(RuleFailure{std::move(text), object});
        return wasted;
    }
    void push_back(RuleFailure finding) {
        add(finding.object_id, [&] { return std::move(finding.message); });
    }
    // Appends `other`'s findings after this list's.
    void concatenate(const FindingList& other);

    // Equal when they read the same: the same first finding, and all-equal
    // alike.
    friend bool operator==(const FindingList& a, const FindingList& b) {
        return a.first_ == b.first_ && a.all_equal_ == b.all_equal_;
    }

private:
    friend FindingList sorted_by_object(const FindingList& list);
    void note_least(RuleFailure finding);

    std::optional<RuleFailure> first_;
    // Kept apart from `first_` only in a `Least` list whose least differs.
    std::optional<RuleFailure> least_;
    bool all_equal_ = true;
    Order order_ = Order::First;
};

// `list` as a sort by object (none first), then message, leaves it: its
// least finding first. `list` must keep its least (`Order::Least`).
FindingList sorted_by_object(const FindingList& list);
// The two lists, `first`'s findings before `second`'s.
FindingList concatenated(const FindingList& first, const FindingList& second);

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
JoinedFailure joined_failure(const report::FindingList& findings);

// Appends at most one Conformance failure for `rule_id`.
void aggregate_failures(const report::FindingList& findings, std::string_view rule_id,
                        std::vector<report::ValidationFailure>& failures);
void aggregate_failures_with_location(const report::FindingList& findings, std::string_view rule_id,
                                      std::optional<std::string_view> location,
                                      std::vector<report::ValidationFailure>& failures);

// Renames shared PDF/A-1 identifiers for PDF/A-2 and -3, sorts (stable, by
// bytes), counts and builds the report, which takes the document over.
report::ValidationReport finish_report(model::PdfDocument document, ValidationProfile profile,
                                       std::vector<report::ValidationFailure> failures, uint64_t total);

}  // namespace lumret::validation

/*
 * Tests the report layer of validation: profile names and check counts, the text and JSON forms
 * with their exit codes, string escaping and lossy UTF-8 repair, how findings are joined into
 * failures, the renaming and sorting that finish_report applies, and the wording of error
 * messages. Most tests are table driven: a local Row struct holds inputs and expected output, and
 * a loop checks each row, tagging any failure with the row's name. Reports are built through
 * sample_report, which calls validation::finish_report, so the tests see the same renaming,
 * sorting and counting a real run gets.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "error.h"
#include "json.h"
#include "model.h"
#include "report.h"

namespace {

using namespace lumret;
using report::FailureCategory;
using report::RuleFailure;
using report::ValidationFailure;
using report::ValidationReport;
using validation::ValidationProfile;

// Builds an object id whose generation defaults to 0, so id(7) is the object written "7 0" in
// expected text.
model::PdfObjectId id(uint32_t number, uint16_t generation = 0) { return {number, generation}; }

// Every report gets the same document (PDF 1.7, 3 pages, 42 objects), which is why the text forms
// below end with that Document line; total is the number of checks run, and failures pass through
// finish_report to be renamed and sorted.
ValidationReport sample_report(ValidationProfile profile, std::vector<ValidationFailure> failures, uint64_t total) {
    model::PdfDocument document;
    document.version = "1.7";
    document.page_count = 3;
    document.object_count = 42;
    return validation::finish_report(std::move(document), profile, std::move(failures), total);
}

// ---------------------------------------------------------------------------
// Profiles and categories

TEST(ReportProfiles, NamesCodesAndCheckCounts) {
    // One profile's expected display name, short code and implemented check count.
    struct Row {
        ValidationProfile profile;
        const char* display;
        const char* code;
        uint64_t checks;
    };
    const Row rows[] = {
        {ValidationProfile::PdfA1b, "PDF/A-1b", "1b", 134}, {ValidationProfile::PdfA1a, "PDF/A-1a", "1a", 140},
        {ValidationProfile::PdfA2b, "PDF/A-2b", "2b", 144}, {ValidationProfile::PdfA2a, "PDF/A-2a", "2a", 154},
        {ValidationProfile::PdfA2u, "PDF/A-2u", "2u", 146}, {ValidationProfile::PdfA3b, "PDF/A-3b", "3b", 146},
        {ValidationProfile::PdfA3a, "PDF/A-3a", "3a", 156}, {ValidationProfile::PdfA3u, "PDF/A-3u", "3u", 148},
        {ValidationProfile::PdfA4, "PDF/A-4", "4", 0},      {ValidationProfile::PdfA4e, "PDF/A-4e", "4e", 0},
        {ValidationProfile::PdfA4f, "PDF/A-4f", "4f", 0},   {ValidationProfile::PdfUa1, "PDF/UA-1", "ua1", 91},
        {ValidationProfile::PdfUa2, "PDF/UA-2", "ua2", 0},
    };
    // Row i must have enum value i, so the table also fixes the enumerator order; each short code
    // must also map back to its profile.
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(static_cast<size_t>(row.profile), i);
        EXPECT_EQ(validation::display_name(row.profile), row.display);
        EXPECT_EQ(validation::short_code(row.profile), row.code);
        // The PDF/A-4 family and PDF/UA-2 rows expect 0 checks.
        EXPECT_EQ(validation::implemented_check_count(row.profile), row.checks) << row.display;
        EXPECT_EQ(validation::profile_from_short_code(row.code), row.profile);
    }
    // The short-code lookup is case sensitive: "1B" is not taken for "1b".
    EXPECT_EQ(validation::profile_from_short_code("1B"), std::nullopt);
    // 13 is one past PdfUa2, the last enumerator at index 12; an out-of-range profile counts 0
    // checks instead of failing.
    EXPECT_EQ(validation::implemented_check_count(static_cast<ValidationProfile>(13)), 0u);
}

// ---------------------------------------------------------------------------
// Text form

TEST(ReportText, CompliantUa1Report) {
    // No failures out of 91 checks gives 91 passed, 0 failed, and the "no failures" result line.
    const ValidationReport r = sample_report(ValidationProfile::PdfUa1, {}, 91);
    EXPECT_EQ(report::text_form(r),
              "Preliminary PDF/A validation\n"
              "Profile: PDF/UA-1\n"
              "Result: no failures in implemented checks\n"
              "Checks: 91 passed, 0 failed, 91 total\n"
              "Document: PDF 1.7, 3 page(s), 42 object(s)\n");
}

TEST(ReportText, FailureLinesWithAndWithoutObject) {
    // Failures go in unsorted and come out sorted by rule id: "PDFA1B-A-001" before
    // "PDFA1B-FONT-001" before "PDFA1B-XMP-001". Passed is 134 - 3 = 131.
    const ValidationReport r = sample_report(
        ValidationProfile::PdfA1b,
        {{"PDFA1B-XMP-001", FailureCategory::Metadata, "XMP metadata is missing", std::nullopt},
         {"PDFA1B-FONT-001", FailureCategory::Conformance, "font object 7 0 is not embedded", id(7)},
         {"PDFA1B-A-001", FailureCategory::Parser, "x", id(4294967295u, 65535)}},
        134);
    // The "(object N G)" suffix appears only when a failure carries an object id; the largest
    // uint32 number and uint16 generation print in full.
    EXPECT_EQ(report::text_form(r),
              "Preliminary PDF/A validation\n"
              "Profile: PDF/A-1b\n"
              "Result: failed\n"
              "Checks: 131 passed, 3 failed, 134 total\n"
              "Document: PDF 1.7, 3 page(s), 42 object(s)\n"
              "[PDFA1B-A-001] Parser: x (object 4294967295 65535)\n"
              "[PDFA1B-FONT-001] Conformance: font object 7 0 is not embedded (object 7 0)\n"
              "[PDFA1B-XMP-001] Metadata: XMP metadata is missing\n");
}

TEST(ReportText, NoDocumentLineWithoutDocument) {
    // A default-built report has no document, so text_form leaves out the Document line.
    ValidationReport r;
    r.profile = ValidationProfile::PdfA2u;
    // ValidationCounts is ordered {total, passed, failed}, as the printed "146 passed, 0 failed,
    // 146 total" shows.
    r.checks = {146, 146, 0};
    EXPECT_EQ(report::text_form(r),
              "Preliminary PDF/A validation\nProfile: PDF/A-2u\nResult: no failures in implemented checks\n"
              "Checks: 146 passed, 0 failed, 146 total\n");
}

// ---------------------------------------------------------------------------
// JSON form and exit code

std::string json_of(const ValidationReport& r) {
    // A refusal from the writer records a test failure, and the empty string returned then also
    // fails the caller's comparison.
    auto text = json::serialise(report::json_report(r));
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
}

// Exit codes as the rows show: 0 when valid; 2 when only conformance or metadata failures exist,
// and also when the only failure is a parser failure; 1 once an operational failure is present.
// When a parser or operational failure is present, "failures" is empty and "error" names the
// parser or operational failure instead.
TEST(ReportJson, FormsAndExitCodes) {
    struct Row {
        const char* name;
        std::vector<ValidationFailure> failures;
        // Set after finish_report; it becomes "file" in the JSON, and null when absent. The space
        // in "dir/a b.pdf" is written unescaped.
        std::optional<std::string> path;
        const char* json;
        int exit_code;
        bool operational;
    };
    const Row rows[] = {
        {"compliant from bytes", {}, std::nullopt,
         R"({"file":null,"profile":"1b","valid":true,"failures":[],"error":null})", 0, false},
        {"compliant from a path", {}, "dir/a b.pdf",
         R"({"file":"dir/a b.pdf","profile":"1b","valid":true,"failures":[],"error":null})", 0, false},
        {"conformance and metadata only",
         {{"PDFA1B-B-001", FailureCategory::Conformance, "second", id(3)},
          {"PDFA1B-A-001", FailureCategory::Metadata, "first", std::nullopt}},
         std::nullopt,
         R"({"file":null,"profile":"1b","valid":false,"failures":[{"rule":"PDFA1B-A-001","message":"first"},)"
         R"({"rule":"PDFA1B-B-001","message":"second"}],"error":null})",
         2, false},
        {"a parser failure hides the others",
         {{"PDFA1B-A-001", FailureCategory::Conformance, "c", std::nullopt},
          {"PDFA1B-P-001", FailureCategory::Parser, "broken", id(1)},
          {"PDFA1B-Z-001", FailureCategory::Operational, "later", std::nullopt}},
         std::nullopt,
         R"({"file":null,"profile":"1b","valid":false,"failures":[],)"
         R"("error":{"kind":"parser","rule":"PDFA1B-P-001","message":"broken"}})",
         1, true},
        {"an operational failure",
         {{"PDFA1B-O-001", FailureCategory::Operational, "stopped", std::nullopt}},
         std::nullopt,
         R"({"file":null,"profile":"1b","valid":false,"failures":[],)"
         R"("error":{"kind":"operational","rule":"PDFA1B-O-001","message":"stopped"}})",
         1, true},
        {"parser only exits 2",
         {{"PDFA1B-P-001", FailureCategory::Parser, "p", std::nullopt}},
         std::nullopt,
         R"({"file":null,"profile":"1b","valid":false,"failures":[],)"
         R"("error":{"kind":"parser","rule":"PDFA1B-P-001","message":"p"}})",
         2, false},
    };
    for (const Row& row : rows) {
        ValidationReport r = sample_report(ValidationProfile::PdfA1b, row.failures, 134);
        // finish_report leaves source_path empty, so each row's path is put in afterwards.
        r.source_path = row.path;
        EXPECT_EQ(json_of(r), row.json) << row.name;
        EXPECT_EQ(report::exit_code(r), row.exit_code) << row.name;
        EXPECT_EQ(report::has_operational_failure(r), row.operational) << row.name;
    }
}

TEST(ReportJson, EscapingOfTexts) {
    struct Row {
        std::string message;
        const char* escaped;
    };
    // The explicit length 16 keeps the embedded NUL, which would end a plain C string literal
    // early.
    const Row rows[] = {
        {"quote \" backslash \\ slash /", R"(quote \" backslash \\ slash /)"},
        {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
        {std::string("nul \0 one \x01 us \x1f", 16), R"(nul \u0000 one \u0001 us \u001f)"},
        {"del \x7f", "del \x7f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"esc \x1b", R"(esc \u001b)"},
        // Ill-formed UTF-8 is replaced before writing, one U+FFFD per maximal subpart.
        {"bad \xFF end", "bad \xEF\xBF\xBD end"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        const ValidationReport r =
            sample_report(ValidationProfile::PdfA2b, {{"R-1", FailureCategory::Conformance, row.message, {}}}, 144);
        EXPECT_EQ(json_of(r), std::string(R"({"file":null,"profile":"2b","valid":false,"failures":[{"rule":"R-1",)") +
                                  R"("message":")" + row.escaped + R"("}],"error":null})")
            << row.escaped;
    }
}

TEST(ReportJson, NonUtf8PathShowsReplacementCharacters) {
    // Each of the two ill-formed bytes in the path becomes its own replacement character; the path
    // is repaired, not refused.
    ValidationReport r = sample_report(ValidationProfile::PdfUa1, {}, 91);
    r.source_path = std::string("a\xFF\xFE.pdf");
    EXPECT_EQ(json_of(r), "{\"file\":\"a\xEF\xBF\xBD\xEF\xBF\xBD.pdf\",\"profile\":\"ua1\",\"valid\":true,"
                          "\"failures\":[],\"error\":null}");
}

// The report path repairs text before writing, but serialise itself refuses ill-formed UTF-8
// handed to it directly and returns an error with a non-empty message.
TEST(ReportJson, WriterRefusesIllFormedText) {
    json::JsonValidationReport r;
    r.file = std::string("\xC0\x80");
    const auto text = json::serialise(r);
    ASSERT_FALSE(text.ok());
    EXPECT_FALSE(text.error().empty());
}

// A valid but cut-short prefix of a multi-byte sequence becomes one replacement; a byte that
// cannot start a sequence, or cannot follow the lead before it, is replaced alone. For example,
// "\xF0\x9F\x98x": three bytes form one prefix that 'x' breaks, so the result is one replacement
// followed by "x".
TEST(ReportJson, LossyUtf8MaximalSubparts) {
    struct Row {
        std::string in;
        std::string out;
    };
    // r is the UTF-8 encoding of U+FFFD, the replacement character.
    const std::string r = "\xEF\xBF\xBD";
    const Row rows[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\x80", r},
        {"\xC0\xAF", r + r},          // overlong lead: each byte alone
        {"\xE0\x80\x80", r + r + r},  // E0 needs A0..BF next
        {"\xED\xA0\x80", r + r + r},  // surrogate
        {"\xF0\x9F\x98", r},          // truncated 4-byte sequence: one subpart
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\xF0\x9F\x98x", r + "x"},
    };
    for (const Row& row : rows) EXPECT_EQ(json::lossy_utf8(row.in), row.out);
}

// ---------------------------------------------------------------------------
// Quoted literals

TEST(ReportQuoted, Escapes) {
    struct Row {
        std::string in;
        const char* out;
    };
    const Row rows[] = {
        {"1.7", R"("1.7")"},
        {"say \"hi\"\n", R"("say \"hi\"\n")"},
        {std::string("a\\b\t\r\0", 6), R"("a\\b\t\r\0")"},
        {"it's", R"("it's")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"e\xCC\x81", R"("e\u{301}")"},          // combining acute accent
        {"\xC2\xA0|\xE2\x80\x8B", R"("\u{a0}|\u{200b}")"},  // no-break space, zero-width space
        {"\xEE\x80\x80", R"("\u{e000}")"},        // private use
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\""},  // emoji with skin tone
        {"\xFF", "\"\xEF\xBF\xBD\""},  // replaced, and U+FFFD is printable
        {" ", R"(" ")"},
    };
    for (const Row& row : rows) EXPECT_EQ(report::quoted_literal(row.in), row.out) << row.out;
    // quoted_list joins quoted literals with ", " inside brackets; an empty list gives "[]".
    EXPECT_EQ(report::quoted_list({}), "[]");
    EXPECT_EQ(report::quoted_list({"1", "2"}), R"(["1", "2"])");
}

// ---------------------------------------------------------------------------
// Failure construction and aggregation

TEST(ReportAggregation, JoinedFailureNamesAnObjectOnlyForRepeats) {
    // joined_failure keeps the first finding's message; it keeps an object id only when every
    // finding equals the first in both message and object, generation included. Any difference, or
    // a repeat without an object, drops the id.
    struct Row {
        const char* name;
        report::FindingList findings;
        std::string message;
        std::optional<model::PdfObjectId> object;
    };
    const Row rows[] = {
        {"three different findings",
         {{"page 1 bad", id(4)}, {"page 2 bad", id(9)}, {"page 3 bad", std::nullopt}},
         "page 1 bad",
         std::nullopt},
        {"the same finding twice", {{"x", id(7)}, {"x", id(7)}}, "x", id(7)},
        {"same message, other generation", {{"x", id(7)}, {"x", id(7, 1)}}, "x", std::nullopt},
        {"same object, other message", {{"x", id(7)}, {"y", id(7)}}, "x", std::nullopt},
        {"repeat without object", {{"x", id(7)}, {"x", std::nullopt}}, "x", std::nullopt},
        {"one finding without object", {{"x", std::nullopt}}, "x", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto joined = validation::joined_failure(row.findings);
        EXPECT_EQ(joined.message, row.message) << row.name;
        EXPECT_EQ(joined.object_id, row.object) << row.name;
        std::vector<ValidationFailure> failures;
        // aggregate_failures appends exactly one Conformance failure under the given rule, holding
        // the joined message and object.
        validation::aggregate_failures(row.findings, "PDFA1B-R-001", failures);
        ASSERT_EQ(failures.size(), 1u) << row.name;
        EXPECT_EQ(failures[0], (ValidationFailure{"PDFA1B-R-001", FailureCategory::Conformance, row.message,
                                                  row.object}))
            << row.name;
    }
    // Joining an empty list throws, while aggregating an empty list appends nothing (see
    // NoFindingsAppendNothing).
    EXPECT_THROW(validation::joined_failure({}), std::logic_error);
}

// The finding list keeps what the report reads: the first finding, whether
// all equal it, and (for lists read sorted) the least; a message is built
// only while it may be kept or must be compared.
TEST(FindingList, KeepsTheFirstAndWhetherAllEqualIt) {
    using report::FindingList;
    struct Add {
        std::string message;
        std::optional<model::PdfObjectId> object;
    };
    struct Row {
        const char* name;
        std::vector<Add> adds;
        bool empty, all_equal;
        std::string first;
        // Counts how often the message callable ran. "another object: not built" builds only the
        // first "a": the second add differs in object, so the list is decided without building its
        // message, and the third add is skipped. "another message…" builds "a" and then "b" for
        // the comparison, and nothing after that.
        int builds;  // messages built
    };
    const Row rows[] = {
        {"empty", {}, true, true, "", 0},
        {"one", {{"a", id(4)}}, false, true, "a", 1},
        {"equal repeats", {{"a", id(4)}, {"a", id(4)}, {"a", id(4)}}, false, true, "a", 3},
        {"another object: not built", {{"a", id(4)}, {"a", id(5)}, {"a", id(4)}}, false, false, "a", 1},
        {"another message, then nothing built", {{"a", id(4)}, {"b", id(4)}, {"a", id(4)}, {"c", id(4)}}, false,
         false, "a", 2},
        {"no object twice", {{"a", std::nullopt}, {"a", std::nullopt}}, false, true, "a", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FindingList list;
        int builds = 0;
        for (const Add& add : row.adds)
            list.add(add.object, [&] {
                ++builds;
                return add.message;
            });
        EXPECT_EQ(list.empty(), row.empty);
        EXPECT_EQ(list.all_equal(), row.all_equal);
        if (!row.empty) EXPECT_EQ(list.first().message, row.first);
        EXPECT_EQ(builds, row.builds);
        // A list is decided once it has seen a finding that differs from the first; an empty or
        // all-equal list is not decided.
        EXPECT_EQ(list.decided(), !row.empty && !row.all_equal);
    }
}

// Concatenation must read like one list holding both lists in order. For example, "equal lists"
// joins one "a" at object 4 with two more, so it reads "a=". "empty then one" takes its first
// finding from the second list.
TEST(FindingList, ConcatenationReadsAsBothListsInOrder) {
    using report::FindingList;
    const FindingList a{{"a", id(4)}}, a2{{"a", id(4)}, {"a", id(4)}}, b{{"b", id(4)}}, mixed{{"a", id(4)}, {"b", id(5)}};
    struct Row {
        const char* name;
        FindingList first, second;
        std::string reads;  // first message, "=" when all equal
    };
    const Row rows[] = {
        {"both empty", {}, {}, ""},
        {"empty then one", {}, b, "b="},
        {"one then empty", a, {}, "a="},
        {"equal lists", a, a2, "a="},
        {"different lists", a, b, "a"},
        {"a mixed second", a, mixed, "a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The free concatenated function and the member concatenate must give equal lists for the
        // same inputs.
        const FindingList joined = concatenated(row.first, row.second);
        const std::string reads =
            joined.empty() ? "" : joined.first().message + (joined.all_equal() ? "=" : "");
        EXPECT_EQ(reads, row.reads);
        // Appending in place reads the same.
        FindingList appended = row.first;
        appended.concatenate(row.second);
        EXPECT_EQ(appended, joined);
    }
}

TEST(FindingList, SortedListsReadTheirLeastFinding) {
    using report::FindingList;
    // Order::Least lists also track their least finding by object, which sorted_by_object reads
    // back.
    FindingList first{FindingList::Order::Least}, second{FindingList::Order::Least};
    for (RuleFailure f : std::vector<RuleFailure>{{"b", id(9)}, {"z", id(3)}, {"a", id(9)}}) first.push_back(f);
    second.push_back({"y", std::nullopt});
    // first() still returns the first finding added ("b" at 9), not the least one ("z" at 3).
    EXPECT_EQ(first.first(), (RuleFailure{"b", id(9)}));
    EXPECT_EQ(sorted_by_object(first).first(), (RuleFailure{"z", id(3)}));
    // No object sorts first; the joined list knows its least.
    EXPECT_EQ(sorted_by_object(concatenated(first, second)).first(), (RuleFailure{"y", std::nullopt}));
    // A list that does not keep its least cannot be read sorted.
    const FindingList plain{{"b", id(9)}, {"a", id(9)}};
    // sorted_by_object on a list built without Order::Least throws logic_error.
    EXPECT_THROW((void)sorted_by_object(plain), std::logic_error);
    // A list moved from is empty.
    FindingList moved = std::move(first);
    // The moved-from list must read as empty.
    EXPECT_TRUE(first.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(moved.empty());
}

// Both aggregation entry points append nothing for an empty finding list, with or without a
// location.
TEST(ReportAggregation, NoFindingsAppendNothing) {
    std::vector<ValidationFailure> failures;
    validation::aggregate_failures({}, "R", failures);
    validation::aggregate_failures_with_location({}, "R", "direct profile", failures);
    EXPECT_TRUE(failures.empty());
}

TEST(ReportAggregation, LocationPrefixesOnlyAFirstFindingWithoutObject) {
    // The location is prefixed as "location: " only when the first finding has no object. Row 2
    // keeps no object, because its findings differ, and gets no prefix, because its first finding
    // has object 5. Row 3 keeps object 5 and has no prefix. A nullopt location leaves the message
    // as it is.
    struct Row {
        report::FindingList findings;
        std::optional<std::string_view> location;
        std::string message;
        std::optional<model::PdfObjectId> object;
    };
    const Row rows[] = {
        {{{"profile is bad", std::nullopt}}, "direct profile", "direct profile: profile is bad", std::nullopt},
        {{{"profile is bad", id(5)}, {"other", std::nullopt}}, "direct profile", "profile is bad", std::nullopt},
        {{{"bad", id(5)}, {"bad", id(5)}}, "direct DeviceN space", "bad", id(5)},
        {{{"bad", std::nullopt}}, std::nullopt, "bad", std::nullopt},
    };
    for (const Row& row : rows) {
        std::vector<ValidationFailure> failures;
        validation::aggregate_failures_with_location(row.findings, "PDFA1B-ICCBASED-001", row.location, failures);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].message, row.message);
        EXPECT_EQ(failures[0].object_id, row.object);
        EXPECT_EQ(failures[0].category, FailureCategory::Conformance);
    }
}

// failure() builds a ValidationFailure that holds exactly the rule id, category, message and
// object it was given.
TEST(ReportAggregation, FailureCopiesItsFields) {
    EXPECT_EQ(validation::failure("PDFA1B-XMP-001", FailureCategory::Metadata, "m", id(2)),
              (ValidationFailure{"PDFA1B-XMP-001", FailureCategory::Metadata, "m", id(2)}));
}

// ---------------------------------------------------------------------------
// Finishing a report

std::vector<std::string> rule_ids(const ValidationReport& r) {
    // Collects rule ids in report order, so whole orderings can be compared at once.
    std::vector<std::string> out;
    for (const auto& f : r.failures) out.push_back(f.rule_id);
    return out;
}

// Makes a Conformance failure with no object; the message defaults to "m" where only rule ids
// matter.
ValidationFailure conformance(std::string rule, std::string message = "m") {
    return {std::move(rule), FailureCategory::Conformance, std::move(message), std::nullopt};
}

// For the PDF/A-2 and PDF/A-3 profiles, ids that begin with "PDFA1B-" or "PDFA1A-" take the
// profile's own prefix, and sorting happens after renaming. For example, under 2b, XMP and LANG
// both become PDFA2B- ids, with LANG first. "PDFA1BX-001" and "PDFA1B" are not renamed, since a
// dash must follow the prefix. PDFUA1 ids, and runs for PDF/A-1a or PDF/UA-1, keep their ids.
TEST(ReportFinish, RenamesSharedRulesThenSorts) {
    struct Row {
        ValidationProfile profile;
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Row rows[] = {
        {ValidationProfile::PdfA2b, {"PDFA1B-XMP-001", "PDFA1A-LANG-001"}, {"PDFA2B-LANG-001", "PDFA2B-XMP-001"}},
        {ValidationProfile::PdfA2u, {"PDFA1B-FONT-WIDTHS-001"}, {"PDFA2U-FONT-WIDTHS-001"}},
        {ValidationProfile::PdfA3a, {"PDFA1A-LANG-001"}, {"PDFA3A-LANG-001"}},
        {ValidationProfile::PdfA2a, {"PDFA1B-X-001"}, {"PDFA2A-X-001"}},
        {ValidationProfile::PdfA3b, {"PDFA1B-X-001"}, {"PDFA3B-X-001"}},
        {ValidationProfile::PdfA3u, {"PDFA1B-X-001"}, {"PDFA3U-X-001"}},
        {ValidationProfile::PdfA1a, {"PDFA1B-XMP-001", "PDFA1A-LANG-001"}, {"PDFA1A-LANG-001", "PDFA1B-XMP-001"}},
        {ValidationProfile::PdfA2b,
         {"PDFA1BX-001", "PDFA1B", "PDFUA1-TABLE-001", "PDFA2B-OWN-001"},
         {"PDFA1B", "PDFA1BX-001", "PDFA2B-OWN-001", "PDFUA1-TABLE-001"}},
        {ValidationProfile::PdfUa1, {"PDFA1B-X-001"}, {"PDFA1B-X-001"}},
        // Byte order: the shorter prefix first, upper case before lower case.
        {ValidationProfile::PdfA1b, {"PDFA1B-ICCBASED-001", "PDFA1B-ICCBased-CMYK-OVERPRINT-001", "PDFA1B-ICC"},
         {"PDFA1B-ICC", "PDFA1B-ICCBASED-001", "PDFA1B-ICCBased-CMYK-OVERPRINT-001"}},
    };
    // The sort compares bytes: "PDFA1B-ICC" is a prefix and comes first, and "ICCBASED" comes
    // before "ICCBased" because 'A' (0x41) is less than 'a' (0x61).
    for (const Row& row : rows) {
        std::vector<ValidationFailure> failures;
        for (const auto& rule : row.in) failures.push_back(conformance(rule));
        const ValidationReport r = sample_report(row.profile, std::move(failures), 100);
        EXPECT_EQ(rule_ids(r), row.out);
    }
}

// The sort keeps the input order among equal ids: B "1", A "2", B "3" becomes A "2", B "1", B "3".
// With 3 failures and a total of 2, passed stays at 0 instead of wrapping around.
TEST(ReportFinish, SortIsStableAndCountsClampAtZero) {
    const ValidationReport r =
        sample_report(ValidationProfile::PdfA1b, {conformance("B", "1"), conformance("A", "2"), conformance("B", "3")}, 2);
    ASSERT_EQ(r.failures.size(), 3u);
    EXPECT_EQ(r.failures[0].message, "2");
    EXPECT_EQ(r.failures[1].message, "1");
    EXPECT_EQ(r.failures[2].message, "3");
    // {total 2, passed 0, failed 3}.
    EXPECT_EQ(r.checks, (report::ValidationCounts{2, 0, 3}));
    EXPECT_FALSE(r.is_compliant);
    EXPECT_FALSE(r.preliminary);
    EXPECT_FALSE(r.source_path.has_value());
    ASSERT_NE(r.document, nullptr);
    EXPECT_EQ(r.document->page_count, 3u);

    const ValidationReport ok = sample_report(ValidationProfile::PdfUa1, {}, 91);
    EXPECT_TRUE(ok.is_compliant);
    EXPECT_EQ(ok.checks, (report::ValidationCounts{91, 91, 0}));
}

// ---------------------------------------------------------------------------
// Error messages

TEST(ErrorMessages, ValidationErrors) {
    using error::PdfError;
    using error::ValidationError;
    // Each validation error paired with the exact text error::message gives for it.
    struct Row {
        ValidationError error;
        std::string message;
    };
    // io errors read "could not read input: <C library text> (os error N)"; the expected texts
    // assume the platform's errno values and wording.
    const Row rows[] = {
        {ValidationError::io(ENOENT), "could not read input: No such file or directory (os error 2)"},
        {ValidationError::io(EISDIR), "could not read input: Is a directory (os error 21)"},
        {ValidationError::io_described("stream did not contain valid data"),
         "could not read input: stream did not contain valid data"},
        {ValidationError::from_pdf(PdfError::reference_too_deep(256)),
         "reference chain exceeds the configured depth of 256"},
        {ValidationError::from_pdf(PdfError::input_too_large(1001, 1000)),
         "input is 1001 bytes, exceeding the 1000-byte limit"},
        {ValidationError::missing_profile(),
         "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile"},
        {ValidationError::invalid_profile_declaration("both PDF/A and PDF/UA identification schemas are present"),
         "document has an invalid validation profile declaration: both PDF/A and PDF/UA identification schemas "
         "are present"},
        {ValidationError::unimplemented_profile(ValidationProfile::PdfUa2),
         "validation profile PDF/UA-2 is not implemented yet"},
        {ValidationError::unimplemented_profile(ValidationProfile::PdfA4e),
         "validation profile PDF/A-4e is not implemented yet"},
    };
    for (const Row& row : rows) EXPECT_EQ(error::message(row.error), row.message);
}

TEST(ErrorMessages, UnknownErrorNumber) {
    // An errno the C library does not know still gets the "(os error N)" suffix.
    EXPECT_EQ(error::os_error_text(99999), "Unknown error 99999 (os error 99999)");
}

}  // namespace

/*
 * Exercises the validation layer through its public functions: profile classification, the rule
 * catalogue run over a hand-built document model and inspection summary, reading the declared
 * profile from XMP, the quick preflight answer, the inspection loop, bounded input reading, and
 * the path and byte entry points. Most catalogue tests start from clean_document and
 * clean_summary, which together pass every rule, then damage one or two fields and compare the
 * exact rule identifiers, messages, object ids and check counts in the report. Table rows with
 * SCOPED_TRACE name the failing case. Entry-point tests build small PDFs with PdfBuilder and pass
 * XMP packets as strings.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "finding_list_text.h"
#include "pdf_builder.h"
#include "validation.h"

namespace {

using namespace lumret;
using error::ValidationError;
using error::ValidationErrorKind;
using model::InspectionSummary;
using model::PdfDocument;
using model::PdfObjectId;
using report::FailureCategory;
using report::RuleFailure;
using validation::ValidationProfile;

// Thirteen profiles in a fixed order, filtered with is_implemented where a test needs only the
// runnable ones. OneInspectionGivesEveryProfilesReport depends on this order: the implemented
// profiles come out as A1b, A1a, A2b, A2a, A2u, A3b, A3a, A3u, UA1, so index 4 is PDF/A-2u and
// index 8 is PDF/UA-1.
constexpr ValidationProfile kAllProfiles[] = {
    ValidationProfile::PdfA1b, ValidationProfile::PdfA1a, ValidationProfile::PdfA2b, ValidationProfile::PdfA2a,
    ValidationProfile::PdfA2u, ValidationProfile::PdfA3b, ValidationProfile::PdfA3a, ValidationProfile::PdfA3u,
    ValidationProfile::PdfA4,  ValidationProfile::PdfA4e, ValidationProfile::PdfA4f, ValidationProfile::PdfUa1,
    ValidationProfile::PdfUa2,
};

// Keeps the report's own order, so a comparison against an expected vector also checks ordering.
// The expected vectors in this file are sorted by identifier, for example
// PDFA1A-TAGGED-DOCUMENT-001 before PDFA1B-FONT-TYPE-001.
std::vector<std::string> rule_ids(const report::ValidationReport& report) {
    std::vector<std::string> ids;
    for (const auto& f : report.failures) ids.push_back(f.rule_id);
    return ids;
}

// Object id defaults to none, so a test can tell whether the report copies a finding's id or drops
// it.
RuleFailure finding(std::string message, std::optional<PdfObjectId> id = std::nullopt) {
    return RuleFailure{std::move(message), id};
}

// A document that passes every rule the catalogue judges from the document
// model alone for `profile`: its XMP declares that profile (and PDF/UA-1,
// which the PDF/A rules ignore).
PdfDocument clean_document(ValidationProfile profile = ValidationProfile::PdfA1b) {
    PdfDocument d;
    d.version = "1.7";
    d.catalog_resolved = true;
    d.root_object_id = PdfObjectId{1, 0};
    // Two equal entries give the document a usable trailer /ID for the PDF/A-1 rules, even when a
    // row clears the header's last_trailer_id.
    d.trailer_id = std::vector<std::string>{"ab", "ab"};
    // Sets all four metadata-stream flags so none of the metadata dictionary rules fire on the
    // clean document.
    d.metadata_entry_present = d.metadata_is_stream = d.metadata_type_is_metadata = d.metadata_subtype_is_xml = true;
    metadata::XmpMetadata xmp;
    // The PDF/UA-1 identification is always present, so the same document also passes under
    // PdfUa1; the PDF/A rules do not react to it.
    xmp.has_pdfuaid_schema = true;
    xmp.pdfuaid_part_values = {"1"};
    if (validation::is_pdfa(profile)) {
        // short_code is read as a digit followed by a lower-case letter. For "2u" the part becomes
        // "2" and the conformance becomes 'u' - 'a' + 'A' = 'U'; for "1b" the values are "1" and
        // "B".
        const std::string code(validation::short_code(profile));  // "1b", "2u", ...
        xmp.has_pdfaid_schema = true;
        xmp.pdfaid_part_values = {code.substr(0, 1)};
        xmp.pdfaid_conformance_values = {std::string(1, static_cast<char>(code[1] - 'a' + 'A'))};
    }
    // A dc:title and UTF-8 encoding keep the title and encoding metadata rules quiet on the clean
    // document.
    xmp.has_dc_title = true;
    xmp.is_utf8 = true;
    d.xmp = xmp;
    return d;
}

InspectionSummary clean_summary() {
    InspectionSummary s;
    // A valid header, version and binary comment keep the header group, which is the first stop
    // point, from failing.
    s.header.header_valid = s.header.header_version_valid = s.header.binary_comment_valid = true;
    // "abab" is the value the linearized rows compare against: one row copies it to the first-page
    // /ID and passes, another sets "abac" and fails.
    s.header.last_trailer_id = "abab";
    // These feature values make the clean summary pass the tagging rules: marked 1 and suspects 0
    // satisfy the level A and PDF/UA checks, and a usable StructTreeRoot satisfies the structure
    // tree rule.
    auto& f = s.document_features;
    f.catalog_id = PdfObjectId{1, 0};
    f.has_mark_info = true;
    f.marked = 1;
    f.suspects = 0;
    f.has_viewer_preferences = true;
    f.display_doc_title = 1;
    f.has_struct_tree_root = f.struct_tree_root_usable = true;
    return s;
}

// ---------------------------------------------------------------------------
// Profile sets

TEST(ValidationProfiles, SetsFollowTheDeclaredOrder) {
    // Each boolean is the expected result of the validation predicate of the same name, checked
    // for one profile.
    struct Row {
        ValidationProfile profile;
        bool implemented, pdfa, pdfa1, pdfa23, pdfa2, pdfa3, level_a, level_a_or_u, a23_a_or_u, a23_a;
    };
    // PDF/A-4, 4e, 4f and PDF/UA-2 are unimplemented and belong to none of the PDF/A sets.
    // PDF/UA-1 is implemented but still belongs to none of them, and only the A and U levels of
    // parts 2 and 3 are in the a23 sets.
    const Row rows[] = {
        {ValidationProfile::PdfA1b, true, true, true, false, false, false, false, false, false, false},
        {ValidationProfile::PdfA1a, true, true, true, false, false, false, true, true, false, false},
        {ValidationProfile::PdfA2b, true, true, false, true, true, false, false, false, false, false},
        {ValidationProfile::PdfA2a, true, true, false, true, true, false, true, true, true, true},
        {ValidationProfile::PdfA2u, true, true, false, true, true, false, false, true, true, false},
        {ValidationProfile::PdfA3b, true, true, false, true, false, true, false, false, false, false},
        {ValidationProfile::PdfA3a, true, true, false, true, false, true, true, true, true, true},
        {ValidationProfile::PdfA3u, true, true, false, true, false, true, false, true, true, false},
        {ValidationProfile::PdfA4, false, false, false, false, false, false, false, false, false, false},
        {ValidationProfile::PdfA4e, false, false, false, false, false, false, false, false, false, false},
        {ValidationProfile::PdfA4f, false, false, false, false, false, false, false, false, false, false},
        {ValidationProfile::PdfUa1, true, false, false, false, false, false, false, false, false, false},
        {ValidationProfile::PdfUa2, false, false, false, false, false, false, false, false, false, false},
    };
    // SCOPED_TRACE labels any mismatch with the profile's display name, so a failing row can be
    // found without a row index.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(validation::display_name(r.profile)));
        EXPECT_EQ(validation::is_implemented(r.profile), r.implemented);
        EXPECT_EQ(validation::is_pdfa(r.profile), r.pdfa);
        EXPECT_EQ(validation::is_pdfa1(r.profile), r.pdfa1);
        EXPECT_EQ(validation::is_pdfa23(r.profile), r.pdfa23);
        EXPECT_EQ(validation::is_pdfa2(r.profile), r.pdfa2);
        EXPECT_EQ(validation::is_pdfa3(r.profile), r.pdfa3);
        EXPECT_EQ(validation::is_level_a(r.profile), r.level_a);
        EXPECT_EQ(validation::is_level_a_or_u(r.profile), r.level_a_or_u);
        EXPECT_EQ(validation::is_pdfa23_level_a_or_u(r.profile), r.a23_a_or_u);
        EXPECT_EQ(validation::is_pdfa23_level_a(r.profile), r.a23_a);
    }
}

// ---------------------------------------------------------------------------
// The rule catalogue frame

TEST(ValidationCatalogue, CleanDocumentPassesWithTheProfilesCheckCount) {
    // Unimplemented profiles are skipped because validate_document is only exercised here for
    // profiles that have a rule catalogue.
    for (ValidationProfile profile : kAllProfiles) {
        if (!validation::is_implemented(profile)) continue;
        SCOPED_TRACE(std::string(validation::display_name(profile)));
        const auto report = validation::validate_document(clean_document(profile), clean_summary(), profile, false);
        // gtest evaluates the streamed text only when the expectation fails, so front() is reached
        // only when failures is non-empty.
        EXPECT_TRUE(report.failures.empty()) << report.failures.front().rule_id;
        EXPECT_TRUE(report.is_compliant);
        EXPECT_EQ(report.profile, profile);
        // A clean run still counts every check: total equals implemented_check_count for the
        // profile, and all of them pass.
        EXPECT_EQ(report.checks.total, validation::implemented_check_count(profile));
        EXPECT_EQ(report.checks.passed, report.checks.total);
        // The report holds the validated document model; its version "1.7" is the one
        // clean_document set.
        ASSERT_NE(report.document, nullptr);
        EXPECT_EQ(report.document->version, "1.7");
    }
}

TEST(ValidationCatalogue, SharedIdentifiersTakeTheProfilesPrefixAndSortAfterwards) {
    InspectionSummary s = clean_summary();
    // marked = 0 fails only where tagging is required: the level A profiles and PDF/UA-1. The rows
    // show no tagged-document failure for the b and u levels.
    s.document_features.marked = 0;                         // PDFA1A-TAGGED-DOCUMENT-001, level A
    s.fonts.font_type = {finding("font object 5 0 has a missing or invalid /Type instead of /Font", PdfObjectId{5, 0})};
    // The missing /Tabs finding appears only in the PDF/UA-1 row. In that row the font-type
    // finding is absent, so font type is not judged for PDF/UA-1.
    s.annotations.missing_tabs = {finding("page 1 has annotations but no /Tabs /S entry")};  // PDF/UA only
    struct Row {
        ValidationProfile profile;
        std::vector<std::string> ids;
    };
    // PDF/A-1a reports the shared font rule under the PDFA1B prefix, while 2a and 3a use their own
    // prefix for both rules. Sorting then puts PDFA1A-TAGGED before PDFA1B-FONT, but PDFA2A-FONT
    // before PDFA2A-TAGGED.
    const Row rows[] = {
        {ValidationProfile::PdfA1b, {"PDFA1B-FONT-TYPE-001"}},
        {ValidationProfile::PdfA1a, {"PDFA1A-TAGGED-DOCUMENT-001", "PDFA1B-FONT-TYPE-001"}},
        {ValidationProfile::PdfA2b, {"PDFA2B-FONT-TYPE-001"}},
        {ValidationProfile::PdfA2a, {"PDFA2A-FONT-TYPE-001", "PDFA2A-TAGGED-DOCUMENT-001"}},
        {ValidationProfile::PdfA2u, {"PDFA2U-FONT-TYPE-001"}},
        {ValidationProfile::PdfA3b, {"PDFA3B-FONT-TYPE-001"}},
        {ValidationProfile::PdfA3a, {"PDFA3A-FONT-TYPE-001", "PDFA3A-TAGGED-DOCUMENT-001"}},
        {ValidationProfile::PdfA3u, {"PDFA3U-FONT-TYPE-001"}},
        {ValidationProfile::PdfUa1, {"PDFUA1-PAGE-TABS-001", "PDFUA1-TAGGED-DOCUMENT-001"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(validation::display_name(r.profile)));
        const auto report = validation::validate_document(clean_document(r.profile), s, r.profile, false);
        EXPECT_EQ(rule_ids(report), r.ids);
        EXPECT_FALSE(report.is_compliant);
        // Counts follow the failures: each reported identifier is one failed check, and passed is
        // total minus that number.
        EXPECT_EQ(report.checks.failed, r.ids.size());
        EXPECT_EQ(report.checks.passed, report.checks.total - r.ids.size());
    }
}

TEST(ValidationCatalogue, OneFailurePerFindingListWhateverItsLength) {
    InspectionSummary s = clean_summary();
    for (int i = 0; i < 20; ++i)
        s.actions.named_action.push_back(finding("action " + std::to_string(i) + " has a missing or forbidden named action /N"));
    // Two identical widget findings still make one failure, which keeps their object id {7, 0}.
    s.forms.widget_appearance = {finding("Widget annotation 0 on page 1 has no appearance dictionary", PdfObjectId{7, 0}),
                                 finding("Widget annotation 0 on page 1 has no appearance dictionary", PdfObjectId{7, 0})};
    const auto report = validation::validate_document(clean_document(), s, ValidationProfile::PdfA1b, false);
    ASSERT_EQ(rule_ids(report), (std::vector<std::string>{"PDFA1B-NAMED-ACTION-001", "PDFA1B-WIDGET-APPEARANCE-001"}));
    // A list collapses to its first finding's message, "action 0 ...", and that finding has no
    // object id.
    EXPECT_EQ(report.failures[0].message, "action 0 has a missing or forbidden named action /N");
    EXPECT_EQ(report.failures[0].object_id, std::nullopt);
    EXPECT_EQ(report.failures[1].object_id, (PdfObjectId{7, 0}));
    // Twenty-two findings across two lists give exactly two failed checks.
    EXPECT_EQ(report.checks.failed, 2u);
}

TEST(ValidationCatalogue, EncryptedDocumentEndsAtTheEncryptionFailure) {
    PdfDocument encrypted = clean_document();
    encrypted.encrypted = true;
    encrypted.encrypt_dictionary_present = true;
    InspectionSummary s = clean_summary();
    s.fonts.font_type = {finding("font object 5 0 has a missing or invalid /Type instead of /Font")};
    // PDF/A-1a again reports under the PDFA1B prefix, and the other rows use their own prefix.
    const std::pair<ValidationProfile, const char*> rows[] = {
        {ValidationProfile::PdfA1b, "PDFA1B-ENCRYPTION-001"}, {ValidationProfile::PdfA1a, "PDFA1B-ENCRYPTION-001"},
        {ValidationProfile::PdfA2u, "PDFA2U-ENCRYPTION-001"}, {ValidationProfile::PdfA3a, "PDFA3A-ENCRYPTION-001"},
    };
    for (const auto& [profile, id] : rows) {
        // Both values of the stop flag give the same result: an encrypted PDF/A document ends at
        // the encryption rule either way, so the font-type finding is never reported.
        for (bool stop : {false, true}) {
            SCOPED_TRACE(std::string(validation::display_name(profile)) + (stop ? " stop" : ""));
            const auto report = validation::validate_document(encrypted, s, profile, stop);
            ASSERT_EQ(rule_ids(report), std::vector<std::string>{id});
            // The expected message names PDF/A-1b for every row, including the 2u and 3a profiles.
            EXPECT_EQ(report.failures[0].message, "PDF/A-1b does not permit encryption");
            // Reading the counts as total, passed and failed: two checks are counted, one passes
            // and one fails.
            EXPECT_EQ(report.checks, (report::ValidationCounts{2, 1, 1}));
        }
    }
}

TEST(ValidationCatalogue, EncryptedDocumentGoesThroughThePdfUaBranch) {
    PdfDocument encrypted = clean_document();
    encrypted.encrypted = encrypted.encrypt_dictionary_present = true;
    encrypted.encrypt_object_id = PdfObjectId{9, 0};
    // The loop leaves every summary empty for such a document.
    InspectionSummary s;
    // Only the header version is valid, so the PDF/UA rules that depend on the structure tree fail
    // alongside the encryption rule.
    s.header.header_version_valid = true;
    struct Row {
        std::optional<int64_t> permissions;
        bool fails;
    };
    // Whether a permissions value fails is taken from the rows, not derived here: an absent entry
    // and 4 fail, while -1028 and 512 pass.
    const Row rows[] = {{std::nullopt, true}, {4, true}, {-1028, false}, {512, false}};
    for (const Row& r : rows) {
        encrypted.encrypt_permissions = r.permissions;
        const auto report = validation::validate_document(encrypted, s, ValidationProfile::PdfUa1, false);
        const auto ids = rule_ids(report);
        // Counting rather than finding also shows that the encryption rule appears at most once.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "PDFUA1-ENCRYPTION-P-001"), r.fails ? 1 : 0);
        EXPECT_NE(std::find(ids.begin(), ids.end(), "PDFUA1-STRUCT-TREE-ROOT-001"), ids.end());
        // For PDF/UA-1 the encrypted branch still reports the full count of 91 checks, whatever
        // the permissions row.
        EXPECT_EQ(report.checks.total, 91u);
    }
}

TEST(ValidationCatalogue, StopPointsReturnTheFirstFailingGroupOnly) {
    InspectionSummary s = clean_summary();
    // The trailing step numbers order the groups: the tagged-document group comes before the
    // XObject OPI group, and the widths group comes after both.
    s.document_features.marked = 0;                                        // step 13 (level A)
    s.xobjects.image_opi = {finding("image dictionary contains /OPI")};    // step 17
    s.fonts.widths = {finding("font object 3 0 has a missing /Widths array or a size different from /LastChar - /FirstChar + 1")};
    struct Row {
        ValidationProfile profile;
        bool stop;
        std::vector<std::string> ids;
    };
    // With stop on, PDF/A-1a returns only the step-13 tagged failure. Without stop it reports all
    // three, sorted. PDF/A-1b and 2b have no tagged rule, so their first failing group is the OPI
    // one, and the widths failure after it is dropped.
    const Row rows[] = {
        {ValidationProfile::PdfA1a, true, {"PDFA1A-TAGGED-DOCUMENT-001"}},
        {ValidationProfile::PdfA1a, false,
         {"PDFA1A-TAGGED-DOCUMENT-001", "PDFA1B-FONT-WIDTHS-001", "PDFA1B-XOBJECT-OPI-001"}},
        {ValidationProfile::PdfA1b, true, {"PDFA1B-XOBJECT-OPI-001"}},
        {ValidationProfile::PdfA2b, true, {"PDFA2B-XOBJECT-OPI-001"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(validation::display_name(r.profile)) + (r.stop ? " stop" : ""));
        const auto report = validation::validate_document(clean_document(r.profile), s, r.profile, r.stop);
        EXPECT_EQ(rule_ids(report), r.ids);
        // Stopping early does not shrink the total: it is still the profile's full check count.
        EXPECT_EQ(report.checks.total, validation::implemented_check_count(r.profile));
    }
}

TEST(ValidationCatalogue, HeaderGroupIsTheFirstStopPoint) {
    InspectionSummary s = clean_summary();
    // Two header-level failures. The unresolved catalog and the untagged document set just below
    // would both fail later groups, but stop=true ends the run first.
    s.header.binary_comment_valid = false;
    s.header.data_after_eof = true;
    s.document_features.marked = 0;
    PdfDocument d = clean_document(ValidationProfile::PdfA1a);
    d.catalog_resolved = false;
    const auto report = validation::validate_document(d, s, ValidationProfile::PdfA1a, true);
    EXPECT_EQ(rule_ids(report), (std::vector<std::string>{"PDFA1B-HEADER-BINARY-COMMENT-001", "PDFA1B-POST-EOF-DATA-001"}));
    // 140 checks, 138 counted as passed, 2 failed: checks in groups that never ran are counted as
    // passed.
    EXPECT_EQ(report.checks, (report::ValidationCounts{140, 138, 2}));
}

TEST(ValidationCatalogue, GroupsAfterTheLastStopPointReportTogether) {
    InspectionSummary s = clean_summary();
    // Three findings, all in groups after the last stop point. With stop=true they are still
    // reported together, sorted by identifier.
    s.unicode_name_failures = {finding("a font /BaseFont name is not valid UTF-8", PdfObjectId{4, 0})};
    s.fonts.widths = {finding("font object 3 0 has a missing /Widths array", PdfObjectId{3, 0})};
    s.fonts.unembedded_fonts = {finding("font object 3 0", PdfObjectId{3, 0}), finding("font object 8 0", PdfObjectId{8, 0})};
    const auto report = validation::validate_document(clean_document(ValidationProfile::PdfA2b), s, ValidationProfile::PdfA2b, true);
    EXPECT_EQ(rule_ids(report), (std::vector<std::string>{"PDFA2B-FONT-EMBEDDING-001", "PDFA2B-FONT-WIDTHS-001",
                                                          "PDFA2B-UNICODE-NAME-001"}));
    // The embedding message is the first unembedded finding prefixed with "font program is not
    // embedded for ", and its object id {3, 0} is not carried over.
    EXPECT_EQ(report.failures[0].message, "font program is not embedded for font object 3 0");
    EXPECT_EQ(report.failures[0].object_id, std::nullopt);
}

TEST(ValidationCatalogue, TrailerIdentifierAndCatalogRules) {
    struct Row {
        const char* name;
        ValidationProfile profile;
        // A plain function pointer. The captureless lambdas in the rows convert to it, which lets
        // one table mix differently damaged documents and headers.
        void (*damage)(PdfDocument&, syntax::HeaderSummary&);
        std::vector<std::string> ids;
    };
    // An empty expected list means the damage is tolerated. Clearing only the header's last /ID
    // passes for PDF/A-1 because the document model's trailer_id still supplies one, while an
    // empty last /ID fails for PDF/A-2.
    const Row rows[] = {
        {"reader's /ID stands in for PDF/A-1", ValidationProfile::PdfA1b,
         [](PdfDocument&, syntax::HeaderSummary& h) { h.last_trailer_id.reset(); }, {}},
        {"no /ID anywhere", ValidationProfile::PdfA1b,
         [](PdfDocument& d, syntax::HeaderSummary& h) { d.trailer_id.reset(); h.last_trailer_id.reset(); },
         {"PDFA1B-TRAILER-ID-001"}},
        {"empty last /ID", ValidationProfile::PdfA2b,
         [](PdfDocument&, syntax::HeaderSummary& h) { h.last_trailer_id = ""; }, {"PDFA2B-TRAILER-ID-001"}},
        {"linearized, equal ids", ValidationProfile::PdfA1b,
         [](PdfDocument&, syntax::HeaderSummary& h) {
             // Linearized with a first-page /ID equal to "abab", so the ids match and no rule
             // fires.
             h.linearized = h.first_page_trailer_has_id = true;
             h.first_page_trailer_id = h.last_trailer_id;
         },
         {}},
        {"linearized, one byte differs", ValidationProfile::PdfA1b,
         [](PdfDocument&, syntax::HeaderSummary& h) {
             h.linearized = h.first_page_trailer_has_id = true;
             // One character differs from "abab", which fails the linearized trailer-id rule.
             h.first_page_trailer_id = "abac";
         },
         {"PDFA1B-LINEARIZED-TRAILER-ID-001"}},
        {"linearized, no last /ID", ValidationProfile::PdfA1b,
         [](PdfDocument&, syntax::HeaderSummary& h) {
             h.linearized = h.first_page_trailer_has_id = true;
             // With no last /ID the linearized comparison is not made, and the document model's
             // trailer_id still satisfies the trailer rule.
             h.last_trailer_id.reset();
         },
         {}},
        {"linearized PDF/A-2 reads the first page's", ValidationProfile::PdfA2b,
         [](PdfDocument&, syntax::HeaderSummary& h) { h.linearized = true; }, {"PDFA2B-TRAILER-ID-001"}},
        {"no catalog", ValidationProfile::PdfA3u,
         [](PdfDocument& d, syntax::HeaderSummary&) { d.catalog_resolved = false; }, {"PDFA3U-CATALOG-001"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PdfDocument d = clean_document(r.profile);
        InspectionSummary s = clean_summary();
        r.damage(d, s.header);
        const auto report = validation::validate_document(d, s, r.profile, false);
        EXPECT_EQ(rule_ids(report), r.ids);
        // A catalog failure carries the root object id {1, 0} from clean_document; ends_with is
        // the C++20 string member.
        if (!r.ids.empty() && r.ids[0].ends_with("CATALOG-001")) EXPECT_EQ(report.failures[0].object_id, (PdfObjectId{1, 0}));
    }
}

TEST(ValidationCatalogue, PdfUaStopPointsFollowTheSingleRules) {
    struct Row {
        const char* name;
        void (*damage)(PdfDocument&, InspectionSummary&);
        std::vector<std::string> ids;  // with stop at the first failure
    };
    // Every row runs with stop=true, so the expected list shows where each single PDF/UA rule ends
    // the run. Only the last row, whose two findings sit in groups after the last stop point,
    // reports two rules.
    const Row rows[] = {
        {"no XMP", [](PdfDocument& d, InspectionSummary&) { d.xmp.reset(); }, {"PDFUA1-ID-SCHEMA-001"}},
        {"part 2", [](PdfDocument& d, InspectionSummary&) { d.xmp->pdfuaid_part_values = {"2"}; },
         {"PDFUA1-ID-PART-001"}},
        {"prefixes", [](PdfDocument& d, InspectionSummary&) { d.xmp->pdfuaid_prefix_findings = {4, 5}; },
         {"PDFUA1-ID-AMD-PREFIX-001"}},
        {"header", [](PdfDocument&, InspectionSummary& s) { s.header.header_version_valid = false; },
         {"PDFUA1-HEADER-001"}},
        {"suspects", [](PdfDocument&, InspectionSummary& s) { s.document_features.suspects = 1; },
         {"PDFUA1-SUSPECTS-001"}},
        {"list rules together",
         [](PdfDocument&, InspectionSummary& s) {
             // A role-map cycle and untagged content are reported together even with stop on.
             s.document_features.role_map_cycle = true;
             s.content.untagged_content = {finding("page 1 contains text that is neither /Artifact nor tagged real content")};
         },
         {"PDFUA1-CONTENT-TAGGING-001", "PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PdfDocument d = clean_document();
        InspectionSummary s = clean_summary();
        r.damage(d, s);
        EXPECT_EQ(rule_ids(validation::validate_document(d, s, ValidationProfile::PdfUa1, true)), r.ids);
    }
}

TEST(ValidationCatalogue, PdfUaPartMessages) {
    PdfDocument d = clean_document();
    d.xmp.reset();
    // No stop, so both identification rules fail. PDFUA1-ID-PART sorts before PDFUA1-ID-SCHEMA,
    // which puts the part failure first.
    auto report = validation::validate_document(d, clean_summary(), ValidationProfile::PdfUa1, false);
    ASSERT_GE(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].rule_id, "PDFUA1-ID-PART-001");
    EXPECT_EQ(report.failures[0].message, "XMP has no pdfuaid:part declaration");
    EXPECT_EQ(report.failures[0].category, FailureCategory::Metadata);

    d = clean_document();
    // Two values, one with a leading space, so the single-value rule fails. The message quotes
    // every value as written.
    d.xmp->pdfuaid_part_values = {"1", " 1"};
    report = validation::validate_document(d, clean_summary(), ValidationProfile::PdfUa1, false);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].message, "XMP declares PDF/UA part values [\"1\", \" 1\"], expected exactly one value 1");
}

TEST(ValidationCatalogue, FormStructureFailsOncePerSharedForm) {
    InspectionSummary s = clean_summary();
    // Each entry pairs a reference count with a flag for marked content with MCIDs, as the
    // expected message shows. Only 12 0 has both more than one use and the flag: 14 0 is used
    // once, and 15 0 has no MCIDs despite 5 uses.
    s.content.form_mcid_uses[PdfObjectId{12, 0}] = {3, true};
    s.content.form_mcid_uses[PdfObjectId{14, 0}] = {1, true};
    s.content.form_mcid_uses[PdfObjectId{15, 0}] = {5, false};
    const auto report = validation::validate_document(clean_document(), s, ValidationProfile::PdfUa1, false);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].rule_id, "PDFUA1-FORM-STRUCTURE-001");
    // The object appears as "(12, 0)" in the message and is also kept as the failure's object id.
    EXPECT_EQ(report.failures[0].message,
              "Form XObject (12, 0) contains marked content with MCIDs and is referenced 3 times; its semantic "
              "parent is not unique");
    EXPECT_EQ(report.failures[0].object_id, (PdfObjectId{12, 0}));
}

TEST(ValidationCatalogue, GlyphPresenceTakesTheSmallestFinding) {
    InspectionSummary s = clean_summary();
    // One finding in each glyph-presence list, both reported under a single rule.
    s.fonts.truetype_glyph_presence.push_back(
        finding("font object 9 0 has no embedded TrueType glyph for rendered byte 65", PdfObjectId{9, 0}));
    s.fonts.type1_glyph_presence.push_back(
        finding("font object 4 0 has no embedded Type1 glyph for rendered byte 66", PdfObjectId{4, 0}));
    const auto report = validation::validate_document(clean_document(), s, ValidationProfile::PdfUa1, false);
    ASSERT_EQ(report.failures.size(), 1u);
    // The 4 0 finding wins. It sorts before the 9 0 one both by message and by object id, even
    // though it comes from the Type1 list, and the object id is dropped.
    EXPECT_EQ(report.failures[0].message, "font object 4 0 has no embedded Type1 glyph for rendered byte 66");
    EXPECT_EQ(report.failures[0].object_id, std::nullopt);
}

TEST(ValidationCatalogue, DeviceColourAgainstTheOutputIntent) {
    // Builds a dictionary output intent with a read ICC header of printer class "prtr", major
    // version 2 and the given colour space; "RGB " keeps its trailing space as a four-character
    // ICC code.
    auto intent = [](const char* subtype, const char* space) {
        model::OutputIntentSummary i;
        i.is_dictionary = i.has_dest_output_profile = true;
        i.subtype = subtype;
        model::IccHeader h;
        h.device_class = "prtr";
        h.color_space = space;
        h.version_major = 2;
        i.icc_header = h;
        return i;
    };
    InspectionSummary s = clean_summary();
    s.icc_based.device_rgb_use = "page 1";
    s.icc_based.device_gray_use = "content default DeviceGray";
    PdfDocument d = clean_document();
    // Two GTS_PDFA1 intents with different spaces and one PDF/X intent. The PDF/X intent is not a
    // PDF/A intent, and the function is expected to settle on "CMYK".
    d.output_intents.intents = {intent("GTS_PDFA1", "RGB "), intent("GTS_PDFA1", "CMYK"), intent("GTS_PDFX", "RGB ")};
    EXPECT_EQ(validation::pdfa_output_color_space(d.output_intents), std::optional<std::string>("CMYK"));
    auto report = validation::validate_document(d, s, ValidationProfile::PdfA1b, false);
    ASSERT_EQ(report.failures.size(), 1u);
    // With CMYK as the output space, the RGB use fails and the gray use does not, so there is one
    // failure. The space prints in an optional-like form, Some("CMYK").
    EXPECT_EQ(report.failures[0].message, "DeviceRGB is selected in page 1, but the PDF/A-1 output colour space is Some(\"CMYK\")");

    // With no intents the output space is None, and both the gray and RGB uses fail.
    d.output_intents.intents.clear();
    report = validation::validate_document(d, s, ValidationProfile::PdfA1b, false);
    EXPECT_EQ(rule_ids(report), (std::vector<std::string>{"PDFA1B-DEVICE-GRAY-001", "PDFA1B-DEVICE-RGB-001"}));
    EXPECT_EQ(report.failures[1].message, "DeviceRGB is selected in page 1, but the PDF/A-1 output colour space is None");
}

TEST(ValidationCatalogue, ProfileChoosesTheFindingList) {
    InspectionSummary s = clean_summary();
    // A general list and a PDF/A-1 list hold different findings, so the report shows which list
    // each profile reads.
    s.xobjects.image_bits_per_component = {finding("image dictionary has /BitsPerComponent 12")};
    s.xobjects.image_bits_per_component_pdfa1 = {finding("image dictionary has /BitsPerComponent 16"),
                                                 finding("image dictionary has /BitsPerComponent 12")};
    s.actions.page_additional_actions = {finding("page 1 contains /AA")};
    s.actions.widget_additional_actions = {finding("annotation 0 on page 1 is a Widget containing /AA")};
    // Operators given as name and location pairs, inserted BX first.
    s.content.unknown_operators = {{"BX", "page 1"}, {"AB", "page 2"}};
    // PDF/A-1b reports the image rule and the widget additional-actions rule, but nothing for page
    // /AA.
    EXPECT_EQ(rule_ids(validation::validate_document(clean_document(), s, ValidationProfile::PdfA1b, false)),
              (std::vector<std::string>{"PDFA1B-CONTENT-OPERATOR-001", "PDFA1B-IMAGE-BPC-001",
                                        "PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001"}));
    const auto report = validation::validate_document(clean_document(ValidationProfile::PdfA2b), s, ValidationProfile::PdfA2b, false);
    EXPECT_EQ(rule_ids(report), (std::vector<std::string>{"PDFA2B-CONTENT-OPERATOR-001", "PDFA2B-IMAGE-BPC-001",
                                                          "PDFA2B-PAGE-ADDITIONAL-ACTIONS-001",
                                                          "PDFA2B-WIDGET-ACTION-001"}));
    // The operator message lists entries sorted by operator name, "AB: page 2; BX: page 1",
    // regardless of insertion order.
    EXPECT_EQ(report.failures[0].message, "content uses operators not defined by PDF 1.4: AB: page 2; BX: page 1");
    // PDF/A-2b reads the general list, whose only finding is the 12-bit one.
    EXPECT_EQ(report.failures[1].message, "image dictionary has /BitsPerComponent 12");
}

TEST(ValidationCatalogue, ColourGraphicsAndXObjectListsPerProfile) {
    using Fill = void (*)(InspectionSummary&);
    struct Row {
        Fill fill;
        const char* rule;  // after the profile's prefix
        bool pdfa1, pdfa23;
        // For a finding that PDF/A-2 and PDF/A-3 report under a different rule. The form /OPI row
        // uses it so that 1b expects XOBJECT-OPI-001 and 2b and 3b expect only
        // FORM-POSTSCRIPT-001.
        const char* pdfa23_rule = nullptr;  // when PDF/A-2 and PDF/A-3 report it under another rule
    };
    // A single finding with object 7 0, shared by every row. Each row only tests whether its list
    // is judged for a profile and under which rule.
    static const report::FindingList one = lumret::testing::listed({RuleFailure{"finding", PdfObjectId{7, 0}}});
    const Row rows[] = {
        {[](InspectionSummary& s) { s.icc_based.icc_profile_pdfa1 = one; }, "ICCBASED-001", true, false},
        {[](InspectionSummary& s) { s.icc_based.icc_profile_pdfa23 = one; }, "ICCBASED-001", false, true},
        {[](InspectionSummary& s) { s.icc_based.icc_components = one; }, "ICCBASED-COMPONENTS-001", true, true},
        {[](InspectionSummary& s) { s.icc_based.devicen_components_pdfa1 = one; }, "DEVICEN-COMPONENTS-001", true, false},
        {[](InspectionSummary& s) { s.icc_based.devicen_components = one; }, "DEVICEN-COMPONENTS-001", false, true},
        {[](InspectionSummary& s) { s.icc_based.devicen_colorants = one; }, "DEVICEN-COLORANTS-001", false, true},
        {[](InspectionSummary& s) { s.icc_based.separation_consistency = one; }, "SEPARATION-CONSISTENCY-001", false, true},
        // A form's /OPI: its own rule for PDF/A-1, the PostScript rule after.
        {[](InspectionSummary& s) { s.xobjects.form_opi = one; }, "XOBJECT-OPI-001", true, false, "FORM-POSTSCRIPT-001"},
        {[](InspectionSummary& s) { s.xobjects.form_postscript = one; }, "FORM-POSTSCRIPT-001", true, true},
        {[](InspectionSummary& s) { s.xobjects.image_opi = one; }, "XOBJECT-OPI-001", true, true},
        {[](InspectionSummary& s) { s.xobjects.image_alternates = one; }, "IMAGE-ALTERNATES-001", true, true},
        {[](InspectionSummary& s) { s.xobjects.image_interpolate = one; }, "IMAGE-INTERPOLATE-001", true, true},
        {[](InspectionSummary& s) { s.xobjects.image_mask_bits_per_component = one; }, "IMAGE-MASK-BPC-001", true, true},
        {[](InspectionSummary& s) { s.xobjects.form_reference = one; }, "FORM-REFERENCE-001", true, true},
        {[](InspectionSummary& s) { s.xobjects.postscript_xobject = one; }, "XOBJECT-POSTSCRIPT-001", true, true},
        {[](InspectionSummary& s) { s.xobjects.jpeg2000_channels = one; }, "JPEG2000-CHANNELS-001", false, true},
        {[](InspectionSummary& s) { s.xobjects.jpeg2000_color_specs = one; }, "JPEG2000-COLOR-SPECS-001", false, true},
        {[](InspectionSummary& s) { s.xobjects.jpeg2000_color_method = one; }, "JPEG2000-COLOR-METHOD-001", false, true},
        {[](InspectionSummary& s) { s.xobjects.jpeg2000_color_space = one; }, "JPEG2000-COLOR-SPACE-001", false, true},
        {[](InspectionSummary& s) { s.xobjects.jpeg2000_bit_depth = one; }, "JPEG2000-BIT-DEPTH-001", false, true},
        {[](InspectionSummary& s) { s.graphics.transfer_function = one; }, "EXTGSTATE-TR-001", true, true},
        {[](InspectionSummary& s) { s.graphics.transfer_function2 = one; }, "EXTGSTATE-TR2-001", true, true},
        {[](InspectionSummary& s) { s.graphics.rendering_intent = one; }, "RENDERING-INTENT-001", true, true},
        {[](InspectionSummary& s) { s.graphics.extgstate_soft_mask = one; }, "EXTGSTATE-SMASK-001", true, false},
        {[](InspectionSummary& s) { s.graphics.xobject_soft_mask = one; }, "XOBJECT-SMASK-001", true, false},
        {[](InspectionSummary& s) { s.graphics.transparency_group = one; }, "TRANSPARENCY-GROUP-001", true, false},
        {[](InspectionSummary& s) { s.graphics.blend_mode_pdfa1 = one; }, "EXTGSTATE-BLEND-MODE-001", true, false},
        {[](InspectionSummary& s) { s.graphics.blend_mode = one; }, "EXTGSTATE-BLEND-MODE-001", false, true},
        {[](InspectionSummary& s) { s.graphics.stroke_alpha = one; }, "EXTGSTATE-STROKE-ALPHA-001", true, false},
        {[](InspectionSummary& s) { s.graphics.fill_alpha = one; }, "EXTGSTATE-FILL-ALPHA-001", true, false},
        {[](InspectionSummary& s) { s.graphics.group_color_space_2 = one; }, "TRANSPARENCY-GROUP-CS-001", false, true},
        {[](InspectionSummary& s) { s.graphics.halftone_phase = one; }, "EXTGSTATE-HTP-001", false, true},
        {[](InspectionSummary& s) { s.graphics.halftone_type = one; }, "HALFTONE-TYPE-001", false, true},
        {[](InspectionSummary& s) { s.graphics.halftone_name = one; }, "HALFTONE-NAME-001", false, true},
        {[](InspectionSummary& s) { s.graphics.halftone_transfer_function = one; }, "HALFTONE-TRANSFER-FUNCTION-001",
         false, true},
        {[](InspectionSummary& s) { s.content.icc_cmyk_overprint = one; }, "ICCBased-CMYK-OVERPRINT-001", false, true},
        {[](InspectionSummary& s) { s.content.inherited_resources = one; }, "CONTENT-RESOURCES-001", false, true},
    };
    for (const Row& row : rows) {
        for (ValidationProfile profile : {ValidationProfile::PdfA1b, ValidationProfile::PdfA2b, ValidationProfile::PdfA3b}) {
            SCOPED_TRACE(std::string(row.rule) + " " + std::string(validation::display_name(profile)));
            InspectionSummary s = clean_summary();
            row.fill(s);
            // Turns the short code into an identifier prefix: "2b" becomes "PDFA" + '2' + 'B' =
            // "PDFA2B".
            std::string prefix(validation::short_code(profile));
            prefix = std::string("PDFA") + static_cast<char>(prefix[0]) + static_cast<char>(prefix[1] - 'a' + 'A');
            const auto report = validation::validate_document(clean_document(profile), s, profile, false);
            // Only 1b stands for PDF/A-1 in the loop, so pdfa23 covers the 2b and 3b runs.
            const bool pdfa1 = profile == ValidationProfile::PdfA1b;
            std::vector<std::string> expected;
            if (pdfa1 ? row.pdfa1 : row.pdfa23) expected.push_back(prefix + "-" + row.rule);
            // The alternate rule is added only for parts 2 and 3, after the main rule when that
            // one also applies.
            if (!pdfa1 && row.pdfa23_rule) expected.push_back(prefix + "-" + row.pdfa23_rule);
            EXPECT_EQ(rule_ids(report), expected);
        }
    }
}

TEST(ValidationCatalogue, ColourFindingsWithoutAnObjectAreLocated) {
    InspectionSummary s = clean_summary();
    // Colour findings without an object id get a location prefix: "direct profile: " for the
    // ICCBased rule and "direct DeviceN space: " for the colorants rule.
    s.icc_based.icc_profile_pdfa23 = {finding("ICCBased profile has class \"mntr\", colour space \"RGB \", and version 5.0")};
    s.icc_based.devicen_colorants = {finding("page 1/cs uses a spot colour without a matching DeviceN /Colorants entry")};
    // Both group colour-space lists are reported under the same identifier, so the report holds
    // two failures with one rule id, each with its own message.
    s.graphics.group_color_space = {finding("first")};
    s.graphics.group_color_space_2 = {finding("page contains transparency without a /Group /CS blending colour space",
                                              PdfObjectId{3, 0})};
    auto report = validation::validate_document(clean_document(ValidationProfile::PdfA2b), s, ValidationProfile::PdfA2b, false);
    std::vector<std::string> messages;
    for (const auto& f : report.failures) messages.push_back(f.rule_id + ": " + f.message);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "PDFA2B-DEVICEN-COLORANTS-001: direct DeviceN space: page 1/cs uses a spot colour without a matching "
                  "DeviceN /Colorants entry",
                  "PDFA2B-ICCBASED-001: direct profile: ICCBased profile has class \"mntr\", colour space \"RGB \", and "
                  "version 5.0",
                  "PDFA2B-TRANSPARENCY-GROUP-CS-001: first",
                  "PDFA2B-TRANSPARENCY-GROUP-CS-001: page contains transparency without a /Group /CS blending colour space"}));

    // With a PDF/A output intent whose profile was read, the group rule is not judged.
    PdfDocument d = clean_document(ValidationProfile::PdfA2b);
    // A read ICC header on a PDF/A output intent provides a blending colour space, and with it the
    // group rule is no longer judged.
    model::OutputIntentSummary intent;
    intent.is_dictionary = intent.has_dest_output_profile = true;
    intent.subtype = "GTS_PDFA1";
    // Aggregate order follows the IccHeader fields: device class "prtr", colour space "CMYK",
    // major version 2, then a fourth value.
    intent.icc_header = model::IccHeader{"prtr", "CMYK", 2, 1};
    d.output_intents.intents = {intent};
    report = validation::validate_document(d, s, ValidationProfile::PdfA2b, false);
    for (const auto& f : report.failures) EXPECT_NE(f.rule_id, "PDFA2B-TRANSPARENCY-GROUP-CS-001");
}

// ---------------------------------------------------------------------------
// The declared profile

TEST(ValidationDeclaredProfile, IdentificationValues) {
    struct Row {
        const char* name;
        void (*fill)(metadata::XmpMetadata&);
        std::optional<ValidationProfile> profile;
        const char* message;  // when refused
    };
    // The accepted rows show that "+2" reads as the integer 2, and that PDF/A-4 needs no
    // conformance while parts 1 to 3 need one in upper case. The refusals cover lower-case
    // conformance, a missing conformance for part 1, repeated or missing part values, whitespace
    // around the part, two conformance values, both schemas at once, an unknown PDF/UA part, a
    // non-integer part and no schema.
    const Row rows[] = {
        {"1B", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"1"}; x.pdfaid_conformance_values = {"B"}; },
         ValidationProfile::PdfA1b, nullptr},
        {"+2U", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"+2"}; x.pdfaid_conformance_values = {"U"}; },
         ValidationProfile::PdfA2u, nullptr},
        {"3A", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"3"}; x.pdfaid_conformance_values = {"A"}; },
         ValidationProfile::PdfA3a, nullptr},
        {"4", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"4"}; },
         ValidationProfile::PdfA4, nullptr},
        {"4F", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"4"}; x.pdfaid_conformance_values = {"F"}; },
         ValidationProfile::PdfA4f, nullptr},
        {"ua1", [](metadata::XmpMetadata& x) { x.has_pdfuaid_schema = true; x.pdfuaid_part_values = {"1"}; },
         ValidationProfile::PdfUa1, nullptr},
        {"ua2", [](metadata::XmpMetadata& x) { x.has_pdfuaid_schema = true; x.pdfuaid_part_values = {"2"}; },
         ValidationProfile::PdfUa2, nullptr},
        {"lower case", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"1"}; x.pdfaid_conformance_values = {"b"}; },
         std::nullopt,
         "document has an invalid validation profile declaration: pdfaid:part 1 and pdfaid:conformance Some(\"b\") do "
         "not identify a known PDF/A profile"},
        {"no conformance", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"1"}; },
         std::nullopt,
         "document has an invalid validation profile declaration: pdfaid:part 1 and pdfaid:conformance None do not "
         "identify a known PDF/A profile"},
        {"two parts", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"1", "2"}; },
         std::nullopt,
         "document has an invalid validation profile declaration: expected exactly one pdfaid:part value, found "
         "[\"1\", \"2\"]"},
        {"no part", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; },
         std::nullopt,
         "document has an invalid validation profile declaration: expected exactly one pdfaid:part value, found []"},
        {"blank part", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {" 1\t"}; },
         std::nullopt,
         "document has an invalid validation profile declaration: pdfaid:part value \" 1\\t\" is not an integer"},
        {"two conformances", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = true; x.pdfaid_part_values = {"2"}; x.pdfaid_conformance_values = {"B", "U"}; },
         std::nullopt,
         "document has an invalid validation profile declaration: expected at most one pdfaid:conformance value, "
         "found [\"B\", \"U\"]"},
        {"both schemas", [](metadata::XmpMetadata& x) { x.has_pdfaid_schema = x.has_pdfuaid_schema = true; },
         std::nullopt,
         "document has an invalid validation profile declaration: both PDF/A and PDF/UA identification schemas are "
         "present"},
        {"ua3", [](metadata::XmpMetadata& x) { x.has_pdfuaid_schema = true; x.pdfuaid_part_values = {"3"}; },
         std::nullopt,
         "document has an invalid validation profile declaration: pdfuaid:part 3 does not identify a known PDF/UA "
         "profile"},
        {"ua x", [](metadata::XmpMetadata& x) { x.has_pdfuaid_schema = true; x.pdfuaid_part_values = {"x"}; },
         std::nullopt,
         "document has an invalid validation profile declaration: pdfuaid:part value \"x\" is not an integer"},
        {"no schema", [](metadata::XmpMetadata&) {}, std::nullopt,
         "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PdfDocument d;
        // Every row starts from an empty XMP object, so the fill alone decides the declaration.
        d.xmp.emplace();
        r.fill(*d.xmp);
        const auto declared = validation::declared_profile(d);
        if (r.profile) {
            ASSERT_TRUE(declared.ok()) << error::message(declared.error());
            EXPECT_EQ(*declared, *r.profile);
        } else {
            ASSERT_FALSE(declared.ok());
            EXPECT_EQ(error::message(declared.error()), r.message);
        }
    }
}

TEST(ValidationDeclaredProfile, MissingOrUnparsableMetadata) {
    PdfDocument d;
    // With no XMP at all the error kind is MissingProfile.
    auto declared = validation::declared_profile(d);
    ASSERT_FALSE(declared.ok());
    EXPECT_EQ(declared.error().kind, ValidationErrorKind::MissingProfile);

    d.xmp.emplace();
    d.xmp->has_pdfaid_schema = true;
    // A parse error takes precedence even though the schema flag is set: the message carries the
    // parser's text after "XMP metadata could not be parsed: ".
    d.xmp_error = "unexpected end of packet";
    declared = validation::declared_profile(d);
    ASSERT_FALSE(declared.ok());
    EXPECT_EQ(error::message(declared.error()),
              "document has an invalid validation profile declaration: XMP metadata could not be parsed: unexpected "
              "end of packet");
}

TEST(ValidationDeclaredProfile, EveryDeclaredPartPdfAFirst) {
    struct Row {
        const char* name;
        void (*fill)(metadata::XmpMetadata&);
        std::vector<ValidationProfile> profiles;
        const char* message;  // when refused
    };
    // Static constexpr lambdas can be called from the captureless row lambdas without a capture,
    // which keeps those lambdas convertible to function pointers.
    static constexpr auto pdfa_2b = [](metadata::XmpMetadata& x) {
        x.has_pdfaid_schema = true;
        x.pdfaid_part_values = {"2"};
        x.pdfaid_conformance_values = {"B"};
    };
    static constexpr auto ua_1 = [](metadata::XmpMetadata& x) {
        x.has_pdfuaid_schema = true;
        x.pdfuaid_part_values = {"1"};
    };
    // Both schemas give two profiles, PDF/A first. A bad part on either side refuses the whole
    // declaration rather than returning the valid half.
    const Row rows[] = {
        {"both", [](metadata::XmpMetadata& x) { pdfa_2b(x); ua_1(x); },
         {ValidationProfile::PdfA2b, ValidationProfile::PdfUa1}, nullptr},
        {"PDF/A", [](metadata::XmpMetadata& x) { pdfa_2b(x); }, {ValidationProfile::PdfA2b}, nullptr},
        {"PDF/UA", [](metadata::XmpMetadata& x) { ua_1(x); }, {ValidationProfile::PdfUa1}, nullptr},
        // Unimplemented parts are named; the entry functions refuse them.
        {"PDF/A-4 and UA-2", [](metadata::XmpMetadata& x) {
             x.has_pdfaid_schema = x.has_pdfuaid_schema = true;
             x.pdfaid_part_values = {"4"};
             x.pdfuaid_part_values = {"2"};
         }, {ValidationProfile::PdfA4, ValidationProfile::PdfUa2}, nullptr},
        {"both, PDF/A part unknown", [](metadata::XmpMetadata& x) {
             ua_1(x);
             x.has_pdfaid_schema = true;
             x.pdfaid_part_values = {"9"};
             x.pdfaid_conformance_values = {"B"};
         }, {}, "document has an invalid validation profile declaration: pdfaid:part 9 and pdfaid:conformance "
                "Some(\"B\") do not identify a known PDF/A profile"},
        {"both, two PDF/UA parts", [](metadata::XmpMetadata& x) {
             pdfa_2b(x);
             ua_1(x);
             x.pdfuaid_part_values = {"1", "1"};
         }, {}, "document has an invalid validation profile declaration: expected exactly one pdfuaid:part value, "
                "found [\"1\", \"1\"]"},
        {"no schema", [](metadata::XmpMetadata&) {}, {},
         "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PdfDocument d;
        d.xmp.emplace();
        r.fill(*d.xmp);
        const auto declared = validation::declared_profiles(d);
        if (!r.message) {
            ASSERT_TRUE(declared.ok()) << error::message(declared.error());
            EXPECT_EQ(*declared, r.profiles);
        } else {
            ASSERT_FALSE(declared.ok());
            EXPECT_EQ(error::message(declared.error()), r.message);
        }
    }
    PdfDocument unparsable;
    unparsable.xmp_error = "unexpected end of packet";
    // An unparsable packet gives the same error from both the plural and the singular function.
    EXPECT_EQ(validation::declared_profiles(unparsable).error(), validation::declared_profile(unparsable).error());
    EXPECT_EQ(validation::declared_profiles(PdfDocument{}).error().kind, ValidationErrorKind::MissingProfile);
}

// ---------------------------------------------------------------------------
// The quick compliance answer

TEST(ValidationPreflight, MirrorsTheEarlyRules) {
    PdfDocument pdfa = clean_document();
    // Switches the clean document to a PDF/A-1a declaration with no PDF/UA schema.
    pdfa.xmp->has_pdfuaid_schema = false;
    pdfa.xmp->has_pdfaid_schema = true;
    pdfa.xmp->pdfaid_part_values = {"1"};
    pdfa.xmp->pdfaid_conformance_values = {"A"};
    const syntax::HeaderSummary header = clean_summary().header;
    // A 1A declaration passes the preflight for both 1b and 1a, but fails for 2a because the
    // declared part is 1.
    EXPECT_FALSE(validation::has_preflight_failure(pdfa, header, ValidationProfile::PdfA1b));  // A passes for 1b
    EXPECT_FALSE(validation::has_preflight_failure(pdfa, header, ValidationProfile::PdfA1a));
    EXPECT_TRUE(validation::has_preflight_failure(pdfa, header, ValidationProfile::PdfA2a));   // part 1

    struct Row {
        const char* name;
        void (*damage)(PdfDocument&, syntax::HeaderSummary&);
        ValidationProfile profile;
        bool fails;
    };
    // Mirrors the full-run rules: clearing only the header /ID is tolerated while clearing both
    // fails, and encryption and a metadata filter fail. Prefix finding 7 passes for 1a where 4
    // fails; an extension-schema finding and a bytes attribute on the packet fail.
    const Row rows[] = {
        {"no trailer id", [](PdfDocument& d, syntax::HeaderSummary& h) { d.trailer_id.reset(); h.last_trailer_id.reset(); },
         ValidationProfile::PdfA1a, true},
        {"reader's trailer id", [](PdfDocument&, syntax::HeaderSummary& h) { h.last_trailer_id.reset(); },
         ValidationProfile::PdfA1a, false},
        {"linearized ids differ",
         [](PdfDocument&, syntax::HeaderSummary& h) { h.linearized = h.first_page_trailer_has_id = true; h.first_page_trailer_id = "x"; },
         ValidationProfile::PdfA1a, true},
        {"encrypted", [](PdfDocument& d, syntax::HeaderSummary&) { d.encrypted = true; }, ValidationProfile::PdfA1a, true},
        {"filter", [](PdfDocument& d, syntax::HeaderSummary&) { d.metadata_has_filter = true; }, ValidationProfile::PdfA1a, true},
        {"corr prefix 1a", [](PdfDocument& d, syntax::HeaderSummary&) { d.xmp->pdfaid_prefix_findings = {7}; },
         ValidationProfile::PdfA1a, false},
        {"part prefix", [](PdfDocument& d, syntax::HeaderSummary&) { d.xmp->pdfaid_prefix_findings = {4}; },
         ValidationProfile::PdfA1a, true},
        {"extension finding", [](PdfDocument& d, syntax::HeaderSummary&) { d.xmp->extension_schema_findings = {9}; },
         ValidationProfile::PdfA1a, true},
        {"bytes attribute", [](PdfDocument& d, syntax::HeaderSummary&) { d.xmp->packet_has_bytes_attribute = true; },
         ValidationProfile::PdfA1a, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row copies the same base document and header, so each one shows the effect of its
        // own damage alone.
        PdfDocument d = pdfa;
        syntax::HeaderSummary h = header;
        r.damage(d, h);
        EXPECT_EQ(validation::has_preflight_failure(d, h, r.profile), r.fails);
    }

    PdfDocument ua = clean_document();
    EXPECT_FALSE(validation::has_preflight_failure(ua, header, ValidationProfile::PdfUa1));
    // A declared part 2 fails the preflight for PDF/UA-1.
    ua.xmp->pdfuaid_part_values = {"2"};
    EXPECT_TRUE(validation::has_preflight_failure(ua, header, ValidationProfile::PdfUa1));
    ua = clean_document();
    ua.encrypted = true;
    // The permission values give the same outcomes as in
    // EncryptedDocumentGoesThroughThePdfUaBranch: 4 fails and -1028 passes.
    ua.encrypt_permissions = 4;
    EXPECT_TRUE(validation::has_preflight_failure(ua, header, ValidationProfile::PdfUa1));
    ua.encrypt_permissions = -1028;
    EXPECT_FALSE(validation::has_preflight_failure(ua, header, ValidationProfile::PdfUa1));
}

// ---------------------------------------------------------------------------
// The inspection loop

std::string minimal_pdf_for_loop() {
    // A catalog with an empty page tree and a trailer without /ID, enough for
    // prepare_for_validation to succeed.
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// Syntax findings with a recognisable trailer id and one out-of-range integer at 5 0. The loop
// tests check which of them reach the summary.
syntax::SyntaxSummary syntax_with_findings() {
    syntax::SyntaxSummary syntax;
    syntax.header.header_valid = true;
    syntax.header.last_trailer_id = "id";
    syntax.object_limits.integers_out_of_range = {PdfObjectId{5, 0}};
    return syntax;
}

TEST(InspectionLoop, EncryptedDocumentKeepsOnlyTheHeaderFindings) {
    model::ValidationPreparation preparation;
    preparation.document.version = "1.6";
    preparation.document.encrypted = preparation.document.encrypt_dictionary_present = true;
    // Empty input bytes still produce a result for an encrypted document.
    auto inspected = model::into_inspections_with_syntax(std::move(preparation), "", model::SafetyLimits{},
                                                         syntax_with_findings());
    ASSERT_TRUE(inspected.ok());
    const auto& [document, summary] = *inspected;
    EXPECT_EQ(document.version, "1.6");
    EXPECT_TRUE(summary.header.header_valid);
    EXPECT_EQ(summary.header.last_trailer_id, std::optional<std::string>("id"));
    // For an encrypted document the header summary is kept but the object-limit findings are
    // emptied, and the tri-state features stay at kTriStateAbsent.
    EXPECT_TRUE(summary.object_limits.integers_out_of_range.empty());
    EXPECT_EQ(summary.document_features.marked, document_features::kTriStateAbsent);
}

TEST(InspectionLoop, DocumentWithoutPageListIsInspected) {
    const std::string pdf = minimal_pdf_for_loop();
    const model::SafetyLimits limits;
    auto preparation = model::PdfDocument::prepare_for_validation(pdf, limits);
    ASSERT_TRUE(preparation.ok()) << error::message(preparation.error());
    // Removing the page list still lets the loop finish, and the changed version shows that the
    // prepared document is passed through as it stands.
    preparation->pages.reset();
    preparation->document.version = "kept";
    auto inspected = model::into_inspections_with_syntax(std::move(preparation).value(), pdf, limits,
                                                         syntax_with_findings());
    ASSERT_TRUE(inspected.ok()) << error::message(inspected.error());
    EXPECT_EQ(inspected->first.version, "kept");
    // In the unencrypted case the syntax findings are carried into the summary unchanged.
    EXPECT_EQ(inspected->second.object_limits.integers_out_of_range, (std::vector<PdfObjectId>{PdfObjectId{5, 0}}));
    EXPECT_EQ(inspected->second.header.last_trailer_id, std::optional<std::string>("id"));
}

// ---------------------------------------------------------------------------
// Reading files

struct TempDir {
    // Directory holding the test files; the destructor removes it along with everything written
    // into it.
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/lumret-validation-XXXXXX";
        // mkdtemp replaces the XXXXXX in the writable array in place and returns that array.
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string file = path + "/" + name;
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
};

TEST(ValidationReadInput, SizesErrorsAndEndlessInputs) {
    TempDir dir;
    // 1000 bytes at a 1000-byte limit is accepted: the limit is inclusive.
    const std::string exact = dir.write("exact", std::string(1000, 'x'));
    const std::string over = dir.write("over", std::string(1001, 'x'));

    auto read = validation::read_input_file(exact, 1000);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->size(), 1000u);

    struct Row {
        std::string path;
        uint64_t limit;
        const char* message;
    };
    // Reading /dev/zero, which never ends, reports 4097 bytes at a 4096 limit, so reading stops
    // one byte past the limit. System errors carry the OS text and errno, such as 2 for a missing
    // file and 21 for a directory. The three-character path keeps its embedded NUL and is refused
    // with error 22.
    const Row rows[] = {
        {over, 1000, "input is 1001 bytes, exceeding the 1000-byte limit"},
        {"/dev/zero", 4096, "input is 4097 bytes, exceeding the 4096-byte limit"},
        {dir.path + "/missing.pdf", 1000, "could not read input: No such file or directory (os error 2)"},
        {dir.path, 1000, "could not read input: Is a directory (os error 21)"},
        {std::string("a\0b", 3), 1000, "could not read input: Invalid argument (os error 22)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        auto result = validation::read_input_file(r.path, r.limit);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(error::message(result.error()), r.message);
    }
}

// Status, size, then read: a file that cannot be opened is still refused for
// its size when it is too large, and only a file within the limit meets the
// open failure. The process's descriptor limit makes every open fail, which
// holds even for a user whom file permissions do not stop.
TEST(ValidationReadInput, SizeIsJudgedBeforeTheFileIsOpened) {
    TempDir dir;
    const std::string over = dir.write("over", std::string(1001, 'x'));
    const std::string within = dir.write("within", std::string(1000, 'x'));
    struct Row {
        std::string path;
        const char* message;
    };
    const Row rows[] = {
        {over, "input is 1001 bytes, exceeding the 1000-byte limit"},
        {within, "could not read input: Too many open files (os error 24)"},
    };
    // Kept so the original descriptor limit can be restored after each row.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest unused descriptor. Closing it again leaves that number as the next
    // one an open would take.
    const int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        struct rlimit no_more = saved;
        // A soft limit equal to the lowest free descriptor makes any new descriptor out of range,
        // so every open fails with EMFILE.
        no_more.rlim_cur = static_cast<rlim_t>(lowest_free);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &no_more), 0);
        auto result = validation::read_input_file(r.path, 1000);
        // Restored before any assertion, because a failing ASSERT returns at once and would
        // otherwise leave the process unable to open files.
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(error::message(result.error()), r.message);
    }
}

TEST(ValidationReadInput, PipeLargerThanTheLimitStopsAfterOneByteMore) {
    TempDir dir;
    const std::string fifo = dir.path + "/pipe";
    // A named pipe has no size that can be read ahead of time, so the limit can only be enforced
    // while reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer fits in the pipe's buffer, so it finishes whether or not
    // the reader drains everything.
    std::thread writer([&] {
        std::ofstream(fifo, std::ios::binary) << std::string(5000, 'p');
    });
    // Opening the FIFO for reading here lets the writer's blocking open complete. The read gives
    // up at 1001 bytes of the 5000 written.
    auto result = validation::read_input_file(fifo, 1000);
    // Joined after the read so the writer thread ends before the fifo path and the directory are
    // removed.
    writer.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error::message(result.error()), "input is 1001 bytes, exceeding the 1000-byte limit");
}

// ---------------------------------------------------------------------------
// Entry functions

std::string minimal_pdf(const std::string& xmp_body = {}) {
    lumret::testing::PdfBuilder b;
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
    // The catalog points at /Metadata only when a packet is given, so minimal_pdf() without one
    // declares no profile.
    if (!xmp_body.empty()) catalog += " /Metadata 4 0 R";
    b.object(1, catalog + " >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    if (!xmp_body.empty()) b.stream(4, "/Type /Metadata /Subtype /XML", xmp_body);
    // Equal /ID entries keep the trailer rules from failing for reasons other than the ones under
    // test.
    b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    return b.build();
}

std::string xmp_packet(const std::string& description) {
    // Declarations and properties go in as attributes of an empty rdf:Description. xmlns
    // declarations and properties such as pdfaid:part are passed in by the caller.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" " + description + "/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

TEST(ValidationEntry, UnimplementedProfilesAreRefusedBeforeAnyFileAccess) {
    const model::SafetyLimits limits;
    for (ValidationProfile profile : {ValidationProfile::PdfA4, ValidationProfile::PdfA4e, ValidationProfile::PdfA4f,
                                      ValidationProfile::PdfUa2}) {
        const std::string expected =
            "validation profile " + std::string(validation::display_name(profile)) + " is not implemented yet";
        // None of these inputs could be read or parsed. Getting the not-implemented message shows
        // the profile is checked before any file or byte access.
        auto report = validation::validate_pdf("/nonexistent/file.pdf", profile, limits);
        ASSERT_FALSE(report.ok());
        EXPECT_EQ(error::message(report.error()), expected);
        auto compliance = validation::is_pdf_compliant("/nonexistent/file.pdf", profile, limits);
        ASSERT_FALSE(compliance.ok());
        EXPECT_EQ(error::message(compliance.error()), expected);
        auto bytes = validation::validate_pdf_bytes("not a pdf", profile, limits);
        ASSERT_FALSE(bytes.ok());
        EXPECT_EQ(error::message(bytes.error()), expected);
    }
}

TEST(ValidationEntry, UndeclaredDocumentIsRefused) {
    const model::SafetyLimits limits;
    const std::string pdf = minimal_pdf();
    // No /Metadata and no given profile, so both report and compliance refuse with the
    // missing-profile error.
    auto report = validation::validate_pdf_bytes(pdf, std::nullopt, limits);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(error::message(report.error()),
              "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile");
    auto compliance = validation::is_pdf_compliant_bytes(pdf, std::nullopt, limits);
    ASSERT_FALSE(compliance.ok());
    EXPECT_EQ(compliance.error().kind, ValidationErrorKind::MissingProfile);
}

TEST(ValidationEntry, DeclaredPdfA4IsRefusedOnBothPaths) {
    const model::SafetyLimits limits;
    const std::string pdf = minimal_pdf(xmp_packet("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"4\""));
    auto report = validation::validate_pdf_bytes(pdf, std::nullopt, limits);
    ASSERT_FALSE(report.ok());
    // A declared part 4 reaches the same refusal as a given one, naming the profile's display
    // name.
    EXPECT_EQ(error::message(report.error()), "validation profile PDF/A-4 is not implemented yet");
    auto compliance = validation::is_pdf_compliant_bytes(pdf, std::nullopt, limits);
    ASSERT_FALSE(compliance.ok());
    EXPECT_EQ(error::message(compliance.error()), "validation profile PDF/A-4 is not implemented yet");
}

TEST(ValidationEntry, PathAndBytesGiveTheSameReport) {
    const model::SafetyLimits limits;
    const std::string pdf = minimal_pdf();
    TempDir dir;
    const std::string path = dir.write("doc.pdf", pdf);

    // A given profile lets the undeclared document be validated.
    auto from_bytes = validation::validate_pdf_bytes(pdf, ValidationProfile::PdfA2b, limits);
    ASSERT_TRUE(from_bytes.ok()) << error::message(from_bytes.error());
    auto with_mode = validation::validate_bytes_with_mode(pdf, ValidationProfile::PdfA2b, limits);
    ASSERT_TRUE(with_mode.ok());
    auto from_path = validation::validate_pdf(path, ValidationProfile::PdfA2b, limits);
    ASSERT_TRUE(from_path.ok());

    // Only the path entry records source_path; comparing text forms shows the reports otherwise
    // match.
    EXPECT_EQ(from_bytes->source_path, std::nullopt);
    EXPECT_EQ(from_path->source_path, path);
    EXPECT_EQ(report::text_form(*from_bytes), report::text_form(*with_mode));
    EXPECT_EQ(report::text_form(*from_bytes), report::text_form(*from_path));
    // PDF/A-2b counts 144 checks for this document.
    EXPECT_EQ(from_bytes->checks.total, 144u);
}

std::string report_text(const Result<report::ValidationReport, ValidationError>& report) {
    // Reduces a result to one comparable string, prefixing errors with "error: ", so success and
    // refusal compare the same way.
    return report.ok() ? report::text_form(*report) : "error: " + error::message(report.error());
}

std::vector<std::string> report_texts(
    const Result<std::vector<report::ValidationReport>, ValidationError>& reports) {
    // A failed multi-profile run becomes a single error string, matching how the inspection error
    // in DeclarationIsSettledBeforeTheInspections is compared.
    if (!reports.ok()) return {"error: " + error::message(reports.error())};
    std::vector<std::string> texts;
    for (const auto& report : *reports) texts.push_back(report::text_form(report));
    return texts;
}

TEST(ValidationEntry, OneInspectionGivesEveryProfilesReport) {
    const model::SafetyLimits limits;
    const std::string declares_both = minimal_pdf(
        xmp_packet("xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"2\" pdfaid:conformance=\"U\" "
                   "xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" pdfuaid:part=\"1\""));
    std::vector<ValidationProfile> implemented;
    std::vector<std::string> separate;
    for (ValidationProfile profile : kAllProfiles) {
        if (!validation::is_implemented(profile)) continue;
        implemented.push_back(profile);
        // One separate single-profile run per implemented profile, in kAllProfiles order.
        separate.push_back(report_text(validation::validate_pdf_bytes(declares_both, profile, limits)));
    }
    // Passing the whole list gives the same reports, in the same order, as the separate runs.
    EXPECT_EQ(report_texts(validation::validate_pdf_bytes_profiles(declares_both, implemented, limits)), separate);

    // The declared parts, PDF/A first; validate_pdf still refuses the double declaration.
    EXPECT_EQ(report_texts(validation::validate_pdf_bytes_profiles(declares_both, std::nullopt, limits)),
              (std::vector<std::string>{separate[4], separate[8]}));
    EXPECT_EQ(report_text(validation::validate_pdf_bytes(declares_both, std::nullopt, limits)),
              "error: document has an invalid validation profile declaration: both PDF/A and PDF/UA identification "
              "schemas are present");

    // A document that declares nothing takes the default.
    const std::string undeclared = minimal_pdf();
    // The default profile applies only because the document declares nothing, and it matches
    // giving that profile directly.
    EXPECT_EQ(report_texts(validation::validate_pdf_bytes_profiles(undeclared, std::nullopt, limits,
                                                                   ValidationProfile::PdfA3a)),
              (std::vector<std::string>{report_text(
                  validation::validate_pdf_bytes(undeclared, ValidationProfile::PdfA3a, limits))}));
    EXPECT_EQ(report_text(validation::validate_pdf_bytes(undeclared, std::nullopt, limits, ValidationProfile::PdfA3a)),
              report_text(validation::validate_pdf_bytes(undeclared, ValidationProfile::PdfA3a, limits)));

    TempDir dir;
    const std::string path = dir.write("both.pdf", declares_both);
    const auto by_path = validation::validate_pdf_profiles(path, std::nullopt, limits);
    ASSERT_TRUE(by_path.ok());
    ASSERT_EQ(by_path->size(), 2u);
    // Every report from a path run carries the path.
    for (const auto& report : *by_path) EXPECT_EQ(report.source_path, path);
}

TEST(ValidationEntry, DeclarationIsSettledBeforeTheInspections) {
    // Content over the stream limit: the content pass would fail.
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
    // 200 spaces plus drawing operators exceed the 100-byte decoded-stream limit set below.
    b.stream(4, "", std::string(200, ' ') + "0 0 m 10 10 l S");
    b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    const std::string pdf = b.build();
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 100;
    const std::string missing =
        "error: document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile";
    // Without a profile, the missing declaration is reported before the content inspection can
    // fail.
    EXPECT_EQ(report_text(validation::validate_pdf_bytes(pdf, std::nullopt, limits)), missing);
    EXPECT_EQ(report_texts(validation::validate_pdf_bytes_profiles(pdf, std::nullopt, limits)),
              std::vector<std::string>{missing});
    const auto compliance = validation::is_pdf_compliant_bytes(pdf, std::nullopt, limits);
    ASSERT_FALSE(compliance.ok());
    EXPECT_EQ(compliance.error().kind, ValidationErrorKind::MissingProfile);
    // With a profile to validate against, the inspection's error ends the run.
    const std::string over = "error: a content stream exceeds the decoded-size limit of 100 bytes";
    // A default or explicit profile lets the inspection run, and its size error ends the run. The
    // list form returns one error rather than one per profile.
    EXPECT_EQ(report_text(validation::validate_pdf_bytes(pdf, std::nullopt, limits, ValidationProfile::PdfUa1)), over);
    EXPECT_EQ(report_texts(validation::validate_pdf_bytes_profiles(
                  pdf, std::vector<ValidationProfile>{ValidationProfile::PdfA1b, ValidationProfile::PdfUa1}, limits)),
              std::vector<std::string>{over});
}

TEST(ValidationEntry, ComplianceNamesTheProfileUsed) {
    const model::SafetyLimits limits;
    const std::string ua2 =
        minimal_pdf(xmp_packet("xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" pdfuaid:part=\"2\""));
    // The given profile wins; the identification fails it at once.
    auto given = validation::is_pdf_compliant_bytes(ua2, ValidationProfile::PdfUa1, limits);
    ASSERT_TRUE(given.ok()) << error::message(given.error());
    EXPECT_EQ(*given, (validation::ComplianceResult{ValidationProfile::PdfUa1, false}));

    const std::string ua1 =
        minimal_pdf(xmp_packet("xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\" pdfuaid:part=\"1\""));
    // Taking the declared profile, the result names PDF/UA-1, and the minimal document is judged
    // not compliant.
    auto declared = validation::is_pdf_compliant_bytes(ua1, std::nullopt, limits);
    ASSERT_TRUE(declared.ok()) << error::message(declared.error());
    EXPECT_EQ(declared->profile, ValidationProfile::PdfUa1);
    EXPECT_FALSE(declared->is_compliant);
}

// A packet declaring PDF/A-`part` B, with pdf:Trapped and pdfaid:year,
// neither in the predefined table, and the extension schemas `schemas`.
std::string xmp_with_extra_properties(const std::string& part, const std::string& schemas,
                                      const std::string& year = "2011") {
    // Properties are written as elements here, unlike xmp_packet, so pdfaid:year and pdf:Trapped
    // appear as properties the predefined table does not list.
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
           " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\""
           " xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
           " xmlns:pdfaSchema=\"http://www.aiim.org/pdfa/ns/schema#\""
           " xmlns:pdfaProperty=\"http://www.aiim.org/pdfa/ns/property#\">"
           "<pdfaid:part>" + part + "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
           "<pdfaid:year>" + year + "</pdfaid:year><pdf:Trapped>False</pdf:Trapped>" + schemas +
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

std::string schema_declaring(const std::string& ns, const std::string& name, const std::string& type) {
    // One extension schema entry with prefix "p" that declares a single property of the given name
    // and value type in namespace ns.
    return "<rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>S</pdfaSchema:schema>"
           "<pdfaSchema:namespaceURI>" + ns + "</pdfaSchema:namespaceURI><pdfaSchema:prefix>p</pdfaSchema:prefix>"
           "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
           "<pdfaProperty:name>" + name + "</pdfaProperty:name>"
           "<pdfaProperty:valueType>" + type + "</pdfaProperty:valueType>"
           "<pdfaProperty:category>internal</pdfaProperty:category>"
           "<pdfaProperty:description>d</pdfaProperty:description>"
           "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li>";
}

std::vector<std::string> xmp_rule_ids(const report::ValidationReport& report) {
    // Keeps only identifiers containing "-XMP-", so failures of the minimal document outside the
    // metadata rules do not affect these comparisons.
    std::vector<std::string> ids;
    for (const auto& id : rule_ids(report))
        if (id.find("-XMP-") != std::string::npos) ids.push_back(id);
    return ids;
}

// Properties a packet adds to predefined namespaces pass every metadata
// rule once its extension schemas declare them, under both PDF/A parts.
TEST(ValidationEntry, DeclaredAdditionsToPredefinedSchemas) {
    const model::SafetyLimits limits;
    // Declares Trapped as Text in the pdf namespace and year as Integer in the pdfaid namespace,
    // covering both extra properties.
    const std::string declared = "<pdfaExtension:schemas><rdf:Bag>" +
                                 schema_declaring("http://ns.adobe.com/pdf/1.3/", "Trapped", "Text") +
                                 schema_declaring("http://www.aiim.org/pdfa/ns/id/", "year", "Integer") +
                                 "</rdf:Bag></pdfaExtension:schemas>";
    const struct {
        const char* what;
        std::string packet;
        std::vector<std::string> ids;
    } rows[] = {
        {"1b undeclared", xmp_with_extra_properties("1", ""),
         {"PDFA1B-XMP-PREDEFINED-PROPERTY-001", "PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001"}},
        {"2b undeclared", xmp_with_extra_properties("2", ""),
         {"PDFA2B-XMP-PREDEFINED-PROPERTY-001", "PDFA2B-XMP-PREDEFINED-VALUE-TYPE-001",
          "PDFA2B-XMP-PROPERTY-DEFINITION-001"}},
        {"1b declared", xmp_with_extra_properties("1", declared), {}},
        {"2b declared", xmp_with_extra_properties("2", declared), {}},
        {"2b declared, value of another type", xmp_with_extra_properties("2", declared, "soon"),
         {"PDFA2B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001"}},
    };
    for (const auto& row : rows) {
        // No profile is given, so the pdfaid:part inside each packet chooses 1b or 2b.
        auto report = validation::validate_pdf_bytes(minimal_pdf(row.packet), std::nullopt, limits);
        ASSERT_TRUE(report.ok()) << row.what << ": " << error::message(report.error());
        EXPECT_EQ(xmp_rule_ids(*report), row.ids) << row.what;
    }
}

TEST(ValidationEntry, InputOverTheLimitIsRefused) {
    model::SafetyLimits limits;
    const std::string pdf = minimal_pdf();
    // One byte under the input's size. The message then states both numbers, for example 500 bytes
    // against a 499-byte limit.
    limits.max_input_size = pdf.size() - 1;
    auto report = validation::validate_pdf_bytes(pdf, ValidationProfile::PdfA1b, limits);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(error::message(report.error()), "input is " + std::to_string(pdf.size()) + " bytes, exceeding the " +
                                                  std::to_string(pdf.size() - 1) + "-byte limit");
    TempDir dir;
    auto from_path = validation::validate_pdf(dir.write("doc.pdf", pdf), ValidationProfile::PdfA1b, limits);
    ASSERT_FALSE(from_path.ok());
    // The path entry refuses with the same message as the byte entry.
    EXPECT_EQ(error::message(from_path.error()), error::message(report.error()));
}

}  // namespace

// The document features pass and the logical structure: small generated
// files through the whole validation, judged by rule identifier per profile,
// and the pass's own record where the report cannot show a detail.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document_features.h"
#include "error.h"
#include "finding_list_text.h"
#include "memory_account.h"
#include "page_tree.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "rule_outcome.h"
#include "validation.h"
#include "work_budget.h"

namespace {

using namespace lumret;
using validation::ValidationProfile;

// Runs the document features pass on small generated one-page files and checks the results. Each
// test builds a File from catalog extras, a structure tree root (object 5), and extra objects and
// streams. It then takes one of two routes. The first runs the whole validation through validate
// or validate_bytes and checks which rule identifiers fail under each profile. The second calls
// document_features::inspect through inspect() and reads the summary's flags and finding lists.
// expect_rules is the common pass/fail check, and ids() reduces a finding list to its first object
// number. The six constants below name the profiles compared: three level-A, two level-B and
// PDF/UA-1.
constexpr ValidationProfile k1a = ValidationProfile::PdfA1a;
constexpr ValidationProfile k2a = ValidationProfile::PdfA2a;
constexpr ValidationProfile k3a = ValidationProfile::PdfA3a;
constexpr ValidationProfile k1b = ValidationProfile::PdfA1b;
constexpr ValidationProfile k2b = ValidationProfile::PdfA2b;
constexpr ValidationProfile kUa = ValidationProfile::PdfUa1;

using File = lumret::testing::OnePageFile;

// A one-page tagged file: marked, its StructTreeRoot object 5 (`root`), the
// test's own objects from 6 on.
File tagged(const std::string& root = "<< /Type /StructTreeRoot >>") {
    // Assigning catalog_extra replaces the default catalog text. Callers that append with += keep
    // the MarkInfo and StructTreeRoot entries; callers that assign, like the per-profile tagging
    // rows, drop them.
    File f;
    // /Marked true is written directly in the catalog, and the root is a reference to object 5,
    // which the builder fills from struct_tree_root.
    f.catalog_extra = "/MarkInfo << /Marked true >> /StructTreeRoot 5 0 R";
    f.struct_tree_root = root;
    return f;
}

// A structure element written inline, its parent the root: /S, /K kids, extra entries.
std::string el(const std::string& type, const std::string& kids = "", const std::string& extra = "") {
    // Every element names object 5 as /P, even when nested deep. The placement rows still pass
    // nested elements, so those rules go by where an element sits in a /K, not by its /P.
    std::string out = "<< /S /" + type + " /P 5 0 R";
    // An empty kids string writes no /K at all, not an empty array. For example, el("P") gives "<<
    // /S /P /P 5 0 R >>" and el("L", el("LI")) gives an L whose /K is a one-entry array.
    if (!kids.empty()) out += " /K [" + kids + "]";
    // Extra entries are appended as written after a space, e.g. "/Alt (x)" or an /A attribute
    // dictionary.
    if (!extra.empty()) out += " " + extra;
    return out + " >>";
}

// A StructTreeRoot with these kids and extra entries (a /RoleMap, say).
std::string root_with(const std::string& kids, const std::string& extra = "") {
    // The extra text is placed after /K even when empty, so root_with("6 0 R") gives a root with
    // /K [6 0 R] and a double space before the closing brackets.
    return "<< /Type /StructTreeRoot /K [" + kids + "] " + extra + " >>";
}

using Outcome = lumret::testing::RuleOutcome;

// Runs the full validation on raw bytes. If the report is not ok, the test fails with its error
// message and the outcome has no failures, so has() then answers false for every rule.
Outcome validate_bytes(const std::string& bytes, ValidationProfile profile, model::SafetyLimits limits = {}) {
    // Default-constructed SafetyLimits apply unless a caller passes its own. The walk tests show
    // the default reference depth is 256.
    auto report = validation::validate_pdf_bytes(bytes, profile, limits);
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : error::message(report.error()));
    Outcome out{profile, {}, {}};
    // Failures are copied only from an ok report, so an errored run can never appear to satisfy a
    // "fails" expectation.
    if (report.ok()) out.failures = report->failures;
    return out;
}

// The file's bytes are rebuilt on every call, so a test that edits a File between calls validates
// the edited version.
Outcome validate(const File& file, ValidationProfile profile, model::SafetyLimits limits = {}) {
    return validate_bytes(file.build(), profile, limits);
}

// Unlike validate, an error does not fail the test here. It returns the literal "no error" on
// success, or the error's message so tests can compare its exact text.
std::string error_of(const File& file, ValidationProfile profile, model::SafetyLimits limits = {}) {
    auto report = validation::validate_pdf_bytes(file.build(), profile, limits);
    if (report.ok()) return "no error";
    return error::message(report.error());
}

// The pass's record for a file, for details the report aggregates away.
// With `allowance`, the pass runs in a run whose memory account allows that
// many bytes and whose budget is `budget` units, and `most_held` (when
// given) receives the most it held.
document_features::DocumentFeatureSummary inspect(const File& file, std::optional<uint64_t> allowance = std::nullopt,
                                                  uint64_t* most_held = nullptr, uint64_t budget = UINT64_MAX) {
    // Loads the document directly, outside validate_pdf_bytes. The catalog must be object 1
    // generation 0 and a dictionary, because the results of find and as_dictionary are used
    // directly.
    const std::string bytes = file.build();
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.ok());
    if (!document.ok()) return {};
    const pdf::Dictionary* catalog = document->find(pdf::ObjectRef{1, 0})->as_dictionary();
    // Pages are collected with default limits before the optional Scope opens. Only
    // document_features::inspect then runs under the limited memory account and work budget.
    auto pages = page_tree::collect_pages(*document, *catalog, model::SafetyLimits{});
    EXPECT_TRUE(pages.ok());
    // Without an allowance, no Scope is opened here and most_held is left untouched.
    std::optional<work_budget::Scope> run;
    if (allowance) {
        // The Scope takes the work budget, and the helper then caps its memory account at the
        // allowance. Both stay in force until run is destroyed when the function returns.
        run.emplace(budget);
        lumret::testing::limit_memory_account(*run, *allowance);
    }
    // The pass gets default SafetyLimits. Tests that need other limits go through validate or
    // error_of instead.
    auto summary = document_features::inspect(*document, *pages, model::SafetyLimits{});
    EXPECT_TRUE(summary.ok()) << (summary.ok() ? "" : error::message(summary.error()));
    // most_memory_held is read from the scope's own account after the pass, so it is the peak held
    // during the whole inspect call.
    if (run && most_held) *most_held = run->own.most_memory_held;
    // On error, an empty summary is returned. Its lists are empty, so ids() comparisons on it read
    // "".
    return summary.ok() ? std::move(*summary) : document_features::DocumentFeatureSummary{};
}

// What the report reads of a list: the first finding's object number, "+"
// when not every finding equals it.
std::string ids(const report::FindingList& findings) { return lumret::testing::first_ids(findings); }

using Rules = std::set<std::string>;

// Set difference, used to build the "passes" side of a row from a rule family minus the row's
// expected failures. For example, {marked, root} - {marked} gives {root}.
Rules operator-(const Rules& a, const Rules& b) {
    Rules out;
    for (const std::string& x : a)
        if (!b.count(x)) out.insert(x);
    return out;
}

// Expects each rule of `fails` to fail and each of `passes` to pass.
void expect_rules(const File& file, ValidationProfile profile, const Rules& fails, const Rules& passes) {
    // Validates once and checks both lists against that one outcome. A rule listed in both fails
    // and passes would always fail the test.
    const Outcome outcome = validate(file, profile);
    for (const std::string& id : fails) EXPECT_TRUE(outcome.has(id)) << id << " should fail";
    for (const std::string& id : passes) EXPECT_FALSE(outcome.has(id)) << id << " should pass";
}

// ---------------------------------------------------------------------------
// Tagging, structure tree root and role map, per profile

TEST(DocumentFeaturesTagging, MarkInfoAndStructTreeRootPerProfile) {
    // The level-A identifiers carry the PDFA1A prefix under all three level-A profiles; the loop
    // checks them under k1a, k2a and k3a alike.
    const std::string marked = "PDFA1A-TAGGED-DOCUMENT-001", root = "PDFA1A-STRUCT-TREE-ROOT-001";
    const std::string ua_tagged = "PDFUA1-TAGGED-DOCUMENT-001", ua_root = "PDFUA1-STRUCT-TREE-ROOT-001";
    struct Row {
        std::string name, catalog_extra;
        Rules level_a, ua;  // failing among the four rules above
    };
    // Object 6 is a MarkInfo-style dictionary with /Marked true and object 7 is an array. The "by
    // reference" and "an array" rows point at them.
    const std::vector<Row> rows = {
        {"tagged", "/MarkInfo << /Marked true >> /StructTreeRoot 5 0 R", {}, {}},
        {"no MarkInfo", "/StructTreeRoot 5 0 R", {marked}, {ua_tagged}},
        {"Marked false", "/MarkInfo << /Marked false >> /StructTreeRoot 5 0 R", {marked}, {ua_tagged}},
        {"Marked not a boolean", "/MarkInfo << /Marked 1 >> /StructTreeRoot 5 0 R", {marked}, {ua_tagged}},
        {"Marked by reference", "/MarkInfo 6 0 R /StructTreeRoot 5 0 R", {}, {}},
        {"MarkInfo to a missing object", "/MarkInfo 90 0 R /StructTreeRoot 5 0 R", {marked}, {ua_tagged}},
        {"no StructTreeRoot", "/MarkInfo << /Marked true >>", {root}, {ua_root}},
        {"StructTreeRoot null", "/MarkInfo << /Marked true >> /StructTreeRoot null", {root}, {ua_root}},
        // Present but unusable: the level-A rule wants a dictionary, PDF/UA only the entry.
        {"StructTreeRoot dangling", "/MarkInfo << /Marked true >> /StructTreeRoot 90 0 R", {root}, {}},
        {"StructTreeRoot an array", "/MarkInfo << /Marked true >> /StructTreeRoot 7 0 R", {root}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // tagged() is only a base here. Its catalog_extra is replaced by each row's own text on
        // the next line.
        File f = tagged();
        f.catalog_extra = row.catalog_extra;
        f.objects = {{6, "<< /Marked true >>"}, {7, "[1 2]"}};
        // All three level-A profiles must agree on each row. The passes set is the pair of level-A
        // rules minus the row's expected failures.
        for (ValidationProfile p : {k1a, k2a, k3a})
            expect_rules(f, p, row.level_a, Rules{marked, root} - row.level_a);
        // PDF/UA-1 checks its own pair of identifiers. Its row column differs from level A only
        // for the dangling and array roots, which it accepts because it asks only for the entry.
        expect_rules(f, kUa, row.ua, Rules{ua_tagged, ua_root} - row.ua);
        // Level B does not ask for tagging.
        expect_rules(f, k2b, {}, {marked, root});
    }
}

// The catalog flags and identifiers as the pass records them: present
// versus null, direct versus indirect, and what each entry resolves to.
TEST(DocumentFeaturesTagging, CatalogFlagsAndIdentifiers) {
    // Each tri-state field prints as 0, 1 or 2. The rows show 2 wherever MarkInfo is absent or
    // /Marked is not a boolean, and 0 where /Marked is false.
    struct Row {
        std::string name, catalog_extra;
        std::string flags;  // has_mark_info, marked, mark_info_id, has_struct_tree_root, usable,
                            // struct_tree_root_id, has_catalog_lang, has_embedded_files, has_oc_properties
    };
    // Reading a row: "0 2 90 0 0 - 0 0 0" for a MarkInfo pointing at missing object 90 means no
    // MarkInfo, /Marked unknown, yet 90 still recorded as mark_info_id. The rows also show these
    // cases. A stream's dictionary counts neither as MarkInfo nor as /Names. A root that is an
    // array, a stream or dangling is present but not usable. A dangling /Lang counts as present
    // while a null one does not. An empty EmbeddedFiles dictionary still counts.
    const std::vector<Row> rows = {
        {"tagged", "/MarkInfo << /Marked true >> /StructTreeRoot 5 0 R", "1 1 - 1 1 5 0 0 0"},
        {"MarkInfo to a missing object", "/MarkInfo 90 0 R", "0 2 90 0 0 - 0 0 0"},
        {"MarkInfo by reference", "/MarkInfo 6 0 R", "1 0 6 0 0 - 0 0 0"},
        {"Marked not a boolean", "/MarkInfo << /Marked 1 >>", "1 2 - 0 0 - 0 0 0"},
        {"MarkInfo a stream", "/MarkInfo 7 0 R", "0 2 7 0 0 - 0 0 0"},
        {"StructTreeRoot null", "/StructTreeRoot null", "0 2 - 0 0 - 0 0 0"},
        {"StructTreeRoot an array", "/StructTreeRoot 8 0 R", "0 2 - 1 0 8 0 0 0"},
        {"StructTreeRoot a stream", "/StructTreeRoot 7 0 R", "0 2 - 1 0 7 0 0 0"},
        {"StructTreeRoot dangling", "/StructTreeRoot 90 0 R", "0 2 - 1 0 90 0 0 0"},
        {"Lang null", "/Lang null", "0 2 - 0 0 - 0 0 0"},
        {"Lang dangling", "/Lang 90 0 R", "0 2 - 0 0 - 1 0 0"},
        {"EmbeddedFiles null", "/Names << /EmbeddedFiles null >>", "0 2 - 0 0 - 0 0 0"},
        {"EmbeddedFiles empty", "/Names << /EmbeddedFiles << >> >>", "0 2 - 0 0 - 0 1 0"},
        {"Names a stream", "/Names 9 0 R", "0 2 - 0 0 - 0 0 0"},
        {"OCProperties dangling", "/OCProperties 90 0 R", "0 2 - 0 0 - 0 0 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh File rather than tagged(), so the row's catalog_extra is the catalog's only
        // extra content while struct_tree_root still fills object 5.
        File f;
        f.catalog_extra = row.catalog_extra;
        f.struct_tree_root = "<< /Type /StructTreeRoot >>";
        // Object 6 has /Marked false, so the by-reference row records marked 0 with mark_info_id
        // 6. Object 8 is the array used as a root.
        f.objects = {{6, "<< /Marked false >>"}, {8, "[1 2]"}};
        // Streams 7 and 9 carry MarkInfo-like and Names-like dictionaries with empty data. Rows
        // pointing at them show that such a stream is not read as those catalog entries.
        f.streams = {{7, {"/Marked true", ""}}, {9, {"/EmbeddedFiles << >>", ""}}};
        const auto s = inspect(f);
        // Prints only the object number of a recorded identifier, or "-" when none was recorded.
        auto id = [](const std::optional<model::PdfObjectId>& i) {
            return i ? std::to_string(i->object_number) : std::string("-");
        };
        // std::to_string prints bools and tri-states as integers, which gives the 0, 1 and 2
        // digits compared with the row.
        const std::string flags = std::to_string(s.has_mark_info) + " " + std::to_string(s.marked) + " " +
                                  id(s.mark_info_id) + " " + std::to_string(s.has_struct_tree_root) + " " +
                                  std::to_string(s.struct_tree_root_usable) + " " + id(s.struct_tree_root_id) + " " +
                                  std::to_string(s.has_catalog_lang) + " " + std::to_string(s.has_embedded_files) +
                                  " " + std::to_string(s.has_oc_properties);
        EXPECT_EQ(flags, row.flags);
    }
}

// Without a catalog dictionary the pass records nothing but the trailer's
// /Root reference, and its tri-states say absent.
TEST(DocumentFeaturesTagging, NoCatalogDictionaryGivesAnEmptySummary) {
    // Object 1 is an array that merely starts with /Type /Catalog, so the trailer's /Root resolves
    // to something that is not a dictionary.
    lumret::testing::PdfBuilder b;
    b.object(1, "[/Type /Catalog]");
    b.trailer = "/Root 1 0 R";
    auto document = pdf::load(b.build(), pdf::LoadOptions{});
    ASSERT_TRUE(document.ok());
    // An empty page list is passed, since there is no usable catalog to collect pages from.
    auto summary = document_features::inspect(*document, {}, model::SafetyLimits{});
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->catalog_id, (model::PdfObjectId{1, 0}));
    // The three tri-states are compared as one vector, so a single assertion shows all three
    // values when it fails. Each must read 2.
    EXPECT_EQ(std::vector<int>({summary->marked, summary->suspects, summary->display_doc_title}),
              std::vector<int>({2, 2, 2}));
    EXPECT_FALSE(summary->has_struct_tree_root || summary->has_mark_info || summary->has_catalog_lang);
}

// The MarkInfo finding names object 6, the entry's target holding /Marked false. Assigning
// catalog_extra also drops StructTreeRoot, and that finding is reported against the catalog, 1 0.
TEST(DocumentFeaturesTagging, FailuresCarryTheEntryOrTheCatalog) {
    File f = tagged();
    f.catalog_extra = "/MarkInfo 6 0 R";
    f.objects = {{6, "<< /Marked false >>"}};
    const Outcome indirect = validate(f, k1a);
    EXPECT_EQ(indirect.object("PDFA1A-TAGGED-DOCUMENT-001"), "6 0");
    EXPECT_EQ(indirect.object("PDFA1A-STRUCT-TREE-ROOT-001"), "1 0");
    EXPECT_EQ(indirect.message("PDFA1A-TAGGED-DOCUMENT-001"),
              "the document catalog MarkInfo dictionary must contain boolean /Marked true");
}

// Each row is checked under level A with the PDFA1A- prefix and under PDF/UA-1 with the PDFUA1-
// prefix, using the same rule suffixes. The two profiles must flag exactly the same subset of the
// three rules.
TEST(DocumentFeaturesRoleMap, FlagsPerRoleMap) {
    const std::string cycle = "STRUCT-TREE-ROLE-MAP-CYCLE-001", unresolved = "STRUCT-TREE-ROLE-MAP-001",
                      standard = "STRUCT-TREE-ROLE-MAP-STANDARD-001";
    struct Row {
        std::string name, role_map, kids;
        Rules fails;  // among the three above
    };
    // Worked cases: /P /P maps a standard type to itself and counts as a cycle, not as a remap. /A
    // /B alone stops at B, which is neither standard nor mapped, so A is unresolved. A string
    // value (Sect) is not a name and is ignored, leaving A unresolved.
    const std::vector<Row> rows = {
        {"standard types only", "", el("P"), {}},
        {"unmapped custom type", "", el("Chapter"), {unresolved}},
        {"custom type mapped", "/RoleMap << /Chapter /Sect >>", el("Chapter"), {}},
        {"standard type remapped", "/RoleMap << /P /Span >>", el("P"), {standard}},
        {"standard type mapped to itself", "/RoleMap << /P /P >>", el("P"), {cycle}},
        {"two types mapped to each other", "/RoleMap << /A /B /B /A >>", el("A"), {cycle}},
        {"chain leaving the map", "/RoleMap << /A /B >>", el("A"), {unresolved}},
        {"string value ignored", "/RoleMap << /A (Sect) >>", el("A"), {unresolved}},
        {"role map as a stream", "/RoleMap 6 0 R", el("Chapter"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        f.struct_tree_root = root_with(row.kids, row.role_map);
        // Object 6 is a stream whose dictionary maps Chapter to Sect. The stream row expects no
        // unresolved finding for Chapter, so the role map is read from that stream's dictionary.
        f.objects = {{6, "<< /Chapter /Sect /Length 0 >>\nstream\n\nendstream"}};
        for (ValidationProfile p : {k1a, kUa}) {
            const Outcome outcome = validate(f, p);
            const std::string prefix = p == kUa ? "PDFUA1-" : "PDFA1A-";
            for (const std::string& rule : {cycle, unresolved, standard})
                EXPECT_EQ(outcome.has(prefix + rule), row.fails.count(rule) > 0) << prefix + rule;
        }
    }
}

// Chains of the role map judged against the lookup bound: a type resolves
// only when its standard type is reached within the bound's rounds, a loop
// counts only when it closes within the bound, and a bound of 0 resolves nothing.
TEST(DocumentFeaturesRoleMap, ChainsAreFollowedWithinTheBound) {
    // Worked bounds: a type n lookups from a standard type needs a bound of at least n+1. P alone
    // needs 1. B, two lookups from P, resolves at 3. A, three lookups away, gives nothing at 3 and
    // P at 4. Unresolvable follows the same count. In A→B→X, X is reached after two lookups, so A
    // is unresolvable at bound 3 but not at 2.
    struct Row {
        std::string name, role_map;
        uint64_t bound;
        std::string type;
        std::string resolves;  // "" for none
        bool unresolvable, cycle;
    };
    // The cycle column is a fact about the whole map, not about the queried type. Zed is unknown
    // yet cycle is true beside the A/B loop. Q resolves to P while Q→P→Q still closes a loop
    // within bound 3.
    const std::vector<Row> rows = {
        {"standard type", "<< >>", 1, "P", "P", false, false},
        {"bound 0 resolves nothing", "<< >>", 0, "P", "", false, false},
        {"unknown type", "<< >>", 1, "Zed", "", true, false},
        {"unknown type, bound 0", "<< >>", 0, "Zed", "", false, false},
        {"three lookups, bound 3", "<< /A /B /B /C /C /P >>", 3, "A", "", false, false},
        {"three lookups, bound 4", "<< /A /B /B /C /C /P >>", 4, "A", "P", false, false},
        {"middle of a chain", "<< /A /B /B /C /C /P >>", 3, "B", "P", false, false},
        {"leaves the map in round 2, bound 2", "<< /A /B /B /X >>", 2, "A", "", false, false},
        {"leaves the map in round 2, bound 3", "<< /A /B /B /X >>", 3, "A", "", true, false},
        {"standard self-map, bound 1", "<< /P /P >>", 1, "P", "P", false, false},
        {"standard self-map, bound 2", "<< /P /P >>", 2, "P", "P", false, true},
        {"two-type loop, bound 2", "<< /A /B /B /A >>", 2, "A", "", false, false},
        {"two-type loop, bound 3", "<< /A /B /B /A >>", 3, "A", "", false, true},
        {"chain into a loop", "<< /A /B /B /C /C /B >>", 3, "A", "", false, true},
        {"chain into a loop, short bound", "<< /A /B /B /C /C /B >>", 2, "A", "", false, false},
        {"loop through a standard type", "<< /Q /P /P /Q >>", 3, "Q", "P", false, true},
        {"unknown type beside a loop", "<< /A /B /B /A >>", 5, "Zed", "", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The role map stands alone as object 30 in a minimal document rather than inside a
        // structure tree.
        auto b = lumret::testing::minimal_document();
        b.object(30, row.role_map);
        auto document = pdf::load(b.build(), pdf::LoadOptions{});
        ASSERT_TRUE(document.ok());
        // The map is passed as a reference to object 30, so build_role_map resolves it through the
        // document. The same bound is used here and in the two lookups below.
        auto facts = document_features::build_role_map(*document, pdf::Object{pdf::ObjectRef{30, 0}}, row.bound, 256);
        ASSERT_TRUE(facts.ok());
        // An empty optional is compared as the empty string, which the rows write for "resolves to
        // nothing".
        const auto resolved = document_features::resolved_standard_type(row.type, facts->map, row.bound);
        EXPECT_EQ(resolved ? std::string(*resolved) : std::string(), row.resolves);
        EXPECT_EQ(document_features::is_unresolvable_structure_type(row.type, facts->map, row.bound), row.unresolvable);
        EXPECT_EQ(facts->cycle, row.cycle);
    }
}

// ---------------------------------------------------------------------------
// Element rules (PDF/UA-1 only)

struct ElementRow {
    std::string name;
    std::string kids;
    std::string role_map;
    Rules fails, passes;
};

// Each row is validated twice. Under PDF/UA-1 its listed outcomes must hold, and under PDF/A-2a
// none of its expected failures may appear among the failures.
void expect_element_rows(const std::vector<ElementRow>& rows) {
    for (const ElementRow& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        f.struct_tree_root = root_with(row.kids, row.role_map);
        expect_rules(f, kUa, row.fails, row.passes);
        // These rules belong to PDF/UA-1: level A never reports them.
        const Outcome a = validate(f, k2a);
        // Checks every PDF/A-2a failure against every expected PDF/UA-1 failure, so an identifier
        // leaking into level A fails the test.
        for (const std::string& id : row.fails)
            for (const auto& failure : a.failures) EXPECT_NE(failure.rule_id, id);
    }
}

TEST(DocumentFeaturesElements, PlacementUnderTheRightParent) {
    // The rows show four things. A TR misplaced under the root fails only its own rule; its TD kid
    // still passes. A custom Body mapped to TBody is a valid TR parent, so parents go through the
    // role map. A TD outside a TR also breaks the Table's kids rule. For /P, only an absent or
    // null value fails; one naming a missing object passes.
    expect_element_rows({
        {"TR under the root", el("TR", el("TD")), "", {"PDFUA1-TR-PARENT-001"}, {"PDFUA1-TD-PARENT-001"}},
        {"TR under a custom body", el("Table", el("Body", el("TR", el("TD")))), "/RoleMap << /Body /TBody >>", {},
         {"PDFUA1-TR-PARENT-001", "PDFUA1-TBODY-PARENT-001"}},
        {"TD outside TR", el("Table", el("TD")), "", {"PDFUA1-TD-PARENT-001", "PDFUA1-TABLE-KIDS-001"}, {}},
        {"TH outside TR", el("Sect", el("TH")), "", {"PDFUA1-TH-PARENT-001"}, {}},
        {"LI outside L", el("Sect", el("LI")), "", {"PDFUA1-LI-PARENT-001"}, {}},
        {"LBody outside LI", el("L", el("LBody")), "", {"PDFUA1-LBODY-PARENT-001", "PDFUA1-L-KIDS-001"}, {}},
        {"THead outside Table", el("Div", el("THead", el("TR"))), "", {"PDFUA1-THEAD-PARENT-001"}, {}},
        {"TBody outside Table", el("TBody", el("TR")), "", {"PDFUA1-TBODY-PARENT-001"}, {}},
        {"TFoot outside Table", el("TFoot", el("TR")), "", {"PDFUA1-TFOOT-PARENT-001"}, {}},
        {"TOCI under the root", el("TOCI"), "", {"PDFUA1-TOCI-PARENT-001"}, {}},
        // The TOCI placement reads /S as written: a mapped item is outside it.
        {"mapped TOCI under the root", el("Item"), "/RoleMap << /Item /TOCI >>", {}, {"PDFUA1-TOCI-PARENT-001"}},
        {"well-formed list", el("L", el("Caption") + el("LI", el("Lbl") + el("LBody")) + el("LI")), "", {},
         {"PDFUA1-L-CAPTION-001", "PDFUA1-L-KIDS-001", "PDFUA1-LI-KIDS-001", "PDFUA1-LI-PARENT-001",
          "PDFUA1-LBODY-PARENT-001"}},
        {"missing /P", "<< /S /P >>", "", {"PDFUA1-STRUCT-ELEMENT-PARENT-001"}, {}},
        {"/P null", "<< /S /P /P null >>", "", {"PDFUA1-STRUCT-ELEMENT-PARENT-001"}, {}},
        {"/P to a missing object", "<< /S /P /P 90 0 R >>", "", {}, {"PDFUA1-STRUCT-ELEMENT-PARENT-001"}},
    });
}

TEST(DocumentFeaturesElements, KidsAndCaptions) {
    // Unresolved kids are treated differently here: they fail the L and TOC kids rules but pass
    // the TR kids rule. An MCID before a Caption does not make the Caption late. Two Captions,
    // first and last, fail only the count rule, while one between rows fails only the position
    // rule. Two TFoots with no TBody fail both the count and TBody rules.
    expect_element_rows({
        {"L with a late Caption", el("L", el("LI") + el("Caption")), "", {"PDFUA1-L-CAPTION-001"},
         {"PDFUA1-L-KIDS-001"}},
        // A marked-content identifier is not a structure kid.
        {"L with MCID before its Caption", el("L", "0 " + el("Caption") + el("LI")), "", {},
         {"PDFUA1-L-CAPTION-001"}},
        {"L with a P", el("L", el("LI") + el("P")), "", {"PDFUA1-L-KIDS-001"}, {}},
        {"L with an unresolved kid", el("L", el("LI") + el("Custom")), "", {"PDFUA1-L-KIDS-001"}, {}},
        {"LI with a P", el("L", el("LI", el("P"))), "", {"PDFUA1-LI-KIDS-001"}, {}},
        {"TR with a P", el("Table", el("TR", el("TD") + el("P"))), "", {"PDFUA1-TR-KIDS-001"}, {}},
        {"TR with an unresolved kid", el("Table", el("TR", el("TD") + el("Custom"))), "", {},
         {"PDFUA1-TR-KIDS-001"}},
        {"TOC with a P", el("TOC", el("TOCI") + el("P")), "", {"PDFUA1-TOC-KIDS-001"}, {"PDFUA1-TOCI-PARENT-001"}},
        {"TOC with an unresolved kid", el("TOC", el("Custom")), "", {"PDFUA1-TOC-KIDS-001"}, {}},
        {"TOC well formed", el("TOC", el("Caption") + el("TOCI") + el("TOC", el("TOCI"))), "", {},
         {"PDFUA1-TOC-KIDS-001", "PDFUA1-TOC-CAPTION-001", "PDFUA1-TOCI-PARENT-001"}},
        {"TOC with a late Caption", el("TOC", el("TOCI") + el("Caption")), "", {"PDFUA1-TOC-CAPTION-001"}, {}},
        {"Table kids", el("Table", el("TR") + el("P")), "", {"PDFUA1-TABLE-KIDS-001"}, {}},
        {"Table with Captions first and last", el("Table", el("Caption") + el("TR") + el("Caption")), "",
         {"PDFUA1-TABLE-CAPTION-COUNT-001"}, {"PDFUA1-TABLE-CAPTION-POSITION-001"}},
        {"Table with a Caption inside", el("Table", el("TR") + el("Caption") + el("TR")), "",
         {"PDFUA1-TABLE-CAPTION-POSITION-001"}, {"PDFUA1-TABLE-CAPTION-COUNT-001"}},
        {"THead without TBody", el("Table", el("THead", el("TR")) + el("TR")), "",
         {"PDFUA1-TABLE-THEAD-TBODY-001"}, {"PDFUA1-TABLE-THEAD-COUNT-001"}},
        {"two THeads", el("Table", el("THead") + el("THead") + el("TBody")), "", {"PDFUA1-TABLE-THEAD-COUNT-001"},
         {"PDFUA1-TABLE-THEAD-TBODY-001"}},
        {"two TFoots without TBody", el("Table", el("TFoot") + el("TFoot")), "",
         {"PDFUA1-TABLE-TFOOT-COUNT-001", "PDFUA1-TABLE-TFOOT-TBODY-001"}, {}},
        {"section kids", el("Table", el("TBody", el("TR") + el("P"))), "", {"PDFUA1-TBODY-KIDS-001"}, {}},
        {"THead kids", el("Table", el("THead", el("P")) + el("TBody")), "", {"PDFUA1-THEAD-KIDS-001"}, {}},
        {"TFoot kids", el("Table", el("TFoot", el("P")) + el("TBody")), "", {"PDFUA1-TFOOT-KIDS-001"}, {}},
    });
}

TEST(DocumentFeaturesElements, HeadingsFiguresNotesAndForms) {
    // The first heading must be H1-level, and a jump such as H1 to H3 fails. A second H in one
    // parent fails the child count rule, and H mixed with H1 fails the structure rule. An empty
    // /Alt fails unless /ActualText is also present, even empty. A type mapped to Figure is judged
    // as a Figure. A Form passes with a PrintField-owned role attribute but fails with one owned
    // by Layout.
    expect_element_rows({
        {"first heading H2", el("H2"), "", {"PDFUA1-HEADING-NESTING-001"}, {}},
        {"headings in order", el("H1") + el("H2") + el("H3") + el("H2") + el("H1") + el("H2"), "", {},
         {"PDFUA1-HEADING-NESTING-001"}},
        {"H1 then H3", el("H1") + el("H3"), "", {"PDFUA1-HEADING-NESTING-001"}, {}},
        {"two H kids", el("Sect", el("H") + el("P") + el("H")), "", {"PDFUA1-HEADING-CHILD-COUNT-001"},
         {"PDFUA1-HEADING-STRUCTURE-001"}},
        {"H with H1", el("H1") + el("Sect", el("H")), "", {"PDFUA1-HEADING-STRUCTURE-001"}, {}},
        {"Figure with empty Alt", el("Figure", "", "/Alt ()"), "", {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"}, {}},
        {"Figure with empty Alt and ActualText", el("Figure", "", "/Alt () /ActualText ()"), "", {},
         {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"}},
        {"Figure with Alt", el("Figure", "", "/Alt (x)"), "", {}, {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"}},
        {"mapped Figure", el("Picture"), "/RoleMap << /Picture /Figure >>", {"PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"},
         {}},
        {"Formula without Alt", el("Formula"), "", {"PDFUA1-FORMULA-ALTERNATIVE-TEXT-001"}, {}},
        {"Note with empty ID", el("Note", "", "/ID ()"), "", {"PDFUA1-NOTE-ID-001"}, {}},
        {"Notes sharing an ID", el("Note", "", "/ID (a)") + el("Note", "", "/ID (a)"), "",
         {"PDFUA1-NOTE-ID-UNIQUE-001"}, {"PDFUA1-NOTE-ID-001"}},
        {"Notes with their own IDs", el("Note", "", "/ID (a)") + el("Note", "", "/ID (b)"), "", {},
         {"PDFUA1-NOTE-ID-UNIQUE-001", "PDFUA1-NOTE-ID-001"}},
        {"Form without a kid", el("Form"), "", {"PDFUA1-FORM-CHILDREN-001"}, {}},
        {"Form with a role", el("Form", "", "/A << /O /PrintField /Role /rb >>"), "", {},
         {"PDFUA1-FORM-CHILDREN-001"}},
        {"Form with a role of another owner", el("Form", "", "/A << /O /Layout /Role /rb >>"), "",
         {"PDFUA1-FORM-CHILDREN-001"}, {}},
    });
}

// Only a single OBJR kid whose /Obj is an indirect widget passes, alone or as the only array
// entry. An MCID beside it, a link annotation, or a direct /Obj fails. A /C class found in the
// root's ClassMap with a PrintField role also passes, even inside a class array, while a class
// missing from the map fails.
TEST(DocumentFeaturesElements, FormKidMustBeOneWidgetReference) {
    struct Row {
        std::string name, form_extra;
        bool fails;
    };
    const std::vector<Row> rows = {
        {"OBJR to a widget", "/K << /Type /OBJR /Obj 10 0 R >>", false},
        {"one-element array", "/K [<< /Type /OBJR /Obj 10 0 R >>]", false},
        {"MCID before it", "/K [0 << /Type /OBJR /Obj 10 0 R >>]", true},
        {"OBJR to a link", "/K << /Type /OBJR /Obj 11 0 R >>", true},
        {"direct object", "/K << /Type /OBJR /Obj << /Subtype /Widget >> >>", true},
        {"class with a role", "/C /Cls", false},
        {"class list with a role", "/C [/Other /Cls]", false},
        {"unknown class", "/C /Other", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        // The root's ClassMap defines Cls with a PrintField role, for the /C rows.
        f.struct_tree_root = root_with("6 0 R", "/ClassMap << /Cls << /O /PrintField /Role /cb >> >>");
        // Object 6 is the Form with the row's entries, object 10 a widget annotation and object 11
        // a link annotation.
        f.objects = {{6, "<< /S /Form /P 5 0 R " + row.form_extra + " >>"},
                     {10, "<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] >>"},
                     {11, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"}};
        const Outcome outcome = validate(f, kUa);
        EXPECT_EQ(outcome.has("PDFUA1-FORM-CHILDREN-001"), row.fails);
        // A failing Form's finding is reported against the Form's own object, 6 0.
        if (row.fails) EXPECT_EQ(outcome.object("PDFUA1-FORM-CHILDREN-001"), "6 0");
    }
}

// Notes 6, 7 and 8 share /ID (abc). The first duplicate finding names 6 and a later one names
// another Note, hence "6+". H3 as the only heading gives the nesting finding on object 9.
TEST(DocumentFeaturesElements, FindingsCarryTheElementAndOrderNotesByWalk) {
    File f = tagged();
    f.struct_tree_root = root_with("6 0 R 7 0 R 8 0 R 9 0 R");
    f.objects = {{6, el("Note", "", "/ID (abc)")},
                 {7, el("Note", "", "/ID (abc)")},
                 {8, el("Note", "", "/ID (abc)")},
                 {9, el("H3")}};
    const auto summary = inspect(f);
    EXPECT_EQ(ids(summary.structure.note_duplicate_id), "6+");
    ASSERT_FALSE(summary.structure.heading_nesting.empty());
    EXPECT_EQ(summary.structure.heading_nesting.first().message, "heading level H3 skips an intervening heading level");
    EXPECT_EQ(ids(summary.structure.heading_nesting), "9");
    EXPECT_TRUE(validate(f, kUa).has("PDFUA1-NOTE-ID-UNIQUE-001"));
}

TEST(DocumentFeaturesElements, SharedElementIsInspectedPerParent) {
    File f = tagged();
    // Object 6 is a kid of both Sect and Div. Each visit gives a finding, but all name object 6,
    // so ids reads "6" with no "+".
    f.struct_tree_root = root_with(el("Sect", "6 0 R") + el("Div", "6 0 R"));
    f.objects = {{6, el("Figure")}};
    EXPECT_EQ(ids(inspect(f).structure.figure_alternative_text), "6");

    // A shared Note meets its own /ID again; a third Note with an equal /ID
    // string joins them. Each visit gives its findings again.
    File notes = tagged(root_with(el("Sect", "6 0 R") + el("Div", "6 0 R") + "7 0 R"));
    notes.objects = {{6, el("Note", "", "/ID (a) /Lang (de-1996)")}, {7, el("Note", "", "/ID (a)")}};
    const auto summary = inspect(notes);
    EXPECT_EQ(ids(summary.structure.note_duplicate_id), "6+");
    // de-1996 fails only the PDF/A-1 language list; the PDF/A-2/3 list stays empty, matching the
    // digit-subtag row of the language test.
    EXPECT_EQ(ids(summary.structure.lang_pdfa1), "6");
    EXPECT_EQ(ids(summary.structure.lang_pdfa23), "");
    EXPECT_EQ(summary.structure.lang_pdfa1.first().message, "structure element /Lang is not an RFC 1766 language identifier");
}

// The escaped bytes of the structure type's name are not valid UTF-8. The PDFA1B-prefixed finding
// is raised under PDF/A-2a but not under PDF/A-1a, and it carries no object ("-").
TEST(DocumentFeaturesElements, NonUtf8StructureTypeIsAUnicodeNameFinding) {
    File f = tagged();
    f.struct_tree_root = root_with(el("Sp#C3#28n"), "/RoleMap << /Sp#C3#28n /Span >>");
    expect_rules(f, k2a, {"PDFA1B-UNICODE-NAME-001"}, {});
    expect_rules(f, k1a, {}, {"PDFA1B-UNICODE-NAME-001"});
    EXPECT_EQ(ids(inspect(f).structure.structure_type_not_utf8), "-");
}

// ---------------------------------------------------------------------------
// Tables

std::string td(const std::string& extra = "") { return el("TD", "", extra); }
// Cell and row builders. td and th take extra entries such as an /A attribute dictionary; tr and
// table wrap kids that are already built. For example, tr(td() + td()) is a TR with two TD kids.
std::string th(const std::string& extra = "") { return el("TH", "", extra); }
std::string tr(const std::string& cells) { return el("TR", cells); }
std::string table(const std::string& rows) { return el("Table", rows); }

TEST(DocumentFeaturesTables, SpansIntersectionsAndHeaders) {
    const std::string column_rows = "PDFUA1-TABLE-COLUMN-ROWSPAN-001", row_columns = "PDFUA1-TABLE-ROW-COLUMNSPAN-001",
                      intersection = "PDFUA1-TABLE-CELL-INTERSECTION-001", scope = "PDFUA1-TABLE-HEADERS-SCOPE-001",
                      undefined = "PDFUA1-TABLE-HEADERS-UNDEFINED-001";
    // A Table-owned attribute that gives a TH column scope, reused for every scoped column header
    // below.
    const std::string col = "/A << /O /Table /Scope /Column >>";
    // The five table rules. Each row expects its listed failures, and all the rest are expected to
    // pass.
    const Rules all = {column_rows, row_columns, intersection, scope, undefined};
    struct Row {
        std::string name, table;
        Rules fails;
    };
    // Span traces: "row one cell short" has widths 2 then 1, so both width rules fail. A RowSpan 2
    // in the only row reaches past the table. In "overlapping cells", cell (0,1) spans rows 0 and
    // 1, and row 1's ColSpan 2 from column 0 covers (1,1) again, so the cells intersect. Spans of
    // 0 or -3 are treated as 1, leaving a 2×2 grid.
    const std::vector<Row> rows = {
        {"regular with scoped headers", table(tr(th(col) + th(col)) + tr(td() + td()) + tr(td() + td())), {}},
        {"row one cell short", table(tr(td() + td()) + tr(td())), {column_rows, row_columns}},
        {"row span in the last row", table(tr(td() + td("/A << /O /Table /RowSpan 2 >>"))), {column_rows}},
        {"column span fills the row",
         table(tr(td("/A << /O /Table /ColSpan 2 >>")) + tr(td() + td())), {}},
        {"zero and negative spans count as one",
         table(tr(td("/A << /O /Table /RowSpan 0 /ColSpan -3 >>") + td()) + tr(td() + td())), {}},
        {"overlapping cells",
         table(tr(td() + td("/A << /O /Table /RowSpan 2 >>")) + tr(td("/A << /O /Table /ColSpan 2 >>"))),
         {intersection, column_rows, row_columns}},
        {"unscoped header above data", table(tr(th() + th()) + tr(td() + td())), {scope}},
        {"one scoped and one unscoped header", table(tr(th(col) + th()) + tr(td() + td())), {scope}},
        {"headers naming a TH id",
         table(tr(th("/ID (h1)") + th("/ID (h2)")) + tr(td("/A << /O /Table /Headers [(h1)] >>") +
                                                         td("/A << /O /Table /Headers [(h2)] >>"))),
         {}},
        {"headers naming unknown ids",
         table(tr(th("/ID (h1)") + th("/ID (h2)")) + tr(td("/A << /O /Table /Headers [(h1)] >>") +
                                                         td("/A << /O /Table /Headers [(x) (y)] >>"))),
         {undefined}},
        // An empty string is never a header ID.
        {"headers naming an empty id",
         table(tr(th("/ID (h1)") + th("/ID ()")) + tr(td("/A << /O /Table /Headers [(h1)] >>") +
                                                       td("/A << /O /Table /Headers [()] >>"))),
         {undefined}},
        // /Headers written in the cell itself, not in a Table attribute, is not read.
        {"headers outside an attribute object", table(tr(th("/ID (h1)") + th()) + tr(td() + td("/Headers [(h1)]"))),
         {scope}},
        {"content identifiers only", el("Table", "0 1"), {}},
        // The connected-header search: up a column or left along a row, data
        // before the first TH is passed and the first run of TH decides.
        {"scoped header above an unscoped one", table(tr(th(col)) + tr(th()) + tr(td())), {}},
        {"data between the scoped header and the cell", table(tr(th(col)) + tr(td()) + tr(td()) + tr(th())), {}},
        {"an unscoped header run below data ends the search",
         table(tr(th(col)) + tr(td()) + tr(th()) + tr(td())), {scope}},
        {"a row header left of an unscoped one",
         table(tr(th("/A << /O /Table /Scope /Row >>") + th() + td())), {}},
        {"an unscoped header after data ends the row search",
         table(tr(th("/A << /O /Table /Scope /Row >>") + td() + th() + td())), {scope}},
        {"a spanning cell headed in its second column",
         table(tr(th() + th(col)) + tr(td("/A << /O /Table /ColSpan 2 >>"))), {}},
        {"a Both header heads its column only where it stands",
         table(tr(th("/A << /O /Table /Scope /Both >>") + th()) + tr(td() + td())), {scope}},
    };
    // Header search traces: a scoped TH anywhere above data, with only data between, gives the
    // cell its header. An unscoped TH run met first, or met after data, ends the search with a
    // scope finding. A Both-scoped TH covers only the column it stands in, so the unscoped TH
    // beside it still fails.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        f.struct_tree_root = root_with(row.table);
        // Every table rule not listed for the row must pass, so an extra finding is caught as well
        // as a missing one.
        expect_rules(f, kUa, row.fails, all - row.fails);
    }
}

TEST(DocumentFeaturesTables, HeaderAndIntersectionMessages) {
    File f = tagged();
    // The second data cell is object 6, so the undefined-header finding can be tied to an object.
    // The first cell names h1, which a TH defines.
    f.struct_tree_root = root_with(table(tr(th("/ID (h1)") + th("/ID (h2)")) +
                             tr(td("/A << /O /Table /Headers [(h1)] >>") + "6 0 R")));
    f.objects = {{6, td("/A << /O /Table /Headers [(x) (y)] >>")}};
    const Outcome outcome = validate(f, kUa);
    // Each unknown ID is listed in /Headers order and joined with ", ". Only the cell that names
    // them is reported.
    EXPECT_EQ(outcome.message("PDFUA1-TABLE-HEADERS-UNDEFINED-001"),
              "a TD references undefined header(s) x, y and its headers cannot be determined algorithmically");
    EXPECT_EQ(outcome.object("PDFUA1-TABLE-HEADERS-UNDEFINED-001"), "6 0");
    // Every undefined entry is listed, an empty one too.
    f.objects = {{6, td("/A << /O /Table /Headers [() (x)] >>")}};
    EXPECT_EQ(validate(f, kUa).message("PDFUA1-TABLE-HEADERS-UNDEFINED-001"),
              "a TD references undefined header(s) , x and its headers cannot be determined algorithmically");

    File overlap = tagged();
    // Cell 6 spans rows 0 and 1 in column 1, and cell 7 spans both columns of row 1, so they
    // overlap at (1,1). The findings name 6 first and then another object, hence "6+".
    overlap.struct_tree_root = root_with(table(tr(td() + "6 0 R") + tr("7 0 R")));
    overlap.objects = {{6, td("/A << /O /Table /RowSpan 2 >>")}, {7, td("/A << /O /Table /ColSpan 2 >>")}};
    EXPECT_EQ(ids(inspect(overlap).structure.table_cell_intersections), "6+");
}

// Form elements may share their /A or /C array, and table cells their /A
// array: each user is judged by the shared value.
TEST(DocumentFeaturesElements, SharedAttributeArraysCountForEveryElement) {
    struct Row {
        std::string name, kids;
        std::string form_children;  // object numbers of the findings
        bool row_widths_differ;
    };
    // An attribute array whose second dictionary is PrintField-owned with a role. It is shared as
    // /A (object 14) and as class Cls (object 9).
    const std::string role = "[<< /O /Layout >> << /O /PrintField /Role /rb >>]";
    // /A naming array object 8, a Table attribute with ColSpan 2 shared by cells of different
    // rows.
    const std::string span = "/A 8 0 R";
    // Forms 12 and 13 share an array with only a Layout owner, so both fail ("12+"). For the
    // cells, two rows of one spanned TD plus a row of two TDs give widths 2,2,2. A lone plain TD
    // in the last row gives 2,2,1, which differ.
    const std::vector<Row> rows = {
        {"two Forms sharing /A with a role", "6 0 R 7 0 R", "", false},
        {"two Forms sharing /C with a role", "10 0 R 11 0 R", "", false},
        {"two Forms sharing /A without a role", "12 0 R 13 0 R", "12+", false},
        {"cells sharing a column span",
         table(tr(td(span)) + tr(td(span)) + tr(td() + td())), "", false},
        {"cells sharing a column span, one row narrower", table(tr(td(span)) + tr(td(span)) + tr(td())), "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The ClassMap sends Cls to object 9, the role array, which the /C rows reach through
        // class list object 15.
        File f = tagged(root_with(row.kids, "/ClassMap << /Cls 9 0 R >>"));
        f.objects = {{6, el("Form", "", "/A 14 0 R")},
                     {7, el("Form", "", "/A 14 0 R")},
                     {8, "[<< /O /Table /ColSpan 2 >>]"},
                     {9, role},
                     {10, el("Form", "", "/C 15 0 R")},
                     {11, el("Form", "", "/C 15 0 R")},
                     {12, el("Form", "", "/A 16 0 R")},
                     {13, el("Form", "", "/A 16 0 R")},
                     {14, role},
                     {15, "[/Other /Cls]"},
                     {16, "[<< /O /Layout >>]"}};
        // form_children lists the failing Forms; an empty table_row_column_spans list means every
        // row has the same width.
        const auto summary = inspect(f);
        EXPECT_EQ(ids(summary.structure.form_children), row.form_children);
        EXPECT_EQ(summary.structure.table_row_column_spans.empty(), !row.row_widths_differ);
    }
}

TEST(DocumentFeaturesTables, HostileSpansEndWithoutFindings) {
    File f = tagged();
    // Both spans are the largest 64-bit signed value. validate still has to complete, since an
    // error report would fail the test in validate_bytes.
    f.struct_tree_root = root_with(table(tr(td("/A << /O /Table /ColSpan 9223372036854775807 /RowSpan 9223372036854775807 >>") +
                                td()) +
                             tr(td())));
    const Outcome outcome = validate(f, kUa);
    EXPECT_FALSE(outcome.has("PDFUA1-TABLE-CELL-INTERSECTION-001"));
    EXPECT_FALSE(outcome.has("PDFUA1-TABLE-HEADERS-SCOPE-001"));
}

// What one table asks of the work budget costs the tables after it nothing:
// a table with a span too large to place gives no findings, and an irregular
// table after it still gives its own.
TEST(DocumentFeaturesTables, EachTableHasItsOwnWorkBudget) {
    // The first table's cell spans the largest 64-bit signed number of columns. The second table
    // has widths 2 then 1.
    const std::string huge = table(tr(td("/A << /O /Table /ColSpan 9223372036854775807 >>")) + tr(td()));
    const std::string irregular = table(tr(td() + td()) + tr(td()));
    File f = tagged();
    f.struct_tree_root = root_with(huge + irregular);
    const Outcome outcome = validate(f, kUa);
    // The validation ends normally rather than with the work budget's error, even though the huge
    // table asked for more than it could place.
    EXPECT_EQ(outcome.error, "");
    // Both width findings come from the irregular second table, showing that its checks still ran
    // after the huge one.
    EXPECT_TRUE(outcome.has("PDFUA1-TABLE-COLUMN-ROWSPAN-001"));
    EXPECT_TRUE(outcome.has("PDFUA1-TABLE-ROW-COLUMNSPAN-001"));
}

// ---------------------------------------------------------------------------
// Languages

TEST(DocumentFeaturesLanguage, CatalogAndElementTagsPerProfile) {
    struct Row {
        std::string name, catalog_lang, element_lang;
        Rules fails;  // among 1a, 2a, ua1
    };
    // de-1996 fails only PDF/A-1a, whose check takes RFC 1766 tags. An underscore fails every
    // profile. An empty catalog string fails only PDF/UA-1. A name, a UTF-16 string or a dangling
    // reference raises none of the three.
    const std::vector<Row> rows = {
        {"valid tags", "(en-US)", "(de)", {}},
        {"digit subtag", "(de-1996)", "", {"1a"}},
        {"underscore", "(en-US)", "(en_US)", {"1a", "2a", "ua1"}},
        {"empty catalog tag", "()", "", {"ua1"}},
        {"UTF-16 tag", "<FEFF0065006E002D00550053>", "", {}},
        {"name instead of string", "/en", "", {}},
        {"reference to a missing object", "90 0 R", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        // Appended, so the MarkInfo and StructTreeRoot entries of tagged() stay.
        f.catalog_extra += " /Lang " + row.catalog_lang;
        // The P element gets a /Lang entry only when the row gives one.
        f.struct_tree_root = root_with(el("P", "", row.element_lang.empty() ? "" : "/Lang " + row.element_lang));
        EXPECT_EQ(validate(f, k1a).has("PDFA1A-LANG-001"), row.fails.count("1a") > 0);
        // PDF/A-2a reports the language finding under the same PDFA1A-LANG-001 identifier as
        // PDF/A-1a.
        EXPECT_EQ(validate(f, k2a).has("PDFA1A-LANG-001"), row.fails.count("2a") > 0);
        EXPECT_EQ(validate(f, kUa).has("PDFUA1-LANGUAGE-TAG-001"), row.fails.count("ua1") > 0);
    }
    File f = tagged();
    f.catalog_extra += " /Lang (de-1996)";
    // The catalog's tag is reported against the catalog, 1 0, with the RFC 1766 wording.
    EXPECT_EQ(validate(f, k1a).message("PDFA1A-LANG-001"), "document catalog /Lang is not an RFC 1766 language identifier");
    EXPECT_EQ(validate(f, k1a).object("PDFA1A-LANG-001"), "1 0");
}

TEST(DocumentFeaturesLanguage, AlternateTextsNeedALanguage) {
    const std::string alt = "PDFUA1-ALT-TEXT-LANGUAGE-001", actual = "PDFUA1-ACTUAL-TEXT-LANGUAGE-001",
                      expansion = "PDFUA1-E-TEXT-LANGUAGE-001";
    struct Row {
        std::string name, catalog_extra, kids;
        Rules fails;
    };
    // /Lang null on the element itself does not supply a language, so /Alt still fails. A /Lang on
    // an ancestor Sect or on the catalog covers the element. An empty /E () still needs a language
    // in the first row.
    const std::vector<Row> rows = {
        {"no language anywhere", "", el("Figure", "", "/Alt (x) /ActualText (y) /E ()"), {alt, actual, expansion}},
        {"language on an ancestor", "", el("Sect", el("Figure", "", "/Alt (x)"), "/Lang (en)"), {}},
        {"language null on the element", "", el("Figure", "", "/Alt (x) /Lang null"), {alt}},
        {"catalog language", " /Lang (en)", el("Figure", "", "/Alt (x) /E (y)"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        f.catalog_extra += row.catalog_extra;
        f.struct_tree_root = root_with(row.kids);
        expect_rules(f, kUa, row.fails, Rules{alt, actual, expansion} - row.fails);
    }
}

TEST(DocumentFeaturesLanguage, MarkedContentWithALanguageIsCollected) {
    File f = tagged();
    // Inside the Sect with /Lang (en): an MCR for MCID 4 on page 3; a P with /Pg 3 holding MCIDs 0
    // and 1 and a Span reference; and a P with MCID 3 but no /Pg. Outside it, with no language,
    // another P names MCID 9.
    f.struct_tree_root = root_with(el("Sect",
                          el("P", "<< /Type /MCR /Pg 3 0 R /MCID 4 >>") + el("P", "0 1 6 0 R", "/Pg 3 0 R") +
                              el("P", "3"),
                          "/Lang (en)") +
                       el("P", "<< /Type /MCR /Pg 3 0 R /MCID 9 >>", "/Pg 3 0 R"));
    f.objects = {{6, el("Span")}};
    const auto summary = inspect(f);
    const std::vector<std::pair<model::PdfObjectId, int64_t>> expected = {
        {{3, 0}, 0}, {{3, 0}, 1}, {{3, 0}, 4}};
    // Only the three MCIDs with both a language and a known page are kept. MCID 3 lacks a page and
    // MCID 9 lacks a language. The list reads by MCID (0, 1, 4), not in walk order, where 4 came
    // first.
    EXPECT_EQ(summary.marked_content_references, expected);
}

// ---------------------------------------------------------------------------
// Walk limits

TEST(DocumentFeaturesWalk, CyclesAndLimitsEndTheValidation) {
    struct Row {
        std::string name, root;
        std::vector<std::pair<uint32_t, std::string>> objects;
        model::SafetyLimits limits;
        std::string error;
    };
    // A reference depth of 2 is already exceeded by a root, a Sect and its P.
    model::SafetyLimits shallow;
    shallow.max_reference_depth = 2;
    // An element that is its own kid, or a kid pointing back at the root, ends the validation with
    // the default depth's error of 256.
    const std::vector<Row> rows = {
        {"element is its own kid", root_with("6 0 R"), {{6, el("Sect", "6 0 R")}}, {},
         "reference chain exceeds the configured depth of 256"},
        {"kid refers to the root", root_with("6 0 R"), {{6, el("Sect", "5 0 R")}}, {},
         "reference chain exceeds the configured depth of 256"},
        {"tree deeper than the limit", root_with(el("Sect", el("P"))), {}, shallow,
         "reference chain exceeds the configured depth of 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        f.struct_tree_root = row.root;
        f.objects = row.objects;
        EXPECT_EQ(error_of(f, kUa, row.limits), row.error);
    }
    // Each kid visited is charged to the work budget: a run given one unit
    // less than the document needs ends with the budget's error.
    {
        File f = tagged();
        f.struct_tree_root = root_with(el("P") + el("P") + el("P") + el("P") + el("P") + el("P"));
        uint64_t needed = 0;
        {
            // An unlimited scope records use. The Structure pass is charged seven visits, the root
            // plus its six P kids, and used holds the total over all passes.
            const work_budget::Scope ample(UINT64_MAX);
            EXPECT_EQ(error_of(f, kUa), "no error");
            EXPECT_EQ(ample.run().used_by[static_cast<size_t>(work_budget::Pass::Structure)],
                      7 * work_budget::kVisitCost);
            needed = ample.run().used;
        }
        // A second scope one unit short must end with the budget's error. rfind(prefix, 0) == 0
        // tests that the message starts with the budget sentence naming that size.
        const work_budget::Scope short_of_one(needed - 1);
        EXPECT_EQ(error_of(f, kUa).rfind("the validation's work budget of " + std::to_string(needed - 1) + " units", 0),
                  0u);
    }
    // A deep chain of elements is walked without recursion.
    File deep = tagged();
    // 50,000 Divs, each with /K a reference to the next. The last one's /K points to object
    // 50,006, which is not defined.
    deep.struct_tree_root = root_with("6 0 R");
    const uint32_t chain = 50000;
    for (uint32_t n = 6; n < 6 + chain; ++n)
        deep.objects.push_back({n, "<< /S /Div /P 5 0 R /K " + std::to_string(n + 1) + " 0 R >>"});
    model::SafetyLimits wide;
    // The depth limit is raised far above the chain's length, so only a walk that does not recurse
    // per level can finish it.
    wide.max_reference_depth = 1000000;
    EXPECT_EQ(error_of(deep, kUa, wide), "no error");
}

// ---------------------------------------------------------------------------
// Catalog and page features (PDF/A-2 and -3; PDF/A-1 only notes presence)

TEST(DocumentFeaturesCatalog, PageBoundariesAndCatalogEntries) {
    struct Row {
        std::string name, catalog_extra, page_extra, pages_extra;
        std::string rule;
        bool fails;
    };
    // Media box traces: 2.5 wide is too small. 14400 by 14400 is the largest accepted, and
    // 14400.01 is too large. Three numbers fail, but a non-number corner does not. A CropBox
    // inherited from the Pages node is judged for the page. /NeedsRendering 0 fails because it is
    // not the boolean false. /Perms with UR fails, while UR3 and DocMDP pass. An /XFA of null
    // counts as absent.
    const std::vector<Row> rows = {
        {"small media box", "", "/MediaBox [0 0 2.5 800]", "", "PDFA1B-PAGE-BOUNDARY-001", true},
        {"largest media box", "", "/MediaBox [0 0 14400 14400]", "", "PDFA1B-PAGE-BOUNDARY-001", false},
        {"too large media box", "", "/MediaBox [0 0 14400.01 10]", "", "PDFA1B-PAGE-BOUNDARY-001", true},
        {"three numbers", "", "/MediaBox [0 0 612]", "", "PDFA1B-PAGE-BOUNDARY-001", true},
        {"non-number corner", "", "/MediaBox [0 0 (a) 792]", "", "PDFA1B-PAGE-BOUNDARY-001", false},
        {"inherited crop box", "", "", "/CropBox [0 0 1 1]", "PDFA1B-PAGE-BOUNDARY-001", true},
        {"PresSteps", "", "/PresSteps << >>", "", "PDFA1B-PRES-STEPS-001", true},
        {"Requirements", "/Requirements []", "", "", "PDFA1B-CATALOG-REQUIREMENTS-001", true},
        {"NeedsRendering false", "/NeedsRendering false", "", "", "PDFA1B-CATALOG-NEEDS-RENDERING-001", false},
        {"NeedsRendering 0", "/NeedsRendering 0", "", "", "PDFA1B-CATALOG-NEEDS-RENDERING-001", true},
        {"Perms UR3 and DocMDP", "/Perms << /UR3 1 /DocMDP 2 >>", "", "", "PDFA1B-PERMS-ENTRIES-001", false},
        {"Perms UR", "/Perms << /UR 1 >>", "", "", "PDFA1B-PERMS-ENTRIES-001", true},
        {"AcroForm XFA", "/AcroForm << /Fields [] /XFA 9 0 R >>", "", "", "PDFA1B-ACROFORM-XFA-001", true},
        {"AcroForm XFA null", "/AcroForm << /Fields [] /XFA null >>", "", "", "PDFA1B-ACROFORM-XFA-001", false},
        {"AlternatePresentations", "/Names << /AlternatePresentations << >> >>", "", "",
         "PDFA1B-ALTERNATE-PRESENTATIONS-001", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        // Appended after a space, so the tagging entries stay.
        f.catalog_extra += " " + row.catalog_extra;
        f.page_extra = row.page_extra;
        f.pages_extra = row.pages_extra;
        // Each catalog and page rule fails as listed under PDF/A-2b. Under PDF/A-1b the rule never
        // appears.
        EXPECT_EQ(validate(f, k2b).has(row.rule), row.fails);
        EXPECT_FALSE(validate(f, k1b).has(row.rule));
    }
    File small = tagged();
    small.page_extra = "/MediaBox [0 0 2.5 800]";
    // The page is named by its 1-based number, and the finding points at the page object, 3 0.
    EXPECT_EQ(validate(small, k2b).message("PDFA1B-PAGE-BOUNDARY-001"), "page 1 has an invalid /MediaBox size");
    EXPECT_EQ(validate(small, k2b).object("PDFA1B-PAGE-BOUNDARY-001"), "3 0");
}

TEST(DocumentFeaturesCatalog, SignatureReferencesWithDocMdp) {
    File f = tagged();
    f.catalog_extra += " /Perms << /DocMDP 6 0 R >>";
    // A DocMDP signature whose /Reference holds a /DigestMethod entry. The finding names the
    // signature object, 6.
    f.objects = {{6, "<< /Type /Sig /Reference [<< /DigestMethod /MD5 >>] >>"}};
    EXPECT_TRUE(validate(f, k2b).has("PDFA1B-SIGNATURE-REFERENCE-001"));
    EXPECT_EQ(validate(f, k2b).object("PDFA1B-SIGNATURE-REFERENCE-001"), "6 0");
    // The same signature held as UR3 raises no finding, so only DocMDP signatures are judged here.
    f.catalog_extra = "/MarkInfo << /Marked true >> /Perms << /UR3 6 0 R >>";
    EXPECT_FALSE(validate(f, k2b).has("PDFA1B-SIGNATURE-REFERENCE-001"));
}

// Arrays that many objects share (an /Order, a /Reference, an /AF or an
// /Annots array) are scanned once; every object that uses one is still judged.
TEST(DocumentFeaturesCatalog, SharedArraysAreJudgedForEveryUser) {
    struct Row {
        std::string name, catalog_extra, page_extra;
        std::vector<std::pair<uint32_t, std::string>> objects;
        std::string oc_order, signature_references, af_association;  // object numbers of the findings
    };
    // Two optional-content groups, objects 20 and 21, added to every row.
    const std::string groups = "/OCGs [20 0 R 21 0 R]";
    // File specification object 10 with a relationship and embedded stream 30. Rows whose /AF
    // names it expect no association finding.
    const std::string spec = "<< /F (a) /UF (a) /AFRelationship /Data /EF << /F 30 0 R >> >>";
    // The shared /Order 9 omits group 21 and is used by both /D and one of /Configs, so more than
    // one finding results ("-+"). In the first four rows no /AF names object 10, so the
    // association list names it. The /Reference rows show findings for both holders 6 and 7 of
    // array 9.
    const std::vector<Row> rows = {
        {"one /Order omitting a group, shared", "/OCProperties << " + groups +
             " /D << /Name (a) /Order 9 0 R >> /Configs [<< /Name (b) /Order 9 0 R >>] >>",
         "", {{9, "[20 0 R]"}}, "-+", "", "10"},
        {"one /Order covering the groups, shared", "/OCProperties << " + groups +
             " /D << /Name (a) /Order 9 0 R >> /Configs [<< /Name (b) /Order 9 0 R >>] >>",
         "", {{9, "[20 0 R [21 0 R]]"}}, "", "", "10"},
        {"one /Reference array, two holders", "/Perms << /DocMDP 6 0 R >>", "",
         {{6, "<< /Reference 9 0 R >>"}, {7, "<< /Reference 9 0 R >>"}, {9, "[<< /DigestMethod /MD5 >> << >>]"}},
         "", "6+", "10"},
        // One finding per holder, however many of its references offend.
        {"two offending references, one holder", "/Perms << /DocMDP 6 0 R >>", "",
         {{6, "<< /Reference [<< /DigestMethod /MD5 >> << /DigestValue (x) >>] >>"}}, "", "6", "10"},
        {"one /AF array, two objects", "", "",
         {{6, "<< /AF 9 0 R >>"}, {7, "<< /AF 9 0 R >>"}, {9, "[10 0 R]"}}, "", "", ""},
        {"an annotation reached through an /Annots reference", "", "/Annots 9 0 R",
         {{9, "[11 0 R]"}, {11, "<< /Subtype /Text /Rect [0 0 1 1] /AF [10 0 R] >>"}}, "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        f.catalog_extra += " " + row.catalog_extra;
        f.page_extra = row.page_extra;
        f.objects = row.objects;
        // Objects 10, 20 and 21 are added to every row's own objects, after them.
        f.objects.push_back({10, spec});
        f.objects.push_back({20, "<< /Type /OCG /Name (g) >>"});
        f.objects.push_back({21, "<< /Type /OCG /Name (h) >>"});
        // Embedded stream 30 with one byte of data, referenced from specification 10's /EF.
        f.streams = {{30, {"/Type /EmbeddedFile /Subtype /text#2Fplain", "x"}}};
        const auto summary = inspect(f);
        EXPECT_EQ(ids(summary.oc_order), row.oc_order);
        EXPECT_EQ(ids(summary.signature_references), row.signature_references);
        EXPECT_EQ(ids(summary.af_association), row.af_association);
    }
}

// Embedded file specifications met by the name-tree walk and by the pass over
// all objects: which lists each fills, in which order, with which object.
TEST(DocumentFeaturesCatalog, EmbeddedFileSpecificationsFromTreeAndObjects) {
    struct Row {
        std::string name, tree, spec;
        std::string non_empty, tree_failures, f_and_uf, mime, pdfa;  // object numbers of the findings
    };
    // The /EF stream and relationship shared by every indirect specification in the rows.
    const std::string stream = "/EF << /F 11 0 R >> /AFRelationship /Data";
    // A specification reached from the tree appears in embedded_file_spec_failures by its object,
    // 10. One not in the tree (row three) does not appear there. An empty /F gives more than one
    // non-empty finding, the first without an object ("-+"). A missing /UF names 10 in f_and_uf.
    // An /EF /F that is a dictionary, not a stream, names 10 in mime. A specification written
    // inside the tree is named by the catalog, 1, in embedded_file_pdfa.
    const std::vector<Row> rows = {
        {"unpaired last key", "<< /Names [(a) 10 0 R (b)] >>", "<< /F (a) /UF (a) " + stream + " >>", "", "10", "",
         "", "10"},
        {"empty /F, reached from the tree", "<< /Names [(a) 10 0 R] >>", "<< /F () /UF (a) " + stream + " >>",
         "-+", "10", "", "", "10"},
        {"no /UF, not in the tree", "<< >>", "<< /F (a) " + stream + " >>", "10", "", "10", "", "10"},
        // Written in place: the objects pass examines it too, with the catalog that holds it.
        {"direct specification in the tree", "<< /Names [(a) << /F (a) /UF () /EF << /F 11 0 R >> >>] >>",
         "<< /Type /Filespec >>", "-+", "-", "", "", "1"},
        {"/EF /F a dictionary", "<< >>", "<< /F (a) /UF (a) /EF << /F << /Subtype /text#2Fplain >> >> >>", "", "",
         "", "10", "10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        // The catalog holds the row's tree as EmbeddedFiles and an /AF naming object 10.
        f.catalog_extra += " /Names << /EmbeddedFiles " + row.tree + " >> /AF [10 0 R]";
        f.objects = {{10, row.spec}};
        f.streams = {{11, {"/Type /EmbeddedFile /Subtype /text#2Fplain", "x"}}};
        const auto summary = inspect(f);
        EXPECT_EQ(ids(summary.file_spec_f_and_uf_non_empty), row.non_empty);
        EXPECT_EQ(ids(summary.embedded_file_spec_failures), row.tree_failures);
        EXPECT_EQ(ids(summary.file_spec_f_and_uf), row.f_and_uf);
        EXPECT_EQ(ids(summary.embedded_file_mime), row.mime);
        EXPECT_EQ(ids(summary.embedded_file_pdfa), row.pdfa);
    }
}

// File specifications written in place, wherever they stand, are examined
// by the objects pass after the indirect ones, each named by the object that
// holds it. An /AF names one by holding it or by naming another file
// specification of the same embedded stream.
TEST(DocumentFeaturesCatalog, FileSpecificationsWrittenInPlace) {
    struct Row {
        std::string name, catalog_extra, page_extra;
        std::vector<std::pair<uint32_t, std::string>> objects;
        std::string relationship, association, pdfa;  // object numbers of the findings
    };
    // No /AFRelationship, so that each examined specification gives one finding there.
    const std::string spec = "<< /Type /Filespec /F (a.csv) /UF (a.csv) /EF << /F 11 0 R >> >>";
    // A second specification embedding a different stream, 12, so an /AF naming it does not name a
    // specification of stream 11.
    const std::string other = "<< /Type /Filespec /F (b.csv) /UF (b.csv) /EF << /F 12 0 R >> >>";
    // A file attachment annotation holding the specification in place under /FS.
    const std::string attachment = "<< /Subtype /FileAttachment /Rect [0 0 1 1] /FS " + spec + " >>";
    // A catalog name tree holding the specification in place as its only value.
    const std::string tree_in_place = "/Names << /EmbeddedFiles << /Names [(a) " + spec + "] >> >>";
    // Each specification is named by its holder: the catalog 1, a tree node 20, the array object
    // 22, or the page 3. An /AF holding a specification in place satisfies association, so those
    // rows expect "". When the tree's in-place copy and an /AF naming object 10 embed the same
    // stream, nothing is flagged; with /AF naming the other stream, the catalog's copy is flagged
    // ("1").
    const std::vector<Row> rows = {
        {"name tree in the catalog", tree_in_place, "", {}, "1", "1", "1"},
        {"name tree in a node object", "/Names << /EmbeddedFiles 20 0 R >>", "",
         {{20, "<< /Names [(a) " + spec + "] >>"}}, "20", "20", "20"},
        {"name tree /Names an array object", "/Names << /EmbeddedFiles 20 0 R >>", "",
         {{20, "<< /Kids [21 0 R] >>"}, {21, "<< /Names 22 0 R >>"}, {22, "[(a) " + spec + "]"}}, "22", "22", "22"},
        {"catalog /AF", "/AF [" + spec + "]", "", {}, "1", "", "1"},
        {"/AF an array object", "/AF 20 0 R", "", {{20, "[" + spec + "]"}}, "20", "", "20"},
        {"page /AF", "", "/AF [" + spec + "]", {}, "3", "", "3"},
        {"annotation in the page's /Annots", "", "/Annots [" + attachment + "]", {}, "3", "3", "3"},
        // Reached from the page and again as an object: one holder either way.
        {"annotation object /FS", "", "/Annots [20 0 R]", {{20, attachment}}, "20", "20", "20"},
        {"annotation object off every page /FS", "", "", {{20, attachment}}, "20", "20", "20"},
        {"structure element /AF", "/StructTreeRoot 20 0 R", "",
         {{20, "<< /Type /StructTreeRoot /K [21 0 R] >>"}, {21, "<< /S /Figure /P 20 0 R /AF [" + spec + "] >>"}},
         "21", "", "21"},
        // The indirect specification first, then the one written in place;
        // /AF names the indirect one, which embeds the same stream.
        {"name tree in place, /AF names a copy", tree_in_place + " /AF [10 0 R]", "", {{10, spec}}, "10+", "", "10+"},
        {"name tree in place, /AF names another file", tree_in_place + " /AF [10 0 R]", "", {{10, other}}, "10+", "1",
         "10+"},
        {"in place in /AF, a copy in the tree", "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >> /AF [" + spec + "]",
         "", {{10, spec}}, "10+", "10", "10+"},
        // An indirect one reached from the tree and from /AF stays one specification.
        {"indirect, in the tree and in /AF", "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >> /AF [10 0 R]", "",
         {{10, spec}}, "10", "", "10"},
        // Every /AF names, that of a structure element written inside another's /K too.
        {"nested structure element /AF names an indirect one", "/StructTreeRoot 20 0 R", "",
         {{20, "<< /Type /StructTreeRoot /K [21 0 R] >>"},
          {21, "<< /S /Sect /P 20 0 R /K [<< /S /Figure /P 21 0 R /AF [10 0 R] >>] >>"}, {10, spec}},
         "10", "", "10"},
        {"nested structure element /AF in place", "/StructTreeRoot 20 0 R", "",
         {{20, "<< /Type /StructTreeRoot /K [21 0 R] >>"},
          {21, "<< /S /Sect /P 20 0 R /K [<< /S /Figure /P 21 0 R /AF [" + spec + "] >>] >>"}},
         "21", "", "21"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh File without tagging, so the only catalog entries are the row's.
        File f;
        f.catalog_extra = row.catalog_extra;
        f.page_extra = row.page_extra;
        f.objects = row.objects;
        // Two embedded streams with different data and the same subtype, so specifications of 11
        // and 12 stay distinct.
        f.streams = {{11, {"/Type /EmbeddedFile /Subtype /text#2Fcsv", "a,b\n1,2\n"}},
                     {12, {"/Type /EmbeddedFile /Subtype /text#2Fcsv", "c,d\n3,4\n"}}};
        const auto summary = inspect(f);
        EXPECT_EQ(ids(summary.af_relationship), row.relationship);
        EXPECT_EQ(ids(summary.af_association), row.association);
        EXPECT_EQ(ids(summary.embedded_file_pdfa), row.pdfa);
        // Both streams carry a /Subtype, so no row may give a MIME finding.
        EXPECT_EQ(ids(summary.embedded_file_mime), "");
    }
}

TEST(DocumentFeaturesCatalog, OptionalContentConfigurations) {
    struct Row {
        std::string name, properties;
        Rules fails;
    };
    const std::string name = "PDFA1B-OPTIONAL-CONTENT-NAME-001", duplicate = "PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001",
                      order = "PDFA1B-OPTIONAL-CONTENT-ORDER-001", as = "PDFA1B-OPTIONAL-CONTENT-AS-001";
    // Groups 6, 7 and 8 exist. The "order omits" row lists only 6 and 7 under /Order. /Configs
    // repeats /D's name Layers. An /AS entry fails on its own.
    const std::vector<Row> rows = {
        {"named, ordered", "<< /OCGs [6 0 R 7 0 R] /D << /Name (a) /Order [[6 0 R] 7 0 R] >> >>", {}},
        {"no name", "<< /OCGs [6 0 R] /D << /Order [6 0 R] >> >>", {name}},
        {"duplicate names", "<< /OCGs [] /D << /Name (Layers) >> /Configs [<< /Name (Layers) >>] >>", {duplicate}},
        {"order omits a group", "<< /OCGs [6 0 R 7 0 R 8 0 R] /D << /Name (a) /Order [[6 0 R] 7 0 R] >> >>",
         {order}},
        {"AS", "<< /OCGs [] /D << /Name (a) /AS [] >> >>", {as}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = tagged();
        // Appended, so the tagging entries stay.
        f.catalog_extra += " /OCProperties " + row.properties;
        f.objects = {{6, "<< /Type /OCG /Name (g) >>"}, {7, "<< /Type /OCG /Name (h) >>"},
                     {8, "<< /Type /OCG /Name (i) >>"}};
        // PDF/A-2b reports the row's failures and passes the others of the four.
        expect_rules(f, k2b, row.fails, Rules{name, duplicate, order, as} - row.fails);
        // PDF/A-1b reports only that optional content is present and none of the four detailed
        // rules.
        expect_rules(f, k1b, {"PDFA1B-OPTIONAL-CONTENT-001"}, {name, duplicate, order, as});
    }
    File f = tagged();
    // /D names object 9, which is not defined, and both /Configs entries carry the name L"s.
    f.catalog_extra += " /OCProperties << /D 9 0 R /Configs [<< /Name (L\"s) >> << /Name (L\"s) >>] >>";
    const auto summary = inspect(f);
    // A single finding that carries no object.
    ASSERT_EQ(ids(summary.oc_config_duplicate_name), "-");
    // /D is not a dictionary: the first of /Configs is configuration 0.
    EXPECT_EQ(summary.oc_config_duplicate_name.first().message, "optional-content configuration 1 duplicates /Name \"L\\\"s\"");
}

// ---------------------------------------------------------------------------
// Repeats: findings met once per repeat keep one finding per list, and a
// message quoting a large string is built for the first only.

std::string repeated(const std::string& item, int times) {
    // Joins times copies, each followed by a space. For example, repeated("3 0 R", 2) gives "3 0 R
    // 3 0 R ".
    std::string out;
    for (int i = 0; i < times; ++i) out += item + " ";
    return out;
}

TEST(DocumentFeaturesRepeats, TableCellsSharingLargeHeaders) {
    // A 100,000-character header ID, so repeating the message per cell would be costly.
    const std::string big(100000, 'h');
    // One TH row, then 200 rows whose TDs all take /A from object 20, which names the undefined
    // big header.
    File f = tagged(root_with(table(tr(th()) + repeated(tr(td("/A 20 0 R")), 200))));
    f.objects = {{20, "<< /O /Table /Headers [(" + big + ")] >>"}};
    const std::string message =
        "a TD references undefined header(s) " + big + " and its headers cannot be determined algorithmically";
    const Outcome outcome = validate(f, kUa);
    // The report's message quotes the whole big ID.
    EXPECT_EQ(outcome.message("PDFUA1-TABLE-HEADERS-UNDEFINED-001"), message);
    const auto& list = inspect(f).structure.table_headers_undefined;
    // The summary's list reads as that one message with no object, so 200 sharing cells did not
    // produce 200 copies of it.
    EXPECT_EQ(lumret::testing::read_list(list), message + " @- (all same)");
}

TEST(DocumentFeaturesRepeats, OneConfigurationWithALargeNameListedManyTimes) {
    const std::string big(100000, 'n');
    File f = tagged();
    // /D is named (a) and /Configs lists object 10 three hundred times.
    f.catalog_extra += " /OCProperties << /OCGs [] /D << /Name (a) >> /Configs [" + repeated("10 0 R", 300) + "] >>";
    f.objects = {{10, "<< /Name (" + big + ") >>"}};
    // /D is configuration 0 and the first copy of object 10 is configuration 1. Configuration 2,
    // the second copy, is the first to repeat a name.
    const std::string message = "optional-content configuration 2 duplicates /Name \"" + big + "\"";
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-OPTIONAL-CONTENT-DUPLICATE-NAME-001"), message);
    // The list again holds one message with no object. It reads "mixed" where the table case read
    // "all same".
    EXPECT_EQ(lumret::testing::read_list(inspect(f).oc_config_duplicate_name), message + " @- (mixed)");
}

TEST(DocumentFeaturesRepeats, SharedElementsReachedAlongManyPaths) {
    // Each Div names the next one twice: the Figure at the bottom is reached
    // along 2^12 paths.
    constexpr uint32_t kLevels = 12;
    File f = tagged(root_with("6 0 R"));
    for (uint32_t level = 0; level < kLevels; ++level) {
        const std::string next = std::to_string(7 + level) + " 0 R";
        // Each Div names the next one twice, doubling the paths at every level: 2^12 = 4096 paths
        // reach the bottom.
        f.objects.push_back({6 + level, el("Div", next + " " + next)});
    }
    // The Figure without /Alt is object 18 (6 + 12).
    f.objects.push_back({6 + kLevels, el("Figure")});
    const std::string figure = std::to_string(6 + kLevels) + " 0";
    const Outcome outcome = validate(f, kUa);
    EXPECT_TRUE(outcome.has("PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"));
    // The report names the Figure, 18 0.
    EXPECT_EQ(outcome.object("PDFUA1-FIGURE-ALTERNATIVE-TEXT-001"), figure);
    // Every finding in the summary's list names object 18, though the Figure was reached along
    // thousands of paths.
    EXPECT_EQ(ids(inspect(f).structure.figure_alternative_text), std::to_string(6 + kLevels));
}

// Divs on pages of their own share one /K of Spans and a Figure: each kid
// is met under every Div in a context of its own, a key for each meeting
// (900 MB for 3,000 x 3,000 of them) that is never met again. The memos of
// elements met again keep few of those keys, however much room the memory
// account has (a raised object count raises it), and stop at half the
// account; what the walk finds does not depend on them.
TEST(DocumentFeaturesRepeats, MemosOfElementsMetAgainStayInHalfTheMemoryAccount) {
    constexpr int kParents = 400, kKids = 400;
    std::string divs, kids;
    File f;
    for (int p = 0; p < kParents; ++p) {
        // Each Div's /Pg names its own undefined object. This puts each Div on a page of its own,
        // and all Divs share array 9 as /K.
        divs += std::to_string(100 + p) + " 0 R ";
        f.objects.push_back({100 + p, "<< /S /Div /P 5 0 R /Pg " + std::to_string(1000000 + p) + " 0 R /K 9 0 R >>"});
    }
    constexpr int kFirstKid = 100 + kParents;
    for (int k = 0; k < kKids; ++k) {
        kids += std::to_string(kFirstKid + k) + " 0 R ";
        // The middle kid, object 700, is a Figure with /P. Every other kid is a Span without /P.
        f.objects.push_back({kFirstKid + k, k == kKids / 2 ? "<< /S /Figure /P 100 0 R >>" : "<< /S /Span >>"});
    }
    f.objects.push_back({9, "[" + kids + "]"});
    // f only collects the objects. They are copied into a tagged file whose root lists the 400
    // Divs.
    File file = tagged(root_with(divs));
    file.objects = f.objects;
    uint64_t held_all = 0, held_bounded = 0;
    // An allowance of UINT64_MAX leaves the memory account effectively unlimited, to measure what
    // the memos hold with room.
    const auto all = inspect(file, UINT64_MAX, &held_all);
    // A key of each meeting would take more than 64 bytes.
    EXPECT_LT(held_all, uint64_t{kParents} * kKids * 64 / 8);
    // A third of what was held with room. The memos must then stay under half of it.
    const uint64_t allowance = held_all / 3;
    const auto bounded = inspect(file, allowance, &held_bounded);
    EXPECT_LE(held_bounded, allowance / 2);
    // Both runs must give the same findings. The Figure is 700, and the missing parent list starts
    // at the first Span, 500, with later ones differing.
    for (const auto* summary : {&all, &bounded}) {
        EXPECT_EQ(ids(summary->structure.figure_alternative_text), std::to_string(kFirstKid + kKids / 2));
        EXPECT_EQ(ids(summary->structure.missing_parent), std::to_string(kFirstKid) + "+");
    }
}

// Ladders of Divs, each naming the next twice, down to a Figure: past the
// memos' half of the memory account, keys met again are kept in a table of
// a fixed size, so each ladder is still walked a few times over, not once
// per path (2^levels), and the walk gets its record within a budget that
// the ladders' elements buy, with the same findings as with room. (Once
// the memos stopped growing, every shared element was walked again below
// every level: 2,500 ladders of 60 ended in the budget error, and in a run
// of no budget did not end.)
TEST(DocumentFeaturesRepeats, LaddersOfSharedKidsPastTheMemosShareStillSkipRepeats) {
    constexpr int kLadders = 400, kLevels = 20;
    std::string tops;
    File file = tagged();
    int number = 100;
    for (int ladder = 0; ladder < kLadders; ++ladder) {
        tops += std::to_string(number) + " 0 R ";
        // Each ladder has 19 Divs naming the next object twice, then a Figure. For example, the
        // first ladder is 100 to 118 with its Figure at 119.
        for (int level = 0; level + 1 < kLevels; ++level, ++number) {
            const std::string next = std::to_string(number + 1) + " 0 R";
            file.objects.push_back({static_cast<uint32_t>(number), el("Div", next + " " + next)});
        }
        file.objects.push_back({static_cast<uint32_t>(number++), el("Figure")});
    }
    file.struct_tree_root = root_with(tops);
    // About a thousand visits' units for each element.
    const uint64_t budget = uint64_t{kLadders} * kLevels * 1000 * work_budget::kVisitCost;
    uint64_t held_all = 0, held_bounded = 0;
    const auto all = inspect(file, UINT64_MAX, &held_all, budget);
    // Half the memory held with room, under the same budget. The pass must finish within both.
    const auto bounded = inspect(file, held_all / 2, &held_bounded, budget);
    EXPECT_LE(held_bounded, held_all / 2) << "held " << held_all << " with room";
    for (const auto* summary : {&all, &bounded})
        EXPECT_EQ(ids(summary->structure.figure_alternative_text), std::to_string(100 + kLevels - 1) + "+");
}

TEST(DocumentFeaturesRepeats, OnePageListedManyTimesWithBadInheritedBoxes) {
    constexpr int kTimes = 500;
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    // The Pages node lists page 3 five hundred times and carries an inherited CropBox of three
    // numbers and an ArtBox that is a string.
    b.object(2, "<< /Type /Pages /Kids [" + repeated("3 0 R", kTimes) + "] /Count " + std::to_string(kTimes) +
                    " /CropBox [0 0 1] /ArtBox (x) >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>");
    // The trailer's /ID is the same two-byte string twice.
    b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    const Outcome outcome = validate_bytes(b.build(), k2b);
    const auto* found = outcome.find("PDFA1B-PAGE-BOUNDARY-001");
    ASSERT_NE(found, nullptr);
    // The finding keeps the first page's message even though the page is listed 500 times.
    EXPECT_EQ(found->message, "page 1 has an invalid /CropBox size");
    // The page-boundary finding carries no object here, although the single-listing case named
    // page 3.
    EXPECT_EQ(found->object_id, std::nullopt);
}

TEST(DocumentFeaturesRepeats, PagesSharingOneArrayOfDirectAnnotations) {
    constexpr int kPages = 100;
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
        kids += std::to_string(10 + i) + " 0 R ";
        b.object(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Annots 3 0 R >>");
    }
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    // One indirect array of 50 direct annotations with an unknown /Subtype, shared by all 100
    // pages.
    b.object(3, "[" + repeated("<< /Subtype /Bogus /Rect [0 0 1 1] /CA 0.5 >>", 50) + "]");
    b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    const Outcome outcome = validate_bytes(b.build(), k2b);
    const auto* found = outcome.find("PDFA1B-ANNOTATION-SUBTYPE-001");
    ASSERT_NE(found, nullptr);
    // The message numbers the annotation from 0 and the page from 1, and it is built for the first
    // meeting only.
    EXPECT_EQ(found->message, "annotation 0 on page 1 has a missing or forbidden /Subtype");
    EXPECT_EQ(found->object_id, std::nullopt);
}

}  // namespace

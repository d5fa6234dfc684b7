// Annotations, actions, forms, file specifications and embedded files: small
// generated files through the whole validation, judged by rule identifier per
// profile, and through the three inspections alone where the report would
// hide what matters (every finding of a list, in order, with its object).

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "finding_list_text.h"
#include "actions.h"
#include "annotations.h"
#include "forms.h"
#include "page_tree.h"
#include "platform/xml.h"
#include "pdf_builder.h"
#include "rule_outcome.h"
#include "validation.h"
#include "work_budget.h"

namespace {

using namespace lumret;
using validation::ValidationProfile;

// The four profiles every rule case is run under. expect_cases checks each PDFA1B- rule under the
// three PDF/A profiles only, and each PDFUA1- rule under UA-1 only.
constexpr ValidationProfile k1b = ValidationProfile::PdfA1b;
constexpr ValidationProfile k2b = ValidationProfile::PdfA2b;
constexpr ValidationProfile k3b = ValidationProfile::PdfA3b;
constexpr ValidationProfile kUa = ValidationProfile::PdfUa1;

using File = lumret::testing::OnePageFile;  // the test's own objects from 10 on

// A file whose page carries one annotation, object 10.
File with_annotation(const std::string& annotation, const std::string& page_extra = "") {
    File f;
    // page_extra is appended after the /Annots entry, so callers can add page keys such as /Tabs,
    // /AA or /CropBox. A test that later assigns page_extra itself replaces the /Annots array as
    // well.
    f.page_extra = "/Annots [10 0 R] " + page_extra;
    // Object 10 is the annotation that every annotation test and the findings' object numbers
    // refer to.
    f.objects = {{10, annotation}};
    return f;
}

using Outcome = lumret::testing::RuleOutcome;

// Takes raw bytes and optional limits, so tests that expect the validation to stop can pass their
// own SafetyLimits. A report that is not ok leaves failures empty and records only the error
// message.
Outcome validate(const std::string& bytes, ValidationProfile profile,
                 const model::SafetyLimits& limits = model::SafetyLimits{}) {
    auto report = validation::validate_pdf_bytes(bytes, profile, limits);
    Outcome out{profile, {}, {}};
    if (!report.ok()) {
        out.error = error::message(report.error());
        return out;
    }
    // Only the failures of a successful report are kept; the outcome's has, message, find and
    // object queries read this list.
    out.failures = report->failures;
    return out;
}

// Unlike the bytes overload, this one also expects that no error occurred, so every rule case
// doubles as a check that the file validates to the end. Tests that expect an error call the bytes
// overload instead.
Outcome validate(const File& file, ValidationProfile profile) {
    Outcome out = validate(file.build(), profile);
    EXPECT_EQ(out.error, "");
    return out;
}

// One row: a file, a rule and the profiles (among 1b, 2b, 3b and UA-1) for
// which the rule must fail; for every other profile of the four it must pass.
struct RuleCase {
    const char* name;
    File file;
    std::string rule;
    // The profiles in which the rule must appear among the failures. An empty set means the rule
    // must pass in every profile it is checked under.
    std::set<ValidationProfile> failing;
};

void expect_cases(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases)
        for (ValidationProfile p : {k1b, k2b, k3b, kUa}) {
            // The rule's prefix picks its profiles. Listing kUa for a PDFA1B- rule, or a PDF/A
            // profile for a PDFUA1- rule, would therefore never be checked.
            if (c.rule.starts_with("PDFUA1-") != (p == kUa)) continue;
            SCOPED_TRACE(std::string(c.name) + " / " + std::string(validation::display_name(p)) + " / " + c.rule);
            // Both an unexpected failure and a missing one show up here. The trace names the case,
            // the profile and the rule.
            EXPECT_EQ(validate(c.file, p).has(c.rule), c.failing.count(p) > 0);
        }
}

// The action, form and annotation inspections of a file, run as the
// validation runs them (no catalog /Lang assumed for the annotations).
struct Inspections {
    // Empty on success; otherwise the message of the first step that failed, and the three
    // summaries stay empty.
    std::string error;
    actions::ActionSummary actions;
    forms::FormSummary forms;
    annotations::AnnotationSummary annotations;
};

// Runs the passes directly on a loaded document, without the full validation, so tests can look at
// each finding list.
Inspections inspect(const std::string& bytes, const model::SafetyLimits& limits = {}) {
    Inspections out;
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    if (!document.ok()) return {"load: " + document.error().message, {}, {}, {}};
    std::vector<page_tree::PageEntry> pages;
    // The catalog is taken to be object 1 0. If that object is missing or not a dictionary, the
    // page list stays empty and the three inspections still run.
    if (const pdf::Object* root = document->find(pdf::ObjectRef{1, 0}); root && root->as_dictionary()) {
        auto collected = page_tree::collect_pages(*document, *root->as_dictionary(), limits);
        // A page-tree error ends the run before any inspection, just as each inspection's error
        // below ends it before the next one.
        if (!collected.ok()) return {error::message(collected.error()), {}, {}, {}};
        pages = std::move(*collected);
    }
    // The actions, forms and annotations passes run in this order. A test sees only the first pass
    // that fails, and any budget Scope set by the caller is spent by all three together.
    auto a = actions::inspect(*document, pages, limits);
    if (!a.ok()) return {error::message(a.error()), {}, {}, {}};
    auto f = forms::inspect(*document, pages, limits);
    if (!f.ok()) return {error::message(f.error()), {}, {}, {}};
    auto n = annotations::inspect(*document, pages, false, limits);
    if (!n.ok()) return {error::message(n.error()), {}, {}, {}};
    return {"", std::move(*a), std::move(*f), std::move(*n)};
}

// What the report reads of a finding list, as "message [object number]"
// ("-" for no object), then "(mixed)" when not every finding equals it.
std::vector<std::string> lines(const report::FindingList& findings) {
    if (findings.empty()) return {};
    const auto& f = findings.first();
    // Only the object number is shown; the generation is dropped. A finding with no object_id
    // reads "[-]".
    std::vector<std::string> out{f.message + " [" +
                                 (f.object_id ? std::to_string(f.object_id->object_number) : "-") + "]"};
    // The list's all_equal decides "(mixed)". A list whose findings all equal the first one reads
    // as that single line.
    if (!findings.all_equal()) out.push_back("(mixed)");
    return out;
}

// The same reading of the list that these lines, found in this order, make.
std::vector<std::string> reads(const std::vector<std::string>& found) {
    // Builds the same reading from the expected lines. The first line is compared in full; the
    // later lines only decide whether "(mixed)" follows. For example, {"x [10]", "y [-]"} reads as
    // {"x [10]", "(mixed)"}, and {"x [10]", "x [10]"} reads as {"x [10]"}.
    if (found.empty()) return {};
    for (const std::string& line : found)
        if (line != found.front()) return {found.front(), "(mixed)"};
    return {found.front()};
}

// ---------------------------------------------------------------------------
// Annotations

const char* const kText = "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] ";
// Closes the dictionary that kText opens, pointing /N at stream 11. Callers of text_annotation
// supply only the entries in between.
const char* const kAppearance = " /AP << /N 11 0 R >> >>";

File text_annotation(const std::string& entries) {
    File f = with_annotation(kText + entries + kAppearance);
    // Stream 11 is an empty form XObject, so the annotation's normal appearance is a stream, as
    // the appearance rules require.
    f.streams = {{11, {"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""}}};
    return f;
}

TEST(AnnotationRules, FlagsSubtypesOpacityAndColourPerProfile) {
    // The /F values are sums of annotation flag bits: 4 Print, 2 Hidden, 32 NoView and 256
    // ToggleNoView. 6 = 4 + 2 and 36 = 32 + 4 fail, while 260 = 256 + 4 passes.
    const std::string flags_rule = "PDFA1B-ANNOTATION-FLAGS-001";
    // A missing /F fails FLAGS-001 under 1b, but under 2b and 3b it fails a separate PRESENT rule
    // instead. A Popup without /F fails only FLAGS-001 under 1b and never the PRESENT rule. An
    // opacity of 0.9999999 counts as opaque, and a non-numeric /CA is not judged by the opacity
    // rule.
    expect_cases({
        {"printable", text_annotation("/F 4"), flags_rule, {}},
        {"no flags", text_annotation(""), flags_rule, {k1b}},
        {"no flags", text_annotation(""), "PDFA1B-ANNOTATION-FLAGS-PRESENT-001", {k2b, k3b}},
        {"hidden", text_annotation("/F 6"), flags_rule, {k1b, k2b, k3b}},
        {"no view", text_annotation("/F 36"), flags_rule, {k1b, k2b, k3b}},
        {"toggle no view", text_annotation("/F 260"), flags_rule, {}},
        {"popup without flags", with_annotation("<< /Subtype /Popup /Rect [0 0 1 1] >>"), flags_rule, {k1b}},
        {"popup without flags", with_annotation("<< /Subtype /Popup /Rect [0 0 1 1] >>"),
         "PDFA1B-ANNOTATION-FLAGS-PRESENT-001", {}},
        {"half opaque", text_annotation("/F 4 /CA 0.5"), "PDFA1B-ANNOTATION-OPACITY-001", {k1b}},
        {"opaque within float precision", text_annotation("/F 4 /CA 0.9999999"), "PDFA1B-ANNOTATION-OPACITY-001", {}},
        {"non-numeric opacity", text_annotation("/F 4 /CA /Half"), "PDFA1B-ANNOTATION-OPACITY-001", {}},
        {"polygon", with_annotation("<< /Subtype /Polygon /F 4 /Rect [0 0 0 0] >>"), "PDFA1B-ANNOTATION-SUBTYPE-001",
         {k1b}},
        {"3D", with_annotation("<< /Subtype /3D /F 4 /Rect [0 0 0 0] >>"), "PDFA1B-ANNOTATION-SUBTYPE-001",
         {k1b, k2b, k3b}},
        {"no subtype", with_annotation("<< /F 4 /Rect [0 0 0 0] >>"), "PDFA1B-ANNOTATION-SUBTYPE-001", {k1b, k2b, k3b}},
        {"subtype as string", with_annotation("<< /Subtype (Text) /F 4 /Rect [0 0 0 0] >>"),
         "PDFA1B-ANNOTATION-SUBTYPE-001", {k1b, k2b, k3b}},
        {"colour without RGB intent", text_annotation("/F 4 /C [1 0 0]"), "PDFA1B-ANNOTATION-COLOR-001", {k1b}},
        {"interior colour", text_annotation("/F 4 /IC [1 0 0]"), "PDFA1B-ANNOTATION-COLOR-001", {k1b}},
        {"colour not an array", text_annotation("/F 4 /C 1"), "PDFA1B-ANNOTATION-COLOR-001", {}},
    });
}

TEST(AnnotationRules, AppearancesPerProfile) {
    // Widget 10 belongs to button field 12, which lists it as a kid, and its /N is a single stream
    // rather than a dictionary of states.
    File btn_stream = with_annotation(
        "<< /Subtype /Widget /F 4 /Rect [0 0 10 10] /Parent 12 0 R /AP << /N 11 0 R >> >>");
    btn_stream.objects.push_back({12, "<< /FT /Btn /T (box) /Kids [10 0 R] >>"});
    btn_stream.streams = {{11, {"/Subtype /Form /BBox [0 0 1 1]", ""}}};
    // A copy of the button file; the next statement changes its widget so that /N becomes a state
    // dictionary.
    File btn_states = btn_stream;
    File down_appearance = with_annotation(std::string(kText) + "/F 4 /AP << /N 11 0 R /D 11 0 R >> >>");
    // objects[0] is object 10, since with_annotation put it first and field 12 was pushed after
    // it.
    btn_states.objects[0].second =
        "<< /Subtype /Widget /F 4 /Rect [0 0 10 10] /Parent 12 0 R /AP << /N << /Off 11 0 R >> >> >>";

    // A Square with Rect [10 10 10 20] has no width but a height of 10, so it still needs /AP
    // under 2b and 3b; [10 10 10 10] has neither. A /D entry beside /N fails AP-ENTRIES in all
    // three PDF/A profiles.
    expect_cases({
        {"no appearance", with_annotation("<< /Subtype /Square /F 4 /Rect [10 10 10 20] >>"),
         "PDFA1B-ANNOTATION-AP-REQUIRED-001", {k2b, k3b}},
        {"no appearance, no area", with_annotation("<< /Subtype /Square /F 4 /Rect [10 10 10 10] >>"),
         "PDFA1B-ANNOTATION-AP-REQUIRED-001", {}},
        {"link needs none", with_annotation("<< /Subtype /Link /F 4 /Rect [10 10 20 20] >>"),
         "PDFA1B-ANNOTATION-AP-REQUIRED-001", {}},
        {"down appearance", down_appearance, "PDFA1B-ANNOTATION-AP-ENTRIES-001", {k1b, k2b, k3b}},
        {"normal appearance a dictionary", with_annotation(std::string(kText) + "/F 4 /AP << /N << >> >> >>"),
         "PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", {k1b, k2b, k3b}},
        {"normal appearance a stream", text_annotation("/F 4"), "PDFA1B-ANNOTATION-NORMAL-APPEARANCE-001", {}},
        {"button with one stream", btn_stream, "PDFA1B-WIDGET-BUTTON-APPEARANCE-001", {k1b, k2b, k3b}},
        {"button with states", btn_states, "PDFA1B-WIDGET-BUTTON-APPEARANCE-001", {}},
    });
    // Annotations are numbered from 0 in /Annots order, and pages from 1.
    EXPECT_EQ(validate(down_appearance, k1b).message("PDFA1B-ANNOTATION-AP-ENTRIES-001"),
              "annotation 0 on page 1 has an /AP dictionary with entries other than only /N");
}

TEST(AnnotationRules, LabelsCountEveryAnnotsElementAndVisitEachObjectOnce) {
    File f = with_annotation("<< /Subtype /Text /F 6 /Rect [0 0 0 0] >>");
    // The array holds null and then object 10 twice; the annotation itself is hidden (/F 6).
    f.page_extra = "/Annots [null 10 0 R 10 0 R]";
    const Outcome out = validate(f, k1b);
    // The label says annotation 1, so the leading null still takes index 0.
    EXPECT_EQ(out.message("PDFA1B-ANNOTATION-FLAGS-001"),
              "annotation 1 on page 1 is not printable or is hidden, invisible, or not viewable");
    ASSERT_TRUE(out.has("PDFA1B-ANNOTATION-FLAGS-001"));
    // The finding carries the annotation's object id 10 0.
    EXPECT_EQ(out.find("PDFA1B-ANNOTATION-FLAGS-001")->object_id, (model::PdfObjectId{10, 0}));
}

// A tagged page whose annotation 10 has /StructParent 0, mapped by the
// parent tree to structure element 21 of type `type`.
File tagged_annotation(const std::string& annotation, const std::string& type, const std::string& role_map = "") {
    // /Tabs /S on the page keeps PDFUA1-PAGE-TABS-001 from failing in the tagged cases.
    File f = with_annotation(annotation, "/Tabs /S");
    // The catalog /Lang keeps the language rules satisfied, so each case isolates the tagging rule
    // it names.
    f.catalog_extra = "/StructTreeRoot 20 0 R /Lang (en)";
    // The parent tree maps /StructParent 0 to element 21. role_map is spliced into the tree root,
    // where /RoleMap is looked up.
    f.objects.push_back({20, "<< /Type /StructTreeRoot /K 21 0 R /ParentTree << /Nums [0 21 0 R] >> " + role_map +
                                 " >>"});
    // Element 21 takes the given type and reaches the annotation through an OBJR whose /Obj is
    // object 10.
    f.objects.push_back({21, "<< /Type /StructElem /S /" + type + " /P 20 0 R /K << /Type /OBJR /Obj 10 0 R >> >>"});
    return f;
}

TEST(AnnotationRules, AccessibilityRules) {
    // Both prefixes leave the dictionary open, so each case adds its own /Contents before closing
    // it.
    const std::string link = "<< /Subtype /Link /F 4 /Rect [10 10 20 20] /StructParent 0 ";
    const std::string text = "<< /Subtype /Text /F 4 /Rect [10 10 20 20] /StructParent 0 ";
    // Links pass when the tag is Link, whether written directly or reached through one or more
    // role-map steps. A circular map or a string value leaves the link untagged. A Span-tagged
    // link whose Rect reaches 793, one unit past the media box, is exempt. An untagged Text
    // annotation fails the Annot rule unless it is hidden. The last case has no catalog /Lang, so
    // /Contents has no language.
    expect_cases({
        {"untabbed page", with_annotation(text + ">>"), "PDFUA1-PAGE-TABS-001", {kUa}},
        {"tabbed page", with_annotation(text + ">>", "/Tabs /S"), "PDFUA1-PAGE-TABS-001", {}},
        {"link tagged Link", tagged_annotation(link + "/Contents (home) >>", "Link"), "PDFUA1-LINK-LINK-TAG-001", {}},
        {"link tagged through the role map",
         tagged_annotation(link + "/Contents (home) >>", "MyLink", "/RoleMap << /MyLink /Link >>"),
         "PDFUA1-LINK-LINK-TAG-001", {}},
        {"link tagged through a role-map chain",
         tagged_annotation(link + "/Contents (home) >>", "MyLink", "/RoleMap << /MyLink /Mid /Mid /Link >>"),
         "PDFUA1-LINK-LINK-TAG-001", {}},
        {"circular role map", tagged_annotation(link + "/Contents (home) >>", "A", "/RoleMap << /A /B /B /A >>"),
         "PDFUA1-LINK-LINK-TAG-001", {kUa}},
        {"role mapped to a string", tagged_annotation(link + "/Contents (home) >>", "MyLink", "/RoleMap << /MyLink (Link) >>"),
         "PDFUA1-LINK-LINK-TAG-001", {kUa}},
        {"link tagged Span", tagged_annotation(link + "/Contents (home) >>", "Span"), "PDFUA1-LINK-LINK-TAG-001", {kUa}},
        {"link without contents", tagged_annotation(link + ">>", "Link"), "PDFUA1-LINK-CONTENTS-001", {kUa}},
        {"link sticking out of the crop box",
         tagged_annotation("<< /Subtype /Link /F 4 /Rect [10 10 20 793] /StructParent 0 >>", "Span"),
         "PDFUA1-LINK-LINK-TAG-001", {}},
        {"text tagged Annot", tagged_annotation(text + "/Contents (note) >>", "Annot"), "PDFUA1-ANNOTATION-ANNOT-TAG-001",
         {}},
        {"text untagged", with_annotation(text + "/Contents (note) >>"), "PDFUA1-ANNOTATION-ANNOT-TAG-001", {kUa}},
        {"hidden text untagged", with_annotation("<< /Subtype /Text /F 6 /Rect [10 10 20 20] >>"),
         "PDFUA1-ANNOTATION-ANNOT-TAG-001", {}},
        {"text without description", tagged_annotation(text + ">>", "Annot"), "PDFUA1-ANNOTATION-CONTENTS-ALT-001",
         {kUa}},
        {"visible trap network", with_annotation("<< /Subtype /TrapNet /F 4 /Rect [10 10 20 20] >>"),
         "PDFUA1-TRAPNET-ANNOTATION-001", {kUa}},
        {"tagged printer mark", tagged_annotation("<< /Subtype /PrinterMark /F 4 /Rect [1 1 2 2] /StructParent 0 >>",
                                                  "Annot"),
         "PDFUA1-PRINTER-MARK-ARTIFACT-001", {kUa}},
        {"contents without any language", with_annotation(text + "/Contents (note) >>"),
         "PDFUA1-ANNOTATION-CONTENTS-LANGUAGE-001", {kUa}},
    });
}

TEST(AnnotationRules, CropBoxDecidesWhatIsOutside) {
    // An untagged visible Link is reported by the tagging rule unless it
    // sticks out of the page's crop box (else media box), which exempts it.
    struct Row {
        // Each row's Rect, the page and Pages extras that set a crop box, and whether the link
        // must count as outside.
        const char* name;
        std::string rect;
        std::string page_extra;
        std::string pages_extra;
        bool outside;
    };
    // The media box is [0 0 612 792]. A page's own /CropBox is used before an inherited one. A
    // string /CropBox does not fall back to the media box, so even x = 700 is not outside. A Rect
    // whose last number is a reference counts as no rectangle, so nothing is outside.
    const std::vector<Row> rows = {
        {"on the media box edges", "[0 0 612 792]", "", "", false},
        {"one unit over the media box", "[0 0 612 793]", "", "", true},
        {"corners in either order", "[612 792 0 0]", "", "", false},
        {"below the media box", "[-0.5 0 10 10]", "", "", true},
        {"over the crop box", "[10 10 200 20]", "/CropBox [0 0 100 100]", "", true},
        {"over an inherited crop box", "[10 10 200 20]", "", "/CropBox [0 0 100 100]", true},
        {"the page's crop box before the inherited one", "[10 10 200 20]", "/CropBox [0 0 300 300]",
         "/CropBox [0 0 100 100]", false},
        {"an unusable crop box stands", "[10 10 700 20]", "/CropBox (none)", "", false},
        {"a rectangle with a referenced number is none", "[10 10 700 11 0 R]", "", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The link has no /StructParent, so any link judged inside the box is reported by the
        // tagging rule.
        File f = with_annotation("<< /Subtype /Link /F 4 /Rect " + row.rect + " /Contents (x) >>", row.page_extra);
        f.pages_extra = row.pages_extra;
        // Object 11 holds the number 20 in every row, but only the last row's Rect refers to it.
        f.objects.push_back({11, "20"});
        const Inspections out = inspect(f.build());
        ASSERT_EQ(out.error, "");
        // An empty link_tag list means the link was exempt as outside; otherwise it was reported
        // as untagged.
        EXPECT_EQ(out.annotations.link_tag.empty(), row.outside);
    }
}

TEST(AnnotationRules, RepeatedAnnotationsAndAppearanceLists) {
    File f = with_annotation("<< /Subtype /TrapNet /F 4 /Rect [1 1 2 2] >>");
    // Indices 0 and 1 are object 10 twice; index 2 is a Square with neither width nor height, and
    // index 3 has no width but a height of 2.
    f.page_extra = "/Annots [10 0 R 10 0 R << /Subtype /Square /F 4 /Rect [1 1 1 1] >> << /Subtype /Square /F 4 "
                   "/Rect [1 1 1 3] >>]";
    const Inspections out = inspect(f.build());
    // Index 1 appears in none of the lists, because object 10 is judged only at its first index.
    // Both direct Squares are judged at their own index, with no object id.
    ASSERT_EQ(out.error, "");
    // The object is met once; the direct dictionaries each time they are written.
    EXPECT_EQ(lines(out.annotations.annot_tag), reads((std::vector<std::string>{
                  "annotation 0 on page 1 is not nested within an Annot structure element [10]",
                  "annotation 2 on page 1 is not nested within an Annot structure element [-]",
                  "annotation 3 on page 1 is not nested within an Annot structure element [-]"})));
    // The TrapNet finding is reported once, for index 0, naming object 10.
    EXPECT_EQ(lines(out.annotations.trap_net), reads((std::vector<std::string>{"annotation 0 on page 1 is a visible, in-crop-box TrapNet annotation [10]"})));
    // Only a rectangle without width and height needs no appearance.
    EXPECT_EQ(lines(out.annotations.appearance_required), reads((std::vector<std::string>{"annotation 0 on page 1 has no required /AP appearance dictionary [10]",
                                        "annotation 3 on page 1 has no required /AP appearance dictionary [-]"})));
}

TEST(AnnotationRules, ParentTreeLookup) {
    // The parent tree is object 20; the value found is shown as written.
    struct Row {
        const char* name;
        // The objects written for the row. Object 20 must be a dictionary, since it is used as the
        // tree root.
        std::vector<std::pair<uint32_t, std::string>> objects;
        int64_t key;
        // Example from the rows: root 20 and kids 21 and 22 are three nodes, 3 × 32 = 96 units,
        // and reading the one pair in 22 costs 1 more, so 97 finds "b" and 96 runs out. With a
        // budget of 65, root and kid 21 cost 64 and the pair in 21 costs 1, so "a" is found before
        // kid 22.
        uint64_t budget;  // work units: 32 a node visited, 1 a pair read
        // The chain 20 → 21 → 22 is two levels below the root and passes with max_depth 2; a third
        // level fails with the limit in the message.
        uint64_t max_depth;
        std::string expected;  // the value found, "none", or the error
    };
    // The depth error ends with the limit in force, so each row appends its own max_depth.
    const std::string too_deep = "reference chain exceeds the configured depth of ";
    const uint64_t kAmple = 1 << 20;
    // The rows show that pairs are read before kids and kids in order, that a reference or a
    // trailing lone number is not a key, and that direct or stream kids are skipped. A repeated
    // kid is not a cycle, while a kid on its own path is one. The first match wins, and a match
    // made before a cycle or before the budget runs out is still returned.
    const std::vector<Row> rows = {
        {"in the root's pairs", {{20, "<< /Nums [1 (a) 2 (b)] >>"}}, 2, kAmple, 10, "b"},
        {"pairs are not assumed sorted", {{20, "<< /Nums [5 (a) 2 (b)] /Limits [0 1] >>"}}, 2, kAmple, 10, "b"},
        {"a key written as a reference is no key", {{20, "<< /Nums [21 0 R (a)] >>"}, {21, "2"}}, 2, kAmple, 10, "none"},
        {"a trailing lone key is ignored", {{20, "<< /Nums [2] >>"}}, 2, kAmple, 10, "none"},
        {"pairs before kids", {{20, "<< /Nums [2 (root)] /Kids [21 0 R] >>"}, {21, "<< /Nums [2 (kid)] >>"}}, 2, kAmple,
         10, "root"},
        {"kids in order", {{20, "<< /Kids [21 0 R 22 0 R] >>"}, {21, "<< /Nums [3 (a)] >>"},
                           {22, "<< /Nums [2 (b)] >>"}}, 2, kAmple, 10, "b"},
        {"a direct kid is passed over", {{20, "<< /Kids [<< /Nums [2 (a)] >> 21 0 R] >>"}, {21, "<< /Nums [2 (b)] >>"}},
         2, kAmple, 10, "b"},
        {"a kid that is a stream is passed over",
         {{20, "<< /Kids [21 0 R] >>"}, {21, "<< /Nums [2 (a)] /Length 0 >>\nstream\n\nendstream"}}, 2, kAmple, 10,
         "none"},
        {"the same kid twice is no cycle", {{20, "<< /Kids [21 0 R 21 0 R 22 0 R] >>"}, {21, "<< /Nums [] >>"},
                                            {22, "<< /Nums [2 (b)] >>"}}, 2, kAmple, 10, "b"},
        {"a kid on its own path", {{20, "<< /Kids [21 0 R] >>"}, {21, "<< /Kids [22 0 R] >>"},
                                   {22, "<< /Kids [21 0 R] >>"}}, 2, kAmple, 10, too_deep + "10"},
        {"depth up to the limit", {{20, "<< /Kids [21 0 R] >>"}, {21, "<< /Kids [22 0 R] >>"},
                                   {22, "<< /Nums [2 (deep)] >>"}}, 2, kAmple, 2, "deep"},
        {"one level more", {{20, "<< /Kids [21 0 R] >>"}, {21, "<< /Kids [22 0 R] >>"},
                            {22, "<< /Kids [23 0 R] >>"}, {23, "<< /Nums [2 (deep)] >>"}}, 2, kAmple, 2, too_deep + "2"},
        {"work up to the budget", {{20, "<< /Kids [21 0 R 22 0 R] >>"}, {21, "<< >>"}, {22, "<< /Nums [2 (b)] >>"}}, 2,
         97, 10, "b"},
        {"one unit more", {{20, "<< /Kids [21 0 R 22 0 R] >>"}, {21, "<< >>"}, {22, "<< /Nums [2 (b)] >>"}}, 2, 96, 10,
         "the validation's work budget of 96 units is exhausted by number tree visits; raise max_total_decoded_content_size or max_object_count to lift it"},
        {"found before a later cycle", {{20, "<< /Kids [21 0 R 22 0 R] >>"}, {21, "<< /Nums [2 (a)] >>"},
                                        {22, "<< /Kids [22 0 R] >>"}}, 2, kAmple, 10, "a"},
        {"not found before that cycle", {{20, "<< /Kids [21 0 R 22 0 R] >>"}, {21, "<< /Nums [2 (a)] >>"},
                                         {22, "<< /Kids [22 0 R] >>"}}, 3, kAmple, 10, too_deep + "10"},
        {"found before the budget is exhausted", {{20, "<< /Kids [21 0 R 22 0 R] >>"}, {21, "<< /Nums [2 (a)] >>"},
                                                {22, "<< /Nums [3 (b)] >>"}}, 2, 65, 10, "a"},
        {"the first of a key met twice", {{20, "<< /Kids [21 0 R 22 0 R] >>"}, {21, "<< /Nums [2 (a)] >>"},
                                          {22, "<< /Nums [2 (b)] >>"}}, 2, kAmple, 10, "a"},
    };
    // What a search shows: the value found, "none", or the error.
    auto shown = [](const Result<const pdf::Object*, error::PdfError>& found) -> std::string {
        if (!found.ok()) return error::message(found.error());
        // A value that is found but is not a string is also shown as "none".
        if (*found != nullptr && (*found)->as_string()) return (*found)->as_string()->bytes.str();
        return "none";
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The minimal document supplies the other objects; only each row's objects are added to
        // it.
        auto builder = lumret::testing::minimal_document();
        for (const auto& [number, body] : row.objects) builder.object(number, body);
        const std::string bytes = builder.build();
        auto document = pdf::load(bytes, pdf::LoadOptions{});
        ASSERT_TRUE(document.ok());
        // Object 20 is looked up as a dictionary, and the search starts there.
        const pdf::Dictionary* root = document->find(pdf::ObjectRef{20, 0})->as_dictionary();
        ASSERT_NE(root, nullptr);
        {
            // The braces end this Scope before the one below is created, so the search and the
            // index each run under their own Scope of row.budget units.
            const work_budget::Scope run(row.budget);
            // The direct search takes the depth limit as an argument.
            EXPECT_EQ(shown(annotations::find_number_tree_entry(*document, *root, row.key, row.max_depth)),
                      row.expected);
        }
        // The index of the whole tree answers every key as that search does.
        model::SafetyLimits limits;
        // The index takes the depth limit through max_reference_depth instead.
        limits.max_reference_depth = row.max_depth;
        const work_budget::Scope run(row.budget);
        const annotations::ParentTreeIndex index = annotations::index_parent_tree(*document, *root, limits);
        // Each row expects the index lookup to give the same answer, value or error, as the direct
        // search above.
        EXPECT_EQ(shown(annotations::find_parent_tree_entry(index, row.key)), row.expected);
    }
}

TEST(AnnotationRules, RoleMapChainsToTheAnnotationTypes) {
    // Chains: A -> B -> C -> Link; loops X <-> Y and Z -> Z; U -> V, which is
    // unmapped; N -> (Link), a string; R -> a reference to /Form; D -> /Q, then
    // /Q -> /Annot (the last of a repeated key counts).
    lumret::testing::PdfBuilder b;
    // No pages are needed; only the structure tree root and its /RoleMap are read.
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The map holds repeated /Q keys, the string (Link), the reference 4 0 R and the self-loop /Z
    // /Z.
    b.object(3, "<< /Type /StructTreeRoot /RoleMap << /A /B /B /C /C /Link /X /Y /Y /X /Z /Z /U /V /N (Link) "
                "/R 4 0 R /D /Q /Q /Span /Q /Annot >> >>");
    // Object 4 is the bare name /Form, which /R reaches through its reference.
    b.object(4, "/Form");
    b.trailer = "/Root 1 0 R";
    const std::string bytes = b.build();
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    ASSERT_TRUE(document.ok());
    struct Row {
        const char* start;
        // The three mappings A → B → C → Link need a count of 4, so 3 fails.
        uint64_t max_object_count;  // the most mappings followed, less one
        const char* expected;       // "-" for none
    };
    // Link needs no mapping, so it resolves even with 0. D → Q → Annot takes two mappings and
    // needs 3. Loops, an unmapped end (U → V), a string value (N) and a name absent from the map
    // (Nothing) give none even at 1000. R resolves through its reference to Form.
    const std::vector<Row> rows = {
        {"A", 4, "Link"}, {"A", 3, "-"},  {"B", 3, "Link"}, {"C", 1, "-"},  {"C", 2, "Link"},
        {"Link", 0, "Link"}, {"A", 0, "-"}, {"X", 1000, "-"}, {"Y", 5, "-"}, {"Z", 1000, "-"},
        {"U", 1000, "-"}, {"N", 1000, "-"}, {"R", 1000, "Form"}, {"D", 3, "Annot"}, {"Q", 1, "-"},
        {"Q", 2, "Annot"}, {"Nothing", 1000, "-"},
    };
    // Answers must not depend on what was asked before: each row alone, then
    // all rows in turn with one record of answers, forwards and backwards.
    auto answer = [&](const Row& row, annotations::StructureLookups& lookups) {
        // The element is built in memory with only /S, so the lookup starts from the row's name
        // rather than from an element in the file.
        pdf::Dictionary element;
        element.entries.push_back({"S", pdf::Object{pdf::Name{row.start}}});
        model::SafetyLimits limits;
        limits.max_object_count = row.max_object_count;
        auto type = annotations::annotation_struct_parent_standard_type(*document, &element, limits, lookups);
        EXPECT_TRUE(type.ok());
        // An empty optional or a failed result reads as "-"; a failure also breaks the EXPECT_TRUE
        // above.
        return type.ok() && *type ? std::string(**type) : std::string("-");
    };
    // One record is reused by every row, forwards and then backwards. An answer cached under a
    // larger limit, such as A within 4, must not decide a later row with a smaller one, such as A
    // within 3, and the reverse order checks the opposite case.
    annotations::StructureLookups shared;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.start) + " within " + std::to_string(row.max_object_count));
        // A fresh record for each row gives the answer that the shared record must match.
        annotations::StructureLookups alone;
        EXPECT_EQ(answer(row, alone), row.expected);
        EXPECT_EQ(answer(row, shared), row.expected);
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        SCOPED_TRACE(std::string(row->start) + " within " + std::to_string(row->max_object_count) + ", backwards");
        EXPECT_EQ(answer(*row, shared), row->expected);
    }
}

// Pages that share one /Annots array of annotations written in place visit
// each of them once per page; each of the three walks charges those visits
// to the work budget: 12 visits fit 12 inspections' units, not one unit less.
TEST(AnnotationRules, AnnotationsSharedByPagesAreCounted) {
    // Three pages share the one /Annots array, object 3, whose four annotations are written in
    // place.
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>");
    // Text, Widget and Link subtypes give each pass something to look at; every Rect is 1 × 1.
    b.object(3, "[<< /Subtype /Text /F 4 /Rect [1 1 1 1] >> << /Subtype /Text /F 4 /Rect [1 1 1 1] >> "
                "<< /Subtype /Widget /F 4 /Rect [1 1 1 1] >> << /Subtype /Link /F 4 /Rect [1 1 1 1] >>]");
    for (uint32_t page = 4; page <= 6; ++page)
        b.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots 3 0 R >>");
    b.trailer = "/Root 1 0 R";
    const std::string bytes = b.build();
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    ASSERT_TRUE(document.ok());
    // The empty limits use the default SafetyLimits.
    auto pages = page_tree::collect_pages(*document, *document->find(pdf::ObjectRef{1, 0})->as_dictionary(), {});
    ASSERT_TRUE(pages.ok());
    ASSERT_EQ(pages->size(), 3u);
    // The error message, or an empty string on success.
    auto error_of = [](const auto& result) { return result.ok() ? std::string() : error::message(result.error()); };
    // 3 pages × 4 annotations = 12 visits, each charged kInspectionCost.
    const uint64_t needed = 12 * work_budget::kInspectionCost;
    // The exact budget must pass and one unit less must fail, in each of the three passes.
    for (uint64_t budget : {needed, needed - 1}) {
        SCOPED_TRACE(budget);
        // The actions and forms passes run out with the same "annotation visits" message as the
        // annotations pass.
        const std::string expected = budget == needed ? ""
                                                      : "the validation's work budget of " + std::to_string(budget) +
                                                            " units is exhausted by annotation visits; raise max_total_decoded_content_size or max_object_count to lift it";
        {
            // Each pass gets its own Scope, so each is charged the full 12 visits on its own.
            const work_budget::Scope run(budget);
            EXPECT_EQ(error_of(actions::inspect(*document, *pages, {})), expected);
        }
        {
            const work_budget::Scope run(budget);
            EXPECT_EQ(error_of(forms::inspect(*document, *pages, {})), expected);
        }
        const work_budget::Scope run(budget);
        EXPECT_EQ(error_of(annotations::inspect(*document, *pages, false, {})), expected);
    }
}

TEST(AnnotationRules, ParentTreeCycleEndsTheValidation) {
    // /StructParent 7 sends the lookup into parent tree 22, whose only kid 23 leads back to 22.
    File f = with_annotation("<< /Subtype /Text /F 4 /Rect [10 10 20 20] /StructParent 7 >>");
    f.catalog_extra = "/StructTreeRoot 20 0 R";
    f.objects.push_back({20, "<< /Type /StructTreeRoot /ParentTree 22 0 R >>"});
    f.objects.push_back({22, "<< /Kids [23 0 R] >>"});
    f.objects.push_back({23, "<< /Kids [22 0 R] >>"});
    // The cycle is reported at the default depth limit of 256, and the validation ends with that
    // error.
    EXPECT_EQ(validate(f.build(), kUa).error, "reference chain exceeds the configured depth of 256");
}

// ---------------------------------------------------------------------------
// Actions

File catalog_with(const std::string& extra, std::vector<std::pair<uint32_t, std::string>> objects = {}) {
    File f;
    // Entries added to the catalog, such as /OpenAction, /AA, /Outlines or /AcroForm.
    f.catalog_extra = extra;
    f.objects = std::move(objects);
    return f;
}

TEST(ActionRules, TypesNamedActionsAndAdditionalActionsPerProfile) {
    // /AA on a widget fails a different rule under 1b than under 2b and 3b, as the two widget rows
    // below show.
    File widget_aa = with_annotation(
        "<< /Subtype /Widget /F 4 /Rect [0 0 0 0] /AA << /E << /S /GoTo /D [3 0 R /Fit] >> >> >>");
    // Field 10 is listed in /Fields, has no widget on the page, and its /K trigger is a JavaScript
    // action.
    File field_aa = catalog_with("/AcroForm << /Fields [10 0 R] >>",
                                 {{10, "<< /T (name) /FT /Tx /AA << /K << /S /JavaScript /JS (1) >> >> >>"}});
    // GoToE is forbidden only under 1b. An /S written as a string fails every PDF/A profile, as
    // JavaScript does. Among named actions NextPage passes, while Print and a missing /N fail. A
    // catalog /AA of null passes, and a page /AA fails only under 2b and 3b.
    expect_cases({
        {"javascript", catalog_with("/OpenAction << /S /JavaScript /JS (app.alert(1)) >>"), "PDFA1B-ACTION-TYPE-001",
         {k1b, k2b, k3b}},
        {"destination array", catalog_with("/OpenAction [3 0 R /Fit]"), "PDFA1B-ACTION-TYPE-001", {}},
        {"go to embedded", catalog_with("/OpenAction << /S /GoToE /D [0 /Fit] >>"), "PDFA1B-ACTION-TYPE-001", {k1b}},
        {"type as a string", catalog_with("/OpenAction << /S (GoTo) >>"), "PDFA1B-ACTION-TYPE-001", {k1b, k2b, k3b}},
        {"next page", catalog_with("/OpenAction << /S /Named /N /NextPage >>"), "PDFA1B-NAMED-ACTION-001", {}},
        {"print", catalog_with("/OpenAction << /S /Named /N /Print >>"), "PDFA1B-NAMED-ACTION-001", {k1b, k2b, k3b}},
        {"no named action", catalog_with("/OpenAction << /S /Named >>"), "PDFA1B-NAMED-ACTION-001", {k1b, k2b, k3b}},
        {"catalog triggers", catalog_with("/AA << /WC << /S /GoTo /D [3 0 R /Fit] >> >>"),
         "PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", {k1b, k2b, k3b}},
        {"catalog triggers null", catalog_with("/AA null"), "PDFA1B-CATALOG-ADDITIONAL-ACTIONS-001", {}},
        {"page triggers", with_annotation("<< /Subtype /Link /F 4 /Rect [0 0 0 0] >>", "/AA << /O 11 0 R >>"),
         "PDFA1B-PAGE-ADDITIONAL-ACTIONS-001", {k2b, k3b}},
        {"widget triggers", widget_aa, "PDFA1B-WIDGET-ADDITIONAL-ACTIONS-001", {k1b}},
        {"widget triggers", widget_aa, "PDFA1B-WIDGET-ACTION-001", {k2b, k3b}},
        {"field triggers", field_aa, "PDFA1B-FIELD-ADDITIONAL-ACTIONS-001", {k1b, k2b, k3b}},
        {"field trigger action", field_aa, "PDFA1B-ACTION-TYPE-001", {k1b, k2b, k3b}},
    });
    // The label is the place of the action: the catalog key and then the trigger path.
    EXPECT_EQ(validate(catalog_with("/OpenAction << /S /JavaScript /JS (x) >>"), k2b).message("PDFA1B-ACTION-TYPE-001"),
              "catalog /OpenAction has a missing or forbidden /S");
    // A field trigger is labelled by the field's index in /Fields and the trigger key.
    EXPECT_EQ(validate(field_aa, k1b).message("PDFA1B-ACTION-TYPE-001"),
              "AcroForm field 0 /AA /K has a missing or forbidden /S");
}

TEST(ActionRules, NextChainsAreFollowedInOrderAndBounded) {
    // The URI action at /Next[0] passes, and the Launch action at /Next[1] fails, so the label
    // ends in "/Next[1]".
    const File array_chain = catalog_with(
        "/OpenAction << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /URI /URI (a) >> << /S /Launch /F (x) >>] >>");
    EXPECT_EQ(validate(array_chain, k1b).message("PDFA1B-ACTION-TYPE-001"),
              "catalog /OpenAction /Next[1] has a missing or forbidden /S");

    // Two indirect actions naming each other: each is inspected once.
    const File loop = catalog_with("/OpenAction 10 0 R", {{10, "<< /S /GoTo /D [3 0 R /Fit] /Next 11 0 R >>"},
                                                          {11, "<< /S /Sound /Next 10 0 R >>"}});
    const Outcome looped = validate(loop, k1b);
    // The label records only the path taken until the repeat was met.
    EXPECT_EQ(looped.message("PDFA1B-ACTION-TYPE-001"), "catalog /OpenAction /Next has a missing or forbidden /S");

    // A chain of 258 direct actions is followed to its end, where the label
    // still names every link.
    std::string chain = "<< /S /Launch >>";
    std::string links;
    // 257 GoTo wrappers around the innermost Launch give 258 direct actions, 257 of them /Next
    // links deep.
    for (int i = 0; i < 257; ++i) {
        chain = "<< /S /GoTo /D [3 0 R /Fit] /Next " + chain + " >>";
        links += " /Next";
    }
    // The label repeats " /Next" 257 times, so a long direct chain keeps the full path in its
    // label.
    EXPECT_EQ(validate(catalog_with("/OpenAction " + chain), k1b).message("PDFA1B-ACTION-TYPE-001"),
              "catalog /OpenAction" + links + " has a missing or forbidden /S");
}

TEST(ActionRules, ActionFileSpecificationsPerProfile) {
    // The specification has /F but no /UF, and its /EF names stream 12, so both the EF rule and
    // the /F-and-/UF rule apply.
    const std::string spec = "<< /Type /Filespec /F (a.pdf) /EF << /F 12 0 R >> >>";
    File direct = catalog_with("/OpenAction << /S /GoToR /D [0 /Fit] /F " + spec + " >>");
    File referenced = catalog_with("/OpenAction << /S /GoToR /D [0 /Fit] /F 11 0 R >>", {{11, spec}});
    File remote_embedded = catalog_with("/OpenAction << /S /GoToE /D [0 /Fit] /F " + spec + " >>");
    // Under 1b the /EF entry fails; under 2b, 3b and UA the missing /UF fails. The same verdicts
    // hold for the specification written in place or as object 11, except where GoToE's /F is
    // judged only by the objects pass.
    expect_cases({
        {"direct", direct, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", {k1b}},
        {"direct", direct, "PDFA1B-FILE-SPEC-F-AND-UF-001", {k2b, k3b}},
        {"direct", direct, "PDFUA1-FILE-SPEC-F-AND-UF-001", {kUa}},
        {"referenced", referenced, "PDFA1B-FILE-SPEC-F-AND-UF-001", {k2b, k3b}},
        {"referenced", referenced, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", {k1b}},
        // The action rules leave a GoToE's /F alone; the objects pass judges
        // every file specification that embeds a file, wherever it stands.
        {"go to embedded", remote_embedded, "PDFA1B-FILE-SPEC-F-AND-UF-001", {k2b, k3b}},
        {"go to embedded", remote_embedded, "PDFUA1-FILE-SPEC-F-AND-UF-001", {kUa}},
        {"go to embedded is not an action's", remote_embedded, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", {}},
    });
    // The spec written in place is labelled by the action's path plus "/F".
    EXPECT_EQ(validate(direct, k1b).message("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"),
              "catalog /OpenAction /F contains an EF entry");
    const Outcome ref = validate(referenced, k1b);
    ASSERT_TRUE(ref.has("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"));
    // The finding for the referenced spec names its object, 11 0.
    EXPECT_EQ(ref.find("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001")->object_id, (model::PdfObjectId{11, 0}));
}

TEST(ActionRules, OutlinesAndMediaClipsForAccessibility) {
    // Items 10 and 11 are siblings that loop back; item 12 is the child of 10 and has a JavaScript
    // /A.
    File outline = catalog_with("/Outlines << /First 10 0 R >>",
                                {{10, "<< /Title (a) /Next 11 0 R /First 12 0 R >>"},
                                 {11, "<< /Title (b) /Next 10 0 R >>"},
                                 {12, "<< /Title (c) /A << /S /JavaScript /JS (1) >> >>"}});
    const Outcome out = validate(outline, kUa);
    // Every outline entry is reported under this rule, with the same message.
    EXPECT_EQ(out.message("PDFUA1-OUTLINE-LANGUAGE-001"), "outline item is an outline entry");
    // As every aggregated rule: the items differ, so the failure names no
    // object; an outline of one item names it.
    EXPECT_FALSE(out.find("PDFUA1-OUTLINE-LANGUAGE-001")->object_id.has_value());
    // A single-item outline makes the findings equal, so the failure names object 10.
    File single = catalog_with("/Outlines << /First 10 0 R >>", {{10, "<< /Title (a) >>"}});
    EXPECT_EQ(validate(single, kUa).find("PDFUA1-OUTLINE-LANGUAGE-001")->object_id, (model::PdfObjectId{10, 0}));
    // The child's label is built from its place: the outline item, then "child", then the action
    // key.
    EXPECT_EQ(validate(outline, k1b).message("PDFA1B-ACTION-TYPE-001"),
              "outline item child /A has a missing or forbidden /S");

    // Wraps a media clip in a Rendition action's rendition so that each case varies only the clip.
    auto rendition = [](const std::string& clip) {
        return catalog_with("/OpenAction << /S /Rendition /R << /S /MR /C " + clip + " >> >>");
    };
    // /Alt is read in pairs. [() (Video)] passes, while [(en)] with its odd length and [(en) ()]
    // with an empty second entry fail; a clip without /CT fails the type rule.
    expect_cases({
        {"outline, no catalog language", outline, "PDFUA1-OUTLINE-LANGUAGE-001", {kUa}},
        {"clip complete", rendition("<< /CT (video/mp4) /Alt [() (Video)] >>"), "PDFUA1-MEDIA-CLIP-CT-001", {}},
        {"clip complete", rendition("<< /CT (video/mp4) /Alt [() (Video)] >>"), "PDFUA1-MEDIA-CLIP-ALT-001", {}},
        {"clip without type", rendition("<< /Alt [] >>"), "PDFUA1-MEDIA-CLIP-CT-001", {kUa}},
        {"clip with odd alternates", rendition("<< /CT (a/b) /Alt [(en)] >>"), "PDFUA1-MEDIA-CLIP-ALT-001", {kUa}},
        {"clip with empty alternate", rendition("<< /CT (a/b) /Alt [(en) ()] >>"), "PDFUA1-MEDIA-CLIP-ALT-001", {kUa}},
    });
}

// One list of one inspection, and every finding it must hold, in order.
struct ListCase {
    const char* name;
    File file;
    // The selector returns a reference into the Inspections it is given, which expect_lists keeps
    // alive while comparing.
    std::function<const report::FindingList&(const Inspections&)> list;
    // Compared through reads, so the first line is checked in full and the rest only for whether
    // the list is mixed.
    std::vector<std::string> expected;
};

void expect_lists(const std::vector<ListCase>& cases) {
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Inspections out = inspect(c.file.build());
        // ASSERT_EQ returns from expect_lists, so after one case fails to inspect, the later cases
        // are not run.
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(lines(c.list(out)), reads(c.expected));
    }
}

// The PDF/A-1 action-type list, which several cases below select.
const auto kTypesPdfA1 = [](const Inspections& i) -> const report::FindingList& {
    return i.actions.action_type_pdfa1;
};

TEST(ActionWalk, FindingsFollowTheWalkOrderAndNameTheirPlaceAndObject) {
    // One forbidden action in every place an action can hang, in walk order.
    File everywhere = with_annotation(
        "<< /Subtype /Link /F 4 /Rect [1 1 2 2] /A << /S /Launch >> /AA << /X << /S /Launch >> >> >>",
        "/AA << /C << /S /Launch >> >>");
    // Catalog places: /OpenAction, /AA /DP, an outline item's /A, and one field's /AA /V.
    everywhere.catalog_extra =
        "/OpenAction << /S /Launch >> /AA << /DP << /S /Launch >> >> /Outlines << /First << /A << /S /Launch >> >> >> "
        "/AcroForm << /Fields [<< /T (f) /AA << /V << /S /Launch >> >> >>] >>";
    // An action object met a second time is not inspected again, wherever it is met.
    File shared = with_annotation("<< /Subtype /Link /F 4 /Rect [1 1 2 2] /A 20 0 R >>");
    // Action 20 is reached first from the outline, which is walked before the annotations.
    shared.catalog_extra = "/Outlines << /First << /A 20 0 R >> >>";
    // Action 20 has no /S, so it fails as missing.
    shared.objects.push_back({20, "<< /D [3 0 R /Fit] >>"});
    // The SubmitForm's /F is a referenced specification with /EF but no /UF.
    File remote_spec = catalog_with("/OpenAction << /S /SubmitForm /F 11 0 R >>",
                                    {{11, "<< /Type /Filespec /F (a.pdf) /EF << /F 12 0 R >> >>"}});
    File repeated_annotation = with_annotation("<< /Subtype /Link /F 4 /Rect [1 1 2 2] /A << /S /Launch >> >>");
    // The annotation object appears twice in /Annots, and its action is reported once.
    repeated_annotation.page_extra = "/Annots [10 0 R 10 0 R]";
    // /Next arrays depth first: each element's own chain before the next element.
    File chains = catalog_with(
        "/OpenAction << /S /Sound /Next [<< /S /Movie /Next << /S /Hide >> >> << /S /Trans >>] >>");
    // The widget has a direct /A, a Sound trigger /E and a ResetForm trigger /Fo held in object
    // 11.
    File widget = with_annotation(
        "<< /Subtype /Widget /F 4 /Rect [1 1 2 2] /A << /S /Launch >> /AA << /E << /S /Sound >> /Fo 11 0 R >> >>");
    widget.objects.push_back({11, "<< /S /ResetForm >>"});
    // Outline 10 → sibling 11 → sibling 12 → back to 10; item 11 has child 13.
    File outline = catalog_with("/Outlines << /First 10 0 R >>", {{10, "<< /Next 11 0 R >>"},
                                                                  {11, "<< /Next 12 0 R /First 13 0 R >>"},
                                                                  {12, "<< /Next 10 0 R >>"},
                                                                  {13, "<< >>"}});
    // Clip object 10 is used by /OpenAction and by /Next[0]; /Next[1] is a selector rendition with
    // an empty clip; /Next[2] has a clip with an empty /Alt and no /CT.
    File clips = catalog_with(
        "/OpenAction << /S /Rendition /R << /S /MR /C 10 0 R >> /Next [<< /S /Rendition /R << /S /MR /C 10 0 R >> >> "
        "<< /S /Rendition /R << /S /SR /C << >> >> >> << /S /Rendition /R << /S /MR /C << /Alt [] >> >> >>] >>",
        {{10, "<< /CT (video/mp4) /Alt [(en)] >>"}});
    // /Fields lists 10 twice. Kid 11 has no /T and kid 12 does; both lead to 13, whose /AA is the
    // stream 14.
    File fields = catalog_with("/AcroForm << /Fields [10 0 R 10 0 R] >>",
                               {{10, "<< /T (a) /AA << >> /Kids [11 0 R 12 0 R] >>"},
                                {11, "<< /AA << >> /Kids [13 0 R] >>"},
                                {12, "<< /T (b) /Kids [13 0 R] >>"},
                                {13, "<< /T (c) /AA 14 0 R >>"},
                                {14, "<< /K << /S /Launch >> >> /Length 0 >>\nstream\n\nendstream"}});

    // Object 1 is the catalog and object 3 the page, which the /D arrays also point at. Direct
    // actions name no object; actions held in objects, such as 11 and 20, name them.
    expect_lists({
        {"every place", everywhere, kTypesPdfA1,
         {"catalog /OpenAction has a missing or forbidden /S [-]", "catalog /AA /DP has a missing or forbidden /S [-]",
          "outline item /A has a missing or forbidden /S [-]", "page 1 /AA /C has a missing or forbidden /S [-]",
          "annotation 0 on page 1 /A has a missing or forbidden /S [-]",
          "annotation 0 on page 1 /AA /X has a missing or forbidden /S [-]",
          "AcroForm field 0 /AA /V has a missing or forbidden /S [-]"}},
        {"every place", everywhere, [](const Inspections& i) -> auto& { return i.actions.catalog_additional_actions; },
         {"document catalog contains /AA [1]"}},
        {"every place", everywhere, [](const Inspections& i) -> auto& { return i.actions.page_additional_actions; },
         {"page 1 contains /AA [3]"}},
        {"shared action", shared, kTypesPdfA1, {"outline item /A has a missing or forbidden /S [20]"}},
        {"file specification by reference", remote_spec, [](const Inspections& i) -> auto& {
             // The action pass checks only that /F or /UF is present here; whether the names are
             // non-empty is left to another list.
             return i.actions.file_spec_f_and_uf; },
         {"catalog /OpenAction /F embedded-file specification is missing /F or /UF [-]"}},
        {"file specification by reference: its names are not held to non-empty here", remote_spec,
         [](const Inspections& i) -> auto& { return i.actions.file_spec_f_and_uf_non_empty; }, {}},
        {"file specification by reference", remote_spec,
         [](const Inspections& i) -> auto& { return i.actions.embedded_file_spec_failures; },
         {"catalog /OpenAction /F contains an EF entry [11]"}},
        {"an annotation object met twice", repeated_annotation, kTypesPdfA1,
         {"annotation 0 on page 1 /A has a missing or forbidden /S [-]"}},
        {"chains", chains, kTypesPdfA1,
         {"catalog /OpenAction has a missing or forbidden /S [-]",
          "catalog /OpenAction /Next[0] has a missing or forbidden /S [-]",
          "catalog /OpenAction /Next[0] /Next has a missing or forbidden /S [-]",
          "catalog /OpenAction /Next[1] has a missing or forbidden /S [-]"}},
        {"widget", widget, kTypesPdfA1,
         {"annotation 0 on page 1 /A has a missing or forbidden /S [-]",
          "annotation 0 on page 1 /AA /E has a missing or forbidden /S [-]",
          "annotation 0 on page 1 /AA /Fo has a missing or forbidden /S [11]"}},
        {"widget", widget, [](const Inspections& i) -> auto& { return i.actions.widget_action; },
         {"annotation 0 on page 1 is a Widget containing /A [10]"}},
        {"widget", widget, [](const Inspections& i) -> auto& { return i.actions.widget_additional_actions; },
         {"annotation 0 on page 1 is a Widget containing /AA [10]"}},
        {"outline children before siblings", outline,
         [](const Inspections& i) -> auto& { return i.actions.outline_entries; },
         {"outline item is an outline entry [10]", "outline item sibling is an outline entry [11]",
          "outline item sibling child is an outline entry [13]",
          "outline item sibling sibling is an outline entry [12]"}},
        {"media clips", clips, [](const Inspections& i) -> auto& { return i.actions.media_clip_alt; },
         {"catalog /OpenAction media clip is missing /Alt or /Alt has an incorrect value [10]"}},
        {"media clips", clips, [](const Inspections& i) -> auto& { return i.actions.media_clip_ct; },
         {"catalog /OpenAction /Next[2] media clip is missing /CT [-]"}},
        {"fields: each object once, kids without /T are widgets", fields,
         [](const Inspections& i) -> auto& { return i.actions.field_additional_actions; },
         {"AcroForm field 0 contains /AA [10]", "AcroForm field 0 child 1 child 0 contains /AA [13]"}},
        {"a field's /AA may be a stream", fields, kTypesPdfA1,
         {"AcroForm field 0 child 1 child 0 /AA /K has a missing or forbidden /S [-]"}},
    });
}

TEST(ActionWalk, NoCatalogNoFindings) {
    lumret::testing::PdfBuilder b;
    // Object 1 is the page tree, not a catalog.
    b.object(1, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The catalog is written in place in the trailer, so no object holds it, and inspect finds no
    // catalog to start from.
    b.trailer = "/Root << /Type /Catalog /Pages 1 0 R /OpenAction << /S /Launch >> /AA << >> >>";
    const Inspections out = inspect(b.build());
    EXPECT_EQ(out.error, "");
    // The inline catalog's /OpenAction and /AA are not reported.
    EXPECT_TRUE(out.actions.action_type_pdfa1.empty());
    EXPECT_TRUE(out.actions.catalog_additional_actions.empty());
}

// Arrays shared by reference reach the actions and fields written in them
// once per path: levels of two-element arrays double the paths at each level.
// Every action inspected and every field visited is charged to the work
// budget, and the error says which walk ran it out.
TEST(ActionWalk, ObjectsReachedAlongManyPathsAreCounted) {
    struct Row {
        const char* name;
        // The catalog reaches object 10 through /Next or /Kids.
        std::string catalog;   // refers to the first level, object 10
        std::string element;   // one element of a level, "{}" where it names the next level
        std::string last;      // one element of the last level
        std::string counted;   // the start of the error's message
    };
    const std::vector<Row> rows = {
        {"actions", "/OpenAction << /S /GoTo /D [3 0 R /Fit] /Next 10 0 R >>", "<< /S /GoTo /D [3 0 R /Fit] /Next {} >>",
         "<< /S /GoTo /D [3 0 R /Fit] >>", "action visits"},
        {"fields", "/AcroForm << /Fields [<< /T (f) /Kids 10 0 R >>] >>", "<< /T (k) /Kids {} >>", "<< /T (k) >>",
         "form field visits"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto file = [&](int levels) {
            File f = catalog_with(row.catalog);
            for (int i = 0; i < levels; ++i) {
                std::string element = row.last;
                if (i + 1 < levels) {
                    element = row.element;
                    // The placeholder becomes a reference to the next level, object 11 + i.
                    element.replace(element.find("{}"), 2, std::to_string(11 + i) + " 0 R");
                }
                // Each level is an array holding its element twice, so every level doubles the
                // paths to the next one.
                f.objects.push_back({static_cast<uint32_t>(10 + i), "[" + element + " " + element + "]"});
            }
            // With three levels, objects 10, 11 and 12 are written.
            return f.build();
        };
        // 1 + 2 + 4 + 8 = 15 over three levels, fields walked by the action
        // pass and the form pass; and each value taken from an array: the
        // 14 of the levels, and for fields the one of /Fields.
        uint64_t needed = 0;
        {
            // An unlimited Scope measures what three levels cost.
            const work_budget::Scope ample(UINT64_MAX);
            EXPECT_EQ(inspect(file(3)).error, "");
            // Fields are walked by both the actions and the forms passes, so their charge counts
            // twice.
            const uint64_t walks = row.counted == std::string("action visits") ? 1 : 2;
            // used_by is indexed by the pass. Worked: 1 + 2 + 4 + 8 = 15 inspections. The array
            // values read are 2 + 4 + 8 = 14 for actions, plus the one /Fields value for fields,
            // 15 in all.
            EXPECT_EQ(ample.run().used_by[static_cast<size_t>(row.counted == std::string("action visits")
                                                                  ? work_budget::Pass::Actions
                                                                  : work_budget::Pass::Fields)],
                      walks * (15 * work_budget::kInspectionCost +
                               (row.counted == std::string("action visits") ? 14 : 15) * work_budget::kVisitCost));
            // The total across all passes is the budget that must just suffice.
            needed = ample.run().used;
        }
        {
            const work_budget::Scope exact(needed);
            // With exactly that budget the run completes.
            EXPECT_EQ(inspect(file(3)).error, "");
        }
        {
            const work_budget::Scope short_of_one(needed - 1);
            // One unit less fails, and the message names the walk that ran out.
            EXPECT_EQ(inspect(file(3)).error, "the validation's work budget of " + std::to_string(needed - 1) +
                                                  " units is exhausted by " + row.counted +
                                                  "; raise max_total_decoded_content_size or max_object_count to lift it");
        }
        // Forty levels would be 2^41 visits; the default budget (the floor
        // and 32 units for each byte read of a file of a few kilobytes) ends them.
        const std::string forty = file(40);
        // The full validation uses its default budget, which sets no Scope here.
        const std::string error = validate(forty, k1b).error;
        const std::string head = "the validation's work budget of ";
        const std::string tail = " units is exhausted by " + row.counted + "; raise max_total_decoded_content_size or max_object_count to lift it";
        ASSERT_EQ(error.rfind(head, 0), 0u) << error;
        ASSERT_GT(error.size(), head.size() + tail.size()) << error;
        EXPECT_EQ(error.substr(error.size() - tail.size()), tail) << error;
        // stoull reads the digits after the head and stops at the following space.
        const uint64_t budget = std::stoull(error.substr(head.size()));
        // The budget reported is above the floor and at most 32 units more per byte of the file.
        EXPECT_GT(budget, 166217728u);
        EXPECT_LE(budget, 166217728u + 32 * forty.size());
    }
}

// Each walk may go exactly as deep as the limit: one level more ends the
// validation with the reference-chain error.
TEST(ActionWalk, DepthLimitsAreExact) {
    struct Row {
        const char* name;
        // The lambda builds n levels nested below the first, so file(20) has 21 levels in all.
        std::function<std::string(int)> file;  // `n` levels below the first
    };
    const std::vector<Row> rows = {
        {"outline children",
         [](int n) {
             std::string items = "<< /Title (x) >>";
             // Each step wraps the items so far as the /First child of a new item.
             for (int i = 0; i < n; ++i) items = "<< /Title (x) /First " + items + " >>";
             return catalog_with("/Outlines << /First " + items + " >>").build();
         }},
        {"field kids",
         [](int n) {
             std::string field = "<< /T (x) >>";
             // Each step wraps the field as the only kid of a new field.
             for (int i = 0; i < n; ++i) field = "<< /T (x) /Kids [" + field + "] >>";
             return catalog_with("/AcroForm << /Fields [" + field + "] >>").build();
         }},
        {"action chain below a deep field",
         [](int n) {
             // The field's actions have the field's depth, and their links add none.
             std::string chain = "<< /S /GoTo /D [3 0 R /Fit] >>";
             // 30 /Next links below the field's /K trigger; the links add no depth.
             for (int i = 0; i < 30; ++i) chain = "<< /S /GoTo /D [3 0 R /Fit] /Next " + chain + " >>";
             // The trigger sits on the innermost field, 20 or 21 levels below the first.
             std::string field = "<< /T (x) /AA << /K " + chain + " >> >>";
             for (int i = 0; i < n; ++i) field = "<< /T (x) /Kids [" + field + "] >>";
             return catalog_with("/AcroForm << /Fields [" + field + "] >>").build();
         }},
        {"children below a long sibling chain",
         [](int n) {
             // Siblings add no depth: forty of them, then n levels of children.
             std::string items = "<< /Title (x) >>";
             for (int i = 0; i < n; ++i) items = "<< /Title (x) /First " + items + " >>";
             // Forty /Next siblings are wrapped around the nested children, before the first item.
             for (int i = 0; i < 40; ++i) items = "<< /Title (x) /Next " + items + " >>";
             return catalog_with("/Outlines << /First " + items + " >>").build();
         }},
    };
    model::SafetyLimits limits;
    // A depth limit of 20 makes the bound cheap to reach for every walk.
    limits.max_reference_depth = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(inspect(row.file(20), limits).error, "");
        // One level past the limit gives the reference-chain error with the limit.
        EXPECT_EQ(inspect(row.file(21), limits).error, "reference chain exceeds the configured depth of 20");
    }
}

// Siblings and chain links are iteration, not nesting: a level of outline
// items and a /Next chain may be as long as the file, and a chain that loops
// ends at the visited sets. Nesting (outline children, field kids) keeps its
// depth bound.
TEST(ActionWalk, SiblingsAndChainLinksAreIterationNotNesting) {
    constexpr const char* kGoTo = "/S /GoTo /D [3 0 R /Fit]";
    // 300 flat bookmarks, objects 10 to 309.
    File flat = catalog_with("/Outlines << /First 10 0 R >>");
    // Each item links to the next through /Next; the last, object 309, has none.
    for (uint32_t i = 0; i < 300; ++i)
        flat.objects.push_back({10 + i, "<< /Title (b) /Dest [3 0 R /Fit]" +
                                            (i + 1 < 300 ? " /Next " + std::to_string(11 + i) + " 0 R" : "") + " >>"});
    // A chain of 300 actions, each indirect one (10 to 159) naming a direct
    // one that names the next indirect one; the last is forbidden.
    File chain = catalog_with("/OpenAction 10 0 R");
    // Object 10 + i holds a GoTo whose direct /Next links to 11 + i. The last object's direct
    // /Next is the Launch, which makes 150 × 2 = 300 actions.
    for (uint32_t i = 0; i < 150; ++i)
        chain.objects.push_back(
            {10 + i, "<< " + std::string(kGoTo) + " /Next << " +
                         (i + 1 < 150 ? std::string(kGoTo) + " /Next " + std::to_string(11 + i) + " 0 R" : "/S /Launch") +
                         " >> >>"});
    // Loops: indirect actions naming each other, an action written in a
    // /Next array that names its own array, an outline level that loops.
    File looping = catalog_with("/OpenAction 10 0 R /Outlines << /First 13 0 R >>",
                                {{10, "<< " + std::string(kGoTo) + " /Next 11 0 R >>"},
                                 {11, "<< " + std::string(kGoTo) + " /Next 12 0 R >>"},
                                 {12, "[<< " + std::string(kGoTo) + " /Next 10 0 R >> << /S /Sound /Next 12 0 R >>]"},
                                 {13, "<< /Title (a) /Next 14 0 R >>"},
                                 {14, "<< /Title (b) /Next 13 0 R /A << " + std::string(kGoTo) + " /Next 12 0 R >> >>"}});
    // 258 nested items: the innermost plus 257 wrappers, two past the default limit of 256.
    std::string children = "<< /Title (x) >>";
    for (int i = 0; i < 257; ++i) children = "<< /Title (x) /First " + children + " >>";
    // Fields 10 to 267, each the only kid of the one before.
    File deep_fields = catalog_with("/AcroForm << /Fields [10 0 R] >>");
    // 258 fields, objects 10 to 267.
    for (uint32_t i = 0; i < 258; ++i)
        deep_fields.objects.push_back(
            {10 + i, "<< /T (x)" + (i + 1 < 258 ? " /Kids [" + std::to_string(11 + i) + " 0 R]" : std::string()) + " >>"});

    struct Row {
        const char* name;
        std::string bytes;
        std::string error;
        // The first_ids reading of the outline findings.
        std::string outline_entries;  // `first_ids` of the outline findings
        std::vector<std::string> forbidden;  // the PDF/A-1 action type findings
    };
    // The flat and looping files complete, with the Sound reported along both the action path and
    // the outline path. The 300-action chain labels its Launch "after 299 steps". The two deeply
    // nested files end with the default depth error.
    const std::vector<Row> rows = {
        {"300 flat bookmarks", flat.build(), "", "10+", {}},
        {"a chain of 300 direct and indirect actions", chain.build(), "", "",
         {"catalog /OpenAction after 299 steps has a missing or forbidden /S [-]"}},
        {"looping chains and siblings", looping.build(), "", "13+",
         {"catalog /OpenAction /Next /Next[1] has a missing or forbidden /S [-]",
          "outline item sibling /A /Next[1] has a missing or forbidden /S [-]"}},
        {"an outline 258 levels deep", catalog_with("/Outlines << /First " + children + " >>").build(),
         "reference chain exceeds the configured depth of 256", "", {}},
        {"a field tree 258 levels deep", deep_fields.build(),
         "reference chain exceeds the configured depth of 256", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Inspections out = inspect(row.bytes);
        EXPECT_EQ(out.error, row.error);
        EXPECT_EQ(lumret::testing::first_ids(out.actions.outline_entries), row.outline_entries);
        EXPECT_EQ(lines(out.actions.action_type_pdfa1), reads(row.forbidden));
        if (row.error.empty()) {
            // A file that inspects cleanly also validates under UA-1 without error.
            EXPECT_EQ(validate(row.bytes, kUa).error, "");
        }
    }

    // Past the steps a depth-bounded walk could take, a label names its root
    // and its distance from it.
    // The labels show through the first action finding: one forbidden /A on
    // item 256, whose label with " /A" takes 257 steps, then on item 257 alone.
    std::string literal = "outline item";
    // 256 siblings from the first item: the label of item 256's /A takes 257 steps and stays
    // literal.
    for (int i = 0; i < 256; ++i) literal += " sibling";
    for (const auto& [item, label] : {std::pair<uint32_t, std::string>{256, literal + " /A"},
                                      std::pair<uint32_t, std::string>{257, "outline item after 258 steps"}}) {
        // A copy of the 300 flat bookmarks; objects[item] is object 10 + item.
        File marked = flat;
        // The text is inserted before the final ">>", which gives the item a Launch /A.
        marked.objects[item].second.insert(marked.objects[item].second.size() - 2, " /A << /S /Launch >>");
        const Inspections bookmarks = inspect(marked.build());
        // The forbidden /A is the only action finding, so the list reads as exactly that line.
        EXPECT_EQ(lines(bookmarks.actions.action_type_pdfa1),
                  std::vector<std::string>{label + " has a missing or forbidden /S [-]"});
    }
}

// A scan with one bookmark per page: 1,000 pages, 1,000 outline items.
TEST(ActionWalk, OneBookmarkPerPageOfALongScan) {
    constexpr uint32_t kPages = 1000;
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>");
    std::string kids;
    // Page objects 10 to 1009.
    for (uint32_t i = 0; i < kPages; ++i) kids += std::to_string(10 + i) + " 0 R ";
    b.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
    // Outline items 2000 to 2999, named by /First and /Last.
    b.object(3, "<< /Type /Outlines /First 2000 0 R /Last " + std::to_string(2000 + kPages - 1) + " 0 R >>");
    for (uint32_t i = 0; i < kPages; ++i) {
        b.object(10 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> >>");
        std::string item = "<< /Title (Page " + std::to_string(i + 1) + ") /Parent 3 0 R /Dest [" +
                           std::to_string(10 + i) + " 0 R /Fit]";
        // Items are linked both ways with /Prev and /Next; each /Dest names its page.
        if (i > 0) item += " /Prev " + std::to_string(2000 + i - 1) + " 0 R";
        if (i + 1 < kPages) item += " /Next " + std::to_string(2000 + i + 1) + " 0 R";
        b.object(2000 + i, item + " >>");
    }
    // The trailer /ID is a fixed pair of equal strings.
    b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
    const std::string bytes = b.build();
    const Inspections out = inspect(bytes);
    EXPECT_EQ(out.error, "");
    // One outline finding list covering all 1,000 items.
    EXPECT_EQ(lumret::testing::first_ids(out.actions.outline_entries), "2000+");
    // Under 1b, 2b and UA-1 the long scan validates without error.
    for (ValidationProfile p : {k1b, k2b, kUa}) EXPECT_EQ(validate(bytes, p).error, "") << validation::display_name(p);
}

// ---------------------------------------------------------------------------
// Forms

File form_with_widget(const std::string& widget_entries, const std::string& form_extra = "") {
    // The widget is annotation 10 and also the only field in /Fields. Entries come after the
    // default /Rect, and the "widget without area" case expects its later /Rect [5 5 5 5] to be
    // used.
    File f = with_annotation("<< /Subtype /Widget /Rect [10 10 20 20] /F 4 " + widget_entries + " >>");
    // form_extra is added to the AcroForm dictionary, for example /NeedAppearances or /XFA.
    f.catalog_extra = "/AcroForm << /Fields [10 0 R] " + form_extra + " >>";
    return f;
}

std::string xfa_template(const std::string& dynamic_render) {
    // A configuration packet whose only text that matters is the dynamicRender value.
    return "<xdp><config><acrobat><acrobat7><dynamicRender>" + dynamic_render +
           "</dynamicRender></acrobat7></acrobat></config></xdp>";
}

TEST(FormRules, AcroFormAndWidgetsPerProfile) {
    // Stream 11 gives the widget a real appearance, so only /NeedAppearances decides the first two
    // cases.
    File need_true = form_with_widget("/T (a) /AP << /N 11 0 R >>", "/NeedAppearances true");
    need_true.streams = {{11, {"/Subtype /Form /BBox [0 0 1 1]", ""}}};
    File need_false = need_true;
    need_false.catalog_extra = "/AcroForm << /Fields [10 0 R] /NeedAppearances false >>";
    // An XFA stream on its own, with dynamicRender "required".
    File dynamic = form_with_widget("/T (a)", "/XFA 12 0 R");
    dynamic.streams = {{12, {"", xfa_template("required")}}};
    File padded = dynamic;
    // Spaces around "required" make the packet not dynamic: the text must be exactly "required".
    padded.streams = {{12, {"", xfa_template(" required ")}}};
    // The config packet, object 13, says static; the template packet says required. The form is
    // not dynamic, so the config packet decides.
    File config_decides = form_with_widget("/T (a)", "/XFA [(preamble) 12 0 R (config) 13 0 R (template) 14 0 R]");
    config_decides.streams = {{12, {"", "<xdp/>"}},
                              {13, {"", xfa_template("static")}},
                              {14, {"", xfa_template("required")}}};
    // A widget /AP that is not a dictionary fails the appearance rule. A hidden widget needs no
    // Form tag. A widget without /TU fails the description rule under UA-1, and an empty /TU ()
    // with no catalog /Lang fails the language rule.
    expect_cases({
        {"need appearances", need_true, "PDFA1B-ACROFORM-NEED-APPEARANCES-001", {k1b, k2b, k3b}},
        {"no need", need_false, "PDFA1B-ACROFORM-NEED-APPEARANCES-001", {}},
        {"widget without appearance", form_with_widget("/T (a)"), "PDFA1B-WIDGET-APPEARANCE-001", {k1b, k2b, k3b}},
        {"widget without area", form_with_widget("/T (a) /Rect [5 5 5 5]"), "PDFA1B-WIDGET-APPEARANCE-001", {}},
        {"widget with appearance stream", form_with_widget("/T (a) /AP 11 0 R"), "PDFA1B-WIDGET-APPEARANCE-001",
         {k1b, k2b, k3b}},
        {"dynamic XFA", dynamic, "PDFUA1-DYNAMIC-XFA-001", {kUa}},
        {"padded dynamicRender", padded, "PDFUA1-DYNAMIC-XFA-001", {}},
        {"configuration packet decides", config_decides, "PDFUA1-DYNAMIC-XFA-001", {}},
        {"untagged widget", form_with_widget("/T (a)"), "PDFUA1-WIDGET-FORM-TAG-001", {kUa}},
        {"hidden widget", form_with_widget("/T (a) /F 6"), "PDFUA1-WIDGET-FORM-TAG-001", {}},
        {"widget without description", form_with_widget("/T (a)"), "PDFUA1-FORM-FIELD-TU-ALT-001", {kUa}},
        {"widget with a field description", form_with_widget("/T (a) /TU (Name)"), "PDFUA1-FORM-FIELD-TU-ALT-001", {}},
        {"description without language", form_with_widget("/T (a) /TU ()"), "PDFUA1-FORM-FIELD-TU-LANGUAGE-001",
         {kUa}},
    });
    // Widget messages count the annotation's index on its page.
    EXPECT_EQ(validate(form_with_widget("/T (a)"), k1b).message("PDFA1B-WIDGET-APPEARANCE-001"),
              "Widget annotation 0 on page 1 has no appearance dictionary");
}

TEST(FormRules, XfaPacketsDecideWhetherTheFormIsDynamic) {
    const std::string required = xfa_template("required");
    const std::string fixed = xfa_template("static");
    // The packet's elements nest `levels` deep around its dynamicRender element.
    auto nested = [](size_t levels) {
        std::string open, close;
        // levels - 1 <s> wrappers, so the dynamicRender element itself is at depth `levels`.
        for (size_t i = 1; i < levels; ++i) open += "<s>", close += "</s>";
        return open + "<dynamicRender>required</dynamicRender>" + close;
    };
    // The XML parser's element depth bound.
    const size_t bound = xml::kMaxElementDepth;
    struct Row {
        const char* name;
        std::string xfa;  // the /XFA value; packet streams are objects 10, 11 and 12
        std::vector<std::string> packets;
        bool dynamic;
    };
    // With a config packet, it alone decides. Without one, or when the name marking it has no
    // stream after it, the other packets are read. A stream where a name is expected marks
    // nothing. Any namespace prefix matches. Text and CDATA join into one value, while a comment
    // before the text stops the match. A malformed document, invalid UTF-8 or a DOCTYPE makes the
    // packet unread. A match found before depth beyond the bound still counts, unless the packet
    // is malformed later on.
    const std::vector<Row> rows = {
        {"one stream", "10 0 R", {required}, true},
        {"configuration packet says required", "[(config) 10 0 R (template) 11 0 R]", {required, fixed}, true},
        {"configuration packet says static", "[(config) 10 0 R (template) 11 0 R]", {fixed, required}, false},
        {"no configuration packet", "[(preamble) 10 0 R (template) 11 0 R]", {fixed, required}, true},
        {"a trailing config name marks nothing", "[(config) 10 0 R (template) 11 0 R (config)]", {fixed, required},
         true},
        {"a later config name moves the mark", "[(config) 10 0 R (config) 11 0 R]", {required, fixed}, false},
        {"marked packet not a stream", "[(config) (text) (template) 11 0 R]", {fixed, required}, true},
        {"a packet named twice, then another", "[(a) 10 0 R (b) 10 0 R (c) 11 0 R]", {fixed, required}, true},
        {"a stream where a name belongs", "[10 0 R (template)]", {required}, false},
        {"any namespace", "10 0 R", {"<x:c xmlns:x='urn:a'><x:dynamicRender>required</x:dynamicRender></x:c>"}, true},
        {"text and CDATA are one text", "10 0 R", {"<c><dynamicRender>requ<![CDATA[ired]]></dynamicRender></c>"}, true},
        {"a comment before the text", "10 0 R", {"<c><dynamicRender><!-- x -->required</dynamicRender></c>"}, false},
        {"malformed after the match", "10 0 R", {"<c><dynamicRender>required</dynamicRender>"}, false},
        {"not UTF-8", "10 0 R", {"<c><dynamicRender>required</dynamicRender><!-- \xFF --></c>"}, false},
        {"document type declaration", "10 0 R", {"<!DOCTYPE c><c><dynamicRender>required</dynamicRender></c>"},
         false},
        {"nested as deep as a tree may", "10 0 R", {nested(bound)}, true},
        {"nested deeper than a tree may", "10 0 R", {nested(bound + 1)}, true},
        {"a match, then nesting deeper than a tree may", "10 0 R",
         {"<c><dynamicRender>required</dynamicRender>" + nested(bound) + "</c>"}, true},
        {"malformed below nesting deeper than a tree may", "10 0 R",
         {"<c><dynamicRender>required</dynamicRender>" + nested(bound) + "</c></c>"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        File f = catalog_with("/AcroForm << /Fields [] /XFA " + row.xfa + " >>");
        // Packets become streams 10, 11 and so on, in order, with empty dictionaries.
        for (size_t i = 0; i < row.packets.size(); ++i)
            f.streams.push_back({static_cast<uint32_t>(10 + i), {"", row.packets[i]}});
        const Inspections out = inspect(f.build());
        ASSERT_EQ(out.error, "");
        // A non-empty dynamic_xfa list means the form was judged dynamic.
        EXPECT_EQ(!out.forms.dynamic_xfa.empty(), row.dynamic);
    }
    File undecodable = catalog_with("/AcroForm << /Fields [] /XFA 10 0 R >>");
    // Flate is named but the data is plain text, so decoding fails and the form is not judged
    // dynamic, without an error.
    undecodable.streams = {{10, {"/Filter /FlateDecode", required}}};
    EXPECT_TRUE(inspect(undecodable.build()).forms.dynamic_xfa.empty());
}

TEST(FormRules, DeepXfaNestingHidesNoDeclaration) {
    // A configuration packet declaring dynamicRender beside one branch nested
    // `depth` deep, the declaration before, after or at the bottom of it.
    const std::string declaration = "<dynamicRender>required</dynamicRender>";
    auto packet = [&](size_t depth, std::string_view position) {
        std::string open, close;
        // depth - 1 <s> levels inside <config>, so an "inside" declaration sits at that depth.
        for (size_t i = 1; i < depth; ++i) open += "<s>", close += "</s>";
        const std::string branch = open + (position == "inside" ? declaration : "") + close;
        return "<config>" + (position == "before" ? declaration : "") + branch +
               (position == "after" ? declaration : "") + "</config>";
    };
    auto file = [](const std::string& config) {
        File f = catalog_with("/AcroForm << /Fields [] /XFA [(config) 10 0 R (template) 11 0 R] >>");
        f.streams = {{10, {"", config}}, {11, {"", "<template/>"}}};
        return f;
    };
    // Depths past the XML element bound still find the declaration in every position. The PDF/A-2b
    // validation of the same files ends without error.
    for (size_t depth : {257, 300, 5000})
        for (std::string_view position : {"before", "after", "inside"}) {
            SCOPED_TRACE(std::to_string(depth) + " levels, declaration " + std::string(position));
            const File f = file(packet(depth, position));
            EXPECT_TRUE(validate(f, kUa).has("PDFUA1-DYNAMIC-XFA-001"));
            EXPECT_EQ(validate(f, k2b).error, "");
        }
    // Past the search's own bound the validation ends, under every profile,
    // with an error naming the bound; at the bound the packet is read.
    const size_t bound = forms::kMaxXfaNestingDepth;
    // At bound - 1 wrappers below <config>, the innermost declaration is still read.
    EXPECT_TRUE(validate(file(packet(bound - 1, "inside")), kUa).has("PDFUA1-DYNAMIC-XFA-001"));
    const std::string too_deep = "an XFA packet nests elements deeper than the limit of " + std::to_string(bound);
    // Past the bound the error ends the validation under PDF/A and UA-1 alike.
    for (ValidationProfile p : {k1b, kUa})
        for (std::string_view position : {"before", "after"})
            EXPECT_EQ(validate(file(packet(bound + 1, position)).build(), p).error, too_deep);
}

TEST(FormRules, XfaAttributesAreCountedBeforeTheParse) {
    auto packet = [](size_t attributes, size_t declarations) {
        std::string text = "<config";
        // Each attribute has a distinct name and an empty value.
        for (size_t i = 0; i < attributes; ++i) text += " a" + std::to_string(i) + "=''";
        // Each namespace declaration binds a distinct prefix.
        for (size_t i = 0; i < declarations; ++i) text += " xmlns:p" + std::to_string(i) + "='u'";
        return text + "><dynamicRender>required</dynamicRender></config>";
    };
    auto file = [](const std::string& config) {
        File f = catalog_with("/AcroForm << /Fields [] /XFA 10 0 R >>");
        f.streams = {{10, {"", config}}};
        return f;
    };
    const size_t limit = forms::kMaxXfaAttributes;
    const std::string too_many =
        "an XFA packet has more attributes or namespace declarations than the limit of " + std::to_string(limit);
    // Attributes and declarations count together: the limit in all, split
    // any way, is read; one more is refused.
    for (const auto& [attributes, declarations] :
         std::vector<std::pair<size_t, size_t>>{{limit, 0}, {limit / 2, limit - limit / 2}})
        EXPECT_TRUE(validate(file(packet(attributes, declarations)), kUa).has("PDFUA1-DYNAMIC-XFA-001"));
    for (ValidationProfile p : {k2b, kUa}) {
        // One more attribute, one more declaration, or one more in the split each refuses the
        // packet with the same error.
        EXPECT_EQ(validate(file(packet(limit + 1, 0)).build(), p).error, too_many);
        EXPECT_EQ(validate(file(packet(0, limit + 1)).build(), p).error, too_many);
        EXPECT_EQ(validate(file(packet(limit / 2, limit - limit / 2 + 1)).build(), p).error, too_many);
    }
}

TEST(FormRules, NeedAppearancesValues) {
    struct Row {
        const char* value;
        std::vector<std::string> expected;
    };
    const std::string finding = "the catalog AcroForm has /NeedAppearances true or a non-boolean value";
    // true, 1 and the name /true are all reported, naming AcroForm object 20. false, null, a
    // reference to missing object 99 and a reference to false (object 21) are not.
    const std::vector<Row> rows = {
        {"true", {finding + " [20]"}}, {"1", {finding + " [20]"}},    {"/true", {finding + " [20]"}},
        {"false", {}},                 {"null", {}},                  {"99 0 R", {}},
        {"21 0 R", {}},  // a reference to false
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // The AcroForm is object 20, so the finding names it.
        File f = catalog_with("/AcroForm 20 0 R", {{20, std::string("<< /Fields [] /NeedAppearances ") + row.value +
                                                            " >>"},
                                                   {21, "false"}});
        EXPECT_EQ(lines(inspect(f.build()).forms.need_appearances), reads(row.expected));
    }
}

TEST(FormRules, WidgetFindingsInAnnotsOrder) {
    // Annotations 1 to 4 are widgets; 0 is nothing at all.
    File f;
    f.catalog_extra = "/AcroForm << /Fields [10 0 R] >>";
    // Indices 0 to 4 are null, 12, 10, 11 and 13, in that order.
    f.page_extra = "/Annots [null 12 0 R 10 0 R 11 0 R 13 0 R]";
    f.objects = {
        // Hidden: only its appearance is judged, and a height alone needs one.
        {10, "<< /Subtype /Widget /Rect [0 0 0 20] /F 6 /TU () /Parent 14 0 R >>"},
        // No area: no appearance needed; its own empty /TU and no parent field.
        {11, "<< /Subtype /Widget /Rect [0 0 0 0] /F 4 /TU () >>"},
        // A stream is no appearance dictionary; the parent field's /TU counts over its own.
        {12, "<< /Subtype /Widget /Rect [0 0 1 1] /F 4 /AP 15 0 R /Parent 14 0 R /TU () >>"},
        // The parent has no /FT, so the search starts here and inherits /TU.
        {13, "<< /Subtype /Widget /Rect [0 0 1 1] /F 4 /Parent 16 0 R >>"},
        {14, "<< /FT /Tx /T (name) /TU (Name) >>"},
        {16, "<< /Parent 14 0 R >>"},
    };
    // Stream 15 is the appearance stream that widget 12 names directly as /AP.
    f.streams = {{15, {"/Subtype /Form /BBox [0 0 1 1]", ""}}};
    const Inspections out = inspect(f.build());
    ASSERT_EQ(out.error, "");
    // Widget 12 has a stream for /AP, widget 10 is hidden with a height of 20 and no width, and
    // widget 13 has no /AP. Widget 11 has neither width nor height, so it is exempt.
    EXPECT_EQ(lines(out.forms.widget_appearance), reads((std::vector<std::string>{"Widget annotation 1 on page 1 has no appearance dictionary [12]",
                                        "Widget annotation 2 on page 1 has no appearance dictionary [10]",
                                        "Widget annotation 4 on page 1 has no appearance dictionary [13]"})));
    // Hidden widget 10 needs no Form tag; all other widgets are untagged.
    EXPECT_EQ(lines(out.forms.widget_form_tag), reads((std::vector<std::string>{
                  "Widget annotation 1 on page 1 is not nested within a Form structure element [12]",
                  "Widget annotation 3 on page 1 is not nested within a Form structure element [11]",
                  "Widget annotation 4 on page 1 is not nested within a Form structure element [13]"})));
    // Widget 12's empty /TU gives way to its parent 14's (Name). Widget 13 inherits (Name) through
    // 16 up to 14. Only widget 11 is left without a description.
    EXPECT_EQ(lines(out.forms.widget_tu_alt), reads((std::vector<std::string>{"Widget annotation 3 on page 1 has neither a non-empty inherited /TU entry "
                                        "nor a non-empty /Alt entry in its enclosing structure element [11]"})));
    // Only the field's own /TU needs a language; the empty one of field 10 counts.
    EXPECT_EQ(lines(out.forms.field_tu_language), reads((std::vector<std::string>{"AcroForm field 0 has /TU without an associated structure or catalog /Lang [10]"})));
}

TEST(FormRules, OversizedXfaStreamEndsTheValidation) {
    File f = form_with_widget("/T (a)", "/XFA 12 0 R");
    // The template is over 200 bytes once padded, which is past the 100-byte limit set below.
    f.streams = {{12, {"", xfa_template("static") + std::string(200, ' ')}}};
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 100;
    // Exceeding the limit ends the validation with this error instead of a finding.
    EXPECT_EQ(validate(f.build(), k2b, limits).error, "an XFA stream exceeds the decoded-size limit of 100 bytes");
}

TEST(FormRules, FieldLabelsNameThePathThroughKids) {
    File f = catalog_with("/AcroForm << /Fields [10 0 R] >>",
                          {{10, "<< /T (parent) /Kids [11 0 R 12 0 R] >>"},
                           {11, "<< /T (first) >>"},
                           {12, "<< /T (second) /AA << >> >>"}});
    // "child 1" is the kid at index 1, object 12, whose empty /AA is still reported.
    EXPECT_EQ(validate(f, k1b).message("PDFA1B-FIELD-ADDITIONAL-ACTIONS-001"), "AcroForm field 0 child 1 contains /AA");
}

// ---------------------------------------------------------------------------
// Embedded files

// A file whose name tree lists file specification 10 embedding stream 11.
File embedding(const std::string& spec_extra, const std::string& stream_dict, const std::string& data,
               const std::string& catalog_extra = "") {
    File f;
    // The name tree maps (a) to specification 10, and catalog_extra follows the /Names entry.
    f.catalog_extra = "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >> " + catalog_extra;
    // The specification embeds stream 11 through /EF /F; spec_extra adds /F, /UF or
    // /AFRelationship.
    f.objects = {{10, "<< /Type /Filespec " + spec_extra + " /EF << /F 11 0 R >> >>"}};
    // /Type /EmbeddedFile comes first; stream_dict may add /Subtype, the MIME type.
    f.streams = {{11, {"/Type /EmbeddedFile " + stream_dict, data}}};
    return f;
}

TEST(EmbeddedFileRules, FileSpecificationsPerProfile) {
    // The complete names and relationship that most cases start from.
    const std::string named = "/F (a.txt) /UF (a.txt) /AFRelationship /Data";
    // #2F escapes "/" in a PDF name, so /text#2Fplain is the MIME type text/plain. The catalog /AF
    // associates spec 10.
    const File complete = embedding(named, "/Subtype /text#2Fplain", "hello", "/AF [10 0 R]");
    // Under 1b any embedded file fails. Under 2b only a file that is not PDF/A fails. The
    // /AFRelationship, association and MIME rules apply only under 3b. /UF must be present under
    // 2b and 3b and non-empty under UA-1. A string /Subtype counts as no MIME type, and an /AF
    // naming the spec directly counts as an association.
    expect_cases({
        {"name tree", complete, "PDFA1B-NAMES-EMBEDDED-FILES-001", {k1b}},
        {"name tree", complete, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", {k1b}},
        {"complete", complete, "PDFA1B-FILE-SPEC-F-AND-UF-001", {}},
        {"complete", complete, "PDFA1B-EMBEDDED-FILE-MIME-001", {}},
        {"complete", complete, "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", {}},
        {"complete", complete, "PDFA1B-FILE-SPEC-ASSOCIATION-001", {}},
        {"text is no PDF/A", complete, "PDFA1B-EMBEDDED-FILE-PDFA-001", {k2b}},
        {"complete", complete, "PDFUA1-FILE-SPEC-F-AND-UF-001", {}},
        {"no UF", embedding("/F (a.txt) /AFRelationship /Data", "/Subtype /text#2Fplain", "x", "/AF [10 0 R]"),
         "PDFA1B-FILE-SPEC-F-AND-UF-001", {k2b, k3b}},
        {"empty UF", embedding("/F (a) /UF () /AFRelationship /Data", "/Subtype /a#2Fb", "x", "/AF [10 0 R]"),
         "PDFUA1-FILE-SPEC-F-AND-UF-001", {kUa}},
        {"no relationship", embedding("/F (a) /UF (a)", "/Subtype /a#2Fb", "x", "/AF [10 0 R]"),
         "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001", {k3b}},
        {"not associated", embedding(named, "/Subtype /a#2Fb", "x"), "PDFA1B-FILE-SPEC-ASSOCIATION-001", {k3b}},
        {"associated by reference to the spec", embedding(named, "/Subtype /a#2Fb", "x", "/AF 10 0 R"),
         "PDFA1B-FILE-SPEC-ASSOCIATION-001", {}},
        {"MIME type as a string", embedding(named, "/Subtype (text/plain)", "x", "/AF [10 0 R]"),
         "PDFA1B-EMBEDDED-FILE-MIME-001", {k3b}},
        {"no MIME type", embedding(named, "", "x", "/AF [10 0 R]"), "PDFA1B-EMBEDDED-FILE-MIME-001", {k3b}},
    });
    EXPECT_EQ(validate(complete, k2b).message("PDFA1B-EMBEDDED-FILE-PDFA-001"),
              "embedded-file stream /F is not a valid PDF/A-1 or PDF/A-2 document");
    // Specifications found in the name tree are labelled by that place.
    EXPECT_EQ(validate(complete, k1b).message("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"),
              "file specification in the EmbeddedFiles name tree contains an EF entry");
}

// Each file specification once written in place where it stands and once as
// object 12: the embedded-file rules give both the same verdicts.
TEST(EmbeddedFileRules, FileSpecificationsWrittenInPlaceAreJudgedAsIndirectOnes) {
    const std::string pdfa = "PDFA1B-EMBEDDED-FILE-PDFA-001", mime = "PDFA1B-EMBEDDED-FILE-MIME-001",
                      relationship = "PDFA1B-FILE-SPEC-AF-RELATIONSHIP-001",
                      association = "PDFA1B-FILE-SPEC-ASSOCIATION-001", names = "PDFA1B-FILE-SPEC-F-AND-UF-001";
    // Where the specification stands: `spec` is its text or "12 0 R".
    struct Place {
        const char* name;
        std::function<File(const std::string& spec)> file;
        // Only the catalog /AF and annotation /AF places associate the file.
        bool associated;  // by an /AF that holds or names it
    };
    const std::vector<Place> places = {
        {"name tree",
         [](const std::string& spec) {
             File f;
             // The name tree's only entry is the spec written in place or the reference to object
             // 12.
             f.catalog_extra = "/Names << /EmbeddedFiles << /Names [(prices.csv) " + spec + "] >> >>";
             return f;
         },
         false},
        {"catalog /AF",
         [](const std::string& spec) {
             File f;
             f.catalog_extra = "/AF [" + spec + "]";
             return f;
         },
         true},
        {"annotation /FS",
         [](const std::string& spec) {
             // A FileAttachment annotation holds the spec in /FS, which does not associate it.
             return with_annotation("<< /Subtype /FileAttachment /F 4 /Rect [0 0 1 1] /FS " + spec + " >>");
         },
         false},
        {"annotation /AF",
         [](const std::string& spec) {
             return with_annotation("<< /Subtype /Text /F 4 /Rect [0 0 1 1] /AF [" + spec + "] >>");
         },
         true},
    };
    struct Fault {
        const char* name;
        std::string spec_extra, stream_dict;
        // The failing rules of the five under each profile; the association rule is added below
        // for places without /AF.
        std::set<std::string> pdfa2b, pdfa3b;  // failing among the five rules, /AF aside
    };
    const std::vector<Fault> faults = {
        {"a CSV file", "/AFRelationship /Data", "/Subtype /text#2Fcsv", {pdfa}, {}},
        {"no MIME type", "/AFRelationship /Data", "", {pdfa}, {mime}},
        {"no relationship", "", "/Subtype /text#2Fcsv", {pdfa}, {relationship}},
        {"no /UF", "/AFRelationship /Data", "/Subtype /text#2Fcsv", {pdfa, names}, {names}},
    };
    for (const Place& place : places)
        for (const Fault& fault : faults) {
            // The "no /UF" fault leaves /UF out of the spec text.
            const std::string uf = std::string(fault.name) == "no /UF" ? "" : "/UF (prices.csv) ";
            const std::string spec =
                "<< /Type /Filespec /F (prices.csv) " + uf + fault.spec_extra + " /EF << /F 11 0 R >> >>";
            File direct = place.file(spec);
            File indirect = place.file("12 0 R");
            indirect.objects.push_back({12, spec});
            for (File* f : {&direct, &indirect})
                f->streams = {{11, {"/Type /EmbeddedFile " + fault.stream_dict, "fruit,price\napples,2.40\n"}}};
            std::set<std::string> pdfa3b = fault.pdfa3b;
            // Under 3b an unassociated place adds the association failure to every fault.
            if (!place.associated) pdfa3b.insert(association);
            for (const auto& [profile, expected] : {std::pair{k2b, fault.pdfa2b}, std::pair{k3b, pdfa3b}}) {
                SCOPED_TRACE(std::string(place.name) + " / " + fault.name + " / " +
                             std::string(validation::display_name(profile)));
                // The same verdict is required for the spec written in place and for object 12.
                const Outcome in_place = validate(direct, profile), as_object = validate(indirect, profile);
                for (const std::string& rule : {pdfa, mime, relationship, association, names}) {
                    EXPECT_EQ(in_place.has(rule), expected.count(rule) > 0) << rule << " written in place";
                    EXPECT_EQ(as_object.has(rule), expected.count(rule) > 0) << rule << " as object 12";
                }
            }
        }
    // The finding names the object that holds the specification written in
    // place: the catalog, or the annotation.
    const File tree = places[0].file("<< /F (a) /UF (a) /EF << /F 11 0 R >> >>");
    File in_tree = tree;
    in_tree.streams = {{11, {"/Type /EmbeddedFile", "x"}}};
    // A spec written in the catalog's name tree names the catalog, 1 0.
    EXPECT_EQ(validate(in_tree, k3b).object(mime), "1 0");
    File attached = places[2].file("<< /F (a) /UF (a) /EF << /F 11 0 R >> >>");
    attached.streams = in_tree.streams;
    // A spec written in the annotation's /FS names the annotation, 10 0.
    EXPECT_EQ(validate(attached, k3b).object(mime), "10 0");
}

// A file specification written in place embedding a PDF document: the
// document is validated as for one written as an object.
TEST(EmbeddedFileRules, DocumentsEmbeddedByFileSpecificationsWrittenInPlace) {
    auto tree_with = [](const std::string& data) {
        File f;
        // The tree's spec is written in place and embeds stream 11 as application/pdf.
        f.catalog_extra =
            "/Names << /EmbeddedFiles << /Names [(e.pdf) << /F (e.pdf) /UF (e.pdf) /EF << /F 11 0 R >> >>] >> >>";
        f.streams = {{11, {"/Type /EmbeddedFile /Subtype /application#2Fpdf", data}}};
        return f;
    };
    File inner;
    // The inner file's catalog names metadata stream 9, whose XMP declares part 2 and conformance
    // B.
    inner.catalog_extra = "/Metadata 9 0 R";
    const std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>2</pdfaid:part>"
        "<pdfaid:conformance>B</pdfaid:conformance></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    inner.streams = {{9, {"/Type /Metadata /Subtype /XML", xmp}}};
    const Outcome alone = validate(inner, k2b);
    // Validated alone, the inner file must have no failures. The front() in the message is read
    // only when the assertion fails, which means the list is not empty.
    ASSERT_TRUE(alone.failures.empty()) << alone.failures.front().rule_id;
    // The valid inner file, embedded by the spec written in place, passes the embedded-PDF/A rule.
    EXPECT_FALSE(validate(tree_with(inner.build()), k2b).has("PDFA1B-EMBEDDED-FILE-PDFA-001"));
    File broken = inner;
    broken.catalog_extra = "";  // no XMP metadata: not PDF/A
    // Without the metadata the inner file is not PDF/A, so the rule fails.
    EXPECT_TRUE(validate(tree_with(broken.build()), k2b).has("PDFA1B-EMBEDDED-FILE-PDFA-001"));
}

TEST(EmbeddedFileRules, NameTreeWalkIsBounded) {
    File cycle;
    cycle.catalog_extra = "/Names << /EmbeddedFiles 10 0 R >>";
    // Name-tree nodes 10 and 11 name each other as kids.
    cycle.objects = {{10, "<< /Kids [11 0 R] >>"}, {11, "<< /Kids [10 0 R] >>"}};
    // The cycle ends the validation with the default depth of 256.
    EXPECT_EQ(validate(cycle.build(), k1b).error, "reference chain exceeds the configured depth of 256");

    // The same leaf twice is no cycle.
    File shared;
    shared.catalog_extra = "/Names << /EmbeddedFiles 10 0 R >>";
    // Kids lists leaf 11 twice; spec 12 has /F but no /UF and an empty /EF.
    shared.objects = {{10, "<< /Kids [11 0 R 11 0 R] >>"}, {11, "<< /Names [(a) 12 0 R] >>"},
                      {12, "<< /F (a) /EF << >> >>"}};
    const Outcome twice = validate(shared, kUa);
    // A repeated leaf gives no depth error.
    EXPECT_EQ(twice.error, "");
    // Spec 12 lacks /UF, so the UA-1 /F-and-/UF rule fails.
    EXPECT_TRUE(twice.has("PDFUA1-FILE-SPEC-F-AND-UF-001"));
}

}  // namespace

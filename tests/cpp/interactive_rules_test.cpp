// Annotations, actions, forms, file specifications and embedded files end to
// end: small generated files through the whole validation, judged by rule
// identifier per profile.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.h"
#include "validation.h"

namespace {

using namespace lumret;
using validation::ValidationProfile;

constexpr ValidationProfile k1b = ValidationProfile::PdfA1b;
constexpr ValidationProfile k2b = ValidationProfile::PdfA2b;
constexpr ValidationProfile k3b = ValidationProfile::PdfA3b;
constexpr ValidationProfile kUa = ValidationProfile::PdfUa1;

using File = lumret::testing::OnePageFile;  // the test's own objects from 10 on

// A file whose page carries one annotation, object 10.
File with_annotation(const std::string& annotation, const std::string& page_extra = "") {
    File f;
    f.page_extra = "/Annots [10 0 R] " + page_extra;
    f.objects = {{10, annotation}};
    return f;
}

// The report names a shared rule after the profile validated: PDFA1B-...
// becomes PDFA2B-... for PDF/A-2b; PDF/UA-1 rules are written in full.
std::string rule_for(const std::string& id, ValidationProfile profile) {
    if (id.starts_with("PDFUA1-")) return id;
    std::string code(validation::short_code(profile));
    for (char& ch : code) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return "PDFA" + code + id.substr(id.find('-'));
}

struct Outcome {
    ValidationProfile profile;
    std::vector<report::ValidationFailure> failures;
    std::string error;

    const report::ValidationFailure* find(const std::string& id) const {
        for (const auto& f : failures)
            if (f.rule_id == rule_for(id, profile)) return &f;
        return nullptr;
    }
    bool has(const std::string& id) const { return find(id) != nullptr; }
    std::string message(const std::string& id) const {
        const auto* f = find(id);
        return f ? f->message : std::string("<no failure " + id + ">");
    }
};

Outcome validate(const std::string& bytes, ValidationProfile profile,
                 const model::SafetyLimits& limits = model::SafetyLimits{}) {
    auto report = validation::validate_pdf_bytes(bytes, profile, limits);
    Outcome out{profile, {}, {}};
    if (!report.ok()) {
        out.error = error::message(report.error());
        return out;
    }
    out.failures = report->failures;
    return out;
}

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
    std::set<ValidationProfile> failing;
};

void expect_cases(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases)
        for (ValidationProfile p : {k1b, k2b, k3b, kUa}) {
            if (c.rule.starts_with("PDFUA1-") != (p == kUa)) continue;
            SCOPED_TRACE(std::string(c.name) + " / " + std::string(validation::display_name(p)) + " / " + c.rule);
            EXPECT_EQ(validate(c.file, p).has(c.rule), c.failing.count(p) > 0);
        }
}

// ---------------------------------------------------------------------------
// Annotations

const char* const kText = "<< /Type /Annot /Subtype /Text /Rect [10 10 20 20] ";
const char* const kAppearance = " /AP << /N 11 0 R >> >>";

File text_annotation(const std::string& entries) {
    File f = with_annotation(kText + entries + kAppearance);
    f.streams = {{11, {"/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""}}};
    return f;
}

TEST(AnnotationRules, FlagsSubtypesOpacityAndColourPerProfile) {
    const std::string flags_rule = "PDFA1B-ANNOTATION-FLAGS-001";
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
    File btn_stream = with_annotation(
        "<< /Subtype /Widget /F 4 /Rect [0 0 10 10] /Parent 12 0 R /AP << /N 11 0 R >> >>");
    btn_stream.objects.push_back({12, "<< /FT /Btn /T (box) /Kids [10 0 R] >>"});
    btn_stream.streams = {{11, {"/Subtype /Form /BBox [0 0 1 1]", ""}}};
    File btn_states = btn_stream;
    File down_appearance = with_annotation(std::string(kText) + "/F 4 /AP << /N 11 0 R /D 11 0 R >> >>");
    btn_states.objects[0].second =
        "<< /Subtype /Widget /F 4 /Rect [0 0 10 10] /Parent 12 0 R /AP << /N << /Off 11 0 R >> >> >>";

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
    EXPECT_EQ(validate(down_appearance, k1b).message("PDFA1B-ANNOTATION-AP-ENTRIES-001"),
              "annotation 0 on page 1 has an /AP dictionary with entries other than only /N");
}

TEST(AnnotationRules, LabelsCountEveryAnnotsElementAndVisitEachObjectOnce) {
    File f = with_annotation("<< /Subtype /Text /F 6 /Rect [0 0 0 0] >>");
    f.page_extra = "/Annots [null 10 0 R 10 0 R]";
    const Outcome out = validate(f, k1b);
    EXPECT_EQ(out.message("PDFA1B-ANNOTATION-FLAGS-001"),
              "annotation 1 on page 1 is not printable or is hidden, invisible, or not viewable");
    ASSERT_TRUE(out.has("PDFA1B-ANNOTATION-FLAGS-001"));
    EXPECT_EQ(out.find("PDFA1B-ANNOTATION-FLAGS-001")->object_id, (model::PdfObjectId{10, 0}));
}

// A tagged page whose annotation 10 has /StructParent 0, mapped by the
// parent tree to structure element 21 of type `type`.
File tagged_annotation(const std::string& annotation, const std::string& type, const std::string& role_map = "") {
    File f = with_annotation(annotation, "/Tabs /S");
    f.catalog_extra = "/StructTreeRoot 20 0 R /Lang (en)";
    f.objects.push_back({20, "<< /Type /StructTreeRoot /K 21 0 R /ParentTree << /Nums [0 21 0 R] >> " + role_map +
                                 " >>"});
    f.objects.push_back({21, "<< /Type /StructElem /S /" + type + " /P 20 0 R /K << /Type /OBJR /Obj 10 0 R >> >>"});
    return f;
}

TEST(AnnotationRules, AccessibilityRules) {
    const std::string link = "<< /Subtype /Link /F 4 /Rect [10 10 20 20] /StructParent 0 ";
    const std::string text = "<< /Subtype /Text /F 4 /Rect [10 10 20 20] /StructParent 0 ";
    expect_cases({
        {"untabbed page", with_annotation(text + ">>"), "PDFUA1-PAGE-TABS-001", {kUa}},
        {"tabbed page", with_annotation(text + ">>", "/Tabs /S"), "PDFUA1-PAGE-TABS-001", {}},
        {"link tagged Link", tagged_annotation(link + "/Contents (home) >>", "Link"), "PDFUA1-LINK-LINK-TAG-001", {}},
        {"link tagged through the role map",
         tagged_annotation(link + "/Contents (home) >>", "MyLink", "/RoleMap << /MyLink /Link >>"),
         "PDFUA1-LINK-LINK-TAG-001", {}},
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

TEST(AnnotationRules, ParentTreeCycleEndsTheValidation) {
    File f = with_annotation("<< /Subtype /Text /F 4 /Rect [10 10 20 20] /StructParent 7 >>");
    f.catalog_extra = "/StructTreeRoot 20 0 R";
    f.objects.push_back({20, "<< /Type /StructTreeRoot /ParentTree 22 0 R >>"});
    f.objects.push_back({22, "<< /Kids [23 0 R] >>"});
    f.objects.push_back({23, "<< /Kids [22 0 R] >>"});
    EXPECT_EQ(validate(f.build(), kUa).error, "reference chain exceeds the configured depth of 256");
}

// ---------------------------------------------------------------------------
// Actions

File catalog_with(const std::string& extra, std::vector<std::pair<uint32_t, std::string>> objects = {}) {
    File f;
    f.catalog_extra = extra;
    f.objects = std::move(objects);
    return f;
}

TEST(ActionRules, TypesNamedActionsAndAdditionalActionsPerProfile) {
    File widget_aa = with_annotation(
        "<< /Subtype /Widget /F 4 /Rect [0 0 0 0] /AA << /E << /S /GoTo /D [3 0 R /Fit] >> >> >>");
    File field_aa = catalog_with("/AcroForm << /Fields [10 0 R] >>",
                                 {{10, "<< /T (name) /FT /Tx /AA << /K << /S /JavaScript /JS (1) >> >> >>"}});
    expect_cases({
        {"javascript", catalog_with("/OpenAction << /S /JavaScript /JS (app.alert(1)) >>"), "PDFA1B-ACTION-TYPE-001",
         {k1b, k2b, k3b}},
        {"destination array", catalog_with("/OpenAction [3 0 R /Fit]"), "PDFA1B-ACTION-TYPE-001", {}},
        {"go to embedded", catalog_with("/OpenAction << /S /GoToE /D [0 /Fit] >>"), "PDFA1B-ACTION-TYPE-001", {k1b}},
        {"type as a string", catalog_with("/OpenAction << /S (GoTo) >>"), "PDFA1B-ACTION-TYPE-001", {k1b, k2b, k3b}},
        {"next page", catalog_with("/OpenAction << /S /Named /N /NextPage >>"), "PDFA1B-NAMED-ACTION-001", {}},
        {"print", catalog_with("/OpenAction << /S /Named /N /Print >>"), "PDFA1B-NAMED-ACTION-001", {k1b, k2b, k3b}},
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
    EXPECT_EQ(validate(catalog_with("/OpenAction << /S /JavaScript /JS (x) >>"), k2b).message("PDFA1B-ACTION-TYPE-001"),
              "catalog /OpenAction has a missing or forbidden /S");
    EXPECT_EQ(validate(field_aa, k1b).message("PDFA1B-ACTION-TYPE-001"),
              "AcroForm field 0 /AA /K has a missing or forbidden /S");
}

TEST(ActionRules, NextChainsAreFollowedInOrderAndBounded) {
    const File array_chain = catalog_with(
        "/OpenAction << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /URI /URI (a) >> << /S /Launch /F (x) >>] >>");
    EXPECT_EQ(validate(array_chain, k1b).message("PDFA1B-ACTION-TYPE-001"),
              "catalog /OpenAction /Next[1] has a missing or forbidden /S");

    // Two indirect actions naming each other: each is inspected once.
    const File loop = catalog_with("/OpenAction 10 0 R", {{10, "<< /S /GoTo /D [3 0 R /Fit] /Next 11 0 R >>"},
                                                          {11, "<< /S /Sound /Next 10 0 R >>"}});
    const Outcome looped = validate(loop, k1b);
    EXPECT_EQ(looped.message("PDFA1B-ACTION-TYPE-001"), "catalog /OpenAction /Next has a missing or forbidden /S");

    // A chain of direct actions one longer than the depth allows.
    std::string chain = "<< /S /GoTo /D [3 0 R /Fit] >>";
    for (int i = 0; i < 257; ++i) chain = "<< /S /GoTo /D [3 0 R /Fit] /Next " + chain + " >>";
    EXPECT_EQ(validate(catalog_with("/OpenAction " + chain).build(), k1b).error,
              "reference chain exceeds the configured depth of 256");
}

TEST(ActionRules, ActionFileSpecificationsPerProfile) {
    const std::string spec = "<< /Type /Filespec /F (a.pdf) /EF << /F 12 0 R >> >>";
    File direct = catalog_with("/OpenAction << /S /GoToR /D [0 /Fit] /F " + spec + " >>");
    File referenced = catalog_with("/OpenAction << /S /GoToR /D [0 /Fit] /F 11 0 R >>", {{11, spec}});
    File remote_embedded = catalog_with("/OpenAction << /S /GoToE /D [0 /Fit] /F " + spec + " >>");
    expect_cases({
        {"direct", direct, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", {k1b}},
        {"direct", direct, "PDFA1B-FILE-SPEC-F-AND-UF-001", {k2b, k3b}},
        {"direct", direct, "PDFUA1-FILE-SPEC-F-AND-UF-001", {kUa}},
        {"referenced", referenced, "PDFA1B-FILE-SPEC-F-AND-UF-001", {k2b, k3b}},
        {"go to embedded is not judged", remote_embedded, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", {}},
    });
    EXPECT_EQ(validate(direct, k1b).message("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"),
              "catalog /OpenAction /F contains an EF entry");
    const Outcome ref = validate(referenced, k1b);
    ASSERT_TRUE(ref.has("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"));
    EXPECT_EQ(ref.find("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001")->object_id, (model::PdfObjectId{11, 0}));
}

TEST(ActionRules, OutlinesAndMediaClipsForAccessibility) {
    File outline = catalog_with("/Outlines << /First 10 0 R >>",
                                {{10, "<< /Title (a) /Next 11 0 R /First 12 0 R >>"},
                                 {11, "<< /Title (b) /Next 10 0 R >>"},
                                 {12, "<< /Title (c) /A << /S /JavaScript /JS (1) >> >>"}});
    const Outcome out = validate(outline, kUa);
    EXPECT_EQ(out.message("PDFUA1-OUTLINE-LANGUAGE-001"), "outline item is an outline entry");
    EXPECT_EQ(validate(outline, k1b).message("PDFA1B-ACTION-TYPE-001"),
              "outline item child /A has a missing or forbidden /S");

    auto rendition = [](const std::string& clip) {
        return catalog_with("/OpenAction << /S /Rendition /R << /S /MR /C " + clip + " >> >>");
    };
    expect_cases({
        {"outline, no catalog language", outline, "PDFUA1-OUTLINE-LANGUAGE-001", {kUa}},
        {"clip complete", rendition("<< /CT (video/mp4) /Alt [() (Video)] >>"), "PDFUA1-MEDIA-CLIP-CT-001", {}},
        {"clip complete", rendition("<< /CT (video/mp4) /Alt [() (Video)] >>"), "PDFUA1-MEDIA-CLIP-ALT-001", {}},
        {"clip without type", rendition("<< /Alt [] >>"), "PDFUA1-MEDIA-CLIP-CT-001", {kUa}},
        {"clip with odd alternates", rendition("<< /CT (a/b) /Alt [(en)] >>"), "PDFUA1-MEDIA-CLIP-ALT-001", {kUa}},
        {"clip with empty alternate", rendition("<< /CT (a/b) /Alt [(en) ()] >>"), "PDFUA1-MEDIA-CLIP-ALT-001", {kUa}},
    });

    // One sibling chain of 258 direct items is deeper than the default allows.
    std::string items = "<< /Title (last) >>";
    for (int i = 0; i < 257; ++i) items = "<< /Title (x) /Next " + items + " >>";
    EXPECT_EQ(validate(catalog_with("/Outlines << /First " + items + " >>").build(), kUa).error,
              "reference chain exceeds the configured depth of 256");
}

// ---------------------------------------------------------------------------
// Forms

File form_with_widget(const std::string& widget_entries, const std::string& form_extra = "") {
    File f = with_annotation("<< /Subtype /Widget /Rect [10 10 20 20] /F 4 " + widget_entries + " >>");
    f.catalog_extra = "/AcroForm << /Fields [10 0 R] " + form_extra + " >>";
    return f;
}

std::string xfa_template(const std::string& dynamic_render) {
    return "<xdp><config><acrobat><acrobat7><dynamicRender>" + dynamic_render +
           "</dynamicRender></acrobat7></acrobat></config></xdp>";
}

TEST(FormRules, AcroFormAndWidgetsPerProfile) {
    File need_true = form_with_widget("/T (a) /AP << /N 11 0 R >>", "/NeedAppearances true");
    need_true.streams = {{11, {"/Subtype /Form /BBox [0 0 1 1]", ""}}};
    File need_false = need_true;
    need_false.catalog_extra = "/AcroForm << /Fields [10 0 R] /NeedAppearances false >>";
    File dynamic = form_with_widget("/T (a)", "/XFA 12 0 R");
    dynamic.streams = {{12, {"", xfa_template("required")}}};
    File padded = dynamic;
    padded.streams = {{12, {"", xfa_template(" required ")}}};
    File config_decides = form_with_widget("/T (a)", "/XFA [(preamble) 12 0 R (config) 13 0 R (template) 14 0 R]");
    config_decides.streams = {{12, {"", "<xdp/>"}},
                              {13, {"", xfa_template("static")}},
                              {14, {"", xfa_template("required")}}};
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
    EXPECT_EQ(validate(form_with_widget("/T (a)"), k1b).message("PDFA1B-WIDGET-APPEARANCE-001"),
              "Widget annotation 0 on page 1 has no appearance dictionary");
}

TEST(FormRules, OversizedXfaStreamEndsTheValidation) {
    File f = form_with_widget("/T (a)", "/XFA 12 0 R");
    f.streams = {{12, {"", xfa_template("static") + std::string(200, ' ')}}};
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 100;
    EXPECT_EQ(validate(f.build(), k2b, limits).error, "an XFA stream exceeds the decoded-size limit of 100 bytes");
}

TEST(FormRules, FieldLabelsNameThePathThroughKids) {
    File f = catalog_with("/AcroForm << /Fields [10 0 R] >>",
                          {{10, "<< /T (parent) /Kids [11 0 R 12 0 R] >>"},
                           {11, "<< /T (first) >>"},
                           {12, "<< /T (second) /AA << >> >>"}});
    EXPECT_EQ(validate(f, k1b).message("PDFA1B-FIELD-ADDITIONAL-ACTIONS-001"), "AcroForm field 0 child 1 contains /AA");
}

// ---------------------------------------------------------------------------
// Embedded files

// A file whose name tree lists file specification 10 embedding stream 11.
File embedding(const std::string& spec_extra, const std::string& stream_dict, const std::string& data,
               const std::string& catalog_extra = "") {
    File f;
    f.catalog_extra = "/Names << /EmbeddedFiles << /Names [(a) 10 0 R] >> >> " + catalog_extra;
    f.objects = {{10, "<< /Type /Filespec " + spec_extra + " /EF << /F 11 0 R >> >>"}};
    f.streams = {{11, {"/Type /EmbeddedFile " + stream_dict, data}}};
    return f;
}

TEST(EmbeddedFileRules, FileSpecificationsPerProfile) {
    const std::string named = "/F (a.txt) /UF (a.txt) /AFRelationship /Data";
    const File complete = embedding(named, "/Subtype /text#2Fplain", "hello", "/AF [10 0 R]");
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
    EXPECT_EQ(validate(complete, k1b).message("PDFA1B-FILE-SPEC-EMBEDDED-FILE-001"),
              "file specification in the EmbeddedFiles name tree contains an EF entry");
}

TEST(EmbeddedFileRules, NameTreeWalkIsBounded) {
    File cycle;
    cycle.catalog_extra = "/Names << /EmbeddedFiles 10 0 R >>";
    cycle.objects = {{10, "<< /Kids [11 0 R] >>"}, {11, "<< /Kids [10 0 R] >>"}};
    EXPECT_EQ(validate(cycle.build(), k1b).error, "reference chain exceeds the configured depth of 256");

    // The same leaf twice is no cycle.
    File shared;
    shared.catalog_extra = "/Names << /EmbeddedFiles 10 0 R >>";
    shared.objects = {{10, "<< /Kids [11 0 R 11 0 R] >>"}, {11, "<< /Names [(a) 12 0 R] >>"},
                      {12, "<< /F (a) /EF << >> >>"}};
    const Outcome twice = validate(shared, kUa);
    EXPECT_EQ(twice.error, "");
    EXPECT_TRUE(twice.has("PDFUA1-FILE-SPEC-F-AND-UF-001"));
}

}  // namespace

// The colour, graphics-state and XObject rules end to end: small generated
// files through the whole validation, judged by rule identifier per profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "color_fixtures.h"
#include "pdf_builder.h"
#include "rule_outcome.h"
#include "validation.h"

namespace {

using namespace lumret;
using lumret::testing::codestream;
using lumret::testing::colr;
using lumret::testing::icc_profile;
using lumret::testing::ihdr;
using lumret::testing::jp2_file;
using validation::ValidationProfile;

// Rules judged from what content does cannot fire before content is
// executed; the tests that depend on it are written and skipped until then.
constexpr bool kContentPassMerged = true;
// Each content test calls this first; when the constant is false, GTEST_SKIP marks the test
// skipped and returns from its body before any file is built. With the constant set to true, the
// condition is never met and every test runs.
#define NEEDS_CONTENT_PASS() \
    if (!kContentPassMerged) GTEST_SKIP() << "needs the content pass"

// The three profiles expect_rule walks through. A test's failing set names the subset of these
// that must report a rule; the rest must not.
constexpr ValidationProfile k1b = ValidationProfile::PdfA1b;
constexpr ValidationProfile k2b = ValidationProfile::PdfA2b;
constexpr ValidationProfile k3b = ValidationProfile::PdfA3b;

// A one-page file: catalog 1, pages 2, page 3 with content 4. `resources`
// and `page_extra` go into the page dictionary; `objects` from 10 on are the
// test's own; `intent_space` adds a GTS_PDFA1 output intent whose profile
// (object 9) has that data colour space.
struct File {
    // The empty dictionary is the default so that the page's /Resources entry is always present
    // and well formed, even for tests that set no resources.
    std::string resources = "<< >>";
    // Spliced as raw text after /Contents in the page dictionary, which is how tests add entries
    // such as /Group.
    std::string page_extra;
    // An empty page content stream paints nothing. Rules judged from executed content then see no
    // operators.
    std::string content = "";
    // Numbers 1 to 4 and 9 are written by build itself, so tests number their own objects from 10
    // on.
    std::vector<std::pair<uint32_t, std::string>> objects;
    // The dictionary part is given as bare entries such as "/N 3", the same way build passes ""
    // for the page content stream.
    std::vector<std::pair<uint32_t, std::pair<std::string, std::string>>> streams;  // number, (dict, data)
    // A four-character ICC colour space signature such as "RGB ", "CMYK" or "GRAY". When it is
    // empty, the catalog has no /OutputIntents and object 9 is not written.
    std::string intent_space;

    // Writes the catalog, pages node, page and content stream, then the optional intent profile,
    // then the test's objects and streams, and finally a trailer with /Root and /ID.
    std::string build() const {
        lumret::testing::PdfBuilder b;
        std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
        // The output intent points at object 9. That object is written below under the same
        // non-empty test, so the reference always has a target.
        if (!intent_space.empty())
            catalog += " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (x)"
                       " /DestOutputProfile 9 0 R >>]";
        b.object(1, catalog + " >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        // Concatenation puts resources and page_extra verbatim into the page. A malformed fragment
        // therefore shows up as a report error in validate, not as a rule failure.
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
                        " /Contents 4 0 R " + page_extra + " >>");
        b.stream(4, "", content);
        if (!intent_space.empty()) {
            // The profile stream's /N follows the intent's space: "CMYK" gives 4, "GRAY" gives 1,
            // and anything else, "RGB " included, gives 3. This keeps the intent's own profile
            // consistent, so it causes no ICC failures of its own.
            const int n = intent_space == "CMYK" ? 4 : intent_space == "GRAY" ? 1 : 3;
            // A version 2.1 display profile. The ICCBased test shows version 2.1 passing every
            // profile, while version 4.0 fails PDF/A-1.
            b.stream(9, "/N " + std::to_string(n), icc_profile("mntr", intent_space, 2, 1));
        }
        for (const auto& [number, body] : objects) b.object(number, body);
        for (const auto& [number, s] : streams) b.stream(number, s.first, s.second);
        // The /ID array sits beside /Root in every generated file, including files with no output
        // intent.
        b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
        return b.build();
    }
};

using Outcome = lumret::testing::RuleOutcome;

// Runs the whole validation on the built bytes with default safety limits. A report error counts
// as a non-fatal test failure and prints its message. An Outcome with no failures is still
// returned, so later has() checks read false and the test goes on.
Outcome validate(const File& file, ValidationProfile profile) {
    auto report = validation::validate_pdf_bytes(file.build(), profile, model::SafetyLimits{});
    EXPECT_TRUE(report.ok()) << (report.ok() ? "" : error::message(report.error()));
    // Only the failures member is filled in from the report; the other member stays empty.
    Outcome out{profile, {}, {}};
    if (!report.ok()) return out;
    out.failures = report->failures;
    return out;
}

// Expects `id` to fail exactly for the profiles in `failing` among 1b, 2b, 3b.
void expect_rule(const File& file, const std::string& id, std::set<ValidationProfile> failing) {
    // Builds and validates the file again for every profile, so one call costs three full
    // validations.
    for (ValidationProfile p : {k1b, k2b, k3b}) {
        // Labels any failed expectation with the profile's display name and the rule, so the
        // failing profile can be told apart in the loop.
        SCOPED_TRACE(std::string(validation::display_name(p)) + " " + id);
        // Presence must equal membership. For example, failing {k1b} requires the rule for 1b and
        // its absence for 2b and 3b; an empty set requires absence in all three.
        EXPECT_EQ(validate(file, p).has(id), failing.count(p) > 0);
    }
}

// ---------------------------------------------------------------------------
// Rules read from the document itself

TEST(ColorRulesDocument, PageTransparencyGroupFailsPdfA1Only) {
    File f;
    // A page group whose /S is /Transparency is what the PDF/A-1 rule reports; the /CS entry does
    // not spare it.
    f.page_extra = "/Group << /S /Transparency /CS /DeviceRGB >>";
    expect_rule(f, "PDFA1B-TRANSPARENCY-GROUP-001", {k1b});
    EXPECT_EQ(validate(f, k1b).message("PDFA1B-TRANSPARENCY-GROUP-001"), "page contains a transparency group");
    // A group with another /S value is not reported under any profile, which shows that the rule
    // keys on /Transparency.
    f.page_extra = "/Group << /S /Knockout >>";
    expect_rule(f, "PDFA1B-TRANSPARENCY-GROUP-001", {});
}

TEST(ColorRulesDocument, HalftonesAnywhereFailPdfA2And3) {
    File f;
    // Neither object is referenced from the page or catalog, so these rules are judged over every
    // object in the file, not only over reachable content.
    f.objects = {{10, "<< /Type /ExtGState /HTP [0 0] >>"},
                 {11, "<< /Type /Halftone /HalftoneType 6 /HalftoneName (screen) >>"}};
    expect_rule(f, "PDFA1B-EXTGSTATE-HTP-001", {k2b, k3b});
    expect_rule(f, "PDFA1B-HALFTONE-TYPE-001", {k2b, k3b});
    expect_rule(f, "PDFA1B-HALFTONE-NAME-001", {k2b, k3b});
    // The message quotes the offending type and the two values the rule accepts.
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-HALFTONE-TYPE-001"),
              "a halftone dictionary has /HalftoneType 6 instead of 1 or 5");
}

// Builds DeviceN array text with colorants /Spot0 to /Spot(n-1), a DeviceCMYK alternate and tint
// transform object 12. For example, devicen(2) gives "[/DeviceN [ /Spot0 /Spot1 ] /DeviceCMYK 12 0
// R ]", with the attributes inserted before the last bracket.
std::string devicen(int colorants, const std::string& attributes = "") {
    std::string names = "[";
    for (int i = 0; i < colorants; ++i) names += " /Spot" + std::to_string(i);
    return "[/DeviceN " + names + " ] /DeviceCMYK 12 0 R " + attributes + "]";
}

TEST(ColorRulesDocument, DeviceNComponentsAndColorantsAnywhere) {
    File f;
    // A type 4 function with one input that duplicates it into four outputs for the CMYK
    // alternate. The same object serves every DeviceN and Separation built in this test.
    f.streams = {{12, {"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ dup dup dup }"}}};
    f.objects = {{10, devicen(9)}};
    // Nine colorants fail PDF/A-1 only; 33 fail every profile, and 2 pass every profile. The
    // PDF/A-1 limit therefore lies between 2 and 8, and the later limit between 9 and 32.
    expect_rule(f, "PDFA1B-DEVICEN-COMPONENTS-001", {k1b});
    EXPECT_EQ(validate(f, k1b).message("PDFA1B-DEVICEN-COMPONENTS-001"),
              "an object uses a DeviceN colour space with 9 components");
    // Spot colours without /Colorants count for PDF/A-2 and PDF/A-3 only.
    expect_rule(f, "PDFA1B-DEVICEN-COLORANTS-001", {k2b, k3b});

    f.objects = {{10, devicen(33)}};
    expect_rule(f, "PDFA1B-DEVICEN-COMPONENTS-001", {k1b, k2b, k3b});

    // Builds an attributes dictionary with one /Colorants entry per spot name, each a Separation
    // over the shared function. The " >> >>" added below closes /Colorants and then the attributes
    // dictionary.
    std::string colorants = "<< /Colorants <<";
    for (int i = 0; i < 2; ++i)
        colorants += " /Spot" + std::to_string(i) + " [/Separation /Spot" + std::to_string(i) + " /DeviceCMYK 12 0 R]";
    f.objects = {{10, devicen(2, colorants + " >> >>")}};
    // Once every spot name has a /Colorants entry, the colorants rule passes for 2b and 3b as
    // well.
    expect_rule(f, "PDFA1B-DEVICEN-COLORANTS-001", {});
    expect_rule(f, "PDFA1B-DEVICEN-COMPONENTS-001", {});
}

// ---------------------------------------------------------------------------
// Rules that need content to be executed

TEST(ColorRulesContent, IccBasedProfiles) {
    NEEDS_CONTENT_PASS();
    File f;
    // CS0 is a direct ICCBased array. It is only selected through the content's cs operator, so it
    // is judged as content in use.
    f.resources = "<< /ColorSpace << /CS0 [/ICCBased 10 0 R] >> >>";
    f.content = "/CS0 cs 0.5 0.5 0.5 sc 0 0 10 10 re f";
    f.intent_space = "RGB ";
    // With /N 3 matching "RGB ", the component rule passes; the version 4.0 header fails only the
    // PDF/A-1 version rule.
    f.streams = {{10, {"/N 3", icc_profile("mntr", "RGB ", 4, 0)}}};
    expect_rule(f, "PDFA1B-ICCBASED-001", {k1b});
    expect_rule(f, "PDFA1B-ICCBASED-COMPONENTS-001", {});
    f.streams = {{10, {"/N 4", icc_profile("mntr", "RGB ", 2, 1)}}};
    // /N 4 against an RGB header fails everywhere. The message prints the /N value wrapped as
    // Some(4).
    expect_rule(f, "PDFA1B-ICCBASED-COMPONENTS-001", {k1b, k2b, k3b});
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-ICCBASED-COMPONENTS-001"),
              "ICCBased profile has /N Some(4) and data colour space \"RGB \"");
    // Nineteen bytes are shorter than the 128-byte header, so neither the version nor the colour
    // space can be read, and both rules fail.
    f.streams = {{10, {"/N 3", std::string(19, 'x')}}};
    expect_rule(f, "PDFA1B-ICCBASED-001", {k1b});
    expect_rule(f, "PDFA1B-ICCBASED-COMPONENTS-001", {k1b, k2b, k3b});
    // Version 5 fails every profile, here behind a referenced resource dictionary.
    File v5 = f;
    // Both the /ColorSpace dictionary (object 11) and the profile (object 13) are reached through
    // references, so resolution must follow indirect objects.
    v5.resources = "<< /ColorSpace 11 0 R >>";
    v5.objects = {{11, "<< /CS0 [/ICCBased 13 0 R] >>"}};
    v5.streams = {{13, {"/N 3", icc_profile("mntr", "RGB ", 5, 0)}}};
    expect_rule(v5, "PDFA1B-ICCBASED-001", {k1b, k2b, k3b});
    // The colour space itself by reference, its profile not decodable.
    File corrupt = f;
    // The colour space array itself is indirect here, as object 12.
    corrupt.resources = "<< /ColorSpace << /CS0 12 0 R >> >>";
    corrupt.objects = {{12, "[/ICCBased 10 0 R]"}};
    // The flate data given here cannot be decoded, per the expected message below. The version
    // rule then fails only PDF/A-1, while the component rule fails every profile.
    corrupt.streams = {{10, {"/N 3 /Filter /FlateDecode", std::string("\x78\x9c\x07\x00", 4)}}};
    expect_rule(corrupt, "PDFA1B-ICCBASED-001", {k1b});
    expect_rule(corrupt, "PDFA1B-ICCBASED-COMPONENTS-001", {k1b, k2b, k3b});
    EXPECT_EQ(validate(corrupt, k1b).message("PDFA1B-ICCBASED-COMPONENTS-001"),
              "could not decode the ICCBased profile colour space");
}

TEST(ColorRulesContent, DeviceColourAgainstTheOutputIntent) {
    NEEDS_CONTENT_PASS();
    File f;
    // The rg operator selects DeviceRGB. Against a CMYK intent it fails every profile, and the
    // message locates the use at page 1/DefaultRGB.
    f.content = "1 0 0 rg 0 0 10 10 re f";
    f.intent_space = "CMYK";
    expect_rule(f, "PDFA1B-DEVICE-RGB-001", {k1b, k2b, k3b});
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-DEVICE-RGB-001"),
              "DeviceRGB is selected in page 1/DefaultRGB, but the PDF/A-1 output colour space is Some(\"CMYK\")");
    // An RGB intent matches DeviceRGB, so the same content passes everywhere.
    f.intent_space = "RGB ";
    expect_rule(f, "PDFA1B-DEVICE-RGB-001", {});
    // The k operator selects DeviceCMYK, which fails against the RGB intent and passes once the
    // intent is CMYK.
    f.content = "0 0 0 1 k 0 0 10 10 re f";
    expect_rule(f, "PDFA1B-DEVICE-CMYK-001", {k1b, k2b, k3b});
    f.intent_space = "CMYK";
    expect_rule(f, "PDFA1B-DEVICE-CMYK-001", {});
    // Gray needs only some output intent; painting with no colour set is gray.
    f.content = "0 0 10 10 re f";
    expect_rule(f, "PDFA1B-DEVICE-GRAY-001", {});
    // Clearing the space removes both the output intent and object 9, so DeviceGray has no output
    // space to rely on.
    f.intent_space.clear();
    expect_rule(f, "PDFA1B-DEVICE-GRAY-001", {k1b, k2b, k3b});
    EXPECT_EQ(validate(f, k1b).message("PDFA1B-DEVICE-GRAY-001"),
              "DeviceGray is selected in content default DeviceGray, but no PDF/A-1 output colour space is defined");
}

TEST(ColorRulesContent, ImagesAndForms) {
    NEEDS_CONTENT_PASS();
    File f;
    f.intent_space = "RGB ";
    f.resources = "<< /XObject << /Im0 10 0 R >> >>";
    f.content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
    // A 1-by-1 gray image. The data lengths below match the depth: 2 bytes for 16 bits, 1 byte for
    // 8 bits.
    const std::string image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray ";
    f.streams = {{10, {image + "/BitsPerComponent 16", std::string(2, '\0')}}};
    expect_rule(f, "PDFA1B-IMAGE-BPC-001", {k1b});
    // One image carries both /Interpolate true and /OPI, and each is reported on its own in every
    // profile.
    f.streams = {{10, {image + "/BitsPerComponent 8 /Interpolate true /OPI << >>", std::string(1, '\0')}}};
    expect_rule(f, "PDFA1B-IMAGE-INTERPOLATE-001", {k1b, k2b, k3b});
    expect_rule(f, "PDFA1B-XOBJECT-OPI-001", {k1b, k2b, k3b});
    // An XObject whose /Subtype is /PS. Replacing the stream reuses /Im0, so the same Do runs it.
    f.streams = {{10, {"/Type /XObject /Subtype /PS", "0 0 moveto"}}};
    expect_rule(f, "PDFA1B-XOBJECT-POSTSCRIPT-001", {k1b, k2b, k3b});
    // A form marked PostScript through /Subtype2 /PS, reported under the form rule.
    f.streams = {{10, {"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Subtype2 /PS", ""}}};
    expect_rule(f, "PDFA1B-FORM-POSTSCRIPT-001", {k1b, k2b, k3b});
    f.streams = {{10, {"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OPI << >>", ""}}};
    // A form's /OPI counts under the PostScript rule for PDF/A-2 and PDF/A-3.
    expect_rule(f, "PDFA1B-XOBJECT-OPI-001", {k1b});
    expect_rule(f, "PDFA1B-FORM-POSTSCRIPT-001", {k2b, k3b});
}

TEST(ColorRulesContent, Jpeg2000Images) {
    NEEDS_CONTENT_PASS();
    File f;
    f.intent_space = "RGB ";
    f.resources = "<< /XObject << /Im0 10 0 R >> >>";
    f.content = "q 10 0 0 10 0 0 cm /Im0 Do Q";
    // No /ColorSpace is given, so the colour facts come from the JPEG 2000 data. Width and height
    // 16 match the 16 written into ihdr.
    const std::string image = "/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode";
    struct Case {
        std::string data, rule;
    };
    // Each case breaks one JPEG 2000 check: two channels, two colr boxes, colr method 4,
    // enumerated space 19, and a raw codestream whose three components have differing Ssiz depth
    // bytes. The ihdr depth byte 7 stores the bit depth minus one.
    for (const Case& c : {Case{jp2_file(ihdr(2, 7) + colr(1, 0)), "PDFA1B-JPEG2000-CHANNELS-001"},
                          Case{jp2_file(ihdr(3, 7) + colr(1, 0) + colr(2, 0)), "PDFA1B-JPEG2000-COLOR-SPECS-001"},
                          Case{jp2_file(ihdr(3, 7) + colr(4, 0)), "PDFA1B-JPEG2000-COLOR-METHOD-001"},
                          Case{jp2_file(ihdr(3, 7) + colr(1, 0, 19)), "PDFA1B-JPEG2000-COLOR-SPACE-001"},
                          Case{codestream("\x07\x0F\x07"), "PDFA1B-JPEG2000-BIT-DEPTH-001"}}) {
        // Only the image stream changes between cases; resources, content and intent are shared.
        // Every case fails for 2b and 3b and passes PDF/A-1.
        f.streams = {{10, {image, c.data}}};
        expect_rule(f, c.rule, {k2b, k3b});
    }
}

TEST(ColorRulesContent, ExtGStateEntries) {
    NEEDS_CONTENT_PASS();
    File f;
    f.intent_space = "RGB ";
    f.resources = "<< /ExtGState << /GS0 10 0 R >> >>";
    f.content = "/GS0 gs 0 0 10 10 re f";
    struct Case {
        std::string entries, rule;
        std::set<ValidationProfile> failing;
    };
    // Paired cases mark the edges: /TR2 /Default passes while a /TR2 function fails; /BM /Multiply
    // fails only PDF/A-1, while the unknown /BM /Foo fails every profile.
    const Case cases[] = {
        {"/TR /Identity", "PDFA1B-EXTGSTATE-TR-001", {k1b, k2b, k3b}},
        {"/TR2 12 0 R", "PDFA1B-EXTGSTATE-TR2-001", {k1b, k2b, k3b}},
        {"/TR2 /Default", "PDFA1B-EXTGSTATE-TR2-001", {}},
        {"/SMask << /S /Luminosity /G 12 0 R >>", "PDFA1B-EXTGSTATE-SMASK-001", {k1b}},
        {"/BM /Multiply", "PDFA1B-EXTGSTATE-BLEND-MODE-001", {k1b}},
        {"/BM /Foo", "PDFA1B-EXTGSTATE-BLEND-MODE-001", {k1b, k2b, k3b}},
        {"/CA 0.5", "PDFA1B-EXTGSTATE-STROKE-ALPHA-001", {k1b}},
        {"/ca 0.5", "PDFA1B-EXTGSTATE-FILL-ALPHA-001", {k1b}},
        {"/RI /Bogus", "PDFA1B-RENDERING-INTENT-001", {k1b, k2b, k3b}},
        {"/HT << /HalftoneType 1 /TransferFunction 12 0 R >>", "PDFA1B-HALFTONE-TRANSFER-FUNCTION-001", {k2b, k3b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        // Object 12, a type 2 function, is the target of /TR2, /SMask /G and the halftone's
        // /TransferFunction. Objects 10 and 12 are reset on every iteration.
        f.objects = {{10, "<< /Type /ExtGState " + c.entries + " >>"},
                     {12, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}};
        expect_rule(f, c.rule, c.failing);
    }
}

TEST(ColorRulesContent, TransparencyNeedsAGroupColourSpaceWithoutAnOutputIntent) {
    NEEDS_CONTENT_PASS();
    File f;
    // The graphics state is given inline in the resources; its /ca 0.5 makes the fill transparent.
    f.resources = "<< /ExtGState << /GS0 << /ca 0.5 >> >> >>";
    f.content = "/GS0 gs 0 0 10 10 re f";
    f.page_extra = "/Group << /S /Transparency >>";
    // A transparency page group without /CS fails 2b and 3b only when there is no output intent.
    // Adding /CS or an intent each clears it.
    expect_rule(f, "PDFA1B-TRANSPARENCY-GROUP-CS-001", {k2b, k3b});
    f.page_extra = "/Group << /S /Transparency /CS /DeviceRGB >>";
    expect_rule(f, "PDFA1B-TRANSPARENCY-GROUP-CS-001", {});
    f.page_extra = "/Group << /S /Transparency >>";
    f.intent_space = "RGB ";
    expect_rule(f, "PDFA1B-TRANSPARENCY-GROUP-CS-001", {});
}

// The form of a graphics state's soft mask is content in use: it runs when
// the state is set, with its own resources or else its page's, and its
// group's colour space counts. A mask that sets its own state again ends.
TEST(ColorRulesContent, SoftMaskFormsAreContentInUse) {
    NEEDS_CONTENT_PASS();
    const std::string tiny = "0." + std::string(39, '0') + "1";  // 1e-40
    // F9 maps to object 13, which exists only for forms that carry their own resources.
    const std::string own_font = "<< /Font << /F9 13 0 R >> >>";
    // The mask form's own resources point back at GS0, object 10, whose soft mask is that same
    // form. This is the loop that must end.
    const std::string own_state = "<< /ExtGState << /GS0 10 0 R >> >>";
    struct Case {
        const char* what;
        std::string group_space;  // the mask group's /CS
        std::string resources;    // the form's; empty: none of its own
        std::string content;
        std::string rule;
        std::set<ValidationProfile> failing;
    };
    // An empty resources field means the form has no /Resources, so F1 resolves from the page.
    // That inheritance is reported for 2b and 3b only, while a font of the form's own is not.
    const Case cases[] = {
        {"CMYK painted", "/DeviceGray", "<< >>", "0 0 0 1 k 0 0 5 5 re f", "PDFA1B-DEVICE-CMYK-001", {k1b, k2b, k3b}},
        {"gray painted", "/DeviceGray", "<< >>", "0.5 g 0 0 5 5 re f", "PDFA1B-DEVICE-CMYK-001", {}},
        {"CMYK group", "/DeviceCMYK", "<< >>", "0.5 g 0 0 5 5 re f", "PDFA1B-DEVICE-CMYK-001", {k1b, k2b, k3b}},
        {"unembedded font of its own", "/DeviceGray", own_font, "BT /F9 1 Tf (a) Tj ET", "PDFA1B-FONT-EMBEDDING-001",
         {k1b, k2b, k3b}},
        {"unembedded font of the page", "/DeviceGray", "", "BT /F1 1 Tf (a) Tj ET", "PDFA1B-FONT-EMBEDDING-001",
         {k1b, k2b, k3b}},
        {"page font inherited", "/DeviceGray", "", "BT /F1 1 Tf (a) Tj ET", "PDFA1B-CONTENT-RESOURCES-001",
         {k2b, k3b}},
        {"own font not inherited", "/DeviceGray", own_font, "BT /F9 1 Tf (a) Tj ET", "PDFA1B-CONTENT-RESOURCES-001",
         {}},
        {"real closer to zero than the minimum", "/DeviceGray", "<< >>", tiny + " 0 m 1 1 l S",
         "PDFA1B-REAL-MINIMUM-001", {k2b, k3b}},
        {"ordinary real", "/DeviceGray", "<< >>", "0.5 0 m 1 1 l S", "PDFA1B-REAL-MINIMUM-001", {}},
        {"real past the PDF/A-1 range", "/DeviceGray", "<< >>", "32768.5 0 m 1 1 l S", "PDFA1B-REAL-RANGE-001",
         {k1b}},
        {"sets its own state again", "/DeviceGray", own_state, "/GS0 gs 0 0 0 1 k 0 0 5 5 re f",
         "PDFA1B-DEVICE-CMYK-001", {k1b, k2b, k3b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        File f;
        f.intent_space = "RGB ";
        // Both fonts are Type1 dictionaries with no descriptor, which is what the font embedding
        // cases report.
        f.resources = "<< /ExtGState << /GS0 10 0 R >> /Font << /F1 12 0 R >> >>";
        f.content = "/GS0 gs 0 0 10 10 re f";
        // Setting GS0 activates the soft mask whose /G is form 11, and that is the point where the
        // form's content runs.
        f.objects = {{10, "<< /Type /ExtGState /SMask << /S /Luminosity /G 11 0 R >> >>"},
                     {12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                     {13, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}};
        // The form's group /CS comes from the case. A CMYK group fails the CMYK rule even when the
        // form paints only gray.
        f.streams = {{11, {"/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS " +
                               c.group_space + " >>" + (c.resources.empty() ? "" : " /Resources " + c.resources),
                           c.content}}};
        expect_rule(f, c.rule, c.failing);
    }

    // Located as other nested content is: under the graphics state's name.
    File f;
    f.intent_space = "RGB ";
    f.resources = "<< /ExtGState << /GS0 10 0 R >> >>";
    f.content = "/GS0 gs 0 0 10 10 re f";
    f.objects = {{10, "<< /Type /ExtGState /SMask << /S /Luminosity /G 11 0 R >> >>"}};
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS ";
    f.streams = {{11, {form + "/DeviceGray >>", "0 0 0 1 k 0 0 5 5 re f"}}};
    // The location names the path taken: page 1, the graphics state /GS0, its /SMask, and then the
    // DeviceCMYK default that the k operator selects.
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-DEVICE-CMYK-001"),
              "DeviceCMYK is selected in page 1/ExtGState /GS0/SMask/DefaultCMYK, but the PDF/A-1 output colour "
              "space is Some(\"RGB \")");
    f.streams = {{11, {form + "/DeviceCMYK >>", ""}}};
    // With empty content, the only DeviceCMYK use is the mask group's /CS, so the location ends in
    // /Group.
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-DEVICE-CMYK-001"),
              "DeviceCMYK is selected in page 1/ExtGState /GS0/SMask/Group, but the PDF/A-1 output colour space is "
              "Some(\"RGB \")");
}

// The numbers of an inline image's dictionary, inside its arrays and
// dictionaries too, meet the limits that operands do.
TEST(ColorRulesContent, InlineImageDictionaryNumbers) {
    NEEDS_CONTENT_PASS();
    const std::string tiny = "0." + std::string(39, '0') + "1";  // 1e-40
    struct Case {
        std::string dictionary, rule;
        std::set<ValidationProfile> failing;
    };
    // 2147483647 passes and 2147483648 fails, so integers up to 2^31-1 are accepted. 32767.0
    // passes PDF/A-1 and 32768.5 fails it. The /DP and /D cases show that numbers nested in
    // dictionaries and arrays are checked too.
    const Case cases[] = {
        {"/W 1 /H 2147483648 /BPC 8 /CS /G", "PDFA1B-INTEGER-RANGE-001", {k1b, k2b, k3b}},
        {"/W 1 /H 2147483647 /BPC 8 /CS /G", "PDFA1B-INTEGER-RANGE-001", {}},
        {"/W 1 /H 1 /BPC 8 /CS /G /DP << /K -2147483649 >>", "PDFA1B-INTEGER-RANGE-001", {k1b, k2b, k3b}},
        {"/W 1 /H 1 /BPC 8 /CS /G /D [" + tiny + " 1]", "PDFA1B-REAL-MINIMUM-001", {k2b, k3b}},
        {"/W 1 /H 1 /BPC 8 /CS /G /D [0.5 1]", "PDFA1B-REAL-MINIMUM-001", {}},
        {"/W 1 /H 1 /BPC 8 /CS /G /D [32768.5 0]", "PDFA1B-REAL-RANGE-001", {k1b}},
        {"/W 1 /H 1 /BPC 8 /CS /G /D [32767.0 0]", "PDFA1B-REAL-RANGE-001", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dictionary);
        File f;
        f.intent_space = "RGB ";
        // The image data is the single byte x, scaled by cm inside q and Q.
        f.content = "q 10 0 0 10 0 0 cm BI " + c.dictionary + " ID x EI Q";
        expect_rule(f, c.rule, c.failing);
    }
    File f;
    // There is no output intent and no surrounding q, cm and Q here. The message still locates the
    // value at page 1/inline image.
    f.content = "BI /W 1 /H 2147483648 /BPC 8 /CS /G ID x EI";
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-INTEGER-RANGE-001"),
              "page 1/inline image contains integer value 2147483648 outside the PDF/A range");
}

TEST(ColorRulesContent, SeparationsOfOneNameMustAgree) {
    NEEDS_CONTENT_PASS();
    File f;
    f.intent_space = "CMYK";
    // Two resource entries are Separations of the same name /Spot1, each with its own tint
    // transform object.
    f.resources = "<< /ColorSpace << /CS0 [/Separation /Spot1 /DeviceCMYK 10 0 R]"
                  " /CS1 [/Separation /Spot1 /DeviceCMYK 11 0 R] >> >>";
    f.content = "/CS0 cs 1 sc 0 0 10 10 re f /CS1 cs 1 sc 0 0 5 5 re f";
    const std::string fn = "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]";
    f.streams = {{10, {fn, "{ dup dup dup }"}}, {11, {fn, "{ dup dup dup }"}}};
    // The two functions are distinct objects with identical dictionaries and code, and they count
    // as agreeing.
    expect_rule(f, "PDFA1B-SEPARATION-CONSISTENCY-001", {});
    // Changing one transform's code makes the pair disagree, which is reported for 2b and 3b.
    f.streams = {{10, {fn, "{ dup dup dup }"}}, {11, {fn, "{ pop 0 0 0 0 }"}}};
    expect_rule(f, "PDFA1B-SEPARATION-CONSISTENCY-001", {k2b, k3b});
    EXPECT_EQ(validate(f, k2b).message("PDFA1B-SEPARATION-CONSISTENCY-001"),
              "Separation /Spot1 has inconsistent alternate space or tint transform");
}

}  // namespace

namespace {

// One Separation object whose alternate is a name each page's resources
// define differently: every page's use is resolved against its own page.
TEST(ColorRulesContent, SharedSpaceResolvedAgainstEachPage) {
    NEEDS_CONTENT_PASS();
    struct Case {
        const char* what;
        std::string first_alternate, second_alternate;
        std::string rgb_location;  // empty: no DeviceRGB use
    };
    const Case cases[] = {
        {"calibrated, then device", "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", "/DeviceRGB",
         "page 2/cs/alternate or base"},
        {"device, then calibrated", "/DeviceRGB", "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]",
         "page 1/cs/alternate or base"},
        {"calibrated on both", "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]",
         "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built directly because File makes only one page. The two pages share content stream 4
        // and Separation object 6, whose alternate /CS1 each page defines for itself.
        lumret::testing::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
        b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
                    "/Resources << /ColorSpace << /CS0 6 0 R /CS1 " + c.first_alternate + " >> >> >>");
        b.stream(4, "", "/CS0 cs 1 sc 0 0 10 10 re f");
        b.object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
                    "/Resources << /ColorSpace << /CS0 6 0 R /CS1 " + c.second_alternate + " >> >> >>");
        b.object(6, "[/Separation /Spot /CS1 7 0 R]");
        b.object(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
        b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
        // Validated only as PDF/A-2b. ASSERT stops the case if the report is an error, before the
        // failures are read.
        auto report = validation::validate_pdf_bytes(b.build(), k2b, model::SafetyLimits{});
        ASSERT_TRUE(report.ok());
        Outcome out{k2b, {}, {}};
        out.failures = report->failures;
        // An empty location means that no page resolves /CS1 to DeviceRGB, so the rule must be
        // absent.
        if (c.rgb_location.empty()) {
            EXPECT_FALSE(out.has("PDFA1B-DEVICE-RGB-001"));
        } else {
            // There is no output intent, hence "None". The page number shows which page's own /CS1
            // was used.
            EXPECT_EQ(out.message("PDFA1B-DEVICE-RGB-001"),
                      "DeviceRGB is selected in " + c.rgb_location + ", but the PDF/A-1 output colour space is None");
        }
    }
}

}  // namespace

namespace {

// A device space stands for its family's Default space, followed to the
// space that default names, through further defaults and named spaces. A
// device space met again inside its own default is that device space, so
// defaults that name themselves or each other end with a report. Selecting
// by name and the device colour operators resolve alike.
TEST(ColorRulesContent, DefaultSpacesFollowedToTheSpaceTheyName) {
    NEEDS_CONTENT_PASS();
    const std::string cal_gray = "[/CalGray << /WhitePoint [0.9505 1 1.089] >>]";
    const std::string cal_rgb = "[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]";
    struct Case {
        const char* what;
        std::string color_spaces;
        bool gray_fails, rgb_fails, cmyk_fails;
    };
    // Flags tell which device rule each case must report. For example, "defaults name each other"
    // goes from DeviceRGB to DefaultRGB, then DeviceGray, then DefaultGray, then DeviceRGB again;
    // DeviceRGB is met inside its own default and is reported. "names gray, which has no default"
    // reports gray instead.
    const Case cases[] = {
        {"RGB default is calibrated", "/DefaultRGB " + cal_rgb, false, false, false},
        {"RGB default names CMYK, whose default is ICC-based",
         "/DefaultRGB /DeviceCMYK /DefaultCMYK [/ICCBased 10 0 R]", false, false, false},
        {"RGB default names gray, whose default is calibrated", "/DefaultRGB /DeviceGray /DefaultGray " + cal_gray,
         false, false, false},
        {"RGB default names gray, which has no default", "/DefaultRGB /DeviceGray", true, false, false},
        {"RGB default names a colour space resource", "/DefaultRGB /CS1 /CS1 " + cal_rgb, false, false, false},
        {"RGB default names a resource that names CMYK, whose default is ICC-based",
         "/DefaultRGB /CS1 /CS1 /DeviceCMYK /DefaultCMYK [/ICCBased 10 0 R]", false, false, false},
        {"RGB default is built on RGB", "/DefaultRGB [/Indexed /DeviceRGB 1 <000000FFFFFF>]", false, true, false},
        {"RGB default names RGB", "/DefaultRGB /DeviceRGB", false, true, false},
        {"RGB default names RGB by abbreviation", "/DefaultRGB /RGB", false, true, false},
        {"defaults name each other", "/DefaultRGB /DeviceGray /DefaultGray /DeviceRGB", false, true, false},
        {"three defaults in a ring", "/DefaultRGB /DeviceCMYK /DefaultCMYK /DeviceGray /DefaultGray /DeviceRGB",
         false, true, false},
        {"no default", "", false, true, false},
    };
    for (const Case& c : cases) {
        // Each case runs twice, once selecting DeviceRGB by name with cs and once with the rg
        // operator, and both must resolve alike.
        for (const char* content : {"/DeviceRGB cs 1 0 0 sc 0 0 10 10 re f", "1 0 0 rg 0 0 10 10 re f"}) {
            SCOPED_TRACE(std::string(c.what) + ": " + content);
            File f;
            f.resources = "<< /ColorSpace << " + c.color_spaces + " >> >>";
            f.content = content;
            // Object 10 is a CMYK printer profile with /N 4, reached only by cases whose
            // DefaultCMYK is ICC-based. It is written in every case.
            f.streams = {{10, {"/N 4", icc_profile("prtr", "CMYK", 2, 1)}}};
            // No output intent is set, so any device space left after following defaults is
            // reported.
            const Outcome out = validate(f, k2b);
            EXPECT_EQ(out.has("PDFA1B-DEVICE-GRAY-001"), c.gray_fails);
            EXPECT_EQ(out.has("PDFA1B-DEVICE-RGB-001"), c.rgb_fails);
            EXPECT_EQ(out.has("PDFA1B-DEVICE-CMYK-001"), c.cmyk_fails);
        }
    }
}

}  // namespace

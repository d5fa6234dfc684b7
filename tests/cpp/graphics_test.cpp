/*
 * Tests graphics::inspect, which takes a document, a summary of what content execution used and an
 * optional page list, and returns a GraphicsSummary holding one finding list per rule. Each test
 * builds a small document from the object fixtures and fills a ContentExecutionSummary by hand,
 * then compares lists against expected findings built with listed. ExtGState tests go through
 * run_gs, which stores one dictionary as object 7 and records one indirect use of it. Other tests
 * fill xobject_uses, rendering_intents or transparency_pages directly. In the expected lists, a
 * use keyed by an indirect reference carries its object id, and a use keyed by a direct location
 * carries none.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finding_list_text.h"
#include "graphics.h"
#include "object_fixtures.h"

namespace {

using namespace lumret;
using namespace lumret::fixtures;
using content_support::ContentExecutionSummary;
using content_support::ExtGStateUse;
using model::PdfObjectId;
using object_resolution::ResourceKey;
using report::RuleFailure;

// Key for object 7 0, the number run_gs stores its dictionary under, so findings from that use
// carry id 7.
const ResourceKey kGs7 = ResourceKey::indirect(PdfObjectId{7, 0});

// On an error result this records a failed expectation with the error's message and returns an
// empty summary, so the test's later EXPECTs compare against empty lists instead of reading a
// missing value.
graphics::GraphicsSummary run(const pdf::Document& doc, const ContentExecutionSummary& content,
                              const std::vector<page_tree::PageEntry>& pages = {}) {
    auto r = graphics::inspect(doc, content, pages, {});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : error::message(r.error()));
    return r.ok() ? std::move(r).value() : graphics::GraphicsSummary{};
}

// Object 7 used once as an ExtGState.
graphics::GraphicsSummary run_gs(pdf::Dictionary d) {
    // Object 9 is a function dictionary, which gives entries written as ref(9) an existing target.
    auto doc = document({{7, pdf::Object{d}}, {9, dict({{"FunctionType", integer(2)}})}});
    ContentExecutionSummary content;
    // The use holds its own shared copy of d under the key of object 7, alongside the document's
    // copy; the HTP case below expects both the used dictionary and the scanned object to be
    // reported.
    content.extgstate_uses.push_back(ExtGStateUse{std::make_shared<const pdf::Dictionary>(d), kGs7});
    return run(doc, content);
}

// Expected finding tied to object 7 0, the form every finding from run_gs's indirect use takes.
RuleFailure at7(std::string message) { return {std::move(message), PdfObjectId{7, 0}}; }

// Four uses: two of the same indirect key and two direct keys at different locations. The expected
// list has one finding for object 7 and one without an id for each direct location, so indirect
// uses collapse by key while direct ones count apart.
TEST(GraphicsExtGState, EachObjectIsJudgedOnceAndDirectOnesApart) {
    const pdf::Dictionary d = dictionary({{"TR", name("Identity")}});
    ContentExecutionSummary content;
    const auto shared = std::make_shared<const pdf::Dictionary>(d);
    content.extgstate_uses = {{shared, kGs7}, {shared, kGs7}, {shared, ResourceKey::direct("page 1/ExtGState")},
                              {shared, ResourceKey::direct("page 2/ExtGState")}};
    auto s = run(document({{7, pdf::Object{d}}}), content);
    EXPECT_EQ(s.transfer_function, (lumret::testing::listed({at7("used ExtGState dictionary contains /TR"),
                                         {"used ExtGState dictionary contains /TR", std::nullopt},
                                         {"used ExtGState dictionary contains /TR", std::nullopt}})));
}

// /TR2 /Default and a null /TR raise nothing, while /TR2 naming a function (ref 9) does; /SMask
// /None passes and a soft-mask dictionary is reported.
TEST(GraphicsExtGState, TransferFunctionsAndSoftMasks) {
    EXPECT_TRUE(run_gs(dictionary({{"TR2", name("Default")}})).transfer_function2.empty());
    EXPECT_EQ(run_gs(dictionary({{"TR2", ref(9)}})).transfer_function2,
              lumret::testing::listed({at7("used ExtGState dictionary has /TR2 other than /Default")}));
    EXPECT_TRUE(run_gs(dictionary({{"TR", null_object()}})).transfer_function.empty());
    EXPECT_TRUE(run_gs(dictionary({{"SMask", name("None")}})).extgstate_soft_mask.empty());
    EXPECT_EQ(run_gs(dictionary({{"SMask", dict({{"S", name("Luminosity")}})}})).extgstate_soft_mask,
              lumret::testing::listed({at7("used ExtGState dictionary has /SMask other than /None")}));
}

// Each case states whether the mode must appear in the PDF/A-1 list and in the PDF/A-2/3 list.
// /Multiply fails only PDF/A-1, the unknown /Foo fails both, /Compatible and /Normal fail neither,
// and an array whose only entry is /Foo is expected to fail neither.
TEST(GraphicsExtGState, BlendModes) {
    struct Case {
        pdf::Object mode;
        bool pdfa1, pdfa23;
    };
    for (const Case& c : {Case{name("Multiply"), true, false}, Case{name("Foo"), true, true},
                          Case{name("Compatible"), false, false}, Case{name("Normal"), false, false},
                          Case{array({name("Foo")}), false, false}}) {
        auto s = run_gs(dictionary({{"BM", c.mode}}));
        EXPECT_EQ(!s.blend_mode_pdfa1.empty(), c.pdfa1);
        EXPECT_EQ(!s.blend_mode.empty(), c.pdfa23);
    }
    // The exact messages for the unknown mode, one per list, both tied to object 7.
    auto s = run_gs(dictionary({{"BM", name("Foo")}}));
    EXPECT_EQ(s.blend_mode_pdfa1, lumret::testing::listed({at7("used ExtGState dictionary has /BM /Foo outside PDF/A-1's allowed set")}));
    EXPECT_EQ(s.blend_mode, lumret::testing::listed({at7("used ExtGState dictionary has unsupported blend mode /Foo")}));
}

// A stroke alpha of 0.9999995 counts as 1 and raises nothing, while 0.999 is reported. The message
// prints the value as given, e.g. 0.999, 0 or 2; a name such as /Half is not a number and raises
// no finding.
TEST(GraphicsExtGState, ConstantAlpha) {
    EXPECT_TRUE(run_gs(dictionary({{"CA", real(0.9999995)}, {"ca", integer(1)}})).stroke_alpha.empty());
    auto s = run_gs(dictionary({{"CA", real(0.999)}, {"ca", integer(0)}}));
    EXPECT_EQ(s.stroke_alpha, lumret::testing::listed({at7("used ExtGState dictionary has stroke alpha 0.999 instead of 1")}));
    EXPECT_EQ(s.fill_alpha, lumret::testing::listed({at7("used ExtGState dictionary has fill alpha 0 instead of 1")}));
    EXPECT_EQ(run_gs(dictionary({{"ca", integer(2)}})).fill_alpha,
              lumret::testing::listed({at7("used ExtGState dictionary has fill alpha 2 instead of 1")}));
    EXPECT_TRUE(run_gs(dictionary({{"CA", name("Half")}})).stroke_alpha.empty());
}

TEST(GraphicsExtGState, HalftonesAndRenderingIntent) {
    // A type 5 halftone with four subordinate type 1 halftones: only /Cyan has a
    // /TransferFunction. The expected findings flag /Cyan for having one and /Spot for lacking
    // one, while /Default and /Black, which also lack one, are not flagged.
    const pdf::Object type5 = dict({{"Type", name("Halftone")},
                                    {"HalftoneType", integer(5)},
                                    {"Cyan", dict({{"HalftoneType", integer(1)}, {"TransferFunction", ref(9)}})},
                                    {"Spot", dict({{"HalftoneType", integer(1)}})},
                                    {"Default", dict({{"HalftoneType", integer(1)}})},
                                    {"Black", dict({{"HalftoneType", integer(1)}})}});
    // /RI /Bogus gives the rendering-intent finding, and /HTP gives two phase findings: one for
    // the used dictionary and one when the document scan meets object 7.
    auto s = run_gs(dictionary({{"HT", type5}, {"RI", name("Bogus")}, {"HTP", array({integer(0), integer(0)})}}));
    EXPECT_EQ(s.halftone_transfer_function, (lumret::testing::listed({at7("a /Cyan halftone has an invalid /TransferFunction entry"),
                                                   at7("a /Spot halftone has an invalid /TransferFunction entry")})));
    EXPECT_EQ(s.rendering_intent, lumret::testing::listed({at7("used ExtGState uses rendering intent /Bogus")}));
    // The document scan meets the same dictionary again.
    EXPECT_EQ(s.halftone_phase,
              (lumret::testing::listed({at7("a used ExtGState dictionary contains /HTP"), at7("an ExtGState dictionary contains /HTP")})));
    // Types 5 and 1 are accepted, so the type list stays empty.
    EXPECT_TRUE(s.halftone_type.empty());

    // A type 6 root halftone gives three findings: its type, its /HalftoneName, and the
    // /TransferFunction on a root halftone.
    s = run_gs(dictionary({{"HT", dict({{"HalftoneType", integer(6)}, {"HalftoneName", str("x")},
                                        {"TransferFunction", ref(9)}})}}));
    EXPECT_EQ(s.halftone_type, lumret::testing::listed({at7("a halftone dictionary has /HalftoneType 6 instead of 1 or 5")}));
    EXPECT_EQ(s.halftone_name, lumret::testing::listed({at7("a halftone dictionary contains /HalftoneName")}));
    EXPECT_EQ(s.halftone_transfer_function, lumret::testing::listed({at7("a root halftone has an invalid /TransferFunction entry")}));
}

// Content intents arrive with locations only, so their findings have no id. They are pushed as
// page 2 then page 1, but the expected list has page 1's first. Image 5 is used only as a mask and
// is not reported; image 6 is invoked by Do and is reported with its id.
TEST(GraphicsContent, RenderingIntentsOfContentAndImages) {
    ContentExecutionSummary content;
    content.rendering_intents = {{"Zeta", "page 2"}, {"Alpha", "page 1/XObject /Fm0"}};
    const pdf::Object img = stream(dictionary({{"Subtype", name("Image")}, {"Intent", name("Foo")}}), "");
    content_support::XObjectUse mask_only;
    mask_only.object = img;
    mask_only.key = ResourceKey::indirect(PdfObjectId{5, 0});
    mask_only.as_mask = true;
    // Starts as a copy of mask_only and changes its key and flags, so both uses share the same
    // image object and differ only in how it was used.
    content_support::XObjectUse drawn = mask_only;
    drawn.key = ResourceKey::indirect(PdfObjectId{6, 0});
    drawn.as_mask = false;
    drawn.invoked_by_do = true;
    content.xobject_uses.emplace(mask_only.key, mask_only);
    content.xobject_uses.emplace(drawn.key, drawn);
    auto s = run(document({{5, img}, {6, img}}), content);
    EXPECT_EQ(s.rendering_intent, (lumret::testing::listed({{"content in page 1/XObject /Fm0 uses rendering intent /Alpha", std::nullopt},
                                        {"content in page 2 uses rendering intent /Zeta", std::nullopt},
                                        {"invoked image uses rendering intent /Foo", PdfObjectId{6, 0}}})));
}

// A form used as an appearance, with a transparency /Group and an /SMask, gives one finding in
// each list, both tied to object 5.
TEST(GraphicsContent, XObjectSoftMasksAndFormGroups) {
    ContentExecutionSummary content;
    const pdf::Object group_form =
        stream(dictionary({{"Subtype", name("Form")}, {"Group", dict({{"S", name("Transparency")}})},
                           {"SMask", dict({})}}),
               "");
    content_support::XObjectUse u;
    u.object = group_form;
    u.key = ResourceKey::indirect(PdfObjectId{5, 0});
    u.as_appearance = true;
    content.xobject_uses.emplace(u.key, u);
    auto s = run(document({{5, group_form}}), content);
    EXPECT_EQ(s.transparency_group, (lumret::testing::listed({{"invoked Form contains a transparency group", PdfObjectId{5, 0}}})));
    EXPECT_EQ(s.xobject_soft_mask, (lumret::testing::listed({{"invoked XObject dictionary contains /SMask", PdfObjectId{5, 0}}})));
}

// The page list points at object 6 (an integer, not a page), then 3, 4 and 5. transparency_pages
// {2, 3, 4} selects, as the expected ids show, the 1-based positions 2→object 3, 3→object 4 and
// 4→object 5.
TEST(GraphicsPages, TransparencyNeedsABlendingColourSpace) {
    const pdf::Object bare_group = dict({{"Type", name("Page")}, {"Group", dict({{"S", name("Transparency")}})}});
    const pdf::Object cs_group = dict(
        {{"Type", name("Page")}, {"Group", dict({{"S", name("Transparency")}, {"CS", name("DeviceRGB")}})}});
    const pdf::Object no_group = dict({{"Type", name("Page")}});
    auto doc = document({{3, bare_group}, {4, cs_group}, {5, no_group}, {6, integer(0)}});
    const std::vector<page_tree::PageEntry> pages = {
        page_tree::PageEntry::reference({6, 0}), page_tree::PageEntry::reference({3, 0}),
        page_tree::PageEntry::reference({4, 0}), page_tree::PageEntry::reference({5, 0})};
    ContentExecutionSummary content;
    content.transparency_pages = {2, 3, 4};
    auto s = run(doc, content, pages);
    // Both pages whose /Group has /S /Transparency are reported, whether or not the group names a
    // /CS.
    EXPECT_EQ(s.transparency_group, (lumret::testing::listed({{"page contains a transparency group", PdfObjectId{3, 0}},
                                          {"page contains a transparency group", PdfObjectId{4, 0}}})));
    // Object 3 has a group without /CS and object 5 has no group, so only these lack a blending
    // space; object 4 names /DeviceRGB and passes. Only the _2 list is filled, and the next line
    // checks that group_color_space stays empty.
    EXPECT_EQ(s.group_color_space_2,
              (lumret::testing::listed({{"page contains transparency without a /Group /CS blending colour space", PdfObjectId{3, 0}},
                    {"page contains transparency without a /Group /CS blending colour space", PdfObjectId{5, 0}}})));
    EXPECT_TRUE(s.group_color_space.empty());
}

// With no content uses, every finding here comes from the document scan. Object 2 is an unused
// ExtGState with /HTP. Object 3 is a halftone of type 6 with a name. Object 4 has a /HalftoneName
// but no /HalftoneType and is expected to be skipped. Object 5 is a stream without /Type
// /ExtGState whose /HTP is expected to be skipped.
TEST(GraphicsDocumentScan, UnusedDictionariesAreScanned) {
    auto doc = document({{2, dict({{"Type", name("ExtGState")}, {"HTP", array({})}})},
                         {3, dict({{"HalftoneType", integer(6)}, {"HalftoneName", str("x")}})},
                         {4, dict({{"HalftoneName", str("ignored without a type")}})},
                         {5, stream(dictionary({{"HTP", array({})}}), "")}});
    auto s = run(doc, {});
    EXPECT_EQ(s.halftone_phase, (lumret::testing::listed({{"an ExtGState dictionary contains /HTP", PdfObjectId{2, 0}}})));
    EXPECT_EQ(s.halftone_type, (lumret::testing::listed({{"a halftone dictionary has /HalftoneType 6 instead of 1 or 5", PdfObjectId{3, 0}}})));
    EXPECT_EQ(s.halftone_name, (lumret::testing::listed({{"a halftone dictionary contains /HalftoneName", PdfObjectId{3, 0}}})));
}

}  // namespace

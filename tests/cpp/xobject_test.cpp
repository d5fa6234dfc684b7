/*
 * Tests the XObject inspection and the JPEG 2000 header reader. Each inspection case puts one
 * image or form XObject into a document as object 5. It records that object in a
 * ContentExecutionSummary as reached in the ways set by the Reached bits, runs xobject::inspect,
 * and compares the summary's finding lists. The JPEG 2000 cases build box and codestream bytes
 * with the fixture helpers. They check the findings each header gives, what the header reader
 * returns on truncated or deeply nested input, how leading filters are applied, and that the
 * decoded-size limit makes the inspection fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finding_list_text.h"
#include "color_fixtures.h"
#include "object_fixtures.h"
#include "xobject.h"
#include "zlib_fixtures.h"

namespace {

using namespace lumret;
using namespace lumret::fixtures;
using namespace lumret::testing;
using content_support::ContentExecutionSummary;
using content_support::XObjectUse;
using model::PdfObjectId;
using object_resolution::ResourceKey;
using report::RuleFailure;

// Bit flags, so several ways of reaching one XObject combine with |, as in Do | Mask; use_of turns
// each bit into one as_* flag.
enum Reached : unsigned { Do = 1, Alternate = 2, Mask = 4, SoftMask = 8, Appearance = 16 };

// Builds a use with use_count 1, keeping the key that the use is stored under in xobject_uses.
XObjectUse use_of(pdf::Object object, ResourceKey key, unsigned reached) {
    XObjectUse u;
    u.object = std::move(object);
    u.key = std::move(key);
    u.use_count = 1;
    u.invoked_by_do = reached & Do;
    u.as_alternate_image = reached & Alternate;
    u.as_mask = reached & Mask;
    u.as_soft_mask = reached & SoftMask;
    u.as_appearance = reached & Appearance;
    return u;
}

// One XObject (object 5) reached the given ways.
xobject::XObjectSummary run_one(pdf::Object object, unsigned reached, model::SafetyLimits limits = {}) {
    // The document holds only object 5, and the one use is keyed by its indirect reference 5 0, so
    // findings come back tied to that object. On an error the test fails here but returns an empty
    // summary, so the caller's comparisons still run.
    auto doc = document({{5, object}});
    ContentExecutionSummary content;
    const ResourceKey key = ResourceKey::indirect(PdfObjectId{5, 0});
    content.xobject_uses.emplace(key, use_of(object, key, reached));
    auto r = xobject::inspect(doc, content, limits);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : error::message(r.error()));
    return r.ok() ? std::move(r).value() : xobject::XObjectSummary{};
}

// /Type and /Subtype always come first; the given entries follow in order, and the stream data
// defaults to empty.
pdf::Object image(std::initializer_list<std::pair<std::string, pdf::Object>> entries, std::string data = "") {
    pdf::Dictionary d = dictionary({{"Type", name("XObject")}, {"Subtype", name("Image")}});
    for (const auto& e : entries) d.entries.push_back({e.first, e.second});
    return stream(std::move(d), std::move(data));
}

pdf::Object form(std::initializer_list<std::pair<std::string, pdf::Object>> entries) {
    pdf::Dictionary d = dictionary({{"Type", name("XObject")}, {"Subtype", name("Form")}});
    for (const auto& e : entries) d.entries.push_back({e.first, e.second});
    return stream(std::move(d), "");
}

// The expected finding for object 5 generation 0, matching the key run_one uses.
const RuleFailure at5(std::string message) { return RuleFailure{std::move(message), PdfObjectId{5, 0}}; }

TEST(XObjectImages, BitsPerComponentPerProfileList) {
    struct Case {
        int64_t bpc;
        bool pdfa1, pdfa23;
    };
    // With the given messages, 1 and 8 give no finding; 16 is listed for PDF/A-1 only; 12 and 0
    // are listed in both lists.
    for (const Case& c : {Case{1, false, false}, Case{8, false, false}, Case{16, true, false}, Case{12, true, true},
                          Case{0, true, true}}) {
        SCOPED_TRACE(c.bpc);
        auto s = run_one(image({{"BitsPerComponent", integer(c.bpc)}}), Do);
        // Every case expects the same one-finding list, so only whether each list is filled
        // varies.
        const report::FindingList one = lumret::testing::listed({at5("image dictionary has /BitsPerComponent " + std::to_string(c.bpc))});
        EXPECT_EQ(s.image_bits_per_component_pdfa1, c.pdfa1 ? one : report::FindingList{});
        EXPECT_EQ(s.image_bits_per_component, c.pdfa23 ? one : report::FindingList{});
    }
}

TEST(XObjectImages, StencilMaskIsJudgedOnlyAsAMask) {
    // A stencil mask with /BitsPerComponent 8: drawn with Do it gives no finding at all, and
    // reached as a mask only the mask check fires.
    const pdf::Object stencil = image({{"ImageMask", boolean(true)}, {"BitsPerComponent", integer(8)}});
    auto drawn = run_one(stencil, Do);
    EXPECT_TRUE(drawn.image_bits_per_component_pdfa1.empty());
    EXPECT_TRUE(drawn.image_mask_bits_per_component.empty());
    auto masked = run_one(stencil, Mask);
    EXPECT_EQ(masked.image_mask_bits_per_component,
              lumret::testing::listed({at5("image mask dictionary has /BitsPerComponent 8")}));
    EXPECT_TRUE(masked.image_bits_per_component_pdfa1.empty());
}

TEST(XObjectImages, InterpolateOpiAndAlternates) {
    EXPECT_TRUE(run_one(image({{"Interpolate", boolean(false)}}), Do).image_interpolate.empty());
    // Only the boolean false passes; integer 0 is reported even though it is falsy.
    EXPECT_EQ(run_one(image({{"Interpolate", integer(0)}}), Do).image_interpolate,
              lumret::testing::listed({at5("image dictionary /Interpolate is not false")}));
    // Images reached as soft masks also get the /Interpolate check.
    EXPECT_FALSE(run_one(image({{"Interpolate", boolean(true)}}), SoftMask).image_interpolate.empty());
    // Reached only as a mask, /OPI and /Alternates are still reported, while the null /Interpolate
    // gives no finding.
    auto s = run_one(image({{"OPI", dict({})}, {"Alternates", array({})}, {"Interpolate", null_object()}}), Mask);
    EXPECT_EQ(s.image_opi, lumret::testing::listed({at5("image dictionary contains /OPI")}));
    EXPECT_EQ(s.image_alternates, lumret::testing::listed({at5("image dictionary contains /Alternates")}));
    EXPECT_TRUE(s.image_interpolate.empty());
}

TEST(XObjectImages, AppearanceOnlyImageGetsTheFormChecksInstead) {
    // Reached only as an appearance, the image's /BitsPerComponent 12 and /OPI give no image
    // findings. /OPI and /Ref come back as form findings instead.
    auto s = run_one(image({{"BitsPerComponent", integer(12)}, {"OPI", dict({})}, {"Ref", dict({})}}), Appearance);
    EXPECT_TRUE(s.image_bits_per_component.empty());
    EXPECT_TRUE(s.image_opi.empty());
    EXPECT_EQ(s.form_opi, lumret::testing::listed({at5("Form dictionary contains /OPI")}));
    EXPECT_EQ(s.form_reference, lumret::testing::listed({at5("Form dictionary contains /Ref")}));
}

TEST(XObjectForms, PostScriptOpiAndReference) {
    EXPECT_EQ(run_one(form({{"Subtype2", name("PS")}}), Do).form_postscript,
              lumret::testing::listed({at5("Form dictionary contains /PS or /Subtype2 /PS")}));
    // A /PS entry is reported when it is a stream, but not when it is a plain dictionary.
    EXPECT_FALSE(run_one(form({{"PS", stream({}, "showpage")}}), Do).form_postscript.empty());
    EXPECT_TRUE(run_one(form({{"PS", dict({})}}), Do).form_postscript.empty());
    EXPECT_FALSE(run_one(form({{"OPI", dict({})}}), Alternate).form_opi.empty());
    pdf::Dictionary ps = dictionary({{"Subtype", name("PS")}});
    // A stream whose /Subtype is /PS lands in postscript_xobject rather than form_postscript.
    EXPECT_EQ(run_one(stream(ps, "0 0 moveto"), Do).postscript_xobject,
              lumret::testing::listed({at5("XObject has /Subtype /PS")}));
}

TEST(XObjectForms, DirectXObjectFindingsCarryNoObject) {
    ContentExecutionSummary content;
    // A direct key has no object number, so the expected finding carries std::nullopt as its
    // object. The document can be empty because the object travels in the use itself.
    const ResourceKey key = ResourceKey::direct("page 1/XObject /Im0");
    content.xobject_uses.emplace(key, use_of(image({{"BitsPerComponent", integer(3)}}), key, Do));
    auto r = xobject::inspect(document({}), content, {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->image_bits_per_component,
              (lumret::testing::listed({RuleFailure{"image dictionary has /BitsPerComponent 3", std::nullopt}})));
}

// ---------------------------------------------------------------------------
// JPEG 2000 headers

TEST(Jpeg2000Header, BoxCasesGiveTheirFindings) {
    struct Case {
        const char* what;
        std::string data;
        // One expected list for each JPEG 2000 finding field, in the order compared below.
        std::vector<std::string> channels, specs, method, space, depth;
    };
    // A single valid colour box reused by the cases that should give no colour finding.
    const std::string ok_colr = colr(1, 0, 16);
    const Case cases[] = {
        {"plain RGB", jp2_file(ihdr(3, 7) + ok_colr), {}, {}, {}, {}, {}},
        {"two channels", jp2_file(ihdr(2, 7) + ok_colr), {"has 2 colour channels"}, {}, {}, {}, {}},
        {"two colr boxes, none APPROX 1", jp2_file(ihdr(3, 7) + colr(1, 0) + colr(2, 0)), {},
         {"has an invalid number of APPROX=1 colour specifications"}, {}, {}, {}},
        {"two colr boxes, one APPROX 1", jp2_file(ihdr(3, 7) + colr(1, 1) + colr(2, 0)), {}, {}, {}, {}, {}},
        {"method 4", jp2_file(ihdr(3, 7) + colr(4, 0)), {}, {}, {"has an invalid JPEG2000 colour method"}, {}, {}},
        {"CIEJab", jp2_file(ihdr(3, 7) + colr(1, 0, 19)), {}, {}, {}, {"uses enumerated colour space 19 (CIEJab)"},
         {}},
        {"depths 8 and 16", jp2_file(ihdr(3, 7) + ihdr(3, 15) + ok_colr), {}, {}, {}, {},
         {"has an invalid or inconsistent bit depth"}},
        {"varying depths", jp2_file(ihdr(3, 255) + ok_colr), {}, {}, {}, {},
         {"has an invalid or inconsistent bit depth"}},
        {"box of length 0 ends the walk", be32(0) + "jp2h" + jp2_box("ihdr", std::string(14, '\0')), {}, {}, {},
         {}, {}},
        {"codestream with 2 components", codestream("\x07\x07"), {"has 2 colour channels"}, {}, {}, {}, {}},
        {"codestream with mixed depths", codestream("\x07\x0B\x07"), {}, {}, {}, {},
         {"has an invalid or inconsistent bit depth"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's bytes become the data of a drawn image filtered only by /JPXDecode.
        auto s = run_one(image({{"Filter", name("JPXDecode")}}, c.data), Do);
        // What the report reads: the first message, "(mixed)" when not
        // every finding equals it.
        auto texts = [](const report::FindingList& l) {
            std::vector<std::string> out;
            if (!l.empty()) out.push_back(l.first().message);
            if (!l.all_equal()) out.push_back("(mixed)");
            return out;
        };
        EXPECT_EQ(texts(s.jpeg2000_channels), c.channels);
        EXPECT_EQ(texts(s.jpeg2000_color_specs), c.specs);
        EXPECT_EQ(texts(s.jpeg2000_color_method), c.method);
        EXPECT_EQ(texts(s.jpeg2000_color_space), c.space);
        EXPECT_EQ(texts(s.jpeg2000_bit_depth), c.depth);
    }
}

TEST(Jpeg2000Header, TruncatedSizSegmentIsDropped) {
    std::string data = codestream("\x07\x07\x07");
    // Claim five components in a segment that holds three.
    data[4 + 2 + 2 + 32 + 1] = 5;
    auto h = xobject::read_jpeg2000_header(data);
    EXPECT_FALSE(h.channels);
    EXPECT_TRUE(h.bit_depths.empty());
    // A segment that runs past the data gives nothing either.
    EXPECT_FALSE(xobject::read_jpeg2000_header(codestream("\x07\x07\x07").substr(0, 30)).channels);
}

TEST(Jpeg2000Header, DeepNestingIsWalkedWithoutRecursion) {
    // 10^6 nested header boxes, the innermost holding an ihdr.
    constexpr uint32_t kLevels = 1000000;
    const std::string inner = ihdr(2, 7);
    std::string data;
    data.reserve(kLevels * 8 + inner.size());
    for (uint32_t i = 0; i < kLevels; ++i)
        data += be32(static_cast<uint32_t>(8 * (kLevels - i) + inner.size())) + "jp2h";
    data += inner;
    // The walk must reach the innermost ihdr and report its 2 channels without running out of
    // stack.
    auto h = xobject::read_jpeg2000_header(data);
    EXPECT_EQ(h.channels, 2u);
}

TEST(Jpeg2000Data, LeadingFiltersAreAppliedAndTheCapHolds) {
    const std::string jp2 = jp2_file(ihdr(2, 7) + colr(1, 0));
    // The Flate stage is undone first, so the JPEG 2000 header is read from the inflated bytes.
    auto filtered = run_one(image({{"Filter", array({name("FlateDecode"), name("JPXDecode")})}}, deflate(jp2)), Do);
    EXPECT_EQ(filtered.jpeg2000_channels, lumret::testing::listed({at5("has 2 colour channels")}));
    // Only images drawn, used as alternates or soft masks are read.
    EXPECT_TRUE(run_one(image({{"Filter", name("JPXDecode")}}, jp2), Mask).jpeg2000_channels.empty());

    model::SafetyLimits limits;
    // One byte below the raw file size, so both the bare JPX data and the inflated Flate data
    // exceed the limit.
    limits.max_decoded_stream_size = jp2.size() - 1;
    for (const pdf::Object& filter : {name("JPXDecode"), array({name("FlateDecode"), name("JPXDecode")})}) {
        // A single filter name takes the raw file, while the Flate-then-JPX array takes its
        // deflated form.
        const pdf::Object img = image({{"Filter", filter}}, filter.as_name() ? jp2 : deflate(jp2));
        auto doc = document({{5, img}});
        ContentExecutionSummary content;
        const ResourceKey key = ResourceKey::indirect(PdfObjectId{5, 0});
        content.xobject_uses.emplace(key, use_of(img, key, Do));
        auto r = xobject::inspect(doc, content, limits);
        // Exceeding the limit fails the whole inspection rather than dropping only this image's
        // findings.
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error::message(r.error()),
                  "a content stream exceeds the decoded-size limit of " + std::to_string(jp2.size() - 1) + " bytes");
    }
}

}  // namespace

/*
 * Tests the check that reports font /BaseFont names and Separation or DeviceN colourant names
 * whose bytes are not well-formed UTF-8, and the PDF/A rule built from those findings. Fixture
 * writes a small PDF through PdfBuilder from page resources and extra objects. inspect prepares
 * that PDF with default limits and runs unicode_names::inspect over its pages. The results are
 * compared with finding lists built by at and unowned. The cases cover which object a finding is
 * charged to, the UTF-8 byte rules, the depth limit on the walk below /Resources, and how
 * validate_pdf_bytes turns the findings into a profile-specific failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "finding_list_text.h"
#include "model.h"
#include "pdf_builder.h"
#include "unicode_names.h"
#include "validation.h"

namespace {

using namespace lumret;
using model::PdfObjectId;
using report::RuleFailure;
using validation::ValidationProfile;

// Findings are compared by equality, so these texts must match what inspect produces byte for
// byte.
constexpr const char* kBaseFont = "a font /BaseFont name is not valid UTF-8";
constexpr const char* kSeparation = "a Separation colourant name is not valid UTF-8";
constexpr const char* kDeviceN = "a DeviceN colourant name is not valid UTF-8";

// Catalog 1, page tree 2, pages 3, 4, ... with the given /Resources values
// (empty: none); `pages_extra` goes into the page tree node, `extra` are
// further objects by number.
struct Fixture {
    // Entry i becomes page object 3 + i; an empty string leaves that page without /Resources.
    std::vector<std::string> page_resources = {};
    std::map<uint32_t, std::string> extra = {};
    std::string pages_extra = {};
    // The pages are still written when this is set but are left out of /Kids, which lets a case
    // put an inline page dictionary there instead.
    std::string kids = {};  // replaces the generated /Kids entries when set

    // Pages are written before node 2 because the generated /Kids list needs their numbers. /Count
    // is written as 1 whatever the page count, and the trailer always carries /Root 1 and an /ID.
    std::string build() const {
        lumret::testing::PdfBuilder b;
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kid_list = kids;
        for (size_t i = 0; i < page_resources.size(); ++i) {
            const uint32_t number = static_cast<uint32_t>(3 + i);
            std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]";
            if (!page_resources[i].empty()) page += " /Resources " + page_resources[i];
            b.object(number, page + " >>");
            // A custom kids string is copied once before the loop, so generated references are
            // added only when it is empty.
            if (kids.empty()) kid_list += std::to_string(number) + " 0 R ";
        }
        b.object(2, "<< /Type /Pages /Kids [" + kid_list + "] /Count 1 " + pages_extra + " >>");
        for (const auto& [number, body] : extra) b.object(number, body);
        b.trailer = "/Root 1 0 R /ID [<0102> <0102>]";
        return b.build();
    }
};

// The preparation always runs with default SafetyLimits, and only the walk receives `limits`. A
// test's lowered depth limit therefore affects unicode_names::inspect alone, and a preparation
// failure is returned as the error.
Result<report::FindingList, error::PdfError> inspect(const std::string& pdf,
                                                          const model::SafetyLimits& limits = {}) {
    auto preparation = model::PdfDocument::prepare_for_validation(pdf, model::SafetyLimits{});
    if (!preparation) return fail(std::move(preparation).error());
    return unicode_names::inspect(preparation->pdf, *preparation->pages, limits);
}

// Findings are pinned to generation 0 of the given object, or to no object at all for content
// written inline in /Kids.
RuleFailure at(const char* message, uint32_t number) { return {message, PdfObjectId{number, 0}}; }
RuleFailure unowned(const char* message) { return {message, std::nullopt}; }

// The name is written unescaped into the dictionary, so a #XX escape in `base_font` becomes a raw
// byte of the name the check reads.
std::string font(const std::string& base_font) { return "<< /Type /Font /Subtype /Type1 /BaseFont " + base_font + " >>"; }

// Each finding names the last indirect object followed before the bad name was reached, or the
// page when the name sits directly in its resources. For example, font 9 shared by pages 3 and 4
// yields one finding, at 9, not two.
TEST(UnicodeNames, FindingsCarryTheLastReferenceFollowed) {
    struct Row {
        const char* name;
        Fixture fixture;
        report::FindingList expected;
    };
    const Row rows[] = {
        {"font written inside the page's resources", {{"<< /Font << /F1 " + font("/Bad#E9") + " >> >>"}},
         {at(kBaseFont, 3)}},
        {"font shared by two pages is reported once, as itself",
         {{"<< /Font << /F1 9 0 R >> >>", "<< /Font << /F7 9 0 R >> >>"}, {{9, font("/Bad#E9")}}},
         {at(kBaseFont, 9)}},
        {"valid UTF-8, empty names and fonts without /Type Font pass",
         {{"<< /Font << /F1 " + font("/Caf#C3#A9") + " /F2 " + font("/") +
           " /F3 << /BaseFont /Bad#E9 >> /F4 << /Type /XObject /BaseFont /Bad#E9 >> >> >>"}},
         {}},
        {"/Type given by reference still makes a font", {{"<< /Font << /F1 << /Type 9 0 R /BaseFont /Bad#E9 >> >> >>"},
                                                         {{9, "/Font"}}},
         {at(kBaseFont, 3)}},
        {"/BaseFont given by reference", {{"<< /Font << /F1 << /Type /Font /BaseFont 9 0 R >> >> >>"}, {{9, "/Bad#E9"}}},
         {at(kBaseFont, 3)}},
        {"Separation colourant", {{"<< /ColorSpace << /CS0 [/Separation /Bad#E9 /DeviceRGB 9 0 R] /CS1 [/Separation] >> >>"},
                                  {{9, "<< /FunctionType 2 /Domain [0 1] /N 1 >>"}}},
         {at(kSeparation, 3)}},
        {"Separation colourant by reference, colour space by reference",
         {{"<< /ColorSpace << /CS0 8 0 R >> >>"}, {{8, "[/Separation 9 0 R /DeviceGray 9 0 R]"}, {9, "/Bad#FF"}}},
         {at(kSeparation, 8)}},
        {"DeviceN colourants, directly and through a reference",
         {{"<< /ColorSpace << /CS0 [/DeviceN [/A /B#C0#80 /C] /DeviceCMYK 0] /CS1 [/DeviceN 9 0 R /DeviceCMYK 0] "
           "/CS2 [/DeviceN /Bad#E9 /DeviceCMYK 0] >> >>"},
          {{9, "[/Cyan 10 0 R]"}, {10, "/Bad#ED#A0#80"}}},
         {at(kDeviceN, 3)}},
        {"a reference to /Separation in first place is no colour space, but its elements are walked",
         {{"<< /ColorSpace << /CS0 [9 0 R /Bad#E9 " + font("/Bad#E9") + "] >> >>"}, {{9, "/Separation"}}},
         {at(kBaseFont, 3)}},
        {"nested form resources report under the nearest reference",
         {{"<< /XObject << /X1 5 0 R >> >>"},
          {{5, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X2 6 0 R >> "
               "/Font << /F1 " + font("/Bad#E9") + " >> >> /Length 0 >>\nstream\n\nendstream"},
           {6, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /CS 7 0 R >> >> "
               "/Length 0 >>\nstream\n\nendstream"},
           {7, "[/Separation /Bad#E9 /DeviceGray 0]"}}},
         {at(kBaseFont, 5), at(kSeparation, 7)}},
        {"a page written inline in /Kids gives findings without identifier, sorted first",
         {{}, {{9, font("/Bad#E9")}},
          "", "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 " + font("/Bad#E9") + " /F2 9 0 R >> >> >>"},
         {unowned(kBaseFont), at(kBaseFont, 9)}},
        {"inherited resources report under each page",
         {{"", ""}, {{9, font("/Bad#E9")}}, "/Resources << /Font << /F1 " + font("/Bad#E9") + " /F2 9 0 R >> >>"},
         {at(kBaseFont, 3), at(kBaseFont, 4), at(kBaseFont, 9)}},
        {"shared indirect resources: direct contents per page, objects below once",
         {{"8 0 R", "8 0 R"},
          {{8, "<< /Font << /F1 " + font("/Bad#E9") + " /F2 9 0 R >> /ColorSpace << /CS [/Separation /Bad#E9 /DeviceGray 0] >> >>"},
           {9, font("/Bad#E9")}}},
         {at(kSeparation, 3), at(kBaseFont, 3), at(kSeparation, 4), at(kBaseFont, 4), at(kBaseFont, 9)}},
        {"objects below shared resources are entered once, for the first page",
         {{"8 0 R", "8 0 R"}, {{8, "<< /Font << /F1 9 0 R >> >>"}, {9, font("/Bad#E9")}}},
         {at(kBaseFont, 9)}},
        {"resources reached again by reference from inside are walked again as that object",
         {{"8 0 R"}, {{8, "<< /Self 8 0 R /Font << /F1 " + font("/Bad#E9") + " >> >>"}}},
         {at(kBaseFont, 3), at(kBaseFont, 8)}},
        {"missing objects and dictionary keys give nothing",
         {{"<< /Font << /F1 40 0 R /Bad#E9 " + font("/Fine") + " >> /ColorSpace << /CS [/Separation 41 0 R] >> >>"}},
         {}},
        {"resources of another type give nothing", {{"9 0 R"}, {{9, "[" + font("/Bad#E9") + "]"}}}, {}},
    };
    // The whole list is compared, so the order matters. Findings without an object come first,
    // then findings in object-number order. Within one object, the Separation message comes before
    // the font message, as the shared-resources row shows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto findings = inspect(row.fixture.build());
        ASSERT_TRUE(findings.ok()) << error::message(findings.error());
        EXPECT_EQ(*findings, row.expected);
    }
}

// The invalid rows cover a lone lead byte, an overlong form, an encoded surrogate, a value past
// the Unicode range, a stray continuation byte and a truncated sequence. The valid rows are a
// two-byte and a four-byte sequence.
TEST(UnicodeNames, NameBytesFollowUtf8WellFormedness) {
    struct Row {
        const char* written;
        bool valid;
    };
    const Row rows[] = {
        {"/Caf#C3#A9", true},   {"/#F0#9F#98#80", true}, {"/#E9", false},       {"/#C0#80", false},
        {"/#ED#A0#80", false},  {"/#F4#90#80#80", false}, {"/#80abc", false},   {"/#E2#82", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        const Fixture f{{"<< /Font << /F1 " + font(row.written) + " >> >>"}};
        auto findings = inspect(f.build());
        ASSERT_TRUE(findings.ok());
        // One font per document, so the list is empty exactly when that single name is well
        // formed.
        EXPECT_EQ(findings->empty(), row.valid);
    }
}

// Depth counts each array or dictionary level below /Resources, and each reference followed. Going
// past max_reference_depth makes inspect fail with an error instead of returning findings.
TEST(UnicodeNames, DepthBelowResourcesIsBounded) {
    // /A [[[ ]]] puts the innermost array at depth 3 below /Resources.
    const auto nested = [](int arrays) {
        return Fixture{{"<< /A " + std::string(arrays, '[') + std::string(arrays, ']') + " >>"}}.build();
    };
    model::SafetyLimits limits;
    limits.max_reference_depth = 3;
    // Three arrays reach depth 3, which equals the limit and passes; four arrays reach 4 and fail.
    EXPECT_TRUE(inspect(nested(3), limits).ok());
    auto deep = inspect(nested(4), limits);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(error::message(deep.error()), "reference chain exceeds the configured depth of 3");

    // Each reference followed counts as a level too: the empty array is at 6.
    const Fixture chain{{"<< /A 8 0 R >>"}, {{8, "[9 0 R]"}, {9, "[10 0 R]"}, {10, "[]"}}};
    // Levels for this chain: reference 8 is 1, array 8 is 2, reference 9 is 3, array 9 is 4,
    // reference 10 is 5 and array 10 is 6.
    limits.max_reference_depth = 6;
    EXPECT_TRUE(inspect(chain.build(), limits).ok());
    // One below the depth of the empty array, so the same chain now fails.
    limits.max_reference_depth = 5;
    EXPECT_FALSE(inspect(chain.build(), limits).ok());

    // An object is entered where the walk first meets it, in stored order:
    // here through /A, where its contents stay within the limit.
    const Fixture shared{{"<< /A 9 0 R /B [[9 0 R]] >>"}, {{9, "[[]]"}}};
    // Through /A: reference 9 is level 1, array 9 is 2 and its inner array is 3, within 4. The
    // later meeting through /B does not enter object 9 again.
    limits.max_reference_depth = 4;
    EXPECT_TRUE(inspect(shared.build(), limits).ok());
    // Met first through /B: the two arrays are levels 1 and 2 and the reference is 3. Array 9 is
    // then 4 and its inner array 5, which is over the limit of 4.
    const Fixture shared_deep_first{{"<< /B [[9 0 R]] /A 9 0 R >>"}, {{9, "[[]]"}}};
    EXPECT_FALSE(inspect(shared_deep_first.build(), limits).ok());

    // The default limit is 256, so 300 nested arrays fail without any custom limits.
    auto beyond_default = inspect(nested(300));
    ASSERT_FALSE(beyond_default.ok());
    EXPECT_EQ(error::message(beyond_default.error()), "reference chain exceeds the configured depth of 256");
}

// Soft masks chained through their forms' resources: page ExtGState ->
// /SMask -> /G form -> its /Resources -> the next ExtGState, `links` times;
// the last form holds a font with a bad name. Objects from 100 on.
Fixture soft_mask_chain(uint32_t links) {
    // For link i, the ExtGState is object 100 + 2i and its form is the next number. Each form
    // except the last points to the following ExtGState. With links = 2, the states are 100 and
    // 102, the forms 101 and 103, and the bad font sits in 103.
    Fixture f{{"<< /ExtGState << /GS0 100 0 R >> >>"}};
    for (uint32_t i = 0; i < links; ++i) {
        const uint32_t state = 100 + 2 * i;
        const uint32_t form = state + 1;
        f.extra[state] = "<< /Type /ExtGState /SMask << /S /Luminosity /G " + std::to_string(form) + " 0 R >> >>";
        // Only the final form, the one where i + 1 equals links, gets the font; every earlier one
        // continues the chain.
        const std::string resources = i + 1 < links
                                          ? "<< /ExtGState << /GS0 " + std::to_string(form + 1) + " 0 R >> >>"
                                          : "<< /Font << /F1 " + font("/Bad#E9") + " >> >>";
        f.extra[form] = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceGray >> "
                        "/Resources " + resources + " /Length 0 >>\nstream\n\nendstream";
    }
    return f;
}

// Each form's resources are one level below its caller's, however many
// steps lead from one to the next: a chain as long as the limit is walked,
// one link more ends with the depth error.
TEST(UnicodeNames, NestedResourcesCountOneLevelEach) {
    // At the default limit of 256 links, every form's resources still fit, even though several
    // objects and references lie between one form and the next.
    const uint32_t kLimit = model::SafetyLimits{}.max_reference_depth;
    for (uint32_t links : {40u, 200u, kLimit}) {
        SCOPED_TRACE(links);
        const std::string pdf = soft_mask_chain(links).build();
        auto findings = inspect(pdf);
        ASSERT_TRUE(findings.ok()) << error::message(findings.error());
        // The finding names the last form, 100 + 2 * links - 1, because the font is written
        // directly in that form's resources.
        EXPECT_EQ(*findings, lumret::testing::listed({at(kBaseFont, 100 + 2 * links - 1)}));
        // Full validation with PDF/A-2b must also succeed on the same chain, so the depth rule is
        // the same when the check runs inside validate_pdf_bytes.
        auto report = validation::validate_pdf_bytes(pdf, ValidationProfile::PdfA2b, model::SafetyLimits{});
        ASSERT_TRUE(report.ok()) << error::message(report.error());
    }
    // 257 links is one form level more than the default limit, so both inspect and
    // validate_pdf_bytes must report the depth error.
    const std::string too_long = soft_mask_chain(kLimit + 1).build();
    auto beyond = inspect(too_long);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(error::message(beyond.error()), "reference chain exceeds the configured depth of 256");
    auto beyond_report = validation::validate_pdf_bytes(too_long, ValidationProfile::PdfA2b, model::SafetyLimits{});
    ASSERT_FALSE(beyond_report.ok());
    EXPECT_EQ(error::message(beyond_report.error()), "reference chain exceeds the configured depth of 256");
    // Steps within one level stay bounded as before.
    model::SafetyLimits limits;
    limits.max_reference_depth = 3;
    // A /Resources key in a plain dictionary gives no fresh level. The four arrays under /B are
    // still counted step by step and exceed 3.
    const Fixture nested{{"<< /A << /Resources << /B [[[[]]]] >> >> >>"}};
    auto deep = inspect(nested.build(), limits);
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(error::message(deep.error()), "reference chain exceeds the configured depth of 3");
}

TEST(UnicodeNames, LongChainsDoNotUseTheNativeStack) {
    // 100,000 distinct objects, each an array holding the next: far deeper
    // than any native stack would allow with one frame per level.
    constexpr uint32_t kLinks = 100000;
    Fixture f{{"<< /A 10 0 R >>"}};
    // Objects 10 through 100009 are each an array referring to the next object, and object 100010
    // is the bad font at the end.
    for (uint32_t n = 10; n < 10 + kLinks; ++n) f.extra[n] = "[" + std::to_string(n + 1) + " 0 R]";
    f.extra[10 + kLinks] = font("/Bad#E9");
    model::SafetyLimits limits;
    // Each link costs about two levels, a reference and an array, so 3 * kLinks leaves room for
    // the whole chain.
    limits.max_reference_depth = 3 * kLinks;
    auto findings = inspect(f.build(), limits);
    ASSERT_TRUE(findings.ok()) << error::message(findings.error());
    EXPECT_EQ(*findings, lumret::testing::listed({at(kBaseFont, 10 + kLinks)}));
}

// ---------------------------------------------------------------------------
// End to end: the findings become the name-encoding rule of PDF/A-2 and -3.

TEST(UnicodeNames, RuleJoinsNameAndStructureTypeFindings) {
    // The summary is filled by hand, so only the joining of unicode-name findings and
    // structure-type findings is tested here, not the document walk.
    model::InspectionSummary summary;
    summary.unicode_name_failures = {at(kSeparation, 7)};
    summary.document_features.structure.structure_type_not_utf8 = {at("a structure type name is not valid UTF-8", 12)};
    validation::Failures failures;
    // PDF/A-1 profiles get no failure from this rule even when findings exist.
    validation::validate_unicode_names(ValidationProfile::PdfA1a, summary, failures);
    EXPECT_TRUE(failures.empty());
    validation::validate_unicode_names(ValidationProfile::PdfA3u, summary, failures);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rule_id, "PDFA1B-UNICODE-NAME-001");  // renamed when the report is finished
    EXPECT_EQ(failures[0].message, kSeparation);
    // The two findings name different objects (7 and 12), so the joined failure carries the first
    // message and no object.
    EXPECT_EQ(failures[0].object_id, std::nullopt);

    // With only the structure-type finding left, the single failure takes that finding's message
    // and object 12.
    summary.unicode_name_failures = {};
    failures.clear();
    validation::validate_unicode_names(ValidationProfile::PdfA2b, summary, failures);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, "a structure type name is not valid UTF-8");
    EXPECT_EQ(failures[0].object_id, (std::optional<PdfObjectId>{PdfObjectId{12, 0}}));
}

TEST(UnicodeNames, RuleFailsForPdfA2And3Only) {
    // Page 3 has a bad DeviceN colourant directly in its resources, and shared font object 9 has a
    // bad /BaseFont. That gives two findings on two objects.
    const Fixture f{{"<< /Font << /F1 9 0 R >> /ColorSpace << /CS [/DeviceN [/Bad#E9] /DeviceGray 0] >> >>"},
                    {{9, font("/Bad#E9")}}};
    const std::string pdf = f.build();
    struct Row {
        ValidationProfile profile;
        const char* rule_id;  // nullptr: the rule does not apply
    };
    const Row rows[] = {
        {ValidationProfile::PdfA1b, nullptr},
        {ValidationProfile::PdfA1a, nullptr},
        {ValidationProfile::PdfA2b, "PDFA2B-UNICODE-NAME-001"},
        {ValidationProfile::PdfA2a, "PDFA2A-UNICODE-NAME-001"},
        {ValidationProfile::PdfA2u, "PDFA2U-UNICODE-NAME-001"},
        {ValidationProfile::PdfA3b, "PDFA3B-UNICODE-NAME-001"},
        {ValidationProfile::PdfA3a, "PDFA3A-UNICODE-NAME-001"},
        {ValidationProfile::PdfA3u, "PDFA3U-UNICODE-NAME-001"},
        {ValidationProfile::PdfUa1, nullptr},
    };
    for (const Row& row : rows) {
        // The trace shows which profile failed, since all rows run the same document.
        SCOPED_TRACE(validation::display_name(row.profile));
        auto report = validation::validate_pdf_bytes(pdf, row.profile, model::SafetyLimits{});
        ASSERT_TRUE(report.ok()) << error::message(report.error());
        std::vector<report::ValidationFailure> names;
        // Rule ids differ per profile, so failures are picked out by the shared "UNICODE-NAME"
        // part of the id.
        for (const auto& failure : report->failures)
            if (failure.rule_id.find("UNICODE-NAME") != std::string::npos) names.push_back(failure);
        if (row.rule_id == nullptr) {
            EXPECT_TRUE(names.empty());
            continue;
        }
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].rule_id, row.rule_id);
        EXPECT_EQ(names[0].category, report::FailureCategory::Conformance);
        // Page 3's DeviceN sorts before the font object: its message leads,
        // and the findings name two objects, so the failure names none.
        EXPECT_EQ(names[0].message, kDeviceN);
        EXPECT_EQ(names[0].object_id, std::nullopt);
    }
}

TEST(UnicodeNames, RuleNamesTheObjectOfASingleFinding) {
    // Both pages use colour space object 9, which is entered once. That leaves a single finding,
    // so the failure can name object 9.
    const Fixture f{{"<< /ColorSpace << /CS 9 0 R >> >>", "<< /ColorSpace << /CS 9 0 R >> >>"},
                    {{9, "[/Separation /Bad#E9 /DeviceGray 0]"}}};
    auto report = validation::validate_pdf_bytes(f.build(), ValidationProfile::PdfA2b, model::SafetyLimits{});
    ASSERT_TRUE(report.ok());
    const auto it = std::find_if(report->failures.begin(), report->failures.end(),
                                 [](const auto& failure) { return failure.rule_id == "PDFA2B-UNICODE-NAME-001"; });
    ASSERT_NE(it, report->failures.end());
    EXPECT_EQ(it->message, kSeparation);
    EXPECT_EQ(it->object_id, (std::optional<PdfObjectId>{PdfObjectId{9, 0}}));
}

}  // namespace

/*
 * Tests icc_based::inspect, which reads a document and the colour spaces content execution used.
 * It returns an IccBasedSummary of findings on ICC profiles, device colour families, DeviceN
 * components and colorants and Separation consistency, or an error when a limit or an undecodable
 * stream stops the validation. The helper used wraps each space with its location, and run turns
 * an error into a failed expectation and an empty summary. The helper messages reduces a finding
 * list to what the report shows. read_profile_head and devicen_colorants_present are also called
 * directly. Some tests pass SafetyLimits or a DecodedIccHeaders cache to inspect themselves, to
 * check errors and the sharing of decoded headers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finding_list_text.h"
#include "color_fixtures.h"
#include "icc_based.h"
#include "object_fixtures.h"
#include "zlib_fixtures.h"

namespace {

using namespace lumret;
using namespace lumret::fixtures;
using content_support::ContentExecutionSummary;
using lumret::testing::deflate;
using lumret::testing::icc_profile;
using model::PdfObjectId;
using report::RuleFailure;

// Each pair becomes a shared const copy of the space plus its location string, kept in input
// order. The vector is taken by value and iterated by reference so both parts can be moved out.
ContentExecutionSummary used(std::vector<std::pair<pdf::Object, std::string>> spaces) {
    ContentExecutionSummary s;
    for (auto& [space, location] : spaces) s.color_spaces.push_back({std::make_shared<const pdf::Object>(std::move(space)), std::move(location)});
    return s;
}

// limits defaults to default-constructed SafetyLimits; tests that need a tighter limit pass one
// here or call inspect directly.
icc_based::IccBasedSummary run(const pdf::Document& doc, const ContentExecutionSummary& content,
                               model::SafetyLimits limits = {}) {
    auto r = icc_based::inspect(doc, content, limits);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : error::message(r.error()));
    return r.ok() ? std::move(r).value() : icc_based::IccBasedSummary{};
}

// The extra entries alone form the stream dictionary and bytes is the raw stream data; a /Filter,
// if wanted, must be given among the extras.
pdf::Object icc_stream(std::string bytes, std::initializer_list<std::pair<std::string, pdf::Object>> extra = {}) {
    pdf::Dictionary d = dictionary(extra);
    return stream(std::move(d), std::move(bytes));
}

// What the report reads: the first message, and "(mixed)" when not every
// finding equals the first.
std::vector<std::string> messages(const report::FindingList& list) {
    // For example, three findings that all compare equal give {m}, and any finding that differs
    // from the first gives {m, "(mixed)"}. Tests therefore pin the first message and whether the
    // rest agree, not their count.
    if (list.empty()) return {};
    if (list.all_equal()) return {list.first().message};
    return {list.first().message, "(mixed)"};
}

// ---------------------------------------------------------------------------
// ICC profiles

TEST(IccBasedProfiles, SharedProfileIsJudgedOnceUnderItsIdentifier) {
    // Version 4: acceptable for PDF/A-2 and PDF/A-3 only.
    auto doc = document({{5, icc_stream(icc_profile("scnr", "RGB ", 4, 2), {{"N", integer(3)}})}});
    // Ten pages use the same reference; the expected list holds findings that all equal one, tied
    // to object 5, so the shared profile is judged under its identifier.
    std::vector<std::pair<pdf::Object, std::string>> spaces;
    for (int page = 1; page <= 10; ++page)
        spaces.push_back({array({name("ICCBased"), ref(5)}), "page " + std::to_string(page)});
    auto s = run(doc, used(spaces));
    ASSERT_FALSE(s.icc_profile_pdfa1.empty());
    EXPECT_TRUE(s.icc_profile_pdfa1.all_equal());
    EXPECT_EQ(s.icc_profile_pdfa1.first(),
              (RuleFailure{"ICCBased profile has class \"scnr\", colour space \"RGB \", and version 4.2",
                           PdfObjectId{5, 0}}));
    EXPECT_TRUE(s.icc_profile_pdfa23.empty());
    EXPECT_TRUE(s.icc_components.empty());
}

// Each case pairs a profile header and an /N with the messages expected in the PDF/A-1, PDF/A-2/3
// and component lists; an empty vector means no finding.
TEST(IccBasedProfiles, HeaderAndComponentCasesGiveTheirMessages) {
    struct Case {
        const char* what;
        std::string bytes;
        pdf::Object n;
        std::vector<std::string> pdfa1, pdfa23, components;
    };
    // The "link" class message appears in both PDF/A lists, so it is built once.
    const std::string bad_class = "ICCBased profile has class \"link\", colour space \"RGB \", and version 2.1";
    // A Lab profile with /N 3 passes, and a GRAY one with /N 3 is a component mismatch. /N given
    // as ref(9) is reported as None even though object 9 holds 3. Version 5 and class "link" fail
    // both PDF/A lists. 19 bytes fall short of the 20-byte prefix for PDF/A-1 and of the
    // colour-space field for the component check.
    const Case cases[] = {
        {"good v2 RGB", icc_profile("mntr", "RGB ", 2, 1), integer(3), {}, {}, {}},
        {"Lab with 3", icc_profile("prtr", "Lab ", 2, 0), integer(3), {}, {}, {}},
        {"GRAY with 3", icc_profile("mntr", "GRAY", 2, 0), integer(3), {}, {},
         {"ICCBased profile has /N Some(3) and data colour space \"GRAY\""}},
        {"N by reference", icc_profile("mntr", "CMYK", 2, 0), ref(9), {}, {},
         {"ICCBased profile has /N None and data colour space \"CMYK\""}},
        {"version 5", icc_profile("mntr", "CMYK", 5, 0), integer(4),
         {"ICCBased profile has class \"mntr\", colour space \"CMYK\", and version 5.0"},
         {"ICCBased profile has class \"mntr\", colour space \"CMYK\", and version 5.0"}, {}},
        {"link class", icc_profile("link", "RGB ", 2, 1), integer(3), {bad_class}, {bad_class}, {}},
        {"19 bytes", std::string(19, 'x'), integer(3),
         {"ICCBased profile is shorter than the 20-byte header prefix required by this check"}, {},
         {"ICCBased profile is too short to determine its data colour space"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Object 9 exists so that the "N by reference" case points at a real integer.
        auto doc = document({{5, icc_stream(c.bytes, {{"N", c.n}})}, {9, integer(3)}});
        auto s = run(doc, used({{array({name("ICCBased"), ref(5)}), "page 1"}}));
        EXPECT_EQ(messages(s.icc_profile_pdfa1), c.pdfa1);
        EXPECT_EQ(messages(s.icc_profile_pdfa23), c.pdfa23);
        EXPECT_EQ(messages(s.icc_components), c.components);
    }
}

// One direct profile stream is used at three locations, the third nested as a Separation's
// alternate. Its findings are expected to carry no object id, since a direct object has none.
TEST(IccBasedProfiles, DirectProfileIsKeyedByItsLocation) {
    auto doc = document({});
    const pdf::Object direct = icc_stream(icc_profile("mntr", "RGB ", 4, 0), {{"N", integer(3)}});
    auto s = run(doc, used({{array({name("ICCBased"), direct}), "page 1"},
                            {array({name("ICCBased"), direct}), "page 2"},
                            {array({name("Separation"), name("Spot"), array({name("ICCBased"), direct}), ref(7)}),
                             "page 3"}}));
    // Three locations: three keys, in key order, none with an object.
    ASSERT_FALSE(s.icc_profile_pdfa1.empty());
    EXPECT_EQ(s.icc_profile_pdfa1.first().object_id, std::nullopt);
}

// Object 5 claims Flate but holds plain text. Object 6 deflates to 5000 bytes, which is over the
// 4096 limit set below.
TEST(IccBasedProfiles, UndecodableProfileIsAFindingAndAnOversizedOneAnError) {
    auto doc = document({{5, icc_stream("not deflated", {{"N", integer(3)}, {"Filter", name("FlateDecode")}})},
                         {6, icc_stream(deflate(std::string(5000, 'a')), {{"Filter", name("FlateDecode")}})}});
    auto s = run(doc, used({{array({name("ICCBased"), ref(5)}), "page 1"}}));
    ASSERT_FALSE(s.icc_profile_pdfa1.empty());
    EXPECT_TRUE(s.icc_profile_pdfa1.all_equal());
    // rfind with position 0 returns 0 only when the message starts with the prefix, so this tests
    // the prefix and ignores the decoder's own detail after it.
    EXPECT_EQ(s.icc_profile_pdfa1.first().message.rfind("could not decode ICCBased profile stream: ", 0), 0u);
    EXPECT_EQ(s.icc_profile_pdfa1.first().object_id, (PdfObjectId{5, 0}));
    EXPECT_TRUE(s.icc_profile_pdfa23.empty());
    // The same decode failure also reaches the component list as its own message, while the
    // PDF/A-2/3 list stays empty.
    EXPECT_EQ(messages(s.icc_components),
              std::vector<std::string>{"could not decode the ICCBased profile colour space"});

    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 4096;
    // Over the limit, inspect fails as a whole with IccStreamTooLarge instead of adding a finding.
    auto over = icc_based::inspect(doc, used({{array({name("ICCBased"), ref(6)}), "page 1"}}), limits);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, error::PdfErrorKind::IccStreamTooLarge);
    EXPECT_EQ(error::message(over.error()).rfind("ICC profile stream exceeds the decoded-size limit: ICCBased profile: ", 0),
              0u);
}

// A profile the output intents decoded is read from what they kept, and one
// decoded here is kept for the next reader: each stream decodes once.
TEST(IccBasedProfiles, ProfilesDecodedEarlierAreReadFromTheirHeaders) {
    // Both streams hold RGB profiles; the cache entry set up below makes object 5 read as CMYK.
    auto doc = document({{5, icc_stream(icc_profile("scnr", "RGB ", 2, 1), {{"N", integer(3)}})},
                         {6, icc_stream(icc_profile("scnr", "RGB ", 4, 2), {{"N", integer(3)}})}});
    // The cache is keyed by the address of each stream body inside the document, so the keys must
    // be taken from doc itself.
    const pdf::StreamBody& first = *doc.find({5, 0})->as_stream();
    const pdf::StreamBody& second = *doc.find({6, 0})->as_stream();
    model::DecodedIccHeaders decoded;
    // What an earlier reader kept stands, whatever the stream holds.
    decoded.emplace(&first, std::optional<model::IccHeader>(model::IccHeader{"prtr", "CMYK", 2, 0}));
    auto r = icc_based::inspect(doc, used({{array({name("ICCBased"), ref(5)}), "page 1"},
                                          {array({name("ICCBased"), ref(6)}), "page 1"}}),
                                {}, &decoded);
    ASSERT_TRUE(r.ok());
    // The only component finding is the cached CMYK header against /N 3, which shows object 5's
    // own bytes were not read.
    EXPECT_EQ(messages(r->icc_components),
              std::vector<std::string>{"ICCBased profile has /N Some(3) and data colour space \"CMYK\""});
    // Object 6 was not cached, so inspect decoded it and added its header; the cache now holds
    // both entries, the new one version 4.2 RGB.
    ASSERT_EQ(decoded.size(), 2u);
    ASSERT_TRUE(decoded.at(&second).ok());
    EXPECT_EQ(*decoded.at(&second), (model::IccHeader{"scnr", "RGB ", 4, 2}));
}

// Object 8 is an Indexed space whose base is itself, so resolving the base never ends. With
// max_reference_depth 16 the result is the depth error, not a finding.
TEST(IccBasedProfiles, AlternateChainDeeperThanTheLimitEndsTheValidation) {
    // 8 0 R is [/Indexed 8 0 R ...]: a base that names itself.
    auto doc = document({{8, array({name("Indexed"), ref(8), integer(1), str("ab")})}});
    model::SafetyLimits limits;
    limits.max_reference_depth = 16;
    auto r = icc_based::inspect(doc, used({{ref(8), "page 1"}}), limits);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error::message(r.error()), "reference chain exceeds the configured depth of 16");
}

// After the 128-byte header comes a 4-byte big-endian tag count of 2, then two 12-byte entries of
// signature, offset and size: desc at 0x100 size 0x20, and wtpt at 0x120 size 0x14.
TEST(IccProfileHead, ReadsTheHeaderAndAWholeTagTableOnly) {
    std::string bytes = icc_profile("mntr", "RGB ", 2, 1);
    bytes.resize(128, '\0');
    bytes += std::string("\0\0\0\2", 4) + "desc" + std::string("\0\0\1\0\0\0\0\x20", 8) + "wtpt" +
             std::string("\0\0\1\x20\0\0\0\x14", 8);
    auto head = icc_based::read_profile_head(bytes);
    ASSERT_TRUE(head.header);
    EXPECT_EQ(head.header->color_space, "RGB ");
    ASSERT_TRUE(head.tag_table_complete);
    ASSERT_EQ(head.tags.size(), 2u);
    EXPECT_EQ(head.tags[1].signature, "wtpt");
    EXPECT_EQ(head.tags[1].offset, 0x120u);
    EXPECT_EQ(head.tags[1].size, 0x14u);
    // A count beyond the bytes leaves the table out; the header stays.
    bytes[131] = 9;
    head = icc_based::read_profile_head(bytes);
    EXPECT_TRUE(head.header);
    EXPECT_FALSE(head.tag_table_complete);
    EXPECT_TRUE(head.tags.empty());
    // 19 bytes are too few for a header at all.
    EXPECT_FALSE(icc_based::read_profile_head(bytes.substr(0, 19)).header);
}

// ---------------------------------------------------------------------------
// Device colour

TEST(IccBasedDevice, FirstUseOfEachFamilyIsKept) {
    // Object 4 is an Indexed space on the abbreviated base /CMYK, reached by reference.
    auto doc = document({{4, array({name("Indexed"), name("CMYK"), integer(1), str("ab")})}});
    // The first gray use is the /G on page 1, and page 2's /DeviceGray comes too late. /I does not
    // take a slot. RGB is first met as the Separation alternate on page 3, ahead of page 5's /RGB.
    // A use through an alternate or base gets the "/alternate or base" suffix.
    auto s = run(doc, used({{name("G"), "page 1/inline image"},
                            {name("DeviceGray"), "page 2"},
                            {name("I"), "page 2/inline image"},
                            {array({name("Separation"), name("Spot"), name("DeviceRGB"), ref(7)}), "page 3"},
                            {ref(4), "page 4"},
                            {name("RGB"), "page 5"}}));
    EXPECT_EQ(s.device_gray_use, "page 1/inline image");
    EXPECT_EQ(s.device_rgb_use, "page 3/alternate or base");
    EXPECT_EQ(s.device_cmyk_use, "page 4/alternate or base");
}

// With default_gray_painted set, the gray slot is expected to hold "content default DeviceGray"
// instead of the explicit page 1 use, and the other slots stay empty.
TEST(IccBasedDevice, PaintingWithoutColourWinsTheGraySlot) {
    auto content = used({{name("DeviceGray"), "page 1"}});
    content.default_gray_painted = true;
    auto s = run(document({}), content);
    EXPECT_EQ(s.device_gray_use, "content default DeviceGray");
    EXPECT_EQ(s.device_rgb_use, std::nullopt);
}

// ---------------------------------------------------------------------------
// DeviceN

pdf::Object colorant_names(size_t n) {
    pdf::Array names;
    for (size_t i = 0; i < n; ++i) names.push_back(name(i < 4 ? std::string(i % 2 ? "Cyan" : "Black") : "Spot" + std::to_string(i)));
    return {names};
}

// For 9 and 33 components, the PDF/A-1 list gets both the content use and the document walk's
// finding on page object 3. The PDF/A-2/3 list gets them only when n > 32. The empty /Colorants
// leaves the spots uncovered, and the content and object findings differ, so that list is mixed.
TEST(IccBasedDeviceN, ContentAndDocumentWalkBothReportManyComponents) {
    for (size_t n : {9u, 33u}) {
        SCOPED_TRACE(n);
        const pdf::Object space = array({name("DeviceN"), colorant_names(n), name("DeviceCMYK"), ref(9),
                                         dict({{"Colorants", dict({})}})});
        // The page (3) holds its resources directly, so it owns the array.
        auto doc = document({{3, dict({{"Type", name("Page")},
                                        {"Resources", dict({{"ColorSpace", dict({{"CS0", space}})}})}})},
                             {9, dict({})}});
        auto s = run(doc, used({{space, "page 1/cs"}}));
        const std::string count = std::to_string(n);
        const report::FindingList expected = lumret::testing::listed({
            {"page 1/cs uses a DeviceN colour space with " + count + " components", std::nullopt},
            {"an object uses a DeviceN colour space with " + count + " components", PdfObjectId{3, 0}}});
        EXPECT_EQ(s.devicen_components_pdfa1, expected);
        EXPECT_EQ(s.devicen_components, n > 32 ? expected : report::FindingList{});
        // Spots without /Colorants entries.
        EXPECT_FALSE(s.devicen_colorants.all_equal());
    }
}

// Only Spot1 is a spot colorant here, since Cyan is a process colorant. Object 4 declares a
// /Colorants entry for Spot1 and object 5 has no /Colorants. Only object 5 and its use on page 2
// are reported, and two components raise no component finding.
TEST(IccBasedDeviceN, ColorantsEntryCoversSpotColours) {
    const pdf::Object colorants = array({name("Cyan"), name("Spot1")});
    const pdf::Object with = array({name("DeviceN"), colorants, name("DeviceCMYK"), ref(9),
                                    dict({{"Colorants", dict({{"Spot1", ref(8)}})}})});
    const pdf::Object without = array({name("DeviceN"), colorants, name("DeviceCMYK"), ref(9)});
    auto doc = document({{4, with}, {5, without}, {9, dict({})}});
    auto s = run(doc, used({{ref(4), "page 1/cs"}, {ref(5), "page 2/cs"}}));
    EXPECT_EQ(s.devicen_colorants,
              (lumret::testing::listed({
                  {"page 2/cs uses a spot colour without a matching DeviceN /Colorants entry", std::nullopt},
                  {"a DeviceN colour space has a spot colour without a matching /Colorants entry",
                   PdfObjectId{5, 0}}})));
    EXPECT_TRUE(s.devicen_components_pdfa1.empty());
}

// Few colorants and many are looked up in different ways; the answer is the
// same: every spot colorant needs a key, whatever its value, and a colorant
// that is not a name never has one.
TEST(IccBasedDeviceN, ColorantsPresentForFewAndManyColorants) {
    // Builds /Colorants with a key for each of Spot4 to Spot(n-1) except skipped. Every value is
    // null, since only the presence of a key counts.
    auto declared = [](size_t n, const std::string& skipped) {
        pdf::Dictionary d;
        for (size_t i = 4; i < n; ++i)
            if ("Spot" + std::to_string(i) != skipped) d.entries.push_back({"Spot" + std::to_string(i), null_object()});
        return pdf::Object{std::move(d)};
    };
    struct Case {
        const char* what;
        size_t n;
        std::string skipped;  // the spot colorant left without a key
        bool non_name = false;
        bool present;
    };
    // n = 6 and n = 40 fall on either side of whatever split the lookup uses. A missing first
    // spot, a missing last spot and an appended non-name colorant each make the answer false.
    const Case cases[] = {
        {"few, all declared", 6, "", false, true},
        {"few, one missing", 6, "Spot5", false, false},
        {"many, all declared", 40, "", false, true},
        {"many, the first spot missing", 40, "Spot4", false, false},
        {"many, the last missing", 40, "Spot39", false, false},
        {"many, a number among them", 40, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pdf::Object names = colorant_names(c.n);
        // Appends the integer 7 to the colorant array itself; no /Colorants key can cover it.
        if (c.non_name) std::get<pdf::Boxed<pdf::Array>>(names.value).get()->push_back(integer(7));
        const pdf::Object space = array({name("DeviceN"), names, name("DeviceCMYK"), ref(9),
                                         dict({{"Colorants", declared(c.n, c.skipped)}})});
        auto doc = document({{9, dict({})}});
        auto present = icc_based::devicen_colorants_present(doc, *space.as_array(), 256);
        ASSERT_TRUE(present.ok());
        EXPECT_EQ(*present, c.present);
    }
}

// The DeviceN array is object 6, referred to by objects 2 and 3. It is reported once, under its
// own id, not under either referrer.
TEST(IccBasedDeviceN, SharedArrayIsOwnedByItsOwnObjectOnce) {
    const pdf::Object space = array({name("DeviceN"), colorant_names(9), name("DeviceCMYK"), ref(9)});
    auto doc = document({{2, dict({{"A", ref(6)}})}, {3, dict({{"B", ref(6)}})}, {6, space}, {9, dict({})}});
    auto s = run(doc, {});
    EXPECT_EQ(s.devicen_components_pdfa1,
              (lumret::testing::listed({{"an object uses a DeviceN colour space with 9 components", PdfObjectId{6, 0}}})));
}

// A million arrays each refer to the next, and the last one holds the DeviceN. The single expected
// finding carries kChain's id, so the walk must reach the end of the chain.
TEST(IccBasedDeviceN, LongReferenceChainIsWalkedWithoutRecursion) {
    constexpr uint32_t kChain = 1000000;
    std::vector<std::pair<uint32_t, pdf::Object>> objects;
    objects.reserve(kChain + 1);
    for (uint32_t i = 1; i < kChain; ++i) objects.push_back({i, array({ref(i + 1)})});
    objects.push_back({kChain, array({name("DeviceN"), colorant_names(9), name("DeviceCMYK"), null_object()})});
    auto doc = document(std::move(objects));
    auto s = run(doc, {});
    ASSERT_FALSE(s.devicen_components_pdfa1.empty());
    EXPECT_TRUE(s.devicen_components_pdfa1.all_equal());
    EXPECT_EQ(s.devicen_components_pdfa1.first().object_id, (PdfObjectId{kChain, 0}));
}

// ---------------------------------------------------------------------------
// Separation

pdf::Object separation(std::string colorant, pdf::Object alternate, pdf::Object tint) {
    return array({name("Separation"), name(std::move(colorant)), std::move(alternate), std::move(tint)});
}

// A type 4 function stream with /Domain [0 1] by default; extra entries are appended after these
// two, in order.
pdf::Object function_stream(std::string data, std::initializer_list<std::pair<std::string, pdf::Object>> extra = {},
                            pdf::Object domain = array({integer(0), integer(1)})) {
    pdf::Dictionary d = dictionary({{"FunctionType", integer(4)}, {"Domain", domain}});
    for (const auto& e : extra) d.entries.push_back({e.first, e.second});
    return stream(std::move(d), std::move(data));
}

// Flate data with a reserved block type.
const std::string kCorruptFlate("\x78\x9c\x07\x00", 4);

// Twenty dups make the code compressible, and the assert makes sure packed differs in length so
// the /Length case really differs. Expected results: equal streams in two objects agree, and a
// differing /Length is a difference. Raw and Flate copies with otherwise equal dictionaries agree.
// An integer 1 against a real 1.0 in /Domain differs, and so does different data. Corrupt data
// behind dictionaries that differ is reported without an error.
TEST(IccBasedSeparation, EquivalenceCases) {
    std::string code = "{";
    for (int i = 0; i < 20; ++i) code += " dup";
    code += " }";
    const std::string packed = deflate(code);
    ASSERT_NE(packed.size(), code.size());
    struct Case {
        const char* what;
        pdf::Object first_tint, second_tint;
        bool inconsistent;
    };
    const Case cases[] = {
        {"equal streams, different objects", function_stream(code, {{"Length", integer(static_cast<int64_t>(code.size()))}}),
         function_stream(code, {{"Length", integer(static_cast<int64_t>(code.size()))}}), false},
        {"filtered against unfiltered: /Length differs", function_stream(code, {{"Length", integer(static_cast<int64_t>(code.size()))}}),
         function_stream(packed, {{"Length", integer(static_cast<int64_t>(packed.size()))},
                                  {"Filter", name("FlateDecode")}}),
         true},
        {"same data behind different filters and equal dictionaries", function_stream(code),
         function_stream(packed, {{"Filter", name("FlateDecode")}}), false},
        {"1 against 1.0 in /Domain", function_stream(code), function_stream(code, {}, array({integer(0), real(1.0)})),
         true},
        {"different data", function_stream(code), function_stream("{ pop 0 }"), true},
        {"undecodable data behind a dictionary that differs: never decoded",
         function_stream(kCorruptFlate, {{"Filter", name("FlateDecode")}}),
         function_stream(kCorruptFlate, {{"Filter", name("FlateDecode")}, {"Range", array({integer(0), integer(1)})}}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = document({{10, c.first_tint}, {11, c.second_tint}});
        // The same colorant Spot1 with the same alternate on two pages, each with its own tint
        // object.
        auto s = run(doc, used({{separation("Spot1", name("DeviceCMYK"), ref(10)), "page 1/cs"},
                                {separation("Spot1", name("DeviceCMYK"), ref(11)), "page 2/cs"}}));
        EXPECT_EQ(messages(s.separation_consistency),
                  c.inconsistent ? std::vector<std::string>{"Separation /Spot1 has inconsistent alternate space or "
                                                            "tint transform"}
                                 : std::vector<std::string>{});
    }
}

// Tint transforms whose dictionaries agree are told apart by their data
// alone: data that cannot be read, in either of them, ends the validation.
TEST(IccBasedSeparation, UndecodableDataUnderEquivalentDictionariesIsFatal) {
    const std::string packed = deflate("{ }");
    struct Case {
        const char* what;
        pdf::Object first_tint, second_tint;
    };
    const Case cases[] = {
        {"both undecodable", function_stream(kCorruptFlate, {{"Filter", name("FlateDecode")}}),
         function_stream(kCorruptFlate, {{"Filter", name("FlateDecode")}})},
        {"first undecodable", function_stream(kCorruptFlate, {{"Filter", name("FlateDecode")}}),
         function_stream(packed, {{"Filter", name("FlateDecode")}})},
        {"second undecodable", function_stream(packed, {{"Filter", name("FlateDecode")}}),
         function_stream(kCorruptFlate, {{"Filter", name("FlateDecode")}})},
        {"second over the size cap", function_stream("{ }"),
         function_stream(deflate(std::string(8192, ' ')), {{"Filter", name("FlateDecode")}})},
    };
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = document({{10, c.first_tint}, {11, c.second_tint}});
        auto r = icc_based::inspect(doc,
                                    used({{separation("Spot1", name("DeviceCMYK"), ref(10)), "page 1/cs"},
                                          {separation("Spot1", name("DeviceCMYK"), ref(11)), "page 2/cs"}}),
                                    limits);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(error::message(r.error()), "required object has an unexpected type: could not decode Separation stream");
    }
}

// Five uses of the same tint object need no comparison, so the corrupt stream is never decoded and
// nothing is reported.
TEST(IccBasedSeparation, RepeatedCorruptTintTransformIsNeitherDecodedNorFatal) {
    auto doc = document({{10, function_stream(kCorruptFlate, {{"Filter", name("FlateDecode")}})}});
    std::vector<std::pair<pdf::Object, std::string>> spaces;
    for (int i = 0; i < 5; ++i) spaces.push_back({separation("Spot1", name("DeviceCMYK"), ref(10)), "page 1/cs"});
    auto s = run(doc, used(spaces));
    EXPECT_TRUE(s.separation_consistency.empty());
}

// The name bytes are UTF-16BE behind a byte-order mark, and the expected message shows them
// decoded as /Sp. The first use has a DeviceCMYK alternate and the nested one DeviceRGB, so they
// disagree.
TEST(IccBasedSeparation, NamesAreDecodedAndGroupedAcrossNesting) {
    const std::string utf16 = std::string("\xFE\xFF\0S\0p", 6);
    auto doc = document({{10, function_stream("{}")}});
    // The second Separation hides in a DeviceN's /Colorants dictionary.
    const pdf::Object nested =
        array({name("DeviceN"), array({name(utf16)}), name("DeviceRGB"), ref(10),
               dict({{"Colorants", dict({{utf16, separation(utf16, name("DeviceRGB"), ref(10))}})}})});
    auto s = run(doc, used({{separation(utf16, name("DeviceCMYK"), ref(10)), "page 1/cs"}, {nested, "page 2/cs"}}));
    EXPECT_EQ(messages(s.separation_consistency),
              std::vector<std::string>{"Separation /Sp has inconsistent alternate space or tint transform"});
}

// Objects 10 and 11 refer to each other, so following the tint transform never ends; default
// limits give ReferenceTooDeep.
TEST(IccBasedSeparation, ReferenceCycleReachableFromContentEndsWithTheDepthError) {
    auto doc = document({{10, array({ref(11)})}, {11, array({ref(10)})}});
    auto r = icc_based::inspect(doc, used({{separation("Spot1", name("DeviceCMYK"), ref(10)), "page 1/cs"}}), {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, error::PdfErrorKind::ReferenceTooDeep);
}

// Visiting per path would take 2^60 steps. Visiting each object once per colour space takes 60,
// and the lone Separation /Deep conflicts with nothing.
TEST(IccBasedSeparation, SharedSubObjectsAreWalkedOncePerColourSpace) {
    // Each level refers twice to the next: 2^60 paths, 60 objects.
    std::vector<std::pair<uint32_t, pdf::Object>> objects;
    for (uint32_t i = 1; i < 60; ++i) objects.push_back({i, array({ref(i + 1), ref(i + 1)})});
    objects.push_back({60, separation("Deep", name("DeviceGray"), null_object())});
    auto doc = document(std::move(objects));
    auto s = run(doc, used({{separation("Spot1", name("DeviceCMYK"), ref(1)), "page 1/cs"}}));
    EXPECT_TRUE(s.separation_consistency.empty());
}

}  // namespace

namespace {

// Uses that share one copy of a space give the findings that separate
// copies of it give, every use counting.
TEST(IccBasedSeparation, SharedCopiesFindWhatSeparateCopiesFind) {
    // Each case is run twice: once with a fresh copy of the space for every use, and once where
    // repeated uses share one copy. The findings must be non-empty and equal.
    auto doc = document({{10, function_stream("{}")}, {11, function_stream("{ pop 1 }")}});
    // Its /Colorants holds two Separations both named A, one with DeviceGray and one with
    // DeviceRGB, so this one space is already inconsistent.
    const pdf::Object inconsistent_inside = array({name("DeviceN"), array({name("A")}), name("DeviceRGB"), ref(10),
                                                   dict({{"Colorants", dict({{"A", separation("A", name("DeviceGray"), ref(10))},
                                                                             {"B", separation("A", name("DeviceRGB"), ref(10))}})}})});
    // Same name and alternate as the inner gray A, but object 11 as its tint transform.
    const pdf::Object other_tint = separation("A", name("DeviceGray"), ref(11));
    const pdf::Object first_b = separation("B", name("DeviceCMYK"), ref(10));
    struct Case {
        const char* what;
        std::vector<int> order;  // 0: inconsistent_inside, 1: other_tint, 2: first_b
    };
    const Case cases[] = {
        {"the inconsistent space again and again", {0, 0, 0}},
        {"a conflicting space between two uses", {0, 1, 0, 1}},
        {"the other name first", {2, 0, 2, 0}},
    };
    // Indexed by the numbers in each case's order.
    const pdf::Object* spaces[] = {&inconsistent_inside, &other_tint, &first_b};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContentExecutionSummary separate, shared;
        std::vector<std::shared_ptr<const pdf::Object>> copies;
        for (const pdf::Object* s : spaces) copies.push_back(std::make_shared<const pdf::Object>(*s));
        for (size_t i = 0; i < c.order.size(); ++i) {
            const std::string location = "page " + std::to_string(i + 1) + "/cs";
            separate.color_spaces.push_back({std::make_shared<const pdf::Object>(*spaces[c.order[i]]), location});
            // Repeats of a space push the same shared_ptr, so those uses point at one object,
            // unlike separate.
            shared.color_spaces.push_back({copies[static_cast<size_t>(c.order[i])], location});
        }
        const auto expected = run(doc, separate).separation_consistency;
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(run(doc, shared).separation_consistency, expected);
    }
}

}  // namespace

/*
 * Checks the reference helpers against documents built from the fixtures. resolve and
 * resolve_optional follow reference chains under a hop limit, and Visited records the (number,
 * generation) pairs already seen. The typed lookups read one dictionary entry as a boolean, name,
 * integer or non-empty string, ResourceKey orders resource keys, and walk_inherited climbs /Parent
 * links with an extractor that decides which value ends the walk. Errors compare as whole PdfError
 * values: a missing target gives unexpected_object_type with the text missing indirect object, and
 * a spent limit or a cycle gives reference_too_deep carrying the limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "object_fixtures.h"
#include "object_resolution.h"

namespace lumret {
namespace {

using namespace fixtures;
using error::PdfError;
using error::PdfErrorKind;
namespace res = object_resolution;

struct ResolveCase {
    const char* label;
    pdf::Object start;
    uint64_t limit;
    std::optional<int64_t> expected;  // the integer reached
    // When set, the call must fail with exactly this error, and expected is not read.
    std::optional<PdfError> error;
};

// 5 -> 7 -> 3; 9 -> 9; 11 -> missing 99.
pdf::Document chain_document() {
    return document({{5, ref(7)}, {7, integer(3)}, {9, ref(9)}, {11, ref(99)}, {12, integer(4)}});
}

TEST(ObjectResolution, ResolveFollowsChainsWithinTheLimit) {
    const pdf::Document doc = chain_document();
    const PdfError missing = PdfError::unexpected_object_type("missing indirect object");
    // Each reference followed is one hop. 5 0 R to 7 to an integer takes two, so limit 2 passes
    // and limit 1 fails. A self reference fails only once the limit is spent, with the same error
    // as a long chain. A missing target is reported even at limit 0, while an existing target at
    // limit 0 is too deep, so the lookup comes before the hop count. The generation must match, so
    // 12 1 R finds nothing.
    const ResolveCase cases[] = {
        {"direct integer, limit 0", integer(42), 0, 42, std::nullopt},
        {"two hops, limit 2", ref(5), 2, 3, std::nullopt},
        {"two hops, limit 1", ref(5), 1, std::nullopt, PdfError::reference_too_deep(1)},
        {"self reference, limit 1", ref(9), 1, std::nullopt, PdfError::reference_too_deep(1)},
        {"self reference, default limit", ref(9), 256, std::nullopt, PdfError::reference_too_deep(256)},
        {"missing target", ref(99), 256, std::nullopt, missing},
        {"missing at the end of a chain", ref(11), 256, std::nullopt, missing},
        {"limit 0, existing target", ref(12), 0, std::nullopt, PdfError::reference_too_deep(0)},
        {"limit 0, missing target", ref(99), 0, std::nullopt, missing},
        {"generation differs", ref(12, 1), 256, std::nullopt, missing},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = res::resolve(doc, c.start, c.limit);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.ok()) << error::message(result.error());
            ASSERT_NE((*result)->as_integer(), nullptr);
            EXPECT_EQ(*(*result)->as_integer(), *c.expected);
        }
    }
}

TEST(ObjectResolution, ResolveOptionalTurnsOnlyMissingTargetsIntoNone) {
    const pdf::Document doc = chain_document();
    // Only a missing target turns into success with a null pointer; a cycle still fails.
    auto missing = res::resolve_optional(doc, ref(99), 256);
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, nullptr);
    auto cycle = res::resolve_optional(doc, ref(9), 256);
    ASSERT_FALSE(cycle.ok());
    EXPECT_EQ(cycle.error(), PdfError::reference_too_deep(256));
    auto found = res::resolve_optional(doc, ref(5), 256);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(*(*found)->as_integer(), 3);
}

TEST(ObjectResolution, LongChainSwitchesVisitedToListModeWithoutChangingResults) {
    // Objects 1..10 each refer to the next; object 11 is the integer 7.
    std::vector<std::pair<uint32_t, pdf::Object>> objects;
    for (uint32_t n = 1; n <= 10; ++n) objects.push_back({n, ref(n + 1)});
    objects.push_back({11, integer(7)});
    const pdf::Document doc = document(objects);
    auto result = res::resolve(doc, ref(1), 256);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*(*result)->as_integer(), 7);
    // Following 1 0 R through objects 1 to 10 to the integer takes eleven hops, so a limit of 9
    // fails.
    auto short_limit = res::resolve(doc, ref(1), 9);
    ASSERT_FALSE(short_limit.ok());
    EXPECT_EQ(short_limit.error(), PdfError::reference_too_deep(9));

    // A cycle through ten objects is still caught once the set is a list.
    objects.back() = {11, ref(1)};
    const pdf::Document cyclic = document(objects);
    // The cycle reports the same reference_too_deep error, with the limit, as an exhausted chain
    // would.
    auto cycle = res::resolve(cyclic, ref(1), 256);
    ASSERT_FALSE(cycle.ok());
    EXPECT_EQ(cycle.error(), PdfError::reference_too_deep(256));
}

TEST(ObjectResolution, VisitedKeepsEveryPairAcrossTheModeSwitch) {
    // insert returns true for a new (number, generation) pair and false for one already held. The
    // first eight pairs stay inline with list_mode off.
    res::Visited visited;
    for (uint32_t n = 0; n < 8; ++n) EXPECT_TRUE(visited.insert(n, 0));
    EXPECT_FALSE(visited.list_mode);
    EXPECT_FALSE(visited.insert(3, 0));
    // The generation counts, so (3, 1) is new beside (3, 0), and storing it turns list mode on.
    EXPECT_TRUE(visited.insert(3, 1));  // ninth distinct pair
    EXPECT_TRUE(visited.list_mode);
    // All eight inline pairs must carry over into the list.
    for (uint32_t n = 0; n < 8; ++n) EXPECT_FALSE(visited.insert(n, 0)) << n;
    EXPECT_FALSE(visited.insert(3, 1));
    EXPECT_TRUE(visited.insert(100, 0));
    EXPECT_EQ(visited.list.size(), 10u);
    // Past the inline pairs the index grows with the list and keeps every pair.
    for (uint32_t n = 1000; n < 3000; ++n) EXPECT_TRUE(visited.insert(n, static_cast<uint16_t>(n % 3))) << n;
    for (uint32_t n = 1000; n < 3000; ++n) {
        EXPECT_FALSE(visited.insert(n, static_cast<uint16_t>(n % 3))) << n;
        // Each n was inserted once with generation n % 3. Asking for n % 3 + 1 checks that lookups
        // compare the generation, not the number alone.
        EXPECT_FALSE(visited.contains(n, static_cast<uint16_t>(n % 3 + 1))) << n;
    }
    EXPECT_FALSE(visited.insert(100, 0));
    // Nine pairs, object 100 and 2000 more make 2010; the repeated insert of 100 added nothing.
    EXPECT_EQ(visited.list.size(), 2010u);
}

// One row of the typed-lookup table: the entry under /K, the objects it may
// point to, and what every lookup answers.
struct LookupCase {
    const char* label;
    std::optional<pdf::Object> entry;  // none: key absent
    std::optional<bool> as_bool;
    std::optional<std::string> as_name;
    std::optional<int64_t> as_integer;
    bool non_empty_string;
    // contains_key looks at the key without resolving it. A direct null counts as absent, while a
    // reference to null or to a missing object counts as present.
    bool contains;
    // When true, all four resolved lookups must fail with the default depth error.
    bool too_deep = false;
};

TEST(ObjectResolution, TypedLookupsAnswerEveryKindOfEntry) {
    const pdf::Document doc = document({
        {1, null_object()}, {2, boolean(true)}, {3, name("Print")}, {4, integer(-12)}, {5, real(3.0)},
        {6, str("x")}, {7, str("")}, {8, array({integer(1)})}, {9, dict({{"A", integer(1)}})},
        {10, stream({}, "data")}, {20, ref(21)}, {21, ref(20)}, {22, ref(2)},
    });
    // A reference to a missing object or to null answers none and false without failing; only the
    // cycle row fails. Lookups are strict about kind: real 3.0 is no integer, and the empty string
    // is not a non-empty string.
    const LookupCase cases[] = {
        {"absent", std::nullopt, {}, {}, {}, false, false},
        {"direct null", null_object(), {}, {}, {}, false, false},
        {"reference to a missing object", ref(99), {}, {}, {}, false, true},
        {"reference cycle", ref(20), {}, {}, {}, false, true, true},
        {"reference to null", ref(1), {}, {}, {}, false, true},
        {"boolean through a reference", ref(2), true, {}, {}, false, true},
        {"boolean through two references", ref(22), true, {}, {}, false, true},
        {"direct boolean", boolean(false), false, {}, {}, false, true},
        {"name", ref(3), {}, "Print", {}, false, true},
        {"direct name", name("XML"), {}, "XML", {}, false, true},
        {"integer", ref(4), {}, {}, -12, false, true},
        {"real 3.0 is not an integer", ref(5), {}, {}, {}, false, true},
        {"one-byte string", ref(6), {}, {}, {}, true, true},
        {"empty string", ref(7), {}, {}, {}, false, true},
        {"array", ref(8), {}, {}, {}, false, true},
        {"dictionary", ref(9), {}, {}, {}, false, true},
        {"stream", ref(10), {}, {}, {}, false, true},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.label);
        pdf::Dictionary d;
        if (c.entry) d.entries.push_back({"K", *c.entry});
        EXPECT_EQ(res::contains_key(d, "K"), c.contains);
        auto b = res::resolved_bool(doc, d, "K", 256);
        auto n = res::resolved_name(doc, d, "K", 256);
        auto i = res::resolved_integer(doc, d, "K", 256);
        auto s = res::has_non_empty_string_entry(doc, d, "K", 256);
        if (c.too_deep) {
            for (const PdfError* e : {&b.error(), &n.error(), &i.error(), &s.error()})
                EXPECT_EQ(*e, PdfError::reference_too_deep(256));
            continue;
        }
        ASSERT_TRUE(b.ok() && n.ok() && i.ok() && s.ok());
        EXPECT_EQ(*b, c.as_bool);
        EXPECT_EQ(n->has_value(), c.as_name.has_value());
        if (n->has_value() && c.as_name) {
            EXPECT_EQ(**n, *c.as_name);
        }
        EXPECT_EQ(*i, c.as_integer);
        EXPECT_EQ(*s, c.non_empty_string);
    }
}

TEST(ObjectResolution, ResourceKeysSortIndirectFirstThenByBytes) {
    using K = res::ResourceKey;
    // Indirect keys sort before direct ones. Indirect keys sort by object number, so 2 comes
    // before 10. Direct keys sort by raw bytes taken as unsigned values, so F1, F1a and F2 come in
    // that order and the byte 0xC3 comes after every ASCII name.
    const std::set<K> keys = {K::direct("F2"), K::direct("F1a"), K::indirect({10, 0}), K::direct("F1"),
                              K::indirect({2, 0}), K::direct("\xC3")};
    const std::vector<K> expected = {K::indirect({2, 0}), K::indirect({10, 0}), K::direct("F1"), K::direct("F1a"),
                                     K::direct("F2"), K::direct("\xC3")};
    EXPECT_EQ(std::vector<K>(keys.begin(), keys.end()), expected);
}

// Page 1 -> node 2 -> node 3; node 3 carries /Resources 4 0 R.
struct InheritFixture {
    pdf::Document doc;
    pdf::Dictionary page;
};

// The page is held beside the document, not inside it. Extra objects are added under their own
// numbers.
InheritFixture inherit_fixture(pdf::Dictionary page, std::vector<std::pair<uint32_t, pdf::Object>> extra = {}) {
    std::vector<std::pair<uint32_t, pdf::Object>> objects = {
        {2, dict({{"Type", name("Pages")}, {"Parent", ref(3)}})},
        {3, dict({{"Type", name("Pages")}, {"Resources", ref(4)}, {"FT", name("Tx")}})},
        {4, dict({{"Font", dict({})}})},
    };
    for (auto& o : extra) objects.push_back(o);
    return {document(objects), std::move(page)};
}

TEST(ObjectResolution, WalkInheritedFindsTheNearestEntry) {
    model::SafetyLimits limits;
    {
        auto f = inherit_fixture(dictionary({{"Parent", ref(2)}}));
        // The page has no /Resources, so the walk climbs to node 2 and then to node 3, whose
        // reference to object 4 gives the result.
        auto found = res::walk_inherited(f.doc, f.page, limits, "Resources", res::inherited_dictionary);
        ASSERT_TRUE(found.ok());
        ASSERT_TRUE(found->has_value());
        EXPECT_EQ(**found, f.doc.find({4, 0})->as_dictionary());
        // The extractor decides what counts: inherited_name reads the FT name that node 3 carries.
        auto ft = res::walk_inherited(f.doc, f.page, limits, "FT", res::inherited_name);
        ASSERT_TRUE(ft.ok());
        EXPECT_EQ(*ft, std::optional<std::string_view>("Tx"));
        auto nowhere = res::walk_inherited(f.doc, f.page, limits, "TU", res::inherited_non_empty_text);
        ASSERT_TRUE(nowhere.ok());
        EXPECT_EQ(*nowhere, std::nullopt);
    }
    {
        // A present but unusable value ends the walk.
        auto f = inherit_fixture(dictionary({{"Parent", ref(2)}, {"Resources", null_object()}}));
        auto found = res::walk_inherited(f.doc, f.page, limits, "Resources", res::inherited_dictionary);
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(*found, std::nullopt);
        // inherited_object takes any present value, so it returns the page's null itself.
        auto any = res::walk_inherited(f.doc, f.page, limits, "Resources", res::inherited_object);
        ASSERT_TRUE(any.ok());
        ASSERT_TRUE(any->has_value());
        EXPECT_TRUE((**any)->is_null());
    }
    {
        // /TU pointing nowhere is false, not none; a stream is no dictionary.
        auto f = inherit_fixture(dictionary({{"TU", ref(99)}, {"Resources", ref(5)}}), {{5, stream({}, "")}});
        // A /TU reference to missing object 99 still ends the walk, answering false. This differs
        // from a key found nowhere, which answers none.
        auto tu = res::walk_inherited(f.doc, f.page, limits, "TU", res::inherited_non_empty_text);
        ASSERT_TRUE(tu.ok());
        EXPECT_EQ(*tu, std::optional<bool>(false));
        // Object 5 is a stream, so the page's /Resources gives none rather than the stream's
        // dictionary.
        auto resources = res::walk_inherited(f.doc, f.page, limits, "Resources", res::inherited_dictionary);
        ASSERT_TRUE(resources.ok());
        EXPECT_EQ(*resources, std::nullopt);
    }
}

TEST(ObjectResolution, WalkInheritedStopsParentCyclesAndDepth) {
    model::SafetyLimits limits;
    // 6 -> 7 -> 6: the start (object 6) is not in the walk's set, so the
    // cycle shows one hop later, when 6's /Parent repeats 7.
    const pdf::Document doc = document({
        {6, dict({{"Parent", ref(7)}})},
        {7, dict({{"Parent", ref(6)}})},
    });
    const pdf::Dictionary& start = *doc.find({6, 0})->as_dictionary();
    auto cycle = res::walk_inherited(doc, start, limits, "Resources", res::inherited_dictionary);
    ASSERT_FALSE(cycle.ok());
    EXPECT_EQ(cycle.error(), PdfError::reference_too_deep(256));

    // Limit 0: a key on the start node is found; one parent hop fails.
    limits.max_reference_depth = 0;
    auto f = inherit_fixture(dictionary({{"Parent", ref(2)}, {"Type", name("Page")}}));
    auto own = res::walk_inherited(f.doc, f.page, limits, "Type", res::inherited_name);
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(*own, std::optional<std::string_view>("Page"));
    // A direct /Parent needs no reference hop but still counts as a parent hop.
    pdf::Dictionary direct_parent = dictionary({{"Parent", dict({{"FT", name("Btn")}})}});
    auto hop = res::walk_inherited(f.doc, direct_parent, limits, "FT", res::inherited_name);
    ASSERT_FALSE(hop.ok());
    EXPECT_EQ(hop.error(), PdfError::reference_too_deep(0));
    // A parent that is not a dictionary ends the walk with none.
    pdf::Dictionary odd_parent = dictionary({{"Parent", integer(3)}});
    auto none = res::walk_inherited(f.doc, odd_parent, limits, "FT", res::inherited_name);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace lumret

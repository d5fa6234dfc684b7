/*
 * Tests page tree collection and catalog lookup by running tables of cases against documents built
 * from fixture objects. Each page tree case resolves a catalog whose /Pages is 1 0 R. It runs
 * `collect_pages` inside a work budget scope and checks either the expected error or the list of
 * pages, each written as an object number or "direct". Separate tests pin the depth limit exactly,
 * check that a 100000-level chain completes, and check that `PageEntry::resolve` does one lookup
 * without following references. The catalog table checks `resolve_catalog` and `root_reference_id`
 * on each trailer /Root shape.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog.h"
#include "object_fixtures.h"
#include "page_tree.h"
#include "work_budget.h"

namespace lumret {
namespace {

using namespace fixtures;
using error::PdfError;
using page_tree::PageEntry;

pdf::Object page() { return dict({{"Type", name("Page")}}); }
// /Kids is stored as given, so a case can pass a non-array, a reference or an array with direct
// objects. No /Count or /Parent is written, and the expected results do not depend on them.
pdf::Object pages_node(pdf::Object kids) { return dict({{"Type", name("Pages")}, {"Kids", std::move(kids)}}); }

// A page entry written for comparison: a reference by number, or "direct".
std::string describe(const PageEntry& entry) {
    // Only the object number is compared, so a page at 2 0 R reads as "2" whatever its generation.
    if (const auto* r = entry.as_reference()) return std::to_string(r->id.object_number);
    return "direct";
}

// Cases use aggregate initialisation in field order, so a case that sets `budget` must also write
// `{}` for `limits` before it.
struct TreeCase {
    const char* label;
    std::vector<std::pair<uint32_t, pdf::Object>> objects;  // the catalog's /Pages is 1 0 R
    std::vector<std::string> pages;
    // When set, only the error is checked and `pages` is ignored.
    std::optional<PdfError> error;
    // Default limits; the cycle cases expect `reference_too_deep(256)`, which is the default depth
    // these tests rely on.
    model::SafetyLimits limits = {};
    uint64_t budget = UINT64_MAX;  // work units; each node visited costs `kPageVisitCost`
};

model::SafetyLimits with_depth(uint64_t depth) {
    model::SafetyLimits limits;
    limits.max_reference_depth = depth;
    return limits;
}
// The expected error carries the exhausted budget, `nodes` times the visit cost. For example, with
// three visits allowed, the root and pages 2 and 3 use them up, and reaching 4 fails with
// `budget_exceeded(3)`.
PdfError budget_exceeded(uint64_t nodes) {
    return PdfError::work_budget_exceeded(nodes * work_budget::kPageVisitCost, "page tree visits");
}

// Expected for any node whose /Type is not the name Page or Pages. This includes /Type written as
// the string "Page".
const PdfError unrecognized = PdfError::unexpected_object_type("page tree node has a missing or unrecognized /Type");

TEST(PageTree, CollectPagesWalksEveryShape) {
    // A repeated page or shared subtree is listed once per occurrence. A node that reaches itself
    // is not caught as a duplicate but runs into the depth limit. Kids that are missing, streams
    // or integers are skipped, yet each one still costs a visit.
    const TreeCase cases[] = {
        {"flat", {{1, pages_node(array({ref(2), ref(3)}))}, {2, page()}, {3, page()}}, {"2", "3"}, {}},
        {"nested, depth first in array order",
         {{1, pages_node(array({ref(4), ref(2)}))}, {4, pages_node(array({ref(3), ref(5)}))}, {2, page()},
          {3, page()}, {5, page()}},
         {"3", "5", "2"}, {}},
        {"the same page twice", {{1, pages_node(array({ref(2), ref(2)}))}, {2, page()}}, {"2", "2"}, {}},
        {"a shared subtree is walked twice",
         {{1, pages_node(array({ref(4), ref(4)}))}, {4, pages_node(array({ref(2)}))}, {2, page()}},
         {"2", "2"}, {}},
        {"direct page inside /Kids", {{1, pages_node(array({page(), ref(2)}))}, {2, page()}}, {"direct", "2"}, {}},
        {"missing, stream and integer kids are skipped",
         {{1, pages_node(array({ref(9), ref(3), integer(4), ref(2)}))}, {2, page()}, {3, stream({}, "")}},
         {"2"}, {}},
        {"pages node without kids", {{1, dict({{"Type", name("Pages")}})}}, {}, {}},
        {"kids not an array", {{1, pages_node(dict({}))}}, {}, {}},
        {"kids through a reference", {{1, pages_node(ref(5))}, {5, array({ref(2)})}, {2, page()}}, {"2"}, {}},
        {"root is a page", {{1, page()}}, {"1"}, {}},
        {"kid refers to its own node", {{1, pages_node(array({ref(2), ref(1)}))}, {2, page()}}, {},
         PdfError::reference_too_deep(256)},
        {"cycle two levels down",
         {{1, pages_node(array({ref(4)}))}, {4, pages_node(array({ref(1)}))}}, {},
         PdfError::reference_too_deep(256)},
        {"type written as a string", {{1, pages_node(array({ref(2)}))}, {2, dict({{"Type", str("Page")}})}}, {},
         unrecognized},
        {"type missing", {{1, pages_node(array({ref(2)}))}, {2, dict({})}}, {}, unrecognized},
        {"unknown type", {{1, pages_node(array({ref(2)}))}, {2, dict({{"Type", name("Catalog")}})}}, {},
         unrecognized},
        {"budget of three visits, four nodes",
         {{1, pages_node(array({ref(2), ref(3), ref(4)}))}, {2, page()}, {3, page()}, {4, page()}}, {},
         budget_exceeded(3), {}, 3 * work_budget::kPageVisitCost},
        {"budget of four visits, four nodes",
         {{1, pages_node(array({ref(2), ref(3), ref(4)}))}, {2, page()}, {3, page()}, {4, page()}},
         {"2", "3", "4"}, {}, {}, 4 * work_budget::kPageVisitCost},
        {"missing kids still count as nodes",
         {{1, pages_node(array({ref(7), ref(8), ref(2)}))}, {2, page()}}, {}, budget_exceeded(3), {},
         3 * work_budget::kPageVisitCost},
        {"depth 0 fails on the root", {{1, page()}}, {}, PdfError::reference_too_deep(0), with_depth(0)},
        {"depth 1 allows the root only", {{1, pages_node(array({ref(2)}))}, {2, page()}}, {},
         PdfError::reference_too_deep(1), with_depth(1)},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.label);
        const pdf::Document doc = document(c.objects);
        const pdf::Dictionary catalog = dictionary({{"Type", name("Catalog")}, {"Pages", ref(1)}});
        // The scope is opened before the walk so that its visits charge this case's budget. The
        // default `UINT64_MAX` leaves the budget out of play.
        const work_budget::Scope run(c.budget);
        auto result = page_tree::collect_pages(doc, catalog, c.limits);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
            // On an expected error, the page list is not compared.
            continue;
        }
        // Prints the unexpected error's message so a failing case shows why.
        ASSERT_TRUE(result.ok()) << error::message(result.error());
        std::vector<std::string> got;
        for (const PageEntry& entry : *result) got.push_back(describe(entry));
        EXPECT_EQ(got, c.pages);
    }
}

// A straight chain of /Pages nodes `levels` deep below the root, a page at
// the bottom.
pdf::Document chain_of_depth(uint32_t levels) {
    std::vector<std::pair<uint32_t, pdf::Object>> objects;
    // Object n points to n+1. With levels = 2 this gives 1 → 2 → page 3, so the page sits two
    // levels below the root.
    for (uint32_t n = 1; n <= levels; ++n) objects.push_back({n, pages_node(array({ref(n + 1)}))});
    objects.push_back({levels + 1, page()});
    return document(objects);
}

// Under the default limits, the root is depth 0, so chain_of_depth(255) puts the page at 255 and
// passes. chain_of_depth(256) puts it at 256 and fails with that depth in the error.
TEST(PageTree, DepthLimitCountsKidsLevelsFromTheRoot) {
    const pdf::Dictionary catalog = dictionary({{"Pages", ref(1)}});
    // The page sits 255 levels below the root: allowed.
    auto ok = page_tree::collect_pages(chain_of_depth(255), catalog, {});
    ASSERT_TRUE(ok.ok());
    ASSERT_EQ(ok->size(), 1u);
    // One level more puts it at depth 256: refused.
    auto deep = page_tree::collect_pages(chain_of_depth(256), catalog, {});
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), PdfError::reference_too_deep(256));
}

TEST(PageTree, VeryDeepTreeWithLargeLimitDoesNotExhaustTheStack) {
    // The limits allow it: the walk must not recurse natively per level.
    model::SafetyLimits limits;
    limits.max_reference_depth = 1000000;
    const pdf::Dictionary catalog = dictionary({{"Pages", ref(1)}});
    // 100000 levels fits under the 1000000 limit. A result with one page shows that the walk
    // finished without overflowing the native stack.
    auto result = page_tree::collect_pages(chain_of_depth(100000), catalog, limits);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->size(), 1u);
}

TEST(PageTree, CatalogWithoutPagesGivesNoPages) {
    const pdf::Document doc = document({});
    auto result = page_tree::collect_pages(doc, dictionary({{"Type", name("Catalog")}}), {});
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->empty());
}

TEST(PageTree, PageEntryResolveLooksUpOnceWithoutFollowing) {
    // Object 3 is a bare reference to the page, and object 4 is a stream whose dictionary says
    // /Type /Page. Object 5 does not exist.
    const pdf::Document doc = document({{2, page()}, {3, ref(2)}, {4, stream(dictionary({{"Type", name("Page")}}), "")}});
    const PageEntry direct = PageEntry::direct(dictionary({{"Type", name("Page")}, {"Rotate", integer(90)}}));
    ASSERT_NE(direct.resolve(doc), nullptr);
    EXPECT_EQ(*direct.resolve(doc)->get("Rotate")->as_integer(), 90);
    // Compared by pointer: a reference entry returns the very dictionary stored in the document. A
    // reference to a reference (3), a stream (4) and a missing object (5) each give null.
    EXPECT_EQ(PageEntry::reference({2, 0}).resolve(doc), doc.find({2, 0})->as_dictionary());
    EXPECT_EQ(PageEntry::reference({3, 0}).resolve(doc), nullptr);
    EXPECT_EQ(PageEntry::reference({4, 0}).resolve(doc), nullptr);
    EXPECT_EQ(PageEntry::reference({5, 0}).resolve(doc), nullptr);
}

struct CatalogCase {
    const char* label;
    std::optional<pdf::Object> root;
    std::vector<std::pair<uint32_t, pdf::Object>> objects;
    bool found;
    std::optional<uint32_t> root_id;
    std::optional<PdfError> error;
    // Copied into `max_reference_depth` for every case, so the "depth 0" case is the only one run
    // with a different limit.
    uint64_t depth = 256;
};

TEST(Catalog, ResolveCatalogAcceptsOnlyAReferencedCatalogDictionary) {
    // Only a /Root reference leading to a dictionary whose /Type is the name Catalog is found. A
    // chain of references is followed, but a /Type given through a reference is not. `root_id` is
    // expected whenever /Root is a reference, even if its target is missing, of the wrong type, or
    // the lookup fails.
    const CatalogCase cases[] = {
        {"no /Root", std::nullopt, {}, false, std::nullopt, {}},
        {"referenced catalog", ref(1), {{1, dict({{"Type", name("Catalog")}})}}, true, 1, {}},
        {"direct dictionary", dict({{"Type", name("Catalog")}}), {}, false, std::nullopt, {}},
        {"type through a reference", ref(1), {{1, dict({{"Type", ref(2)}})}, {2, name("Catalog")}}, false, 1, {}},
        {"catalog stream", ref(1), {{1, stream(dictionary({{"Type", name("Catalog")}}), "")}}, false, 1, {}},
        {"missing target", ref(1), {}, false, 1, {}},
        {"wrong type", ref(1), {{1, dict({{"Type", name("Pages")}})}}, false, 1, {}},
        {"chain of two references", ref(1), {{1, ref(2)}, {2, dict({{"Type", name("Catalog")}})}}, true, 1, {}},
        {"cycle", ref(1), {{1, ref(1)}}, false, 1, PdfError::reference_too_deep(256)},
        {"depth 0", ref(1), {{1, dict({{"Type", name("Catalog")}})}}, false, 1, PdfError::reference_too_deep(0), 0},
    };
    for (const CatalogCase& c : cases) {
        SCOPED_TRACE(c.label);
        pdf::Dictionary trailer;
        // A case without `root` builds a trailer with no /Root entry at all.
        if (c.root) trailer.entries.push_back({"Root", *c.root});
        const pdf::Document doc = document(c.objects, trailer);
        model::SafetyLimits limits;
        limits.max_reference_depth = c.depth;
        auto catalog = catalog::resolve_catalog(doc, limits);
        if (c.error) {
            ASSERT_FALSE(catalog.ok());
            EXPECT_EQ(catalog.error(), *c.error);
        } else {
            ASSERT_TRUE(catalog.ok());
            EXPECT_EQ(*catalog != nullptr, c.found);
        }
        // Checked for every case, including those where `resolve_catalog` failed.
        auto id = catalog::root_reference_id(doc);
        EXPECT_EQ(id.has_value(), c.root_id.has_value());
        if (id && c.root_id) {
            EXPECT_EQ(id->object_number, *c.root_id);
        }
    }
}

}  // namespace
}  // namespace lumret

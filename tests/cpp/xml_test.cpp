/*
 * Tests the lumret::xml tree parser, parse(), against its streaming search,
 * has_element_with_first_text. parse() returns a result holding a Document whose nodes refer to
 * each other by index through first_child, next_sibling and parent, and carry byte ranges into the
 * source text. The helpers source and children read those ranges and walk sibling chains.
 * tree_answer works out the search's answer from a parsed tree, so the two readers can be compared
 * case by case. The tests also check the node, attribute and depth limits in ParseOptions, and the
 * exact or prefix wording of each refusal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/xml.h"

namespace {

using lumret::xml::Document;
using lumret::xml::kNoNode;
using lumret::xml::NodeIndex;
using lumret::xml::NodeKind;
using lumret::xml::ParseOptions;

// Slices the text by a half-open range [begin, end), so a range of {3, 7} yields the four bytes
// starting at offset 3. The range must lie inside the text.
std::string_view source(std::string_view text, lumret::xml::ByteRange r) { return text.substr(r.begin, r.end - r.begin); }

// Collects child indices in document order by taking first_child, then following next_sibling
// until kNoNode. A node with no children gives an empty vector.
std::vector<NodeIndex> children(const Document& d, NodeIndex n) {
    std::vector<NodeIndex> out;
    for (NodeIndex c = d.node(n).first_child; c != kNoNode; c = d.node(c).next_sibling) out.push_back(c);
    return out;
}

// The document node above the root element also holds the leading processing instruction, so both
// appear as its children. Each node's range is checked against its exact source bytes.
TEST(XmlTree, NamesNamespacesAttributesAndRanges) {
    const std::string text =
        R"(<?xpacket begin="x"?><a xmlns:p="urn:p" p:x="1" xmlns="urn:d" y = "2"><b/>te&amp;xt<![CDATA[c<d]]>more<!--c--><p:c  z='3'></p:c></a>)";
    auto parsed = lumret::xml::parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const Document& d = parsed.value();

    // Exactly two top-level children: the instruction and the element a.
    auto top = children(d, Document::root());
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(d.kind(top[0]), NodeKind::ProcessingInstruction);
    EXPECT_EQ(d.local_name(top[0]), "xpacket");
    EXPECT_EQ(d.value(top[0]), R"(begin="x")");
    EXPECT_EQ(source(text, d.node(top[0]).range), R"(<?xpacket begin="x"?>)");

    NodeIndex a = top[1];
    EXPECT_TRUE(d.is_named(a, "urn:d", "a"));
    // The range of a spans from its start tag through its end tag, which here is the end of the
    // text.
    EXPECT_EQ(source(text, d.node(a).range), text.substr(text.find("<a ")));
    auto attributes = d.attributes_of(a);
    ASSERT_EQ(attributes.size(), 2u);  // namespace declarations are not attributes
    EXPECT_EQ(d.namespace_uri(attributes[0]), "urn:p");
    EXPECT_EQ(d.local_name(attributes[0]), "x");
    EXPECT_EQ(source(text, attributes[0].qualified_name), "p:x");
    EXPECT_EQ(d.namespace_uri(attributes[1]), std::nullopt);  // no default namespace for attributes
    EXPECT_EQ(source(text, attributes[1].qualified_name), "y");
    EXPECT_EQ(d.value(attributes[1]), "2");

    auto inner = children(d, a);
    // The four children of a are b, the merged text node, the comment and p:c.
    ASSERT_EQ(inner.size(), 4u);
    EXPECT_EQ(source(text, d.node(inner[0]).range), "<b/>");
    // Character data, a reference and a CDATA section form one text node.
    EXPECT_EQ(d.kind(inner[1]), NodeKind::Text);
    // The value decodes &amp; and unwraps the CDATA, then joins the pieces. The range at the next
    // check keeps the raw markup.
    EXPECT_EQ(d.value(inner[1]), "te&xtc<dmore");
    EXPECT_EQ(source(text, d.node(inner[1]).range), "te&amp;xt<![CDATA[c<d]]>more");
    EXPECT_EQ(d.kind(inner[2]), NodeKind::Comment);
    EXPECT_EQ(d.value(inner[2]), "c");
    EXPECT_TRUE(d.is_named(inner[3], "urn:p", "c"));
    // The range keeps the double space inside the start tag and includes the end tag.
    EXPECT_EQ(source(text, d.node(inner[3]).range), "<p:c  z='3'></p:c>");
    EXPECT_EQ(source(text, d.attributes_of(inner[3])[0].qualified_name), "z");
    EXPECT_EQ(d.node(inner[3]).parent, a);
}

// Prefixed and unprefixed attributes stay in source order, even with namespace declarations placed
// between them.
TEST(XmlTree, AttributesKeepDocumentOrderAcrossNamespaces) {
    const std::string text = R"(<a xmlns:p="urn:p" b="1" p:c="2" d="3" xmlns:q="urn:q" q:e="4"/>)";
    auto parsed = lumret::xml::parse(text);
    ASSERT_TRUE(parsed.ok());
    const Document& d = parsed.value();
    std::vector<std::string> names;
    // Node 0 is used as the document node here, so its first child is a.
    for (const auto& attr : d.attributes_of(children(d, 0)[0])) names.emplace_back(source(text, attr.qualified_name));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "p:c", "d", "q:e"}));
}

// The UTF-16 declaration is not acted on. The two bytes of the text child come back unchanged.
TEST(XmlTree, DeclaredEncodingIsIgnoredForUtf8Text) {
    auto parsed = lumret::xml::parse("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\xC3\xA9</a>");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value().value(children(parsed.value(), children(parsed.value(), 0)[0])[0]), "\xC3\xA9");
}

struct RefusedRow {
    std::string text;
    std::string error_start;
};

// Each row must fail, and its error must begin with the given prefix, which leaves room for a
// position after it. The DOCTYPE with an internal subset is refused too, so the entity e is never
// defined by it.
TEST(XmlTree, RefusedDocuments) {
    const std::vector<RefusedRow> rows = {
        {"", "no element found at line 1"},
        {"<!DOCTYPE a><a/>", "document type declarations are not allowed"},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "document type declarations are not allowed"},
        {"<a>&e;</a>", "undefined entity at line 1"},
        {"<a>&#1;</a>", "reference to invalid character number"},
        {"<a><b></a>", "mismatched tag"},
        {"<p:a/>", "unbound prefix"},
    };
    for (const auto& row : rows) {
        auto parsed = lumret::xml::parse(row.text);
        ASSERT_FALSE(parsed.ok()) << row.text;
        EXPECT_TRUE(parsed.error().starts_with(row.error_start)) << row.text << " -> " << parsed.error();
    }
}

// Appends count copies of unit after reserving the full size once. A count of 0 gives an empty
// string.
std::string repeated(std::string_view unit, size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// With a limit of 5, the second document has six counted nodes: a, t, the comment, the
// instruction, b and u.
TEST(XmlTree, NodeLimitCountsElementsTextCommentsAndInstructions) {
    ParseOptions options;
    options.max_nodes = 5;
    // a, text, comment, instruction, b: five nodes; attributes do not count.
    EXPECT_TRUE(lumret::xml::parse("<a x='1' y='2'>t<!--c--><?p d?><b/></a>", options).ok());
    auto over = lumret::xml::parse("<a x='1'>t<!--c--><?p d?><b/>u</a>", options);
    ASSERT_FALSE(over.ok());
    // The whole message is compared, and it embeds the configured limit.
    EXPECT_EQ(over.error(), "XML document has more than 5 nodes");
    // Consecutive character data and CDATA count once.
    EXPECT_TRUE(lumret::xml::parse("<a>x&amp;y<![CDATA[z]]>w<!--c--><?p?><b/></a>", options).ok());
}

// The attribute limit of 3 counts across the whole document: the first row spreads b, d and e over
// two elements. Namespace declarations have their own count under the same limit and their own
// message. The third row sits at the limit for both counts. The rows with '=' or '>' inside values
// and comments check that those characters do not change either count.
TEST(XmlTree, AttributeLimitIsCheckedBeforeParsing) {
    ParseOptions options;
    options.max_attributes = 3;
    struct Row {
        const char* name;
        std::string text;
        std::string error;  // empty: parses
    };
    const std::vector<Row> rows = {
        {"three attributes", "<a b='1'><c d='2' e='3'/></a>", ""},
        {"four attributes", "<a b='1'><c d='2' e='3' f='4'/></a>", "XML document has more than 3 attributes"},
        {"declarations are not attributes",
         "<a xmlns:p='urn:p' xmlns:q='urn:q' p:b='1' q:c='2'><d xmlns:r='urn:r' r:e='3'/></a>", ""},
        {"'=' inside values and comments", "<a b='=' c=\"x=y=z\" d='a=\"b\"'/><!-- d=e -->", ""},
        {"spaces around '='", "<a b = '1'\n c\t=\t\"2\" d=\n'3'/>", ""},
        {"'>' inside a value", "<a b='>' c='>=' d='x'/>", ""},
        {"four with spaces around '='", "<a b = '1' c = '2' d = '3' e = '4'/>",
         "XML document has more than 3 attributes"},
        {"four declarations", "<a xmlns='urn:d' xmlns:p='urn:p' xmlns:q='urn:q' xmlns:r='urn:r'/>",
         "XML document has more than 3 namespace declarations"},
        {"attributes in instructions do not count", "<?p a='1' b='2' c='3' d='4'?><a/>", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = lumret::xml::parse(row.text, options);
        // An empty string stands for success, so one comparison covers both outcomes.
        EXPECT_EQ(result.ok() ? std::string() : result.error(), row.error);
    }
}

// The 99999 b elements plus a make 100000 counted nodes, which is exactly at the limit. nodes also
// holds the document node, which gives 100001, so the document node is not counted against
// max_nodes.
TEST(XmlTreeHostile, HundredThousandNodeDocumentIsRefusedAtTheLimit) {
    // Twice as many elements as allowed is refused with the limit's
    // message; exactly the limit still parses.
    ParseOptions options;
    options.max_nodes = 100000;
    auto parsed = lumret::xml::parse("<a>" + repeated("<b/>", 200000) + "</a>", options);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "XML document has more than 100000 nodes");
    auto at_limit = lumret::xml::parse("<a>" + repeated("<b/>", 99999) + "</a>", options);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    const Document& d = at_limit.value();
    ASSERT_EQ(d.nodes.size(), 100001u);  // the root, a and every b
    // The root element's element children are exactly the 99999 b elements.
    EXPECT_EQ(d.element_child_count(children(d, d.root()).at(0)), 99999u);
}

// max_depth equals the nesting, so 200000 levels sit exactly at the bound.
TEST(XmlTreeHostile, DeepNestingBuildsAndDropsWithoutRecursion) {
    // The parser and the tree are flat: depth costs no stack.
    const size_t depth = 200000;
    const std::string text = repeated("<a>", depth) + repeated("</a>", depth);
    ParseOptions options;
    options.max_depth = depth;
    auto parsed = lumret::xml::parse(text, options);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // One node per a, plus the document node.
    EXPECT_EQ(parsed.value().nodes.size(), depth + 1);
    // Node 1 is the outermost a, and its range covers the whole text.
    EXPECT_EQ(source(text, parsed.value().node(1).range), text);
}

}  // namespace

namespace {

// The answer read off the whole tree, which the streaming search must match.
std::optional<bool> tree_answer(std::string_view text, std::string_view local, std::string_view first_text) {
    // A failed parse yields nullopt, which stands for the error the search must also report.
    // Otherwise every node is scanned in index order for an element with the given local name,
    // whatever its namespace, whose first child is a text node exactly equal to first_text.
    // Because text merges CDATA and references, req<![CDATA[uir]]>ed matches.
    auto parsed = lumret::xml::parse(text);
    if (!parsed.ok()) return std::nullopt;
    const Document& d = parsed.value();
    for (NodeIndex i = 0; i < d.nodes.size(); ++i) {
        if (!d.is_element(i) || d.local_name(i) != local) continue;
        // Only the first child is checked, so a leading comment, instruction or element such as
        // <b/> prevents a match.
        const NodeIndex child = d.node(i).first_child;
        if (child != kNoNode && d.kind(child) == NodeKind::Text && d.value(child) == first_text) return true;
    }
    return false;
}

}  // namespace

// The cases cover prefixes, near-miss text, merged text pieces, other kinds of first child,
// nesting, a missing end tag, trailing content, a DOCTYPE, an attribute of that name and empty
// input. Each one is compared with the tree.
TEST(XmlFirstTextSearch, AgreesWithTheTree) {
    const std::vector<std::string> cases = {
        "<a><dynamicRender>required</dynamicRender></a>",
        "<x:t xmlns:x='urn:x'><x:dynamicRender>required</x:dynamicRender></x:t>",
        "<a><dynamicRender> required</dynamicRender></a>",
        "<a><dynamicRender>requiredX</dynamicRender></a>",
        "<a><dynamicRender>req<![CDATA[uir]]>ed</dynamicRender></a>",
        "<a><dynamicRender>req&#117;ired</dynamicRender></a>",
        "<a><dynamicRender><![CDATA[]]>required</dynamicRender></a>",
        "<a><dynamicRender><!--c-->required</dynamicRender></a>",
        "<a><dynamicRender><?p?>required</dynamicRender></a>",
        "<a><dynamicRender><b/>required</dynamicRender></a>",
        "<a><dynamicRender/>required</a>",
        "<a><dynamicRender><dynamicRender>required</dynamicRender></dynamicRender></a>",
        "<a><dynamicRender>static</dynamicRender><dynamicRender>required</dynamicRender></a>",
        "<a><dynamicRender>required</dynamicRender>",
        "<a><dynamicRender>required</dynamicRender></a><b/>",
        "<!DOCTYPE a><a><dynamicRender>required</dynamicRender></a>",
        "<a dynamicRender='required'/>",
        "",
    };
    for (const std::string& text : cases) {
        auto streamed = lumret::xml::has_element_with_first_text(text, "dynamicRender", "required");
        const std::optional<bool> expected = tree_answer(text, "dynamicRender", "required");
        // Both readers must agree on failing. Answers are compared only when both succeed.
        ASSERT_EQ(streamed.ok(), expected.has_value()) << text;
        if (expected) EXPECT_EQ(streamed.value(), *expected) << text;
    }
}

// Two million empty elements come before the match, and the search must still succeed and find it.
TEST(XmlFirstTextSearch, MillionsOfElementsNeedNoTree) {
    std::string text = "<a>";
    for (int i = 0; i < 2000000; ++i) text += "<b/>";
    text += "<dynamicRender>required</dynamicRender></a>";
    auto found = lumret::xml::has_element_with_first_text(text, "dynamicRender", "required");
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_TRUE(found.value());
}

// The depth refusal must match word for word between the tree and the search at kMaxElementDepth,
// and the search's too_deep flag must be set only for that refusal.
TEST(XmlNestingBound, TreeAndSearchRefuseTheSameDepths) {
    // Both readers stop at the first element past the bound, before the
    // parser holds more open elements; nesting at the bound still parses.
    const size_t bound = lumret::xml::kMaxElementDepth;
    const std::string too_deep = "XML document nests elements deeper than " + std::to_string(bound);
    // Wraps inner in levels nested a elements. An inner element adds one level, so nested(bound -
    // 1, found) puts dynamicRender exactly at the bound.
    auto nested = [](size_t levels, std::string_view inner) {
        return repeated("<a>", levels) + std::string(inner) + repeated("</a>", levels);
    };
    const std::string found = "<dynamicRender>required</dynamicRender>";
    struct Row {
        const char* name;
        std::string text;
        std::string error;  // empty: parses
        bool found;
    };
    // The row "match, then too deep" expects an error although a match came first, so the search
    // must keep reading past a match and still refuse the later nesting.
    const std::vector<Row> rows = {
        {"at the bound", nested(bound, ""), "", false},
        {"one past the bound", nested(bound + 1, ""), too_deep, false},
        {"match at the bound", nested(bound - 1, found), "", true},
        {"match one past the bound", nested(bound, found), too_deep, false},
        {"empty element at the bound", nested(bound - 1, "<b/>"), "", false},
        {"empty element one past the bound", nested(bound, "<b/>"), too_deep, false},
        {"match, then too deep", "<r>" + found + nested(bound, "") + "</r>", too_deep, false},
        {"deep in turn, never too deep", "<r>" + nested(bound - 1, "") + nested(bound - 2, found) + "</r>", "", true},
        {"millions opened, none closed", repeated("<a>", 2000000), too_deep, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto tree = lumret::xml::parse(row.text);
        EXPECT_EQ(tree.ok() ? std::string() : tree.error(), row.error);
        auto streamed = lumret::xml::has_element_with_first_text(row.text, "dynamicRender", "required");
        EXPECT_EQ(streamed.ok() ? std::string() : streamed.error().message, row.error);
        if (!streamed.ok()) EXPECT_EQ(streamed.error().too_deep, row.error == too_deep);
        if (streamed.ok()) EXPECT_EQ(streamed.value(), row.found);
        if (tree.ok()) EXPECT_EQ(tree_answer(row.text, "dynamicRender", "required"), row.found);
    }
    // A search given a deeper bound follows the nesting, as the tree does
    // with the same bound, and keeps telling nesting from malformed text.
    const uint32_t deeper = 5000;
    const std::string too_deep_for_it = "XML document nests elements deeper than 5000";
    // With a search bound of 5000 and a tree parsed at max_depth 5000, nesting past
    // kMaxElementDepth is followed. A mismatched tag 1000 levels down is reported with its
    // position rather than as a depth refusal.
    const std::vector<Row> deeper_rows = {
        {"match past the tree's bound", nested(bound, found), "", true},
        {"match, then nesting past the tree's bound", "<r>" + found + nested(bound + 1, "") + "</r>", "", true},
        {"nesting past the tree's bound, then a match", "<r>" + nested(4000, "") + found + "</r>", "", true},
        {"match at the bound", nested(deeper - 1, found), "", true},
        {"match one past the bound", nested(deeper, found), too_deep_for_it, false},
        {"match, then one past the bound", "<r>" + found + nested(deeper, "") + "</r>", too_deep_for_it, false},
        {"malformed past the tree's bound", nested(1000, "<b></c>"), "mismatched tag at line 1, column 3006", false},
    };
    ParseOptions as_deep;
    as_deep.max_depth = deeper;
    for (const Row& row : deeper_rows) {
        SCOPED_TRACE(row.name);
        // The fourth argument replaces kMaxElementDepth as the search's depth bound.
        auto streamed = lumret::xml::has_element_with_first_text(row.text, "dynamicRender", "required", deeper);
        EXPECT_EQ(streamed.ok() ? std::string() : streamed.error().message, row.error);
        if (!streamed.ok()) EXPECT_EQ(streamed.error().too_deep, row.error == too_deep_for_it);
        if (streamed.ok()) EXPECT_EQ(streamed.value(), row.found);
        auto tree = lumret::xml::parse(row.text, as_deep);
        EXPECT_EQ(tree.ok() ? std::string() : tree.error(), row.error);
    }

    // With max_depth 2, a is at depth 1 and b at depth 2, so both pass. c at depth 3 is refused,
    // and the message names the configured bound.
    ParseOptions shallow;
    shallow.max_depth = 2;
    EXPECT_TRUE(lumret::xml::parse("<a><b/></a>", shallow).ok());
    auto refused = lumret::xml::parse("<a><b><c/></b></a>", shallow);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "XML document nests elements deeper than 2");
}

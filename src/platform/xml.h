#pragma once
// A read-only XML tree built with expat in namespace mode.
//
// The tree is flat: every node lives in one vector and refers to its parent,
// children and siblings by index, so neither building, walking nor dropping
// it recurses. Names and values live in one string pool owned by the
// document. Every node keeps its byte range in the source text, because the
// metadata checks look at how things were written, not only at what they
// mean (prefixes, CDATA sections).
//
// Document type declarations are refused: the parse stops at the first one.
// Consecutive character data and CDATA sections form one text node.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumret::xml {

using NodeIndex = uint32_t;
inline constexpr NodeIndex kNoNode = 0xFFFFFFFFu;
inline constexpr uint32_t kNoNamespace = 0xFFFFFFFFu;

enum class NodeKind : uint8_t {
    Document,  // the single root, index 0; holds the document element
    Element,
    Text,
    Comment,
    ProcessingInstruction,
};

// A slice of Document::strings.
struct Span {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Half-open byte range [begin, end) in the parsed source text.
struct ByteRange {
    uint32_t begin = 0;
    uint32_t end = 0;
};

struct Attribute {
    uint32_t namespace_id = kNoNamespace;  // index into Document::namespaces
    Span local_name;
    Span value;                // entities replaced, as the parser normalised it
    ByteRange qualified_name;  // the name as written, prefix included
};

struct Node {
    NodeKind kind = NodeKind::Document;
    uint32_t namespace_id = kNoNamespace;  // elements only
    NodeIndex parent = kNoNode;
    NodeIndex first_child = kNoNode;
    NodeIndex last_child = kNoNode;
    NodeIndex next_sibling = kNoNode;
    Span name;   // element local name; processing-instruction target
    Span value;  // text, comment text, processing-instruction data
    uint32_t first_attribute = 0;  // index into Document::attributes
    uint32_t attribute_count = 0;
    ByteRange range;  // start of the markup to the end of its closing markup
};

struct Document {
    std::vector<Node> nodes;  // nodes[0] is the document root
    std::vector<Attribute> attributes;
    std::vector<std::string> namespaces;  // each distinct namespace URI once
    std::string strings;

    static constexpr NodeIndex root() { return 0; }

    std::string_view str(Span span) const { return std::string_view(strings).substr(span.offset, span.length); }
    const Node& node(NodeIndex index) const { return nodes[index]; }
    NodeKind kind(NodeIndex index) const { return nodes[index].kind; }
    bool is_element(NodeIndex index) const { return nodes[index].kind == NodeKind::Element; }

    // Element local name, or processing-instruction target.
    std::string_view local_name(NodeIndex index) const { return str(nodes[index].name); }
    // Text of a text or comment node, data of a processing instruction.
    std::string_view value(NodeIndex index) const { return str(nodes[index].value); }
    std::optional<std::string_view> namespace_uri(NodeIndex index) const { return namespace_of(nodes[index].namespace_id); }

    std::span<const Attribute> attributes_of(NodeIndex index) const {
        const Node& n = nodes[index];
        return std::span<const Attribute>(attributes).subspan(n.first_attribute, n.attribute_count);
    }
    std::string_view local_name(const Attribute& a) const { return str(a.local_name); }
    std::string_view value(const Attribute& a) const { return str(a.value); }
    std::optional<std::string_view> namespace_uri(const Attribute& a) const { return namespace_of(a.namespace_id); }

    std::optional<std::string_view> namespace_of(uint32_t id) const {
        if (id == kNoNamespace) return std::nullopt;
        return std::string_view(namespaces[id]);
    }

    // An element in exactly this namespace with exactly this local name.
    bool is_named(NodeIndex index, std::string_view ns, std::string_view local) const {
        if (!is_element(index)) return false;
        auto uri = namespace_uri(index);
        return uri && *uri == ns && local_name(index) == local;
    }
    bool has_element_child(NodeIndex index) const;
    size_t element_child_count(NodeIndex index) const;
};

// How deeply elements of a tree may nest; the document element has depth 1.
// Real XMP and XFA packets nest a few dozen levels. Expat sets no bound of
// its own and keeps every open element (its name, its namespace bindings,
// about 150 bytes) until the element closes, so a packet that only opens
// elements would hold memory in proportion to its length.
inline constexpr uint32_t kMaxElementDepth = 256;

struct ParseOptions {
    // Elements, text nodes, comments and processing instructions count;
    // the document root and attributes do not.
    uint32_t max_nodes = 0xFFFFFFF0u;
    // Attributes, and apart from them namespace declarations: each count
    // has this bound. Checked by a scan of the text before the parser runs:
    // the parser's own work per attribute is what a hostile document with
    // millions of them would cost.
    uint32_t max_attributes = 0xFFFFFFF0u;
    // Deeper nesting stops the parse, as malformed text does.
    uint32_t max_depth = kMaxElementDepth;
};

// The tree, or the parser's description of the first problem (with its
// line and column). Never throws.
Result<Document, std::string> parse(std::string_view text, const ParseOptions& options = {});

// Attributes written in start tags, and apart from them namespace
// declarations (xmlns, xmlns:*), which are no attributes of the tree.
struct AttributeCounts {
    uint64_t attributes = 0;
    uint64_t namespace_declarations = 0;
};

// Counts them by a scan of the text, without parsing it, and stops once
// either count passes `limit`: the parser's own work per attribute is what
// a hostile document with millions of them would cost. Text the parser
// refuses may be miscounted; it fails either way.
AttributeCounts count_attributes(std::string_view text, uint64_t limit);

// Why a search has no answer: the text nests elements deeper than the
// search follows them, or the parser does not accept it.
struct SearchError {
    bool too_deep = false;
    std::string message;  // the parser's description, or the nesting bound's
};

// Whether some element with this local name, in any namespace, has as its
// first child a text node (character data and CDATA sections joined, as in
// the tree) equal to `first_text`. Streams through the text without building
// a tree, so memory grows only with the elements open at once; the whole
// text is still parsed, and text `parse` would refuse (with `max_depth` as
// its bound) gives the same description.
Result<bool, SearchError> has_element_with_first_text(std::string_view text, std::string_view local_name,
                                                      std::string_view first_text,
                                                      uint32_t max_depth = kMaxElementDepth);

}  // namespace lumret::xml

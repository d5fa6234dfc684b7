/*
 * Parses XML text with expat, either into a flat Document or as a streaming search that builds
 * nothing. parse first counts the attributes and namespace declarations written in the text and
 * refuses documents over the limit. It then drives expat with callbacks that feed a Builder. The
 * Builder appends nodes in document order under the innermost open element, stores every name and
 * value in one string pool, and records each node's byte range in the source. When a limit is hit,
 * it keeps the first reason and stops expat. has_element_with_first_text instead runs a small
 * state machine in FirstTextSearch; once it has an answer, it swaps to callbacks that only track
 * depth. Both refuse document type declarations.
 */
#include "platform/xml.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>

namespace lumret::xml {

// Children form a list through first_child and next_sibling that ends at kNoNode. Text, comment
// and processing-instruction nodes are skipped.
bool Document::has_element_child(NodeIndex index) const {
    for (NodeIndex c = nodes[index].first_child; c != kNoNode; c = nodes[c].next_sibling)
        if (nodes[c].kind == NodeKind::Element) return true;
    return false;
}

size_t Document::element_child_count(NodeIndex index) const {
    size_t count = 0;
    for (NodeIndex c = nodes[index].first_child; c != kNoNode; c = nodes[c].next_sibling)
        if (nodes[c].kind == NodeKind::Element) ++count;
    return count;
}

namespace {

// Expat joins namespace URI and local name with this byte. It cannot occur
// in a URI: XML refuses the character outright, even as a reference.
constexpr char kNamespaceSeparator = '\x01';

struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using ParserPtr = std::unique_ptr<XML_ParserStruct, ParserDeleter>;

// A namespace-aware parser whose callbacks reach `user_data`. The caller's
// text is UTF-8 whatever its declaration says; document type declarations
// go to `on_doctype`, which refuses them, and no parameter entity is read.
// Empty when expat cannot make one.
ParserPtr new_parser(void* user_data, XML_StartDoctypeDeclHandler on_doctype) {
    // With this separator, expat reports a namespaced name as URI, separator, local name;
    // split_name takes the two apart again.
    ParserPtr parser(XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
    if (!parser) return parser;
    XML_SetUserData(parser.get(), user_data);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    // Parameter entities, including any external subset, are not parsed.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

// The state of one parse, reached from expat's callbacks.
struct Builder {
    XML_Parser parser = nullptr;
    std::string_view text;
    uint32_t max_nodes = 0;
    uint32_t node_count = 0;
    uint32_t max_depth = 0;
    uint32_t depth = 0;  // elements open now
    Document doc;
    // This starts at 0, the root node that parse pushes before parsing.
    NodeIndex current = 0;            // the innermost open element (or the root)
    NodeIndex open_text = kNoNode;    // the text node that character data extends
    std::unordered_map<std::string, uint32_t> namespace_ids;
    // Only the first reason is kept; later stops leave it unchanged.
    std::optional<std::string> stop_reason;

    // Every callback checks stopped() before touching the tree, so nothing is added once a limit
    // is hit.
    void stop(std::string reason) {
        if (!stop_reason) stop_reason = std::move(reason);
        XML_StopParser(parser, XML_FALSE);
    }

    bool stopped() const { return stop_reason.has_value(); }

    // The current event's byte offset in the text. parse refuses text above INT_MAX bytes, so the
    // value fits in 32 bits.
    uint32_t position() const { return static_cast<uint32_t>(XML_GetCurrentByteIndex(parser)); }
    uint32_t event_end() const { return position() + static_cast<uint32_t>(XML_GetCurrentByteCount(parser)); }

    // Spans are 32-bit offsets and lengths into doc.strings, so the pool must stay within
    // UINT32_MAX bytes. Past that, the parse stops and nullopt is returned.
    std::optional<Span> store(std::string_view s) {
        if (doc.strings.size() + s.size() > UINT32_MAX) {
            stop("XML document is too large");
            return std::nullopt;
        }
        Span span{static_cast<uint32_t>(doc.strings.size()), static_cast<uint32_t>(s.size())};
        doc.strings.append(s);
        return span;
    }

    // Each distinct URI gets the next index in doc.namespaces; a repeated URI returns the id it
    // was first given.
    uint32_t intern_namespace(std::string_view uri) {
        auto [it, inserted] = namespace_ids.try_emplace(std::string(uri), static_cast<uint32_t>(doc.namespaces.size()));
        if (inserted) doc.namespaces.emplace_back(uri);
        return it->second;
    }

    // Splits an expat name into namespace id and local name.
    std::pair<uint32_t, std::string_view> split_name(const XML_Char* raw) {
        std::string_view name(raw);
        size_t sep = name.find(kNamespaceSeparator);
        if (sep == std::string_view::npos) return {kNoNamespace, name};
        return {intern_namespace(name.substr(0, sep)), name.substr(sep + 1)};
    }

    // A node is linked as the last child of current in constant time through last_child. Its range
    // starts empty at begin, and callers widen it. node_count leaves out the root, which is not
    // added here.
    std::optional<NodeIndex> add_node(NodeKind kind, uint32_t begin) {
        if (node_count >= max_nodes) {
            stop("XML document has more than " + std::to_string(max_nodes) + " nodes");
            return std::nullopt;
        }
        ++node_count;
        NodeIndex index = static_cast<NodeIndex>(doc.nodes.size());
        Node node;
        node.kind = kind;
        node.parent = current;
        node.range = {begin, begin};
        doc.nodes.push_back(node);
        // The reference is taken after push_back, because push_back may move the nodes.
        Node& parent = doc.nodes[current];
        if (parent.last_child == kNoNode)
            parent.first_child = index;
        else
            doc.nodes[parent.last_child].next_sibling = index;
        parent.last_child = index;
        return index;
    }

    void close_text() { open_text = kNoNode; }

    // expat may deliver one run of text in several calls. Each call extends the same text node
    // until close_text, so one run becomes one node.
    void add_character_data(std::string_view data, uint32_t begin, uint32_t end) {
        if (open_text == kNoNode) {
            auto index = add_node(NodeKind::Text, begin);
            if (!index) return;
            open_text = *index;
            doc.nodes[open_text].value = Span{static_cast<uint32_t>(doc.strings.size()), 0};
        }
        // The open text node's characters are always the tail of the pool:
        // nothing else is stored while it stays open.
        if (!store(data)) return;
        Node& node = doc.nodes[open_text];
        node.value.length += static_cast<uint32_t>(data.size());
        // The end only grows, while begin stays at the first event's position.
        if (end > node.range.end) node.range.end = end;
    }

    void start_element(const XML_Char* name, const XML_Char** atts);
    void end_element();
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The qualified-name ranges of the attributes written in a start tag, in
// order, namespace declarations left out (expat reports them apart). The tag
// is well-formed: expat has accepted it before calling us.
std::vector<ByteRange> written_attribute_names(std::string_view text, uint32_t begin, uint32_t end) {
    std::vector<ByteRange> names;
    // Skips '<' and the element name to reach the first attribute.
    uint32_t i = begin + 1;
    while (i < end && !is_xml_space(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    while (i < end) {
        while (i < end && is_xml_space(text[i])) ++i;
        if (i >= end || text[i] == '/' || text[i] == '>') break;
        uint32_t name_begin = i;
        while (i < end && !is_xml_space(text[i]) && text[i] != '=') ++i;
        uint32_t name_end = i;
        while (i < end && text[i] != '"' && text[i] != '\'') ++i;
        if (i >= end) break;
        char quote = text[i++];
        while (i < end && text[i] != quote) ++i;
        // Steps past the closing quote.
        ++i;
        std::string_view name = text.substr(name_begin, name_end - name_begin);
        // Declarations are left out so that the k-th written name lines up with expat's k-th
        // attribute.
        if (name == "xmlns" || name.starts_with("xmlns:")) continue;
        names.push_back({name_begin, name_end});
    }
    return names;
}

std::string too_deep_message(uint32_t max_depth) {
    return "XML document nests elements deeper than " + std::to_string(max_depth);
}

void Builder::start_element(const XML_Char* name, const XML_Char** atts) {
    close_text();
    // Depth is checked before any node is added, so an element that is too deep leaves nothing in
    // the tree. depth counts open elements, not the root.
    if (depth >= max_depth) {
        stop(too_deep_message(max_depth));
        return;
    }
    uint32_t begin = position();
    uint32_t tag_end = event_end();
    auto index = add_node(NodeKind::Element, begin);
    if (!index) return;
    auto [ns, local] = split_name(name);
    auto local_span = store(local);
    if (!local_span) return;

    size_t attribute_count = 0;
    while (atts[2 * attribute_count]) ++attribute_count;
    std::vector<ByteRange> written;
    // The tag is scanned only when there are attributes. begin and tag_end bound the start tag in
    // the source.
    if (attribute_count > 0) written = written_attribute_names(text, begin, tag_end);
    if (doc.attributes.size() + attribute_count > UINT32_MAX) {
        stop("XML document is too large");
        return;
    }
    uint32_t first_attribute = static_cast<uint32_t>(doc.attributes.size());
    for (size_t k = 0; k < attribute_count; ++k) {
        Attribute attribute;
        auto [attribute_ns, attribute_local] = split_name(atts[2 * k]);
        attribute.namespace_id = attribute_ns;
        auto name_span = store(attribute_local);
        auto value_span = store(atts[2 * k + 1]);
        if (!name_span || !value_span) return;
        attribute.local_name = *name_span;
        attribute.value = *value_span;
        // If fewer names were found than expat reported, qualified_name keeps its default.
        if (k < written.size()) attribute.qualified_name = written[k];
        doc.attributes.push_back(attribute);
    }
    Node& node = doc.nodes[*index];
    node.namespace_id = ns;
    node.name = *local_span;
    node.first_attribute = first_attribute;
    node.attribute_count = static_cast<uint32_t>(attribute_count);
    // For now the range covers the start tag; end_element widens it to the end tag.
    node.range.end = tag_end;
    current = *index;
    ++depth;
}

void Builder::end_element() {
    close_text();
    Node& node = doc.nodes[current];
    // An empty-element tag ends where its start tag ended: expat reports no
    // bytes of its own for the end event.
    uint32_t end = event_end();
    // For "<a/>" the byte count is 0, so the range stays the start tag's own bytes.
    if (XML_GetCurrentByteCount(parser) > 0 && end > node.range.end) node.range.end = end;
    current = node.parent;
    --depth;
}

extern "C" {

void on_start_element(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(data);
    if (!b->stopped()) b->start_element(name, atts);
}

void on_end_element(void* data, const XML_Char*) {
    auto* b = static_cast<Builder*>(data);
    if (!b->stopped()) b->end_element();
}

void on_character_data(void* data, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(data);
    if (b->stopped()) return;
    // position and event_end bound this chunk in the source. An entity reference's chunk still
    // spans the reference's bytes.
    b->add_character_data(std::string_view(s, static_cast<size_t>(len)), b->position(), b->event_end());
}

void on_start_cdata(void* data) {
    auto* b = static_cast<Builder*>(data);
    if (b->stopped()) return;
    // The section joins the text before it; an empty section still makes
    // (or extends) a text node, whose range then covers the markup.
    b->add_character_data({}, b->position(), b->event_end());
}

void on_end_cdata(void* data) {
    auto* b = static_cast<Builder*>(data);
    // With no open text (a limit stopped its creation), the end is ignored.
    if (b->stopped() || b->open_text == kNoNode) return;
    Node& node = b->doc.nodes[b->open_text];
    uint32_t end = b->event_end();
    if (end > node.range.end) node.range.end = end;
}

void on_comment(void* data, const XML_Char* s) {
    auto* b = static_cast<Builder*>(data);
    if (b->stopped()) return;
    // A comment ends the text run, so text on either side of it becomes two nodes.
    b->close_text();
    uint32_t begin = b->position();
    auto index = b->add_node(NodeKind::Comment, begin);
    if (!index) return;
    auto value = b->store(s);
    if (!value) return;
    b->doc.nodes[*index].value = *value;
    b->doc.nodes[*index].range.end = b->event_end();
}

void on_processing_instruction(void* data, const XML_Char* target, const XML_Char* s) {
    auto* b = static_cast<Builder*>(data);
    if (b->stopped()) return;
    b->close_text();
    uint32_t begin = b->position();
    auto index = b->add_node(NodeKind::ProcessingInstruction, begin);
    if (!index) return;
    auto name = b->store(target);
    // A processing instruction with no data is stored with an empty value.
    auto value = b->store(s ? s : "");
    if (!name || !value) return;
    Node& node = b->doc.nodes[*index];
    node.name = *name;
    node.value = *value;
    node.range.end = b->event_end();
}

void on_start_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Any document type declaration stops the parse; the stop reason then takes precedence over
    // expat's error.
    static_cast<Builder*>(data)->stop("document type declarations are not allowed");
}

}  // extern "C"

}  // namespace

// Names are the tokens before "=" outside quoted values.
AttributeCounts count_attributes(std::string_view text, uint64_t limit) {
    AttributeCounts counts;
    size_t i = 0;
    auto skip_past = [&](std::string_view end, size_t from) {
        size_t at = text.find(end, from);
        return at == std::string_view::npos ? text.size() : at + end.size();
    };
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // The scan stops as soon as either count passes limit, so the caller learns it was exceeded
    // without reading the rest.
    while (counts.attributes <= limit && counts.namespace_declarations <= limit) {
        size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        std::string_view at = text.substr(lt);
        // Comments, CDATA sections and processing instructions are skipped whole, so an '=' inside
        // them is not counted. An unterminated one runs to the end of the text.
        if (at.starts_with("<!--")) {
            i = skip_past("-->", lt + 4);
        } else if (at.starts_with("<![CDATA[")) {
            i = skip_past("]]>", lt + 9);
        } else if (at.starts_with("<?")) {
            i = skip_past("?>", lt + 2);
        } else {
            // The last run of name bytes seen in the tag.
            size_t token_start = 0, token_end = 0;
            size_t j = lt + 1;
            while (j < text.size() && text[j] != '>') {
                const char c = text[j];
                if (c == '"' || c == '\'') {
                    const size_t close = text.find(c, j + 1);
                    j = close == std::string_view::npos ? text.size() : close + 1;
                    // After a quoted value, the token is cleared, so a stray '=' right after it
                    // counts an empty name as an attribute.
                    token_start = token_end = 0;
                } else if (c == '=') {
                    const std::string_view name = text.substr(token_start, token_end - token_start);
                    if (name == "xmlns" || name.starts_with("xmlns:"))
                        ++counts.namespace_declarations;
                    else
                        ++counts.attributes;
                    token_start = token_end = 0;
                    ++j;
                } else if (is_space(c) || c == '/') {
                    ++j;
                } else {
                    // A byte that directly follows the previous token extends it; after a space or
                    // '/' a new token begins.
                    if (token_end != j) token_start = j;
                    token_end = ++j;
                }
            }
            // This moves past '>'. If the tag ran to the end, i goes beyond the text and the next
            // find returns npos.
            i = j + 1;
        }
    }
    return counts;
}

namespace {

std::string describe_error(XML_Parser parser) {
    std::string message = XML_ErrorString(XML_GetErrorCode(parser));
    message += " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
    // expat counts columns from zero, so one is added.
    message += ", column " + std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
    return message;
}

extern "C" {
void search_count_start(void* data, const XML_Char* name, const XML_Char** atts);
void search_count_end(void* data, const XML_Char* name);
}

// The state of one streaming search for an element's first text child.
struct FirstTextSearch {
    XML_Parser parser = nullptr;
    std::string_view local_name;
    std::string_view first_text;
    uint32_t max_depth = kMaxElementDepth;
    uint32_t depth = 0;  // elements open now
    bool too_deep = false;
    enum class State : uint8_t { Idle, AwaitingFirstChild, InFirstText } state = State::Idle;
    // The cap keeps memory at the length of first_text, however long the text node is.
    std::string text;           // the first text so far, cut off past first_text's length
    bool text_too_long = false;
    bool found = false;
    bool doctype = false;

    // Anything but character data ends the text node that is being read.
    void end_text() {
        // This is a match only when the whole text node equals first_text; a longer node fails
        // through text_too_long.
        if (state == State::InFirstText && !text_too_long && text == first_text) found = true;
        state = State::Idle;
        if (found) {
            // The answer stands; the rest is only parsed for well-formedness
            // and held to the nesting bound.
            XML_SetElementHandler(parser, search_count_start, search_count_end);
            XML_SetCharacterDataHandler(parser, nullptr);
            XML_SetCdataSectionHandler(parser, nullptr, nullptr);
            XML_SetCommentHandler(parser, nullptr);
            XML_SetProcessingInstructionHandler(parser, nullptr);
        }
    }

    // False once the element just opened is one too deep: the parse stops.
    bool open_element() {
        if (depth >= max_depth) {
            too_deep = true;
            XML_StopParser(parser, XML_FALSE);
            return false;
        }
        ++depth;
        return true;
    }

    // Expat reports the end of an empty element even when its start stopped
    // the parse.
    bool close_element() {
        if (too_deep) return false;
        --depth;
        return true;
    }

    // Character data that does not follow a wanted start tag leaves the state at Idle and is
    // ignored.
    void character_data(std::string_view data) {
        if (state == State::AwaitingFirstChild) {
            state = State::InFirstText;
            text.clear();
            text_too_long = false;
        }
        if (state != State::InFirstText || text_too_long) return;
        if (text.size() + data.size() > first_text.size())
            text_too_long = true;
        else
            text.append(data);
    }
};

extern "C" {

void search_count_start(void* data, const XML_Char*, const XML_Char**) {
    static_cast<FirstTextSearch*>(data)->open_element();
}

void search_count_end(void* data, const XML_Char*) { static_cast<FirstTextSearch*>(data)->close_element(); }

void search_start_element(void* data, const XML_Char* name, const XML_Char**) {
    auto* s = static_cast<FirstTextSearch*>(data);
    // The depth check comes first, so an element that is too deep stops the parse before any state
    // changes.
    if (!s->open_element()) return;
    // A start tag ends the text node before it, which may complete a match.
    s->end_text();
    if (s->found) return;
    std::string_view qualified(name);
    const size_t sep = qualified.find(kNamespaceSeparator);
    const std::string_view local = sep == std::string_view::npos ? qualified : qualified.substr(sep + 1);
    // Only the local name is compared; the namespace is ignored.
    if (local == s->local_name) s->state = FirstTextSearch::State::AwaitingFirstChild;
}

void search_end_element(void* data, const XML_Char*) {
    auto* s = static_cast<FirstTextSearch*>(data);
    // When a start tag that was too deep stopped the parse, this skips the decrement for an
    // element that was never counted.
    if (s->close_element()) s->end_text();
}

void search_character_data(void* data, const XML_Char* text, int len) {
    static_cast<FirstTextSearch*>(data)->character_data(std::string_view(text, static_cast<size_t>(len)));
}

// An empty CDATA section still makes a text node.
void search_start_cdata(void* data) { static_cast<FirstTextSearch*>(data)->character_data({}); }

void search_comment(void* data, const XML_Char*) { static_cast<FirstTextSearch*>(data)->end_text(); }

void search_processing_instruction(void* data, const XML_Char*, const XML_Char*) {
    static_cast<FirstTextSearch*>(data)->end_text();
}

void search_start_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<FirstTextSearch*>(data);
    s->doctype = true;
    XML_StopParser(s->parser, XML_FALSE);
}

}  // extern "C"

}  // namespace

Result<bool, SearchError> has_element_with_first_text(std::string_view text, std::string_view local_name,
                                                      std::string_view first_text, uint32_t max_depth) {
    // SearchError's flag is false for every refusal except the nesting bound, which sets it to
    // true.
    auto refused = [](std::string message) { return fail(SearchError{false, std::move(message)}); };
    // XML_Parse takes an int length, so longer text cannot be passed in one call.
    if (text.size() > static_cast<size_t>(INT_MAX)) return refused("XML document is too large");
    FirstTextSearch search;
    ParserPtr parser = new_parser(&search, search_start_doctype);
    if (!parser) return refused("XML parser cannot be created");
    search.parser = parser.get();
    search.local_name = local_name;
    search.first_text = first_text;
    search.max_depth = max_depth;
    XML_SetElementHandler(search.parser, search_start_element, search_end_element);
    XML_SetCharacterDataHandler(search.parser, search_character_data);
    XML_SetCdataSectionHandler(search.parser, search_start_cdata, nullptr);
    XML_SetCommentHandler(search.parser, search_comment);
    XML_SetProcessingInstructionHandler(search.parser, search_processing_instruction);
    XML_Status status = XML_Parse(search.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    // Stopping the parser also makes XML_Parse fail, so the doctype and depth reasons are checked
    // before expat's status.
    if (search.doctype) return refused("document type declarations are not allowed");
    if (search.too_deep) return fail(SearchError{true, too_deep_message(max_depth)});
    if (status != XML_STATUS_OK) return refused(describe_error(search.parser));
    // A well-formed document with no matching element gives false.
    return search.found;
}

Result<Document, std::string> parse(std::string_view text, const ParseOptions& options) {
    if (text.size() > static_cast<size_t>(INT_MAX)) return fail(std::string("XML document is too large"));
    // The pre-scan refuses oversized documents before expat allocates anything for their
    // attributes.
    const AttributeCounts written = count_attributes(text, options.max_attributes);
    if (written.attributes > options.max_attributes)
        return fail("XML document has more than " + std::to_string(options.max_attributes) + " attributes");
    if (written.namespace_declarations > options.max_attributes)
        return fail("XML document has more than " + std::to_string(options.max_attributes) +
                    " namespace declarations");
    Builder b;
    ParserPtr parser = new_parser(&b, on_start_doctype);
    if (!parser) return fail(std::string("XML parser cannot be created"));
    b.parser = parser.get();
    b.text = text;
    b.max_nodes = options.max_nodes;
    b.max_depth = options.max_depth;
    // Every node but text starts with "<", and text lies between them: the
    // count bounds the tree, so it is allocated once.
    uint64_t markup = static_cast<uint64_t>(std::count(text.begin(), text.end(), '<'));
    // For "<a>x</a>", markup is 2 and the reserve is 6, capped at max_nodes + 1 to allow for the
    // root.
    b.doc.nodes.reserve(static_cast<size_t>(std::min<uint64_t>(2 * markup + 2, uint64_t{options.max_nodes} + 1)));
    // Names and values never hold more than the text: one allocation.
    b.doc.strings.reserve(text.size());
    // The root node at index 0 spans the whole text and parents the top-level nodes.
    b.doc.nodes.push_back(Node{});
    b.doc.nodes[0].range = {0, static_cast<uint32_t>(text.size())};

    XML_SetElementHandler(b.parser, on_start_element, on_end_element);
    XML_SetCharacterDataHandler(b.parser, on_character_data);
    XML_SetCdataSectionHandler(b.parser, on_start_cdata, on_end_cdata);
    XML_SetCommentHandler(b.parser, on_comment);
    XML_SetProcessingInstructionHandler(b.parser, on_processing_instruction);

    XML_Status status = XML_Parse(b.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    // A recorded stop reason takes precedence, because the stop itself also makes the status fail.
    if (b.stop_reason) return fail(std::move(*b.stop_reason));
    if (status != XML_STATUS_OK) return fail(describe_error(b.parser));
    return std::move(b.doc);
}

}  // namespace lumret::xml

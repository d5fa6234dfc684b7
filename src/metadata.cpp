// The XMP metadata packet: decoding, preflight, parsing, the RDF grammar
// XMP allows, the property model and the facts the driver reads; the
// predefined and extension schemas with their value types, dates and integers.

#include "metadata.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "platform/utf8.h"

namespace lumret::metadata {

namespace {

using xml::NodeIndex;
using xml::NodeKind;

// Nesting deeper than this is refused, before parsing and again on the tree.
constexpr uint32_t kMaxNestingDepth = 128;
// A larger tree fails to parse.
constexpr uint32_t kMaxXmlNodes = 100000;
// So do more attributes: the parser's work per attribute is large, and no
// real packet comes near this.
constexpr uint32_t kMaxXmlAttributes = 100000;

using Check = std::optional<std::string>;  // an error text, or nothing

// The steps, in the order parse_xmp runs them.
bool raw_bytes_look_utf8(std::string_view bytes);
// Takes the text by non-const reference: when the first parse fails, control characters in it are
// rewritten to spaces before the retry, and the later steps read this same text, so the byte
// ranges stored in the tree keep matching the bytes they index.
Result<xml::Document, std::string> parse_tree(std::string& text);
Check validate_xml_depth(const xml::Document& doc);
// The xpacket argument is filled as the search passes xpacket processing instructions; a later one
// overwrites an earlier one and one with empty data clears it, so it reflects the last one met
// before the search stopped.
std::optional<NodeIndex> find_xmp_root(const xml::Document& doc, std::optional<std::string_view>& xpacket);
// CDATA is checked before the grammar walk, so a packet with a stray CDATA section fails with the
// CDATA message even if its RDF would also be refused.
Check validate_cdata_usage(const xml::Document& doc, NodeIndex rdf, std::string_view text);
Check validate_rdf_grammar(const xml::Document& doc, NodeIndex rdf, std::string_view text);
// Receives the root and xpacket data found by find_xmp_root; it is called only after both
// validations have passed on that root.
XmpMetadata collect_facts(const xml::Document& doc, NodeIndex root, std::string_view text,
                          std::optional<std::string_view> xpacket);

}  // namespace

// ---------------------------------------------------------------------------
// The pipeline

Result<XmpMetadata, std::string> parse_xmp(std::string_view bytes) { return parse_xmp_consuming(std::string(bytes)); }

// Each step either fails the whole parse with a message or hands its result to the next: decode,
// preflight, parse, tree depth, root search, CDATA, grammar, facts. The tree and text built here
// are what every later step reads, and both live until the facts are collected.
Result<XmpMetadata, std::string> parse_xmp_consuming(std::string&& bytes) {
    // Taken from the raw bytes before decoding, because decoding removes byte-order marks and
    // converts UTF-16 and UTF-32 to UTF-8, after which the original encoding can no longer be
    // seen.
    bool is_utf8 = raw_bytes_look_utf8(bytes);
    std::string text = decode_xmp_bytes_consuming(std::move(bytes));
    // The text scan refuses deep nesting, DTDs and unterminated constructs before the parser
    // allocates any node for them.
    if (Check error = preflight_xml_depth(text)) return fail(std::move(*error));
    // Parsing may rewrite `text` in place and scan it again; see parse_tree.
    auto tree = parse_tree(text);
    if (!tree) return fail(std::move(tree).error());
    const xml::Document& doc = tree.value();
    // Checked again on the built tree: the text scan counts tags by their shape only, and
    // parse_tree may have rewritten the text and rescanned it, so the tree's own element depth is
    // the figure that counts.
    if (Check error = validate_xml_depth(doc)) return fail(std::move(*error));

    std::optional<std::string_view> xpacket;
    std::optional<NodeIndex> root = find_xmp_root(doc, xpacket);
    // A packet with no rdf:RDF is not an error: it yields empty metadata that keeps only the
    // encoding fact, and none of the later validations run.
    if (!root) {
        XmpMetadata empty;
        empty.is_utf8 = is_utf8;
        return empty;
    }
    if (Check error = validate_cdata_usage(doc, *root, text)) return fail(std::move(*error));
    // The grammar walk assumes CDATA has already been limited to ignored iX:changes properties,
    // which it then skips at top level.
    if (Check error = validate_rdf_grammar(doc, *root, text)) return fail(std::move(*error));

    // is_utf8 is set after collect_facts because collect_facts builds its result from a fresh
    // XmpMetadata.
    XmpMetadata m = collect_facts(doc, *root, text, xpacket);
    m.is_utf8 = is_utf8;
    return m;
}

namespace {

// ---------------------------------------------------------------------------
// Text helpers

uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Both bounds are inclusive: in_range(b, 0x80, 0xBF) accepts exactly the UTF-8 continuation bytes.
bool in_range(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// ---------------------------------------------------------------------------
// Step 1: decoding the stream bytes into UTF-8 text

enum class Encoding : uint8_t { Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le };

// The result of sniffing the first bytes: the encoding, and how many leading bytes form its
// byte-order mark.
struct Detected {
    Encoding encoding;
    // Zero when the encoding was inferred from the placement of zero bytes rather than from a
    // mark; those bytes are part of the text and must be decoded.
    size_t skip;
};

// Without a mark the guess assumes the text starts with an ASCII character such as '<', so the
// zero bytes around it give the width and byte order. Examples: "<\0\0\0" gives UTF-32
// little-endian and "\0<" gives UTF-16 big-endian. The four-byte tests run first because "<\0\0\0"
// would also pass the two-byte little-endian test.
Detected detect_encoding(std::string_view bytes) {
    size_t n = bytes.size();
    auto b = [&](size_t i) { return byte_at(bytes, i); };
    if (n >= 4) {
        if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) return {Encoding::Utf32Be, 4};
        // Three leading zero bytes, as in "\0\0\0<". This also catches four zero bytes, which are
        // then decoded as U+0000.
        if (b(0) == 0 && b(1) == 0 && b(2) == 0) return {Encoding::Utf32Be, 0};
        // FF FE 00 00 is tested here, before the two-byte tests, since its first two bytes alone
        // would read as a UTF-16 little-endian mark.
        if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) return {Encoding::Utf32Le, 4};
        if (b(0) != 0 && b(1) == 0 && b(2) == 0) return {Encoding::Utf32Le, 0};
    }
    if (n >= 2) {
        if (b(0) == 0xFE && b(1) == 0xFF) return {Encoding::Utf16Be, 2};
        // A zero byte followed by a non-zero one, as in "\0<": a big-endian UTF-16 ASCII
        // character.
        if (b(0) == 0 && b(1) != 0) return {Encoding::Utf16Be, 0};
        if (b(0) == 0xFF && b(1) == 0xFE) return {Encoding::Utf16Le, 2};
        if (b(0) != 0 && b(1) == 0) return {Encoding::Utf16Le, 0};
    }
    // The UTF-8 mark is tested last; with no mark and no zero-byte pattern the text is taken as
    // UTF-8, which includes every input shorter than two bytes.
    if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return {Encoding::Utf8, 3};
    return {Encoding::Utf8, 0};
}

// Assembles each 32-bit unit most significant byte first: for little-endian input the bytes are
// read from i+3 down to i. Example: 3C 00 00 00 read little-endian gives 0x3C, the character '<'.
std::string decode_utf32(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // Only whole four-byte units are decoded in the loop; a tail of one to three bytes is handled
    // after it.
    size_t whole = bytes.size() / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) {
        uint32_t unit = 0;
        for (size_t k = 0; k < 4; ++k) {
            size_t at = big_endian ? i + k : i + 3 - k;
            unit = (unit << 8) | byte_at(bytes, at);
        }
        // Values beyond U+10FFFF and UTF-16 surrogate values are not characters and become the
        // replacement character instead of being encoded.
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) unit = utf8::kReplacement;
        utf8::append(out, unit);
    }
    // A leftover tail of 1 to 3 bytes yields a single replacement character, not one per byte.
    if (whole != bytes.size()) utf8::append(out, utf8::kReplacement);
    return out;
}

// Windows-1252 for the bytes 80 to 9F; its undefined positions read as a space.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0020, 0x017D, 0x0020, 0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178,
};

// Counts the high-order one bits: 0x7F gives 0, 0xC3 gives 2, 0xE2 gives 3 and 0xFF gives 8. The
// bound ends the loop after the eighth bit.
int leading_ones(uint8_t b) {
    int n = 0;
    while (n < 8 && (b & (0x80 >> n))) ++n;
    return n;
}

// Bytes that are not UTF-8 are taken as Windows-1252 or Latin-1, keeping
// the runs that are shaped like UTF-8 sequences.
std::string repair_invalid_utf8(std::string_view bytes) {
    // Each byte is classified once: ASCII is copied, 80 to 9F goes through the table, A0 to BF
    // becomes the code point of the same value, and a lead byte is copied with its whole sequence
    // or taken alone.
    std::string repaired;
    repaired.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = byte_at(bytes, i);
        if (b < 0x80) {
            repaired.push_back(static_cast<char>(b));
            ++i;
        } else if (b <= 0x9F) {
            // The table is indexed by the byte minus 0x80, so it covers exactly these 32 bytes.
            utf8::append(repaired, kWindows1252High[b - 0x80]);
            ++i;
        } else if (b <= 0xBF) {
            // A stray continuation byte is read as Latin-1: byte A9 becomes U+00A9, written as two
            // UTF-8 bytes.
            utf8::append(repaired, b);
            ++i;
        } else {
            // The count of leading ones is the sequence length the lead byte claims; the run is
            // copied only if it fits in the input and every following byte is a continuation byte.
            // Example: C3 A9 is copied; in C3 41 the C3 becomes U+00C3 and 41 is read next as
            // ASCII. Only the shape is checked, not overlong forms or the code point range.
            size_t n = static_cast<size_t>(leading_ones(b));
            bool whole = i + n <= bytes.size();
            for (size_t k = 1; whole && k < n; ++k) whole = in_range(byte_at(bytes, i + k), 0x80, 0xBF);
            if (whole) {
                repaired.append(bytes.substr(i, n));
                i += n;
            } else {
                utf8::append(repaired, b);
                ++i;
            }
        }
    }
    return repaired;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Expects a character that is_hex_digit accepted; anything else falls to the last line and gives
// an unrelated number.
uint32_t hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

// The C0 controls except tab (9), line feed (10) and carriage return (13), plus DEL (127).
bool is_refused_control(uint32_t cp) {
    return cp <= 8 || cp == 11 || cp == 12 || (cp >= 14 && cp <= 31) || cp == 127;
}

// The length of a character reference at `i` to a refused control
// character ("&#x" and 1-4 hex digits, or "&#" and 1-5 decimal digits, then
// ";"), or 0.
size_t control_reference_length(std::string_view text, size_t i) {
    // Only a reference whose value is one of those controls is measured. Examples: "&#x1F;" gives
    // 6, "&#7;" gives 4 and "&#65;" gives 0 because 65 is not refused. An upper-case "&#X" is read
    // as decimal, meets 'X' with no digits and gives 0.
    if (text.compare(i, 2, "&#") != 0) return 0;
    bool hex = i + 2 < text.size() && text[i + 2] == 'x';
    size_t digits_begin = i + (hex ? 3 : 2);
    size_t max_digits = hex ? 4 : 5;
    size_t j = digits_begin;
    uint32_t value = 0;
    // The loop may take one digit more than allowed, so an over-long run such as five hex digits
    // is detected and rejected rather than having its first four read as the value. With at most
    // six decimal digits the value stays far below the uint32_t limit.
    while (j < text.size() && j - digits_begin < max_digits + 1 && (hex ? is_hex_digit(text[j]) : is_decimal_digit(text[j]))) {
        value = value * (hex ? 16 : 10) + (hex ? hex_value(text[j]) : static_cast<uint32_t>(text[j] - '0'));
        ++j;
    }
    size_t digits = j - digits_begin;
    // The ';' must follow the digits directly; "&#x1F " or a reference cut off at the end of the
    // text gives 0.
    if (digits == 0 || digits > max_digits || j >= text.size() || text[j] != ';') return 0;
    return is_refused_control(value) ? j + 1 - i : 0;
}

}  // namespace

// Control characters, raw or as references, become spaces: XML refuses them
// and producers write them anyway.
// Rewrites in place: a reference is never shorter than its space, so the
// text only shrinks.
void repair_xml_controls_in_place(std::string& text) {
    // Writes through `out` while reading through `i`; each step consumes at least one byte and
    // writes at most one, so `out` never passes `i` and no unread byte is overwritten.
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '&') {
            // A whole reference collapses to one space: "&#x0B;", six bytes, becomes " ".
            if (size_t n = control_reference_length(text, i)) {
                text[out++] = ' ';
                i += n;
                continue;
            }
        }
        uint8_t b = static_cast<uint8_t>(c);
        // Bytes at or above 0x80 pass unchanged, so multi-byte UTF-8 sequences are never broken;
        // only single-byte controls are replaced, one space each.
        bool control = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
        text[out++] = control ? ' ' : c;
        ++i;
    }
    // Drops the tail left over after references were shortened.
    text.resize(out);
}

std::string repair_xml_controls(std::string_view text) {
    std::string out(text);
    repair_xml_controls_in_place(out);
    return out;
}

// The copying form: the view is copied into a string that the consuming form may then reuse or
// release.
std::string decode_xmp_bytes(std::string_view bytes) { return decode_xmp_bytes_consuming(std::string(bytes)); }

// Each stage's input is released as soon as its output exists.
std::string decode_xmp_bytes_consuming(std::string&& bytes) {
    // Swapping with an empty string releases the buffer, which clear() alone may keep, so at most
    // two copies of a large packet are alive at a time.
    auto release = [](std::string& s) { std::string().swap(s); };
    // Sniffing reads only the first four bytes; the encoding it finds decides which decoder sees
    // the bytes after the mark.
    const Detected d = detect_encoding(bytes);
    std::string text;
    switch (d.encoding) {
        // The UTF-16 and UTF-32 paths decode from a view past the mark and do not run the control
        // repair; within parse_xmp, controls in such text are left for the retry in parse_tree.
        case Encoding::Utf32Be: text = decode_utf32(std::string_view(bytes).substr(d.skip), true); break;
        case Encoding::Utf32Le: text = decode_utf32(std::string_view(bytes).substr(d.skip), false); break;
        case Encoding::Utf16Be: text = utf8::from_utf16(std::string_view(bytes).substr(d.skip), true); break;
        case Encoding::Utf16Le: text = utf8::from_utf16(std::string_view(bytes).substr(d.skip), false); break;
        case Encoding::Utf8: {
            // The UTF-8 mark is erased in place so valid input can be returned without another
            // copy.
            bytes.erase(0, d.skip);
            // Valid UTF-8 is returned untouched, control characters included; within parse_xmp
            // these reach the parser and are repaired only if that parse fails.
            if (utf8::is_valid(bytes)) return std::move(bytes);
            // Invalid UTF-8 goes through the byte repair, then utf8::lossy, then the control
            // repair, so text that needed repair has its controls replaced before the first parse.
            std::string repaired = repair_invalid_utf8(bytes);
            release(bytes);
            text = utf8::lossy(repaired);
            release(repaired);
            repair_xml_controls_in_place(text);
            return text;
        }
    }
    // Reached by the UTF-16 and UTF-32 cases; the UTF-8 case returns from inside the switch.
    return text;
}

// ---------------------------------------------------------------------------
// Step 2: the preflight scan, one forward pass before any parse

namespace {

// Shared by the text scan and the tree check, so both refuse with the same message.
std::string nesting_depth_message() {
    return "XMP XML nesting depth exceeds " + std::to_string(kMaxNestingDepth);
}

// The position of the first ">" at or after `from` that no quoted run
// encloses, or npos.
size_t find_tag_end(std::string_view text, size_t from, size_t limit) {
    // `quote` holds the quote character that opened the current quoted run, or 0 outside one; a
    // '>' inside quotes is passed over. Example: in `<a b=">">` the first '>' is quoted and the
    // last one is returned. `limit` is exclusive.
    char quote = 0;
    for (size_t i = from; i < limit; ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Only the four XML whitespace bytes; a form feed or vertical tab is not blank here.
bool is_tag_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Looks back from the closing '>' past blanks for a '/'. Examples: "<a/>" and "<a / >" are
// self-closing; "<a>" is not, and neither is "</a>", whose byte before '>' is 'a'.
bool tag_is_self_closing(std::string_view text, size_t open, size_t close) {
    // "<>" has nothing between the brackets and cannot be self-closing.
    if (close <= open + 1) return false;
    size_t i = close;
    while (i > open + 1 && is_tag_blank(text[i - 1])) --i;
    return i > open + 1 && text[i - 1] == '/';
}

}  // namespace

// Tracks the element depth with a counter only, never matching names: an opening tag adds one, a
// closing tag subtracts one, and self-closing tags leave it alone. Comments, CDATA and processing
// instructions are skipped whole so a '<' inside them is not read as a tag. It returns nothing
// once no '<' remains, whatever the depth then is.
std::optional<std::string> preflight_xml_depth(std::string_view text) {
    uint32_t depth = 0;
    size_t pos = 0;
    // Comments, CDATA sections and processing instructions without their closing marker all give
    // this message.
    const std::string unterminated = "unterminated XML construct";
    while (true) {
        size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) return std::nullopt;
        std::string_view at = text.substr(lt);
        // The end marker is searched after the opening one, so in "<!-->" the opener's dashes are
        // not taken as the closer and the comment stays unterminated.
        if (at.size() >= 4 && at.starts_with("<!--")) {
            size_t end = text.find("-->", lt + 4);
            if (end == std::string_view::npos) return unterminated;
            pos = end + 3;
        } else if (at.size() >= 9 && at.starts_with("<![CDATA[")) {
            size_t end = text.find("]]>", lt + 9);
            if (end == std::string_view::npos) return unterminated;
            pos = end + 3;
        } else if (at.size() >= 2 && at.starts_with("<?")) {
            size_t end = text.find("?>", lt + 2);
            if (end == std::string_view::npos) return unterminated;
            pos = end + 2;
        } else if (at.starts_with("<!")) {
            return std::string("DTD and XML declarations other than comments or CDATA are disabled");
        } else {
            // A '<' as the very last byte cannot start a tag.
            if (lt + 1 >= text.size()) return std::string("unterminated XML tag");
            // The tag end is searched with quote tracking so a '>' inside an attribute value does
            // not end the tag early.
            size_t gt = find_tag_end(text, lt + 1, text.size());
            if (gt == std::string_view::npos) return std::string("unterminated XML tag");
            bool self_closing = tag_is_self_closing(text, lt, gt);
            // A closing tag lowers the count but never below zero, so stray closing tags do not
            // earn extra depth for later tags.
            if (text[lt + 1] == '/') {
                if (depth > 0) --depth;
            } else if (!self_closing) {
                // Example: with a limit of 128, the 129th nested opening tag fails, while 128
                // nested elements pass.
                if (++depth > kMaxNestingDepth) return nesting_depth_message();
            }
            pos = gt + 1;
        }
    }
}


// ---------------------------------------------------------------------------
// Tree helpers

namespace {

// Namespace-aware: it compares the resolved URI, not the prefix, so any prefix bound to the RDF
// namespace matches.
bool is_rdf(const xml::Document& doc, NodeIndex node, std::string_view local) {
    return doc.is_named(node, kRdfNamespace, local);
}

// Matched by namespace URI and local name, so an xml:lang attribute is recognised whatever prefix
// resolves to the XML namespace.
bool is_xml_lang(const xml::Document& doc, const xml::Attribute& a) {
    auto ns = doc.namespace_uri(a);
    return ns && *ns == kXmlNamespace && doc.local_name(a) == "lang";
}

// Reads the node's own attribute only; a language set on an ancestor is not inherited here.
std::optional<std::string_view> xml_lang_of(const xml::Document& doc, NodeIndex node) {
    for (const auto& a : doc.attributes_of(node))
        if (is_xml_lang(doc, a)) return doc.value(a);
    return std::nullopt;
}

// An inverted range or one running past the text gives an empty view instead of a slice.
std::string_view byte_range_text(std::string_view text, xml::ByteRange range) {
    if (range.begin > range.end || range.end > text.size()) return {};
    return text.substr(range.begin, range.end - range.begin);
}

// Step 4: nesting depth of the parsed tree.
Check validate_xml_depth(const xml::Document& doc) {
    // Depth-first with an explicit stack, so a deep tree cannot exhaust the call stack. The
    // document node has depth 0 and each element one more than its parent; text and other
    // non-elements keep their parent's depth. Example: x:xmpmeta under the document node has depth
    // 1 and its rdf:RDF depth 2.
    std::vector<std::pair<NodeIndex, uint32_t>> stack{{xml::Document::root(), 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        // The test is made when a node is popped, so the first node found deeper than the limit
        // ends the walk with the error.
        if (depth > kMaxNestingDepth) return nesting_depth_message();
        for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
            stack.emplace_back(c, doc.is_element(c) ? depth + 1 : depth);
    }
    return std::nullopt;
}

// The children are pushed and the new run reversed, so popping from the back visits them in
// document order.
void push_children_reversed(const xml::Document& doc, NodeIndex node, std::vector<NodeIndex>& stack) {
    size_t first = stack.size();
    for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
        stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

// Step 5: the first rdf:RDF element in document order. The xpacket data
// seen on the way is remembered; x:xmpmeta confines the search to itself.
std::optional<NodeIndex> find_xmp_root(const xml::Document& doc, std::optional<std::string_view>& xpacket) {
    // A pre-order walk in document order; the first rdf:RDF met is the root, wherever it is
    // nested.
    std::vector<NodeIndex> stack;
    push_children_reversed(doc, xml::Document::root(), stack);
    while (!stack.empty()) {
        NodeIndex node = stack.back();
        stack.pop_back();
        switch (doc.kind(node)) {
            case NodeKind::ProcessingInstruction:
                // Both the opening and the closing xpacket instruction match by name, so whichever
                // is met last before the root is the one remembered.
                if (doc.local_name(node) == "xpacket") {
                    std::string_view data = doc.value(node);
                    // An instruction with no data resets the remembered value.
                    xpacket = data.empty() ? std::nullopt : std::optional<std::string_view>(data);
                }
                continue;
            case NodeKind::Element: break;
            // Text, comments and any other node kind neither stop nor steer the search.
            default: continue;
        }
        if (is_rdf(doc, node, "RDF")) return node;
        // Clearing the stack drops every pending node outside this element, so once an x:xmpmeta
        // (or xapmeta) element is entered only its own subtree is searched; if it holds no rdf:RDF
        // the result is nothing even when one exists elsewhere in the document.
        if (doc.is_named(node, kXmpMetaNamespace, "xmpmeta") || doc.is_named(node, kXmpMetaNamespace, "xapmeta"))
            stack.clear();
        push_children_reversed(doc, node, stack);
    }
    return std::nullopt;
}

// The offsets of the CDATA sections between `start` and `end`, comments and
// tags (with their quoted values) skipped.
std::vector<size_t> cdata_positions(std::string_view text, size_t start, size_t end) {
    // Scans the raw text: each "<![CDATA[" whose '<' lies at or after `start` and before `end` is
    // recorded. Comments are skipped whole and tags are skipped with quote tracking, so the marker
    // inside a comment or an attribute value is not counted.
    std::vector<size_t> positions;
    end = std::min(end, text.size());
    // `bounded` keeps the '<' and end-marker searches from looking past `end`; a comment or CDATA
    // section whose closer lies beyond it stops the scan with the positions found so far.
    std::string_view bounded = text.substr(0, end);
    size_t i = start;
    while (i < end) {
        size_t lt = bounded.find('<', i);
        if (lt == std::string_view::npos) break;
        std::string_view at = text.substr(lt);
        if (at.starts_with("<!--")) {
            size_t close = bounded.find("-->", lt + 4);
            if (close == std::string_view::npos) break;
            i = close + 3;
        } else if (at.starts_with("<![CDATA[")) {
            positions.push_back(lt);
            size_t close = bounded.find("]]>", lt + 9);
            if (close == std::string_view::npos) break;
            i = close + 3;
        } else {
            // Any other '<' is treated as a tag, processing instructions included; its '>' is
            // searched in the whole text, so a tag crossing `end` moves `i` past it and ends the
            // loop.
            size_t gt = find_tag_end(text, lt + 1, text.size());
            if (gt == std::string_view::npos) break;
            i = gt + 1;
        }
    }
    return positions;
}

// Element children in document order; text, comments and instructions are dropped.
std::vector<NodeIndex> element_children(const xml::Document& doc, NodeIndex node) {
    std::vector<NodeIndex> out;
    for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
        if (doc.is_element(c)) out.push_back(c);
    return out;
}

// The qualified name of an element as written after its "<". The iX:changes
// test does not end the name at a form feed; the prefix reading does.
std::optional<std::string_view> written_element_name(const xml::Document& doc, NodeIndex node, std::string_view text,
                                                     bool form_feed_ends = true) {
    // The name is read from the source bytes of the element's range, so it is the prefix as the
    // producer wrote it, not as namespace resolution gives it. Example: "<dc:title
    // xml:lang='x-default'>" gives "dc:title".
    std::string_view source = byte_range_text(text, doc.node(node).range);
    // A range that does not start at '<' cannot be an element's start tag, so no name is read.
    if (source.empty() || source[0] != '<') return std::nullopt;
    size_t end = 1;
    while (end < source.size()) {
        char c = source[end];
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>') break;
        if (c == '\f' && form_feed_ends) break;
        ++end;
    }
    return source.substr(1, end - 1);
}

}  // namespace

bool is_ignored_ix_changes_property(const xml::Document& doc, NodeIndex node, std::string_view text) {
    // The test is on the written prefix "iX", not on a namespace URI: any namespace bound to that
    // prefix qualifies and the same namespace under another prefix does not. With form feeds not
    // ending the name, "<iX:changes" followed by a form feed reads a longer name and is not
    // ignored.
    if (!doc.is_element(node) || written_element_name(doc, node, text, false) != "iX:changes") return false;
    // Only xml:lang attributes are allowed on an ignored iX:changes; any other attribute makes it
    // an ordinary property.
    for (const auto& a : doc.attributes_of(node))
        if (!is_xml_lang(doc, a)) return false;
    // An element or processing-instruction child makes it ignored; text alone does not.
    for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling) {
        NodeKind k = doc.kind(c);
        if (k == NodeKind::Element || k == NodeKind::ProcessingInstruction) return true;
    }
    const auto& range = doc.node(node).range;
    // Failing that, a CDATA section anywhere inside its range makes it ignored, which is what lets
    // validate_cdata_usage accept that CDATA.
    return !cdata_positions(text, range.begin, range.end).empty();
}

// Only direct children of rdf:RDF named rdf:Description; typed top-level nodes are not returned,
// and the grammar walk refuses them anyway.
std::vector<NodeIndex> top_level_descriptions(const xml::Document& doc, NodeIndex root) {
    std::vector<NodeIndex> out;
    for (NodeIndex c = doc.node(root).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
        if (is_rdf(doc, c, "Description")) out.push_back(c);
    return out;
}

namespace {

// Step 6: CDATA sections are refused except inside ignored iX:changes
// properties of top-level descriptions.
Check validate_cdata_usage(const xml::Document& doc, NodeIndex rdf, std::string_view text) {
    // First gathers the ranges of the ignored iX:changes properties of every top-level
    // description; these are the only places CDATA may appear.
    std::vector<xml::ByteRange> allowed;
    for (NodeIndex description : top_level_descriptions(doc, rdf))
        for (NodeIndex property : element_children(doc, description))
            if (is_ignored_ix_changes_property(doc, property, text)) allowed.push_back(doc.node(property).range);
    // Sibling ranges come in document order and do not overlap.
    const auto& range = doc.node(rdf).range;
    // upper_bound finds the first range beginning after the position, so the range before it is
    // the only one that can contain it. Example: with ranges [10,50) and [60,90), position 70
    // finds the end, steps back to [60,90) and is inside; position 55 steps back to [10,50), is
    // outside, and the packet fails.
    for (size_t position : cdata_positions(text, range.begin, range.end)) {
        auto after = std::upper_bound(allowed.begin(), allowed.end(), position,
                                      [](size_t p, const xml::ByteRange& r) { return p < r.begin; });
        bool inside = after != allowed.begin() && position < std::prev(after)->end;
        if (!inside) return std::string("CDATA nodes are not accepted by the XMP 2004 RDF parser");
    }
    return std::nullopt;
}

}  // namespace
// ---------------------------------------------------------------------------
// Step 7: the RDF grammar that XMP allows

namespace {

// Classification of RDF names for the grammar walk; anything outside the RDF namespace, and every
// RDF name not listed here (rdf:value, rdf:type, rdf:Bag and so on), is kOther.
enum RdfTerm : uint8_t {
    kOther = 0,
    kRdf = 1,
    kId = 2,
    kAbout = 3,
    kParseType = 4,
    kResource = 5,
    kNodeId = 6,
    kDatatype = 7,
    kDescription = 8,
    kLi = 9,
    kWithdrawn = 10,
};

uint8_t rdf_term(std::optional<std::string_view> ns, std::string_view local) {
    if (!ns || *ns != kRdfNamespace) return kOther;
    if (local == "RDF") return kRdf;
    if (local == "ID") return kId;
    if (local == "about") return kAbout;
    if (local == "parseType") return kParseType;
    if (local == "resource") return kResource;
    if (local == "nodeID") return kNodeId;
    if (local == "datatype") return kDatatype;
    if (local == "Description") return kDescription;
    if (local == "li") return kLi;
    // The three withdrawn RDF names share one code; no rule below accepts it, so they are refused
    // wherever they appear as node or property attributes.
    if (local == "bagID" || local == "aboutEach" || local == "aboutEachPrefix") return kWithdrawn;
    return kOther;
}

// An unprefixed ID or about attribute counts as rdf:ID or rdf:about when its element is in the RDF
// namespace. Example: <rdf:Description about="..."> is read as rdf:about; on a typed node the same
// attribute stays kOther and, having no namespace, is then refused as a property.
uint8_t rdf_attribute_term(const xml::Document& doc, NodeIndex element, const xml::Attribute& a) {
    auto ns = doc.namespace_uri(a);
    std::string_view local = doc.local_name(a);
    if (!ns && (local == "ID" || local == "about")) {
        auto element_ns = doc.namespace_uri(element);
        if (element_ns && *element_ns == kRdfNamespace) return rdf_term(kRdfNamespace, local);
    }
    return rdf_term(ns, local);
}

// Requires the RDF namespace explicitly, so the unprefixed reading of rdf_attribute_term does not
// apply.
bool is_rdf_attribute(const xml::Document& doc, const xml::Attribute& a, std::string_view local) {
    auto ns = doc.namespace_uri(a);
    return ns && *ns == kRdfNamespace && doc.local_name(a) == local;
}

// Wider than XML whitespace; a text node made only of these characters is allowed between RDF
// elements.
bool is_rdf_whitespace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

// An empty text counts as whitespace. Code points are decoded one by one, so multi-byte space
// characters are recognised.
bool text_is_whitespace(std::string_view text) {
    for (size_t i = 0; i < text.size();)
        if (!is_rdf_whitespace(utf8::next_code_point(text, i))) return false;
    return true;
}

// Root is the state shared by all top-level descriptions, Struct admits rdf:value, Array admits
// rdf:li, and Leaf admits neither.
enum class StateKind : uint8_t { Root = 0, Struct = 1, Array = 2, Leaf = 255 };

using NamePair = std::pair<std::string_view, std::string_view>;

// What the walk remembers about one node while its content is checked.
struct RdfNodeState {
    // The (namespace, local name) pairs of the properties or fields already registered, for the
    // duplicate test.
    std::set<NamePair> children;
    // Qualifier names, kept apart from children because a leaf's attributes are qualifiers while a
    // structure's are fields.
    std::set<NamePair> qualifiers;
    // The state of an rdf:value child, attached when that child's frame finishes and merged by
    // fixup_qualified_value.
    std::unique_ptr<RdfNodeState> value;
    StateKind kind = StateKind::Leaf;

    explicit RdfNodeState(StateKind k) : kind(k) {}

    // Registers a property or field; answers whether it was rdf:value.
    Result<bool, std::string> add_child(std::optional<std::string_view> ns, std::string_view local) {
        // Namespace-less names are refused here, for attributes and elements alike.
        if (!ns) return fail("property \"" + std::string(local) + "\" has no XML namespace");
        // The legacy Dublin Core namespace is mapped first, so the same name in both namespaces
        // counts as a duplicate.
        std::string_view uri = *ns == kLegacyDublinCoreNamespace ? kDublinCoreNamespace : *ns;
        bool is_value = false;
        // rdf:li is not recorded in `children`, since an array holds any number of items.
        if (uri == kRdfNamespace && local == "li") {
            if (kind != StateKind::Array) return fail(std::string("misplaced rdf:li element"));
            return false;
        }
        // rdf:value is allowed only inside a structure and is recorded like any field, so a second
        // one is a duplicate.
        if (uri == kRdfNamespace && local == "value") {
            if (kind != StateKind::Struct) return fail(std::string("misplaced rdf:value element"));
            is_value = true;
        }
        // Because all top-level descriptions share the root state, a property given in two
        // descriptions, or as an attribute in one and an element in another, is refused here.
        if (!children.emplace(uri, local).second)
            return fail("XMP property {" + std::string(uri) + "}" + std::string(local) + " is declared more than once");
        return is_value;
    }

    // Qualifier names arrive already resolved; a second qualifier of the same name fails.
    Check add_qualifier(std::string_view ns, std::string_view local) {
        if (!qualifiers.emplace(ns, local).second)
            return "duplicate qualifier {" + std::string(ns) + "}" + std::string(local);
        return std::nullopt;
    }

    // A structure with an rdf:value: its value's qualifiers and its own
    // fields all qualify that value, so none may repeat.
    Check fixup_qualified_value() {
        // Example: <ex:p rdf:parseType="Resource"><rdf:value
        // xml:lang="en">v</rdf:value><ex:q>1</ex:q></ex:p>: the value's xml:lang and the field
        // ex:q both become qualifiers of the structure; an xml:lang on ex:p as well would collide
        // with the value's.
        if (!value) return std::nullopt;
        for (const NamePair& q : value->qualifiers)
            if (!qualifiers.insert(q).second) return std::string("duplicate qualifier on rdf:value property");
        for (const NamePair& c : children) {
            // rdf:value itself is the value, not a qualifier, and is skipped.
            if (c.first == kRdfNamespace && c.second == "value") continue;
            if (!qualifiers.insert(c).second) return std::string("duplicate field and qualifier on rdf:value property");
        }
        return std::nullopt;
    }
};

// The grammar walk. Nesting is followed with an explicit stack of frames,
// one per node whose children are being checked; a frame that created the
// state of a resource or parse-type property finishes that state when its
// children are done.
class GrammarWalk {
public:
    // Holds references to the tree and text; validate_rdf_grammar builds a walk, runs it once and
    // drops it.
    GrammarWalk(const xml::Document& doc, std::string_view text) : doc_(doc), text_(text) {}

    // The root frame is the only one in node mode, since rdf:RDF's children must be node elements;
    // it owns no state, and root_state lives in this call.
    Check run(NodeIndex rdf) {
        RdfNodeState root_state(StateKind::Root);
        frames_.push_back(Frame{rdf, doc_.node(rdf).first_child, true, true, &root_state, nullptr, nullptr, false});
        while (!frames_.empty()) {
            // `frame` refers into frames_, which visit may grow; the cursor is advanced before the
            // call and `frame` is not read after it, so a reallocation never leaves a stale
            // reference in use.
            Frame& frame = frames_.back();
            // A frame whose children are all checked is finished and popped before its parent's
            // next child is visited.
            if (frame.cursor == xml::kNoNode) {
                if (Check error = finish_frame()) return error;
                continue;
            }
            NodeIndex child = frame.cursor;
            frame.cursor = doc_.node(child).next_sibling;
            // The state pointer stays valid across pushes because it points either to root_state
            // or to a heap object owned through a unique_ptr, neither of which moves with the
            // vector.
            if (Check error = visit(child, frame.node_mode, frame.top_level, *frame.state)) return error;
        }
        return std::nullopt;
    }

private:
    // One level of the walk: the element whose children are checked and the next child to check.
    struct Frame {
        NodeIndex list;
        NodeIndex cursor;
        // True only for rdf:RDF's frame, whose children are node elements; every other frame walks
        // property elements.
        bool node_mode;
        // True for the children of top-level descriptions, where ignored iX:changes properties are
        // skipped.
        bool top_level;
        RdfNodeState* state;
        std::unique_ptr<RdfNodeState> owned;  // the state this frame finishes
        RdfNodeState* parent;                 // where an rdf:value state goes
        // Whether the property that created this state was rdf:value, so the state goes to
        // `parent->value` when finished.
        bool is_value;
    };

    // Moves the frame out before popping it so the owned state survives the pop.
    // fixup_qualified_value runs only now, once every child has been registered; the parent's own
    // fixup runs later because the parent's frame lies below this one on the stack.
    Check finish_frame() {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        // Frames that own no state, those of the root and of the top-level descriptions, have
        // nothing to finish.
        if (!done.owned) return std::nullopt;
        if (Check error = done.owned->fixup_qualified_value()) return error;
        // A state that is not rdf:value is dropped here; it was kept only for the duplicate tests.
        if (done.is_value) done.parent->value = std::move(done.owned);
        return std::nullopt;
    }

    // Pushes a property-mode frame for `list`'s children; `owned`, `parent` and `is_value` are set
    // only when the frame creates the state it walks.
    void descend(NodeIndex list, bool top_level, RdfNodeState& state, std::unique_ptr<RdfNodeState> owned = nullptr,
                 RdfNodeState* parent = nullptr, bool is_value = false) {
        frames_.push_back(
            Frame{list, doc_.node(list).first_child, false, top_level, &state, std::move(owned), parent, is_value});
    }

    // Comments and whitespace-only text are skipped; other text, processing instructions and any
    // other node kind are refused, in node and property positions alike.
    Check visit(NodeIndex child, bool node_mode, bool top_level, RdfNodeState& state) {
        switch (doc_.kind(child)) {
            case NodeKind::Comment: return std::nullopt;
            case NodeKind::Text:
                if (text_is_whitespace(doc_.value(child))) return std::nullopt;
                return std::string("expected RDF element");
            case NodeKind::Element: break;
            default: return std::string("expected RDF element");
        }
        // A top-level node element is checked, then its children are walked in the root's state
        // with top_level set, so all top-level properties share one duplicate set.
        if (node_mode) {
            if (Check error = node_element(child, true, state)) return error;
            descend(child, true, state);
            return std::nullopt;
        }
        return property_element(child, top_level, state);
    }

    // The node element's own name and attributes; its property elements
    // are checked by the frame the caller pushes.
    Check node_element(NodeIndex node, bool top_level, RdfNodeState& state) {
        // rdf:Description and typed nodes (names outside the listed RDF terms) are node elements;
        // rdf:RDF, rdf:li and the other listed RDF names are refused.
        uint8_t code = rdf_term(doc_.namespace_uri(node), doc_.local_name(node));
        if (code != kOther && code != kDescription)
            return std::string("node element must be rdf:Description or a typed node");
        // Typed nodes are allowed only inside a resource property.
        if (code == kOther && top_level) return std::string("top-level typed RDF node is not allowed");
        bool identified = false;
        for (const auto& a : doc_.attributes_of(node)) {
            uint8_t term = rdf_attribute_term(doc_, node, a);
            // At most one of rdf:about, rdf:ID and rdf:nodeID per node.
            if (term == kId || term == kAbout || term == kNodeId) {
                if (identified) return std::string("mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes");
                identified = true;
                std::string_view about = doc_.value(a);
                // Only non-empty rdf:about values on top-level nodes are compared: the first
                // becomes the reference and every later one must equal it. Example: "" and
                // "uuid:1" pass together; "uuid:1" and "uuid:2" fail.
                if (top_level && term == kAbout && !about.empty()) {
                    if (!top_level_about_)
                        top_level_about_ = about;
                    else if (*top_level_about_ != about)
                        return std::string("mismatched top-level rdf:about values");
                }
            } else if (term == kOther) {
                // Any other attribute is a property at top level or a field when nested, and is
                // registered like an element, so an attribute and an element of the same name
                // collide.
                auto added = state.add_child(doc_.namespace_uri(a), doc_.local_name(a));
                if (!added) return std::move(added).error();
            } else {
                // rdf:resource, rdf:parseType, rdf:datatype, the withdrawn names and the other
                // listed RDF terms are not allowed on a node element.
                return std::string("invalid RDF node-element attribute");
            }
        }
        return std::nullopt;
    }

    Check property_element(NodeIndex element, bool top_level, RdfNodeState& state) {
        // Ignored iX:changes properties are skipped only among top-level properties; deeper ones
        // are checked like any other.
        if (top_level && is_ignored_ix_changes_property(doc_, element, text_)) return std::nullopt;
        uint8_t code = rdf_term(doc_.namespace_uri(element), doc_.local_name(element));
        // rdf:value and other unlisted RDF names are kOther and pass; rdf:li passes and is checked
        // against the state's kind when registered; rdf:Description or rdf:about used as a
        // property name is refused.
        if (code != kOther && code != kLi) return std::string("invalid RDF property-element name");
        auto attributes = doc_.attributes_of(element);
        // With more than three attributes the element is checked as an empty property, which fails
        // if it has any content other than comments.
        if (attributes.size() > 3) return empty_property(element, state);
        // The first attribute other than xml:lang decides the form: rdf:datatype gives a literal,
        // rdf:parseType one of the parse-type forms, anything else an empty property. Example:
        // <ex:p xml:lang="en" rdf:parseType="Resource"> is a parse-type resource, while <ex:p
        // ex:q="1"> is an empty property.
        for (const auto& a : attributes) {
            if (is_xml_lang(doc_, a)) continue;
            uint8_t term = rdf_attribute_term(doc_, element, a);
            if (term == kDatatype) return literal_property(element, state);
            if (term != kParseType) return empty_property(element, state);
            std::string_view parse_type = doc_.value(a);
            if (parse_type == "Resource") return parse_type_resource(element, state);
            if (parse_type == "Literal") return std::string("rdf:parseType Literal is not allowed in XMP");
            if (parse_type == "Collection") return std::string("rdf:parseType Collection is not allowed in XMP");
            // Any parseType value other than the three named, including a different case such as
            // "resource", is refused.
            return std::string("unsupported rdf:parseType value");
        }
        // With no deciding attribute the content decides: an element or processing-instruction
        // child makes a resource property, any other child a literal, and no child an empty
        // property. A comment-only element is therefore a literal.
        bool any_child = false;
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
            NodeKind k = doc_.kind(c);
            if (k == NodeKind::Element || k == NodeKind::ProcessingInstruction) return resource_property(element, state);
            any_child = true;
        }
        return any_child ? literal_property(element, state) : empty_property(element, state);
    }

    // An empty property may contain comments only.
    Check empty_property(NodeIndex element, RdfNodeState& state) {
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling)
            if (doc_.kind(c) != NodeKind::Comment)
                return std::string("nested content is not allowed on an empty RDF property");

        // The first pass checks the attribute combination and finds the value attribute; the
        // second, after registration, sorts the remaining attributes into fields or qualifiers.
        auto attributes = doc_.attributes_of(element);
        const xml::Attribute* value_attribute = nullptr;
        bool has_fields = false, resource_seen = false, node_id_seen = false;
        for (const auto& a : attributes) {
            if (is_xml_lang(doc_, a)) continue;
            uint8_t term = rdf_attribute_term(doc_, element, a);
            // rdf:value is not a listed term, so it arrives as kOther and is told apart from
            // fields by its namespace.
            if (term == kOther && is_rdf_attribute(doc_, a, "value")) {
                if (resource_seen) return std::string("conflicting rdf:value and rdf:resource");
                value_attribute = &a;
            } else if (term == kOther) {
                has_fields = true;
            } else if (term == kId) {
            } else if (term == kResource) {
                // rdf:resource may not follow rdf:nodeID or rdf:value.
                if (node_id_seen || value_attribute)
                    return std::string("conflicting rdf:resource, rdf:nodeID, or rdf:value");
                value_attribute = &a;
                resource_seen = true;
            } else if (term == kNodeId) {
                if (resource_seen) return std::string("conflicting rdf:resource and rdf:nodeID");
                node_id_seen = true;
            } else {
                // rdf:parseType, rdf:datatype, rdf:about and the withdrawn names are refused here;
                // this is also where elements with more than three attributes end up.
                return std::string("unrecognized empty-property attribute");
            }
        }

        // Registration comes after the attribute checks, so a refused attribute is reported before
        // any duplicate-name error for the element.
        auto added = state.add_child(doc_.namespace_uri(element), doc_.local_name(element));
        if (!added) return std::move(added).error();
        bool is_value = added.value();

        // Fields without a value attribute make a structure whose attributes are its fields;
        // otherwise the element is a leaf and its other attributes qualify the value. Example:
        // <ex:p ex:a="1" ex:b="2"/> is a structure with two fields; <ex:p rdf:value="v" ex:a="1"/>
        // is a leaf qualified by ex:a.
        auto own = std::make_unique<RdfNodeState>(has_fields && !value_attribute ? StateKind::Struct : StateKind::Leaf);
        for (const auto& a : attributes) {
            if (&a == value_attribute) continue;
            uint8_t term = rdf_attribute_term(doc_, element, a);
            // Identifier attributes and the value attribute carry no name to register.
            if (term == kId || term == kNodeId) continue;
            auto ns = doc_.namespace_uri(a);
            if (own->kind == StateKind::Struct) {
                // On a structure, xml:lang is a qualifier while every other attribute is a field.
                if (is_xml_lang(doc_, a)) {
                    if (Check error = own->add_qualifier(kXmlNamespace, "lang")) return error;
                } else {
                    auto field = own->add_child(ns, doc_.local_name(a));
                    if (!field) return std::move(field).error();
                }
            } else {
                // On a leaf, every remaining attribute, xml:lang included, is a qualifier under
                // its own namespace.
                if (!ns) return std::string("qualifier has no XML namespace");
                if (Check error = own->add_qualifier(*ns, doc_.local_name(a))) return error;
            }
        }
        // Only the state of an rdf:value is kept; the parent merges its qualifiers when its own
        // frame finishes.
        if (is_value) state.value = std::move(own);
        return std::nullopt;
    }

    // Allowed attributes are xml:lang, rdf:ID and rdf:datatype; the content may be text and
    // comments only.
    Check literal_property(NodeIndex element, RdfNodeState& state) {
        auto added = state.add_child(doc_.namespace_uri(element), doc_.local_name(element));
        if (!added) return std::move(added).error();
        auto own = std::make_unique<RdfNodeState>(StateKind::Leaf);
        // xml:lang becomes a qualifier of the literal, so an rdf:value literal passes its language
        // up to the structure's duplicate test.
        if (Check error = lang_qualified_attributes(element, kDatatype, "invalid literal-property attribute", *own))
            return error;
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
            NodeKind k = doc_.kind(c);
            if (k == NodeKind::Element || k == NodeKind::ProcessingInstruction)
                return std::string("invalid child of literal RDF property");
        }
        if (added.value()) state.value = std::move(own);
        return std::nullopt;
    }

    // The property element may carry xml:lang and rdf:ID only, and its content must be exactly one
    // node element, comments and whitespace aside.
    Check resource_property(NodeIndex element, RdfNodeState& state) {
        auto added = state.add_child(doc_.namespace_uri(element), doc_.local_name(element));
        if (!added) return std::move(added).error();
        bool has_lang = false;
        for (const auto& a : doc_.attributes_of(element)) {
            if (is_xml_lang(doc_, a)) {
                has_lang = true;
                continue;
            }
            if (rdf_attribute_term(doc_, element, a) != kId) return std::string("invalid resource-property attribute");
        }
        NodeIndex node = xml::kNoNode;
        size_t count = 0;
        // Every other child is counted; non-whitespace text and processing instructions count too
        // and then fail the element test below.
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
            NodeKind k = doc_.kind(c);
            if (k == NodeKind::Comment) continue;
            if (k == NodeKind::Text && text_is_whitespace(doc_.value(c))) continue;
            ++count;
            node = c;
        }
        if (count != 1 || !doc_.is_element(node))
            return std::string("resource property must contain exactly one RDF node element");

        // rdf:Bag, rdf:Seq and rdf:Alt make an array state that admits rdf:li; any other node
        // element makes a structure.
        bool array = is_rdf(doc_, node, "Bag") || is_rdf(doc_, node, "Seq") || is_rdf(doc_, node, "Alt");
        auto own = std::make_unique<RdfNodeState>(array ? StateKind::Array : StateKind::Struct);
        // The property's own xml:lang qualifies the value it holds.
        if (has_lang) {
            if (Check error = own->add_qualifier(kXmlNamespace, "lang")) return error;
        }
        auto node_ns = doc_.namespace_uri(node);
        bool in_rdf = node_ns && *node_ns == kRdfNamespace;
        if (!array && !in_rdf && doc_.local_name(node) != "Description") {
            // A typed node carries an implied type.
            if (Check error = own->add_qualifier(kRdfNamespace, "type")) return error;
        }
        // The node element's attributes are checked with top_level false, so a typed node is
        // accepted here and its attributes register in the new state as fields.
        if (Check error = node_element(node, false, *own)) return error;
        // The reference is taken before `own` is moved into the frame; moving a unique_ptr leaves
        // the object where it is, so the reference stays good.
        RdfNodeState& own_state = *own;
        // The node element's children are walked next as this state's fields or items; the state
        // is fixed up and, for an rdf:value, handed to `state` when that frame finishes.
        descend(node, false, own_state, std::move(own), &state, added.value());
        return std::nullopt;
    }

    // The element itself is the structure node: its children are walked directly as fields, with
    // no rdf:Description between.
    Check parse_type_resource(NodeIndex element, RdfNodeState& state) {
        auto added = state.add_child(doc_.namespace_uri(element), doc_.local_name(element));
        if (!added) return std::move(added).error();
        auto own = std::make_unique<RdfNodeState>(StateKind::Struct);
        if (Check error =
                lang_qualified_attributes(element, kParseType, "invalid rdf:parseType Resource attribute", *own))
            return error;
        RdfNodeState& own_state = *own;
        descend(element, false, own_state, std::move(own), &state, added.value());
        return std::nullopt;
    }

    // xml:lang becomes a qualifier of `own`; any other attribute must be
    // rdf:ID or the one rdf term `allowed`, else `refusal` is the error.
    Check lang_qualified_attributes(NodeIndex element, RdfTerm allowed, const char* refusal, RdfNodeState& own) {
        // Used by literals with rdf:datatype and by parse-type resources with rdf:parseType;
        // xml:lang registers through add_qualifier, so a repeated language qualifier fails there.
        for (const auto& a : doc_.attributes_of(element)) {
            if (is_xml_lang(doc_, a)) {
                if (Check error = own.add_qualifier(kXmlNamespace, "lang")) return error;
                continue;
            }
            uint8_t term = rdf_attribute_term(doc_, element, a);
            if (term != kId && term != allowed) return std::string(refusal);
        }
        return std::nullopt;
    }

    // Reference members tie the walk to the tree and text it was built with; both must outlive it.
    const xml::Document& doc_;
    std::string_view text_;
    // The first non-empty top-level rdf:about; each later top-level value is compared with it.
    std::optional<std::string_view> top_level_about_;
    std::vector<Frame> frames_;
};

// The walk lives only for this call, so its frames and states never outlive the document.
Check validate_rdf_grammar(const xml::Document& doc, NodeIndex rdf, std::string_view text) {
    return GrammarWalk(doc, text).run(rdf);
}

}  // namespace
// ---------------------------------------------------------------------------
// The property model

namespace {

// Only the legacy Dublin Core URI is remapped; every other namespace is returned as given.
std::string_view mapped_namespace(std::string_view ns) {
    return ns == kLegacyDublinCoreNamespace ? kDublinCoreNamespace : ns;
}

// An absent namespace never matches.
bool namespace_is(std::optional<std::string_view> ns, std::string_view expected) {
    return ns && mapped_namespace(*ns) == expected;
}

// The three RDF array containers; their items are rdf:li children.
bool is_array_container(const xml::Document& doc, NodeIndex node) {
    return is_rdf(doc, node, "Bag") || is_rdf(doc, node, "Seq") || is_rdf(doc, node, "Alt");
}

const xml::Attribute* find_rdf_attribute(const xml::Document& doc, NodeIndex node, std::string_view local) {
    for (const auto& a : doc.attributes_of(node))
        if (is_rdf_attribute(doc, a, local)) return &a;
    return nullptr;
}

// Children in document order; the first element passing the predicate, or kNoNode.
NodeIndex first_element_child_where(const xml::Document& doc, NodeIndex node, auto&& predicate) {
    for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
        if (doc.is_element(c) && predicate(c)) return c;
    return xml::kNoNode;
}

// Two written forms hold a qualified value: an rdf:value child directly (parseType Resource), or
// one inside the single element child. Example:
// <ex:p><rdf:Description><rdf:value>v</rdf:value><ex:q>1</ex:q></rdf:Description></ex:p> gives the
// rdf:value element.
std::optional<NodeIndex> qualified_value_of(const xml::Document& doc, NodeIndex element) {
    auto is_value = [&](NodeIndex c) { return is_rdf(doc, c, "value"); };
    NodeIndex direct = first_element_child_where(doc, element, is_value);
    if (direct != xml::kNoNode) return direct;
    // The nested form is looked for only when there is exactly one element child.
    if (doc.element_child_count(element) != 1) return std::nullopt;
    NodeIndex only = first_element_child_where(doc, element, [](NodeIndex) { return true; });
    NodeIndex nested = first_element_child_where(doc, only, is_value);
    if (nested != xml::kNoNode) return nested;
    return std::nullopt;
}

// The element that carries the value: qualified values are followed down
// through their rdf:value elements, as deep as they go.
NodeIndex value_element(const xml::Document& doc, NodeIndex element) {
    while (auto inner = qualified_value_of(doc, element)) element = *inner;
    // Each step moves to a child or grandchild, so the loop ends; an element with no qualified
    // value is its own value element.
    return element;
}

// The first rdf:Bag, rdf:Seq or rdf:Alt child; other element children are passed over.
NodeIndex array_container(const xml::Document& doc, NodeIndex element) {
    return first_element_child_where(doc, element, [&](NodeIndex c) { return is_array_container(doc, c); });
}

// True at the end of the text or at a byte whose top two bits are not 10, i.e. not a UTF-8
// continuation byte.
bool on_char_boundary(std::string_view text, size_t offset) {
    return offset == text.size() || (offset < text.size() && (byte_at(text, offset) & 0xC0) != 0x80);
}

}  // namespace

// The document is held by pointer; a property built from it is usable only while the document
// lives.
XmpProperty XmpProperty::element(const xml::Document& doc, NodeIndex node) {
    XmpProperty p;
    p.doc = &doc;
    p.form = Form::Element;
    p.node = node;
    return p;
}

// `attribute` indexes the document's flat attribute array, not the owner's own attributes; the
// owner is kept for the node-based helpers.
XmpProperty XmpProperty::of_attribute(const xml::Document& doc, NodeIndex owner, uint32_t attribute) {
    XmpProperty p;
    p.doc = &doc;
    p.form = Form::Attribute;
    p.node = owner;
    p.attribute = attribute;
    return p;
}

// The legacy Dublin Core URI is reported as the current one, so every lookup by namespace sees the
// two as the same.
std::optional<std::string_view> XmpProperty::namespace_uri() const {
    auto ns = form == Form::Element ? doc->namespace_uri(node) : doc->namespace_uri(doc->attributes[attribute]);
    if (!ns) return std::nullopt;
    return mapped_namespace(*ns);
}

std::string_view XmpProperty::local_name() const {
    return form == Form::Element ? doc->local_name(node) : doc->local_name(doc->attributes[attribute]);
}

// The prefix as written in the source, read from the element's start tag or the attribute's name
// range. Example: "<dc:title>" gives "dc"; an unprefixed name gives nothing.
std::optional<std::string_view> XmpProperty::prefix(std::string_view text) const {
    std::optional<std::string_view> qualified;
    if (form == Form::Element) {
        const auto& range = doc->node(node).range;
        // Ranges that run past the text, or start or end inside a multi-byte character, are
        // rejected rather than sliced.
        if (range.end > text.size() || !on_char_boundary(text, range.begin) || !on_char_boundary(text, range.end))
            return std::nullopt;
        qualified = written_element_name(*doc, node, text);
    } else {
        const auto& range = doc->attributes[attribute].qualified_name;
        // An attribute with an empty name range has no prefix to read.
        if (range.begin >= range.end || range.end > text.size() || !on_char_boundary(text, range.begin) ||
            !on_char_boundary(text, range.end))
            return std::nullopt;
        qualified = byte_range_text(text, range);
    }
    if (!qualified) return std::nullopt;
    size_t colon = qualified->find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return qualified->substr(0, colon);
}

std::optional<NodeIndex> XmpProperty::qualified_value() const {
    if (form == Form::Attribute) return std::nullopt;
    return qualified_value_of(*doc, node);
}

// Tries in order: an attribute's own value; then, on the value element, an rdf:value attribute, an
// rdf:resource attribute, a first child that is text, and finally an empty string when there are
// no element children. Structures and arrays give nothing.
std::optional<std::string> XmpProperty::value() const {
    if (form == Form::Attribute) return std::string(doc->value(doc->attributes[attribute]));
    NodeIndex e = value_element(*doc, node);
    if (const auto* a = find_rdf_attribute(*doc, e, "value")) return std::string(doc->value(*a));
    if (const auto* a = find_rdf_attribute(*doc, e, "resource")) return std::string(doc->value(*a));
    NodeIndex first = doc->node(e).first_child;
    if (first != xml::kNoNode && doc->kind(first) == NodeKind::Text) return std::string(doc->value(first));
    if (!doc->has_element_child(e)) return std::string();
    return std::nullopt;
}

// An attribute is always simple. An element is simple when its value element has no element
// children and is not parseType Resource, so <ex:p rdf:parseType="Resource"/> counts as a
// structure even though it is empty.
bool XmpProperty::is_simple() const {
    if (form == Form::Attribute) return true;
    NodeIndex e = value_element(*doc, node);
    const auto* parse_type = find_rdf_attribute(*doc, e, "parseType");
    if (parse_type && doc->value(*parse_type) == "Resource") return false;
    return !doc->has_element_child(e);
}

// array_container only returns Bag, Seq or Alt, so any name other than the first two is Alt.
std::optional<XmpArrayKind> XmpProperty::array_kind() const {
    if (form == Form::Attribute) return std::nullopt;
    NodeIndex container = array_container(*doc, value_element(*doc, node));
    if (container == xml::kNoNode) return std::nullopt;
    std::string_view local = doc->local_name(container);
    if (local == "Bag") return XmpArrayKind::Bag;
    if (local == "Seq") return XmpArrayKind::Seq;
    return XmpArrayKind::Alt;
}

// Only rdf:li children become items; other children of the container are skipped. Items are
// element properties, so value and is_simple apply to each.
std::vector<XmpProperty> XmpProperty::array_items() const {
    std::vector<XmpProperty> items;
    if (form == Form::Attribute) return items;
    NodeIndex container = array_container(*doc, value_element(*doc, node));
    if (container == xml::kNoNode) return items;
    for (NodeIndex c = doc->node(container).first_child; c != xml::kNoNode; c = doc->node(c).next_sibling)
        if (is_rdf(*doc, c, "li")) items.push_back(element(*doc, c));
    return items;
}

// Descriptions come in document order; within each, attribute-form properties precede element
// ones. Identifier attributes and ignored iX:changes elements are left out.
std::vector<XmpProperty> top_level_properties(const xml::Document& doc, NodeIndex root, std::string_view text) {
    std::vector<XmpProperty> out;
    for (NodeIndex description : top_level_descriptions(doc, root)) {
        const auto& node = doc.node(description);
        // Attributes are addressed by their index in the document's attribute array, the same
        // index of_attribute stores.
        for (uint32_t k = 0; k < node.attribute_count; ++k) {
            uint32_t index = node.first_attribute + k;
            uint8_t term = rdf_attribute_term(doc, description, doc.attributes[index]);
            if (term == kId || term == kAbout || term == kNodeId) continue;
            out.push_back(XmpProperty::of_attribute(doc, description, index));
        }
        for (NodeIndex c = node.first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
            if (doc.is_element(c) && !is_ignored_ix_changes_property(doc, c, text))
                out.push_back(XmpProperty::element(doc, c));
    }
    return out;
}

namespace {

// Compares the mapped namespace, so legacy Dublin Core names match kDublinCoreNamespace.
bool is_named_property(const XmpProperty& p, std::string_view ns, std::string_view name) {
    auto uri = p.namespace_uri();
    return uri && *uri == ns && p.local_name() == name;
}

}  // namespace

// The extension-schema container is a declaration, not metadata, so it is removed from the list
// that the fact and schema checks read.
std::vector<XmpProperty> xmp_properties(const xml::Document& doc, NodeIndex root, std::string_view text) {
    std::vector<XmpProperty> out = top_level_properties(doc, root, text);
    std::erase_if(out, [](const XmpProperty& p) { return is_named_property(p, kPdfaExtensionNamespace, "schemas"); });
    return out;
}

// Unlike xmp_properties this keeps the extension-schema container, so it can be asked for too;
// attribute-form properties are found as well as elements.
std::optional<XmpProperty> first_document_property(const xml::Document& doc, NodeIndex root, std::string_view text,
                                                   std::string_view ns, std::string_view name) {
    for (const XmpProperty& p : top_level_properties(doc, root, text))
        if (is_named_property(p, ns, name)) return p;
    return std::nullopt;
}

// Element-form properties only; an attribute-form property of that name is not returned. The
// namespace test maps the legacy Dublin Core URI.
std::vector<NodeIndex> property_nodes(const xml::Document& doc, NodeIndex root, std::string_view ns,
                                      std::string_view name) {
    std::vector<NodeIndex> out;
    for (NodeIndex description : top_level_descriptions(doc, root))
        for (NodeIndex c = doc.node(description).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
            if (doc.is_element(c) && namespace_is(doc.namespace_uri(c), ns) && doc.local_name(c) == name)
                out.push_back(c);
    return out;
}

namespace {

// A property with no simple value, such as a structure or an array, contributes nothing; an empty
// element contributes an empty string.
std::vector<std::string> values_named(const std::vector<XmpProperty>& properties, std::string_view ns,
                                      std::string_view name) {
    std::vector<std::string> out;
    for (const XmpProperty& p : properties)
        if (is_named_property(p, ns, name))
            if (auto v = p.value()) out.push_back(std::move(*v));
    return out;
}

}  // namespace

std::vector<std::string> property_values(const xml::Document& doc, NodeIndex root, std::string_view text,
                                         std::string_view ns, std::string_view name) {
    return values_named(xmp_properties(doc, root, text), ns, name);
}

// The properties written on a structure node: attributes outside the XML and RDF namespaces first,
// then every element child. Example: <rdf:Description xml:lang="en"
// ex:a="1"><ex:b>2</ex:b></rdf:Description> gives ex:a, then ex:b.
std::vector<XmpProperty> child_properties(const xml::Document& doc, NodeIndex node) {
    std::vector<XmpProperty> out;
    const auto& n = doc.node(node);
    for (uint32_t k = 0; k < n.attribute_count; ++k) {
        uint32_t index = n.first_attribute + k;
        auto ns = doc.namespace_uri(doc.attributes[index]);
        if (ns && (*ns == kXmlNamespace || *ns == kRdfNamespace)) continue;
        out.push_back(XmpProperty::of_attribute(doc, node, index));
    }
    for (NodeIndex c = n.first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
        if (doc.is_element(c)) out.push_back(XmpProperty::element(doc, c));
    return out;
}

// All matching fields, not just the first, in the order child_properties returns them.
std::vector<XmpProperty> fields(const xml::Document& doc, NodeIndex node, std::string_view ns, std::string_view name) {
    std::vector<XmpProperty> out = child_properties(doc, node);
    std::erase_if(out, [&](const XmpProperty& p) { return !is_named_property(p, ns, name); });
    return out;
}

// True as soon as one property lies outside `ns` or has a name not in `allowed`; an empty list has
// none.
bool has_undefined_fields(const std::vector<XmpProperty>& properties, std::string_view ns,
                          const std::vector<std::string_view>& allowed_names) {
    for (const XmpProperty& p : properties) {
        auto uri = p.namespace_uri();
        if (!uri || *uri != ns) return true;
        if (std::find(allowed_names.begin(), allowed_names.end(), p.local_name()) == allowed_names.end()) return true;
    }
    return false;
}

// Only Seq and Alt qualify; one non-simple item discards the whole array rather than being
// skipped.
std::optional<std::vector<std::string>> ordered_array_values(const XmpProperty& property) {
    auto kind = property.array_kind();
    if (kind != XmpArrayKind::Seq && kind != XmpArrayKind::Alt) return std::nullopt;
    std::vector<std::string> values;
    for (const XmpProperty& item : property.array_items()) {
        if (!item.is_simple()) return std::nullopt;
        auto v = item.value();
        if (!v) return std::nullopt;
        values.push_back(std::move(*v));
    }
    return values;
}

namespace {

// Characters whose full upper-case mapping is more than one character:
// they are kept as they are.
bool has_multi_char_uppercase(uint32_t c) {
    // These are returned unchanged: utf8proc_toupper maps to a single code point, which for them
    // would not be their full upper-case form.
    if (c == 0x00DF || c == 0x0149 || c == 0x01F0 || c == 0x0390 || c == 0x03B0 || c == 0x0587) return true;
    if (c >= 0x1E96 && c <= 0x1E9A) return true;
    if (c == 0x1F50 || c == 0x1F52 || c == 0x1F54 || c == 0x1F56) return true;
    if (c >= 0x1F80 && c <= 0x1FAF) return true;
    if ((c >= 0x1FB2 && c <= 0x1FB4) || c == 0x1FB6 || c == 0x1FB7 || c == 0x1FBC) return true;
    if ((c >= 0x1FC2 && c <= 0x1FC4) || c == 0x1FC6 || c == 0x1FC7 || c == 0x1FCC) return true;
    if (c == 0x1FD2 || c == 0x1FD3 || c == 0x1FD6 || c == 0x1FD7) return true;
    if ((c >= 0x1FE2 && c <= 0x1FE4) || c == 0x1FE6 || c == 0x1FE7) return true;
    if ((c >= 0x1FF2 && c <= 0x1FF4) || c == 0x1FF6 || c == 0x1FF7 || c == 0x1FFC) return true;
    return (c >= 0xFB00 && c <= 0xFB06) || (c >= 0xFB13 && c <= 0xFB17);
}

// Other characters take utf8proc's single-character upper-case mapping.
uint32_t upper_case(uint32_t c) {
    if (has_multi_char_uppercase(c)) return c;
    return static_cast<uint32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

uint32_t lower_case(uint32_t c) {
    return static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// The item's own xml:lang attribute, read from its element.
std::optional<std::string_view> item_language(const XmpProperty& item) {
    return xml_lang_of(*item.doc, item.node);
}

}  // namespace

// Spaces are dropped, '_' and '-' both become '-', the second subtag is upper-cased and all others
// lower-cased. Example: "en_us" gives "en-US"; "zh-Hant-TW" gives "zh-HANT-tw", the whole second
// subtag being upper-cased.
std::string normalize_xmp_language(std::string_view language) {
    // Only this exact spelling is returned unchanged; "X-Default" goes through the loop and
    // becomes "x-DEFAULT".
    if (language == "x-default") return std::string(language);
    std::string out;
    out.reserve(language.size());
    int subtag = 1;
    for (size_t i = 0; i < language.size();) {
        uint32_t c = utf8::next_code_point(language, i);
        if (c == ' ') continue;
        if (c == '-' || c == '_') {
            out.push_back('-');
            ++subtag;
            continue;
        }
        utf8::append(out, subtag == 2 ? upper_case(c) : lower_case(c));
    }
    return out;
}

// Needs an Alt array whose every item is simple and has xml:lang; otherwise nothing. The chosen
// item is the x-default one, else the first whose language starts with 'x', else the first item.
// Example: [de, x-foo] gives the x-foo item; [de, fr] gives the de item.
std::optional<std::string> localized_text_value(const XmpProperty& property) {
    if (property.array_kind() != XmpArrayKind::Alt) return std::nullopt;
    std::vector<XmpProperty> items = property.array_items();
    if (items.empty()) return std::nullopt;
    std::vector<std::string> languages;
    for (const XmpProperty& item : items) {
        auto lang = item_language(item);
        if (!item.is_simple() || !lang) return std::nullopt;
        languages.push_back(normalize_xmp_language(*lang));
    }
    size_t chosen = 0;
    auto it = std::find(languages.begin(), languages.end(), "x-default");
    if (it != languages.end()) {
        chosen = static_cast<size_t>(it - languages.begin());
    } else {
        auto x = std::find_if(languages.begin(), languages.end(), [](const std::string& l) { return !l.empty() && l[0] == 'x'; });
        if (x != languages.end()) chosen = static_cast<size_t>(x - languages.begin());
    }
    // A simple item always yields a value, so this is not empty once the checks above have passed.
    return items[chosen].value();
}

// One value per element-form dc:description that passes localized_text_value; the others
// contribute nothing.
std::vector<std::string> localized_text_values(const xml::Document& doc, NodeIndex root) {
    std::vector<std::string> out;
    for (NodeIndex node : property_nodes(doc, root, kDublinCoreNamespace, "description"))
        if (auto text = localized_text_value(XmpProperty::element(doc, node))) out.push_back(std::move(*text));
    return out;
}

// Applied to every top-level property, whatever its array kind. It is true only for two or more
// items, all with xml:lang and none normalizing to x-default. Example: items en and de give true;
// a single item en gives false; an item without xml:lang gives false.
bool lang_alt_without_x_default(const XmpProperty& property) {
    std::vector<XmpProperty> items = property.array_items();
    // Non-arrays and empty arrays have no items and are never reported.
    if (items.empty()) return false;
    bool has_default = false;
    for (const XmpProperty& item : items) {
        auto lang = item_language(item);
        if (!lang) return false;
        if (normalize_xmp_language(*lang) == "x-default") has_default = true;
    }
    if (items.size() == 1) return false;
    return !has_default;
}
// ---------------------------------------------------------------------------
// Facts of the packet header and the identification schemas

namespace {

// ASCII whitespace, vertical tab and form feed included.
bool is_assignment_blank(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }

// Whether the xpacket data assigns a quoted value to `name` somewhere. The
// name may end a longer word; the quote must close later in the data.
bool has_quoted_assignment(std::string_view data, std::string_view name) {
    // Each occurrence of `name` is tried in turn, and blanks around '=' are allowed. Example: in
    // "begin='' id='x' bytes='1024'" the name "bytes" is found and its quote closes, so the result
    // is true. "xbytes='1'" matches as well, since the name may end a longer word.
    for (size_t at = data.find(name); at != std::string_view::npos; at = data.find(name, at + 1)) {
        size_t i = at + name.size();
        // The name at the very end of the data has no assignment after it.
        if (i >= data.size()) continue;
        while (i < data.size() && is_assignment_blank(data[i])) ++i;
        if (i >= data.size() || data[i] != '=') continue;
        ++i;
        while (i < data.size() && is_assignment_blank(data[i])) ++i;
        if (i >= data.size() || (data[i] != '"' && data[i] != '\'')) continue;
        // Only a matching closing quote somewhere later is needed; the value between is not
        // checked.
        if (data.find(data[i], i + 1) != std::string_view::npos) return true;
    }
    return false;
}

namespace {

// Whether one of the document's top-level properties lies in namespace `ns`.
bool contains_namespace_property(const std::vector<XmpProperty>& properties, std::string_view ns) {
    // Compares the mapped namespace; a property without one never matches.
    return std::any_of(properties.begin(), properties.end(),
                       [&](const XmpProperty& p) { return p.namespace_uri() == ns; });
}

}  // namespace

// Only the first property of that name is judged. An unprefixed or unreadable name is not
// reported, only a written prefix that differs.
bool identification_property_has_wrong_prefix(const xml::Document& doc, NodeIndex root, std::string_view text,
                                              std::string_view ns, std::string_view name,
                                              std::string_view expected_prefix) {
    auto property = first_document_property(doc, root, text, ns, name);
    if (!property) return false;
    auto prefix = property->prefix(text);
    return prefix && *prefix != expected_prefix;
}

// `code` is the finding reported when the property of that name carries the wrong prefix.
struct PrefixCheck {
    std::string_view name;
    uint8_t code;
};

// A set, so each code appears at most once whatever the order of the checks.
std::set<uint8_t> prefix_findings(const xml::Document& doc, NodeIndex root, std::string_view text,
                                  std::string_view ns, std::string_view expected_prefix,
                                  std::initializer_list<PrefixCheck> checks) {
    std::set<uint8_t> codes;
    for (const PrefixCheck& check : checks)
        if (identification_property_has_wrong_prefix(doc, root, text, ns, check.name, expected_prefix))
            codes.insert(check.code);
    return codes;
}

std::set<uint8_t> inspect_identification_prefixes(const xml::Document& doc, NodeIndex root, std::string_view text) {
    return prefix_findings(doc, root, text, kPdfaIdNamespace, "pdfaid",
                           {{"part", 4}, {"conformance", 5}, {"amd", 6}, {"corr", 7}});
}

std::set<uint8_t> inspect_pdfua_identification_prefixes(const xml::Document& doc, NodeIndex root,
                                                        std::string_view text) {
    return prefix_findings(doc, root, text, kPdfuaIdNamespace, "pdfuaid", {{"part", 3}, {"amd", 4}, {"corr", 5}});
}

// Whether the raw stream bytes look like UTF-8.
bool raw_bytes_look_utf8(std::string_view bytes) {
    // Judged from the first two bytes: fewer than two count as UTF-8, and a zero first byte means
    // UTF-16 or UTF-32 big-endian.
    if (bytes.size() < 2) return true;
    uint8_t first = byte_at(bytes, 0);
    if (first == 0) return false;
    // A high first byte counts only when it is 0xEF, the start of a UTF-8 mark; FE or FF marks
    // make the result false.
    if (first >= 0x80) return first == 0xEF;
    // An ASCII first byte counts unless a zero follows it, as in little-endian "<\0".
    return byte_at(bytes, 1) != 0;
}

// The first value in document order, or nothing.
std::optional<std::string> first_of(const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    return values.front();
}

// Everything after the grammar walk: collecting facts never fails.
XmpMetadata collect_facts(const xml::Document& doc, NodeIndex root, std::string_view text,
                          std::optional<std::string_view> xpacket) {
    // Every inspection below reads the same validated tree and text; the extension definitions are
    // gathered once and shared by four of them.
    XmpMetadata m;
    // The document's properties, read once for every question asked of them.
    const std::vector<XmpProperty> properties = xmp_properties(doc, root, text);
    // Read first because the PDF/A part decides whether the inspections below also use the later
    // schema table.
    m.pdfaid_part_values = values_named(properties, kPdfaIdNamespace, "part");
    // Packets declaring PDF/A-2 or -3 may use the later XMP schemas too.
    bool later = std::any_of(m.pdfaid_part_values.begin(), m.pdfaid_part_values.end(),
                             [](const std::string& v) { return v == "2" || v == "3"; });

    // Extension schemas are inspected over the full top-level property list, container included,
    // which xmp_properties drops.
    m.extension_schema_findings = inspect_extension_schemas(doc, root, text);
    ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(doc, root);
    m.undefined_predefined_properties = inspect_predefined_xmp_properties(doc, root, text, definitions, later);
    m.predefined_value_type_mismatches = inspect_predefined_xmp_value_types(doc, root, text, definitions, later);
    m.undefined_extension_properties = inspect_undefined_extension_xmp_properties(doc, root, text, definitions, later);
    m.extension_value_type_mismatches = inspect_extension_xmp_value_types(doc, root, text, definitions, later);

    m.pdfaid_prefix_findings = inspect_identification_prefixes(doc, root, text);
    m.pdfuaid_prefix_findings = inspect_pdfua_identification_prefixes(doc, root, text);
    // True if any top-level property is a language alternative lacking x-default, as
    // lang_alt_without_x_default judges it.
    m.lang_alt_without_default = std::any_of(properties.begin(), properties.end(), lang_alt_without_x_default);
    m.has_pdfaid_schema = contains_namespace_property(properties, kPdfaIdNamespace);
    m.pdfaid_conformance_values = values_named(properties, kPdfaIdNamespace, "conformance");
    m.has_pdfuaid_schema = contains_namespace_property(properties, kPdfuaIdNamespace);
    m.pdfuaid_part_values = values_named(properties, kPdfuaIdNamespace, "part");

    // Element-form dc:title only; has_dc_title is true even when no title yields a default value.
    std::vector<NodeIndex> titles = property_nodes(doc, root, kDublinCoreNamespace, "title");
    m.has_dc_title = !titles.empty();
    for (NodeIndex node : titles)
        if (auto title = localized_text_value(XmpProperty::element(doc, node))) m.dc_title_defaults.push_back(*title);

    std::vector<NodeIndex> creators = property_nodes(doc, root, kDublinCoreNamespace, "creator");
    // Counts the dc:creator elements, not their entries; the entries of every Seq or Alt creator
    // are then joined in order.
    m.dc_creator_count = creators.size();
    for (NodeIndex node : creators)
        if (auto entries = ordered_array_values(XmpProperty::element(doc, node)))
            m.dc_creator_entries.insert(m.dc_creator_entries.end(), entries->begin(), entries->end());

    m.dc_description_defaults = localized_text_values(doc, root);
    // The first values in document order from the lists gathered above.
    m.pdfaid_part = first_of(m.pdfaid_part_values);
    m.pdfaid_conformance = first_of(m.pdfaid_conformance_values);
    m.pdf_keywords_values = values_named(properties, kAdobePdfNamespace, "Keywords");
    m.xmp_creator_tool_values = values_named(properties, kXmpBasicNamespace, "CreatorTool");
    m.pdf_producer_values = values_named(properties, kAdobePdfNamespace, "Producer");
    m.xmp_create_date_values = values_named(properties, kXmpBasicNamespace, "CreateDate");
    m.xmp_modify_date_values = values_named(properties, kXmpBasicNamespace, "ModifyDate");

    // The attribute tests read only the xpacket data remembered during the root search; without it
    // both facts keep their defaults.
    if (xpacket) {
        m.packet_has_bytes_attribute = has_quoted_assignment(*xpacket, "bytes");
        m.packet_has_encoding_attribute = has_quoted_assignment(*xpacket, "encoding");
    }
    return m;
}

// Caps nodes and attributes so an oversized packet fails in the parser instead of growing the
// tree.
Result<xml::Document, std::string> parse_tree(std::string& text) {
    xml::ParseOptions options;
    options.max_nodes = kMaxXmlNodes;
    options.max_attributes = kMaxXmlAttributes;
    auto tree = xml::parse(text, options);
    if (tree) return tree;
    // Control characters are the usual reason a producer's packet is not
    // XML; they get one repair and one more try.
    repair_xml_controls_in_place(text);
    // The depth scan is repeated because the repair can change how tags read: in "<a/" followed by
    // a vertical tab and ">", the control is not blank and the tag is not self-closing, while the
    // repaired "<a/ >" is.
    if (Check error = preflight_xml_depth(text)) return fail(std::move(*error));
    // The second parse's result is returned as it is, success or failure.
    return xml::parse(text, options);
}

}  // namespace


namespace {

// ---------------------------------------------------------------------------
// Text helpers

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Decodes UTF-8 into UTF-16 code units, stopping once `max_units` are out.
// Invalid sequences become U+FFFD (such text never reads as a number anyway).
std::vector<char16_t> utf16_units(std::string_view text, size_t max_units) {
    // Stops once at least `max_units` units are out; an astral character adds two, so the result
    // can exceed the limit by one.
    std::vector<char16_t> units;
    size_t i = 0;
    while (i < text.size() && units.size() < max_units) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        // An undecodable byte gives one U+FFFD and the scan moves on by one byte.
        if (n <= 0) {
            units.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += static_cast<size_t>(n);
        // Example: U+1F600 gives v = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the
        // low unit is 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    return units;
}

// The decimal-digit category as utf8proc reports it.
bool is_nd(int32_t cp) { return utf8proc_category(cp) == UTF8PROC_CATEGORY_ND; }

// The value of a UTF-16 unit that is a decimal digit of any script: its
// distance from the start of its run of Nd code points, modulo 10.
std::optional<int32_t> unicode_digit_value(char16_t unit) {
    // Surrogate units are refused, so digits outside the basic plane never count. Example: '7'
    // (0x37) walks back to 0x30 and gives 7; the fullwidth seven, U+FF17, walks back to U+FF10 and
    // gives 7. The modulo keeps the value within 0 to 9 for runs longer than ten.
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
    int32_t cp = unit;
    if (!is_nd(cp)) return std::nullopt;
    int32_t first = cp;
    while (first > 0 && is_nd(first - 1)) --first;
    return (cp - first) % 10;
}

// ---------------------------------------------------------------------------
// Calendar arithmetic, checked against signed 64-bit overflow.

std::optional<int64_t> checked_add(int64_t a, int64_t b) {
    // Compiler builtins that report overflow instead of wrapping.
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

std::optional<int64_t> checked_mul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Rounds toward negative infinity, unlike '/'. Example: -7 and 2 give -4, where -7 / 2 is -3. `b`
// must not be zero.
int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the shifted year. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    // The day of the shifted year, with March as month 0.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr int64_t kSecondsPerDay = 86400;

// Sums of a millisecond count: base + a*b, failing on overflow.
std::optional<int64_t> add_scaled(std::optional<int64_t> base, int64_t a, int64_t b) {
    // An empty base passes through, so a chain of calls stops at the first overflow.
    if (!base) return std::nullopt;
    auto product = checked_mul(a, b);
    if (!product) return std::nullopt;
    return checked_add(*base, *product);
}

// Uses the process's local time zone; tm_gmtoff is the POSIX extension field giving seconds east
// of UTC.
std::optional<int64_t> local_offset_seconds(time_t instant) {
    struct tm broken {};
    if (localtime_r(&instant, &broken) == nullptr) return std::nullopt;
    return static_cast<int64_t>(broken.tm_gmtoff);
}

}  // namespace

// ---------------------------------------------------------------------------
// Local time zone

std::vector<int64_t> local_offsets_at(int64_t wall_seconds) {
    // The offsets in force near the wall time are the candidates; one holds
    // at the wall time when the instant it gives maps back to that offset.
    constexpr int64_t kProbeSpan = 2 * kSecondsPerDay;
    // Example: in a zone at +1 in winter and +2 in summer, a wall time near a change gets
    // candidates +1 and +2 from the probes two days either side. Each candidate is kept only if
    // the instant it gives, wall time minus offset, has that offset again: in a skipped hour none
    // holds and the result is empty, in a repeated hour both hold.
    std::vector<int64_t> candidates;
    auto consider = [&](int64_t instant) {
        if (auto offset = local_offset_seconds(static_cast<time_t>(instant))) {
            if (std::find(candidates.begin(), candidates.end(), *offset) == candidates.end())
                candidates.push_back(*offset);
        }
    };
    consider(wall_seconds - kProbeSpan);
    consider(wall_seconds);
    consider(wall_seconds + kProbeSpan);
    const size_t probed = candidates.size();
    // Only the probes' own candidates are used here; `probed` fixes the bound so offsets added by
    // this loop are not probed again.
    for (size_t i = 0; i < probed; ++i) consider(wall_seconds - candidates[i]);

    std::vector<int64_t> offsets;
    for (int64_t offset : candidates) {
        auto back = local_offset_seconds(static_cast<time_t>(wall_seconds - offset));
        if (back && *back == offset) offsets.push_back(offset);
    }
    // Sorted ascending, so the first is the smallest offset.
    std::sort(offsets.begin(), offsets.end());
    // More than two valid offsets are cut down to the smallest and the largest.
    if (offsets.size() > 2) offsets.erase(offsets.begin() + 1, offsets.end() - 1);
    return offsets;
}

std::optional<int64_t> local_offset_before(int64_t wall_seconds) {
    // Steps back a minute at a time, up to 180 minutes, to the first wall time that exists, and
    // takes its smallest offset. Example: 02:30 in a gap from 02:00 to 03:00 reaches 01:59 at the
    // 31st step and gets the offset in force before the change.
    for (int64_t k = 1; k <= 180; ++k) {
        auto offsets = local_offsets_at(wall_seconds - k * 60);
        if (!offsets.empty()) return offsets.front();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Numbers

std::optional<int32_t> gather_xmp_integer(std::string_view text, size_t& position, int32_t maximum) {
    // Reads ASCII digits from `position`; with none it fails and leaves `position` alone. The
    // value is read as signed and clamped to 0..maximum. Example: "99" with a maximum of 59 gives
    // 59; "4294967295" becomes -1 as a signed value and is clamped to 0.
    size_t i = position;
    uint32_t value = 0;  // wraps like 32-bit two's complement on long runs
    while (i < text.size() && is_ascii_digit(text[i])) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
        ++i;
    }
    if (i == position) return std::nullopt;
    // `position` moves past every digit read, even when the value is clamped.
    position = i;
    const int32_t signed_value = static_cast<int32_t>(value);
    return std::clamp(signed_value, int32_t{0}, maximum);
}

// Returns nothing for an empty text, a lone sign, any character that is not a decimal digit
// (spaces included), or a value outside the 32-bit range. Example: "-2147483648" gives the
// minimum, "2147483648" fails, and the fullwidth digits U+FF11 U+FF12 give 12.
std::optional<int32_t> xmp_integer_value(std::string_view text) {
    // Only the first few units can matter: more digits than eleven overflow.
    size_t i = 0;
    bool negative = false;
    if (text.empty()) return std::nullopt;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
        if (text.size() == 1) return std::nullopt;
    }
    // The negative limit is one more than the positive one, so the minimum value fits.
    const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
    uint64_t magnitude = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        // Characters outside the basic plane are refused, in line with unicode_digit_value
        // refusing surrogates.
        if (n <= 0 || cp > 0xFFFF) return std::nullopt;  // bad bytes or a surrogate pair
        auto digit = unicode_digit_value(static_cast<char16_t>(cp));
        if (!digit) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<uint64_t>(*digit);
        // Tested after every digit, so the magnitude never grows past eleven digits and the 64-bit
        // product cannot overflow.
        if (magnitude > limit) return std::nullopt;
        i += static_cast<size_t>(n);
    }
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return static_cast<int32_t>(value);
}

// ASCII digits only, with one optional sign. Examples: "+12" and "-0" pass; with a fraction
// allowed "1.5" and ".5" pass too, but "1.", "1.2.3" and a lone "+" do not.
bool signed_decimal(std::string_view text, bool fraction_allowed) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    auto all_digits = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), is_ascii_digit);
    };
    const size_t point = text.find('.');
    // Without a point, at least one digit is needed.
    if (point == std::string_view::npos) return !text.empty() && all_digits(text);
    if (!fraction_allowed) return false;
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = text.substr(point + 1);
    if (fraction.find('.') != std::string_view::npos) return false;
    // An empty whole part is allowed; an empty fraction is not.
    return !fraction.empty() && all_digits(fraction) && all_digits(whole);
}

// ---------------------------------------------------------------------------
// XMP dates

namespace {

// Reads the zone designator at `i`, which must run to the end of the text.
bool read_xmp_zone(std::string_view text, size_t i, ParsedDate& date) {
    // Expects `i` inside the text; callers call it only when a zone character is there. "Z" must
    // be the last character. Example: "-05:30" gives -330 minutes.
    const char c = text[i];
    if (c == 'Z') {
        if (i + 1 != text.size()) return false;
        date.offset_minutes = 0;
        return true;
    }
    if (c != '+' && c != '-') return false;
    const int32_t sign = c == '-' ? -1 : 1;
    ++i;
    // One or more digits, the hour clamped to 23.
    auto hours = gather_xmp_integer(text, i, 23);
    if (!hours) return false;
    int32_t minutes = 0;
    // Minutes are optional, but when present they must end the text.
    if (i < text.size()) {
        if (text[i] != ':') return false;
        ++i;
        auto m = gather_xmp_integer(text, i, 59);
        if (!m || i != text.size()) return false;
        minutes = *m;
    }
    date.offset_minutes = sign * (*hours * 60 + minutes);
    return true;
}

bool is_zone_start(char c) { return c == 'Z' || c == '+' || c == '-'; }

// Reads the fraction digits at `i` into milliseconds; advances `i`.
bool read_xmp_fraction(std::string_view text, size_t& i, ParsedDate& date) {
    // Scales the digits to nanoseconds and keeps whole milliseconds. Example: ".5" reads 5, one
    // digit, times 10^8 is 500000000, giving 500; ".123456" gives 123.
    const size_t start = i;
    auto value = gather_xmp_integer(text, i, 999999999);
    if (!value) return false;
    int64_t nanos = *value;
    const size_t digits = i - start;
    for (size_t n = digits; n < 9; ++n) nanos *= 10;
    // Digits beyond nine are divided away, one division per extra digit.
    for (size_t n = 9; n < digits && nanos != 0; ++n) nanos /= 10;
    date.millisecond = static_cast<int32_t>(nanos / 1000000);
    return true;
}

// Reads "T" and the time of day with its optional zone, from `i`.
bool read_xmp_time(std::string_view text, size_t i, ParsedDate& date) {
    // Expects `i` inside the text. The hour may end the text or be followed by a zone, as may the
    // minute; the seconds, with an optional fraction, may be followed by a zone. Example:
    // "T10:30Z" sets hour 10, minute 30 and an offset of 0.
    if (text[i] != 'T') return false;
    ++i;
    auto hour = gather_xmp_integer(text, i, 23);
    if (!hour) return false;
    date.hour = *hour;
    if (i == text.size()) return true;
    if (is_zone_start(text[i])) return read_xmp_zone(text, i, date);
    if (text[i] != ':') return false;
    ++i;
    auto minute = gather_xmp_integer(text, i, 59);
    if (!minute) return false;
    date.minute = *minute;
    if (i == text.size()) return true;
    if (is_zone_start(text[i])) return read_xmp_zone(text, i, date);
    if (text[i] != ':') return false;
    ++i;
    auto second = gather_xmp_integer(text, i, 59);
    if (!second) return false;
    date.second = *second;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!read_xmp_fraction(text, i, date)) return false;
    }
    if (i == text.size()) return true;
    return read_xmp_zone(text, i, date);
}

}  // namespace

// Fields not present keep ParsedDate's defaults, and an empty text returns that default date
// rather than nothing. Example: "2023-05" gives year 2023 and month index 4.
std::optional<ParsedDate> ParsedDate::from_xmp(std::string_view text) {
    ParsedDate date;
    if (text.empty()) return date;
    // A leading minus is skipped; the year stays non-negative.
    size_t i = text[0] == '-' ? 1 : 0;  // a leading minus does not negate the year
    auto year = gather_xmp_integer(text, i, 9999);
    if (!year) return std::nullopt;
    date.year = *year;
    if (i == text.size()) return date;

    // The month must start with a digit, so the read below cannot fail and its result is
    // dereferenced without a test.
    if (text[i] != '-' || i + 1 >= text.size() || !is_ascii_digit(text[i + 1])) return std::nullopt;
    ++i;
    auto month = gather_xmp_integer(text, i, 12);
    // Clamped to 1..12 and stored from 0; "00" gives index 0.
    date.month_index = std::max(*month, int32_t{1}) - 1;
    if (i == text.size()) return date;

    if (text[i] != '-') return std::nullopt;
    ++i;
    auto day = gather_xmp_integer(text, i, 31);
    if (!day) return std::nullopt;
    // Days are clamped to 1..31 with no per-month test; "2023-02-31" is accepted and
    // instant_millis counts 30 days past February 1, landing in March.
    date.day = std::max(*day, int32_t{1});
    if (i == text.size()) return date;

    // Anything after the day must read as a time part; otherwise the whole date fails.
    if (!read_xmp_time(text, i, date)) return std::nullopt;
    return date;
}

std::optional<int64_t> ParsedDate::instant_millis() const {
    // month_index may lie outside 0..11 (a PDF month "00" gives -1); floor_div moves whole years
    // into the year. Example: -1 gives the previous year's month 12; 12 gives the next year's
    // month 1.
    const int64_t year_shift = floor_div(month_index, 12);
    const int64_t year_value = static_cast<int64_t>(year) + year_shift;
    const int64_t month = static_cast<int64_t>(month_index) - year_shift * 12 + 1;  // 1..12

    std::optional<int64_t> days;
    if (proleptic_gregorian) {
        // Days are counted from the 1st of the month, so a day past the month's end rolls into the
        // next month.
        days = days_from_civil(year_value, month, 1) + (static_cast<int64_t>(day) - 1);
    } else {
        // The Julian day number under Gregorian rules. Example: 1970-01-01 gives a 1, y 6769, m 10
        // and a day number of 2440588, so `days` is 0.
        const int64_t a = (14 - month) / 12;
        const int64_t y = year_value + 4800 - a;
        const int64_t m = month + 12 * a - 3;
        int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
        // Day numbers up to that value are recomputed without the century corrections, that is
        // under Julian calendar rules.
        if (jdn <= 2299160) jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - 32083;
        days = checked_add(jdn, -2440588);
    }
    // `days` is always set by one of the two branches above.
    std::optional<int64_t> millis = add_scaled(int64_t{0}, *days, kSecondsPerDay * 1000);
    millis = add_scaled(millis, hour, 3600000);
    millis = add_scaled(millis, minute, 60000);
    millis = add_scaled(millis, second, 1000);
    millis = add_scaled(millis, millisecond, 1);
    if (!millis) return std::nullopt;

    // An explicit zone is subtracted: "2020-01-01T01:00+01:00" gives the instant of
    // 2020-01-01T00:00Z.
    if (offset_minutes) return add_scaled(millis, -static_cast<int64_t>(*offset_minutes), 60000);

    // Without a zone the wall time is placed in the process's local zone.
    const int64_t wall_seconds = floor_div(*millis, 1000);
    auto offsets = local_offsets_at(wall_seconds);
    std::optional<int64_t> offset;
    if (!offsets.empty()) {
        offset = offsets.front();  // in a repeated hour the smaller offset gives the later instant
    } else {
        // A skipped wall time takes the offset from shortly before it.
        offset = local_offset_before(wall_seconds);
    }
    if (!offset) return std::nullopt;
    return add_scaled(millis, -*offset, 1000);
}

// ---------------------------------------------------------------------------
// PDF dates

std::optional<int32_t> pdf_optional_pair(const std::vector<char16_t>& units, size_t position,
                                         int32_t default_value) {
    // A pair is two digits at `position`; past the end the default is used, but a lone digit is
    // refused. Example: "D:2023" has no month, so the month defaults to 1.
    if (position >= units.size()) return default_value;
    if (position + 1 == units.size()) return std::nullopt;
    auto tens = unicode_digit_value(units[position]);
    auto ones = unicode_digit_value(units[position + 1]);
    if (!tens || !ones) return std::nullopt;
    return *tens * 10 + *ones;
}

// Units after "D:": year at 2..5, month 6..7, day 8..9, hour 10..11, minute 12..13, second 14..15,
// zone mark 16, zone hours 17..18, apostrophe 19 and zone minutes 20..21. Example:
// "D:20230102030405+05'30" gives 330.
std::optional<int32_t> parse_pdf_offset(const std::vector<char16_t>& units) {
    const size_t n = units.size();
    if (n < 17) return 0;  // no zone: UTC
    const char16_t mark = units[16];
    if (mark != u'Z' && mark != u'+' && mark != u'-') return std::nullopt;
    // A mark with nothing after it is a zero offset.
    if (n == 17) return 0;
    // A single zone-hour digit is refused.
    if (n == 18) return std::nullopt;
    auto hours = pdf_optional_pair(units, 17, 0);
    if (!hours) return std::nullopt;
    int32_t minutes = 0;
    if (n >= 20) {
        // Zone minutes must follow an apostrophe and must be two digits.
        if (units[19] != u'\'') return std::nullopt;
        if (n == 21) return std::nullopt;
        if (n >= 22) {
            if (n > 22) return std::nullopt;
            auto mm = pdf_optional_pair(units, 20, 0);
            if (!mm) return std::nullopt;
            minutes = *mm;
        }
    }
    // Z may only be followed by zero hours and minutes.
    if (mark == u'Z') {
        if (*hours == 0 && minutes == 0) return 0;
        return std::nullopt;
    }
    // Out-of-range zone values are read as UTC rather than refused.
    if (*hours > 23 || minutes > 59) return 0;
    const int32_t sign = mark == u'-' ? -1 : 1;
    return sign * (*hours * 60 + minutes);
}

bool dates_equivalent(std::string_view pdf_date, std::string_view xmp_date) {
    // A text of 24 units or more fails the length test below even after its
    // last apostrophe is dropped, so converting more than that is useless.
    std::vector<char16_t> units = utf16_units(pdf_date, 24);
    // The text must start with "D:".
    if (units.size() < 2 || units[0] != u'D' || units[1] != u':') return false;
    // A single trailing apostrophe, as in "+05'30'", is dropped; two are refused.
    if (units.back() == u'\'') {
        if (units[units.size() - 2] == u'\'') return false;
        units.pop_back();
    }
    // From "D:YYYY", 6 units, to a full date with zone minutes, 22 units.
    if (units.size() < 6 || units.size() > 22) return false;

    int32_t year = 0;
    // Each year digit may be a decimal digit of any script.
    for (size_t i = 2; i < 6; ++i) {
        auto digit = unicode_digit_value(units[i]);
        if (!digit) return false;
        year = year * 10 + *digit;
    }
    // A missing month and day default to 1, missing time fields to 0.
    auto month = pdf_optional_pair(units, 6, 1);
    auto day = pdf_optional_pair(units, 8, 1);
    auto hour = pdf_optional_pair(units, 10, 0);
    auto minute = pdf_optional_pair(units, 12, 0);
    auto second = pdf_optional_pair(units, 14, 0);
    if (!month || !day || !hour || !minute || !second) return false;
    auto offset = parse_pdf_offset(units);
    if (!offset) return false;
    auto xmp = ParsedDate::from_xmp(xmp_date);
    if (!xmp) return false;

    ParsedDate pdf;
    pdf.offset_minutes = offset;
    pdf.year = year;
    // Month "00" gives index -1, which instant_millis moves into December of the previous year.
    pdf.month_index = *month - 1;
    pdf.day = *day;
    pdf.hour = *hour;
    pdf.minute = *minute;
    pdf.second = *second;
    pdf.millisecond = 0;
    // The PDF side uses the calendar rules of the Julian-day branch; the XMP side keeps the
    // setting from_xmp leaves.
    pdf.proleptic_gregorian = false;
    auto a = pdf.instant_millis();
    auto b = xmp->instant_millis();
    // Equal to the millisecond; an XMP fraction such as ".5" makes the instants differ from a PDF
    // date, which has none.
    return a && b && *a == *b;
}

// ---------------------------------------------------------------------------
// The predefined-schema table

namespace {

// The predefined XMP schemas: one line per property, "{namespace}name=type".
// The later schemas (accepted by PDF/A-2 and -3) come first and override the
// 2004 schemas where both define a property.
constexpr std::string_view kLaterSchemaLines = R"table({http://www.aiim.org/pdfa/ns/id/}corr=text
{http://ns.adobe.com/xap/1.0/}Label=text
{http://ns.adobe.com/xap/1.0/}Rating=real
{http://ns.adobe.com/xap/1.0/t/pg/}Fonts=bag font
{http://ns.adobe.com/xap/1.0/t/pg/}Colorants=seq colorant
{http://ns.adobe.com/xap/1.0/t/pg/}PlateNames=seq text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}projectRef=projectlink
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoFrameRate=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoFrameSize=dimensions
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoPixelAspectRatio=rational
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoAlphaUnityIsTransparent=boolean
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoAlphaPremultipleColor=colorant
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoCompressor=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}audioSampleRate=integer
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}audioCompressor=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}speakerPlacement=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}fileDataRate=rational
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}tapeName=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}altTapeName=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}startTimecode=timecode
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}altTimecode=timecode
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}duration=time
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}scene=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}shotName=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}shotDate=date
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}shotLocation=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}logComment=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}markers=seq marker
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}contributedMedia=bag media
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}absPeakAudioFilePath=uri
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}relativePeakAudioFilePath=uri
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoModDate=date
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}audioModDate=date
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}metadataModDate=date
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}artist=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}album=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}trackNumber=integer
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}genre=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}copyright=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}releaseDate=date
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}composer=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}engineer=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}tempo=real
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}instrument=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}introTime=time
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}outCue=time
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}relativeTimestamp=time
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}loop=boolean
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}numberOfBeats=real
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}timeScaleParams=timescalestretch
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}resampleParams=resamplestretch
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}beatSpliceParams=beatsplicestretch
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoPixelDepth=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoColorSpace=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoAlphaMode=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}videoFieldOrder=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}pullDown=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}audioSampleType=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}audioChannelType=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}key=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}stretchMode=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}timeSignature=text
{http://ns.adobe.com/xmp/1.0/DynamicMedia/}scaleType=text
{http://ns.adobe.com/camera-raw-settings/1.0/}AutoBrightness=boolean
{http://ns.adobe.com/camera-raw-settings/1.0/}AutoContrast=boolean
{http://ns.adobe.com/camera-raw-settings/1.0/}AutoExposure=boolean
{http://ns.adobe.com/camera-raw-settings/1.0/}AutoShadows=boolean
{http://ns.adobe.com/camera-raw-settings/1.0/}BlueHue=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}BlueSaturation=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Brightness=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}CameraProfile=text
{http://ns.adobe.com/camera-raw-settings/1.0/}ChromaticAberrationB=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}ChromaticAberrationR=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}ColorNoiseReduction=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Contrast=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}CropTop=real
{http://ns.adobe.com/camera-raw-settings/1.0/}CropLeft=real
{http://ns.adobe.com/camera-raw-settings/1.0/}CropBottom=real
{http://ns.adobe.com/camera-raw-settings/1.0/}CropRight=real
{http://ns.adobe.com/camera-raw-settings/1.0/}CropAngle=real
{http://ns.adobe.com/camera-raw-settings/1.0/}CropWidth=real
{http://ns.adobe.com/camera-raw-settings/1.0/}CropHeight=real
{http://ns.adobe.com/camera-raw-settings/1.0/}CropUnits=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Exposure=real
{http://ns.adobe.com/camera-raw-settings/1.0/}GreenHue=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}GreenSaturation=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}HasCrop=boolean
{http://ns.adobe.com/camera-raw-settings/1.0/}HasSettings=boolean
{http://ns.adobe.com/camera-raw-settings/1.0/}LuminanceSmoothing=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}RawFileName=text
{http://ns.adobe.com/camera-raw-settings/1.0/}RedHue=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}RedSaturation=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Saturation=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Shadows=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}ShadowTint=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Sharpness=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Temperature=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}Tint=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}ToneCurveName=text
{http://ns.adobe.com/camera-raw-settings/1.0/}Version=text
{http://ns.adobe.com/camera-raw-settings/1.0/}VignetteAmount=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}VignetteMidpoint=integer
{http://ns.adobe.com/camera-raw-settings/1.0/}WhiteBalance=text
{http://ns.adobe.com/camera-raw-settings/1.0/}ToneCurve=seq text
{http://ns.adobe.com/exif/1.0/aux/}Lens=text
{http://ns.adobe.com/exif/1.0/aux/}SerialNumber=text
{http://ns.adobe.com/photoshop/1.0/}SupplementalCategories=bag text
{http://ns.adobe.com/exif/1.0/}ExifVersion=text
{http://ns.adobe.com/exif/1.0/}FlashpixVersion=text
{http://ns.adobe.com/exif/1.0/}GPSMeasureMode=text
)table";

// Same line format as the table above; predefined_xmp2004_type looks in the later table first when
// `later` is set.
constexpr std::string_view kXmp2004SchemaLines = R"table({http://ns.adobe.com/exif/1.0/}ApertureValue=rational
{http://ns.adobe.com/exif/1.0/}BrightnessValue=rational
{http://ns.adobe.com/exif/1.0/}CFAPattern=cfapattern
{http://ns.adobe.com/exif/1.0/}ColorSpace=integer
{http://ns.adobe.com/exif/1.0/}ComponentsConfiguration=seq integer
{http://ns.adobe.com/exif/1.0/}CompressedBitsPerPixel=rational
{http://ns.adobe.com/exif/1.0/}Contrast=integer
{http://ns.adobe.com/exif/1.0/}CustomRendered=integer
{http://ns.adobe.com/exif/1.0/}DateTimeDigitized=date
{http://ns.adobe.com/exif/1.0/}DateTimeOriginal=date
{http://ns.adobe.com/exif/1.0/}DeviceSettingDescription=devicesettings
{http://ns.adobe.com/exif/1.0/}DigitalZoomRatio=rational
{http://ns.adobe.com/exif/1.0/}ExifVersion=text
{http://ns.adobe.com/exif/1.0/}ExposureBiasValue=rational
{http://ns.adobe.com/exif/1.0/}ExposureIndex=rational
{http://ns.adobe.com/exif/1.0/}ExposureMode=integer
{http://ns.adobe.com/exif/1.0/}ExposureProgram=integer
{http://ns.adobe.com/exif/1.0/}ExposureTime=rational
{http://ns.adobe.com/exif/1.0/}FNumber=rational
{http://ns.adobe.com/exif/1.0/}FileSource=integer
{http://ns.adobe.com/exif/1.0/}Flash=flash
{http://ns.adobe.com/exif/1.0/}FlashEnergy=rational
{http://ns.adobe.com/exif/1.0/}FlashpixVersion=text
{http://ns.adobe.com/exif/1.0/}FocalLength=rational
{http://ns.adobe.com/exif/1.0/}FocalLengthIn35mmFilm=integer
{http://ns.adobe.com/exif/1.0/}FocalPlaneResolutionUnit=integer
{http://ns.adobe.com/exif/1.0/}FocalPlaneXResolution=rational
{http://ns.adobe.com/exif/1.0/}FocalPlaneYResolution=rational
{http://ns.adobe.com/exif/1.0/}GPSAltitude=rational
{http://ns.adobe.com/exif/1.0/}GPSAltitudeRef=integer
{http://ns.adobe.com/exif/1.0/}GPSAreaInformation=text
{http://ns.adobe.com/exif/1.0/}GPSDOP=rational
{http://ns.adobe.com/exif/1.0/}GPSDestBearing=rational
{http://ns.adobe.com/exif/1.0/}GPSDestBearingRef=text
{http://ns.adobe.com/exif/1.0/}GPSDestDistance=rational
{http://ns.adobe.com/exif/1.0/}GPSDestDistanceRef=text
{http://ns.adobe.com/exif/1.0/}GPSDestLatitude=gpscoordinate
{http://ns.adobe.com/exif/1.0/}GPSDestLongitude=gpscoordinate
{http://ns.adobe.com/exif/1.0/}GPSDifferential=integer
{http://ns.adobe.com/exif/1.0/}GPSImgDirection=rational
{http://ns.adobe.com/exif/1.0/}GPSImgDirectionRef=text
{http://ns.adobe.com/exif/1.0/}GPSLatitude=gpscoordinate
{http://ns.adobe.com/exif/1.0/}GPSLongitude=gpscoordinate
{http://ns.adobe.com/exif/1.0/}GPSMapDatum=text
{http://ns.adobe.com/exif/1.0/}GPSMeasureMode=integer
{http://ns.adobe.com/exif/1.0/}GPSProcessingMethod=text
{http://ns.adobe.com/exif/1.0/}GPSSatellites=text
{http://ns.adobe.com/exif/1.0/}GPSSpeed=rational
{http://ns.adobe.com/exif/1.0/}GPSSpeedRef=text
{http://ns.adobe.com/exif/1.0/}GPSStatus=text
{http://ns.adobe.com/exif/1.0/}GPSTimeStamp=date
{http://ns.adobe.com/exif/1.0/}GPSTrack=rational
{http://ns.adobe.com/exif/1.0/}GPSTrackRef=text
{http://ns.adobe.com/exif/1.0/}GPSVersionID=text
{http://ns.adobe.com/exif/1.0/}GainControl=integer
{http://ns.adobe.com/exif/1.0/}ISOSpeedRatings=seq integer
{http://ns.adobe.com/exif/1.0/}ImageUniqueID=text
{http://ns.adobe.com/exif/1.0/}LightSource=integer
{http://ns.adobe.com/exif/1.0/}MakerNote=text
{http://ns.adobe.com/exif/1.0/}MaxApertureValue=rational
{http://ns.adobe.com/exif/1.0/}MeteringMode=integer
{http://ns.adobe.com/exif/1.0/}OECF=oecf/sfr
{http://ns.adobe.com/exif/1.0/}PixelXDimension=integer
{http://ns.adobe.com/exif/1.0/}PixelYDimension=integer
{http://ns.adobe.com/exif/1.0/}RelatedSoundFile=text
{http://ns.adobe.com/exif/1.0/}Saturation=integer
{http://ns.adobe.com/exif/1.0/}SceneCaptureType=integer
{http://ns.adobe.com/exif/1.0/}SceneType=integer
{http://ns.adobe.com/exif/1.0/}SensingMethod=integer
{http://ns.adobe.com/exif/1.0/}Sharpness=integer
{http://ns.adobe.com/exif/1.0/}ShutterSpeedValue=rational
{http://ns.adobe.com/exif/1.0/}SpatialFrequencyResponse=oecf/sfr
{http://ns.adobe.com/exif/1.0/}SpectralSensitivity=text
{http://ns.adobe.com/exif/1.0/}SubjectArea=seq integer
{http://ns.adobe.com/exif/1.0/}SubjectDistance=rational
{http://ns.adobe.com/exif/1.0/}SubjectDistanceRange=integer
{http://ns.adobe.com/exif/1.0/}SubjectLocation=seq integer
{http://ns.adobe.com/exif/1.0/}UserComment=lang alt
{http://ns.adobe.com/exif/1.0/}WhiteBalance=integer
{http://ns.adobe.com/pdf/1.3/}Keywords=text
{http://ns.adobe.com/pdf/1.3/}PDFVersion=text
{http://ns.adobe.com/pdf/1.3/}Producer=agentname
{http://ns.adobe.com/photoshop/1.0/}AuthorsPosition=text
{http://ns.adobe.com/photoshop/1.0/}CaptionWriter=propername
{http://ns.adobe.com/photoshop/1.0/}Category=text
{http://ns.adobe.com/photoshop/1.0/}City=text
{http://ns.adobe.com/photoshop/1.0/}Country=text
{http://ns.adobe.com/photoshop/1.0/}Credit=text
{http://ns.adobe.com/photoshop/1.0/}DateCreated=date
{http://ns.adobe.com/photoshop/1.0/}Headline=text
{http://ns.adobe.com/photoshop/1.0/}Instructions=text
{http://ns.adobe.com/photoshop/1.0/}Source=text
{http://ns.adobe.com/photoshop/1.0/}State=text
{http://ns.adobe.com/photoshop/1.0/}SupplementalCategories=text
{http://ns.adobe.com/photoshop/1.0/}TransmissionReference=text
{http://ns.adobe.com/photoshop/1.0/}Urgency=integer
{http://ns.adobe.com/tiff/1.0/}Artist=propername
{http://ns.adobe.com/tiff/1.0/}BitsPerSample=seq integer
{http://ns.adobe.com/tiff/1.0/}Compression=integer
{http://ns.adobe.com/tiff/1.0/}Copyright=lang alt
{http://ns.adobe.com/tiff/1.0/}DateTime=date
{http://ns.adobe.com/tiff/1.0/}ImageDescription=lang alt
{http://ns.adobe.com/tiff/1.0/}ImageLength=integer
{http://ns.adobe.com/tiff/1.0/}ImageWidth=integer
{http://ns.adobe.com/tiff/1.0/}Make=propername
{http://ns.adobe.com/tiff/1.0/}Model=propername
{http://ns.adobe.com/tiff/1.0/}Orientation=integer
{http://ns.adobe.com/tiff/1.0/}PhotometricInterpretation=integer
{http://ns.adobe.com/tiff/1.0/}PlanarConfiguration=integer
{http://ns.adobe.com/tiff/1.0/}PrimaryChromaticities=seq rational
{http://ns.adobe.com/tiff/1.0/}ReferenceBlackWhite=seq rational
{http://ns.adobe.com/tiff/1.0/}ResolutionUnit=integer
{http://ns.adobe.com/tiff/1.0/}SamplesPerPixel=integer
{http://ns.adobe.com/tiff/1.0/}Software=agentname
{http://ns.adobe.com/tiff/1.0/}TransferFunction=seq integer
{http://ns.adobe.com/tiff/1.0/}WhitePoint=seq rational
{http://ns.adobe.com/tiff/1.0/}XResolution=rational
{http://ns.adobe.com/tiff/1.0/}YCbCrCoefficients=seq rational
{http://ns.adobe.com/tiff/1.0/}YCbCrPositioning=integer
{http://ns.adobe.com/tiff/1.0/}YCbCrSubSampling=seq integer
{http://ns.adobe.com/tiff/1.0/}YResolution=rational
{http://ns.adobe.com/xap/1.0/bj/}JobRef=bag job
{http://ns.adobe.com/xap/1.0/mm/}DerivedFrom=resourceref
{http://ns.adobe.com/xap/1.0/mm/}DocumentID=uri
{http://ns.adobe.com/xap/1.0/mm/}History=seq resourceevent
{http://ns.adobe.com/xap/1.0/mm/}InstanceID=uri
{http://ns.adobe.com/xap/1.0/mm/}LastURL=url
{http://ns.adobe.com/xap/1.0/mm/}ManageTo=uri
{http://ns.adobe.com/xap/1.0/mm/}ManageUI=uri
{http://ns.adobe.com/xap/1.0/mm/}ManagedFrom=resourceref
{http://ns.adobe.com/xap/1.0/mm/}Manager=agentname
{http://ns.adobe.com/xap/1.0/mm/}ManagerVariant=text
{http://ns.adobe.com/xap/1.0/mm/}RenditionClass=renditionclass
{http://ns.adobe.com/xap/1.0/mm/}RenditionOf=resourceref
{http://ns.adobe.com/xap/1.0/mm/}RenditionParams=text
{http://ns.adobe.com/xap/1.0/mm/}SaveID=integer
{http://ns.adobe.com/xap/1.0/mm/}VersionID=text
{http://ns.adobe.com/xap/1.0/mm/}Versions=seq version
{http://ns.adobe.com/xap/1.0/rights/}Certificate=url
{http://ns.adobe.com/xap/1.0/rights/}Marked=boolean
{http://ns.adobe.com/xap/1.0/rights/}Owner=bag propername
{http://ns.adobe.com/xap/1.0/rights/}UsageTerms=lang alt
{http://ns.adobe.com/xap/1.0/rights/}WebStatement=url
{http://ns.adobe.com/xap/1.0/t/pg/}MaxPageSize=dimensions
{http://ns.adobe.com/xap/1.0/t/pg/}NPages=integer
{http://ns.adobe.com/xap/1.0/}Advisory=bag text
{http://ns.adobe.com/xap/1.0/}BaseURL=url
{http://ns.adobe.com/xap/1.0/}CreateDate=date
{http://ns.adobe.com/xap/1.0/}CreatorTool=agentname
{http://ns.adobe.com/xap/1.0/}Identifier=bag text
{http://ns.adobe.com/xap/1.0/}MetadataDate=date
{http://ns.adobe.com/xap/1.0/}ModifyDate=date
{http://ns.adobe.com/xap/1.0/}Nickname=text
{http://ns.adobe.com/xap/1.0/}Thumbnails=alt thumbnail
{http://purl.org/dc/elements/1.1/}contributor=bag propername
{http://purl.org/dc/elements/1.1/}coverage=text
{http://purl.org/dc/elements/1.1/}creator=seq propername
{http://purl.org/dc/elements/1.1/}date=seq date
{http://purl.org/dc/elements/1.1/}description=lang alt
{http://purl.org/dc/elements/1.1/}format=mimetype
{http://purl.org/dc/elements/1.1/}identifier=text
{http://purl.org/dc/elements/1.1/}language=bag locale
{http://purl.org/dc/elements/1.1/}publisher=bag propername
{http://purl.org/dc/elements/1.1/}relation=bag text
{http://purl.org/dc/elements/1.1/}rights=lang alt
{http://purl.org/dc/elements/1.1/}source=text
{http://purl.org/dc/elements/1.1/}subject=bag text
{http://purl.org/dc/elements/1.1/}title=lang alt
{http://purl.org/dc/elements/1.1/}type=bag text
{http://www.aiim.org/pdfa/ns/id/}amd=text
{http://www.aiim.org/pdfa/ns/id/}conformance=text
{http://www.aiim.org/pdfa/ns/id/}part=integer
)table";

// The table split into lines and indexed by (namespace, name) and by
// namespace; built once, read-only afterwards.
struct SchemaPart {
    // Every line in table order, as predefined_xmp2004_lines returns them.
    std::vector<std::string_view> lines;
    // Type text by (namespace, name); the views point into the table literal, which lives for the
    // whole program.
    std::map<std::pair<std::string_view, std::string_view>, std::string_view> types;
    // Every namespace that has at least one line.
    std::set<std::string_view> namespaces;
};

// Splits on '\n' and cuts each line at its first '}' and first '='. Example: "{ns}part=integer"
// gives namespace "ns", name "part" and type "integer". The tables end with a newline, so the last
// split leaves nothing and the loop ends.
SchemaPart index_schema_part(std::string_view text) {
    SchemaPart part;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        part.lines.push_back(line);
        const size_t close = line.find('}');
        const size_t equals = line.find('=');
        const std::string_view ns = line.substr(1, close - 1);
        const std::string_view name = line.substr(close + 1, equals - close - 1);
        part.types.emplace(std::make_pair(ns, name), line.substr(equals + 1));  // first line wins
        part.namespaces.insert(ns);
    }
    return part;
}

// Built on first use; a function-local static is initialised once even if first called from
// several threads.
const SchemaPart& later_schema_part() {
    static const SchemaPart part = index_schema_part(kLaterSchemaLines);
    return part;
}

const SchemaPart& xmp2004_schema_part() {
    static const SchemaPart part = index_schema_part(kXmp2004SchemaLines);
    return part;
}

}  // namespace

// With `later`, the later lines come first; a property in both tables appears twice here.
std::vector<std::string_view> predefined_xmp2004_lines(bool later) {
    std::vector<std::string_view> lines;
    if (later) lines = later_schema_part().lines;
    const auto& base = xmp2004_schema_part().lines;
    lines.insert(lines.end(), base.begin(), base.end());
    return lines;
}

// With `later` a namespace of either table counts; otherwise only the 2004 table's.
bool predefined_xmp2004_namespace(std::string_view ns, bool later) {
    if (later && later_schema_part().namespaces.contains(ns)) return true;
    return xmp2004_schema_part().namespaces.contains(ns);
}

// With `later` the later table wins. Example: exif GPSMeasureMode is "text" with `later` and
// "integer" without.
std::optional<std::string_view> predefined_xmp2004_type(std::string_view ns, std::string_view name, bool later) {
    const auto key = std::make_pair(ns, name);
    if (later) {
        const auto& types = later_schema_part().types;
        if (auto it = types.find(key); it != types.end()) return it->second;
    }
    const auto& types = xmp2004_schema_part().types;
    if (auto it = types.find(key); it != types.end()) return it->second;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Value-type keys

void KnownValueTypes::insert(std::string key) {
    // The set of lengths lets contains reject a key of an unknown length without searching the
    // keys.
    lengths.insert(key.size());
    keys.insert(std::move(key));
}

// Both tests must pass; the length test only spares lookups.
bool KnownValueTypes::contains(std::string_view key) const {
    return lengths.contains(key.size()) && keys.contains(key);
}

// The keys are in the lower-case form xmp_type_key produces, so a declared type is compared after
// the same transformation.
const KnownValueTypes& builtin_value_type_keys() {
    static const KnownValueTypes known = [] {
        KnownValueTypes k;
        for (const char* key : {"agentname", "any", "boolean", "cfapattern", "date", "devicesettings", "dimensions",
                                "flash", "gpscoordinate", "integer", "job", "lang alt", "locale", "mimetype",
                                "oecf/sfr", "propername", "rational", "real", "renditionclass", "resourceevent",
                                "resourceref", "text", "thumbnail", "uri", "url", "version", "xpath"})
            k.insert(key);
        return k;
    }();
    return known;
}

namespace {

// Full lower-casing: the simple mappings, plus the one unconditional
// mapping to two characters (capital I with dot above).
std::string unicode_lower(std::string_view text) {
    // Invalid bytes are copied unchanged; each valid character takes utf8proc's simple lower-case
    // mapping.
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                              static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
        if (n <= 0) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        i += static_cast<size_t>(n);
        // U+0130 is written as "i" followed by the UTF-8 bytes of the combining dot above.
        if (cp == 0x130) {
            out += "i\xCC\x87";
            continue;
        }
        utf8proc_uint8_t buffer[4];
        const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(cp), buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(written));
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Drops "open " or "closed " from the end of `s`.
void drop_choice_qualifier(std::string& s) {
    // Only a trailing "open " or "closed " is removed, and at most one of them.
    if (ends_with(s, "open ")) s.resize(s.size() - 5);
    else if (ends_with(s, "closed ")) s.resize(s.size() - 7);
}

bool is_array_word(std::string_view s) { return s == "bag" || s == "seq" || s == "alt"; }

}  // namespace

// Lower-cases the type, removes each "choice " together with an "of " after it and an "open " or
// "closed " before it, trims blanks, and completes a bare array word with " text". Examples:
// "Closed Choice of Text" gives "text"; "seq Closed Choice of Integer" gives "seq integer"; "Bag"
// gives "bag text"; "Lang Alt" gives "lang alt"; an empty or blank type gives "text".
std::string xmp_type_key(std::string_view value_type) {
    const std::string lowered = unicode_lower(value_type);
    const std::string_view text = lowered;
    std::string key;
    size_t cursor = 0;
    for (size_t at = text.find("choice "); at != std::string_view::npos; at = text.find("choice ", cursor)) {
        std::string segment(text.substr(cursor, at - cursor));
        drop_choice_qualifier(segment);
        key += segment;
        cursor = at + 7;
        if (text.substr(cursor).starts_with("of ")) cursor += 3;
    }
    key += text.substr(cursor);
    // A trailing "choice" with no space after it, as in "Open Choice", is removed with its
    // qualifier, leaving nothing and thus "text".
    if (ends_with(key, "choice")) {
        key.resize(key.size() - 6);
        drop_choice_qualifier(key);
    }
    // Every byte up to 0x20 counts as blank, controls included.
    auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(key.begin(), key.end(), is_blank);
    if (first == key.end()) return "text";
    const auto last = std::find_if_not(key.rbegin(), key.rend(), is_blank).base();
    key = std::string(first, last);
    // "lang alt" ends in "alt" but is a key of its own, so it is not completed.
    if (!ends_with(key, "lang alt") && key.size() >= 3 && is_array_word(std::string_view(key).substr(key.size() - 3)))
        key += " text";
    return key;
}

// Strips leading array words one at a time until a known key is found. Example: "bag seq
// propername" tries itself, then "seq propername", then "propername", which is known.
bool xmp_type_is_known(std::string_view value_type, const KnownValueTypes& known_keys) {
    const std::string key = xmp_type_key(value_type);
    std::string_view rest = key;
    while (true) {
        if (known_keys.contains(rest)) return true;
        if (rest.size() >= 4 && rest[3] == ' ' && is_array_word(rest.substr(0, 3))) {
            rest.remove_prefix(4);
            continue;
        }
        return false;
    }
}

// ---------------------------------------------------------------------------
// Shapes of values

namespace {

// XMP structure namespaces of the built-in structure types.
constexpr std::string_view kVersionNs = "http://ns.adobe.com/xap/1.0/sType/Version#";
constexpr std::string_view kResourceEventNs = "http://ns.adobe.com/xap/1.0/sType/ResourceEvent#";
constexpr std::string_view kResourceRefNs = "http://ns.adobe.com/xap/1.0/sType/ResourceRef#";
constexpr std::string_view kJobNs = "http://ns.adobe.com/xap/1.0/sType/Job#";
constexpr std::string_view kDimensionsNs = "http://ns.adobe.com/xap/1.0/sType/Dimensions#";
constexpr std::string_view kFontNs = "http://ns.adobe.com/xap/1.0/sType/Font#";
constexpr std::string_view kGraphicsImageNs = "http://ns.adobe.com/xap/1.0/g/img/";
constexpr std::string_view kGraphicsNs = "http://ns.adobe.com/xap/1.0/g/";
constexpr std::string_view kExifNs = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kDynamicMediaNs = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

// One field of a built-in structure and its type, already written as a key.
struct FieldRule {
    std::string_view name;
    std::string_view type;
};

// `key` is the structure's value-type key; `ns` is the namespace every field must lie in.
struct StructureRule {
    std::string_view key;
    std::string_view ns;
    std::vector<FieldRule> fields;
};

// Searched linearly by key; each key appears once.
const std::vector<StructureRule>& builtin_structures() {
    static const std::vector<StructureRule> rules = {
        {"version", kVersionNs,
         {{"comments", "text"}, {"modifyDate", "date"}, {"event", "resourceevent"}, {"version", "text"},
          {"modifier", "propername"}}},
        {"resourceevent", kResourceEventNs,
         {{"softwareAgent", "agentname"}, {"action", "text"}, {"instanceID", "uri"}, {"parameters", "text"},
          {"when", "date"}}},
        {"resourceref", kResourceRefNs,
         {{"managerVariant", "text"}, {"manageUI", "uri"}, {"versionID", "text"}, {"instanceID", "uri"},
          {"manager", "agentname"}, {"renditionParams", "text"}, {"manageTo", "uri"}, {"documentID", "uri"},
          {"renditionClass", "renditionclass"}}},
        {"job", kJobNs, {{"name", "text"}, {"url", "url"}, {"id", "text"}}},
        {"dimensions", kDimensionsNs, {{"h", "real"}, {"unit", "text"}, {"w", "real"}}},
        {"font", kFontNs,
         {{"fontName", "text"}, {"fontFamily", "text"}, {"fontFace", "text"}, {"fontType", "text"},
          {"versionString", "text"}, {"composite", "boolean"}, {"fontFileName", "text"},
          {"childFontFiles", "seq text"}}},
        {"thumbnail", kGraphicsImageNs,
         {{"width", "integer"}, {"format", "text"}, {"image", "text"}, {"height", "integer"}}},
        {"colorant", kGraphicsNs,
         {{"swatchName", "text"}, {"mode", "text"}, {"type", "text"}, {"cyan", "real"}, {"magenta", "real"},
          {"yellow", "real"}, {"black", "real"}, {"red", "integer"}, {"green", "integer"}, {"blue", "integer"},
          {"L", "real"}, {"A", "integer"}, {"B", "integer"}}},
        {"flash", kExifNs,
         {{"Function", "boolean"}, {"Return", "text"}, {"RedEyeMode", "boolean"}, {"Fired", "boolean"},
          {"Mode", "text"}}},
        {"oecf/sfr", kExifNs,
         {{"Names", "seq text"}, {"Values", "seq rational"}, {"Columns", "integer"}, {"Rows", "integer"}}},
        {"cfapattern", kExifNs, {{"Values", "seq integer"}, {"Columns", "integer"}, {"Rows", "integer"}}},
        {"devicesettings", kExifNs, {{"Columns", "integer"}, {"Settings", "seq text"}, {"Rows", "integer"}}},
        {"media", kDynamicMediaNs,
         {{"path", "uri"}, {"track", "text"}, {"startTime", "time"}, {"duration", "time"}, {"managed", "boolean"},
          {"webStatement", "uri"}}},
        {"marker", kDynamicMediaNs,
         {{"startTime", "any"}, {"duration", "any"}, {"comment", "text"}, {"name", "text"}, {"location", "uri"},
          {"target", "text"}, {"type", "text"}}},
        {"time", kDynamicMediaNs, {{"value", "integer"}, {"scale", "rational"}}},
        {"timecode", kDynamicMediaNs, {{"timeValue", "text"}, {"timeFormat", "text"}}},
        {"projectlink", kDynamicMediaNs, {{"path", "uri"}, {"type", "text"}}},
        {"beatsplicestretch", kDynamicMediaNs,
         {{"useFileBeatsMarker", "boolean"}, {"riseInDecibel", "real"}, {"riseInTimeDuration", "time"}}},
        {"timescalestretch", kDynamicMediaNs,
         {{"frameSize", "real"}, {"frameOverlappingPercentage", "real"}, {"quality", "text"}}},
        {"resamplestretch", kDynamicMediaNs, {{"quality", "text"}}},
    };
    return rules;
}

// Nothing for keys that are not built-in structures; those fall through to the simple-value tests.
const StructureRule* builtin_structure(std::string_view key) {
    for (const auto& rule : builtin_structures())
        if (rule.key == key) return &rule;
    return nullptr;
}

// Value types nest as deep as the tree they describe; the tree is already
// bounded, this guards callers that hand in other trees.
constexpr int kMaxShapeDepth = 256;

// Compares the raw namespace, without the legacy Dublin Core mapping.
bool has_attribute(const xml::Document& doc, xml::NodeIndex node, std::string_view ns, std::string_view name) {
    for (const auto& a : doc.attributes_of(node)) {
        auto uri = doc.namespace_uri(a);
        if (uri && *uri == ns && doc.local_name(a) == name) return true;
    }
    return false;
}

std::optional<std::string_view> attribute_value(const xml::Document& doc, xml::NodeIndex node, std::string_view ns,
                                                std::string_view name) {
    for (const auto& a : doc.attributes_of(node)) {
        auto uri = doc.namespace_uri(a);
        if (uri && *uri == ns && doc.local_name(a) == name) return doc.value(a);
    }
    return std::nullopt;
}

// Letters, digits and the characters + - . _ are the only bytes allowed in either half.
bool is_mime_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c) || c == '+' || c == '-' ||
           c == '.' || c == '_';
}

// One type and one subtype, both non-empty, around the first '/'. Example: "application/pdf"
// passes; "text/", "/pdf" and "text/plain; charset=x" fail, the last because ';', ' ' and '=' are
// not allowed.
bool is_mime_type(std::string_view value) {
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == value.size()) return false;
    const std::string_view type = value.substr(0, slash);
    const std::string_view subtype = value.substr(slash + 1);
    return std::all_of(type.begin(), type.end(), is_mime_byte) &&
           std::all_of(subtype.begin(), subtype.end(), is_mime_byte);
}

// Exactly nine characters: two-digit degrees, ',', two-digit minutes, then ',' and two-digit
// seconds or '.' and two decimals of minutes, then a direction letter. Example: "52,30,15N" and
// "52,30.25E" pass.
bool is_gps_coordinate(std::string_view v) {
    return v.size() == 9 && is_ascii_digit(v[0]) && is_ascii_digit(v[1]) && v[2] == ',' && is_ascii_digit(v[3]) &&
           is_ascii_digit(v[4]) && (v[5] == ',' || v[5] == '.') && is_ascii_digit(v[6]) && is_ascii_digit(v[7]) &&
           (v[8] == 'E' || v[8] == 'N' || v[8] == 'S' || v[8] == 'W');
}

// Whether an XPath 1.0 compiler accepts the text; nothing is evaluated.
bool compiles_as_xpath(const std::string& expression) {
    // A NUL inside the value would end the C string early, so the compiled text would not be the
    // value; such values are refused. Both ways pugixml reports a bad expression are handled: a
    // thrown exception and a query that converts to false.
    if (expression.empty() || expression.find('\0') != std::string::npos) return false;
    try {
        pugi::xpath_query query(expression.c_str());
        return static_cast<bool>(query);
    } catch (const pugi::xpath_exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Every key first needs a simple value, and an absent value reads as empty. The keys listed next
// accept any simple value, "rational" included; a key not handled here gives false.
bool simple_value_matches(const XmpProperty& property, std::string_view key) {
    if (!property.is_simple()) return false;
    const std::string value = property.value().value_or(std::string());
    if (key == "text" || key == "uri" || key == "url" || key == "locale" || key == "agentname" ||
        key == "propername" || key == "renditionclass" || key == "rational")
        return true;
    // Case-sensitive: "true" does not pass.
    if (key == "boolean") return value == "True" || value == "False";
    if (key == "integer") return signed_decimal(value, false);
    if (key == "real") return signed_decimal(value, true);
    if (key == "date") return ParsedDate::from_xmp(value).has_value();
    if (key == "mimetype") return is_mime_type(value);
    if (key == "xpath") return compiles_as_xpath(value);
    if (key == "gpscoordinate") return is_gps_coordinate(value);
    return false;
}

// Declared value types with the keys of their field types worked out once:
// a written type may be long, and one declaration can be used by many values.
struct CompiledType {
    // Absent for a declared type with no fields, which then accepts any simple value.
    std::optional<std::string> namespace_uri;
    // Field name to key; std::less<> lets field_key look up a string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> field_keys;
};
using CompiledTypes = std::map<std::string, CompiledType, std::less<>>;

// Each field type is keyed once here, however many values are later checked against it.
CompiledTypes compile_types(const ExtensionTypes& types) {
    CompiledTypes compiled;
    for (const auto& [key, definition] : types) {
        CompiledType& c = compiled[key];
        c.namespace_uri = definition.namespace_uri;
        for (const auto& [name, type] : definition.fields) c.field_keys.emplace(name, xmp_type_key(type));
    }
    return compiled;
}

// Declared ahead so fields_match and key_matches can recurse into each other.
bool key_matches(const XmpProperty& property, std::string_view key, const CompiledTypes* extension_types,
                 int depth);

// The array kind an array key names ("lang alt" is an Alt of itself).
std::optional<XmpArrayKind> array_kind_of_key(std::string_view key) {
    // "lang alt" is an Alt whose items need xml:lang; "alt text" is an Alt of simple text items.
    if (key.starts_with("bag ")) return XmpArrayKind::Bag;
    if (key.starts_with("seq ")) return XmpArrayKind::Seq;
    if (key.starts_with("alt ") || key == "lang alt") return XmpArrayKind::Alt;
    return std::nullopt;
}

// Every field lies in `ns`, has a type under its name, and matches it.
bool fields_match(const std::vector<XmpProperty>& fields, std::string_view ns, const auto& field_key,
                  const CompiledTypes* extension_types, int depth) {
    // An empty field list matches; a field outside `ns`, or one without a declared type, fails the
    // whole structure.
    for (const auto& field : fields) {
        auto field_ns = field.namespace_uri();
        if (!field_ns || *field_ns != ns) return false;
        std::optional<std::string_view> key = field_key(field.local_name());
        if (!key || !key_matches(field, *key, extension_types, depth + 1)) return false;
    }
    return true;
}

bool key_matches(const XmpProperty& property, std::string_view key, const CompiledTypes* extension_types,
                 int depth) {
    // Extension types may refer to one another; the depth bound stops cycles and over-deep chains,
    // which then count as mismatches.
    if (depth > kMaxShapeDepth) return false;

    if (auto wanted = array_kind_of_key(key)) {
        // Example: "seq integer" checks each item against "integer"; "bag seq text" checks each
        // item against "seq text", recursively.
        const std::string_view inner = key == "lang alt" ? key : key.substr(4);
        // The container's kind must match; an empty container then matches whatever the item type.
        if (property.array_kind() != wanted) return false;
        for (const auto& item : property.array_items()) {
            if (inner == "lang alt") {
                // Items of a language alternative need only an xml:lang attribute; their values
                // are not checked.
                if (!has_attribute(*item.doc, item.node, kXmlNamespace, "lang")) return false;
            } else if (!key_matches(item, inner, extension_types, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // "any" accepts every value, simple or not.
    if (key == "any") return true;

    // A key the packet's own value types declare is checked before the built-in structures and
    // simple types, so a declaration can redefine them.
    if (extension_types) {
        if (auto it = extension_types->find(key); it != extension_types->end()) {
            const CompiledType& definition = it->second;
            // A declared type without a namespace accepts any simple value.
            if (!definition.namespace_uri) return property.is_simple();
            auto fields = structured_xmp_fields(property);
            if (!fields) return false;
            auto field_key = [&](std::string_view name) -> std::optional<std::string_view> {
                auto f = definition.field_keys.find(name);
                if (f == definition.field_keys.end()) return std::nullopt;
                return std::string_view(f->second);
            };
            return fields_match(*fields, *definition.namespace_uri, field_key, extension_types, depth);
        }
    }

    if (const StructureRule* rule = builtin_structure(key)) {
        auto fields = structured_xmp_fields(property);
        if (!fields) return false;
        // The table writes its field types as keys already.
        auto field_key = [&](std::string_view name) -> std::optional<std::string_view> {
            for (const auto& f : rule->fields)
                if (f.name == name) return f.type;
            return std::nullopt;
        };
        return fields_match(*fields, rule->ns, field_key, extension_types, depth);
    }

    // Last resort: the key names a simple type, or nothing known, which fails.
    return simple_value_matches(property, key);
}

}  // namespace

bool value_type_matches(const XmpProperty& property, std::string_view value_type,
                        const ExtensionTypes* extension_types) {
    // Without extension types the key is checked against the built-in rules only.
    if (!extension_types) return key_matches(property, xmp_type_key(value_type), nullptr, 0);
    // Compiles the types on every call; a caller checking many values can compile once itself, as
    // inspect_extension_xmp_value_types does.
    const CompiledTypes compiled = compile_types(*extension_types);
    return key_matches(property, xmp_type_key(value_type), &compiled, 0);
}

// A structure's fields, from three written forms: a qualified value (followed to its rdf:value),
// parseType Resource (the element's own attributes and children), or a single rdf:Description
// child (that node's). Example: <ex:p><rdf:Description
// ex:a="1"><ex:b>2</ex:b></rdf:Description></ex:p> gives ex:a and ex:b. Anything else, text and
// arrays included, gives nothing.
std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty& property) {
    if (property.doc == nullptr) return std::nullopt;
    const xml::Document& doc = *property.doc;
    // Each step moves to a deeper element, so the recursion ends.
    if (auto value = property.qualified_value()) return structured_xmp_fields(XmpProperty::element(doc, *value));
    if (property.form == XmpProperty::Form::Attribute) return std::nullopt;
    const xml::NodeIndex node = property.node;
    // An absent attribute compares unequal, so only an exact "Resource" takes this path.
    if (attribute_value(doc, node, kRdfNamespace, "parseType") == std::string_view("Resource"))
        return child_properties(doc, node);
    xml::NodeIndex first = xml::kNoNode;
    for (xml::NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling) {
        if (!doc.is_element(c)) continue;
        // Two element children cannot be a single structure node.
        if (first != xml::kNoNode) return std::nullopt;  // a second element child
        first = c;
    }
    // The single child must be an rdf:Description; a typed node or an array gives nothing.
    if (first == xml::kNoNode || !doc.is_named(first, kRdfNamespace, "Description")) return std::nullopt;
    return child_properties(doc, first);
}

namespace {

// The item's own fields lie in `ns` under allowed names, and each required
// one is present and simple.
bool item_is_valid(const XmpProperty& item, std::string_view ns, const std::vector<std::string_view>& allowed,
                   const std::vector<std::string_view>& required) {
    // Reads the fields written directly on the item element, its attributes and element children,
    // not through a nested rdf:Description.
    if (item.doc == nullptr || item.form != XmpProperty::Form::Element) return false;
    const auto own = child_properties(*item.doc, item.node);
    if (has_undefined_fields(own, ns, allowed)) return false;
    // Only the first field of each required name is tested; a later one of the same name is not
    // checked.
    for (std::string_view name : required) {
        auto field = std::find_if(own.begin(), own.end(), [&](const XmpProperty& p) {
            auto uri = p.namespace_uri();
            return uri && *uri == ns && p.local_name() == name;
        });
        if (field == own.end() || !field->is_simple()) return false;
    }
    return true;
}

}  // namespace

// Every allowed field of a property item is also required.
bool property_item_is_valid(const XmpProperty& item) {
    return item_is_valid(item, kPdfaPropertyNamespace, {"name", "valueType", "category", "description"},
                         {"name", "valueType", "category", "description"});
}

// "field" is the only optional field of a value type.
bool value_type_item_is_valid(const XmpProperty& item) {
    return item_is_valid(item, kPdfaTypeNamespace, {"type", "namespaceURI", "prefix", "description", "field"},
                         {"type", "namespaceURI", "prefix", "description"});
}

bool field_item_is_valid(const XmpProperty& item) {
    return item_is_valid(item, kPdfaFieldNamespace, {"name", "valueType", "description"},
                         {"name", "valueType", "description"});
}


// ---------------------------------------------------------------------------
// Predefined-schema inspections

namespace {

// Written as "{namespace}name", the same form as the left side of a table line.
std::string name_entry(std::string_view ns, std::string_view name) {
    std::string entry;
    entry.reserve(ns.size() + name.size() + 2);
    entry += '{';
    entry += ns;
    entry += '}';
    entry += name;
    return entry;
}

// Adds the type in parentheses, or "undefined".
std::string type_entry(std::string_view ns, std::string_view name, std::string_view type) {
    std::string entry = name_entry(ns, name);
    entry += " (";
    entry += type;
    entry += ')';
    return entry;
}

// Declared by some extension schema of the packet, with a known value type.
bool is_declared(const ExtensionSchemaDefinitions& definitions, std::string_view ns, std::string_view name) {
    return definitions.properties.contains({std::string(ns), std::string(name)});
}

// A property of a predefined namespace that the table lacks: undefined unless
// the packet's own extension schemas declare it, which may add properties to
// the predefined schemas.
bool undefined_in_predefined_namespace(std::string_view ns, std::string_view name,
                                       const ExtensionSchemaDefinitions& definitions, bool later) {
    // Example: with `later` false, xmp:Label is undefined unless the packet declares it, since
    // only the later table lists it while its namespace is in the 2004 table.
    return predefined_xmp2004_namespace(ns, later) && !predefined_xmp2004_type(ns, name, later) &&
           !is_declared(definitions, ns, name);
}

}  // namespace

// A sorted set of "{namespace}name" entries; a property given twice is reported once.
std::set<std::string> inspect_predefined_xmp_properties(const xml::Document& doc, xml::NodeIndex root,
                                                        std::string_view text,
                                                        const ExtensionSchemaDefinitions& definitions, bool later) {
    std::set<std::string> entries;
    for (const auto& property : xmp_properties(doc, root, text)) {
        auto ns = property.namespace_uri();
        if (!ns) continue;
        if (undefined_in_predefined_namespace(*ns, property.local_name(), definitions, later))
            entries.insert(name_entry(*ns, property.local_name()));
    }
    return entries;
}

// Table properties are checked against the table type; undeclared ones outside the table but in a
// predefined namespace are reported as "undefined". Declared additions to predefined namespaces
// are left to the extension inspections.
std::set<std::string> inspect_predefined_xmp_value_types(const xml::Document& doc, xml::NodeIndex root,
                                                         std::string_view text,
                                                         const ExtensionSchemaDefinitions& definitions, bool later) {
    std::set<std::string> entries;
    for (const auto& property : xmp_properties(doc, root, text)) {
        auto ns = property.namespace_uri();
        if (!ns) continue;
        if (auto type = predefined_xmp2004_type(*ns, property.local_name(), later)) {
            // Passing no extension types means a table property is never matched against a packet
            // declaration.
            if (!value_type_matches(property, *type, nullptr))
                entries.insert(type_entry(*ns, property.local_name(), *type));
        } else if (undefined_in_predefined_namespace(*ns, property.local_name(), definitions, later)) {
            entries.insert(type_entry(*ns, property.local_name(), "undefined"));
        }
    }
    return entries;
}

// ---------------------------------------------------------------------------
// Extension schemas

namespace {

// Findings are stored by their numeric value; the set keeps one of each.
void add_code(std::set<uint8_t>& codes, ExtensionSchemaFinding finding) {
    codes.insert(static_cast<uint8_t>(finding));
}

// The same test as is_named_property, on the mapped namespace.
bool in_namespace(const XmpProperty& p, std::string_view ns, std::string_view name) {
    auto uri = p.namespace_uri();
    return uri && *uri == ns && p.local_name() == name;
}

// The first property of that name among the given ones.
std::optional<XmpProperty> first_of(const std::vector<XmpProperty>& own, std::string_view ns, std::string_view name) {
    for (const auto& p : own)
        if (in_namespace(p, ns, name)) return p;
    return std::nullopt;
}

// The value of the first field of that name.
std::optional<std::string> first_value(const std::vector<XmpProperty>& own, std::string_view ns,
                                       std::string_view name) {
    // A structure or array field yields nothing.
    auto field = first_of(own, ns, name);
    if (!field) return std::nullopt;
    return field->value();
}

// The first field of that name exists, is simple and is written with the
// required prefix; returns it for the valued checks.
std::optional<XmpProperty> checked_field(const std::vector<XmpProperty>& own, std::string_view ns,
                                         std::string_view name, std::string_view text, std::string_view prefix) {
    // Fails when the field is missing, not simple, or written with another prefix. Example: a
    // schema name written as <s:schema>, with `s` bound to the same namespace, fails.
    auto field = first_of(own, ns, name);
    if (!field || !field->is_simple()) return std::nullopt;
    auto written = field->prefix(text);
    if (!written || *written != prefix) return std::nullopt;
    return field;
}

// The presence, simplicity and prefix test, without reading the value.
bool field_check(const std::vector<XmpProperty>& own, std::string_view ns, std::string_view name,
                 std::string_view text, std::string_view prefix) {
    return checked_field(own, ns, name, text, prefix).has_value();
}

// The field check, and the field has a value that `judge` accepts.
template <class Judge>
bool valued_field_check(const std::vector<XmpProperty>& own, std::string_view ns, std::string_view name,
                        std::string_view text, std::string_view prefix, Judge judge) {
    // The value must also exist and satisfy `judge`.
    auto field = checked_field(own, ns, name, text, prefix);
    if (!field) return false;
    auto value = field->value();
    return value && judge(*value);
}

// A field that is absent passes; a present one must be an rdf:Seq of valid
// items, written with the required prefix or none.
bool sequence_check(const std::vector<XmpProperty>& own, std::string_view ns, std::string_view name,
                    std::string_view text, std::string_view prefix, bool (*item_valid)(const XmpProperty&)) {
    // Only the first field of that name is judged; one with no readable prefix passes the prefix
    // test.
    auto field = first_of(own, ns, name);
    if (!field) return true;
    if (field->array_kind() != XmpArrayKind::Seq) return false;
    for (const auto& item : field->array_items())
        if (!item_valid(item)) return false;
    auto written = field->prefix(text);
    return !written || *written == prefix;
}

// The fields written directly on an element item; an attribute item has none.
std::vector<XmpProperty> own_fields(const XmpProperty& object) {
    if (object.doc == nullptr || object.form != XmpProperty::Form::Element) return {};
    return child_properties(*object.doc, object.node);
}

// The items of every array-valued field of that name, in order.
std::vector<XmpProperty> array_field_items(const std::vector<XmpProperty>& own, std::string_view ns,
                                           std::string_view name) {
    // Unlike first_of, every field of that name contributes; fields that are not arrays are
    // skipped.
    std::vector<XmpProperty> items;
    for (const auto& field : own) {
        if (!in_namespace(field, ns, name) || !field.array_kind()) continue;
        auto more = field.array_items();
        items.insert(items.end(), more.begin(), more.end());
    }
    return items;
}

// The items of the last array-valued field of that name.
std::optional<std::vector<XmpProperty>> last_array_field_items(const std::vector<XmpProperty>& own,
                                                               std::string_view ns, std::string_view name) {
    // Scanned from the end, so a later array field of that name overrides an earlier one.
    for (auto it = own.rbegin(); it != own.rend(); ++it)
        if (in_namespace(*it, ns, name) && it->array_kind()) return it->array_items();
    return std::nullopt;
}

void inspect_property_object(const XmpProperty& item, std::string_view text, const KnownValueTypes& known,
                             std::set<uint8_t>& codes) {
    // Each failed test adds its finding once; the set keeps one of each even when many items fail
    // the same test.
    const auto own = own_fields(item);
    constexpr std::string_view ns = kPdfaPropertyNamespace;
    constexpr std::string_view prefix = "pdfaProperty";
    if (has_undefined_fields(own, ns, {"name", "valueType", "category", "description"}))
        add_code(codes, ExtensionSchemaFinding::UnknownField);
    if (!field_check(own, ns, "name", text, prefix)) add_code(codes, ExtensionSchemaFinding::PropertyName);
    // The type is known if it is built in or declared among the enclosing schema's value types,
    // after keying.
    if (!valued_field_check(own, ns, "valueType", text, prefix,
                            [&](const std::string& v) { return xmp_type_is_known(v, known); }))
        add_code(codes, ExtensionSchemaFinding::PropertyValueType);
    // Exact lower-case values only.
    if (!valued_field_check(own, ns, "category", text, prefix,
                            [](const std::string& v) { return v == "internal" || v == "external"; }))
        add_code(codes, ExtensionSchemaFinding::PropertyCategory);
    if (!field_check(own, ns, "description", text, prefix))
        add_code(codes, ExtensionSchemaFinding::PropertyDescription);
}

void inspect_field_object(const XmpProperty& item, std::string_view text, const KnownValueTypes& known,
                          std::set<uint8_t>& codes) {
    const auto own = own_fields(item);
    constexpr std::string_view ns = kPdfaFieldNamespace;
    constexpr std::string_view prefix = "pdfaField";
    if (has_undefined_fields(own, ns, {"name", "valueType", "description"}))
        add_code(codes, ExtensionSchemaFinding::UnknownField);
    if (!field_check(own, ns, "name", text, prefix)) add_code(codes, ExtensionSchemaFinding::FieldName);
    if (!valued_field_check(own, ns, "valueType", text, prefix,
                            [&](const std::string& v) { return xmp_type_is_known(v, known); }))
        add_code(codes, ExtensionSchemaFinding::FieldValueType);
    if (!field_check(own, ns, "description", text, prefix))
        add_code(codes, ExtensionSchemaFinding::FieldDescription);
}

// The value type's own name, namespace, prefix and description are only required to be present,
// simple and correctly prefixed; their values are not checked.
void inspect_value_type_object(const XmpProperty& item, std::string_view text, const KnownValueTypes& known,
                               std::set<uint8_t>& codes) {
    const auto own = own_fields(item);
    constexpr std::string_view ns = kPdfaTypeNamespace;
    constexpr std::string_view prefix = "pdfaType";
    if (has_undefined_fields(own, ns, {"type", "namespaceURI", "prefix", "description", "field"}))
        add_code(codes, ExtensionSchemaFinding::UnknownField);
    if (!field_check(own, ns, "type", text, prefix)) add_code(codes, ExtensionSchemaFinding::ValueTypeName);
    if (!field_check(own, ns, "namespaceURI", text, prefix))
        add_code(codes, ExtensionSchemaFinding::ValueTypeNamespace);
    if (!field_check(own, ns, "prefix", text, prefix)) add_code(codes, ExtensionSchemaFinding::ValueTypePrefix);
    if (!field_check(own, ns, "description", text, prefix))
        add_code(codes, ExtensionSchemaFinding::ValueTypeDescription);
    if (!sequence_check(own, ns, "field", text, prefix, field_item_is_valid))
        add_code(codes, ExtensionSchemaFinding::ValueTypeFields);
    // Field items are inspected for every field array, even when sequence_check has already
    // reported the array.
    for (const auto& field : array_field_items(own, ns, "field")) inspect_field_object(field, text, known, codes);
}

}  // namespace

// One schema object's own fields are checked for presence and prefix, then its property and
// value-type items are inspected with the value types this schema declares.
void inspect_schema_definition(const XmpProperty& item, std::string_view text, std::set<uint8_t>& codes) {
    const auto own = own_fields(item);
    constexpr std::string_view ns = kPdfaSchemaNamespace;
    constexpr std::string_view prefix = "pdfaSchema";
    if (has_undefined_fields(own, ns, {"schema", "namespaceURI", "prefix", "property", "valueType"}))
        add_code(codes, ExtensionSchemaFinding::UnknownField);
    if (!field_check(own, ns, "schema", text, prefix)) add_code(codes, ExtensionSchemaFinding::SchemaName);
    if (!field_check(own, ns, "namespaceURI", text, prefix))
        add_code(codes, ExtensionSchemaFinding::SchemaNamespace);
    if (!field_check(own, ns, "prefix", text, prefix)) add_code(codes, ExtensionSchemaFinding::SchemaPrefix);

    // Only this schema's own value types are known to its properties.
    KnownValueTypes known = builtin_value_type_keys();
    // Every valueType field of this schema contributes, whatever its array kind; an item without a
    // type name adds nothing. Names are keyed, so "Closed Choice of Foo" becomes known as "foo".
    for (const auto& field : own) {
        if (!in_namespace(field, ns, "valueType")) continue;
        for (const auto& type_item : field.array_items()) {
            if (auto name = first_value(own_fields(type_item), kPdfaTypeNamespace, "type"))
                known.insert(xmp_type_key(*name));
        }
    }

    // Absent property and valueType arrays pass; present ones must be rdf:Seq arrays of valid
    // items written with the pdfaSchema prefix.
    if (!sequence_check(own, ns, "property", text, prefix, property_item_is_valid))
        add_code(codes, ExtensionSchemaFinding::SchemaProperties);
    if (!sequence_check(own, ns, "valueType", text, prefix, value_type_item_is_valid))
        add_code(codes, ExtensionSchemaFinding::SchemaValueTypes);
    for (const auto& property : array_field_items(own, ns, "property"))
        inspect_property_object(property, text, known, codes);
    for (const auto& type : array_field_items(own, ns, "valueType"))
        inspect_value_type_object(type, text, known, codes);
}

// Each top-level container, element or attribute form, is judged separately; its items are
// inspected even when the container itself is reported.
std::set<uint8_t> inspect_extension_schemas(const xml::Document& doc, xml::NodeIndex root, std::string_view text) {
    std::set<uint8_t> codes;
    for (const auto& container : top_level_properties(doc, root, text)) {
        if (!in_namespace(container, kPdfaExtensionNamespace, "schemas")) continue;
        const auto written = container.prefix(text);
        // Must be an rdf:Bag written with the prefix "pdfaExtension"; an attribute-form container
        // fails here and has no items.
        if (container.array_kind() != XmpArrayKind::Bag || !written || *written != "pdfaExtension")
            add_code(codes, ExtensionSchemaFinding::Container);
        for (const auto& schema : container.array_items()) inspect_schema_definition(schema, text, codes);
    }
    return codes;
}

namespace {

// The value types one schema object declares, keyed by value-type key.
ExtensionTypes declared_value_types(const std::vector<XmpProperty>& schema_fields) {
    // Reads the last valueType array of the schema. A type without a name is skipped; a field
    // needs both a name and a value type, and a later field of the same name replaces an earlier
    // one.
    ExtensionTypes types;
    auto items = last_array_field_items(schema_fields, kPdfaSchemaNamespace, "valueType");
    if (!items) return types;
    for (const auto& item : *items) {
        const auto own = own_fields(item);
        auto type_name = first_value(own, kPdfaTypeNamespace, "type");
        if (!type_name) continue;
        ExtensionTypeDefinition definition;
        if (auto field_items = last_array_field_items(own, kPdfaTypeNamespace, "field")) {
            for (const auto& field_item : *field_items) {
                const auto field_own = own_fields(field_item);
                auto name = first_value(field_own, kPdfaFieldNamespace, "name");
                auto type = first_value(field_own, kPdfaFieldNamespace, "valueType");
                if (name && type) definition.fields[*name] = *type;
            }
        }
        // A type with fields must give its namespace or it is dropped; a type without fields keeps
        // none and accepts any simple value.
        if (!definition.fields.empty()) {
            definition.namespace_uri = first_value(own, kPdfaTypeNamespace, "namespaceURI");
            if (!definition.namespace_uri) continue;
        }
        // Keyed like the value types that refer to it; a later type with the same key replaces an
        // earlier one.
        types[xmp_type_key(*type_name)] = std::move(definition);
    }
    return types;
}

// A schema without a namespaceURI or a property array declares nothing. Properties are recorded
// only when their value type is built in or declared by this same schema.
void declare_schema_object(const XmpProperty& schema, ExtensionSchemaDefinitions& definitions) {
    const auto own = own_fields(schema);
    auto ns = first_value(own, kPdfaSchemaNamespace, "namespaceURI");
    if (!ns) return;
    auto property_items = last_array_field_items(own, kPdfaSchemaNamespace, "property");
    if (!property_items) return;

    ExtensionTypes types = declared_value_types(own);
    KnownValueTypes known = builtin_value_type_keys();
    for (const auto& [key, definition] : types) known.insert(key);

    std::map<std::string, std::string> recorded;  // name -> value type, first declaration wins
    for (const auto& item : *property_items) {
        const auto item_own = own_fields(item);
        auto name = first_value(item_own, kPdfaPropertyNamespace, "name");
        auto type = first_value(item_own, kPdfaPropertyNamespace, "valueType");
        if (name && type && xmp_type_is_known(*type, known)) recorded.emplace(*name, *type);
    }
    // Across schema objects for the same namespace, a later one's declaration of a name replaces
    // an earlier one.
    for (auto& [name, type] : recorded) definitions.properties[{*ns, name}] = std::move(type);
    // The value types of a namespace are replaced as a whole by the last schema object declaring
    // that namespace.
    definitions.value_types[*ns] = std::move(types);
}

}  // namespace

// Element-form containers only, of any array kind; attribute-form containers are skipped.
ExtensionSchemaDefinitions extension_schema_property_definitions(const xml::Document& doc, xml::NodeIndex root) {
    ExtensionSchemaDefinitions definitions;
    for (xml::NodeIndex node : property_nodes(doc, root, kPdfaExtensionNamespace, "schemas")) {
        for (const auto& schema : XmpProperty::element(doc, node).array_items())
            declare_schema_object(schema, definitions);
    }
    return definitions;
}

namespace {

// The top-level properties the extension schemas govern: those outside the
// predefined namespaces, and those the packet declares in a predefined
// namespace whose table lacks them. The table's own properties keep the
// table's types whatever the packet declares.
std::vector<XmpProperty> extension_properties(const xml::Document& doc, xml::NodeIndex root, std::string_view text,
                                              const ExtensionSchemaDefinitions& definitions, bool later) {
    // Example: a property in a private namespace is included; xmp:CreateDate is skipped as a table
    // property; an undeclared xmp:Foo is skipped, the predefined inspections reporting it; a
    // declared xmp:Foo is included.
    std::vector<XmpProperty> found;
    for (const auto& property : xmp_properties(doc, root, text)) {
        auto ns = property.namespace_uri();
        if (!ns) continue;
        if (predefined_xmp2004_namespace(*ns, later) &&
            (predefined_xmp2004_type(*ns, property.local_name(), later) ||
             !is_declared(definitions, *ns, property.local_name())))
            continue;
        found.push_back(property);
    }
    return found;
}

}  // namespace

std::set<std::string> inspect_undefined_extension_xmp_properties(const xml::Document& doc, xml::NodeIndex root,
                                                                 std::string_view text,
                                                                 const ExtensionSchemaDefinitions& definitions,
                                                                 bool later) {
    std::set<std::string> entries;
    for (const auto& property : extension_properties(doc, root, text, definitions, later)) {
        // extension_properties keeps only properties that have a namespace, so the dereference
        // holds.
        const std::string ns(*property.namespace_uri());
        const std::string name(property.local_name());
        if (!definitions.properties.contains({ns, name})) entries.insert(name_entry(ns, name));
    }
    return entries;
}

std::set<std::string> inspect_extension_xmp_value_types(const xml::Document& doc, xml::NodeIndex root,
                                                        std::string_view text,
                                                        const ExtensionSchemaDefinitions& definitions,
                                                        bool later) {
    // Keys are worked out once per declaration, however many values use it.
    std::map<std::string_view, CompiledTypes> compiled_by_namespace;
    // Keyed by the address of the declared type text inside `definitions`; map elements stay in
    // place and `definitions` is not changed during the loop, so the address identifies the
    // declaration.
    std::map<const std::string*, std::string> declared_keys;
    std::set<std::string> entries;
    for (const auto& property : extension_properties(doc, root, text, definitions, later)) {
        const std::string ns(*property.namespace_uri());
        const std::string name(property.local_name());
        auto declared = definitions.properties.find({ns, name});
        if (declared == definitions.properties.end()) {
            // A property with no declaration is reported as "undefined" and its value is not
            // checked.
            entries.insert(type_entry(ns, name, "undefined"));
            continue;
        }
        const CompiledTypes* extension_types = nullptr;
        if (auto types = definitions.value_types.find(ns); types != definitions.value_types.end()) {
            // The key is a view of the namespace string held in `definitions`, which outlives this
            // map.
            auto [it, fresh] = compiled_by_namespace.try_emplace(types->first);
            if (fresh) it->second = compile_types(types->second);
            extension_types = &it->second;
        }
        auto [key, fresh] = declared_keys.try_emplace(&declared->second);
        if (fresh) key->second = xmp_type_key(declared->second);
        // The value is checked against its declared type with its namespace's declared value
        // types, if any; a mismatch reports the declared type text.
        if (!key_matches(property, key->second, extension_types, 0))
            entries.insert(type_entry(ns, name, declared->second));
    }
    return entries;
}

}  // namespace lumret::metadata

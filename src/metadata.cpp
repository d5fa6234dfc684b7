// The XMP metadata packet: decoding, preflight, parsing, the RDF grammar
// XMP allows, the property model and the facts the driver reads.

#include "metadata.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <memory>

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
Result<xml::Document, std::string> parse_tree(std::string& text);
Check validate_xml_depth(const xml::Document& doc);
std::optional<NodeIndex> find_xmp_root(const xml::Document& doc, std::optional<std::string_view>& xpacket);
Check validate_cdata_usage(const xml::Document& doc, NodeIndex rdf, std::string_view text);
Check validate_rdf_grammar(const xml::Document& doc, NodeIndex rdf, std::string_view text);
XmpMetadata collect_facts(const xml::Document& doc, NodeIndex root, std::string_view text,
                          std::optional<std::string_view> xpacket);

}  // namespace

// ---------------------------------------------------------------------------
// The pipeline

Result<XmpMetadata, std::string> parse_xmp(std::string_view bytes) {
    bool is_utf8 = raw_bytes_look_utf8(bytes);
    std::string text = decode_xmp_bytes(bytes);
    if (Check error = preflight_xml_depth(text)) return fail(std::move(*error));
    auto tree = parse_tree(text);
    if (!tree) return fail(std::move(tree).error());
    const xml::Document& doc = tree.value();
    if (Check error = validate_xml_depth(doc)) return fail(std::move(*error));

    std::optional<std::string_view> xpacket;
    std::optional<NodeIndex> root = find_xmp_root(doc, xpacket);
    if (!root) {
        XmpMetadata empty;
        empty.is_utf8 = is_utf8;
        return empty;
    }
    if (Check error = validate_cdata_usage(doc, *root, text)) return fail(std::move(*error));
    if (Check error = validate_rdf_grammar(doc, *root, text)) return fail(std::move(*error));

    XmpMetadata m = collect_facts(doc, *root, text, xpacket);
    m.is_utf8 = is_utf8;
    return m;
}

namespace {

// ---------------------------------------------------------------------------
// Text helpers

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

uint8_t byte_at(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

bool in_range(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// Length of the well-formed UTF-8 sequence at `i`, or of its maximal ill-formed
// prefix (at least 1) with `valid` false. Overlong forms, surrogates and
// values above U+10FFFF are ill-formed.
size_t utf8_sequence(std::string_view s, size_t i, bool& valid, uint32_t& cp) {
    uint8_t b = byte_at(s, i);
    valid = false;
    if (b < 0x80) {
        valid = true;
        cp = b;
        return 1;
    }
    size_t need = 0;
    uint8_t lo = 0x80, hi = 0xBF;
    if (in_range(b, 0xC2, 0xDF)) {
        need = 1;
        cp = b & 0x1F;
    } else if (in_range(b, 0xE0, 0xEF)) {
        need = 2;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (in_range(b, 0xF0, 0xF4)) {
        need = 3;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) return k;
        uint8_t c = byte_at(s, i + k);
        uint8_t min = k == 1 ? lo : 0x80;
        uint8_t max = k == 1 ? hi : 0xBF;
        if (!in_range(c, min, max)) return k;
        cp = (cp << 6) | (c & 0x3F);
    }
    valid = true;
    return k;
}

bool is_valid_utf8(std::string_view s) {
    bool valid = true;
    uint32_t cp = 0;
    for (size_t i = 0; i < s.size();) {
        i += utf8_sequence(s, i, valid, cp);
        if (!valid) return false;
    }
    return true;
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool valid = true;
    uint32_t cp = 0;
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_sequence(s, i, valid, cp);
        if (valid)
            out.append(s.substr(i, n));
        else
            append_utf8(out, kReplacement);
        i += n;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Step 1: decoding the stream bytes into UTF-8 text

enum class Encoding : uint8_t { Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le };

struct Detected {
    Encoding encoding;
    size_t skip;
};

Detected detect_encoding(std::string_view bytes) {
    size_t n = bytes.size();
    auto b = [&](size_t i) { return byte_at(bytes, i); };
    if (n >= 4) {
        if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) return {Encoding::Utf32Be, 4};
        if (b(0) == 0 && b(1) == 0 && b(2) == 0) return {Encoding::Utf32Be, 0};
        if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) return {Encoding::Utf32Le, 4};
        if (b(0) != 0 && b(1) == 0 && b(2) == 0) return {Encoding::Utf32Le, 0};
    }
    if (n >= 2) {
        if (b(0) == 0xFE && b(1) == 0xFF) return {Encoding::Utf16Be, 2};
        if (b(0) == 0 && b(1) != 0) return {Encoding::Utf16Be, 0};
        if (b(0) == 0xFF && b(1) == 0xFE) return {Encoding::Utf16Le, 2};
        if (b(0) != 0 && b(1) == 0) return {Encoding::Utf16Le, 0};
    }
    if (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) return {Encoding::Utf8, 3};
    return {Encoding::Utf8, 0};
}

std::string decode_utf32(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    size_t whole = bytes.size() / 4 * 4;
    for (size_t i = 0; i < whole; i += 4) {
        uint32_t unit = 0;
        for (size_t k = 0; k < 4; ++k) {
            size_t at = big_endian ? i + k : i + 3 - k;
            unit = (unit << 8) | byte_at(bytes, at);
        }
        if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) unit = kReplacement;
        append_utf8(out, unit);
    }
    if (whole != bytes.size()) append_utf8(out, kReplacement);
    return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
    std::vector<uint16_t> units;
    units.reserve(bytes.size() / 2 + 1);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint16_t hi = byte_at(bytes, big_endian ? i : i + 1);
        uint16_t lo = byte_at(bytes, big_endian ? i + 1 : i);
        units.push_back(static_cast<uint16_t>((hi << 8) | lo));
    }
    if (bytes.size() % 2 == 1) units.push_back(0xFFFD);
    std::string out;
    out.reserve(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, kReplacement);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// Windows-1252 for the bytes 80 to 9F; its undefined positions read as a space.
constexpr std::array<uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0020, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0020, 0x017D, 0x0020, 0x0020, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0020, 0x017E, 0x0178,
};

int leading_ones(uint8_t b) {
    int n = 0;
    while (n < 8 && (b & (0x80 >> n))) ++n;
    return n;
}

// Bytes that are not UTF-8 are taken as Windows-1252 or Latin-1, keeping
// the runs that are shaped like UTF-8 sequences.
std::string repair_invalid_utf8(std::string_view bytes) {
    std::string repaired;
    repaired.reserve(bytes.size() + bytes.size() / 2);
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = byte_at(bytes, i);
        if (b < 0x80) {
            repaired.push_back(static_cast<char>(b));
            ++i;
        } else if (b <= 0x9F) {
            append_utf8(repaired, kWindows1252High[b - 0x80]);
            ++i;
        } else if (b <= 0xBF) {
            append_utf8(repaired, b);
            ++i;
        } else {
            size_t n = static_cast<size_t>(leading_ones(b));
            bool whole = i + n <= bytes.size();
            for (size_t k = 1; whole && k < n; ++k) whole = in_range(byte_at(bytes, i + k), 0x80, 0xBF);
            if (whole) {
                repaired.append(bytes.substr(i, n));
                i += n;
            } else {
                append_utf8(repaired, b);
                ++i;
            }
        }
    }
    return utf8_lossy(repaired);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

uint32_t hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

bool is_refused_control(uint32_t cp) {
    return cp <= 8 || cp == 11 || cp == 12 || (cp >= 14 && cp <= 31) || cp == 127;
}

// The length of a character reference at `i` to a refused control
// character ("&#x" and 1-4 hex digits, or "&#" and 1-5 decimal digits, then
// ";"), or 0.
size_t control_reference_length(std::string_view text, size_t i) {
    if (text.compare(i, 2, "&#") != 0) return 0;
    bool hex = i + 2 < text.size() && text[i + 2] == 'x';
    size_t digits_begin = i + (hex ? 3 : 2);
    size_t max_digits = hex ? 4 : 5;
    size_t j = digits_begin;
    uint32_t value = 0;
    while (j < text.size() && j - digits_begin < max_digits + 1 && (hex ? is_hex_digit(text[j]) : is_decimal_digit(text[j]))) {
        value = value * (hex ? 16 : 10) + (hex ? hex_value(text[j]) : static_cast<uint32_t>(text[j] - '0'));
        ++j;
    }
    size_t digits = j - digits_begin;
    if (digits == 0 || digits > max_digits || j >= text.size() || text[j] != ';') return 0;
    return is_refused_control(value) ? j + 1 - i : 0;
}

}  // namespace

// Control characters, raw or as references, become spaces: XML refuses them
// and producers write them anyway.
std::string repair_xml_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '&') {
            if (size_t n = control_reference_length(text, i)) {
                out.push_back(' ');
                i += n;
                continue;
            }
        }
        uint8_t b = static_cast<uint8_t>(c);
        bool control = (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
        out.push_back(control ? ' ' : c);
        ++i;
    }
    return out;
}

std::string decode_xmp_bytes(std::string_view bytes) {
    Detected d = detect_encoding(bytes);
    std::string_view rest = bytes.substr(d.skip);
    switch (d.encoding) {
        case Encoding::Utf32Be: return decode_utf32(rest, true);
        case Encoding::Utf32Le: return decode_utf32(rest, false);
        case Encoding::Utf16Be: return decode_utf16(rest, true);
        case Encoding::Utf16Le: return decode_utf16(rest, false);
        case Encoding::Utf8: break;
    }
    if (is_valid_utf8(rest)) return std::string(rest);
    return repair_xml_controls(repair_invalid_utf8(rest));
}

// ---------------------------------------------------------------------------
// Step 2: the preflight scan, one forward pass before any parse

namespace {

std::string nesting_depth_message() {
    return "XMP XML nesting depth exceeds " + std::to_string(kMaxNestingDepth);
}

// The position of the first ">" at or after `from` that no quoted run
// encloses, or npos.
size_t find_tag_end(std::string_view text, size_t from, size_t limit) {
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

bool is_tag_blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool tag_is_self_closing(std::string_view text, size_t open, size_t close) {
    if (close <= open + 1) return false;
    size_t i = close;
    while (i > open + 1 && is_tag_blank(text[i - 1])) --i;
    return i > open + 1 && text[i - 1] == '/';
}

}  // namespace

std::optional<std::string> preflight_xml_depth(std::string_view text) {
    uint32_t depth = 0;
    size_t pos = 0;
    const std::string unterminated = "unterminated XML construct";
    while (true) {
        size_t lt = text.find('<', pos);
        if (lt == std::string_view::npos) return std::nullopt;
        std::string_view at = text.substr(lt);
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
            if (lt + 1 >= text.size()) return std::string("unterminated XML tag");
            size_t gt = find_tag_end(text, lt + 1, text.size());
            if (gt == std::string_view::npos) return std::string("unterminated XML tag");
            bool self_closing = tag_is_self_closing(text, lt, gt);
            if (text[lt + 1] == '/') {
                if (depth > 0) --depth;
            } else if (!self_closing) {
                if (++depth > kMaxNestingDepth) return nesting_depth_message();
            }
            pos = gt + 1;
        }
    }
}


// ---------------------------------------------------------------------------
// Tree helpers

namespace {

bool is_rdf(const xml::Document& doc, NodeIndex node, std::string_view local) {
    return doc.is_named(node, kRdfNamespace, local);
}

bool is_xml_lang(const xml::Document& doc, const xml::Attribute& a) {
    auto ns = doc.namespace_uri(a);
    return ns && *ns == kXmlNamespace && doc.local_name(a) == "lang";
}

std::optional<std::string_view> xml_lang_of(const xml::Document& doc, NodeIndex node) {
    for (const auto& a : doc.attributes_of(node))
        if (is_xml_lang(doc, a)) return doc.value(a);
    return std::nullopt;
}

std::string_view byte_range_text(std::string_view text, xml::ByteRange range) {
    if (range.begin > range.end || range.end > text.size()) return {};
    return text.substr(range.begin, range.end - range.begin);
}

// Step 4: nesting depth of the parsed tree.
Check validate_xml_depth(const xml::Document& doc) {
    std::vector<std::pair<NodeIndex, uint32_t>> stack{{xml::Document::root(), 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxNestingDepth) return nesting_depth_message();
        for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
            stack.emplace_back(c, doc.is_element(c) ? depth + 1 : depth);
    }
    return std::nullopt;
}

void push_children_reversed(const xml::Document& doc, NodeIndex node, std::vector<NodeIndex>& stack) {
    size_t first = stack.size();
    for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
        stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

// Step 5: the first rdf:RDF element in document order. The xpacket data
// seen on the way is remembered; x:xmpmeta confines the search to itself.
std::optional<NodeIndex> find_xmp_root(const xml::Document& doc, std::optional<std::string_view>& xpacket) {
    std::vector<NodeIndex> stack;
    push_children_reversed(doc, xml::Document::root(), stack);
    while (!stack.empty()) {
        NodeIndex node = stack.back();
        stack.pop_back();
        switch (doc.kind(node)) {
            case NodeKind::ProcessingInstruction:
                if (doc.local_name(node) == "xpacket") {
                    std::string_view data = doc.value(node);
                    xpacket = data.empty() ? std::nullopt : std::optional<std::string_view>(data);
                }
                continue;
            case NodeKind::Element: break;
            default: continue;
        }
        if (is_rdf(doc, node, "RDF")) return node;
        if (doc.is_named(node, kXmpMetaNamespace, "xmpmeta") || doc.is_named(node, kXmpMetaNamespace, "xapmeta"))
            stack.clear();
        push_children_reversed(doc, node, stack);
    }
    return std::nullopt;
}

// The offsets of the CDATA sections between `start` and `end`, comments and
// tags (with their quoted values) skipped.
std::vector<size_t> cdata_positions(std::string_view text, size_t start, size_t end) {
    std::vector<size_t> positions;
    end = std::min(end, text.size());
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
            size_t gt = find_tag_end(text, lt + 1, text.size());
            if (gt == std::string_view::npos) break;
            i = gt + 1;
        }
    }
    return positions;
}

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
    std::string_view source = byte_range_text(text, doc.node(node).range);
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
    if (!doc.is_element(node) || written_element_name(doc, node, text, false) != "iX:changes") return false;
    for (const auto& a : doc.attributes_of(node))
        if (!is_xml_lang(doc, a)) return false;
    for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling) {
        NodeKind k = doc.kind(c);
        if (k == NodeKind::Element || k == NodeKind::ProcessingInstruction) return true;
    }
    const auto& range = doc.node(node).range;
    return !cdata_positions(text, range.begin, range.end).empty();
}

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
    std::vector<xml::ByteRange> allowed;
    for (NodeIndex description : top_level_descriptions(doc, rdf))
        for (NodeIndex property : element_children(doc, description))
            if (is_ignored_ix_changes_property(doc, property, text)) allowed.push_back(doc.node(property).range);
    // Sibling ranges come in document order and do not overlap.
    const auto& range = doc.node(rdf).range;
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
    if (local == "bagID" || local == "aboutEach" || local == "aboutEachPrefix") return kWithdrawn;
    return kOther;
}

uint8_t rdf_attribute_term(const xml::Document& doc, NodeIndex element, const xml::Attribute& a) {
    auto ns = doc.namespace_uri(a);
    std::string_view local = doc.local_name(a);
    if (!ns && (local == "ID" || local == "about")) {
        auto element_ns = doc.namespace_uri(element);
        if (element_ns && *element_ns == kRdfNamespace) return rdf_term(kRdfNamespace, local);
    }
    return rdf_term(ns, local);
}

bool is_rdf_attribute(const xml::Document& doc, const xml::Attribute& a, std::string_view local) {
    auto ns = doc.namespace_uri(a);
    return ns && *ns == kRdfNamespace && doc.local_name(a) == local;
}

// Decodes one UTF-8 character at `i` (the text is valid UTF-8: it came
// out of the parser).
uint32_t next_code_point(std::string_view s, size_t& i) {
    bool valid = true;
    uint32_t cp = 0;
    size_t n = utf8_sequence(s, i, valid, cp);
    i += n;
    return valid ? cp : kReplacement;
}

bool is_rdf_whitespace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

bool text_is_whitespace(std::string_view text) {
    for (size_t i = 0; i < text.size();)
        if (!is_rdf_whitespace(next_code_point(text, i))) return false;
    return true;
}

enum class StateKind : uint8_t { Root = 0, Struct = 1, Array = 2, Leaf = 255 };

using NamePair = std::pair<std::string_view, std::string_view>;

// What the walk remembers about one node while its content is checked.
struct RdfNodeState {
    std::set<NamePair> children;
    std::set<NamePair> qualifiers;
    std::unique_ptr<RdfNodeState> value;
    StateKind kind = StateKind::Leaf;

    explicit RdfNodeState(StateKind k) : kind(k) {}

    // Registers a property or field; answers whether it was rdf:value.
    Result<bool, std::string> add_child(std::optional<std::string_view> ns, std::string_view local) {
        if (!ns) return fail("property \"" + std::string(local) + "\" has no XML namespace");
        std::string_view uri = *ns == kLegacyDublinCoreNamespace ? kDublinCoreNamespace : *ns;
        bool is_value = false;
        if (uri == kRdfNamespace && local == "li") {
            if (kind != StateKind::Array) return fail(std::string("misplaced rdf:li element"));
            return false;
        }
        if (uri == kRdfNamespace && local == "value") {
            if (kind != StateKind::Struct) return fail(std::string("misplaced rdf:value element"));
            is_value = true;
        }
        if (!children.emplace(uri, local).second)
            return fail("XMP property {" + std::string(uri) + "}" + std::string(local) + " is declared more than once");
        return is_value;
    }

    Check add_qualifier(std::string_view ns, std::string_view local) {
        if (!qualifiers.emplace(ns, local).second)
            return "duplicate qualifier {" + std::string(ns) + "}" + std::string(local);
        return std::nullopt;
    }

    // A structure with an rdf:value: its value's qualifiers and its own
    // fields all qualify that value, so none may repeat.
    Check fixup_qualified_value() {
        if (!value) return std::nullopt;
        for (const NamePair& q : value->qualifiers)
            if (!qualifiers.insert(q).second) return std::string("duplicate qualifier on rdf:value property");
        for (const NamePair& c : children) {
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
    GrammarWalk(const xml::Document& doc, std::string_view text) : doc_(doc), text_(text) {}

    Check run(NodeIndex rdf) {
        RdfNodeState root_state(StateKind::Root);
        frames_.push_back(Frame{rdf, doc_.node(rdf).first_child, true, true, &root_state, nullptr, nullptr, false});
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.cursor == xml::kNoNode) {
                if (Check error = finish_frame()) return error;
                continue;
            }
            NodeIndex child = frame.cursor;
            frame.cursor = doc_.node(child).next_sibling;
            if (Check error = visit(child, frame.node_mode, frame.top_level, *frame.state)) return error;
        }
        return std::nullopt;
    }

private:
    struct Frame {
        NodeIndex list;
        NodeIndex cursor;
        bool node_mode;
        bool top_level;
        RdfNodeState* state;
        std::unique_ptr<RdfNodeState> owned;  // the state this frame finishes
        RdfNodeState* parent;                 // where an rdf:value state goes
        bool is_value;
    };

    Check finish_frame() {
        Frame done = std::move(frames_.back());
        frames_.pop_back();
        if (!done.owned) return std::nullopt;
        if (Check error = done.owned->fixup_qualified_value()) return error;
        if (done.is_value) done.parent->value = std::move(done.owned);
        return std::nullopt;
    }

    void descend(NodeIndex list, bool top_level, RdfNodeState& state, std::unique_ptr<RdfNodeState> owned = nullptr,
                 RdfNodeState* parent = nullptr, bool is_value = false) {
        frames_.push_back(
            Frame{list, doc_.node(list).first_child, false, top_level, &state, std::move(owned), parent, is_value});
    }

    Check visit(NodeIndex child, bool node_mode, bool top_level, RdfNodeState& state) {
        switch (doc_.kind(child)) {
            case NodeKind::Comment: return std::nullopt;
            case NodeKind::Text:
                if (text_is_whitespace(doc_.value(child))) return std::nullopt;
                return std::string("expected RDF element");
            case NodeKind::Element: break;
            default: return std::string("expected RDF element");
        }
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
        uint8_t code = rdf_term(doc_.namespace_uri(node), doc_.local_name(node));
        if (code != kOther && code != kDescription)
            return std::string("node element must be rdf:Description or a typed node");
        if (code == kOther && top_level) return std::string("top-level typed RDF node is not allowed");
        bool identified = false;
        for (const auto& a : doc_.attributes_of(node)) {
            uint8_t term = rdf_attribute_term(doc_, node, a);
            if (term == kId || term == kAbout || term == kNodeId) {
                if (identified) return std::string("mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes");
                identified = true;
                std::string_view about = doc_.value(a);
                if (top_level && term == kAbout && !about.empty()) {
                    if (!top_level_about_)
                        top_level_about_ = about;
                    else if (*top_level_about_ != about)
                        return std::string("mismatched top-level rdf:about values");
                }
            } else if (term == kOther) {
                auto added = state.add_child(doc_.namespace_uri(a), doc_.local_name(a));
                if (!added) return std::move(added).error();
            } else {
                return std::string("invalid RDF node-element attribute");
            }
        }
        return std::nullopt;
    }

    Check property_element(NodeIndex element, bool top_level, RdfNodeState& state) {
        if (top_level && is_ignored_ix_changes_property(doc_, element, text_)) return std::nullopt;
        uint8_t code = rdf_term(doc_.namespace_uri(element), doc_.local_name(element));
        if (code != kOther && code != kLi) return std::string("invalid RDF property-element name");
        auto attributes = doc_.attributes_of(element);
        if (attributes.size() > 3) return empty_property(element, state);
        for (const auto& a : attributes) {
            if (is_xml_lang(doc_, a)) continue;
            uint8_t term = rdf_attribute_term(doc_, element, a);
            if (term == kDatatype) return literal_property(element, state);
            if (term != kParseType) return empty_property(element, state);
            std::string_view parse_type = doc_.value(a);
            if (parse_type == "Resource") return parse_type_resource(element, state);
            if (parse_type == "Literal") return std::string("rdf:parseType Literal is not allowed in XMP");
            if (parse_type == "Collection") return std::string("rdf:parseType Collection is not allowed in XMP");
            return std::string("unsupported rdf:parseType value");
        }
        bool any_child = false;
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
            NodeKind k = doc_.kind(c);
            if (k == NodeKind::Element || k == NodeKind::ProcessingInstruction) return resource_property(element, state);
            any_child = true;
        }
        return any_child ? literal_property(element, state) : empty_property(element, state);
    }

    Check empty_property(NodeIndex element, RdfNodeState& state) {
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling)
            if (doc_.kind(c) != NodeKind::Comment)
                return std::string("nested content is not allowed on an empty RDF property");

        auto attributes = doc_.attributes_of(element);
        const xml::Attribute* value_attribute = nullptr;
        bool has_fields = false, resource_seen = false, node_id_seen = false;
        for (const auto& a : attributes) {
            if (is_xml_lang(doc_, a)) continue;
            uint8_t term = rdf_attribute_term(doc_, element, a);
            if (term == kOther && is_rdf_attribute(doc_, a, "value")) {
                if (resource_seen) return std::string("conflicting rdf:value and rdf:resource");
                value_attribute = &a;
            } else if (term == kOther) {
                has_fields = true;
            } else if (term == kId) {
            } else if (term == kResource) {
                if (node_id_seen || value_attribute)
                    return std::string("conflicting rdf:resource, rdf:nodeID, or rdf:value");
                value_attribute = &a;
                resource_seen = true;
            } else if (term == kNodeId) {
                if (resource_seen) return std::string("conflicting rdf:resource and rdf:nodeID");
                node_id_seen = true;
            } else {
                return std::string("unrecognized empty-property attribute");
            }
        }

        auto added = state.add_child(doc_.namespace_uri(element), doc_.local_name(element));
        if (!added) return std::move(added).error();
        bool is_value = added.value();

        auto own = std::make_unique<RdfNodeState>(has_fields && !value_attribute ? StateKind::Struct : StateKind::Leaf);
        for (const auto& a : attributes) {
            if (&a == value_attribute) continue;
            uint8_t term = rdf_attribute_term(doc_, element, a);
            if (term == kId || term == kNodeId) continue;
            auto ns = doc_.namespace_uri(a);
            if (own->kind == StateKind::Struct) {
                if (is_xml_lang(doc_, a)) {
                    if (Check error = own->add_qualifier(kXmlNamespace, "lang")) return error;
                } else {
                    auto field = own->add_child(ns, doc_.local_name(a));
                    if (!field) return std::move(field).error();
                }
            } else {
                if (!ns) return std::string("qualifier has no XML namespace");
                if (Check error = own->add_qualifier(*ns, doc_.local_name(a))) return error;
            }
        }
        if (is_value) state.value = std::move(own);
        return std::nullopt;
    }

    Check literal_property(NodeIndex element, RdfNodeState& state) {
        auto added = state.add_child(doc_.namespace_uri(element), doc_.local_name(element));
        if (!added) return std::move(added).error();
        auto own = std::make_unique<RdfNodeState>(StateKind::Leaf);
        for (const auto& a : doc_.attributes_of(element)) {
            if (is_xml_lang(doc_, a)) {
                if (Check error = own->add_qualifier(kXmlNamespace, "lang")) return error;
                continue;
            }
            uint8_t term = rdf_attribute_term(doc_, element, a);
            if (term != kId && term != kDatatype) return std::string("invalid literal-property attribute");
        }
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
            NodeKind k = doc_.kind(c);
            if (k == NodeKind::Element || k == NodeKind::ProcessingInstruction)
                return std::string("invalid child of literal RDF property");
        }
        if (added.value()) state.value = std::move(own);
        return std::nullopt;
    }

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
        for (NodeIndex c = doc_.node(element).first_child; c != xml::kNoNode; c = doc_.node(c).next_sibling) {
            NodeKind k = doc_.kind(c);
            if (k == NodeKind::Comment) continue;
            if (k == NodeKind::Text && text_is_whitespace(doc_.value(c))) continue;
            ++count;
            node = c;
        }
        if (count != 1 || !doc_.is_element(node))
            return std::string("resource property must contain exactly one RDF node element");

        bool array = is_rdf(doc_, node, "Bag") || is_rdf(doc_, node, "Seq") || is_rdf(doc_, node, "Alt");
        auto own = std::make_unique<RdfNodeState>(array ? StateKind::Array : StateKind::Struct);
        if (has_lang) {
            if (Check error = own->add_qualifier(kXmlNamespace, "lang")) return error;
        }
        auto node_ns = doc_.namespace_uri(node);
        bool in_rdf = node_ns && *node_ns == kRdfNamespace;
        if (!array && !in_rdf && doc_.local_name(node) != "Description") {
            // A typed node carries an implied type.
            if (Check error = own->add_qualifier(kRdfNamespace, "type")) return error;
        }
        if (Check error = node_element(node, false, *own)) return error;
        RdfNodeState& own_state = *own;
        descend(node, false, own_state, std::move(own), &state, added.value());
        return std::nullopt;
    }

    Check parse_type_resource(NodeIndex element, RdfNodeState& state) {
        auto added = state.add_child(doc_.namespace_uri(element), doc_.local_name(element));
        if (!added) return std::move(added).error();
        auto own = std::make_unique<RdfNodeState>(StateKind::Struct);
        for (const auto& a : doc_.attributes_of(element)) {
            if (is_xml_lang(doc_, a)) {
                if (Check error = own->add_qualifier(kXmlNamespace, "lang")) return error;
                continue;
            }
            uint8_t term = rdf_attribute_term(doc_, element, a);
            if (term != kId && term != kParseType) return std::string("invalid rdf:parseType Resource attribute");
        }
        RdfNodeState& own_state = *own;
        descend(element, false, own_state, std::move(own), &state, added.value());
        return std::nullopt;
    }

    const xml::Document& doc_;
    std::string_view text_;
    std::optional<std::string_view> top_level_about_;
    std::vector<Frame> frames_;
};

Check validate_rdf_grammar(const xml::Document& doc, NodeIndex rdf, std::string_view text) {
    return GrammarWalk(doc, text).run(rdf);
}

}  // namespace
// ---------------------------------------------------------------------------
// The property model

namespace {

std::string_view mapped_namespace(std::string_view ns) {
    return ns == kLegacyDublinCoreNamespace ? kDublinCoreNamespace : ns;
}

bool namespace_is(std::optional<std::string_view> ns, std::string_view expected) {
    return ns && mapped_namespace(*ns) == expected;
}

bool is_array_container(const xml::Document& doc, NodeIndex node) {
    return is_rdf(doc, node, "Bag") || is_rdf(doc, node, "Seq") || is_rdf(doc, node, "Alt");
}

const xml::Attribute* find_rdf_attribute(const xml::Document& doc, NodeIndex node, std::string_view local) {
    for (const auto& a : doc.attributes_of(node))
        if (is_rdf_attribute(doc, a, local)) return &a;
    return nullptr;
}

NodeIndex first_element_child_where(const xml::Document& doc, NodeIndex node, auto&& predicate) {
    for (NodeIndex c = doc.node(node).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
        if (doc.is_element(c) && predicate(c)) return c;
    return xml::kNoNode;
}

std::optional<NodeIndex> qualified_value_of(const xml::Document& doc, NodeIndex element) {
    auto is_value = [&](NodeIndex c) { return is_rdf(doc, c, "value"); };
    NodeIndex direct = first_element_child_where(doc, element, is_value);
    if (direct != xml::kNoNode) return direct;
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
    return element;
}

NodeIndex array_container(const xml::Document& doc, NodeIndex element) {
    return first_element_child_where(doc, element, [&](NodeIndex c) { return is_array_container(doc, c); });
}

bool on_char_boundary(std::string_view text, size_t offset) {
    return offset == text.size() || (offset < text.size() && (byte_at(text, offset) & 0xC0) != 0x80);
}

}  // namespace

XmpProperty XmpProperty::element(const xml::Document& doc, NodeIndex node) {
    XmpProperty p;
    p.doc = &doc;
    p.form = Form::Element;
    p.node = node;
    return p;
}

XmpProperty XmpProperty::of_attribute(const xml::Document& doc, NodeIndex owner, uint32_t attribute) {
    XmpProperty p;
    p.doc = &doc;
    p.form = Form::Attribute;
    p.node = owner;
    p.attribute = attribute;
    return p;
}

std::optional<std::string_view> XmpProperty::namespace_uri() const {
    auto ns = form == Form::Element ? doc->namespace_uri(node) : doc->namespace_uri(doc->attributes[attribute]);
    if (!ns) return std::nullopt;
    return mapped_namespace(*ns);
}

std::string_view XmpProperty::local_name() const {
    return form == Form::Element ? doc->local_name(node) : doc->local_name(doc->attributes[attribute]);
}

std::optional<std::string_view> XmpProperty::prefix(std::string_view text) const {
    std::optional<std::string_view> qualified;
    if (form == Form::Element) {
        const auto& range = doc->node(node).range;
        if (range.end > text.size() || !on_char_boundary(text, range.begin) || !on_char_boundary(text, range.end))
            return std::nullopt;
        qualified = written_element_name(*doc, node, text);
    } else {
        const auto& range = doc->attributes[attribute].qualified_name;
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

bool XmpProperty::is_simple() const {
    if (form == Form::Attribute) return true;
    NodeIndex e = value_element(*doc, node);
    const auto* parse_type = find_rdf_attribute(*doc, e, "parseType");
    if (parse_type && doc->value(*parse_type) == "Resource") return false;
    return !doc->has_element_child(e);
}

std::optional<XmpArrayKind> XmpProperty::array_kind() const {
    if (form == Form::Attribute) return std::nullopt;
    NodeIndex container = array_container(*doc, value_element(*doc, node));
    if (container == xml::kNoNode) return std::nullopt;
    std::string_view local = doc->local_name(container);
    if (local == "Bag") return XmpArrayKind::Bag;
    if (local == "Seq") return XmpArrayKind::Seq;
    return XmpArrayKind::Alt;
}

std::vector<XmpProperty> XmpProperty::array_items() const {
    std::vector<XmpProperty> items;
    if (form == Form::Attribute) return items;
    NodeIndex container = array_container(*doc, value_element(*doc, node));
    if (container == xml::kNoNode) return items;
    for (NodeIndex c = doc->node(container).first_child; c != xml::kNoNode; c = doc->node(c).next_sibling)
        if (is_rdf(*doc, c, "li")) items.push_back(element(*doc, c));
    return items;
}

std::vector<XmpProperty> top_level_properties(const xml::Document& doc, NodeIndex root, std::string_view text) {
    std::vector<XmpProperty> out;
    for (NodeIndex description : top_level_descriptions(doc, root)) {
        const auto& node = doc.node(description);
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

bool is_named_property(const XmpProperty& p, std::string_view ns, std::string_view name) {
    auto uri = p.namespace_uri();
    return uri && *uri == ns && p.local_name() == name;
}

}  // namespace

std::vector<XmpProperty> xmp_properties(const xml::Document& doc, NodeIndex root, std::string_view text) {
    std::vector<XmpProperty> out = top_level_properties(doc, root, text);
    std::erase_if(out, [](const XmpProperty& p) { return is_named_property(p, kPdfaExtensionNamespace, "schemas"); });
    return out;
}

std::optional<XmpProperty> first_document_property(const xml::Document& doc, NodeIndex root, std::string_view text,
                                                   std::string_view ns, std::string_view name) {
    for (const XmpProperty& p : top_level_properties(doc, root, text))
        if (is_named_property(p, ns, name)) return p;
    return std::nullopt;
}

std::vector<NodeIndex> property_nodes(const xml::Document& doc, NodeIndex root, std::string_view ns,
                                      std::string_view name) {
    std::vector<NodeIndex> out;
    for (NodeIndex description : top_level_descriptions(doc, root))
        for (NodeIndex c = doc.node(description).first_child; c != xml::kNoNode; c = doc.node(c).next_sibling)
            if (doc.is_element(c) && namespace_is(doc.namespace_uri(c), ns) && doc.local_name(c) == name)
                out.push_back(c);
    return out;
}

std::vector<std::string> property_values(const xml::Document& doc, NodeIndex root, std::string_view text,
                                         std::string_view ns, std::string_view name) {
    std::vector<std::string> out;
    for (const XmpProperty& p : xmp_properties(doc, root, text))
        if (is_named_property(p, ns, name))
            if (auto v = p.value()) out.push_back(std::move(*v));
    return out;
}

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

std::vector<XmpProperty> fields(const xml::Document& doc, NodeIndex node, std::string_view ns, std::string_view name) {
    std::vector<XmpProperty> out = child_properties(doc, node);
    std::erase_if(out, [&](const XmpProperty& p) { return !is_named_property(p, ns, name); });
    return out;
}

bool has_undefined_fields(const std::vector<XmpProperty>& properties, std::string_view ns,
                          const std::vector<std::string_view>& allowed_names) {
    for (const XmpProperty& p : properties) {
        auto uri = p.namespace_uri();
        if (!uri || *uri != ns) return true;
        if (std::find(allowed_names.begin(), allowed_names.end(), p.local_name()) == allowed_names.end()) return true;
    }
    return false;
}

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

uint32_t upper_case(uint32_t c) {
    if (has_multi_char_uppercase(c)) return c;
    return static_cast<uint32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

uint32_t lower_case(uint32_t c) {
    return static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

std::optional<std::string_view> item_language(const XmpProperty& item) {
    return xml_lang_of(*item.doc, item.node);
}

}  // namespace

std::string normalize_xmp_language(std::string_view language) {
    if (language == "x-default") return std::string(language);
    std::string out;
    out.reserve(language.size());
    int subtag = 1;
    for (size_t i = 0; i < language.size();) {
        uint32_t c = next_code_point(language, i);
        if (c == ' ') continue;
        if (c == '-' || c == '_') {
            out.push_back('-');
            ++subtag;
            continue;
        }
        append_utf8(out, subtag == 2 ? upper_case(c) : lower_case(c));
    }
    return out;
}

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
    return items[chosen].value();
}

std::vector<std::string> localized_text_values(const xml::Document& doc, NodeIndex root) {
    std::vector<std::string> out;
    for (NodeIndex node : property_nodes(doc, root, kDublinCoreNamespace, "description"))
        if (auto text = localized_text_value(XmpProperty::element(doc, node))) out.push_back(std::move(*text));
    return out;
}

bool lang_alt_without_x_default(const XmpProperty& property) {
    std::vector<XmpProperty> items = property.array_items();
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

bool is_assignment_blank(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }

// Whether the xpacket data assigns a quoted value to `name` somewhere. The
// name may end a longer word; the quote must close later in the data.
bool has_quoted_assignment(std::string_view data, std::string_view name) {
    for (size_t at = data.find(name); at != std::string_view::npos; at = data.find(name, at + 1)) {
        size_t i = at + name.size();
        if (i >= data.size()) continue;
        while (i < data.size() && is_assignment_blank(data[i])) ++i;
        if (i >= data.size() || data[i] != '=') continue;
        ++i;
        while (i < data.size() && is_assignment_blank(data[i])) ++i;
        if (i >= data.size() || (data[i] != '"' && data[i] != '\'')) continue;
        if (data.find(data[i], i + 1) != std::string_view::npos) return true;
    }
    return false;
}

bool contains_namespace_property(const xml::Document& doc, NodeIndex root, std::string_view text,
                                 std::string_view ns) {
    for (const XmpProperty& p : xmp_properties(doc, root, text))
        if (p.namespace_uri() == ns) return true;
    return false;
}

bool identification_property_has_wrong_prefix(const xml::Document& doc, NodeIndex root, std::string_view text,
                                              std::string_view ns, std::string_view name,
                                              std::string_view expected_prefix) {
    auto property = first_document_property(doc, root, text, ns, name);
    if (!property) return false;
    auto prefix = property->prefix(text);
    return prefix && *prefix != expected_prefix;
}

struct PrefixCheck {
    std::string_view name;
    uint8_t code;
};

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
    if (bytes.size() < 2) return true;
    uint8_t first = byte_at(bytes, 0);
    if (first == 0) return false;
    if (first >= 0x80) return first == 0xEF;
    return byte_at(bytes, 1) != 0;
}

std::optional<std::string> first_of(const std::vector<std::string>& values) {
    if (values.empty()) return std::nullopt;
    return values.front();
}

// Everything after the grammar walk: collecting facts never fails.
XmpMetadata collect_facts(const xml::Document& doc, NodeIndex root, std::string_view text,
                          std::optional<std::string_view> xpacket) {
    XmpMetadata m;
    m.pdfaid_part_values = property_values(doc, root, text, kPdfaIdNamespace, "part");
    // Packets declaring PDF/A-2 or -3 may use the later XMP schemas too.
    bool later = std::any_of(m.pdfaid_part_values.begin(), m.pdfaid_part_values.end(),
                             [](const std::string& v) { return v == "2" || v == "3"; });

    m.extension_schema_findings = inspect_extension_schemas(doc, root, text);
    m.undefined_predefined_properties = inspect_predefined_xmp_properties(doc, root, text, later);
    m.predefined_value_type_mismatches = inspect_predefined_xmp_value_types(doc, root, text, later);
    ExtensionSchemaDefinitions definitions = extension_schema_property_definitions(doc, root);
    m.undefined_extension_properties = inspect_undefined_extension_xmp_properties(doc, root, text, definitions, later);
    m.extension_value_type_mismatches = inspect_extension_xmp_value_types(doc, root, text, definitions, later);

    m.pdfaid_prefix_findings = inspect_identification_prefixes(doc, root, text);
    m.pdfuaid_prefix_findings = inspect_pdfua_identification_prefixes(doc, root, text);
    for (const XmpProperty& p : xmp_properties(doc, root, text)) {
        if (lang_alt_without_x_default(p)) {
            m.lang_alt_without_default = true;
            break;
        }
    }
    m.has_pdfaid_schema = contains_namespace_property(doc, root, text, kPdfaIdNamespace);
    m.pdfaid_conformance_values = property_values(doc, root, text, kPdfaIdNamespace, "conformance");
    m.has_pdfuaid_schema = contains_namespace_property(doc, root, text, kPdfuaIdNamespace);
    m.pdfuaid_part_values = property_values(doc, root, text, kPdfuaIdNamespace, "part");

    std::vector<NodeIndex> titles = property_nodes(doc, root, kDublinCoreNamespace, "title");
    m.has_dc_title = !titles.empty();
    for (NodeIndex node : titles)
        if (auto title = localized_text_value(XmpProperty::element(doc, node))) m.dc_title_defaults.push_back(*title);

    std::vector<NodeIndex> creators = property_nodes(doc, root, kDublinCoreNamespace, "creator");
    m.dc_creator_count = creators.size();
    for (NodeIndex node : creators)
        if (auto entries = ordered_array_values(XmpProperty::element(doc, node)))
            m.dc_creator_entries.insert(m.dc_creator_entries.end(), entries->begin(), entries->end());

    m.dc_description_defaults = localized_text_values(doc, root);
    m.pdfaid_part = first_of(m.pdfaid_part_values);
    m.pdfaid_conformance = first_of(m.pdfaid_conformance_values);
    m.pdf_keywords_values = property_values(doc, root, text, kAdobePdfNamespace, "Keywords");
    m.xmp_creator_tool_values = property_values(doc, root, text, kXmpBasicNamespace, "CreatorTool");
    m.pdf_producer_values = property_values(doc, root, text, kAdobePdfNamespace, "Producer");
    m.xmp_create_date_values = property_values(doc, root, text, kXmpBasicNamespace, "CreateDate");
    m.xmp_modify_date_values = property_values(doc, root, text, kXmpBasicNamespace, "ModifyDate");

    if (xpacket) {
        m.packet_has_bytes_attribute = has_quoted_assignment(*xpacket, "bytes");
        m.packet_has_encoding_attribute = has_quoted_assignment(*xpacket, "encoding");
    }
    return m;
}

Result<xml::Document, std::string> parse_tree(std::string& text) {
    xml::ParseOptions options;
    options.max_nodes = kMaxXmlNodes;
    options.max_attributes = kMaxXmlAttributes;
    auto tree = xml::parse(text, options);
    if (tree) return tree;
    // Control characters are the usual reason a producer's packet is not
    // XML; they get one repair and one more try.
    text = repair_xml_controls(text);
    if (Check error = preflight_xml_depth(text)) return fail(std::move(*error));
    return xml::parse(text, options);
}

}  // namespace

}  // namespace lumret::metadata

/*
 * These tests drive the XMP pipeline that parse_xmp runs. It decodes raw bytes, repairs control
 * characters, scans depth and markup before parsing, enforces the CDATA and RDF grammar rules, and
 * collects facts into XmpMetadata. Later tests use the property-model helpers over a tree parsed
 * directly and the limits that end hostile packets. packet() wraps RDF content in an xpacket
 * header, x:xmpmeta and rdf:RDF. description() adds an rdf:Description carrying kDeclarations, d()
 * is its short name, and one() combines the two. error_of gives "" on success, and parsed()
 * records a failure but still returns a record, so the test can go on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostile_fixtures.h"
#include "metadata.h"
#include "platform/xml.h"

namespace {

namespace md = lumret::metadata;
using lumret::xml::NodeIndex;

// Namespace declarations every test description carries.
constexpr const char* kDeclarations =
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:dc11=\"http://purl.org/dc/1.1/\""
    " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\""
    " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\""
    " xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\""
    " xmlns:pdfaExtension=\"http://www.aiim.org/pdfa/ns/extension/\""
    " xmlns:iX=\"http://ns.adobe.com/iX/1.0/\""
    " xmlns:e=\"urn:e\"";

// The header is written inside the opening xpacket instruction. PacketHeaderAttributes passes
// other headers, and every other caller keeps this default.
std::string packet(std::string_view rdf_content, std::string_view header = R"(begin="" id="W5M0MpCehiHzreSzNTczkc9d")") {
    return "<?xpacket " + std::string(header) +
           "?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           std::string(rdf_content) + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// attributes are placed after the declarations and a space, which is how tests write
// attribute-form properties on the description.
std::string description(std::string_view content, std::string_view attributes = "") {
    return "<rdf:Description rdf:about=\"\"" + std::string(kDeclarations) + " " + std::string(attributes) + ">" +
           std::string(content) + "</rdf:Description>";
}

std::string d(std::string_view content, std::string_view attributes = "") { return description(content, attributes); }

std::string one(std::string_view content, std::string_view attributes = "") {
    return packet(description(content, attributes));
}

// The error text, or "" when the packet parses.
std::string error_of(std::string_view bytes) {
    auto result = md::parse_xmp(bytes);
    return result.ok() ? std::string() : result.error();
}

// On failure this returns a default record, so later comparisons report their own mismatch instead
// of reading an empty result.
md::XmpMetadata parsed(std::string_view bytes) {
    auto result = md::parse_xmp(bytes);
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.value() : md::XmpMetadata{};
}

std::string repeated(std::string_view unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// nested(n) opens n elements and then closes them all, so its depth is exactly n. nested(128) sits
// at the preflight limit and nested(129) goes one level past it.
std::string nested(size_t depth) { return repeated("<a>", depth) + repeated("</a>", depth); }

// ---------------------------------------------------------------------------
// Decoding

struct DecodeRow {
    std::string bytes;
    std::string text;
};

// A byte order mark selects UTF-8, UTF-16 in either byte order, or UTF-32. Without a mark, the
// position of zero bytes decides: a zero before each byte reads as big-endian UTF-16, a zero after
// it as little-endian, and three zeros as UTF-32. Odd lengths, partial units, unpaired surrogates
// and out-of-range units become U+FFFD. When zeros do not form UTF-32 after all, the bytes are
// repaired as single-byte text instead. Input that is not UTF-8 is read byte by byte, valid UTF-8
// runs are kept, and bytes without a mapping become spaces.
TEST(XmpDecoding, ByteOrderMarksFirstBytesAndRepairs) {
    using namespace std::string_literals;
    const std::vector<DecodeRow> rows = {
        {"\xEF\xBB\xBF<a/>", "<a/>"},
        {"\xEF\xBB\xBF", ""},
        {"\xFF\xFE<\0a\0"s, "<a"},
        {"\xFE\xFF\0<\0a"s, "<a"},
        {"\0<\0a"s, "<a"},
        {"<\0a\0"s, "<a"},
        {"<\0a"s, "<\xEF\xBF\xBD"},                        // odd byte count: U+FFFD at the end
        {"\xFF\xFE\x00\xD8<\0"s, "\xEF\xBF\xBD<"},         // unpaired surrogate
        {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},  // a surrogate pair
        {"\0\0\xFE\xFF\0\0\0A"s, "A"},
        {"\0\0\0A\0\0\0B"s, "AB"},
        {"\xFF\xFE\0\0A\0\0\0"s, "A"},
        {"A\0\0\0B\0\0\0\x01"s, "AB\xEF\xBF\xBD"},  // a partial unit at the end
        {"\0\0\0\x7F\0\x11\0\0"s, "\x7F\xEF\xBF\xBD"},  // a unit above U+10FFFF
        {"\0\0\xFE\xFF\0\0\xD8\0"s, "\xEF\xBF\xBD"},  // a surrogate unit
        {"\0\0\xD8\0"s, "  \xC3\x98 "},  // no UTF-32 after all: repaired bytes
        {"caf\xC3\xA9", "caf\xC3\xA9"},                 // valid UTF-8 stays
        // Not UTF-8: Latin-1 and Windows-1252 readings, UTF-8-shaped runs kept.
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"a\x81" "b\x8D", "a b "},
        {"\xA9\xE9", "\xC2\xA9\xC3\xA9"},
        {"\xC3\xA9\xFF", "\xC3\xA9\xC3\xBF"},
        {"\xC0\x80\xE9", "\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},  // overlong copied, then replaced
        {"\xED\xA0\x80\xE9", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9"},
        {"\xE9\x01&#2;", "\xC3\xA9  "},  // the repaired text loses its control characters at once
    };
    // PrintToString shows the raw row bytes, zeros included, in a failure message.
    for (const auto& row : rows) EXPECT_EQ(md::decode_xmp_bytes(row.bytes), row.text) << testing::PrintToString(row.bytes);
}

// is_utf8 follows the raw bytes before decoding. A UTF-8 mark or plain bytes give true, while a
// UTF-16 mark or a zero-byte pattern gives false. A row is checked only when its packet parses, so
// rows that cannot parse alone are first extended into a small element.
TEST(XmpDecoding, Utf8FactFollowsTheRawBytes) {
    using namespace std::string_literals;
    const std::vector<std::pair<std::string, bool>> rows = {
        {"", true}, {"<", true}, {"\0<"s, false}, {"<\0"s, false}, {"\xEF\xBB\xBF", true},
        {"\xFE\xFF", false}, {"\xFF\xFE", false}, {"ab", true},
    };
    // Every row either parses or fails; the fact is seen on a packet
    // without rdf:RDF that begins with the same bytes where one can be built.
    for (const auto& [bytes, expected] : rows) {
        std::string whole = bytes;
        if (bytes == "<") whole = "<a/>";
        if (bytes == "ab") whole = "ab<a/>";
        if (bytes == "\xEF\xBB\xBF") whole = "\xEF\xBB\xBF<a/>";
        auto result = md::parse_xmp(whole);
        if (result.ok()) EXPECT_EQ(result.value().is_utf8, expected) << testing::PrintToString(bytes);
    }
    using namespace std::string_literals;
    // The UTF-16 packet decodes to a plain element and parses, yet is_utf8 stays false because the
    // raw bytes were not UTF-8.
    auto utf16 = md::parse_xmp("\xFF\xFE<\0a\0/\0>\0"s);
    ASSERT_TRUE(utf16.ok()) << utf16.error();
    EXPECT_FALSE(utf16.value().is_utf8);
    auto plain = md::parse_xmp("<a/>");
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.value().is_utf8);
}

// A reference to a control code becomes a space when it uses decimal with up to five digits or a
// lower-case x with up to four hex digits. Longer forms, an upper-case X, an unterminated
// reference, the tab reference and &#32; stay as written. Raw control bytes 0x01 and 0x7F become
// spaces, while tab, line feed and carriage return are kept.
TEST(XmpDecoding, ControlRepair) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"a&#1;b", "a b"},         {"&#x1f;", " "},          {"&#x1F;", " "},       {"&#x0001;", " "},
        {"&#00001;", " "},         {"&#127;", " "},          {"&#X1;", "&#X1;"},    {"&#9;", "&#9;"},
        {"&#x0009;", "&#x0009;"},  {"&#000001;", "&#000001;"}, {"&#x00001;", "&#x00001;"}, {"&#1", "&#1"},
        {"&#32;", "&#32;"},        {"a\x01" "b\x7F", "a b "},  {"\t\n\r", "\t\n\r"}, {"&#x;", "&#x;"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(md::repair_xml_controls(in), out) << in;
}

// ---------------------------------------------------------------------------
// Preflight and the pipeline's errors

TEST(XmpDecoding, LargeLatin1PacketThroughEveryStage) {
    // Two megabytes that need the byte repair, the lossy conversion and the
    // control repair; the stages hand their text on instead of copying it,
    // and the record is the one the borrowing entry gives.
    const std::string bytes = lumret::testing::large_latin1_xmp_packet(2u << 20);
    // parse_xmp_consuming takes its string by value, so a copy is handed over and bytes stays
    // available for the borrowing parse below.
    auto taken = md::parse_xmp_consuming(std::string(bytes));
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(taken->pdfaid_part_values, std::vector<std::string>{"1"});
    ASSERT_EQ(taken->dc_description_defaults.size(), 1u);
    const std::string line = "caf\u00E9 cr\u00E8me br\u00FBl\u00E9e   na\u00EFve\n";
    const std::string& text = taken->dc_description_defaults.front();
    // The description text must consist of whole repetitions of line, and the first and last
    // checks show the run starts and ends on a line boundary.
    EXPECT_EQ(text.size() % line.size(), 0u);
    EXPECT_EQ(text.substr(0, line.size()), line);
    EXPECT_EQ(text.substr(text.size() - line.size()), line);
    auto borrowed = md::parse_xmp(bytes);
    ASSERT_TRUE(borrowed.ok()) << borrowed.error();
    // Both entry points must produce identical records from the same input.
    EXPECT_EQ(*borrowed, *taken);
}

// preflight_xml_depth gives an optional error, and value_or("") turns no error into "". A quoted
// '>' does not end a tag, and a comment's contents are skipped. Stray closing tags do not make the
// depth go wrong. An unclosed comment, CDATA section or instruction is unterminated, and any other
// "<!" form, even a truncated one, counts as a declaration. Self-closing tags add no depth, even
// with spaces before '>', and elements left open at the end are not an error.
TEST(XmpPreflight, ScanResults) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", ""},
        {"<a/>", ""},
        {"<a title='>'>x</a>", ""},
        {"</a></a><b></b>", ""},
        {"<a><!-- <b> --></a>", ""},
        {"<!-- open", "unterminated XML construct"},
        {"<![CDATA[ open", "unterminated XML construct"},
        {"<?xpacket", "unterminated XML construct"},
        {"<!DOCTYPE a>", "DTD and XML declarations other than comments or CDATA are disabled"},
        {"<!-", "DTD and XML declarations other than comments or CDATA are disabled"},
        {"<![CDATA", "DTD and XML declarations other than comments or CDATA are disabled"},
        {"<a>x</a><a", "unterminated XML tag"},
        {"<a>x<", "unterminated XML tag"},
        {"<a title='>", "unterminated XML tag"},
        {nested(128), ""},
        {nested(129), "XMP XML nesting depth exceeds 128"},
        {repeated("<a>", 128) + "<b/>" + repeated("</a>", 128), ""},
        {repeated("<a>", 128) + "<b / \n>", ""},
        {repeated("<a>", 128) + "</x/>" + "<a>", ""},
    };
    for (const auto& [text, error] : rows) {
        auto result = md::preflight_xml_depth(text);
        // Keeping only the first 60 characters stops the nested rows from flooding the failure
        // output.
        EXPECT_EQ(result.value_or(""), error) << text.substr(0, 60);
    }
}

// Errors from the steps before the RDF grammar pass through parse_xmp unchanged. The DTD is
// refused even though it comes before a well-formed packet, and CDATA inside an ordinary property
// is refused after a successful parse.
TEST(XmpPipeline, ErrorsOfTheStepsBeforeTheGrammar) {
    const std::string cdata_description = one("<dc:format><![CDATA[text/plain]]></dc:format>");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"<!DOCTYPE x [<!ENTITY e 'x'>]>" + one(""), "DTD and XML declarations other than comments or CDATA are disabled"},
        {one("<!-- never closed"), "unterminated XML construct"},
        {nested(129), "XMP XML nesting depth exceeds 128"},
        {cdata_description, "CDATA nodes are not accepted by the XMP 2004 RDF parser"},
    };
    for (const auto& [bytes, error] : rows) EXPECT_EQ(error_of(bytes), error) << bytes.substr(0, 80);
}

// A failing XML parse returns the parser's own message. "no element found" comes for empty input
// and for input that is only a UTF-8 mark. An upper-case X reference is not repaired, so the retry
// fails as well, and the message has no "XMP" in it, which shows it is the parser's text.
TEST(XmpPipeline, ParserFailuresGiveTheParserDescription) {
    EXPECT_TRUE(error_of("").starts_with("no element found")) << error_of("");
    EXPECT_TRUE(error_of("\xEF\xBB\xBF").starts_with("no element found"));
    // An upper-case X is no reference the repair knows: the second parse fails too.
    std::string upper = error_of(one("<dc:format>a&#X1;b</dc:format>"));
    EXPECT_FALSE(upper.empty());
    EXPECT_EQ(upper.find("XMP"), std::string::npos) << upper;
}

// The first parse refuses &#1;. The repair turns it into a space and the second parse succeeds,
// while &#9; parses as a tab.
TEST(XmpPipeline, ControlCharacterReferenceIsRepairedOnTheSecondTry) {
    md::XmpMetadata m = parsed(one("<pdf:Producer>a&#1;b&#9;c</pdf:Producer>"));
    EXPECT_EQ(m.pdf_producer_values, (std::vector<std::string>{"a b\tc"}));
}

// 128 levels pass preflight. Without rdf:RDF the record stays at its defaults, with only is_utf8
// set.
TEST(XmpPipeline, NestingOf128ParsesWithoutRdf) {
    md::XmpMetadata m = parsed(nested(128));
    EXPECT_EQ(m, md::XmpMetadata{.is_utf8 = true});
}

// A packet whose x:xmpmeta has no rdf:RDF, an rdf:RDF placed after x:xmpmeta, and an rdf:RDF in
// another namespace all give the empty record.
TEST(XmpPipeline, PacketsWithoutRdfGiveTheEmptyRecord) {
    using namespace std::string_literals;
    const std::string header = R"(begin="" bytes="1234" encoding="UTF-8")";
    const std::vector<std::string> rows = {
        "<?xpacket " + header + "?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><other/></x:xmpmeta><?xpacket end='w'?>",
        // rdf:RDF after x:xmpmeta is never searched.
        "<root><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
            description("<pdfaid:part>1</pdfaid:part>") + "</rdf:RDF></root>",
        "<rdf:RDF xmlns:rdf=\"urn:not-rdf\">" + description("") + "</rdf:RDF>",
    };
    for (const auto& bytes : rows) EXPECT_EQ(parsed(bytes), md::XmpMetadata{.is_utf8 = true}) << bytes;
    // The raw-byte fact holds for the empty record too.
    auto utf16 = md::parse_xmp("\xFF\xFE<\0a\0/\0>\0"s);
    ASSERT_TRUE(utf16.ok());
    // The default record has is_utf8 false, which matches the UTF-16 input.
    EXPECT_EQ(utf16.value(), md::XmpMetadata{});
}

// When no x:xmpmeta comes first, rdf:RDF is found inside other elements or after a sibling, at any
// depth.
TEST(XmpPipeline, RdfFoundInsideOtherElementsAndAfterThem) {
    const std::string rdf_open = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
    const std::string body = description("<pdfaid:part>2</pdfaid:part>");
    const std::vector<std::string> rows = {
        "<a><b/><c>" + rdf_open + body + "</rdf:RDF></c></a>",
        "<a><b><c/></b>" + rdf_open + body + "</rdf:RDF></a>",
        rdf_open + body + "</rdf:RDF>",
    };
    for (const auto& bytes : rows) EXPECT_EQ(parsed(bytes).pdfaid_part, "2") << bytes;
}

// CDATA is allowed only inside iX:changes that is a direct property of a top-level description and
// carries at most xml:lang. Each description's allowed range is tracked separately, so CDATA in
// another description's dc:format is still refused. CDATA inside a comment or outside rdf:RDF is
// never examined.
TEST(XmpPipeline, CdataRule) {
    const std::string ix_changes = "<iX:changes xml:lang=\"en\"><![CDATA[anything <here>]]></iX:changes>";
    EXPECT_EQ(error_of(one(ix_changes)), "");
    // Another attribute makes the element an ordinary property.
    EXPECT_EQ(error_of(one("<iX:changes e:a=\"1\"><![CDATA[x]]></iX:changes>")),
              "CDATA nodes are not accepted by the XMP 2004 RDF parser");
    // Inside a nested structure iX:changes is an ordinary property too.
    EXPECT_EQ(error_of(one("<e:s rdf:parseType=\"Resource\">" + ix_changes + "</e:s>")),
              "CDATA nodes are not accepted by the XMP 2004 RDF parser");
    // Allowed ranges of several descriptions; a section after them is still refused.
    EXPECT_EQ(error_of(packet(d(ix_changes) + d("<dc:format>a</dc:format>") +
                              "<rdf:Description xmlns:iX=\"http://ns.adobe.com/iX/1.0/\"><iX:changes><![CDATA[y]]></iX:changes></rdf:Description>")),
              "");
    EXPECT_EQ(error_of(packet(d(ix_changes) + d("<dc:format><![CDATA[x]]></dc:format>"))),
              "CDATA nodes are not accepted by the XMP 2004 RDF parser");
    // CDATA inside a comment, or outside rdf:RDF, is not looked at.
    EXPECT_EQ(error_of(one("<!-- <![CDATA[x]]> --><dc:format>a</dc:format>")), "");
    EXPECT_EQ(error_of("<r><x><![CDATA[x]]></x>" + packet(description("")) + "</r>"), "");
}

// ---------------------------------------------------------------------------
// The RDF grammar

struct GrammarRow {
    std::string rdf_content;  // the children of rdf:RDF
    std::string error;        // "" when the packet is accepted
};

// Rows cover duplicate properties across descriptions, with the legacy Dublin Core namespace
// merged into the current one. Top-level rdf:about values must agree, and an empty value agrees
// with any other. Rows also cover node-element and property-element names, parse types, and the
// empty, literal, resource and parse-type property forms. Qualifiers on rdf:value may not repeat
// ones on its property. Four attributes always make an empty property, and rdf:ID forces that form
// too.
TEST(XmpGrammar, Messages) {
    const std::vector<GrammarRow> rows = {
        // Duplicates, with the legacy Dublin Core namespace read as Dublin Core.
        {d("<dc:format>a</dc:format>") + d("<dc:format>b</dc:format>"),
         "XMP property {http://purl.org/dc/elements/1.1/}format is declared more than once"},
        {d("<dc:format>a</dc:format><dc11:format>b</dc11:format>"),
         "XMP property {http://purl.org/dc/elements/1.1/}format is declared more than once"},
        {d("<e:s rdf:parseType=\"Resource\"><e:a>1</e:a></e:s><e:t rdf:parseType=\"Resource\"><e:a>1</e:a></e:t>"), ""},
        {d("", "xml:lang=\"en\"") + d("", "xml:lang=\"de\""),
         "XMP property {http://www.w3.org/XML/1998/namespace}lang is declared more than once"},
        // Top-level rdf:about values.
        {d("") + "<rdf:Description rdf:about=\"uuid:1\"/>", ""},
        {"<rdf:Description rdf:about=\"uuid:1\"/><rdf:Description rdf:about=\"uuid:2\"/>",
         "mismatched top-level rdf:about values"},
        {"<rdf:Description rdf:about=\"uuid:1\"/><rdf:Description about=\"uuid:1\"/>", ""},
        {"<rdf:Description rdf:about=\"a\" rdf:ID=\"b\"/>",
         "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"},
        // Node elements.
        {"<rdf:li/>", "node element must be rdf:Description or a typed node"},
        {"<rdf:Bag/>", "top-level typed RDF node is not allowed"},
        {"<e:Typed xmlns:e=\"urn:e\"/>", "top-level typed RDF node is not allowed"},
        {"<rdf:Description rdf:resource=\"x\"/>", "invalid RDF node-element attribute"},
        {"<rdf:Description rdf:bagID=\"x\"/>", "invalid RDF node-element attribute"},
        {"<rdf:Description e=\"1\"/>", "property \"e\" has no XML namespace"},
        {"text", "expected RDF element"},
        {"<?pi x?>", "expected RDF element"},
        {"\xE3\x80\x80\n<!-- c -->", ""},
        {"\xC2\xA0", "expected RDF element"},
        // Property element names and parse types.
        {d("<rdf:Description/>"), "invalid RDF property-element name"},
        {d("<rdf:about>x</rdf:about>"), "invalid RDF property-element name"},
        {d("<rdf:li>x</rdf:li>"), "misplaced rdf:li element"},
        {d("<rdf:value>x</rdf:value>"), "misplaced rdf:value element"},
        {d("<e:p rdf:parseType=\"Literal\">x</e:p>"), "rdf:parseType Literal is not allowed in XMP"},
        {d("<e:p rdf:parseType=\"Collection\">x</e:p>"), "rdf:parseType Collection is not allowed in XMP"},
        {d("<e:p rdf:parseType=\"Other\">x</e:p>"), "unsupported rdf:parseType value"},
        {"<rdf:Description xmlns:n=\"urn:n\"><title xmlns=\"\">x</title></rdf:Description>",
         "property \"title\" has no XML namespace"},
        // Arrays and rdf:value.
        {d("<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>a</rdf:li></rdf:Bag></dc:subject>"), ""},
        {d("<e:s rdf:parseType=\"Resource\"><rdf:value>1</rdf:value><e:q>2</e:q></e:s>"), ""},
        {d("<e:s rdf:parseType=\"Resource\"><rdf:value>1</rdf:value><rdf:value>2</rdf:value></e:s>"),
         "XMP property {http://www.w3.org/1999/02/22-rdf-syntax-ns#}value is declared more than once"},
        {d("<e:s rdf:parseType=\"Resource\" xml:lang=\"en\"><rdf:value xml:lang=\"de\">1</rdf:value></e:s>"),
         "duplicate qualifier on rdf:value property"},
        {d("<e:s xml:lang=\"en\"><rdf:Description xml:lang=\"de\"><rdf:value>1</rdf:value></rdf:Description></e:s>"),
         "duplicate field and qualifier on rdf:value property"},
        {d("<e:s xml:lang=\"en\"><rdf:Description><rdf:value xml:lang=\"de\">1</rdf:value></rdf:Description></e:s>"),
         "duplicate qualifier on rdf:value property"},
        // Fields of an rdf:value structure are its own, not qualifiers.
        {d("<e:s><rdf:Description><rdf:value e:q=\"1\"/><e:q>2</e:q></rdf:Description></e:s>"), ""},
        // Empty properties.
        {d("<e:p rdf:resource=\"x\"> </e:p>"), "nested content is not allowed on an empty RDF property"},
        {d("<e:p rdf:ID=\"i\" rdf:datatype=\"t\">x</e:p>"), "nested content is not allowed on an empty RDF property"},
        {d("<e:p rdf:resource=\"x\"><!-- c --></e:p>"), ""},
        {d("<e:p rdf:resource=\"x\" rdf:value=\"y\"/>"), "conflicting rdf:value and rdf:resource"},
        {d("<e:p rdf:nodeID=\"n\" rdf:resource=\"x\"/>"), "conflicting rdf:resource, rdf:nodeID, or rdf:value"},
        {d("<e:p rdf:resource=\"x\" rdf:nodeID=\"n\"/>"), "conflicting rdf:resource and rdf:nodeID"},
        {d("<e:p e:a=\"1\" e:b=\"2\" e:c=\"3\" rdf:about=\"x\"/>"), "unrecognized empty-property attribute"},
        {d("<e:p rdf:resource=\"x\" a=\"1\"/>"), "qualifier has no XML namespace"},
        {d("<e:p e:a=\"1\" b=\"2\"/>"), "property \"b\" has no XML namespace"},
        {d("<e:p e:a=\"1\" e:b=\"2\" xml:lang=\"en\"/>"), ""},
        // Four attributes always make an empty property.
        {d("<e:p xml:lang=\"en\" e:a=\"1\" e:b=\"2\" e:c=\"3\">x</e:p>"),
         "nested content is not allowed on an empty RDF property"},
        // Literal properties.
        {d("<e:p><!-- only a comment --></e:p>"), ""},
        {d("<e:p>  </e:p>"), ""},
        {d("<e:p rdf:datatype=\"t\" e:a=\"1\">x</e:p>"), "invalid literal-property attribute"},
        {d("<e:p rdf:datatype=\"t\"><e:q/></e:p>"), "invalid child of literal RDF property"},
        // Resource properties.
        {d("<e:p><rdf:Description/><rdf:Description/></e:p>"),
         "resource property must contain exactly one RDF node element"},
        {d("<e:p>text<rdf:Description/></e:p>"), "resource property must contain exactly one RDF node element"},
        {d("<e:p><?pi?></e:p>"), "resource property must contain exactly one RDF node element"},
        {d("<e:p> <!-- c --> <rdf:Description e:f=\"1\"/> </e:p>"), ""},
        // rdf:ID decides for the empty form.
        {d("<e:p rdf:ID=\"x\" xml:lang=\"en\"><rdf:Description/></e:p>"),
         "nested content is not allowed on an empty RDF property"},
        {d("<e:p xml:lang=\"en\"><rdf:Description/></e:p>"), ""},
        {d("<e:p xml:lang=\"en\" rdf:resource=\"r\" e:x=\"1\"><rdf:Description/></e:p>"),
         "nested content is not allowed on an empty RDF property"},
        {d("<e:p><e:Type rdf:type=\"x\"/></e:p>"), ""},
        {d("<e:p><e:Type rdf:parseType=\"Resource\"/></e:p>"), "invalid RDF node-element attribute"},
        {d("<e:p><e:Type><rdf:type>x</rdf:type></e:Type></e:p>"), ""},
        {d("<e:p><rdf:Bag><rdf:li>1</rdf:li><e:q>2</e:q></rdf:Bag></e:p>"), ""},
        {d("<e:p><rdf:Seq rdf:about=\"a\" rdf:nodeID=\"b\"/></e:p>"),
         "mutually exclusive rdf:about, rdf:ID, or rdf:nodeID attributes"},
        // Parse-type properties.
        {d("<e:p rdf:parseType=\"Resource\" e:a=\"1\"/>"), "invalid rdf:parseType Resource attribute"},
        {d("<e:p rdf:parseType=\"Resource\"><e:a>1</e:a><e:a>2</e:a></e:p>"),
         "XMP property {urn:e}a is declared more than once"},
        // Qualifiers.
        {d("<e:p xml:lang=\"en\" rdf:resource=\"r\" e:q=\"1\"/>"), ""},
        // iX:changes of a top-level description is skipped whatever it holds.
        {d("<iX:changes><rdf:li>x</rdf:li></iX:changes>"), ""},
        {d("<e:s rdf:parseType=\"Resource\"><iX:changes><rdf:li>x</rdf:li></iX:changes></e:s>"),
         "node element must be rdf:Description or a typed node"},
        {d("<e:s rdf:parseType=\"Resource\"><iX:changes>x</iX:changes><iX:changes>y</iX:changes></e:s>"),
         "XMP property {http://ns.adobe.com/iX/1.0/}changes is declared more than once"},
    };
    // Only packet() is added here, so each row chooses whether to use d() and its namespace
    // declarations, and rows without them declare their own namespaces.
    for (const auto& row : rows) EXPECT_EQ(error_of(packet(row.rdf_content)), row.error) << row.rdf_content;
}

// ---------------------------------------------------------------------------
// Facts of the record

TEST(XmpFacts, IdentificationAndDocumentValues) {
    // Element and attribute properties of one description feed the same record, so ModifyDate
    // written as an attribute still fills its values.
    md::XmpMetadata m = parsed(packet(
        d("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li><rdf:li xml:lang=\"de\">D</rdf:li></rdf:Alt></dc:title>"
          "<dc:creator><rdf:Seq><rdf:li>A</rdf:li><rdf:li>B</rdf:li></rdf:Seq></dc:creator>"
          "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">S</rdf:li></rdf:Alt></dc:description>"
          "<pdf:Keywords>k</pdf:Keywords><pdf:Producer>p</pdf:Producer>"
          "<xmp:CreatorTool>t</xmp:CreatorTool><xmp:CreateDate>2020-01-01</xmp:CreateDate>",
          "pdfaid:part=\"2\" pdfaid:conformance=\"B\" xmp:ModifyDate=\"2021-02-03\"")));
    EXPECT_EQ(m.pdfaid_part, "2");
    EXPECT_EQ(m.pdfaid_conformance, "B");
    EXPECT_EQ(m.pdfaid_part_values, std::vector<std::string>{"2"});
    EXPECT_EQ(m.pdfaid_conformance_values, std::vector<std::string>{"B"});
    EXPECT_TRUE(m.has_pdfaid_schema);
    EXPECT_FALSE(m.has_pdfuaid_schema);
    EXPECT_TRUE(m.has_dc_title);
    // Only the x-default item of the title reaches dc_title_defaults. The "de" item is left out.
    EXPECT_EQ(m.dc_title_defaults, std::vector<std::string>{"T"});
    // dc_creator_count counts creator properties (one here), while dc_creator_entries lists the
    // items of its Seq.
    EXPECT_EQ(m.dc_creator_count, 1u);
    EXPECT_EQ(m.dc_creator_entries, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m.dc_description_defaults, std::vector<std::string>{"S"});
    EXPECT_EQ(m.pdf_keywords_values, std::vector<std::string>{"k"});
    EXPECT_EQ(m.pdf_producer_values, std::vector<std::string>{"p"});
    EXPECT_EQ(m.xmp_creator_tool_values, std::vector<std::string>{"t"});
    EXPECT_EQ(m.xmp_create_date_values, std::vector<std::string>{"2020-01-01"});
    EXPECT_EQ(m.xmp_modify_date_values, std::vector<std::string>{"2021-02-03"});
    EXPECT_FALSE(m.lang_alt_without_default);
    EXPECT_TRUE(m.is_utf8);
    EXPECT_TRUE(m.pdfaid_prefix_findings.empty());
}

TEST(XmpFacts, PdfUaIdentificationAndLanguageAlternatives) {
    // The second description binds dc to the legacy namespace. Its empty title still sets
    // has_dc_title but adds no default. The rights Alt with only "en" and "de" items sets
    // lang_alt_without_default.
    md::XmpMetadata m = parsed(packet(
        d("<pdfuaid:part>1</pdfuaid:part>"
          "<dc:rights><rdf:Alt><rdf:li xml:lang=\"en\">a</rdf:li><rdf:li xml:lang=\"de\">b</rdf:li></rdf:Alt></dc:rights>"
          "<dc:creator><rdf:Bag><rdf:li>A</rdf:li></rdf:Bag></dc:creator>") +
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/1.1/\"><dc:title/></rdf:Description>"));
    EXPECT_TRUE(m.has_pdfuaid_schema);
    EXPECT_EQ(m.pdfuaid_part_values, std::vector<std::string>{"1"});
    EXPECT_TRUE(m.lang_alt_without_default);
    EXPECT_EQ(m.dc_creator_count, 1u);
    EXPECT_TRUE(m.dc_creator_entries.empty());  // a Bag contributes nothing
    EXPECT_TRUE(m.has_dc_title);                 // legacy namespace, no value
    EXPECT_TRUE(m.dc_title_defaults.empty());
    EXPECT_FALSE(m.pdfaid_part.has_value());
}

// Using the identification namespaces under prefixes other than pdfaid and pdfuaid yields sets of
// finding codes, which the expected sets give as they stand. Values are still read under the other
// prefix. The standard prefixes give empty sets even with extra properties such as amd.
TEST(XmpFacts, IdentificationPrefixes) {
    const std::string other_prefixes =
        "<rdf:Description rdf:about=\"\" xmlns:x=\"http://www.aiim.org/pdfa/ns/id/\""
        " xmlns:u=\"http://www.aiim.org/pdfua/ns/id/\" x:part=\"1\" x:corr=\"1\">"
        "<x:conformance>B</x:conformance><u:part>1</u:part><u:amd>1</u:amd></rdf:Description>";
    md::XmpMetadata m = parsed(packet(other_prefixes));
    EXPECT_EQ(m.pdfaid_prefix_findings, (std::set<uint8_t>{4, 5, 7}));
    EXPECT_EQ(m.pdfuaid_prefix_findings, (std::set<uint8_t>{3, 4}));
    EXPECT_EQ(m.pdfaid_part_values, std::vector<std::string>{"1"});
    EXPECT_TRUE(m.has_pdfaid_schema);

    md::XmpMetadata right = parsed(one("<pdfaid:part>1</pdfaid:part><pdfaid:amd>x</pdfaid:amd><pdfuaid:part>1</pdfuaid:part>"));
    EXPECT_TRUE(right.pdfaid_prefix_findings.empty());
    EXPECT_TRUE(right.pdfuaid_prefix_findings.empty());
}

// An attribute counts only with a quoted value, in single or double quotes, and spaces around '='
// are allowed. An unquoted value, an unterminated quote, or a bare name without a value does not
// count. In "bytes bytes", the second, valued occurrence is found.
TEST(XmpFacts, PacketHeaderAttributes) {
    struct Row {
        std::string header;
        bool bytes;
        bool encoding;
    };
    const std::vector<Row> rows = {
        {R"(begin="" id="W5M0MpCehiHzreSzNTczkc9d")", false, false},
        {R"(begin="" bytes = '1234' encoding="UTF-8")", true, true},
        {R"(begin="" bytes=1234)", false, false},
        {R"(begin="" bytes="1234)", false, false},
        {R"(begin="" xbytes	="1")", true, false},
        {R"(bytes)", false, false},
        {R"(bytes bytes="1")", true, false},
    };
    // The last xpacket instruction before rdf:RDF counts; one without data clears.
    const std::string cleared = "<r><?xpacket bytes='1'?><?xpacket?>" + packet(d("")) + "</r>";
    // The empty xpacket instruction is the last one before rdf:RDF, so it clears the bytes
    // attribute set by the earlier instruction.
    EXPECT_FALSE(parsed(cleared).packet_has_bytes_attribute);
    const std::string replaced = "<r><?xpacket bytes='1'?><?xpacket encoding='x'?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                                 "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta></r>";
    // The later instruction replaces the earlier one whole, so bytes is gone and encoding is
    // present.
    EXPECT_FALSE(parsed(replaced).packet_has_bytes_attribute);
    EXPECT_TRUE(parsed(replaced).packet_has_encoding_attribute);
    for (const auto& row : rows) {
        md::XmpMetadata m = parsed(packet(d(""), row.header));
        EXPECT_EQ(m.packet_has_bytes_attribute, row.bytes) << row.header;
        EXPECT_EQ(m.packet_has_encoding_attribute, row.encoding) << row.header;
    }
}

// ---------------------------------------------------------------------------
// The property model

struct Tree {
    std::string text;
    lumret::xml::Document doc;
    // rdf stays 0 when the parse fails or no rdf:RDF node is found.
    NodeIndex rdf = 0;
};

// This parses the packet with the platform XML parser directly, without parse_xmp, and records the
// first rdf:RDF node. The packet text is kept beside the tree because the property helpers take it
// again, as prefix(t.text) does.
Tree tree_of(std::string_view rdf_content) {
    Tree t;
    t.text = packet(rdf_content);
    auto parsed_tree = lumret::xml::parse(t.text);
    EXPECT_TRUE(parsed_tree.ok()) << parsed_tree.error();
    if (!parsed_tree.ok()) return t;
    t.doc = std::move(parsed_tree.value());
    for (NodeIndex i = 0; i < t.doc.nodes.size(); ++i)
        if (t.doc.is_named(i, md::kRdfNamespace, "RDF")) {
            t.rdf = i;
            break;
        }
    return t;
}

// On a miss this records a failure and returns an empty property, so the caller's checks still
// run.
md::XmpProperty first_property(const Tree& t, std::string_view ns, std::string_view name) {
    auto p = md::first_document_property(t.doc, t.rdf, t.text, ns, name);
    EXPECT_TRUE(p.has_value()) << name;
    return p.value_or(md::XmpProperty{});
}

// value() of a property with element children is its first text child, here the indentation "\n
// ". localized_text_value still finds the x-default item.
TEST(XmpPropertyModel, LanguageAlternativeWithIndentation) {
    Tree t = tree_of(d("\n  <dc:title>\n    <rdf:Alt>\n      <rdf:li xml:lang=\"x-default\">A</rdf:li>\n    </rdf:Alt>\n  </dc:title>\n"));
    md::XmpProperty title = first_property(t, md::kDublinCoreNamespace, "title");
    EXPECT_EQ(title.value(), "\n    ");
    EXPECT_FALSE(title.is_simple());
    EXPECT_EQ(title.array_kind(), md::XmpArrayKind::Alt);
    EXPECT_EQ(md::localized_text_value(title), "A");
    EXPECT_EQ(title.prefix(t.text), "dc");
}

// The x-default item wins, and its language is matched without regard to case. Without one, the
// first item is chosen. An item lacking xml:lang, any structured item, an empty Alt, or a Bag
// gives nullopt.
TEST(XmpPropertyModel, LocalizedTextChoice) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"<rdf:li xml:lang=\"en\">E</rdf:li><rdf:li xml:lang=\"X-DEFAULT\">X</rdf:li>", "X"},
        {"<rdf:li xml:lang=\"en\">E</rdf:li><rdf:li xml:lang=\"de\">D</rdf:li>", "E"},
        {"<rdf:li xml:lang=\"en\">E</rdf:li><rdf:li xml:lang=\"x-default\">X</rdf:li>", "X"},
        {"<rdf:li xml:lang=\"en\">E</rdf:li><rdf:li>N</rdf:li>", std::nullopt},
        {"<rdf:li xml:lang=\"en\"><rdf:Description e:a=\"1\"/></rdf:li><rdf:li xml:lang=\"x-default\">X</rdf:li>",
         std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [items, expected] : rows) {
        Tree t = tree_of(d("<dc:title><rdf:Alt>" + items + "</rdf:Alt></dc:title>"));
        EXPECT_EQ(md::localized_text_value(first_property(t, md::kDublinCoreNamespace, "title")), expected) << items;
    }
    Tree bag = tree_of(d("<dc:title><rdf:Bag><rdf:li xml:lang=\"x-default\">A</rdf:li></rdf:Bag></dc:title>"));
    EXPECT_EQ(md::localized_text_value(first_property(bag, md::kDublinCoreNamespace, "title")), std::nullopt);
}

// The flag is set only when there are at least two items, all with xml:lang and none with
// x-default, and it applies to a Bag too. One item, an item without xml:lang, or an empty Alt
// leaves it false.
TEST(XmpPropertyModel, LanguageAlternativeWithoutDefault) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"<rdf:Alt><rdf:li xml:lang=\"en\">a</rdf:li></rdf:Alt>", false},
        {"<rdf:Alt><rdf:li xml:lang=\"en\">a</rdf:li><rdf:li xml:lang=\"de\">b</rdf:li></rdf:Alt>", true},
        {"<rdf:Alt><rdf:li xml:lang=\"en\">a</rdf:li><rdf:li xml:lang=\"x-default\">b</rdf:li></rdf:Alt>", false},
        {"<rdf:Bag><rdf:li xml:lang=\"en\">a</rdf:li><rdf:li xml:lang=\"de\">b</rdf:li></rdf:Bag>", true},
        {"<rdf:Alt><rdf:li xml:lang=\"en\">a</rdf:li><rdf:li>b</rdf:li></rdf:Alt>", false},
        {"<rdf:Alt/>", false},
    };
    for (const auto& [value, expected] : rows) {
        Tree t = tree_of(d("<dc:rights>" + value + "</dc:rights>"));
        EXPECT_EQ(md::lang_alt_without_x_default(first_property(t, md::kDublinCoreNamespace, "rights")), expected)
            << value;
    }
}

// Seq and Alt give their item texts, and an empty Seq gives an empty vector. A Bag, a structured
// item, or a plain value gives nullopt.
TEST(XmpPropertyModel, OrderedArrayValues) {
    using Values = std::optional<std::vector<std::string>>;
    const std::vector<std::pair<std::string, Values>> rows = {
        {"<rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Seq>", std::vector<std::string>{"a", "b"}},
        {"<rdf:Alt><rdf:li>a</rdf:li></rdf:Alt>", std::vector<std::string>{"a"}},
        {"<rdf:Seq/>", std::vector<std::string>{}},
        {"<rdf:Bag><rdf:li>a</rdf:li></rdf:Bag>", std::nullopt},
        {"<rdf:Seq><rdf:li>a</rdf:li><rdf:li rdf:parseType=\"Resource\"><e:f>1</e:f></rdf:li></rdf:Seq>", std::nullopt},
        {"plain", std::nullopt},
    };
    for (const auto& [value, expected] : rows) {
        Tree t = tree_of(d("<dc:creator>" + value + "</dc:creator>"));
        EXPECT_EQ(md::ordered_array_values(first_property(t, md::kDublinCoreNamespace, "creator")), expected) << value;
    }
}

// An rdf:resource property takes the URI as its value. An empty element is simple, and an empty
// parseType Resource is not. A value held in rdf:value is unwrapped through each nested
// rdf:Description, so qq yields "W". Attribute properties report their prefix and have no array
// items.
TEST(XmpPropertyModel, ValuesAndSimplicity) {
    Tree t = tree_of(d("<e:r rdf:resource=\"urn:x\"/><e:empty/><e:pt rdf:parseType=\"Resource\"/>"
                       "<e:c><!-- c -->text</e:c>"
                       "<e:q><rdf:Description><rdf:value>V</rdf:value><e:lang>en</e:lang></rdf:Description></e:q>"
                       "<e:qq><rdf:Description><rdf:value><rdf:Description><rdf:value>W</rdf:value></rdf:Description>"
                       "</rdf:value></rdf:Description></e:qq>",
                       "e:attr=\"A\""));
    EXPECT_EQ(first_property(t, "urn:e", "r").value(), "urn:x");
    EXPECT_EQ(first_property(t, "urn:e", "empty").value(), "");
    EXPECT_TRUE(first_property(t, "urn:e", "empty").is_simple());
    EXPECT_FALSE(first_property(t, "urn:e", "pt").is_simple());
    EXPECT_EQ(first_property(t, "urn:e", "c").value(), "");  // the first child is the comment
    md::XmpProperty q = first_property(t, "urn:e", "q");
    EXPECT_TRUE(q.qualified_value().has_value());
    EXPECT_EQ(q.value(), "V");
    EXPECT_TRUE(q.is_simple());
    EXPECT_EQ(first_property(t, "urn:e", "qq").value(), "W");
    md::XmpProperty attr = first_property(t, "urn:e", "attr");
    EXPECT_EQ(attr.form, md::XmpProperty::Form::Attribute);
    EXPECT_EQ(attr.value(), "A");
    EXPECT_EQ(attr.prefix(t.text), "e");
    EXPECT_TRUE(attr.array_items().empty());
}

// Attribute properties come first and then element properties, in document order. rdf:about and
// rdf:ID are not listed, and iX:changes is skipped. Legacy Dublin Core names are reported under
// the current namespace. format2 keeps the dc prefix despite its default namespace.
TEST(XmpPropertyModel, TopLevelPropertiesAndLookups) {
    Tree t = tree_of(
        "<rdf:Description rdf:about=\"\" rdf:ID=\"i\" xml:lang=\"en\"" + std::string(kDeclarations) +
        " dc11:format=\"f\"><pdfaExtension:schemas><rdf:Bag/></pdfaExtension:schemas>"
        "<dc11:title>t</dc11:title><iX:changes><e:x/></iX:changes><dc:format2 xmlns=\"urn:default\">z</dc:format2>"
        "<plain xmlns=\"urn:d\">p</plain></rdf:Description>");
    std::vector<std::string> names;
    for (const auto& p : md::top_level_properties(t.doc, t.rdf, t.text))
        names.push_back("{" + std::string(p.namespace_uri().value_or("-")) + "}" + std::string(p.local_name()));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "{http://www.w3.org/XML/1998/namespace}lang",
                         "{http://purl.org/dc/elements/1.1/}format",
                         "{http://www.aiim.org/pdfa/ns/extension/}schemas",
                         "{http://purl.org/dc/elements/1.1/}title",
                         "{http://purl.org/dc/elements/1.1/}format2",
                         "{urn:d}plain",
                     }));
    EXPECT_EQ(md::xmp_properties(t.doc, t.rdf, t.text).size(), 5u);
    EXPECT_TRUE(md::first_document_property(t.doc, t.rdf, t.text, md::kPdfaExtensionNamespace, "schemas").has_value());
    EXPECT_EQ(md::property_nodes(t.doc, t.rdf, md::kDublinCoreNamespace, "title").size(), 1u);
    // property_nodes finds only element-form properties, while property_values also reads the
    // attribute-form dc11:format.
    EXPECT_EQ(md::property_nodes(t.doc, t.rdf, md::kDublinCoreNamespace, "format").size(), 0u);  // attribute form
    EXPECT_EQ(md::property_values(t.doc, t.rdf, t.text, md::kDublinCoreNamespace, "format"),
              std::vector<std::string>{"f"});
    // An element in a default namespace has no prefix.
    EXPECT_EQ(md::first_document_property(t.doc, t.rdf, t.text, "urn:d", "plain")->prefix(t.text), std::nullopt);
    EXPECT_EQ(md::first_document_property(t.doc, t.rdf, t.text, md::kDublinCoreNamespace, "title")->prefix(t.text),
              "dc11");
}

// Only field elements count as child properties. fields returns repeats in document order.
// has_undefined_fields reports any child outside the allowed names of the given namespace, and an
// empty child list reports none.
TEST(XmpPropertyModel, FieldsAndUndefinedFields) {
    Tree t = tree_of(d("<e:s rdf:parseType=\"Resource\" xml:lang=\"en\"><e:a>1</e:a><e:b>2</e:b><e:a>3</e:a></e:s>"));
    NodeIndex s = md::property_nodes(t.doc, t.rdf, "urn:e", "s").at(0);
    EXPECT_EQ(md::child_properties(t.doc, s).size(), 3u);  // xml:lang and rdf:parseType are no fields
    auto a = md::fields(t.doc, s, "urn:e", "a");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].value(), "3");
    auto all = md::child_properties(t.doc, s);
    EXPECT_FALSE(md::has_undefined_fields(all, "urn:e", {"a", "b"}));
    EXPECT_TRUE(md::has_undefined_fields(all, "urn:e", {"a"}));
    EXPECT_TRUE(md::has_undefined_fields(all, "urn:other", {"a", "b"}));
    EXPECT_FALSE(md::has_undefined_fields({}, "urn:e", {}));
}

// The rows fix the result: underscores become hyphens and spaces are dropped. The first subtag is
// lower-cased, the second upper-cased and later ones lower-cased, while a lower-case x-default is
// left as written. Upper-casing reaches some non-ASCII letters and leaves others, as the last two
// rows show.
TEST(XmpPropertyModel, LanguageNormalisation) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"EN_us", "en-US"}, {"de-latn-de", "de-LATN-de"}, {"X-Default", "x-DEFAULT"}, {"x-default", "x-default"},
        {"e n", "en"},      {"", ""},                     {"a-\xC3\x9F-b", "a-\xC3\x9F-b"}, {"a-\xC3\xA9", "a-\xC3\x89"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(md::normalize_xmp_language(in), out) << in;
}

// ---------------------------------------------------------------------------
// Hostile packets end with a message naming the limit they hit

TEST(XmpHostile, TooManyNodes) {
    // Each empty comment is one node, so 100001 of them pass the limit even before counting the
    // surrounding elements.
    EXPECT_EQ(error_of(one("<e:p>" + repeated("<!---->", 100001) + "</e:p>")),
              "XML document has more than 100000 nodes");
}

TEST(XmpHostile, DeepNestingIsRefusedBeforeParsing) {
    // Two million open elements and no closing one: the depth is refused
    // before a tree is built.
    EXPECT_EQ(error_of(repeated("<a>", 2000000)), "XMP XML nesting depth exceeds 128");
}

TEST(XmpHostile, MillionsOfAttributes) {
    std::string attributes;
    for (int i = 0; i < 1000000; ++i) attributes += " e:p" + std::to_string(i) + "=\"\"";
    // The limit applies wherever the attributes sit: on the description here and on a property
    // element below.
    EXPECT_EQ(error_of(one("", attributes)), "XML document has more than 100000 attributes");
    EXPECT_EQ(error_of(one("<e:s" + attributes + "/>")), "XML document has more than 100000 attributes");
}

TEST(XmpHostile, AttributeBoundCountsAttributesOnly) {
    // The packet's wrapper declares eleven namespaces and has one attribute
    // (rdf:about); nine more declarations make twenty.
    std::string declarations;
    for (int i = 0; i < 9; ++i) declarations += " xmlns:n" + std::to_string(i) + "=\"urn:n" + std::to_string(i) + "\"";
    auto with_properties = [&](int count) {
        std::string attributes = declarations;
        for (int i = 0; i < count; ++i) attributes += " e:p" + std::to_string(i) + "=\"a=b\"";
        return one("", attributes);
    };
    // 99999 property attributes plus rdf:about make exactly 100000, which is allowed. One more
    // property makes 100001, which is refused. The twenty namespace declarations add nothing.
    EXPECT_EQ(error_of(with_properties(99999)), "");
    EXPECT_EQ(error_of(with_properties(100000)), "XML document has more than 100000 attributes");
}

TEST(XmpHostile, DeepestAllowedStructuresWalkWithoutRecursion) {
    // 120 levels of nested structures: every level is checked by the walk.
    std::string value = "x";
    // Each pass adds an rdf:Description and an e:f, so 60 passes make 120 levels. With the wrapper
    // elements the packet stays within the depth of 128.
    for (int i = 0; i < 60; ++i) value = "<rdf:Description><e:f>" + value + "</e:f></rdf:Description>";
    EXPECT_EQ(error_of(one("<e:s>" + value + "</e:s>")), "");
    std::string bad = "<rdf:Description><rdf:li>x</rdf:li></rdf:Description>";
    for (int i = 0; i < 60; ++i) bad = "<rdf:Description><e:f>" + bad + "</e:f></rdf:Description>";
    // The misplaced rdf:li sits at the deepest level, so the error shows the walk reached every
    // level.
    EXPECT_EQ(error_of(one("<e:s>" + bad + "</e:s>")), "misplaced rdf:li element");
}

}  // namespace

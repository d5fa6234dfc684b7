/*
 * Tests the metadata library's checks of extension schema containers in XMP packets.
 * inspect_extension_schemas returns numbered finding codes for a malformed pdfaExtension:schemas
 * container. extension_schema_property_definitions collects the declared properties and value
 * types, and the other inspections judge the packet's property values against those definitions.
 * Packets are built from string constants for one well-formed schema object, varied by replacing
 * one piece of text, and handed to the fixture's description or packet helper. Definitions are
 * extracted first and passed to each value inspection together with the later flag, which selects
 * the set of predefined tables.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "metadata.h"
#include "xmp_packet_fixture.h"

namespace {

namespace md = lumret::metadata;
using xmp_fixture::description;

// One well-formed schema: the example namespace with a property "size" of
// the declared structure type Size, whose one field w is an Integer.
const std::string kPropertyItem =
    "<rdf:li rdf:parseType=\"Resource\">"
    "<pdfaProperty:name>size</pdfaProperty:name>"
    "<pdfaProperty:valueType>Size</pdfaProperty:valueType>"
    "<pdfaProperty:category>internal</pdfaProperty:category>"
    "<pdfaProperty:description>d</pdfaProperty:description>"
    "</rdf:li>";

// The structure's single field w of type Integer, nested inside kValueTypeItem's field sequence.
// ">Integer<" occurs only here in the valid container, so replacing it targets this field's type.
const std::string kFieldItem =
    "<rdf:li rdf:parseType=\"Resource\">"
    "<pdfaField:name>w</pdfaField:name>"
    "<pdfaField:valueType>Integer</pdfaField:valueType>"
    "<pdfaField:description>d</pdfaField:description>"
    "</rdf:li>";

// Declares the structure type Size with its own namespace and prefix sz. kPropertyItem's valueType
// "Size" resolves through this entry, so removing the type name also leaves that property's type
// unknown (row 12 expects 9 as well).
const std::string kValueTypeItem =
    "<rdf:li rdf:parseType=\"Resource\">"
    "<pdfaType:type>Size</pdfaType:type>"
    "<pdfaType:namespaceURI>http://example.com/size#</pdfaType:namespaceURI>"
    "<pdfaType:prefix>sz</pdfaType:prefix>"
    "<pdfaType:description>d</pdfaType:description>"
    "<pdfaType:field><rdf:Seq>" + kFieldItem + "</rdf:Seq></pdfaType:field>"
    "</rdf:li>";

const std::string kSchemaItem =
    "<rdf:li rdf:parseType=\"Resource\">"
    "<pdfaSchema:schema>Example</pdfaSchema:schema>"
    "<pdfaSchema:namespaceURI>http://example.com/ns/</pdfaSchema:namespaceURI>"
    "<pdfaSchema:prefix>ex</pdfaSchema:prefix>"
    "<pdfaSchema:property><rdf:Seq>" + kPropertyItem + "</rdf:Seq></pdfaSchema:property>"
    "<pdfaSchema:valueType><rdf:Seq>" + kValueTypeItem + "</rdf:Seq></pdfaSchema:valueType>"
    "</rdf:li>";

// Wraps schema objects in the container's rdf:Bag; the same objects in an rdf:Seq give code 2.
std::string container(const std::string& items) {
    return "<pdfaExtension:schemas><rdf:Bag>" + items + "</rdf:Bag></pdfaExtension:schemas>";
}

// Built at static initialisation from constants defined earlier in this file, and within one
// translation unit those are initialised first, so the concatenation sees complete strings.
const std::string kValidContainer = container(kSchemaItem);

// Replaces only the first occurrence. A pattern that is not found fails the test instead of
// leaving the text unchanged, so a mistyped row cannot pass quietly as the valid packet.
void replace_first(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Without the guard, replace at npos would throw std::out_of_range.
    if (at != std::string::npos) text.replace(at, from.size(), to);
}

// The valid container with one piece of text replaced.
std::string with(const std::string& from, const std::string& to) {
    // Works on a copy, so each row starts again from the unchanged valid container.
    std::string text = kValidContainer;
    replace_first(text, from, to);
    return text;
}

// The result is a set, so repeated findings collapse and order does not matter: {6, 8} means each
// code was raised at least once.
std::set<uint8_t> codes_of(const std::string& properties) {
    auto p = description(properties);
    return md::inspect_extension_schemas(p.doc, p.root, p.text);
}

// Each row's label starts with the code it targets, and the rows cover codes 1 to 19. Extra codes
// are also raised for the enclosing sequence in some cases. A missing property name gives 6 and 8,
// while the same name under another prefix gives only 8. Unknown fields raise 1, and within a
// property, value type or field item they also raise 6, 7 or 16 respectively.
TEST(ExtensionSchemaCodes, OnePacketPerFinding) {
    const struct {
        const char* what;
        std::string properties;
        std::set<uint8_t> codes;
    } rows[] = {
        {"valid", kValidContainer, {}},
        {"no container", "<ex:size>1</ex:size>", {}},
        {"1 unknown schema field", with("<pdfaSchema:schema>", "<ex:bogus>1</ex:bogus><pdfaSchema:schema>"), {1}},
        {"1 unknown property field", with("<pdfaProperty:name>", "<pdfaProperty:nam>x</pdfaProperty:nam><pdfaProperty:name>"),
         {1, 6}},
        {"1 unknown field field", with("<pdfaField:name>", "<ex:f>x</ex:f><pdfaField:name>"), {1, 16}},
        {"1 unknown value-type field", with("<pdfaType:type>", "<pdfaField:type>x</pdfaField:type><pdfaType:type>"),
         {1, 7}},
        {"2 container as Seq",
         "<pdfaExtension:schemas><rdf:Seq>" + kSchemaItem + "</rdf:Seq></pdfaExtension:schemas>", {2}},
        {"2 container with another prefix",
         "<pe:schemas xmlns:pe=\"http://www.aiim.org/pdfa/ns/extension/\"><rdf:Bag>" + kSchemaItem +
             "</rdf:Bag></pe:schemas>",
         {2}},
        {"2 container without array", "<pdfaExtension:schemas>x</pdfaExtension:schemas>", {2}},
        {"3 schema name missing", with("<pdfaSchema:schema>Example</pdfaSchema:schema>", ""), {3}},
        {"4 schema namespace missing",
         with("<pdfaSchema:namespaceURI>http://example.com/ns/</pdfaSchema:namespaceURI>", ""), {4}},
        {"5 schema prefix not simple", with("<pdfaSchema:prefix>ex</pdfaSchema:prefix>",
                                            "<pdfaSchema:prefix><rdf:Bag/></pdfaSchema:prefix>"),
         {5}},
        {"5 schema prefix written otherwise",
         with("<pdfaSchema:prefix>ex</pdfaSchema:prefix>",
              "<ps:prefix xmlns:ps=\"http://www.aiim.org/pdfa/ns/schema#\">ex</ps:prefix>"),
         {5}},
        {"6 properties as Bag",
         with("<pdfaSchema:property><rdf:Seq>" + kPropertyItem + "</rdf:Seq>",
              "<pdfaSchema:property><rdf:Bag>" + kPropertyItem + "</rdf:Bag>"),
         {6}},
        {"7 value types as Bag",
         with("<pdfaSchema:valueType><rdf:Seq>" + kValueTypeItem + "</rdf:Seq>",
              "<pdfaSchema:valueType><rdf:Bag>" + kValueTypeItem + "</rdf:Bag>"),
         {7}},
        {"8 property name missing", with("<pdfaProperty:name>size</pdfaProperty:name>", ""), {6, 8}},
        {"8 property name written otherwise",
         with("<pdfaProperty:name>size</pdfaProperty:name>",
              "<pp:name xmlns:pp=\"http://www.aiim.org/pdfa/ns/property#\">size</pp:name>"),
         {8}},
        {"9 property value type unknown", with("<pdfaProperty:valueType>Size<", "<pdfaProperty:valueType>Sise<"), {9}},
        {"10 category capitalised", with(">internal<", ">Internal<"), {10}},
        {"10 category padded", with(">internal<", "> internal<"), {10}},
        {"11 property description missing", with("<pdfaProperty:description>d</pdfaProperty:description>", ""),
         {6, 11}},
        {"12 value type name missing", with("<pdfaType:type>Size</pdfaType:type>", ""), {7, 9, 12}},
        {"13 value type namespace missing",
         with("<pdfaType:namespaceURI>http://example.com/size#</pdfaType:namespaceURI>", ""), {7, 13}},
        {"14 value type prefix missing", with("<pdfaType:prefix>sz</pdfaType:prefix>", ""), {7, 14}},
        {"15 value type description missing", with("<pdfaType:description>d</pdfaType:description>", ""),
         {7, 15}},
        {"16 fields as Alt",
         with("<pdfaType:field><rdf:Seq>" + kFieldItem + "</rdf:Seq>",
              "<pdfaType:field><rdf:Alt>" + kFieldItem + "</rdf:Alt>"),
         {16}},
        {"17 field name missing", with("<pdfaField:name>w</pdfaField:name>", ""), {16, 17}},
        {"18 field value type unknown", with(">Integer<", ">Integr<"), {18}},
        {"19 field description missing", with("<pdfaField:description>d</pdfaField:description>", ""), {16, 19}},
    };
    // Uses EXPECT, not ASSERT, so every row runs, and streams the label so a failure names its
    // row.
    for (const auto& row : rows) EXPECT_EQ(codes_of(row.properties), row.codes) << row.what;
}

// Covers other RDF shapes a schema object can take, and scoping of value types to the object that
// declares them.
TEST(ExtensionSchemaCodes, ShapesOfSchemaObjects) {
    // An rdf:li holding an rdf:Description has that element as its only field.
    EXPECT_EQ(codes_of(container("<rdf:li><rdf:Description><pdfaSchema:schema>E</pdfaSchema:schema>"
                                 "</rdf:Description></rdf:li>")),
              (std::set<uint8_t>{1, 3, 4, 5}));
    // Fields as attributes of the rdf:li are the object's own fields.
    EXPECT_EQ(codes_of(container("<rdf:li pdfaSchema:schema=\"E\" pdfaSchema:namespaceURI=\"u\""
                                 " pdfaSchema:prefix=\"p\"/>")),
              (std::set<uint8_t>{}));
    // A property sequence written without a prefix passes the sequence check.
    EXPECT_EQ(codes_of(with("<pdfaSchema:property><rdf:Seq>" + kPropertyItem + "</rdf:Seq></pdfaSchema:property>",
                            "<property xmlns=\"http://www.aiim.org/pdfa/ns/schema#\"><rdf:Seq>" + kPropertyItem +
                                "</rdf:Seq></property>")),
              (std::set<uint8_t>{}));
    // A value type declared by another schema object is not known to this one.
    const std::string other = "<rdf:li rdf:parseType=\"Resource\"><pdfaSchema:schema>O</pdfaSchema:schema>"
                              "<pdfaSchema:namespaceURI>http://example.com/other/</pdfaSchema:namespaceURI>"
                              "<pdfaSchema:prefix>o</pdfaSchema:prefix><pdfaSchema:property><rdf:Seq>" +
                              kPropertyItem + "</rdf:Seq></pdfaSchema:property></rdf:li>";
    // The second object declares property size of type Size but no value types of its own. The
    // first object's Size does not carry over, so only code 9 is raised.
    EXPECT_EQ(codes_of(container(kSchemaItem + other)), (std::set<uint8_t>{9}));
    // Value types written as seq of a declared type are known.
    EXPECT_EQ(codes_of(with(">Size</pdfaProperty:valueType>", ">seq Size</pdfaProperty:valueType>")),
              (std::set<uint8_t>{}));
    // Written forms such as "seq Size" or "Closed Choice of Text" are accepted as known types,
    // with no findings.
    EXPECT_EQ(codes_of(with(">Size</pdfaProperty:valueType>", ">Closed Choice of Text</pdfaProperty:valueType>")),
              (std::set<uint8_t>{}));
    // A container given as an attribute.
    auto attribute = xmp_fixture::packet("<rdf:Description rdf:about=\"\" pdfaExtension:schemas=\"x\"/>");
    // Uses the packet helper because the container is an attribute of the rdf:Description itself.
    // Its value "x" holds no array, so it gives code 2.
    EXPECT_EQ(md::inspect_extension_schemas(attribute.doc, attribute.root, attribute.text),
              (std::set<uint8_t>{2}));
}

// Bundles one packet's definitions with the results of the two extension inspections.
struct Declared {
    md::ExtensionSchemaDefinitions definitions;
    std::set<std::string> undefined;
    std::set<std::string> mismatches;
};

// Extracts definitions once and passes the same definitions and later flag to both inspections.
// later defaults to false.
Declared declared(const std::string& properties, bool later = false) {
    auto p = description(properties);
    Declared d;
    d.definitions = md::extension_schema_property_definitions(p.doc, p.root);
    d.undefined = md::inspect_undefined_extension_xmp_properties(p.doc, p.root, p.text, d.definitions, later);
    d.mismatches = md::inspect_extension_xmp_value_types(p.doc, p.root, p.text, d.definitions, later);
    return d;
}

// Properties are named in findings as the namespace URI in braces followed by the local name.
const std::string kEx = "{http://example.com/ns/}";

// Properties are keyed by (schema namespace, property name) and map to the declared type name as
// written. Value types are keyed by schema namespace, then by the type's key, so "Size" is found
// under "size".
TEST(ExtensionSchemaDefinitions, DeclaredPropertiesAndTypes) {
    auto d = declared(kValidContainer);
    ASSERT_EQ(d.definitions.properties.size(), 1u);
    EXPECT_EQ(d.definitions.properties.at({"http://example.com/ns/", "size"}), "Size");
    const auto& types = d.definitions.value_types.at("http://example.com/ns/");
    ASSERT_EQ(types.count("size"), 1u);
    EXPECT_EQ(types.at("size").namespace_uri, "http://example.com/size#");
    // A structure type records each field name with its declared type.
    EXPECT_EQ(types.at("size").fields, (std::map<std::string, std::string>{{"w", "Integer"}}));

    const std::string sz = " xmlns:sz=\"http://example.com/size#\"";
    // Undefined lists undeclared properties. A mismatch names the property with its declared type
    // in parentheses, or "(undefined)" when it has none, so an undeclared extension property
    // appears in both sets. A simple value for a structure type mismatches, an empty structure
    // does not, and dc and xmp properties are left to the other inspections.
    const struct {
        const char* what;
        std::string value;
        std::set<std::string> undefined;
        std::set<std::string> mismatches;
    } rows[] = {
        {"matching structure", "<ex:size rdf:parseType=\"Resource\"" + sz + "><sz:w>3</sz:w></ex:size>", {}, {}},
        {"empty structure", "<ex:size rdf:parseType=\"Resource\"/>", {}, {}},
        {"field of wrong type", "<ex:size rdf:parseType=\"Resource\"" + sz + "><sz:w>x</sz:w></ex:size>", {},
         {kEx + "size (Size)"}},
        {"undeclared field", "<ex:size rdf:parseType=\"Resource\"" + sz + "><sz:h>3</sz:h></ex:size>", {},
         {kEx + "size (Size)"}},
        {"simple value", "<ex:size>3</ex:size>", {}, {kEx + "size (Size)"}},
        {"undeclared property", "<ex:other>3</ex:other>", {kEx + "other"}, {kEx + "other (undefined)"}},
        {"PDF/UA identification must be declared", "<pdfuaid:part>1</pdfuaid:part>",
         {"{http://www.aiim.org/pdfua/ns/id/}part"}, {"{http://www.aiim.org/pdfua/ns/id/}part (undefined)"}},
        {"predefined namespaces are not judged here", "<dc:format>x</dc:format><xmp:Nick>1</xmp:Nick>", {}, {}},
    };
    // Each value is appended to the valid container, so the Size declaration is always present.
    for (const auto& row : rows) {
        auto r = declared(kValidContainer + row.value);
        EXPECT_EQ(r.undefined, row.undefined) << row.what;
        EXPECT_EQ(r.mismatches, row.mismatches) << row.what;
    }
}

// With later false, xmpDM:album counts as an extension property that needs declaring. With later
// true, neither inspection reports it.
TEST(ExtensionSchemaDefinitions, LaterSchemasDecideWhatIsAnExtension) {
    auto pdfa1 = declared("<xmpDM:album>x</xmpDM:album>", false);
    EXPECT_EQ(pdfa1.undefined,
              (std::set<std::string>{"{http://ns.adobe.com/xmp/1.0/DynamicMedia/}album"}));
    auto pdfa2 = declared("<xmpDM:album>x</xmpDM:album>", true);
    EXPECT_TRUE(pdfa2.undefined.empty());
    EXPECT_TRUE(pdfa2.mismatches.empty());
}

// Extraction ignores structural findings such as a Seq container or a Bag property sequence, but
// needs the pieces a declaration is built from.
TEST(ExtensionSchemaDefinitions, WhatIsDeclaredDespiteFindings) {
    // A container written as rdf:Seq still declares.
    auto seq = declared("<pdfaExtension:schemas><rdf:Seq>" + kSchemaItem + "</rdf:Seq></pdfaExtension:schemas>");
    EXPECT_EQ(seq.definitions.properties.size(), 1u);
    // A property sequence written as rdf:Bag still declares.
    auto bag = declared(with("<pdfaSchema:property><rdf:Seq>" + kPropertyItem + "</rdf:Seq>",
                             "<pdfaSchema:property><rdf:Bag>" + kPropertyItem + "</rdf:Bag>"));
    EXPECT_EQ(bag.definitions.properties.size(), 1u);
    // Without a property field nothing is declared, not even value types.
    auto none = declared(with("<pdfaSchema:property><rdf:Seq>" + kPropertyItem + "</rdf:Seq></pdfaSchema:property>",
                              ""));
    EXPECT_TRUE(none.definitions.properties.empty());
    // Value types are recorded only for a schema object that has a property field.
    EXPECT_TRUE(none.definitions.value_types.empty());
    // Without the schema's namespace the object is skipped.
    auto no_ns = declared(with("<pdfaSchema:namespaceURI>http://example.com/ns/</pdfaSchema:namespaceURI>", ""));
    EXPECT_TRUE(no_ns.definitions.properties.empty());
    // A type with fields but no namespace is dropped, and so is the property
    // whose type names it.
    auto no_type_ns =
        declared(with("<pdfaType:namespaceURI>http://example.com/size#</pdfaType:namespaceURI>", "") +
                 "<ex:size>3</ex:size>");
    // With a type namespace removed, the Size type is dropped and the size property with it, so a
    // plain ex:size is then undefined.
    EXPECT_TRUE(no_type_ns.definitions.properties.empty());
    // The namespace entry still exists but holds no types.
    EXPECT_TRUE(no_type_ns.definitions.value_types.at("http://example.com/ns/").empty());
    EXPECT_EQ(no_type_ns.undefined, (std::set<std::string>{kEx + "size"}));
    // A type without fields is simple.
    auto simple = declared(with("<pdfaType:field><rdf:Seq>" + kFieldItem + "</rdf:Seq></pdfaType:field>", "") +
                           "<ex:size>3</ex:size>");
    // Without fields the type has no namespace_uri and counts as simple, so "3" matches it.
    EXPECT_EQ(simple.definitions.value_types.at("http://example.com/ns/").at("size").namespace_uri, std::nullopt);
    EXPECT_TRUE(simple.mismatches.empty());
    // A declared Text property with an array value mismatches, named as declared.
    auto text = declared(with(">Size</pdfaProperty:valueType>", ">Text</pdfaProperty:valueType>") +
                         "<ex:size><rdf:Bag><rdf:li>1</rdf:li></rdf:Bag></ex:size>");
    // The mismatch is named with the declared type "Text", not the type the value has.
    EXPECT_EQ(text.mismatches, (std::set<std::string>{kEx + "size (Text)"}));
}

// The second object declares size as Integer and a type Other. Its namespace's value types replace
// the first object's instead of merging with them, so "size" is gone and "x" is judged against
// Integer.
TEST(ExtensionSchemaDefinitions, LaterSchemaObjectsReplaceEarlierOnes) {
    std::string second = kSchemaItem;
    replace_first(second, ">Size</pdfaProperty:valueType>", ">Integer</pdfaProperty:valueType>");
    replace_first(second, ">Size</pdfaType:type>", ">Other</pdfaType:type>");
    auto d = declared(container(kSchemaItem + second) + "<ex:size>x</ex:size>");
    EXPECT_EQ(d.definitions.properties.at({"http://example.com/ns/", "size"}), "Integer");
    const auto& types = d.definitions.value_types.at("http://example.com/ns/");
    EXPECT_EQ(types.count("size"), 0u);
    EXPECT_EQ(types.count("other"), 1u);
    EXPECT_EQ(d.mismatches, (std::set<std::string>{kEx + "size (Integer)"}));
    // Within one object the first declaration of a name wins.
    std::string twice = kSchemaItem;
    // A property item identical to kPropertyItem except that its type is Integer.
    const std::string integer_item = [] {
        std::string item = kPropertyItem;
        replace_first(item, ">Size<", ">Integer<");
        return item;
    }();
    // Inserts integer_item right after the first property item (replace with zero length inserts),
    // so one object declares size twice: first Size, then Integer.
    twice.replace(twice.find(kPropertyItem) + kPropertyItem.size(), 0, integer_item);
    auto first = declared(container(twice));
    EXPECT_EQ(first.definitions.properties.at({"http://example.com/ns/", "size"}), "Size");
}

// A container with one schema object declaring one property of `ns`.
std::string declaring(const std::string& ns, const std::string& name, const std::string& type) {
    // A minimal valid object with no value-type sequence, so the declared type must be a built-in
    // one.
    return container(
        "<rdf:li rdf:parseType=\"Resource\">"
        "<pdfaSchema:schema>S</pdfaSchema:schema>"
        "<pdfaSchema:namespaceURI>" + ns + "</pdfaSchema:namespaceURI>"
        "<pdfaSchema:prefix>p</pdfaSchema:prefix>"
        "<pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType=\"Resource\">"
        "<pdfaProperty:name>" + name + "</pdfaProperty:name>"
        "<pdfaProperty:valueType>" + type + "</pdfaProperty:valueType>"
        "<pdfaProperty:category>internal</pdfaProperty:category>"
        "<pdfaProperty:description>d</pdfaProperty:description>"
        "</rdf:li></rdf:Seq></pdfaSchema:property></rdf:li>");
}

// The packet may add properties to a predefined namespace by declaring them;
// the four inspections agree on what is defined and which type governs.
TEST(ExtensionSchemaDefinitions, DeclaredPropertiesOfPredefinedNamespaces) {
    const std::string pdf = "http://ns.adobe.com/pdf/1.3/";
    const std::string id = "http://www.aiim.org/pdfa/ns/id/";
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    const std::string trapped = "<pdf:Trapped>False</pdf:Trapped>";
    const std::set<std::string> none;
    // The forms the predefined inspections use for pdf:Trapped when it is not declared.
    const std::set<std::string> trapped_undefined{"{" + pdf + "}Trapped"};
    const std::set<std::string> trapped_untyped{"{" + pdf + "}Trapped (undefined)"};
    // Each row gives the expected result of all four inspections. The namespace URI must match
    // exactly, the local name is case-sensitive, and an unknown declared type declares nothing.
    // For a property already in a predefined table, the table's type still governs. Keywords
    // re-declared as Integer with value "a, b" gives no finding, and CreateDate declared Text with
    // "soon" is still reported as a date.
    const struct {
        const char* what;
        std::string properties;
        bool later;
        std::set<std::string> predefined_undefined, predefined_mismatches, extension_undefined,
            extension_mismatches;
    } rows[] = {
        {"undeclared", trapped, false, trapped_undefined, trapped_untyped, none, none},
        {"undeclared, later schemas", trapped, true, trapped_undefined, trapped_untyped, none, none},
        {"declared", declaring(pdf, "Trapped", "Text") + trapped, false, none, none, none, none},
        {"declared, later schemas", declaring(pdf, "Trapped", "Text") + trapped, true, none, none, none, none},
        {"declared type is judged", declaring(id, "year", "Integer") + "<pdfaid:year>2011</pdfaid:year>", true,
         none, none, none, none},
        {"declared type is broken", declaring(id, "year", "Integer") + "<pdfaid:year>soon</pdfaid:year>", true,
         none, none, none, {"{" + id + "}year (Integer)"}},
        {"another namespace URI", declaring("http://ns.adobe.com/pdf/1.3", "Trapped", "Text") + trapped, false,
         trapped_undefined, trapped_untyped, none, none},
        {"another local name", declaring(pdf, "trapped", "Text") + trapped, false, trapped_undefined,
         trapped_untyped, none, none},
        {"unknown declared type declares nothing", declaring(pdf, "Trapped", "Flag") + trapped, false,
         trapped_undefined, trapped_untyped, none, none},
        {"table property re-declared", declaring(pdf, "Keywords", "Integer") + "<pdf:Keywords>a, b</pdf:Keywords>",
         false, none, none, none, none},
        {"table type still judged", declaring(xmp, "CreateDate", "Text") + "<xmp:CreateDate>soon</xmp:CreateDate>",
         false, none, {"{" + xmp + "}CreateDate (date)"}, none, none},
        // xmp:Rating is in the later table only: without it the declaration
        // governs, with it the table's real does.
        {"declaration fills the 2004 table", declaring(xmp, "Rating", "Integer") + "<xmp:Rating>2.5</xmp:Rating>",
         false, none, none, none, {"{" + xmp + "}Rating (Integer)"}},
        {"later table governs", declaring(xmp, "Rating", "Integer") + "<xmp:Rating>2.5</xmp:Rating>", true, none,
         none, none, none},
    };
    // All four inspections receive the same definitions, extracted once per row.
    for (const auto& row : rows) {
        auto p = description(row.properties);
        const auto definitions = md::extension_schema_property_definitions(p.doc, p.root);
        EXPECT_EQ(md::inspect_predefined_xmp_properties(p.doc, p.root, p.text, definitions, row.later),
                  row.predefined_undefined)
            << row.what;
        EXPECT_EQ(md::inspect_predefined_xmp_value_types(p.doc, p.root, p.text, definitions, row.later),
                  row.predefined_mismatches)
            << row.what;
        EXPECT_EQ(md::inspect_undefined_extension_xmp_properties(p.doc, p.root, p.text, definitions, row.later),
                  row.extension_undefined)
            << row.what;
        EXPECT_EQ(md::inspect_extension_xmp_value_types(p.doc, p.root, p.text, definitions, row.later),
                  row.extension_mismatches)
            << row.what;
    }
}

// 1000 schema objects each declare p0 to p9 in the same namespace, so later objects replace
// earlier ones and 10 definitions remain. Only object 0 gives its field the long unknown type.
TEST(ExtensionSchemaHostile, HugeDeclarationsGiveBoundedFindings) {
    // Many schema objects, each with many properties and a long value type.
    std::string long_type;
    // 50,000 array words before the type name.
    for (int i = 0; i < 50000; ++i) long_type += "bag ";
    long_type += "Sise";  // unknown however many array words precede it
    std::string items;
    for (int i = 0; i < 1000; ++i) {
        // Schema fields are written as attributes of the rdf:li.
        items += "<rdf:li pdfaSchema:schema=\"S\" pdfaSchema:namespaceURI=\"http://example.com/ns/\""
                 " pdfaSchema:prefix=\"ex\"><pdfaSchema:property><rdf:Seq>";
        for (int j = 0; j < 10; ++j) {
            items += "<rdf:li pdfaProperty:name=\"p" + std::to_string(j) +
                     "\" pdfaProperty:valueType=\"Size\" pdfaProperty:category=\"internal\""
                     " pdfaProperty:description=\"d\"/>";
        }
        items += "</rdf:Seq></pdfaSchema:property><pdfaSchema:valueType><rdf:Seq>"
                 "<rdf:li pdfaType:type=\"Size\" pdfaType:namespaceURI=\"http://example.com/size#\""
                 " pdfaType:prefix=\"sz\" pdfaType:description=\"d\"><pdfaType:field><rdf:Seq>"
                 "<rdf:li pdfaField:name=\"w\" pdfaField:valueType=\"" +
                 (i == 0 ? long_type : std::string("Integer")) +
                 "\" pdfaField:description=\"d\"/></rdf:Seq></pdfaType:field></rdf:li>"
                 "</rdf:Seq></pdfaSchema:valueType></rdf:li>";
    }
    std::string values;
    // 5,000 values cycle through p0 to p9; each is the simple value 3 for the structure type Size.
    for (int i = 0; i < 5000; ++i) values += "<ex:p" + std::to_string(i % 10) + ">3</ex:p" + std::to_string(i % 10) + ">";
    // The long type is given as an attribute on a value outside the container, so it declares
    // nothing and ex:q stays undefined.
    values += "<ex:q pdfaProperty:valueType=\"" + long_type + "\"/>";
    auto p = description(container(items) + values);
    auto codes = md::inspect_extension_schemas(p.doc, p.root, p.text);
    auto definitions = md::extension_schema_property_definitions(p.doc, p.root);
    auto undefined = md::inspect_undefined_extension_xmp_properties(p.doc, p.root, p.text, definitions, false);
    auto mismatches = md::inspect_extension_xmp_value_types(p.doc, p.root, p.text, definitions, false);
    auto predefined = md::inspect_predefined_xmp_value_types(p.doc, p.root, p.text, definitions, true);
    // Code 18 is raised for object 0's field, and the set collapses it to one entry.
    EXPECT_EQ(codes, (std::set<uint8_t>{18}));
    // The ten names left after later objects replace earlier ones.
    EXPECT_EQ(definitions.properties.size(), 10u);
    EXPECT_EQ(undefined, (std::set<std::string>{kEx + "q"}));
    // The set holds one entry per property name, not per value: 10 names plus q gives 11.
    EXPECT_EQ(mismatches.size(), 11u);  // simple values of a structure type, and the undeclared q
    // No predefined namespace properties appear in the packet.
    EXPECT_TRUE(predefined.empty());
}

// 200,000 array words before the type (a walk that went back over them per
// word would not end): the chain is read through to the type at its end.
TEST(ExtensionSchemaHostile, LongWrittenTypesStayLinear) {
    // 200,000 "seq " words.
    std::string words;
    for (int i = 0; i < 200000; ++i) words += "seq ";
    // An unknown type at the end makes the whole written type unknown.
    EXPECT_FALSE(md::xmp_type_is_known(words + "NoSuchType", md::builtin_value_type_keys()));
    // The key keeps every word and its spacing and lowercases the final type name: "NoSuchType"
    // becomes "nosuchtype".
    EXPECT_EQ(md::xmp_type_key(words + "NoSuchType"), words + "nosuchtype");
    // The same chain ending in the built-in Integer is known.
    EXPECT_TRUE(md::xmp_type_is_known(words + "Integer", md::builtin_value_type_keys()));
}

}  // namespace

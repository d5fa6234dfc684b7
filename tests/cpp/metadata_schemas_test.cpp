/*
 * These tests cover the XMP schema checks: the predefined property table and its later part,
 * normalising written value types into keys, and the two inspections of properties in predefined
 * namespaces. They also cover matching values against written types and the validators for
 * extension-schema items. Packets come from xmp_fixture, where description() wraps properties in
 * one rdf:Description and gives the parsed doc, its root and its text. run_inspections first
 * collects the extension-schema definitions declared in the same packet and passes them to both
 * inspections. The `later` flag chooses whether the later schema part is consulted before the 2004
 * part.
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

// Lookups match namespace strings exactly, so these constants keep their trailing slash; the test
// at 170 shows that dropping it finds nothing.
constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
constexpr std::string_view kDynamicMedia = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

// The combined table is one sequence: 110 lines of the later part followed by the 172 lines of the
// 2004 part. Each line must start with '{', contain exactly one '=' and no line feed. Summing each
// line's size plus one line feed pins the text of each part: 6849 bytes for the later part and
// 9126 for the 2004 part.
TEST(PredefinedSchemaTable, PartsHaveTheirLineAndByteCounts) {
    const auto with_later = md::predefined_xmp2004_lines(true);
    const auto only_2004 = md::predefined_xmp2004_lines(false);
    ASSERT_EQ(with_later.size(), 110u + 172u);
    ASSERT_EQ(only_2004.size(), 172u);
    size_t later_bytes = 0;
    size_t base_bytes = 0;
    for (size_t i = 0; i < with_later.size(); ++i) {
        const std::string_view line = with_later[i];
        (i < 110 ? later_bytes : base_bytes) += line.size() + 1;  // one line feed per line
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '='), 1) << line;
        EXPECT_EQ(line.find('\n'), std::string_view::npos);
    }
    EXPECT_EQ(later_bytes, 6849u);
    EXPECT_EQ(base_bytes, 9126u);
    // The 2004-only table must equal the tail of the combined one, starting right after the 110
    // later lines.
    EXPECT_TRUE(std::equal(only_2004.begin(), only_2004.end(), with_later.begin() + 110));
}

// With true the later part is searched first, so a property defined in both parts takes its later
// type. SupplementalCategories is "bag text" with the later part and "text" without it, and
// GPSMeasureMode changes from integer to text. Rating exists only in the later part, so without it
// the lookup gives nullopt. Types come back as normalised keys such as "lang alt".
TEST(PredefinedSchemaTable, LaterPartComesFirstWhenSelected) {
    EXPECT_EQ(md::predefined_xmp2004_type(kPhotoshop, "SupplementalCategories", true), "bag text");
    EXPECT_EQ(md::predefined_xmp2004_type(kPhotoshop, "SupplementalCategories", false), "text");
    EXPECT_EQ(md::predefined_xmp2004_type(kExif, "GPSMeasureMode", true), "text");
    EXPECT_EQ(md::predefined_xmp2004_type(kExif, "GPSMeasureMode", false), "integer");
    EXPECT_EQ(md::predefined_xmp2004_type(kExif, "ExifVersion", false), "text");
    EXPECT_EQ(md::predefined_xmp2004_type(md::kDublinCoreNamespace, "title", false), "lang alt");
    EXPECT_EQ(md::predefined_xmp2004_type(kExif, "OECF", false), "oecf/sfr");
    EXPECT_EQ(md::predefined_xmp2004_type(md::kXmpBasicNamespace, "Rating", false), std::nullopt);
    EXPECT_EQ(md::predefined_xmp2004_type(md::kXmpBasicNamespace, "Rating", true), "real");
    // Names and namespaces match exactly, never by prefix.
    EXPECT_EQ(md::predefined_xmp2004_type(md::kDublinCoreNamespace, "titl", false), std::nullopt);
    // This is the Dublin Core namespace without its final slash, and an exact match fails on it.
    EXPECT_EQ(md::predefined_xmp2004_type("http://purl.org/dc/elements/1.1", "title", false), std::nullopt);

    // Dynamic media counts as a predefined namespace only when the later part is selected. The
    // pdfaid namespace counts without it, and the pdfuaid namespace does not count even with it.
    EXPECT_TRUE(md::predefined_xmp2004_namespace(kDynamicMedia, true));
    EXPECT_FALSE(md::predefined_xmp2004_namespace(kDynamicMedia, false));
    EXPECT_FALSE(md::predefined_xmp2004_namespace("http://ns.adobe.com/camera-raw-settings/1.0/", false));
    EXPECT_TRUE(md::predefined_xmp2004_namespace(md::kPdfaIdNamespace, false));
    EXPECT_FALSE(md::predefined_xmp2004_namespace(md::kPdfuaIdNamespace, true));
}

// The key is lower-cased with outer whitespace trimmed. The words "closed choice of", "open choice
// of", "choice of" and a trailing "choice" are dropped. An array word left with no base type gets
// "text", so "Seq" becomes "seq text" and an empty or blank type becomes "text". "choice of x
// choice of y" becomes "x y", so every "choice of" is removed and not only the first. Lower-casing
// reaches beyond ASCII, and can lengthen a character, as the last two rows show.
TEST(ValueTypeKey, NormalisesWrittenTypes) {
    const struct {
        const char* written;
        const char* key;
    } rows[] = {
        {"Text", "text"},
        {"Closed Choice of Text", "text"},
        {"Open Choice of Integer", "integer"},
        {"bag Open Choice of ProperName", "bag propername"},
        {"seq Closed Choice of Integer", "seq integer"},
        {"Closed Choice", "text"},
        {"Choice", "text"},
        {"Integer Choice", "integer"},
        {"Lang Alt", "lang alt"},
        {"Bag Lang Alt", "bag lang alt"},
        {"Seq", "seq text"},
        {"Bag", "bag text"},
        {"alt", "alt text"},
        {"", "text"},
        {"   ", "text"},
        {"\t Integer \n", "integer"},
        {"Bag ProperName", "bag propername"},
        {"MIMEType", "mimetype"},
        {"choice of x choice of y", "x y"},
        {"\xC4\xB0NTEGER", "i\xCC\x87nteger"},  // capital I with dot above lower-cases to two characters
        {"\xC3\x84rger", "\xC3\xA4rger"},
    };
    for (const auto& row : rows) EXPECT_EQ(md::xmp_type_key(row.written), row.key) << row.written;
}

// Leading array words "bag", "seq" and "alt" are peeled in any number, and what remains must be a
// key in the set. "Alt Alt Alt Real" is known. "bag seq" is known because its base defaults to
// text. "bagInteger" has no space to split at, so it stays unknown. Struct and Time are not among
// the 27 built-in keys.
TEST(ValueTypeKey, KnownThroughArrayWords) {
    const auto& builtin = md::builtin_value_type_keys();
    EXPECT_EQ(builtin.keys.size(), 27u);
    // This copies the built-in set, so inserting "mytype" leaves the shared set unchanged for the
    // other rows and tests.
    md::KnownValueTypes with_mine = builtin;
    // The key is inserted in lower case, and it still matches "seq MyType" because written types
    // are normalised before lookup.
    with_mine.insert("mytype");
    const struct {
        const char* written;
        bool known_builtin;
        bool known_with_mine;
    } rows[] = {
        {"Integer", true, true},          {"Bag Seq Integer", true, true},  {"Closed Choice of Text", true, true},
        {"Lang Alt", true, true},         {"Bag Lang Alt", true, true},     {"seq MyType", false, true},
        {"Struct", false, false},         {"bagInteger", false, false},     {"Seq", true, true},
        {"Time", false, false},           {"bag seq", true, true},          {"Alt Alt Alt Real", true, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(md::xmp_type_is_known(row.written, builtin), row.known_builtin) << row.written;
        EXPECT_EQ(md::xmp_type_is_known(row.written, with_mine), row.known_with_mine) << row.written;
    }
}

// undefined holds "{namespace}name" entries. mismatches holds "{namespace}name (type key)"
// entries, where the key is the expected type, or "(undefined)" when the property has no type in
// the selected parts.
struct InspectionRow {
    const char* properties;  // inside one rdf:Description
    bool later;
    std::set<std::string> undefined;   // inspect_predefined_xmp_properties
    std::set<std::string> mismatches;  // inspect_predefined_xmp_value_types
};

// Extension-schema definitions are taken from the same packet before either inspection, and both
// inspections get identical inputs. The ASSERT returns from this helper, so a packet that fails to
// parse also skips the remaining rows.
void run_inspections(const std::vector<InspectionRow>& rows) {
    for (const auto& row : rows) {
        auto p = description(row.properties);
        ASSERT_NE(p.root, lumret::xml::kNoNode);
        const auto declared = md::extension_schema_property_definitions(p.doc, p.root);
        EXPECT_EQ(md::inspect_predefined_xmp_properties(p.doc, p.root, p.text, declared, row.later), row.undefined)
            << row.properties << " later=" << row.later;
        EXPECT_EQ(md::inspect_predefined_xmp_value_types(p.doc, p.root, p.text, declared, row.later), row.mismatches)
            << row.properties << " later=" << row.later;
    }
}

// GPSMeasureMode "2D" fails the 2004 integer type but passes the later text type. Rating is
// unknown without the later part, so it appears in both sets: once as undefined and once with
// "(undefined)". With the later part, only a non-real Rating mismatches. Both results are sets, so
// the repeated Nick gives one entry each.
TEST(PredefinedInspections, LaterSchemasOverrideAndAdd) {
    const std::string exif = "{http://ns.adobe.com/exif/1.0/}";
    const std::string ps = "{http://ns.adobe.com/photoshop/1.0/}";
    const std::string xmp = "{http://ns.adobe.com/xap/1.0/}";
    run_inspections({
        {"<exif:GPSMeasureMode>2</exif:GPSMeasureMode>", false, {}, {}},
        {"<exif:GPSMeasureMode>2</exif:GPSMeasureMode>", true, {}, {}},
        {"<exif:GPSMeasureMode>2D</exif:GPSMeasureMode>", false, {}, {exif + "GPSMeasureMode (integer)"}},
        {"<exif:GPSMeasureMode>2D</exif:GPSMeasureMode>", true, {}, {}},
        {"<photoshop:SupplementalCategories>a</photoshop:SupplementalCategories>", false, {}, {}},
        {"<photoshop:SupplementalCategories>a</photoshop:SupplementalCategories>", true, {},
         {ps + "SupplementalCategories (bag text)"}},
        {"<xmp:Rating>3</xmp:Rating>", false, {xmp + "Rating"}, {xmp + "Rating (undefined)"}},
        {"<xmp:Rating>3</xmp:Rating>", true, {}, {}},
        {"<xmp:Rating>three</xmp:Rating>", true, {}, {xmp + "Rating (real)"}},
        // Dynamic media is not a predefined namespace without the later schemas.
        {"<xmpDM:album>x</xmpDM:album>", false, {}, {}},
        {"<xmpDM:noSuchThing>x</xmpDM:noSuchThing>", true,
         {"{http://ns.adobe.com/xmp/1.0/DynamicMedia/}noSuchThing"},
         {"{http://ns.adobe.com/xmp/1.0/DynamicMedia/}noSuchThing (undefined)"}},
        // Outside predefined namespaces nothing is reported here.
        {"<ex:thing>x</ex:thing><pdfuaid:part>1</pdfuaid:part>", true, {}, {}},
        // Attribute-form properties count; repeated properties give one entry.
        {"<xmp:Nick>a</xmp:Nick><xmp:Nick>b</xmp:Nick>", false, {xmp + "Nick"}, {xmp + "Nick (undefined)"}},
    });
}

// A language alternative must be an rdf:Alt whose every item has xml:lang; a plain value, an item
// without xml:lang, or a Bag fails. creator must be a Seq of simple items: a Bag or a structured
// item fails, and an empty Seq passes. Each date item is checked, so one bad item fails the whole
// Seq. Properties in the legacy namespace are reported under the current Dublin Core namespace.
TEST(PredefinedInspections, ShapesOfArraysAndLanguageAlternatives) {
    const std::string dc = "{http://purl.org/dc/elements/1.1/}";
    run_inspections({
        {"<dc:title>plain</dc:title>", false, {}, {dc + "title (lang alt)"}},
        {"<dc:title><rdf:Alt><rdf:li>a</rdf:li></rdf:Alt></dc:title>", false, {}, {dc + "title (lang alt)"}},
        {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">a</rdf:li></rdf:Alt></dc:title>", false, {}, {}},
        {"<dc:title><rdf:Bag><rdf:li xml:lang=\"x-default\">a</rdf:li></rdf:Bag></dc:title>", false, {},
         {dc + "title (lang alt)"}},
        // Language-alternative items need xml:lang but need not be simple.
        {"<dc:title><rdf:Alt><rdf:li xml:lang=\"en\" rdf:parseType=\"Resource\"><ex:a>1</ex:a></rdf:li>"
         "</rdf:Alt></dc:title>",
         false, {}, {}},
        {"<dc:creator><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:creator>", false, {},
         {dc + "creator (seq propername)"}},
        {"<dc:creator><rdf:Seq><rdf:li rdf:parseType=\"Resource\"><ex:a>1</ex:a></rdf:li></rdf:Seq></dc:creator>",
         false, {}, {dc + "creator (seq propername)"}},
        {"<dc:creator><rdf:Seq></rdf:Seq></dc:creator>", false, {}, {}},
        {"<dc:creator><rdf:Seq><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Seq></dc:creator>", false, {}, {}},
        {"<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>", false, {}, {}},
        {"<dc:subject>a</dc:subject>", false, {}, {dc + "subject (bag text)"}},
        {"<dc:date><rdf:Seq><rdf:li>2004-01-01</rdf:li><rdf:li>soon</rdf:li></rdf:Seq></dc:date>", false, {},
         {dc + "date (seq date)"}},
        // The legacy Dublin Core namespace counts as Dublin Core.
        {"<dcl:title xmlns:dcl=\"http://purl.org/dc/1.1/\">plain</dcl:title>", false, {}, {dc + "title (lang alt)"}},
    });
}

// A dimensions structure passes when every field is one of its own stDim fields with a fitting
// value. It may be written with rdf:parseType Resource or a nested rdf:Description, and an empty
// structure passes. A field outside its own set, a field in another namespace, a non-numeric
// width, fields written as attributes, a simple text value, or an extra element beside the
// rdf:Description all fail.
TEST(PredefinedInspections, StructuresMatchOnlyTheirOwnFields) {
    const std::string pg = "{http://ns.adobe.com/xap/1.0/t/pg/}MaxPageSize (dimensions)";
    run_inspections({
        {"<xmpTPg:MaxPageSize rdf:parseType=\"Resource\"><stDim:w>8.5</stDim:w><stDim:h>11</stDim:h>"
         "<stDim:unit>inch</stDim:unit></xmpTPg:MaxPageSize>",
         false, {}, {}},
        {"<xmpTPg:MaxPageSize><rdf:Description><stDim:w>8.5</stDim:w></rdf:Description></xmpTPg:MaxPageSize>",
         false, {}, {}},
        {"<xmpTPg:MaxPageSize rdf:parseType=\"Resource\"></xmpTPg:MaxPageSize>", false, {}, {}},
        {"<xmpTPg:MaxPageSize rdf:parseType=\"Resource\"><stDim:w>8.5</stDim:w><stDim:d>1</stDim:d>"
         "</xmpTPg:MaxPageSize>",
         false, {}, {pg}},
        {"<xmpTPg:MaxPageSize rdf:parseType=\"Resource\"><ex:w>8.5</ex:w></xmpTPg:MaxPageSize>", false, {}, {pg}},
        {"<xmpTPg:MaxPageSize rdf:parseType=\"Resource\"><stDim:w>wide</stDim:w></xmpTPg:MaxPageSize>", false, {},
         {pg}},
        {"<xmpTPg:MaxPageSize stDim:w=\"8.5\" stDim:h=\"11\"/>", false, {}, {pg}},
        {"<xmpTPg:MaxPageSize>8.5x11</xmpTPg:MaxPageSize>", false, {}, {pg}},
        {"<xmpTPg:MaxPageSize><rdf:Description><stDim:w>8.5</stDim:w></rdf:Description><ex:x/>"
         "</xmpTPg:MaxPageSize>",
         false, {}, {pg}},
        // A qualified value is judged by its rdf:value.
        {"<xmpTPg:MaxPageSize rdf:parseType=\"Resource\"><rdf:value rdf:parseType=\"Resource\">"
         "<stDim:w>1</stDim:w></rdf:value><ex:q>1</ex:q></xmpTPg:MaxPageSize>",
         false, {}, {}},
    });
}

// Dates accept partial forms and even month 13, and an empty value passes. Words and trailing
// spaces fail. A real needs digits after any point and may carry a sign, but "1.", a lone sign, an
// empty value and an exponent fail. An integer rejects "640.0". A MIME type needs exactly one
// slash with text on both sides, and no parameters or spaces. For boolean, "True" passes and
// "true" fails. A GPS coordinate needs comma separators and a direction letter, as the accepted
// and rejected rows show.
TEST(PredefinedInspections, SimpleValueTypes) {
    const std::string xmp = "{http://ns.adobe.com/xap/1.0/}";
    const std::string dc = "{http://purl.org/dc/elements/1.1/}";
    const std::string tiff = "{http://ns.adobe.com/tiff/1.0/}";
    const std::string exif = "{http://ns.adobe.com/exif/1.0/}";
    const std::string rights = "{http://ns.adobe.com/xap/1.0/rights/}";
    run_inspections({
        {"<xmp:CreateDate>2004-13-45</xmp:CreateDate>", false, {}, {}},
        {"<xmp:CreateDate>2004-01-01T12</xmp:CreateDate>", false, {}, {}},
        {"<xmp:CreateDate></xmp:CreateDate>", false, {}, {}},
        {"<xmp:CreateDate>yesterday</xmp:CreateDate>", false, {}, {xmp + "CreateDate (date)"}},
        {"<xmp:ModifyDate>2004-01-01T12:00:00 </xmp:ModifyDate>", false, {}, {xmp + "ModifyDate (date)"}},
        {"<xmp:Rating>.5</xmp:Rating><xmp:Label>-0.25</xmp:Label>", true, {}, {}},
        {"<xmp:Rating>1.</xmp:Rating>", true, {}, {xmp + "Rating (real)"}},
        {"<xmp:Rating>+</xmp:Rating>", true, {}, {xmp + "Rating (real)"}},
        {"<xmp:Rating></xmp:Rating>", true, {}, {xmp + "Rating (real)"}},
        {"<xmp:Rating>1e3</xmp:Rating>", true, {}, {xmp + "Rating (real)"}},
        {"<xmp:Rating>+7</xmp:Rating>", true, {}, {}},
        {"<tiff:ImageWidth>640</tiff:ImageWidth>", false, {}, {}},
        {"<tiff:ImageWidth>640.0</tiff:ImageWidth>", false, {}, {tiff + "ImageWidth (integer)"}},
        {"<dc:format>application/pdf</dc:format>", false, {}, {}},
        {"<dc:format>image/svg+xml</dc:format>", false, {}, {}},
        {"<dc:format>application/</dc:format>", false, {}, {dc + "format (mimetype)"}},
        {"<dc:format>/pdf</dc:format>", false, {}, {dc + "format (mimetype)"}},
        {"<dc:format>a/b/c</dc:format>", false, {}, {dc + "format (mimetype)"}},
        {"<dc:format>text/plain; charset=utf-8</dc:format>", false, {}, {dc + "format (mimetype)"}},
        {"<dc:format>text/plain charset</dc:format>", false, {}, {dc + "format (mimetype)"}},
        {"<xmpRights:Marked>True</xmpRights:Marked>", false, {}, {}},
        {"<xmpRights:Marked>true</xmpRights:Marked>", false, {}, {rights + "Marked (boolean)"}},
        {"<exif:GPSLatitude>52,31,12N</exif:GPSLatitude>", false, {}, {}},
        {"<exif:GPSLatitude>52,31.12W</exif:GPSLatitude>", false, {}, {}},
        {"<exif:GPSLatitude>52,31.1N</exif:GPSLatitude>", false, {}, {exif + "GPSLatitude (gpscoordinate)"}},
        {"<exif:GPSLatitude>52;31,12N</exif:GPSLatitude>", false, {}, {exif + "GPSLatitude (gpscoordinate)"}},
        {"<exif:GPSLatitude>52,31,12X</exif:GPSLatitude>", false, {}, {exif + "GPSLatitude (gpscoordinate)"}},
        // Rational, text and the names accept anything simple, nothing structured.
        {"<exif:FNumber>f/2.8</exif:FNumber>", false, {}, {}},
        {"<pdf:Producer rdf:parseType=\"Resource\"><ex:a>1</ex:a></pdf:Producer>", false, {},
         {"{http://ns.adobe.com/pdf/1.3/}Producer (agentname)"}},
        // Attribute-form properties are simple.
        {"<pdfaid:part>1</pdfaid:part>", false, {}, {}},
        {"<pdfaid:part>one</pdfaid:part>", false, {}, {"{http://www.aiim.org/pdfa/ns/id/}part (integer)"}},
    });
}

// Properties written as attributes of rdf:Description are inspected like element ones. With no
// extension definitions, Nick is undefined in both sets, CreateDate "soon" fails the date type,
// and pdfaid:part "2" passes as an integer.
TEST(PredefinedInspections, AttributeFormProperties) {
    auto p = xmp_fixture::packet(
        "<rdf:Description rdf:about=\"\" xmp:CreateDate=\"soon\" xmp:Nick=\"n\" pdfaid:part=\"2\"/>");
    const md::ExtensionSchemaDefinitions none;
    EXPECT_EQ(md::inspect_predefined_xmp_properties(p.doc, p.root, p.text, none, false),
              (std::set<std::string>{"{http://ns.adobe.com/xap/1.0/}Nick"}));
    EXPECT_EQ(md::inspect_predefined_xmp_value_types(p.doc, p.root, p.text, none, false),
              (std::set<std::string>{"{http://ns.adobe.com/xap/1.0/}CreateDate (date)",
                                     "{http://ns.adobe.com/xap/1.0/}Nick (undefined)"}));
}

// A value matches XPath when it compiles as an expression. The "&gt;" reference reaches the
// matcher as '>' once the XML is parsed. Empty or blank text, an unfinished step and two bare
// names separated by a space fail.
TEST(ValueTypeMatches, XPathCompilesOnly) {
    const struct {
        const char* value;
        bool matches;
    } rows[] = {
        {"/a/b[@c='d']", true},
        {"count(//x) &gt; 2", true},
        {"ex:a/ex:b", true},
        {"1 + 2", true},
        {"", false},
        {"/a/[", false},
        {"a b", false},
        {"//", false},
        {"   ", false},
    };
    for (const auto& row : rows) {
        // first_property() gives the single ex:path property of the description built for this
        // row.
        auto p = description(std::string("<ex:path>") + row.value + "</ex:path>");
        EXPECT_EQ(md::value_type_matches(p.first_property(), "XPath", nullptr), row.matches) << row.value;
    }
}

// "any" matches simple and structured values in either case. Unknown types such as Struct and time
// fail even on a simple value. A choice type reduces to text, and text rejects a structured value.
TEST(ValueTypeMatches, AnyAndUnknownTypes) {
    auto simple = description("<ex:v>x</ex:v>");
    auto structured = description("<ex:v rdf:parseType=\"Resource\"><ex:a>1</ex:a></ex:v>");
    EXPECT_TRUE(md::value_type_matches(simple.first_property(), "any", nullptr));
    EXPECT_TRUE(md::value_type_matches(structured.first_property(), "Any", nullptr));
    EXPECT_FALSE(md::value_type_matches(simple.first_property(), "Struct", nullptr));
    EXPECT_FALSE(md::value_type_matches(simple.first_property(), "time", nullptr));
    EXPECT_TRUE(md::value_type_matches(simple.first_property(), "Closed Choice of Text", nullptr));
    EXPECT_FALSE(md::value_type_matches(structured.first_property(), "Text", nullptr));
}

// The written type holds 20000 "bag " words before "text", while the value is only two Bags deep.
// Only "bag bag text" fits exactly.
TEST(ValueTypeMatches, DeeplyNestedTypesStayBounded) {
    // A written type far deeper than any tree: the walk ends at the tree.
    std::string type;
    for (int i = 0; i < 20000; ++i) type += "bag ";
    type += "text";
    auto p = description("<ex:v><rdf:Bag><rdf:li><rdf:Bag><rdf:li>x</rdf:li></rdf:Bag></rdf:li></rdf:Bag></ex:v>");
    EXPECT_FALSE(md::value_type_matches(p.first_property(), type, nullptr));
    EXPECT_TRUE(md::value_type_matches(p.first_property(), "bag bag text", nullptr));
}

// A property item needs all four pdfaProperty fields, name, valueType, category and description,
// written as elements or attributes. A missing description fails. So does any extra field, whether
// in pdfaProperty or another namespace, fields held in a nested rdf:Description instead of on the
// item itself, and a name that is not simple.
TEST(ItemValidators, FieldsMustBeOwnAllowedAndSimple) {
    const struct {
        const char* item;
        bool property_valid;
    } rows[] = {
        {"<rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>a</pdfaProperty:name>"
         "<pdfaProperty:valueType>Text</pdfaProperty:valueType><pdfaProperty:category>internal"
         "</pdfaProperty:category><pdfaProperty:description>d</pdfaProperty:description></rdf:li>",
         true},
        {"<rdf:li pdfaProperty:name=\"a\" pdfaProperty:valueType=\"Text\" pdfaProperty:category=\"x\""
         " pdfaProperty:description=\"d\"/>",
         true},
        {"<rdf:li pdfaProperty:name=\"a\" pdfaProperty:valueType=\"Text\" pdfaProperty:category=\"x\"/>", false},
        {"<rdf:li pdfaProperty:name=\"a\" pdfaProperty:valueType=\"Text\" pdfaProperty:category=\"x\""
         " pdfaProperty:description=\"d\" pdfaProperty:extra=\"e\"/>",
         false},
        {"<rdf:li pdfaProperty:name=\"a\" pdfaProperty:valueType=\"Text\" pdfaProperty:category=\"x\""
         " pdfaProperty:description=\"d\" ex:extra=\"e\"/>",
         false},
        {"<rdf:li><rdf:Description pdfaProperty:name=\"a\" pdfaProperty:valueType=\"Text\""
         " pdfaProperty:category=\"x\" pdfaProperty:description=\"d\"/></rdf:li>",
         false},
        {"<rdf:li rdf:parseType=\"Resource\" pdfaProperty:valueType=\"Text\" pdfaProperty:category=\"x\""
         " pdfaProperty:description=\"d\"><pdfaProperty:name><rdf:Bag/></pdfaProperty:name></rdf:li>",
         false},
    };
    for (const auto& row : rows) {
        // Wrapping each item in an rdf:Seq lets array_items() hand back exactly that one rdf:li.
        auto p = description(std::string("<ex:v><rdf:Seq>") + row.item + "</rdf:Seq></ex:v>");
        auto items = p.first_property().array_items();
        ASSERT_EQ(items.size(), 1u) << row.item;
        EXPECT_EQ(md::property_item_is_valid(items[0]), row.property_valid) << row.item;
    }

    // Type items need type, namespaceURI, prefix and description. The third item has only type, so
    // it fails.
    auto types = description(
        "<ex:v><rdf:Seq><rdf:li pdfaType:type=\"T\" pdfaType:namespaceURI=\"u\" pdfaType:prefix=\"p\""
        " pdfaType:description=\"d\"/><rdf:li rdf:parseType=\"Resource\" pdfaType:type=\"T\""
        " pdfaType:namespaceURI=\"u\" pdfaType:prefix=\"p\" pdfaType:description=\"d\"><pdfaType:field>"
        "<rdf:Seq/></pdfaType:field></rdf:li><rdf:li pdfaType:type=\"T\"/></rdf:Seq></ex:v>");
    auto type_items = types.first_property().array_items();
    ASSERT_EQ(type_items.size(), 3u);
    EXPECT_TRUE(md::value_type_item_is_valid(type_items[0]));
    EXPECT_TRUE(md::value_type_item_is_valid(type_items[1]));  // field is allowed, not required
    EXPECT_FALSE(md::value_type_item_is_valid(type_items[2]));

    // Field items need name, valueType and description. The second item lacks description.
    auto fields = description(
        "<ex:v><rdf:Seq><rdf:li pdfaField:name=\"n\" pdfaField:valueType=\"Text\" pdfaField:description=\"d\"/>"
        "<rdf:li pdfaField:name=\"n\" pdfaField:valueType=\"Text\"/></rdf:Seq></ex:v>");
    auto field_items = fields.first_property().array_items();
    ASSERT_EQ(field_items.size(), 2u);
    EXPECT_TRUE(md::field_item_is_valid(field_items[0]));
    EXPECT_FALSE(md::field_item_is_valid(field_items[1]));
}

}  // namespace

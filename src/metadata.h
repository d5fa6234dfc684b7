#pragma once
// The XMP metadata packet: decoding, parsing, the RDF grammar, the property
// model, identification values and the schema findings.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/xml.h"

namespace lumret::metadata {

// Namespaces of the published standards, compared byte for byte.
inline constexpr std::string_view kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmpMetaNamespace = "adobe:ns:meta/";
inline constexpr std::string_view kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kLegacyDublinCoreNamespace = "http://purl.org/dc/1.1/";
inline constexpr std::string_view kXmpBasicNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kAdobePdfNamespace = "http://ns.adobe.com/pdf/1.3/";
inline constexpr std::string_view kPdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
inline constexpr std::string_view kPdfuaIdNamespace = "http://www.aiim.org/pdfua/ns/id/";
inline constexpr std::string_view kPdfaExtensionNamespace = "http://www.aiim.org/pdfa/ns/extension/";
inline constexpr std::string_view kPdfaSchemaNamespace = "http://www.aiim.org/pdfa/ns/schema#";
inline constexpr std::string_view kPdfaPropertyNamespace = "http://www.aiim.org/pdfa/ns/property#";
inline constexpr std::string_view kPdfaTypeNamespace = "http://www.aiim.org/pdfa/ns/type#";
inline constexpr std::string_view kPdfaFieldNamespace = "http://www.aiim.org/pdfa/ns/field#";

// The parsed packet. Lists keep document order; sets are ordered.
struct XmpMetadata {
    std::optional<std::string> pdfaid_part;
    std::optional<std::string> pdfaid_conformance;
    std::vector<std::string> pdfaid_part_values;
    std::vector<std::string> pdfaid_conformance_values;
    std::vector<std::string> pdfuaid_part_values;
    std::vector<std::string> dc_title_defaults;
    std::vector<std::string> dc_creator_entries;
    std::vector<std::string> dc_description_defaults;
    std::vector<std::string> pdf_keywords_values;
    std::vector<std::string> xmp_creator_tool_values;
    std::vector<std::string> pdf_producer_values;
    std::vector<std::string> xmp_create_date_values;
    std::vector<std::string> xmp_modify_date_values;
    size_t dc_creator_count = 0;
    std::set<uint8_t> extension_schema_findings;
    std::set<std::string> undefined_predefined_properties;
    std::set<std::string> predefined_value_type_mismatches;
    std::set<std::string> undefined_extension_properties;
    std::set<std::string> extension_value_type_mismatches;
    std::set<uint8_t> pdfaid_prefix_findings;
    std::set<uint8_t> pdfuaid_prefix_findings;
    bool has_pdfaid_schema = false;
    bool has_pdfuaid_schema = false;
    bool has_dc_title = false;
    bool packet_has_bytes_attribute = false;
    bool packet_has_encoding_attribute = false;
    bool is_utf8 = false;
    bool lang_alt_without_default = false;

    friend bool operator==(const XmpMetadata&, const XmpMetadata&) = default;
};

// The decoded bytes of the catalog's metadata stream in; the record, or the
// message of the first problem found, out. Never throws.
Result<XmpMetadata, std::string> parse_xmp(std::string_view bytes);
// The same, taking the bytes over: each stage of decoding releases what the
// stage before it held, so that a large packet is not held several times.
Result<XmpMetadata, std::string> parse_xmp_consuming(std::string&& bytes);

// Steps of parse_xmp, exposed for tests.
// The stream bytes as UTF-8 text, by their byte-order mark or first bytes.
std::string decode_xmp_bytes(std::string_view bytes);
std::string decode_xmp_bytes_consuming(std::string&& bytes);
// Control characters (raw, or as character references) become spaces.
std::string repair_xml_controls(std::string_view text);
void repair_xml_controls_in_place(std::string& text);
// The forward scan before parsing: nothing, or the first problem found.
std::optional<std::string> preflight_xml_depth(std::string_view text);

// ---------------------------------------------------------------------------
// The property model over the parsed tree. A property refers into the tree
// and lives no longer than it. `root` is always the packet's rdf:RDF element.

enum class XmpArrayKind : uint8_t { Bag, Seq, Alt };

struct XmpProperty {
    enum class Form : uint8_t { Element, Attribute };

    const xml::Document* doc = nullptr;
    Form form = Form::Element;
    xml::NodeIndex node = xml::kNoNode;  // the element, or the attribute's owner
    uint32_t attribute = 0;              // index into doc->attributes (attribute form)

    static XmpProperty element(const xml::Document& doc, xml::NodeIndex node);
    static XmpProperty of_attribute(const xml::Document& doc, xml::NodeIndex owner, uint32_t attribute);

    // The namespace URI, the legacy Dublin Core one read as Dublin Core.
    std::optional<std::string_view> namespace_uri() const;
    std::string_view local_name() const;
    // The prefix as written in `text` (the parsed packet text).
    std::optional<std::string_view> prefix(std::string_view text) const;
    std::optional<std::string> value() const;
    std::optional<xml::NodeIndex> qualified_value() const;
    bool is_simple() const;
    std::optional<XmpArrayKind> array_kind() const;
    std::vector<XmpProperty> array_items() const;
};

std::vector<xml::NodeIndex> top_level_descriptions(const xml::Document& doc, xml::NodeIndex root);
std::vector<XmpProperty> top_level_properties(const xml::Document& doc, xml::NodeIndex root, std::string_view text);
// The top-level properties without the extension-schema container.
std::vector<XmpProperty> xmp_properties(const xml::Document& doc, xml::NodeIndex root, std::string_view text);
std::optional<XmpProperty> first_document_property(const xml::Document& doc, xml::NodeIndex root,
                                                   std::string_view text, std::string_view ns,
                                                   std::string_view name);
std::vector<xml::NodeIndex> property_nodes(const xml::Document& doc, xml::NodeIndex root, std::string_view ns,
                                           std::string_view name);
std::vector<std::string> property_values(const xml::Document& doc, xml::NodeIndex root, std::string_view text,
                                         std::string_view ns, std::string_view name);
std::vector<XmpProperty> child_properties(const xml::Document& doc, xml::NodeIndex node);
std::vector<XmpProperty> fields(const xml::Document& doc, xml::NodeIndex node, std::string_view ns,
                                std::string_view name);
bool has_undefined_fields(const std::vector<XmpProperty>& properties, std::string_view ns,
                          const std::vector<std::string_view>& allowed_names);
std::optional<std::vector<std::string>> ordered_array_values(const XmpProperty& property);
std::optional<std::string> localized_text_value(const XmpProperty& property);
std::vector<std::string> localized_text_values(const xml::Document& doc, xml::NodeIndex root);
std::string normalize_xmp_language(std::string_view language);
bool lang_alt_without_x_default(const XmpProperty& property);

// An iX:changes property element of a top-level description that the
// checks pass over.
bool is_ignored_ix_changes_property(const xml::Document& doc, xml::NodeIndex node, std::string_view text);

// ---------------------------------------------------------------------------
// Schemas, value types, dates and integers
// (defined in metadata_schemas.cpp; parse_xmp calls the inspections below)

// Integer reading of an XMP value: optional sign, then decimal digits of any
// Unicode digit set, within the signed 32-bit range.
std::optional<int32_t> xmp_integer_value(std::string_view text);
// Whether a PDF date (UTF-8 text) and an XMP date denote the same instant.
bool dates_equivalent(std::string_view pdf_date, std::string_view xmp_date);

// One date read from an XMP text or a PDF date string. Month and day need
// not form a valid date: instant_millis() normalises them arithmetically.
struct ParsedDate {
    std::optional<int32_t> offset_minutes;  // east of UTC; absent: local wall-clock time
    int32_t year = 0;
    int32_t month_index = -1;  // January = 0; -1 when no month was given
    int32_t day = 0;           // 0 when no day was given
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
    bool proleptic_gregorian = true;  // false: Julian before 15 October 1582

    static std::optional<ParsedDate> from_xmp(std::string_view text);
    // Milliseconds since 1970-01-01T00:00:00Z; absent when undeterminable.
    std::optional<int64_t> instant_millis() const;
};

// A signed decimal of ASCII digits, with a fraction when allowed.
bool signed_decimal(std::string_view text, bool fraction_allowed);
std::optional<int32_t> gather_xmp_integer(std::string_view text, size_t& position, int32_t maximum);
std::optional<int32_t> parse_pdf_offset(const std::vector<char16_t>& units);
std::optional<int32_t> pdf_optional_pair(const std::vector<char16_t>& units, size_t position,
                                         int32_t default_value);
// The local zone's offsets (seconds east of UTC) in force at a wall-clock
// time given as seconds since the epoch read as if it were UTC: none (a
// skipped time), one, or two (a repeated time), ascending.
std::vector<int64_t> local_offsets_at(int64_t wall_seconds);
// The local offset just before a skipped wall-clock time.
std::optional<int64_t> local_offset_before(int64_t wall_seconds);

struct ExtensionTypeDefinition {
    std::optional<std::string> namespace_uri;  // present exactly when the type has fields
    std::map<std::string, std::string> fields;  // field name -> value type as written
};

// Value-type key -> declared type, for one namespace.
using ExtensionTypes = std::map<std::string, ExtensionTypeDefinition>;

struct ExtensionSchemaDefinitions {
    // (namespace URI, local name) -> declared value type as written
    std::map<std::pair<std::string, std::string>, std::string> properties;
    std::map<std::string, ExtensionTypes> value_types;
};

enum class ExtensionSchemaFinding : uint8_t {
    UnknownField = 1,
    Container = 2,
    SchemaName = 3,
    SchemaNamespace = 4,
    SchemaPrefix = 5,
    SchemaProperties = 6,
    SchemaValueTypes = 7,
    PropertyName = 8,
    PropertyValueType = 9,
    PropertyCategory = 10,
    PropertyDescription = 11,
    ValueTypeName = 12,
    ValueTypeNamespace = 13,
    ValueTypePrefix = 14,
    ValueTypeDescription = 15,
    ValueTypeFields = 16,
    FieldName = 17,
    FieldValueType = 18,
    FieldDescription = 19,
};

// The predefined-schema table: lines "{namespace}name=type", the later
// schemas' lines first when `later` holds.
std::vector<std::string_view> predefined_xmp2004_lines(bool later);
bool predefined_xmp2004_namespace(std::string_view ns, bool later);
std::optional<std::string_view> predefined_xmp2004_type(std::string_view ns, std::string_view name, bool later);

// A set of value-type keys. It also keeps the lengths of its keys, so that
// probing the many suffixes of a long written type stays linear.
struct KnownValueTypes {
    std::set<std::string, std::less<>> keys;
    std::set<size_t> lengths;

    void insert(std::string key);
    bool contains(std::string_view key) const;
};

// The 27 built-in value-type keys.
const KnownValueTypes& builtin_value_type_keys();
std::string xmp_type_key(std::string_view value_type);
bool xmp_type_is_known(std::string_view value_type, const KnownValueTypes& known_keys);
// Whether a property has the shape of a written value type; the declared
// types of the property's namespace, when given, come before the built-ins.
bool value_type_matches(const XmpProperty& property, std::string_view value_type,
                        const ExtensionTypes* extension_types);
std::optional<std::vector<XmpProperty>> structured_xmp_fields(const XmpProperty& property);
bool property_item_is_valid(const XmpProperty& item);
bool value_type_item_is_valid(const XmpProperty& item);
bool field_item_is_valid(const XmpProperty& item);

std::set<uint8_t> inspect_extension_schemas(const xml::Document& doc, xml::NodeIndex root, std::string_view text);
void inspect_schema_definition(const XmpProperty& item, std::string_view text, std::set<uint8_t>& codes);
ExtensionSchemaDefinitions extension_schema_property_definitions(const xml::Document& doc, xml::NodeIndex root);
// Properties of predefined namespaces that neither the table nor the
// packet's declarations define, and the table's properties whose values do
// not have the table's types.
std::set<std::string> inspect_predefined_xmp_properties(const xml::Document& doc, xml::NodeIndex root,
                                                        std::string_view text,
                                                        const ExtensionSchemaDefinitions& definitions, bool later);
std::set<std::string> inspect_predefined_xmp_value_types(const xml::Document& doc, xml::NodeIndex root,
                                                         std::string_view text,
                                                         const ExtensionSchemaDefinitions& definitions, bool later);
std::set<std::string> inspect_undefined_extension_xmp_properties(const xml::Document& doc, xml::NodeIndex root,
                                                                 std::string_view text,
                                                                 const ExtensionSchemaDefinitions& definitions,
                                                                 bool later);
std::set<std::string> inspect_extension_xmp_value_types(const xml::Document& doc, xml::NodeIndex root,
                                                        std::string_view text,
                                                        const ExtensionSchemaDefinitions& definitions,
                                                        bool later);

}  // namespace lumret::metadata

// PDF/A rules about what a document says of itself: the catalog's metadata
// stream, its XMP packet, the predefined and extension schemas, the PDF/A
// identification and, for PDF/A-1, the agreement of the information
// dictionary with the XMP. The facts come from the document model and the
// XMP parse; these rules only decide and word them.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "metadata.h"
#include "model.h"
#include "report.h"
#include "validation.h"

namespace lumret::validation {

namespace {

using model::PdfDocument;
using model::PdfObjectId;

// Every failure in this file is in the Metadata category, so the category is fixed once here.
constexpr report::FailureCategory kMetadata = report::FailureCategory::Metadata;

// Wraps failure() with that fixed category and appends the result, so each rule can report in one
// call.
void add(std::string_view rule_id, std::string message, const std::optional<PdfObjectId>& object,
         Failures& failures) {
    failures.push_back(failure(std::string(rule_id), kMetadata, std::move(message), object));
}

// Entries come out in the set's sorted order, separated by ", ". An empty set gives "", so {"b",
// "a"} reads "a, b".
std::string joined(const std::set<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty()) text += ", ";
        text += entry;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Rule tables

struct CodeRule {
    uint8_t code;
    std::string_view rule_id;
    std::string_view message;
};

// Maps each code in xmp.extension_schema_findings to its rule. validate_xmp_packet scans the whole
// table for each finding, so a code not listed here reports nothing.
constexpr CodeRule kExtensionSchemaRules[] = {
    {1, "PDFA1B-XMP-EXTENSION-FIELDS-001", "an XMP extension-schema object contains a field not defined by PDF/A-1"},
    {2, "PDFA1B-XMP-EXTENSION-CONTAINER-001", "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag"},
    {3, "PDFA1B-XMP-EXTENSION-SCHEMA-NAME-001", "an extension schema definition has an invalid pdfaSchema:schema field"},
    {4, "PDFA1B-XMP-EXTENSION-SCHEMA-NAMESPACE-001",
     "an extension schema definition has an invalid pdfaSchema:namespaceURI field"},
    {5, "PDFA1B-XMP-EXTENSION-SCHEMA-PREFIX-001", "an extension schema definition has an invalid pdfaSchema:prefix field"},
    {6, "PDFA1B-XMP-EXTENSION-SCHEMA-PROPERTIES-001", "an extension schema definition has an invalid property sequence"},
    {7, "PDFA1B-XMP-EXTENSION-SCHEMA-VALUE-TYPES-001",
     "an extension schema definition has an invalid value-type sequence"},
    {8, "PDFA1B-XMP-EXTENSION-PROPERTY-NAME-001", "an extension-schema property has an invalid pdfaProperty:name field"},
    {9, "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
     "an extension-schema property has an invalid or undefined value type"},
    {10, "PDFA1B-XMP-EXTENSION-PROPERTY-CATEGORY-001", "an extension-schema property has an invalid category"},
    {11, "PDFA1B-XMP-EXTENSION-PROPERTY-DESCRIPTION-001", "an extension-schema property has an invalid description"},
    {12, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAME-001", "an extension-schema value type has an invalid pdfaType:type field"},
    {13, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-NAMESPACE-001", "an extension-schema value type has an invalid namespace URI"},
    {14, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-PREFIX-001", "an extension-schema value type has an invalid prefix field"},
    {15, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-DESCRIPTION-001", "an extension-schema value type has an invalid description"},
    {16, "PDFA1B-XMP-EXTENSION-VALUE-TYPE-FIELDS-001", "an extension-schema value type has an invalid field sequence"},
    {17, "PDFA1B-XMP-EXTENSION-FIELD-NAME-001", "an extension-schema field has an invalid name"},
    {18, "PDFA1B-XMP-EXTENSION-FIELD-VALUE-TYPE-001", "an extension-schema field has an invalid or undefined value type"},
    {19, "PDFA1B-XMP-EXTENSION-FIELD-DESCRIPTION-001", "an extension-schema field has an invalid description"},
};

struct PrefixRule {
    uint8_t code;
    std::string_view rule_id;
    std::string_view word;
    bool pdfa23_only;
};

// Each code from xmp.pdfaid_prefix_findings names the identification property with the wrong
// prefix. pdfa23_only makes the corr rule apply only to PDF/A-2 and PDF/A-3 profiles.
constexpr PrefixRule kIdentificationPrefixRules[] = {
    {4, "PDFA1B-ID-PART-PREFIX-001", "part", false},
    {5, "PDFA1B-ID-CONFORMANCE-PREFIX-001", "conformance", false},
    {6, "PDFA1B-ID-AMD-PREFIX-001", "amd", false},
    {7, "PDFA1B-ID-CORR-PREFIX-001", "corr", true},
};

// What a profile expects of pdfaid:part and pdfaid:conformance.
struct DeclaredValues {
    int32_t part;
    std::string_view part_words;
    std::string_view conformance_rule_id;
    // PDF/A-1b's "AB" accepts both A and B, while its conformance_words still read "one B".
    std::string_view accepted_conformance;  // each byte one accepted letter
    std::string_view conformance_words;
};

// Profiles missing from the switch give nullopt, and validate_identification_values then checks
// nothing. Every b and u profile reports under the PDFA1B conformance rule id, and every a profile
// under PDFA1A.
std::optional<DeclaredValues> declared_values(ValidationProfile profile) {
    switch (profile) {
    case ValidationProfile::PdfA1b: return DeclaredValues{1, "one value 1", "PDFA1B-ID-CONFORMANCE-001", "AB", "one B"};
    case ValidationProfile::PdfA1a: return DeclaredValues{1, "one value 1", "PDFA1A-ID-CONFORMANCE-001", "A", "one A"};
    case ValidationProfile::PdfA2b: return DeclaredValues{2, "one value 2", "PDFA1B-ID-CONFORMANCE-001", "B", "one B"};
    case ValidationProfile::PdfA2a: return DeclaredValues{2, "one value 2", "PDFA1A-ID-CONFORMANCE-001", "A", "one A"};
    case ValidationProfile::PdfA2u: return DeclaredValues{2, "one value 2", "PDFA1B-ID-CONFORMANCE-001", "U", "one U"};
    case ValidationProfile::PdfA3b: return DeclaredValues{3, "one value 3", "PDFA1B-ID-CONFORMANCE-001", "B", "one B"};
    case ValidationProfile::PdfA3a: return DeclaredValues{3, "one value 3", "PDFA1A-ID-CONFORMANCE-001", "A", "one A"};
    case ValidationProfile::PdfA3u: return DeclaredValues{3, "one value 3", "PDFA1B-ID-CONFORMANCE-001", "U", "one U"};
    default: return std::nullopt;
    }
}

// Exactly one declared value, and the test accepts it; otherwise the failure.
std::optional<report::ValidationFailure> require_single_declared_value(
    std::string_view rule_id, const std::vector<std::string>& values, std::string_view property_words,
    std::string_view expected_words, const std::optional<PdfObjectId>& object,
    const std::function<bool(const std::string&)>& accepted) {
    // Fails on zero values, on more than one value even when each would be accepted, and on a
    // single rejected value. For example {"2", "2"} fails for part 2.
    if (values.size() == 1 && accepted(values.front())) return std::nullopt;
    std::string message = "XMP declares " + std::string(property_words) + " values " + report::quoted_list(values) +
                          ", expected exactly " + std::string(expected_words);
    return failure(std::string(rule_id), kMetadata, std::move(message), object);
}

// ---------------------------------------------------------------------------
// Information dictionary

std::string not_equivalent_message(std::string_view key, const std::string& info_value, std::string_view label,
                                   const std::vector<std::string>& xmp_values) {
    // The Info value and the XMP values are quoted through the report helpers, so every Info
    // mismatch message has the same shape.
    return "Info " + std::string(key) + " " + report::quoted_literal(info_value) + " is not equivalent to " +
           std::string(label) + " " + report::quoted_list(xmp_values);
}

// One text row: the XMP holds exactly the information value, once.
void compare_field(const std::map<std::string, std::string>& info, std::string_view key,
                   const std::vector<std::string>& xmp_values, std::string_view rule_id, std::string_view label,
                   const std::optional<PdfObjectId>& object, Failures& failures) {
    auto entry = info.find(std::string(key));
    // An Info key the dictionary lacks is never checked, whatever the XMP holds.
    if (entry == info.end()) return;
    // Only exact text equality passes. An empty XMP list fails whenever the Info key is present.
    if (xmp_values.size() == 1 && xmp_values.front() == entry->second) return;
    add(rule_id, not_equivalent_message(key, entry->second, label, xmp_values), object, failures);
}

// One date row: the XMP date, when well formed, denotes the same instant.
void compare_date_field(const std::map<std::string, std::string>& info, std::string_view key,
                        const metadata::XmpMetadata& xmp, const std::vector<std::string>& xmp_values,
                        std::string_view property, std::string_view rule_id, std::string_view label,
                        const std::optional<PdfObjectId>& object, Failures& failures) {
    // Unlike compare_field, an absent XMP date passes silently.
    if (xmp_values.empty()) return;
    // This key has to match the form the XMP parse stores in predefined_value_type_mismatches. A
    // malformed date is then left to PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001 and is not reported
    // twice.
    const std::string malformed =
        "{" + std::string(metadata::kXmpBasicNamespace) + "}" + std::string(property) + " (date)";
    if (xmp.predefined_value_type_mismatches.contains(malformed)) return;
    auto entry = info.find(std::string(key));
    if (entry == info.end()) return;
    // dates_equivalent compares instants, not text, so differently written dates can still match.
    if (xmp_values.size() == 1 && metadata::dates_equivalent(entry->second, xmp_values.front())) return;
    add(rule_id, not_equivalent_message(key, entry->second, label, xmp_values), object, failures);
}

// Author has its own rule because the creator count and the entry list are both checked. Two
// dc:creator entries fail even if the first equals Author.
void author_rule(const PdfDocument& document, Failures& failures) {
    auto entry = document.info_entries.find("Author");
    if (entry == document.info_entries.end()) return;
    // Absent XMP becomes a null pointer, so the failure is still reported, with "None" in its
    // message.
    const metadata::XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    if (xmp && xmp->dc_creator_count == 1 && xmp->dc_creator_entries.size() == 1 &&
        xmp->dc_creator_entries.front() == entry->second)
        return;
    const std::string entries = xmp ? "Some(" + report::quoted_list(xmp->dc_creator_entries) + ")" : "None";
    add("PDFA1B-INFO-AUTHOR-001",
        "Info Author " + report::quoted_literal(entry->second) + " does not equal the sole dc:creator entry " + entries,
        document.info_object_id, failures);
}

}  // namespace

// ---------------------------------------------------------------------------
// The metadata steps of the catalogue

void validate_metadata_stream(const PdfDocument& document, Failures& failures) {
    // Missing, non-stream, wrong Type and wrong Subtype are all folded into one failure.
    if (!(document.metadata_entry_present && document.metadata_is_stream && document.metadata_type_is_metadata &&
          document.metadata_subtype_is_xml))
        add("PDFA1B-METADATA-STRUCTURE-001",
            "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
            document.metadata_object_id, failures);
}

void validate_metadata_filter(const PdfDocument& document, Failures& failures) {
    // Only a stream is checked, so a non-stream entry is reported by the structure rule alone.
    if (document.metadata_is_stream && document.metadata_has_filter)
        add("PDFA1B-METADATA-FILTER-001", "the catalog metadata stream dictionary contains a Filter key",
            document.metadata_object_id, failures);
}

void validate_xmp_parse(const PdfDocument& document, Failures& failures) {
    if (document.xmp_error)
        add("PDFA1B-XMP-001", "XMP metadata cannot be parsed: " + *document.xmp_error, document.metadata_object_id,
            failures);
}

void validate_xmp_packet(ValidationProfile profile, const PdfDocument& document, Failures& failures) {
    // Without a parsed packet no packet rule applies. Parse failures and a missing schema are
    // reported by the other steps.
    if (!document.xmp) return;
    const metadata::XmpMetadata& xmp = *document.xmp;
    const auto& object = document.metadata_object_id;
    const bool pdfa23 = is_pdfa23(profile);
    if (xmp.packet_has_bytes_attribute)
        add("PDFA1B-XMP-PACKET-BYTES-001", "the XMP packet header contains the forbidden bytes attribute", object,
            failures);
    if (xmp.packet_has_encoding_attribute)
        add("PDFA1B-XMP-PACKET-ENCODING-001", "the XMP packet header contains the forbidden encoding attribute",
            object, failures);
    // UTF-8 is required only under PDF/A-2 and PDF/A-3 profiles.
    if (pdfa23 && !xmp.is_utf8)
        add("PDFA1B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8", object, failures);
    if (!xmp.undefined_predefined_properties.empty())
        add("PDFA1B-XMP-PREDEFINED-PROPERTY-001",
            "XMP uses undefined predefined-schema properties: " + joined(xmp.undefined_predefined_properties), object,
            failures);
    if (!xmp.predefined_value_type_mismatches.empty())
        add("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
            "XMP predefined-schema properties use incompatible value shapes: " +
                joined(xmp.predefined_value_type_mismatches),
            object, failures);
    if (!xmp.undefined_extension_properties.empty())
        add("PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
            "XMP extension properties are absent from the current extension schemas: " +
                joined(xmp.undefined_extension_properties),
            object, failures);
    // Under PDF/A-2 and PDF/A-3 this summary is added on top of the detailed predefined and
    // extension failures above.
    if (pdfa23 && (!xmp.undefined_predefined_properties.empty() || !xmp.undefined_extension_properties.empty()))
        add("PDFA1B-XMP-PROPERTY-DEFINITION-001",
            "XMP contains a property not defined by a predefined or declared extension schema", object, failures);
    if (!xmp.extension_value_type_mismatches.empty())
        add("PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
            "XMP extension properties use incompatible declared value shapes: " +
                joined(xmp.extension_value_type_mismatches),
            object, failures);
    // Each finding looks up every table entry with its code, so a code repeated in the findings
    // reports once per repeat.
    for (uint8_t code : xmp.extension_schema_findings) {
        for (const auto& rule : kExtensionSchemaRules)
            if (rule.code == code) add(rule.rule_id, std::string(rule.message), object, failures);
    }
    for (uint8_t code : xmp.pdfaid_prefix_findings) {
        for (const auto& rule : kIdentificationPrefixRules) {
            if (rule.code != code || (rule.pdfa23_only && !pdfa23)) continue;
            add(rule.rule_id,
                "the PDF/A identification " + std::string(rule.word) +
                    " property uses a lexical prefix other than pdfaid",
                object, failures);
        }
    }
}

void validate_identification_schema(const PdfDocument& document, Failures& failures) {
    // A missing packet counts as a missing schema, so a document without XMP still fails this
    // rule.
    if (!document.xmp || !document.xmp->has_pdfaid_schema)
        add("PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema",
            document.metadata_object_id, failures);
}

void validate_identification_values(ValidationProfile profile, const PdfDocument& document, Failures& failures) {
    // Without the schema this step reports nothing, since validate_identification_schema has
    // already failed it.
    if (!document.xmp || !document.xmp->has_pdfaid_schema) return;
    const auto expected = declared_values(profile);
    if (!expected) return;
    const metadata::XmpMetadata& xmp = *document.xmp;
    auto part = require_single_declared_value(
        "PDFA1B-ID-PART-001", xmp.pdfaid_part_values, "PDF/A part", expected->part_words, document.metadata_object_id,
        [&](const std::string& value) { return metadata::xmp_integer_value(value) == expected->part; });
    if (part) failures.push_back(std::move(*part));
    auto conformance = require_single_declared_value(
        expected->conformance_rule_id, xmp.pdfaid_conformance_values, "PDF/A conformance",
        expected->conformance_words, document.metadata_object_id, [&](const std::string& value) {
            // Exactly one character, found among the accepted letters. Under PdfA1b "B" passes,
            // while "b" and "AB" fail.
            return value.size() == 1 && expected->accepted_conformance.find(value[0]) != std::string_view::npos;
        });
    if (conformance) failures.push_back(std::move(*conformance));
}

void validate_info_consistency(const PdfDocument& document, Failures& failures) {
    // An empty list stands in for the XMP when there is none, so each Info text field that is
    // present fails.
    const std::vector<std::string> none;
    const metadata::XmpMetadata* xmp = document.xmp ? &*document.xmp : nullptr;
    const auto& info = document.info_entries;
    const auto& object = document.info_object_id;
    compare_field(info, "Title", xmp ? xmp->dc_title_defaults : none, "PDFA1B-INFO-TITLE-001",
                  "dc:title['x-default']", object, failures);
    author_rule(document, failures);
    compare_field(info, "Subject", xmp ? xmp->dc_description_defaults : none, "PDFA1B-INFO-SUBJECT-001",
                  "dc:description['x-default']", object, failures);
    compare_field(info, "Keywords", xmp ? xmp->pdf_keywords_values : none, "PDFA1B-INFO-KEYWORDS-001",
                  "pdf:Keywords", object, failures);
    compare_field(info, "Creator", xmp ? xmp->xmp_creator_tool_values : none, "PDFA1B-INFO-CREATOR-001",
                  "xmp:CreatorTool", object, failures);
    compare_field(info, "Producer", xmp ? xmp->pdf_producer_values : none, "PDFA1B-INFO-PRODUCER-001",
                  "pdf:Producer", object, failures);
    // Dates are compared only when XMP exists. Without it, Info dates raise no failure, unlike the
    // text fields.
    if (!xmp) return;
    compare_date_field(info, "CreationDate", *xmp, xmp->xmp_create_date_values, "CreateDate",
                       "PDFA1B-INFO-CREATIONDATE-001", "xmp:CreateDate", object, failures);
    compare_date_field(info, "ModDate", *xmp, xmp->xmp_modify_date_values, "ModifyDate", "PDFA1B-INFO-MODDATE-001",
                       "xmp:ModifyDate", object, failures);
}

}  // namespace lumret::validation

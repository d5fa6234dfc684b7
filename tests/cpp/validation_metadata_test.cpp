/*
 * Tests the metadata validation steps on hand-filled PdfDocument values, with no PDF parsed.
 * document() gives a baseline that passes as PDF/A-1b. Each case changes some fields, runs steps
 * into a Failures list, and compares rule ids, messages, categories and object ids. metadata_steps
 * calls the steps in the catalogue's order with its guards: packet checks only with parsed XMP,
 * identification values only when the pdfaid schema is present, and information-dictionary
 * agreement only for PDF/A-1. Rule ids keep the PDFA1B prefix here even under other profiles. The
 * agreement test pins the time zone with ZoneScope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "metadata.h"
#include "model.h"
#include "report.h"
#include "validation.h"
#include "zone_scope.h"

namespace {

namespace v = lumret::validation;
using lumret::model::PdfDocument;
using lumret::model::PdfObjectId;
using v::ValidationProfile;
using lumret::testing::ZoneScope;

// Findings about the metadata stream or its XMP name kMetadataId; findings from the
// information-dictionary comparison name kInfoId.
constexpr PdfObjectId kMetadataId{12, 0};
constexpr PdfObjectId kInfoId{3, 0};

// A document whose metadata stream is well formed and whose XMP declares
// PDF/A-1b; tests change what they look at.
PdfDocument document() {
    // Every flag that the stream, parse and identification steps test is set, and
    // metadata_has_filter keeps its default. info_entries stays empty, so the agreement step has
    // nothing to judge until a test fills it.
    PdfDocument d;
    d.metadata_object_id = kMetadataId;
    d.info_object_id = kInfoId;
    d.metadata_entry_present = true;
    d.metadata_is_stream = true;
    d.metadata_type_is_metadata = true;
    d.metadata_subtype_is_xml = true;
    lumret::metadata::XmpMetadata xmp;
    xmp.is_utf8 = true;
    xmp.has_pdfaid_schema = true;
    xmp.pdfaid_part_values = {"1"};
    xmp.pdfaid_conformance_values = {"B"};
    d.xmp = xmp;
    return d;
}

// Keeps the order in which the steps appended, which the tests compare.
std::vector<std::string> rule_ids(const v::Failures& failures) {
    std::vector<std::string> ids;
    for (const auto& f : failures) ids.push_back(f.rule_id);
    return ids;
}

// The metadata steps in catalogue order, as the catalogue runs them.
v::Failures metadata_steps(ValidationProfile profile, const PdfDocument& d) {
    v::Failures failures;
    v::validate_metadata_stream(d, failures);
    v::validate_metadata_filter(d, failures);
    v::validate_xmp_parse(d, failures);
    // The packet step reads the parsed XMP, so it runs only when there is some. The identification
    // schema step runs either way and reports the schema as missing when there is no XMP.
    if (d.xmp) v::validate_xmp_packet(profile, d, failures);
    v::validate_identification_schema(d, failures);
    if (d.xmp && d.xmp->has_pdfaid_schema) v::validate_identification_values(profile, d, failures);
    // Agreement with the information dictionary is a PDF/A-1 rule; other profiles never reach it
    // here.
    if (v::is_pdfa1(profile)) v::validate_info_consistency(d, failures);
    return failures;
}

TEST(MetadataRules, WellFormedDocumentPasses) {
    EXPECT_TRUE(metadata_steps(ValidationProfile::PdfA1b, document()).empty());
}

TEST(MetadataRules, StreamFilterAndParse) {
    PdfDocument missing = document();
    missing.metadata_entry_present = false;
    missing.metadata_is_stream = false;
    missing.metadata_object_id.reset();
    missing.xmp.reset();
    auto failures = metadata_steps(ValidationProfile::PdfA1b, missing);
    // With no metadata entry, the structure rule fails and so does the identification schema,
    // which cannot be found without XMP. No filter or parse finding is added.
    ASSERT_EQ(rule_ids(failures), (std::vector<std::string>{"PDFA1B-METADATA-STRUCTURE-001", "PDFA1B-ID-SCHEMA-001"}));
    EXPECT_EQ(failures[0].message, "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML");
    EXPECT_EQ(failures[0].category, lumret::report::FailureCategory::Metadata);
    EXPECT_EQ(failures[1].message, "XMP does not contain the PDF/A Identification schema");
    // There is no metadata object to name once metadata_object_id is reset.
    EXPECT_EQ(failures[0].object_id, std::nullopt);

    PdfDocument filtered = document();
    filtered.metadata_has_filter = true;
    failures = metadata_steps(ValidationProfile::PdfA1b, filtered);
    ASSERT_EQ(rule_ids(failures), (std::vector<std::string>{"PDFA1B-METADATA-FILTER-001"}));
    EXPECT_EQ(failures[0].message, "the catalog metadata stream dictionary contains a Filter key");
    EXPECT_EQ(failures[0].object_id, kMetadataId);

    PdfDocument unparsed = document();
    unparsed.xmp.reset();
    unparsed.xmp_error = "unterminated XML tag";
    // Under PDF/A-2b the id still starts with PDFA1B. The parse error text is appended after the
    // colon.
    failures = metadata_steps(ValidationProfile::PdfA2b, unparsed);
    ASSERT_EQ(rule_ids(failures), (std::vector<std::string>{"PDFA1B-XMP-001", "PDFA1B-ID-SCHEMA-001"}));
    EXPECT_EQ(failures[0].message, "XMP metadata cannot be parsed: unterminated XML tag");
}

TEST(MetadataRules, PacketAndSchemaFindingsInOrder) {
    PdfDocument d = document();
    auto& xmp = *d.xmp;
    xmp.packet_has_bytes_attribute = true;
    xmp.packet_has_encoding_attribute = true;
    xmp.is_utf8 = false;
    xmp.undefined_predefined_properties = {"{http://ns.adobe.com/xap/1.0/}Rating", "{http://ns.adobe.com/xap/1.0/}A"};
    xmp.predefined_value_type_mismatches = {"{http://ns.adobe.com/xap/1.0/}Rating (undefined)"};
    xmp.undefined_extension_properties = {"{http://example.com/}a"};
    xmp.extension_value_type_mismatches = {"{http://example.com/}a (undefined)"};
    // The numbers in these lists are codes the steps read as given; the test only needs each list
    // non-empty to produce its finding.
    xmp.extension_schema_findings = {0, 9, 2, 20};
    xmp.pdfaid_prefix_findings = {7, 4};
    xmp.pdfaid_part_values = {"2"};

    // Part value "2" against a PDF/A-1 profile adds ID-PART-001. This profile has no UTF-8
    // encoding rule or extra property-definition rule, so those ids are absent here.
    auto pdfa1 = metadata_steps(ValidationProfile::PdfA1b, d);
    EXPECT_EQ(rule_ids(pdfa1), (std::vector<std::string>{
                                   "PDFA1B-XMP-PACKET-BYTES-001",
                                   "PDFA1B-XMP-PACKET-ENCODING-001",
                                   "PDFA1B-XMP-PREDEFINED-PROPERTY-001",
                                   "PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
                                   "PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
                                   "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
                                   "PDFA1B-XMP-EXTENSION-CONTAINER-001",
                                   "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
                                   "PDFA1B-ID-PART-PREFIX-001",
                                   "PDFA1B-ID-PART-001",
                               }));
    // The names are given as Rating then A, but the message lists them sorted, A before Rating.
    EXPECT_EQ(pdfa1[2].message, "XMP uses undefined predefined-schema properties: {http://ns.adobe.com/xap/1.0/}A, "
                                "{http://ns.adobe.com/xap/1.0/}Rating");
    EXPECT_EQ(pdfa1[3].message, "XMP predefined-schema properties use incompatible value shapes: "
                                "{http://ns.adobe.com/xap/1.0/}Rating (undefined)");
    EXPECT_EQ(pdfa1[4].message,
              "XMP extension properties are absent from the current extension schemas: {http://example.com/}a");
    EXPECT_EQ(pdfa1[5].message,
              "XMP extension properties use incompatible declared value shapes: {http://example.com/}a (undefined)");
    EXPECT_EQ(pdfa1[6].message, "pdfaExtension:schemas must use the pdfaExtension prefix and an rdf:Bag");
    EXPECT_EQ(pdfa1[8].message, "the PDF/A identification part property uses a lexical prefix other than pdfaid");
    EXPECT_EQ(pdfa1[9].message, "XMP declares PDF/A part values [\"2\"], expected exactly one value 1");
    // Every packet, schema and identification finding here names the metadata stream object.
    for (const auto& f : pdfa1) EXPECT_EQ(f.object_id, kMetadataId) << f.rule_id;

    d.xmp->pdfaid_conformance_values = {"B"};
    // Under PDF/A-2b, is_utf8 false adds ENCODING-001 and the undefined properties add
    // PROPERTY-DEFINITION-001. The prefix findings add CORR-PREFIX-001, and part "2" now matches,
    // so ID-PART-001 disappears.
    auto pdfa2 = metadata_steps(ValidationProfile::PdfA2b, d);
    EXPECT_EQ(rule_ids(pdfa2), (std::vector<std::string>{
                                   "PDFA1B-XMP-PACKET-BYTES-001",
                                   "PDFA1B-XMP-PACKET-ENCODING-001",
                                   "PDFA1B-XMP-ENCODING-001",
                                   "PDFA1B-XMP-PREDEFINED-PROPERTY-001",
                                   "PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
                                   "PDFA1B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
                                   "PDFA1B-XMP-PROPERTY-DEFINITION-001",
                                   "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
                                   "PDFA1B-XMP-EXTENSION-CONTAINER-001",
                                   "PDFA1B-XMP-EXTENSION-PROPERTY-VALUE-TYPE-001",
                                   "PDFA1B-ID-PART-PREFIX-001",
                                   "PDFA1B-ID-CORR-PREFIX-001",
                               }));
    EXPECT_EQ(pdfa2[2].message, "the XMP package must be encoded as UTF-8");
    EXPECT_EQ(pdfa2[6].message, "XMP contains a property not defined by a predefined or declared extension schema");
}

TEST(MetadataRules, DeclaredPartAndConformance) {
    const struct {
        ValidationProfile profile;
        std::vector<std::string> parts;
        std::vector<std::string> conformances;
        std::vector<std::string> expected_messages;
    } rows[] = {
        {ValidationProfile::PdfA1b, {"1"}, {"A"}, {}},
        {ValidationProfile::PdfA1b, {"1"}, {"B"}, {}},
        {ValidationProfile::PdfA1a, {"1"}, {"B"}, {"PDFA1A-ID-CONFORMANCE-001: XMP declares PDF/A conformance values "
                                                   "[\"B\"], expected exactly one A"}},
        {ValidationProfile::PdfA2b, {"+2"}, {"B"}, {}},
        {ValidationProfile::PdfA2b, {"2"}, {"b"}, {"PDFA1B-ID-CONFORMANCE-001: XMP declares PDF/A conformance values "
                                                   "[\"b\"], expected exactly one B"}},
        {ValidationProfile::PdfA2b, {" 2"}, {"B"}, {"PDFA1B-ID-PART-001: XMP declares PDF/A part values [\" 2\"], "
                                                    "expected exactly one value 2"}},
        {ValidationProfile::PdfA2u, {"2"}, {"U"}, {}},
        {ValidationProfile::PdfA2u, {"2"}, {"UU"}, {"PDFA1B-ID-CONFORMANCE-001: XMP declares PDF/A conformance values "
                                                    "[\"UU\"], expected exactly one U"}},
        {ValidationProfile::PdfA3a, {"3"}, {"A"}, {}},
        {ValidationProfile::PdfA3b, {"\xD9\xA3"}, {"B"}, {}},  // ARABIC-INDIC DIGIT THREE
        {ValidationProfile::PdfA1b, {"1", "1"}, {}, {
             "PDFA1B-ID-PART-001: XMP declares PDF/A part values [\"1\", \"1\"], expected exactly one value 1",
             "PDFA1B-ID-CONFORMANCE-001: XMP declares PDF/A conformance values [], expected exactly one B"}},
    };
    for (const auto& row : rows) {
        PdfDocument d = document();
        d.xmp->pdfaid_part_values = row.parts;
        d.xmp->pdfaid_conformance_values = row.conformances;
        v::Failures failures;
        // Only the identification-values step runs, so each row sees nothing but its own part and
        // conformance findings.
        v::validate_identification_values(row.profile, d, failures);
        std::vector<std::string> messages;
        for (const auto& f : failures) messages.push_back(f.rule_id + ": " + f.message);
        // The part values are printed on failure to tell rows apart.
        EXPECT_EQ(messages, row.expected_messages) << lumret::report::quoted_list(row.parts);
    }
}


TEST(MetadataRules, InformationDictionaryAgreement) {
    // Dates without a zone, such as ModDate "D:20040101120000" against "2004-01-01T12:00:00",
    // depend on the local zone, so it is fixed to UTC for the whole test.
    ZoneScope zone("UTC");
    PdfDocument d = document();
    d.info_entries = {{"Title", "T"}, {"Author", "A"}, {"Subject", "S"}, {"Keywords", "K"}, {"Creator", "C"},
                      {"Producer", "P"}, {"CreationDate", "D:20040101120000Z"}, {"ModDate", "D:20040101120000"}};
    auto& xmp = *d.xmp;
    xmp.dc_title_defaults = {"T"};
    xmp.dc_creator_count = 1;
    xmp.dc_creator_entries = {"A"};
    xmp.dc_description_defaults = {"S"};
    xmp.pdf_keywords_values = {"K"};
    xmp.xmp_creator_tool_values = {"C"};
    xmp.pdf_producer_values = {"P"};
    // 13:00 at +01:00 is 12:00 UTC, the same instant as the Info CreationDate "D:20040101120000Z",
    // so the row agrees.
    xmp.xmp_create_date_values = {"2004-01-01T13:00:00+01:00"};
    xmp.xmp_modify_date_values = {"2004-01-01T12:00:00"};
    v::Failures failures;
    v::validate_info_consistency(d, failures);
    EXPECT_TRUE(failures.empty());

    // Every row disagreeing, in table order.
    xmp.dc_title_defaults.clear();
    // Each row now differs in one way: no title default, two creator entries, two description
    // defaults, a different letter case, a trailing space, a trailing newline, a date one second
    // later, and two modify dates even though they are equal.
    xmp.dc_creator_count = 2;
    xmp.dc_creator_entries = {"A", "A"};
    xmp.dc_description_defaults = {"S", "S"};
    xmp.pdf_keywords_values = {"k"};
    xmp.xmp_creator_tool_values = {"C "};
    xmp.pdf_producer_values = {"P\n"};
    xmp.xmp_create_date_values = {"2004-01-01T12:00:01Z"};
    xmp.xmp_modify_date_values = {"2004-01-01T12:00:00Z", "2004-01-01T12:00:00Z"};
    failures.clear();
    v::validate_info_consistency(d, failures);
    std::vector<std::string> messages;
    for (const auto& f : failures) {
        messages.push_back(f.rule_id + ": " + f.message);
        // Every agreement finding names the information dictionary object, not the metadata
        // stream.
        EXPECT_EQ(f.object_id, kInfoId);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "PDFA1B-INFO-TITLE-001: Info Title \"T\" is not equivalent to dc:title['x-default'] []",
                            "PDFA1B-INFO-AUTHOR-001: Info Author \"A\" does not equal the sole dc:creator entry "
                            "Some([\"A\", \"A\"])",
                            "PDFA1B-INFO-SUBJECT-001: Info Subject \"S\" is not equivalent to "
                            "dc:description['x-default'] [\"S\", \"S\"]",
                            "PDFA1B-INFO-KEYWORDS-001: Info Keywords \"K\" is not equivalent to pdf:Keywords [\"k\"]",
                            "PDFA1B-INFO-CREATOR-001: Info Creator \"C\" is not equivalent to xmp:CreatorTool "
                            "[\"C \"]",
                            "PDFA1B-INFO-PRODUCER-001: Info Producer \"P\" is not equivalent to pdf:Producer "
                            "[\"P\\n\"]",
                            "PDFA1B-INFO-CREATIONDATE-001: Info CreationDate \"D:20040101120000Z\" is not "
                            "equivalent to xmp:CreateDate [\"2004-01-01T12:00:01Z\"]",
                            "PDFA1B-INFO-MODDATE-001: Info ModDate \"D:20040101120000\" is not equivalent to "
                            "xmp:ModifyDate [\"2004-01-01T12:00:00Z\", \"2004-01-01T12:00:00Z\"]",
                        }));
}

TEST(MetadataRules, InformationRowsThatAreSkipped) {
    // Keys absent from the information dictionary are never judged.
    PdfDocument d = document();
    d.xmp->dc_title_defaults = {"T"};
    v::Failures failures;
    v::validate_info_consistency(d, failures);
    EXPECT_TRUE(failures.empty());

    // A date the XMP does not carry, or carries ill formed, is not compared.
    d.info_entries = {{"CreationDate", "D:20040101120000Z"}, {"ModDate", "D:20040101120000Z"}};
    d.xmp->xmp_modify_date_values = {"yesterday"};
    d.xmp->predefined_value_type_mismatches = {"{http://ns.adobe.com/xap/1.0/}ModifyDate (date)"};
    v::validate_info_consistency(d, failures);
    EXPECT_TRUE(failures.empty());

    // Without XMP the text rows fail with empty lists and the dates are skipped.
    PdfDocument bare = document();
    bare.xmp.reset();
    // `failures` is not cleared, but the two calls above appended nothing, so the count below
    // comes from this call alone.
    bare.info_entries = {{"Title", "T"}, {"Author", "A"}, {"CreationDate", "D:2004"}};
    v::validate_info_consistency(bare, failures);
    // Title and Author fail against empty XMP values (Author shows None), while the CreationDate
    // row is skipped.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].message, "Info Title \"T\" is not equivalent to dc:title['x-default'] []");
    EXPECT_EQ(failures[1].message, "Info Author \"A\" does not equal the sole dc:creator entry None");
}

}  // namespace

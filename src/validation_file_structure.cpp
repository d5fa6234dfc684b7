// PDF/A rules about the file as a file: header line, binary comment, data
// after the end marker, output intents, embedded files of file
// specifications, object value limits, and the stream, cross-reference and
// byte-syntax rules. The facts come from the syntax scan, the object-limit
// walk and the stream inspection; these rules only decide and word them.

#include <string>
#include <string_view>
#include <vector>

#include "content_support.h"
#include "model.h"
#include "object_limits.h"
#include "report.h"
#include "stream_safety.h"
#include "syntax.h"
#include "validation.h"

namespace lumret::validation {

namespace {

using model::PdfObjectId;

// Every failure raised in this file uses the Conformance category.
constexpr report::FailureCategory kConformance = report::FailureCategory::Conformance;

// One failure with a fixed message for a non-empty list; it names the
// object only when the list holds exactly one.
void counted(const std::vector<PdfObjectId>& ids, std::string_view rule_id, std::string_view message,
             Failures& failures) {
    // An empty list raises nothing, so a clean document adds no failure for this rule.
    if (ids.empty()) return;
    // With two or more ids the failure names no object, and the fixed message does not say how
    // many there are. For example, ids {12 0} gives object 12 0, while {12 0, 14 0} gives none.
    const std::optional<PdfObjectId> object = ids.size() == 1 ? std::optional<PdfObjectId>(ids.front()) : std::nullopt;
    failures.push_back(failure(std::string(rule_id), kConformance, std::string(message), object));
}

// Adds one failure with no object, and only when `fails` is true. The message is moved in, so
// callers may build it in place.
void single(bool fails, std::string_view rule_id, std::string message, Failures& failures) {
    if (fails) failures.push_back(failure(std::string(rule_id), kConformance, std::move(message), std::nullopt));
}

// Passes the findings, the rule id and std::nullopt as the third argument to
// aggregate_failures_with_location. How the findings are grouped and located is decided there.
void located(const std::vector<RuleFailure>& findings, std::string_view rule_id, Failures& failures) {
    aggregate_failures_with_location(findings, rule_id, std::nullopt, failures);
}

// ---------------------------------------------------------------------------
// Output intents

bool icc_header_accepted(ValidationProfile profile, const model::IccHeader& header) {
    // ICC header fields are four-byte signatures, so RGB is compared with its trailing space. The
    // major version must be strictly below 3 for PDF/A-1 and below 5 otherwise. For example, a
    // profile at version 4.2 passes PDF/A-2b (4 < 5) but fails PDF/A-1b (4 is not below 3).
    const bool device_class = header.device_class == "prtr" || header.device_class == "mntr";
    const bool color_space = header.color_space == "RGB " || header.color_space == "CMYK" || header.color_space == "GRAY";
    const unsigned max_major = is_pdfa1(profile) ? 3 : 5;
    return device_class && color_space && header.version_major < max_major;
}

// The problem with one examined intent's profile, when there is one.
std::optional<std::string> profile_problem(ValidationProfile profile, const model::OutputIntentSummary& intent) {
    // With no parsed header, the decode error's own text is used when there is one. Otherwise the
    // profile was too short to read the 20-byte prefix.
    if (!intent.icc_header) {
        if (intent.icc_decode_error) return *intent.icc_decode_error;
        return std::string("ICC output profile is shorter than the 20-byte header prefix required by this check");
    }
    const model::IccHeader& header = *intent.icc_header;
    // No text means the intent has no problem and is left out of the rule's message.
    if (icc_header_accepted(profile, header)) return std::nullopt;
    // The message gives the class and colour space through report::quoted_literal, and the version
    // as major.minor, for example 2.1.
    return "ICC output profile has class " + report::quoted_literal(header.device_class) + ", colour space " +
           report::quoted_literal(header.color_space) + ", and version " + std::to_string(header.version_major) + "." +
           std::to_string(header.version_minor);
}

void output_intent_profile_rule(ValidationProfile profile, const model::OutputIntentsSummary& intents,
                                Failures& failures) {
    // Pairs of destination-profile id, which is empty for a direct profile, and problem text, in
    // the order the intents appear.
    std::vector<std::pair<std::optional<PdfObjectId>, std::string>> findings;
    for (const model::OutputIntentSummary& intent : intents.intents) {
        // Intents that are not dictionaries, or that have no DestOutputProfile, are not judged by
        // this rule.
        if (!intent.is_dictionary || !intent.has_dest_output_profile) continue;
        if (auto problem = profile_problem(profile, intent)) findings.emplace_back(intent.dest_output_profile_id, *problem);
    }
    if (findings.empty()) return;
    std::string message;
    // Entries are joined with "; ", and each is prefixed by "n g: " or "direct profile: ". For
    // example, problems at 12 0 and at a direct profile give "12 0: …; direct profile: …".
    for (const auto& [id, text] : findings) {
        if (!message.empty()) message += "; ";
        if (id) {
            message += std::to_string(id->object_number) + " " + std::to_string(id->generation) + ": " + text;
        } else {
            message += "direct profile: " + text;
        }
    }
    // A single finding names its profile object, which is still none when that profile is direct.
    const std::optional<PdfObjectId> object = findings.size() == 1 ? findings.front().first : std::nullopt;
    // All examined intents end up in one failure under the PDF/A-1 rule id, whatever the profile.
    failures.push_back(failure("PDFA1B-OUTPUTINTENT-001", kConformance, std::move(message), object));
}

void output_intent_identity_rule(const model::PdfDocument& document, Failures& failures) {
    // The first indirect destination profile met is the one every later one is compared against.
    std::optional<PdfObjectId> first;
    for (const model::OutputIntentSummary& intent : document.output_intents.intents) {
        // Direct profiles and non-dictionary intents are skipped, so they can never conflict with
        // the first id.
        if (!intent.is_dictionary || !intent.dest_output_profile_id) continue;
        const PdfObjectId id = *intent.dest_output_profile_id;
        if (!first) {
            first = id;
            continue;
        }
        // Repeating the first id is allowed.
        if (id == *first) continue;
        // Only the first mismatch is reported, located at the catalog. For example, intents
        // referencing 5 0, 5 0 and 7 0 give one failure, "5 0 and 7 0".
        failures.push_back(failure("PDFA1B-OUTPUTINTENT-IDENTITY-001", kConformance,
                                   "output intents reference different indirect destination profiles: " +
                                       std::to_string(first->object_number) + " " + std::to_string(first->generation) +
                                       " and " + std::to_string(id.object_number) + " " + std::to_string(id.generation),
                                   document.root_object_id));
        return;
    }
}

void output_intent_reference_rule(const model::PdfDocument& document, Failures& failures) {
    for (const model::OutputIntentSummary& intent : document.output_intents.intents) {
        // The optional comparison holds only when a subtype is present and equals GTS_PDFX. At
        // most one failure is raised, however many intents match.
        if (intent.subtype == std::optional<std::string>("GTS_PDFX") && intent.has_dest_output_profile_ref) {
            failures.push_back(failure("PDFA1B-OUTPUTINTENT-PROFILE-REF-001", kConformance,
                                       "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry",
                                       document.root_object_id));
            return;
        }
    }
}

// "stream object {} {} contains {}" per entry, entries joined with "; ".
void external_data_rule(const std::vector<stream_safety::StreamFailure>& streams, Failures& failures) {
    // No listed stream means no failure.
    if (streams.empty()) return;
    std::string message;
    // Each entry reads "stream object n g contains K1, K2", with its keys in the listed order, and
    // entries are joined with "; ".
    for (const stream_safety::StreamFailure& entry : streams) {
        if (!message.empty()) message += "; ";
        message += "stream object " + std::to_string(entry.object_id.object_number) + " " +
                   std::to_string(entry.object_id.generation) + " contains ";
        for (size_t i = 0; i < entry.keys.size(); ++i) {
            if (i > 0) message += ", ";
            message += entry.keys[i];
        }
    }
    // The object is named only when a single stream is listed.
    const std::optional<PdfObjectId> object =
        streams.size() == 1 ? std::optional<PdfObjectId>(streams.front().object_id) : std::nullopt;
    failures.push_back(failure("PDFA1B-STREAM-EXTERNAL-DATA-001", kConformance, std::move(message), object));
}

}  // namespace

void validate_header(ValidationProfile profile, const syntax::HeaderSummary& header, Failures& failures) {
    // PDF/A-1 judges the full header flag and later parts judge the version flag. What each flag
    // checks is settled by the syntax scan.
    const bool header_ok = is_pdfa1(profile) ? header.header_valid : header.header_version_valid;
    single(!header_ok, "PDFA1B-HEADER-001", "the file must start with a PDF header in the form %PDF-n.m", failures);
    single(!header.binary_comment_valid, "PDFA1B-HEADER-BINARY-COMMENT-001",
           "the PDF header must be immediately followed by a comment with four bytes above 127", failures);
    // The three header checks are independent, so one file can raise all three.
    single(header.data_after_eof, "PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker", failures);
}

// The call order fixes the order of the failures: profile, then identity, then, for PDF/A-2/3
// only, the DestOutputProfileRef rule.
void validate_output_intents(ValidationProfile profile, const model::PdfDocument& document, Failures& failures) {
    output_intent_profile_rule(profile, document.output_intents, failures);
    output_intent_identity_rule(document, failures);
    if (is_pdfa23(profile)) output_intent_reference_rule(document, failures);
}

void validate_pdf_specifications(ValidationProfile profile, const std::vector<RuleFailure>& name_tree_findings,
                                 const std::vector<RuleFailure>& action_findings, Failures& failures) {
    // This rule applies to PDF/A-1 only.
    if (!is_pdfa1(profile)) return;
    // The lists are merged into a copy, name-tree findings first, so both sources are reported as
    // one aggregated rule.
    std::vector<RuleFailure> all = name_tree_findings;
    all.insert(all.end(), action_findings.begin(), action_findings.end());
    aggregate_failures(all, "PDFA1B-FILE-SPEC-EMBEDDED-FILE-001", failures);
}

void validate_object_limits(ValidationProfile profile, const object_limits::ObjectLimitsSummary& limits,
                            const model::InspectionSummary& summary, Failures& failures) {
    // Reals and strings are judged against different limit lists depending on whether the profile
    // is PDF/A-1.
    const bool pdfa1 = is_pdfa1(profile);
    const content_support::ContentExecutionSummary& content = summary.content;
    // The integer list is the same for every profile.
    counted(limits.integers_out_of_range, "PDFA1B-INTEGER-RANGE-001",
            "an integer is outside the inclusive PDF/A-1 range", failures);
    counted(pdfa1 ? limits.reals_out_of_pdfa1_range : limits.reals_out_of_pdfa2_range, "PDFA1B-REAL-RANGE-001",
            "a real number is outside the inclusive PDF/A range", failures);
    counted(pdfa1 ? limits.strings_over_pdfa1_limit : limits.strings_over_pdfa2_limit, "PDFA1B-STRING-LENGTH-001",
            "a string exceeds the PDF/A string-length limit", failures);
    // The name-length check runs for every profile, and array and dictionary lengths for PDF/A-1
    // only.
    counted(limits.names_too_long, "PDFA1B-NAME-LENGTH-001", "a name exceeds the 127-byte PDF/A-1 limit", failures);
    if (pdfa1) {
        counted(limits.arrays_too_long, "PDFA1B-ARRAY-LENGTH-001", "an array exceeds the 8,191-entry PDF/A-1 limit",
                failures);
        counted(limits.dictionaries_too_long, "PDFA1B-DICTIONARY-LENGTH-001",
                "a dictionary exceeds the 4,095-entry PDF/A-1 limit", failures);
    }
    // Findings from content-stream execution use the same rule ids as the object-walk checks
    // above, so one rule id can be reported from both sources.
    located(content.integer_range, "PDFA1B-INTEGER-RANGE-001", failures);
    if (pdfa1) {
        // The content real-range check runs only for PDF/A-1. PDF/A-2/3 instead get the
        // object-level minimum check below.
        located(content.real_range_pdfa1, "PDFA1B-REAL-RANGE-001", failures);
        located(content.string_length_pdfa1, "PDFA1B-STRING-LENGTH-001", failures);
    } else {
        located(content.string_length_pdfa23, "PDFA1B-STRING-LENGTH-001", failures);
        counted(limits.reals_below_minimum, "PDFA1B-REAL-MINIMUM-001",
                "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum", failures);
    }
    // The indirect-object count is checked for every profile.
    single(limits.indirect_object_limit_exceeded, "PDFA1B-INDIRECT-OBJECT-COUNT-001",
           "the document exceeds the 8,388,607 indirect-object PDF/A-1 limit", failures);
}

void validate_stream_safety(ValidationProfile profile, const stream_safety::StreamSafetySummary& streams,
                            const model::InspectionSummary& summary, Failures& failures) {
    const bool pdfa1 = is_pdfa1(profile);
    const content_support::ContentExecutionSummary& content = summary.content;
    // External stream data is checked for every profile.
    external_data_rule(streams.external_data_streams, failures);
    // PDF/A-2/3 check permitted filters, signatures and inline-image filters. PDF/A-1 instead
    // checks LZW and cross-reference streams.
    if (!pdfa1) {
        counted(streams.non_pdfa2_filter_streams, "PDFA1B-STREAM-FILTER-001",
                "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including LZWDecode",
                failures);
        counted(streams.signature_byte_range_gaps, "PDFA1B-SIGNATURE-BYTERANGE-001",
                "a signature /ByteRange does not cover the complete PDF except for its signature contents", failures);
        counted(streams.signatures_without_certificate, "PDFA1B-SIGNATURE-CERTIFICATE-001",
                "a parsed PKCS#7 signature does not contain a signing certificate", failures);
        counted(streams.signatures_without_single_signer, "PDFA1B-SIGNATURE-SIGNER-COUNT-001",
                "a parsed PKCS#7 signature does not contain exactly one signer", failures);
        // The text from the content summary begins the message as its subject.
        if (content.forbidden_inline_filter)
            single(true, "PDFA1B-INLINE-IMAGE-FILTER-001",
                   *content.forbidden_inline_filter + " declares a filter that PDF/A-2 and PDF/A-3 do not permit",
                   failures);
    } else {
        counted(streams.lzw_streams, "PDFA1B-STREAM-LZW-001", "a parsed stream declares the forbidden LZWDecode filter",
                failures);
        // Either the flag or a listed xref stream raises the failure. With the flag set and no
        // listed stream, or with several listed, no object is named.
        if (streams.uses_xref_stream || !streams.xref_streams.empty()) {
            const std::optional<PdfObjectId> object = streams.xref_streams.size() == 1
                                                          ? std::optional<PdfObjectId>(streams.xref_streams.front())
                                                          : std::nullopt;
            failures.push_back(
                failure("PDFA1B-XREF-STREAM-001", kConformance, "the document contains an xref stream", object));
        }
    }
    // Object-level and content-stream hex problems share one failure per rule, with no object.
    single(streams.hex_string_odd_length || content.odd_hex_string, "PDFA1B-HEX-STRING-LENGTH-001",
           "a hexadecimal string contains an odd number of non-whitespace characters", failures);
    single(streams.hex_string_invalid_character || content.invalid_hex_string, "PDFA1B-HEX-STRING-CHARACTERS-001",
           "a hexadecimal string contains a non-hexadecimal character", failures);
    // Subsection spacing is checked for PDF/A-1 only. The remaining cross-reference,
    // object-syntax, length and EOL checks run for every profile.
    if (pdfa1)
        single(streams.xref_subsection_spacing_invalid, "PDFA1B-XREF-SUBSECTION-SPACING-001",
               "an xref subsection header does not separate its numbers with one SPACE character", failures);
    single(streams.xref_eol_invalid, "PDFA1B-XREF-EOL-001", "the xref keyword is not followed by exactly one EOL marker",
           failures);
    single(streams.indirect_object_syntax_invalid, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001",
           "an indirect object header or endobj keyword has invalid PDF/A-1 spacing", failures);
    counted(streams.length_mismatches, "PDFA1B-STREAM-LENGTH-001", "a stream /Length does not match its raw content length",
            failures);
    counted(streams.eol_violations, "PDFA1B-STREAM-EOL-001", "a stream has invalid EOL markers around stream data",
            failures);
}

}  // namespace lumret::validation

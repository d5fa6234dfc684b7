#pragma once
// The front door of the engine and its rule catalogue.
//
// The entry functions read and load a document, run every inspection, pick
// the profile (given, or declared in the document's XMP) and hand the
// findings to the rule catalogue, which turns them into rule failures for
// that profile and finishes the report.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "inspection_summary.h"
#include "model.h"
#include "platform/result.h"
#include "report.h"
#include "syntax.h"

namespace lumret::validation {

using error::ValidationError;
using report::RuleFailure;
using report::ValidationFailure;
using report::ValidationReport;
using Failures = std::vector<ValidationFailure>;

// The answer of the two compliance functions.
struct ComplianceResult {
    ValidationProfile profile = ValidationProfile::PdfA1b;  // the given or the declared one
    bool is_compliant = false;

    friend bool operator==(const ComplianceResult&, const ComplianceResult&) = default;
};

// ---------------------------------------------------------------------------
// Entry functions. A profile that is not given is taken from the document's
// XMP identification; a document that declares none is validated against
// `default_profile` when there is one (else MissingProfile). The declared
// profile is settled right after loading, before the syntax scan and the
// inspections, so a refused document costs a load only. Inputs are
// borrowed; nothing is kept after the call.

Result<ValidationReport, ValidationError> validate_pdf(std::string_view path, std::optional<ValidationProfile> profile,
                                                       const model::SafetyLimits& limits,
                                                       std::optional<ValidationProfile> default_profile = {});
Result<ComplianceResult, ValidationError> is_pdf_compliant(std::string_view path,
                                                           std::optional<ValidationProfile> profile,
                                                           const model::SafetyLimits& limits,
                                                           std::optional<ValidationProfile> default_profile = {});
Result<ValidationReport, ValidationError> validate_pdf_bytes(std::string_view bytes,
                                                             std::optional<ValidationProfile> profile,
                                                             const model::SafetyLimits& limits,
                                                             std::optional<ValidationProfile> default_profile = {});
Result<ComplianceResult, ValidationError> is_pdf_compliant_bytes(std::string_view bytes,
                                                                 std::optional<ValidationProfile> profile,
                                                                 const model::SafetyLimits& limits,
                                                                 std::optional<ValidationProfile> default_profile = {});
// The whole validation of a byte buffer; also validates embedded PDF files.
Result<ValidationReport, ValidationError> validate_bytes_with_mode(std::string_view bytes,
                                                                   std::optional<ValidationProfile> profile,
                                                                   const model::SafetyLimits& limits,
                                                                   std::optional<ValidationProfile> default_profile = {});

// One report per profile of `profiles`, in that order; with no list, one per
// part the document declares (its PDF/A part, then its PDF/UA part), or
// `default_profile` for a document that declares none. The document is
// loaded, scanned and inspected once: no inspection depends on the profile,
// only the rule catalogue does. Each report equals what `validate_pdf` gives
// for its profile; an error is the one `validate_pdf` would give (for the
// first profile refused, in list order). An empty list gives no report and
// reads nothing.
Result<std::vector<ValidationReport>, ValidationError> validate_pdf_profiles(
    std::string_view path, const std::optional<std::vector<ValidationProfile>>& profiles,
    const model::SafetyLimits& limits, std::optional<ValidationProfile> default_profile = {});
Result<std::vector<ValidationReport>, ValidationError> validate_pdf_bytes_profiles(
    std::string_view bytes, const std::optional<std::vector<ValidationProfile>>& profiles,
    const model::SafetyLimits& limits, std::optional<ValidationProfile> default_profile = {});

// The verdict on an embedded document: `judge`'s answer for `data`, unless a
// document of the same content (its length and SHA-256 digest) was judged
// earlier in the same outermost validation at a nesting level where the
// same validations run and are refused as here; that answer is then given
// without judging again. So a verdict never depends on the order in which
// copies of a document are met.
bool embedded_document_verdict(std::string_view data, const std::function<bool()>& judge);

// The profile the document's XMP identification schemas declare.
Result<ValidationProfile, ValidationError> declared_profile(const model::PdfDocument& document);
// Every part the identification schemas declare: the PDF/A profile, then the
// PDF/UA profile, either alone, or both for a document that declares both.
// Errors as `declared_profile`'s, except that declaring both is no error.
Result<std::vector<ValidationProfile>, ValidationError> declared_profiles(const model::PdfDocument& document);

// True when the document already fails `profile` on its header, trailer
// identifier, encryption, catalog, metadata stream, XMP or identification.
bool has_preflight_failure(const model::PdfDocument& document, const syntax::HeaderSummary& header,
                           ValidationProfile profile);

// Reads a whole file through one handle, never more than `max_input_size`
// bytes plus one: a larger file, or an endless one such as a pipe or a
// device, gives InputTooLarge. Nothing is read when the file's size is
// already known to be too large.
Result<std::string, ValidationError> read_input_file(std::string_view path, uint64_t max_input_size);

// ---------------------------------------------------------------------------
// Rule catalogue

// Turns the findings into the report for `profile` (one of the implemented
// profiles). With `stop_at_first_failure` it returns at the first stop point
// that finds a failure, holding exactly the failures of that rule group.
// The summary is only read, so one inspection serves several profiles.
ValidationReport validate_document(model::PdfDocument document, const model::InspectionSummary& summary,
                                   ValidationProfile profile, bool stop_at_first_failure);

bool is_implemented(ValidationProfile profile);

// What each rule requires, for people reading a report: the topic it belongs
// to and a sentence. Rules are listed once, under the identifiers written
// here (a rule shared by PDF/A-2 and PDF/A-3 under its PDF/A-1 prefix, as
// finish_report renames it), in catalogue order.
struct RuleDescription {
    std::string_view rule_id;
    std::string_view topic;
    std::string_view description;
};
std::span<const RuleDescription> rule_descriptions();

// Profile sets of the rule tables.
bool is_pdfa(ValidationProfile profile);                   // 1b 1a 2b 2a 2u 3b 3a 3u
bool is_pdfa1(ValidationProfile profile);                  // 1b 1a
bool is_pdfa23(ValidationProfile profile);                 // 2b 2a 2u 3b 3a 3u
bool is_pdfa2(ValidationProfile profile);                  // 2b 2a 2u
bool is_pdfa3(ValidationProfile profile);                  // 3b 3a 3u
bool is_level_a(ValidationProfile profile);                // 1a 2a 3a
bool is_level_a_or_u(ValidationProfile profile);           // 1a 2a 2u 3a 3u
bool is_pdfa23_level_a_or_u(ValidationProfile profile);    // 2a 2u 3a 3u
bool is_pdfa23_level_a(ValidationProfile profile);         // 2a 3a

// "None", or "Some(" the quoted text ")".
std::string optional_text(const std::optional<std::string>& text);

// File-structure and metadata rule groups, defined beside their rule tables
// in validation_file_structure.cpp and validation_metadata.cpp.
void validate_header(ValidationProfile profile, const syntax::HeaderSummary& header, Failures& failures);
void validate_output_intents(ValidationProfile profile, const model::PdfDocument& document, Failures& failures);
void validate_pdf_specifications(ValidationProfile profile, const report::FindingList& name_tree_findings,
                                 const report::FindingList& action_findings, Failures& failures);
void validate_object_limits(ValidationProfile profile, const object_limits::ObjectLimitsSummary& limits,
                            const model::InspectionSummary& summary, Failures& failures);
void validate_stream_safety(ValidationProfile profile, const stream_safety::StreamSafetySummary& streams,
                            const model::InspectionSummary& summary, Failures& failures);
// The metadata steps, in catalogue order: the metadata stream's structure,
// its filter, the XMP parse error, the packet and schema rules (only with
// XMP), the identification schema, the identification part and conformance
// (only with XMP holding that schema), and the information dictionary
// (PDF/A-1 only).
void validate_metadata_stream(const model::PdfDocument& document, Failures& failures);
void validate_metadata_filter(const model::PdfDocument& document, Failures& failures);
void validate_xmp_parse(const model::PdfDocument& document, Failures& failures);
void validate_xmp_packet(ValidationProfile profile, const model::PdfDocument& document, Failures& failures);
void validate_identification_schema(const model::PdfDocument& document, Failures& failures);
void validate_identification_values(ValidationProfile profile, const model::PdfDocument& document,
                                    Failures& failures);
void validate_info_consistency(const model::PdfDocument& document, Failures& failures);

// Colour, graphics and XObject rules.
std::optional<std::string> pdfa_output_color_space(const model::OutputIntentsSummary& output_intents);
void validate_icc_based(ValidationProfile profile, const icc_based::IccBasedSummary& icc, Failures& failures);
void validate_device_color_spaces(const std::optional<std::string>& output_color_space,
                                  const icc_based::IccBasedSummary& icc, Failures& failures);
void validate_xobjects(ValidationProfile profile, const xobject::XObjectSummary& xobjects, Failures& failures);
void validate_graphics(ValidationProfile profile, const graphics::GraphicsSummary& graphics,
                       const model::InspectionSummary& summary, const std::optional<std::string>& output_color_space,
                       Failures& failures);

// Structure, annotation, action, form and document-feature rules.
void validate_tagged_document(const document_features::DocumentFeatureSummary& features, Failures& failures);
void validate_structure_tree(const document_features::DocumentFeatureSummary& features, Failures& failures);
void validate_language(ValidationProfile profile, const model::InspectionSummary& summary, Failures& failures);
void validate_annotations(const std::optional<std::string>& output_color_space, ValidationProfile profile,
                          const annotations::AnnotationSummary& annotations, Failures& failures);
void validate_actions(ValidationProfile profile, const actions::ActionSummary& actions, Failures& failures);
void validate_forms(const forms::FormSummary& forms, Failures& failures);
void validate_document_features(ValidationProfile profile, const document_features::DocumentFeatureSummary& features,
                                const report::FindingList& action_file_spec_f_and_uf, Failures& failures);
void validate_unicode_names(ValidationProfile profile, const model::InspectionSummary& summary,
                            Failures& failures);

// Font rules.
void validate_font_dictionaries(ValidationProfile profile, const font_embedding::FontEmbeddingSummary& fonts,
                                Failures& failures);
void validate_font_unicode(ValidationProfile profile, const font_embedding::FontEmbeddingSummary& fonts,
                           Failures& failures);
void validate_font_embedding(const report::FindingList& unembedded_fonts, Failures& failures);

// PDF/UA-1 catalog rules.
void validate_viewer_preferences(const document_features::DocumentFeatureSummary& features, Failures& failures);
void validate_mark_info(const document_features::DocumentFeatureSummary& features, Failures& failures);
void validate_suspects(const document_features::DocumentFeatureSummary& features, Failures& failures);
void validate_struct_tree_root_presence(const document_features::DocumentFeatureSummary& features,
                                        Failures& failures);

}  // namespace lumret::validation

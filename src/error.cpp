/*
 * Turns the error values declared in error.h into their fixed English messages. Each message
 * function switches on the error's kind and fills in the count, limit or text that the kind
 * carries. A ValidationError of kind Pdf hands off to the PdfError message. An Io error uses
 * os_error_text when it carries an error number. Refusals of bounds that grow with the configured
 * limits end with a suffix that names the limit to raise.
 */
#include "error.h"

#include <cstring>

#include "report.h"

namespace lumret::error {

namespace {

// The bounds of our own grow with these limits (`work_budget::scaled`): each
// refusal by one names the limit a caller raises to get past it.
constexpr const char* kLiftedByObjects = "; raise max_object_count to lift it";
constexpr const char* kLiftedByContent = "; raise max_total_decoded_content_size to lift it";
// Appended only to the work-budget message, since that refusal names both limits.
constexpr const char* kLiftedByEither = "; raise max_total_decoded_content_size or max_object_count to lift it";

}  // namespace

std::string message(const PdfError& e) {
    // Both numbers are formatted up front, and kinds that print neither ignore them. For example,
    // InputTooLarge with count 5000 and limit 4096 reads "input is 5000 bytes, exceeding the
    // 4096-byte limit".
    const std::string count = std::to_string(e.count);
    const std::string limit = std::to_string(e.limit);
    switch (e.kind) {
    case PdfErrorKind::InputTooLarge: return "input is " + count + " bytes, exceeding the " + limit + "-byte limit";
    case PdfErrorKind::Parse: return "PDF parser rejected the input: " + e.text;
    case PdfErrorKind::TooManyObjects: return "PDF contains " + count + " objects, exceeding the " + limit + "-object limit";
    case PdfErrorKind::TooManyIndirectObjects:
        return "PDF contains " + count + " indirect objects, exceeding the PDF/A-1 limit of " + limit;
    case PdfErrorKind::ReferenceTooDeep: return "reference chain exceeds the configured depth of " + limit;
    case PdfErrorKind::UnexpectedObjectType: return "required object has an unexpected type: " + e.text;
    case PdfErrorKind::XmpStreamTooLarge: return "XMP metadata stream exceeds the decoded-size limit: " + e.text;
    case PdfErrorKind::IccStreamTooLarge: return "ICC profile stream exceeds the decoded-size limit: " + e.text;
    case PdfErrorKind::ContentStreamTooLarge: return "a content stream exceeds the decoded-size limit of " + limit + " bytes";
    case PdfErrorKind::TotalContentTooLarge:
        return "content streams exceed the total decoded-size limit of " + limit + " bytes";
    case PdfErrorKind::WorkBudgetExceeded:
        // e.text names the pass that ran the budget out, so the message says which pass stopped.
        return "the validation's work budget of " + limit + " units is exhausted by " + e.text + kLiftedByEither;
    case PdfErrorKind::FontProgramTooLarge:
        return "embedded font program exceeds the decoded-size limit of " + limit + " bytes";
    case PdfErrorKind::XfaStreamTooLarge: return "an XFA stream exceeds the decoded-size limit of " + limit + " bytes";
    case PdfErrorKind::XfaNestingTooDeep: return "an XFA packet nests elements deeper than the limit of " + limit;
    case PdfErrorKind::XfaTooManyAttributes:
        return "an XFA packet has more attributes or namespace declarations than the limit of " + limit;
    case PdfErrorKind::ObjectsTooLarge:
        return "parsed PDF objects exceed the memory limit of " + limit + " bytes" + kLiftedByObjects;
    case PdfErrorKind::MarkedContentTooDeep:
        return "marked content nests more than " + limit + " distinct open sequences";
    case PdfErrorKind::ContentMemoryExceeded:
        return "content execution exceeds the memory limit of " + limit + " bytes" + kLiftedByContent;
    }
    // Reached only for a kind value outside the named enumerators, which gets an empty message.
    return {};
}

std::string os_error_text(int error_number) {
    // strerrordesc_np ignores the locale, so messages read the same everywhere.
    const char* description = strerrordesc_np(error_number);
    // A number with no description, such as 9999, gives "Unknown error 9999 (os error 9999)".
    std::string text = description ? description : "Unknown error " + std::to_string(error_number);
    return text + " (os error " + std::to_string(error_number) + ")";
}

std::string message(const ValidationError& e) {
    switch (e.kind) {
    case ValidationErrorKind::Io:
        // An os_error of 0 marks an error without a number, as io_described builds, so its text is
        // used instead.
        return "could not read input: " + (e.os_error != 0 ? os_error_text(e.os_error) : e.text);
    case ValidationErrorKind::Pdf: return message(e.pdf);
    case ValidationErrorKind::MissingProfile:
        return "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile";
    case ValidationErrorKind::InvalidProfileDeclaration:
        return "document has an invalid validation profile declaration: " + e.text;
    case ValidationErrorKind::UnimplementedProfile:
        // display_name comes from report.h, where the profile names are defined.
        return "validation profile " + std::string(validation::display_name(e.profile)) + " is not implemented yet";
    }
    return {};
}

}  // namespace lumret::error

#pragma once
// Fatal errors of loading and inspecting a document. Errors are values:
// they are returned, never thrown, and each has one fixed English message.

#include <cstdint>
#include <string>

namespace lumret::validation {
// Defined with its names in report.h; declared here so an error can carry one.
enum class ValidationProfile : uint8_t;
}  // namespace lumret::validation

namespace lumret::error {

enum class PdfErrorKind : uint8_t {
    InputTooLarge,           // count = input size, limit
    Parse,                   // text = the reader's error
    TooManyObjects,          // count, limit
    TooManyIndirectObjects,  // count, limit
    ReferenceTooDeep,        // limit
    UnexpectedObjectType,    // text = a fixed description
    XmpStreamTooLarge,       // text = the decoder's error
    IccStreamTooLarge,       // text = the decoder's error
    ContentStreamTooLarge,   // limit
    TotalContentTooLarge,    // limit
    WorkBudgetExceeded,      // limit = the run's work budget, text = the pass that ran it out
    FontProgramTooLarge,     // limit
    XfaStreamTooLarge,       // limit
    XfaNestingTooDeep,       // limit
    XfaTooManyAttributes,    // limit
    ObjectsTooLarge,         // limit = the memory allowed for the parsed objects, in bytes
    MarkedContentTooDeep,    // limit = distinct open marked-content sequences
    ContentMemoryExceeded,   // limit = the memory allowed for what content execution holds, in bytes
};

struct PdfError {
    PdfErrorKind kind = PdfErrorKind::Parse;
    uint64_t count = 0;
    uint64_t limit = 0;
    std::string text;

    static PdfError input_too_large(uint64_t size, uint64_t limit) { return {PdfErrorKind::InputTooLarge, size, limit, {}}; }
    static PdfError parse(std::string reader_error) { return {PdfErrorKind::Parse, 0, 0, std::move(reader_error)}; }
    static PdfError too_many_objects(uint64_t count, uint64_t limit) { return {PdfErrorKind::TooManyObjects, count, limit, {}}; }
    static PdfError too_many_indirect_objects(uint64_t count, uint64_t limit) { return {PdfErrorKind::TooManyIndirectObjects, count, limit, {}}; }
    static PdfError reference_too_deep(uint64_t limit) { return {PdfErrorKind::ReferenceTooDeep, 0, limit, {}}; }
    static PdfError unexpected_object_type(std::string description) { return {PdfErrorKind::UnexpectedObjectType, 0, 0, std::move(description)}; }
    static PdfError xmp_stream_too_large(std::string decoder_error) { return {PdfErrorKind::XmpStreamTooLarge, 0, 0, std::move(decoder_error)}; }
    static PdfError icc_stream_too_large(std::string decoder_error) { return {PdfErrorKind::IccStreamTooLarge, 0, 0, std::move(decoder_error)}; }
    static PdfError content_stream_too_large(uint64_t limit) { return {PdfErrorKind::ContentStreamTooLarge, 0, limit, {}}; }
    static PdfError total_content_too_large(uint64_t limit) { return {PdfErrorKind::TotalContentTooLarge, 0, limit, {}}; }
    static PdfError work_budget_exceeded(uint64_t budget, std::string pass) {
        return {PdfErrorKind::WorkBudgetExceeded, 0, budget, std::move(pass)};
    }
    static PdfError font_program_too_large(uint64_t limit) { return {PdfErrorKind::FontProgramTooLarge, 0, limit, {}}; }
    static PdfError xfa_stream_too_large(uint64_t limit) { return {PdfErrorKind::XfaStreamTooLarge, 0, limit, {}}; }
    static PdfError xfa_nesting_too_deep(uint64_t limit) { return {PdfErrorKind::XfaNestingTooDeep, 0, limit, {}}; }
    static PdfError xfa_too_many_attributes(uint64_t limit) {
        return {PdfErrorKind::XfaTooManyAttributes, 0, limit, {}};
    }
    static PdfError objects_too_large(uint64_t limit) { return {PdfErrorKind::ObjectsTooLarge, 0, limit, {}}; }
    static PdfError marked_content_too_deep(uint64_t limit) {
        return {PdfErrorKind::MarkedContentTooDeep, 0, limit, {}};
    }
    static PdfError content_memory_exceeded(uint64_t limit) {
        return {PdfErrorKind::ContentMemoryExceeded, 0, limit, {}};
    }

    friend bool operator==(const PdfError&, const PdfError&) = default;
};

// The error's message.
std::string message(const PdfError& error);

enum class ValidationErrorKind : uint8_t {
    Io,                         // os_error and/or text = the system's error
    Pdf,                        // pdf
    MissingProfile,
    InvalidProfileDeclaration,  // text = what is wrong with the declaration
    UnimplementedProfile,       // profile
};

// The error of one whole validation call.
struct ValidationError {
    ValidationErrorKind kind = ValidationErrorKind::MissingProfile;
    PdfError pdf;
    // Io: the error number (0 when the error has none); its description is
    // then the C library's text for the number, else `text`.
    int os_error = 0;
    std::string text;
    validation::ValidationProfile profile{};

    static ValidationError io(int error_number) { return {ValidationErrorKind::Io, {}, error_number, {}, {}}; }
    static ValidationError io_described(std::string description) {
        return {ValidationErrorKind::Io, {}, 0, std::move(description), {}};
    }
    static ValidationError from_pdf(PdfError error) { return {ValidationErrorKind::Pdf, std::move(error), 0, {}, {}}; }
    static ValidationError missing_profile() { return {ValidationErrorKind::MissingProfile, {}, 0, {}, {}}; }
    static ValidationError invalid_profile_declaration(std::string what) {
        return {ValidationErrorKind::InvalidProfileDeclaration, {}, 0, std::move(what), {}};
    }
    static ValidationError unimplemented_profile(validation::ValidationProfile profile) {
        return {ValidationErrorKind::UnimplementedProfile, {}, 0, {}, profile};
    }

    friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// The error's message; for Pdf exactly the inner error's message.
std::string message(const ValidationError& error);

// "{description} (os error {n})", the description in the C locale so the
// text does not depend on the process's locale.
std::string os_error_text(int error_number);

}  // namespace lumret::error

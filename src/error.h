#pragma once
// Fatal errors of loading and inspecting a document. Errors are values:
// they are returned, never thrown, and each has one fixed English message.

#include <cstdint>
#include <string>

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
    FontProgramTooLarge,     // limit
    XfaStreamTooLarge,       // limit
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
    static PdfError font_program_too_large(uint64_t limit) { return {PdfErrorKind::FontProgramTooLarge, 0, limit, {}}; }
    static PdfError xfa_stream_too_large(uint64_t limit) { return {PdfErrorKind::XfaStreamTooLarge, 0, limit, {}}; }

    friend bool operator==(const PdfError&, const PdfError&) = default;
};

// The error's message.
std::string message(const PdfError& error);

}  // namespace lumret::error

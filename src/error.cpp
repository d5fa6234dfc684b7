#include "error.h"

namespace lumret::error {

std::string message(const PdfError& e) {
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
    case PdfErrorKind::FontProgramTooLarge:
        return "embedded font program exceeds the decoded-size limit of " + limit + " bytes";
    case PdfErrorKind::XfaStreamTooLarge: return "an XFA stream exceeds the decoded-size limit of " + limit + " bytes";
    }
    return {};
}

}  // namespace lumret::error

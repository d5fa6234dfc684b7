#include "inspection_summary.h"

#include "unicode_names.h"

namespace lumret::model {

namespace {

// Moves an inspection's summary into `slot`, or hands its error on.
template <class T>
bool take(Result<T, error::PdfError>& result, T& slot, std::optional<error::PdfError>& error) {
    if (!result) {
        error = std::move(result).error();
        return false;
    }
    slot = std::move(result).value();
    return true;
}

// Steps 1 to 13 over an unencrypted document. The order follows the data:
// the structure walk feeds the content pass and the annotation checks, and
// the content pass feeds the colour, XObject, graphics and font inspections.
std::optional<error::PdfError> run_inspections(const pdf::Document& pdf,
                                               const std::vector<page_tree::PageEntry>& pages,
                                               std::string_view bytes, const SafetyLimits& limits,
                                               const syntax::SyntaxSummary& syntax, DecodedIccHeaders& icc_headers,
                                               InspectionSummary& summary) {
    std::optional<error::PdfError> error;
    auto features = document_features::inspect(pdf, pages, limits);
    if (!take(features, summary.document_features, error)) return error;

    {
        // Lives for the content pass only, its one writer: the later passes
        // decode what they read themselves.
        content_support::DecodedStreamCache decoded_streams;
        auto content = content_support::execute_content(
            pdf, pages, decoded_streams, summary.document_features.marked_content_references, limits);
        if (!take(content, summary.content, error)) return error;
    }

    auto icc = icc_based::inspect(pdf, summary.content, limits, &icc_headers);
    if (!take(icc, summary.icc_based, error)) return error;
    auto xobjects = xobject::inspect(pdf, summary.content, limits);
    if (!take(xobjects, summary.xobjects, error)) return error;
    auto graphics = graphics::inspect(pdf, summary.content, pages, limits);
    if (!take(graphics, summary.graphics, error)) return error;
    auto actions = actions::inspect(pdf, pages, limits);
    if (!take(actions, summary.actions, error)) return error;
    auto forms = forms::inspect(pdf, pages, limits);
    if (!take(forms, summary.forms, error)) return error;
    auto annotations =
        annotations::inspect(pdf, pages, summary.document_features.has_catalog_lang, limits);
    if (!take(annotations, summary.annotations, error)) return error;

    summary.object_limits = syntax.object_limits;
    // Read as the byte scan reads it: up to the end of the end marker's line.
    auto streams = stream_safety::inspect(pdf, limits, pdf::through_end_marker_line(bytes), syntax);
    if (!take(streams, summary.stream_safety, error)) return error;
    auto names = unicode_names::inspect(pdf, pages, limits);
    if (!take(names, summary.unicode_name_failures, error)) return error;
    auto fonts = font_embedding::inspect(pdf, summary.content, limits);
    if (!take(fonts, summary.fonts, error)) return error;
    return std::nullopt;
}

}  // namespace

Result<InspectedDocument, error::PdfError> into_inspections_with_syntax(ValidationPreparation preparation,
                                                                        std::string_view bytes,
                                                                        const SafetyLimits& limits,
                                                                        syntax::SyntaxSummary syntax) {
    InspectionSummary summary;
    summary.header = syntax.header;
    // An encrypted document is judged on its header alone: nothing else in
    // it can be read reliably. Object-limit findings stay empty as well.
    if (preparation.document.encrypt_dictionary_present)
        return InspectedDocument{std::move(preparation.document), std::move(summary)};

    const std::vector<page_tree::PageEntry> no_pages;
    const auto& pages = preparation.pages ? *preparation.pages : no_pages;
    if (auto error = run_inspections(preparation.pdf, pages, bytes, limits, syntax, preparation.icc_headers, summary))
        return fail(std::move(*error));
    return InspectedDocument{std::move(preparation.document), std::move(summary)};
}

}  // namespace lumret::model

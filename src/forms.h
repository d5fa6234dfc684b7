#pragma once
// Interactive forms: /AcroForm entries, the field tree and Widget annotations.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::forms {

using report::RuleFailure;

struct FormSummary {
    report::FindingList need_appearances;
    report::FindingList widget_appearance;
    report::FindingList widget_tu_alt;
    report::FindingList widget_form_tag;
    report::FindingList field_tu_language;
    report::FindingList dynamic_xfa;
};

// The catalog's /AcroForm, its field tree and every page's Widget annotations.
Result<FormSummary, error::PdfError> inspect(const pdf::Document& document,
                                             const std::vector<page_tree::PageEntry>& pages,
                                             const model::SafetyLimits& limits);

// Called once per field: (field dictionary, label, identifier when reached
// through a reference, depth from 0 at /Fields).
using FieldVisitor = std::function<std::optional<error::PdfError>(
    const pdf::Dictionary& field, const std::string& label, std::optional<model::PdfObjectId> id, uint64_t depth)>;

// Walks /Fields of a form dictionary and the /Kids below, visiting each
// field object once. Kids without /T are widgets, not fields, and are not
// descended into. The field tree may be no deeper than `max_reference_depth`,
// and no more than `max_object_count` fields are visited.
std::optional<error::PdfError> for_each_form_field(const pdf::Document& document, const pdf::Dictionary& form,
                                                   uint64_t max_reference_depth, uint64_t max_object_count,
                                                   const FieldVisitor& visitor);

// The dynamic-render search follows elements nested this deep. The parser
// keeps each open element (about 150 bytes) until it closes, so the bound
// holds a packet that only opens elements to about 10 MB; real packets nest
// a few dozen levels. Deeper nesting ends the validation with an error
// naming the bound: read as malformed, it would hide a declaration.
inline constexpr uint32_t kMaxXfaNestingDepth = 65536;
// Attributes and namespace declarations of one packet, together. The
// parser interns each distinct attribute name and holds the attributes of
// a start tag at once, and binds each declared prefix: up to about 350
// bytes and 4 microseconds each (a declaration costs more than an
// attribute, and prefixed attributes more with every prefix bound).
// Counted before the packet is parsed, and each charged to the budget.
inline constexpr uint64_t kMaxXfaAttributes = 500000;

// Whether the /XFA value (a stream, or an array of packet names and streams)
// declares a dynamic form. Only an XFA stream larger than
// `max_decoded_stream_size` once decoded, a packet past the nesting or
// attribute bound of the search, and resolution errors, fail.
Result<bool, error::PdfError> xfa_is_dynamic(const pdf::Document& document, const pdf::Object* xfa,
                                             uint64_t max_decoded_stream_size, uint64_t max_reference_depth);

// Whether one XFA packet declares dynamicRender "required". Undecodable
// data, text that is not UTF-8 and malformed XML are simply not dynamic;
// nesting is followed to the bound of the search, which is no reason to
// refuse the text.
Result<bool, error::PdfError> xfa_stream_is_dynamic(const pdf::Document& document, const pdf::StreamBody& stream,
                                                    uint64_t max_decoded_stream_size);

// Whether the widget's field (or the widget) carries, or inherits, a
// non-empty /TU.
Result<bool, error::PdfError> widget_has_non_empty_tu(const pdf::Document& document, const pdf::Dictionary& widget,
                                                      const model::SafetyLimits& limits);

// An integer or a real as a double.
std::optional<double> object_number(const pdf::Object& value);

}  // namespace lumret::forms

#pragma once
// Name encodings: font /BaseFont names and colourant names reachable from
// page resources that are not valid UTF-8.

#include <vector>

#include "error.h"
#include "model.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::unicode_names {

// Walks everything reachable from each page's inherited /Resources, each
// indirect object once per call, no deeper than `max_reference_depth`
// levels below /Resources (deeper ends the call with ReferenceTooDeep).
// A finding carries the identifier of the last reference followed to reach
// the name, or the page's own identifier above the first one (none for a
// page written inline). Read as sorted: the least finding first.
Result<report::FindingList, error::PdfError> inspect(
    const pdf::Document& document, const std::vector<page_tree::PageEntry>& pages,
    const model::SafetyLimits& limits);

}  // namespace lumret::unicode_names

#pragma once
// The document catalog, reached through the trailer's /Root.

#include <cstdint>
#include <optional>

#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "platform/result.h"

namespace lumret::catalog {

// The catalog dictionary: /Root must be a reference to a dictionary (not a
// stream) whose /Type is the direct name Catalog; otherwise nullptr. Only a
// cyclic or too deep /Root chain is an error.
Result<const pdf::Dictionary*, error::PdfError> resolve_catalog(const pdf::Document& document,
                                                                const model::SafetyLimits& limits);

// The trailer's /Root when it is an indirect reference. Never resolves.
std::optional<model::PdfObjectId> root_reference_id(const pdf::Document& document);

}  // namespace lumret::catalog

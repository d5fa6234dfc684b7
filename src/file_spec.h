#pragma once
// File specifications: whether one embeds a file through an /EF entry.

#include <optional>
#include <string_view>

#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::file_spec {

using report::RuleFailure;

// One finding "{subject} contains an EF entry" when the file specification
// `value` (as found in its container, unresolved) is a dictionary, or a
// stream, with /EF present and not a direct null; the finding carries the
// value's identifier when it is a reference. Strings, other types and
// missing objects give nothing. Only a too-deep or circular chain fails.
Result<std::optional<RuleFailure>, error::PdfError> inspect(const pdf::Document& document, const pdf::Object& value,
                                                            const model::SafetyLimits& limits,
                                                            std::string_view subject);

}  // namespace lumret::file_spec

#pragma once
// Colour-space inspection: ICC profiles in use, first uses of the device
// colour families, DeviceN components and colorants, Separation consistency.

#include <optional>
#include <string>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::icc_based {

using report::RuleFailure;

struct IccBasedSummary {
    std::vector<RuleFailure> icc_profile_pdfa1;
    std::vector<RuleFailure> icc_profile_pdfa23;
    std::vector<RuleFailure> icc_components;
    std::optional<std::string> device_gray_use;
    std::optional<std::string> device_rgb_use;
    std::optional<std::string> device_cmyk_use;
    std::vector<RuleFailure> devicen_components_pdfa1;
    std::vector<RuleFailure> devicen_components;
    std::vector<RuleFailure> devicen_colorants;
    std::vector<RuleFailure> separation_consistency;
};

Result<IccBasedSummary, error::PdfError> inspect(const pdf::Document& document,
                                                 const content_support::ContentExecutionSummary& content,
                                                 const model::SafetyLimits& limits);

}  // namespace lumret::icc_based

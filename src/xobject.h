#pragma once
// XObject inspection: image and form dictionaries and JPEG 2000 headers of
// the XObjects that content reached.

#include <vector>

#include "content_support.h"
#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"

namespace lumret::xobject {

using report::RuleFailure;

struct XObjectSummary {
    std::vector<RuleFailure> image_alternates;
    std::vector<RuleFailure> image_opi;
    std::vector<RuleFailure> image_interpolate;
    std::vector<RuleFailure> image_bits_per_component_pdfa1;
    std::vector<RuleFailure> image_bits_per_component;
    std::vector<RuleFailure> jpeg2000_channels;
    std::vector<RuleFailure> jpeg2000_color_specs;
    std::vector<RuleFailure> jpeg2000_color_method;
    std::vector<RuleFailure> jpeg2000_color_space;
    std::vector<RuleFailure> jpeg2000_bit_depth;
    std::vector<RuleFailure> image_mask_bits_per_component;
    std::vector<RuleFailure> form_opi;
    std::vector<RuleFailure> form_postscript;
    std::vector<RuleFailure> form_reference;
    std::vector<RuleFailure> postscript_xobject;
};

Result<XObjectSummary, error::PdfError> inspect(const pdf::Document& document,
                                                const content_support::ContentExecutionSummary& content,
                                                const model::SafetyLimits& limits);

}  // namespace lumret::xobject

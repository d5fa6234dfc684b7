#pragma once
// XObject inspection: image and form dictionaries and JPEG 2000 headers of
// the XObjects that content reached.

#include <cstdint>
#include <optional>
#include <string_view>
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
    report::FindingList image_alternates;
    report::FindingList image_opi;
    report::FindingList image_interpolate;
    report::FindingList image_bits_per_component_pdfa1;
    report::FindingList image_bits_per_component;
    report::FindingList jpeg2000_channels;
    report::FindingList jpeg2000_color_specs;
    report::FindingList jpeg2000_color_method;
    report::FindingList jpeg2000_color_space;
    report::FindingList jpeg2000_bit_depth;
    report::FindingList image_mask_bits_per_component;
    report::FindingList form_opi;
    report::FindingList form_postscript;
    report::FindingList form_reference;
    report::FindingList postscript_xobject;
};

Result<XObjectSummary, error::PdfError> inspect(const pdf::Document& document,
                                                const content_support::ContentExecutionSummary& content,
                                                const model::SafetyLimits& limits);

// What the headers of one JPEG 2000 image say.
struct Jpeg2000Header {
    std::optional<uint16_t> channels;  // NC of the last ihdr box, or Csiz of a codestream
    std::vector<unsigned> bit_depths;  // per ihdr box, or per codestream component
    std::vector<uint8_t> methods;      // METH of every colr box, in order
    unsigned approx_one_count = 0;     // colr boxes with APPROX 1
    std::optional<uint32_t> enumerated_color_space;  // EnumCS of the last colr box with METH 1
};

// Reads the header facts of JPEG 2000 data: a raw codestream's SIZ segment,
// or else the JP2 boxes (descending into jp2h and jp2c). Only headers are
// read; truncated or inconsistent data simply ends the reading.
Jpeg2000Header read_jpeg2000_header(std::string_view data);

// Walks a sequence of JP2 boxes into `header`; iterative, any nesting.
void parse_jp2_boxes(std::string_view data, Jpeg2000Header& header);

}  // namespace lumret::xobject

#pragma once
// Colour-space inspection: ICC profiles in use, first uses of the device
// colour families, DeviceN components and colorants, Separation consistency.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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
    report::FindingList icc_profile_pdfa1;
    report::FindingList icc_profile_pdfa23;
    report::FindingList icc_components;
    std::optional<std::string> device_gray_use;
    std::optional<std::string> device_rgb_use;
    std::optional<std::string> device_cmyk_use;
    report::FindingList devicen_components_pdfa1{report::FindingList::Order::Least};
    report::FindingList devicen_components{report::FindingList::Order::Least};
    report::FindingList devicen_colorants{report::FindingList::Order::Least};
    report::FindingList separation_consistency;
};

// `decoded_headers`: profiles decoded earlier in this validation (the output
// intents'), read and added to; none decodes each profile here.
Result<IccBasedSummary, error::PdfError> inspect(const pdf::Document& document,
                                                 const content_support::ContentExecutionSummary& content,
                                                 const model::SafetyLimits& limits,
                                                 model::DecodedIccHeaders* decoded_headers = nullptr);

// The head of an ICC profile as far as the colour rules read it: the header
// and the tag table, never the tag data.
struct IccTagEntry {
    std::string signature;  // four characters, one per byte
    uint32_t offset = 0;
    uint32_t size = 0;
};

struct IccProfileHead {
    std::optional<model::IccHeader> header;  // none below 20 bytes
    uint32_t declared_size = 0;              // header bytes 0-3; 0 below 4 bytes
    // The tag table when the profile holds one whole (a 128-byte header, the
    // count and every 12-byte entry within the bytes); empty otherwise.
    std::vector<IccTagEntry> tags;
    bool tag_table_complete = false;
};

IccProfileHead read_profile_head(std::string_view bytes);

// What the colorant checks of many DeviceN spaces share: the /Colorants
// dictionary of each attributes dictionary, the keys of each /Colorants
// dictionary, and each answer by the colorant list and attributes it was
// read from. Spaces that share large ones are then answered at the cost of
// one, not of one search of each per space.
struct DevicenMemo {
    std::unordered_map<const pdf::Dictionary*, const pdf::Dictionary*> declared;
    std::unordered_map<const pdf::Dictionary*, std::unordered_set<std::string_view>> keys;
    std::map<std::pair<const pdf::Array*, const pdf::Dictionary*>, bool> answers;
};

// DeviceN helpers over the elements of a DeviceN array.
Result<uint64_t, error::PdfError> devicen_component_count(const pdf::Document& document, const pdf::Array& elements,
                                                          uint64_t max_depth);
Result<bool, error::PdfError> devicen_colorants_present(const pdf::Document& document, const pdf::Array& elements,
                                                        uint64_t max_depth, DevicenMemo* memo = nullptr);
bool is_process_colorant(const pdf::Object& object);

}  // namespace lumret::icc_based

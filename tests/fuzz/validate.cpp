// The whole validation of a byte buffer: reading, loading, every inspection
// and the rule catalogue, then both report forms.
//
// Input: the first byte picks the profile (one of the implemented ones, or
// none, so that the document's own declaration is read); the rest is the file.
// With none, the reports of every declared part, made from one inspection,
// must be those of one validation per part.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_limits.h"
#include "json.h"
#include "model.h"
#include "profile_choice.h"
#include "report.h"
#include "validation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumret;
    if (size == 0) return 0;
    const auto profile = testing::profile_for_byte(data[0]);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const model::SafetyLimits limits = testing::fuzz_limits();

    auto result = validation::validate_bytes_with_mode(bytes, profile, limits);
    if (!profile) {
        const auto parts = validation::validate_pdf_bytes_profiles(bytes, std::nullopt, limits);
        if (parts.ok()) {
            for (const report::ValidationReport& part : *parts) {
                const auto alone = validation::validate_pdf_bytes(bytes, part.profile, limits);
                if (!alone.ok() || report::text_form(*alone) != report::text_form(part)) __builtin_trap();
            }
            if (result.ok() && (parts->size() != 1 || report::text_form(parts->front()) != report::text_form(*result)))
                __builtin_trap();
        } else if (result.ok()) {
            __builtin_trap();
        }
    }
    if (!result.ok()) return 0;
    const report::ValidationReport& report = *result;
    if (report.is_compliant != report.failures.empty()) __builtin_trap();
    if (!std::is_sorted(report.failures.begin(), report.failures.end(),
                        [](const auto& a, const auto& b) { return a.rule_id < b.rule_id; }))
        __builtin_trap();
    (void)report::text_form(report);
    // Any message bytes serialise: texts are made valid UTF-8 first.
    if (!json::serialise(report::json_report(report)).ok()) __builtin_trap();
    return 0;
}

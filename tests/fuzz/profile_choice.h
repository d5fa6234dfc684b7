#pragma once
// The profile a saved validation input asks for: its first byte, modulo the
// choices, picks none (the document's own declaration) or one of the
// implemented profiles in declared order. Shared by the validation fuzz
// target and the tests that replay its inputs.
#include <cstdint>
#include <optional>
#include <vector>

#include "report.h"
#include "validation.h"

namespace lumret::testing {

inline std::optional<validation::ValidationProfile> profile_for_byte(uint8_t byte) {
    static const auto choices = [] {
        std::vector<std::optional<validation::ValidationProfile>> out{std::nullopt};
        for (int i = 0; i < validation::profile_count; ++i) {
            const auto profile = static_cast<validation::ValidationProfile>(i);
            if (validation::is_implemented(profile)) out.push_back(profile);
        }
        return out;
    }();
    return choices[byte % choices.size()];
}

}  // namespace lumret::testing

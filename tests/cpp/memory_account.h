#pragma once

#include <cstdint>

#include "work_budget.h"

namespace lumret::testing {

// Gives the open run a memory account of `allowance` bytes (or all the
// promise leaves, when that is less): the promise for an input of 1,000
// bytes, less the reserve and the input, less values held that leave it.
// Returns the account's allowance so made.
inline uint64_t limit_memory_account(work_budget::Scope& run, uint64_t allowance) {
    const uint64_t input = 1000;
    run.own.promised_for = input;
    const uint64_t room = work_budget::memory_promise(input, run.run().limits.value_or(model::SafetyLimits{})) -
                          work_budget::kMemoryReserve - input;
    run.own.values_held = allowance < room ? room - allowance : 0;
    return allowance < room ? allowance : room;
}

}  // namespace lumret::testing

#pragma once
// The predefined CMap resources carried inside the module, looked up by name.
// The texts are constant data built in from poppler-data's files and from
// data/cmaps/ in this repository; they live as long as the process and are
// handed out by reference, never copied.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace lumret::predefined_cmaps {

// The stored text of the CMap with exactly this name (no trimming, no case
// folding), or none.
std::optional<std::string_view> get(std::string_view name);

// Every stored name, shortest first and then in byte order.
std::vector<std::string_view> names();

}  // namespace lumret::predefined_cmaps

#pragma once
// The JSON form of a report: the records, and their compact serialisation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lumret::json {

enum class JsonErrorKind : uint8_t {
    Operational,  // "operational"
    Parser,       // "parser"
};

struct JsonFailure {
    std::string rule;
    std::string message;
};

struct JsonError {
    JsonErrorKind kind = JsonErrorKind::Operational;
    std::string rule;
    std::string message;
};

// Keys are written in declared order.
struct JsonValidationReport {
    std::optional<std::string> file;
    std::optional<std::string> profile;
    bool valid = false;
    std::vector<JsonFailure> failures;
    std::optional<JsonError> error;
};

// Compact: no blank or line break; texts must be UTF-8, anything else is
// the writer's error (its message is the error value).
Result<std::string, std::string> serialise(const JsonValidationReport& report);

// The text with every maximal ill-formed UTF-8 subsequence replaced by
// U+FFFD, so any byte string can be shown as text.
std::string lossy_utf8(std::string_view bytes);

}  // namespace lumret::json

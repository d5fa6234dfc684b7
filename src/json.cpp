#include "json.h"

#include <nlohmann/json.hpp>

namespace lumret::json {

namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json to_json(const JsonValidationReport& report) {
    Json failures = Json::array();
    for (const JsonFailure& f : report.failures) failures.push_back(Json{{"rule", f.rule}, {"message", f.message}});
    Json error = nullptr;
    if (report.error) {
        error = Json::object();
        error["kind"] = report.error->kind == JsonErrorKind::Operational ? "operational" : "parser";
        error["rule"] = report.error->rule;
        error["message"] = report.error->message;
    }
    Json out = Json::object();
    out["file"] = text_or_null(report.file);
    out["profile"] = text_or_null(report.profile);
    out["valid"] = report.valid;
    out["failures"] = std::move(failures);
    out["error"] = std::move(error);
    return out;
}

// Length of the well-formed sequence at `i`, or, when ill-formed, minus the
// length of its maximal subpart (at least one byte).
int sequence_length(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    int taken = 1;
    for (int k = 0; k < need; ++k) {
        const size_t at = i + 1 + k;
        if (at >= s.size()) return -taken;
        const unsigned char c = byte(at);
        const unsigned char min = k == 0 ? lo : 0x80;
        const unsigned char max = k == 0 ? hi : 0xBF;
        if (c < min || c > max) return -taken;
        ++taken;
    }
    return taken;
}

}  // namespace

Result<std::string, std::string> serialise(const JsonValidationReport& report) {
    try {
        return to_json(report).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const int n = sequence_length(bytes, i);
        if (n > 0) {
            out.append(bytes.substr(i, static_cast<size_t>(n)));
            i += static_cast<size_t>(n);
        } else {
            out.append("\xEF\xBF\xBD");
            i += static_cast<size_t>(-n);
        }
    }
    return out;
}

}  // namespace lumret::json

/*
 * Turns a validation report record into an ordered JSON object with the keys file, profile, valid,
 * failures and error, in that order, and dumps it compactly. A text that is not valid UTF-8 makes
 * the writer throw, and serialise turns that throw into the error value.
 */
#include "json.h"

#include <nlohmann/json.hpp>

#include "platform/utf8.h"

namespace lumret::json {

namespace {

using Json = nlohmann::ordered_json;

// An absent file or profile is written as JSON null, not left out.
Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

Json to_json(const JsonValidationReport& report) {
    Json failures = Json::array();
    for (const JsonFailure& f : report.failures) failures.push_back(Json{{"rule", f.rule}, {"message", f.message}});
    Json error = nullptr;
    if (report.error) {
        error = Json::object();
        // Only two kinds exist, so anything but Operational is written as "parser".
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

}  // namespace

Result<std::string, std::string> serialise(const JsonValidationReport& report) {
    try {
        // An indent of -1 gives no line breaks or padding; the strict handler throws on ill-formed
        // UTF-8, which the catch below turns into the error value.
        return to_json(report).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
}

std::string lossy_utf8(std::string_view bytes) { return utf8::lossy(bytes); }

}  // namespace lumret::json

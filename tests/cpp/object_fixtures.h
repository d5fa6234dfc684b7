#pragma once
// Hand-built object models for tests that need no file: objects, dictionaries
// and documents written as values, so each fixture shows its fault.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/pdf.h"

namespace lumret::fixtures {

inline pdf::Object null_object() { return {pdf::Null{}}; }
inline pdf::Object boolean(bool value) { return {value}; }
inline pdf::Object integer(int64_t value) { return {value}; }
inline pdf::Object real(double value) { return {pdf::Real{value}}; }
inline pdf::Object name(std::string bytes) { return {pdf::Name{std::move(bytes)}}; }
inline pdf::Object str(std::string bytes) { return {pdf::String{std::move(bytes), false}}; }
inline pdf::Object ref(uint32_t number, uint16_t generation = 0) { return {pdf::ObjectRef{number, generation}}; }

inline pdf::Object array(std::initializer_list<pdf::Object> items) { return {pdf::Array(items)}; }

inline pdf::Dictionary dictionary(std::initializer_list<std::pair<std::string, pdf::Object>> entries) {
    pdf::Dictionary d;
    for (const auto& [key, value] : entries) d.entries.push_back({key, value});
    return d;
}
inline pdf::Object dict(std::initializer_list<std::pair<std::string, pdf::Object>> entries) {
    return {dictionary(entries)};
}

// A stream whose data is owned by the body itself (held in `decrypted`).
inline pdf::Object stream(pdf::Dictionary d, std::string data) {
    auto body = std::make_shared<pdf::StreamBody>();
    body->dictionary = std::move(d);
    body->decrypted = std::move(data);
    body->data = body->decrypted;
    body->stored = body->decrypted;
    return {pdf::Stream(std::move(body))};
}

// A document holding `objects` (number, object) at generation 0 and the
// given trailer.
inline pdf::Document document(std::vector<std::pair<uint32_t, pdf::Object>> objects,
                              pdf::Dictionary trailer = {}) {
    pdf::Document doc;
    doc.version = "1.7";
    doc.trailer = std::move(trailer);
    for (auto& [number, object] : objects) doc.objects.push_back({pdf::ObjectRef{number, 0}, std::move(object)});
    std::stable_sort(doc.objects.begin(), doc.objects.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return doc;
}

}  // namespace lumret::fixtures

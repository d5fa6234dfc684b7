// ICC profile heads: the header and tag table reader, and the profile
// checks of the colour inspection over one ICCBased colour space.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_limits.h"
#include "icc_based.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumret;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const icc_based::IccProfileHead head = icc_based::read_profile_head(bytes);
    if (head.tag_table_complete && 132 + head.tags.size() * 12 > size) __builtin_trap();
    if (head.header) {
        (void)head.header->conforms_to_pdfa_1_input_profile();
        (void)head.header->conforms_to_pdfa_2_input_profile();
    }

    // The same bytes as the profile stream of [/ICCBased 1 0 R], /N 3.
    auto body = std::make_shared<pdf::StreamBody>();
    body->dictionary.entries.push_back({"N", pdf::Object{int64_t{3}}});
    body->decrypted.assign(bytes);
    body->data = body->decrypted;
    body->stored = body->decrypted;
    pdf::Document document;
    document.objects.push_back({pdf::ObjectRef{1, 0}, pdf::Object{pdf::Stream(std::move(body))}});
    content_support::ContentExecutionSummary content;
    pdf::Array space{pdf::Object{pdf::Name{"ICCBased"}}, pdf::Object{pdf::ObjectRef{1, 0}}};
    content.color_spaces.push_back({std::make_shared<const pdf::Object>(pdf::Object{std::move(space)}), "page 1/cs"});
    const model::SafetyLimits limits = testing::fuzz_limits();
    auto summary = icc_based::inspect(document, content, limits);
    if (summary.ok() && !summary->icc_profile_pdfa1.all_equal()) __builtin_trap();
    return 0;
}

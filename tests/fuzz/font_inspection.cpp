// Fuzz target for the font inspection: the input is a PDF file; every object
// that looks like a font dictionary is handed to the inspection as a font the
// content used, with shown bytes and text runs taken from the input's tail,
// visible and invisible in turn. Glyph procedures are read for their widths.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "font_embedding.h"
#include "fuzz_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fe = lumret::font_embedding;
    using namespace lumret;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const pdf::LoadOptions options = testing::fuzz_load_options();
    auto document = pdf::load(input, options);
    if (!document) return 0;

    const std::string shown(input.substr(input.size() - std::min<size_t>(input.size(), 12)));
    content_support::ContentExecutionSummary content;
    int64_t mode = 0;
    for (const auto& [ref, object] : document->objects) {
        if (const pdf::StreamBody* stream = object.as_stream()) (void)fe::type3_charproc_width(stream->data);
        const pdf::Dictionary* dictionary = object.as_dictionary();
        if (!dictionary || !dictionary->has("Subtype")) continue;
        content_support::FontUse use;
        use.font_object = pdf::Object{ref};
        use.label = "font object " + std::to_string(ref.number) + " " + std::to_string(ref.generation);
        use.key = object_resolution::ResourceKey::indirect({ref.number, ref.generation});
        use.text_rendering_mode = mode;
        use.text_runs.push_back({int64_t{0}, shown, model::PdfObjectId{ref.number, ref.generation}, false});
        if (mode != 3) use.shown_bytes = shown;
        mode = mode == 3 ? 0 : 3;
        content.font_uses.push_back(std::move(use));
    }
    model::SafetyLimits limits = testing::fuzz_limits();
    if (!testing::fuzz_default_limits()) limits.max_reference_depth = 32;
    (void)fe::inspect(*document, content, limits);
    return 0;
}

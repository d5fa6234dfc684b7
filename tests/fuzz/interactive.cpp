// The interactive-feature walks over a whole loaded file: annotations,
// actions with outlines and form fields, forms with XFA, and the embedded
// files with their name tree, under small limits.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "actions.h"
#include "annotations.h"
#include "catalog.h"
#include "document_features.h"
#include "forms.h"
#include "page_tree.h"
#include "platform/pdf.h"

// Loads the input, resolves the catalog and page list under tight limits, then runs each
// interactive-feature inspection and discards its result; it returns 0 on every path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumret;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    pdf::LoadOptions options;
    // 1 << 16 is 65536 bytes, the decoded-stream cap while loading; the inspection limits below
    // use the same cap.
    options.max_decoded_stream_size = 1 << 16;
    auto document = pdf::load(bytes, options);
    if (!document) return 0;
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 1 << 16;
    limits.max_object_count = 10000;
    limits.max_reference_depth = 64;
    auto catalog = catalog::resolve_catalog(*document, limits);
    // Returns when resolution fails and also when it succeeds with a null catalog, because later
    // steps dereference it.
    if (!catalog || *catalog == nullptr) return 0;
    auto pages = page_tree::collect_pages(*document, **catalog, limits);
    const std::vector<page_tree::PageEntry> none;
    // If page collection fails, the empty list is used, so the inspections still run over the rest
    // of the document.
    const auto& page_list = pages ? *pages : none;
    (void)actions::inspect(*document, page_list, limits);
    (void)forms::inspect(*document, page_list, limits);
    (void)annotations::inspect(*document, page_list, false, limits);
    // Both embedded-file inspections record into this one summary.
    document_features::DocumentFeatureSummary summary;
    if (const pdf::Object* names = (*catalog)->get("Names"))
        if (const pdf::Dictionary* dictionary = names->as_dictionary())
            (void)document_features::inspect_embedded_files_tree(*document, *dictionary, limits, summary);
    (void)document_features::inspect_embedded_files(*document, limits, summary);
    return 0;
}

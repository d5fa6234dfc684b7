// The XMP packet parser: byte decoding, control repair, the XML parse and
// the RDF and schema reading over the catalog metadata stream's bytes; and
// the streaming first-text search (as XFA packets use it) against the tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata.h"
#include "platform/utf8.h"
#include "platform/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = lumret::metadata::parse_xmp(bytes);
    // The record is plain data: the same bytes give the same answer.
    auto again = lumret::metadata::parse_xmp(bytes);
    if (parsed.ok() != again.ok()) __builtin_trap();
    if (parsed.ok() && !(*parsed == *again)) __builtin_trap();

    // The search as XFA packets use it follows nesting deeper than the tree
    // does by default; the tree given the same bound refuses the same texts.
    lumret::xml::ParseOptions as_deep;
    as_deep.max_depth = 65536;
    auto tree = lumret::xml::parse(bytes, as_deep);
    auto streamed = lumret::xml::has_element_with_first_text(bytes, "dynamicRender", "required", as_deep.max_depth);
    if (tree.ok() != streamed.ok()) __builtin_trap();
    if (!streamed.ok() && streamed.error().message != tree.error()) __builtin_trap();
    // The count before the parse is exact for the text the parser reads as
    // UTF-8, as XFA packets are read.
    const lumret::xml::AttributeCounts counts = lumret::xml::count_attributes(bytes, 1u << 20);
    if (tree.ok() && lumret::utf8::is_valid(bytes) && counts.attributes != tree->attributes.size()) __builtin_trap();
    if (tree.ok()) {
        bool found = false;
        const lumret::xml::Document& d = *tree;
        for (lumret::xml::NodeIndex i = 0; i < d.nodes.size() && !found; ++i) {
            if (!d.is_element(i) || d.local_name(i) != "dynamicRender") continue;
            const lumret::xml::NodeIndex child = d.node(i).first_child;
            found = child != lumret::xml::kNoNode && d.kind(child) == lumret::xml::NodeKind::Text &&
                    d.value(child) == "required";
        }
        if (found != *streamed) __builtin_trap();
    }
    return 0;
}

#pragma once
// The page list: every page dictionary of the page tree in document order.

#include <memory>
#include <variant>
#include <vector>

#include "error.h"
#include "model.h"
#include "platform/pdf.h"
#include "platform/result.h"

namespace lumret::page_tree {

// One page, as reached in the tree: through a reference, or written inline.
struct PageEntry {
    struct Reference {
        model::PdfObjectId id;
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    struct Direct {
        // An owned copy, shared by every listing of the same dictionary:
        // a page written in a /Kids array that many nodes share is listed
        // once for each, and may be large.
        std::shared_ptr<const pdf::Dictionary> dictionary;
    };
    std::variant<Reference, Direct> value;

    static PageEntry reference(model::PdfObjectId id) { return {Reference{id}}; }
    static PageEntry direct(pdf::Dictionary dictionary) {
        return {Direct{std::make_shared<const pdf::Dictionary>(std::move(dictionary))}};
    }
    static PageEntry direct(std::shared_ptr<const pdf::Dictionary> dictionary) {
        return {Direct{std::move(dictionary)}};
    }

    const Reference* as_reference() const { return std::get_if<Reference>(&value); }
    const Direct* as_direct() const { return std::get_if<Direct>(&value); }

    // The page dictionary. A reference is looked up once, without following
    // a further reference: anything but a dictionary there gives nullptr.
    const pdf::Dictionary* resolve(const pdf::Document& document) const;
};

// Walks the tree under the catalog's /Pages, depth first, each /Kids array
// in order. Depth and repeated nodes on the current path are bounded by
// `max_reference_depth`, the nodes visited by `max_object_count`.
Result<std::vector<PageEntry>, error::PdfError> collect_pages(const pdf::Document& document,
                                                              const pdf::Dictionary& catalog,
                                                              const model::SafetyLimits& limits);

}  // namespace lumret::page_tree

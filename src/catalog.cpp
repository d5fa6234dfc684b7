/*
 * Finds the document catalog through the trailer's /Root. resolve_catalog follows /Root only when
 * it is a reference, and answers nullptr for anything but a dictionary typed Catalog; only a
 * failed resolution is an error. root_reference_id reads the reference alone, never resolving it.
 */
#include "catalog.h"

#include "object_resolution.h"

namespace lumret::catalog {

Result<const pdf::Dictionary*, error::PdfError> resolve_catalog(const pdf::Document& document,
                                                                const model::SafetyLimits& limits) {
    const pdf::Dictionary* none = nullptr;
    const pdf::Object* root = document.trailer.get("Root");
    // A catalog written inline in the trailer is not accepted.
    if (root == nullptr || !root->is_reference()) return none;
    // A missing object resolves to nullptr rather than failing.
    auto resolved = object_resolution::resolve_optional(document, *root, limits.max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return none;
    const pdf::Dictionary* dictionary = (*resolved)->as_dictionary();
    if (dictionary == nullptr) return none;
    const pdf::Object* type = dictionary->get("Type");
    if (type == nullptr || !type->is_name("Catalog")) return none;
    return dictionary;
}

std::optional<model::PdfObjectId> root_reference_id(const pdf::Document& document) {
    const pdf::Object* root = document.trailer.get("Root");
    if (root == nullptr) return std::nullopt;
    const pdf::ObjectRef* ref = root->as_reference();
    if (ref == nullptr) return std::nullopt;
    // Copied as written, whether or not such an object exists.
    return model::PdfObjectId{ref->number, ref->generation};
}

}  // namespace lumret::catalog

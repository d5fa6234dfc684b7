/*
 * Reports whether a file specification embeds a file. The value is resolved within the
 * reference-depth limit, and only a dictionary or stream holding /EF yields a finding. Resolution
 * errors propagate; missing targets and other types yield nothing.
 */
#include "file_spec.h"

#include "object_resolution.h"

namespace lumret::file_spec {

Result<std::optional<RuleFailure>, error::PdfError> inspect(const pdf::Document& document, const pdf::Object& value,
                                                            const model::SafetyLimits& limits,
                                                            std::string_view subject) {
    using Answer = std::optional<RuleFailure>;
    // Taken before resolving, so a reference keeps its own identifier in the finding.
    const std::optional<model::PdfObjectId> id = model::id_of(value);
    auto resolved = object_resolution::resolve_optional(document, value, limits.max_reference_depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return Answer{};
    // A stream's dictionary counts as well.
    const pdf::Dictionary* dictionary = (*resolved)->dictionary_or_stream();
    if (dictionary == nullptr) return Answer{};
    // Any value counts, unresolved: a dangling /EF still declares an embedded file.
    if (!object_resolution::contains_key(*dictionary, "EF")) return Answer{};
    return Answer{RuleFailure{std::string(subject) + " contains an EF entry", id}};
}

}  // namespace lumret::file_spec

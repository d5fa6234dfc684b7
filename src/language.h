#pragma once
// Natural-language identifiers written in /Lang entries: whether a tag is
// well formed for each profile family, and the /Lang check of one dictionary.

#include <optional>
#include <string>
#include <string_view>

#include "model.h"
#include "platform/pdf.h"
#include "report.h"

namespace lumret::language {

using LanguageTagPredicate = bool (*)(std::string_view tag);

// Subtags of 1 to 8 ASCII letters; the empty tag passes.
bool is_language_tag(std::string_view tag);
// As above, but subtags after the first may hold digits too.
bool is_language_tag_pdfa23(std::string_view tag);
// As for the PDF/A-2 form, but the empty tag fails.
bool is_language_tag_pdfua1(std::string_view tag);

// The finding for a /Lang string that `accepts` refuses, with `subject` in the
// message and `owner` as its object; none for anything else. Never fails: a
// /Lang that cannot be resolved is not judged here.
std::optional<report::RuleFailure> inspect_dictionary_with(const pdf::Document& document, uint64_t max_reference_depth,
                                                           const pdf::Dictionary& dictionary,
                                                           std::optional<model::PdfObjectId> owner,
                                                           std::string_view subject, LanguageTagPredicate accepts);
// The same, for the /Lang value as resolved (null when absent or when it
// cannot be resolved), for callers that resolve it once for many uses.
std::optional<report::RuleFailure> inspect_language_value(const pdf::Object* lang,
                                                          std::optional<model::PdfObjectId> owner,
                                                          std::string_view subject, LanguageTagPredicate accepts);

}  // namespace lumret::language

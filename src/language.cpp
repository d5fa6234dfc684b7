/*
 * Checks /Lang values against a simple tag grammar of hyphen-separated subtags. The three
 * predicates differ only in whether digits may follow the first subtag and whether the empty tag
 * passes. The dictionary check resolves /Lang, then hands the value to the value check. The value
 * check decodes a string value and reports a finding when the chosen predicate refuses it. A value
 * that is not a string, or cannot be resolved, yields no finding.
 */
#include "language.h"

#include "object_resolution.h"

namespace lumret::language {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Every hyphen-separated piece, empty ones included, must pass.
bool subtags_pass(std::string_view tag, bool digits_after_first) {
    size_t start = 0;
    bool first = true;
    while (true) {
        // find returns npos when no hyphen is left, and min turns that into the tag's end, so the
        // last subtag runs to the end of the tag.
        const size_t end = std::min(tag.find('-', start), tag.size());
        const std::string_view subtag = tag.substr(start, end - start);
        // Empty subtags fail, so "en-", "en--us" and a lone "-" are refused; an empty whole tag
        // reaches here only from the PDF/UA form and fails here.
        if (subtag.empty() || subtag.size() > 8) return false;
        for (char c : subtag)
            if (!is_letter(c) && !(digits_after_first && !first && is_digit(c))) return false;
        if (end == tag.size()) return true;
        start = end + 1;
        first = false;
    }
}

}  // namespace

bool is_language_tag(std::string_view tag) { return tag.empty() || subtags_pass(tag, false); }
bool is_language_tag_pdfa23(std::string_view tag) { return tag.empty() || subtags_pass(tag, true); }
bool is_language_tag_pdfua1(std::string_view tag) { return subtags_pass(tag, true); }

std::optional<report::RuleFailure> inspect_dictionary_with(const pdf::Document& document, uint64_t max_reference_depth,
                                                           const pdf::Dictionary& dictionary,
                                                           std::optional<model::PdfObjectId> owner,
                                                           std::string_view subject, LanguageTagPredicate accepts) {
    const pdf::Object* lang = dictionary.get("Lang");
    if (lang == nullptr) return std::nullopt;
    auto resolved = object_resolution::resolve_optional(document, *lang, max_reference_depth);
    return inspect_language_value(resolved ? *resolved : nullptr, owner, subject, accepts);
}

std::optional<report::RuleFailure> inspect_language_value(const pdf::Object* lang,
                                                          std::optional<model::PdfObjectId> owner,
                                                          std::string_view subject, LanguageTagPredicate accepts) {
    const pdf::String* text = lang ? lang->as_string() : nullptr;
    if (text == nullptr) return std::nullopt;
    // The string bytes are decoded to text before the predicate sees them.
    if (accepts(model::decode_tolvane_pdf_string(text->bytes))) return std::nullopt;
    return report::RuleFailure{std::string(subject) + " /Lang is not an RFC 1766 language identifier", owner};
}

}  // namespace lumret::language

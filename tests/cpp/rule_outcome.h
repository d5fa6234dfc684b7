#pragma once
// The failures a validation reported, looked up by rule. Tests name a shared
// rule once, in its PDF/A-1 form, and the lookup renames it after the profile
// validated: PDFA1B-... is PDFA2B-... for PDF/A-2b. PDF/UA-1 rules stand as
// written.

#include <string>
#include <vector>

#include "report.h"
#include "validation.h"

namespace lumret::testing {

inline std::string rule_for(const std::string& id, validation::ValidationProfile profile) {
    if (id.starts_with("PDFUA1-")) return id;
    std::string code(validation::short_code(profile));
    for (char& ch : code) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return "PDFA" + code + id.substr(id.find('-'));
}

struct RuleOutcome {
    validation::ValidationProfile profile;
    std::vector<report::ValidationFailure> failures;
    std::string error;  // the validation's error, when it ended with one

    const report::ValidationFailure* find(const std::string& id) const {
        for (const auto& f : failures)
            if (f.rule_id == rule_for(id, profile)) return &f;
        return nullptr;
    }
    bool has(const std::string& id) const { return find(id) != nullptr; }
    // The failure's message; empty when the rule did not fail.
    std::string message(const std::string& id) const { return find(id) ? find(id)->message : std::string(); }
    // "N G", or "-" when the rule did not fail or names no object.
    std::string object(const std::string& id) const {
        const auto* f = find(id);
        if (!f || !f->object_id) return "-";
        return std::to_string(f->object_id->object_number) + " " + std::to_string(f->object_id->generation);
    }
};

}  // namespace lumret::testing

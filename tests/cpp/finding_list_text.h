#pragma once
// What the report reads of a finding list, as text for the tests' tables.

#include <ostream>
#include <string>
#include <vector>

#include "report.h"

namespace lumret::testing {

// "N G", or "-" for no object.
inline std::string object_text(const std::optional<model::PdfObjectId>& id) {
    if (!id) return "-";
    return std::to_string(id->object_number) + " " + std::to_string(id->generation);
}

// "" when empty; else the first finding's object number ("-" for none),
// followed by "+" when not every finding equals the first.
inline std::string first_ids(const report::FindingList& list) {
    if (list.empty()) return "";
    const auto& id = list.first().object_id;
    return (id ? std::to_string(id->object_number) : std::string("-")) + (list.all_equal() ? "" : "+");
}

// "none", or the first finding's message, its object, and whether every
// finding equals it.
inline std::string read_list(const report::FindingList& list) {
    if (list.empty()) return "none";
    return list.first().message + " @" + object_text(list.first().object_id) +
           (list.all_equal() ? " (all same)" : " (mixed)");
}

}  // namespace lumret::testing

namespace lumret::testing {

// The list the findings make, added in order.
inline report::FindingList listed(const std::vector<report::RuleFailure>& findings) {
    report::FindingList out;
    for (const auto& f : findings) out.push_back(f);
    return out;
}

}  // namespace lumret::testing

namespace lumret::report {

inline void PrintTo(const FindingList& list, std::ostream* os) { *os << testing::read_list(list); }

}  // namespace lumret::report

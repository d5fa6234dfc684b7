#include "work_budget.h"

#include <string>
#include <cstdio>

namespace lumret::work_budget {

namespace {

thread_local Run* open_run = nullptr;

error::PdfError exceeded(const Run& run) {
    return error::PdfError::work_budget_exceeded(run.budget, std::string(pass_name(*run.exhausted_by)));
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

}  // namespace

uint64_t budget_for(const model::SafetyLimits& limits) {
    return saturating_add(limits.max_total_decoded_content_size, saturating_mul(limits.max_object_count, 2 * kVisitCost));
}

uint64_t budget_for(const model::SafetyLimits& limits, uint64_t file_size) {
    return saturating_add(budget_for(limits), saturating_mul(file_size, kUnitsPerFileByte));
}

Scope::Scope(const model::SafetyLimits& limits) : Scope(budget_for(limits)) {
    if (outermost) own.sized_from = limits;
}

Scope::Scope(uint64_t budget) : outermost(open_run == nullptr) {
    if (!outermost) return;
    own.budget = budget;
    open_run = &own;
}

Scope::~Scope() {
    if (outermost) open_run = nullptr;
}

const Run& Scope::run() const { return *open_run; }

void size_by_document(uint64_t file_size) {
    Run* run = open_run;
    if (run == nullptr || run->document_budget) return;
    run->document_budget = budget_for(run->sized_from.value_or(model::SafetyLimits{}), file_size);
    if (run->sized_from) run->budget = *run->document_budget;
}

std::optional<error::PdfError> charge(Pass pass, uint64_t units) {
    Run* run = open_run;
    if (run == nullptr) return std::nullopt;
    if (run->exhausted_by) return exceeded(*run);
    if (units > run->budget - run->used) {
        run->exhausted_by = pass;
        return exceeded(*run);
    }
    run->used += units;
    run->used_by[static_cast<size_t>(pass)] += units;
    return std::nullopt;
}

std::optional<error::PdfError> exhausted() {
    const Run* run = open_run;
    if (run == nullptr || !run->exhausted_by) return std::nullopt;
    return exceeded(*run);
}

std::string_view pass_name(Pass pass) {
    switch (pass) {
    case Pass::Content: return "content execution";
    case Pass::Tables: return "table grids";
    case Pass::Structure: return "structure tree visits";
    case Pass::Annotations: return "annotation visits";
    case Pass::Actions: return "action visits";
    case Pass::Fields: return "form field visits";
    case Pass::NameTrees: return "name tree visits";
    case Pass::NumberTrees: return "number tree visits";
    case Pass::PageTree: return "page tree visits";
    case Pass::Xfa: return "XFA scanning";
    case Pass::ToUnicode: return "ToUnicode CMap reading";
    case Pass::FontStreams: return "font stream decoding";
    case Pass::EmbeddedFiles: return "embedded file validation";
    case Pass::FontData: return "font data reading";
    }
    return {};
}

}  // namespace lumret::work_budget

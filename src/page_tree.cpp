#include "page_tree.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "object_resolution.h"
#include "work_budget.h"

namespace lumret::page_tree {

namespace {

using error::PdfError;

const char* const unrecognized_node = "page tree node has a missing or unrecognized /Type";

// A /Pages node whose kids are being visited.
struct OpenNode {
    const pdf::Array* kids = nullptr;
    size_t next = 0;
    std::optional<model::PdfObjectId> id;  // on the ancestor path while open
    uint64_t depth = 0;
};

// The walk is iterative: the tree's depth is controlled by the input and the
// depth limit by the caller, so neither may drive the native stack.
struct Walk {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    std::set<model::PdfObjectId> ancestors;
    std::vector<OpenNode> open;
    std::vector<PageEntry> pages;
    // The copy of each page written in place, by the dictionary in the document.
    std::map<const pdf::Dictionary*, std::shared_ptr<const pdf::Dictionary>> direct_pages;

    // Visits one node value found at `depth`; a /Pages node with kids is
    // left open on the stack, any other node is finished here.
    std::optional<PdfError> visit(const pdf::Object& value, uint64_t depth) {
        const uint64_t limit = limits.max_reference_depth;
        if (depth >= limit) return PdfError::reference_too_deep(limit);
        if (auto error = work_budget::charge(work_budget::Pass::PageTree, work_budget::kPageVisitCost)) return error;

        std::optional<model::PdfObjectId> id;
        const pdf::Object* node = &value;
        if (const pdf::ObjectRef* ref = value.as_reference()) {
            id = model::PdfObjectId{ref->number, ref->generation};
            if (!ancestors.insert(*id).second) return PdfError::reference_too_deep(limit);
            auto resolved = object_resolution::resolve_optional(document, value, limit);
            if (!resolved) return std::move(resolved).error();
            node = *resolved;
        }
        auto opened = examine(node, id, depth);
        if (!opened) return std::move(opened).error();
        if (!*opened && id) ancestors.erase(*id);
        return std::nullopt;
    }

    // True when the node was left open for its kids.
    Result<bool, PdfError> examine(const pdf::Object* node, std::optional<model::PdfObjectId> id, uint64_t depth) {
        if (node == nullptr) return false;
        const pdf::Dictionary* dictionary = node->as_dictionary();
        if (dictionary == nullptr) return false;
        const pdf::Object* type = dictionary->get("Type");
        const pdf::Name* type_name = type ? type->as_name() : nullptr;
        if (type_name == nullptr) return fail(PdfError::unexpected_object_type(unrecognized_node));
        if (type_name->bytes == "Page") {
            if (id) {
                pages.push_back(PageEntry::reference(*id));
            } else {
                auto& copy = direct_pages[dictionary];
                if (!copy) copy = std::make_shared<const pdf::Dictionary>(*dictionary);
                pages.push_back(PageEntry::direct(copy));
            }
            return false;
        }
        if (type_name->bytes != "Pages") return fail(PdfError::unexpected_object_type(unrecognized_node));
        const pdf::Object* kids_value = dictionary->get("Kids");
        if (kids_value == nullptr) return false;
        auto kids = object_resolution::resolve_optional(document, *kids_value, limits.max_reference_depth);
        if (!kids) return fail(std::move(kids).error());
        const pdf::Array* array = *kids ? (*kids)->as_array() : nullptr;
        if (array == nullptr || array->empty()) return false;
        open.push_back(OpenNode{array, 0, id, depth});
        return true;
    }

    std::optional<PdfError> run(const pdf::Object& root) {
        if (auto failure = visit(root, 0)) return failure;
        while (!open.empty()) {
            OpenNode& top = open.back();
            if (top.next == top.kids->size()) {
                if (top.id) ancestors.erase(*top.id);
                open.pop_back();
                continue;
            }
            const pdf::Object& kid = (*top.kids)[top.next++];
            const uint64_t kid_depth = top.depth + 1;  // `top` may move when visit pushes
            if (auto failure = visit(kid, kid_depth)) return failure;
        }
        return std::nullopt;
    }
};

}  // namespace

const pdf::Dictionary* PageEntry::resolve(const pdf::Document& document) const {
    if (const Direct* direct = as_direct()) return direct->dictionary.get();
    const Reference& ref = std::get<Reference>(value);
    const pdf::Object* object = document.find(pdf::ObjectRef{ref.id.object_number, ref.id.generation});
    return object ? object->as_dictionary() : nullptr;
}

Result<std::vector<PageEntry>, error::PdfError> collect_pages(const pdf::Document& document,
                                                              const pdf::Dictionary& catalog,
                                                              const model::SafetyLimits& limits) {
    const pdf::Object* root = catalog.get("Pages");
    if (root == nullptr) return std::vector<PageEntry>{};
    Walk walk{document, limits, {}, {}, {}, {}};
    if (auto failure = walk.run(*root)) return fail(std::move(*failure));
    return std::move(walk.pages);
}

}  // namespace lumret::page_tree

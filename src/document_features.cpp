#include "document_features.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include <utf8proc.h>

#include "catalog.h"
#include "file_spec.h"
#include "language.h"
#include "object_resolution.h"
#include "platform/utf8.h"
#include "validation.h"
#include "work_budget.h"

namespace lumret::document_features {

using error::PdfError;
using model::PdfObjectId;
using object_resolution::contains_key;
using object_resolution::has_non_empty_string_entry;
using object_resolution::resolve_optional;
using object_resolution::resolved_bool;
using object_resolution::resolved_integer;
using object_resolution::resolved_name;

namespace {

PdfObjectId id_of(const pdf::ObjectRef& ref) { return PdfObjectId{ref.number, ref.generation}; }

// The identifier of a stored value when it is an indirect reference.
std::optional<PdfObjectId> reference_id(const pdf::Object* value) {
    if (value == nullptr) return std::nullopt;
    if (const pdf::ObjectRef* ref = value->as_reference()) return id_of(*ref);
    return std::nullopt;
}

uint8_t tri_state(const std::optional<bool>& value) {
    if (!value) return kTriStateAbsent;
    return *value ? 1 : 0;
}

// The three /Lang findings of one dictionary, one per language-tag grammar.
struct LanguageLists {
    report::FindingList* pdfa1;
    report::FindingList* pdfa23;
    report::FindingList* pdfua1;
};

void inspect_language(const pdf::Document& document, uint64_t depth_limit, const pdf::Dictionary& dictionary,
                      std::optional<PdfObjectId> owner, std::string_view subject, const LanguageLists& lists) {
    if (auto f = language::inspect_dictionary_with(document, depth_limit, dictionary, owner, subject,
                                                   language::is_language_tag))
        lists.pdfa1->push_back(std::move(*f));
    if (auto f = language::inspect_dictionary_with(document, depth_limit, dictionary, owner, subject,
                                                   language::is_language_tag_pdfa23))
        lists.pdfa23->push_back(std::move(*f));
    if (auto f = language::inspect_dictionary_with(document, depth_limit, dictionary, owner, subject,
                                                   language::is_language_tag_pdfua1))
        lists.pdfua1->push_back(std::move(*f));
}

// ---------------------------------------------------------------------------
// Standard structure types and the role map

constexpr std::array<std::string_view, 49> kStandardStructureTypes = {
    "Document", "Part",  "Art",   "Sect",  "Div",       "BlockQuote", "Caption", "TOC",      "TOCI",    "Index",
    "NonStruct", "Private", "P",  "H",     "H1",        "H2",         "H3",      "H4",       "H5",      "H6",
    "L",        "LI",    "Lbl",   "LBody", "Table",     "TR",         "TH",      "TD",       "THead",   "TBody",
    "TFoot",    "Span",  "Quote", "Note",  "Reference", "BibEntry",   "Code",    "Link",     "Annot",   "Ruby",
    "RB",       "RT",    "RP",    "Warichu", "WT",      "WP",         "Figure",  "Formula",  "Form"};

// The table's own copy of a standard type, so that the view outlives the input.
std::optional<std::string_view> standard_type(std::string_view type) {
    if (type.empty() || type.size() > 10) return std::nullopt;
    for (std::string_view standard : kStandardStructureTypes)
        if (standard == type) return standard;
    return std::nullopt;
}

bool is_one_of(const std::optional<std::string_view>& type, std::initializer_list<std::string_view> names) {
    if (!type) return false;
    return std::find(names.begin(), names.end(), *type) != names.end();
}

}  // namespace

bool is_standard_structure_type(std::string_view type) { return standard_type(type).has_value(); }

namespace {

// The end of the chain from `type`: a standard type ends it in round 0, so
// does a type without an entry.
RoleChainEnd chain_end(std::string_view type, const RoleMap& role_map) {
    if (auto standard = standard_type(type)) return RoleChainEnd{RoleChainEnd::Kind::Standard, *standard, 0};
    auto known = role_map.chain_ends.find(type);
    if (known == role_map.chain_ends.end()) return RoleChainEnd{RoleChainEnd::Kind::LeavesMap, {}, 0};
    return known->second;
}

// Follows every key's chain once, sharing the ends of chains already
// followed: the work is linear in the size of the map.
void follow_chains(RoleMap& role_map) {
    std::map<std::string_view, size_t, std::less<>> on_path;
    std::vector<std::string_view> path;
    for (const auto& [key, unused] : role_map.entries) {
        if (role_map.chain_ends.contains(key)) continue;
        path.clear();
        on_path.clear();
        std::string_view current = key;
        RoleChainEnd end;
        while (true) {
            if (auto standard = standard_type(current)) {
                end = RoleChainEnd{RoleChainEnd::Kind::Standard, *standard, 0};
                break;
            }
            auto entry = role_map.entries.find(current);
            if (entry == role_map.entries.end()) {
                end = RoleChainEnd{RoleChainEnd::Kind::LeavesMap, {}, 0};
                break;
            }
            if (auto known = role_map.chain_ends.find(current); known != role_map.chain_ends.end()) {
                end = known->second;
                break;
            }
            if (on_path.contains(current)) {
                end = RoleChainEnd{};  // a loop of types none of which is standard
                break;
            }
            on_path.emplace(current, path.size());
            path.push_back(current);
            current = entry->second;
        }
        // Each type on the path is one round further from the end than the next.
        for (size_t i = path.size(); i > 0; --i) {
            if (end.kind != RoleChainEnd::Kind::Loops) ++end.round;
            role_map.chain_ends.emplace(std::string(path[i - 1]), end);
        }
    }
}

// Whether some loop of the map, standard types included, closes within
// `bound` lookups: the shortest loop has fewer entries than the bound.
bool has_loop_within(const RoleMap& role_map, uint64_t bound) {
    enum class State : uint8_t { Open, Done };
    std::map<std::string_view, std::pair<State, size_t>, std::less<>> state;  // (state, position on its walk)
    std::vector<std::string_view> walk;
    for (const auto& [key, unused] : role_map.entries) {
        if (state.contains(key)) continue;
        walk.clear();
        std::string_view current = key;
        while (true) {
            auto entry = role_map.entries.find(current);
            if (entry == role_map.entries.end()) break;
            auto seen = state.find(current);
            if (seen != state.end()) {
                // A type of this walk met again closes a loop of the types since.
                if (seen->second.first == State::Open && walk.size() - seen->second.second < bound) return true;
                break;
            }
            state.emplace(current, std::make_pair(State::Open, walk.size()));
            walk.push_back(current);
            current = entry->second;
        }
        for (std::string_view type : walk) state[type].first = State::Done;
    }
    return false;
}

}  // namespace

std::optional<std::string_view> resolved_standard_type(std::string_view type, const RoleMap& role_map,
                                                       uint64_t bound) {
    const RoleChainEnd end = chain_end(type, role_map);
    if (end.kind != RoleChainEnd::Kind::Standard || end.round >= bound) return std::nullopt;
    return end.standard;
}

bool is_unresolvable_structure_type(std::string_view type, const RoleMap& role_map, uint64_t bound) {
    const RoleChainEnd end = chain_end(type, role_map);
    return end.kind == RoleChainEnd::Kind::LeavesMap && end.round < bound;
}

Result<RoleMapFacts, PdfError> build_role_map(const pdf::Document& document, const pdf::Object& value,
                                              uint64_t max_object_count, uint64_t max_reference_depth) {
    RoleMapFacts facts;
    auto resolved = resolve_optional(document, value, max_reference_depth);
    if (!resolved) {
        // A role map that cannot be reached counts as empty.
        if (resolved.error().kind == error::PdfErrorKind::ReferenceTooDeep) return facts;
        return fail(std::move(resolved).error());
    }
    if (*resolved == nullptr) return facts;
    const pdf::Dictionary* dictionary = (*resolved)->dictionary_or_stream();
    if (dictionary == nullptr) return facts;

    uint64_t taken = 0;
    for (const pdf::DictEntry& entry : dictionary->entries) {
        if (taken >= max_object_count) break;
        ++taken;
        auto target = resolve_optional(document, entry.value, max_reference_depth);
        if (!target) {
            if (target.error().kind == error::PdfErrorKind::ReferenceTooDeep) continue;
            return fail(std::move(target).error());
        }
        if (*target == nullptr) continue;
        const pdf::Name* name = (*target)->as_name();
        if (name == nullptr) continue;
        // A key written twice: the later entry stands, as in every dictionary lookup.
        facts.map.entries.insert_or_assign(entry.key.str(), name->bytes);
    }

    for (const auto& [key, mapped] : facts.map.entries)
        if (is_standard_structure_type(key) && mapped != key) facts.remaps_standard = true;
    follow_chains(facts.map);
    facts.cycle = has_loop_within(facts.map, max_object_count);
    return facts;
}

void collect_object_references(const pdf::Array& elements, std::set<PdfObjectId>& ids) {
    // Nested arrays are taken from an explicit stack: their depth is the input's.
    std::vector<const pdf::Array*> pending{&elements};
    while (!pending.empty()) {
        const pdf::Array* array = pending.back();
        pending.pop_back();
        for (const pdf::Object& element : *array) {
            if (const pdf::ObjectRef* ref = element.as_reference())
                ids.insert(id_of(*ref));
            else if (const pdf::Array* nested = element.as_array())
                pending.push_back(nested);
        }
    }
}

namespace {

// ---------------------------------------------------------------------------
// Kids of one structure element

// Calls `holds(kid type)` for each structure-element kid in /K order (at most
// `max_object_count` kid values) until it answers true. Kids that are not
// structure elements are skipped; a kid whose type does not resolve is
// handed over as none.
template <class Holds>
Result<bool, PdfError> any_direct_structure_kid(const pdf::Document& document, const pdf::Dictionary& element,
                                                const RoleMap& role_map, const model::SafetyLimits& limits,
                                                Holds&& holds) {
    const uint64_t depth = limits.max_reference_depth;
    const pdf::Object* k = element.get("K");
    if (k == nullptr) return false;
    auto resolved = resolve_optional(document, *k, depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return false;

    auto kid_holds = [&](const pdf::Object& kid) -> Result<bool, PdfError> {
        auto value = resolve_optional(document, kid, depth);
        if (!value) return fail(std::move(value).error());
        if (*value == nullptr) return false;
        const pdf::Dictionary* dictionary = (*value)->as_dictionary();
        if (dictionary == nullptr) return false;
        const pdf::Object* s = dictionary->get("S");
        if (s == nullptr || s->as_name() == nullptr) return false;
        return holds(resolved_standard_type(s->as_name()->bytes, role_map, limits.max_object_count));
    };

    if (const pdf::Array* kids = (*resolved)->as_array()) {
        const uint64_t count = std::min<uint64_t>(kids->size(), limits.max_object_count);
        for (uint64_t i = 0; i < count; ++i) {
            auto held = kid_holds((*kids)[i]);
            if (!held || *held) return held;
        }
        return false;
    }
    return kid_holds(**resolved);
}

struct DirectKid {
    const pdf::Dictionary* dictionary = nullptr;
    std::string_view type;  // standard type after role mapping
    std::optional<PdfObjectId> id;
};

// The structure-element kids whose type resolves, in /K order.
Result<std::vector<DirectKid>, PdfError> direct_structure_kids(const pdf::Document& document,
                                                               const pdf::Dictionary& element,
                                                               const RoleMap& role_map,
                                                               const model::SafetyLimits& limits) {
    std::vector<DirectKid> out;
    const uint64_t depth = limits.max_reference_depth;
    const pdf::Object* k = element.get("K");
    if (k == nullptr) return out;
    auto resolved = resolve_optional(document, *k, depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return out;

    auto take = [&](const pdf::Object& kid) -> std::optional<PdfError> {
        auto value = resolve_optional(document, kid, depth);
        if (!value) return std::move(value).error();
        if (*value == nullptr) return std::nullopt;
        const pdf::Dictionary* dictionary = (*value)->as_dictionary();
        if (dictionary == nullptr) return std::nullopt;
        const pdf::Object* s = dictionary->get("S");
        if (s == nullptr || s->as_name() == nullptr) return std::nullopt;
        auto type = resolved_standard_type(s->as_name()->bytes, role_map, limits.max_object_count);
        if (!type) return std::nullopt;
        out.push_back(DirectKid{dictionary, *type, reference_id(&kid)});
        return std::nullopt;
    };

    if (const pdf::Array* kids = (*resolved)->as_array()) {
        const uint64_t count = std::min<uint64_t>(kids->size(), limits.max_object_count);
        for (uint64_t i = 0; i < count; ++i)
            if (auto error = take((*kids)[i])) return fail(std::move(*error));
    } else if (auto error = take(**resolved)) {
        return fail(std::move(*error));
    }
    return out;
}

// ---------------------------------------------------------------------------
// The table model

// Bounds the work of the table questions: spans and grids come from the
// input, so a hostile table could otherwise ask for unbounded memory or time.
// Each table has a budget of its own, so that what one table asks costs the
// tables after it nothing; past it, a table gives no span, intersection or
// header findings. The work done is charged to the validation's work budget
// too, so that many costly tables still end: when that refuses, the table
// stops as past its own and the walk ends with the budget's error.
constexpr uint64_t kTableWorkBudget = uint64_t{1} << 26;

struct TableBudget {
    uint64_t used = 0;
    // False once this table's budget is spent; `amount` is charged before the
    // work. A refused amount spends this table's budget, not the run's.
    bool charge(uint64_t amount) {
        const uint64_t table_left = kTableWorkBudget - std::min(used, kTableWorkBudget);
        if (amount > table_left ||
            work_budget::charge(work_budget::Pass::Tables, amount * work_budget::kTableCellCost)) {
            used = kTableWorkBudget;
            return false;
        }
        used += amount;
        return true;
    }
    // Whether a charge has failed: work that cannot report one by its result
    // (the attributes of a cell) leaves this for its caller to test.
    bool spent() const { return used >= kTableWorkBudget; }
};

struct CellSpans {
    uint64_t rows = 1;
    uint64_t columns = 1;
};

// The Table attribute objects of a cell's /A, resolved, in order. Cells may
// share one long /A array, so its items are charged to the budget; past it
// the cell has no attributes and `budget.spent()` tells the caller.
Result<std::vector<const pdf::Dictionary*>, PdfError> table_attributes(const pdf::Document& document,
                                                                       const pdf::Dictionary& cell,
                                                                       const model::SafetyLimits& limits,
                                                                       TableBudget& budget) {
    std::vector<const pdf::Dictionary*> out;
    const uint64_t depth = limits.max_reference_depth;
    const pdf::Object* a = cell.get("A");
    if (a == nullptr) return out;
    auto resolved = resolve_optional(document, *a, depth);
    if (!resolved) return fail(std::move(resolved).error());
    if (*resolved == nullptr) return out;
    auto take = [&](const pdf::Object& item) -> std::optional<PdfError> {
        auto value = resolve_optional(document, item, depth);
        if (!value) return std::move(value).error();
        if (*value == nullptr) return std::nullopt;
        const pdf::Dictionary* dictionary = (*value)->as_dictionary();
        if (dictionary == nullptr) return std::nullopt;
        auto owner = resolved_name(document, *dictionary, "O", depth);
        if (!owner) return std::move(owner).error();
        if (*owner == "Table") out.push_back(dictionary);
        return std::nullopt;
    };
    if (const pdf::Array* items = (*resolved)->as_array()) {
        const uint64_t count = std::min<uint64_t>(items->size(), limits.max_object_count);
        if (!budget.charge(count)) return out;
        for (uint64_t i = 0; i < count; ++i)
            if (auto error = take((*items)[i])) return fail(std::move(*error));
    } else if (auto error = take(**resolved)) {
        return fail(std::move(*error));
    }
    return out;
}

Result<CellSpans, PdfError> table_cell_spans(const pdf::Document& document, const pdf::Dictionary& cell,
                                             const model::SafetyLimits& limits, TableBudget& budget) {
    CellSpans spans;
    auto attributes = table_attributes(document, cell, limits, budget);
    if (!attributes) return fail(std::move(attributes).error());
    for (const pdf::Dictionary* attribute : *attributes) {
        auto rows = resolved_integer(document, *attribute, "RowSpan", limits.max_reference_depth);
        if (!rows) return fail(std::move(rows).error());
        auto columns = resolved_integer(document, *attribute, "ColSpan", limits.max_reference_depth);
        if (!columns) return fail(std::move(columns).error());
        if (*rows && **rows > 0) spans.rows = static_cast<uint64_t>(**rows);
        if (*columns && **columns > 0) spans.columns = static_cast<uint64_t>(**columns);
    }
    return spans;
}

// The TR elements of a table: its TR kids, and the TR kids of its THead,
// TBody and TFoot kids at their places.
Result<std::vector<DirectKid>, PdfError> table_rows(const pdf::Document& document, const pdf::Dictionary& table,
                                                    const RoleMap& role_map, const model::SafetyLimits& limits) {
    std::vector<DirectKid> rows;
    auto kids = direct_structure_kids(document, table, role_map, limits);
    if (!kids) return fail(std::move(kids).error());
    for (const DirectKid& kid : *kids) {
        if (kid.type == "TR") {
            rows.push_back(kid);
        } else if (kid.type == "THead" || kid.type == "TBody" || kid.type == "TFoot") {
            auto section = direct_structure_kids(document, *kid.dictionary, role_map, limits);
            if (!section) return fail(std::move(section).error());
            for (const DirectKid& row : *section)
                if (row.type == "TR") rows.push_back(row);
        }
    }
    return rows;
}

// The TH and TD kids of one row.
Result<std::vector<DirectKid>, PdfError> row_cells(const pdf::Document& document, const pdf::Dictionary& row,
                                                   const RoleMap& role_map, const model::SafetyLimits& limits) {
    auto kids = direct_structure_kids(document, row, role_map, limits);
    if (!kids) return fail(std::move(kids).error());
    std::vector<DirectKid> cells;
    for (const DirectKid& kid : *kids)
        if (kid.type == "TH" || kid.type == "TD") cells.push_back(kid);
    return cells;
}

struct SpanAnswers {
    bool unequal_row_widths = false;
    bool unequal_column_ends = false;
};

// Row widths and column end rows as cells are placed left to right in the
// first columns free at each row.
Result<SpanAnswers, PdfError> table_grid_spans(const pdf::Document& document, const pdf::Dictionary& table,
                                               const RoleMap& role_map, const model::SafetyLimits& limits,
                                               TableBudget& budget) {
    SpanAnswers answers;
    auto rows = table_rows(document, table, role_map, limits);
    if (!rows) return fail(std::move(rows).error());
    std::vector<uint64_t> column_end;
    std::vector<uint64_t> row_width;
    for (uint64_t r = 0; r < rows->size(); ++r) {
        uint64_t width = 0;
        for (uint64_t c = column_end.size(); c > 0; --c)
            if (column_end[c - 1] > r) {
                width = c;
                break;
            }
        if (!budget.charge(column_end.size() + 1)) return SpanAnswers{};
        auto cells = row_cells(document, *(*rows)[r].dictionary, role_map, limits);
        if (!cells) return fail(std::move(cells).error());
        for (const DirectKid& cell : *cells) {
            auto spans = table_cell_spans(document, *cell.dictionary, limits, budget);
            if (!spans) return fail(std::move(spans).error());
            if (budget.spent()) return SpanAnswers{};
            // Leftmost run of `columns` free columns; past the list all are free.
            if (!budget.charge(column_end.size() + 1)) return SpanAnswers{};
            uint64_t start = 0, run = 0;
            for (uint64_t c = 0; c < column_end.size() && run < spans->columns; ++c) {
                if (column_end[c] <= r) {
                    if (run == 0) start = c;
                    ++run;
                } else {
                    run = 0;
                }
            }
            if (run == 0) start = column_end.size();
            const uint64_t end = start + spans->columns;
            if (end < start || !budget.charge(spans->columns)) return SpanAnswers{};
            if (end > column_end.size()) column_end.resize(end, 0);
            const uint64_t row_end = r + spans->rows < r ? std::numeric_limits<uint64_t>::max() : r + spans->rows;
            for (uint64_t c = start; c < end; ++c) column_end[c] = std::max(column_end[c], row_end);
            width = std::max(width, end);
        }
        row_width.push_back(width);
    }
    for (uint64_t w : row_width)
        if (w != row_width.front()) answers.unequal_row_widths = true;
    for (uint64_t e : column_end)
        if (e != column_end.front()) answers.unequal_column_ends = true;
    return answers;
}

struct GridCell {
    bool header = false;  // TH rather than TD
    std::vector<std::string_view> headers;  // borrowed from the document
    std::optional<std::string> id;
    std::optional<std::string> scope;
    uint64_t row = 0, column = 0;
    uint64_t row_span = 1, column_span = 1;
    std::optional<PdfObjectId> object_id;
};

enum class GridKind { Intersections, Headers };

// A placement grid of cell indices (-1: empty). `overlap` receives the two
// cells of the first overlap; a cell that does not fit, or (for the header
// grid) an empty row or slot, leaves `usable` false.
struct Grid {
    std::vector<GridCell> cells;
    std::vector<int64_t> slots;  // row-major
    uint64_t width = 0, height = 0;
    bool usable = false;
    std::optional<std::pair<size_t, size_t>> overlap;  // (placed, occupying)
    int64_t at(uint64_t row, uint64_t column) const { return slots[row * width + column]; }
};

// One cell as the grids need it; past the budget (`budget.spent()`) the
// cell is incomplete and the grid is given up.
Result<GridCell, PdfError> read_grid_cell(const pdf::Document& document, const DirectKid& kid, GridKind kind,
                                          const model::SafetyLimits& limits, TableBudget& budget) {
    GridCell cell;
    cell.header = kid.type == "TH";
    cell.object_id = kid.id;
    auto spans = table_cell_spans(document, *kid.dictionary, limits, budget);
    if (!spans) return fail(std::move(spans).error());
    cell.row_span = spans->rows;
    cell.column_span = spans->columns;
    if (kind != GridKind::Headers) return cell;

    const uint64_t depth = limits.max_reference_depth;
    if (const pdf::Object* id = kid.dictionary->get("ID")) {
        auto value = resolve_optional(document, *id, depth);
        if (!value) return fail(std::move(value).error());
        if (*value != nullptr)
            if (const pdf::String* text = (*value)->as_string()) cell.id = text->bytes;
    }
    auto attributes = table_attributes(document, *kid.dictionary, limits, budget);
    if (!attributes) return fail(std::move(attributes).error());
    for (const pdf::Dictionary* attribute : *attributes) {
        if (const pdf::Object* headers = attribute->get("Headers")) {
            auto value = resolve_optional(document, *headers, depth);
            if (!value) return fail(std::move(value).error());
            if (*value != nullptr)
                if (const pdf::Array* names = (*value)->as_array()) {
                    const uint64_t count = std::min<uint64_t>(names->size(), limits.max_object_count);
                    if (!budget.charge(count)) return cell;
                    for (uint64_t i = 0; i < count; ++i) {
                        auto entry = resolve_optional(document, (*names)[i], depth);
                        if (!entry) return fail(std::move(entry).error());
                        if (*entry != nullptr)
                            if (const pdf::String* text = (*entry)->as_string()) cell.headers.push_back(text->bytes);
                    }
                }
        }
        if (!cell.scope) {
            auto scope = resolved_name(document, *attribute, "Scope", depth);
            if (!scope) return fail(std::move(scope).error());
            if (*scope) cell.scope = std::string(**scope);
        }
    }
    return cell;
}

Result<Grid, PdfError> place_cells(const pdf::Document& document, const pdf::Dictionary& table,
                                   const RoleMap& role_map, const model::SafetyLimits& limits, GridKind kind,
                                   TableBudget& budget) {
    Grid grid;
    auto rows = table_rows(document, table, role_map, limits);
    if (!rows) return fail(std::move(rows).error());
    if (rows->empty()) return grid;

    std::vector<std::vector<GridCell>> row_cells_read;
    for (const DirectKid& row : *rows) {
        auto cells = row_cells(document, *row.dictionary, role_map, limits);
        if (!cells) return fail(std::move(cells).error());
        if (!budget.charge(cells->size() + 1)) return Grid{};
        std::vector<GridCell> read;
        for (const DirectKid& kid : *cells) {
            auto cell = read_grid_cell(document, kid, kind, limits, budget);
            if (!cell) return fail(std::move(cell).error());
            if (budget.spent()) return Grid{};
            read.push_back(std::move(*cell));
        }
        row_cells_read.push_back(std::move(read));
    }

    uint64_t width = 0;
    for (const GridCell& cell : row_cells_read.front()) {
        if (width + cell.column_span < width) return Grid{};
        width += cell.column_span;
    }
    if (width == 0) return grid;
    uint64_t height = row_cells_read.size();
    if (kind == GridKind::Intersections)
        for (uint64_t r = 0; r < row_cells_read.size(); ++r)
            for (const GridCell& cell : row_cells_read[r]) {
                const uint64_t bottom = r + cell.row_span < r ? std::numeric_limits<uint64_t>::max() : r + cell.row_span;
                height = std::max(height, bottom);
            }
    if (height > kTableWorkBudget / width || !budget.charge(width * height)) return Grid{};

    grid.width = width;
    grid.height = height;
    grid.slots.assign(width * height, -1);
    for (uint64_t r = 0; r < row_cells_read.size(); ++r) {
        if (kind == GridKind::Headers && row_cells_read[r].empty()) return Grid{};
        uint64_t cursor = 0;
        for (GridCell& cell : row_cells_read[r]) {
            if (r < height && cursor < width) {
                while (cursor < width && grid.at(r, cursor) >= 0) ++cursor;
            }
            if (cell.column_span > width || cursor > width - cell.column_span || cell.row_span > height ||
                r > height - cell.row_span)
                return Grid{};
            if (!budget.charge(cell.row_span * cell.column_span)) return Grid{};
            cell.row = r;
            cell.column = cursor;
            const size_t index = grid.cells.size();
            for (uint64_t rr = r; rr < r + cell.row_span; ++rr)
                for (uint64_t cc = cursor; cc < cursor + cell.column_span; ++cc)
                    if (grid.at(rr, cc) >= 0) {
                        grid.cells.push_back(std::move(cell));
                        grid.overlap = std::make_pair(index, static_cast<size_t>(grid.at(rr, cc)));
                        return grid;
                    }
            for (uint64_t rr = r; rr < r + cell.row_span; ++rr)
                for (uint64_t cc = cursor; cc < cursor + cell.column_span; ++cc)
                    grid.slots[rr * width + cc] = static_cast<int64_t>(index);
            cursor += cell.column_span;
            grid.cells.push_back(std::move(cell));
        }
    }
    if (kind == GridKind::Headers)
        for (int64_t slot : grid.slots)
            if (slot < 0) return Grid{};
    grid.usable = true;
    return grid;
}

Result<report::FindingList, PdfError> table_cell_intersection_failures(const pdf::Document& document,
                                                                            const pdf::Dictionary& table,
                                                                            const RoleMap& role_map,
                                                                            const model::SafetyLimits& limits,
                                                                            TableBudget& budget) {
    report::FindingList out;
    auto grid = place_cells(document, table, role_map, limits, GridKind::Intersections, budget);
    if (!grid) return fail(std::move(grid).error());
    if (!grid->overlap) return out;
    std::set<std::optional<PdfObjectId>> ids{grid->cells[grid->overlap->first].object_id,
                                             grid->cells[grid->overlap->second].object_id};
    for (const auto& id : ids) out.push_back(RuleFailure{"a table cell has an intersection with another table cell", id});
    return out;
}

bool scope_is(const GridCell& cell, std::string_view a, std::string_view b) {
    return cell.scope && (*cell.scope == a || *cell.scope == b);
}

// For every slot, whether a TH with a fitting scope heads it: walking up its
// column (or left along its row) from the slot before it, empty slots are
// passed, cells before the first TH are passed, and the first run of TH
// cells met decides. Indexed once per table, so each cell's question costs
// its span rather than the rows above it.
struct ConnectedHeaders {
    std::vector<uint8_t> from_above;  // row-major, as Grid::slots
    std::vector<uint8_t> from_left;
};

ConnectedHeaders index_connected_headers(const Grid& grid) {
    ConnectedHeaders index;
    index.from_above.assign(grid.slots.size(), 0);
    index.from_left.assign(grid.slots.size(), 0);
    // One line of slots, nearest first when read backwards: `answer` holds
    // the walk's result for the slot after the ones seen so far.
    auto scan = [&](std::vector<uint8_t>& out, uint64_t count, auto position, std::string_view scope) {
        bool answer = false, in_header_run = false, run_fits = false;
        for (uint64_t i = 0; i < count; ++i) {
            const size_t at = position(i);
            out[at] = answer ? 1 : 0;
            const int64_t slot = grid.slots[at];
            if (slot < 0) continue;
            const GridCell& cell = grid.cells[static_cast<size_t>(slot)];
            if (cell.header) {
                run_fits = scope_is(cell, scope, "Both") || (in_header_run && run_fits);
                in_header_run = true;
                answer = run_fits;
            } else {
                in_header_run = false;
            }
        }
    };
    for (uint64_t c = 0; c < grid.width; ++c)
        scan(index.from_above, grid.height, [&](uint64_t r) { return static_cast<size_t>(r * grid.width + c); },
             "Column");
    for (uint64_t r = 0; r < grid.height; ++r)
        scan(index.from_left, grid.width, [&](uint64_t c) { return static_cast<size_t>(r * grid.width + c); }, "Row");
    return index;
}

// Whether a TH with a fitting scope heads the cell's columns from above or
// its rows from the left.
bool table_has_connected_header(const Grid& grid, const ConnectedHeaders& index, const GridCell& cell) {
    for (uint64_t c = cell.column; c < cell.column + cell.column_span && c < grid.width; ++c)
        if (index.from_above[cell.row * grid.width + c]) return true;
    for (uint64_t r = cell.row; r < cell.row + cell.row_span && r < grid.height; ++r)
        if (index.from_left[r * grid.width + cell.column]) return true;
    return false;
}

struct HeaderFindings {
    report::FindingList undeterminable;
    report::FindingList undefined;
};

Result<HeaderFindings, PdfError> table_header_failures(const pdf::Document& document, const pdf::Dictionary& table,
                                                       const RoleMap& role_map, const model::SafetyLimits& limits,
                                                       TableBudget& budget) {
    HeaderFindings out;
    auto placed = place_cells(document, table, role_map, limits, GridKind::Headers, budget);
    if (!placed) return fail(std::move(placed).error());
    const Grid& grid = *placed;
    if (!grid.usable || grid.overlap) return out;

    std::set<std::string, std::less<>> header_ids;
    bool all_scoped = true;
    for (const GridCell& cell : grid.cells) {
        if (!cell.header) continue;
        if (cell.id && !cell.id->empty()) header_ids.insert(*cell.id);
        if (!cell.scope) all_scoped = false;
    }
    if (all_scoped) return out;
    const ConnectedHeaders connected = index_connected_headers(grid);
    const GridCell* first_undefined = nullptr;

    for (uint64_t r = 0; r < grid.height; ++r)
        for (uint64_t c = 0; c < grid.width; ++c) {
            const GridCell& cell = grid.cells[static_cast<size_t>(grid.at(r, c))];
            if (cell.header || cell.row != r || cell.column != c || (r == 0 && c == 0)) continue;
            if (cell.headers.empty()) {
                if (!table_has_connected_header(grid, connected, cell))
                    out.undeterminable.push_back(RuleFailure{
                        "a TD has no /Headers attribute and its headers cannot be determined algorithmically",
                        cell.object_id});
                continue;
            }
            // An empty entry is never a header ID: it is undefined, and is
            // listed as such.
            auto is_undefined = [&](std::string_view name) { return name.empty() || !header_ids.count(name); };
            if (std::none_of(cell.headers.begin(), cell.headers.end(), is_undefined) ||
                table_has_connected_header(grid, connected, cell))
                continue;
            // Cells that share their /Headers strings with the first finding's
            // cell, and its object, would only build its message again.
            auto same_source = [&](const GridCell& other) {
                return other.object_id == cell.object_id && other.headers.size() == cell.headers.size() &&
                       std::equal(other.headers.begin(), other.headers.end(), cell.headers.begin(),
                                  [](std::string_view a, std::string_view b) {
                                      return a.data() == b.data() && a.size() == b.size();
                                  });
            };
            if (first_undefined && out.undefined.all_equal() && same_source(*first_undefined)) continue;
            if (!first_undefined) first_undefined = &cell;
            out.undefined.add(cell.object_id, [&] {
                std::string undefined;
                bool listed = false;
                for (std::string_view name : cell.headers) {
                    if (!is_undefined(name)) continue;
                    if (listed) undefined += ", ";
                    undefined += utf8::lossy(name);
                    listed = true;
                }
                return "a TD references undefined header(s) " + undefined +
                       " and its headers cannot be determined algorithmically";
            });
        }
    return out;
}

// ---------------------------------------------------------------------------
// The structure-tree walk

struct WalkContext {
    std::optional<std::string_view> parent_type;
    std::optional<PdfObjectId> page_id;
    bool language_known = false;
};

// What decides all that the walk of one kid value adds: the object it
// resolves to, the identifier it was reached by, the context its parent
// hands it and the heading state it starts in.
struct KidWalkKey {
    const pdf::Object* target = nullptr;
    std::optional<PdfObjectId> id;
    std::optional<std::string_view> parent_type;
    std::optional<PdfObjectId> page_id;
    bool language_known = false;
    bool heading_seen = false;
    uint8_t last_heading_level = 0;
    friend bool operator==(const KidWalkKey&, const KidWalkKey&) = default;
};

// An identifier, or none, in one word: 0 for none.
uint64_t packed_id(std::optional<PdfObjectId> id) {
    return id ? ((uint64_t{id->object_number} << 16) | id->generation) + 1 : 0;
}
std::optional<PdfObjectId> unpacked_id(uint64_t packed) {
    if (packed == 0) return std::nullopt;
    --packed;
    return PdfObjectId{static_cast<uint32_t>(packed >> 16), static_cast<uint16_t>(packed & 0xFFFF)};
}

// Adds `v` to the hash `h` (splitmix64's finalizer on the sum).
uint64_t mixed(uint64_t h, uint64_t v) {
    uint64_t z = h + v + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint64_t hash_of(const KidWalkKey& k) {
    uint64_t h = reinterpret_cast<uintptr_t>(k.target);
    h = mixed(h, packed_id(k.id));
    h = mixed(h, packed_id(k.page_id));
    h = mixed(h, k.parent_type ? std::hash<std::string_view>{}(*k.parent_type) + 1 : 0);
    return mixed(h, uint64_t{k.language_known} | uint64_t{k.heading_seen} << 1 | uint64_t{k.last_heading_level} << 2);
}

// The values the walk has met, each with a word of its own: one
// open-addressing table of tagged pointers, a few words per value, where a
// tree node for each would take many. In a tree every value is met once,
// and only what is met again is worth remembering in the memos below.
struct MetValues {
    struct Slot {
        uintptr_t key = 0;  // 0: empty
        uint64_t word = 0;
    };
    std::vector<Slot> slots;
    size_t count = 0;

    // The word kept for `key` (a pointer with a tag below 8), and whether
    // it was met before; when not, `word` is kept for it.
    std::pair<uint64_t, bool> meet(uintptr_t key, uint64_t word) {
        if (10 * (count + 1) > 7 * slots.size()) grow();
        Slot& slot = find(key);
        if (slot.key == key) return {slot.word, true};
        slot = Slot{key, word};
        ++count;
        return {word, false};
    }

private:
    Slot& find(uintptr_t key) {
        const size_t mask = slots.size() - 1;
        size_t i = static_cast<size_t>((key >> 3) * 0x9E3779B97F4A7C15ULL >> 20) & mask;
        while (slots[i].key != 0 && slots[i].key != key) i = (i + 1) & mask;
        return slots[i];
    }
    void grow() {
        std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(std::max<size_t>(64, 2 * slots.size())));
        for (const Slot& slot : old)
            if (slot.key != 0) find(slot.key) = slot;
    }
};

// What met a value is, in the low bits of its pointer.
enum class Met : uintptr_t { WalkTarget = 0, KidsAsked = 1 };
uintptr_t met_key(const void* value, Met as) { return reinterpret_cast<uintptr_t>(value) | static_cast<uintptr_t>(as); }

// The memos below hold only values met more than once: what one of their
// entries takes (a tree node's words besides its value: the node's four,
// the allocator's two) is counted in the run's memory account; past the
// memos' share of it they stop growing, and what they would remember is
// worked out again, at the work budget's price (but for the walks, whose
// keys then go to a table of a fixed size: `KidWalkMemo::add_recent`).
constexpr uint64_t kTreeNodeCost = 48;
constexpr double kMemoShare = 0.5;

// The walks' memo grows only as far as it pays for itself. Its keys hold a
// context (a page, say), and a shared value met under many parents may be
// met under each in a context of its own: a key for every meeting, none
// met again, would fill the memos' share of the memory account, which a
// raised object count raises with the budget, so that the same walk would
// cost several times more for entries that spare nothing. Past its first
// entries, the memo takes one more for every two visits it has spared
// (the visits of the walks that were looked up and not walked again); the
// keys it does not take go to the table of a fixed size, which still
// spares the repeats met close together.
constexpr uint64_t kFreeWalkEntries = 1024;
constexpr uint64_t kSparedVisitsPerEntry = 2;

// How the walks of one key ended: how many ended without an error, how
// many levels below the value they went, and the heading state they left.
struct KidWalkEnd {
    uint32_t completed = 0;
    uint32_t open = 0;  // walks of the key under way
    uint64_t reach = 0;
    uint64_t visits = 0;  // of the last walk that ended
    bool heading_seen = false;
    uint8_t last_heading_level = 0;
};

// The walks by key: entries that never move, indexed by an open-addressing
// table of one word each (the upper half of the key's hash and the entry's
// place), so that looking up a key that is not there, as most are, reads
// one word.
struct KidWalkMemo {
    struct Entry {
        KidWalkKey key;
        KidWalkEnd end;
    };
    // What one more entry takes: its place and its words of the table.
    static constexpr uint64_t kEntryCost = sizeof(Entry) + 3 * sizeof(uint64_t);

    KidWalkEnd* find(const KidWalkKey& key, uint64_t hash) {
        if (KidWalkEnd* end = find_recent(key, hash)) return end;
        if (slots.empty()) return nullptr;
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask; slots[i] != 0; i = (i + 1) & mask)
            if ((slots[i] >> 32) == (hash >> 32)) {
                Entry& entry = entries[(slots[i] & 0xFFFFFFFF) - 1];
                if (entry.key == key) return &entry.end;
            }
        return nullptr;
    }

    // Once the memo may grow no more, keys met again are kept in a table of
    // a fixed size, sets of four entries by hash, in place of the oldest
    // of their set whose walks have ended: a key shared along many paths
    // (ladders of elements that each list the next twice) is still walked
    // a few times, not once per path, as long as fewer than four keys of a
    // set are under way at once. Its size, counted as taken when it is made.
    static constexpr size_t kRecentSets = 1024, kRecentWays = 4;
    static constexpr uint64_t kRecentCost = kRecentSets * kRecentWays * (sizeof(Entry) + sizeof(uint64_t));
    bool has_recent() const { return !recent.empty(); }
    void make_recent() {
        recent.assign(kRecentSets * kRecentWays, Entry{});
        recent_added.assign(recent.size(), 0);
    }
    // Takes an entry for a key `find` did not find, or none when every
    // entry of its set has walks under way.
    KidWalkEnd* add_recent(const KidWalkKey& key, uint64_t hash) {
        if (recent.empty()) return nullptr;
        Entry* set = &recent[(hash >> 32) % kRecentSets * kRecentWays];
        Entry* taken = nullptr;
        for (size_t way = 0; way < kRecentWays; ++way) {
            Entry& entry = set[way];
            if (entry.key.target == nullptr) {
                taken = &entry;
                break;
            }
            if (entry.end.open == 0 && (taken == nullptr || recent_added[&entry - recent.data()] <
                                                                   recent_added[taken - recent.data()]))
                taken = &entry;
        }
        if (taken == nullptr) return nullptr;
        recent_added[taken - recent.data()] = ++recent_clock;
        *taken = Entry{key, {}};
        return &taken->end;
    }
    size_t size() const { return entries.size(); }
    // Adds a key that `find` did not find.
    KidWalkEnd* add(const KidWalkKey& key, uint64_t hash) {
        if (2 * (entries.size() + 1) > slots.size()) {
            std::vector<uint64_t> old = std::exchange(slots, std::vector<uint64_t>(std::max<size_t>(64, 2 * slots.size())));
            for (uint64_t slot : old)
                if (slot != 0) place(hash_of(entries[(slot & 0xFFFFFFFF) - 1].key), slot);
        }
        entries.push_back(Entry{key, {}});
        place(hash, (hash & 0xFFFFFFFF00000000ULL) | entries.size());
        return &entries.back().end;
    }

private:
    std::deque<Entry> entries;
    std::vector<uint64_t> slots;  // 0: empty
    std::vector<Entry> recent;   // a null target: empty
    std::vector<uint64_t> recent_added;  // when each was taken
    uint64_t recent_clock = 0;
    KidWalkEnd* find_recent(const KidWalkKey& key, uint64_t hash) {
        if (recent.empty()) return nullptr;
        Entry* set = &recent[(hash >> 32) % kRecentSets * kRecentWays];
        for (size_t way = 0; way < kRecentWays; ++way)
            if (set[way].key.target != nullptr && set[way].key == key) return &set[way].end;
        return nullptr;
    }
    void place(uint64_t hash, uint64_t slot) {
        const size_t mask = slots.size() - 1;
        size_t i = hash & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = slot;
    }
};

// One entry of the walk's explicit stack: a kid value to visit, an array
// whose elements are being visited, an element to take off the path once
// its kids are done, or the end of a kid value's walk.
struct Frame {
    enum class Kind { Value, ArrayCursor, LeavePath, WalkEnd };
    Kind kind = Kind::Value;
    const pdf::Object* value = nullptr;
    const pdf::Array* array = nullptr;
    size_t next = 0;
    uint64_t depth = 0;
    WalkContext context;
    PdfObjectId id;
    // Of a walk's end: the walk's entry (none for a value met for the first
    // time, or once the memo is full), the deepest level visited before it
    // began and the visits made before it.
    KidWalkEnd* walk = nullptr;
    uint64_t deepest_before = 0;
    uint64_t visits_before = 0;
};

struct StructureWalk {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    StructureTreeSummary& summary;
    RoleMap role_map;
    std::set<PdfObjectId> path;
    std::vector<Frame> stack;
    // The Form rule's answers by attribute value and by class value.
    std::map<const pdf::Object*, bool> role_answers;
    std::map<const pdf::Object*, bool> class_role_answers;
    // Note /ID strings met, by string object, with their entry in
    // `summary.note_ids`; and the entries already reported as shared.
    using NoteEntry = std::map<std::string, std::optional<PdfObjectId>>::iterator;
    std::map<const pdf::String*, NoteEntry> note_entries;
    std::set<const std::string*> reported_notes;
    // What an element dictionary gives whatever its place: an element that
    // many parents share is met often, and its /Lang, /S and /ID strings may
    // be long, so they are judged once.
    struct ElementFacts {
        // Per grammar (PDF/A-1, PDF/A-2/3, PDF/UA-1): the /Lang finding's message.
        std::array<std::optional<std::string>, 3> lang_messages;
        const std::string* written = nullptr;  // /S when it is a name
        std::optional<std::string_view> type;  // /S through the role map
        bool written_utf8 = true;
    };
    // Of elements met more than once.
    std::map<const pdf::Dictionary*, ElementFacts> element_facts;
    // The elements (by dictionary and the identifier they were reached by)
    // whose rules on their own kids have run. Those rules read only the
    // element and what it holds, so an element that many parents share,
    // met again, would only add the findings it added the first time (the
    // lists keep nothing a repeat could change) after scanning its kids
    // again, and a table's grid again: they run once.
    // An element met for the first time runs them; only those met again
    // are listed, with the identifier they were first reached by.
    std::set<std::pair<const pdf::Dictionary*, std::optional<PdfObjectId>>> kid_rules_done;
    // The walks of kid values by key, and the deepest level visited so far
    // by the walks under way. A value that many parents share (a tree whose
    // every element lists one element twice on each level) is met along
    // exponentially many paths. Walked again with the same key, it adds
    // what it added before: the same findings, which the lists keep once,
    // and the same heading state; but for the Notes, whose /ID counts as
    // shared from the second walk on, and the rules on kids, which run once.
    // So from its third walk on it adds nothing and is not walked again. A
    // walk that ended reached no value on its own path, so it reaches none
    // on another; only its depth may then be past the limit. Only values
    // met more than once are kept (a value's first walk is not), so a key
    // may be walked a third time before its walks are skipped.
    KidWalkMemo kid_walks;
    bool recent_refused = false;  // the memory account had no room for its fixed table
    // Kid values visited, and the visits the walks' memo spared.
    uint64_t visits = 0;
    uint64_t visits_spared = 0;
    // Whether the walks' memo has paid for one more entry.
    bool walk_memo_earned() const {
        return kid_walks.size() < kFreeWalkEntries + visits_spared / kSparedVisitsPerEntry;
    }
    // Whether a memo may keep one more entry of `bytes`, counted as taken.
    bool memo_room(uint64_t bytes) {
        return work_budget::hold_memory_within(memo_memory, bytes, kMemoShare);
    }
    uint64_t deepest = 0;
    // How many of `summary.marked_content_references` were ascending and
    // distinct when last made so.
    size_t distinct_references = 0;

    // Adds a (page, MCID) pair. Elements that share one /K add its pairs
    // again at every place they are met: the list is made distinct each
    // time it doubles, so it holds at most twice the distinct pairs.
    void refer_to_marked_content(PdfObjectId page, int64_t mcid) {
        auto& references = summary.marked_content_references;
        references.emplace_back(page, mcid);
        if (references.size() >= 2 * distinct_references + 1024) make_references_distinct();
    }
    void make_references_distinct() {
        auto& references = summary.marked_content_references;
        std::sort(references.begin(), references.end());
        references.erase(std::unique(references.begin(), references.end()), references.end());
        distinct_references = references.size();
    }

    uint64_t depth_limit() const { return limits.max_reference_depth; }

    // What the rules on an element's kids answered, by the element's /K
    // resolved and the question (two literals): the answers follow from the
    // kids alone, and elements may share one long /K, scanned once for each
    // question.
    using KidQuestion = std::tuple<const pdf::Object*, std::string_view, std::string_view>;
    std::map<KidQuestion, Result<bool, PdfError>> kid_answers;

    // The answer of `compute` on the element's kids, remembered by its /K.
    template <class Compute>
    Result<bool, PdfError> remembered(const pdf::Dictionary& element, std::string_view question, std::string_view arg,
                                      Compute&& compute) {
        const pdf::Object* k = element.get("K");
        if (k == nullptr) return compute();
        auto resolved = resolve_optional(document, *k, depth_limit());
        if (!resolved || *resolved == nullptr) return compute();
        // A /K other than an array is answered at once; an array asked
        // about for the first time is not asked again in a tree.
        if (!(*resolved)->as_array() || !met.meet(met_key(*resolved, Met::KidsAsked), 0).second) return compute();
        const KidQuestion key{*resolved, question, arg};
        if (auto known = kid_answers.find(key); known != kid_answers.end()) return known->second;
        auto answer = compute();
        if (memo_room(sizeof(std::pair<const KidQuestion, Result<bool, PdfError>>) + kTreeNodeCost))
            kid_answers.emplace(key, answer);
        return answer;
    }

    template <class Holds>
    Result<bool, PdfError> any_kid(const pdf::Dictionary& element, Holds&& holds) {
        return any_direct_structure_kid(document, element, role_map, limits, std::forward<Holds>(holds));
    }

    // Whether more than one kid has the type `type` (a literal).
    Result<bool, PdfError> multiple_kids(const pdf::Dictionary& element, std::string_view type) {
        return remembered(element, "multiple", type, [&] {
            int count = 0;
            return any_kid(element, [&](std::optional<std::string_view> t) { return t == type && ++count > 1; });
        });
    }

    // Whether some kid's type is unresolved or outside `allowed`, the kids
    // allowed to an element of type `owner` (a literal).
    Result<bool, PdfError> invalid_kid(const pdf::Dictionary& element, std::string_view owner,
                                       std::initializer_list<std::string_view> allowed) {
        return remembered(element, "invalid", owner, [&] {
            return any_kid(element, [&](std::optional<std::string_view> t) { return !is_one_of(t, allowed); });
        });
    }

    Result<bool, PdfError> caption_not_first(const pdf::Dictionary& element) {
        return remembered(element, "caption not first", "", [&] {
            uint64_t seen = 0;
            return any_kid(element, [&](std::optional<std::string_view> t) {
                if (t == "Caption" && seen > 0) return true;
                ++seen;
                return false;
            });
        });
    }

    // A kid of type `type` (a literal) and no TBody kid.
    Result<bool, PdfError> kid_without_tbody(const pdf::Dictionary& element, std::string_view type) {
        return remembered(element, "without TBody", type, [&]() -> Result<bool, PdfError> {
            bool seen_type = false, seen_body = false;
            auto scanned = any_kid(element, [&](std::optional<std::string_view> t) {
                if (t == type) seen_type = true;
                if (t == "TBody") seen_body = true;
                return seen_type && seen_body;
            });
            if (!scanned) return scanned;
            return seen_type && !seen_body;
        });
    }

    // The entry resolves to a string of any length.
    Result<bool, PdfError> has_text_attribute(const pdf::Dictionary& element, std::string_view key) {
        const pdf::Object* value = element.get(key);
        if (value == nullptr) return false;
        auto resolved = resolve_optional(document, *value, depth_limit());
        if (!resolved) return fail(std::move(resolved).error());
        return *resolved != nullptr && (*resolved)->as_string() != nullptr;
    }

    // The entry's string when it resolves to one of at least one byte, else nullptr.
    Result<const pdf::String*, PdfError> non_empty_string(const pdf::Dictionary& element, std::string_view key) {
        const pdf::String* none = nullptr;
        const pdf::Object* value = element.get(key);
        if (value == nullptr) return none;
        auto resolved = resolve_optional(document, *value, depth_limit());
        if (!resolved) return fail(std::move(resolved).error());
        if (*resolved == nullptr) return none;
        const pdf::String* text = (*resolved)->as_string();
        if (text == nullptr || text->bytes.empty()) return none;
        return text;
    }

    // Figure and Formula: a non-empty /Alt or any /ActualText string.
    Result<bool, PdfError> has_alternative_text(const pdf::Dictionary& element) {
        auto alt = non_empty_string(element, "Alt");
        if (!alt) return fail(std::move(alt).error());
        if (*alt) return true;
        return has_text_attribute(element, "ActualText");
    }

    // Some attribute object (or the one object) of `value` is a PrintField
    // attribute with a /Role name. Answers are kept by object: Form elements
    // may share one long /A or /C array, which is then scanned once.
    Result<bool, PdfError> attributes_contain_role(const pdf::Object& value) {
        if (auto known = role_answers.find(&value); known != role_answers.end()) return known->second;
        auto held = scan_attributes_for_role(value);
        if (held) role_answers.emplace(&value, *held);
        return held;
    }

    Result<bool, PdfError> scan_attributes_for_role(const pdf::Object& value) {
        auto item_holds = [&](const pdf::Object& item) -> Result<bool, PdfError> {
            auto resolved = resolve_optional(document, item, depth_limit());
            if (!resolved) return fail(std::move(resolved).error());
            if (*resolved == nullptr) return false;
            const pdf::Dictionary* dictionary = (*resolved)->as_dictionary();
            if (dictionary == nullptr) return false;
            auto owner = resolved_name(document, *dictionary, "O", depth_limit());
            if (!owner) return fail(std::move(owner).error());
            auto role = resolved_name(document, *dictionary, "Role", depth_limit());
            if (!role) return fail(std::move(role).error());
            return *owner == "PrintField" && role->has_value();
        };
        if (const pdf::Array* items = value.as_array()) {
            const uint64_t count = std::min<uint64_t>(items->size(), limits.max_object_count);
            for (uint64_t i = 0; i < count; ++i) {
                auto held = item_holds((*items)[i]);
                if (!held || *held) return held;
            }
            return false;
        }
        return item_holds(value);
    }

    // The class map of the StructTreeRoot, reached again from the catalog.
    Result<const pdf::Dictionary*, PdfError> class_map() {
        const pdf::Dictionary* none = nullptr;
        auto catalog = catalog::resolve_catalog(document, limits);
        if (!catalog) return fail(std::move(catalog).error());
        if (*catalog == nullptr) return none;
        const pdf::Object* root_value = (*catalog)->get("StructTreeRoot");
        if (root_value == nullptr) return none;
        auto root = resolve_optional(document, *root_value, depth_limit());
        if (!root) return fail(std::move(root).error());
        if (*root == nullptr || (*root)->dictionary_or_stream() == nullptr) return none;
        const pdf::Object* map_value = (*root)->dictionary_or_stream()->get("ClassMap");
        if (map_value == nullptr) return none;
        auto map = resolve_optional(document, *map_value, depth_limit());
        if (!map) return fail(std::move(map).error());
        if (*map == nullptr) return none;
        return (*map)->dictionary_or_stream();
    }

    Result<bool, PdfError> classes_contain_role(const pdf::Object& classes) {
        if (auto known = class_role_answers.find(&classes); known != class_role_answers.end()) return known->second;
        auto held = scan_classes_for_role(classes);
        if (held) class_role_answers.emplace(&classes, *held);
        return held;
    }

    Result<bool, PdfError> scan_classes_for_role(const pdf::Object& classes) {
        auto map = class_map();
        if (!map) return fail(std::move(map).error());
        if (*map == nullptr) return false;
        auto class_holds = [&](const pdf::Object& item) -> Result<bool, PdfError> {
            auto resolved = resolve_optional(document, item, depth_limit());
            if (!resolved) return fail(std::move(resolved).error());
            if (*resolved == nullptr || (*resolved)->as_name() == nullptr) return false;
            const pdf::Object* entry = (*map)->get((*resolved)->as_name()->bytes);
            if (entry == nullptr) return false;
            auto attributes = resolve_optional(document, *entry, depth_limit());
            if (!attributes) return fail(std::move(attributes).error());
            if (*attributes == nullptr) return false;
            return attributes_contain_role(**attributes);
        };
        if (const pdf::Array* items = classes.as_array()) {
            const uint64_t count = std::min<uint64_t>(items->size(), limits.max_object_count);
            for (uint64_t i = 0; i < count; ++i) {
                auto held = class_holds((*items)[i]);
                if (!held || *held) return held;
            }
            return false;
        }
        return class_holds(classes);
    }

    // Exactly one kid, an object reference to a Widget annotation.
    Result<bool, PdfError> has_one_interactive_child(const pdf::Dictionary& element) {
        const uint64_t depth = depth_limit();
        const pdf::Object* k = element.get("K");
        if (k == nullptr) return false;
        auto resolved = resolve_optional(document, *k, depth);
        if (!resolved) return fail(std::move(resolved).error());
        if (*resolved == nullptr) return false;
        const pdf::Object* only = nullptr;
        if (const pdf::Array* kids = (*resolved)->as_array()) {
            if (kids->size() != 1) return false;
            only = &kids->front();
        } else if ((*resolved)->as_dictionary() != nullptr) {
            only = *resolved;
        } else {
            return false;
        }
        auto kid = resolve_optional(document, *only, depth);
        if (!kid) return fail(std::move(kid).error());
        if (*kid == nullptr || (*kid)->as_dictionary() == nullptr) return false;
        const pdf::Dictionary& reference = *(*kid)->as_dictionary();
        auto type = resolved_name(document, reference, "Type", depth);
        if (!type) return fail(std::move(type).error());
        if (*type != "OBJR") return false;
        const pdf::Object* target = reference.get("Obj");
        if (target == nullptr || !target->is_reference()) return false;
        auto annotation = resolve_optional(document, *target, depth);
        if (!annotation) return fail(std::move(annotation).error());
        if (*annotation == nullptr || (*annotation)->as_dictionary() == nullptr) return false;
        auto subtype = resolved_name(document, *(*annotation)->as_dictionary(), "Subtype", depth);
        if (!subtype) return fail(std::move(subtype).error());
        return *subtype == "Widget";
    }

    Result<bool, PdfError> form_has_role(const pdf::Dictionary& element) {
        if (const pdf::Object* a = element.get("A")) {
            auto value = resolve_optional(document, *a, depth_limit());
            if (!value) return fail(std::move(value).error());
            if (*value != nullptr) {
                auto held = attributes_contain_role(**value);
                if (!held || *held) return held;
            }
        }
        if (const pdf::Object* c = element.get("C")) {
            auto value = resolve_optional(document, *c, depth_limit());
            if (!value) return fail(std::move(value).error());
            if (*value != nullptr) {
                auto held = classes_contain_role(**value);
                if (!held || *held) return held;
            }
        }
        return false;
    }

    std::optional<PdfError> note_rule(const pdf::Dictionary& element, std::optional<PdfObjectId> id) {
        auto note_id = non_empty_string(element, "ID");
        if (!note_id) return std::move(note_id).error();
        if (*note_id == nullptr) {
            summary.structure.note_missing_id.push_back(
                RuleFailure{"a Note structure element does not contain a non-empty /ID string", id});
            return std::nullopt;
        }
        // The entry of this string object, once found: a shared Note may be
        // met very often, and its /ID is not compared again each time.
        auto known = note_entries.find(*note_id);
        bool inserted = false;
        if (known == note_entries.end()) {
            auto [entry, first] = summary.note_ids.emplace((*note_id)->bytes, id);
            inserted = first;
            known = note_entries.emplace(*note_id, entry).first;
        }
        if (inserted) return std::nullopt;
        const auto& [text, first_note] = *known->second;
        const std::string message = "a Note structure element has an ID shared with another Note";
        if (reported_notes.insert(&text).second) {
            summary.reported_note_ids.insert(text);
            summary.structure.note_duplicate_id.push_back(RuleFailure{message, first_note});
        }
        summary.structure.note_duplicate_id.push_back(RuleFailure{message, id});
        return std::nullopt;
    }

    void heading_rule(std::string_view type, std::optional<PdfObjectId> id) {
        const uint8_t level = static_cast<uint8_t>(type[1] - '0');
        const bool in_order = summary.heading_seen ? level <= summary.last_heading_level + 1 : level == 1;
        if (!in_order)
            summary.structure.heading_nesting.push_back(RuleFailure{
                "heading level H" + std::to_string(level) + " skips an intervening heading level", id});
        summary.last_heading_level = level;
        summary.heading_seen = true;
        summary.numbered_heading_seen = true;
    }

    std::optional<PdfError> table_rules(const pdf::Dictionary& element, std::optional<PdfObjectId> id) {
        struct Check {
            Result<bool, PdfError> held;
            report::FindingList* list;
            const char* message;
        };
        const Check checks[] = {
            {invalid_kid(element, "Table", {"TR", "THead", "TBody", "TFoot", "Caption"}), &summary.structure.table_kids,
             "a Table structure element contains a child other than TR, THead, TBody, TFoot, or Caption"},
            {multiple_kids(element, "Caption"), &summary.structure.table_caption_count,
             "a Table structure element contains more than one Caption child"},
            {caption_inside(element), &summary.structure.table_caption_position,
             "a Table structure element contains a Caption child that is neither first nor last"},
            {multiple_kids(element, "THead"), &summary.structure.table_thead_count,
             "a Table structure element contains more than one THead child"},
            {multiple_kids(element, "TFoot"), &summary.structure.table_tfoot_count,
             "a Table structure element contains more than one TFoot child"},
            {kid_without_tbody(element, "TFoot"), &summary.structure.table_tfoot_without_tbody,
             "a Table structure element contains a TFoot child but no TBody child"},
            {kid_without_tbody(element, "THead"), &summary.structure.table_thead_without_tbody,
             "a Table structure element contains a THead child but no TBody child"},
        };
        // The checks above ran in order; the first error among them ends the walk.
        for (const Check& check : checks) {
            if (!check.held) return check.held.error();
            if (*check.held) check.list->push_back(RuleFailure{check.message, id});
        }
        auto grid = table_grid(element);
        if (!grid) return std::move(grid).error();
        const SpanAnswers* spans = &grid->spans;
        if (spans->unequal_column_ends)
            summary.structure.table_column_row_spans.push_back(
                RuleFailure{"a Table structure element has columns spanning different numbers of rows", id});
        if (spans->unequal_row_widths)
            summary.structure.table_row_column_spans.push_back(
                RuleFailure{"a Table structure element has rows spanning different numbers of columns", id});
        summary.structure.table_cell_intersections.concatenate(grid->intersections);
        summary.structure.table_headers_undeterminable.concatenate(grid->headers.undeterminable);
        summary.structure.table_headers_undefined.concatenate(grid->headers.undefined);
        return work_budget::exhausted();
    }

    // What a table's grid gives: its spans, its intersecting cells and its
    // header findings. They follow from its /K alone, by which they are
    // remembered: tables may share one long /K, whose grid is placed once.
    struct TableGrid {
        SpanAnswers spans;
        report::FindingList intersections;
        HeaderFindings headers;
    };
    std::map<const pdf::Object*, Result<TableGrid, PdfError>> table_grids;

    // Walk targets (with the identifier they were first reached by) and
    // the /K values asked about, met so far; and what the memos take.
    MetValues met = {};
    work_budget::MemoryHold memo_memory = work_budget::open_memory_hold();

    Result<TableGrid, PdfError> table_grid(const pdf::Dictionary& table) {
        const pdf::Object* k = table.get("K");
        const pdf::Object* key = nullptr;
        if (k != nullptr) {
            auto resolved = resolve_optional(document, *k, depth_limit());
            if (resolved) key = *resolved;
        }
        if (key != nullptr)
            if (auto known = table_grids.find(key); known != table_grids.end()) return known->second;
        auto grid = [&]() -> Result<TableGrid, PdfError> {
            TableGrid out;
            TableBudget table_budget;
            auto spans = table_grid_spans(document, table, role_map, limits, table_budget);
            if (!spans) return fail(std::move(spans).error());
            out.spans = *spans;
            auto intersections = table_cell_intersection_failures(document, table, role_map, limits, table_budget);
            if (!intersections) return fail(std::move(intersections).error());
            out.intersections = std::move(*intersections);
            auto headers = table_header_failures(document, table, role_map, limits, table_budget);
            if (!headers) return fail(std::move(headers).error());
            out.headers = std::move(*headers);
            return out;
        }();
        if (key != nullptr) table_grids.emplace(key, grid);
        return grid;
    }

    // A Caption kid that is neither the first nor the last resolved kid.
    Result<bool, PdfError> caption_inside(const pdf::Dictionary& element) {
        return remembered(element, "caption inside", "", [&]() -> Result<bool, PdfError> {
            auto kids = direct_structure_kids(document, element, role_map, limits);
            if (!kids) return fail(std::move(kids).error());
            for (size_t i = 1; i + 1 < kids->size(); ++i)
                if ((*kids)[i].type == "Caption") return true;
            return false;
        });
    }

    // The facts of an element dictionary, judged when it is first met (its
    // type then joins `structure_types`), and kept when it is met again.
    const ElementFacts& facts_of(const pdf::Dictionary& element, bool met_before, ElementFacts& judged) {
        if (!met_before) return judge(element, judged);
        if (auto known = element_facts.find(&element); known != element_facts.end()) return known->second;
        judge(element, judged);
        if (!memo_room(sizeof(std::pair<const pdf::Dictionary* const, ElementFacts>) + kTreeNodeCost)) return judged;
        return element_facts.emplace(&element, std::move(judged)).first->second;
    }
    const ElementFacts& judge(const pdf::Dictionary& element, ElementFacts& facts) {
        const language::LanguageTagPredicate grammars[] = {language::is_language_tag, language::is_language_tag_pdfa23,
                                                           language::is_language_tag_pdfua1};
        for (size_t i = 0; i < 3; ++i)
            if (auto finding = language::inspect_dictionary_with(document, depth_limit(), element, std::nullopt,
                                                                 "structure element", grammars[i]))
                facts.lang_messages[i] = std::move(finding->message);
        const pdf::Object* s = element.get("S");
        if (s == nullptr || s->as_name() == nullptr) return facts;
        facts.written = &s->as_name()->bytes;
        summary.structure_types.insert(*facts.written);
        facts.type = resolved_standard_type(*facts.written, role_map, limits.max_object_count);
        facts.written_utf8 = utf8::is_valid(*facts.written);
        return facts;
    }

    // Whether the rules on the kids of an element met again run again: not
    // when they ran for it reached by the same identifier.
    bool kid_rules_once_more(const pdf::Dictionary& element, std::optional<PdfObjectId> first_id,
                             std::optional<PdfObjectId> id) {
        if (id == first_id) return false;
        const std::pair<const pdf::Dictionary*, std::optional<PdfObjectId>> key{&element, id};
        if (kid_rules_done.contains(key)) return false;
        if (memo_room(sizeof(key) + kTreeNodeCost)) kid_rules_done.insert(key);
        return true;
    }

    // The rules of one structure element, in order; pushes its kids.
    // `first_id`: what the element was first reached by, when it was met before.
    std::optional<PdfError> inspect_element(const pdf::Dictionary& element, std::optional<PdfObjectId> id,
                                            uint64_t depth, const WalkContext& context,
                                            std::optional<std::optional<PdfObjectId>> first_id) {
        ElementFacts judged;
        const ElementFacts& facts = facts_of(element, first_id.has_value(), judged);
        report::FindingList* lang_lists[] = {&summary.structure.lang_pdfa1, &summary.structure.lang_pdfa23, &summary.structure.lang_pdfua1};
        for (size_t i = 0; i < 3; ++i)
            if (facts.lang_messages[i]) lang_lists[i]->push_back(RuleFailure{*facts.lang_messages[i], id});
        if (facts.written == nullptr) return std::nullopt;
        const std::string& written = *facts.written;
        const bool kid_rules = !first_id || kid_rules_once_more(element, *first_id, id);

        const pdf::Object* parent = element.get("P");
        if (parent == nullptr || parent->is_null())
            summary.structure.missing_parent.push_back(
                RuleFailure{"a structure element dictionary does not contain the /P parent entry", id});

        const std::optional<std::string_view>& parent_type = context.parent_type;
        if (written == "TOCI" && parent_type != "TOC")
            summary.structure.toci_parent.push_back(
                RuleFailure{"a TOCI structure element is not contained in a TOC structure element", id});

        const std::optional<std::string_view> type = facts.type;

        if (type) {
            if (type == "TR" && !is_one_of(parent_type, {"Table", "THead", "TBody", "TFoot"}))
                summary.structure.tr_parent.push_back(RuleFailure{
                    "a TR structure element is not contained in a Table, THead, TBody, or TFoot structure element", id});
            if (type == "LI" && parent_type != "L")
                summary.structure.li_parent.push_back(
                    RuleFailure{"an LI structure element is not contained in an L structure element", id});
            if (type == "TH" && parent_type != "TR")
                summary.structure.th_parent.push_back(
                    RuleFailure{"a TH structure element is not contained in a TR structure element", id});
            if (type == "TD" && parent_type != "TR")
                summary.structure.td_parent.push_back(
                    RuleFailure{"a TD structure element is not contained in a TR structure element", id});
            if (type == "TR" && kid_rules) {
                // A kid whose type does not resolve is not held against the row.
                auto held = remembered(element, "invalid", "TR", [&] {
                    return any_kid(element, [](std::optional<std::string_view> t) {
                        return t.has_value() && !is_one_of(t, {"TH", "TD"});
                    });
                });
                if (!held) return std::move(held).error();
                if (*held)
                    summary.structure.tr_kids.push_back(
                        RuleFailure{"a TR structure element contains a child other than TH or TD", id});
            }
            if (type->size() == 2 && (*type)[0] == 'H' && (*type)[1] >= '1' && (*type)[1] <= '6') heading_rule(*type, id);
            if (type == "H")
                summary.unnumbered_headings.push_back(
                    RuleFailure{"an H structure element is present together with H1-H6 structure elements", id});
            if (type == "LBody" && parent_type != "LI")
                summary.structure.lbody_parent.push_back(
                    RuleFailure{"an LBody structure element is not contained in an LI structure element", id});
            if (type == "THead" && parent_type != "Table")
                summary.structure.thead_parent.push_back(
                    RuleFailure{"a THead structure element is not contained in a Table structure element", id});
            if (type == "TBody" && parent_type != "Table")
                summary.structure.tbody_parent.push_back(
                    RuleFailure{"a TBody structure element is not contained in a Table structure element", id});
            if (type == "TFoot" && parent_type != "Table")
                summary.structure.tfoot_parent.push_back(
                    RuleFailure{"a TFoot structure element is not contained in a Table structure element", id});
            if (type == "Form" && kid_rules) {
                auto role = form_has_role(element);
                if (!role) return std::move(role).error();
                if (!*role) {
                    auto interactive = has_one_interactive_child(element);
                    if (!interactive) return std::move(interactive).error();
                    if (!*interactive)
                        summary.structure.form_children.push_back(
                            RuleFailure{"a Form structure element without a /Role attribute does not have exactly "
                                        "one OBJR child identifying a Widget annotation",
                                        id});
                }
            }
        }

        const pdf::Object* k = element.get("K");
        if (k != nullptr && kid_rules) {
            auto kids = resolve_optional(document, *k, depth_limit());
            if (!kids) return std::move(kids).error();
            if (*kids != nullptr) {
                auto held = multiple_kids(element, "H");
                if (!held) return std::move(held).error();
                if (*held)
                    summary.structure.heading_child_count.push_back(
                        RuleFailure{"a structure element contains more than one H child", id});
            }
        }

        if (type == "Figure") {
            auto alternative = has_alternative_text(element);
            if (!alternative) return std::move(alternative).error();
            if (!*alternative)
                summary.structure.figure_alternative_text.push_back(RuleFailure{
                    "a Figure structure element has neither a non-empty /Alt nor an /ActualText string", id});
        }

        if (parent_type == "TOC" && !is_one_of(type, {"TOC", "TOCI", "Caption"}))
            summary.structure.toc_kids.push_back(
                RuleFailure{"a TOC structure element contains a child other than TOC, TOCI, or Caption", id});

        if (type == "TOC" && kid_rules) {
            auto held = caption_not_first(element);
            if (!held) return std::move(held).error();
            if (*held)
                summary.structure.toc_caption.push_back(
                    RuleFailure{"a TOC structure element contains a Caption child after its first child", id});
        }
        if (type == "Note")
            if (auto error = note_rule(element, id)) return error;
        if (type == "Formula") {
            auto alternative = has_alternative_text(element);
            if (!alternative) return std::move(alternative).error();
            if (!*alternative)
                summary.structure.formula_alternative_text.push_back(RuleFailure{
                    "a Formula structure element has neither a non-empty /Alt nor an /ActualText string", id});
        }

        if (type == "L" && kid_rules) {
            auto caption = caption_not_first(element);
            if (!caption) return std::move(caption).error();
            if (*caption)
                summary.structure.l_caption.push_back(
                    RuleFailure{"an L structure element contains a Caption child after its first child", id});
            auto invalid = invalid_kid(element, "L", {"L", "LI", "Caption"});
            if (!invalid) return std::move(invalid).error();
            if (*invalid)
                summary.structure.l_kids.push_back(
                    RuleFailure{"an L structure element contains a child other than L, LI, or Caption", id});
        }
        if (type == "LI" && kid_rules) {
            auto invalid = invalid_kid(element, "LI", {"Lbl", "LBody"});
            if (!invalid) return std::move(invalid).error();
            if (*invalid)
                summary.structure.li_kids.push_back(
                    RuleFailure{"an LI structure element contains a child other than Lbl or LBody", id});
        }

        if (!facts.written_utf8)
            summary.structure.structure_type_not_utf8.push_back(RuleFailure{"a structure element /S name is not valid UTF-8", id});

        if (type == "Table" && kid_rules)
            if (auto error = table_rules(element, id)) return error;
        if (is_one_of(type, {"THead", "TBody", "TFoot"}) && kid_rules) {
            auto invalid = invalid_kid(element, "row group", {"TR"});
            if (!invalid) return std::move(invalid).error();
            if (*invalid) {
                report::FindingList& list = type == "THead"   ? summary.structure.thead_kids
                                                 : type == "TBody" ? summary.structure.tbody_kids
                                                                   : summary.structure.tfoot_kids;
                list.push_back(RuleFailure{
                    "a " + std::string(*type) + " structure element contains a child other than TR", id});
            }
        }

        const bool language_known = contains_key(element, "Lang") || context.language_known;
        if (element.get("ActualText") != nullptr) {
            auto text = has_text_attribute(element, "ActualText");
            if (!text) return std::move(text).error();
            if (*text && !language_known)
                summary.structure.actual_text_language.push_back(RuleFailure{
                    "a structure element /ActualText string has no local, inherited, or catalog /Lang", id});
        }
        if (element.get("Alt") != nullptr) {
            auto text = has_text_attribute(element, "Alt");
            if (!text) return std::move(text).error();
            if (*text && !language_known)
                summary.structure.alt_text_language.push_back(
                    RuleFailure{"a structure element /Alt string has no local, inherited, or catalog /Lang", id});
        }
        {
            auto text = has_text_attribute(element, "E");
            if (!text) return std::move(text).error();
            if (*text && !language_known)
                summary.structure.e_text_language.push_back(
                    RuleFailure{"a structure element /E string has no local, inherited, or catalog /Lang", id});
        }

        std::optional<PdfObjectId> page = reference_id(element.get("Pg"));
        if (!page) page = context.page_id;

        if (language_known && page && k != nullptr) {
            auto kids = resolve_optional(document, *k, depth_limit());
            if (!kids) return std::move(kids).error();
            if (*kids != nullptr) {
                if (const int64_t* mcid = (*kids)->as_integer()) {
                    refer_to_marked_content(*page, *mcid);
                } else if (const pdf::Array* items = (*kids)->as_array()) {
                    // Read again for every element that shares the array,
                    // each kid as dear as a visit: elements sharing one long
                    // /K would otherwise read it without bound.
                    if (auto error = work_budget::charge(work_budget::Pass::Structure,
                                                         items->size() * work_budget::kVisitCost))
                        return error;
                    for (const pdf::Object& item : *items)
                        if (const int64_t* mcid = item.as_integer()) refer_to_marked_content(*page, *mcid);
                }
            }
        }

        if (k != nullptr) {
            Frame frame;
            frame.kind = Frame::Kind::Value;
            frame.value = k;
            frame.depth = depth + 1;
            frame.context = WalkContext{type, page, language_known};
            stack.push_back(frame);
        }
        return std::nullopt;
    }

    // One kid value: an element, an array of kids, or content that is not walked.
    std::optional<PdfError> visit(const pdf::Object& value, uint64_t depth, const WalkContext& context) {
        if (depth > depth_limit()) return PdfError::reference_too_deep(depth_limit());
        if (auto error = work_budget::charge(work_budget::Pass::Structure, work_budget::kVisitCost)) return error;
        ++visits;
        deepest = std::max(deepest, depth);
        uint64_t followed = 0;
        auto resolved = resolve_optional(document, value, depth_limit(), followed);
        if (!resolved) return std::move(resolved).error();
        if (followed > 1) {
            if (auto error = work_budget::charge(work_budget::Pass::Structure,
                                                 (followed - 1) * work_budget::kReferenceHopCost))
                return error;
        }
        if (*resolved == nullptr) return std::nullopt;
        if (!(*resolved)->as_array() && !(*resolved)->as_dictionary()) return std::nullopt;
        const std::optional<PdfObjectId> reached_by = reference_id(&value);
        const auto [first_reached_by, met_before] = met.meet(met_key(*resolved, Met::WalkTarget), packed_id(reached_by));
        KidWalkEnd* walk = nullptr;
        if (met_before) {
            // Looking the walk up in a memo of many keys costs about what
            // the visit itself does.
            if (auto error = work_budget::charge(work_budget::Pass::Structure, work_budget::kVisitCost)) return error;
            const KidWalkKey key{*resolved,       reached_by,             context.parent_type,
                                 context.page_id, context.language_known, summary.heading_seen,
                                 summary.last_heading_level};
            const uint64_t hash = hash_of(key);
            walk = kid_walks.find(key, hash);
            if (walk == nullptr) {
                if (walk_memo_earned() && memo_room(KidWalkMemo::kEntryCost)) {
                    walk = kid_walks.add(key, hash);
                } else {
                    if (!kid_walks.has_recent() && !recent_refused) {
                        recent_refused = static_cast<bool>(work_budget::hold_memory(memo_memory, KidWalkMemo::kRecentCost));
                        if (!recent_refused) kid_walks.make_recent();
                    }
                    walk = kid_walks.add_recent(key, hash);
                }
            }
        }
        if (walk != nullptr && walk->completed >= 2) {
            if (depth + walk->reach > depth_limit()) return PdfError::reference_too_deep(depth_limit());
            deepest = std::max(deepest, depth + walk->reach);
            summary.heading_seen = walk->heading_seen;
            summary.last_heading_level = walk->last_heading_level;
            visits_spared += walk->visits;
            return std::nullopt;
        }
        Frame end;
        end.kind = Frame::Kind::WalkEnd;
        end.depth = depth;
        end.walk = walk;
        if (walk != nullptr) ++walk->open;
        end.deepest_before = std::exchange(deepest, depth);
        end.visits_before = visits - 1;
        stack.push_back(end);
        if (const pdf::Array* kids = (*resolved)->as_array()) {
            Frame frame;
            frame.kind = Frame::Kind::ArrayCursor;
            frame.array = kids;
            frame.depth = depth + 1;
            frame.context = context;
            stack.push_back(frame);
            return std::nullopt;
        }
        const pdf::Dictionary* dictionary = (*resolved)->as_dictionary();
        if (dictionary == nullptr) return std::nullopt;

        if (context.language_known) {
            const pdf::Object* type = dictionary->get("Type");
            if (type != nullptr && type->is_name("MCR")) {
                std::optional<PdfObjectId> page = reference_id(dictionary->get("Pg"));
                if (!page) page = context.page_id;
                const pdf::Object* mcid = dictionary->get("MCID");
                if (page && mcid != nullptr && mcid->as_integer())
                    refer_to_marked_content(*page, *mcid->as_integer());
            }
        }

        const std::optional<PdfObjectId> id = reached_by;
        if (id) {
            // An element on its own path: the tree loops back on itself.
            if (!path.insert(*id).second) return PdfError::reference_too_deep(depth_limit());
            Frame leave;
            leave.kind = Frame::Kind::LeavePath;
            leave.id = *id;
            stack.push_back(leave);
        }
        std::optional<std::optional<PdfObjectId>> first_id;
        if (met_before) first_id.emplace(unpacked_id(first_reached_by));
        return inspect_element(*dictionary, id, depth, context, first_id);
    }

    std::optional<PdfError> run(const pdf::Object& kids) {
        Frame first;
        first.value = &kids;
        stack.push_back(first);
        while (!stack.empty()) {
            Frame& top = stack.back();
            switch (top.kind) {
                case Frame::Kind::LeavePath:
                    path.erase(top.id);
                    stack.pop_back();
                    break;
                case Frame::Kind::WalkEnd: {
                    if (KidWalkEnd* walk = top.walk) {
                        --walk->open;
                        ++walk->completed;
                        walk->reach = deepest - top.depth;
                        walk->visits = visits - top.visits_before;
                        walk->heading_seen = summary.heading_seen;
                        walk->last_heading_level = summary.last_heading_level;
                    }
                    deepest = std::max(deepest, top.deepest_before);
                    stack.pop_back();
                    break;
                }
                case Frame::Kind::ArrayCursor: {
                    if (top.next >= top.array->size()) {
                        stack.pop_back();
                        break;
                    }
                    const pdf::Object& element = (*top.array)[top.next++];
                    const uint64_t depth = top.depth;
                    const WalkContext context = top.context;
                    if (auto error = visit(element, depth, context)) return error;
                    break;
                }
                case Frame::Kind::Value: {
                    const Frame frame = top;
                    stack.pop_back();
                    if (auto error = visit(*frame.value, frame.depth, frame.context)) return error;
                    break;
                }
            }
        }
        return std::nullopt;
    }
};

}  // namespace

std::optional<PdfError> inspect_structure_tree(const pdf::Document& document, const pdf::Dictionary& root,
                                               std::optional<PdfObjectId> root_id, const model::SafetyLimits& limits,
                                               StructureTreeSummary& summary) {
    StructureWalk walk{document, limits, summary, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    if (const pdf::Object* role_map = root.get("RoleMap")) {
        auto facts = build_role_map(document, *role_map, limits.max_object_count, limits.max_reference_depth);
        if (!facts) return std::move(facts).error();
        walk.role_map = std::move(facts->map);
        summary.role_map_cycle = facts->cycle;
        summary.role_map_remaps_standard = facts->remaps_standard;
    }
    if (root_id) walk.path.insert(*root_id);
    if (const pdf::Object* kids = root.get("K"))
        if (auto error = walk.run(*kids)) return error;
    walk.make_references_distinct();
    for (const std::string& type : summary.structure_types)
        if (is_unresolvable_structure_type(type, walk.role_map, limits.max_object_count)) {
            summary.role_map_unresolved = true;
            break;
        }
    return std::nullopt;
}

namespace {

// ---------------------------------------------------------------------------
// Catalog and page features

// A name as a quoted, escaped literal, for messages.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = utf8::next_code_point(text, i);
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            default: break;
        }
        const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
        const bool printable = cp == ' ' || !(category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF ||
                                              category == UTF8PROC_CATEGORY_CS || category == UTF8PROC_CATEGORY_CO ||
                                              category == UTF8PROC_CATEGORY_CN || category == UTF8PROC_CATEGORY_ZL ||
                                              category == UTF8PROC_CATEGORY_ZP || category == UTF8PROC_CATEGORY_ZS);
        if (printable) {
            utf8::append(out, cp);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
            out += buffer;
        }
    }
    return out + "\"";
}

struct CatalogPass {
    const pdf::Document& document;
    const std::vector<page_tree::PageEntry>& pages;
    const model::SafetyLimits& limits;
    const pdf::Dictionary& catalog;
    DocumentFeatureSummary& summary;

    uint64_t depth_limit() const { return limits.max_reference_depth; }

    // The value of an entry, resolved; nullptr when absent or missing.
    Result<const pdf::Object*, PdfError> resolved_entry(const pdf::Dictionary& dictionary, std::string_view key) {
        const pdf::Object* value = dictionary.get(key);
        if (value == nullptr) return value;
        return resolve_optional(document, *value, depth_limit());
    }

    std::optional<PdfError> mark_info() {
        const pdf::Object* value = catalog.get("MarkInfo");
        if (value == nullptr) return std::nullopt;
        summary.mark_info_id = reference_id(value);
        auto resolved = resolve_optional(document, *value, depth_limit());
        if (!resolved) return std::move(resolved).error();
        if (*resolved == nullptr || (*resolved)->as_dictionary() == nullptr) return std::nullopt;
        const pdf::Dictionary& dictionary = *(*resolved)->as_dictionary();
        summary.has_mark_info = true;
        auto marked = resolved_bool(document, dictionary, "Marked", depth_limit());
        if (!marked) return std::move(marked).error();
        auto suspects = resolved_bool(document, dictionary, "Suspects", depth_limit());
        if (!suspects) return std::move(suspects).error();
        summary.marked = tri_state(*marked);
        summary.suspects = tri_state(*suspects);
        return std::nullopt;
    }

    std::optional<PdfError> viewer_preferences() {
        const pdf::Object* value = catalog.get("ViewerPreferences");
        if (value == nullptr) return std::nullopt;
        summary.viewer_preferences_id = reference_id(value);
        auto resolved = resolve_optional(document, *value, depth_limit());
        if (!resolved) return std::move(resolved).error();
        if (*resolved == nullptr || (*resolved)->as_dictionary() == nullptr) return std::nullopt;
        summary.has_viewer_preferences = true;
        auto title = resolved_bool(document, *(*resolved)->as_dictionary(), "DisplayDocTitle", depth_limit());
        if (!title) return std::move(title).error();
        summary.display_doc_title = tri_state(*title);
        return std::nullopt;
    }

    std::optional<PdfError> structure_tree(StructureTreeSummary& tree) {
        if (!contains_key(catalog, "StructTreeRoot")) return std::nullopt;
        const pdf::Object* value = catalog.get("StructTreeRoot");
        summary.has_struct_tree_root = true;
        summary.struct_tree_root_id = reference_id(value);
        auto resolved = resolve_optional(document, *value, depth_limit());
        if (!resolved) return std::move(resolved).error();
        if (*resolved == nullptr || (*resolved)->as_dictionary() == nullptr) return std::nullopt;
        summary.struct_tree_root_usable = true;
        tree.struct_tree_root_id = summary.struct_tree_root_id;
        tree.has_struct_tree_root = true;
        tree.struct_tree_root_usable = true;
        return inspect_structure_tree(document, *(*resolved)->as_dictionary(), summary.struct_tree_root_id, limits,
                                      tree);
    }

    std::optional<PdfError> optional_content() {
        summary.has_oc_properties = contains_key(catalog, "OCProperties");
        auto properties_value = resolved_entry(catalog, "OCProperties");
        if (!properties_value) return std::move(properties_value).error();
        if (*properties_value == nullptr) return std::nullopt;
        const pdf::Dictionary* properties = (*properties_value)->dictionary_or_stream();
        if (properties == nullptr) return std::nullopt;

        std::vector<const pdf::Dictionary*> configurations;
        auto d = resolved_entry(*properties, "D");
        if (!d) return std::move(d).error();
        if (*d != nullptr && (*d)->dictionary_or_stream()) configurations.push_back((*d)->dictionary_or_stream());
        auto configs = resolved_entry(*properties, "Configs");
        if (!configs) return std::move(configs).error();
        if (*configs != nullptr)
            if (const pdf::Array* list = (*configs)->as_array())
                for (const pdf::Object& item : *list) {
                    auto config = resolve_optional(document, item, depth_limit());
                    if (!config) return std::move(config).error();
                    if (*config != nullptr && (*config)->dictionary_or_stream())
                        configurations.push_back((*config)->dictionary_or_stream());
                }

        std::set<PdfObjectId> groups;
        auto ocgs = resolved_entry(*properties, "OCGs");
        if (!ocgs) return std::move(ocgs).error();
        if (*ocgs != nullptr)
            if (const pdf::Array* list = (*ocgs)->as_array())
                for (const pdf::Object& item : *list)
                    if (auto id = reference_id(&item)) groups.insert(*id);

        std::set<std::string> names;
        std::set<const pdf::String*> names_seen;
        // Whether an /Order array omits an OCG, by array: configurations may
        // share one large /Order, which is then scanned once.
        std::map<const pdf::Array*, bool> omits_by_order;
        for (size_t i = 0; i < configurations.size(); ++i) {
            const pdf::Dictionary& config = *configurations[i];
            const std::string index = std::to_string(i);
            auto name = resolved_entry(config, "Name");
            if (!name) return std::move(name).error();
            const pdf::String* text = *name != nullptr ? (*name)->as_string() : nullptr;
            if (text == nullptr || text->bytes.empty()) {
                summary.oc_config_name.push_back(
                    RuleFailure{"optional-content configuration " + index + " has no nonempty /Name", std::nullopt});
            } else if (!names_seen.insert(text).second || !names.insert(utf8::lossy(text->bytes)).second) {
                // A configuration listed again repeats its /Name without decoding it again.
                summary.oc_config_duplicate_name.add(std::nullopt, [&] {
                    return "optional-content configuration " + index + " duplicates /Name " +
                           quoted(utf8::lossy(text->bytes));
                });
            }
            if (contains_key(config, "AS"))
                summary.oc_config_as.push_back(
                    RuleFailure{"optional-content configuration " + index + " contains /AS", std::nullopt});
            if (config.get("Order") != nullptr) {
                auto order = resolved_entry(config, "Order");
                if (!order) return std::move(order).error();
                if (*order != nullptr)
                    if (const pdf::Array* list = (*order)->as_array()) {
                        auto [known, first] = omits_by_order.try_emplace(list, false);
                        if (first) {
                            std::set<PdfObjectId> listed;
                            collect_object_references(*list, listed);
                            known->second = !std::includes(listed.begin(), listed.end(), groups.begin(), groups.end());
                        }
                        if (known->second)
                            summary.oc_order.push_back(RuleFailure{
                                "optional-content configuration " + index + " /Order omits an OCG", std::nullopt});
                    }
            }
        }
        return std::nullopt;
    }

    std::optional<PdfError> page_features() {
        static constexpr std::array<std::string_view, 5> kBoxes = {"MediaBox", "CropBox", "BleedBox", "TrimBox",
                                                                   "ArtBox"};
        // The boxes found invalid, by page dictionary: a page listed many
        // times walks its /Parent chain once.
        std::unordered_map<const pdf::Dictionary*, uint8_t> invalid_boxes;
        for (size_t index = 0; index < pages.size(); ++index) {
            const page_tree::PageEntry& entry = pages[index];
            const pdf::Dictionary* page = entry.resolve(document);
            if (page == nullptr) continue;
            const std::string number = std::to_string(index + 1);
            std::optional<PdfObjectId> id;
            if (const auto* ref = entry.as_reference()) id = ref->id;
            if (contains_key(*page, "PresSteps"))
                summary.pres_steps.push_back(RuleFailure{"page " + number + " contains /PresSteps", id});
            auto [known, first] = invalid_boxes.try_emplace(page, 0);
            if (first)
                for (size_t b = 0; b < kBoxes.size(); ++b) {
                    auto value = object_resolution::walk_inherited(document, *page, limits, kBoxes[b],
                                                                   object_resolution::inherited_object);
                    if (!value) return std::move(value).error();
                    if (*value && !box_size_valid(***value)) known->second |= static_cast<uint8_t>(1u << b);
                }
            for (size_t b = 0; b < kBoxes.size(); ++b)
                if (known->second & (1u << b))
                    summary.page_boundaries.add(
                        id, [&] { return "page " + number + " has an invalid /" + std::string(kBoxes[b]) + " size"; });
        }
        return std::nullopt;
    }

    // False for a box that is not four numbers, or whose sides are out of range.
    static bool box_size_valid(const pdf::Object& value) {
        const pdf::Array* box = value.as_array();
        if (box == nullptr || box->size() != 4) return false;
        std::array<float, 4> corners{};
        for (size_t i = 0; i < 4; ++i) {
            const pdf::Object& item = (*box)[i];
            if (item.as_integer() == nullptr && item.as_real() == nullptr) return true;
            corners[i] = static_cast<float>(*item.as_number());
        }
        const float width = std::fabs(corners[2] - corners[0]);
        const float height = std::fabs(corners[3] - corners[1]);
        auto out_of_range = [](float side) { return std::isnan(side) || side < 3.0f || side > 14400.0f; };
        return !out_of_range(width) && !out_of_range(height);
    }

    std::optional<PdfError> permissions() {
        const pdf::Object* perms = catalog.get("Perms");
        if (perms == nullptr) return std::nullopt;
        auto quiet = resolve_optional(document, *perms, depth_limit());
        if (quiet && *quiet != nullptr && (*quiet)->as_dictionary() && (*quiet)->as_dictionary()->has("DocMDP")) {
            // Whether a /Reference array holds a digest key, by array. Many
            // objects may share one large array: it is scanned once, and each
            // holder gets one finding (the report shows the first finding and
            // whether all name one object, which one finding per offending
            // element would not change, but could multiply without bound).
            std::map<const pdf::Array*, bool> offends_by_array;
            for (const auto& [ref, object] : document.objects) {
                const pdf::Dictionary* holder = object.as_dictionary();
                if (holder == nullptr) continue;
                const pdf::Object* reference = holder->get("Reference");
                if (reference == nullptr) continue;
                auto list = resolve_optional(document, *reference, depth_limit());
                if (!list || *list == nullptr || (*list)->as_array() == nullptr) continue;
                auto [known, first] = offends_by_array.try_emplace((*list)->as_array(), false);
                // Every element is resolved, so that an error among them ends the pass.
                for (const pdf::Object& item : *(*list)->as_array()) {
                    if (!first) break;
                    auto signature = resolve_optional(document, item, depth_limit());
                    if (!signature) return std::move(signature).error();
                    if (*signature == nullptr) continue;
                    const pdf::Dictionary* dictionary = (*signature)->as_dictionary();
                    if (dictionary == nullptr) continue;
                    if (dictionary->has("DigestLocation") || dictionary->has("DigestMethod") ||
                        dictionary->has("DigestValue"))
                        known->second = true;
                }
                if (known->second)
                    summary.signature_references.push_back(RuleFailure{
                        "signature reference contains a forbidden digest key in the presence of DocMDP", id_of(ref)});
            }
        }
        const std::optional<PdfObjectId> owner = perms->is_reference() ? reference_id(perms) : summary.catalog_id;
        auto resolved = resolve_optional(document, *perms, depth_limit());
        if (!resolved) return std::move(resolved).error();
        if (*resolved == nullptr) return std::nullopt;
        const pdf::Dictionary* dictionary = (*resolved)->dictionary_or_stream();
        if (dictionary == nullptr) return std::nullopt;
        for (const pdf::DictEntry& entry : dictionary->entries)
            if (entry.key != "UR3" && entry.key != "DocMDP") {
                summary.perms_entries.push_back(
                    RuleFailure{"permissions dictionary contains a key other than /UR3 or /DocMDP", owner});
                break;
            }
        return std::nullopt;
    }

    std::optional<PdfError> acroform() {
        if (catalog.get("AcroForm") == nullptr) return std::nullopt;
        auto form = resolved_entry(catalog, "AcroForm");
        if (!form) return std::move(form).error();
        if (*form == nullptr) return std::nullopt;
        const pdf::Dictionary* dictionary = (*form)->dictionary_or_stream();
        if (dictionary != nullptr && contains_key(*dictionary, "XFA"))
            summary.acroform_xfa.push_back(RuleFailure{"the catalog AcroForm contains /XFA", summary.catalog_id});
        return std::nullopt;
    }
};

void move_structure_lists(StructureTreeSummary& tree, DocumentFeatureSummary& summary) {
    summary.structure = std::move(tree.structure);
    // H together with H1 to H6 is a finding only when both kinds occur.
    if (tree.numbered_heading_seen) summary.heading_structure = std::move(tree.unnumbered_headings);
    summary.marked_content_references = std::move(tree.marked_content_references);
    summary.role_map_cycle = tree.role_map_cycle;
    summary.role_map_unresolved = tree.role_map_unresolved;
    summary.role_map_remaps_standard = tree.role_map_remaps_standard;
}

}  // namespace

Result<DocumentFeatureSummary, PdfError> inspect(const pdf::Document& document,
                                                 const std::vector<page_tree::PageEntry>& pages,
                                                 const model::SafetyLimits& limits) {
    DocumentFeatureSummary summary;
    summary.catalog_id = catalog::root_reference_id(document);
    auto found = catalog::resolve_catalog(document, limits);
    if (!found) return fail(std::move(found).error());
    if (*found == nullptr) return summary;
    const pdf::Dictionary& catalog = **found;
    CatalogPass pass{document, pages, limits, catalog, summary};

    if (auto error = pass.mark_info()) return fail(std::move(*error));
    if (auto error = pass.viewer_preferences()) return fail(std::move(*error));

    StructureTreeSummary tree;
    if (auto error = pass.structure_tree(tree)) return fail(std::move(*error));

    // The structure elements' /Lang findings come first, the catalog's last.
    summary.has_catalog_lang = contains_key(catalog, "Lang");
    inspect_language(document, limits.max_reference_depth, catalog, summary.catalog_id, "document catalog",
                     {&tree.structure.lang_pdfa1, &tree.structure.lang_pdfa23, &tree.structure.lang_pdfua1});

    const pdf::Dictionary* names = nullptr;
    if (catalog.get("Names") != nullptr) {
        auto resolved = pass.resolved_entry(catalog, "Names");
        if (!resolved) return fail(std::move(resolved).error());
        if (*resolved != nullptr) names = (*resolved)->as_dictionary();
    }
    if (names != nullptr)
        if (auto error = inspect_embedded_files_tree(document, *names, limits, summary))
            return fail(std::move(*error));

    if (auto error = pass.optional_content()) return fail(std::move(*error));
    if (auto error = pass.page_features()) return fail(std::move(*error));

    if (contains_key(catalog, "Requirements"))
        summary.requirements.push_back(RuleFailure{"document catalog contains /Requirements", summary.catalog_id});
    if (names != nullptr && contains_key(*names, "AlternatePresentations"))
        summary.alternate_presentations.push_back(
            RuleFailure{"document name dictionary contains /AlternatePresentations", summary.catalog_id});
    if (const pdf::Object* rendering = catalog.get("NeedsRendering")) {
        const bool is_false = rendering->is_null() || (rendering->as_bool() && !*rendering->as_bool());
        if (!is_false)
            summary.needs_rendering.push_back(
                RuleFailure{"document catalog contains a non-false /NeedsRendering value", summary.catalog_id});
    }
    if (auto error = pass.permissions()) return fail(std::move(*error));
    if (auto error = pass.acroform()) return fail(std::move(*error));
    if (auto error = inspect_embedded_files(document, limits, summary)) return fail(std::move(*error));

    move_structure_lists(tree, summary);
    return summary;
}

// ---------------------------------------------------------------------------
// Embedded and associated files

namespace {

// One name-tree node whose /Kids are being visited.
struct NameTreeFrame {
    const pdf::Array* kids = nullptr;
    size_t next = 0;
    std::optional<model::PdfObjectId> id;  // on the ancestor path while open
    uint64_t depth = 0;
    uint64_t reach = 0;  // how many levels below the node its kids went so far
};

// The walk over the /EmbeddedFiles name tree. It is iterative: the tree's
// depth is the input's to choose, the bound the caller's.
struct NameTreeWalk {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    DocumentFeatureSummary& summary;
    std::set<model::PdfObjectId> path;
    std::vector<NameTreeFrame> open;
    std::set<const pdf::Array*> names_done;
    // File specifications examined, with the identifier they were named by:
    // one named again (many names for one file) would only repeat the same
    // findings, and reading it again costs a search of its dictionary.
    std::set<std::pair<const pdf::Dictionary*, std::optional<model::PdfObjectId>>> specs_done;
    // /Kids arrays walked to their end, with how many levels below their
    // node the walk went. Walked again (nodes that share their kids, as a
    // tree whose every node lists one node twice does on each level), such
    // an array would find nothing new: its /Names were read, and a walk
    // that ended without an error reached no node on its own path, so it
    // reaches none on another path either. Only its depth may differ. So
    // nodes reached again cost their visit, not the visits below them.
    std::unordered_map<const pdf::Array*, uint64_t> kids_done;

    uint64_t limit() const { return limits.max_reference_depth; }

    std::optional<PdfError> run(const pdf::Object& root) {
        if (auto error = enter(root, 0)) return error;
        while (!open.empty()) {
            NameTreeFrame& frame = open.back();
            if (frame.next == frame.kids->size()) {
                if (frame.id) path.erase(*frame.id);
                const uint64_t reach = frame.reach;
                kids_done.emplace(frame.kids, reach);
                open.pop_back();
                reached_below(reach);
                continue;
            }
            const pdf::Object& kid = (*frame.kids)[frame.next++];
            frame.reach = std::max<uint64_t>(frame.reach, 1);
            // `frame` may dangle from here on.
            if (auto error = enter(kid, frame.depth + 1)) return error;
        }
        return std::nullopt;
    }

    // A kid of the open node went `reach` levels below itself.
    void reached_below(uint64_t reach) {
        if (!open.empty()) open.back().reach = std::max(open.back().reach, reach + 1);
    }

    // Guards one node value, then does its own work; a node with /Kids stays
    // open (and on the path) until its kids are done.
    std::optional<PdfError> enter(const pdf::Object& value, uint64_t depth) {
        if (depth > limit()) return PdfError::reference_too_deep(limit());
        if (auto error = work_budget::charge(work_budget::Pass::NameTrees, work_budget::kVisitCost)) return error;
        std::optional<model::PdfObjectId> id;
        if (const pdf::ObjectRef* ref = value.as_reference()) {
            id = model::PdfObjectId{ref->number, ref->generation};
            if (!path.insert(*id).second) return PdfError::reference_too_deep(limit());
        }
        auto kids = examine(value);
        if (!kids) return std::move(kids).error();
        if (*kids != nullptr && !(*kids)->empty()) {
            if (auto done = kids_done.find(*kids); done != kids_done.end()) {
                // Its walk again would end where the first ended, this many
                // levels below, unless that is past the limit.
                if (depth + done->second > limit()) return PdfError::reference_too_deep(limit());
                if (id) path.erase(*id);
                reached_below(done->second);
                return std::nullopt;
            }
            open.push_back(NameTreeFrame{*kids, 0, id, depth, 0});
            return std::nullopt;
        }
        if (id) path.erase(*id);
        return std::nullopt;
    }

    // The node's /Names pairs; returns its /Kids array, if any.
    Result<const pdf::Array*, PdfError> examine(const pdf::Object& value) {
        uint64_t followed = 0;
        auto resolved = resolve_optional(document, value, limit(), followed);
        if (!resolved) return fail(std::move(resolved).error());
        if (followed > 1) {
            if (auto error = work_budget::charge(work_budget::Pass::NameTrees,
                                                 (followed - 1) * work_budget::kReferenceHopCost))
                return fail(std::move(*error));
        }
        const pdf::Dictionary* node = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
        if (node == nullptr) return nullptr;
        if (const pdf::Object* stored = node->get("Names")) {
            auto names = resolve_optional(document, *stored, limit());
            if (!names) return fail(std::move(names).error());
            const pdf::Array* pairs = *names ? (*names)->as_array() : nullptr;
            // A /Names array met again (its node reached through another
            // parent, or shared by nodes) would only repeat the same findings:
            // nodes are bounded by the object limit, but not the entries each
            // of them repeats, so they are examined once.
            if (pairs != nullptr && names_done.insert(pairs).second) {
                for (size_t i = 1; i < pairs->size(); i += 2)
                    if (auto error = examine_file_spec((*pairs)[i])) return fail(std::move(*error));
            }
        }
        const pdf::Object* stored = node->get("Kids");
        if (stored == nullptr) return nullptr;
        auto kids = resolve_optional(document, *stored, limit());
        if (!kids) return fail(std::move(kids).error());
        return *kids ? (*kids)->as_array() : nullptr;
    }

    std::optional<PdfError> examine_file_spec(const pdf::Object& value) {
        auto resolved = resolve_optional(document, value, limit());
        if (!resolved) return std::move(resolved).error();
        const pdf::Dictionary* spec = *resolved ? (*resolved)->dictionary_or_stream() : nullptr;
        if (spec && !specs_done.emplace(spec, model::id_of(value)).second) return std::nullopt;
        if (spec && contains_key(*spec, "EF")) {
            auto named = has_both_names(document, *spec, limit());
            if (!named) return std::move(named).error();
            if (!*named)
                summary.file_spec_f_and_uf_non_empty.push_back(
                    RuleFailure{"embedded-file specification is missing or has an empty /F or /UF", std::nullopt});
        }
        auto embedded =
            file_spec::inspect(document, value, limits, "file specification in the EmbeddedFiles name tree");
        if (!embedded) return std::move(embedded).error();
        if (*embedded) summary.embedded_file_spec_failures.push_back(std::move(**embedded));
        return std::nullopt;
    }

    // Non-empty string /F and, only then, /UF.
    static Result<bool, PdfError> has_both_names(const pdf::Document& document, const pdf::Dictionary& spec,
                                                 uint64_t limit) {
        auto f = has_non_empty_string_entry(document, spec, "F", limit);
        if (!f || !*f) return f;
        return has_non_empty_string_entry(document, spec, "UF", limit);
    }
};

// The streams a file specification embeds: its /EF /F and /EF /UF, resolved.
Result<std::vector<const pdf::StreamBody*>, PdfError> embedded_streams(const pdf::Document& document,
                                                                       const pdf::Dictionary& spec, uint64_t limit) {
    std::vector<const pdf::StreamBody*> out;
    const pdf::Object* stored = spec.get("EF");
    if (stored == nullptr) return out;
    auto ef = resolve_optional(document, *stored, limit);
    if (!ef) return fail(std::move(ef).error());
    const pdf::Dictionary* streams = *ef ? (*ef)->dictionary_or_stream() : nullptr;
    if (streams == nullptr) return out;
    for (std::string_view key : {"F", "UF"}) {
        const pdf::Object* entry = streams->get(key);
        if (entry == nullptr) continue;
        auto value = resolve_optional(document, *entry, limit);
        if (!value) return fail(std::move(value).error());
        if (*value != nullptr && (*value)->as_stream() != nullptr) out.push_back((*value)->as_stream());
    }
    return out;
}

// The file specifications with /EF of the whole document, and the streams
// they embed. An embedded stream's verdict is kept, so that a stream named
// by many specifications is decoded and validated once.
struct EmbeddedFilesPass {
    const pdf::Document& document;
    const model::SafetyLimits& limits;
    DocumentFeatureSummary& summary;
    const FileSpecsFound& associated;
    std::map<const pdf::StreamBody*, bool> pdfa_verdicts;
    // The streams embedded by the file specifications an /AF names; filled
    // when a direct file specification first asks.
    std::optional<std::set<const pdf::StreamBody*>> associated_streams;

    uint64_t limit() const { return limits.max_reference_depth; }

    // `id` is the file specification's own identifier, or for one written
    // in place, that of the object holding it.
    std::optional<PdfError> examine(const pdf::Dictionary& spec, std::optional<model::PdfObjectId> id,
                                    bool in_place) {
        auto push = [&](report::FindingList& list, std::string message) {
            list.push_back(RuleFailure{std::move(message), id});
        };
        if (!contains_key(spec, "F") || !contains_key(spec, "UF"))
            push(summary.file_spec_f_and_uf, "embedded-file specification is missing /F or /UF");
        auto both_names = NameTreeWalk::has_both_names(document, spec, limit());
        if (!both_names) return std::move(both_names).error();
        if (!*both_names)
            push(summary.file_spec_f_and_uf_non_empty,
                 "embedded-file specification is missing or has an empty /F or /UF");
        auto relationship = object_resolution::resolved_name(document, spec, "AFRelationship", limit());
        if (!relationship) return std::move(relationship).error();
        if (!*relationship) push(summary.af_relationship, "associated-file specification is missing /AFRelationship");
        auto named = is_associated(spec, id, in_place);
        if (!named) return std::move(named).error();
        if (!*named)
            push(summary.af_association, "embedded-file specification is not referenced by an /AF association");

        auto ef = resolve_optional(document, *spec.get("EF"), limit());
        if (!ef) return std::move(ef).error();
        const pdf::Dictionary* streams = *ef ? (*ef)->dictionary_or_stream() : nullptr;
        if (streams == nullptr) return std::nullopt;
        for (std::string_view key : {"F", "UF"}) {
            const pdf::Object* stored = streams->get(key);
            if (stored == nullptr) continue;
            auto value = resolve_optional(document, *stored, limit());
            if (!value) return std::move(value).error();
            if (*value == nullptr) continue;
            const pdf::StreamBody* stream = (*value)->as_stream();
            const std::string name(key);
            if (!has_mime_subtype(stream))
                push(summary.embedded_file_mime, "embedded-file stream /" + name + " has no valid MIME /Subtype");
            if (!is_valid_embedded_document(stream))
                push(summary.embedded_file_pdfa,
                     "embedded-file stream /" + name + " is not a valid PDF/A-1 or PDF/A-2 document");
        }
        return work_budget::exhausted();
    }

    // Whether an /AF names the file specification. One written in place
    // cannot be named by reference: an /AF names it by holding it, or by
    // naming another file specification of the same embedded stream (a
    // producer that writes the name tree's value in place names its own
    // copy in /AF).
    Result<bool, PdfError> is_associated(const pdf::Dictionary& spec, std::optional<model::PdfObjectId> id,
                                         bool in_place) {
        if (!in_place) return id && associated.named.contains(*id);
        if (associated.named_in_place.contains(&spec)) return true;
        if (!associated_streams) {
            std::set<const pdf::StreamBody*> found;
            auto add_streams = [&](const pdf::Dictionary& named) -> std::optional<PdfError> {
                if (!contains_key(named, "EF")) return std::nullopt;
                auto streams = embedded_streams(document, named, limit());
                if (!streams) return std::move(streams).error();
                found.insert(streams->begin(), streams->end());
                return std::nullopt;
            };
            for (const model::PdfObjectId& id : associated.named) {
                auto named = resolve_optional(document, pdf::Object{pdf::ObjectRef{id.object_number, id.generation}},
                                              limit());
                if (!named) return fail(std::move(named).error());
                const pdf::Dictionary* dictionary = *named ? (*named)->dictionary_or_stream() : nullptr;
                if (dictionary != nullptr)
                    if (auto error = add_streams(*dictionary)) return fail(std::move(*error));
            }
            for (const pdf::Dictionary* named : associated.named_in_place)
                if (auto error = add_streams(*named)) return fail(std::move(*error));
            associated_streams = std::move(found);
        }
        auto own = embedded_streams(document, spec, limit());
        if (!own) return fail(std::move(own).error());
        return std::any_of(own->begin(), own->end(),
                           [&](const pdf::StreamBody* stream) { return associated_streams->contains(stream); });
    }

    static bool has_mime_subtype(const pdf::StreamBody* stream) {
        if (stream == nullptr) return false;
        const pdf::Object* subtype = stream->dictionary.get("Subtype");
        const pdf::Name* name = subtype ? subtype->as_name() : nullptr;
        return name != nullptr && is_mime_type(name->bytes);
    }

    bool is_valid_embedded_document(const pdf::StreamBody* stream) {
        if (stream == nullptr) return false;
        if (auto known = pdfa_verdicts.find(stream); known != pdfa_verdicts.end()) return known->second;
        uint64_t work = 0;
        auto data = pdf::decode_stream(document, *stream, limits.max_decoded_stream_size, &work);
        // What a refused charge leaves undone is reported by the caller's
        // look at the budget, never as a verdict. A decode that fails costs
        // what it did before failing.
        if (work_budget::charge(work_budget::Pass::EmbeddedFiles, work)) return false;
        const bool valid = data && is_embedded_pdfa(*data, limits);
        pdfa_verdicts.emplace(stream, valid);
        return valid;
    }
};

// As `collect_associated_file_spec_ids`; an array already in `arrays_done`
// (when given) adds nothing new and is not scanned again, so objects that
// share one large /AF array cost one scan. With `named_in_place` given, the
// file specifications written in place in the array (or as the /AF value
// itself) are added there.
std::optional<PdfError> add_associated_file_ids(const pdf::Document& document, const pdf::Object* af,
                                                uint64_t max_reference_depth, std::set<model::PdfObjectId>& ids,
                                                std::set<const pdf::Array*>* arrays_done,
                                                std::set<const pdf::Dictionary*>* named_in_place = nullptr) {
    if (af == nullptr) return std::nullopt;
    if (const pdf::ObjectRef* ref = af->as_reference()) ids.insert(model::PdfObjectId{ref->number, ref->generation});
    auto keep_in_place = [&](const pdf::Object& value) {
        const pdf::Dictionary* spec = value.as_dictionary();
        if (named_in_place != nullptr && spec != nullptr && contains_key(*spec, "EF")) named_in_place->insert(spec);
    };
    keep_in_place(*af);
    auto resolved = resolve_optional(document, *af, max_reference_depth);
    if (!resolved) return std::move(resolved).error();
    const pdf::Array* array = *resolved ? (*resolved)->as_array() : nullptr;
    if (array == nullptr || (arrays_done && !arrays_done->insert(array).second)) return std::nullopt;
    for (const pdf::Object& element : *array) {
        if (const pdf::ObjectRef* ref = element.as_reference())
            ids.insert(model::PdfObjectId{ref->number, ref->generation});
        else
            keep_in_place(element);
    }
    return std::nullopt;
}

// One value the walk has yet to visit, with the indirect object it is
// written in; `in_place` is false for an indirect object's own value.
// `name_map` marks a value held under a key whose dictionary maps names of
// the document's choosing to values (a Type 3 font's glyph procedures, a
// resource category, the structure role and class maps).
struct PendingValue {
    const pdf::Object* value = nullptr;
    std::optional<model::PdfObjectId> holder;
    bool in_place = true;
    bool name_map = false;
};

bool holds_name_map(std::string_view key) {
    for (std::string_view map : {"CharProcs", "Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading",
                                 "Properties", "RoleMap", "ClassMap"})
        if (key == map) return true;
    return false;
}

// Whether a dictionary written in place is a file specification that
// embeds a file: it has /EF, and /EF is the dictionary of embedded file
// streams. A name map is none, whatever its names (a glyph named EF is
// common in Type 3 fonts), and neither is a dictionary whose /EF is itself
// a stream: a glyph procedure, form or appearance of that name.
Result<bool, PdfError> is_file_spec_in_place(const pdf::Document& document, const pdf::Dictionary& dictionary,
                                             bool name_map, uint64_t limit) {
    const pdf::Object* ef = dictionary.get("EF");
    if (ef == nullptr || name_map) return false;
    auto resolved = resolve_optional(document, *ef, limit);
    if (!resolved) return fail(std::move(resolved).error());
    return *resolved == nullptr || (*resolved)->as_stream() == nullptr;
}

bool is_mime_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

Result<FileSpecsFound, error::PdfError> find_file_specs(const pdf::Document& document,
                                                        uint64_t max_reference_depth) {
    FileSpecsFound found;
    std::set<const pdf::Array*> arrays_done;
    std::vector<bool> reached(document.objects.size(), false);
    std::vector<PendingValue> pending;
    auto reach = [&](size_t index) {
        if (reached[index]) return;
        reached[index] = true;
        const auto& [ref, object] = document.objects[index];
        pending.push_back(PendingValue{&object, id_of(ref), false});
    };
    // The values of a container that may lead further (references and
    // containers) in reverse, so that they are visited in the order written.
    auto push_values = [&](auto first, auto last, std::optional<model::PdfObjectId> holder, auto name_map_of) {
        while (last != first) {
            --last;
            const auto& [value, name_map] = name_map_of(*last);
            if (value.is_reference() || value.as_array() != nullptr || value.dictionary_or_stream() != nullptr)
                pending.push_back(PendingValue{&value, holder, true, name_map});
        }
    };
    auto entry_value = [](const pdf::DictEntry& entry) {
        return std::pair<const pdf::Object&, bool>{entry.value, holds_name_map(entry.key)};
    };
    auto element = [](const pdf::Object& value) { return std::pair<const pdf::Object&, bool>{value, false}; };
    auto drain = [&]() -> std::optional<PdfError> {
        while (!pending.empty()) {
            const PendingValue next = pending.back();
            pending.pop_back();
            const pdf::Object& value = *next.value;
            // The value and each value it holds, once each.
            const pdf::Array* array = value.as_array();
            const pdf::Dictionary* dictionary = value.dictionary_or_stream();
            const size_t held = array ? array->size() : dictionary ? dictionary->entries.size() : 0;
            if (auto error = work_budget::charge(work_budget::Pass::EmbeddedFiles,
                                                 (held + 1) * work_budget::kValueVisitCost))
                return error;
            if (const pdf::ObjectRef* ref = value.as_reference()) {
                auto before = [](const auto& entry, const pdf::ObjectRef& key) { return entry.first < key; };
                const auto at = std::lower_bound(document.objects.begin(), document.objects.end(), *ref, before);
                if (at != document.objects.end() && at->first == *ref)
                    reach(static_cast<size_t>(at - document.objects.begin()));
            } else if (array != nullptr) {
                push_values(array->begin(), array->end(), next.holder, element);
            } else if (dictionary != nullptr) {
                // Streams are never written in place, so `spec` is one
                // written in place whenever it is set.
                if (const pdf::Dictionary* spec = next.in_place ? value.as_dictionary() : nullptr) {
                    auto embeds = is_file_spec_in_place(document, *spec, next.name_map, max_reference_depth);
                    if (!embeds) return std::move(embeds).error();
                    if (*embeds) found.in_place.push_back(DirectFileSpec{spec, next.holder});
                }
                if (auto error = add_associated_file_ids(document, dictionary->get("AF"), max_reference_depth,
                                                         found.named, &arrays_done, &found.named_in_place))
                    return error;
                push_values(dictionary->entries.begin(), dictionary->entries.end(), next.holder, entry_value);
            }
        }
        return std::nullopt;
    };
    // The trailer is written in no object: what it holds in place has no holder.
    push_values(document.trailer.entries.begin(), document.trailer.entries.end(), std::nullopt, entry_value);
    if (auto error = drain()) return fail(std::move(*error));
    for (size_t index = 0; index < document.objects.size(); ++index) {
        reach(index);
        if (auto error = drain()) return fail(std::move(*error));
    }
    return found;
}

std::optional<error::PdfError> inspect_embedded_files_tree(const pdf::Document& document,
                                                           const pdf::Dictionary& names,
                                                           const model::SafetyLimits& limits,
                                                           DocumentFeatureSummary& summary) {
    summary.has_embedded_files = contains_key(names, "EmbeddedFiles");
    const pdf::Object* tree = names.get("EmbeddedFiles");
    if (tree == nullptr) return std::nullopt;
    NameTreeWalk walk{document, limits, summary, {}, {}, {}, {}, {}};
    return walk.run(*tree);
}

std::optional<error::PdfError> inspect_embedded_files(const pdf::Document& document,
                                                      const model::SafetyLimits& limits,
                                                      DocumentFeatureSummary& summary) {
    auto found = find_file_specs(document, limits.max_reference_depth);
    if (!found) return std::move(found).error();
    EmbeddedFilesPass pass{document, limits, summary, *found, {}, {}};
    for (const auto& [ref, object] : document.objects) {
        const pdf::Dictionary* spec = object.dictionary_or_stream();
        if (spec == nullptr || !contains_key(*spec, "EF")) continue;
        if (auto error = pass.examine(*spec, id_of(ref), false)) return error;
    }
    // By holder, so that the order does not depend on where each was met;
    // those the trailer holds come last.
    std::vector<DirectFileSpec> in_place = found->in_place;
    std::stable_sort(in_place.begin(), in_place.end(), [](const DirectFileSpec& a, const DirectFileSpec& b) {
        if (a.holder.has_value() != b.holder.has_value()) return a.holder.has_value();
        return a.holder < b.holder;
    });
    for (const DirectFileSpec& spec : in_place)
        if (auto error = pass.examine(*spec.spec, spec.holder, true)) return error;
    return std::nullopt;
}

std::optional<error::PdfError> collect_associated_file_spec_ids(const pdf::Document& document,
                                                                const pdf::Object* af, uint64_t max_reference_depth,
                                                                std::set<model::PdfObjectId>& ids) {
    return add_associated_file_ids(document, af, max_reference_depth, ids, nullptr);
}

bool is_mime_type(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != slash && !is_mime_character(text[i])) return false;
    return true;
}

bool is_embedded_pdfa(std::string_view data, const model::SafetyLimits& limits) {
    if (!data.starts_with("%PDF-")) return false;
    // Documents often attach many copies of one file: the same content is
    // judged once.
    return validation::embedded_document_verdict(data, [&] {
        for (validation::ValidationProfile profile : {validation::ValidationProfile::PdfA1b,
                                                      validation::ValidationProfile::PdfA2b}) {
            auto report = validation::validate_bytes_with_mode(data, profile, limits);
            if (report && report->is_compliant) return true;
        }
        return false;
    });
}

}  // namespace lumret::document_features

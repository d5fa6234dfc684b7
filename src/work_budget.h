#pragma once
// One work budget for each outermost validation. Every pass charges it for
// the work it does, before doing it, and the validations of embedded
// documents nested in the run charge the same budget, so that what a whole
// run may cost follows from the limits whatever the file asks for.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "error.h"
#include "model.h"

namespace lumret::work_budget {

// The passes that charge the budget; the error names the one that ran it out.
enum class Pass : uint8_t {
    Content,        // bytes of content executed, as the content pass counts them
    Tables,         // table grid cells, spans and header searches
    Structure,      // structure elements and kids visited
    Annotations,    // annotations visited
    Actions,        // actions visited
    Fields,         // form fields visited
    NameTrees,      // name-tree nodes visited
    NumberTrees,    // number-tree (parent tree, page labels) nodes and pairs read
    PageTree,       // page-tree nodes visited
    Xfa,            // XFA bytes scanned
    ToUnicode,      // ToUnicode CMap bytes and ranges read
    FontStreams,    // font program and CMap bytes decoded
    EmbeddedFiles,  // embedded documents hashed and validated
    FontData,       // glyph names, widths and encodings read from font programs; /W arrays
};
constexpr size_t kPassCount = 14;

// What one unit of each kind of work costs, in units of the budget: one
// unit is about the time one byte of content takes to execute.
constexpr uint64_t kVisitCost = 32;         // a tree node or structure element visited
constexpr uint64_t kInspectionCost = 256;   // an annotation, action or field inspected with its rules
constexpr uint64_t kTableCellCost = 2;    // one unit of the table questions' work
constexpr uint64_t kCmapByteCost = 4;     // one byte of a ToUnicode CMap tokenized and parsed
constexpr uint64_t kXfaByteCost = 4;      // one byte of an XFA packet decoded, checked as UTF-8 and scanned

// The budget of one outermost validation, in units: the total decoded
// content allowed, as if executed once, plus two visits for every object
// allowed, so that it grows with what the limits let a document hold. The
// defaults give about 3.3 * 10^8 units: about 3 s at most of the slowest
// work charged on this machine class, while the largest ordinary documents
// known (1,000 pages of 300 text forms each) use about a third of it and
// most use well under a tenth.
uint64_t budget_for(const model::SafetyLimits& limits);

// The budget of the outermost validation running on this thread. Several
// threads validate at once, each with a run of its own.
struct Run {
    uint64_t budget = 0;
    uint64_t used = 0;
    std::optional<Pass> exhausted_by;  // set by the first refused charge
    std::array<uint64_t, kPassCount> used_by{};
};

// Opens a run on this thread with `budget_for(limits)` (or `budget` units),
// or joins the run already open; the outermost scope closes it.
struct Scope {
    explicit Scope(const model::SafetyLimits& limits);
    explicit Scope(uint64_t budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    bool outermost = false;
    Run own;  // the run, when this scope is the outermost
    // The run this scope opened or joined; valid while the scope lives.
    const Run& run() const;
};

// Charges `units` of `pass`'s work to the open run before the work is done.
// Past the budget the run is exhausted: this and every later charge return
// WorkBudgetExceeded. Without an open run nothing is counted.
std::optional<error::PdfError> charge(Pass pass, uint64_t units);

// WorkBudgetExceeded once the open run is exhausted, else none. Passes that
// can only refuse work (a charge whose error they cannot return) leave the
// error for their caller to find here.
std::optional<error::PdfError> exhausted();

// The pass as the error names it, e.g. "content execution".
std::string_view pass_name(Pass pass);

}  // namespace lumret::work_budget

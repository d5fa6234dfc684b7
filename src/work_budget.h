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
// unit is about the time one byte of content takes to execute, in every
// pass (bench/unit_cost measures each pass's).
constexpr uint64_t kVisitCost = 32;         // a tree node or structure element visited
constexpr uint64_t kPageVisitCost = 128;    // a page-tree node visited, with what its pages inherit
constexpr uint64_t kInspectionCost = 256;   // an annotation, action or field inspected with its rules
constexpr uint64_t kTableCellCost = 2;    // one unit of the table questions' work
constexpr uint64_t kCmapByteCost = 4;     // one byte of a ToUnicode CMap tokenized and parsed
constexpr uint64_t kXfaByteCost = 4;      // one byte of an XFA packet decoded, checked as UTF-8 and scanned

// The floor of the budget of one outermost validation, in units: the total
// decoded content allowed, as if executed once, plus two visits for every
// object allowed. The defaults give about 3.3 * 10^8 units: about 3 s at
// most of the slowest work charged on this machine class, which no document
// of up to about a thousand ordinary pages comes near.
uint64_t budget_for(const model::SafetyLimits& limits);

// Units granted beyond the floor for every byte of the document's file, so
// that a document many times larger than the floor allows gets a budget as
// many times larger, and what each byte of a document may cost stays
// bounded. The pages, annotations, fields, structure elements and tree
// nodes the passes visit, and the content and programs they run, are
// stored in the file, in ordinary documents compressed a few times at most;
// their work comes to a few units for each byte of the file, about 26 for
// the densest known (a manual of short pages, joined nine times, whose
// copies share their fonts). A hostile file gains
// little: a shared array walked once per page, content or forms run many
// times, or a stream that unpacks a thousandfold take few bytes to write.
constexpr uint64_t kUnitsPerFileByte = 32;

// The budget of one outermost validation of a file of `file_size` bytes:
// the floor plus `kUnitsPerFileByte` for every byte.
uint64_t budget_for(const model::SafetyLimits& limits, uint64_t file_size);

// The budget of the outermost validation running on this thread. Several
// threads validate at once, each with a run of its own.
struct Run {
    uint64_t budget = 0;
    uint64_t used = 0;
    // Set for a run opened from the limits: the first document loaded in
    // the run (the outermost one; embedded documents load later) sets the
    // budget with `size_by_document`.
    std::optional<model::SafetyLimits> sized_from;
    // What `size_by_document` gave for that document; for a run whose
    // budget was given as a number, which it leaves as it is, with the
    // default limits.
    std::optional<uint64_t> document_budget;
    std::optional<Pass> exhausted_by;  // set by the first refused charge
    std::array<uint64_t, kPassCount> used_by{};
};

// Opens a run on this thread with `budget_for(limits)` until the document
// is loaded (or `budget` units, fixed), or joins the run already open; the
// outermost scope closes it.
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

// Sizes the open run by the document just loaded, when it is the first of
// the run: a run opened from the limits gets `budget_for(limits, file_size)`.
// Called before any pass charges for the document's work.
void size_by_document(uint64_t file_size);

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

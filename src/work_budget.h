#pragma once
// One work budget for each outermost validation. Every pass charges it for
// the work it does, before doing it, and the validations of embedded
// documents nested in the run charge the same budget, so that what a whole
// run may cost follows from the limits whatever the file asks for.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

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
    EmbeddedFiles,  // values searched for file specifications; embedded documents hashed and validated
    FontData,       // glyph names, widths and encodings read from font programs; /W arrays
    DeviceN,        // values of the document's objects searched for DeviceN colour spaces
    StreamData,     // bytes decoded to read a header or take a digest: ICC profiles, JPEG 2000, tint transforms
    ColorSpaces,    // values of the used colour spaces walked for their Separations
    OutputIntents,  // output intents listed, with what each keeps for the report
};
constexpr size_t kPassCount = 18;

// What one unit of each kind of work costs, in units of the budget: one
// unit is about the time one byte of content takes to execute, in every
// pass (bench/unit_cost measures each pass's).
constexpr uint64_t kVisitCost = 32;         // a tree node or structure element visited
constexpr uint64_t kValueVisitCost = 2;     // one value of the document visited by the walk over all of them
constexpr uint64_t kPageVisitCost = 128;    // a page-tree node visited, with what its pages inherit
constexpr uint64_t kInspectionCost = 256;   // an annotation, action or field inspected with its rules
// One reference of a chain followed past the first, where a walk resolves a
// value at each visit: chains of one-link objects make a visit cost what
// its hops do (about 50 ns each).
constexpr uint64_t kReferenceHopCost = 8;
constexpr uint64_t kTableCellCost = 2;    // one unit of the table questions' work
constexpr uint64_t kCmapByteCost = 4;     // one byte of a ToUnicode CMap tokenized and parsed
constexpr uint64_t kXfaByteCost = 4;      // one byte of an XFA packet decoded, checked as UTF-8 and scanned
constexpr uint64_t kXfaAttributeCost = 256;  // one attribute or namespace declaration of an XFA packet parsed
// A byte of a record kept until the report is made, for each listing of
// an object that a small array may name a million times: the record, its
// text and its part of a joined message, held to the end and copied into
// the report.
constexpr uint64_t kKeptByteCost = 4;
constexpr uint64_t kDecodedByteCost = 1;     // one byte a filter step produced (a few ns, with its allocation)

// The floor of the budget of one outermost validation, in units: half the
// total decoded content allowed, as if executed once, plus one visit for
// every object allowed. The defaults give about 1.7 * 10^8 units. The
// slowest-priced work measured spends a unit in about 10 ns (content of
// short operators, `0 0 m` over and over; embedded documents validated;
// tint and ICC streams decoded; bench/unit_cost, whose --shapes times every
// operator kind repeated, each priced by its own cost), so a small file that
// spends the whole floor ends within about 2 s on a 2 GHz machine. Content
// read on a stream's first run earns back what reading it cost (`earn_units`),
// so that what it spends of the floor is what its dearer operators cost; the
// decoded-size limits bound what all first runs may earn, and
// `--shapes-at-defaults` times each operator kind filling them. Ordinary
// documents stay far below the floor (bench/budget_use).
uint64_t budget_for(const model::SafetyLimits& limits);

// Units granted beyond the floor for every byte of the document that the
// validation reads and works on, so that a document many times larger than
// the floor allows gets a budget as many times larger, and what each byte
// read may cost stays bounded. The bytes read are those of the objects
// reached from the trailer (the tokens of their syntax, without stream data
// or the space and comments between tokens; `ReachedBytes`), and the
// stored bytes of the streams a pass decodes to work on: font programs,
// CMaps, metadata, XFA, each stream once. Content earns otherwise: it pays
// back its own reading and part of its operators' prices as it runs
// (`earns`, `earn_units`), never more than it cost. Bytes that are skipped
// or only stored buy nothing: data after the last end-of-file marker,
// objects that nothing reaches, image samples, embedded files (whose
// documents run within the same budget). The pages, annotations, fields,
// structure elements and tree nodes the passes visit, and the programs they
// run, are such bytes, in ordinary documents compressed a few times at
// most; their work comes to a few units for each byte, about 12 for the
// densest known (the pgf manual; bench/budget_use). Work follows the
// distinct objects, not their repetitions: pages that run the content an
// earlier page ran are replayed (a document joined with itself 15 times
// costs what it costs once, and reads its extra page objects), and so are
// forms and appearances that repeat a run, so no repetition needs budget.
// A hostile file gains little: a shared array walked once per page, content
// or forms run many times, or a stream that unpacks a thousandfold take few
// bytes to write; bytes padded in to buy budget buy about 0.15 s a megabyte.
constexpr uint64_t kUnitsPerByteRead = 16;

// What content earns back of an operator's price on its stream's first
// run, for each byte of the operator's name and each operand whose reading
// the price covers (besides the unit each byte earns back; `earn_units`).
constexpr uint64_t kUnitsPerOperatorNameByte = 2;

// The budget of one outermost validation that has read `bytes_read` bytes
// of its document: the floor plus `kUnitsPerByteRead` for every byte, that
// share grown as the limits grow (`scaled`).
uint64_t budget_for(const model::SafetyLimits& limits, uint64_t bytes_read);

// The bounds of our own that follow a document's size (the values'
// allowance and ceiling, the memory promise, the budget's units for each
// byte read) are set for documents the default limits let in. A caller who
// lets in larger ones, raising `max_object_count` or
// `max_total_decoded_content_size`, raises them in proportion: `bound`
// times the larger of the two limits' ratios to their defaults, never
// less than `bound` (limits set lower leave these bounds as they are: the
// limits themselves then bound the work). `max_input_size` is not among
// them: these bounds already grow with the input's length.
uint64_t scaled(uint64_t bound, const model::SafetyLimits& limits);

// The budget of the outermost validation running on this thread. Several
// threads validate at once, each with a run of its own.
struct Run {
    uint64_t budget = 0;
    uint64_t used = 0;
    // Set for a run opened from the limits: the first document loaded in
    // the run (the outermost one; embedded documents load later) sizes the
    // budget by the bytes read from it (`size_by_document`, `earn`).
    std::optional<model::SafetyLimits> sized_from;
    // The limits of the outermost validation in the run, whatever its
    // budget: what the bounds of our own are `scaled` by.
    std::optional<model::SafetyLimits> limits;
    // The input of that document, which alone earns units.
    const char* sizing_input = nullptr;
    uint64_t bytes_read = 0;
    // Units content earned by running its tokens (`earn_units`), beyond
    // what `budget_for` gives for the bytes read.
    uint64_t content_earned = 0;
    // The stored bytes of the content streams run for the first time
    // (`content_read`), which raise what content may earn back.
    uint64_t content_stored = 0;
    std::unordered_set<const pdf::StreamBody*> streams_read;
    // What `budget_for` gives for the bytes read so far, with what content
    // earned; for a run whose budget was given as a number, which it leaves
    // as it is, with the limits of the validation it runs.
    std::optional<uint64_t> document_budget;
    std::optional<Pass> exhausted_by;  // set by the first refused charge
    std::array<uint64_t, kPassCount> used_by{};
    // The documents loaded in the run and not yet dropped (an embedded
    // document loads while the documents that embed it stay loaded): what
    // their parsed values occupy, and the bytes their reached objects were
    // read from. One value allowance covers them together.
    uint64_t values_held = 0;
    uint64_t values_bytes_read = 0;
    // What the bytes read of all the documents of the run may buy at most:
    // `model::kValueBytesReadPerByteCarried` for each byte of the outermost
    // document that carried its reached objects; set when it is held.
    std::optional<uint64_t> bytes_read_cap;
    // What the values of all the documents of the run may occupy at most,
    // whatever their bytes read: `value_memory_ceiling` of the outermost
    // document's input; set when it is held.
    std::optional<uint64_t> value_ceiling;
    // What the content passes of the run hold besides the parsed values
    // (`hold_memory`), and the size of the outermost input, which the
    // memory promise is made for; set when that document sizes the run.
    uint64_t memory_held = 0;
    uint64_t most_memory_held = 0;  // the most it held at once
    std::optional<uint64_t> promised_for;
    uint64_t serial = 0;  // tells this run from later ones on the thread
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

// The bytes of `document` read for the objects reached from its trailer:
// the bytes of the tokens parsed for each (without stream data; in the
// input or in the decoded object stream it came from), not the space,
// comments or padding between them; and the bytes of the input that carried
// them: text written in the input carries itself (its tokens), an object
// stream's stored bytes carry the text of the reached objects in it, no
// more. Objects that nothing reaches count nothing.
struct ReachedBytes {
    uint64_t tokens = 0;
    uint64_t carried = 0;
    // What the tokens count as read: no more than
    // `model::kBytesReadPerByteCarried` for each byte that carried them.
    uint64_t read() const;
};
ReachedBytes reached_bytes(const pdf::Document& document);

// Sizes the open run by the document just loaded, when it is the first of
// the run: a run opened from the limits gets `budget_for(limits, reached)`
// for the bytes of its reached objects (`reached_bytes`). Called before any
// pass charges for the document's work.
void size_by_document(const pdf::Document& document, const ReachedBytes& reached);

// Counts the stored bytes of `stream` as read, once per stream, when a pass
// is about to decode it to work on it (content, font programs, CMaps,
// metadata, XFA), before the pass charges for that work. Only the document
// that sized the run earns units.
void earn(const pdf::Document& document, const pdf::StreamBody& stream);

// Whether `stream`'s bytes earn units: true once per stream, for the
// document that sized the run, which `earn` then counts as read. Content
// asks it too, and earns by what it runs rather than by its stored bytes
// (`earn_units`).
bool earns(const pdf::Document& document, const pdf::StreamBody& stream);

// Units content earns back, on a stream's first run in the document that
// sized the run (`earns`): one for each byte of the stream (space,
// comments, operands and operators, each charged one unit; not the bytes
// of inline images), earned just before the stream's bytes are charged so
// that where space stands makes no difference, and up to `kUnitsPerOperatorNameByte` of each operator's
// price for each byte of its name and each operand it reads, never more
// than what it cost (`net_spent`), and all of them no more than a quarter more
// than the floor and `kUnitsPerByteRead` for each stored byte of the
// content run (`content_read`), as the bytes other passes read buy budget:
// plain content then runs at no cost to the budget within the decoded-size
// limits, a long document's as a short one's, and the run's work stays
// within 2.25 floors and what its bytes read buy (bench/unit_cost
// --shapes-at-defaults times each operator kind filling the default
// limits; a bomb of content stored in few bytes gains next to nothing). No
// byte or operator earns more than it cost, so no padding pays for other
// work.
void earn_units(uint64_t units);
// Counts the stored bytes of a content stream on its first run (`earns`)
// among what content may earn back (`earn_units`).
void content_read(uint64_t stored_bytes);
// What the open run has spent beyond what content earned back: what a
// stretch of content cost, nested runs included, is the difference of two
// readings.
uint64_t net_spent();

// The most the values of a run whose outermost input is `input_size`
// bytes long may occupy: `model::kValueMemoryCeilingFloor` and
// `model::kValueMemoryCeilingPerInputByte` for each byte, `scaled` by the
// limits.
uint64_t value_memory_ceiling(uint64_t input_size, const model::SafetyLimits& limits);

// The value allowance of the documents loaded at once in a run:
// `model::kValueMemoryFloor` (`scaled` by the run's limits) and
// `model::kValueMemoryPerByteRead` for every
// byte their loads read, those bytes capped for the whole run by what the
// outermost document's bytes allow (`Run::bytes_read_cap`), and the whole
// no more than the outermost input's ceiling (`value_memory_ceiling`).
// Sets what a document of `input_size` bytes about to load may start from:
// the floor and what the loaded documents' bytes bought, less what they
// hold; how far its own bytes read may add to that; and the ceiling, less
// what the loaded documents hold.
void set_value_allowance(pdf::LoadOptions& options, uint64_t input_size);

// Counts a loaded document's values in the open run, with the bytes read
// for its reached objects, until the returned hold is dropped; the
// memory-limit error when the documents loaded together hold more than the
// allowance gives for their reached bytes (objects that nothing reaches
// buy nothing, though the load read them).
Result<std::shared_ptr<const void>, error::PdfError> hold_values(const pdf::Document& document,
                                                                 const ReachedBytes& reached);

// What a validation occupies at most, whatever its document holds: 256 MB
// and ten bytes for each byte of the outermost input. Parsed values are
// bounded within it by their allowance (`set_value_allowance`); what the
// content pass holds for the checks after it (text runs and their places,
// the first places of distinct names, the memos of runs it may replay) and
// the decoded streams it is running, each alive until the forms it paints
// end, are counted in the run's memory account (`hold_memory`), bounded by
// the promise less the values held and a reserve for the rest; so is the
// object stream the syntax scan has decoded again to read its objects as
// written (the load keeps none).
constexpr uint64_t kMemoryPromiseFloor = uint64_t{256} << 20;
constexpr uint64_t kMemoryPromisePerInputByte = 10;
// The rest, besides the input itself: the process and its libraries, the
// decoded-stream cache and a stream being decoded (one stream's limit each
// at the defaults) and the other passes' working memory.
constexpr uint64_t kMemoryReserve = uint64_t{96} << 20;

// The promise for an outermost input of `input_size` bytes, validated
// under `limits` (`scaled`).
uint64_t memory_promise(uint64_t input_size, const model::SafetyLimits& limits);

// A count of bytes in a run's memory account, given back when its last
// copy is dropped: the content pass counts what it keeps in one, which its
// summary carries to the end of the validation. Null without an open run.
struct HeldBytes {
    uint64_t bytes = 0;
    uint64_t serial = 0;  // the run they are counted in
};
using MemoryHold = std::shared_ptr<HeldBytes>;
MemoryHold open_memory_hold();

// What the memory account of the open run may hold in all: the promise less
// the values held and the reserve (`memory_promise`, `kMemoryReserve`);
// unbounded until a document sizes the run.
uint64_t memory_allowance();

// Counts `bytes` more in `hold` before they are taken; the memory-limit
// error, counting nothing, when the account would hold more than its
// allowance.
std::optional<error::PdfError> hold_memory(const MemoryHold& hold, uint64_t bytes);
// Counts `bytes` more in `hold` when the account then holds no more than
// `share` of its allowance, for what may be done without (a memo of runs
// that can run again): whether they were counted.
bool hold_memory_within(const MemoryHold& hold, uint64_t bytes, double share);
// Gives back `bytes` of `hold`.
void release_memory(const MemoryHold& hold, uint64_t bytes);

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

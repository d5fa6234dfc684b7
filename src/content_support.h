#pragma once
// The content pass: what page content, forms, patterns, glyph procedures and
// annotation appearances do, recorded as facts for the later inspections.

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "error.h"
#include "model.h"
#include "object_resolution.h"
#include "page_tree.h"
#include "platform/pdf.h"
#include "platform/result.h"
#include "report.h"
#include "work_budget.h"

namespace lumret::content_support {

using report::RuleFailure;

// One colour space selected or implied by content, where it was used.
struct SelectedColorSpace {
    // As resolved: a name or an array. Uses of one space share one copy.
    std::shared_ptr<const pdf::Object> color_space;
    std::string location;
};

// One executed `gs` whose resource is a dictionary.
struct ExtGStateUse {
    // One copy per dictionary, shared by its uses: a direct dictionary in
    // resources that many pages share is known on each page, and a copy
    // per page would hold its whole contents (a halftone of thousands of
    // colorants) as many times.
    std::shared_ptr<const pdf::Dictionary> dictionary;
    object_resolution::ResourceKey key;
};

// The bytes of a run: up to 15 held in place (most places of a book keep
// fewer distinct codes). A long tagged book keeps millions.
using RunBytes = ShortBytes;

// One place text was shown in, or one text-showing operation of a font
// whose codes are not split: its facts, as handed to a font use's runs and
// read back from them (the bytes are those the runs hold).
struct FontTextRun {
    FontTextRun() = default;
    FontTextRun(std::optional<int64_t> mcid, std::string_view bytes, std::optional<model::PdfObjectId> owner,
                bool in_actual_text)
        : bytes(bytes), mcid_(mcid), owner_(owner), in_actual_text_(in_actual_text) {}

    // The innermost enclosing marked content with an /MCID.
    std::optional<int64_t> mcid() const { return mcid_; }
    // The page, for a run inside an MCID; runs outside one are the same on
    // every page and merge.
    std::optional<model::PdfObjectId> owner() const { return owner_; }
    bool in_actual_text() const { return in_actual_text_; }

    std::string_view bytes;

    friend bool operator==(const FontTextRun&, const FontTextRun&) = default;

private:
    std::optional<int64_t> mcid_;
    std::optional<model::PdfObjectId> owner_;
    bool in_actual_text_ = false;
};

// The runs of a font use, in the order kept. Tagged content keeps one per
// (page, MCID, font): millions in a long book, so each record is small.
// The owner changes only from page to page, so owners are kept beside the
// records as the index each begins at; an MCID is held in the record when
// it fits 32 bits, beside it by index when not (no real document has one).
// The records are kept in blocks that never move: growing them copies
// nothing and holds no block twice.
class FontTextRuns {
    struct Record {
        RunBytes bytes;
        int32_t mcid = 0;  // unless `kWideMcid` is set
        uint8_t flags = 0;
    };

public:
    // What a run's record takes, besides its bytes on the heap.
    static constexpr size_t kRecordSize = sizeof(Record);

    FontTextRuns() = default;
    FontTextRuns(std::initializer_list<FontTextRun> runs) {
        for (const FontTextRun& run : runs) push_back(run);
    }

    size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    // Keeps a copy of `run`'s bytes with its facts.
    void push_back(const FontTextRun& run);
    FontTextRun operator[](size_t index) const;
    // The bytes of the run `index`, which a place of merged runs grows.
    RunBytes& bytes(size_t index) { return records_[index].bytes; }
    std::string_view bytes(size_t index) const { return records_[index].bytes; }
    // The heap blocks of the lists beside the records.
    size_t side_bytes() const {
        return owners_.capacity() * sizeof(OwnerFrom) + wide_mcids_.capacity() * sizeof(WideMcid);
    }

    // Reads the runs in order, walking the lists beside them once.
    class const_iterator {
    public:
        FontTextRun operator*() const { return runs_->fact(index_, owner_at_, wide_at_); }
        const_iterator& operator++() {
            ++index_;
            settle();
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

    private:
        friend class FontTextRuns;
        const_iterator(const FontTextRuns* runs, size_t index) : runs_(runs), index_(index) {}
        void settle() {
            runs_->advance(runs_->owners_, index_, owner_at_);
            runs_->advance(runs_->wide_mcids_, index_, wide_at_);
        }
        const FontTextRuns* runs_;
        size_t index_;
        // One past the last entry of each side list that begins at or
        // before `index_`.
        size_t owner_at_ = 0;
        size_t wide_at_ = 0;
    };
    const_iterator begin() const {
        const_iterator first{this, 0};
        first.settle();
        return first;
    }
    // Compared by index alone, so it walks nothing.
    const_iterator end() const { return {this, size()}; }

private:
    static constexpr uint8_t kHasMcid = 1, kWideMcid = 2, kHasOwner = 4, kInActualText = 8;
    // The owner of the runs that have one from `first` on.
    struct OwnerFrom {
        size_t first;
        model::PdfObjectId owner;
    };
    struct WideMcid {
        size_t first;  // the run it is of
        int64_t mcid;
    };
    // Each side list holds its entries by the run they begin at, in order;
    // the entry in force at a run is the last that begins at or before it.
    template <class Entry>
    static void advance(const std::vector<Entry>& list, size_t index, size_t& at) {
        while (at < list.size() && list[at].first <= index) ++at;
    }
    FontTextRun fact(size_t index, size_t owner_at, size_t wide_at) const;

    std::deque<Record> records_;
    std::vector<OwnerFrom> owners_;
    std::vector<WideMcid> wide_mcids_;
};
static_assert(FontTextRuns::kRecordSize == 24);

// Runs by their indexes in a font use's `text_runs`: `count` from `first`.
struct RunSpan {
    size_t first = 0;
    size_t count = 0;
};

// Runs inside MCIDs that a page replays from the earlier page that ran
// the same content: the recorded runs, each owned by this page instead.
struct ReplayedTextRuns {
    model::PdfObjectId page;
    // The runs, one list shared by every page that replays them: thousands
    // of pages may share content of thousands of marked runs, and a copy
    // per page and run would hold hundreds of megabytes. A page's runs of
    // a font mostly follow one another, so a span of them is held once.
    std::shared_ptr<const std::vector<RunSpan>> runs;
};

// One font resource as used by content, recorded at its first use.
struct FontUse {
    pdf::Object font_object;  // the /Font resource value as found, unresolved
    std::string label;
    std::string shown_bytes;  // bytes shown while the text was not invisible
    FontTextRuns text_runs;
    std::vector<ReplayedTextRuns> replayed_runs;
    object_resolution::ResourceKey key;
    int64_t text_rendering_mode = 0;  // in force at the first use
};

// One XObject reached by content, whichever way it was reached.
struct XObjectUse {
    pdf::Object object;
    object_resolution::ResourceKey key;
    uint64_t use_count = 0;
    bool invoked_by_do = false;
    bool as_alternate_image = false;
    bool as_mask = false;
    bool as_soft_mask = false;
    bool as_appearance = false;
};

struct FormXObjectUse {
    uint64_t reference_count = 0;
    bool has_mcid = false;
};

struct ContentExecutionSummary {
    std::vector<SelectedColorSpace> color_spaces;
    std::vector<ExtGStateUse> extgstate_uses;
    std::vector<FontUse> font_uses;
    report::FindingList graphics_state_nesting;
    report::FindingList integer_range;
    report::FindingList real_range_pdfa1;
    report::FindingList real_range_pdfa23;
    report::FindingList real_below_minimum;
    report::FindingList string_length_pdfa1;
    report::FindingList string_length_pdfa23;
    report::FindingList language_tags_pdfa1;
    report::FindingList language_tags_pdfa23;
    report::FindingList language_tags_pdfua1;
    report::FindingList text_without_language;
    report::FindingList span_actual_text_without_language;
    report::FindingList span_alt_without_language;
    report::FindingList span_e_without_language;
    report::FindingList artifact_inside_tagged;
    report::FindingList tagged_inside_artifact;
    report::FindingList untagged_content;
    report::FindingList inherited_resources;
    report::FindingList icc_cmyk_overprint;
    std::optional<std::string> lzw_inline_image;
    std::optional<std::string> forbidden_inline_filter;
    std::optional<std::string> interpolated_inline_image;
    std::map<object_resolution::ResourceKey, XObjectUse> xobject_uses;
    std::map<model::PdfObjectId, FormXObjectUse> form_mcid_uses;
    std::map<std::string, std::string> rendering_intents;  // intent -> first location
    std::map<std::string, std::string, std::less<>> unknown_operators;  // operator -> first location
    std::set<uint32_t> transparency_pages;
    bool odd_hex_string = false;
    bool invalid_hex_string = false;
    bool default_gray_painted = false;
    // Counts what the summary keeps (its runs, places and names) in the
    // validation's memory account while it lives.
    work_budget::MemoryHold memory_held;
};

struct PdfObjectIdHash {
    size_t operator()(const model::PdfObjectId& id) const noexcept {
        return std::hash<uint64_t>{}((uint64_t{id.object_number} << 16) | id.generation);
    }
};

// Decoded content streams of one validation, keyed by object identifier, so
// that a stream reached from several places is decoded and counted once.
// A page's own content streams are dropped once the page has run (they are
// seldom reached again, and a long document would hold all of them); one
// that is reached again is decoded again: it stays counted once towards the
// total, and each decoding again is charged to the work budget by the size
// it decoded to, before it is done. The forms, patterns, glyph procedures
// and appearances kept for later uses hold at most the decoded-size limit
// of one stream together: the least recently used go first, so that a
// document's repeated small forms stay while hundreds of megabytes of
// forms used once do not.
struct DecodedStreamCache {
    struct Held {
        std::shared_ptr<const std::string> bytes;
        uint64_t last_use = 0;
    };
    std::unordered_map<model::PdfObjectId, Held, PdfObjectIdHash> streams;
    std::map<uint64_t, model::PdfObjectId> by_last_use;  // least recently used first
    uint64_t held_bytes = 0;
    uint64_t uses = 0;
    std::unordered_map<model::PdfObjectId, uint64_t, PdfObjectIdHash> counted;  // decoded sizes
};

// ---------------------------------------------------------------------------
// Raw content syntax: the byte-level scans made before a stream is executed.

enum class ContentTokenKind : uint8_t { Name, Regular, ArrayStart, ArrayEnd, Other, End };

struct ContentToken {
    ContentTokenKind kind = ContentTokenKind::End;
    std::string value;  // Name: decoded bytes after the solidus; Regular: the bytes
    size_t start = 0;
    size_t end = 0;
};

// The next token at or after `start`, or the end marker.
ContentToken next_content_token(std::string_view bytes, size_t start);
// A name's bytes with its #xx escapes decoded.
std::string decode_pdf_name(std::string_view bytes);

struct InlineImage {
    std::optional<std::string> color_space;  // only a name value is kept
    std::optional<std::string> intent;
    bool uses_lzw = false;
    bool uses_forbidden_filter = false;
    bool interpolate = false;
    // Where the image dictionary stands in the scanned bytes: from after BI
    // to the start of ID.
    size_t dictionary_start = 0;
    size_t dictionary_end = 0;
};

struct InlineImageTokenization {
    std::vector<InlineImage> images;
    size_t image_count = 0;  // images found (kept in `images` unless they were judged as found)
    // The bytes to execute: each image replaced by " BI ". Owned only when an
    // image was found; otherwise it views the input.
    std::string rewritten;
    std::string_view content;
};

InlineImageTokenization tokenize_inline_images(std::string_view bytes);
bool is_pdfa2_inline_filter(std::string_view name);
// Brackets, dictionary markers and strings all close.
bool content_syntax_is_balanced(std::string_view bytes);
// `d0` and `d1` rewritten as `n`; empty when nothing needs rewriting.
std::optional<std::string> normalize_digit_suffixed_operators(std::string_view bytes);
bool is_standard_rendering_intent(std::string_view name);

// The entry `name` of category `category` in one resource dictionary, as
// found (unresolved); nullptr when absent.
Result<const pdf::Object*, error::PdfError> resource_once(const pdf::Document& document, uint64_t max_reference_depth,
                                                          const pdf::Dictionary* resources, std::string_view category,
                                                          std::string_view name);
// The key of a resource: its identifier when referred to, else `label`.
object_resolution::ResourceKey resource_key(const pdf::Object& value, std::string_view label);
// Whether `value` resolves to a device colour space name or its abbreviation.
Result<bool, error::PdfError> resolves_to_device_color_space(const pdf::Document& document, const pdf::Object& value,
                                                             uint64_t max_reference_depth);

// The resources one content stream names things through.
struct ResourceScope {
    const pdf::Dictionary* resources = nullptr;
    const pdf::Dictionary* page_resources = nullptr;
    bool resources_inherited = false;  // every name found counts as inherited
    bool tagged_content = false;       // painting takes part in the tagging checks
};

// The value of a named resource, looking in the stream's own resources first
// and then in the page's; names reached through the page are added to
// `inherited_names` when given.
Result<const pdf::Object*, error::PdfError> resource(const pdf::Document& document, uint64_t max_reference_depth,
                                                     const ResourceScope& scope, std::string_view category,
                                                     std::string_view name, std::set<std::string>* inherited_names);


// (page, MCID) pairs of marked content that the structure tree refers to,
// ascending and each once.
using MarkedContentReferences = std::vector<std::pair<model::PdfObjectId, int64_t>>;

Result<ContentExecutionSummary, error::PdfError> execute_content(
    const pdf::Document& document, const std::vector<page_tree::PageEntry>& pages,
    DecodedStreamCache& decoded_streams, const MarkedContentReferences& marked_content_references,
    const model::SafetyLimits& limits);

// The operators the content pass executes, each once, as content writes
// them; any other is an unknown operator (bench/unit_cost times each of
// these repeated alone).
std::span<const std::string_view> executed_operators();

// One annotation met by `for_each_page_annotation`.
struct AnnotationVisit {
    const pdf::Dictionary* page = nullptr;
    size_t position = 0;                       // in the page's /Annots, every element counting
    std::optional<model::PdfObjectId> object_id;  // when the /Annots element is a reference
    uint32_t page_number = 0;                  // from 1, every page entry counting
    const pdf::Dictionary* annotation = nullptr;
    std::string label;                         // "annotation {} on page {}"
};

using AnnotationVisitor = std::function<std::optional<error::PdfError>(const AnnotationVisit&)>;

// Calls `visitor` for every annotation dictionary of every page, in page and
// /Annots order. An annotation reached through a reference already in
// `visited` is skipped, so one set shared by the caller's walks sees each
// annotation object once. The first error, of a resolution or of the
// visitor, ends the walk.
std::optional<error::PdfError> for_each_page_annotation(const pdf::Document& document,
                                                        const std::vector<page_tree::PageEntry>& pages,
                                                        const model::SafetyLimits& limits,
                                                        std::set<model::PdfObjectId>& visited,
                                                        const AnnotationVisitor& visitor);

// The same pass without its work bounds: every nested run executes again
// however often it repeats. Only for comparing the two in tests.
Result<ContentExecutionSummary, error::PdfError> execute_content_literally(
    const pdf::Document& document, const std::vector<page_tree::PageEntry>& pages,
    DecodedStreamCache& decoded_streams, const MarkedContentReferences& marked_content_references,
    const model::SafetyLimits& limits);

}  // namespace lumret::content_support

// What the content pass allocates per operation: content that names a
// resource over and over (a font written in place with thousands of widths,
// a shading whose colour space is a large dictionary) costs per use what it
// costs for a small resource, never a copy of the resource. The work budget
// charges the operator, not such a copy, so the bytes are counted here:
// this binary's operator new counts the bytes it hands out on a thread
// while a `CountedAllocations` is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content_support.h"
#include "error.h"
#include "font_embedding.h"
#include "memory_account.h"
#include "page_tree.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "work_budget.h"

// Every form that allocates without an alignment is replaced, so that
// what one form hands out the matching delete frees (the sanitizers check
// the pairs). Each block starts with a header telling its size when it was
// handed out while counting, so that what such blocks still hold is known.
namespace {
thread_local bool counting = false;
thread_local uint64_t counted_bytes = 0;
thread_local int64_t held_bytes = 0;
thread_local int64_t most_held_bytes = 0;
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_allocation(std::size_t size) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    const uint64_t tag = counting ? (uint64_t{size} << 1) | 1 : 0;
    std::memcpy(block, &tag, sizeof tag);
    if (counting) {
        counted_bytes += size;
        held_bytes += static_cast<int64_t>(size);
        most_held_bytes = std::max(most_held_bytes, held_bytes);
    }
    return block + kHeader;
}
void* counted_or_thrown(std::size_t size) {
    if (void* p = counted_allocation(size)) return p;
    throw std::bad_alloc();
}
void released(void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    uint64_t tag = 0;
    std::memcpy(&tag, block, sizeof tag);
    if (tag & 1) held_bytes -= static_cast<int64_t>(tag >> 1);
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted_or_thrown(size); }
void* operator new[](std::size_t size) { return counted_or_thrown(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { released(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { released(p); }

namespace lumret {
namespace {

struct CountedAllocations {
    CountedAllocations() {
        counted_bytes = 0;
        held_bytes = 0;
        most_held_bytes = 0;
        counting = true;
    }
    ~CountedAllocations() { counting = false; }
    uint64_t bytes() const { return counted_bytes; }
    // Of those bytes, the most held at once, and those held now.
    int64_t most_held() const { return most_held_bytes; }
    int64_t held() const { return held_bytes; }
};

// A resource of `category` named /R, written in place or as object 10, and
// content that names it `uses` times with `use`. `{}` in the resource
// stands for `filler` repeated `size` times; object 20 is a glyph
// procedure.
struct Shape {
    const char* label;
    std::string category;
    std::string resource;
    std::string filler;
    std::string use;

    std::string written(int size) const {
        std::string fill;
        for (int i = 0; i < size; ++i) fill += filler;
        std::string out = resource;
        out.replace(out.find("{}"), 2, fill);
        return out;
    }
};

// The bytes the content pass allocates running the page.
uint64_t allocated(const Shape& shape, int size, bool in_place, int uses) {
    const std::string resource = shape.written(size);
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /" +
                    shape.category + " << /R " + (in_place ? resource : "10 0 R") + " >> >> >>");
    std::string content = "BT ";
    for (int i = 0; i < uses; ++i) content += shape.use;
    b.stream(4, "", content + "ET");
    b.object(10, resource);
    b.stream(20, "", "500 0 d0");
    b.trailer = "/Root 1 0 R";
    const std::string bytes = b.build();
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.ok());
    const model::SafetyLimits limits;
    auto pages = page_tree::collect_pages(*document, *document->find(pdf::ObjectRef{1, 0})->as_dictionary(), limits);
    EXPECT_TRUE(pages.ok());
    const work_budget::Scope run(UINT64_MAX);
    content_support::DecodedStreamCache cache;
    const CountedAllocations counted;
    auto summary = content_support::execute_content(*document, *pages, cache, {}, limits);
    EXPECT_TRUE(summary.ok());
    return counted.bytes();
}

// What each use beyond the first allocates does not grow with the size of
// the resource it names, written in place or referred to: nothing of it is
// copied per use. (Copied per use, the font of 6,000 widths took 96 KB per
// `Tf`, and 200,000 `sh` of a shading whose space is a dictionary of 3,000
// entries took 23 GB.) Every row holds a large resource and a small one
// alike but for `filler`.
TEST(ContentAllocations, AUseCopiesNothingOfTheResourceItNames) {
    const std::string type3 = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                              "/Encoding << /Differences [97 /a] >> /CharProcs << /a 20 0 R >> /FirstChar 0 "
                              "/LastChar 5999 /Widths [{}] >>";
    const Shape shapes[] = {
        {"a font, selected", "Font",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 5999 /Widths [{}] >>", " 500",
         "/R 1 Tf "},
        {"a Type 3 font, selected and showing a glyph", "Font", type3, " 500", "/R 1 Tf (a) Tj "},
        {"a shading whose colour space is a dictionary, painted", "Shading",
         "<< /ShadingType 2 /ColorSpace << /A 1 {} >> /Coords [0 0 1 1] >>", " /K 1", "/R sh "},
        {"a shading whose colour space is a string, painted", "Shading",
         "<< /ShadingType 2 /ColorSpace ({}) /Coords [0 0 1 1] >>", "0123456789abcdef", "/R sh "},
        {"a shading pattern whose colour space is a dictionary, painted with", "Pattern",
         "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace << /A 1 {} >> /Coords [0 0 1 1] >> >>", " /K 1",
         "/Pattern cs /R scn "},
    };
    constexpr int kUses = 500, kSize = 6000;
    for (const Shape& shape : shapes) {
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE(std::string(shape.label) + (in_place ? ", written in place" : ", by reference"));
            auto per_use = [&](int size) {
                return allocated(shape, size, in_place, 2 * kUses) - allocated(shape, size, in_place, kUses);
            };
            const uint64_t small = per_use(1), large = per_use(kSize);
            EXPECT_LE(large, small + kUses * 16) << "bytes per use: " << large / kUses << " against " << small / kUses;
        }
    }
}

// A font selected again, by a name the run selected it by lately, makes no
// selection of its own: content that selects its fonts in turn allocates
// nothing per `Tf`. (Each used to allocate its selection and label.)
TEST(ContentAllocations, AFontSelectedAgainAllocatesNothing) {
    const Shape shapes[] = {
        {"a font by reference", "Font", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica {}>>", "", "/R 1 Tf "},
        {"a font by reference, in turn with a name that finds none", "Font",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica {}>>", "", "/R 1 Tf /X 1 Tf "},
    };
    constexpr int kUses = 500;
    for (const Shape& shape : shapes) {
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE(std::string(shape.label) + (in_place ? ", written in place" : ", by reference"));
            const uint64_t more = allocated(shape, 0, in_place, 2 * kUses) - allocated(shape, 0, in_place, kUses);
            // The longer content's own bytes, decoded once, and nothing per use.
            EXPECT_LT(more, 3 * kUses * std::string(shape.use).size()) << "bytes per use: " << more / kUses;
        }
    }
}


// The most the content pass holds at once (its summary, for the passes after
// it, and what it keeps for the whole pass), what the run's memory account
// counted for it when the pass ended and at its most, and the units it
// charged; or the
// error it ended with, under a memory account of `allowance` bytes.
struct Held {
    int64_t bytes = 0;
    int64_t bytes_at_end = 0;  // what the pass left held, its summary with it
    uint64_t counted = 0;
    uint64_t most_counted = 0;
    uint64_t charged = 0;  // to the work budget
    std::optional<std::string> error;
};

Held held_running(const std::string& bytes, uint64_t allowance,
                  std::optional<model::SafetyLimits> raised = std::nullopt);

Held held_after_pass(const std::string& font, const std::string& content,
                     const std::vector<std::pair<uint32_t, std::string>>& streams = {},
                     uint64_t allowance = UINT64_MAX, std::optional<model::SafetyLimits> raised = std::nullopt) {
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font << /F 5 "
                "0 R >> /XObject << /X0 100 0 R /X1 101 0 R /X2 102 0 R /X3 103 0 R /X4 104 0 R /X5 105 0 R "
                "/X6 106 0 R /X7 107 0 R >> >> >>");
    b.stream(4, "", content);
    b.object(5, font);
    for (const auto& [number, data] : streams) b.stream(number, "/Type /XObject /Subtype /Form /BBox [0 0 1 1]", data);
    b.trailer = "/Root 1 0 R";
    return held_running(b.build(), allowance, raised);
}

Held held_running(const std::string& bytes, uint64_t allowance, std::optional<model::SafetyLimits> raised) {
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.ok());
    model::SafetyLimits limits;
    limits.max_decoded_stream_size = 1 << 20;
    auto pages = page_tree::collect_pages(*document, *document->find(pdf::ObjectRef{1, 0})->as_dictionary(), limits);
    EXPECT_TRUE(pages.ok());
    work_budget::Scope run(UINT64_MAX);
    const uint64_t limited = testing::limit_memory_account(run, allowance);
    EXPECT_EQ(work_budget::memory_allowance(), limited);
    // The values held stay; the promise grows with the limits of the
    // validation, and the account with it.
    if (raised) run.own.limits = raised;
    content_support::DecodedStreamCache cache;
    Held held;
    {
        const CountedAllocations counted;
        auto summary = content_support::execute_content(*document, *pages, cache, {}, limits);
        if (!summary.ok()) {
            held.error = error::message(summary.error());
            return held;
        }
        held.bytes = counted.most_held();
        held.bytes_at_end = counted.held();
        held.counted = run.run().memory_held;
        held.most_counted = run.run().most_memory_held;
        EXPECT_EQ(held.counted, summary->memory_held ? summary->memory_held->bytes : 0);
    }
    held.charged = run.run().used_by[static_cast<size_t>(work_budget::Pass::Content)];
    // Dropped with the summary.
    EXPECT_EQ(run.run().memory_held, 0u);
    return held;
}

const std::string kIdentityFont =
    "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
    "/Subtype /CIDFontType2 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
    ">>] >>";
const std::string kCmapFont =
    "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /Type /Font "
    "/Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> "
    ">>] >>";
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// `count` shows of distinct strings of `size` bytes each.
std::string distinct_strings(int count, int size) {
    std::string content = "BT /F 1 Tf ";
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(1000000 + i);
        content += "(" + std::string(size - number.size(), 'a') + number + ") Tj\n";
    }
    return content + "ET";
}

// One byte shown in each of `count` marked-content sequences of distinct MCIDs.
std::string distinct_marked_content(int count) {
    std::string content = "BT /F 1 Tf ";
    for (int i = 0; i < count; ++i) content += "/P <</MCID " + std::to_string(i) + ">> BDC (a) Tj EMC\n";
    return content + "ET";
}

// Paragraphs of a tagged book: each MCID shows words in the font, a few
// times, so that its place keeps a few dozen distinct bytes.
std::string marked_paragraphs(int count) {
    std::string content = "BT /F 1 Tf ";
    for (int i = 0; i < count; ++i)
        content += "/P <</MCID " + std::to_string(i) + ">> BDC (The quick brown fox) Tj (jumps over) Tj " +
                   "(the lazy dog " + std::to_string(i % 97) + ") Tj EMC\n";
    return content + "ET";
}

// Every distinct run the pass keeps for the font checks is held to the end
// of the validation: what such runs hold (beside the content shown, which
// the pass holds while it runs it) is counted in the run's memory account,
// which the summary carries, so that content of millions of distinct runs
// meets the memory limit before it fills memory (a composite font's 240 MB
// of distinct strings took 770 MB uncounted). Runs whose codes are read one
// or two bytes at a time keep each code once per place: a composite font
// over Identity-H keeps next to nothing per run, and a simple font's run
// per MCID little besides its record.
TEST(ContentAllocations, DistinctRunsKeptAreCountedInTheMemoryAccount) {
    const struct {
        const char* label;
        const std::string& font;
        std::string (*content)(int count);
        int64_t most_per_run;  // bytes held per distinct run, at most
    } rows[] = {
        {"composite font over a CMap, strings of 200 bytes", kCmapFont,
         [](int n) { return distinct_strings(n, 200); }, 560},
        {"composite font over a CMap, strings of 20 bytes", kCmapFont, [](int n) { return distinct_strings(n, 20); },
         200},
        {"composite font over Identity-H, strings of 200 bytes", kIdentityFont,
         [](int n) { return distinct_strings(n, 200); }, 16},
        {"simple font, one byte per MCID", kHelvetica, distinct_marked_content, 170},
        {"simple font, a paragraph per MCID", kHelvetica, marked_paragraphs, 200},
    };
    constexpr int kRuns = 2000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string content_one = row.content(kRuns), content_two = row.content(2 * kRuns);
        const Held one = held_after_pass(row.font, content_one);
        const Held two = held_after_pass(row.font, content_two);
        ASSERT_FALSE(one.error || two.error);
        const int64_t held = two.bytes - one.bytes - static_cast<int64_t>(content_two.size() - content_one.size());
        EXPECT_LE(held / kRuns, row.most_per_run);
        // What the account counts at its most covers what the pass held at
        // its most, besides the content it ran.
        const uint64_t counted = two.most_counted - one.most_counted;
        EXPECT_GE(counted, static_cast<uint64_t>(std::max<int64_t>(held, 0)))
            << "held " << held / kRuns << " bytes per run, counted " << counted / kRuns;
    }
}

// Making a run kept whole (of a composite font over a CMap) costs more than
// its bytes shown: its index entry, its block, the font's bytes grown, each
// into fresh memory. The work budget is charged for what it keeps, so that
// content that fills the memory account with such runs meets the budget
// first (8 streams of 20 MiB of runs one per MCID took 6-6.6 s to the
// memory error, charged for their bytes alone).
TEST(ContentAllocations, RunsKeptWholeAreChargedForWhatTheyKeep) {
    constexpr int kRuns = 2000;
    const std::string content_one = distinct_strings(kRuns, 20), content_two = distinct_strings(2 * kRuns, 20);
    const Held one = held_after_pass(kCmapFont, content_one);
    const Held two = held_after_pass(kCmapFont, content_two);
    ASSERT_FALSE(one.error || two.error);
    const uint64_t counted = two.most_counted - one.most_counted;
    ASSERT_GT(counted, uint64_t{kRuns} * 20);
    EXPECT_GE(two.charged - one.charged, 2 * counted + (content_two.size() - content_one.size()))
        << "charged " << (two.charged - one.charged) / kRuns << " units a run for " << counted / kRuns << " bytes kept";
}

// `count` marked-content sequences of distinct MCIDs, each showing `size`
// distinct bytes.
std::string places_of(int count, int size) {
    std::string shown;
    for (int i = 0; i < size; ++i) shown += static_cast<char>('0' + i);
    std::string content = "BT /F 1 Tf ";
    for (int i = 0; i < count; ++i) content += "/P <</MCID " + std::to_string(i) + ">> BDC (" + shown + ") Tj EMC\n";
    return content + "ET";
}

// A place of a simple font (page, MCID, font) keeps its record of 24 bytes
// with its share of its block and of the list's index, and past 15
// distinct bytes one heap block: what the memory account counts for it.
// (At 64 bytes and a string's block a place, a 10,000-page book in two
// fonts ran out of the account.) The page's content is its own, so no
// record of the page is kept for replay, nor its MCIDs in it.
TEST(ContentAllocations, APlaceHoldsWhatTheAccountCountsForIt) {
    const struct {
        int distinct_bytes;
        int64_t held;  // per place once the pass has ended
    } rows[] = {{1, 26}, {15, 26}, {16, 26 + 24}, {40, 26 + 56}};
    constexpr int kPlaces = 2000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distinct_bytes);
        const Held one = held_after_pass(kHelvetica, places_of(kPlaces, row.distinct_bytes));
        const Held two = held_after_pass(kHelvetica, places_of(2 * kPlaces, row.distinct_bytes));
        ASSERT_FALSE(one.error || two.error);
        const int64_t held = two.bytes_at_end - one.bytes_at_end;
        const int64_t counted = static_cast<int64_t>(two.counted - one.counted);
        EXPECT_LE(held, row.held * kPlaces);
        EXPECT_GE(counted, held);
        EXPECT_LE(counted, row.held * kPlaces);
    }
}

// Past the account's allowance, the pass ends with the memory error, naming
// the allowance; within it, the same content gets its summary.
TEST(ContentAllocations, RunsKeptPastTheAllowanceEndThePass) {
    const std::string content = marked_paragraphs(4000);
    const Held all = held_after_pass(kHelvetica, content);
    ASSERT_FALSE(all.error);
    ASSERT_GT(all.counted, 100000u);
    EXPECT_FALSE(held_after_pass(kHelvetica, content, {}, all.most_counted).error);
    const Held refused = held_after_pass(kHelvetica, content, {}, all.most_counted - 1);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, error::message(error::PdfError::content_memory_exceeded(all.most_counted - 1)));
}

// Past the account's allowance the error names the limit that lifts it;
// with either limit that sizes a document raised, the promise, and the
// account with it, grows, and the same content gets its summary.
TEST(ContentAllocations, ARaisedLimitLiftsTheMemoryAccount) {
    const std::string content = marked_paragraphs(4000);
    const Held all = held_after_pass(kHelvetica, content);
    ASSERT_FALSE(all.error);
    const uint64_t short_of_one = all.most_counted - 1;
    const Held refused = held_after_pass(kHelvetica, content, {}, short_of_one);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, "content execution exceeds the memory limit of " + std::to_string(short_of_one) +
                                  " bytes; raise max_total_decoded_content_size to lift it");
    const model::SafetyLimits defaults;
    model::SafetyLimits content_raised, objects_raised;
    content_raised.max_total_decoded_content_size = defaults.max_total_decoded_content_size + (1 << 20);
    objects_raised.max_object_count = defaults.max_object_count + 10000;
    for (const auto& raised : {content_raised, objects_raised})
        EXPECT_FALSE(held_after_pass(kHelvetica, content, {}, short_of_one, raised).error);
}

// The first place of each distinct unknown operator and rendering intent
// is held to the report with its stream's label: content of millions of
// distinct names is counted for them in the memory account.
TEST(ContentAllocations, DistinctOperatorsAndIntentsAreCountedInTheMemoryAccount) {
    auto content = [](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "op" + std::to_string(i) + " /Intent" + std::to_string(i) + " ri\n";
        return out;
    };
    constexpr int kNames = 2000;
    const std::string content_one = content(kNames), content_two = content(2 * kNames);
    const Held one = held_after_pass(kHelvetica, content_one);
    const Held two = held_after_pass(kHelvetica, content_two);
    const int64_t held = two.bytes - one.bytes - static_cast<int64_t>(content_two.size() - content_one.size());
    ASSERT_GT(held, 0);
    EXPECT_GE(two.counted - one.counted, static_cast<uint64_t>(held))
        << "held " << held / kNames << " bytes per operator and intent, counted "
        << (two.counted - one.counted) / kNames;
}

// Forms kept decoded for later uses hold the decoded-size limit of one
// stream at most together, whatever the forms painted (eight forms of the
// limit each were all held to the end of the validation): with the one
// running, two such streams at most.
TEST(ContentAllocations, KeptDecodedFormsHoldOneStreamLimitAtMost) {
    const std::string spaces(1 << 20, ' ');
    std::vector<std::pair<uint32_t, std::string>> forms;
    std::string content;
    for (uint32_t i = 0; i < 8; ++i) {
        forms.emplace_back(100 + i, spaces);
        content += "/X" + std::to_string(i) + " Do ";
    }
    const Held all = held_after_pass(kHelvetica, content, forms);
    EXPECT_LE(all.bytes, int64_t{3} << 20) << "held " << all.bytes;
    // Painted again under another state (so that the runs are not
    // replayed), each dropped form is decoded again, and the budget pays
    // for the decoding besides the run: the seven dropped, not the last.
    const Held twice = held_after_pass(kHelvetica, content + "0 g " + content, forms);
    EXPECT_GE(twice.charged - all.charged, (8 + 7) * spaces.size());
}

// Forms each painting the next hold their decoded bytes while they run,
// whether or not the cache keeps them: the account counts every running
// stream, and past its allowance the pass ends with the memory error
// rather than holding one more (eight such forms of 32 MiB were held
// uncounted, 300 MB).
TEST(ContentAllocations, NestedRunningFormsAreCountedWhileTheyRun) {
    const size_t size = 1 << 20;
    std::vector<std::pair<uint32_t, std::string>> forms;
    for (uint32_t i = 0; i < 8; ++i) {
        std::string data(size - 8, ' ');
        if (i < 7) data += "/X" + std::to_string(i + 1) + " Do ";
        forms.emplace_back(100 + i, data);
    }
    // Each form names the next through the page's resources.
    const Held all = held_after_pass(kHelvetica, "/X0 Do", forms);
    ASSERT_FALSE(all.error) << *all.error;
    EXPECT_GE(all.bytes, int64_t{6} << 20);  // the running forms, as the cache drops them
    const Held refused = held_after_pass(kHelvetica, "/X0 Do", forms, 4 * size);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, error::message(error::PdfError::content_memory_exceeded(4 * size)));
    EXPECT_FALSE(held_after_pass(kHelvetica, "/X0 Do", forms, 9 * size).error);
}

}  // namespace
}  // namespace lumret

namespace lumret {
namespace {

// One page whose /Font resources hold `fonts` Helvetica dictionaries,
// written in place or each an object of its own, each set and shown once.
std::string fonts_shown_once(int fonts, bool in_place) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string names, content;
    for (int i = 0; i < fonts; ++i) {
        names += " /F" + std::to_string(i) + " " + (in_place ? helvetica : std::to_string(100 + i) + " 0 R");
        content += "BT /F" + std::to_string(i) + " 1 Tf (a) Tj ET\n";
        if (!in_place) b.object(100 + i, helvetica);
    }
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font <<" +
                    names + " >> >> >>");
    b.stream(4, "", content);
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// Every font shown is a font use the pass keeps to the report, with the
// record of its codes: what each holds is counted in the memory account, so
// that a page of a million small fonts, each shown once, meets the memory
// limit before it fills memory (200,000 of them held 619 MiB uncounted, the
// promise being 271 MiB); and past the account's allowance the pass ends
// with the memory error.
TEST(ContentAllocations, FontsShownAreCountedInTheMemoryAccount) {
    constexpr int kFonts = 1000;
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "fonts written in place" : "fonts by reference");
        const std::string bytes_one = fonts_shown_once(kFonts, in_place);
        const std::string bytes_two = fonts_shown_once(2 * kFonts, in_place);
        const Held one = held_running(bytes_one, UINT64_MAX);
        const Held two = held_running(bytes_two, UINT64_MAX);
        ASSERT_FALSE(one.error || two.error);
        // Besides the longer content, decoded while it runs.
        const int64_t held = two.bytes - one.bytes - static_cast<int64_t>(bytes_two.size() - bytes_one.size());
        const int64_t held_at_end = two.bytes_at_end - one.bytes_at_end;
        ASSERT_GT(held_at_end, 0);
        const uint64_t counted = two.most_counted - one.most_counted;
        EXPECT_GE(counted, static_cast<uint64_t>(held_at_end))
            << "held " << held_at_end / kFonts << " bytes per font to the end, counted " << counted / kFonts;
        EXPECT_GE(counted, static_cast<uint64_t>(std::max<int64_t>(held, 0)))
            << "held " << held / kFonts << " bytes per font at most, counted " << counted / kFonts;
        // Not counted many times over what it holds.
        EXPECT_LE(counted, 2 * static_cast<uint64_t>(std::max(held, held_at_end)));
        const Held refused = held_running(bytes_two, two.most_counted / 2);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(*refused.error, error::message(error::PdfError::content_memory_exceeded(two.most_counted / 2)));
    }
}

// What the font inspection holds at most while it runs, on top of the
// content pass's summary, and what the run's memory account counted for it
// at its most; or the error it ended with, under a memory account that
// leaves it `room` bytes besides what the content pass keeps (`allowance`:
// the account's whole allowance then).
struct InspectionHeld {
    int64_t bytes = 0;
    uint64_t counted = 0;
    uint64_t allowance = UINT64_MAX;
    std::optional<std::string> error;
};

InspectionHeld held_inspecting(const std::string& bytes, uint64_t room) {
    auto document = pdf::load(bytes, pdf::LoadOptions{});
    EXPECT_TRUE(document.ok());
    model::SafetyLimits limits;
    auto pages = page_tree::collect_pages(*document, *document->find(pdf::ObjectRef{1, 0})->as_dictionary(), limits);
    EXPECT_TRUE(pages.ok());
    work_budget::Scope run(UINT64_MAX);
    content_support::DecodedStreamCache cache;
    auto content = content_support::execute_content(*document, *pages, cache, {}, limits);
    EXPECT_TRUE(content.ok());
    const uint64_t kept = run.run().memory_held;
    InspectionHeld held;
    if (room != UINT64_MAX) held.allowance = testing::limit_memory_account(run, kept + room);
    run.own.most_memory_held = kept;
    const CountedAllocations counted;
    auto fonts = font_embedding::inspect(*document, *content, limits);
    // Given back when the inspection ends, however it ends.
    EXPECT_EQ(run.run().memory_held, kept);
    if (!fonts.ok()) {
        held.error = error::message(fonts.error());
        return held;
    }
    held.bytes = counted.most_held();
    held.counted = run.run().most_memory_held - kept;
    return held;
}

// The font inspection's records of the fonts shown (each font's use, with
// its label, its encoding and the bytes shown under several labels joined)
// are counted in the memory account while it runs: a page of 200,000 small
// fonts each shown once then meets the memory limit rather than hold about
// 0.6 KB a font uncounted beside what the content pass keeps; past the
// account's allowance the inspection ends with the memory error.
TEST(ContentAllocations, FontsInspectedAreCountedInTheMemoryAccount) {
    constexpr int kFonts = 1000;
    for (const bool in_place : {true, false}) {
        SCOPED_TRACE(in_place ? "fonts written in place" : "fonts by reference");
        const InspectionHeld one = held_inspecting(fonts_shown_once(kFonts, in_place), UINT64_MAX);
        const InspectionHeld two = held_inspecting(fonts_shown_once(2 * kFonts, in_place), UINT64_MAX);
        ASSERT_FALSE(one.error || two.error);
        const int64_t held = two.bytes - one.bytes;
        const uint64_t counted = two.counted - one.counted;
        ASSERT_GT(held, 0);
        EXPECT_GE(counted, static_cast<uint64_t>(held))
            << "held " << held / kFonts << " bytes per font at most, counted " << counted / kFonts;
        // Not counted many times over what it holds.
        EXPECT_LE(counted, 2 * static_cast<uint64_t>(held))
            << "held " << held / kFonts << " bytes per font at most, counted " << counted / kFonts;
        const InspectionHeld refused = held_inspecting(fonts_shown_once(2 * kFonts, in_place), two.counted / 2);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(*refused.error, error::message(error::PdfError::content_memory_exceeded(refused.allowance)));
    }
}

// A composite font whose descendant, object 7, is a composite font over a
// CMap (whose bytes the content pass keeps whole) named in the page's /Font
// resources too and shown there itself: `size` bytes of distinct strings.
std::string descendant_shown_itself(int size) {
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
                "/Resources << /Font << /T 5 0 R /F 7 0 R >> >> >>");
    b.stream(4, "", "BT /T 1 Tf <0001> Tj ET " + distinct_strings(size / 10, 10));
    b.object(5, "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts [7 0 R] >>");
    b.object(7, kCmapFont);
    b.trailer = "/Root 1 0 R";
    return b.build();
}

// A font recorded again with bytes shown (a composite font's descendant
// shown under its own name) keeps the bytes joined in one copy of its own:
// they are counted as they are joined.
TEST(ContentAllocations, BytesJoinedForAFontAreCountedInTheMemoryAccount) {
    constexpr int kBytes = 100000;
    const InspectionHeld one = held_inspecting(descendant_shown_itself(kBytes), UINT64_MAX);
    const InspectionHeld two = held_inspecting(descendant_shown_itself(2 * kBytes), UINT64_MAX);
    ASSERT_FALSE(one.error || two.error);
    EXPECT_GE(two.counted - one.counted, uint64_t{kBytes});
    EXPECT_GE(two.counted - one.counted, static_cast<uint64_t>(two.bytes - one.bytes));
}

// `fonts` font dictionaries of their own, each `font` as object 100 + i,
// named /F0, /F1, ... on one page and each showing `shown`; beside them the
// objects they all name, `shared`, numbered from 20 (an object written
// "entries\nstream\ndata" is a stream).
std::string fonts_sharing(int fonts, const std::string& font, const std::vector<std::string>& shared,
                          const std::string& shown) {
    testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    std::string names, content;
    for (int i = 0; i < fonts; ++i) {
        names += " /F" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R";
        content += "BT /F" + std::to_string(i) + " 1 Tf " + shown + " Tj ET\n";
        b.object(static_cast<uint32_t>(100 + i), font);
    }
    for (size_t k = 0; k < shared.size(); ++k) {
        const auto number = static_cast<uint32_t>(20 + k);
        if (const size_t split = shared[k].find("\nstream\n"); split != std::string::npos)
            b.stream(number, shared[k].substr(0, split), shared[k].substr(split + 8));
        else
            b.object(number, shared[k]);
    }
    b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font <<" +
                    names + " >> >> >>");
    b.stream(4, "", content);
    b.trailer = "/Root 1 0 R";
    return b.build();
}

std::string installed_truetype() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What many fonts name in common (an encoding of hundreds of differences, a
// CIDFont's widths and glyph map, an encoding CMap) is read, kept and
// counted once for all of them, so that each font costs the memory account
// its own records only: 9,000 pages whose fonts of their own share one
// encoding of 224 differences, each font counted with a copy of it (about
// 20 KB), ended in the memory error though the document holds the encoding
// once. Under an account that leaves room for each font's own records and
// the shared objects once, the inspection of many such fonts ends well.
TEST(ContentAllocations, WhatFontsShareIsCountedOnce) {
    std::string differences, widths, groups, gid_map, cmap_ranges;
    for (int code = 32; code < 256; ++code) differences += " /glyph" + std::to_string(code);
    for (int code = 32; code < 256; ++code) widths += " 500";
    for (int cid = 1; cid < 3000; ++cid) groups += std::to_string(cid) + " [" + std::to_string(400 + cid % 200) + "] ";
    for (int cid = 0; cid < 30000; ++cid) gid_map += std::string{char(0), char(cid % 200)};
    for (int code = 0; code < 200; ++code) {
        char range[64];
        std::snprintf(range, sizeof range, "<%02X00> <%02XFF> %d\n", code, code, code * 256);
        cmap_ranges += range;
    }
    const std::string ttf = installed_truetype();
    ASSERT_FALSE(ttf.empty());
    const struct {
        const char* label;
        std::string font;
        std::vector<std::string> shared;  // objects 20, 21, ...
        std::string shown;
    } rows[] = {
        {"simple fonts sharing an encoding and widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 255 /Widths 21 0 R "
         "/Encoding 20 0 R >>",
         {"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [32" + differences + "] >>",
          "[" + widths + "]"},
         "(ab)"},
        {"CIDFonts of their own sharing widths and a glyph map",
         "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
         "/Subtype /CIDFontType2 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
         "/Supplement 0 >> /FontDescriptor 22 0 R /DW 1000 /W 20 0 R /CIDToGIDMap 21 0 R >>] >>",
         {"[" + groups + "]", "\nstream\n" + gid_map,
          "<< /Type /FontDescriptor /FontName /F /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
          "/Descent -200 /CapHeight 700 /StemV 80 /FontFile2 23 0 R >>",
          "/Length1 " + std::to_string(ttf.size()) + "\nstream\n" + ttf},
         "<00010002>"},
        {"composite fonts sharing an encoding CMap",
         "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding 20 0 R /DescendantFonts [<< /Type /Font "
         "/Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
         "/Supplement 0 >> >>] >>",
         {"/Type /CMap /CMapName /Shared /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
          "\nstream\n/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Shared def\n"
          "1 begincodespacerange <0000> <FFFF> endcodespacerange\n200 begincidrange\n" +
              cmap_ranges + "endcidrange\nendcmap CMapName currentdict /CMap defineresource pop end end"},
         "<00010102>"},
    };
    constexpr int kFonts = 200;
    // What each font's own records take at most, counted (see
    // FontsInspectedAreCountedInTheMemoryAccount): a font with a copy of
    // what it shares counted would take many times as much.
    constexpr uint64_t kOwnRecords = 1200;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const InspectionHeld one = held_inspecting(fonts_sharing(1, row.font, row.shared, row.shown), UINT64_MAX);
        ASSERT_FALSE(one.error) << *one.error;
        const InspectionHeld many =
            held_inspecting(fonts_sharing(kFonts, row.font, row.shared, row.shown), one.counted + kFonts * kOwnRecords);
        EXPECT_FALSE(many.error) << *many.error;
    }
}

// What the content pass makes of a Type 3 font's encoding and glyph
// procedures, to run the glyphs its shows name, is made and kept once for
// all the fonts that share them: Type 3 fonts of their own sharing one
// encoding of 224 names and one /CharProcs dictionary hold what fonts of
// Helvetica do each, where each held a copy of the names (about 6 KB a
// font); and it is counted in the memory account.
TEST(ContentAllocations, Type3FontsSharingTheirGlyphsHoldThemOnce) {
    std::string differences;
    for (int code = 32; code < 256; ++code) differences += " /glyph" + std::to_string(code);
    const std::string type3 =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 32 "
        "/LastChar 255 /Widths 21 0 R /CharProcs 22 0 R /Encoding 20 0 R >>";
    std::string widths = "[";
    for (int code = 32; code < 256; ++code) widths += " 500";
    // The procedures are not those of the shown glyphs: no glyph runs.
    const std::vector<std::string> shared = {"<< /Type /Encoding /Differences [32" + differences + "] >>",
                                             widths + "]", "<< /unshown 23 0 R >>", "\nstream\n500 0 d0"};
    constexpr int kFonts = 500;
    // The most held and counted at once per font, besides the longer
    // content decoded while it runs.
    auto per_font = [&](const std::string& font, const std::vector<std::string>& objects) {
        const std::string bytes_one = fonts_sharing(kFonts, font, objects, "(ab)");
        const std::string bytes_two = fonts_sharing(2 * kFonts, font, objects, "(ab)");
        const Held one = held_running(bytes_one, UINT64_MAX), two = held_running(bytes_two, UINT64_MAX);
        EXPECT_FALSE(one.error || two.error);
        const int64_t held = two.bytes - one.bytes - static_cast<int64_t>(bytes_two.size() - bytes_one.size());
        return std::pair{held / kFonts, (two.most_counted - one.most_counted) / kFonts};
    };
    const auto [helvetica_held, helvetica_counted] = per_font(kHelvetica, {});
    const auto [type3_held, type3_counted] = per_font(type3, shared);
    EXPECT_LE(type3_held, helvetica_held + 256) << "Helvetica counted " << helvetica_counted;
    EXPECT_GE(type3_counted, static_cast<uint64_t>(std::max<int64_t>(type3_held, 0)));
}

}  // namespace
}  // namespace lumret

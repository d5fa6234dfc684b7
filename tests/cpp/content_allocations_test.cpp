// What the content pass allocates per operation: content that names a
// resource over and over (a font written in place with thousands of widths,
// a shading whose colour space is a large dictionary) costs per use what it
// costs for a small resource, never a copy of the resource. The work budget
// charges the operator, not such a copy, so the bytes are counted here:
// this binary's operator new counts the bytes it hands out on a thread
// while a `CountedAllocations` is open.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "content_support.h"
#include "page_tree.h"
#include "pdf_builder.h"
#include "platform/pdf.h"
#include "work_budget.h"

// Every form that allocates without an alignment is replaced, so that
// what one form hands out the matching delete frees (the sanitizers check
// the pairs).
namespace {
thread_local bool counting = false;
thread_local uint64_t counted_bytes = 0;

void* counted_allocation(std::size_t size) noexcept {
    if (counting) counted_bytes += size;
    return std::malloc(size ? size : 1);
}
void* counted_or_thrown(std::size_t size) {
    if (void* p = counted_allocation(size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_or_thrown(size); }
void* operator new[](std::size_t size) { return counted_or_thrown(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace lumret {
namespace {

struct CountedAllocations {
    CountedAllocations() {
        counted_bytes = 0;
        counting = true;
    }
    ~CountedAllocations() { counting = false; }
    uint64_t bytes() const { return counted_bytes; }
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

}  // namespace
}  // namespace lumret

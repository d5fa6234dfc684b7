// The font inspection over hand-built documents: the fonts that content
// used are given directly, as the content pass would record them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "finding_list_text.h"
#include "font_embedding.h"
#include "font_fixtures.h"
#include "pdf_builder.h"
#include "work_budget.h"

namespace {

using namespace lumret;
namespace fe = lumret::font_embedding;
using content_support::ContentExecutionSummary;
using content_support::FontTextRun;
using content_support::FontUse;
using model::PdfObjectId;
using object_resolution::ResourceKey;

// A loaded document together with the bytes it borrows.
struct Loaded {
    // Declared ahead of `document`, so it is constructed first and destroyed after it. The parsed
    // document refers into these bytes for its whole life, and load hands the pair out behind a
    // unique_ptr so this string is never moved once parsing has begun.
    std::string bytes;
    // Stays default-constructed when parsing fails. load then records the failure through
    // EXPECT_TRUE, and later lookups run on this empty document, so the caller's own expectations
    // usually fail as well.
    pdf::Document document;
};

// Writes each numbered body into a PDF through the builder and parses the result with default
// options. Objects are written in ascending object number, because std::map iterates in key order.
// A load failure marks the test as failed but still returns a Loaded, so callers carry on and
// report their own mismatches.
std::unique_ptr<Loaded> load(const std::map<uint32_t, std::string>& objects) {
    lumret::testing::PdfBuilder b;
    for (const auto& [number, body] : objects) {
        // "stream:<dict>|<data>" writes a stream with its /Length.
        if (body.starts_with("stream:")) {
            // The 7 skips the "stream:" marker. The dictionary runs up to the first bar and the
            // data is everything after it, so stream data may hold bars but a dictionary text may
            // not.
            size_t bar = body.find('|');
            b.stream(number, body.substr(7, bar - 7), body.substr(bar + 1));
        } else {
            // Any other body is written as the object verbatim. This lets tests place bare
            // references such as "6 0 R", null, strings or arrays as whole indirect objects.
            b.object(number, body);
        }
    }
    auto loaded = std::make_unique<Loaded>();
    // The bytes are stored in their final home before pdf::load sees them, because the parsed
    // document borrows from this exact string.
    loaded->bytes = b.build();
    auto document = pdf::load(loaded->bytes, {});
    EXPECT_TRUE(document.ok());
    // Only a successful load replaces the default document.
    if (document) loaded->document = std::move(document).value();
    return loaded;
}

// Packs a stream body in the marker form that load recognises. As every caller here writes it, the
// dictionary is given as bare entries without << >>, and it must not contain a bar.
std::string stream_object(const std::string& dictionary, const std::string& data) {
    return "stream:" + dictionary + "|" + data;
}

// One use of the indirect font `number`.
FontUse use_of(uint32_t number, std::string shown, int64_t mode = 0) {
    // Builds the record the content pass would leave for a font reached by indirect reference. It
    // holds the font object, the label every expected message begins with, the resource key, the
    // rendering mode, and one text run on page object 3 with no MCID that is not inside
    // /ActualText.
    FontUse use;
    use.font_object = pdf::Object{pdf::ObjectRef{number, 0}};
    use.label = "font object " + std::to_string(number) + " 0";
    use.key = ResourceKey::indirect(PdfObjectId{number, 0});
    use.text_rendering_mode = mode;
    // The run copies `shown` before the move on the next line empties it. Swapping these two lines
    // would leave the run with no bytes.
    use.text_runs.push_back(FontTextRun{std::nullopt, shown, PdfObjectId{3, 0}, false});
    // Mode 3 is the invisible text rendering mode. The bytes stay in the run, which the
    // private-use and PDF/UA-1 checks read, but they are not recorded as shown, so the checks of
    // rendered text have nothing to judge.
    if (mode != 3) use.shown_bytes = std::move(shown);
    return use;
}

// The non-empty lists of a summary by name, messages only.
using Lists = std::map<std::string, std::vector<std::string>>;

// Reduces a summary to the lists that hold findings, keyed by member name. Each list becomes one
// message, or one message followed by "(mixed)". Expected values go through reads, which gives
// lists of full messages the same shape, so two findings with identical text compare equal to one.
Lists non_empty(const fe::FontEmbeddingSummary& s) {
    Lists out;
    // What the report reads: the first message, and "(mixed)" when not
    // every finding equals it.
    auto add = [&](const char* name, const report::FindingList& list) {
        if (list.empty()) return;
        out[name].push_back(list.first().message);
        // all_equal covers the whole list, so a second, different finding anywhere shows only as
        // the marker; its text is never compared.
        if (!list.all_equal()) out[name].push_back("(mixed)");
    };
// #field turns the member name into the key. The names that tests pass to only and write into
// expected Lists are therefore exactly the summary's member names.
#define LIST(field) add(#field, s.field)
    LIST(unembedded_fonts); LIST(font_type); LIST(font_subtype); LIST(base_font); LIST(first_char);
    LIST(last_char); LIST(widths); LIST(font_file_subtype_pdfa1); LIST(font_file_subtype);
    LIST(cid_system_info_pdfa1); LIST(cid_system_info); LIST(cid_system_info_pdfua1); LIST(cid_to_gid_map_pdfa1);
    LIST(cid_to_gid_map); LIST(cmap_not_embedded); LIST(predefined_cmap_not_embedded); LIST(cmap_wmode);
    LIST(cmap_cid_range); LIST(cmap_reference); LIST(cmap_max_cid); LIST(type1_subset_charset);
    LIST(type1_subset_charset_pdfa1);
    LIST(type1_charset_pdfua1); LIST(cid_subset_cidset); LIST(cid_subset_cidset_pdfua1);
    LIST(cid_subset_cidset_pdfa1); LIST(truetype_nonsymbolic_encoding_pdfa1); LIST(truetype_nonsymbolic_encoding);
    LIST(truetype_nonsymbolic_encoding_pdfua1); LIST(truetype_nonsymbolic_cmap); LIST(truetype_symbolic_encoding);
    LIST(truetype_symbolic_cmap); LIST(unicode_mapping); LIST(unicode_value);
    LIST(unicode_value_pdfua1); LIST(unicode_pua_actual_text); LIST(notdef_glyph); LIST(notdef_glyph_pdfua1);
    LIST(truetype_glyph_presence); LIST(type1_glyph_presence); LIST(glyph_width); LIST(graphics_state_nesting);
#undef LIST
    // The findings PDF/A-1a alone counts: those left out of the later parts' list.
    if (s.unicode_mapping != s.unicode_mapping_pdfa23) add("unicode_mapping_pdfa1_only", s.unicode_mapping);
    return out;
}

// Wraps the uses in an otherwise empty content summary, so the inspection sees only these fonts
// and no other content results. It uses the default safety limits unless a test narrows them.
Result<fe::FontEmbeddingSummary, error::PdfError> inspect(const pdf::Document& document,
                                                          std::vector<FontUse> uses,
                                                          model::SafetyLimits limits = {}) {
    ContentExecutionSummary content;
    content.font_uses = std::move(uses);
    return fe::inspect(document, content, limits);
}

Lists findings(const std::map<uint32_t, std::string>& objects, std::vector<FontUse> uses) {
    auto loaded = load(objects);
    auto summary = inspect(loaded->document, std::move(uses));
    // On failure, the error text is attached to the failed expectation and an empty Lists is
    // returned. A broken inspection therefore cannot pass a test that expects no findings without
    // also failing here.
    EXPECT_TRUE(summary.ok()) << (summary.ok() ? "" : error::message(summary.error()));
    return summary.ok() ? non_empty(*summary) : Lists{};
}

// The lists whose names start with one of the prefixes.
Lists only(Lists lists, std::initializer_list<std::string_view> prefixes) {
    // Matching is by prefix: "unembedded" keeps unembedded_fonts, "notdef" keeps both .notdef
    // lists, and "type1_" keeps every Type 1 list. A list is dropped only when no prefix matches
    // its name.
    std::erase_if(lists, [&](const auto& entry) {
        return std::none_of(prefixes.begin(), prefixes.end(),
                            [&](std::string_view prefix) { return entry.first.starts_with(prefix); });
    });
    return lists;
}

// The reading of lists whose findings, in order, are these messages: the
// first, and "(mixed)" when any differs from it.
Lists reads(Lists lists) {
    // Gives expected lists the shape that non_empty produces. {"x", "x"} becomes {"x"}, and {"x",
    // "y", "x"} becomes {"x", "(mixed)"}. Every expected list must hold at least one message,
    // because front and resize(1) depend on it.
    for (auto& [name, messages] : lists) {
        const bool mixed = std::any_of(messages.begin(), messages.end(),
                                       [&](const std::string& m) { return m != messages.front(); });
        // Truncating keeps only the first message, which is all non_empty reports. Later messages
        // count only through the mixed flag, which was computed before this line.
        messages.resize(1);
        if (mixed) messages.push_back("(mixed)");
    }
    return lists;
}

// Reads a TrueType file from a fixed system path. When the file is absent, the stream fails to
// open, the iterator range is empty and the result is an empty string; the calling tests take that
// as their reason to skip.
std::string installed_truetype() {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program as a descriptor holds it: the font-file key, the stream's
// dictionary and its bytes. The checks read a program wrapped in an OpenType
// file (/FontFile3 of /Subtype /OpenType) as they read it bare.
struct Embedding {
    // The descriptor key the program is stored under, without its slash. Tests put it in place of
    // "/FontFile2 " with replaced.
    std::string key;
    // The entries of the stream's own dictionary: empty for /FontFile2, and /Subtype /OpenType for
    // the wrapped form.
    std::string dictionary;
    // The program bytes, written as the stream data.
    std::string program;
};

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Only the first occurrence is changed. A missing `from` fails the test through EXPECT_NE and
    // returns `text` unchanged, so a mistyped fixture shows up instead of quietly testing a
    // different font.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A TrueType program bare under /FontFile2 and as an OpenType file.
std::vector<Embedding> truetype_embeddings(const std::string& ttf) {
    // Both forms carry the same bytes, so a check run over the two must give the same findings
    // whichever key holds the program.
    return {{"FontFile2", "", ttf}, {"FontFile3", "/Subtype /OpenType", ttf}};
}

// A bare CFF program under /FontFile3 of its own subtype, and wrapped: in
// `otf` when given, else in an OpenType file of its one 'CFF ' table.
std::vector<Embedding> cff_embeddings(const std::string& bare_subtype, const std::string& cff,
                                      const std::string& otf = "") {
    namespace ff = lumret::font_fixtures;
    // A given `otf` is the OpenType file the CFF was taken from, and it keeps its real tables.
    // Otherwise the wrapper is built around the bare program, with that program as its only table.
    const std::string wrapped = otf.empty() ? ff::sfnt_file({{"CFF ", cff}}, 0x4F54544F) : otf;
    return {{"FontFile3", "/Subtype /" + bare_subtype, cff}, {"FontFile3", "/Subtype /OpenType", wrapped}};
}

// ---------------------------------------------------------------------------
// Recording and the embedding list

const std::string kHelveticaNarrow = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Narrow >>";
// Neither this font nor kHelveticaNarrow has widths, an encoding or a descriptor. In
// DictionaryChecks, though, this one draws only the unembedded finding, while kHelveticaNarrow
// also draws /FirstChar, /LastChar and /Widths findings.
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Whether a font is listed as unembedded is decided by the first recorded use of font 5. A visible
// first use lists it even if an invisible use follows, and an invisible first use keeps it out
// even if a visible use follows.
TEST(FontRecording, UnembeddedFontsFollowTheFirstUsesRenderingMode) {
    struct Case {
        const char* what;
        std::vector<int64_t> modes;
        bool listed;
    };
    const Case cases[] = {
        {"visible", {0}, true},
        {"invisible", {3}, false},
        {"visible first, invisible later", {0, 3}, true},
        {"invisible first, visible later", {3, 0}, false},
    };
    // Each case builds a fresh document and summary, so nothing recorded for one case carries over
    // to the next.
    for (const Case& c : cases) {
        std::vector<FontUse> uses;
        for (int64_t mode : c.modes) uses.push_back(use_of(5, "A", mode));
        Lists got = findings({{5, kHelvetica}}, uses);
        // When the font is listed, the single entry is the use's label rather than a message. With
        // two uses of the same font, the reading is still that label alone, with no "(mixed)".
        EXPECT_EQ(got.contains("unembedded_fonts"), c.listed) << c.what;
        if (c.listed) EXPECT_EQ(got["unembedded_fonts"], std::vector<std::string>{"font object 5 0"}) << c.what;
    }
}

// None of these bodies gives a finding in any list: a font dictionary with an unrecognised
// /Subtype, one with no /Subtype, one whose /Subtype is a string where a name is expected, an
// array holding the right words, and null.
TEST(FontRecording, FontsOfUnknownKindsAreNeitherExaminedNorListed) {
    for (const char* body : {"<< /Type /Font /Subtype /OpenType /BaseFont /X >>", "<< /Type /Font /BaseFont /X >>",
                             "<< /Type /Font /Subtype (Type1) >>", "[/Type /Font]", "null"})
        EXPECT_EQ(findings({{5, body}}, {use_of(5, "A")}), Lists{}) << body;
}

// Objects 6 and 7 exist in every case, but only the last font points to the descriptor. Its
// /FontFile3 is an /OpenType stream holding junk, and its /FontFile names object 8, which does not
// exist. The font counts as unembedded, and PDF/A-1 still reports the /OpenType subtype.
TEST(FontRecording, DictionaryChecks) {
    struct Case {
        std::string font;
        Lists expected;
    };
    // Every per-font message starts with the font's label followed by a space.
    const std::string l = "font object 5 0 ";
    // /FirstChar 1 with /LastChar 0 needs 0 - 1 + 1 = 0 widths, so the empty array passes; 32 to
    // 33 needs two widths, and [500] has one. A real 32.0 is an invalid /FirstChar, and the
    // /Widths size is then reported as well. A Type3 font needs no /BaseFont and is never listed
    // as unembedded, while a lowercase /font fails the /Type check.
    const Case cases[] = {
        {kHelvetica, {{"unembedded_fonts", {"font object 5 0"}}}},
        {kHelveticaNarrow,
         {{"unembedded_fonts", {"font object 5 0"}},
          {"first_char", {l + "has a missing or invalid /FirstChar"}},
          {"last_char", {l + "has a missing or invalid /LastChar"}},
          {"widths", {l + "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1"}}}},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 1 /LastChar 0 /Widths [] >>",
         {{"unembedded_fonts", {"font object 5 0"}}}},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 32 /LastChar 33 /Widths [500] >>",
         {{"unembedded_fonts", {"font object 5 0"}},
          {"widths", {l + "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1"}}}},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 32.0 /LastChar 32 /Widths [500] >>",
         {{"unembedded_fonts", {"font object 5 0"}},
          {"first_char", {l + "has a missing or invalid /FirstChar"}},
          {"widths", {l + "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1"}}}},
        {"<< /Type /Font /Subtype /Type3 /FirstChar 65 /LastChar 65 /Widths [500] >>", {}},
        {"<< /Type /font /Subtype /Type3 /FirstChar 65 /LastChar 65 /Widths [500] >>",
         {{"font_type", {l + "has a missing or invalid /Type instead of /Font"}}}},
        {"<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 65 /LastChar 65 /Widths [500] "
         "/FontDescriptor 6 0 R >>",
         {{"unembedded_fonts", {"font object 5 0"}},
          {"font_file_subtype_pdfa1", {l + "uses unsupported embedded font subtype /OpenType"}}}},
    };
    // use_of(5, "") shows no bytes, so the rendered-text checks have nothing to read. Only
    // dictionary-level lists can appear, and only keeps just the ones these cases are about.
    for (const Case& c : cases)
        EXPECT_EQ(only(findings({{5, c.font},
                                 {6, "<< /Type /FontDescriptor /FontFile3 7 0 R /FontFile 8 0 R >>"},
                                 {7, stream_object("/Subtype /OpenType", "not a font")}},
                                {use_of(5, "")}),
                       {"unembedded", "font_type", "base_font", "first_char", "last_char", "widths", "font_file"}),
                  c.expected)
            << c.font;
}

// Whether a program counts as embedded depends on its key and its bytes. A /FontFile2 stream must
// parse as an sfnt. A /FontFile stream needs one of the accepted text headers together with an
// eexec section, or the binary form of the eight-byte case. A /FontFile3 stream whose dictionary
// has no /Subtype is rejected even when it holds a valid TrueType program.
TEST(FontRecording, EmbeddedProgramsAreAcceptedByTheirForm) {
    const std::string ttf = installed_truetype();
    // The system font is optional; without it, the whole test is skipped rather than failed.
    if (ttf.empty()) GTEST_SKIP() << "no installed TrueType font";
    const std::string font =
        "<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 65 /LastChar 65 /Widths [500] "
        "/Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>";
    struct Case {
        std::string descriptor;
        std::string program;
        bool embedded;
    };
    const Case cases[] = {
        {"/FontFile2 7 0 R", ttf, true},
        {"/FontFile2 7 0 R", "not an sfnt", false},
        {"/FontFile 7 0 R", "%!PS-AdobeFont-1.0 ... eexec ...", true},
        {"/FontFile 7 0 R", "%!PS-AdobeFont-1.0 without the key", false},
        // LibreOffice's header for the CJK fonts it embeds as Type 1.
        {"/FontFile 7 0 R", "%!FontType1-1.0: SourceHanSerif 001.000\n... eexec ...", true},
        {"/FontFile 7 0 R", "%!FontType1-1.0: without the key", false},
        {"/FontFile 7 0 R", "%!FontType2-1.0: ... eexec ...", false},
        // A PostScript font resource, as font editors write it.
        {"/FontFile 7 0 R", "%!PS-Adobe-3.0 Resource-Font\n%%Title: Fixture\n... eexec ...", true},
        {"/FontFile 7 0 R", "%!PS-Adobe-3.0 Resource-Font without the key", false},
        {"/FontFile 7 0 R", "%!PS-Adobe-3.0\n... eexec ...", false},
        {"/FontFile 7 0 R", std::string("\x80\x01....\x80\x02", 8), true},
        {"/FontFile3 7 0 R", ttf, false},  // no /Subtype on the stream
    };
    for (const Case& c : cases) {
        Lists got = findings({{5, font}, {6, "<< /Type /FontDescriptor " + c.descriptor + " >>"},
                              {7, stream_object("", c.program)}},
                             {use_of(5, "A")});
        // Failure output shows the descriptor and the first 20 bytes of the program, which is
        // enough to tell the header cases apart.
        EXPECT_EQ(!got.contains("unembedded_fonts"), c.embedded) << c.descriptor << " " << c.program.substr(0, 20);
    }
}

// Each descendant is recorded under its own label. An indirect descendant is named by its object
// number, and a direct one by the Type0 font that holds it.
TEST(FontRecording, DescendantsAreRecordedUnderTheirOwnLabel) {
    // Two shown bytes make one code under the two-byte /Identity-H encoding.
    Lists got = findings({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H "
                              "/DescendantFonts [11 0 R] >>"},
                          {11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F >>"}},
                         {use_of(5, std::string("\0A", 2))});
    EXPECT_EQ(got["unembedded_fonts"], std::vector<std::string>{"descendant font object 11 0"});

    // A direct descendant is keyed by the Type0 font's label.
    got = findings({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H "
                        "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F >>] >>"}},
                   {use_of(5, std::string("\0A", 2))});
    EXPECT_EQ(got["unembedded_fonts"], std::vector<std::string>{"direct descendant font of font object 5 0"});
}

// The walk through descendants must finish without an error in both shapes. The long chain also
// checks that the font at its far end is still reached and recorded.
TEST(FontRecording, DescendantLoopsAndLongChainsEndQuietly) {
    // A descendant that is the font itself.
    EXPECT_EQ(findings({{5, "<< /Type /Font /Subtype /Type0 /BaseFont /F /DescendantFonts [5 0 R] >>"}},
                       {use_of(5, "")}),
              Lists{});
    // A long chain of distinct Type0 fonts, each the descendant of the one before.
    std::map<uint32_t, std::string> chain;
    // Objects 5 through 20004 are the 20000 Type0 fonts, and 20005 is the Helvetica at the end,
    // the only font expected in the unembedded list.
    const uint32_t length = 20000;
    for (uint32_t n = 5; n < 5 + length; ++n)
        chain[n] = "<< /Type /Font /Subtype /Type0 /BaseFont /F /DescendantFonts [" + std::to_string(n + 1) +
                   " 0 R] >>";
    chain[5 + length] = kHelvetica;
    Lists got = findings(chain, {use_of(5, "A")});
    EXPECT_EQ(got["unembedded_fonts"], std::vector<std::string>{"descendant font object " +
                                                                std::to_string(5 + length) + " 0"});
}

// These failures abort the whole inspection instead of adding findings: a reference cycle, and a
// stream larger than the decoded size limit.
TEST(FontRecording, ErrorsEndTheInspection) {
    model::SafetyLimits small;
    // The 65-byte stream data in the cases below is one byte over this limit.
    small.max_decoded_stream_size = 64;
    struct Case {
        const char* what;
        std::map<uint32_t, std::string> objects;
        model::SafetyLimits limits;
        error::PdfErrorKind kind;
    };
    const Case cases[] = {
        {"font reference cycle", {{5, "6 0 R"}, {6, "5 0 R"}}, {}, error::PdfErrorKind::ReferenceTooDeep},
        {"CMap stream over the limit",
         {{5, kHelvetica}, {9, stream_object("/CMapName /X", std::string(65, ' '))}},
         small,
         error::PdfErrorKind::FontProgramTooLarge},
        {"ToUnicode over the limit",
         {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 9 0 R >>"},
          {9, stream_object("", std::string(65, ' '))}},
         small,
         error::PdfErrorKind::FontProgramTooLarge},
    };
    // The CMap case reaches the limit even though font 5 never refers to object 9, because
    // embedded CMap streams are examined across the document, as the next test shows.
    for (const Case& c : cases) {
        auto loaded = load(c.objects);
        auto summary = inspect(loaded->document, {use_of(5, "A")}, c.limits);
        // ASSERT leaves the test at the first case that wrongly succeeds, since error() has
        // nothing to give when there is no error.
        ASSERT_FALSE(summary.ok()) << c.what;
        EXPECT_EQ(summary.error().kind, c.kind) << c.what;
    }
}

// There are no font uses at all, yet the CMap stream is still examined. 65535 is the largest CID
// accepted, and 65536 is the first one reported.
TEST(FontRecording, EmbeddedCMapStreamsAreExaminedWhetherUsedOrNot) {
    // A one-byte codespace that maps code <41> to the given CID.
    auto cmap = [](const std::string& cid) {
        return stream_object("/Type /CMap /CMapName /X",
                             "1 begincodespacerange <00> <FF> endcodespacerange\n"
                             "1 begincidchar <41> " + cid + " endcidchar\n");
    };
    EXPECT_EQ(findings({{9, cmap("65536")}}, {}),
              (Lists{{"cmap_max_cid", {"embedded CMap stream 9 0 contains a CID greater than 65,535"}}}));
    EXPECT_EQ(findings({{9, cmap("65535")}}, {}), Lists{});
}

// ---------------------------------------------------------------------------
// Composite fonts

std::string type0(const std::string& encoding, const std::string& extra = "", int descendant = 11) {
    // A Type0 font whose only descendant is the indirect object `descendant`. `extra` is placed
    // inside the dictionary, after the array.
    return "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding " + encoding + " /DescendantFonts [" +
           std::to_string(descendant) + " 0 R]" + extra + " >>";
}

// A CIDFont whose CIDSystemInfo names the Japan1 ordering at supplement 2. The CMap cases are
// judged against this system info.
std::string cid_font(const std::string& subtype, const std::string& base_font, const std::string& extra = "") {
    return "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + base_font +
           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>" + extra + " >>";
}

// Font 5, a CMap or null at object 9, and the Japan1 CIDFont at 11. A missing /Encoding passes; a
// reference to a missing object, or an array, counts as a CMap that is not embedded; /Identity-V
// passes; and a predefined name is judged by whether the predefined table lists it.
TEST(CompositeFonts, CMapChecks) {
    const std::string l = "font object 5 0 ";
    // The same text appears in the general list and in the predefined-CMap list; only the list
    // name tells them apart.
    const std::string not_embedded = l + "uses a non-Identity CMap that is not embedded";
    const std::string descendant = cid_font("CIDFontType0", "F");
    auto embedded_cmap = [](const std::string& dictionary, const std::string& text) {
        return stream_object("/Type /CMap " + dictionary, text);
    };
    // The one-byte codespace shared by the embedded CMaps.
    const std::string ranges = "1 begincodespacerange <00> <FF> endcodespacerange\n";
    const std::string japan1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>";
    struct Case {
        const char* what;
        std::string font;
        std::string object9;
        Lists expected;
    };
    // An embedded /Identity-H CMap with CID 70000 draws only the document-wide CID finding. A
    // custom one also draws the per-font range finding, plus a /WMode finding, because its text
    // sets 1 and the font dictionary gives none, which is read as 0. A usecmap in the text naming
    // /Custom-Base is reported even though the dictionary's /UseCMap names a predefined CMap.
    // Supplement 1 against the CIDFont's 2 fails the general and PDF/UA-1 checks but not
    // PDF/A-1's, whose message names only Registry and Ordering.
    const Case cases[] = {
        {"no encoding", "<< /Type /Font /Subtype /Type0 /BaseFont /F /DescendantFonts [11 0 R] >>", "null", {}},
        {"missing encoding object", type0("99 0 R"), "null", {{"cmap_not_embedded", {not_embedded}}}},
        {"identity", type0("/Identity-V"), "null", {}},
        {"table 118 name", type0("/UniJIS-UCS2-H"), "null",
         {{"predefined_cmap_not_embedded", {not_embedded}},
          // The stored CMap is Adobe-Japan1-4; the CIDFont says supplement 2.
          }},
        {"name outside table 118", type0("/GB-H"), "null",
         {{"cmap_not_embedded", {not_embedded}},
          {"cid_system_info_pdfa1",
           {l + "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"}},
          {"cid_system_info",
           {l + "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap"}},
          {"cid_system_info_pdfua1",
           {l + "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap"}}}},
        {"array", type0("[/Identity-H]"), "null", {{"cmap_not_embedded", {not_embedded}}}},
        {"embedded identity with a wide CID", type0("9 0 R"),
         embedded_cmap("/CMapName /Identity-H", ranges + "1 begincidchar <41> 70000 endcidchar\n"),
         // Only the document-wide check of CMap streams reports it.
         {{"cmap_max_cid", {"embedded CMap stream 9 0 contains a CID greater than 65,535"}}}},
        {"embedded, wide CID and writing mode", type0("9 0 R"),
         embedded_cmap("/CMapName /Custom " + japan1,
                       ranges + "/WMode 1 def\n1 begincidchar <41> 70000 endcidchar\n"),
         {{"cmap_cid_range", {l + "uses an embedded CMap with a CID greater than 65,535"}},
          {"cmap_max_cid", {"embedded CMap stream 9 0 contains a CID greater than 65,535"}},
          {"cmap_wmode", {l + "has embedded CMap WMode 1 but dictionary /WMode 0"}}}},
        {"embedded using a table 118 CMap", type0("9 0 R"),
         embedded_cmap("/CMapName /Custom " + japan1, "/90ms-RKSJ-H usecmap\n" + ranges), {}},
        {"embedded using another CMap", type0("9 0 R"),
         embedded_cmap("/CMapName /Custom /UseCMap /90ms-RKSJ-H " + japan1, "/Custom-Base usecmap\n" + ranges),
         {{"cmap_reference",
           {l + "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set"}}}},
        {"embedded with a lower supplement", type0("9 0 R"),
         embedded_cmap("/CMapName /Custom /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 1 >>",
                       ranges),
         {{"cid_system_info",
           {l + "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap"}},
          {"cid_system_info_pdfua1",
           {l + "has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and CMap"}}}},
    };
    // Object 9 is null in the cases whose /Encoding never reaches it.
    for (const Case& c : cases) {
        Lists got = findings({{5, c.font}, {9, c.object9}, {11, descendant}}, {use_of(5, "")});
        // The descendant has no descriptor, so every case also draws an unembedded finding, which
        // these cases are not about.
        got.erase("unembedded_fonts");
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Subset detection, and the /CIDSet and /CIDToGIDMap rules for descendants. A subset tag here is
// six uppercase letters followed by a plus, even with nothing after it; five letters, or lowercase
// letters, are not a tag. A /CIDSet that is a string rather than a stream counts as missing.
TEST(CompositeFonts, SubsetCidSetAndCidToGidMap) {
    const std::string ttf = installed_truetype();
    if (ttf.empty()) GTEST_SKIP() << "no installed TrueType font";
    const std::string l = "font object 5 0 ";
    const std::string no_cid_set = l + "has a CIDFont subset without a descriptor /CIDSet stream";
    const std::string no_map = l + "has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap";
    struct Case {
        std::string descendant;
        int64_t mode;
        Lists expected;
    };
    // An embedded CIDFontType2 needs /CIDToGIDMap as /Identity or as a stream. The name /Other,
    // under invisible mode 3, is reported only in the general list and not in PDF/A-1's. A
    // descendant with no program needs no map.
    const Case cases[] = {
        {cid_font("CIDFontType0", "ABCDEF+F"), 0, {{"cid_subset_cidset_pdfa1", {no_cid_set}}}},
        {cid_font("CIDFontType0", "ABCDEF+"), 0, {{"cid_subset_cidset_pdfa1", {no_cid_set}}}},
        {cid_font("CIDFontType0", "ABCDE+F"), 0, {}},
        {cid_font("CIDFontType0", "abcdef+F"), 0, {}},
        {cid_font("CIDFontType0", "ABCDEF+F", " /FontDescriptor << /CIDSet 7 0 R >>"), 0, {}},
        {cid_font("CIDFontType0", "ABCDEF+F", " /FontDescriptor << /CIDSet 6 0 R >>"), 0,
         {{"cid_subset_cidset_pdfa1", {no_cid_set}}}},
        {cid_font("CIDFontType2", "F", " /FontDescriptor << /FontFile2 8 0 R >> /CIDToGIDMap /Identity"), 0, {}},
        {cid_font("CIDFontType2", "F", " /FontDescriptor << /FontFile2 8 0 R >> /CIDToGIDMap 7 0 R"), 0, {}},
        {cid_font("CIDFontType2", "F", " /FontDescriptor << /FontFile2 8 0 R >>"), 0,
         {{"cid_to_gid_map", {no_map}}, {"cid_to_gid_map_pdfa1", {no_map}}}},
        {cid_font("CIDFontType2", "F", " /FontDescriptor << /FontFile2 8 0 R >> /CIDToGIDMap /Other"), 3,
         {{"cid_to_gid_map", {no_map}}}},
        {cid_font("CIDFontType2", "F"), 0, {}},  // not embedded: nothing to map
    };
    for (const Case& c : cases) {
        // Object 6 is a string and object 7 a one-byte stream; they serve as /CIDSet or
        // /CIDToGIDMap targets. Object 8 holds the TrueType program.
        Lists got = findings({{5, type0("/Identity-H")}, {6, "(not a stream)"}, {7, stream_object("", "\xFF")},
                              {8, stream_object("", ttf)}, {11, c.descendant}},
                             {use_of(5, std::string("\0\1", 2), c.mode)});
        got.erase("unembedded_fonts");
        EXPECT_EQ(got, c.expected) << c.descendant << " mode " << c.mode;
    }
}

// Parses a CIDFont's /W and /DW directly. width_for gives a CID's /W width, else /DW, else
// nothing. Once /W is malformed, CIDs covered by the well-formed groups before the fault keep
// their widths, and every other CID has none, even one that /DW would cover.
TEST(CompositeFonts, WidthsOfCidFonts) {
    struct Case {
        std::string entries;
        std::vector<std::pair<uint16_t, std::optional<double>>> widths;
        bool malformed;
    };
    // A trace of the first case: [1 [500 600] 10 20 700] gives CID 1 500, CID 2 600 and CIDs 10 to
    // 20 700, while CIDs 3 and 21 fall to /DW 1000. A non-number inside a list leaves that CID
    // without a width but does not make /W malformed. A range whose first CID is above its last is
    // skipped, so 15 and 20 fall to /DW. CID 70000 is past 16 bits and makes /W malformed. With no
    // /DW, or a non-number /DW, a CID outside /W has no width.
    const Case cases[] = {
        {"/DW 1000 /W [1 [500 600] 10 20 700]", {{2, 600}, {15, 700}, {3, 1000}, {1, 500}, {21, 1000}}, false},
        {"/DW 1000 /W [1 [500 /x]]", {{2, std::nullopt}, {1, 500}, {5, 1000}}, false},
        {"/DW 1000 /W [1 2]", {{1, std::nullopt}, {5, std::nullopt}}, true},
        {"/DW 1000 /W [5 [300] 1 2]", {{5, 300}, {6, std::nullopt}}, true},
        {"/DW 1000 /W [20 10 700]", {{15, 1000}, {20, 1000}}, false},
        {"/DW 1000 /W [70000 [1]]", {{0, std::nullopt}}, true},
        {"/W []", {{0, std::nullopt}}, false},
        {"/DW /x", {{0, std::nullopt}}, false},
    };
    for (const Case& c : cases) {
        auto loaded = load({{11, "<< " + c.entries + " >>"}});
        // Object 11 is always a dictionary here, since every case wraps its entries in << >>.
        const pdf::Dictionary* font = loaded->document.find({11, 0})->as_dictionary();
        auto widths = fe::parse_cid_widths(loaded->document, *font, 256);
        ASSERT_TRUE(widths.ok());
        EXPECT_EQ(widths->malformed, c.malformed) << c.entries;
        for (const auto& [cid, width] : c.widths) EXPECT_EQ(widths->width_for(cid), width) << c.entries << " " << cid;
    }
}

// The pieces answer every CID as the first group naming it does, whatever
// the groups' overlaps: checked against a walk of the groups for all CIDs.
TEST(CompositeFonts, WidthPiecesAnswerAsTheFirstGroupNamingTheCid) {
    // The reference rule, written out plainly: groups are tried in /W order and the first that
    // names the CID wins. A CID that no group names gets /DW, unless the /W array was malformed,
    // in which case it gets nothing.
    auto walk = [](const fe::CidWidths& w, uint16_t cid) -> std::optional<double> {
        for (const fe::WGroup& g : w.groups) {
            // The subtraction is done in size_t and only after cid >= first holds, so it cannot
            // wrap. A list group covers first through first + size - 1.
            if (g.is_list && cid >= g.first && size_t{cid} - g.first < g.widths.size()) return g.widths[cid - g.first];
            if (!g.is_list && g.first <= cid && cid <= g.last) return g.width;
        }
        return w.malformed ? std::nullopt : w.default_width;
    };
    // The cases cover overlapping ranges and lists, a range from 0 to 65535, a list starting at
    // 65530 that runs past the top of the CID space, reversed ranges, an empty list, and a bad
    // trailing value.
    const std::string cases[] = {
        "/DW 7 /W [10 20 1 15 30 2 5 [3 4 5 6 7 8 9] 18 [10 /x 12] 40 40 13 39 41 14 0 100 15 101 102 16]",
        "/W [100 200 1 50 300 2 0 65535 3 65530 [4 5 6 7 8 9 10 11] 200 100 12 300 301 13 299 302 14]",
        "/DW 9 /W [5 5 1 7 7 2 6 6 3 4 8 4 1 [5 6 7 8 9 10 11 12 13 14] 3 9 15 20 []]",
        "/W [30 40 1 10 50 2 20 60 3 /bad 4]",
    };
    for (const std::string& entries : cases) {
        auto loaded = load({{11, "<< " + entries + " >>"}});
        auto widths = fe::parse_cid_widths(loaded->document, *loaded->document.find({11, 0})->as_dictionary(), 256);
        ASSERT_TRUE(widths.ok());
        // The counter is 32-bit because a uint16_t would wrap to 0 after 0xFFFF and never end the
        // loop. ASSERT stops at the first mismatch instead of printing thousands of them.
        for (uint32_t cid = 0; cid <= 0xFFFF; ++cid)
            ASSERT_EQ(widths->width_for(uint16_t(cid)), walk(*widths, uint16_t(cid))) << entries << " CID " << cid;
    }
}

TEST(CompositeFonts, CidToGidMapLookups) {
    // Ten table bytes give CIDs 0 to 4 a glyph each; CID 5 falls past the end and has no glyph.
    fe::CidToGidMap table{fe::CidToGidMap::Form::Table, std::string("\0\0\0\7\1\0\0\0\0\3", 10)};
    EXPECT_EQ(table.glyph_for(0), 0);
    EXPECT_EQ(table.glyph_for(1), 7);
    EXPECT_EQ(table.glyph_for(2), 256);
    EXPECT_EQ(table.glyph_for(4), 3);
    EXPECT_EQ(table.glyph_for(5), std::nullopt);
    // The Identity form returns the CID itself, up to the top of the range. A default-constructed
    // map answers nothing.
    EXPECT_EQ((fe::CidToGidMap{fe::CidToGidMap::Form::Identity, {}}.glyph_for(65535)), 65535);
    EXPECT_EQ(fe::CidToGidMap{}.glyph_for(0), std::nullopt);
}

// ---------------------------------------------------------------------------
// Unicode mappings

const std::string kToUnicode =
    "1 begincodespacerange <00> <FF> endcodespacerange\n"
    "2 beginbfchar <41> <0041> <42> <E000> endbfchar\n";

// Tests whether rendered text needs a ToUnicode CMap, and whether that CMap covers the shown
// codes. kToUnicode maps code 41 to U+0041 and code 42 to U+E000. Object 8 is a bfchar without its
// destination. Object 13 is a pair of bfranges whose second has a one-byte destination. Object 12
// is a CIDFont of a collection other than Japan1.
TEST(UnicodeMappings, NeedAndCoverage) {
    const std::string l = "font object 5 0 ";
    const std::string missing = l + "does not define a ToUnicode CMap for rendered text";
    const std::string uncovered = l + "has rendered character codes missing from or invalid in its ToUnicode CMap";
    const std::string tt = "<< /Type /Font /Subtype /TrueType /BaseFont /F /FirstChar 65 /LastChar 67 "
                           "/Widths [1 1 1] ";
    const std::string type3 = "<< /Type /Font /Subtype /Type3 /FirstChar 65 /LastChar 67 /Widths [1 1 1] ";
    struct Case {
        const char* what;
        std::string font;
        std::string shown;
        int64_t mode;
        Lists expected;
    };
    // WinAnsiEncoding by name, or with a /Differences array that renames nothing, needs no
    // ToUnicode. A real difference, no encoding at all, or a Type3 font does need one. Invisible
    // text needs none. A lone byte under the two-byte Type0 encoding draws no finding.
    const Case cases[] = {
        {"WinAnsi by name", tt + "/Encoding /WinAnsiEncoding >>", "AB", 0, {}},
        {"WinAnsi with a difference", tt + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /B] >> >>",
         "AB", 0, {{"unicode_mapping", {missing}}}},
        {"WinAnsi with empty differences", tt + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65] >> >>",
         "AB", 0, {}},
        {"no encoding", tt + ">>", "AB", 0, {{"unicode_mapping", {missing}}}},
        {"invisible", tt + ">>", "AB", 3, {}},
        {"missing ToUnicode object", tt + "/ToUnicode 99 0 R >>", "AB", 0,
         {{"unicode_mapping", {l + "has an unresolved ToUnicode entry"}}}},
        {"ToUnicode name", tt + "/ToUnicode /Identity-H >>", "AB", 0,
         {{"unicode_mapping", {l + "has a ToUnicode entry that is not a CMap stream"}}}},
        // Only a missing object is unresolved; null is a value, and not a stream.
        {"ToUnicode null", tt + "/ToUnicode null >>", "AB", 0,
         {{"unicode_mapping", {l + "has a ToUnicode entry that is not a CMap stream"}}}},
        {"ToUnicode object null", tt + "/ToUnicode 10 0 R >>", "AB", 0,
         {{"unicode_mapping", {l + "has a ToUnicode entry that is not a CMap stream"}}}},
        {"malformed ToUnicode", tt + "/ToUnicode 8 0 R >>", "AB", 0,
         {{"unicode_mapping", {l + "has a malformed ToUnicode CMap"}}}},
        {"covered", tt + "/ToUnicode 9 0 R >>", "ABAB", 0, {}},
        {"uncovered", tt + "/ToUnicode 9 0 R >>", "ABC", 0, {{"unicode_mapping", {uncovered}}}},
        // A bad destination leaves its code unmapped, the CMap readable.
        {"bad destination of a code not shown", tt + "/ToUnicode 13 0 R >>", "AB", 0, {}},
        {"bad destination of a shown code", tt + "/ToUnicode 13 0 R >>", "AC", 0, {{"unicode_mapping", {uncovered}}}},
        {"Type3 with an encoding dictionary", type3 + "/Encoding << /Differences [65 /a] >> >>", "A", 0,
         {{"unicode_mapping", {missing}}, {"unicode_mapping_pdfa1_only", {missing}}}},
        {"Type3 with an encoding name", type3 + "/Encoding /Custom >>", "A", 0, {{"unicode_mapping", {missing}}}},
        {"Type0 Adobe-Japan1", type0("/Identity-H"), std::string("\0A", 2), 0, {}},
        {"Type0 of another collection", type0("/Identity-H", "", 12), std::string("\0A", 2), 0,
         {{"unicode_mapping", {missing}}}},
        {"Type0 with one shown byte", type0("/Identity-H", " /ToUnicode 9 0 R", 12), "A", 0, {}},
    };
    // Object 10 is null, so a reference to it resolves to a value that is not a stream. Object 99,
    // by contrast, does not exist at all.
    for (const Case& c : cases) {
        Lists got = findings({{5, c.font},
                              {8, stream_object("", "1 beginbfchar <41> endbfchar")},
                              {9, stream_object("", kToUnicode)},
                              {10, "null"},
                              {13, stream_object("", "1 beginbfrange <41> <42> <0041> endbfrange "
                                                     "1 beginbfrange <43> <45> <C5> endbfrange")},
                              {11, cid_font("CIDFontType0", "F")},
                              {12, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << "
                                   "/Registry (X) /Ordering (Y) /Supplement 0 >> >>"}},
                             {use_of(5, c.shown, c.mode)});
        // Only the Unicode lists are compared, so the unembedded and width findings of these bare
        // fonts do not disturb the cases.
        EXPECT_EQ(only(got, {"unicode_mapping", "unicode_value"}), reads(c.expected)) << c.what;
    }
}

// The exemption of Type0 fonts from needing ToUnicode depends on an exact, case-sensitive match of
// Registry and Ordering. Adobe with Japan1 or Korea1 passes; Japan2 fails, and so does a lowercase
// registry.
TEST(UnicodeMappings, JapanOrderingsByRegistry) {
    for (const auto& [registry, ordering, exempt] :
         {std::tuple{"Adobe", "Japan1", true}, {"Adobe", "Korea1", true}, {"Adobe", "Japan2", false},
          {"adobe", "Japan1", false}}) {
        std::string descendant = std::string("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << "
                                             "/Registry (") + registry + ") /Ordering (" + ordering +
                                 ") /Supplement 0 >> >>";
        Lists got = findings({{5, type0("/Identity-H")}, {11, descendant}}, {use_of(5, std::string("\0A", 2))});
        EXPECT_EQ(!got.contains("unicode_mapping"), exempt) << registry << "-" << ordering;
    }
}

// Code 14 hex maps to U+0000. Visible text draws both the general finding and the PDF/UA-1 one;
// invisible text draws only the PDF/UA-1 one.
TEST(UnicodeMappings, DisallowedValuesPerRenderingMode) {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 9 0 R >>";
    const std::string cmap = "1 begincodespacerange <00> <FF> endcodespacerange\n"
                             "2 beginbfchar <14> <0000> <41> <0041> endbfchar\n";
    const std::string value = "font object 5 0 has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE";
    // The literal is split so that the hex escape ends after 14. Written as one literal, the
    // escape would absorb the A, and no 'A' would follow.
    Lists visible = findings({{5, font}, {9, stream_object("", cmap)}}, {use_of(5, "\x14" "A")});
    // The Type1 Helvetica has no program, so its unembedded finding is set aside. The invisible
    // case below has no such finding, because its first use is invisible.
    visible.erase("unembedded_fonts");
    EXPECT_EQ(visible, (Lists{{"unicode_value", {value}}, {"unicode_value_pdfua1", {value}}}));
    Lists invisible = findings({{5, font}, {9, stream_object("", cmap)}}, {use_of(5, "\x14" "A", 3)});
    EXPECT_EQ(invisible, (Lists{{"unicode_value_pdfua1", {value}}}));
}

// Byte 42 ("B") maps to the private-use value U+E000 in kToUnicode. It must lie inside marked
// content with /ActualText, or belong to a structure element with /ActualText that claims its MCID
// on its page. A claim counts through a direct integer, a nested array, or a marked-content
// reference dictionary. It does not count with a different MCID, a different page, a missing /Type
// /StructElem, or kids given through a reference.
TEST(UnicodeMappings, PrivateUseOutsideActualText) {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 9 0 R >>";
    const std::string pua = "font object 5 0 maps rendered text to the Unicode Private Use Area without enclosing "
                            "/ActualText";
    struct Case {
        const char* what;
        std::string structure;  // object 20
        FontTextRun run;
        bool finding;
    };
    // Page object 12, the page that the structure elements' /Pg points to in the matching cases.
    const PdfObjectId page{12, 0};
    const Case cases[] = {
        {"outside", "null", {std::nullopt, "B", page, false}, true},
        {"inside marked content with ActualText", "null", {std::nullopt, "B", page, true}, false},
        {"not private use", "null", {std::nullopt, "A", page, false}, false},
        {"unmapped code", "null", {std::nullopt, "Z", page, false}, false},
        {"claimed by MCID", "<< /Type /StructElem /ActualText () /Pg 12 0 R /K 3 >>", {3, "B", page, false}, false},
        {"claimed in an array", "<< /Type /StructElem /ActualText () /Pg 12 0 R /K [1 [3]] >>", {3, "B", page, false},
         false},
        {"claimed by a marked-content reference",
         "<< /Type /StructElem /ActualText () /Pg 12 0 R /K << /MCID 3 >> >>", {3, "B", page, false}, false},
        {"another MCID", "<< /Type /StructElem /ActualText () /Pg 12 0 R /K 4 >>", {3, "B", page, false}, true},
        {"another page", "<< /Type /StructElem /ActualText () /Pg 13 0 R /K 3 >>", {3, "B", page, false}, true},
        {"no explicit type", "<< /ActualText () /Pg 12 0 R /K 3 >>", {3, "B", page, false}, true},
        {"kids by reference", "<< /Type /StructElem /ActualText () /Pg 12 0 R /K 21 0 R >>", {3, "B", page, false},
         true},
    };
    for (const Case& c : cases) {
        FontUse use = use_of(5, "A", 3);  // invisible: only the private-use pass reads the runs
        // The single run from use_of is replaced by the case's run, which carries its own MCID,
        // bytes, page and /ActualText flag.
        use.text_runs = {c.run};
        // Object 20 holds each case's structure element, and object 21 is the array [3] that the
        // last case refers to.
        Lists got = findings({{5, font}, {9, stream_object("", kToUnicode)}, {20, c.structure}, {21, "[3]"}}, {use});
        EXPECT_EQ(got.contains("unicode_pua_actual_text"), c.finding) << c.what;
        if (c.finding) EXPECT_EQ(got["unicode_pua_actual_text"], std::vector<std::string>{pua}) << c.what;
    }
}

// The boundaries of the three private-use ranges: U+E000 to U+F8FF, and planes 15 and 16, each up
// to its code point ending in FFFD. The neighbouring value just outside each range is checked too.
TEST(UnicodeMappings, PrivateUseAreas) {
    for (auto [c, inside] : {std::pair{char32_t{0xDFFF}, false}, {0xE000, true}, {0xF8FF, true}, {0xF900, false},
                             {0xEFFFF, false}, {0xF0000, true}, {0xFFFFD, true}, {0xFFFFE, false},
                             {0x100000, true}, {0x10FFFD, true}, {0x10FFFE, false}})
        EXPECT_EQ(fe::is_private_use(c), inside) << std::hex << static_cast<uint32_t>(c);
}

// ---------------------------------------------------------------------------
// Subset character sets and .notdef of composite fonts

TEST(SubsetSets, RenderedCidsAgainstCidSet) {
    // Octal escapes give the CIDs: "\0\1\0\11" is CID 1 followed by CID 9. Only a subset font
    // whose visibly shown CID is missing from its /CIDSet stream is reported. CID 0 alone, and a
    // single byte that forms no two-byte code, draw nothing.
    const std::string absent = "font object 5 0 has a rendered CID absent from its descriptor /CIDSet";
    struct Case {
        const char* what;
        std::string shown;
        int64_t mode;
        std::string base_font;
        bool finding;
    };
    const Case cases[] = {
        {"CID beyond the set", std::string("\0\1\0\11", 4), 0, "ABCDEF+F", true},
        {"CIDs in the set", std::string("\0\1\0\1", 4), 0, "ABCDEF+F", false},
        {"CID 0 only", std::string("\0\0", 2), 0, "ABCDEF+F", false},
        {"invisible", std::string("\0\11", 2), 3, "ABCDEF+F", false},
        {"not a subset", std::string("\0\11", 2), 0, "F", false},
        {"undecodable", std::string("\0", 1), 0, "ABCDEF+F", false},
    };
    for (const Case& c : cases) {
        // Object 7 is the /CIDSet stream shared by every case; only the base font name, the shown
        // bytes and the mode vary.
        Lists got = findings({{5, type0("/Identity-H")},
                              {7, stream_object("", "\xC0")},
                              {11, cid_font("CIDFontType0", c.base_font, " /FontDescriptor << /CIDSet 7 0 R >>")}},
                             {use_of(5, c.shown, c.mode)});
        EXPECT_EQ(got.contains("cid_subset_cidset"), c.finding) << c.what;
        if (c.finding) EXPECT_EQ(got["cid_subset_cidset"], std::vector<std::string>{absent});
    }
}

// The shown bytes decode to CIDs 5, 0 and 0. The repeated CID 0 still reads as a single message in
// each list, with no "(mixed)".
TEST(SubsetSets, NotdefCidsOfShownBytesAndRuns) {
    Lists got = findings({{5, type0("/Identity-H")}, {11, cid_font("CIDFontType0", "F")}},
                         {use_of(5, std::string("\0\5\0\0\0\0", 6))});
    EXPECT_EQ(got["notdef_glyph"], std::vector<std::string>{"font object 5 0 references the .notdef glyph for a rendered CID"});
    EXPECT_EQ(got["notdef_glyph_pdfua1"],
              std::vector<std::string>{
                  "font object 5 0 references the .notdef glyph from a PDF/UA-1 text showing operator"});
    // Invisible text: only the PDF/UA-1 list, which reads every run.
    got = findings({{5, type0("/Identity-H")}, {11, cid_font("CIDFontType0", "F")}},
                   {use_of(5, std::string("\0\0", 2), 3)});
    EXPECT_FALSE(got.contains("notdef_glyph"));
    EXPECT_TRUE(got.contains("notdef_glyph_pdfua1"));
}

// ---------------------------------------------------------------------------
// Rendered glyphs

TEST(RenderedGlyphs, TrueTypePresenceAndWidths) {
    // Checks the rendered bytes of a simple TrueType font against its embedded program, in both
    // embedding forms. The expected width is the program's advance for 'A' scaled to thousandths
    // of an em, advance * 1000 / unitsPerEm. /Widths values within one unit on either side pass;
    // 1.5 away is reported.
    const std::string ttf = installed_truetype();
    if (ttf.empty()) GTEST_SKIP() << "no installed TrueType font";
    auto program = fe::RawTrueType::parse(ttf);
    ASSERT_TRUE(program && program->units_per_em);
    auto glyph = program->glyph_index('A');
    ASSERT_TRUE(glyph);
    const double width = *program->glyph_hor_advance(*glyph) * 1000.0 / *program->units_per_em;
    // /FirstChar 31 to /LastChar 65 needs 35 widths. Flags 32 marks a nonsymbolic font and 4 a
    // symbolic one, as the font descriptor flag values are defined. An empty `encoding` drops
    // /Encoding altogether.
    auto font = [](const std::string& widths, const std::string& flags = "32", const std::string& encoding =
                                                                                  "/Encoding /WinAnsiEncoding") {
        return "<< /Type /Font /Subtype /TrueType /BaseFont /F " + encoding + " /FirstChar 31 /LastChar 65 "
               "/Widths [" + widths + "] /FontDescriptor << /Flags " + flags + " /FontFile2 7 0 R >> >>";
    };
    auto widths_ending = [](double last) {
        std::string text;
        // 34 zero widths cover bytes 31 to 64, so the value passed in lands on byte 65, 'A'.
        for (int i = 0; i < 34; ++i) text += "0 ";
        return text + std::to_string(last);
    };
    // The expected message prints both widths with three decimals, as the findings print them.
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "font object 5 0 has rendered byte 65 width %.3f in its embedded TrueType "
                  "program but %.3f in /Widths", width, width + 1.5);
    struct Case {
        const char* what;
        std::string font;
        std::string shown;
        Lists expected;
    };
    // Byte 31 has no name in WinAnsiEncoding, and no glyph is found for it. /Widths [0] covers
    // byte 31 only, so byte 65 lies past it and draws no width finding. A symbolic font with
    // WinAnsiEncoding draws no width finding at the 1.5 gap, while one without an encoding does.
    const Case cases[] = {
        {"matching width", font(widths_ending(width)), "AAA", {}},
        {"a unit apart", font(widths_ending(width + 1.0)), "A", {}},
        {"a unit below", font(widths_ending(width - 1.0)), "A", {}},
        {"more than a unit apart", font(widths_ending(width + 1.5)), "A", {{"glyph_width", {buffer}}}},
        {"byte without a name", font(widths_ending(width)), "\x1F",
         {{"truetype_glyph_presence", {"font object 5 0 has no embedded TrueType glyph for rendered byte 31"}}}},
        {"past the widths", font("0"), "A", {}},
        // A symbolic font is read through its cmap subtables: DejaVu has no (3,0) one, so byte 65 is 'A'.
        {"symbolic", font(widths_ending(width + 1.5), "4", ""), "A", {{"glyph_width", {buffer}}}},
        {"symbolic with an encoding", font(widths_ending(width + 1.5), "4"), "A", {}},
    };
    for (const Embedding& e : truetype_embeddings(ttf)) {
        for (const Case& c : cases) {
            // The case fonts name /FontFile2; replaced swaps in the embedding's key, so each case
            // runs against both the bare and the wrapped program.
            Lists got = findings({{5, replaced(c.font, "/FontFile2 ", "/" + e.key + " ")},
                                  {7, stream_object(e.dictionary, e.program)}},
                                 {use_of(5, c.shown)});
            EXPECT_EQ(only(got, {"glyph_width", "truetype_glyph_presence", "notdef", "unembedded"}),
                      reads(c.expected))
                << c.what << " " << e.dictionary;
        }
    }
}

// A Type3 font reaches its glyph procedures through /Differences: byte 65 is /a, 66 is /b, 67 is
// /.notdef, and 68 has no name. Object 7 sets width 500 with d0, and object 8 sets width 0 with
// d1. A /CharProcs entry that is not a stream, such as the integer 9, reads as width 0, and a byte
// with no name draws nothing.
TEST(RenderedGlyphs, Type3ProceduresAndWidths) {
    auto font = [](const std::string& procs, const std::string& widths) {
        return "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
               "/CharProcs << " + procs + " >> /Encoding << /Differences [65 /a /b /.notdef] >> "
               "/FirstChar 65 /LastChar 66 /Widths [" + widths + "] >>";
    };
    const std::string l = "font object 5 0 ";
    struct Case {
        const char* what;
        std::string font;
        std::string shown;
        Lists expected;
    };
    // /Widths 1 against d1's width of 0 is within one unit, so the "d1 width" case passes.
    const Case cases[] = {
        {"d0 width", font("/a 7 0 R", "500 0"), "A", {}},
        {"d0 width differs", font("/a 7 0 R", "502 0"), "A",
         {{"glyph_width", {l + "has rendered Type3 byte 65 width 500.000 in its /CharProc but 502.000 in /Widths"}}}},
        {"d1 width", font("/a 8 0 R", "1 0"), "A", {}},
        {"missing procedure", font("/a 7 0 R", "500 0"), "B",
         {{"type1_glyph_presence", {l + "has no Type3 /CharProcs entry for rendered byte 66"}}}},
        {"not a stream", font("/a 7 0 R /b 9", "500 300"), "B",
         {{"glyph_width", {l + "has rendered Type3 byte 66 width 0.000 in its /CharProc but 300.000 in /Widths"}}}},
        {".notdef", font("/a 7 0 R", "500 0"), "C",
         {{"notdef_glyph", {l + "references the .notdef glyph for a rendered byte"}},
          {"notdef_glyph_pdfua1", {l + "references the .notdef glyph from a PDF/UA-1 text showing operator"}}}},
        {"byte without a name", font("/a 7 0 R", "500 0"), "D", {}},
    };
    for (const Case& c : cases) {
        Lists got = findings({{5, c.font}, {7, stream_object("", "500 0 d0\n")},
                              {8, stream_object("", "0 0 0 0 750 750 d1")}},
                             {use_of(5, c.shown)});
        EXPECT_EQ(only(got, {"glyph_width", "type1_glyph_presence", "notdef"}), reads(c.expected)) << c.what;
    }
}

// The width is the first operand of d0 (two operands) or d1 (six operands) when the procedure
// opens with that operator. Comments and CR separators are skipped. A wrong operand count, a
// non-number, an empty procedure, or any operator before d0 gives no width.
TEST(RenderedGlyphs, Type3ProcedureWidthOperands) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"500 0 d0", 500}, {"0 0 0 0 750 750 d1", 0}, {"% comment line\n250 0 d0", 250},
        {"250.5\r0 d0", 250.5}, {"1 2 d1", std::nullopt}, {"x 0 d0", std::nullopt}, {"", std::nullopt},
        {"q 1 0 0 1 0 0 cm 500 0 d0", std::nullopt},
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(fe::type3_charproc_width(text), width) << text;
}

// Byte 65 is renamed /.notdef and byte 66 /B, so "BAB" reaches .notdef through its middle byte,
// and each list reports it once.
TEST(RenderedGlyphs, NotdefOfSimpleFonts) {
    const std::string l = "font object 5 0 ";
    Lists got = findings({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                              "/Encoding << /Differences [65 /.notdef /B] >> >>"}},
                         {use_of(5, "BAB")});
    EXPECT_EQ(only(got, {"notdef"}),
              (Lists{{"notdef_glyph", {l + "references the .notdef glyph for a rendered byte"}},
                     {"notdef_glyph_pdfua1", {l + "references the .notdef glyph from a PDF/UA-1 text showing operator"}}}));
    // Without a base encoding or any difference, codes have no names to judge.
    got = findings({{5, kHelvetica}}, {use_of(5, "A")});
    EXPECT_EQ(only(got, {"notdef"}), Lists{});
}

// In a composite TrueType font, CIDs under an /Identity map, with no map, or with a null map are
// glyph indexes. Glyph 36's advance, scaled to thousandths, is compared with /W, or else with /DW
// 2000. `beyond` is the glyph count, the first index past the last glyph, and it draws a
// missing-glyph finding.
TEST(RenderedGlyphs, CompositeTrueTypeGlyphs) {
    const std::string ttf = installed_truetype();
    if (ttf.empty()) GTEST_SKIP() << "no installed TrueType font";
    auto program = fe::RawTrueType::parse(ttf);
    ASSERT_TRUE(program && program->glyph_count && program->units_per_em);
    const uint16_t beyond = static_cast<uint16_t>(*program->glyph_count);
    const double width = *program->glyph_hor_advance(36) * 1000.0 / *program->units_per_em;
    char message[160];
    std::snprintf(message, sizeof message,
                  "font object 5 0 has rendered CID 36 width %.3f in its embedded CIDFontType2 program but 2000.000 "
                  "in /DW", width);
    auto descendant = [](const std::string& extra) {
        return "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor << /FontFile2 7 0 R >> " + extra + " >>";
    };
    // The two-byte big-endian code for a CID, as /Identity-H reads it.
    auto cid = [](uint16_t value) { return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; };
    struct Case {
        const char* what;
        std::string descendant;
        std::string shown;
        Lists expected;
    };
    // With the map in object 8, CID 36 draws neither a width finding nor a missing-glyph finding,
    // although /DW 2000 disagrees with the program.
    const Case cases[] = {
        {"matching /W", descendant("/CIDToGIDMap /Identity /DW 2000 /W [36 [" + std::to_string(width) + "]]"),
         cid(36), {}},
        {"/DW differs", descendant("/CIDToGIDMap /Identity /DW 2000"), cid(36), {{"glyph_width", {message}}}},
        {"beyond the glyphs", descendant("/CIDToGIDMap /Identity"), cid(beyond),
         {{"truetype_glyph_presence",
           {"font object 5 0 has no embedded CIDFontType2 glyph for rendered CID " + std::to_string(beyond)}}}},
        {"a unit apart", descendant("/CIDToGIDMap /Identity /W [36 [" + std::to_string(width + 1.0) + "]]"), cid(36),
         {}},
        {"a unit below", descendant("/CIDToGIDMap /Identity /W [36 [" + std::to_string(width - 1.0) + "]]"), cid(36),
         {}},
        {"short map", descendant("/CIDToGIDMap 8 0 R /DW 2000"), cid(36), {}},
        // Without a map, or with a null one, CIDs are glyph indexes.
        {"no map", descendant("/DW 2000"), cid(36), {{"glyph_width", {message}}}},
        {"null map", descendant("/CIDToGIDMap null /DW 2000"), cid(36), {{"glyph_width", {message}}}},
        {"no map, matching /W", descendant("/DW 2000 /W [36 [" + std::to_string(width) + "]]"), cid(36), {}},
        {"no map, beyond the glyphs", descendant(""), cid(beyond),
         {{"truetype_glyph_presence",
           {"font object 5 0 has no embedded CIDFontType2 glyph for rendered CID " + std::to_string(beyond)}}}},
    };
    for (const Embedding& e : truetype_embeddings(ttf)) {
        for (const Case& c : cases) {
            Lists got = findings({{5, type0("/Identity-H")}, {7, stream_object(e.dictionary, e.program)},
                                  {8, stream_object("", "\0\1")},
                                  {11, replaced(c.descendant, "/FontFile2 ", "/" + e.key + " ")}},
                                 {use_of(5, c.shown)});
            EXPECT_EQ(only(got, {"glyph_width", "truetype_glyph_presence"}), reads(c.expected))
                << c.what << " " << e.dictionary;
        }
    }
}

// The width printed as the findings print it.
std::string three(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
    return buffer;
}

TEST(RenderedGlyphs, Type1NamesPresenceAndWidths) {
    namespace ff = lumret::font_fixtures;
    // The installed Type 1 font is optional. The width map read from it must give 'A' 667 and
    // define .notdef, or the cases below would not hold.
    const std::string pfa = ff::read_file(ff::kNimbusSansType1);
    if (pfa.empty()) GTEST_SKIP() << "no installed Type 1 font";
    const std::map<std::string, double> widths = fe::type1_width_map(pfa);
    ASSERT_EQ(widths.at("A"), 667);
    ASSERT_TRUE(widths.contains(".notdef"));
    auto font = [](const std::string& encoding, const std::string& widths) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular " + encoding +
               " /FirstChar 65 /LastChar 66 /Widths [" + widths + "] /FontDescriptor << /Flags 32 /FontFile 7 0 R >> >>";
    };
    const std::string l = "font object 5 0 ";
    auto width_finding = [&](int b, double program, double dictionary) {
        return l + "has rendered byte " + std::to_string(b) + " width " + three(program) +
               " in its embedded Type1 program but " + three(dictionary) + " in /Widths";
    };
    struct Case {
        const char* what;
        std::string font;
        std::string shown;
        Lists expected;
    };
    // Without /Encoding, the program's own encoding names the bytes. A byte below /FirstChar
    // counts as /Widths 0 against the program's width for space. A name the program lacks draws a
    // missing-glyph finding and a program width of 0. Byte 197 under WinAnsiEncoding is Aring.
    const Case cases[] = {
        {"names from the program's own StandardEncoding", font("", "667 667"), "ABAB", {}},
        {"a unit apart", font("", "667 668"), "B", {}},
        {"a unit below", font("", "667 666"), "B", {}},
        {"more than a unit apart", font("", "667 668.5"), "B", {{"glyph_width", {width_finding(66, 667, 668.5)}}}},
        // Outside /Widths the dictionary width counts as 0.
        {"below /FirstChar", font("", "667 667"), " ",
         {{"glyph_width", {width_finding(32, widths.at("space"), 0)}}}},
        {"a name the program lacks", font("/Encoding << /Differences [65 /zzz] >>", "667 667"), "A",
         {{"type1_glyph_presence", {l + "has no embedded Type1 glyph for rendered byte 65"}},
          {"glyph_width", {width_finding(65, 0, 667)}}}},
        {"a base encoding's name", font("/Encoding /WinAnsiEncoding", "667 667"), "\xC5",
         {{"glyph_width", {width_finding(197, widths.at("Aring"), 0)}}}},
        // No encoding names byte 1: it is .notdef, which the program defines.
        {"a byte no encoding names", font("", "667 667"), "\x01",
         {{"notdef_glyph", {l + "references the .notdef glyph for a rendered byte"}}}},
        // Found by the check of shown bytes and by this one: the sorting keeps one.
        {".notdef by name", font("/Encoding << /Differences [65 /.notdef] >>", "667 667"), "A",
         {{"notdef_glyph", {l + "references the .notdef glyph for a rendered byte"}},
          {"glyph_width", {width_finding(65, widths.at(".notdef"), 667)}}}},
    };
    for (const Case& c : cases) {
        Lists got = findings({{5, c.font}, {7, stream_object("", pfa)}}, {use_of(5, c.shown)});
        // The PDF/UA-1 .notdef list is dropped, because these cases are about the rendered-byte
        // checks.
        got.erase("notdef_glyph_pdfua1");
        Lists expected = c.expected;
        // Byte 1 is .notdef and has /Widths 0 outside the range. A width finding is therefore also
        // expected whenever the installed program's .notdef width lies more than one unit from 0.
        if (std::string(c.what) == "a byte no encoding names" && std::fabs(widths.at(".notdef")) > 1)
            expected["glyph_width"] = {width_finding(1, widths.at(".notdef"), 0)};
        EXPECT_EQ(only(got, {"glyph_width", "type1_glyph_presence", "notdef_glyph"}), reads(expected)) << c.what;
    }
}

// The width findings of a Type 1 font (object 5, its program object 7)
// whose two codes from `first` are named `names` and have /Widths `widths`,
// both codes shown.
Lists type1_width_findings(const std::string& program, int first, const std::string& names,
                           const std::string& widths) {
    // Flags 4 makes the font symbolic. /Differences names the two codes starting at `first`, and
    // /FirstChar and /LastChar cover exactly those two codes.
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Fixture /Encoding << /Differences [" +
                             std::to_string(first) + " " + names + "] >> /FirstChar " + std::to_string(first) +
                             " /LastChar " + std::to_string(first + 1) + " /Widths [" + widths +
                             "] /FontDescriptor << /Flags 4 /FontFile 7 0 R >> >>";
    // The two shown bytes are the codes `first` and `first + 1`.
    const std::string shown{static_cast<char>(first), static_cast<char>(first + 1)};
    Lists got = findings({{5, font}, {7, stream_object("", program)}}, {use_of(5, shown)});
    return only(got, {"glyph_width", "type1_glyph_presence", "unembedded_fonts"});
}

// A program whose widths are computed with div, as Latin Modern's are:
// /Widths rounded as pdfTeX writes them agree.
TEST(RenderedGlyphs, Type1WidthsComputedWithDiv) {
    namespace ff = lumret::font_fixtures;
    // Each charstring pushes a side bearing and a width for hsbw. For colon, 3495 14 div gives
    // 249.642857, printed as 249.643, so /Widths 249.6 passes and 251 is 1.357 away. For beta,
    // 2987 100 div is the side bearing and the width is 565, so 566.5 is 1.5 away.
    auto n = ff::type1_number;
    const std::string end = ff::kType1Endchar;
    const std::string program = ff::type1_program(
        {{".notdef", n(0) + n(500) + ff::kType1Hsbw + end},
         {"colon", n(84) + n(3495) + n(14) + ff::kType1Div + ff::kType1Hsbw + end},
         {"beta", n(2987) + n(100) + ff::kType1Div + n(565) + ff::kType1Hsbw + end}});
    const std::pair<std::string, Lists> cases[] = {
        {"249.6 565", {}},
        {"251 565", {{"glyph_width", {"font object 5 0 has rendered byte 58 width 249.643 in its embedded Type1 "
                                      "program but 251.000 in /Widths"}}}},
        {"249.6 566.5", {{"glyph_width", {"font object 5 0 has rendered byte 59 width 565.000 in its embedded Type1 "
                                          "program but 566.500 in /Widths"}}}},
    };
    for (const auto& [widths, expected] : cases)
        EXPECT_EQ(type1_width_findings(program, 58, "/colon /beta", widths), reads(expected)) << widths;
}

// A program in 2048 units per em whose glyphs keep hsbw in a subroutine, as
// FontForge writes some: /Widths in thousandths agree.
TEST(RenderedGlyphs, Type1WidthsFromSubroutinesInTheFontMatrixUnits) {
    namespace ff = lumret::font_fixtures;
    // The FontMatrix scale 0.00048828125 is 1/2048, so widths in program units scale by 1000/2048.
    // Glyph A's 1650 units become 805.664 thousandths, and glyph B's 1200 units become 585.938.
    auto n = ff::type1_number;
    auto e = [](const std::string& plain) { return ff::type1_encrypt(plain, 4330); };
    const std::string end = ff::kType1Endchar;
    // The last argument lists the subroutines: 0 ends the charstring, and 1 runs hsbw and returns.
    // A's "1 callsubr" therefore takes its width from subroutine 1.
    const std::string program = ff::type1_program_encrypted(
        {{".notdef", e(n(0) + n(1024) + ff::kType1Hsbw + end)},
         {"A", e(n(1) + ff::kType1Callsubr + end)},
         {"B", e(n(0) + n(1200) + ff::kType1Hsbw + end)}},
        "%!PS-AdobeFont-1.0: Fixture 001.000\n/FontMatrix [0.00048828125 0 0 0.00048828125 0 0] readonly def", {},
        {e(end), e(n(20) + n(1650) + ff::kType1Hsbw + ff::kType1Return)});
    const std::pair<std::string, Lists> cases[] = {
        {"805.7 585.9", {}},
        {"1650 585.9", {{"glyph_width", {"font object 5 0 has rendered byte 65 width 805.664 in its embedded Type1 "
                                         "program but 1650.000 in /Widths"}}}},
        {"805.7 1200", {{"glyph_width", {"font object 5 0 has rendered byte 66 width 585.938 in its embedded Type1 "
                                         "program but 1200.000 in /Widths"}}}},
    };
    for (const auto& [widths, expected] : cases)
        EXPECT_EQ(type1_width_findings(program, 65, "/A /B", widths), reads(expected)) << widths;
}

TEST(RenderedGlyphs, Type1cNamesPresenceAndWidths) {
    namespace ff = lumret::font_fixtures;
    // The CFF program is cut from an installed OpenType file. The cases run over the bare program
    // under /Subtype /Type1C and over that same OpenType file under /OpenType.
    const std::string otf = ff::read_file(ff::kNimbusSansOpenType);
    const std::string cff = ff::cff_of_open_type(otf);
    if (cff.empty()) GTEST_SKIP() << "no installed OpenType CFF font";
    auto font = [](const std::string& encoding, const std::string& widths) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular " + encoding +
               " /FirstChar 65 /LastChar 66 /Widths [" + widths + "] /FontDescriptor << /Flags 32 /FontFile3 7 0 R >> >>";
    };
    const std::string l = "font object 5 0 ";
    struct Case {
        const char* what;
        std::string font;
        std::string shown;
        Lists expected;
    };
    // The program's advances for A and B are 667 units. Byte 67 lies past /LastChar 66 and draws
    // nothing. /zzz draws only the missing-glyph finding, unlike the Type 1 program, which also
    // reports a width of 0 for it.
    const Case cases[] = {
        {"names from the base encoding", font("/Encoding /WinAnsiEncoding", "667 667"), "AB", {}},
        // 667 units under the FontMatrix's 0.001 are 667 thousandths exactly.
        {"a unit apart", font("/Encoding /WinAnsiEncoding", "667 668"), "B", {}},
        {"a unit below", font("/Encoding /WinAnsiEncoding", "667 666"), "B", {}},
        {"more than a unit apart", font("/Encoding /WinAnsiEncoding", "667 668.5"), "B",
         {{"glyph_width", {l + "has rendered byte 66 width 667.000 in its embedded Type1C program but 668.500 in /Widths"}}}},
        {"past /Widths", font("/Encoding /WinAnsiEncoding", "667 667"), "C", {}},
        {"a name the program lacks", font("/Encoding << /Differences [65 /zzz] >>", "667 667"), "A",
         {{"type1_glyph_presence", {l + "has no embedded Type1C glyph for rendered byte 65"}}}},
        // Once from the shown bytes, once more behind the sorted part from the
        // program check, which goes on to the width of glyph 0.
        {".notdef by name", font("/Encoding << /Differences [65 /.notdef] >>", "667 667"), "A",
         {{"notdef_glyph", {l + "references the .notdef glyph for a rendered byte",
                            l + "references the .notdef glyph for a rendered byte"}},
          {"glyph_width", {l + "has rendered byte 65 width 278.000 in its embedded Type1C program but 667.000 in /Widths"}}}},
    };
    for (const Embedding& e : cff_embeddings("Type1C", cff, otf)) {
        for (const Case& c : cases) {
            Lists got = findings({{5, c.font}, {7, stream_object(e.dictionary, e.program)}}, {use_of(5, c.shown)});
            // The PDF/UA-1 .notdef list plays no part in these cases.
            got.erase("notdef_glyph_pdfua1");
            EXPECT_EQ(only(got, {"glyph_width", "type1_glyph_presence", "notdef_glyph", "unembedded"}),
                      reads(c.expected))
                << c.what << " " << e.dictionary;
        }
    }
}

// A CID-keyed build and a name-keyed build of the same three glyphs. When CID 0 and CID 1 are
// shown together, the width finding names CID 1 alone; CID 0's 250 against /DW 1000 is not
// reported.
TEST(RenderedGlyphs, CompositeCffGlyphs) {
    namespace ff = lumret::font_fixtures;
    ff::CidCff program;
    const std::string w500 = std::string("\xf8\x88", 2) + "\x0e";  // width operand 500, endchar
    program.charstrings = {"\x0e", w500, "\x0e"};                   // CIDs 0 to 2, widths 250, 500, 250
    program.fd_ranges = {{0, 0}};
    program.private_widths = {{250, 0}};
    program.cid_keyed = true;
    const std::string cid_keyed = program.build();
    program.cid_keyed = false;
    const std::string name_keyed = program.build();
    auto descendant = [](const std::string& extra) {
        return "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor << /FontFile3 7 0 R >> " + extra + " >>";
    };
    auto cid = [](uint16_t value) { return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; };
    const std::string l = "font object 5 0 ";
    struct Case {
        const char* what;
        std::string descendant;
        std::string program;
        std::string shown;
        Lists expected;
    };
    // Without /W and /DW, the CIDFont has no dictionary width to compare, so the "no dictionary
    // width" case draws nothing, just as a missing /DW gives no width in WidthsOfCidFonts. CID 7
    // has no glyph in either build.
    const Case cases[] = {
        {"matching /W", descendant("/W [1 [500]] /DW 1000"), cid_keyed, cid(1), {}},
        {"/DW differs", descendant("/W [1 [500]] /DW 1000"), cid_keyed, cid(2),
         {{"glyph_width", {l + "has rendered CID 2 width 250.000 in its embedded CIDFontType0C program but 1000.000 "
                               "in /W or /DW"}}}},
        {"no dictionary width", descendant(""), cid_keyed, cid(2), {}},
        {"no glyph carries the CID", descendant("/DW 250"), cid_keyed, cid(7),
         {{"truetype_glyph_presence", {l + "has no embedded CIDFontType0C glyph for rendered CID 7"}}}},
        // Once from the shown bytes and once from this check, after the sorting.
        {"CID 0", descendant("/DW 1000"), cid_keyed, cid(0) + cid(1),
         {{"notdef_glyph", {l + "references the .notdef glyph for a rendered CID",
                            l + "references the .notdef glyph for a rendered CID"}},
          {"notdef_glyph_pdfua1", {l + "references the .notdef glyph from a PDF/UA-1 text showing operator"}},
          {"glyph_width", {l + "has rendered CID 1 width 500.000 in its embedded CIDFontType0C program but 1000.000 "
                               "in /W or /DW"}}}},
        // A program that is not CID-keyed: the CID is the glyph index, for
        // the glyph and for its width.
        {"not CID-keyed", descendant("/DW 500"), name_keyed, cid(1), {}},
        {"not CID-keyed, /DW differs", descendant("/DW 1000"), name_keyed, cid(1) + cid(2),
         {{"glyph_width", {l + "has rendered CID 1 width 500.000 in its embedded CIDFontType0C program but 1000.000 "
                               "in /W or /DW",
                           l + "has rendered CID 2 width 250.000 in its embedded CIDFontType0C program but 1000.000 "
                               "in /W or /DW"}}}},
        {"not CID-keyed, past the last glyph", descendant("/DW 250"), name_keyed, cid(3),
         {{"truetype_glyph_presence", {l + "has no embedded CIDFontType0C glyph for rendered CID 3"}}}},
    };
    for (const Case& c : cases) {
        // The embeddings depend on each case's program, so they are built inside the case loop. No
        // `otf` is passed, so the wrapped form is the one-table file.
        for (const Embedding& e : cff_embeddings("CIDFontType0C", c.program)) {
            Lists got = findings({{5, type0("/Identity-H")}, {7, stream_object(e.dictionary, e.program)},
                                  {11, c.descendant}},
                                 {use_of(5, c.shown)});
            EXPECT_EQ(only(got, {"glyph_width", "truetype_glyph_presence", "notdef_glyph"}), reads(c.expected))
                << c.what << " " << e.dictionary;
        }
    }
}

// A CFF advance of 576 units under the FontMatrix 0.001, in a CID-keyed and
// a name-keyed program, bare and in an OpenType file: /W one unit away
// passes on either side, as it does for every other kind of program.
TEST(RenderedGlyphs, CffWidthsAUnitApartPassBothWays) {
    namespace ff = lumret::font_fixtures;
    // Charstring 1 carries width 576 and charstring 0 none. The cases put /W at 575 and 577,
    // exactly one unit off, and at 574.5 and 577.5, just past it.
    ff::CidCff program;
    program.charstrings = {"\x0e", std::string("\xf8\xd4", 2) + "\x0e"};  // width operand 576, endchar
    program.fd_ranges = {{0, 0}};
    program.private_widths = {{0, 0}};
    const std::pair<std::string, Lists> cases[] = {
        {"576", {}},
        {"575", {}},
        {"577", {}},
        {"574.5", {{"glyph_width", {"font object 5 0 has rendered CID 1 width 576.000 in its embedded CIDFontType0C "
                                    "program but 574.500 in /W or /DW"}}}},
        {"577.5", {{"glyph_width", {"font object 5 0 has rendered CID 1 width 576.000 in its embedded CIDFontType0C "
                                    "program but 577.500 in /W or /DW"}}}},
    };
    for (bool cid_keyed : {true, false}) {
        // The same fixture object is rebuilt with its keying flipped, so both builds carry
        // identical charstrings.
        program.cid_keyed = cid_keyed;
        for (const Embedding& e : cff_embeddings("CIDFontType0C", program.build())) {
            for (const auto& [width, expected] : cases) {
                const std::string descendant =
                    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor << /FontFile3 7 0 R >> /W [1 [" + width +
                    "]] >>";
                Lists got = findings({{5, type0("/Identity-H")}, {7, stream_object(e.dictionary, e.program)},
                                      {11, descendant}},
                                     {use_of(5, std::string("\0\1", 2))});
                EXPECT_EQ(only(got, {"glyph_width"}), reads(expected))
                    << width << " " << e.dictionary << (cid_keyed ? " CID-keyed" : " name-keyed");
            }
        }
    }
}

// The programs under tests/data/cff (see make_cff_fixtures.py there) as
// CIDFontType0C and Type1C font files, with /W and /Widths from their 'hmtx'
// advances: no width finding and no missing glyph.
TEST(RenderedGlyphs, CffWidthsOfRealPrograms) {
    namespace ff = lumret::font_fixtures;
    // The library serves only the test's own reading of CIDs and glyph names; the inspection is
    // given nothing but the font file bytes.
    auto library = cff::Library::create();
    ASSERT_TRUE(library);
    const std::string l = "font object 5 0 ";
    auto cid = [](uint32_t value) { return std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}; };
    auto descendant = [](const std::string& widths) {
        return "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor << /FontFile3 7 0 R >> /W [" + widths + "] >>";
    };
    struct Program {
        std::string bytes;
        std::vector<std::pair<uint32_t, uint16_t>> cid_advances;  // glyphs 1 and up
        std::string otf;  // the OpenType file that holds it
    };
    // Reads a fixture from the source tree and keeps both its CFF table and the OpenType file.
    // Each glyph from 1 up is paired with its CID and its 'hmtx' advance; the CID is the charset's
    // for a CID-keyed program and the glyph index otherwise. Glyph 0 is left out, so .notdef is
    // never shown.
    auto program = [&](const char* file, bool cid_keyed) {
        const std::string otf = ff::read_file((std::string(LUMRET_SOURCE_DIR) + "/tests/data/cff/" + file).c_str());
        Program p{ff::cff_of_open_type(otf), {}, otf};
        auto metrics = fe::RawTrueType::parse(otf);
        auto face = cff::Face::open(*library, p.bytes);
        EXPECT_TRUE(metrics && face && face->is_cid_keyed() == cid_keyed) << file;
        // The advances come from the OpenType metrics rather than from the CFF, so the
        // inspection's CFF reading is compared with an independent source.
        for (uint32_t glyph = 1; face && metrics && glyph < metrics->glyph_count.value_or(0); ++glyph)
            p.cid_advances.emplace_back(cid_keyed ? face->cid_of_glyph(glyph).value_or(0) : glyph,
                                        metrics->glyph_hor_advance(uint16_t(glyph)).value_or(0));
        return p;
    };
    const Program noto = program("noto_sans_cjk_jp_subset.otf", true);
    const Program moveto = program("moveto_first.otf", false);
    // These counts pin the fixtures; a different file would change the CIDs that the cases name.
    ASSERT_EQ(noto.cid_advances.size(), 37u);
    ASSERT_EQ(moveto.cid_advances.size(), 15u);
    // Shows every CID once and writes one /W entry per CID, with the entry for `changed_cid` two
    // units off. A `changed_cid` of 0 changes nothing, since glyph 0 is never listed.
    auto shown_and_widths = [&](const Program& p, uint32_t changed_cid) {
        std::pair<std::string, std::string> out;
        for (const auto& [c, advance] : p.cid_advances) {
            out.first += cid(c);
            out.second += std::to_string(c) + " [" + std::to_string(advance + (c == changed_cid ? 2 : 0)) + "] ";
        }
        return out;
    };
    struct Case {
        const char* what;
        const Program* program;
        uint32_t changed_cid;  // its /W entry two units off
        Lists expected;
    };
    const Case cases[] = {
        {"Noto Sans CJK JP subset", &noto, 0, {}},
        {"Noto Sans CJK JP subset, CID 16717 two units off", &noto, 16717,
         {{"glyph_width", {l + "has rendered CID 16717 width 1000.000 in its embedded CIDFontType0C program but "
                               "1002.000 in /W or /DW"}}}},
        {"name-keyed program: CIDs are glyph indexes", &moveto, 0, {}},
        {"name-keyed program, glyph 13 two units off", &moveto, 13,
         {{"glyph_width", {l + "has rendered CID 13 width 812.000 in its embedded CIDFontType0C program but "
                               "814.000 in /W or /DW"}}}},
    };
    for (const Case& c : cases) {
        const auto [shown, widths] = shown_and_widths(*c.program, c.changed_cid);
        for (const Embedding& e : cff_embeddings("CIDFontType0C", c.program->bytes, c.program->otf)) {
            Lists got = findings({{5, type0("/Identity-H")}, {7, stream_object(e.dictionary, e.program)},
                                  {11, descendant(widths)}},
                                 {use_of(5, shown)});
            EXPECT_EQ(only(got, {"glyph_width", "truetype_glyph_presence", "notdef_glyph"}), reads(c.expected))
                << c.what << " " << e.dictionary;
        }
    }
    // The name-keyed program as a Type1C font: bytes 65 and up name its glyphs 1 and up.
    std::string names, widths, shown;
    // The name-keyed program is reused as a Type 1 font. /Differences gives bytes 65 and up the
    // glyph names in glyph order, and /LastChar 79 is 64 + 15, the last of the 15 glyphs.
    auto face = cff::Face::open(*library, moveto.bytes);
    ASSERT_TRUE(face);
    for (const auto& [glyph, advance] : moveto.cid_advances) {
        names += "/" + face->glyph_name(glyph).value_or("");
        widths += std::to_string(advance) + " ";
        // Glyph 1 is byte 65, 'A'.
        shown += char(64 + glyph);
    }
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /MovetoFirst /Encoding << /Differences [65 " +
                             names + "] >> /FirstChar 65 /LastChar 79 /Widths [" + widths +
                             "] /FontDescriptor << /Flags 4 /FontFile3 7 0 R >> >>";
    for (const Embedding& e : cff_embeddings("Type1C", moveto.bytes, moveto.otf)) {
        Lists got = findings({{5, font}, {7, stream_object(e.dictionary, e.program)}}, {use_of(5, shown)});
        EXPECT_EQ(only(got, {"glyph_width", "type1_glyph_presence", "notdef_glyph"}), Lists{}) << e.dictionary;
    }
}

// A Type 1 subset whose program is the name-keyed CFF of moveto_first.otf,
// bare or in its OpenType file: /CharSet and /Widths judged against it.
TEST(RenderedGlyphs, Type1SubsetOfCffProgram) {
    namespace ff = lumret::font_fixtures;
    const std::string otf =
        ff::read_file((std::string(LUMRET_SOURCE_DIR) + "/tests/data/cff/moveto_first.otf").c_str());
    const std::string cff = ff::cff_of_open_type(otf);
    auto library = cff::Library::create();
    ASSERT_TRUE(library);
    auto face = cff::Face::open(*library, cff);
    ASSERT_TRUE(face);
    auto metrics = fe::RawTrueType::parse(otf);
    ASSERT_TRUE(metrics);
    // Bytes 65 and up show glyphs 1 and up; every name is in the /CharSet.
    std::string names, widths, off_widths, shown;
    // The names of all the glyphs go into /Differences from byte 65. Glyph 1's name comes first,
    // so removing it from /CharSet leaves out a glyph that is shown.
    for (uint16_t glyph = 1; glyph < face->glyph_count(); ++glyph) {
        names += "/" + face->glyph_name(glyph).value_or("");
        const uint16_t advance = metrics->glyph_hor_advance(glyph).value_or(0);
        widths += std::to_string(advance) + " ";
        // Only glyph 1's width is moved, by 300, which turns its 250 into 550.
        off_widths += std::to_string(advance + (glyph == 1 ? 300 : 0)) + " ";
        shown += char(64 + glyph);
    }
    ASSERT_EQ(shown.size(), 15u);
    ASSERT_TRUE(names.starts_with("/hmoveto_width/"));
    auto font = [&](const std::string& charset, const std::string& widths) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MovetoFirst /Encoding << /Differences [65 " + names +
               "] >> /FirstChar 65 /LastChar 79 /Widths [" + widths +
               "] /FontDescriptor << /Flags 4 /CharSet (" + charset + ") /FontFile3 7 0 R >> >>";
    };
    const std::string l = "font object 5 0 ";
    struct Case {
        const char* what;
        std::string font;
        Lists expected;
    };
    // A /CharSet missing a shown name draws both the rendered-glyph finding and the PDF/UA-1
    // finding. A /CharSet with an extra name that the program lacks draws only the PDF/UA-1
    // finding.
    const Case cases[] = {
        {"complete /CharSet, matching /Widths", font(names, widths), {}},
        {"/Widths 300 off", font(names, off_widths),
         {{"glyph_width", {l + "has rendered byte 65 width 250.000 in its embedded Type1C program but 550.000 in "
                               "/Widths"}}}},
        {"/CharSet without a shown glyph", font(replaced(names, "/hmoveto_width", ""), widths),
         {{"type1_subset_charset", {l + "has a rendered Type1 glyph absent from its descriptor /CharSet"}},
          {"type1_charset_pdfua1", {l + "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"}}}},
        {"/CharSet with a glyph the program lacks", font(names + "/zzz", widths),
         {{"type1_charset_pdfua1", {l + "has a descriptor /CharSet that omits a glyph from its embedded Type1 program"}}}},
    };
    for (const Embedding& e : cff_embeddings("Type1C", cff, otf)) {
        for (const Case& c : cases) {
            Lists got = findings({{5, c.font}, {7, stream_object(e.dictionary, e.program)}}, {use_of(5, shown)});
            // The "type1_" prefix keeps the subset, PDF/UA-1 /CharSet and glyph-presence lists
            // together.
            EXPECT_EQ(only(got, {"glyph_width", "type1_", "notdef_glyph", "unembedded"}), reads(c.expected))
                << c.what << " " << e.dictionary;
        }
    }
}

// A Type1 font needs no ToUnicode when its glyph names all come from one known set, either the
// Latin names or the Symbol font's names. A subset is judged by its /CharSet. A font without a
// subset tag is judged by the names of its shown bytes, whatever its /CharSet lists.
TEST(UnicodeMappings, Type1GlyphNamesOfKnownMeaning) {
    struct Case {
        const char* what;
        std::string font;
        bool exempt;
    };
    auto type1 = [](const std::string& extra) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+F /Encoding << /Differences [65 /A /alpha] >> " +
               extra + " >>";
    };
    // Bytes 65 and 66 are shown; the /CharSet cases show names of both sets.
    auto shown = [](const std::string& names) {
        return "<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding << /Differences [65 " + names + "] >> >>";
    };
    const Case cases[] = {
        {"standard CharSet", type1("/FontDescriptor << /CharSet (/A/B/AE) >>"), true},
        // Names that StandardEncoding lacks and the other Latin encodings have.
        {"CharSet with MacRoman and WinAnsi names", type1("/FontDescriptor << /CharSet (/A/Aring/eacute) >>"),
         true},
        {"CharSet with WinAnsi names", type1("/FontDescriptor << /CharSet (/A/registered/trademark) >>"), true},
        {"CharSet with a PDFDocEncoding name", type1("/FontDescriptor << /CharSet (/A/minus/odieresis) >>"), true},
        {"CharSet with a name outside both sets", type1("/FontDescriptor << /CharSet (/A/uni2200) >>"), false},
        {"CharSet with a MacExpert name", type1("/FontDescriptor << /CharSet (/A/Asmall) >>"), false},
        {"Symbol CharSet", type1("/FontDescriptor << /CharSet (/alpha/space) >>"), true},
        {"Symbol CharSet with names of the whole Symbol font",
         type1("/FontDescriptor << /CharSet (/integral/minus/braceex/omega1) >>"), true},
        {"CharSet mixing the two sets", type1("/FontDescriptor << /CharSet (/A/integral) >>"), false},
        // The shown names suffice whatever else the /CharSet lists.
        {"CharSet with a foreign name, Symbol names shown",
         "<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding << /Differences [65 /alpha /space] >> "
         "/FontDescriptor << /CharSet (/alpha/space/uni2200) >> >>", true},
        {"CharSet with a foreign name, Latin names shown",
         "<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding << /Differences [65 /A /eacute] >> "
         "/FontDescriptor << /CharSet (/A/eacute/ffi) >> >>", true},
        {"CharSet with a foreign name, names of both sets shown",
         type1("/FontDescriptor << /CharSet (/A/alpha/ffi) >>"), false},
        {"empty CharSet, standard names shown",
         "<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding << /Differences [65 /A /eacute] >> "
         "/FontDescriptor << /CharSet () >> >>", true},
        {"shown Symbol names", shown("/alpha /space"), true},
        {"shown names of the whole Symbol font", shown("/integral /therefore"), true},
        {"shown Latin names", shown("/eacute /minus"), true},
        {"shown name outside both sets", shown("/eacute /uni2200"), false},
        {"shown names of both sets", type1(""), false},
        {"no shown names", "<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding << /Differences [] >> >>", false},
    };
    for (const Case& c : cases) {
        // Bytes 65 and 66 are shown in every case.
        Lists got = findings({{5, c.font}}, {use_of(5, "AB")});
        EXPECT_EQ(!got.contains("unicode_mapping"), c.exempt) << c.what;
    }
}

// The /FontFile3 holds no readable font, yet the shown byte, named /C, is still judged against
// /CharSet (/A/B) and reported as absent.
TEST(SubsetSets, Type1CharSetAgainstUsableProgram) {
    // No usable program: a CharSet cannot be judged against it.
    Lists got = findings({{5, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+F /FirstChar 65 /LastChar 65 "
                              "/Widths [500] /Encoding << /Differences [65 /C] >> "
                              "/FontDescriptor << /CharSet (/A/B) /FontFile3 7 0 R >> >>"},
                          {7, stream_object("/Subtype /OpenType", "not a font")}},
                         {use_of(5, "A")});
    EXPECT_EQ(only(got, {"type1_subset_charset"}),
              (Lists{{"type1_subset_charset", {"font object 5 0 has a rendered Type1 glyph absent from its descriptor "
                                               "/CharSet"}}}));
}

// Only invisible, empty text is shown, so any finding can come only from the PDF/UA-1 check over
// the whole program, which requires every CID the program holds to be in /CIDSet. Under /Identity,
// every glyph of the program counts as a CID.
TEST(SubsetSets, ProgramCidsAgainstCidSet) {
    const std::string ttf = installed_truetype();
    if (ttf.empty()) GTEST_SKIP() << "no installed TrueType font";
    const std::string missing = "font object 5 0 does not identify every CID present in its embedded font program";
    auto descendant = [](const std::string& map) {
        return "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+F /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Identity) /Supplement 0 >> /FontDescriptor << /FontFile2 7 0 R /CIDSet 8 0 R >> " + map +
               " >>";
    };
    struct Case {
        const char* what;
        std::string descendant;
        bool finding;
    };
    const Case cases[] = {
        {"identity map over many glyphs", descendant("/CIDToGIDMap /Identity"), true},
        // CID 1 maps to glyph 0 and CID 2 past the glyphs: neither is required.
        {"table of unused glyphs", descendant("/CIDToGIDMap 9 0 R"), false},
        // Without a map the program's CIDs are not told (the map's own rule
        // fails): no finding, although its glyphs are checked as Identity.
        {"no map", descendant(""), false},
    };
    for (const Embedding& e : truetype_embeddings(ttf)) {
        for (const Case& c : cases) {
            // Object 8 is the /CIDSet stream, and object 9 is the table map described in the case
            // above.
            Lists got = findings({{5, type0("/Identity-H")}, {7, stream_object(e.dictionary, e.program)},
                                  {8, stream_object("", "\xFF")},
                                  {9, stream_object("", std::string("\0\0\0\0\xFF\xFF", 6))},
                                  {11, replaced(c.descendant, "/FontFile2 ", "/" + e.key + " ")}},
                                 {use_of(5, "", 3)});
            EXPECT_EQ(got.contains("cid_subset_cidset_pdfua1"), c.finding) << c.what << " " << e.dictionary;
            if (c.finding) {
                EXPECT_EQ(got["cid_subset_cidset_pdfua1"], std::vector<std::string>{missing});
            }
        }
    }
}

// The CIDs of a CFF program: those its charset gives a CID-keyed one, the
// glyph indexes of a name-keyed one. The PDF/UA-1 pass wants each in the
// CIDSet; the rendered-CID pass wants each shown one.
TEST(SubsetSets, CffProgramCidsAgainstCidSet) {
    namespace ff = lumret::font_fixtures;
    // Three glyphs that carry no width operator. The CID-keyed build gives them the CIDs noted
    // below; the name-keyed build uses glyph indexes 0 to 2.
    ff::CidCff program;
    program.charstrings = {"\x0e", "\x0e", "\x0e"};  // glyphs 0 to 2
    program.fd_ranges = {{0, 0}};
    program.private_widths = {{250, 0}};
    const std::string cid_keyed = program.build();  // CIDs 1 and 2
    program.cid_keyed = false;
    const std::string name_keyed = program.build();
    const std::string l = "font object 5 0 ";
    const std::string program_cid = l + "does not identify every CID present in its embedded font program";
    const std::string rendered_cid = l + "has a rendered CID absent from its descriptor /CIDSet";
    struct Case {
        const char* what;
        std::string program;
        std::string cid_set;
        std::string shown;
        Lists expected;
    };
    // Glyph 0 need not be in /CIDSet, as the name-keyed case without CID 0 shows by passing.
    // Showing a glyph that is missing from the set adds the rendered-CID finding to the
    // program-wide one.
    const Case cases[] = {
        {"CID-keyed, every CID", cid_keyed, "\xE0", std::string("\0\2", 2), {}},
        {"CID-keyed, CID 2 absent", cid_keyed, "\xC0", std::string("\0\1", 2),
         {{"cid_subset_cidset_pdfua1", {program_cid}}}},
        {"name-keyed, every glyph", name_keyed, "\xE0", std::string("\0\1\0\2", 4), {}},
        {"name-keyed, CID 0 absent", name_keyed, "\x60", std::string("\0\1", 2), {}},
        {"name-keyed, glyph 2 absent", name_keyed, "\xC0", std::string("\0\1", 2),
         {{"cid_subset_cidset_pdfua1", {program_cid}}}},
        {"name-keyed, shown glyph 2 absent", name_keyed, "\xC0", std::string("\0\2", 2),
         {{"cid_subset_cidset", {rendered_cid}}, {"cid_subset_cidset_pdfua1", {program_cid}}}},
    };
    const std::string descendant = "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+F /CIDSystemInfo "
                                   "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 250 "
                                   "/FontDescriptor << /FontFile3 7 0 R /CIDSet 8 0 R >> >>";
    for (const Case& c : cases) {
        for (const Embedding& e : cff_embeddings("CIDFontType0C", c.program)) {
            Lists got = findings({{5, type0("/Identity-H")}, {7, stream_object(e.dictionary, e.program)},
                                  {8, stream_object("", c.cid_set)}, {11, descendant}},
                                 {use_of(5, c.shown)});
            // The "unembedded" prefix is kept so that a program not counted as embedded would fail
            // these cases, since no expected value holds that list.
            EXPECT_EQ(only(got, {"cid_subset", "unembedded"}), c.expected) << c.what << " " << e.dictionary;
        }
    }
}

TEST(FindingOrder, SortedByIdentifierThenMessage) {
    using report::RuleFailure;
    // Before sorting, first() reads the earliest finding pushed.
    report::FindingList list{report::FindingList::Order::Least};
    for (const RuleFailure& f : std::vector<RuleFailure>{{"b", PdfObjectId{5, 0}}, {"z", std::nullopt},
                                                         {"a", PdfObjectId{2, 0}}, {"ab", PdfObjectId{2, 0}},
                                                         {"a", PdfObjectId{2, 0}}, {"a", PdfObjectId{2, 1}}})
        list.push_back(f);
    // The unsorted list answers with its first push.
    EXPECT_EQ(list.first(), (RuleFailure{"b", PdfObjectId{5, 0}}));
    fe::sort_findings(list);
    // A finding with no object sorts ahead of every finding that has one, whatever its message.
    EXPECT_EQ(list.first(), (RuleFailure{"z", std::nullopt}));
    // The duplicate "a" findings at object 2 0 do not make the list all equal.
    EXPECT_FALSE(list.all_equal());
    // Findings after the sort stay behind the sorted part.
    list.push_back({"0", std::nullopt});
    EXPECT_EQ(list.first(), (RuleFailure{"z", std::nullopt}));
}

// ---------------------------------------------------------------------------
// Reading each program once

// An installed TrueType, Type 1 and bare CFF program, each empty when missing.
struct InstalledPrograms {
    std::string ttf, type1, cff;
};

InstalledPrograms installed_programs() {
    namespace ff = lumret::font_fixtures;
    return {installed_truetype(), ff::read_file(ff::kNimbusSansType1),
            ff::cff_of_open_type(ff::read_file(ff::kNimbusSansOpenType))};
}

// However many fonts, pages and passes reach an embedded program, it is
// decoded once and read as sfnt tables or opened as a CFF face at most once.
TEST(ProgramReading, EachProgramIsDecodedAndReadOnce) {
    // The test is skipped unless all three programs are installed, since its cases use each of
    // them.
    const auto [ttf, type1, cff] = installed_programs();
    if (ttf.empty() || type1.empty() || cff.empty()) GTEST_SKIP() << "no installed fonts";
    const std::string otf = lumret::font_fixtures::read_file(lumret::font_fixtures::kNimbusSansOpenType);
    // The same font shown on another page.
    auto on_page = [](FontUse use, uint32_t page) {
        content_support::FontTextRuns owned;
        for (const FontTextRun& run : use.text_runs)
            owned.push_back({run.mcid(), run.bytes, PdfObjectId{page, 0}, run.in_actual_text()});
        use.text_runs = std::move(owned);
        return use;
    };
    const std::string truetype =
        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+F /FirstChar 65 /LastChar 66 /Widths [500 500] "
        "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [66 /B] >> "
        "/FontDescriptor << /Flags 32 /FontFile2 7 0 R >> /ToUnicode 8 0 R >>";
    const std::string simple_type1 = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular "
                                     "/FirstChar 65 /LastChar 66 /Widths [667 667] /Encoding /WinAnsiEncoding "
                                     "/FontDescriptor << /Flags 32 /CharSet (/A/B) ";
    const std::string cid_font = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+F /CIDSystemInfo "
                                 "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity "
                                 "/FontDescriptor << /FontFile2 7 0 R /CIDSet 9 0 R >> >>";
    const std::string to_unicode = stream_object("", "1 begincodespacerange <00> <FF> endcodespacerange "
                                                     "1 beginbfrange <41> <42> <0041> endbfrange");
    struct Case {
        const char* what;
        std::map<uint32_t, std::string> objects;
        std::vector<FontUse> uses;
        // sfnt readings and CFF faces (Type 1 text is scanned, not kept
        // parsed; an OpenType wrapper is read as sfnt, then its CFF opened).
        uint64_t parses;
        // Type 1 private parts decrypted: one serves the names and the widths.
        uint64_t private_parts = 0;
    };
    const Case cases[] = {
        {"TrueType font on several pages",
         {{5, truetype}, {7, stream_object("", ttf)}, {8, to_unicode}},
         {use_of(5, "AB"), on_page(use_of(5, "BA"), 4), on_page(use_of(5, "", 3), 6)},
         1},
        {"TrueType fonts and a CIDFont sharing one program",
         {{5, truetype}, {6, truetype}, {7, stream_object("", ttf)}, {8, to_unicode},
          {9, stream_object("", "\xFF")}, {10, type0("/Identity-H")}, {11, cid_font}},
         {use_of(5, "AB"), use_of(6, "A"), on_page(use_of(10, std::string("\0\x24", 2)), 4)},
         1},
        {"Type 1 subset on several pages",
         {{5, simple_type1 + "/FontFile 7 0 R >> >>"}, {7, stream_object("", type1)}},
         {use_of(5, "AB"), on_page(use_of(5, "B"), 4)},
         0,
         1},
        {"Type1C subset on several pages",
         {{5, simple_type1 + "/FontFile3 7 0 R >> >>"}, {7, stream_object("/Subtype /Type1C", cff)}},
         {use_of(5, "AB"), on_page(use_of(5, "B"), 4)},
         1},
        {"OpenType-wrapped CFF subset on several pages",
         {{5, simple_type1 + "/FontFile3 7 0 R >> >>"}, {7, stream_object("/Subtype /OpenType", otf)}},
         {use_of(5, "AB"), on_page(use_of(5, "B"), 4)},
         2},
    };
    for (const Case& c : cases) {
        auto loaded = load(c.objects);
        ContentExecutionSummary content;
        content.font_uses = c.uses;
        fe::FontProgramCache programs;
        // The cache is passed by pointer so that its counters can be read after the inspection:
        // programs held, decodes, sfnt readings and CFF faces opened, width readers, and decrypted
        // Type 1 private parts.
        auto summary = fe::inspect(loaded->document, content, {}, &programs);
        ASSERT_TRUE(summary.ok()) << c.what;
        EXPECT_TRUE(summary->unembedded_fonts.empty()) << c.what;
        // However many fonts, pages and passes reach stream 7, there is one entry and one decode.
        // In the second case the TrueType fonts also share the stream with a CIDFontType2.
        EXPECT_EQ(programs.programs.size(), 1u) << c.what;
        EXPECT_EQ(programs.decodes, 1u) << c.what;
        EXPECT_EQ(programs.parses, c.parses) << c.what;
        // Whatever the case, there is at most one width reader.
        EXPECT_LE(programs.width_readers, 1u) << c.what;
        EXPECT_EQ(programs.private_parts, c.private_parts) << c.what;
    }
}

// The cache keeps decoded programs within its byte bound, dropping the least
// recently used: an inspection whose cache drops every program at once finds
// what one that keeps them all finds, a program handed out stays whole after
// it is dropped, and one asked for again is decoded again. Spare readings
// (a Type 1 private part, /CharSet names) fit in the same bound and go first:
// a bound that holds the programs alone costs no program a second decoding.
TEST(ProgramReading, BoundedCacheDecodesEvictedProgramsAgain) {
    const auto [ttf, type1, cff] = installed_programs();
    if (ttf.empty() || type1.empty() || cff.empty()) GTEST_SKIP() << "no installed fonts";
    // /Widths that disagree with every program, so that each pass reads its
    // program, and a CIDFont sharing the TrueType font's.
    const std::string simple_type1 = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NimbusSans-Regular "
                                     "/FirstChar 65 /LastChar 66 /Widths [100 900] /Encoding /WinAnsiEncoding "
                                     "/FontDescriptor << /Flags 32 /CharSet (/A) ";
    // Fonts 5 and 10 share TrueType program 7, font 20 uses Type 1 program 21, and font 22 uses
    // Type1C program 23, so there are three distinct programs to decode.
    const std::map<uint32_t, std::string> objects = {
        {5, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+F /FirstChar 65 /LastChar 66 /Widths [100 900] "
            "/Encoding /WinAnsiEncoding /FontDescriptor << /Flags 32 /FontFile2 7 0 R >> >>"},
        {7, stream_object("", ttf)},
        {10, type0("/Identity-H")},
        {11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+F /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity /DW 100 "
             "/FontDescriptor << /FontFile2 7 0 R >> >>"},
        {20, simple_type1 + "/FontFile 21 0 R >> >>"},
        {21, stream_object("", type1)},
        {22, simple_type1 + "/FontFile3 23 0 R >> >>"},
        {23, stream_object("/Subtype /Type1C", cff)},
    };
    auto loaded = load(objects);
    ContentExecutionSummary content;
    content.font_uses = {use_of(5, "AB"), use_of(10, std::string("\0\x24\0\x25", 4)), use_of(20, "AB"),
                         use_of(22, "AB")};
    const std::vector<const pdf::StreamBody*> streams = {
        loaded->document.find(pdf::ObjectRef{7, 0})->as_stream(), loaded->document.find(pdf::ObjectRef{21, 0})->as_stream(),
        loaded->document.find(pdf::ObjectRef{23, 0})->as_stream()};
    for (const pdf::StreamBody* stream : streams) ASSERT_NE(stream, nullptr);
    // The largest program alone: a bound of this size holds any one program, but in the runs below
    // it cannot keep all three.
    const uint64_t largest = std::max({ttf.size(), type1.size(), cff.size()});

    // Runs a full inspection with a fresh cache bounded at `bound` bytes, checks that the bound
    // still holds at the end, and returns the findings together with the number of decodes.
    auto inspect_with = [&](uint64_t bound) {
        fe::FontProgramCache programs;
        programs.max_bytes = bound;
        auto summary = fe::inspect(loaded->document, content, {}, &programs);
        EXPECT_TRUE(summary.ok());
        EXPECT_LE(programs.held_bytes, bound);
        return std::pair{summary.ok() ? non_empty(*summary) : Lists{}, programs.decodes};
    };
    // Unbounded, each of the three programs is decoded exactly once.
    const auto [kept, kept_decodes] = inspect_with(UINT64_MAX);
    EXPECT_EQ(kept_decodes, 3u);
    EXPECT_TRUE(kept.contains("glyph_width"));
    EXPECT_TRUE(kept.contains("type1_charset_pdfua1"));
    // A zero bound keeps nothing, and the largest program's size cannot keep all three. Both runs
    // must find exactly what the unbounded run finds, paying with more decodes.
    for (uint64_t bound : {uint64_t{0}, largest}) {
        const auto [got, decodes] = inspect_with(bound);
        EXPECT_EQ(got, kept) << bound;
        EXPECT_GT(decodes, kept_decodes) << bound;
    }
    // A bound equal to the three programs' total keeps them all, and since spare readings are
    // evicted first, no program is decoded twice.
    const auto [got, decodes] = inspect_with(ttf.size() + type1.size() + cff.size());
    EXPECT_EQ(got, kept);
    EXPECT_EQ(decodes, kept_decodes);

    // Lookups in turn through a cache that holds the largest program alone.
    fe::FontProgramCache programs;
    programs.max_bytes = largest;
    // The cache hands programs out as shared pointers, so each one stays whole here after the
    // cache drops it.
    std::vector<std::shared_ptr<fe::FontProgramCache::Program>> held;
    for (int round = 0; round < 2; ++round)
        for (const pdf::StreamBody* stream : streams) {
            auto program = fe::cached_font_program(programs, loaded->document, *stream, UINT64_MAX);
            ASSERT_TRUE(program.ok());
            EXPECT_LE(programs.held_bytes, programs.max_bytes);
            held.push_back(std::move(program).value());
        }
    // Six lookups decode six times, because each program is evicted before it is asked for again
    // in the second round.
    EXPECT_EQ(programs.decodes, 6u);
    const std::vector<std::string> whole = {ttf, type1, cff, ttf, type1, cff};
    // Each held program still carries its full decoded bytes, equal to the stream data, even after
    // eviction.
    for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i]->bytes, whole[i]) << i;
    // The last program asked for is kept, and asking again decodes nothing.
    ASSERT_TRUE(fe::cached_font_program(programs, loaded->document, *streams[2], UINT64_MAX).ok());
    EXPECT_EQ(programs.decodes, 6u);
}

// Fonts sharing a program or a ToUnicode CMap stream get the findings they
// get from copies of their own, while the stream is read, and its readings
// charged, once: three fonts cost what one does.
TEST(ProgramReading, SharedStreamsAreReadOnceForAllTheirFonts) {
    namespace ff = lumret::font_fixtures;
    // An hsbw that sets width 500 and then ends. The Type 1 program gives this charstring to both
    // .notdef and A.
    const std::string hsbw_500 = ff::type1_number(0) + ff::type1_number(500) + ff::kType1Hsbw + ff::kType1Endchar;
    const std::string type1 = ff::type1_program({{".notdef", hsbw_500}, {"A", hsbw_500}});
    // A CID-keyed CFF with two glyphs that carry no width of their own. The name-keyed copy adds a
    // third glyph, so its glyph indexes run from 0 to 2.
    ff::CidCff cid_keyed{{"\x0e", "\x0e"}, {{0, 0}}, {{500, 0}}, {}, {}};
    ff::CidCff name_keyed = cid_keyed;
    name_keyed.cid_keyed = false;
    name_keyed.charstrings.push_back("\x0e");
    // A two-byte codespace that maps code 0001 to U+0000 and code 0041 to U+0042.
    const std::string to_unicode = "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                   "2 beginbfchar <0001> <0000> <0041> <0042> endbfchar";
    struct Case {
        const char* what;
        std::string font;  // P: the program's object number, U: the ToUnicode CMap's
        std::string program_dictionary, program;
        std::string shown;
    };
    // Each font text holds the placeholder P for its program object and U for its ToUnicode
    // object, and inspect_fonts writes the real numbers in. Each case must produce findings, which
    // the test checks, so that the equality between shared and copied streams compares something.
    const Case cases[] = {
        {"Type 1 subsets",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+F /FirstChar 65 /LastChar 66 /Widths [400 500] "
         "/Encoding << /Differences [66 /nosuch] >> /FontDescriptor << /Flags 32 /CharSet (/A) /FontFile P 0 R >> "
         "/ToUnicode U 0 R >>",
         "", type1, "AB"},
        {"Type 0 fonts of one CID-keyed CFF program",
         "<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding /Identity-H /ToUnicode U 0 R /DescendantFonts "
         "[<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F /CIDSystemInfo << /Registry (Adobe) /Ordering "
         "(Identity) /Supplement 0 >> /DW 400 /FontDescriptor << /FontFile3 P 0 R >> >>] >>",
         "/Subtype /CIDFontType0C", cid_keyed.build(), std::string("\0\1\0\2", 4)},
        {"Type1C subsets naming glyphs by /Differences",
         "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+F /FirstChar 65 /LastChar 66 /Widths [400 500] "
         "/Encoding << /Differences [65 /nosuch /exclam] >> /FontDescriptor << /Flags 32 /CharSet (/space) "
         "/FontFile3 P 0 R >> /ToUnicode U 0 R >>",
         "/Subtype /Type1C", name_keyed.build(), "AB"},
    };
    // Fonts 20, 21, ...; with `shared`, one program (7) and one CMap (8),
    // else a copy of each per font (30, 31, ... and 40, 41, ...).
    struct Outcome {
        Lists lists;
        work_budget::Run run;
    };
    // Builds `fonts` fonts at objects 20, 21, and so on, with their programs and CMaps either
    // shared or copied. It inspects them inside an unbounded work-budget scope and returns the
    // findings with the work charged to each pass.
    auto inspect_fonts = [&](const Case& c, uint32_t fonts, bool shared) {
        std::map<uint32_t, std::string> objects;
        std::vector<FontUse> uses;
        for (uint32_t k = 0; k < fonts; ++k) {
            const uint32_t program = shared ? 7 : 30 + k, cmap = shared ? 8 : 40 + k;
            std::string font = c.font;
            // Only the single letter P is replaced, so " 0 R" stays in place behind the number.
            font.replace(font.find("P 0 R"), 1, std::to_string(program));
            if (size_t at = font.find("U 0 R"); at != std::string::npos) font.replace(at, 1, std::to_string(cmap));
            objects[20 + k] = font;
            // With `shared`, each round rewrites objects 7 and 8 with the same bodies, so the map
            // holds one of each.
            objects[program] = stream_object(c.program_dictionary, c.program);
            objects[cmap] = stream_object("", to_unicode);
            uses.push_back(use_of(20 + k, c.shown));
        }
        auto loaded = load(objects);
        // The scope is opened before the inspection so that all of its work is charged to this
        // run, and it is read before it closes at the end of the lambda.
        const work_budget::Scope scope(UINT64_MAX);
        auto summary = inspect(loaded->document, uses);
        EXPECT_TRUE(summary.ok());
        return Outcome{summary.ok() ? non_empty(*summary) : Lists{}, scope.run()};
    };
    using work_budget::Pass;
    auto used = [](const Outcome& o, Pass pass) { return o.run.used_by[size_t(pass)]; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One font, then three fonts sharing the streams, then three fonts each with their own
        // copies.
        const Outcome one = inspect_fonts(c, 1, true), shared = inspect_fonts(c, 3, true),
                      copies = inspect_fonts(c, 3, false);
        // Sharing must not change the findings: each font gets what it would get from its own
        // copy.
        EXPECT_EQ(shared.lists, copies.lists);
        EXPECT_FALSE(shared.lists.empty());
        for (Pass pass : {Pass::FontData, Pass::FontStreams, Pass::ToUnicode}) {
            // In each of these passes, shared streams cost what one font costs, and copies cost
            // three times as much.
            EXPECT_EQ(used(shared, pass), used(one, pass)) << work_budget::pass_name(pass);
            EXPECT_EQ(used(copies, pass), 3 * used(one, pass)) << work_budget::pass_name(pass);
        }
        // Both of these passes must do some work, or the equalities above would hold trivially at
        // zero.
        EXPECT_GT(used(one, Pass::FontData), 0u);
        EXPECT_GT(used(one, Pass::ToUnicode), 0u);
    }
}

}  // namespace

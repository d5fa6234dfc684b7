// Stream facts measured against the bytes as read, filters, external data,
// and the structural signature checks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf_builder.h"
#include "platform/pdf.h"
#include "stream_safety.h"
#include "syntax.h"

namespace {

using lumret::model::PdfObjectId;
using lumret::model::SafetyLimits;
using lumret::stream_safety::StreamSafetySummary;
namespace pdf = lumret::pdf;
namespace stream_safety = lumret::stream_safety;
namespace syntax = lumret::syntax;

using Ids = std::vector<PdfObjectId>;

// ---------------------------------------------------------------------------
// Measurements on raw bytes

struct Measured {
    // Reduces a summary to whether the one measured stream recorded a length mismatch or an EOL
    // violation.
    bool length_mismatch = false;
    bool eol_violation = false;
};

// Measures object 1 0 whose data starts at data_start; with endstream left nullopt, the
// measurement finds the end keyword itself.
Measured measure(const std::string& input, size_t data_start, std::optional<uint64_t> length,
                 std::optional<size_t> endstream = std::nullopt) {
    StreamSafetySummary summary;
    stream_safety::inspect_raw_stream_measurements({1, 0}, data_start, length, endstream, input, summary);
    return {!summary.length_mismatches.empty(), !summary.eol_violations.empty()};
}

// The keyword "stream" must be followed by CR LF or LF; a lone CR, or a space before the EOL, is
// an EOL violation. With a declared length, the data must end where one EOL and then endstream
// follow. As the rows show, a missing length counts as a mismatch only when the ending is framed
// properly; when the ending itself is broken, only the EOL violation is reported.
TEST(StreamSafetyMeasure, LengthAndEolFraming) {
    const std::string data = "0123456789";
    struct Row {
        std::string name, after_keyword, after_data;
        std::optional<uint64_t> length;
        bool mismatch, eol;
    };
    const std::vector<Row> rows = {
        {"CR LF, LF before endstream", "\r\n", "\nendstream", 10, false, false},
        {"LF, CR LF before endstream", "\n", "\r\nendstream", 10, false, false},
        {"LF, CR before endstream", "\n", "\rendstream", 10, false, false},
        {"length one too long", "\r\n", "\nendstream", 11, true, false},
        {"length one too short", "\r\n", "\nendstream", 9, true, false},
        {"lone CR after stream", "\r", "\nendstream", 10, false, true},
        {"SPACE before the EOL", " \n", "\nendstream", 10, false, true},
        {"no EOL before endstream", "\n", "endstream", 10, true, true},
        {"no EOL before endstream, no length", "\n", "endstream", std::nullopt, false, true},
        {"no length, framed", "\n", "\nendstream", std::nullopt, true, false},
        {"no endstream", "\n", "\nend", 10, true, true},
        {"no endstream, no length", "\n", "\nend", std::nullopt, false, true},
        {"endstream glued to a word", "\n", "\nxendstream", 10, true, true},
        {"huge length", "\n", "\nendstream", UINT64_MAX, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The data sits between the keyword's tail and the row's after-data text, inside a normal
        // object header and endobj.
        const std::string input = "1 0 obj\n<< >>\nstream" + row.after_keyword + data + row.after_data + "\nendobj\n";
        // "0123456789" occurs once in the input, so find gives the data start.
        const size_t start = input.find(data);
        const Measured m = measure(input, start, row.length);
        EXPECT_EQ(m.length_mismatch, row.mismatch);
        EXPECT_EQ(m.eol_violation, row.eol);
    }
}

// Data may itself end in an EOL byte. A length that stops before the single
// EOL byte in front of endstream matches, as does one that stops before a
// CR LF pair; anything else is off.
TEST(StreamSafetyMeasure, DataEndingInAnEolByte) {
    struct Row {
        std::string name, data_tail, eol;
        // Signed, so rows can also test lengths that stop short of the data's real end.
        int64_t length_delta;  // added to the data's own length
        bool mismatch;
    };
    const std::vector<Row> rows = {
        {"CR then LF, exact", "\r", "\n", 0, false},
        {"CR then LF, one over", "\r", "\n", 1, true},
        {"CR then LF, without the CR (CR LF read as the EOL)", "\r", "\n", -1, false},
        {"CR then LF, two short", "\r", "\n", -2, true},
        {"LF then LF, exact", "\n", "\n", 0, false},
        {"LF then LF, one over", "\n", "\n", 1, true},
        {"LF then LF, one short", "\n", "\n", -1, true},
        {"CR then CR LF, exact", "\r", "\r\n", 0, false},
        {"CR then CR LF, one short", "\r", "\r\n", -1, true},
        {"CR then CR LF, two over", "\r", "\r\n", 2, true},
        {"CR then CR, exact", "\r", "\r", 0, false},
        {"CR then CR, one short", "\r", "\r", -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The data ends in the row's tail byte, so its last byte can be mistaken for the EOL in
        // front of endstream.
        const std::string data = "x\x9c compressed bytes" + row.data_tail;
        const std::string input = "1 0 obj\n<< >>\nstream\r\n" + data + row.eol + "endstream\nendobj\n";
        const size_t start = input.find("x\x9c");
        // Adding through int64 lets a negative delta subtract. For example, "CR then LF, without
        // the CR" stops one byte early, so the data's CR and the LF read together as a CR LF EOL
        // and the length matches. "LF then LF, one short" leaves LF LF, which is not one EOL, so
        // it mismatches.
        const uint64_t length = static_cast<uint64_t>(static_cast<int64_t>(data.size()) + row.length_delta);
        const Measured found = measure(input, start, length);
        EXPECT_EQ(found.length_mismatch, row.mismatch);
        // The EOL after the stream keyword is CR LF in every row, so no row has an EOL violation.
        EXPECT_FALSE(found.eol_violation);
        // The same verdict when the endstream position comes from the raw scan.
        const Measured placed = measure(input, start, length, input.find("endstream"));
        EXPECT_EQ(placed.length_mismatch, row.mismatch);
    }
}

TEST(StreamSafetyMeasure, DeclaredLengthPicksTheMatchingEndstream) {
    // The data holds an endstream of its own; the declared length leads past it.
    const std::string data = "ab\nendstream\ncd";
    const std::string input = "stream\n" + data + "\nendstream\n";
    // A length of 15 ends at 22, and "\nendstream" follows there, so it matches even though an
    // earlier endstream exists.
    EXPECT_FALSE(measure(input, 7, data.size()).length_mismatch);
    // Also when the raw scan gives the first endstream after the data: an
    // embedded PDF file holds the keyword and is still measured right.
    EXPECT_FALSE(measure(input, 7, data.size(), 10).length_mismatch);
    // Without a declared end to match, a given endstream position is used.
    EXPECT_TRUE(measure(input, 7, data.size() - 1, 10).length_mismatch);
    EXPECT_TRUE(measure(input, 7, std::nullopt, 10).length_mismatch);
}

TEST(StreamSafetyMeasure, TrailingNulCrBeforeTheEolIsTolerated) {
    // Five data bytes ending in NUL and CR, then an LF before endstream; length 5 matches, and the
    // NUL CR tail raises no EOL violation.
    const std::string data = std::string("abc\0\r", 5);
    const std::string framed = "stream\n" + data + "\nendstream\n";
    EXPECT_FALSE(measure(framed, 7, data.size()).length_mismatch);
    EXPECT_FALSE(measure(framed, 7, data.size()).eol_violation);
    const std::string lone_cr = "stream\r" + data + "\nendstream\n";
    // A lone CR after the keyword is still an EOL violation, and it does not change the length
    // verdict.
    EXPECT_TRUE(measure(lone_cr, 7, data.size()).eol_violation);
    EXPECT_FALSE(measure(lone_cr, 7, data.size()).length_mismatch);
}

TEST(StreamSafetyMeasure, EndMatchesDeclaredLength) {
    // Data starts at 7, "hello" ends at 12, CR LF fills 12 and 13, and endstream starts at 14.
    // Length 5 leaves CR LF, 6 leaves LF, and 7 reaches endstream with no EOL; all three match.
    // Length 4 leaves "o\r\n" and fails.
    const std::string input = "stream\nhello\r\nendstream";
    EXPECT_TRUE(stream_safety::declared_stream_end_matches(input, 7, 5, 14));
    EXPECT_TRUE(stream_safety::declared_stream_end_matches(input, 7, 6, 14));
    EXPECT_TRUE(stream_safety::declared_stream_end_matches(input, 7, 7, 14));
    EXPECT_FALSE(stream_safety::declared_stream_end_matches(input, 7, 4, 14));
    // The same length checked against a wrong endstream position (13) fails.
    EXPECT_FALSE(stream_safety::declared_stream_end_matches(input, 7, 5, 13));
    EXPECT_FALSE(stream_safety::declared_stream_end_matches(input, 7, UINT64_MAX, 14));
}

TEST(StreamSafetyMeasure, RawDataStarts) {
    // A data start follows a stand-alone "stream" keyword, then optional spaces or tabs, then CR
    // LF, LF or a lone CR; hence A, C and D. Not counted: the keyword glued to "x", the one
    // followed by "x" or ")", and the one at the end of the input.
    const std::string input = "stream\r\nA xstream\nB stream \t\nC stream\rD stream x\nE (stream)\nF stream";
    const std::vector<size_t> expected{input.find('A'), input.find('C'), input.find('D')};
    EXPECT_EQ(stream_safety::raw_stream_data_starts(input), expected);
}

// ---------------------------------------------------------------------------
// Whole inspection over loaded files

struct Loaded {
    // The bytes are moved in before pdf::load reads them, and Loaded is returned through a
    // unique_ptr, so the parsed string stays beside the document at one address.
    std::string bytes;
    std::optional<pdf::Document> document;
};

std::unique_ptr<Loaded> load(std::string bytes) {
    auto loaded = std::make_unique<Loaded>();
    loaded->bytes = std::move(bytes);
    auto document = pdf::load(loaded->bytes, {});
    // When loading fails, the loader's message goes into the test output and document stays empty;
    // callers ASSERT on document before using it.
    EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error().message);
    if (document.ok()) loaded->document = std::move(document).value();
    return loaded;
}

lumret::Result<StreamSafetySummary, lumret::error::PdfError> inspect_loaded(const Loaded& loaded,
                                                                            SafetyLimits limits = {}) {
    // syntax::inspect runs first, because stream_safety::inspect takes its summary (raw stream
    // positions and syntax flags) as input.
    auto syntax_summary = syntax::inspect(loaded.bytes, *loaded.document, limits);
    EXPECT_TRUE(syntax_summary.ok());
    return stream_safety::inspect(*loaded.document, limits, loaded.bytes, *syntax_summary);
}

lumret::testing::PdfBuilder catalog() {
    // A minimal document: catalog 1 and an empty page tree 2; tests add their own objects from 3
    // up.
    lumret::testing::PdfBuilder b;
    b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    b.trailer = "/Root 1 0 R";
    return b;
}

TEST(StreamSafetyInspect, LengthsFromTheRawTextOrThroughReferences) {
    auto b = catalog();
    b.stream(3, "", "0123456789");
    // The length is given through reference 12, whose value 10 fits the data, so object 4 is not
    // reported.
    b.raw(4, "4 0 obj\n<< /Length 12 0 R >>\nstream\n0123456789\nendstream\nendobj\n");
    b.object(12, "10");
    // /Length 11 for 10 bytes: the only length mismatch.
    b.raw(5, "5 0 obj\n<< /Length 11 >>\nstream\n0123456789\nendstream\nendobj\n");
    // A lone CR after the keyword: the only EOL violation.
    b.raw(6, "6 0 obj\n<< /Length 10 >>\nstream\r0123456789\nendstream\nendobj\n");
    // Data holding the keyword, as an embedded PDF file does.
    b.stream(7, "/Type /EmbeddedFile", "%PDF-1.4\n1 0 obj\n<< /Length 1 >>\nstream\nx\nendstream\nendobj\n");
    auto loaded = load(b.build());
    ASSERT_TRUE(loaded->document);
    auto summary = inspect_loaded(*loaded);
    ASSERT_TRUE(summary.ok());
    // Object 7's data holds "stream" and "endstream" of its own and still is not reported.
    EXPECT_EQ(summary->length_mismatches, (Ids{{5, 0}}));
    EXPECT_EQ(summary->eol_violations, (Ids{{6, 0}}));
    EXPECT_FALSE(summary->uses_xref_stream);
    EXPECT_TRUE(summary->xref_streams.empty());
}

TEST(StreamSafetyInspect, ExternalDataAndXrefStreams) {
    auto b = catalog();
    // /F, /FFilter and /FDecodeParms are the keys recorded for external data, listed in the order
    // they appear. A null /F on object 4 is not listed, but its /FFilter is.
    b.stream(3, "/F (data.bin) /FDecodeParms << >>", "x");
    b.stream(4, "/F null /FFilter /FlateDecode", "x");
    // With this set, the builder writes a cross-reference stream, which becomes object 5, the
    // number after the last added object.
    b.xref_stream = true;
    auto loaded = load(b.build());
    ASSERT_TRUE(loaded->document);
    auto summary = inspect_loaded(*loaded);
    ASSERT_TRUE(summary.ok());
    ASSERT_EQ(summary->external_data_streams.size(), 2u);
    EXPECT_EQ(summary->external_data_streams[0].object_id, (PdfObjectId{3, 0}));
    EXPECT_EQ(summary->external_data_streams[0].keys, (std::vector<std::string_view>{"F", "FDecodeParms"}));
    EXPECT_EQ(summary->external_data_streams[1].keys, (std::vector<std::string_view>{"FFilter"}));
    EXPECT_TRUE(summary->uses_xref_stream);
    EXPECT_EQ(summary->xref_streams, (Ids{{5, 0}}));
    EXPECT_TRUE(summary->length_mismatches.empty());
    EXPECT_TRUE(summary->eol_violations.empty());
}

TEST(StreamSafetyInspect, LengthReferenceCycleEndsTheInspection) {
    auto b = catalog();
    // Object 5 refers to itself, so resolving this /Length never ends. Resolution stops at the
    // default depth of 256, and the whole inspection returns that error instead of a summary.
    b.raw(3, "3 0 obj\n<< /Length 5 0 R >>\nstream\nabc\nendstream\nendobj\n");
    b.object(5, "5 0 R");
    auto loaded = load(b.build());
    ASSERT_TRUE(loaded->document);
    auto summary = inspect_loaded(*loaded);
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.error(), lumret::error::PdfError::reference_too_deep(256));
}

TEST(StreamSafetyInspect, SyntaxFlagsAreCarried) {
    auto b = catalog();
    // "<ABC>" has three hex digits, which sets the odd-length flag.
    b.object(3, "<ABC>");
    auto bytes = b.build();
    const size_t xref = bytes.rfind("\nxref\n");
    // Replaces the last "xref\n" (5 bytes) with "xref\r\n\r\n", putting a blank line after the
    // keyword, which sets xref_eol_invalid.
    bytes.replace(xref + 1, 5, "xref\r\n\r\n");
    auto loaded = load(bytes);
    ASSERT_TRUE(loaded->document);
    auto summary = inspect_loaded(*loaded);
    ASSERT_TRUE(summary.ok());
    EXPECT_TRUE(summary->hex_string_odd_length);
    EXPECT_FALSE(summary->hex_string_invalid_character);
    EXPECT_TRUE(summary->xref_eol_invalid);
    EXPECT_FALSE(summary->xref_subsection_spacing_invalid);
    EXPECT_FALSE(summary->indirect_object_syntax_invalid);
}

// A hand-made document: streams without known positions, raw locations of
// objects the reader does not hold as streams.
pdf::Object stream_object(std::string_view stored, uint64_t data_offset) {
    // Stored bytes double as the decoded data. The tests below pass offset 0 and expect these
    // streams to be matched to raw data starts by content.
    auto body = std::make_shared<pdf::StreamBody>();
    body->stored = stored;
    body->data = stored;
    body->data_offset = data_offset;
    return pdf::Object{pdf::Stream(body)};
}

TEST(StreamSafetyInspect, UnplacedStreamsClaimRawStartsByContent) {
    // Both streams hold "hello". Each must claim a different raw start, so object 2 gets the start
    // after "stream\r" and reports its lone CR.
    const std::string input = "1 0 obj\n<<>>\nstream\r\nhello\nendstream\nendobj\n"
                              "2 0 obj\n<<>>\nstream\rhello\nendstream\nendobj\n";
    pdf::Document document;
    document.input = input;
    document.objects.push_back({{1, 0}, stream_object("hello", 0)});
    document.objects.push_back({{2, 0}, stream_object("hello", 0)});
    auto summary = stream_safety::inspect(document, {}, input, syntax::SyntaxSummary{});
    ASSERT_TRUE(summary.ok());
    // Each claims its own start: the second one's lone CR is seen.
    EXPECT_EQ(summary->eol_violations, (Ids{{2, 0}}));
    // Neither dictionary has /Length, so both count as mismatches.
    EXPECT_EQ(summary->length_mismatches, (Ids{{1, 0}, {2, 0}}));  // no /Length
}

TEST(StreamSafetyInspect, RawLocationsWithoutAReaderStreamAreMeasured) {
    const std::string input = "9 0 obj\n<< /Length 3 >>\nstream\nabcd\nendstream\nendobj\n";
    pdf::Document document;
    document.input = input;
    // Object 9 is a plain dictionary to the reader, yet the raw scan saw it as a stream.
    document.objects.push_back({{9, 0}, pdf::Object{pdf::Dictionary{}}});
    syntax::SyntaxSummary raw;
    const size_t data = input.find("abcd");
    // Entries are {endstream position, declared length, data start}. Length 3 for "abcd" makes
    // object 9 a mismatch; object 10's length of 4 fits, so only 9 is reported.
    raw.raw_streams[{9, 0}] = {input.find("endstream"), 3, data};
    raw.raw_streams[{10, 0}] = {input.find("endstream"), 4, data};
    auto summary = stream_safety::inspect(document, {}, input, raw);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->length_mismatches, (Ids{{9, 0}}));
    EXPECT_TRUE(summary->eol_violations.empty());
}

// ---------------------------------------------------------------------------
// Filters

struct FilterRow {
    // One filter value with optional decode parameters, and whether the value should count as
    // holding LZW and as outside the PDF/A-2 set.
    std::string name;
    pdf::Object filter;
    std::optional<pdf::Object> parms;
    bool lzw, invalid;
};

// Small builders for the PDF objects the filter and signature tables need.
pdf::Object name(const char* text) { return pdf::Object{pdf::Name{text}}; }
pdf::Object array(std::vector<pdf::Object> items) { return pdf::Object{pdf::Array(std::move(items))}; }
pdf::Object dict(std::vector<pdf::DictEntry> entries) { return pdf::Object{pdf::Dictionary{std::move(entries), {}}}; }
pdf::Object ref(uint32_t number) { return pdf::Object{pdf::ObjectRef{number, 0}}; }

// LZW is found directly, in arrays, in nested arrays and through references. The PDF/A-2 check
// also rejects LZW, unknown names, integers and missing references. It accepts Crypt only with an
// Identity /Name. When the filters are an array, the parameters must be a matching array; a single
// dictionary is rejected. An empty array passes both checks.
TEST(StreamSafetyFilters, LzwAndThePdfa2Set) {
    pdf::Document document;
    document.objects.push_back({{20, 0}, name("LZWDecode")});
    // Object 21 is an array holding a reference to itself; its walk must end with an answer, not
    // an error.
    document.objects.push_back({{21, 0}, array({ref(21)})});  // an array that holds itself
    document.objects.push_back({{22, 0}, dict({{"Name", name("Identity")}})});
    const pdf::Object identity = dict({{"Name", name("Identity")}});
    std::vector<FilterRow> rows;
    rows.push_back({"flate", name("FlateDecode"), std::nullopt, false, false});
    rows.push_back({"lzw", name("LZWDecode"), std::nullopt, true, true});
    rows.push_back({"flate then lzw", array({name("FlateDecode"), name("LZWDecode")}), std::nullopt, true, true});
    rows.push_back({"lzw through a reference", array({ref(20)}), std::nullopt, true, true});
    rows.push_back({"lzw in a nested array", array({array({name("LZWDecode")})}), std::nullopt, true, true});
    rows.push_back({"self-holding array", ref(21), std::nullopt, false, true});
    rows.push_back({"jbig2", name("JBIG2Decode"), std::nullopt, false, false});
    rows.push_back({"crypt identity", name("Crypt"), identity, false, false});
    rows.push_back({"crypt identity by reference", name("Crypt"), ref(22), false, false});
    rows.push_back({"crypt without parameters", name("Crypt"), std::nullopt, false, true});
    rows.push_back({"crypt other name", name("Crypt"), dict({{"Name", name("StdCF")}}), false, true});
    rows.push_back({"crypt second, parameters as array", array({name("FlateDecode"), name("Crypt")}),
                    array({pdf::Object{}, identity}), false, false});
    rows.push_back({"crypt second, one dictionary", array({name("FlateDecode"), name("Crypt")}), identity, false, true});
    rows.push_back({"integer", pdf::Object{int64_t{5}}, std::nullopt, false, true});
    rows.push_back({"missing object", ref(99), std::nullopt, false, true});
    rows.push_back({"unknown name", name("Foo"), std::nullopt, false, true});
    rows.push_back({"empty array", array({}), std::nullopt, false, false});
    for (const FilterRow& row : rows) {
        SCOPED_TRACE(row.name);
        // 256 is the reference depth passed in. Every row, the self-holding array and the missing
        // object included, must give an answer, not an error.
        auto lzw = stream_safety::filter_contains_lzw_decode(document, row.filter, 256);
        ASSERT_TRUE(lzw.ok());
        EXPECT_EQ(*lzw, row.lzw);
        auto invalid = stream_safety::filter_contains_invalid_pdfa2_filter(
            document, row.filter, row.parms ? &*row.parms : nullptr, 256);
        ASSERT_TRUE(invalid.ok());
        EXPECT_EQ(*invalid, row.invalid);
    }
}

// What one stream's filter checks read is kept for the next streams: each
// answer, in whatever order the streams come, is the one the stream gets
// alone, whether its arrays are shared, nested, or reach one another.
TEST(StreamSafetyFilters, AnswersKeptForLaterStreamsAreTheirOwn) {
    pdf::Document document;
    // Objects 30 and 31 form a failing loop; 40 and 41 refer to each other; 50 to 55 share, nest
    // and cycle through one another; 60 and 61 give Crypt twice with a parameter array; 62 reaches
    // the loop at 30.
    const pdf::Object identity = dict({{"Name", name("Identity")}});
    std::vector<pdf::Object> flates(50, name("FlateDecode"));
    std::vector<pdf::Object> long_list = flates;
    long_list.push_back(ref(51));
    document.objects = {
        {{20, 0}, name("LZWDecode")},
        {{21, 0}, array({ref(21)})},
        {{30, 0}, ref(31)},  // a loop of references, which fails to resolve
        {{31, 0}, ref(30)},
        {{40, 0}, array({ref(41), ref(30)})},  // each holds the other: the answer
        {{41, 0}, array({ref(40), name("LZWDecode")})},  // depends on where a walk starts
        {{50, 0}, array(long_list)},
        {{51, 0}, array({name("ASCIIHexDecode"), ref(20)})},
        {{52, 0}, array({ref(50), ref(51), ref(21)})},
        {{53, 0}, array(flates)},
        {{54, 0}, array({ref(53), ref(53), ref(55)})},
        {{55, 0}, array({ref(54), name("FlateDecode")})},
        {{60, 0}, array({name("FlateDecode"), name("Crypt"), name("Crypt")})},
        {{61, 0}, array({pdf::Object{}, identity, identity})},
        {{62, 0}, array({name("FlateDecode"), ref(30), name("Foo")})},
    };
    struct Stream {
        pdf::Object filter;
        std::optional<pdf::Object> parms;
    };
    const std::vector<Stream> streams = {
        {ref(40), {}},          {ref(41), {}},          {array({ref(40)}), {}}, {array({ref(41)}), {}},
        {ref(50), {}},          {ref(51), {}},          {ref(52), {}},          {array({ref(52), ref(21)}), {}},
        {ref(21), {}},          {ref(53), {}},          {ref(54), {}},          {array({ref(55)}), {}},
        {ref(60), ref(61)},     {ref(60), identity},    {ref(60), {}},          {ref(62), {}},
        {array({ref(30)}), {}}, {array({ref(60), ref(41)}), {}},
    };
    // Two results agree when both are ok with equal values, or both fail with equal errors.
    auto same = [](const auto& a, const auto& b) {
        if (a.ok() != b.ok()) return false;
        return a.ok() ? *a == *b : a.error() == b.error();
    };
    std::vector<size_t> order(streams.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Every rotation of the stream list, forwards and backwards (18 × 2 = 36 passes), each with a
    // fresh FilterReadings. A call that shares the readings must always equal a call made without
    // them.
    for (size_t start = 0; start < order.size(); ++start) {
        for (bool reversed : {false, true}) {
            stream_safety::FilterReadings readings;
            for (size_t k = 0; k < order.size(); ++k) {
                const size_t at = (start + k) % order.size();
                // When reversed is set, the index counts from the list's end, so the same
                // rotations also run in reverse order.
                const Stream& stream = streams[reversed ? order.size() - 1 - at : at];
                const pdf::Object* parms = stream.parms ? &*stream.parms : nullptr;
                SCOPED_TRACE(testing::Message() << "start " << start << (reversed ? " reversed" : "") << ", call " << k);
                EXPECT_TRUE(same(stream_safety::filter_contains_lzw_decode(document, stream.filter, 256, &readings),
                                 stream_safety::filter_contains_lzw_decode(document, stream.filter, 256)));
                EXPECT_TRUE(same(
                    stream_safety::filter_contains_invalid_pdfa2_filter(document, stream.filter, parms, 256, &readings),
                    stream_safety::filter_contains_invalid_pdfa2_filter(document, stream.filter, parms, 256)));
            }
        }
    }
}

TEST(StreamSafetyFilters, StreamsAreListed) {
    auto b = catalog();
    // Stream 3 is listed under both LZW and non-PDF/A-2 filters; JBIG2 is allowed; /Filter null is
    // not reported.
    b.stream(3, "/Filter [/FlateDecode /LZWDecode]", "x");
    b.stream(4, "/Filter /JBIG2Decode", "x");
    b.stream(5, "/Filter null", "x");
    auto loaded = load(b.build());
    ASSERT_TRUE(loaded->document);
    auto summary = inspect_loaded(*loaded);
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->lzw_streams, (Ids{{3, 0}}));
    EXPECT_EQ(summary->non_pdfa2_filter_streams, (Ids{{3, 0}}));
}

// ---------------------------------------------------------------------------
// Signatures

std::string der(uint8_t tag, const std::string& content) {
    // Encodes a DER tag, length and content. Lengths below 0x80 fit in one byte; 0x81 adds one
    // length byte, and 0x82 adds two. For example, 300 bytes give 0x82 0x01 0x2C.
    std::string out(1, static_cast<char>(tag));
    const size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += "\x81";
        out += static_cast<char>(n);
    } else {
        out += "\x82";
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

// Eleven bytes with an explicit length; pkcs7 places them first in its outer sequence.
const std::string kSignedDataOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);

// Builds nested DER (0x30 sequence, 0x31 set, 0x02 integer, 0xA0 context [0]): the oid, then [0]
// wrapping a sequence. That sequence holds a version, an empty set, a content-info sequence, an
// optional [0] certificate block of 300 bytes, and a set of signer entries. The 300 bytes force
// two-byte length forms in the enclosing elements.
std::string pkcs7(bool certificate, int signers, const std::string& oid = kSignedDataOid) {
    std::string fields = der(0x02, "\x01") + der(0x31, "") + der(0x30, der(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01"));
    if (certificate) fields += der(0xA0, der(0x30, std::string(300, 'c')));
    std::string infos;
    for (int i = 0; i < signers; ++i) infos += der(0x30, der(0x02, "\x01") + std::string(2, '\x05'));
    fields += der(0x31, infos);
    return der(0x30, oid + der(0xA0, der(0x30, fields)));
}

struct SignatureRow {
    std::string name;
    pdf::Object byte_range;
    std::optional<std::string> contents;
    // Whether a byte-range gap, a missing certificate, and a signer count other than one are
    // expected.
    bool gap, no_certificate, not_single;
};

// Builds an array of integers by setting each element's value in place.
pdf::Object ints(std::vector<int64_t> values) {
    pdf::Array items;
    for (int64_t v : values) {
        items.emplace_back();
        items.back().value = v;
    }
    return pdf::Object{std::move(items)};
}

TEST(StreamSafetySignatures, ByteRangeAndSignedDataStructure) {
    // The ranges must cover the 1200-byte input from 0, leaving only the gap that holds /Contents.
    // [0 840 960 240] covers 0–840 and 960–1200. A second range of 200 stops at 1160, and one
    // starting at 800 overlaps the first; both are gaps. Ranges that run past the end are
    // accepted, and an INT64_MAX length saturates instead of wrapping.
    const std::string input(1200, ' ');
    // A trailing zero pad must not stop the signed data from being read.
    const std::string good = pkcs7(true, 1) + std::string(2000, '\0');
    std::string indefinite = pkcs7(true, 1);
    // Byte 1 is the outer length; 0x80 turns it into the indefinite form, which is not read, so
    // nothing is flagged.
    indefinite[1] = '\x80';
    std::vector<SignatureRow> rows;
    rows.push_back({"covered", ints({0, 840, 960, 240}), good, false, false, false});
    rows.push_back({"short second range", ints({0, 840, 960, 200}), good, true, false, false});
    rows.push_back({"overlapping ranges", ints({0, 840, 800, 400}), good, true, false, false});
    rows.push_back({"three numbers", ints({0, 840, 960}), good, true, false, false});
    rows.push_back({"not from zero", ints({10, 830, 960, 240}), good, true, false, false});
    rows.push_back({"past the end passes", ints({0, 840, 960, 99999}), good, false, false, false});
    rows.push_back({"saturating sum", ints({0, 840, 960, INT64_MAX}), good, false, false, false});
    rows.push_back({"element by reference", array({pdf::Object{int64_t{0}}, pdf::Object{int64_t{840}}, ref(30),
                                                   pdf::Object{int64_t{240}}}),
                    good, false, false, false});
    rows.push_back({"element missing", array({pdf::Object{int64_t{0}}, pdf::Object{int64_t{840}}, ref(99),
                                              pdf::Object{int64_t{240}}}),
                    good, true, false, false});
    rows.push_back({"not an array", pdf::Object{int64_t{0}}, good, true, false, false});
    rows.push_back({"no certificate", ints({0, 840, 960, 240}), pkcs7(false, 1), false, true, false});
    rows.push_back({"two signers", ints({0, 840, 960, 240}), pkcs7(true, 2), false, false, true});
    rows.push_back({"neither", ints({0, 840, 960, 240}), pkcs7(false, 0), false, true, true});
    // Contents that do not read as the expected structure (all zeros, another content type,
    // indefinite length, none at all) raise no certificate or signer flags.
    rows.push_back({"all zero bytes", ints({0, 840, 960, 240}), std::string(4000, '\0'), false, false, false});
    rows.push_back({"other content type", ints({0, 840, 960, 240}),
                    pkcs7(false, 2, std::string("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 11)), false, false,
                    false});
    rows.push_back({"indefinite length", ints({0, 840, 960, 240}), indefinite, false, false, false});
    rows.push_back({"no contents", ints({0, 840, 960, 240}), std::nullopt, false, false, false});
    for (const SignatureRow& row : rows) {
        SCOPED_TRACE(row.name);
        pdf::Dictionary signature;
        signature.entries.push_back({"Type", name("Sig")});
        signature.entries.push_back({"ByteRange", row.byte_range});
        if (row.contents) signature.entries.push_back({"Contents", pdf::Object{pdf::String{*row.contents, true}}});
        pdf::Document document;
        document.objects.push_back({{7, 0}, pdf::Object{signature}});
        // Object 30 holds 960 for the row whose ByteRange element is given by reference.
        document.objects.push_back({{30, 0}, pdf::Object{int64_t{960}}});
        auto summary = stream_safety::inspect(document, {}, input, syntax::SyntaxSummary{});
        ASSERT_TRUE(summary.ok());
        EXPECT_EQ(summary->signature_byte_range_gaps.size(), row.gap ? 1u : 0u);
        EXPECT_EQ(summary->signatures_without_certificate.size(), row.no_certificate ? 1u : 0u);
        EXPECT_EQ(summary->signatures_without_single_signer.size(), row.not_single ? 1u : 0u);
    }
}

TEST(StreamSafetySignatures, MissingByteRangeAndTypeThroughAReference) {
    pdf::Dictionary signature;
    // /Type given by reference to the name Sig still marks the dictionary as a signature; with no
    // /ByteRange, it is listed as a gap.
    signature.entries.push_back({"Type", ref(8)});
    pdf::Document document;
    document.objects.push_back({{7, 0}, pdf::Object{signature}});
    document.objects.push_back({{8, 0}, name("Sig")});
    auto summary = stream_safety::inspect(document, {}, "x", syntax::SyntaxSummary{});
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->signature_byte_range_gaps, (Ids{{7, 0}}));

    // A /Type that cycles ends the inspection.
    pdf::Document cyclic;
    pdf::Dictionary looped;
    looped.entries.push_back({"Type", ref(8)});
    cyclic.objects.push_back({{7, 0}, pdf::Object{looped}});
    // Object 8 refers to itself, so resolving /Type fails and inspect returns an error instead of
    // a summary.
    cyclic.objects.push_back({{8, 0}, ref(8)});
    EXPECT_FALSE(stream_safety::inspect(cyclic, {}, "x", syntax::SyntaxSummary{}).ok());
}

TEST(StreamSafetyDer, LengthForms) {
    struct Row {
        std::string name, bytes;
        bool reads;
        size_t start, end;
    };
    // Content positions from the start of bytes: the short form gives 2–4, one length byte after
    // 0x81 gives 3–5, and two after 0x82 give 4–6. The indefinite form, 0x85 (five length bytes),
    // and truncated input are refused.
    const std::vector<Row> rows = {
        {"short", std::string("\x30\x02\x01\x02", 4), true, 2, 4},
        {"long 0x81", std::string("\x04\x81\x02\x01\x02", 5), true, 3, 5},
        {"long 0x82", std::string("\x04\x82\x00\x02\x01\x02", 6), true, 4, 6},
        {"indefinite", std::string("\x30\x80\x00\x00", 4), false, 0, 0},
        {"0x85", std::string("\x30\x85\x00\x00\x00\x00\x01\x00", 8), false, 0, 0},
        {"content past the end", std::string("\x30\x05\x01", 3), false, 0, 0},
        {"length bytes past the end", std::string("\x30\x82\x01", 3), false, 0, 0},
        {"one byte", std::string("\x30", 1), false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tlv = stream_safety::der_tlv(row.bytes, 0);
        ASSERT_EQ(tlv.has_value(), row.reads);
        if (!tlv) continue;
        EXPECT_EQ(tlv->content_start, row.start);
        EXPECT_EQ(tlv->content_end, row.end);
    }
    // Two elements: an integer with content 5 (bytes 0–3) and an empty element with tag 0x04
    // (bytes 3–5).
    const std::string two = std::string("\x02\x01\x05\x04\x00", 5);
    const auto children = stream_safety::der_children(two, 0, two.size());
    ASSERT_TRUE(children);
    EXPECT_EQ(*children, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 5}}));
    // A range ending at 4 cuts the second element, so the children cannot be read.
    EXPECT_FALSE(stream_safety::der_children(two, 0, 4));
    // An empty range (2 to 2) has no children, which is not a failure.
    EXPECT_TRUE(stream_safety::der_children(two, 2, 2)->empty());
}

}  // namespace

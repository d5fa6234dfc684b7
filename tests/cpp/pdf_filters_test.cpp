// Stream filters: known encodings per filter, damaged data, the decoded-size
// cap (exactly at and one byte over, and during inflation of a bomb),
// predictors, chains with parameter arrays and references.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "object_fixtures.h"
#include "pdf_builder.h"
#include "pdf_test_util.h"
#include "platform/pdf.h"
#include "zlib_fixtures.h"

namespace {

using namespace lumret::fixtures;
using lumret::pdf::decode_filters;
using lumret::pdf::decode_stream;
using lumret::pdf::DecodeErrorKind;
using lumret::pdf::Object;
using lumret::testing::deflate;

// Passed as the cap wherever a test does not exercise the decoded-size limit; no output can reach
// UINT64_MAX bytes.
constexpr uint64_t kNoCap = UINT64_MAX;

// Each int is cut to a char, so values 0 to 255 become raw bytes; for example, bytes({2, 'a'}) is
// the two bytes 0x02 0x61.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}


// A plain LZW encoder: a clear code first and whenever the table fills, the
// end code last. Width changes follow the decoder's table one entry behind.
std::string lzw_encode(std::string_view data, bool early_change) {
    std::string out;
    // acc holds the pending bits with the oldest at the top, and acc_bits counts them; put shifts
    // a code in at the bottom and flushes whole bytes from the top.
    uint64_t acc = 0;
    int acc_bits = 0;
    auto put = [&](uint32_t code, int width) {
        acc = (acc << width) | code;
        acc_bits += width;
        while (acc_bits >= 8) {
            // For example, put(256, 9) leaves nine bits, emits their top eight as 0x80 and keeps
            // one 0 bit pending.
            out.push_back(static_cast<char>((acc >> (acc_bits - 8)) & 0xFF));
            acc_bits -= 8;
        }
    };
    // An early value of 1 makes each width step happen one code sooner, as an EarlyChange of 1
    // asks.
    const int early = early_change ? 1 : 0;
    // reach is the decoder's next free code plus early: 9 bits up to 511, 10 up to 1023, 11 up to
    // 2047, then 12.
    auto width_for = [&](uint32_t reach) { return reach >= 2048 ? 12 : reach >= 1024 ? 11 : reach >= 512 ? 10 : 9; };
    // Codes 256 and 257 are the clear and end codes, so the first assigned string gets 258.
    std::map<std::string, uint32_t> table;
    uint32_t next = 258;
    auto reset = [&] {
        table.clear();
        for (uint32_t i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
        next = 258;
    };
    // The clear code goes out at 9 bits before the table exists, because the decoder starts at 9
    // bits.
    put(256, 9);
    reset();
    std::string current;
    // Greedy matching: current grows while current plus c is still in the table.
    for (char c : data) {
        std::string extended = current + c;
        if (table.count(extended)) {
            current = extended;
            continue;
        }
        // current is never empty here: a single byte is always in the table, so the first
        // character takes the continue branch. The width uses next - 1 because the decoder's table
        // trails the encoder's by one entry.
        put(table[current], width_for(next - 1 + early));
        table[extended] = next++;
        // Code 4095 is the last one 12 bits can hold. Once it is assigned, a clear at 12 bits
        // tells the decoder to reset and drop back to 9 bits.
        if (next == 4096) {
            put(256, 12);
            reset();
        }
        // The byte that broke the match starts the next match.
        current = std::string(1, c);
    }
    // The end code's width uses next rather than next - 1, because after the last data code the
    // decoder has caught up by one entry.
    if (!current.empty()) {
        put(table[current], width_for(next - 1 + early));
        put(257, std::min(12, width_for(next + early)));
    } else {
        // current is empty only for empty input, so the output is just a clear code and an end
        // code, both at 9 bits.
        put(257, width_for(next - 1 + early));
    }
    // Zero bits pad the last partial byte: put brings acc_bits to exactly 8, and that byte is
    // flushed.
    if (acc_bits > 0) put(0, 8 - acc_bits);
    return out;
}

// Data that fills the LZW table several times over.
std::string varied_text(size_t size) {
    std::string s;
    // A fixed seed makes the text the same on every run. The unsigned arithmetic wraps modulo
    // 2^32.
    uint32_t x = 12345;
    while (s.size() < size) {
        x = x * 1103515245 + 12345;
        // Bits from 16 up pick one of seven letters 'a' to 'g', so the text repeats enough to
        // compress but keeps adding new strings.
        s.push_back(static_cast<char>('a' + (x >> 16) % 7));
    }
    return s;
}

// A dict under another name, used where the dictionary is a DecodeParms value.
Object parms(std::initializer_list<std::pair<std::string, Object>> entries) { return dict(entries); }

// ---------------------------------------------------------------------------
// Known encodings

struct Case {
    const char* label;
    // Either the full filter name or its abbreviation. Both are expected to decode the same way.
    std::string filter;
    std::string input;
    std::string expected;
};

TEST(PdfFilters, DecodesKnownEncodings) {
    // Worked cases: hex "414" pads the lone 4 to 0x40, giving "A@". In run length, a length byte
    // of 2 copies the next three bytes, 254 repeats the next byte 257 - 254 = 3 times, and 129
    // repeats it 128 times.
    const std::vector<Case> cases = {
        {"hex", "ASCIIHexDecode", "48656C6C6F>", "Hello"},
        {"hex whitespace and lower case", "AHx", "48 65\n6c\t6C\r\f6f >", "Hello"},
        {"hex odd digit count", "AHx", "414", "A@"},
        {"hex stops at >", "AHx", "41>42", "A"},
        {"hex without >", "AHx", "4142", "AB"},
        {"hex empty", "AHx", ">", ""},
        {"a85", "ASCII85Decode", "9jqo^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished"},
        {"a85 final partial group", "A85", "87cURDZ~>", "Hello"},
        {"a85 z", "A85", "z~>", std::string(4, '\0')},
        {"a85 z between groups", "A85", "87cURzDZ~>", "Hell" + std::string(4, '\0') + "o"},
        {"a85 missing ~>", "A85", "87cURDZ", "Hello"},
        {"a85 ~ without >", "A85", "87cURDZ~", "Hello"},
        {"a85 whitespace", "A85", " 87c\nUR DZ\t~>", "Hello"},
        {"a85 <~ prefix", "A85", "<~87cURDZ~>", "Hello"},
        {"a85 lone final character dropped", "A85", "87cUR9~>", "Hell"},
        {"run length literal and repeat", "RunLengthDecode", bytes({2, 'a', 'b', 'c', 254, 'X', 128}), "abcXXX"},
        {"run length 128 ends the data", "RL", bytes({0, 'a', 128, 0, 'b'}), "a"},
        {"run length without EOD", "RL", bytes({255, 'Z'}), "ZZ"},
        {"run length truncated literal", "RL", bytes({5, 'a', 'b'}), "ab"},
        {"run length longest repeat", "RL", bytes({129, 'q', 128}), std::string(128, 'q')},
        {"lzw known example", "LZWDecode", bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}), "-----A---B"},
        {"flate", "FlateDecode", deflate("flate data"), "flate data"},
        {"flate abbreviation", "Fl", deflate(""), ""},
        {"crypt passes decrypted data through", "Crypt", "as is", "as is"},
    };
    for (const Case& c : cases) {
        Object filter = name(c.filter);
        // Each case runs with no parameters, no cap and no document, so only the filter itself is
        // tested.
        auto out = decode_filters(c.input, &filter, nullptr, kNoCap, nullptr);
        ASSERT_TRUE(out.ok()) << c.label << ": " << out.error().message;
        EXPECT_EQ(*out, c.expected) << c.label;
    }
}

TEST(PdfFilters, RejectsMalformedData) {
    // 'G' is not a hex digit, and 0x7f is outside the ASCII85 character range; each case must fail
    // as Malformed rather than as any other kind.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AHx", "4G>"},
        {"A85", "87cU\x7f~>"},
        {"A85", "8z7cU~>"},           // z inside a group
        {"A85", "uuuuu~>"},           // a group above 2^32 - 1
        {"LZW", bytes({0x80, 0x4B, 0x00})},  // a code beyond the table right after a clear
        {"Fl", "not zlib data at all"},
    };
    for (const auto& [filter_name, input] : cases) {
        Object filter = name(filter_name);
        auto out = decode_filters(input, &filter, nullptr, kNoCap, nullptr);
        ASSERT_FALSE(out.ok()) << filter_name << " " << input;
        EXPECT_EQ(out.error().kind, DecodeErrorKind::Malformed) << filter_name << " " << input;
    }
}

// Decoded page contents stay cached for a whole validation, so what a small
// stream decodes to must not hold a decoding chunk's worth of memory: with
// thousands of pages that was most of a validation's memory.
TEST(PdfFilters, DecodedFlateHoldsAboutItsOwnSize) {
    Object filter = name("FlateDecode");
    // The capacity bound is twice the size, with a floor of 64: 80 bytes for 40, and 140000 for
    // 70000.
    for (size_t size : {size_t{40}, size_t{4000}, size_t{70000}}) {
        auto out = decode_filters(deflate(varied_text(size)), &filter, nullptr, kNoCap, nullptr);
        ASSERT_TRUE(out.ok()) << size;
        EXPECT_EQ(out->size(), size);
        EXPECT_LE(out->capacity(), std::max<size_t>(2 * size, 64)) << size;
    }
}

// A damaged Flate stream yields what inflated before the damage; only data
// that yields nothing at all is an error.
TEST(PdfFilters, FlateKeepsOutputBeforeDamage) {
    const std::string text = varied_text(200000);
    const std::string packed = deflate(text);
    Object filter = name("FlateDecode");

    // Cutting the data in half must yield a non-empty prefix of the text that is shorter than the
    // whole.
    auto truncated = decode_filters(std::string_view(packed).substr(0, packed.size() / 2), &filter, nullptr, kNoCap, nullptr);
    ASSERT_TRUE(truncated.ok());
    EXPECT_GT(truncated->size(), 0u);
    EXPECT_LT(truncated->size(), text.size());
    EXPECT_TRUE(*truncated == text.substr(0, truncated->size()));

    std::string corrupt = packed;
    // This overwrites 64 bytes in the middle with 0xFF.
    for (size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i) corrupt[i] = static_cast<char>(0xFF);
    // What precedes the damage comes out intact; bytes decoded from the
    // damage itself may be garbage before zlib notices.
    auto damaged = decode_filters(corrupt, &filter, nullptr, kNoCap, nullptr);
    ASSERT_TRUE(damaged.ok());
    ASSERT_GT(damaged->size(), 10000u);
    EXPECT_TRUE(damaged->substr(0, 10000) == text.substr(0, 10000));

    std::string bad_checksum = packed;
    // The last byte belongs to the zlib format's 4-byte Adler-32 trailer. Flipping one of its bits
    // must still return the whole text, so a checksum mismatch does not discard output.
    bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 1);
    auto checked = decode_filters(bad_checksum, &filter, nullptr, kNoCap, nullptr);
    ASSERT_TRUE(checked.ok());
    EXPECT_TRUE(*checked == text);

    // Empty input is accepted as empty output, not treated as a stream that yields nothing.
    auto empty = decode_filters("", &filter, nullptr, kNoCap, nullptr);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "");

    std::string bad_header = packed;
    // Zeroing the header byte stops inflation before any output, which is the one Flate case
    // reported as Malformed.
    bad_header[0] = 0x00;
    auto refused = decode_filters(bad_header, &filter, nullptr, kNoCap, nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, DecodeErrorKind::Malformed);
}

// Whole streams are inflated at once where that reads exactly as zlib's
// step-by-step inflate would, and step by step otherwise: the reference here
// is zlib fed everything and drained in 64 KB steps, keeping what came out
// before any error.
TEST(PdfFilters, FlateReadsAsZlibStepByStepWouldWhateverTheShape) {
    // The reference reader loops while inflate returns Z_OK and fills the whole chunk. It stops at
    // the stream end, at an error, or when input runs out, and it keeps all output so far.
    auto zlib_reading = [](std::string_view in) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        std::string out, chunk(64 * 1024, '\0');
        int status = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = static_cast<uInt>(chunk.size());
            status = inflate(&z, Z_NO_FLUSH);
            out.append(chunk.data(), chunk.size() - z.avail_out);
        } while (status == Z_OK && z.avail_out == 0);
        inflateEnd(&z);
        return out;
    };
    const std::string text = varied_text(300000);
    // A 512-byte window declared over data packed with a 32 KB one: zlib
    // keeps the larger window all the same.
    std::string small_window = deflate(text);
    // CMF 0x18 means deflate (method 8) with CINFO 1, a window of 2^(1 + 8) = 512 bytes.
    small_window[0] = 0x18;
    // The zlib header check needs CMF * 256 + FLG to be divisible by 31: 6144 mod 31 is 6, so FLG
    // is 25, and 6169 = 31 * 199.
    small_window[1] = static_cast<char>((31 - (0x18 * 256) % 31) % 31);
    const struct {
        const char* name;
        std::string packed;
    } cases[] = {
        {"ordinary text", deflate(text)},
        {"a small declared window", small_window},
        {"expanding a thousandfold", deflate(std::string(1 << 20, 'a'))},
        {"beyond the largest whole buffer", deflate(std::string(20 << 20, 'b'))},
        {"bytes after the stream", deflate(text) + "garbage after the checksum"},
        {"checksum missing", deflate(text).substr(0, deflate(text).size() - 4)},
        {"level 1", deflate(text, 1)},
    };
    Object filter = name("FlateDecode");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = zlib_reading(c.packed);
        auto out = decode_filters(c.packed, &filter, nullptr, kNoCap, nullptr);
        ASSERT_TRUE(out.ok()) << out.error().message;
        // Sizes are compared first, and the contents through EXPECT_TRUE, so a mismatch does not
        // print megabytes of text.
        EXPECT_EQ(out->size(), expected.size());
        EXPECT_TRUE(*out == expected);
    }
}

// ---------------------------------------------------------------------------
// LZW

TEST(PdfFilters, LzwRoundTripsThroughWidthGrowthAndClearCodes) {
    // 60000 bytes of varied text pass through every code width and several clear codes.
    const std::string text = varied_text(60000);
    for (int early : {0, 1}) {
        const std::string packed = lzw_encode(text, early == 1);
        Object filter = name("LZWDecode");
        Object p = parms({{"EarlyChange", integer(early)}});
        // EarlyChange 1 is tested by passing no parameters at all, so a missing entry is expected
        // to mean 1.
        auto out = decode_filters(packed, &filter, early == 1 ? nullptr : &p, kNoCap, nullptr);
        ASSERT_TRUE(out.ok()) << out.error().message;
        EXPECT_TRUE(*out == text) << "EarlyChange " << early;
        // Decoding with the other setting goes wrong: the setting matters.
        Object other = parms({{"EarlyChange", integer(1 - early)}});
        auto wrong = decode_filters(packed, &filter, &other, kNoCap, nullptr);
        // Either an error or different output is accepted.
        EXPECT_TRUE(!wrong.ok() || *wrong != text);
    }
    // This pins the encoder's bit layout to the same bytes as the known example in
    // DecodesKnownEncodings.
    EXPECT_EQ(lzw_encode("-----A---B", true), bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}));
}

// The test encoder is checked against an independent decoder, so the
// round trip above is not only self-consistent.
TEST(PdfFilters, LzwEncodingAgreesWithQpdf) {
    // qpdf is an outside program, so the test is skipped where it is not installed.
    if (!lumret::testing::have_qpdf()) GTEST_SKIP() << "qpdf not installed";
    const std::string text = varied_text(60000);
    for (int early : {0, 1}) {
        lumret::testing::PdfBuilder b;
        // A minimal document: a catalog, an empty page tree and the LZW stream as object 3.
        b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        b.stream(3, "/Filter /LZWDecode /DecodeParms << /EarlyChange " + std::to_string(early) + " >>",
                 lzw_encode(text, early == 1));
        b.trailer = "/Root 1 0 R";
        lumret::testing::TempDir dir;
        const std::string path = dir.write("lzw.pdf", b.build());
        // stderr is discarded, so only the filtered stream data is compared with the text.
        const std::string out = lumret::testing::run_command(
            "qpdf --show-object=3 --filtered-stream-data " + path + " 2>/dev/null");
        EXPECT_TRUE(out == text) << "EarlyChange " << early << ", qpdf gave " << out.size() << " bytes";
    }
}

// ---------------------------------------------------------------------------
// Predictors

struct PredictorCase {
    const char* label;
    std::vector<std::pair<std::string, Object>> parms;
    // The raw bytes hold one tag byte before each PNG row, and none for TIFF.
    std::string raw;  // as the filter yields it, before the predictor
    std::string expected;
};

TEST(PdfFilters, PredictorsUndoEachRowType) {
    const std::vector<PredictorCase> cases = {
        {"png none, sub, up, average, paeth",
         {{"Predictor", integer(15)}, {"Columns", integer(3)}},
         bytes({0, 1, 2, 3, 1, 1, 1, 1, 2, 1, 1, 1, 3, 5, 5, 5, 4, 1, 1, 1}),
         bytes({1, 2, 3, 1, 2, 3, 2, 3, 4, 6, 9, 11, 7, 10, 12})},
        {"png sub wraps around", {{"Predictor", integer(11)}, {"Columns", integer(2)}},
         bytes({1, 255, 1}), bytes({255, 0})},
        {"png sub with two colours", {{"Predictor", integer(12)}, {"Colors", integer(2)}, {"Columns", integer(2)}},
         bytes({1, 10, 20, 1, 2}), bytes({10, 20, 11, 22})},
        {"png sub with 16-bit samples", {{"Predictor", integer(10)}, {"BitsPerComponent", integer(16)}, {"Columns", integer(2)}},
         bytes({1, 0, 1, 0, 2}), bytes({0, 1, 0, 3})},
        {"png partial last row", {{"Predictor", integer(12)}, {"Columns", integer(3)}},
         bytes({0, 1, 2, 3, 2, 1}), bytes({1, 2, 3, 2})},
        {"tiff 8 bit, rows restart", {{"Predictor", integer(2)}, {"Columns", integer(4)}},
         bytes({1, 1, 1, 1, 5, 1, 1, 1}), bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"tiff 8 bit, two colours wrap", {{"Predictor", integer(2)}, {"Colors", integer(2)}, {"Columns", integer(2)}},
         bytes({10, 255, 1, 2}), bytes({10, 255, 11, 1})},
        {"tiff 16 bit", {{"Predictor", integer(2)}, {"BitsPerComponent", integer(16)}, {"Columns", integer(3)}},
         bytes({0, 1, 0xFF, 0xFF, 0, 2}), bytes({0, 1, 0, 0, 0, 2})},
        {"tiff 1 bit", {{"Predictor", integer(2)}, {"BitsPerComponent", integer(1)}, {"Columns", integer(8)}},
         bytes({0x80, 0xC0}), bytes({0xFF, 0x80})},
        {"no predictor", {{"Predictor", integer(1)}, {"Columns", integer(500000000)}}, "abc", "abc"},
    };
    for (const PredictorCase& c : cases) {
        Object p;
        lumret::pdf::Dictionary d;
        for (const auto& [key, value] : c.parms) d.entries.push_back({key, value});
        p.value = d;
        // Every case goes through both Flate and LZW, so the predictor's result must not depend on
        // the filter before it.
        for (const char* filter_name : {"FlateDecode", "LZWDecode"}) {
            Object filter = name(filter_name);
            const std::string packed = std::string(filter_name) == "FlateDecode" ? deflate(c.raw) : lzw_encode(c.raw, true);
            auto out = decode_filters(packed, &filter, &p, kNoCap, nullptr);
            ASSERT_TRUE(out.ok()) << c.label << ": " << out.error().message;
            EXPECT_EQ(*out, c.expected) << c.label << " after " << filter_name;
            // The cap counts the bytes after the predictor.
            auto at = decode_filters(packed, &filter, &p, c.expected.size(), nullptr);
            EXPECT_TRUE(at.ok()) << c.label;
            if (!c.expected.empty()) {
                auto over = decode_filters(packed, &filter, &p, c.expected.size() - 1, nullptr);
                ASSERT_FALSE(over.ok()) << c.label;
                EXPECT_EQ(over.error().kind, DecodeErrorKind::LimitExceeded) << c.label;
            }
        }
    }
}

TEST(PdfFilters, PngRowsWiderThanTheDataHoldOnlyTheData) {
    // /Columns as large as the cap allows, five bytes of data: one partial
    // row, predicted from an all-zero row above.
    struct Row {
        // The PNG row tag: 0 none, 1 sub, 2 up, 3 average, 4 Paeth.
        int tag;
        std::string expected;
    };
    // The row above is all zero, so up equals none and Paeth equals sub. Average gives 1, 2 + 0, 3
    // + 1, 4 + 2, 5 + 3, which is 1, 2, 4, 6, 8.
    const Row rows[] = {
        {0, bytes({1, 2, 3, 4, 5})},  {1, bytes({1, 3, 6, 10, 15})}, {2, bytes({1, 2, 3, 4, 5})},
        {3, bytes({1, 2, 4, 6, 8})},  {4, bytes({1, 3, 6, 10, 15})},
    };
    // 33554432 is 2^25 bytes. A row that wide fits the cap exactly, yet only five bytes come out.
    const uint64_t cap = 33554432;
    Object p = parms({{"Predictor", integer(15)}, {"Columns", integer(static_cast<int64_t>(cap))}});
    Object filter = name("FlateDecode");
    for (const Row& row : rows) {
        const std::string raw = bytes({row.tag, 1, 2, 3, 4, 5});
        auto out = decode_filters(deflate(raw), &filter, &p, cap, nullptr);
        ASSERT_TRUE(out.ok()) << row.tag << ": " << out.error().message;
        EXPECT_EQ(*out, row.expected) << row.tag;
    }
}

TEST(PdfFilters, RejectsUnusablePredictorParameters) {
    // Case 0 fails only on the tag byte 5 in the shared data. The others fail on the parameters
    // alone: Predictor 7, a name for Predictor, BitsPerComponent 3, zero Colors and negative
    // Columns.
    const std::vector<std::vector<std::pair<std::string, Object>>> cases = {
        {{"Predictor", integer(15)}, {"Columns", integer(3)}},  // with a bad row tag in the data
        {{"Predictor", integer(7)}},
        {{"Predictor", name("PNG")}},
        {{"Predictor", integer(12)}, {"BitsPerComponent", integer(3)}},
        {{"Predictor", integer(12)}, {"Colors", integer(0)}},
        {{"Predictor", integer(2)}, {"Columns", integer(-1)}},
    };
    Object filter = name("FlateDecode");
    const std::string packed = deflate(bytes({5, 1, 2, 3}));
    for (size_t i = 0; i < cases.size(); ++i) {
        lumret::pdf::Dictionary d;
        for (const auto& [key, value] : cases[i]) d.entries.push_back({key, value});
        Object p{d};
        auto out = decode_filters(packed, &filter, &p, kNoCap, nullptr);
        ASSERT_FALSE(out.ok()) << "case " << i;
        EXPECT_EQ(out.error().kind, DecodeErrorKind::Malformed) << "case " << i;
    }
}

// Row sizes from the file are checked before any buffer is sized from them,
// and before the data is decoded: data that is not even valid compressed
// data is refused for its row size, not for its content.
TEST(PdfFilters, HugePredictorRowsFailFastWithoutAllocating) {
    Object filter = name("FlateDecode");
    // Every row size here exceeds the 33554432-byte cap; the last one is far past any 64-bit
    // product.
    const std::vector<std::vector<std::pair<std::string, Object>>> cases = {
        {{"Predictor", integer(12)}, {"Columns", integer(500000000)}},
        {{"Predictor", integer(2)}, {"Columns", integer(500000000)}},
        {{"Predictor", integer(12)}, {"Columns", integer(INT64_MAX)}, {"Colors", integer(INT32_MAX)},
         {"BitsPerComponent", integer(16)}},
    };
    // Each case is tried on valid zlib data and on bytes that are not zlib. Both must report
    // LimitExceeded, so the row check comes before inflation.
    for (const std::string& packed : {deflate("tiny"), std::string("not compressed data")}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            lumret::pdf::Dictionary d;
            for (const auto& [key, value] : cases[i]) d.entries.push_back({key, value});
            Object p{d};
            auto out = decode_filters(packed, &filter, &p, 33554432, nullptr);
            ASSERT_FALSE(out.ok()) << "case " << i;
            EXPECT_EQ(out.error().kind, DecodeErrorKind::LimitExceeded) << "case " << i;
            EXPECT_EQ(out.error().message, "decoded data exceeds the limit of 33554432 bytes") << "case " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The cap

TEST(PdfFilters, CapAllowsExactlyTheLimitAndNotOneByteMore) {
    const std::string text = varied_text(5000);
    std::string hex;
    // Two uppercase digits per byte, high nibble first: 'a' (0x61) becomes "61".
    for (unsigned char c : text) {
        const char* digits = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    struct CapCase {
        const char* filter;
        std::string input;
        size_t decoded;
    };
    const std::vector<CapCase> cases = {
        {"FlateDecode", deflate(text), text.size()},
        {"LZWDecode", lzw_encode(text, true), text.size()},
        {"ASCIIHexDecode", hex + ">", text.size()},
        {"ASCIIHexDecode", "414", 2},  // the implied 0 of an odd digit count counts
        {"ASCII85Decode", "87cURDZ~>", 5},
        {"ASCII85Decode", "zz~>", 8},
        {"RunLengthDecode", bytes({129, 'q', 1, 'a', 'b', 128}), 130},
        {"Crypt", text, text.size()},
        {"", text, text.size()},  // no filter at all
    };
    for (const CapCase& c : cases) {
        Object filter = *c.filter ? name(c.filter) : null_object();
        auto at = decode_filters(c.input, &filter, nullptr, c.decoded, nullptr);
        ASSERT_TRUE(at.ok()) << c.filter << ": " << at.error().message;
        EXPECT_EQ(at->size(), c.decoded) << c.filter;
        // Every decoded count is at least 2, so decoded - 1 never wraps.
        auto over = decode_filters(c.input, &filter, nullptr, c.decoded - 1, nullptr);
        ASSERT_FALSE(over.ok()) << c.filter;
        EXPECT_EQ(over.error().kind, DecodeErrorKind::LimitExceeded) << c.filter;
    }
}

// A gigabyte of zeros packs into about a megabyte; decoding must stop at the
// cap instead of inflating it all. (bench/hostile_bench.cpp times it.)
TEST(PdfFilters, FlateBombStopsAtTheCap) {
    const std::string packed = lumret::testing::flate_bomb();
    // 2u << 20 is 2 MiB, a sanity check on the fixture's size.
    ASSERT_LT(packed.size(), 2u << 20);
    Object filter = name("FlateDecode");
    // 1 << 20 is 1048576, the value the message must name.
    auto out = decode_filters(packed, &filter, nullptr, 1 << 20, nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, DecodeErrorKind::LimitExceeded);
    EXPECT_EQ(out.error().message, "decoded data exceeds the limit of 1048576 bytes");
}

// Each stage of a chain is bounded, not only the last one.
TEST(PdfFilters, IntermediateStagesAreCapped) {
    // 4000 hex digits decode to 2000 bytes that run-length decode to 2 bytes.
    std::string run;
    // Each pair is a run-length literal of length 0 that copies one 'x', so 2000 bytes become 1000
    // 'x'.
    for (int i = 0; i < 1000; ++i) run += bytes({0, 'x'});
    std::string hex;
    for (unsigned char c : run) {
        const char* digits = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    Object chain = array({name("AHx"), name("RL")});
    // A cap of 1999 fails even though the final output is only 1000 bytes, because the hex stage
    // alone yields 2000.
    auto out = decode_filters(hex, &chain, nullptr, 1999, nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, DecodeErrorKind::LimitExceeded);
    auto fits = decode_filters(hex, &chain, nullptr, 2000, nullptr);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(*fits, std::string(1000, 'x'));
}

// What a decode cost counts every stage's output, and what a failed one did
// before failing: a stage past the cap counts the cap, another failure the
// failing stage's input; a stage done twice counts twice.
TEST(PdfFilters, WorkCountsEveryStage) {
    std::string hex;
    // "0078" is the bytes 0x00 and 'x'.
    for (int i = 0; i < 1000; ++i) hex += "0078";  // 2000 bytes, run-length decoded to 1000 x
    Object chain = array({name("AHx"), name("RL")});
    // Starting at 99 shows that work is overwritten, not added to.
    uint64_t work = 99;
    ASSERT_TRUE(decode_filters(hex, &chain, nullptr, 2000, nullptr, &work).ok());
    // 2000 hex output bytes plus 1000 run-length output bytes make 3000.
    EXPECT_EQ(work, 3000u);
    ASSERT_FALSE(decode_filters(hex, &chain, nullptr, 1999, nullptr, &work).ok());
    // The hex stage passes the 1999 cap, so it counts 1999 and the run-length stage never runs.
    EXPECT_EQ(work, 1999u);
    Object twice = array({name("AHx"), name("AHx")});
    auto bad = decode_filters(hex, &twice, nullptr, 1 << 20, nullptr, &work);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, DecodeErrorKind::Malformed);
    // The second hex stage meets the byte 0x00, which is not a hex digit. It fails after the first
    // stage's 2000 bytes and counts its own 2000-byte input.
    EXPECT_EQ(work, 2000u + 2000u);
    Object none;
    // A default-constructed filter object decodes without error and records no work.
    ASSERT_TRUE(decode_filters(hex, &none, nullptr, 1 << 20, nullptr, &work).ok());
    EXPECT_EQ(work, 0u);

    // Flate: a whole stream counts its output; one past the cap the cap; a
    // damaged one, inflated whole and then again step by step, its output
    // twice.
    const std::string text = varied_text(100000);
    const std::string packed = deflate(text);
    Object flate = name("FlateDecode");
    ASSERT_TRUE(decode_filters(packed, &flate, nullptr, 1 << 20, nullptr, &work).ok());
    // A whole, intact stream counts exactly its 100000 output bytes.
    EXPECT_EQ(work, text.size());
    EXPECT_FALSE(decode_filters(packed, &flate, nullptr, 99999, nullptr, &work).ok());
    EXPECT_EQ(work, 99999u);
    auto unchecked = decode_filters(std::string_view(packed).substr(0, packed.size() - 4), &flate, nullptr, 1 << 20,
                                    nullptr, &work);
    ASSERT_TRUE(unchecked.ok());
    // Without its checksum, the stream still yields the whole text.
    EXPECT_EQ(*unchecked, text);
    EXPECT_EQ(work, 2 * text.size());
}

// ---------------------------------------------------------------------------
// Chains, parameters and references

TEST(PdfFilters, ChainsTakeParametersFromAParallelArray) {
    // Up rows over zeros give 1, 1, 1, and then 2 + 1 gives 3, 3, 3.
    const std::string raw = bytes({2, 1, 1, 1, 2, 2, 2, 2});  // two PNG "up" rows
    std::string hex;
    // Hex-encoding the deflate output gives the chain a text first stage.
    for (unsigned char c : deflate(raw)) {
        const char* digits = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    Object chain = array({name("ASCIIHexDecode"), name("FlateDecode")});
    Object png = parms({{"Predictor", integer(12)}, {"Columns", integer(3)}});
    const std::string expected = bytes({1, 1, 1, 3, 3, 3});

    // The null pairs with ASCIIHexDecode, meaning no parameters; the predictor dictionary pairs
    // with FlateDecode.
    Object with_null = array({null_object(), png});
    auto out = decode_filters(hex, &chain, &with_null, kNoCap, nullptr);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(*out, expected);

    // Parameters given once apply to the first filter only.
    auto lone = decode_filters(hex, &chain, &png, kNoCap, nullptr);
    ASSERT_TRUE(lone.ok());
    // The dictionary goes to the hex stage, so Flate runs without a predictor and the tag bytes
    // come through unchanged.
    EXPECT_EQ(*lone, bytes({2, 1, 1, 1, 2, 2, 2, 2}));

    // Everything may be given by reference.
    auto doc = document({{10, name("FlateDecode")},
                         {11, array({name("AHx"), ref(10)})},
                         {12, parms({{"Predictor", integer(12)}, {"Columns", ref(14)}})},
                         {13, array({null_object(), ref(12)})},
                         {14, integer(3)}});
    Object filter_ref = ref(11), parms_ref = ref(13);
    auto resolved = decode_filters(hex, &filter_ref, &parms_ref, kNoCap, &doc);
    ASSERT_TRUE(resolved.ok()) << resolved.error().message;
    EXPECT_EQ(*resolved, expected);
}

TEST(PdfFilters, ReferenceCyclesAndMissingObjectsEndQuickly) {
    // Objects 1 and 2 refer to each other, and object 3 is an array holding a reference into that
    // cycle.
    auto doc = document({{1, ref(2)}, {2, ref(1)}, {3, array({ref(1)})}});
    Object cycle = ref(1), in_array = ref(3), missing = ref(99), hex = name("AHx"), flate = name("Fl");
    Object cyclic_column = dict({{"Predictor", integer(2)}, {"Columns", ref(1)}});
    struct Row {
        const char* label;
        const Object* filter;
        const Object* parms;
        const lumret::pdf::Document* document;
    };
    const std::vector<Row> rows = {
        {"filter in a cycle", &cycle, nullptr, &doc},
        {"filter array element in a cycle", &in_array, nullptr, &doc},
        {"parameters in a cycle", &hex, &cycle, &doc},
        {"parameter value in a cycle", &flate, &cyclic_column, &doc},
        {"reference without a document", &missing, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        // "41" decodes to "A" under ASCIIHexDecode, so each failure comes from resolving objects,
        // not from the data.
        auto out = decode_filters("41", row.filter, row.parms, kNoCap, row.document);
        ASSERT_FALSE(out.ok()) << row.label;
        EXPECT_EQ(out.error().kind, DecodeErrorKind::Malformed) << row.label;
    }
    // A filter entry that is a missing object is a null: no filter.
    auto out = decode_filters("data", &missing, nullptr, kNoCap, &doc);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, "data");
}

TEST(PdfFilters, ImageAndUnknownFiltersAreReportedDistinctly) {
    // Abbreviations such as DCT and CCF are reported as image filters too.
    for (const char* image : {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"}) {
        Object filter = name(image);
        auto out = decode_filters("data", &filter, nullptr, kNoCap, nullptr);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, DecodeErrorKind::ImageFilter) << image;
    }
    // An image filter after a damaged stage is found before anything is decoded.
    Object chain = array({name("FlateDecode"), name("DCT")});
    // The result is ImageFilter rather than Malformed, so the filter list is checked before the
    // Flate stage reads its data.
    auto late = decode_filters("not zlib", &chain, nullptr, kNoCap, nullptr);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().kind, DecodeErrorKind::ImageFilter);

    Object unknown = name("BrotliDecode");
    auto out = decode_filters("data", &unknown, nullptr, kNoCap, nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, DecodeErrorKind::UnknownFilter);
    // The unknown filter's name must appear in the message.
    EXPECT_NE(out.error().message.find("BrotliDecode"), std::string::npos);

    Object not_a_name = integer(3);
    // A filter entry that is neither a name nor an array is reported as Malformed.
    auto bad = decode_filters("data", &not_a_name, nullptr, kNoCap, nullptr);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, DecodeErrorKind::Malformed);
}

TEST(PdfFilters, DecodeStreamUsesTheStreamDictionary) {
    auto doc = document({{5, name("ASCIIHexDecode")}});
    // The filter is found through a reference in the stream dictionary. The F entry does not stop
    // the stream's own bytes from being decoded, and the empty DP dictionary changes nothing.
    Object s = stream(dictionary({{"Filter", ref(5)}, {"F", str("ext.bin")}, {"DP", dict({})}}), "414243>");
    auto out = decode_stream(doc, *s.as_stream(), kNoCap);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(*out, "ABC");

    Object unfiltered = stream(dictionary({{"Length", integer(3)}}), "xyz");
    // With no Filter, the raw bytes are returned, and the cap still applies: 3 bytes fit a cap of
    // 3 and fail a cap of 2.
    auto raw = decode_stream(doc, *unfiltered.as_stream(), 3);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(*raw, "xyz");
    auto over = decode_stream(doc, *unfiltered.as_stream(), 2);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, DecodeErrorKind::LimitExceeded);
}

}  // namespace

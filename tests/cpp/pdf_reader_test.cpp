// The PDF reader: object syntax, cross-reference handling, tolerated and
// refused damage, hostile inputs.

#include <gtest/gtest.h>
#include <zlib.h>

#include "hostile_fixtures.h"
#include "pdf_builder.h"
#include "zlib_fixtures.h"
#include "pdf_test_util.h"
#include "platform/pdf.h"
#include "platform/pdf_parse.h"

namespace {

using lumret::pdf::Dictionary;
using lumret::pdf::Document;
using lumret::pdf::LoadOptions;
using lumret::pdf::Object;
using lumret::pdf::ObjectRef;
using lumret::pdf::XrefForm;
using lumret::pdf::XrefKind;
using lumret::testing::PdfBuilder;
using lumret::testing::show;
using lumret::testing::deflate;
using lumret::testing::minimal_document;



// Loads `pdf`, which must stay alive as long as the result.
lumret::Result<Document, lumret::pdf::LoadError> load(const std::string& pdf, LoadOptions options = {}) {
    // Default options apply unless a test passes its own limits.
    return lumret::pdf::load(pdf, options);
}

// Prints the object numbered number at the given generation, or "<missing>" when find returns
// null. The generation defaults to 0, as the builder writes it.
std::string show_object(const Document& doc, uint32_t number, uint16_t generation = 0) {
    const Object* o = doc.find(ObjectRef{number, generation});
    return o ? show(*o) : "<missing>";
}

// ---------------------------------------------------------------------------
// Object syntax: one row per value as written, and its loaded form.

struct SyntaxRow {
    const char* written;
    const char* loaded;
};

// Each row's text becomes the body of object 3 in a minimal document, and its printed form is
// compared. Integers out of 64-bit range turn into reals, octal escapes keep only their low eight
// bits (\777 gives 0xFF), an unknown escape drops the backslash, and a backslash before an end of
// line joins the lines. A bare CR or CR LF inside a string loads as LF. An odd final hex digit
// counts as followed by 0, so the trailing 4 in <41 42\n4> gives 0x40. A malformed #xx in a name
// stays literal. In "7 0" only the first number is kept.
const SyntaxRow kSyntaxRows[] = {
    {"null", "null"},
    {"true", "true"},
    {"false", "false"},
    {"-42", "-42"},
    {"+17", "17"},
    {"0", "0"},
    {"-.5", "real:-0.5"},
    {"4.", "real:4"},
    {".25", "real:0.25"},
    {"-0.0", "real:-0"},
    {"9223372036854775807", "9223372036854775807"},
    {"-9223372036854775808", "-9223372036854775808"},
    // Beyond 64 bits: kept as a real, not wrapped.
    {"9223372036854775808", "real:9.22337e+18"},
    {"-123456789012345678901234567890", "real:-1.23457e+29"},
    {"(plain)", "(plain)"},
    {"(a\\(b\\)c)", "(a(b)c)"},
    {"(a(b)c)", "(a(b)c)"},
    {"(\\101\\60\\0601)", "(A001)"},
    {"(\\777)", "(\\xFF)"},
    {"(\\n\\r\\t\\b\\f\\\\)", "(\\x0A\\x0D\\x09\\x08\\x0C\\x5C)"},
    {"(\\q)", "(q)"},
    {"(one\\\ntwo\\\r\nthree\\\rfour)", "(onetwothreefour)"},
    {"(a\r\nb\rc\nd)", "(a\\x0Ab\\x0Ac\\x0Ad)"},
    {"<41 42\n4>", "<AB@>"},
    {"<>", "<>"},
    {"/Name", "/Name"},
    {"/A#20B#2f", "/A B/"},
    {"/A#2", "/A#2"},
    {"/A#zz#4", "/A#zz#4"},
    {"/#54ype", "/Type"},
    {"/#41#42#43#44#45#46#47#48#49#4A#4B#4C#4D#4E#4F#50Q", "/ABCDEFGHIJKLMNOPQ"},
    {"/abcdefghijklmnopqrstuvwxyz", "/abcdefghijklmnopqrstuvwxyz"},
    {"/", "/"},
    {"[1 2 0 R 3 /N]", "[1 2 0 R 3 /N]"},
    {"[[[]]]", "[[[]]]"},
    {"<< /A 1 /B << /C [true] >> >>", "<</A 1 /B <</C [true] > > >>"},
    {"<</A 1/A 2>>", "<</A 1 /A 2 >>"},
    {"<< /K null /R 99 0 R >>", "<</K null /R 99 0 R >>"},
    {"[1%comment\n2]", "[1 2]"},
    // Reference-valued objects stay references.
    {"7 0 R", "7 0 R"},
    {"7 0", "7"},
    // Damaged values: the object becomes null.
    {"[1 2", "null"},
    {"<< /A >>", "null"},
    {"<< 1 2 >>", "null"},
    {"<4G>", "null"},
    {"[1 foo]", "null"},
    {"(unterminated", "null"},
    {"]", "null"},
    {"[1 -2 0 R]", "null"},
};

TEST(PdfReaderSyntax, ValuesLoadAsWritten) {
    for (const SyntaxRow& row : kSyntaxRows) {
        PdfBuilder b = minimal_document();
        // minimal_document provides objects 1 and 2, so object 3 is free for the row.
        b.object(3, row.written);
        const std::string pdf = b.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << row.written << ": " << doc.error().message;
        std::string got = show_object(*doc, 3);
        // Dictionaries print their nested closing with a space; normalise.
        std::string want = row.loaded;
        // The search restarts from the start after each replacement, so a run such as "> > >"
        // becomes ">>>" in two passes. The same rewrite is applied to both strings, so neither
        // spacing is favoured.
        for (size_t p; (p = want.find("> >")) != std::string::npos;) want.replace(p, 3, ">>");
        for (size_t p; (p = got.find("> >")) != std::string::npos;) got.replace(p, 3, ">>");
        EXPECT_EQ(got, want) << "written: " << row.written;
    }
}

TEST(PdfReaderSyntax, AbsentNullAndDanglingReferenceAreDistinct) {
    PdfBuilder b = minimal_document();
    // One dictionary holds an explicit null, a reference to an object that does not exist, and a
    // key written twice.
    b.object(3, "<< /Null null /Dangling 99 0 R /Dup 1 /Dup 2 >>");
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    const auto* d = doc->find(ObjectRef{3, 0})->as_dictionary();
    ASSERT_NE(d, nullptr);
    // An absent key gives nullptr, while /Null gives an object that is_null, so callers can tell
    // the two apart.
    EXPECT_EQ(d->get("Absent"), nullptr);
    ASSERT_NE(d->get("Null"), nullptr);
    EXPECT_TRUE(d->get("Null")->is_null());
    ASSERT_NE(d->get("Dangling"), nullptr);
    EXPECT_TRUE(d->get("Dangling")->is_reference());
    // The dangling reference is kept as a reference; only looking it up yields nothing.
    EXPECT_EQ(doc->find(*d->get("Dangling")->as_reference()), nullptr);
    EXPECT_EQ(*d->get("Dup")->as_integer(), 2);
    // Both /Dup entries are kept in entries, giving four, while get answers with the last one
    // written.
    EXPECT_EQ(d->entries.size(), 4u);
}

// The names of the table of common names are shared by every value that
// holds them, whichever way they were written or copied; any other name,
// however near, has a box of its own.
TEST(PdfReaderSyntax, CommonNamesAreShared) {
    using lumret::pdf::common_name;
    using lumret::pdf::Name;
    // common_name returns the shared box for a name in the table, and its bytes are the name
    // itself.
    for (const char* common : {"A", "Type", "StructElem", "FlateDecode", "Identity-H", "ZapfDingbats"}) {
        ASSERT_NE(common_name(common), nullptr) << common;
        EXPECT_EQ(common_name(common)->bytes, common);
    }
    // Lookup is an exact byte match: a different case, a prefix, an extension or a repeated name
    // all return nullptr.
    for (const char* other : {"", "a", "Typ", "Types", "type", "Zz", "\xFF", "StructElemStructElem"})
        EXPECT_EQ(common_name(other), nullptr) << other;

    PdfBuilder b = minimal_document();
    // /#54ype decodes to Type, so both of the first two elements must reach the same shared box;
    // the two /Types are not in the table.
    b.object(3, "[/Type /#54ype /Types /Types]");
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    const lumret::pdf::Array& names = *doc->find(ObjectRef{3, 0})->as_array();
    EXPECT_EQ(names[0].as_name(), common_name("Type"));
    EXPECT_EQ(names[1].as_name(), common_name("Type"));
    // Pointer comparison: each uncommon name gets its own box, even when the bytes are equal.
    EXPECT_NE(names[2].as_name(), names[3].as_name());
    // Copying an Object keeps the shared box for a common name but makes a new box for any other
    // name, with the same bytes.
    const Object copied_common = names[0], copied_other = names[2];
    EXPECT_EQ(copied_common.as_name(), common_name("Type"));
    EXPECT_NE(copied_other.as_name(), names[2].as_name());
    EXPECT_EQ(copied_other.as_name()->bytes, "Types");
    // Made by hand, a common name is shared too.
    EXPECT_EQ(Object{Name{"StructElem"}}.as_name(), common_name("StructElem"));
}

// A key keeps its bytes whether they stand in place or in a block of
// their own, through copies, moves and assignments, and orders as its
// bytes do (unsigned, a prefix first).
TEST(PdfReaderSyntax, DictionaryKeysKeepTheirBytes) {
    using lumret::pdf::DictKey;
    // The lengths 15 and 16 sit on either side of the in-place limit (the memory test charges a
    // block for a 16-byte key). The embedded NUL and the 0xE9 bytes check that keys are held by
    // length and compared as unsigned bytes.
    const std::string rows[] = {"", "A", std::string(15, 'a'), std::string(16, 'a'), std::string("\0\xE9z", 3),
                                std::string(100, 'b') + '\xE9'};
    for (const std::string& bytes : rows) {
        SCOPED_TRACE(bytes.size());
        DictKey key(bytes);
        EXPECT_EQ(key.size(), bytes.size());
        EXPECT_EQ(std::string(key.data(), key.size()), bytes);
        EXPECT_EQ(key.str(), bytes);
        EXPECT_TRUE(key == bytes);
        DictKey copy = key;
        DictKey moved = std::move(copy);
        EXPECT_TRUE(moved == bytes);
        // Assigning over a key that already holds a long block checks that the old storage is
        // replaced, not mixed with the new bytes.
        DictKey assigned("other bytes, longer than fifteen");
        assigned = moved;
        EXPECT_TRUE(assigned == bytes);
        assigned = DictKey("x");
        EXPECT_TRUE(assigned == "x");
        // The source is moved from only here, after its last other use.
        moved = std::move(key);
        EXPECT_TRUE(moved == bytes);
        for (const std::string& other : rows) {
            // std::string's operator< compares characters as unsigned char and puts a prefix
            // first, so it serves as the expected order.
            EXPECT_EQ(DictKey(bytes) < DictKey(other), bytes < other) << other.size();
            EXPECT_EQ(DictKey(bytes) == DictKey(other), bytes == other) << other.size();
        }
    }
}

// A large dictionary is looked up through its index, and answers as a
// small one does: the last of a repeated key, nothing for an absent one
// (before, between and after the keys held), at either side of the size
// from which it is indexed. Some keys are too long to stand in place.
TEST(PdfReaderSyntax, LargeDictionariesAnswerLikeSmallOnes) {
    // Every third key gets sixteen extra 'l' bytes, too long to stand in place: key(0) is "k0"
    // followed by sixteen l's, key(2) is "k2". Only even numbers are written, so each odd key(i *
    // 2 + 1) falls between two held keys and must be absent.
    const auto key = [](size_t i) { return "k" + std::to_string(i) + (i % 3 == 0 ? std::string(16, 'l') : ""); };
    // kIndexedEntries entries is the largest unindexed size and one more is the smallest indexed
    // size; 1000 covers a large index.
    for (size_t count : {Dictionary::kIndexedEntries, Dictionary::kIndexedEntries + 1, size_t{1000}}) {
        SCOPED_TRACE(count);
        std::string body = "<< /Dup 1";
        // count - 3 generated keys plus three /Dup entries gives exactly count entries.
        for (size_t i = 0; i + 3 < count; ++i) body += " /" + key(i * 2) + " " + std::to_string(i);
        body += " /Dup 2 /Dup 3 >>";
        PdfBuilder b = minimal_document();
        b.object(3, body);
        const std::string pdf = b.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << doc.error().message;
        const auto* d = doc->find(ObjectRef{3, 0})->as_dictionary();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->entries.size(), count);
        // The index is built only above kIndexedEntries entries; at or below that size get scans
        // the entries.
        EXPECT_EQ(d->index.empty(), count <= Dictionary::kIndexedEntries);
        // Through the index as without it, the last of the three /Dup values (3) wins.
        EXPECT_EQ(*d->get("Dup")->as_integer(), 3);
        for (size_t i = 0; i + 3 < count; ++i) {
            ASSERT_NE(d->get(key(i * 2)), nullptr) << i;
            EXPECT_EQ(*d->get(key(i * 2))->as_integer(), static_cast<int64_t>(i));
            EXPECT_EQ(d->get(key(i * 2 + 1)), nullptr) << i;
        }
        // Probes for absent keys: the empty key, one sorting before all ("A"), a near miss of Dup,
        // a prefix of every key ("k"), a prefix of key(0), and "k0" with fifteen and seventeen l's
        // on either side of key(0)'s sixteen, then one sorting after all ("zz").
        for (const std::string& absent : {std::string(), std::string("A"), std::string("Dupe"), std::string("k"),
                                          std::string("k0"), "k0" + std::string(15, 'l'), "k0" + std::string(17, 'l'),
                                          std::string("zz")})
            EXPECT_EQ(d->get(absent), nullptr) << absent;
        // A copy whose entries grew no longer matches its index, and reads them.
        Dictionary grown = *d;
        // The index was built for the original entries; the new /Dup at the end must still win,
        // and older keys must still be found.
        grown.entries.push_back({"Dup", Object{int64_t{4}}});
        EXPECT_EQ(*grown.get("Dup")->as_integer(), 4);
        ASSERT_NE(grown.get(key(0)), nullptr);
        EXPECT_EQ(*grown.get(key(0))->as_integer(), 0);
    }
}

// Nesting deeper than the bound turns the object into null; the rest of the
// file still loads.
TEST(PdfReaderSyntax, NestingIsBounded) {
    struct Row {
        size_t depth;
        size_t loaded_depth;  // 0: the object is null
    };
    // 512 levels load whole, 513 is one past the bound and loads as null, and 100000 checks that a
    // deep input is refused without recursing through it.
    for (Row row : {Row{512, 512}, Row{513, 0}, Row{100000, 0}}) {
        PdfBuilder b = minimal_document();
        b.object(3, std::string(row.depth, '[') + std::string(row.depth, ']'));
        const std::string pdf = b.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << doc.error().message;
        const Object* o = doc->find(ObjectRef{3, 0});
        ASSERT_NE(o, nullptr) << row.depth;
        size_t depth = 0;
        // Walks down the first element of each nested array, counting levels, and stops at the
        // innermost empty array; a null object gives depth 0.
        for (const auto* a = o->as_array(); a; a = a->empty() ? nullptr : a->front().as_array()) {
            ++depth;
            if (a->empty()) break;
            ASSERT_EQ(a->size(), 1u) << row.depth;
        }
        EXPECT_EQ(depth, row.loaded_depth) << row.depth;
        if (row.loaded_depth == 0) EXPECT_TRUE(o->is_null()) << row.depth;
        // The catalog still loads after a rejected object 3.
        EXPECT_EQ(show_object(*doc, 1), "<</Type /Catalog /Pages 2 0 R >>") << row.depth;
    }
}

// ---------------------------------------------------------------------------
// Structure

TEST(PdfReaderStructure, LoadsObjectsXrefAndVersion) {
    PdfBuilder b = minimal_document();
    b.header = "%PDF-1.4\n";
    // Object 5 is written at generation 2, so it can only be found under that generation.
    b.object(5, "(five)", 2);
    b.stream(7, "/Type /XObject", "0123456789");
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(doc->version, "1.4");
    EXPECT_EQ(doc->newest_xref_form, XrefForm::Table);
    EXPECT_EQ(doc->object_count(), 4u);
    // Free entries are dropped from xref, and the remaining entries are held in object-number
    // order, so index 2 is object 5.
    ASSERT_EQ(doc->xref.size(), 4u);  // 1, 2, 5, 7: free entries are not kept
    EXPECT_EQ(doc->xref[0].number, 1u);
    EXPECT_EQ(doc->xref[2].number, 5u);
    EXPECT_EQ(doc->xref[2].generation, 2);
    EXPECT_EQ(doc->xref[2].kind, XrefKind::Offset);
    // The entry's offset points at the object header in the input; there is no junk before the
    // header here, so the offset base is 0.
    EXPECT_EQ(pdf.substr(doc->xref[2].offset, 9), "5 2 obj\n(");
    EXPECT_EQ(show_object(*doc, 5, 2), "(five)");
    // Lookup needs the generation to match: 5 0 names no object even though 5 2 exists.
    EXPECT_EQ(doc->find(ObjectRef{5, 0}), nullptr);
    EXPECT_EQ(doc->find(ObjectRef{6, 0}), nullptr);
    const auto* s = doc->find(ObjectRef{7, 0})->as_stream();
    ASSERT_NE(s, nullptr);
    // With no filter, the decoded data equals the stored bytes, and data_offset points at them in
    // the input.
    EXPECT_EQ(s->stored, "0123456789");
    EXPECT_EQ(s->data, "0123456789");
    EXPECT_EQ(pdf.substr(s->data_offset, 10), "0123456789");
    EXPECT_TRUE(doc->trailer.get("Root")->is_reference());
    EXPECT_FALSE(doc->encryption.has_value());
}

TEST(PdfReaderStructure, ReferencesLoadWithoutFollowing) {
    PdfBuilder b = minimal_document();
    // 3 and 4 refer to each other and 5 to itself; loading keeps each as a reference and never
    // follows them, so no loop can arise.
    b.object(3, "4 0 R");
    b.object(4, "3 0 R");
    b.object(5, "5 0 R");
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(show_object(*doc, 3), "4 0 R");
    EXPECT_EQ(show_object(*doc, 4), "3 0 R");
    EXPECT_EQ(show_object(*doc, 5), "5 0 R");
}

// Damage that does not change the meaning of a file: loads, one row each.
struct TolerantRow {
    // The damage, as printed when the row fails.
    const char* fault;
    // A builder whose break_ or junk_ fields inject the damage when build() runs.
    PdfBuilder builder;
};

std::vector<TolerantRow> tolerant_rows() {
    std::vector<TolerantRow> rows;
    {
        PdfBuilder b = minimal_document();
        b.break_size = 40;
        rows.push_back({"trailer /Size larger than the entries", b});
    }
    {
        PdfBuilder b = minimal_document();
        b.break_size = -2;
        rows.push_back({"trailer /Size smaller than the entries", b});
    }
    {
        PdfBuilder b = minimal_document();
        b.break_before_xref = "\r\n \n";
        rows.push_back({"whitespace before xref", b});
    }
    {
        PdfBuilder b = minimal_document();
        b.break_before_xref = "\n\n\n";
        b.break_startxref = -3;
        rows.push_back({"startxref points at whitespace before xref", b});
    }
    {
        PdfBuilder b = minimal_document();
        b.break_omit_endobj = true;
        rows.push_back({"no endobj keywords", b});
    }
    {
        PdfBuilder b = minimal_document();
        b.junk_before_header = "junk junk\n";
        rows.push_back({"junk before the header, offsets from the header", b});
    }
    {
        PdfBuilder b = minimal_document();
        b.junk_before_header = std::string(100, 'x') + "\n";
        // Offsets counted from the start of the file instead.
        b.break_offset = {{1, 101}, {2, 101}};
        b.break_startxref = 101;
        rows.push_back({"junk before the header, offsets from the file start", b});
    }
    {
        PdfBuilder b = minimal_document();
        b.unlisted("% a comment between objects\n");
        rows.push_back({"comment between objects", b});
    }
    return rows;
}

TEST(PdfReaderStructure, HarmlessDamageIsTolerated) {
    for (const TolerantRow& row : tolerant_rows()) {
        const std::string pdf = row.builder.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << row.fault << ": " << doc.error().message;
        // Whatever the damage, object 2 must load intact, and only the two objects of the minimal
        // document are counted.
        EXPECT_EQ(show_object(*doc, 2), "<</Type /Pages /Kids [] /Count 0 >>") << row.fault;
        EXPECT_EQ(doc->object_count(), 2u) << row.fault;
    }
}

TEST(PdfReaderStructure, EncryptEntriesThatOpenNothing) {
    struct Row {
        const char* trailer;
        bool has_state;
        bool has_id;
    };
    // /Encrypt null sets no encryption state. A reference, dangling or to a non-standard
    // dictionary, sets state and records the reference as dictionary_id. A direct dictionary sets
    // state with no id.
    const Row rows[] = {
        {"/Root 1 0 R /Encrypt null", false, false},
        {"/Root 1 0 R /Encrypt 99 0 R", true, true},                      // dangling
        {"/Root 1 0 R /Encrypt 3 0 R", true, true},                       // not the standard handler
        {"/Root 1 0 R /Encrypt << /Filter /Other /V 1 /R 2 /P -44 >>", true, false},
    };
    for (const Row& row : rows) {
        PdfBuilder b = minimal_document();
        b.object(3, "<< /Filter /Other /V 1 /R 2 /P -44 >>");
        b.object(4, "(kept as stored)");
        b.trailer = row.trailer;
        const std::string pdf = b.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << row.trailer << ": " << doc.error().message;
        ASSERT_EQ(doc->encryption.has_value(), row.has_state) << row.trailer;
        // Object 4 is never decrypted, since no standard handler opened the file.
        EXPECT_EQ(show_object(*doc, 4), "(kept as stored)");
        if (!row.has_state) continue;
        EXPECT_FALSE(doc->encryption->decrypted) << row.trailer;
        EXPECT_EQ(doc->encryption->dictionary_id.has_value(), row.has_id) << row.trailer;
        // The dangling row has no dictionary to read /P, /R and /V from, so its values are not
        // checked.
        if (std::string(row.trailer).find("99 0 R") == std::string::npos) {
            EXPECT_EQ(doc->encryption->permissions, -44) << row.trailer;
            EXPECT_EQ(doc->encryption->revision, 2) << row.trailer;
            EXPECT_EQ(doc->encryption->version, 1) << row.trailer;
        }
    }
}

TEST(PdfReaderStructure, InUseEntryAtOffsetZeroLoadsAsNull) {
    PdfBuilder b = minimal_document();
    b.object(3, "(three)");
    std::string pdf = b.build();
    // "3 1\n" heads the subsection for object 3; skipping those four bytes lands on the entry's
    // ten-digit offset, which becomes all zeros.
    pdf.replace(pdf.find("3 1\n") + 4, 10, "0000000000");
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    ASSERT_NE(doc->find(ObjectRef{3, 0}), nullptr);
    // The object exists but loads as null, while its entry keeps kind Offset and offset 0.
    EXPECT_TRUE(doc->find(ObjectRef{3, 0})->is_null());
    EXPECT_EQ(doc->xref[2].kind, XrefKind::Offset);
    EXPECT_EQ(doc->xref[2].offset, 0u);
}

// A row whose generation does not fit 16 bits names no object that a
// reference could reach, in use or free: the file loads without the object,
// as readers open files whose writer marked deleted objects so.
TEST(PdfReaderStructure, EntryPastTheLargestGenerationNamesNoObject) {
    // 65536 is one past the largest 16-bit generation, used both on an in-use row and on a free
    // row; the last row's generation does not fit 32 bits either.
    for (const char* row : {"0000000000 65536 n", "0000000000 99999 f", "0000000009 4294967296 n"}) {
        PdfBuilder b = minimal_document();
        b.object(3, "(three)");
        std::string pdf = b.build();
        // Each row replaces the 18 bytes of object 3's entry, from its offset to its type letter.
        pdf.replace(pdf.find("3 1\n") + 4, 18, row);
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << row << ": " << doc.error().message;
        EXPECT_EQ(doc->find(ObjectRef{3, 0}), nullptr) << row;
        for (const auto& entry : doc->xref) EXPECT_NE(entry.number, 3u) << row;
    }
}

TEST(PdfReaderStructure, JunkBeforeHeaderSetsTheOffsetBase) {
    PdfBuilder b = minimal_document();
    b.junk_before_header = "junk\n";
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    // "junk\n" is five bytes, so the header begins at 5, which becomes offset_base.
    EXPECT_EQ(doc->offset_base, 5u);
    // Entry offsets count from offset_base, so adding the two gives the object's position in the
    // input.
    EXPECT_EQ(pdf.substr(doc->offset_base + doc->xref[0].offset, 7), "1 0 obj");
}

// Cross-reference damage is refused with a message; one row each.
struct RefusedRow {
    // The damage, as printed when the row fails.
    const char* fault;
    std::string pdf;
    // Text that the load's error message must contain.
    const char* message_part;
};

std::vector<RefusedRow> refused_rows() {
    std::vector<RefusedRow> rows;
    {
        PdfBuilder b = minimal_document();
        // Object 2's offset is moved three bytes past its header, so its header is not found at
        // the entry's offset.
        b.break_offset = {{2, 3}};
        rows.push_back({"entry offset off by three", b.build(), "object 2 0 not found where the cross-reference data points"});
    }
    {
        PdfBuilder b = minimal_document();
        b.break_offset = {{2, 100000}};
        rows.push_back({"entry offset beyond the file", b.build(), "offset beyond the end of the file"});
    }
    {
        PdfBuilder b = minimal_document();
        b.break_omit_xref = true;
        rows.push_back({"no cross-reference data", b.build(), "no startxref keyword"});
    }
    {
        PdfBuilder b = minimal_document();
        // startxref 7 lands inside the table rather than on its keyword.
        b.break_startxref = 7;
        rows.push_back({"startxref into the middle of the table", b.build(), "no cross-reference table or stream"});
    }
    {
        PdfBuilder b = minimal_document();
        b.break_startxref = 1000000;
        rows.push_back({"startxref beyond the file", b.build(), "beyond the end of the file"});
    }
    {
        std::string pdf = minimal_document().build();
        pdf.replace(pdf.find("0000000000 65535 f"), 18, "0000000000 65535 x");
        rows.push_back({"entry type neither n nor f", pdf, "malformed cross-reference entry"});
    }
    {
        std::string pdf = minimal_document().build();
        // The trailer's << becomes [ and its >> becomes ], turning the trailer into an array.
        pdf.replace(pdf.find("trailer\n<<"), 10, "trailer\n[ ");
        pdf.replace(pdf.find(">>\nstartxref"), 2, " ]");
        rows.push_back({"trailer not a dictionary", pdf, "trailer is not a dictionary"});
    }
    {
        PdfBuilder b = minimal_document();
        // The raw item is written as object 3 and listed as 3, and its header is then renamed 4 0
        // obj, so the entry for 3 finds another number at its offset.
        b.raw(3, "3 0 obj\n(three)\nendobj\n", 0);
        std::string pdf = b.build();
        pdf.replace(pdf.find("3 0 obj"), 7, "4 0 obj");
        rows.push_back({"object number differs from the entry", pdf, "object 3 0 not found"});
    }
    return rows;
}

// Unlike the tolerated damage, these faults must fail the load, each with its own message.
TEST(PdfReaderStructure, BrokenCrossReferenceFailsTheLoad) {
    for (const RefusedRow& row : refused_rows()) {
        auto doc = load(row.pdf);
        ASSERT_FALSE(doc.ok()) << row.fault;
        EXPECT_NE(doc.error().message.find(row.message_part), std::string::npos)
            << row.fault << ": " << doc.error().message;
    }
}

TEST(PdfReaderStructure, StreamLengthFallsBackToEndstream) {
    struct Row {
        const char* fault;
        std::string dict;
        std::string extra_body;  // object 9
    };
    // Rows cover a /Length that is right, too short, too long, far beyond the file, negative, not
    // a number, absent, indirect (right, wrong or dangling). extra_body becomes object 9, the
    // target of 9 0 R; the value "x" marks the row with no /Length and adds no object.
    const Row rows[] = {
        {"correct direct length", "/Length 10", ""},
        {"length too short", "/Length 3", ""},
        {"length too long", "/Length 12", ""},
        {"length covering the end-of-line (kept: endstream follows)", "/Length 10", ""},
        {"length far beyond the file", "/Length 99999999", ""},
        {"negative length", "/Length -4", ""},
        {"length not a number", "/Length (ten)", ""},
        {"no length", "", "x"},
        {"indirect length", "/Length 9 0 R", "10"},
        {"indirect wrong length", "/Length 9 0 R", "4"},
        {"dangling indirect length", "/Length 8 0 R", ""},
    };
    for (const Row& row : rows) {
        PdfBuilder b = minimal_document();
        // For the row with no length, a placeholder stream is written and then replaced by a raw
        // object 3 whose dictionary has no /Length, with CR LF around the data.
        b.stream(3, row.dict.empty() ? "/Length" + std::string(" 10 /Length") : row.dict, "0123456789");
        if (row.dict.empty()) {
            b.items.pop_back();
            b.raw(3, "3 0 obj\n<< >>\nstream\r\n0123456789\r\nendstream\nendobj\n");
        }
        if (!row.extra_body.empty() && row.extra_body != "x") b.object(9, row.extra_body);
        // Object 4 follows the stream, to check that reading resumes at the right place after the
        // stream.
        b.object(4, "(after)");
        const std::string pdf = b.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << row.fault << ": " << doc.error().message;
        const auto* s = doc->find(ObjectRef{3, 0})->as_stream();
        ASSERT_NE(s, nullptr) << row.fault;
        // Whatever /Length says, the stored data is the ten bytes before endstream.
        EXPECT_EQ(s->stored, "0123456789") << row.fault;
        EXPECT_EQ(show_object(*doc, 4), "(after)") << row.fault;
    }
}

TEST(PdfReaderStructure, TruncatedStreamGivesABoundedResult) {
    PdfBuilder b = minimal_document();
    // The stream claims 5000 bytes but has no endstream, and object 4 follows right after "abc".
    b.raw(3, "3 0 obj\n<< /Length 5000 >>\nstream\nabc");
    b.object(4, "(after)");
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    const auto* s = doc->find(ObjectRef{3, 0})->as_stream();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stored, "abc");  // up to where object 4 starts
    EXPECT_EQ(show_object(*doc, 4), "(after)");
}

TEST(PdfReaderStructure, TheFileEndsAtTheMarkerClosingItsFinalStartxref) {
    constexpr size_t whole = std::string::npos;  // no end marker: the file is read whole
    struct Row {
        const char* shape;
        std::string input;
        size_t kept;  // bytes through the end marker's line
    };
    // A section (`xref` and its trailer) stands at 9, where "startxref 9"
    // points; an offset of 0 points at the header, where no section is.
    const std::string head = "%PDF-1.4\nxref\ntrailer <<>>\n";
    // head is 27 bytes (9 for the version line, 5 for "xref\n", 13 for "trailer <<>>\n"), so the
    // rows built on it that keep 45 end after "startxref 9\n" (12) and "%%EOF\n" (6). In the
    // incremental update, the second section begins at 45 and its marker line ends at 90.
    const Row rows[] = {
        {"the marker alone", "startxref 9\n%%EOF", 17},
        {"CR LF", "startxref 9\n%%EOF\r\n", 19},
        {"CR", "startxref 9\n%%EOF\r", 18},
        {"LF, then CR", "startxref 9\n%%EOF\n\r", 18},
        {"LF LF", "startxref 9\n%%EOF\n\n", 18},
        {"on the line of the offset", "startxref 9 %%EOF", 17},
        {"junk after", "startxref 9\n%%EOF junk", 17},
        {"a second marker", "startxref 9\n%%EOF\n%%EOF\n", 18},
        {"junk and a marker after", "startxref 9\n%%EOF\njunk %%EOF\n", 18},
        {"a marker in a comment before it", "startxref 9\n% not %%EOF\n%%EOF\n", 30},
        {"an incremental update", head + "startxref 9\n%%EOF\nxref\ntrailer <<>>\n(%%EOF)\nstartxref 45\n%%EOF\n", 90},
        {"no startxref", "x\n%%EOF\ny", whole},
        {"no marker", "no marker\n", whole},
        {"nothing", "", whole},
        {"a marker only before the startxref", "%%EOF\nstartxref 9\n", whole},
        {"the marker only in a comment", "startxref 9\n% %%EOF\n", whole},
        {"a final startxref without its marker, naming a section", head + "(%%EOF)\nstartxref 9\n", whole},
        {"the same, an embedded file's sections before it",
         head + "stream\nxref\nstartxref 3\n%%EOF\nendstream\nstartxref 9\n", whole},
        {"the same, naming a cross-reference stream",
         "%PDF-1.4\n7 0 obj\n<< /Type /XRef >>\nstream\nstartxref 3\n%%EOF\nstartxref 9\n", whole},
        {"the same, the offset counted from the header", "junk" + head + "startxref 3\n%%EOF\nstartxref 9\n", whole},
        {"a startxref naming no section after the end", head + "startxref 9\n%%EOF\njunk\nstartxref 0\n", 45},
        {"the same, at the header", "%PDF-1.4\n1 0 obj\n<< >>\nstream\nstartxref 9\n%%EOF\nstartxref 0\n", 48},
        {"the same, at an object other than a cross-reference stream",
         "%PDF-1.4\n1 0 obj\n<< /XRefStm 1 >>\nstream\nstartxref 9\n%%EOF\nstartxref 9\n", 59},
        {"the same, beyond the file", head + "startxref 9\n%%EOF\nstartxref 99999\n", 45},
        {"the same, without an offset", head + "startxref 9\n%%EOF\nstartxref\n", 45},
        {"the same, closed", head + "startxref 9\n%%EOF\njunk\nstartxref 0\n%%EOF\n", 45},
        {"the same, closed, nothing closed before it", "x\nstartxref 0\n%%EOF\n", 20},
        {"the same, after junk holding a marker", head + "startxref 9\n%%EOF\n%%EOF\nstartxref 0\n", 45},
        {"the same, the earlier marker only in a comment", head + "startxref 9\n% %%EOF\nstartxref 0\n", whole},
        {"the same, no marker before it", head + "(%%EOF)\nstartxref 0\n", whole},
        {"two junk sections after the end", head + "startxref 9\n%%EOF\nstartxref 0\n%%EOF\nstartxref 0\n%%EOF\n", 45},
        {"a junk section and a bare startxref after the end",
         head + "startxref 9\n%%EOF\nstartxref 0\n%%EOF\nstartxref 0\n", 45},
        {"a junk section holding a section without its trailer",
         head + "startxref 9\n%%EOF\nxref\n0 1\nstartxref 0\n%%EOF\n", 45},
        {"an update whose offset names no section",
         head + "startxref 9\n%%EOF\nxref\ntrailer <<>>\nstartxref 47\n%%EOF\n", 82},
        {"the same, followed by junk sections",
         head + "startxref 9\n%%EOF\nxref\ntrailer <<>>\nstartxref 47\n%%EOF\nstartxref 0\n%%EOF\n", 82},
        {"a restated startxref after the end", head + "startxref 9\n%%EOF\nstartxref 9\n", whole},
        {"no section anywhere: the first startxref section",
         "x\nstartxref 0\n%%EOF\nstartxref 0\n%%EOF\nstartxref 1\n", 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        const std::string_view input = row.input;
        // kept is the length of the prefix expected to be read: the whole input when no marker
        // ends the file.
        const size_t kept = row.kept == whole ? input.size() : row.kept;
        // end_marker gives the offset of the %%EOF that ends the file, or nothing;
        // through_end_marker_line gives the input through that marker's line.
        const auto marker = lumret::pdf::end_marker(input);
        EXPECT_EQ(marker.has_value(), row.kept != whole);
        if (marker) EXPECT_EQ(input.substr(*marker, 5), "%%EOF");
        const std::string_view through = lumret::pdf::through_end_marker_line(input);
        EXPECT_EQ(through, input.substr(0, kept));
        // What ends the file ends the part of it that is read.
        EXPECT_EQ(lumret::pdf::end_marker(through), marker);
    }
}

// A startxref naming no section is junk after the end when nothing but
// junk was written since the startxref before it; when a section was (an
// update whose offset is wrong), it stays the final one and the load fails
// at its offset, so that the revision before it is never read in its place.
TEST(PdfReaderStructure, AStartxrefNamingNoSectionEndsTheFileOnlyWhenASectionWasWrittenBeforeIt) {
    struct Row {
        const char* shape;
        std::string input;
        size_t final_keyword;  // which startxref keyword is the final one, from 0
        const char* load_error;  // the load's error when reading the input, or none
    };
    // head holds a section at offset 9, which "startxref 9" names correctly.
    const std::string head = "%PDF-1.4\nxref\ntrailer <<>>\n";  // a section at 9
    // An object that looks like a cross-reference stream, at offset 9, for the stream-form rows.
    const std::string stream = "%PDF-1.4\n7 0 obj\n<< /Type /XRef >>\nstream\nendstream\nendobj\n";
    // final_keyword counts startxref keywords from 0. Rows where an update's offset is two bytes
    // off keep that update as final, and the load must fail at its offset instead of falling back
    // to the revision before it. Trailing junk sections after a correct offset do not become
    // final.
    const Row rows[] = {
        {"the offset right", head + "startxref 9\n%%EOF\n", 0, nullptr},
        {"two bytes off", head + "startxref 11\n%%EOF\n", 0, "no cross-reference table or stream at offset 11"},
        {"beyond the file", head + "startxref 999\n%%EOF\n", 0, "beyond the end of the file"},
        {"a cross-reference stream, two bytes off", stream + "startxref 11\n%%EOF\n", 0,
         "no cross-reference table or stream at offset 11"},
        {"an update two bytes off", head + "startxref 9\n%%EOF\nxref\ntrailer <<>>\nstartxref 47\n%%EOF\n", 1,
         "no cross-reference table or stream at offset 47"},
        {"an update two bytes off, on the marker's line",
         head + "startxref 9\n%%EOFxref\ntrailer <<>>\nstartxref 46\n%%EOF\n", 1,
         "no cross-reference table or stream at offset 46"},
        {"the same, then junk",
         head + "startxref 9\n%%EOF\nxref\ntrailer <<>>\nstartxref 47\n%%EOF\nstartxref 0\n%%EOF\n", 1,
         "no cross-reference table or stream at offset 47"},
        {"junk after a right offset", head + "startxref 9\n%%EOF\nstartxref 0\n%%EOF\nstartxref 5\n%%EOF\n", 0,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        // final_section picks the startxref that ends the file; keyword is that keyword's offset
        // in the input.
        const auto final = lumret::pdf::final_section(row.input);
        ASSERT_TRUE(final);
        size_t keyword = row.input.find("startxref");
        // Steps forward to the final_keyword-th "startxref" in the input, counting from 0.
        for (size_t n = 0; n < row.final_keyword; ++n) keyword = row.input.find("startxref", keyword + 1);
        EXPECT_EQ(final->keyword, keyword);
        const auto loaded = lumret::pdf::load(row.input, {});
        // Only rows with an expected error check the load's result.
        if (row.load_error) {
            ASSERT_FALSE(loaded);
            EXPECT_NE(loaded.error().message.find(row.load_error), std::string::npos) << loaded.error().message;
        }
    }
}

TEST(PdfReaderStructure, NothingAfterTheLastEofLineIsRead) {
    // Each file leaves something open to its end: bytes after the last
    // %%EOF line that would close it, or name another section, are not read.
    struct Row {
        const char* fault;
        const char* body;  // object 3, followed by object 4
        bool last;         // object 3 is the last object
    };
    const Row rows[] = {
        {"a literal string left open", "(opened", true},
        {"a stream without endstream, /Length past the end", "<< /Length 400 >>\nstream\nabc", false},
        {"a stream without endstream, the last object", "<< /Length 400 >>\nstream\nabc", true},
    };
    // The tails would close the open string, close the open stream, or name another section, if
    // anything after the last %%EOF line were read.
    const std::string tails[] = {
        std::string(300, 'x'),
        ") endstream\nendobj\n" + std::string(300, ' '),
        "\nstartxref\n0\n",
    };
    for (const Row& row : rows) {
        PdfBuilder b = minimal_document();
        b.raw(3, std::string("3 0 obj\n") + row.body + "\n");
        if (!row.last) b.object(4, "(four)");
        const std::string pdf = b.build();
        auto plain = load(pdf);
        ASSERT_TRUE(plain.ok()) << row.fault << ": " << plain.error().message;
        for (const std::string& tail : tails) {
            SCOPED_TRACE(std::string(row.fault) + " + " + tail.substr(0, 12));
            const std::string appended = pdf + tail;
            auto doc = load(appended);
            ASSERT_TRUE(doc.ok()) << doc.error().message;
            // The document keeps only the input through the last %%EOF line, so its size matches
            // the file without the tail.
            EXPECT_EQ(doc->input.size(), pdf.size());
            ASSERT_EQ(doc->objects.size(), plain->objects.size());
            for (size_t i = 0; i < doc->objects.size(); ++i) {
                // Objects and stored stream bytes must match the load without the tail, one by
                // one.
                EXPECT_EQ(show(doc->objects[i].second), show(plain->objects[i].second));
                const auto* stream = doc->objects[i].second.as_stream();
                if (stream) EXPECT_EQ(stream->stored, plain->objects[i].second.as_stream()->stored);
            }
        }
    }
}

TEST(PdfReaderStructure, StreamKeywordEndOfLineForms) {
    struct Row {
        const char* after_keyword;
        const char* data;
    };
    // After the stream keyword: CR LF, LF, a lone CR, and spaces or a tab before LF or CR LF; each
    // time the data must begin right after the end of line.
    const Row rows[] = {{"\r\n", "abc"}, {"\n", "abc"}, {"\r", "abc"}, {" \t\n", "abc"}, {"  \r\n", "abc"}};
    for (const Row& row : rows) {
        PdfBuilder b = minimal_document();
        b.raw(3, std::string("3 0 obj\n<< /Length 3 >>\nstream") + row.after_keyword + row.data + "\nendstream\nendobj\n");
        const std::string pdf = b.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << doc.error().message;
        const auto* s = doc->find(ObjectRef{3, 0})->as_stream();
        ASSERT_NE(s, nullptr) << show(*doc->find(ObjectRef{3, 0}));
        EXPECT_EQ(s->stored, row.data);
    }
}

TEST(PdfReaderStructure, IncrementalUpdatesNewestEntryWins) {
    PdfBuilder first = minimal_document();
    first.object(3, "(old three)");
    first.object(4, "(four)");
    const std::string v1 = first.build();
    PdfBuilder update;
    update.object(3, "(new three)");
    update.object(6, "(six)");
    update.trailer = "/Root 1 0 R /Info 6 0 R";
    // build_update appends a new section and trailer after v1, which the trailer points to through
    // /Prev.
    const std::string v2 = update.build_update(v1);
    auto doc = load(v2);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(show_object(*doc, 3), "(new three)");
    EXPECT_EQ(show_object(*doc, 4), "(four)");
    EXPECT_EQ(show_object(*doc, 6), "(six)");
    // Five entries: 1, 2, 3 and 4 from the first section, with 3 replaced, and 6 from the update.
    EXPECT_EQ(doc->xref.size(), 5u);  // 1 2 3 4 6
    // Object 3's entry comes from the update, so its offset lies past the end of v1.
    EXPECT_GE(doc->xref[2].offset, v1.size());
    EXPECT_TRUE(doc->trailer.has("Info"));
    // The trailer is the update's own: /Info is set there, and /Prev links to the first section.
    EXPECT_TRUE(doc->trailer.has("Prev"));
}

// Whether the newest trailer has /ID (or /Root) is checked, so keys an
// update leaves out are not filled in from older trailers.
TEST(PdfReaderStructure, TrailerIsTheNewestAsWritten) {
    PdfBuilder first = minimal_document();
    first.trailer = "/Root 1 0 R /ID [<01> <02>]";
    const std::string v1 = first.build();
    PdfBuilder update;
    update.object(3, "(three)");
    update.trailer = "/Root 1 0 R";
    const std::string v2 = update.build_update(v1);
    auto doc = load(v2);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(show(*doc->trailer.get("Root")), "1 0 R");
    // The first trailer's /ID is not carried into the newest trailer, which has none.
    EXPECT_EQ(doc->trailer.get("ID"), nullptr);
}

TEST(PdfReaderStructure, RevisionChainIsBoundedAndLoopsStop) {
    std::string pdf = minimal_document().build();
    for (int i = 0; i < 4; ++i) {
        PdfBuilder update;
        update.object(3, "(v" + std::to_string(i) + ")");
        update.trailer = "/Root 1 0 R";
        // One original section plus four updates gives five sections, with object 3 last written
        // as (v3).
        pdf = update.build_update(pdf);
    }
    LoadOptions options;
    options.max_xref_revisions = 5;
    auto ok = lumret::pdf::load(pdf, options);
    ASSERT_TRUE(ok.ok()) << ok.error().message;
    EXPECT_EQ(show_object(*ok, 3), "(v3)");
    // A limit one below the number of sections fails the whole load rather than reading only the
    // newest four.
    options.max_xref_revisions = 4;
    auto refused = lumret::pdf::load(pdf, options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "more than 4 cross-reference sections");

    // A /Prev pointing at its own section, and two sections pointing at each other.
    PdfBuilder self = minimal_document();
    const std::string probe = self.build();
    // startxref is followed by a newline, so skipping "startxref\n" (10 bytes) lands on the
    // digits, and stoull stops at the next newline.
    const std::string xref_at = probe.substr(probe.rfind("startxref") + 10);
    // The table's own offset comes from a first build; the rebuild with /Prev pointing at it
    // assumes the section lands at the same place in the rebuilt file.
    self.trailer = "/Root 1 0 R /Prev " + std::to_string(std::stoull(xref_at));
    const std::string looped = self.build();
    auto doc = load(looped);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    // Following /Prev back into the same section ends instead of looping, and the two objects load
    // once.
    EXPECT_EQ(doc->object_count(), 2u);

    PdfBuilder update;
    update.object(3, "(three)");
    update.trailer = "/Root 1 0 R";
    std::string two = update.build_update(minimal_document().build());
    // Point the first section's /Size-only trailer at the update's section.
    const std::string second_xref = two.substr(two.rfind("startxref") + 10);
    // The first section's trailer has no /Prev, so "/Size 3 " is followed by spaces before /Root.
    const size_t first_trailer = two.find("trailer\n<< /Size 3 ");
    ASSERT_NE(first_trailer, std::string::npos);
    const std::string prev = "/Prev " + std::to_string(std::stoull(second_xref));
    // "trailer\n<< /Size 3 " is 19 bytes, so /Prev is written over the spaces after it and the
    // overall length stays the same, so no offset moves.
    two.replace(first_trailer + 19, prev.size(), prev);  // over the spaces before /Root
    auto doc2 = load(two);
    // A cycle of two sections must end, either with a load or with an error naming the trailer.
    EXPECT_TRUE(doc2.ok() || doc2.error().message.find("trailer") != std::string::npos);
}

TEST(PdfReaderStructure, CrossReferenceStreamsAndObjectStreams) {
    PdfBuilder b = minimal_document();
    b.xref_stream = true;
    b.compressed(3, "(in stream)");
    b.compressed(4, "<< /A [1 2 3 0 R] >>");
    b.compressed(5, "6 0 R");
    b.object(6, "(at offset)");
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(doc->newest_xref_form, XrefForm::Stream);
    EXPECT_EQ(show_object(*doc, 3), "(in stream)");
    EXPECT_EQ(show_object(*doc, 4), "<</A [1 2 3 0 R] >>");
    EXPECT_EQ(show_object(*doc, 5), "6 0 R");
    EXPECT_EQ(show_object(*doc, 6), "(at offset)");
    // 1 2 at offsets, 3 4 5 in stream 7, 6 at an offset, 7 the object stream, 8 the xref stream.
    ASSERT_EQ(doc->xref.size(), 8u);
    EXPECT_EQ(doc->xref[3].kind, XrefKind::InObjectStream);
    // For an InObjectStream entry, offset holds the number of the object stream (7), and
    // index_in_stream its place within it: object 4 is the second there, at index 1.
    EXPECT_EQ(doc->xref[3].offset, 7u);
    EXPECT_EQ(doc->xref[3].index_in_stream, 1u);
    EXPECT_EQ(doc->object_count(), 8u);
    // With a cross-reference stream, the trailer is that stream's dictionary, hence /Type /XRef.
    EXPECT_TRUE(doc->trailer.get("Type")->is_name("XRef"));
}

TEST(PdfReaderStructure, HybridFileReadsTheXrefStmSection) {
    // A classic table that marks object 3 free, and a cross-reference stream
    // (found through /XRefStm) that places it in an object stream.
    PdfBuilder streams = minimal_document();
    streams.xref_stream = true;
    streams.compressed(3, "(hidden)");
    std::string pdf = streams.build();
    // The offset of the cross-reference stream is read from the builder's startxref, before that
    // line is cut off.
    const size_t stm_at = std::stoull(pdf.substr(pdf.rfind("startxref") + 10));
    // Dropping the old startxref and %%EOF lets the hand-written table become the final section.
    pdf.resize(pdf.rfind("startxref"));
    const size_t table_at = pdf.size();
    const auto offset_of = [&](const std::string& header) { return pdf.find(header); };
    // Left-pads an offset with zeros to the ten digits a table entry holds.
    auto pad = [](size_t v) { std::string s = std::to_string(v); return std::string(10 - s.size(), '0') + s; };
    // Five entries: 0 heads the free list, 1, 2 and 4 are in use at their headers, and 3 is marked
    // free with generation 1, so only the /XRefStm section can place it.
    pdf += "xref\n0 5\n0000000000 65535 f \n" + pad(offset_of("1 0 obj")) + " 00000 n \n" +
           pad(offset_of("2 0 obj")) + " 00000 n \n0000000000 00001 f \n" + pad(offset_of("4 0 obj")) +
           " 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R /XRefStm " + std::to_string(stm_at) +
           " >>\nstartxref\n" + std::to_string(table_at) + "\n%%EOF\n";
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    // The newest section is the table, even though object 3 came from the stream.
    EXPECT_EQ(doc->newest_xref_form, XrefForm::Table);
    EXPECT_EQ(show_object(*doc, 3), "(hidden)");
    EXPECT_EQ(doc->xref[2].number, 3u);
    EXPECT_EQ(doc->xref[2].kind, XrefKind::InObjectStream);
    // The trailer is the table's, which has no /Type, not the stream's dictionary.
    EXPECT_FALSE(doc->trailer.has("Type"));
}

TEST(PdfReaderStructure, ObjectStreamFaults) {
    struct Row {
        const char* fault;
        std::string from, to;
        const char* message_part;  // empty: loads
    };
    // "3 0 4 " in the object stream's header lists object 3 at offset 0; changing it to 9 leaves
    // object 3 unnamed while object 4 still loads. Turning /N into a name fails the whole load.
    const Row rows[] = {
        {"header lists another number: the object is skipped", "3 0 4 ", "9 0 4 ", ""},
        {"unusable /N", "/N 2 ", "/N /2", "has an unusable /N or /First"},
    };
    for (const Row& row : rows) {
        PdfBuilder b = minimal_document();
        b.xref_stream = true;
        b.compressed(3, "(three)");
        b.compressed(4, "(four)");
        std::string pdf = b.build();
        const size_t at = pdf.find(row.from);
        ASSERT_NE(at, std::string::npos) << row.fault;
        pdf.replace(at, row.from.size(), row.to);
        auto doc = load(pdf);
        // An empty message_part marks a row that must load.
        if (*row.message_part) {
            ASSERT_FALSE(doc.ok()) << row.fault;
            EXPECT_NE(doc.error().message.find(row.message_part), std::string::npos) << row.fault << ": " << doc.error().message;
        } else {
            ASSERT_TRUE(doc.ok()) << row.fault << ": " << doc.error().message;
            EXPECT_EQ(show_object(*doc, 4), "(four)") << row.fault;
        }
    }
}

// ---------------------------------------------------------------------------
// Hostile inputs: each ends with an error naming the bound, or a bounded
// result. (How fast they end is measured by bench/hostile_bench.cpp.)

TEST(PdfReaderHostile, DecodeBombsHitTheCap) {
    struct Row {
        const char* what;
        std::string pdf;
    };
    std::vector<Row> rows;
    {
        // A cross-reference stream that inflates to 48 MiB.
        PdfBuilder b = minimal_document();
        std::string pdf = b.build();
        pdf.resize(pdf.find("xref\n"));
        const size_t at = pdf.size();
        // 48 MiB of zero bytes compress to a small stream, so only decoding shows the size.
        const std::string rows_data = deflate(std::string(48u << 20, '\0'));
        pdf += "9 0 obj\n<< /Type /XRef /Size 10 /W [1 4 2] /Filter /FlateDecode /Length " +
               std::to_string(rows_data.size()) + " >>\nstream\n" + rows_data + "\nendstream\nendobj\nstartxref\n" +
               std::to_string(at) + "\n%%EOF\n";
        rows.push_back({"cross-reference stream bomb", pdf});
    }
    {
        PdfBuilder b = minimal_document();
        std::string pdf = b.build();
        pdf.resize(pdf.find("xref\n"));
        const size_t at = pdf.size();
        const std::string rows_data = deflate(std::string(1000, '\0'));
        // A PNG predictor over 500000000 columns asks for one huge row, even though the data
        // inflates only to 1000 bytes.
        pdf += "9 0 obj\n<< /Type /XRef /Size 10 /W [1 4 2] /Filter /FlateDecode /DecodeParms << /Predictor 12 "
               "/Columns 500000000 >> /Length " +
               std::to_string(rows_data.size()) + " >>\nstream\n" + rows_data + "\nendstream\nendobj\nstartxref\n" +
               std::to_string(at) + "\n%%EOF\n";
        rows.push_back({"cross-reference stream with /Columns 500000000", pdf});
    }
    for (const Row& row : rows) {
        LoadOptions options;
        // 1 << 20 is 1048576, the limit named in the expected message; both rows must stop at it.
        options.max_decoded_stream_size = 1 << 20;
        auto doc = lumret::pdf::load(row.pdf, options);
        ASSERT_FALSE(doc.ok()) << row.what;
        EXPECT_EQ(doc.error().message,
                  "cross-reference stream: decoded data exceeds the limit of 1048576 bytes at offset 116")
            << row.what;
    }
}

TEST(PdfReaderHostile, ObjectStreamBombFailsTheLoad) {
    PdfBuilder b = minimal_document();
    b.xref_stream = true;
    b.compressed(3, "(three)");
    b.object_stream_filter = "/Filter /FlateDecode";
    b.object_stream_encode = [](const std::string& data) { return deflate(data); };
    // The object stream's text is padded to 48 MiB before deflating, well past the 1 MiB cap set
    // below.
    b.object_stream_padding = 48u << 20;
    const std::string pdf = b.build();
    LoadOptions options;
    options.max_decoded_stream_size = 1 << 20;
    auto doc = lumret::pdf::load(pdf, options);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().message, "object stream 4: decoded data exceeds the limit of 1048576 bytes");
}

TEST(PdfReaderHostile, CrossReferenceEntryCountIsBounded) {
    // 20 million one-byte rows (free entries) within the decoded-size cap.
    PdfBuilder b = minimal_document();
    std::string pdf = b.build();
    pdf.resize(pdf.find("xref\n"));
    const size_t at = pdf.size();
    const std::string rows = deflate(std::string(20000000, '\0'));
    // /W [1 0 0] makes each row one byte, so 20000000 zero bytes give 20000000 entries, all free.
    pdf += "9 0 obj\n<< /Type /XRef /Size 20000000 /W [1 0 0] /Filter /FlateDecode /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(at) + "\n%%EOF\n";
    auto doc = load(pdf);
    ASSERT_FALSE(doc.ok());
    // The load fails on the number of entries, before keeping any of them.
    EXPECT_NE(doc.error().message.find("more than 9437184 cross-reference entries"), std::string::npos)
        << doc.error().message;
}

TEST(PdfReaderHostile, HugeSubsectionCountsAreRefusedBeforeLooping) {
    std::string pdf = minimal_document().build();
    // The first subsection header "0 1" becomes "0 4000000000", claiming four billion entries.
    pdf.replace(pdf.find("0 1\n0000000000"), 3, "0 4000000000");
    auto doc = load(pdf);
    ASSERT_FALSE(doc.ok());
    // Refused from the count alone, before any entry is read.
    EXPECT_EQ(doc.error().message, "cross-reference subsection longer than the file at offset 121");
}

TEST(PdfReaderHostile, LiteralStringsEndWhereTheNextObjectStarts) {
    // A string left open is not read on into the objects after it, even
    // where a later object would close it.
    struct Row {
        const char* fault;
        const char* body;
        const char* next;
    };
    // In each row object 3's string never closes within its own object, and object 4 holds the
    // bytes that would close it.
    const Row rows[] = {
        {"closed in the next object", "(opened", ") (four)"},
        {"nested, closed in the next object", "(opened (twice", ")) (four)"},
        {"escaped closing parenthesis", "(opened \\)", ") (four)"},
    };
    for (const Row& row : rows) {
        PdfBuilder b = minimal_document();
        b.object(3, row.body);
        b.object(4, row.next);
        const std::string pdf = b.build();
        auto doc = load(pdf);
        ASSERT_TRUE(doc.ok()) << row.fault << ": " << doc.error().message;
        EXPECT_EQ(show_object(*doc, 3), "null") << row.fault;
    }
    // Many such objects: each still loads, as null.
    const std::string many = lumret::testing::unterminated_literal_strings(20000);
    auto doc = load(many);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(doc->object_count(), 20002u);
    EXPECT_EQ(show_object(*doc, 20002), "null");
}

TEST(PdfReaderHostile, DecodingWhileLoadingHasOneTotalBudget) {
    // Eight streams of 4096 decoded bytes each, every one within the
    // per-stream cap: together they must fit the total.
    const uint32_t count = 8;
    const size_t each = 4096;
    struct Row {
        const char* what;
        std::string pdf;
        uint64_t decoded;  // everything the load decodes
        const char* message_start;
    };
    const Row rows[] = {
        {"object streams", lumret::testing::object_streams_decoding_to(count, each),
         // the eight, and the unfiltered cross-reference rows
         count * each + 7 * (2 * count + 4), "object stream 17: "},
        {"cross-reference streams chained by /Prev", lumret::testing::xref_streams_decoding_to(count, each),
         count * each, "cross-reference stream: "},
    };
    for (const Row& row : rows) {
        LoadOptions options;
        // A total exactly equal to what the load decodes succeeds; one byte less must fail.
        options.max_total_decoded_size = row.decoded;
        auto doc = load(row.pdf, options);
        ASSERT_TRUE(doc.ok()) << row.what << ": " << doc.error().message;
        EXPECT_EQ(show_object(*doc, 1), "<</Type /Catalog /Pages 2 0 R >>") << row.what;

        options.max_total_decoded_size = row.decoded - 1;
        auto over = load(row.pdf, options);
        ASSERT_FALSE(over.ok()) << row.what;
        // rfind with position 0 returns 0 only when the message starts with the expected text.
        EXPECT_EQ(over.error().message.rfind(std::string(row.message_start) +
                                                 "data decoded while loading exceeds the total limit of " +
                                                 std::to_string(row.decoded - 1) + " bytes",
                                             0),
                  0u)
            << row.what << ": " << over.error().message;
    }
}

// Every value the load parses is charged to one allowance for its slot,
// box and bytes: a value more costs what its kind costs, wherever it is
// written (an object stream's text is held only while it is read); a load given exactly the most it took at once succeeds and one
// byte less fails with the limit, at an offset, in an object stream, or in
// a trailer.
TEST(PdfReaderHostile, ParsedValuesShareOneMemoryAllowance) {
    // slot is what each parsed value costs, and block is what each allocation costs besides its
    // bytes.
    constexpr uint64_t slot = sizeof(Object), block = lumret::pdf::parse::kAllocationCost;
    constexpr uint64_t name_box = sizeof(lumret::pdf::Name) + block;
    const std::string long_text(100, 'x'), long_key(16, 'k'), long_name(20, 'n');
    constexpr size_t kIndexed = Dictionary::kIndexedEntries;
    std::string many_keys = "<<";
    // kIndexed + 1 keys, one more than the largest unindexed size, so this dictionary is indexed.
    for (size_t i = 0; i <= kIndexed; ++i) many_keys += " /k" + std::to_string(i) + " 0";
    many_keys += " >>";
    struct Unit {
        std::string written;  // one value, repeated inside an array
        uint64_t cost;
    };
    // Each unit is one value and its expected cost. A long name costs its box plus its 20 bytes,
    // one more byte and a block. A string box costs a block, and a long string a second block for
    // its bytes. An array or dictionary costs two blocks besides its box. Each dictionary entry
    // costs sizeof(DictEntry), and a 16-byte key a block of its size.
    const Unit units[] = {
        {"0 ", slot},
        {"2.5 ", slot},
        {"1 0 R ", slot},  // two numbers until the R makes them one
        {"/a ", slot + name_box},
        {"/" + long_name + " ", slot + name_box + long_name.size() + 1 + block},
        // A common name is shared, not boxed.
        {"/Type ", slot},
        {"(x) ", slot + sizeof(lumret::pdf::String) + block},
        {"(" + long_text + ") ", slot + sizeof(lumret::pdf::String) + block + long_text.size() + block},
        {"[] ", slot + sizeof(lumret::pdf::Array) + 2 * block},
        // The key's box is freed once its bytes are copied into the entry.
        {"<< /k 0 >> ", slot + sizeof(lumret::pdf::Dictionary) + 2 * block + sizeof(lumret::pdf::DictEntry)},
        // A key too long to stand in its entry takes a block of its size.
        {"<< /" + long_key + " 0 >> ",
         slot + sizeof(lumret::pdf::Dictionary) + 2 * block + sizeof(lumret::pdf::DictEntry) + long_key.size() + block},
        {"<< /Type /Page /" + long_key + " /" + long_name + " /k /v >> ",
         slot + sizeof(lumret::pdf::Dictionary) + 2 * block + 3 * sizeof(lumret::pdf::DictEntry) + long_key.size() +
             block + 2 * name_box + long_name.size() + 1 + block},
        // A dictionary large enough to be indexed holds its index besides:
        // a block of the positions and their count.
        {many_keys + " ", slot + sizeof(lumret::pdf::Dictionary) + 2 * block +
                              (kIndexed + 1) * sizeof(lumret::pdf::DictEntry) + (kIndexed + 2) * sizeof(uint32_t) +
                              block},
    };
    enum class Where { Offset, ObjectStream, Trailer };
    // Puts the array at an offset as object 3, compressed in an object stream, or as /Extra in the
    // trailer.
    auto document = [](Where where, const std::string& array) {
        PdfBuilder b = minimal_document();
        if (where == Where::Offset) b.object(3, array);
        if (where == Where::ObjectStream) {
            b.xref_stream = true;
            b.compressed(3, array);
        }
        if (where == Where::Trailer) b.trailer += " /Extra " + array;
        return b.build();
    };
    for (const Unit& unit : units) {
        for (const Where where : {Where::Offset, Where::ObjectStream, Where::Trailer}) {
            SCOPED_TRACE(unit.written + " " + std::to_string(static_cast<int>(where)));
            std::string ten, eleven;
            for (int i = 0; i < 10; ++i) ten += unit.written;
            // Eleven copies against ten: the difference in value_memory is the cost of one unit,
            // whatever the fixed part of the file costs.
            eleven = ten + unit.written;
            const std::string pdf = document(where, "[" + ten + "]"), more = document(where, "[" + eleven + "]");
            auto doc = load(pdf), bigger = load(more);
            ASSERT_TRUE(doc.ok()) << doc.error().message;
            ASSERT_TRUE(bigger.ok()) << bigger.error().message;
            // An object stream's decoded text is held while its objects are
            // read, and given back: the document does not keep it.
            EXPECT_EQ(bigger->value_memory - doc->value_memory, unit.cost);
            // For an object stream, the peak also holds its decoded text: decoded_size bytes, one
            // more, and a block.
            const uint64_t text = where == Where::ObjectStream ? doc->object_streams.at(0).decoded_size + 1 + block : 0;
            // While the array is read its elements are held twice: in the
            // slots of the open array, and in the array made at its size.
            // (A trailer is read before the objects, which may take more
            // at once than its array's slots.)
            if (where != Where::Trailer) {
                // Ten slots more than the final memory, at least, since the elements sit in both
                // the open array and the finished one.
                EXPECT_GE(doc->value_memory_peak, doc->value_memory + 10 * slot + text);
            }
            LoadOptions options;
            // The peak is the exact allowance needed: the peak itself succeeds, and one byte less
            // must fail and report the limit.
            options.max_value_memory = doc->value_memory_peak;
            EXPECT_TRUE(load(pdf, options).ok());
            options.max_value_memory = doc->value_memory_peak - 1;
            auto refused = load(pdf, options);
            ASSERT_FALSE(refused.ok());
            EXPECT_EQ(refused.error().value_memory_limit, std::optional<uint64_t>(doc->value_memory_peak - 1));
            EXPECT_EQ(refused.error().message,
                      "parsed values exceed " + std::to_string(doc->value_memory_peak - 1) + " bytes");
            // The ceiling binds whatever the floor and the bytes read allow.
            LoadOptions ceiled;
            // value_memory_ceiling binds in the same way as max_value_memory.
            ceiled.value_memory_ceiling = doc->value_memory_peak;
            EXPECT_TRUE(load(pdf, ceiled).ok());
            ceiled.value_memory_ceiling = doc->value_memory_peak - 1;
            auto over = load(pdf, ceiled);
            ASSERT_FALSE(over.ok());
            EXPECT_EQ(over.error().value_memory_limit, std::optional<uint64_t>(doc->value_memory_peak - 1));
        }
    }
}

TEST(PdfReaderHostile, ListedObjectsBeyondTheLimitAreCountedNotKept) {
    const std::string pdf = lumret::testing::many_listed_objects(5000);
    LoadOptions options;
    options.max_object_count = 5000;
    auto doc = load(pdf, options);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(doc->object_count(), 5000u);
    EXPECT_EQ(doc->xref.size(), 5000u);
    // With one fewer object allowed, the load fails and still reports how many objects the file
    // listed, 5000.
    options.max_object_count = 4999;
    auto refused = load(pdf, options);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "more than 4999 objects");
    EXPECT_EQ(refused.error().listed_objects, std::optional<uint64_t>(5000));
}

// One row of a cross-reference stream with /W [1 4 2].
std::string xref_row(int type, uint32_t field2, uint16_t field3) {
    // Type byte, then field2 as four bytes high first, then field3 as two bytes high first:
    // xref_row(1, 20, 0) gives 01 00 00 00 14 00 00.
    std::string r(1, static_cast<char>(type));
    for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((field2 >> s) & 0xFF);
    r += static_cast<char>(field3 >> 8);
    r += static_cast<char>(field3 & 0xFF);
    return r;
}

TEST(PdfReaderHostile, LoadFailuresComeBeforeTheObjectCount) {
    // 3000 rows of /W [1 4 2], all in use at offset 0 but for one faulty row:
    // a load that keeps no objects past the limit still fails as one that
    // keeps them all.
    struct Fault {
        const char* what;
        std::string row;
        const char* message_part;
    };
    const Fault faults[] = {
        {"offset beyond the end", xref_row(1, 0x7FFFFFFF, 0), "object 2000 0 has an offset beyond the end of the file"},
        {"offset at no object", xref_row(1, 20, 0), "object 2000 0 not found where the cross-reference data points"},
        {"object stream that is null", xref_row(2, 2500, 0), "object stream 2500 is missing or not a stream"},
        {"object stream not listed", xref_row(2, 70000, 0), "object stream 70000 is missing or not a stream"},
    };
    for (const Fault& fault : faults) {
        std::string rows;
        // All 3000 rows are in use at offset 0, which loads as null, except row 2000, which
        // carries the fault.
        for (int i = 0; i < 3000; ++i) rows += i == 2000 ? fault.row : xref_row(1, 0, 0);
        const std::string pdf = lumret::testing::with_xref_stream("/Size 3000 /W [1 4 2]", rows);
        // Row 2000 lies past a limit of 1000 objects, so with that limit the fault must still be
        // found and reported before the count.
        for (uint64_t limit : {UINT64_MAX, uint64_t{1000}}) {
            LoadOptions options;
            options.max_object_count = limit;
            auto doc = load(pdf, options);
            ASSERT_FALSE(doc.ok()) << fault.what << " " << limit;
            // The message must start with the fault's text, and listed_objects stays empty, so the
            // count is not what failed.
            EXPECT_EQ(doc.error().message.find(fault.message_part), 0u)
                << fault.what << " " << limit << ": " << doc.error().message;
            EXPECT_FALSE(doc.error().listed_objects.has_value()) << fault.what;
        }
    }
}

TEST(PdfReaderHostile, RowNamingObjectStreamZeroNamesNoObject) {
    // Object 0 heads the free list and never holds objects: a garbled row
    // that puts an object in it leaves that object absent (such files exist
    // and readers open them), where a missing stream of another number
    // fails the load.
    std::string rows;
    // Row 2000 places object 2000 in object stream 0.
    for (int i = 0; i < 3000; ++i) rows += i == 2000 ? xref_row(2, 0, 0) : xref_row(1, 0, 0);
    const std::string pdf = lumret::testing::with_xref_stream("/Size 3000 /W [1 4 2]", rows);
    for (uint64_t limit : {UINT64_MAX, uint64_t{1000}}) {
        LoadOptions options;
        options.max_object_count = limit;
        auto doc = load(pdf, options);
        if (limit == UINT64_MAX) {
            // With no object limit, the load succeeds and object 2000 is simply absent.
            ASSERT_TRUE(doc.ok()) << doc.error().message;
            EXPECT_EQ(doc->find(ObjectRef{2000, 0}), nullptr);
        } else {
            ASSERT_FALSE(doc.ok());
            // With a limit of 1000 the load fails, but not over the stream named 0, which must not
            // count as a missing object stream.
            EXPECT_EQ(doc.error().message.find("object stream"), std::string::npos) << doc.error().message;
        }
    }
}

TEST(PdfReaderStructure, StreamRowsMergeAsTheirEntriesWould) {
    // Overlapping /Index ranges in one stream: the earlier row names the
    // object. A reserved row type names nothing; an older section's entry
    // then stands.
    PdfBuilder b = minimal_document();
    b.object(3, "(three)");
    b.object(4, "(four)");
    const std::string v1 = b.build();
    auto offset = [&](const char* header) { return static_cast<uint32_t>(v1.find(header)); };
    // A row of /W [1 4 2] with field3 always 0.
    auto row = [](int type, uint32_t field2) {
        std::string r(1, static_cast<char>(type));
        for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((field2 >> s) & 0xFF);
        return r + std::string(2, '\0');
    };
    std::string file = v1;
    const size_t at = file.size();
    // The first section's offset, read after "startxref\n", becomes /Prev of the new stream.
    const uint64_t prev = std::stoull(v1.substr(v1.rfind("startxref") + 10));
    // Ranges [3 2] and [3 1]: object 3 from the first; object 4 has a
    // reserved type here, so the table's entry stands.
    const std::string rows = row(1, offset("3 0 obj")) + row(7, 0) + row(0, 0) + row(1, static_cast<uint32_t>(at));
    file += "10 0 obj\n<< /Type /XRef /Size 11 /W [1 4 2] /Index [3 2 3 1 10 1] /Root 1 0 R /Prev " +
            std::to_string(prev) + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
            "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    auto doc = load(file);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(show_object(*doc, 3), "(three)");
    EXPECT_EQ(show_object(*doc, 4), "(four)");
    EXPECT_EQ(show_object(*doc, 1), "<</Type /Catalog /Pages 2 0 R >>");
}

TEST(PdfReaderHostile, NoInputAndNoHeader) {
    // Empty input, a header alone, a bare startxref and an offset too large for 64 bits must all
    // fail.
    for (std::string pdf : {std::string(), std::string("%PDF-1.7"), std::string("startxref"),
                            std::string("startxref 99999999999999999999999")}) {
        auto doc = load(pdf);
        EXPECT_FALSE(doc.ok()) << pdf;
    }
    PdfBuilder b = minimal_document();
    // With no header line, the file still loads, and its version is empty.
    b.header = "";
    const std::string pdf = b.build();
    auto doc = load(pdf);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    EXPECT_EQ(doc->version, "");
}

}  // namespace

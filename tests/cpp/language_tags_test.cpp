// Language tags: the three grammars, and the /Lang check of one dictionary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language.h"
#include "pdf_builder.h"
#include "platform/pdf.h"

namespace {

using namespace lumret;

// Each row gives a tag and the verdict expected from the PDF/A-1 grammar (is_language_tag), the
// PDF/A-2/3 grammar and the PDF/UA-1 grammar, in that order. The empty tag passes both PDF/A
// grammars but not PDF/UA. A numeric subtag such as "de-1996" passes only the later two grammars.
// A subtag of eight characters passes and one of nine fails. Any empty subtag, underscore, space
// or non-ASCII byte fails all three.
TEST(LanguageTags, GrammarsPerProfileFamily) {
    struct Row {
        std::string tag;
        bool pdfa1, pdfa23, pdfua1;
    };
    const std::vector<Row> rows = {
        {"", true, true, false},
        {"en", true, true, true},
        {"EN", true, true, true},
        {"en-US", true, true, true},
        {"zh-Hant-TW", true, true, true},
        {"x-klingon", true, true, true},
        {"i-navajo", true, true, true},
        {"de-1996", false, true, true},
        {"sl-rozaj-biske-1994", false, true, true},
        {"1en", false, false, false},
        {"123", false, false, false},
        {"en1-US", false, false, false},
        {"abcdefgh", true, true, true},
        {"abcdefghi", false, false, false},
        {"en-abcdefghi", false, false, false},
        {"en-", false, false, false},
        {"-en", false, false, false},
        {"en--US", false, false, false},
        {"-", false, false, false},
        {"--", false, false, false},
        {"en_US", false, false, false},
        {"en US", false, false, false},
        {" en", false, false, false},
        {"en ", false, false, false},
        {"d\xC3\xA9", false, false, false},
    };
    for (const Row& row : rows) {
        // All rows run in one loop, so the trace puts the tag into any failure message to show
        // which row failed.
        SCOPED_TRACE("tag \"" + row.tag + "\"");
        EXPECT_EQ(language::is_language_tag(row.tag), row.pdfa1);
        EXPECT_EQ(language::is_language_tag_pdfa23(row.tag), row.pdfa23);
        EXPECT_EQ(language::is_language_tag_pdfua1(row.tag), row.pdfua1);
    }
}

// Only a /Lang value that resolves to a string whose text fails the PDF/UA grammar gives a
// finding. A name, an absent key, a reference to a missing object and the loop between objects 3
// and 4 give none. A UTF-16 string with its byte order mark is judged by its text.
TEST(LanguageTags, DictionaryCheckJudgesOnlyStrings) {
    // Object 1 holds the dictionary under test; 2 is a string, 3 and 4 a loop.
    struct Row {
        std::string name, lang;
        bool finding;
    };
    const std::vector<Row> rows = {
        {"no /Lang", "", false},
        {"bad tag", "/Lang (en_US)", true},
        {"UTF-16 tag", "/Lang <FEFF0065006E002D00550053>", false},
        {"UTF-8 tag with a mark", "/Lang <EFBBBF656E5F5553>", true},
        {"name", "/Lang /en_US", false},
        {"string by reference", "/Lang 2 0 R", true},
        {"missing object", "/Lang 90 0 R", false},
        {"reference loop", "/Lang 3 0 R", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        lumret::testing::PdfBuilder b;
        b.object(1, "<< " + row.lang + " >>");
        b.object(2, "(x_y)");
        b.object(3, "4 0 R");
        b.object(4, "3 0 R");
        // Objects 2 to 4 and the trailer are written the same way in every row, so only object 1's
        // /Lang entry differs between rows.
        b.trailer = "/Root 1 0 R";
        const std::string bytes = b.build();
        auto document = pdf::load(bytes, pdf::LoadOptions{});
        ASSERT_TRUE(document.ok());
        // Object 1 is written as a dictionary in every row, and both dereferences here rely on
        // that.
        const pdf::Dictionary& dictionary = *document->find(pdf::ObjectRef{1, 0})->as_dictionary();
        auto finding = language::inspect_dictionary_with(*document, 256, dictionary, model::PdfObjectId{1, 0},
                                                         "document catalog", language::is_language_tag_pdfua1);
        // ASSERT ends the row when presence differs, so finding is dereferenced below only when
        // one is expected.
        ASSERT_EQ(finding.has_value(), row.finding);
        if (finding) {
            // The message carries the label passed in. The object id is the one passed in, so the
            // by-reference row still reports object 1 and not object 2, where the string lives.
            EXPECT_EQ(finding->message, "document catalog /Lang is not an RFC 1766 language identifier");
            EXPECT_EQ(finding->object_id, (model::PdfObjectId{1, 0}));
        }
    }
}

}  // namespace

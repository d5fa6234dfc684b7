// Repairing byte strings to UTF-8: ASCII runs, well-formed sequences and
// ill-formed ones in every position, alone and appended to existing text.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace lumret {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedSubsequence) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain ASCII name", "plain ASCII name"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", kFffd},
        {"ab\xFF", "ab" + kFffd},
        {"\xFFz", kFffd + "z"},
        {"a\x80\x80z", "a" + kFffd + kFffd + "z"},
        {"a\xE2\x82z", "a" + kFffd + "z"},               // truncated three-byte sequence
        {"a\xE2\x82", "a" + kFffd},                       // truncated at the end
        {"\xC0\xAF", kFffd + kFffd},                       // overlong
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},          // surrogate
        {"x\xC3\xA9y\xFFz\xC3", "x\xC3\xA9y" + kFffd + "z" + kFffd},
        {std::string(70000, 'N') + "\xFF" + std::string(3, 'N'), std::string(70000, 'N') + kFffd + "NNN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        EXPECT_EQ(utf8::lossy(c.in), c.out);
        EXPECT_EQ(utf8::is_valid(c.in), c.out == c.in);
        std::string appended = "page 1/XObject /";
        utf8::append_lossy(appended, c.in);
        EXPECT_EQ(appended, "page 1/XObject /" + c.out);
    }
}

// Validity is judged alike wherever a sequence falls among ASCII runs,
// which are read several bytes at a time.
TEST(Utf8Valid, SequencesAtEveryOffsetOfAsciiRuns) {
    for (size_t before = 0; before <= 20; ++before)
        for (const std::string& sequence : {std::string("\xC3\xA9"), std::string("\xF0\x9F\x98\x80"),
                                            std::string("\xC3"), std::string("\x80"), std::string("\xED\xA0\x80")}) {
            const std::string text = std::string(before, 'a') + sequence + std::string(before % 9, 'b');
            SCOPED_TRACE(text);
            EXPECT_EQ(utf8::is_valid(text), utf8::lossy(text) == text);
        }
}

}  // namespace
}  // namespace lumret

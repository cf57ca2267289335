/*
 * Checks Utf16ToUtf8 and Utf8ToUtf16 against tables of text and expected result. Well-formed text
 * has to convert exactly both ways, so one table serves both functions. Ill-formed input is
 * checked in one direction only, because U+FFFD cannot be turned back into what it replaced.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace {

struct RoundTripCase {
    std::u16string utf16;
    std::string utf8;
};

// Several cases sit where the encoded length changes: U+07FF is the last code point of two bytes,
// U+0800 the first of three. The explicit length 3 keeps the zero unit inside the last case.
TEST(TextEncoding, WellFormedTextRoundTrips) {
    const RoundTripCase cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e4", "\xC3\xA4"},
        {u"\u6587\u4ef6", "\xE6\x96\x87\xE4\xBB\xB6"},
        {u"\u07ff\u0800\uffff", "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"\xd83d\xde00", "\xF0\x9F\x98\x80"},       // U+1F600 as a surrogate pair
        {u"\xdbff\xdfff", "\xF4\x8F\xBF\xBF"},       // U+10FFFF
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    }
}

TEST(TextEncoding, LoneSurrogatesBecomeReplacement) {
    EXPECT_EQ(Utf16ToUtf8(u"a\xd83d"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(u"\xde00z"), "\xEF\xBF\xBDz");
    EXPECT_EQ(Utf16ToUtf8(u"\xde00\xd83d"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // wrong order
}

// The count of U+FFFD shows where decoding resumes: ED A0 80 gives three, as A0 is refused after
// ED and then read on its own.
TEST(TextEncoding, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
    struct BadCase {
        std::string utf8;
        std::u16string expected;
    };
    const BadCase cases[] = {
        {"\x80", u"\ufffd"},                         // lone continuation
        {"\xC0\xAF", u"\ufffd\ufffd"},               // overlong lead is never valid
        {"\xE0\x80\x80", u"\ufffd\ufffd\ufffd"},     // overlong three-byte form
        {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},     // encoded surrogate
        {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
        {"\xE6\x96", u"\ufffd"},                     // cut off at the end
        {"\xE6\x96z", u"\ufffdz"},                   // cut off before ASCII
        {"\xF0\x9F\x98", u"\ufffd"},
        {"\xFF", u"\ufffd"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected);
}

}  // namespace

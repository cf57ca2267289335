/*
 * Compiles UTF-16 patterns with a case flag and checks which names they then match. The cases
 * cover a table of hits and misses, refused patterns, a size limit, a long name and malformed
 * UTF-16.
 */
#include "search/name_regex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RegexCase {
    const char16_t* pattern;
    bool caseSensitive;
    const char16_t* name;
    bool matches;
};

TEST(NameRegex, MatchesWholeNamesAsTheTableSays) {
    // A pattern may match anywhere in a name unless ^ or $ ties it down: \.(jpe?g|png)$ needs only
    // the end of photo.jpeg.
    const RegexCase cases[] = {
        {u"^report.*\\.docx$", false, u"report 2024.docx", true},
        {u"^report.*\\.docx$", false, u"old report.docx", false},
        {u"\\.(jpe?g|png)$", false, u"photo.JPEG", true},
        {u"\\.(jpe?g|png)$", true, u"photo.JPEG", false},
        {u"\\.(jpe?g|png)$", true, u"photo.jpeg", true},
        {u"^\\d{4}-\\d{2}", false, u"2024-06 notes.txt", true},
        {u"^\\d{4}-\\d{2}", false, u"notes 2024-06.txt", false},
        {u"文件$", false, u"我的文件", true},
        {u"^.件", false, u"文件夹", true},
        {u"Straße", false, u"STRASSE.txt", false},  // simple folding only
        {u"É", false, u"école", true},
        {u"", false, u"anything", true},
    };
    for (const RegexCase& c : cases) {
        NameRegex regex;
        ASSERT_TRUE(regex.Compile(c.pattern, c.caseSensitive));
        EXPECT_EQ(regex.Matches(c.name), c.matches)
            << "row " << (&c - cases);
    }
}

TEST(NameRegex, BadPatternsAreRefusedWithAReason) {
    const char16_t* bad[] = {u"(", u"[a-", u"a**", u"(?<name", u"\\", u"x{2,1}"};
    for (const char16_t* pattern : bad) {
        NameRegex regex;
        EXPECT_FALSE(regex.Compile(pattern, false));
        EXPECT_FALSE(regex.ok());
        EXPECT_FALSE(regex.error().empty());
        EXPECT_FALSE(regex.Matches(u"a"));  // a refused pattern matches nothing
    }
}

TEST(NameRegex, AProgramTooLargeIsRefusedNotBuilt) {
    NameRegex regex;
    // The nested counts multiply: 100 * 100 * 100 * 100 asks for 100,000,000 copies of a.
    EXPECT_FALSE(regex.Compile(u"((((a{100}){100}){100}){100})", false));
    EXPECT_FALSE(regex.error().empty());
}

// A nested repetition that a backtracking engine needs exponential time
// for, on a name of the longest length NTFS allows: RE2 answers it.
TEST(NameRegex, NestedRepetitionOnALongNameIsAnswered) {
    NameRegex regex;
    ASSERT_TRUE(regex.Compile(u"^(a+)+$", true));
    std::u16string name(254, u'a');
    EXPECT_TRUE(regex.Matches(name));
    // This 255th unit spoils the match only at the very end, where backtracking would try all
    // 2^253 ways to split the 254 letters into groups.
    name += u'X';
    EXPECT_FALSE(regex.Matches(name));
}

TEST(NameRegex, ALoneSurrogateReadsAsAReplacementCharacter) {
    NameRegex regex;
    ASSERT_TRUE(regex.Compile(u"^a.b$", true));
    // 0xD800 needs a low surrogate after it and b is none. The written 0 ends the name, as a brace
    // list adds no terminator.
    const char16_t name[] = {u'a', char16_t(0xD800), u'b', 0};
    EXPECT_TRUE(regex.Matches(name));
}

}  // namespace

// The query language's compile: word kinds, merging, contradictions, and
// the pattern operations (reset, copy, compare).
#include "search/search_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::u16string;

// Compiles a query held in a buffer of the size a query line has.
struct Compiled {
    SearchPattern pattern;
    // Zero-filled, so a text shorter than the buffer is followed by a terminating zero without one
    // being written.
    char16_t query[kQueryUnits] = {};
    bool ok = false;

    // The text is copied because compiling may lower the query in place; tests read `query`
    // afterwards to see what the compile did to it.
    Compiled(const u16string& text, bool caseSensitive = false) {
        // At least one unit must stay free for the terminating zero, so the longest text is
        // kQueryUnits - 1 units.
        EXPECT_LT(text.size(), static_cast<size_t>(kQueryUnits));
        std::copy(text.begin(), text.end(), query);
        ok = CompilePatternFrom(pattern, query, caseSensitive);
    }
};

// Copies the words in list order, so comparing the vectors checks the order as well as the texts.
// Each text is taken by its stored length, not up to a zero.
std::vector<u16string> PlainTexts(const SearchPattern& p) {
    std::vector<u16string> out;
    for (const PlainWord* w = p.plainWords; w; w = w->next) out.emplace_back(w->text, w->length);
    return out;
}

// Serves both the star list and the wild list, which share the GlobWord type.
std::vector<u16string> GlobTexts(const GlobWord* list) {
    std::vector<u16string> out;
    for (const GlobWord* w = list; w; w = w->next) out.emplace_back(w->text, w->length);
    return out;
}

// A pattern holds at most one fixed word, since several are merged; a null pointer becomes a text,
// so a table row can expect its absence.
u16string FixedText(const SearchPattern& p) {
    return p.fixedWord ? u16string(p.fixedWord->text, p.fixedWord->length) : u16string(u"<none>");
}

struct CompileCase {
    const char16_t* query;
    bool ok;
    // Longer words come first and equal lengths keep the typed order: "ab cd xyz ef" gives xyz,
    // ab, cd, ef. A word is checked only against those already listed, so "abc bc" drops bc while
    // "bc abc" keeps both.
    std::vector<u16string> plain;  // in list order
    const char16_t* fixed;         // u"<none>" for none
    std::vector<u16string> star;   // in list order (last added first)
    std::vector<u16string> wild;
};

TEST(SearchPatternTest, CompilesTheQueryLanguage) {
    const CompileCase cases[] = {
        {u"ab", true, {u"ab"}, u"<none>", {}, {}},
        {u"  ab   cd  ", true, {u"ab", u"cd"}, u"<none>", {}, {}},
        // Longest first; a word contained in a longer listed one is dropped.
        {u"abc bc", true, {u"abc"}, u"<none>", {}, {}},
        {u"bc abc", true, {u"abc", u"bc"}, u"<none>", {}, {}},
        {u"ab cd xyz ef", true, {u"xyz", u"ab", u"cd", u"ef"}, u"<none>", {}, {}},
        {u"ab ab", true, {u"ab"}, u"<none>", {}, {}},
        // Fixed words and their merging.
        {u"a?c", true, {}, u"a?c", {}, {}},
        {u"a?c abc", true, {u"abc"}, u"abc", {}, {}},
        {u"abc a?c", true, {u"abc"}, u"a?c", {}, {}},
        {u"a?c abd", false, {}, nullptr, {}, {}},
        {u"a?? ?b?", true, {}, u"ab?", {}, {}},
        {u"a?? b??", false, {}, nullptr, {}, {}},
        {u"a? abc", false, {}, nullptr, {}, {}},
        {u"abc a?", false, {}, nullptr, {}, {}},
        {u"a?? ab?c", false, {}, nullptr, {}, {}},
        {u"??? b", true, {u"b"}, u"???", {}, {}},
        // Star and wild words.
        {u"ab*", true, {}, u"<none>", {u"ab*"}, {}},
        {u"a**b", true, {}, u"<none>", {u"a*b"}, {}},
        {u"*a* b*", true, {}, u"<none>", {u"b*", u"*a*"}, {}},
        {u"*?", true, {}, u"<none>", {}, {u"*?"}},
        {u"a?* *x", true, {}, u"<none>", {u"*x"}, {u"a?*"}},
        {u"??? *abcd*", false, {}, nullptr, {}, {}},
        {u"*abcd* ???", false, {}, nullptr, {}, {}},
        {u"???? *abcd*", true, {}, u"????", {u"*abcd*"}, {}},
        // Stars alone add nothing but still count as a word.
        {u"**", true, {}, u"<none>", {}, {}},
        {u"* ab", true, {u"ab"}, u"<none>", {}, {}},
        // No word at all.
        {u"", false, {}, nullptr, {}, {}},
        {u"    ", false, {}, nullptr, {}, {}},
        // Only the space separates words.
        {u"a\tb", true, {u"a\tb"}, u"<none>", {}, {}},
    };
    for (const CompileCase& c : cases) {
        // Narrows unit by unit, which keeps the trace readable because the queries in this table
        // are all ASCII.
        SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)));
        Compiled compiled(c.query);
        EXPECT_EQ(compiled.ok, c.ok);
        // Failing rows carry a null `fixed`, which must not reach the u16string constructor below.
        if (!c.ok) continue;
        EXPECT_EQ(PlainTexts(compiled.pattern), c.plain);
        EXPECT_EQ(FixedText(compiled.pattern), u16string(c.fixed));
        EXPECT_EQ(GlobTexts(compiled.pattern.starWords), c.star);
        EXPECT_EQ(GlobTexts(compiled.pattern.wildWords), c.wild);
    }
}

TEST(SearchPatternTest, GlobWordFields) {
    struct Row {
        const char16_t* word;
        uint32_t flags;
        // Stars are counted after runs collapse to one: "***a***b***" is stored as "*a*b*", giving
        // 3 stars and length 5. An end is anchored when no star stands there, so this row has no
        // flags, while "*?" is anchored at its tail.
        int starCount;
        int length;
    };
    const Row rows[] = {
        {u"ab*", kHeadAnchored, 1, 3},
        {u"*ab", kTailAnchored, 1, 3},
        {u"*ab*", 0, 2, 4},
        {u"a**b", kHeadAnchored | kTailAnchored, 1, 3},
        {u"***a***b***", 0, 3, 5},
        {u"*?", kTailAnchored, 1, 2},
    };
    for (const Row& r : rows) {
        Compiled c(r.word);
        ASSERT_TRUE(c.ok);
        // Each row is a single word, so just one of the two lists is filled; "*?" is the row that
        // lands in wildWords.
        const GlobWord* w = c.pattern.starWords ? c.pattern.starWords : c.pattern.wildWords;
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->flags, r.flags);
        EXPECT_EQ(w->starCount, r.starCount);
        EXPECT_EQ(w->length, r.length);
        EXPECT_EQ(w->text[w->length], 0);
    }
    Compiled c(u"a**b");
    // The stored "a*b" has 3 units, but its star can match nothing, so a name needs only 2.
    EXPECT_EQ(c.pattern.starWords->MinLength(), 2);
}

TEST(SearchPatternTest, FoldsOnlyAsciiAndOnlyWhenCaseBlind) {
    Compiled folded(u"ABC Äb");
    ASSERT_TRUE(folded.ok);
    EXPECT_EQ(u16string(folded.query), u"abc Äb");  // lowered in place, Ä kept
    EXPECT_EQ(folded.pattern.asciiOnly, 0);

    Compiled lower(u"abc Äb");
    EXPECT_TRUE(PatternsEqual(folded.pattern, lower.pattern));
    Compiled umlaut(u"abc äb");
    // Case-blind compiling leaves Ä and ä as different units, so these two patterns must differ.
    EXPECT_FALSE(PatternsEqual(folded.pattern, umlaut.pattern));

    Compiled exact(u"ABC", true);
    EXPECT_EQ(u16string(exact.query), u"ABC");
    EXPECT_EQ(PlainTexts(exact.pattern), std::vector<u16string>{u"ABC"});
    EXPECT_EQ(exact.pattern.asciiOnly, 1);
}

TEST(SearchPatternTest, AsciiOnlyFlag) {
    EXPECT_EQ(Compiled(u"report").pattern.asciiOnly, 1);
    EXPECT_EQ(Compiled(u"中文").pattern.asciiOnly, 0);
    // One non-ASCII unit clears the flag for the whole pattern, even when it sits in a star word
    // beside an ASCII plain word.
    EXPECT_EQ(Compiled(u"ab 文*").pattern.asciiOnly, 0);
    // 0x7F is the last ASCII unit and 0x80 the first beyond it, so these two lines pin the
    // boundary.
    EXPECT_EQ(Compiled(u"\u007f").pattern.asciiOnly, 1);
    EXPECT_EQ(Compiled(u"\u0080").pattern.asciiOnly, 0);
}

TEST(SearchPatternTest, ResetCopyCompare) {
    // Fills the plain, wild and star lists. Two wild words are needed to notice a copy that
    // reverses their order, as adding each at the front would.
    Compiled a(u"abc a?c* x?y* *z*");
    ASSERT_TRUE(a.ok);
    SearchPattern copy;
    CopyPattern(copy, a.pattern);
    EXPECT_TRUE(PatternsEqual(copy, a.pattern));
    EXPECT_EQ(GlobTexts(copy.starWords), GlobTexts(a.pattern.starWords));
    EXPECT_EQ(GlobTexts(copy.wildWords), GlobTexts(a.pattern.wildWords));
    // The copy owns its own words.
    EXPECT_NE(copy.plainWords, a.pattern.plainWords);

    Compiled b(u"abc a?c* x?y* *z* ");  // a trailing space changes nothing
    EXPECT_TRUE(PatternsEqual(b.pattern, a.pattern));
    Compiled reordered(u"abc x?y* a?c* *z*");
    EXPECT_FALSE(PatternsEqual(reordered.pattern, a.pattern));  // list order counts
    Compiled fewer(u"abc a?c* x?y*");
    EXPECT_FALSE(PatternsEqual(fewer.pattern, a.pattern));

    ResetPattern(copy);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.asciiOnly, 1);
    SearchPattern empty;
    EXPECT_TRUE(PatternsEqual(copy, empty));
    // Copying onto a non-empty pattern replaces it.
    Compiled other(u"中");
    // The target already holds a plain word; if it survived the copy, the lists would differ and
    // the comparison would fail.
    CopyPattern(other.pattern, a.pattern);
    EXPECT_TRUE(PatternsEqual(other.pattern, a.pattern));
}

TEST(SearchPatternTest, ContainsAndFits) {
    const u16string hay = u"xabcdx";
    EXPECT_TRUE(ContainsUnits(hay.data(), 6, u"abcd", 4));
    EXPECT_TRUE(ContainsUnits(hay.data(), 6, u"xabcdx", 6));
    EXPECT_TRUE(ContainsUnits(hay.data(), 6, u"dx", 2));
    EXPECT_FALSE(ContainsUnits(hay.data(), 6, u"xabcdxy", 7));
    // The units must be adjacent: a and c both occur in the text, but with b between them.
    EXPECT_FALSE(ContainsUnits(hay.data(), 6, u"ac", 2));
    EXPECT_TRUE(FitsFixedWord(u"a??d", 4, u"bc", 2));
    // The word may lie at any offset inside the fixed word: here at offset 2, where the ? takes x
    // and d meets d.
    EXPECT_TRUE(FitsFixedWord(u"a??d", 4, u"xd", 2));
    // Every offset fails: x against a at 0, y against c at 1, x against c at 2.
    EXPECT_FALSE(FitsFixedWord(u"a?cd", 4, u"xy", 2));
    EXPECT_TRUE(FitsFixedWord(u"a?cd", 4, u"bc", 2));
    EXPECT_FALSE(FitsFixedWord(u"a?", 2, u"abc", 3));
}

TEST(SearchPatternTest, LongestWordsFitTheirRecords) {
    // A word of 1023 units (the whole query line) is stored whole.
    u16string longWord(kQueryUnits - 1, u'q');
    Compiled plain(longWord);
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.pattern.plainWords->length, kQueryUnits - 1);
    // A lone star has no neighbour to collapse with, so the stored length stays the same.
    longWord[500] = u'*';
    Compiled star(longWord);
    ASSERT_TRUE(star.ok);
    EXPECT_EQ(star.pattern.starWords->length, kQueryUnits - 1);

    // A query without a zero inside the buffer ends at the buffer's end.
    SearchPattern p;
    char16_t full[kQueryUnits];
    std::fill(full, full + kQueryUnits, u'z');
    EXPECT_FALSE(CompilePatternFrom(p, full, false));  // a 1024-unit word cannot be stored
    full[3] = u' ';
    // The space leaves "zzz" and a word of 1020 units; the longer is listed first, hence
    // kQueryUnits - 4 below. The same pattern is reused after the failed compile.
    EXPECT_TRUE(CompilePatternFrom(p, full, false));
    EXPECT_EQ(p.plainWords->length, kQueryUnits - 4);
    // AddWord refuses what does not fit its record.
    SearchPattern q;
    // A length of kWordUnits is already one too many, and the next line shows that an empty word
    // is refused too.
    EXPECT_FALSE(AddWord(q, 0, kWordUnits, full, 0));
    EXPECT_FALSE(AddWord(q, 0, 0, full, 0));
}

}  // namespace

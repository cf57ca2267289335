// CSearchAutomaton on its own: words found inside and across each other,
// letter case, marker bytes, the four-lane walk against the one-name walk,
// and the limits of its tables (words and states) with what happens beyond.
#include "search/automaton.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "search/search_pattern.h"

namespace {

using std::u16string;

std::vector<uint8_t> Stored(const u16string& name) {
    std::vector<uint8_t> bytes(3 * name.size() + 1);
    bytes.resize(size_t(EncodeCompactName(bytes.data(), name.data(), int(name.size()))));
    return bytes;
}

// The words as the compile stores them (longest first, contained words
// dropped, folded when case-blind).
struct Words {
    SearchPattern pattern;
    Words(const u16string& query, bool caseSensitive) {
        std::vector<char16_t> text(query.begin(), query.end());
        text.push_back(0);
        EXPECT_TRUE(CompilePatternFrom(pattern, text.data(), caseSensitive));
    }
};

// A word list built by hand, for more words or units than a query holds.
struct WordList {
    std::vector<std::unique_ptr<PlainWord>> words;
    void Add(const u16string& text) {
        auto w = std::make_unique<PlainWord>();
        w->length = int32_t(text.size());
        std::copy(text.begin(), text.end(), w->text);
        w->text[text.size()] = 0;
        w->next = nullptr;
        if (!words.empty()) words.back()->next = w.get();
        words.push_back(std::move(w));
    }
    const PlainWord* First() const { return words.empty() ? nullptr : words.front().get(); }
};

u16string TwoLetterWord(int i) { return {char16_t(u'!' + i / 94), char16_t(u'!' + i % 94)}; }

bool FourLaneAnswer(const CSearchAutomaton& a, const std::vector<uint8_t>& name) {
    const uint8_t* names[4] = {name.data(), name.data(), name.data(), name.data()};
    const int lengths[4] = {int(name.size()), int(name.size()), int(name.size()), int(name.size())};
    const unsigned got = a.MatchesFour(names, lengths);
    EXPECT_TRUE(got == 0 || got == 15) << got;  // four equal names, one answer
    return got == 15;
}

TEST(AutomatonTest, FindsEveryWordAnywhere) {
    BuildFoldTable();
    const struct {
        const char16_t* query;
        bool caseSensitive;
        const char16_t* name;
        bool match;
    } rows[] = {
        {u"bc abcd", false, u"abcd", true},  // bc ends inside abcd
        {u"bc abcd", false, u"xabcdx", true},
        {u"bc abcd", false, u"abc", false},
        {u"abc cd", false, u"abcd", true},  // overlapping words
        {u"xab a", false, u"xab", true},
        {u"ab", false, u"a_b", false},
        {u"abc", false, u"xABCy", true},
        {u"abc", true, u"xABCy", false},
        {u"ABC", true, u"xABCy", true},
        {u"ab", false, u"中ab", true},  // a marker and its units lead back to the root
        {u"ab", false, u"a中b", false},
        {u"aab", false, u"aaab", true},  // failure transitions
        {u"abab", false, u"abaabab", true},
        {u"b a c", false, u"cab", true},
        {u"b a c", false, u"ab", false},
    };
    for (const auto& r : rows) {
        Words w(r.query, r.caseSensitive);
        CSearchAutomaton a;
        ASSERT_TRUE(a.Build(w.pattern.plainWords, r.caseSensitive));
        const std::vector<uint8_t> name = Stored(r.name);
        EXPECT_EQ(a.Matches(name.data(), int(name.size())), r.match) << int(&r - rows);
        if (!IsNonAsciiEncoding(int(name.size()), int(u16string(r.name).size()))) {
            EXPECT_EQ(FourLaneAnswer(a, name), r.match) << int(&r - rows);
        }
    }
}

TEST(AutomatonTest, WordWithAControlUnitNeverMatches) {
    WordList words;
    words.Add(u"ab");
    words.Add(u"a\tb");
    CSearchAutomaton a;
    ASSERT_TRUE(a.Build(words.First(), true));
    EXPECT_TRUE(a.NeverMatches());
    const std::vector<uint8_t> name = Stored(u"xa\tbab");
    EXPECT_FALSE(a.Matches(name.data(), int(name.size())));
}

TEST(AutomatonTest, FourLanesAgreeWithOneNameAtATime) {
    BuildFoldTable();
    std::mt19937 rng(5);
    const char16_t letters[] = u"abcAB_";
    auto randomText = [&](int most) {
        u16string s;
        for (int n = 1 + int(rng() % unsigned(most)); n > 0; --n) s += letters[rng() % 6];
        return s;
    };
    int matched = 0;
    for (int round = 0; round < 300; ++round) {
        const bool caseSensitive = rng() % 2;
        Words w(randomText(3) + u" " + randomText(3), caseSensitive);
        CSearchAutomaton a;
        ASSERT_TRUE(a.Build(w.pattern.plainWords, caseSensitive));
        std::vector<uint8_t> names[4];
        const uint8_t* pointers[4];
        int lengths[4];
        unsigned want = 0;
        for (int k = 0; k < 4; ++k) {
            names[k] = Stored(randomText(12));
            pointers[k] = names[k].data();
            lengths[k] = int(names[k].size());
            if (a.Matches(pointers[k], lengths[k])) want |= 1u << k;
        }
        ASSERT_EQ(a.MatchesFour(pointers, lengths), want) << round;
        matched += __builtin_popcount(want);
    }
    EXPECT_GT(matched, 100);  // both answers are well represented
    EXPECT_LT(matched, 1100);
}

TEST(AutomatonTest, MarkerBytesStayInsideTheTables) {
    // A damaged record: marker bytes although its flag says ASCII, and a
    // marker as the very last byte. Neither walk leaves the name or a row.
    WordList words;
    words.Add(u"ab");
    CSearchAutomaton a;
    ASSERT_TRUE(a.Build(words.First(), true));
    const std::vector<uint8_t> name = {'a', 'b', 0xFF, 'x', 0x80};
    EXPECT_TRUE(a.Matches(name.data(), int(name.size())));
    const std::vector<uint8_t> last = {'x', 0x9C};
    EXPECT_FALSE(a.Matches(last.data(), int(last.size())));
    const uint8_t* names[4] = {name.data(), last.data(), name.data(), last.data()};
    const int lengths[4] = {5, 2, 5, 2};
    EXPECT_EQ(a.MatchesFour(names, lengths), 0b0101u);
}

TEST(AutomatonTest, EveryWordHasItsOwnBitUpToTheLimit) {
    // The longest query holds 512 one-unit words; the tables take 8 lanes
    // of 64 words. A name missing any one word fails, whichever lane.
    constexpr int kMostWords = CSearchAutomaton::kMaxLanes * 64;
    WordList words;
    std::string all;
    for (int i = 0; i < kMostWords; ++i) {
        words.Add(TwoLetterWord(i));
        all += char(TwoLetterWord(i)[0]);
        all += char(TwoLetterWord(i)[1]);
        all += ' ';
    }
    CSearchAutomaton a;
    ASSERT_TRUE(a.Build(words.First(), true));
    EXPECT_EQ(a.WordCount(), kMostWords);
    EXPECT_FALSE(a.SingleLane());
    const std::vector<uint8_t> full(all.begin(), all.end());
    EXPECT_TRUE(a.Matches(full.data(), int(full.size())));
    for (int missing : {0, 63, 64, 200, kMostWords - 1}) {
        std::string without = all;
        without.erase(size_t(missing) * 3, 3);
        const std::vector<uint8_t> bytes(without.begin(), without.end());
        EXPECT_FALSE(a.Matches(bytes.data(), int(bytes.size()))) << missing;
    }
}

TEST(AutomatonTest, BeyondItsTablesBuildRefuses) {
    // More words than lanes, or more states than 16-bit numbers: Build says
    // no (the matcher then decodes every name instead) and matches nothing.
    WordList many;
    for (int i = 0; i < CSearchAutomaton::kMaxLanes * 64 + 1; ++i) many.Add(TwoLetterWord(i));
    CSearchAutomaton a;
    EXPECT_FALSE(a.Build(many.First(), true));
    EXPECT_EQ(a.StateCount(), 0);

    WordList longWords;
    for (int i = 0; i < 65; ++i) longWords.Add(u16string(kWordUnits - 2, char16_t(u'!' + i)) + u"z");
    EXPECT_FALSE(a.Build(longWords.First(), true));
    EXPECT_EQ(a.StateCount(), 0);

    // The most states a query can ask for are well inside.
    WordList longest;
    longest.Add(u16string(kQueryUnits - 1, u'q'));
    ASSERT_TRUE(a.Build(longest.First(), true));
    EXPECT_EQ(a.StateCount(), kQueryUnits);
}

}  // namespace

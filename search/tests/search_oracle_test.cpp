// Differential test: random names and random queries, the window's search
// (and so every matcher, the automaton included) against a plain reference
// matcher written from the query language's rules, and MatchName against
// the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "search/matchers.h"
#include "search/tests/index_fixture.h"

namespace {

using namespace search_test;

// ---- The reference: each rule written the simplest way. ----

char16_t FoldUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
// Only A to Z fold, so "Ä" and "ä" stay two different letters to the reference even when case is
// ignored; both are in the corpus so that this gets tested.
u16string Fold(u16string s) {
    for (char16_t& c : s) c = FoldUnit(c);
    return s;
}

// Only a space separates words, and runs of spaces give no empty words: " a  b " gives "a" and
// "b". Empty or all-space text gives an empty list, which ParseReference reads as no words or no
// extension filter.
std::vector<u16string> SplitWords(const u16string& s) {
    std::vector<u16string> words;
    u16string word;
    for (char16_t c : s) {
        if (c == u' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// "*" any run, "?" one unit; by dynamic programming.
bool RefGlob(const u16string& p, const u16string& s) {
    // ok[i][j] tells whether the first i units of the pattern match the first j units of the name.
    // The extra row and column stand for the empty prefixes.
    std::vector<std::vector<bool>> ok(p.size() + 1, std::vector<bool>(s.size() + 1, false));
    ok[0][0] = true;
    for (size_t i = 1; i <= p.size(); ++i) {
        // An empty name is matched only by stars, so column 0 stays true just as far as the
        // leading stars reach: for "*a", ok[1][0] is true and ok[2][0] false.
        if (p[i - 1] == u'*') ok[i][0] = ok[i - 1][0];
        for (size_t j = 1; j <= s.size(); ++j) {
            // A star either stands for nothing (the row above) or takes one more unit of the name
            // (the cell to the left). Any other unit must use up exactly one unit of the name.
            if (p[i - 1] == u'*')
                ok[i][j] = ok[i - 1][j] || ok[i][j - 1];
            else
                ok[i][j] = ok[i - 1][j - 1] && (p[i - 1] == u'?' || p[i - 1] == s[j - 1]);
        }
    }
    return ok[p.size()][s.size()];
}

// A wildcard anywhere in the word ties it to the whole name, while a plain word may sit anywhere
// inside: "b" finds "abc", but "b*" does not.
bool RefWord(const u16string& word, const u16string& name) {
    if (word.find(u'*') != u16string::npos) return RefGlob(word, name);
    if (word.find(u'?') != u16string::npos) return RefGlob(word, name);  // same length, "?" any unit
    return name.find(word) != u16string::npos;
}

// When cleared is set, both result lists are expected to be empty and the other fields no longer
// matter.
struct RefQuery {
    bool cleared = false;
    bool hasFilter = false;
    std::set<u16string> extensions;  // folded texts the table holds
    std::vector<u16string> words;    // star-only words dropped
};

// The order of the steps counts: the extension is cut off first, and only what is left is tested
// for stars alone and split into words. "ab.a" becomes the word "ab" with the filter "a".
RefQuery ParseReference(const u16string& typed, bool caseSensitive) {
    RefQuery q;
    u16string name = typed;
    u16string extension;
    const size_t dot = name.rfind(u'.');
    // Reads name through the reference, so it must run before the resize below cuts off the tail.
    const auto knownTail = [&] {
        u16string tail = Fold(name.substr(dot + 1));
        return tail.find(u' ') == u16string::npos && ExtensionTable.Find(tail.data(), int(tail.size())) >= 0;
    };
    // The length counts the dot, so up to three units after it are taken as an extension, known or
    // not. A longer tail such as "docx" needs an entry in the table; without one, the dot and tail
    // stay part of the name.
    if (dot != u16string::npos && (name.size() - dot <= 4 || knownTail())) {
        extension = name.substr(dot + 1);
        name.resize(dot);
    }
    // Stars alone, in one word or many, as a lone "*": any name of one unit or more.
    if (name.find(u'*') != u16string::npos && name.find_first_not_of(u"* ") == u16string::npos) name = u"*?";
    // A dot with nothing after it gives no words and so no filter: "ab." searches for "ab" in
    // folders too.
    const std::vector<u16string> extWords = SplitWords(extension);
    if (!extWords.empty()) {
        q.hasFilter = true;
        for (const u16string& w : extWords) {
            u16string folded = Fold(w);
            u16string probe = folded;
            if (ExtensionTable.Find(probe.data(), int(probe.size())) >= 0) q.extensions.insert(folded);
        }
        // Unknown extensions beside a known one are just dropped; only when none is known can no
        // file pass, and the query is cleared.
        if (q.extensions.empty()) q.cleared = true;
    }
    const std::vector<u16string> words = SplitWords(name);
    // An extension alone is not enough: ".a" leaves no name words and expects empty lists.
    if (words.empty()) q.cleared = true;
    for (const u16string& w : words) {
        // This drops a star word standing beside others, so "a *" is the same as "a". Stars alone
        // were rewritten to "*?" above and are kept.
        if (w.find_first_not_of(u'*') == u16string::npos) continue;
        // The case option governs name words only; extensions were folded above in either mode.
        q.words.push_back(caseSensitive ? w : Fold(w));
    }
    return q;
}

// Every word must match, in any order, and words may share units: "b ab" matches "ab". The query
// words were folded by the same option, so both calls must get the same caseSensitive.
bool RefNameMatches(const RefQuery& q, const u16string& name, bool caseSensitive) {
    if (q.words.empty()) return false;  // stars only: an empty pattern finds nothing
    const u16string n = caseSensitive ? name : Fold(name);
    for (const u16string& w : q.words)
        if (!RefWord(w, n)) return false;
    return true;
}

// ---- The corpus. ----

const char16_t kNameUnits[] = {u'a', u'b', u'c', u'A', u'B', u'x', u'.', u' ', u'_', u'ä', u'Ä', u'中', u'ア', u'1'};
// Space and dot are left out because RandomQuery places them itself, so a query has at most one
// dot.
const char16_t kQueryUnitsPool[] = {u'a', u'b', u'c', u'A', u'B', u'x', u'ä', u'Ä', u'中', u'?', u'*', u'_', u'1'};

u16string RandomText(std::mt19937& rng, const char16_t* units, size_t unitCount, int minLength, int maxLength) {
    // The bounds are inclusive, hence unitCount - 1 below. The seed fixes the generator, but the
    // standard leaves the distribution's algorithm open, so another library may draw other texts.
    std::uniform_int_distribution<int> length(minLength, maxLength);
    std::uniform_int_distribution<size_t> pick(0, unitCount - 1);
    u16string s;
    for (int i = length(rng); i > 0; --i) s += units[pick(rng)];
    return s;
}

// With no words drawn, the query is empty or an extension part alone, which covers the cleared
// cases.
u16string RandomQuery(std::mt19937& rng) {
    std::uniform_int_distribution<int> words(0, 3);
    u16string q;
    const int n = words(rng);
    for (int i = 0; i < n; ++i) {
        if (rng() % 3 == 0) q += u' ';
        q += RandomText(rng, kQueryUnitsPool, std::size(kQueryUnitsPool), 1, 4);
        q += u' ';
    }
    if (!q.empty() && rng() % 4 == 0) q.pop_back();
    if (rng() % 3 == 0) {  // an extension part
        static const char16_t* const kExtensions[] = {u"a",  u"b", u"ab", u"A",    u"c",    u"",
                                                      u"a b", u"zz", u"1", u"docx", u"DocX", u"docz"};
        q += u'.';
        q += kExtensions[rng() % std::size(kExtensions)];
    }
    return q;
}

// The ASSERTs leave only this helper, so the caller has to check HasFatalFailure to stop.
template <typename Record, typename Compare>
void ExpectSameSetInOrder(const COutVector& results, const std::vector<Record*>& expected, Compare compare,
                          const std::string& what) {
    std::vector<Record*> got;
    for (uint32_t i = 0; i < results.GetCount(); ++i) got.push_back(static_cast<Record*>(results.GetAt(i)));
    // Neighbours may compare equal, since random names repeat; their order among themselves is not
    // checked here.
    for (size_t i = 1; i < got.size(); ++i)
        ASSERT_LE(compare(got[i - 1], got[i]), 0) << what << ": results out of name order at " << i;
    // Sorting both by pointer takes order out of the comparison, while a record listed twice still
    // fails, as it would not with a set.
    std::vector<Record*> a = got;
    std::vector<Record*> b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << what;
}

TEST(SearchOracleTest, RandomQueriesAgreeWithTheReference) {
    ResetIndexAndSearch();
    std::mt19937 rng(20240611);
    TestIndex index;
    // The vectors for folders run in parallel, as do those for files: one index names the same
    // record in each, so every add must push to all of its group.
    std::vector<DirRecord*> dirs;
    std::vector<u16string> dirNames;
    std::vector<FileRecord*> files;
    std::vector<u16string> fileBases;
    std::vector<u16string> fileExtensions;  // folded; empty with hasExtension false
    std::vector<bool> fileHasExtension;
    dirs.push_back(index.AddRoot(2));
    dirNames.push_back(u"C:");
    for (int i = 0; i < 300; ++i) {
        // Parents come from the folders made so far, so the tree gets random depth.
        DirRecord* parent = dirs[rng() % dirs.size()];
        const u16string name = RandomText(rng, kNameUnits, std::size(kNameUnits), 1, 10);
        dirs.push_back(index.AddDir(parent, name));
        dirNames.push_back(name);
    }
    for (int i = 0; i < 2000; ++i) {
        // Some names with a long extension, which a query may name.
        const u16string name =
            RandomText(rng, kNameUnits, std::size(kNameUnits), 1, 12) + (i % 10 == 0 ? u".docx" : u"");
        files.push_back(index.AddFile(dirs[rng() % dirs.size()], name));
        u16string base;
        u16string extension;
        fileHasExtension.push_back(SplitExtension(name, &base, &extension));
        fileBases.push_back(base);
        fileExtensions.push_back(Fold(extension));
    }

    TestWindow window;
    // -1 equals neither option value, so the first round always counts as a change.
    int lastCase = -1;
    int lastFolders = -1;
    int lastFiles = -1;
    int nonEmpty = 0;
    for (int round = 0; round < 3000; ++round) {
        const u16string typed = RandomQuery(rng);
        const bool caseSensitive = rng() % 3 == 0;
        const int folders = rng() % 5 != 0;
        const int filesOn = folders ? rng() % 5 != 0 : 1;  // never both off
        window.options().caseSensitive = caseSensitive;
        window.options().searchFolders = folders != 0;
        window.options().searchFiles = filesOn != 0;
        // Only a change of option asks for a run, as the window does, so the
        // skip of unchanged queries is exercised as well.
        const bool optionChanged = caseSensitive != lastCase || folders != lastFolders || filesOn != lastFiles;
        window.session.optionRefresh = optionChanged;
        lastCase = caseSensitive;
        lastFolders = folders;
        lastFiles = filesOn;
        window.SearchFor(typed);

        const RefQuery q = ParseReference(typed, caseSensitive);
        std::vector<DirRecord*> wantDirs;
        std::vector<FileRecord*> wantFiles;
        if (!q.cleared) {
            // An extension filter leaves the folder list empty, even for a folder whose name
            // contains a dot.
            if (folders && !q.hasFilter)
                for (size_t i = 0; i < dirs.size(); ++i)
                    if (RefNameMatches(q, dirNames[i], caseSensitive)) wantDirs.push_back(dirs[i]);
            if (filesOn)
                for (size_t i = 0; i < files.size(); ++i) {
                    if (!RefNameMatches(q, fileBases[i], caseSensitive)) continue;
                    if (q.hasFilter && (!fileHasExtension[i] || !q.extensions.count(fileExtensions[i]))) continue;
                    wantFiles.push_back(files[i]);
                }
        }
        const std::string what = "query \"" + Utf16ToUtf8(typed) + "\"" + (caseSensitive ? " case" : "") +
                                 (folders ? "" : " no-folders") + (filesOn ? "" : " no-files");
        ExpectSameSetInOrder(DirResults, wantDirs, CompareDirRecords, what + " (folders)");
        ExpectSameSetInOrder(FileResults, wantFiles, CompareFileRecords, what + " (files)");
        if (!wantDirs.empty() || !wantFiles.empty()) ++nonEmpty;

        // MatchName agrees on names too, whenever the query compiled (a
        // query with matches did).
        if (!wantDirs.empty() || !wantFiles.empty()) {
            // Names come from the whole corpus, not just the hits, so refusals are tested as well
            // as matches. The pattern is the one the search just above left in the session.
            for (int k = 0; k < 40; ++k) {
                u16string name = fileBases[rng() % fileBases.size()];
                const bool want = RefNameMatches(q, name, caseSensitive);
                ASSERT_EQ(MatchName(window.session.query.pattern, caseSensitive, name.data(), int(name.size())), want)
                    << what;
            }
        }
        if (HasFatalFailure()) return;
    }
    // The corpus and the queries are made so that many queries find something.
    EXPECT_GT(nonEmpty, 300);
    ResetIndexAndSearch();
}

}  // namespace

namespace {

// Large lists are walked by several threads; the results must be exactly
// those of one thread, in the same order.
TEST(SearchOracleTest, SeveralThreadsGiveTheResultsOfOne) {
    ResetIndexAndSearch();
    std::mt19937 rng(99);
    TestIndex index;
    std::vector<DirRecord*> dirs = {index.AddRoot(2)};
    for (int i = 0; i < 30000; ++i)
        dirs.push_back(index.AddDir(dirs[rng() % dirs.size()], RandomText(rng, kNameUnits, std::size(kNameUnits), 1, 9)));
    for (int i = 0; i < 40000; ++i)
        index.AddFile(dirs[rng() % dirs.size()], RandomText(rng, kNameUnits, std::size(kNameUnits), 1, 12));
    // Both lists of more blocks than threads, and split although small.
    ASSERT_GT(DirList.BlockCount(), 8u);
    ASSERT_GT(FileList.BlockCount(), 8u);
    TestWindow window;
    // Lowered so that these lists, of 30001 folders and 40000 files, qualify for the parallel
    // walk.
    window.session.passes.parallelMinimumRecords = 1000;
    // Some of these use syntax that the reference matcher does not know, such as "regex:" and "|";
    // here the one-thread run is the yardstick instead.
    static const char16_t* const kQueries[] = {u"ab",  u"a b",   u"*a*",        u"a?b*",     u"中",
                                               u"ab.a", u"*.b",  u"??",         u"Ab",       u"x1",
                                               u"a|b", u"!a x", u"regex:a.b$", u"c:\\*a*", u"\"a b\""};
    for (const char16_t* query : kQueries) {
        for (int caseSensitive = 0; caseSensitive < 2; ++caseSensitive) {
            window.options().caseSensitive = caseSensitive != 0;
            std::vector<void*> one[2];
            // One thread must come first, because its results are what the other counts are
            // compared with.
            for (int threads : {1, 2, 3, 8}) {
                window.session.passes.threads = threads;
                // The text stays the same across the thread counts. Without forcing, the run could
                // be skipped as unchanged, and the comparison would pass on the old lists.
                window.session.forceRefresh = true;
                window.SearchFor(query);
                window.session.forceRefresh = false;
                std::vector<void*> got[2];
                for (uint32_t i = 0; i < DirResults.GetCount(); ++i) got[0].push_back(DirResults.GetAt(i));
                for (uint32_t i = 0; i < FileResults.GetCount(); ++i) got[1].push_back(FileResults.GetAt(i));
                if (threads == 1) {
                    one[0] = got[0];
                    one[1] = got[1];
                    continue;
                }
                // Pointers are compared position by position, so records with equal names must
                // also keep the same order.
                EXPECT_EQ(got[0], one[0]) << Utf16ToUtf8(query) << " folders, threads " << threads;
                EXPECT_EQ(got[1], one[1]) << Utf16ToUtf8(query) << " files, threads " << threads;
            }
        }
    }
    ResetIndexAndSearch();
}

}  // namespace

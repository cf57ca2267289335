// The search end to end over a small index, as the window runs it: the
// query language, the extension part, the options, the scope, the skip of
// unchanged queries, the status text, the companion mode and MatchName.
#include "search/run_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/messages.h"
#include "search/matchers.h"
#include "search/tests/index_fixture.h"

namespace {

using namespace search_test;
using Names = std::vector<u16string>;

class RunSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetIndexAndSearch();
        root = index.AddRoot(2);  // C:
        work = index.AddDir(root, u"Work");
        sub = index.AddDir(work, u"Sub");
        index.AddDir(root, u"report.docx");
        index.AddDir(root, u"abba");
        for (const char16_t* name :
             {u"report.doc", u"report.docx.bak", u"report.docx", u"xABCy.txt", u"ABCD.txt", u"abax", u"abab.mp3",
              u"xaby.wma", u"xabcdx", u"中文资料.doc", u"Ä.txt", u"ä.txt", u"notes.txt", u"notes", u"README.TXT"})
            index.AddFile(work, name);
        index.AddFile(sub, u"deep.txt");
    }
    void TearDown() override { ResetIndexAndSearch(); }

    TestIndex index;
    DirRecord* root = nullptr;
    DirRecord* work = nullptr;
    DirRecord* sub = nullptr;
    TestWindow window;
    int& countCalls = window.countCalls;
    int& lastCount = window.lastCount;
};

struct QueryCase {
    const char16_t* typed;
    bool caseSensitive;
    Names dirs;
    Names files;
};

TEST_F(RunSearchTest, QueryLanguageOverTheIndex) {
    const QueryCase cases[] = {
        {u"", false, {}, {}},
        {u"    ", false, {}, {}},
        {u"abc", false, {}, {u"ABCD.txt", u"xabcdx", u"xABCy.txt"}},
        {u"ABC", false, {}, {u"ABCD.txt", u"xabcdx", u"xABCy.txt"}},
        {u"abc", true, {}, {u"xabcdx"}},
        {u"ABC", true, {}, {u"ABCD.txt", u"xABCy.txt"}},
        // The extension part filters files and lists no folder.
        {u"report.doc", false, {}, {u"report.doc"}},
        {u"report.DOC", false, {}, {u"report.doc"}},
        // docx is a known extension (report.docx is indexed): split as
        // doc is, so the folder of that name is not listed.
        {u"report.docx", false, {}, {u"report.docx"}},
        {u"*.docx", false, {}, {u"report.docx"}},
        // Not split: quoted, it is one plain word, which the stored base
        // names hold.
        {u"\"report.docx\"", false, {u"report.docx"}, {u"report.docx.bak"}},
        {u"\"report.doc\"", false, {u"report.docx"}, {u"report.docx.bak"}},
        // Either word, a negation, a path word, a regular expression.
        {u"abax|notes", false, {}, {u"abax", u"notes.txt", u"notes"}},
        {u"ab !x", false, {u"abba"}, {u"abab.mp3", u"ABCD.txt"}},
        {u"!a !e !o !c !x !t", false, {u"Sub"}, {u"中文资料.doc", u"Ä.txt", u"ä.txt"}},
        {u"work\\ *.txt", false, {},
         {u"ABCD.txt", u"deep.txt", u"notes.txt", u"README.txt", u"xABCy.txt", u"Ä.txt", u"ä.txt"}},
        {u"sub\\deep", false, {}, {u"deep.txt"}},
        {u"Sub\\deep", true, {}, {u"deep.txt"}},
        {u"sub\\deep", true, {}, {}},
        {u"regex:^ab.*\\.mp3$", false, {}, {u"abab.mp3"}},
        {u"regex:^readme\\.txt$", false, {}, {u"README.txt"}},
        {u"regex:^(a+)+$", false, {}, {}},
        {u"*ab*ba*", false, {u"abba"}, {}},
        {u"*ab*ab*", false, {}, {u"abab.mp3"}},
        {u"bc abcd", false, {}, {u"ABCD.txt", u"xabcdx"}},
        {u"abc cd", false, {}, {u"ABCD.txt", u"xabcdx"}},
        {u"xab a", false, {}, {u"xabcdx", u"xABCy.txt", u"xaby.wma"}},
        {u"ab*", false, {u"abba"}, {u"abab.mp3", u"abax", u"ABCD.txt"}},
        {u"*ab", false, {}, {u"abab.mp3"}},
        {u"??", false, {u"C:"}, {}},
        {u"a?a?", false, {}, {u"abab.mp3", u"abax"}},
        {u"a?a? *x", false, {}, {u"abax"}},
        {u"x*y?", false, {}, {}},
        {u"x*b?y", false, {}, {u"xABCy.txt"}},
        {u"Ä", false, {}, {u"Ä.txt"}},
        {u"ä", true, {}, {u"ä.txt"}},
        {u"中文", false, {}, {u"中文资料.doc"}},
        {u"资料.doc", false, {}, {u"中文资料.doc"}},
        {u"*.txt", false, {}, {u"ABCD.txt", u"deep.txt", u"notes.txt", u"README.txt", u"xABCy.txt", u"Ä.txt", u"ä.txt"}},
        {u"*.xyz", false, {}, {}},  // an extension the table does not hold
        {u".txt", false, {}, {}},   // no name part
        {u"notes", false, {}, {u"notes.txt", u"notes"}},
        {u"notes.", false, {}, {u"notes.txt", u"notes"}},  // an empty extension part filters nothing
        {u"readme", false, {}, {u"README.txt"}},
        {u"a? abc", false, {}, {}},  // contradictory words
        {u"ab\tcd", false, {}, {}},  // a tab belongs to the word
        {u"wor", false, {u"Work"}, {}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.typed) + (c.caseSensitive ? " (case)" : ""));
        window.options().caseSensitive = c.caseSensitive;
        window.session.optionRefresh = true;
        window.SearchFor(c.typed);
        EXPECT_EQ(DirNames(), c.dirs);
        EXPECT_EQ(FileNames(), c.files);
        const int total = static_cast<int>(c.dirs.size() + c.files.size());
        EXPECT_EQ(LastStatusText(), std::to_string(total) + " 个结果!");
        EXPECT_EQ(lastCount, total);
    }
}

// A line that cannot be searched clears the results and says why in the
// status bar.
TEST_F(RunSearchTest, UnsearchableLinesShowWhyAndClear) {
    struct Row {
        const char16_t* typed;
        const char* status;
    };
    const Row rows[] = {
        {u"regex:(", "invalid regular expression: missing ): ("},
        {u"regex:a{2,1}", "invalid regular expression: invalid repetition size: {2,1}"},
        {u"regex:", "regex: needs an expression after it"},
        {u"abc !", "\"!\" needs a word after it"},
        {u"|", "nothing to search for"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Utf16ToUtf8(r.typed));
        window.SearchFor(u"abc");
        ASSERT_GT(FileResults.GetCount(), 0u);
        window.SearchFor(r.typed);
        EXPECT_EQ(DirResults.GetCount() + FileResults.GetCount(), 0u);
        EXPECT_EQ(LastStatusText(), r.status);
        EXPECT_EQ(lastCount, 0);
    }
}

// With the pinyin option a word of ASCII letters also matches ideographs
// whose readings spell it; without it nothing changes.
TEST_F(RunSearchTest, PinyinOptionSpellsIdeographs) {
    for (const char16_t* name : {u"文件列表.txt", u"报告.doc", u"bao.txt", u"银行卡.txt"}) index.AddFile(work, name);
    struct Row {
        const char16_t* typed;
        bool pinyin;
        Names files;
    };
    const Row rows[] = {
        {u"wenjian", true, {u"文件列表.txt"}},
        {u"wj", true, {u"文件列表.txt"}},
        {u"wenj", true, {u"文件列表.txt"}},
        {u"WJ lb", true, {u"文件列表.txt"}},
        {u"wj2", true, {}},  // not made of letters alone
        {u"bao", true, {u"bao.txt", u"报告.doc"}},
        {u"yinhang", true, {u"银行卡.txt"}},
        {u"yinxing", true, {u"银行卡.txt"}},
        {u"yhk.txt", true, {u"银行卡.txt"}},
        {u"wj|bg", true, {u"报告.doc", u"文件列表.txt"}},
        {u"!wj 文|报", true, {u"中文资料.doc", u"报告.doc"}},
        {u"wenjian", false, {}},
        {u"bao", false, {u"bao.txt"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(Utf16ToUtf8(r.typed) + (r.pinyin ? " (pinyin)" : ""));
        window.options().pinyin = r.pinyin;
        window.session.optionRefresh = true;
        window.SearchFor(r.typed);
        Names files = FileNames();
        Names want = r.files;
        std::sort(files.begin(), files.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(files, want);
    }
}

// A name part of stars alone finds what a lone "*" finds: every name of at
// least one character, the extension part still applying.
TEST_F(RunSearchTest, OnlyStarsFindWhatALoneStarFinds) {
    struct Case {
        const char16_t* typed;
        const char16_t* same;
    };
    const Case cases[] = {
        {u"**", u"*"}, {u"* ", u"*"}, {u"  * *** ", u"*"}, {u"**.txt", u"*.txt"}, {u"* .txt", u"*.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.typed));
        window.SearchFor(c.same);
        const Names dirs = DirNames(), files = FileNames();
        ASSERT_FALSE(files.empty());
        window.SearchFor(c.typed);
        EXPECT_EQ(DirNames(), dirs);
        EXPECT_EQ(FileNames(), files);
        EXPECT_EQ(lastCount, int(dirs.size() + files.size()));
    }
}

TEST_F(RunSearchTest, SearchOptionsLimitFoldersAndFiles) {
    window.options().searchFolders = false;
    window.SearchFor(u"r");
    EXPECT_TRUE(DirNames().empty());
    EXPECT_FALSE(FileNames().empty());
    window.options().searchFolders = true;
    window.options().searchFiles = false;
    window.session.optionRefresh = true;
    window.SearchFor(u"r");
    EXPECT_EQ(DirNames(), (Names{u"report.docx", u"Work"}));
    EXPECT_TRUE(FileNames().empty());
    EXPECT_FALSE(window.session.optionRefresh);  // cleared by the run
}

TEST_F(RunSearchTest, UnchangedQueriesAreSkipped) {
    window.SearchFor(u"abc");
    ASSERT_EQ(countCalls, 1);
    window.SearchFor(u"abc ");  // a trailing space: same pattern
    window.SearchFor(u"  abc");
    window.SearchFor(u"ABC");   // folds to the same pattern
    EXPECT_EQ(countCalls, 1);
    EXPECT_EQ(FileNames().size(), 3u);  // the results stay

    window.options().caseSensitive = true;  // toggling the case option re-runs the same text
    window.session.optionRefresh = true;
    window.SearchFor(u"abc");
    EXPECT_EQ(countCalls, 2);
    EXPECT_EQ(FileNames(), Names{u"xabcdx"});

    window.session.forceRefresh = true;
    window.SearchFor(u"abc");
    window.session.forceRefresh = false;
    EXPECT_EQ(countCalls, 3);
    EXPECT_FALSE(window.session.forceRefresh);

    window.session.scopeRefresh = true;
    window.SearchFor(u"abc");
    EXPECT_EQ(countCalls, 4);
    EXPECT_FALSE(window.session.scopeRefresh);

    // Only the extension part changes: the run goes ahead.
    window.options().caseSensitive = false;
    window.session.optionRefresh = true;
    window.SearchFor(u"notes");
    window.SearchFor(u"notes.txt");
    EXPECT_EQ(FileNames(), Names{u"notes.txt"});
    window.SearchFor(u"notes");
    EXPECT_EQ(FileNames(), (Names{u"notes.txt", u"notes"}));
}

// A line of the query language is skipped when its text and the options
// are those of the last run; anything else runs.
TEST_F(RunSearchTest, UnchangedLinesOfTheQueryLanguageAreSkipped) {
    window.SearchFor(u"abax|notes");
    ASSERT_EQ(countCalls, 1);
    window.SearchFor(u"abax|notes");
    EXPECT_EQ(countCalls, 1);
    EXPECT_EQ(FileNames(), (Names{u"abax", u"notes.txt", u"notes"}));

    window.options().pinyin = true;  // an option of the language's own
    window.session.optionRefresh = true;
    window.SearchFor(u"abax|notes");
    EXPECT_EQ(countCalls, 2);
    window.SearchFor(u"abax|notes.txt");  // the extension part changes
    EXPECT_EQ(countCalls, 3);
    EXPECT_EQ(FileNames(), Names{u"notes.txt"});
    window.SearchFor(u"notes.txt");  // a plain line after it runs although its pattern is old
    EXPECT_EQ(countCalls, 4);
    window.SearchFor(u"abax|notes.txt");
    EXPECT_EQ(countCalls, 5);
}

TEST_F(RunSearchTest, ClearingResetsTheLastPatternsSoTheNextQueryRuns) {
    window.SearchFor(u"abc");
    const int before = countCalls;
    window.SearchFor(u"");
    EXPECT_EQ(countCalls, before + 1);
    EXPECT_EQ(lastCount, 0);
    EXPECT_EQ(DirResults.ChunkCount(), 1u);
    window.SearchFor(u"abc");
    EXPECT_EQ(countCalls, before + 2);
    EXPECT_EQ(FileNames().size(), 3u);
}

TEST_F(RunSearchTest, NothingRunsWhileTheIndexIsNotReady) {
    IndexReady = 0;
    window.SearchFor(u"abc");
    EXPECT_EQ(countCalls, 0);
    EXPECT_EQ(FileResults.GetCount(), 0u);
}

TEST_F(RunSearchTest, ScopeLimitsTheSearch) {
    struct ScopeCase {
        int n;
        std::vector<RecordKey> keys;
        std::vector<int> flags;
        Names dirs;
        size_t files;
    };
    const RecordKey missing = MakeRecordKey(2, 9999);
    const ScopeCase cases[] = {
        // No restriction: every record.
        {-1, {}, {}, {u"abba", u"C:", u"report.docx", u"Sub", u"Work"}, 16},
        // Nothing ticked: cleared.
        {0, {}, {}, {}, 0},
        // Work alone: its files, not Work itself nor what lies in Sub.
        {1, {work->key}, {0}, {u"Sub"}, 15},
        // Work with its subtree: Sub and deep.txt too.
        {1, {work->key}, {1}, {u"Sub"}, 16},
        {1, {sub->key}, {1}, {}, 1},
        // A volume row with "否": only what is directly in the root.
        {1, {root->key}, {0}, {u"abba", u"report.docx", u"Work"}, 0},
        {2, {sub->key, root->key}, {0, 0}, {u"abba", u"report.docx", u"Work"}, 1},
        // A key the index does not hold is left out; the rest is searched.
        {2, {work->key, missing}, {1, 1}, {u"Sub"}, 16},
        {1, {missing}, {1}, {}, 0},
        // A count beyond the arrays: only what both arrays hold counts.
        {5, {work->key}, {0}, {u"Sub"}, 15},
        {2, {work->key, sub->key}, {1}, {u"Sub"}, 16},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.n);
        window.SetScope(c.n, c.keys, c.flags);
        window.session.scopeRefresh = true;
        window.SearchFor(u"*");
        EXPECT_EQ(DirNames(), c.dirs);
        EXPECT_EQ(FileResults.GetCount(), c.files);
    }
}

TEST_F(RunSearchTest, ScopeWalkEndsOnADirectoryCycle) {
    // A damaged index: two directories each the other's parent. Walking up
    // from a file in them never meets the scope directory, and must end.
    DirRecord* a = index.AddDir(root, u"loopA");
    DirRecord* b = index.AddDir(a, u"loopB");
    index.AddFile(b, u"caught.txt");
    index.AddFile(sub, u"caught.txt");
    DirList.Lock();
    a->parent = DirPool.HandleOf(b);
    DirList.Unlock();
    DirRecord* const dirs[1] = {work};
    const int withSubdirs[1] = {1};
    EXPECT_FALSE(InScopeOfParent(b, dirs, withSubdirs, 1));
    DirRecord* const inTheLoop[1] = {b};
    EXPECT_TRUE(InScopeOfParent(a, inTheLoop, withSubdirs, 1));
    window.SetScope(1, {work->key}, {1});
    window.SearchFor(u"caught");
    EXPECT_EQ(FileNames(), Names{u"caught.txt"});  // the one below Work
}

// A listed directory deleted since is left out; the rest of the scope is
// still searched, on every volume it names.
TEST_F(RunSearchTest, RemovedScopeDirectoryIsLeftOutAndTheRestSearched) {
    DirRecord* other = index.AddRoot(3);  // D:
    index.AddFile(other, u"report.txt");
    DirList.Lock();
    DirKeyMap.Clear(sub->key);
    DirList.Unlock();
    EXPECT_FALSE(IndexHoldsDirectory(sub->key));
    EXPECT_TRUE(IndexHoldsDirectory(work->key));
    struct Case {
        std::vector<RecordKey> keys;
        const char16_t* typed;
        Names files;
    };
    const Case cases[] = {
        {{sub->key, work->key}, u"report", {u"report.doc", u"report.docx", u"report.docx.bak"}},
        {{sub->key, other->key}, u"report", {u"report.txt"}},
        {{sub->key}, u"deep", {}},  // nothing else in scope: nothing found
    };
    for (const Case& c : cases) {
        const SearchScope scope = ScopeFromKeys(int(c.keys.size()), c.keys, std::vector<int>(c.keys.size(), 1));
        EXPECT_EQ(scope.missing, std::vector<RecordKey>{sub->key});
        EXPECT_EQ(scope.dirs.size(), c.keys.size() - 1);
        window.SetScope(int(c.keys.size()), c.keys, std::vector<int>(c.keys.size(), 1));
        window.session.scopeRefresh = true;
        window.SearchFor(c.typed);
        window.session.scopeRefresh = false;
        EXPECT_EQ(FileNames(), c.files) << Utf16ToUtf8(c.typed);
        EXPECT_EQ(lastCount, int(c.files.size()));
    }
}

TEST_F(RunSearchTest, CompanionModeSearchesByExtension) {
    struct Row {
        const char16_t* query;
        Names files;
    };
    const Row rows[] = {
        {u"mp3 wma", {u"abab.mp3", u"xaby.wma"}},
        {u"MP3", {u"abab.mp3"}},
        {u"xyz", {}},
        {u"doc", {u"report.doc", u"中文资料.doc"}},
    };
    SetStatusText(-1, "before");
    for (const Row& r : rows) {
        const Query query = ParseExtensionQuery(r.query);
        const SearchOutcome outcome = RunSearchFor(query, SearchScope{}, DirResults, FileResults);
        EXPECT_FALSE(query.options.searchFolders);
        EXPECT_TRUE(DirNames().empty());
        EXPECT_EQ(FileNames(), r.files) << Utf16ToUtf8(r.query);
        EXPECT_EQ(outcome.files, r.files.size());
    }
    RunSearchFor(ParseExtensionQuery(u"*"), SearchScope{}, DirResults, FileResults);
    EXPECT_EQ(FileResults.GetCount(), 16u);  // every file
    EXPECT_EQ(LastStatusText(), "before");  // nothing is shown
}

TEST_F(RunSearchTest, MatchNameUsesTheCurrentPattern) {
    window.SearchFor(u"readme.txt");  // the name part readme, among txt files
    const SearchPattern& current = window.session.query.pattern;
    char16_t name[] = u"README.TXT";
    EXPECT_TRUE(MatchName(current, false, name, 10));
    EXPECT_EQ(u16string(name), u"readme.txt");  // folded in place
    char16_t other[] = u"READ";
    EXPECT_FALSE(MatchName(current, false, other, 4));

    struct Row {
        const char16_t* query;
        const char16_t* name;
        bool caseSensitive;
        bool match;
    };
    const Row rows[] = {
        {u"abc", u"xABCy", false, true}, {u"abc", u"xABCy", true, false}, {u"a?c", u"abc", false, true},
        {u"a?c", u"abcd", false, false}, {u"*ab*ba*", u"abba", false, true}, {u"*ab*ba*", u"abax", false, false},
        {u"a*?", u"a", false, false},    {u"a*?", u"ab", false, true},      {u"**", u"anything", false, true},
        {u"中", u"中文", false, true},   {u"Ä", u"ä", false, false},
    };
    for (const Row& r : rows) {
        window.options().caseSensitive = r.caseSensitive;
        window.session.optionRefresh = true;
        window.SearchFor(r.query);
        u16string n = r.name;
        EXPECT_EQ(MatchName(window.session.query.pattern, r.caseSensitive, n.data(), static_cast<int>(n.size())),
                  r.match)
            << Utf16ToUtf8(r.query) << " / " << Utf16ToUtf8(r.name);
        // The journal threads' copy of the query answers alike (a folder
        // name is tested whole).
        EXPECT_EQ(window.shown->MayShow(true, r.name, static_cast<int>(u16string(r.name).size())), r.match)
            << Utf16ToUtf8(r.query) << " / " << Utf16ToUtf8(r.name);
    }
}

TEST_F(RunSearchTest, ManyWordsEachNeedTheirOwnMatch) {
    // 65 distinct two-letter words (words 1 and 65 would share a bit of one
    // 64-bit set), and 341, the most a query of 1023 units holds: a name
    // holding every word but one must not pass, whichever word is missing.
    for (const int wordCount : {65, 341}) {
        ResetIndexAndSearch();
        TestIndex fresh;
        DirRecord* folder = fresh.AddDir(fresh.AddRoot(3), u"many");
        std::vector<u16string> words;
        u16string query;
        for (int i = 0; i < wordCount; ++i) {
            words.push_back({char16_t(u'a' + i / 26), char16_t(u'a' + i % 26)});
            query += words.back() + u' ';
        }
        ASSERT_LE(query.size(), size_t(kQueryUnits - 1));
        auto joined = [&words](int without) {
            u16string name;
            for (int i = 0; i < int(words.size()); ++i)
                if (i != without) name += words[i] + u'_';
            return name;
        };
        fresh.AddFile(folder, joined(-1));
        for (int without : {0, 63, 64, wordCount - 1}) fresh.AddFile(folder, joined(without));
        window.SearchFor(query);
        ASSERT_EQ(FileResults.GetCount(), 1u) << wordCount;
        EXPECT_EQ(FileNames()[0], joined(-1)) << wordCount;
    }
}

TEST_F(RunSearchTest, OverLongStoredNamesAreTestedWhole) {
    // NTFS names stop at 255 units; a record can hold more (long form).
    u16string longName(300, u'q');
    longName += u"中end";
    index.AddFile(work, longName);
    const struct {
        u16string query;
        size_t files;
    } rows[] = {
        {u"qend", 0},
        {u"中end", 1},                          // PlainMatcher over the whole name
        {u"qqq", 1},                             // the automaton
        {u"*end", 1},                            // StarMatcher, tail of the name
        {u16string(300, u'?') + u"?end", 1},     // FixedWordMatcher, exact length
        {u16string(300, u'?') + u"??end", 0},
    };
    for (const auto& r : rows) {
        window.SearchFor(r.query);
        EXPECT_EQ(FileResults.GetCount(), r.files) << r.query.size();
    }
}

}  // namespace

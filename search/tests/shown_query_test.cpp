// The journal threads' copy of the shown query: what it answers before and
// after a query is published, the options it applies, and the refresh note.
#include "search/shown_query.h"

#include <gtest/gtest.h>

#include <string>

#include "index/compact_name.h"
#include "index/extension_table.h"

namespace {

using std::u16string;

class ShownQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildFoldTable();
        ExtensionTable.ResetToBuiltIns();
    }
    bool MayShow(bool isDir, const u16string& name) const {
        return shown.MayShow(isDir, name.data(), static_cast<int>(name.size()));
    }
    ShownQuery shown;
};

TEST_F(ShownQueryTest, NothingIsShownBeforeTheFirstQuery) {
    EXPECT_FALSE(MayShow(false, u"report.doc"));
    EXPECT_FALSE(MayShow(true, u"report"));
}

TEST_F(ShownQueryTest, AnswersForThePublishedQueryAndItsOptions) {
    struct Row {
        const char16_t* typed;
        bool caseSensitive, folders, files;
        bool isDir;
        const char16_t* name;
        bool shown;
    };
    const Row rows[] = {
        {u"rep", false, true, true, false, u"REPORT.doc", true},
        {u"rep", true, true, true, false, u"REPORT.doc", false},
        {u"rep", false, true, false, false, u"report.doc", false},  // files not searched
        {u"rep", false, false, true, true, u"Reports", false},      // folders not searched
        {u"rep", false, true, true, true, u"Reports", true},
        {u"*port", false, true, true, false, u"report.doc", true},  // the base name of a file
        {u"*port", false, true, true, true, u"report.doc", false},  // a folder is tested whole
        {u"rep???", false, true, true, false, u"report.doc", true},
        {u"**", false, true, true, false, u"anything", true},       // stars alone, as "*"
    };
    for (const Row& r : rows) {
        QueryOptions options;
        options.caseSensitive = r.caseSensitive;
        options.searchFolders = r.folders;
        options.searchFiles = r.files;
        shown.Publish(ParseQuery(r.typed, options));
        EXPECT_EQ(MayShow(r.isDir, r.name), r.shown)
            << std::string(r.typed, r.typed + u16string(r.typed).size()) << " / "
            << std::string(r.name, r.name + u16string(r.name).size());
    }
}

// Lines of the query language are tested as the pass tests them; a path
// word, which the name alone cannot decide, never hides a change.
TEST_F(ShownQueryTest, AnswersForLinesOfTheQueryLanguage) {
    struct Row {
        const char16_t* typed;
        bool pinyin;
        bool isDir;
        const char16_t* name;
        bool shown;
    };
    const Row rows[] = {
        {u"foo|bar", false, false, u"bar.txt", true},
        {u"foo|bar", false, false, u"baz.txt", false},
        {u"rep !draft", false, false, u"report.doc", true},
        {u"rep !draft", false, false, u"report draft.doc", false},
        {u"\"a b\"", false, true, u"xa by", true},
        {u"\"a b\"", false, true, u"ab", false},
        {u"users\\ foo", false, false, u"foo.dll", true},   // the folder is unknown here
        {u"users\\ foo", false, false, u"bar.dll", false},  // but the other word decides
        {u"!users\\", false, false, u"bar.dll", true},
        {u"regex:^rep.*\\.doc$", false, false, u"report.doc", true},
        {u"regex:^rep.*\\.doc$", false, false, u"report.txt", false},
        {u"wj", true, false, u"文件.txt", true},
        {u"wj", false, false, u"文件.txt", false},
        {u"regex:(", false, false, u"(", false},  // an invalid line shows nothing
    };
    for (const Row& r : rows) {
        QueryOptions options;
        options.pinyin = r.pinyin;
        shown.Publish(ParseQuery(r.typed, options));
        EXPECT_EQ(MayShow(r.isDir, r.name), r.shown)
            << std::string(r.typed, r.typed + u16string(r.typed).size()) << " / "
            << std::string(r.name, r.name + u16string(r.name).size());
    }
}

TEST_F(ShownQueryTest, TheCopyOutlivesTheQueryItWasMadeFrom) {
    {
        const Query query = ParseQuery(u"alpha", QueryOptions{});
        shown.Publish(query);
    }
    EXPECT_TRUE(MayShow(false, u"alphabet"));
    shown.Publish(ParseQuery(u"beta", QueryOptions{}));
    EXPECT_FALSE(MayShow(false, u"alphabet"));
}

TEST_F(ShownQueryTest, NamesNoIndexCanHoldAreNeverShown) {
    shown.Publish(ParseQuery(u"q", QueryOptions{}));
    EXPECT_TRUE(MayShow(true, u16string(kMaxNameUnits, u'q')));
    EXPECT_FALSE(MayShow(true, u16string(kMaxNameUnits + 1, u'q')));
    EXPECT_FALSE(MayShow(true, u""));
    EXPECT_FALSE(shown.MayShow(true, nullptr, 3));
}

TEST_F(ShownQueryTest, RefreshNoteIsTakenOnce) {
    int posted = 0;
    shown.SetNotifier([&posted] { ++posted; });
    EXPECT_FALSE(shown.RefreshDue());
    EXPECT_FALSE(shown.TakeRefresh());
    shown.RequestRefresh();
    shown.RequestRefresh();
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(shown.RefreshDue());
    EXPECT_TRUE(shown.TakeRefresh());  // two requests, one run
    EXPECT_FALSE(shown.TakeRefresh());
    shown.SetNotifier(nullptr);
    shown.RequestRefresh();  // without a notifier the note is still kept
    EXPECT_EQ(posted, 2);
    EXPECT_TRUE(shown.TakeRefresh());
}

}  // namespace

// The directory scope list: rows, keys, ticks and their overlap rule, the
// subtree flag, the commands, and what GetScope hands the search. The list
// view is the in-memory one, which reports tick changes as the Win32 list
// view does (synchronously, from inside SetTick).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "filters/dir_filter_list.h"

namespace {

// Directories of two volumes, C: and D:, by path: their file index (record
// number 1000 + n, sequence 3 in the high 16 bits).
const std::map<std::u16string, uint64_t> kDirectories = {
    {u"D:\\Users", (3ull << 48) | 1001},       {u"D:\\Users\\Bob", (3ull << 48) | 1002},
    {u"D:\\Work", (3ull << 48) | 1003},        {u"C:\\Windows", (3ull << 48) | 1004},
    {u"D:\\lower", (3ull << 48) | 1005},
};

class ScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.SetView(&view);
        list.SetDirectoryIndexReader([](const std::u16string& path, uint64_t& index) {
            auto it = kDirectories.find(path);
            if (it == kDirectories.end()) return false;
            index = it->second;
            return true;
        });
        // What the window does with LVN_ITEMCHANGED.
        view.itemChanged = [this](int row) {
            if (list.OnItemChanged(row)) ++scopeChanges;
        };
        // Discovery: one row per volume, "是".
        for (const char16_t* text : {u"System (C:)", u" (D:)"}) {
            ASSERT_EQ(list.AddRow(list.VolumeRowCount(), text, true), 1);
            list.SetSubdirText(list.VolumeRowCount() - 1, 1, u"是");
        }
    }
    int Scope(std::vector<RecordKey>& keys, std::vector<int>& flags) { return list.GetScope(keys, flags); }
    std::vector<bool> Ticks() const {
        std::vector<bool> out;
        for (int i = 0; i < list.RowCount(); ++i) {
            out.push_back(list.Row(i)->ticked != 0);
            EXPECT_EQ(view.items[size_t(i)].ticked, list.Row(i)->ticked != 0) << "row " << i;
        }
        return out;
    }
    void UserTicks(int row, bool ticked) { view.SetTick(row, ticked); }

    CDirFilterList list;
    MemoryScopeView view;
    int scopeChanges = 0;
};

RecordKey DirKey(int volume, uint32_t number) { return MakeRecordKey(volume, number); }

}  // namespace

TEST(RowVector, InsertsUniqueKeysAndGrowsByTen) {
    CRowInfoVect rows;
    EXPECT_EQ(rows.Capacity(), 50);
    for (int i = 0; i < 55; ++i) ASSERT_EQ(rows.InsertUnique(0, new ScopeRow{1, RecordKey(i), 1}), 1);
    EXPECT_EQ(rows.Count(), 55);
    EXPECT_EQ(rows.Capacity(), 60);
    EXPECT_EQ(rows.GetAt(0)->key, 54u);  // each went in front
    EXPECT_EQ(rows.GetAt(54)->key, 0u);
    ScopeRow duplicate{1, 7, 1};
    EXPECT_EQ(rows.InsertUnique(3, &duplicate), 0);
    ScopeRow* past = new ScopeRow{1, 999, 1};
    EXPECT_EQ(rows.InsertUnique(56, past), 0);
    delete past;
    rows.RemoveAt(0);
    EXPECT_EQ(rows.Count(), 54);
    EXPECT_EQ(rows.GetAt(0)->key, 53u);
}

TEST_F(ScopeTest, VolumeRowsAtStartUpMeanNoRestriction) {
    EXPECT_EQ(list.VolumeRowCount(), 2);
    EXPECT_EQ(list.Row(0)->key, RootKeyOf(2));  // C: -> (2 << 27) | 5
    EXPECT_EQ(list.Row(1)->key, RootKeyOf(3));
    EXPECT_EQ(view.items[1].text, u" (D:)");
    EXPECT_EQ(view.items[1].subdirText, u"是");
    EXPECT_TRUE(view.items[0].volumeImage);
    std::vector<RecordKey> keys;
    std::vector<int> flags;
    EXPECT_EQ(Scope(keys, flags), -1);
    EXPECT_TRUE(keys.empty());
}

TEST_F(ScopeTest, AddingADirectoryLimitsItsVolumeToIt) {
    EXPECT_EQ(list.AddDirectory(u"D:\\Users"), 1);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.Row(2)->key, DirKey(3, 1001));
    EXPECT_EQ(view.items[2].subdirText, u"是");
    EXPECT_FALSE(view.items[2].volumeImage);
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, false, true}));
    std::vector<RecordKey> keys;
    std::vector<int> flags;
    EXPECT_EQ(Scope(keys, flags), 2);
    EXPECT_EQ(keys, (std::vector<RecordKey>{RootKeyOf(2), DirKey(3, 1001)}));
    EXPECT_EQ(flags, (std::vector<int>{1, 1}));

    // Ticking volume D again unticks every directory row on D.
    EXPECT_EQ(list.AddDirectory(u"D:\\Work"), 1);
    EXPECT_EQ(list.AddDirectory(u"C:\\Windows"), 1);  // unticks C:
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, false, true, true, true}));
    scopeChanges = 0;
    UserTicks(1, true);
    EXPECT_EQ(scopeChanges, 1);
    EXPECT_EQ(Ticks(), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(Scope(keys, flags), 2);
    EXPECT_EQ(keys, (std::vector<RecordKey>{RootKeyOf(3), DirKey(2, 1004)}));
}

// A listed directory the index no longer holds shows as missing, and
// loses the mark when it is back; volume rows are never marked.
TEST_F(ScopeTest, DirectoriesTheIndexLostAreMarkedMissing) {
    ASSERT_EQ(list.AddDirectory(u"D:\\Users"), 1);
    ASSERT_EQ(list.AddDirectory(u"D:\\Work"), 1);
    std::vector<RecordKey> gone = {DirKey(3, 1001), RootKeyOf(2)};
    auto held = [&gone](RecordKey key) { return std::find(gone.begin(), gone.end(), key) == gone.end(); };
    const std::u16string users = std::u16string(u"D:\\Users") + kMissingRowMark;
    struct Step {
        std::vector<RecordKey> gone;
        int changed;
        std::vector<std::u16string> texts;
    };
    const Step steps[] = {
        {{DirKey(3, 1001), RootKeyOf(2)}, 1, {u"System (C:)", u" (D:)", users, u"D:\\Work"}},
        {{DirKey(3, 1001)}, 0, {u"System (C:)", u" (D:)", users, u"D:\\Work"}},  // marked once
        {{}, 1, {u"System (C:)", u" (D:)", u"D:\\Users", u"D:\\Work"}},         // back again
    };
    for (const Step& step : steps) {
        gone = step.gone;
        EXPECT_EQ(list.ShowMissing(held), step.changed);
        std::vector<std::u16string> texts;
        for (const MemoryScopeView::Item& item : view.items) texts.push_back(item.text);
        EXPECT_TRUE(texts == step.texts);
    }
    // The mark changes nothing of the rows the search is given.
    std::vector<RecordKey> keys;
    std::vector<int> flags;
    EXPECT_EQ(Scope(keys, flags), 3);
}

TEST_F(ScopeTest, NestedDirectoriesAreBothInScope) {
    ASSERT_EQ(list.AddDirectory(u"D:\\Users"), 1);
    ASSERT_EQ(list.AddDirectory(u"D:\\Users\\Bob"), 1);
    list.SetSubdirText(4 - 1, 1, u"否");
    std::vector<RecordKey> keys;
    std::vector<int> flags;
    EXPECT_EQ(Scope(keys, flags), 3);
    EXPECT_EQ(keys, (std::vector<RecordKey>{RootKeyOf(2), DirKey(3, 1001), DirKey(3, 1002)}));
    EXPECT_EQ(flags, (std::vector<int>{1, 1, 0}));
}

TEST_F(ScopeTest, AVolumeWithoutSubdirectoriesRestrictsEvenWithEveryVolumeTicked) {
    list.BeginCellEdit(1);
    EXPECT_EQ(list.EndCellEdit(1), 1);  // "否" on a ticked row changes the scope
    EXPECT_EQ(list.EditRow(), -1);
    EXPECT_EQ(view.items[1].subdirText, u"否");
    std::vector<RecordKey> keys;
    std::vector<int> flags;
    EXPECT_EQ(Scope(keys, flags), 2);
    EXPECT_EQ(flags, (std::vector<int>{1, 0}));
    // Choosing what it already is changes nothing; so does a row not ticked.
    list.BeginCellEdit(1);
    EXPECT_EQ(list.EndCellEdit(1), 0);
    UserTicks(0, false);
    list.BeginCellEdit(0);
    EXPECT_EQ(list.EndCellEdit(1), 0);
    EXPECT_EQ(list.Row(0)->withSubdirs, 0);
    // A dropped box changes nothing.
    list.BeginCellEdit(1);
    list.HideCellCombo();
    EXPECT_EQ(list.EndCellEdit(0), 0);
    EXPECT_EQ(list.Row(1)->withSubdirs, 0);
}

TEST_F(ScopeTest, UntickingEveryRowLeavesNothingInScope) {
    UserTicks(0, false);
    UserTicks(1, false);
    EXPECT_EQ(scopeChanges, 2);
    std::vector<RecordKey> keys;
    std::vector<int> flags;
    EXPECT_EQ(Scope(keys, flags), 0);
    EXPECT_TRUE(keys.empty());
    // And ticking whole volumes brings everything back.
    ASSERT_EQ(list.AddDirectory(u"D:\\Users"), 1);
    EXPECT_EQ(list.TickAllVolumes(), 1);
    EXPECT_EQ(Ticks(), (std::vector<bool>{true, true, false}));
    EXPECT_EQ(Scope(keys, flags), -1);
    EXPECT_EQ(list.TickAllVolumes(), 0);  // already so
}

TEST_F(ScopeTest, AddsThatChangeNothing) {
    ASSERT_EQ(list.AddDirectory(u"D:\\Users"), 1);
    EXPECT_EQ(list.AddDirectory(u"D:\\Users"), 0);  // already listed
    EXPECT_EQ(list.AddDirectory(u"D:\\Missing"), 0);  // cannot be opened
    EXPECT_EQ(list.AddRow(0, u"Again (C:)", true), 0);
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(view.items.size(), 3u);
}

TEST_F(ScopeTest, TheFolderBrowsersChoice) {
    struct Case {
        const char16_t* path;
        int added;
        const char* box;
    };
    const Case cases[] = {
        {u"D:\\", 0, ""},                                      // a volume's root: its row stands for it
        {u"E:\\Photos", 0, "对不住，所选的不是NTFS卷，无法指定！"},  // no volume row for E:
        {u"d:\\lower", 1, ""},                                 // the letter is upper-cased
        {u"D:\\Work", 1, ""},
    };
    PanelNotice notice;  // one for all: each choice's notice is its own
    for (const Case& c : cases) {
        EXPECT_EQ(list.AddBrowsedDirectory(c.path, notice), c.added);
        EXPECT_EQ(notice.text, c.box);
        EXPECT_EQ(notice.caption, "");
        if (!notice.Empty()) {
            EXPECT_EQ(notice.icon, MessageIcon::kError);
        }
    }
    EXPECT_EQ(list.RowCount(), 4);
    EXPECT_EQ(list.Row(2)->key, DirKey(3, 1005));
}

TEST_F(ScopeTest, RemovingRows) {
    ASSERT_EQ(list.AddDirectory(u"D:\\Users"), 1);
    ASSERT_EQ(list.AddDirectory(u"D:\\Work"), 1);
    ASSERT_EQ(list.AddDirectory(u"C:\\Windows"), 1);
    UserTicks(3, false);  // D:\Work not ticked
    // Select a volume row, the unticked row and the one after it.
    view.items[1].selected = view.items[3].selected = view.items[4].selected = true;
    EXPECT_EQ(list.RemoveSelected(), 1);  // C:\Windows was ticked
    EXPECT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.VolumeRowCount(), 2);
    EXPECT_EQ(list.Row(2)->key, DirKey(3, 1001));
    EXPECT_EQ(view.items.size(), 3u);

    UserTicks(2, false);
    EXPECT_EQ(list.RemoveAllDirectories(), 0);  // nothing ticked went
    EXPECT_EQ(list.RowCount(), 2);
    EXPECT_EQ(list.RemoveAllDirectories(), 0);  // no directory rows: nothing to do
    EXPECT_EQ(list.RowCount(), 2);
}

TEST_F(ScopeTest, ANotificationForARowPastTheListIsIgnored) {
    EXPECT_EQ(list.OnItemChanged(5), 0);
    EXPECT_EQ(list.OnItemChanged(-1), 0);
    // A notification that finds the row as the list has it changes nothing.
    EXPECT_EQ(list.OnItemChanged(0), 0);
}

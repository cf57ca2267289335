// The scope list as the search reads it: what CDirFilterList::GetScope
// reports becomes the scope of the window's search over a small index of
// two volumes, the list's rows changed as the user changes them, and the
// results checked.
// A scope row covers what lies below its directory, not the directory
// itself, so with any restriction the volume roots are not listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "filters/dir_filter_list.h"
#include "search/tests/index_fixture.h"

using namespace search_test;

namespace {

class ScopeSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ResetIndexAndSearch();
        c = index.AddRoot(2);
        d = index.AddRoot(3);
        users = index.AddDir(d, u"Users");
        bob = index.AddDir(users, u"Bob");
        work = index.AddDir(d, u"Work");
        windows = index.AddDir(c, u"Windows");
        index.AddFile(d, u"root.txt");
        index.AddFile(users, u"users.txt");
        index.AddFile(bob, u"bob.txt");
        index.AddFile(work, u"work.txt");
        index.AddFile(windows, u"win.txt");
        paths = {{u"D:\\Users", users}, {u"D:\\Users\\Bob", bob}, {u"D:\\Work", work}, {u"C:\\Windows", windows}};

        list.SetView(&view);
        view.itemChanged = [this](int row) { list.OnItemChanged(row); };
        list.SetDirectoryIndexReader([this](const std::u16string& path, uint64_t& fileIndex) {
            auto it = paths.find(path);
            if (it == paths.end()) return false;
            fileIndex = it->second->RecordNumber();
            return true;
        });
        list.AddVolumeRow(0, u"System (C:)");
        list.AddVolumeRow(1, u"Data (D:)");
    }

    // The search the window runs after a scope change.
    std::vector<u16string> Found() {
        std::vector<RecordKey> keys;
        std::vector<int> flags;
        const int count = list.GetScope(keys, flags);
        window.SetScope(count, keys, flags);
        window.session.scopeRefresh = true;
        window.SearchFor(u"*");
        std::vector<u16string> names = DirNames();
        for (const u16string& f : FileNames()) names.push_back(f);
        std::sort(names.begin(), names.end());
        return names;
    }
    void Tick(int row, bool on) { view.SetTick(row, on); }

    TestIndex index;
    DirRecord *c, *d, *users, *bob, *work, *windows;
    std::map<std::u16string, DirRecord*> paths;
    CDirFilterList list;
    MemoryScopeView view;
    TestWindow window;
};

using Names = std::vector<u16string>;

}  // namespace

// With both volumes whole there is no restriction, so the roots C: and D: are in the result as
// well.
TEST_F(ScopeSearch, AtStartUpEverythingIsSearched) {
    EXPECT_EQ(Found(), (Names{u"Bob", u"C:", u"D:", u"Users", u"Windows", u"Work", u"bob.txt", u"root.txt",
                              u"users.txt", u"win.txt", u"work.txt"}));
}

TEST_F(ScopeSearch, RowsAsTheUserSetsThem) {
    struct Step {
        const char* what;
        std::function<void()> change;
        Names found;
    };
    // The steps share one list, and each starts from the rows the one before left, so they cannot
    // be reordered or run alone. Ticking whole volumes, for example, still leaves Bob out, because
    // D: keeps the "否" set two steps earlier; the roots return only in the last step, when neither
    // volume is limited. An empty scope finds nothing rather than everything.
    const Step steps[] = {
        {"add D:\\Users: volume D is limited to it", [&] { list.AddDirectory(u"D:\\Users"); },
         {u"Bob", u"Windows", u"bob.txt", u"users.txt", u"win.txt"}},
        {"D:\\Users without subdirectories", [&] { list.SetSubdirText(2, 1, u"否"); },
         {u"Bob", u"Windows", u"users.txt", u"win.txt"}},
        {"nested D:\\Users\\Bob with its subtree", [&] { list.AddDirectory(u"D:\\Users\\Bob"); },
         {u"Bob", u"Windows", u"bob.txt", u"users.txt", u"win.txt"}},
        {"untick C:", [&] { Tick(0, false); }, {u"Bob", u"bob.txt", u"users.txt"}},
        {"tick D: again: its directory rows go", [&] { Tick(1, true); },
         {u"Bob", u"Users", u"Work", u"bob.txt", u"root.txt", u"users.txt", u"work.txt"}},
        {"D: without subdirectories: only its root's objects", [&] { list.SetSubdirText(1, 1, u"否"); },
         {u"Users", u"Work", u"root.txt"}},
        {"untick everything", [&] { Tick(1, false); }, {}},
        {"tick whole volumes", [&] { list.TickAllVolumes(); },
         {u"Users", u"Windows", u"Work", u"root.txt", u"win.txt"}},
        {"D: with subdirectories again", [&] { list.SetSubdirText(1, 1, u"是"); },
         {u"Bob", u"C:", u"D:", u"Users", u"Windows", u"Work", u"bob.txt", u"root.txt", u"users.txt", u"win.txt",
          u"work.txt"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(Found(), s.found);
    }
}

TEST_F(ScopeSearch, AScopeDirectoryThatLeavesTheIndexIsLeftOutOfTheScope) {
    ASSERT_EQ(list.AddDirectory(u"D:\\Work"), 1);
    EXPECT_EQ(Found(), (Names{u"Windows", u"win.txt", u"work.txt"}));
    // D:\Work is deleted: the change applier clears its key. The rest of
    // the scope is still searched, and the row shows the directory missing.
    DirList.Lock();
    DirKeyMap.Clear(work->key);
    DirList.Unlock();
    EXPECT_EQ(Found(), (Names{u"Windows", u"win.txt"}));
    EXPECT_EQ(list.ShowMissing(IndexHoldsDirectory), 1);
    EXPECT_TRUE(view.items[2].text == std::u16string(u"D:\\Work") + kMissingRowMark);
    // Removing its row changes nothing else.
    view.items[2].selected = true;
    EXPECT_EQ(list.RemoveSelected(), 1);
    EXPECT_EQ(Found(), (Names{u"Windows", u"win.txt"}));
}

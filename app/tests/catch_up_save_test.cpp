// CatchUpJournals across a save of the program: what the saved index holds
// when the save comes between the two records of a directory rename, as the
// next start's catch-up shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/common/index_volumes.h"
#include "app/tests/saved_index_restart.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "journal/journal_reader.h"
#include "journal/tests/journal_fixture.h"

namespace {

using namespace journal_test;

class CatchUp : public VolumesTest {};

// A save that comes between a directory's old-name record and the close of
// its new name (the program that renamed it still holds it open): the next
// start reads on from past the old-name record, so the saved index must
// hold the directory with what lies under it for the close to move them.
TEST_F(CatchUp, SaveDuringADirectoryRenameLosesNothingUnderIt) {
    struct Tree {
        uint64_t other, dir, sub, a, b;
    };
    struct Case {
        const char* what;
        std::function<void(MemoryVolume&, const Tree&)> afterSave;
        const char* present;  // a path the index must hold after the catch-up; null: none
    };
    const Case cases[] = {
        {"closed",
         [](MemoryVolume& v, const Tree& t) {
             v.MakeFile(t.dir, u"late.txt");
             v.Close(t.dir);
         },
         "C:\\other\\new\\sub\\b.txt"},
        {"renamed again, then closed",
         [](MemoryVolume& v, const Tree& t) {
             v.Rename(t.dir, MemoryVolume::RootReference(), u"third");
             v.Close(t.dir);
         },
         "C:\\third\\sub\\b.txt"},
        {"emptied and deleted before its close",
         [](MemoryVolume& v, const Tree& t) {
             v.Delete(t.b);
             v.Delete(t.sub);
             v.Delete(t.a);
             v.Delete(t.dir);
         },
         nullptr},
    };
    const std::filesystem::path folder = std::filesystem::path(LUMIDEX_BINARY_DIR) / "catch-up-save-during-rename";
    for (const Case& c : cases) {
        ResetEverything();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        SetIndexFolder(folder.string());
        auto v = std::make_shared<MemoryVolume>();
        Tree t{};
        t.other = v->MakeDirectory(MemoryVolume::RootReference(), u"other");
        t.dir = v->MakeDirectory(MemoryVolume::RootReference(), u"old");
        t.sub = v->MakeDirectory(t.dir, u"sub");
        t.a = v->MakeFile(t.dir, u"a.txt");
        t.b = v->MakeFile(t.sub, u"b.txt");
        Start({{'C', v}});
        ASSERT_EQ(v->Open(t.dir), 0u);
        ASSERT_EQ(v->Rename(t.dir, t.other, u"new"), 0u);
        CatchUpJournals();
        // Between the two records: under neither name.
        ASSERT_FALSE(HasPath("C:\\old\\")) << c.what;
        ASSERT_FALSE(HasPath("C:\\other\\new\\")) << c.what;
        ASSERT_EQ(SaveIndexFromSlots(), 1) << c.what;
        c.afterSave(*v, t);

        // The next start: a new process, the saved pair, the catch-up.
        ASSERT_EQ(RestartFromSavedIndex('C', v), 1) << c.what << ": " << IndexLoadOutcomeText(LastIndexLoadOutcome());
        CatchUpJournals();
        if (c.present) {
            EXPECT_TRUE(HasPath(c.present)) << c.what;
        }
        EXPECT_FALSE(HasPath("C:\\old\\sub\\b.txt")) << c.what;
        ExpectIndexEqualsFreshScan(volumes, c.what);
    }
    SetIndexFolder("");
    std::filesystem::remove_all(folder);
}

}  // namespace

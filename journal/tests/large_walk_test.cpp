// Directory renames over an index whose walk re-pointing parents is shared
// among threads (the threshold lowered to a few thousand records): the
// catch-up, with its moves held back and with each move made at once,
// leaves what a fresh scan of the changed volume gives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "journal/change_applier.h"
#include "journal/tests/journal_fixture.h"

namespace {

using namespace journal_test;

class LargeWalk : public VolumesTest {
protected:
    void SetUp() override {
        VolumesTest::SetUp();
        ParallelWalkMinimumRecords = 1000;
    }
    void TearDown() override {
        ParallelWalkMinimumRecords = kDefaultParallelWalkMinimumRecords;
        VolumesTest::TearDown();
    }
};

std::u16string NumberedName(const char16_t* stem, size_t i) {
    std::u16string name = stem;
    for (char c : std::to_string(i)) name += char16_t(c);
    return name;
}

TEST_F(LargeWalk, RenamesOnSeveralThreadsEqualAFreshScan) {
    for (const bool atEachRename : {false, true}) {
        ResetEverything();
        auto c = std::make_shared<MemoryVolume>();
        std::mt19937 rng(atEachRename ? 7 : 8);
        std::vector<uint64_t> dirs{MemoryVolume::RootReference()};
        for (size_t i = 0; i < 1500; ++i) dirs.push_back(c->MakeDirectory(dirs[rng() % dirs.size()], NumberedName(u"d", i)));
        // Both lists above the lowered threshold; the files over three blocks.
        for (size_t i = 0; i < 12000; ++i) c->MakeFile(dirs[rng() % dirs.size()], NumberedName(u"f", i));
        Start({{'C', c}});
        // Renames in place and moves, a directory renamed twice among them.
        for (int k = 0; k < 30; ++k) {
            const uint64_t d = dirs[1 + rng() % (dirs.size() - 1)];
            const uint64_t to = k % 2 ? dirs[0] : dirs[1 + rng() % (dirs.size() - 1)];
            if (to != d) c->Rename(d, to, NumberedName(u"renamed", size_t(k)));
        }
        IndexReady = atEachRename ? 1 : 0;
        CatchUpJournals();
        IndexReady = 0;
        ExpectIndexEqualsFreshScan(volumes, atEachRename ? "moved at each rename" : "moves held back");
    }
}

}  // namespace

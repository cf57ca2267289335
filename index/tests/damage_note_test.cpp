// The window's standing note on what a scan or catch-up left out, per drive.
#include <gtest/gtest.h>

#include "index/damage_note.h"

namespace {

TEST(DamageNote, NamesEachDriveWithItsCounts) {
    struct Case {
        const char* what;
        int volume;
        uint64_t records, journal;
        const char* note;
    } cases[] = {
        {"nothing lost", 2, 0, 0, ""},
        {"records", 2, 27, 0, "C: 盘 27 个文件记录无法读取，未列入索引"},
        {"journal records", 3, 0, 4, "D: 盘 4 条日志记录无法读取"},
        {"both", 25, 1, 2, "Z: 盘 1 个文件记录无法读取，未列入索引，2 条日志记录无法读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VolumeDamageCounts counts;
        // The index counts drives from A: as zero, so 2 gives C:, 3 gives D: and 25 gives Z:. An
        // empty note for zero counts needs a fresh object to start with no loss on the other
        // drives.
        counts.unreadableRecords[c.volume] = c.records;
        counts.skippedJournalRecords[c.volume] = c.journal;
        EXPECT_EQ(DamageNote(counts), c.note);
    }
    VolumeDamageCounts two;
    two.unreadableRecords[2] = 3;
    two.unreadableRecords[4] = 5;
    // Drives appear in index order, parted by a semicolon; the two kinds of loss within one drive
    // are parted by a comma.
    EXPECT_EQ(DamageNote(two), "C: 盘 3 个文件记录无法读取，未列入索引；E: 盘 5 个文件记录无法读取，未列入索引");
}

}  // namespace

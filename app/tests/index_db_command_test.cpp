// `lumidex scan --db DIR` and `lumidex load --db DIR` as a user runs them:
// the pair saved by a scan loads back path for path, current while the
// journal holds every change, and a damaged or mixed pair is reported as no
// usable index.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"
#include "platform/tests/ntfs_fixtures.h"
#include "platform/usn_records.h"

namespace {

namespace fs = std::filesystem;
using ntfs_fixtures::Quote;
using ntfs_fixtures::WithImageMounted;

std::string Lumidex(const std::string& arguments, int& status) {
    return ntfs_fixtures::RunShell(LUMIDEX_BINARY_DIR "/app/lumidex " + arguments, status);
}

std::string Folder(const char* name) {
    const fs::path root = fs::path(LUMIDEX_BINARY_DIR) / "index-db-test";
    const std::string folder = (root / name).string();
    fs::remove_all(folder);
    // Tests place files beside their folders; each test may run first.
    fs::create_directories(root);
    return folder;
}

// The tiny tree with a change journal of its own (one empty block), so that
// a later load finds the same journal.
std::string JournalArguments() {
    const std::string dir = ntfs_fixtures::BuildDir();
    int status = 0;
    ntfs_fixtures::RunShell("mkdir -p " + Quote(dir), status);
    const uint64_t max[4] = {0x800000, 0x100000, 0x1D0C5A7E, 0};
    std::ofstream(dir + "/index-db-max.bin", std::ios::binary).write(reinterpret_cast<const char*>(max), sizeof max);
    const std::string block(4096, '\0');
    std::ofstream(dir + "/index-db-j.bin", std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
    return Quote(dir + "/index-db-max.bin") + " " + Quote(dir + "/index-db-j.bin") + " 0";
}

// A copy of the journal fixture, named name.img, scanned and saved into a
// fresh folder db: the start of every catch-up test. Returns the copy.
std::string SavedCopyOfJournalImage(const std::string& base, const char* name, const std::string& db) {
    const std::string image = std::string(LUMIDEX_BINARY_DIR) + "/index-db-test/" + name + ".img";
    int status = 0;
    ntfs_fixtures::RunShell("cp --sparse=always " + Quote(base) + " " + Quote(image), status);
    EXPECT_EQ(status, 0);
    Lumidex("scan --volume C=" + Quote(image) + " --db " + Quote(db) + " 2>&1", status);
    EXPECT_EQ(status, 0);
    return image;
}

TEST(IndexDbCommand, ScanSavesAndLoadGivesTheSamePaths) {
    NTFS_FIXTURE_OR_SKIP(image, "journal", "index-db-journal.img", JournalArguments());
    const std::string db = Folder("journal");
    const std::string volume = " --volume C=" + Quote(image);
    int status = 0;
    const std::string saved = Lumidex("scan" + volume + " --db " + Quote(db), status);
    ASSERT_EQ(status, 0) << saved;
    EXPECT_NE(saved.find("saved "), std::string::npos) << saved;
    for (const char* name : {"ntfslx.db", "ext.db", "ntfslx.pair"}) EXPECT_TRUE(fs::exists(db + "/" + name)) << name;

    const std::string scanned = Lumidex("scan" + volume + " --list 2>/dev/null", status);
    ASSERT_EQ(status, 0);
    const std::string loaded = Lumidex("load --db " + Quote(db) + volume + " --list 2>/dev/null", status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(loaded, scanned);  // every path, in the same order
    const std::string summary = Lumidex("load --db " + Quote(db) + volume, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(summary.find("(loaded)"), std::string::npos) << summary;  // the journal holds every change
    // Without the volume it is stale (the volume is gone), but kept.
    const std::string withoutVolume = Lumidex("load --db " + Quote(db), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(withoutVolume.find("loaded, stale"), std::string::npos) << withoutVolume;
}

TEST(IndexDbCommand, SearchLoadsTheSavedIndexInsteadOfScanning) {
    NTFS_FIXTURE_OR_SKIP(image, "tree", "tree.img");
    const std::string db = Folder("search");
    const std::string volume = " --volume C=" + Quote(image);
    int status = 0;
    const std::string scanned = Lumidex("search" + volume + " e 2>/dev/null", status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(scanned.empty());
    // No index there yet: the volumes are scanned and the index saved.
    std::string note = Lumidex("search" + volume + " --db " + Quote(db) + " e 2>&1 >/dev/null", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(note.find("scanned the volumes instead"), std::string::npos) << note;
    EXPECT_TRUE(fs::exists(db + "/ntfslx.db"));
    // Then it is loaded, with or without the volumes, and finds the same.
    EXPECT_EQ(Lumidex("search" + volume + " --db " + Quote(db) + " e 2>/dev/null", status), scanned);
    EXPECT_EQ(Lumidex("search --db " + Quote(db) + " e 2>/dev/null", status), scanned);
    note = Lumidex("search --db " + Quote(db) + " e 2>&1 >/dev/null", status);
    EXPECT_NE(note.find("loaded "), std::string::npos) << note;
    // Without volumes and without an index there is nothing to search.
    const std::string none = Folder("none");
    note = Lumidex("search --db " + Quote(none) + " e 2>&1", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(note.find("no usable index"), std::string::npos) << note;
    EXPECT_FALSE(fs::exists(none));  // a load makes no folder
}

TEST(IndexDbCommand, UnusablePairsAreReported) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    const std::string db = Folder("tiny");
    int status = 0;
    Lumidex("scan --volume C=" + Quote(image) + " --db " + Quote(db), status);
    ASSERT_EQ(status, 0);
    {  // one byte of the index file changed
        std::fstream file(db + "/ntfslx.db", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file.put('\x7f');
    }
    std::string out = Lumidex("load --db " + Quote(db) + " 2>&1", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("no usable index"), std::string::npos) << out;
    EXPECT_NE(out.find("not one save"), std::string::npos) << out;

    out = Lumidex("load --db " + Quote(Folder("empty")) + " 2>&1", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("no index file"), std::string::npos) << out;
    out = Lumidex("load 2>&1", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("no --db given"), std::string::npos) << out;
    out = Lumidex("load --db /proc/version 2>&1", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("cannot use"), std::string::npos) << out;
}

// A saved index, then changes to the volume that only its journal tells
// (a file created, one deleted): `search --db` and `load --db` read them
// after the load, as the program does at start, and end with what a fresh
// scan of the changed volume gives.
TEST(IndexDbCommand, LoadedIndexCatchesUpWithTheJournal) {
    NTFS_FIXTURE_OR_SKIP(base, "journal", "index-db-journal.img", JournalArguments());
    const std::string db = Folder("catch-up");
    const std::string image = SavedCopyOfJournalImage(base, "catch-up", db);
    if (::testing::Test::HasFailure()) return;
    const std::string volume = " --volume C=" + Quote(image);
    int status = 0;

    // The changes, and their record numbers (ntfs-3g's inode numbers).
    const std::string numbers = WithImageMounted(
        image, "set -e; echo late > \"$mnt/late-arrival.txt\"; stat -c %i \"$mnt/docs/a.txt\" \"$mnt/late-arrival.txt\"; "
               "rm \"$mnt/docs/a.txt\"; stat -c %i \"$mnt/docs\"",
        status);
    if (status == 77) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_EQ(status, 0) << numbers;
    uint64_t gone = 0, late = 0, docs = 0;
    ASSERT_EQ(std::sscanf(numbers.c_str(), "%lu %lu %lu", &gone, &late, &docs), 3) << numbers;

    // The journal's records of them, in the block after the saved position.
    std::vector<uint8_t> block(4096);
    uint32_t at = 0;
    auto add = [&](uint64_t number, uint64_t parent, uint32_t reason, const std::u16string& name) {
        UsnRecordView view{};
        view.fileReferenceNumber = ntfs::MakeReference(number, 1);
        view.parentFileReferenceNumber = ntfs::MakeReference(parent, 1);
        view.usn = 4096 + at;
        view.reason = reason;
        view.fileAttributes = kFileAttributeArchive;
        at += WriteUsnRecord(block.data() + at, view, name.data(), uint32_t(name.size()));
    };
    add(late, 5, kUsnReasonFileCreate, u"late-arrival.txt");
    add(late, 5, kUsnReasonFileCreate | kUsnReasonDataExtend | kUsnReasonClose, u"late-arrival.txt");
    add(gone, docs, kUsnReasonFileDelete | kUsnReasonClose, u"a.txt");
    const std::string records = std::string(LUMIDEX_BINARY_DIR) + "/index-db-test/catch-up-j.bin";
    std::ofstream(records, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), 4096);
    const std::string placed = WithImageMounted(
        image, "dd if=" + Quote(records) + " of=\"$mnt/\\$Extend/\\$UsnJrnl:\\$J\" bs=4096 seek=1 conv=notrunc status=none",
        status);
    ASSERT_EQ(status, 0) << placed;

    const std::string fresh = Lumidex("search" + volume + " t 2>/dev/null", status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(fresh.find("late-arrival.txt"), std::string::npos) << fresh;
    const std::string note = Lumidex("search" + volume + " --db " + Quote(db) + " t 2>&1 >/dev/null", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(note.find("C: caught up 3 journal records"), std::string::npos) << note;
    EXPECT_EQ(Lumidex("search" + volume + " --db " + Quote(db) + " t 2>/dev/null", status), fresh);

    const std::string scanned = Lumidex("scan" + volume + " --list 2>/dev/null", status);
    EXPECT_EQ(Lumidex("load --db " + Quote(db) + volume + " --list 2>/dev/null", status), scanned);
    EXPECT_EQ(scanned.find("a.txt\n"), std::string::npos);
    const std::string summary = Lumidex("load --db " + Quote(db) + volume, status);
    EXPECT_NE(summary.find("the journal goes on from USN 8192"), std::string::npos) << summary;
}

// Journal records after the save that do not hold together are passed
// over: the catch-up says how many, and the load exits with 3.
TEST(IndexDbCommand, CatchUpCountsDamagedJournalRecords) {
    NTFS_FIXTURE_OR_SKIP(base, "journal", "index-db-journal.img", JournalArguments());
    const std::string db = Folder("catch-up-damaged");
    const std::string image = SavedCopyOfJournalImage(base, "catch-up-damaged", db);
    if (::testing::Test::HasFailure()) return;
    const std::string volume = " --volume C=" + Quote(image);
    int status = 0;

    std::vector<uint8_t> block(4096);
    UsnRecordView view{};
    view.fileReferenceNumber = ntfs::MakeReference(64, 1);
    view.parentFileReferenceNumber = ntfs::MakeReference(5, 5);
    view.usn = 4096;
    view.reason = 0;  // no change without a reason: damage
    const std::u16string name = u"ghost.txt";
    WriteUsnRecord(block.data(), view, name.data(), uint32_t(name.size()));
    const std::string records = std::string(LUMIDEX_BINARY_DIR) + "/index-db-test/catch-up-damaged-j.bin";
    std::ofstream(records, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), 4096);
    const std::string placed = WithImageMounted(
        image, "dd if=" + Quote(records) + " of=\"$mnt/\\$Extend/\\$UsnJrnl:\\$J\" bs=4096 seek=1 conv=notrunc status=none",
        status);
    if (status == 77) GTEST_SKIP() << "ntfs-3g cannot mount here";
    ASSERT_EQ(status, 0) << placed;

    const std::string summary = Lumidex("load --db " + Quote(db) + volume + " 2>&1", status);
    EXPECT_EQ(status, 3) << summary;
    EXPECT_NE(summary.find("1 damaged journal records could not be read"), std::string::npos) << summary;
}

}  // namespace

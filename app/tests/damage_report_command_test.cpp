// What `lumidex` tells about what it could not use, as a user runs it:
// unreadable records of a damaged image (counted, exit 3), paths that
// cannot be built (marked, counted, never an empty line), files that are
// not files (one error, no wait), saves into one folder at once (every pair
// left behind loads) and a fallback save that fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/tests/index_fixture.h"
#include "platform/ntfs_layout.h"
#include "platform/tests/ntfs_fixtures.h"

namespace {

namespace fs = std::filesystem;
using ntfs_fixtures::Quote;
using test_support::Lines;

constexpr int kExitVolumeDamaged = 3;
// The tests reach records by this size and by 4096-byte clusters, so the fixture images have to be
// formatted with both.
constexpr uint32_t kRecordSize = 1024;

std::string Lumidex(const std::string& arguments, int& status) {
    return ntfs_fixtures::RunShell(LUMIDEX_BINARY_DIR "/app/lumidex " + arguments, status);
}

// Empties the folder before handing it out, so files of an earlier run cannot pass for results of
// this one. Each test uses its own name, and a second call with the same name deletes what the
// first one held.
std::string Folder(const char* name) {
    const std::string folder = std::string(LUMIDEX_BINARY_DIR) + "/damage-report-test/" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // whole file is on disk before lumidex opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Takes the first cluster of the $MFT from the boot sector and steps n records on from there:
// record 66 lies 66 * 1024 = 67,584 bytes past the start. This holds only while the $MFT is
// unbroken up to record n. The pointer goes into the image's own buffer, so it is good only until
// that vector is resized or destroyed.
uint8_t* MftRecord(std::vector<uint8_t>& image, uint64_t n) {
    uint64_t lcn = 0;
    std::memcpy(&lcn, image.data() + ntfs::kBootMftLcn, 8);
    return image.data() + lcn * 4096 + n * kRecordSize;
}

TEST(DamageReportCommand, UnreadableInUseRecordsAreCountedAndGiveExitThree) {
    NTFS_FIXTURE_OR_SKIP(path, "tiny", "tiny.img");
    const std::vector<uint8_t> pristine = ReadBytes(path);
    const std::string folder = Folder("records");
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int unreadable;
    } cases[] = {
        {"no damage", [](std::vector<uint8_t>&) {}, 0},
        {"three torn records",
         [](std::vector<uint8_t>& i) {
             // Bytes 510 and 511 end the record's first sector and must repeat its update sequence
             // number. Flipping every bit of one of them always breaks that match, which is how a
             // half-written record looks.
             for (uint64_t n : {66, 67, 68}) MftRecord(i, n)[510] ^= 0xFF;
         },
         3},
        {"a record marked bad", [](std::vector<uint8_t>& i) { std::memcpy(MftRecord(i, 66), "BAAD", 4); }, 1},
        // No "FILE" left: only the $MFT's bitmap knows it was in use.
        {"a zeroed record", [](std::vector<uint8_t>& i) { std::memset(MftRecord(i, 66), 0, kRecordSize); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy. Working on one shared image would add up the damage and
        // make the expected counts wrong.
        std::vector<uint8_t> image = pristine;
        c.damage(image);
        const std::string damaged = folder + "/damaged.img";
        WriteBytes(damaged, image);
        int status = 0;
        const std::string summary = Lumidex("scan --volume C=" + Quote(damaged), status);
        const std::string note = std::to_string(c.unreadable) + " in-use records could not be read";
        EXPECT_EQ(status, c.unreadable ? kExitVolumeDamaged : 0) << summary;
        // Checked both ways: the undamaged image must not print a note about 0 records either.
        EXPECT_EQ(summary.find(note) != std::string::npos, c.unreadable > 0) << summary;
        // The order of the redirections matters: stderr is first sent to where stdout goes, the
        // captured text, and only then is stdout thrown away. The other way round both would be
        // lost.
        const std::string listed = Lumidex("list --volume C=" + Quote(damaged) + " 2>&1 >/dev/null", status);
        EXPECT_EQ(status, c.unreadable ? kExitVolumeDamaged : 0) << listed;
        EXPECT_EQ(listed.find(note) != std::string::npos, c.unreadable > 0) << listed;
    }
}

// A file whose folder is gone is left out of the index: `list` says so.
TEST(DamageReportCommand, FilesLeftOutWithoutTheirFolderAreTold) {
    NTFS_FIXTURE_OR_SKIP(path, "tiny", "tiny.img");
    std::vector<uint8_t> image = ReadBytes(path);
    uint8_t* r = MftRecord(image, 66);
    uint16_t at = 0;
    std::memcpy(&at, r + ntfs::kRecordAttrsOffset, 2);
    // Walks the record's attributes, each of which begins with a 4-byte type and has its length at
    // a fixed offset. The walk stops at the file name; the end mark and a length of 0 stop it too,
    // as a zero step would loop forever.
    for (uint32_t type = 0, length = 0; at + 8 < kRecordSize; at = uint16_t(at + length)) {
        std::memcpy(&type, r + at, 4);
        std::memcpy(&length, r + at + ntfs::kAttrLength, 4);
        if (type == ntfs::kAttrFileName || type == ntfs::kAttrEnd || length == 0) break;
    }
    uint16_t value = 0;
    // The value's offset counts from the start of the attribute, not of the record, so both are
    // added below. A file name's value opens with the 8-byte reference of its parent folder.
    std::memcpy(&value, r + at + ntfs::kAttrValueOffset, 2);
    const uint64_t gone = ntfs::MakeReference(200, 1);  // a record never used
    std::memcpy(r + at + value, &gone, 8);                // the name's parent
    const std::string damaged = Folder("orphan") + "/orphan.img";
    WriteBytes(damaged, image);
    int status = 0;
    const std::string said = Lumidex("list --volume C=" + Quote(damaged) + " 2>&1 >/dev/null", status);
    // A file without its folder is only reported. Unlike an unreadable record, it does not turn
    // the exit status into 3.
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("C: 1 files without parent left out"), std::string::npos) << said;
}

TEST(DamageReportCommand, PathsThatCannotBeBuiltAreMarkedAndCounted) {
    const std::string folder = Folder("paths");
    DropLoadedRecords();
    // The extension table is global to the test program, so it is reset here to keep entries added
    // by other tests out of the saved files.
    ExtensionTable.ResetToBuiltIns();
    {
        IndexFixture fixture;
        const DirRecord* root = fixture.AddRoot(2);
        fixture.AddFile(30, u"short", u"txt", root);
        // 140 folders of 250 units: 35,140 units, past what a path can hold.
        const DirRecord* deep = root;
        // Each level adds 250 units and a backslash. With "C:\" in front, 130 folders take 3 + 130
        // * 251 = 32,633 units and still fit, while the 131st makes 32,884 and is past 32,767.
        for (uint32_t level = 0; level < 140; ++level)
            deep = fixture.AddDir(2, 100 + level, std::u16string(250, char16_t(u'a' + level % 26)), deep);
        fixture.AddFile(31, u"deep", u"txt", deep);
        // A folder whose parent was lost: its path would start with its name.
        const DirRecord* orphan = fixture.AddDir(2, 400, u"orphan", nullptr);
        fixture.AddFile(32, u"lost", u"txt", orphan);
        fixture.Publish();
    }
    SetIndexFolder(folder);
    VolumeJournalState volumes[kIndexVolumeCount];
    ASSERT_EQ(SaveIndexFiles(volumes, {2026, 12, 22, 5}), 1);
    SetIndexFolder("");
    DropLoadedRecords();

    int status = 0;
    // The listing comes from a separate process, so it can know only what the save put on disk.
    const std::string listing = Lumidex("load --db " + Quote(folder) + " --list 2>/dev/null", status);
    ASSERT_EQ(status, 0) << listing;
    const std::vector<std::string> lines = Lines(listing);
    int marked = 0;
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.empty());
        // A search backwards from position 0 can match only at the start of the line, so this
        // tests a prefix. The three bytes are the UTF-8 form of the ellipsis.
        if (line.rfind("?:\\\xE2\x80\xA6\\", 0) == 0) {
            ++marked;
            continue;
        }
        EXPECT_EQ(line.rfind("C:\\", 0), 0u) << line;  // everything else starts at its drive
    }
    // The deepest folders and their file, the orphan and its file.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "?:\\\xE2\x80\xA6\\orphan\\"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "?:\\\xE2\x80\xA6\\deep.txt"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "?:\\\xE2\x80\xA6\\lost.txt"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "C:\\short.txt"), lines.end());
    const std::string reasons = Lumidex("load --db " + Quote(folder) + " --list 2>&1 >/dev/null", status);
    // The two taken off are the orphan folder and lost.txt, which are marked for the other reason.
    const int tooLong = marked - 2;
    EXPECT_NE(reasons.find(std::to_string(tooLong) + " paths are longer than 32,767 units"), std::string::npos)
        << reasons;
    EXPECT_NE(reasons.find("2 paths do not lead up to a drive"), std::string::npos) << reasons;
    // More than one shows that folders which are too long are counted as well, not just deep.txt.
    EXPECT_GT(tooLong, 1);
}

TEST(DamageReportCommand, FilesThatAreNotFilesGiveOneErrorAtOnce) {
    const std::string folder = Folder("fifo");
    const std::string fifo = folder + "/fifo";
    // Opening a FIFO for reading normally waits until someone writes to it. Nobody does here, so a
    // command that opened it like a plain file would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int status = 0;
    for (const std::string& image : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(image);
        const std::string said = Lumidex("scan --volume C=" + Quote(image) + " 2>&1", status);
        EXPECT_EQ(status, 2);  // bad input
        EXPECT_NE(said.find("is neither a regular file nor a block device"), std::string::npos) << said;
    }
    const std::string db = folder + "/db";
    fs::create_directory(db);
    // Each name gets its turn alone, since the FIFO is removed at the end of the round.
    for (const char* name : {"ntfslx.db", "ntfslx.pair", "ext.db"}) {
        SCOPED_TRACE(name);
        const std::string path = db + "/" + name;
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        const std::string said = Lumidex("load --db " + Quote(db) + " 2>&1", status);
        EXPECT_EQ(status, 2) << said;  // no usable index: an error
        EXPECT_NE(said.find("no usable index"), std::string::npos) << said;
        fs::remove(path);
    }
}

// Before the folder's lock, about one pair in a hundred did not load.
TEST(DamageReportCommand, SavesIntoOneFolderAtOnceAlwaysLeaveAPairThatLoads) {
    NTFS_FIXTURE_OR_SKIP(tiny, "tiny", "tiny.img");
    NTFS_FIXTURE_OR_SKIP(tree, "tree", "tree.img");
    const std::string db = Folder("parallel");
    const std::string lumidex = LUMIDEX_BINARY_DIR "/app/lumidex";
    std::string savers;
    // Two savers scan one image and two the other, so files mixed from different saves would
    // really differ. Each group prints its own exit status, and the order in which they finish
    // does not matter.
    for (int i = 0; i < 4; ++i)
        savers += "{ " + lumidex + " scan --volume C=" + Quote(i % 2 ? tiny : tree) + " --db " + Quote(db) +
                  " >/dev/null 2>&1; echo $?; } & ";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int status = 0;
        // The wait keeps the shell from ending before all four savers have, so the load below sees
        // a folder at rest.
        const std::string exits = ntfs_fixtures::RunShell(savers + "wait", status);
        EXPECT_EQ(exits, "0\n0\n0\n0\n");  // every save said it saved
        const std::string loaded = Lumidex("load --db " + Quote(db) + " 2>&1", status);
        ASSERT_EQ(status, 0) << loaded;
        ASSERT_NE(loaded.find("loaded "), std::string::npos) << loaded;
    }
}

TEST(DamageReportCommand, AFailedFallbackSaveIsReported) {
    NTFS_FIXTURE_OR_SKIP(tree, "tree", "tree.img");
    const std::string db = Folder("fallback");
    // A folder under this name cannot be opened as a file, even by root, whom mere permission bits
    // would not stop.
    fs::create_directory(db + "/ntfslx.db.tmp");  // the save cannot write its first file
    int status = 0;
    const std::string said = Lumidex("search --volume C=" + Quote(tree) + " --db " + Quote(db) + " e 2>&1 >/dev/null", status);
    EXPECT_EQ(status, 0) << said;  // the scan answered the query
    EXPECT_NE(said.find("could not be saved"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(db + "/ntfslx.db"));
}

}  // namespace

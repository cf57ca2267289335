// ScanVolumes over in-memory volumes and scripted devices: shape of the
// index, links, sort order, extension ids, hard links, orphans, record
// numbers beyond 27 bits, cycles, and corrupt replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "index/split_extension.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/messages.h"
#include "platform/ntfs_layout.h"
#include "platform/text_encoding.h"
#include "platform/usn_records.h"
#include "tests/support/memory_mount.h"
#include "tests/support/record_names.h"

namespace {

using test_support::Decode;
using test_support::DirPath;
using test_support::FileName;

// Flattens the blocks in list order, so tests can compare neighbours. Each block uses the slots
// from begin up to but not including end. The pointers lead into the global records and must not
// be used after those are dropped.
std::vector<const DirRecord*> Dirs() {
    std::vector<const DirRecord*> out;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s)
            out.push_back(DirAt(DirList.BlockAt(b), s));
    return out;
}
// The same walk for files; the order is kept because two tests check the sort order and the place
// in memory through it.
std::vector<const FileRecord*> Files() {
    std::vector<const FileRecord*> out;
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s)
            out.push_back(FileAt(FileList.BlockAt(b), s));
    return out;
}

// Every path of the index: directories as "X:\a\b\", files "X:\a\f.txt".
std::set<std::u16string> Paths() {
    // Being a set, it merges equal paths, so tests that care about duplicates also check record
    // counts.
    std::set<std::u16string> out;
    for (const DirRecord* d : Dirs()) out.insert(DirPath(d));
    for (const FileRecord* f : Files()) out.insert(DirPath(f->Parent()) + FileName(f));
    return out;
}

// A device whose enumeration replies are given by the test.
class ScriptedVolume final : public VolumeDevice {
public:
    // One record of a reply. The tests give plain record numbers, so the sequence part of both
    // references is zero. Without the directory attribute the record stands for a file.
    struct Record {
        uint64_t number;
        uint64_t parent;
        std::u16string name;
        uint32_t attributes;
    };
    // Each inner list is one reply; its cursor is the last number + 1
    // unless cursors says otherwise.
    std::vector<std::vector<Record>> replies;
    // Keyed by the index of the reply, counted from 0; an entry here replaces the cursor worked
    // out from the last record.
    std::map<size_t, uint64_t> cursors;

    // The calls other than EnumUsnData fail with fixed errors, so whatever the index holds came
    // from the scripted replies.
    uint32_t GetNtfsVolumeData(NtfsVolumeData&) override { return kErrorInvalidFunction; }
    uint32_t QueryUsnJournal(UsnJournalData&) override { return kErrorJournalNotActive; }
    uint32_t CreateUsnJournal(const CreateUsnJournalData&) override { return kErrorInvalidFunction; }
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData&) override { return kErrorInvalidFunction; }
    uint32_t ReadUsnJournal(const ReadUsnJournalData&, void*, uint32_t, uint32_t&) override {
        return kErrorJournalNotActive;
    }
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput&, void*, uint32_t, uint32_t&) override {
        return kErrorInvalidFunction;
    }
    // Ignores the position asked for and hands out the replies in turn, so a test can script
    // orders and repeats that a real volume would not give. A reply is an 8-byte cursor followed
    // by the records.
    uint32_t EnumUsnData(const MftEnumData&, void* out, uint32_t outSize, uint32_t& bytes) override {
        // With the script used up the device answers as NTFS does after its last record.
        if (call_ >= replies.size()) return kErrorHandleEof;
        const auto& reply = replies[call_];
        uint8_t* p = static_cast<uint8_t*>(out);
        // The first 8 bytes are left free for the cursor, which is known only after the records
        // have been written.
        uint32_t at = 8;
        uint64_t cursor = 0;
        for (const Record& r : reply) {
            UsnRecordView v{};
            v.fileReferenceNumber = r.number;
            v.parentFileReferenceNumber = r.parent;
            v.fileAttributes = r.attributes;
            // The size is checked before the record is written, so nothing goes past the caller's
            // buffer, and the cursor stays behind the last record that did fit.
            if (at + UsnRecordSize(uint32_t(r.name.size())) > outSize) break;
            at += WriteUsnRecord(p + at, v, r.name.data(), uint32_t(r.name.size()));
            // The low 48 bits of a reference are the record number. The last record counts, not
            // the highest: a reply with 70, 5, 64 gives the cursor 65.
            cursor = (r.number & 0xFFFFFFFFFFFF) + 1;
        }
        if (cursors.count(call_)) cursor = cursors[call_];
        std::memcpy(p, &cursor, 8);
        bytes = at;
        ++call_;
        return 0;
    }

private:
    // Index of the reply to give next; it moves on only when a reply was given.
    size_t call_ = 0;
};

// The scan writes to global lists and maps, so a test mounts its volumes, calls ScanVolumes and
// then reads the result through Dirs, Files, Paths and DirKeyMap. The sinks keep errors and status
// texts in the order in which they came.
class VolumeScan : public ::testing::Test {
protected:
    // Also called by hand at the start of each case of the corrupt reply test, so it has to leave
    // the same empty state however often it runs. Resetting the extension table matters because
    // extension ids are given out in order of appearance.
    void SetUp() override {
        CloseVolumes();
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        SetErrorSink([this](const std::string& t) { errors.push_back(t); });
        SetStatusSink([this](const std::string& t) { statuses.push_back(t); });
    }
    // The sinks capture this and must not outlive the fixture.
    void TearDown() override {
        CloseVolumes();
        SetErrorSink(nullptr);
        SetStatusSink(nullptr);
    }

    // Mounts a volume as discovery would: handle and journal position.
    void Mount(char letter, const std::shared_ptr<MemoryVolume>& volume) { test_support::MountMemoryVolume(letter, volume); }
    // Sets the handle alone; the journal id and positions in the slot stay what they were.
    void Mount(char letter, std::unique_ptr<VolumeDevice> device) {
        VolumeSlots[letter - 'A'].volumeHandle = std::move(device);
    }

    // What the index must hold for a memory volume: every named object's
    // path, system files included, following the first link.
    static std::set<std::u16string> Expected(char letter, MemoryVolume& v, uint64_t lastRecord = 4096) {
        // Built from the volume's own description of its objects, so it does not lean on the code
        // under test except for SplitExtension, which has a test of its own.
        std::set<std::u16string> out;
        const std::u16string root = std::u16string(1, char16_t(letter)) + u":\\";
        out.insert(root);
        // Climbs the first links up to record 5, the root, and adds one name on the way back for
        // each level. It needs every parent to lead to the root, so it is no use for volumes with
        // lost parents or cycles. A std::function is used because the lambda calls itself.
        std::function<std::u16string(uint64_t)> dirPath = [&](uint64_t n) -> std::u16string {
            if (n == 5) return root;
            MemoryObjectInfo info;
            v.Describe(n, info);
            return dirPath(info.links[0].parentReference & ntfs::kReferenceRecordMask) + info.links[0].name + u"\\";
        };
        // lastRecord is exclusive. Its default of 4096 is enough for the largest volume compared
        // here, with 3000 files numbered from 64 on.
        for (uint64_t n = 0; n < lastRecord; ++n) {
            MemoryObjectInfo info;
            // The root went in above, and an object without a name has no path, so both are passed
            // over.
            if (n == 5 || !v.Describe(n, info) || !info.inUse || info.links.empty()) continue;
            const uint64_t parent = info.links[0].parentReference & ntfs::kReferenceRecordMask;
            // Directory names go in unchanged; only file extensions are folded in the index.
            if (info.isDirectory) {
                out.insert(dirPath(n));
                continue;
            }
            // The index keeps the extension folded (ExtensionTable texts).
            std::u16string name = info.links[0].name;
            // For "Photo.JPG" baseUnits is 5, so folding starts at unit 6 and gives "Photo.jpg";
            // the base keeps its capital.
            const NameSplit split = SplitExtension(name.data(), int(name.size()));
            if (split.hasExtension)
                for (size_t i = size_t(split.baseUnits) + 1; i < name.size(); ++i)
                    if (name[i] >= u'A' && name[i] <= u'Z') name[i] = char16_t(name[i] + 0x20);
            out.insert(dirPath(parent) + name);
        }
        return out;
    }

    std::vector<std::string> errors;
    std::vector<std::string> statuses;
};

// References carry a sequence number above the 48 bits of the record number, while the index knows
// objects by record number alone.
uint64_t Number(uint64_t reference) { return reference & ntfs::kReferenceRecordMask; }

// Only D is mounted, so the tree must not depend on a lower slot being filled. The names include a
// directory with a full stop, a non-ASCII directory and an extension in capitals.
TEST_F(VolumeScan, DriveDAloneGivesItsTreeUnderTheRootTheScanMakes) {
    auto v = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t data = v->MakeDirectory(root, u"Data");
    const uint64_t docs = v->MakeDirectory(data, u"文档");
    v->MakeFile(docs, u"report.doc");
    v->MakeFile(data, u"Photo.JPG");
    v->MakeFile(root, u"setup.exe");
    v->MakeDirectory(root, u"my.docs");
    Mount('D', v);
    ScanReport report;
    EXPECT_EQ(ScanVolumes(report), 0);

    EXPECT_EQ(Paths(), Expected('D', *v));
    // The volume index sits above the 27 bits of the record number: 3 * 2^27 + 5 = 402653189. The
    // key is written out by hand here to check the layout that MakeRecordKey is trusted with
    // below.
    const KeyEntry* rootEntry = DirKeyMap.Find((3u << 27) | 5);
    ASSERT_TRUE(rootEntry && rootEntry->record);
    EXPECT_EQ(DirPath(rootEntry->record), u"D:\\");
    // The root is the one directory of this tree without a parent; the walk in DirPath ends there.
    EXPECT_EQ(rootEntry->record->Parent(), nullptr);
    const KeyEntry* dataEntry = DirKeyMap.Find(MakeRecordKey(3, uint32_t(Number(data))));
    ASSERT_TRUE(dataEntry && dataEntry->record);
    EXPECT_EQ(dataEntry->record->Parent(), rootEntry->record);
    EXPECT_EQ(DirPath(dataEntry->record), u"D:\\Data\\");
    // 13 system files (0-4, 6-10, 24-26) and 3 of ours; root, $Extend and 3 of ours.
    EXPECT_EQ(report.volumes[3].directories, 5u);
    EXPECT_EQ(report.volumes[3].files, 3u + 13u);
    // The lists must agree with the report's counters, so every object counted was also kept: 5
    // directories, and 13 + 3 = 16 files.
    EXPECT_EQ(DirList.RecordCount(), 5u);
    EXPECT_EQ(FileList.RecordCount(), 16u);
    EXPECT_EQ(report.volumes[3].endError, kErrorHandleEof);
    // The texts give the order of the stages: scanning D, building the directory database, sorting
    // the folders, sorting the files.
    EXPECT_EQ(statuses, (std::vector<std::string>{"正在扫描(D)盘，请稍候...", "正在构建目录数据库，请稍候...",
                                                  "正在排序文件夹，请稍候...", "正在排序文件，请稍候..."}));
    EXPECT_TRUE(errors.empty());
}

// Checks the links between the three structures on a deep tree: each key map entry leads to a
// record with the same key, there are as many entries as directories, and each file has a parent.
TEST_F(VolumeScan, EveryDirectoryIsInTheKeyMapAndEveryParentResolves) {
    auto v = std::make_shared<MemoryVolume>();
    uint64_t parent = MemoryVolume::RootReference();
    for (int depth = 0; depth < 30; ++depth) {
        // From depth 26 on the letters repeat, so "levelA" occurs twice under different parents;
        // directories must be told apart by key and not by name.
        parent = v->MakeDirectory(parent, u"level" + std::u16string(1, char16_t(u'A' + depth % 26)));
        for (int f = 0; f < 5; ++f) v->MakeFile(parent, u"f" + std::u16string(1, char16_t(u'0' + f)) + u".txt");
    }
    Mount('C', v);
    ScanVolumes();
    EXPECT_EQ(Paths(), Expected('C', *v));
    uint32_t entries = 0;
    for (uint32_t b = 0; b < DirKeyMap.BlockCount(); ++b) {
        const KeyBlock* block = DirKeyMap.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            ++entries;
            const RecordKey stored = block->slots[s].record->key;  // packed: copy before comparing
            // If the two keys differed, a lookup would lead to the wrong directory and hang
            // children in the wrong place.
            EXPECT_EQ(stored, block->slots[s].key);
        }
    }
    EXPECT_EQ(entries, DirList.RecordCount());
    for (const FileRecord* f : Files()) EXPECT_NE(f->Parent(), nullptr);
}

// The names mix upper and lower case, equal bases with different extensions, Chinese, a kana, a
// full-width letter, a leading and a trailing full stop and a space, the places where a sort key
// is most easily wrong.
TEST_F(VolumeScan, ListsAreInNameOrder) {
    auto v = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    const char16_t* names[] = {u"zeta",   u"Alpha",  u"alpha",     u"中文",     u"啊", u"beta.txt", u"beta.doc",
                               u"beta",   u"a_b",    u"ab",        u"abc.EXE",  u"Ab", u"ア",       u"Ａ",
                               u"notes.", u".hidden", u"x y.tar.gz", u"README.md"};
    for (const char16_t* n : names) {
        v->MakeFile(root, n);
        // The suffix gives each directory another name than the file made just before it in the
        // same folder.
        v->MakeDirectory(root, std::u16string(n) + u"dir");
    }
    Mount('C', v);
    ScanVolumes();
    const auto dirs = Dirs();
    // Comparing neighbours is enough for the whole list, since the order is transitive. Names that
    // compare equal may stand next to each other, so the test is not strict.
    for (size_t i = 1; i < dirs.size(); ++i) EXPECT_LE(CompareDirRecords(dirs[i - 1], dirs[i]), 0) << i;
    const auto files = Files();
    for (size_t i = 1; i < files.size(); ++i) EXPECT_LE(CompareFileRecords(files[i - 1], files[i]), 0) << i;
    // Sorting moves entries about, so the paths are checked again for objects lost or linked to
    // the wrong parent.
    EXPECT_EQ(Paths(), Expected('C', *v));
}

// The table is enumerated in record order, here the reverse of name order:
// after the scan the walk over FileList still goes forward through memory,
// chunk by chunk, as if the files had been carved in name order.
TEST_F(VolumeScan, FileRecordsLieInMemoryInListOrder) {
    auto v = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t dir = v->MakeDirectory(root, u"dir");
    // The numbers count down, so record order runs against name order, and the parents alternate,
    // so files of one folder do not lie together before the sort.
    for (int i = 3000; i > 0; --i) v->MakeFile(i % 2 ? root : dir, u"file" + Utf8ToUtf16(std::to_string(i)) + u".txt");
    Mount('C', v);
    ScanVolumes();
    EXPECT_EQ(Paths(), Expected('C', *v));
    const auto files = Files();
    ASSERT_GT(files.size(), 3000u);
    // chunk and at follow the place where the next record has to be. The record is either exactly
    // there or at the start of the next chunk; a gap or a step back fails.
    uint32_t chunk = 0;
    const uint8_t* at = FilePool.ChunkAt(0);
    for (const FileRecord* f : files) {
        // A full chunk's end may be the next chunk's start (allocators that
        // place chunks back to back): the record is then in the next chunk.
        const bool inChunk = at < FilePool.ChunkAt(chunk) + kPoolChunkBytes;
        if (reinterpret_cast<const uint8_t*>(f) != at || !inChunk) {
            // The increment comes first, so the number checked is the one passed to ChunkAt on the
            // next line.
            ASSERT_LT(++chunk, FilePool.ChunkCount());
            at = FilePool.ChunkAt(chunk);
            ASSERT_EQ(reinterpret_cast<const uint8_t*>(f), at);
        }
        // Records differ in size with their names, so the next one is expected right behind this
        // one's own size.
        at += f->RecordSize();
    }
    EXPECT_EQ(chunk + 1, FilePool.ChunkCount());  // nothing else is left in the pool
}

// The last space or full stop decides. A full stop splits unless it is the first character, and a
// space means no extension. In "a.b c" the space comes last, so nothing is split; in ".." the
// second full stop splits and leaves "." with an empty extension.
TEST(SplitExtension, TheRuleOfTheLastSpaceOrFullStop) {
    struct Case {
        const char16_t* name;
        const char16_t* base;
        // Null and the empty string are different results: "plain" has no extension, "name." has
        // an empty one.
        const char16_t* extension;  // null: none
    } cases[] = {
        {u"report.doc", u"report", u"doc"}, {u"Photo.JPG", u"Photo", u"JPG"}, {u"archive.tar.gz", u"archive.tar", u"gz"},
        {u"a b.txt", u"a b", u"txt"},       {u".profile", u".profile", nullptr}, {u"a.b c", u"a.b c", nullptr},
        {u"plain", u"plain", nullptr},      {u"name.", u"name", u""},            {u"..", u".", u""},
        {u"x", u"x", nullptr},
    };
    for (const Case& c : cases) {
        const std::u16string name = c.name;
        const NameSplit split = SplitExtension(name.data(), int(name.size()));
        // Checked for names without an extension too, where the base has to be the whole name.
        EXPECT_EQ(name.substr(0, size_t(split.baseUnits)), c.base);
        EXPECT_EQ(split.hasExtension, c.extension != nullptr);
        if (c.extension) {
            // The 1 skips the full stop: "report.doc" has 6 base units, so the extension is the 3
            // units from position 7.
            EXPECT_EQ(name.substr(size_t(split.baseUnits) + 1, size_t(split.extensionUnits)), c.extension);
        }
    }
}

// A new extension gets the next free id when it is first met, so report.doc has to stay the first
// file made here for its id to be 4.
TEST_F(VolumeScan, FilesCarryBaseNamesAndExtensionIds) {
    auto v = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    // Enumerated in record order after the system files (no extensions).
    v->MakeFile(root, u"report.doc");   // first new extension: id 4
    v->MakeFile(root, u"Photo.JPG");    // folded in the table, not in the name
    v->MakeFile(root, u"setup.exe");    // built-in: id 1 and an icon slot
    v->MakeFile(root, u"name.");        // the empty extension
    v->MakeFile(root, u".profile");     // none
    // The character takes 3 bytes in the stored name. 85 of them make 255 bytes, the largest
    // length that fits one byte; 86 make 258 and need the long form.
    v->MakeFile(root, std::u16string(85, u'文') + u".txt");
    v->MakeFile(root, std::u16string(86, u'文') + u".txt");
    Mount('C', v);
    ScanVolumes();
    // Keyed by the base name without extension, so the bases used here must be unique. A lookup
    // with [] would add a null entry for a missing name, which is why count is asserted before the
    // pointers are used.
    std::map<std::u16string, const FileRecord*> byName;
    for (const FileRecord* f : Files()) byName[Decode(f->NameBytes(), f->NameLength())] = f;
    ASSERT_TRUE(byName.count(u"report"));
    EXPECT_EQ(byName[u"report"]->ExtensionId(), 4);
    EXPECT_FALSE(byName[u"report"]->HasIconSlot());
    EXPECT_EQ(std::u16string(ExtensionTable.TextOf(4)), u"doc");
    ASSERT_TRUE(byName.count(u"Photo"));
    EXPECT_EQ(std::u16string(ExtensionTable.TextOf(byName[u"Photo"]->ExtensionId())), u"jpg");
    ASSERT_TRUE(byName.count(u"setup"));
    EXPECT_EQ(byName[u"setup"]->ExtensionId(), 1);
    EXPECT_TRUE(byName[u"setup"]->HasIconSlot());
    // An executable gets room for an icon slot, but -1 shows that none has been given to it yet.
    EXPECT_EQ(byName[u"setup"]->IconSlot(), -1);
    ASSERT_TRUE(byName.count(u"name"));
    EXPECT_EQ(std::u16string(ExtensionTable.TextOf(byName[u"name"]->ExtensionId())), u"");
    ASSERT_TRUE(byName.count(u".profile"));
    // No extension is the id -1. The file "name." differs: it has a real id whose text is empty.
    EXPECT_EQ(byName[u".profile"]->ExtensionId(), -1);
    const FileRecord* short85 = byName[std::u16string(85, u'文')];
    const FileRecord* long86 = byName[std::u16string(86, u'文')];
    // These two were looked up without count, so a missing name shows as a null pointer here.
    ASSERT_TRUE(short85 && long86);
    EXPECT_FALSE(short85->IsLongName());
    EXPECT_EQ(short85->NameLength(), 255);
    EXPECT_TRUE(long86->IsLongName());
    EXPECT_EQ(long86->NameLength(), 258);
    EXPECT_TRUE(long86->IsNonAscii());
}

// The file has three names in three folders but one record number. It must appear once, under the
// first link, as the enumeration gives one record for each file and not one for each name.
TEST_F(VolumeScan, HardLinkedFileIsIndexedOnce) {
    auto v = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    const uint64_t a = v->MakeDirectory(root, u"a");
    const uint64_t b = v->MakeDirectory(root, u"b");
    const uint64_t file = v->MakeFile(a, u"shared.dll");
    v->AddHardLink(file, b, u"copy.dll");
    v->AddHardLink(file, root, u"third.dll");
    Mount('C', v);
    ScanVolumes();
    int count = 0;
    for (const FileRecord* f : Files())
        if (f->RecordNumber() == Number(file)) {
            ++count;
            EXPECT_EQ(DirPath(f->Parent()) + FileName(f), u"C:\\a\\shared.dll");
        }
    EXPECT_EQ(count, 1);
}

// The key has 27 bits for the record number, so 2^27 - 1 = 134217727 is the largest that fits.
// Larger numbers have to be refused, because cut to 27 bits they would take the key of another
// object.
TEST_F(VolumeScan, RecordNumbersBeyond27BitsAreLeftOutAndTheirChildrenOrphaned) {
    auto v = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    uint64_t far = 0;
    // 2^27 + 64 would be cut to 64: the number of the first ordinary object.
    ASSERT_EQ(v->CreateAt((uint64_t(1) << 27) + 64, root, u"far", kFileAttributeDirectory, &far), 0u);
    const uint64_t near = v->MakeDirectory(root, u"near");
    // Makes sure that near really has the number that far would be cut to; without that the
    // collision would not be tested.
    ASSERT_EQ(Number(near), 64u);
    uint64_t farFile = 0;
    ASSERT_EQ(v->CreateAt((uint64_t(1) << 27) + 65, root, u"far.txt", kFileAttributeArchive, &farFile), 0u);
    v->MakeFile(far, u"lost.txt");
    // A directory with a usable number under a parent that is left out: it stays, without a
    // parent, and so does the file inside it.
    const uint64_t sub = v->MakeDirectory(far, u"sub");
    v->MakeFile(sub, u"kept.txt");
    v->MakeFile(near, u"fine.txt");
    Mount('C', v);
    ScanReport report;
    ScanVolumes(report);
    const auto paths = Paths();
    EXPECT_TRUE(paths.count(u"C:\\near\\"));
    EXPECT_TRUE(paths.count(u"C:\\near\\fine.txt"));
    EXPECT_TRUE(paths.count(u"sub\\")) << "a directory whose parent is lost starts with its own name";
    EXPECT_TRUE(paths.count(u"sub\\kept.txt"));
    // far and far.txt are refused for their numbers, and lost.txt goes because its parent is not
    // indexed; none of the names may be left in any path.
    for (const auto& p : paths) {
        EXPECT_EQ(p.find(u"far"), std::u16string::npos);
        EXPECT_EQ(p.find(u"lost"), std::u16string::npos);
    }
    // Key 64 of volume 2 must lead to near; with cut numbers it could lead to far.
    const KeyEntry* nearEntry = DirKeyMap.Find(MakeRecordKey(2, 64));
    ASSERT_TRUE(nearEntry && nearEntry->record);
    EXPECT_EQ(Decode(nearEntry->record->NameBytes(), nearEntry->record->NameLength()), u"near");
    // The two numbers refused are far and far.txt. The one orphan is lost.txt; sub is a directory
    // and does not count as an orphan file.
    EXPECT_EQ(report.volumes[2].numbersTooLarge, 2u);
    EXPECT_EQ(report.volumes[2].orphanFiles, 1u);
    // One message for the whole volume, naming its letter and the number of objects left out,
    // instead of one for each object.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("卷C"), std::string::npos);
    EXPECT_NE(errors[0].find("有2个"), std::string::npos);
}

// Parent links come from the disk and may form anything. A cycle left in place would make every
// walk towards the root endless, so each one must be cut at one link.
TEST_F(VolumeScan, ParentCyclesAreCutAndMissingParentsLeaveNone) {
    auto device = std::make_unique<ScriptedVolume>();
    const uint32_t dir = kFileAttributeDirectory;
    device->replies = {{
        {64, 5, u"top", dir},
        {65, 66, u"ping", dir},   // 65 -> 66 -> 65
        {66, 65, u"pong", dir},
        {67, 67, u"self", dir},   // its own parent
        {68, 999, u"stray", dir}, // parent never enumerated
        {69, 65, u"in-cycle.txt", 0},
        {70, 999, u"orphan.txt", 0},
        {71, 2, u"under-a-file", dir},  // record 2 is a file, never a parent
    }};
    Mount('C', std::move(device));
    ScanReport report;
    ScanVolumes(report);
    const auto paths = Paths();
    EXPECT_TRUE(paths.count(u"C:\\top\\"));
    EXPECT_TRUE(paths.count(u"self\\"));
    EXPECT_TRUE(paths.count(u"stray\\"));
    EXPECT_TRUE(paths.count(u"under-a-file\\"));
    // Which link of the cycle is cut is left open: either ping or pong comes out on top, and the
    // other must still hang below it.
    EXPECT_TRUE(paths.count(u"ping\\") || paths.count(u"pong\\"));
    EXPECT_TRUE(paths.count(u"pong\\ping\\") || paths.count(u"ping\\pong\\"));
    // Files and directories are treated differently: a file without a parent is dropped, a
    // directory such as stray is kept under its own name.
    EXPECT_FALSE(paths.count(u"orphan.txt"));
    // One cut for the pair ping and pong and one for self. The one file counted is in-cycle.txt,
    // whose parent exists once the cycle is cut.
    EXPECT_EQ(report.volumes[2].cutCycles, 2u);
    EXPECT_EQ(report.volumes[2].orphanFiles, 1u);
    EXPECT_EQ(report.volumes[2].files, 1u);
    for (const DirRecord* d : Dirs()) {
        int steps = 0;
        // The limit ends the loop even if a cycle is left. With 7 directories in the index a
        // proper chain is far shorter than 100.
        for (const DirRecord* p = d; p && steps < 100; p = p->Parent()) ++steps;
        EXPECT_LT(steps, 100) << "every chain of parents ends";
    }
}

// Record 70 comes before 5 and 64, the root names itself as its parent, and 64 comes a second time
// under another name. The first name is kept, and the root must be neither doubled nor cut as a
// cycle.
TEST_F(VolumeScan, DuplicatesOutOfOrderRepliesAndTheRootAreHandled) {
    auto device = std::make_unique<ScriptedVolume>();
    const uint32_t dir = kFileAttributeDirectory;
    device->replies = {
        {{70, 5, u"later", dir}, {5, 5, u".", dir}, {64, 5, u"first", dir}},
        {{71, 64, u"child", dir}, {64, 5, u"again", dir}, {72, 71, u"leaf.txt", 0}},
    };
    Mount('C', std::move(device));
    ScanReport report;
    ScanVolumes(report);
    const auto paths = Paths();
    const std::set<std::u16string> expected = {u"C:\\", u"C:\\later\\", u"C:\\first\\", u"C:\\first\\child\\",
                                               u"C:\\first\\child\\leaf.txt"};
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(report.volumes[2].duplicateDirectories, 1u);
    // The root, later, first and child; the repeated 64 adds no record.
    EXPECT_EQ(DirList.RecordCount(), 4u);
    uint32_t entries = 0;
    RecordKey last = 0;
    for (uint32_t b = 0; b < DirKeyMap.BlockCount(); ++b)
        for (uint32_t s = DirKeyMap.BlockAt(b)->begin; s < DirKeyMap.BlockAt(b)->end; ++s) {
            // The first key has nothing before it to compare with. The comparison is strict, so a
            // repeated key fails as well as one out of order, either of which would upset a search
            // by key.
            if (entries++) {
                EXPECT_LT(last, DirKeyMap.BlockAt(b)->slots[s].key);
            }
            last = DirKeyMap.BlockAt(b)->slots[s].key;
        }
    EXPECT_EQ(entries, 4u);
}

// Each corrupt reply ends the volume with what came before, and the next
// volume is scanned whole.
TEST_F(VolumeScan, CorruptRepliesEndTheVolumeCleanly) {
    // arm sets one fault on the second reply, and corrupt tells whether the reply itself is
    // damaged; a call that merely fails is an ordinary error and is not expected to set
    // corruptReply.
    struct Case {
        const char* what;
        std::function<void(FaultPlan&)> arm;
        bool corrupt;
    } cases[] = {
        {"zero length", [](FaultPlan& f) { f.MutateReply(VolumeControl::kEnumUsnData, 2, CorruptRecord(1, RecordCorruption::kZeroLength)); }, true},
        {"length past end", [](FaultPlan& f) { f.MutateReply(VolumeControl::kEnumUsnData, 2, CorruptRecord(1, RecordCorruption::kLengthPastEnd)); }, true},
        {"length not aligned", [](FaultPlan& f) { f.MutateReply(VolumeControl::kEnumUsnData, 2, CorruptRecord(1, RecordCorruption::kLengthNotAligned)); }, true},
        {"length below header", [](FaultPlan& f) { f.MutateReply(VolumeControl::kEnumUsnData, 2, CorruptRecord(1, RecordCorruption::kLengthBelowHeader)); }, true},
        {"bad version", [](FaultPlan& f) { f.MutateReply(VolumeControl::kEnumUsnData, 2, CorruptRecord(1, RecordCorruption::kBadVersion)); }, true},
        {"name outside record", [](FaultPlan& f) { f.MutateReply(VolumeControl::kEnumUsnData, 2, CorruptRecord(1, RecordCorruption::kNameOutsideRecord)); }, true},
        {"odd name length", [](FaultPlan& f) { f.MutateReply(VolumeControl::kEnumUsnData, 2, CorruptRecord(1, RecordCorruption::kOddNameLength)); }, true},
        {"truncated", [](FaultPlan& f) { f.TruncateReply(VolumeControl::kEnumUsnData, 2, 100); }, true},
        {"shorter than the cursor", [](FaultPlan& f) { f.TruncateReply(VolumeControl::kEnumUsnData, 2, 4); }, true},
        {"cursor goes back", [](FaultPlan& f) {
             // Clearing the first 8 bytes sets the cursor to 0. Followed blindly, it would start
             // the enumeration again from the first record, and the scan might not end.
             f.MutateReply(VolumeControl::kEnumUsnData, 2, [](uint8_t* r, uint32_t&, uint32_t) { std::memset(r, 0, 8); });
         }, true},
        {"fails in the middle", [](FaultPlan& f) { f.FailCall(VolumeControl::kEnumUsnData, 2, kErrorFileCorrupt); }, false},
    };
    for (const Case& c : cases) {
        // The cases share one test, so each builds its own empty state here and clears it at the
        // end of the loop.
        SetUp();
        MemoryVolumeOptions options;
        // With 10 records in a reply the fault comes after a good reply and before most of the 40
        // files, so both what is kept and what is lost can be seen.
        options.maxRecordsPerEnumReply = 10;
        auto broken = std::make_shared<MemoryVolume>(options);
        auto fine = std::make_shared<MemoryVolume>();
        const uint64_t root = MemoryVolume::RootReference();
        for (int i = 0; i < 40; ++i) {
            // The letter runs through 26 values and the digit goes up after each round, so i = 0
            // gives "ba0" and i = 26 gives "ba1"; all 40 names differ.
            broken->MakeFile(root, u"b" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'0' + i / 26));
            fine->MakeFile(root, u"f" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'0' + i / 26));
        }
        c.arm(broken->Faults());
        Mount('C', broken);
        Mount('D', fine);
        ScanReport report;
        ScanVolumes(report);
        const VolumeScanReport& r = report.volumes[2];
        // The first reply (10 records) and the first record of the second stay.
        EXPECT_GE(r.files + r.directories, 11u) << c.what;
        // 13 system files and 40 made here would be 53 with nothing lost, so the total must stay
        // below that.
        EXPECT_LT(r.files, 13u + 40u) << c.what;
        if (c.corrupt) {
            EXPECT_TRUE(r.corruptReply) << c.what;
        }
        // D must have all of its 53 files: a fault on one volume may not cost the next one
        // anything.
        EXPECT_EQ(report.volumes[3].files, 40u + 13u) << c.what;
        EXPECT_TRUE(Paths().count(u"D:\\fa1")) << c.what;
        // The files kept from the broken volume need a parent too, though its enumeration never
        // reached the end.
        for (const FileRecord* f : Files()) EXPECT_NE(f->Parent(), nullptr) << c.what;
        TearDown();
    }
}

// The root is made by the scan and not taken from the enumeration, so it is there even when not
// one record was read. The error code is found in the report alone.
TEST_F(VolumeScan, VolumeWhoseFirstCallFailsShowsItsRootOnly) {
    auto v = std::make_shared<MemoryVolume>();
    v->MakeFile(MemoryVolume::RootReference(), u"a.txt");
    v->Faults().FailCall(VolumeControl::kEnumUsnData, 1, kErrorAccessDenied);
    Mount('E', v);
    ScanReport report;
    ScanVolumes(report);
    EXPECT_EQ(Paths(), (std::set<std::u16string>{u"E:\\"}));
    EXPECT_EQ(report.volumes[4].endError, kErrorAccessDenied);
    EXPECT_TRUE(errors.empty()) << "nothing is reported";
}

// The journal's position bounds nothing: an object changed after it was
// taken is enumerated too (its data changes never reach the journal
// readers, whose mask leaves them out).
TEST_F(VolumeScan, ChangesAfterNextUsnAreEnumeratedToo) {
    auto v = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    v->MakeFile(root, u"before.txt");
    const uint64_t written = v->MakeFile(root, u"written.txt");
    Mount('C', v);  // nextUsn taken here
    v->MakeFile(root, u"after.txt");
    // Writing to an old file gives its record a new USN beyond the mounted position. An
    // enumeration limited to nextUsn would leave out this file as well as after.txt.
    ASSERT_EQ(v->SetDataSize(written, 4096), 0u);
    ScanVolumes();
    EXPECT_TRUE(Paths().count(u"C:\\before.txt"));
    EXPECT_TRUE(Paths().count(u"C:\\after.txt"));
    EXPECT_TRUE(Paths().count(u"C:\\written.txt"));
}

// The slot's nextUsn is 0 here. Used as an upper limit it would leave out each file that has a
// USN, and the volume would look almost empty.
TEST_F(VolumeScan, VolumeWithoutJournalIsEnumeratedWhole) {
    auto v = std::make_shared<MemoryVolume>();
    v->MakeFile(MemoryVolume::RootReference(), u"logged.txt");  // a USN above 0
    // The handle is set directly because Mount would also fill in the journal position.
    VolumeSlots[2].volumeHandle = std::make_unique<SharedMemoryVolumeDevice>(v);  // journalId 0, nextUsn 0
    ScanVolumes();
    EXPECT_TRUE(Paths().count(u"C:\\logged.txt"));
}

// Q has index 16, and 16 * 2^27 is 2^31, the top bit of a 32-bit key. Compared as signed numbers
// its keys would be negative and sort before those of C, and searches in the key map would miss.
TEST_F(VolumeScan, SeveralVolumesKeepTheirKeysInUnsignedOrder) {
    auto c = std::make_shared<MemoryVolume>();
    auto q = std::make_shared<MemoryVolume>();
    const uint64_t root = MemoryVolume::RootReference();
    c->MakeFile(c->MakeDirectory(root, u"cdir"), u"c.txt");
    q->MakeFile(q->MakeDirectory(root, u"qdir"), u"q.txt");
    Mount('C', c);
    Mount('Q', q);  // volume 16: its keys have the top bit set
    ScanVolumes();
    EXPECT_TRUE(Paths().count(u"C:\\cdir\\c.txt"));
    EXPECT_TRUE(Paths().count(u"Q:\\qdir\\q.txt"));
    // The suffix u keeps the shift unsigned; the key is 2147483653, beyond the range of a signed
    // 32-bit integer.
    const KeyEntry* qRoot = DirKeyMap.Find((16u << 27) | 5);
    ASSERT_TRUE(qRoot && qRoot->record);
    EXPECT_EQ(DirPath(qRoot->record), u"Q:\\");
    // The index holds both volumes together, so the two expected sets are merged; an object under
    // the wrong drive letter would show up as a difference.
    std::set<std::u16string> expected = Expected('C', *c);
    for (const auto& p : Expected('Q', *q)) expected.insert(p);
    EXPECT_EQ(Paths(), expected);
}


// A device that sets the stop request while it answers a chosen call, as
// the window's close does while the worker scans.
class StoppingVolume final : public VolumeDevice {
public:
    // The stop flag is held by reference, so it is the same atomic that the test hands to
    // ScanVolumes.
    StoppingVolume(std::shared_ptr<MemoryVolume> volume, std::atomic<int>& stop, int stopAtCall)
        : volume_(std::move(volume)), stop_(stop), stopAtCall_(stopAtCall) {}
    // The calls other than EnumUsnData are passed on unchanged, so the scan sees an ordinary
    // volume.
    uint32_t GetNtfsVolumeData(NtfsVolumeData& out) override { return volume_->GetNtfsVolumeData(out); }
    uint32_t QueryUsnJournal(UsnJournalData& out) override { return volume_->QueryUsnJournal(out); }
    uint32_t CreateUsnJournal(const CreateUsnJournalData& in) override { return volume_->CreateUsnJournal(in); }
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData& in) override { return volume_->DeleteUsnJournal(in); }
    uint32_t ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t size, uint32_t& bytes) override {
        return volume_->ReadUsnJournal(in, out, size, bytes);
    }
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t size, uint32_t& bytes) override {
        return volume_->GetNtfsFileRecord(in, out, size, bytes);
    }
    uint32_t EnumUsnData(const MftEnumData& in, void* out, uint32_t size, uint32_t& bytes) override {
        // The flag is set before the reply is fetched, so that reply still comes back whole and
        // the scan can notice the request only afterwards. Counting starts at 1, so a stopAtCall_
        // of 0 is never reached.
        if (++calls == stopAtCall_) stop_ = 1;
        return volume_->EnumUsnData(in, out, size, bytes);
    }
    // Public so that the test can see how many replies were asked for.
    int calls = 0;

private:
    std::shared_ptr<MemoryVolume> volume_;
    std::atomic<int>& stop_;
    int stopAtCall_;
};

// With 100 files and 10 records in a reply the enumeration takes more than ten calls, so a stop at
// the first or third leaves plenty undone, and a scan that ignored it would be noticed by its call
// count.
TEST_F(VolumeScan, StopRequestEndsTheScanAtTheNextReplyOrStep) {
    MemoryVolumeOptions options;
    options.maxRecordsPerEnumReply = 10;
    auto v = std::make_shared<MemoryVolume>(options);
    const uint64_t root = MemoryVolume::RootReference();
    for (int i = 0; i < 100; ++i) v->MakeFile(root, u"file " + Utf8ToUtf16(std::to_string(i)) + u".txt");
    struct Case {
        const char* what;
        int stopAtCall;  // 0: never
        bool stopped;
    };
    const Case cases[] = {
        {"not asked: the whole volume", 0, false},
        {"asked during the first reply", 1, true},
        {"asked during the third reply", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty index; otherwise the files of the full scan in the first
        // case would still be there when the stopped ones are checked.
        CloseVolumes();
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        Mount('D', v);  // discovery's slot state: journal and position
        std::atomic<int> stop{0};
        auto device = std::make_unique<StoppingVolume>(v, stop, c.stopAtCall);
        // The slot takes ownership of the device two lines down, so the raw pointer serves to read
        // calls while the slot is still open.
        StoppingVolume* seen = device.get();
        // Replaces only the handle that Mount put there; the journal id and position stay in the
        // slot.
        VolumeSlots['D' - 'A'].volumeHandle = std::move(device);
        ScanReport report;
        // The return value is 0 for a stopped scan too; report.stopped is what tells the two
        // apart.
        EXPECT_EQ(ScanVolumes(report, &stop), 0);
        EXPECT_EQ(report.stopped, c.stopped);
        if (c.stopped) {
            // The reply being read is the last one asked for.
            EXPECT_EQ(seen->calls, c.stopAtCall);
            // Records were read before the stop, but none may appear in the list: a stopped scan
            // leaves no half-built file index behind.
            EXPECT_EQ(FileList.RecordCount(), 0u);
        } else {
            EXPECT_EQ(Paths(), Expected('D', *v));
        }
    }
}

}  // namespace

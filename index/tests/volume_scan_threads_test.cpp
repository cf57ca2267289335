// ScanVolumes on several threads gives the very index of the one-thread
// pass: the same lists in the same order, every record's bytes (names,
// flags, extension ids, parent handles), the same key map, extension table
// and report. Over real NTFS images, volumes whose replies break off, and
// random replies full of what a scan must reject.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/records.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "platform/memory_volume/memory_volume.h"
#include "platform/messages.h"
#include "platform/ntfs_controls.h"
#include "platform/tests/ntfs_fixtures.h"
#include "platform/usn_records.h"
#include "tests/support/image_drive.h"
#include "tests/support/memory_mount.h"

namespace {

// Everything a scan leaves behind, as bytes and numbers.
struct ScanResult {
    std::vector<std::string> dirs;   // DirList's records, in list order
    std::vector<std::string> files;  // FileList's
    std::vector<RecordKey> keys;     // DirKeyMap's, in its order
    std::vector<std::u16string> extensions;
    std::string report;

    bool operator==(const ScanResult&) const = default;
};

// Flattens the report into one string, so that a mismatch prints both sides with the differing
// number in place. A counter that is not written here is not compared.
std::string ReportText(const ScanReport& r) {
    std::ostringstream out;
    out << r.stopped;
    for (const VolumeScanReport& v : r.volumes)
        out << ' ' << v.scanned << ',' << v.directories << ',' << v.files << ',' << v.orphanFiles << ','
            << v.parentlessDirectories << ',' << v.cutCycles << ',' << v.numbersTooLarge << ',' << v.unusableNames
            << ',' << v.duplicateDirectories << ',' << v.unreadableRecords << ',' << v.replies << ',' << v.endError
            << ',' << v.corruptReply << ',' << v.outOfMemory;
    return out.str();
}

// Copies everything out of the global lists, the key map and the extension table, because the next
// Reset drops them. It has to run after ScanVolumes and before another scan starts.
ScanResult Capture(const ScanReport& report) {
    ScanResult out;
    // Blocks are walked in list order and slots from begin up to but not including end, so a
    // record placed elsewhere shows as a difference even when the set of records is the same.
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* d = DirAt(DirList.BlockAt(b), s);
            // The explicit length keeps zero bytes inside the record. Each byte up to RecordSize
            // takes part in the comparison.
            out.dirs.emplace_back(reinterpret_cast<const char*>(d), d->RecordSize());
        }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            out.files.emplace_back(reinterpret_cast<const char*>(f), f->RecordSize());
        }
    for (uint32_t b = 0; b < DirKeyMap.BlockCount(); ++b)
        for (uint32_t s = DirKeyMap.BlockAt(b)->begin; s < DirKeyMap.BlockAt(b)->end; ++s)
            out.keys.push_back(DirKeyMap.BlockAt(b)->slots[s].key);
    // An id is a position in the table, so the order in which a scan adds new extensions matters
    // and not only which ones it finds.
    for (uint32_t id = 0; id < ExtensionTable.Count(); ++id) out.extensions.push_back(ExtensionTable.TextOf(int32_t(id)));
    out.report = ReportText(report);
    return out;
}

// Serves the volumes of one case; called afresh for every scan.
using Mounter = std::function<bool(std::string& why)>;

class VolumeScanThreads : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        SetErrorSink([](const std::string&) {});
    }
    void TearDown() override {
        Reset();
        SetErrorSink(nullptr);
        SetDriveSource(std::make_unique<MappedDriveSource>());
    }
    // The extension table goes back to its built-ins too. Otherwise a scan would start with the
    // extensions an earlier one had added, and a different order of ids could go unnoticed.
    static void Reset() {
        CloseVolumes();
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
    }

    // One full round: clear the globals, mount, scan with the given number of threads, capture.
    // The volumes are mounted after Reset because Reset closes them.
    ScanResult Scan(const Mounter& mount, int threads) {
        Reset();
        std::string why;
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a failed mount the scan still runs.
        EXPECT_TRUE(mount(why)) << why;
        ScanReport report;
        ScanVolumes(report, nullptr, threads);
        return Capture(report);
    }

    // The one-thread pass against every thread count from 2 to 16.
    void ExpectSameOnAnyThreads(const char* what, const Mounter& mount, size_t leastObjects) {
        const ScanResult plain = Scan(mount, 1);
        // Two empty indexes would compare equal, so the one-thread pass must first have found at
        // least this many directories and files together.
        EXPECT_GE(plain.dirs.size() + plain.files.size(), leastObjects) << what;
        for (int threads = 2; threads <= 16; ++threads) {
            const ScanResult threaded = Scan(mount, threads);
            EXPECT_EQ(threaded.report, plain.report) << what << ", " << threads << " threads";
            EXPECT_EQ(threaded.extensions, plain.extensions) << what << ", " << threads << " threads";
            EXPECT_EQ(threaded.keys, plain.keys) << what << ", " << threads << " threads";
            // Compared as a plain truth value to keep raw record bytes out of the failure message.
            EXPECT_TRUE(threaded.dirs == plain.dirs) << what << ", " << threads << " threads: directories differ";
            EXPECT_TRUE(threaded.files == plain.files) << what << ", " << threads << " threads: files differ";
        }
    }
};

// The image is captured by value, so the mounter can serve it again for each of the 16 scans of a
// comparison.
Mounter Image(char letter, std::string image) {
    return [letter, image](std::string& why) { return test_support::ServeImageAsDrive(letter, image, why); };
}

TEST_F(VolumeScanThreads, NtfsImagesGiveTheOneThreadIndex) {
    NTFS_FIXTURE_OR_SKIP(tree, "tree", "tree.img");
    NTFS_FIXTURE_OR_SKIP(fragmented, "fragmented", "fragmented.img");
    ExpectSameOnAnyThreads("tree", Image('C', tree), 1500);
    ExpectSameOnAnyThreads("fragmented", Image('D', fragmented), 10);
    const std::string windows = ntfs_fixtures::WindowsImage();
    if (!windows.empty()) ExpectSameOnAnyThreads("Windows-made", Image('E', windows), 10);
}

// A device that answers the enumeration with replies laid out by the test.
class RepliesDevice final : public VolumeDevice {
public:
    explicit RepliesDevice(std::vector<std::vector<uint8_t>> replies) : replies_(std::move(replies)) {}

    // The controls other than the enumeration answer with an error, so the replies are the only
    // source of records.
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
    // Ignores the requested start and hands out the replies strictly in order, one for each call.
    // After the last one it reports end of file, which ends an NTFS enumeration.
    uint32_t EnumUsnData(const MftEnumData&, void* out, uint32_t outSize, uint32_t& bytes) override {
        bytes = 0;
        if (call_ >= replies_.size()) return kErrorHandleEof;
        const std::vector<uint8_t>& reply = replies_[call_++];
        if (reply.size() > outSize) return kErrorInsufficientBuffer;
        std::memcpy(out, reply.data(), reply.size());
        bytes = uint32_t(reply.size());
        return kErrorSuccess;
    }

private:
    std::vector<std::vector<uint8_t>> replies_;
    // Only moves forward, so a device serves a single scan and each mount needs a new one.
    size_t call_ = 0;
};

// Random replies: names of every kind (ASCII of both cases, ideographs,
// surrogates, zero units, spaces and full stops where extensions are cut,
// extensions longer than the table takes, empty names and names past 255
// units), directories under directories seen before or later or never,
// cycles, copies of a directory, record numbers past 27 bits, parents past
// 27 bits, and now and then a record cut short that ends the volume.
std::vector<std::vector<uint8_t>> RandomReplies(uint32_t seed, size_t records, bool breakOff,
                                                double directoryShare = 0.12) {
    // The raw generator output is used with % instead of a standard distribution, whose results
    // may differ between libraries, so the draws do not depend on the library.
    std::mt19937 random(seed);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    // Six units hold the longest piece, "Spool", and its closing zero. Appending a piece stops at
    // that zero.
    const char16_t pieces[][6] = {u"a", u"B", u"se", u"Spool", u"x", u"文件", u"报表", u" ", u".", u"..", u"\xD83D\xDE00",
                                  u"Z", u"7", u"~", u"\x00E9"};
    const char16_t* extensions[] = {u"dll", u"DLL", u"Dll", u"txt", u"exe", u"docx", u"文", u"", u"verylongextensionname",
                                    u"mui", u"xml", u"Manifest", u"cat"};
    // Numbers a parent may be drawn from. 5 is the root directory's record number on NTFS, so even
    // the first record has a parent to name.
    std::vector<uint64_t> dirNumbers = {5};
    std::vector<std::vector<uint8_t>> replies;
    // A reply opens with 8 bytes for the next cursor, and the records follow.
    std::vector<uint8_t> reply(8, 0);
    uint64_t number = 16;
    for (size_t i = 0; i < records; ++i) {
        // Usually the next number, but 5 times in 100 a step of 1 to 50, which leaves gaps between
        // record numbers.
        number += 1 + (chance(5) ? random() % 50 : 0);
        uint64_t own = number;
        if (chance(1)) own = (uint64_t(1) << 27) + random() % 1000;       // beyond the index's numbers
        if (chance(1) && dirNumbers.size() > 1) own = dirNumbers[random() % dirNumbers.size()];  // a copy
        // Drawn in ten-thousandths, so small shares work: 0.004 makes a directory of 40 draws in
        // 10000, where whole percents would round it to none.
        const bool directory = double(random() % 10000) < directoryShare * 10000;
        // The replacements below run in order and the last one that strikes wins, so a record made
        // its own parent stays so.
        uint64_t parent = dirNumbers[random() % dirNumbers.size()];
        if (chance(3)) parent = number + 1 + random() % 100;  // later, or never
        if (chance(1)) parent = (uint64_t(1) << 27) + random() % 10;
        if (chance(1)) parent = own;  // its own
        std::u16string name;
        const int parts = 1 + int(random() % 4);
        for (int p = 0; p < parts; ++p) name += pieces[random() % std::size(pieces)];
        if (!directory && chance(80)) name += std::u16string(u".") + extensions[random() % std::size(extensions)];
        // Lengths run from 250 to 269, on both sides of the 255 limit. The pieces and extensions
        // above give at most 42 units, so only this line makes overlong names.
        if (chance(1)) name.assign(size_t(250 + random() % 20), u'n');
        if (chance(1)) name.clear();
        if (chance(1) && !name.empty()) name[random() % name.size()] = 0;
        if (name.size() > 255 && chance(50)) name.resize(255);
        UsnRecordView view{};
        // The low 48 bits are the record number and the top 16 the sequence number. Record and
        // parent draw theirs separately, so a parent's sequence often differs from the one in that
        // directory's own record.
        view.fileReferenceNumber = own | (uint64_t(random() % 7) << 48);
        view.parentFileReferenceNumber = parent | (uint64_t(random() % 7) << 48);
        view.fileAttributes = directory ? kFileAttributeDirectory : (chance(10) ? 0x20u : 0x80u);
        const uint32_t size = UsnRecordSize(uint32_t(name.size()));
        // Closes the reply before a record that would not fit, and 1 time in 100 earlier, so that
        // replies end at varied places. The current record then opens the next reply.
        if (reply.size() + size > kScanReplyBytes || chance(1)) {
            const uint64_t cursor = number;
            std::memcpy(reply.data(), &cursor, 8);
            replies.push_back(reply);
            reply.assign(8, 0);
        }
        const size_t at = reply.size();
        reply.resize(at + size);
        WriteUsnRecord(reply.data() + at, view, name.data(), uint32_t(name.size()));
        // Added only after its own parent was drawn, so parents from this list were seen earlier.
        // A copied directory is added again and is drawn more often.
        if (directory && own < (uint64_t(1) << 27)) dirNumbers.push_back(own);
    }
    const uint64_t cursor = number + 1;
    std::memcpy(reply.data(), &cursor, 8);
    if (breakOff) {
        // A record whose length runs past the reply: the volume ends there.
        reply.resize(reply.size() + 8, 0);
        // The length field comes first in a record. 0xFFF8 is 65528, a multiple of 8, while only 8
        // bytes remain, so the length fails for running past the end and not for its alignment.
        const uint32_t bad = 0xFFF8;
        std::memcpy(reply.data() + reply.size() - 8, &bad, 4);
    }
    replies.push_back(reply);
    return replies;
}

// Builds a new device from the captured replies at each call, since a used one has already run to
// its end. The slot owns it; 'C' gives slot 2.
Mounter Replies(char letter, std::vector<std::vector<uint8_t>> replies) {
    return [letter, replies](std::string&) {
        VolumeSlots[letter - 'A'].volumeHandle = std::make_unique<RepliesDevice>(replies);
        return true;
    };
}

TEST_F(VolumeScanThreads, RandomRepliesGiveTheOneThreadIndex) {
    struct Case {
        uint32_t seed;
        size_t records;
        bool breakOff;
        double directoryShare;  // few directories over many numbers: no table by number
    } cases[] = {{1, 300, false, 0.12}, {2, 3000, true, 0.12},  {3, 20000, false, 0.12},
                 {4, 5, false, 0.12},   {5, 1, true, 0.12},     {6, 40000, false, 0.004}};
    // The temporary string behind c_str() lives until the whole call returns, so the label stays
    // valid through all the scans.
    for (const Case& c : cases)
        ExpectSameOnAnyThreads(("seed " + std::to_string(c.seed)).c_str(),
                               Replies('C', RandomReplies(c.seed, c.records, c.breakOff, c.directoryShare)), 2);
}

// Enough files for the links to be cut into runs, on two volumes at once.
TEST_F(VolumeScanThreads, LargeVolumesLinkedInRunsGiveTheOneThreadIndex) {
    auto replies = RandomReplies(7, 90000, false);
    // This volume breaks off in its last reply while the other ends normally, so both endings meet
    // in one scan.
    auto second = RandomReplies(8, 40000, true);
    ExpectSameOnAnyThreads(
        "two volumes",
        [&](std::string& why) { return Replies('C', replies)(why) && Replies('F', second)(why); }, 100000);
}

// Memory volumes whose enumeration breaks off in a reply, beside one that
// is whole.
TEST_F(VolumeScanThreads, BrokenRepliesGiveTheOneThreadIndex) {
    const RecordCorruption corruptions[] = {RecordCorruption::kZeroLength, RecordCorruption::kLengthPastEnd,
                                            RecordCorruption::kBadVersion, RecordCorruption::kOddNameLength};
    // Both volumes are rebuilt at every mount by the same steps in the same order, so each scan
    // reads equal contents and meets the same fault.
    for (RecordCorruption corruption : corruptions) {
        ExpectSameOnAnyThreads(
            "corrupt record",
            [corruption](std::string&) {
                MemoryVolumeOptions options;
                options.maxRecordsPerEnumReply = 50;
                auto broken = std::make_shared<MemoryVolume>(options);
                auto whole = std::make_shared<MemoryVolume>();
                const uint64_t root = MemoryVolume::RootReference();
                const uint64_t sub = broken->MakeDirectory(root, u"Sub");
                for (int i = 0; i < 400; ++i) {
                    // Every third file goes into Sub, the rest into the root. Letter and run of x
                    // together keep names distinct: 0 gives "bax.Txt", 27 gives "bbxx.Txt".
                    broken->MakeFile(i % 3 ? root : sub, u"b" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                                             std::u16string(size_t(i / 26 + 1), u'x') + u".Txt");
                    whole->MakeFile(root, u"w" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                              std::u16string(size_t(i / 26 + 1), u'y') + u".dll");
                }
                // With at most 50 records in a reply, the 400 files need at least 8 replies, so
                // the damage falls in the middle, with good replies before it and more after it.
                broken->Faults().MutateReply(VolumeControl::kEnumUsnData, 3, CorruptRecord(7, corruption));
                test_support::MountMemoryVolume('C', broken);
                test_support::MountMemoryVolume('D', whole);
                return true;
            },
            100);
    }
}

}  // namespace

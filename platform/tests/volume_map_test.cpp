// The mapped drive source: volume map entries, images and other backends
// under chosen letters, answered at the level of the Win32 drive calls.
#include <gtest/gtest.h>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/tests/ntfs_fixtures.h"
#include "platform/volume_map.h"

using namespace ntfs_fixtures;

namespace {

// Runs first in its process: with nothing set, the drives are the
// machine's own, and outside Windows the machine has none.
TEST(VolumeMap, NothingSetMeansTheMachinesDrives) {
    // The non-zero first unit makes the check of buffer[0] mean something: it can only pass if the
    // call writes a terminator even when it has no drive to list.
    char16_t buffer[8] = {u'x'};
    EXPECT_EQ(Drives().LogicalDriveStrings(buffer, 8), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(Drives().DriveType(u"E:\\"), kDriveNoRootDir);
}

// An entry is a letter, '=', an image and an optional label. The first comma ends the image, so
// later commas belong to the label, and a "#2" or "@1048576" suffix stays in the image text. A
// lower-case letter comes back in upper case.
TEST(VolumeMap, Entries) {
    struct Case {
        const char* text;
        bool good;
        char letter;
        const char* image;
        // Tells an empty label from none: "F=disk.img@1048576," has one, "C=c.img" has not, though
        // both leave the label text empty.
        bool hasLabel;
        const char* label;
    } cases[] = {
        {"C=c.img", true, 'C', "c.img", false, ""},
        {"d=/dev/sdb1", true, 'D', "/dev/sdb1", false, ""},
        {"E=disk.img#2,数据", true, 'E', "disk.img#2", true, "数据"},
        {"F=disk.img@1048576,", true, 'F', "disk.img@1048576", true, ""},
        {"G=a.img,Label, with comma", true, 'G', "a.img", true, "Label, with comma"},
        {"1=c.img", false, 0, "", false, ""},
        {"C:c.img", false, 0, "", false, ""},
        {"C=", false, 0, "", false, ""},
        {"C=,label", false, 0, "", false, ""},
        {"", false, 0, "", false, ""},
    };
    for (const Case& c : cases) {
        VolumeMapEntry entry;
        std::string message;
        ASSERT_EQ(ParseVolumeMapEntry(c.text, entry, message), c.good) << c.text;
        // A refused entry must explain itself in the message; its other fields are not checked.
        if (!c.good) {
            EXPECT_FALSE(message.empty());
            continue;
        }
        EXPECT_EQ(entry.letter, c.letter);
        EXPECT_EQ(entry.image, c.image);
        EXPECT_EQ(entry.hasLabel, c.hasLabel);
        EXPECT_EQ(entry.label, c.label);
    }
}

// A stand-in backend, to show any VolumeDevice plugs in.
class FixedDataVolume final : public VolumeDevice {
public:
    // 512 differs from the 4096 that the fixture image reports, so the cluster size shows which
    // backend answered.
    uint32_t GetNtfsVolumeData(NtfsVolumeData& out) override {
        out = NtfsVolumeData{};
        out.bytesPerCluster = 512;
        return 0;
    }
    uint32_t QueryUsnJournal(UsnJournalData&) override { return kErrorJournalNotActive; }
    uint32_t CreateUsnJournal(const CreateUsnJournalData&) override { return 0; }
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData&) override { return 0; }
    uint32_t EnumUsnData(const MftEnumData&, void*, uint32_t, uint32_t&) override { return kErrorHandleEof; }
    uint32_t ReadUsnJournal(const ReadUsnJournalData&, void*, uint32_t, uint32_t&) override { return 0; }
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput&, void*, uint32_t, uint32_t&) override { return 0; }
};

TEST(VolumeMap, ImagesAndOtherBackendsUnderLetters) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    MappedDriveSource source;
    std::string message;
    // Empty entries, here from ";;" and the trailing ';', are passed over. D gets no label and the
    // lower-case c gets one, which the label checks below rely on.
    ASSERT_EQ(source.AddMap("D=" + image + ";;c=" + image + ",系统;", message), kErrorSuccess) << message;
    source.AddVolume('F', [](uint32_t& error) -> std::unique_ptr<VolumeDevice> {
        error = 0;
        return std::make_unique<FixedDataVolume>();
    }, u"Memory");
    // The opener of G always fails, yet the drive is still listed and still answers for its type
    // and file system; only OpenVolume reports the error.
    source.AddVolume('G', [](uint32_t& error) -> std::unique_ptr<VolumeDevice> {
        error = kErrorAccessDenied;
        return nullptr;
    }, u"", kDriveRemovable, u"FAT32");

    char16_t strings[105];
    const uint32_t units = source.LogicalDriveStrings(strings, 105);
    // Each of the four roots takes three characters and a zero, so 4 * 4 = 16; the zero that
    // closes the whole list is not counted.
    EXPECT_EQ(units, 16u);
    // The explicit length of 17 takes in the inner zeros and the closing one. The letters come out
    // in alphabetical order, although D was added before C.
    EXPECT_EQ(std::u16string(strings, 17), std::u16string(u"C:\\\0D:\\\0F:\\\0G:\\\0\0", 17));
    // 16 units would hold the four strings but not the closing zero, and the size needed does
    // count it.
    EXPECT_EQ(source.LogicalDriveStrings(strings, 16), 17u);  // too small: the size needed

    EXPECT_EQ(source.DriveType(u"C:\\"), kDriveFixed);
    EXPECT_EQ(source.DriveType(u"g:\\"), kDriveRemovable);
    EXPECT_EQ(source.DriveType(u"E:\\"), kDriveNoRootDir);

    char16_t label[32], fs[8];
    ASSERT_TRUE(source.VolumeInformation(u"D:\\", label, 32, fs, 8));
    EXPECT_EQ(std::u16string(label), u"fixture");  // the image's own $Volume name
    EXPECT_EQ(std::u16string(fs), u"NTFS");
    ASSERT_TRUE(source.VolumeInformation(u"C:\\", label, 32, fs, 8));
    EXPECT_EQ(std::u16string(label), u"系统");
    // Four units leave room for three characters and the terminator.
    ASSERT_TRUE(source.VolumeInformation(u"D:\\", label, 4, fs, 8));
    EXPECT_EQ(std::u16string(label), u"fix");  // cut to the buffer
    // "NTFS" needs five units with its terminator. Unlike the label, a file system name that does
    // not fit fails the call.
    EXPECT_FALSE(source.VolumeInformation(u"D:\\", label, 32, fs, 4));
    EXPECT_FALSE(source.VolumeInformation(u"E:\\", label, 32, fs, 8));
    ASSERT_TRUE(source.VolumeInformation(u"G:\\", label, 32, fs, 8));
    EXPECT_EQ(std::u16string(fs), u"FAT32");

    // Starts at a value no success gives, so the zero below proves that OpenVolume set it.
    uint32_t error = 99;
    auto d = source.OpenVolume('D', error);
    ASSERT_TRUE(d);
    EXPECT_EQ(error, 0u);
    NtfsVolumeData data;
    ASSERT_EQ(d->GetNtfsVolumeData(data), 0u);
    EXPECT_EQ(data.bytesPerCluster, 4096u);
    auto f = source.OpenVolume('f', error);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->GetNtfsVolumeData(data), 0u);
    EXPECT_EQ(data.bytesPerCluster, 512u);
    EXPECT_FALSE(source.OpenVolume('G', error));
    // The opener's own code reaches the caller, while a letter that was never added gives
    // kErrorFileNotFound.
    EXPECT_EQ(error, kErrorAccessDenied);
    EXPECT_FALSE(source.OpenVolume('E', error));
    EXPECT_EQ(error, kErrorFileNotFound);

    // Two handles of one drive share its journal, as on Windows.
    auto d2 = source.OpenVolume('D', error);
    // d2 was opened before this call, so it sees the journal only if both handles use the same
    // state, not a copy taken on opening.
    ASSERT_EQ(d->CreateUsnJournal({0x800000, 0x100000}), 0u);
    UsnJournalData journal;
    EXPECT_EQ(d2->QueryUsnJournal(journal), 0u);
    // Another letter of the same image file is another volume.
    auto c = source.OpenVolume('C', error);
    EXPECT_EQ(c->QueryUsnJournal(journal), kErrorJournalNotActive);
}

TEST(VolumeMap, BadMapsSayWhatIsWrong) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    struct Case {
        std::string map;
        uint32_t error;
        // A fragment the message must contain; the rest of its wording is free to change.
        const char* says;
    } cases[] = {
        {"C=" + BuildDir() + "/missing.img", kErrorFileNotFound, "no such file"},
        {"C=" + image + ";Dx" + image, kErrorInvalidParameter, "LETTER=IMAGE"},
        {"C=" + std::string(LUMIDEX_SOURCE_DIR) + "/CMakeLists.txt", kErrorUnrecognizedVolume, "no NTFS volume"},
    };
    for (const Case& c : cases) {
        // A new source for each case, since all of them use the letter C. In the second case the
        // first entry is good, and the bad one after it still fails the call.
        MappedDriveSource source;
        std::string message;
        EXPECT_EQ(source.AddMap(c.map, message), c.error) << c.map;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}

TEST(VolumeMap, SetDriveSourceReplacesTheDrives) {
    auto source = std::make_unique<MappedDriveSource>();
    source->AddVolume('Q', [](uint32_t& error) -> std::unique_ptr<VolumeDevice> {
        error = 0;
        return std::make_unique<FixedDataVolume>();
    }, u"Q");
    // Ownership moves here, so volumes are added beforehand. The new source stays in place for the
    // rest of the process, which is why the test of the machine's own drives has to run earlier.
    SetDriveSource(std::move(source));
    EXPECT_EQ(Drives().DriveType(u"Q:\\"), kDriveFixed);
    uint32_t error = 0;
    EXPECT_TRUE(Drives().OpenVolume('Q', error));
}

}  // namespace

// Finding the NTFS volume in a whole-disk image: MBR (with extended
// partitions), GPT, an explicit byte offset or partition number.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/ntfs_image/partition_table.h"
#include "platform/tests/ntfs_fixtures.h"

using namespace ntfs_fixtures;
using ntfs_image::ImageSpec;
using ntfs_image::ParseImageSpec;

namespace {

// Writes through a raw pointer with no bounds check, so at + 4 must lie within b (at + 8 for Put64
// below).
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { ntfs::Store32(b.data() + at, v); }
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { ntfs::Store64(b.data() + at, v); }

// Despite its name, sectorOffset is in bytes: 0 for the MBR, or a sector number times 512 for a
// record inside an extended partition. The table starts at byte 446 with 16 bytes per entry, so
// slot 1 sits at 462, its type at 466, its start at 470 and its length at 474. Slots run from 0 to
// 3; a fifth would land on the 55 AA signature at 510. The other bytes of the entry keep what they
// had.
void MbrEntry(std::vector<uint8_t>& disk, size_t sectorOffset, int slot, uint8_t type, uint32_t start,
              uint32_t sectors) {
    const size_t at = sectorOffset + 446 + 16 * size_t(slot);
    disk[at + 4] = type;
    Put32(disk, at + 8, start);
    Put32(disk, at + 12, sectors);
    disk[sectorOffset + 510] = 0x55;
    disk[sectorOffset + 511] = 0xAA;
}

// Builds whole-disk images in memory around one small NTFS volume. A test calls DiskWith, patches
// partition entries into the result, saves it with Write and then tries specs on it through Open.
// Changes made to the bytes after Write need another Write under a new name.
class Disks : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        const std::string path = MakeImage("tiny", "tiny.img", why);
        // Skipping here also keeps the test body from running, so the tests can count on volume_
        // being filled.
        if (path.empty()) GTEST_SKIP() << why;
        std::ifstream in(path, std::ios::binary);
        volume_.assign(std::istreambuf_iterator<char>(in), {});
        sectors_ = uint32_t(volume_.size() / 512);
    }

    // A disk with the volume at each of the given sectors.
    std::vector<uint8_t> DiskWith(const std::vector<uint32_t>& starts) {
        uint32_t end = 0;
        for (uint32_t s : starts) end = std::max(end, s + sectors_);
        // The vector starts zeroed, so every sector outside the copies reads as empty until a test
        // writes a table there. The 2048 spare sectors keep the disk longer than its last volume.
        std::vector<uint8_t> disk(size_t(end + 2048) * 512);
        for (uint32_t s : starts) std::copy(volume_.begin(), volume_.end(), disk.begin() + size_t(s) * 512);
        return disk;
    }

    std::string Write(const std::vector<uint8_t>& disk, const std::string& name) {
        // The process id keeps tests running in parallel processes from overwriting each other's
        // disks.
        const std::string path = BuildDir() + "/" + name + "-" + std::to_string(getpid()) + ".img";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(disk.data()), std::streamsize(disk.size()));
        written_.push_back(path);
        return path;
    }

    void TearDown() override {
        for (const std::string& p : written_) std::remove(p.c_str());
    }

    // Opens spec; returns the error and the volume's offset.
    uint32_t Open(const std::string& spec, uint64_t& offset, std::string& message) {
        std::shared_ptr<ImageVolumeState> state;
        const uint32_t error = ImageVolumeState::Open(spec, state, message);
        // On failure the offset is all ones, so it cannot be mistaken for a volume at byte 0.
        offset = error == kErrorSuccess ? state->Image().VolumeOffset() : ~0ull;
        if (error == kErrorSuccess) {
            // A successful open is not enough: listing more than 30 entries shows that the volume
            // can really be read from the offset found.
            NtfsImageVolume device(state);
            uint32_t end = 0;
            EXPECT_GT(Enumerate(device, 4096, end).size(), 30u) << spec;
        }
        return error;
    }

    std::vector<uint8_t> volume_;
    uint32_t sectors_ = 0;
    std::vector<std::string> written_;
};

TEST(ImageSpec, Suffixes) {
    struct Case {
        const char* text;
        const char* path;
        bool hasOffset;
        uint64_t offset;
        uint32_t partition;
    } cases[] = {
        {"c.img", "c.img", false, 0, 0},
        {"c.img@1048576", "c.img", true, 1048576, 0},
        {"c.img@0x100000", "c.img", true, 0x100000, 0},
        {"c.img#2", "c.img", false, 0, 2},
        {"/dev/sdb", "/dev/sdb", false, 0, 0},
        {"we@ird.img", "we@ird.img", false, 0, 0},    // not a number: part of the name
        {"disk#0", "disk#0", false, 0, 0},            // partitions count from 1
        {"disk@", "disk@", false, 0, 0},
        {"disk@99999999999999999999999", "disk@99999999999999999999999", false, 0, 0},  // overflows
        {"a@1#2", "a@1", false, 0, 2},
    };
    // Only the last suffix is split off: "a@1#2" gives partition 2 and leaves "@1" in the path,
    // with no offset set.
    for (const Case& c : cases) {
        const ImageSpec spec = ParseImageSpec(c.text);
        EXPECT_EQ(spec.path, c.path) << c.text;
        EXPECT_EQ(spec.hasOffset, c.hasOffset) << c.text;
        EXPECT_EQ(spec.offset, c.offset) << c.text;
        EXPECT_EQ(spec.partition, c.partition) << c.text;
    }
}

TEST_F(Disks, MbrWithOneNtfsPartitionJustWorks) {
    auto disk = DiskWith({2048});
    MbrEntry(disk, 0, 0, 0x07, 2048, sectors_);
    const std::string path = Write(disk, "mbr1");
    uint64_t offset = 0;
    std::string message;
    EXPECT_EQ(Open(path, offset, message), kErrorSuccess) << message;
    EXPECT_EQ(offset, 2048u * 512);
    EXPECT_EQ(Open(path + "#1", offset, message), kErrorSuccess) << message;
    // The same place as the partition: sector 2048 times 512 is 1048576. One byte further, below,
    // no boot sector lines up.
    EXPECT_EQ(Open(path + "@1048576", offset, message), kErrorSuccess) << message;
    EXPECT_EQ(offset, 1048576u);
    EXPECT_EQ(Open(path + "#2", offset, message), kErrorUnrecognizedVolume);
    EXPECT_NE(message.find("1 NTFS partition"), std::string::npos) << message;
    EXPECT_EQ(Open(path + "@0", offset, message), kErrorUnrecognizedVolume);  // the MBR is no boot sector
    EXPECT_EQ(Open(path + "@1048577", offset, message), kErrorUnrecognizedVolume);
}

TEST_F(Disks, TwoNtfsPartitionsNeedANumber) {
    // Leaves 2048 empty sectors between the end of the first volume and the start of the second.
    const uint32_t second = 2048 + sectors_ + 2048;
    auto disk = DiskWith({2048, second});
    MbrEntry(disk, 0, 0, 0x07, 2048, sectors_);
    MbrEntry(disk, 0, 1, 0x0B, 1, 1);  // a FAT32 entry pointing at no NTFS volume
    MbrEntry(disk, 0, 2, 0x07, second, sectors_);
    const std::string path = Write(disk, "mbr2");
    uint64_t offset = 0;
    std::string message;
    EXPECT_EQ(Open(path, offset, message), kErrorUnrecognizedVolume);
    EXPECT_NE(message.find("#N"), std::string::npos) << message;
    // The number counts NTFS volumes, not table slots: the FAT32 entry in slot 1 is passed over,
    // so #2 is the volume from slot 2.
    EXPECT_EQ(Open(path + "#2", offset, message), kErrorSuccess) << message;
    EXPECT_EQ(offset, uint64_t(second) * 512);
    EXPECT_EQ(Open(path + "#1", offset, message), kErrorSuccess) << message;
    EXPECT_EQ(offset, 2048u * 512);
}

TEST_F(Disks, LogicalPartitionInAnExtendedOne) {
    const uint32_t extended = 4096;
    auto disk = DiskWith({extended + 2048});
    MbrEntry(disk, 0, 0, 0x0F, extended, sectors_ + 2048);
    MbrEntry(disk, size_t(extended) * 512, 0, 0x07, 2048, sectors_);  // relative to its own record
    MbrEntry(disk, size_t(extended) * 512, 1, 0x05, 0, 0);             // no next link
    const std::string path = Write(disk, "ext");
    uint64_t offset = 0;
    std::string message;
    EXPECT_EQ(Open(path, offset, message), kErrorSuccess) << message;
    // 4096 + 2048 is sector 6144, byte 3145728.
    EXPECT_EQ(offset, uint64_t(extended + 2048) * 512);

    // A chain whose link points back at itself ends.
    MbrEntry(disk, size_t(extended) * 512, 1, 0x05, 1, 1);
    // This second record sits at sector 4097, so a relative start of 2047 gives 6144 again, the
    // same volume. Its own link, next, counts from the extended partition's start: 4096 + 1 is
    // 4097, itself.
    MbrEntry(disk, size_t(extended + 1) * 512, 0, 0x07, 2047, sectors_);
    MbrEntry(disk, size_t(extended + 1) * 512, 1, 0x05, 1, 1);
    const std::string looping = Write(disk, "ext-loop");
    EXPECT_EQ(Open(looping, offset, message), kErrorUnrecognizedVolume);  // two entries, one volume twice
}

TEST_F(Disks, GptDisk) {
    auto disk = DiskWith({2048});
    MbrEntry(disk, 0, 0, 0xEE, 1, 0xFFFFFFFF);
    std::memcpy(disk.data() + 512, "EFI PART", 8);
    // Header fields: where the entry array starts, then the number of entries and the size of
    // each. No checksum is filled in, and the open is still expected to succeed.
    Put64(disk, 512 + 0x48, 2);   // entries at LBA 2
    Put32(disk, 512 + 0x50, 128);
    Put32(disk, 512 + 0x54, 128);
    const size_t entry = 1024 + 128;  // the second slot; the first is unused
    disk[entry] = 0xA2;               // a basic-data type GUID starts A2 A0 D0 EB
    Put64(disk, entry + 32, 2048);
    // The last sector is inclusive, hence the minus one.
    Put64(disk, entry + 40, 2048 + sectors_ - 1);
    const std::string path = Write(disk, "gpt");
    uint64_t offset = 0;
    std::string message;
    EXPECT_EQ(Open(path, offset, message), kErrorSuccess) << message;
    EXPECT_EQ(offset, 2048u * 512);
}

}  // namespace

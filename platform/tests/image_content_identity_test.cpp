// The journal an image without one of its own is given stands for the
// image's contents: the same at every open of the unchanged image, another
// once it was written, so that a saved index is current exactly as long as
// the image has not changed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ntfs_image/content_identity.h"
#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/tests/ntfs_fixtures.h"

using namespace ntfs_fixtures;
using namespace ntfs;
using namespace little_endian;

namespace {

// The id discovery records: create, then query, as on a live volume.
uint64_t JournalIdAtDiscovery(const std::shared_ptr<ImageVolumeState>& state) {
    NtfsImageVolume volume(state);
    UsnJournalData journal{};
    EXPECT_EQ(volume.CreateUsnJournal({0x800000, 0x100000}), kErrorSuccess);
    EXPECT_EQ(volume.QueryUsnJournal(journal), kErrorSuccess);
    return journal.usnJournalId;
}

std::string CopyOf(const std::string& image, const char* name) {
    const std::string copy = BuildDir() + "/" + name;
    int status = 0;
    RunShell("cp " + Quote(image) + " " + Quote(copy), status);
    EXPECT_EQ(status, 0);
    return copy;
}

// Bytes in memory: a source with no modification time, as a block device.
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    uint64_t ReadAt(uint64_t offset, void* out, uint64_t length) const override {
        if (offset >= bytes_.size()) return 0;
        const uint64_t n = std::min<uint64_t>(length, bytes_.size() - offset);
        std::memcpy(out, bytes_.data() + offset, size_t(n));
        return n;
    }

private:
    std::vector<uint8_t> bytes_;
};

uint64_t IdOfBytes(std::vector<uint8_t> bytes) {
    std::shared_ptr<const ntfs_image::NtfsImage> image;
    std::string message;
    EXPECT_EQ(ntfs_image::NtfsImage::OpenBytes(std::make_unique<MemoryBytes>(std::move(bytes)), "memory", false, 0, 0,
                                               image, message),
              kErrorSuccess)
        << message;
    if (!image) return 0;
    std::shared_ptr<ImageVolumeState> state;
    EXPECT_EQ(ImageVolumeState::FromImage(image, state), kErrorSuccess);
    return JournalIdAtDiscovery(state);
}

TEST(ImageContentIdentity, AnUnchangedImageGetsTheSameJournalAtEveryOpen) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    const std::string copy = CopyOf(image, "identity-same.img");
    int status = 0;
    RunShell("touch -d '2020-02-02 02:02:02' " + Quote(copy), status);
    const uint64_t first = JournalIdAtDiscovery(OpenState(copy));
    EXPECT_NE(first, 0u);
    EXPECT_EQ(JournalIdAtDiscovery(OpenState(copy)), first);
    // Another file with the same bytes and time is the same contents.
    const std::string twin = CopyOf(copy, "identity-twin.img");
    RunShell("touch -r " + Quote(copy) + " " + Quote(twin), status);
    EXPECT_EQ(JournalIdAtDiscovery(OpenState(twin)), first);
}

TEST(ImageContentIdentity, AWrittenImageGetsAnotherJournal) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    const std::string copy = CopyOf(image, "identity-written.img");
    int status = 0;
    RunShell("touch -d '2020-02-02 02:02:02' " + Quote(copy), status);
    const uint64_t before = JournalIdAtDiscovery(OpenState(copy));
    // Any write moves the modification time; the same bytes at another
    // time count as changed, never the other way round.
    RunShell("touch -d '2020-02-02 02:02:03' " + Quote(copy), status);
    EXPECT_NE(JournalIdAtDiscovery(OpenState(copy)), before);
}

TEST(ImageContentIdentity, WithoutAModificationTimeTheMftIsHashed) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    std::ifstream in(image, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1u << 20);
    const uint64_t id = IdOfBytes(bytes);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(IdOfBytes(bytes), id);

    const uint64_t cluster = uint64_t(Load16(bytes.data() + 0x0B)) * bytes[0x0D];
    const uint64_t mft = Load64(bytes.data() + kBootMftLcn) * cluster;
    std::vector<uint8_t> renamed = bytes;
    renamed[size_t(mft + 64 * 1024 + 700)] ^= 0x20;  // inside record 64, the first user file's
    EXPECT_NE(IdOfBytes(renamed), id);
    // Data outside the $MFT (file contents) does not make an index stale.
    std::vector<uint8_t> contents = bytes;
    contents[contents.size() - 4096] ^= 1;
    EXPECT_EQ(IdOfBytes(contents), id);
}

TEST(ImageContentIdentity, ARecreatedJournalStillGetsANewId) {
    NTFS_FIXTURE_OR_SKIP(image, "tiny", "tiny.img");
    auto state = OpenState(image);
    ASSERT_TRUE(state);
    NtfsImageVolume volume(state);
    const uint64_t first = JournalIdAtDiscovery(state);
    ASSERT_EQ(volume.DeleteUsnJournal({first, kUsnDeleteFlagDelete, 0}), kErrorSuccess);
    EXPECT_NE(JournalIdAtDiscovery(state), first);
}

}  // namespace

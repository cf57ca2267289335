// The NTFS image reader on this platform (Linux, or the Windows build under
// Wine) gives exactly the enumeration that the Linux suite checked against
// sleuthkit and libfsntfs and saved beside each image (IMAGE.listing). The
// images and listings are made by the Linux suites; without them this suite
// skips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/tests/ntfs_listing.h"
#include "platform/volume_map.h"

using namespace ntfs_fixtures;

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the Linux suites leave their images: this build's fixtures, or the
// Linux build's beside it. A listing older than its image (remade since)
// does not count.
std::string FindFixture(const std::string& name) {
    for (const std::string& dir : {std::string(LUMIDEX_BINARY_DIR) + "/fixtures",
                                  std::string(LUMIDEX_SOURCE_DIR) + "/build/linux/fixtures"}) {
        const std::filesystem::path image = dir + "/" + name;
        const std::filesystem::path listing = dir + "/" + name + ".listing";
        std::error_code e1, e2;
        const auto imageTime = std::filesystem::last_write_time(image, e1);
        const auto listingTime = std::filesystem::last_write_time(listing, e2);
        if (!e1 && !e2 && listingTime >= imageTime) return image.string();
    }
    return "";
}

TEST(NtfsImage, SameEnumerationAsTheCheckedListing) {
    int checked = 0;
    for (const char* name : {"tree.img", "fragmented.img", "bigcluster.img", "win10-ptrn-disk.raw"}) {
        const std::string image = FindFixture(name);
        if (image.empty()) continue;
        SCOPED_TRACE(image);
        // Through the drive source, as the program opens its volumes.
        MappedDriveSource drives;
        VolumeMapEntry entry;
        std::string message;
        ASSERT_TRUE(ParseVolumeMapEntry("C=" + image, entry, message)) << message;
        ASSERT_EQ(drives.AddImage(entry, message), kErrorSuccess) << message;
        uint32_t error = 0;
        std::unique_ptr<VolumeDevice> volume = drives.OpenVolume('C', error);
        ASSERT_TRUE(volume);
        const std::vector<Entry> entries = Enumerate(*volume, 0x80008, error);
        EXPECT_EQ(error, kErrorHandleEof);
        EXPECT_EQ(ListingText(entries), ReadText(image + ".listing"));
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no checked images yet: run the Linux suite ntfs_image_enum_test first";
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/ntfs_controls.h"

namespace {

// Under Wine the build folder is reached through drive Z:, so this runs
// the Win32 backend on real files as well as the POSIX one.
std::string TestPath(const std::string& name) { return std::string(LUMIDEX_BINARY_DIR) + "/" + name; }

TEST(FileIo, RoundTripWithAChineseName) {
    const std::string path = TestPath("file_io_\xe6\x96\x87\xe6\xa1\xa3.bin");  // 文档
    std::vector<uint8_t> bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(WriteWholeFile(path, bytes.data(), bytes.size()), kErrorSuccess);
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadWholeFile(path, bytes.size(), back), kErrorSuccess);
    EXPECT_EQ(back, bytes);
    // Rewriting truncates.
    ASSERT_EQ(WriteWholeFile(path, "ab", 2), kErrorSuccess);
    ASSERT_EQ(ReadWholeFile(path, 100, back), kErrorSuccess);
    EXPECT_EQ(back, (std::vector<uint8_t>{'a', 'b'}));
    ASSERT_EQ(WriteWholeFile(path, nullptr, 0), kErrorSuccess);
    ASSERT_EQ(ReadWholeFile(path, 100, back), kErrorSuccess);
    EXPECT_TRUE(back.empty());
}

TEST(FileIo, FailuresGiveWin32Codes) {
    std::vector<uint8_t> back{1, 2, 3};
    EXPECT_EQ(ReadWholeFile(TestPath("file_io_missing.bin"), 100, back), kErrorFileNotFound);
    EXPECT_TRUE(back.empty());
    const std::string path = TestPath("file_io_big.bin");
    ASSERT_EQ(WriteWholeFile(path, "0123456789", 10), kErrorSuccess);
    EXPECT_EQ(ReadWholeFile(path, 9, back), kErrorFileCorrupt);  // over the limit: not read
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(ReadWholeFile(path, 10, back), kErrorSuccess);
    const uint32_t error = WriteWholeFile(TestPath("no_such_folder/x.bin"), "x", 1);
    EXPECT_TRUE(error == kErrorPathNotFound || error == kErrorFileNotFound) << error;
}

}  // namespace

// The folder lock between saves: one holder at a time, a bounded wait that
// ends in a clear error, the lock gone with its holder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/folder_lock.h"
#include "platform/ntfs_controls.h"

namespace {

std::string TestFolder() {
    const std::string folder = std::string(LUMIDEX_BINARY_DIR) + "/folder-lock-test";
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(FolderLock, OneHolderAtATime) {
    const std::string folder = TestFolder();
    {
        FolderLock first;
        ASSERT_EQ(first.Acquire(folder, 0), 0u);
        EXPECT_TRUE(first.Held());
        FolderLock second;  // another opener: as another process would be
        EXPECT_EQ(second.Acquire(folder, 0), kErrorTimeout);
        EXPECT_EQ(second.Acquire(folder, 60), kErrorTimeout);  // waited, then told
        EXPECT_FALSE(second.Held());
    }
    FolderLock again;
    EXPECT_EQ(again.Acquire(folder, 0), 0u);  // the first holder's end freed it
}

TEST(FolderLock, AMissingFolderIsAnErrorNotAWait) {
    FolderLock lock;
    const uint32_t error = lock.Acquire(TestFolder() + "/no such folder", 10000);
    EXPECT_TRUE(error == kErrorPathNotFound || error == kErrorFileNotFound) << error;
    EXPECT_FALSE(lock.Held());
}

}  // namespace

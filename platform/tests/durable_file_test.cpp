// The calls an atomic save is made of, on the POSIX backend and (under
// Wine) on the Win32 one: replace-by-rename over an existing file, flush,
// removal of a missing file, and the Win32 codes of the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/durable_file.h"
#include "platform/ntfs_controls.h"

namespace {

// An empty name gives the build folder itself, with a trailing slash, which one check below relies
// on.
std::string TestPath(const std::string& name) { return std::string(LUMIDEX_BINARY_DIR) + "/" + name; }

// Returns the first error met. A failed write skips the flush but still closes the file; a failed
// create returns at once, before there is a file to close.
uint32_t WriteText(const std::string& path, const std::string& text) {
    FileHandle file;
    uint32_t error = CreateFileForWrite(path, file);
    if (error) return error;
    error = WriteFileBytes(file, text.data(), static_cast<uint32_t>(text.size()));
    if (!error) error = FlushFile(file);
    CloseFile(file);
    return error;
}

// Any failure to open gives the text "<missing>", while a failed size query gives an empty string.
// The final resize cuts the text to the bytes that really came.
std::string ReadText(const std::string& path) {
    FileHandle file;
    if (OpenFileForRead(path, file)) return "<missing>";
    uint64_t size = 0;
    std::string text;
    if (GetFileByteSize(file, size) == 0) {
        text.resize(static_cast<size_t>(size));
        uint32_t read = 0;
        ReadFileBytes(file, text.data(), static_cast<uint32_t>(size), read);
        text.resize(read);
    }
    CloseFile(file);
    return text;
}

TEST(DurableFile, ReplaceSwapsContentsWhole) {
    const std::string target = TestPath("durable_\xe7\xb4\xa2\xe5\xbc\x95.db");  // 索引
    // The temporary sits beside the target, so the rename stays within one file system; a POSIX
    // rename cannot cross from one to another.
    const std::string temporary = target + ".tmp";
    ASSERT_EQ(WriteText(target, "old contents"), kErrorSuccess);
    ASSERT_EQ(WriteText(temporary, "new"), kErrorSuccess);
    ASSERT_EQ(ReplaceFileWith(temporary, target), kErrorSuccess);
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_FALSE(FileExists(temporary));
    EXPECT_TRUE(FileExists(target));
    // Creating truncates.
    ASSERT_EQ(WriteText(target, "x"), kErrorSuccess);
    EXPECT_EQ(ReadText(target), "x");
    ASSERT_EQ(RemoveFileIfPresent(target), kErrorSuccess);
    EXPECT_FALSE(FileExists(target));
}

TEST(DurableFile, FailuresAreWin32Codes) {
    const std::string missing = TestPath("durable_missing.db");
    // Clears what an earlier run may have left, so that the open below really meets a missing
    // file. The result does not matter here.
    RemoveFileIfPresent(missing);
    FileHandle file;
    const uint32_t error = OpenFileForRead(missing, file);
    EXPECT_TRUE(IsFileNotFoundError(error)) << error;
    EXPECT_EQ(RemoveFileIfPresent(missing), kErrorSuccess);  // not there: no error
    EXPECT_NE(ReplaceFileWith(missing, TestPath("durable_other.db")), kErrorSuccess);
    EXPECT_NE(CreateFileForWrite(TestPath("no-such-folder/x.db"), file), kErrorSuccess);
    EXPECT_FALSE(FileExists(TestPath("")));  // a folder is not a file
}

TEST(DurableFile, ShortReadReportsWhatCame) {
    const std::string path = TestPath("durable_short.db");
    ASSERT_EQ(WriteText(path, "abc"), kErrorSuccess);
    FileHandle file;
    ASSERT_EQ(OpenFileForRead(path, file), kErrorSuccess);
    char buffer[10];
    uint32_t read = 0;
    // Asking for 10 bytes of a 3-byte file is a success, not an error; the caller learns of the
    // short read from the count alone.
    EXPECT_EQ(ReadFileBytes(file, buffer, sizeof buffer, read), kErrorSuccess);
    EXPECT_EQ(read, 3u);
    CloseFile(file);
    RemoveFileIfPresent(path);
}

TEST(DurableFile, ReadAtAnOffsetTakesThoseBytesWhereverTheHandleStands) {
    const std::string path = TestPath("durable_offsets.db");
    ASSERT_EQ(WriteText(path, "0123456789abcdef"), kErrorSuccess);
    FileHandle file;
    ASSERT_EQ(OpenFileForRead(path, file), kErrorSuccess);
    struct Case {
        uint64_t offset;
        uint32_t count;
        std::string expected;
    };
    // From the start, the middle, across the end, at the end, past it; the
    // reads out of order, as parts read by several threads come.
    const Case cases[] = {{10, 4, "abcd"}, {0, 3, "012"}, {14, 8, "ef"}, {16, 4, ""}, {99, 4, ""}, {3, 1, "3"}};
    for (const Case& c : cases) {
        char buffer[16] = {};
        uint32_t read = 99;
        EXPECT_EQ(ReadFileBytesAt(file, c.offset, buffer, c.count, read), kErrorSuccess) << c.offset;
        EXPECT_EQ(std::string(buffer, read), c.expected) << c.offset;
    }
    CloseFile(file);
    RemoveFileIfPresent(path);
}

#ifndef _WIN32
// A FIFO would block an open until its other end came; a device is no file
// to keep an index in.
TEST(DurableFile, OnlyRegularFilesAreOpened) {
    const std::string fifo = TestPath("durable_fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null"), std::string(LUMIDEX_BINARY_DIR)}) {
        SCOPED_TRACE(path);
        FileHandle file = kNoFileHandle;
        EXPECT_EQ(OpenFileForRead(path, file), kErrorBadFileType);
        EXPECT_EQ(file, kNoFileHandle);
        if (path != LUMIDEX_BINARY_DIR) {
            EXPECT_EQ(CreateFileForWrite(path, file), kErrorBadFileType);
            EXPECT_EQ(file, kNoFileHandle);
        }
    }
    std::remove(fifo.c_str());
}
#endif

TEST(DurableFile, StepsAreCounted) {
    SetFileStepLimit(-1);
    // The counter runs on across tests in the same process, so the steps are measured as a
    // difference.
    const int64_t before = FileStepsTaken();
    const std::string path = TestPath("durable_steps.db");
    ASSERT_EQ(WriteText(path, "abc"), kErrorSuccess);  // create, write, flush
    EXPECT_EQ(FileStepsTaken() - before, 3);
    RemoveFileIfPresent(path);
}

}  // namespace

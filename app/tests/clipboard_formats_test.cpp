/*
 * Checks both clipboard forms of a path list, the plain text directly and the file list by
 * decoding its bytes again and comparing the paths.
 */
#include "app/common/clipboard_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Little-endian; the top byte is widened to unsigned first, as a promoted int shifted by 24 could
// reach the sign bit. Four bytes must exist at `at`.
uint32_t Read32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// Reads the file list back as a drop target does: paths up to the empty one.
std::vector<std::u16string> ReadDropFiles(const std::vector<uint8_t>& b) {
    std::vector<std::u16string> paths;
    // The header's first field is the byte offset at which the list starts.
    size_t at = Read32(b, 0);
    std::u16string current;
    while (at + 1 < b.size()) {
        const char16_t c = static_cast<char16_t>(b[at] | (b[at + 1] << 8));
        at += 2;
        if (c != 0) {
            current += c;
        } else if (current.empty()) {
            break;
        } else {
            paths.push_back(current);
            current.clear();
        }
    }
    EXPECT_EQ(at, b.size()) << "bytes after the list's end";
    return paths;
}

TEST(ClipboardFormats, TextHasOnePathALine) {
    EXPECT_EQ(PathsAsText({}), u"");
    EXPECT_EQ(PathsAsText({u"C:\\a.txt"}), u"C:\\a.txt");
    EXPECT_EQ(PathsAsText({u"C:\\a.txt", u"D:\\文档\\b", u"C:\\x y\\z.docx"}),
              u"C:\\a.txt\r\nD:\\文档\\b\r\nC:\\x y\\z.docx");
}

TEST(ClipboardFormats, DropFilesHoldsTheWidePathsBehindItsHeader) {
    const std::vector<std::u16string> paths = {u"C:\\a.txt", u"D:\\文档\\b", u"C:\\x y\\z.docx"};
    const std::vector<uint8_t> bytes = PathsAsDropFiles(paths);
    ASSERT_GE(bytes.size(), kDropFilesHeaderBytes);
    EXPECT_EQ(Read32(bytes, 0), kDropFilesHeaderBytes);
    EXPECT_EQ(Read32(bytes, 4), 0u);
    EXPECT_EQ(Read32(bytes, 8), 0u);
    EXPECT_EQ(Read32(bytes, 12), 0u);
    EXPECT_EQ(Read32(bytes, 16), 1u);  // wide
    EXPECT_EQ(ReadDropFiles(bytes), paths);
    // UTF-16 units: each path with its zero, then one zero ending the list, so 32 units or 64
    // bytes.
    EXPECT_EQ(bytes.size(), kDropFilesHeaderBytes + 2 * (8 + 1 + 7 + 1 + 13 + 1 + 1));
}

TEST(ClipboardFormats, EmptyPathsAreLeftOutOfTheFileList) {
    // Written out, the leading empty path would read as the list's end and hide C:\a.
    EXPECT_EQ(ReadDropFiles(PathsAsDropFiles({u"", u"C:\\a", u""})), std::vector<std::u16string>{u"C:\\a"});
    const std::vector<uint8_t> none = PathsAsDropFiles({});
    // Without paths, just the two-byte ending zero follows the header.
    EXPECT_EQ(none.size(), kDropFilesHeaderBytes + 2);
    EXPECT_TRUE(ReadDropFiles(none).empty());
}

}  // namespace

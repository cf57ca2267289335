// The tag a name list keeps beside each slot, worked out from the record,
// and kept by the list through appends (one at a time and in runs) and
// resets; the model test checks it through inserts, removals and splits.
#include "index/name_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "index/name_list.h"
#include "index/tests/list_test_records.h"

namespace {

using namespace list_test;

struct FileTagCase {
    const char* what;
    std::u16string name;
    int32_t extensionId;  // -1: none
    uint8_t expected;
};

TEST(NameTags, FileRecords) {
    PrepareCollation();
    DirRecord* root = MakeDir(2, 5, u"C:");
    const FileTagCase cases[] = {
        {"no extension", u"readme", -1, kTagNoExtension},
        {"a built-in id", u"setup", 1, 1},
        {"the last id a tag holds", u"a", kTagDirectIds - 1, kTagDirectIds - 1},
        {"the first id it does not", u"a", kTagDirectIds, kTagLargeId},
        {"a one-byte id beyond the tag", u"a", 255, kTagLargeId},
        {"a two-byte id", u"a", 300, kTagLargeId},
        {"a four-byte id", u"a", 70000, kTagLargeId},
        {"non-ASCII, no extension", u"\u6587\u4ef6", -1, kTagNonAscii | kTagNoExtension},
        {"non-ASCII with an id", u"caf\u00e9", 7, kTagNonAscii | 7},
        {"non-ASCII beyond the tag", u"\u6587", 400, kTagNonAscii | kTagLargeId},
        {"an empty name", u"", 3, kTagReadRecord},
        {"an empty name without extension", u"", -1, kTagReadRecord},
    };
    uint32_t number = 100;
    for (const FileTagCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FileRecord* f = MakeFile(number++, root, c.name, c.extensionId);
        EXPECT_EQ(int(NameTagOf(*f)), int(c.expected));
    }
}

TEST(NameTags, ADamagedIdThatReadsNegativeLeavesItToTheRecord) {
    PrepareCollation();
    FileRecord* f = MakeFile(100, MakeDir(2, 5, u"C:"), u"a", 70000);
    const int32_t negative = -5;
    std::memcpy(const_cast<uint8_t*>(f->NameEnd()), &negative, 4);
    ASSERT_LT(f->ExtensionId(), 0);
    EXPECT_EQ(int(NameTagOf(*f)), int(kTagReadRecord));
}

TEST(NameTags, DirRecords) {
    PrepareCollation();
    EXPECT_EQ(int(NameTagOf(*MakeDir(0, 100, u"Windows"))), int(kTagNoExtension));
    EXPECT_EQ(int(NameTagOf(*MakeDir(0, 101, u"\u6587\u4ef6\u5939"))), int(kTagNonAscii | kTagNoExtension));
    EXPECT_EQ(int(NameTagOf(*MakeDir(0, 102, u""))), int(kTagReadRecord));
}

// Every slot's tag against its record, and each block's count of
// non-ASCII names against its records.
bool TagsMatch(const CNameList& list) {
    for (uint32_t b = 0; b < list.BlockCount(); ++b) {
        const NameBlock* block = list.BlockAt(b);
        uint32_t nonAscii = 0;
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const uint8_t expected = list.Kind() == ListKind::kDirs ? NameTagOf(*DirAt(block, s))
                                                                    : NameTagOf(*FileAt(block, s));
            if (block->TagAt(s) != expected) return false;
            nonAscii += list.Kind() == ListKind::kDirs ? DirAt(block, s)->IsNonAscii() : FileAt(block, s)->IsNonAscii();
        }
        if (block->HighTagCount() != nonAscii) return false;
    }
    return true;
}

TEST(NameTags, AppendsInRunsAndOneByOneKeepTheTags) {
    PrepareCollation();
    DirRecord* root = MakeDir(2, 5, u"C:");
    // More than a block and more than one run of tags, ids of every kind.
    const int32_t ids[] = {-1, 0, 3, kTagDirectIds, 300};
    std::vector<void*> files;
    for (int i = 0; i < 9000; ++i) {
        const std::u16string name = (i % 7 == 0 ? u"\u6587" : u"f") + Widen(std::to_string(100000 + i));
        files.push_back(MakeFile(1000 + i, root, name, ids[i % 5]));
    }
    CNameList list(ListKind::kFiles);
    ASSERT_EQ(list.AppendMany(files.data(), 5000), 5000u);
    for (size_t i = 5000; i < files.size(); ++i) ASSERT_EQ(list.Append(files[i]), 1);
    EXPECT_EQ(list.BlockCount(), 3u);
    EXPECT_TRUE(TagsMatch(list));

    list.Reset();
    ASSERT_EQ(list.AppendMany(files.data() + 1, 4096), 4096u);  // the tags start over
    EXPECT_TRUE(TagsMatch(list));
}

TEST(NameTags, RetagBlockFollowsSlotsWrittenDirectly) {
    PrepareCollation();
    DirRecord* root = MakeDir(2, 5, u"C:");
    std::vector<void*> files;
    for (int i = 0; i < 100; ++i)
        files.push_back(MakeFile(2000 + i, root, u"f" + Widen(std::to_string(i)), i % 4 ? 1 : -1));
    CNameList list(ListKind::kFiles);
    ASSERT_EQ(list.AppendMany(files.data(), files.size()), files.size());
    // Reversed in place, as a sort inside the block would leave them.
    NameBlock* block = list.BlockAt(0);
    std::reverse(&block->slots[block->begin], &block->slots[block->end]);
    EXPECT_FALSE(TagsMatch(list));
    list.RetagBlock(0);
    EXPECT_TRUE(TagsMatch(list));
}

TEST(NameTags, RetagBlockCountsTheNonAsciiNamesWrittenDirectly) {
    PrepareCollation();
    DirRecord* root = MakeDir(2, 5, u"C:");
    CNameList list(ListKind::kFiles);
    void* ascii = MakeFile(3000, root, u"plain", 1);
    ASSERT_EQ(list.AppendMany(&ascii, 1), 1u);
    EXPECT_EQ(list.BlockAt(0)->HighTagCount(), 0u);
    // A non-ASCII record written over the slot, as the scan's sort may.
    NameBlock* block = list.BlockAt(0);
    block->slots[block->begin] = MakeFile(3001, root, u"\u6587\u4ef6", 1);
    list.RetagBlock(0);
    EXPECT_EQ(list.BlockAt(0)->HighTagCount(), 1u);
    EXPECT_TRUE(TagsMatch(list));
}

}  // namespace

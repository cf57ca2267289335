// The name-order check over whole lists: on several threads it must give
// the one-thread answer, wherever the single pair out of order lies.
#include "index/list_order.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "index/name_list.h"
#include "index/tests/list_test_records.h"

namespace {

using list_test::MakeDir;
using list_test::MakeFile;
using list_test::Widen;

constexpr uint32_t kFiles = 40 * kNameBlockSlots + 123;

class ListOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        list_test::PrepareCollation();
        Clear();
        DirRecord* root = MakeDir(2, 5, u"C:");
        DirList.Append(root);
        char name[16];
        for (uint32_t i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "n%07u", i);
            files_.push_back(MakeFile(i + 100, root, Widen(name)));
        }
    }
    void TearDown() override { Clear(); }
    static void Clear() {
        FileList.Reset();
        DirList.Reset();
        FilePool.Reset();
        DirPool.Reset();
    }
    // FileList holds the files in order, but for the pair at swapAt and
    // swapAt + 1 exchanged (none when swapAt is past the end).
    void Publish(uint32_t swapAt) {
        FileList.Reset();
        std::vector<void*> order(files_.begin(), files_.end());
        if (swapAt + 1 < order.size()) std::swap(order[swapAt], order[swapAt + 1]);
        ASSERT_EQ(FileList.AppendMany(order.data(), order.size()), order.size());
    }
    std::vector<FileRecord*> files_;
};

TEST_F(ListOrderTest, ThreadedCheckFindsThePairOutOfOrderWhereverItLies) {
    const uint32_t block = kNameBlockSlots;
    struct Case {
        uint32_t swapAt;
        bool inOrder;
    };
    const Case cases[] = {
        {kFiles, true},              // nothing swapped
        {0, false},                  // the very first pair
        {block / 2, false},          // inside the first block
        {block - 1, false},          // across the first block boundary
        {7 * block - 1, false},      // across a boundary inside the list
        {8 * block, false},          // the first record of a block
        {20 * block - 1, false},     // near the middle, across a boundary
        {kFiles - 2, false},         // the very last pair
    };
    for (const Case& c : cases) {
        Publish(c.swapAt);
        const bool oneThread = ListsInNameOrder(1);
        EXPECT_EQ(oneThread, c.inOrder) << "swap at " << c.swapAt;
        for (int threads : {2, 3, 5, 8, 64})
            EXPECT_EQ(ListsInNameOrder(threads), oneThread) << "swap at " << c.swapAt << ", threads " << threads;
    }
}

TEST_F(ListOrderTest, ThreadedCheckAcceptsEqualNeighbours) {
    // Equal names order as equal: a list of one name repeated is in order.
    FileList.Reset();
    std::vector<void*> same(kFiles, files_[17]);
    ASSERT_EQ(FileList.AppendMany(same.data(), same.size()), same.size());
    EXPECT_TRUE(ListsInNameOrder(1));
    EXPECT_TRUE(ListsInNameOrder(8));
}

// Names repeat with every extension, so that equal names order by their
// extension texts; the ids are given out of text order on purpose.
class ListOrderExtensionTest : public ListOrderTest {
protected:
    void SetUp() override {
        list_test::PrepareCollation();
        Clear();
        std::u16string zip = u"zip", abc = u"abc";
        const int32_t zipId = ExtensionTable.FindOrAdd(zip.data(), 3);
        const int32_t abcId = ExtensionTable.FindOrAdd(abc.data(), 3);
        ASSERT_GT(abcId, zipId);
        // abc < cur < exe < zip < no extension.
        const int32_t inOrder[] = {abcId, 0, 1, zipId, -1};
        DirRecord* root = MakeDir(2, 5, u"C:");
        DirList.Append(root);
        char name[16];
        for (uint32_t i = 0; i < kFiles; ++i) {
            std::snprintf(name, sizeof name, "n%07u", i / 5);
            files_.push_back(MakeFile(i + 100, root, Widen(name), inOrder[i % 5]));
        }
    }
    // The answer by the list comparator itself, pair by pair.
    static bool InOrderByComparator() {
        std::vector<void*> all = list_test::Walk(FileList);
        for (size_t i = 1; i < all.size(); ++i)
            if (CompareFileRecords(static_cast<FileRecord*>(all[i - 1]), static_cast<FileRecord*>(all[i])) > 0)
                return false;
        return true;
    }
};

TEST_F(ListOrderExtensionTest, ThreadedCheckOrdersEqualNamesByExtensionText) {
    const uint32_t block = kNameBlockSlots;
    // Swaps inside a group of equal names (by extension only), across
    // groups (by name), and across block boundaries.
    const uint32_t swaps[] = {kFiles, 0, 1, 3, 4, 5 * 100 + 2, block - 1, 9 * block - 1, kFiles - 2};
    for (uint32_t swapAt : swaps) {
        Publish(swapAt);
        const bool expected = InOrderByComparator();
        EXPECT_EQ(expected, swapAt >= kFiles) << "swap at " << swapAt;
        for (int threads : {1, 2, 8})
            EXPECT_EQ(ListsInNameOrder(threads), expected) << "swap at " << swapAt << ", threads " << threads;
    }
}

}  // namespace

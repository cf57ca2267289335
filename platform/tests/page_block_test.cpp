// PageBlock: zeroed pages, and a release that hands back only the whole
// pages inside the run, never a byte next to it.
#include "platform/page_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

TEST(PageBlock, ReleaseKeepsEveryByteOutsideTheWholePagesOfTheRun) {
    const size_t page = SystemPageBytes();
    ASSERT_GE(page, 4096u);
    struct Case {
        size_t offset, length;
    };
    // Inside one page, across a page edge, several pages, to the end, past
    // the end, nothing, beyond the block.
    const Case cases[] = {{10, 100},       {page - 5, 10},      {page / 2, 3 * page}, {page, 2 * page},
                          {3 * page, 9 * page}, {0, 0},          {99 * page, page}};
    for (const Case& c : cases) {
        PageBlock block;
        const size_t size = 5 * page + 123;
        ASSERT_TRUE(block.Allocate(size));
        ASSERT_EQ(block.Size(), size);
        for (size_t i = 0; i < size; ++i) EXPECT_EQ(block.Data()[i], 0) << "fresh pages are zero";
        std::memset(block.Data(), 0xA5, size);
        block.Release(c.offset, c.length);
        const size_t end = std::min(size, c.offset + c.length);
        const size_t firstWhole = (c.offset + page - 1) / page * page;
        const size_t lastWhole = end / page * page;
        for (size_t i = 0; i < size; ++i) {
            const bool released = i >= firstWhole && i < lastWhole;
            if (!released) ASSERT_EQ(block.Data()[i], 0xA5) << "offset " << c.offset << " byte " << i;
        }
    }
}

TEST(PageBlock, LargeBlocksReleaseAsSmallOnesDo) {
    // Large blocks may sit in huge pages: a release of a few small pages
    // inside one must still keep every byte around them.
    const size_t page = SystemPageBytes();
    const size_t size = (24u << 20) + 77;
    PageBlock block;
    ASSERT_TRUE(block.Allocate(size));
    std::memset(block.Data(), 0x5A, size);
    const size_t offset = (3u << 20) + 100, length = 5 * page;
    block.Release(offset, length);
    const size_t firstWhole = (offset + page - 1) / page * page;
    const size_t lastWhole = (offset + length) / page * page;
    for (size_t i = 0; i < size; i += (i + 1 >= firstWhole - 8 && i <= lastWhole + 8) ? 1 : 251)
        if (i < firstWhole || i >= lastWhole) ASSERT_EQ(block.Data()[i], 0x5A) << "byte " << i;
    EXPECT_EQ(block.Data()[size - 1], 0x5A);
}

TEST(PageBlock, SwapAndFreeLeaveNoBlockBehind) {
    PageBlock a, b;
    ASSERT_TRUE(a.Allocate(10));
    a.Data()[9] = 7;
    a.Swap(b);
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Size(), 0u);
    ASSERT_NE(b.Data(), nullptr);
    EXPECT_EQ(b.Data()[9], 7);
    b.Free();
    EXPECT_EQ(b.Data(), nullptr);
    b.Release(0, 100);  // nothing to release: no effect
}

}  // namespace

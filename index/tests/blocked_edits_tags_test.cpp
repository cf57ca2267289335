// A tagged blocked array through the batch edits (ApplyEdits with the
// insertions' tags, RemoveAtPositions) and the one-by-one edits after them:
// every slot's tag stays the one its item was given. On blocks of 8 slots,
// so that batches overfill, cut and empty blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "index/blocked_array.h"

namespace {

using Tagged = CBlockedArray<int, 8, true>;

uint8_t TagFor(int value) { return static_cast<uint8_t>(value * 37 + 11); }
// High for values of 250 on, low below.
uint8_t SplitTagFor(int value) { return static_cast<uint8_t>((value >= 250 ? kHighTagBit : 0) | (value & 0x7F)); }

auto OrderOf(int value) {
    return [value](int stored) { return value < stored ? -1 : value > stored ? 1 : 0; };
}

::testing::AssertionResult TagsFollowItems(const Tagged& a, uint8_t (*tagFor)(int) = TagFor) {
    for (uint32_t b = 0; b < a.BlockCount(); ++b) {
        const auto* block = a.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s)
            if (block->TagAt(s) != tagFor(block->slots[s]))
                return ::testing::AssertionFailure() << "block " << b << " slot " << s;
    }
    return ::testing::AssertionSuccess();
}

// Every block's count of high tags is that of the tags of its items.
::testing::AssertionResult HighCountsExact(const Tagged& a) {
    for (uint32_t b = 0; b < a.BlockCount(); ++b) {
        const auto* block = a.BlockAt(b);
        uint32_t high = 0;
        for (uint32_t s = block->begin; s < block->end; ++s) high += block->TagAt(s) >= kHighTagBit;
        if (block->HighTagCount() != high)
            return ::testing::AssertionFailure()
                   << "block " << b << " counts " << block->HighTagCount() << " high tags, holds " << high;
    }
    return ::testing::AssertionSuccess();
}

// Where InsertOrdered would put the value, as ApplyEdits wants it.
BlockPosition PointOf(const Tagged& a, int value) {
    BlockPosition point;
    a.LocateEqual(OrderOf(value), [](int) { return false; }, point);
    return point;
}

TEST(BlockedEditsTags, BatchesAndSingleEditsKeepEachItemsTag) {
    std::mt19937 random(3);
    Tagged a(4);
    for (int round = 0; round < 300; ++round) {
        // Removals: a random third of the items.
        std::vector<BlockPosition> removals;
        for (uint32_t b = 0; b < a.BlockCount(); ++b)
            for (uint32_t s = a.BlockAt(b)->begin; s < a.BlockAt(b)->end; ++s)
                if (random() % 3 == 0) removals.push_back({int32_t(b), s});
        // Insertions at their places in the array as it stands.
        std::vector<int> values;
        for (int i = int(random() % 30); i > 0; --i) values.push_back(int(random() % 500));
        std::sort(values.begin(), values.end());
        std::vector<Tagged::PlacedItem> placed;
        std::vector<uint8_t> tags;
        for (int v : values) {
            placed.push_back({PointOf(a, v), v});
            tags.push_back(TagFor(v));
        }
        std::stable_sort(placed.begin(), placed.end(), [](const auto& x, const auto& y) {
            return x.at.block != y.at.block ? x.at.block < y.at.block : x.at.slot < y.at.slot;
        });
        for (size_t i = 0; i < placed.size(); ++i) tags[i] = TagFor(placed[i].item);
        if (round % 3 == 2) {
            a.RemoveAtPositions(removals.data(), removals.size());
        } else {
            ASSERT_TRUE(a.ApplyEdits(removals.data(), removals.size(), placed.data(), placed.size(), tags.data()));
        }
        ASSERT_TRUE(TagsFollowItems(a)) << round;
        ASSERT_TRUE(HighCountsExact(a)) << round;
        // A few one-by-one edits between the batches.
        for (int i = 0; i < 5; ++i) {
            const int v = int(random() % 500);
            ASSERT_EQ(a.InsertOrdered(v, OrderOf(v), TagFor(v)), 1);
        }
        ASSERT_TRUE(TagsFollowItems(a)) << round;
        ASSERT_TRUE(HighCountsExact(a)) << round;
    }
}

// Each kind of edit on its own, again and again in random order: the
// appends, the ordered insertions (with their hand-overs to a neighbour and
// their splits, at the ends and inside), the removals of one item, the
// batches, a reset. After every edit each block counts exactly its high
// tags, blocks with none among them.
TEST(BlockedEditsTags, EveryEditKeepsTheCountOfHighTagsExact) {
    std::mt19937 random(11);
    Tagged a(4);
    int high = 0, none = 0;  // blocks met with some high tags, with none
    for (int step = 0; step < 6000; ++step) {
        const int kind = int(random() % 10);
        // Values below 250 have low tags: runs of blocks without a high tag.
        const int v = random() % 4 ? int(random() % 250) : int(random() % 500);
        std::vector<int> items;
        for (uint32_t b = 0; b < a.BlockCount(); ++b)
            for (uint32_t s = a.BlockAt(b)->begin; s < a.BlockAt(b)->end; ++s) items.push_back(a.BlockAt(b)->slots[s]);
        const bool sorted = std::is_sorted(items.begin(), items.end());
        if (kind == 0 && step % 500 == 0) {
            a.Reset();
        } else if (kind == 1 && sorted) {
            // Appends only where they keep the order the other edits need.
            const int top = items.empty() ? 0 : items.back();
            std::vector<int> run;
            for (int i = int(random() % 20); i > 0; --i) run.push_back(top + int(random() % 3));
            std::sort(run.begin(), run.end());
            std::vector<uint8_t> tags;
            for (int x : run) tags.push_back(SplitTagFor(x));
            if (random() % 2)
                ASSERT_EQ(a.AppendMany(run.data(), run.size(), tags.data()), run.size());
            else
                for (int x : run) ASSERT_EQ(a.Append(x, SplitTagFor(x)), 1);
        } else if (kind <= 5) {
            ASSERT_EQ(a.InsertOrdered(v, OrderOf(v), SplitTagFor(v)), 1);
        } else if (kind <= 8 && !items.empty()) {
            const uint32_t b = uint32_t(random() % a.BlockCount());
            const auto* block = a.BlockAt(b);
            if (!block->IsEmpty()) a.RemoveAt(b, block->begin + uint32_t(random() % block->Count()));
        } else if (!items.empty()) {
            std::vector<BlockPosition> removals;
            for (uint32_t b = 0; b < a.BlockCount(); ++b)
                for (uint32_t s = a.BlockAt(b)->begin; s < a.BlockAt(b)->end; ++s)
                    if (random() % 4 == 0) removals.push_back({int32_t(b), s});
            if (random() % 2) {
                a.RemoveAtPositions(removals.data(), removals.size());
            } else {
                std::vector<Tagged::PlacedItem> placed{{PointOf(a, v), v}};
                const uint8_t tag = SplitTagFor(v);
                ASSERT_TRUE(a.ApplyEdits(removals.data(), removals.size(), placed.data(), 1, &tag));
            }
        }
        ASSERT_TRUE(TagsFollowItems(a, SplitTagFor)) << step;
        ASSERT_TRUE(HighCountsExact(a)) << step;
        for (uint32_t b = 0; b < a.BlockCount(); ++b) (a.BlockAt(b)->HighTagCount() ? high : none) += 1;
    }
    EXPECT_GT(high, 1000);
    EXPECT_GT(none, 1000);
}

}  // namespace

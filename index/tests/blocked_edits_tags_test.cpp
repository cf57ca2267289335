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

auto OrderOf(int value) {
    return [value](int stored) { return value < stored ? -1 : value > stored ? 1 : 0; };
}

::testing::AssertionResult TagsFollowItems(const Tagged& a) {
    for (uint32_t b = 0; b < a.BlockCount(); ++b) {
        const auto* block = a.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s)
            if (block->TagAt(s) != TagFor(block->slots[s]))
                return ::testing::AssertionFailure() << "block " << b << " slot " << s;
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
        // A few one-by-one edits between the batches.
        for (int i = 0; i < 5; ++i) {
            const int v = int(random() % 500);
            ASSERT_EQ(a.InsertOrdered(v, OrderOf(v), TagFor(v)), 1);
        }
        ASSERT_TRUE(TagsFollowItems(a)) << round;
    }
}

}  // namespace

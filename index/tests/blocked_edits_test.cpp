// CBlockedArray::ApplyEdits, the one pass that makes a batch of removals and
// insertions, against the straightforward way: the same edits made one by
// one (RemoveAt, then InsertOrdered). On blocks of 8 slots, so that a batch
// overfills blocks, empties them, and empties the whole array; the array
// must stay usable by the one-by-one operations afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "index/blocked_array.h"

namespace {

using Array = CBlockedArray<int, 8>;

// Flattens the array in block order, reading just the slots in [begin, end). The result does not
// show where one block stops and the next starts, so arrays with different block layouts compare
// equal when they hold the same sequence.
std::vector<int> Items(const Array& a) {
    std::vector<int> out;
    for (uint32_t b = 0; b < a.BlockCount(); ++b)
        for (uint32_t s = a.BlockAt(b)->begin; s < a.BlockAt(b)->end; ++s) out.push_back(a.BlockAt(b)->slots[s]);
    return out;
}

// Blocks hold at most Cap items, and only an only block is empty.
void ExpectWellFormed(const Array& a, const std::string& context) {
    // The check is an ASSERT because BlockCount() - 1 further down would wrap around for a count
    // of 0.
    ASSERT_GE(a.BlockCount(), 1u) << context;
    for (uint32_t b = 0; b < a.BlockCount(); ++b) {
        const auto* block = a.BlockAt(b);
        EXPECT_LE(block->begin, block->end) << context;
        EXPECT_LE(block->end, Array::kCapacity) << context;
        if (a.BlockCount() > 1) EXPECT_FALSE(block->IsEmpty()) << context << " block " << b;
    }
    // A batch can cut the last block or drop it, so the tail pointer is compared with the block
    // that is last now.
    EXPECT_EQ(a.Tail(), a.BlockAt(a.BlockCount() - 1)) << context;
}

// The sign tells where the value goes relative to a stored item: OrderOf(3) gives -1 for a stored
// 5, 0 for 3 and 1 for 1.
auto OrderOf(int value) {
    return [value](int stored) { return value < stored ? -1 : value > stored ? 1 : 0; };
}

// A value already present is expected to go in as well and return 1. A failed ASSERT leaves this
// helper only; the caller runs on with the failure recorded.
void InsertAll(Array& a, const std::vector<int>& values) {
    for (int v : values) ASSERT_EQ(a.InsertOrdered(v, OrderOf(v)), 1);
}

// One batch: `removeEvery` picks the positions taken out (every n-th item,
// or none for 0), `added` the values put in. Checks the pass against the
// one-by-one edits on a twin array built the same way.
void CheckBatch(const std::vector<int>& start, int removeEvery, const std::vector<int>& added,
                const std::string& context) {
    Array batched(4), single(4);
    InsertAll(batched, start);
    InsertAll(single, start);

    std::vector<BlockPosition> removals;
    std::vector<int> removedValues;
    if (removeEvery > 0) {
        // n runs on across block borders, so the choice does not depend on the layout: with 50
        // items and removeEvery 3 it takes items 0, 3, ... 48, which makes 17 removals.
        uint32_t n = 0;
        for (uint32_t b = 0; b < batched.BlockCount(); ++b)
            for (uint32_t s = batched.BlockAt(b)->begin; s < batched.BlockAt(b)->end; ++s, ++n)
                if (n % uint32_t(removeEvery) == 0) {
                    // The walk yields the positions in ascending block and slot order, and they
                    // are handed to ApplyEdits in that order.
                    removals.push_back({int32_t(b), s});
                    removedValues.push_back(batched.BlockAt(b)->slots[s]);
                }
    }
    std::vector<Array::PlacedItem> placed;
    // Each point is looked up while the array is still unchanged, so it counts the items about to
    // be removed too. The predicate accepts no item, which makes the search deliver an insertion
    // point instead of a match.
    for (int v : added) {
        BlockPosition point;
        batched.LocateEqual(OrderOf(v), [](int) { return false; }, point);
        placed.push_back({point, v});
    }
    // Values bound for the same gap can share a point, and then only the item comparison orders
    // them: 5, 3, 9, 1 put into an empty array have to arrive as 1, 3, 5, 9.
    std::stable_sort(placed.begin(), placed.end(), [](const Array::PlacedItem& x, const Array::PlacedItem& y) {
        if (x.at.block != y.at.block) return x.at.block < y.at.block;
        if (x.at.slot != y.at.slot) return x.at.slot < y.at.slot;
        return x.item < y.item;
    });
    ASSERT_TRUE(batched.ApplyEdits(removals.data(), removals.size(), placed.data(), placed.size())) << context;

    // The twin is searched by value since each RemoveAt can shift the positions noted before.
    // Equal ints are interchangeable, so it doesn't matter which of several equal items goes.
    for (int v : removedValues) {
        const BlockPosition at = single.LocateEqual(OrderOf(v), [v](int s) { return s == v; });
        ASSERT_GE(at.block, 0) << context;
        single.RemoveAt(uint32_t(at.block), at.slot);
    }
    InsertAll(single, added);

    // Contents are compared, not blocks: one pass may divide the items differently from single
    // edits.
    EXPECT_EQ(Items(batched), Items(single)) << context;
    ExpectWellFormed(batched, context);
    // Usable afterwards: more one-by-one edits keep it sorted.
    InsertAll(batched, {-5, 1000, 37});
    std::vector<int> after = Items(batched);
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end())) << context;
    ExpectWellFormed(batched, context + ", then inserted");
}

// Half-open: Range(0, 40, 10) gives 0, 10, 20, 30, and Range(0, 0) gives nothing.
std::vector<int> Range(int from, int to, int step = 1) {
    std::vector<int> out;
    for (int v = from; v < to; v += step) out.push_back(v);
    return out;
}

TEST(BlockedEdits, TableOfBatches) {
    struct Row {
        const char* what;
        std::vector<int> start;
        int removeEvery;
        std::vector<int> added;
    };
    // In the row that cuts a block, 11 to 18 all fall between 10 and 20: eight new values join
    // four old ones, and twelve items cannot fit in 8 slots.
    const Row rows[] = {
        {"insertions into an empty array", {}, 0, {5, 3, 9, 1}},
        {"more insertions than one block holds, into an empty array", {}, 0, Range(0, 40)},
        {"all at the front", Range(100, 140), 0, Range(0, 30)},
        {"all behind the last item", Range(0, 40), 0, Range(100, 130)},
        {"many into one gap: the block is cut", Range(0, 40, 10), 0, Range(11, 19)},
        {"equal values beside equal values", {4, 4, 4, 8, 8}, 0, {4, 4, 8, 8, 8, 8, 8, 8, 8}},
        {"every item removed", Range(0, 30), 1, {}},
        {"every item removed, others put in", Range(0, 30), 1, Range(50, 60)},
        {"every other removed and gaps filled", Range(0, 60, 2), 2, Range(1, 60, 2)},
        {"removals only, some blocks emptied", Range(0, 50), 3, {}},
        {"nothing at all", Range(0, 10), 0, {}},
    };
    for (const Row& row : rows) CheckBatch(row.start, row.removeEvery, row.added, row.what);
}

// Starting values lie in 0..199 and added ones in -10..209, so some land before or behind
// everything stored. The step 0..4 covers removing nothing (0) and removing everything (1).
TEST(BlockedEdits, RandomBatchesMatchOneByOne) {
    std::mt19937 random(20270102);
    for (int round = 0; round < 300; ++round) {
        std::vector<int> start, added;
        const int size = int(random() % 120);
        for (int i = 0; i < size; ++i) start.push_back(int(random() % 200));
        const int adds = int(random() % 80);
        for (int i = 0; i < adds; ++i) added.push_back(int(random() % 220) - 10);
        CheckBatch(start, int(random() % 5), added, "round " + std::to_string(round));
        // Stops at the first failing round, whose number is in the message.
        if (HasFailure()) return;
    }
}

TEST(BlockedEdits, RemovalsInPlaceMatchOneByOne) {
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        Array inPlace(4), single(4);
        // The values are distinct, so each one names exactly one item when the twin is searched
        // for it below. A length of 0 is possible and tests an empty batch on an empty array.
        const std::vector<int> start = Range(0, int(random() % 100));
        InsertAll(inPlace, start);
        InsertAll(single, start);
        std::vector<BlockPosition> positions;
        std::vector<int> values;
        for (uint32_t b = 0; b < inPlace.BlockCount(); ++b)
            for (uint32_t s = inPlace.BlockAt(b)->begin; s < inPlace.BlockAt(b)->end; ++s)
                if (random() % 3 == 0) {
                    positions.push_back({int32_t(b), s});
                    values.push_back(inPlace.BlockAt(b)->slots[s]);
                }
        // The positions were gathered before any removal and refer to the array as it was then, in
        // ascending order.
        inPlace.RemoveAtPositions(positions.data(), positions.size());
        for (int v : values) {
            const BlockPosition at = single.LocateEqual(OrderOf(v), [v](int s) { return s == v; });
            ASSERT_GE(at.block, 0);
            single.RemoveAt(uint32_t(at.block), at.slot);
        }
        EXPECT_EQ(Items(inPlace), Items(single)) << round;
        ExpectWellFormed(inPlace, "round " + std::to_string(round));
    }
}

}  // namespace

// CBlockedArray: the storage behind CNameList and CKeyMap. A table of
// fixed-size blocks, each a small sorted array with free room at both ends,
// so that inserting or removing one item moves at most one block's worth of
// items, and a block is split only when it and its neighbours are full.
//
// Both containers run the same insertion rules; only the item (a record
// reference or a key entry), the block capacity and the comparison differ,
// so the rules live here once. The comparison is handed in by the caller as
// `order(item)`: the three-way comparison of the item being placed or
// looked for with a stored one (negative: it orders first).
//
// A tagged array keeps one byte beside each slot (the name lists' summary of
// the record it refers to, index/name_tags.h): every move of an item moves
// its tag with it, so a tag always describes the item in the same slot. The
// caller gives the tag of each new item. A tagged block also counts its
// items whose tag has the high bit set (for the name lists, the non-ASCII
// names), so that a walk for them passes over a block that has none.
//
// Blocks and the table come from PrivateHeap and are never given back while
// the container lives. Nothing here takes a lock; the owners say which lock
// guards them.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/heap.h"

constexpr uint32_t kBlockTableGrowth = 32;

constexpr uint8_t kHighTagBit = 0x80;

// How many of tags[0..n) have the high bit set.
inline uint32_t CountHighTags(const uint8_t* tags, uint32_t n) {
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; ++k) count += tags[k] >> 7;
    return count;
}

// The bytes beside the slots of a tagged block, and how many of the items'
// tags have the high bit set; nothing for an untagged one.
template <uint32_t Cap, bool kTagged>
struct SlotTags {
    uint8_t at[Cap];
    uint32_t high;
};
template <uint32_t Cap>
struct SlotTags<Cap, false> {};

template <typename Item, uint32_t Cap, bool Tagged = false>
struct SortedBlock {
    static_assert(Cap >= 8 && Cap % 4 == 0, "splits start new blocks at Cap / 4 and Cap / 2");
    static constexpr uint32_t kCapacity = Cap;
    static constexpr bool kTagged = Tagged;

    uint32_t begin;  // first used slot
    uint32_t end;    // one past the last used slot
    Item slots[Cap];
    [[no_unique_address]] SlotTags<Cap, Tagged> tags;

    uint32_t Count() const { return end - begin; }
    bool IsEmpty() const { return begin == end; }
    bool IsFull() const { return begin == 0 && end == Cap; }
    bool AtRightEdge() const { return end == Cap; }
    bool AtLeftEdge() const { return begin == 0; }
    uint32_t HeadRoom() const { return begin; }
    uint32_t TailRoom() const { return Cap - end; }
    const Item& Last() const { return slots[end - 1]; }
    // The tag of slot k (0 in an untagged block).
    uint8_t TagAt(uint32_t k) const {
        if constexpr (Tagged)
            return tags.at[k];
        else
            return 0;
    }
    // How many items' tags have the high bit set (0 in an untagged block).
    uint32_t HighTagCount() const {
        if constexpr (Tagged)
            return tags.high;
        else
            return 0;
    }
    // Counts the high tags of slots begin..end-1 again: every edit that
    // sets begin or end itself, or writes tags in bulk, calls it after.
    void RecountHighTags() {
        if constexpr (Tagged) tags.high = CountHighTags(&tags.at[begin], Count());
    }
    // begin = end = slot, with no items.
    void MakeEmptyAt(uint32_t slot) {
        begin = end = slot;
        if constexpr (Tagged) tags.high = 0;
    }

    void PushBack(const Item& item, uint8_t tag = 0) { Put(end++, item, tag); }
    void PushFront(const Item& item, uint8_t tag = 0) { Put(--begin, item, tag); }
    // Moves this block's first item (and tag) to the end of `to`.
    void HandFrontTo(SortedBlock& to) {
        to.PushBack(slots[begin], TagAt(begin));
        Forget(begin);
        ++begin;
    }
    // Moves this block's last item (and tag) to the front of `to`.
    void HandBackTo(SortedBlock& to) {
        --end;
        Forget(end);
        to.PushFront(slots[end], TagAt(end));
    }
    void ShiftLeft(uint32_t n) {
        MoveRun(begin - n, begin, Count());
        begin -= n;
        end -= n;
    }
    void ShiftRight(uint32_t n) {
        MoveRun(begin + n, begin, Count());
        begin += n;
        end += n;
    }
    // begin <= pos <= end, block not full. Moves the shorter run of items
    // when both ends have room (a change costs the run it shifts), else
    // uses the end that has it; the head on a tie. On the head side the item
    // lands at pos - 1, which is its place once the items before pos have
    // moved down.
    void InsertAt(uint32_t pos, const Item& item, uint8_t tag = 0) {
        assert(begin <= pos && pos <= end && !IsFull());
        const bool tail = HeadRoom() == 0 || (TailRoom() > 0 && end - pos < pos - begin);
        if (tail) {
            MoveRun(pos + 1, pos, end - pos);
            Put(pos, item, tag);
            ++end;
        } else {
            MoveRun(begin - 1, begin, pos - begin);
            Put(pos - 1, item, tag);
            --begin;
        }
    }
    // begin <= k < end. Closes the gap from the side with the shorter run.
    void RemoveAt(uint32_t k) {
        Forget(k);
        if (k - begin < end - k - 1) {
            MoveRun(begin + 1, begin, k - begin);
            ++begin;
        } else {
            MoveRun(k, k + 1, end - k - 1);
            --end;
        }
    }

    // n items and their tags from slot `from` to slot `to` (the runs may overlap).
    void MoveRun(uint32_t to, uint32_t from, uint32_t n) {
        std::memmove(&slots[to], &slots[from], n * sizeof(Item));
        if constexpr (Tagged) std::memmove(&tags.at[to], &tags.at[from], n);
    }
    // n items and their tags of block `source` from its slot `from`, to slot `to` here.
    void CopyRunFrom(uint32_t to, const SortedBlock& source, uint32_t from, uint32_t n) {
        std::memcpy(&slots[to], &source.slots[from], n * sizeof(Item));
        if constexpr (Tagged) std::memcpy(&tags.at[to], &source.tags.at[from], n);
    }

private:
    // Slot k, outside begin..end-1, takes an item.
    void Put(uint32_t k, const Item& item, uint8_t tag) {
        slots[k] = item;
        if constexpr (Tagged) {
            tags.at[k] = tag;
            tags.high += tag >> 7;
        }
    }
    // The item of slot k is about to leave the block.
    void Forget(uint32_t k) {
        if constexpr (Tagged) tags.high -= tags.at[k] >> 7;
    }
};

// The splits take a full `old` block and an empty `fresh` one and leave the
// fresh block's items centred, with equal room at both ends.

// fresh stands after old and takes old's slots pos..Cap-1, starting at pos / 2.
template <typename Block>
void SplitUpper(Block* fresh, Block* old, uint32_t pos) {
    fresh->begin = fresh->end = pos / 2;
    fresh->CopyRunFrom(fresh->end, *old, pos, old->end - pos);
    fresh->end += old->end - pos;
    old->end = pos;
    fresh->RecountHighTags();
    old->RecountHighTags();
}

// fresh stands after old and takes old's upper half, starting at Cap / 4.
template <typename Block>
void SplitUpperHalf(Block* fresh, Block* old) {
    constexpr uint32_t half = Block::kCapacity / 2;
    fresh->begin = fresh->end = Block::kCapacity / 4;
    fresh->CopyRunFrom(fresh->end, *old, half, old->end - half);
    fresh->end += old->end - half;
    old->end = half;
    fresh->RecountHighTags();
    old->RecountHighTags();
}

// fresh stands before old and takes old's slots 0..pos-1, starting at (Cap - pos) / 2.
template <typename Block>
void SplitLower(Block* fresh, Block* old, uint32_t pos) {
    fresh->begin = fresh->end = (Block::kCapacity - pos) / 2;
    fresh->CopyRunFrom(fresh->end, *old, 0, pos);
    fresh->end += pos;
    old->begin = pos;
    fresh->RecountHighTags();
    old->RecountHighTags();
}

// Where an item goes or was found: a block and a slot in it.
struct BlockPosition {
    int32_t block;  // -1: none
    uint32_t slot;
};

template <typename Item, uint32_t Cap, bool Tagged = false>
class CBlockedArray {
public:
    using Block = SortedBlock<Item, Cap, Tagged>;
    static constexpr uint32_t kCapacity = Cap;

    // A table of `tableCapacity` entries and one empty block. If the heap
    // cannot give even that, the array has no block at all: it stays empty
    // and every operation that adds fails.
    explicit CBlockedArray(uint32_t tableCapacity) : initialCapacity_(tableCapacity < 2 ? 2 : tableCapacity) {
        Init();
    }
    ~CBlockedArray() { FreeAll(); }
    CBlockedArray(const CBlockedArray&) = delete;
    CBlockedArray& operator=(const CBlockedArray&) = delete;

    uint32_t BlockCount() const { return blockCount_; }
    Block* BlockAt(uint32_t i) const { return table_[i]; }
    Block* Tail() const { return tail_; }
    uint32_t TableCapacity() const { return tableCapacity_; }
    bool HasItems() const { return blockCount_ > 1 || (blockCount_ == 1 && !tail_->IsEmpty()); }

    // Drops every item and block and starts again with one empty block.
    void Reset() {
        FreeAll();
        Init();
    }

    // Adds at the end without comparing. A tail that ends at its last slot
    // gets a new block, even with room at its head: appended blocks are
    // packed from slot 0. 0 when no block could be had.
    int Append(const Item& item, uint8_t tag = 0) {
        if (!tail_) return 0;
        if (tail_->AtRightEdge() && !AddBlockAtEnd()) return 0;
        tail_->PushBack(item, tag);
        return 1;
    }

    // Append of a run of items (with their tags: null for none), a block's
    // worth at a time. On failure the items appended so far stay; returns
    // how many were appended.
    size_t AppendMany(const Item* items, size_t count, const uint8_t* tags = nullptr) {
        size_t done = 0;
        while (done < count) {
            if (!tail_) break;
            if (tail_->AtRightEdge() && !AddBlockAtEnd()) break;
            size_t room = tail_->TailRoom();
            size_t take = count - done < room ? count - done : room;
            std::memcpy(&tail_->slots[tail_->end], items + done, take * sizeof(Item));
            if constexpr (Tagged) {
                if (tags) {
                    std::memcpy(&tail_->tags.at[tail_->end], tags + done, take);
                    tail_->tags.high += CountHighTags(tags + done, static_cast<uint32_t>(take));
                } else {
                    std::memset(&tail_->tags.at[tail_->end], 0, take);
                }
            }
            tail_->end += static_cast<uint32_t>(take);
            done += take;
        }
        return done;
    }

    // The first block whose last item orders at or after the probed item
    // (order(last) <= 0), or -1. Blocks are in order, so "last item at or
    // after" is false for a prefix of the table and true from there on; a
    // binary search over the last items finds the same block as a walk
    // from the front, with log2(blocks) comparisons instead of one per block.
    template <typename Order>
    int32_t ChooseBlock(Order order) const {
        if (!HasItems()) return -1;
        uint32_t lo = 0, hi = blockCount_;  // answer in [lo, hi]; hi = none
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            if (order(table_[mid]->Last()) <= 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo < blockCount_ ? static_cast<int32_t>(lo) : -1;
    }

    // Binary search inside a block. Stops at the first equal item it meets
    // (*metEqual = true); otherwise the slot where the item belongs. So a new
    // item goes in front of the equal item the search met.
    template <typename Order>
    static uint32_t SearchBlock(const Block& block, Order order, bool* metEqual) {
        int64_t lo = block.begin, hi = int64_t(block.end) - 1;
        while (lo <= hi) {
            int64_t mid = lo + (hi - lo) / 2;
            int c = order(block.slots[mid]);
            if (c < 0)
                hi = mid - 1;
            else if (c > 0)
                lo = mid + 1;
            else {
                *metEqual = true;
                return static_cast<uint32_t>(mid);
            }
        }
        *metEqual = false;
        return static_cast<uint32_t>(lo);
    }

    // Puts an item that orders after every stored one at the very end.
    // 0 when a new block was needed and the heap had none.
    int InsertAtEnd(const Item& item, uint8_t tag = 0) {
        if (!tail_) return 0;
        Block* t = tail_;
        if (!t->AtRightEdge()) {
            t->PushBack(item, tag);
            return 1;
        }
        if (!t->AtLeftEdge()) {
            t->ShiftLeft(1);
            t->PushBack(item, tag);
            return 1;
        }
        if (blockCount_ >= 2) {
            Block* p = table_[blockCount_ - 2];
            if (!p->IsFull()) {
                // Half its head room at once, as in HandToPrevious.
                if (p->AtRightEdge()) p->ShiftLeft((p->HeadRoom() + 1) / 2);
                t->HandFrontTo(*p);
                t->ShiftLeft(1);
                t->PushBack(item, tag);
                return 1;
            }
        }
        if (!AddBlockAtEnd()) return 0;
        SplitUpperHalf(tail_, t);
        tail_->PushBack(item, tag);
        return 1;
    }

    // Puts an item at slot pos of block i (from ChooseBlock and SearchBlock,
    // so pos < that block's end). A full block first hands one item to a
    // neighbour with room, and is split only when that fails.
    int InsertAt(uint32_t i, uint32_t pos, const Item& item, uint8_t tag = 0) {
        assert(i < blockCount_);
        Block* b = table_[i];
        assert(b->begin <= pos && pos < b->end);
        if (!b->IsFull()) {
            b->InsertAt(pos, item, tag);
            return 1;
        }
        const bool isFirst = i == 0;
        const bool isTail = b == tail_;
        if (isTail) {
            if (i >= 1 && !table_[i - 1]->IsFull()) {
                HandToPrevious(i, pos, item, tag);
                return 1;
            }
            if (!AddBlockAtEnd()) return 0;
            SplitUpper(tail_, b, pos);
            b->PushBack(item, tag);
            return 1;
        }
        if (isFirst) {
            if (!table_[1]->IsFull()) {
                HandToNext(i, pos, item, tag);
                return 1;
            }
            Block* fresh = AddBlockAt(1);
            if (!fresh) return 0;
            SplitUpper(fresh, b, pos);
            b->PushBack(item, tag);
            return 1;
        }
        if (!table_[i - 1]->IsFull()) {
            HandToPrevious(i, pos, item, tag);
            return 1;
        }
        if (!table_[i + 1]->IsFull()) {
            HandToNext(i, pos, item, tag);
            return 1;
        }
        if (pos < Cap / 2) {
            Block* fresh = AddBlockAt(i + 1);
            if (!fresh) return 0;
            SplitUpper(fresh, b, pos);
            b->PushBack(item, tag);
        } else {
            Block* fresh = AddBlockAt(i);  // b moves to i + 1
            if (!fresh) return 0;
            SplitLower(fresh, b, pos);
            b->PushFront(item, tag);
        }
        return 1;
    }

    // Puts an item at its place in the order: in front of an equal item the
    // search meets, else at its sorted place. 1, or 0 when a new block was
    // needed and the heap had none (nothing changed then).
    template <typename Order>
    int InsertOrdered(const Item& item, Order order, uint8_t tag = 0) {
        const int32_t b = ChooseBlock(order);
        if (b < 0) return InsertAtEnd(item, tag);
        bool metEqual;
        const uint32_t pos = SearchBlock(*table_[b], order, &metEqual);
        return InsertAt(static_cast<uint32_t>(b), pos, item, tag);
    }

    // Finds the equal item the binary search meets; when that is not the one
    // isTarget asks for, looks among the equal items around it: backwards
    // first, then forwards, across block boundaries. Equal items are
    // contiguous, so each walk stops at the first unequal item.
    template <typename Order, typename Target>
    BlockPosition LocateEqual(Order order, Target isTarget) const {
        BlockPosition point;
        return LocateEqual(order, isTarget, point);
    }

    // The same, and where InsertOrdered would put the probed item: in front
    // of slot `point.slot` of block `point.block`, or at that block's end
    // when it is the last block and the item orders after every stored one.
    template <typename Order, typename Target>
    BlockPosition LocateEqual(Order order, Target isTarget, BlockPosition& point) const {
        return LocateEqualFrom(ChooseBlock(order), order, isTarget, point);
    }

    // The same, from the block ChooseBlock(order) gives (-1: none), which
    // the caller chose in a faster way of its own.
    template <typename Order, typename Target>
    BlockPosition LocateEqualFrom(int32_t b, Order order, Target isTarget, BlockPosition& point) const {
        const BlockPosition none{-1, 0};
        if (b < 0) {
            const uint32_t last = blockCount_ ? blockCount_ - 1 : 0;
            point = {static_cast<int32_t>(last), blockCount_ ? table_[last]->end : 0};
            return none;
        }
        bool metEqual;
        const uint32_t met = SearchBlock(*table_[b], order, &metEqual);
        point = {b, met};
        if (!metEqual) return none;
        if (isTarget(table_[b]->slots[met])) return {b, met};

        int32_t bi = b;
        uint32_t k = met;
        for (;;) {  // backwards
            if (k > table_[bi]->begin) {
                --k;
            } else {
                if (bi == 0) break;
                --bi;
                k = table_[bi]->end - 1;  // only an only block is ever empty
            }
            const Item& stored = table_[bi]->slots[k];
            if (order(stored) != 0) break;
            if (isTarget(stored)) return {bi, k};
        }
        bi = b;
        k = met;
        const int32_t lastBlock = static_cast<int32_t>(blockCount_) - 1;
        for (;;) {  // forwards
            if (k + 1 < table_[bi]->end) {
                ++k;
            } else {
                if (bi == lastBlock) break;
                ++bi;
                k = table_[bi]->begin;
            }
            const Item& stored = table_[bi]->slots[k];
            if (order(stored) != 0) break;
            if (isTarget(stored)) return {bi, k};
        }
        return none;
    }

    // An item to put in front of slot `at.slot` of block `at.block`; a slot
    // at the block's end puts it behind the block's last item.
    struct PlacedItem {
        BlockPosition at;
        Item item;
    };

    // A batch of edits in one pass, each block that changes rewritten once:
    // the items at `removals` leave and `insertions` come in. Positions are
    // those of the array as it stands before any of the edits: removals
    // ascending and distinct; insertions ascending by position and, at one
    // position, in the order they are to stand. A block that would hold more
    // than Cap items is cut into blocks filled to three quarters (room for
    // the next edits at both ends), a block left empty leaves the table
    // (unless it is the only one). A tagged array takes the insertions'
    // tags in `insertionTags` (one per insertion). False when the heap had
    // not the blocks or the room needed; nothing changed then.
    bool ApplyEdits(const BlockPosition* removals, size_t removalCount, const PlacedItem* insertions,
                    size_t insertionCount, const uint8_t* insertionTags = nullptr) {
        if (removalCount == 0 && insertionCount == 0) return true;
        if (!tail_) return false;
        std::vector<BlockEdit> edits;
        std::vector<Item> merged;
        std::vector<uint8_t> mergedTags;  // a tagged array's tags of `merged`
        std::vector<Block*> fresh, table;
        uint32_t extraBlocks = 0;
        try {
            CollectEdits(removals, removalCount, insertions, insertionCount, edits);
            uint32_t largest = 0;
            for (const BlockEdit& e : edits) {
                extraBlocks += e.pieces - 1;
                largest = e.count > largest ? e.count : largest;
            }
            merged.reserve(largest);
            if constexpr (Tagged) mergedTags.reserve(largest);
            table.reserve(size_t(blockCount_) + extraBlocks);
            fresh.reserve(extraBlocks);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (!ReserveTableEntries(extraBlocks)) return false;
        for (uint32_t i = 0; i < extraBlocks; ++i) {
            auto* block = static_cast<Block*>(PrivateHeap.Alloc(sizeof(Block)));
            if (!block) {
                for (Block* b : fresh) PrivateHeap.Free(b);
                return false;
            }
            fresh.push_back(block);
        }
        // From here on nothing allocates.
        size_t nextFresh = 0;
        Block* keptEmpty = nullptr;  // a block left empty, kept should every block end up empty
        size_t e = 0;
        for (uint32_t i = 0; i < blockCount_; ++i) {
            Block* block = table_[i];
            if (e == edits.size() || edits[e].block != i) {
                table.push_back(block);
                continue;
            }
            const BlockEdit& edit = edits[e++];
            Merge(*block, edit, removals, insertions, insertionTags, merged, mergedTags);
            if (merged.empty()) {
                if (keptEmpty) PrivateHeap.Free(keptEmpty);
                block->MakeEmptyAt(0);
                keptEmpty = block;
                continue;
            }
            size_t done = 0;
            for (uint32_t piece = 0; piece < edit.pieces; ++piece) {
                Block* target = piece == 0 ? block : fresh[nextFresh++];
                const size_t take = (merged.size() - done) / (edit.pieces - piece);
                target->begin = static_cast<uint32_t>((Cap - take) / 2);
                target->end = target->begin + static_cast<uint32_t>(take);
                std::memcpy(&target->slots[target->begin], merged.data() + done, take * sizeof(Item));
                if constexpr (Tagged) std::memcpy(&target->tags.at[target->begin], mergedTags.data() + done, take);
                target->RecountHighTags();
                done += take;
                table.push_back(target);
            }
        }
        if (table.empty())
            table.push_back(keptEmpty);
        else if (keptEmpty)
            PrivateHeap.Free(keptEmpty);
        std::memcpy(table_, table.data(), table.size() * sizeof(Block*));
        blockCount_ = static_cast<uint32_t>(table.size());
        tail_ = table_[blockCount_ - 1];
        return true;
    }

    // Takes out the items at `positions` (ascending, distinct, as the array
    // stands before any of them), in place: nothing is allocated. Blocks
    // left empty leave the table, unless every block is.
    void RemoveAtPositions(const BlockPosition* positions, size_t count) {
        if (!tail_) return;
        size_t p = 0;
        while (p < count) {
            const uint32_t b = static_cast<uint32_t>(positions[p].block);
            Block* block = table_[b];
            uint32_t to = block->begin;
            for (uint32_t s = block->begin; s < block->end; ++s) {
                if (p < count && static_cast<uint32_t>(positions[p].block) == b && positions[p].slot == s) {
                    ++p;
                    continue;
                }
                block->MoveRun(to++, s, 1);
            }
            while (p < count && static_cast<uint32_t>(positions[p].block) == b) ++p;  // past the end: none there
            block->end = to;
            block->RecountHighTags();
        }
        uint32_t kept = 0;
        for (uint32_t i = 0; i < blockCount_; ++i) {
            if (table_[i]->IsEmpty() && (kept > 0 || i + 1 < blockCount_)) {
                PrivateHeap.Free(table_[i]);
                continue;
            }
            table_[kept++] = table_[i];
        }
        blockCount_ = kept;
        tail_ = table_[blockCount_ - 1];
    }

    // Takes the item at slot k out of block i; a block left empty leaves the
    // table (unless it is the only one).
    void RemoveAt(uint32_t i, uint32_t k) {
        table_[i]->RemoveAt(k);
        if (table_[i]->IsEmpty()) RemoveBlock(i);
    }

    // Takes the empty block i out of the table and frees it. Refuses (0) a
    // block that still holds items, or the only block.
    int RemoveBlock(uint32_t i) {
        if (i >= blockCount_ || blockCount_ == 1 || !table_[i]->IsEmpty()) return 0;
        PrivateHeap.Free(table_[i]);
        std::memmove(&table_[i], &table_[i + 1], (blockCount_ - i - 1) * sizeof(Block*));
        --blockCount_;
        tail_ = table_[blockCount_ - 1];
        return 1;
    }

    // Bytes taken from the heap: the table and every block.
    uint64_t BytesHeld() const {
        return uint64_t(tableCapacity_) * sizeof(Block*) + uint64_t(blockCount_) * sizeof(Block);
    }

private:
    // The edits of one block: the ranges of the removals and insertions
    // that fall in it, the items it ends with, and the blocks they fill.
    struct BlockEdit {
        uint32_t block;
        size_t removalBegin, removalEnd, insertionBegin, insertionEnd;
        uint32_t count;
        uint32_t pieces;
    };
    static constexpr uint32_t kSplitFill = Cap / 4 * 3;

    void CollectEdits(const BlockPosition* removals, size_t removalCount, const PlacedItem* insertions,
                      size_t insertionCount, std::vector<BlockEdit>& edits) const {
        size_t r = 0, n = 0;
        while (r < removalCount || n < insertionCount) {
            uint32_t b = UINT32_MAX;
            if (r < removalCount) b = static_cast<uint32_t>(removals[r].block);
            if (n < insertionCount && static_cast<uint32_t>(insertions[n].at.block) < b)
                b = static_cast<uint32_t>(insertions[n].at.block);
            BlockEdit edit{b, r, r, n, n, 0, 1};
            while (r < removalCount && static_cast<uint32_t>(removals[r].block) == b) ++r;
            while (n < insertionCount && static_cast<uint32_t>(insertions[n].at.block) == b) ++n;
            edit.removalEnd = r;
            edit.insertionEnd = n;
            edit.count = table_[b]->Count() - static_cast<uint32_t>(r - edit.removalBegin) +
                         static_cast<uint32_t>(n - edit.insertionBegin);
            if (edit.count > Cap) edit.pieces = (edit.count + kSplitFill - 1) / kSplitFill;
            edits.push_back(edit);
        }
    }

    // The block's items as the edit leaves them, in order, into `out`, and
    // for a tagged array their tags into `outTags` (whose capacities hold
    // them).
    static void Merge(const Block& block, const BlockEdit& edit, const BlockPosition* removals,
                      const PlacedItem* insertions, const uint8_t* insertionTags, std::vector<Item>& out,
                      std::vector<uint8_t>& outTags) {
        out.clear();
        outTags.clear();
        auto put = [&](const Item& item, uint8_t tag) {
            out.push_back(item);
            if constexpr (Tagged) outTags.push_back(tag);
        };
        auto inserted = [&](size_t n) {
            put(insertions[n].item, insertionTags ? insertionTags[n] : 0);
        };
        size_t r = edit.removalBegin, n = edit.insertionBegin;
        for (uint32_t s = block.begin;; ++s) {
            while (n < edit.insertionEnd && insertions[n].at.slot <= s) inserted(n++);
            if (s >= block.end) break;
            if (r < edit.removalEnd && removals[r].slot == s) {
                ++r;
                continue;
            }
            put(block.slots[s], block.TagAt(s));
        }
        while (n < edit.insertionEnd) inserted(n++);
    }

    // Room in the table for `more` blocks beyond the spare entry.
    bool ReserveTableEntries(uint32_t more) {
        if (blockCount_ + more + 1 <= tableCapacity_) return true;
        const uint32_t grown = blockCount_ + more + kBlockTableGrowth;
        auto* table = static_cast<Block**>(PrivateHeap.Resize(table_, grown * sizeof(Block*)));
        if (!table) return false;
        table_ = table;
        tableCapacity_ = grown;
        return true;
    }

    void Init() {
        table_ = static_cast<Block**>(PrivateHeap.AllocUnchecked(initialCapacity_ * sizeof(Block*)));
        tableCapacity_ = table_ ? initialCapacity_ : 0;
        blockCount_ = 0;
        tail_ = nullptr;
        if (table_) AddBlockAtEnd();
    }

    void FreeAll() {
        for (uint32_t i = 0; i < blockCount_; ++i) PrivateHeap.Free(table_[i]);
        if (table_) PrivateHeap.Free(table_);
        table_ = nullptr;
        tableCapacity_ = 0;
        blockCount_ = 0;
        tail_ = nullptr;
    }

    // The table keeps one spare entry: it grows by kBlockTableGrowth as soon
    // as the block count reaches its capacity. The growth is tried before a
    // block is added, so a failed Resize refuses the block instead of
    // writing past the table.
    bool ReserveTableEntry() {
        if (blockCount_ + 1 < tableCapacity_) return true;
        const uint32_t grown = tableCapacity_ + kBlockTableGrowth;
        auto* table = static_cast<Block**>(PrivateHeap.Resize(table_, grown * sizeof(Block*)));
        if (table) {
            table_ = table;
            tableCapacity_ = grown;
        }
        return blockCount_ < tableCapacity_;
    }

    Block* NewBlock() {
        if (!table_ || !ReserveTableEntry()) return nullptr;
        auto* block = static_cast<Block*>(PrivateHeap.Alloc(sizeof(Block)));  // reports failure itself
        if (block) block->MakeEmptyAt(0);
        return block;
    }

    Block* AddBlockAtEnd() {
        Block* block = NewBlock();
        if (!block) return nullptr;
        table_[blockCount_++] = block;
        tail_ = block;
        return block;
    }

    Block* AddBlockAt(uint32_t i) {
        Block* block = NewBlock();
        if (!block) return nullptr;
        std::memmove(&table_[i + 1], &table_[i], (blockCount_ - i) * sizeof(Block*));
        table_[i] = block;
        ++blockCount_;
        tail_ = table_[blockCount_ - 1];
        return block;
    }

    // Full block i, previous block with room: the previous block takes the
    // item (when it belongs at the very front) or block i's first item.
    void HandToPrevious(uint32_t i, uint32_t pos, const Item& item, uint8_t tag) {
        Block* b = table_[i];
        Block* p = table_[i - 1];
        // Half its head room at once: a run of insertions here shifts the
        // neighbour once, not once per item.
        if (p->AtRightEdge()) p->ShiftLeft((p->HeadRoom() + 1) / 2);
        if (pos == 0) {
            p->PushBack(item, tag);
        } else {
            b->HandFrontTo(*p);
            b->InsertAt(pos, item, tag);
        }
    }

    // Full block i, next block with room: the next block takes block i's
    // last item, which frees the slot the item needs.
    void HandToNext(uint32_t i, uint32_t pos, const Item& item, uint8_t tag) {
        Block* b = table_[i];
        Block* n = table_[i + 1];
        if (n->AtLeftEdge()) n->ShiftRight((n->TailRoom() + 1) / 2);
        b->HandBackTo(*n);
        b->InsertAt(pos, item, tag);
    }

    const uint32_t initialCapacity_;
    Block** table_ = nullptr;
    uint32_t tableCapacity_ = 0;
    Block* tail_ = nullptr;
    uint32_t blockCount_ = 0;
};

#include "index/key_map.h"

#include <algorithm>
#include <new>

#include "index/interpolated_search.h"

namespace {

// Three-way comparison of a key with a stored entry's, unsigned.
struct KeyOrder {
    RecordKey key;
    int operator()(const KeyEntry& stored) const { return key < stored.key ? -1 : key > stored.key ? 1 : 0; }
};

}  // namespace

int CKeyMap::Append(RecordKey key, DirRecord* record) {
    const KeyBlock* tail = blocks_.Tail();
    if (tail && blocks_.HasItems() && !(key > tail->Last().key)) return 0;
    if (!blocks_.Append(KeyEntry{key, record})) return 0;
    ++entryCount_;
    // The key is the tail's last, in the same block or a new one.
    if (!fenced_) return 1;
    const uint32_t blocks = blocks_.BlockCount();
    if (lastKeys_.size() == blocks) {
        lastKeys_.back() = key;
    } else if (lastKeys_.size() + 1 == blocks) {
        try {
            lastKeys_.push_back(key);
        } catch (const std::bad_alloc&) {
            Unfence();
        }
    } else {
        Refence(0, blocks);
    }
    return 1;
}

void CKeyMap::Unfence() {
    fenced_ = false;
    lastKeys_.clear();
}

void CKeyMap::Refence(uint32_t first, uint32_t end) {
    if (!fenced_) return;
    const uint32_t blocks = blocks_.BlockCount();
    if (lastKeys_.size() != blocks) {
        try {
            lastKeys_.resize(blocks);
        } catch (const std::bad_alloc&) {
            Unfence();
            return;
        }
        first = 0;
        end = blocks;
    }
    end = std::min(end, blocks);
    for (uint32_t b = first; b < end; ++b) {
        const KeyBlock* block = blocks_.BlockAt(b);
        lastKeys_[b] = block->IsEmpty() ? 0 : block->Last().key;  // only an only block is ever empty
    }
}

int32_t CKeyMap::ChooseBlock(RecordKey key) const {
    if (!Fenced()) return blocks_.ChooseBlock(KeyOrder{key});
    if (!blocks_.HasItems()) return -1;
    const auto at = std::lower_bound(lastKeys_.begin(), lastKeys_.end(), key);
    return at == lastKeys_.end() ? -1 : int32_t(at - lastKeys_.begin());
}

int CKeyMap::InsertOrReplace(RecordKey key, DirRecord* record) {
    if (KeyEntry* held = Find(key)) {
        held->record = record;
        return 1;
    }
    const uint32_t blocksBefore = blocks_.BlockCount();
    if (!blocks_.InsertOrdered(KeyEntry{key, record}, KeyOrder{key})) return 0;
    ++entryCount_;
    // An insertion changes its block and may hand an item to a neighbour;
    // a split adds a block, and then every block's place moves.
    if (!fenced_) return 1;
    if (blocks_.BlockCount() != blocksBefore) {
        Refence(0, blocks_.BlockCount());
    } else {
        const int32_t b = blocks_.ChooseBlock(KeyOrder{key});
        const uint32_t at = b < 0 ? blocks_.BlockCount() - 1 : uint32_t(b);
        Refence(at > 0 ? at - 1 : 0, at + 2);
    }
    return 1;
}

// The key can only be in the first block whose last key is not below it;
// inside the block the key's value guesses its place
// (index/interpolated_search.h), between the last keys of the block before
// and of the block, which the fence holds.
KeyEntry* CKeyMap::Find(RecordKey key) const {
    const int32_t b = ChooseBlock(key);
    if (b < 0) return nullptr;
    KeyBlock* block = blocks_.BlockAt(uint32_t(b));
    const KeyEntry* first = &block->slots[block->begin];
    auto keyAt = [first](uint32_t i) { return first[i].key; };
    const uint32_t n = block->Count();
    const uint32_t pos = Fenced() && b > 0 ? FirstKeyAtOrAboveBetween(n, key, lastKeys_[b - 1], lastKeys_[b], keyAt)
                                           : FirstKeyAtOrAbove(n, key, keyAt);
    if (pos == n || first[pos].key != key) return nullptr;
    return &block->slots[block->begin + pos];
}

DirRecord* CKeyMap::Clear(RecordKey key) {
    KeyEntry* entry = Find(key);
    if (!entry) return nullptr;
    DirRecord* record = entry->record;
    entry->record = nullptr;
    return record;
}

void CKeyMap::Reset() {
    blocks_.Reset();
    entryCount_ = 0;
    fenced_ = true;  // memory may be there again
    Refence(0, blocks_.BlockCount());
}

#include "index/key_map.h"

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
    return 1;
}

int CKeyMap::InsertOrReplace(RecordKey key, DirRecord* record) {
    if (KeyEntry* held = Find(key)) {
        held->record = record;
        return 1;
    }
    if (!blocks_.InsertOrdered(KeyEntry{key, record}, KeyOrder{key})) return 0;
    ++entryCount_;
    return 1;
}

// The key can only be in the first block whose last key is not below it.
KeyEntry* CKeyMap::Find(RecordKey key) const {
    const KeyOrder order{key};
    const int32_t b = blocks_.ChooseBlock(order);
    if (b < 0) return nullptr;
    KeyBlock* block = blocks_.BlockAt(static_cast<uint32_t>(b));
    bool metEqual;
    const uint32_t pos = blocks_.SearchBlock(*block, order, &metEqual);
    return metEqual ? &block->slots[pos] : nullptr;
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
}

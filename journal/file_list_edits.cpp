#include "journal/file_list_edits.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "index/collation.h"

namespace {

uint32_t FirstWord(const void* record) {
    uint32_t word;
    std::memcpy(&word, record, sizeof(word));
    return word;
}

bool Before(const BlockPosition& a, const BlockPosition& b) {
    return a.block != b.block ? a.block < b.block : a.slot < b.slot;
}

}  // namespace

bool HeldFileEdits::Gone(const void* record, const void* self) {
    const auto& removed = static_cast<const HeldFileEdits*>(self)->removed_;
    return !removed.empty() && removed.count(record) != 0;
}

HeldFileEdits::Found HeldFileEdits::Find(const CNameList& list, const FileRecord* probe, int volumeIndex,
                                         BlockPosition& point) const {
    if (!fence_.Built() && !fenceFailed_) fenceFailed_ = !fence_.Build(list);
    Found found;
    found.at = list.LocateAmong(probe, 0, volumeIndex, Gone, this, point, fence_.Choose(list, probe));
    if (found.at.block >= 0) {
        found.record = FileAt(list.BlockAt(uint32_t(found.at.block)), found.at.slot);
        return found;
    }
    // The earliest held insertion that matches, as a search would meet one
    // of the equal records.
    const auto [first, last] = heldByWord_.equal_range(FirstWord(probe));
    for (auto it = first; it != last; ++it) {
        const Insertion& held = insertions_[it->second];
        if (!held.record || CompareFileRecords(probe, held.record) != 0) continue;
        if (volumeIndex >= 0 && held.record->VolumeIndex() != volumeIndex) continue;
        if (found.held < 0 || int64_t(it->second) < found.held) {
            found.held = int64_t(it->second);
            found.record = held.record;
        }
    }
    return found;
}

bool HeldFileEdits::Insert(FileRecord* record, BlockPosition point) {
    try {
        insertions_.push_back({record, point});
        try {
            heldByWord_.emplace(FirstWord(record), insertions_.size() - 1);
        } catch (const std::bad_alloc&) {
            insertions_.pop_back();
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    ++live_;
    return true;
}

bool HeldFileEdits::Remove(const Found& found) {
    if (found.held >= 0) {
        Insertion& held = insertions_[size_t(found.held)];
        const auto [first, last] = heldByWord_.equal_range(FirstWord(held.record));
        for (auto it = first; it != last; ++it)
            if (it->second == size_t(found.held)) {
                heldByWord_.erase(it);
                break;
            }
        held.record = nullptr;
        --live_;
        return true;
    }
    if (found.at.block < 0) return false;
    try {
        removals_.push_back(found.at);
        try {
            removed_.insert(found.record);
        } catch (const std::bad_alloc&) {
            removals_.pop_back();
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void HeldFileEdits::ForgetFence() {
    fence_.Clear();
    fenceFailed_ = false;
}

void HeldFileEdits::Apply(CNameList& list) {
    ForgetFence();
    std::vector<CNameList::PlacedRecord> placed;
    bool onePass = true;
    try {
        placed.reserve(live_);
        for (const Insertion& held : insertions_)
            if (held.record) placed.push_back({held.at, held.record});
    } catch (const std::bad_alloc&) {
        onePass = false;
    }
    std::sort(removals_.begin(), removals_.end(), Before);
    if (onePass) {
        // By position; at one position in name order (they all go between
        // the same two references); equal names in the order they came.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const CNameList::PlacedRecord& a, const CNameList::PlacedRecord& b) {
                             if (a.at.block != b.at.block || a.at.slot != b.at.slot) return Before(a.at, b.at);
                             return CompareFileRecords(static_cast<const FileRecord*>(a.item),
                                                       static_cast<const FileRecord*>(b.item)) < 0;
                         });
        onePass = list.ApplyEdits(removals_.data(), removals_.size(), placed.data(), placed.size());
    }
    if (!onePass) {
        list.RemoveAtPositions(removals_.data(), removals_.size());
        for (const Insertion& held : insertions_)
            if (held.record) list.Insert(held.record, 0);
    }
    insertions_.clear();
    heldByWord_.clear();
    removals_.clear();
    removed_.clear();
    live_ = 0;
}

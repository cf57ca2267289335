/*
 * Keeps pairs of start address and chunk number in two sorted runs and answers a lookup by
 * searching both and taking the higher start.
 */
#include "index/chunk_address_index.h"

#include <algorithm>
#include <iterator>

void ChunkAddressIndex::Clear() {
    main_.clear();
    recent_.clear();
}

void ChunkAddressIndex::Add(uintptr_t address, uint32_t chunk) {
    const Entry entry(address, chunk);
    // Ascending addresses, the usual case on a fresh heap, just append.
    if (recent_.empty() && (main_.empty() || main_.back() < entry)) {
        main_.push_back(entry);
        return;
    }
    recent_.insert(std::lower_bound(recent_.begin(), recent_.end(), entry), entry);
    // The 256th entry triggers the merge, so between calls the short run holds at most 255.
    if (recent_.size() < kRecentEntries) return;
    std::vector<Entry> merged;
    merged.reserve(main_.size() + recent_.size());
    std::merge(main_.begin(), main_.end(), recent_.begin(), recent_.end(), std::back_inserter(merged));
    main_.swap(merged);
    recent_.clear();
}

bool ChunkAddressIndex::BelowIn(const std::vector<Entry>& run, uintptr_t address, const Entry*& found) {
    // UINT32_MAX places the probe behind an entry starting exactly at address, so an equal start
    // counts: with starts 100 and 200, probing 200 finds 200 and probing 99 finds nothing.
    auto it = std::upper_bound(run.begin(), run.end(), Entry(address, UINT32_MAX));
    if (it == run.begin()) return false;
    found = &*(it - 1);
    return true;
}

bool ChunkAddressIndex::Below(uintptr_t address, uintptr_t& start, uint32_t& chunk) const {
    const Entry* inMain = nullptr;
    const Entry* inRecent = nullptr;
    BelowIn(main_, address, inMain);
    BelowIn(recent_, address, inRecent);
    // A pointer is still null when its run has no start at or below address.
    const Entry* best = !inMain ? inRecent : !inRecent ? inMain : (inMain->first > inRecent->first ? inMain : inRecent);
    if (!best) return false;
    start = best->first;
    chunk = best->second;
    return true;
}

void ChunkAddressIndex::Swap(ChunkAddressIndex& other) {
    main_.swap(other.main_);
    recent_.swap(other.recent_);
}

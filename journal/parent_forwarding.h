// ParentForwarding: which DirRecord took the place of which, while the move
// of what lay under a renamed directory waits (journal/change_applier.h,
// HoldBackReparenting). Keys and values are the PoolHandles that `parent`
// fields hold. A directory renamed twice forwards twice, so a handle leads
// along a chain to the record standing now; Resolve follows it.
//
// The walk that applies the moves asks about every record of both lists,
// and nearly every answer is "not forwarded": open addressing over a
// power-of-two table of plain words, small enough to stay in the cache.
#pragma once

#include <cstdint>
#include <vector>

#include "index/memory_pool.h"

class ParentForwarding {
public:
    bool Empty() const { return count_ == 0; }
    uint32_t Count() const { return count_; }

    // What lay under `from` now lies under `to`. A handle that forwards
    // already keeps its way (nothing can lie under it any more), as does
    // kNoPoolHandle. False when the table could not grow (nothing changed).
    bool Forward(uint32_t from, uint32_t to);

    // Inline: the walk asks this for every record of both lists.
    bool Forwards(uint32_t handle) const {
        if (count_ == 0 || handle == kNoPoolHandle) return false;
        const uint32_t mask = uint32_t(slots_.size() - 1);
        for (uint32_t i = Home(handle);; i = (i + 1) & mask) {
            if (slots_[i].from == handle) return true;
            if (slots_[i].from == kNoPoolHandle) return false;
        }
    }
    // The end of the handle's chain: the handle itself when it forwards
    // nowhere. Shortens the chain it followed.
    uint32_t Resolve(uint32_t handle);
    // The same end without shortening anything: safe from several threads
    // at once while nothing forwards anew.
    uint32_t End(uint32_t handle) const;

    // Forgets every forward and gives the table back.
    void Clear();

private:
    struct Slot {
        uint32_t from;  // kNoPoolHandle: free
        uint32_t to;
    };
    const Slot* Find(uint32_t handle) const;
    Slot* Find(uint32_t handle) { return const_cast<Slot*>(static_cast<const ParentForwarding*>(this)->Find(handle)); }
    bool Grow();
    // The high bits of a multiplicative hash: handles of neighbouring
    // records differ in their low bits only.
    uint32_t Home(uint32_t handle) const { return (handle * 0x9E3779B1u) >> shift_; }

    // Empty, or 2^(32 - shift_) slots, at most a quarter in use: a handle
    // that forwards nowhere mostly finds a free slot at its first probe.
    std::vector<Slot> slots_;
    int shift_ = 32;
    uint32_t count_ = 0;
};

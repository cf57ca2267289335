#include "journal/parent_forwarding.h"

#include <cstddef>
#include <new>

namespace {

constexpr int kFirstTableBits = 8;  // 256 slots for 64 forwards: most catch-ups rename a few dozen directories

}  // namespace

const ParentForwarding::Slot* ParentForwarding::Find(uint32_t handle) const {
    if (slots_.empty() || handle == kNoPoolHandle) return nullptr;
    const uint32_t mask = uint32_t(slots_.size() - 1);
    for (uint32_t i = Home(handle);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.from == handle) return &s;
        if (s.from == kNoPoolHandle) return nullptr;
    }
}

bool ParentForwarding::Grow() {
    const int bits = slots_.empty() ? kFirstTableBits : 32 - shift_ + 1;
    std::vector<Slot> bigger;
    try {
        bigger.assign(size_t(1) << bits, Slot{kNoPoolHandle, kNoPoolHandle});
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::vector<Slot> old = std::move(slots_);
    slots_ = std::move(bigger);
    shift_ = 32 - bits;
    const uint32_t mask = uint32_t(slots_.size() - 1);
    for (const Slot& s : old) {
        if (s.from == kNoPoolHandle) continue;
        uint32_t i = Home(s.from);
        while (slots_[i].from != kNoPoolHandle) i = (i + 1) & mask;
        slots_[i] = s;
    }
    return true;
}

bool ParentForwarding::Forward(uint32_t from, uint32_t to) {
    if (from == kNoPoolHandle || from == to || Find(from)) return true;
    if ((count_ + 1) * 4 > slots_.size() && !Grow()) return false;
    const uint32_t mask = uint32_t(slots_.size() - 1);
    uint32_t i = Home(from);
    while (slots_[i].from != kNoPoolHandle) i = (i + 1) & mask;
    slots_[i] = {from, to};
    ++count_;
    return true;
}

uint32_t ParentForwarding::Resolve(uint32_t handle) {
    if (count_ == 0) return handle;
    uint32_t end = handle;
    // A chain is as long as a directory was renamed within one catch-up;
    // a cycle cannot form (only a handle that forwards nowhere yet gains a
    // forward, always to a standing record), but the count bounds the walk.
    uint32_t steps = 0;
    for (const Slot* s = Find(end); s && steps <= count_; s = Find(end), ++steps) end = s->to;
    // Every handle on the way now leads straight to the end.
    for (Slot* s = Find(handle); s && s->to != end; s = Find(handle)) {
        handle = s->to;
        s->to = end;
    }
    return end;
}

uint32_t ParentForwarding::End(uint32_t handle) const {
    uint32_t end = handle;
    uint32_t steps = 0;
    for (const Slot* s = Find(end); s && steps <= count_; s = Find(end), ++steps) end = s->to;
    return end;
}

void ParentForwarding::Clear() {
    std::vector<Slot>().swap(slots_);
    shift_ = 32;
    count_ = 0;
}

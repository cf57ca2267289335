// Copies the slots a sixteen-bit mask takes, in slot order, to a buffer:
// the emit step of the searches the tags answer, where a quarter or more
// of all slots are taken and a branch per taken slot would mispredict on
// most groups. AVX2 where the processor has it (a runtime check, so the
// build needs no -mavx2), a loop without branches elsewhere.
#pragma once

#include <cstdint>

// Slots slots[0..15] for each set bit of taken (below 1 << 16) go to
// out[0..], in order; returns how many. out has room for 16: entries past
// the count are scratch.
using SlotTake = uint32_t (*)(void* const* slots, uint32_t taken, void** out);

// The loop without branches: every slot is written, the count moves past
// those taken.
inline uint32_t TakeSlotsPortable(void* const* slots, uint32_t taken, void** out) {
    uint32_t n = 0;
    for (uint32_t k = 0; k < 16; ++k) {
        out[n] = slots[k];
        n += (taken >> k) & 1;
    }
    return n;
}

// The widest take this processor runs; null for the portable one, which is
// best inlined.
SlotTake BestSlotTake();

// BestSlotTake, asked once.
inline SlotTake ChosenSlotTake() {
    static const SlotTake take = BestSlotTake();
    return take;
}

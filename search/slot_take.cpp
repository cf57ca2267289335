/*
 * Picks the AVX2 slot copy when the processor supports it and null otherwise. The copy takes the
 * sixteen slots four at a time, looking up in a table built at start-up how to move the taken
 * pointers to the front.
 */
#include "search/slot_take.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// For each four-bit mask, the 32-bit lanes that gather the taken pointers
// (two lanes a pointer) to the front, the rest after them.
struct TakeTable {
    alignas(32) uint32_t lanes[16][8];
    uint8_t counts[16];
    TakeTable() : lanes{}, counts{} {
        // Mask 10 (slots 1 and 3) gives lanes 2, 3, 6, 7 and count 2.
        for (uint32_t mask = 0; mask < 16; ++mask) {
            uint32_t n = 0;
            for (uint32_t k = 0; k < 4; ++k)
                if (mask & (1u << k)) {
                    lanes[mask][2 * n] = 2 * k;
                    lanes[mask][2 * n + 1] = 2 * k + 1;
                    ++n;
                }
            counts[mask] = static_cast<uint8_t>(n);
        }
    }
};
const TakeTable kTake;

__attribute__((target("avx2"))) uint32_t TakeSlotsAvx2(void* const* slots, uint32_t taken, void** out) {
    uint32_t n = 0;
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        const uint32_t mask = (taken >> (4 * quarter)) & 15;
        const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots + 4 * quarter));
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTake.lanes[mask]));
        // Four pointers are written whatever the mask; n is at most 4 * quarter, so the store ends
        // within the 16 entries of out.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), _mm256_permutevar8x32_epi32(four, lanes));
        n += kTake.counts[mask];
    }
    return n;
}

}  // namespace

SlotTake BestSlotTake() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? TakeSlotsAvx2 : nullptr;
}

#else

SlotTake BestSlotTake() { return nullptr; }

#endif

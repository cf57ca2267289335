// The chunks of a CMemoryPool by address, so that HandleOf finds the chunk
// of a record by binary search.
//
// The heap hands out chunks in no particular address order (a pool carved
// again after a drop reuses freed blocks from all over the heap), so a
// single sorted vector would shift half its entries on every new chunk:
// quadratic in the pool's size. New entries go to a short sorted run
// instead, which is merged into the main run only when it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ChunkAddressIndex {
public:
    void Clear();
    void Add(uintptr_t address, uint32_t chunk);
    // The chunk whose start is the greatest one not above address; false
    // when every chunk starts above it.
    bool Below(uintptr_t address, uintptr_t& start, uint32_t& chunk) const;
    void Swap(ChunkAddressIndex& other);

private:
    using Entry = std::pair<uintptr_t, uint32_t>;
    // Merging every 256 entries keeps both the shifts within the run and the
    // merges small next to the chunks' own 4 KiB.
    static constexpr size_t kRecentEntries = 256;
    static bool BelowIn(const std::vector<Entry>& run, uintptr_t address, const Entry*& found);

    std::vector<Entry> main_;
    std::vector<Entry> recent_;
};

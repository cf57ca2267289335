// The floor of the image benchmarks: every $MFT slot's raw bytes, read in
// 4 MiB steps and nothing made of them, so that a scan or an enumeration
// of the same image can be set beside what the reads alone cost.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ntfs_image/ntfs_image.h"

// Runs the benchmark's rounds over the image and gives its slot count and
// record size for the counters; false, the benchmark skipped with the
// reason, when the image cannot be opened or read.
inline bool ReadRawMftRounds(benchmark::State& state, const std::string& image, uint64_t& slots,
                             uint32_t& recordBytes) {
    std::shared_ptr<const ntfs_image::NtfsImage> ntfs;
    std::string message;
    if (ntfs_image::NtfsImage::Open(image, ntfs, message) != 0) {
        state.SkipWithError(message.c_str());
        return false;
    }
    slots = ntfs->RecordCount();
    recordBytes = ntfs->Geometry().bytesPerRecord;
    const uint64_t step = (4u << 20) / recordBytes;
    std::vector<uint8_t> buffer(step * recordBytes);
    for (auto _ : state)
        for (uint64_t first = 0; first < slots; first += step) {
            if (!ntfs->ReadRawRecords(first, std::min(step, slots - first), buffer.data())) {
                state.SkipWithError("the $MFT could not be read");
                return false;
            }
            benchmark::DoNotOptimize(buffer.data());
        }
    return true;
}

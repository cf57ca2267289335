// The window's standing status note on what a scan or catch-up had to
// leave out: in-use file records that could not be read, damaged journal
// records passed over, per drive.
#pragma once

#include <cstdint>
#include <string>

#include "index/volume_slots.h"

struct VolumeDamageCounts {
    uint64_t unreadableRecords[kVolumeSlotCount] = {};
    uint64_t skippedJournalRecords[kVolumeSlotCount] = {};
};

// "C: 盘 3 个文件记录无法读取，未列入索引" and the like, one part per
// drive with any count, joined by "；"; "" when nothing was lost.
std::string DamageNote(const VolumeDamageCounts& counts);

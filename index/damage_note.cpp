#include "index/damage_note.h"

std::string DamageNote(const VolumeDamageCounts& counts) {
    std::string note;
    for (int v = 0; v < kVolumeSlotCount; ++v) {
        const uint64_t records = counts.unreadableRecords[v];
        const uint64_t journal = counts.skippedJournalRecords[v];
        if (!records && !journal) continue;
        if (!note.empty()) note += "；";
        note += std::string(1, DriveLetterOf(v)) + ": 盘";
        if (records) note += " " + std::to_string(records) + " 个文件记录无法读取，未列入索引";
        if (records && journal) note += "，";
        if (journal) note += (records ? "" : " ") + std::to_string(journal) + " 条日志记录无法读取";
    }
    return note;
}

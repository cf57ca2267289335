/*
 * Walks the volume entries in the saved index's header beside the volume slots and returns the
 * first difference as text. Absent and present entries differ in length, so each position depends
 * on the entries before it.
 */
#include "app/cli/stale_reason.h"

#include <cstring>
#include <fstream>

#include "index/index_file_format.h"
#include "index/volume_slots.h"

namespace {

// Copies the bytes because the fields sit at unaligned offsets.
template <typename T>
T Read(const char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

std::string StaleReason(const std::string& indexFile) {
    char header[kIndexMaxHeaderBytes] = {};
    std::ifstream file(indexFile, std::ios::binary);
    file.read(header, sizeof header);
    const size_t got = size_t(file.gcount());
    size_t at = kIndexVolumesOffset;
    for (int v = 0; v < kIndexVolumeCount; ++v) {
        // A header that ends early gives no reason.
        if (at >= got) return "";
        const bool present = header[at] == 1;
        const VolumeSlot& now = VolumeSlots[v];
        const std::string drive = std::string(1, DriveLetterOf(v)) + ": ";
        if (!present) {
            // A volume absent from the save matters only if it has a journal now.
            if (now.journalId != 0) return drive + "is not in the saved index";
            at += kIndexVolumeAbsentBytes;
            continue;
        }
        if (at + kIndexVolumePresentBytes > got) return "";
        const uint64_t journalId = Read<uint64_t>(header + at + 1);
        const int64_t nextUsn = Read<int64_t>(header + at + 9);
        at += kIndexVolumePresentBytes;
        if (!now.volumeHandle) return drive + "was indexed at the save but is not given now";
        if (journalId != now.journalId)
            return drive + "changed since the save (its journal is not the saved one; an image without a journal of "
                           "its own gets one per state of its contents)";
        // If the save stopped at 500 and the journal now starts at 800, the changes between are
        // lost.
        if (nextUsn < now.firstUsn) return drive + "its journal no longer holds every change since the save";
        if (nextUsn > now.nextUsn) return drive + "its journal ends before the saved position (a restored volume)";
    }
    return "";
}

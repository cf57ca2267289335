// File details of indexed objects: the volume slot supplies the device and
// the record buffer discovery allocated for it.
#include "filters/file_details.h"

#include "index/volume_slots.h"

bool ReadVolumeDetailsAndName(int volumeIndex, uint32_t recordNumber, bool wantSize, FileDetails& out,
                              StoredNameLookup* name) {
    // Cleared ahead of the early returns, so a name lookup reused from an earlier record cannot
    // keep a stale hit.
    if (name) name->found = false;
    if (volumeIndex < 0 || volumeIndex >= kVolumeSlotCount) return false;
    VolumeSlot& slot = VolumeSlots[volumeIndex];
    if (!slot.volumeHandle || !slot.fileRecordBuffer) return false;
    // The source only borrows the slot's handle and buffer, so the volume must stay open until the
    // read returns; calls for one volume share that buffer.
    const RecordSource source{slot.volumeHandle.get(), slot.fileRecordBuffer, slot.fileRecordBufferSize,
                              slot.bytesPerCluster};
    return ReadRecordDetails(source, recordNumber, wantSize, out, name);
}

bool ReadVolumeDetails(int volumeIndex, uint32_t recordNumber, bool wantSize, FileDetails& out) {
    return ReadVolumeDetailsAndName(volumeIndex, recordNumber, wantSize, out, nullptr);
}

// Null outputs are skipped, and a null `size` also turns off the size request; on false no output
// is written.
bool ReadFileDetails(int volumeIndex, uint32_t recordNumber, uint64_t* creationTime, uint64_t* lastAccessTime,
                     uint64_t* modifiedTime, uint64_t* size, uint32_t* attributes) {
    FileDetails d;
    if (!ReadVolumeDetails(volumeIndex, recordNumber, size != nullptr, d)) return false;
    if (creationTime) *creationTime = d.creationTime;
    if (lastAccessTime) *lastAccessTime = d.lastAccessTime;
    if (modifiedTime) *modifiedTime = d.lastWriteTime;
    // A record without a size still returns true and leaves `*size` untouched, so callers should
    // initialise it.
    if (size && d.hasSize) *size = d.size;
    if (attributes) *attributes = d.attributes;
    return true;
}

/*
 * Empties every volume slot, leaving null pointers so a second call frees nothing twice.
 */
#include "index/volume_slots.h"

#include "platform/heap.h"

void CloseVolumes() {
    for (VolumeSlot& slot : VolumeSlots) {
        if (slot.fileRecordBuffer) PrivateHeap.Free(slot.fileRecordBuffer);
        slot.volumeHandle.reset();
        slot = VolumeSlot{};
    }
}

// A VolumeDevice for code that reads file records (details, attribute
// lists): the enumeration, journal and volume-data controls fail as on a
// device without them, and a subclass answers FSCTL_GET_NTFS_FILE_RECORD,
// usually with PutFileRecordReply. Header-only, so the tests, benchmarks
// and fuzzers can all use it.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/ntfs_controls.h"
#include "platform/volume_device.h"

namespace test_support {

class RecordOnlyDevice : public VolumeDevice {
public:
    uint32_t GetNtfsVolumeData(NtfsVolumeData&) override { return kErrorInvalidFunction; }
    uint32_t QueryUsnJournal(UsnJournalData&) override { return kErrorInvalidFunction; }
    uint32_t CreateUsnJournal(const CreateUsnJournalData&) override { return kErrorInvalidFunction; }
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData&) override { return kErrorInvalidFunction; }
    uint32_t EnumUsnData(const MftEnumData&, void*, uint32_t, uint32_t&) override { return kErrorInvalidFunction; }
    uint32_t ReadUsnJournal(const ReadUsnJournalData&, void*, uint32_t, uint32_t&) override {
        return kErrorInvalidFunction;
    }
};

// Lays out a reply of FSCTL_GET_NTFS_FILE_RECORD in out: the header naming
// record `number`, then its size bytes. kErrorInsufficientBuffer, with
// nothing written, when out cannot hold them.
inline uint32_t PutFileRecordReply(uint64_t number, const uint8_t* record, uint32_t size, void* out,
                                   uint32_t outSize, uint32_t& bytesReturned) {
    bytesReturned = 0;
    if (outSize < sizeof(NtfsFileRecordOutputHeader) + size) return kErrorInsufficientBuffer;
    const NtfsFileRecordOutputHeader header{number, size};
    std::memcpy(out, &header, sizeof header);
    if (size > 0) std::memcpy(static_cast<uint8_t*>(out) + sizeof header, record, size);
    bytesReturned = uint32_t(sizeof header + size);
    return kErrorSuccess;
}

}  // namespace test_support

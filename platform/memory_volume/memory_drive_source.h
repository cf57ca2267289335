// A DriveSource made of chosen drives, for tests and benchmarks: each drive
// has a letter, a drive type, a label and a file-system name, and either an
// in-memory volume or an error that opening it fails with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/memory_volume/memory_volume.h"
#include "platform/volume_device.h"

struct MemoryDrive {
    char letter = 'C';
    uint32_t driveType = kDriveFixed;
    std::u16string label;
    std::u16string fileSystem = u"NTFS";
    bool volumeInformationFails = false;
    uint32_t openError = 0;  // non-zero: OpenVolume fails with it
    std::shared_ptr<MemoryVolume> volume;
};

class MemoryDriveSource final : public DriveSource {
public:
    // Drives are listed in the order added (the system lists them by letter).
    void Add(MemoryDrive drive) { drives_.push_back(std::move(drive)); }
    uint32_t OpenCount(char letter) const;

    uint32_t LogicalDriveStrings(char16_t* buffer, uint32_t bufferUnits) override;
    uint32_t DriveType(const char16_t* root) override;
    bool VolumeInformation(const char16_t* root, char16_t* label, uint32_t labelUnits, char16_t* fileSystemName,
                           uint32_t fileSystemNameUnits) override;
    std::unique_ptr<VolumeDevice> OpenVolume(char letter, uint32_t& error) override;

private:
    const MemoryDrive* DriveOf(const char16_t* root) const;

    std::vector<MemoryDrive> drives_;
    std::vector<std::pair<char, uint32_t>> opens_;
};

// A VolumeDevice that forwards to a shared MemoryVolume, so the test keeps
// changing the volume while the program holds its "handle".
class SharedMemoryVolumeDevice final : public VolumeDevice {
public:
    explicit SharedMemoryVolumeDevice(std::shared_ptr<MemoryVolume> volume) : volume_(std::move(volume)) {}
    uint32_t GetNtfsVolumeData(NtfsVolumeData& out) override { return volume_->GetNtfsVolumeData(out); }
    uint32_t QueryUsnJournal(UsnJournalData& out) override { return volume_->QueryUsnJournal(out); }
    uint32_t CreateUsnJournal(const CreateUsnJournalData& in) override { return volume_->CreateUsnJournal(in); }
    uint32_t DeleteUsnJournal(const DeleteUsnJournalData& in) override { return volume_->DeleteUsnJournal(in); }
    uint32_t EnumUsnData(const MftEnumData& in, void* out, uint32_t outSize, uint32_t& bytesReturned) override {
        return volume_->EnumUsnData(in, out, outSize, bytesReturned);
    }
    uint32_t ReadUsnJournal(const ReadUsnJournalData& in, void* out, uint32_t outSize,
                            uint32_t& bytesReturned) override {
        return volume_->ReadUsnJournal(in, out, outSize, bytesReturned);
    }
    uint32_t GetNtfsFileRecord(const NtfsFileRecordInput& in, void* out, uint32_t outSize,
                               uint32_t& bytesReturned) override {
        return volume_->GetNtfsFileRecord(in, out, outSize, bytesReturned);
    }

private:
    std::shared_ptr<MemoryVolume> volume_;
};

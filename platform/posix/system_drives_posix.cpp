// Outside Windows the machine has no drive letters: only a volume map
// serves volumes.
#include "platform/volume_map.h"

namespace {

class NoDrives final : public DriveSource {
public:
    uint32_t LogicalDriveStrings(char16_t* buffer, uint32_t bufferUnits) override {
        if (buffer == nullptr || bufferUnits < 1) return 1;
        buffer[0] = 0;
        return 0;
    }
    uint32_t DriveType(const char16_t*) override { return kDriveNoRootDir; }
    bool VolumeInformation(const char16_t*, char16_t*, uint32_t, char16_t*, uint32_t) override { return false; }
    std::unique_ptr<VolumeDevice> OpenVolume(char, uint32_t& error) override {
        error = kErrorFileNotFound;
        return nullptr;
    }
};

}  // namespace

std::unique_ptr<DriveSource> MakeSystemDriveSource() { return std::make_unique<NoDrives>(); }

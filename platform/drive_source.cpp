// The process's drive source: whatever the program set, or the machine's
// own drives when it set nothing before the first use.
#include <mutex>

#include "platform/volume_device.h"
#include "platform/volume_map.h"

DriveSource& Drives() {
    static std::once_flag chosen;
    std::call_once(chosen, [] {
        if (!ProcessDriveSource) ProcessDriveSource = MakeSystemDriveSource();
    });
    return *ProcessDriveSource;
}

void SetDriveSource(std::unique_ptr<DriveSource> source) { ProcessDriveSource = std::move(source); }

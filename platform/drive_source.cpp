// The process's drive source. Chosen once, at first use or by the start-up
// code: a volume map in LUMIDEX_VOLUMES serves images under chosen letters;
// otherwise the machine's own drives.
#include <cstdlib>
#include <mutex>

#include "index/process_globals.h"
#include "platform/messages.h"
#include "platform/volume_map.h"

namespace {

std::unique_ptr<DriveSource> MakeDefaultDriveSource() {
    const char* map = std::getenv("LUMIDEX_VOLUMES");
    if (map == nullptr || map[0] == 0) return MakeSystemDriveSource();
    auto mapped = std::make_unique<MappedDriveSource>();
    std::string message;
    if (mapped->AddMap(map, message) != kErrorSuccess)
        ShowErrorBox("LUMIDEX_VOLUMES: %s", message.c_str());  // the drives before the bad entry stay
    return mapped;
}

}  // namespace

DriveSource& Drives() {
    static std::once_flag chosen;
    std::call_once(chosen, [] {
        if (!ProcessDriveSource) ProcessDriveSource = MakeDefaultDriveSource();
    });
    return *ProcessDriveSource;
}

void SetDriveSource(std::unique_ptr<DriveSource> source) { ProcessDriveSource = std::move(source); }

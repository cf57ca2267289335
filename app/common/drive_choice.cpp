#include "app/common/drive_choice.h"

#include <cstdlib>

#include "platform/volume_map.h"

std::unique_ptr<DriveSource> ChooseDriveSource(std::string& error) {
    error.clear();
    const char* map = std::getenv("LUMIDEX_VOLUMES");
    if (map == nullptr || map[0] == 0) return MakeSystemDriveSource();
    auto mapped = std::make_unique<MappedDriveSource>();
    std::string message;
    if (mapped->AddMap(map, message) != kErrorSuccess) error = "LUMIDEX_VOLUMES: " + message;
    return mapped;
}

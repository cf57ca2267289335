// Which drives the program indexes: a volume map in LUMIDEX_VOLUMES serves
// images under chosen letters (Wine, the end-to-end tests, the demo);
// otherwise the machine's own drives.
#pragma once

#include <memory>
#include <string>

#include "platform/volume_device.h"

// On a bad entry of the map, `error` says which ("LUMIDEX_VOLUMES: ...") and
// the drives before it stay in the source returned.
std::unique_ptr<DriveSource> ChooseDriveSource(std::string& error);

// An NTFS image served as the machine's only drive, under a chosen letter,
// and found by discovery: the way the program meets a volume. Header-only,
// for the image tests and the benchmarks alike.
#pragma once

#include <memory>
#include <string>

#include "index/volume_discovery.h"
#include "platform/volume_map.h"

namespace test_support {

// `image` is as in a volume map entry ("IMAGE", "IMAGE@OFFSET",
// "IMAGE#N"). false with a message when it cannot be served; on success
// discovery has run, so the letter's slot is open when the image is NTFS.
inline bool ServeImageAsDrive(char letter, const std::string& image, std::string& message) {
    auto drives = std::make_unique<MappedDriveSource>();
    VolumeMapEntry entry;
    if (!ParseVolumeMapEntry(std::string(1, letter) + "=" + image, entry, message) ||
        drives->AddImage(entry, message) != 0)
        return false;
    SetDriveSource(std::move(drives));
    DiscoverVolumes();
    return true;
}

}  // namespace test_support

#include "app/cli/image_check.h"

#include <memory>

#include "platform/ntfs_image/ntfs_image.h"
#include "platform/ntfs_image/partition_table.h"

bool ImageIsWhole(const std::string& spec, std::string& message) {
    std::shared_ptr<const ntfs_image::NtfsImage> image;
    std::string openMessage;
    if (ntfs_image::NtfsImage::Open(spec, image, openMessage) != 0) return true;
    const ntfs_image::NtfsGeometry& g = image->Geometry();
    const uint64_t needed = image->VolumeOffset() + g.totalSectors * g.bytesPerSector;
    const uint64_t held = image->Bytes().file->Size();
    if (held >= needed) return true;
    message = ntfs_image::ParseImageSpec(spec).path + " is cut short: its NTFS volume needs " + std::to_string(needed) + " bytes, the file holds " +
              std::to_string(held);
    return false;
}

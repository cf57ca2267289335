// Finding an NTFS volume inside an image: a volume image starts with the
// NTFS boot sector; a whole-disk image holds an MBR (with extended
// partitions) or a GPT whose partitions we test one by one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ByteSource;

namespace ntfs_image {

// What the user named: "PATH", "PATH@OFFSET" (the volume's byte offset, in
// decimal or 0x hex) or "PATH#N" (the Nth NTFS partition, from 1).
struct ImageSpec {
    std::string path;
    bool hasOffset = false;
    uint64_t offset = 0;
    uint32_t partition = 0;  // 0: find the one NTFS volume
};
// A suffix counts only when it is a well-formed number, so a path that
// merely contains '@' or '#' is taken whole.
ImageSpec ParseImageSpec(const std::string& text);

// Byte offsets of the NTFS volumes in the image, in partition-table order:
// {0} for a volume image. Only partitions whose first sector carries the
// NTFS signature count.
std::vector<uint64_t> FindNtfsVolumes(const ByteSource& file);

}  // namespace ntfs_image

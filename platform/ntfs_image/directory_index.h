// Finding a name in a directory's $I30 index. Only used to find system
// files that have no fixed record number ($Extend\\$UsnJrnl), so it walks
// every entry of the root and of every index block rather than descending
// the B-tree: short, and no trust in the tree's order.
#pragma once

#include <cstdint>

namespace ntfs_image {

class NtfsImage;

// Looks up the ASCII name in directory `directory` and checks that the
// record found is in use, has that sequence number and really carries the
// name under that directory (index blocks may hold stale entries). Returns
// 0 and the file reference, kErrorFileNotFound, or kErrorFileCorrupt.
uint32_t FindInDirectory(const NtfsImage& image, uint64_t directory, const char* name, uint64_t& reference);

}  // namespace ntfs_image

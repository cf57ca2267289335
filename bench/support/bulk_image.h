// The NTFS images of the benchmarks: `bulk:N` images made by mkntfs and
// ntfs-3g (tools/fixtures/make_ntfs_image.sh), cached in bench/work/ so
// every benchmark reuses the same files. Header-only: each benchmark is one
// program on lumidex_core.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

// The path of the image of `objects` objects, made first when missing
// (about 2 minutes for 1M); "" when it could not be made (no FUSE or no
// NTFS tools).
inline std::string MakeBulkImage(uint64_t objects) {
    const std::string out = std::string(LUMIDEX_SOURCE_DIR) + "/bench/work/bulk" + std::to_string(objects) + ".img";
    const std::string command = "mkdir -p '" LUMIDEX_SOURCE_DIR "/bench/work' && NTFS_POPULATE='" LUMIDEX_BINARY_DIR
                                "/tools/ntfs_populate' bash '" LUMIDEX_SOURCE_DIR "/tools/fixtures/make_ntfs_image.sh' bulk:" +
                                std::to_string(objects) + " '" + out + "' >&2";
    return std::system(command.c_str()) == 0 ? out : "";
}

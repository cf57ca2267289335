// The NTFS images of the benchmarks: `bulk:N` images made by mkntfs and
// ntfs-3g (tools/fixtures/make_ntfs_image.sh), cached in bench/work/ so
// every benchmark reuses the same files. Header-only: each benchmark is one
// program on lumidex_core.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The images an image benchmark runs on, each with its label:
// LUMIDEX_BENCH_IMAGE=path alone ("own"), or else the bulk images of 100k
// objects ("100k") and, with LUMIDEX_BENCH_1M_IMAGE=1, of 1M ("1000k"). A
// bulk image that cannot be made is left out with a line on stderr.
struct BenchImage {
    std::string label;
    std::string path;
};

inline std::vector<BenchImage> BenchImages(const char* program) {
    if (const char* own = std::getenv("LUMIDEX_BENCH_IMAGE"); own && own[0]) return {{"own", own}};
    std::vector<uint64_t> sizes{100000};
    if (const char* large = std::getenv("LUMIDEX_BENCH_1M_IMAGE"); large && large[0] == '1') sizes.push_back(1000000);
    std::vector<BenchImage> images;
    for (uint64_t n : sizes) {
        const std::string path = MakeBulkImage(n);
        if (path.empty()) {
            std::fprintf(stderr, "%s: no %llu-object image could be made here; skipped\n", program,
                         (unsigned long long)n);
            continue;
        }
        images.push_back({std::to_string(n / 1000) + "k", path});
    }
    return images;
}

// A large, Windows-like tree on an in-memory volume for scale tests and
// benchmarks: about one directory in ten, directories up to a dozen levels
// deep, DLL- and image-heavy extensions, ~5% Chinese names, a few names in
// other scripts and beyond the BMP, a few hard links. The same seed gives
// the same tree.
#pragma once

#include <cstdint>

class MemoryVolume;

struct ScaleTreeCounts {
    uint64_t directories = 0;  // made, the root not counted
    uint64_t files = 0;
    uint64_t hardLinks = 0;    // extra links of files already counted
};

// Adds `objects` directories and files below the root. Build the volume
// without a journal for speed, and create one afterwards if wanted.
ScaleTreeCounts BuildScaleTree(MemoryVolume& volume, uint64_t objects, uint32_t seed = 1);

// A reproducible synthetic index shaped like a Windows system volume: about
// 10% folders, mostly ASCII names built from the words such a volume is full
// of (WinSxS-style component names, version numbers, hashes), about 5%
// Chinese names and about 1% in other scripts, and an extension mix heavy on
// dll, mui, manifest and cat. Records are carved in a shuffled order (as a
// master file table enumerates them), the lists are sorted afterwards and
// the files copied into memory in list order, as a scan ends
// (index/file_order.h), so the search walks memory the way it does on a
// freshly scanned index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SyntheticCorpus {
    uint64_t objects = 0;
    uint64_t folders = 0;
    uint64_t files = 0;
    uint64_t nameBytes = 0;  // stored CompactName bytes, folders and files
    double recarveSeconds = 0;  // the files' copy into list order
};

// Fills DirList, FileList, DirKeyMap and the pools (emptied first) with
// `objects` records on volume C, from `seed`.
SyntheticCorpus BuildSyntheticCorpus(uint64_t objects, uint32_t seed);

// Every object's own name (files with their extension), one per line, UTF-8,
// in list order: folders, then files.
bool WriteCorpusNames(const std::string& path);
// Every object's full path, one per line, UTF-8, sorted as a directory walk
// would list them (byte order).
bool WriteCorpusPaths(const std::string& path);

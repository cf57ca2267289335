// libFuzzer target: the index file loader on arbitrary bytes. Whatever the
// bytes, the load must end with "loaded" or "no usable index", and a loaded
// index must be one every reader can walk: paths built, names compared,
// every record's size read. The sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/index_file.h"
#include "index/index_image.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"

namespace {

void WalkLoadedIndex() {
    static char16_t path[kMaxPathUnits];
    const DirRecord* previous = nullptr;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const DirRecord* d = DirAt(block, s);
            BuildDirectoryPath(path, kMaxPathUnits, d);
            if (previous) CompareDirRecords(previous, d);
            previous = d;
        }
    }
    const FileRecord* previousFile = nullptr;
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b) {
        const NameBlock* block = FileList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const FileRecord* f = FileAt(block, s);
            (void)f->RecordSize();
            (void)f->IconSlot();
            BuildDirectoryPath(path, kMaxPathUnits, f->Parent());
            if (previousFile) CompareNames(previousFile->NameBytes(), previousFile->NameEnd(), f->NameBytes(), f->NameEnd());
            previousFile = f;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        BuildFoldTable();
        LoadZisortRanks();
        return true;
    }();
    (void)ready;
    // The volumes the seeds were saved with (C: and D:), so that both the
    // current and the stale paths are reached.
    VolumeJournalState volumes[kIndexVolumeCount];
    volumes[2] = {true, 0xC0FFEE, 100, 5000};
    volumes[3] = {true, 0xD15C, 0, 777};
    RescanIfStale = 0;
    IndexLoadOutcome outcome = LoadIndexImage(data, size, volumes, true);
    if (outcome == IndexLoadOutcome::kLoaded || outcome == IndexLoadOutcome::kLoadedStale) WalkLoadedIndex();
    DropLoadedRecords();
    // Most mutations change the length, which the size word then rejects at
    // once; the same bytes with the size word made to agree reach the
    // entries and their checks.
    if (size >= kIndexMinHeaderBytes && size <= UINT32_MAX) {
        std::vector<uint8_t> agreed(data, data + size);
        const uint32_t total = static_cast<uint32_t>(size);
        std::memcpy(agreed.data(), &total, 4);
        // Checked in pieces on several threads, a file gets the verdict of
        // the one walk.
        IndexImageLayout oneWalk, inPieces;
        if (CheckIndexImage(agreed.data(), agreed.size(), oneWalk, 1) !=
            CheckIndexImage(agreed.data(), agreed.size(), inPieces, 4))
            __builtin_trap();
        outcome = LoadIndexImage(agreed.data(), agreed.size(), volumes, true);
        if (outcome == IndexLoadOutcome::kLoaded || outcome == IndexLoadOutcome::kLoadedStale) WalkLoadedIndex();
        DropLoadedRecords();
    }
    return 0;
}

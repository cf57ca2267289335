// The index and the search as a process starts with them: no volumes, no
// records, the built-in extensions, no results, the index not ready. One
// reset for every suite that builds an index, so that a new piece of
// global state is put back for all of them at once. (The query and the
// search's flags are each test's own SearchSession, test_window.h.)
// Header-only.
#pragma once

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/volume_slots.h"
#include "search/result_vector.h"

namespace test_support {

// Call with no thread left that reads the index or the volumes.
inline void ResetIndexAndSearchState() {
    CloseVolumes();
    BuildFoldTable();
    LoadZisortRanks();
    DropLoadedRecords();
    ExtensionTable.ResetToBuiltIns();
    DirResults.RemoveAll();
    FileResults.RemoveAll();
    CommandLineMode = 0;
    IndexReady = 0;
}

}  // namespace test_support

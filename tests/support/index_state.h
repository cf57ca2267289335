// The index and the search as a process starts with them: no volumes, no
// records, the built-in extensions, no results, no query, the search's
// flags and hooks at their first values. One reset for every suite that
// builds an index, so that a new piece of global state is put back for all
// of them at once. Header-only.
#pragma once

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/volume_slots.h"
#include "search/query.h"
#include "search/result_vector.h"
#include "search/run_search.h"
#include "search/search_pattern.h"
#include "search/search_state.h"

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
    ResetPattern(FoldedPattern);
    ResetPattern(ExactPattern);
    ResetPattern(LastFoldedPattern);
    ResetPattern(LastExactPattern);
    ExtensionPart[0] = 0;
    QueryText[0] = 0;
    ExtensionChanged = 0;
    CommandLineMode = 0;
    IndexReady = 0;
    ForceRefresh = OptionRefresh = ScopeRefresh = 0;
    CaseSensitive = 0;
    SearchFolders = 1;
    SearchFiles = 1;
    SearchThreadCount = 0;
    SearchParallelMinimumRecords = kDefaultParallelMinimumRecords;
    SetScopeProvider(nullptr);
    SetResultCountSink(nullptr);
    SetRefreshNotifier(nullptr);
    SetSearchEditReader(nullptr);
}

}  // namespace test_support

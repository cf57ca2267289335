// Construction order matters: every object below takes memory from
// PrivateHeap, so it comes first; the list of objects follows the order in
// which the program has always built them. Add new process-wide instances
// here, in their place, rather than in their own files.
#include "index/process_globals.h"

#include "index/extension_table.h"
#include "search/query.h"
#include "search/result_vector.h"

// The platform layer before everything of the index: the drives.
std::unique_ptr<DriveSource> ProcessDriveSource;
CPrivateHeap PrivateHeap;
COutVector DirResults(kResultTableEntries);
COutVector FileResults(kResultTableEntries);
SearchPattern FoldedPattern;
SearchPattern ExactPattern;
SearchPattern LastFoldedPattern;
SearchPattern LastExactPattern;
CExtensionTable ExtensionTable;
CMemoryPool FilePool(kPoolNoChunkLimit);  // named by address only: no handle limit
CMemoryPool DirPool;

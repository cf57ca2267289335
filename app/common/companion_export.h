// The companion export: one page of at most 500 results into the
// companion's SQLite table LF, and two counters into the registry key
// HKEY_CURRENT_USER "Software\Brenvik\Search\<request>":
//   "TOTAL"   results as far as known,
//   "LCOUNT"  position of the last row of this page (page * 500 + rows),
//             at most TOTAL.
// The companion starts the program with a request command line, waits for
// it to end and reads both. Two ways to answer:
//   - result mode (no directory): the search runs over the index with the
//     text as extension words; the page is taken from FileResults;
//   - directory mode: the directory tree is walked on disk and the files
//     whose extension is one of the text's words make the results.
// Both read the text alike (app/common/companion_text.h).
//
// What keeps the answer sound:
//   - the counters are written after "COMMIT;" succeeded; when it fails the
//     page is rolled back and counts as having no rows, so the counters
//     never announce rows that are not there;
//   - a page that is negative, or whose rows would lie beyond what a
//     REG_DWORD counter can state, is answered with nothing at all;
//   - a file without a containing directory is passed over;
//   - result pages number only the files that can be exported (a name, a
//     directory, a size above 0): pages never share a file, and TOTAL
//     counts those files alone;
//   - paths of any length or depth are held whole (never cut into or
//     written past a fixed buffer); a text whose ANSI form needs more than
//     259 bytes is stored empty;
//   - the walk never enters a junction, symbolic link or mount point, nor a
//     directory that is already on the way down to it.
//
// Runs on the start-up worker alone, after the index is ready.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/common/companion_text.h"
#include "platform/directory_listing.h"

constexpr uint32_t kExportPageRows = 500;
constexpr char16_t kCompanionKeyPath[] = u"Software\\Brenvik";
constexpr char16_t kSearchKeyPath[] = u"Software\\Brenvik\\Search";
constexpr char16_t kSearchSubkeyName[] = u"Search";
constexpr char16_t kTotalValueName[] = u"TOTAL";
constexpr char16_t kLastCountValueName[] = u"LCOUNT";
// Below the user's application-data folder (CSIDL_APPDATA).
constexpr char16_t kExportDatabaseTail[] = u"\\Brenvik\\Data\\Lf.db";

struct ExportRequest {
    int32_t requestNumber = 0;
    int32_t pageNumber = 0;
    std::u16string directory;  // empty: result mode
    // The text between the quotes: extension words (companion_text.h).
    std::u16string searchText;
};

// What the export did, for the caller's log and for tests.
struct ExportOutcome {
    bool pageRefused = false;     // negative or too far for the counters
    bool countersWritten = false;
    uint32_t total = 0;
    uint32_t lastCount = 0;
    uint32_t rows = 0;
};

// The whole export. databasePath is the UTF-8 path of Lf.db (empty when the
// application-data folder could not be found: nothing is written then).
ExportOutcome RunCompanionExport(const ExportRequest& request, const std::string& databasePath);

// The directory mode's counters: matching files met by the walk, rows
// written by it.
extern uint32_t WalkCount;
extern uint32_t InsertedCount;

// One walk of the directory mode.
struct DirectoryWalk {
    int32_t requestNumber = 0;
    uint64_t pageStart = 0;                  // page * 500
    CompanionText text;                      // which files belong to the results
    std::vector<DirectoryIdentity> chain;    // the directories from the top down to the current one
};

// Lists one directory (ending with a backslash; depth 0 is the requested
// one) and, for request number 1, the subdirectories it may enter.
void ExportDirectoryWalk(DirectoryWalk& walk, int depth, const std::u16string& directory);

// A folder entry the walk never enters: a junction, a symbolic link or a
// mount point, which stand for a folder elsewhere (perhaps one above). A
// folder that is a reparse point of another kind, such as a cloud-file
// placeholder (a OneDrive folder), is walked like any other.
bool IsLinkOrJunction(const DirectoryEntry& entry);


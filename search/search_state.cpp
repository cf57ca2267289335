/*
 * Gives the search's shared flags and query buffers their one definition and starting value.
 */
#include "search/search_state.h"

#include "search/query.h"

std::atomic<int> CommandLineMode{0};
std::atomic<int> IndexReady{0};
std::atomic<int> ForceRefresh{0};
std::atomic<int> OptionRefresh{0};
std::atomic<int> ScopeRefresh{0};
std::atomic<int> CaseSensitive{0};
std::atomic<int> SearchFolders{1};
std::atomic<int> SearchFiles{1};
std::atomic<int> SearchThreadCount{0};
std::atomic<int> SearchParallelMinimumRecords{kDefaultParallelMinimumRecords};

// Static storage zeroes both buffers, so each starts as an empty text.
char16_t QueryText[kQueryUnits];
char16_t ExtensionPart[kExtensionPartUnits];
int ExtensionChanged = 0;

// The options of `lumidex search` that stand for the window's details
// columns, its filter panel and its directory scope list:
//
//   --details                   size, created, modified, accessed and the
//                               attributes of each row, as the list shows
//                               them (local time), tab-separated after the path
//   --min-size N[B|KB|MB|GB]    the size filter with "大于等于" (folders leave)
//   --max-size N[B|KB|MB|GB]    the size filter with "小于等于"
//   --created FROM..TO          the date filter on that time: FROM.. is "在此后",
//   --modified FROM..TO         ..TO "在此前", FROM..TO "在之间"; dates are
//   --accessed FROM..TO         YYYY-MM-DD[THH:MM[:SS]] local time, and a TO
//                               without a time takes in the whole of its day
//   --hidden --system --normal  the attribute filter with those boxes ticked
//   --scope DIR[:nosub]         a row of the scope list (repeatable): a
//                               directory with (or, with :nosub, without) its
//                               subdirectories, or a volume's root "D:\";
//                               volumes not named are left out
//
// Each filter is one press of the filter button, in the order above; a
// refusal of the panel is printed with its message and exits with 2.
#pragma once

#include <string>
#include <vector>

#include "filters/file_details.h"
#include "filters/filter_ctrl.h"
#include "search/run_search.h"

struct FilterPass {
    bool size = false, date = false, attributes = false;
    FilterPanel panel;
};

struct ScopeArgument {
    std::u16string path;  // "D:\Users" or a root "D:\"
    bool withSubdirs = true;
};

struct SearchDetailsOptions {
    bool details = false;
    std::vector<FilterPass> passes;
    std::vector<ScopeArgument> scope;
};

// Parses the option at argv[i] if it is one of these, advancing i past its
// value. 1: taken; 0: not one of these; 2: bad usage (the reason printed).
int ParseDetailsOption(int argc, char** argv, int& i, SearchDetailsOptions& out);
// Folds the parsed attribute options into their pass; call after parsing.
void FinishDetailsOptions(SearchDetailsOptions& out);

// Before discovery: the scope list receives the volume rows.
void PrepareScopeList(const SearchDetailsOptions& options);
// After the index is built, before the search: the --scope rows, and the
// scope they make (unrestricted without --scope). 0, or 2 with the reason
// printed for a directory the index does not hold.
int ApplyScope(const SearchDetailsOptions& options, SearchScope& scope);
// After the search: the filter passes. 0, or 2 when the panel refused one.
int ApplyFilters(const SearchDetailsOptions& options);
// Result row `row` as --details prints it, read from its volume: the
// details cells, each after a tab; the details themselves (hasDetails false
// when the volume gives none: no volume given, a record gone); and for a
// file whose record was read its full path with the name as the record
// stores it (letter case of the extension kept), empty otherwise.
struct DetailsText {
    std::string columns;
    FileDetails details;
    bool hasDetails = false;
    std::string storedFilePath;
};
DetailsText DetailsOf(uint32_t row);
// Leaves the process-wide hooks as they were.
void EndSearchDetails();

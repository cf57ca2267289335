// How `lumidex search` prints what the search found: folders first, then
// files, as the window lists them; one path a line (or NUL-terminated), or
// one JSON object a line, or the two counts.
#pragma once

#include <cstdint>
#include <cstdio>

struct ResultOutput {
    bool nul = false;      // -0: each result ends with NUL instead of a newline
    bool json = false;     // one object a line: path, kind (and details)
    bool details = false;  // size and times after the path (tab-separated, or JSON fields)
    bool countOnly = false;
    uint64_t limit = UINT64_MAX;  // results printed (or counted) at most
};

// Prints to `to`; returns how many results were printed (or counted).
uint64_t PrintResults(const ResultOutput& output, FILE* to);

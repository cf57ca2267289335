// Whether the two lists hold their records in the program's name order.
// A saved index is appended as it was written, without comparing; a foreign
// or damaged file in another order would break every binary search over the
// lists, so the loader checks it once the extension table of the same save
// is there (equal file names order by their extension texts).
#pragma once

// The threads the check uses by default: the cores, at most eight.
int ListOrderThreads();

// True when each record of DirList and of FileList orders after or equal to
// the one before it. Long lists are checked in parts on up to `threads`
// threads; the answer does not depend on their number.
bool ListsInNameOrder(int threads = ListOrderThreads());

// Whether the two lists hold their records in the program's name order.
// A saved index is appended as it was written, without comparing; a foreign
// or damaged file in another order would break every binary search over the
// lists, so the loader checks it once the extension table of the same save
// is there (equal file names order by their extension texts).
#pragma once

// True when each record of DirList and of FileList orders after or equal to
// the one before it.
bool ListsInNameOrder();

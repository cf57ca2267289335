// A saved index without its pair record has no hash that vouches for its
// bytes, only the file's own checks; a changed byte inside a name passes
// those. What every index the program writes holds anyway is checked here,
// cheaply, on the carved lists: names in list order, no name with a
// control character (below U+0020), as many file entries as the header
// counted. An index that fails is not used: the volumes are scanned.
#pragma once

#include <cstdint>

#include "index/index_image.h"

// kOk, kNamesOutOfOrder, kControlCharacter or kFileCountMismatch. Reads
// DirList and FileList; the extension table need not be loaded yet.
IndexImageStatus CheckUnpairedLists(uint32_t savedFileCount);

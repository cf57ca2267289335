/*
 * Splits a file name at its last full stop: "a.tar.gz" gives baseUnits 5, extensionUnits 2.
 */
#include "index/split_extension.h"

NameSplit SplitExtension(const char16_t* name, int units) {
    for (int i = units - 1; i >= 0; --i) {
        if (name[i] != u' ' && name[i] != u'.') continue;
        if (i == 0 || name[i] == u' ') break;
        return NameSplit{i, true, units - i - 1};
    }
    return NameSplit{units, false, 0};
}

// A run of consecutive slots of a name list, across blocks: from slot
// firstSlot of block firstBlock up to, not including, slot lastEnd of block
// lastBlock. Searches walk a window instead of the whole list when the
// pattern tells where in the name order its names lie.
#pragma once

#include <cstdint>

#include "index/name_list.h"

struct ListWindow {
    uint32_t firstBlock = 0;
    uint32_t firstSlot = 0;
    uint32_t lastBlock = 0;
    uint32_t lastEnd = 0;
    bool empty = true;

    // The slots of block b inside the window (b in firstBlock..lastBlock).
    uint32_t From(const NameBlock& block, uint32_t b) const { return b == firstBlock ? firstSlot : block.begin; }
    uint32_t To(const NameBlock& block, uint32_t b) const { return b == lastBlock ? lastEnd : block.end; }
};

// Every slot of the list (empty for a list without records).
ListWindow WholeList(const CNameList& list);

// The slots whose names begin with the prefix, letter case aside: prefix
// holds `length` ASCII bytes (below 0x80) with A..Z already folded. The
// list order compares ASCII units folded and puts every other unit, and
// the end of a name, on the far sides of them, so these names stand
// together; two binary searches find their run. Requires the list in its
// name order (the caller holds its lock).
ListWindow PrefixWindow(const CNameList& list, const uint8_t* prefix, int length);

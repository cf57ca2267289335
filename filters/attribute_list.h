// The $ATTRIBUTE_LIST of a file whose attributes spill over into extension
// records: one entry per attribute (or per piece of a long one), naming the
// record that holds it. The bytes are untrusted: entries that overlap the
// end, are shorter than their fixed part or name a name outside themselves
// end the search with kCorrupt; each step moves forward, so a list cannot
// make the search loop.
#pragma once

#include <cstdint>

struct AttributeListEntry {
    uint32_t type;
    uint8_t nameLength;     // UTF-16 units; 0 for the unnamed stream
    uint64_t lowestVcn;     // first cluster of the stream this piece maps
    uint64_t reference;     // record number (low 48 bits) and sequence (high 16)
    uint16_t instance;
};

enum class ListSearch { kFound, kAbsent, kCorrupt };

// Finds the entry of the first piece (lowest VCN 0) of the unnamed $DATA
// stream: the piece whose header carries the stream's size.
ListSearch FindUnnamedDataEntry(const uint8_t* list, uint32_t length, AttributeListEntry& out);

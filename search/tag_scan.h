// Reads the slot tags of a name block (index/name_tags.h) sixteen at a
// time: which slots a search takes on their tag alone, which need their
// record read, and which hold a non-ASCII name. SSE2 where the target has
// it (every x86-64 build), plain loops elsewhere.
#pragma once

#include <cstdint>

#include "index/name_tags.h"

// What a search takes on the tag: every name with at least one unit, or the
// files of some extensions. A tag that cannot say (kTagReadRecord, and
// kTagLargeId when an id of the filter is that large) sends its slot to the
// record.
class CTagSelector {
public:
    // Every direct code: a name of at least one unit, any extension or none.
    static CTagSelector AnyName();
    // Direct codes equal to one of the ids. Ids the tag cannot hold need no
    // entry: their files carry kTagReadRecord and are read.
    static CTagSelector Extensions(const int32_t* ids, int count);

    // For tags[0..15]: bit k of *taken when tag k alone says yes, of *toRead
    // when tag k sends its slot to the record.
    void Select(const uint8_t* tags, uint32_t* taken, uint32_t* toRead) const;

private:
    static constexpr int kComparedIds = 4;  // more go through the table
    bool anyName_ = false;
    bool largeIds_ = false;  // the filter names an id of kTagDirectIds or more
    int idCount_ = 0;  // with anyName_ false: 0..kComparedIds compared ids, or -1 for the table
    uint8_t ids_[kComparedIds] = {};
    bool table_[kTagCodeMask + 1] = {};
};

// Bit k set when tags[k] carries kTagNonAscii.
uint32_t NonAsciiMask16(const uint8_t* tags);

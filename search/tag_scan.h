// Reads the slot tags of a name block (index/name_tags.h) sixteen at a
// time: which slots a search takes on their tag alone, which need their
// record read, and which hold a non-ASCII name. SSE2 where the target has
// it (every x86-64 build), plain loops elsewhere.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // when tag k sends its slot to the record. Inline: it runs once per
    // sixteen slots inside the walks.
    void Select(const uint8_t* tags, uint32_t* taken, uint32_t* toRead) const {
#if defined(__SSE2__)
        const __m128i codes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags)),
                                            _mm_set1_epi8(static_cast<char>(kTagCodeMask)));
        __m128i unread = _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(kTagReadRecord)));
        if (largeIds_)
            unread = _mm_or_si128(unread, _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(kTagLargeId))));
        *toRead = static_cast<uint32_t>(_mm_movemask_epi8(unread));
        if (anyName_) {
            *taken = ~*toRead & 0xFFFFu;
            return;
        }
        if (idCount_ >= 0) {
            __m128i hit = _mm_setzero_si128();
            for (int i = 0; i < idCount_; ++i)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(ids_[i]))));
            *taken = static_cast<uint32_t>(_mm_movemask_epi8(hit));
            return;
        }
        uint32_t mask = 0;
        for (int k = 0; k < 16; ++k) mask |= uint32_t(table_[tags[k] & kTagCodeMask]) << k;
        *taken = mask;
#else
        uint32_t yes = 0, read = 0;
        for (int k = 0; k < 16; ++k) {
            const uint8_t code = tags[k] & kTagCodeMask;
            if (code == kTagReadRecord || (largeIds_ && code == kTagLargeId))
                read |= 1u << k;
            else if (anyName_ || table_[code])
                yes |= 1u << k;
        }
        *taken = yes;
        *toRead = read;
#endif
    }

private:
    static constexpr int kComparedIds = 4;  // more go through the table
    bool anyName_ = false;
    bool largeIds_ = false;  // the filter names an id of kTagDirectIds or more
    int idCount_ = 0;  // with anyName_ false: 0..kComparedIds compared ids, or -1 for the table
    uint8_t ids_[kComparedIds] = {};
    bool table_[kTagCodeMask + 1] = {};
};

// Bit k set when tags[k] carries kTagNonAscii.
inline uint32_t NonAsciiMask16(const uint8_t* tags) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags))));
#else
    uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) mask |= uint32_t(tags[k] >> 7) << k;
    return mask;
#endif
}

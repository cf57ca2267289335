#include "search/tag_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CTagSelector CTagSelector::AnyName() {
    CTagSelector s;
    s.anyName_ = true;
    return s;
}

CTagSelector CTagSelector::Extensions(const int32_t* ids, int count) {
    CTagSelector s;
    int direct = 0;
    for (int i = 0; i < count; ++i) {
        if (ids[i] < 0) continue;
        if (ids[i] >= kTagDirectIds) {
            s.largeIds_ = true;
            continue;
        }
        const auto code = static_cast<uint8_t>(ids[i]);
        if (s.table_[code]) continue;
        s.table_[code] = true;
        if (direct < kComparedIds) s.ids_[direct] = code;
        ++direct;
    }
    s.idCount_ = direct <= kComparedIds ? direct : -1;
    return s;
}

#if defined(__SSE2__)

void CTagSelector::Select(const uint8_t* tags, uint32_t* taken, uint32_t* toRead) const {
    const __m128i codes = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags)),
                                        _mm_set1_epi8(static_cast<char>(kTagCodeMask)));
    __m128i unread = _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(kTagReadRecord)));
    if (largeIds_) unread = _mm_or_si128(unread, _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(kTagLargeId))));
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
}

uint32_t NonAsciiMask16(const uint8_t* tags) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tags))));
}

#else

void CTagSelector::Select(const uint8_t* tags, uint32_t* taken, uint32_t* toRead) const {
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
}

uint32_t NonAsciiMask16(const uint8_t* tags) {
    uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) mask |= uint32_t(tags[k] >> 7) << k;
    return mask;
}

#endif

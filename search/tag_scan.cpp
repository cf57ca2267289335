/*
 * Builds the selectors: one that accepts any name, or one for a list of extension ids.
 */
#include "search/tag_scan.h"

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
        // A repeated id counts once; five different direct ids make idCount_ -1, and Select reads
        // the table.
        if (s.table_[code]) continue;
        s.table_[code] = true;
        if (direct < kComparedIds) s.ids_[direct] = code;
        ++direct;
    }
    s.idCount_ = direct <= kComparedIds ? direct : -1;
    return s;
}


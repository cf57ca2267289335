/*
 * Narrows the finished search results by size, date and attributes, reading each object's details
 * from its volume only when a filter is applied. Apply has Validate turn the panel's settings into
 * bounds held in members, then rewrites the shared DirResults and FileResults in place through
 * Compact, which asks Passes about each record. Passes fetches the details and hands Matches just
 * the values that the enabled filters need. While the filtered view stands, IndexReady is 0;
 * EndFilteredView sets it back to 1.
 */
#include "filters/filter_ctrl.h"

#include <mutex>

#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "platform/messages.h"
#include "platform/ntfs_controls.h"
#include "search/result_vector.h"
#include "search/run_search.h"

namespace {

// The only two bits the attribute filter looks at. An object with neither counts as normal,
// whatever other flags it has.
constexpr uint32_t kHiddenOrSystem = kFileAttributeHidden | kFileAttributeSystem;

// Returns 0 so that Validate can fill the notice and fail in one statement.
int Refuse(PanelNotice& notice, const char* text) {
    notice = PanelNotice{"错误", MessageIcon::kError, text};
    return 0;
}

}  // namespace

// Accepts decimal digits with optional spaces around them and leaves value untouched on failure. "
// 42 " gives 42; an empty text, "-5" and "4 2" are refused.
bool ParseSizeNumber(const std::string& text, uint32_t& value) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t digitsStart = at;
    uint64_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        number = number * 10 + uint64_t(text[at] - '0');
        // Checked after each digit, so number is at most UINT32_MAX before the next multiplication
        // and the 64-bit sum cannot wrap. 4294967295 passes, 4294967296 does not.
        if (number > UINT32_MAX) return false;
        ++at;
    }
    if (at == digitsStart) return false;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at != text.size()) return false;
    value = uint32_t(number);
    return true;
}

CFilterCtrl::CFilterCtrl() : readDetails(ReadVolumeDetails) { InitControls(); }

CFilterCtrl::~CFilterCtrl() = default;

// The members that mirror the panel's initial state; the window fills its
// lists and sets the same selections.
void CFilterCtrl::InitControls() {
    sizeCompare = kSizeEqual;
    sizeBound = 0;
    sizeUnit = kUnitKilobytes;
    dateKind = kDateCreated;
    dateRelation = kDateAfter;
}

// Checks only the filters that are switched on. With none on it returns 0 and leaves the notice
// empty, so Apply stops without a message.
int CFilterCtrl::Validate(const FilterPanel& panel, PanelNotice& notice) {
    notice = PanelNotice{};
    if (sizeFilterOn) {
        if (FileResults.GetCount() == 0) {
            notice = PanelNotice{"提示", MessageIcon::kInformation, "当前结果中没有文件(非文件夹)数为0"};
            return 0;
        }
        uint32_t number = 0;
        if (!ParseSizeNumber(panel.sizeText, number)) {
            return Refuse(notice, "指定的文件大小数无效");
        }
        if (panel.sizeCompare < kSizeEqual || panel.sizeCompare > kSizeLessOrEqual || panel.sizeUnit < kUnitBytes ||
            panel.sizeUnit > kUnitGigabytes) {
            return Refuse(notice, "指定的文件大小数无效");
        }
        sizeCompare = panel.sizeCompare;
        sizeUnit = panel.sizeUnit;
        // Each unit step multiplies by 1024: 5 with a unit value of 1 gives 5 << 10 = 5120 bytes.
        // The number is widened before the shift because a large one would lose its top bits in
        // 32.
        sizeBound = uint64_t(number) << (sizeUnit * 10);
        if (sizeBound == 0) {
            if (sizeCompare == kSizeLess) {
                return Refuse(notice, "不存在小于0的文件");
            }
            // "小于等于 0" keeps exactly the empty files: the same as "等于".
            if (sizeCompare == kSizeLessOrEqual) sizeCompare = kSizeEqual;
        }
    }
    if (dateFilterOn) {
        if (panel.dateKind < kDateCreated || panel.dateKind > kDateAccessed) {
            return Refuse(notice, "指定的时间区间不合法！");
        }
        dateKind = panel.dateKind;
        const LocalTime now = today();
        // A picker value the system cannot convert (outside 1601..30827)
        // is refused as an invalid interval rather than compared as 0.
        if (panel.dateRelation == kDateAfter) {
            dateRelation = kDateAfter;
            // Only a start later than today is refused; today itself is accepted.
            if (CompareDates(panel.afterDate, now) > 0) {
                return Refuse(notice, "指定了一个未来时间！");
            }
            if (!LocalToFileTime(panel.afterDate, dateFrom)) {
                return Refuse(notice, "指定的时间区间不合法！");
            }
        } else if (panel.dateRelation == kDateBefore) {
            dateRelation = kDateBefore;
            // The upper bound of "before" is kept in dateFrom too, so Matches reads dateTo only
            // for an interval.
            if (!LocalToFileTime(panel.beforeDate, dateFrom)) {
                return Refuse(notice, "指定的时间区间不合法！");
            }
        } else {
            dateRelation = kDateBetween;
            if (CompareDates(panel.betweenFrom, now) > 0) {
                return Refuse(notice, "指定了一个未来时间！");
            }
            // Both ends are converted before they are compared; the short-circuit keeps a failed
            // conversion out of the comparison.
            if (!LocalToFileTime(panel.betweenFrom, dateFrom) || !LocalToFileTime(panel.betweenTo, dateTo) ||
                dateFrom > dateTo) {
                return Refuse(notice, "指定的时间区间不合法！");
            }
        }
    }
    if (attrFilterOn) {
        attrMask = (panel.hidden ? kFileAttributeHidden : 0) | (panel.system ? kFileAttributeSystem : 0);
        attrNormal = panel.normal ? 1 : 0;
        // With nothing ticked Matches would reject every object: hidden or system ones by the
        // empty mask, the rest by attrNormal.
        if (attrMask == 0 && !attrNormal) {
            return Refuse(notice, "必须指定一个过滤属性！");
        }
    }
    return sizeFilterOn || dateFilterOn || attrFilterOn;
}

// A null pointer means that the value is not tested, which is how Passes leaves out a filter or a
// folder's size.
int CFilterCtrl::Matches(const uint64_t* creationTime, const uint64_t* lastAccessTime, const uint64_t* modifiedTime,
                         const uint64_t* size, const uint32_t* attributes) const {
    if (size) {
        const uint64_t s = *size;
        switch (sizeCompare) {
            case kSizeEqual: if (s != sizeBound) return 0; break;
            case kSizeGreater: if (s <= sizeBound) return 0; break;
            case kSizeLess: if (s >= sizeBound) return 0; break;
            case kSizeGreaterOrEqual: if (s < sizeBound) return 0; break;
            case kSizeLessOrEqual: if (s > sizeBound) return 0; break;
            default: return 0;
        }
    }
    if (dateFilterOn) {
        const uint64_t* time = dateKind == kDateCreated ? creationTime : dateKind == kDateModified ? modifiedTime
                                                                                                   : lastAccessTime;
        if (time) {
            const uint64_t t = *time;
            if (dateRelation == kDateAfter && t < dateFrom) return 0;
            if (dateRelation == kDateBefore && t >= dateFrom) return 0;
            // The interval includes its start and excludes its end, as "after" and "before" do
            // with their single bound.
            if (dateRelation == kDateBetween && (t < dateFrom || t >= dateTo)) return 0;
        }
    }
    if (attributes) {
        const uint32_t flags = *attributes;
        if (flags & kHiddenOrSystem) {
            // One shared bit is enough: a file both hidden and system (flags 6) passes with only
            // hidden ticked (mask 2), while a system-only file (4) does not.
            if ((flags & kHiddenOrSystem & attrMask) == 0) return 0;
        } else if (!attrNormal) {
            return 0;
        }
    }
    return 1;
}

// Reads the object's details and applies the enabled filters. An object
// whose record gives nothing (deleted since the search, for one) or that
// lacks a value a filter needs does not pass: it cannot be shown to match.
bool CFilterCtrl::Passes(int volumeIndex, uint32_t recordNumber, bool isFile) const {
    if (volumeIndex < 0 || !readDetails) return false;
    const bool wantSize = sizeFilterOn && isFile;
    FileDetails d;
    // ReadVolumeDetails, the default reader, reuses one unlocked buffer per volume, so this must
    // not run on two threads at once for the same volume.
    if (!readDetails(volumeIndex, recordNumber, wantSize, d)) return false;
    if (wantSize && !d.hasSize) return false;
    if ((dateFilterOn && !d.hasTimes) || (attrFilterOn && !d.hasAttributes)) return false;
    const uint64_t* created = dateFilterOn && dateKind == kDateCreated ? &d.creationTime : nullptr;
    const uint64_t* modified = dateFilterOn && dateKind == kDateModified ? &d.lastWriteTime : nullptr;
    const uint64_t* accessed = dateFilterOn && dateKind == kDateAccessed ? &d.lastAccessTime : nullptr;
    return Matches(created, accessed, modified, wantSize ? &d.size : nullptr, attrFilterOn ? &d.attributes : nullptr);
}

// Keeps the surviving records in their old order and allocates no second list.
template <typename Keep>
void CFilterCtrl::Compact(COutVector& results, Keep keep) {
    // Rewind keeps every chunk, and Add writes at or before the entry being
    // read, so the old entries are read before they are overwritten.
    const uint32_t count = results.GetCount();
    void** const* chunks = results.GetChunkTable();
    results.Rewind();
    for (uint32_t i = 0; i < count; ++i) {
        // The high bits of i choose the chunk, the low bits the slot in it.
        void* record = chunks[i >> kResultChunkShift][i & kResultChunkMask];
        if (keep(record)) results.Add(record);
    }
}

// Returns the number of objects left, or -1 when nothing was filtered.
int CFilterCtrl::Apply(const FilterPanel& panel, PanelNotice& notice) {
    notice = PanelNotice{};
    // A filtered view has cleared IndexReady itself, so it is let through; applying again narrows
    // what the previous filter left.
    if (!IndexReady && !filteredView) return -1;
    // Comes before the locks and the rewriting, so refused settings leave the results and
    // IndexReady as they were.
    if (!Validate(panel, notice)) return -1;

    std::lock_guard<std::recursive_mutex> hold(IndexLock);
    // The vectors are the search's: no run may overlap their rewriting.
    std::lock_guard<std::mutex> run(SearchRunLock);
    // From now on no search runs, journal refreshes included, until the
    // next edit of the query.
    IndexReady = 0;
    filteredView = true;

    if (sizeFilterOn) {
        DirResults.RemoveAll();  // folders have no size
    } else {
        Compact(DirResults, [this](void* r) {
            const DirRecord* dir = static_cast<const DirRecord*>(r);
            return Passes(dir->VolumeIndex(), dir->RecordNumber(), false);
        });
    }
    Compact(FileResults, [this](void* r) {
        const FileRecord* file = static_cast<const FileRecord*>(r);
        return Passes(file->VolumeIndex(), file->RecordNumber(), true);
    });

    const int total = int(DirResults.GetCount() + FileResults.GetCount());
    SetStatusText(total, nullptr);
    return total;
}

// Sets IndexReady only if Apply had cleared it; otherwise a call without a filtered view could
// declare an index ready that is not.
void CFilterCtrl::EndFilteredView() {
    if (filteredView) {
        filteredView = false;
        IndexReady = 1;
    }
}

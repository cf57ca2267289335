#include "index/volume_scan.h"

#include <algorithm>
#include <cstring>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/file_order.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/keyed_sort.h"
#include "index/name_list.h"
#include "index/records.h"
#include "index/split_extension.h"
#include "platform/heap.h"
#include "platform/messages.h"
#include "platform/usn_records.h"

namespace {

constexpr uint64_t kReferenceRecordMask = 0x0000FFFFFFFFFFFFull;  // a reference's record number
constexpr uint32_t kNone = 0xFFFFFFFF;

// A growable array from PrivateHeap, for the scan's temporary tables.
template <typename T>
class ScanArray {
public:
    ScanArray() = default;
    ~ScanArray() { PrivateHeap.Free(items_); }
    ScanArray(const ScanArray&) = delete;
    ScanArray& operator=(const ScanArray&) = delete;

    bool Push(T item) {  // by value: records are packed, their fields unaligned
        if (count_ == capacity_ && !Grow(capacity_ ? capacity_ * 2 : 4096)) return false;
        items_[count_++] = item;
        return true;
    }
    // Room for count items, all set to value.
    bool Fill(size_t count, const T& value) {
        if (count > capacity_ && !Grow(count)) return false;
        std::fill(items_, items_ + count, value);
        count_ = count;
        return true;
    }
    void Truncate(size_t count) { count_ = count; }
    size_t Count() const { return count_; }
    T* Data() { return items_; }
    T& operator[](size_t i) { return items_[i]; }

private:
    bool Grow(size_t capacity) {
        void* grown = items_ ? PrivateHeap.Resize(items_, capacity * sizeof(T)) : PrivateHeap.Alloc(capacity * sizeof(T));
        if (!grown) return false;
        items_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return true;
    }

    T* items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

// What the enumeration collects: directories with their key and pool
// handle (in enumeration order, which is key order on every sane volume),
// and files.
struct Collected {
    ScanArray<DirRecord*> dirs;
    ScanArray<RecordKey> keys;
    ScanArray<PoolHandle> handles;
    ScanArray<FileRecord*> files;
};

// Scratch for one name.
struct NameScratch {
    char16_t units[kMaxNameUnits];
    char16_t extension[kMaxNameUnits];
    uint8_t encoded[kMaxCompactNameBytes];
};

bool AddDirectory(Collected& c, DirRecord* record, PoolHandle handle) {
    return c.dirs.Push(record) && c.keys.Push(RecordKey{record->key}) && c.handles.Push(handle);
}

bool MakeRoot(Collected& c, int volume) {
    const uint32_t size = DirRecordSize(2);
    const PoolHandle handle = DirPool.NextHandle(size);
    DirRecord* root = reinterpret_cast<DirRecord*>(DirPool.Alloc(size));
    if (!root) return false;
    root->key = RootKeyOf(volume);
    root->parent = 0;
    root->nameInfo = 2;
    root->name[0] = static_cast<uint8_t>(DriveLetterOf(volume));
    root->name[1] = ':';
    return AddDirectory(c, root, handle);
}

enum class Outcome { kStored, kSkipped, kOutOfMemory };

Outcome HandleRecord(Collected& c, NameScratch& s, int volume, const UsnRecordView& r, VolumeScanReport& report) {
    const uint64_t number = r.fileReferenceNumber & kReferenceRecordMask;
    const uint64_t parentNumber = r.parentFileReferenceNumber & kReferenceRecordMask;
    if (r.nameUnits == 0 || r.nameUnits > uint32_t(kMaxNameUnits)) {
        ++report.unusableNames;
        return Outcome::kSkipped;
    }
    if (number > kRecordNumberMask) {
        ++report.numbersTooLarge;
        return Outcome::kSkipped;
    }
    if (number == kRootRecordNumber) return Outcome::kSkipped;  // the scan made the root
    const int units = static_cast<int>(CopyUsnName(r, s.units, kMaxNameUnits));
    // A parent beyond 27 bits would be cut into another directory's key.
    const bool parentReachable = parentNumber <= kRecordNumberMask;

    if (r.fileAttributes & kFileAttributeDirectory) {
        const int bytes = EncodeCompactName(s.encoded, s.units, units);
        const uint32_t size = DirRecordSize(bytes);
        const PoolHandle handle = DirPool.NextHandle(size);
        DirRecord* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(size));
        if (!d) return Outcome::kOutOfMemory;
        InitDirFromScan(d, volume, uint32_t(number), uint32_t(parentNumber), s.encoded, bytes,
                        IsNonAsciiEncoding(bytes, units));
        // Its own key as parent: the cycle check cuts it, leaving no parent.
        if (!parentReachable) d->parent = d->key;
        return AddDirectory(c, d, handle) ? Outcome::kStored : Outcome::kOutOfMemory;
    }

    if (!parentReachable) {
        ++report.orphanFiles;  // it could never be linked
        return Outcome::kSkipped;
    }
    NameSplit split = SplitExtension(s.units, units);
    int32_t id = -1;
    if (split.hasExtension) {
        std::memcpy(s.extension, s.units + split.baseUnits + 1, sizeof(char16_t) * size_t(split.extensionUnits));
        id = ExtensionTable.FindOrAdd(s.extension, split.extensionUnits);
        if (id < 0) split = NameSplit{units, false, 0};  // unusable text: keep the whole name
    }
    const int width = id >= 0 ? ExtensionIdWidthFor(uint32_t(id)) : 0;
    const int bytes = EncodeCompactName(s.encoded, s.units, split.baseUnits);
    FileRecord* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(bytes, width, id)));
    if (!f) return Outcome::kOutOfMemory;
    InitFileFromScan(f, volume, uint32_t(number), uint32_t(parentNumber), s.encoded, bytes,
                     IsNonAsciiEncoding(bytes, split.baseUnits), width, id);
    return c.files.Push(f) ? Outcome::kStored : Outcome::kOutOfMemory;
}

bool Stopped(const std::atomic<int>* stop) { return stop && stop->load() != 0; }

void EnumerateVolume(Collected& c, NameScratch& s, uint8_t* reply, int volume, VolumeScanReport& report,
                     const std::atomic<int>* stop) {
    VolumeSlot& slot = VolumeSlots[volume];
    // No upper bound: a file changed during the scan carries a USN past
    // nextUsn, and its later records (data changes) are outside the readers'
    // mask, so bounding by nextUsn would leave it out until a rescan. What the
    // catch-up then reads again (a create of an object enumerated already)
    // changes nothing.
    MftEnumData request{0, 0, INT64_MAX};
    for (;;) {
        if (Stopped(stop)) return;
        uint32_t bytes = 0;
        const uint32_t error = slot.volumeHandle->EnumUsnData(request, reply, kScanReplyBytes, bytes);
        report.unreadableRecords = slot.volumeHandle->UnreadableRecordCount();
        if (error != kErrorSuccess) {
            report.endError = error;
            return;
        }
        ++report.replies;
        if (bytes < 8 || bytes > kScanReplyBytes) {
            report.corruptReply = true;
            return;
        }
        UsnRecordReader reader(reply, bytes);
        UsnRecordView record;
        UsnParse parse;
        uint64_t read = 0;
        while ((parse = reader.Next(record)) == UsnParse::kRecord) {
            ++read;
            const Outcome outcome = HandleRecord(c, s, volume, record, report);
            if (outcome == Outcome::kOutOfMemory) {
                report.outOfMemory = true;
                return;
            }
        }
        CurrentScanProgress.records.fetch_add(read, std::memory_order_relaxed);
        if (parse == UsnParse::kCorrupt) {
            report.corruptReply = true;
            return;
        }
        // The cursor must move on, or a device could keep us here for ever.
        if ((reader.Cursor() & kReferenceRecordMask) <= (request.startFileReferenceNumber & kReferenceRecordMask)) {
            report.corruptReply = true;
            return;
        }
        request.startFileReferenceNumber = reader.Cursor();
    }
}

// Puts the directory tables in ascending key order (they already are unless
// a device answered out of order) and drops later copies of a key.
void OrderByKey(Collected& c, ScanReport& report) {
    const size_t n = c.dirs.Count();
    bool ordered = true;
    for (size_t i = 1; i < n && ordered; ++i) ordered = c.keys[i - 1] < c.keys[i];
    if (ordered) return;
    ScanArray<uint32_t> order;
    if (!order.Fill(n, 0)) return;  // out of memory: duplicates are then refused by DirKeyMap
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
    std::stable_sort(order.Data(), order.Data() + n, [&](uint32_t a, uint32_t b) { return c.keys[a] < c.keys[b]; });
    ScanArray<DirRecord*> dirs;
    ScanArray<RecordKey> keys;
    ScanArray<PoolHandle> handles;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t at = order[i];
        if (keys.Count() && keys[keys.Count() - 1] == c.keys[at]) {
            ++report.volumes[c.keys[at] >> kVolumeShift].duplicateDirectories;
            continue;
        }
        if (!dirs.Push(c.dirs[at]) || !keys.Push(c.keys[at]) || !handles.Push(c.handles[at])) return;
    }
    for (size_t i = 0; i < keys.Count(); ++i) {
        c.dirs[i] = dirs[i];
        c.keys[i] = keys[i];
        c.handles[i] = handles[i];
    }
    c.dirs.Truncate(keys.Count());
    c.keys.Truncate(keys.Count());
    c.handles.Truncate(keys.Count());
}

uint32_t PositionOfKey(Collected& c, RecordKey key) {
    const RecordKey* begin = c.keys.Data();
    const RecordKey* end = begin + c.keys.Count();
    const RecordKey* at = std::lower_bound(begin, end, key);
    return at != end && *at == key ? uint32_t(at - begin) : kNone;
}

// Links every directory to its parent. Positions come from the key table
// DirKeyMap is built from (the same keys, in the same order), because the
// cycle check needs them.
void LinkDirectories(Collected& c, ScanReport& report) {
    const size_t n = c.dirs.Count();
    ScanArray<uint32_t> parent;
    ScanArray<uint8_t> state;  // 0 not seen, 1 on the current chain, 2 done
    if (!parent.Fill(n, kNone) || !state.Fill(n, 0)) {
        for (size_t i = 0; i < n; ++i) c.dirs[i]->parent = kNoParent;  // out of memory: no links at all
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        DirRecord* d = c.dirs[i];
        if (d->RecordNumber() == kRootRecordNumber) continue;  // a root has none
        parent[i] = PositionOfKey(c, d->parent);
    }
    ScanArray<uint32_t> chain;
    for (size_t i = 0; i < n; ++i) {
        if (state[i] != 0) continue;
        chain.Truncate(0);
        uint32_t at = uint32_t(i);
        while (at != kNone && state[at] == 0) {
            state[at] = 1;
            if (!chain.Push(at)) break;
            at = parent[at];
        }
        if (at != kNone && state[at] == 1 && chain.Count()) {
            // The chain came back to itself: cut its last link.
            const uint32_t last = chain[chain.Count() - 1];
            parent[last] = kNone;
            ++report.volumes[c.keys[last] >> kVolumeShift].cutCycles;
        }
        for (size_t k = 0; k < chain.Count(); ++k) state[chain[k]] = 2;
    }
    for (size_t i = 0; i < n; ++i) {
        DirRecord* d = c.dirs[i];
        const bool isRoot = d->RecordNumber() == kRootRecordNumber;
        if (parent[i] == kNone && !isRoot) ++report.volumes[d->VolumeIndex()].parentlessDirectories;
        d->parent = parent[i] == kNone ? kNoParent : c.handles[parent[i]];
        ++report.volumes[d->VolumeIndex()].directories;
    }
}

// Links every file; a file whose parent is not found leaves the table. The
// look-up is in the key table DirKeyMap was built from: one binary search
// gives both "is it there" and the parent's pool handle.
void LinkFiles(Collected& c, ScanReport& report) {
    size_t kept = 0;
    for (size_t i = 0; i < c.files.Count(); ++i) {
        FileRecord* f = c.files[i];
        const RecordKey key = f->parent;
        const uint32_t at = PositionOfKey(c, key);
        VolumeScanReport& volume = report.volumes[key >> kVolumeShift];
        if (at == kNone) {
            ++volume.orphanFiles;  // freed with the old pool by the re-carve
            continue;
        }
        f->parent = c.handles[at];
        ++volume.files;
        c.files[kept++] = f;
    }
    c.files.Truncate(kept);
}

void ReportTooLargeNumbers(const ScanReport& report) {
    for (int i = 0; i < kVolumeSlotCount; ++i)
        if (report.volumes[i].numbersTooLarge)
            ShowErrorBox("卷%c有%llu个文件记录号超出索引能容纳的范围(2^27)，这些文件未编入索引", DriveLetterOf(i),
                         static_cast<unsigned long long>(report.volumes[i].numbersTooLarge));
}

}  // namespace

ScanProgress CurrentScanProgress;

int ScanVolumes() {
    ScanReport report;
    return ScanVolumes(report);
}

int ScanVolumes(ScanReport& report) { return ScanVolumes(report, nullptr); }

int ScanVolumes(ScanReport& report, const std::atomic<int>* stop) {
    report = ScanReport{};
    Collected c;
    NameScratch scratch;
    uint8_t* reply = static_cast<uint8_t*>(PrivateHeap.Alloc(kScanReplyBytes));
    for (int i = 0; i < kVolumeSlotCount; ++i) {
        if (!VolumeSlots[i].volumeHandle) continue;
        VolumeScanReport& volume = report.volumes[i];
        volume.scanned = true;
        SetStatusText(-1, "正在扫描(%c)盘，请稍候...", DriveLetterOf(i));
        CurrentScanProgress.volume = i;
        if (!MakeRoot(c, i)) {
            volume.outOfMemory = true;
            continue;
        }
        if (reply) EnumerateVolume(c, scratch, reply, i, volume, stop);
        if (Stopped(stop)) break;
    }
    PrivateHeap.Free(reply);
    auto stopNow = [&] {
        report.stopped = Stopped(stop);
        return report.stopped;
    };
    if (stopNow()) return 0;
    ReportTooLargeNumbers(report);

    SetStatusText(-1, "正在构建目录数据库，请稍候...");
    OrderByKey(c, report);
    for (size_t i = 0; i < c.dirs.Count(); ++i) DirKeyMap.Append(c.keys[i], c.dirs[i]);
    LinkDirectories(c, report);
    LinkFiles(c, report);
    if (stopNow()) return 0;

    SetStatusText(-1, "正在排序文件夹，请稍候...");
    SortRecordPointersKeyed(c.dirs.Data(), c.dirs.Count());
    DirList.AppendMany(reinterpret_cast<void* const*>(c.dirs.Data()), c.dirs.Count());
    if (stopNow()) return 0;
    SetStatusText(-1, "正在排序文件，请稍候...");
    SortRecordPointersKeyed(c.files.Data(), c.files.Count());
    // The search walks FileList on every keystroke: the records go into
    // memory in that order (and the orphans out of it). Nothing else refers
    // to a file yet. Without the memory for it the index stays as carved.
    CarveFilesInOrder(FilePool, c.files.Data(), c.files.Count());
    FileList.AppendMany(reinterpret_cast<void* const*>(c.files.Data()), c.files.Count());
    return 0;
}

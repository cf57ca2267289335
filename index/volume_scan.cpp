#include "index/volume_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/file_order.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/keyed_sort.h"
#include "index/name_list.h"
#include "index/parallel_sort.h"
#include "index/records.h"
#include "index/split_extension.h"
#include "platform/heap.h"
#include "platform/messages.h"
#include "platform/usn_records.h"
#include "platform/worker_group.h"

namespace {

constexpr uint64_t kReferenceRecordMask = 0x0000FFFFFFFFFFFFull;  // a reference's record number
constexpr uint32_t kNone = 0xFFFFFFFF;
// Fewer files than this are linked on the calling thread alone.
constexpr size_t kParallelLinkMinimum = 65536;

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
    const T* Data() const { return items_; }
    T& operator[](size_t i) { return items_[i]; }
    const T& At(size_t i) const { return items_[i]; }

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

// What a reply's record comes to before it is stored: the outcomes of
// HandleRecord, and kByHand for a file whose extension the table does not
// hold yet (only HandleRecord, in record order, may add one, so that every
// extension gets the id one pass gives it).
enum class Staged : uint8_t { kUnusableName, kNumberTooLarge, kRoot, kOrphan, kDirectory, kFile, kByHand };

// A stored record is never more than twice its USN record (at least 60 + 2
// bytes a unit, against 18 + 3 a unit): the record at reply offset o is made
// at 2 * o of a buffer twice the reply's size.
constexpr uint32_t kStagingBytes = 2 * kScanReplyBytes;

// HandleRecord's work without changing anything shared: the record is
// made at out (size bytes) for the caller to store.
Staged StageRecord(NameScratch& s, int volume, const UsnRecordView& r, uint8_t* out,
                   uint32_t& size) {
    const uint64_t number = r.fileReferenceNumber & kReferenceRecordMask;
    const uint64_t parentNumber = r.parentFileReferenceNumber & kReferenceRecordMask;
    if (r.nameUnits == 0 || r.nameUnits > uint32_t(kMaxNameUnits)) return Staged::kUnusableName;
    if (number > kRecordNumberMask) return Staged::kNumberTooLarge;
    if (number == kRootRecordNumber) return Staged::kRoot;
    const int units = static_cast<int>(CopyUsnName(r, s.units, kMaxNameUnits));
    const bool parentReachable = parentNumber <= kRecordNumberMask;
    if (r.fileAttributes & kFileAttributeDirectory) {
        const int bytes = EncodeCompactName(s.encoded, s.units, units);
        size = DirRecordSize(bytes);
        std::memset(out, 0, size);
        DirRecord* d = reinterpret_cast<DirRecord*>(out);
        InitDirFromScan(d, volume, uint32_t(number), uint32_t(parentNumber), s.encoded, bytes,
                        IsNonAsciiEncoding(bytes, units));
        if (!parentReachable) d->parent = d->key;
        return Staged::kDirectory;
    }
    if (!parentReachable) return Staged::kOrphan;
    const NameSplit split = SplitExtension(s.units, units);
    int32_t id = -1;
    if (split.hasExtension) {
        std::memcpy(s.extension, s.units + split.baseUnits + 1, sizeof(char16_t) * size_t(split.extensionUnits));
        id = ExtensionTable.FindWhileNoneAdds(s.extension, split.extensionUnits);
        if (id < 0) return Staged::kByHand;
    }
    const int width = id >= 0 ? ExtensionIdWidthFor(uint32_t(id)) : 0;
    const int bytes = EncodeCompactName(s.encoded, s.units, split.baseUnits);
    size = FileRecordSize(bytes, width, id);
    std::memset(out, 0, size);
    InitFileFromScan(reinterpret_cast<FileRecord*>(out), volume, uint32_t(number), uint32_t(parentNumber), s.encoded,
                     bytes, IsNonAsciiEncoding(bytes, split.baseUnits), width, id);
    return Staged::kFile;
}

// A reply's records on their way into the tables, and the threads that
// make them.
struct ReplyStaging {
    WorkerGroup* workers = nullptr;  // null: every record by HandleRecord, one after the other
    ScanArray<UsnRecordView> views;
    ScanArray<uint32_t> offsets;
    ScanArray<Staged> outcomes;
    ScanArray<uint32_t> sizes;
    uint8_t* bytes = nullptr;  // kStagingBytes
    ScanArray<NameScratch> scratch;  // one a part
};

constexpr int kStagingParts = 16;

// Makes every record of the reply on the worker threads, then stores them
// in reply order on this one. Outcome as HandleRecord's for the first record
// that could not be stored (out of memory), else kStored.
Outcome StoreReply(Collected& c, NameScratch& s, ReplyStaging& st, int volume, VolumeScanReport& report) {
    const size_t n = st.views.Count();
    const int parts = int(std::min<size_t>(kStagingParts, n));
    st.workers->Run(parts, [&](int part) {
        const size_t begin = n * size_t(part) / size_t(parts);
        const size_t end = n * size_t(part + 1) / size_t(parts);
        for (size_t i = begin; i < end; ++i)
            st.outcomes[i] = StageRecord(st.scratch[size_t(part)], volume, st.views[i],
                                         st.bytes + 2 * size_t(st.offsets[i]), st.sizes[i]);
    });
    for (size_t i = 0; i < n; ++i) {
        const uint32_t size = st.sizes[i];
        const uint8_t* made = st.bytes + 2 * size_t(st.offsets[i]);
        switch (st.outcomes[i]) {
        case Staged::kUnusableName: ++report.unusableNames; break;
        case Staged::kNumberTooLarge: ++report.numbersTooLarge; break;
        case Staged::kRoot: break;
        case Staged::kOrphan: ++report.orphanFiles; break;
        case Staged::kDirectory: {
            const PoolHandle handle = DirPool.NextHandle(size);
            uint8_t* d = DirPool.Alloc(size);
            if (!d) return Outcome::kOutOfMemory;
            std::memcpy(d, made, size);
            if (!AddDirectory(c, reinterpret_cast<DirRecord*>(d), handle)) return Outcome::kOutOfMemory;
            break;
        }
        case Staged::kFile: {
            uint8_t* f = FilePool.Alloc(size);
            if (!f) return Outcome::kOutOfMemory;
            std::memcpy(f, made, size);
            if (!c.files.Push(reinterpret_cast<FileRecord*>(f))) return Outcome::kOutOfMemory;
            break;
        }
        case Staged::kByHand:
            if (HandleRecord(c, s, volume, st.views[i], report) == Outcome::kOutOfMemory) return Outcome::kOutOfMemory;
            break;
        }
    }
    return Outcome::kStored;
}

void EnumerateVolume(Collected& c, NameScratch& s, ReplyStaging& st, uint8_t* reply, int volume,
                     VolumeScanReport& report, const std::atomic<int>* stop) {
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
        if (st.workers) {
            st.views.Truncate(0);
            st.offsets.Truncate(0);
            uint32_t offset = 8;
            while ((parse = reader.Next(record)) == UsnParse::kRecord) {
                if (!st.views.Push(record) || !st.offsets.Push(offset)) {
                    report.outOfMemory = true;
                    return;
                }
                offset += record.recordLength;
            }
            read = st.views.Count();
            if (!st.outcomes.Fill(read, Staged::kRoot) || !st.sizes.Fill(read, 0) ||
                StoreReply(c, s, st, volume, report) == Outcome::kOutOfMemory) {
                report.outOfMemory = true;
                return;
            }
        } else {
            while ((parse = reader.Next(record)) == UsnParse::kRecord) {
                ++read;
                const Outcome outcome = HandleRecord(c, s, volume, record, report);
                if (outcome == Outcome::kOutOfMemory) {
                    report.outOfMemory = true;
                    return;
                }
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

// The position of key in the sorted key table, kNone when it is absent. The
// search has no data-dependent branch: at millions of files a branchy one
// spends most of its time in mispredictions.
uint32_t PositionOfKey(const RecordKey* keys, size_t count, RecordKey key) {
    if (count == 0) return kNone;
    const RecordKey* base = keys;
    size_t n = count;
    while (n > 1) {
        const size_t half = n / 2;
        base = base[half - 1] < key ? base + half : base;
        n -= half;
    }
    if (*base < key) ++base;  // every key is below: past the end
    return base != keys + count && *base == key ? uint32_t(base - keys) : kNone;
}

// Where each key lies in the key table. With tables, when the keys ascend
// (as they do after OrderByKey, unless it ran out of memory), a volume
// whose record numbers are dense enough gets a table by record number that
// answers at once; other keys go through PositionOfKey. Both give the same
// position.
class KeyPositions {
public:
    KeyPositions(const RecordKey* keys, size_t count, bool withTables) : keys_(keys), count_(count) {
        if (!withTables) return;
        for (size_t i = 1; i < count; ++i)
            if (!(keys[i - 1] < keys[i])) return;
        for (size_t begin = 0; begin < count;) {
            const uint32_t volume = keys[begin] >> kVolumeShift;
            size_t end = begin;
            while (end < count && (keys[end] >> kVolumeShift) == volume) ++end;
            const uint64_t span = uint64_t(keys[end - 1]) - keys[begin] + 1;
            if (volume < uint32_t(kVolumeSlotCount) && span <= kDenseSpanPerKey * (end - begin) + kDenseSpanFloor &&
                byNumber_[volume].Fill(size_t(span), kNone)) {
                first_[volume] = keys[begin];
                for (size_t i = begin; i < end; ++i) byNumber_[volume][keys[i] - keys[begin]] = uint32_t(i);
            }
            begin = end;
        }
    }

    uint32_t Find(RecordKey key) const {
        const uint32_t volume = key >> kVolumeShift;
        if (volume < uint32_t(kVolumeSlotCount) && byNumber_[volume].Count()) {
            const uint32_t at = key - first_[volume];  // below the first: wraps past the end
            return at < byNumber_[volume].Count() ? byNumber_[volume].At(at) : kNone;
        }
        return PositionOfKey(keys_, count_, key);
    }

private:
    // A table costs 4 bytes a record number: it is made when it holds at
    // most this many numbers a key (directories are about a tenth of a
    // volume's records).
    static constexpr uint64_t kDenseSpanPerKey = 32;
    static constexpr uint64_t kDenseSpanFloor = 65536;

    const RecordKey* keys_;
    size_t count_;
    RecordKey first_[kVolumeSlotCount] = {};
    ScanArray<uint32_t> byNumber_[kVolumeSlotCount];
};

// Links every directory to its parent. Positions come from the key table
// DirKeyMap is built from (the same keys, in the same order), because the
// cycle check needs them.
void LinkDirectories(Collected& c, const KeyPositions& positions, ScanReport& report) {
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
        parent[i] = positions.Find(d->parent);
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
// look-up is in the key table DirKeyMap was built from: one look-up gives
// both "is it there" and the parent's pool handle. The files are cut
// into runs linked on several threads, each keeping its own counts; the
// kept files of the runs are then joined in run order, so the table and
// the counts are what one pass gives.
void LinkFiles(Collected& c, const KeyPositions& positions, ScanReport& report, int threads) {
    struct Run {
        size_t begin = 0, kept = 0;
        uint64_t files[kVolumeSlotCount] = {};
        uint64_t orphans[kVolumeSlotCount] = {};
    };
    const size_t count = c.files.Count();
    const int parts = count < kParallelLinkMinimum ? 1 : std::max(threads, 1);
    std::vector<Run> runs(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) runs[size_t(p)].begin = count * size_t(p) / size_t(parts);
    FileRecord** files = c.files.Data();
    const PoolHandle* handles = c.handles.Data();
    quicksort::RunInParts(count, parts, [&](size_t begin, size_t end) {
        Run& run = *std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return r.begin == begin; });
        size_t kept = begin;
        for (size_t i = begin; i < end; ++i) {
            FileRecord* f = files[i];
            const RecordKey key = f->parent;
            const uint32_t at = positions.Find(key);
            const size_t volume = key >> kVolumeShift;
            if (at == kNone) {
                ++run.orphans[volume];  // freed with the old pool by the re-carve
                continue;
            }
            f->parent = handles[at];
            ++run.files[volume];
            files[kept++] = f;
        }
        run.kept = kept - begin;
    });
    size_t kept = 0;
    for (const Run& run : runs) {
        // An empty list has no array at all: memmove takes no null pointer.
        if (run.kept) std::memmove(files + kept, files + run.begin, run.kept * sizeof(FileRecord*));
        kept += run.kept;
        for (int v = 0; v < kVolumeSlotCount; ++v) {
            report.volumes[v].files += run.files[v];
            report.volumes[v].orphanFiles += run.orphans[v];
        }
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
    return ScanVolumes(report, stop, DefaultScanThreads());
}

int DefaultScanThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

int ScanVolumes(ScanReport& report, const std::atomic<int>* stop, int threads) {
    report = ScanReport{};
    Collected c;
    NameScratch scratch;
    uint8_t* reply = static_cast<uint8_t*>(PrivateHeap.Alloc(kScanReplyBytes));
    // One thread: every record by HandleRecord, the plain pass the staged
    // one is checked against. Without the memory for staging, the same.
    std::unique_ptr<WorkerGroup> workers;
    ReplyStaging staging;
    if (threads > 1) {
        staging.bytes = static_cast<uint8_t*>(PrivateHeap.AllocUnchecked(kStagingBytes));
        if (staging.bytes && staging.scratch.Fill(kStagingParts, NameScratch{})) {
            workers = std::make_unique<WorkerGroup>(threads);
            staging.workers = workers.get();
        }
    }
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
        if (reply) EnumerateVolume(c, scratch, staging, reply, i, volume, stop);
        if (Stopped(stop)) break;
    }
    PrivateHeap.Free(reply);
    PrivateHeap.Free(staging.bytes);
    auto stopNow = [&] {
        report.stopped = Stopped(stop);
        return report.stopped;
    };
    if (stopNow()) return 0;
    ReportTooLargeNumbers(report);

    SetStatusText(-1, "正在构建目录数据库，请稍候...");
    OrderByKey(c, report);
    for (size_t i = 0; i < c.dirs.Count(); ++i) DirKeyMap.Append(c.keys[i], c.dirs[i]);
    {
        // One thread: the plain searches the tables are checked against.
        const KeyPositions positions(c.keys.Data(), c.keys.Count(), threads > 1);
        LinkDirectories(c, positions, report);
        LinkFiles(c, positions, report, threads);
    }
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
    CarveFilesInOrder(FilePool, c.files.Data(), c.files.Count(), threads);
    FileList.AppendMany(reinterpret_cast<void* const*>(c.files.Data()), c.files.Count());
    return 0;
}

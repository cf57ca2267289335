/*
 * Replaces one volume's part of the in-memory index with what a fresh enumeration of the volume
 * reports, leaving other volumes' records in place. The slow device reading goes first, into a
 * snapshot of plain entries that touches no index data, and only then is the index locked and
 * changed. The replacement builds new directory and file records in the pools, links them by
 * record number, and merges them into the sorted lists and the key map. After a successful
 * replacement the volume's slot takes the journal position passed in, and a shown query is asked
 * to refresh.
 */
#include "journal/volume_rescan.h"

#include <algorithm>
#include <cstring>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/keyed_sort.h"
#include "index/name_list.h"
#include "index/records.h"
#include "index/split_extension.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "platform/heap.h"
#include "platform/usn_records.h"
#include "platform/volume_device.h"
#include "search/shown_query.h"

namespace {

// The low 48 bits of a file reference are the record number and the upper 16 a sequence number, so
// 0x0005000000000123 gives record 0x123.
constexpr uint64_t kReferenceRecordMask = 0x0000FFFFFFFFFFFFull;
constexpr uint32_t kNone = 0xFFFFFFFF;

// A directory record under construction. The parent is kept as a key because the enumeration may
// report a child before its parent; it becomes a handle once all directories are known.
struct NewDir {
    RecordKey key;
    RecordKey parentKey;
    DirRecord* record;
    PoolHandle handle;
};

// Takes the handle before the allocation, with the same size, so that it names the record about to
// be allocated; nothing may allocate from DirPool between the two calls. The parent is left null
// for the caller to set. Returns null when the pool cannot supply the record.
DirRecord* CarveDir(int volumeIndex, uint32_t number, const char16_t* name, int units, PoolHandle& handle) {
    uint8_t encoded[kMaxCompactNameBytes];
    const int bytes = EncodeCompactName(encoded, name, units);
    const uint32_t size = DirRecordSize(bytes);
    handle = DirPool.NextHandle(size);
    auto* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(size));
    if (d) InitDirWithParent(d, volumeIndex, number, nullptr, encoded, bytes, IsNonAsciiEncoding(bytes, units));
    return d;
}

// Positions of each directory's parent in the key-sorted table, with one
// link of every cycle cut (as the scan cuts them), so every chain of
// parents ends.
std::vector<uint32_t> LinkByKey(const std::vector<NewDir>& dirs) {
    const size_t n = dirs.size();
    std::vector<uint32_t> parent(n, kNone);
    for (size_t i = 0; i < n; ++i) {
        if (dirs[i].record->RecordNumber() == kRootRecordNumber) continue;
        // The binary search needs dirs sorted by key with no key twice. A parent that is not found
        // leaves kNone, so the directory stays in the index without a parent.
        const auto at = std::lower_bound(dirs.begin(), dirs.end(), dirs[i].parentKey,
                                         [](const NewDir& d, RecordKey key) { return d.key < key; });
        if (at != dirs.end() && at->key == dirs[i].parentKey) parent[i] = uint32_t(at - dirs.begin());
    }
    std::vector<uint8_t> state(n, 0);  // 0 not seen, 1 on the current chain, 2 done
    std::vector<uint32_t> chain;
    for (size_t i = 0; i < n; ++i) {
        if (state[i] != 0) continue;
        chain.clear();
        uint32_t at = uint32_t(i);
        while (at != kNone && state[at] == 0) {
            state[at] = 1;
            chain.push_back(at);
            at = parent[at];
        }
        // Only a walk that meets its own chain has closed a cycle; meeting state 2 means joining a
        // chain already known to end. With X under A, A under B and B under A, the walk from X
        // collects X, A, B and returns to A, so B, the last one, loses its parent and X and A keep
        // theirs.
        if (at != kNone && state[at] == 1) parent[chain.back()] = kNone;  // back to itself: cut
        for (uint32_t k : chain) state[k] = 2;
    }
    return parent;
}

}  // namespace

// Clears out, then fills it reply by reply. A malformed reply is not an error return: it sets
// corruptReply, ends the reading and keeps the entries gathered so far. The stop flag is looked at
// once per reply, and a null stop means the reading cannot be interrupted.
uint32_t EnumerateVolumeSnapshot(VolumeDevice& device, VolumeSnapshot& out, const std::atomic<int>* stop) {
    out = VolumeSnapshot{};
    auto* reply = static_cast<uint8_t*>(PrivateHeap.Alloc(kScanReplyBytes));
    if (!reply) return kErrorNotEnoughMemory;
    // Starts at record 0 with the widest USN range, so no record is left out for the age of its
    // last change.
    MftEnumData request{0, 0, INT64_MAX};
    uint32_t result = kErrorSuccess;
    for (;;) {
        if (stop && stop->load() != 0) {
            result = kErrorOperationAborted;
            break;
        }
        uint32_t bytes = 0;
        const uint32_t error = device.EnumUsnData(request, reply, kScanReplyBytes, bytes);
        // End of file is the normal end of the enumeration, so result stays kErrorSuccess.
        if (error == kErrorHandleEof) break;
        if (error != kErrorSuccess) {
            result = error;
            break;
        }
        // Each reply begins with the 8-byte reference to continue from, so anything shorter has no
        // cursor to read.
        if (bytes < 8 || bytes > kScanReplyBytes) {
            out.corruptReply = true;
            break;
        }
        UsnRecordReader reader(reply, bytes);
        UsnRecordView r;
        UsnParse parse;
        while ((parse = reader.Next(r)) == UsnParse::kRecord) {
            const uint64_t number = r.fileReferenceNumber & kReferenceRecordMask;
            const uint64_t parent = r.parentFileReferenceNumber & kReferenceRecordMask;
            if (r.nameUnits == 0 || r.nameUnits > uint32_t(kMaxNameUnits)) continue;
            // The root is left out because ReplaceVolumeIndex makes its own root record, named
            // after the drive letter.
            if (number > kRecordNumberMask || number == kRootRecordNumber) continue;
            VolumeSnapshot::Entry e;
            e.number = uint32_t(number);
            // A parent beyond 27 bits can never be found: its own number
            // makes it a one-record cycle, which the link cuts.
            e.parentNumber = parent <= kRecordNumberMask ? uint32_t(parent) : uint32_t(number);
            // An offset, not a pointer, since names may move in memory as it grows. It must be
            // taken before the append below.
            e.nameOffset = uint32_t(out.names.size());
            e.nameUnits = uint16_t(r.nameUnits);
            e.isDirectory = (r.fileAttributes & kFileAttributeDirectory) != 0;
            // A file cannot stand without a parent, unlike a directory, so it is dropped here,
            // before its name is stored.
            if (!e.isDirectory && parent > kRecordNumberMask) continue;
            char16_t name[kMaxNameUnits];
            out.names.append(name, CopyUsnName(r, name, kMaxNameUnits));
            out.entries.push_back(e);
        }
        if (parse == UsnParse::kCorrupt) {
            out.corruptReply = true;
            break;
        }
        // Without this check a repeated cursor would request the same records forever. The first
        // request starts at 0, so even the first reply must move beyond record 0.
        if ((reader.Cursor() & kReferenceRecordMask) <= (request.startFileReferenceNumber & kReferenceRecordMask)) {
            out.corruptReply = true;  // a cursor that does not move on
            break;
        }
        request.startFileReferenceNumber = reader.Cursor();
    }
    PrivateHeap.Free(reply);
    return result;
}

// The caller must hold IndexLock. Returns 0 when a pool runs out; since every record is allocated
// before the first Reset, the lists and the key map still hold their old contents then. Returns 1
// once all of them are replaced, and fills counts only in that case.
int ReplaceVolumeIndex(int volumeIndex, const VolumeSnapshot& snapshot, RescanCounts* counts) {
    CNameListLock dirLock(DirList);
    CNameListLock fileLock(FileList);

    // Directories: the root as the scan makes it, then every entry.
    std::vector<NewDir> dirs;
    {
        const char16_t rootName[2] = {char16_t(DriveLetterOf(volumeIndex)), u':'};
        PoolHandle handle;
        DirRecord* root = CarveDir(volumeIndex, kRootRecordNumber, rootName, 2, handle);
        if (!root) return 0;
        dirs.push_back({root->key, 0, root, handle});
    }
    for (const VolumeSnapshot::Entry& e : snapshot.entries) {
        if (!e.isDirectory) continue;
        PoolHandle handle;
        DirRecord* d = CarveDir(volumeIndex, e.number, snapshot.names.data() + e.nameOffset, e.nameUnits, handle);
        if (!d) return 0;
        dirs.push_back({d->key, MakeRecordKey(volumeIndex, e.parentNumber), d, handle});
    }
    // The sort has to be stable so that, of two entries with one key, the one enumerated first
    // comes first and survives the unique below.
    std::stable_sort(dirs.begin(), dirs.end(), [](const NewDir& a, const NewDir& b) { return a.key < b.key; });
    dirs.erase(std::unique(dirs.begin(), dirs.end(), [](const NewDir& a, const NewDir& b) { return a.key == b.key; }),
               dirs.end());  // a key twice: the first is kept
    const std::vector<uint32_t> parent = LinkByKey(dirs);
    for (size_t i = 0; i < dirs.size(); ++i) dirs[i].record->parent = parent[i] == kNone ? kNoParent : dirs[parent[i]].handle;

    // Files whose parent is among them.
    std::vector<FileRecord*> files;
    for (const VolumeSnapshot::Entry& e : snapshot.entries) {
        if (e.isDirectory) continue;
        const RecordKey parentKey = MakeRecordKey(volumeIndex, e.parentNumber);
        const auto at = std::lower_bound(dirs.begin(), dirs.end(), parentKey,
                                         [](const NewDir& d, RecordKey key) { return d.key < key; });
        // A file whose directory was not enumerated is left out of the index.
        if (at == dirs.end() || at->key != parentKey) continue;
        const char16_t* name = snapshot.names.data() + e.nameOffset;
        NameSplit split = SplitExtension(name, e.nameUnits);
        int32_t id = -1;
        if (split.hasExtension) {
            char16_t extension[kMaxNameUnits];
            // The + 1 steps over the dot: for "a.txt", baseUnits is 1 and the three extension
            // units start at name + 2.
            std::memcpy(extension, name + split.baseUnits + 1, sizeof(char16_t) * size_t(split.extensionUnits));
            id = ExtensionTable.FindOrAdd(extension, split.extensionUnits);
            // When the table gives no id, the whole name becomes the base, so the extension's text
            // is still kept in the record.
            if (id < 0) split = NameSplit{e.nameUnits, false, 0};
        }
        const int width = id >= 0 ? ExtensionIdWidthFor(uint32_t(id)) : 0;
        uint8_t encoded[kMaxCompactNameBytes];
        const int bytes = EncodeCompactName(encoded, name, split.baseUnits);
        auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(bytes, width, id)));
        if (!f) return 0;
        InitFileWithParent(f, e.number, at->record, encoded, bytes, IsNonAsciiEncoding(bytes, split.baseUnits), width,
                           id);
        files.push_back(f);
    }

    // The other volumes' references stay in their order; the new ones are
    // sorted and merged in.
    std::vector<DirRecord*> newDirs;
    newDirs.reserve(dirs.size());
    for (const NewDir& d : dirs) newDirs.push_back(d.record);
    // std::merge below needs both inputs in the order of CompareDirRecords and CompareFileRecords,
    // so these sorts must agree with those comparisons.
    SortRecordPointersKeyed(newDirs.data(), newDirs.size());
    SortRecordPointersKeyed(files.data(), files.size());

    std::vector<void*> keptDirs, keptFiles, merged;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            DirRecord* d = DirAt(DirList.BlockAt(b), s);
            if (d->VolumeIndex() != volumeIndex) keptDirs.push_back(d);
        }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            FileRecord* f = FileAt(FileList.BlockAt(b), s);
            if (f->VolumeIndex() != volumeIndex) keptFiles.push_back(f);
        }
    merged.resize(keptDirs.size() + newDirs.size());
    std::merge(keptDirs.begin(), keptDirs.end(), newDirs.begin(), newDirs.end(), merged.begin(),
               [](void* a, void* b) {
                   return CompareDirRecords(static_cast<DirRecord*>(a), static_cast<DirRecord*>(b)) < 0;
               });
    // The lists may be emptied only now that the kept pointers have been copied out of their
    // blocks into merged.
    DirList.Reset();
    DirList.AppendMany(merged.data(), merged.size());
    merged.assign(keptFiles.size() + files.size(), nullptr);
    std::merge(keptFiles.begin(), keptFiles.end(), files.begin(), files.end(), merged.begin(),
               [](void* a, void* b) {
                   return CompareFileRecords(static_cast<FileRecord*>(a), static_cast<FileRecord*>(b)) < 0;
               });
    FileList.Reset();
    FileList.AppendMany(merged.data(), merged.size());

    // The key map: the volume's keys form one run in key order.
    std::vector<KeyEntry> entries;
    for (uint32_t b = 0; b < DirKeyMap.BlockCount(); ++b)
        for (uint32_t s = DirKeyMap.BlockAt(b)->begin; s < DirKeyMap.BlockAt(b)->end; ++s)
            entries.push_back(DirKeyMap.BlockAt(b)->slots[s]);
    // The volume index sits above the record number in a key, so this is the lowest key the volume
    // can have. For volume 2, the first loop copies back the entries of volumes 0 and 1, the new
    // directories follow, and the last loop skips the old entries of volume 2 and appends the
    // higher volumes, which keeps the map ascending.
    const RecordKey first = MakeRecordKey(volumeIndex, 0);
    DirKeyMap.Reset();
    size_t i = 0;
    for (; i < entries.size() && entries[i].key < first; ++i) DirKeyMap.Append(entries[i].key, entries[i].record);
    for (const NewDir& d : dirs) DirKeyMap.Append(d.key, d.record);
    for (; i < entries.size(); ++i)
        if (int(entries[i].key >> kVolumeShift) != volumeIndex) DirKeyMap.Append(entries[i].key, entries[i].record);

    ForgetPendingDirRenames(volumeIndex);
    if (counts) {
        counts->directories = dirs.size();
        counts->files = files.size();
    }
    return 1;
}

// lockIndex must return true only with IndexLock held, and this function then releases it whether
// or not the replacement succeeds. On false nothing is unlocked and the result is
// kErrorOperationAborted. Until that call the index is untouched, so searches need not wait for
// the device.
uint32_t RescanVolumeAfterLoss(int volumeIndex, VolumeDevice& device, const UsnJournalData& journal,
                               const std::atomic<int>* stop, const std::function<bool()>& lockIndex,
                               ShownQuery* shown) {
    VolumeSnapshot snapshot;
    const uint32_t error = EnumerateVolumeSnapshot(device, snapshot, stop);
    if (error != kErrorSuccess) return error;
    if (!lockIndex()) return kErrorOperationAborted;
    const int replaced = ReplaceVolumeIndex(volumeIndex, snapshot);
    if (replaced) {
        VolumeSlot& slot = VolumeSlots[volumeIndex];
        slot.journalId = journal.usnJournalId;
        slot.firstUsn = journal.firstUsn;
        // The position comes from the journal data handed in, not from a query made after the
        // enumeration, so changes made while the volume was being read are not skipped by the next
        // journal read.
        slot.nextUsn = journal.nextUsn;
    }
    IndexLock.unlock();
    if (!replaced) return kErrorNotEnoughMemory;
    if (shown) shown->RequestRefresh();
    return kErrorSuccess;
}

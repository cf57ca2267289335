#include "journal/change_applier.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/split_extension.h"
#include "index/volume_slots.h"
#include "journal/file_list_edits.h"
#include "journal/parent_forwarding.h"
#include "platform/heap.h"
#include "platform/ntfs_controls.h"
#include "platform/ntfs_layout.h"

std::atomic<uint32_t> ParallelWalkMinimumRecords{kDefaultParallelWalkMinimumRecords};
std::atomic<uint32_t> HeldFileEditsLimit{kDefaultHeldFileEditsLimit};

namespace {

std::mutex redrawerMutex;  // a leaf: held only to copy the hook
ResultRedrawer resultRedrawer;
uint32_t pendingCursor = 0;  // the entry the next rename takes when all are in use; under DirList's lock

// Between HoldBackReparenting and ApplyHeldReparenting: the moves of what
// lay under renamed directories, not yet made. Under DirList's lock.
bool holdingBack = false;
ParentForwarding heldMoves;

// Between HoldBackFileListEdits and ApplyHeldFileListEdits: FileList's
// edits, made in one pass when they are applied or reach HeldFileEditsLimit
// (which bounds the memory they take). Under FileList's lock.
bool holdingFileEdits = false;
HeldFileEdits heldFileEdits;

void ApplyHeldFileEditsLocked() {
    assert(FileList.HeldByThisThread());
    if (!heldFileEdits.Empty()) heldFileEdits.Apply(FileList);
    heldFileEdits.ForgetFence();  // the caller may change FileList next
}

// The parent a listed record stands under: its `parent` field, or where a
// held move will take it.
uint32_t StandingParent(uint32_t parent) { return heldMoves.Empty() ? parent : heldMoves.Resolve(parent); }

// A directory record leaves DirList: a held move no longer finds it there,
// so it takes the parent now that the move would have given it while it was
// listed. Taken out by an old-name record it may be put back (the index
// save does, for a rename whose close has not come), and a deleted one is
// still the parent of what was under it. A file taken out is never looked
// at again, so files are left as they are.
void SettleParent(DirRecord* leaving) {
    if (!heldMoves.Empty()) leaving->parent = heldMoves.Resolve(leaving->parent);
}

struct EncodedName {
    uint8_t bytes[kMaxCompactNameBytes];
    int length = 0;
    bool nonAscii = false;
};

void Encode(EncodedName& out, const char16_t* text, int units) {
    out.length = EncodeCompactName(out.bytes, text, units);
    out.nonAscii = IsNonAsciiEncoding(out.length, units);
}

// How a file's name is stored: base name, extension id (-1: none) and the
// id's width in bytes.
struct FileNameParts {
    int baseUnits;
    int32_t id;
    int width;
};

// The scan's rule, with the scan's fallback: an extension the table cannot
// take (a unit of zero, or no memory) leaves the whole name as base name.
FileNameParts PartsForAddition(const char16_t* name, int length) {
    const NameSplit split = SplitExtension(name, length);
    if (!split.hasExtension) return {length, -1, 0};
    char16_t extension[kMaxNameUnits];
    std::memcpy(extension, name + split.baseUnits + 1, sizeof(char16_t) * size_t(split.extensionUnits));
    const int32_t id = ExtensionTable.FindOrAdd(extension, split.extensionUnits);
    if (id < 0) return {length, -1, 0};
    return {split.baseUnits, id, ExtensionIdWidthFor(uint32_t(id))};
}

// The pending renames are guarded by DirList's lock (journal/change_applier.h).
DirRecord* Pending(RecordKey key) {
    assert(DirList.HeldByThisThread());
    for (const PendingDirRename& p : PendingDirOld)
        if (p.oldRecord && p.key == key) return p.oldRecord;
    return nullptr;
}

void SetPending(RecordKey key, DirRecord* oldRecord) {
    assert(DirList.HeldByThisThread());
    for (PendingDirRename& p : PendingDirOld)
        if (p.oldRecord && p.key == key) {
            p.oldRecord = oldRecord;
            return;
        }
    for (PendingDirRename& p : PendingDirOld)
        if (!p.oldRecord) {
            p = {key, oldRecord};
            return;
        }
    PendingDirOld[pendingCursor] = {key, oldRecord};
    pendingCursor = (pendingCursor + 1) % kPendingDirRenames;
}

// Takes the directory's pending rename out; its old record, or null.
DirRecord* TakePending(RecordKey key) {
    assert(DirList.HeldByThisThread());
    for (PendingDirRename& p : PendingDirOld)
        if (p.oldRecord && p.key == key) {
            DirRecord* old = p.oldRecord;
            p = {0, nullptr};
            return old;
        }
    return nullptr;
}

// The directory an addition goes into. A key the map does not hold is not
// indexed: nothing is added. A cleared key is a directory that was removed,
// or one between the two records of its rename, whose old record stands in
// until the rename's close re-parents everything under it. A removed
// directory gives null: an object under it could never be shown with a path
// and, lacking a parent, never be removed again, so it is not added.
// Caller holds DirList's lock.
DirRecord* ParentForAddition(int volumeIndex, uint32_t parentNumber) {
    assert(DirList.HeldByThisThread());
    const RecordKey key = MakeRecordKey(volumeIndex, parentNumber);
    const KeyEntry* entry = DirKeyMap.Find(key);
    if (!entry) return nullptr;
    if (entry->record) return entry->record;
    return Pending(key);
}

bool SameDirectory(const DirRecord* d, const EncodedName& name, const DirRecord* parent) {
    return d->NameLength() == name.length && d->IsNonAscii() == name.nonAscii &&
           (name.length == 0 || std::memcmp(d->NameBytes(), name.bytes, size_t(name.length)) == 0) &&
           StandingParent(d->parent) == ParentHandleOf(parent);
}

// Visits every record of blocks [first, end) of a list. Name order is not
// memory order: the records lie scattered over the pools, so reading each
// one is a cache miss; asking for the records 64 slots ahead lets those
// misses overlap (a directory rename walks every record: 1.2 to 1.5 times
// faster at 1M objects, journal_bench DirectoryRename).
constexpr uint32_t kPrefetchAhead = 64;
template <typename Record, typename Visit>
void ForEachRecordOfBlocks(const CNameList& list, uint32_t first, uint32_t end, Visit& visit) {
    for (uint32_t b = first; b < end; ++b) {
        const NameBlock* block = list.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            if (s + kPrefetchAhead < block->end) __builtin_prefetch(block->slots[s + kPrefetchAhead]);
            visit(static_cast<Record*>(block->slots[s]));
        }
    }
}

// A walk of a large list is shared out by runs of blocks among threads (up
// to 8): each record is visited once, by one of them. visit must touch only
// the record it is given. The caller holds the list's lock throughout; the
// threads end before this returns. Without a thread the caller walks the rest.
template <typename Record, typename Visit>
void ForEachRecord(const CNameList& list, Visit visit) {
    const uint32_t blocks = list.BlockCount();
    int threads = 1;
    if (list.RecordCount() >= ParallelWalkMinimumRecords.load())
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    threads = std::min<int>(threads, static_cast<int>(blocks));
    if (threads <= 1) {
        ForEachRecordOfBlocks<Record>(list, 0, blocks, visit);
        return;
    }
    auto firstOf = [&](int part) { return uint32_t(uint64_t(blocks) * uint32_t(part) / uint32_t(threads)); };
    auto walkPart = [&](int part) {
        Visit mine = visit;
        ForEachRecordOfBlocks<Record>(list, firstOf(part), firstOf(part + 1), mine);
    };
    std::vector<std::thread> helpers;
    int started = 1;
    try {
        helpers.reserve(size_t(threads) - 1);
        for (; started < threads; ++started) helpers.emplace_back(walkPart, started);
    } catch (...) {  // the parts from `started` on are walked here
    }
    walkPart(0);
    for (int part = started; part < threads; ++part) walkPart(part);
    for (std::thread& helper : helpers) helper.join();
}

// Gives every record of both lists the parent moved(parent) names: every
// reference of every block. Only a changed parent is written (a write to
// every record would dirty the whole index). Caller holds DirList's lock;
// FileList's is taken here, after it.
template <typename Moved>
void WalkBothLists(Moved moved) {
    assert(DirList.HeldByThisThread());
    auto move = [&](auto* record) {
        const uint32_t parent = moved(uint32_t{record->parent});
        if (parent != record->parent) record->parent = parent;
    };
    ForEachRecord<DirRecord>(DirList, move);
    CNameListLock files(FileList);
    ApplyHeldFileEditsLocked();  // the walk must meet every file
    ForEachRecord<FileRecord>(FileList, move);
}

void ApplyHeldMoves() {
    if (heldMoves.Empty()) return;
    // End, not Resolve: the walk's threads share the table, which must not
    // change under them.
    WalkBothLists([](uint32_t parent) { return heldMoves.Forwards(parent) ? heldMoves.End(parent) : parent; });
    heldMoves.Clear();
}

// Points every record whose parent is one of the old records at the new
// one. While moves are held back this only notes them; otherwise it walks
// both lists. Caller holds DirList's lock.
void Reparent(const DirRecord* const* oldRecords, int count, const DirRecord* newRecord) {
    assert(DirList.HeldByThisThread());
    uint32_t oldHandles[2];
    int n = 0;
    for (int i = 0; i < count && n < 2; ++i)
        if (oldRecords[i]) {
            const uint32_t h = ParentHandleOf(oldRecords[i]);
            if (h != kNoParent) oldHandles[n++] = h;
        }
    if (n == 0) return;
    const uint32_t newHandle = ParentHandleOf(newRecord);
    if (holdingBack) {
        bool noted = true;
        for (int i = 0; i < n && noted; ++i) noted = heldMoves.Forward(oldHandles[i], newHandle);
        if (noted) return;
        // No room to note it: make the moves held so far, and this one now.
        ApplyHeldMoves();
    }
    WalkBothLists([&](uint32_t parent) {
        return parent == oldHandles[0] || (n > 1 && parent == oldHandles[1]) ? newHandle : parent;
    });
}

// Carves, keys and lists a directory under parent. When the key still held
// a record (its old-name record was never seen), that record leaves the
// list and what was under it moves to the new one, with the pending old
// record of a rename. Null when nothing changed. Caller holds DirList's lock.
DirRecord* PutDirectory(int volumeIndex, uint32_t recordNumber, DirRecord* parent, const EncodedName& name,
                        DirRecord* pendingOld) {
    assert(DirList.HeldByThisThread());
    const RecordKey key = MakeRecordKey(volumeIndex, recordNumber);
    const KeyEntry* own = DirKeyMap.Find(key);
    DirRecord* stale = own ? own->record : nullptr;
    if (stale && SameDirectory(stale, name, parent)) {
        // Already there as it is now. A pending old record still hands on
        // what was under it.
        if (pendingOld) {
            const DirRecord* old[1] = {pendingOld};
            Reparent(old, 1, stale);
        }
        return nullptr;
    }
    auto* record = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(name.length)));
    if (!record) return nullptr;
    InitDirWithParent(record, volumeIndex, recordNumber, parent, name.bytes, name.length, name.nonAscii);
    if (!DirKeyMap.InsertOrReplace(key, record)) return nullptr;  // the record stays unused in its pool
    // The stale record goes before the new one comes in: with the same key
    // and name (a move) the two compare equal, and Remove takes the first.
    if (stale) {
        SettleParent(stale);
        DirList.Remove(stale, 1);
    }
    if (!DirList.Insert(record, 1)) {
        DirKeyMap.InsertOrReplace(key, stale);  // as it was
        if (stale) DirList.Insert(stale, 1);
        return nullptr;
    }
    const DirRecord* old[2] = {pendingOld, stale};
    Reparent(old, 2, record);
    return record;
}

// Takes a directory out: the record its key held (exactly the one indexed,
// whatever name the journal gives), else a probe of the name and key.
// Returns the record the key held. Caller holds DirList's lock.
DirRecord* TakeDirectoryOut(int volumeIndex, uint32_t recordNumber, const char16_t* name, int length, int& removed) {
    assert(DirList.HeldByThisThread());
    const RecordKey key = MakeRecordKey(volumeIndex, recordNumber);
    DirRecord* held = DirKeyMap.Clear(key);
    if (held) {
        SettleParent(held);
        removed = DirList.Remove(held, 1);
        DirPool.Release(held, held->RecordSize());  // kept: records under it still refer to it
        return held;
    }
    EncodedName encoded;
    Encode(encoded, name, length);
    auto* probe = static_cast<DirRecord*>(PrivateHeap.Alloc(DirRecordSize(encoded.length)));
    if (!probe) return nullptr;
    InitDirProbe(probe, volumeIndex, recordNumber, encoded.bytes, encoded.length, encoded.nonAscii);
    if (!heldMoves.Empty()) {
        const BlockPosition at = DirList.Locate(probe, 1);
        if (at.block >= 0) SettleParent(DirAt(DirList.BlockAt(uint32_t(at.block)), at.slot));
    }
    removed = DirList.Remove(probe, 1);
    PrivateHeap.Free(probe);
    return nullptr;
}

// The held forms of FileList's Locate-then-Insert and Remove: the same look-ups
// in the list as the held edits leave it. Caller holds FileList's lock.
int AddHeldFile(FileRecord* probe, uint32_t parentHandle, int volumeIndex, uint32_t size, uint32_t recordNumber,
                const EncodedName& encoded, const FileNameParts& parts) {
    assert(FileList.HeldByThisThread());
    BlockPosition point;
    const HeldFileEdits::Found found = heldFileEdits.Find(FileList, probe, volumeIndex, point);
    if (found.record && StandingParent(found.record->parent) == parentHandle) return 0;
    auto* record = reinterpret_cast<FileRecord*>(FilePool.Alloc(size));
    if (!record) return 0;
    InitFileUnderHandle(record, recordNumber, parentHandle, encoded.bytes, encoded.length, encoded.nonAscii,
                        parts.width, parts.id);
    if (heldFileEdits.Count() >= HeldFileEditsLimit.load() || !heldFileEdits.Insert(record, point)) {
        ApplyHeldFileEditsLocked();  // the point no longer holds: Insert searches afresh
        return FileList.Insert(record, 0);
    }
    return 1;
}

int RemoveHeldFile(const FileRecord* probe, int volumeIndex) {
    assert(FileList.HeldByThisThread());
    BlockPosition point;
    const HeldFileEdits::Found found = heldFileEdits.Find(FileList, probe, volumeIndex, point);
    if (!found.record) return 0;
    if (heldFileEdits.Count() < HeldFileEditsLimit.load() && heldFileEdits.Remove(found)) return 1;
    ApplyHeldFileEditsLocked();
    return FileList.Remove(probe, 0, volumeIndex);
}

// Removes the FileRecord of this number, name and extension on the volume.
int RemoveFileNamed(int volumeIndex, uint32_t recordNumber, const char16_t* name, int baseUnits, int32_t id) {
    EncodedName encoded;
    Encode(encoded, name, baseUnits);
    const int width = id >= 0 ? ExtensionIdWidthFor(uint32_t(id)) : 0;
    auto* probe = static_cast<FileRecord*>(PrivateHeap.Alloc(FileRecordSize(encoded.length, width, id)));
    if (!probe) return 0;
    InitFileProbe(probe, recordNumber, encoded.bytes, encoded.length, encoded.nonAscii, width, id);
    int removed;
    {
        CNameListLock files(FileList);
        removed = holdingFileEdits ? RemoveHeldFile(probe, volumeIndex) : FileList.Remove(probe, 0, volumeIndex);
    }
    PrivateHeap.Free(probe);
    return removed;
}

// After a change: the shown results may have to follow when the name the
// record gave matches the shown query.
void RefreshIfShown(ShownQuery* shown, bool isDir, const char16_t* name, int length) {
    if (!shown || !IndexReady) return;  // the catch-up: the first search comes after it
    if (shown->MayShow(isDir, name, length)) shown->RequestRefresh();
}

void RedrawShownPaths() {
    ResultRedrawer redraw;
    {
        std::lock_guard<std::mutex> lock(redrawerMutex);
        redraw = resultRedrawer;
    }
    if (redraw) redraw(kRedrawFirstItem, kRedrawLastItem);
}

}  // namespace

DirRecord* FindPendingDirOld(RecordKey key) {
    CNameListLock dirs(DirList);
    return Pending(key);
}

void ForgetPendingDirRenames(int volumeIndex) {
    CNameListLock dirs(DirList);
    for (PendingDirRename& p : PendingDirOld)
        if (p.oldRecord && (volumeIndex < 0 || int(p.key >> kVolumeShift) == volumeIndex)) p = {0, nullptr};
}

void RestorePendingDirRenames() {
    CNameListLock dirs(DirList);
    for (PendingDirRename& p : PendingDirOld) {
        if (!p.oldRecord) continue;
        const KeyEntry* entry = DirKeyMap.Find(p.key);
        if (entry && entry->record) continue;  // the key holds a newer record: leave it
        if (!DirKeyMap.InsertOrReplace(p.key, p.oldRecord)) continue;
        if (!DirList.Insert(p.oldRecord, 1)) {
            DirKeyMap.Clear(p.key);  // as it was: still pending
            continue;
        }
        p = {0, nullptr};
    }
}

void HoldBackReparenting() {
    CNameListLock dirs(DirList);
    holdingBack = true;
}

void ApplyHeldReparenting() {
    CNameListLock dirs(DirList);
    ApplyHeldMoves();
    holdingBack = false;
}

void HoldBackFileListEdits() {
    CNameListLock files(FileList);
    heldFileEdits.ForgetFence();  // FileList may have changed since the last hold
    holdingFileEdits = true;
}

void ApplyHeldFileListEdits() {
    CNameListLock files(FileList);
    ApplyHeldFileEditsLocked();
    holdingFileEdits = false;
}

void SetResultRedrawer(ResultRedrawer redrawer) {
    std::lock_guard<std::mutex> lock(redrawerMutex);
    resultRedrawer = std::move(redrawer);
}

int AddFileRecord(int volumeIndex, uint32_t recordNumber, uint32_t parentNumber, const char16_t* name, int length) {
    const FileNameParts parts = PartsForAddition(name, length);
    EncodedName encoded;
    Encode(encoded, name, parts.baseUnits);
    const uint32_t size = FileRecordSize(encoded.length, parts.width, parts.id);

    CNameListLock dirs(DirList);  // the parent's look-up in DirKeyMap
    DirRecord* parent = ParentForAddition(volumeIndex, parentNumber);
    if (!parent) return 0;
    CNameListLock files(FileList);
    if (holdingFileEdits) {
        if (auto* probe = static_cast<FileRecord*>(PrivateHeap.Alloc(size))) {
            InitFileProbe(probe, recordNumber, encoded.bytes, encoded.length, encoded.nonAscii, parts.width,
                          parts.id);
            const int added =
                AddHeldFile(probe, ParentHandleOf(parent), volumeIndex, size, recordNumber, encoded, parts);
            PrivateHeap.Free(probe);
            return added;
        }
        ApplyHeldFileEditsLocked();  // no room for a probe: the list as it is, as below
    }
    // Already indexed under this parent (a read that overlaps a rescan).
    if (auto* probe = static_cast<FileRecord*>(PrivateHeap.Alloc(size))) {
        InitFileProbe(probe, recordNumber, encoded.bytes, encoded.length, encoded.nonAscii, parts.width, parts.id);
        const BlockPosition at = FileList.Locate(probe, 0, volumeIndex);
        PrivateHeap.Free(probe);
        if (at.block >= 0 && StandingParent(FileAt(FileList.BlockAt(uint32_t(at.block)), at.slot)->parent) ==
                                 ParentHandleOf(parent))
            return 0;
    }
    auto* record = reinterpret_cast<FileRecord*>(FilePool.Alloc(size));
    if (!record) return 0;
    InitFileWithParent(record, recordNumber, parent, encoded.bytes, encoded.length, encoded.nonAscii, parts.width,
                       parts.id);
    return FileList.Insert(record, 0);
}

int AddDirRecord(int volumeIndex, uint32_t recordNumber, uint32_t parentNumber, const char16_t* name, int length) {
    EncodedName encoded;
    Encode(encoded, name, length);
    CNameListLock dirs(DirList);
    DirRecord* parent = ParentForAddition(volumeIndex, parentNumber);
    if (!parent) return 0;
    return PutDirectory(volumeIndex, recordNumber, parent, encoded, nullptr) ? 1 : 0;
}

int RemoveFileRecord(int volumeIndex, uint32_t recordNumber, const char16_t* name, int length) {
    const NameSplit split = SplitExtension(name, length);
    if (split.hasExtension) {
        char16_t extension[kMaxNameUnits];
        std::memcpy(extension, name + split.baseUnits + 1, sizeof(char16_t) * size_t(split.extensionUnits));
        const int32_t id = ExtensionTable.Find(extension, split.extensionUnits);
        if (id >= 0 && RemoveFileNamed(volumeIndex, recordNumber, name, split.baseUnits, id)) return 1;
        // An extension the table does not hold means no such file, unless
        // the addition kept the whole name (the table could not take it).
    }
    return RemoveFileNamed(volumeIndex, recordNumber, name, length, -1);
}

int RemoveDirRecord(int volumeIndex, uint32_t recordNumber, const char16_t* name, int length) {
    CNameListLock dirs(DirList);
    TakePending(MakeRecordKey(volumeIndex, recordNumber));  // deleted before its rename closed
    int removed = 0;
    const DirRecord* held = TakeDirectoryOut(volumeIndex, recordNumber, name, length, removed);
    return held || removed ? 1 : 0;
}

int DirRenameOut(int volumeIndex, uint32_t recordNumber, const char16_t* name, int length) {
    CNameListLock dirs(DirList);
    int removed = 0;
    DirRecord* held = TakeDirectoryOut(volumeIndex, recordNumber, name, length, removed);
    // A second old-name record before the close (renamed twice) finds the
    // key cleared already: the first one's record stays pending.
    if (held) SetPending(MakeRecordKey(volumeIndex, recordNumber), held);
    return held || removed ? 1 : 0;
}

int DirRenameIn(int volumeIndex, uint32_t recordNumber, uint32_t parentNumber, const char16_t* name, int length) {
    EncodedName encoded;
    Encode(encoded, name, length);
    int changed = 0;
    {
        CNameListLock dirs(DirList);
        DirRecord* parent = ParentForAddition(volumeIndex, parentNumber);
        if (!parent) return 0;
        DirRecord* pendingOld = TakePending(MakeRecordKey(volumeIndex, recordNumber));
        changed = PutDirectory(volumeIndex, recordNumber, parent, encoded, pendingOld) || pendingOld ? 1 : 0;
    }
    if (changed) RedrawShownPaths();
    return changed;
}

void ApplyUsnRecord(int volumeIndex, uint32_t fileAttributes, uint32_t reason, uint64_t fileReference,
                    uint64_t parentReference, const char16_t* name, int length, ShownQuery* shown) {
    if (volumeIndex < 0 || volumeIndex >= kVolumeSlotCount || !name) return;
    // The scan's limits: a name NTFS could not hold, or a record number (the
    // reference's 48 low bits) a RecordKey cannot hold: cut to 27 bits it
    // would name another record.
    if (length <= 0 || length > kMaxNameUnits) return;
    const uint64_t fullNumber = ntfs::ReferenceRecord(fileReference);
    const uint64_t fullParent = ntfs::ReferenceRecord(parentReference);
    if (fullNumber > kRecordNumberMask || fullParent > kRecordNumberMask) return;
    const uint32_t number = uint32_t(fullNumber);
    const uint32_t parent = uint32_t(fullParent);

    const bool isDir = (fileAttributes & kFileAttributeDirectory) != 0;
    const bool close = (reason & kUsnReasonClose) != 0;
    const bool create = (reason & kUsnReasonFileCreate) != 0;
    const bool remove = (reason & kUsnReasonFileDelete) != 0;
    int changed;
    if (create && close && !remove)
        changed = isDir ? AddDirRecord(volumeIndex, number, parent, name, length)
                        : AddFileRecord(volumeIndex, number, parent, name, length);
    else if ((reason & kUsnReasonRenameNewName) && close && !remove)
        changed = isDir ? DirRenameIn(volumeIndex, number, parent, name, length)
                        : AddFileRecord(volumeIndex, number, parent, name, length);
    else if ((reason & kUsnReasonRenameOldName) && !create)
        changed = isDir ? DirRenameOut(volumeIndex, number, name, length)
                        : RemoveFileRecord(volumeIndex, number, name, length);
    else if (remove && close && !create)
        changed = isDir ? RemoveDirRecord(volumeIndex, number, name, length)
                        : RemoveFileRecord(volumeIndex, number, name, length);
    else
        return;
    if (changed) RefreshIfShown(shown, isDir, name, length);
}

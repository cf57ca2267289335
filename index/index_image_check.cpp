// Checking a whole index file before the loader carves anything from it.
// The file may be truncated, damaged or hostile: every length, count,
// offset, prefix, handle and name is checked against the file's size and
// against the directories the file itself defines, so that the carve that
// follows cannot read out of bounds, loop, or build an index whose parent
// links or key map are broken.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "index/file_pool_place.h"
#include "index/index_image.h"
#include "index/parallel_sort.h"
#include "index/wait_word.h"
#include "index/pool_layout.h"
#include "platform/little_endian.h"

namespace {

using little_endian::Load16;
using little_endian::Load24;
using little_endian::Load32;
using little_endian::Load64;

// The rules of the file's own header, in the order they are checked: the
// first one broken names the status.
IndexImageStatus CheckHeaderWords(const uint8_t* bytes, uint64_t size, IndexImageLayout& layout) {
    const uint32_t dirCount = Load32(bytes + kIndexDirCountOffset);
    const uint32_t total = Load32(bytes + kIndexTotalSizeOffset);
    const uint32_t headerBytes = Load32(bytes + kIndexHeaderSizeOffset);
    const uint32_t dirEntries = Load32(bytes + kIndexDirEntriesOffset);
    const uint32_t fileEntries = Load32(bytes + kIndexFileEntriesOffset);
    if (dirCount == 0) return IndexImageStatus::kNoDirectories;
    if (total != size) return IndexImageStatus::kSizeMismatch;
    if (headerBytes < kIndexMinHeaderBytes) return IndexImageStatus::kHeaderTooSmall;
    // 64-bit: a count of 2^30 + 1 must not wrap to 4 bytes.
    if (int64_t(dirEntries) - int64_t(headerBytes) != int64_t(dirCount) * 4)
        return IndexImageStatus::kHandleCountMismatch;
    if (Load32(bytes + kIndexMagic1Offset) != kIndexMagic1 || Load32(bytes + kIndexMagic2Offset) != kIndexMagic2)
        return IndexImageStatus::kBadMagic;
    if (Load32(bytes + kIndexVersionOffset) != kIndexVersion) return IndexImageStatus::kBadVersion;
    if (dirEntries > fileEntries || fileEntries > size) return IndexImageStatus::kBadOffsets;

    IndexHeaderInfo& header = layout.header;
    header.dirCount = dirCount;
    header.fileCount = Load32(bytes + kIndexFileCountOffset);
    header.savedAt.year = Load16(bytes + kIndexYearOffset);
    header.savedAt.month = Load16(bytes + kIndexMonthOffset);
    header.savedAt.day = Load16(bytes + kIndexDayOffset);
    header.savedAt.hour = Load16(bytes + kIndexHourOffset);
    uint32_t at = kIndexVolumesOffset;
    for (IndexVolumeEntry& v : header.volumes) {
        if (at + kIndexVolumeAbsentBytes > headerBytes) return IndexImageStatus::kBadVolumeEntry;
        const uint8_t flag = bytes[at];
        if (flag > 1) return IndexImageStatus::kBadVolumeEntry;
        v = IndexVolumeEntry();
        if (flag == 0) {
            at += kIndexVolumeAbsentBytes;
            continue;
        }
        if (at + kIndexVolumePresentBytes > headerBytes) return IndexImageStatus::kBadVolumeEntry;
        v.present = true;
        v.journalId = Load64(bytes + at + 1);
        v.nextUsn = static_cast<int64_t>(Load64(bytes + at + 9));
        at += kIndexVolumePresentBytes;
    }
    layout.headerBytes = headerBytes;
    layout.dirEntriesOffset = dirEntries;
    layout.fileEntriesOffset = fileEntries;
    layout.totalBytes = total;
    return IndexImageStatus::kOk;
}

// The name an entry rebuilds, in one buffer that keeps the previous name
// in place: an entry's prefix is already there, only its suffix is copied.
struct RollingName {
    uint8_t bytes[kIndexMaxPrefixOrSuffix * 2];
    uint32_t length = 0;
    // The bytes a prefix may take: the previous name, cut at the format's
    // longest prefix.
    uint32_t PrefixRoom() const { return std::min(length, kIndexMaxPrefixOrSuffix); }
    // p <= PrefixRoom(), s <= kIndexMaxPrefixOrSuffix.
    void Join(uint32_t p, const uint8_t* suffix, uint32_t s) {
        std::memcpy(bytes + p, suffix, s);
        length = p + s;
    }
};

struct DirTables {
    HeapArray<uint32_t> keys;     // by ordinal (= entry index = carve order)
    HeapArray<uint32_t> parents;  // the stored parent handle, by ordinal
    PoolStartIndex starts;
};

IndexImageStatus CheckDirEntries(const uint8_t* bytes, const IndexImageLayout& layout, DirTables& dirs) {
    const uint32_t count = layout.header.dirCount;
    // count <= size / 4 (the handles part holds 4 bytes per directory), so
    // these tables never outgrow the file.
    if (!dirs.keys.Reset(count) || !dirs.parents.Reset(count)) return IndexImageStatus::kOutOfMemory;
    HeapArray<PoolHandle> handles(count);
    if (!handles.Ok()) return IndexImageStatus::kOutOfMemory;

    PoolHandlePlanner planner;
    RollingName name;
    uint32_t at = layout.dirEntriesOffset;
    const uint32_t end = layout.fileEntriesOffset;
    uint32_t index = 0;
    while (at < end) {
        if (index == count) return IndexImageStatus::kDirCountMismatch;
        if (end - at < kIndexEntryFixedBytes) return IndexImageStatus::kBadDirEntry;
        const uint32_t field = Load24(bytes + at + 8);
        const uint32_t p = EntryPrefix(field);
        const uint32_t s = EntrySuffix(field);
        if ((field & kIndexDirReservedBits) || p > name.PrefixRoom()) return IndexImageStatus::kBadDirEntry;
        if (s > end - at - kIndexEntryFixedBytes) return IndexImageStatus::kBadDirEntry;
        const uint32_t length = p + s;
        if (length > kMaxCompactNameBytes) return IndexImageStatus::kBadDirName;
        name.Join(p, bytes + at + kIndexEntryFixedBytes, s);
        if (!IsSoundStoredName(name.bytes, length, (field & kIndexDirNonAsciiBit) != 0))
            return IndexImageStatus::kBadDirName;
        const PoolHandle handle = planner.Place(DirRecordSize(static_cast<int>(length)));
        if (handle == kNoPoolHandle) return IndexImageStatus::kPoolFull;
        dirs.keys[index] = Load32(bytes + at);
        dirs.parents[index] = Load32(bytes + at + 4);
        handles[index] = handle;
        at += kIndexEntryFixedBytes + s;
        ++index;
    }
    if (index != count) return IndexImageStatus::kDirCountMismatch;

    if (!dirs.starts.Init(planner.ChunksUsed())) return IndexImageStatus::kOutOfMemory;
    for (uint32_t i = 0; i < count; ++i) dirs.starts.Mark(handles[i]);
    dirs.starts.Finish();
    return IndexImageStatus::kOk;
}

// Every parent is none or a directory of the file on the same volume, and
// following parents always ends: the path builder, the scope filter and the
// change applier walk these links without limits of their own.
IndexImageStatus CheckDirParents(const DirTables& dirs, uint32_t count) {
    HeapArray<uint32_t> parentOrdinal(count);
    HeapArray<uint8_t> parentVolume(count);
    HeapArray<uint8_t> state(count, true);  // 0 unseen, 1 on the walk now, 2 known to end
    if (!parentOrdinal.Ok() || !parentVolume.Ok() || !state.Ok()) return IndexImageStatus::kOutOfMemory;
    constexpr uint32_t kNone = UINT32_MAX;
    // In entry order the parents fall all over the table: where it has
    // several parts they are looked up part by part (SortByPart).
    HeapArray<PoolHandleAt> sorted;
    const bool bySorted = dirs.starts.SortByPart(dirs.parents.Data(), count, sorted);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = bySorted ? sorted[k].index : k;
        const PoolHandle parent = bySorted ? sorted[k].handle : dirs.parents[k];
        if (parent == kNoParent) {
            parentOrdinal[i] = kNone;
            continue;
        }
        const int64_t ordinal = dirs.starts.Ordinal(parent);
        if (ordinal < 0) return IndexImageStatus::kBadParent;
        parentOrdinal[i] = static_cast<uint32_t>(ordinal);
        parentVolume[i] = static_cast<uint8_t>(dirs.keys[ordinal] >> kVolumeShift);
    }
    for (uint32_t i = 0; i < count; ++i)
        if (parentOrdinal[i] != kNone && parentVolume[i] != (dirs.keys[i] >> kVolumeShift))
            return IndexImageStatus::kBadParent;
    for (uint32_t i = 0; i < count; ++i) {
        // Walk up until a directory already known to end; mark the walk,
        // then settle it. Each directory is walked once: linear in all.
        uint32_t d = i;
        while (d != kNone && state[d] == 0) {
            state[d] = 1;
            d = parentOrdinal[d];
        }
        if (d != kNone && state[d] == 1) return IndexImageStatus::kParentCycle;
        for (d = i; d != kNone && state[d] == 1; d = parentOrdinal[d]) state[d] = 2;
    }
    return IndexImageStatus::kOk;
}

// The handles part, in key-map order: a permutation of the directories
// with strictly ascending keys, as the key map's Append needs.
IndexImageStatus CheckDirHandles(const uint8_t* bytes, IndexImageLayout& layout, const DirTables& dirs) {
    const uint32_t count = layout.header.dirCount;
    HeapArray<PoolHandle> handles(count);
    if (!handles.Ok()) return IndexImageStatus::kOutOfMemory;
    layout.dirKeysInMapOrder.reset(new (std::nothrow) PageBlock);
    if (!layout.dirKeysInMapOrder || !layout.dirKeysInMapOrder->Allocate(size_t(count) * sizeof(uint32_t)))
        return IndexImageStatus::kOutOfMemory;
    // The key of the directory each handle names.
    auto* keyAt = reinterpret_cast<uint32_t*>(layout.dirKeysInMapOrder->Data());
    for (uint32_t j = 0; j < count; ++j) handles[j] = Load32(bytes + layout.headerBytes + uint64_t(j) * 4);
    // In key order the handles fall all over the table, as the parents do.
    HeapArray<PoolHandleAt> sorted;
    const bool bySorted = dirs.starts.SortByPart(handles.Data(), count, sorted);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t j = bySorted ? sorted[k].index : k;
        const int64_t ordinal = dirs.starts.Ordinal(bySorted ? sorted[k].handle : handles[k]);
        if (ordinal < 0) return IndexImageStatus::kBadDirHandle;
        keyAt[j] = dirs.keys[ordinal];
    }
    for (uint32_t j = 1; j < count; ++j)
        if (keyAt[j] <= keyAt[j - 1]) return IndexImageStatus::kBadDirHandle;
    return IndexImageStatus::kOk;
}

// The rules of a file entry that need only its fixed bytes: the first ones
// of both the single walk and the piece cutter, so the two give the same
// verdict. roomBefore: the bytes the previous name offers a prefix.
inline IndexImageStatus CheckFileFrame(const uint8_t* bytes, uint32_t at, uint32_t end, uint32_t roomBefore) {
    if (end - at < kIndexEntryFixedBytes) return IndexImageStatus::kBadFileEntry;
    const uint32_t flags = Load32(bytes + at);
    const uint32_t field = Load24(bytes + at + 8);
    const uint32_t p = EntryPrefix(field);
    const uint32_t s = EntrySuffix(field);
    const uint32_t width = FileEntryWidthBytes(field);
    if ((field & kIndexFileReservedBits) || p > roomBefore) return IndexImageStatus::kBadFileEntry;
    // The field's width and the record's own width code must agree, or
    // the record's accessors would read the id and slot elsewhere.
    if (width != 0 && width != 1 && width != 2 && width != 4) return IndexImageStatus::kBadFileEntry;
    const int widthCode = static_cast<int>((flags & FR_EXTWIDTH) >> FR_EXTWIDTH_SHIFT);
    if (static_cast<uint32_t>(ExtensionIdBytes(widthCode)) != width) return IndexImageStatus::kBadFileEntry;
    if (uint64_t(s) + width > end - at - kIndexEntryFixedBytes) return IndexImageStatus::kBadFileEntry;
    const uint32_t length = p + s;
    if (length > kMaxCompactNameBytes) return IndexImageStatus::kBadFileName;
    if (!(flags & FR_LONGNAME) && length > kShortNameMaxBytes) return IndexImageStatus::kBadFileName;
    return IndexImageStatus::kOk;
}

// The icon slot belongs to exactly the built-in extensions.
inline bool IconSlotFitsId(uint32_t flags, uint32_t width, uint32_t unsignedId) {
    const bool wantsSlot = width > 0 && unsignedId < static_cast<uint32_t>(BuiltInExtensionCount);
    return ((flags & FR_ICONSLOT) != 0) == wantsSlot;
}

// FilePool is named by address only and has no chunk limit; what it takes
// is bounded by the file: an entry of 12 bytes carves at most 780.
IndexImageStatus CheckFileEntries(const uint8_t* bytes, IndexImageLayout& layout, const DirTables& dirs) {
    RollingName name;
    uint32_t at = layout.fileEntriesOffset;
    const uint32_t end = layout.totalBytes;
    // The parents are checked all together after the walk (ContainsAll): in
    // name order they fall all over the directories' table. An entry has at
    // least 11 bytes, which bounds their number by the file's size.
    HeapArray<PoolHandle> parents((end - at) / kIndexEntryFixedBytes);
    if (!parents.Ok()) return IndexImageStatus::kOutOfMemory;
    size_t parentCount = 0;
    uint32_t count = 0;
    int64_t largestId = -1;
    while (at < end) {
        if (end - at < kIndexEntryFixedBytes) return IndexImageStatus::kBadFileEntry;
        const IndexImageStatus frame = CheckFileFrame(bytes, at, end, name.PrefixRoom());
        if (frame != IndexImageStatus::kOk) return frame;
        const uint32_t flags = Load32(bytes + at);
        const PoolHandle parent = Load32(bytes + at + 4);
        const uint32_t field = Load24(bytes + at + 8);
        const uint32_t p = EntryPrefix(field);
        const uint32_t s = EntrySuffix(field);
        const uint32_t width = FileEntryWidthBytes(field);
        const int widthCode = static_cast<int>((flags & FR_EXTWIDTH) >> FR_EXTWIDTH_SHIFT);
        name.Join(p, bytes + at + kIndexEntryFixedBytes, s);
        if (!IsSoundStoredName(name.bytes, p + s, (flags & FR_NONASCII) != 0)) return IndexImageStatus::kBadFileName;
        const uint32_t unsignedId =
            static_cast<uint32_t>(ReadExtensionId(bytes + at + kIndexEntryFixedBytes + s, widthCode));
        if (!IconSlotFitsId(flags, width, unsignedId)) return IndexImageStatus::kBadFileEntry;
        if (parent != kNoParent) parents[parentCount++] = parent;
        if (width > 0 && int64_t(unsignedId) > largestId) largestId = unsignedId;
        at += kIndexEntryFixedBytes + s + width;
        ++count;
    }
    if (!dirs.starts.ContainsAll(parents.Data(), parentCount)) return IndexImageStatus::kBadParent;
    layout.fileEntryCount = count;
    layout.largestExtensionId = largestId;
    return IndexImageStatus::kOk;
}

// The pieces of the file entries as the cut finds them: a piece is
// published (count, with release order) once its end is known, so that
// other threads check it while the cut goes on. The count and the end of
// the cut share one word, which the checkers sleep on until it changes.
struct PieceBoard {
    FileEntryPiece* pieces = nullptr;
    size_t capacity = 0;

    size_t Published() const { return size_t(state_.load(std::memory_order_acquire) & ~kCutDone); }
    void Publish(size_t count) { Store(count); }
    void FinishCut(size_t count) { Store(count | kCutDone); }
    // Waits until piece i is published (true) or the cut has ended without
    // it (false).
    bool WaitFor(size_t i) const {
        for (;;) {
            const uint64_t state = state_.load(std::memory_order_acquire);
            if ((state & ~kCutDone) > i) return true;
            if (state & kCutDone) return false;
            WaitWhileEqual(state_, state);
        }
    }

private:
    static constexpr uint64_t kCutDone = uint64_t(1) << 63;
    void Store(uint64_t state) {
        state_.store(state, std::memory_order_release);
        WakeWaiters(state_);
    }
    std::atomic<uint64_t> state_{0};
};

// The first pass of the threaded check: one walk over the entries' fixed
// bytes that cuts them into pieces of about pieceBytes, each starting at an
// entry without a prefix (sorted names start afresh every few entries), and
// plans the FilePool. The walk is the one serial part of the check, so it
// reads only what it needs to step from entry to entry and leaves every
// rule to the pieces' checkers: past a broken entry it walks on through
// bytes that mean nothing, but the piece holding that entry reports it,
// and it comes first in file order. Pieces start at least pieceBytes
// apart, so the board holds (file entry bytes / pieceBytes + 1) of them at
// most. The status tells only of a tail too short for an entry.
IndexImageStatus CutFilePieces(const uint8_t* bytes, IndexImageLayout& layout, uint32_t pieceBytes,
                               PieceBoard& board) {
    FilePoolPlace place;
    // 64 bits: a broken last entry may reach past a file of nearly 4 GiB.
    uint64_t at = layout.fileEntriesOffset;
    const uint64_t end = layout.totalBytes;
    uint32_t entries = 0;
    FileEntryPiece* piece = nullptr;
    while (at + kIndexEntryFixedBytes <= end) {
        const uint32_t flags = Load32(bytes + at);
        const uint32_t field = Load24(bytes + at + 8);
        const uint32_t p = EntryPrefix(field);
        const uint32_t s = EntrySuffix(field);
        const uint32_t width = FileEntryWidthBytes(field);
        if (!piece || (p == 0 && at - piece->offset >= pieceBytes)) {
            size_t count = board.Published();
            if (piece) {
                piece->end = static_cast<uint32_t>(at);
                board.Publish(++count);
            }
            piece = &board.pieces[count];
            piece->offset = static_cast<uint32_t>(at);
            piece->firstEntry = entries;
            piece->poolChunk = place.chunk;
            piece->poolUsed = place.used;
        }
        place.Place(FileEntryRecordBytes(flags, p + s, width));
        at += kIndexEntryFixedBytes + s + width;
        ++entries;
    }
    if (piece) {
        piece->end = static_cast<uint32_t>(std::min(at, end));
        board.Publish(board.Published() + 1);
    }
    board.FinishCut(board.Published());
    layout.filePoolChunks = place.chunk + 1;
    layout.filePoolUsedInLast = place.used;
    layout.fileEntryCount = entries;
    return at < end ? IndexImageStatus::kBadFileEntry : IndexImageStatus::kOk;
}

// What checking one piece found: the first entry that breaks a rule (with
// the rule's status), whether a parent names no directory, and the largest
// extension id.
struct PieceVerdict {
    IndexImageStatus status = IndexImageStatus::kOk;
    bool badParent = false;
    int64_t largestId = -1;
};

// The bytes of bytes[0, count) before the first one of 0x80 or above.
// Byte k of a loaded word is bytes[k], whatever the host's order; the tail
// is the last word read again (the bytes it shares with the word before
// are known clean), not a byte loop.
inline uint32_t AsciiBytesBefore(const uint8_t* bytes, uint32_t count) {
    constexpr uint64_t kHigh64 = 0x8080808080808080ull;
    constexpr uint32_t kHigh32 = 0x80808080u;
    auto firstHigh = [](uint64_t high) { return static_cast<uint32_t>(std::countr_zero(high)) / 8; };
    if (count >= 8) {
        uint32_t i = 0;
        for (; i + 8 <= count; i += 8)
            if (const uint64_t high = Load64(bytes + i) & kHigh64) return i + firstHigh(high);
        if (i == count) return count;
        const uint64_t high = Load64(bytes + count - 8) & kHigh64;
        return high ? count - 8 + firstHigh(high) : count;
    }
    if (count >= 4) {
        if (const uint32_t high = Load32(bytes) & kHigh32) return firstHigh(high);
        const uint32_t high = Load32(bytes + count - 4) & kHigh32;
        return high ? count - 4 + firstHigh(high) : count;
    }
    for (uint32_t i = 0; i < count; ++i)
        if (bytes[i] >= 0x80) return i;
    return count;
}

// Whether every parent handle given names a directory. In name order the
// files' parents fall all over the directories' start table, which is
// larger than the cache: each handle's line is asked for when it comes and
// tested some handles later, so that the misses overlap instead of each
// stalling the walk in turn.
class ParentTest {
public:
    explicit ParentTest(const PoolStartIndex& starts) : starts_(starts) {}
    void Add(PoolHandle parent) {
        if (parent == kNoParent) return;
        starts_.Prefetch(parent);
        PoolHandle& slot = waiting_[added_++ % kAhead];
        if (added_ > kAhead && !starts_.Contains(slot)) bad_ = true;
        slot = parent;
    }
    // True when some parent added names no directory.
    bool AnyBad() {
        for (uint32_t k = 0; k < std::min(added_, kAhead); ++k)
            if (!starts_.Contains(waiting_[(added_ - 1 - k) % kAhead])) bad_ = true;
        return bad_;
    }

private:
    static constexpr uint32_t kAhead = 16;
    const PoolStartIndex& starts_;
    PoolHandle waiting_[kAhead];
    uint32_t added_ = 0;
    bool bad_ = false;
};

// Every rule of the piece's entries, each in the order the single walk
// applies them: the frame against the file's end, the name, the id against
// the icon slot, the parent.
PieceVerdict CheckFilePiece(const uint8_t* bytes, const FileEntryPiece& piece, uint32_t fileEnd,
                            const DirTables& dirs) {
    PieceVerdict verdict;
    RollingName name;
    ParentTest parents(dirs.starts);
    uint32_t asciiBytes = 0;  // the rolling name's leading bytes below 0x80
    for (uint32_t at = piece.offset; at < piece.end;) {
        const IndexImageStatus frame = CheckFileFrame(bytes, at, fileEnd, name.PrefixRoom());
        if (frame != IndexImageStatus::kOk) {
            verdict.status = frame;
            return verdict;
        }
        const uint32_t flags = Load32(bytes + at);
        const PoolHandle parent = Load32(bytes + at + 4);
        const uint32_t field = Load24(bytes + at + 8);
        const uint32_t p = EntryPrefix(field);
        const uint32_t s = EntrySuffix(field);
        const uint32_t width = FileEntryWidthBytes(field);
        const uint8_t* suffix = bytes + at + kIndexEntryFixedBytes;
        name.Join(p, suffix, s);
        // Where the new name's first byte of a marker lies follows from the
        // previous name's and the suffix alone: an ASCII name (most are)
        // needs no walk over its shared prefix.
        asciiBytes = p <= asciiBytes ? p + AsciiBytesBefore(suffix, s) : asciiBytes;
        const bool nonAsciiFlag = (flags & FR_NONASCII) != 0;
        const bool sound = asciiBytes == p + s ? !nonAsciiFlag && p + s <= uint32_t(kMaxNameUnits)
                                               : IsSoundStoredName(name.bytes, p + s, nonAsciiFlag);
        if (!sound) {
            verdict.status = IndexImageStatus::kBadFileName;
            return verdict;
        }
        const int widthCode = static_cast<int>((flags & FR_EXTWIDTH) >> FR_EXTWIDTH_SHIFT);
        const uint32_t unsignedId = static_cast<uint32_t>(ReadExtensionId(bytes + at + kIndexEntryFixedBytes + s, widthCode));
        if (!IconSlotFitsId(flags, width, unsignedId)) {
            verdict.status = IndexImageStatus::kBadFileEntry;
            return verdict;
        }
        parents.Add(parent);
        if (width > 0 && int64_t(unsignedId) > verdict.largestId) verdict.largestId = unsignedId;
        at += kIndexEntryFixedBytes + s + width;
    }
    verdict.badParent = parents.AnyBad();
    return verdict;
}

// The directory rules, in the order a single walk applies them.
IndexImageStatus CheckDirectories(const uint8_t* bytes, IndexImageLayout& layout, DirTables& dirs) {
    IndexImageStatus status = CheckDirEntries(bytes, layout, dirs);
    if (status == IndexImageStatus::kOk) status = CheckDirParents(dirs, layout.header.dirCount);
    if (status == IndexImageStatus::kOk) status = CheckDirHandles(bytes, layout, dirs);
    return status;
}

// The directories' parents and the handles part, which read the tables of
// CheckDirEntries and nothing else of each other, side by side; the
// parents' status first, as in a single walk.
IndexImageStatus CheckDirLinks(const uint8_t* bytes, IndexImageLayout& layout, const DirTables& dirs) {
    IndexImageStatus handles = IndexImageStatus::kOk;
    std::thread handleChecker;
    try {
        handleChecker = std::thread([&] { handles = CheckDirHandles(bytes, layout, dirs); });
    } catch (...) {  // no thread: one after the other
    }
    const IndexImageStatus parents = CheckDirParents(dirs, layout.header.dirCount);
    if (handleChecker.joinable())
        handleChecker.join();
    else if (parents == IndexImageStatus::kOk)
        handles = CheckDirHandles(bytes, layout, dirs);
    return parents != IndexImageStatus::kOk ? parents : handles;
}

// Where the directories' check stands, for the threads that check file
// pieces: their parents are looked up in the directories' start table.
enum class DirCheckStage : int { kPending, kStartsReady, kFailed };

// The whole check after the header on several threads, with the status a
// single walk gives: the directories first, then the first file entry in
// file order that breaks any rule, and the files' parents only when every
// entry is sound. One thread checks the directories; this one cuts the file
// entries into pieces, which the other threads check as they are cut, and
// then joins them.
IndexImageStatus CheckInPieces(const uint8_t* bytes, IndexImageLayout& layout, DirTables& dirs, int threads) {
    // Pieces of at least 2 KiB, about four a thread.
    constexpr uint32_t kPiecesPerThread = 4;
    constexpr uint32_t kSmallestPiece = 2048;
    const uint32_t fileBytes = layout.totalBytes - layout.fileEntriesOffset;
    const uint32_t pieceBytes = std::max(kSmallestPiece, fileBytes / (uint32_t(threads) * kPiecesPerThread));
    const size_t capacity = fileBytes / pieceBytes + 1;
    HeapArray<FileEntryPiece> pieces(capacity);
    HeapArray<PieceVerdict> verdicts(capacity);
    if (!pieces.Ok() || !verdicts.Ok()) return IndexImageStatus::kOutOfMemory;
    PieceBoard board;
    board.pieces = pieces.Data();
    board.capacity = capacity;

    std::atomic<DirCheckStage> dirStage{DirCheckStage::kPending};
    IndexImageStatus dirStatus = IndexImageStatus::kOk;
    auto checkDirectories = [&] {
        dirStatus = CheckDirEntries(bytes, layout, dirs);
        dirStage.store(dirStatus == IndexImageStatus::kOk ? DirCheckStage::kStartsReady : DirCheckStage::kFailed,
                       std::memory_order_release);
        WakeWaiters(dirStage);
        if (dirStatus == IndexImageStatus::kOk) dirStatus = CheckDirLinks(bytes, layout, dirs);
    };
    std::thread dirChecker;
    try {
        dirChecker = std::thread(checkDirectories);
    } catch (...) {  // no thread: the directories are checked here first
        checkDirectories();
        if (dirStatus != IndexImageStatus::kOk) return dirStatus;
    }

    // Takes pieces in turn until the cut is done and every piece is taken.
    // Nothing needs checking once the directories have failed: their status
    // is the file's.
    std::atomic<size_t> nextPiece{0};
    auto checkPieces = [&] {
        WaitWhileEqual(dirStage, DirCheckStage::kPending);
        if (dirStage.load(std::memory_order_acquire) == DirCheckStage::kFailed) return;
        for (size_t i = nextPiece.fetch_add(1, std::memory_order_relaxed); board.WaitFor(i);
             i = nextPiece.fetch_add(1, std::memory_order_relaxed))
            verdicts[i] = CheckFilePiece(bytes, pieces[i], layout.totalBytes, dirs);
    };
    IndexImageStatus frameStatus = IndexImageStatus::kOk;
    quicksort::RunInParts(static_cast<size_t>(threads), threads, [&](size_t first, size_t) {
        if (first == 0) frameStatus = CutFilePieces(bytes, layout, pieceBytes, board);
        checkPieces();
    });
    if (dirChecker.joinable()) dirChecker.join();
    if (dirStatus != IndexImageStatus::kOk) return dirStatus;

    const size_t count = board.Published();
    bool badParent = false;
    int64_t largestId = -1;
    for (size_t i = 0; i < count; ++i) {
        if (verdicts[i].status != IndexImageStatus::kOk) return verdicts[i].status;
        badParent = badParent || verdicts[i].badParent;
        largestId = std::max(largestId, verdicts[i].largestId);
    }
    if (frameStatus != IndexImageStatus::kOk) return frameStatus;
    if (badParent) return IndexImageStatus::kBadParent;
    try {
        layout.filePieces.assign(pieces.Data(), pieces.Data() + count);
    } catch (const std::bad_alloc&) {
        return IndexImageStatus::kOutOfMemory;
    }
    layout.largestExtensionId = largestId;
    return IndexImageStatus::kOk;
}

}  // namespace

bool IsSoundStoredName(const uint8_t* name, uint32_t length, bool nonAsciiFlag) {
    if (length > static_cast<uint32_t>(kMaxCompactNameBytes)) return false;
    // Most names are ASCII: eight bytes at a time tell so, and an ASCII
    // name is sound when it has at most 255 units and no flag.
    // The tail is the last eight (or four) bytes read again, not a byte
    // loop: the check asks this of every name.
    uint64_t high = 0;
    if (length >= 8) {
        uint64_t word;
        for (uint32_t i = 0; i + 8 <= length; i += 8) {
            std::memcpy(&word, name + i, 8);
            high |= word;
        }
        std::memcpy(&word, name + length - 8, 8);
        high |= word;
    } else if (length >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, name, 4);
        std::memcpy(&tail, name + length - 4, 4);
        high = head | tail;
    } else {
        for (uint32_t i = 0; i < length; ++i) high |= name[i];
    }
    if (!(high & 0x8080808080808080ull)) return !nonAsciiFlag && length <= static_cast<uint32_t>(kMaxNameUnits);
    uint32_t units = 0;
    bool sawMarker = false;
    for (uint32_t i = 0; i < length; ++units) {
        if (name[i] < 0x80) {
            i += 1;
            continue;
        }
        if (length - i < 3) return false;  // a marker cut off by the end
        sawMarker = true;
        i += 3;
    }
    return units <= static_cast<uint32_t>(kMaxNameUnits) && sawMarker == nonAsciiFlag;
}

const char* IndexImageStatusText(IndexImageStatus status) {
    switch (status) {
        case IndexImageStatus::kOk: return "ok";
        case IndexImageStatus::kNoDirectories: return "no directories";
        case IndexImageStatus::kSizeMismatch: return "size word differs from the file size";
        case IndexImageStatus::kHeaderTooSmall: return "header too small";
        case IndexImageStatus::kHandleCountMismatch: return "directory handles do not match the directory count";
        case IndexImageStatus::kBadMagic: return "bad magic words";
        case IndexImageStatus::kBadVersion: return "unknown version";
        case IndexImageStatus::kBadOffsets: return "parts out of order or beyond the end";
        case IndexImageStatus::kBadVolumeEntry: return "bad volume entry";
        case IndexImageStatus::kBadDirEntry: return "bad directory entry";
        case IndexImageStatus::kBadDirName: return "bad directory name";
        case IndexImageStatus::kDirCountMismatch: return "directory entries differ from the directory count";
        case IndexImageStatus::kPoolFull: return "more directories than handles can name";
        case IndexImageStatus::kBadParent: return "parent handle names no directory";
        case IndexImageStatus::kParentCycle: return "directory is its own ancestor";
        case IndexImageStatus::kBadDirHandle: return "bad directory handle or keys out of order";
        case IndexImageStatus::kBadFileEntry: return "bad file entry";
        case IndexImageStatus::kBadFileName: return "bad file name";
        case IndexImageStatus::kNotInNameOrder: return "records out of name order";
        case IndexImageStatus::kOutOfMemory: return "out of memory";
        case IndexImageStatus::kFileCountMismatch: return "file entries differ from the file count";
        case IndexImageStatus::kNamesOutOfOrder: return "names out of order";
        case IndexImageStatus::kControlCharacter: return "a name holds a control character";
    }
    return "?";
}

int IndexLoadThreads() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

IndexImageStatus CheckIndexImage(const uint8_t* bytes, uint64_t size, IndexImageLayout& layout, int threads) {
    layout = IndexImageLayout();
    if (size < kIndexMinHeaderBytes) return IndexImageStatus::kSizeMismatch;
    IndexImageStatus status = CheckHeaderWords(bytes, size, layout);
    if (status != IndexImageStatus::kOk) return status;
    DirTables dirs;
    if (threads > 1) {
        status = CheckInPieces(bytes, layout, dirs, threads);
    } else {
        status = CheckDirectories(bytes, layout, dirs);
        if (status == IndexImageStatus::kOk) status = CheckFileEntries(bytes, layout, dirs);
    }
    if (status != IndexImageStatus::kOk) {
        layout.filePieces.clear();
        layout.dirKeysInMapOrder.reset();
    }
    return status;
}

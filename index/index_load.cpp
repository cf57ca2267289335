// LoadIndex's work: settle the pair, read the index file, check all of it,
// decide whether it is current, and carve the records in file order.
//
// Nothing is carved before the whole file has passed CheckIndexImage, so a
// damaged file costs no clean-up; the carve itself can then fail only when
// memory runs out, and that empties everything again.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "index/carved_order.h"
#include "index/content_hash.h"
#include "index/file_pool_place.h"
#include "index/heap_array.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/index_pair.h"
#include "index/index_paths.h"
#include "index/key_map.h"
#include "index/list_order.h"
#include "index/name_list.h"
#include "index/name_tags.h"
#include "index/parallel_sort.h"
#include "index/wait_word.h"
#include "index/scan_reminder.h"
#include "index/unpaired_index_check.h"
#include "platform/durable_file.h"
#include "platform/folder_lock.h"
#include "platform/heap.h"
#include "platform/little_endian.h"
#include "platform/messages.h"
#include "platform/page_block.h"

std::atomic<int> RescanIfStale{0};
std::atomic<int> StaleIndexInUse{0};
std::atomic<int> IndexReady{0};
std::atomic<int> CommandLineMode{0};

namespace {

IndexLoadOutcome lastOutcome = IndexLoadOutcome::kNoFile;
IndexImageStatus lastImageStatus = IndexImageStatus::kOk;
int64_t loadedLargestId = -1;
// The name order the last carve noted; unknown once the records are dropped.
CarvedOrder carvedOrder;
bool carvedOrderKnown = false;

using little_endian::Load24;
using little_endian::Load32;

// Hands the file's pages behind a carve back in steps, so that a carving
// thread holds at most a step of the file beside what it carved. A large
// file lies in huge pages: it goes back a whole huge page at a time, since
// each release costs every thread a flush of its address cache and a
// release inside a huge page splits it first. A small file goes back in
// small steps, which keeps the load's peak near the index's own size.
// The pages cut by the walk's start stay until the whole block goes.
class ReleaseBehind {
public:
    ReleaseBehind(const PageBlock* carved, uint32_t from)
        : carved_(carved),
          step_(carved && carved->Size() >= kHugeStepFrom ? kHugeStep : kSmallStep),
          releasedTo_(from) {}
    // Every byte before at has been carved.
    void Passed(uint32_t at) {
        if (!carved_ || at - releasedTo_ < step_) return;
        // Steps end on the step's multiples in memory, where huge pages end.
        const uintptr_t base = reinterpret_cast<uintptr_t>(carved_->Data());
        const uint32_t to = static_cast<uint32_t>((base + at) / step_ * step_ - base);
        if (to <= releasedTo_) return;
        carved_->Release(releasedTo_, to - releasedTo_);
        releasedTo_ = to;
    }
    void PassedAll(uint32_t end) {
        if (carved_) carved_->Release(releasedTo_, end - releasedTo_);
        releasedTo_ = end;
    }

private:
    static constexpr uint32_t kSmallStep = 64u << 10;
    static constexpr uint32_t kHugeStep = 2u << 20;
    // From this size on, a step of each carving thread is a small part of
    // the file (at most 8 × 2 MiB of 128 MiB).
    static constexpr size_t kHugeStepFrom = size_t{128} << 20;
    const PageBlock* carved_;
    uint32_t step_;
    uint32_t releasedTo_;
};

// The whole file, in pages that go back to the system as they are carved,
// with its content hash.
struct FileBlock {
    PageBlock pages;
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t hash = 0;
    void Swap(FileBlock& other) {
        pages.Swap(other.pages);
        std::swap(bytes, other.bytes);
        std::swap(size, other.size);
        std::swap(hash, other.hash);
    }
};

// One part of a file read on a thread of its own. state: the bytes of the
// part arrived, with kPartEnded once its reader has stopped (the part
// whole or not), in one word that the hasher sleeps on until it changes.
struct FilePart {
    static constexpr uint64_t kPartEnded = uint64_t(1) << 63;
    uint32_t from = 0;
    uint32_t size = 0;
    uint32_t error = 0;
    std::atomic<uint64_t> state{0};

    // Reads the part in steps, telling the hasher of each.
    void Read(FileHandle file, uint8_t* bytes) {
        constexpr uint32_t kStep = 4u << 20;
        uint32_t read = 0;
        while (read < size) {
            uint32_t got = 0;
            error = ReadFileBytesAt(file, uint64_t(from) + read, bytes + from + read, std::min(kStep, size - read), got);
            read += got;
            state.store(read, std::memory_order_release);
            WakeWaiters(state);
            if (error || got == 0) break;
        }
        state.store(read | kPartEnded, std::memory_order_release);
        WakeWaiters(state);
    }
    uint32_t Arrived() const { return static_cast<uint32_t>(state.load(std::memory_order_acquire) & ~kPartEnded); }
};

// Hashes the parts in file order as their bytes arrive; stops at the first
// part that ended short (the read has failed then, and the hash with it).
void HashParts(const uint8_t* bytes, FilePart* parts, size_t count, ContentHash64& content) {
    for (size_t k = 0; k < count; ++k) {
        FilePart& part = parts[k];
        uint32_t hashed = 0;
        for (;;) {
            const uint64_t state = part.state.load(std::memory_order_acquire);
            const auto to = static_cast<uint32_t>(state & ~FilePart::kPartEnded);
            if (to > hashed) {
                content.Update(bytes + part.from + hashed, to - hashed);
                hashed = to;
            } else if (state & FilePart::kPartEnded) {
                break;
            } else {
                WaitWhileEqual(part.state, state);
            }
        }
        if (hashed < part.size) return;
    }
}

// Reads size bytes into bytes, in parts on several threads (the system's
// copy into fresh pages is most of a read's cost, and it runs on the
// reading thread), while another thread hashes what has arrived in file
// order; the hash is the whole file's only when the read is whole.
uint32_t ReadAndHash(FileHandle file, uint8_t* bytes, uint32_t size, uint32_t& read, uint64_t& hash) {
    // Parts of at least 8 MiB, at most four.
    constexpr uint32_t kSmallestPart = 8u << 20;
    constexpr uint32_t kMostParts = 4;
    const uint32_t count = std::clamp<uint32_t>(size / kSmallestPart, 1, kMostParts);
    FilePart parts[kMostParts];
    for (uint32_t k = 0; k < count; ++k) {
        parts[k].from = static_cast<uint32_t>(uint64_t(size) * k / count);
        parts[k].size = static_cast<uint32_t>(uint64_t(size) * (k + 1) / count) - parts[k].from;
    }
    ContentHash64 content;
    std::thread hasher;
    try {
        hasher = std::thread([&] { HashParts(bytes, parts, count, content); });
    } catch (...) {  // no thread: hashed once all is read
    }
    std::thread readers[kMostParts];
    for (uint32_t k = 1; k < count; ++k) {
        try {
            readers[k] = std::thread([&, k] { parts[k].Read(file, bytes); });
        } catch (...) {  // no thread: read here after the first part
        }
    }
    parts[0].Read(file, bytes);
    for (uint32_t k = 1; k < count; ++k) {
        if (readers[k].joinable())
            readers[k].join();
        else
            parts[k].Read(file, bytes);
    }
    if (hasher.joinable())
        hasher.join();
    else
        HashParts(bytes, parts, count, content);
    hash = content.Digest();
    // What was read: up to the first part that ended short, with its error.
    read = 0;
    for (uint32_t k = 0; k < count; ++k) {
        read += parts[k].Arrived();
        if (parts[k].error) return parts[k].error;
        if (parts[k].Arrived() < parts[k].size) break;
    }
    return 0;
}

// Reads the file with the program's messages: none when it is missing,
// "获取文件大小失败:%d" when its size cannot be had or is below 70 bytes,
// "读文件失败:%d" when the read fails or comes up short. quiet drops the
// messages (the temporary file of a save).
IndexLoadOutcome ReadIndexFile(const std::string& path, FileBlock& block, bool quiet) {
    FileHandle file;
    uint32_t error = OpenFileForRead(path, file);
    if (error == kErrorBadFileType) return IndexLoadOutcome::kNotAFile;  // its outcome tells, once
    if (error) return IndexLoadOutcome::kNoFile;
    uint64_t size = 0;
    error = GetFileByteSize(file, size);
    // The size word is 32 bits, so a longer file is no index file either.
    if (error || size < kIndexMinHeaderBytes || size > UINT32_MAX) {
        if (!quiet) ShowErrorBox("获取文件大小失败:%d", static_cast<int>(error));
        CloseFile(file);
        return IndexLoadOutcome::kBadSize;
    }
    if (!block.pages.Allocate(static_cast<size_t>(size))) {
        CloseFile(file);
        return IndexLoadOutcome::kOutOfMemory;
    }
    block.bytes = block.pages.Data();
    uint32_t read = 0;
    error = ReadAndHash(file, block.bytes, static_cast<uint32_t>(size), read, block.hash);
    CloseFile(file);
    if (error || read != size) {
        if (!quiet) ShowErrorBox("读文件失败:%d", static_cast<int>(error));
        return IndexLoadOutcome::kReadFailed;
    }
    block.size = size;
    return IndexLoadOutcome::kLoaded;
}

bool BlockMatches(const FileBlock& block, uint64_t bytes, uint64_t hash) {
    return block.bytes && block.size == bytes && block.hash == hash;
}

bool ContainersEmpty() {
    return DirPool.ChunkCount() == 1 && DirPool.UsedInCurrentChunk() == 0 && FilePool.ChunkCount() == 1 &&
           FilePool.UsedInCurrentChunk() == 0 && DirList.RecordCount() == 0 && FileList.RecordCount() == 0 &&
           DirKeyMap.EntryCount() == 0;
}

// The journal check: the first volume that fails makes the index stale.
bool IsStale(const IndexHeaderInfo& header, const VolumeJournalState (&volumes)[kIndexVolumeCount]) {
    for (int v = 0; v < kIndexVolumeCount; ++v) {
        const IndexVolumeEntry& saved = header.volumes[v];
        if (!saved.present) {
            if (volumes[v].journalId != 0) return true;  // a volume with a journal has appeared
            continue;
        }
        if (saved.journalId != volumes[v].journalId) return true;  // a new journal, or the volume is gone
        if (saved.nextUsn < volumes[v].firstUsn) return true;      // the journal lost changes since the save
        // A journal never goes back: one that ends before the saved position
        // is not the one the index followed (a restored volume), and reading
        // on from that position would skip or split its records.
        if (saved.nextUsn > volumes[v].nextUsn) return true;
    }
    return false;
}

// Appends in runs, which is what the lists do fastest.
class BatchAppender {
public:
    explicit BatchAppender(CNameList& list) : list_(list) {}
    bool Add(void* record) {
        batch_[count_++] = record;
        return count_ < kBatch || Flush();
    }
    bool Flush() {
        const size_t appended = list_.AppendMany(batch_, count_);
        const bool ok = appended == count_;
        count_ = 0;
        return ok;
    }

private:
    static constexpr size_t kBatch = 4096;
    CNameList& list_;
    void* batch_[kBatch];
    size_t count_ = 0;
};

// One file record from its entry, at out; previousName holds the prefix
// (null only for an entry without one).
void CarveFileRecord(const uint8_t* entry, const uint8_t* previousName, uint8_t* out) {
    const uint32_t flags = Load32(entry);
    const uint32_t field = Load24(entry + 8);
    const uint32_t p = EntryPrefix(field);
    const uint32_t s = EntrySuffix(field);
    const uint32_t width = FileEntryWidthBytes(field);
    const uint32_t length = p + s;
    std::memcpy(out, entry, 8);  // numberAndFlags, then the parent: already FilePool's handle space
    out += 8;
    if (flags & FR_LONGNAME) {
        const uint16_t length16 = static_cast<uint16_t>(length);
        std::memcpy(out, &length16, 2);
        out += 2;
    } else {
        *out++ = static_cast<uint8_t>(length);
    }
    if (p) std::memcpy(out, previousName, p);
    std::memcpy(out + p, entry + kIndexEntryFixedBytes, s + width);
    if (flags & FR_ICONSLOT) {
        const int32_t none = -1;  // the icon is fetched again when shown
        std::memcpy(out + length + width, &none, 4);
    }
}

// One piece of the file entries into the places the check planned, each
// record's address into records and its list tag into tags (one slot each
// per entry of the piece), each record's order against the one before it
// into order.
void CarveFilePiece(const uint8_t* bytes, const FileEntryPiece& piece, void** records, uint8_t* tags,
                    CarvedOrderNoter& order, const PageBlock* carved) {
    FilePoolPlace place{piece.poolChunk, piece.poolUsed};
    const FileRecord* previous = nullptr;  // the piece's first entry has no prefix
    ReleaseBehind release(carved, piece.offset);
    for (uint32_t at = piece.offset; at < piece.end;) {
        release.Passed(at);
        const uint32_t flags = Load32(bytes + at);
        const uint32_t field = Load24(bytes + at + 8);
        const uint32_t length = EntryPrefix(field) + EntrySuffix(field);
        const uint32_t width = FileEntryWidthBytes(field);
        const uint32_t offset = place.Place(FileEntryRecordBytes(flags, length, width));
        auto* f = reinterpret_cast<FileRecord*>(FilePool.ChunkAt(place.chunk) + offset);
        CarveFileRecord(bytes + at, previous ? previous->NameBytes() : nullptr, reinterpret_cast<uint8_t*>(f));
        *records++ = f;
        *tags++ = NameTagOf(*f);
        if (previous) order.Files(*previous, *f, EntryPrefix(field));
        previous = f;
        at += kIndexEntryFixedBytes + EntrySuffix(field) + width;
    }
    release.PassedAll(piece.end);
}

// The entries of piece i: up to the next piece's first, or to the end.
size_t PieceEntries(const IndexImageLayout& layout, size_t i) {
    const std::vector<FileEntryPiece>& pieces = layout.filePieces;
    const uint32_t next = i + 1 < pieces.size() ? pieces[i + 1].firstEntry : layout.fileEntryCount;
    return next - pieces[i].firstEntry;
}

// The carved files into FileList in file order, each piece as soon as it
// is carved (carved[i]), beside the carving of the pieces after it. The
// pieces' record addresses and tags lie in addresses and tags by entry
// number; the pages of each piece's go back once it is listed.
bool AppendPiecesAsCarved(const IndexImageLayout& layout, const PageBlock& addresses, const PageBlock& tags,
                          const std::atomic<bool>* carved) {
    auto* records = reinterpret_cast<void**>(addresses.Data());
    for (size_t i = 0; i < layout.filePieces.size(); ++i) {
        WaitWhileEqual(carved[i], false);
        const uint32_t first = layout.filePieces[i].firstEntry;
        const size_t count = PieceEntries(layout, i);
        if (FileList.AppendTagged(records + first, tags.Data() + first, count) != count) return false;
        addresses.Release(size_t(first) * sizeof(void*), count * sizeof(void*));
        tags.Release(first, count);
    }
    return true;
}

// The first and the last record a piece carved.
struct PieceEnds {
    const FileRecord* first = nullptr;
    const FileRecord* last = nullptr;
};

// The pieces' order notes (one per piece, then one for the seams, in
// noters) joined, each seam noted first: a piece's first record against
// the last one of the piece before it.
CarvedOrder JoinPieceOrder(CarvedOrderNoter* noters, const std::vector<PieceEnds>& ends) {
    CarvedOrderNoter& seams = noters[ends.size()];
    for (size_t i = 1; i < ends.size(); ++i) seams.Files(*ends[i - 1].last, *ends[i].first, 0);
    return JoinCarvedOrder(noters, ends.size() + 1);
}

// The file entries on several threads, by the pieces the check cut: the
// pool takes all its chunks first, then each piece fills its own places
// while the list takes the pieces already carved. The order the carve
// notes goes into order.
bool CarveFilesInPieces(const uint8_t* bytes, const IndexImageLayout& layout, int threads, const PageBlock* carved,
                        CarvedOrder& order) {
    if (!FilePool.ExtendTo(layout.filePoolChunks, layout.filePoolUsedInLast)) return false;
    // Pages the system backs only as they are written, and takes back as
    // they are listed: a piece's addresses are held only while it waits.
    PageBlock addresses, tags;
    if (!addresses.Allocate(size_t(layout.fileEntryCount) * sizeof(void*)) ||
        !tags.Allocate(layout.fileEntryCount))
        return false;
    auto* records = reinterpret_cast<void**>(addresses.Data());
    const std::vector<FileEntryPiece>& pieces = layout.filePieces;
    std::unique_ptr<std::atomic<bool>[]> pieceCarved(new (std::nothrow) std::atomic<bool>[pieces.size()]);
    if (!pieceCarved) return false;
    for (size_t i = 0; i < pieces.size(); ++i) pieceCarved[i].store(false, std::memory_order_relaxed);
    // The notes in pages of their own, which all go back at the end.
    static_assert(std::is_trivially_destructible_v<CarvedOrderNoter>);
    PageBlock noteBlock;
    if (!noteBlock.Allocate((pieces.size() + 1) * sizeof(CarvedOrderNoter))) return false;
    auto* pieceOrder = reinterpret_cast<CarvedOrderNoter*>(noteBlock.Data());
    for (size_t i = 0; i <= pieces.size(); ++i) new (pieceOrder + i) CarvedOrderNoter();
    std::vector<PieceEnds> pieceEnds;
    try {
        pieceEnds.resize(pieces.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool appended = false;
    std::thread appender;
    try {
        appender = std::thread([&] { appended = AppendPiecesAsCarved(layout, addresses, tags, pieceCarved.get()); });
    } catch (...) {  // no thread: the list takes the pieces once all are carved
    }
    // Thread t takes pieces t, t + threads, ...: they are done about in
    // file order, which is the order the list takes them in.
    const size_t strides = std::min(pieces.size(), static_cast<size_t>(std::max(threads, 1)));
    quicksort::RunInParts(strides, static_cast<int>(strides), [&](size_t first, size_t last) {
        for (size_t t = first; t < last; ++t)
            for (size_t i = t; i < pieces.size(); i += strides) {
                CarveFilePiece(bytes, pieces[i], records + pieces[i].firstEntry, tags.Data() + pieces[i].firstEntry,
                               pieceOrder[i], carved);
                // Read before the list takes the piece and its addresses go.
                pieceEnds[i] = {static_cast<const FileRecord*>(records[pieces[i].firstEntry]),
                                static_cast<const FileRecord*>(records[pieces[i].firstEntry + PieceEntries(layout, i) - 1])};
                pieceCarved[i].store(true, std::memory_order_release);
                WakeWaiters(pieceCarved[i]);
            }
    });
    order = JoinPieceOrder(pieceOrder, pieceEnds);
    if (appender.joinable()) {
        appender.join();
        return appended;
    }
    return AppendPiecesAsCarved(layout, addresses, tags, pieceCarved.get());
}

// The directories: their records in file order, then the key map. The
// order the carve notes goes into noter.
bool CarveDirs(const uint8_t* bytes, const IndexImageLayout& layout, const PageBlock* carved,
               CarvedOrderNoter& noter) {
    {
        BatchAppender dirs(DirList);
        const DirRecord* previous = nullptr;
        for (uint32_t at = layout.dirEntriesOffset; at < layout.fileEntriesOffset;) {
            const uint32_t field = Load24(bytes + at + 8);
            const uint32_t p = EntryPrefix(field);
            const uint32_t s = EntrySuffix(field);
            auto* r = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(static_cast<int>(p + s))));
            if (!r) return false;
            r->key = Load32(bytes + at);
            r->parent = Load32(bytes + at + 4);  // already the loaded pool's handle
            r->nameInfo = static_cast<uint16_t>((p + s) | ((field & kIndexDirNonAsciiBit) ? DR_NONASCII : 0));
            if (p) std::memcpy(r->name, previous->NameBytes(), p);
            std::memcpy(r->name + p, bytes + at + kIndexEntryFixedBytes, s);
            if (!dirs.Add(r)) return false;
            if (previous) noter.Dirs(*previous, *r, p);
            previous = r;
            at += kIndexEntryFixedBytes + s;
        }
        if (!dirs.Flush()) return false;
    }
    // The keys come from the check: in key order the records lie all over
    // the pool, and a handle resolves to its record without reading it.
    const uint8_t* handle = bytes + layout.headerBytes;
    const auto* keys = reinterpret_cast<const uint32_t*>(layout.dirKeysInMapOrder->Data());
    for (uint32_t j = 0; j < layout.header.dirCount; ++j, handle += 4) {
        auto* r = reinterpret_cast<DirRecord*>(DirPool.Resolve(Load32(handle)));
        if (!DirKeyMap.Append(keys[j], r)) return false;
    }
    if (carved) carved->Release(0, layout.fileEntriesOffset);
    return true;
}

// The files one by one, in one walk.
bool CarveFilesInOneWalk(const uint8_t* bytes, const IndexImageLayout& layout, const PageBlock* carved,
                         CarvedOrder& order) {
    CarvedOrderNoter noter;
    BatchAppender files(FileList);
    const FileRecord* previous = nullptr;
    ReleaseBehind release(carved, layout.fileEntriesOffset);
    for (uint32_t at = layout.fileEntriesOffset; at < layout.totalBytes;) {
        release.Passed(at);
        const uint32_t flags = Load32(bytes + at);
        const uint32_t field = Load24(bytes + at + 8);
        const uint32_t p = EntryPrefix(field);
        const uint32_t s = EntrySuffix(field);
        const uint32_t width = FileEntryWidthBytes(field);
        const bool longName = (flags & FR_LONGNAME) != 0;
        const bool slot = (flags & FR_ICONSLOT) != 0;
        const uint32_t length = p + s;
        const uint32_t size = 8 + (longName ? 2 : 1) + length + width + (slot ? 4 : 0);
        auto* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(size));
        if (!f) return false;
        f->numberAndFlags = flags;
        f->parent = Load32(bytes + at + 4);
        uint8_t* out = f->tail;
        if (longName) {
            const uint16_t length16 = static_cast<uint16_t>(length);
            std::memcpy(out, &length16, 2);
            out += 2;
        } else {
            *out++ = static_cast<uint8_t>(length);
        }
        if (p) std::memcpy(out, previous->NameBytes(), p);
        std::memcpy(out + p, bytes + at + kIndexEntryFixedBytes, s);
        out += length;
        std::memcpy(out, bytes + at + kIndexEntryFixedBytes + s, width);
        out += width;
        if (slot) {
            const int32_t none = -1;  // the icon is fetched again when shown
            std::memcpy(out, &none, 4);
        }
        if (!files.Add(f)) return false;
        if (previous) noter.Files(*previous, *f, p);
        previous = f;
        at += kIndexEntryFixedBytes + s + width;
    }
    order = JoinCarvedOrder(&noter, 1);
    return files.Flush();
}

// Carves a checked file. False only when memory runs out. carved, when
// given, holds the bytes: each part goes back to the system once carved.
// The lists' name order, as the carve noted it, goes into order.
bool CarveRecords(const uint8_t* bytes, const IndexImageLayout& layout, int threads, const PageBlock* carved,
                  CarvedOrder& order) {
    CarvedOrderNoter dirOrder;
    if (threads <= 1 || layout.filePieces.empty()) {
        if (!CarveDirs(bytes, layout, carved, dirOrder) || !CarveFilesInOneWalk(bytes, layout, carved, order))
            return false;
        order.outOfOrder = order.outOfOrder || dirOrder.OutOfOrder();
        return true;
    }
    // The directories have a pool, a list and a key map of their own: they
    // are carved beside the files.
    bool dirsCarved = false;
    std::thread dirCarver;
    try {
        dirCarver = std::thread([&] { dirsCarved = CarveDirs(bytes, layout, carved, dirOrder); });
    } catch (...) {  // no thread: here, first
        dirsCarved = CarveDirs(bytes, layout, carved, dirOrder);
    }
    const bool filesCarved = CarveFilesInPieces(bytes, layout, threads, carved, order);
    if (dirCarver.joinable()) dirCarver.join();
    order.outOfOrder = order.outOfOrder || dirOrder.OutOfOrder();
    return dirsCarved && filesCarved;
}

IndexLoadOutcome Finish(IndexLoadOutcome outcome) {
    lastOutcome = outcome;
    return outcome;
}

}  // namespace

void DropLoadedRecords() {
    DirKeyMap.Reset();
    FileList.Reset();
    DirList.Reset();
    FilePool.Reset();
    DirPool.Reset();
    StaleIndexInUse = 0;
    loadedLargestId = -1;
    carvedOrder = CarvedOrder();
    carvedOrderKnown = false;
}

namespace {

IndexLoadOutcome LoadImage(const uint8_t* bytes, uint64_t size, VolumeJournalState (&volumes)[kIndexVolumeCount],
                           bool commandLineMode, bool unpaired, int threads, const PageBlock* carved) {
    loadedLargestId = -1;
    if (!ContainersEmpty()) return Finish(IndexLoadOutcome::kIndexNotEmpty);
    carvedOrder = CarvedOrder();
    carvedOrderKnown = false;
    IndexImageLayout layout;
    lastImageStatus = CheckIndexImage(bytes, size, layout, threads);
    if (lastImageStatus == IndexImageStatus::kOutOfMemory) return Finish(IndexLoadOutcome::kOutOfMemory);
    if (lastImageStatus != IndexImageStatus::kOk) return Finish(IndexLoadOutcome::kCorrupt);

    const bool stale = IsStale(layout.header, volumes);
    if (stale) {
        if (!commandLineMode) SendScanReminder(layout.header.savedAt);
        if (RescanIfStale) return Finish(IndexLoadOutcome::kStaleDropped);
    }
    CarvedOrder order;
    if (!CarveRecords(bytes, layout, threads, carved, order)) {
        DropLoadedRecords();
        return Finish(IndexLoadOutcome::kOutOfMemory);
    }
    if (unpaired) {
        lastImageStatus = CheckUnpairedLists(layout.header.fileCount);
        if (lastImageStatus != IndexImageStatus::kOk) {
            DropLoadedRecords();
            return Finish(IndexLoadOutcome::kCorrupt);
        }
    }
    loadedLargestId = layout.largestExtensionId;
    carvedOrder = std::move(order);
    carvedOrderKnown = true;
    if (stale) {
        // Searched as it is: no journal is read into it and it is not saved.
        StaleIndexInUse = 1;
        return Finish(IndexLoadOutcome::kLoadedStale);
    }
    for (int v = 0; v < kIndexVolumeCount; ++v)
        volumes[v].nextUsn = layout.header.volumes[v].present ? layout.header.volumes[v].nextUsn : 0;
    return Finish(IndexLoadOutcome::kLoaded);
}

}  // namespace

IndexLoadOutcome LoadIndexImage(const uint8_t* bytes, uint64_t size, VolumeJournalState (&volumes)[kIndexVolumeCount],
                                bool commandLineMode, bool unpaired, int threads) {
    return LoadImage(bytes, size, volumes, commandLineMode, unpaired, threads, nullptr);
}

IndexLoadOutcome LoadIndexFiles(VolumeJournalState (&volumes)[kIndexVolumeCount], bool commandLineMode,
                                uint32_t lockWaitMilliseconds) {
    SetStatusText(-1, "正在加载数据库...");
    loadedLargestId = -1;
    lastImageStatus = IndexImageStatus::kOk;
    if (!ContainersEmpty()) return Finish(IndexLoadOutcome::kIndexNotEmpty);
    // A save under way in another process would be read half done, and its
    // temporary files taken for leftovers. A folder that cannot be locked
    // (missing, read-only on Win32) has no save under way either.
    FolderLock lock;
    if (lock.Acquire(IndexFolder(), lockWaitMilliseconds) == kErrorTimeout) return Finish(IndexLoadOutcome::kFolderBusy);

    const std::string indexPath = IndexFilePath();
    const std::string extensionPath = ExtensionFilePath();
    const std::string pairPath = PairFilePath();
    IndexPairRecord pair;
    const PairFileState pairState = ReadPairFile(pairPath, pair);
    if (pairState == PairFileState::kDamaged) return Finish(IndexLoadOutcome::kPairDamaged);
    const bool paired = pairState == PairFileState::kValid;

    // With a pair record, each file must be the one it names; a save that
    // passed its commit point but was cut short left that one under its
    // temporary name, and it is moved into place now.
    if (paired && !SettleFile(extensionPath, pair.extensionBytes, pair.extensionHash))
        return Finish(IndexLoadOutcome::kPairMismatch);
    FileBlock block;
    IndexLoadOutcome read = ReadIndexFile(indexPath, block, paired);
    if (paired && !BlockMatches(block, pair.indexBytes, pair.indexHash)) {
        FileBlock temporary;
        const std::string temporaryPath = TemporaryPathOf(indexPath);
        if (ReadIndexFile(temporaryPath, temporary, true) != IndexLoadOutcome::kLoaded ||
            !BlockMatches(temporary, pair.indexBytes, pair.indexHash) ||
            ReplaceFileWith(temporaryPath, indexPath) != 0)
            return Finish(read == IndexLoadOutcome::kNoFile ? IndexLoadOutcome::kNoFile
                                                            : IndexLoadOutcome::kPairMismatch);
        block.Swap(temporary);
        read = IndexLoadOutcome::kLoaded;
    }
    if (read != IndexLoadOutcome::kLoaded) return Finish(read);
    // What is left under temporary names belongs to no committed save.
    RemoveFileIfPresent(TemporaryPathOf(indexPath));
    RemoveFileIfPresent(TemporaryPathOf(extensionPath));
    RemoveFileIfPresent(TemporaryPathOf(pairPath));
    return LoadImage(block.bytes, block.size, volumes, commandLineMode, !paired, IndexLoadThreads(), &block.pages);
}

IndexLoadOutcome LastIndexLoadOutcome() { return lastOutcome; }
void NoteIndexLoadOutcome(IndexLoadOutcome outcome) { lastOutcome = outcome; }
IndexImageStatus LastIndexImageStatus() { return lastImageStatus; }
void NoteIndexImageDamage(IndexImageStatus status) {
    lastImageStatus = status;
    lastOutcome = IndexLoadOutcome::kCorrupt;
}
int64_t LoadedLargestExtensionId() { return loadedLargestId; }

bool LoadedListsInNameOrder() {
    if (!carvedOrderKnown || carvedOrder.pairsIncomplete) return ListsInNameOrder();
    const bool holds = CarvedOrderHolds(carvedOrder);
    // The pairs are needed once: what they told is kept instead.
    carvedOrder = CarvedOrder();
    carvedOrder.outOfOrder = !holds;
    return holds;
}

const char* IndexLoadOutcomeText(IndexLoadOutcome outcome) {
    switch (outcome) {
        case IndexLoadOutcome::kLoaded: return "loaded";
        case IndexLoadOutcome::kLoadedStale: return "loaded, stale";
        case IndexLoadOutcome::kNoFile: return "no index file";
        case IndexLoadOutcome::kBadSize: return "file size unusable";
        case IndexLoadOutcome::kReadFailed: return "read failed";
        case IndexLoadOutcome::kCorrupt: return "index file damaged";
        case IndexLoadOutcome::kPairDamaged: return "pair record damaged";
        case IndexLoadOutcome::kPairMismatch: return "index and extension file are not one save";
        case IndexLoadOutcome::kExtensionMismatch: return "extension id beyond the extension file";
        case IndexLoadOutcome::kExtensionUnreadable: return "extension file unreadable";
        case IndexLoadOutcome::kStaleDropped: return "stale, rescan chosen";
        case IndexLoadOutcome::kFolderBusy: return "another process was saving an index into the folder all the time waited";
        case IndexLoadOutcome::kNotAFile: return "the index file is not a regular file";
        case IndexLoadOutcome::kIndexNotEmpty: return "index already holds records";
        case IndexLoadOutcome::kOutOfMemory: return "out of memory";
    }
    return "?";
}

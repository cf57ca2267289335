// SaveIndex's work: the index file's bytes from the lists, then the commit
// of the new pair (index_commit.h).
//
// Directories are named in the file by the PoolHandle that the loader's
// fresh DirPool will give them, which follows from carving them in DirList
// order. The running process has them elsewhere in its own DirPool (a scan
// carves in enumeration order, the change applier adds more), so every
// parent is translated: a bitmap of the current starts with a rank per
// word gives each directory's ordinal in O(1), and the ordinal gives its
// planned handle. Entries are written with the current parent and put right
// in batches (ParentFixups): translated one by one in list order, each would
// fetch a line of tables that outgrow the cache with the index.
#include <ctime>
#include <string>

#include "index/index_commit.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/pool_layout.h"
#include "index/write_mgr.h"
#include "platform/messages.h"

namespace {

// Current DirPool handle -> planned handle, for the directories of DirList.
class HandleTranslation {
public:
    bool Build() {
        const uint32_t count = DirList.RecordCount();
        if (!current_.Init(DirPool.ChunkCount()) || !plannedByRank_.Reset(count)) return false;
        HeapArray<PoolHandle> currentByIndex(count);
        HeapArray<PoolHandle> plannedByIndex(count);
        if (!currentByIndex.Ok() || !plannedByIndex.Ok()) return false;
        PoolHandlePlanner planner;
        uint32_t index = 0;
        for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
            const NameBlock* block = DirList.BlockAt(b);
            for (uint32_t s = block->begin; s < block->end; ++s, ++index) {
                const DirRecord* r = DirAt(block, s);
                if (index >= count) return false;  // the count and the blocks disagree
                const PoolHandle current = DirPool.HandleOf(r);
                const PoolHandle planned = planner.Place(r->RecordSize());
                if (current == kNoPoolHandle || planned == kNoPoolHandle) return false;
                currentByIndex[index] = current;
                plannedByIndex[index] = planned;
                current_.Mark(current);
            }
        }
        if (index != count) return false;
        current_.Finish();
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t rank = current_.Ordinal(currentByIndex[i]);
            if (rank < 0 || rank >= count) return false;  // one record listed twice
            plannedByRank_[static_cast<size_t>(rank)] = plannedByIndex[i];
        }
        return true;
    }

    // The planned handle of the directory at a current handle; kNoParent for
    // none and for a directory that is not in DirList.
    PoolHandle Planned(PoolHandle current) const {
        const int64_t rank = current_.Ordinal(current);
        return rank < 0 ? kNoParent : plannedByRank_[static_cast<size_t>(rank)];
    }

    // Planned for every handle, in place. The handles are taken in the order
    // of the part of the tables they fall in, so that a batch fetches each
    // part into the cache once instead of one line per handle.
    void PlannedAll(PoolHandle* handles, size_t count) {
        if (!current_.SortByPart(handles, count, sorted_)) {
            for (size_t i = 0; i < count; ++i) handles[i] = Planned(handles[i]);
            return;
        }
        for (size_t k = 0; k < count; ++k) handles[sorted_[k].index] = Planned(sorted_[k].handle);
    }

private:
    PoolStartIndex current_;
    HeapArray<PoolHandle> plannedByRank_;
    HeapArray<PoolHandleAt> sorted_;
};

// The parent fields of the entries written so far, to be given their
// planned handles a batch at a time.
class ParentFixups {
public:
    ParentFixups(HandleTranslation& handles, CWriteMgr& out) : handles_(handles), out_(out) {}
    bool Init(size_t entries) {
        capacity_ = entries < kBatch ? (entries ? entries : 1) : kBatch;
        return parents_.Reset(capacity_) && offsets_.Reset(capacity_);
    }
    // The entry written at entryOffset names the parent by its current handle.
    bool Add(uint64_t entryOffset, PoolHandle current) {
        parents_[count_] = current;
        offsets_[count_] = entryOffset + kIndexEntryParentOffset;
        return ++count_ < capacity_ || Flush();
    }
    bool Flush() {
        handles_.PlannedAll(parents_.Data(), count_);
        for (size_t i = 0; i < count_; ++i)
            if (!out_.PatchAt(offsets_[i], parents_[i])) return false;
        count_ = 0;
        return true;
    }

private:
    // A batch must be large next to the tables' lines for each line fetched
    // to serve many entries: 2^20 entries take 20 MiB with their sorting.
    static constexpr size_t kBatch = size_t(1) << 20;
    HandleTranslation& handles_;
    CWriteMgr& out_;
    HeapArray<PoolHandle> parents_;
    HeapArray<uint64_t> offsets_;
    size_t capacity_ = 0;
    size_t count_ = 0;
};

IndexSaveResult lastSaveResult;

void ShowIndexWriteFailure() {
    // An empty error box is how a failed save shows itself to the user.
    ShowErrorBox("");
}

}  // namespace

IndexSaveTime CurrentUtcSaveTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    IndexSaveTime t;
    t.year = static_cast<uint16_t>(utc.tm_year + 1900);
    t.month = static_cast<uint16_t>(utc.tm_mon + 1);
    t.day = static_cast<uint16_t>(utc.tm_mday);
    t.hour = static_cast<uint16_t>(utc.tm_hour);
    return t;
}

int BuildIndexImage(CWriteMgr& out, const VolumeJournalState (&volumes)[kIndexVolumeCount],
                    const IndexSaveTime& savedAt) {
    HandleTranslation handles;
    if (!handles.Build()) return 0;

    IndexHeaderInfo header;
    for (int v = 0; v < kIndexVolumeCount; ++v) {
        header.volumes[v].present = volumes[v].present;
        header.volumes[v].journalId = volumes[v].journalId;
        header.volumes[v].nextUsn = volumes[v].nextUsn;
    }
    header.savedAt = savedAt;
    header.dirCount = DirList.RecordCount();
    header.fileCount = FileList.RecordCount();
    WriteIndexHeader(out, header);

    // Directory handles, in key order. The loader wants exactly one per
    // directory; a map entry whose record is not in DirList would make the
    // file unusable, so such an index is not written at all.
    uint32_t handleCount = 0;
    for (uint32_t b = 0; b < DirKeyMap.BlockCount(); ++b) {
        const KeyBlock* block = DirKeyMap.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const DirRecord* record = block->slots[s].record;
            if (!record) continue;
            const PoolHandle planned = handles.Planned(DirPool.HandleOf(record));
            if (planned == kNoParent) return 0;
            out.Write(&planned, 4);
            ++handleCount;
        }
    }
    if (handleCount != header.dirCount) return 0;
    out.Patch(kIndexDirEntriesSlot, static_cast<uint32_t>(out.Total()));

    ParentFixups parents(handles, out);
    if (!parents.Init(header.dirCount > header.fileCount ? header.dirCount : header.fileCount)) return 0;
    PreviousName previous;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            if (s + 8 < block->end) __builtin_prefetch(DirAt(block, s + 8));
            const DirRecord* r = DirAt(block, s);
            const uint64_t at = out.Total();
            if (!WriteDirEntry(out, previous, *r, r->parent) || !parents.Add(at, r->parent)) return 0;
        }
    }
    if (!parents.Flush()) return 0;
    out.Patch(kIndexFileEntriesSlot, static_cast<uint32_t>(out.Total()));

    previous = PreviousName();
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b) {
        const NameBlock* block = FileList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            // Sorted records lie all over the pool: fetch ahead.
            if (s + 8 < block->end) __builtin_prefetch(FileAt(block, s + 8));
            const FileRecord* f = FileAt(block, s);
            const uint64_t at = out.Total();
            if (!WriteFileEntry(out, previous, *f, f->parent) || !parents.Add(at, f->parent)) return 0;
        }
    }
    if (!parents.Flush()) return 0;
    // The size word is 32 bits: a larger index cannot be saved.
    if (out.Failed() || out.Total() > UINT32_MAX) return 0;
    out.Patch(kIndexTotalSizeSlot, static_cast<uint32_t>(out.Total()));
    return 1;
}

int SaveIndexFiles(const VolumeJournalState (&volumes)[kIndexVolumeCount], const IndexSaveTime& savedAt,
                   uint32_t lockWaitMilliseconds) {
    CWriteMgr image;
    if (!BuildIndexImage(image, volumes, savedAt)) {
        lastSaveResult = {IndexSaveOutcome::kNotSaved, 0, IndexSaveStep::kIndexFile};
        ShowIndexWriteFailure();
        return 0;
    }
    lastSaveResult = CommitIndexFiles(image, ExtensionTable.Serialize(), lockWaitMilliseconds);
    switch (lastSaveResult.outcome) {
        case IndexSaveOutcome::kSaved: return 1;
        case IndexSaveOutcome::kSavedNotDurable:
            ShowErrorBox("索引已保存，但刷新文件夹失败:%d，断电后可能丢失", static_cast<int>(lastSaveResult.error));
            return 1;
        case IndexSaveOutcome::kFolderBusy:
            ShowErrorBox("另一个进程正在向同一文件夹保存索引，本次未保存");
            return 0;
        case IndexSaveOutcome::kNotSaved:
            if (lastSaveResult.step == IndexSaveStep::kExtensionFile) {
                ShowErrorBox("写入扩展名文件失败:%d", static_cast<int>(lastSaveResult.error));
                return 0;
            }
            break;
    }
    ShowIndexWriteFailure();
    return 0;
}

IndexSaveResult LastIndexSaveResult() { return lastSaveResult; }

/*
 * Keeps the references of one kind of record in name order, with a tag for each slot and a running
 * record count. An edit goes to blocks_ together with the tags it needs, and recordCount_ then
 * moves by what blocks_ took or gave up, so the two stay in step. Searches hand blocks_ two tests:
 * one orders the probe against a stored record, the other picks the exact record among those that
 * compare equal. The positions they give hold only while the list stays as it was.
 */
#include "index/name_list.h"

#include <cassert>
#include <new>
#include <vector>

#include "index/collation.h"

namespace {

// A record's first word: the key of a DirRecord, the numberAndFlags of a
// FileRecord. It tells apart records whose names compare equal.
uint32_t FirstWord(const void* record) {
    // Pool records are packed without alignment, so the word is copied out instead of being read
    // through a uint32_t pointer.
    uint32_t word;
    std::memcpy(&word, record, sizeof(word));
    return word;
}

int DirOrder(const void* x, const void* y) {
    return CompareDirRecords(static_cast<const DirRecord*>(x), static_cast<const DirRecord*>(y));
}

int FileOrder(const void* x, const void* y) {
    return CompareFileRecords(static_cast<const FileRecord*>(x), static_cast<const FileRecord*>(y));
}

// Tags are worked out in runs of this many records, on the stack.
constexpr size_t kTagRun = 1024;

}  // namespace

// kind_ alone decides which record layout the bytes are read as, so a record of the other kind
// must never get into the list.
uint8_t CNameList::TagOf(const void* record) const {
    return kind_ == ListKind::kDirs ? NameTagOf(*static_cast<const DirRecord*>(record))
                                    : NameTagOf(*static_cast<const FileRecord*>(record));
}

int CNameList::Append(void* record) {
    if (!blocks_.Append(record, TagOf(record))) return 0;
    ++recordCount_;
    return 1;
}

// Tags and appends run by run: 2,500 records go in as runs of 1024, 1024 and 452. The result is
// the length of the prefix that went in, so on a short return records[done] is the first one left
// out.
size_t CNameList::AppendMany(void* const* records, size_t count) {
    size_t done = 0;
    uint8_t tags[kTagRun];
    while (done < count) {
        const size_t run = count - done < kTagRun ? count - done : kTagRun;
        for (size_t k = 0; k < run; ++k) tags[k] = TagOf(records[done + k]);
        const size_t appended = blocks_.AppendMany(records + done, run, tags);
        done += appended;
        recordCount_ += static_cast<uint32_t>(appended);
        // Without this stop, a run of which nothing could be appended would be tried again
        // forever.
        if (appended < run) break;
    }
    return done;
}

// tags[i] must belong to records[i]; the tags are stored as given, without a comparison against
// TagOf.
size_t CNameList::AppendTagged(void* const* records, const uint8_t* tags, size_t count) {
    const size_t appended = blocks_.AppendMany(records, count, tags);
    recordCount_ += static_cast<uint32_t>(appended);
    return appended;
}

int CNameList::Insert(void* record, int isDir) {
    // The tag follows kind_ while the order follows isDir, so the two have to agree.
    assert((isDir != 0) == (kind_ == ListKind::kDirs));
    const uint8_t tag = TagOf(record);
    int ok;
    if (isDir)
        ok = blocks_.InsertOrdered(record, [record](void* stored) { return DirOrder(record, stored); }, tag);
    else
        ok = blocks_.InsertOrdered(record, [record](void* stored) { return FileOrder(record, stored); }, tag);
    if (ok) ++recordCount_;
    return ok;
}

BlockPosition CNameList::Locate(const void* probe, int isDir, int volumeIndex) const {
    const uint32_t word = FirstWord(probe);
    if (isDir) {
        // A directory's key carries its volume.
        return blocks_.LocateEqual([probe](void* stored) { return DirOrder(probe, stored); },
                                   [word](void* stored) { return FirstWord(stored) == word; });
    }
    return blocks_.LocateEqual([probe](void* stored) { return FileOrder(probe, stored); },
                               [word, volumeIndex](void* stored) {
                                   // The first word is compared before the volume, so
                                   // VolumeIndex() is asked only of records that already match on
                                   // name and word.
                                   return FirstWord(stored) == word &&
                                          (volumeIndex < 0 ||
                                           static_cast<const FileRecord*>(stored)->VolumeIndex() == volumeIndex);
                               });
}

BlockPosition CNameList::LocateAmong(const void* probe, int isDir, int volumeIndex, GoneTest gone,
                                     const void* context, BlockPosition& point, int32_t block) const {
    const uint32_t word = FirstWord(probe);
    // A generic lambda, because the directory and file tests differ in type. Only kChooseBlock
    // starts the list's own choice of block; -1 is passed on as the caller's choice.
    auto locate = [&](auto order, auto isTarget) {
        return block == kChooseBlock ? blocks_.LocateEqual(order, isTarget, point)
                                     : blocks_.LocateEqualFrom(block, order, isTarget, point);
    };
    if (isDir) {
        return locate([probe](void* stored) { return DirOrder(probe, stored); },
                      [word, gone, context](void* stored) {
                          // A removed record still stands in its slot until the edits are applied;
                          // refusing it here lets the search go on to a live one with the same
                          // name and word.
                          return FirstWord(stored) == word && !gone(stored, context);
                      });
    }
    return locate([probe](void* stored) { return FileOrder(probe, stored); },
                  [word, volumeIndex, gone, context](void* stored) {
                      return FirstWord(stored) == word &&
                             (volumeIndex < 0 ||
                              static_cast<const FileRecord*>(stored)->VolumeIndex() == volumeIndex) &&
                             !gone(stored, context);
                  });
}

bool CNameList::ApplyEdits(const BlockPosition* removals, size_t removalCount, const PlacedRecord* insertions,
                           size_t insertionCount) {
    std::vector<uint8_t> tags;
    try {
        // Room for the tags is taken before blocks_ is touched, so running out of memory here
        // leaves the list unchanged.
        tags.resize(insertionCount);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < insertionCount; ++i) tags[i] = TagOf(insertions[i].item);
    if (!blocks_.ApplyEdits(removals, removalCount, insertions, insertionCount, tags.data())) return false;
    // With 100 records, 3 insertions and 5 removals leave 98.
    recordCount_ = recordCount_ + static_cast<uint32_t>(insertionCount) - static_cast<uint32_t>(removalCount);
    return true;
}

// count is subtracted as given, so each position must name a stored reference, and none twice.
void CNameList::RemoveAtPositions(const BlockPosition* positions, size_t count) {
    blocks_.RemoveAtPositions(positions, count);
    recordCount_ -= static_cast<uint32_t>(count);
}

// The position is used at once, before another change can shift the slots. A negative block means
// no match, and then neither the blocks nor the count change.
int CNameList::Remove(const void* probe, int isDir, int volumeIndex) {
    const BlockPosition at = Locate(probe, isDir, volumeIndex);
    if (at.block < 0) return 0;
    blocks_.RemoveAt(static_cast<uint32_t>(at.block), at.slot);
    --recordCount_;
    return 1;
}

// Covers the filled slots begin to end-1. The tags are written straight into the block, past
// blocks_, so the block's own count of high tags has to be renewed afterwards.
void CNameList::RetagBlock(uint32_t i) {
    NameBlock* block = blocks_.BlockAt(i);
    for (uint32_t s = block->begin; s < block->end; ++s) block->tags.at[s] = TagOf(block->slots[s]);
    block->RecountHighTags();
}

// The count is cleared along with the blocks; the list's kind stays.
void CNameList::Reset() {
    blocks_.Reset();
    recordCount_ = 0;
}

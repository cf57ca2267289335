// HeldFileEdits: FileList's insertions and removals held back while a
// reader applies many records, then made in one pass that rewrites each
// block once (CNameList::ApplyEdits) instead of one search-and-shift each.
//
// While edits are held, FileList itself stays as it was; the list the
// records see is that list without the references removed and with the
// insertions held. Every look-up goes through Find, so each record meets
// the list as the records before it left it: the rules of the applier
// (idempotent additions, a removal of a file added earlier in the batch)
// hold as when every edit is made at once. Records that compare equal may
// stand in any order (index/name_list.h), so the order the pass gives them
// among themselves is as good as any.
//
// Find chooses FileList's block through a fence of the blocks' last keys
// (index/block_fence.h), built at the first Find after the list last
// changed; without memory for it the list chooses, as it always can.
//
// Every call is made holding FileList's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "index/block_fence.h"
#include "index/name_list.h"
#include "index/records.h"

class HeldFileEdits {
public:
    // What Find found: a reference of the list (at, block >= 0) or a held
    // insertion (held >= 0); record null when neither holds one.
    struct Found {
        FileRecord* record = nullptr;
        BlockPosition at{-1, 0};
        int64_t held = -1;
    };

    bool Empty() const { return removals_.empty() && live_ == 0; }
    // Edits held: removals plus insertions not taken back.
    size_t Count() const { return removals_.size() + live_; }

    // The record Remove would take out of the list as the held edits leave
    // it (the probe's name, first word and, with volumeIndex >= 0, volume);
    // `point` is where the probe goes in FileList as it stands.
    Found Find(const CNameList& list, const FileRecord* probe, int volumeIndex, BlockPosition& point) const;

    // Holds the insertion of a record at the point Find gave for it.
    bool Insert(FileRecord* record, BlockPosition point);

    // Takes out what Find found (a held insertion is dropped).
    bool Remove(const Found& found);

    // Makes every held edit in FileList and forgets them. When the heap has
    // not the room for the one pass, the edits are made one by one (an
    // insertion the heap cannot take is lost, as with Insert).
    void Apply(CNameList& list);

    // FileList changed or may change other than by Apply: the fence no
    // longer describes it.
    void ForgetFence();

private:
    struct Insertion {
        FileRecord* record;  // null: taken back
        BlockPosition at;
    };
    static bool Gone(const void* record, const void* self);

    std::vector<Insertion> insertions_;
    size_t live_ = 0;  // insertions not taken back
    // The held insertions by the record's first word, which a match must share.
    std::unordered_multimap<uint32_t, size_t> heldByWord_;
    std::vector<BlockPosition> removals_;
    std::unordered_set<const void*> removed_;
    // Built by Find, dropped when the list changes; mutable since a Find
    // leaves the held edits as they are.
    mutable CFileBlockFence fence_;
    mutable bool fenceFailed_ = false;  // no memory for it since the list last changed
};

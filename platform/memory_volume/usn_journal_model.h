// The change journal of an in-memory volume, kept as the bytes of its $J
// stream: USN_RECORD_V2 records at their USN (their byte offset), packed in
// 4 KiB blocks that no record crosses, the rest of a block zero. Old blocks
// are dropped from the front in AllocationDelta steps once the journal holds
// more than MaximumSize + AllocationDelta bytes, and FirstUsn moves up with
// them, as NTFS trims its sparse $J.
//
// Not thread-safe: MemoryVolume serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "platform/ntfs_controls.h"
#include "platform/usn_records.h"

class UsnJournalModel {
public:
    enum class State { kNone, kActive, kDeleting };

    static constexpr uint32_t kBlockBytes = 4096;
    static constexpr int64_t kMaxUsn = 0x7FFFFFFFFFFF0000;

    State state() const { return state_; }
    uint64_t journalId() const { return journalId_; }
    int64_t firstUsn() const { return firstUsn_; }
    int64_t nextUsn() const { return nextUsn_; }

    // FSCTL_CREATE_USN_JOURNAL: a journal that exists keeps its id and
    // records and takes the new sizes; otherwise a new journal with newId
    // starts at USN 0. Fails with 1178 while a deletion is under way.
    uint32_t Create(uint64_t maximumSize, uint64_t allocationDelta, uint64_t newId);
    // A deletion starts (every call then fails with 1178) and later ends
    // (the volume has no journal: 1179).
    void BeginDeletion();
    void FinishDeletion();

    uint32_t Query(UsnJournalData& out) const;

    // Appends one record (its usn field is ignored) and returns its USN;
    // -1 when no journal is active.
    int64_t Append(const UsnRecordView& record, const char16_t* name, uint32_t nameUnits);

    // FSCTL_READ_USN_JOURNAL without waiting: the reply is the USN to read
    // next and the matching records from StartUsn on, as many as fit.
    uint32_t Read(const ReadUsnJournalData& in, uint8_t* out, uint32_t outSize, uint32_t& bytesReturned) const;
    // The USN a read of startUsn actually begins at (0: the first record).
    int64_t EffectiveStart(int64_t startUsn) const;

    uint64_t BytesHeld() const { return uint64_t(blocks_.size()) * kBlockBytes; }

private:
    void Trim();
    // The USN of the first record at or after usn (nextUsn_ when none).
    int64_t AlignToRecord(int64_t usn) const;
    const uint8_t* At(int64_t usn) const;

    State state_ = State::kNone;
    uint64_t journalId_ = 0;
    uint64_t maximumSize_ = 0;
    uint64_t allocationDelta_ = 0;
    int64_t firstUsn_ = 0;
    int64_t nextUsn_ = 0;
    int64_t lowestValidUsn_ = 0;
    int64_t baseUsn_ = 0;  // USN of blocks_[0]
    std::deque<std::array<uint8_t, kBlockBytes>> blocks_;
};

/*
 * Stores the journal as a deque of fixed blocks in which a USN is a byte offset, with baseUsn_
 * tying the first block to its USN. Append writes at nextUsn_ and then trims old blocks from the
 * front; Read turns the requested USN into a record boundary and walks forward by record lengths,
 * where a zero length means the rest of the block is empty. The state decides what each call may
 * do, and only an active journal takes or returns records.
 */
#include "platform/memory_volume/usn_journal_model.h"

#include <cstring>

#include "platform/little_endian.h"

namespace {

// A record's first word is its length.
uint32_t LoadLength(const uint8_t* p) { return little_endian::Load32(p); }

// Trimming works in whole blocks.
uint64_t RoundUpToBlock(uint64_t bytes) {
    // Zero still gives one block, so a trimming step always drops something; 5000 gives 8192.
    const uint64_t b = UsnJournalModel::kBlockBytes;
    return bytes == 0 ? b : (bytes + b - 1) / b * b;
}

// One shared reason bit is enough, so a reasonMask of 0 matches nothing.
bool Matches(const UsnRecordV2& header, const ReadUsnJournalData& in) {
    if ((header.reason & in.reasonMask) == 0) return false;
    if (in.returnOnlyOnClose != 0 && (header.reason & kUsnReasonClose) == 0) return false;
    return true;
}

}  // namespace

uint32_t UsnJournalModel::Create(uint64_t maximumSize, uint64_t allocationDelta, uint64_t newId) {
    if (state_ == State::kDeleting) return kErrorJournalDeleteInProgress;
    maximumSize_ = maximumSize;
    allocationDelta_ = allocationDelta;
    if (state_ == State::kActive) {
        // The new limits may be smaller than what is held, so they take effect now and not at the
        // next Append.
        Trim();
        return kErrorSuccess;
    }
    state_ = State::kActive;
    journalId_ = newId;
    firstUsn_ = nextUsn_ = lowestValidUsn_ = baseUsn_ = 0;
    blocks_.clear();
    return kErrorSuccess;
}

void UsnJournalModel::BeginDeletion() {
    // The blocks and the id stay until FinishDeletion; only the state shuts callers out.
    if (state_ == State::kActive) state_ = State::kDeleting;
}

void UsnJournalModel::FinishDeletion() {
    if (state_ != State::kDeleting) return;
    state_ = State::kNone;
    journalId_ = 0;
    blocks_.clear();
    firstUsn_ = nextUsn_ = baseUsn_ = 0;
}

uint32_t UsnJournalModel::Query(UsnJournalData& out) const {
    if (state_ == State::kDeleting) return kErrorJournalDeleteInProgress;
    if (state_ == State::kNone) return kErrorJournalNotActive;
    out = UsnJournalData{};
    out.usnJournalId = journalId_;
    out.firstUsn = firstUsn_;
    out.nextUsn = nextUsn_;
    out.lowestValidUsn = lowestValidUsn_;
    out.maxUsn = kMaxUsn;
    out.maximumSize = maximumSize_;
    out.allocationDelta = allocationDelta_;
    return kErrorSuccess;
}

int64_t UsnJournalModel::Append(const UsnRecordView& record, const char16_t* name, uint32_t nameUnits) {
    if (state_ != State::kActive) return -1;
    const uint32_t size = UsnRecordSize(nameUnits);
    uint32_t used = static_cast<uint32_t>((nextUsn_ - baseUsn_) % kBlockBytes);
    // used is 0 also when the last block is exactly full, which needs a new block but no padding.
    // Otherwise, with nextUsn_ at 4000 and a record of 120 bytes, 96 bytes are skipped and the
    // record starts at 4096.
    if (blocks_.empty() || used == 0 || used + size > kBlockBytes) {
        // A record never crosses a block: the rest of the block stays zero.
        if (!blocks_.empty() && used != 0) nextUsn_ += kBlockBytes - used;
        blocks_.emplace_back();
        blocks_.back().fill(0);
        // With nothing held before, the mapping from USN to block starts over here.
        if (blocks_.size() == 1) baseUsn_ = nextUsn_;
        used = 0;
    }
    const int64_t usn = nextUsn_;
    UsnRecordView stamped = record;
    stamped.usn = usn;
    WriteUsnRecord(blocks_.back().data() + used, stamped, name, nameUnits);
    nextUsn_ += size;
    Trim();
    return usn;
}

// The last block is never dropped, so the record Append has just written survives. With a maximum
// of 8192 and a delta of 4096, a nextUsn_ of 12288 is still within bounds; the next record of 80
// bytes makes 12368, one block goes and firstUsn_ becomes 4096.
void UsnJournalModel::Trim() {
    const uint64_t delta = RoundUpToBlock(allocationDelta_);
    while (blocks_.size() > 1 && uint64_t(nextUsn_ - firstUsn_) > maximumSize_ + allocationDelta_) {
        uint64_t dropped = 0;
        while (dropped < delta && blocks_.size() > 1) {
            blocks_.pop_front();
            baseUsn_ += kBlockBytes;
            dropped += kBlockBytes;
        }
        firstUsn_ = baseUsn_;
    }
}

// No bounds check: usn must lie from baseUsn_ up to, but not including, nextUsn_.
const uint8_t* UsnJournalModel::At(int64_t usn) const {
    const int64_t offset = usn - baseUsn_;
    return blocks_[static_cast<size_t>(offset / kBlockBytes)].data() + offset % kBlockBytes;
}

int64_t UsnJournalModel::AlignToRecord(int64_t usn) const {
    if (usn >= nextUsn_) return nextUsn_;
    if (usn <= firstUsn_) return firstUsn_;
    // Walk the block from its start: records are packed from there.
    const int64_t blockStart = baseUsn_ + (usn - baseUsn_) / kBlockBytes * kBlockBytes;
    // A USN inside a record moves on to the next one: with records at 0, 80 and 160, 100 becomes
    // 160.
    int64_t at = blockStart;
    while (at < usn && at < nextUsn_) {
        const uint32_t length = LoadLength(At(at));
        if (length == 0) return blockStart + kBlockBytes < nextUsn_ ? blockStart + kBlockBytes : nextUsn_;
        at += length;
    }
    return at < nextUsn_ ? at : nextUsn_;
}

int64_t UsnJournalModel::EffectiveStart(int64_t startUsn) const {
    return startUsn == 0 ? firstUsn_ : AlignToRecord(startUsn);
}

uint32_t UsnJournalModel::Read(const ReadUsnJournalData& in, uint8_t* out, uint32_t outSize,
                               uint32_t& bytesReturned) const {
    bytesReturned = 0;
    if (state_ == State::kDeleting) return kErrorJournalDeleteInProgress;
    if (state_ == State::kNone) return kErrorJournalNotActive;
    // The documentation gives no code for a wrong journal id; we answer as
    // for any bad parameter.
    if (in.usnJournalId != journalId_) return kErrorInvalidParameter;
    if (outSize < 8) return kErrorInsufficientBuffer;
    // 0 is exempt because it asks for the oldest record held, whatever its USN.
    if (in.startUsn != 0 && in.startUsn < firstUsn_) return kErrorJournalEntryDeleted;
    if (in.startUsn > nextUsn_) {
        // Past the end: nothing yet, and the caller keeps its position.
        std::memcpy(out, &in.startUsn, 8);
        bytesReturned = 8;
        return kErrorSuccess;
    }
    int64_t usn = EffectiveStart(in.startUsn);
    // The first 8 bytes are kept for the USN to read next, filled in once the walk ends.
    uint32_t written = 8;
    while (usn < nextUsn_) {
        const uint8_t* p = At(usn);
        const uint32_t length = LoadLength(p);
        if (length == 0) {
            // Only padding is left in this block, so go on at the start of the next.
            usn = baseUsn_ + ((usn - baseUsn_) / kBlockBytes + 1) * kBlockBytes;
            continue;
        }
        UsnRecordV2 header;
        std::memcpy(&header, p, sizeof header);
        if (Matches(header, in)) {
            // Stopping before usn advances makes the next read begin with the record that did not
            // fit. With 200 bytes and records of 80, two fit (168 bytes). If not even one fits, an
            // error is returned, since a reply with the same USN would keep the caller in place.
            if (written + length > outSize) {
                if (written == 8) return kErrorInsufficientBuffer;
                break;
            }
            std::memcpy(out + written, p, length);
            written += length;
        }
        // Records filtered out advance the position too, so a reply of just 8 bytes can still move
        // the caller forward.
        usn += length;
    }
    if (usn > nextUsn_) usn = nextUsn_;
    std::memcpy(out, &usn, 8);
    bytesReturned = written;
    return kErrorSuccess;
}

// What the two journal readers (the start-up catch-up and the per-volume
// monitors) share: the read request, the walk over one reply, and the error
// texts.
//
// A reply is untrusted bytes: its first 8 bytes are the USN to read next,
// then whole USN_RECORD_V2 records. The walk stops at the first record that
// does not hold together (platform/usn_records.h) and never moves the read
// position past a record it did not apply.
#pragma once

#include <cstdint>

#include "platform/ntfs_controls.h"
#include "platform/usn_records.h"

class VolumeDevice;
class ShownQuery;

// The reply buffer of one read, owned by the reading thread.
constexpr uint32_t kJournalReplyBytes = 4096;
// A reply with less room left than the longest record may have stopped
// for want of space: more records may be waiting.
constexpr uint32_t kLongestUsnRecordBytes = (kUsnRecordV2NameOffset + 2 * 255 + 7) & ~7u;  // 576
constexpr uint32_t kJournalReplyFullBytes = kJournalReplyBytes - kLongestUsnRecordBytes;

// READ_USN_JOURNAL_DATA as both readers send it: every record matching
// kJournalReasonMask (not only close records), returning at once.
ReadUsnJournalData MakeReadUsnRequest(int64_t startUsn, uint64_t journalId);

// The name of a journal read error, as the second error box shows it:
// "ERROR_INVALID_FUNCTION", ..., "ERROR_UNKNOWN".
const char* JournalErrorName(uint32_t error);
// The two boxes of a failed read: "%c 线程 FSCTL_READ_USN_JOURNAL 错误%d",
// then the error's name.
void ReportJournalReadError(int volumeIndex, uint32_t error);

struct ReplyOutcome {
    uint32_t records = 0;  // records handed to ApplyUsnRecord
    int64_t next = 0;      // where the next read starts
    // The walk met a record that does not hold together, or a reply whose
    // position does not move on: next is then just behind the last record
    // applied (or the start, when none was).
    bool corrupt = false;
    bool full = false;  // more records may be waiting right now
};

// Hands every record of a reply to ApplyUsnRecord, in order, with shown.
// bytes is what the device returned (at most kJournalReplyBytes are looked
// at). The caller holds IndexLock.
ReplyOutcome ApplyJournalReply(int volumeIndex, const uint8_t* reply, uint32_t bytes, int64_t startUsn,
                               ShownQuery* shown);

// What a failed read says about the journal, found out with a query.
enum class JournalLoss {
    kNone,          // the journal is as it was: the read may work next time
    kDeleting,      // 1178: a deletion is under way
    kGone,          // no active journal any more (1179)
    kRecordsLost,   // a new journal, or records from the position on were dropped
};
// Diagnoses a failed read of the journal with this id at this position;
// fills journal with the query's answer when there was one.
JournalLoss DiagnoseReadError(VolumeDevice& device, uint32_t error, uint64_t journalId, int64_t position,
                              UsnJournalData& journal);

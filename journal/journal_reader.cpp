#include "journal/journal_reader.h"

#include "index/compact_name.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "platform/messages.h"
#include "platform/volume_device.h"

ReadUsnJournalData MakeReadUsnRequest(int64_t startUsn, uint64_t journalId) {
    ReadUsnJournalData request{};
    request.startUsn = startUsn;
    request.reasonMask = kJournalReasonMask;
    request.returnOnlyOnClose = 0;
    request.timeout = 0;
    request.bytesToWaitFor = 0;
    request.usnJournalId = journalId;
    return request;
}

const char* JournalErrorName(uint32_t error) {
    switch (error) {
        case kErrorInvalidFunction: return "ERROR_INVALID_FUNCTION";
        case kErrorInvalidParameter: return "ERROR_INVALID_PARAMETER";
        case kErrorJournalDeleteInProgress: return "ERROR_JOURNAL_DELETE_IN_PROGRESS";
        case kErrorJournalNotActive: return "ERROR_JOURNAL_NOT_ACTIVE";
        case kErrorJournalEntryDeleted: return "ERROR_JOURNAL_ENTRY_DELETED";
        default: return "ERROR_UNKNOWN";
    }
}

void ReportJournalReadError(int volumeIndex, uint32_t error) {
    ShowErrorBox("%c 线程 FSCTL_READ_USN_JOURNAL 错误%d", DriveLetterOf(volumeIndex), int(error));
    ShowErrorBox("%s", JournalErrorName(error));
}

ReplyOutcome ApplyJournalReply(int volumeIndex, const uint8_t* reply, uint32_t bytes, int64_t startUsn,
                               ShownQuery* shown) {
    ReplyOutcome out;
    out.next = startUsn;
    if (bytes > kJournalReplyBytes) bytes = kJournalReplyBytes;  // never past our buffer
    UsnRecordReader reader(reply, bytes);
    if (!reader.HasCursor()) {
        out.corrupt = true;
        return out;
    }
    const int64_t cursor = static_cast<int64_t>(reader.Cursor());
    int64_t lastEnd = -1;  // just behind the last record applied, by its own USN
    char16_t name[kMaxNameUnits];
    UsnRecordView record;
    UsnParse parse;
    while ((parse = reader.Next(record)) == UsnParse::kRecord) {
        // A name NTFS could not hold reaches the applier with length 0,
        // which it passes over.
        const int units = record.nameUnits <= uint32_t(kMaxNameUnits)
                              ? static_cast<int>(CopyUsnName(record, name, kMaxNameUnits))
                              : 0;
        ApplyUsnRecord(volumeIndex, record.fileAttributes, record.reason, record.fileReferenceNumber,
                       record.parentFileReferenceNumber, name, units, shown);
        ++out.records;
        lastEnd = record.usn + int64_t(record.recordLength);
    }
    // Behind the last record applied, when its USN is one this reply can
    // hold: the read goes on from there, never past a record not applied.
    const bool lastEndUsable = out.records > 0 && lastEnd > startUsn && lastEnd <= cursor;
    if (parse == UsnParse::kCorrupt) {
        out.corrupt = true;
        if (lastEndUsable) out.next = lastEnd;
        return out;
    }
    if (cursor < 0 || (cursor <= startUsn && (startUsn != 0 || out.records > 0))) {
        // Records, but a position that does not move on: a device that
        // would keep us re-reading the same reply for ever. A negative USN
        // is no position at all.
        if (out.records > 0 || cursor < 0) {
            out.corrupt = true;
            if (lastEndUsable) out.next = lastEnd;
        }
        return out;
    }
    out.next = cursor;
    out.full = bytes > kJournalReplyFullBytes;
    return out;
}

JournalLoss DiagnoseReadError(VolumeDevice& device, uint32_t error, uint64_t journalId, int64_t position,
                              UsnJournalData& journal) {
    if (error == kErrorJournalDeleteInProgress) return JournalLoss::kDeleting;
    journal = UsnJournalData{};
    const uint32_t query = device.QueryUsnJournal(journal);
    if (query == kErrorJournalDeleteInProgress) return JournalLoss::kDeleting;
    if (query == kErrorJournalNotActive) return JournalLoss::kGone;
    if (query != kErrorSuccess) return JournalLoss::kNone;  // the device itself fails: try again later
    if (journal.usnJournalId != journalId) return JournalLoss::kRecordsLost;  // deleted and made anew
    if (error == kErrorJournalEntryDeleted) return JournalLoss::kRecordsLost;
    if (position != 0 && position < journal.firstUsn) return JournalLoss::kRecordsLost;
    return JournalLoss::kNone;
}

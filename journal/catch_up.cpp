// CatchUpJournals: the start-up reader. It reads back to back, volume after
// volume, before IndexReady is set (so no search runs and no monitor exists
// yet). It takes IndexLock per batch all the same, as the monitors do: that
// costs nothing here and keeps one rule for every batch.
// A stop request is looked at before every read, so a close waits for one
// batch at most, never for the whole journal. What lies under the
// directories a volume's records rename is moved in one walk of the index
// when the volume is done, not in one walk per rename, and FileList's edits
// are made in one pass per block (journal/change_applier.h,
// HoldBackReparenting and HoldBackFileListEdits).
#include <atomic>
#include <mutex>

#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "journal/journal_reader.h"
#include "journal/volume_rescan.h"
#include "platform/messages.h"
#include "platform/volume_device.h"

namespace {

// Replies in a row that apply nothing before the position is given up.
constexpr int kStuckRepliesBeforeRescan = 3;

bool LockIndexForCatchUp() {
    IndexLock.lock();
    return true;
}

bool Stopped(const std::atomic<int>* stop) { return stop && stop->load() != 0; }

// The moves of one volume's directory renames and its FileList edits, held
// back while its records are applied and made when it is done (or before it
// is rebuilt). Held back only while IndexReady is clear: then no search runs
// and nothing is shown, so nothing sees the lists before they are made.
class HeldChanges {
public:
    HeldChanges() : holding_(!IndexReady) {
        if (!holding_) return;
        HoldBackReparenting();
        HoldBackFileListEdits();
    }
    ~HeldChanges() { Finish(); }
    HeldChanges(const HeldChanges&) = delete;
    HeldChanges& operator=(const HeldChanges&) = delete;

    void Finish() {
        if (!holding_) return;
        holding_ = false;
        std::lock_guard<std::recursive_mutex> hold(IndexLock);
        ApplyHeldFileListEdits();
        ApplyHeldReparenting();
    }

private:
    bool holding_;
};

// The volume's changes since the save are out of reach: rebuild it. A stop
// during the enumeration leaves the index and the position as they were.
void Rebuild(int volumeIndex, VolumeDevice& device, const UsnJournalData& journal, const std::atomic<int>* stop,
             CatchUpVolumeReport& report) {
    const char letter = DriveLetterOf(volumeIndex);
    SetStatusText(-1, kRescanStartText, letter);
    const uint32_t error = RescanVolumeAfterLoss(volumeIndex, device, journal, stop, LockIndexForCatchUp, nullptr);
    if (error == kErrorOperationAborted) return;
    if (error != kErrorSuccess) {
        SetStatusText(-1, kRescanFailedText, letter, int(error));
        return;
    }
    report.rescanned = true;
    SetStatusText(-1, kRescanDoneText, letter);
}

void CatchUpVolume(int volumeIndex, const std::atomic<int>* stop, CatchUpVolumeReport& report) {
    VolumeSlot& slot = VolumeSlots[volumeIndex];
    VolumeDevice& device = *slot.volumeHandle;
    report.read = true;
    ReadUsnJournalData request = MakeReadUsnRequest(slot.nextUsn, slot.journalId);
    alignas(8) uint8_t reply[kJournalReplyBytes];
    int stuck = 0;
    HeldChanges moves;
    for (;;) {
        // Between batches: nextUsn is just behind the last one applied.
        if (Stopped(stop)) return;
        uint32_t bytes = 0;
        const uint32_t error = device.ReadUsnJournal(request, reply, kJournalReplyBytes, bytes);
        if (error != kErrorSuccess) {
            report.lastError = error;
            ReportJournalReadError(volumeIndex, error);
            UsnJournalData journal{};
            // A journal being deleted, or gone, is the monitor's to re-create.
            if (DiagnoseReadError(device, error, request.usnJournalId, request.startUsn, journal) ==
                JournalLoss::kRecordsLost) {
                moves.Finish();
                Rebuild(volumeIndex, device, journal, stop, report);
            }
            return;
        }
        if (bytes < 8) return;  // not even a cursor: nothing to go on from
        IndexLock.lock();
        const ReplyOutcome outcome = ApplyJournalReply(volumeIndex, reply, bytes, request.startUsn, nullptr);
        // A reply of the cursor alone still moves the position: the journal
        // passed over records outside the mask, which may be trimmed later.
        slot.nextUsn = outcome.next;
        IndexLock.unlock();
        const bool moved = outcome.next != request.startUsn;
        request.startUsn = outcome.next;
        if (bytes == 8 && !outcome.corrupt) {
            if (moved) continue;
            return;  // the end of the journal
        }
        report.records += outcome.records;
        ++report.replies;
        if (!outcome.corrupt || outcome.records > 0) {
            stuck = 0;
            continue;
        }
        if (++stuck < kStuckRepliesBeforeRescan) continue;
        UsnJournalData journal{};
        if (device.QueryUsnJournal(journal) == kErrorSuccess) {
            moves.Finish();
            Rebuild(volumeIndex, device, journal, stop, report);
        }
        return;
    }
}

}  // namespace

void CatchUpJournals(CatchUpReport& report) { CatchUpJournals(report, nullptr); }

void CatchUpJournals(CatchUpReport& report, const std::atomic<int>* stop) {
    report = CatchUpReport{};
    SetStatusText(-1, "正在更新数据库...");
    for (int i = 0; i < kVolumeSlotCount && !Stopped(stop); ++i) {
        if (!VolumeSlots[i].volumeHandle) continue;
        VolumeDevice& device = *VolumeSlots[i].volumeHandle;
        CatchUpVolumeReport& r = report.volumes[i];
        const uint64_t skippedBefore = device.SkippedJournalRecordCount();
        CatchUpVolume(i, stop, r);
        r.skippedJournalRecords = device.SkippedJournalRecordCount() - skippedBefore;
        if (r.rescanned) r.unreadableRecords = device.UnreadableRecordCount();
    }
    report.stopped = Stopped(stop);
}

void CatchUpJournals() {
    CatchUpReport report;
    CatchUpJournals(report);
}

#include "app/cli/index_db.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#include "app/cli/iso_time.h"
#include "app/cli/progress_line.h"
#include "app/cli/saved_volumes.h"
#include "app/cli/stale_reason.h"
#include "app/cli/volume_index.h"
#include "app/common/index_volumes.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "journal/journal_monitor.h"

bool UseIndexFolder(const std::string& folder, bool create, std::string& message) {
    std::error_code error;
    if (create)
        std::filesystem::create_directories(folder, error);
    else if (!std::filesystem::exists(folder, error))
        error.clear();  // nothing saved there yet: the load says so
    else if (!std::filesystem::is_directory(folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    // A second look after creating: the path must now be a directory, so an ordinary file of that
    // name is refused.
    if (create && !error && !std::filesystem::is_directory(folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        message = "cannot use \"" + folder + "\" as the index folder" + (error ? ": " + error.message() : "");
        return false;
    }
    // Set only after the checks, so a refused folder leaves the earlier setting in place.
    SetIndexFolder(folder);
    return true;
}

bool SaveIndexToFolder(const std::string& folder, std::string& message) {
    if (!UseIndexFolder(folder, true, message)) return false;
    if (!SaveIndexFromSlots()) {
        const IndexSaveResult result = LastIndexSaveResult();
        message = "the index could not be saved in " + folder + ": " +
                  (result.outcome == IndexSaveOutcome::kSaved ? std::string("not saved") : IndexSaveResultText(result));
        return false;
    }
    std::error_code error;
    const auto bytes = std::filesystem::file_size(IndexFilePath(), error);
    message = "saved " + std::to_string(DirList.RecordCount()) + " directories and " +
              std::to_string(FileList.RecordCount()) + " files to " + IndexFilePath() + " (" +
              std::to_string(error ? 0 : bytes) + " bytes) with " + std::to_string(ExtensionTable.Count()) +
              " extensions";
    // Committed, and the next start loads it: but not every flush went through.
    const IndexSaveResult result = LastIndexSaveResult();
    if (result.outcome == IndexSaveOutcome::kSavedNotDurable) message += "; " + IndexSaveResultText(result);
    return true;
}

bool LoadIndexFromFolder(const std::string& folder, std::string& message) {
    if (!UseIndexFolder(folder, false, message)) return false;
    int loaded;
    {
        ProgressLine progress("loading the saved index");
        loaded = LoadSavedIndex();
    }
    const IndexLoadOutcome outcome = LastIndexLoadOutcome();
    message = std::string(IndexLoadOutcomeText(outcome));
    if (outcome == IndexLoadOutcome::kCorrupt) message += std::string(": ") + IndexImageStatusText(LastIndexImageStatus());
    if (!loaded) {
        message = "no usable index in " + folder + " (" + message + ")";
        return false;
    }
    message = "loaded " + std::to_string(DirList.RecordCount()) + " directories and " +
              std::to_string(FileList.RecordCount()) + " files from " + IndexFilePath() + " (" + message + ")";
    return true;
}

std::string CatchUpLoadedIndex(bool* damaged, bool* changed) {
    if (changed) *changed = false;
    bool anyVolume = false;
    for (const VolumeSlot& slot : VolumeSlots) anyVolume |= slot.volumeHandle != nullptr;
    if (!anyVolume) return "";
    if (StaleIndexInUse) return "a stale index is kept as it is: the journals are not read";
    CatchUpReport report;
    CatchUpJournals(report);
    std::string note;
    for (int v = 0; v < kVolumeSlotCount; ++v) {
        const CatchUpVolumeReport& r = report.volumes[v];
        if (!r.read) continue;
        if (changed && (r.rescanned || r.records > 0)) *changed = true;
        if (!note.empty()) note += "; ";
        note += std::string(1, DriveLetterOf(v)) + ": ";
        if (r.rescanned)
            note += "its journal lost changes since the save, so the volume was scanned again";
        else
            note += "caught up " + std::to_string(r.records) + " journal records";
        if (r.lastError && !r.rescanned) note += " (the journal read failed with error " + std::to_string(r.lastError) + ")";
        if (r.skippedJournalRecords)
            note += ", " + std::to_string(r.skippedJournalRecords) + " damaged journal records could not be read";
        if (r.unreadableRecords)
            note += ", " + std::to_string(r.unreadableRecords) + " in-use records could not be read (left out)";
        if (damaged && (r.skippedJournalRecords || r.unreadableRecords)) *damaged = true;
    }
    return note;
}

std::string FileWrittenAt(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "";
    return UnixTimeToIsoUtc(int64_t(st.st_mtime));
}

bool RefreshIndex(const std::string& folder, VolumeIndexRun& run, bool mustSave, std::string& note, bool& damaged,
                  std::string& message) {
    damaged = false;
    if (!DiscoverGivenVolumes(run, message)) return false;
    // A stale index is of no use when the volumes are at hand: it is dropped
    // and they are scanned, never kept silently.
    RescanIfStale = 1;
    std::string loaded;
    const bool haveIndex = LoadIndexFromFolder(folder, loaded);
    RescanIfStale = 0;
    bool changed = true;
    if (haveIndex) {
        note = "loaded the index saved at " + FileWrittenAt(IndexFilePath()) + " from " + IndexFilePath() + ": current";
        const std::string caughtUp = CatchUpLoadedIndex(&damaged, &changed);
        if (!caughtUp.empty()) note += "; " + caughtUp;
        std::vector<std::string> savedVolumes;
        changed |= !LoadVolumeList(folder, savedVolumes) || savedVolumes != run.entries;
    } else {
        if (LastIndexLoadOutcome() == IndexLoadOutcome::kStaleDropped) {
            const std::string why = StaleReason(IndexFilePath());
            note = "rescanned because " + (why.empty() ? std::string("the saved index is stale") : why);
        } else if (!UseIndexFolder(folder, false, message)) {
            return false;
        } else {
            note = loaded + "; scanned the volumes instead";
        }
        ExtensionTable.ResetToBuiltIns();
        {
            ProgressLine progress("scanning");
            ScanVolumes(run.report);
        }
        damaged = AnyUnreadableRecords(run.report);
    }
    if (!changed) return true;  // the saved pair is the index as it stands
    std::string saved;
    if (!SaveIndexToFolder(folder, saved) || !SaveVolumeList(folder, run.entries, saved)) {
        if (mustSave) {
            message = note + "; " + saved;
            return false;
        }
        std::fprintf(stderr, "lumidex: %s\n", saved.c_str());  // the index stands; the next run scans again
        return true;
    }
    note += "; " + saved;
    return true;
}

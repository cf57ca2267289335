// What the journal suites share: in-memory volumes mounted into the volume
// slots as discovery would mount them, the index built by the real scan,
// and the index as comparable text, so that "the index after reading the
// journal" can be compared with "a fresh scan of the changed volumes".
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/key_map.h"
#include "index/name_list.h"
#include "index/records.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "journal/change_applier.h"
#include "journal/journal_monitor.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/messages.h"
#include "platform/ntfs_layout.h"
#include "platform/text_encoding.h"
#include "search/result_vector.h"
#include "tests/support/index_state.h"
#include "tests/support/memory_mount.h"
#include "tests/support/record_names.h"
#include "tests/support/test_window.h"

namespace journal_test {

using std::u16string;

inline uint32_t Number(uint64_t reference) { return uint32_t(reference & ntfs::kReferenceRecordMask); }

// Empties the index, the slots and the search state, and drops what the
// journal readers keep between batches.
inline void ResetEverything() {
    StopJournalMonitors();
    test_support::ResetIndexAndSearchState();
    ForgetPendingDirRenames();
    SetResultRedrawer(nullptr);
    SetJournalBatchObserver(nullptr);
    JournalMonitors.Shown().TakeRefresh();  // drops a refresh an earlier test left due
    JournalMonitors.Shown().SetNotifier(nullptr);
}

// Mounts a volume as discovery would: the handle and the journal's state.
inline void Mount(char letter, const std::shared_ptr<MemoryVolume>& volume) {
    test_support::MountMemoryVolume(letter, volume);
}

using test_support::Decode;
using test_support::FileName;
using test_support::TestWindow;

inline std::string DirPathOf(const DirRecord* d) { return Utf16ToUtf8(test_support::DirPath(d)); }

inline std::string FilePathOf(const FileRecord* f) { return DirPathOf(f->Parent()) + Utf16ToUtf8(FileName(f)); }

// The index as text: every directory and file in list order (records that
// compare equal may stand in any order, so each run of them is sorted), then
// every live key of the key map. Paths and record numbers, never handles
// or extension ids, which differ between two ways of building an index.
struct IndexText {
    std::vector<std::string> dirs, files, keys;
    bool dirsOrdered = true, filesOrdered = true;
    bool operator==(const IndexText& o) const { return dirs == o.dirs && files == o.files && keys == o.keys; }
};

inline void SortRuns(std::vector<std::string>& lines, const std::vector<size_t>& runStarts) {
    for (size_t r = 0; r < runStarts.size(); ++r) {
        const size_t end = r + 1 < runStarts.size() ? runStarts[r + 1] : lines.size();
        std::sort(lines.begin() + long(runStarts[r]), lines.begin() + long(end));
    }
}

inline IndexText TakeIndexText() {
    IndexText t;
    CNameListLock dirLock(DirList);
    CNameListLock fileLock(FileList);
    std::vector<size_t> runs;
    const DirRecord* lastDir = nullptr;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* d = DirAt(DirList.BlockAt(b), s);
            const int order = lastDir ? CompareDirRecords(lastDir, d) : -1;
            if (order > 0) t.dirsOrdered = false;
            if (order != 0) runs.push_back(t.dirs.size());
            t.dirs.push_back(DirPathOf(d) + " #" + std::to_string(d->RecordNumber()));
            lastDir = d;
        }
    SortRuns(t.dirs, runs);
    runs.clear();
    const FileRecord* lastFile = nullptr;
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            const int order = lastFile ? CompareFileRecords(lastFile, f) : -1;
            if (order > 0) t.filesOrdered = false;
            if (order != 0) runs.push_back(t.files.size());
            t.files.push_back(FilePathOf(f) + " #" + std::to_string(f->RecordNumber()));
            lastFile = f;
        }
    SortRuns(t.files, runs);
    for (uint32_t b = 0; b < DirKeyMap.BlockCount(); ++b)
        for (uint32_t s = DirKeyMap.BlockAt(b)->begin; s < DirKeyMap.BlockAt(b)->end; ++s) {
            const KeyEntry& e = DirKeyMap.BlockAt(b)->slots[s];
            if (!e.record) continue;  // a removed directory's key stays, holding nothing
            char key[16];
            std::snprintf(key, sizeof key, "%08x ", e.key);
            t.keys.push_back(key + DirPathOf(e.record));
        }
    return t;
}

inline std::string Describe(const IndexText& t) {
    std::string out;
    for (const auto& d : t.dirs) out += "  D " + d + "\n";
    for (const auto& f : t.files) out += "  F " + f + "\n";
    return out;
}

// The strongest oracle: the index as it is now must equal a fresh scan of
// the same volumes (mounted anew, so their journals' present ends bound the
// enumeration). Leaves the fresh scan's index in place.
inline void ExpectIndexEqualsFreshScan(const std::map<char, std::shared_ptr<MemoryVolume>>& volumes,
                                       const std::string& context = "") {
    const IndexText live = TakeIndexText();
    EXPECT_TRUE(live.dirsOrdered) << context;
    EXPECT_TRUE(live.filesOrdered) << context;
    StopJournalMonitors();
    CloseVolumes();
    DropLoadedRecords();
    ForgetPendingDirRenames();
    ExtensionTable.ResetToBuiltIns();
    for (const auto& [letter, volume] : volumes) Mount(letter, volume);
    ScanVolumes();
    const IndexText fresh = TakeIndexText();
    EXPECT_EQ(live.dirs, fresh.dirs) << context << "\nlive:\n" << Describe(live) << "fresh:\n" << Describe(fresh);
    EXPECT_EQ(live.files, fresh.files) << context << "\nlive:\n" << Describe(live) << "fresh:\n" << Describe(fresh);
    EXPECT_EQ(live.keys, fresh.keys) << context;
}

// Every path of the index, directories ending in "\".
inline std::vector<std::string> AllPaths() {
    const IndexText t = TakeIndexText();
    std::vector<std::string> out;
    for (const auto& line : t.dirs) out.push_back(line.substr(0, line.rfind(" #")));
    for (const auto& line : t.files) out.push_back(line.substr(0, line.rfind(" #")));
    std::sort(out.begin(), out.end());
    return out;
}

inline bool HasPath(const std::string& path) {
    const auto all = AllPaths();
    return std::binary_search(all.begin(), all.end(), path);
}

// Collects error boxes and status texts for a test.
struct MessageLog {
    std::mutex mutex;
    std::vector<std::string> errors, statuses;
    // Starts a fresh log.
    void Install() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            errors.clear();
            statuses.clear();
        }
        SetErrorSink([this](const std::string& t) {
            std::lock_guard<std::mutex> lock(mutex);
            errors.push_back(t);
        });
        SetStatusSink([this](const std::string& t) {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.push_back(t);
        });
    }
    static void Remove() {
        SetErrorSink(nullptr);
        SetStatusSink(nullptr);
    }
    std::vector<std::string> Errors() {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }
    std::vector<std::string> Statuses() {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses;
    }
};

// A suite over in-memory volumes: every test starts from an empty index
// and logs the messages it causes.
class VolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEverything();
        log.Install();
    }
    void TearDown() override {
        MessageLog::Remove();
        ResetEverything();
    }

    // Mounts and scans: the state a saved index is in when it is loaded.
    void Start(const std::map<char, std::shared_ptr<MemoryVolume>>& v) {
        volumes = v;
        for (const auto& [letter, volume] : volumes) Mount(letter, volume);
        ScanVolumes();
    }

    std::map<char, std::shared_ptr<MemoryVolume>> volumes;
    MessageLog log;
};

}  // namespace journal_test

// The journal monitors over in-memory volumes, with the cycle's pause cut to
// a few milliseconds: changes reach the index and the shown results, stops
// are prompt and never deadlock with the index save, errors are shown once
// per error state, and journals that lost changes (deleted, re-created,
// records dropped) lead to a rebuild of the volume instead of a silently
// wrong index. Every wait is for a condition; no result depends on timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "app/common/index_volumes.h"
#include "app/common/result_rows.h"
#include "app/tests/saved_index_restart.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "journal/journal_reader.h"
#include "journal/tests/journal_fixture.h"
#include "journal/tests/volume_changes.h"

namespace {

using namespace journal_test;
using Clock = std::chrono::steady_clock;

// Waits for a condition; false if it never came (the test then fails on
// what it expected, not on how long it took).
template <typename Condition>
bool WaitUntil(Condition condition, int seconds = 120) {
    const auto giveUp = Clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int64_t SlotNextUsn(int volumeIndex) {
    std::lock_guard<std::recursive_mutex> lock(IndexLock);
    return VolumeSlots[volumeIndex].nextUsn;
}

uint64_t SlotJournalId(int volumeIndex) {
    std::lock_guard<std::recursive_mutex> lock(IndexLock);
    return VolumeSlots[volumeIndex].journalId;
}

class JournalMonitorTest : public VolumesTest {
protected:
    void SetUp() override {
        VolumesTest::SetUp();
        SetJournalMonitorPause(2, 3);
    }
    void TearDown() override {
        StopJournalMonitors();
        SetJournalMonitorPause(1000, 1000);
        VolumesTest::TearDown();
    }

    // Mounted, scanned and searchable, as the start-up worker leaves it.
    void Start(const std::map<char, std::shared_ptr<MemoryVolume>>& v) {
        VolumesTest::Start(v);
        IndexReady = 1;
    }

    // Ends the changes with one the readers see, and waits until the
    // monitor has applied everything up to it.
    bool Drained(char letter) {
        MemoryVolume& v = *volumes.at(letter);
        v.MakeFile(MemoryVolume::RootReference(), u"marker-" + std::u16string(1, char16_t(u'0' + marker++ % 10)));
        UsnJournalData journal{};
        if (v.QueryUsnJournal(journal) != 0) return false;
        return WaitUntil([&] { return SlotNextUsn(letter - 'A') >= journal.nextUsn; });
    }

    int marker = 0;
};

TEST_F(JournalMonitorTest, ChangesReachTheIndex) {
    auto c = std::make_shared<MemoryVolume>();
    auto d = std::make_shared<MemoryVolume>();
    VolumeChanges onC(c, 11), onD(d, 12);
    onC.Steps(40);
    Start({{'C', c}, {'D', d}});
    EXPECT_EQ(StartJournalMonitors(), 2);
    for (int round = 0; round < 5; ++round) {
        onC.Steps(80);
        onD.Steps(40);
        ASSERT_TRUE(Drained('C'));
        ASSERT_TRUE(Drained('D'));
    }
    StopJournalMonitors();
    EXPECT_EQ(RunningJournalMonitorCount(), 0);
    EXPECT_TRUE(log.Errors().empty());
    ExpectIndexEqualsFreshScan(volumes);
}

TEST_F(JournalMonitorTest, OnlyIndexedVolumesGetAMonitorAndAStaleIndexNone) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    StaleIndexInUse = 1;
    EXPECT_EQ(StartJournalMonitors(), 0);
    StaleIndexInUse = 0;
    EXPECT_EQ(StartJournalMonitors(), 1);
    EXPECT_NE(VolumeSlots[2].monitorThread, nullptr);
    EXPECT_EQ(VolumeSlots[3].monitorThread, nullptr);
    EXPECT_EQ(StartJournalMonitors(), 1);  // one per volume, however often asked
    StopJournalMonitors();
    EXPECT_EQ(VolumeSlots[2].monitorThread, nullptr);
    StopJournalMonitors();  // again: nothing to do
}

// Changes outside the reason mask give replies of the cursor alone; the
// monitor's position moves past them all the same, so a trim of the journal
// that drops only those records is no loss: no error box, no rebuild.
TEST_F(JournalMonitorTest, QuietStretchMovesThePositionAndATrimLosesNothing) {
    MemoryVolumeOptions small;
    small.journalMaximumSize = 0x2000;  // trims at 12 KiB, 4 KiB at a time
    small.journalAllocationDelta = 0x1000;
    auto c = std::make_shared<MemoryVolume>(small);
    const uint64_t f = c->MakeFile(MemoryVolume::RootReference(), u"a.txt");
    Start({{'C', c}});
    const int64_t start = SlotNextUsn(2);
    StartJournalMonitors();
    UsnJournalData journal{};
    for (uint64_t size = 1; c->QueryUsnJournal(journal) == 0 && journal.nextUsn - start < 0x2800; ++size)
        c->SetDataSize(f, size);
    // Two reads more: the first of them began after the stretch, and the
    // monitor kept its answer before the second.
    const uint32_t reads = c->CallCount(VolumeControl::kReadJournal);
    ASSERT_TRUE(WaitUntil([&] { return c->CallCount(VolumeControl::kReadJournal) >= reads + 2; }));
    EXPECT_EQ(SlotNextUsn(2), journal.nextUsn);
    for (uint64_t size = 1; c->QueryUsnJournal(journal) == 0 && journal.firstUsn <= start; ++size)
        c->SetAttributes(f, size % 2 ? kFileAttributeHidden : kFileAttributeNormal);
    ASSERT_TRUE(Drained('C'));
    StopJournalMonitors();
    EXPECT_TRUE(log.Errors().empty());
    const auto statuses = log.Statuses();
    EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "C 盘已重新扫描"), statuses.end());
    ExpectIndexEqualsFreshScan(volumes);
}

// A stop wakes the monitor in its pause: with a pause far longer than the
// test, it never gets to its first read.
TEST_F(JournalMonitorTest, StopEndsThePauseAtOnce) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    SetJournalMonitorPause(600000, 1);
    StartJournalMonitors();
    StopJournalMonitors();
    EXPECT_EQ(c->CallCount(VolumeControl::kReadJournal), 0u);
    EXPECT_EQ(RunningJournalMonitorCount(), 0);
}

// The save holds IndexLock and stops the monitors: no deadlock, and what it
// saved (index and positions) agrees, which a later load and catch-up show.
TEST_F(JournalMonitorTest, SaveStopsMonitorsAndItsPositionsAgreeWithItsIndex) {
    const std::filesystem::path folder = std::filesystem::path(LUMIDEX_BINARY_DIR) / "journal-monitor-save";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SetIndexFolder(folder.string());
    auto c = std::make_shared<MemoryVolume>();
    VolumeChanges changes(c, 13);
    changes.Steps(50);
    Start({{'C', c}});
    // Changes keep coming while the save stops the monitor, but the writer
    // never runs more than a few hundred replies ahead of what the monitor
    // applied: however long a loaded machine makes the monitor or the save
    // take, the journal stays far below its maximum size (dropped records
    // would make the saved index stale) and the volume stays small.
    constexpr int64_t kWriterLead = 1 << 20;
    std::atomic<int64_t> applied{SlotNextUsn(2)};
    SetJournalBatchObserver([&applied](int, int64_t nextUsn) { applied = nextUsn; });
    StartJournalMonitors();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        VolumeChanges more(c, 14);
        UsnJournalData journal{};
        while (!stop && c->QueryUsnJournal(journal) == 0) {
            if (journal.nextUsn - applied.load() > kWriterLead)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            else
                more.Step();
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return c->CallCount(VolumeControl::kReadJournal) > 20; }));
    SaveIndex();  // stops the monitors, holding IndexLock
    EXPECT_EQ(RunningJournalMonitorCount(), 0);
    stop = true;
    writer.join();
    SetJournalBatchObserver(nullptr);

    // A new run: discovery's view of the volume, the saved index, the catch-up.
    ASSERT_EQ(RestartFromSavedIndex('C', c), 1) << IndexLoadOutcomeText(LastIndexLoadOutcome());
    CatchUpJournals();
    ExpectIndexEqualsFreshScan(volumes);
    SetIndexFolder("");
    std::filesystem::remove_all(folder);
}

// A monitor waiting for IndexLock while another thread holds it (the save,
// the filter pass) can be stopped, and applies nothing afterwards.
TEST_F(JournalMonitorTest, StopWhileIndexLockIsHeldElsewhere) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    StartJournalMonitors();
    // The monitor takes IndexLock once at its start, for its position: let
    // it get past that and reading first.
    ASSERT_TRUE(WaitUntil([&] { return c->CallCount(VolumeControl::kReadJournal) >= 1; }));
    const IndexText before = TakeIndexText();
    {
        std::lock_guard<std::recursive_mutex> lock(IndexLock);
        const int64_t position = VolumeSlots[2].nextUsn;
        const uint32_t reads = c->CallCount(VolumeControl::kReadJournal);
        c->MakeFile(MemoryVolume::RootReference(), u"waiting.txt");
        // Reads go on outside the lock; the first one after the change finds
        // the file and then waits for IndexLock.
        ASSERT_TRUE(WaitUntil([&] { return c->CallCount(VolumeControl::kReadJournal) >= reads + 1; }));
        StopJournalMonitors();
        EXPECT_EQ(VolumeSlots[2].nextUsn, position);
    }
    EXPECT_EQ(TakeIndexText(), before);
}

// The monitor never runs the search and never waits on the window: it only
// asks for a refresh, and the window thread (this one) runs it.
TEST_F(JournalMonitorTest, ChangeToResultGoesThroughTheWindowThread) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    TestWindow window;
    window.shown = &JournalMonitors.Shown();
    window.SearchFor(u"latencyprobe");
    std::mutex mutex;
    std::condition_variable posted;
    bool due = false;
    window.shown->SetNotifier([&] {
        std::lock_guard<std::mutex> lock(mutex);
        due = true;
        posted.notify_all();
    });
    StartJournalMonitors();
    const uint64_t root = MemoryVolume::RootReference();
    for (int i = 0; i < 20; ++i) {
        c->MakeFile(root, u"latencyprobe" + std::u16string(1, char16_t(u'a' + i)) + u".txt");
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(120), [&] { return due; }));
            due = false;
        }
        // The monitor only asked: the shown results are those of the last
        // run on this thread until it runs again.
        EXPECT_EQ(FileResults.GetCount(), uint32_t(i));
        ASSERT_TRUE(window.RunPendingRefresh());
        EXPECT_EQ(FileResults.GetCount(), uint32_t(i + 1));
    }
    StopJournalMonitors();
    EXPECT_EQ(window.countCalls, 21);  // the first search and one per change, all on this thread
    window.shown->SetNotifier(nullptr);
}

// A lasting error is shown once, not every cycle; shown again only after
// reads worked in between.
TEST_F(JournalMonitorTest, LastingErrorIsShownOncePerErrorState) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    for (uint32_t n = 1; n <= 6; ++n) c->Faults().FailCall(VolumeControl::kReadJournal, n, kErrorInvalidParameter);
    c->Faults().FailFrom(VolumeControl::kReadJournal, 12, kErrorInvalidParameter);
    StartJournalMonitors();
    ASSERT_TRUE(WaitUntil([&] { return c->CallCount(VolumeControl::kReadJournal) >= 40; }));
    StopJournalMonitors();
    const std::string first = "C 线程 FSCTL_READ_USN_JOURNAL 错误87";
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{first, "ERROR_INVALID_PARAMETER", first, "ERROR_INVALID_PARAMETER"}));
}

// The device goes away (every call fails) and comes back: shown once, the
// monitor keeps going, and then applies what it could not read meanwhile.
TEST_F(JournalMonitorTest, VolumeThatDisappearsAndComesBack) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    for (uint32_t n = 1; n <= 15; ++n) {
        c->Faults().FailCall(VolumeControl::kReadJournal, n, kErrorInvalidHandle);
        c->Faults().FailCall(VolumeControl::kQueryJournal, n, kErrorInvalidHandle);
    }
    c->MakeFile(MemoryVolume::RootReference(), u"while-away.txt");
    StartJournalMonitors();
    ASSERT_TRUE(WaitUntil([&] { return HasPath("C:\\while-away.txt"); }));
    EXPECT_GE(c->CallCount(VolumeControl::kReadJournal), 16u);
    EXPECT_EQ(log.Errors(), (std::vector<std::string>{"C 线程 FSCTL_READ_USN_JOURNAL 错误6", "ERROR_UNKNOWN"}));
    ASSERT_TRUE(Drained('C'));
    StopJournalMonitors();
    ExpectIndexEqualsFreshScan(volumes);
}

// A volume gone for good: the monitor reports it once and stops when asked.
TEST_F(JournalMonitorTest, VolumeGoneForGood) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    c->Faults().FailFrom(VolumeControl::kReadJournal, 1, kErrorInvalidHandle);
    c->Faults().FailFrom(VolumeControl::kQueryJournal, 1, kErrorInvalidHandle);
    c->Faults().FailFrom(VolumeControl::kEnumUsnData, 1, kErrorInvalidHandle);
    const IndexText before = TakeIndexText();
    StartJournalMonitors();
    ASSERT_TRUE(WaitUntil([&] { return c->CallCount(VolumeControl::kReadJournal) >= 30; }));
    StopJournalMonitors();
    EXPECT_EQ(log.Errors().size(), 2u);
    EXPECT_EQ(TakeIndexText(), before);
}

// Journals that lost changes: the monitor repairs what it must, rebuilds the
// volume, tells the user, and reads on in the journal as it now is.
TEST_F(JournalMonitorTest, LostChangesRebuildTheVolume) {
    struct Case {
        const char* what;
        std::function<void(MemoryVolume&)> lose;  // before the monitor starts
        uint32_t error;
        bool recreated;  // 32 MiB / 4 MiB asked for
    };
    const Case cases[] = {
        {"deletion under way (1178)",
         [](MemoryVolume& v) {
             v.BeginJournalDeletion();
             v.MakeFile(MemoryVolume::RootReference(), u"during-deletion.txt");
         },
         kErrorJournalDeleteInProgress, true},
        {"journal gone (1179)",
         [](MemoryVolume& v) {
             v.BeginJournalDeletion();
             v.FinishJournalDeletion();
             v.MakeFile(MemoryVolume::RootReference(), u"no-journal.txt");
         },
         kErrorJournalNotActive, true},
        {"records dropped (1181)",
         [](MemoryVolume& v) {
             v.CreateUsnJournal({0x2000, 0x1000});
             VolumeChanges more(std::shared_ptr<MemoryVolume>(&v, [](MemoryVolume*) {}), 15);
             more.Steps(300);
         },
         kErrorJournalEntryDeleted, false},
        {"another journal's id",
         [](MemoryVolume& v) {
             v.BeginJournalDeletion();
             v.FinishJournalDeletion();
             v.CreateUsnJournal({0x800000, 0x100000});
             v.MakeFile(MemoryVolume::RootReference(), u"new-journal.txt");
         },
         kErrorInvalidParameter, false},
    };
    for (const Case& c : cases) {
        ResetEverything();
        log.Install();
        auto v = std::make_shared<MemoryVolume>();
        VolumeChanges changes(v, 16);
        changes.Steps(40);
        Start({{'C', v}});
        const uint64_t oldId = SlotJournalId(2);
        changes.Steps(20);
        c.lose(*v);
        StartJournalMonitors();
        ASSERT_TRUE(WaitUntil([&] {
            const auto s = log.Statuses();
            return std::find(s.begin(), s.end(), "C 盘已重新扫描") != s.end();
        })) << c.what;
        if (c.recreated) {
            EXPECT_EQ(v->LastCreateRequest().maximumSize, 0x2000000u) << c.what;
            EXPECT_EQ(v->LastCreateRequest().allocationDelta, 0x400000u) << c.what;
            EXPECT_NE(SlotJournalId(2), oldId) << c.what;
        }
        UsnJournalData journal{};
        ASSERT_EQ(v->QueryUsnJournal(journal), 0u) << c.what;
        EXPECT_EQ(SlotJournalId(2), journal.usnJournalId) << c.what;
        const auto errors = log.Errors();
        ASSERT_GE(errors.size(), 2u) << c.what;
        EXPECT_EQ(errors[0], "C 线程 FSCTL_READ_USN_JOURNAL 错误" + std::to_string(c.error)) << c.what;
        EXPECT_EQ(errors[1], JournalErrorName(c.error)) << c.what;
        // Reading goes on in the journal as it now is.
        changes.Steps(30);
        ASSERT_TRUE(Drained('C')) << c.what;
        StopJournalMonitors();
        ExpectIndexEqualsFreshScan(volumes, c.what);
    }
}

// A damaged reply: the records before the damage are applied, the next read
// starts just behind them; nothing is lost or applied twice.
TEST_F(JournalMonitorTest, CorruptReplyLosesNothing) {
    auto c = std::make_shared<MemoryVolume>();
    VolumeChanges changes(c, 17);
    changes.Steps(30);
    Start({{'C', c}});
    changes.Steps(120);
    c->Faults().MutateReply(VolumeControl::kReadJournal, 1, CorruptRecord(4, RecordCorruption::kLengthNotAligned));
    c->Faults().TruncateReply(VolumeControl::kReadJournal, 3, 200);
    StartJournalMonitors();
    ASSERT_TRUE(Drained('C'));
    StopJournalMonitors();
    EXPECT_TRUE(log.Errors().empty());
    ExpectIndexEqualsFreshScan(volumes);
}

// Closing while a monitor's error box is open: the box blocks only the
// monitor, and the stop does not wait for the user to close it.
TEST_F(JournalMonitorTest, StopDoesNotWaitForAnOpenErrorBox) {
    auto c = std::make_shared<MemoryVolume>();
    Start({{'C', c}});
    c->Faults().FailFrom(VolumeControl::kReadJournal, 1, kErrorInvalidFunction);
    struct Box {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false, closed = false;
        int shown = 0;
    };
    auto box = std::make_shared<Box>();
    SetErrorSink([box](const std::string&) {
        std::unique_lock<std::mutex> lock(box->mutex);
        ++box->shown;
        if (box->shown > 1) return;  // only the first box waits for the user
        box->open = true;
        box->changed.notify_all();
        box->changed.wait(lock, [&] { return box->closed; });
    });
    StartJournalMonitors();
    {
        std::unique_lock<std::mutex> lock(box->mutex);
        ASSERT_TRUE(box->changed.wait_for(lock, std::chrono::seconds(120), [&] { return box->open; }));
    }
    StopJournalMonitors();  // returns with the box still open
    EXPECT_EQ(RunningJournalMonitorCount(), 0);
    const uint32_t reads = c->CallCount(VolumeControl::kReadJournal);
    {
        std::lock_guard<std::mutex> lock(box->mutex);
        box->closed = true;
    }
    box->changed.notify_all();
    // The monitor shows its second box and ends, touching the volume no more.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(box->mutex);
        return box->shown == 2;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c->CallCount(VolumeControl::kReadJournal), reads);
    SetErrorSink(nullptr);
}

// What the result list shows: every row's directory and name.
std::vector<std::string> ShownRows() {
    auto row = std::make_unique<RowCache>();
    std::vector<std::string> out;
    for (uint32_t r = 0; r < ResultRowCount(); ++r) {
        LoadRowNames(*row, r);
        out.push_back(Utf16ToUtf8(std::u16string(row->path, size_t(row->pathLength)) +
                                  std::u16string(row->name, size_t(row->nameLength))));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Monitors on three volumes that change quickly while this thread does what
// the window does: types queries, runs the searches the monitors ask for and
// reads the rows. Under TSan: no race and no deadlock. Afterwards nothing is
// lost: the index, and what the list shows, equal those of a fresh scan.
TEST_F(JournalMonitorTest, ConcurrentChangesWhileTheWindowTypesAndReads) {
    std::map<char, std::shared_ptr<MemoryVolume>> v;
    uint32_t seed = 21;
    for (char letter : {'C', 'D', 'E'}) {
        v[letter] = std::make_shared<MemoryVolume>();
        VolumeChanges(v[letter], seed++).Steps(60);
    }
    Start(v);
    static const char16_t* const kQueries[] = {u"rep", u"a", u"*port*", u"数据", u"x?", u"b a", u"*.txt", u"docs"};
    size_t typed = 0;  // read and written on this thread only
    TestWindow window;
    window.shown = &JournalMonitors.Shown();
    std::atomic<int> posted{0}, redraws{0};
    window.shown->SetNotifier([&posted] { ++posted; });
    SetResultRedrawer([&redraws](int, int) { ++redraws; });
    ASSERT_EQ(StartJournalMonitors(), 3);

    std::atomic<int> writing{3};
    std::vector<std::thread> writers;
    for (auto& [letter, volume] : v)
        writers.emplace_back([volume = volume, s = seed++, &writing] {
            VolumeChanges changes(volume, s);
            changes.Steps(1500);
            --writing;
        });
    int keystrokes = 0;
    while (writing > 0) {
        ++typed;
        ++keystrokes;
        window.SearchFor(kQueries[typed % std::size(kQueries)]);
        for (int k = 0; k < 4; ++k) {
            window.RunPendingRefresh();
            const uint32_t rows = std::min<uint32_t>(ResultRowCount(), 300);
            auto row = std::make_unique<RowCache>();
            for (uint32_t r = 0; r < rows; ++r) {
                LoadRowNames(*row, r);
                ASSERT_NE(row->kind, RowKind::None) << r;
            }
            for (uint32_t i = 1; i < FileResults.GetCount(); ++i)
                ASSERT_LE(CompareFileRecords(static_cast<FileRecord*>(FileResults.GetAt(i - 1)),
                                             static_cast<FileRecord*>(FileResults.GetAt(i))),
                          0);
        }
    }
    for (auto& w : writers) w.join();
    for (char letter : {'C', 'D', 'E'}) ASSERT_TRUE(Drained(letter)) << letter;
    StopJournalMonitors();
    EXPECT_GT(keystrokes, 0);
    EXPECT_GT(posted.load(), 0);   // changed names matched the queries
    EXPECT_GT(redraws.load(), 0);  // directories were moved
    EXPECT_TRUE(log.Errors().empty());

    window.session.forceRefresh = true;
    window.SearchFor(kQueries[0]);
    window.session.forceRefresh = false;
    const std::vector<std::string> live = ShownRows();
    EXPECT_FALSE(live.empty());
    ExpectIndexEqualsFreshScan(volumes);
    window.session.forceRefresh = true;
    window.SearchFor(kQueries[0]);
    window.session.forceRefresh = false;
    EXPECT_EQ(live, ShownRows());
    window.shown->SetNotifier(nullptr);
    SetResultRedrawer(nullptr);
}

}  // namespace

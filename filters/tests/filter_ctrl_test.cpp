// The result filters: the panel's checks and their messages, the exact
// comparisons at their boundaries, and the filter pass over the result
// vectors (in-place compaction, suspension of searching).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "filters/filter_ctrl.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "platform/local_time.h"
#include "platform/messages.h"
#include "platform/ntfs_controls.h"
#include "search/result_vector.h"

namespace {

// Drives the result filters the way the panel does: set the filters that are on, fill in a
// FilterPanel, then validate or apply it and read back the notice. Comparisons are checked through
// Matches on single values, and the whole pass through Apply on the global result vectors, with a
// map of made-up details in place of a disk. The vectors and IndexReady are shared by the whole
// process, so the fixture sets them up before each test and clears them after. The local-time
// tests change the TZ variable and put UTC back when they finish.
constexpr uint64_t kDay = 86400 * kFileTimeSecond;

// Fills in the fields without checking them, so days that do not exist, such as 29 February 2023,
// can be handed to the code under test.
LocalTime Date(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    LocalTime t;
    t.year = y;
    t.month = m;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

// The filter's idea of now. The checks for future dates depend on it: 16 June 2024 is refused as a
// start, while 15 June at 23:59 is accepted.
LocalTime FixedToday() { return Date(2024, 6, 15, 13, 30); }

// Every test starts from a filter with nothing on, the clock fixed and an
// index that is ready, with one file in the results (the size filter wants
// one), and reads the notice each check hands back for the message box.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The date bounds are local midnights, so the zone has to be fixed for the expected values
        // to hold on every machine. tzset makes the C library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        filter.SetClock(FixedToday);
        IndexReady = 1;
        DirResults.RemoveAll();
        FileResults.RemoveAll();
        // Only the address counts, as something that makes the file count 1. It is not a file
        // record, so a test that lets a pass run has to empty the vector first.
        FileResults.Add(&dummy);
    }
    // The vectors outlive the fixture, and FileResults may still hold the address of `dummy`,
    // which dies with it.
    void TearDown() override {
        DirResults.RemoveAll();
        FileResults.RemoveAll();
        IndexReady = 0;
    }
    int Validate(const FilterPanel& panel) { return filter.Validate(panel, notice); }
    int Apply(const FilterPanel& panel) { return filter.Apply(panel, notice); }
    // Joins caption and text into one string, and gives an empty string when there is no notice,
    // so a case can state "accepted" and "refused with this message" in a single field.
    std::string LastBox() const { return notice.Empty() ? "" : notice.caption + "|" + notice.text; }

    CFilterCtrl filter;
    PanelNotice notice;
    int dummy = 0;
};

}  // namespace

TEST(SizeNumber, ReadAsTheDialogItemConversionReadsIt) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // The whole text has to be one unsigned 32-bit number. Spaces around it are allowed, spaces
    // inside it, signs and trailing letters are not. 4294967295 is the largest value accepted, and
    // one more is refused rather than wrapped to 0.
    const Case cases[] = {
        {"0", true, 0},           {"12", true, 12},         {"  12  ", true, 12}, {"4294967295", true, 4294967295u},
        {"4294967296", false, 0}, {"99999999999", false, 0}, {"", false, 0},      {"   ", false, 0},
        {"abc", false, 0},        {"12abc", false, 0},       {"-1", false, 0},    {"+1", false, 0},
        {"1 2", false, 0},        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 77;
        EXPECT_EQ(ParseSizeNumber(c.text, value), c.ok);
        // The value is checked only on success; what a refused text leaves in it is not laid down
        // here.
        if (c.ok) EXPECT_EQ(value, c.value);
    }
}

// The bound is the number shifted by its unit: "1" in megabytes is 1 << 20 = 1048576, and the
// largest number in gigabytes, 4294967295 << 30, still fits in 64 bits.
TEST_F(FilterTest, SizePanelIsReadInBytesAndItsRefusalsAreShown) {
    struct Case {
        const char* text;
        int compare, unit;
        bool valid;
        uint64_t bound;
        // The comparison the filter ends up with, which can differ from the one asked for. As no
        // size is below 0, "at most 0" is stored as "equal to 0", and "less than 0" is refused
        // because nothing could match.
        int compareAfter;
        const char* box;
    };
    const Case cases[] = {
        {"1", kSizeGreaterOrEqual, kUnitMegabytes, true, 1048576, kSizeGreaterOrEqual, ""},
        {"1", kSizeEqual, kUnitKilobytes, true, 1024, kSizeEqual, ""},
        {"3", kSizeLess, kUnitGigabytes, true, 3ull << 30, kSizeLess, ""},
        {"4294967295", kSizeGreater, kUnitGigabytes, true, 4294967295ull << 30, kSizeGreater, ""},
        {"7", kSizeLessOrEqual, kUnitBytes, true, 7, kSizeLessOrEqual, ""},
        {"0", kSizeLessOrEqual, kUnitKilobytes, true, 0, kSizeEqual, ""},  // "≤ 0" is "= 0"
        {"0", kSizeLess, kUnitBytes, false, 0, 0, "错误|不存在小于0的文件"},
        {"x1", kSizeEqual, kUnitBytes, false, 0, 0, "错误|指定的文件大小数无效"},
        {"", kSizeEqual, kUnitBytes, false, 0, 0, "错误|指定的文件大小数无效"},
    };
    filter.SetSizeFilter(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        notice = PanelNotice{};
        FilterPanel panel;
        panel.sizeText = c.text;
        panel.sizeCompare = c.compare;
        panel.sizeUnit = c.unit;
        EXPECT_EQ(Validate(panel) != 0, c.valid);
        if (c.valid) {
            EXPECT_TRUE(notice.Empty());
            EXPECT_EQ(filter.sizeBound, c.bound);
            EXPECT_EQ(filter.sizeCompare, c.compareAfter);
        } else {
            EXPECT_EQ(LastBox(), c.box);
        }
    }
}

// The size filter needs at least one file in the results, since folders do not pass it. Having
// none is reported as information and not as an error, but the check still returns 0 and no pass
// would run.
TEST_F(FilterTest, SizeFilterWithoutFilesIsANotice) {
    FileResults.RemoveAll();
    filter.SetSizeFilter(true);
    EXPECT_EQ(Validate(FilterPanel{}), 0);
    ASSERT_FALSE(notice.Empty());
    EXPECT_EQ(notice.caption, "提示");
    EXPECT_EQ(notice.icon, MessageIcon::kInformation);
    EXPECT_EQ(notice.text, "当前结果中没有文件(非文件夹)数为0");
}

TEST_F(FilterTest, SizeComparisonsAtTheBound) {
    filter.SetSizeFilter(true);
    // With "1" megabyte the three sizes tried are 1048575, 1048576 and 1048577. Each row below
    // lists their results in that order, so the middle column shows whether the comparison
    // includes the bound.
    const uint64_t bound = 1048576;
    // sizes bound - 1, bound, bound + 1 against each comparison
    const std::map<int, std::vector<int>> expected = {
        {kSizeEqual, {0, 1, 0}},          {kSizeGreater, {0, 0, 1}},      {kSizeLess, {1, 0, 0}},
        {kSizeGreaterOrEqual, {0, 1, 1}}, {kSizeLessOrEqual, {1, 1, 0}},
    };
    for (const auto& [compare, passes] : expected) {
        FilterPanel panel;
        panel.sizeText = "1";
        panel.sizeUnit = kUnitMegabytes;
        panel.sizeCompare = compare;
        ASSERT_TRUE(Validate(panel));
        for (int i = 0; i < 3; ++i) {
            const uint64_t size = bound - 1 + uint64_t(i);
            // Only the size filter is on, so the times and the attributes may be passed as null; a
            // value is needed only for a filter that is on.
            EXPECT_EQ(filter.Matches(nullptr, nullptr, nullptr, &size, nullptr), passes[size_t(i)])
                << "compare " << compare << " size " << size;
        }
    }
    // Sizes beyond 32 bits compare as 64-bit numbers.
    FilterPanel big;
    big.sizeText = "4";
    big.sizeUnit = kUnitGigabytes;
    big.sizeCompare = kSizeGreater;
    ASSERT_TRUE(Validate(big));
    // 5 GiB cut down to 32 bits would be 1 GiB and fall below the bound. Exactly 4 GiB must fail,
    // because the comparison is strictly greater.
    const uint64_t fiveGiB = 5ull << 30, fourGiB = 4ull << 30;
    EXPECT_EQ(filter.Matches(nullptr, nullptr, nullptr, &fiveGiB, nullptr), 1);
    EXPECT_EQ(filter.Matches(nullptr, nullptr, nullptr, &fourGiB, nullptr), 0);
}

TEST_F(FilterTest, DateRelationsAtTheFirstAndLastSecondOfADay) {
    filter.SetDateFilter(true);
    struct Case {
        const char* what;
        int relation;
        LocalTime from, to;
        int64_t offsetSeconds;  // from the start of `from`
        int passes;
    };
    const LocalTime day = Date(2024, 3, 10);
    const LocalTime nextDay = Date(2024, 3, 11);
    // "After" includes its bound, "before" excludes it, and "between" takes the start but not the
    // end. A whole day is therefore written as from that midnight to the next: 86399 seconds in
    // still passes, 86400 does not. Equal bounds are accepted and match nothing.
    const Case cases[] = {
        {"after: last second of the day before", kDateAfter, day, {}, -1, 0},
        {"after: the bound itself", kDateAfter, day, {}, 0, 1},
        {"before: last second of the day before", kDateBefore, day, {}, -1, 1},
        {"before: the bound itself", kDateBefore, day, {}, 0, 0},
        {"between: the start", kDateBetween, day, nextDay, 0, 1},
        {"between: the last second of the day", kDateBetween, day, nextDay, 86399, 1},
        {"between: the end", kDateBetween, day, nextDay, 86400, 0},
        {"between: before the start", kDateBetween, day, nextDay, -1, 0},
        {"before 1970", kDateAfter, Date(1950, 6, 1), {}, 0, 1},
        {"before 1970, a second early", kDateAfter, Date(1950, 6, 1), {}, -1, 0},
        {"after 2038, before", kDateBefore, Date(2100, 1, 1), {}, -1, 1},
        {"after 2038, at", kDateBefore, Date(2100, 1, 1), {}, 0, 0},
        {"equal bounds hold nothing", kDateBetween, day, day, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterPanel panel;
        panel.dateKind = kDateModified;
        panel.dateRelation = c.relation;
        // The panel has a separate date field for each relation. Filling all of them with the same
        // date lets one loop serve every case.
        panel.afterDate = panel.beforeDate = panel.betweenFrom = c.from;
        panel.betweenTo = c.to;
        ASSERT_TRUE(Validate(panel));
        uint64_t bound;
        ASSERT_TRUE(LocalToFileTime(c.from, bound));
        // dateFrom holds the bound for all three relations, including "before", where it is the
        // upper limit.
        EXPECT_EQ(filter.dateFrom, bound);
        // The sum is done in signed numbers because the offset can be negative. File times count
        // from 1601, so the bound in 1950 is a large positive number and one second less does not
        // wrap.
        const uint64_t t = uint64_t(int64_t(bound) + c.offsetSeconds * int64_t(kFileTimeSecond));
        const uint64_t other = 0;  // the other times are not looked at
        EXPECT_EQ(filter.Matches(&other, &other, &t, nullptr, nullptr), c.passes);
    }
}

TEST_F(FilterTest, TheDateKindNamesTheTimeTested) {
    filter.SetDateFilter(true);
    uint64_t created, modified, accessed;
    LocalToFileTime(Date(2020, 1, 1), created);
    LocalToFileTime(Date(2021, 1, 1), modified);
    LocalToFileTime(Date(2022, 1, 1), accessed);
    const int kinds[] = {kDateCreated, kDateModified, kDateAccessed};
    // The years below rely on the three kinds having the values 0, 1 and 2 in this order, which
    // makes 2020 + kind the year of the time that belongs to the kind.
    for (int kind : kinds) {
        FilterPanel panel;
        panel.dateKind = kind;
        panel.dateRelation = kDateBetween;
        panel.betweenFrom = Date(2020 + kind, 1, 1);
        panel.betweenTo = Date(2020 + kind, 1, 2);
        ASSERT_TRUE(Validate(panel));
        // Matches takes the access time before the modification time. All are plain pointers to
        // 64-bit numbers, so swapping two of them compiles without a warning and filters by the
        // wrong date.
        EXPECT_EQ(filter.Matches(&created, &accessed, &modified, nullptr, nullptr), 1) << kind;
        // An interval that holds none of the three times, to show that the match above was not
        // simply everything passing.
        panel.betweenFrom = Date(2019, 1, 1);
        panel.betweenTo = Date(2019, 1, 2);
        ASSERT_TRUE(Validate(panel));
        EXPECT_EQ(filter.Matches(&created, &accessed, &modified, nullptr, nullptr), 0) << kind;
    }
}

TEST_F(FilterTest, FutureStartsAndReversedIntervalsAreRefused) {
    filter.SetDateFilter(true);
    struct Case {
        const char* what;
        int relation;
        LocalTime from, to;
        const char* box;  // "" when accepted
    };
    // Only a start date is tested against today, and by the day alone: 23:59 on the 15th is later
    // than the fixed clock's 13:30 but still accepted. "Before" may name a future date, and so may
    // the end of an interval. A day that does not exist gets the same message as a reversed
    // interval.
    const Case cases[] = {
        {"after today", kDateAfter, Date(2024, 6, 16), {}, "错误|指定了一个未来时间！"},
        {"after: today, later in the day", kDateAfter, Date(2024, 6, 15, 23, 59), {}, ""},
        {"before a future date", kDateBefore, Date(2030, 1, 1), {}, ""},
        {"between from tomorrow", kDateBetween, Date(2024, 6, 16), Date(2024, 7, 1), "错误|指定了一个未来时间！"},
        {"between reversed", kDateBetween, Date(2024, 6, 1), Date(2024, 5, 1), "错误|指定的时间区间不合法！"},
        {"between equal", kDateBetween, Date(2024, 6, 1), Date(2024, 6, 1), ""},
        {"between ending in the future", kDateBetween, Date(2024, 6, 1), Date(2025, 6, 1), ""},
        {"no such day", kDateBefore, Date(2023, 2, 29), {}, "错误|指定的时间区间不合法！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notice = PanelNotice{};
        FilterPanel panel;
        panel.dateRelation = c.relation;
        panel.afterDate = panel.beforeDate = panel.betweenFrom = c.from;
        panel.betweenTo = c.to;
        // Acceptance and message are checked together: a refused panel has to say why, and an
        // accepted one has to say nothing.
        const bool accepted = Validate(panel) != 0;
        EXPECT_EQ(accepted, std::string(c.box).empty());
        EXPECT_EQ(LastBox(), c.box);
    }
}

TEST_F(FilterTest, AttributeChoices) {
    filter.SetAttributeFilter(true);
    const uint32_t plain = kFileAttributeArchive, hidden = kFileAttributeHidden, system = kFileAttributeSystem,
                   both = hidden | system;
    struct Case {
        bool normal, hidden, system;
        int plainPasses, hiddenPasses, systemPasses, bothPasses;
    };
    // "Normal" means neither hidden nor system, and the ticked boxes are joined by "or". A file
    // that is both hidden and system passes when either of those is ticked, but not when only
    // "normal" is.
    const Case cases[] = {
        {true, false, false, 1, 0, 0, 0},  {false, true, false, 0, 1, 0, 1}, {false, false, true, 0, 0, 1, 1},
        {false, true, true, 0, 1, 1, 1},   {true, true, false, 1, 1, 0, 1},  {true, true, true, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.normal) + std::to_string(c.hidden) + std::to_string(c.system));
        FilterPanel panel;
        panel.normal = c.normal;
        panel.hidden = c.hidden;
        panel.system = c.system;
        ASSERT_TRUE(Validate(panel));
        EXPECT_EQ(filter.Matches(nullptr, nullptr, nullptr, nullptr, &plain), c.plainPasses);
        EXPECT_EQ(filter.Matches(nullptr, nullptr, nullptr, nullptr, &hidden), c.hiddenPasses);
        EXPECT_EQ(filter.Matches(nullptr, nullptr, nullptr, nullptr, &system), c.systemPasses);
        EXPECT_EQ(filter.Matches(nullptr, nullptr, nullptr, nullptr, &both), c.bothPasses);
    }
    // The filter is on but none of its three boxes is ticked, which is an error. With the filter
    // itself off, the same panel is passed over in silence, as NothingTickedDoesNothing shows.
    EXPECT_EQ(Validate(FilterPanel{}), 0);
    EXPECT_EQ(LastBox(), "错误|必须指定一个过滤属性！");
}

// The fixture keeps one notice for all calls, so every check has to clear it first. Otherwise the
// valid panel after the refused one would show the old message again.
TEST_F(FilterTest, ANoticeIsTheLastChecksOwn) {
    filter.SetSizeFilter(true);
    FilterPanel refused;
    refused.sizeText = "x";
    FilterPanel valid;
    valid.sizeText = "2";
    EXPECT_EQ(Validate(refused), 0);
    EXPECT_EQ(LastBox(), "错误|指定的文件大小数无效");
    EXPECT_NE(Validate(valid), 0);
    EXPECT_TRUE(notice.Empty());
    EXPECT_EQ(Apply(refused), -1);
    EXPECT_FALSE(notice.Empty());
    IndexReady = 0;  // a press before the index is ready says nothing
    EXPECT_EQ(Apply(refused), -1);
    EXPECT_TRUE(notice.Empty());
}

// With no filter on there is nothing to apply and nothing to complain about. The results stay as
// they were and searching is not suspended.
TEST_F(FilterTest, NothingTickedDoesNothing) {
    EXPECT_EQ(Validate(FilterPanel{}), 0);
    EXPECT_TRUE(notice.Empty());
    EXPECT_EQ(Apply(FilterPanel{}), -1);
    EXPECT_EQ(IndexReady, 1);
    EXPECT_FALSE(filter.FilteredView());
    EXPECT_EQ(FileResults.GetCount(), 1u);
}

TEST(LocalTimeRules, EachDateUsesItsOwnOffset) {
    struct stat st;
    // Without the zone files the C library treats the name as UTC, and the differences expected
    // below would come out as 0.
    if (stat("/usr/share/zoneinfo/Europe/Berlin", &st) != 0) GTEST_SKIP() << "no time-zone data";
    // Sets the zone for the whole process and leaves it set, so whatever runs after the call works
    // in the zone of the last one.
    auto fileTimeIn = [](const char* zone, const LocalTime& t, uint64_t& fileTime) {
        setenv("TZ", zone, 1);
        tzset();
        return LocalToFileTime(t, fileTime);
    };
    struct Case {
        LocalTime date;
        uint64_t ahead;  // of UTC in Berlin
        const char* why;
    } cases[] = {
        {Date(2024, 1, 15), 3600 * kFileTimeSecond, "CET"},
        {Date(2024, 7, 15), 2 * 3600 * kFileTimeSecond, "CEST"},
        {Date(1950, 6, 1), 3600 * kFileTimeSecond, "no summer time in 1950"},
        {Date(2100, 7, 1), 2 * 3600 * kFileTimeSecond, "CEST far ahead"},
    };
    for (const Case& c : cases) {
        uint64_t berlin = 0, utc = 0;
        ASSERT_TRUE(fileTimeIn("Europe/Berlin", c.date, berlin)) << c.why;
        ASSERT_TRUE(fileTimeIn("UTC", c.date, utc)) << c.why;
        // The same midnight comes earlier in a zone ahead of UTC. 15 July 2024, 00:00 in Berlin,
        // is 14 July, 22:00 UTC, so UTC minus Berlin gives the two hours of summer time. Using
        // today's offset for every date would fail one of the 2024 cases.
        EXPECT_EQ(utc - berlin, c.ahead) << c.why;
    }
    // And back.
    uint64_t oldUtc = 0, summer = 0;
    // The order matters: the conversion for Berlin comes second, so Berlin is the zone in force
    // for both FileTimeToLocal calls below.
    ASSERT_TRUE(fileTimeIn("UTC", Date(1950, 6, 1), oldUtc));
    ASSERT_TRUE(fileTimeIn("Europe/Berlin", Date(2024, 7, 15), summer));
    LocalTime back;
    ASSERT_TRUE(FileTimeToLocal(summer, back));
    EXPECT_EQ(CompareDates(back, Date(2024, 7, 15)), 0);
    EXPECT_EQ(back.hour, 0);
    // This is 22:59:59.9999999 UTC on 31 May, and Berlin was one hour ahead, so the local clock
    // shows 23:59:59. The milliseconds are cut to 999; rounding them up would spill into the next
    // day.
    ASSERT_TRUE(FileTimeToLocal(oldUtc - kDay / 24 - 1, back));  // one hour and one tick before 1950-06-01 UTC
    EXPECT_EQ(back.day, 31);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.second, 59);
    EXPECT_EQ(back.milliseconds, 999);
    setenv("TZ", "UTC", 1);
    tzset();
}

// The day after, at its first second, across both changes of summer time
// and the end of a year; what a day's end is for the filter's bounds.
TEST(LocalTimeRules, StartOfNextDayIsTheNextLocalMidnight) {
    struct stat st;
    if (stat("/usr/share/zoneinfo/Europe/Berlin", &st) != 0) GTEST_SKIP() << "no time-zone data";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // Adding 24 hours is not enough. From midnight on 31 March it would reach 01:00 on 1 April,
    // and from midnight on 27 October only 23:00 of the same day.
    struct Case {
        LocalTime day;
        LocalTime next;
    } cases[] = {
        {Date(2024, 3, 30, 13, 30), Date(2024, 3, 31)},  // before a day of 23 hours
        {Date(2024, 3, 31, 23, 59, 59), Date(2024, 4, 1)},  // the day of 23 hours
        {Date(2024, 10, 27, 0, 0, 1), Date(2024, 10, 28)},  // the day of 25 hours
        {Date(2024, 12, 31, 12), Date(2025, 1, 1)},
        {Date(2024, 2, 28), Date(2024, 2, 29)},
    };
    for (const Case& c : cases) {
        const LocalTime next = StartOfNextDay(c.day);
        EXPECT_EQ(CompareDates(next, c.next), 0) << c.day.month << "-" << c.day.day;
        // None of the parts is expected to be negative, so the sum is 0 only when each of them is.
        EXPECT_EQ(next.hour + next.minute + next.second + next.milliseconds, 0);
    }
    LocalTime none = Date(2024, 2, 30);  // no such day
    uint64_t fileTime = 0;
    // The missing day must not turn into a real date such as 1 March; it stays one that the
    // conversion refuses.
    EXPECT_FALSE(LocalToFileTime(StartOfNextDay(none), fileTime));
    setenv("TZ", "UTC", 1);
    tzset();
}

namespace {

// Builds a folder record with a one-letter name in the shared pool, sized for exactly that name. A
// null parent makes it the root of its volume.
DirRecord* MakeDir(int volume, uint32_t number, const DirRecord* parent) {
    DirRecord* d = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(1)));
    const uint8_t name = 'd';
    InitDirWithParent(d, volume, number, parent, &name, 1, false);
    return d;
}

// There is no volume argument: a file's volume is found through its parents, so one made with a
// null parent belongs to none. FileRecordSize and InitFileWithParent have to get the same name
// length and the same 0 and -1, or the record would not fit its allocation.
FileRecord* MakeFile(uint32_t number, const DirRecord* parent) {
    FileRecord* f = reinterpret_cast<FileRecord*>(FilePool.Alloc(FileRecordSize(1, 0, -1)));
    const uint8_t name = 'f';
    InitFileWithParent(f, number, parent, &name, 1, false, 0, -1);
    return f;
}

// Details by record number; a number without an entry has no record.
struct FakeDetails {
    std::map<std::pair<int, uint32_t>, FileDetails> objects;
    int reads = 0;
    DetailsReader Reader() {
        // The function captures this object by address, so the filter must not run a pass after
        // the object has gone out of scope.
        return [this](int volume, uint32_t number, bool wantSize, FileDetails& out) {
            // Counted before the lookup, so requests for missing records are included.
            ++reads;
            auto it = objects.find({volume, number});
            if (it == objects.end()) return false;
            out = it->second;
            // Takes the size out again when it was not asked for. A filter that needs it without
            // saying so then fails the test instead of passing by luck.
            if (!wantSize) {
                out.hasSize = false;
                out.size = 0;
            }
            return true;
        };
    }
    void Add(int volume, uint32_t number, uint64_t size, uint32_t attributes, uint64_t modified = 0) {
        FileDetails d;
        d.hasTimes = d.hasAttributes = d.hasSize = true;
        d.size = size;
        d.attributes = attributes;
        d.creationTime = d.lastWriteTime = d.lastAccessTime = modified;
        objects[{volume, number}] = d;
    }
};

// Copies the entries in order, so one comparison with the expected list checks the number, the
// identity and the sequence of what was kept.
std::vector<void*> Entries(const COutVector& v) {
    std::vector<void*> out;
    for (uint32_t i = 0; i < v.GetCount(); ++i) out.push_back(v.GetAt(i));
    return out;
}

}  // namespace

TEST_F(FilterTest, ThePassCompactsBothVectorsInPlaceAndSuspendsSearching) {
    FileResults.RemoveAll();
    FakeDetails details;
    const DirRecord* root = MakeDir(3, 5, nullptr);  // D:
    std::vector<void*> dirs, files, keptDirs, keptFiles;
    for (uint32_t i = 0; i < 6; ++i) {
        DirRecord* d = MakeDir(3, 100 + i, root);
        dirs.push_back(d);
        DirResults.Add(d);
        const bool hidden = i % 2 == 1;
        details.Add(3, 100 + i, 0, hidden ? kFileAttributeHidden | kFileAttributeDirectory : kFileAttributeDirectory);
        if (hidden) keptDirs.push_back(d);
    }
    // Files 0, 3 and 6 are hidden and stay, as do folders 1, 3 and 5, six objects in all. File 4
    // has no details entry, so the pass meets a failed read in the middle of the vector and has to
    // drop that file and carry on.
    for (uint32_t i = 0; i < 9; ++i) {
        FileRecord* f = MakeFile(200 + i, root);
        files.push_back(f);
        FileResults.Add(f);
        const bool hidden = i % 3 == 0;
        if (i != 4) details.Add(3, 200 + i, i, hidden ? kFileAttributeHidden : kFileAttributeArchive);
        if (hidden) keptFiles.push_back(f);
    }
    filter.SetDetailsReader(details.Reader());
    filter.SetAttributeFilter(true);
    FilterPanel panel;
    panel.hidden = true;
    EXPECT_EQ(Apply(panel), int(keptDirs.size() + keptFiles.size()));
    EXPECT_EQ(Entries(DirResults), keptDirs);
    EXPECT_EQ(Entries(FileResults), keptFiles);
    // The pass turns IndexReady off so that searching does not refill the vectors over the
    // filtered results; FilteredView tells this state apart from an index that is still loading.
    EXPECT_EQ(IndexReady, 0);
    EXPECT_TRUE(filter.FilteredView());
    EXPECT_EQ(LastStatusText(), std::to_string(keptDirs.size() + keptFiles.size()) + " 个结果!");

    // Pressing again filters the filtered results again.
    panel.hidden = false;
    panel.normal = true;
    // Accepted although IndexReady is 0, because a filtered view is showing. The count is 0 and
    // not -1: the pass did run, over the six hidden objects the first one left, and none of them
    // is normal.
    EXPECT_EQ(Apply(panel), 0);
    EXPECT_EQ(DirResults.GetCount() + FileResults.GetCount(), 0u);

    // The next edit of the query lets searching resume.
    filter.EndFilteredView();
    EXPECT_EQ(IndexReady, 1);
    EXPECT_FALSE(filter.FilteredView());
}

TEST_F(FilterTest, TheSizeFilterDropsEveryFolderAndObjectsWithoutDetails) {
    FileResults.RemoveAll();
    FakeDetails details;
    const DirRecord* root = MakeDir(2, 5, nullptr);
    DirResults.Add(MakeDir(2, 50, root));
    // The folder has details with a size of 0, which is just what the filter looks for. It must be
    // dropped for being a folder, not for failing the comparison.
    details.Add(2, 50, 0, kFileAttributeDirectory);
    FileRecord* empty = MakeFile(60, root);
    FileRecord* gone = MakeFile(61, root);     // deleted since the search: no record
    FileRecord* orphan = MakeFile(62, nullptr);  // no parent, so no volume
    FileRecord* big = MakeFile(63, root);
    for (FileRecord* f : {empty, gone, orphan, big}) FileResults.Add(f);
    details.Add(2, 60, 0, kFileAttributeArchive);
    details.Add(2, 63, 4096, kFileAttributeArchive);
    filter.SetDetailsReader(details.Reader());
    filter.SetSizeFilter(true);
    FilterPanel panel;
    panel.sizeText = "0";
    // Stored as "equal to 0", so only the empty file passes. The one with 4096 bytes fails the
    // comparison, and the other two never get as far as having a size.
    panel.sizeCompare = kSizeLessOrEqual;
    EXPECT_EQ(Apply(panel), 1);
    EXPECT_EQ(DirResults.GetCount(), 0u);
    EXPECT_EQ(Entries(FileResults), std::vector<void*>{empty});
    // Emptying the vector by the pass keeps its chunk in place.
    EXPECT_EQ(DirResults.ChunkCount(), 1u);
}

TEST_F(FilterTest, CompactionAcrossChunksKeepsTheOrderAndAllocatesNothing) {
    FileResults.RemoveAll();
    FakeDetails details;
    const DirRecord* root = MakeDir(4, 5, nullptr);
    // Three full chunks and part of a fourth, so kept entries have to move back across chunk
    // borders.
    const uint32_t count = 3 * kResultChunkSize + 17;
    std::vector<void*> kept;
    // One record object stands for many entries: the pass reads details by
    // record number, so give each entry its own number.
    std::vector<FileRecord*> records;
    for (uint32_t i = 0; i < count; ++i) {
        FileRecord* f = MakeFile(1000 + i, root);
        FileResults.Add(f);
        // Every seventh entry stays, and also the first three of the second chunk, which gives a
        // run of neighbours right behind a border. Writing never overtakes reading, since at most
        // one entry is kept for each one read.
        const bool keep = i % 7 == 0 || (i >= kResultChunkSize && i < kResultChunkSize + 3);
        details.Add(4, 1000 + i, keep ? 10 : 20, kFileAttributeArchive);
        if (keep) kept.push_back(f);
    }
    const uint32_t chunksBefore = FileResults.ChunkCount();
    filter.SetDetailsReader(details.Reader());
    filter.SetSizeFilter(true);
    FilterPanel panel;
    // No comparison is set, so the test relies on the panel's default letting 10 through and
    // holding 20 back.
    panel.sizeText = "10";
    panel.sizeUnit = kUnitBytes;
    EXPECT_EQ(Apply(panel), int(kept.size()));
    EXPECT_EQ(Entries(FileResults), kept);
    // The number of chunks is unchanged: the pass writes into the existing ones, adds none and
    // gives none back.
    EXPECT_EQ(FileResults.ChunkCount(), chunksBefore);
    // Each entry is read exactly once, and the folder vector is empty here, so it adds nothing to
    // the count.
    EXPECT_EQ(details.reads, int(count));
}

TEST_F(FilterTest, ARefusedPanelOrAnIndexNotReadyChangesNothing) {
    FakeDetails details;
    filter.SetDetailsReader(details.Reader());
    filter.SetSizeFilter(true);
    FilterPanel panel;
    panel.sizeText = "nope";
    EXPECT_EQ(Apply(panel), -1);
    EXPECT_EQ(FileResults.GetCount(), 1u);
    EXPECT_EQ(IndexReady, 1);
    EXPECT_FALSE(filter.FilteredView());
    // The panel is judged before any record is read, so a refusal costs no disk access.
    EXPECT_EQ(details.reads, 0);

    // The panel is valid this time, so only the missing index can stop it. Unlike a second press
    // in a filtered view, where IndexReady is 0 as well, no view is showing, and Apply returns -1.
    IndexReady = 0;
    panel.sizeText = "1";
    notice = PanelNotice{};
    EXPECT_EQ(Apply(panel), -1);
    EXPECT_TRUE(notice.Empty());  // not even validated
    EXPECT_EQ(FileResults.GetCount(), 1u);
    EXPECT_FALSE(filter.FilteredView());
}

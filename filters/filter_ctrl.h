// The result filters: the last search's results narrowed by size, by one of
// the three times and by the hidden and system flags, in place, reading each
// result's details from its file record. After a filter pass the list shows
// its output (FilteredView) and searching stays suspended (IndexReady clear)
// until the query is edited.
//
// The panel's controls belong to the window: it reads them into a
// FilterPanel, hands that to Apply and shows the refusal Apply hands back,
// so the logic here runs (and is tested) without a window. The window owns
// the one instance of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filters/file_details.h"
#include "filters/panel_notice.h"
#include "platform/local_time.h"

class COutVector;

// Selections of the comparison list (control 1030).
enum SizeCompare { kSizeEqual = 0, kSizeGreater, kSizeLess, kSizeGreaterOrEqual, kSizeLessOrEqual };
// Units (control 1041): the bound is the number << (unit * 10).
enum SizeUnit { kUnitBytes = 0, kUnitKilobytes, kUnitMegabytes, kUnitGigabytes };
// The date kind list (control 1033).
enum DateKind { kDateCreated = 0, kDateModified, kDateAccessed };
// The three radio buttons.
enum DateRelation { kDateAfter = 0, kDateBefore, kDateBetween };

// What the panel's controls hold when the filter button is pressed.
struct FilterPanel {
    std::string sizeText = "0";      // edit 1031
    int sizeCompare = kSizeEqual;    // 1030
    int sizeUnit = kUnitKilobytes;   // 1041
    int dateKind = kDateCreated;     // 1033
    int dateRelation = kDateAfter;   // radio 1036 (after), 1035 (before), 1037 (between)
    LocalTime afterDate;             // picker 1038
    LocalTime beforeDate;            // picker 1034
    LocalTime betweenFrom;           // picker 1039
    LocalTime betweenTo;             // picker 1040
    bool normal = false;             // check box 1028 "普通"
    bool hidden = false;             // 1024 "隐藏"
    bool system = false;             // 1025 "系统"
};

// Reads one object's details: volume index, record number, whether a size
// is wanted. Returns false when the record gives nothing.
using DetailsReader = std::function<bool(int volumeIndex, uint32_t recordNumber, bool wantSize, FileDetails& out)>;

class CFilterCtrl {
public:
    CFilterCtrl();
    virtual ~CFilterCtrl();
    CFilterCtrl(const CFilterCtrl&) = delete;
    CFilterCtrl& operator=(const CFilterCtrl&) = delete;

    // Resets the members to the panel's initial state; the window calls it
    // when it sets the panel's controls to that state.
    void InitControls();

    // The three check boxes 1029, 1032, 1045.
    void SetSizeFilter(bool on) { sizeFilterOn = on; }
    void SetDateFilter(bool on) { dateFilterOn = on; }
    void SetAttributeFilter(bool on) { attrFilterOn = on; }

    // Reads the panel into the members and checks it; a refusal is handed
    // back in `notice` (owner: the main window). Nonzero when a filter is on
    // and every one on is valid.
    int Validate(const FilterPanel& panel, PanelNotice& notice);
    // Whether an object passes every enabled filter. Each argument is the
    // address of a value that was read, or null when it was not asked for.
    int Matches(const uint64_t* creationTime, const uint64_t* lastAccessTime, const uint64_t* modifiedTime,
                const uint64_t* size, const uint32_t* attributes) const;
    // The filter button: validates, then compacts DirResults and FileResults
    // in place under IndexLock, suspends searching and shows the count.
    // Returns the new number of rows for the list's item count, or -1 when
    // nothing was done (index not ready, or the panel refused: `notice`
    // says why). The shown results then no longer come from the last run,
    // so the window forgets it (ForgetLastRun): the first edit after a
    // filter pass, even one that only adds a blank, searches again.
    int Apply(const FilterPanel& panel, PanelNotice& notice);

    // The list shows a filter pass's output: set by Apply, cleared by the
    // first edit of the query (EndFilteredView).
    bool FilteredView() const { return filteredView; }
    // The edit handler's part: when the list shows filtered results, the
    // first edit of the query clears the filtered view and lets searching
    // resume.
    void EndFilteredView();

    // Where details come from (the volumes' file records by default) and
    // what "today" is; tests replace them.
    void SetDetailsReader(DetailsReader reader) { readDetails = std::move(reader); }
    void SetClock(LocalTime (*clock)()) { today = clock; }

    // The members, in the panel's terms (public: the window and the
    // command line read them back).
    int sizeFilterOn = 0;
    int sizeCompare = kSizeEqual;
    int sizeUnit = kUnitKilobytes;
    uint64_t sizeBound = 0;
    int dateFilterOn = 0;
    int dateKind = kDateCreated;
    int dateRelation = kDateAfter;
    uint64_t dateFrom = 0;  // FILETIME, UTC
    uint64_t dateTo = 0;
    int attrFilterOn = 0;
    int attrNormal = 0;
    uint32_t attrMask = 0;

private:
    // Rewrites one vector in place, keeping what `keep` accepts.
    template <typename Keep>
    static void Compact(COutVector& results, Keep keep);
    bool Passes(int volumeIndex, uint32_t recordNumber, bool isFile) const;

    bool filteredView = false;
    DetailsReader readDetails;
    LocalTime (*today)() = CurrentLocalTime;
};

// The size edit as GetDlgItemInt reads it unsigned: optional blanks, decimal
// digits, optional blanks, a value that fits 32 bits. False otherwise.
bool ParseSizeNumber(const std::string& text, uint32_t& value);

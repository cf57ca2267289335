// The directory scope list: the rows of the directory settings panel that
// limit every search to chosen places. Rows 0 .. volumeRowCount - 1 are the
// indexed volumes (added by discovery, all ticked, "是"), directory rows
// follow. A row covers its directory's whole subtree ("是") or only the
// objects directly inside it ("否"); a volume is never ticked together with
// directories on it. The search asks GetScope for the ticked rows before
// each run. The window owns the one instance of the program.
//
// The list view itself belongs to the window; the list talks to it through
// ScopeListView, whose Win32 form sends LVN_ITEMCHANGED synchronously when
// a tick changes (so OnItemChanged runs inside SetTick, as on Windows).
// Refusals come back as a PanelNotice for the window to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/panel_notice.h"
#include "index/records.h"

// One list row: 12 bytes, owned by the row vector.
struct ScopeRow {
    int32_t ticked;       // 1 when the row is created
    RecordKey key;        // (volume << 27) | 5 for a volume row, | the directory's record number otherwise
    int32_t withSubdirs;  // 1: the whole subtree; 0: only what is directly inside
};
static_assert(sizeof(ScopeRow) == 12);

// The rows in list order: an array of row pointers that grows by 10.
class CRowInfoVect {
public:
    static constexpr int kInitialCapacity = 50;
    static constexpr int kGrowth = 10;

    CRowInfoVect();
    virtual ~CRowInfoVect();
    CRowInfoVect(const CRowInfoVect&) = delete;
    CRowInfoVect& operator=(const CRowInfoVect&) = delete;

    // Stores the row at index (the rows from there on move up by one) and
    // takes ownership; 0 without inserting (the caller keeps the row) when a
    // row with the same key is present, or the index is past the end.
    int InsertUnique(int index, ScopeRow* row);
    // Frees the row and closes the gap.
    void RemoveAt(int index);
    ScopeRow* GetAt(int index) const { return rows[index]; }
    int Count() const { return count; }
    int Capacity() const { return capacity; }

private:
    ScopeRow** rows;
    int capacity;
    int count;
};

// What the list needs of the window's list view (control 1020).
class ScopeListView {
public:
    virtual ~ScopeListView() = default;
    virtual void InsertItem(int index, const std::u16string& text, bool volumeImage) = 0;
    virtual void SetItemText(int row, int column, const std::u16string& text) = 0;
    virtual std::u16string ItemText(int row) const = 0;  // column 0
    // State image 2 (ticked) or 1; the window's list then reports the change
    // to OnItemChanged before returning.
    virtual void SetTick(int row, bool ticked) = 0;
    virtual bool Tick(int row) const = 0;
    virtual void DeleteItem(int row) = 0;
    // LVM_GETNEXTITEM with LVNI_SELECTED: the first selected row after
    // `after` (-1: from the start), or -1.
    virtual int NextSelected(int after) const = 0;
};

// A list view kept in memory: for the command line and the tests. Its
// SetTick reports to `itemChanged` as the Win32 list view does.
class MemoryScopeView : public ScopeListView {
public:
    struct Item {
        std::u16string text, subdirText;
        bool volumeImage = false;
        bool ticked = false;
        bool selected = false;
    };
    std::vector<Item> items;
    std::function<void(int row)> itemChanged;

    void InsertItem(int index, const std::u16string& text, bool volumeImage) override;
    void SetItemText(int row, int column, const std::u16string& text) override;
    std::u16string ItemText(int row) const override { return items[size_t(row)].text; }
    void SetTick(int row, bool ticked) override;
    bool Tick(int row) const override { return items[size_t(row)].ticked; }
    void DeleteItem(int row) override { items.erase(items.begin() + row); }
    int NextSelected(int after) const override;
};

// Opens a directory and reads its file index (CreateFileW with backup
// semantics, GetFileInformationByHandle). False when it cannot be opened.
using DirectoryIndexReader = std::function<bool(const std::u16string& path, uint64_t& fileIndex)>;

// What a directory row's text ends with while the index does not hold its
// directory (deleted, or moved off its volume): the search leaves it out.
constexpr char16_t kMissingRowMark[] = u" (已删除)";

class CDirFilterList {
public:
    CDirFilterList();
    virtual ~CDirFilterList();
    CDirFilterList(const CDirFilterList&) = delete;
    CDirFilterList& operator=(const CDirFilterList&) = delete;

    // Set-up: the list view, and how directories are opened.
    void SetView(ScopeListView* listView) { view = listView; }
    void SetDirectoryIndexReader(DirectoryIndexReader reader) { readIndex = std::move(reader); }

    // Adds a row at index: a volume row takes its key from the text's
    // drive letter ("Label (D:)"), a directory row from the directory's file
    // index. Returns 1 when added; 0 for a key already listed or a directory
    // that cannot be opened.
    int AddRow(int index, const std::u16string& text, bool isVolume);
    // Discovery's row of a volume: at index, ticked, "是".
    void AddVolumeRow(int index, const std::u16string& text);
    // A directory row at the end, "是".
    int AddDirectory(const std::u16string& path);
    // Column 1's text; withSubdirs follows whether it begins with "是".
    void SetSubdirText(int row, int column, const std::u16string& text);

    // The folder browser's choice (the window shows the browser, then
    // calls this with the path): refuses a folder on a volume without a row
    // (the refusal in `notice`, owner: the list view), ignores a volume's
    // root, adds anything else. Nonzero when added.
    int AddBrowsedDirectory(const std::u16string& path, PanelNotice& notice);
    int RemoveSelected();
    int RemoveAllDirectories();
    int TickAllVolumes();
    // LVN_ITEMCHANGED of a row: takes over a tick set or cleared in the list.
    int OnItemChanged(int item);
    // The in-place yes/no box of column 1: BeginCellEdit when it is shown on
    // a row, EndCellEdit with its selection (0 "是", 1 "否") as the choice
    // is made, HideCellCombo when the box closes without one. Nonzero when
    // the scope changed.
    void BeginCellEdit(int row) { editRow = row; }
    int EndCellEdit(int selection);
    void HideCellCombo() { editRow = -1; }
    int EditRow() const { return editRow; }

    // For the search: -1 when every volume row is ticked with its subtree
    // (no restriction), 0 when nothing is ticked, else the number of ticked
    // rows with their keys and subtree flags, volume rows first.
    int GetScope(std::vector<RecordKey>& keys, std::vector<int>& withSubdirs) const;
    // Marks each directory row whose directory `held` denies with
    // kMissingRowMark, and takes the mark off a row whose directory is
    // back. Nonzero when a mark changed.
    int ShowMissing(const std::function<bool(RecordKey key)>& held);

    int RowCount() const { return rowCount; }
    int VolumeRowCount() const { return volumeRowCount; }
    const ScopeRow* Row(int index) const { return rows.GetAt(index); }

private:
    int RemoveRow(int index);
    void UntickOverlapping(int row);
    void Untick(int row);

    CRowInfoVect rows;
    ScopeListView* view = nullptr;
    int rowCount = 0;
    int volumeRowCount = 0;
    int editRow = -1;
    DirectoryIndexReader readIndex;
};

/*
 * Keeps the rows that say where a search looks, volumes first and then directories, and turns the
 * ticked ones into record keys. CDirFilterList holds the rules, CRowInfoVect owns the row data,
 * and an optional view shows the same rows at the same indexes. A tick made in the view comes back
 * through OnItemChanged, while changes made here set the row before the view, so that the
 * notification finds nothing new. Methods that return 1 for a change mean one that affects the
 * scope or the shown text, and GetScope reads the result.
 */
#include "filters/dir_filter_list.h"

#include <cstring>

#include "platform/directory_file_index.h"

namespace {

// SetSubdirText looks for this text at the start of a cell to decide whether subdirectories count,
// so the two must stay distinct.
const std::u16string kYes = u"是";
const std::u16string kNo = u"否";

// The volume sits above the record number in the key, counted from A as 0, so C gives 2.
int VolumeOf(const ScopeRow* row) { return int(row->key >> kVolumeShift); }

}  // namespace

// --- CRowInfoVect -----------------------------------------------------------

CRowInfoVect::CRowInfoVect()
    : rows(new ScopeRow*[kInitialCapacity]), capacity(kInitialCapacity), count(0) {}

// The array owns its rows; pointers from GetAt end with the row or with the array.
CRowInfoVect::~CRowInfoVect() {
    for (int i = 0; i < count; ++i) delete rows[i];
    delete[] rows;
}

// Takes over the row only when it returns 1. On a bad index or a key already present it returns 0
// and the row still belongs to the caller. An index equal to count appends.
int CRowInfoVect::InsertUnique(int index, ScopeRow* row) {
    if (index < 0 || index > count) return 0;
    for (int i = 0; i < count; ++i)
        if (rows[i]->key == row->key) return 0;
    if (count == capacity) {
        ScopeRow** grown = new ScopeRow*[size_t(capacity + kGrowth)];
        // Only pointers are copied, so rows handed out by GetAt stay valid when the array grows.
        std::memcpy(grown, rows, sizeof(ScopeRow*) * size_t(count));
        delete[] rows;
        rows = grown;
        capacity += kGrowth;
    }
    std::memmove(rows + index + 1, rows + index, sizeof(ScopeRow*) * size_t(count - index));
    rows[index] = row;
    ++count;
    return 1;
}

void CRowInfoVect::RemoveAt(int index) {
    if (index < 0 || index >= count) return;
    delete rows[index];
    std::memmove(rows + index, rows + index + 1, sizeof(ScopeRow*) * size_t(count - index - 1));
    --count;
}

// --- MemoryScopeView --------------------------------------------------------

void MemoryScopeView::InsertItem(int index, const std::u16string& text, bool volumeImage) {
    Item item;
    item.text = text;
    item.volumeImage = volumeImage;
    items.insert(items.begin() + index, item);
}

// Column 0 is the row's name; any other column sets the subdirectory text.
void MemoryScopeView::SetItemText(int row, int column, const std::u16string& text) {
    if (column == 0)
        items[size_t(row)].text = text;
    else
        items[size_t(row)].subdirText = text;
}

void MemoryScopeView::SetTick(int row, bool ticked) {
    if (items[size_t(row)].ticked == ticked) return;  // no state change, no notification
    // Stored before itemChanged runs, so a handler that reads the tick back, as OnItemChanged
    // does, sees the new state.
    items[size_t(row)].ticked = ticked;
    if (itemChanged) itemChanged(row);
}

// Searches from after + 1, so -1 starts at the first row; the result is -1 when no selected row is
// left.
int MemoryScopeView::NextSelected(int after) const {
    for (size_t i = size_t(after + 1); i < items.size(); ++i)
        if (items[i].selected) return int(i);
    return -1;
}

// --- CDirFilterList ---------------------------------------------------------

CDirFilterList::CDirFilterList() {
    // Kept as a replaceable function; AddRow refuses directories when it is empty or fails.
    readIndex = [](const std::u16string& path, uint64_t& index) { return ReadDirectoryFileIndex(path.c_str(), index); };
}

CDirFilterList::~CDirFilterList() = default;

// Adds a ticked row that includes subdirectories and returns 1, or returns 0 and leaves everything
// as it was when the text, the index or the key does not fit.
int CDirFilterList::AddRow(int index, const std::u16string& text, bool isVolume) {
    RecordKey key;
    if (isVolume) {
        // The text ends with the letter, a colon and a closing parenthesis.
        if (text.size() < 3) return 0;
        char16_t letter = text[text.size() - 3];
        if (letter >= u'a' && letter <= u'z') letter = char16_t(letter - 0x20);
        if (letter < u'A' || letter > u'Z') return 0;
        key = RootKeyOf(letter - u'A');
    } else {
        if (text.size() < 2 || text[1] != u':') return 0;
        char16_t letter = text[0];
        if (letter >= u'a' && letter <= u'z') letter = char16_t(letter - 0x20);
        if (letter < u'A' || letter > u'Z') return 0;
        // The low 48 bits are the record number and the high 16 the sequence number, which is
        // masked off for the range check and plays no part in the key.
        uint64_t fileIndex = 0;
        if (!readIndex || !readIndex(text, fileIndex)) return 0;
        // A record number the index cannot hold cannot name a directory of it.
        if ((fileIndex & 0xFFFFFFFFFFFFull) > kRecordNumberMask) return 0;
        key = MakeRecordKey(letter - u'A', uint32_t(fileIndex));
    }
    // Volume rows stay in front of directory rows.
    if (isVolume ? index > volumeRowCount : index < volumeRowCount) return 0;

    ScopeRow* row = new ScopeRow{1, key, 1};
    if (!rows.InsertUnique(index, row)) {
        // A refused row, such as a directory already listed, was not taken over and is freed here.
        delete row;
        return 0;
    }
    // The counts go up before the view is told, because SetTick can call back into OnItemChanged,
    // which checks the index against rowCount.
    if (isVolume) ++volumeRowCount;
    ++rowCount;
    if (view) {
        view->InsertItem(index, text, isVolume);
        view->SetTick(index, true);
    }
    // Called directly, since the new row is already ticked and the view's notification therefore
    // does nothing.
    UntickOverlapping(index);
    return 1;
}

void CDirFilterList::AddVolumeRow(int index, const std::u16string& text) {
    if (AddRow(index, text, true)) SetSubdirText(index, 1, kYes);
}

int CDirFilterList::AddDirectory(const std::u16string& path) {
    if (!AddRow(rowCount, path, false)) return 0;
    SetSubdirText(rowCount - 1, 1, kYes);
    return 1;
}

void CDirFilterList::SetSubdirText(int row, int column, const std::u16string& text) {
    if (row < 0 || row >= rowCount) return;
    if (view) view->SetItemText(row, column, text);
    // The flag follows the text alone: a cell starting with kYes means 1, anything else 0.
    rows.GetAt(row)->withSubdirs = text.rfind(kYes, 0) == 0 ? 1 : 0;
}

// The row's ticked goes to 0 before the list's tick, so the notification
// the list sends finds nothing to take over.
void CDirFilterList::Untick(int row) {
    rows.GetAt(row)->ticked = 0;
    if (view) view->SetTick(row, false);
}

// Keeps a volume's row and directory rows of the same volume from being ticked together: C: ticked
// clears C:\Windows and the reverse, while D:\Data is left alone.
void CDirFilterList::UntickOverlapping(int row) {
    const int volume = VolumeOf(rows.GetAt(row));
    if (row < volumeRowCount) {
        for (int i = volumeRowCount; i < rowCount; ++i)
            if (VolumeOf(rows.GetAt(i)) == volume && rows.GetAt(i)->ticked) Untick(i);
    } else {
        for (int i = 0; i < volumeRowCount; ++i) {
            if (VolumeOf(rows.GetAt(i)) != volume) continue;
            if (rows.GetAt(i)->ticked) Untick(i);
            // Root keys are unique in the list, so a volume has one row at most.
            break;
        }
    }
}

// Takes a tick over from the view and returns 1 when the scope changed. Ticks set by this class
// already match the row and return 0, which also ends the nested calls that UntickOverlapping sets
// off.
int CDirFilterList::OnItemChanged(int item) {
    if (item < 0 || item >= rowCount || !view) return 0;
    const int ticked = view->Tick(item) ? 1 : 0;
    ScopeRow* row = rows.GetAt(item);
    if (ticked == row->ticked) return 0;
    if (ticked) UntickOverlapping(item);
    row->ticked = ticked;
    return 1;
}

// Returns 1 when a row was added. The notice is filled only when the volume has no row; a root, a
// malformed path or a directory already listed gives 0 with an empty notice.
int CDirFilterList::AddBrowsedDirectory(const std::u16string& chosen, PanelNotice& notice) {
    notice = PanelNotice{};
    std::u16string path = chosen;
    if (path.size() < 2 || path[1] != u':') return 0;
    if (path[0] >= u'a' && path[0] <= u'z') path[0] = char16_t(path[0] - 0x20);
    bool hasVolumeRow = false;
    for (int i = 0; i < volumeRowCount; ++i)
        if (VolumeOf(rows.GetAt(i)) == path[0] - u'A') hasVolumeRow = true;
    if (!hasVolumeRow) {
        notice = PanelNotice{"", MessageIcon::kError, "对不住，所选的不是NTFS卷，无法指定！"};
        return 0;
    }
    // The volume's root: its volume row stands for it.
    if (path.size() <= 3) return 0;
    return AddDirectory(path);
}

// For directory rows only, since volumeRowCount is not lowered. Returns whether the row was
// ticked, which must be read before RemoveAt frees it.
int CDirFilterList::RemoveRow(int index) {
    const int wasTicked = rows.GetAt(index)->ticked;
    rows.RemoveAt(index);
    --rowCount;
    if (view) view->DeleteItem(index);
    return wasTicked;
}

// Returns 1 only when a removed row was ticked, because removing an unticked one leaves the scope
// as it was.
int CDirFilterList::RemoveSelected() {
    if (!view) return 0;
    int changed = 0;
    int at = view->NextSelected(-1);
    while (at != -1) {
        if (at < volumeRowCount) {
            at = view->NextSelected(at);  // volume rows stay
            continue;
        }
        if (RemoveRow(at)) changed = 1;
        // With rows 2 and 3 selected, removing 2 moves 3 into its place, and a search after 1
        // finds it there.
        at = view->NextSelected(at - 1);  // the next row moved into this place
    }
    return changed;
}

int CDirFilterList::RemoveAllDirectories() {
    int changed = 0;
    while (rowCount > volumeRowCount)
        if (RemoveRow(rowCount - 1)) changed = 1;
    return changed;
}

int CDirFilterList::TickAllVolumes() {
    int changed = 0;
    for (int i = 0; i < volumeRowCount; ++i) {
        ScopeRow* row = rows.GetAt(i);
        // Checked before SetTick, whose notification may already set row->ticked.
        if (!row->ticked) changed = 1;
        // The list's notification takes the tick over and unticks the
        // volume's directory rows; without a list it is done here.
        if (view) view->SetTick(i, true);
        if (!row->ticked) UntickOverlapping(i);
        row->ticked = 1;
    }
    return changed;
}

// Selection 0 means with subdirectories, 1 without, and any other value leaves the row alone.
// Returns 1 only when the setting flips on a ticked row; editRow is back at -1 on every way out.
int CDirFilterList::EndCellEdit(int selection) {
    if (editRow < 0 || editRow >= rowCount) {
        editRow = -1;
        return 0;
    }
    ScopeRow* row = rows.GetAt(editRow);
    int changed = 0;
    if (selection == 0) {
        // Compared before SetSubdirText overwrites the old setting.
        changed = row->withSubdirs == 0 && row->ticked;
        SetSubdirText(editRow, 1, kYes);
    } else if (selection == 1) {
        changed = row->withSubdirs == 1 && row->ticked;
        SetSubdirText(editRow, 1, kNo);
    }
    editRow = -1;
    return changed;
}

// Returns -1 when every volume row is ticked with subdirectories, 0 when nothing is ticked, and
// otherwise the number of ticked rows. Both vectors stay empty for -1 and 0; else they run in
// parallel, volumes first. With C: ticked, D: not and D:\Data ticked, the result is 2.
int CDirFilterList::GetScope(std::vector<RecordKey>& keys, std::vector<int>& withSubdirs) const {
    keys.clear();
    withSubdirs.clear();
    int count = 0;
    bool everyVolumeWhole = true;
    for (int i = 0; i < volumeRowCount; ++i) {
        const ScopeRow* row = rows.GetAt(i);
        if (row->ticked) ++count;
        if (!row->ticked || !row->withSubdirs) everyVolumeWhole = false;
    }
    if (everyVolumeWhole) return -1;
    for (int i = volumeRowCount; i < rowCount; ++i)
        if (rows.GetAt(i)->ticked) ++count;
    if (count == 0) return 0;
    keys.reserve(size_t(count));
    withSubdirs.reserve(size_t(count));
    for (int i = 0; i < rowCount; ++i) {
        const ScopeRow* row = rows.GetAt(i);
        if (!row->ticked) continue;
        keys.push_back(row->key);
        withSubdirs.push_back(row->withSubdirs);
    }
    return count;
}

// Adds kMissingRowMark to directory rows whose key held rejects and takes it off those found
// again. The mark lives only in the view's text, so its presence there is the state.
int CDirFilterList::ShowMissing(const std::function<bool(RecordKey key)>& held) {
    if (!view || !held) return 0;
    const std::u16string mark(kMissingRowMark);
    int changed = 0;
    for (int row = volumeRowCount; row < rowCount; ++row) {
        std::u16string text = view->ItemText(row);
        const bool marked =
            text.size() >= mark.size() && text.compare(text.size() - mark.size(), mark.size(), mark) == 0;
        const bool missing = !held(rows.GetAt(row)->key);
        // Rows already shown correctly are skipped, so repeated calls do not add the mark twice.
        if (missing == marked) continue;
        if (missing)
            text += mark;
        else
            text.resize(text.size() - mark.size());
        view->SetItemText(row, 0, text);
        changed = 1;
    }
    return changed;
}

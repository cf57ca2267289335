// What a user does to the chosen rows of the result list: open them, open
// their folders, copy their paths, select all, delete and rename.
#include "app/win/result_list.h"

#include <shlobj.h>

#include <cstring>

#include "app/common/clipboard_formats.h"
#include "app/win/file_operations.h"
#include "app/win/win_text.h"

namespace {

// More rows than this open only after the user agrees: a Ctrl+A and Enter
// must not start thousands of programs.
constexpr size_t kOpenWithoutAsking = 16;

std::wstring FullPath(const RowCache& row) {
    const std::wstring name(AsWide(row.name), static_cast<size_t>(row.nameLength));
    if (row.kind == RowKind::Folder && row.pathLength == 0) return name.substr(0, 2) + L"\\";  // a volume root
    return std::wstring(AsWide(row.path), static_cast<size_t>(row.pathLength)) + name;
}

HGLOBAL CopyToGlobal(const void* bytes, size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    return memory;
}

// Another program may hold the clipboard for a moment.
bool OpenClipboardSoon(HWND owner) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (OpenClipboard(owner)) return true;
        Sleep(10);
    }
    return false;
}

bool PutOnClipboard(HWND owner, UINT format, const void* bytes, size_t size) {
    HGLOBAL memory = CopyToGlobal(bytes, size);
    if (!memory) return false;
    if (SetClipboardData(format, memory)) return true;
    GlobalFree(memory);  // still ours when the clipboard did not take it
    return false;
}

bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

std::vector<int> ResultList::SelectedRows() const {
    std::vector<int> rows;
    if (!hwnd) return rows;
    for (int row = ListView_GetNextItem(hwnd, -1, LVNI_SELECTED); row >= 0;
         row = ListView_GetNextItem(hwnd, row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

std::vector<std::wstring> ResultList::PathsOfRows(const std::vector<int>& rows, bool namesOnly) {
    std::vector<std::wstring> paths;
    paths.reserve(rows.size());
    for (const int r : rows) {
        // With the record read: the names as stored, as the rows show them.
        LoadRow(clickedRow, static_cast<uint32_t>(r), generation.load());
        if (clickedRow.kind == RowKind::None) continue;
        paths.push_back(namesOnly ? std::wstring(AsWide(clickedRow.name), static_cast<size_t>(clickedRow.nameLength))
                                  : FullPath(clickedRow));
    }
    return paths;
}

void ResultList::OpenSelected() {
    const std::vector<int> rows = SelectedRows();
    if (rows.size() > kOpenWithoutAsking) {
        const std::wstring question = L"确定要打开选中的 " + std::to_wstring(rows.size()) + L" 个项目吗？";
        if (MessageBoxW(GetParent(hwnd), question.c_str(), L"打开", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    }
    for (const int r : rows) OpenRow(r, kColumnName);
}

void ResultList::OpenFoldersOf(const std::vector<int>& rows) {
    if (rows.size() > kOpenWithoutAsking) {
        const std::wstring question = L"确定要打开 " + std::to_wstring(rows.size()) + L" 个所在文件夹吗？";
        if (MessageBoxW(GetParent(hwnd), question.c_str(), L"打开所在文件夹", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
    }
    for (const std::wstring& path : PathsOfRows(rows, false)) {
        // The folder opens with the item selected; where the shell cannot
        // do that, the folder opens plainly. Wine's shell answers the
        // selecting call with success and shows nothing.
        bool shown = false;
        if (!RunsUnderWine()) {
            PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
            shown = item && SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
            if (item) ILFree(item);
        }
        if (shown) continue;
        const size_t slash = path.find_last_of(L'\\', path.size() > 1 ? path.size() - 2 : 0);
        if (slash != std::wstring::npos) OpenPath(path.substr(0, slash + 1).c_str());
    }
}

bool ResultList::CopyRows(const std::vector<int>& rows, bool namesOnly) {
    const std::vector<std::wstring> wide = PathsOfRows(rows, namesOnly);
    if (wide.empty()) return false;
    std::vector<std::u16string> paths;
    paths.reserve(wide.size());
    for (const std::wstring& p : wide) paths.emplace_back(reinterpret_cast<const char16_t*>(p.data()), p.size());
    const std::u16string text = PathsAsText(paths);
    if (!OpenClipboardSoon(hwnd)) {
        MessageBoxW(GetParent(hwnd), L"剪贴板正被其他程序使用，请稍后再试。", L"错误", MB_OK | MB_ICONERROR);
        return false;
    }
    EmptyClipboard();
    bool ok = PutOnClipboard(hwnd, CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    if (ok && !namesOnly) {
        // As files too, so that they paste into Explorer.
        const std::vector<uint8_t> drop = PathsAsDropFiles(paths);
        ok = PutOnClipboard(hwnd, CF_HDROP, drop.data(), drop.size());
    }
    CloseClipboard();
    if (!ok) MessageBoxW(GetParent(hwnd), L"无法复制到剪贴板。", L"错误", MB_OK | MB_ICONERROR);
    return ok;
}

void ResultList::SelectAll() {
    if (hwnd) ListView_SetItemState(hwnd, -1, LVIS_SELECTED, LVIS_SELECTED);
}

void ResultList::DeleteSelected() {
    std::vector<std::wstring> paths = PathsOfRows(SelectedRows(), false);
    // A volume root is never deleted.
    std::erase_if(paths, [](const std::wstring& p) { return p.size() <= 3; });
    if (paths.empty()) return;
    const FileOperations& operations = CurrentFileOperations();
    if (operations.recycle) operations.recycle(GetParent(hwnd), paths);
}

void ResultList::RenameFocused() {
    const int row = ListView_GetNextItem(hwnd, -1, LVNI_FOCUSED);
    if (row < 0) return;
    SetFocus(hwnd);
    // The label edit is on only while it runs: with the style always on, a
    // click on a selected row would start one.
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) | LVS_EDITLABELS);
    if (!ListView_EditLabel(hwnd, row))
        SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LVS_EDITLABELS);
}

LRESULT ResultList::OnBeginRename(const NMLVDISPINFOW* info) {
    LoadRow(clickedRow, static_cast<uint32_t>(info->item.iItem), generation.load());
    if (clickedRow.kind == RowKind::None || (clickedRow.kind == RowKind::Folder && clickedRow.pathLength == 0))
        return TRUE;  // nothing to rename, or a volume root
    renameFrom = FullPath(clickedRow);
    // The box holds the whole name, the extension included, with the part
    // before the extension selected, as Explorer does.
    if (HWND edit = ListView_GetEditControl(hwnd)) {
        const std::wstring name(AsWide(clickedRow.name), static_cast<size_t>(clickedRow.nameLength));
        SetWindowTextW(edit, name.c_str());
        SendMessageW(edit, EM_SETSEL, 0, clickedRow.baseNameLength);
    }
    return FALSE;
}

LRESULT ResultList::OnEndRename(const NMLVDISPINFOW* info) {
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~LVS_EDITLABELS);
    const std::wstring from = std::move(renameFrom);
    renameFrom.clear();
    if (!info->item.pszText || from.empty()) return FALSE;  // cancelled
    const std::wstring name = info->item.pszText;
    const size_t slash = from.find_last_of(L'\\');
    if (slash == std::wstring::npos || name == from.substr(slash + 1)) return FALSE;
    if (!IsValidFileName(name)) {
        MessageBoxW(GetParent(hwnd), L"文件名不能为空，不能以空格或点结尾，也不能包含下列字符：\\ / : * ? \" < > |",
                    L"重命名", MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    const FileOperations& operations = CurrentFileOperations();
    if (operations.rename) operations.rename(GetParent(hwnd), from, from.substr(0, slash + 1) + name);
    // The list's text stays the index's: the journal brings the new name.
    return FALSE;
}

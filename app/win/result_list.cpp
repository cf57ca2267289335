#include "app/win/result_list.h"

#include <shlobj.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>

#include "app/win/drag_out.h"
#include "app/win/paused_drawing.h"
#include "app/win/win_text.h"
#include "index/extension_table.h"

namespace {

// Index 3 of the system image list, the program's old choice for a file
// without extension, holds a folder on today's shells; such files get the
// shell's icon of a plain file instead, looked up at set-up.
constexpr int kFallbackIcon = 3;

// A shell context menu while it is open (its modal loop runs inside
// ShowContextMenu): the list's subclass procedure finds it through a
// property of the list window.
struct OpenContextMenu {
    IContextMenu2* menu2 = nullptr;
    IContextMenu3* menu3 = nullptr;
    WNDPROC savedListProc = nullptr;
};
constexpr wchar_t kOpenMenuProperty[] = L"LumidexOpenContextMenu";

struct ColumnSpec {
    const wchar_t* title;
    int width;
    int format;
};

// The position in this table is the column index: it comes back as iSubItem, selects the text in
// RowCellText and is compared with kColumnDirectory. A change of order here has to be matched
// there.
const ColumnSpec kColumns[kResultColumnCount] = {
    {L"文件名", 200, LVCFMT_LEFT},       {L"扩展名", 60, LVCFMT_LEFT},        {L"所在目录", 500, LVCFMT_LEFT},
    {L"文件大小", 80, LVCFMT_RIGHT},     {L"创建时间", 150, LVCFMT_CENTER},   {L"最近修改时间", 150, LVCFMT_CENTER},
    {L"最近访问时间", 150, LVCFMT_CENTER}, {L"属性", 150, LVCFMT_LEFT},
};

// The icon of a file by its name alone: SHGFI_USEFILEATTRIBUTES never opens
// it. A path too long for the shell is looked up by its name, which carries
// the extension the icon depends on.
int LookUpFileIcon(const ResultList& list, const RowCache& row) {
    std::wstring full;
    if (row.pathLength + row.nameLength < MAX_PATH) full.assign(AsWide(row.path), static_cast<size_t>(row.pathLength));
    full.append(AsWide(row.name), static_cast<size_t>(row.nameLength));
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(full.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                        SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES))
        return list.plainFileIcon;
    return info.iIcon;
}

int IconOf(const ResultList& list, const RowCache& row) {
    switch (row.kind) {
        case RowKind::Folder:
            return row.pathLength ? list.folderIcon : list.driveIcon;
        case RowKind::File:
            break;
        default:
            return list.plainFileIcon;
    }
    if (row.extensionId < 0) return list.plainFileIcon;
    // Records live in the pools and are written in place: the icon of a
    // cur/exe/ico/lnk file is its own and is kept in its record.
    auto* file = const_cast<FileRecord*>(row.file);
    if (row.extensionId < BuiltInExtensionCount && file->HasIconSlot()) {
        if (file->IconSlot() == -1) file->SetIconSlot(LookUpFileIcon(list, row));
        return file->IconSlot();
    }
    int32_t icon = ExtensionTable.IconIndexOf(row.extensionId);
    if (icon == kIconNotLookedUp || icon == kIconBuiltIn) {
        icon = LookUpFileIcon(list, row);
        if (row.extensionId >= BuiltInExtensionCount) ExtensionTable.SetIconIndex(row.extensionId, icon);
    }
    return icon;
}

void LoadPaintedRow(ResultList& list, int row) {
    LoadRow(list.paintedRow, static_cast<uint32_t>(row), list.generation.load());
    list.paintedRowIcon = IconOf(list, list.paintedRow);
}

bool CacheHolds(const ResultList& list, int row) {
    return list.paintedRow.row == static_cast<uint32_t>(row) && list.paintedRow.generation == list.generation.load();
}

void OnGetDisplayInfo(ResultList& list, NMLVDISPINFOW* info) {
    LVITEMW& item = info->item;
    if (item.iItem < 0) return;
    // Column 0 comes first for each painted row and reloads it; any other
    // request for a row the cache does not hold reloads it too, so a cell
    // never shows another row's values.
    if (((item.mask & LVIF_TEXT) && item.iSubItem == 0) || !CacheHolds(list, item.iItem))
        LoadPaintedRow(list, item.iItem);
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
        RowCellText(list.paintedRow, item.iSubItem, reinterpret_cast<char16_t*>(item.pszText), item.cchTextMax);
    if (item.mask & LVIF_IMAGE) item.iImage = list.paintedRowIcon;
}

LRESULT CALLBACK ContextMenuSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* open = static_cast<const OpenContextMenu*>(GetPropW(window, kOpenMenuProperty));
    if (!open) return DefWindowProcW(window, message, wParam, lParam);  // never installed without one
    switch (message) {
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
            if (wParam) break;  // from a control, not the menu
            [[fallthrough]];
        case WM_INITMENUPOPUP:
            if (open->menu2)
                open->menu2->HandleMenuMsg(message, wParam, lParam);
            else if (open->menu3)
                open->menu3->HandleMenuMsg(message, wParam, lParam);
            return message == WM_INITMENUPOPUP ? 0 : TRUE;
        case WM_MENUCHAR:
            if (open->menu3) {
                LRESULT result = 0;
                open->menu3->HandleMenuMsg2(message, wParam, lParam, &result);
                return result;
            }
            break;
    }
    return CallWindowProcW(open->savedListProc, window, message, wParam, lParam);
}

// The own items of the context menu; the shell's items take the ids below.
enum OwnMenuItem : UINT {
    kMenuOpen = 0x7000,
    kMenuOpenFolder,
    kMenuCopyPath,
    kMenuCopyName,
};
constexpr UINT kShellLastId = 0x6FFF;

// The shell's menu object for the row, or null when the shell cannot parse
// its path (or fails).
IContextMenu* ShellMenuOf(HWND window, const RowCache& row) {
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
    PIDLIST_ABSOLUTE parentList = nullptr;
    std::wstring name(AsWide(row.name), static_cast<size_t>(row.nameLength));
    HRESULT hr;
    if (row.pathLength == 0) {
        // A volume root: its menu is the drive's, from the computer folder.
        hr = SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &parentList);
        name = name.substr(0, 2) + L"\\";
    } else {
        std::wstring path(AsWide(row.path), static_cast<size_t>(row.pathLength));
        hr = desktop->ParseDisplayName(nullptr, nullptr, path.data(), nullptr, &parentList, nullptr);
    }
    IContextMenu* menu = nullptr;
    IShellFolder* parent = nullptr;
    if (SUCCEEDED(hr) &&
        SUCCEEDED(desktop->BindToObject(parentList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&parent)))) {
        PIDLIST_RELATIVE item = nullptr;
        if (SUCCEEDED(parent->ParseDisplayName(nullptr, nullptr, name.data(), nullptr, &item, nullptr))) {
            auto child = reinterpret_cast<PCUITEMID_CHILD>(item);
            if (FAILED(parent->GetUIObjectOf(window, 1, &child, IID_IContextMenu, nullptr,
                                             reinterpret_cast<void**>(&menu))))
                menu = nullptr;
            CoTaskMemFree(item);
        }
        parent->Release();
    }
    if (parentList) CoTaskMemFree(parentList);
    desktop->Release();
    return menu;
}

void OnRightClick(ResultList& list, const NMITEMACTIVATE* click) {
    if (click->iItem >= 0) list.ShowContextMenu(click->iItem);
}

void OnDoubleClick(ResultList& list, const NMITEMACTIVATE* click) {
    if (click->iItem >= 0) list.OpenRow(click->iItem, click->iSubItem);
}

}  // namespace

void ResultList::SetUp(HWND list) {
    hwnd = list;
    const LONG_PTR style = GetWindowLongPtrW(list, GWL_STYLE);
    SetWindowLongPtrW(list, GWL_STYLE,
                      style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS);
    const DWORD extended = ListView_GetExtendedListViewStyle(list);
    ListView_SetExtendedListViewStyle(list, extended | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_UNDERLINEHOT);

    wchar_t systemDirectory[MAX_PATH] = L"C:\\Windows\\System32";
    GetSystemDirectoryW(systemDirectory, MAX_PATH);
    wchar_t root[4] = {systemDirectory[0], systemDirectory[1], systemDirectory[2], 0};

    SHFILEINFOW info{};
    systemImages = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
        root, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_ICON | SHGFI_SMALLICON));
    if (info.hIcon) DestroyIcon(info.hIcon);  // only the list was wanted
    if (systemImages) ListView_SetImageList(list, systemImages, LVSIL_SMALL);

    const UINT lookup = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES;
    info = SHFILEINFOW{};
    if (SHGetFileInfoW(systemDirectory, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, lookup))
        folderIcon = info.iIcon;
    info = SHFILEINFOW{};
    if (SHGetFileInfoW(root, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, lookup)) driveIcon = info.iIcon;
    info = SHFILEINFOW{};
    plainFileIcon = SHGetFileInfoW(L"file", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, lookup) ? info.iIcon
                                                                                                  : kFallbackIcon;

    for (int i = 0; i < kResultColumnCount; ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        column.fmt = kColumns[i].format;
        column.cx = kColumns[i].width;
        column.pszText = const_cast<wchar_t*>(kColumns[i].title);
        column.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    MeasureColumns();
    FitColumns();
}

LRESULT ResultList::OnNotify(const NMHDR* header) {
    switch (header->code) {
        case LVN_GETDISPINFOW:
            OnGetDisplayInfo(*this, reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(header)));
            break;
        case NM_RCLICK:
            OnRightClick(*this, reinterpret_cast<const NMITEMACTIVATE*>(header));
            break;
        case NM_DBLCLK:
            OnDoubleClick(*this, reinterpret_cast<const NMITEMACTIVATE*>(header));
            break;
        case LVN_BEGINDRAG:
        case LVN_BEGINRDRAG: {
            // The selected rows go out as files, as Explorer drags them.
            std::vector<std::u16string> paths;
            for (const std::wstring& p : PathsOfRows(SelectedRows(), false))
                paths.emplace_back(reinterpret_cast<const char16_t*>(p.data()), p.size());
            DragPathsOut(paths);
            break;
        }
        case LVN_BEGINLABELEDITW:
            return OnBeginRename(reinterpret_cast<const NMLVDISPINFOW*>(header));
        case LVN_ENDLABELEDITW:
            return OnEndRename(reinterpret_cast<const NMLVDISPINFOW*>(header));
    }
    return 0;
}

void ResultList::MeasureColumns() {
    // The longest texts the columns show, in the list's font, so that the
    // widths follow the screen's scale.
    static const wchar_t* const kSamples[kResultColumnCount] = {
        L"文件名", L"扩展名", L"所在目录", L"1023.99 MB", L"2024年12月31日 23时59分", L"2024年12月31日 23时59分",
        L"2024年12月31日 23时59分", L"[隐藏,系统]文件夹",
    };
    for (int i = 0; i < kResultColumnCount; ++i) {
        const int sample = static_cast<int>(SendMessageW(hwnd, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(kSamples[i])));
        const int title = static_cast<int>(SendMessageW(hwnd, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(kColumns[i].title)));
        naturalWidths.width[i] = (sample > title ? sample : title) + MulDiv(16, static_cast<int>(GetDpiForWindow(hwnd)), 96);
    }
    fittedWidths = ColumnWidths{};
}

void ResultList::FitColumns() {
    if (!hwnd) return;
    // A column the user dragged keeps the width given.
    for (int i = 0; i < kResultColumnCount; ++i) {
        const int now = ListView_GetColumnWidth(hwnd, i);
        if (fittedWidths.width[i] > 0 && now != fittedWidths.width[i]) naturalWidths.width[i] = now;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    // Room for a vertical scroll bar is kept, so that its coming never
    // brings a horizontal one.
    const int dpi = static_cast<int>(GetDpiForWindow(hwnd));
    const int width = client.right - GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(dpi));
    fittedWidths = FitResultColumns(width, naturalWidths, MulDiv(60, dpi, 96));
    for (int i = 0; i < kResultColumnCount; ++i) ListView_SetColumnWidth(hwnd, i, fittedWidths.width[i]);
}

void ResultList::SetItemCount(int count) {
    ++generation;
    if (!hwnd) return;
    const int rows = count < 0 ? 0 : count;
    // An empty list that stays empty has nothing to redraw.
    if (rows == 0 && ListView_GetItemCount(hwnd) == 0) return;
    // While the vertical scroll bar stays (or stays away), the count's
    // redraws of it wait for the rows' paint. One that comes or goes
    // resizes the list and its header: the list's own redraw of that is
    // the cheaper one.
    const int perPage = ListView_GetCountPerPage(hwnd);
    const bool barStays = (ListView_GetItemCount(hwnd) > perPage) == (rows > perPage);
    PausedDrawing paused(barStays ? hwnd : nullptr);
    SendMessageW(hwnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), 0);
    paused.Changed();
}

void ResultList::RedrawRows(int first, int last) {
    ++generation;  // the cached row may show an old path
    if (hwnd) SendMessageW(hwnd, LVM_REDRAWITEMS, static_cast<WPARAM>(first), last);
}

void ResultList::OpenRow(int rowIndex, int column) {
    if (column > kColumnDirectory) return;  // size, times, attributes: nothing
    RowCache& row = clickedRow;
    LoadRowNames(row, static_cast<uint32_t>(rowIndex));
    if (row.kind == RowKind::None) return;
    const std::wstring path(AsWide(row.path), static_cast<size_t>(row.pathLength));
    const std::wstring name(AsWide(row.name), static_cast<size_t>(row.nameLength));
    if (row.kind == RowKind::Folder && row.pathLength == 0) {
        OpenPath(name.c_str());  // a volume root such as C:
        return;
    }
    if (column == kColumnDirectory) {
        OpenPath(path.c_str());
        return;
    }
    const std::wstring full = path + name;
    if (row.kind == RowKind::File && row.extension && std::wcscmp(AsWide(row.extension), L"lnk") == 0)
        OpenShortcutTarget(full.c_str());
    else
        OpenPath(full.c_str());
}

void ResultList::ShowContextMenu(int rowIndex) {
    RowCache& row = clickedRow;
    LoadRowNames(row, static_cast<uint32_t>(rowIndex));
    if (row.kind == RowKind::None) return;
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    AppendMenuW(popup, MF_STRING, kMenuOpen, L"打开");
    AppendMenuW(popup, MF_STRING, kMenuOpenFolder, L"打开所在文件夹");
    AppendMenuW(popup, MF_STRING, kMenuCopyPath, L"复制完整路径");
    AppendMenuW(popup, MF_STRING, kMenuCopyName, L"复制文件名");
    SetMenuDefaultItem(popup, kMenuOpen, FALSE);

    // The shell's items follow when it knows the path; without them the
    // own items still show.
    IContextMenu* menu = ShellMenuOf(hwnd, row);
    if (menu) {
        AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        if (FAILED(menu->QueryContextMenu(popup, static_cast<UINT>(GetMenuItemCount(popup)), 1, kShellLastId,
                                          CMF_EXPLORE))) {
            DeleteMenu(popup, static_cast<UINT>(GetMenuItemCount(popup) - 1), MF_BYPOSITION);
            menu->Release();
            menu = nullptr;
        }
    }
    OpenContextMenu open;
    if (menu && SetPropW(hwnd, kOpenMenuProperty, &open)) {
        IContextMenu* versioned = nullptr;
        if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&versioned))))
            open.menu3 = static_cast<IContextMenu3*>(versioned);
        else if (SUCCEEDED(menu->QueryInterface(IID_IContextMenu2, reinterpret_cast<void**>(&versioned))))
            open.menu2 = static_cast<IContextMenu2*>(versioned);
        if (versioned)
            open.savedListProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ContextMenuSubclassProc)));
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    const UINT command = static_cast<UINT>(
        TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, hwnd, nullptr));
    if (open.savedListProc) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(open.savedListProc));
    RemovePropW(hwnd, kOpenMenuProperty);
    DestroyMenu(popup);

    // The own items act on the selection when the clicked row is in it.
    std::vector<int> rows = SelectedRows();
    bool inSelection = false;
    for (const int r : rows) inSelection = inSelection || r == rowIndex;
    if (!inSelection) rows.assign(1, rowIndex);
    switch (command) {
        case kMenuOpen:
            for (const int r : rows) OpenRow(r, kColumnName);
            break;
        case kMenuOpenFolder:
            OpenFoldersOf(rows);
            break;
        case kMenuCopyPath:
        case kMenuCopyName:
            CopyRows(rows, command == kMenuCopyName);
            break;
        default:
            if (command > 0 && command <= kShellLastId && menu) {
                CMINVOKECOMMANDINFO invoke{};
                invoke.cbSize = sizeof invoke;
                invoke.hwnd = hwnd;
                invoke.lpVerb = MAKEINTRESOURCEA(command - 1);
                invoke.nShow = SW_SHOWNORMAL;
                menu->InvokeCommand(&invoke);
            }
            break;
    }
    if (open.menu2) open.menu2->Release();
    if (open.menu3) open.menu3->Release();
    if (menu) menu->Release();
}

int OpenPath(const wchar_t* path) {
    ShellExecuteW(nullptr, L"open", path, nullptr, nullptr, SW_SHOWNORMAL);
    return 1;
}

bool OpenShortcutTarget(const wchar_t* path) {
    // Each successful CoInitialize, including one on a thread already initialised, needs its
    // CoUninitialize, so the later paths all run down to the end. The link and file objects are
    // released before that.
    if (FAILED(CoInitialize(nullptr))) return false;
    bool ok = false;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            // SLR_NO_UI keeps the shell from showing a search dialog when the target has moved.
            if (SUCCEEDED(file->Load(path, 0)) && SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH))) {
                wchar_t target[MAX_PATH] = {};
                wchar_t arguments[MAX_PATH] = {};
                link->GetPath(target, MAX_PATH, nullptr, SLGP_SHORTPATH);
                // The result tells that the link was loaded, resolved and its arguments read, not
                // whether the target started.
                ok = SUCCEEDED(link->GetArguments(arguments, MAX_PATH));
                ShellExecuteW(nullptr, L"open", target, arguments, nullptr, SW_SHOWNORMAL);
            }
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return ok;
}

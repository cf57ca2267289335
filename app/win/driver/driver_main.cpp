// lumidex-driver: drives a running Lumidex window from another process, the
// way a user would, for the end-to-end tests under Wine:
//
//   lumidex-driver wait-window SECONDS      the main window is up and visible
//   lumidex-driver status                   prints the status bar text
//   lumidex-driver wait-status TEXT SECONDS waits until the status holds TEXT
//   lumidex-driver type TEXT                sets the search box (fires EN_CHANGE)
//   lumidex-driver count                    prints the result list's item count
//   lumidex-driver type-timed TEXT...       types each text in turn; prints the ms
//                                           until the list and the status bar are
//                                           painted, the count, and the ms until the
//                                           search returned
//   lumidex-driver wait-count N SECONDS     waits until the list holds N items
//   lumidex-driver append-wait FILE LINE N SECONDS
//                                           appends LINE and a newline to FILE (UTF-8),
//                                           then waits until the list holds N items;
//                                           prints the ms from the append
//   lumidex-driver rows N                   prints N rows, cells tab-separated
//   lumidex-driver columns                  prints the column titles
//   lumidex-driver command ID               sends WM_COMMAND ID, waits at most 2 s
//   lumidex-driver rect ID                  prints x y width height of a control
//   lumidex-driver visible ID               prints 1 or 0
//   lumidex-driver menu                     prints the menu bar and option states
//   lumidex-driver size WIDTH HEIGHT        resizes the main window
//   lumidex-driver window-rect              prints the main window's size
//   lumidex-driver message-box TITLE SECS   prints the text of a message box
//   lumidex-driver answer TITLE BUTTON      presses IDOK/IDYES/IDNO in that box
//   lumidex-driver close SECONDS [WHEN]     WM_CLOSE (once the status holds WHEN, if given);
//                                           waits until the window is gone
//   lumidex-driver launch-timed ANSWER SECS starts Lumidex.exe beside the driver, answers a
//                                           scan reminder with ANSWER (IDYES/IDNO), and prints
//                                           the ms until the first "个结果!" (the reminder's
//                                           wait left out)
//   lumidex-driver children                 every child window: id class visible rect
//   lumidex-driver scope                    the scope list's rows: tick, directory, subfolders
//   lumidex-driver click-scope ROW COLUMN   a click on a cell of the scope list
//   lumidex-driver cell-box INDEX           chooses item INDEX of the scope list's yes/no box
//   lumidex-driver set-date ID Y-M-D H:M    sets date picker ID (DTM_SETSYSTEMTIME), time of day included
//   lumidex-driver check ID 0|1             sets a check box as a click does (BN_CLICKED)
//   lumidex-driver select ID INDEX          selects item INDEX of a drop-down list
//   lumidex-driver set-text ID TEXT         sets a control's text
//   lumidex-driver double-click ROW COLUMN  a double click on a cell of the result list
//   lumidex-driver right-click ROW COLUMN   a right click on a cell of the result list
//   lumidex-driver wait-menu SECONDS        waits until a popup menu of Lumidex is shown
//   lumidex-driver menu-key KEY             presses escape, down, return or an item's
//                                           underlined letter in that menu
//   lumidex-driver wait-title TEXT SECONDS  waits for a shown top-level window whose title
//                                           holds TEXT (any program); prints the title
//   lumidex-driver close-title TEXT         WM_CLOSE to every such window
//   lumidex-driver make-shortcut LNK TARGET ARGUMENTS   saves a shell shortcut
//   lumidex-driver activate                 brings the window to the front (its focus returns)
//   lumidex-driver focus                    prints the id of the control with the focus
//   lumidex-driver key [ctrl+]KEY           sends a key press to the focused control, Ctrl
//                                           held in the window's key state (KEY: down,
//                                           next, return, escape, delete, f2, f3 or a letter)
//   lumidex-driver post-key KEY             posts a key press to the focused control (through
//                                           the dialog manager, as typing does)
//   lumidex-driver select-rows ROW...       selects these rows of the result list only
//   lumidex-driver selected                 prints the selected rows
//   lumidex-driver clipboard                prints the clipboard's text, a line "--", then
//                                           the files of its file list
//   lumidex-driver header-click COLUMN      a click on a column header of the result list
//   lumidex-driver sort-arrows              each column's sort arrow: up, down or -
//   lumidex-driver status-parts             every part of the status bar, one a line
//   lumidex-driver column-widths            the result list's column widths, one a line
//   lumidex-driver get-text ID              prints a control's text
//   lumidex-driver label-edit TEXT          types TEXT into the list's open label edit and
//                                           presses Enter
//
// Texts are UTF-8 on stdout; TEXT arguments may carry \uXXXX escapes. Exit
// code 0 on success, 1 on a failure or timeout, 2 on a usage error.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr int kEditId = 1001;
constexpr int kListId = 1002;
constexpr int kStatusId = 12345;
constexpr int kColumns = 8;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

void Print(const std::wstring& text) { std::printf("%s\n", Utf8(text).c_str()); }

std::wstring Unescape(const wchar_t* text) {
    std::wstring out;
    for (const wchar_t* p = text; *p; ++p) {
        if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6) {
            out.push_back(static_cast<wchar_t>(std::wcstoul(std::wstring(p + 2, 4).c_str(), nullptr, 16)));
            p += 5;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

HWND FindMain() { return FindWindowW(L"#32770", L"Lumidex"); }

bool WaitFor(double seconds, bool (*test)(void*), void* context);

// The window, looked for during a short while: under a heavily loaded Wine
// one lookup has been seen to miss a window that was there before and
// after it.
HWND RequireMain() {
    HWND window = nullptr;
    WaitFor(
        2, [](void* found) { return (*static_cast<HWND*>(found) = FindMain()) != nullptr; }, &window);
    if (!window) std::fprintf(stderr, "no Lumidex window\n");
    return window;
}

std::wstring TextOf(HWND window) {
    wchar_t buffer[2048] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, &length);
    return buffer;
}

// Memory in the window's process, for list view messages that carry
// pointers.
class RemoteBlock {
public:
    RemoteBlock(HWND window, size_t bytes) : bytes_(bytes) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) address_ = VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBlock() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    bool ok() const { return address_ != nullptr; }
    char* address() const { return static_cast<char*>(address_); }
    bool Write(size_t offset, const void* data, size_t size) {
        return WriteProcessMemory(process_, address() + offset, data, size, nullptr);
    }
    bool Read(size_t offset, void* data, size_t size) {
        return ReadProcessMemory(process_, address() + offset, data, size, nullptr);
    }

private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
    size_t bytes_;
};

constexpr int kTextUnits = 1024;

std::wstring ItemText(HWND list, RemoteBlock& block, int row, int column) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.cchTextMax = kTextUnits;
    item.pszText = reinterpret_cast<wchar_t*>(block.address() + sizeof(LVITEMW));
    std::vector<wchar_t> text(kTextUnits, 0);
    block.Write(0, &item, sizeof item);
    block.Write(sizeof item, text.data(), text.size() * sizeof(wchar_t));
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block.address()));
    block.Read(sizeof item, text.data(), text.size() * sizeof(wchar_t));
    text.back() = 0;
    return text.data();
}

std::wstring ColumnTitle(HWND list, RemoteBlock& block, int column) {
    LVCOLUMNW spec{};
    spec.mask = LVCF_TEXT;
    spec.cchTextMax = kTextUnits;
    spec.pszText = reinterpret_cast<wchar_t*>(block.address() + sizeof(LVCOLUMNW));
    std::vector<wchar_t> text(kTextUnits, 0);
    block.Write(0, &spec, sizeof spec);
    block.Write(sizeof spec, text.data(), text.size() * sizeof(wchar_t));
    if (!SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(block.address())))
        return L"";
    block.Read(sizeof spec, text.data(), text.size() * sizeof(wchar_t));
    text.back() = 0;
    return text.data();
}

bool WaitFor(double seconds, bool (*test)(void*), void* context) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    for (;;) {
        if (test(context)) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(10);
    }
}

bool WaitForStatus(HWND main, const std::wstring& wanted, double seconds) {
    struct Context {
        HWND status;
        const std::wstring& wanted;
    } context{GetDlgItem(main, kStatusId), wanted};
    return WaitFor(
        seconds,
        [](void* c) {
            auto* ctx = static_cast<Context*>(c);
            return TextOf(ctx->status).find(ctx->wanted) != std::wstring::npos;
        },
        &context);
}

// Whether the window or one of its children still has something to paint.
bool PaintPending(HWND main) {
    bool pending = GetUpdateRect(main, nullptr, FALSE);
    EnumChildWindows(
        main,
        [](HWND child, LPARAM found) -> BOOL {
            if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) *reinterpret_cast<bool*>(found) = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&pending));
    return pending;
}

// Returns once the window has painted all it invalidated. The window may
// have begun a paint of its own, whose region then no longer shows as
// pending: a sent message is taken only after that paint is done.
bool WaitUntilPainted(HWND main) {
    DWORD_PTR result = 0;
    for (int round = 0; round < 100; ++round) {
        RedrawWindow(main, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);  // paints in the window's thread
        if (!SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 20000, &result)) return false;
        if (!PaintPending(main)) return SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 20000, &result);
    }
    return false;
}

struct BoxSearch {
    const wchar_t* title;
    HWND found;
};

HWND FindMessageBox(const wchar_t* title) {
    BoxSearch search{title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<BoxSearch*>(context);
            wchar_t className[64] = {}, caption[256] = {};
            GetClassNameW(window, className, 64);
            GetWindowTextW(window, caption, 256);
            if (std::wcscmp(className, L"#32770") == 0 && std::wcscmp(caption, s->title) == 0 &&
                IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Presses a button of a message box as a click does.
void PressButton(HWND box, int id) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(box, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

// The message text of a message box is its static control 0xFFFF.
std::wstring MessageBoxText(HWND box) {
    HWND text = GetDlgItem(box, 0xFFFF);
    return text ? TextOf(text) : std::wstring();
}

// The centre of a list view cell, in the list's client coordinates, from
// the list's own rectangle of the cell.
bool CellCentre(HWND list, HWND main, int row, int column, LPARAM& at) {
    RemoteBlock block(main, sizeof(RECT));
    if (!block.ok()) return false;
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_LABEL;
    block.Write(0, &cell, sizeof cell);
    if (!SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block.address())))
        return false;
    block.Read(0, &cell, sizeof cell);
    at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
    return true;
}

struct TitleSearch {
    std::wstring text;
    std::vector<HWND> found;
    DWORD process = 0;  // for popup menus: only this process's
};

// Shown top-level windows whose title holds the text.
std::vector<HWND> WindowsTitled(const std::wstring& text) {
    TitleSearch search{text, {}, 0};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<TitleSearch*>(context);
            wchar_t title[512] = {};
            GetWindowTextW(window, title, 512);
            if (IsWindowVisible(window) && std::wstring(title).find(s->text) != std::wstring::npos)
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A shown popup menu window (class #32768) of the given process.
HWND FindPopupMenu(DWORD process) {
    TitleSearch search{L"", {}, process};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<TitleSearch*>(context);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (IsWindowVisible(window) && std::wcscmp(className, L"#32768") == 0 && owner == s->process) {
                s->found.push_back(window);
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found.empty() ? nullptr : search.found.front();
}

bool MakeShortcut(const wchar_t* linkPath, const wchar_t* target, const wchar_t* arguments) {
    if (FAILED(CoInitialize(nullptr))) return false;
    bool saved = false;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->SetPath(target)) && SUCCEEDED(link->SetArguments(arguments)) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            saved = SUCCEEDED(file->Save(linkPath, TRUE));
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return saved;
}

WPARAM KeyCode(const std::wstring& name) {
    if (name == L"down") return VK_DOWN;
    if (name == L"next") return VK_NEXT;
    if (name == L"return") return VK_RETURN;
    if (name == L"escape") return VK_ESCAPE;
    if (name == L"delete") return VK_DELETE;
    if (name == L"f2") return VK_F2;
    if (name == L"f3") return VK_F3;
    if (name.size() == 1 && std::iswalpha(name[0])) return std::towupper(name[0]);
    return 0;
}

HWND FocusOf(HWND main) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// A key press as the control receives it. With Ctrl, the driver shares the
// window thread's input state for the press, so that the window's
// GetKeyState sees Ctrl held.
bool SendKey(HWND main, const std::wstring& spec, bool post) {
    const bool control = spec.rfind(L"ctrl+", 0) == 0;
    const WPARAM key = KeyCode(control ? spec.substr(5) : spec);
    HWND focus = FocusOf(main);
    if (!key || !focus) return false;
    const UINT scan = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16);
    const LPARAM up = down | 0xC0000000;
    const DWORD self = GetCurrentThreadId();
    const DWORD target = GetWindowThreadProcessId(main, nullptr);
    BYTE saved[256] = {};
    bool attached = false;
    if (control) {
        attached = AttachThreadInput(self, target, TRUE);
        GetKeyboardState(saved);
        BYTE held[256];
        std::memcpy(held, saved, sizeof held);
        held[VK_CONTROL] = held[VK_LCONTROL] = 0x80;
        SetKeyboardState(held);
    }
    DWORD_PTR result = 0;
    if (post) {
        PostMessageW(focus, WM_KEYDOWN, key, down);
        PostMessageW(focus, WM_KEYUP, key, up);
    } else {
        SendMessageTimeoutW(focus, WM_KEYDOWN, key, down, SMTO_NORMAL, 20000, &result);
        SendMessageTimeoutW(focus, WM_KEYUP, key, up, SMTO_NORMAL, 20000, &result);
    }
    if (control) {
        SetKeyboardState(saved);
        if (attached) AttachThreadInput(self, target, FALSE);
    }
    return true;
}

void PrintClipboard() {
    if (!OpenClipboard(nullptr)) return;
    if (HANDLE text = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(text))) {
            std::wstring value = units;
            GlobalUnlock(text);
            for (size_t at; (at = value.find(L"\r\n")) != std::wstring::npos;) value.replace(at, 2, L"\n");
            Print(value);
        }
    }
    std::printf("--\n");
    if (HANDLE drop = GetClipboardData(CF_HDROP)) {
        auto files = static_cast<HDROP>(GlobalLock(drop));
        if (files) {
            const UINT count = DragQueryFileW(files, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < count; ++i) {
                wchar_t path[MAX_PATH * 4] = {};
                DragQueryFileW(files, i, path, MAX_PATH * 4);
                Print(path);
            }
            GlobalUnlock(drop);
        }
    }
    CloseClipboard();
}

int Usage() {
    std::fprintf(stderr, "usage: lumidex-driver COMMAND [ARGUMENTS] (see the source's header)\n");
    return 2;
}

int Run(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const std::wstring command = argv[1];
    auto arg = [&](int i) -> const wchar_t* { return i < argc ? argv[i] : nullptr; };

    if (command == L"wait-window") {
        const double seconds = arg(2) ? std::wcstod(arg(2), nullptr) : 30;
        const bool up = WaitFor(
            seconds,
            [](void*) {
                HWND w = FindMain();
                return w && IsWindowVisible(w);
            },
            nullptr);
        if (!up) std::fprintf(stderr, "the Lumidex window did not appear\n");
        return up ? 0 : 1;
    }
    if (command == L"message-box" || command == L"answer") {
        if (!arg(2) || !arg(3)) return Usage();
        const std::wstring title = Unescape(arg(2));
        if (command == L"message-box") {
            struct Context {
                std::wstring title;
                HWND box;
            } context{title, nullptr};
            const bool found = WaitFor(
                std::wcstod(arg(3), nullptr),
                [](void* c) {
                    auto* ctx = static_cast<Context*>(c);
                    ctx->box = FindMessageBox(ctx->title.c_str());
                    return ctx->box != nullptr;
                },
                &context);
            if (!found) {
                std::fprintf(stderr, "no message box titled %s\n", Utf8(title).c_str());
                return 1;
            }
            Print(MessageBoxText(context.box));
            return 0;
        }
        HWND box = FindMessageBox(title.c_str());
        if (!box) return 1;
        const std::wstring button = arg(3);
        PressButton(box, button == L"IDYES" ? IDYES : button == L"IDNO" ? IDNO : IDOK);
        return 0;
    }

    if (command == L"launch-timed") {
        if (!arg(2) || !arg(3)) return Usage();
        const std::wstring answer = arg(2);
        const double seconds = std::wcstod(arg(3), nullptr);
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring program = self;
        program.erase(program.find_last_of(L'\\') + 1);
        program += L"Lumidex.exe";
        std::wstring commandLine = L"\"" + program + L"\"";
        // The program gets no standard handles of ours: it must not hold the
        // pipe our caller reads to its end.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        PROCESS_INFORMATION process{};
        LARGE_INTEGER frequency, begin, now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&begin);
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return 1;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        auto elapsed = [&] {
            QueryPerformanceCounter(&now);
            return 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
        };
        double asked = 0;
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
        for (;;) {
            if (GetTickCount64() > end) return 1;
            if (HWND box = FindMessageBox(L"文件扫描提醒")) {
                const double at = elapsed();
                PressButton(box, answer == L"IDYES" ? IDYES : IDNO);
                asked += elapsed() - at;  // the user's part
            }
            HWND window = FindMain();
            const std::wstring status = window ? TextOf(GetDlgItem(window, kStatusId)) : L"";
            if (status.find(L"个结果!") != std::wstring::npos) break;
            Sleep(5);
        }
        std::printf("%.0f\n", elapsed() - asked);
        return 0;
    }

    if (command == L"wait-title") {
        if (!arg(2) || !arg(3)) return Usage();
        const std::wstring text = Unescape(arg(2));
        const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::wcstod(arg(3), nullptr) * 1000);
        for (;;) {
            const std::vector<HWND> found = WindowsTitled(text);
            if (!found.empty()) {
                Print(TextOf(found.front()));
                return 0;
            }
            if (GetTickCount64() >= end) return 1;
            Sleep(50);
        }
    }
    if (command == L"close-title") {
        if (!arg(2)) return Usage();
        for (HWND window : WindowsTitled(Unescape(arg(2)))) PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"make-shortcut") {
        if (!arg(2) || !arg(3) || !arg(4)) return Usage();
        return MakeShortcut(Unescape(arg(2)).c_str(), Unescape(arg(3)).c_str(), Unescape(arg(4)).c_str()) ? 0 : 1;
    }

    HWND main = RequireMain();
    if (!main) return 1;
    HWND list = GetDlgItem(main, kListId);

    if (command == L"activate") {
        // As a click on the window does after another program took the
        // focus: the dialog gives it back to its last focused control.
        SetForegroundWindow(main);
        for (int i = 0; i < 200 && !FocusOf(main); ++i) Sleep(10);
        return FocusOf(main) ? 0 : 1;
    }
    if (command == L"focus") {
        std::printf("%d\n", GetDlgCtrlID(FocusOf(main)));
        return 0;
    }
    if (command == L"key" || command == L"post-key") {
        if (!arg(2)) return Usage();
        return SendKey(main, arg(2), command == L"post-key") ? 0 : 1;
    }
    if (command == L"select-rows") {
        RemoteBlock block(main, sizeof(LVITEMW));
        if (!block.ok()) return 1;
        auto setState = [&](int row, UINT state, UINT mask) {
            LVITEMW item{};
            item.stateMask = mask;
            item.state = state;
            block.Write(0, &item, sizeof item);
            SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(block.address()));
        };
        setState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
        for (int i = 2; i < argc; ++i) {
            const int row = std::wcstol(argv[i], nullptr, 10);
            setState(row, LVIS_SELECTED | (i == 2 ? LVIS_FOCUSED : 0), LVIS_SELECTED | (i == 2 ? LVIS_FOCUSED : 0));
        }
        return 0;
    }
    if (command == L"selected") {
        for (int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
             row >= 0; row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, row, LVNI_SELECTED)))
            std::printf("%d\n", row);
        return 0;
    }
    if (command == L"clipboard") {
        PrintClipboard();
        return 0;
    }
    if (command == L"header-click" || command == L"sort-arrows") {
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        RemoteBlock block(main, sizeof(HDITEMW) + sizeof(RECT));
        if (!header || !block.ok()) return 1;
        if (command == L"sort-arrows") {
            const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
            for (int c = 0; c < count; ++c) {
                HDITEMW item{};
                item.mask = HDI_FORMAT;
                block.Write(0, &item, sizeof item);
                SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(block.address()));
                block.Read(0, &item, sizeof item);
                std::printf("%s\n", (item.fmt & HDF_SORTUP) ? "up" : (item.fmt & HDF_SORTDOWN) ? "down" : "-");
            }
            return 0;
        }
        if (!arg(2)) return Usage();
        RECT r{};
        if (!SendMessageW(header, HDM_GETITEMRECT, std::wcstol(arg(2), nullptr, 10),
                          reinterpret_cast<LPARAM>(block.address())))
            return 1;
        block.Read(0, &r, sizeof r);
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DWORD_PTR result = 0;
        // Sent: the sort runs inside the button-up, so the order is there
        // when this returns.
        SendMessageTimeoutW(header, WM_LBUTTONDOWN, MK_LBUTTON, at, SMTO_NORMAL, 120000, &result);
        SendMessageTimeoutW(header, WM_LBUTTONUP, 0, at, SMTO_NORMAL, 120000, &result);
        return 0;
    }
    if (command == L"column-widths") {
        for (int c = 0; c < kColumns; ++c)
            std::printf("%d\n", static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)));
        return 0;
    }
    if (command == L"get-text") {
        if (!arg(2)) return Usage();
        Print(TextOf(GetDlgItem(main, std::wcstol(arg(2), nullptr, 10))));
        return 0;
    }
    if (command == L"status-parts") {
        HWND status = GetDlgItem(main, kStatusId);
        RemoteBlock block(main, kTextUnits * sizeof(wchar_t));
        if (!block.ok()) return 1;
        const int parts = static_cast<int>(SendMessageW(status, SB_GETPARTS, 0, 0));
        for (int p = 0; p < parts; ++p) {
            std::vector<wchar_t> text(kTextUnits, 0);
            block.Write(0, text.data(), text.size() * sizeof(wchar_t));
            SendMessageW(status, SB_GETTEXTW, static_cast<WPARAM>(p), reinterpret_cast<LPARAM>(block.address()));
            block.Read(0, text.data(), text.size() * sizeof(wchar_t));
            text.back() = 0;
            Print(text.data());
        }
        return 0;
    }
    if (command == L"label-edit") {
        if (!arg(2)) return Usage();
        HWND edit = nullptr;
        for (int i = 0; i < 200 && !edit; ++i) {
            edit = FindWindowExW(list, nullptr, L"Edit", nullptr);
            if (!edit) Sleep(10);
        }
        if (!edit) return 1;
        const std::wstring text = Unescape(arg(2));
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Posted: what the end of the edit shows (a message box) must not
        // hold the driver.
        PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
        PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
        for (int i = 0; i < 200 && IsWindow(edit); ++i) Sleep(10);
        return IsWindow(edit) ? 1 : 0;
    }
    if (command == L"status") {
        Print(TextOf(GetDlgItem(main, kStatusId)));
        return 0;
    }
    if (command == L"wait-status") {
        if (!arg(2) || !arg(3)) return Usage();
        const bool seen = WaitForStatus(main, Unescape(arg(2)), std::wcstod(arg(3), nullptr));
        Print(TextOf(GetDlgItem(main, kStatusId)));
        return seen ? 0 : 1;
    }
    if (command == L"type") {
        if (!arg(2)) return Usage();
        const std::wstring text = Unescape(arg(2));
        DWORD_PTR result = 0;
        // WM_SETTEXT is marshalled across processes; the edit box then sends
        // EN_CHANGE, and the search runs before the call returns.
        return SendMessageTimeoutW(GetDlgItem(main, kEditId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                   SMTO_ABORTIFHUNG, 60000, &result)
                   ? 0
                   : 1;
    }
    if (command == L"type-timed") {
        HWND edit = GetDlgItem(main, kEditId);
        LARGE_INTEGER frequency, before, returned, painted;
        QueryPerformanceFrequency(&frequency);
        const auto ms = [&](const LARGE_INTEGER& end) {
            return 1000.0 * static_cast<double>(end.QuadPart - before.QuadPart) /
                   static_cast<double>(frequency.QuadPart);
        };
        for (int i = 2; i < argc; ++i) {
            const std::wstring text = Unescape(argv[i]);
            DWORD_PTR result = 0;
            QueryPerformanceCounter(&before);
            // The edit box's EN_CHANGE runs the search inside this send.
            if (!SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                                     120000, &result))
                return 1;
            QueryPerformanceCounter(&returned);
            // The user sees the result once the rows and the status bar are
            // painted, which the window does after the send returns.
            if (!WaitUntilPainted(main)) return 1;
            QueryPerformanceCounter(&painted);
            std::printf("%s\t%.2f\t%d\t%.2f\n", Utf8(text).c_str(), ms(painted),
                        static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)), ms(returned));
        }
        return 0;
    }
    if (command == L"wait-count" || command == L"append-wait") {
        const bool append = command == L"append-wait";
        const int first = append ? 4 : 2;
        if (!arg(first) || !arg(first + 1)) return Usage();
        LARGE_INTEGER frequency, begin, now;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&begin);
        if (append) {
            HANDLE file = CreateFileW(arg(2), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) return 1;
            const std::string line = Utf8(Unescape(arg(3))) + "\n";
            DWORD written = 0;
            const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
            CloseHandle(file);
            if (!ok || written != line.size()) return 1;
        }
        struct Context {
            HWND list;
            int wanted;
        } context{list, _wtoi(arg(first))};
        const bool seen = WaitFor(
            std::wcstod(arg(first + 1), nullptr),
            [](void* c) {
                auto* ctx = static_cast<Context*>(c);
                return static_cast<int>(SendMessageW(ctx->list, LVM_GETITEMCOUNT, 0, 0)) == ctx->wanted;
            },
            &context);
        QueryPerformanceCounter(&now);
        std::printf("%.0f\n", 1000.0 * static_cast<double>(now.QuadPart - begin.QuadPart) /
                                  static_cast<double>(frequency.QuadPart));
        return seen ? 0 : 1;
    }
    if (command == L"count") {
        std::printf("%d\n", static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
        return 0;
    }
    if (command == L"rows" || command == L"columns") {
        RemoteBlock block(main, sizeof(LVITEMW) + sizeof(LVCOLUMNW) + kTextUnits * sizeof(wchar_t));
        if (!block.ok()) {
            std::fprintf(stderr, "cannot reach the window's process memory\n");
            return 1;
        }
        if (command == L"columns") {
            for (int c = 0; c < kColumns; ++c) Print(ColumnTitle(list, block, c));
            return 0;
        }
        const int rows = arg(2) ? std::wcstol(arg(2), nullptr, 10) : 10;
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < rows && r < count; ++r) {
            std::wstring line;
            for (int c = 0; c < kColumns; ++c) {
                if (c) line += L'\t';
                line += ItemText(list, block, r, c);
            }
            Print(line);
        }
        return 0;
    }
    if (command == L"scope") {
        HWND scope = GetDlgItem(main, 1020);
        RemoteBlock block(main, sizeof(LVITEMW) + kTextUnits * sizeof(wchar_t));
        if (!block.ok()) return 1;
        const int count = static_cast<int>(SendMessageW(scope, LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < count; ++r) {
            const UINT state = static_cast<UINT>(
                SendMessageW(scope, LVM_GETITEMSTATE, static_cast<WPARAM>(r), LVIS_STATEIMAGEMASK));
            const int tick = static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12) - 1;
            Print(std::to_wstring(tick) + L"\t" + ItemText(scope, block, r, 0) + L"\t" + ItemText(scope, block, r, 1));
        }
        return 0;
    }
    if (command == L"click-scope") {
        if (!arg(2) || !arg(3)) return Usage();
        HWND scope = GetDlgItem(main, 1020);
        // The click goes in as the mouse messages a user's click makes.
        LPARAM at = 0;
        if (!CellCentre(scope, main, std::wcstol(arg(2), nullptr, 10), std::wcstol(arg(3), nullptr, 10), at)) return 1;
        SendMessageW(scope, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(scope, WM_LBUTTONUP, 0, at);
        return 0;
    }
    if (command == L"double-click" || command == L"right-click") {
        if (!arg(2) || !arg(3)) return Usage();
        LPARAM at = 0;
        if (!CellCentre(list, main, std::wcstol(arg(2), nullptr, 10), std::wcstol(arg(3), nullptr, 10), at)) return 1;
        // Posted: what the click starts (a shell menu, a program) may run a
        // modal loop of its own.
        if (command == L"double-click") {
            PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
            PostMessageW(list, WM_LBUTTONUP, 0, at);
            PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            PostMessageW(list, WM_LBUTTONUP, 0, at);
        } else {
            PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
            PostMessageW(list, WM_RBUTTONUP, 0, at);
        }
        return 0;
    }
    if (command == L"wait-menu" || command == L"menu-key") {
        if (!arg(2)) return Usage();
        DWORD process = 0;
        GetWindowThreadProcessId(main, &process);
        if (command == L"wait-menu") {
            const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(std::wcstod(arg(2), nullptr) * 1000);
            while (!FindPopupMenu(process)) {
                if (GetTickCount64() >= end) return 1;
                Sleep(20);
            }
            return 0;
        }
        HWND menu = FindPopupMenu(process);
        if (!menu) return 1;
        const std::wstring key = arg(2);
        // The menu's loop reads the keys of its thread's queue.
        if (key.size() == 1) {  // a letter chooses the item it is underlined in
            PostMessageW(menu, WM_CHAR, key[0], 1);
            return 0;
        }
        const WPARAM vk = key == L"escape" ? VK_ESCAPE : key == L"down" ? VK_DOWN : key == L"return" ? VK_RETURN : 0;
        if (!vk) return Usage();
        PostMessageW(menu, WM_KEYDOWN, vk, 1);
        PostMessageW(menu, WM_KEYUP, vk, 0xC0000001);
        return 0;
    }
    if (command == L"check" || command == L"select" || command == L"set-text") {
        if (!arg(2) || !arg(3)) return Usage();
        const int id = std::wcstol(arg(2), nullptr, 10);
        HWND control = GetDlgItem(main, id);
        if (!control) return 1;
        if (command == L"set-text") {
            const std::wstring text = Unescape(arg(3));
            SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        } else if (command == L"select") {
            SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(std::wcstol(arg(3), nullptr, 10)), 0);
        } else {
            SendMessageW(control, BM_SETCHECK, std::wcstol(arg(3), nullptr, 10) ? BST_CHECKED : BST_UNCHECKED, 0);
            SendMessageW(main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
        }
        return 0;
    }
    if (command == L"set-date") {
        if (!arg(2) || !arg(3) || !arg(4)) return Usage();
        SYSTEMTIME s{};
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        if (swscanf(arg(3), L"%d-%d-%d", &year, &month, &day) != 3 || swscanf(arg(4), L"%d:%d", &hour, &minute) != 2)
            return Usage();
        s.wYear = WORD(year);
        s.wMonth = WORD(month);
        s.wDay = WORD(day);
        s.wHour = WORD(hour);
        s.wMinute = WORD(minute);
        HWND picker = GetDlgItem(main, std::wcstol(arg(2), nullptr, 10));
        RemoteBlock block(main, sizeof s);
        if (!picker || !block.ok() || !block.Write(0, &s, sizeof s)) return 1;
        return SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(block.address())) ? 0 : 1;
    }
    if (command == L"cell-box") {
        if (!arg(2)) return Usage();
        HWND scopeList = GetDlgItem(main, 1020);
        HWND box = FindWindowExW(scopeList, nullptr, L"ComboBox", nullptr);
        if (!box || !IsWindowVisible(box)) return 1;
        SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(std::wcstol(arg(2), nullptr, 10)), 0);
        // As a user's choice in the list: the box tells its parent.
        SendMessageW(scopeList, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(box));
        return 0;
    }
    if (command == L"command") {
        if (!arg(2)) return Usage();
        const int id = std::wcstol(arg(2), nullptr, 10);
        DWORD_PTR result = 0;
        // A command that opens a message box returns only when it closes; the
        // timeout lets the test look at the box meanwhile.
        SendMessageTimeoutW(main, WM_COMMAND, MAKEWPARAM(id, 0), 0, SMTO_NORMAL, 2000, &result);
        return 0;
    }
    if (command == L"rect" || command == L"visible") {
        if (!arg(2)) return Usage();
        HWND control = GetDlgItem(main, std::wcstol(arg(2), nullptr, 10));
        if (!control) return 1;
        if (command == L"visible") {
            std::printf("%d\n", IsWindowVisible(control) ? 1 : 0);
            return 0;
        }
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (command == L"menu") {
        HMENU bar = GetMenu(main);
        if (!bar) return 1;
        const int items = GetMenuItemCount(bar);
        for (int i = 0; i < items; ++i) {
            wchar_t text[256] = {};
            GetMenuStringW(bar, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            std::wstring line = std::to_wstring(i) + L" " + text;
            if (HMENU sub = GetSubMenu(bar, i)) {
                const int subItems = GetMenuItemCount(sub);
                for (int j = 0; j < subItems; ++j) {
                    wchar_t subText[256] = {};
                    GetMenuStringW(sub, static_cast<UINT>(j), subText, 256, MF_BYPOSITION);
                    const UINT state = GetMenuState(sub, static_cast<UINT>(j), MF_BYPOSITION);
                    line += std::wstring(L"\n") + std::to_wstring(i) + L"." + std::to_wstring(j) + L" " + subText +
                            ((state & MF_CHECKED) ? L" [x]" : L" [ ]");
                }
            }
            Print(line);
        }
        return 0;
    }
    if (command == L"size") {
        if (!arg(2) || !arg(3)) return Usage();
        SetWindowPos(main, nullptr, 0, 0, std::wcstol(arg(2), nullptr, 10), std::wcstol(arg(3), nullptr, 10),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    if (command == L"window-rect") {
        RECT r;
        GetWindowRect(main, &r);
        RECT c;
        GetClientRect(main, &c);
        std::printf("%ld %ld client %ld %ld\n", r.right - r.left, r.bottom - r.top, c.right, c.bottom);
        return 0;
    }
    if (command == L"children") {
        EnumChildWindows(
            main,
            [](HWND child, LPARAM context) -> BOOL {
                HWND top = reinterpret_cast<HWND>(context);
                wchar_t className[64] = {};
                GetClassNameW(child, className, 64);
                RECT r;
                GetWindowRect(child, &r);
                MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
                std::printf("%d %s %d %ld %ld %ld %ld parent=%d\n", GetDlgCtrlID(child), Utf8(className).c_str(),
                            IsWindowVisible(child) ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                            GetDlgCtrlID(GetParent(child)));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(main));
        return 0;
    }
    if (command == L"close") {
        const double seconds = arg(2) ? std::wcstod(arg(2), nullptr) : 30;
        if (arg(3) && !WaitForStatus(main, Unescape(arg(3)), seconds)) return 1;  // the moment to close at
        PostMessageW(main, WM_CLOSE, 0, 0);
        const bool gone = WaitFor(seconds, [](void*) { return FindMain() == nullptr; }, nullptr);
        if (!gone) std::fprintf(stderr, "the window is still there\n");
        return gone ? 0 : 1;
    }
    return Usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int code = Run(argc, argv);
    std::fflush(stdout);
    return code;
}

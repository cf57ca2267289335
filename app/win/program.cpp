// The program's run: reads the command line, chooses the mode, creates the
// main window (hidden in the command-line modes) and runs the message loop
// until the window or the worker ends it.
#include "app/win/program.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <vector>

#include "app/common/command_line.h"
#include "app/win/app_state.h"
#include "app/win/main_window.h"
#include "app/win/resource_ids.h"
#include "app/win/startup_worker.h"
#include "app/win/win_text.h"
#include "index/index_file.h"
#include "search/search_pattern.h"

namespace {

void TakeRequest(const CommandLineRequest& request) {
    ProgramMode = request.mode;
    if (request.mode == StartMode::Interactive) return;
    CommandLineMode = 1;
    if (request.mode == StartMode::RefreshIndex) {
        RefreshIndexMode = 1;
        RescanIfStale = 1;
        return;
    }
    RequestNumber = request.requestNumber;
    PageNumber = request.pageNumber;
    // ANSI never takes fewer bytes than UTF-16 units: this holds it whole.
    std::vector<char16_t> directory(request.directory.size() + 1);
    AnsiToUtf16(request.directory, directory.data(), static_cast<int>(directory.size()));
    RequestDirectory = directory.data();
    char16_t text[kQueryUnits];
    AnsiToUtf16(request.searchText, text, kQueryUnits);
    RequestText = text;
}

// SkinH.dll only changes the look. It is loaded from the program's own
// folder, never from the search path, and only when it is there.
void AttachSkinIfPresent() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    const std::wstring dll = folder + L"SkinH.dll";
    if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    HMODULE skin = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!skin) return;
    using AttachFunction = int(WINAPI*)();
    auto attach = reinterpret_cast<AttachFunction>(reinterpret_cast<void*>(GetProcAddress(skin, "SkinH_Attach")));
    if (attach) attach();
}

void CentreAndShow(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(window, x, y, width, height, FALSE);
    ShowWindow(window, SW_SHOW);
}

}  // namespace

int RunProgram(HINSTANCE instance, const char* commandLine) {
    const CommandLineRequest request = ParseCommandLine(commandLine);
    if (request.mode == StartMode::Quit) return 0;
    TakeRequest(request);

    // The dialog holds list views and date pickers; the shell actions need
    // COM on this thread and dragging rows out needs OLE.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_DATE_CLASSES | ICC_BAR_CLASSES |
                                                       ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const HRESULT com = OleInitialize(nullptr);

    // Large (the result list's row caches): kept off the stack.
    auto win = std::make_unique<MainWindow>();
    if (IsInteractive()) {
        AttachSkinIfPresent();
        win->icon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    }
    HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, MainDialogProc,
                                     reinterpret_cast<LPARAM>(win.get()));
    if (!window) {
        if (SUCCEEDED(com)) OleUninitialize();
        return 0;
    }
    if (IsInteractive()) CentreAndShow(window);

    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) {
            if (IsInteractive())
                MessageBoxW(nullptr, L"GetMessage error with -1 returned！", L"error", MB_OK | MB_ICONERROR);
            break;
        }
        if (IsWindow(win->hwnd) && IsDialogMessageW(win->hwnd, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The command-line modes end on the worker's WM_QUIT, which it posts
    // just before it returns, and a failed GetMessageW may end the loop
    // while it runs. Its stop flag goes with the window object, so it is
    // stopped and waited for first.
    if (win->workerThread) {
        StopStartupWorker(win->workerThread, win->workerStopRequested);
        CloseHandle(win->workerThread);
        win->workerThread = nullptr;
    }
    if (SUCCEEDED(com)) OleUninitialize();
    return 0;
}

/*
 * Keeps one process-wide set of file operations, the shell's own until it is replaced, and checks
 * new file names. An operation asks Windows for the change; an error it reports is shown in a box
 * before false is returned. References handed out earlier see a replacement, since they refer to
 * the same stored set.
 */
#include "app/win/file_operations.h"

#include <shellapi.h>

#include <cwchar>

namespace {

FileOperations& Installed() {
    static FileOperations operations = ShellFileOperations();
    return operations;
}

void ShowSystemError(HWND owner, const wchar_t* what, DWORD error) {
    wchar_t* text = nullptr;
    // The system allocates the text, so LocalFree must release it; text stays null when no message
    // is found, and the number is shown instead.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = what;
    message += L"\r\n\r\n";
    message += text ? text : (L"错误代码 " + std::to_wstring(error)).c_str();
    if (text) LocalFree(text);
    MessageBoxW(owner, message.c_str(), L"错误", MB_OK | MB_ICONERROR);
}

bool RecycleWithShell(HWND owner, const std::vector<std::wstring>& paths) {
    // The shell takes the paths as one block: each ends in a zero, the
    // block in another.
    std::wstring block;
    for (const std::wstring& path : paths) {
        // An empty path would add a lone zero that ends the list early: of "a", "", "b" the shell
        // would see only "a".
        if (path.empty()) continue;
        block += path;
        block.push_back(L'\0');
    }
    if (block.empty()) return false;
    block.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = owner;
    operation.wFunc = FO_DELETE;
    operation.pFrom = block.c_str();
    operation.fFlags = FOF_ALLOWUNDO | FOF_WANTNUKEWARNING;
    const int result = SHFileOperationW(&operation);
    // Tested before the result, so that a cancel brings up no error box.
    if (operation.fAnyOperationsAborted) return false;
    if (result != 0) {
        ShowSystemError(owner, L"无法删除所选文件。", static_cast<DWORD>(result));
        return false;
    }
    return true;
}

bool RenameWithMoveFile(HWND owner, const std::wstring& from, const std::wstring& to) {
    if (MoveFileW(from.c_str(), to.c_str())) return true;
    ShowSystemError(owner, L"无法重命名。", GetLastError());
    return false;
}

}  // namespace

FileOperations ShellFileOperations() { return FileOperations{RecycleWithShell, RenameWithMoveFile}; }

void SetFileOperations(FileOperations operations) { Installed() = std::move(operations); }

const FileOperations& CurrentFileOperations() { return Installed(); }

bool IsValidFileName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    // Win32 drops trailing blanks and dots, so "a." would end up as "a".
    if (name.back() == L' ' || name.back() == L'.') return false;
    for (const wchar_t c : name)
        if (c < 32 || std::wcschr(L"\\/:*?\"<>|", c)) return false;
    return true;
}

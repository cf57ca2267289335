// The result list's changes to files, Delete and F2, through one seam: the
// shell's recycle bin and a rename on Windows; the test program over the
// in-memory volume installs its own, which change that volume, so that the
// journal brings the change back to the list either way.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct FileOperations {
    // Moves the paths to the recycle bin (the shell asks first); false when
    // nothing was removed (refused, cancelled or failed).
    std::function<bool(HWND owner, const std::vector<std::wstring>& paths)> recycle;
    // Renames a file or folder in its folder; false when it did not happen.
    std::function<bool(HWND owner, const std::wstring& from, const std::wstring& to)> rename;
};

// The shell's: SHFileOperationW with FOF_ALLOWUNDO, and MoveFileW. Their
// errors are told in a message box owned by the window.
FileOperations ShellFileOperations();

// The operations the list uses; the shell's until another set is installed
// (before the window starts).
void SetFileOperations(FileOperations operations);
const FileOperations& CurrentFileOperations();

// Whether a new name can name a file: not empty, not "." or "..", none of
// \ / : * ? " < > | nor a control character, no trailing space or dot.
bool IsValidFileName(const std::wstring& name);

/*
 * Turns the refused letters into one question and, on yes, passes this process's executable path
 * and arguments to the shell's runas verb.
 */
#include "app/win/restart_with_rights.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/common/program_arguments.h"
#include "platform/messages.h"

namespace {

std::wstring OfferText(const std::string& letters) {
    std::wstring volumes;
    // The separator goes before each letter but the first, so "CD" gives "C:、D:".
    for (char letter : letters) {
        if (!volumes.empty()) volumes += L"、";
        volumes += wchar_t(letter);
        volumes += L':';
    }
    return L"无法打开卷 " + volumes +
           L"：拒绝访问。\r\n\r\n"
           L"读取 NTFS 卷的文件表和更改日志需要管理员权限。\r\n"
           L"是否以管理员身份重新启动 Lumidex？\r\n\r\n"
           L"选择“否”则只搜索已打开的卷。";
}

std::wstring ModulePath() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return L"";
        // A result equal to the buffer size means a truncated path, so only a smaller n is
        // accepted; otherwise the buffer doubles, from 260 to 520 and on.
        if (n < path.size()) return std::wstring(path.data(), n);
        path.resize(path.size() * 2);  // cut short: room for a longer path
    }
}

}  // namespace

bool OfferRestartWithRights(const std::string& deniedLetters) {
    if (deniedLetters.empty()) return false;
    const std::wstring text = OfferText(deniedLetters);
    if (MessageBoxW(nullptr, text.c_str(), L"Lumidex", MB_YESNO | MB_ICONWARNING) != IDYES) return false;
    const std::wstring program = ModulePath();
    const std::u16string line = reinterpret_cast<const char16_t*>(GetCommandLineW());
    const std::u16string arguments16 = ArgumentsAfterProgramName(line);
    const std::wstring arguments(arguments16.begin(), arguments16.end());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC makes the launch finish before the call returns, as this process may end right
    // after; NO_UI suppresses the shell's error box, since a failure is reported below.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    // The structure only borrows these pointers, so both strings must outlive the ShellExecuteExW
    // call.
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!program.empty() && ShellExecuteExW(&info)) return true;
    const DWORD error = GetLastError();
    // Refused at the system's prompt: the answer was given there already.
    if (error != ERROR_CANCELLED) ShowErrorBox("以管理员身份启动失败 代码%d", int(error));
    return false;
}

// lumidex-launch.exe FILE: starts Lumidex.exe (beside this program) with
// the command line held in FILE (UTF-8, one line, no program name) exactly
// as written, waits for it and exits with its exit code. The end-to-end
// tests need it: Wine builds a command line from its own arguments and
// quotes every one that holds a blank or a double quote, so requests such
// as 7 0 'D:\My Music' mp3 could not be given as they are.
//
// Exit codes of its own: 200 bad use or unreadable FILE, 201 the program
// did not start, 202 it did not end within two minutes.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(units > 0 ? units : 0), L'\0');
    if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), units);
    return out;
}

bool ReadLine(const wchar_t* path, std::string& line) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) line.append(buffer, n);
    std::fclose(f);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumidex-launch.exe FILE\n");
        return 200;
    }
    std::string line;
    if (!ReadLine(argv[1], line)) {
        std::fprintf(stderr, "lumidex-launch: cannot read the command line file\n");
        return 200;
    }
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 200;
    std::wstring program(self, length);
    program.erase(program.find_last_of(L'\\') + 1);
    program += L"Lumidex.exe";

    std::wstring commandLine = L"\"" + program + L"\" " + Wide(line);
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "lumidex-launch: CreateProcessW failed (%lu)\n", GetLastError());
        return 201;
    }
    CloseHandle(process.hThread);
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 202);
        CloseHandle(process.hProcess);
        return 202;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

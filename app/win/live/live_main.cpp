// lumidex-live.exe: Lumidex's window over an in-memory volume D: that
// changes while the program runs, so that the end-to-end tests under Wine
// see journal changes reach the window (Wine has no NTFS controls, and an
// image never changes). Everything but the drive source is Lumidex.exe's
// own code and resources.
//
// LUMIDEX_LIVE_CHANGES names the file of changes (see live_volume.h). At
// start the volume is built from all its lines; afterwards the lines
// appended to it are applied as they come, polled every 50 ms. At the end
// it prints what became of the saved index (loaded, no file, ...) on
// stderr.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/win/file_operations.h"
#include "app/win/live/live_volume.h"
#include "app/win/program.h"
#include "index/index_file.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/text_encoding.h"
#include "platform/volume_map.h"

namespace {

constexpr DWORD kPollMs = 50;

std::wstring ChangesFile() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"LUMIDEX_LIVE_CHANGES", path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

// A path of the window's D: as a line's path (relative to the root, with
// '\\'); empty for the root, another drive or a path a line cannot carry.
std::string VolumePath(const std::wstring& path) {
    if (path.size() < 4 || (path[0] != L'D' && path[0] != L'd') || path.compare(1, 2, L":\\") != 0) return {};
    if (path.find_first_of(L"\t\r\n") != std::wstring::npos) return {};
    return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(path.data()) + 3, path.size() - 3));
}

// Delete and F2 change the in-memory volume, whose journal then tells the
// window, as the shell's changes reach it on a real volume.
FileOperations LiveFileOperations(LiveVolume& live) {
    FileOperations operations;
    operations.recycle = [&live](HWND, const std::vector<std::wstring>& paths) {
        bool any = false;
        for (const std::wstring& path : paths) {
            const std::string relative = VolumePath(path);
            if (!relative.empty() && live.Apply("delete\t" + relative)) any = true;
        }
        return any;
    };
    operations.rename = [&live](HWND, const std::wstring& from, const std::wstring& to) {
        const std::string source = VolumePath(from), target = VolumePath(to);
        return !source.empty() && !target.empty() && live.Apply("rename\t" + source + "\t" + target);
    };
    return operations;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    const std::wstring changes = ChangesFile();
    if (changes.empty()) {
        MessageBoxW(nullptr, L"LUMIDEX_LIVE_CHANGES names no file of changes", L"lumidex-live", MB_OK | MB_ICONERROR);
        return 1;
    }
    LiveVolume live;
    live.ApplyNewLines(changes);

    auto drives = std::make_unique<MappedDriveSource>();
    const std::shared_ptr<MemoryVolume> volume = live.Volume();
    drives->AddVolume(
        'D',
        [volume](uint32_t& error) -> std::unique_ptr<VolumeDevice> {
            error = 0;
            return std::make_unique<SharedMemoryVolumeDevice>(volume);
        },
        u"Live");
    SetDriveSource(std::move(drives));
    SetFileOperations(LiveFileOperations(live));

    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done.load()) {
            Sleep(kPollMs);
            live.ApplyNewLines(changes);
        }
    });
    const int result = RunProgram(instance, commandLine);
    done = true;
    changer.join();
    // The test tells a catch-up of the saved index from a scan by this line.
    std::fprintf(stderr, "lumidex-live: saved index: %s\n", IndexLoadOutcomeText(LastIndexLoadOutcome()));
    return result;
}

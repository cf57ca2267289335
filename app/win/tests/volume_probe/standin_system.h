// The operating system as the probe's volume code meets it: the kernel32
// functions of the volume backend (CreateFileW, DeviceIoControl, ReadFile,
// SetFilePointerEx, CloseHandle and the three drive calls) are redirected
// through this exe's import table. Handles of "\\.\X:" for a stand-in drive
// are answered by its StandinVolume; every other handle and path goes to the
// real functions. The drive calls answer from the stand-in's drive table,
// following the documented buffer rules.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "standin_volume.h"

struct StandinDrive {
    char letter = 'C';
    UINT driveType = DRIVE_FIXED;
    std::u16string label;
    std::u16string fileSystem = u"NTFS";
    DWORD openError = 0;  // CreateFileW fails with it (0: opens)
    std::shared_ptr<StandinVolume> volume;
};

// Patches the imports; false (with the names that could not be patched in
// missing) when the program's code would reach the real system.
bool InstallStandinSystem(std::string& missing);
void SetStandinDrives(std::vector<StandinDrive> drives);
// Departures seen by the system functions themselves (share modes, reads
// of closed handles, overlapped calls), taken and cleared.
std::vector<std::string> TakeSystemDepartures();
// Volume handles the program holds open.
size_t OpenStandinHandles();

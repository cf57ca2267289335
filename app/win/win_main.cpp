// Lumidex.exe's entry: the ANSI command line without the program's name.
#include <windows.h>

#include <string>

#include "app/common/drive_choice.h"
#include "app/win/program.h"
#include "app/win/win_text.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    std::string error;
    SetDriveSource(ChooseDriveSource(error));
    if (!error.empty()) MessageBoxW(nullptr, Utf8ToWide(error).c_str(), L"错误", MB_OK | MB_ICONERROR);
    return RunProgram(instance, commandLine);
}

// Lumidex.exe's entry: the ANSI command line without the program's name.
#include <windows.h>

#include "app/win/program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) { return RunProgram(instance, commandLine); }

// Lumidex's whole run from its entry: the mode from the command line, the
// main window, the message loop. Always returns 0.
#pragma once

#include <windows.h>

int RunProgram(HINSTANCE instance, const char* commandLine);

// The start-up worker: everything slow at start runs here, away from the
// window (volume discovery, loading or building the index, catching up on
// the journals, the first search, the journal monitors), and in the
// command-line modes the save or the export before the program quits.
#pragma once

#include <windows.h>

// Starts the worker for the main window; its handle, or null.
HANDLE StartStartupWorker(HWND window);

// Close sequence: asks a running worker to stop and waits for it, serving
// the messages it sends meanwhile (status texts, the scan reminder), so the
// wait can never deadlock. The worker stops between steps and holds no
// lock when it does.
void StopStartupWorker();

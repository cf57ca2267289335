// The start-up worker: everything slow at start runs here, away from the
// window (volume discovery, loading or building the index, catching up on
// the journals, the first search, the journal monitors), and in the
// command-line modes the save or the export before the program quits.
#pragma once

#include <windows.h>

#include <atomic>

// Starts the worker for the main window; its handle, or null. The worker
// stops at its next step once stopRequested is set; the flag must outlive
// the worker.
HANDLE StartStartupWorker(HWND window, std::atomic<int>& stopRequested);

// Close sequence: asks a running worker to stop and waits for it, serving
// the messages it sends meanwhile (status texts, the scan reminder), so the
// wait can never deadlock. The worker stops between steps and holds no
// lock when it does.
void StopStartupWorker(HANDLE worker, std::atomic<int>& stopRequested);

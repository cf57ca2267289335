// WM_SCAN_REMINDER: the index loader asks the window whether a stale saved
// index should be replaced by a scan. The loader sends it synchronously and
// waits; the window shows the question and sets RescanIfStale on Yes.
//
// The sink is the seam: the window installs one that sends the message to
// MainWindow; tests install their own answer. Without a sink (no window)
// nothing is asked and RescanIfStale keeps its value.
#pragma once

#include <cstdint>
#include <functional>

#include "index/index_image.h"

constexpr uint32_t WM_SCAN_REMINDER = 33035;  // WM_APP + 267

// wParam = year * 100 + month, lParam = day * 100 + hour (UTC) of the save.
using ScanReminderSink = std::function<void(uint32_t wParam, uint32_t lParam)>;
void SetScanReminderSink(ScanReminderSink sink);

// Returns once the sink has answered.
void SendScanReminder(const IndexSaveTime& savedAt);

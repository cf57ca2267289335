/*
 * Holds one process-wide sink under a mutex and calls a copy of it after unlocking, so a sink that
 * waits for its answer blocks no installer.
 */
#include "index/scan_reminder.h"

#include <mutex>

namespace {

std::mutex sinkMutex;
ScanReminderSink reminderSink;

}  // namespace

void SetScanReminderSink(ScanReminderSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex);
    reminderSink = std::move(sink);
}

void SendScanReminder(const IndexSaveTime& savedAt) {
    ScanReminderSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex);
        sink = reminderSink;
    }
    if (sink) sink(uint32_t(savedAt.year) * 100 + savedAt.month, uint32_t(savedAt.day) * 100 + savedAt.hour);
}

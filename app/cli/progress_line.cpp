/*
 * Draws a self-erasing status line on stderr from a background thread for as long as the object
 * lives. The constructor starts the thread only on a terminal; the thread stays silent for the
 * first second, then redraws until the destructor sets done_ under lock_, wakes it and joins it.
 * Scan figures come from relaxed reads of the global CurrentScanProgress.
 */
#include "app/cli/progress_line.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "index/volume_scan.h"
#include "index/volume_slots.h"

namespace {

constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

}  // namespace

ProgressLine::ProgressLine(std::string what) : what_(std::move(what)) {
    // thread_ is the last member declared, so the mutex, the condition variable and done_ already
    // exist when Show starts using them.
    if (isatty(STDERR_FILENO)) thread_ = std::thread([this] { Show(); });
}

ProgressLine::~ProgressLine() {
    if (!thread_.joinable()) return;
    {
        // The flag changes under the lock, so the wake-up cannot fall between Show's test of done_
        // and its sleep. The lock is released before join, because Show must take it again to
        // return.
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void ProgressLine::Show() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const bool scanning = what_ == "scanning";
    // Baseline subtracted from later readings, so that count and rate cover this line's lifetime:
    // 500 more records after 2 s show as 250/s.
    const uint64_t recordsAtStart = CurrentScanProgress.records.load(std::memory_order_relaxed);
    std::unique_lock<std::mutex> hold(lock_);
    // True means the work ended within the quiet second; nothing was drawn, so there is nothing to
    // erase.
    if (wake_.wait_for(hold, kQuietFor, [this] { return done_; })) return;
    do {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (scanning) {
            const uint64_t records = CurrentScanProgress.records.load(std::memory_order_relaxed) - recordsAtStart;
            const int volume = CurrentScanProgress.volume.load(std::memory_order_relaxed);
            std::fprintf(stderr, "\rlumidex: scanning %c: %llu objects, %.0f/s\x1b[K",
                         volume >= 0 ? DriveLetterOf(volume) : '?', static_cast<unsigned long long>(records),
                         seconds > 0 ? double(records) / seconds : 0.0);
        } else {
            std::fprintf(stderr, "\rlumidex: %s, %.1f s\x1b[K", what_.c_str(), seconds);
        }
        std::fflush(stderr);
    } while (!wake_.wait_for(hold, kRedrawEvery, [this] { return done_; }));
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
}

// A progress line on stderr while a scan or a load runs: shown only when
// stderr is a terminal and the work has taken more than about a second,
// then redrawn a few times a second (objects so far, rate, volume) and
// erased at the end. Nothing at all goes to a file or a pipe.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class ProgressLine {
public:
    // what: "scanning" (objects and volume from the scan's progress) or any
    // other text, shown with the time so far.
    explicit ProgressLine(std::string what);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    void Show();

    std::string what_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

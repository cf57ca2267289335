// A fixed set of threads that run one job over numbered parts and wait for
// them all. For work cut into many short steps (one step per few MiB of a
// master file table), where starting threads for every step would cost
// more than the step itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerGroup {
public:
    // threads - 1 helpers; the thread that calls Run is the last worker.
    // When a helper cannot be started the group has fewer (Threads() says).
    explicit WorkerGroup(int threads);
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    int Threads() const { return static_cast<int>(helpers_.size()) + 1; }
    // Calls job(part) once for every part in [0, parts), on the helpers and
    // the calling thread, and returns when every call has returned. Not to
    // be called from two threads at once, nor from inside a job.
    void Run(int parts, const std::function<void(int)>& job);
    // The same in two halves: Start hands the parts to the helpers and
    // returns at once; Wait does whatever parts are left on the calling
    // thread and returns when every call has returned. Between the two the
    // caller may do other work. Every Start needs its Wait before the next
    // Start or Run.
    void Start(int parts, std::function<void(int)> job);
    void Wait();

private:
    void Help();
    void Work();

    std::vector<std::thread> helpers_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void(int)> job_;                   // guarded by lock_
    uint64_t round_ = 0;                             // guarded by lock_
    int busy_ = 0;                                   // helpers inside a round, guarded by lock_
    bool closing_ = false;                           // guarded by lock_
    int parts_ = 0;
    std::atomic<int> next_{0};
};

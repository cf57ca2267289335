// CPassPool: the helper threads of the search passes. They are started on
// the first pass that wants them and then sleep between passes, so a
// keystroke wakes threads instead of creating them.
//
// Threads: passes and Stop may come from any thread; they are kept apart
// by the pool's own lock (a search already holds SearchRunLock). The
// workers take no other lock and wait for nothing but the pool, so a pass
// may run while its caller holds the list locks. The journal threads never
// use the pool: their single-name test runs on their own thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The most lanes one pass runs: the caller and 15 workers.
constexpr int kMaxPassLanes = 16;

// A lane's result buffer keeps this many entries' room between passes
// (1 MB) whatever the pass held; more only while the last pass filled at
// least half of it, so the room kept is bounded by what the last search
// needed and a search repeated on each keystroke touches no fresh page.
constexpr size_t kKeptLaneEntries = size_t{1} << 17;

class CPassPool {
public:
    using LaneJob = void (*)(void* context, int lane);

    CPassPool() = default;
    ~CPassPool() { Stop(); }
    CPassPool(const CPassPool&) = delete;
    CPassPool& operator=(const CPassPool&) = delete;

    // One pass's hold on the pool: while it lives no other pass runs, and
    // the lanes' result buffers are its own. They are kept between passes,
    // so a keystroke neither asks the heap for them nor touches fresh pages.
    class Pass {
    public:
        explicit Pass(CPassPool& pool) : pool_(pool), hold_(pool.runLock_) {}
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        // Runs job(context, 0) on the calling thread and offers lanes
        // 1..lanes-1 (lanes clamped to 1..kMaxPassLanes) to workers, each
        // of which calls job(context, lane) once if it wakes before lane 0
        // returns; returns when every call has returned. So the job is a
        // share of common work that any one lane can finish alone (lanes
        // taking pieces from one counter): a worker that the system keeps
        // waiting, or that could not be started, then costs nothing. job
        // must not use the pool.
        void Run(int lanes, LaneJob job, void* context) { pool_.RunHeld(lanes, job, context); }
        // Lane lane's buffer, empty when the pass begins; a lane's job
        // writes only its own.
        std::vector<void*>& Found(int lane) { return pool_.found_[lane].records; }

    private:
        CPassPool& pool_;
        std::lock_guard<std::mutex> hold_;
    };

    // Wakes and joins every worker (after the pass in progress, if any).
    // A later pass starts workers again. The destructor stops the pool.
    void Stop();

    // The workers alive now.
    int Workers();

private:
    void RunHeld(int lanes, LaneJob job, void* context);
    // Starts workers until there are `wanted` (or no more can be had);
    // returns how many there are, at most `wanted`. Under runLock_.
    int StartWorkers(int wanted);
    void Work(int worker, uint64_t startGeneration);

    // Own cache lines: each lane appends to its own while the others do.
    struct alignas(64) LaneBuffer {
        std::vector<void*> records;
    };

    std::mutex runLock_;  // one Pass or Stop at a time
    std::vector<std::thread> workers_;  // under runLock_
    LaneBuffer found_[kMaxPassLanes];   // under runLock_

    std::mutex lock_;  // what the workers read and write below
    std::condition_variable wake_;
    std::condition_variable finished_;
    uint64_t generation_ = 0;  // one more for each run
    int taking_ = 0;           // workers 0..taking_-1 may still join the current run
    int running_ = 0;          // workers inside the job
    LaneJob job_ = nullptr;
    void* context_ = nullptr;
    bool stopping_ = false;
};

// The pool of the program's searches, the window's and the command's.
// Defined with the other process-wide objects in
// app/common/process_globals.cpp.
extern CPassPool SearchPool;

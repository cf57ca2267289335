#include "search/pass_pool.h"

#include <algorithm>

CPassPool::Pass::~Pass() {
    for (LaneBuffer& lane : pool_.found_) {
        if (lane.records.capacity() > kKeptLaneEntries && lane.records.size() < lane.records.capacity() / 2)
            std::vector<void*>().swap(lane.records);
        else
            lane.records.clear();
    }
}

void CPassPool::RunHeld(int lanes, LaneJob job, void* context) {
    lanes = std::clamp(lanes, 1, kMaxPassLanes);
    const int helpers = lanes > 1 ? StartWorkers(lanes - 1) : 0;
    if (helpers > 0) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            job_ = job;
            context_ = context;
            taking_ = helpers;
            running_ = 0;
            ++generation_;
        }
        wake_.notify_all();
    }
    job(context, 0);
    if (helpers > 0) {
        // The work is done or taken: a worker not yet awake stays out, and
        // the caller waits only for those still on their part.
        std::unique_lock<std::mutex> guard(lock_);
        taking_ = 0;
        finished_.wait(guard, [this] { return running_ == 0; });
    }
}

int CPassPool::StartWorkers(int wanted) {
    while (static_cast<int>(workers_.size()) < wanted) {
        try {
            // The worker waits for a pass after the generation it is given:
            // it cannot miss the one about to start, nor run an earlier one.
            uint64_t now;
            {
                std::lock_guard<std::mutex> guard(lock_);
                now = generation_;
            }
            workers_.emplace_back(&CPassPool::Work, this, static_cast<int>(workers_.size()), now);
        } catch (...) {  // no thread to be had: the caller runs the rest
            break;
        }
    }
    return std::min(wanted, static_cast<int>(workers_.size()));
}

void CPassPool::Work(int worker, uint64_t startGeneration) {
    uint64_t seen = startGeneration;
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        if (worker >= taking_) continue;  // not wanted, or too late
        const LaneJob job = job_;
        void* const context = context_;
        ++running_;
        guard.unlock();
        job(context, worker + 1);
        guard.lock();
        if (--running_ == 0) finished_.notify_one();
    }
}

void CPassPool::Stop() {
    std::lock_guard<std::mutex> one(runLock_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    for (LaneBuffer& lane : found_) std::vector<void*>().swap(lane.records);
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = false;
}

int CPassPool::Workers() {
    std::lock_guard<std::mutex> one(runLock_);
    return static_cast<int>(workers_.size());
}

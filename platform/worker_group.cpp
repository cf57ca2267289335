#include "platform/worker_group.h"

#include <system_error>

WorkerGroup::WorkerGroup(int threads) {
    try {
        for (int i = 1; i < threads; ++i) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {  // fewer helpers: the work is the same
    }
}

WorkerGroup::~WorkerGroup() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void WorkerGroup::Run(int parts, const std::function<void(int)>& job) {
    if (parts <= 0) return;
    if (helpers_.empty() || parts == 1) {
        for (int part = 0; part < parts; ++part) job(part);
        return;
    }
    Start(parts, job);
    Wait();
}

void WorkerGroup::Start(int parts, std::function<void(int)> job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        job_ = std::move(job);
        parts_ = parts < 0 ? 0 : parts;
        next_.store(0);
        busy_ = static_cast<int>(helpers_.size());
        ++round_;
    }
    wake_.notify_all();
}

void WorkerGroup::Wait() {
    Work();
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [&] { return busy_ == 0; });
    job_ = nullptr;
}

void WorkerGroup::Work() {
    for (int part = next_.fetch_add(1); part < parts_; part = next_.fetch_add(1)) job_(part);
}

void WorkerGroup::Help() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return closing_ || round_ != seen; });
            if (closing_) return;
            seen = round_;
        }
        Work();
        std::lock_guard<std::mutex> hold(lock_);
        if (--busy_ == 0) done_.notify_one();
    }
}

#include "platform/durable_file.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int64_t> stepLimit{-1};
std::atomic<int64_t> stepsTaken{0};

// The exit code of a process ended by the step limit.
constexpr int kStepLimitExitCode = 86;

}  // namespace

void SetFileStepLimit(int64_t n) {
    stepsTaken = 0;
    stepLimit = n;
}

int64_t FileStepsTaken() { return stepsTaken; }

void CountFileStep() {
    const int64_t limit = stepLimit;
    if (limit >= 0 && stepsTaken >= limit) std::_Exit(kStepLimitExitCode);  // no clean-up: a crash
    ++stepsTaken;
}

#include "platform/durable_file.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<int64_t> stepLimit{-1};
std::atomic<int64_t> stepsTaken{0};
std::atomic<int64_t> failingStep{-1};
std::atomic<uint32_t> failingError{0};

// The exit code of a process ended by the step limit.
constexpr int kStepLimitExitCode = 86;

}  // namespace

void SetFileStepLimit(int64_t n) {
    stepsTaken = 0;
    stepLimit = n;
}

void SetFileStepFailure(int64_t n, uint32_t error) {
    stepsTaken = 0;
    failingError = error;
    failingStep = n;
}

int64_t FileStepsTaken() { return stepsTaken; }

uint32_t CountFileStep() {
    const int64_t limit = stepLimit;
    if (limit >= 0 && stepsTaken >= limit) std::_Exit(kStepLimitExitCode);  // no clean-up: a crash
    const int64_t step = stepsTaken++;
    return step == failingStep ? failingError.load() : 0;
}

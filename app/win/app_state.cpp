/*
 * Defines the process-wide mode and request globals, with their starting values.
 */
#include "app/win/app_state.h"

StartMode ProgramMode = StartMode::Interactive;
std::atomic<int> RefreshIndexMode{0};

int32_t RequestNumber = 0;
int32_t PageNumber = 0;
std::u16string RequestDirectory;
std::u16string RequestText;

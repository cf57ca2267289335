// The offer made in the window mode when volumes were refused for want of
// rights: one message naming them, and on "yes" the same program with the
// same command line, started elevated (ShellExecuteEx "runas"). The
// manifest keeps the invoker's level, so the companion program, which
// starts Lumidex.exe itself, never meets an elevation prompt.
#pragma once

#include <string>

// deniedLetters: the volumes' letters ("CD"). True when the elevated copy
// was started (this one should then end without touching the saved index);
// false when the user declined here or at the system's prompt, or it could
// not be started (said in a box), and the window goes on with what opened.
bool OfferRestartWithRights(const std::string& deniedLetters);

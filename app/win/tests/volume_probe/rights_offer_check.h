// The window mode's offer to start again with rights, with the message box
// and ShellExecuteExW answered through this exe's import table.
#pragma once

#include <string>
#include <vector>

// programArguments: what this exe was started with after its name.
// Returns the failures, empty when every case held.
std::vector<std::string> CheckRightsOffer(const std::string& programArguments);

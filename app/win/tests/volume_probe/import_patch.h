// Redirects entries of this exe's import address table: every call the
// program's code makes to a named function of a DLL goes to a replacement,
// while the original address is handed back for passing calls on. The code
// under test stays as Lumidex.exe builds it; only this exe's table changes.
#pragma once

#include <string>

// Replaces the import of `function` from `dll` (names compared without
// case). Returns the original address, or null when this exe imports no
// such function (or the table cannot be written).
void* PatchImport(const std::string& dll, const std::string& function, void* replacement);

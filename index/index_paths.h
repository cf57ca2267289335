// Where the index files live. The window program keeps them at the fixed
// paths "c:\ntfslx.db" and "c:\ext.db"; the folder is a setting so that
// tests and the Linux command can keep them elsewhere. Temporary files of a
// save sit in the same folder, so that renaming them into place is atomic.
#pragma once

#include <string>

// "" restores the default: "c:\" on Windows, the working folder elsewhere.
void SetIndexFolder(const std::string& folder);
std::string IndexFolder();

std::string IndexFilePath();      // ntfslx.db
std::string ExtensionFilePath();  // ext.db
std::string PairFilePath();       // ntfslx.pair
// The name a save writes first: the path with ".tmp" appended.
std::string TemporaryPathOf(const std::string& path);

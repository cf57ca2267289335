// No Win32 file indexes here: the command line resolves directories through
// the index instead (see its scope option).
#include "platform/directory_file_index.h"

bool ReadDirectoryFileIndex(const char16_t*, uint64_t&) { return false; }

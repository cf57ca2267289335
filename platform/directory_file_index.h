// A directory's file index, as the scope list takes a directory's key: open
// it (CreateFileW: read access, sharing read and write, open existing,
// FILE_FLAG_BACKUP_SEMANTICS), read GetFileInformationByHandle's
// nFileIndexHigh/Low, close it. The index is the directory's file reference:
// record number in the low 48 bits, sequence number above.
#pragma once

#include <cstdint>

// False when the directory cannot be opened or read. Only Win32 has such a
// thing; elsewhere it always fails and callers install their own reader.
bool ReadDirectoryFileIndex(const char16_t* path, uint64_t& fileIndex);

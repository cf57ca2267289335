// Whole-file reads and writes for the small files of the program (the
// extension file and the like), made of the calls of platform/
// durable_file.h: paths are UTF-8, and every call returns 0 or a Win32
// error code (kErrorFileNotFound, kErrorAccessDenied, ...; the posix
// backend maps errno onto them), which is what the program's messages show.
// The writes count as steps of SetFileStepLimit like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file into contents (OPEN_EXISTING, shared for reading).
// A file of more than maxBytes is not read and gives kErrorFileCorrupt, so a
// damaged or foreign file can never ask for a huge block.
uint32_t ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& contents);

// Creates or truncates the file (CREATE_ALWAYS) and writes all size bytes.
// A short write is a failure; the file is then incomplete and the caller's
// loader must reject it.
uint32_t WriteWholeFile(const std::string& path, const void* bytes, size_t size);

// The file calls the index files need, as thin as the system calls under
// them: create, write, flush to stable storage, read, rename over an
// existing file, remove. Paths are UTF-8 (UTF-16 on the Win32 side). Every
// call returns 0 or a Win32 error code (the posix side maps errno onto the
// codes a user can meet). platform/file_io.h is built on them.
//
// Writes, flushes, renames and removals each count as one step, so a test
// can end the process right before step N (SetFileStepLimit) and see what a
// crash at that point leaves on disk.
#pragma once

#include <cstdint>
#include <string>

using FileHandle = intptr_t;
constexpr FileHandle kNoFileHandle = -1;

// CREATE_ALWAYS: a new empty file, or the existing one truncated.
uint32_t CreateFileForWrite(const std::string& path, FileHandle& out);
// Writes all bytes or fails.
uint32_t WriteFileBytes(FileHandle file, const void* bytes, uint32_t count);
// fsync / FlushFileBuffers: the bytes are on stable storage when it returns.
uint32_t FlushFile(FileHandle file);

// OPEN_EXISTING for reading, shared for reading.
uint32_t OpenFileForRead(const std::string& path, FileHandle& out);
uint32_t GetFileByteSize(FileHandle file, uint64_t& size);
// Reads up to count bytes; read receives how many came.
uint32_t ReadFileBytes(FileHandle file, void* bytes, uint32_t count, uint32_t& read);

// 0 or the error the close reports (a delayed write that failed: what a
// writer that does not flush learns of it); no handle is no error.
uint32_t CloseFile(FileHandle file);

// Renames from over to (replacing it) and makes the rename itself durable:
// rename + fsync of the folder / MoveFileExW with write-through.
uint32_t ReplaceFileWith(const std::string& from, const std::string& to);
// Removes the file; a file that is not there is no error.
uint32_t RemoveFileIfPresent(const std::string& path);
bool FileExists(const std::string& path);
// The error codes that mean "no such file" (or folder) on this system.
bool IsFileNotFoundError(uint32_t error);

// Test hook: with a limit n >= 0, the process ends (as if killed) instead
// of performing step n + 1; -1 (the default) removes the limit.
void SetFileStepLimit(int64_t n);
int64_t FileStepsTaken();
// Called by the backends before each counted step.
void CountFileStep();

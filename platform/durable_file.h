// The file calls the index files need, as thin as the system calls under
// them: create, write, flush to stable storage, read, rename over an
// existing file, remove. Paths are UTF-8 (UTF-16 on the Win32 side). Every
// call returns 0 or a Win32 error code (the posix side maps errno onto the
// codes a user can meet). platform/file_io.h is built on them.
//
// Creates, writes, flushes (of files and of folders), renames and removals
// each count as one step, so a test can end the process right before step N
// (SetFileStepLimit) and see what a crash at that point leaves on disk, or
// have step N fail with an error (SetFileStepFailure) and see what the
// caller reports.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ntfs_controls.h"

using FileHandle = intptr_t;
constexpr FileHandle kNoFileHandle = -1;

// CREATE_ALWAYS: a new empty file, or the existing one truncated. Anything
// there that is not a regular file gives kErrorBadFileType.
uint32_t CreateFileForWrite(const std::string& path, FileHandle& out);
// Writes all bytes or fails.
uint32_t WriteFileBytes(FileHandle file, const void* bytes, uint32_t count);
// fsync / FlushFileBuffers: the bytes are on stable storage when it returns.
uint32_t FlushFile(FileHandle file);

// OPEN_EXISTING for reading, shared for reading. Only a regular file is
// opened: anything else (a FIFO, a device, a folder) gives
// kErrorBadFileType at once, never a wait for a writer.
uint32_t OpenFileForRead(const std::string& path, FileHandle& out);
uint32_t GetFileByteSize(FileHandle file, uint64_t& size);
// Reads up to count bytes; read receives how many came.
uint32_t ReadFileBytes(FileHandle file, void* bytes, uint32_t count, uint32_t& read);
// The same from the file's byte offset, for several threads reading parts
// of one file through one handle (on Win32 they take turns; the handle's
// own position is left anywhere).
uint32_t ReadFileBytesAt(FileHandle file, uint64_t offset, void* bytes, uint32_t count, uint32_t& read);

// 0 or the error the close reports (a delayed write that failed: what a
// writer that does not flush learns of it); no handle is no error.
uint32_t CloseFile(FileHandle file);

// Renames from over to (replacing it) and makes the rename itself durable:
// RenameFileOver, then FlushFolderOf.
uint32_t ReplaceFileWith(const std::string& from, const std::string& to);
// The rename alone (MoveFileExW with write-through on Win32, which is
// durable on its own; rename on POSIX, which is not until the folder is
// flushed).
uint32_t RenameFileOver(const std::string& from, const std::string& to);
// Makes renames in the folder holding path durable: fsync of the folder on
// POSIX; nothing to do on Win32.
uint32_t FlushFolderOf(const std::string& path);
// Removes the file; a file that is not there is no error.
uint32_t RemoveFileIfPresent(const std::string& path);
bool FileExists(const std::string& path);
// The error codes that mean "no such file" (or folder) on this system.
bool IsFileNotFoundError(uint32_t error);

// Test hook: with a limit n >= 0, the process ends (as if killed) instead
// of performing step n + 1; -1 (the default) removes the limit.
void SetFileStepLimit(int64_t n);
// Test hook: with n >= 0, step n + 1 is not performed and fails with error
// instead (a full disk, a folder flush refused); -1 removes it. The step
// count starts again at 0.
void SetFileStepFailure(int64_t n, uint32_t error);
int64_t FileStepsTaken();
// Called by the backends before each counted step: 0 to go on, or the
// error the step is to fail with.
uint32_t CountFileStep();

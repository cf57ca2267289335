// Listing one directory as FindFirstFileW / FindNextFileW do, for the
// companion export's walk of a directory tree on disk. Paths are Windows
// paths ("D:\Music\"); the POSIX backend reads "\" as "/" and reports what
// lstat/stat say in the Win32 terms (a symbolic link is a reparse point, as
// Windows shows links and junctions).
#pragma once

#include <cstdint>
#include <string>

struct DirectoryEntry {
    std::u16string name;           // without the directory
    uint32_t attributes = 0;       // FILE_ATTRIBUTE_*
    uint32_t reparseTag = 0;       // with FILE_ATTRIBUTE_REPARSE_POINT: its tag (dwReserved0), 0 when not given
    uint64_t lastWriteTime = 0;    // FILETIME (100 ns since 1601), UTC
    uint32_t sizeHigh = 0;         // nFileSizeHigh
    uint32_t sizeLow = 0;          // nFileSizeLow
};

class DirectoryListing {
public:
    DirectoryListing() = default;
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // FindFirstFileW of directory + "*.*" (directory ends with a backslash).
    // False when the listing cannot start; entry then holds nothing.
    bool Start(const std::u16string& directory, DirectoryEntry& entry);
    // FindNextFileW: false at the end (or on an error).
    bool Next(DirectoryEntry& entry);

private:
    void* handle_ = nullptr;
};

// What makes a directory the same one however it is reached: the volume's
// serial number and the file index (GetFileInformationByHandle; st_dev and
// st_ino on POSIX).
struct DirectoryIdentity {
    uint64_t volume = 0;
    uint64_t fileIndex = 0;
    bool operator==(const DirectoryIdentity& other) const {
        return volume == other.volume && fileIndex == other.fileIndex;
    }
};
// False when the directory cannot be opened or asked.
bool ReadDirectoryIdentity(const std::u16string& directory, DirectoryIdentity& out);

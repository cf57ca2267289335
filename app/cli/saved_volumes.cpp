/*
 * Keeps a list of volume entries in one small file of NUL-terminated strings. Saving writes a
 * temporary file and renames it over the old list, so a reader sees either the old list or the new
 * one. Loading checks size and termination before it touches the caller's vector.
 */
#include "app/cli/saved_volumes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

constexpr char kListName[] = "volumes";
constexpr size_t kMaxListBytes = 1 << 20;  // 26 entries of any sane length

}  // namespace

std::string AbsoluteVolumeEntry(const std::string& entry) {
    const size_t equals = entry.find('=');
    // Entries without "=", with nothing after it, or with a path that is already absolute are
    // returned unchanged.
    if (equals == std::string::npos || equals + 1 >= entry.size() || entry[equals + 1] == '/') return entry;
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return entry;
    // In /home/u, "C=disk.img,Sys" becomes "C=/home/u/disk.img,Sys"; the label is simply carried
    // along behind the path.
    return entry.substr(0, equals + 1) + (here / entry.substr(equals + 1)).string();
}

bool SaveVolumeList(const std::string& folder, const std::vector<std::string>& entries, std::string& message) {
    const std::filesystem::path path = std::filesystem::path(folder) / kListName;
    // In the same folder as the target, so that the rename stays within one filesystem.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& entry : entries) out << entry << '\0';
        // Buffered writes may fail only when flushed, so the stream is tested after this; the
        // block then closes the file before the rename.
        out.flush();
        if (!out) {
            message = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        message = "cannot write " + path.string() + ": " + error.message();
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

bool LoadVolumeList(const std::string& folder, std::vector<std::string>& entries) {
    std::ifstream in(std::filesystem::path(folder) / kListName, std::ios::binary);
    if (!in) return false;
    std::string bytes;
    // One byte more than the limit, so that an oversized file shows itself by filling it.
    bytes.resize(kMaxListBytes + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    // The final NUL is what guarantees that find in the loop below always succeeds.
    if (bytes.size() > kMaxListBytes || (!bytes.empty() && bytes.back() != '\0')) return false;
    entries.clear();
    // For "C=/a", NUL, "D=/b", NUL (10 bytes), start goes 0, 5, 10 and the loop ends with two
    // entries.
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find('\0', start);
        entries.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return !entries.empty();
}

/*
 * Builds the index paths from one mutex-guarded folder setting, read afresh on each call, so a new
 * folder affects only paths built later.
 */
#include "index/index_paths.h"

#include <mutex>

namespace {

#ifdef _WIN32
constexpr const char* kDefaultFolder = "c:\\";
constexpr char kSeparator = '\\';
#else
constexpr const char* kDefaultFolder = "";
constexpr char kSeparator = '/';
#endif

std::mutex folderMutex;
std::string folderSetting;

std::string InFolder(const char* name) {
    std::string folder = IndexFolder();
    // Either slash counts as a separator: "data/" gives "data/ext.db" unchanged. An empty folder
    // gets none, since "/ext.db" would name the root.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += kSeparator;
    return folder + name;
}

}  // namespace

void SetIndexFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderMutex);
    folderSetting = folder;
}

std::string IndexFolder() {
    std::lock_guard<std::mutex> lock(folderMutex);
    // Returned by value, so the caller's copy outlives the lock.
    return folderSetting.empty() ? kDefaultFolder : folderSetting;
}

std::string IndexFilePath() { return InFolder("ntfslx.db"); }
std::string ExtensionFilePath() { return InFolder("ext.db"); }
std::string PairFilePath() { return InFolder("ntfslx.pair"); }
std::string TemporaryPathOf(const std::string& path) { return path + ".tmp"; }

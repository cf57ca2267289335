#include "app/cli/index_folder.h"

#include <cstdlib>

bool DefaultIndexFolder(std::string& folder, std::string& message) {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/') {
        folder = std::string(cache) + "/lumidex";
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        folder = std::string(home) + "/.cache/lumidex";
        return true;
    }
    message = "no index folder: neither XDG_CACHE_HOME nor HOME is an absolute path (give --db DIR)";
    return false;
}

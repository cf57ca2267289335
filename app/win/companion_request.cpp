#include "app/win/companion_request.h"

#include <windows.h>
#include <shlobj.h>

#include "app/common/companion_export.h"
#include "app/win/app_state.h"
#include "platform/text_encoding.h"

namespace {

// The wide form of the folder lookup: a profile path that the ANSI code
// page cannot hold (a user name in another script) still gives a path.
std::string DatabasePath() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return std::string();
    std::u16string path(reinterpret_cast<const char16_t*>(folder));
    if (path.empty()) return std::string();
    path += kExportDatabaseTail;
    return Utf16ToUtf8(path);  // sqlite3_open takes UTF-8 on every system
}

}  // namespace

void RunCompanionRequest() {
    ExportRequest request;
    request.requestNumber = RequestNumber;
    request.pageNumber = PageNumber;
    request.directory = RequestDirectory;
    request.searchText = RequestText;
    RunCompanionExport(request, DatabasePath());
}

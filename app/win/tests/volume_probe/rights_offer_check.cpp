/*
 * Runs OfferRestartWithRights against scripted answers in place of the real message box and
 * elevated launch. CheckRightsOffer patches both imports first, then for every case resets the
 * shared script, loads that case's answers and makes the call. The replacements write what they
 * were given into the same script, which is compared with the case afterwards. Each mismatch adds
 * a line that starts with the case's description, so one run reports the faults of several cases
 * together.
 */
#include "rights_offer_check.h"

#include <windows.h>
#include <shellapi.h>

#include "app/win/restart_with_rights.h"
#include "import_patch.h"
#include "platform/messages.h"
#include "platform/text_encoding.h"

namespace {

// The scripted answers and what the calls saw.
struct Script {
    int answer = IDNO;
    BOOL launched = FALSE;
    DWORD launchError = 0;
    int boxes = 0;
    std::wstring boxText;
    UINT boxStyle = 0;
    int launches = 0;
    std::wstring verb, file, parameters;
};
Script script;

int WINAPI ScriptedMessageBoxW(HWND, LPCWSTR text, LPCWSTR, UINT style) {
    ++script.boxes;
    script.boxText = text ? text : L"";
    script.boxStyle = style;
    return script.answer;
}

BOOL WINAPI ScriptedShellExecuteExW(SHELLEXECUTEINFOW* info) {
    ++script.launches;
    script.verb = info->lpVerb ? info->lpVerb : L"";
    script.file = info->lpFile ? info->lpFile : L"";
    script.parameters = info->lpParameters ? info->lpParameters : L"";
    // The last error is set just on failure, so the code under test can tell ERROR_CANCELLED from
    // other errors as it would after the real call.
    if (!script.launched) SetLastError(script.launchError);
    return script.launched;
}

// wchar_t is one UTF-16 unit on Windows, so a unit-by-unit copy keeps surrogate pairs intact.
std::string Text(const std::wstring& w) { return Utf16ToUtf8(std::u16string(w.begin(), w.end())); }

}  // namespace

std::vector<std::string> CheckRightsOffer(const std::string& programArguments) {
    std::vector<std::string> failures;
    if (!PatchImport("user32.dll", "MessageBoxW", reinterpret_cast<void*>(&ScriptedMessageBoxW)) ||
        !PatchImport("shell32.dll", "ShellExecuteExW", reinterpret_cast<void*>(&ScriptedShellExecuteExW))) {
        failures.push_back("MessageBoxW or ShellExecuteExW could not be patched");
        return failures;
    }
    // The launch has to name this very executable, so its full path is the value script.file is
    // compared with.
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const struct Case {
        const char* what;
        std::string letters;
        int answer;
        BOOL launched;
        DWORD launchError;
        bool result;
        int boxes, launches;
        // Texts expected at the error sink, in order. A cancelled prompt stays silent, while
        // ERROR_FILE_NOT_FOUND, which is 2, gives one text ending in that number.
        std::vector<std::string> errorBoxes;
    } cases[] = {
        {"no volume refused: no offer", "", IDYES, TRUE, 0, false, 0, 0, {}},
        {"declined in the message", "CE", IDNO, TRUE, 0, false, 1, 0, {}},
        {"accepted and started", "CE", IDYES, TRUE, 0, true, 1, 1, {}},
        {"refused at the system's prompt", "C", IDYES, FALSE, ERROR_CANCELLED, false, 1, 1, {}},
        {"could not be started", "C", IDYES, FALSE, ERROR_FILE_NOT_FOUND, false, 1, 1, {"以管理员身份启动失败 代码2"}},
    };
    for (const Case& c : cases) {
        // Counters and texts start from zero here; otherwise the second case would also count the
        // boxes of the first.
        script = Script{};
        script.answer = c.answer;
        script.launched = c.launched;
        script.launchError = c.launchError;
        std::vector<std::string> errors;
        // The sink holds a reference to errors, which lives for one pass of the loop, so it is
        // taken out again right after the call.
        SetErrorSink([&errors](const std::string& text) { errors.push_back(text); });
        const bool result = OfferRestartWithRights(c.letters);
        SetErrorSink(nullptr);
        const std::string at = std::string(c.what) + ": ";
        if (result != c.result) failures.push_back(at + "returned " + (result ? "true" : "false"));
        if (script.boxes != c.boxes) failures.push_back(at + std::to_string(script.boxes) + " message box(es)");
        if (script.launches != c.launches) failures.push_back(at + std::to_string(script.launches) + " launch(es)");
        if (errors != c.errorBoxes) failures.push_back(at + std::to_string(errors.size()) + " error box(es)");
        if (c.boxes == 1) {
            if (c.letters == "CE" && script.boxText.find(L"C:、E:") == std::wstring::npos)
                failures.push_back(at + "the message does not name the volumes: " + Text(script.boxText));
            if (script.boxText.find(L"管理员") == std::wstring::npos)
                failures.push_back(at + "the message does not say rights are needed");
            // The style also carries icon and default-button bits; the mask leaves the button set
            // alone to be compared.
            if ((script.boxStyle & MB_TYPEMASK) != MB_YESNO) failures.push_back(at + "not a yes/no question");
        }
        if (c.launches == 1) {
            if (script.verb != L"runas") failures.push_back(at + "verb " + Text(script.verb));
            if (script.file != module) failures.push_back(at + "started " + Text(script.file));
            if (Text(script.parameters) != programArguments)
                failures.push_back(at + "arguments [" + Text(script.parameters) + "], not [" + programArguments + "]");
        }
    }
    return failures;
}

#include "app/win/file_operations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FileOperations, NewNamesWindowsRefuses) {
    struct Case {
        std::wstring name;
        bool valid;
    } cases[] = {
        {L"notes.txt", true},
        {L"报告 2024.docx", true},
        {L".gitignore", true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"c:d", false},
        {L"what?", false},
        {L"star*", false},
        {L"\"quoted\"", false},
        {L"<a>", false},
        {L"pipe|", false},
        {L"tab\there", false},
        {L"ends with space ", false},
        {L"ends with dot.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidFileName(c.name), c.valid) << std::string(c.name.begin(), c.name.end());
}

TEST(FileOperations, TheInstalledSetIsTheOneUsed) {
    std::vector<std::wstring> recycled;
    std::wstring renamedTo;
    FileOperations own;
    own.recycle = [&](HWND, const std::vector<std::wstring>& paths) {
        recycled = paths;
        return true;
    };
    own.rename = [&](HWND, const std::wstring&, const std::wstring& to) {
        renamedTo = to;
        return false;
    };
    SetFileOperations(own);
    EXPECT_TRUE(CurrentFileOperations().recycle(nullptr, {L"D:\\a.txt"}));
    EXPECT_FALSE(CurrentFileOperations().rename(nullptr, L"D:\\a.txt", L"D:\\b.txt"));
    EXPECT_EQ(recycled, std::vector<std::wstring>{L"D:\\a.txt"});
    EXPECT_EQ(renamedTo, L"D:\\b.txt");
    SetFileOperations(ShellFileOperations());
}

TEST(FileOperations, TheShellRenamesAndRecyclesRealFiles) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::wstring from = std::wstring(folder) + L"lumidex-rename-test.txt";
    const std::wstring to = std::wstring(folder) + L"lumidex-renamed-测试.txt";
    DeleteFileW(from.c_str());
    DeleteFileW(to.c_str());
    HANDLE file = CreateFileW(from.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const FileOperations shell = ShellFileOperations();
    ASSERT_TRUE(shell.rename(nullptr, from, to));
    EXPECT_EQ(GetFileAttributesW(from.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(to.c_str()), INVALID_FILE_ATTRIBUTES);
    // Nothing to recycle: nothing is removed, no box is shown.
    EXPECT_FALSE(shell.recycle(nullptr, {}));
    DeleteFileW(to.c_str());
}

}  // namespace

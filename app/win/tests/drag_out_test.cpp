#include "app/win/drag_out.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> FilesOf(IDataObject* data) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    std::vector<std::wstring> files;
    if (FAILED(data->GetData(&format, &medium))) return files;
    auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        wchar_t path[1024] = {};
        DragQueryFileW(drop, i, path, 1024);
        files.emplace_back(path);
    }
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return files;
}

TEST(DragOut, OffersTheRowsAsAFileListExplorerTakes) {
    IDataObject* data = MakeFileDropData({u"D:\\Work\\notes.txt", u"D:\\\u6587\u6863\\\u62a5\u544a.doc", u"C:\\"});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(FilesOf(data), (std::vector<std::wstring>{L"D:\\Work\\notes.txt", L"D:\\文档\\报告.doc", L"C:\\"}));
    // Each GetData hands out its own copy: a second reader gets the same.
    EXPECT_EQ(FilesOf(data).size(), 3u);
    data->Release();
}

TEST(DragOut, DeclinesOtherFormatsAndListsOnlyTheFileList) {
    IDataObject* data = MakeFileDropData({u"D:\\a.txt"});
    ASSERT_NE(data, nullptr);
    struct Case {
        CLIPFORMAT format;
        DWORD tymed;
        HRESULT expected;
    } cases[] = {
        {CF_HDROP, TYMED_HGLOBAL, S_OK},
        {CF_UNICODETEXT, TYMED_HGLOBAL, DV_E_FORMATETC},
        {CF_HDROP, TYMED_ISTREAM, DV_E_FORMATETC},
    };
    for (const Case& c : cases) {
        FORMATETC format{c.format, nullptr, DVASPECT_CONTENT, -1, c.tymed};
        EXPECT_EQ(data->QueryGetData(&format), c.expected) << c.format << " " << c.tymed;
    }
    IEnumFORMATETC* formats = nullptr;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC listed[4] = {};
    ULONG got = 0;
    formats->Next(4, listed, &got);
    formats->Release();
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(listed[0].cfFormat, CF_HDROP);
    IDropTarget* wrong = nullptr;
    EXPECT_EQ(data->QueryInterface(IID_IDropTarget, reinterpret_cast<void**>(&wrong)), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);
    data->Release();
}

TEST(DragOut, NoPathsNoDataObjectAndNoDrag) {
    EXPECT_EQ(MakeFileDropData({}), nullptr);
    EXPECT_EQ(MakeFileDropData({u""}), nullptr);  // an empty path is left out of the list
    EXPECT_EQ(DragPathsOut({}), static_cast<DWORD>(DROPEFFECT_NONE));
}

}  // namespace

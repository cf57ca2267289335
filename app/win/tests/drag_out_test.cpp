#include "app/win/drag_out.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>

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

// A drop target of the test's own: it takes copies and keeps what reached it.
class RecordingTarget : public IDropTarget {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }  // lives on the stack
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        ++enters;
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        ++leaves;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
        ++drops;
        dropFiles = FilesOf(data);
        dropPoint = at;
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }

    std::atomic<ULONG> references{1};
    int enters = 0, leaves = 0, drops = 0;
    std::vector<std::wstring> dropFiles;
    POINTL dropPoint{};
};

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A real drop target under the cursor receives the dragged rows: the drag
// starts with no button held, so the first question of the drag loop
// answers drop, over the target.
TEST(DragOut, ATargetUnderTheCursorReceivesTheRowsAsFiles) {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LumidexDropTargetTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"drop here", WS_POPUP | WS_VISIBLE, 100,
                                  100, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    UpdateWindow(window);
    RecordingTarget target;
    ASSERT_EQ(RegisterDragDrop(window, &target), S_OK);
    const POINT centre{250, 200};
    ASSERT_TRUE(SetCursorPos(centre.x, centre.y));
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, centre.x);
    EXPECT_EQ(cursor.y, centre.y);
    EXPECT_EQ(WindowFromPoint(centre), window);

    const std::vector<std::u16string> rows = {u"D:\\Work\\notes.txt", u"D:\\\u6587\u6863\\\u62a5\u544a.doc", u"C:\\"};
    const DWORD effect = DragPathsOut(rows);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));  // what the target took of copy, move, link
    EXPECT_EQ(target.enters, 1);
    EXPECT_EQ(target.drops, 1);
    EXPECT_EQ(target.leaves, 0);  // a drop ends the visit without a leave
    EXPECT_EQ(target.dropFiles, (std::vector<std::wstring>{L"D:\\Work\\notes.txt", L"D:\\文档\\报告.doc", L"C:\\"}));
    EXPECT_EQ(target.dropPoint.x, centre.x);
    EXPECT_EQ(target.dropPoint.y, centre.y);

    EXPECT_EQ(RevokeDragDrop(window), S_OK);
    DestroyWindow(window);
    OleUninitialize();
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

/*
 * Offers file paths to other programs through an OLE drag. DragPathsOut wraps the paths in a data
 * object and calls DoDragDrop, which blocks while it asks ListDropSource whether to go on; the
 * drop target fetches the list through GetData. The data object is on the heap and counted,
 * because a target may hold it longer than the drag, while the source lives only for the call. The
 * calling thread must have initialised OLE with OleInitialize.
 */
#include "app/win/drag_out.h"

#include <shlobj.h>

#include <atomic>
#include <cstring>

#include "app/common/clipboard_formats.h"

namespace {

// The one format on offer; -1 asks for the whole content rather than a single page.
FORMATETC DropFormat() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// tymed is a bit mask, so a request that names several media passes as long as global memory is
// among them. A null format is refused.
bool IsDropFormat(const FORMATETC* format) {
    return format && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) &&
           format->dwAspect == DVASPECT_CONTENT;
}

// The file list only: what a drop target asks for beyond it is declined.
class FileDropData : public IDataObject {
public:
    explicit FileDropData(std::vector<uint8_t> drop) : drop_(std::move(drop)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
            *out = static_cast<IDataObject*>(this);
            // The pointer handed out is a new reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Uses the result of the decrement itself: reading references_ again could see another
        // thread's change, or an object already deleted.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    // Makes a fresh copy for each call, so the receiver can free its block while drop_ stays ready
    // for the next request.
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (!medium) return E_POINTER;
        if (!IsDropFormat(format)) return DV_E_FORMATETC;
        // A movable block has no fixed address, so it must be locked before the copy and unlocked
        // before it is handed over.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, drop_.size());
        if (!memory) return E_OUTOFMEMORY;
        void* bytes = GlobalLock(memory);
        if (!bytes) {
            // The medium has not been filled yet, so the block still belongs to this method.
            GlobalFree(memory);
            return E_OUTOFMEMORY;
        }
        std::memcpy(bytes, drop_.data(), drop_.size());
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = nullptr;  // the receiver frees it
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return IsDropFormat(format) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only formats to read are listed, in keeping with SetData, which accepts nothing.
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC format = DropFormat();
        return SHCreateStdEnumFmtEtc(1, &format, out);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    // Private, so code outside the class cannot delete the object or put it on the stack; it ends
    // through Release.
    virtual ~FileDropData() = default;
    // Starts at 1 for the creator, who must release it once.
    std::atomic<ULONG> references_{1};
    std::vector<uint8_t> drop_;
};

// The drag goes on while the button that started it is held; Esc cancels.
class ListDropSource : public IDropSource {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropSource)) {
            *out = static_cast<IDropSource*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // lives on the stack
    // Esc is tested first, so pressing it cancels even if the button is already up. With either
    // button still down the drag goes on; with both up it becomes a drop.
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape) return DRAGDROP_S_CANCEL;
        if (!(keys & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

private:
    std::atomic<ULONG> references_{1};
};

}  // namespace

IDataObject* MakeFileDropData(const std::vector<std::u16string>& paths) {
    std::vector<uint8_t> drop = PathsAsDropFiles(paths);
    // A list without paths is no longer than the header and one terminating character.
    if (drop.size() <= kDropFilesHeaderBytes + sizeof(char16_t)) return nullptr;  // no path in it
    return new FileDropData(std::move(drop));
}

DWORD DragPathsOut(const std::vector<std::u16string>& paths) {
    IDataObject* data = MakeFileDropData(paths);
    if (!data) return DROPEFFECT_NONE;
    ListDropSource source;
    // Stays at none if DoDragDrop writes no effect.
    DWORD effect = DROPEFFECT_NONE;
    DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    // Gives up the creator's reference only; a target that took its own keeps the object alive.
    data->Release();
    return effect;
}

/*
 * The constructor notes whether the control or a child window has paint pending, then turns
 * drawing off; the destructor turns it on again and invalidates only if something was pending or
 * Changed() was called.
 */
#include "app/win/paused_drawing.h"

namespace {

bool PaintPending(HWND window) { return GetUpdateRect(window, nullptr, FALSE) != FALSE; }

bool ChildPaintPending(HWND parent) {
    bool pending = false;
    // The enumeration reaches nested children too, and returning FALSE ends it at the first one
    // with paint pending.
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM found) -> BOOL {
            if (!PaintPending(child)) return TRUE;
            *reinterpret_cast<bool*>(found) = true;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&pending));
    return pending;
}

}  // namespace

PausedDrawing::PausedDrawing(HWND control) : control_(control) {
    if (!control_ || !(GetWindowLongPtrW(control_, GWL_STYLE) & WS_VISIBLE)) return;
    // The pause drops what was waiting to be painted (a header's new sort
    // arrow, say): it is painted again afterwards.
    changed_ = PaintPending(control_);
    children_ = ChildPaintPending(control_);
    DefWindowProcW(control_, WM_SETREDRAW, FALSE, 0);
    paused_ = true;
}

PausedDrawing::~PausedDrawing() {
    if (!paused_) return;
    DefWindowProcW(control_, WM_SETREDRAW, TRUE, 0);
    // A pending child alone is enough: the control is then redrawn with all its children.
    if (!changed_ && !children_) return;
    UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME;
    if (children_) flags |= RDW_ALLCHILDREN;
    RedrawWindow(control_, nullptr, nullptr, flags);
}

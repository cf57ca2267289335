#include "app/win/paused_drawing.h"

PausedDrawing::PausedDrawing(HWND control) : control_(control) {
    if (!control_ || !(GetWindowLongPtrW(control_, GWL_STYLE) & WS_VISIBLE)) return;
    DefWindowProcW(control_, WM_SETREDRAW, FALSE, 0);
    paused_ = true;
}

PausedDrawing::~PausedDrawing() {
    if (!paused_) return;
    DefWindowProcW(control_, WM_SETREDRAW, TRUE, 0);
    if (!changed_) return;
    UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME;
    if (children_) flags |= RDW_ALLCHILDREN;
    RedrawWindow(control_, nullptr, nullptr, flags);
}

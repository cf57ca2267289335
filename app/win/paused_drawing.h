// Holds a control's drawing while an update lands on it, so that it paints
// once, in the window's next paint, instead of during the update. Under
// Wine the list's new item count redraws its scroll bars four times and
// moves its header twice (6-8 ms) before the rows are painted anyway; a
// typed key waits for that before the next one is read.
//
// The pause is DefWindowProc's own WM_SETREDRAW, not the control's: the
// list's handler lays itself out and invalidates everything once more
// when drawing resumes, which is the cost being saved. A control that is
// not visible is left alone (a resume would show it).
#pragma once

#include <windows.h>

class PausedDrawing {
public:
    explicit PausedDrawing(HWND control);
    ~PausedDrawing();
    PausedDrawing(const PausedDrawing&) = delete;
    PausedDrawing& operator=(const PausedDrawing&) = delete;

    // What the control shows changed: when the pause ends it is drawn
    // again, frame (scroll bars) included, and its child windows too when
    // children is set. What was waiting to be painted when the pause
    // began is painted afterwards in any case.
    void Changed(bool children = false) {
        changed_ = true;
        children_ = children_ || children;
    }

private:
    HWND control_;
    bool paused_ = false;
    bool changed_ = false;
    bool children_ = false;
};

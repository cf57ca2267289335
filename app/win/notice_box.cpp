/*
 * Turns a notice into a modal box with one OK button; every icon kind but information shows as an
 * error.
 */
#include "app/win/notice_box.h"

#include <string>

#include "app/win/win_text.h"

void ShowNoticeBox(HWND owner, const PanelNotice& notice) {
    if (notice.Empty()) return;
    const UINT icon = notice.icon == MessageIcon::kInformation ? MB_ICONINFORMATION : MB_ICONERROR;
    const std::wstring caption = Utf8ToWide(notice.caption);
    // A null caption makes MessageBoxW use its default title.
    MessageBoxW(owner, Utf8ToWide(notice.text).c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK | icon);
}

// Shows what a panel operation handed back (a refusal or a notice) in a
// message box owned by the given window; nothing when the notice is empty.
#pragma once

#include <windows.h>

#include "filters/panel_notice.h"

void ShowNoticeBox(HWND owner, const PanelNotice& notice);

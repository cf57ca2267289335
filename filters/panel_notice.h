// What a panel operation refuses or points out, handed back to the caller:
// the window shows it in a message box, the command line prints it. The
// filter and scope code never shows anything itself.
#pragma once

#include <string>

enum class MessageIcon { kInformation, kError };

struct PanelNotice {
    std::string caption;  // empty: the box has no caption
    MessageIcon icon = MessageIcon::kError;
    std::string text;  // empty: nothing to show
    bool Empty() const { return text.empty(); }
};

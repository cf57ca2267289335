// The two optional panels above the search box: the directory settings
// (the scope list 1020 and its four buttons) and the filter options (18
// controls). Each is shown, placed for the client width, or hidden; where
// they sit comes from the dialog template, taken once at start. The main
// window owns one PanelPlaces.
#pragma once

#include <windows.h>

struct PanelControl {
    int id = 0;
    HWND window = nullptr;
    RECT templateRect{};  // client pixels, as the dialog manager placed it
};

struct PanelPlaces {
    static constexpr int kDirectoryControls = 5;
    static constexpr int kFilterControls = 18;
    PanelControl directory[kDirectoryControls];
    PanelControl filter[kFilterControls];  // the filter button last

    void SetUp(HWND dialog);
    void ShowDirectoryPanel(int clientWidth, int dpi);  // dpi: the window's
    void HideDirectoryPanel();
    void ShowFilterPanel(int clientWidth);
    void HideFilterPanel();
};

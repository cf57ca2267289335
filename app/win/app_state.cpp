#include "app/win/app_state.h"

StartMode ProgramMode = StartMode::Interactive;
std::atomic<int> RefreshIndexMode{0};

int32_t RequestNumber = 0;
int32_t PageNumber = 0;
std::u16string RequestDirectory;
std::u16string RequestText;

HWND MainWindow = nullptr;
HWND StatusBar = nullptr;
HWND ResultList = nullptr;
HWND SearchEdit = nullptr;
HICON AppIcon = nullptr;
HANDLE WorkerThread = nullptr;
std::atomic<int> WorkerStopRequested{0};

int DirPanelOpen = 0;
int FilterPanelOpen = 0;

// Dragging result rows out of the list as files: a data object that offers
// them as CF_HDROP (the list Explorer takes), and the drag itself.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

// A new data object (one reference, the caller's) holding the paths as
// CF_HDROP in global memory; null when there are none.
IDataObject* MakeFileDropData(const std::vector<std::u16string>& paths);

// Runs the drag of the paths until the drop or its cancel; copy and move
// are offered, as Explorer offers them for files. Returns the effect.
DWORD DragPathsOut(const std::vector<std::u16string>& paths);

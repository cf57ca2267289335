// The filter options panel's window side: fills its lists and initial
// states, reads the controls into a FilterPanel when the filter button is
// pressed and shows what the filter refuses, and follows the three enabling
// check boxes. The filter logic is CFilterCtrl (filters/filter_ctrl.h),
// owned by the main window.
#pragma once

#include <windows.h>

class CFilterCtrl;

void SetUpFilterPanel(HWND dialog, CFilterCtrl& filter);
// The filter button 1027: the new number of rows, or -1 when nothing was
// done (a refusal is shown in a box owned by the dialog).
int ApplyFilterPanel(HWND dialog, CFilterCtrl& filter);
// Check boxes 1029, 1032, 1045.
void OnFilterCheckBox(HWND dialog, CFilterCtrl& filter, int id);

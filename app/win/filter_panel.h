// The filter options panel's window side: fills its lists and initial
// states, reads the controls into a FilterPanel when the filter button is
// pressed, and follows the three enabling check boxes. The filter logic is
// CFilterCtrl (filters/filter_ctrl.h).
#pragma once

#include <windows.h>

void SetUpFilterPanel(HWND window);
// The filter button 1027.
void ApplyFilterPanel(HWND window);
// Check boxes 1029, 1032, 1045.
void OnFilterCheckBox(HWND window, int id);

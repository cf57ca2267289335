// Resource and control ids of the window program, shared by lumidex.rc and
// the code. The numbers are part of the program's interface (the companion
// and test drivers find controls by them), so they never change.
#pragma once

#define IDD_MAIN 101
#define IDR_DIRECTORY_MENU 102
#define IDR_MAIN_MENU 103
#define IDR_ZISORT 107
#define IDI_APP 108

#define IDC_SEARCH_EDIT 1001
#define IDC_RESULT_LIST 1002
#define IDC_DIR_ADD 1018
#define IDC_DIR_REMOVE 1019
#define IDC_DIR_LIST 1020
#define IDC_FILTER_HIDDEN 1024
#define IDC_FILTER_SYSTEM 1025
#define IDC_FILTER_APPLY 1027
#define IDC_FILTER_NORMAL 1028
#define IDC_FILTER_SIZE_ON 1029
#define IDC_FILTER_SIZE_OP 1030
#define IDC_FILTER_SIZE_VALUE 1031
#define IDC_FILTER_DATE_ON 1032
#define IDC_FILTER_DATE_KIND 1033
#define IDC_FILTER_BEFORE_DATE 1034
#define IDC_FILTER_BEFORE 1035
#define IDC_FILTER_AFTER 1036
#define IDC_FILTER_BETWEEN 1037
#define IDC_FILTER_AFTER_DATE 1038
#define IDC_FILTER_BETWEEN_FROM 1039
#define IDC_FILTER_BETWEEN_TO 1040
#define IDC_FILTER_SIZE_UNIT 1041
#define IDC_DIR_REMOVE_ALL 1043
#define IDC_DIR_TICK_VOLUMES 1044
#define IDC_FILTER_ATTRIBUTES_ON 1045
#define IDC_SCOPE_CELL_BOX 1046  // the scope list's in-place yes/no box (a child of 1020)

#define IDC_STATUS_BAR 12345

#define IDM_CASE_SENSITIVE 40008
#define IDM_SEARCH_FOLDERS 40019
#define IDM_SEARCH_FILES 40020
#define IDM_PINYIN 40041
#define IDM_DIRECTORY_PANEL 40028
#define IDM_FILTER_PANEL 40029
#define IDM_HELP_USAGE 40024
#define IDM_HELP_ABOUT 40025

#define IDM_DIR_ADD 40003
#define IDM_DIR_REMOVE 40004
#define IDM_DIR_REMOVE_ALL 40032
#define IDM_DIR_TICK_VOLUMES 40034

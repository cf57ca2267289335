#include "app/win/filter_panel.h"

#include <commctrl.h>

#include <string>

#include "app/win/notice_box.h"
#include "app/win/resource_ids.h"
#include "filters/filter_ctrl.h"

namespace {

// Counted in characters without the terminating null, so the buffer in EditText is one longer.
constexpr int kSizeTextLimit = 32;

// The selected argument is a zero-based position. Items are appended without clearing the list, so
// a second call on the same window would double them.
void Fill(HWND window, int id, std::initializer_list<const wchar_t*> items, int selected) {
    HWND list = GetDlgItem(window, id);
    for (const wchar_t* item : items) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int Selection(HWND window, int id) {
    const LRESULT at = SendDlgItemMessageW(window, id, CB_GETCURSEL, 0, 0);
    // CB_ERR means nothing is selected; it is read as the first entry.
    return at == CB_ERR ? 0 : static_cast<int>(at);
}

// A button in the indeterminate state counts as not checked.
bool Checked(HWND window, int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }

// The pickers show days only, whatever time of day they also hold (the
// moment the window opened, at first): a picker's value is the first
// second of its local day.
LocalTime PickerDay(HWND window, int id) {
    SYSTEMTIME s{};
    LocalTime t;
    if (SendDlgItemMessageW(window, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&s)) != GDT_VALID) return t;
    t = {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds};
    return StartOfDay(t);
}

// The size edit holds digits and blanks only when it is valid; anything
// else is refused by the parser, so a plain narrowing is enough here.
std::string EditText(HWND window, int id) {
    wchar_t text[kSizeTextLimit + 1] = {};
    GetDlgItemTextW(window, id, text, kSizeTextLimit + 1);
    std::string out;
    for (const wchar_t* p = text; *p; ++p) out.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    return out;
}

}  // namespace

void SetUpFilterPanel(HWND window, CFilterCtrl& filter) {
    filter.InitControls();
    Fill(window, IDC_FILTER_SIZE_OP, {L"等于", L"大于", L"小于", L"大于等于", L"小于等于"}, kSizeEqual);
    Fill(window, IDC_FILTER_SIZE_UNIT, {L"B", L"KB", L"MB", L"GB"}, kUnitKilobytes);
    Fill(window, IDC_FILTER_DATE_KIND, {L"按创建时间", L"按最近修改时间", L"按最近访问时间"}, kDateCreated);
    SendDlgItemMessageW(window, IDC_FILTER_SIZE_VALUE, EM_LIMITTEXT, kSizeTextLimit, 0);
    SetDlgItemTextW(window, IDC_FILTER_SIZE_VALUE, L"0");
    CheckRadioButton(window, IDC_FILTER_BEFORE, IDC_FILTER_BETWEEN, IDC_FILTER_AFTER);
    // The date pickers start at the current date by themselves.
}

int ApplyFilterPanel(HWND window, CFilterCtrl& filter) {
    FilterPanel panel;
    panel.sizeText = EditText(window, IDC_FILTER_SIZE_VALUE);
    panel.sizeCompare = Selection(window, IDC_FILTER_SIZE_OP);
    panel.sizeUnit = Selection(window, IDC_FILTER_SIZE_UNIT);
    panel.dateKind = Selection(window, IDC_FILTER_DATE_KIND);
    panel.dateRelation = Checked(window, IDC_FILTER_AFTER)    ? kDateAfter
                         : Checked(window, IDC_FILTER_BEFORE) ? kDateBefore
                                                              : kDateBetween;
    // Whole local days: "在此后" D from the first second of D on, "在此前" D
    // before it, "在之间" D1, D2 both whole days, up to the first second of
    // the day after D2.
    panel.afterDate = PickerDay(window, IDC_FILTER_AFTER_DATE);
    panel.beforeDate = PickerDay(window, IDC_FILTER_BEFORE_DATE);
    panel.betweenFrom = PickerDay(window, IDC_FILTER_BETWEEN_FROM);
    panel.betweenTo = StartOfNextDay(PickerDay(window, IDC_FILTER_BETWEEN_TO));
    panel.normal = Checked(window, IDC_FILTER_NORMAL);
    panel.hidden = Checked(window, IDC_FILTER_HIDDEN);
    panel.system = Checked(window, IDC_FILTER_SYSTEM);
    PanelNotice notice;
    const int rows = filter.Apply(panel, notice);
    ShowNoticeBox(window, notice);
    return rows;
}

void OnFilterCheckBox(HWND window, CFilterCtrl& filter, int id) {
    const bool on = Checked(window, id);
    if (id == IDC_FILTER_SIZE_ON) filter.SetSizeFilter(on);
    if (id == IDC_FILTER_DATE_ON) filter.SetDateFilter(on);
    if (id == IDC_FILTER_ATTRIBUTES_ON) filter.SetAttributeFilter(on);
}

// The win32 backend under Wine: the framework's controls as real windows of the standard
// classes, the system's notifications reaching the framework (clicks, picks, mouse releases,
// keys, timers, messages), tooltips, fonts, the grid and a fitted picture as the screen shows
// them, and the program's own data resources.
#include "ui/Exception.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/Grids.h"
#include "ui/Resources.h"
#include "ui/StdCtrls.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

using winetest::ClassOf;
using winetest::PixelOf;

// A form built wholly in code. Its client size, font and title are fixed here because the tests
// below compare windows and fonts with these values.
class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner) : TForm(owner, "TTestForm")
    {
        SetCaption("Framework under Wine");
        SetClientSize(400, 300);
        TFont font;
        font.Name = "MS Sans Serif";
        // A negative height asks Windows for character height without internal leading. At 96
        // pixels per inch, 8 points come to 8 * 96 / 72 = 10.67, rounded to 11.
        font.Height = -11;
        SetFont(font);
        Position = poScreenCenter;
    }
};

// Lets the program's message loop run for a while.
void Pump(DWORD ms)
{
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The loop tests its condition last, so even Pump(0) handles the waiting messages once.
    DWORD start = GetTickCount();
    do {
        Application->ProcessMessages();
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

class Win32Backend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetApplication();
        Application->Initialize();
        Application->SetTitle("Framework test");
    }
    void TearDown() override
    {
        Application->DestroyForms();
        Pump(20);
    }
    TTestForm& NewForm()
    {
        TTestForm* form = nullptr;
        Application->CreateForm(form);
        return *form;
    }
    template <class T>
    static T& Add(TForm& form, TWinControl& parent, int left, int top, int width, int height)
    {
        T* control = new T(&form);
        control->SetBounds(left, top, width, height);
        control->SetParent(&parent);
        return *control;
    }
    // A grid as the window's, 400 wide at the form's top left: rows of 21, the header fixed.
    static TDrawGrid& AddGrid(TForm& form, int height, int cols, int rows, int colWidth)
    {
        auto& grid = Add<TDrawGrid>(form, form, 0, 0, 400, height);
        grid.SetColCount(cols);
        grid.SetRowCount(rows);
        for (int c = 0; c < cols; ++c) grid.SetColWidths(c, colWidth);
        grid.SetDefaultRowHeight(21);
        grid.SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goDrawFocusSelected, goColSizing});
        return grid;
    }
};

TEST_F(Win32Backend, ControlsAreWindowsOfTheStandardClassesInTabOrder)
{
    TTestForm& form = NewForm();
    auto& panel = Add<TPanel>(form, form, 0, 0, 400, 300);
    auto& combo = Add<TComboBox>(form, panel, 10, 10, 150, 21);
    auto& label = Add<TLabel>(form, panel, 170, 14, 60, 13);
    auto& box = Add<TCheckBox>(form, panel, 10, 40, 120, 17);
    auto& button = Add<TButton>(form, panel, 10, 70, 90, 24);
    auto& memo = Add<TMemo>(form, panel, 10, 100, 200, 60);
    auto& grid = Add<TDrawGrid>(form, panel, 10, 170, 300, 100);
    label.SetCaption("Label");
    box.SetCaption("Check");
    button.SetCaption("Button");
    memo.SetLines({"one", "two"});
    form.Show();
    Pump(50);
    EXPECT_EQ(ClassOf(panel.Handle()), "TPanel");
    // Windows treats class names without regard to case, so the system's classes are compared that
    // way; the framework's own names are compared exactly.
    EXPECT_STRCASEEQ(ClassOf(combo.Handle()).c_str(), "ComboBox");
    EXPECT_STRCASEEQ(ClassOf(label.Handle()).c_str(), "Static");
    EXPECT_STRCASEEQ(ClassOf(box.Handle()).c_str(), "Button");
    EXPECT_STRCASEEQ(ClassOf(memo.Handle()).c_str(), "Edit");
    EXPECT_EQ(ClassOf(grid.Handle()), "TDrawGrid");
    // BS_CHECKBOX, unlike BS_AUTOCHECKBOX, does not toggle itself: the framework has to set the
    // check mark on a click, which the next test observes through BM_GETCHECK.
    EXPECT_EQ(GetWindowLongA(box.Handle(), GWL_STYLE) & BS_TYPEMASK, BS_CHECKBOX);
    // The low two bits hold the combo box kind: simple is 1, drop-down 2 and drop-down list 3, so
    // the mask must cover both.
    EXPECT_EQ(GetWindowLongA(combo.Handle(), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_TRUE(GetWindowLongA(button.Handle(), GWL_STYLE) & WS_TABSTOP);
    char text[64] = {};
    GetWindowTextA(memo.Handle(), text, sizeof text);
    EXPECT_STREQ(text, "one\r\ntwo");
    // The closed drop-down list is as tall as asked.
    RECT r;
    GetWindowRect(combo.Handle(), &r);
    EXPECT_EQ(r.bottom - r.top, 21);
    // Sibling windows in tab order: combo, check box, button, memo, grid.
    std::vector<HWND> order;
    // GetWindow walks the siblings from the top of the Z order down, the order in which Windows
    // moves between tab stops. The label has no WS_TABSTOP and drops out.
    for (HWND w = GetWindow(panel.Handle(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        if (GetWindowLongA(w, GWL_STYLE) & WS_TABSTOP) order.push_back(w);
    EXPECT_EQ(order, (std::vector<HWND>{combo.Handle(), box.Handle(), button.Handle(), memo.Handle(), grid.Handle()}));
    // Fonts by name and character height.
    LOGFONTA font = {};
    // The button was given no font of its own, so finding the form's font here shows that it was
    // passed down through the panel.
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(button.Handle(), WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(form.PixelsPerInch(), 96);
    GetClientRect(form.Handle(), &r);
    EXPECT_EQ(r.right, 400);
    EXPECT_EQ(r.bottom, 300);
}

TEST_F(Win32Backend, ClicksPicksAndMouseReleasesReachTheHandlers)
{
    TTestForm& form = NewForm();
    auto& button = Add<TButton>(form, form, 10, 10, 90, 24);
    auto& box = Add<TCheckBox>(form, form, 10, 40, 120, 17);
    auto& combo = Add<TComboBox>(form, form, 10, 70, 150, 21);
    for (const char* item : {"a", "b", "c"}) combo.Items.Add(item);
    combo.SetItemIndex(0);
    form.Show();
    Pump(50);
    int clicks = 0, boxClicks = 0, picks = 0;
    std::vector<TMouseButton> released;
    // The handlers are attached after SetItemIndex(0) and Show, so the counters hold only what the
    // steps below cause.
    button.OnClick = [&](TObject*) { ++clicks; };
    button.OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) { released.push_back(b); };
    box.OnClick = [&](TObject*) { ++boxClicks; };
    combo.OnClick = [&](TObject*) { ++picks; };

    // BM_CLICK is sent, not posted, so the handler has run by the time SendMessage returns and no
    // Pump is needed.
    SendMessageA(button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);
    SendMessageA(box.Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(box.Checked());
    EXPECT_EQ(SendMessageA(box.Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
    box.SetChecked(false);  // from code: the click runs too
    EXPECT_EQ(SendMessageA(box.Handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // One click came from BM_CLICK and one from SetChecked(false).
    EXPECT_EQ(boxClicks, 2);

    combo.SetFocus();
    SendMessageA(combo.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(combo.ItemIndex(), 1);

    PostMessageA(button.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    PostMessageA(button.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    Pump(50);
    ASSERT_FALSE(released.empty());
    EXPECT_EQ(released.back(), mbRight);
    // BM_CLICK makes the button receive a left press and release of its own, so the list may hold
    // more than the right release. That is why only mbRight is counted, not the list's size.
    EXPECT_EQ(std::count(released.begin(), released.end(), mbRight), 1);
    EXPECT_EQ(clicks, 1) << "a right click is no click";
}

TEST_F(Win32Backend, EscClicksTheCancelButtonAndTabMovesTheFocus)
{
    TTestForm& form = NewForm();
    auto& combo = Add<TComboBox>(form, form, 10, 10, 150, 21);
    auto& cancel = Add<TButton>(form, form, 10, 40, 90, 24);
    cancel.Cancel = true;
    int cancels = 0;
    cancel.OnClick = [&](TObject*) { ++cancels; };
    form.Show();
    Pump(50);
    ASSERT_EQ(GetFocus(), combo.Handle()) << "the first tab stop has the focus";
    // Keys are posted so that they pass through the message loop; a sent message would go straight
    // to the combo box's window procedure. The last argument holds a repeat count of 1 and, from
    // bit 16, the scan code: 1 for Esc, 0x0F for Tab below.
    PostMessageA(combo.Handle(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    Pump(50);
    EXPECT_EQ(cancels, 1);
    PostMessageA(combo.Handle(), WM_KEYDOWN, VK_TAB, 0x000F0001);
    Pump(50);
    EXPECT_EQ(GetFocus(), cancel.Handle());
    EXPECT_EQ(form.ActiveControl(), &cancel);
}

TEST_F(Win32Backend, TimersFireOncePerArmingWhenTheHandlerDisablesThem)
{
    TTestForm& form = NewForm();
    TTimer& once = *new TTimer(&form);
    TTimer& repeating = *new TTimer(&form);
    int onceTicks = 0, repeats = 0;
    // Both timers stay off until handlers and intervals are in place, so they are armed together
    // just before the Pump.
    once.SetEnabled(false);
    repeating.SetEnabled(false);
    // The handler disarms its own timer. About 13 intervals of 30 ms fit into the 400 ms Pump, so
    // a timer that stayed armed would be counted more than once.
    once.OnTimer = [&](TObject*) {
        once.SetEnabled(false);
        ++onceTicks;
    };
    repeating.OnTimer = [&](TObject*) { ++repeats; };
    once.SetInterval(30);
    repeating.SetInterval(30);
    once.SetEnabled(true);
    repeating.SetEnabled(true);
    Pump(400);
    EXPECT_EQ(onceTicks, 1);
    // Far fewer than the 13 possible ticks are demanded, which leaves room for a slow machine.
    EXPECT_GE(repeats, 3);
}

TEST_F(Win32Backend, TheFormsMessageHandlerAnswersAndCloseEndsTheLoop)
{
    TTestForm& form = NewForm();
    std::vector<WPARAM> seen;
    form.SetMessageHandler(WM_DEVICECHANGE, [&](TMessage& m) {
        seen.push_back(m.WParam);
        m.Result = TRUE;
    });
    form.Show();
    // A sent message brings the handler's Result back as the return value. The posted one below
    // has no answer to check, only its second entry in the list.
    EXPECT_EQ(SendMessageA(form.Handle(), WM_DEVICECHANGE, 7, 0), TRUE);
    PostMessageA(form.Handle(), WM_DEVICECHANGE, 7, 0);
    Pump(50);
    EXPECT_EQ(seen, (std::vector<WPARAM>{7, 7}));
    PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
    Pump(50);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
}

TEST_F(Win32Backend, HintsAreMultiLineTooltipsThatStayForTheHidePause)
{
    TTestForm& form = NewForm();
    form.SetShowHint(true);
    Application->SetHintHidePause(10000);
    auto& button = Add<TButton>(form, form, 10, 10, 90, 24);
    auto& other = Add<TButton>(form, form, 10, 40, 90, 24);
    button.SetHint("Copy driver files & install.\rClick Right Mouse Button to uninstall service.");
    // The empty hint must register no tool, so the tooltip's count below is 1 although there are
    // two buttons.
    other.SetHint("");
    form.Show();
    HWND tooltip = nullptr;
    // A tooltip is a top-level popup that the form owns, not a child of it, so the search goes
    // through the desktop's windows and checks owner and class.
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w && !tooltip; w = GetWindow(w, GW_HWNDNEXT))
        if (GetWindow(w, GW_OWNER) == form.Handle() && ClassOf(w) == TOOLTIPS_CLASSA) tooltip = w;
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_TRUE(GetWindowLongA(tooltip, GWL_STYLE) & TTS_NOPREFIX) << "the & stays";
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 10000);
    char text[256] = {};
    TOOLINFOA info = {};
    info.cbSize = sizeof info;
    info.hwnd = form.Handle();
    // The tooltip control finds a tool by the pair of hwnd and uId, so both must match the
    // registration: the form's window and the button's handle. The text is then copied into the
    // buffer given in lpszText.
    info.uId = reinterpret_cast<UINT_PTR>(button.Handle());
    info.lpszText = text;
    SendMessageA(tooltip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    // The hint's lone \r has become \r\n.
    EXPECT_STREQ(text, "Copy driver files & install.\r\nClick Right Mouse Button to uninstall service.");
    EXPECT_GT(SendMessageA(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), 0) << "so it breaks at line ends";
}

TEST_F(Win32Backend, TheGridPaintsItsCellsAndTakesClicksAndKeys)
{
    TTestForm& form = NewForm();
    auto& grid = AddGrid(form, 300, 3, 20, 100);
    const COLORREF tint = RGB(0xCC, 0xFF, 0xCC);
    grid.OnDrawCell = [&](TObject*, int col, int row, TRect rect, TGridDrawState state) {
        if (row > 0 && !state.Contains(gdSelected)) {
            grid.Canvas().Brush.Color = static_cast<TColor>(tint);
            grid.Canvas().FillRect(rect);
        }
        grid.Canvas().TextRect(rect, rect.Left + 3, rect.Top + 3, std::to_string(col) + "," + std::to_string(row));
    };
    std::vector<std::pair<int, int>> asked;
    grid.OnSelectCell = [&](TObject*, int col, int row, bool&) { asked.push_back({col, row}); };
    form.Show();
    Pump(100);
    // 300 - 4 pixels tall: the rows do not fit, so the vertical scroll bar is there.
    EXPECT_TRUE(GetWindowLongA(grid.Handle(), GWL_STYLE) & WS_VSCROLL);
    RECT client;
    GetClientRect(grid.Handle(), &client);
    EXPECT_EQ(client.right, 400 - 4 - GetSystemMetrics(SM_CXVSCROLL));

    PostMessageA(grid.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 22 * 3 + 10));
    PostMessageA(grid.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(150, 22 * 3 + 10));
    Pump(100);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 3}}));
    EXPECT_EQ(GetFocus(), grid.Handle());
    EXPECT_EQ(PixelOf(grid.Handle(), 110, 22 * 3 + 15), GetSysColor(COLOR_HIGHLIGHT)) << "the current cell";
    EXPECT_EQ(PixelOf(grid.Handle(), 250, 22 * 3 + 15), tint) << "the rest of its row";
    EXPECT_EQ(PixelOf(grid.Handle(), 250, 10), GetSysColor(COLOR_BTNFACE)) << "the header";
    EXPECT_EQ(PixelOf(grid.Handle(), 100, 30), RGB(192, 192, 192)) << "a line between cells";

    PostMessageA(grid.Handle(), WM_KEYDOWN, VK_NEXT, 0x01510001);
    Pump(100);
    EXPECT_GT(grid.Row(), 3);
    EXPECT_GT(grid.TopRow(), 1);
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    GetScrollInfo(grid.Handle(), SB_VERT, &info);
    EXPECT_EQ(info.nPos, grid.TopRow() - 1);
}

// Six columns of 120 in a grid of 396 x 129 inside its edge and horizontal bar: the header's
// black line and raised edges, the silver line below a data row that has no edge of its own, and
// the bar over positions 0 to 5 with a thumb of the three columns that fit.
TEST_F(Win32Backend, TheGridShowsItsLinesHeaderEdgesAndHorizontalScrollBar)
{
    TTestForm& form = NewForm();
    auto& grid = AddGrid(form, 150, 6, 4, 120);
    form.Show();
    Pump(100);
    HWND w = grid.Handle();
    LONG style = GetWindowLongA(w, GWL_STYLE);
    EXPECT_TRUE(style & WS_HSCROLL);
    EXPECT_FALSE(style & WS_VSCROLL) << "the rows fit";
    EXPECT_EQ(PixelOf(w, 10, 21), RGB(0, 0, 0)) << "the header's line";
    EXPECT_EQ(PixelOf(w, 200, 21), RGB(0, 0, 0));
    EXPECT_EQ(PixelOf(w, 200, 43), RGB(192, 192, 192)) << "the line below row 1";
    EXPECT_EQ(PixelOf(w, 130, 30), GetSysColor(COLOR_WINDOW)) << "inside a data cell";
    EXPECT_EQ(PixelOf(w, 121, 0), GetSysColor(COLOR_BTNHIGHLIGHT)) << "a header cell's raised top-left";
    EXPECT_EQ(PixelOf(w, 239, 20), GetSysColor(COLOR_BTNSHADOW)) << "and its bottom-right";
    EXPECT_EQ(PixelOf(w, 180, 10), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PixelOf(w, 239, 42), GetSysColor(COLOR_WINDOW)) << "a data cell has no edge";
    EXPECT_EQ(PixelOf(w, 239, 64), GetSysColor(COLOR_WINDOW));

    auto bar = [&] {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        GetScrollInfo(w, SB_HORZ, &info);
        return info;
    };
    SCROLLINFO info = bar();
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 5);
    EXPECT_EQ(info.nPage, 3u);
    EXPECT_EQ(info.nPos, 0);
    for (auto step : {std::make_pair(SB_LINEDOWN, 1), std::make_pair(SB_BOTTOM, 3), std::make_pair(SB_LINEUP, 2)}) {
        SendMessageA(w, WM_HSCROLL, MAKEWPARAM(step.first, 0), 0);
        Pump(50);
        EXPECT_EQ(grid.LeftCol(), step.second) << step.first;
        EXPECT_EQ(bar().nPos, step.second) << step.first;
    }
    EXPECT_EQ(PixelOf(w, 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT)) << "column 2's header cell at the left edge";
}

// The items of a drop-down list as its window holds them: what the framework holds, after a
// refill and after a clear.
TEST_F(Win32Backend, TheDropDownListsWindowHoldsTheFrameworksItems)
{
    TTestForm& form = NewForm();
    auto& combo = Add<TComboBox>(form, form, 10, 10, 150, 21);
    form.Show();
    auto shown = [&] {
        std::vector<std::string> items;
        HWND w = combo.Handle();
        for (LRESULT i = 0, n = SendMessageA(w, CB_GETCOUNT, 0, 0); i < n; ++i) {
            char text[64] = {};
            if (SendMessageA(w, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) >= 64) return std::vector<std::string>{"(long)"};
            SendMessageA(w, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    };
    combo.Items.Add("Default");
    combo.SetItemIndex(0);
    EXPECT_EQ(shown(), std::vector<std::string>{"Default"});
    const std::vector<std::string> rates = {"Default", "8000", "4000", "2000", "1000", "500", "250"};
    combo.Items.Clear();
    for (const auto& r : rates) combo.Items.Add(r);
    combo.SetItemIndex(4);
    EXPECT_EQ(shown(), rates) << "refilled, nothing of before left";
    EXPECT_EQ(SendMessageA(combo.Handle(), CB_GETCURSEL, 0, 0), 4);
    combo.Items.Clear();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(SendMessageA(combo.Handle(), CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(combo.ItemIndex(), -1);
}

// A picture of four blocks (red, green / blue, white), each 4 x 4, fitted into a box of 2 x 2:
// each block becomes one pixel of its colour on the screen.
TEST_F(Win32Backend, AStretchedImageShowsItsPictureFittedToItsBox)
{
    TTestForm& form = NewForm();
    auto& image = Add<TImage>(form, form, 10, 10, 2, 2);
    image.Stretch = true;
    const uint32_t blocks[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};  // BGRA in memory
    image.Picture().SetSize(8, 8);
    // Integer division by 4 picks the block: x = 5, y = 2 gives index 1, green; x = 1, y = 6 gives
    // index 2, blue.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) image.Picture().Pixels[size_t(y) * 8 + size_t(x)] = blocks[(y / 4) * 2 + x / 4];
    // The pixels were written directly into the picture, so the image has to be told of the
    // change.
    image.PictureChanged();
    form.Show();
    Pump(100);
    EXPECT_EQ(PixelOf(image.Handle(), 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(image.Handle(), 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(PixelOf(image.Handle(), 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(PixelOf(image.Handle(), 1, 1), RGB(255, 255, 255));
}

// The form's window and the application's (the taskbar's) show the program's own main icon, not
// the system's default one.
TEST_F(Win32Backend, TheWindowsShowTheProgramsMainIcon)
{
    TTestForm& form = NewForm();
    form.Show();
    EXPECT_TRUE(IsWindowVisible(GetWindow(form.Handle(), GW_OWNER))) << "the taskbar's window shows with the main form";
    HICON own = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    ASSERT_NE(own, nullptr) << "wine_ui_test.rc gives this program the icon";
    EXPECT_NE(own, LoadIconA(nullptr, IDI_APPLICATION));
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(form.Handle(), GCLP_HICON)), own);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(GetWindow(form.Handle(), GW_OWNER), GCLP_HICON)), own);
    // The small one (the caption's and the taskbar's) is the program's too, at its size.
    HICON small = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), "MAINICON", IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    ASSERT_NE(small, nullptr);
    for (HWND w : {form.Handle(), GetWindow(form.Handle(), GW_OWNER)})
        EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(w, GCLP_HICONSM)), small);
}

// A form's size and place asked for before it shows are its window's as it shows (centred on
// the work area); asked for once it is shown, they are the window's at once.
TEST_F(Win32Backend, TheFormsSizeAndPlaceAreTheWindowsWhenItShowsAndAtOnceAfter)
{
    TTestForm& form = NewForm();
    form.SetClientSize(420, 310);
    EXPECT_EQ(form.ClientWidth(), 420);
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
    form.Show();
    RECT client, outer;
    GetClientRect(form.Handle(), &client);
    GetWindowRect(form.Handle(), &outer);
    EXPECT_EQ(client.right, 420);
    EXPECT_EQ(client.bottom, 310);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(form.Handle(), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    EXPECT_EQ(outer.left, work.left + ((work.right - work.left) - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, work.top + ((work.bottom - work.top) - (outer.bottom - outer.top)) / 2);
    EXPECT_EQ(form.Left(), outer.left);
    EXPECT_EQ(form.Top(), outer.top);

    form.SetClientSize(500, 320);
    GetClientRect(form.Handle(), &client);
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 320);
    RECT moved;
    GetWindowRect(form.Handle(), &moved);
    EXPECT_EQ(moved.left, outer.left) << "a new size keeps the place";
    EXPECT_EQ(form.Width(), moved.right - moved.left);
}

// Drop-down lists of other fonts and heights each close to the height asked for; the second
// and later ones too, whatever the first showed of the control's frame.
TEST_F(Win32Backend, EveryDropDownListClosesToTheHeightAskedFor)
{
    TTestForm& form = NewForm();
    struct Case {
        int height;
        int fontHeight;
    };
    const Case cases[] = {{21, -11}, {21, -11}, {25, -16}, {19, -11}, {24, -13}};
    std::vector<TComboBox*> combos;
    int top = 10;
    for (const Case& c : cases) {
        auto& combo = Add<TComboBox>(form, form, 10, top, 150, c.height);
        TFont font = form.Font();
        font.Height = c.fontHeight;
        combo.SetFont(font);
        combo.Items.Add("Default");
        combo.SetItemIndex(0);
        combos.push_back(&combo);
        top += 40;
    }
    form.Show();
    for (size_t i = 0; i < combos.size(); ++i) {
        RECT r;
        GetWindowRect(combos[i]->Handle(), &r);
        EXPECT_EQ(r.bottom - r.top, cases[i].height) << "list " << i;
    }
    // Asked for anew once shown, at once.
    combos[0]->SetBounds(10, 10, 150, 23);
    RECT r;
    GetWindowRect(combos[0]->Handle(), &r);
    EXPECT_EQ(r.bottom - r.top, 23);
}

// This program carries the logo as setup.exe does (wine_ui_test.rc): its bytes are the file's.
TEST_F(Win32Backend, TheProgramsOwnDataResourceIsReadFromItsModule)
{
    const char* source = std::getenv("LENTRIX_SOURCE_DIR");
    // Stops the test here, since building a std::string from a null pointer is undefined.
    ASSERT_NE(source, nullptr);
    std::ifstream file(std::string(source) + "\\setup\\resources\\logo.png", std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> logo((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that failed to open would read as an empty vector; this check catches that before the
    // comparison.
    ASSERT_GT(logo.size(), 1000u);
    TResourceData data = ProgramDataResource("qmpng");
    EXPECT_EQ(std::vector<uint8_t>(data.Data, data.Data + data.Size), logo);
    try {
        ProgramDataResource("NOSUCH");
        // Reached only if the call above does not throw.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Resource NOSUCH not found (error 1814)");
    }
}

}  // namespace

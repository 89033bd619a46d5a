// The real setup.exe and setup-sim.exe (the same window on the simulated PC) under Wine, looked at
// from another process as a user's tools see them: the window's client area, every control of the
// layout as a child window of its class at its place with its caption, the logo switch, Esc, the
// window at 144 pixels per inch; the empty grid Wine's empty device list gives setup.exe, and the
// default simulated PC's mice in setup-sim.exe's grid.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

using namespace winetest;

const char* const kCaption = "USB Devices Rate Setup";

std::string ItemText(HWND combo, int index)
{
    wchar_t text[128] = {};
    if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) >= 128) return "(too long)";
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

// The programs, by the variable that names each: the real setup.exe, and setup-sim.exe.
const char* const kSetupExe = "LENTRIX_SETUP_EXE";
const char* const kSetupSimExe = "LENTRIX_SETUP_SIM_EXE";

// The program named by the variable (setup.exe by default) with the arguments, its window shown.
class SetupProcess : public ProgramWindow {
public:
    explicit SetupProcess(const std::string& arguments, const char* program = kSetupExe)
        : ProgramWindow(Env(program), arguments, kCaption)
    {
    }
};

struct Expected {
    const char* name;
    const char* className;
    const char* parent;  // name of the expected parent, or "form"
    RECT rect;
    const char* text;  // nullptr: not compared
};

// The layout with the logo shown, after FormShow (btnAbout 24 pixels from the header's right).
const std::vector<Expected> kLayout = {
    {"pnlMain", "TPanel", "form", {0, 0, 960, 480}, ""},
    {"pnlHEAD", "TPanel", "pnlMain", {0, 0, 960, 38}, ""},
    {"cbDevices", "ComboBox", "pnlHEAD", {24, 8, 177, 29}, nullptr},
    {"Label1", "Static", "pnlHEAD", {184, 12, 223, 25}, "Devices"},
    {"btnAbout", "Button", "pnlHEAD", {846, 8, 936, 32}, "About"},
    {"dgDevices", "TDrawGrid", "pnlMain", {0, 38, 960, 322}, ""},
    {"pnlFOOT", "TPanel", "pnlMain", {0, 322, 960, 360}, ""},
    {"cbFilter", "Button", "pnlFOOT", {8, 11, 113, 28}, "Filter On Device"},
    {"cbRate", "ComboBox", "pnlFOOT", {112, 8, 201, 29}, nullptr},
    {"Label2", "Static", "pnlFOOT", {208, 12, 276, 25}, "Selected Rate"},
    {"btnInstall", "Button", "pnlFOOT", {294, 8, 384, 32}, "Install Service"},
    {"btnApply", "Button", "pnlFOOT", {400, 8, 490, 32}, "Restart"},
    {"btnCopyID", "Button", "pnlFOOT", {506, 8, 596, 32}, "Copy IDs"},
    {"btnClose", "Button", "pnlFOOT", {612, 8, 702, 32}, "Close"},
    {"pnlLogo", "TPanel", "pnlMain", {0, 360, 960, 480}, ""},
    {"imgLogo", "TImage", "pnlLogo", {0, 0, 300, 120}, ""},
    {"memLogo", "Edit", "pnlLogo", {300, 0, 960, 120}, nullptr},
};

// The children found for the layout's names: the one of the class at the place under the
// parent found before it.
std::vector<const Child*> Match(const SetupProcess& setup, const std::vector<Child>& children)
{
    std::vector<const Child*> found;
    for (const Expected& e : kLayout) {
        HWND parent = setup.Window();
        if (std::string(e.parent) != "form")
            for (size_t i = 0; i < found.size(); ++i)
                if (std::string(kLayout[i].name) == e.parent && found[i]) parent = found[i]->hwnd;
        const Child* match = nullptr;
        for (const Child& c : children)
            if (c.parent == parent && SameText(c.className, e.className) && EqualRect(&c.rect, &e.rect)) match = &c;
        found.push_back(match);
    }
    return found;
}

// Each program of the pair runs the same window.
class BothPrograms : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Programs, BothPrograms, ::testing::Values(kSetupExe, kSetupSimExe),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param == kSetupExe ? "SetupExe" : "SetupSimExe");
                         });

TEST_P(BothPrograms, ClientAreaAndEveryControlAtItsPlaceWithItsCaption)
{
    SetupProcess setup("mice 1", GetParam());
    ASSERT_NE(setup.Window(), nullptr) << "no window captioned \"USB Devices Rate Setup\"";
    EXPECT_EQ(setup.Client().cx, 960);
    EXPECT_EQ(setup.Client().cy, 480);
    auto children = setup.Children();
    auto found = Match(setup, children);
    for (size_t i = 0; i < kLayout.size(); ++i) {
        const Expected& e = kLayout[i];
        if (!found[i]) {
            std::string seen;
            for (const Child& c : children)
                seen += "\n  " + c.className + " \"" + c.text.substr(0, 30) + "\" " + std::to_string(c.rect.left) + "," +
                        std::to_string(c.rect.top) + "-" + std::to_string(c.rect.right) + "," + std::to_string(c.rect.bottom);
            ADD_FAILURE() << e.name << ": no " << e.className << " at its place under " << e.parent << "; children:" << seen;
            continue;
        }
        if (e.text) {
            EXPECT_EQ(found[i]->text, e.text) << e.name;
        }
    }
    // The category box holds the nine categories, Mice chosen; the memo the three logo lines.
    const Child* devices = found[2];
    ASSERT_NE(devices, nullptr);
    const char* const categories[] = {"Mice", "Keyboards", "Game Controllers", "HIDs", "with Interrupts",
                                      "USB", "All", "with LENTRIX", "with Problem"};
    ASSERT_EQ(SendMessageA(devices->hwnd, CB_GETCOUNT, 0, 0), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ItemText(devices->hwnd, i), categories[i]) << i;
    EXPECT_EQ(SendMessageA(devices->hwnd, CB_GETCURSEL, 0, 0), 0);
    if (const Child* memo = found[16]) {
        EXPECT_EQ(WindowText(memo->hwnd).substr(0, 67), "The drivers for Microsoft Windows 8.1 and above signed by\r\nQuenmark");
        EXPECT_TRUE(GetWindowLongA(memo->hwnd, GWL_STYLE) & ES_READONLY);
    }
    if (const Child* check = found[7]) {
        EXPECT_EQ(GetWindowLongA(check->hwnd, GWL_STYLE) & BS_TYPEMASK, BS_CHECKBOX);
    }
    if (const Child* list = found[8]) {
        EXPECT_EQ(GetWindowLongA(list->hwnd, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    }
}

// Wine lists no USB device: one empty row under the header, the device controls disabled.
TEST(SetupWindow, WithoutDevicesTheGridHasItsEmptyRowAndTheDeviceControlsAreDisabled)
{
    SetupProcess setup("mice 1");
    ASSERT_NE(setup.Window(), nullptr);
    auto children = setup.Children();
    auto found = Match(setup, children);
    auto enabled = [&](const char* name) {
        for (size_t i = 0; i < kLayout.size(); ++i)
            if (std::string(kLayout[i].name) == name) return found[i] && IsWindowEnabled(found[i]->hwnd);
        return false;
    };
    for (const char* name : {"dgDevices", "cbFilter", "cbRate", "btnApply", "btnCopyID"})
        EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : {"cbDevices", "btnInstall", "btnClose", "btnAbout"}) EXPECT_TRUE(enabled(name)) << name;
    const Child* rate = found[8];
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(SendMessageA(rate->hwnd, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(ItemText(rate->hwnd, 0), "Default");
    EXPECT_EQ(SendMessageA(found[7]->hwnd, BM_GETCHECK, 0, 0), BST_UNCHECKED);

    // What the grid shows: the header, then one row whose first cell is the current one.
    const Child* grid = found[5];
    ASSERT_NE(grid, nullptr);
    COLORREF current = PixelOf(grid->hwnd, 100, 32);    // row 1, column 0
    COLORREF emptyCell = PixelOf(grid->hwnd, 300, 32);  // row 1, column 4
    COLORREF rowLine = PixelOf(grid->hwnd, 300, 43);    // the line below row 1
    COLORREF below = PixelOf(grid->hwnd, 300, 60);      // no second row
    COLORREF header = PixelOf(grid->hwnd, 600, 10);
    EXPECT_EQ(current, GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(emptyCell, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(rowLine, RGB(192, 192, 192));
    EXPECT_EQ(below, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(header, GetSysColor(COLOR_BTNFACE));
}

TEST_P(BothPrograms, WithTheLogoSwitchOffTheWindowIs120PixelsShorter)
{
    SetupProcess shown("mice 1", GetParam());
    ASSERT_NE(shown.Window(), nullptr);
    RECT withLogo;
    GetWindowRect(shown.Window(), &withLogo);
    SetupProcess hidden("mice 0", GetParam());
    ASSERT_NE(hidden.Window(), nullptr);
    RECT withoutLogo;
    GetWindowRect(hidden.Window(), &withoutLogo);
    EXPECT_EQ((withLogo.bottom - withLogo.top) - (withoutLogo.bottom - withoutLogo.top), 120);
    EXPECT_EQ(hidden.Client().cx, 960);
    EXPECT_EQ(hidden.Client().cy, 360);
}

TEST_P(BothPrograms, EscClosesTheWindowAndEndsTheProgram)
{
    SetupProcess setup("", GetParam());
    ASSERT_NE(setup.Window(), nullptr);
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetGUIThreadInfo(setup.Thread(), &info));
    ASSERT_NE(info.hwndFocus, nullptr) << "a control has the focus";
    PostMessageA(info.hwndFocus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageA(info.hwndFocus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    ASSERT_EQ(WaitForSingleObject(setup.Process(), 10000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(setup.Process(), &code);
    EXPECT_EQ(code, 0u);
}

// What one row of the grid shows, by colour: the current cell in the selection colour, the other
// cells of a device row tinted (light green for interrupt pipes), an empty row in the window colour.
enum class RowLook { Current, Green, Empty, Other };

RowLook LookOfRow(HWND grid, int row, int x)
{
    const int rowTop = 22 * row;  // 21 pixels a row and the line below it, header first
    COLORREF c = PixelOf(grid, x, rowTop + 10);
    if (c == GetSysColor(COLOR_HIGHLIGHT)) return RowLook::Current;
    if (c == RGB(0xCC, 0xFF, 0xCC)) return RowLook::Green;
    if (c == GetSysColor(COLOR_WINDOW)) return RowLook::Empty;
    return RowLook::Other;
}

// The default simulated PC has two mice (a full-speed mouse and the mouse function of a composite
// device), both with interrupt pipes: two green rows, the first one's first cell current, the
// device controls enabled and the footer showing the full-speed mouse's rates.
TEST(SetupSimExe, OnTheDefaultPcTheMiceAreListedAndTheDeviceControlsEnabled)
{
    SetupProcess setup("mice 1", kSetupSimExe);
    ASSERT_NE(setup.Window(), nullptr);
    auto children = setup.Children();
    auto found = Match(setup, children);
    for (size_t i = 0; i < kLayout.size(); ++i) ASSERT_NE(found[i], nullptr) << kLayout[i].name;
    for (size_t i : {5u, 7u, 8u, 11u, 12u}) EXPECT_TRUE(IsWindowEnabled(found[i]->hwnd)) << kLayout[i].name;
    HWND grid = found[5]->hwnd;
    EXPECT_EQ(LookOfRow(grid, 1, 100), RowLook::Current);
    for (int x : {240, 300, 400, 800}) EXPECT_EQ(LookOfRow(grid, 1, x), RowLook::Green) << x;
    for (int x : {100, 240, 300, 400, 800}) EXPECT_EQ(LookOfRow(grid, 2, x), RowLook::Green) << x;
    EXPECT_EQ(LookOfRow(grid, 3, 300), RowLook::Empty) << "no third mouse";
    HWND rate = found[8]->hwnd;
    const char* const fullSpeed[] = {"Default", "1000", "500", "250", "125", "62", "31"};
    ASSERT_EQ(SendMessageA(rate, CB_GETCOUNT, 0, 0), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ItemText(rate, i), fullSpeed[i]) << i;
    EXPECT_EQ(SendMessageA(rate, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageA(found[7]->hwnd, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

// --profile FILE gives setup-sim.exe another PC, and the window its own arguments without it: a
// low-speed mouse marks its three overclocked rates, and "hids 0" chooses the category and hides
// the logo.
TEST(SetupSimExe, ProfileFromTheCommandLineAndTheWindowsOwnArguments)
{
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    std::string profile = std::string(folder) + "lentrix window low-speed.json";
    HANDLE file = CreateFileA(profile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char text[] = R"({"devices": {"controllers": [{"rootHub": {"devices": [
        {"port": 1, "vid": "1234", "pid": "0001", "speed": 0,
         "functions": [{"kind": "mouse", "endpoints": [{"interval": 10}]}]}]}}]}})";
    DWORD written = 0;
    WriteFile(file, text, sizeof text - 1, &written, nullptr);
    CloseHandle(file);
    {
        SetupProcess setup("--profile \"" + profile + "\" hids 0", kSetupSimExe);
        ASSERT_NE(setup.Window(), nullptr);
        EXPECT_EQ(setup.Client().cy, 360) << "the logo switch 0 reached the window";
        // The panels are shorter without the logo; the controls keep their places in them.
        HWND devices = nullptr, rate = nullptr, grid = nullptr;
        for (const Child& c : setup.Children()) {
            const RECT& r = c.rect;
            if (SameText(c.className, "ComboBox") && r.left == 24 && r.top == 8) devices = c.hwnd;
            if (SameText(c.className, "ComboBox") && r.left == 112 && r.top == 8) rate = c.hwnd;
            if (SameText(c.className, "TDrawGrid")) grid = c.hwnd;
        }
        ASSERT_TRUE(devices && rate && grid);
        EXPECT_EQ(SendMessageA(devices, CB_GETCURSEL, 0, 0), 3) << "HIDs";
        const char* const lowSpeed[] = {"Default", "1000 *", "500 *", "250 *", "125", "62", "31"};
        ASSERT_EQ(SendMessageA(rate, CB_GETCOUNT, 0, 0), 7);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(ItemText(rate, i), lowSpeed[i]) << i;
        EXPECT_EQ(LookOfRow(grid, 1, 300), RowLook::Green);
        EXPECT_EQ(LookOfRow(grid, 2, 300), RowLook::Empty) << "one device only";
    }
    DeleteFileA(profile.c_str());
}

// Wine takes the pixel density from the prefix's LogPixels: set for this test, then put back.
class LogPixels {
public:
    explicit LogPixels(DWORD value)
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        had_ = RegQueryValueExA(key_, "LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) == ERROR_SUCCESS;
        RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    ~LogPixels()
    {
        if (had_) RegSetValueExA(key_, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else RegDeleteValueA(key_, "LogPixels");
        RegCloseKey(key_);
    }

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool had_ = false;
};

TEST_P(BothPrograms, At144PixelsPerInchTheClientAreaIs1440By720)
{
    LogPixels dense(144);
    SetupProcess setup("mice 1", GetParam());
    ASSERT_NE(setup.Window(), nullptr);
    EXPECT_EQ(setup.Client().cx, 1440);
    EXPECT_EQ(setup.Client().cy, 720);
}

}  // namespace

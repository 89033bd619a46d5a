// The real setup.exe under Wine, looked at from another process as a user's tools see it: the
// window's client area, every control of the layout as a child window of its class at its place
// with its caption, the empty grid Wine's empty device list gives, the logo switch, Esc, and the
// window at 144 pixels per inch.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kCaption = "USB Devices Rate Setup";

struct Child {
    HWND hwnd;
    std::string className;
    std::string text;
    RECT rect;  // in the parent's client coordinates
    HWND parent;
};

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM list)
{
    Child c;
    c.hwnd = hwnd;
    char name[64] = {}, text[512] = {};
    GetClassNameA(hwnd, name, sizeof name);
    GetWindowTextA(hwnd, text, sizeof text);
    c.className = name;
    c.text = text;
    c.parent = GetParent(hwnd);
    GetWindowRect(hwnd, &c.rect);
    MapWindowPoints(HWND_DESKTOP, c.parent, reinterpret_cast<POINT*>(&c.rect), 2);
    reinterpret_cast<std::vector<Child>*>(list)->push_back(c);
    return TRUE;
}

bool SameText(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// Texts of another process's controls, asked for by message (in UTF-16, which every message
// between processes carries; these texts are ASCII).
std::string Narrow(const wchar_t* text)
{
    std::string s;
    for (; *text; ++text) s += static_cast<char>(*text);
    return s;
}

std::string ItemText(HWND combo, int index)
{
    wchar_t text[128] = {};
    if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) >= 128) return "(too long)";
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

std::string WindowText(HWND hwnd)
{
    wchar_t text[512] = {};
    SendMessageW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

// A pixel of a window as the screen shows it.
COLORREF PixelOf(HWND hwnd, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return color;
}

// setup.exe with the arguments, run until its window is shown and the program waits for input.
class SetupProcess {
public:
    explicit SetupProcess(const std::string& arguments)
    {
        const char* path = std::getenv("LENTRIX_SETUP_EXE");
        if (!path) return;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string cmd = "\"" + std::string(path) + "\" " + arguments;
        if (!CreateProcessA(path, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
        for (int i = 0; i < 300 && !window_; ++i) {
            HWND w = FindWindowA(nullptr, kCaption);
            DWORD owner = 0;
            if (w) GetWindowThreadProcessId(w, &owner);
            if (w && owner == pi_.dwProcessId && IsWindowVisible(w)) window_ = w;
            else Sleep(50);
        }
        WaitForInputIdle(pi_.hProcess, 10000);
        Sleep(300);
    }
    ~SetupProcess()
    {
        if (!pi_.hProcess) return;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
            if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    HWND Window() const { return window_; }
    HANDLE Process() const { return pi_.hProcess; }
    DWORD Thread() const { return pi_.dwThreadId; }
    SIZE Client() const
    {
        RECT r = {};
        GetClientRect(window_, &r);
        return SIZE{r.right, r.bottom};
    }
    std::vector<Child> Children() const
    {
        std::vector<Child> list;
        EnumChildWindows(window_, CollectChild, reinterpret_cast<LPARAM>(&list));
        return list;
    }

private:
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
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

TEST(SetupWindow, ClientAreaAndEveryControlAtItsPlaceWithItsCaption)
{
    SetupProcess setup("mice 1");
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
    EXPECT_EQ(SendMessageA(devices->hwnd, CB_GETCOUNT, 0, 0), 9);
    EXPECT_EQ(ItemText(devices->hwnd, 0), "Mice");
    EXPECT_EQ(ItemText(devices->hwnd, 8), "with Problem");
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

TEST(SetupWindow, WithTheLogoSwitchOffTheWindowIs120PixelsShorter)
{
    SetupProcess shown("mice 1");
    ASSERT_NE(shown.Window(), nullptr);
    RECT withLogo;
    GetWindowRect(shown.Window(), &withLogo);
    SetupProcess hidden("mice 0");
    ASSERT_NE(hidden.Window(), nullptr);
    RECT withoutLogo;
    GetWindowRect(hidden.Window(), &withoutLogo);
    EXPECT_EQ((withLogo.bottom - withLogo.top) - (withoutLogo.bottom - withoutLogo.top), 120);
    EXPECT_EQ(hidden.Client().cx, 960);
    EXPECT_EQ(hidden.Client().cy, 360);
}

TEST(SetupWindow, EscClosesTheWindowAndEndsTheProgram)
{
    SetupProcess setup("");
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

TEST(SetupWindow, At144PixelsPerInchTheClientAreaIs1440By720)
{
    LogPixels dense(144);
    SetupProcess setup("mice 1");
    ASSERT_NE(setup.Window(), nullptr);
    EXPECT_EQ(setup.Client().cx, 1440);
    EXPECT_EQ(setup.Client().cy, 720);
}

}  // namespace

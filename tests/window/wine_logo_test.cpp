// The logo panel and the About box of the real programs under Wine, looked at from another
// process: the logo as the screen shows it in its 300 x 120 box, in setup.exe and in setup-sim.exe
// (whose machine, and so os::FindResourceA, is the simulated PC's, but whose resources are its
// own), and the About box with its owner, text, icon and single OK button.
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
};

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM list)
{
    char name[64] = {}, text[256] = {};
    GetClassNameA(hwnd, name, sizeof name);
    GetWindowTextA(hwnd, text, sizeof text);
    reinterpret_cast<std::vector<Child>*>(list)->push_back(Child{hwnd, name, text});
    return TRUE;
}

std::vector<Child> ChildrenOf(HWND window)
{
    std::vector<Child> list;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&list));
    return list;
}

bool SameText(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

// Another process's text, asked for by message (in UTF-16, which every message between processes
// carries; these texts are ASCII).
std::string WindowText(HWND hwnd)
{
    wchar_t text[2048] = {};
    SendMessageW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
    std::string s;
    for (const wchar_t* t = text; *t; ++t) s += static_cast<char>(*t);
    return s;
}

COLORREF PixelOf(HWND hwnd, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return color;
}

bool Near(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= 1 && std::abs(GetGValue(a) - GetGValue(b)) <= 1 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 1;
}

// A visible top-level window of the process with the class and caption, waited for; null when none.
HWND WaitForWindow(const char* className, const char* caption, DWORD process)
{
    for (int i = 0; i < 300; ++i) {
        HWND w = FindWindowA(className, caption);
        DWORD owner = 0;
        if (w) GetWindowThreadProcessId(w, &owner);
        if (w && owner == process && IsWindowVisible(w)) return w;
        Sleep(50);
    }
    return nullptr;
}

// The program named by the variable, run with the arguments until its window is shown and it
// waits for input; closed again at the end.
class SetupProcess {
public:
    SetupProcess(const char* pathVariable, const std::string& arguments)
    {
        const char* path = std::getenv(pathVariable);
        if (!path) return;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string cmd = "\"" + std::string(path) + "\" " + arguments;
        if (!CreateProcessA(path, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
        window_ = WaitForWindow(nullptr, kCaption, pi_.dwProcessId);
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
    SetupProcess(const SetupProcess&) = delete;
    SetupProcess& operator=(const SetupProcess&) = delete;

    HWND Window() const { return window_; }
    HANDLE Process() const { return pi_.hProcess; }
    DWORD Id() const { return pi_.dwProcessId; }
    // The first child of the class (and caption, when given).
    HWND ChildOf(const char* className, const char* text = nullptr) const
    {
        for (const Child& c : ChildrenOf(window_))
            if (SameText(c.className, className) && (!text || c.text == text)) return c.hwnd;
        return nullptr;
    }

private:
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
};

// The panel colour around the logo, the navy ring of its mark and the Q of the name, and the
// teal tail across the ring; no error box.
class Logo : public ::testing::TestWithParam<const char*> {};

TEST_P(Logo, IsPaintedInItsBoxOverThePanelColour)
{
    SetupProcess setup(GetParam(), "mice 1");
    ASSERT_NE(setup.Window(), nullptr) << "no window captioned \"" << kCaption << "\"";
    HWND image = setup.ChildOf("TImage");
    ASSERT_NE(image, nullptr);
    RECT box;
    GetClientRect(image, &box);
    EXPECT_EQ(box.right, 300);
    EXPECT_EQ(box.bottom, 120);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(PixelOf(image, 1, 1), face);
    EXPECT_EQ(PixelOf(image, 298, 118), face);
    EXPECT_PRED2(Near, PixelOf(image, 50, 26), RGB(0x1B, 0x3A, 0x5C)) << "the ring";
    EXPECT_PRED2(Near, PixelOf(image, 120, 62), RGB(0x1B, 0x3A, 0x5C)) << "the Q of the name";
    EXPECT_PRED2(Near, PixelOf(image, 74, 82), RGB(0x20, 0xB2, 0xA2)) << "the tail";
    HWND error = FindWindowA("#32770", "LENTRIX Setup");
    DWORD owner = 0;
    if (error) GetWindowThreadProcessId(error, &owner);
    EXPECT_FALSE(error && owner == setup.Id()) << "an error box: " << WindowText(error);
}

INSTANTIATE_TEST_SUITE_P(Programs, Logo, ::testing::Values("LENTRIX_SETUP_EXE", "LENTRIX_SETUP_SIM_EXE"),
                         [](const auto& info) { return std::string(info.index == 0 ? "SetupExe" : "SetupSimExe"); });

TEST(About, ShowsTheCreditsInAnInformationBoxOwnedByTheWindowWithOneOkButton)
{
    SetupProcess setup("LENTRIX_SETUP_EXE", "mice 1");
    ASSERT_NE(setup.Window(), nullptr);
    HWND about = setup.ChildOf("Button", "About");
    ASSERT_NE(about, nullptr);
    PostMessageA(about, BM_CLICK, 0, 0);
    HWND box = WaitForWindow("#32770", " About", setup.Id());
    ASSERT_NE(box, nullptr) << "no box captioned \" About\"";
    EXPECT_EQ(GetWindow(box, GW_OWNER), setup.Window());
    EXPECT_FALSE(IsWindowEnabled(setup.Window())) << "the box is modal to the window";

    std::string text;
    bool icon = false;
    std::vector<HWND> buttons;
    for (const Child& c : ChildrenOf(box)) {
        if (!IsWindowVisible(c.hwnd)) continue;
        LONG style = GetWindowLongA(c.hwnd, GWL_STYLE);
        if (SameText(c.className, "Button")) buttons.push_back(c.hwnd);
        else if (SameText(c.className, "Static") && (style & SS_TYPEMASK) == SS_ICON)
            icon = SendMessageA(c.hwnd, STM_GETICON, 0, 0) != 0;
        else if (SameText(c.className, "Static") && !c.text.empty())
            text = WindowText(c.hwnd);
    }
    EXPECT_NE(text.find("Written by the lentrix developers, 2026.\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("signed by Quenmark (https://www.quenmark.com)"), std::string::npos) << text;
    EXPECT_TRUE(icon);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(WindowText(buttons[0]), "OK");

    PostMessageA(buttons[0], BM_CLICK, 0, 0);
    for (int i = 0; i < 100 && IsWindow(box); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_TRUE(IsWindowEnabled(setup.Window()));
    EXPECT_EQ(WaitForSingleObject(setup.Process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the program goes on";
}

}  // namespace

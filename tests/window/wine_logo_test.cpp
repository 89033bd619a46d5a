// The logo panel and the About box of the real programs under Wine, looked at from another
// process: the logo as the screen shows it in its 300 x 120 box, in setup.exe and in setup-sim.exe
// (whose machine, and so os::FindResourceA, is the simulated PC's, but whose resources are its
// own), and the About box with its owner, text, icon and single OK button.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

using namespace winetest;

const char* const kCaption = "USB Devices Rate Setup";

bool Near(COLORREF a, COLORREF b)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= 1 && std::abs(GetGValue(a) - GetGValue(b)) <= 1 &&
           std::abs(GetBValue(a) - GetBValue(b)) <= 1;
}

// The program named by the variable, run with the arguments until its window is shown.
class SetupProcess : public ProgramWindow {
public:
    SetupProcess(const char* pathVariable, const std::string& arguments)
        : ProgramWindow(Env(pathVariable), arguments, kCaption)
    {
    }
    // The first child of the class (and caption, when given).
    HWND ChildOf(const char* className, const char* text = nullptr) const
    {
        for (const Child& c : Children())
            if (SameText(c.className, className) && (!text || c.text == text)) return c.hwnd;
        return nullptr;
    }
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

// Program start: the command line's category selector and logo switch, the version check with
// the kernel's shared data page, and the program body with its error box.
#include "tests/window/fixture.h"

#include "ui/SysUtils.h"

#include <ostream>

// Drives the setup window from its start on a simulated PC. Three parameterized suites set the
// command line or the system version, make the window and read back the chosen category, the
// detected version and the logo state. Two further tests run the life of the window, one through
// the whole program body and one through the Close button and the freeing of the form. The
// simulated machine is shared state, so versions and faults have to be set before the window is
// made.
int SetupProgramMain();  // setup/Setup.cpp's main, built under this name here

namespace {

struct SelectorCase {
    const char* arguments;
    int category;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; without it a failing case is printed as raw bytes.
void PrintTo(const SelectorCase& c, std::ostream* os) { *os << "[" << c.arguments << "]"; }

class Selector : public WindowTest, public ::testing::WithParamInterface<SelectorCase> {};

// One leading slash or dash is dropped and case is ignored. Without a match the index is 0, the
// same as for Mice, so a 0 alone does not tell the two apart.
TEST_P(Selector, PicksTheLastCategoryWhoseLabelEndsWithIt)
{
    TfrmSetup& frm = Create(GetParam().arguments);
    EXPECT_EQ(frm.cbDevices->ItemIndex(), GetParam().category);
    // The expected indexes count positions in this list, so a reordered or inserted label shifts
    // the numbers in the cases below.
    EXPECT_EQ(Items(*frm.cbDevices), (std::vector<std::string>{"Mice", "Keyboards", "Game Controllers", "HIDs",
                                                               "with Interrupts", "USB", "All", "with LENTRIX",
                                                               "with Problem"}));
    EXPECT_EQ(frm.cbDevices->DropDownCount(), 9);
}

// Cases are named by index because test names allow no slashes, spaces or quotes. A case inserted
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Selector,
    ::testing::Values(SelectorCase{"", 0}, SelectorCase{"/all", 6}, SelectorCase{"-ALL", 6}, SelectorCase{"All", 6},
                      SelectorCase{"lentrix", 7}, SelectorCase{"/LENTRIX", 7}, SelectorCase{"-Lentrix", 7},
                      SelectorCase{"problem", 8}, SelectorCase{"HIDs", 3}, SelectorCase{"\"game controllers\"", 2},
                      SelectorCase{"controllers", 2}, SelectorCase{"usb", 5},
                      // Keyboards, Game Controllers, HIDs and with Interrupts end in S: the last wins.
                      SelectorCase{"s", 4}, SelectorCase{"m", 8},
                      // A lone slash leaves nothing; of two slashes one stays and matches nothing.
                      SelectorCase{"/", 0}, SelectorCase{"//mice", 0}, SelectorCase{"/-all", 0},
                      SelectorCase{"gamecontrollers", 0}, SelectorCase{"\"xgame controllers\"", 0},
                      SelectorCase{"interrupts-", 0}, SelectorCase{"keyboards 1", 1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// major and minor are what the version call reports, ntMajor and ntMinor what the shared page
// holds; the expected pair shows which of the two won.
struct VersionCase {
    const char* name;
    DWORD platform, major, minor, ntMajor, ntMinor;
    bool fails;
    DWORD expectMajor, expectMinor;
    bool win81;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class Version : public WindowTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Version, TheSharedDataPageTellsTheTrueNtVersion)
{
    const VersionCase& c = GetParam();
    SetVersion(c.major, c.minor, c.ntMajor, c.ntMinor, c.platform);
    // Armed before Create, which reads the version. The window then keeps 0.0 although the page
    // holds 10.0, and no box appears.
    if (c.fails) sim::machine().FailCall("GetVersionExA", 0, ERROR_INVALID_PARAMETER);
    TfrmSetup& frm = Create();
    EXPECT_EQ(frm.FOSMajor, c.expectMajor);
    EXPECT_EQ(frm.FOSMinor, c.expectMinor);
    EXPECT_EQ(frm.FWin81OrLater, c.win81);
    EXPECT_EQ(frm.FShowLogo, c.win81) << "the logo's default";
    EXPECT_TRUE(Boxes().empty());
}

// A reported 6.2 is ambiguous: the page turns it into 6.3 or 10.0, or confirms 6.2, which is below
// 8.1. The older systems get 10.0 in the page, so reading it by mistake would show.
INSTANTIATE_TEST_SUITE_P(
    Systems, Version,
    ::testing::Values(VersionCase{"Reports62Holds63", VER_PLATFORM_WIN32_NT, 6, 2, 6, 3, false, 6, 3, true},
                      VersionCase{"Reports62Holds100", VER_PLATFORM_WIN32_NT, 6, 2, 10, 0, false, 10, 0, true},
                      VersionCase{"Windows8", VER_PLATFORM_WIN32_NT, 6, 2, 6, 2, false, 6, 2, false},
                      VersionCase{"Windows7", VER_PLATFORM_WIN32_NT, 6, 1, 6, 1, false, 6, 1, false},
                      // Below 6 the page is not read.
                      VersionCase{"WindowsXP", VER_PLATFORM_WIN32_NT, 5, 1, 10, 0, false, 5, 1, false},
                      VersionCase{"Windows98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 10, 0, false, 4, 10, false},
                      VersionCase{"VersionUnreadable", VER_PLATFORM_WIN32_NT, 6, 2, 10, 0, true, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct LogoCase {
    const char* arguments;
    bool win81;
    bool shown;
};

void PrintTo(const LogoCase& c, std::ostream* os) { *os << "[" << c.arguments << "] win81 " << c.win81; }

class LogoSwitch : public WindowTest, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(LogoSwitch, AnyIntegerButZeroShowsTheLogoAndAnythingElseLeavesItToTheVersion)
{
    // The version must be set before Open. "mice x" runs with both versions to show the fallback,
    // while "mice +0" parses as zero and hides the logo even on 10.0.
    const LogoCase& c = GetParam();
    if (c.win81) SetVersion(6, 2, 10, 0);
    else SetVersion(6, 1, 6, 1);
    TfrmSetup& frm = Open(c.arguments);
    EXPECT_EQ(frm.FShowLogo, c.shown);
    EXPECT_EQ(frm.pnlLogo->Visible(), c.shown);
    // Hiding the logo takes 120 pixels off the client height, 480 - 360.
    EXPECT_EQ(frm.ClientHeight(), c.shown ? 480 : 360);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LogoSwitch,
    ::testing::Values(LogoCase{"", true, true}, LogoCase{"", false, false}, LogoCase{"mice 0", true, false},
                      LogoCase{"mice 1", false, true}, LogoCase{"mice -5", false, true},
                      LogoCase{"mice x", true, true}, LogoCase{"mice x", false, false},
                      LogoCase{"mice 1x", false, false}, LogoCase{"mice +0", true, false},
                      // Hexadecimal with $ or 0x in either case, all 32 bits: -1.
                      LogoCase{"mice $FFFFFFFF", false, true}, LogoCase{"mice 0xFFFFFFFF", false, true},
                      LogoCase{"mice 0X5", false, true}, LogoCase{"mice $0", true, false},
                      // Leading zeros are decimal; a letter in a decimal, or no hex digit after $, is no integer.
                      LogoCase{"mice 00", true, false}, LogoCase{"mice 012", false, true},
                      LogoCase{"mice 1A", true, true}, LogoCase{"mice 1A", false, false},
                      LogoCase{"mice $G", true, true}, LogoCase{"mice $G", false, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The integer conversion the logo switch reads with, value by value.
TEST(LogoSwitchIntegers, ReadAsTheFrameworkConvertsThem)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"$FFFFFFFF", -1}, {"0xFFFFFFFF", -1}, {"0X5", 5}, {"$1f", 31}, {"00", 0}, {"012", 12},
        {"1A", 99},        {"$G", 99},         {"0x", 99}, {"$", 99}};
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.first, 99), c.second) << "[" << c.first << "]";
}

// The program body end to end: an error that escapes a handler (here the first device shown,
// whose hub cannot be reached) is shown in the default error box captioned with the
// application's title, and the program goes on until the window is closed.
TEST_F(WindowTest, TheProgramRunsItsWindowAndReportsErrorsUnderItsTitle)
{
    sim::machine().Part<sim::CommandLine>().text = "setup.exe";
    sim::machine().FailCall("CM_Get_Parent", 0, ERROR_NOT_ENOUGH_MEMORY);
    bool shown = false, updating = true;
    // Registered first because SetupProgramMain returns only after the window closes. The form is
    // gone by then, so its state is copied into locals whose starting values fail the checks if
    // this never runs.
    headless::WhenIdle([&] {
        shown = headless::FormShown(*frmSetup);
        updating = frmSetup->FUpdating;  // cleared though the footer's filling raised
        sim::machine().ClearFaults();
        headless::PressKey(*frmSetup, vkEscape);
    });
    EXPECT_EQ(SetupProgramMain(), 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(updating);
    EXPECT_EQ(Application->Title(), "LENTRIX Setup");
    EXPECT_EQ(Application->MainForm(), nullptr) << "the window is freed when the loop ends";
    // Stops the test here unless there is exactly one box, since the lines below index it.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].caption, "LENTRIX Setup");
    EXPECT_EQ(Boxes()[0].text, "GetParentDevice.FindDevInfo");
    EXPECT_EQ(Boxes()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

TEST_F(WindowTest, ClosingTheWindowEndsTheLoopAndFreesTheList)
{
    TfrmSetup& frm = Open();
    // With an empty list the handle checks below would prove nothing.
    ASSERT_GT(frm.FDeviceCount, 0);
    EXPECT_GT(sim::machine().OpenHandles(sim::HandleKind::DevInfoSet), 0u);
    EXPECT_TRUE(headless::Click(*frm.btnClose));
    EXPECT_TRUE(Application->Terminated());
    // Closing only hides the form; it lives until DestroyForms, after which frm must not be used.
    EXPECT_FALSE(headless::FormShown(frm));
    Application->DestroyForms();
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << "FormDestroy freed the list and its sets";
}

}  // namespace

// The commands with each platform call they make failing in turn: whatever the command then does
// or shows, nothing is left open, the current directory and the thread's redirection are as they
// were, and the window's own-change flag is clear.
#include "tests/commands/fixture.h"

#include <functional>
#include <ostream>
#include <set>

namespace {

// Calls that release or restore: when one of them fails, what it should undo stays by definition.
const std::set<std::string> kReleases = {"CloseHandle",     "CloseServiceHandle", "FreeLibrary",
                                         "RegCloseKey",     "GlobalFree",         "SetupDiDestroyDeviceInfoList",
                                         "CloseClipboard",  "SetCurrentDirectoryA",
                                         "Wow64RevertWow64FsRedirection"};
// The redirection switch is looked up on every call: without the lookup nothing can switch it back.
const std::set<std::string> kLookups = {"GetModuleHandleA", "GetProcAddress"};

void Uninstall(TfrmSetup& frm)
{
    headless::MouseUp(*frm.btnInstall, mbRight, 5, 5);
    sim::machine().Part<sim::MessageBoxes>().answers.assign({IDYES});
    headless::Click(*frm.btnInstall);
}

struct FaultCase {
    const char* name;
    bool is64Bit;
    const char* device;
    std::function<void(TfrmSetup&)> act;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CommandFaults : public CommandTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // A new machine and window, the device selected, the counts from here.
    TfrmSetup& Fresh()
    {
        Load(ReportProfile());
        StageIn(kPackage);
        RunOn(GetParam().is64Bit, 10, 0);
        headless::Reset();
        TfrmSetup& frm = Open("all");
        Select(frm, GetParam().device);
        sim::machine().ResetCalls();
        return frm;
    }
    void CloseWindow()
    {
        sim::machine().Part<sim::Clipboard>().Clear();
        Application->DestroyForms();
        frmSetup = nullptr;
    }
};

TEST_P(CommandFaults, LeaveNothingOpenWhicheverCallFails)
{
    TfrmSetup& first = Fresh();
    GetParam().act(first);
    std::vector<std::pair<std::string, unsigned>> calls;
    for (const std::string& name : sim::machine().CalledFunctions()) calls.emplace_back(name, sim::machine().Calls(name));
    CloseWindow();
    ASSERT_GT(calls.size(), 3u);
    unsigned runs = 0;
    for (const auto& [function, count] : calls) {
        if (kReleases.count(function)) continue;
        for (unsigned n = 1; n <= count; ++n, ++runs) {
            TfrmSetup& frm = Fresh();
            sim::machine().FailCall(function, n, ERROR_GEN_FAILURE);
            GetParam().act(frm);
            sim::machine().ClearFaults();
            EXPECT_EQ(Files().currentDirectory, kPackage) << function << " #" << n;
            if (!kLookups.count(function)) {
                EXPECT_FALSE(Files().RedirectionDisabled()) << function << " #" << n;
            }
            EXPECT_FALSE(frm.FUpdating) << function << " #" << n;
            CloseWindow();
            EXPECT_EQ(sim::machine().OpenHandles(), 0u) << function << " #" << n << "\n"
                                                        << sim::machine().DescribeOpenHandles();
        }
    }
    EXPECT_GT(runs, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandFaults,
    ::testing::Values(FaultCase{"CopyIds", true, "USB\\VID_046D&PID_C077\\MOUSE1",
                                [](TfrmSetup& frm) { headless::Click(*frm.btnCopyID); }},
                      FaultCase{"FilterOn", true, "USB\\VID_413C&PID_2113\\KEYBOARD1",
                                [](TfrmSetup& frm) { headless::Click(*frm.cbFilter); }},
                      FaultCase{"RestartInProcess", false, "USB\\VID_046D&PID_C077\\MOUSE1",
                                [](TfrmSetup& frm) {
                                    headless::Click(*frm.btnApply);
                                    headless::Advance(10000);
                                }},
                      FaultCase{"InstallThroughTheHelper", true, "USB\\VID_046D&PID_C077\\MOUSE1",
                                [](TfrmSetup& frm) { headless::Click(*frm.btnInstall); }},
                      // The filtered mouse of this PC: the question, then the filter off and the restarts.
                      FaultCase{"UninstallTakingTheFilterOff", false, "USB\\VID_046D&PID_C077\\MOUSE1",
                                [](TfrmSetup& frm) { Uninstall(frm); }},
                      FaultCase{"UninstallThroughTheHelper", true, "USB\\VID_046D&PID_C077\\MOUSE1",
                                [](TfrmSetup& frm) { Uninstall(frm); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// "Restart", the device-change notifications and "Install Service" on the virtual clock: the
// restart wait and the quiet time of the one timer, the helper's command lines and the shell
// calls for 32- and 64-bit Windows 7, 8 and 10 (files by their full path in the program's
// folder), the switch into uninstall mode, and the whole road from a click to the grid showing
// the bInterval the real driver wrote.
#include "tests/commands/fixture.h"
#include "tests/commands/road_report.h"

#include <optional>
#include <ostream>

namespace {

const char* const kTimeout =
    "Device doesn't restart after 10 seconds, you probably have some problem in your system like running Setup without "
    "Admin rights or you run Setup with current folder without Helper module (KW64.EXE) on x64 system (possibly from "
    "archive directly without unzipping?) or AV is preventing executing of Helper module or something holds this "
    "device opened (uses it). You can try to disconnect and then reconnect device or reboot system.";

const std::vector<bool> kAllEnabled(5, true);
const std::vector<bool> kAllDisabled(5, false);

const std::string kHelper = std::string(kPackage) + "\\KW64.EXE";

// Each list the window builds makes one lookup set.
unsigned ListBuilds() { return sim::machine().Calls("SetupDiCreateDeviceInfoList"); }

class Restart : public CommandTest {
protected:
    void Notify(TfrmSetup& frm) { headless::PostMsg(frm, WM_DEVICECHANGE, 7, 0); }

    void ExpectTimeoutBox(TfrmSetup& frm)
    {
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, kTimeout);
        EXPECT_EQ(Boxes()[0].caption, " Error!!!");
        EXPECT_EQ(Boxes()[0].style, kErrorNote);
        EXPECT_EQ(Boxes()[0].owner, frm.Handle());
    }
};

TEST_F(Restart, ThreeNotificationsHalfASecondApartGiveOneRefreshASecondAfterTheThird)
{
    TfrmSetup& frm = Open();
    unsigned builds = ListBuilds();
    for (int i = 0; i < 3; ++i) {
        if (i) headless::Advance(500);
        Notify(frm);
        headless::Advance(0);
        EXPECT_EQ(frm.FPendingChanges, i + 1);
        EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    }
    headless::Advance(999);
    EXPECT_EQ(ListBuilds(), builds);
    headless::Advance(1);
    EXPECT_EQ(ListBuilds(), builds + 1);
    EXPECT_EQ(frm.FPendingChanges, 0);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    headless::Advance(60000);
    EXPECT_EQ(ListBuilds(), builds + 1);
    EXPECT_TRUE(Boxes().empty());
}

// A device plugged in: no restart pending, the same refresh one second later, nothing else.
TEST_F(Restart, ANotificationWithoutARestartRefreshesAfterOneSecond)
{
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 0, 2));
    unsigned builds = ListBuilds();
    Notify(frm);
    headless::Advance(999);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    EXPECT_EQ(ListBuilds(), builds);
    headless::Advance(1);
    EXPECT_EQ(ListBuilds(), builds + 1);
    EXPECT_EQ(frm.dgDevices->Row(), 2) << "the same device again";
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    EXPECT_FALSE(frm.tmrDeviceChange->Enabled());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(ShellCalls().empty());
}

// 64-bit Windows without the helper beside the program: the shell finds nothing, and ten
// seconds after the click the time-out message comes and the controls with it; then quiet.
TEST_F(Restart, WithoutTheHelperTheTimeoutMessageComesAfterTenSeconds)
{
    ASSERT_TRUE(Files().Remove(kHelper));
    TfrmSetup& frm = Open();
    unsigned builds = ListBuilds();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    ASSERT_EQ(ShellCalls().size(), 1u);
    EXPECT_EQ(ShellCalls()[0].file, kHelper);
    EXPECT_EQ(ShellCalls()[0].action, sim::ShellCall::Action::Failed);
    headless::Advance(9999);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    headless::Advance(1);
    ExpectTimeoutBox(frm);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    EXPECT_FALSE(frm.tmrDeviceChange->Enabled());
    headless::Advance(60000);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(ListBuilds(), builds) << "the list stays as it was";
}

// The elevated program never runs a KW64.EXE that the shell's search path would find elsewhere.
TEST_F(Restart, AHelperOnlyOnTheSearchPathIsNeverStarted)
{
    ASSERT_TRUE(Files().Remove(kHelper));
    Files().AddVersionedFile("C:\\Windows\\System32\\KW64.EXE", sim::SimpleVersion("6.6.6.6"));
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    ASSERT_EQ(ShellCalls().size(), 1u);
    EXPECT_FALSE(ShellCalls()[0].ran);
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 0u);
    headless::Advance(10000);
    ExpectTimeoutBox(frm);
    // Nor a bare name when the program's own path cannot be read.
    sim::machine().FailCall("GetModuleFileNameW", 0, ERROR_ACCESS_DENIED);
    ShellCalls().clear();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    EXPECT_TRUE(ShellCalls().empty());
}

// A category picked in the quiet time refreshes at once; the tick that follows has nothing left
// to do and must not claim that the restart timed out.
TEST_F(Restart, ARefreshForAnotherReasonInTheQuietTimeEndsItWithoutATimeout)
{
    RunOn(false, 10, 0);
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    headless::Advance(500);
    ASSERT_EQ(frm.FPendingChanges, 2) << "the stack went down and came back";
    unsigned builds = ListBuilds();
    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, 3));
    EXPECT_EQ(ListBuilds(), builds + 1);
    EXPECT_EQ(frm.FPendingChanges, 0);
    headless::Advance(60000);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ListBuilds(), builds + 1);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    EXPECT_FALSE(frm.tmrDeviceChange->Enabled());
}

// The restart wait keeps its effect across a category picked meanwhile: no notification within
// ten seconds of the request is a time-out.
TEST_F(Restart, ARefreshDuringTheRestartWaitKeepsTheTimeout)
{
    ASSERT_TRUE(Files().Remove(kHelper));
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    headless::Advance(4000);
    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, 3));
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled) << "the refresh found devices";
    headless::Advance(5999);
    EXPECT_TRUE(Boxes().empty());
    headless::Advance(1);
    ExpectTimeoutBox(frm);
}

// The time-out over a list that has no device: the controls stay off, as after a refresh that
// finds none, so that no Restart or Copy IDs can ask for a device that is not there.
TEST_F(Restart, TheTimeoutOverAnEmptyListLeavesTheDeviceControlsOff)
{
    ASSERT_TRUE(Files().Remove(kHelper));
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, 7));  // "with LENTRIX": none on this PC
    ASSERT_EQ(frm.FDeviceCount, 0);
    headless::Advance(10000);
    ExpectTimeoutBox(frm);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    EXPECT_FALSE(headless::Click(*frm.btnApply));
    EXPECT_FALSE(headless::Click(*frm.btnCopyID));
    EXPECT_EQ(Boxes().size(), 1u) << "no error box";
}

// A notification handled while the time-out message is open: its refresh follows the message and
// sets the controls by what it finds.
TEST_F(Restart, ANotificationDuringTheTimeoutMessageRefreshesAfterIt)
{
    ASSERT_TRUE(Files().Remove(kHelper));
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    unsigned builds = ListBuilds();
    sim::machine().Part<sim::MessageBoxes>().whileOpen[0] = [&] {
        Notify(frm);
        headless::Advance(1000);
        EXPECT_EQ(ListBuilds(), builds) << "not inside the message";
    };
    headless::Advance(10000);
    ExpectTimeoutBox(frm);
    EXPECT_EQ(ListBuilds(), builds + 1);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    headless::Advance(20000);
    EXPECT_EQ(Boxes().size(), 1u);
}

// The notifications of a restart handled while it is being requested (sent to the window as a
// nested loop delivers them, none posted) come before the count is cleared: the wait that
// follows sees none, and ends in the time-out message rather than a silent refresh.
TEST_F(Restart, NotificationsHandledDuringTheRequestDoNotEndTheWait)
{
    RunOn(false, 10, 0);
    TfrmSetup& frm = Open();
    ASSERT_TRUE(sim::UnregisterTopLevelWindow(frm.Handle()));
    int handledInRequest = 0;
    HWND relay = sim::RegisterTopLevelWindow([&](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        headless::SendMsg(frm, message, wParam, lParam);
        handledInRequest = frm.FPendingChanges;
    });
    unsigned builds = ListBuilds();
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    sim::UnregisterTopLevelWindow(relay);
    ASSERT_EQ(handledInRequest, 2) << "the stack went down and came back during the request";
    EXPECT_EQ(frm.FPendingChanges, 0);
    EXPECT_EQ(frm.tmrDeviceChange->Interval(), 10000u);
    headless::Advance(9999);
    EXPECT_TRUE(Boxes().empty());
    headless::Advance(1);
    ExpectTimeoutBox(frm);
    EXPECT_EQ(ListBuilds(), builds) << "no refresh instead";
}

struct SystemCase {
    const char* name;
    bool is64Bit;
    DWORD major, minor;
    const char* inf;  // what a left click installs
};

void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

class OnWindows : public CommandTest, public ::testing::WithParamInterface<SystemCase> {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        RunOn(GetParam().is64Bit, GetParam().major, GetParam().minor);
    }
    void ExpectCall(const sim::ShellCall& call, TfrmSetup& frm, std::optional<std::string> verb, const std::string& file,
                    std::optional<std::string> parameters)
    {
        EXPECT_EQ(call.owner, frm.Handle());
        EXPECT_EQ(call.verb, verb);
        EXPECT_EQ(call.file, file);
        EXPECT_EQ(call.parameters, parameters);
        EXPECT_EQ(call.directory, std::nullopt);
        EXPECT_EQ(call.show, SW_SHOW);
    }
};

// 64-bit Windows has the helper restart the device with U and the instance ID as it stands; 32-bit
// Windows calls the class installer in-process. Either way the notifications refresh the list.
TEST_P(OnWindows, RestartGoesThroughTheHelperOnlyOn64BitWindows)
{
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 1, 2));
    const std::string id = frm.SelectedDevice()->InstanceId;
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 1u);
    if (GetParam().is64Bit) {
        ASSERT_EQ(ShellCalls().size(), 1u);
        ExpectCall(ShellCalls()[0], frm, std::nullopt, kHelper, "U " + id);
        EXPECT_TRUE(ShellCalls()[0].ran);
        EXPECT_EQ(ShellCalls()[0].exitCode, 0u);
    } else {
        EXPECT_TRUE(ShellCalls().empty());
    }
    EXPECT_EQ(frm.FPendingChanges, 0) << "the notifications wait in the queue";
    headless::Advance(999);
    EXPECT_EQ(frm.FPendingChanges, 2);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    headless::Advance(1);
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, id);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    headless::Advance(60000);
    EXPECT_TRUE(Boxes().empty());
}

// The INF file by mode and Windows version; the helper on 64-bit Windows gets its full path,
// quoted for the blank in it.
TEST_P(OnWindows, InstallHandsTheInfFileOfTheModeToTheShell)
{
    TfrmSetup& frm = Open();
    for (const char* inf : {GetParam().inf, "lentrixU.inf"}) {
        ShellCalls().clear();
        if (std::string(inf) == "lentrixU.inf") {
            ASSERT_TRUE(headless::MouseUp(*frm.btnInstall, mbRight, 5, 5));
        }
        ASSERT_TRUE(headless::Click(*frm.btnInstall));
        ASSERT_FALSE(ShellCalls().empty());
        const std::string path = std::string(kPackage) + "\\" + inf;
        if (GetParam().is64Bit) {
            ExpectCall(ShellCalls()[0], frm, std::nullopt, kHelper, "e install \"" + path + "\"");
            EXPECT_TRUE(ShellCalls()[0].ran);
            EXPECT_EQ(ShellCalls()[0].exitCode, 0u);
            ASSERT_EQ(ShellCalls().size(), 2u) << "the helper's own call";
            EXPECT_EQ(ShellCalls()[1].target, path);
        } else {
            ASSERT_EQ(ShellCalls().size(), 1u);
            ExpectCall(ShellCalls()[0], frm, std::string("install"), path, std::nullopt);
        }
        EXPECT_EQ(ShellCalls().back().action, sim::ShellCall::Action::Install);
        // The INF files hold 64-bit sections only: a 32-bit Windows installs nothing.
        EXPECT_EQ(ShellCalls().back().installError == 0, GetParam().is64Bit);
    }
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr) << "installed, then removed";
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled) << "no refresh, no change of the device controls";
}

INSTANTIATE_TEST_SUITE_P(Systems, OnWindows,
                         ::testing::Values(SystemCase{"Windows7x86", false, 6, 1, "lentrix.inf"},
                                           SystemCase{"Windows7x64", true, 6, 1, "lentrix.inf"},
                                           SystemCase{"Windows8x86", false, 6, 2, "lentrix.inf"},
                                           SystemCase{"Windows8x64", true, 6, 2, "lentrix.inf"},
                                           SystemCase{"Windows10x86", false, 10, 0, "lentrix_as.inf"},
                                           SystemCase{"Windows10x64", true, 10, 0, "lentrix_as.inf"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, APathWithoutBlanksGoesToTheHelperUnquoted)
{
    StageIn("C:\\lentrix");
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    ASSERT_FALSE(ShellCalls().empty());
    EXPECT_EQ(ShellCalls()[0].file, "C:\\lentrix\\KW64.EXE");
    EXPECT_EQ(ShellCalls()[0].parameters, "e install C:\\lentrix\\lentrix_as.inf");
    EXPECT_NE(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr);
}

struct ReleaseCase {
    const char* name;
    std::vector<TMouseButton> releases;
    const char* caption;
    intptr_t tag;
    bool uninstallHint;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class InstallButton : public CommandTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(InstallButton, ARightButtonReleaseSwitchesToUninstallOnce)
{
    TfrmSetup& frm = Open();
    for (TMouseButton button : GetParam().releases) {
        ASSERT_TRUE(headless::MouseDown(*frm.btnInstall, button, 5, 5));
        ASSERT_TRUE(headless::MouseUp(*frm.btnInstall, button, 5, 5));
    }
    EXPECT_EQ(frm.btnInstall->Caption(), GetParam().caption);
    EXPECT_EQ(headless::StateOf(*frm.btnInstall).text, GetParam().caption);
    EXPECT_EQ(frm.btnInstall->Tag, GetParam().tag);
    EXPECT_EQ(frm.btnInstall->Hint(),
              GetParam().uninstallHint
                  ? "Delete driver files and uninstall driver service (need LENTRIXU.INF to be in current directory)."
                  : "Copy driver files and install driver service (need LENTRIX.INF & LENTRIX_AS.INF to be in current "
                    "directory).\rClick Right Mouse Button to uninstall service.");
    EXPECT_EQ(static_cast<bool>(frm.btnInstall->OnMouseUp), !GetParam().uninstallHint);
    EXPECT_TRUE(frm.btnInstall->Enabled());
    EXPECT_TRUE(ShellCalls().empty()) << "a release is no click";
}

INSTANTIATE_TEST_SUITE_P(Releases, InstallButton,
                         ::testing::Values(ReleaseCase{"Right", {mbRight}, "UnInstall Service", 1, true},
                                           ReleaseCase{"RightTwice", {mbRight, mbRight}, "UnInstall Service", 1, true},
                                           ReleaseCase{"Middle", {mbMiddle}, "Install Service", 0, false},
                                           ReleaseCase{"MiddleThenRight", {mbMiddle, mbRight}, "UnInstall Service", 1,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoadCase {
    const char* name;
    DWORD major, minor;
    const char* version;  // as the report prints it
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class Road : public CommandTest, public ::testing::WithParamInterface<RoadCase> {};

// Install the service, select the mouse, check the filter, pick 1000, Restart: the simulated Plug
// and Play rebuilds the stack with the real driver code, and one second after its last
// notification the grid shows the same device with the filter, its rate and bInterval 1.
TEST_P(Road, FromTheClicksToTheGridShowingTheNewInterval)
{
    RunOn(true, GetParam().major, GetParam().minor);
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    ASSERT_NE(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr);
    Select(frm, kMouse);
    EXPECT_EQ(RowTexts(*frm.dgDevices, 1)[3], "10");
    ASSERT_TRUE(headless::Click(*frm.cbFilter));
    ASSERT_TRUE(headless::PickItem(*frm.cbRate, 1));
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().text;
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    headless::Advance(1000);
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, Node(kMouse).instanceId);
    auto row = RowTexts(*frm.dgDevices, frm.dgDevices->Row());
    EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.begin() + 4), (std::vector<std::string>{"Yes", "1000", "1"}));
    EXPECT_TRUE(frm.cbFilter->Checked());
    EXPECT_EQ(frm.cbRate->ItemIndex(), 1);
    EXPECT_TRUE(sim::FilterAttached(Node(kMouse).devInst));
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    headless::Advance(60000);
    EXPECT_TRUE(Boxes().empty());
    ASSERT_TRUE(headless::Click(*frm.btnCopyID));
    EXPECT_EQ(ClipboardText(), RoadReport(GetParam().version));
}

INSTANTIATE_TEST_SUITE_P(Systems, Road,
                         ::testing::Values(RoadCase{"Windows7x64", 6, 1, "6.1"}, RoadCase{"Windows8x64", 6, 2, "6.2"},
                                           RoadCase{"Windows10x64", 10, 0, "10.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// A restart that leaves the device unable to start with the filter (here a lentrix.sys whose
// signature Windows refuses): the refresh that follows the restart asks once, Yes by default,
// whether to take the filter off and restart again. Never for a device without a problem or
// without the filter, nor for a refresh that no restart asked for.
#include "tests/commands/fixture.h"

#include <ostream>

namespace {

const char* const kQuestion =
    "The device \"USB Input Device\" did not start with the LENTRIX filter on it.\r\n"
    "Take the filter off this device and restart it again?";
constexpr UINT kDefaultYesWarning = MB_YESNO | MB_ICONWARNING;

class WayBack : public CommandTest {
protected:
    // The filter put on the mouse over a service that cannot load (Yes to the note's question),
    // then Restart; the refresh comes a second after the restart's notifications.
    TfrmSetup& FilterOnAndRestart(int answer)
    {
        InstallFilterService(SERVICE_DEMAND_START, 577);
        TfrmSetup& frm = Open();
        Select(frm, kMouse);
        Answer({IDOK, IDYES, answer});
        EXPECT_TRUE(headless::Click(*frm.cbFilter));
        EXPECT_EQ(Boxes().size(), 2u) << "the signature note and the test load's question";
        EXPECT_TRUE(headless::Click(*frm.btnApply));
        headless::Advance(1000);
        return frm;
    }
};

TEST_F(WayBack, YesTakesTheFilterOffAndRestartsTheDeviceAgain)
{
    TfrmSetup& frm = FilterOnAndRestart(IDYES);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[2].text, kQuestion);
    EXPECT_EQ(Boxes()[2].caption, " Warning !!!");
    EXPECT_EQ(Boxes()[2].style, kDefaultYesWarning) << "Yes is the default: Enter answers it";
    EXPECT_EQ(Boxes()[2].owner, frm.Handle());
    EXPECT_EQ(LowerFilterBytes(kMouse), std::nullopt);
    ASSERT_EQ(ShellCalls().size(), 2u) << "restarted again, through the helper as Restart does";
    EXPECT_EQ(ShellCalls()[1].parameters, "U " + Node(kMouse).instanceId);
    headless::Advance(1000);
    EXPECT_EQ(Node(kMouse).problem, 0u) << "the device runs again";
    // Back in the list, where it had gone while it could not start.
    int row = 0;
    for (int i = 0; i < frm.FDeviceCount; ++i)
        if (frm.DeviceAt(i)->InstanceId == Node(kMouse).instanceId) row = i + 1;
    ASSERT_NE(row, 0);
    EXPECT_EQ(RowTexts(*frm.dgDevices, row)[1], "No");
    EXPECT_EQ(DeviceControlsEnabled(frm), std::vector<bool>(5, true));
    headless::Advance(60000);
    EXPECT_EQ(Boxes().size(), 3u) << "asked once";
}

TEST_F(WayBack, NoLeavesEverythingAndIsNotAskedAgain)
{
    TfrmSetup& frm = FilterOnAndRestart(IDNO);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(LowerFilters(kMouse), (std::vector<std::string>{"lentrix"}));
    EXPECT_EQ(Node(kMouse).problem, CM_PROB_DRIVER_FAILED_LOAD);
    EXPECT_EQ(ShellCalls().size(), 1u);
    // A later refresh that no restart asked for does not ask.
    sim::BroadcastDeviceChange();
    headless::Advance(1000);
    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, 6));
    headless::Advance(60000);
    EXPECT_EQ(Boxes().size(), 3u);
}

// On 32-bit Windows the restart is the class installer's, in-process.
TEST_F(WayBack, On32BitWindowsTheSecondRestartIsInProcess)
{
    RunOn(false, 10, 0);
    FilterOnAndRestart(IDYES);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 2u);
    headless::Advance(1000);
    EXPECT_EQ(Node(kMouse).problem, 0u);
}

// The cases that are not asked: the restarted device runs; its filter is off (its problem is its
// own); it has the filter and a problem, but the refresh came from a device plugged in.
TEST_F(WayBack, NotAskedForADeviceThatRunsOrHasNoFilterOrARefreshWithoutRestart)
{
    InstallFilterService();
    TfrmSetup& frm = Open();
    Select(frm, kMouse);
    ASSERT_TRUE(headless::Click(*frm.cbFilter));
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    headless::Advance(1000);
    ASSERT_TRUE(sim::FilterAttached(Node(kMouse).devInst));

    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, 8));  // "with Problem"
    Select(frm, kProblem);
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    headless::Advance(1000);
    ASSERT_NE(Node(kProblem).problem, 0u);

    SetLowerFilters(kProblem, {"lentrix"});
    sim::BroadcastDeviceChange();
    headless::Advance(1000);
    ASSERT_EQ(frm.SelectedDevice()->InstanceId, Node(kProblem).instanceId);
    ASSERT_TRUE(frm.SelectedDevice()->IsFilterPresent());
    headless::Advance(60000);
    EXPECT_TRUE(Boxes().empty()) << Boxes().front().text;
}

}  // namespace

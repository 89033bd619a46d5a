// What the rate check measures on the simulated PC, as its table shows it: every device sends
// at its poll interval (or its firmware's, when that is longer) on the virtual clock.
#include "tests/ratecheck/fixture.h"

#include <cstdio>

namespace {

// The figures columns of a row: reports in the last second, mean Hz, median, p99, longest gap,
// bInterval, limit.
std::vector<std::string> Figures(const TMeasuredDevice& d) { return {d.Cells + 2, d.Cells + RateColumns}; }

using Texts = std::vector<std::string>;

}  // namespace

TEST_F(RateCheckTest, FullSpeedMouseAtBInterval10Measures100Hz)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(1000);
    TMeasuredDevice& mouse = RowOf(frm, kMouse);
    EXPECT_EQ(Figures(mouse), (Texts{"100", "100.0", "10.000", "10.000", "10.000", "10", "poll"}));
    EXPECT_EQ(mouse.Cells[0], "HID-compliant mouse");
    // As the grid paints it.
    EXPECT_EQ(PaintedRow(frm, 0), (Texts{"HID-compliant mouse", Id(kMouse), "100", "100.0", "10.000", "10.000", "10.000", "10", "poll"}));
}

TEST_F(RateCheckTest, FilterAtRate1000AndRestartMeasures1000Hz)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(1000);
    Stop(kMouse);
    FilterAndRestart(kMouse, 1);
    Wait(500);  // a pause: the next report starts a new measurement
    Move(kMouse);
    Wait(1000);
    TMeasuredDevice& mouse = RowOf(frm, kMouse);
    // The hub's bInterval read again after the restart: the driver wrote 1.
    EXPECT_EQ(Figures(mouse), (Texts{"1000", "1000.0", "1.000", "1.000", "1.000", "1", "poll"}));
    EXPECT_EQ(frm.FDevices.size(), 1u);
}

TEST_F(RateCheckTest, HighSpeedDeviceAtBInterval1Measures8000Hz)
{
    TfrmRateCheck& frm = Open();
    // The game pad runs at high speed with bInterval 4 (1 ms); the filter's fastest rate is bInterval 1.
    Move(kGamePad);
    Wait(1000);
    EXPECT_EQ(RowOf(frm, kGamePad).Cells[3], "1000.0");
    Stop(kGamePad);
    FilterAndRestart(kGamePad, 1);
    Wait(500);
    Move(kGamePad);
    Wait(1000);
    EXPECT_EQ(Figures(RowOf(frm, kGamePad)), (Texts{"8000", "8000.0", "0.125", "0.125", "0.125", "1", "poll"}));
}

// A mouse whose firmware sends every 8 ms, whatever the host polls.
TEST_F(RateCheckTest, FirmwareMinimumOf8msMeasures125HzWhateverThePoll)
{
    struct Case {
        unsigned bInterval;
        const char* limit;
    } cases[] = {{1, "device"}, {2, "device"}, {4, "device"}, {8, "poll"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("bInterval " + std::to_string(c.bInterval));
        char profile[512];
        std::snprintf(profile, sizeof profile, R"({"devices": {"controllers": [{"rootHub": {"ports": 2, "devices": [
            {"port": 1, "vid": "1BCF", "pid": "0005", "firmwareIntervalUs": 8000,
             "functions": [{"kind": "mouse", "endpoints": [{"maxPacket": 4, "interval": %u}]}]}]}}]}})",
                      c.bInterval);
        Application->DestroyForms();
        headless::Reset();
        Load(profile);
        TfrmRateCheck& frm = Open();
        Move("USB\\VID_1BCF&PID_0005\\");
        Wait(1000);
        TMeasuredDevice& mouse = RowOf(frm, "USB\\VID_1BCF&PID_0005\\");
        EXPECT_EQ(Figures(mouse), (Texts{"125", "125.0", "8.000", "8.000", "8.000", std::to_string(c.bInterval), c.limit}));
        EXPECT_EQ(DeviceLimited(mouse.Stats, mouse.PollMs()), std::string(c.limit) == "device");
    }
}

TEST_F(RateCheckTest, FirstReportAfterIdleDoesNotDragTheMean)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(1000);
    Stop(kMouse);
    Wait(3000);
    EXPECT_EQ(frm.lblState->Caption(), IdlePrompt);
    // An idle row keeps the figures of its last second; nothing arrived in this one.
    EXPECT_EQ(Figures(RowOf(frm, kMouse)), (Texts{"0", "100.0", "10.000", "10.000", "10.000", "10", "poll"}));
    Move(kMouse);
    Wait(500);
    EXPECT_NE(frm.lblState->Caption(), IdlePrompt);
    // 50 reports since the pause: the 3-second gap before the first of them counts nowhere.
    EXPECT_EQ(Figures(RowOf(frm, kMouse)), (Texts{"50", "100.0", "10.000", "10.000", "10.000", "10", "poll"}));
}

TEST_F(RateCheckTest, TwoDevicesMovingAtOnceKeepSeparateRows)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Move(kGamePad);
    Wait(1000);
    ASSERT_EQ(frm.FDevices.size(), 2u);
    EXPECT_EQ(RowOf(frm, kMouse).Cells[3], "100.0");
    EXPECT_EQ(RowOf(frm, kGamePad).Cells[3], "1000.0");
    EXPECT_EQ(RowOf(frm, kGamePad).Cells[0], "HID-compliant game controller");
}

TEST_F(RateCheckTest, CompositeDeviceHasARowPerCollection)
{
    TfrmRateCheck& frm = Open();
    Move(kComposite);  // keyboard at bInterval 8, mouse at 1, one USB device
    Wait(1000);
    auto rows = RowsOf(frm, Id(kComposite));
    ASSERT_EQ(rows.size(), 2u);
    std::map<std::string, std::string> hzByName;
    for (auto* row : rows) hzByName[row->Cells[0]] = row->Cells[3];
    EXPECT_EQ(hzByName, (std::map<std::string, std::string>{{"HID Keyboard Device", "125.0"}, {"HID-compliant mouse", "1000.0"}}));
    for (auto* row : rows) EXPECT_EQ(row->Cells[7], "1 - 8");
    // The keyboard's 8 ms is its own endpoint's poll: not a device limit.
    for (auto* row : rows) EXPECT_EQ(row->Cells[8], "poll");
}

// Windows XP names raw input devices in the kernel's namespace ("\??\HID#..."): they are mapped
// to their USB device as the "\\?\" names of later systems are.
TEST_F(RateCheckTest, KernelNamespaceNamesMapToTheirDeviceAsOthersDo)
{
    auto& version = sim::machine().Part<sim::OsVersion>();
    version.major = 5, version.minor = 1, version.ntMajor = 5, version.ntMinor = 1, version.is64Bit = false;
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Move(kComposite);
    Wait(1000);
    ASSERT_EQ(frm.FDevices.size(), 3u) << "the mouse and the composite device's keyboard and mouse";
    for (const auto& d : frm.FDevices) {
        char name[512] = {};
        UINT size = sizeof name;
        ASSERT_NE(os::GetRawInputDeviceInfoA(d->Handle, RIDI_DEVICENAME, name, &size), static_cast<UINT>(-1));
        EXPECT_EQ(std::string(name).substr(0, 4), "\\??\\") << "as the system names it";
        EXPECT_EQ(d->Info.InterfaceName.substr(0, 4), "\\\\?\\");
    }
    EXPECT_EQ(Figures(RowOf(frm, kMouse)), (Texts{"100", "100.0", "10.000", "10.000", "10.000", "10", "poll"}));
    EXPECT_EQ(RowsOf(frm, Id(kComposite)).size(), 2u);
    for (const TMeasuredDevice* d : RowsOf(frm, Id(kComposite))) EXPECT_FALSE(d->Cells[7].empty()) << d->Cells[0];
}

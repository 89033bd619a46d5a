// "KW64.EXE U <instance id>" on the simulated PC: the 32-bit setup program on 64-bit Windows has
// the helper restart the device; Plug and Play rebuilds its stack with the real driver in it, and
// the hub reports the interval the filter wrote.
#include "tests/helper/fixture.h"

#include "sim/pnp/pnp.h"

#include <ostream>

namespace {

struct RestartCase {
    const char* device;
    DWORD rate;
    BYTE interval;  // what the hub reports for every interrupt pipe afterwards
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.device << " rate " << c.rate; }

class HelperRestart : public HelperPc, public ::testing::WithParamInterface<RestartCase> {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(sim::KernelViolations().empty()) << sim::KernelViolations().front();
        HelperPc::TearDown();
    }
};

TEST_P(HelperRestart, RestartsTheDeviceWithItsNewSettings)
{
    const RestartCase& c = GetParam();
    os::ShellExecuteA(nullptr, nullptr, "KW64.EXE", "e install lentrix_as.inf", nullptr, SW_SHOW);
    ASSERT_NE(Services().Find("lentrix"), nullptr);
    TDevice& device = Device(c.device);
    device.SetFilterPresent(true);
    device.SetRateIndex(c.rate);
    const std::string id = device.InstanceId;
    CloseSets();

    int notifications = 0;
    HWND window = sim::RegisterTopLevelWindow([&](HWND, UINT message, WPARAM, LPARAM) {
        if (message == sim::WM_DEVICECHANGE) ++notifications;
    });
    os::ShellExecuteA(window, nullptr, "KW64.EXE", ("U " + id).c_str(), nullptr, SW_SHOW);
    const sim::ShellCall& run = ShellCalls().back();
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(notifications, 2) << "the stack went down and came back";
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 1u);
    EXPECT_TRUE(sim::FilterAttached(Node(c.device).devInst));
    {
        TDeviceList list(6);
        TDevice* row = nullptr;
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetDevice(i)->InstanceId == id) row = list.GetDevice(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetMinInterval(), c.interval);
        EXPECT_EQ(row->GetMaxInterval(), c.interval);
        EXPECT_FALSE(row->HasProblem());
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
    sim::UnregisterTopLevelWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Table, HelperRestart,
                         ::testing::Values(RestartCase{kMouse, 1, 1}, RestartCase{kGamePad, 1, 1},
                                           RestartCase{kComposite, 5, 16}));

}  // namespace

// One user action end to end on the simulated PC: the settings the setup program writes, a restart
// through the class installer, Plug and Play building the stack with the real driver in it, and
// the hub reporting the pipes the way the filter selected them.
#include "tests/settings/fixture.h"

#include "sim/pnp/pnp.h"

#include <functional>
#include <ostream>

namespace {

constexpr DWORD ERROR_NO_CLASSINSTALL_PARAMS = 0xE0000215u;

class Restart : public SimulatedPc {
protected:
    // The device's row in a freshly built list of the category, as the window sees it after a
    // refresh; null when the category does not list it.
    TDevice* Row(int category, const std::string& prefix)
    {
        // A new list for each call, so no cached value from before a restart can answer. Older
        // lists are kept as well, which keeps row pointers from earlier calls valid until
        // TearDown.
        lists.push_back(std::make_unique<TDeviceList>(category));
        TDeviceList& list = *lists.back();
        for (int i = 0; i < list.Count(); ++i)
            if (list.GetDevice(i)->InstanceId == Node(prefix).instanceId) return list.GetDevice(i);
        return nullptr;
    }

    // What the window does: filter on, a rate, "Restart".
    void Apply(const std::string& prefix, bool filter, DWORD rate)
    {
        // Both settings have to be written before the restart, because the stack is built from
        // them during it. The rate is an index into the rate choices and not an interval: for the
        // mouse, index 3 stands for interval 4.
        TDevice& device = Device(prefix);
        device.SetFilterPresent(filter);
        device.SetRateIndex(rate);
        RestartDevice(device);
    }

    void TearDown() override
    {
        // The lists release their sets first, then the base class closes those of the fixture. The
        // message is only put together when the check fails, so front() is not called on an empty
        // list.
        lists.clear();
        EXPECT_TRUE(sim::KernelViolations().empty()) << sim::KernelViolations().front();
        SimulatedPc::TearDown();
    }

    // Asks the platform directly and not a record, whose answer may be cached. The problem number
    // counts only when the status flag is set; 0 means no problem.
    static ULONG Problem(const std::string& prefix)
    {
        ULONG status = 0, problem = 0;
        os::CM_Get_DevNode_Status(&status, &problem, Node(prefix).devInst, 0);
        return (status & DN_HAS_PROBLEM) ? problem : 0;
    }

    std::vector<std::unique_ptr<TDeviceList>> lists;
};

struct RateCase {
    const char* device;
    DWORD rate;
    BYTE interval;  // what the hub reports for every interrupt pipe afterwards
    const char* text;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.device << " rate " << c.rate; }

class RateTakesEffect : public Restart, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateTakesEffect, TheHubReportsTheIntervalTheFilterWrote)
{
    const RateCase& c = GetParam();
    // The service has to exist before the filter is switched on, or the device fails to start, as
    // the NotInstalled case further down shows.
    InstallFilterService();
    Apply(c.device, true, c.rate);
    TDevice* row = Row(4, c.device);
    ASSERT_TRUE(row);
    // Minimum and maximum both equal to the interval mean that no interrupt pipe was left out. The
    // composite device is the telling case, as its two functions start from different values.
    EXPECT_EQ(row->GetMinInterval(), c.interval);
    EXPECT_EQ(row->GetMaxInterval(), c.interval);
    EXPECT_EQ(row->GetRateText(), c.text);
    EXPECT_TRUE(row->IsFilterPresent());
    EXPECT_FALSE(row->HasProblem());
    EXPECT_TRUE(sim::FilterAttached(Node(c.device).devInst));
}

// At low and full speed the interval is in milliseconds, so 4 gives 250 per second, and 32 gives
// 31.25, shown as 31. At high speed it is an exponent over units of 125 microseconds: 1 gives
// 8000, 4 means 8 units or 1 ms and gives 1000, and 6 means 32 units or 4 ms and gives 250.
INSTANTIATE_TEST_SUITE_P(
    Table, RateTakesEffect,
    ::testing::Values(RateCase{kMouse, 1, 1, "1000"}, RateCase{kMouse, 2, 2, "500"}, RateCase{kMouse, 3, 4, "250"},
                      RateCase{kMouse, 6, 32, "31"}, RateCase{kGamePad, 1, 1, "8000"},
                      RateCase{kGamePad, 4, 4, "1000"}, RateCase{kGamePad, 6, 6, "250"},
                      RateCase{kLowSpeedKeyboard, 1, 1, "1000"},
                      // Both functions of the composite device: keyboard 8 and mouse 1.
                      RateCase{kComposite, 5, 16, "62"}));

TEST_F(Restart, OnlyTheIntervalOfInterruptEndpointsChanges)
{
    InstallFilterService();
    Apply(kMouse, true, 1);
    const sim::UsbDevice& usb = *Node(kMouse).usb;
    // The device's own descriptor stays as it is; the filter's change shows only in the
    // configuration that was selected.
    std::vector<BYTE> expected = usb.configuration;
    ASSERT_EQ(expected.size(), 34u);  // configuration, interface, HID, one endpoint
    // The descriptors take 9, 9, 9 and 7 bytes, so index 33 is the last byte of the endpoint
    // descriptor, its interval. Comparing all 34 bytes shows that nothing else was touched.
    ASSERT_EQ(expected[33], 10);
    expected[33] = 1;
    EXPECT_EQ(usb.SelectedConfiguration(), expected);
}

TEST_F(Restart, DefaultRateWithTheFilterOnLeavesTheDevicesOwnValues)
{
    InstallFilterService();
    // Index 0 is the default rate: the filter sits in the stack but has no value to write, so the
    // game pad keeps its interval of 4.
    Apply(kGamePad, true, 0);
    EXPECT_TRUE(sim::FilterAttached(Node(kGamePad).devInst));
    TDevice* row = Row(2, kGamePad);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetMinInterval(), 4);
    EXPECT_EQ(row->GetMaxInterval(), 4);
}

TEST_F(Restart, FilterOffBringsBackTheDevicesOwnValues)
{
    InstallFilterService();
    Apply(kMouse, true, 1);
    ASSERT_EQ(Row(0, kMouse)->GetMaxInterval(), 1);
    // The running service is checked here so that its stop at the end means something. It stops
    // once the only device that uses it has been rebuilt without the filter.
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix")->state, SERVICE_RUNNING);
    // The second action starts with new sets and a new record, as if the window had been
    // refreshed.
    CloseSets();
    Apply(kMouse, false, 1);  // the override stays; without the filter nobody applies it
    TDevice* row = Row(0, kMouse);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetMinInterval(), 10);
    EXPECT_EQ(row->GetMaxInterval(), 10);
    EXPECT_FALSE(sim::FilterAttached(Node(kMouse).devInst));
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix")->state, SERVICE_STOPPED);
}

TEST_F(Restart, On9xPlugAndPlayReadsTheDriverFileFromTheHardwareKey)
{
    // Has to come before Apply, since the platform decides where the filter setting is written.
    UseWindows9x();
    InstallFilterService();
    Apply(kMouse, true, 2);
    // The Plug and Play filter property stays absent here, so the interval of 2 below can only
    // come from the other place.
    EXPECT_FALSE(LowerFilterBytes(kMouse));
    TDevice* row = Row(0, kMouse);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetMaxInterval(), 2);
}

TEST_F(Restart, ChildrenComeBackWithTheDevice)
{
    // Taken as a copy before the restart. The literal text is checked as well, because two equal
    // but wrong strings would pass the first comparison.
    std::string before = Row(0, kComposite)->GetChildNames();
    InstallFilterService();
    Apply(kComposite, true, 1);
    TDevice* row = Row(0, kComposite);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetChildNames(), before);
    EXPECT_EQ(row->GetChildNames(), "HID Keyboard Device; HID-compliant mouse");
    EXPECT_TRUE(Row(1, kComposite));
}

TEST_F(Restart, AHubRestartRebuildsTheStacksOfTheDevicesOnIt)
{
    InstallFilterService();
    // The two calls make separate records of the keyboard. That works because the settings are in
    // the registry and not in the record.
    Device(kLowSpeedKeyboard).SetFilterPresent(true);
    Device(kLowSpeedKeyboard).SetRateIndex(2);
    // Only the hub is restarted. The keyboard picks up its new rate because its stack is torn down
    // and built again along with the hub's.
    RestartDevice(Device(kHub));
    TDevice* keyboard = Row(1, kLowSpeedKeyboard);
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->GetMaxInterval(), 2);
    EXPECT_TRUE(Row(3, kNoAddress));
}

// The cases are put together before any test runs, when there is no machine to change yet. The
// changes are therefore kept as a function, which the test calls after SetUp has loaded the
// default PC.
struct LoadFailure {
    const char* name;
    std::function<void()> arrange;
    ULONG problem;
    bool mendedByFilterOff = true;
};

void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

class FilterThatCannotLoad : public Restart, public ::testing::WithParamInterface<LoadFailure> {};

// The danger the checks of the filter command exist for: the device does not come back.
TEST_P(FilterThatCannotLoad, LeavesTheDeviceWithAProblem)
{
    GetParam().arrange();
    Apply(kMouse, true, 1);
    EXPECT_EQ(Problem(kMouse), GetParam().problem);
    EXPECT_FALSE(Row(0, kMouse));  // its mouse is gone: no child below it
    // Category 8 lists the devices with a problem, so the device is still present and can be
    // selected to take the filter off.
    TDevice* row = Row(8, kMouse);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->HasProblem());
    EXPECT_EQ(row->GetChildNames(), "");
    // No pipes are open on a device that did not start, hence 0 and not the 10 it has when it
    // works.
    EXPECT_EQ(row->GetMaxInterval(), 0);
    EXPECT_FALSE(sim::FilterAttached(Node(kMouse).devInst));

    // Taking the filter off again and restarting mends it, unless another filter is missing too.
    CloseSets();
    Apply(kMouse, false, 0);
    // Switching the filter off removes its own entry only. The missing filter stays in the list
    // and keeps the device from starting, with the same problem as before.
    if (!GetParam().mendedByFilterOff) {
        EXPECT_EQ(Problem(kMouse), GetParam().problem);
        return;
    }
    // The cause itself is still there, such as a disabled service, but without the filter in the
    // stack nothing depends on it.
    EXPECT_EQ(Problem(kMouse), 0u);
    ASSERT_TRUE(Row(0, kMouse));
    EXPECT_EQ(Row(0, kMouse)->GetMaxInterval(), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterThatCannotLoad,
    ::testing::Values(
        LoadFailure{"NotInstalled", [] {}, CM_PROB_DRIVER_FAILED_LOAD},
        LoadFailure{"Disabled", [] { SimulatedPc::InstallFilterService(SERVICE_DISABLED); }, CM_PROB_DRIVER_FAILED_LOAD},
        LoadFailure{"StartFails", [] { SimulatedPc::InstallFilterService(SERVICE_DEMAND_START, ERROR_INVALID_IMAGE_HASH); },
                    CM_PROB_DRIVER_FAILED_LOAD},
        LoadFailure{"AnotherFilterMissing",
                    [] {
                        // The filter's own service is in order here, so the failure comes from the
                        // other entry alone.
                        SimulatedPc::InstallFilterService();
                        SimulatedPc::SetLowerFilters(kMouse, {"gone"});
                    },
                    CM_PROB_DRIVER_FAILED_LOAD, false},
        LoadFailure{"NoDriverKey",
                    [] {
                        SimulatedPc::InstallFilterService();
                        // The service can load in this case, but the filter cannot be added to the
                        // device without its driver key, so the problem code differs from the
                        // others. A stack without the filter does without the key, which is why
                        // switching it off helps.
                        SimulatedPc::Tree().EnumKey(SimulatedPc::Node(kMouse))->DeleteValue("Driver");
                    },
                    CM_PROB_FAILED_ADD}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Restart, ADevicesOwnProblemStays)
{
    InstallFilterService();
    // This problem comes from the profile and not from the filter, so the restart has nothing to
    // clear.
    ASSERT_EQ(Problem(kProblem), 43u);
    RestartDevice(Device(kProblem));
    EXPECT_EQ(Problem(kProblem), 43u);
}

TEST_F(Restart, WindowsHearTheDevnodesGoAndCome)
{
    struct Seen {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool mouseListed;
    };
    std::vector<Seen> seen;
    // The callback builds a device list while the restart is still under way, so each entry
    // records what a window would find if it refreshed at that very moment. It writes to a local
    // vector, so the window must be unregistered before the test ends.
    HWND window = sim::RegisterTopLevelWindow([&](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        EXPECT_NE(w, nullptr);
        seen.push_back(Seen{message, wParam, lParam, Row(0, kMouse) != nullptr});
    });
    InstallFilterService();
    Apply(kMouse, true, 1);
    // One message for the removal and one for the return. The first finds the mouse missing from
    // the list, the second finds it again.
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.message, 0x0219u);
        EXPECT_EQ(s.wParam, 0x0007u);
        EXPECT_EQ(s.lParam, 0);
    }
    EXPECT_FALSE(seen[0].mouseListed);  // gone
    EXPECT_TRUE(seen[1].mouseListed);   // back
    EXPECT_TRUE(sim::UnregisterTopLevelWindow(window));
    // A further restart must not reach the window any more, so the count stays at 2. Unregistering
    // it a second time reports false.
    RestartDevice(Device(kMouse));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_FALSE(sim::UnregisterTopLevelWindow(window));
}

TEST_F(Restart, DisableAndEnableThroughTheClassInstaller)
{
    TDevice& device = Device(kMouse);
    // A change takes two steps: the parameters are stored with the device in the set, then the
    // installer is called and reads them from there. A failed ASSERT leaves only this lambda and
    // not the test.
    auto change = [&](DWORD state) {
        SP_PROPCHANGE_PARAMS params{};
        // This is the size of the header alone, 8 bytes, while the call below passes the size of
        // the whole record, 20 bytes.
        params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
        params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
        params.StateChange = state;
        params.Scope = DICS_FLAG_GLOBAL;
        ASSERT_TRUE(os::SetupDiSetClassInstallParamsA(device.DevInfoSet, &device.DevInfoData,
                                                      &params.ClassInstallHeader, sizeof params));
        ASSERT_TRUE(os::SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, device.DevInfoSet, &device.DevInfoData));
    };
    change(DICS_DISABLE);
    EXPECT_EQ(Problem(kMouse), CM_PROB_DISABLED);
    RestartDevice(device);  // a disabled device stays disabled
    EXPECT_EQ(Problem(kMouse), CM_PROB_DISABLED);
    change(DICS_ENABLE);
    EXPECT_EQ(Problem(kMouse), 0u);
    ASSERT_TRUE(Row(0, kMouse));
    EXPECT_EQ(Row(0, kMouse)->GetMaxInterval(), 10);
}

// The two sizes are given separately because the platform checks each on its own. The defaults at
// the end describe an ordinary restart, so a case names a state or scope only when that is what it
// tests.
struct InstallerCase {
    const char* name;
    DWORD headerSize;
    DWORD paramsSize;
    DI_FUNCTION call;
    bool setParams;
    DWORD setError;   // 0: SetupDiSetClassInstallParamsA succeeds
    DWORD callError;  // 0: SetupDiCallClassInstaller succeeds
    DWORD state = DICS_PROPCHANGE;
    DWORD scope = DICS_FLAG_CONFIGSPECIFIC;
};

void PrintTo(const InstallerCase& c, std::ostream* os) { *os << c.name; }

class ClassInstaller : public Restart, public ::testing::WithParamInterface<InstallerCase> {};

TEST_P(ClassInstaller, ChecksItsArgumentsAsThePlatformDoes)
{
    const InstallerCase& c = GetParam();
    TDevice& device = Device(kMouse);
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = c.headerSize;
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = c.state;
    params.Scope = c.scope;
    if (c.setParams) {
        BOOL ok = os::SetupDiSetClassInstallParamsA(device.DevInfoSet, &device.DevInfoData, &params.ClassInstallHeader,
                                                    c.paramsSize);
        EXPECT_EQ(ok, c.setError == 0);
        // The error code is read only after a failure and before another platform call can replace
        // it.
        if (!ok) {
            EXPECT_EQ(os::GetLastError(), c.setError);
        }
    }
    // Called even when setting the parameters failed: a refused record is not stored, so the
    // installer then reports that there are no parameters.
    BOOL ok = os::SetupDiCallClassInstaller(c.call, device.DevInfoSet, &device.DevInfoData);
    EXPECT_EQ(ok, c.callError == 0);
    if (!ok) {
        EXPECT_EQ(os::GetLastError(), c.callError);
    }
}

// Each failing case departs from the valid first row in one respect. ShortRecord passes 16 of the
// 20 bytes. OtherFunction stores its parameters without error and fails at the call, because the
// function asked for is not the one they were stored for. StopForAllProfiles combines a state and
// a scope that are each known but not accepted together.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassInstaller,
    ::testing::Values(InstallerCase{"Restarts", 8, 20, DIF_PROPERTYCHANGE, true, 0, 0},
                      InstallerCase{"NoParameters", 8, 20, DIF_PROPERTYCHANGE, false, 0, ERROR_NO_CLASSINSTALL_PARAMS},
                      InstallerCase{"BadHeaderSize", 20, 20, DIF_PROPERTYCHANGE, true, ERROR_INVALID_USER_BUFFER,
                                    ERROR_NO_CLASSINSTALL_PARAMS},
                      InstallerCase{"ShortRecord", 8, 16, DIF_PROPERTYCHANGE, true, ERROR_INVALID_PARAMETER,
                                    ERROR_NO_CLASSINSTALL_PARAMS},
                      InstallerCase{"OtherFunction", 8, 20, 0x13, true, 0, ERROR_INVALID_PARAMETER},
                      InstallerCase{"UnknownStateChange", 8, 20, DIF_PROPERTYCHANGE, true, ERROR_INVALID_FLAGS,
                                    ERROR_NO_CLASSINSTALL_PARAMS, 9},
                      InstallerCase{"UnknownScope", 8, 20, DIF_PROPERTYCHANGE, true, ERROR_INVALID_FLAGS,
                                    ERROR_NO_CLASSINSTALL_PARAMS, DICS_PROPCHANGE, DICS_FLAG_CONFIGGENERAL},
                      InstallerCase{"StopForAllProfiles", 8, 20, DIF_PROPERTYCHANGE, true, ERROR_INVALID_USER_BUFFER,
                                    ERROR_NO_CLASSINSTALL_PARAMS, DICS_STOP, DICS_FLAG_GLOBAL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Restart, AClosedSetIsRefused)
{
    HDEVINFO set = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    // The element is opened while the set is alive, so the record is valid and the closed handle
    // is the only reason left for the refusal.
    ASSERT_TRUE(os::SetupDiOpenDeviceInfoA(set, Node(kMouse).instanceId.c_str(), nullptr, 0, &data));
    os::SetupDiDestroyDeviceInfoList(set);
    EXPECT_FALSE(os::SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_HANDLE);
}

// A record handed out by another set names no element of this one, for either call.
TEST_F(Restart, ARecordOfAnotherSetIsRefused)
{
    TDevice& device = Device(kMouse);
    HDEVINFO other = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_PROPCHANGE;
    params.Scope = DICS_FLAG_CONFIGSPECIFIC;
    EXPECT_FALSE(os::SetupDiSetClassInstallParamsA(other, &device.DevInfoData, &params.ClassInstallHeader, sizeof params));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(os::SetupDiSetClassInstallParamsA(other, nullptr, &params.ClassInstallHeader, sizeof params));
    EXPECT_FALSE(os::SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, other, &device.DevInfoData));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_PARAMETER);
    os::SetupDiDestroyDeviceInfoList(other);
}

}  // namespace

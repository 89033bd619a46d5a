// Every operation releases what it opened when any platform call in it fails, and cached
// answers make no platform call.
#include "fixture.h"

#include "ui/Exception.h"

#include <functional>

namespace {

// Every acquiring or querying call; the release calls themselves are not failed.
const char* const kFunctions[] = {
    "SetupDiGetClassDevsA", "SetupDiEnumDeviceInfo", "SetupDiGetDeviceInstanceIdA", "SetupDiGetDeviceRegistryPropertyA",
    "SetupDiOpenDeviceInfoA", "SetupDiOpenDevRegKey", "SetupDiEnumDeviceInterfaces", "SetupDiGetDeviceInterfaceDetailA",
    "CM_Get_Parent", "CM_Get_Child", "CM_Get_Sibling", "CM_Get_DevNode_Status",
    "CM_Get_Device_ID_Size", "CM_Get_Device_IDA", "RegOpenKeyExA", "RegQueryValueExA", "GlobalAlloc",
    "CreateFileA", "DeviceIoControl", "WideCharToMultiByte", "GetVersionExA"};

// One use of a record, run again and again on fresh records. The device is an ID prefix for the
// fixture, and name becomes part of the test's name.
struct Operation {
    const char* name;
    const char* device;
    std::function<void(TDevice&)> run;
};

class ReleaseOnFailure : public DevInfoTest, public ::testing::WithParamInterface<Operation> {};

// A first run without failures counts the calls of each function; then each counted call gets a
// round of its own in which it alone fails. Counts of 3 and 5 for two functions make 8 rounds.
TEST_P(ReleaseOnFailure, EveryNthCallOfEveryFunction)
{
    const Operation& op = GetParam();
    op.run(Device(op.device));
    std::map<std::string, unsigned> calls;
    // The counts take in what Device called to open the record, so some rounds may find no call
    // left to fail; they simply pass.
    for (const char* f : kFunctions) calls[f] = sim::machine().Calls(f);
    for (const auto& [function, count] : calls) {
        for (unsigned n = 1; n <= count; ++n) {
            // Each round needs a new machine and a record without cached answers, or the operation
            // would skip the call that is meant to fail.
            CloseSets();
            sim::LoadDefaultProfile();
            TDevice& d = Device(op.device);
            // Set after Device, so that the failure is aimed at the operation and not at the
            // fixture's own opening of the record.
            sim::machine().FailCall(function, n, 31);
            try {
                op.run(d);
            } catch (const Exception&) {
            }
            ASSERT_EQ(HandlesBeyondSets(), 0u) << function << " #" << n << "\n" << sim::machine().DescribeOpenHandles();
        }
    }
}

// The two inspections reach the hub port in different ways, by the device's address and by
// comparing driver-key names, and so open and release different things.
INSTANTIATE_TEST_SUITE_P(
    Operations, ReleaseOnFailure,
    ::testing::Values(Operation{"Inspect", kMouse, [](TDevice& d) { d.HasInterruptPipes(); }},
                      Operation{"InspectByPortSearch", kNoAddress, [](TDevice& d) { d.HasInterruptPipes(); }},
                      Operation{"Names", kComposite, [](TDevice& d) { d.GetName(), d.GetChildNames(); }},
                      Operation{"Classes", kGamePad, [](TDevice& d) { d.IsMouse(), d.IsKeyboard(), d.IsHid(), d.IsGameController(); }},
                      Operation{"Controller", kKeyboard, [](TDevice& d) { d.IsKnownController(); }},
                      Operation{"Interface", kMouse, [](TDevice& d) { os::CloseHandle(d.OpenInterface(os::GUID_DEVINTERFACE_USB_DEVICE)); }}),
    [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

TEST_F(DevInfoTest, CachedAnswersMakeNoPlatformCall)
{
    TDevice& d = Device(kComposite);
    d.GetName();
    d.GetChildNames();
    d.HasProblem();
    d.HasInterruptPipes();
    d.GetParentDevice();
    d.GetControllerDevice();
    // From here only the repeated requests count. GetSpeed, GetMinInterval and IsHighSpeed were
    // not asked before, but HasInterruptPipes has read what they need, as GetChildNames has for
    // GetChildren.
    sim::machine().ResetCalls();
    d.GetName();
    d.GetChildNames();
    d.HasProblem();
    d.GetSpeed();
    d.GetMinInterval();
    d.IsHighSpeed();
    d.GetParentDevice();
    d.GetControllerDevice();
    d.GetChildren();
    EXPECT_EQ(sim::machine().TotalCalls(), 0u);
}

}  // namespace

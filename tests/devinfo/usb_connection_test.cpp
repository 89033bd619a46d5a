// USB connection inspection against the hub's answers.
#include "fixture.h"

#include "ui/Exception.h"

#include <algorithm>

namespace {

struct InspectCase {
    const char* name;
    const char* prefix;
    bool interrupts;
    BYTE speed, minInterval, maxInterval;
};

class Inspection : public DevInfoTest, public ::testing::WithParamInterface<InspectCase> {};

TEST_P(Inspection, ReadsSpeedAndInterruptPipes)
{
    const InspectCase& c = GetParam();
    TDevice& d = Device(c.prefix);
    EXPECT_EQ(d.HasInterruptPipes(), c.interrupts);
    EXPECT_EQ(d.GetSpeed(), c.speed);
    EXPECT_EQ(d.GetMinInterval(), c.minInterval);
    EXPECT_EQ(d.GetMaxInterval(), c.maxInterval);
    EXPECT_EQ(HandlesBeyondSets(), 0u) << sim::machine().DescribeOpenHandles();
}

INSTANTIATE_TEST_SUITE_P(
    DefaultMachine, Inspection,
    ::testing::Values(InspectCase{"FullSpeedMouse", kMouse, true, 1, 10, 10},
                      InspectCase{"HighSpeedGamePad", kGamePad, true, 2, 4, 4},
                      InspectCase{"CompositeTwoIntervals", kComposite, true, 1, 1, 8},
                      InspectCase{"SuperSpeedBulkOnly", kStorage, false, 3, 0, 0},
                      InspectCase{"LowSpeedBehindUsb2Hub", kKeyboard, true, 0, 10, 10},
                      InspectCase{"PortByDriverKeyName", kNoAddress, true, 1, 2, 2},
                      InspectCase{"ExternalHubItself", kHub, true, 2, 12, 12},
                      InspectCase{"ProblemDeviceHasNoOpenPipes", kProblem, false, 1, 0, 0},
                      InspectCase{"BelowCompositeParentNoHub", kCompositeMouse, true, 255, 0, 0}),
    [](const ::testing::TestParamInfo<InspectCase>& info) { return std::string(info.param.name); });

// A root hub with the devices of one case; hub flags and device fields from the case.
std::string Machine(const std::string& hubFlags, const std::string& device)
{
    return R"({"devices":{"controllers":[{"rootHub":{)" + hubFlags + R"("devices":[)" + device + "]}}]}}";
}

TEST_F(DevInfoTest, SuperSpeedPlusAndSuperSpeedFromTheV2Flags)
{
    Load(Machine("", R"({"port":1,"vid":"0001","pid":"0001","speed":4,"functions":[{"kind":"hid","endpoints":[{"interval":1}]}]},
                       {"port":2,"vid":"0002","pid":"0002","speed":3,"functions":[{"kind":"hid","endpoints":[{"interval":1}]}]})"));
    EXPECT_EQ(Device("USB\\VID_0001").GetSpeed(), 4);
    EXPECT_EQ(Device("USB\\VID_0002").GetSpeed(), 3);
    EXPECT_TRUE(Device("USB\\VID_0002").IsHighSpeed());
}

TEST_F(DevInfoTest, WithoutAnAnswerToV2TheExSpeedStands)
{
    Load(Machine("", R"({"port":1,"vid":"0001","pid":"0001","speed":4,"functions":[{"kind":"hid","endpoints":[{"interval":1}]}]})"));
    TDevice& d = Device("USB\\VID_0001");
    d.HasInterruptPipes();
    ASSERT_EQ(sim::machine().Calls("DeviceIoControl"), 2u) << "the EX request, then V2";
    CloseSets();
    Load(Machine("", R"({"port":1,"vid":"0001","pid":"0001","speed":4,"functions":[{"kind":"hid","endpoints":[{"interval":1}]}]})"));
    sim::machine().FailCall("DeviceIoControl", 2, ERROR_INVALID_FUNCTION);
    EXPECT_EQ(Device("USB\\VID_0001").GetSpeed(), 3);
}

TEST_F(DevInfoTest, NoSpeedReadingCountsAsHighSpeedAndNotLow)
{
    TDevice& d = Device(kCompositeMouse);  // its parent is the composite device, not a hub
    ASSERT_EQ(d.GetSpeed(), 255);
    EXPECT_TRUE(d.IsHighSpeed());
    EXPECT_FALSE(d.IsLowSpeed());
}

TEST_F(DevInfoTest, HubWithoutTheExRequestGivesLowOrFullSpeedOnly)
{
    Load(Machine(R"("rejectsEx":true,)",
                 R"({"port":1,"vid":"0001","pid":"0001","speed":0,"functions":[{"kind":"mouse","endpoints":[{"interval":10}]}]},
                    {"port":2,"vid":"0002","pid":"0002","speed":2,"functions":[{"kind":"mouse","endpoints":[{"interval":4}]}]})"));
    EXPECT_EQ(Device("USB\\VID_0001").GetSpeed(), 0);
    EXPECT_TRUE(Device("USB\\VID_0001").IsLowSpeed());
    EXPECT_EQ(Device("USB\\VID_0002").GetSpeed(), 1);
}

TEST_F(DevInfoTest, ZeroIntervalCountsAsInterruptButSetsNoBound)
{
    Load(Machine("", R"({"port":1,"vid":"0001","pid":"0001","functions":[{"kind":"hid","endpoints":[{"interval":0}]}]})"));
    TDevice& d = Device("USB\\VID_0001");
    EXPECT_TRUE(d.HasInterruptPipes());
    EXPECT_EQ(d.GetMinInterval(), 0);
    EXPECT_EQ(d.GetMaxInterval(), 0);
}

TEST_F(DevInfoTest, OnlyAlternateSettingZeroAndAtMostThirtyPipes)
{
    nlohmann::json endpoints = nlohmann::json::array();
    for (int i = 0; i < 30; ++i) endpoints.push_back({{"address", 0x81 + (i % 15)}, {"interval", 8}});
    endpoints.push_back({{"address", 0x8F}, {"interval", 1}});  // 31st: beyond the block
    // No device has 31 endpoints in one setting: the reader takes it only marked as malformed.
    nlohmann::json device = {{"port", 1}, {"vid", "0001"}, {"pid", "0001"}, {"malformed", true},
                             {"functions", {{{"kind", "hid"}, {"endpoints", endpoints},
                                             {"alternates", {{{"endpoints", {{{"interval", 2}}}}}}}}}}};
    Load(Machine("", device.dump()));
    TDevice& d = Device("USB\\VID_0001");
    EXPECT_EQ(d.GetMinInterval(), 8);
    EXPECT_EQ(d.GetMaxInterval(), 8);
}

// What the inspection cannot reach counts as interrupt pipes, so the device is never left out of
// "with Interrupts" or warned about for lack of them; a bulk-only device shows it.
struct UnreachableCase {
    const char* name;
    const char* function;
    unsigned failingCall;  // 0: every call
    DWORD error;
    unsigned hubRequests;  // DeviceIoControl calls made, the failing ones included
};

class UnreachableFacts : public DevInfoTest, public ::testing::WithParamInterface<UnreachableCase> {};

TEST_P(UnreachableFacts, CountAsInterruptPipesWithoutASpeed)
{
    const UnreachableCase& c = GetParam();
    TDevice& d = Device(kStorage);  // bulk pipes only: reachable, it has no interrupt pipes
    sim::machine().FailCall(c.function, c.failingCall, c.error);
    EXPECT_TRUE(d.HasInterruptPipes());
    EXPECT_EQ(d.GetSpeed(), 255);
    EXPECT_EQ(d.GetMinInterval(), 0);
    EXPECT_EQ(d.GetMaxInterval(), 0);
    EXPECT_EQ(sim::machine().Calls("DeviceIoControl"), c.hubRequests);
    EXPECT_EQ(HandlesBeyondSets(), 0u) << sim::machine().DescribeOpenHandles();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UnreachableFacts,
    ::testing::Values(UnreachableCase{"BothConnectionRequestsFail", "DeviceIoControl", 0, ERROR_INVALID_FUNCTION, 2},
                      // The first block is the hub interface's detail, the second the connection block.
                      UnreachableCase{"ConnectionBlockCannotBeHad", "GlobalAlloc", 2, ERROR_NOT_ENOUGH_MEMORY, 0}),
    [](const ::testing::TestParamInfo<UnreachableCase>& info) { return std::string(info.param.name); });

// The port search finds the device by its driver-key name however the hub spells the letters:
// the class GUID's case may differ, and other letters come through the ANSI code page.
struct PortSearchCase {
    const char* name;
    const char* driverKey;  // SPDRP_DRIVER of the device on port 3
    const char* hubCase;    // how the hub reports it
};

class PortSearch : public DevInfoTest, public ::testing::WithParamInterface<PortSearchCase> {};

TEST_P(PortSearch, MatchesTheHubsNameOfTheDriverKey)
{
    const PortSearchCase& c = GetParam();
    Load(Machine(R"("ports":4,)",
                 R"({"port":1,"vid":"0001","pid":"0001","functions":[{"kind":"hid","endpoints":[{"interval":5}]}]},
                    {"port":3,"vid":"0003","pid":"0003","address":0,"hubDriverKeyCase":")" +
                     std::string(c.hubCase) + R"(","functions":[{"kind":"hid","endpoints":[{"interval":7}]}]})"));
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    tree.SetProperty(*tree.FindById(Device("USB\\VID_0003").InstanceId), SPDRP_DRIVER, sim::StringValue(c.driverKey));
    TDevice& d = Device("USB\\VID_0003");
    ASSERT_EQ(d.GetPropertyString(SPDRP_DRIVER), c.driverKey);
    EXPECT_EQ(d.GetSpeed(), 1);
    EXPECT_EQ(d.GetMaxInterval(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PortSearch,
    ::testing::Values(PortSearchCase{"HubInLowerCase", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\0003", "lower"},
                      PortSearchCase{"HubInUpperCase", "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0003", "upper"},
                      // Windows-1252 letters: e acute, the euro sign (U+20AC) and Y diaeresis (U+0178).
                      PortSearchCase{"Windows1252Letters", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\Caf\xE9\x80\x9F",
                                     "stored"},
                      PortSearchCase{"Windows1252LettersHubInLowerCase",
                                     "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\Caf\xE9\x80\x9F", "lower"}),
    [](const ::testing::TestParamInfo<PortSearchCase>& info) { return std::string(info.param.name); });

// Every driver-key request goes out zero but for its port, the short one that asks for the length
// as the full one: nothing of an earlier reply (its ActualLength, another port's name) goes back to
// the hub.
TEST_F(DevInfoTest, PortSearchSendsEveryDriverKeyRequestZeroedButThePort)
{
    Device(kNoAddress).HasInterruptPipes();  // port 3 of 4, after ports 1 and 2 were asked
    std::vector<std::pair<DWORD, size_t>> sent;  // port and size of each request
    for (const sim::HubRequest& r : sim::machine().Part<sim::HubRequestLog>().requests) {
        if (r.code != 0x220420) continue;
        ASSERT_GE(r.input.size(), 10u);
        DWORD port = r.input[0] | r.input[1] << 8 | r.input[2] << 16 | DWORD(r.input[3]) << 24;
        sent.push_back({port, r.input.size() > 10 ? 1 : 0});
        EXPECT_TRUE(std::all_of(r.input.begin() + 4, r.input.end(), [](BYTE b) { return b == 0; }))
            << "port " << port << ", " << r.input.size() << " bytes";
    }
    // Port 1 holds the keyboard, port 2 nothing, port 3 the device.
    EXPECT_EQ(sent, (std::vector<std::pair<DWORD, size_t>>{{1, 0}, {1, 1}, {2, 0}, {3, 0}, {3, 1}}));
}

TEST_F(DevInfoTest, HubOfAnotherNodeTypeFindsNoPort)
{
    Load(Machine(R"("nodeType":1,)", R"({"port":1,"vid":"0001","pid":"0001","address":0,
                                       "functions":[{"kind":"hid","endpoints":[{"interval":1}]}]})"));
    TDevice& d = Device("USB\\VID_0001");
    EXPECT_TRUE(d.HasInterruptPipes());
    EXPECT_EQ(d.GetSpeed(), 255);
}

TEST_F(DevInfoTest, DeviceOnThirdPortOfFourIsFoundByItsDriverKey)
{
    Load(Machine(R"("ports":4,)", R"({"port":1,"vid":"0001","pid":"0001","functions":[{"kind":"hid","endpoints":[{"interval":5}]}]},
                                     {"port":3,"vid":"0003","pid":"0003","address":0,"functions":[{"kind":"hid","endpoints":[{"interval":7}]}]})"));
    TDevice& d = Device("USB\\VID_0003");
    EXPECT_EQ(d.GetMaxInterval(), 7);
}

TEST_F(DevInfoTest, FailedRequestsOnAnotherPortOnlySkipThatPort)
{
    // Calls on the external hub: node information, then port 1's two driver-key requests.
    for (unsigned nth : {2u, 3u}) {
        CloseSets();
        sim::LoadDefaultProfile();
        TDevice& d = Device(kNoAddress);  // port 3, no bus address
        sim::machine().FailCall("DeviceIoControl", nth, ERROR_INVALID_FUNCTION);
        EXPECT_EQ(d.GetSpeed(), 1) << nth;
        EXPECT_EQ(d.GetMaxInterval(), 2) << nth;
    }
}

TEST_F(DevInfoTest, DriverKeyNameLongerThanTheBufferIsStillMatched)
{
    std::string longKey = "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}\\" + std::string(300, 'K');
    nlohmann::json device = {{"port", 2}, {"vid", "0002"}, {"pid", "0002"}, {"address", 0}, {"driverKey", longKey},
                             {"functions", {{{"kind", "hid"}, {"endpoints", {{{"interval", 6}}}}}}}};
    Load(Machine("", R"({"port":1,"vid":"0001","pid":"0001"},)" + device.dump()));
    TDevice& d = Device("USB\\VID_0002");
    ASSERT_EQ(d.GetPropertyString(SPDRP_DRIVER), longKey);
    EXPECT_EQ(d.GetMaxInterval(), 6) << "the reply of 8 + 2 * 340 bytes does not fit 520";
}

TEST_F(DevInfoTest, FailedParentLookupStillMarksTheRecordInspected)
{
    TDevice& root = Device("HTREE\\ROOT\\0");
    EXPECT_THROW(root.HasInterruptPipes(), Exception);
    EXPECT_TRUE(root.Inspected);
    sim::machine().ResetCalls();
    EXPECT_TRUE(root.HasInterruptPipes());
    EXPECT_EQ(sim::machine().TotalCalls(), 0u);
}

TEST_F(DevInfoTest, SelectedConfigurationDecidesWhatTheHubReports)
{
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    TDevice& mouse = Device(kMouse);
    auto usb = tree.FindById(mouse.InstanceId)->usb;
    std::vector<BYTE> selected = usb->configuration;
    ASSERT_EQ(selected.size(), 34u) << "configuration, interface, HID and endpoint descriptors";
    selected.back() = 1;  // the endpoint's bInterval, as a filter below the driver would set it
    usb->SetSelectedConfiguration(selected);
    EXPECT_EQ(mouse.GetMaxInterval(), 1);
}

}  // namespace

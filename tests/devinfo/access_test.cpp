// Device information access: plain values out of the platform's buffer conventions.
#include "fixture.h"

namespace {

// One row of the table: what the generated node carries and the text GetName must return for it.
// Both inputs are pointers so that a property left out differs from one that is present but empty.
struct NameCase {
    const char* description;  // null: no such property
    const char* friendlyName;
    const char* shown;
};

class DisplayName : public DevInfoTest, public ::testing::WithParamInterface<NameCase> {};

// A null leaves the key out of the profile, while "" writes an empty description. Both rows expect
// " - G502", so the separator stays even when nothing stands before it.
TEST_P(DisplayName, JoinsDescriptionAndFriendlyName)
{
    const NameCase& c = GetParam();
    nlohmann::json node = {{"id", "USB\\VID_1111&PID_2222\\1"}};
    if (c.description) node["description"] = c.description;
    if (c.friendlyName) node["friendlyName"] = c.friendlyName;
    Load(nlohmann::json{{"devices", {{"nodes", {node}}}}}.dump());
    EXPECT_EQ(Device("USB\\VID_1111").GetName(), c.shown);
}

// A friendly name that starts with the description is shown alone, as in the "(Gaming)" row;
// otherwise the two are joined by " - ". The comparison minds case: "usb input device" is not
// recognised inside "USB Input Device X", so both are shown. With neither property the name is
// empty.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayName,
                         ::testing::Values(NameCase{"USB Input Device", nullptr, "USB Input Device"},
                                           NameCase{"USB Input Device", "USB Input Device (Gaming)", "USB Input Device (Gaming)"},
                                           NameCase{"USB Input Device", "G502", "USB Input Device - G502"},
                                           NameCase{"", "G502", " - G502"},
                                           NameCase{nullptr, "G502", " - G502"},
                                           NameCase{"usb input device", "USB Input Device X", "usb input device - USB Input Device X"},
                                           NameCase{nullptr, nullptr, ""}));

TEST_F(DevInfoTest, MultiStringReadsAsOneValueWithEveryEntry)
{
    Load(R"({"devices":{"nodes":[{"id":"USB\\X\\1","hardwareIds":["A","B"]}]}})");
    TDevice& d = Device("USB\\X");
    // The length is given because a plain literal would end at the first null. Each entry keeps
    // its own terminator, two bytes for A and two for B, and the extra null that closes a
    // multi-string list is not part of the value.
    EXPECT_EQ(d.GetPropertyString(SPDRP_HARDWAREID), std::string("A\0B\0", 4));
}

TEST_F(DevInfoTest, StringLongerThanTheReceiveBufferReadsEmpty)
{
    // The limit counts the terminator: 32767 characters and a null fill 32768 bytes, and one
    // character more no longer fits. The longer value must read as empty, not as a cut-off string.
    nlohmann::json fits = {{"id", "USB\\FITS\\1"}, {"description", std::string(32767, 'a')}};
    nlohmann::json over = {{"id", "USB\\OVER\\1"}, {"description", std::string(32768, 'a')}};
    Load(nlohmann::json{{"devices", {{"nodes", {fits, over}}}}}.dump());
    EXPECT_EQ(Device("USB\\FITS").GetPropertyString(SPDRP_DEVICEDESC).size(), 32767u);
    EXPECT_EQ(Device("USB\\OVER").GetPropertyString(SPDRP_DEVICEDESC), "");
}

TEST_F(DevInfoTest, DwordPropertyIsZeroWhenAbsent)
{
    EXPECT_EQ(Device(kKeyboard).GetPropertyDword(SPDRP_ADDRESS), 1u);
    // A missing address and a stored 0 read the same, so callers cannot tell them apart by this
    // value.
    EXPECT_EQ(Device(kNoAddress).GetPropertyDword(SPDRP_ADDRESS), 0u);
    EXPECT_EQ(Device("ACPI\\PNP0A08").GetPropertyDword(SPDRP_ADDRESS), 0u);
}

class DwordProperty : public DevInfoTest, public ::testing::WithParamInterface<DWORD> {};

// The four bytes the platform copies are a little-endian number, every byte of it.
TEST_P(DwordProperty, ReadsBackWhole)
{
    Load(nlohmann::json{{"devices", {{"nodes", {{{"id", "USB\\X\\1"}, {"address", GetParam()}}}}}}}.dump());
    EXPECT_EQ(Device("USB\\X").GetPropertyDword(SPDRP_ADDRESS), GetParam());
}

// The values set bits in different bytes. 256 is stored as 00 01 00 00, so a reader that kept only
// the first byte would return 0; 0x01020304 differs in each byte and would show a wrong order; the
// last two have the top bit set and would show a sign mistake.
INSTANTIATE_TEST_SUITE_P(Values, DwordProperty,
                         ::testing::Values(255u, 256u, 0x8000u, 0x00010000u, 0x01020304u, 0x80000000u, 0xFFFFFFFFu));

// A DWORD property that is there but holds no byte (here ConfigFlags, kept in the devnode's key)
// reads 0, not what an earlier read of a full one left in the buffer.
TEST_F(DevInfoTest, PresentButEmptyDwordPropertyReadsZero)
{
    Load(R"({"devices":{"nodes":[{"id":"USB\\FULL\\1"},{"id":"USB\\EMPTY\\1"}]}})");
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    tree.SetProperty(*tree.FindById("USB\\FULL\\1"), SPDRP_CONFIGFLAGS, sim::RegValue{REG_DWORD, {4, 3, 2, 1}});
    tree.SetProperty(*tree.FindById("USB\\EMPTY\\1"), SPDRP_CONFIGFLAGS, sim::RegValue{REG_DWORD, {}});
    TDevice& full = Device("USB\\FULL");
    TDevice& empty = Device("USB\\EMPTY");
    DWORD required = 1;
    ASSERT_TRUE(os::SetupDiGetDeviceRegistryPropertyA(empty.DevInfoSet, &empty.DevInfoData, SPDRP_CONFIGFLAGS, nullptr,
                                                      nullptr, 0, &required));
    ASSERT_EQ(required, 0u) << "there, and empty";
    // Read one right after the other, the second read's buffer lies where the first one's was.
    DWORD first = full.GetPropertyDword(SPDRP_CONFIGFLAGS);
    DWORD second = empty.GetPropertyDword(SPDRP_CONFIGFLAGS);
    EXPECT_EQ(first, 0x01020304u);
    EXPECT_EQ(second, 0u);
}

TEST_F(DevInfoTest, ValueKeyThatCannotBeOpenedGivesNoValueNameEither)
{
    TDevice& problem = Device(kProblem);  // has no driver key
    // Filled beforehand, so the empty string expected below proves that the failing call clears
    // the name and does not merely leave it alone.
    std::string name = "stale";
    EXPECT_EQ(OpenDeviceValueKey(problem.DevInfoSet, problem.DevInfoData, DIREG_DRV, "Sub\\Value", DICS_FLAG_GLOBAL, 0,
                                 name),
              InvalidKeyHandle());
    EXPECT_EQ(name, "");
    name = "stale";
    TDevice& mouse = Device(kMouse);
    // This device has a driver key, so the failure now comes from the sub key part of the path,
    // Sub, and not from the device.
    HKEY key = OpenDeviceValueKey(mouse.DevInfoSet, mouse.DevInfoData, DIREG_DRV, "Sub\\Value", DICS_FLAG_GLOBAL, 0, name);
    EXPECT_EQ(key, InvalidKeyHandle()) << "no sub key Sub";
    // Without a backslash there is no sub key to open: the driver key itself is returned and the
    // whole text becomes the value name.
    key = OpenDeviceValueKey(mouse.DevInfoSet, mouse.DevInfoData, DIREG_DRV, "DriverDesc", DICS_FLAG_GLOBAL, 0, name);
    ASSERT_NE(key, InvalidKeyHandle());
    EXPECT_EQ(name, "DriverDesc");
    // The opened key belongs to the caller. Left open, it would show up in the handle count that
    // follows.
    os::RegCloseKey(key);
    EXPECT_EQ(HandlesBeyondSets(), 0u) << sim::machine().DescribeOpenHandles();
}

TEST(SplitValuePathTest, SplitsAtTheLastBackslash)
{
    struct {
        const char* path;
        const char* name;
        const char* subKey;
    } cases[] = {{"NTMPDriver", "NTMPDriver", ""}, {"Sub\\Value", "Value", "Sub"}, {"A\\B\\C", "C", "A\\B"},
                 {"", "", ""}, {"Trail\\", "", "Trail"}};
    for (const auto& c : cases) {
        // Both outputs start with text, so the rows that expect "" also check that the function
        // overwrites them. For "Trail\" the part after the last backslash is empty and the sub key
        // is "Trail".
        std::string name = "x", subKey = "y";
        SplitValuePath(c.path, name, subKey);
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(subKey, c.subKey) << c.path;
    }
}

TEST_F(DevInfoTest, ReadsDriverKeyValuesInTheKeyAndInASubKey)
{
    Load(R"({"devices":{"nodes":[{"id":"USB\\X\\1","service":"HidUsb",
             "driverValues":{"NTMPDriver":"uhcd.sys","Multi":["a","b"]}}]}})");
    TDevice& d = Device("USB\\X");
    auto& reg = sim::machine().Part<sim::Registry>();
    std::string driver = d.GetPropertyString(SPDRP_DRIVER);
    // The profile's driverValues lie directly in the driver key, so the nested value is added
    // through the simulated registry, at the path made from the device's driver property.
    reg.Create(sim::DriverKeyPath(driver) + "\\Sub")->SetValue("Inner", sim::StringValue("deep"));
    EXPECT_EQ(ReadDeviceRegString(d.DevInfoSet, d.DevInfoData, DIREG_DRV, "NTMPDriver", DICS_FLAG_GLOBAL, 0), "uhcd.sys");
    EXPECT_EQ(ReadDeviceRegString(d.DevInfoSet, d.DevInfoData, DIREG_DRV, "Sub\\Inner", DICS_FLAG_GLOBAL, 0), "deep");
    // A sub key that does not exist reads as an empty string, the same as an empty value would.
    EXPECT_EQ(ReadDeviceRegString(d.DevInfoSet, d.DevInfoData, DIREG_DRV, "Missing\\Inner", DICS_FLAG_GLOBAL, 0), "");
    EXPECT_EQ(ReadDeviceRegString(d.DevInfoSet, d.DevInfoData, DIREG_DRV, "Multi", DICS_FLAG_GLOBAL, 0), std::string("a\0b\0", 4));
    EXPECT_EQ(HandlesBeyondSets(), 0u) << sim::machine().DescribeOpenHandles();
}

TEST_F(DevInfoTest, EnumeratorComesFromThePropertyOrTheInstanceId)
{
    EXPECT_EQ(GetDeviceEnumerator(Device(kMouse).DevInfoSet, Device(kMouse).DevInfoData), "USB");
    // With the property read failing, the enumerator has to come from the instance ID, the part
    // before its first backslash.
    sim::machine().FailCall("SetupDiGetDeviceRegistryPropertyA", 0, ERROR_INVALID_DATA);
    EXPECT_EQ(GetDeviceEnumerator(Device(kMouse).DevInfoSet, Device(kMouse).DevInfoData), "USB");
    sim::machine().ClearFaults();
    Load(R"({"devices":{"nodes":[{"id":"NOBACKSLASH"}]}})");
    sim::machine().FailCall("SetupDiGetDeviceRegistryPropertyA", 0, ERROR_INVALID_DATA);
    TDevice& d = Device("NOBACKSLASH");
    // An ID with no backslash has no enumerator part, so the result is empty and not the whole ID.
    EXPECT_EQ(GetDeviceEnumerator(d.DevInfoSet, d.DevInfoData), "");
}

TEST_F(DevInfoTest, InterfaceQueriesOfMissingAbsentAndOtherDevices)
{
    // Both nodes list the same interface and differ in presence, so the failing query for GONE is
    // due to its absence alone.
    Load(R"({"devices":{"nodes":[{"id":"USB\\GONE\\1","present":false,
             "interfaces":["{A5DCBF10-6530-11D2-901F-00C04FB951ED}"]},
             {"id":"USB\\HERE\\1","interfaces":["{A5DCBF10-6530-11D2-901F-00C04FB951ED}"]}]}})");
    const GUID& usb = os::GUID_DEVINTERFACE_USB_DEVICE;
    EXPECT_FALSE(DeviceHasInterface("", usb));
    EXPECT_EQ(GetDeviceInterfacePath("", usb), "");
    EXPECT_EQ(OpenDeviceInterface("", usb), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeviceHasInterface("USB\\GONE\\1", usb));
    EXPECT_TRUE(DeviceHasInterface("USB\\HERE\\1", usb));
    EXPECT_FALSE(DeviceHasInterface("usb\\here\\1", usb)) << "the platform finds it; the IDs differ in case";
    EXPECT_FALSE(DeviceHasInterface("USB", usb)) << "an enumerator name gives the first USB device, not this one";
    EXPECT_FALSE(DeviceHasInterface("USB\\HERE\\1", os::GUID_DEVINTERFACE_HID));
    // The expected path is the instance ID in lower case with # for each backslash, followed by
    // the interface GUID.
    EXPECT_EQ(GetDeviceInterfacePath("USB\\HERE\\1", usb), "\\\\?\\usb#here#1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    // These queries take an ID and no TDevice is made in this test, so the total of open handles
    // must return to 0.
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
}

TEST_F(DevInfoTest, ProblemFromStatusAndFromARejectedDevnode)
{
    TDevice& problem = Device(kProblem);
    EXPECT_EQ(GetDevNodeProblem(problem.DevInfoData.DevInst), 43u);
    EXPECT_TRUE(DevNodeHasProblem(problem.DevInfoData.DevInst));
    EXPECT_FALSE(DevNodeHasProblem(Device(kMouse).DevInfoData.DevInst));
    ULONG status = 0, code = 0;
    // 0xDEAD is no devnode of this machine. Both outputs start at 0 and must come back with all
    // bits set, which DevNodeHasProblem then counts as a problem.
    GetDevNodeStatus(0xDEAD, status, code);
    EXPECT_EQ(status, 0xFFFFFFFFu);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_TRUE(DevNodeHasProblem(0xDEAD));
}

}  // namespace

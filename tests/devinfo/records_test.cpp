// Device records: hierarchy, classification, names and the controller's driver.
#include "fixture.h"

#include "ui/Exception.h"

namespace {

// Checks what a TDevice derives from its place in the device tree: the parent and controller above
// it, the leaves below it, and the classes, names and driver read from those. Related records are
// reached through the lookup set and cached, so repeated requests give the same pointer. Class
// questions are answered from the leaves, which lets one composite device or hub be several things
// at once. Tests that need another service, hardware ID or absent interface load their own JSON
// first and fetch their records afterwards.
TEST_F(DevInfoTest, ControllerIsTheAncestorWithTheHostControllerInterface)
{
    TDevice& mouse = Device(kMouse);
    EXPECT_EQ(mouse.GetControllerDevice()->GetControllerDriver(), "USBXHCI");
    EXPECT_TRUE(mouse.IsKnownController());
    EXPECT_EQ(mouse.GetControllerDevice(), mouse.GetControllerDevice());
}

TEST_F(DevInfoTest, WithoutTheInterfaceTheFirstAncestorAboveTheUsbTreeStandsIn)
{
    TDevice& keyboard = Device(kKeyboard);  // below an external hub on the EHCI root hub
    TDevice* controller = keyboard.GetControllerDevice();
    // The 22 characters compared are the whole literal, which ends at the "&" after the device
    // number; the rest of the ID is left open. The climb passes the hubs, whose IDs start with
    // USB, and stops at this PCI node.
    EXPECT_EQ(controller->InstanceId.compare(0, 22, "PCI\\VEN_8086&DEV_1E2D&"), 0) << controller->InstanceId;
    EXPECT_EQ(controller->GetControllerDriver(), "usbehci");
    EXPECT_TRUE(keyboard.IsKnownController());
}

// The two upward searches end differently at the root of the tree: the parent request throws,
// while the controller search settles for the record it started from.
TEST_F(DevInfoTest, DeviceWithoutParentRaisesForItsParentAndIsItsOwnController)
{
    TDevice& root = Device("HTREE\\ROOT\\0");
    try {
        root.GetParentDevice();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        // The text names the method and the step in it that failed.
        EXPECT_STREQ(e.what(), "GetParentDevice.FindDevInfo");
    }
    EXPECT_EQ(root.Parent, nullptr) << "a raising request caches nothing";
    EXPECT_EQ(root.GetControllerDevice()->InstanceId, "HTREE\\ROOT\\0");
}

// Every devnode's ID is read whole, with the room its NUL needs, and opens the devnode's record.
TEST_F(DevInfoTest, DevNodeIdsAreReadWholeAndOpenTheirRecords)
{
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    OpenSets();
    for (DEVINST dn : tree.Order()) {
        const sim::DevNode& node = *tree.Find(dn);
        if (!node.present) continue;
        std::string id;
        ASSERT_TRUE(GetDevNodeId(dn, id)) << node.instanceId;
        EXPECT_EQ(id, node.instanceId);
        SP_DEVINFO_DATA data;
        std::memset(&data, 0, sizeof data);
        ASSERT_TRUE(OpenDevInfoByDevInst(lookupSet, dn, data)) << node.instanceId;
        EXPECT_EQ(data.DevInst, dn);
    }
}

// The child record keeps and owns its parent record, so a caller must not delete the pointer or
// use it after the child is gone.
TEST_F(DevInfoTest, ParentIsMadeOnceAndOwned)
{
    TDevice& mouse = Device(kMouse);
    TDevice* hub = mouse.GetParentDevice();
    EXPECT_EQ(hub, mouse.GetParentDevice());
    EXPECT_EQ(hub->InstanceId, "USB\\ROOT_HUB30\\4&2e8b5a3c&0&0");
    EXPECT_EQ(hub->DevInfoSet, lookupSet);
    EXPECT_TRUE(hub->IsUsbHub());
    EXPECT_FALSE(hub->IsUsbDevice()) << "root hubs offer only the hub interface";
}

struct ClassCase {
    const char* prefix;
    bool mouse, keyboard, hid, game;
    // Leaf names joined by "; " in tree order, or empty for a device without leaves.
    const char* childNames;
};

class Classification : public DevInfoTest, public ::testing::WithParamInterface<ClassCase> {};

// A hub counts as a keyboard because one is plugged in below it, and a disk leaf gives a name but
// none of the four classes. Without leaves, as for kProblem, each answer is false.
TEST_P(Classification, LeafDescendantsDecide)
{
    const ClassCase& c = GetParam();
    TDevice& d = Device(c.prefix);
    EXPECT_EQ(d.IsMouse(), c.mouse);
    EXPECT_EQ(d.IsKeyboard(), c.keyboard);
    EXPECT_EQ(d.IsHid(), c.hid);
    EXPECT_EQ(d.IsGameController(), c.game);
    EXPECT_EQ(d.GetChildNames(), c.childNames);
}

INSTANTIATE_TEST_SUITE_P(
    DefaultMachine, Classification,
    ::testing::Values(ClassCase{kMouse, true, false, true, false, "HID-compliant mouse"},
                      ClassCase{kKeyboard, false, true, true, false, "HID Keyboard Device"},
                      ClassCase{kGamePad, false, false, true, true, "HID-compliant game controller"},
                      ClassCase{kComposite, true, true, true, false, "HID Keyboard Device; HID-compliant mouse"},
                      ClassCase{kStorage, false, false, false, false, "Disk drive - Samsung PSSD T7 SCSI Disk Device"},
                      ClassCase{kProblem, false, false, false, false, ""},
                      ClassCase{kHub, false, true, true, false, "HID Keyboard Device; HID-compliant vendor-defined device"}));

TEST_F(DevInfoTest, OnlyLeavesAreChildrenAndTheDeviceItselfNever)
{
    TDevice& composite = Device(kComposite);
    // The tree below the composite device has its MI_00 and MI_01 functions and a HID node under
    // each. The functions have children themselves, so just the two HID nodes are returned.
    const TDevInstArray& leaves = composite.GetChildren();
    ASSERT_EQ(leaves.size(), 2u);
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    EXPECT_EQ(tree.Find(leaves[0])->instanceId.compare(0, 30, "HID\\VID_046D&PID_C52B&MI_00\\7&"), 0);
    EXPECT_EQ(tree.Find(leaves[1])->instanceId.compare(0, 30, "HID\\VID_046D&PID_C52B&MI_01\\7&"), 0);
    EXPECT_TRUE(Device(kProblem).GetChildren().empty());
}

TEST_F(DevInfoTest, GameControllerOnAnyHardwareIdEntryAndOnlyWithTheHidInterface)
{
    // Port 2 differs from port 1 in the missing HID interface alone, so its false answer rests on
    // that. Port 3 is a plain HID function whose leaf has the game ID as the first of two entries.
    Load(R"({"devices":{"controllers":[{"rootHub":{"devices":[
        {"port":1,"vid":"0001","pid":"0001","functions":[{"kind":"game"}]},
        {"port":2,"vid":"0002","pid":"0002","functions":[{"kind":"game","hidInterface":false}]},
        {"port":3,"vid":"0003","pid":"0003","functions":[{"kind":"hid","leaf":{"hardwareIds":["HID_DEVICE_SYSTEM_GAME","X"]}}]}
    ]}}]}})");
    EXPECT_TRUE(Device("USB\\VID_0001").IsGameController());
    EXPECT_FALSE(Device("USB\\VID_0002").IsGameController());
    EXPECT_TRUE(Device("USB\\VID_0003").IsGameController());
}

TEST_F(DevInfoTest, LeafWhoseRecordCannotBeOpenedAddsNoName)
{
    TDevice& composite = Device(kComposite);
    const TDevInstArray leaves = composite.GetChildren();
    // 0xDEAD stands for no devnode. It is tried in the middle and at the front, where a skipped
    // name could leave a stray separator behind.
    TDevInstArray withBad = {leaves[0], 0xDEAD, leaves[1]};
    EXPECT_EQ(composite.GetDevInstNames(withBad), "HID Keyboard Device; HID-compliant mouse");
    EXPECT_EQ(composite.GetDevInstNames({0xDEAD, leaves[1]}), "HID-compliant mouse");
}

// The enumerator test compares ASCII letters without case: "usb" and "USB" name one enumerator.
TEST_F(DevInfoTest, EnumeratorNamesDifferingOnlyInCaseAreTheSame)
{
    TDevice& mouse = Device(kMouse);
    DEVINST dn = mouse.DevInfoData.DevInst;
    for (const char* name : {"USB", "usb", "uSb"}) EXPECT_TRUE(mouse.DevInstHasEnumerator(name, dn)) << name;
    // The whole enumerator part of the ID must match, so neither a shorter name nor one with the
    // backslash is accepted.
    for (const char* name : {"USB\\", "US", "HID", ""}) EXPECT_FALSE(mouse.DevInstHasEnumerator(name, dn)) << name;
    Load(R"({"devices":{"nodes":[{"id":"usb\\lower\\1"}]}})");
    TDevice& lower = Device("usb\\lower");
    EXPECT_TRUE(lower.DevInstHasEnumerator("USB", lower.DevInfoData.DevInst));
}

// A known name may stand anywhere in the service name and in any letter case: MyIUSB3XHCI2 passes
// with other text around it, while USBHCI matches no known name.
TEST_F(DevInfoTest, KnownControllerTable)
{
    struct {
        const char* service;
        bool known;
    } cases[] = {{"USBXHCI", true}, {"usbxhci", true}, {"MyIUSB3XHCI2", true}, {"openhci", true},
                 {"", false},       {"nvusb", false},  {"USBHCI", false}};
    for (const auto& c : cases) {
        // nlohmann::json makes an object of a braced list of string-keyed pairs and an array of
        // other lists, so the additional braces around the port give an array with one device.
        nlohmann::json hc = {{"service", c.service}, {"rootHub", {{"devices", {{{"port", 1}, {"vid", "0001"}, {"pid", "0001"}}}}}}};
        Load(nlohmann::json{{"devices", {{"controllers", {hc}}}}}.dump());
        EXPECT_EQ(Device("USB\\VID_0001").IsKnownController(), c.known) << c.service;
        CloseSets();
    }
}

TEST_F(DevInfoTest, NtmpDriverIsReadOnlyOutsideTheNtFamily)
{
    // With a null service the driver name can come only from the NTMPDriver value of the driver
    // key.
    Load(R"({"devices":{"controllers":[{"service":null,"driver":true,"driverValues":{"NTMPDriver":"uhcd.sys"},
              "rootHub":{"devices":[{"port":1,"vid":"0001","pid":"0001"}]}}]}})");
    TDevice& d = Device("USB\\VID_0001");
    EXPECT_EQ(d.GetControllerDevice()->GetControllerDriver(), "");
    // The platform is switched under the same record, and the answer changes with it: the empty
    // name found before was not kept.
    sim::machine().Part<sim::OsVersion>().platformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_EQ(d.GetControllerDevice()->GetControllerDriver(), "uhcd.sys");
    EXPECT_TRUE(d.IsKnownController());
}

}  // namespace

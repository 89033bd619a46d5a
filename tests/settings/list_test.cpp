// The device list of each category: what it lists and in which order, the pre-selection of
// USB-enumerated devnodes, its exceptions, and that a failed build leaves nothing behind.
#include "tests/settings/fixture.h"

#include "ui/Exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <ostream>

namespace {

using Ids = std::vector<std::string>;

const char* const kRootHub30 = "USB\\ROOT_HUB30\\4&2e8b5a3c&0&0";

Ids ListedIds(int category)
{
    TDeviceList list(category);
    Ids ids;
    for (int i = 0; i < list.Count(); ++i) ids.push_back(list.GetDevice(i)->InstanceId);
    return ids;
}

// The instance IDs of the built-in PC, by the prefixes the fixture names them with.
Ids Expand(const std::vector<const char*>& prefixes)
{
    Ids ids;
    for (const char* p : prefixes) {
        auto& tree = sim::machine().Part<sim::DeviceTree>();
        std::string found;
        for (DEVINST dn : tree.Order())
            if (found.empty() && tree.Find(dn)->instanceId.compare(0, std::strlen(p), p) == 0) found = tree.Find(dn)->instanceId;
        ids.push_back(found);
    }
    return ids;
}

std::string Message(const std::function<void()>& build)
{
    try {
        build();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

struct CategoryCase {
    int category;
    const char* label;
    std::vector<const char*> devices;
};

void PrintTo(const CategoryCase& c, std::ostream* os) { *os << c.label; }

class Categories : public SimulatedPc, public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(Categories, ListTheirDevicesInEnumerationOrder)
{
    const CategoryCase& c = GetParam();
    EXPECT_STREQ(DeviceCategoryLabels[c.category], c.label);
    EXPECT_EQ(ListedIds(c.category), Expand(c.devices));
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
}

// A hub is a keyboard and a HID here: its leaf descendants are the devices on its ports.
INSTANTIATE_TEST_SUITE_P(
    DefaultPc, Categories,
    ::testing::Values(
        CategoryCase{0, "Mice", {kMouse, kComposite}},
        CategoryCase{1, "Keyboards", {kComposite, kHub, kLowSpeedKeyboard}},
        CategoryCase{2, "Game Controllers", {kGamePad}},
        CategoryCase{3, "HIDs", {kMouse, kGamePad, kComposite, kHub, kLowSpeedKeyboard, kNoAddress}},
        CategoryCase{4, "with Interrupts", {kMouse, kGamePad, kComposite, kHub, kLowSpeedKeyboard, kNoAddress}},
        CategoryCase{5, "USB", {kMouse, kGamePad, kComposite, kStorage, kProblem, kHub, kLowSpeedKeyboard, kNoAddress}},
        CategoryCase{6, "All", {kMouse, kGamePad, kComposite, kStorage, kProblem, kHub, kLowSpeedKeyboard, kNoAddress}},
        CategoryCase{7, "with LENTRIX", {}},
        CategoryCase{8, "with Problem", {kProblem}}),
    [](const auto& info) { return "Category" + std::to_string(info.param.category); });

TEST_F(SimulatedPc, WithLentrixListsTheDevicesThatNameTheFilter)
{
    SetLowerFilters(kGamePad, {"abc", "LENTRIX"});
    SetLowerFilters(kStorage, {"lentrix"});
    SetLowerFilters(kMouse, {"lentrix.sys"});
    EXPECT_EQ(ListedIds(7), Expand({kGamePad, kStorage}));
}

// From the USB enumerator: USB devices (hubs too, by their device interface), and other
// devnodes only when they sit directly on a hub and are no hubs themselves.
TEST_F(SimulatedPc, PreSelectionOfUsbEnumeratedDevnodes)
{
    nlohmann::json profile = nlohmann::json::parse(sim::DefaultProfileText());
    profile["devices"]["nodes"] = nlohmann::json::array({
        {{"id", "USB\\VID_AAAA&PID_0001\\ON_HUB"}, {"parent", kRootHub30}, {"class", "USB"}},
        {{"id", "USB\\VID_AAAA&PID_0002\\ON_COMPOSITE"}, {"parent", "USB\\VID_046D&PID_C52B\\5&fd40201&0&3"}},
        {{"id", "USB\\VID_AAAA&PID_0003\\HUB_ON_HUB"},
         {"parent", kRootHub30},
         {"interfaces", {"{F18A0E88-C30C-11D0-8815-00A0C906BED8}"}}},
    });
    Load(profile.dump());
    Ids all = ListedIds(6);
    auto listed = [&](const std::string& id) { return std::find(all.begin(), all.end(), id) != all.end(); };
    EXPECT_TRUE(listed("USB\\VID_AAAA&PID_0001\\ON_HUB"));
    EXPECT_FALSE(listed("USB\\VID_AAAA&PID_0002\\ON_COMPOSITE"));
    EXPECT_FALSE(listed("USB\\VID_AAAA&PID_0003\\HUB_ON_HUB"));
    EXPECT_FALSE(listed(kRootHub30));
    EXPECT_TRUE(listed(Node(kHub).instanceId));
    EXPECT_EQ(all.back(), "USB\\VID_AAAA&PID_0001\\ON_HUB");  // enumeration order, not sorted
    // The interface categories never see a devnode without the USB device interface.
    Ids usb = ListedIds(5);
    EXPECT_EQ(std::count(usb.begin(), usb.end(), "USB\\VID_AAAA&PID_0001\\ON_HUB"), 0);
}

TEST_F(SimulatedPc, AMachineWithoutUsbDevicesGivesEmptyListsAndNoException)
{
    Load(R"({"devices": {"controllers": []}})");
    for (int c = -1; c <= DeviceCategoryCount; ++c) EXPECT_EQ(TDeviceList(c).Count(), 0) << c;
}

TEST_F(SimulatedPc, AnUnknownCategoryRaisesOnceARecordPasses)
{
    for (int c : {-1, 9, 100}) {
        EXPECT_EQ(Message([&] { TDeviceList list(c); }), "Unknown Filter") << c;
        EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
    }
    // Nothing passes the enumerator's pre-selection here: a root hub alone.
    Load(R"({"devices": {"controllers": [{"rootHub": {"ports": 2}}]}})");
    EXPECT_EQ(Message([] { TDeviceList list(9); }), "(no exception)");
}

TEST_F(SimulatedPc, GetDeviceOutsideTheListRaisesWithPositionAndCount)
{
    TDeviceList mice(0);
    ASSERT_EQ(mice.Count(), 2);
    EXPECT_EQ(Message([&] { mice.GetDevice(5); }), "TDeviceList.GetDevice(6) from 2");
    EXPECT_EQ(Message([&] { mice.GetDevice(2); }), "TDeviceList.GetDevice(3) from 2");
    EXPECT_EQ(Message([&] { mice.GetDevice(-1); }), "TDeviceList.GetDevice(0) from 2");
    EXPECT_EQ(mice.GetDevice(1)->InstanceId, Node(kComposite).instanceId);
    TDeviceList empty;
    EXPECT_EQ(Message([&] { empty.GetDevice(0); }), "TDeviceList.GetDevice(1) from 0");
}

TEST_F(SimulatedPc, TheEmptyListOwnsAndDestroysNoSet)
{
    sim::machine().ResetCalls();
    {
        TDeviceList empty;
        EXPECT_EQ(empty.DevInfoSet, INVALID_HANDLE_VALUE);
        EXPECT_EQ(empty.LookupSet, INVALID_HANDLE_VALUE);
        EXPECT_EQ(empty.Count(), 0);
    }
    EXPECT_EQ(sim::machine().TotalCalls(), 0u);
}

TEST_F(SimulatedPc, ListedRecordsShareTheListsSets)
{
    TDeviceList all(6);
    ASSERT_GT(all.Count(), 0);
    for (int i = 0; i < all.Count(); ++i) {
        EXPECT_EQ(all.GetDevice(i)->DevInfoSet, all.DevInfoSet);
        EXPECT_EQ(all.GetDevice(i)->LookupSet, all.LookupSet);
    }
    EXPECT_EQ(sim::machine().OpenHandles(sim::HandleKind::DevInfoSet), 2u);
}

struct BuildFailure {
    const char* name;
    int category;
    const char* function;
    unsigned nth;
    const char* message;
};

void PrintTo(const BuildFailure& c, std::ostream* os) { *os << c.name; }

class FailedBuild : public SimulatedPc, public ::testing::WithParamInterface<BuildFailure> {};

// Whichever step fails, the exception carries its message and nothing built before it stays open.
TEST_P(FailedBuild, RaisesAndReleasesEverything)
{
    const BuildFailure& c = GetParam();
    sim::machine().FailCall(c.function, c.nth, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Message([&] { TDeviceList list(c.category); }), c.message);
    sim::machine().ClearFaults();
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedBuild,
    ::testing::Values(
        BuildFailure{"InterfaceSet", 0, "SetupDiGetClassDevsA", 1, "SetupDiGetClassDevs"},
        BuildFailure{"EnumeratorSet", 6, "SetupDiGetClassDevsA", 1, "SetupDiGetClassDevs"},
        BuildFailure{"LookupSet", 0, "SetupDiCreateDeviceInfoList", 1, "SetupDiCreateDeviceInfoList"},
        // In "All" the records of the mouse, game pad and composite device are appended before
        // the first record that needs its parent.
        BuildFailure{"ParentAfterAppendedRecords", 6, "CM_Get_Parent", 0, "GetParentDevice.FindDevInfo"},
        BuildFailure{"ParentInInspection", 4, "CM_Get_Parent", 0, "GetParentDevice.FindDevInfo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedPc, ARetryAfterAFailedBuildSucceeds)
{
    sim::machine().FailCall("SetupDiGetClassDevsA", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(Message([] { TDeviceList list(0); }), "SetupDiGetClassDevs");
    EXPECT_EQ(TDeviceList(0).Count(), 2);
}

// A repaint asks every row for its cell texts again: all of them come from the records' caches.
TEST_F(SimulatedPc, ASecondRepaintMakesNoPlatformCall)
{
    TDeviceList all(6);
    auto paint = [&] {
        for (int i = 0; i < all.Count(); ++i) {
            TDevice& d = *all.GetDevice(i);
            d.GetName();
            d.IsFilterPresent();
            d.GetRateText();
            d.GetMinInterval();
            d.GetMaxInterval();
            d.GetChildNames();
            d.GetControllerDevice()->GetName();
            d.HasProblem();
            d.HasInterruptPipes();
        }
    };
    paint();
    sim::machine().ResetCalls();
    paint();
    EXPECT_EQ(sim::machine().TotalCalls(), 0u);
}

}  // namespace

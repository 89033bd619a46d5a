// The filter driver's own code in the kernel stand-in: entry, attachment, the registry
// override, the bInterval rewrite and the forwarding of every other request.
#include "descriptors.h"
#include "sim/kernel/harness.h"

#include <usb.h>
#include <usbioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

extern "C" {
// Declared by hand so the tests can compare these addresses with what DriverEntry installs and
// call ReadRegistryValue directly. The signatures have to match the driver's definitions: under
// extern "C" the linker sees only the name and would not report a wrong parameter list.
NTSTATUS FilterAddDevice(PDRIVER_OBJECT, PDEVICE_OBJECT);
VOID FilterUnload(PDRIVER_OBJECT);
NTSTATUS ReadRegistryValue(HANDLE, PUNICODE_STRING, PVOID, ULONG);
NTSTATUS DispatchPassThrough(PDEVICE_OBJECT, PIRP);
NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT, PIRP);
NTSTATUS DispatchPower(PDEVICE_OBJECT, PIRP);
NTSTATUS DispatchPnp(PDEVICE_OBJECT, PIRP);
}

namespace {

using desc::Bytes;
using desc::Config;
using desc::Endpoint;
using desc::Hid;
using desc::Interface;
using simk::DriverKey;
using simk::kernel;
using Names = std::vector<std::string>;

// Type and data are independent here, so a test can store bytes that do not fit the declared type,
// such as three bytes of REG_BINARY or a string.
DriverKey KeyWith(ULONG type, Bytes data)
{
    DriverKey key;
    key.values[u"bInterval"] = simk::RegistryValue{type, std::move(data)};
    return key;
}

// Splits the rate into four little-endian bytes, as a REG_DWORD is stored: 0x12345602 becomes 02
// 56 34 12.
DriverKey RateKey(uint32_t rate)
{
    return KeyWith(REG_DWORD, {uint8_t(rate), uint8_t(rate >> 8), uint8_t(rate >> 16), uint8_t(rate >> 24)});
}

// The plain arguments of the first call of that routine in the log.
std::vector<ULONG_PTR> ArgsOf(const std::string& name)
{
    // Calls are scanned in log order and the first match wins, so arguments of a repeated call to
    // the same routine go unseen.
    for (const simk::Call& call : kernel().Calls())
        if (call.name == name) return call.args;
    // A routine that was not called gives an empty list, which makes a comparison with expected
    // arguments fail instead of crash.
    return {};
}
using Args = std::vector<ULONG_PTR>;

// Nothing left over and nothing misused: the checks that close every test.
void ExpectClean()
{
    // These are EXPECT checks rather than ASSERT, so one leak does not hide the others. The last
    // one compares with an empty list so that a failure prints the violations themselves.
    EXPECT_EQ(kernel().PoolBlocks(), 0u) << "pool leaked";
    EXPECT_EQ(kernel().OpenKeys(), 0u) << "registry key left open";
    EXPECT_EQ(kernel().RemoveLockHolds(), 0u) << "remove-lock hold outstanding";
    EXPECT_EQ(kernel().Violations(), Names{});
}

// The starting point for tests about requests: a loaded driver with its filter attached above one
// physical device, whose driver key holds the override. The harness belongs to the struct, so pdo
// is to be used only while the Stack lives.
struct Stack {
    simk::Harness harness;
    PDEVICE_OBJECT pdo = nullptr;

    // The checks in here are EXPECT because gtest's ASSERT macros return from the enclosing
    // function and cannot be used in a constructor. A failed setup therefore does not stop the
    // test that uses it.
    explicit Stack(const DriverKey& key = RateKey(1), ULONG flags = DO_POWER_PAGABLE)
    {
        EXPECT_EQ(harness.Load(), STATUS_SUCCESS);
        pdo = harness.AddPhysicalDevice(key, flags);
        EXPECT_EQ(harness.AddDevice(pdo), STATUS_SUCCESS);
        // Drops the calls made by loading and attaching, so tests that compare the whole log see
        // only what their own requests caused.
        kernel().ClearCalls();
    }
};

// Checks the dispatch table slot by slot against a short list of exceptions, so a newly added
// handler has to be entered in that list too.
TEST(DriverEntry, RoutesEveryMajorFunctionAndTouchesNothingElse)
{
    simk::Harness harness;
    ASSERT_EQ(harness.Load(), STATUS_SUCCESS);
    PDRIVER_OBJECT driver = harness.Driver();
    const std::map<int, PDRIVER_DISPATCH> own = {
        {IRP_MJ_INTERNAL_DEVICE_CONTROL, DispatchInternalDeviceControl},
        {IRP_MJ_POWER, DispatchPower},
        {IRP_MJ_PNP, DispatchPnp},
    };
    // The bound is inclusive because IRP_MJ_MAXIMUM_FUNCTION is the highest valid index, not the
    // number of slots.
    for (int major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major) {
        auto it = own.find(major);
        EXPECT_EQ(driver->MajorFunction[major], it == own.end() ? DispatchPassThrough : it->second)
            << "major function " << major;
    }
    EXPECT_EQ(driver->DriverUnload, FilterUnload);
    EXPECT_EQ(driver->DriverExtension->AddDevice, FilterAddDevice);
    EXPECT_EQ(kernel().CallNames(), Names{}) << "DriverEntry calls nothing";
    EXPECT_EQ(driver->DeviceObject, nullptr);
    // A test start by the service manager: loaded, no device, stopped again.
    EXPECT_TRUE(harness.Unload());
    ExpectClean();
}

// Follows one successful attachment from the device object's fields through the exact sequence of
// kernel calls to the effect of the rate it read.
TEST(FilterAddDevice, AttachesAReadyFilterThatCopiesTheLowerDevice)
{
    simk::Harness harness;
    harness.Load();
    // Five flags are set below but only three are expected on the filter. DO_POWER_INRUSH and
    // DO_EXCLUSIVE are there to show that the word is masked, not copied whole.
    const ULONG lowerFlags = DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE | DO_POWER_INRUSH | DO_EXCLUSIVE;
    PDEVICE_OBJECT pdo = harness.AddPhysicalDevice(RateKey(8), lowerFlags, 0x00000101);
    ASSERT_EQ(harness.AddDevice(pdo), STATUS_SUCCESS);

    PDEVICE_OBJECT filter = harness.Filter(pdo);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->DriverObject, harness.Driver());
    EXPECT_EQ(filter->DeviceType, ULONG(FILE_DEVICE_UNKNOWN));
    EXPECT_EQ(filter->Characteristics, 0x00000101u) << "the whole word is copied";
    // IoCreateDevice sets this flag, and a device created in an AddDevice routine has to clear it
    // itself; while it is set, the I/O manager refuses to attach or open the device.
    EXPECT_EQ(filter->Flags & DO_DEVICE_INITIALIZING, 0u);
    EXPECT_EQ(filter->Flags, ULONG(DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE))
        << "only the I/O-method and power-pagable flags come from below";
    // One stack location for the filter and one for the device below it.
    EXPECT_EQ(filter->StackSize, 2);
    // The order matters: the lock is initialized before the attach makes the filter reachable, and
    // the registry is read only once the filter is attached. The pool block is freed and the key
    // closed before AddDevice returns.
    EXPECT_EQ(kernel().CallNames(), (Names{"IoCreateDevice", "IoInitializeRemoveLockEx",
                                           "IoAttachDeviceToDeviceStack", "IoOpenDeviceRegistryKey",
                                           "ExAllocatePool", "ZwQueryValueKey", "ExFreePool", "ZwClose"}));
    // Stands for the layout of the driver's device extension, and only its size is used, padding
    // included. Adding a member to the driver's extension means changing it here as well, or the
    // IoCreateDevice comparison below fails.
    struct Extension {
        PDEVICE_OBJECT lower;
        IO_REMOVE_LOCK lock;
        ULONG rate;
    };
    // Unnamed (a name is a violation in the stand-in), unknown type, no characteristics, shared.
    EXPECT_EQ(ArgsOf("IoCreateDevice"), (Args{sizeof(Extension), FILE_DEVICE_UNKNOWN, 0, FALSE}));
    EXPECT_EQ(ArgsOf("IoInitializeRemoveLockEx"), (Args{0, 0, 0, sizeof(IO_REMOVE_LOCK)}));
    EXPECT_EQ(ArgsOf("IoOpenDeviceRegistryKey"), (Args{PLUGPLAY_REGKEY_DRIVER, KEY_READ}));
    // The record, the name with its terminator, and the four data bytes: 24 + 20 + 4.
    EXPECT_EQ(sizeof(KEY_VALUE_FULL_INFORMATION), 24u);
    EXPECT_EQ(ArgsOf("ExAllocatePool"), (Args{PagedPool, 48}));
    EXPECT_EQ(ArgsOf("ZwQueryValueKey"), (Args{KeyValueFullInformation, 48}));
    // The override read here is what the rewrite writes.
    Bytes set = Config({Interface(0, 0, 1), Hid(), Endpoint(0x81, 0x03, 10)});
    EXPECT_EQ(harness.SelectConfiguration(pdo, set).bytes.at(33), 8);
    ExpectClean();
}

// One way for AddDevice to fail, caused either by an armed kernel call or by the state of the
// driver key, with the status the caller must get.
struct AddFailure {
    const char* name;
    const char* failingCall;  // armed in the stand-in, or null
    DriverKey key;
    NTSTATUS expected;
    // True when the failure comes after IoCreateDevice succeeded, so that exactly one
    // IoDeleteDevice has to undo it.
    bool createdAndDeleted;
};
// gtest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const AddFailure& c, std::ostream* os) { *os << c.name; }


class FilterAddDeviceFailure : public testing::TestWithParam<AddFailure> {};

// Whatever step fails, AddDevice must undo the earlier ones: no filter attached or on the driver's
// device list, no pool, no open key.
TEST_P(FilterAddDeviceFailure, LeavesNoDeviceAndNoPool)
{
    const AddFailure& c = GetParam();
    simk::Harness harness;
    harness.Load();
    PDEVICE_OBJECT pdo = harness.AddPhysicalDevice(c.key);
    // The status given here can only show up for calls that return one.
    // IoAttachDeviceToDeviceStack returns a pointer, so its row expects STATUS_DEVICE_REMOVED,
    // which the driver chooses on null.
    if (c.failingCall) kernel().FailCall(c.failingCall, 1, STATUS_INSUFFICIENT_RESOURCES);

    EXPECT_EQ(harness.AddDevice(pdo), c.expected);
    EXPECT_EQ(harness.Filter(pdo), nullptr) << "nothing stays attached";
    EXPECT_EQ(kernel().LiveDevices(), 1u) << "only the physical device object is left";
    EXPECT_EQ(harness.Driver()->DeviceObject, nullptr);
    Names calls = kernel().CallNames();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "IoDeleteDevice"), c.createdAndDeleted ? 1 : 0);
    ExpectClean();
}

// Failing to open the driver key fails the whole AddDevice with the status of the open. That
// differs from failing to read the value, which the RateOverride table expects to be tolerated.
// CreateFails is the one row with nothing to delete.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterAddDeviceFailure,
    testing::Values(
        AddFailure{"CreateFails", "IoCreateDevice", RateKey(1), STATUS_INSUFFICIENT_RESOURCES, false},
        AddFailure{"AttachReturnsNull", "IoAttachDeviceToDeviceStack", RateKey(1), STATUS_DEVICE_REMOVED, true},
        AddFailure{"NoDriverKey", nullptr, DriverKey{DriverKey::Absent, 0, {}}, STATUS_OBJECT_NAME_NOT_FOUND, true},
        AddFailure{"DriverKeyDenied", nullptr, DriverKey{DriverKey::Failing, STATUS_ACCESS_DENIED, {}},
                   STATUS_ACCESS_DENIED, true},
        AddFailure{"OpenKeyFails", "IoOpenDeviceRegistryKey", RateKey(1), STATUS_INSUFFICIENT_RESOURCES, true}),
    [](const testing::TestParamInfo<AddFailure>& info) { return std::string(info.param.name); });

// With a null result from the attach there is no lower device to detach from, so the cleanup is
// IoDeleteDevice alone.
TEST(FilterAddDevice, AttachFailureNeverDetaches)
{
    simk::Harness harness;
    harness.Load();
    PDEVICE_OBJECT pdo = harness.AddPhysicalDevice();
    kernel().FailCall("IoAttachDeviceToDeviceStack", 1);
    ASSERT_EQ(harness.AddDevice(pdo), STATUS_DEVICE_REMOVED);
    // Comparing the full log also shows that the registry is not touched once the attach has
    // failed.
    EXPECT_EQ(kernel().CallNames(),
              (Names{"IoCreateDevice", "IoInitializeRemoveLockEx", "IoAttachDeviceToDeviceStack", "IoDeleteDevice"}));
}

// One content of the driver key, or one failure while reading it, and the interval the lower
// driver then sees. An expected 10 means that no override took effect.
struct OverrideCase {
    const char* name;
    DriverKey key;
    const char* failingCall;
    uint8_t expectedInterval;  // the endpoint's bInterval after the select-configuration (10 before)
};
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }


class RateOverride : public testing::TestWithParam<OverrideCase> {};

// The rate is not read from the extension but observed through its effect: one interrupt endpoint
// with interval 10 is sent through the filter. AddDevice has to succeed in all rows, including
// those where the read fails.
TEST_P(RateOverride, ComesFromTheDriverKeyAndNeverFailsTheDevice)
{
    const OverrideCase& c = GetParam();
    simk::Harness harness;
    harness.Load();
    PDEVICE_OBJECT pdo = harness.AddPhysicalDevice(c.key);
    if (c.failingCall) kernel().FailCall(c.failingCall, 1, STATUS_INSUFFICIENT_RESOURCES);
    ASSERT_EQ(harness.AddDevice(pdo), STATUS_SUCCESS);
    Bytes set = Config({Interface(0, 0, 1), Hid(), Endpoint(0x81, 0x03, 10)});
    EXPECT_EQ(harness.SelectConfiguration(pdo, set).bytes.at(33), c.expectedInterval);
    ExpectClean();
}

// The value's type is not checked, only its length: the string "8" starts with byte 0x38, so 56 is
// written. Data longer than four bytes is ignored, and an empty value leaves the rate at zero.
// Zero means no override, but that test covers all 32 bits while the write takes the low one:
// 0x100 is not zero, so the interval becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RateOverride,
    testing::Values(OverrideCase{"Absent", DriverKey{}, nullptr, 10},
                    OverrideCase{"Dword0", RateKey(0), nullptr, 10},
                    OverrideCase{"Dword8", RateKey(8), nullptr, 8},
                    OverrideCase{"Dword256WritesItsLowByte", RateKey(0x100), nullptr, 0},
                    OverrideCase{"DwordLowByteOnly", RateKey(0x12345602), nullptr, 2},
                    OverrideCase{"StringEightIs56", KeyWith(REG_SZ, {'8', 0, 0, 0}), nullptr, 0x38},
                    OverrideCase{"OneByteBinary", KeyWith(REG_BINARY, {5}), nullptr, 5},
                    OverrideCase{"ThreeByteBinary", KeyWith(REG_BINARY, {3, 0, 1}), nullptr, 3},
                    OverrideCase{"EmptyValue", KeyWith(REG_BINARY, {}), nullptr, 10},
                    OverrideCase{"QwordIgnored", KeyWith(REG_QWORD, {8, 0, 0, 0, 0, 0, 0, 0}), nullptr, 10},
                    OverrideCase{"LongerThanTheBufferIgnored", KeyWith(REG_BINARY, Bytes(16, 7)), nullptr, 10},
                    OverrideCase{"PoolExhausted", RateKey(8), "ExAllocatePool", 10},
                    OverrideCase{"QueryFails", RateKey(8), "ZwQueryValueKey", 10}),
    [](const testing::TestParamInfo<OverrideCase>& info) { return std::string(info.param.name); });

// Calls the helper directly, without loading the driver, because the rewrite shows only the low
// byte of the rate and could not reveal what happens to the other three.
TEST(ReadRegistryValue, FillsOnlyTheLowBytesAndRefusesLongData)
{
    simk::Harness harness;
    PDEVICE_OBJECT pdo = harness.AddPhysicalDevice(KeyWith(REG_BINARY, {0x05}));
    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceRegistryKey(pdo, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &key), STATUS_SUCCESS);
    // Lengths are in bytes and the first excludes the terminator: nine characters of two bytes are
    // 18, and 20 with the terminator.
    UNICODE_STRING name{18, 20, const_cast<PWSTR>(u"bInterval")};
    // The filler makes untouched bytes visible. One byte of data, 05, gives 0xAAAAAA05, so a
    // caller has to initialize its variable before the call if it wants a defined number from
    // short data.
    ULONG value = 0xAAAAAAAA;
    EXPECT_EQ(ReadRegistryValue(key, &name, &value, sizeof value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0xAAAAAA05u);

    // Replaces the content behind the handle that is still open. Eight bytes do not fit into the
    // four offered, and the helper must refuse them whole rather than copy the first four.
    kernel().SetDriverKey(pdo, KeyWith(REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}));
    value = 0x11111111;
    EXPECT_EQ(ReadRegistryValue(key, &name, &value, sizeof value), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(value, 0x11111111u) << "nothing copied";
    // The test opened this key itself, so it has to close it before ExpectClean counts open keys.
    ZwClose(key);
    ExpectClean();
}

// The rewrite: every case is a descriptor set; the expected set is the sent one with the
// listed offsets set to the listed values, every other byte unchanged.
struct RewriteCase {
    const char* name;
    Bytes set;
    // Zero switches the rewrite off. For other rates the low byte is what the table expects to
    // find written.
    uint32_t rate;
    // Offset in the set to the byte expected there. An empty map demands that the set arrive
    // unchanged.
    std::map<size_t, uint8_t> writes;
};
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }


class Rewrite : public testing::TestWithParam<RewriteCase> {};

// Builds the expected set by applying the listed writes to a copy, then compares whole sets, so a
// stray write anywhere fails as surely as a missing one.
TEST_P(Rewrite, ChangesOnlyTheIntervalsOfInterruptEndpoints)
{
    const RewriteCase& c = GetParam();
    Stack stack(RateKey(c.rate));
    simk::SelectResult seen = stack.harness.SelectConfiguration(stack.pdo, c.set);
    Bytes expected = c.set;
    // at() throws for an offset outside the set, so a wrong table entry fails the test instead of
    // writing past the vector.
    for (const auto& write : c.writes) expected.at(write.first) = write.second;
    EXPECT_TRUE(seen.reachedBelow);
    EXPECT_EQ(seen.bytes, expected);
    EXPECT_EQ(seen.status, STATUS_SUCCESS);
    ExpectClean();
}

// Offsets: configuration 0..8, interface 9..17, HID 18..26, first endpoint at 27 (bInterval 33).
const Bytes kBulkIsoInterrupt23 = Config({Interface(0, 0, 3, 0xFF), Endpoint(0x81, 0x02, 0), Endpoint(0x02, 0x01, 1),
                                          Endpoint(0x83, 0x23, 9)});
// Each interface takes 9 bytes and each endpoint 7, so the endpoints start at 18, 34 and 50 and
// their bInterval bytes lie 6 further, at 24, 40 and 56. The last one has attributes 0x07: only
// the low two bits give the transfer type, and 7 & 3 is 3, interrupt.
const Bytes kAlternates = Config({Interface(0, 0, 1), Endpoint(0x81, 0x03, 10), Interface(0, 1, 1),
                                  Endpoint(0x81, 0x03, 4), Interface(1, 0, 1), Endpoint(0x82, 0x07, 2)});

// wTotalLength is 9 + 9 + 9 + 7 + 3 = 37, while the last descriptor starts at 34 and would need to
// reach 41. The walk has to notice this before reading its attributes; the complete endpoint
// before it is still rewritten.
Bytes CutShortAtTheEnd()
{
    // The last endpoint's bmAttributes and bInterval lie past wTotalLength, and past the buffer.
    Bytes set = Config({Interface(0, 0, 1), Hid(), Endpoint(0x81, 0x03, 10), Bytes{7, 5, 0x82}});
    return set;
}

// Here the buffer is longer than the set claims to be, so an overrun would not fault but would
// show as a changed byte.
Bytes EndpointBeyondTotalLength()
{
    Bytes set = Config({Interface(0, 0, 1), Hid(), Endpoint(0x81, 0x03, 10)});
    // The endpoint occupies 27 to 33, but the set now ends after byte 30, which leaves its
    // bInterval outside. The high byte of the length is already zero and can stay.
    set[2] = 34 - 3;  // the endpoint is cut short; the buffer still holds all of it
    // A complete interrupt endpoint at 34, wholly past wTotalLength, which a walk bounded by the
    // buffer instead of the stated length would wrongly rewrite.
    Bytes tail = Endpoint(0x82, 0x03, 10);
    set.insert(set.end(), tail.begin(), tail.end());
    return set;
}

// A zero length gives the walk no way to advance, so it must stop there rather than loop. The
// endpoint with the zero length is still rewritten, at 18 + 6 = 24, while the second one's
// interval at 31 keeps its 10.
Bytes ZeroLengthEndpoint()
{
    Bytes set = Config({Interface(0, 0, 2), Endpoint(0x81, 0x03, 10), Endpoint(0x82, 0x03, 10)});
    set[18] = 0;  // first endpoint's bLength
    return set;
}

// Alternate settings are all rewritten because a select-configuration carries the full set,
// whichever alternate is chosen later. A fixture file that cannot be opened loads as an empty set,
// and the lookup of offset 33 then throws, so a missing file fails its row.
INSTANTIATE_TEST_SUITE_P(
    Table, Rewrite,
    testing::Values(
        RewriteCase{"InterruptIn", Config({Interface(0, 0, 1), Hid(), Endpoint(0x81, 0x03, 10)}), 1, {{33, 1}}},
        RewriteCase{"InterruptInAndOut",
                    Config({Interface(0, 0, 2), Hid(), Endpoint(0x81, 0x03, 10), Endpoint(0x01, 0x03, 10)}),
                    2,
                    {{33, 2}, {40, 2}}},
        RewriteCase{"BulkAndIsochronousLeftAlone", kBulkIsoInterrupt23, 1, {{38, 1}}},
        RewriteCase{"UnselectedAlternatesToo", kAlternates, 3, {{24, 3}, {40, 3}, {56, 3}}},
        RewriteCase{"OverrideZeroWritesNothing", kAlternates, 0, {}},
        RewriteCase{"Override256WritesZero", Config({Interface(0, 0, 1), Endpoint(0x81, 0x03, 10)}), 256, {{24, 0}}},
        RewriteCase{"ZeroLengthEndpointIsTheLast", ZeroLengthEndpoint(), 5, {{24, 5}}},
        RewriteCase{"CutShortAtTheEnd", CutShortAtTheEnd(), 4, {{33, 4}}},
        RewriteCase{"NothingBeyondTotalLength", EndpointBeyondTotalLength(), 4, {}},
        RewriteCase{"NoEndpoints", Config({Interface(0, 0, 0)}), 4, {}},
        RewriteCase{"MouseFixture", desc::Fixture("mouse.bin"), 1, {{33, 1}}},
        RewriteCase{"KeyboardFixture", desc::Fixture("keyboard.bin"), 1, {{33, 1}, {40, 1}}}),
    [](const testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

// Pins down how the walk resumes: after a hit, the next search starts right behind the endpoint
// found, not at the endpoint itself, which would find the same one again.
TEST(Rewrite, WalksTheSetWithTheLibraryRoutineFromTheConfigurationDescriptor)
{
    Stack stack(RateKey(1));
    Bytes set = Config({Interface(0, 0, 2), Endpoint(0x81, 0x03, 10), Endpoint(0x82, 0x03, 10)});
    stack.harness.SelectConfiguration(stack.pdo, set);
    std::vector<simk::Call> parses;
    for (const simk::Call& call : kernel().Calls())
        if (call.name == "USBD_ParseDescriptors") parses.push_back(call);
    // The endpoints lie at 18 and 25 and the set is 32 bytes long, so the third search starts
    // exactly at the end and finds nothing.
    ASSERT_EQ(parses.size(), 3u) << "two endpoints found, then none";
    // The first search starts at the configuration descriptor, which makes its address the base
    // for the other two offsets.
    const auto* first = static_cast<const uint8_t*>(parses[0].object);
    EXPECT_EQ(static_cast<const uint8_t*>(parses[1].object) - first, 18 + 7);
    EXPECT_EQ(static_cast<const uint8_t*>(parses[2].object) - first, 25 + 7);
}

// A null descriptor is how a client unconfigures a device, so it is a valid request that must be
// forwarded without being parsed, even with an override set.
TEST(Rewrite, NullConfigurationDescriptorGoesDownUnchanged)
{
    Stack stack(RateKey(1));
    // An empty set makes the harness send a null descriptor pointer, as the check on the URB seen
    // below confirms.
    simk::SelectResult seen = stack.harness.SelectConfiguration(stack.pdo, {});
    EXPECT_TRUE(seen.reachedBelow);
    EXPECT_EQ(seen.status, STATUS_SUCCESS);
    auto below = stack.harness.Below(stack.pdo);
    ASSERT_EQ(below.size(), 1u);
    auto* urb = static_cast<PURB>(below[0].argument1);
    EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, nullptr);
    Names calls = kernel().CallNames();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "USBD_ParseDescriptors"), 0);
}

// Requests that carry a descriptor set where a select-configuration URB would, but are not one.
struct OtherRequest {
    const char* name;
    UCHAR major;
    ULONG ioControlCode;
    USHORT urbFunction;
};
void PrintTo(const OtherRequest& c, std::ostream* os) { *os << c.name; }


// The filter may treat a request as a select-configuration only if major function, control code
// and URB function all match.
class NotASelectConfiguration : public testing::TestWithParam<OtherRequest> {};

TEST_P(NotASelectConfiguration, GoesDownUnchanged)
{
    const OtherRequest& c = GetParam();
    Stack stack(RateKey(1));
    Bytes set = Config({Interface(0, 0, 1), Endpoint(0x81, 0x03, 10)});
    // The URB points at this copy and the filter rewrites in place, so the untouched original is
    // what shows a write.
    Bytes sent = set;
    URB urb;
    std::memset(&urb, 0, sizeof urb);
    urb.UrbHeader.Function = c.urbFunction;
    urb.UrbSelectConfiguration.ConfigurationDescriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(sent.data());
    simk::SendResult result = stack.harness.Send(stack.pdo, c.major, 0, c.ioControlCode, &urb);
    EXPECT_TRUE(result.reachedBelow);
    EXPECT_EQ(sent, set);
    ExpectClean();
}

// Each row departs from a real select-configuration in one respect: the first two in the URB
// function, the third in the control code, the last in the major function.
INSTANTIATE_TEST_SUITE_P(
    Table, NotASelectConfiguration,
    testing::Values(
        OtherRequest{"GetDescriptorUrb", IRP_MJ_INTERNAL_DEVICE_CONTROL, IOCTL_INTERNAL_USB_SUBMIT_URB,
                     URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE},
        OtherRequest{"SelectInterfaceUrb", IRP_MJ_INTERNAL_DEVICE_CONTROL, IOCTL_INTERNAL_USB_SUBMIT_URB,
                     URB_FUNCTION_SELECT_INTERFACE},
        OtherRequest{"OtherInternalControlCode", IRP_MJ_INTERNAL_DEVICE_CONTROL, IOCTL_INTERNAL_USB_GET_PORT_STATUS,
                     URB_FUNCTION_SELECT_CONFIGURATION},
        OtherRequest{"DeviceControlNotInternal", IRP_MJ_DEVICE_CONTROL, IOCTL_INTERNAL_USB_SUBMIT_URB,
                     URB_FUNCTION_SELECT_CONFIGURATION}),
    [](const testing::TestParamInfo<OtherRequest>& info) { return std::string(info.param.name); });

// Forwarding: the lower driver sees the same parameters, and its status comes back.
struct ForwardCase {
    // One kind of request and the kernel routine that has to pass it down; power requests go
    // through PoCallDriver, the others through IofCallDriver.
    const char* name;
    UCHAR major;
    UCHAR minor;
    ULONG ioControlCode;
    const char* forwardedWith;
};
void PrintTo(const ForwardCase& c, std::ostream* os) { *os << c.name; }


// Nine requests combined with three lower statuses give 27 tests, so success, pending and failure
// are tried on each dispatch path.
class Forwarding : public testing::TestWithParam<std::tuple<ForwardCase, NTSTATUS>> {};

TEST_P(Forwarding, SameParametersBelowAndTheLowerStatusBack)
{
    const ForwardCase& c = std::get<0>(GetParam());
    const NTSTATUS lower = std::get<1>(GetParam());
    Stack stack(RateKey(1));
    stack.harness.SetLowerStatus(stack.pdo, lower, 77);
    // Only the address matters, as a recognizable pointer. It is no URB, so the filter must not
    // look behind Argument1 before it has checked the control code.
    int argument = 0;
    simk::SendResult result = stack.harness.Send(stack.pdo, c.major, c.minor, c.ioControlCode, &argument,
                                                 reinterpret_cast<PVOID>(0x1234));
    EXPECT_EQ(result.status, lower);
    // A pending request has not been completed when the send returns, so its information field has
    // no meaning yet and is left unchecked.
    EXPECT_EQ(result.completed, lower != STATUS_PENDING);
    if (result.completed) {
        EXPECT_EQ(result.information, 77u);
    }
    auto below = stack.harness.Below(stack.pdo);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].major, c.major);
    EXPECT_EQ(below[0].minor, c.minor);
    EXPECT_EQ(below[0].argument1, &argument);
    EXPECT_EQ(below[0].argument2, reinterpret_cast<PVOID>(0x1234));
    // Zero marks a row that carries no control code, where there is nothing to compare.
    if (c.ioControlCode) {
        EXPECT_EQ(below[0].ioControlCode, c.ioControlCode);
    }

    // The remove lock is held just while the request is handed down and is released when the lower
    // driver returns, even if that is with STATUS_PENDING. The log is narrowed to this IRP.
    Names expected = {"IoAcquireRemoveLockEx", c.forwardedWith, "IoReleaseRemoveLockEx"};
    // PoStartNextPowerIrp comes before the lock is taken, so it is called whether or not the
    // acquire succeeds.
    if (c.major == IRP_MJ_POWER) expected.insert(expected.begin(), "PoStartNextPowerIrp");
    EXPECT_EQ(kernel().CallNames(below[0].irp), expected);
    // Finishes what the lower driver left pending, so that no request is still open when the final
    // checks run.
    stack.harness.CompletePending(stack.pdo);
    ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Forwarding,
    testing::Combine(
        testing::Values(ForwardCase{"Create", IRP_MJ_CREATE, 0, 0, "IofCallDriver"},
                        ForwardCase{"Close", IRP_MJ_CLOSE, 0, 0, "IofCallDriver"},
                        ForwardCase{"Read", IRP_MJ_READ, 0, 0, "IofCallDriver"},
                        ForwardCase{"DeviceControl", IRP_MJ_DEVICE_CONTROL, 0, 0x00220000, "IofCallDriver"},
                        ForwardCase{"SystemControl", IRP_MJ_SYSTEM_CONTROL, 0, 0, "IofCallDriver"},
                        ForwardCase{"InternalOtherCode", IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, 0x00220013,
                                    "IofCallDriver"},
                        ForwardCase{"PnpStart", IRP_MJ_PNP, IRP_MN_START_DEVICE, 0, "IofCallDriver"},
                        ForwardCase{"PnpSurpriseRemoval", IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, 0, "IofCallDriver"},
                        ForwardCase{"PowerSet", IRP_MJ_POWER, IRP_MN_SET_POWER, 0, "PoCallDriver"}),
        testing::Values(STATUS_SUCCESS, STATUS_PENDING, STATUS_INVALID_DEVICE_REQUEST)),
    [](const testing::TestParamInfo<std::tuple<ForwardCase, NTSTATUS>>& info) {
        // gtest requires unique names made of letters, digits and underscores, so the status
        // becomes a suffix, as in ReadPending.
        NTSTATUS s = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) +
               (s == STATUS_SUCCESS ? "Success" : s == STATUS_PENDING ? "Pending" : "Failure");
    });

// Takes the filter through its whole end of life: surprise removal, removal, then unloading the
// driver.
TEST(Removal, ForwardsThenDetachesAndDeletesAndTheDriverUnloads)
{
    Stack stack(RateKey(1));
    PDEVICE_OBJECT filter = stack.harness.Filter(stack.pdo);
    // Surprise removal changes nothing in the filter: it stays until the remove request.
    EXPECT_EQ(stack.harness.Send(stack.pdo, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL).status, STATUS_SUCCESS);
    ASSERT_EQ(stack.harness.Filter(stack.pdo), filter);
    // Forgets the surprise removal, so the log compared below holds the remove request alone.
    kernel().ClearCalls();

    stack.harness.SetLowerStatus(stack.pdo, STATUS_SUCCESS);
    simk::SendResult removed = stack.harness.Remove(stack.pdo);
    EXPECT_EQ(removed.status, STATUS_SUCCESS);
    EXPECT_TRUE(removed.reachedBelow);
    // The filter first waits for other lock holders to finish, because they may still use the
    // lower device. It detaches only after the remove request has been passed down, and deletes
    // its device last, since the extension holds the lower pointer and the lock.
    EXPECT_EQ(kernel().CallNames(), (Names{"IoAcquireRemoveLockEx", "IoReleaseRemoveLockAndWaitEx", "IofCallDriver",
                                           "IoDetachDevice", "IoDeleteDevice"}));
    EXPECT_EQ(stack.harness.Filter(stack.pdo), nullptr);
    EXPECT_EQ(kernel().LiveDevices(), 1u);
    EXPECT_TRUE(stack.harness.Unload());
    ExpectClean();
}

// Requests that reach the filter once the remove request has marked the lock removed; sent
// from below while the remove request is there, so no thread is needed.
struct LateRequest {
    const char* name;
    UCHAR major;
    UCHAR minor;
    // The calls expected for the late request alone; the test places them between the forwarding
    // of the remove request and the detach.
    Names calls;
};
void PrintTo(const LateRequest& c, std::ostream* os) { *os << c.name; }

class AfterRemovalBegins : public testing::TestWithParam<LateRequest> {};

// Sends a second request from inside the lower driver's handling of the remove request, the moment
// when the lock is already marked removed but the filter is still attached.
TEST_P(AfterRemovalBegins, IsFailedWithTheLockStatusAndNotForwarded)
{
    const LateRequest& c = GetParam();
    Stack stack(RateKey(1));
    simk::SendResult late{};
    bool sent = false;
    stack.harness.SetLowerHook(stack.pdo, [&](const simk::SeenRequest& request) {
        // The hook sees whatever reaches the lower driver, so it acts on the remove request alone;
        // a late request forwarded by mistake would otherwise trigger another send from here.
        if (request.major != IRP_MJ_PNP || request.minor != IRP_MN_REMOVE_DEVICE) return;
        late = stack.harness.Send(stack.pdo, c.major, c.minor);
        sent = true;
    });
    EXPECT_EQ(stack.harness.Remove(stack.pdo).status, STATUS_SUCCESS);
    // Without this check, a hook that did not run would leave the zeroed result to be judged as if
    // a request had been sent.
    ASSERT_TRUE(sent);
    // This is the status IoAcquireRemoveLockEx returns once removal has begun. The filter has to
    // both return it and complete the IRP with it.
    EXPECT_EQ(late.status, STATUS_DELETE_PENDING);
    EXPECT_TRUE(late.completed);
    EXPECT_EQ(late.completionStatus, STATUS_DELETE_PENDING);
    EXPECT_EQ(late.information, 0u) << "the filter sets information 0";
    EXPECT_FALSE(late.reachedBelow);

    // No IoReleaseRemoveLockEx is expected for the late request: a failed acquire takes no hold,
    // and releasing one would unbalance the lock.
    Names expected = {"IoAcquireRemoveLockEx", "IoReleaseRemoveLockAndWaitEx", "IofCallDriver"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.insert(expected.end(), {"IoDetachDevice", "IoDeleteDevice"});
    EXPECT_EQ(kernel().CallNames(), expected);
    EXPECT_EQ(ArgsOf("IofCompleteRequest"), (Args{IO_NO_INCREMENT}));
    ExpectClean();
}

// The power row still expects PoStartNextPowerIrp, and first: a power request that is failed must
// release the next one as well, or later power requests would stay queued.
INSTANTIATE_TEST_SUITE_P(
    Table, AfterRemovalBegins,
    testing::Values(
        LateRequest{"Create", IRP_MJ_CREATE, 0, {"IoAcquireRemoveLockEx", "IofCompleteRequest"}},
        LateRequest{"InternalDeviceControl", IRP_MJ_INTERNAL_DEVICE_CONTROL, 0,
                    {"IoAcquireRemoveLockEx", "IofCompleteRequest"}},
        LateRequest{"PowerStartsTheNextPowerIrpFirst", IRP_MJ_POWER, IRP_MN_SET_POWER,
                    {"PoStartNextPowerIrp", "IoAcquireRemoveLockEx", "IofCompleteRequest"}},
        LateRequest{"Pnp", IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, {"IoAcquireRemoveLockEx", "IofCompleteRequest"}}),
    [](const testing::TestParamInfo<LateRequest>& info) { return std::string(info.param.name); });

// The lower driver's failure is handed back, but it does not stop the cleanup: the filter is
// detached and deleted regardless of the status.
TEST(Removal, RemoveRequestKeepsTheLowerStatusEvenAFailure)
{
    Stack stack(RateKey(1));
    stack.harness.SetLowerStatus(stack.pdo, STATUS_UNSUCCESSFUL);
    simk::SendResult removed = stack.harness.Remove(stack.pdo);
    EXPECT_EQ(removed.status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(kernel().LiveDevices(), 1u) << "the filter is gone all the same";
    ExpectClean();
}

}  // namespace

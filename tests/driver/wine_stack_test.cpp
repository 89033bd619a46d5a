// The real lentrix.sys on device stacks in Wine's kernel. Our test bus driver (winebus/)
// enumerates fake USB devices; Wine's Plug and Play installs lentrix from an INF as their
// service, so its FilterAddDevice attaches directly above each physical device object and reads
// the device's driver key as Wine's registry holds it. The bus then plays the function driver
// above the filter and records what reaches the bottom.
//
// Why lentrix is the devices' service rather than a lower filter below another driver: Wine 8's
// Plug and Play loads no driver named in LowerFilters, loads a device's service only through an
// INF install, and cannot find a driver object by name (ObReferenceObjectByName on
// \Driver\<service> is not implemented), so a harness could not call the AddDevice routine
// itself either. As the only driver above the physical device object the filter sits exactly
// where a lower filter sits.
#include <windows.h>
#include <winioctl.h>
#include <setupapi.h>
#include <devguid.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "descriptors.h"
#include "winebus/testbus.h"

#include "wine_support.h"

namespace {

using winetest::StateOf;
using winetest::WaitForState;

using desc::Bytes;

const char kBusService[] = "lentrix_testbus";
const char kFilterService[] = "lentrix_stack";
const wchar_t kFilterDriver[] = L"\\Driver\\lentrix_stack";
const char kInfName[] = "lentrix_testbus.inf";

// What each fake device's driver key holds, as the INF writes it, and the byte it must become.
struct DeviceCase {
    const char* name;
    const char* value;  // an AddReg line, or null for no "bInterval" value
    int interval;       // the rewritten bInterval, or -1 for no rewrite
};
const DeviceCase kDevices[TESTBUS_DEVICES] = {
    {"Rate1", "HKR,,bInterval,0x00010001,1", 1},
    {"NoValue", nullptr, -1},
    {"Rate8", "HKR,,bInterval,0x00010001,8", 8},
    {"StringEight", "HKR,,bInterval,0x00000000,\"8\"", 0x38},  // its 4 bytes: '8' and the null
    {"OneByteBinary", "HKR,,bInterval,0x00000001,05", 5},
    {"QwordIgnored", "HKR,,bInterval,0x000B0001,08,00,00,00,00,00,00,00", -1},
    {"LongBinaryIgnored", "HKR,,bInterval,0x00000001,07,07,07,07,07,07,07,07,07,07,07,07,07,07,07,07", -1},
};
enum { kRate1, kNoValue, kRate8, kStringEight, kOneByte, kQword, kLongBinary };

const char* const kFixtures[] = {"mouse.bin", "keyboard.bin", "gamepad.bin", "gaming_keyboard.bin",
                                 "highspeed_alternates.bin"};

std::string ModuleDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\'));
}

std::string InfPath()
{
    char windows[MAX_PATH];
    UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows, n) + "\\inf\\" + kInfName;
}

// The set with every interrupt endpoint's bInterval (offset 6) set to the value.
Bytes WithIntervals(Bytes set, uint8_t interval)
{
    size_t total = set.size() >= 4 ? size_t(set[2] | set[3] << 8) : 0;
    for (size_t at = 0; at + 2 <= total && at + 2 <= set.size() && set[at] != 0; at += set[at]) {
        if (set[at + 1] == 5 && at + 7 <= total && (set[at + 3] & 3) == 3) set[at + 6] = interval;
    }
    return set;
}

struct ServiceHandle {
    SC_HANDLE handle;
    explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
    ~ServiceHandle()
    {
        if (handle) CloseServiceHandle(handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
};

struct DevInfo {
    HDEVINFO handle;
    explicit DevInfo(HDEVINFO h) : handle(h) {}
    ~DevInfo()
    {
        if (handle != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(handle);
    }
    DevInfo(const DevInfo&) = delete;
    DevInfo& operator=(const DevInfo&) = delete;
};

void DeleteServiceNamed(SC_HANDLE manager, const char* name)
{
    ServiceHandle service(OpenServiceA(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service.handle) return;
    SERVICE_STATUS status = {};
    if (StateOf(service.handle) != SERVICE_STOPPED && ControlService(service.handle, SERVICE_CONTROL_STOP, &status))
        WaitForState(service.handle, SERVICE_STOPPED);
    DeleteService(service.handle);
}

// Removes our devnodes: the bus's root device and the fake USB devices.
void RemoveDevices()
{
    DevInfo all(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES));
    SP_DEVINFO_DATA data = {sizeof data, {}, 0, 0};
    for (DWORD i = 0; SetupDiEnumDeviceInfo(all.handle, i, &data); ++i) {
        char id[200];
        if (!SetupDiGetDeviceInstanceIdA(all.handle, &data, id, sizeof id, nullptr)) continue;
        if (std::strstr(id, "LENTRIX_TESTBUS") || std::strstr(id, "VID_1209&PID_7A1"))
            SetupDiCallClassInstaller(DIF_REMOVE, all.handle, &data);
    }
}

void CleanUp()
{
    RemoveDevices();
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (manager.handle) {
        DeleteServiceNamed(manager.handle, kBusService);
        DeleteServiceNamed(manager.handle, kFilterService);
    }
    DeleteFileA(InfPath().c_str());
}

// Device n matches model n; its install section writes its driver key and makes lentrix its service.
std::string Inf(const std::string& sys)
{
    std::string inf =
        "[Version]\r\nSignature=\"$WINDOWS NT$\"\r\nClass=USB\r\n"
        "ClassGuid={36FC9E60-C465-11CF-8056-444553540000}\r\nProvider=lentrix tests\r\n\r\n"
        "[Manufacturer]\r\nlentrix tests=Models,NTamd64\r\n\r\n[Models.NTamd64]\r\n";
    for (int i = 0; i < TESTBUS_DEVICES; ++i)
        inf += "\"lentrix test device " + std::to_string(i) + "\"=Device" + std::to_string(i) +
               ",USB\\VID_1209&PID_7A1" + std::to_string(i) + "\r\n";
    for (int i = 0; i < TESTBUS_DEVICES; ++i) {
        std::string section = "Device" + std::to_string(i);
        inf += "\r\n[" + section + "]\r\n";
        if (kDevices[i].value) inf += "AddReg=" + section + ".AddReg\r\n\r\n[" + section + ".AddReg]\r\n" + kDevices[i].value + "\r\n";
        inf += "\r\n[" + section + ".Services]\r\nAddService=" + kFilterService + ",0x00000002,Service\r\n";
    }
    inf += "\r\n[Service]\r\nServiceType=1\r\nStartType=3\r\nErrorControl=0\r\nServiceBinary=" + sys + "\r\n";
    return inf;
}

class Bus {
public:
    bool Open()
    {
        for (int i = 0; i < 100 && handle_ == INVALID_HANDLE_VALUE; ++i) {
            handle_ = CreateFileA(LENTRIX_TESTBUS_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
            if (handle_ == INVALID_HANDLE_VALUE) Sleep(50);
        }
        return handle_ != INVALID_HANDLE_VALUE;
    }
    void Close()
    {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    ~Bus() { Close(); }

    template <typename In, typename Out>
    bool Call(DWORD code, const In* in, Out* out)
    {
        DWORD got = 0;
        return DeviceIoControl(handle_, code, const_cast<In*>(in), in ? sizeof(In) : 0, out, out ? sizeof(Out) : 0,
                               &got, nullptr) &&
               got == (out ? sizeof(Out) : 0);
    }

    TESTBUS_STATE_OUT State()
    {
        TESTBUS_STATE_OUT state = {};
        Call<int>(IOCTL_TESTBUS_STATE, nullptr, &state);
        return state;
    }
    std::vector<TESTBUS_RECORD> Records(ULONG device)
    {
        static TESTBUS_RECORDS all;
        std::vector<TESTBUS_RECORD> mine;
        if (!Call<int>(IOCTL_TESTBUS_RECORDS, nullptr, &all)) return mine;
        EXPECT_EQ(all.Dropped, 0u) << "more requests reached the bottom than the bus keeps";
        for (ULONG i = 0; i < all.Count; ++i)
            if (all.Records[i].Device == device) mine.push_back(all.Records[i]);
        return mine;
    }
    bool Clear() { return Call<int, int>(IOCTL_TESTBUS_CLEAR, nullptr, nullptr); }

    TESTBUS_SEND_OUT Send(ULONG device, UCHAR major, UCHAR minor, UCHAR kind = TESTBUS_PLAIN, ULONG ioControlCode = 0,
                          ULONG urbFunction = 0, const Bytes& set = {})
    {
        static TESTBUS_SEND_IN in;
        std::memset(&in, 0, sizeof in);
        in.Device = device;
        in.Major = major;
        in.Minor = minor;
        in.Kind = kind;
        in.IoControlCode = ioControlCode;
        in.UrbFunction = urbFunction;
        in.SetLength = ULONG(set.size());
        std::memcpy(in.Set, set.data(), set.size());
        TESTBUS_SEND_OUT out = {};
        out.Status = -1;
        EXPECT_TRUE(Call(IOCTL_TESTBUS_SEND, &in, &out)) << "error " << GetLastError();
        return out;
    }
    TESTBUS_SEND_OUT SelectConfiguration(ULONG device, const Bytes& set)
    {
        return Send(device, IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, TESTBUS_URB, kSubmitUrb, kSelectConfiguration, set);
    }

    static constexpr ULONG kSubmitUrb = 0x220003;
    static constexpr ULONG kSelectConfiguration = 0x0000;
    static constexpr ULONG kGetDescriptor = 0x000B;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

std::wstring Wide(const WCHAR* text) { return std::wstring(text, text + wcslen(text)); }

// One bus for the whole suite; the tests run in the order written (the removal tests last), each
// on the device whose driver key it needs.
class LentrixOnWineStack : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char* sys = std::getenv("LENTRIX_SYS");
        if (!sys) {
            setup_ = "LENTRIX_SYS names the built lentrix.sys";
            return;
        }
        CleanUp();
        std::ofstream(InfPath(), std::ios::binary) << Inf(sys);

        ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        std::string busImage = ModuleDir() + "\\winebus\\lentrix_testbus.sys";
        ServiceHandle service(CreateServiceA(manager.handle, kBusService, kBusService, SERVICE_ALL_ACCESS,
                                             SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                             busImage.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        if (!service.handle) {
            setup_ = "CreateService of the bus: error " + std::to_string(GetLastError());
            return;
        }
        // A root device whose service is the bus: Wine starts it when the service loads.
        DevInfo set(SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_SYSTEM, nullptr));
        SP_DEVINFO_DATA data = {sizeof data, {}, 0, 0};
        static const char hardwareId[] = "root\\lentrix_testbus\0";
        if (!SetupDiCreateDeviceInfoA(set.handle, "LENTRIX_TESTBUS", &GUID_DEVCLASS_SYSTEM, nullptr, nullptr,
                                      DICD_GENERATE_ID, &data) ||
            !SetupDiSetDeviceRegistryPropertyA(set.handle, &data, SPDRP_HARDWAREID, (const BYTE*)hardwareId,
                                               sizeof hardwareId) ||
            !SetupDiSetDeviceRegistryPropertyA(set.handle, &data, SPDRP_SERVICE, (const BYTE*)kBusService,
                                               sizeof kBusService) ||
            !SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.handle, &data)) {
            setup_ = "the bus's root device: error " + std::to_string(GetLastError());
            return;
        }
        if (!StartServiceA(service.handle, 0, nullptr)) {
            setup_ = "StartService of the bus: error " + std::to_string(GetLastError());
            return;
        }
        if (!bus_.Open()) {
            setup_ = "the bus's control device does not open";
            return;
        }
        for (int i = 0; i < 200; ++i) {
            TESTBUS_STATE_OUT state = bus_.State();
            bool all = true;
            for (const TESTBUS_DEVICE_STATE& device : state.Devices) all &= device.Attached && device.Started;
            if (all) break;
            Sleep(50);
        }
    }

    static void TearDownTestSuite()
    {
        bus_.Close();
        CleanUp();
    }

    void SetUp() override
    {
        ASSERT_EQ(setup_, "");
        ASSERT_TRUE(bus_.Clear());
    }

    static std::string setup_;
    static Bus bus_;
};

std::string LentrixOnWineStack::setup_;
Bus LentrixOnWineStack::bus_;

TEST_F(LentrixOnWineStack, PlugAndPlayPutsTheFilterDirectlyAboveEachDeviceAndStartsItThroughIt)
{
    TESTBUS_STATE_OUT state = bus_.State();
    EXPECT_TRUE(state.BusStarted);
    for (int i = 0; i < TESTBUS_DEVICES; ++i) {
        const TESTBUS_DEVICE_STATE& device = state.Devices[i];
        EXPECT_TRUE(device.Enumerated) << kDevices[i].name;
        EXPECT_TRUE(device.Attached) << kDevices[i].name;
        EXPECT_EQ(Wide(device.DriverAbove), std::wstring(kFilterDriver)) << kDevices[i].name;
        EXPECT_TRUE(device.Started) << kDevices[i].name << ": Wine's start request reached the bottom through the filter";
        // An unknown type; the characteristics and the I/O and power flags come from below.
        EXPECT_EQ(device.AboveType, 0x22u) << kDevices[i].name;
        EXPECT_EQ(device.Characteristics, 0x101u) << "secure open, removable media";
        EXPECT_EQ(device.AboveCharacteristics, device.Characteristics) << kDevices[i].name;
        const ULONG copied = 0x0004 | 0x0010 | 0x2000;  // buffered, direct, power-pagable
        const ULONG inrush = 0x4000, initializing = 0x0080;
        EXPECT_EQ(device.Flags & (copied | inrush), copied | inrush) << "the bottom device has all four";
        EXPECT_EQ(device.AboveFlags & (copied | inrush | initializing), copied)
            << kDevices[i].name << ": the three copied, not in-rush, no longer initializing";
        EXPECT_EQ(device.AboveStackSize, device.StackSize + 1) << kDevices[i].name;
    }
}

// The request as the bottom device got it, found by the send it came from. The pointer is into
// the list, so the list must outlive it: a temporary one is refused.
const TESTBUS_RECORD* Below(const std::vector<TESTBUS_RECORD>& records, ULONG serial)
{
    for (const TESTBUS_RECORD& record : records)
        if (record.Serial == serial) return &record;
    return nullptr;
}
const TESTBUS_RECORD* Below(std::vector<TESTBUS_RECORD>&&, ULONG) = delete;

Bytes SetOf(const TESTBUS_RECORD& record) { return Bytes(record.Set, record.Set + record.SetLength); }

TEST_F(LentrixOnWineStack, SelectConfigurationArrivesWithEveryInterruptIntervalRewrittenAndNothingElse)
{
    for (int device : {kRate1, kRate8, kStringEight, kOneByte}) {
        for (const char* fixture : kFixtures) {
            SCOPED_TRACE(std::string(kDevices[device].name) + " " + fixture);
            Bytes set = desc::Fixture(fixture);
            ASSERT_GT(set.size(), 9u);
            ASSERT_NE(WithIntervals(set, 0xEE), set) << "the fixture has an interrupt endpoint";
            Bytes expected = WithIntervals(set, uint8_t(kDevices[device].interval));

            TESTBUS_SEND_OUT sent = bus_.SelectConfiguration(device, set);
            EXPECT_EQ(sent.Status, 0) << "the bottom device's status";
            EXPECT_TRUE(sent.Completed);
            EXPECT_EQ(sent.Information, ULONG64(TESTBUS_BELOW_INFORMATION));
            std::vector<TESTBUS_RECORD> records = bus_.Records(device);
            const TESTBUS_RECORD* below = Below(records, sent.Serial);
            ASSERT_NE(below, nullptr) << "the request reached the bottom";
            EXPECT_EQ(below->UrbFunction, Bus::kSelectConfiguration);
            EXPECT_EQ(SetOf(*below), expected);
            EXPECT_EQ(Bytes(sent.SetAfter, sent.SetAfter + set.size()), expected) << "rewritten in the sender's buffer";
        }
    }
}

// No value, or one of more than four bytes: no override, so nothing is rewritten.
TEST_F(LentrixOnWineStack, NoUsableValueInTheDriverKeyMeansNoChange)
{
    for (int device : {kNoValue, kQword, kLongBinary}) {
        for (const char* fixture : kFixtures) {
            SCOPED_TRACE(std::string(kDevices[device].name) + " " + fixture);
            Bytes set = desc::Fixture(fixture);
            TESTBUS_SEND_OUT sent = bus_.SelectConfiguration(device, set);
            EXPECT_EQ(sent.Status, 0);
            std::vector<TESTBUS_RECORD> records = bus_.Records(device);
            const TESTBUS_RECORD* below = Below(records, sent.Serial);
            ASSERT_NE(below, nullptr);
            EXPECT_EQ(SetOf(*below), set);
        }
    }
}

// Sets at the edges of the USB library's search, which here is Wine's: the listed offsets take
// the override, every other byte stays.
struct EdgeSet {
    const char* name;
    Bytes set;
    std::vector<size_t> rewritten;
};

Bytes ZeroLengthEndpointFirst()
{
    Bytes set = desc::Config({desc::Interface(0, 0, 2), desc::Endpoint(0x81, 0x03, 10), desc::Endpoint(0x82, 0x03, 10)});
    set[18] = 0;  // the first endpoint's bLength: it is the last one looked at
    return set;
}

Bytes EndpointCutShortAtTheEnd()
{
    return desc::Config({desc::Interface(0, 0, 1), desc::Hid(), desc::Endpoint(0x81, 0x03, 10), Bytes{7, 5, 0x82, 0x03}});
}

Bytes EndpointBeyondTotalLength()
{
    Bytes set = desc::Config({desc::Interface(0, 0, 1), desc::Hid(), desc::Endpoint(0x81, 0x03, 10)});
    set[2] = 34 - 3;  // wTotalLength cuts the endpoint short; the buffer still holds all of it
    Bytes tail = desc::Endpoint(0x82, 0x03, 10);
    set.insert(set.end(), tail.begin(), tail.end());
    return set;
}

TEST_F(LentrixOnWineStack, EdgesOfTheDescriptorSearchRewriteOnlyWhatLiesInsideTheSet)
{
    const EdgeSet cases[] = {
        {"ZeroLengthEndpointIsTheLast", ZeroLengthEndpointFirst(), {24}},
        {"CutShortAtTheEnd", EndpointCutShortAtTheEnd(), {33}},
        {"NothingBeyondTotalLength", EndpointBeyondTotalLength(), {}},
        {"BulkIsochronousAndInterruptWithOtherBits",
         desc::Config({desc::Interface(0, 0, 3, 0xFF), desc::Endpoint(0x81, 0x02, 0), desc::Endpoint(0x02, 0x01, 1),
                       desc::Endpoint(0x83, 0x23, 9)}),
         {38}},
    };
    for (const EdgeSet& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected = c.set;
        for (size_t at : c.rewritten) expected.at(at) = 1;
        TESTBUS_SEND_OUT sent = bus_.SelectConfiguration(kRate1, c.set);
        EXPECT_EQ(sent.Status, 0);
        std::vector<TESTBUS_RECORD> records = bus_.Records(kRate1);
        const TESTBUS_RECORD* below = Below(records, sent.Serial);
        ASSERT_NE(below, nullptr);
        EXPECT_EQ(SetOf(*below), expected);
    }
}

struct OtherRequest {
    const char* name;
    UCHAR major;
    UCHAR minor;
    UCHAR kind;
    ULONG ioControlCode;
    ULONG urbFunction;
};

// Every request but a select-configuration URB goes down as it was sent, and comes back with the
// bottom device's status and information; a set that is not being selected keeps its bytes.
TEST_F(LentrixOnWineStack, OtherRequestsAndPowerRequestsPassUnchanged)
{
    const OtherRequest requests[] = {
        {"Create", IRP_MJ_CREATE, 0, TESTBUS_PLAIN, 0, 0},
        {"Read", IRP_MJ_READ, 0, TESTBUS_PLAIN, 0, 0},
        {"Write", IRP_MJ_WRITE, 0, TESTBUS_PLAIN, 0, 0},
        {"DeviceControl", IRP_MJ_DEVICE_CONTROL, 0, TESTBUS_PLAIN, 0x00220000, 0},
        {"SystemControl", IRP_MJ_SYSTEM_CONTROL, 0, TESTBUS_PLAIN, 0, 0},
        {"Cleanup", IRP_MJ_CLEANUP, 0, TESTBUS_PLAIN, 0, 0},
        {"Close", IRP_MJ_CLOSE, 0, TESTBUS_PLAIN, 0, 0},
        {"GetDescriptorUrb", IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, TESTBUS_URB, Bus::kSubmitUrb, Bus::kGetDescriptor},
        {"SelectConfigurationOfNoSet", IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, TESTBUS_URB_NO_SET, Bus::kSubmitUrb,
         Bus::kSelectConfiguration},
        {"OtherInternalControlCode", IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, TESTBUS_URB, 0x220013,
         Bus::kSelectConfiguration},
        {"PowerSet", IRP_MJ_POWER, IRP_MN_SET_POWER, TESTBUS_PLAIN, 0, 0},
        {"PowerQuery", IRP_MJ_POWER, IRP_MN_QUERY_POWER, TESTBUS_PLAIN, 0, 0},
        {"PnpQueryCapabilities", IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, TESTBUS_PLAIN, 0, 0},
        {"PnpQueryRemove", IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE, TESTBUS_PLAIN, 0, 0},
        {"PnpCancelRemove", IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE, TESTBUS_PLAIN, 0, 0},
        {"PnpSurpriseRemoval", IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, TESTBUS_PLAIN, 0, 0},
    };
    const Bytes set = desc::Fixture("mouse.bin");
    for (const OtherRequest& r : requests) {
        SCOPED_TRACE(r.name);
        TESTBUS_SEND_OUT sent = bus_.Send(kRate8, r.major, r.minor, r.kind, r.ioControlCode, r.urbFunction, set);
        EXPECT_EQ(sent.Status, 0);
        EXPECT_TRUE(sent.Completed);
        EXPECT_EQ(sent.CompletionStatus, 0);
        EXPECT_EQ(sent.Information, ULONG64(TESTBUS_BELOW_INFORMATION));
        std::vector<TESTBUS_RECORD> records = bus_.Records(kRate8);
        const TESTBUS_RECORD* below = Below(records, sent.Serial);
        ASSERT_NE(below, nullptr) << "the request reached the bottom";
        EXPECT_EQ(below->Major, r.major);
        EXPECT_EQ(below->Minor, r.minor);
        EXPECT_EQ(below->Argument1, sent.Argument1);
        EXPECT_EQ(below->Argument2, sent.Argument2);
        if (r.major == IRP_MJ_DEVICE_CONTROL || r.major == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
            EXPECT_EQ(below->IoControlCode, r.ioControlCode);
        }
        // The filter skipped its own stack location, so the bottom uses the one the sender
        // filled, and left the status block as the sender set it.
        EXPECT_EQ(below->CurrentLocation, below->StackCount);
        EXPECT_EQ(below->StatusAtArrival, r.major == IRP_MJ_PNP ? LONG(0xC00000BB) : 0) << "as sent";
        EXPECT_EQ(below->InformationAtArrival, ULONG64(TESTBUS_LEFT_ABOVE));
        EXPECT_EQ(Bytes(sent.SetAfter, sent.SetAfter + set.size()), set) << "the set's bytes are untouched";
    }
    EXPECT_TRUE(bus_.State().Devices[kRate8].Attached) << "surprise removal leaves the filter in place";
}

TEST_F(LentrixOnWineStack, RemovalWaitsForAHeldRequestFailsLateOnesThenDetachesAndDeletes)
{
    TESTBUS_DEVICE_IN in = {kRate8};
    TESTBUS_REMOVAL_OUT out = {};
    ASSERT_TRUE(bus_.Call(IOCTL_TESTBUS_REMOVE_WHILE_HELD, &in, &out)) << "error " << GetLastError();
    ASSERT_TRUE(out.HeldArrived) << "a read was held at the bottom";
    EXPECT_TRUE(out.LockMarkedRemoved) << "the remove request marked the filter's remove lock removed";
    EXPECT_FALSE(out.RemoveBelowWhileHeld) << "the remove request waited for the held read";
    for (const TESTBUS_LATE& late : out.Late) {
        SCOPED_TRACE("late major " + std::to_string(late.Major));
        EXPECT_EQ(late.Status, LONG(0xC0000056)) << "STATUS_DELETE_PENDING";
        EXPECT_TRUE(late.Completed);
        EXPECT_EQ(late.CompletionStatus, LONG(0xC0000056));
        EXPECT_EQ(late.Information, 0u);
        EXPECT_FALSE(late.ReachedBelow);
    }
    ASSERT_TRUE(out.Finished) << "both senders returned once the read was let go";
    EXPECT_EQ(out.HeldStatus, 0);
    EXPECT_EQ(out.RemoveStatus, 0);
    EXPECT_TRUE(out.RemoveReachedBelow);
    EXPECT_FALSE(out.AttachedAfter) << "the filter detached";
    EXPECT_EQ(out.DriverDevicesAfter + 1, out.DriverDevicesBefore) << "the filter device was deleted";

    // The remove request reached the bottom after the held read, and nothing of the late ones did.
    std::vector<TESTBUS_RECORD> records = bus_.Records(kRate8);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Major, IRP_MJ_READ);
    EXPECT_EQ(records[1].Major, IRP_MJ_PNP);
    EXPECT_EQ(records[1].Minor, IRP_MN_REMOVE_DEVICE);
}

// Wine's own removal of the bus's devices goes down through the filters still there, and the
// bus deletes its devices. Wine does not unload a driver its Plug and Play loaded when the last
// device goes, nor stop it alone (it hosts it with the bus): the two stop together.
TEST_F(LentrixOnWineStack, PlugAndPlayRemovalGoesThroughTheFiltersAndTheDriverStopsWithTheBus)
{
    TESTBUS_STATE_OUT before = bus_.State();
    RemoveDevices();
    TESTBUS_STATE_OUT after = bus_.State();
    for (int device = 0; device < TESTBUS_DEVICES; ++device) {
        SCOPED_TRACE(kDevices[device].name);
        EXPECT_FALSE(after.Devices[device].Created) << "the bus deleted its device";
        if (!before.Devices[device].Attached) continue;
        bool removed = false;
        for (const TESTBUS_RECORD& record : bus_.Records(device))
            removed |= record.Major == IRP_MJ_PNP && record.Minor == IRP_MN_REMOVE_DEVICE && record.Serial == 0;
        EXPECT_TRUE(removed) << "Wine's remove request reached the bottom through the filter";
    }
    bus_.Close();

    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ServiceHandle filter(OpenServiceA(manager.handle, kFilterService, SERVICE_QUERY_STATUS));
    ServiceHandle bus(OpenServiceA(manager.handle, kBusService, SERVICE_STOP | SERVICE_QUERY_STATUS));
    ASSERT_NE(filter.handle, nullptr) << "Plug and Play installed the service from the INF";
    ASSERT_NE(bus.handle, nullptr);
    EXPECT_EQ(StateOf(filter.handle), DWORD(SERVICE_RUNNING));
    SERVICE_STATUS status = {};
    ASSERT_TRUE(ControlService(bus.handle, SERVICE_CONTROL_STOP, &status)) << "error " << GetLastError();
    EXPECT_EQ(WaitForState(bus.handle, SERVICE_STOPPED), DWORD(SERVICE_STOPPED));
    EXPECT_EQ(WaitForState(filter.handle, SERVICE_STOPPED), DWORD(SERVICE_STOPPED)) << "the driver was unloaded";
}

}  // namespace

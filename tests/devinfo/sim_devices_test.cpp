// The simulated PC keeps the platform's buffer, size and error conventions.
#include "fixture.h"

namespace {

// Calls the platform functions directly, with TDevice records serving mainly to reach a device,
// and checks results, reported sizes and error codes. A refused call is often followed by the
// corrected one, which shows that the changed argument caused the refusal. The last error must be
// read straight after its call, before another call can replace it. Sets and registry keys are
// tested first, then hub requests sent as raw codes and byte blocks through an opened hub
// interface, then absent devices and interface details.
TEST_F(DevInfoTest, PropertyBufferConventions)
{
    TDevice& d = Device(kMouse);
    BYTE small[4];
    DWORD type = 0, required = 0;
    EXPECT_FALSE(os::SetupDiGetDeviceRegistryPropertyA(enumSet, &d.DevInfoData, SPDRP_DEVICEDESC, &type, small, 4, &required));
    EXPECT_EQ(os::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(required, sizeof("USB Input Device"));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_FALSE(os::SetupDiGetDeviceRegistryPropertyA(enumSet, &d.DevInfoData, SPDRP_FRIENDLYNAME, nullptr, small, 4, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_DATA);
    EXPECT_FALSE(os::SetupDiGetDeviceRegistryPropertyA(reinterpret_cast<HDEVINFO>(0x77), &d.DevInfoData, SPDRP_DEVICEDESC,
                                                       nullptr, small, 4, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(os::SetupDiGetDeviceRegistryPropertyA(lookupSet, &d.DevInfoData, SPDRP_DEVICEDESC, nullptr, small, 4, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_PARAMETER) << "a record of another set";
}

TEST_F(DevInfoTest, EnumerationChecksSizeAndEnds)
{
    OpenSets();
    SP_DEVINFO_DATA data{};
    // One byte short is enough to be refused: the size must match exactly, as it tells the
    // platform which layout the caller was built with.
    data.cbSize = sizeof data - 1;
    EXPECT_FALSE(os::SetupDiEnumDeviceInfo(enumSet, 0, &data));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_USER_BUFFER);
    data.cbSize = sizeof data;
    DWORD n = 0;
    while (os::SetupDiEnumDeviceInfo(enumSet, n, &data)) ++n;
    // This error tells the end of the list from a real failure. The failing index is not counted,
    // so n is the number of records.
    EXPECT_EQ(os::GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_GT(n, 10u);
}

TEST_F(DevInfoTest, LowerFiltersPropertyIsSetAndRemoved)
{
    TDevice& d = Device(kMouse);
    // The literal's own closing zero ends the list: 8 + 4 + 1 = 13 bytes for two strings and the
    // empty one after them.
    const BYTE list[] = "lentrix\0abc\0";
    ASSERT_TRUE(os::SetupDiSetDeviceRegistryPropertyA(enumSet, &d.DevInfoData, SPDRP_LOWERFILTERS, list, sizeof list));
    auto key = sim::machine().Part<sim::Registry>().Find(sim::EnumKeyPath(d.InstanceId));
    ASSERT_NE(key->FindValue("LowerFilters"), nullptr);
    EXPECT_EQ(key->FindValue("LowerFilters")->type, REG_MULTI_SZ);
    // The last zero is dropped, leaving 12 characters. The explicit length is needed, since a
    // string made from the bare literal would stop after "lentrix".
    EXPECT_EQ(d.GetPropertyString(SPDRP_LOWERFILTERS), std::string("lentrix\0abc\0", 12));
    // A null buffer of size 0 deletes the value instead of storing an empty list.
    ASSERT_TRUE(os::SetupDiSetDeviceRegistryPropertyA(enumSet, &d.DevInfoData, SPDRP_LOWERFILTERS, nullptr, 0));
    EXPECT_EQ(key->FindValue("LowerFilters"), nullptr);
    // Hardware IDs can be read through this interface but not set, whatever the buffer holds.
    EXPECT_FALSE(os::SetupDiSetDeviceRegistryPropertyA(enumSet, &d.DevInfoData, SPDRP_HARDWAREID, list, sizeof list));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_REG_PROPERTY);
}

TEST_F(DevInfoTest, RegistryQuerySizesAndAccess)
{
    TDevice& d = Device(kMouse);
    HKEY key = os::SetupDiOpenDevRegKey(enumSet, &d.DevInfoData, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    // SetupDiOpenDevRegKey reports failure by INVALID_HANDLE_VALUE, so a test against null would
    // miss it.
    ASSERT_NE(key, InvalidKeyHandle());
    DWORD size = 0, type = 0;
    // Without a data buffer the query succeeds and gives type and size, 16 characters and the
    // closing zero = 17.
    EXPECT_EQ(os::RegQueryValueExA(key, "DriverDesc", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof("USB Input Device"));
    BYTE small[2];
    size = 2;
    // A buffer that is too short is an error, yet size again receives the 17 bytes needed, so a
    // caller can allocate and retry.
    EXPECT_EQ(os::RegQueryValueExA(key, "DriverDesc", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof("USB Input Device"));
    EXPECT_EQ(os::RegQueryValueExA(key, "bInterval", nullptr, nullptr, small, &size), ERROR_FILE_NOT_FOUND);
    DWORD v = 8;
    // The key was opened with KEY_READ, which does not include the right to set values.
    EXPECT_EQ(os::RegSetValueExA(key, "bInterval", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(os::RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(os::RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(os::SetupDiOpenDevRegKey(enumSet, &Device(kProblem).DevInfoData, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
              InvalidKeyHandle()) << "no driver key, and none is created";
    EXPECT_EQ(os::GetLastError(), ERROR_KEY_DOES_NOT_EXIST);
}

// The ID goes into the buffer as far as it fits and the NUL only where there is room for it:
// nothing is written beyond, and a buffer without room for the NUL is too small.
TEST_F(DevInfoTest, DeviceIdIsCopiedWithItsTerminatorOnlyWhereItHasRoom)
{
    TDevice& d = Device(kMouse);
    const std::string& id = d.InstanceId;
    ULONG length = 0;
    ASSERT_EQ(os::CM_Get_Device_ID_Size(&length, d.DevInfoData.DevInst, 0), CR_SUCCESS);
    ASSERT_EQ(length, id.size());
    struct Case {
        ULONG bufferLength;
        CONFIGRET result;
        std::string written;  // the bytes the call left in the buffer
    } cases[] = {
        {length + 1, CR_SUCCESS, id + '\0'},
        {length, CR_BUFFER_SMALL, id},
        {length - 1, CR_BUFFER_SMALL, id.substr(0, length - 1)},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(length + 8, 'x');
        EXPECT_EQ(os::CM_Get_Device_IDA(d.DevInfoData.DevInst, buffer.data(), c.bufferLength, 0), c.result) << c.bufferLength;
        std::string expected = c.written + std::string(buffer.size() - c.written.size(), 'x');
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected) << c.bufferLength;
    }
}

TEST_F(DevInfoTest, HubDriverKeyNameReportsItsLengthToAShortBuffer)
{
    TDevice& mouse = Device(kMouse);
    HANDLE hub = mouse.GetParentDevice()->OpenInterface(os::GUID_DEVINTERFACE_USB_HUB);
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    // The block starts with the port as a little-endian 32-bit number, here port 1, followed by
    // the 32-bit length and the name.
    BYTE buffer[520] = {1, 0, 0, 0};
    DWORD returned = 0;
    // 10 bytes are the two 32-bit words and one UTF-16 character, the smallest block accepted. The
    // call succeeds although the name does not fit; the length tells how much to ask for next.
    ASSERT_TRUE(os::DeviceIoControl(hub, 0x220420, buffer, 10, buffer, 10, &returned, nullptr));
    std::string driver = mouse.GetPropertyString(SPDRP_DRIVER);
    DWORD actual = buffer[4] | buffer[5] << 8;
    // 8 bytes of header and 2 for each character with the terminator: a key of 43 characters gives
    // 8 + 2 * 44 = 96.
    EXPECT_EQ(actual, 8 + 2 * (driver.size() + 1));
    EXPECT_FALSE(os::DeviceIoControl(hub, 0x220420, buffer, 8, buffer, 8, &returned, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Only the lowest byte of the port number changes, so the request now asks for port 9.
    buffer[0] = 9;
    EXPECT_FALSE(os::DeviceIoControl(hub, 0x220420, buffer, 10, buffer, 10, &returned, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_PARAMETER) << "port beyond the hub";
    EXPECT_TRUE(os::CloseHandle(hub));
}

TEST_F(DevInfoTest, FlagsAndPointersThePlatformRefuses)
{
    // 0x20 lies just above the defined DIGCF bits, which end at 0x10.
    EXPECT_EQ(os::SetupDiGetClassDevsA(&os::GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | 0x20),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_FLAGS);
    OpenSets();
    TDevice& mouse = Device(kMouse);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    // The open flags start at 2, so bit 0 is refused; the same call with the two defined flags
    // below succeeds.
    EXPECT_FALSE(os::SetupDiOpenDeviceInfoA(lookupSet, mouse.InstanceId.c_str(), nullptr, 0x1, &data));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_TRUE(os::SetupDiOpenDeviceInfoA(lookupSet, mouse.InstanceId.c_str(), nullptr,
                                           DIOD_INHERIT_CLASSDRVS | DIOD_CANCEL_REMOVE, &data));
    HANDLE hub = mouse.GetParentDevice()->OpenInterface(os::GUID_DEVINTERFACE_USB_HUB);
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    // The size of USB_NODE_INFORMATION: 4 bytes of node type, 71 of hub descriptor and 1 for bus
    // power.
    BYTE node[76] = {};
    DWORD returned = 0;
    EXPECT_FALSE(os::DeviceIoControl(hub, 0x220408, node, 76, node, 76, nullptr, nullptr)) << "no count, no overlapped";
    EXPECT_EQ(os::GetLastError(), ERROR_NOACCESS);
    EXPECT_FALSE(os::DeviceIoControl(hub, 0x220408, nullptr, 76, node, 76, &returned, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_NOACCESS);
    // The same code and sizes with valid pointers succeed, so the two refusals above came from the
    // pointers alone.
    EXPECT_TRUE(os::DeviceIoControl(hub, 0x220408, node, 76, node, 76, &returned, nullptr));
    EXPECT_EQ(returned, 76u);
    os::CloseHandle(hub);
}

// The V2 connection request as Windows 8 and later answer it.
struct V2Case {
    const char* name;
    const char* device;  // asked about on its parent hub's port
    // The second and third words of the request. In protocols, bit 0 is USB 1.1, bit 1 USB 2.0 and
    // bit 2 USB 3.0.
    DWORD length, protocols;
    DWORD error;         // 0: the request succeeds
    // Compared only when the request is expected to succeed.
    DWORD replyProtocols, replyFlags;
};

class HubV2Request : public DevInfoTest, public ::testing::WithParamInterface<V2Case> {};

TEST_P(HubV2Request, NeedsItsLengthAndTheUsb3Bit)
{
    const V2Case& c = GetParam();
    // Port 1 of the root hub has a SuperSpeedPlus device. The third device sits behind a
    // high-speed hub, so its request goes to that hub's port 2.
    Load(R"({"devices":{"controllers":[{"rootHub":{"devices":[
        {"port":1,"vid":"0001","pid":"0001","speed":4},
        {"port":2,"vid":"0002","pid":"0002","speed":2,"hub":{"ports":2,"devices":[{"port":2,"vid":"0003","pid":"0003","speed":2}]}}
    ]}}]}})");
    TDevice& d = Device(c.device);
    HANDLE hub = d.GetParentDevice()->OpenInterface(os::GUID_DEVINTERFACE_USB_HUB);
    ASSERT_NE(hub, INVALID_HANDLE_VALUE);
    // Port, length, protocols and flags in the block's order. The flags start with their bits all
    // set, so a reply of 0 shows that the hub wrote them.
    DWORD block[4] = {d.GetPropertyDword(SPDRP_ADDRESS), c.length, c.protocols, 0xFFFFFFFFu}, returned = 0;
    BOOL ok = os::DeviceIoControl(hub, 0x22045C, block, 16, block, 16, &returned, nullptr);
    // Read before CloseHandle, which may change the last error.
    DWORD error = os::GetLastError();
    os::CloseHandle(hub);
    if (c.error) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        return;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(block[2], c.replyProtocols) << "the port's protocols, not the caller's";
    EXPECT_EQ(block[3], c.replyFlags);
}

// 7 means all three protocols and 3 means no USB 3.0. Flags 0xF say the device both can run and
// does run at SuperSpeed and at SuperSpeedPlus. Asking with 4 alone still brings back 7, and a
// length of 12 would leave out the flags word.
INSTANTIATE_TEST_SUITE_P(
    Table, HubV2Request,
    ::testing::Values(V2Case{"SuperSpeedPlusOnARootPort", "USB\\VID_0001", 16, 7, 0, 7, 0xF},
                      V2Case{"OnlyTheUsb3BitIsNeeded", "USB\\VID_0001", 16, 4, 0, 7, 0xF},
                      V2Case{"HighSpeedOnAUsb2HubsPort", "USB\\VID_0003", 16, 7, 0, 3, 0},
                      V2Case{"WithoutTheUsb3Bit", "USB\\VID_0001", 16, 3, ERROR_INVALID_PARAMETER, 0, 0},
                      V2Case{"NoProtocols", "USB\\VID_0001", 16, 0, ERROR_INVALID_PARAMETER, 0, 0},
                      V2Case{"WrongLength", "USB\\VID_0001", 12, 7, ERROR_INVALID_PARAMETER, 0, 0}),
    [](const ::testing::TestParamInfo<V2Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(DevInfoTest, AbsentDevicesAreListedOnlyWithoutThePresentFlag)
{
    Load(R"({"devices":{"controllers":[{"rootHub":{"devices":[
        {"port":1,"vid":"0001","pid":"0001"},{"port":2,"vid":"0002","pid":"0002","present":false}]}}]}})");
    // Opens a new set for each call, because the flags decide its contents when it is made, and
    // destroys it after counting.
    auto count = [](DWORD flags) {
        HDEVINFO set = os::SetupDiGetClassDevsA(&os::GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, flags);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        DWORD n = 0;
        while (os::SetupDiEnumDeviceInfo(set, n, &data)) ++n;
        os::SetupDiDestroyDeviceInfoList(set);
        return n;
    };
    EXPECT_EQ(count(DIGCF_DEVICEINTERFACE | DIGCF_PRESENT), 1u);
    EXPECT_EQ(count(DIGCF_DEVICEINTERFACE), 2u);
    // The fixture opens the record by its ID, which works for an absent device too; the devnode
    // then has no place in the live tree, so asking for its parent fails.
    TDevice& absent = Device("USB\\VID_0002");
    DEVINST parent = 0;
    EXPECT_EQ(os::CM_Get_Parent(&parent, absent.DevInfoData.DevInst, 0), CR_NO_SUCH_DEVNODE);
    EXPECT_TRUE(absent.HasProblem()) << "an absent devnode's status cannot be read";
}

TEST_F(DevInfoTest, InterfaceDetailChecksTheFixedPartsSize)
{
    HDEVINFO set = os::SetupDiGetClassDevsA(&os::GUID_DEVINTERFACE_USB_HUB, nullptr, nullptr,
                                            DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    ASSERT_TRUE(os::SetupDiEnumDeviceInterfaces(set, nullptr, &os::GUID_DEVINTERFACE_USB_HUB, 0, &itf));
    DWORD needed = 0;
    // The usual first call: no buffer, size 0, and the failure brings the number of bytes for the
    // fixed part and the path.
    EXPECT_FALSE(os::SetupDiGetDeviceInterfaceDetailA(set, &itf, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> block(needed);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(block.data());
    // cbSize stands for the fixed structure and not for the whole block, so the allocated size is
    // refused even though the block is large enough.
    detail->cbSize = needed;
    EXPECT_FALSE(os::SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, needed, nullptr, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_USER_BUFFER);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // With cbSize right, a stated length one byte below the need is refused for its size instead.
    EXPECT_FALSE(os::SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, needed - 1, nullptr, nullptr));
    EXPECT_EQ(os::GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(os::SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, needed, nullptr, nullptr));
    // The path is the instance ID in lower case with "#" for each backslash, then "#" and the
    // interface class GUID.
    EXPECT_EQ(std::string(detail->DevicePath), "\\\\?\\usb#root_hub30#4&2e8b5a3c&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
    os::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

// The device model on a real SetupAPI and Configuration Manager (Wine's), and our hub request
// layouts against the toolchain's own declarations.
#include "setup/DevInfo.h"
#include "setup/USBIOCtl.h"

// The platform names its requests by macros: compare them with the values our header uses.
#include <winioctl.h>
#include <usbioctl.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

// Compares field offsets, block sizes and request codes at compile time, so a declaration in
// usbioctl that drifts from the toolchain's stops the build before a test can run. The two tests
// then use the live platform, one with instance IDs that name no device, the other with up to
// eight present devices, reopening each from the enumerated set into a second one that starts
// empty. Since the devices of the prefix are not known beforehand, that test expects no fixed
// values and compares two readings of the same device instead.
#define LENTRIX_SAME_OFFSET(ours, theirs, field) \
    static_assert(offsetof(usbioctl::ours, field) == offsetof(::theirs, field), #ours "." #field)
LENTRIX_SAME_OFFSET(USB_NODE_INFORMATION, USB_NODE_INFORMATION, NodeType);
LENTRIX_SAME_OFFSET(USB_NODE_CONNECTION_DRIVERKEY_NAME, USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength);
LENTRIX_SAME_OFFSET(USB_NODE_CONNECTION_DRIVERKEY_NAME, USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName);
LENTRIX_SAME_OFFSET(USB_NODE_CONNECTION_INFORMATION_EX, USB_NODE_CONNECTION_INFORMATION_EX, Speed);
LENTRIX_SAME_OFFSET(USB_NODE_CONNECTION_INFORMATION_EX, USB_NODE_CONNECTION_INFORMATION_EX, NumberOfOpenPipes);
LENTRIX_SAME_OFFSET(USB_NODE_CONNECTION_INFORMATION_EX, USB_NODE_CONNECTION_INFORMATION_EX, ConnectionStatus);
LENTRIX_SAME_OFFSET(USB_NODE_CONNECTION_INFORMATION_EX, USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
LENTRIX_SAME_OFFSET(USB_NODE_CONNECTION_INFORMATION_EX_V2, USB_NODE_CONNECTION_INFORMATION_EX_V2, Flags);
// Four 32-bit words, port, length, protocols and flags, make 16 bytes, which is also the value the
// request expects in its length word.
static_assert(sizeof(::USB_NODE_CONNECTION_INFORMATION_EX_V2) == 16, "V2 block");
static_assert(sizeof(::USB_NODE_INFORMATION) == sizeof(usbioctl::USB_NODE_INFORMATION), "node information");
static_assert(sizeof(::USB_PIPE_INFO) == sizeof(usbioctl::USB_PIPE_INFO), "pipe info");
// A code is device type << 16 | access << 14 | function << 2 | method. With access and method 0,
// 0x22 << 16 | 258 << 2 gives 0x220408.
static_assert(IOCTL_USB_GET_NODE_INFORMATION == 0x220408, "request code");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION == 0x22040C, "request code");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME == 0x220420, "request code");
static_assert(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX == 0x220448, "request code");
#ifndef _WIN64
// 4 + 16 + 4 + 4 = 28 for size, GUID, devnode and reserved word, and 4 + 1 = 5 for size and one
// path character. 64-bit builds have a wider reserved word and other packing, so the check is left
// out there.
static_assert(sizeof(SP_DEVINFO_DATA) == 28 && sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "the 32-bit sizes");
#endif

namespace {

TEST(DevInfoOnWine, UnknownAndEmptyInstanceIdsHaveNoInterfaces)
{
    for (const char* id : {"", "ROOT\\LENTRIX_NO_SUCH_DEVICE\\0000"}) {
        EXPECT_FALSE(DeviceHasInterface(id, os::GUID_DEVINTERFACE_USB_DEVICE)) << id;
        EXPECT_EQ(GetDeviceInterfacePath(id, os::GUID_DEVINTERFACE_USB_HUB), "") << id;
        EXPECT_EQ(OpenDeviceInterface(id, os::GUID_DEVINTERFACE_HID), INVALID_HANDLE_VALUE) << id;
    }
}

// Whatever devices the prefix has: their records read back through the lookup set as on the sim.
TEST(DevInfoOnWine, RecordsOfPresentDevicesReopenIntoALookupSet)
{
    HDEVINFO all = os::SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    ASSERT_NE(all, INVALID_HANDLE_VALUE);
    HDEVINFO lookup = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    ASSERT_NE(lookup, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    DWORD n = 0;
    // Ends at eight devices or at the first failed index, so n is the number looked at. A prefix
    // without devices passes with n = 0.
    for (; n < 8 && os::SetupDiEnumDeviceInfo(all, n, &data); ++n) {
        TDevice device(all, data, lookup);
        ASSERT_FALSE(device.InstanceId.empty());
        SP_DEVINFO_DATA again;
        ASSERT_TRUE(device.FindDevInfo(device.DevInfoData.DevInst, again)) << device.InstanceId;
        EXPECT_EQ(GetDeviceDisplayName(lookup, again), device.GetName());
        // Wine gives each set's record a devnode handle of its own; Windows shares one.
        EXPECT_TRUE(IsEqualGUID(again.ClassGuid, device.DevInfoData.ClassGuid));
        EXPECT_EQ(GetDeviceInstanceId(lookup, again), device.InstanceId);
        BYTE one[1];
        DWORD required = 0;
        // One byte is too short for a list of IDs, so the call fails but reports the full size. A
        // device without hardware IDs fails with another error and is passed over.
        if (!os::SetupDiGetDeviceRegistryPropertyA(all, &device.DevInfoData, SPDRP_HARDWAREID, nullptr, one, 1, &required) &&
            os::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            // GetPropertyString drops one closing zero and keeps the inner ones: a list "A\0B\0\0"
            // needs 5 bytes and comes back as 4 characters.
            EXPECT_EQ(device.GetPropertyString(SPDRP_HARDWAREID).size() + 1, required) << device.InstanceId;
        }
    }
    std::printf("%lu present devices looked at\n", static_cast<unsigned long>(n));
    os::SetupDiDestroyDeviceInfoList(lookup);
    os::SetupDiDestroyDeviceInfoList(all);
}

}  // namespace

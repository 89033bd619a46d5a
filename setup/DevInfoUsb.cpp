// USB connection inspection: what the parent hub reports about the device's port, speed and
// open pipes, read once per record.
#include "setup/DevInfo.h"
#include "setup/LibHelper.h"
#include "setup/USBIOCtl.h"

#include <cstring>

namespace {

using namespace usbioctl;

// Owns one handle for its scope, so the many early returns in Inspect need no close of their own.
// INVALID_HANDLE_VALUE is the empty state; a copy of the guard would close the same handle twice.
struct HandleGuard {
    HANDLE handle;
    ~HandleGuard()
    {
        if (handle != INVALID_HANDLE_VALUE) os::CloseHandle(handle);
    }
};

// Frees its global block at the end of the scope. A null block, as left by a failed allocation, is
// skipped.
struct BlockGuard {
    HGLOBAL block = nullptr;
    ~BlockGuard()
    {
        if (block) os::GlobalFree(block);
    }
};

// A starting size: FindHubPort enlarges its buffer when a port reports a longer name and keeps the
// larger one for the ports that follow.
constexpr DWORD DriverKeyBufferSize = 520;
// A name the hub cannot hold in a counted string is not a name: larger replies skip the port.
constexpr DWORD DriverKeyLimit = 8 + 65536;

// The hub's UTF-16 name, up to its terminating zero, in the program's ANSI code page.
std::string DriverKeyText(const BYTE* text, size_t bytes)
{
    // The division drops an odd last byte: 7 bytes give 3 units.
    std::vector<WCHAR> wide(bytes / sizeof(WCHAR));
    if (!wide.empty()) std::memcpy(wide.data(), text, wide.size() * sizeof(WCHAR));
    // The scan is bounded by the vector, so a name without a terminating zero ends with the reply.
    size_t units = 0;
    while (units < wide.size() && wide[units]) ++units;
    if (units == 0) return std::string();
    // The first call asks for the length and the second converts. Because the count of units is
    // passed, no terminator is included and the length is exactly that of the string.
    int length = os::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string out(static_cast<size_t>(length), '\0');
    length = os::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(units), &out[0], length, nullptr, nullptr);
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
}

}  // namespace

// Finds the port by comparing the driver key the hub gives for each port with the device's own
// SPDRP_DRIVER property. USB ports count from 1, which leaves 0 to mean that none matched or the
// hub did not answer.
DWORD TDevice::FindHubPort(HANDLE hub)
{
    std::vector<BYTE> node(sizeof(USB_NODE_INFORMATION), 0);
    DWORD returned = 0;
    if (!os::DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, node.data(), static_cast<DWORD>(node.size()),
                             node.data(), static_cast<DWORD>(node.size()), &returned, nullptr))
        return 0;
    USB_NODE_INFORMATION info;
    std::memcpy(&info, node.data(), sizeof info);
    if (info.NodeType != UsbHub) return 0;
    std::string ownKey = GetPropertyString(SPDRP_DRIVER);
    DWORD ports = info.HubDescriptor.bNumberOfPorts;
    std::vector<BYTE> buffer(DriverKeyBufferSize);
    for (DWORD port = 1; port <= ports; ++port) {
        std::memset(buffer.data(), 0, sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME));
        std::memcpy(buffer.data() + offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, ConnectionIndex), &port, 4);
        DWORD header = sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME);
        // The first request has room for the fixed part alone and serves to learn ActualLength.
        // The second repeats it with that many bytes to get the whole name. A port that fails
        // either request is passed over.
        if (!os::DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, buffer.data(), header,
                                 buffer.data(), header, &returned, nullptr))
            continue;
        DWORD actual;
        std::memcpy(&actual, buffer.data() + offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength), 4);
        if (actual > DriverKeyLimit) continue;
        if (actual > buffer.size()) buffer.resize(actual);
        std::memset(buffer.data(), 0, actual);
        // The memset also wiped the port number, so it is written again before the second request.
        std::memcpy(buffer.data(), &port, 4);
        if (!os::DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, buffer.data(), actual,
                                 buffer.data(), actual, &returned, nullptr))
            continue;
        // The name starts after two 4-byte fields: a reply of 60 bytes leaves 52 bytes, or 26
        // UTF-16 units.
        size_t nameBytes = actual > 8 ? actual - 8 : 0;
        std::string name =
            DriverKeyText(buffer.data() + offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName), nameBytes);
        if (UpperAscii(name) == UpperAscii(ownKey)) return port;
    }
    return 0;
}

// Asks the parent hub about this device and fills Speed, InterruptPipes, MinInterval and
// MaxInterval. The steps are: open the hub, find the port, query the connection, then go through
// its pipes.
void TDevice::Inspect()
{
    // Starts as true, so a device the hub tells nothing about is taken to have interrupt pipes. It
    // drops to false only once a connection request has succeeded.
    bool result = true;
    // However the steps end, the answer is stored and the inspection counts as done.
    struct Store {
        TDevice& device;
        bool& result;
        ~Store()
        {
            device.InterruptPipes = result;
            device.Inspected = true;
        }
    } store{*this, result};

    TDevice* parent = GetParentDevice();
    HandleGuard hub{parent->OpenInterface(os::GUID_DEVINTERFACE_USB_HUB)};
    // Set ahead of the early returns, so a failed inspection leaves SpeedUnknown.
    Speed = SpeedUnknown;
    if (hub.handle == INVALID_HANDLE_VALUE) return;

    DWORD port = GetPropertyDword(SPDRP_ADDRESS);
    if (port == 0) port = FindHubPort(hub.handle);
    if (port == 0) return;

    BlockGuard connection;
    connection.block = os::GlobalAlloc(GMEM_ZEROINIT, sizeof(USB_NODE_CONNECTION_INFORMATION_EX));
    if (!connection.block) return;
    auto* info = static_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(connection.block);
    info->ConnectionIndex = port;
    DWORD size = sizeof(USB_NODE_CONNECTION_INFORMATION_EX), returned = 0;

    // The extended request is tried first. If it fails, the older one is sent with the same
    // structure, whose speed byte then has another meaning.
    if (os::DeviceIoControl(hub.handle, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, info, size, info, size, &returned,
                            nullptr)) {
        BlockGuard v2;
        v2.block = os::GlobalAlloc(GMEM_ZEROINIT, sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2));
        if (v2.block) {
            auto* flags = static_cast<USB_NODE_CONNECTION_INFORMATION_EX_V2*>(v2.block);
            flags->ConnectionIndex = port;
            flags->Length = sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2);
            flags->SupportedUsbProtocols = UsbProtocolUsb110 | UsbProtocolUsb200 | UsbProtocolUsb300;
            DWORD v2Size = sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2);
            if (os::DeviceIoControl(hub.handle, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, flags, v2Size, flags,
                                    v2Size, &returned, nullptr)) {
                // The faster flag is tested first, because a device above SuperSpeed also
                // satisfies the second one. If this request fails, the speed from the first reply
                // stands.
                if (flags->Flags & DeviceIsOperatingAtSuperSpeedPlusOrHigher)
                    info->Speed = SpeedSuperPlus;
                else if (flags->Flags & DeviceIsOperatingAtSuperSpeedOrHigher)
                    info->Speed = SpeedSuper;
            }
        }
    } else {
        if (!os::DeviceIoControl(hub.handle, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info, size, info, size,
                                 &returned, nullptr))
            return;
        // A nonzero byte becomes SpeedLow and zero becomes SpeedFull, so this path does not report
        // high speed.
        info->Speed = info->Speed ? SpeedLow : SpeedFull;  // the byte held LowSpeed
    }

    result = false;
    Speed = info->Speed;
    // The reported count is capped, so the loop does not read past the first MaxPipes entries of
    // PipeList.
    DWORD pipes = info->NumberOfOpenPipes < DWORD(MaxPipes) ? info->NumberOfOpenPipes : DWORD(MaxPipes);
    for (DWORD i = 0; i < pipes; ++i) {
        const USB_ENDPOINT_DESCRIPTOR& endpoint = info->PipeList[i].EndpointDescriptor;
        if ((endpoint.bmAttributes & UsbEndpointTypeMask) != UsbEndpointTypeInterrupt) continue;
        result = true;
        BYTE interval = endpoint.bInterval;
        // An interval of 0 proves an interrupt pipe but stays out of the range, since 0 in
        // MinInterval means not set yet. Starting from 0 and 0, intervals 8, 0 and 4 end as
        // minimum 4 and maximum 8.
        if (interval == 0) continue;
        if (MinInterval == 0 || MinInterval > interval) MinInterval = interval;
        if (interval > MaxInterval) MaxInterval = interval;
    }
}

bool TDevice::HasInterruptPipes()
{
    // Inspected is set even after a failure, so a hub that did not answer is not asked again.
    if (!Inspected) Inspect();
    return InterruptPipes;
}

BYTE TDevice::GetMinInterval()
{
    // Called for its side effect: it makes sure the inspection has run before the field is read.
    HasInterruptPipes();
    return MinInterval;
}

BYTE TDevice::GetMaxInterval()
{
    HasInterruptPipes();
    return MaxInterval;
}

BYTE TDevice::GetSpeed()
{
    HasInterruptPipes();
    return Speed;
}

// Relies on the speed values rising with the speed, so SuperSpeed devices count as well.
bool TDevice::IsHighSpeed() { return GetSpeed() >= SpeedHigh; }

bool TDevice::IsLowSpeed() { return GetSpeed() == SpeedLow; }

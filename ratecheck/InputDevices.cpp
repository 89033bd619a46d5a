#include "ratecheck/InputDevices.h"

#include "setup/DevInfo.h"
#include "setup/LibHelper.h"
#include "ui/Exception.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The interface class GUID that ends a device interface path: "...#{378de44c-56ef-11d1-bc8c-00a0c91405dd}".
bool InterfaceClassOf(const std::string& path, GUID& guid)
{
    size_t open = path.rfind('{');
    if (open == std::string::npos || path.size() - open != 38 || path.back() != '}') return false;
    unsigned d1, d2, d3, b[8];
    if (std::sscanf(path.c_str() + open, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
                    &b[3], &b[4], &b[5], &b[6], &b[7]) != 11)
        return false;
    guid.Data1 = d1;
    guid.Data2 = static_cast<WORD>(d2);
    guid.Data3 = static_cast<WORD>(d3);
    for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(b[i]);
    return true;
}

}  // namespace

std::string RawInputDeviceName(HANDLE device)
{
    UINT chars = 0;
    if (os::GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, nullptr, &chars) != 0 || chars == 0) return std::string();
    std::vector<char> name(chars + 1, 0);
    if (os::GetRawInputDeviceInfoA(device, RIDI_DEVICENAME, name.data(), &chars) == static_cast<UINT>(-1)) return std::string();
    std::string text = name.data();
    // Windows XP names them in the kernel's namespace: "\??\HID#...".
    if (text.compare(0, 4, "\\??\\") == 0) text[1] = '\\';
    return text;
}

namespace {

// The collection whose device interface has that path: its devnode, instance ID and display
// name, read from the interface's own set (Wine's Configuration Manager does not know the
// devnode handles its SetupAPI gives).
bool FindCollection(const std::string& path, DEVINST& devInst, std::string& instanceId, std::string& name)
{
    GUID guid;
    if (!InterfaceClassOf(path, guid)) return false;
    TDevInfoSetGuard set{os::SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)};
    if (set.set == INVALID_HANDLE_VALUE) return false;
    for (DWORD i = 0;; ++i) {
        SP_DEVICE_INTERFACE_DATA itf;
        std::memset(&itf, 0, sizeof itf);
        itf.cbSize = sizeof itf;
        if (!os::SetupDiEnumDeviceInterfaces(set.set, nullptr, &guid, i, &itf)) return false;
        DWORD needed = 0;
        os::SetupDiGetDeviceInterfaceDetailA(set.set, &itf, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
        std::vector<DWORD> buffer(needed / sizeof(DWORD) + 1, 0);
        auto detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA data;
        std::memset(&data, 0, sizeof data);
        data.cbSize = sizeof data;
        if (!os::SetupDiGetDeviceInterfaceDetailA(set.set, &itf, detail, needed, nullptr, &data)) continue;
        if (UpperAscii(detail->DevicePath) != UpperAscii(path)) continue;
        devInst = data.DevInst;
        instanceId = GetDeviceInstanceId(set.set, data);
        name = GetDeviceDisplayName(set.set, data);
        return true;
    }
}

}  // namespace

bool DevNodeOfInterface(const std::string& path, DEVINST& devInst)
{
    std::string id, name;
    return FindCollection(path, devInst, id, name);
}

TInputDeviceInfo DescribeInputDevice(HANDLE device)
{
    TInputDeviceInfo info;
    info.InterfaceName = RawInputDeviceName(device);
    DEVINST collection = 0;
    if (info.InterfaceName.empty() || !FindCollection(info.InterfaceName, collection, info.CollectionId, info.Name))
        return info;

    TDevInfoSetGuard records{os::SetupDiCreateDeviceInfoList(nullptr, nullptr)};
    TDevInfoSetGuard lookup{os::SetupDiCreateDeviceInfoList(nullptr, nullptr)};
    if (records.set == INVALID_HANDLE_VALUE || lookup.set == INVALID_HANDLE_VALUE) return info;

    // Up from the collection (through a composite device's interface) to the USB device.
    DEVINST node = collection;
    for (int depth = 0; depth < 8; ++depth) {
        DEVINST parent = 0;
        if (os::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return info;
        node = parent;
        std::string id;
        if (!GetDevNodeId(node, id) || id.empty()) return info;
        if (!DeviceHasInterface(id, os::GUID_DEVINTERFACE_USB_DEVICE)) continue;
        info.InstanceId = id;
        SP_DEVINFO_DATA usb;
        std::memset(&usb, 0, sizeof usb);
        usb.cbSize = sizeof usb;
        if (!os::SetupDiOpenDeviceInfoA(records.set, id.c_str(), nullptr, 0, &usb)) return info;
        TDevice device(records.set, usb, lookup.set);
        try {
            if (device.HasInterruptPipes()) {
                info.MinInterval = device.GetMinInterval();
                info.MaxInterval = device.GetMaxInterval();
            }
            info.Speed = device.GetSpeed();
        } catch (const Exception&) {
            // The hub's record cannot be opened: the device is measured without its poll interval.
            info.MinInterval = info.MaxInterval = 0;
        }
        return info;
    }
    return info;
}

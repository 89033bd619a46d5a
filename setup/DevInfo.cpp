// Device information access and device records: the platform's buffer-and-size conventions
// turned into plain values, and the hierarchy walks of a device record.
#include "setup/DevInfo.h"

#include "setup/LibHelper.h"

#include "ui/Exception.h"

#include <cstring>

namespace {

// Releases what an operation opened for itself, on every way out.
struct KeyGuard {
    HKEY key;
    ~KeyGuard()
    {
        if (key != InvalidKeyHandle()) os::RegCloseKey(key);
    }
};

struct BlockGuard {
    HGLOBAL block;
    ~BlockGuard()
    {
        if (block) os::GlobalFree(block);
    }
};

// A set of the present devices that expose the interface, narrowed to the instance ID, and the
// record of its first device when that device is the one asked for.
HDEVINFO OpenInterfaceSet(const std::string& instanceId, const GUID& interfaceClass, SP_DEVINFO_DATA& data)
{
    // Without this test an empty ID could match a device whose own ID cannot be read, since
    // GetDeviceInstanceId reports that failure as an empty string too.
    if (instanceId.empty()) return INVALID_HANDLE_VALUE;
    // With DIGCF_DEVICEINTERFACE the GUID is taken as an interface class and the second argument
    // may be a device instance ID.
    HDEVINFO set = os::SetupDiGetClassDevsA(&interfaceClass, instanceId.c_str(), nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return set;
    std::memset(&data, 0, sizeof data);
    data.cbSize = sizeof(SP_DEVINFO_DATA);
    // The record must be filled before its ID can be read, so the order of the two tests matters.
    // The ID comparison is exact, including case.
    if (!os::SetupDiEnumDeviceInfo(set, 0, &data) || GetDeviceInstanceId(set, data) != instanceId) {
        // No guard holds the set yet, so it is released by hand here. On success the caller
        // becomes its owner.
        os::SetupDiDestroyDeviceInfoList(set);
        return INVALID_HANDLE_VALUE;
    }
    return set;
}

}  // namespace

bool IsNTPlatform()
{
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    // When the version cannot be read the platform counts as NT, so GetControllerDriver then skips
    // its registry fallback.
    if (!os::GetVersionExA(&info)) return true;
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Asks once with a fixed-size buffer. A failed call, a missing property and a value larger than
// DevInfoReceiveBufferSize all come back as an empty string.
std::string GetDevicePropertyString(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD property)
{
    std::vector<BYTE> buffer(DevInfoReceiveBufferSize);
    // The platform call takes a non-const record, so it gets a copy and the caller's stays
    // unchanged.
    SP_DEVINFO_DATA record = data;
    DWORD required = 0;
    if (!os::SetupDiGetDeviceRegistryPropertyA(set, &record, property, nullptr, buffer.data(), DevInfoReceiveBufferSize,
                                               &required))
        return std::string();
    if (required == 0) return std::string();
    // The required size counts the final null: "USB" reports 4 and 3 characters are kept. Nulls
    // inside a multi-string property stay in the result, so a search in it covers all the entries.
    return std::string(reinterpret_cast<const char*>(buffer.data()), required - 1);
}

DWORD GetDevicePropertyDword(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD property)
{
    // Starts as zeros so that a property shorter than four bytes still gives a defined value.
    BYTE buffer[4] = {0, 0, 0, 0};
    SP_DEVINFO_DATA record = data;
    if (!os::SetupDiGetDeviceRegistryPropertyA(set, &record, property, nullptr, buffer, sizeof buffer, nullptr)) return 0;
    // Assembles the value lowest byte first: 01 02 00 00 gives 0x201. Each byte is widened to
    // DWORD before the shift, which keeps a high top byte out of the sign bit of an int.
    return DWORD(buffer[0]) | DWORD(buffer[1]) << 8 | DWORD(buffer[2]) << 16 | DWORD(buffer[3]) << 24;
}

std::string GetDeviceInstanceId(HDEVINFO set, const SP_DEVINFO_DATA& data)
{
    std::vector<char> buffer(DevInfoReceiveBufferSize);
    SP_DEVINFO_DATA record = data;
    DWORD required = 0;
    if (!os::SetupDiGetDeviceInstanceIdA(set, &record, buffer.data(), DevInfoReceiveBufferSize, &required))
        return std::string();
    if (required == 0) return std::string();
    return std::string(buffer.data(), required - 1);
}

// Cuts at the last backslash: "A\B\C" gives the name "C" and the subkey "A\B", while "C" alone
// gives an empty subkey. valueName must not be the same string as valuePath, because it is written
// before the subkey is cut out.
void SplitValuePath(const std::string& valuePath, std::string& valueName, std::string& subKeyPath)
{
    auto slash = valuePath.rfind('\\');
    if (slash == std::string::npos) {
        valueName = valuePath;
        subKeyPath.clear();
        return;
    }
    valueName = valuePath.substr(slash + 1);
    subKeyPath = valuePath.substr(0, slash);
}

// Opens the key that holds the value and returns the value's bare name in valueName. The caller
// must close the returned key. If the device's key cannot be opened, the result is
// InvalidKeyHandle() and valueName is empty.
HKEY OpenDeviceValueKey(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD keyType, const std::string& valuePath,
                        DWORD scope, DWORD hwProfile, std::string& valueName)
{
    valueName.clear();
    SP_DEVINFO_DATA record = data;
    HKEY deviceKey = os::SetupDiOpenDevRegKey(set, &record, scope, hwProfile, keyType, KEY_READ);
    if (deviceKey == InvalidKeyHandle()) return InvalidKeyHandle();
    std::string subKeyPath;
    SplitValuePath(valuePath, valueName, subKeyPath);
    if (subKeyPath.empty()) return deviceKey;
    HKEY subKey = nullptr;
    LSTATUS opened = os::RegOpenKeyExA(deviceKey, subKeyPath.c_str(), 0, KEY_READ, &subKey);
    // The device key is closed whether or not the subkey opened. An open subkey does not depend on
    // its parent's handle.
    os::RegCloseKey(deviceKey);
    return opened == ERROR_SUCCESS ? subKey : InvalidKeyHandle();
}

std::string ReadDeviceRegString(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD keyType,
                                const std::string& valuePath, DWORD scope, DWORD hwProfile)
{
    std::string valueName;
    KeyGuard key{OpenDeviceValueKey(set, data, keyType, valuePath, scope, hwProfile, valueName)};
    if (key.key == InvalidKeyHandle()) return std::string();
    std::vector<BYTE> buffer(DevInfoReceiveBufferSize);
    DWORD size = DevInfoReceiveBufferSize;
    // A value too large for the buffer fails here as well and reads as empty, just like a missing
    // one.
    if (os::RegQueryValueExA(key.key, valueName.c_str(), nullptr, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return std::string();
    if (size == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(buffer.data()), size - 1);
}

std::string GetDeviceDescription(HDEVINFO set, const SP_DEVINFO_DATA& data)
{
    return GetDevicePropertyString(set, data, SPDRP_DEVICEDESC);
}

std::string GetDeviceDisplayName(HDEVINFO set, const SP_DEVINFO_DATA& data)
{
    std::string description = GetDeviceDescription(set, data);
    std::string friendly = GetDevicePropertyString(set, data, SPDRP_FRIENDLYNAME);
    if (friendly.empty()) return description;
    // A friendly name that already contains the description stands alone: "Serial Port" and
    // "Serial Port (COM3)" give "Serial Port (COM3)", not both joined.
    if (!description.empty() && friendly.find(description) != std::string::npos) return friendly;
    return description + " - " + friendly;
}

bool GetDevNodeId(DEVINST devInst, std::string& id)
{
    ULONG length = 0;
    if (os::CM_Get_Device_ID_Size(&length, devInst, 0) != CR_SUCCESS) return false;
    // The buffer's own size goes to the call: one short of the NUL's room is refused.
    std::vector<char> text(length + 1, 0);
    if (os::CM_Get_Device_IDA(devInst, text.data(), static_cast<ULONG>(text.size()), 0) != CR_SUCCESS) return false;
    id = text.data();
    return true;
}

bool OpenDevInfoByDevInst(HDEVINFO set, DEVINST devInst, SP_DEVINFO_DATA& data)
{
    std::string id;
    if (!GetDevNodeId(devInst, id)) return false;
    data.cbSize = sizeof(SP_DEVINFO_DATA);
    return os::SetupDiOpenDeviceInfoA(set, id.c_str(), nullptr, 0, &data) != FALSE;
}

void GetDevNodeStatus(DEVINST devInst, ULONG& status, ULONG& problem)
{
    if (os::CM_Get_DevNode_Status(&status, &problem, devInst, 0) != CR_SUCCESS) {
        // All bits set includes DN_HAS_PROBLEM, so a node whose status cannot be read counts as
        // having a problem in GetDevNodeProblem and DevNodeHasProblem.
        status = 0xFFFFFFFFu;
        problem = 0xFFFFFFFFu;
    }
}

ULONG GetDevNodeProblem(DEVINST devInst)
{
    ULONG status = 0, problem = 0;
    GetDevNodeStatus(devInst, status, problem);
    // The problem number has meaning only while the status flag is set, so it is dropped
    // otherwise.
    return (status & DN_HAS_PROBLEM) ? problem : 0;
}

bool DevNodeHasProblem(DEVINST devInst) { return GetDevNodeProblem(devInst) != 0; }

std::string GetDeviceEnumerator(HDEVINFO set, const SP_DEVINFO_DATA& data)
{
    std::string enumerator = GetDevicePropertyString(set, data, SPDRP_ENUMERATOR_NAME);
    if (!enumerator.empty()) return enumerator;
    // The first part of an instance ID is its enumerator: "USB\X\1" gives "USB". An ID without a
    // backslash gives an empty string.
    std::string id = GetDeviceInstanceId(set, data);
    auto slash = id.find('\\');
    return slash == std::string::npos ? std::string() : id.substr(0, slash);
}

bool DeviceHasInterface(const std::string& instanceId, const GUID& interfaceClass)
{
    SP_DEVINFO_DATA data;
    TDevInfoSetGuard set{OpenInterfaceSet(instanceId, interfaceClass, data)};
    return set.set != INVALID_HANDLE_VALUE;
}

std::string GetDeviceInterfacePath(const std::string& instanceId, const GUID& interfaceClass)
{
    SP_DEVINFO_DATA data;
    TDevInfoSetGuard set{OpenInterfaceSet(instanceId, interfaceClass, data)};
    if (set.set == INVALID_HANDLE_VALUE) return std::string();
    SP_DEVICE_INTERFACE_DATA itf;
    std::memset(&itf, 0, sizeof itf);
    itf.cbSize = sizeof itf;
    if (!os::SetupDiEnumDeviceInterfaces(set.set, &data, &interfaceClass, 0, &itf)) return std::string();
    DWORD needed = 0;
    os::SetupDiGetDeviceInterfaceDetailA(set.set, &itf, nullptr, 0, &needed, nullptr);
    if (needed == 0) return std::string();
    BlockGuard block{os::GlobalAlloc(GMEM_ZEROINIT, needed)};
    if (!block.block) return std::string();
    auto detail = static_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(block.block);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!os::SetupDiGetDeviceInterfaceDetailA(set.set, &itf, detail, needed, nullptr, nullptr)) return std::string();
    return std::string(detail->DevicePath, strnlen(detail->DevicePath, needed - sizeof(DWORD)));
}

// Returns a handle the caller must close, or INVALID_HANDLE_VALUE. When no interface is found, the
// empty path goes to CreateFileA as it is.
HANDLE OpenDeviceInterface(const std::string& instanceId, const GUID& interfaceClass)
{
    std::string path = GetDeviceInterfacePath(instanceId, interfaceClass);
    return os::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
}

// Entries must be upper case, since IsKnownController looks for them in an upper-cased driver
// name. KnownControllerCount must match the list: a larger count would leave null entries that the
// search would then read.
const char* const KnownControllers[KnownControllerCount] = {"USBXHCI", "USBEHCI", "USBUHCI", "USBOHCI",
                                                            "UHCD",    "OPENHCI", "IUSB3XHC", "XHCDRV"};

// Keeps the set handles it is given, so both sets must stay open while this record, or a parent or
// controller record made from it, is in use.
TDevice::TDevice(HDEVINFO devInfoSet, const SP_DEVINFO_DATA& devInfoData, HDEVINFO lookupSet)
    : DevInfoSet(devInfoSet), DevInfoData(devInfoData), LookupSet(lookupSet)
{
    InstanceId = GetDeviceInstanceId(DevInfoSet, DevInfoData);
}

TDevice::~TDevice() = default;

bool TDevice::FindDevInfo(DEVINST devInst, SP_DEVINFO_DATA& data)
{
    std::memset(&data, 0, sizeof data);
    return OpenDevInfoByDevInst(LookupSet, devInst, data);
}

std::string TDevice::GetPropertyString(DWORD property) { return GetDevicePropertyString(DevInfoSet, DevInfoData, property); }

DWORD TDevice::GetPropertyDword(DWORD property) { return GetDevicePropertyDword(DevInfoSet, DevInfoData, property); }

HANDLE TDevice::OpenInterface(const GUID& interfaceClass) { return OpenDeviceInterface(InstanceId, interfaceClass); }

DEVINST TDevice::GetParentDevInst()
{
    DEVINST parent = 0;
    if (os::CM_Get_Parent(&parent, DevInfoData.DevInst, 0) != CR_SUCCESS) return 0;
    return parent;
}

// Created on first use and owned by this record, so the pointer is valid no longer than the
// record. The parent's data was opened in LookupSet, which therefore serves as both of its sets.
TDevice* TDevice::GetParentDevice()
{
    if (Parent) return Parent.get();
    SP_DEVINFO_DATA data;
    if (!FindDevInfo(GetParentDevInst(), data)) throw Exception("GetParentDevice.FindDevInfo");
    Parent = std::make_unique<TDevice>(LookupSet, data, LookupSet);
    return Parent.get();
}

// Climbs to the first ancestor with the host controller interface. If the climb reaches the top
// without one, the result is the nearest ancestor that is neither enumerated by USB nor a hub, or
// the device itself if there is none. For device, USB hub, PCI node, root, with no controller
// interface, that is the PCI node.
DEVINST TDevice::GetControllerDevInst()
{
    DEVINST own = DevInfoData.DevInst, current = own, fallback = own;
    for (;;) {
        DEVINST parent = 0;
        if (os::CM_Get_Parent(&parent, current, 0) != CR_SUCCESS) return fallback;
        current = parent;
        if (DevInstHasInterface(os::GUID_DEVINTERFACE_USB_HOST_CONTROLLER, current)) return current;
        // fallback still equal to own means none has been chosen yet, so later ancestors cannot
        // replace the nearest one.
        if (fallback == own && !DevInstHasEnumerator("USB", current) &&
            !DevInstHasInterface(os::GUID_DEVINTERFACE_USB_HUB, current))
            fallback = current;
    }
}

TDevice* TDevice::GetControllerDevice()
{
    if (Controller) return Controller.get();
    SP_DEVINFO_DATA data;
    if (!FindDevInfo(GetControllerDevInst(), data)) throw Exception("GetControllerDevice.FindDevInfo");
    Controller = std::make_unique<TDevice>(LookupSet, data, LookupSet);
    return Controller.get();
}

namespace {
// Collects the nodes without children, depth first: if A has B and C, and C has D, the result is
// B, D. The starting node is never added, so a childless device gives an empty list.
void VisitLeaves(DEVINST devInst, bool isDescendant, TDevInstArray& leaves)
{
    DEVINST child = 0;
    if (os::CM_Get_Child(&child, devInst, 0) == CR_SUCCESS) {
        VisitLeaves(child, true, leaves);
        DEVINST sibling = 0;
        while (os::CM_Get_Sibling(&sibling, child, 0) == CR_SUCCESS) {
            VisitLeaves(sibling, true, leaves);
            // The next sibling is asked for relative to the last one visited, so child has to move
            // along or the loop would not end.
            child = sibling;
        }
    } else if (isDescendant) {
        leaves.push_back(devInst);
    }
}
}  // namespace

const TDevInstArray& TDevice::GetChildren()
{
    // A flag rather than a test for emptiness, because an empty list is a valid answer. Once read,
    // the list does not follow later changes to the device tree.
    if (!ChildrenKnown) {
        Children.clear();
        VisitLeaves(DevInfoData.DevInst, false, Children);
        ChildrenKnown = true;
    }
    return Children;
}

bool TDevice::DevInstIsOfClass(const GUID& setupClass, DEVINST devInst)
{
    SP_DEVINFO_DATA data;
    return FindDevInfo(devInst, data) && IsEqualGUID(data.ClassGuid, setupClass);
}

bool TDevice::DevInstHasInterface(const GUID& interfaceClass, DEVINST devInst)
{
    SP_DEVINFO_DATA data;
    return FindDevInfo(devInst, data) && DeviceHasInterface(GetDeviceInstanceId(LookupSet, data), interfaceClass);
}

bool TDevice::DevInstHasEnumerator(const std::string& name, DEVINST devInst)
{
    SP_DEVINFO_DATA data;
    // Both names are upper-cased, so "usb" matches "USB". A device that cannot be found counts as
    // no match.
    return FindDevInfo(devInst, data) && UpperAscii(GetDeviceEnumerator(LookupSet, data)) == UpperAscii(name);
}

bool TDevice::IsUsbDevice() { return DeviceHasInterface(InstanceId, os::GUID_DEVINTERFACE_USB_DEVICE); }

bool TDevice::IsUsbHub() { return DeviceHasInterface(InstanceId, os::GUID_DEVINTERFACE_USB_HUB); }

// Judges by the leaves below the device, not by its own class, so a device with several functions
// can be mouse and keyboard at once and a childless one is neither.
bool TDevice::IsMouse()
{
    for (DEVINST leaf : GetChildren())
        if (DevInstIsOfClass(os::GUID_DEVCLASS_MOUSE, leaf)) return true;
    return false;
}

bool TDevice::IsKeyboard()
{
    for (DEVINST leaf : GetChildren())
        if (DevInstIsOfClass(os::GUID_DEVCLASS_KEYBOARD, leaf)) return true;
    return false;
}

bool TDevice::IsHid()
{
    for (DEVINST leaf : GetChildren())
        if (DevInstHasInterface(os::GUID_DEVINTERFACE_HID, leaf)) return true;
    return false;
}

bool TDevice::IsGameController()
{
    static const char game[] = "HID_DEVICE_SYSTEM_GAME";
    for (DEVINST leaf : GetChildren()) {
        if (!DevInstHasInterface(os::GUID_DEVINTERFACE_HID, leaf)) continue;
        SP_DEVINFO_DATA data;
        if (!FindDevInfo(leaf, data)) continue;
        // The property is a multi-string, and the search runs over all the hardware IDs at once.
        if (GetDevicePropertyString(LookupSet, data, SPDRP_HARDWAREID).find(game) != std::string::npos) return true;
    }
    return false;
}

bool TDevice::HasProblem()
{
    if (!ProblemKnown) {
        Problem = DevNodeHasProblem(DevInfoData.DevInst);
        ProblemKnown = true;
    }
    return Problem;
}

bool TDevice::IsPresent()
{
    ULONG status = 0, problem = 0;
    return os::CM_Get_DevNode_Status(&status, &problem, DevInfoData.DevInst, 0) == CR_SUCCESS;
}

const std::string& TDevice::GetName()
{
    if (!NameKnown) {
        Name = GetDeviceDisplayName(DevInfoSet, DevInfoData);
        NameKnown = true;
    }
    return Name;
}

std::string TDevice::GetDevInstNames(const TDevInstArray& devInsts)
{
    std::string names;
    for (DEVINST devInst : devInsts) {
        SP_DEVINFO_DATA data;
        if (!FindDevInfo(devInst, data)) continue;
        std::string name = GetDeviceDisplayName(LookupSet, data);
        // The separator is added only between names: "A" and "B" give "A; B". Devices that cannot
        // be found are left out.
        names = names.empty() ? name : names + "; " + name;
    }
    return names;
}

const std::string& TDevice::GetChildNames()
{
    if (!ChildNamesKnown) {
        ChildNames = GetDevInstNames(GetChildren());
        ChildNamesKnown = true;
    }
    return ChildNames;
}

std::string TDevice::GetControllerDriver()
{
    std::string service = GetPropertyString(SPDRP_SERVICE);
    // Outside NT the driver's name may be missing from the service property, so it is read from
    // the device's driver key instead.
    if (service.empty() && !IsNTPlatform())
        service = ReadDeviceRegString(DevInfoSet, DevInfoData, DIREG_DRV, "NTMPDriver", DICS_FLAG_GLOBAL, 0);
    return service;
}

bool TDevice::IsKnownController()
{
    // Can throw, because GetControllerDevice does when the controller's record cannot be opened.
    std::string driver = UpperAscii(GetControllerDevice()->GetControllerDriver());
    for (const char* known : KnownControllers)
        if (driver.find(known) != std::string::npos) return true;
    return false;
}

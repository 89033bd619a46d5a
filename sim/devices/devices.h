// The simulated PC's device side: the registry, the devnode tree with its interfaces, and the USB
// controllers, hubs and devices. Machine parts (sim::machine().Part<Registry>() and
// Part<DeviceTree>()), reset with the machine.
//
// Registry layout, as on Windows (all below HKEY_LOCAL_MACHINE):
//   SYSTEM\CurrentControlSet\Enum\<instance id>                     device properties (DeviceDesc,
//       HardwareID, Service, ClassGUID, Driver, FriendlyName, LowerFilters, ...)
//   SYSTEM\CurrentControlSet\Enum\<instance id>\Device Parameters   hardware key (DIREG_DEV)
//   SYSTEM\CurrentControlSet\Control\Class\<Driver property>        driver key (DIREG_DRV)
// Values not kept in the registry: SPDRP_ENUMERATOR_NAME (from the instance ID) and
// SPDRP_ADDRESS (the devnode's bus address; absent unless the bus reported one).
#pragma once

#include "os/os.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

namespace sim {

// Registry.

struct RegValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct RegKey {
    std::string name;
    std::vector<std::pair<std::string, RegValue>> values;          // in order of creation
    std::vector<std::shared_ptr<RegKey>> subkeys;                   // in order of creation
    std::unordered_map<std::string, std::shared_ptr<RegKey>> byName;  // upper-cased name

    RegValue* FindValue(const std::string& valueName);
    void SetValue(const std::string& valueName, RegValue value);
    bool DeleteValue(const std::string& valueName);
    std::shared_ptr<RegKey> FindSubkey(const std::string& subkeyName) const;
    std::shared_ptr<RegKey> CreateSubkey(const std::string& subkeyName);
};

RegValue StringValue(const std::string& text, DWORD type = REG_SZ);
RegValue MultiStringValue(const std::vector<std::string>& entries);
RegValue DwordValue(DWORD value);
std::vector<std::string> SplitMultiString(const std::vector<BYTE>& data);

class Registry {
public:
    Registry();
    // The predefined root of a handle value (HKEY_LOCAL_MACHINE, ...), or null.
    std::shared_ptr<RegKey> Root(HKEY predefined) const;
    // Paths are "HKLM\\SYSTEM\\..." (or HKEY_LOCAL_MACHINE\\...), names compared case-insensitively.
    std::shared_ptr<RegKey> Find(const std::string& path) const;
    std::shared_ptr<RegKey> Create(const std::string& path);
    std::shared_ptr<RegKey> Find(const std::shared_ptr<RegKey>& base, const std::string& relative) const;
    std::shared_ptr<RegKey> Create(const std::shared_ptr<RegKey>& base, const std::string& relative);

private:
    std::shared_ptr<RegKey> classesRoot_, currentUser_, localMachine_;
};

// Keys below HKEY_LOCAL_MACHINE (the devices' keys among them) are written only with
// administrator rights (ProcessToken): asking for any right to change one is refused without.
bool WriteDeniedBelowLocalMachine(REGSAM access);
// A registry key handle on the key, as RegOpenKeyExA gives one.
HKEY OpenRegistryHandle(const std::shared_ptr<RegKey>& key, REGSAM access);

std::string EnumKeyPath(const std::string& instanceId);
std::string HardwareKeyPath(const std::string& instanceId);
std::string DriverKeyPath(const std::string& driver);

// True when the record is one the set handed out (its size, its set's tag, its device), as the
// calls that take a set and a record require.
bool RecordOfSet(HDEVINFO set, const SP_DEVINFO_DATA* data);

// GUIDs as the registry writes them: {A5DCBF10-6530-11D2-901F-00C04FB951ED}.
std::string GuidToString(const GUID& guid, bool lowerCase = false);
bool ParseGuid(const std::string& text, GUID& guid);

// USB.

struct UsbPipe {
    BYTE descriptor[7];  // bLength .. bInterval of the endpoint descriptor
    ULONG scheduleOffset = 0;
};

struct UsbDevice {
    BYTE speed = 1;                       // USB_DEVICE_SPEED, plus 4 for SuperSpeedPlus
    std::vector<BYTE> deviceDescriptor;   // 18 bytes
    std::vector<BYTE> configuration;      // the device's own configuration descriptor set
    USHORT address = 0;                   // bus address the hub reports
    bool isHub = false;
    // The shortest interval at which the firmware sends reports, whatever the poll; 0 for none.
    unsigned firmwareIntervalUs = 0;
    // The letter case of the driver-key name as the hub reports it; SPDRP_DRIVER keeps its own.
    enum class NameCase { AsStored, Lower, Upper } hubDriverKeyCase = NameCase::AsStored;
    // What the device's stack selected; the open pipes derive from it. Initially the device's own.
    const std::vector<BYTE>& SelectedConfiguration() const { return selected_; }
    void SetSelectedConfiguration(std::vector<BYTE> bytes) { selected_ = std::move(bytes); }
    // The endpoints of alternate setting 0 of every interface of the selected configuration.
    std::vector<UsbPipe> OpenPipes() const;

private:
    std::vector<BYTE> selected_;
};

struct UsbHub {
    unsigned ports = 4;
    bool superSpeedStack = true;  // the USB 3 hub driver: answers the EX_V2 request
    bool rejectsEx = false;       // an old hub driver without the EX request
    ULONG nodeType = 0;           // UsbHub; 1 is UsbMIParent
    bool busPowered = false;
};

// The requests hub handles received, with their input bytes as the caller sent them: the latest
// 1024, so that long benchmark runs do not grow it without end.
struct HubRequest {
    DEVINST hub;
    DWORD code;
    std::vector<BYTE> input;
    DWORD outSize;
};
struct HubRequestLog {
    std::deque<HubRequest> requests;
    void Add(HubRequest request)
    {
        requests.push_back(std::move(request));
        if (requests.size() > 1024) requests.pop_front();
    }
};

// Device tree.

struct DeviceInterface {
    GUID classGuid;
    std::string path;
    bool enabled = true;
};

struct DevNode {
    DEVINST devInst = 0;
    std::string instanceId;
    DEVINST parent = 0;
    std::vector<DEVINST> children;
    bool present = true;
    ULONG status = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
    ULONG problem = 0;
    std::optional<DWORD> address;
    std::vector<DeviceInterface> interfaces;
    unsigned port = 0;               // port on the parent hub (USB devices)
    std::shared_ptr<UsbHub> hub;     // set when the devnode is a hub
    std::shared_ptr<UsbDevice> usb;  // set when the devnode is a device on a hub port
};

class DeviceTree {
public:
    DeviceTree();  // the root devnode HTREE\ROOT\0, and the opener of interface paths

    DevNode& Root();
    DevNode* Find(DEVINST devInst);
    DevNode* FindById(const std::string& instanceId);  // case-insensitive, as the platform
    // A new devnode; present ones are appended to the parent's children (parent 0 = root).
    DevNode& Add(const std::string& instanceId, DEVINST parent, bool present = true);
    const std::vector<DEVINST>& Order() const { return order_; }  // creation order

    // Properties live in the devnode's Enum key.
    std::shared_ptr<RegKey> EnumKey(const DevNode& node);
    void SetProperty(DevNode& node, DWORD property, RegValue value);
    std::optional<RegValue> Property(const DevNode& node, DWORD property);
    void SetProblem(DevNode& node, ULONG problem);
    GUID ClassGuid(const DevNode& node);

    DeviceInterface& AddInterface(DevNode& node, const GUID& interfaceClass);
    static std::string InterfacePath(const std::string& instanceId, const GUID& interfaceClass);
    // The next free driver key of a setup class: "{guid}\\0003"; the key is created.
    std::string NewDriverKey(const GUID& setupClass);
    DevNode* DeviceOnPort(DEVINST hub, unsigned port);
    DevNode* FindByInterfacePath(const std::string& path);

private:
    std::map<DEVINST, DevNode> nodes_;
    std::vector<DEVINST> order_;
    std::unordered_map<std::string, DEVINST> byId_;    // upper-cased instance ID
    std::unordered_map<std::string, DEVINST> byPath_;  // upper-cased interface path
    std::map<std::string, unsigned> driverKeys_;
    DEVINST next_ = 1;
};

// The devnode of a record of the set, checked as SetupAPI checks records (a bad set gives
// ERROR_INVALID_HANDLE, a record of another set ERROR_INVALID_PARAMETER); null on failure.
DevNode* DevNodeOfRecord(HDEVINFO set, PSP_DEVINFO_DATA data);

// Registry value name of a property kept in the Enum key, or null.
const char* PropertyValueName(DWORD property);

// Machine profiles: reset the machine and apply one.
void LoadProfile(const std::string& path);
void LoadDefaultProfile();
void LoadProfileText(const std::string& json);
const char* DefaultProfileText();

}  // namespace sim

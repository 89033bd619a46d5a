// The setup program's device model: plain-value access to SetupAPI and the Configuration
// Manager, the device record with its hierarchy and cached answers, the USB facts read from the
// hub, the per-device filter settings (the registry contract with the driver) and the device list
// per category. Every platform call goes through os::.
#pragma once

#include "os/os.h"

#include <memory>
#include <string>
#include <vector>

// Size of the buffer that every string from the platform is received into.
constexpr DWORD DevInfoReceiveBufferSize = 32768;

// Growable array of devnode handles (a device's leaf descendants).
using TDevInstArray = std::vector<DEVINST>;

// The framework's string list, as handed out by GetLowerFilters.
using TStringList = std::vector<std::string>;

// The failure value of the handle results (SetupDiOpenDevRegKey's, and ours).
inline HKEY InvalidKeyHandle() { return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE); }

// True on the NT family (platform id VER_PLATFORM_WIN32_NT), also when the version is unreadable.
bool IsNTPlatform();

// Device information access: failures give the empty value, nothing raises.
std::string GetDevicePropertyString(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD property);
DWORD GetDevicePropertyDword(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD property);
std::string GetDeviceInstanceId(HDEVINFO set, const SP_DEVINFO_DATA& data);
void SplitValuePath(const std::string& valuePath, std::string& valueName, std::string& subKeyPath);
// The caller closes the key; InvalidKeyHandle() and an empty value name on failure.
HKEY OpenDeviceValueKey(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD keyType, const std::string& valuePath,
                        DWORD scope, DWORD hwProfile, std::string& valueName);
std::string ReadDeviceRegString(HDEVINFO set, const SP_DEVINFO_DATA& data, DWORD keyType,
                                const std::string& valuePath, DWORD scope, DWORD hwProfile);
std::string GetDeviceDescription(HDEVINFO set, const SP_DEVINFO_DATA& data);
std::string GetDeviceDisplayName(HDEVINFO set, const SP_DEVINFO_DATA& data);
// The devnode's instance ID as the Configuration Manager gives it; false when it cannot be read.
bool GetDevNodeId(DEVINST devInst, std::string& id);
// Adds the devnode's record to the set and fills data with it.
bool OpenDevInfoByDevInst(HDEVINFO set, DEVINST devInst, SP_DEVINFO_DATA& data);
// Destroys a set this scope made, on every way out.
struct TDevInfoSetGuard {
    HDEVINFO set;
    ~TDevInfoSetGuard()
    {
        if (set != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(set);
    }
};
// Both outputs are 0xFFFFFFFF when the status cannot be read.
void GetDevNodeStatus(DEVINST devInst, ULONG& status, ULONG& problem);
ULONG GetDevNodeProblem(DEVINST devInst);
bool DevNodeHasProblem(DEVINST devInst);
std::string GetDeviceEnumerator(HDEVINFO set, const SP_DEVINFO_DATA& data);
bool DeviceHasInterface(const std::string& instanceId, const GUID& interfaceClass);
std::string GetDeviceInterfacePath(const std::string& instanceId, const GUID& interfaceClass);
// The caller closes the handle; INVALID_HANDLE_VALUE on failure.
HANDLE OpenDeviceInterface(const std::string& instanceId, const GUID& interfaceClass);

// Known controller drivers, tested in this order as upper-case substrings of the service name.
constexpr int KnownControllerCount = 8;
extern const char* const KnownControllers[KnownControllerCount];

// Speed values of TDevice::Speed.
constexpr BYTE SpeedLow = 0;
constexpr BYTE SpeedFull = 1;
constexpr BYTE SpeedHigh = 2;
constexpr BYTE SpeedSuper = 3;
constexpr BYTE SpeedSuperPlus = 4;
constexpr BYTE SpeedUnknown = 255;

// Rate table: rows 0 ("Default", no stored value) to 6.
constexpr DWORD RateIndexCount = 7;
constexpr DWORD MaxRateIndex = 6;
// The rate labels of devices with frame intervals; row 0 ("Default") serves both kinds.
extern const char* const FrameRateLabels[RateIndexCount];
// The label of a rate-table row (an index above 6 counts as 6), as the grid's "Rate" column shows it:
// exponentIntervals for high-speed devices and faster, and those whose speed could not be read.
std::string RateLabel(bool exponentIntervals, DWORD index);

// One device instance (devnode). Made cheaply (reads only its instance ID); every answer is
// computed on first request, and the ones the grid repaints from are cached for its life.
class TDevice {
public:
    TDevice(HDEVINFO devInfoSet, const SP_DEVINFO_DATA& devInfoData, HDEVINFO lookupSet);
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    HDEVINFO DevInfoSet;                   // not owned
    SP_DEVINFO_DATA DevInfoData;
    HDEVINFO LookupSet;                    // not owned; related devnodes are opened into it
    std::unique_ptr<TDevice> Parent;       // owned; null until GetParentDevice succeeds
    std::unique_ptr<TDevice> Controller;   // owned; null until GetControllerDevice succeeds
    TDevInstArray Children;
    bool ChildrenKnown = false;
    bool Problem = false;
    bool ProblemKnown = false;
    bool InterruptPipes = false;
    bool Inspected = false;
    BYTE MinInterval = 0;
    BYTE MaxInterval = 0;
    BYTE Speed = SpeedUnknown;
    std::string Name;
    bool NameKnown = false;
    std::string ChildNames;
    bool ChildNamesKnown = false;
    bool FilterPresent = false;
    bool FilterPresentKnown = false;
    DWORD RateIndex = 0;
    bool RateIndexKnown = false;
    std::string InstanceId;

    // Construction and access.
    bool FindDevInfo(DEVINST devInst, SP_DEVINFO_DATA& data);
    std::string GetPropertyString(DWORD property);
    DWORD GetPropertyDword(DWORD property);
    HANDLE OpenInterface(const GUID& interfaceClass);

    // Hierarchy. The two record getters raise Exception when the devnode's record cannot be opened.
    DEVINST GetParentDevInst();
    TDevice* GetParentDevice();
    DEVINST GetControllerDevInst();
    TDevice* GetControllerDevice();
    const TDevInstArray& GetChildren();
    bool DevInstIsOfClass(const GUID& setupClass, DEVINST devInst);
    bool DevInstHasInterface(const GUID& interfaceClass, DEVINST devInst);
    bool DevInstHasEnumerator(const std::string& name, DEVINST devInst);

    // Classification.
    bool IsUsbDevice();
    bool IsUsbHub();
    bool IsMouse();
    bool IsKeyboard();
    bool IsHid();
    bool IsGameController();
    bool HasProblem();
    // The devnode is there now (not asked once and kept: a device can go at any time).
    bool IsPresent();

    // Names and drivers.
    const std::string& GetName();
    std::string GetDevInstNames(const TDevInstArray& devInsts);
    const std::string& GetChildNames();
    std::string GetControllerDriver();
    bool IsKnownController();

    // USB connection facts, read once from the parent hub.
    bool HasInterruptPipes();
    BYTE GetMinInterval();
    BYTE GetMaxInterval();
    BYTE GetSpeed();
    bool IsHighSpeed();
    bool IsLowSpeed();

    // Filter settings: the lower-filter entry and the "bInterval" rate override.
    DWORD GetRateOverride();
    void SetRateOverride(DWORD value);
    DWORD GetRateIndex();
    void SetRateIndex(DWORD index);
    std::string GetRateText();
    TStringList GetLowerFilters();
    void SetLowerFilters(TStringList& list);
    std::string GetLowerFiltersText();
    bool IsFilterPresent();
    void SetFilterPresent(bool present);
    // The same answer read anew; false when the lower-filter list cannot be read whole.
    bool ReadFilterPresent(bool& present);

    // The report: this device's block (IDs, name, driver and its files), every line ending in CR LF.
    std::string GetReportText();
    std::string GetHardwareIds();  // the multi-string with its separating NULs

private:
    void Inspect();
    DWORD FindHubPort(HANDLE hub);
};

// What "Copy IDs" puts on the clipboard for the device: its block with its filter and USB facts,
// its USB host controller's block and the Windows version line, every line ending in CR LF.
// program64Bit: the program itself is 64-bit (a 32-bit one asks whether it runs under WOW64).
// Raises when the controller's record cannot be opened.
std::string DeviceReport(TDevice& device, DWORD osMajor, DWORD osMinor, bool program64Bit);
// A controller driver file of the three that run below the USB port driver (USBPORT.SYS).
bool IsUsbPortMiniport(const std::string& fileEntry);
// "Low", "Full", "High", "Super", "SuperPlus"; "Unknown" for any other speed value.
std::string SpeedName(BYTE speed);

// Asks the class installer to restart the device (property change); true when it did. The window
// does not look at the result: it hears of the restart from the device-change notifications.
bool RestartDevice(TDevice& device);

// Device categories: the item indexes of the window's category box.
constexpr int DeviceCategoryCount = 9;
extern const char* const DeviceCategoryLabels[DeviceCategoryCount];

// The present USB devices of one category, built at once and never changed; owns its records
// and both sets, and outlives the records.
class TDeviceList {
public:
    TDeviceList();                        // the empty list; cannot fail
    explicit TDeviceList(int category);   // raises Exception on failure, leaving nothing behind
    virtual ~TDeviceList();
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    HDEVINFO DevInfoSet = INVALID_HANDLE_VALUE;  // owned
    HDEVINFO LookupSet = INVALID_HANDLE_VALUE;   // owned

    // Every device of the USB enumerator, present or not, whose lower-filter list names the
    // filter: none of them starts once the service is gone (an unplugged one when it comes back).
    // Raises as the category lists do, and when a device could be missed: the enumeration ends on
    // an error, or a device's lower-filter list cannot be read.
    static std::unique_ptr<TDeviceList> FilterHolders();
    // The one device of that instance ID, whatever its category and state; an empty list when no
    // device has it. Raises when no set can be made.
    static std::unique_ptr<TDeviceList> ForInstance(const std::string& instanceId);

    // Raises "TDeviceList.GetDevice(%d) from %d" (index + 1, count) outside 0..Count()-1.
    TDevice* GetDevice(int index) const;
    int Count() const { return static_cast<int>(Items.size()); }

private:
    void Release();
    // The set related records are opened into; raises "SetupDiCreateDeviceInfoList".
    void OpenLookupSet();
    std::vector<std::unique_ptr<TDevice>> Items;
};

// The names of a list's devices for a question or a message: at most ten, then "and N more".
std::vector<std::string> DeviceNamesOf(TDeviceList& list);

// Takes the filter off every device of the list, their other lower filters kept, and restarts
// each one that is present through the class installer: afterwards no device needs the service.
// Raises when a device keeps the filter (its list cannot be written), before it goes on.
void TakeFilterOff(TDeviceList& list);
// The helper's flag for that before an uninstall: KW64.EXE e install --take-filters-off <INF file>.
extern const char* const TakeFiltersOffFlag;

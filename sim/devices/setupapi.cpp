#include "sim/core.h"
#include "sim/devices/devices.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <unordered_map>

namespace sim {

namespace {

std::string Upper(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One device of a set. It holds the devnode's number, not a pointer, so properties are looked up
// afresh at each call.
struct Element {
    DEVINST devInst;
    // Sets built for an interface class keep the device's interfaces of it as they were then.
    bool snapshot = false;
    // Read only when snapshot is set, as are the paths. A set for all classes fills both too, but
    // its interfaces are then taken from the devnode.
    GUID interfaceClass{};
    std::vector<std::string> paths;
};

// An interface that has been enumerated. Its position in InfoSet::interfaces is what the caller's
// tag names, and element is a position in InfoSet::elements.
struct InterfaceEntry {
    size_t element;
    GUID interfaceClass;
    std::string path;
};

struct InfoSet {
    unsigned serial;
    // When set, SetupDiOpenDeviceInfoA accepts only devices of classGuid.
    bool hasClass = false;
    GUID classGuid{};
    std::vector<Element> elements;
    // Position of each device in elements, which keeps a device from being listed twice.
    std::unordered_map<DEVINST, size_t> index;
    std::vector<InterfaceEntry> interfaces;
};

// Records carry their set's serial and their position, so a record of another set is refused.
ULONG_PTR Tag(const InfoSet& set, size_t index) { return (ULONG_PTR(set.serial) << 20) | (index + 1); }

// Reverses Tag: serial 3 and position 0 give 0x300001, which splits into 3 and 1, hence position
// 0. Positions are stored plus one, so a low part of zero is not a record. The tag does not say
// which list it belongs to; the caller's count, of elements or of interfaces, sets the limit.
bool Untag(const InfoSet& set, ULONG_PTR tag, size_t count, size_t& index)
{
    if ((tag >> 20) != set.serial || (tag & 0xFFFFF) == 0) return false;
    index = (tag & 0xFFFFF) - 1;
    return index < count;
}

// Shared by all sets and not part of the machine, so a machine reset does not restart the
// numbering.
unsigned nextSerial = 1;

}  // namespace

bool RecordOfSet(HDEVINFO handle, const SP_DEVINFO_DATA* data)
{
    auto set = machine().Get<InfoSet>(handle, HandleKind::DevInfoSet);
    size_t i = 0;
    return set && data && data->cbSize == sizeof(SP_DEVINFO_DATA) &&
           Untag(*set, data->Reserved, set->elements.size(), i) && set->elements[i].devInst == data->DevInst;
}

}  // namespace sim

namespace os {

namespace {

using sim::DeviceTree;
using sim::InfoSet;

DeviceTree& tree() { return sim::machine().Part<DeviceTree>(); }

// Sets the last error itself, so callers just return their failure value. The shared pointer keeps
// the set alive for the length of the call.
std::shared_ptr<InfoSet> SetOf(HDEVINFO handle)
{
    auto set = sim::machine().Get<InfoSet>(handle, sim::HandleKind::DevInfoSet);
    if (!set) sim::SetLastError(ERROR_INVALID_HANDLE);
    return set;
}

// The serial must be in place before the set is opened, since the records made from it depend on
// it. Clearing the last error here serves both calls that create sets.
HDEVINFO NewSet(std::shared_ptr<InfoSet> set)
{
    set->serial = sim::nextSerial++ & 0xFFFFF;
    if (!set->serial) set->serial = sim::nextSerial++;
    sim::SetLastError(ERROR_SUCCESS);
    return sim::machine().Open(sim::HandleKind::DevInfoSet, std::move(set));
}

// The index must be valid and cbSize already checked; cbSize is left as the caller set it. The
// class is read from the tree each time, so a record shows the class as it is now.
void Fill(const InfoSet& set, size_t index, SP_DEVINFO_DATA& data)
{
    sim::DevNode* node = tree().Find(set.elements[index].devInst);
    data.ClassGuid = tree().ClassGuid(*node);
    data.DevInst = node->devInst;
    data.Reserved = sim::Tag(set, index);
}

// The element a caller's record names, checked as the platform checks it.
sim::Element* ElementOf(InfoSet& set, PSP_DEVINFO_DATA data, size_t* index = nullptr)
{
    size_t i = 0;
    // The size is checked before Reserved is read, since a wrong cbSize means the rest of the
    // structure cannot be relied on.
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA) || !sim::Untag(set, data->Reserved, set.elements.size(), i)) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (index) *index = i;
    // Points into the elements vector, so it must not be used after AddElement, which may move
    // them.
    return &set.elements[i];
}

bool Present(const sim::DevNode& node) { return node.present; }

// Returns the existing position when the device is already listed, so a device with two matching
// interfaces becomes one element with two paths.
size_t AddElement(InfoSet& set, DEVINST devInst)
{
    auto it = set.index.find(devInst);
    if (it != set.index.end()) return it->second;
    // Taken before the push, when the size equals the position the new element will get.
    set.index[devInst] = set.elements.size();
    sim::Element element;
    element.devInst = devInst;
    set.elements.push_back(element);
    return set.elements.size() - 1;
}

// With presentOnly false, disabled interfaces and those of absent devices are listed too; the
// enumeration then reports their state in Flags.
std::vector<std::string> InterfacesOf(const sim::DevNode& node, const GUID& interfaceClass, bool presentOnly)
{
    std::vector<std::string> paths;
    for (const auto& itf : node.interfaces) {
        if (!IsEqualGUID(itf.classGuid, interfaceClass)) continue;
        if (presentOnly && (!node.present || !itf.enabled)) continue;
        paths.push_back(itf.path);
    }
    return paths;
}

// Returns false so that a BOOL function can set the error and return in one statement. Functions
// returning a handle ignore the result and return their own invalid value.
bool Fail(DWORD error)
{
    sim::SetLastError(error);
    return false;
}

}  // namespace

}  // namespace os

// Defined between the two os blocks because it needs their local helpers, which also set the last
// error on failure.
sim::DevNode* sim::DevNodeOfRecord(HDEVINFO handle, PSP_DEVINFO_DATA data)
{
    auto set = os::SetOf(handle);
    if (!set) return nullptr;
    sim::Element* element = os::ElementOf(*set, data);
    return element ? os::tree().Find(element->devInst) : nullptr;
}

namespace os {

// The class GUID names an interface class with DIGCF_DEVICEINTERFACE and a setup class without it.
// Finding no device is not an error: the caller gets a valid, empty set, and INVALID_HANDLE_VALUE
// only for bad arguments or a refused call.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags)
{
    if (!sim::machine().Enter("SetupDiGetClassDevsA")) return INVALID_HANDLE_VALUE;
    if (flags & ~(DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE)) {
        sim::SetLastError(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    bool allClasses = flags & DIGCF_ALLCLASSES, present = flags & DIGCF_PRESENT;
    if (!classGuid && !allClasses) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto set = std::make_shared<InfoSet>();
    std::string filter = enumerator ? sim::Upper(enumerator) : "";
    // An enumerator with a backslash names one device instance.
    std::vector<DEVINST> one;
    // A full instance ID is looked up directly instead of walking the tree. An unknown ID leaves
    // the list empty, and so the set.
    if ((flags & DIGCF_DEVICEINTERFACE) && filter.find('\\') != std::string::npos) {
        if (sim::DevNode* node = tree().FindById(filter)) one.push_back(node->devInst);
    }
    const std::vector<DEVINST>& candidates =
        ((flags & DIGCF_DEVICEINTERFACE) && filter.find('\\') != std::string::npos) ? one : tree().Order();
    for (DEVINST dn : candidates) {
        sim::DevNode& node = *tree().Find(dn);
        if (present && !Present(node)) continue;
        std::string id = sim::Upper(node.instanceId);
        // The part before the first backslash: HTREE for HTREE\ROOT\0.
        std::string enumeratorOfNode = id.substr(0, id.find('\\'));
        if (flags & DIGCF_DEVICEINTERFACE) {
            // The enumerator may name one device instance or an enumerator.
            if (!filter.empty() && filter != id && filter != enumeratorOfNode) continue;
            for (const auto& itf : node.interfaces) {
                if (!allClasses && !IsEqualGUID(itf.classGuid, *classGuid)) continue;
                // DIGCF_PRESENT asks for both a present device and an enabled interface.
                if (present && !itf.enabled) continue;
                // Adding happens inside the interface loop, so a device without a matching
                // interface stays out of the set.
                size_t e = AddElement(*set, dn);
                // A set for one class keeps the paths found now; one for all classes looks them up
                // at each enumeration.
                set->elements[e].snapshot = !allClasses;
                set->elements[e].interfaceClass = itf.classGuid;
                set->elements[e].paths.push_back(itf.path);
            }
        } else {
            // Here the filter must be a bare enumerator; a full instance ID matches no device.
            if (!filter.empty() && filter != enumeratorOfNode) continue;
            if (!allClasses && !IsEqualGUID(tree().ClassGuid(node), *classGuid)) continue;
            AddElement(*set, dn);
        }
    }
    // An interface class is not recorded, because classGuid is compared with the setup classes of
    // devices opened later.
    if (classGuid && !allClasses && !(flags & DIGCF_DEVICEINTERFACE)) {
        set->hasClass = true;
        set->classGuid = *classGuid;
    }
    return NewSet(set);
}

// Makes an empty set for SetupDiOpenDeviceInfoA to fill. Without a class GUID it takes devices of
// any class.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND)
{
    if (!sim::machine().Enter("SetupDiCreateDeviceInfoList")) return INVALID_HANDLE_VALUE;
    auto set = std::make_shared<InfoSet>();
    if (classGuid) {
        set->hasClass = true;
        set->classGuid = *classGuid;
    }
    return NewSet(set);
}

// Finds a device by its ID and adds it to the set, without testing whether it is present. Its
// element is no snapshot, so its interfaces are read from the tree when enumerated.
BOOL SetupDiOpenDeviceInfoA(HDEVINFO handle, PCSTR instanceId, HWND, DWORD openFlags, PSP_DEVINFO_DATA data)
{
    if (!sim::machine().Enter("SetupDiOpenDeviceInfoA")) return FALSE;
    auto set = SetOf(handle);
    if (!set) return FALSE;
    if (openFlags & ~(DIOD_INHERIT_CLASSDRVS | DIOD_CANCEL_REMOVE)) return Fail(ERROR_INVALID_FLAGS);
    if (!instanceId || !*instanceId) return Fail(ERROR_INVALID_DEVINST_NAME);
    if (data && data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    sim::DevNode* node = tree().FindById(instanceId);
    if (!node) return Fail(ERROR_NO_SUCH_DEVINST);
    if (set->hasClass && !IsEqualGUID(set->classGuid, tree().ClassGuid(*node))) return Fail(0xE0000201u);
    // Opening a device again returns its first position and does not lengthen the set.
    size_t index = AddElement(*set, node->devInst);
    if (data) Fill(*set, index, *data);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Callers count memberIndex up from 0 until ERROR_NO_MORE_ITEMS. Devices opened in between are
// added at the end, so earlier positions do not shift.
BOOL SetupDiEnumDeviceInfo(HDEVINFO handle, DWORD memberIndex, PSP_DEVINFO_DATA data)
{
    if (!sim::machine().Enter("SetupDiEnumDeviceInfo")) return FALSE;
    auto set = SetOf(handle);
    if (!set) return FALSE;
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (memberIndex >= set->elements.size()) return Fail(ERROR_NO_MORE_ITEMS);
    Fill(*set, memberIndex, *data);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO handle, PSP_DEVINFO_DATA data, PSTR instanceId, DWORD instanceIdSize,
                                 PDWORD requiredSize)
{
    if (!sim::machine().Enter("SetupDiGetDeviceInstanceIdA")) return FALSE;
    auto set = SetOf(handle);
    if (!set) return FALSE;
    sim::Element* element = ElementOf(*set, data);
    if (!element) return FALSE;
    if (!instanceId && instanceIdSize) return Fail(ERROR_INVALID_USER_BUFFER);
    const std::string& id = tree().Find(element->devInst)->instanceId;
    // Counts the terminating zero: HTREE\ROOT\0 has 12 characters and needs 13 bytes.
    DWORD needed = static_cast<DWORD>(id.size() + 1);
    if (requiredSize) *requiredSize = needed;
    // Also ends a size query with a null buffer and size 0: needed is at least 1, so the copy is
    // not reached with a null pointer.
    if (instanceIdSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(instanceId, id.c_str(), needed);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD bufferSize, PDWORD requiredSize)
{
    if (!sim::machine().Enter("SetupDiGetDeviceRegistryPropertyA")) return FALSE;
    auto set = SetOf(handle);
    if (!set) return FALSE;
    sim::Element* element = ElementOf(*set, data);
    if (!element) return FALSE;
    if (property >= SPDRP_MAXIMUM_PROPERTY) return Fail(ERROR_INVALID_REG_PROPERTY);
    if (!buffer && bufferSize) return Fail(ERROR_INVALID_USER_BUFFER);
    auto value = tree().Property(*tree().Find(element->devInst), property);
    // A property the device does not have is reported as ERROR_INVALID_DATA, unlike a number out
    // of range.
    if (!value) return Fail(ERROR_INVALID_DATA);
    DWORD size = static_cast<DWORD>(value->data.size());
    // Type and size are written before the buffer check, so a first call with no buffer learns
    // both.
    if (type) *type = value->type;
    if (requiredSize) *requiredSize = size;
    if (bufferSize < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (size) std::memcpy(buffer, value->data.data(), size);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD property, const BYTE* buffer,
                                       DWORD bufferSize)
{
    if (!sim::machine().Enter("SetupDiSetDeviceRegistryPropertyA")) return FALSE;
    auto set = SetOf(handle);
    if (!set) return FALSE;
    sim::Element* element = ElementOf(*set, data);
    if (!element) return FALSE;
    DWORD type;
    switch (property) {
    case SPDRP_FRIENDLYNAME:
    case SPDRP_LOCATION_INFORMATION: type = REG_SZ; break;
    case SPDRP_UPPERFILTERS:
    case SPDRP_LOWERFILTERS: type = REG_MULTI_SZ; break;
    case SPDRP_CONFIGFLAGS: type = REG_DWORD; break;
    default: return Fail(ERROR_INVALID_REG_PROPERTY);
    }
    if (!buffer && bufferSize) return Fail(ERROR_INVALID_PARAMETER);
    if (sim::WriteDeniedBelowLocalMachine(KEY_SET_VALUE)) return Fail(ERROR_ACCESS_DENIED);
    sim::DevNode& node = *tree().Find(element->devInst);
    auto key = tree().EnumKey(node);
    // No data removes the property.
    if (!buffer || !bufferSize) {
        key->DeleteValue(sim::PropertyValueName(property));
    } else {
        sim::RegValue value;
        value.type = type;
        value.data.assign(buffer, buffer + bufferSize);
        key->SetValue(sim::PropertyValueName(property), std::move(value));
    }
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO handle, PSP_DEVINFO_DATA data, DWORD scope, DWORD, DWORD keyType, REGSAM access)
{
    HKEY invalid = reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    if (!sim::machine().Enter("SetupDiOpenDevRegKey")) return invalid;
    auto set = SetOf(handle);
    if (!set) return invalid;
    sim::Element* element = ElementOf(*set, data);
    if (!element) return invalid;
    if (scope != DICS_FLAG_GLOBAL && scope != DICS_FLAG_CONFIGSPECIFIC) {
        Fail(ERROR_INVALID_FLAGS);
        return invalid;
    }
    if (keyType != DIREG_DEV && keyType != DIREG_DRV) {
        Fail(ERROR_INVALID_FLAGS);
        return invalid;
    }
    sim::DevNode& node = *tree().Find(element->devInst);
    std::string path;
    if (scope == DICS_FLAG_CONFIGSPECIFIC) {
        // Hardware-profile keys are not modelled: there are none to open.
    } else if (keyType == DIREG_DEV) {
        path = sim::HardwareKeyPath(node.instanceId);
    } else if (auto driver = tree().Property(node, SPDRP_DRIVER)) {
        path = sim::DriverKeyPath(std::string(reinterpret_cast<const char*>(driver->data.data())));
    }
    auto found = path.empty() ? nullptr : sim::machine().Part<sim::Registry>().Find(path);
    if (!found) {
        Fail(ERROR_KEY_DOES_NOT_EXIST);
        return invalid;
    }
    if (sim::WriteDeniedBelowLocalMachine(access)) {
        Fail(ERROR_ACCESS_DENIED);
        return invalid;
    }
    sim::SetLastError(ERROR_SUCCESS);
    return sim::OpenRegistryHandle(found, access);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA data, const GUID* interfaceClass,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA interfaceData)
{
    if (!sim::machine().Enter("SetupDiEnumDeviceInterfaces")) return FALSE;
    auto set = SetOf(handle);
    if (!set) return FALSE;
    if (!interfaceClass) return Fail(ERROR_INVALID_PARAMETER);
    if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    size_t only = 0;
    if (data && !ElementOf(*set, data, &only)) return FALSE;
    std::vector<sim::InterfaceEntry> candidates;
    // Builds one flat list over the devices at each call, and memberIndex counts through it. If
    // the first device has two interfaces and the second one, index 2 is the second device's.
    // Giving a device record limits the list to that device.
    for (size_t e = 0; e < set->elements.size(); ++e) {
        if (data && e != only) continue;
        const sim::Element& element = set->elements[e];
        std::vector<std::string> paths;
        // A snapshot answers only for the class its set was built for; any other class yields
        // nothing from it.
        if (element.snapshot && IsEqualGUID(element.interfaceClass, *interfaceClass))
            paths = element.paths;
        else if (!element.snapshot)
            paths = InterfacesOf(*tree().Find(element.devInst), *interfaceClass, false);
        for (auto& p : paths) candidates.push_back(sim::InterfaceEntry{e, *interfaceClass, p});
    }
    if (memberIndex >= candidates.size()) return Fail(ERROR_NO_MORE_ITEMS);
    const auto& chosen = candidates[memberIndex];
    // The size stands for "not listed yet". An interface enumerated before keeps its slot, so
    // repeated enumeration gives the same tag and does not lengthen the list.
    size_t slot = set->interfaces.size();
    for (size_t i = 0; i < set->interfaces.size(); ++i)
        if (set->interfaces[i].path == chosen.path) slot = i;
    if (slot == set->interfaces.size()) set->interfaces.push_back(chosen);
    sim::DevNode& node = *tree().Find(set->elements[chosen.element].devInst);
    interfaceData->InterfaceClassGuid = *interfaceClass;
    // The state comes from the devnode now, even for a snapshot: an interface disabled since the
    // set was built is still listed, but without the active flag.
    interfaceData->Flags = 0;
    for (const auto& itf : node.interfaces)
        if (itf.path == chosen.path && itf.enabled && node.present) interfaceData->Flags = 1;  // SPINT_ACTIVE
    interfaceData->Reserved = sim::Tag(*set, slot);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Usually called twice: first with no detail buffer, which fails with ERROR_INSUFFICIENT_BUFFER
// but gives the required size, then with a buffer of that size.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA data)
{
    if (!sim::machine().Enter("SetupDiGetDeviceInterfaceDetailA")) return FALSE;
    auto set = SetOf(handle);
    if (!set) return FALSE;
    size_t slot = 0;
    if (!interfaceData || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        !sim::Untag(*set, interfaceData->Reserved, set->interfaces.size(), slot))
        return Fail(ERROR_INVALID_PARAMETER);
    const auto& entry = set->interfaces[slot];
    // Counted from DevicePath's offset because the structure's own size may include padding. With
    // the path at offset 4, 30 characters need 4 + 30 + 1 = 35 bytes.
    DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + entry.path.size() + 1);
    if (requiredSize) *requiredSize = needed;
    if (!detail) {
        if (detailSize) return Fail(ERROR_INVALID_USER_BUFFER);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // cbSize is the size of the fixed structure, not of the whole buffer; detailSize carries the
    // latter.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || detailSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // All checks come before the copy, so a failed call leaves both the buffer and the device
    // record unchanged.
    if (data && data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(detail->DevicePath, entry.path.c_str(), entry.path.size() + 1);
    if (data) Fill(*set, entry.element, *data);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// After this the handle no longer resolves, so records taken from the set are of no further use.
// Registry keys opened through it have handles of their own and must be closed separately.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle)
{
    if (!sim::machine().Enter("SetupDiDestroyDeviceInfoList")) return FALSE;
    if (!sim::machine().Close(handle, sim::HandleKind::DevInfoSet)) return Fail(ERROR_INVALID_HANDLE);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace os

#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/devices/usb.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

std::string Upper(std::string s)
{
    // toupper is undefined for negative values other than EOF, so a char above 0x7F must become
    // unsigned first.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SameText(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// CreateFileA on a device interface path: the interface must be enabled and its device present.
std::shared_ptr<Object> OpenInterfacePath(const std::string& path, bool* claimed)
{
    // Paths without the four-character prefix are left unclaimed: null comes back and claimed is
    // untouched. Compare also copes with a path shorter than four characters.
    if (path.compare(0, 4, "\\\\?\\") != 0) return nullptr;
    DevNode* node = machine().Part<DeviceTree>().FindByInterfacePath(path);
    if (!node) return nullptr;
    for (const auto& itf : node->interfaces) {
        if (!SameText(itf.path, path)) continue;
        *claimed = true;
        // Claimed is already true here, so this null means the path was recognised but cannot be
        // opened, unlike the unclaimed nulls above.
        if (!node->present || !itf.enabled) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // The hub object gets the node's number, not a pointer, and looks the node up again on
        // each request, so a hub that goes absent later fails with ERROR_FILE_NOT_FOUND.
        if (node->hub && IsEqualGUID(itf.classGuid, os::GUID_DEVINTERFACE_USB_HUB)) return MakeHubObject(node->devInst);
        return std::make_shared<Object>();
    }
    return nullptr;
}

}  // namespace

const char* PropertyValueName(DWORD property)
{
    switch (property) {
    case SPDRP_DEVICEDESC: return "DeviceDesc";
    case SPDRP_HARDWAREID: return "HardwareID";
    case SPDRP_COMPATIBLEIDS: return "CompatibleIDs";
    case SPDRP_SERVICE: return "Service";
    case SPDRP_CLASS: return "Class";
    case SPDRP_CLASSGUID: return "ClassGUID";
    case SPDRP_DRIVER: return "Driver";
    case SPDRP_CONFIGFLAGS: return "ConfigFlags";
    case SPDRP_MFG: return "Mfg";
    case SPDRP_FRIENDLYNAME: return "FriendlyName";
    case SPDRP_LOCATION_INFORMATION: return "LocationInformation";
    case SPDRP_UPPERFILTERS: return "UpperFilters";
    case SPDRP_LOWERFILTERS: return "LowerFilters";
    // Null means the property has no registry value of its own; SetProperty then stores nothing
    // and Property returns nullopt.
    default: return nullptr;
    }
}

DeviceTree::DeviceTree()
{
    // The root has to be the first node added: Root() and Add both rely on it having number 1.
    DevNode& root = Add("HTREE\\ROOT\\0", 0);
    root.status |= DN_ROOT_ENUMERATED;
    machine().AddOpener([](const std::string& path, DWORD, DWORD, DWORD, DWORD, bool* claimed) {
        return OpenInterfacePath(path, claimed);
    });
}

DevNode& DeviceTree::Root() { return nodes_.at(1); }

DevNode* DeviceTree::Find(DEVINST devInst)
{
    auto it = nodes_.find(devInst);
    return it == nodes_.end() ? nullptr : &it->second;
}

DevNode* DeviceTree::FindById(const std::string& instanceId)
{
    auto it = byId_.find(Upper(instanceId));
    return it == byId_.end() ? nullptr : &nodes_.at(it->second);
}

// Registers a node and returns a reference into nodes_. Adding an ID again in whatever letter case
// creates another node, and FindById then finds the newer one.
DevNode& DeviceTree::Add(const std::string& instanceId, DEVINST parent, bool present)
{
    DEVINST dn = next_++;
    DevNode& node = nodes_[dn];
    node.devInst = dn;
    node.instanceId = instanceId;
    node.present = present;
    if (dn != 1) {
        // Parent 0 means directly under the root.
        node.parent = parent ? parent : 1;
        // A node added as absent remembers its parent but is not among its children, so walks from
        // the parent skip it. For a present node the parent must already exist, or at() throws.
        if (present) nodes_.at(node.parent).children.push_back(dn);
    }
    order_.push_back(dn);
    byId_[Upper(instanceId)] = dn;
    // Absent nodes get a key too, so their stored properties can still be read.
    machine().Part<Registry>().Create(EnumKeyPath(instanceId));
    return node;
}

std::shared_ptr<RegKey> DeviceTree::EnumKey(const DevNode& node)
{
    return machine().Part<Registry>().Create(EnumKeyPath(node.instanceId));
}

void DeviceTree::SetProperty(DevNode& node, DWORD property, RegValue value)
{
    if (property == SPDRP_ADDRESS) {
        DWORD a = 0;
        // Assembles up to four bytes, lowest first: 34 12 gives 0x1234. Missing bytes count as
        // zero and extra ones are ignored.
        for (size_t i = 0; i < 4 && i < value.data.size(); ++i) a |= DWORD(value.data[i]) << (8 * i);
        node.address = a;
        return;
    }
    if (const char* name = PropertyValueName(property)) EnumKey(node)->SetValue(name, std::move(value));
}

std::optional<RegValue> DeviceTree::Property(const DevNode& node, DWORD property)
{
    if (property == SPDRP_ENUMERATOR_NAME) {
        auto slash = node.instanceId.find('\\');
        // "USB\X\1" gives "USB"; an ID without a backslash is returned whole.
        return StringValue(node.instanceId.substr(0, slash));
    }
    if (property == SPDRP_ADDRESS) {
        // The address is reported for present devices only, whereas registry-backed properties
        // below are also readable for absent ones.
        if (!node.address || !node.present) return std::nullopt;
        return DwordValue(*node.address);
    }
    const char* name = PropertyValueName(property);
    if (!name) return std::nullopt;
    auto key = machine().Part<Registry>().Find(EnumKeyPath(node.instanceId));
    if (!key) return std::nullopt;
    RegValue* value = key->FindValue(name);
    if (!value) return std::nullopt;
    return *value;
}

void DeviceTree::SetProblem(DevNode& node, ULONG problem)
{
    node.problem = problem;
    // Setting a problem also drops the started and driver-loaded bits. Clearing it does not bring
    // them back; that is left to the caller.
    if (problem) {
        node.status |= DN_HAS_PROBLEM;
        node.status &= ~(DN_STARTED | DN_DRIVER_LOADED);
    } else {
        node.status &= ~DN_HAS_PROBLEM;
    }
}

// Yields the all-zero GUID when the node has no ClassGUID value. The bytes are copied into a
// string so that the parser gets terminated text.
GUID DeviceTree::ClassGuid(const DevNode& node)
{
    GUID guid{};
    auto value = Property(node, SPDRP_CLASSGUID);
    if (value) ParseGuid(std::string(value->data.begin(), value->data.end()).c_str(), guid);
    return guid;
}

std::string DeviceTree::InterfacePath(const std::string& instanceId, const GUID& interfaceClass)
{
    std::string id = Lower(instanceId);
    for (auto& c : id)
        if (c == '\\') c = '#';
    return "\\\\?\\" + id + "#" + GuidToString(interfaceClass, true);
}

DeviceInterface& DeviceTree::AddInterface(DevNode& node, const GUID& interfaceClass)
{
    // One interface per class and node: a repeated call returns the existing entry unchanged, so a
    // disabled one stays disabled.
    for (auto& itf : node.interfaces)
        if (IsEqualGUID(itf.classGuid, interfaceClass)) return itf;
    node.interfaces.push_back(DeviceInterface{interfaceClass, InterfacePath(node.instanceId, interfaceClass), true});
    byPath_[Upper(node.interfaces.back().path)] = node.devInst;
    return node.interfaces.back();
}

std::string DeviceTree::NewDriverKey(const GUID& setupClass)
{
    std::string guid = GuidToString(setupClass, false);
    // Each class counts separately from zero, so its first driver key ends in "\0000" and the next
    // in "\0001".
    unsigned n = driverKeys_[guid]++;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "\\%04u", n);
    std::string driver = guid + suffix;
    machine().Part<Registry>().Create(DriverKeyPath(driver));
    return driver;
}

DevNode* DeviceTree::FindByInterfacePath(const std::string& path)
{
    auto it = byPath_.find(Upper(path));
    return it == byPath_.end() ? nullptr : &nodes_.at(it->second);
}

DevNode* DeviceTree::DeviceOnPort(DEVINST hub, unsigned port)
{
    DevNode* hubNode = Find(hub);
    if (!hubNode) return nullptr;
    for (DEVINST child : hubNode->children) {
        DevNode* node = Find(child);
        // Presence is tested again because a child linked while present may have been marked
        // absent since. The hub object uses this lookup to answer per-port requests.
        if (node && node->port == port && node->present) return node;
    }
    return nullptr;
}

}  // namespace sim

// The Configuration Manager's view of the tree.
namespace os {

namespace {

sim::DeviceTree& tree() { return sim::machine().Part<sim::DeviceTree>(); }

CONFIGRET FaultResult()
{
    DWORD e = sim::GetLastError();
    // Small error codes are passed through as the CONFIGRET itself: 0x0D stays 0x0D, while 0, 0x40
    // and above become CR_FAILURE.
    return (e && e < 0x40) ? e : CR_FAILURE;
}

// Present devnodes have relatives; phantoms (registry traces only) have none.
CONFIGRET Relative(PDEVINST out, DEVINST devInst, ULONG flags, int which)
{
    // The pointer is checked before the zeroing below, so later failures leave 0 in the output.
    if (!out) return CR_INVALID_POINTER;
    *out = 0;
    if (flags) return CR_INVALID_FLAG;
    sim::DevNode* node = tree().Find(devInst);
    if (!node) return CR_INVALID_DEVNODE;
    if (!node->present) return CR_NO_SUCH_DEVNODE;
    // 0 asks for the parent, 1 for the first child, and other values for the next sibling.
    if (which == 0) {
        if (!node->parent) return CR_NO_SUCH_DEVNODE;
        *out = node->parent;
    } else if (which == 1) {
        if (node->children.empty()) return CR_NO_SUCH_DEVNODE;
        *out = node->children.front();
    } else {
        sim::DevNode* parent = tree().Find(node->parent);
        if (!parent) return CR_NO_SUCH_DEVNODE;
        auto& kids = parent->children;
        // With children 2, 5, 7, node 5 yields 7, and 7 falls through to CR_NO_SUCH_DEVNODE.
        // Writing i + 1 < size avoids the unsigned wrap that size - 1 would give on an empty list.
        for (size_t i = 0; i + 1 < kids.size(); ++i) {
            if (kids[i] == devInst) {
                *out = kids[i + 1];
                return CR_SUCCESS;
            }
        }
        return CR_NO_SUCH_DEVNODE;
    }
    return CR_SUCCESS;
}

}  // namespace

CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags)
{
    // A false Enter ends the call before the arguments are looked at, so the output is not
    // written.
    if (!sim::machine().Enter("CM_Get_Parent")) return FaultResult();
    return Relative(parent, devInst, flags, 0);
}

CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags)
{
    if (!sim::machine().Enter("CM_Get_Child")) return FaultResult();
    return Relative(child, devInst, flags, 1);
}

CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags)
{
    if (!sim::machine().Enter("CM_Get_Sibling")) return FaultResult();
    return Relative(sibling, devInst, flags, 2);
}

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags)
{
    if (!sim::machine().Enter("CM_Get_DevNode_Status")) return FaultResult();
    if (!status || !problemNumber) return CR_INVALID_POINTER;
    *status = 0;
    *problemNumber = 0;
    if (flags) return CR_INVALID_FLAG;
    sim::DevNode* node = tree().Find(devInst);
    if (!node) return CR_INVALID_DEVNODE;
    // An absent node is told apart from an unknown number, and both outputs stay 0.
    if (!node->present) return CR_NO_SUCH_DEVNODE;
    *status = node->status;
    *problemNumber = node->problem;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST devInst, ULONG flags)
{
    if (!sim::machine().Enter("CM_Get_Device_ID_Size")) return FaultResult();
    if (!length) return CR_INVALID_POINTER;
    *length = 0;
    if (flags) return CR_INVALID_FLAG;
    // Presence is not tested, so absent nodes report their ID too. The length excludes the NUL;
    // callers need one more byte.
    sim::DevNode* node = tree().Find(devInst);
    if (!node) return CR_INVALID_DEVNODE;
    *length = static_cast<ULONG>(node->instanceId.size());
    return CR_SUCCESS;
}

// The ID is copied as far as it fits, and its NUL when there is room for it; a buffer without that
// room is too small, and the ID in it is not terminated.
CONFIGRET CM_Get_Device_IDA(DEVINST devInst, PSTR buffer, ULONG bufferLength, ULONG flags)
{
    if (!sim::machine().Enter("CM_Get_Device_IDA")) return FaultResult();
    if (!buffer) return CR_INVALID_POINTER;
    if (flags) return CR_INVALID_FLAG;
    sim::DevNode* node = tree().Find(devInst);
    if (!node) return CR_INVALID_DEVNODE;
    const std::string& id = node->instanceId;
    size_t n = id.size() < bufferLength ? id.size() : bufferLength;
    std::memcpy(buffer, id.data(), n);
    if (id.size() < bufferLength) buffer[id.size()] = 0;
    return id.size() < bufferLength ? CR_SUCCESS : CR_BUFFER_SMALL;
}

}  // namespace os

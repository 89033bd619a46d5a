// The "devices" section of a machine profile: controllers with their root hubs, hubs, devices on
// ports with their functions; devnodes, properties, interfaces, registry keys and descriptor sets
// are derived from it the way Windows builds them. sim/PROFILES.md describes every field; what
// no Windows PC could hold (a device beyond its hub's ports, two on one port, one instance ID
// twice, a descriptor set a device cannot return) is refused with its JSON path.
#include "sim/core.h"
#include "sim/devices/descriptors.h"
#include "sim/devices/devices.h"
#include "sim/profile.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace sim {

namespace {

using nlohmann::json;

constexpr GUID kDevInterfaceMouse = {0x378DE44C, 0x56EF, 0x11D1, {0xBC, 0x8C, 0x00, 0xA0, 0xC9, 0x14, 0x05, 0xDD}};
constexpr GUID kDevInterfaceKeyboard = {0x884B96C3, 0x56EF, 0x11D1, {0xBC, 0x8C, 0x00, 0xA0, 0xC9, 0x14, 0x05, 0xDD}};

struct ClassName {
    const char* name;
    const char* guid;
};
constexpr ClassName kClasses[] = {
    {"USB", "{36FC9E60-C465-11CF-8056-444553540000}"},      {"HIDClass", "{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}"},
    {"Mouse", "{4D36E96F-E325-11CE-BFC1-08002BE10318}"},    {"Keyboard", "{4D36E96B-E325-11CE-BFC1-08002BE10318}"},
    {"DiskDrive", "{4D36E967-E325-11CE-BFC1-08002BE10318}"}, {"System", "{4D36E97D-E325-11CE-BFC1-08002BE10318}"},
    {"USBDevice", "{88BAE032-5A81-49F0-BC3D-A4FF138216D6}"}, {"SCSIAdapter", "{4D36E97B-E325-11CE-BFC1-08002BE10318}"},
};

// Device Manager's problem codes run from 1 to 57; 0 is none.
constexpr uint64_t kLastProblemCode = 57;

const std::vector<std::string> kNodeFields = {"id", "present", "class", "classGuid", "hardwareIds", "compatibleIds",
                                              "description", "service", "manufacturer", "friendlyName", "lowerFilters",
                                              "upperFilters", "address", "driver", "driverKey", "driverValues",
                                              "hardwareValues", "interfaces", "problem"};
const std::vector<std::string> kHubFields = {"ports", "superSpeedStack", "rejectsEx", "nodeType", "busPowered", "devices"};

std::vector<std::string> NodeFieldsAnd(const std::vector<std::string>& more)
{
    std::vector<std::string> fields = kNodeFields;
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

const json& EmptyObject()
{
    static const json empty = json::object();
    return empty;
}

std::string Hash(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    char out[12];
    std::snprintf(out, sizeof out, "%x", h);
    return out;
}

std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

bool IsHidKind(const std::string& kind) { return kind == "mouse" || kind == "keyboard" || kind == "game" || kind == "hid"; }

GUID GuidOf(const ProfileValue& value)
{
    GUID guid{};
    std::string text = value.String();
    if (!ParseGuid(text, guid)) value.Fail(json(text).dump() + " is not a GUID such as {A5DCBF10-6530-11D2-901F-00C04FB951ED}");
    return guid;
}

DWORD Dword(const ProfileValue& value) { return static_cast<DWORD>(value.Unsigned(0, 0xFFFFFFFF, "a REG_DWORD (0 to 4294967295)")); }

RegValue ValueOf(const ProfileValue& v)
{
    const json& j = v.Json();
    if (j.is_number()) return DwordValue(Dword(v));
    if (j.is_string()) return StringValue(v.String());
    if (j.is_array()) return MultiStringValue(v.Strings());
    if (!j.is_object())
        v.Fail("expected a registry value (a number, a string, an array of strings or an object), not " + ProfileValue::Describe(j));
    v.Fields({"type", "value", "data", "typeCode"}, "a registry value");
    std::string type = v.Has("type") ? v.Field("type").OneOf({"dword", "sz", "multi_sz", "binary"}, "a registry value type") : "";
    if (!type.empty() && type != "binary") {
        for (const char* other : {"data", "typeCode"})
            if (v.Has(other)) v.Field(other).Fail("goes with \"type\": \"binary\" or no type, not with \"" + type + "\"");
        ProfileValue value = v.Field("value");
        if (type == "dword") return DwordValue(Dword(value));
        if (type == "sz") return StringValue(value.String());
        return MultiStringValue(value.Strings());
    }
    if (v.Has("value")) v.Field("value").Fail("goes with \"type\": \"dword\", \"sz\" or \"multi_sz\"; raw bytes are \"data\"");
    if (!type.empty() && v.Has("typeCode")) v.Field("typeCode").Fail("goes without \"type\"");
    RegValue value;
    value.type = static_cast<DWORD>(v.UnsignedOr("typeCode", REG_BINARY, 0, 0xFFFFFFFF));
    if (v.Has("data")) {
        auto bytes = v.Field("data").HexBytes();
        value.data.assign(bytes.begin(), bytes.end());
    }
    return value;
}

// A serial number becomes the last part of an instance ID: printable ASCII without spaces,
// commas or backslashes, as the hub driver takes it.
std::string Serial(const ProfileValue& value)
{
    std::string serial = value.NonEmptyString();
    for (size_t i = 0; i < serial.size(); ++i) {
        char c = serial[i];
        if (c <= ' ' || c > '~' || c == ',' || c == '\\')
            value.Fail(json(std::string(1, c)).dump() + " at character " + std::to_string(i + 1) +
                       " cannot be in an instance ID (a serial is printable ASCII without spaces, commas or backslashes)");
    }
    return serial;
}

// What the defaults of a devnode are where the profile does not say.
struct NodeDefaults {
    std::string id, className, description, service;
    std::vector<std::string> hardwareIds, compatibleIds;
    std::optional<DWORD> address;
    bool driverKey = false;  // a driver key even without a service (HID leaves)
    std::string owner;       // who holds the instance ID in messages, for a devnode of no entry
    std::string idField;     // the field the instance ID comes from, when not "id"
};

struct Endpoint {
    std::optional<BYTE> address;
    BYTE attributes = 3, interval = 10;
    unsigned maxPacket = 8;
    std::string path;
};

struct Setting {
    std::vector<Endpoint> endpoints;
};

struct Function {
    std::string kind;
    std::vector<Setting> settings;  // alternate setting 0 first
    bool hidInterface = true;
    std::optional<ProfileValue> node, leaf;
    std::string path;
};

class Builder {
public:
    DeviceTree& tree = machine().Part<DeviceTree>();

    void Devices(const ProfileValue& section)
    {
        section.Fields({"controllers", "nodes"}, "the devices section");
        if (auto controllers = section.Optional("controllers")) {
            auto items = controllers->Items();
            for (size_t i = 0; i < items.size(); ++i) Controller(items[i], i);
        }
        if (auto nodes = section.Optional("nodes"))
            for (const auto& item : nodes->Items()) Extra(item);
    }

private:
    // One devnode with its properties, driver key, hardware key and the profile's extras.
    DevNode& Node(const ProfileValue& entry, DEVINST parent, const NodeDefaults& d)
    {
        bool present = entry.BoolOr("present", true);
        // The entry holds the ID; a clash is reported at the field that made it.
        std::string id = d.id, owner = entry.Path().empty() ? d.owner : entry.Path();
        std::string at = d.idField.empty() ? owner : d.idField;
        if (auto given = entry.Optional("id")) id = given->NonEmptyString(), at = given->Path();
        ClaimInstanceId(id, at);
        if (parent && present && !tree.Find(parent)->present)
            entry.Fail("is present, but its parent " + tree.Find(parent)->instanceId + " is not (give it \"present\": false too)");
        DevNode& node = tree.Add(id, parent, present);
        DEVINST dn = node.devInst;
        idOwners_[dn] = owner;
        auto set = [&](DWORD p, RegValue v) { tree.SetProperty(*tree.Find(dn), p, std::move(v)); };

        std::string cls = entry.StringOr("class", d.className);
        GUID classGuid{};
        if (auto guid = entry.Optional("classGuid"))
            classGuid = GuidOf(*guid);
        else
            for (const auto& c : kClasses)
                if (cls == c.name) ParseGuid(c.guid, classGuid);
        auto hardwareIds = entry.Has("hardwareIds") ? entry.Field("hardwareIds").Strings() : d.hardwareIds;
        auto compatibleIds = entry.Has("compatibleIds") ? entry.Field("compatibleIds").Strings() : d.compatibleIds;
        std::optional<std::string> desc = d.description.empty() ? std::nullopt : std::optional<std::string>(d.description);
        if (auto given = entry.Optional("description")) desc = given->IsNull() ? std::nullopt : std::optional<std::string>(given->String());
        std::string svc = d.service;
        if (auto given = entry.Optional("service")) svc = given->IsNull() ? "" : given->String();

        if (desc) set(SPDRP_DEVICEDESC, StringValue(*desc));
        if (!hardwareIds.empty()) set(SPDRP_HARDWAREID, MultiStringValue(hardwareIds));
        if (!compatibleIds.empty()) set(SPDRP_COMPATIBLEIDS, MultiStringValue(compatibleIds));
        if (!svc.empty()) set(SPDRP_SERVICE, StringValue(svc));
        if (!cls.empty()) set(SPDRP_CLASS, StringValue(cls));
        if (classGuid.Data1 || classGuid.Data2) set(SPDRP_CLASSGUID, StringValue(GuidToString(classGuid)));
        set(SPDRP_MFG, StringValue(entry.StringOr("manufacturer", "(Standard system devices)")));
        if (auto name = entry.Optional("friendlyName")) set(SPDRP_FRIENDLYNAME, StringValue(name->String()));
        if (auto filters = entry.Optional("lowerFilters")) set(SPDRP_LOWERFILTERS, ValueOf(*filters));
        if (auto filters = entry.Optional("upperFilters")) set(SPDRP_UPPERFILTERS, ValueOf(*filters));
        std::optional<DWORD> address = d.address;
        if (auto given = entry.Optional("address")) address = given->IsNull() ? std::nullopt : std::optional<DWORD>(Dword(*given));
        tree.Find(dn)->address = address;

        bool hasDriver = entry.BoolOr("driver", d.driverKey || !svc.empty());
        if (hasDriver) {
            std::string driver;
            if (auto given = entry.Optional("driverKey")) {
                driver = given->NonEmptyString();
                ClaimDriverKey(driver, given->Path());
                machine().Part<Registry>().Create(DriverKeyPath(driver));
            } else {
                driver = tree.NewDriverKey(classGuid);
                ClaimDriverKey(driver, owner);
            }
            set(SPDRP_DRIVER, StringValue(driver));
            auto key = machine().Part<Registry>().Find(DriverKeyPath(driver));
            key->SetValue("DriverDesc", StringValue(desc.value_or("")));
            key->SetValue("ProviderName", StringValue("Microsoft"));
            if (!hardwareIds.empty()) key->SetValue("MatchingDeviceId", StringValue(hardwareIds.front()));
            if (auto values = entry.Optional("driverValues"))
                for (const auto& item : values->Members()) key->SetValue(item.first, ValueOf(item.second));
        } else {
            for (const char* driverOnly : {"driverKey", "driverValues"})
                if (entry.Has(driverOnly))
                    entry.Field(driverOnly).Fail("the devnode has no driver key (no service, and \"driver\" is not true)");
        }
        auto hardware = machine().Part<Registry>().Create(HardwareKeyPath(tree.Find(dn)->instanceId));
        if (auto values = entry.Optional("hardwareValues"))
            for (const auto& item : values->Members()) hardware->SetValue(item.first, ValueOf(item.second));
        if (auto interfaces = entry.Optional("interfaces"))
            for (const auto& guid : interfaces->Items()) tree.AddInterface(*tree.Find(dn), GuidOf(guid));
        ULONG problem = static_cast<ULONG>(entry.UnsignedOr("problem", 0, 0, kLastProblemCode, "a problem code (1 to 57, or 0 for none)"));
        if (problem) tree.SetProblem(*tree.Find(dn), problem);
        return *tree.Find(dn);
    }

    void ClaimInstanceId(const std::string& id, const std::string& owner)
    {
        DevNode* taken = tree.FindById(id);
        if (!taken) return;
        auto holder = idOwners_.find(taken->devInst);
        throw ProfileError(owner, "the instance ID " + id + " is taken already, by " +
                                      (holder != idOwners_.end() ? holder->second : taken->instanceId));
    }

    void ClaimDriverKey(const std::string& key, const std::string& owner)
    {
        std::string upper;
        for (char c : key) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto placed = driverKeyOwners_.emplace(upper, owner);
        if (!placed.second) throw ProfileError(owner, "the driver key " + key + " belongs to " + placed.first->second + " already");
    }

    void Controller(const ProfileValue& entry, size_t index)
    {
        entry.Fields(NodeFieldsAnd({"hostControllerInterface", "rootHub"}), "a controller");
        char location[8];
        std::snprintf(location, sizeof location, "%02X", static_cast<unsigned>((0xA0 + index) & 0xFF));
        std::string id = entry.Has("id") ? entry.Field("id").NonEmptyString()
                                         : std::string("PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&") + location;
        DevNode& pci = PciBus();
        NodeDefaults d;
        d.id = id, d.className = "USB", d.description = "USB Host Controller", d.service = "USBXHCI";
        d.hardwareIds = {id.substr(0, id.rfind('\\'))};  // PCI\VEN_8086&DEV_A36D&SUBSYS_...&REV_10
        DevNode& hc = Node(entry, pci.devInst, d);
        DEVINST hcDn = hc.devInst;
        if (entry.BoolOr("hostControllerInterface", true)) tree.AddInterface(hc, os::GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
        nextAddress_ = 1;
        auto rootHub = entry.Optional("rootHub");
        if (!rootHub) return;
        rootHub->Fields(NodeFieldsAnd(kHubFields), "a root hub");
        bool ss = rootHub->BoolOr("superSpeedStack", true);
        NodeDefaults h;
        h.id = std::string(ss ? "USB\\ROOT_HUB30\\4&" : "USB\\ROOT_HUB20\\4&") + Hash(id) + "&0&0";
        if (rootHub->Has("id")) h.id = rootHub->Field("id").NonEmptyString();
        h.className = "USB", h.description = ss ? "USB Root Hub (USB 3.0)" : "USB Root Hub", h.service = ss ? "USBHUB3" : "usbhub";
        h.hardwareIds = {h.id.substr(0, h.id.rfind('\\'))};
        DevNode& root = Node(*rootHub, hcDn, h);
        Hub(root, *rootHub, ss);
    }

    DevNode& PciBus()
    {
        if (DevNode* pci = tree.FindById("ACPI\\PNP0A08\\0")) return *pci;
        ProfileValue none(EmptyObject(), "");
        NodeDefaults acpi;
        acpi.id = "ACPI_HAL\\PNP0C08\\0", acpi.className = "System", acpi.description = "Microsoft ACPI-Compliant System";
        acpi.service = "ACPI", acpi.hardwareIds = {"ACPI_HAL\\PNP0C08", "*PNP0C08"}, acpi.owner = "the ACPI system the controllers sit on";
        DevNode& system = Node(none, 0, acpi);
        NodeDefaults pci;
        pci.id = "ACPI\\PNP0A08\\0", pci.className = "System", pci.description = "PCI Express Root Complex", pci.service = "pci";
        pci.hardwareIds = {"ACPI\\PNP0A08", "*PNP0A08"}, pci.owner = "the PCI root the controllers sit on";
        return Node(none, system.devInst, pci);
    }

    void Hub(DevNode& hubNode, const ProfileValue& entry, bool superSpeedStack)
    {
        auto hub = std::make_shared<UsbHub>();
        hub->ports = static_cast<unsigned>(entry.UnsignedOr("ports", 4, 1, 255, "a port count (1 to 255)"));
        hub->superSpeedStack = superSpeedStack;
        hub->rejectsEx = entry.BoolOr("rejectsEx", false);
        hub->nodeType = static_cast<ULONG>(
            entry.UnsignedOr("nodeType", 0, 0, 1, "a node type (0 a hub, 1 the parent of a composite device's interfaces)"));
        hub->busPowered = entry.BoolOr("busPowered", false);
        hubNode.hub = hub;
        DEVINST dn = hubNode.devInst;
        hubNumber_[dn] = ++hubCount_;
        tree.AddInterface(hubNode, os::GUID_DEVINTERFACE_USB_HUB);
        auto devices = entry.Optional("devices");
        if (!devices) return;
        std::map<unsigned, std::string> taken;  // present devices by port
        for (const auto& device : devices->Items()) Device(device, dn, *hub, superSpeedStack, taken);
    }

    unsigned Port(const ProfileValue& entry, const UsbHub& hub, bool present, std::map<unsigned, std::string>& taken)
    {
        ProfileValue field = entry.Field("port");
        unsigned port = static_cast<unsigned>(field.Unsigned(1, 255, "a port number (1 to 255)"));
        if (port > hub.ports)
            field.Fail(std::to_string(port) + " is beyond the hub's " + std::to_string(hub.ports) + (hub.ports == 1 ? " port" : " ports"));
        // An absent device is a phantom of one plugged in before: it may share its port.
        if (present) {
            auto placed = taken.emplace(port, entry.Path());
            if (!placed.second) field.Fail("port " + std::to_string(port) + " is taken already, by " + placed.first->second);
        }
        return port;
    }

    static void InterfaceKind(const std::string& kind, BYTE& cls, BYTE& sub, BYTE& proto)
    {
        cls = 3, sub = 0, proto = 0;
        if (kind == "mouse") sub = 1, proto = 2;
        else if (kind == "keyboard") sub = 1, proto = 1;
        else if (kind == "storage") cls = 8, sub = 6, proto = 0x62;
        else if (kind == "hub") cls = 9;
        else if (kind == "vendor") cls = 0xFF;
    }

    static Endpoint ReadEndpoint(const ProfileValue& e)
    {
        e.Fields({"address", "attributes", "maxPacket", "interval"}, "an endpoint");
        Endpoint endpoint;
        endpoint.path = e.Path();
        if (auto address = e.Optional("address")) {
            endpoint.address = static_cast<BYTE>(address->Unsigned(0, 255, "an endpoint address (0 to 255)"));
            std::string fault = EndpointAddressFault(*endpoint.address);
            if (!fault.empty()) address->Fail(fault);
        }
        endpoint.attributes = static_cast<BYTE>(
            e.UnsignedOr("attributes", 3, 0, 63, "an endpoint's bmAttributes (0 to 63: 0 control, 1 isochronous, 2 bulk, 3 interrupt)"));
        endpoint.maxPacket = static_cast<unsigned>(e.UnsignedOr("maxPacket", 8, 0, 0x1FFF, "a wMaxPacketSize (0 to 8191)"));
        endpoint.interval = static_cast<BYTE>(e.UnsignedOr("interval", 10, 0, 255, "a bInterval (0 to 255)"));
        return endpoint;
    }

    static Setting ReadSetting(const ProfileValue& s)
    {
        Setting setting;
        if (auto endpoints = s.Optional("endpoints"))
            for (const auto& e : endpoints->Items()) setting.endpoints.push_back(ReadEndpoint(e));
        return setting;
    }

    static Function ReadFunction(const ProfileValue& f, bool composite)
    {
        f.Fields({"kind", "endpoints", "alternates", "hidInterface", "node", "leaf"}, "a function");
        Function function;
        function.path = f.Path();
        function.kind = f.Has("kind") ? f.Field("kind").OneOf({"mouse", "keyboard", "game", "hid", "storage", "vendor"}, "a function kind")
                                      : "hid";
        function.settings.push_back(ReadSetting(f));
        if (auto alternates = f.Optional("alternates"))
            for (const auto& a : alternates->Items()) {
                a.Fields({"endpoints"}, "an alternate setting");
                function.settings.push_back(ReadSetting(a));
            }
        if (auto hid = f.Optional("hidInterface")) {
            if (!IsHidKind(function.kind)) hid->Fail("only a HID function (mouse, keyboard, game, hid) has a HID interface");
            function.hidInterface = hid->Bool();
        }
        function.node = f.Optional("node");
        if (function.node && !composite) function.node->Fail("only a function of a composite device has a devnode of its own");
        function.leaf = f.Optional("leaf");
        if (function.leaf && function.kind == "vendor") function.leaf->Fail("a vendor function has no devnode below it");
        if (function.node) function.node->Fields(kNodeFields, "a devnode");
        if (function.leaf) function.leaf->Fields(kNodeFields, "a devnode");
        return function;
    }

    // Endpoints without an address get the lowest free IN endpoint: free in their setting and,
    // in a first setting, in the other interfaces' first settings, which are open together.
    static void AssignAddresses(std::vector<Function>& functions, bool malformed)
    {
        auto used = [&](size_t fi, size_t si, BYTE address) {
            for (size_t f = 0; f < functions.size(); ++f)
                for (size_t s = 0; s < functions[f].settings.size(); ++s) {
                    if (!(f == fi && s == si) && !(si == 0 && s == 0)) continue;
                    for (const auto& e : functions[f].settings[s].endpoints)
                        if (e.address == address) return true;
                }
            return false;
        };
        for (size_t f = 0; f < functions.size(); ++f)
            for (size_t s = 0; s < functions[f].settings.size(); ++s)
                for (auto& e : functions[f].settings[s].endpoints) {
                    if (e.address) continue;
                    for (BYTE n = 1; n <= 15 && !e.address; ++n)
                        if (!used(f, s, BYTE(0x80 | n))) e.address = BYTE(0x80 | n);
                    if (!e.address && !malformed)
                        throw ProfileError(e.path, "no IN endpoint is left for it (there are 15); give it an \"address\"");
                    if (!e.address) e.address = 0x81;
                }
    }

    // Two endpoints of one setting, or of two first settings, on one address: the path of the
    // second with the first named.
    static void CheckSharedAddresses(const std::vector<Function>& functions)
    {
        std::map<BYTE, std::string> firstSettings;
        for (const auto& function : functions)
            for (size_t s = 0; s < function.settings.size(); ++s) {
                std::map<BYTE, std::string> inSetting;
                for (const auto& e : function.settings[s].endpoints) {
                    char address[8];
                    std::snprintf(address, sizeof address, "0x%02X", *e.address);
                    auto placed = inSetting.emplace(*e.address, e.path);
                    if (!placed.second) throw ProfileError(e.path, std::string("endpoint ") + address + " is taken already, by " + placed.first->second);
                    if (s != 0) continue;
                    placed = firstSettings.emplace(*e.address, e.path);
                    if (!placed.second)
                        throw ProfileError(e.path, std::string("endpoint ") + address + " is taken already, by " +
                                                       placed.first->second + " of an interface open at the same time");
                }
            }
    }

    static std::vector<BYTE> EndpointBytes(const Endpoint& e, bool superSpeed)
    {
        std::vector<BYTE> bytes = {7, 5, *e.address, e.attributes, BYTE(e.maxPacket & 0xFF), BYTE(e.maxPacket >> 8), e.interval};
        if (superSpeed) bytes.insert(bytes.end(), {6, 0x30, 0, 0, 0, 0});
        return bytes;
    }

    static std::vector<BYTE> Configuration(const std::vector<Function>& functions, BYTE speed)
    {
        std::vector<BYTE> body;
        BYTE number = 0;
        for (const auto& f : functions) {
            BYTE alternate = 0;
            for (const auto& s : f.settings) {
                BYTE cls, sub, proto;
                InterfaceKind(f.kind, cls, sub, proto);
                body.insert(body.end(), {9, 4, number, alternate, BYTE(s.endpoints.size()), cls, sub, proto, 0});
                if (cls == 3) body.insert(body.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 50, 0});
                for (const auto& e : s.endpoints) {
                    auto ep = EndpointBytes(e, speed >= 3);
                    body.insert(body.end(), ep.begin(), ep.end());
                }
                ++alternate;
            }
            ++number;
        }
        size_t total = 9 + body.size();
        std::vector<BYTE> config = {9, 2, BYTE(total & 0xFF), BYTE(total >> 8), number, 1, 0, 0xA0, 50};
        config.insert(config.end(), body.begin(), body.end());
        return config;
    }

    // The device descriptor given, with the IDs the profile's "vid", "pid" and "rev" must match.
    static std::vector<BYTE> GivenDeviceDescriptor(const ProfileValue& field, bool malformed)
    {
        auto bytes = field.HexBytes();
        std::string fault = DeviceDescriptorFault(bytes);
        if (!fault.empty() && !malformed) field.Fail(fault + " (a descriptor broken on purpose needs \"malformed\": true)");
        return std::vector<BYTE>(bytes.begin(), bytes.end());
    }

    // "vid", "pid" and "rev": four hex digits each, the given device descriptor's by default.
    static void DeviceIds(const ProfileValue& entry, const std::vector<BYTE>& descriptor, bool malformed, unsigned ids[3])
    {
        const char* const keys[3] = {"vid", "pid", "rev"};
        bool fromDescriptor = descriptor.size() >= 14;
        for (int i = 0; i < 3; ++i) {
            unsigned given = fromDescriptor ? unsigned(descriptor[8 + 2 * i] | descriptor[9 + 2 * i] << 8) : (i == 2 ? 0x0100 : 0);
            ids[i] = given;
            if (!entry.Has(keys[i])) continue;
            ProfileValue field = entry.Field(keys[i]);
            ids[i] = field.HexId(4);
            if (fromDescriptor && ids[i] != given && !malformed)
                field.Fail(Hex4(ids[i]) + " differs from the device descriptor's " + Hex4(given));
        }
    }

    // The device's interfaces: its functions, or a hub's one interface with its status endpoint.
    static std::vector<Function> Functions(const ProfileValue& entry, BYTE speed, bool malformed, bool& composite)
    {
        auto hubEntry = entry.Optional("hub");
        if (hubEntry && entry.Has("functions"))
            entry.Field("functions").Fail("a hub has no functions of its own; its devices go into \"hub\": {\"devices\": [...]}");
        std::vector<ProfileValue> entries;
        if (auto f = entry.Optional("functions")) entries = f->Items();
        composite = entry.BoolOr("composite", entries.size() > 1);
        if (hubEntry && composite) entry.Field("composite").Fail("a hub is not a composite device");
        if (!composite && entries.size() > 1)
            entry.Field("functions").Fail("a device that is not composite has one function; make it \"composite\": true");
        std::vector<Function> functions;
        for (const auto& f : entries) functions.push_back(ReadFunction(f, composite));
        if (hubEntry) {
            hubEntry->Fields(kHubFields, "a hub");
            Function hub;
            hub.kind = "hub";
            Endpoint status;
            status.address = 0x81, status.maxPacket = 2, status.interval = speed >= 2 ? 12 : 255;
            hub.settings.push_back(Setting{{status}});
            functions.push_back(hub);
        }
        AssignAddresses(functions, malformed);
        if (!malformed) CheckSharedAddresses(functions);
        return functions;
    }

    // Class, description, service and compatible IDs as the device's first interface gives them.
    static NodeDefaults DeviceDefaults(const std::vector<Function>& functions, bool composite, bool isHub, bool superSpeedStack)
    {
        std::string firstKind = functions.empty() ? "vendor" : functions[0].kind;
        NodeDefaults d;
        d.className = "USB", d.description = "USB Device";
        if (composite) d.description = "USB Composite Device", d.service = "usbccgp";
        else if (isHub) d.description = superSpeedStack ? "Generic SuperSpeed USB Hub" : "Generic USB Hub", d.service = superSpeedStack ? "USBHUB3" : "usbhub";
        else if (IsHidKind(firstKind)) d.className = "HIDClass", d.description = "USB Input Device", d.service = "HidUsb";
        else if (firstKind == "storage") d.className = "SCSIAdapter", d.description = "USB Attached SCSI (UAS) Mass Storage Device", d.service = "UASPStor";
        if (composite) {
            d.compatibleIds = {"USB\\DevClass_00&SubClass_00&Prot_00", "USB\\DevClass_00&SubClass_00", "USB\\DevClass_00",
                               "USB\\COMPOSITE"};
            return d;
        }
        BYTE c, sub, proto;
        InterfaceKind(firstKind, c, sub, proto);
        char text[3][48];
        std::snprintf(text[0], sizeof text[0], "USB\\Class_%02X&SubClass_%02X&Prot_%02X", c, sub, proto);
        std::snprintf(text[1], sizeof text[1], "USB\\Class_%02X&SubClass_%02X", c, sub);
        std::snprintf(text[2], sizeof text[2], "USB\\Class_%02X", c);
        d.compatibleIds = {text[0], text[1], text[2]};
        return d;
    }

    // What the hub reports of the device: speed, bus address, descriptors.
    std::shared_ptr<UsbDevice> UsbFacts(const ProfileValue& entry, const std::vector<Function>& functions, BYTE speed, bool isHub,
                                        const std::vector<BYTE>& givenDescriptor, const unsigned ids[3], bool malformed)
    {
        auto usb = std::make_shared<UsbDevice>();
        usb->speed = speed;
        usb->isHub = isHub;
        usb->address = static_cast<USHORT>(nextAddress_++);
        unsigned bcd = speed >= 4 ? 0x0320 : speed == 3 ? 0x0300 : speed == 2 ? 0x0200 : 0x0110;
        usb->deviceDescriptor = !givenDescriptor.empty() ? givenDescriptor
                                                         : std::vector<BYTE>{18, 1, BYTE(bcd), BYTE(bcd >> 8), BYTE(isHub ? 9 : 0), 0, 0,
                                                                             BYTE(speed >= 3 ? 9 : speed == 0 ? 8 : 64),
                                                                             BYTE(ids[0]), BYTE(ids[0] >> 8), BYTE(ids[1]), BYTE(ids[1] >> 8),
                                                                             BYTE(ids[2]), BYTE(ids[2] >> 8), 1, 2, 3, 1};
        usb->configuration = Configuration(functions, speed);
        std::optional<ProfileValue> givenSet = entry.Optional("configuration");
        if (givenSet) {
            auto bytes = givenSet->HexBytes();
            usb->configuration.assign(bytes.begin(), bytes.end());
        }
        CheckMarker(entry, givenSet ? givenSet->Path() : entry.Path(), usb->configuration, malformed,
                    !givenDescriptor.empty() && !DeviceDescriptorFault(givenDescriptor).empty());
        usb->SetSelectedConfiguration(usb->configuration);
        return usb;
    }

    void Device(const ProfileValue& entry, DEVINST hubDn, const UsbHub& hub, bool superSpeedStack, std::map<unsigned, std::string>& taken)
    {
        entry.Fields(NodeFieldsAnd({"port", "vid", "pid", "rev", "serial", "speed", "composite", "functions", "hub",
                                    "deviceDescriptor", "configuration", "malformed", "hubDriverKeyCase",
                                    "firmwareIntervalUs"}),
                     "a device");
        unsigned port = Port(entry, hub, entry.BoolOr("present", true), taken);
        bool malformed = entry.BoolOr("malformed", false);
        std::vector<BYTE> givenDescriptor;
        if (auto d = entry.Optional("deviceDescriptor")) givenDescriptor = GivenDeviceDescriptor(*d, malformed);
        unsigned ids[3];
        DeviceIds(entry, givenDescriptor, malformed, ids);
        std::string vidPid = "VID_" + Hex4(ids[0]) + "&PID_" + Hex4(ids[1]), rev = Hex4(ids[2]);
        std::string serial = entry.Has("serial") ? Serial(entry.Field("serial"))
                                                 : "5&" + Hash(tree.Find(hubDn)->instanceId) + "&0&" + std::to_string(port);
        BYTE speed = static_cast<BYTE>(
            entry.UnsignedOr("speed", 1, 0, 4, "a speed (0 low, 1 full, 2 high, 3 SuperSpeed, 4 SuperSpeedPlus)"));
        bool composite = false, isHub = entry.Has("hub");
        std::vector<Function> functions = Functions(entry, speed, malformed, composite);

        NodeDefaults d = DeviceDefaults(functions, composite, isHub, superSpeedStack);
        d.id = "USB\\" + vidPid + "\\" + serial;
        d.hardwareIds = {"USB\\" + vidPid + "&REV_" + rev, "USB\\" + vidPid};
        d.address = port;
        if (entry.Has("serial")) d.idField = entry.Field("serial").Path();
        DevNode& node = Node(entry, hubDn, d);
        char location[40];
        std::snprintf(location, sizeof location, "Port_#%04u.Hub_#%04u", port, hubNumber_[hubDn] ? hubNumber_[hubDn] : 1);
        tree.SetProperty(node, SPDRP_LOCATION_INFORMATION, StringValue(location));
        node.port = port;
        DEVINST dn = node.devInst;
        tree.AddInterface(node, os::GUID_DEVINTERFACE_USB_DEVICE);  // inactive while the device is absent
        tree.Find(dn)->usb = UsbFacts(entry, functions, speed, isHub, givenDescriptor, ids, malformed);
        tree.Find(dn)->usb->firmwareIntervalUs = static_cast<unsigned>(entry.UnsignedOr(
            "firmwareIntervalUs", 0, 0, 1000000, "an interval in microseconds (0 to 1000000; 0: a report at every poll)"));
        std::string keyCase = entry.Optional("hubDriverKeyCase") ? entry.Field("hubDriverKeyCase").OneOf({"stored", "lower", "upper"}, "a letter case")
                                                                 : std::string();
        tree.Find(dn)->usb->hubDriverKeyCase = keyCase == "lower"   ? UsbDevice::NameCase::Lower
                                               : keyCase == "upper" ? UsbDevice::NameCase::Upper
                                                                    : UsbDevice::NameCase::AsStored;
        if (isHub) {
            ProfileValue hubEntry = entry.Field("hub");
            Hub(*tree.Find(dn), hubEntry, superSpeedStack && hubEntry.BoolOr("superSpeedStack", true));
            return;
        }
        if (!tree.Find(dn)->present || tree.Find(dn)->problem) return;
        for (size_t i = 0; i < functions.size(); ++i) Interface(functions[i], i, composite, dn, vidPid, rev);
    }

    // A function's devnodes: its own MI_0n one in a composite device, and what is below it.
    void Interface(const Function& f, size_t index, bool composite, DEVINST device, const std::string& vidPid, const std::string& rev)
    {
        if (!composite) {
            Leaf(f, device, vidPid, rev);
            return;
        }
        char mi[12];
        std::snprintf(mi, sizeof mi, "&MI_%02X", static_cast<unsigned>(index));
        bool hid = IsHidKind(f.kind);
        NodeDefaults d;
        d.id = "USB\\" + vidPid + mi + "\\7&" + Hash(tree.Find(device)->instanceId) + "&0&000" + std::to_string(index);
        d.className = hid ? "HIDClass" : "USB", d.description = hid ? "USB Input Device" : "USB Device";
        d.service = hid ? "HidUsb" : "";
        d.hardwareIds = {"USB\\" + vidPid + "&REV_" + rev + mi, "USB\\" + vidPid + mi};
        d.owner = f.path;
        ProfileValue entry = f.node ? *f.node : ProfileValue(EmptyObject(), "");
        Leaf(f, Node(entry, device, d).devInst, vidPid + mi, rev);
    }

    // A device marked "malformed" must have a broken descriptor; any other, a well-formed set.
    static void CheckMarker(const ProfileValue& entry, const std::string& setPath, const std::vector<BYTE>& set, bool malformed,
                            bool descriptorBroken)
    {
        std::string fault = ConfigurationFault(std::vector<uint8_t>(set.begin(), set.end()));
        if (!fault.empty() && !malformed) throw ProfileError(setPath, fault + " (a set broken on purpose needs \"malformed\": true)");
        if (malformed && fault.empty() && !descriptorBroken)
            entry.Field("malformed").Fail("the device's descriptors are well formed; drop the marker");
    }

    // What the function driver enumerates below a USB interface: HID collections, disks.
    void Leaf(const Function& f, DEVINST parent, const std::string& vidPidMi, const std::string& rev)
    {
        std::string parentId = tree.Find(parent)->instanceId;
        ProfileValue entry = f.leaf ? *f.leaf : ProfileValue(EmptyObject(), "");
        NodeDefaults d;
        d.owner = f.path;
        if (f.kind == "storage") {
            std::string serial = parentId.substr(parentId.rfind('\\') + 1);
            d.id = "USBSTOR\\Disk&Ven_&Prod_&Rev_0\\" + serial + "&0", d.className = "DiskDrive", d.description = "Disk drive";
            d.service = "disk", d.hardwareIds = {"USBSTOR\\Disk", "GenDisk"};
            Node(entry, parent, d);
            return;
        }
        if (f.kind == "vendor" || f.kind == "hub") return;
        d.id = "HID\\" + vidPidMi + "\\7&" + Hash(parentId) + "&0&0000";
        d.className = "HIDClass", d.description = "HID-compliant vendor-defined device";
        std::string system, usage = "HID_DEVICE_UP:FF00_U:0001";
        if (f.kind == "mouse") d.className = "Mouse", d.description = "HID-compliant mouse", d.service = "mouhid", system = "HID_DEVICE_SYSTEM_MOUSE", usage = "HID_DEVICE_UP:0001_U:0002";
        if (f.kind == "keyboard") d.className = "Keyboard", d.description = "HID Keyboard Device", d.service = "kbdhid", system = "HID_DEVICE_SYSTEM_KEYBOARD", usage = "HID_DEVICE_UP:0001_U:0006";
        if (f.kind == "game") d.description = "HID-compliant game controller", system = "HID_DEVICE_SYSTEM_GAME", usage = "HID_DEVICE_UP:0001_U:0005";
        d.hardwareIds = {"HID\\" + vidPidMi + "&REV_" + rev, "HID\\" + vidPidMi};
        if (!system.empty()) d.hardwareIds.push_back(system);
        d.hardwareIds.push_back(usage);
        d.hardwareIds.push_back("HID_DEVICE");
        d.driverKey = true;
        DevNode& leaf = Node(entry, parent, d);
        if (f.hidInterface && leaf.present) tree.AddInterface(leaf, os::GUID_DEVINTERFACE_HID);
        if (f.kind == "mouse") tree.AddInterface(leaf, kDevInterfaceMouse);
        if (f.kind == "keyboard") tree.AddInterface(leaf, kDevInterfaceKeyboard);
    }

    // Any other devnode, named by its parent's instance ID.
    void Extra(const ProfileValue& entry)
    {
        entry.Fields(NodeFieldsAnd({"parent"}), "a devnode");
        DEVINST parent = 0;
        if (auto given = entry.Optional("parent")) {
            std::string parentId = given->NonEmptyString();
            DevNode* p = tree.FindById(parentId);
            if (!p) given->Fail("no devnode before this one has the instance ID " + parentId);
            parent = p->devInst;
        }
        NodeDefaults d;
        d.id = entry.Field("id").NonEmptyString();
        Node(entry, parent, d);
    }

    unsigned nextAddress_ = 1;
    unsigned hubCount_ = 0;
    std::map<DEVINST, unsigned> hubNumber_;
    std::map<DEVINST, std::string> idOwners_;
    std::map<std::string, std::string> driverKeyOwners_;  // upper-cased key
};

const ProfileSectionRegistrar devicesSection("devices", 20, [](const json& section, const json&) {
    Builder builder;
    builder.Devices(ProfileValue(section, "devices"));
});

}  // namespace

void LoadProfileText(const std::string& text)
{
    machine().Reset();
    try {
        ApplyProfile(ParseProfileText(text));
    } catch (...) {
        machine().Reset();  // no half-built PC stays behind a profile that failed
        throw;
    }
}

void LoadProfile(const std::string& path)
{
    std::ifstream file(path);
    if (!file) throw ProfileError("", "cannot read the machine profile " + path);
    std::stringstream text;
    text << file.rdbuf();
    LoadProfileText(text.str());
}

void LoadDefaultProfile() { LoadProfileText(DefaultProfileText()); }

}  // namespace sim

// The "devices" section of a machine profile: controllers with their root hubs, hubs, devices on
// ports with their functions; devnodes, properties, interfaces, registry keys and descriptor sets
// are derived from it the way Windows builds them.
//
//   "devices": {
//     "controllers": [ { "id", "description", "service", "hostControllerInterface": true,
//                        "rootHub": { "id", "ports", "superSpeedStack", "rejectsEx", "nodeType",
//                                     "devices": [ device, ... ] } } ],
//     "nodes": [ { "id", "parent" (instance ID; none = root), node fields } ] }
//   device: { "port", "vid", "pid", "rev", "serial", "speed" (0 low .. 4 SuperSpeedPlus),
//             "address" (SPDRP_ADDRESS; default the port, null for none), "composite",
//             "hubDriverKeyCase" ("lower"|"upper": the hub reports the driver-key name so),
//             "functions": [ { "kind": mouse|keyboard|game|hid|storage|vendor, "endpoints":
//                 [ { "address", "attributes" (3 interrupt, 2 bulk), "maxPacket", "interval" } ],
//                 "alternates": [ { "endpoints": [...] } ], "hidInterface": true,
//                 "node": {node fields of the MI_0n devnode}, "leaf": {node fields of the HID/disk leaf} } ],
//             "hub": { "ports", ..., "devices": [...] }, "deviceDescriptor"/"configuration" (hex bytes),
//             node fields }
//   node fields: "id", "description" (null: none), "friendlyName", "service", "class", "classGuid",
//             "hardwareIds", "compatibleIds", "lowerFilters", "upperFilters", "driver" (make a driver
//             key; default when there is a service), "driverKey", "driverValues", "hardwareValues"
//             ({ name: number | string | [strings] | {"type": "binary", "data": "08 00 00 00"} }),
//             "interfaces" ([GUID]), "problem", "present".
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/profile.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <fstream>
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

std::string Hash(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    char out[12];
    std::snprintf(out, sizeof out, "%x", h);
    return out;
}

std::string Str(const json& j, const char* key, const std::string& fallback = "")
{
    if (!j.contains(key)) return fallback;
    return j[key].is_string() ? j[key].get<std::string>() : "";
}

std::vector<BYTE> Hex(const std::string& text)
{
    std::vector<BYTE> bytes;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() % 2) throw std::runtime_error("odd number of hex digits in \"" + text + "\"");
    for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

RegValue ValueOf(const json& j)
{
    if (j.is_number_unsigned() || j.is_number_integer()) return DwordValue(j.get<DWORD>());
    if (j.is_string()) return StringValue(j.get<std::string>());
    if (j.is_array()) return MultiStringValue(j.get<std::vector<std::string>>());
    std::string type = Str(j, "type");
    RegValue v;
    if (type == "dword") return DwordValue(j.at("value").get<DWORD>());
    if (type == "sz") return StringValue(j.at("value").get<std::string>());
    if (type == "multi_sz") return MultiStringValue(j.at("value").get<std::vector<std::string>>());
    v.type = type == "binary" ? REG_BINARY : j.value("typeCode", DWORD(REG_BINARY));
    v.data = Hex(Str(j, "data"));
    return v;
}

class Builder {
public:
    DeviceTree& tree = machine().Part<DeviceTree>();

    GUID ClassGuidOf(const json& entry, const std::string& fallbackClass, std::string& className)
    {
        className = Str(entry, "class", fallbackClass);
        GUID guid{};
        if (entry.contains("classGuid")) {
            if (!ParseGuid(entry["classGuid"].get<std::string>(), guid)) throw std::runtime_error("bad classGuid");
            return guid;
        }
        for (const auto& c : kClasses)
            if (className == c.name) ParseGuid(c.guid, guid);
        return guid;
    }

    // One devnode with its properties, driver key, hardware key and the profile's extras.
    DevNode& Node(const json& entry, const std::string& id, DEVINST parent, const std::string& className,
                  const std::string& description, const std::string& service, std::vector<std::string> hardwareIds,
                  std::vector<std::string> compatibleIds = {})
    {
        bool present = entry.value("present", true);
        DevNode& node = tree.Add(Str(entry, "id", id), parent, present);
        DEVINST dn = node.devInst;
        std::string cls;
        GUID classGuid = ClassGuidOf(entry, className, cls);
        if (entry.contains("hardwareIds")) hardwareIds = entry["hardwareIds"].get<std::vector<std::string>>();
        if (entry.contains("compatibleIds")) compatibleIds = entry["compatibleIds"].get<std::vector<std::string>>();
        std::string desc = Str(entry, "description", description), svc = Str(entry, "service", service);
        if (entry.contains("description") && entry["description"].is_null()) desc.clear();
        auto set = [&](DWORD p, RegValue v) { tree.SetProperty(*tree.Find(dn), p, std::move(v)); };
        if (!desc.empty() || entry.contains("description")) set(SPDRP_DEVICEDESC, StringValue(desc));
        if (!hardwareIds.empty()) set(SPDRP_HARDWAREID, MultiStringValue(hardwareIds));
        if (!compatibleIds.empty()) set(SPDRP_COMPATIBLEIDS, MultiStringValue(compatibleIds));
        if (!svc.empty()) set(SPDRP_SERVICE, StringValue(svc));
        if (!cls.empty()) set(SPDRP_CLASS, StringValue(cls));
        if (classGuid.Data1 || classGuid.Data2) set(SPDRP_CLASSGUID, StringValue(GuidToString(classGuid)));
        set(SPDRP_MFG, StringValue(Str(entry, "manufacturer", "(Standard system devices)")));
        if (entry.contains("friendlyName")) set(SPDRP_FRIENDLYNAME, StringValue(entry["friendlyName"].get<std::string>()));
        if (entry.contains("lowerFilters")) set(SPDRP_LOWERFILTERS, ValueOf(entry["lowerFilters"]));
        if (entry.contains("upperFilters")) set(SPDRP_UPPERFILTERS, ValueOf(entry["upperFilters"]));
        if (entry.contains("address") && !entry["address"].is_null()) tree.Find(dn)->address = entry["address"].get<DWORD>();
        bool hasDriver = entry.value("driver", !svc.empty());
        if (hasDriver) {
            std::string driver = Str(entry, "driverKey");
            if (driver.empty())
                driver = tree.NewDriverKey(classGuid);
            else
                machine().Part<Registry>().Create(DriverKeyPath(driver));
            set(SPDRP_DRIVER, StringValue(driver));
            auto key = machine().Part<Registry>().Find(DriverKeyPath(driver));
            key->SetValue("DriverDesc", StringValue(desc));
            key->SetValue("ProviderName", StringValue("Microsoft"));
            if (!hardwareIds.empty()) key->SetValue("MatchingDeviceId", StringValue(hardwareIds.front()));
            if (entry.contains("driverValues"))
                for (const auto& item : entry["driverValues"].items()) key->SetValue(item.key(), ValueOf(item.value()));
        }
        auto hardware = machine().Part<Registry>().Create(HardwareKeyPath(tree.Find(dn)->instanceId));
        if (entry.contains("hardwareValues"))
            for (const auto& item : entry["hardwareValues"].items()) hardware->SetValue(item.key(), ValueOf(item.value()));
        if (entry.contains("interfaces"))
            for (const auto& g : entry["interfaces"]) {
                GUID guid{};
                if (!ParseGuid(g.get<std::string>(), guid)) throw std::runtime_error("bad interface GUID");
                tree.AddInterface(*tree.Find(dn), guid);
            }
        if (entry.value("problem", 0u)) tree.SetProblem(*tree.Find(dn), entry["problem"].get<ULONG>());
        return *tree.Find(dn);
    }

    void Controller(const json& entry)
    {
        std::string id = Str(entry, "id", "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&A0");
        std::string vendorDevice = id.substr(0, id.find('\\'));
        DevNode& pci = PciBus();
        DevNode& hc = Node(entry, id, pci.devInst, "USB", "USB Host Controller", "USBXHCI",
                           {vendorDevice.substr(vendorDevice.find('\\') + 1)});
        DEVINST hcDn = hc.devInst;
        if (entry.value("hostControllerInterface", true))
            tree.AddInterface(hc, os::GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
        nextAddress_ = 1;
        if (!entry.contains("rootHub")) return;
        const json& rh = entry["rootHub"];
        bool ss = rh.value("superSpeedStack", true);
        std::string rhId = Str(rh, "id", std::string(ss ? "USB\\ROOT_HUB30\\4&" : "USB\\ROOT_HUB20\\4&") + Hash(id) + "&0&0");
        DevNode& root = Node(rh, rhId, hcDn, "USB", ss ? "USB Root Hub (USB 3.0)" : "USB Root Hub",
                             ss ? "USBHUB3" : "usbhub", {rhId.substr(0, rhId.rfind('\\'))});
        Hub(root, rh, ss);
    }

    DevNode& PciBus()
    {
        if (DevNode* pci = tree.FindById("ACPI\\PNP0A08\\0")) return *pci;
        DevNode& acpi = Node(json::object(), "ACPI_HAL\\PNP0C08\\0", 0, "System", "Microsoft ACPI-Compliant System",
                             "ACPI", {"ACPI_HAL\\PNP0C08", "*PNP0C08"});
        return Node(json::object(), "ACPI\\PNP0A08\\0", acpi.devInst, "System", "PCI Express Root Complex", "pci",
                    {"ACPI\\PNP0A08", "*PNP0A08"});
    }

    void Hub(DevNode& hubNode, const json& entry, bool superSpeedStack)
    {
        auto hub = std::make_shared<UsbHub>();
        hub->ports = entry.value("ports", 4u);
        hub->superSpeedStack = superSpeedStack;
        hub->rejectsEx = entry.value("rejectsEx", false);
        hub->nodeType = entry.value("nodeType", 0u);
        hub->busPowered = entry.value("busPowered", false);
        hubNode.hub = hub;
        DEVINST dn = hubNode.devInst;
        hubNumber_[dn] = ++hubCount_;
        tree.AddInterface(hubNode, os::GUID_DEVINTERFACE_USB_HUB);
        if (entry.contains("devices"))
            for (const auto& d : entry["devices"]) Device(d, dn, superSpeedStack);
    }

    static std::vector<BYTE> Endpoint(const json& e, bool superSpeed)
    {
        unsigned mp = e.value("maxPacket", 8u);
        std::vector<BYTE> bytes = {7, 5, e.value("address", BYTE(0x81)), e.value("attributes", BYTE(3)),
                                   BYTE(mp & 0xFF), BYTE(mp >> 8), e.value("interval", BYTE(10))};
        if (superSpeed) bytes.insert(bytes.end(), {6, 0x30, 0, 0, 0, 0});
        return bytes;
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

    static std::vector<BYTE> Configuration(const std::vector<json>& functions, BYTE speed)
    {
        std::vector<BYTE> body;
        BYTE number = 0;
        for (const auto& f : functions) {
            std::string kind = Str(f, "kind", "hid");
            std::vector<json> settings = {f};
            if (f.contains("alternates"))
                for (const auto& a : f["alternates"]) settings.push_back(a);
            BYTE alternate = 0;
            for (const auto& s : settings) {
                BYTE cls, sub, proto;
                InterfaceKind(kind, cls, sub, proto);
                json endpoints = s.contains("endpoints") ? s["endpoints"] : json::array();
                body.insert(body.end(), {9, 4, number, alternate, BYTE(endpoints.size()), cls, sub, proto, 0});
                if (cls == 3) body.insert(body.end(), {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 50, 0});
                for (const auto& e : endpoints) {
                    auto ep = Endpoint(e, speed >= 3);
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

    void Device(const json& entry, DEVINST hubDn, bool superSpeedStack)
    {
        unsigned port = entry.at("port").get<unsigned>();
        std::string vid = Str(entry, "vid", "0000"), pid = Str(entry, "pid", "0000"), rev = Str(entry, "rev", "0100");
        std::string hubId = tree.Find(hubDn)->instanceId;
        std::string serial = Str(entry, "serial", "5&" + Hash(hubId) + "&0&" + std::to_string(port));
        std::string vidPid = "VID_" + vid + "&PID_" + pid;
        std::string id = "USB\\" + vidPid + "\\" + serial;
        BYTE speed = entry.value("speed", BYTE(1));
        std::vector<json> functions;
        if (entry.contains("functions"))
            for (const auto& f : entry["functions"]) functions.push_back(f);
        bool isHub = entry.contains("hub");
        if (isHub) functions.push_back(json{{"kind", "hub"}, {"endpoints", json::array({json{{"interval", speed >= 2 ? 12 : 255}, {"maxPacket", 2}}})}});
        bool composite = entry.value("composite", functions.size() > 1 && !isHub);
        std::string firstKind = functions.empty() ? "vendor" : Str(functions[0], "kind", "hid");
        bool hidDevice = !composite && (firstKind == "mouse" || firstKind == "keyboard" || firstKind == "game" || firstKind == "hid");
        std::string cls = "USB", desc = "USB Device", svc;
        if (composite) desc = "USB Composite Device", svc = "usbccgp";
        else if (isHub) desc = superSpeedStack ? "Generic SuperSpeed USB Hub" : "Generic USB Hub", svc = superSpeedStack ? "USBHUB3" : "usbhub";
        else if (hidDevice) cls = "HIDClass", desc = "USB Input Device", svc = "HidUsb";
        else if (firstKind == "storage") cls = "SCSIAdapter", desc = "USB Attached SCSI (UAS) Mass Storage Device", svc = "UASPStor";
        json nodeSpec = entry;
        if (!entry.contains("address")) nodeSpec["address"] = port;
        std::vector<std::string> compatible;
        if (composite) {
            compatible = {"USB\\DevClass_00&SubClass_00&Prot_00", "USB\\DevClass_00&SubClass_00", "USB\\DevClass_00",
                          "USB\\COMPOSITE"};
        } else {
            BYTE c, sub, proto;
            InterfaceKind(firstKind, c, sub, proto);
            char text[3][48];
            std::snprintf(text[0], sizeof text[0], "USB\\Class_%02X&SubClass_%02X&Prot_%02X", c, sub, proto);
            std::snprintf(text[1], sizeof text[1], "USB\\Class_%02X&SubClass_%02X", c, sub);
            std::snprintf(text[2], sizeof text[2], "USB\\Class_%02X", c);
            compatible = {text[0], text[1], text[2]};
        }
        DevNode& node = Node(nodeSpec, id, hubDn, cls, desc, svc,
                             {"USB\\" + vidPid + "&REV_" + rev, "USB\\" + vidPid}, compatible);
        char location[40];
        std::snprintf(location, sizeof location, "Port_#%04u.Hub_#%04u", port, hubNumber_[hubDn] ? hubNumber_[hubDn] : 1);
        tree.SetProperty(node, SPDRP_LOCATION_INFORMATION, StringValue(location));
        node.port = port;
        DEVINST dn = node.devInst;
        tree.AddInterface(node, os::GUID_DEVINTERFACE_USB_DEVICE);  // inactive while the device is absent
        auto usb = std::make_shared<UsbDevice>();
        usb->speed = speed;
        usb->isHub = isHub;
        std::string keyCase = Str(entry, "hubDriverKeyCase", "stored");
        if (keyCase != "stored" && keyCase != "lower" && keyCase != "upper")
            throw std::runtime_error("hubDriverKeyCase is \"lower\" or \"upper\", not \"" + keyCase + "\"");
        usb->hubDriverKeyCase = keyCase == "lower"   ? UsbDevice::NameCase::Lower
                                : keyCase == "upper" ? UsbDevice::NameCase::Upper
                                                     : UsbDevice::NameCase::AsStored;
        usb->address = static_cast<USHORT>(nextAddress_++);
        unsigned vidN = std::stoul(vid, nullptr, 16), pidN = std::stoul(pid, nullptr, 16), revN = std::stoul(rev, nullptr, 16);
        unsigned bcd = speed >= 4 ? 0x0320 : speed == 3 ? 0x0300 : speed == 2 ? 0x0200 : 0x0110;
        usb->deviceDescriptor = entry.contains("deviceDescriptor") ? Hex(entry["deviceDescriptor"].get<std::string>())
                                                                  : std::vector<BYTE>{18, 1, BYTE(bcd), BYTE(bcd >> 8), BYTE(isHub ? 9 : 0), 0, 0,
                                                                                      BYTE(speed >= 3 ? 9 : speed == 0 ? 8 : 64),
                                                                                      BYTE(vidN), BYTE(vidN >> 8), BYTE(pidN), BYTE(pidN >> 8),
                                                                                      BYTE(revN), BYTE(revN >> 8), 1, 2, 3, 1};
        usb->configuration = entry.contains("configuration") ? Hex(entry["configuration"].get<std::string>())
                                                            : Configuration(functions, speed);
        usb->SetSelectedConfiguration(usb->configuration);
        tree.Find(dn)->usb = usb;
        if (isHub) {
            Hub(*tree.Find(dn), entry["hub"], superSpeedStack && entry["hub"].value("superSpeedStack", true));
            return;
        }
        if (!tree.Find(dn)->present || tree.Find(dn)->problem) return;
        for (size_t i = 0; i < functions.size(); ++i) {
            std::string mi = composite ? "&MI_0" + std::to_string(i) : "";
            DEVINST parent = dn;
            if (composite) {
                std::string childId = "USB\\" + vidPid + mi + "\\7&" + Hash(id) + "&0&000" + std::to_string(i);
                std::string kind = Str(functions[i], "kind", "hid");
                bool hid = kind == "mouse" || kind == "keyboard" || kind == "game" || kind == "hid";
                json fspec = functions[i].contains("node") ? functions[i]["node"] : json::object();
                parent = Node(fspec, childId, dn, hid ? "HIDClass" : "USB", hid ? "USB Input Device" : "USB Device",
                              hid ? "HidUsb" : "", {"USB\\" + vidPid + "&REV_" + rev + mi, "USB\\" + vidPid + mi})
                             .devInst;
            }
            Function(functions[i], parent, vidPid + mi, rev);
        }
    }

    // What the function driver enumerates below a USB interface: HID collections, disks.
    void Function(const json& f, DEVINST parent, const std::string& vidPidMi, const std::string& rev)
    {
        std::string kind = Str(f, "kind", "hid");
        std::string parentId = tree.Find(parent)->instanceId;
        json entry = f.contains("leaf") ? f["leaf"] : json::object();
        if (kind == "storage") {
            std::string serial = parentId.substr(parentId.rfind('\\') + 1);
            Node(entry, "USBSTOR\\Disk&Ven_&Prod_&Rev_0\\" + serial + "&0", parent, "DiskDrive", "Disk drive", "disk",
                 {"USBSTOR\\Disk", "GenDisk"});
            return;
        }
        if (kind == "vendor" || kind == "hub") return;
        std::string id = "HID\\" + vidPidMi + "\\7&" + Hash(parentId) + "&0&0000";
        std::string cls = "HIDClass", desc = "HID-compliant vendor-defined device", svc, system, usage = "HID_DEVICE_UP:FF00_U:0001";
        if (kind == "mouse") cls = "Mouse", desc = "HID-compliant mouse", svc = "mouhid", system = "HID_DEVICE_SYSTEM_MOUSE", usage = "HID_DEVICE_UP:0001_U:0002";
        if (kind == "keyboard") cls = "Keyboard", desc = "HID Keyboard Device", svc = "kbdhid", system = "HID_DEVICE_SYSTEM_KEYBOARD", usage = "HID_DEVICE_UP:0001_U:0006";
        if (kind == "game") desc = "HID-compliant game controller", system = "HID_DEVICE_SYSTEM_GAME", usage = "HID_DEVICE_UP:0001_U:0005";
        std::vector<std::string> ids = {"HID\\" + vidPidMi + "&REV_" + rev, "HID\\" + vidPidMi};
        if (!system.empty()) ids.push_back(system);
        ids.push_back(usage);
        ids.push_back("HID_DEVICE");
        if (!entry.contains("driver")) entry["driver"] = true;
        DevNode& leaf = Node(entry, id, parent, cls, desc, svc, ids);
        if (f.value("hidInterface", true) && leaf.present) tree.AddInterface(leaf, os::GUID_DEVINTERFACE_HID);
        if (kind == "mouse") tree.AddInterface(leaf, kDevInterfaceMouse);
        if (kind == "keyboard") tree.AddInterface(leaf, kDevInterfaceKeyboard);
    }

    // Any other devnode, named by its parent's instance ID.
    void Extra(const json& entry)
    {
        DEVINST parent = 0;
        if (entry.contains("parent")) {
            DevNode* p = tree.FindById(entry["parent"].get<std::string>());
            if (!p) throw std::runtime_error("unknown parent " + entry["parent"].get<std::string>());
            parent = p->devInst;
        }
        std::string id = entry.at("id").get<std::string>();
        Node(entry, id, parent, Str(entry, "class"), Str(entry, "description"), Str(entry, "service"), {});
    }

private:
    unsigned nextAddress_ = 1;
    unsigned hubCount_ = 0;
    std::map<DEVINST, unsigned> hubNumber_;
};

const ProfileSectionRegistrar devicesSection("devices", 20, [](const json& section, const json&) {
    Builder builder;
    if (section.contains("controllers"))
        for (const auto& c : section["controllers"]) builder.Controller(c);
    if (section.contains("nodes"))
        for (const auto& n : section["nodes"]) builder.Extra(n);
});

}  // namespace

void LoadProfileText(const std::string& text)
{
    json profile = json::parse(text);
    machine().Reset();
    ApplyProfile(profile);
}

void LoadProfile(const std::string& path)
{
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read machine profile " + path);
    std::stringstream text;
    text << file.rdbuf();
    LoadProfileText(text.str());
}

void LoadDefaultProfile() { LoadProfileText(DefaultProfileText()); }

}  // namespace sim

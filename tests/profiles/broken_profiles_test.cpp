// Broken machine profiles: each mistake ends in one message that names where it is and what is
// wrong, and leaves no half-built machine behind.
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/profile.h"
#include "sim/system/system.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A root hub of two ports with the devices given.
std::string OnHub(const std::string& devices)
{
    // The devices text goes in as it stands, so it may hold several objects separated by commas,
    // and their order gives the index in the messages. The tail closes the device list, hub,
    // controller, controller list, section and profile in turn. Cases rely on the hub having two
    // ports: port 5 must be beyond it, while ports 1 and 2 must both be usable.
    return R"({"devices": {"controllers": [{"rootHub": {"ports": 2, "devices": [)" + devices + "]}}]}}";
}

// One device on port 1, with the fields given.
std::string Device(const std::string& fields) { return OnHub(R"({"port": 1, "vid": "046D", "pid": "C077", )" + fields + "}"); }

// Puts the endpoint objects into the only function of the only device, so a mistake in the first
// of them is reported below functions[0].endpoints[0]. The function is a mouse, a valid kind,
// which leaves the endpoint as the one thing wrong.
std::string Endpoints(const std::string& endpoints)
{
    // The text starts in the middle of the device object, because Device has already written port,
    // vid and pid with a trailing comma. It closes the endpoint list, the function and the
    // function list; Device adds the brace that ends the device.
    return Device(R"("functions": [{"kind": "mouse", "endpoints": [)" + endpoints + "]}]");
}

// Where the messages place the first device of the first controller. The index is the position in
// the JSON list, counted from 0, and not the port: the device that Device puts on port 1 is still
// devices[0]. Messages about a second device spell out devices[1] instead.
const std::string kDevice0 = "devices.controllers[0].rootHub.devices[0]";

// One row of the table below: a profile with a mistake in it and the exact text that loading it
// must throw.
struct BrokenCase {
    // Becomes the last part of the test's name through the lambda at the end of the table, so it
    // must be unique there and hold only characters gtest accepts in a name, which rules out
    // spaces and dashes.
    const char* name;
    // The whole JSON text handed to the loader. In the raw strings a double backslash reaches the
    // parser as two characters, which JSON reads as one backslash: the parent ROOT\\NONE\\0 is the
    // ID ROOT\NONE\0.
    std::string profile;
    // Compared in full, path and hint included, so rewording a message in the loader means
    // changing its row here. These are ordinary literals, where the compiler already turns a
    // double backslash into one.
    std::string message;
};

class BrokenProfile : public ::testing::TestWithParam<BrokenCase> {};

// Loads a good profile, then the broken one over it, and checks two things: the text of the error,
// and the device tree that the failed load leaves behind.
TEST_P(BrokenProfile, FailsWithItsMessage)
{
    const BrokenCase& c = GetParam();
    // Gives every case the same starting point, whatever the case before it left in the shared
    // machine.
    sim::LoadDefaultProfile();
    try {
        sim::LoadProfileText(c.profile);
        // Not fatal, unlike FAIL, so a profile that loads by mistake still goes on to the check of
        // the device tree.
        ADD_FAILURE() << "loaded";
    } catch (const sim::ProfileError& e) {
        // Only a ProfileError is caught here. An exception of another type leaves the test body,
        // and gtest reports it as a failure of this case.
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    // Runs whether or not the load threw. It matters most where a valid entry comes before the
    // wrong one: in TwoDevicesOnOnePort the first device is fine and the second is refused, yet
    // the first must not stay in the tree. The count of 1 is the root devnode itself.
    EXPECT_EQ(sim::machine().Part<sim::DeviceTree>().Order().size(), 1u) << "only the root devnode is left";
}

// Configuration descriptor sets: a mouse interface with one interrupt endpoint is 9 + 9 + 7 bytes.
const char* const kInterface = "0904000001030102 00";
// Seven bytes, the third of them the endpoint address, 0x81. EndpointTwiceInASetting appends it
// twice, so the second copy starts at byte 9 + 9 + 7 = 25, the offset its message gives.
const char* const kEndpoint = "0705810308000a";

// Gives the device its configuration descriptors as hex text instead of functions. Spaces between
// bytes are allowed, as kInterface has one, but another character is an error located by its place
// counted from 1: the g of 0902g0 is character 5. The "malformed" marker is left out, so the set
// must pass the consistency checks, and their messages can suggest it.
std::string Set(const std::string& bytes) { return Device(R"("configuration": ")" + bytes + "\""); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenProfile,
    ::testing::Values(
        // The mistakes a new user made.
        BrokenCase{"PortBeyondTheHub", OnHub(R"({"port": 1}, {"port": 5})"),
                   "devices.controllers[0].rootHub.devices[1].port: 5 is beyond the hub's 2 ports"},
        BrokenCase{"TwoDevicesOnOnePort", OnHub(R"({"port": 1, "vid": "0001"}, {"port": 1, "vid": "0002"})"),
                   "devices.controllers[0].rootHub.devices[1].port: port 1 is taken already, by " + kDevice0},
        BrokenCase{"ControllerIdIsANumber", R"({"devices": {"controllers": [{"id": 7}]}})",
                   "devices.controllers[0].id: expected a string, not the number 7"},
        BrokenCase{"ConfigurationCutShort", Set("0902ff"),
                   kDevice0 + ".configuration: cut short: a configuration descriptor takes 9 bytes, the set holds 3 bytes"
                              " (a set broken on purpose needs \"malformed\": true)"},
        BrokenCase{"VidNotHex", OnHub(R"({"port": 1, "vid": "ZZZZ"})"), kDevice0 + ".vid: \"ZZZZ\" is not four hex digits"},
        // Descriptor sets that no device returns.
        BrokenCase{"TotalLengthClaimsMore", Set("09022200010100a032"),
                   kDevice0 + ".configuration: wTotalLength claims 34 bytes, but the set holds 9"
                              " (a set broken on purpose needs \"malformed\": true)"},
        BrokenCase{"DescriptorRunsPastTheEnd", Set("09021100010100a032 0904000001030102"),
                   kDevice0 + ".configuration: the descriptor at byte 9 is cut short: its bLength is 9, but 8 bytes are left"
                              " (a set broken on purpose needs \"malformed\": true)"},
        BrokenCase{"EndpointCountDisagrees", Set(std::string("09021200010100a032") + "090400000203010200"),
                   kDevice0 + ".configuration: interface 0 alternate setting 0 (byte 9) announces 2 endpoints in bNumEndpoints,"
                              " but 0 follow (a set broken on purpose needs \"malformed\": true)"},
        BrokenCase{"InterfaceCountDisagrees", Set(std::string("09021900020100a032") + kInterface + kEndpoint),
                   kDevice0 + ".configuration: bNumInterfaces is 2, but the set describes 1 interface"
                              " (a set broken on purpose needs \"malformed\": true)"},
        BrokenCase{"EndpointTwiceInASetting", Set(std::string("09022000010100a032") + "090400000203010200" + kEndpoint + kEndpoint),
                   kDevice0 + ".configuration: endpoint 0x81 is twice in interface 0 alternate setting 0 at byte 25"
                              " (a set broken on purpose needs \"malformed\": true)"},
        BrokenCase{"MarkedMalformedButWellFormed", Device(R"("malformed": true, "functions": [{"kind": "mouse"}])"),
                   kDevice0 + ".malformed: the device's descriptors are well formed; drop the marker"},
        BrokenCase{"DeviceDescriptorShort", Device(R"("deviceDescriptor": "1201")"),
                   kDevice0 + ".deviceDescriptor: a device descriptor is 18 bytes, this one is 2 bytes"
                              " (a descriptor broken on purpose needs \"malformed\": true)"},
        BrokenCase{"VidDiffersFromTheDeviceDescriptor", Device(R"("deviceDescriptor": "120100020000004034127856000101020301")"),
                   kDevice0 + ".vid: 046D differs from the device descriptor's 1234"},
        BrokenCase{"HexWithAStrayLetter", Set("0902g0"), kDevice0 + ".configuration: \"g\" at character 5 is not a hex digit"},
        // Endpoints, functions, ports and speeds out of range.
        BrokenCase{"EndpointZero", Endpoints(R"({"address": 128})"),
                   kDevice0 + ".functions[0].endpoints[0].address: endpoint address 0x80 is endpoint 0, the control pipe,"
                              " which has no descriptor"},
        BrokenCase{"SameEndpointInTwoInterfaces",
                   Device(R"("functions": [{"kind": "keyboard", "endpoints": [{"address": 129}]},
                                           {"kind": "mouse", "endpoints": [{"address": 129}]}])"),
                   kDevice0 + ".functions[1].endpoints[0]: endpoint 0x81 is taken already, by " + kDevice0 +
                       ".functions[0].endpoints[0] of an interface open at the same time"},
        BrokenCase{"IntervalBeyondAByte", Endpoints(R"({"interval": 256})"),
                   kDevice0 + ".functions[0].endpoints[0].interval: 256 is not a bInterval (0 to 255)"},
        BrokenCase{"SpeedFive", Device(R"("speed": 5)"),
                   kDevice0 + ".speed: 5 is not a speed (0 low, 1 full, 2 high, 3 SuperSpeed, 4 SuperSpeedPlus)"},
        BrokenCase{"PortZero", OnHub(R"({"port": 0})"), kDevice0 + ".port: 0 is not a port number (1 to 255)"},
        BrokenCase{"NoPort", OnHub(R"({"vid": "0001"})"), kDevice0 + ": the field \"port\" is missing"},
        BrokenCase{"HubWithoutPorts", R"({"devices": {"controllers": [{"rootHub": {"ports": 0}}]}})",
                   "devices.controllers[0].rootHub.ports: 0 is not a port count (1 to 255)"},
        BrokenCase{"ProblemCodeUnknown", Device(R"("problem": 99)"),
                   kDevice0 + ".problem: 99 is not a problem code (1 to 57, or 0 for none)"},
        BrokenCase{"FractionalPort", OnHub(R"({"port": 1.5})"), kDevice0 + ".port: 1.5 is not a whole number"},
        BrokenCase{"UnknownKind", Device(R"("functions": [{"kind": "joystick"}])"),
                   kDevice0 + ".functions[0].kind: \"joystick\" is not a function kind (\"mouse\", \"keyboard\", \"game\","
                              " \"hid\", \"storage\" or \"vendor\")"},
        BrokenCase{"TwoFunctionsNotComposite", Device(R"("composite": false, "functions": [{"kind": "mouse"}, {"kind": "keyboard"}])"),
                   kDevice0 + ".functions: a device that is not composite has one function; make it \"composite\": true"},
        BrokenCase{"HubWithFunctions", Device(R"("hub": {}, "functions": [{"kind": "mouse"}])"),
                   kDevice0 + ".functions: a hub has no functions of its own; its devices go into \"hub\": {\"devices\": [...]}"},
        BrokenCase{"DeviceBeyondANestedHub", OnHub(R"({"port": 1, "hub": {"ports": 2, "devices": [{"port": 3}]}})"),
                   kDevice0 + ".hub.devices[0].port: 3 is beyond the hub's 2 ports"},
        // Names, IDs and types.
        BrokenCase{"MistypedField", Endpoints(R"({"intervall": 1})"),
                   kDevice0 + ".functions[0].endpoints[0].intervall: not a field of an endpoint (did you mean \"interval\"?)"},
        BrokenCase{"InstanceIdTwice", OnHub(R"({"port": 1, "serial": "A1"}, {"port": 2, "serial": "A1"})"),
                   "devices.controllers[0].rootHub.devices[1].serial: the instance ID USB\\VID_0000&PID_0000\\A1 is taken already, by " +
                       kDevice0},
        BrokenCase{"SerialWithASpace", Device(R"("serial": "A 1")"),
                   kDevice0 + ".serial: \" \" at character 2 cannot be in an instance ID (a serial is printable ASCII without"
                              " spaces, commas or backslashes)"},
        BrokenCase{"ClassGuidMangled", R"({"devices": {"nodes": [{"id": "ROOT\\X\\0", "classGuid": "{4D36E96F}"}]}})",
                   "devices.nodes[0].classGuid: \"{4D36E96F}\" is not a GUID such as {A5DCBF10-6530-11D2-901F-00C04FB951ED}"},
        BrokenCase{"UnknownParent", R"({"devices": {"nodes": [{"id": "ROOT\\X\\0", "parent": "ROOT\\NONE\\0"}]}})",
                   "devices.nodes[0].parent: no devnode before this one has the instance ID ROOT\\NONE\\0"},
        BrokenCase{"PresentBelowAnAbsentHub", OnHub(R"({"port": 1, "present": false, "hub": {"devices": [{"port": 1}]}})"),
                   kDevice0 + ".hub.devices[0]: is present, but its parent USB\\VID_0000&PID_0000\\5&bb9d36a5&0&1 is not"
                              " (give it \"present\": false too)"},
        BrokenCase{"DriverValuesWithoutADriver", Device(R"("driver": false, "driverValues": {"X": 1})"),
                   kDevice0 + ".driverValues: the devnode has no driver key (no service, and \"driver\" is not true)"},
        BrokenCase{"RegistryValueOfAnUnknownType", Device(R"("hardwareValues": {"X": {"type": "qword", "value": 1}})"),
                   kDevice0 + ".hardwareValues.X.type: \"qword\" is not a registry value type (\"dword\", \"sz\", \"multi_sz\" or"
                              " \"binary\")"},
        BrokenCase{"DwordBeyond32Bits", Device(R"("hardwareValues": {"X": 4294967296})"),
                   kDevice0 + ".hardwareValues.X: 4294967296 is not a REG_DWORD (0 to 4294967295)"},
        // Services and files.
        BrokenCase{"ServiceTwice", R"({"services": [{"name": "lentrix"}, {"name": "LENTRIX"}]})",
                   "services[1].name: the service LENTRIX is listed already, by services[0]"},
        BrokenCase{"ServiceStartUnknown", R"({"services": [{"name": "x", "start": 7}]})",
                   "services[0].start: 7 is not a start type (\"boot\" 0, \"system\" 1, \"auto\" 2, \"demand\" 3, \"disabled\" 4)"},
        BrokenCase{"FileWithARelativePath", R"({"files": [{"path": "lentrix.sys"}]})",
                   "files[0].path: \"lentrix.sys\" is not a full path such as C:\\Windows\\System32\\drivers\\x.sys"},
        BrokenCase{"VersionNotNumbers", R"({"files": [{"path": "C:\\x.sys", "version": "1.2.x"}]})",
                   "files[0].version: \"1.2.x\" is not a version: one to four numbers of 0 to 65535 with dots, such as 1.2.0.12, "
                   "and any text after a blank"},
        BrokenCase{"DataFileWithAVersion", R"({"files": [{"path": "C:\\x.dat", "format": "data", "version": "1.0"}]})",
                   "files[0].version: a data file has no resources; give it \"format\": \"image\""},
        BrokenCase{"FileOverAFolder", R"({"files": [{"path": "C:\\Windows"}]})",
                   "files[0].path: C:\\Windows is a directory of the machine"},
        // The profile as a whole.
        BrokenCase{"MistypedSection", R"({"device": {}})", "device: not a section of a machine profile (did you mean \"devices\"?)"},
        BrokenCase{"NotJson", "{\n  \"devices\": {,}\n}",
                   "line 2, column 15: not JSON: syntax error while parsing object key - unexpected ','; expected string literal"},
        BrokenCase{"KeyGivenTwice", OnHub(R"({"port": 1, "port": 2})"), kDevice0 + ".port: given twice in one object"},
        BrokenCase{"NotAnObject", "[]", "a machine profile is a JSON object, not an array"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

}  // namespace

// "Copy IDs": the report, compared whole for each case on a PC that gives it
// (report_pc.json), on 64-bit and 32-bit NT and the 9x family; both clipboard formats; the
// clipboard left as it was when the controller's record cannot be opened.
#include "tests/commands/fixture.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace {

// Each value stands for one simulated Windows and decides three things that must agree: the
// version calls set up before the test, the order in which the clipboard formats are expected, and
// the closing OS line of the expected text, such as "OS: NT x86 (i386) v6.1" for NTx86.
enum class System { NTx64, NTx86, Windows98 };

// Holds plain pointers and owns nothing, so the texts must outlive the test run; the strings at
// namespace scope do. The device is the prefix that Select resolves to a node's instance ID, and
// the name becomes part of the test's name.
struct ReportCase {
    const char* name;
    const char* device;
    System system;
    const char* report;
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be shown
// as the raw bytes of the struct.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class Report : public CommandTest, public ::testing::WithParamInterface<ReportCase> {
protected:
    void SetUp() override
    {
        // The base class comes first because it prepares the simulated PC and stages the package.
        // The Windows version follows the profile, so that the case has the last word on it.
        CommandTest::SetUp();
        Load(ReportProfile());
        switch (GetParam().system) {
        // RunOn turns 10.0 into a reported 6.2 with a real version of 10.0. The expected text ends
        // in v10.0, so a report that trusted the reported number would fail here. For 6.1 below,
        // both numbers are the same.
        case System::NTx64: RunOn(true, 10, 0); break;
        case System::NTx86: RunOn(false, 6, 1); break;
        // The 9x platform is set directly because RunOn takes no platform; the two zeros stand
        // where RunOn passes the real NT version.
        case System::Windows98: SetVersion(4, 10, 0, 0, VER_PLATFORM_WIN32_WINDOWS); break;
        }
    }
};

TEST_P(Report, IsCopiedWholeInBothFormats)
{
    TfrmSetup& frm = Open("all");
    Select(frm, GetParam().device);
    ASSERT_TRUE(headless::Click(*frm.btnCopyID));
    EXPECT_TRUE(Boxes().empty());
    // ClipboardText drops the terminating zero and gives an empty string when the format is
    // absent, so a report that was never copied fails here as a plain text difference.
    EXPECT_EQ(ClipboardText(), GetParam().report);
    auto& clipboard = sim::machine().Part<sim::Clipboard>();
    std::vector<BYTE> unicode = clipboard.Data(CF_UNICODETEXT);
    std::string widened;
    // Builds the UTF-16 little-endian bytes by putting a zero after each character: "OS" becomes
    // 4F 00 53 00, and the comparison adds 00 00 as terminator. This holds for ASCII texts only.
    // The braces matter: std::string(c, '\0') would give c zeros instead of two characters.
    for (char c : std::string(GetParam().report)) widened += std::string{c, '\0'};
    EXPECT_EQ(std::string(unicode.begin(), unicode.end()), widened + std::string(2, '\0'));
    bool nt = GetParam().system != System::Windows98;
    // Both formats are put explicitly, the system's native one first: Unicode on NT, ANSI on 9x.
    EXPECT_EQ(clipboard.setOrder, (nt ? std::vector<UINT>{CF_UNICODETEXT, CF_TEXT} : std::vector<UINT>{CF_TEXT, CF_UNICODETEXT}));
    // A clipboard left open would keep other programs from using it.
    EXPECT_FALSE(clipboard.open);
}

// Shared by the reports of devices below the xHCI controller. Binary repeats the image path as
// registered, while Path is the file it resolves to. No USBPORT.SYS entry follows, unlike below an
// EHCI controller. The blank line at the end separates the block from the OS line.
const char* const kXhciBlock =
    "Controller:\r\n"
    "\"PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0\"\r\n"
    "\"PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\"\r\n"
    "  Name: USB xHCI Compliant Host Controller\r\n"
    "  Driver: USBXHCI\r\n"
    "  Binary: \\SystemRoot\\System32\\drivers\\USBXHCI.SYS\r\n"
    "    Path: C:\\Windows\\System32\\drivers\\USBXHCI.SYS\r\n"
    "    Version: 10.0.19041.1202\r\n"
    "\r\n";

// Shared by the NT reports of HidUsb devices; on Windows 98 the same service gives only the line
// "Binary: HidUsb".
const char* const kHidUsbFile =
    "  Binary: \\SystemRoot\\System32\\drivers\\hidusb.sys\r\n"
    "    Path: C:\\Windows\\System32\\drivers\\hidusb.sys\r\n"
    "    Version: 10.0.19041.1\r\n";

// The filter adds its own Binary entry after the service's, then the LowerFilters line;
// Overrided.bInterval appears in this report alone.
const std::string kFilteredMouse = std::string(
    "Device:\r\n"
    "\"USB\\VID_046D&PID_C077\\MOUSE1\"\r\n"
    "\"USB\\VID_046D&PID_C077&REV_7200\"\r\n"
    "\"USB\\VID_046D&PID_C077\"\r\n"
    "  Name: USB Input Device\r\n"
    "  Driver: HidUsb\r\n") + kHidUsbFile +
    "  Binary: LENTRIX.SYS\r\n"
    "    Path: C:\\Windows\\System32\\DRIVERS\\LENTRIX.SYS\r\n"
    "    Version: 1.2.0.12\r\n"
    "  LowerFilters: lentrix\r\n"
    "  BusSpeed: 1 (Full)\r\n"
    "  bInterval: 1\r\n"
    "  Overrided.bInterval: 1\r\n"
    "\r\n" + kXhciBlock +
    "OS: NT x64 (amd64) v10.0\r\n";

// Without a service image path the service name and .SYS stand in; that file is not there.
const std::string kBulkDevice = std::string(
    "Device:\r\n"
    "\"USB\\VID_1209&PID_0002\\QUIET\"\r\n"
    "\"USB\\VID_1209&PID_0002&REV_0100\"\r\n"
    "\"USB\\VID_1209&PID_0002\"\r\n"
    "  Name: USB Device\r\n"
    "  Driver: quiet\r\n"
    "  Binary: quiet.SYS\r\n"
    "  BusSpeed: 1 (Full)\r\n"
    "\r\n") + kXhciBlock +
    "OS: NT x64 (amd64) v10.0\r\n";

// The file exists, so Path is printed, but the Version line is left out; for a missing file both
// lines go. This is also the case where bInterval is a range, 4 - 16, instead of one number.
const std::string kFileWithoutVersion = std::string(
    "Device:\r\n"
    "\"USB\\VID_1209&PID_0003\\DATAONLY\"\r\n"
    "\"USB\\VID_1209&PID_0003&REV_0100\"\r\n"
    "\"USB\\VID_1209&PID_0003\"\r\n"
    "  Name: USB Device\r\n"
    "  Driver: dataonly\r\n"
    "  Binary: \\SystemRoot\\System32\\drivers\\noversion.sys\r\n"
    "    Path: C:\\Windows\\System32\\drivers\\noversion.sys\r\n"
    "  BusSpeed: 1 (Full)\r\n"
    "  bInterval: 4 - 16\r\n"
    "\r\n") + kXhciBlock +
    "OS: NT x64 (amd64) v10.0\r\n";

// An EHCI controller runs below the USB port driver, which the report adds with its own lines.
const std::string kLowSpeedKeyboardOnEhci = std::string(
    "Device:\r\n"
    "\"USB\\VID_413C&PID_2113\\KEYBOARD1\"\r\n"
    "\"USB\\VID_413C&PID_2113&REV_0108\"\r\n"
    "\"USB\\VID_413C&PID_2113\"\r\n"
    "  Name: USB Input Device\r\n"
    "  Driver: HidUsb\r\n") + kHidUsbFile +
    "  BusSpeed: 0 (Low)\r\n"
    "  bInterval: 10\r\n"
    "\r\n"
    "Controller:\r\n"
    "\"PCI\\VEN_8086&DEV_1E2D&SUBSYS_84CA1043&REV_04\\3&11583659&0&D0\"\r\n"
    "\"PCI\\VEN_8086&DEV_1E2D&SUBSYS_84CA1043&REV_04\"\r\n"
    "  Name: Standard Enhanced PCI to USB Host Controller\r\n"
    "  Driver: usbehci\r\n"
    "  Binary: System32\\drivers\\usbehci.sys\r\n"
    "    Path: C:\\Windows\\System32\\drivers\\usbehci.sys\r\n"
    "    Version: 10.0.19041.1\r\n"
    "  Binary: USBPORT.SYS\r\n"
    "    Path: C:\\Windows\\System32\\DRIVERS\\USBPORT.SYS\r\n"
    "    Version: 10.0.19041.1288\r\n"
    "\r\n"
    "OS: NT x86 (i386) v6.1\r\n";

// No hardware IDs, no readable service, no speed reading (the hub's node is no hub); the
// controller's driver file is missing.
const char* const kBareDevice =
    "Device:\r\n"
    "\"USB\\VID_1209&PID_0001\\NOIDS\"\r\n"
    "  Name: Gadget without IDs\r\n"
    "  Driver: vendorsvc\r\n"
    "  Binary: \r\n"
    "\r\n"
    "Controller:\r\n"
    "\"PCI\\VEN_1106&DEV_3104&SUBSYS_00000000&REV_63\\3&11583659&0&E0\"\r\n"
    "\"PCI\\VEN_1106&DEV_3104&SUBSYS_00000000&REV_63\"\r\n"
    "  Name: Odd Host Controller\r\n"
    "  Driver: oddhc\r\n"
    "  Binary: \\??\\C:\\Drivers\\oddhc.sys\r\n"
    "\r\n"
    "OS: NT x64 (amd64) v10.0\r\n";

// On NT a controller without a service has no driver name: its driver key is not asked.
const std::string kControllerWithoutService = std::string(
    "Device:\r\n"
    "\"USB\\VID_045E&PID_0040\\OLDMOUSE\"\r\n"
    "\"USB\\VID_045E&PID_0040&REV_0100\"\r\n"
    "\"USB\\VID_045E&PID_0040\"\r\n"
    "  Name: USB Input Device\r\n"
    "  Driver: HidUsb\r\n") + kHidUsbFile +
    "  BusSpeed: 1 (Full)\r\n"
    "  bInterval: 8\r\n"
    "\r\n"
    "Controller:\r\n"
    "\"PCI\\VEN_8086&DEV_7112&SUBSYS_00000000&REV_01\\3&11583659&0&3A\"\r\n"
    "\"PCI\\VEN_8086&DEV_7112&SUBSYS_00000000&REV_01\"\r\n"
    "  Name: Intel 82371AB/EB PCI to USB Universal Host Controller\r\n"
    "  Driver: \r\n"
    "  Binary: \r\n"
    "\r\n"
    "OS: NT x64 (amd64) v10.0\r\n";

// The 9x family names driver files: the device's service name as it stands, the controller's
// driver key text split at its commas (the trailing one gives no entry), the port driver after
// the miniport among them; the filter entry there is the file lentrix.sys.
const std::string kWindows98 = std::string(
    "Device:\r\n"
    "\"USB\\VID_045E&PID_0040\\OLDMOUSE\"\r\n"
    "\"USB\\VID_045E&PID_0040&REV_0100\"\r\n"
    "\"USB\\VID_045E&PID_0040\"\r\n"
    "  Name: USB Input Device\r\n"
    "  Driver: HidUsb\r\n"
    "  Binary: HidUsb\r\n"
    "  Binary: LENTRIX.SYS\r\n"
    "    Path: C:\\Windows\\System32\\DRIVERS\\LENTRIX.SYS\r\n"
    "    Version: 1.2.0.12\r\n"
    "  LowerFilters: lentrix.sys\r\n"
    "  BusSpeed: 1 (Full)\r\n"
    "  bInterval: 8\r\n"
    "\r\n"
    "Controller:\r\n"
    "\"PCI\\VEN_8086&DEV_7112&SUBSYS_00000000&REV_01\\3&11583659&0&3A\"\r\n"
    "\"PCI\\VEN_8086&DEV_7112&SUBSYS_00000000&REV_01\"\r\n"
    "  Name: Intel 82371AB/EB PCI to USB Universal Host Controller\r\n"
    "  Driver: uhcd.sys,usbohci.sys,\r\n"
    "  Binary: uhcd.sys\r\n"
    "  Binary: usbohci.sys\r\n"
    "  Binary: USBPORT.SYS\r\n"
    "    Path: C:\\Windows\\System32\\DRIVERS\\USBPORT.SYS\r\n"
    "    Version: 10.0.19041.1288\r\n"
    "\r\n"
    "OS: 9x v4.10\r\n");

// OLDMOUSE runs twice, on NT and on Windows 98, to show the same controller with an empty driver
// name and with its driver key text. The lambda replaces the numeric suffix by the case's name,
// which must therefore be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Values(ReportCase{"FilteredFullSpeedMouseOnX64", "USB\\VID_046D&PID_C077\\MOUSE1", System::NTx64,
                                 kFilteredMouse.c_str()},
                      ReportCase{"BulkOnlyDeviceWithoutImagePath", "USB\\VID_1209&PID_0002\\QUIET", System::NTx64,
                                 kBulkDevice.c_str()},
                      ReportCase{"DriverFileWithoutVersion", "USB\\VID_1209&PID_0003\\DATAONLY", System::NTx64,
                                 kFileWithoutVersion.c_str()},
                      ReportCase{"LowSpeedKeyboardOnEhciOnX86", "USB\\VID_413C&PID_2113\\KEYBOARD1", System::NTx86,
                                 kLowSpeedKeyboardOnEhci.c_str()},
                      ReportCase{"NoIdsNoSpeedMissingFile", "USB\\VID_1209&PID_0001\\NOIDS", System::NTx64,
                                 kBareDevice},
                      ReportCase{"ControllerWithoutServiceOnNt", "USB\\VID_045E&PID_0040\\OLDMOUSE", System::NTx64,
                                 kControllerWithoutService.c_str()},
                      ReportCase{"Windows98", "USB\\VID_045E&PID_0040\\OLDMOUSE", System::Windows98,
                                 kWindows98.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

// The default PC is a Windows 10 PC: every service its devnodes name is installed, its image a
// file with a version; so each device's report, and its controller's, names the files with their
// paths and versions. The device with a problem has no driver, and so no file.
TEST_F(CommandTest, TheDefaultPcReportsEveryDriverFileWithItsPathAndVersion)
{
    auto& tree = sim::machine().Part<sim::DeviceTree>();
    std::set<std::string> named;
    for (DEVINST dn : tree.Order()) {
        auto service = tree.Property(*tree.Find(dn), SPDRP_SERVICE);
        if (service && service->data.size() > 1) named.insert(reinterpret_cast<const char*>(service->data.data()));
    }
    EXPECT_EQ(named, (std::set<std::string>{"ACPI", "HidUsb", "UASPStor", "USBHUB3", "USBXHCI", "disk", "kbdhid",
                                            "mouhid", "pci", "usbccgp", "usbehci", "usbhub"}));
    for (const std::string& name : named) {
        EXPECT_TRUE(IsServiceEnabled(name)) << name;
        EXPECT_TRUE(IsServiceRunning(name)) << name;
        EXPECT_EQ(GetDriverFileVersion(GetServiceImagePath(name)).rfind("10.0.19041.", 0), 0u) << name;
    }

    TfrmSetup& frm = Open("all");
    ASSERT_EQ(frm.FDeviceCount, 8);
    for (int i = 0; i < frm.FDeviceCount; ++i) {
        ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 0, i + 1));
        ASSERT_TRUE(headless::Click(*frm.btnCopyID));
        std::vector<std::string> lines;
        std::string report = ClipboardText();
        for (size_t at = 0, end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
            lines.push_back(report.substr(at, end - at));
        const std::string id = frm.SelectedDevice()->InstanceId;
        bool problem = frm.SelectedDevice()->HasProblem();
        size_t binaries = 0;
        for (size_t l = 0; l < lines.size(); ++l) {
            if (lines[l].rfind("  Binary: ", 0) != 0) continue;
            if (problem && binaries++ == 0) {
                EXPECT_EQ(lines[l], "  Binary: ") << id << ": no driver, no file";
                continue;
            }
            ASSERT_LT(l + 2, lines.size()) << report;
            EXPECT_EQ(lines[l + 1].rfind("    Path: C:\\Windows\\System32\\", 0), 0u) << id << ": " << lines[l];
            EXPECT_EQ(lines[l + 2].rfind("    Version: 10.0.19041.", 0), 0u) << id << ": " << lines[l];
        }
        bool ehci = report.find("  Driver: usbehci\r\n") != std::string::npos;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("  Binary: ", 0) == 0; }),
                  ehci ? 3 : 2)
            << report;
    }
    EXPECT_TRUE(Boxes().empty());
}

// The controller's record cannot be opened: the error box, and the clipboard as it was.
TEST_F(CommandTest, AnUnopenableControllerLeavesTheClipboardAsItWas)
{
    TfrmSetup& frm = Open();
    TDevice& mouse = *frm.SelectedDevice();
    // Called before the fault is set, so that nothing it looks up can be what fails; the result is
    // not needed.
    mouse.HasInterruptPipes();
    auto& clipboard = sim::machine().Part<sim::Clipboard>();
    // Seven bytes are the six letters and the terminating zero, which ClipboardText strips again.
    // Only CF_TEXT is filled, so a Unicode block found later would have come from the click.
    clipboard.Put(CF_TEXT, "before", 7);
    // Set only once the window is open and its list is built, so that the fault meets the copy and
    // not the start.
    sim::machine().FailCall("SetupDiOpenDeviceInfoA", 0, ERROR_NO_SUCH_DEVINST);
    ASSERT_TRUE(headless::Click(*frm.btnCopyID));
    // Cleared before the checks, so that they and the teardown run without the fault.
    sim::machine().ClearFaults();
    // Fatal on purpose: the next lines index the first box.
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "GetControllerDevice.FindDevInfo");
    EXPECT_EQ(Boxes()[0].caption, "LENTRIX Setup");
    EXPECT_EQ(ClipboardText(), "before");
    EXPECT_TRUE(clipboard.Data(CF_UNICODETEXT).empty());
    EXPECT_EQ(sim::machine().OpenHandles(sim::HandleKind::File), 0u) << "the driver files were closed";
}

// Needs no fixture, since both functions are called with plain values and no window.
TEST(ReportUnits, SpeedNamesAndPortMiniports)
{
    // 4 is the last speed with a name; 5, the first beyond it, and 255, the largest BYTE, must
    // both give "Unknown".
    const std::vector<std::pair<BYTE, const char*>> speeds = {{0, "Low"}, {1, "Full"}, {2, "High"}, {3, "Super"},
                                                              {4, "SuperPlus"}, {5, "Unknown"}, {255, "Unknown"}};
    // The cast makes a failure print the speed as a number instead of a character.
    for (const auto& s : speeds) EXPECT_EQ(SpeedName(s.first), s.second) << int(s.first);
    // Only the part after the last backslash or colon counts, in any case, and the extension may
    // be missing: "C:usbohci" is reduced to usbohci and matches.
    for (const char* yes : {"usbehci.sys", "\\SystemRoot\\System32\\drivers\\USBUHCI.SYS", "C:usbohci", "x\\UsbOhci.Sys"})
        EXPECT_TRUE(IsUsbPortMiniport(yes)) << yes;
    // The whole base name must match: "usbehci.sys\other.sys" is judged as other.sys, while
    // usbehci2 and xusbehci merely contain a known name. The empty string is a plain no.
    for (const char* no : {"USBXHCI.SYS", "usbehci.sys\\other.sys", "usbehci2.sys", "", "xusbehci.sys"})
        EXPECT_FALSE(IsUsbPortMiniport(no)) << no;
}

}  // namespace

// The "Copy IDs" report: a device's block (its instance and hardware IDs, name, driver and the
// driver's files with their paths and versions), and the whole report of a device with its USB host
// controller and the Windows it runs on, as the user pastes it elsewhere.
#include "setup/DevInfo.h"

#include "setup/LibHelper.h"

#include <string>
#include <vector>

namespace {

const char* const LineEnd = "\r\n";
const char* const PortDriverFile = "USBPORT.SYS";
const char* const FilterDriverFile = "LENTRIX.SYS";
const char* const PortMiniports[] = {"USBEHCI", "USBUHCI", "USBOHCI"};

// A driver file opened only to learn that it is there; closed on every way out.
class DriverFile {
public:
    explicit DriverFile(const std::string& entry) : handle_(OpenDriverFile(entry)) {}
    DriverFile(const DriverFile&) = delete;
    DriverFile& operator=(const DriverFile&) = delete;
    ~DriverFile()
    {
        if (handle_ != INVALID_HANDLE_VALUE) os::CloseHandle(handle_);
    }
    bool Opened() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

std::string Quoted(const std::string& text) { return '"' + text + '"' + LineEnd; }

// The instance ID and the hardware IDs, one quoted line each: the text ID, NUL, IDs, NUL (and
// the string's own terminator) is cut at its first pair of NULs, and each NUL left ends a line.
std::string IdLines(const std::string& instanceId, const std::string& hardwareIds)
{
    std::string text = instanceId + '\0' + hardwareIds + '\0' + '\0';
    text.resize(text.find(std::string(2, '\0')));
    std::string lines;
    size_t begin = 0;
    for (size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', begin)) {
        lines += Quoted(text.substr(begin, nul - begin));
        begin = nul + 1;
    }
    return lines + Quoted(text.substr(begin));
}

// The 9x family names a device's driver files in one text, separated by commas.
std::vector<std::string> SplitAtCommas(const std::string& text)
{
    std::vector<std::string> entries;
    size_t begin = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', begin)) {
        entries.push_back(text.substr(begin, comma - begin));
        begin = comma + 1;
    }
    if (begin < text.size()) entries.push_back(text.substr(begin));
    return entries;
}

}  // namespace

bool IsUsbPortMiniport(const std::string& fileEntry)
{
    size_t separator = fileEntry.find_last_of("\\:");
    std::string name = separator == std::string::npos ? fileEntry : fileEntry.substr(separator + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    name = UpperAscii(name);
    for (const char* miniport : PortMiniports)
        if (name == miniport) return true;
    return false;
}

std::string SpeedName(BYTE speed)
{
    switch (speed) {
    case SpeedLow: return "Low";
    case SpeedFull: return "Full";
    case SpeedHigh: return "High";
    case SpeedSuper: return "Super";
    case SpeedSuperPlus: return "SuperPlus";
    default: return "Unknown";
    }
}

std::string TDevice::GetHardwareIds() { return GetPropertyString(SPDRP_HARDWAREID); }

std::string TDevice::GetReportText()
{
    std::string driver = GetControllerDriver();
    std::string report = IdLines(InstanceId, GetHardwareIds());
    report += "  Name: " + GetName() + LineEnd;
    report += "  Driver: " + driver + LineEnd;

    std::vector<std::string> files;
    if (IsNTPlatform())
        files.push_back(GetServiceImagePath(driver));
    else
        files = SplitAtCommas(driver);
    // The three older controller drivers are miniports below the USB port driver.
    bool miniport = false;
    for (auto entry = files.rbegin(); entry != files.rend() && !miniport; ++entry) miniport = IsUsbPortMiniport(*entry);
    if (miniport) files.push_back(PortDriverFile);
    if (IsFilterPresent()) files.push_back(FilterDriverFile);

    for (const std::string& entry : files) {
        report += "  Binary: " + entry + LineEnd;
        DriverFile file(entry);
        if (!file.Opened()) continue;
        report += "    Path: " + GetDriverFullPath(entry) + LineEnd;
        std::string version = GetDriverFileVersion(entry);
        if (!version.empty()) report += "    Version: " + version + LineEnd;
    }
    return report;
}

namespace {

std::string Line(const std::string& label, const std::string& text) { return label + text + LineEnd; }

}  // namespace

std::string DeviceReport(TDevice& device, DWORD osMajor, DWORD osMinor, bool program64Bit)
{
    std::string report = Line("Device:", "") + device.GetReportText();

    std::string filters = device.GetLowerFiltersText();
    if (!filters.empty()) report += Line("  LowerFilters: ", filters);
    BYTE speed = device.GetSpeed();
    if (speed != SpeedUnknown) report += Line("  BusSpeed: ", std::to_string(speed) + " (" + SpeedName(speed) + ")");
    BYTE low = device.GetMinInterval(), high = device.GetMaxInterval();
    if (device.HasInterruptPipes() && (low != 0 || high != 0))
        report += Line("  bInterval: ", IntervalRangeText(low, high));
    DWORD rateOverride = device.GetRateOverride();
    if (rateOverride != 0) report += Line("  Overrided.bInterval: ", std::to_string(rateOverride));

    // Raises when the controller's record cannot be opened.
    report += LineEnd + Line("Controller:", "") + device.GetControllerDevice()->GetReportText();

    // A 32-bit program runs on 64-bit Windows when it runs under WOW64.
    const char* system = !IsNTPlatform() ? "9x" : program64Bit || IsWow64() ? "NT x64 (amd64)" : "NT x86 (i386)";
    report += LineEnd + Line("OS: ", std::string(system) + " v" + std::to_string(osMajor) + "." + std::to_string(osMinor));
    return report;
}

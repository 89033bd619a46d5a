// "Copy IDs": the report about the selected device and its USB host controller, put on the
// clipboard for the user to paste elsewhere; its layout is fixed to the character.
#include "setup/SetupF.h"

#include "setup/LibHelper.h"

#include <string>

namespace {

const char* const CrLf = "\r\n";

std::string Line(const std::string& label, const std::string& text) { return label + text + CrLf; }

}  // namespace

void TfrmSetup::btnCopyIDClick(TObject*)
{
    TDevice* device = SelectedDevice();
    std::string report = Line("Device:", "") + device->GetReportText();

    std::string filters = device->GetLowerFiltersText();
    if (!filters.empty()) report += Line("  LowerFilters: ", filters);
    BYTE speed = device->GetSpeed();
    if (speed != SpeedUnknown) report += Line("  BusSpeed: ", std::to_string(speed) + " (" + SpeedName(speed) + ")");
    BYTE low = device->GetMinInterval(), high = device->GetMaxInterval();
    if (device->HasInterruptPipes() && (low != 0 || high != 0))
        report += Line("  bInterval: ", IntervalRangeText(low, high));
    DWORD rateOverride = device->GetRateOverride();
    if (rateOverride != 0) report += Line("  Overrided.bInterval: ", std::to_string(rateOverride));

    // Raises when the controller's record cannot be opened: the clipboard then keeps what it had.
    report += CrLf + Line("Controller:", "") + device->GetControllerDevice()->GetReportText();

    const char* system = !IsNTPlatform() ? "9x" : IsWow64() ? "NT x64 (amd64)" : "NT x86 (i386)";
    report += CrLf + Line("OS: ", std::string(system) + " v" + std::to_string(FOSMajor) + "." + std::to_string(FOSMinor));
    SetClipboardText(report);
}

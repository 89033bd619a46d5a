// The footer's two commands that change the selected device's settings: the check box puts the
// filter on (after its checks, each failed one a Yes/No question that defaults to No) or takes it
// off, and the rate box stores the picked rate (a low-speed device's overclocked rates asked for
// once more). Neither restarts the device.
#include "setup/SetupF.h"

#include "setup/LibHelper.h"

#include <string>

namespace {

const char* const FilterService = "lentrix";
// The test load's errors that have a note of their own: a signature Windows does not accept, and
// an image that memory integrity refuses.
constexpr DWORD SignatureRefused = 577;        // ERROR_INVALID_IMAGE_HASH
constexpr DWORD MemoryIntegrityRefused = 193;  // ERROR_BAD_EXE_FORMAT
const char* const CrLf = "\r\n";

const char* const ServiceDisabledQuestion =
    "Filter driver service (lentrix) is disabled or not installed, continue Setup?\r\n"
    "Hint: Don't forget to [Install Service] one time before anything else.";
const char* const SignatureNote =
    "You have to use LENTRIX.SYS with valid public signature or setup Test Mode on this system.";
const char* const MemoryIntegrityNote =
    "Patching versions of LENTRIX.SYS are supported only for systems with DISABLED Memory Integrity.\r\n"
    "Use NoPatch Version of LENTRIX.SYS or Disable Memory Integrity.";
const char* const ProblemQuestion = "It is not good idea to set up filter for device with problem, continue Setup?";
const char* const NoInterruptPipesQuestion =
    "Filter driver is probably useless for this device (without Interrupt Pipes), continue Setup?";
const char* const OverclockingQuestion =
    "Overclocking to higher USB Speed Class(*), change rate?\r\n"
    "Notes:\r\n"
    "(*) You have to use recent(**) Patching version of LENTRIX.SYS or recent(**) standalone VEZOZIVU.SYS Patcher "
    "in most(***) cases\r\n"
    "(**) Recent for your OS. See manual which OSes and they versions are supported\r\n"
    "(***) Examples of exception are MS Drivers for OHCI and UHCI Controllers in Windows 2000 or VIA Drivers for "
    "xHCI Controllers";

// The three rates a low-speed device reaches only when driven at a higher speed class.
bool IsOverclockedRate(DWORD index) { return index >= 1 && index <= 3; }

// The test load's format text with its three arguments (the error code, its quoted text on a line
// of its own, the Windows directory) filled in.
std::string LoadFailureQuestion(int32_t error, const std::string& errorLine, const std::string& windowsDir)
{
    return "Error trying to test loading of filter service: " + std::to_string(error) + CrLf + errorLine +
           "Something (Windows 10+ x64 with Secure Boot, antivirus, protection/anticheat engine, broken installation of "
           "service, absent or wrong " +
           windowsDir +
           "\\system32\\drivers\\lentrix.sys, lentrix.sys from lentrixN.zip without Test Mode on x64 (Err #577), "
           "enforced kernel code loading policy, enabled Memory Integrity (Err #193), etc.) prevents filter service "
           "from running." +
           CrLf + "Device will STOP FUNCTIONING after [Restart] with high probability, continue Setup?";
}

std::string UnknownControllerQuestion(const std::string& driver)
{
    return "Controller Driver \"" + driver +
           "\" is unknown, some overclocking (to higher USB Speed Class) is probably impossible, continue Setup?" +
           CrLf + "Hint: If you really want this overclocking and have other USB Controllers in your system then try to use them.";
}

}  // namespace

std::string TfrmSetup::GetLastErrorLine()
{
    std::string text = SystemErrorText(os::GetLastError());
    return text.empty() ? std::string() : '"' + text + '"' + CrLf;
}

bool TfrmSetup::ExplainLoadFailure()
{
    DWORD error = os::GetLastError();
    if (error == SignatureRefused) InformUser(Handle(), SignatureNote, true);
    else if (error == MemoryIntegrityRefused) InformUser(Handle(), MemoryIntegrityNote, true);
    // The question that follows prints the code; the note's box must not change it.
    os::SetLastError(error);
    return true;
}

bool TfrmSetup::DeviceGone(TDevice& device, unsigned seen)
{
    return FNotifications != seen && !device.IsPresent();
}

bool TfrmSetup::Confirmed(TDevice& device, unsigned seen, const std::string& text, bool isWarning, bool defaultYes)
{
    return !UserDeclines(Handle(), text, isWarning, defaultYes) && !DeviceGone(device, seen);
}

// A device whose lower-filter list names a filter that cannot load stops working after its
// restart: each check that fails asks whether to go on, in this order. A device unplugged while a
// question is open ends the checks as a No would: nothing is written for a device that is gone.
bool TfrmSetup::FilterChecksPassed(TDevice& device, unsigned seen)
{
    if (IsNTPlatform()) {
        if (!IsServiceEnabled(FilterService) && !Confirmed(device, seen, ServiceDisabledQuestion, true)) return false;
        if (!TestServiceLoad(FilterService, true)) {
            ExplainLoadFailure();
            int32_t error = static_cast<int32_t>(os::GetLastError());
            std::string errorLine = GetLastErrorLine();
            if (DeviceGone(device, seen)) return false;  // unplugged while the note was open
            if (!Confirmed(device, seen, LoadFailureQuestion(error, errorLine, GetWindowsDir()), true)) return false;
        }
    }
    if (device.HasProblem() && !Confirmed(device, seen, ProblemQuestion, true)) return false;
    if (!device.HasInterruptPipes() && !Confirmed(device, seen, NoInterruptPipesQuestion, false)) return false;
    if (!device.IsKnownController() &&
        !Confirmed(device, seen, UnknownControllerQuestion(device.GetControllerDevice()->GetControllerDriver()), false))
        return false;
    return true;
}

void TfrmSetup::RevertFilter()
{
    FUpdating = true;
    cbFilter->SetChecked(false);
    FUpdating = false;
}

void TfrmSetup::cbFilterClick(TObject*)
{
    if (FUpdating) return;
    TDevice* device = SelectedDevice();
    // A notification handled inside a question refreshes the list only once this handler has
    // returned: the device stays the one the user was asked about.
    unsigned seen = FNotifications;
    if (cbFilter->Checked() && !FilterChecksPassed(*device, seen)) {
        RevertFilter();
        return;
    }
    device->SetFilterPresent(cbFilter->Checked());
    dgDevices->Invalidate();
}

void TfrmSetup::cbRateClick(TObject*)
{
    if (FUpdating) return;
    TDevice* device = SelectedDevice();
    DWORD picked = static_cast<DWORD>(cbRate->ItemIndex());
    unsigned seen = FNotifications;
    // Asked only when a low-speed device moves into the marked rates from outside them.
    if (IsNTPlatform() && device->IsLowSpeed() && IsOverclockedRate(picked)) {
        DWORD stored = device->GetRateIndex();
        if (!IsOverclockedRate(stored) && !Confirmed(*device, seen, OverclockingQuestion, false, true)) {
            FUpdating = true;
            cbRate->SetItemIndex(static_cast<int>(stored));
            FUpdating = false;
            return;
        }
    }
    device->SetRateIndex(picked);
    dgDevices->Invalidate();
}

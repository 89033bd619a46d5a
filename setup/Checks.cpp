// The checks before a device's settings or the service change, and their questions' texts.
#include "setup/Checks.h"

#include "setup/LibHelper.h"

#include <cstdint>
#include <string>

const char* const FilterService = "lentrix";

const char* const OverclockingQuestion =
    "Overclocking to higher USB Speed Class(*), change rate?\r\n"
    "Notes:\r\n"
    "(*) You have to use recent(**) Patching version of LENTRIX.SYS or recent(**) standalone VEZOZIVU.SYS Patcher "
    "in most(***) cases\r\n"
    "(**) Recent for your OS. See manual which OSes and they versions are supported\r\n"
    "(***) Examples of exception are MS Drivers for OHCI and UHCI Controllers in Windows 2000 or VIA Drivers for "
    "xHCI Controllers";

namespace {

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
const char* const FilterHoldersIntro =
    "The LENTRIX filter is still on these devices, which will not start once the filter driver service is "
    "uninstalled:\r\n";
const char* const TakeFiltersOffQuestion = "Take the filter off them, restart them and uninstall the service?";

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

const char* LoadFailureNote(DWORD error)
{
    if (error == SignatureRefused) return SignatureNote;
    if (error == MemoryIntegrityRefused) return MemoryIntegrityNote;
    return nullptr;
}

std::string LastErrorLine()
{
    std::string text = SystemErrorText(os::GetLastError());
    return text.empty() ? std::string() : '"' + text + '"' + CrLf;
}

bool PassFilterChecks(TDevice& device, TCheckAnswers& answers)
{
    if (IsNTPlatform()) {
        if (!IsServiceEnabled(FilterService) && !answers.Confirm(ServiceDisabledQuestion, true, false)) return false;
        if (!TestServiceLoad(FilterService, true)) {
            answers.ExplainLoadFailure();
            int32_t error = static_cast<int32_t>(os::GetLastError());
            std::string errorLine = LastErrorLine();
            if (!answers.DeviceStillThere()) return false;
            if (!answers.Confirm(LoadFailureQuestion(error, errorLine, GetWindowsDir()), true, false)) return false;
        }
    }
    if (device.HasProblem() && !answers.Confirm(ProblemQuestion, true, false)) return false;
    if (!device.HasInterruptPipes() && !answers.Confirm(NoInterruptPipesQuestion, false, false)) return false;
    if (!device.IsKnownController() &&
        !answers.Confirm(UnknownControllerQuestion(device.GetControllerDevice()->GetControllerDriver()), false, false))
        return false;
    return true;
}

bool IsOverclockingMove(TDevice& device, DWORD picked, DWORD& stored)
{
    if (!IsNTPlatform() || !device.IsLowSpeed() || !IsOverclockedRate(picked)) return false;
    stored = device.GetRateIndex();
    return !IsOverclockedRate(stored);
}

std::string FilterHoldersQuestion(TDeviceList& holders)
{
    std::string names;
    for (const auto& name : DeviceNamesOf(holders)) names += name + CrLf;
    return FilterHoldersIntro + names + CrLf + TakeFiltersOffQuestion;
}

std::string FilterOffQuestion(const std::string& name)
{
    return "The device \"" + name + "\" did not start with the LENTRIX filter on it.\r\n"
           "Take the filter off this device and restart it again?";
}

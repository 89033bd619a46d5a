#include "helper/Helper.h"

#include "setup/DevInfo.h"
#include "setup/LibHelper.h"
#include "ui/Exception.h"

#include <exception>
#include <memory>
#include <vector>

namespace {

const char* const Usage =
    "usage: KW64.EXE e install [--take-filters-off] <INF file> | KW64.EXE U <device instance ID>";
const char* const UninstallInf = "LENTRIXU.INF";
const char* const Caption = "LENTRIX Helper (KW64.EXE)";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The first word of the text, and what follows the blanks after it.
std::string TakeWord(const std::string& text, std::string& rest)
{
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    rest = Trim(text.substr(end));
    return text.substr(0, end);
}

HelperCommand Invalid(const std::string& reason)
{
    HelperCommand command;
    command.reason = reason;
    return command;
}

HelperCommand Valid(HelperCommand::Kind kind, const std::string& argument)
{
    HelperCommand command;
    command.kind = kind;
    command.argument = argument;
    return command;
}

HelperCommand ParseInstall(const std::string& text)
{
    std::string name;
    std::string action = TakeWord(text, name);
    if (action.empty())
        return Invalid("the command e needs the action install and an INF file name; " + std::string(Usage));
    if (UpperAscii(action) != "INSTALL")
        return Invalid("unknown action \"" + action + "\" after the command e (only install)");
    std::string afterFlag;
    bool takeFiltersOff = TakeWord(name, afterFlag) == TakeFiltersOffFlag;
    if (takeFiltersOff) name = afterFlag;
    if (!name.empty() && name[0] == '"') {
        size_t close = name.find('"', 1);
        if (close == std::string::npos) return Invalid("the INF file name " + name + " has no closing quote");
        if (!Trim(name.substr(close + 1)).empty())
            return Invalid("unexpected text after the quoted INF file name: " + Trim(name.substr(close + 1)));
        name = name.substr(1, close - 1);
    }
    if (name.empty()) return Invalid("the command e install needs an INF file name");
    HelperCommand command = Valid(HelperCommand::Kind::Install, name);
    command.takeFiltersOff = takeFiltersOff;
    return command;
}

// The code an exception of the device model carries, else the thread's last error.
DWORD ErrorOf(const std::exception& e)
{
    const auto* withCode = dynamic_cast<const EOSError*>(&e);
    return withCode ? static_cast<DWORD>(withCode->ErrorCode()) : os::GetLastError();
}

std::string ReasonOf(DWORD error) { return error ? ErrorReason(error) : std::string(); }

// The failure reported; the result never 0.
DWORD Fail(DWORD error, const std::string& reason)
{
    ReportHelperFailure(reason);
    return error ? error : ERROR_GEN_FAILURE;
}

bool IsUninstallInf(const std::string& path)
{
    size_t slash = path.find_last_of("\\/:");
    return UpperAscii(slash == std::string::npos ? path : path.substr(slash + 1)) == UninstallInf;
}

// Devices that still name the filter would not start once the service is gone: the uninstall goes
// on only when there are none, or once the filter is off them all (and each present one restarted,
// before the service is touched). 0 to go on.
DWORD GuardUninstall(bool takeFiltersOff)
{
    std::unique_ptr<TDeviceList> holders;
    try {
        holders = TDeviceList::FilterHolders();
    } catch (const std::exception& e) {
        DWORD error = ErrorOf(e);
        return Fail(error, std::string("the devices that name lentrix cannot be listed: ") + e.what() + ReasonOf(error));
    }
    if (holders->Count() == 0) return 0;
    if (takeFiltersOff) {
        try {
            TakeFilterOff(*holders);
        } catch (const std::exception& e) {
            DWORD error = ErrorOf(e);
            return Fail(error, std::string("the service stays: ") + e.what() + ReasonOf(error));
        }
        return 0;
    }
    std::string names;
    for (const auto& name : DeviceNamesOf(*holders)) names += (names.empty() ? "" : ", ") + name;
    return Fail(ERROR_DEPENDENT_SERVICES_RUNNING,
                std::to_string(holders->Count()) + " device(s) still have the filter lentrix and would not start "
                "without its service: " + names + "; " + TakeFiltersOffFlag + " takes it off them first");
}

// Only the package's own INF files are installed: a name that ends in .inf (not a program, not a
// stream of another file) in the helper's own folder. The shell's "install" runs whatever it is
// handed as administrator, so anything else is refused before it sees it.
DWORD RefuseForeignFile(const std::string& path)
{
    bool exact = true;
    std::string folder = GetProgramFolder(exact);
    if (!exact)
        return Fail(ERROR_NO_UNICODE_TRANSLATION,
                    "the name of KW64.EXE's folder has characters this system's code page cannot hold; move the "
                    "package to a folder whose name has only the system's own characters" +
                        ErrorReason(ERROR_NO_UNICODE_TRANSLATION));
    if (folder.empty()) {
        DWORD error = os::GetLastError();
        return Fail(error, "the folder of KW64.EXE cannot be read" + ErrorReason(error));
    }
    size_t slash = path.find_last_of('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() <= 4 || UpperAscii(name.substr(name.size() - 4)) != ".INF" || name.find(':') != std::string::npos)
        return Fail(ERROR_BAD_ARGUMENTS, "only INF files are installed, not " + path);
    if (slash == std::string::npos || UpperAscii(path.substr(0, slash)) != UpperAscii(folder))
        return Fail(ERROR_BAD_ARGUMENTS,
                    "only the INF files beside KW64.EXE (in " + folder + ") are installed, not " + path);
    return 0;
}

// The program runs elevated, so the file it hands on is the one named, made absolute against the
// current directory: the shell is never left to look a bare name up along its search path.
DWORD InstallInf(const std::string& name, bool takeFiltersOff)
{
    std::string path = GetFullPath(name);
    if (path.empty()) {
        DWORD error = os::GetLastError();
        return Fail(error, "the INF file name \"" + name + "\" is not a valid path" + ErrorReason(error));
    }
    if (DWORD refused = RefuseForeignFile(path)) return refused;
    HANDLE file = os::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = os::GetLastError();
        return Fail(error, "the INF file " + path + " cannot be opened" + ErrorReason(error));
    }
    os::CloseHandle(file);
    if (!IsUninstallInf(path)) {
        if (takeFiltersOff)
            return Fail(ERROR_BAD_ARGUMENTS, std::string(TakeFiltersOffFlag) + " goes only with the uninstall INF file "
                                             "lentrixU.inf, not with " + path);
    } else if (DWORD refused = GuardUninstall(takeFiltersOff)) {
        return refused;
    }
    ComApartment com;
    HINSTANCE result = os::ShellExecuteA(nullptr, "install", path.c_str(), nullptr, nullptr, SW_SHOW);
    INT_PTR code = reinterpret_cast<INT_PTR>(result);
    if (code <= 32) {
        DWORD error = os::GetLastError();
        if (error == ERROR_SUCCESS) error = static_cast<DWORD>(code);
        return Fail(error, "the shell could not install " + path + ErrorReason(error));
    }
    return 0;
}

class DevInfoSet {
public:
    explicit DevInfoSet(HDEVINFO set) : set_(set) {}
    DevInfoSet(const DevInfoSet&) = delete;
    DevInfoSet& operator=(const DevInfoSet&) = delete;
    ~DevInfoSet()
    {
        if (set_ != INVALID_HANDLE_VALUE) os::SetupDiDestroyDeviceInfoList(set_);
    }
    HDEVINFO get() const { return set_; }

private:
    HDEVINFO set_;
};

// Whether the device is there is checked first; the restart itself is the setup program's own
// RestartDevice, which does not examine the class installer's result, and neither does this: a
// restart that does not happen is what the window's restart wait reports.
DWORD Restart(const std::string& instanceId)
{
    DevInfoSet set(os::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (set.get() == INVALID_HANDLE_VALUE) {
        DWORD error = os::GetLastError();
        return Fail(error, "no device information set for " + instanceId + ErrorReason(error));
    }
    SP_DEVINFO_DATA data = {};
    data.cbSize = sizeof data;
    if (!os::SetupDiOpenDeviceInfoA(set.get(), instanceId.c_str(), nullptr, 0, &data)) {
        DWORD error = os::GetLastError();
        return Fail(error, "no device has the instance ID " + instanceId + ErrorReason(error));
    }
    ULONG status = 0, problem = 0;
    if (os::CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0) != CR_SUCCESS)
        return Fail(ERROR_NO_SUCH_DEVINST,
                    "the device " + instanceId + " is not present" + ErrorReason(ERROR_NO_SUCH_DEVINST));
    TDevice device(set.get(), data, set.get());
    RestartDevice(device);
    return 0;
}

}  // namespace

HelperCommand ParseHelperCommandLine(const std::string& commandLine)
{
    std::string rest;
    std::string verb = TakeWord(Trim(commandLine), rest);
    if (verb.empty()) return Invalid(std::string("no command; ") + Usage);
    if (UpperAscii(verb) == "E") return ParseInstall(rest);
    if (UpperAscii(verb) == "U") {
        if (rest.empty()) return Invalid("the command U needs a device instance ID");
        return Valid(HelperCommand::Kind::Restart, rest);
    }
    return Invalid("unknown command \"" + verb + "\"; " + Usage);
}

DWORD RunHelper(const std::string& commandLine)
{
    try {
        HelperCommand command = ParseHelperCommandLine(commandLine);
        switch (command.kind) {
            case HelperCommand::Kind::Install:
                return InstallInf(command.argument, command.takeFiltersOff);
            case HelperCommand::Kind::Restart:
                return Restart(command.argument);
            case HelperCommand::Kind::Invalid:
                break;
        }
        return Fail(ERROR_BAD_ARGUMENTS, command.reason);
    } catch (const std::exception& e) {
        return Fail(ERROR_GEN_FAILURE, std::string("stopped by an internal error: ") + e.what());
    }
}

// The helper is a GUI program without a console of its own. Started by the setup program it has
// no standard handles, and a message box is the only place its user sees the reason. Started with
// redirected handles (a script, a test, a console that hands its handles on) it has a standard
// error, and the reason goes there: whoever started it reads it there and must not be held up by
// a box nobody may see.
void ReportHelperFailure(const std::string& reason)
{
    std::string line = reason;
    for (auto& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    HANDLE error = os::GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE && os::GetFileType(error) != FILE_TYPE_UNKNOWN) {
        std::string text = "KW64: " + line + "\r\n";
        DWORD written = 0;
        if (os::WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size())
            return;
    }
    // On its own in a box the reason is a sentence.
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    os::MessageBoxA(nullptr, line.c_str(), Caption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The commands of lentrixctl and lentrix-sim: the command line read, the device lists and the report
// as the window shows them, the filter, the rate and the restart after the window's checks, and the
// service installed and removed through the package's INF files.
#include "cli/CtlCommands.h"

#include "setup/LibHelper.h"
#include "ui/Exception.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace ctl {

const char* const CommandsUsage =
    "commands:\n"
    "  list [--category N|LABEL] [--json]     the category's devices as the setup window's grid shows them\n"
    "  ids [--category N|LABEL] [--match VID:PID]\n"
    "                                         the instance IDs of the same rows, one a line\n"
    "  filter on|off ID... [--yes]            put the filter on the devices (after the window's checks) or take it off\n"
    "  rate INDEX|HZ ID... [--yes]            choose the rate: the row 0 (Default) to 6, or the rate as the rate box\n"
    "                                         labels it for the device's speed (1000 at full speed, 8000 at high speed)\n"
    "  restart ID... [--yes]                  restart the devices, so that their settings take effect\n"
    "  report ID                              what \"Copy IDs\" of the setup window puts on the clipboard (CR LF lines)\n"
    "  install                                install the lentrix driver service from the INF file beside the program\n"
    "  uninstall [--take-filters-off]         remove it (lentrixU.inf); the filter taken off every device first\n"
    "  export FILE                            save the filter and rate of every device that has either\n"
    "  import FILE [--by-vid-pid] [--yes]     give the devices the settings of the file (--by-vid-pid: a device whose\n"
    "                                         instance ID changed is found by its VID:PID)\n"
    "  categories                             the category numbers and labels\n"
    "An ID is a device's instance ID (see ids --category All), matched exactly, then without regard to case.\n"
    "Every question of the window's checks stops a command with its text (exit code 3) unless --yes answers it.\n"
    "Changes need administrator rights (exit code 5 without them); list, ids, report, export and categories do not.\n";

namespace {

// The devices the commands act on: every present USB device, as the category "All" lists them.
constexpr int AllDevices = 6;
const char* const InstallVerb = "install";
const char* const UninstallInf = "lentrixU.inf";
// An installer that has not ended after this long waits for someone at the desktop.
constexpr DWORD InstallerWait = 10 * 60 * 1000;

std::string Plain(const std::string& text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
    return plain;
}

// The command line of one command: its words, and the options it knows, anywhere after it.
class Arguments {
public:
    Arguments(const std::vector<std::string>& args, std::set<std::string> valueOptions, std::set<std::string> flags)
    {
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            if (a.compare(0, 2, "--") != 0) {
                words.push_back(a);
            } else if (valueOptions.count(a)) {
                if (i + 1 >= args.size()) throw UsageError(args[0] + ": " + a + " needs a value");
                values[a] = args[++i];
            } else if (flags.count(a)) {
                set.insert(a);
            } else {
                throw UsageError(args[0] + " does not know the option " + a);
            }
        }
    }
    bool Has(const std::string& flag) const { return set.count(flag) != 0; }
    const std::string* Value(const std::string& option) const
    {
        auto it = values.find(option);
        return it == values.end() ? nullptr : &it->second;
    }
    std::vector<std::string> words;

private:
    std::map<std::string, std::string> values;
    std::set<std::string> set;
};

bool IsNumber(const std::string& text, size_t most)
{
    if (text.empty() || text.size() > most) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsHex(const std::string& text, size_t count)
{
    if (text.size() != count) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

int Category(const Context& c, const Arguments& arguments)
{
    const std::string* text = arguments.Value("--category");
    if (!text) return 0;
    if (IsNumber(*text, 3)) {
        int index = std::stoi(*text);
        if (index < DeviceCategoryCount) return index;
    } else {
        for (int i = 0; i < DeviceCategoryCount; ++i)
            if (UpperAscii(DeviceCategoryLabels[i]) == UpperAscii(*text)) return i;
    }
    throw Failure("unknown category \"" + *text + "\" (use 0 to 8 or a label; see `" + c.program.name +
                  " categories`)");
}

std::string ControllerName(TDevice& device)
{
    try {
        return device.GetControllerDevice()->GetName();
    } catch (const Exception&) {
        return std::string();  // the grid draws an empty cell for a controller it cannot open
    }
}

void List(Context& c, const Arguments& arguments)
{
    if (!arguments.words.empty()) throw UsageError("list takes only --category N|LABEL and --json");
    TDeviceList list(Category(c, arguments));
    if (!arguments.Has("--json")) {
        c.out << "Device Name\tFilter?\tRate\tbInterval\tChild Name(s)\tController Name\n";
        for (int i = 0; i < list.Count(); ++i) {
            TDevice& d = *list.GetDevice(i);
            c.out << d.GetName() << '\t' << (d.IsFilterPresent() ? "Yes" : "No") << '\t' << d.GetRateText() << '\t'
                  << IntervalRangeText(d.GetMinInterval(), d.GetMaxInterval()) << '\t' << d.GetChildNames() << '\t'
                  << ControllerName(d) << '\n';
        }
        return;
    }
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int i = 0; i < list.Count(); ++i) {
        TDevice& d = *list.GetDevice(i);
        TVidPid id;
        nlohmann::ordered_json row;
        row["instanceId"] = Utf8(d.InstanceId);
        row["name"] = Utf8(d.GetName());
        row["filter"] = d.IsFilterPresent();
        row["rate"] = d.GetRateText();
        row["rateIndex"] = d.GetRateIndex();
        row["bInterval"] = IntervalRangeText(d.GetMinInterval(), d.GetMaxInterval());
        row["bIntervalMin"] = d.GetMinInterval();
        row["bIntervalMax"] = d.GetMaxInterval();
        row["children"] = Utf8(d.GetChildNames());
        row["controller"] = Utf8(ControllerName(d));
        // The row's colour: light red for a problem, else light green for interrupt pipes.
        row["problem"] = d.HasProblem();
        row["interruptPipes"] = d.HasInterruptPipes();
        row["vidPid"] = ParseVidPid(d.InstanceId, id) ? nlohmann::ordered_json(id.vidPid) : nullptr;
        rows.push_back(row);
    }
    c.out << rows.dump(2) << '\n';
}

void Ids(Context& c, const Arguments& arguments)
{
    if (!arguments.words.empty()) throw UsageError("ids takes only --category N|LABEL and --match VID:PID");
    const std::string* match = arguments.Value("--match");
    std::string wanted;
    if (match) {
        size_t colon = match->find(':');
        if (colon == std::string::npos || !IsHex(match->substr(0, colon), 4) || !IsHex(match->substr(colon + 1), 4))
            throw Failure("--match takes a VID:PID of four hexadecimal digits each, such as 046D:C077, not \"" +
                          *match + "\"");
        wanted = UpperAscii(*match);
    }
    TDeviceList list(Category(c, arguments));
    for (int i = 0; i < list.Count(); ++i) {
        const std::string& id = list.GetDevice(i)->InstanceId;
        TVidPid vidPid;
        if (match && (!ParseVidPid(id, vidPid) || vidPid.vidPid != wanted)) continue;
        c.out << id << '\n';
    }
}

void Filter(Context& c, const Arguments& arguments)
{
    const auto& w = arguments.words;
    if (w.size() < 2 || (w[0] != "on" && w[0] != "off")) throw UsageError("filter on|off ID... [--yes]");
    RequireAdministrator("filter");
    bool on = w[0] == "on";
    TDeviceList list(AllDevices);
    std::vector<TDevice*> devices = FindDevices(c, list, std::vector<std::string>(w.begin() + 1, w.end()));
    // Every device's checks first: a question that stops one changes none.
    std::vector<std::string> refused;
    for (TDevice* device : devices) {
        if (!on || device->IsFilterPresent()) continue;
        CommandLineAnswers answers(c, *device, refused);
        PassFilterChecks(*device, answers);
    }
    if (!refused.empty()) throw Refusal{refused};
    c.result.changed = true;
    for (TDevice* device : devices) {
        device->SetFilterPresent(on);
        if (device->IsFilterPresent() != on)
            throw Failure("the lower-filter list of " + device->InstanceId + " could not be changed");
        c.out << "filter " << w[0] << ": " << device->InstanceId << '\n';
    }
}

void Rate(Context& c, const Arguments& arguments)
{
    const auto& w = arguments.words;
    if (w.size() < 2) throw UsageError("rate INDEX|HZ ID... [--yes]");
    RequireAdministrator("rate");
    TDeviceList list(AllDevices);
    std::vector<TDevice*> devices = FindDevices(c, list, std::vector<std::string>(w.begin() + 1, w.end()));
    std::vector<DWORD> rows;
    for (TDevice* device : devices) rows.push_back(RateRowOrFail(*device, w[0]));
    std::vector<std::string> refused;
    for (size_t i = 0; i < devices.size(); ++i) {
        DWORD stored = 0;
        if (!IsOverclockingMove(*devices[i], rows[i], stored)) continue;
        CommandLineAnswers answers(c, *devices[i], refused);
        answers.Confirm(OverclockingQuestion, false, true);
    }
    if (!refused.empty()) throw Refusal{refused};
    c.result.changed = true;
    for (size_t i = 0; i < devices.size(); ++i) {
        devices[i]->SetRateIndex(rows[i]);
        if (devices[i]->GetRateIndex() != rows[i])
            throw Failure("the rate of " + devices[i]->InstanceId + " could not be stored");
        c.out << "rate " << devices[i]->GetRateText() << ": " << devices[i]->InstanceId << '\n';
    }
}

// The device restarted through the class installer, in this process (the front end runs as a
// 64-bit program); its record made anew, since an earlier restart may have rebuilt it.
void RestartOne(Context& c, const std::string& instanceId)
{
    std::unique_ptr<TDeviceList> own = TDeviceList::ForInstance(instanceId);
    if (own->Count() == 0 || !own->GetDevice(0)->IsPresent())
        throw Failure("the device " + instanceId + " is no longer there");
    if (!RestartDevice(*own->GetDevice(0))) {
        DWORD error = os::GetLastError();
        throw Failure("the class installer refused the restart of " + instanceId + ErrorReason(error));
    }
    c.out << "restarted: " << instanceId << '\n';
}

void Restart(Context& c, const Arguments& arguments)
{
    if (arguments.words.empty()) throw UsageError("restart ID... [--yes]");
    RequireAdministrator("restart");
    std::vector<std::string> ids;
    {
        TDeviceList list(AllDevices);
        for (TDevice* device : FindDevices(c, list, arguments.words)) ids.push_back(device->InstanceId);
    }
    c.result.changed = true;
    for (const auto& id : ids) RestartOne(c, id);
    // The window's way back: a device that did not start with the filter on it, often the user's
    // own mouse or keyboard, gets the filter taken off and another restart when --yes says so.
    std::vector<std::string> stopped;
    for (const auto& id : ids) {
        std::unique_ptr<TDeviceList> own = TDeviceList::ForInstance(id);
        if (own->Count() == 0) continue;
        TDevice& device = *own->GetDevice(0);
        if (!device.IsFilterPresent() || !device.HasProblem()) continue;
        std::string question = FilterOffQuestion(device.GetName());
        if (!c.yes) {
            stopped.push_back(id + ": " + question);
            continue;
        }
        c.Say(id + ": " + question + "\r\n--yes answered Yes");
        device.SetFilterPresent(false);
        if (device.IsFilterPresent()) throw Failure("the lower-filter list of " + id + " could not be changed");
        c.out << "filter off: " << id << '\n';
        RestartOne(c, id);
    }
    if (stopped.empty()) return;
    for (const auto& question : stopped) c.Say(question);
    c.Say("restart --yes answers Yes: it takes the filter off and restarts the device again");
    c.result.exitCode = ExitDidNotStart;
}

void Report(Context& c, const Arguments& arguments)
{
    if (arguments.words.size() != 1) throw UsageError("report ID");
    TDeviceList list(AllDevices);
    TDevice& device = FindDevice(c, list, arguments.words[0]);
    TWindowsVersion version = ReadWindowsVersion();
    c.out << DeviceReport(device, version.Major, version.Minor, c.program.is64Bit);
}

// The shell's "install" action on the package's INF file, waited for: the service is there (or
// gone) when the command returns.
void InstallInf(const Context& c, const std::string& name)
{
    std::string path = ProgramFolderFile(name);
    if (path.empty()) {
        DWORD error = os::GetLastError();
        throw Failure("the folder of " + c.program.name + " cannot be read, where " + name + " is" + ErrorReason(error));
    }
    ComApartment com;
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = InstallVerb;
    info.lpFile = path.c_str();
    info.nShow = SW_SHOW;
    if (!os::ShellExecuteExA(&info)) {
        DWORD error = os::GetLastError();
        throw Failure("the shell could not install " + path + ErrorReason(error));
    }
    if (!info.hProcess) return;  // done in this process, or handed to one that was running
    DWORD waited = os::WaitForSingleObject(info.hProcess, InstallerWait);
    os::CloseHandle(info.hProcess);
    if (waited == WAIT_TIMEOUT)
        throw Failure("the installer of " + path + " has not ended after ten minutes: it may wait for an answer");
}

bool ServiceInstalled()
{
    if (GetServiceConfig(FilterService)) return true;
    return os::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST;
}

void Install(Context& c, const Arguments& arguments)
{
    if (!arguments.words.empty()) throw UsageError("install takes no arguments");
    RequireAdministrator("install");
    if (IsServiceEnabled(FilterService)) throw Failure("the lentrix service is installed already");
    // The INF file the window would pick: the signed one on Windows 8.1 and later.
    std::string inf = ReadWindowsVersion().Win81OrLater ? "lentrix_as.inf" : "lentrix.inf";
    c.result.changed = true;
    InstallInf(c, inf);
    if (!IsServiceEnabled(FilterService))
        throw Failure("the shell's install action on " + inf + " did not install the lentrix service");
    c.out << "installed the lentrix service\n";
}

void Uninstall(Context& c, const Arguments& arguments)
{
    if (!arguments.words.empty()) throw UsageError(std::string("uninstall takes only ") + TakeFiltersOffFlag);
    RequireAdministrator("uninstall");
    if (!ServiceInstalled()) throw Failure("the lentrix service is not installed");
    // A device whose lower-filter list still names lentrix does not start once the service is gone.
    std::unique_ptr<TDeviceList> holders = TDeviceList::FilterHolders();
    if (holders->Count() > 0 && !arguments.Has(TakeFiltersOffFlag))
        throw Refusal{{FilterHoldersQuestion(*holders)}, TakeFiltersOffFlag};
    c.result.changed = true;
    if (holders->Count() > 0) {
        TakeFilterOff(*holders);
        for (int i = 0; i < holders->Count(); ++i) {
            TDevice& device = *holders->GetDevice(i);
            if (device.IsFilterPresent())
                throw Failure("the lower-filter list of " + device.InstanceId + " could not be changed");
            c.out << "filter off: " << device.InstanceId << '\n';
        }
    }
    InstallInf(c, UninstallInf);
    if (ServiceInstalled())
        throw Failure(std::string("the shell's install action on ") + UninstallInf +
                      " left the lentrix service (it goes once nothing holds it, at the latest when Windows starts again)");
    c.out << "uninstalled the lentrix service\n";
}

void Categories(Context& c, const Arguments& arguments)
{
    if (!arguments.words.empty()) throw UsageError("categories takes no arguments");
    for (int i = 0; i < DeviceCategoryCount; ++i) c.out << i << '\t' << DeviceCategoryLabels[i] << '\n';
}

void Dispatch(Context& c, const std::vector<std::string>& args)
{
    if (args.empty()) throw UsageError("no command");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        c.out << c.program.usage << CommandsUsage;
        return;
    }
    if (command == "list") return List(c, Arguments(args, {"--category"}, {"--json"}));
    if (command == "ids") return Ids(c, Arguments(args, {"--category", "--match"}, {}));
    if (command == "categories") return Categories(c, Arguments(args, {}, {}));
    if (command == "report") return Report(c, Arguments(args, {}, {}));
    if (command == "install") return Install(c, Arguments(args, {}, {}));
    if (command == "uninstall") return Uninstall(c, Arguments(args, {}, {TakeFiltersOffFlag}));
    if (command == "export") {
        Arguments arguments(args, {}, {});
        if (arguments.words.size() != 1) throw UsageError("export FILE");
        return ExportSettings(c, arguments.words[0]);
    }
    Arguments arguments(args, {}, {"--yes", "--by-vid-pid"});
    c.yes = arguments.Has("--yes");
    if (command == "import") {
        if (arguments.words.size() != 1) throw UsageError("import FILE [--by-vid-pid] [--yes]");
        return ImportSettings(c, arguments.words[0], arguments.Has("--by-vid-pid"));
    }
    if (arguments.Has("--by-vid-pid")) throw UsageError(command + " does not know the option --by-vid-pid");
    if (command == "filter") return Filter(c, arguments);
    if (command == "rate") return Rate(c, arguments);
    if (command == "restart") return Restart(c, arguments);
    throw UsageError("unknown command \"" + command + "\"");
}

}  // namespace

void Context::Say(const std::string& text) const { err << program.name << ": " << Plain(text) << '\n'; }

std::string Context::ReadFile(const std::string& path) const
{
    std::string text;
    bool read = false;
    if (program.readFile) {
        read = program.readFile(path, text);
    } else {
        std::ifstream file(path, std::ios::binary);
        std::stringstream whole;
        whole << file.rdbuf();
        read = static_cast<bool>(file);
        text = whole.str();
    }
    if (!read) throw Failure("cannot read " + path);
    return text;
}

void RequireAdministrator(const std::string& command)
{
    if (!HasAdministratorRights()) throw NotAdministrator{command};
}

TDevice& FindDevice(const Context& c, TDeviceList& list, const std::string& id)
{
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetDevice(i)->InstanceId == id) return *list.GetDevice(i);
    for (int i = 0; i < list.Count(); ++i)
        if (UpperAscii(list.GetDevice(i)->InstanceId) == UpperAscii(id)) return *list.GetDevice(i);
    throw Failure("no USB device with the instance ID \"" + id + "\" (see `" + c.program.name +
                  " ids --category All`)");
}

std::vector<TDevice*> FindDevices(const Context& c, TDeviceList& list, const std::vector<std::string>& ids)
{
    std::vector<TDevice*> devices;
    for (const auto& id : ids) {
        TDevice* device = &FindDevice(c, list, id);
        bool named = false;
        for (TDevice* d : devices) named = named || d == device;
        if (!named) devices.push_back(device);
    }
    return devices;
}

bool RateRow(TDevice& device, const std::string& text, DWORD& row)
{
    if (IsNumber(text, 1) && static_cast<DWORD>(text[0] - '0') <= MaxRateIndex) {
        row = static_cast<DWORD>(text[0] - '0');
        return true;
    }
    return RateLabelRow(device, text, row);
}

bool RateLabelRow(TDevice& device, const std::string& text, DWORD& row)
{
    bool exponent = device.IsHighSpeed();
    for (DWORD i = 0; i < RateIndexCount; ++i) {
        if (UpperAscii(RateLabel(exponent, i)) == UpperAscii(text)) {
            row = i;
            return true;
        }
    }
    return false;
}

DWORD RateRowOrFail(TDevice& device, const std::string& text)
{
    DWORD row = 0;
    if (RateRow(device, text, row)) return row;
    std::string rates;
    for (DWORD i = 0; i < RateIndexCount; ++i) rates += (i ? ", " : "") + RateLabel(device.IsHighSpeed(), i);
    throw Failure("\"" + text + "\" is no rate of " + device.InstanceId + ": use a row 0 to 6, or one of " + rates);
}

bool CommandLineAnswers::Confirm(const std::string& text, bool, bool)
{
    if (context_.yes) {
        context_.Say(device_.InstanceId + ": " + text + "\r\n--yes answered Yes");
        return true;
    }
    refused_.push_back(device_.InstanceId + ": " + text);
    return false;
}

void CommandLineAnswers::ExplainLoadFailure()
{
    DWORD error = os::GetLastError();
    if (const char* note = LoadFailureNote(error)) context_.Say(std::string("note: ") + note);
    os::SetLastError(error);
}

bool ParseVidPid(const std::string& instanceId, TVidPid& result)
{
    std::string id = UpperAscii(instanceId);
    if (id.compare(0, 8, "USB\\VID_") != 0 || id.size() < 21 || id.compare(12, 5, "&PID_") != 0) return false;
    std::string vid = id.substr(8, 4), pid = id.substr(17, 4);
    if (!IsHex(vid, 4) || !IsHex(pid, 4)) return false;
    std::string rest = id.substr(21);
    std::string interfaceNumber;
    if (rest.compare(0, 4, "&MI_") == 0 && rest.size() >= 6 && IsHex(rest.substr(4, 2), 2)) {
        interfaceNumber = rest.substr(4, 2);
        rest = rest.substr(6);
    }
    if (rest.empty() || rest[0] != '\\') return false;
    result.vidPid = vid + ":" + pid;
    result.interfaceNumber = interfaceNumber;
    return true;
}

std::string Utf8(const std::string& ansi)
{
    if (ansi.empty()) return ansi;
    int count = os::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::vector<WCHAR> wide(count > 0 ? static_cast<size_t>(count) : 0);
    if (count <= 0 || os::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(),
                                              count) != count) {
        std::string ascii = ansi;  // what cannot be converted is kept as ASCII
        for (auto& ch : ascii)
            if (static_cast<unsigned char>(ch) >= 0x80) ch = '?';
        return ascii;
    }
    std::string utf8;
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t u = static_cast<uint16_t>(wide[i]);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < wide.size() && static_cast<uint16_t>(wide[i + 1]) >= 0xDC00 &&
            static_cast<uint16_t>(wide[i + 1]) < 0xE000)
            u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<uint16_t>(wide[++i]) - 0xDC00);
        else if (u >= 0xD800 && u < 0xE000)
            u = 0xFFFD;
        if (u < 0x80) {
            utf8 += static_cast<char>(u);
        } else if (u < 0x800) {
            utf8 += static_cast<char>(0xC0 | (u >> 6));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (u >> 12));
            utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (u >> 18));
            utf8 += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return utf8;
}

bool WriteFileReplacing(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << text;
        if (!file.flush()) {
            file.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    // Moving over an existing file fails on Windows: the old one goes first there.
    if (std::rename(temporary.c_str(), path.c_str()) != 0 &&
        (std::remove(path.c_str()) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

Result Run(const std::vector<std::string>& args, const Program& program, std::ostream& out, std::ostream& err)
{
    Result result;
    Context c{program, out, err, result};
    try {
        Dispatch(c, args);
    } catch (const UsageError& e) {
        c.Say(e.what());
        err << program.usage << CommandsUsage;
        result.exitCode = ExitUsage;
    } catch (const Refusal& refusal) {
        for (const auto& question : refusal.questions) c.Say(question);
        c.Say(std::string("nothing was changed: ") +
              (refusal.questions.size() == 1 ? "the question above needs" : "the questions above need") +
              " an answer (" + refusal.answer + " answers Yes)");
        result.exitCode = ExitQuestion;
    } catch (const NotAdministrator& refused) {
        c.Say(refused.command + " changes the system and needs administrator rights: run it from a command prompt "
              "opened with \"Run as administrator\"; nothing was changed");
        result.exitCode = ExitNotAdministrator;
    } catch (const EOSError& e) {
        c.Say(e.what() + (e.ErrorCode() ? ErrorReason(static_cast<DWORD>(e.ErrorCode())) : std::string()));
        result.exitCode = ExitFailed;
    } catch (const std::exception& e) {
        c.Say(e.what());
        result.exitCode = ExitFailed;
    }
    return result;
}

}  // namespace ctl

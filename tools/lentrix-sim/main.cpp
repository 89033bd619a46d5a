// lentrix-sim: the setup program's device model on the simulated PC, for developers and scripts.
// The machine lives in a state file: the profile it was made from and the journal of the commands
// that succeeded. Each run loads the profile, replays the journal, runs its command and, only when
// that succeeds, appends it.
#include "setup/DevInfo.h"
#include "setup/LibHelper.h"
#include "setup/SetupF.h"
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/profile.h"
#include "sim/system/system.h"
#include "ui/Exception.h"
#include "ui/headless/Headless.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Runs one device command per process against a simulated PC held in the global sim::machine().
// main turns exceptions into exit statuses around Main, which reads the options, loads the profile
// text into the machine and then sends every journal entry, and last the new command, through the
// same Run. Run picks the command by its first word, and its result tells Main whether the command
// belongs in the journal. The profile must be loaded before the first Run, since the device lists,
// services and clipboard the commands use all belong to that machine. Output is held back until
// the state file is written.
const char* const Usage =
    "usage: lentrix-sim [--state FILE] [--profile FILE] COMMAND\n"
    "commands:\n"
    "  list [--category N|LABEL]     the category's devices as the setup window's grid shows them\n"
    "  ids [--category N|LABEL]      the instance IDs of the same rows, one a line\n"
    "  filter on|off ID              put the filter on the device or take it off\n"
    "  rate INDEX ID                 choose the rate-table row 0 (Default) to 6\n"
    "  restart ID                    restart the device through the class installer\n"
    "  install                       install the lentrix driver service, as its INF does\n"
    "  report ID                     what \"Copy IDs\" of the setup window puts on the clipboard (CR LF lines)\n"
    "  categories                    the category numbers and labels\n"
    "The state file is made from --profile FILE (a machine profile: sim/PROFILES.md), or the built-in PC,\n"
    "when it does not exist yet.\n";

// A failure the user can mend: the message goes to stderr and the exit status is 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A command line that makes no sense: also prints the usage, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts digits only, so a sign, a space or a letter makes it false and leaves value as it was.
// "007" gives 7.
bool ParseIndex(const std::string& text, int& value)
{
    // Three digits at most keep std::stoi below from overflowing; the callers do the range check,
    // so "999" passes here.
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = std::stoi(text);
    return true;
}

// A number is taken as an index and anything else as a label, compared without regard to ASCII
// case. "9" parses but lies past the last category, so it falls through to the failure and is not
// tried as a label.
int ParseCategory(const std::string& text)
{
    int index = 0;
    if (ParseIndex(text, index)) {
        if (index < DeviceCategoryCount) return index;
    } else {
        for (int i = 0; i < DeviceCategoryCount; ++i)
            if (UpperAscii(DeviceCategoryLabels[i]) == UpperAscii(text)) return i;
    }
    throw Failure("unknown category \"" + text + "\" (use 0 to 8 or a label; see `lentrix-sim categories`)");
}

// The devices the commands act on: every present USB device, as the "All" category lists them.
TDevice& FindDevice(TDeviceList& list, const std::string& id)
{
    // An exact match anywhere in the list wins over one that differs only in case, hence two full
    // passes and not one loose one. The reference is to the object GetDevice hands out, so each
    // command keeps its list in scope while it uses the device.
    for (int i = 0; i < list.Count(); ++i)
        if (list.GetDevice(i)->InstanceId == id) return *list.GetDevice(i);
    for (int i = 0; i < list.Count(); ++i)
        if (UpperAscii(list.GetDevice(i)->InstanceId) == UpperAscii(id)) return *list.GetDevice(i);
    throw Failure("no USB device with the instance ID \"" + id + "\" (see `lentrix-sim ids --category All`)");
}

std::string ControllerName(TDevice& device)
{
    try {
        return device.GetControllerDevice()->GetName();
    } catch (const Exception&) {
        return std::string();  // the grid draws an empty cell for a controller it cannot open
    }
}

// One row per device, fields split by tabs in the order of the heading line. Scripts can cut on
// the tab, so a new column needs a change in both statements.
void PrintGrid(int category, std::ostream& out)
{
    TDeviceList list(category);
    out << "Device Name\tFilter?\tRate\tbInterval\tChild Name(s)\tController Name\n";
    for (int i = 0; i < list.Count(); ++i) {
        TDevice& d = *list.GetDevice(i);
        out << d.GetName() << '\t' << (d.IsFilterPresent() ? "Yes" : "No") << '\t' << d.GetRateText() << '\t'
            << IntervalRangeText(d.GetMinInterval(), d.GetMaxInterval()) << '\t' << d.GetChildNames() << '\t'
            << ControllerName(d) << '\n';
    }
}

void PrintIds(int category, std::ostream& out)
{
    TDeviceList list(category);
    for (int i = 0; i < list.Count(); ++i) out << list.GetDevice(i)->InstanceId << '\n';
}

// Adds both halves of an installed driver: the service record and the versioned file its image
// path leads to. A second install fails, and as failed commands are not journaled, a replay meets
// this command at most once unless the profile already has the service.
void Install()
{
    auto& services = sim::machine().Part<sim::Services>();
    if (services.Find("lentrix")) throw Failure("the lentrix service is installed already");
    sim::ServiceRecord service;
    service.name = "lentrix";
    service.displayName = "lentrix";
    service.type = SERVICE_KERNEL_DRIVER;
    service.startType = SERVICE_DEMAND_START;
    // The service path is in the \SystemRoot form, while the file system entry below needs the
    // simulated Windows directory spelled out; both must name the same file.
    service.imagePath = "\\SystemRoot\\System32\\drivers\\lentrix.sys";
    services.Add(service);
    auto& files = sim::machine().Part<sim::FileSystem>();
    files.AddVersionedFile(files.windowsDirectory + "\\System32\\drivers\\lentrix.sys", sim::SimpleVersion("1.2.0.12"));
}

// The setup window's own "Copy IDs" on the headless backend: the window made as the program makes
// it, the device selected in "All", the button clicked, and the clipboard's CF_TEXT as it stands.
std::string Report(const std::string& id)
{
    // The lookup accepts any case, but the row search below compares exactly, so the ID is copied
    // in the device's own spelling. The block also ends this list before the window is made, and
    // an unknown ID fails before any form exists.
    std::string instanceId;
    {
        TDeviceList list(6);
        instanceId = FindDevice(list, id).InstanceId;
    }
    auto& boxes = sim::machine().Part<sim::MessageBoxes>().shown;
    auto& clipboard = sim::machine().Part<sim::Clipboard>();
    // Emptied first, so text found after the click can only have come from this run.
    clipboard.Clear();
    headless::Reset();
    // The command line must be in place before the form is created and shown, for the window to
    // start as it would with these arguments.
    sim::machine().Part<sim::CommandLine>().text = "\"C:\\lentrix\\setup.exe\" all 0";
    Application->Initialize();
    Application->SetTitle("LENTRIX Setup");
    Application->CreateForm(frmSetup);
    frmSetup->Show();
    // Problems are noted here and thrown only after the form is destroyed, so that these failures
    // do not leave the window behind.
    std::string failure;
    int row = -1;
    for (int i = 0; i < frmSetup->FDeviceCount; ++i)
        if (frmSetup->DeviceAt(i)->InstanceId == instanceId) row = i;
    if (row < 0) failure = "the setup window does not list " + instanceId;
    else {
        frmSetup->SetSelectedIndex(row);
        // Boxes already shown stay in the list, so an error from the button shows as growth past
        // this count, not as a list that is not empty.
        size_t shown = boxes.size();
        if (!headless::Click(*frmSetup->btnCopyID)) failure = "\"Copy IDs\" cannot be clicked";
        else if (boxes.size() > shown) failure = "\"Copy IDs\" ended in the error box: " + boxes.back().text;
    }
    Application->DestroyForms();
    // The global pointer would otherwise go on naming a form that DestroyForms has ended.
    frmSetup = nullptr;
    if (!failure.empty()) throw Failure(failure);
    std::vector<BYTE> text = clipboard.Data(CF_TEXT);
    if (text.empty()) throw Failure("\"Copy IDs\" put nothing on the clipboard");
    // CF_TEXT ends in a NUL, which is dropped here; the check for empty data above keeps end() - 1
    // valid.
    return std::string(text.begin(), text.end() - 1);
}

// Runs one command on the machine as it stands. Commands that change the machine return true
// (they go into the journal); the output of a replayed command is thrown away.
bool Run(const std::vector<std::string>& args, std::ostream& out)
{
    if (args.empty()) throw UsageError("no command");
    const std::string& command = args[0];
    // Shared by list and ids, and called only inside their branches, so its argument check never
    // touches other commands. No option means category 0; anything but exactly "--category" and a
    // value is a usage error.
    auto category = [&]() {
        if (args.size() == 1) return 0;
        if (args.size() == 3 && args[1] == "--category") return ParseCategory(args[2]);
        throw UsageError(command + " takes only --category N|LABEL");
    };
    if (command == "list") {
        PrintGrid(category(), out);
        return false;
    }
    if (command == "ids") {
        PrintIds(category(), out);
        return false;
    }
    if (command == "categories") {
        if (args.size() != 1) throw UsageError("categories takes no arguments");
        for (int i = 0; i < DeviceCategoryCount; ++i) out << i << '\t' << DeviceCategoryLabels[i] << '\n';
        return false;
    }
    if (command == "install") {
        if (args.size() != 1) throw UsageError("install takes no arguments");
        Install();
        out << "installed the lentrix service\n";
        return true;
    }
    if (command == "filter") {
        if (args.size() != 3 || (args[1] != "on" && args[1] != "off")) throw UsageError("filter on|off ID");
        TDeviceList list(6);
        TDevice& device = FindDevice(list, args[2]);
        bool on = args[1] == "on";
        device.SetFilterPresent(on);
        // The setter gives no result that is looked at, so the state is read back, and a change
        // that did not take ends as a failure and stays out of the journal. Setting a filter that
        // is already on still succeeds and is journaled.
        if (device.IsFilterPresent() != on) throw Failure("the lower-filter list of " + device.InstanceId + " could not be changed");
        out << "filter " << args[1] << ": " << device.InstanceId << '\n';
        return true;
    }
    if (command == "rate") {
        int index = 0;
        if (args.size() != 3) throw UsageError("rate INDEX ID");
        // A bad index is a Failure and not a UsageError: the form of the command is right, so the
        // message names the range and the usage text is not printed.
        if (!ParseIndex(args[1], index) || index > static_cast<int>(MaxRateIndex))
            throw Failure("unknown rate index \"" + args[1] + "\" (use 0 to 6)");
        TDeviceList list(6);
        TDevice& device = FindDevice(list, args[2]);
        device.SetRateIndex(static_cast<DWORD>(index));
        if (device.GetRateIndex() != static_cast<DWORD>(index))
            throw Failure("the rate of " + device.InstanceId + " could not be stored");
        out << "rate " << device.GetRateText() << ": " << device.InstanceId << '\n';
        return true;
    }
    if (command == "report") {
        if (args.size() != 2) throw UsageError("report ID");
        out << Report(args[1]);
        return false;
    }
    if (command == "restart") {
        if (args.size() != 2) throw UsageError("restart ID");
        TDeviceList list(6);
        TDevice& device = FindDevice(list, args[1]);
        // RestartDevice is judged by the machine's call counter: if the count is the same
        // afterwards, the restart is reported as refused.
        unsigned before = sim::machine().Calls("SetupDiCallClassInstaller");
        RestartDevice(device);
        if (sim::machine().Calls("SetupDiCallClassInstaller") == before)
            throw Failure("the class installer refused the restart of " + device.InstanceId);
        out << "restarted: " << device.InstanceId << '\n';
        return true;
    }
    throw UsageError("unknown command \"" + command + "\"");
}

// Binary mode hands the bytes on unchanged, with no line-end conversion before the JSON or profile
// parser sees them.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure("cannot read " + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

// Written beside the old file and renamed over it, so a failed write leaves the old state.
void WriteState(const std::string& path, const json& state)
{
    std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) throw Failure("cannot write " + temporary);
        file << state.dump(2) << '\n';
        // Buffered text may reach the disk only now, so a full disk shows here, before the old
        // state is touched.
        if (!file.flush()) throw Failure("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        throw Failure("cannot replace " + path);
    }
}

int Main(int argc, char** argv)
{
    std::string statePath, profilePath;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Options count only in front of the command. After the first command word, "--state" is
        // passed to Run as an ordinary argument.
        if ((a == "--state" || a == "--profile") && args.empty()) {
            if (i + 1 >= argc) throw UsageError(a + " needs a file");
            (a == "--state" ? statePath : profilePath) = argv[++i];
        } else if (a == "--help" || a == "-h") {
            std::cout << Usage;
            return 0;
        } else {
            args.push_back(a);
        }
    }
    // Checked before anything is loaded, so a bare call with --state does not create a state file.
    if (args.empty()) throw UsageError("no command");

    json state;
    // Without --state the machine is always new and its changes end with the process.
    bool fresh = statePath.empty() || !Exists(statePath);
    // Where a profile's own message comes from: it is printed after this, word for word.
    std::string source = profilePath.empty() ? "the built-in profile" : profilePath;
    if (fresh) {
        std::string text = profilePath.empty() ? sim::DefaultProfileText() : ReadFile(profilePath);
        try {
            state = json{{"profile", sim::ParseProfileText(text)}, {"journal", json::array()}};
        } catch (const sim::ProfileError& e) {
            throw Failure(source + ": " + e.what());
        }
    } else {
        source = statePath + ", its profile";
        // An existing state already carries its profile, and its journal was recorded on that one;
        // another profile under the same journal could make the replay fail or mean something
        // else.
        if (!profilePath.empty()) throw Failure("--profile makes a new state file; " + statePath + " exists already");
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // test handles along with a wrong shape. That test runs left to right: the value must be
        // an object before contains and the index operator are used.
        state = json::parse(ReadFile(statePath), nullptr, false);
        if (state.is_discarded() || !state.is_object() || !state.contains("profile") || !state.contains("journal") ||
            !state["journal"].is_array())
            throw Failure(statePath + " is not a lentrix-sim state file");
    }

    // New and stored profiles take the same way in, through JSON dumped back to text, so a state
    // file replays on the same machine its first run had.
    try {
        sim::LoadProfileText(state["profile"].dump());
    } catch (const sim::ProfileError& e) {
        throw Failure(source + ": " + e.what());  // before any state file is written
    }
    for (const auto& entry : state["journal"]) {
        std::ostringstream ignored;
        try {
            // The conversion sits inside the try as well, so an entry that is not a list of
            // strings is reported with its text. A usage error in an entry also becomes a Failure
            // here, because the fault lies in the state file and not in the user's command line.
            Run(entry.get<std::vector<std::string>>(), ignored);
        } catch (const std::exception& e) {
            throw Failure(statePath + " cannot be replayed at \"" + entry.dump() + "\": " + e.what());
        }
    }

    // Printed only at the end: if the command or the write of the state fails, no line such as
    // "installed the lentrix service" has claimed success.
    std::ostringstream out;
    bool changes = Run(args, out);
    if (changes && !statePath.empty()) {
        state["journal"].push_back(args);
        WriteState(statePath, state);
    } else if (fresh && !statePath.empty()) {
        // A command that changes nothing still creates the state file on its first run, with an
        // empty journal. `--state pc.json list` thus fixes the profile for later runs. On an
        // existing file such a command writes nothing.
        WriteState(statePath, state);
    }
    std::cout << out.str();
    return 0;
}

}  // namespace

// Status 2 goes with the usage text, status 1 with everything else. UsageError and Failure derive
// from std::exception, so the general handler must stay last.
int main(int argc, char** argv)
{
    try {
        return Main(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "lentrix-sim: " << e.what() << "\n" << Usage;
        return 2;
    } catch (const Failure& e) {
        std::cerr << "lentrix-sim: " << e.what() << "\n";
        return 1;
    } catch (const Exception& e) {
        std::cerr << "lentrix-sim: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "lentrix-sim: " << e.what() << "\n";
        return 1;
    }
}

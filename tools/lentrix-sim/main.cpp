// lentrix-sim: lentrixctl's commands (cli/Ctl.h) on the simulated PC, for developers and scripts.
// The machine lives in a state file: the profile it was made from and the journal of the commands
// that changed it. Each run loads the profile, stages the unpacked package in C:\lentrix (where
// lentrixctl.exe runs from, as a 64-bit process on 64-bit Windows), replays the journal, runs its
// command and, when that changed the machine, appends it.
#include "cli/Ctl.h"
#include "setup/SetupSim.h"
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/profile.h"
#include "sim/system/system.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const char* const Usage =
    "usage: lentrix-sim [--state FILE] [--profile FILE] [--standard-user] COMMAND\n"
    "The state file is made from --profile FILE (a machine profile: sim/PROFILES.md), or the built-in PC,\n"
    "when it does not exist yet. --standard-user runs the command without administrator rights.\n";

// A failure of the tool itself (its state or profile): the message goes to stderr, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string ReadHostFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure("cannot read " + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }

// The simulated PC as lentrixctl.exe finds it, run from the unpacked package.
void StartProgram(const std::vector<std::string>& args)
{
    setupsim::StagePackage();
    auto& machine = sim::machine();
    std::string exe = std::string(setupsim::PackageFolder) + "\\lentrixctl.exe";
    machine.Part<sim::FileSystem>().SetModulePath(exe);
    std::string line = "\"" + exe + "\"";
    for (const auto& a : args) line += " " + a;
    machine.Part<sim::CommandLine>().text = line;
    // A 64-bit program where Windows is 64-bit.
    machine.Part<sim::FileSystem>().process32Bit = !machine.Part<sim::OsVersion>().is64Bit;
}

// One journal entry: the command's arguments, and the files it read (import) as they were then,
// so that a replay does not depend on files that changed since.
struct Entry {
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
};

Entry ReadEntry(const json& item)
{
    Entry entry;
    if (item.is_array()) {
        entry.args = item.get<std::vector<std::string>>();
    } else {
        entry.args = item.at("args").get<std::vector<std::string>>();
        entry.files = item.at("files").get<std::map<std::string, std::string>>();
    }
    return entry;
}

json EntryJson(const Entry& entry)
{
    if (entry.files.empty()) return json(entry.args);
    return json{{"args", entry.args}, {"files", entry.files}};
}

ctl::Program SimProgram(std::map<std::string, std::string>& files, bool replay)
{
    ctl::Program program;
    program.name = "lentrix-sim";
    program.is64Bit = !sim::machine().Part<sim::FileSystem>().process32Bit;
    program.usage = Usage;
    program.readFile = [&files, replay](const std::string& path, std::string& text) {
        auto it = files.find(path);
        if (it != files.end()) {
            text = it->second;
            return true;
        }
        if (replay) return false;
        std::ifstream file(path, std::ios::binary);
        if (!file) return false;
        std::stringstream whole;
        whole << file.rdbuf();
        text = whole.str();
        files[path] = text;
        return true;
    };
    return program;
}

bool Journaled(const ctl::Result& result)
{
    return result.changed && (result.exitCode == ctl::ExitDone || result.exitCode == ctl::ExitDidNotStart);
}

void WriteState(const std::string& path, const json& state)
{
    if (!ctl::WriteFileReplacing(path, state.dump(2) + "\n")) throw Failure("cannot write " + path);
}

int Main(int argc, char** argv)
{
    std::string statePath, profilePath;
    bool standardUser = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--state" || a == "--profile") && args.empty()) {
            if (i + 1 >= argc) {
                std::cerr << "lentrix-sim: " << a << " needs a file\n" << Usage << ctl::CommandsUsage;
                return ctl::ExitUsage;
            }
            (a == "--state" ? statePath : profilePath) = argv[++i];
        } else if (a == "--standard-user" && args.empty()) {
            standardUser = true;
        } else if ((a == "--help" || a == "-h") && args.empty()) {
            std::cout << Usage << ctl::CommandsUsage;
            return 0;
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) {
        std::cerr << "lentrix-sim: no command\n" << Usage << ctl::CommandsUsage;
        return ctl::ExitUsage;
    }

    json state;
    bool fresh = statePath.empty() || !Exists(statePath);
    // Where a profile's own message comes from: it is printed after this, word for word.
    std::string source = profilePath.empty() ? "the built-in profile" : profilePath;
    if (fresh) {
        std::string text = profilePath.empty() ? sim::DefaultProfileText() : ReadHostFile(profilePath);
        try {
            state = json{{"profile", sim::ParseProfileText(text)}, {"journal", json::array()}};
        } catch (const sim::ProfileError& e) {
            throw Failure(source + ": " + e.what());
        }
    } else {
        source = statePath + ", its profile";
        if (!profilePath.empty()) throw Failure("--profile makes a new state file; " + statePath + " exists already");
        state = json::parse(ReadHostFile(statePath), nullptr, false);
        if (state.is_discarded() || !state.is_object() || !state.contains("profile") || !state.contains("journal") ||
            !state["journal"].is_array())
            throw Failure(statePath + " is not a lentrix-sim state file");
    }

    try {
        sim::LoadProfileText(state["profile"].dump());
    } catch (const sim::ProfileError& e) {
        throw Failure(source + ": " + e.what());  // before any state file is written
    }
    StartProgram(args);
    // The journal's commands succeeded once, run by an administrator.
    for (const auto& item : state["journal"]) {
        Entry entry;
        try {
            entry = ReadEntry(item);
        } catch (const std::exception&) {
            throw Failure(statePath + " is not a lentrix-sim state file: its journal holds " + item.dump());
        }
        std::ostringstream ignored;
        ctl::Program program = SimProgram(entry.files, true);
        ctl::Result replayed = ctl::Run(entry.args, program, ignored, ignored);
        if (!Journaled(replayed)) {
            std::string why = ignored.str();
            if (why.compare(0, 13, "lentrix-sim: ") == 0) why.erase(0, 13);
            if (why.find('\n') != std::string::npos) why.erase(why.find('\n'));
            throw Failure(statePath + " cannot be replayed at \"" + item.dump() + "\": " + why);
        }
    }

    sim::machine().Part<sim::ProcessToken>() = sim::ProcessToken{!standardUser, !standardUser};
    Entry entry{args, {}};
    std::ostringstream out, err;
    ctl::Program program = SimProgram(entry.files, false);
    ctl::Result result = ctl::Run(args, program, out, err);
    bool ran = result.exitCode == ctl::ExitDone || Journaled(result);
    if (Journaled(result) && !statePath.empty()) {
        state["journal"].push_back(EntryJson(entry));
        WriteState(statePath, state);
    } else if (ran && fresh && !statePath.empty()) {
        WriteState(statePath, state);
    }
    std::cout << out.str();
    std::cerr << err.str();
    return result.exitCode;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "lentrix-sim: " << e.what() << "\n";
        return ctl::ExitFailed;
    }
}

// The command line shared by lentrixctl.exe (the real PC) and lentrix-sim (the simulated one):
// every operation of the setup window from a script, on the window's own device code, with its
// checks and texts. Each question of a check is a refusal that --yes answers; changes need
// administrator rights. Every platform call goes through os::.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace ctl {

// Exit codes of a command.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;             // one line says why; nothing (more) was changed
constexpr int ExitUsage = 2;              // a command line that makes no sense; the usage follows
constexpr int ExitQuestion = 3;           // a check asks a question that --yes answers; nothing changed
constexpr int ExitDidNotStart = 4;        // restarted, but a device did not start with the filter on it
constexpr int ExitNotAdministrator = 5;   // a change without administrator rights; nothing changed

// What differs between the programs that run the commands.
struct Program {
    std::string name;        // the prefix of every message
    bool is64Bit = true;     // the process is a 64-bit one (the report's Windows line)
    std::string usage;       // its own first lines of the usage, before the commands
    // Reads a file that a command names (import); false when it cannot be read. The default reads
    // the file as it is on disk.
    std::function<bool(const std::string& path, std::string& text)> readFile;
};

struct Result {
    int exitCode = ExitDone;
    bool changed = false;  // the command changed the machine (devices, settings or the service)
};

// The commands and their arguments, for the usage.
extern const char* const CommandsUsage;

// Runs one command: the arguments after the program's own options. Its output goes to out, every
// message (a line or more, each begun with the program's name) to err.
Result Run(const std::vector<std::string>& args, const Program& program, std::ostream& out, std::ostream& err);

// Writes the file beside its old self and moves it over that one, so that a failed write leaves
// the old file; false when it cannot be written.
bool WriteFileReplacing(const std::string& path, const std::string& text);

}  // namespace ctl

/*
 * Takes the profile switch out of the argument list, loads the simulated machine and gives it a
 * command line. ProcessArguments supplies the list, StartSimulatedPc checks all of it before
 * loading anything, and CommandLineOf joins what is left. A caller has to run StartSimulatedPc
 * before code that uses the machine or its command line, and must stop when the result is false.
 */
#include "sim/win32/entry.h"

#include "sim/core.h"
#include "sim/devices/devices.h"

#include <cstdlib>
#include <exception>

namespace sim {

namespace {

const char* const ProfileSwitch = "--profile";

// The result is false in every case, so a caller can report and leave in one statement.
bool Refuse(const std::string& text, const char* caption, HWND owner)
{
    os::MessageBoxA(owner, text.c_str(), caption, MB_OK | MB_ICONERROR);
    return false;
}

// The arguments joined again for the framework's ParamStr, which quotes only to keep blanks
// together (a quote inside an argument cannot be given to it, and is left out).
std::string CommandLineOf(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments) {
        std::string text;
        for (char c : argument)
            if (c != '"') text += c;
        if (!line.empty()) line += ' ';
        // An empty argument becomes a pair of quotes, or it would vanish from the line.
        line += text.empty() || text.find_first_of(" \t") != std::string::npos ? '"' + text + '"' : text;
    }
    return line;
}

}  // namespace

std::vector<std::string> ProcessArguments()
{
    std::vector<std::string> arguments;
    for (int i = 0; i < __argc; ++i) arguments.push_back(__argv[i] ? __argv[i] : "");
    return arguments;
}

bool StartSimulatedPc(std::vector<std::string>& arguments, const char* caption, HWND owner)
{
    std::vector<std::string> rest;
    std::string profile;
    bool given = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Index 0 is the program and is kept even if it equals the switch.
        if (i == 0 || arguments[i] != ProfileSwitch) {
            rest.push_back(arguments[i]);
            continue;
        }
        if (given) return Refuse("--profile is given twice: the simulated PC has one machine profile.", caption, owner);
        if (i + 1 >= arguments.size() || arguments[i + 1].empty())
            return Refuse("--profile needs the name of a machine profile file.", caption, owner);
        given = true;
        profile = arguments[++i];
    }
    try {
        if (given)
            LoadProfile(profile);
        else
            LoadDefaultProfile();
    } catch (const std::exception& e) {
        std::string what = given ? "The machine profile " + profile : std::string("The default PC");
        return Refuse(what + " cannot be loaded:\r\n" + e.what(), caption, owner);
    }
    // Reached only after a successful load, so a refused start leaves the caller's list unchanged.
    arguments.swap(rest);
    machine().Part<CommandLine>().text = CommandLineOf(arguments);
    return true;
}

}  // namespace sim

// KW64.EXE's logic, the 64-bit helper that the 32-bit setup program starts on 64-bit Windows:
//   KW64.EXE e install <INF file>     the shell's "install" action on the file, from this 64-bit process
//   KW64.EXE e install --take-filters-off lentrixU.inf
//                                     the filter first taken off every device that names it and each
//                                     present one restarted; without the flag the uninstall INF is
//                                     refused while a device names the filter
//   KW64.EXE U <device instance ID>   the device restarted through the class installer (RestartDevice)
// A function over the command line with every platform call through os::, so that it runs on the
// simulated PC as well.
#pragma once

#include "os/os.h"

#include <string>

struct HelperCommand {
    enum class Kind { Invalid, Install, Restart };
    Kind kind = Kind::Invalid;
    std::string argument;  // the INF file name as given, or the instance ID
    std::string reason;    // why the command line is invalid
    bool takeFiltersOff = false;  // before the uninstall INF: the filter off every device first
};

// The command line after the program name. The verbs and the word install in any letter case;
// the file name or instance ID is the rest of the line after the verb and its blanks. A file name
// may be quoted (a full path may hold blanks); an instance ID is taken as it stands.
HelperCommand ParseHelperCommandLine(const std::string& commandLine);

// Runs the command line: 0 when the command was carried out; otherwise the one-line reason has
// been reported (ReportHelperFailure) and the result is a Win32 error code, never 0:
// ERROR_BAD_ARGUMENTS for a command line that makes no sense, else the error of the failed step.
DWORD RunHelper(const std::string& commandLine);

// The reason of a failure, on one line: standard error when the process has one, else a box.
void ReportHelperFailure(const std::string& reason);

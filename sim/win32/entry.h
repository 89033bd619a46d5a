// The start of a Windows program over the simulated PC (LENTRIX_SIMULATED_PC, see os/os.h): the
// machine comes from "--profile FILE" or is the embedded default PC, before the program body reads
// the arguments that are its own.
//
//   std::vector<std::string> args = sim::ProcessArguments();
//   if (!sim::StartSimulatedPc(args, "LENTRIX Setup")) return 1;
//   // args: the program, then its own arguments ([category] [logo])
#pragma once

#include "os/os.h"

#include <string>
#include <vector>

namespace sim {

// The process's arguments as the C run-time library split its command line, the program first.
std::vector<std::string> ProcessArguments();

// Takes "--profile FILE" out of the arguments (argv form: the program first; FILE a Windows path)
// and loads that profile, or the default PC when there is none. On failure (no file after the
// switch, the switch twice, a profile that cannot be read or applied) a message box owned by
// owner, captioned caption, says why, and the result is false.
bool StartSimulatedPc(std::vector<std::string>& arguments, const char* caption, HWND owner = nullptr);

}  // namespace sim

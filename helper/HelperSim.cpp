// The helper as a program of the simulated PC: the simulated shell runs its own code in-process,
// as a 64-bit process, when it starts a file named KW64.EXE.
#include "helper/Helper.h"
#include "sim/system/shell.h"

namespace {

const sim::ProgramRegistrar kw64("KW64.EXE", true,
                                 [](const std::string& commandLine) { return RunHelper(commandLine); });

}  // namespace

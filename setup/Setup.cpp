// Program body of setup.exe (and of setup-sim.exe, the same window on the simulated PC): the application titled "LENTRIX Setup", its one window, and the
// message loop until the window is closed.
#include "os/dlls.h"
#include "setup/SetupF.h"
#include "ui/Forms.h"

#ifdef LENTRIX_SIMULATED_PC
#include "setup/SetupSim.h"
#include "sim/win32/entry.h"

#include <string>
#include <vector>
#endif

int main()
{
    os::LimitDllSearchToSystem32();
#ifdef LENTRIX_SIMULATED_PC
    // setup-sim.exe: the simulated PC first, so the window reads its own arguments without
    // "--profile FILE".
    std::vector<std::string> arguments = sim::ProcessArguments();
    if (!sim::StartSimulatedPc(arguments, "LENTRIX Setup")) return 1;
    // Started from the unpacked package, as setup.exe is.
    setupsim::StagePackage();
#endif
    Application->Initialize();
    // After the application's window: a thread started beside the process's first window slows
    // that window's making (3 ms under Wine), and the logo is wanted only when the form shows.
    PrefetchLogo();
    Application->SetTitle("LENTRIX Setup");
    Application->CreateForm(frmSetup);
#ifdef LENTRIX_SIMULATED_PC
    setupsim::ServeGridCells(*frmSetup);
#endif
    Application->Run();
    return 0;
}

// The simulated PC hosted in a real Windows program (LENTRIX_SIMULATED_PC, see os/os.h): what ties
// it to the real windows of the process.
#pragma once

#include "os/os.h"

namespace sim {

// WM_DEVICECHANGE with DBT_DEVNODES_CHANGED posted to every top-level window of this process, as
// Windows sends it to top-level windows; the thread's last error is left as it was. The result is
// the number of windows it was posted to.
unsigned PostDeviceChangeToProcessWindows();

}  // namespace sim

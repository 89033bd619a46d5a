// The simulated PC's Plug and Play manager: a property change through the class installer takes a
// devnode's stack down and builds it again from its lower-filter list, with the real lentrix
// driver attached below the function driver when the list names it; top-level windows hear of
// it through WM_DEVICECHANGE.
//
// Building a stack: every lower filter must be an installed kernel service that can load (not
// disabled, its start would not fail), else the devnode comes back with CM_PROB_DRIVER_FAILED_LOAD
// and without children. With lentrix in the list, the driver's AddDevice runs with the device's
// driver key (a failure gives CM_PROB_FAILED_ADD), and the function driver's select-configuration
// request with the device's own descriptor set passes through it: what reaches the bus is the
// configuration the hub reports afterwards. Without it the device's own descriptors are selected.
// A problem the devnode had before the restart that Plug and Play did not cause stays.
#pragma once

#include "os/os.h"

#ifdef _WIN32
#include <dbt.h>
#endif

#include <functional>
#include <string>
#include <vector>

namespace sim {

// The toolchain's headers name these by macros on Windows.
#ifndef WM_DEVICECHANGE
constexpr UINT WM_DEVICECHANGE = 0x0219;
#endif
#ifndef DBT_DEVNODES_CHANGED
constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
#endif

// A top-level window's message handler. Called synchronously on the thread that changed the
// devices; a handler that needs a message queue posts to its own.
using WindowMessageSink = std::function<void(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;
HWND RegisterTopLevelWindow(WindowMessageSink sink);
bool UnregisterTopLevelWindow(HWND window);
bool IsTopLevelWindow(HWND window);
// One message to one registered window's handler; false when no such window is registered.
bool SendToTopLevelWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_DEVICECHANGE with DBT_DEVNODES_CHANGED to every registered window; on Windows (the simulated
// PC there) also posted to every real top-level window of the process.
void BroadcastDeviceChange();

// What DICS_PROPCHANGE does to a present devnode; false for a devnode that is not there.
bool RestartDevNode(DEVINST devInst);
// DICS_DISABLE and DICS_ENABLE.
bool DisableDevNode(DEVINST devInst);
bool EnableDevNode(DEVINST devInst);

// The class-install parameters stored for the devnode's record of the set (0: the set's own);
// empty when there are none.
std::vector<BYTE> ClassInstallParams(HDEVINFO set, DEVINST devInst);

// Whether the lentrix driver sits in the devnode's stack now.
bool FilterAttached(DEVINST devInst);
// Misuse of the kernel interface recorded while the driver ran (empty when it behaved).
std::vector<std::string> KernelViolations();

}  // namespace sim

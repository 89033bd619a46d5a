// The programs of the package on the simulated PC: the unpacked package in its current directory
// (setup-sim.exe, lentrix-sim), and the message by which another program reads what the grid of
// setup-sim.exe (the setup window over the simulated PC, with real windows) shows.
#pragma once

#include "os/os.h"

class TfrmSetup;

namespace setupsim {

// The folder of the package on the simulated PC: setup.exe runs from there, and it is the current
// directory, as when the program is started from Explorer.
inline const char* const PackageFolder = "C:\\lentrix";

// Sent to the form: wParam the window that gets the answer, lParam MAKELPARAM(column, row). The
// texts the grid draws into that cell (painted now, through the window's own drawing) come back
// to that window as WM_COPYDATA: dwData MAKELONG(column, row), the ANSI bytes without a
// terminating zero. The result is 1 when the cell is in view and the answer was sent, else 0.
constexpr UINT GridCellTextMessage = 0x8000 + 0x0100;  // WM_APP + 0x100

// KW64.EXE, setup.exe, lentrixctl.exe, lentrix.sys and the three INF files put into PackageFolder
// as the user unpacks them there, each only when the machine's profile has no file of that name
// there; the program's module is setup.exe there, and the folder becomes the current directory.
void StagePackage();

// The form answers GridCellTextMessage (setup-sim.exe).
void ServeGridCells(TfrmSetup& form);

}  // namespace setupsim

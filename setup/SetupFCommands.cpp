// The header's About button and the logo. The footer's commands and the device-change
// notifications are in SetupFFilterRate.cpp, SetupFRestart.cpp, SetupFInstall.cpp and
// SetupFReport.cpp.
#include "setup/SetupF.h"

void TfrmSetup::btnAboutClick(TObject*) {}

void TfrmSetup::imgLogoClick(TObject*) {}

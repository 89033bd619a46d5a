// The commands of the footer, the header's About button, the logo, and the device-change
// notifications. Their controls are laid out and wired; the commands themselves come with the
// filter and rate, restart, install and report work. What the grid needs already works: the
// timer retries a failed list build.
#include "setup/SetupF.h"

void TfrmSetup::cbFilterClick(TObject*) {}

void TfrmSetup::cbRateClick(TObject*) {}

void TfrmSetup::btnApplyClick(TObject*) {}

void TfrmSetup::WMDeviceChange(TMessage&) {}

void TfrmSetup::tmrDeviceChangeTimer(TObject*)
{
    tmrDeviceChange->SetEnabled(false);  // fires once per arming
    if (FPendingChanges != 0) RefreshDevices();
    // With no change pending the tick ends a restart wait: its time-out comes with the restart command.
}

void TfrmSetup::btnInstallClick(TObject*) {}

void TfrmSetup::btnInstallMouseUp(TObject*, TMouseButton, TShiftState, int, int) {}

void TfrmSetup::btnCopyIDClick(TObject*) {}

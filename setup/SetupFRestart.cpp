// "Restart" and the device-change notifications. The window never asks whether a restart worked:
// it waits for WM_DEVICECHANGE, refreshes one second after the last notification of a burst, and
// shows the time-out message when none came within ten seconds of the request. One timer serves
// the restart wait (10000 ms), the quiet time after a notification (1000 ms) and the retry of a
// failed list build (2000 ms, set by the refresh).
#include "setup/SetupF.h"

#include "setup/LibHelper.h"

namespace {

constexpr unsigned RestartWait = 10000;
constexpr unsigned QuietTime = 1000;

const char* const HelperModule = "KW64.EXE";
const char* const TimeoutCaption = " Error!!!";
const char* const TimeoutMessage =
    "Device doesn't restart after 10 seconds, you probably have some problem in your system like running Setup "
    "without Admin rights or you run Setup with current folder without Helper module (KW64.EXE) on x64 system "
    "(possibly from archive directly without unzipping?) or AV is preventing executing of Helper module or something "
    "holds this device opened (uses it). You can try to disconnect and then reconnect device or reboot system.";

// Disarmed first, so that the count starts anew even when the interval stays.
void Rearm(TTimer& timer, unsigned interval)
{
    timer.SetEnabled(false);
    timer.SetInterval(interval);
    timer.SetEnabled(true);
}

}  // namespace

void TfrmSetup::btnApplyClick(TObject*)
{
    DisableDeviceControls();
    TDevice* device = SelectedDevice();
    // The 32-bit program on 64-bit Windows has the 64-bit helper restart the device; the instance
    // ID goes as it stands (it holds no blank).
    if (IsWow64())
        StartInShell(nullptr, PackageFile(HelperModule), "U " + device->InstanceId);
    else
        RestartDevice(*device);
    // Cleared after the request: notifications the restart has posted are handled after this.
    FPendingChanges = 0;
    Rearm(*tmrDeviceChange, RestartWait);
}

void TfrmSetup::WMDeviceChange(TMessage&)
{
    ++FPendingChanges;
    Rearm(*tmrDeviceChange, QuietTime);
    DisableDeviceControls();
}

void TfrmSetup::tmrDeviceChangeTimer(TObject*)
{
    tmrDeviceChange->SetEnabled(false);  // fires once per arming
    if (FPendingChanges != 0) {
        RefreshDevices();
        return;
    }
    // With nothing pending only the restart wait has something left to say. A quiet time whose
    // refresh was made already for another reason (a category picked meanwhile) ends here.
    if (tmrDeviceChange->Interval() != RestartWait) return;
    os::MessageBoxA(Handle(), TimeoutMessage, TimeoutCaption, MB_OK | MB_ICONERROR);
    EnableDeviceControls();
}

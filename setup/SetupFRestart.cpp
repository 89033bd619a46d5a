// "Restart" and the device-change notifications. The window never asks whether a restart worked:
// it waits for WM_DEVICECHANGE, refreshes one second after the last notification of a burst, and
// shows the time-out message when none came within ten seconds of the request. One timer serves
// the restart wait (10000 ms), the quiet time after a notification (1000 ms) and the retry of a
// failed list build (2000 ms, set by the refresh).
#include "setup/SetupF.h"

#include "setup/Checks.h"
#include "setup/LibHelper.h"

#include <exception>
#include <memory>
#include <string>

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
    RequestRestart(*SelectedDevice());
}

void TfrmSetup::RequestRestart(TDevice& device)
{
    FRestartedId = device.InstanceId;
    // The 32-bit program on 64-bit Windows has the 64-bit helper restart the device; the instance
    // ID goes as it stands (it holds no blank).
    if (IsWow64())
        StartInShell(nullptr, PackageFile(HelperModule), "U " + device.InstanceId);
    else
        RestartDevice(device);
    // Cleared after the request: notifications the restart has posted are handled after this.
    FPendingChanges = 0;
    Rearm(*tmrDeviceChange, RestartWait);
}

void TfrmSetup::WMDeviceChange(TMessage&)
{
    ++FNotifications;
    ++FPendingChanges;
    Rearm(*tmrDeviceChange, QuietTime);
    DisableDeviceControls();
}

void TfrmSetup::tmrDeviceChangeTimer(TObject*)
{
    tmrDeviceChange->SetEnabled(false);  // fires once per arming
    if (FPendingChanges != 0) {
        RefreshDevices();
        if (FPendingChanges == 0) OfferFilterOff();  // the list was built
        return;
    }
    // With nothing pending only the restart wait has something left to say. A quiet time whose
    // refresh was made already for another reason (a category picked meanwhile) ends here.
    if (tmrDeviceChange->Interval() != RestartWait) return;
    FRestartedId.clear();
    os::MessageBoxA(Handle(), TimeoutMessage, TimeoutCaption, MB_OK | MB_ICONERROR);
    // The controls come back over a list that has a device to act on; a notification handled
    // while the message was open has its refresh on the way, which sets them.
    if (FDeviceCount > 0 && FPendingChanges == 0) EnableDeviceControls();
}

// Asked once, for the restarted device only: a filter that cannot load leaves the device, often
// the user's own mouse or keyboard, without a driver, so Yes (the default, Enter) gives it back.
void TfrmSetup::OfferFilterOff()
{
    std::string id;
    id.swap(FRestartedId);
    if (id.empty()) return;
    TDevice* device = nullptr;
    for (int i = 0; i < FDeviceCount && !device; ++i)
        if (DeviceAt(i)->InstanceId == id) device = DeviceAt(i);
    // A device whose stack did not come up may have left the category (no interface, no children).
    std::unique_ptr<TDeviceList> own;
    if (!device) {
        try {
            own = TDeviceList::ForInstance(id);
        } catch (const std::exception&) {
            return;
        }
        if (own->Count() == 0) return;
        device = own->GetDevice(0);
    }
    if (!device->IsFilterPresent() || !device->HasProblem()) return;
    unsigned seen = FNotifications;
    if (UserDeclines(Handle(), FilterOffQuestion(device->GetName()), true, true) || DeviceGone(*device, seen)) return;
    device->SetFilterPresent(false);
    dgDevices->Invalidate();
    DisableDeviceControls();
    RequestRestart(*device);
}

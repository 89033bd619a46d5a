// The footer's two commands that change the selected device's settings: the check box puts the
// filter on (after its checks, each failed one a Yes/No question that defaults to No) or takes it
// off, and the rate box stores the picked rate (a low-speed device's overclocked rates asked for
// once more). Neither restarts the device.
#include "setup/SetupF.h"

#include "setup/Checks.h"
#include "setup/LibHelper.h"

#include <string>

std::string TfrmSetup::GetLastErrorLine() { return LastErrorLine(); }

bool TfrmSetup::ExplainLoadFailure()
{
    DWORD error = os::GetLastError();
    if (const char* note = LoadFailureNote(error)) InformUser(Handle(), note, true);
    // The question that follows prints the code; the note's box must not change it.
    os::SetLastError(error);
    return true;
}

bool TfrmSetup::DeviceGone(TDevice& device, unsigned seen)
{
    return FNotifications != seen && !device.IsPresent();
}

bool TfrmSetup::Confirmed(TDevice& device, unsigned seen, const std::string& text, bool isWarning, bool defaultYes)
{
    return !UserDeclines(Handle(), text, isWarning, defaultYes) && !DeviceGone(device, seen);
}

// The checks ask in message boxes. A device unplugged while a question is open ends the checks as
// a No would: nothing is written for a device that is gone.
bool TfrmSetup::FilterChecksPassed(TDevice& device, unsigned seen)
{
    class BoxAnswers : public TCheckAnswers {
    public:
        BoxAnswers(TfrmSetup& form, TDevice& device, unsigned seen) : form_(form), device_(device), seen_(seen) {}
        bool Confirm(const std::string& text, bool isWarning, bool defaultYes) override
        {
            return form_.Confirmed(device_, seen_, text, isWarning, defaultYes);
        }
        void ExplainLoadFailure() override { form_.ExplainLoadFailure(); }
        // Unplugged while the note was open.
        bool DeviceStillThere() override { return !form_.DeviceGone(device_, seen_); }

    private:
        TfrmSetup& form_;
        TDevice& device_;
        unsigned seen_;
    } answers(*this, device, seen);
    return PassFilterChecks(device, answers);
}

void TfrmSetup::RevertFilter()
{
    FUpdating = true;
    cbFilter->SetChecked(false);
    FUpdating = false;
}

void TfrmSetup::cbFilterClick(TObject*)
{
    if (FUpdating) return;
    TDevice* device = SelectedDevice();
    // A notification handled inside a question refreshes the list only once this handler has
    // returned: the device stays the one the user was asked about.
    unsigned seen = FNotifications;
    if (cbFilter->Checked() && !FilterChecksPassed(*device, seen)) {
        RevertFilter();
        return;
    }
    device->SetFilterPresent(cbFilter->Checked());
    dgDevices->Invalidate();
}

void TfrmSetup::cbRateClick(TObject*)
{
    if (FUpdating) return;
    TDevice* device = SelectedDevice();
    DWORD picked = static_cast<DWORD>(cbRate->ItemIndex());
    unsigned seen = FNotifications;
    // Asked only when a low-speed device moves into the marked rates from outside them.
    DWORD stored = 0;
    if (IsOverclockingMove(*device, picked, stored) && !Confirmed(*device, seen, OverclockingQuestion, false, true)) {
        FUpdating = true;
        cbRate->SetItemIndex(static_cast<int>(stored));
        FUpdating = false;
        return;
    }
    device->SetRateIndex(picked);
    dgDevices->Invalidate();
}

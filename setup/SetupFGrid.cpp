// The device grid: the list behind it rebuilt for the chosen category with the selection kept by
// instance ID, the failed build with its timed retry, the footer filled for the selected device,
// and the cells drawn with their texts and row colours.
#include "setup/SetupF.h"

#include "setup/LibHelper.h"
#include "ui/Exception.h"

#include <string>

namespace {

const char* const ColumnHeaders[] = {"Device Name", "Filter?", "Rate", "bInterval", "Child Name(s)", "Controller Name"};
constexpr int ColumnHeaderCount = 6;
constexpr unsigned RetryInterval = 2000;
constexpr TColor ProblemColor = RGBColor(0xFF, 0xCC, 0xCC);
constexpr TColor InterruptColor = RGBColor(0xCC, 0xFF, 0xCC);
constexpr int TextMargin = 3;
constexpr unsigned HighestRate = 8000;  // Hz of bInterval 1 at high speed and faster
constexpr int MarkedLowSpeedRates = 3;  // reached by a low-speed device only when overclocked

// Sets the flag for the window's own changes of cbFilter and cbRate, and clears it on every way out.
class Updating {
public:
    explicit Updating(bool& flag) : flag_(flag) { flag_ = true; }
    ~Updating() { flag_ = false; }

private:
    bool& flag_;
};

}  // namespace

void TfrmSetup::RefreshDevices()
{
    if (FDeviceCount > 0) FSelectedId = SelectedDevice()->InstanceId;
    FControllerUnknown.clear();
    FDevices.reset();
    FPendingChanges = 0;
    try {
        FDevices = std::make_unique<TDeviceList>(cbDevices->ItemIndex());
    } catch (...) {
        // No message: the timer tries again.
        FDevices = std::make_unique<TDeviceList>();
        FPendingChanges = 1;
        tmrDeviceChange->SetInterval(RetryInterval);
        tmrDeviceChange->SetEnabled(true);
    }
    FDeviceCount = FDevices->Count();
    dgDevices->SetRowCount(dgDevices->FixedRows() + (FDeviceCount > 0 ? FDeviceCount : 1));

    if (FDeviceCount > 0) {
        EnableDeviceControls();
        if (!FSelectedId.empty()) {
            for (int i = 0; i < FDeviceCount; ++i) {
                if (DeviceAt(i)->InstanceId == FSelectedId) {
                    SetSelectedIndex(i);
                    break;
                }
            }
        }
        ShowDeviceSettings(GetSelectedIndex());
    } else {
        DisableDeviceControls();
        Updating updating(FUpdating);
        cbFilter->SetChecked(false);
        cbRate->SetItemIndex(0);
    }
    dgDevices->Invalidate();
}

void TfrmSetup::ShowDeviceSettings(int Index)
{
    if (Index >= FDeviceCount) return;
    TDevice* device = DeviceAt(Index);
    Updating updating(FUpdating);
    cbFilter->SetChecked(device->IsFilterPresent());
    cbRate->Items.Clear();
    cbRate->Items.Add(FrameRateLabels[0]);
    if (device->IsHighSpeed()) {
        for (DWORD i = 1; i <= MaxRateIndex; ++i) cbRate->Items.Add(std::to_string(HighestRate >> (i - 1)));
    } else {
        bool lowSpeed = device->IsLowSpeed();
        for (DWORD i = 1; i <= MaxRateIndex; ++i)
            cbRate->Items.Add(std::string(FrameRateLabels[i]) + (lowSpeed && i <= MarkedLowSpeedRates ? " *" : ""));
    }
    cbRate->SetItemIndex(static_cast<int>(device->GetRateIndex()));
}

std::string TfrmSetup::ControllerName(TDevice& device)
{
    if (FControllerUnknown.count(&device)) return std::string();
    try {
        return device.GetControllerDevice()->GetName();
    } catch (const Exception&) {
        FControllerUnknown.insert(&device);
        return std::string();
    }
}

std::string TfrmSetup::CellText(TDevice& device, int column)
{
    switch (column) {
    case 0: return device.GetName();
    case 1: return device.IsFilterPresent() ? "Yes" : "No";
    case 2: return device.GetRateText();
    case 3: return IntervalRangeText(device.GetMinInterval(), device.GetMaxInterval());
    case 4: return device.GetChildNames();
    case 5: return ControllerName(device);
    default: return std::string();
    }
}

void TfrmSetup::dgDevicesDrawCell(TObject*, int ACol, int ARow, TRect Rect, TGridDrawState State)
{
    TCanvas& canvas = dgDevices->Canvas();
    int row = ARow - dgDevices->FixedRows();
    if (row < 0) {
        const char* header = ACol >= 0 && ACol < ColumnHeaderCount ? ColumnHeaders[ACol] : "";
        canvas.TextRect(Rect, Rect.Left + TextMargin, Rect.Top + TextMargin, header);
        return;
    }
    if (row >= FDeviceCount) return;
    TDevice* device = FDevices->GetDevice(row);
    std::string text = CellText(*device, ACol);
    // The grid's selection colours stay on the selected and the focused cell.
    if (!State.Contains(gdSelected) && !State.Contains(gdFocused)) {
        if (device->HasProblem()) canvas.Brush.Color = ProblemColor;
        else if (device->HasInterruptPipes()) canvas.Brush.Color = InterruptColor;
        canvas.FillRect(Rect);
    }
    canvas.TextRect(Rect, Rect.Left + TextMargin, Rect.Top + TextMargin, text);
}

void TfrmSetup::dgDevicesSelectCell(TObject*, int, int ARow, bool& CanSelect)
{
    int row = ARow - dgDevices->FixedRows();
    if (row < 0) {
        CanSelect = false;
        return;
    }
    ShowDeviceSettings(row);
}

// The rate check's one window: a row per device that sent raw input (what it delivers, measured
// from the WM_INPUT times, beside the bInterval its hub reports), a plot of the selected
// device's intervals, an idle state until input comes, and "Copy" for the table as text.
#pragma once

#include "ratecheck/InputDevices.h"
#include "ratecheck/Meter.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/Grids.h"
#include "ui/StdCtrls.h"

#include <memory>
#include <string>
#include <vector>

// The devices one window measures at most; input from more is not counted.
constexpr size_t MaxMeasuredDevices = 64;
// The plot shows this much of the selected device's past.
constexpr double PlotSeconds = 3.0;
constexpr int RateColumns = 9;
extern const char* const RateColumnHeaders[RateColumns];
// What the state label says while no device sends input.
extern const char* const IdlePrompt;

struct TMeasuredDevice {
    TMeasuredDevice(HANDLE handle, TInputDeviceInfo info, long long frequency)
        : Handle(handle), Info(std::move(info)), Meter(frequency)
    {
    }
    HANDLE Handle;
    TInputDeviceInfo Info;
    TReportMeter Meter;
    TRateStats Stats;  // as of the last refresh
    // The poll interval of the hub's longest bInterval, in ms; 0 unknown.
    double PollMs() const { return PollIntervalMs(Info.MaxInterval, Info.Speed); }
    std::string Cells[RateColumns];
};

class TfrmRateCheck;

// The intervals of the selected device over the last seconds, drawn on the canvas.
class TIntervalPlot : public TPanel {
public:
    TIntervalPlot(TComponent* owner, TfrmRateCheck& form) : TPanel(owner), form_(form) {}

protected:
    void Paint(TCanvas& canvas) override;

private:
    TfrmRateCheck& form_;
    std::vector<double> intervals_;
    std::vector<long long> ago_;
    std::vector<double> scale_;  // the intervals again, partly sorted for the scale
};

class TfrmRateCheck : public TForm {
public:
    explicit TfrmRateCheck(TComponent* owner);
    ~TfrmRateCheck() override;

    TPanel* pnlTop = nullptr;
    TLabel* lblState = nullptr;
    TButton* btnCopy = nullptr;
    TButton* btnClose = nullptr;
    TDrawGrid* dgRates = nullptr;
    TIntervalPlot* pbPlot = nullptr;
    TTimer* tmrRefresh = nullptr;

    // The window's state.
    long long FFrequency = 0;  // performance counter ticks per second
    bool FRegistered = false;
    std::vector<std::unique_ptr<TMeasuredDevice>> FDevices;  // in the order they first sent input
    bool FDevicesChanged = false;                            // the hub's facts are read again

    // The row's device (from 0), or null.
    TMeasuredDevice* DeviceAt(int index) const;
    TMeasuredDevice* SelectedDevice() const;
    long long Now() const;
    // The table as "Copy" puts it on the clipboard: a header line and one line per device,
    // tab-separated, every line ending in CR LF.
    std::string TableText() const;
    // Recomputes every row's figures and the state label, and repaints.
    void RefreshRates();

    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void WMInput(TMessage& Message);
    void WMDeviceChange(TMessage& Message);
    void tmrRefreshTimer(TObject* Sender);
    void btnCopyClick(TObject* Sender);
    void btnCloseClick(TObject* Sender);
    void dgRatesDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State);
    void dgRatesSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);

private:
    TMeasuredDevice* DeviceOf(HANDLE handle);
    void FillCells(TMeasuredDevice& device);

    TMeasuredDevice* last_ = nullptr;  // the device of the previous report
    std::vector<double> scratch_;
};

extern TfrmRateCheck* frmRateCheck;

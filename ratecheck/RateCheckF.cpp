// The window: layout, the raw input registration, the WM_INPUT path (timestamp, device lookup,
// ring update: nothing else, nothing allocated once a device is known), the refresh that turns
// the rings into the table, the plot, and "Copy".
#include "ratecheck/RateCheckF.h"

#include "setup/LibHelper.h"
#include "ui/Messages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

TfrmRateCheck* frmRateCheck = nullptr;

const char* const RateColumnHeaders[RateColumns] = {"Device", "Instance ID", "Reports/s", "Mean Hz", "Median ms",
                                                    "P99 ms", "Longest gap ms", "bInterval", "Limit"};
const char* const IdlePrompt = "Move the mouse, press a key or use the controller to measure it.";

namespace {

const char* const WindowCaption = "USB Report Rate Check";
constexpr int DesignClientWidth = 960;
constexpr int DesignClientHeight = 480;
const int DesignColumnWidths[RateColumns] = {180, 258, 70, 70, 70, 64, 90, 60, 60};
constexpr unsigned RefreshInterval = 250;
constexpr int TextMargin = 3;
constexpr TColor PlotBackground = RGBColor(255, 255, 255);
constexpr TColor PlotGridColor = RGBColor(220, 220, 220);
constexpr TColor PlotIntervalColor = RGBColor(0, 90, 200);
constexpr TColor PlotPollColor = RGBColor(200, 60, 0);
constexpr TColor DeviceLimitColor = RGBColor(0xFF, 0xE8, 0xB0);

// Mice, keyboards, joysticks, game pads, and the vendor-defined page the other HID devices use.
const RAWINPUTDEVICE RawInputUsages[] = {
    {0x01, 0x02, RIDEV_INPUTSINK, nullptr}, {0x01, 0x06, RIDEV_INPUTSINK, nullptr},
    {0x01, 0x04, RIDEV_INPUTSINK, nullptr}, {0x01, 0x05, RIDEV_INPUTSINK, nullptr},
    {0xFF00, 0x00, RIDEV_INPUTSINK | RIDEV_PAGEONLY, nullptr},
};

// The usages for the window, or their removal (which names no window).
BOOL RegisterUsages(HWND target, bool remove)
{
    constexpr size_t count = sizeof RawInputUsages / sizeof RawInputUsages[0];
    RAWINPUTDEVICE usages[count];
    for (size_t i = 0; i < count; ++i) {
        usages[i] = RawInputUsages[i];
        if (remove) usages[i].dwFlags = RIDEV_REMOVE | (RawInputUsages[i].dwFlags & RIDEV_PAGEONLY);
        usages[i].hwndTarget = target;
    }
    return os::RegisterRawInputDevices(usages, count, sizeof(RAWINPUTDEVICE));
}

TFont WindowFont(int height)
{
    TFont font;
    font.Name = "MS Sans Serif";
    font.Height = -height;
    font.Color = clWindowText;
    return font;
}

std::string Fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A scale's top: 1, 2 or 5 times a power of ten, at least the value.
double NiceCeiling(double value)
{
    if (value <= 0) return 1;
    double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value) return step * power;
    return 10 * power;
}

}  // namespace

// ---- the plot ----

void TIntervalPlot::Paint(TCanvas& canvas)
{
    TRect r = ClientRect();
    canvas.Brush.Color = PlotBackground;
    canvas.FillRect(r);
    canvas.Brush.Style = bsClear;
    TRect area{r.Left + 56, r.Top + 20, r.Right - 8, r.Bottom - 8};
    TMeasuredDevice* device = form_.SelectedDevice();
    if (!device || area.Width() < 10 || area.Height() < 10) {
        canvas.TextRect(r, r.Left + 8, r.Top + 4, "Intervals: no device selected");
        canvas.Brush.Style = bsSolid;
        return;
    }
    long long frequency = device->Meter.Frequency();
    long long span = static_cast<long long>(PlotSeconds * static_cast<double>(frequency));
    device->Meter.Intervals(form_.Now(), span, intervals_, ago_);
    // The scale fits all but the rarest intervals, which are drawn clipped at the top: one long gap
    // must not flatten the jitter the plot is there to show.
    const double poll = device->PollMs();
    double top = poll;
    if (!intervals_.empty()) {
        scale_.assign(intervals_.begin(), intervals_.end());
        size_t rank = (std::min)(scale_.size() - 1, scale_.size() * 99 / 100);
        std::nth_element(scale_.begin(), scale_.begin() + static_cast<std::ptrdiff_t>(rank), scale_.end());
        top = (std::max)(top, scale_[rank]);
    }
    top = NiceCeiling(top * 1.25);

    canvas.TextRect(r, r.Left + 8, r.Top + 4,
                    "Intervals of " + (device->Info.Name.empty() ? std::string("the device") : device->Info.Name) +
                        ", last " + Fixed(PlotSeconds, 0) + " s");
    canvas.TextRect(TRect{r.Left, area.Top, area.Left - 4, area.Top + 14}, r.Left + 4, area.Top, Fixed(top, top < 1 ? 3 : 1) + " ms");
    canvas.TextRect(TRect{r.Left, area.Bottom - 14, area.Left - 4, area.Bottom}, r.Left + 4, area.Bottom - 14, "0 ms");
    canvas.Pen.Color = PlotGridColor;
    canvas.MoveTo(area.Left, area.Top);
    canvas.LineTo(area.Left, area.Bottom);
    canvas.LineTo(area.Right, area.Bottom);
    auto yOf = [&](double ms) {
        int y = area.Bottom - static_cast<int>(std::lround(ms / top * area.Height()));
        return (std::max)(static_cast<int>(area.Top), y);
    };
    if (poll > 0) {
        int y = yOf(poll);
        canvas.Pen.Color = PlotPollColor;
        canvas.MoveTo(area.Left, y);
        canvas.LineTo(area.Right, y);
        canvas.TextRect(TRect{area.Right - 120, y - 14, area.Right, y}, area.Right - 118, y - 14,
                        "poll " + Fixed(poll, 3) + " ms");
    }
    // One vertical stroke per pixel column, from its shortest to its longest interval.
    canvas.Pen.Color = PlotIntervalColor;
    canvas.Pen.Width = 2;
    int width = area.Width();
    int column = -1, low = 0, high = 0;
    auto flush = [&] {
        if (column < 0) return;
        int x = area.Left + column;
        canvas.MoveTo(x, low);
        canvas.LineTo(x, high == low ? high - 1 : high);
    };
    for (size_t i = 0; i < intervals_.size(); ++i) {
        int c = width - 1 - static_cast<int>(ago_[i] * width / (span > 0 ? span : 1));
        if (c < 0) c = 0;
        int y = yOf(intervals_[i]);
        if (c != column) {
            flush();
            column = c, low = y, high = y;
        } else {
            low = (std::max)(low, y);
            high = (std::min)(high, y);
        }
    }
    flush();
    canvas.Pen.Width = 1;
    canvas.Brush.Style = bsSolid;
}

// ---- the window ----

TfrmRateCheck::TfrmRateCheck(TComponent* owner) : TForm(owner, "TfrmRateCheck")
{
    Name = "frmRateCheck";
    SetCaption(WindowCaption);
    SetClientSize(DesignClientWidth, DesignClientHeight);
    Position = poScreenCenter;
    SetColor(clBtnFace);
    SetFont(WindowFont(11));
    DisableAlign();
    pnlTop = PlaceControl<TPanel>(this, this, "pnlTop", 0, 0, 960, 38);
    pnlTop->SetAlign(alTop);
    lblState = PlaceControl<TLabel>(this, pnlTop, "lblState", 8, 12, 700, 13);
    lblState->SetCaption(IdlePrompt);
    btnCopy = PlaceControl<TButton>(this, pnlTop, "btnCopy", 764, 8, 90, 24);
    btnCopy->SetCaption("Copy");
    btnCopy->SetAnchors({akTop, akRight});
    btnClose = PlaceControl<TButton>(this, pnlTop, "btnClose", 862, 8, 90, 24);
    btnClose->SetCaption("Close");
    btnClose->SetAnchors({akTop, akRight});
    btnClose->Cancel = true;

    dgRates = PlaceControl<TDrawGrid>(this, this, "dgRates", 0, 38, 960, 200);
    dgRates->SetAlign(alTop);
    dgRates->SetColCount(RateColumns);
    dgRates->SetRowCount(2);
    dgRates->SetFixedRows(1);
    dgRates->SetDefaultRowHeight(21);
    for (int i = 0; i < RateColumns; ++i) dgRates->SetColWidths(i, DesignColumnWidths[i]);
    dgRates->SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRowSelect, goColSizing});

    pbPlot = new TIntervalPlot(this, *this);
    pbPlot->Name = "pbPlot";
    pbPlot->SetBounds(0, 238, 960, 242);
    pbPlot->SetAlign(alClient);
    pbPlot->SetParent(this);
    EnableAlign();
    RealignTree();

    tmrRefresh = new TTimer(this);
    tmrRefresh->Name = "tmrRefresh";
    tmrRefresh->SetInterval(RefreshInterval);
    tmrRefresh->SetEnabled(false);

    OnCreate = Method(this, &TfrmRateCheck::FormCreate);
    OnDestroy = Method(this, &TfrmRateCheck::FormDestroy);
    SetMessageHandler(WM_INPUT, Method(this, &TfrmRateCheck::WMInput));
    SetMessageHandler(WM_DEVICECHANGE, Method(this, &TfrmRateCheck::WMDeviceChange));
    tmrRefresh->OnTimer = Method(this, &TfrmRateCheck::tmrRefreshTimer);
    btnCopy->OnClick = Method(this, &TfrmRateCheck::btnCopyClick);
    btnClose->OnClick = Method(this, &TfrmRateCheck::btnCloseClick);
    dgRates->OnDrawCell = Method(this, &TfrmRateCheck::dgRatesDrawCell);
    dgRates->OnSelectCell = Method(this, &TfrmRateCheck::dgRatesSelectCell);
    scratch_.reserve(MeterRingSize);
}

TfrmRateCheck::~TfrmRateCheck() = default;

void TfrmRateCheck::FormCreate(TObject*)
{
    LARGE_INTEGER frequency;
    if (os::QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0) FFrequency = frequency.QuadPart;
    if (FFrequency == 0) {
        lblState->SetCaption("The performance counter cannot be read (error " + std::to_string(os::GetLastError()) + ").");
    } else if (!RegisterUsages(Handle(), false)) {
        lblState->SetCaption("Raw input cannot be registered (error " + std::to_string(os::GetLastError()) + ").");
    } else {
        FRegistered = true;
    }
    btnCopy->SetEnabled(false);
    tmrRefresh->SetEnabled(FRegistered);
}

void TfrmRateCheck::FormDestroy(TObject*)
{
    tmrRefresh->SetEnabled(false);
    if (!FRegistered) return;
    RegisterUsages(nullptr, true);
    FRegistered = false;
}

long long TfrmRateCheck::Now() const
{
    LARGE_INTEGER now;
    return os::QueryPerformanceCounter(&now) ? now.QuadPart : 0;
}

TMeasuredDevice* TfrmRateCheck::DeviceAt(int index) const
{
    return index >= 0 && index < static_cast<int>(FDevices.size()) ? FDevices[static_cast<size_t>(index)].get() : nullptr;
}

TMeasuredDevice* TfrmRateCheck::SelectedDevice() const { return DeviceAt(dgRates->Row() - dgRates->FixedRows()); }

void TfrmRateCheck::WMInput(TMessage& Message)
{
    // The time first: everything after it is ours, not the device's.
    LARGE_INTEGER now;
    if (!os::QueryPerformanceCounter(&now)) return;
    RAWINPUTHEADER header;
    UINT size = sizeof header;
    if (os::GetRawInputData(reinterpret_cast<HRAWINPUT>(Message.LParam), RID_HEADER, &header, &size,
                            sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
        return;
    TMeasuredDevice* device = DeviceOf(header.hDevice);
    if (device) device->Meter.Add(now.QuadPart);
}

// A restart with a new rate changes what the hub reports: read it again at the next refresh.
void TfrmRateCheck::WMDeviceChange(TMessage&) { FDevicesChanged = true; }

TMeasuredDevice* TfrmRateCheck::DeviceOf(HANDLE handle)
{
    if (last_ && last_->Handle == handle) return last_;
    for (auto& d : FDevices)
        if (d->Handle == handle) return last_ = d.get();
    // A device seen for the first time: the only slow step, once per device.
    TInputDeviceInfo info = DescribeInputDevice(handle);
    // The same device after a restart comes back under a new handle: it keeps its row.
    if (!info.InterfaceName.empty())
        for (auto& d : FDevices)
            if (d->Info.InterfaceName == info.InterfaceName) {
                d->Handle = handle;
                d->Info = std::move(info);
                return last_ = d.get();
            }
    if (FDevices.size() >= MaxMeasuredDevices) return nullptr;
    FDevices.push_back(std::make_unique<TMeasuredDevice>(handle, std::move(info), FFrequency));
    return last_ = FDevices.back().get();
}

void TfrmRateCheck::FillCells(TMeasuredDevice& d)
{
    const TRateStats& s = d.Stats;
    d.Cells[0] = !d.Info.Name.empty() ? d.Info.Name : !d.Handle ? "(input without a device)" : "(unknown device)";
    d.Cells[1] = !d.Info.InstanceId.empty() ? d.Info.InstanceId : d.Info.CollectionId.empty() ? d.Info.InterfaceName : d.Info.CollectionId;
    d.Cells[2] = std::to_string(s.ReportsLastSecond);
    d.Cells[3] = s.Measured ? Fixed(s.MeanHz, 1) : "";
    d.Cells[4] = s.Measured ? Fixed(s.MedianMs, 3) : "";
    d.Cells[5] = s.Measured ? Fixed(s.P99Ms, 3) : "";
    d.Cells[6] = s.Measured ? Fixed(s.LongestGapMs, 3) : "";
    d.Cells[7] = IntervalRangeText(d.Info.MinInterval, d.Info.MaxInterval);
    d.Cells[8] = !s.Measured || d.PollMs() <= 0 ? "" : DeviceLimited(s, d.PollMs()) ? "device" : "poll";
}

void TfrmRateCheck::RefreshRates()
{
    if (FDevicesChanged) {
        FDevicesChanged = false;
        for (auto& d : FDevices) {
            TInputDeviceInfo info = DescribeInputDevice(d->Handle);
            // A device that is gone keeps what was known of it.
            if (!info.InterfaceName.empty()) d->Info = std::move(info);
        }
    }
    long long now = Now();
    unsigned measuring = 0;
    for (auto& d : FDevices) {
        d->Stats = d->Meter.Stats(now, scratch_);
        FillCells(*d);
        measuring += d->Meter.IdleAt(now) ? 0 : 1;
    }
    int rows = static_cast<int>(FDevices.size());
    if (dgRates->RowCount() != (std::max)(rows, 1) + 1) dgRates->SetRowCount((std::max)(rows, 1) + 1);
    btnCopy->SetEnabled(rows > 0);
    if (measuring == 0)
        lblState->SetCaption(IdlePrompt);
    else
        lblState->SetCaption("Measuring " + std::to_string(measuring) + (measuring == 1 ? " device" : " devices") +
                             " over the last second.");
    dgRates->Invalidate();
    pbPlot->Invalidate();
}

std::string TfrmRateCheck::TableText() const
{
    std::string text;
    for (int c = 0; c < RateColumns; ++c) text += std::string(c ? "\t" : "") + RateColumnHeaders[c];
    text += "\r\n";
    for (const auto& d : FDevices) {
        for (int c = 0; c < RateColumns; ++c) text += (c ? "\t" : "") + d->Cells[c];
        text += "\r\n";
    }
    return text;
}

void TfrmRateCheck::tmrRefreshTimer(TObject*) { RefreshRates(); }

void TfrmRateCheck::btnCopyClick(TObject*)
{
    RefreshRates();
    if (!FDevices.empty()) SetClipboardText(TableText());
}

void TfrmRateCheck::btnCloseClick(TObject*) { Close(); }

void TfrmRateCheck::dgRatesDrawCell(TObject*, int ACol, int ARow, TRect Rect, TGridDrawState State)
{
    TCanvas& canvas = dgRates->Canvas();
    int row = ARow - dgRates->FixedRows();
    if (row < 0) {
        canvas.TextRect(Rect, Rect.Left + TextMargin, Rect.Top + TextMargin, ACol < RateColumns ? RateColumnHeaders[ACol] : "");
        return;
    }
    TMeasuredDevice* device = DeviceAt(row);
    if (!device || ACol < 0 || ACol >= RateColumns) return;
    if (!State.Contains(gdSelected) && !State.Contains(gdFocused) && DeviceLimited(device->Stats, device->PollMs())) {
        canvas.Brush.Color = DeviceLimitColor;
        canvas.FillRect(Rect);
    }
    canvas.TextRect(Rect, Rect.Left + TextMargin, Rect.Top + TextMargin, device->Cells[ACol]);
}

void TfrmRateCheck::dgRatesSelectCell(TObject*, int, int ARow, bool& CanSelect)
{
    if (ARow < dgRates->FixedRows()) CanSelect = false;
    pbPlot->Invalidate();
}

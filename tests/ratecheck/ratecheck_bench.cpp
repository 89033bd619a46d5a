// The rate check's WM_INPUT path at 8000 reports per second on the simulated PC: a high-speed
// mouse at bInterval 1 among three other moving devices. "Handler" is the window's own work per
// report (timestamp, header read, device lookup, ring update); "Delivered" adds the simulated
// PC making the report and the headless queue bringing it. Share of one core at 8000 reports
// per second = ns per report x 8000 / 10^9. "RingUpdate" is the measurement core's part alone.
#include "ratecheck/RateCheckF.h"
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/input/rawinput.h"
#include "ui/headless/Headless.h"

#include <benchmark/benchmark.h>

namespace {

const char* const Profile = R"({"devices": {"controllers": [{"rootHub": {"ports": 4, "devices": [
  {"port": 1, "vid": "1209", "pid": "8000", "speed": 2, "functions": [{"kind": "mouse", "endpoints": [{"interval": 1}]}]},
  {"port": 2, "vid": "1209", "pid": "0001", "functions": [{"kind": "mouse", "endpoints": [{"interval": 1}]}]},
  {"port": 3, "vid": "1209", "pid": "0002", "functions": [{"kind": "keyboard", "endpoints": [{"interval": 8}]}]},
  {"port": 4, "vid": "1209", "pid": "0003", "speed": 2, "functions": [{"kind": "game", "endpoints": [{"interval": 4}]}]}
]}}]}})";

TfrmRateCheck& OpenMeasuring()
{
    sim::LoadProfileText(Profile);
    headless::Reset();
    Application->Initialize();
    Application->CreateForm(frmRateCheck);
    frmRateCheck->Show();
    for (DEVINST dn : sim::machine().Part<sim::DeviceTree>().Order()) {
        const std::string& id = sim::machine().Part<sim::DeviceTree>().Find(dn)->instanceId;
        if (id.compare(0, 8, "USB\\VID_") == 0) sim::StartMoving(id);
    }
    headless::Advance(1000);  // every device known, its ring well filled
    return *frmRateCheck;
}

void Close()
{
    Application->DestroyForms();
    frmRateCheck = nullptr;
}

void BM_WmInputHandler(benchmark::State& state)
{
    TfrmRateCheck& frm = OpenMeasuring();
    // The latest report, the 8000 Hz mouse's or another's, handled again and again 125 us apart.
    HRAWINPUT report = sim::LatestReport();
    long long clock = sim::InputClock();
    for (auto _ : state) {
        sim::SetInputClock(clock += 1250);
        benchmark::DoNotOptimize(headless::SendMsg(frm, WM_INPUT, RIM_INPUTSINK, reinterpret_cast<LPARAM>(report)));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    Close();
}
BENCHMARK(BM_WmInputHandler);

void BM_DeliveredReport(benchmark::State& state)
{
    TfrmRateCheck& frm = OpenMeasuring();
    for (auto _ : state) {
        sim::DeliverInputAt(sim::NextInputDue());
        headless::ProcessMessages();
    }
    benchmark::DoNotOptimize(frm.FDevices.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    Close();
}
BENCHMARK(BM_DeliveredReport);

// The ring update alone, as the handler makes it: what the program itself spends per report
// beside the two platform calls (whose simulated versions count every call).
void BM_RingUpdate(benchmark::State& state)
{
    TReportMeter meter(sim::PerformanceFrequency);
    long long clock = 0;
    for (auto _ : state) {
        meter.Add(clock += 1250);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(meter.TotalReports());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RingUpdate);

}  // namespace

BENCHMARK_MAIN();

// The window natively, on the default PC and on generated PCs of 16 to 256 USB devices, all of
// them listed ("USB"): the time to make and show it (its logo decoded), the time and platform
// calls of the grid's first paint (every record asks the platform once) and of the second (from
// the caches: none), and the logo's first paint (fitted to its box) beside a later one.
#include "setup/SetupF.h"
#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/system/system.h"
#include "ui/headless/Headless.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Root hubs of 15 ports, mice, keyboards and game pads in turn; 0 devices: the default PC.
void LoadMachine(int devices)
{
    if (devices == 0) {
        sim::LoadDefaultProfile();
        return;
    }
    static const char* const kinds[] = {"mouse", "keyboard", "game"};
    json controllers = json::array();
    for (int made = 0, c = 0; made < devices; ++c) {
        json ports = json::array();
        for (int port = 1; port <= 15 && made < devices; ++port, ++made) {
            char pid[8];
            std::snprintf(pid, sizeof pid, "%04X", made);
            json endpoint = {{"interval", 1 + made % 10}};
            ports.push_back({{"port", port}, {"vid", "1209"}, {"pid", pid}, {"speed", made % 3},
                             {"functions", json::array({{{"kind", kinds[made % 3]}, {"endpoints", json::array({endpoint})}}})}});
        }
        char id[96];
        std::snprintf(id, sizeof id, "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&%02X", c);
        controllers.push_back({{"id", id}, {"rootHub", {{"ports", 15}, {"devices", ports}}}});
    }
    sim::LoadProfileText(json{{"devices", {{"controllers", controllers}}}}.dump());
}

// The program's logo resource, read once.
const std::vector<uint8_t>& LogoFile()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream file(LENTRIX_LOGO, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

TfrmSetup& OpenWindow()
{
    headless::Reset();
    headless::SetProgramResource("QMPNG", LogoFile());
    sim::machine().Part<sim::CommandLine>().text = "setup.exe usb 1";
    Application->Initialize();
    Application->CreateForm(frmSetup);
    frmSetup->Show();
    return *frmSetup;
}

// Tall enough that every row is painted.
void ShowAllRows(TfrmSetup& frm) { frm.SetClientHeight(frm.FDeviceCount * 22 + 400); }

void WindowOpen(benchmark::State& state)
{
    LoadMachine(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        OpenWindow();
        state.PauseTiming();
        Application->DestroyForms();
        state.ResumeTiming();
    }
    state.counters["devices"] = static_cast<double>(TDeviceList(5).Count());
}

// The grid's first paint in a window just opened: a new window each time, outside the timing.
void GridFirstPaint(benchmark::State& state)
{
    LoadMachine(static_cast<int>(state.range(0)));
    unsigned calls = 0;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TfrmSetup& frm = OpenWindow();
        ShowAllRows(frm);
        rows = frm.FDeviceCount;
        sim::machine().ResetCalls();
        state.ResumeTiming();
        benchmark::DoNotOptimize(headless::Paint(*frm.dgDevices));
        state.PauseTiming();
        calls = sim::machine().TotalCalls();
        Application->DestroyForms();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["platform_calls"] = calls;
    state.counters["calls_per_row"] = rows ? static_cast<double>(calls) / rows : 0.0;
}

// Every paint after the first, in one window: opening a window for each would cost a thousand
// times the paint and keep the benchmark running for minutes.
void GridSecondPaint(benchmark::State& state)
{
    LoadMachine(static_cast<int>(state.range(0)));
    TfrmSetup& frm = OpenWindow();
    ShowAllRows(frm);
    const int rows = frm.FDeviceCount;
    headless::Paint(*frm.dgDevices);
    sim::machine().ResetCalls();
    for (auto _ : state) benchmark::DoNotOptimize(headless::Paint(*frm.dgDevices));
    const double calls = state.iterations() ? static_cast<double>(sim::machine().TotalCalls()) / state.iterations() : 0.0;
    Application->DestroyForms();
    state.counters["rows"] = rows;
    state.counters["platform_calls"] = calls;
    state.counters["calls_per_row"] = rows ? calls / rows : 0.0;
}

// A first paint fits the picture to the box (the picture counts as new each time); a later one
// draws what was fitted.
void LogoPaint(benchmark::State& state)
{
    LoadMachine(0);
    const bool first = state.range(0) == 0;
    TfrmSetup& frm = OpenWindow();
    headless::Paint(*frm.imgLogo);
    for (auto _ : state) {
        if (first) frm.imgLogo->PictureChanged();
        benchmark::DoNotOptimize(headless::Paint(*frm.imgLogo));
    }
    Application->DestroyForms();
    state.SetLabel(first ? "first paint" : "later paint");
}


BENCHMARK(WindowOpen)->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(GridFirstPaint)->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(GridSecondPaint)->Arg(0)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(LogoPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The device list of each category on generated machines of 16 to 1024 USB devices: time and
// platform calls per listed-or-examined device, and a repaint of every row from the caches.
#include "setup/DevInfo.h"
#include "setup/LibHelper.h"
#include "sim/core.h"
#include "sim/devices/devices.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using nlohmann::json;

// Controllers with 15 devices on their root hubs, of every kind in turn; every fourth has the
// filter, every seventh a problem.
std::string Machine(int devices)
{
    static const char* const kinds[] = {"mouse", "keyboard", "game", "hid", "storage", "composite"};
    json controllers = json::array();
    // The device count runs on across controllers and the last one takes the rest: 64 devices give
    // four controllers with 15 devices and a fifth with 4.
    for (int made = 0, c = 0; made < devices; ++c) {
        json ports = json::array();
        for (int port = 1; port <= 15 && made < devices; ++port, ++made) {
            std::string kind = kinds[made % 6];
            char pid[8];
            // The running number as product ID keeps the devices apart, as they share one vendor
            // ID. The largest size ends at 1023, which is 03FF.
            std::snprintf(pid, sizeof pid, "%04X", made);
            json endpoint = {{"interval", 1 + made % 10}};
            json functions = json::array();
            if (kind == "composite") {
                functions.push_back({{"kind", "keyboard"}, {"endpoints", json::array({endpoint})}});
                functions.push_back({{"kind", "mouse"}, {"endpoints", json::array({endpoint})}});
            } else if (kind == "storage") {
                functions.push_back({{"kind", "storage"}, {"endpoints", json::array({{{"attributes", 2}, {"interval", 0}}})}});
            } else {
                functions.push_back({{"kind", kind}, {"endpoints", json::array({endpoint})}});
            }
            // The speed repeats every 3 devices and the kind every 6, so a kind has the same speed
            // throughout: mice get 0, keyboards 1, game controllers 2.
            json device = {{"port", port}, {"vid", "1209"}, {"pid", pid}, {"speed", made % 3}, {"functions", functions}};
            // These are the numbers 1, 5, 9 and so on, all odd, so the filter falls on keyboards,
            // HIDs and composite devices only. The problem below has a period of 7 and reaches all
            // six kinds in turn.
            if (made % 4 == 1) device["lowerFilters"] = json::array({"lentrix"});
            if (made % 7 == 3) device["problem"] = 43;
            ports.push_back(device);
        }
        char id[96];
        // The controller number ends the ID in hexadecimal, so no two controllers share one.
        std::snprintf(id, sizeof id, "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&%02X", c);
        controllers.push_back({{"id", id}, {"rootHub", {{"ports", 15}, {"devices", ports}}}});
    }
    return json{{"devices", {{"controllers", controllers}}}}.dump();
}

// Argument 0 is the category and argument 1 the number of devices, in both benchmarks. Loading
// happens before the timed loop.
void Prepare(benchmark::State& state)
{
    sim::LoadProfileText(Machine(static_cast<int>(state.range(1))));
}

// The cell texts of a row, and its colour flags, as the grid paints them.
void PaintRow(TDevice& d)
{
    // The results are not used otherwise; without this the compiler could drop work that is meant
    // to be measured.
    benchmark::DoNotOptimize(d.GetName());
    benchmark::DoNotOptimize(d.IsFilterPresent());
    benchmark::DoNotOptimize(d.GetRateText());
    benchmark::DoNotOptimize(IntervalRangeText(d.GetMinInterval(), d.GetMaxInterval()));
    benchmark::DoNotOptimize(d.GetChildNames());
    benchmark::DoNotOptimize(d.GetControllerDevice()->GetName());
    benchmark::DoNotOptimize(d.HasProblem());
    benchmark::DoNotOptimize(d.HasInterruptPipes());
}

void BM_BuildList(benchmark::State& state)
{
    Prepare(state);
    int category = static_cast<int>(state.range(0));
    double devices = static_cast<double>(state.range(1));
    unsigned calls = 0;
    int listed = 0;
    for (auto _ : state) {
        // Reset in each iteration, so the figure is that of a single build and not a sum over the
        // run.
        sim::machine().ResetCalls();
        TDeviceList list(category);
        // Read while the list is still alive, so the calls that release it are left out. The time
        // does include its destruction.
        calls = sim::machine().TotalCalls();
        listed = list.Count();
    }
    state.counters["listed"] = listed;
    // Divided by the devices generated, not by those listed, because a category also has to
    // examine the ones it rejects.
    state.counters["calls/device"] = calls / devices;
    // The rate is devices times iterations per second, and inverting it gives seconds per device:
    // 64 devices built in 6.4 ms show as 100 microseconds.
    state.counters["time/device"] =
        benchmark::Counter(devices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first paint fills the caches; every later one must not ask the platform anything.
void BM_Repaint(benchmark::State& state)
{
    Prepare(state);
    TDeviceList list(static_cast<int>(state.range(0)));
    for (int i = 0; i < list.Count(); ++i) PaintRow(*list.GetDevice(i));
    // Building the list and the first paint made calls of their own, which must not count against
    // the repaints.
    sim::machine().ResetCalls();
    for (auto _ : state)
        for (int i = 0; i < list.Count(); ++i) PaintRow(*list.GetDevice(i));
    if (sim::machine().TotalCalls() != 0) state.SkipWithError("a repaint made platform calls");
    state.counters["rows"] = list.Count();
    state.counters["calls"] = sim::machine().TotalCalls();
}

void Sizes(benchmark::internal::Benchmark* b)
{
    // One run for each pair of category and size.
    for (int category = 0; category < DeviceCategoryCount; ++category)
        for (int devices : {16, 64, 256, 1024}) b->Args({category, devices});
}

BENCHMARK(BM_BuildList)->Apply(Sizes)->Unit(benchmark::kMillisecond);
// Category 6 lists all devices and grows with the machine; category 0, the mice, is a shorter list
// on the largest one.
BENCHMARK(BM_Repaint)->Args({6, 16})->Args({6, 256})->Args({6, 1024})->Args({0, 1024})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

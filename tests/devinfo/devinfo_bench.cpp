// Records, classification and inspection over generated machines: platform calls and time per
// device, which must stay flat as the machine grows.
#include "setup/DevInfo.h"
#include "sim/core.h"
#include "sim/devices/devices.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// n USB devices of four kinds, fifteen to a root hub; every eighth without a bus address.
std::string GeneratedMachine(int n)
{
    using nlohmann::json;
    json controllers = json::array();
    for (int i = 0; i < n; ++i) {
        // True at i = 0 as well, so a controller exists before the first device is added to
        // controllers.back(). With n = 16 the last device, i = 15, opens a second controller.
        if (i % 15 == 0) {
            char id[128];
            // The hexadecimal suffix keeps the controllers' instance IDs apart: i = 15 gives 01, i
            // = 1020 gives 44.
            std::snprintf(id, sizeof id, "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&%02X", i / 15);
            controllers.push_back({{"id", id}, {"service", "USBXHCI"}, {"rootHub", {{"ports", 15}, {"devices", json::array()}}}});
        }
        char pid[12];
        std::snprintf(pid, sizeof pid, "%04X", i & 0xFFFF);
        json device = {{"port", i % 15 + 1}, {"vid", "046D"}, {"pid", pid}};
        json ep = {{{"interval", 1 + i % 10}}};
        switch (i % 4) {
        case 0: device["functions"] = {{{"kind", "mouse"}, {"endpoints", ep}}}; break;
        case 1: device["speed"] = 0, device["functions"] = {{{"kind", "keyboard"}, {"endpoints", ep}}}; break;
        case 2: device["speed"] = 2, device["functions"] = {{{"kind", "game"}, {"endpoints", ep}}}; break;
        default: device["functions"] = {{{"kind", "keyboard"}, {"endpoints", ep}}, {{"kind", "mouse"}, {"endpoints", ep}}};
        }
        // These are all two-function devices, since i % 8 == 7 implies i % 4 == 3; the other half
        // of that kind gets no address entry.
        if (i % 8 == 7) device["address"] = 0;
        controllers.back()["rootHub"]["devices"].push_back(device);
    }
    return json{{"devices", {{"controllers", controllers}}}}.dump();
}

void RecordsClassificationInspection(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    sim::LoadProfileText(GeneratedMachine(n));
    // Loading the profile comes first, so its platform calls stay out of the count.
    sim::machine().ResetCalls();
    int devices = 0;
    for (auto _ : state) {
        HDEVINFO set = os::SetupDiGetClassDevsA(&os::GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        HDEVINFO lookup = os::SetupDiCreateDeviceInfoList(nullptr, nullptr);
        std::vector<std::unique_ptr<TDevice>> records;
        SP_DEVINFO_DATA data;
        std::memset(&data, 0, sizeof data);
        data.cbSize = sizeof data;
        for (DWORD i = 0; os::SetupDiEnumDeviceInfo(set, i, &data); ++i) {
            auto d = std::make_unique<TDevice>(set, data, lookup);
            // The sums have no meaning; they only keep the compiler from dropping the calls being
            // measured.
            benchmark::DoNotOptimize(d->IsMouse() + d->IsKeyboard() + d->IsHid() + d->IsGameController());
            benchmark::DoNotOptimize(d->HasInterruptPipes());
            benchmark::DoNotOptimize(d->GetName().size() + d->GetChildNames().size());
            records.push_back(std::move(d));
        }
        devices = static_cast<int>(records.size());
        // The records were built on both sets, so they go before the sets are destroyed.
        records.clear();
        os::SetupDiDestroyDeviceInfoList(set);
        os::SetupDiDestroyDeviceInfoList(lookup);
    }
    // The counters divide by n, so a machine that lists fewer or more devices would give false
    // figures.
    if (devices != n) state.SkipWithError("the generated machine lists another number of devices");
    // The total covers all iterations: 3200 calls in 2 iterations with n = 16 give 100. Creating
    // and destroying the sets is included, a fixed share that shrinks as n grows.
    state.counters["calls_per_device"] =
        double(sim::machine().TotalCalls()) / double(state.iterations()) / double(n);
    // The rate flag multiplies n by the iterations and divides by the time; the invert flag turns
    // that into seconds per device.
    state.counters["time_per_device"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(RecordsClassificationInspection)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

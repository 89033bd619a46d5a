// The select-configuration rewrite against a plain pass over the same bytes, and forwarding
// through the filter against calling the lower driver's dispatch directly.
#include "sim/kernel/harness.h"

#include <usb.h>
#include <usbioctl.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// A lower driver that only answers: what the bench measures is the filter, not a bus.
NTSTATUS Sink(PDEVICE_OBJECT, PIRP irp)
{
    return irp->IoStatus.Status;
}

// A set of about `size` bytes: one interface, then endpoints (every third one interrupt) and
// class descriptors; the rest padding in a vendor descriptor.
std::vector<uint8_t> SetOfSize(size_t size)
{
    std::vector<uint8_t> set = {9, 2, 0, 0, 1, 1, 0, 0xA0, 50, 9, 4, 0, 0, 1, 3, 0, 0, 0};
    for (int i = 0; set.size() + 7 <= size; ++i) {
        uint8_t type = i % 3 == 0 ? 0x03 : 0x02;
        std::vector<uint8_t> ep = {7, 5, uint8_t(0x81 + i % 15), type, 8, 0, 10};
        set.insert(set.end(), ep.begin(), ep.end());
    }
    while (set.size() < size) set.push_back(0);  // the walk stops at the zero length
    set[2] = uint8_t(set.size() & 0xFF);
    set[3] = uint8_t(set.size() >> 8);
    return set;
}

struct Bench {
    simk::Harness harness;
    PDEVICE_OBJECT pdo;
    PDEVICE_OBJECT filter;
    DRIVER_OBJECT sink{};
    PIRP irp;

    Bench()
    {
        harness.Load();
        simk::DriverKey key;
        key.values[u"bInterval"] = simk::RegistryValue{REG_DWORD, {1, 0, 0, 0}};
        pdo = harness.AddPhysicalDevice(key);
        harness.AddDevice(pdo);
        filter = harness.Filter(pdo);
        for (auto& routine : sink.MajorFunction) routine = Sink;
        pdo->DriverObject = &sink;
        simk::kernel().SetLogging(false);
        irp = IoAllocateIrp(filter->StackSize, FALSE);
    }
    // A fresh request in the one IRP: the filter's location is the top one.
    PIO_STACK_LOCATION Rewind()
    {
        irp->CurrentLocation = CHAR(irp->StackCount + 1);
        irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + irp->StackCount;
        return IoGetNextIrpStackLocation(irp);
    }
};

void BM_RewriteSelectConfiguration(benchmark::State& state)
{
    Bench bench;
    std::vector<uint8_t> set = SetOfSize(size_t(state.range(0)));
    URB urb;
    std::memset(&urb, 0, sizeof urb);
    urb.UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb.UrbSelectConfiguration.ConfigurationDescriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(set.data());
    for (auto _ : state) {
        PIO_STACK_LOCATION next = bench.Rewind();
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &urb;
        benchmark::DoNotOptimize(simk::CallDriverUnlogged(bench.filter, bench.irp));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void BM_BytePass(benchmark::State& state)
{
    std::vector<uint8_t> set = SetOfSize(size_t(state.range(0)));
    for (auto _ : state) {
        uint8_t* bytes = set.data();
        benchmark::DoNotOptimize(bytes);
        unsigned sum = 0;
        for (size_t i = 0; i < set.size(); ++i) {
            sum += bytes[i];
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}

void BM_ForwardThroughFilter(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        bench.Rewind()->MajorFunction = IRP_MJ_READ;
        benchmark::DoNotOptimize(simk::CallDriverUnlogged(bench.filter, bench.irp));
    }
}

void BM_CallLowerDirectly(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        bench.Rewind()->MajorFunction = IRP_MJ_READ;
        benchmark::DoNotOptimize(simk::CallDriverUnlogged(bench.pdo, bench.irp));
    }
}

BENCHMARK(BM_RewriteSelectConfiguration)->Arg(34)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_BytePass)->Arg(34)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_ForwardThroughFilter);
BENCHMARK(BM_CallLowerDirectly);

}  // namespace

BENCHMARK_MAIN();

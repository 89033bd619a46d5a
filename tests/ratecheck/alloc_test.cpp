// The WM_INPUT path allocates nothing of its own once a device is known: a report handled costs
// exactly the allocations of the two platform calls it makes (the simulated ones keep accounts)
// and of the framework's dispatch of a message to a form's handler.
#include "tests/ratecheck/fixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<unsigned long long> allocations{0};
}  // namespace

// Every plain form of new and delete, so that each pair meets in malloc and free.
void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST_F(RateCheckTest, HandlingAReportAllocatesNothingBeyondItsPlatformCalls)
{
    TfrmRateCheck& frm = Open();
    Move(kGamePad);
    Move(kMouse);
    Wait(100);  // both devices known
    HRAWINPUT report = sim::LatestReport();
    ASSERT_NE(report, nullptr);

    auto platformCalls = [&] {
        LARGE_INTEGER now;
        os::QueryPerformanceCounter(&now);
        RAWINPUTHEADER header;
        UINT size = sizeof header;
        os::GetRawInputData(report, RID_HEADER, &header, &size, sizeof header);
    };
    platformCalls();
    unsigned long long before = allocations;
    for (int i = 0; i < 1000; ++i) platformCalls();
    unsigned long long calls = allocations - before;

    // The framework's part: a message to a handler that does nothing.
    constexpr UINT Probe = 0x8001;
    struct Sink {
        void Ignore(TMessage&) {}
    } sink;
    frm.SetMessageHandler(Probe, Method(&sink, &Sink::Ignore));
    headless::SendMsg(frm, Probe, 0, 0);
    before = allocations;
    for (int i = 0; i < 1000; ++i) headless::SendMsg(frm, Probe, 0, 0);
    unsigned long long dispatch = allocations - before;

    unsigned long long reportsBefore = frm.FDevices[0]->Meter.TotalReports() + frm.FDevices[1]->Meter.TotalReports();
    before = allocations;
    for (int i = 0; i < 1000; ++i) headless::SendMsg(frm, WM_INPUT, RIM_INPUTSINK, reinterpret_cast<LPARAM>(report));
    unsigned long long handled = allocations - before;
    EXPECT_EQ(frm.FDevices[0]->Meter.TotalReports() + frm.FDevices[1]->Meter.TotalReports(), reportsBefore + 1000);
    EXPECT_EQ(handled, calls + dispatch) << calls << " for the platform calls, " << dispatch << " for the dispatch";
}

// Removal while other requests are inside the filter, on real threads (also run under TSan).
#include "sim/kernel/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using simk::kernel;

// Two tests send a remove request to the filter while other threads are sending through it, then
// check what reached the lower driver and what is left in the simulated kernel. The first parks
// four reads in the lower driver's hook with a Gate, starts the removal on its own thread, sends
// late requests and then opens the gate. The second lets six senders race the removal, and its
// hook holds the remove request until all six have stopped. Gate guards its count and flag with
// one mutex; once opened it stays open.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;

    // One condition variable serves both the parked readers and the thread counting them, so
    // notify_all is needed: notify_one could wake another reader and leave the counting thread
    // asleep.
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
    // Returns at once if enough readers are already parked. There is no timeout, so a read that
    // never gets to the hook hangs the test here.
    void WaitForArrivals(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return arrived >= count; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// A REG_DWORD is stored low byte first, so a rate of 1 becomes the bytes 1, 0, 0, 0, which read
// back as 1.
simk::DriverKey Rate(uint8_t rate)
{
    simk::DriverKey key;
    key.values[u"bInterval"] = simk::RegistryValue{REG_DWORD, {rate, 0, 0, 0}};
    return key;
}

TEST(RemovalWithThreads, WaitsForRequestsInFlightThenFailsNewOnes)
{
    simk::Harness harness;
    harness.Load();
    PDEVICE_OBJECT pdo = harness.AddPhysicalDevice(Rate(1));
    ASSERT_EQ(harness.AddDevice(pdo), STATUS_SUCCESS);

    // Reads block in the lower driver, so their holds on the remove lock stay taken.
    Gate gate;
    harness.SetLowerHook(pdo, [&](const simk::SeenRequest& request) {
        if (request.major == IRP_MJ_READ) gate.Arrive();
    });
    const int inFlight = 4;
    std::vector<std::thread> readers;
    // Sized before the threads start: each reader writes only its own element, so no lock is
    // needed as long as the vector never grows.
    std::vector<simk::SendResult> reads(inFlight);
    for (int i = 0; i < inFlight; ++i)
        readers.emplace_back([&, i] { reads[i] = harness.Send(pdo, IRP_MJ_READ); });
    gate.WaitForArrivals(inFlight);

    simk::SendResult removed{};
    // Remove blocks until the reads finish, and this thread is the one that opens the gate, so
    // calling it here would deadlock.
    std::thread remover([&] { removed = harness.Remove(pdo); });
    // Without this wait the sends below could get in before the removal and be forwarded.
    kernel().WaitForCall("IoReleaseRemoveLockAndWaitEx");

    // Removal has begun: new requests are failed by the filter itself.
    const UCHAR majors[] = {IRP_MJ_CREATE, IRP_MJ_INTERNAL_DEVICE_CONTROL, IRP_MJ_POWER, IRP_MJ_PNP};
    for (UCHAR major : majors) {
        simk::SendResult late = harness.Send(pdo, major, IRP_MN_QUERY_CAPABILITIES);
        EXPECT_EQ(late.status, STATUS_DELETE_PENDING) << "major " << int(major);
        EXPECT_TRUE(late.completed);
        EXPECT_EQ(late.completionStatus, STATUS_DELETE_PENDING);
        EXPECT_EQ(late.information, 0u);
        EXPECT_FALSE(late.reachedBelow);
    }
    // Four records, not five or more, also show that none of the late requests got below.
    EXPECT_EQ(harness.Below(pdo).size(), size_t(inFlight)) << "the remove request waits for the reads";
    EXPECT_NE(harness.Filter(pdo), nullptr);

    // Only EXPECT checks stand between starting the threads and joining them; an ASSERT that
    // returned early would destroy joinable threads and terminate the process.
    gate.Open();
    for (auto& reader : readers) reader.join();
    remover.join();

    for (const auto& read : reads) EXPECT_EQ(read.status, STATUS_SUCCESS);
    EXPECT_EQ(removed.status, STATUS_SUCCESS);
    auto below = harness.Below(pdo);
    ASSERT_EQ(below.size(), size_t(inFlight + 1));
    EXPECT_EQ(below.back().major, IRP_MJ_PNP);
    EXPECT_EQ(below.back().minor, IRP_MN_REMOVE_DEVICE);
    EXPECT_EQ(harness.Filter(pdo), nullptr);
    // The one device left is the physical device object added at the start.
    EXPECT_EQ(kernel().LiveDevices(), 1u);
    EXPECT_EQ(kernel().PoolBlocks(), 0u);
    EXPECT_EQ(kernel().RemoveLockHolds(), 0u);
    EXPECT_TRUE(harness.Unload());
    EXPECT_EQ(kernel().Violations(), std::vector<std::string>{});
}

// Many senders while the remove arrives: each request either went down before the remove
// request, or was failed with STATUS_DELETE_PENDING; none is lost or seen after the remove.
TEST(RemovalWithThreads, RacingSendersAreEitherForwardedOrFailed)
{
    simk::Harness harness;
    harness.Load();
    PDEVICE_OBJECT pdo = harness.AddPhysicalDevice(Rate(1));
    ASSERT_EQ(harness.AddDevice(pdo), STATUS_SUCCESS);

    const int senders = 6;
    std::atomic<int> stopped{0};
    std::mutex mutex;
    std::condition_variable allStopped;
    // The filter is deleted once the remove request returns from below; hold it there until
    // every sender has seen the failure and stopped sending to the filter.
    harness.SetLowerHook(pdo, [&](const simk::SeenRequest& request) {
        if (request.major == IRP_MJ_PNP && request.minor == IRP_MN_REMOVE_DEVICE) {
            std::unique_lock<std::mutex> lock(mutex);
            allStopped.wait(lock, [&] { return stopped.load() == senders; });
        }
    });
    std::atomic<int> forwarded{0}, failed{0}, wrong{0};
    std::vector<std::thread> threads;
    const UCHAR majors[] = {IRP_MJ_READ, IRP_MJ_POWER, IRP_MJ_DEVICE_CONTROL, IRP_MJ_PNP};
    for (int t = 0; t < senders; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0;; ++i) {
                // Staggers the mix: sender 0 starts with a read, sender 1 with a power request,
                // and sender 4 with a read again.
                UCHAR major = majors[(t + i) % 4];
                simk::SendResult r = harness.Send(pdo, major, IRP_MN_QUERY_CAPABILITIES);
                if (r.status == STATUS_SUCCESS && r.reachedBelow) {
                    ++forwarded;
                } else if (r.status == STATUS_DELETE_PENDING && !r.reachedBelow && r.completed &&
                           r.information == 0) {
                    ++failed;
                    break;
                } else {
                    // Stopping here too lets stopped still reach 6; otherwise an unexpected result
                    // would leave the held remove request waiting forever.
                    ++wrong;
                    break;
                }
            }
            // Counting under the mutex keeps the increment from falling between the hook's test of
            // the count and its sleep, which would lose the wakeup.
            std::lock_guard<std::mutex> lock(mutex);
            ++stopped;
            allStopped.notify_all();
        });
    }
    // Let the senders get going, then remove.
    while (forwarded.load() < 200) std::this_thread::yield();
    simk::SendResult removed = harness.Remove(pdo);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(removed.status, STATUS_SUCCESS);
    EXPECT_EQ(wrong.load(), 0);
    // A sender leaves its loop at its first failure, so six senders give exactly six.
    EXPECT_EQ(failed.load(), senders);
    auto below = harness.Below(pdo);
    ASSERT_EQ(below.size(), size_t(forwarded.load() + 1)) << "every forwarded request, then the remove";
    EXPECT_EQ(below.back().minor, IRP_MN_REMOVE_DEVICE);
    EXPECT_EQ(below.back().major, IRP_MJ_PNP);
    EXPECT_EQ(kernel().LiveDevices(), 1u);
    EXPECT_EQ(kernel().PoolBlocks(), 0u);
    EXPECT_EQ(kernel().RemoveLockHolds(), 0u);
    EXPECT_EQ(kernel().Violations(), std::vector<std::string>{});
}

}  // namespace

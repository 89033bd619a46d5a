// The measurement core on made-up report times (a 10 MHz counter, as the simulated PC's).
#include "ratecheck/Meter.h"

#include <gtest/gtest.h>

namespace {

constexpr long long Hz = 10000000;
constexpr long long Ms = Hz / 1000;

}  // namespace

TEST(ReportMeter, StatisticsOfTheLastSecond)
{
    TReportMeter meter(Hz);
    std::vector<double> scratch;
    // 2 seconds at 1 ms, then 3 late reports (2 ms, 4 ms, 6 ms after their predecessor).
    long long t = 0;
    for (int i = 0; i < 2000; ++i) meter.Add(t += Ms);
    for (long long late : {2, 4, 6}) meter.Add(t += late * Ms);
    TRateStats s = meter.Stats(t, scratch);
    ASSERT_TRUE(s.Measured);
    // The window reaches back one second from the last report: 988 intervals of 1 ms and the 3 late ones.
    EXPECT_EQ(s.Intervals, 991u);
    EXPECT_EQ(s.ReportsLastSecond, 992u);
    EXPECT_DOUBLE_EQ(s.MeanHz, 991.0);
    EXPECT_DOUBLE_EQ(s.MedianMs, 1.0);
    EXPECT_DOUBLE_EQ(s.P99Ms, 1.0);  // 3 of 991 are late: under one percent
    EXPECT_DOUBLE_EQ(s.LongestGapMs, 6.0);
    // 15 of 931 late: over one percent, and the slowest of them is the 99th percentile.
    for (int i = 0; i < 12; ++i) meter.Add(t += 6 * Ms);
    EXPECT_DOUBLE_EQ(meter.Stats(t, scratch).P99Ms, 6.0);
}

TEST(ReportMeter, RingWrapsWithoutLosingTheWindow)
{
    TReportMeter meter(Hz);
    std::vector<double> scratch;
    long long t = 0;
    // Three rings' worth at 8000 reports per second.
    for (size_t i = 0; i < 3 * MeterRingSize; ++i) meter.Add(t += Hz / 8000);
    TRateStats s = meter.Stats(t, scratch);
    EXPECT_EQ(s.ReportsLastSecond, 8001u);
    EXPECT_DOUBLE_EQ(s.MeanHz, 8000.0);
    EXPECT_DOUBLE_EQ(s.MedianMs, 0.125);
    EXPECT_EQ(meter.BurstReports(), MeterRingSize);
}

TEST(ReportMeter, PauseStartsANewMeasurement)
{
    TReportMeter meter(Hz);
    std::vector<double> scratch;
    long long t = 0;
    for (int i = 0; i < 100; ++i) meter.Add(t += 10 * Ms);
    EXPECT_FALSE(meter.IdleAt(t + 249 * Ms));
    EXPECT_TRUE(meter.IdleAt(t + 250 * Ms));
    t += 2000 * Ms;
    meter.Add(t);
    EXPECT_EQ(meter.BurstReports(), 1u);
    EXPECT_FALSE(meter.Stats(t, scratch).Measured);  // one report is no interval
    meter.Add(t += 10 * Ms);
    TRateStats s = meter.Stats(t, scratch);
    EXPECT_DOUBLE_EQ(s.LongestGapMs, 10.0);
    EXPECT_DOUBLE_EQ(s.MeanHz, 100.0);
}

TEST(ReportMeter, CounterGoingBackStartsANewMeasurement)
{
    TReportMeter meter(Hz);
    std::vector<double> scratch;
    meter.Add(50 * Ms);
    meter.Add(60 * Ms);
    meter.Add(5 * Ms);
    EXPECT_EQ(meter.BurstReports(), 1u);
    EXPECT_FALSE(meter.Stats(5 * Ms, scratch).Measured);
}

TEST(ReportMeter, IntervalsForThePlotOldestFirst)
{
    TReportMeter meter(Hz);
    std::vector<double> ms;
    std::vector<long long> ago;
    for (long long t : {10, 20, 25, 45}) meter.Add(t * Ms);
    meter.Intervals(45 * Ms, 40 * Ms, ms, ago);
    EXPECT_EQ(ms, (std::vector<double>{10, 5, 20}));
    EXPECT_EQ(ago, (std::vector<long long>{25 * Ms, 20 * Ms, 0}));
    // Only intervals that lie whole within the span.
    meter.Intervals(45 * Ms, 30 * Ms, ms, ago);
    EXPECT_EQ(ms, (std::vector<double>{5, 20}));
    meter.Intervals(45 * Ms, 20 * Ms, ms, ago);
    EXPECT_EQ(ms, (std::vector<double>{20}));
}

TEST(PollInterval, BySpeedAndBInterval)
{
    struct Case {
        unsigned bInterval, speed;
        double ms;
    } cases[] = {{10, 1, 10}, {1, 1, 1}, {10, 0, 10}, {1, 2, 0.125}, {4, 2, 1}, {8, 3, 16}, {0, 1, 0}, {4, 255, 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PollIntervalMs(c.bInterval, c.speed), c.ms) << c.bInterval << " at speed " << c.speed;
}

TEST(PollInterval, DeviceLimitedWhenClearlySlowerThanThePoll)
{
    TRateStats s;
    s.Measured = true;
    s.MedianMs = 8;
    EXPECT_TRUE(DeviceLimited(s, 1));
    EXPECT_TRUE(DeviceLimited(s, 4));
    EXPECT_FALSE(DeviceLimited(s, 8));
    EXPECT_FALSE(DeviceLimited(s, 0));  // no poll interval known
    s.Measured = false;
    EXPECT_FALSE(DeviceLimited(s, 1));
}

// The median of an odd number of intervals is the middle one, of an even number the mean of the
// two middle ones; the verdict compares it with 1.5 times the poll interval.
TEST(ReportMeter, MedianAndTheVerdictThatFollowsFromIt)
{
    struct Case {
        std::vector<long long> intervalsMs;
        double pollMs;
        double median;
        bool deviceLimited;
    } cases[] = {
        {{8, 1, 2}, 1, 2, true},      // sorted 1 2 8: the middle one, not a neighbour or a mean
        {{8, 1, 2}, 2, 2, false},
        {{1, 1, 8}, 1, 1, false},
        {{9, 1, 3, 2, 7}, 2, 3, false},   // 3 is not above 1.5 x 2
        {{9, 1, 4, 2, 7}, 2, 4, true},
        {{1, 2, 3, 9}, 1, 2.5, true},
        {{1, 1, 2, 9}, 1, 1.5, false},
    };
    for (const Case& c : cases) {
        TReportMeter meter(Hz);
        std::vector<double> scratch;
        long long t = 0;
        meter.Add(t);
        for (long long ms : c.intervalsMs) meter.Add(t += ms * Ms);
        TRateStats s = meter.Stats(t, scratch);
        ASSERT_EQ(s.Intervals, c.intervalsMs.size());
        EXPECT_DOUBLE_EQ(s.MedianMs, c.median) << c.intervalsMs.size() << " intervals, poll " << c.pollMs;
        EXPECT_EQ(DeviceLimited(s, c.pollMs), c.deviceLimited) << c.intervalsMs.size() << " intervals, poll " << c.pollMs;
    }
}

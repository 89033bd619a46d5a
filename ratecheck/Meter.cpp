#include "ratecheck/Meter.h"

#include <algorithm>
#include <cmath>

static_assert((MeterRingSize & (MeterRingSize - 1)) == 0, "the ring wraps by mask");

TReportMeter::TReportMeter(long long frequency)
    : frequency_(frequency > 0 ? frequency : 1),
      idleTicks_(static_cast<long long>(IdleSeconds * static_cast<double>(frequency_))),
      ring_(new long long[MeterRingSize]())
{
}

TRateStats TReportMeter::Stats(long long now, std::vector<double>& scratch) const
{
    TRateStats stats;
    if (count_ == 0) return stats;
    long long end = WindowEnd(now);
    long long window = static_cast<long long>(WindowSeconds * static_cast<double>(frequency_));
    // Reports of the burst within the window, newest first.
    size_t inWindow = 0;
    while (inWindow < count_ && end - At(inWindow) <= window) ++inWindow;
    if (!IdleAt(now)) {
        for (size_t i = 0; i < inWindow; ++i)
            if (now - At(i) <= static_cast<long long>(frequency_)) ++stats.ReportsLastSecond;
    }
    if (inWindow < 2) return stats;

    double msPerTick = 1000.0 / static_cast<double>(frequency_);
    scratch.clear();
    for (size_t i = 0; i + 1 < inWindow; ++i) scratch.push_back(static_cast<double>(At(i) - At(i + 1)) * msPerTick);
    stats.Measured = true;
    stats.Intervals = static_cast<unsigned>(scratch.size());
    double span = static_cast<double>(At(0) - At(inWindow - 1)) * msPerTick;
    stats.MeanHz = span > 0 ? 1000.0 * static_cast<double>(scratch.size()) / span : 0;
    std::sort(scratch.begin(), scratch.end());
    size_t n = scratch.size();
    stats.MedianMs = n % 2 ? scratch[n / 2] : (scratch[n / 2 - 1] + scratch[n / 2]) / 2;
    // Nearest rank.
    size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
    stats.P99Ms = scratch[(rank < 1 ? 1 : rank) - 1];
    stats.LongestGapMs = scratch.back();
    return stats;
}

void TReportMeter::Intervals(long long now, long long span, std::vector<double>& intervalsMs, std::vector<long long>& ago) const
{
    intervalsMs.clear();
    ago.clear();
    long long end = WindowEnd(now);
    size_t n = 0;
    while (n + 1 < count_ && end - At(n + 1) <= span) ++n;
    double msPerTick = 1000.0 / static_cast<double>(frequency_);
    for (size_t i = n; i-- > 0;) {
        intervalsMs.push_back(static_cast<double>(At(i) - At(i + 1)) * msPerTick);
        ago.push_back(end - At(i));
    }
}

double PollIntervalMs(unsigned bInterval, unsigned speed)
{
    if (bInterval == 0 || speed > 4) return 0;
    if (speed >= 2) return 0.125 * static_cast<double>(1u << (std::min(bInterval, 16u) - 1));
    return static_cast<double>(bInterval);
}

bool DeviceLimited(const TRateStats& stats, double pollMs)
{
    return stats.Measured && pollMs > 0 && stats.MedianMs > DeviceLimitFactor * pollMs;
}

// The measurement core of the rate check: one device's report times (performance-counter ticks)
// in a fixed ring, split into bursts at every pause, and the statistics of its last second.
// Adding a report never allocates: the rate check calls Add for every WM_INPUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Reports kept per device: two seconds at 8000 reports per second.
constexpr size_t MeterRingSize = 16384;
// A gap this long is a pause, not an interval: the next report starts a new measurement.
constexpr double IdleSeconds = 0.25;
// The window the statistics are computed over.
constexpr double WindowSeconds = 1.0;
// Measured intervals this much longer than the poll interval mean the device, not the poll, sets the rate.
constexpr double DeviceLimitFactor = 1.5;

struct TRateStats {
    bool Measured = false;         // at least one interval in the window
    unsigned ReportsLastSecond = 0;
    unsigned Intervals = 0;        // intervals the figures below come from
    double MeanHz = 0;
    double MedianMs = 0;
    double P99Ms = 0;
    double LongestGapMs = 0;
};

class TReportMeter {
public:
    explicit TReportMeter(long long frequency);

    // One report at that counter value; a report after a pause (or a counter that went back)
    // drops what came before it.
    void Add(long long ticks)
    {
        if (count_ != 0) {
            long long gap = ticks - last_;
            if (gap < 0 || gap >= idleTicks_) count_ = 0;
        }
        ring_[head_] = ticks;
        head_ = (head_ + 1) & (MeterRingSize - 1);
        if (count_ < MeterRingSize) ++count_;
        last_ = ticks;
        ++total_;
    }

    long long Frequency() const { return frequency_; }
    // No report in the last IdleSeconds (or none at all).
    bool IdleAt(long long now) const { return count_ == 0 || now - last_ >= idleTicks_; }
    long long LastReport() const { return last_; }
    unsigned long long TotalReports() const { return total_; }
    // Reports of the current burst held in the ring.
    size_t BurstReports() const { return count_; }

    // The statistics of the window that ends at now; an idle device's figures are those of the
    // window that ended at its last report, with no report in the last second. scratch is reused
    // for the sorting, so a refresh allocates nothing once it has grown.
    TRateStats Stats(long long now, std::vector<double>& scratch) const;
    // The intervals (ms) of the current burst that ended within span ticks before the end of the
    // window, oldest first, with the time (ticks before the end) each ended at.
    void Intervals(long long now, long long span, std::vector<double>& intervalsMs, std::vector<long long>& ago) const;

private:
    long long At(size_t back) const { return ring_[(head_ + MeterRingSize - 1 - back) & (MeterRingSize - 1)]; }
    long long WindowEnd(long long now) const { return IdleAt(now) ? last_ : now; }

    long long frequency_;
    long long idleTicks_;
    std::unique_ptr<long long[]> ring_;
    size_t head_ = 0;   // next slot written
    size_t count_ = 0;  // reports of the current burst in the ring
    long long last_ = 0;
    unsigned long long total_ = 0;
};

// The interval at which the host polls an interrupt endpoint of that bInterval, in ms: 1 ms x
// bInterval at low and full speed, 125 us x 2^(bInterval - 1) at high speed and faster; 0 when
// unknown.
double PollIntervalMs(unsigned bInterval, unsigned speed);
// The verdict: the device's firmware, not the poll, sets the rate.
bool DeviceLimited(const TRateStats& stats, double pollMs);

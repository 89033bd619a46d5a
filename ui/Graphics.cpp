// Resampling by area, in two passes (across, then down), with the weights of each output
// pixel's span of the source worked out once per axis.
#include "ui/Graphics.h"

#include <algorithm>
#include <cmath>

namespace {

struct Tap {
    int index;
    double weight;
};

// For each of `to` output positions, the source positions its span of the `from` source
// positions covers, each with its share (the shares of one output add up to 1).
std::vector<std::vector<Tap>> Spans(int from, int to)
{
    std::vector<std::vector<Tap>> spans(static_cast<size_t>(to));
    const double scale = double(from) / to;
    for (int o = 0; o < to; ++o) {
        double start = o * scale, end = (o + 1) * scale;
        int first = int(std::floor(start)), last = int(std::ceil(end)) - 1;
        if (last >= from) last = from - 1;
        for (int i = first; i <= last; ++i) {
            double covered = std::fmin(end, i + 1.0) - std::fmax(start, double(i));
            if (covered > 0) spans[static_cast<size_t>(o)].push_back(Tap{i, covered / scale});
        }
    }
    return spans;
}

}  // namespace

TBitmap ResampledBitmap(const TBitmap& source, int width, int height)
{
    TBitmap out;
    if (source.Empty() || width <= 0 || height <= 0) return out;
    if (width == source.Width && height == source.Height) return source;
    const auto across = Spans(source.Width, width), down = Spans(source.Height, height);

    // Across: every source row reduced to the new width, four channels a pixel.
    std::vector<double> rows(size_t(width) * size_t(source.Height) * 4);
    for (int y = 0; y < source.Height; ++y) {
        const uint32_t* in = source.Pixels.data() + size_t(y) * size_t(source.Width);
        double* row = rows.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x)
            for (const Tap& t : across[size_t(x)])
                for (int c = 0; c < 4; ++c) row[x * 4 + c] += t.weight * double(in[t.index] >> (8 * c) & 0xFF);
    }

    // Down: the reduced rows to the new height, rounded to the nearest level.
    out.SetSize(width, height);
    std::vector<double> sum(size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (const Tap& t : down[size_t(y)]) {
            const double* row = rows.data() + size_t(t.index) * size_t(width) * 4;
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += t.weight * row[i];
        }
        uint32_t* pixel = out.Pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            uint32_t value = 0;
            for (int c = 0; c < 4; ++c) {
                long level = std::lround(sum[size_t(x) * 4 + c]);
                value |= uint32_t(level < 0 ? 0 : level > 255 ? 255 : level) << (8 * c);
            }
            pixel[x] = value;
        }
    }
    return out;
}

// Resampling by area: for each new row, the source rows it covers summed with their shares
// (down), then the sums across (each new pixel's share of every column); all in integers, so
// each pixel is the exact mean of its area, rounded half up once at the end.
#include "ui/Graphics.h"

#include <algorithm>
#include <cstring>

namespace {

// For each of `to` new positions, the first of the `from` source positions its span covers and
// the overlap with each, in units of 1/to of a source pixel: the overlaps of one add up to `from`.
struct Span {
    size_t first;
    std::vector<uint32_t> weights;
};

std::vector<Span> Spans(int from, int to)
{
    std::vector<Span> spans(static_cast<size_t>(to));
    for (int o = 0; o < to; ++o) {
        const int64_t start = int64_t(o) * from, end = start + from;
        Span& span = spans[static_cast<size_t>(o)];
        span.first = size_t(start / to);
        for (int64_t i = int64_t(span.first); i * to < end; ++i)
            span.weights.push_back(uint32_t(std::min(end, (i + 1) * to) - std::max(start, i * to)));
    }
    return spans;
}

// `Sum` holds 255 x the source's pixel count.
template <class Sum>
TBitmap Resample(const TBitmap& source, int width, int height)
{
    const auto across = Spans(source.Width, width), down = Spans(source.Height, height);
    const size_t rowBytes = size_t(source.Width) * 4;
    const uint64_t area = uint64_t(source.Width) * uint64_t(source.Height);
    const double inverse = 1.0 / double(area);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(source.Pixels.data());
    std::vector<Sum> columns(rowBytes);
    TBitmap out;
    out.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        // Down: the rows of the span, each channel of each column alike.
        std::fill(columns.begin(), columns.end(), Sum(0));
        const Span& d = down[size_t(y)];
        for (size_t k = 0; k < d.weights.size(); ++k) {
            const uint8_t* __restrict row = bytes + (d.first + k) * rowBytes;
            Sum* __restrict sum = columns.data();
            if (d.weights[k] <= 257) {
                // The product fits 16 bits: twice the lanes.
                const uint16_t w = uint16_t(d.weights[k]);
                for (size_t i = 0; i < rowBytes; ++i) sum[i] += uint16_t(w * row[i]);
            } else {
                const Sum w = d.weights[k];
                for (size_t i = 0; i < rowBytes; ++i) sum[i] += w * row[i];
            }
        }
        // Across, and the mean of each channel rounded half up: a guess in floating point, put
        // right in integers.
        uint8_t* o = reinterpret_cast<uint8_t*>(out.Pixels.data() + size_t(y) * size_t(width));
        for (int x = 0; x < width; ++x) {
            const Span& a = across[size_t(x)];
            const Sum* c = columns.data() + a.first * 4;
            Sum s[4] = {};
            for (size_t k = 0; k < a.weights.size(); ++k)
                for (int ch = 0; ch < 4; ++ch) s[ch] += a.weights[k] * c[4 * k + ch];
            for (int ch = 0; ch < 4; ++ch) {
                const uint64_t twice = 2 * uint64_t(s[ch]) + area;
                uint64_t level = uint64_t(double(s[ch]) * inverse + 0.5);
                if (level * 2 * area > twice) --level;
                else if ((level + 1) * 2 * area <= twice) ++level;
                o[4 * x + ch] = uint8_t(level);
            }
        }
    }
    return out;
}

}  // namespace

TBitmap ResampledBitmap(const TBitmap& source, int width, int height)
{
    if (source.Empty() || width <= 0 || height <= 0) return TBitmap();
    if (width == source.Width && height == source.Height) return source;
    // Every channel is treated alike, so a pixel's four bytes are taken in the order they lie.
    static_assert(sizeof(uint32_t) == 4, "four bytes a pixel");
    if (255.0 * source.Width * source.Height < 4294967296.0) return Resample<uint32_t>(source, width, height);
    return Resample<uint64_t>(source, width, height);
}

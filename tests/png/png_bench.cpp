// What the window pays when it shows the logo: decoding the 1600 x 640 PNG and laying it over
// the panel colour.
#include "png_kit.h"
#include "ui/PngImage.h"

#include <benchmark/benchmark.h>

namespace {

void DecodeLogo(benchmark::State& state)
{
    const pngkit::Bytes file = pngkit::ReadFile(LENTRIX_LOGO);
    for (auto _ : state) {
        TPngImage logo;
        logo.LoadFromBytes(file.data(), file.size());
        benchmark::DoNotOptimize(logo.Pixels().data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1600 * 640 * 4);
}
BENCHMARK(DecodeLogo)->Unit(benchmark::kMillisecond);

void BlendLogo(benchmark::State& state)
{
    const pngkit::Bytes file = pngkit::ReadFile(LENTRIX_LOGO);
    TPngImage logo;
    logo.LoadFromBytes(file.data(), file.size());
    for (auto _ : state) benchmark::DoNotOptimize(logo.BlendOver(0x00F0F0F0).data());
}
BENCHMARK(BlendLogo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

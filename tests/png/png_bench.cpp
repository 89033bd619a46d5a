// What the window pays for the logo, beside libpng on the same files in the same run: decoding
// the 1600 x 640 PNG (and the largest picture of each colour type the tests make) to RGBA, with
// fresh memory (every large block mapped anew, each page faulted in, as in a program's first
// decode) and with reused memory (blocks coming back warm from the heap); laying the logo over
// the panel colour into the framework's bitmap; and fitting that to its 300 x 120 box. Each
// decoder's own pass prints ours / libpng.
//
// libpng is the benchmark's only: no program of ours links it.
#include "png_kit.h"
#include "ui/PngImage.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Memory { Fresh, Reused };

// Fresh: blocks of 64 KiB and more are mapped for each allocation and unmapped when freed.
// Reused: they come from the heap, which keeps what is freed.
void UseMemory(Memory memory)
{
    if (memory == Fresh) {
        mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    } else {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    }
}

struct File {
    std::string name;
    pngkit::Bytes bytes;
};

const std::vector<File>& Files()
{
    static const std::vector<File> files = [] {
        std::vector<File> f = {{"logo", pngkit::ReadFile(LENTRIX_LOGO)}};
        for (const char* name : {"rgba", "rgb", "palette-trns", "grey-alpha", "grey"})
            f.push_back({name, pngkit::ReadFile(std::string(LENTRIX_PNG_PICTURES) + "/" + name + "-127x45.png")});
        return f;
    }();
    return files;
}

struct Reader {
    const uint8_t* next;
    size_t left;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    if (n > reader->left) png_error(png, "read past the end");
    std::memcpy(out, reader->next, n);
    reader->next += n;
    reader->left -= n;
}

// libpng as a program would use it for the same result: 8-bit RGBA rows in one block of its own.
std::unique_ptr<uint8_t[]> LibpngDecode(const pngkit::Bytes& file)
{
    Reader reader{file.data(), file.size()};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::unique_ptr<uint8_t[]> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_set_read_fn(png, &reader, ReadBytes);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info), height = png_get_image_height(png, info);
    pixels.reset(new uint8_t[rowBytes * height]);
    rows.resize(height);
    for (size_t y = 0; y < height; ++y) rows[y] = pixels.get() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

void Ours(benchmark::State& state, size_t file, Memory memory)
{
    UseMemory(memory);
    const pngkit::Bytes& bytes = Files()[file].bytes;
    for (auto _ : state) {
        TPngImage image;
        image.LoadFromBytes(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(image.Pixels().data());
    }
}

void Libpng(benchmark::State& state, size_t file, Memory memory)
{
    UseMemory(memory);
    const pngkit::Bytes& bytes = Files()[file].bytes;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> pixels = LibpngDecode(bytes);
        if (!pixels) state.SkipWithError("libpng rejects the file");
        benchmark::DoNotOptimize(pixels.get());
    }
}

const TPngImage& Logo()
{
    static const TPngImage logo = [] {
        TPngImage image;
        image.LoadFromBytes(Files()[0].bytes.data(), Files()[0].bytes.size());
        return image;
    }();
    return logo;
}

// What ShowLogo does after the decode: the logo over the panel colour as the framework's bitmap.
void BlendLogo(benchmark::State& state)
{
    UseMemory(Reused);
    for (auto _ : state) {
        TBitmap bitmap;
        Logo().AssignTo(bitmap, 0x00F0F0F0);
        benchmark::DoNotOptimize(bitmap.Pixels.data());
    }
}

// What the image's first paint does: the bitmap fitted to its box by area.
void ResampleLogo(benchmark::State& state)
{
    UseMemory(Reused);
    TBitmap bitmap;
    Logo().AssignTo(bitmap, 0x00F0F0F0);
    for (auto _ : state) benchmark::DoNotOptimize(ResampledBitmap(bitmap, 300, 120).Pixels.data());
}

// Keeps the mean of each run by its name; prints the ratios once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                means_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nours / libpng, the same file in the same run (goal 1.0 or less):\n");
        for (const File& file : Files()) {
            for (const char* memory : {"fresh", "reused"}) {
                std::string suffix = "/" + file.name + "/" + memory;
                auto ours = means_.find("Ours" + suffix), theirs = means_.find("Libpng" + suffix);
                if (ours == means_.end() || theirs == means_.end() || theirs->second <= 0) continue;
                std::printf("  %-14s %-7s %5.2f\n", file.name.c_str(), memory, ours->second / theirs->second);
            }
        }
    }

private:
    std::map<std::string, double> means_;
};

}  // namespace

int main(int argc, char** argv)
{
    for (size_t i = 0; i < Files().size(); ++i) {
        for (Memory memory : {Fresh, Reused}) {
            std::string suffix = "/" + Files()[i].name + (memory == Fresh ? "/fresh" : "/reused");
            // Interleaved: libpng and ours on each file in each memory mode, side by side.
            const benchmark::TimeUnit unit = i == 0 ? benchmark::kMillisecond : benchmark::kMicrosecond;
            benchmark::RegisterBenchmark(("Ours" + suffix).c_str(), Ours, i, memory)->Unit(unit);
            benchmark::RegisterBenchmark(("Libpng" + suffix).c_str(), Libpng, i, memory)->Unit(unit);
        }
    }
    benchmark::RegisterBenchmark("BlendLogo", BlendLogo)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ResampleLogo/300x120", ResampleLogo)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

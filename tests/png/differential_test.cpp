// Differential decoding against libpng: every picture ImageMagick made at build time, each of
// them again re-encoded with every row filter at every row position and its data spread over
// many IDAT chunks, a few files the rules allow that encoders rarely write, and the logo.
// TPngImage and libpng must give the same RGBA, pixel for pixel.
#include "decode.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>

namespace {

using pngkit::Bytes;
using pngkit::Chunk;

struct Totals {
    unsigned files = 0;
    unsigned long long pixels = 0;
};
// Shared by the tests of this program. SameAsLibpng adds to it only after a full match, so a
// picture that passes in its original form and in all five re-encodings counts as six files.
Totals totals;

class ReportTotals : public ::testing::Environment {
    // GoogleTest calls this once the tests have finished, when the totals are complete.
    void TearDown() override
    {
        std::printf("differential: %u files decoded by both decoders, %llu pixels compared\n", totals.files,
                    totals.pixels);
    }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto* const report = ::testing::AddGlobalTestEnvironment(new ReportTotals);

::testing::AssertionResult SameAsLibpng(const Bytes& file)
{
    reference::Image expected;
    // With `true` the reference gives four samples per pixel, the same layout as Pixels().
    // Refiltered passes `false` to get the samples in the file's own channels.
    if (!reference::Decode(file, true, expected))
        return ::testing::AssertionFailure() << "libpng rejects the file: " << expected.error;
    TPngImage ours;
    try {
        pngtest::Load(ours, file);
    } catch (const Exception& e) {
        return ::testing::AssertionFailure() << "TPngImage rejects the file: " << e.what();
    }
    if (ours.Width() != expected.width || ours.Height() != expected.height)
        return ::testing::AssertionFailure() << "size " << ours.Width() << " x " << ours.Height() << ", libpng "
                                             << expected.width << " x " << expected.height;
    const auto& pixels = ours.Pixels();
    // The sizes must agree before the loop, which uses one index for both buffers.
    if (pixels.size() != expected.samples.size())
        return ::testing::AssertionFailure() << pixels.size() << " bytes, libpng " << expected.samples.size();
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != expected.samples[i]) {
            // Turns the byte index into a position for the message. At width 5, byte 46 is pixel
            // 11, which is column 1 of row 2, channel 2.
            size_t pixel = i / 4;
            return ::testing::AssertionFailure()
                   << "pixel (" << pixel % expected.width << ", " << pixel / expected.width << ") channel " << i % 4
                   << ": " << int(pixels[i]) << ", libpng " << int(expected.samples[i]);
        }
    }
    totals.files += 1;
    // The cast makes the multiplication 64 bits wide, so the product of a large picture does not
    // wrap.
    totals.pixels += uint64_t(expected.width) * expected.height;
    return ::testing::AssertionSuccess();
}

// The picture written again by us: row y with filter (y + shift) % 5, the stream cut into IDAT
// chunks of `piece` bytes (an empty one first), the other chunks before the data kept.
Bytes Refiltered(const Bytes& file, int shift, size_t piece)
{
    reference::Image raw;
    if (!reference::Decode(file, false, raw)) throw std::runtime_error("libpng rejects the original: " + raw.error);
    std::vector<Chunk> chunks = pngkit::Split(file);
    std::vector<Chunk> before;
    // Starts at 1 because the header goes to Build separately, and stops at the first IDAT. Chunks
    // such as PLTE and tRNS are kept, since the samples may depend on them; chunks behind the data
    // are dropped.
    for (size_t i = 1; i < chunks.size() && chunks[i].type != "IDAT"; ++i) before.push_back(chunks[i]);
    const Bytes& ihdr = chunks[0].data;
    // Across shifts 0 to 4 each row meets each of the five filters once: row 3 gets 3, 4, 0, 1 and
    // 2.
    Bytes rows = pngkit::FilterRows(raw.samples, raw.width, raw.height, pngkit::Channels(ihdr[9]),
                                    [shift](uint32_t y) { return int((y + shift) % 5); });
    std::vector<Chunk> data{{"IDAT", {}}};
    for (auto& c : pngkit::IdatChunks(pngkit::Deflate(rows), piece)) data.push_back(c);
    return pngkit::Build(ihdr, before, data);
}

class Pictures : public ::testing::TestWithParam<pngtest::Picture> {};

TEST_P(Pictures, DecodeAsLibpngDoesInEveryFilterAndChunking)
{
    const auto& picture = GetParam();
    Bytes file = pngtest::PictureBytes(picture.file);
    std::vector<Chunk> chunks = pngkit::Split(file);
    // ImageMagick wrote what the list promises: the colour type, bit depth 8, tRNS or not.
    ASSERT_EQ(chunks[0].type, "IHDR");
    // Bytes 8 and 9 of the header follow the four-byte width and height and hold the bit depth and
    // the colour type.
    EXPECT_EQ(chunks[0].data[8], 8);
    EXPECT_EQ(chunks[0].data[9], picture.colourType);
    bool hasTrns = false;
    for (const auto& c : chunks) hasTrns = hasTrns || c.type == "tRNS";
    EXPECT_EQ(hasTrns, picture.trns);

    EXPECT_TRUE(SameAsLibpng(file));
    reference::Image original;
    ASSERT_TRUE(reference::Decode(file, true, original));
    // Each size is paired with the shift of the same index, so there are five re-encodings and not
    // twenty-five. Size 1 gives every compressed byte its own chunk.
    const size_t pieces[5] = {1, 7, 64, 1000, size_t(1) << 30};
    for (int shift = 0; shift < 5; ++shift) {
        Bytes again = Refiltered(file, shift, pieces[shift]);
        reference::Image decoded;
        ASSERT_TRUE(reference::Decode(again, true, decoded)) << decoded.error;
        // Compares libpng with itself first. If the re-encoding had altered the picture, the next
        // check could still pass, because both decoders would agree on the wrong pixels.
        ASSERT_EQ(decoded.samples, original.samples) << "re-encoding changed the picture (shift " << shift << ")";
        EXPECT_TRUE(SameAsLibpng(again)) << "filters from " << shift << ", IDAT pieces of " << pieces[shift];
    }
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, Pictures, ::testing::ValuesIn(pngtest::Pictures()),
                         [](const ::testing::TestParamInfo<pngtest::Picture>& info) {
                             // Drops the four characters of ".png" and replaces hyphens, which
                             // GoogleTest does not accept in test names: rgba-5x3.png becomes
                             // rgba_5x3.
                             std::string name = info.param.file.substr(0, info.param.file.size() - 4);
                             for (auto& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(PictureList, HoldsEveryColourTypeWithAndWithoutTransparency)
{
    // Comparing whole sets catches an extra kind as well as a missing one. It also catches an
    // unreadable list, which yields no pictures. Types 4 and 6 appear only without tRNS because
    // they carry their own alpha channel.
    std::set<std::pair<int, bool>> kinds;
    for (const auto& p : pngtest::Pictures()) kinds.insert({p.colourType, p.trns});
    std::set<std::pair<int, bool>> wanted{{0, false}, {0, true}, {2, false}, {2, true}, {3, false}, {3, true},
                                          {4, false}, {6, false}};
    EXPECT_EQ(kinds, wanted);
}

// Files the rules allow that ImageMagick does not write.
struct Allowed {
    const char* name;
    const char* base;
    std::function<Bytes(const Bytes&)> make;
};

Bytes WithChunk(const Bytes& file, const std::string& before, Chunk chunk)
{
    auto chunks = pngkit::Split(file);
    // Find gives the index of the first chunk of that type, and the new chunk goes directly in
    // front of it.
    chunks.insert(chunks.begin() + pngkit::Find(chunks, before), chunk);
    return pngkit::Join(chunks);
}

void PrintTo(const Allowed& a, std::ostream* os) { *os << a.name; }

class AllowedFiles : public ::testing::TestWithParam<Allowed> {};

TEST_P(AllowedFiles, DecodeAsLibpngDoes)
{
    Bytes file = GetParam().make(pngtest::PictureBytes(GetParam().base));
    EXPECT_TRUE(SameAsLibpng(file));
}

// Each entry changes a good picture in one respect. The grey key {1, 0} is 256 as a two-byte
// number, above the largest 8-bit sample of 255, so no pixel may turn transparent. The two alpha
// values {0, 128} cover the first two palette entries, and the rest stay opaque.
INSTANTIATE_TEST_SUITE_P(
    Rules, AllowedFiles,
    ::testing::Values(
        Allowed{"UnknownAncillaryChunksAreSkipped", "rgba-33x17.png",
                [](const Bytes& f) {
                    return WithChunk(WithChunk(f, "IDAT", {"prVt", {1, 2, 3}}), "IEND", {"zzZz", {}});
                }},
        Allowed{"BytesAfterIendAreIgnored", "grey-alpha-5x3.png",
                [](const Bytes& f) {
                    Bytes out = f;
                    // Appended to the raw bytes because the tail is not a chunk and would not
                    // survive splitting and joining as one.
                    out.insert(out.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0});
                    return out;
                }},
        Allowed{"SuggestedPaletteOfAnRgbImageIsIgnored", "rgb-33x17.png",
                [](const Bytes& f) { return WithChunk(f, "IDAT", {"PLTE", {255, 0, 0, 0, 0, 255}}); }},
        Allowed{"PaletteAlphaShorterThanThePalette", "palette-33x17.png",
                [](const Bytes& f) { return WithChunk(f, "IDAT", {"tRNS", {0, 128}}); }},
        Allowed{"GreyKeyAboveEightBitsMatchesNoPixel", "grey-33x17.png",
                [](const Bytes& f) { return WithChunk(f, "IDAT", {"tRNS", {1, 0}}); }}),
    [](const ::testing::TestParamInfo<Allowed>& info) { return std::string(info.param.name); });

TEST(Logo, IsTheRgbaPictureOf1600By640WithRealTransparency)
{
    Bytes file = pngkit::ReadFile(LENTRIX_LOGO);
    auto chunks = pngkit::Split(file);
    ASSERT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(pngkit::Be32(&chunks[0].data[0]), 1600u);
    EXPECT_EQ(pngkit::Be32(&chunks[0].data[4]), 640u);
    EXPECT_EQ(chunks[0].data[8], 8);
    EXPECT_EQ(chunks[0].data[9], 6);

    TPngImage logo;
    pngtest::Load(logo, file);
    const auto& px = logo.Pixels();
    // Four bytes per pixel, with alpha last. The corner (1599, 639) is pixel 1023999, so its alpha
    // is byte 4095999, the last of the picture.
    auto alpha = [&](uint32_t x, uint32_t y) { return px[(size_t(y) * 1600 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(1599, 0), 0);
    EXPECT_EQ(alpha(0, 639), 0);
    EXPECT_EQ(alpha(1599, 639), 0);
    size_t soft = 0, opaque = 0;
    // Starting at 3 and stepping by 4 visits the alpha bytes alone. Each comparison adds 0 or 1,
    // and fully transparent pixels count in neither total.
    for (size_t i = 3; i < px.size(); i += 4) {
        soft += px[i] > 0 && px[i] < 255;
        opaque += px[i] == 255;
    }
    EXPECT_GT(soft, 1000u) << "antialiased edges";
    EXPECT_GT(opaque, 100000u) << "solid mark and name";
}

TEST(Logo, DecodesAsLibpngAndImageMagickDo)
{
    Bytes file = pngkit::ReadFile(LENTRIX_LOGO);
    EXPECT_TRUE(SameAsLibpng(file));
    // The RGBA that ImageMagick wrote at build time is what the Wine test compares with.
    TPngImage logo;
    pngtest::Load(logo, file);
    EXPECT_TRUE(Bytes(logo.Pixels().begin(), logo.Pixels().end()) == pngkit::ReadFile(LENTRIX_LOGO_RGBA));
}

}  // namespace

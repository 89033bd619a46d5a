// The picture object around the decoder: blending over the panel colour, loading from a
// program resource through the seam, and keeping its picture when a load fails.
#include "decode.h"
#include "os/system.h"
#include "sim/core.h"

#include <gtest/gtest.h>

namespace {

using pngkit::Bytes;

// One pixel and what it must become: rgba holds straight-alpha samples in file order, rgb the
// three bytes expected once it lies over background.
struct Blend {
    const char* name;
    Bytes rgba;
    uint32_t background;  // 0x00BBGGRR
    Bytes rgb;
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the struct's
// raw bytes.
void PrintTo(const Blend& b, std::ostream* os) { *os << b.name; }

class Blending : public ::testing::TestWithParam<Blend> {};

TEST_P(Blending, LaysThePixelOverTheColour)
{
    const Blend& b = GetParam();
    TPngImage image;
    pngtest::Load(image, pngkit::Encode(1, 1, 6, b.rgba));
    EXPECT_EQ(image.BlendOver(b.background), b.rgb);
}

// Each channel is (sample * alpha + background * (255 - alpha)) / 255, rounded: black at alpha 51
// over 240 gives 240 * 204 / 255 = 192, and 1 at alpha 128 over black gives 0.502, so 1 where
// truncation would give 0.
INSTANTIATE_TEST_SUITE_P(
    Pixels, Blending,
    ::testing::Values(Blend{"OpaqueKeepsItsColour", {10, 20, 30, 255}, 0x00FFFFFF, {10, 20, 30}},
                      Blend{"TransparentShowsTheColourRedFirst", {10, 20, 30, 0}, 0x00C0D0E0, {0xE0, 0xD0, 0xC0}},
                      Blend{"FifthOfBlackOverPanelGrey", {0, 0, 0, 51}, 0x00F0F0F0, {192, 192, 192}},
                      Blend{"HalfRedOverWhite", {255, 0, 0, 128}, 0x00FFFFFF, {255, 127, 127}},
                      Blend{"RoundsToNearest", {1, 255, 100, 128}, 0x00000000, {1, 128, 50}}),
    [](const ::testing::TestParamInfo<Blend>& info) { return std::string(info.param.name); });

TEST(Blending, TheLogoOverThePanelShowsThePanelAtItsCorners)
{
    TPngImage logo;
    pngtest::Load(logo, pngkit::ReadFile(LENTRIX_LOGO));
    Bytes rgb = logo.BlendOver(0x00F0F0F0);
    // Fatal on purpose: the corner checks below take iterators three bytes in from both ends.
    ASSERT_EQ(rgb.size(), size_t(1600) * 640 * 3);
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), Bytes({240, 240, 240}));
    EXPECT_EQ(Bytes(rgb.end() - 3, rgb.end()), Bytes({240, 240, 240}));
}

TEST(Blending, IntoTheFrameworksBitmapGivesOpaquePixelsRedInTheThirdByte)
{
    TPngImage image;
    pngtest::Load(image, pngkit::Encode(2, 1, 6, {10, 20, 30, 255, 10, 20, 30, 0}));
    TBitmap bitmap;
    image.AssignTo(bitmap, 0x00C0D0E0);
    EXPECT_EQ(bitmap.Width, 2);
    EXPECT_EQ(bitmap.Height, 1);
    // 10, 20, 30 become 0A, 14, 1E below an alpha of FF; the transparent pixel takes the
    // background, whose red, E0, moves from the lowest byte to the third.
    EXPECT_EQ(bitmap.Pixels, (std::vector<uint32_t>{0xFF0A141E, 0xFFE0D0C0}));
}

TEST(Resource, MissingOneIsAnErrorWithTheSystemCode)
{
    sim::machine().Reset();
    TPngImage image;
    try {
        image.LoadFromResourceName(os::GetModuleHandleA(nullptr), "QMPNG");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "PNG: resource QMPNG not found (error 1813)");
    }
    EXPECT_EQ(image.Width(), 0u);
    sim::machine().Reset();
}

TEST(Loading, AFailedLoadKeepsThePictureBefore)
{
    TPngImage image;
    pngtest::Load(image, pngtest::PictureBytes("rgba-5x3.png"));
    const TPixelBytes before = image.Pixels();
    Bytes broken = pngtest::PictureBytes("rgb-33x17.png");
    broken[20] ^= 1;  // IHDR's CRC no longer fits
    EXPECT_THROW(pngtest::Load(image, broken), Exception);
    EXPECT_EQ(image.Width(), 5u);
    EXPECT_EQ(image.Height(), 3u);
    EXPECT_EQ(image.Pixels(), before);
}

}  // namespace

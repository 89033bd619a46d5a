// Pictures in the framework: resampling by area, the image that shows its picture at its natural
// size or fitted to its box, and the program's own data resources on the headless backend.
#include "tests/ui/fixture.h"

#include "ui/Exception.h"
#include "ui/Resources.h"

#include <ostream>

namespace {

TBitmap Picture(int width, int height, std::vector<uint32_t> pixels)
{
    TBitmap b;
    b.Width = width;
    b.Height = height;
    b.Pixels = std::move(pixels);
    return b;
}

struct Resampling {
    const char* name;
    TBitmap source;
    int width, height;
    std::vector<uint32_t> expected;
};

void PrintTo(const Resampling& r, std::ostream* os) { *os << r.name; }

class Resample : public ::testing::TestWithParam<Resampling> {};

TEST_P(Resample, EachPixelIsTheMeanOfTheAreaItCovers)
{
    const Resampling& r = GetParam();
    TBitmap out = ResampledBitmap(r.source, r.width, r.height);
    EXPECT_EQ(out.Width, r.width);
    EXPECT_EQ(out.Height, r.height);
    EXPECT_EQ(out.Pixels, r.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Resample,
    ::testing::Values(
        // Every channel alike, alpha too: (0x80 + 0xFF + 0x01) / 4 is 0x60, 0xFF / 4 rounds to 0x40,
        // 3 x 0xFF / 4 to 0xBF.
        Resampling{"FourIntoOne", Picture(2, 2, {0xFF000080, 0xFF0000FF, 0xFFFF0000, 0x00000001}), 1, 1,
                   {0xBF400060}},
        // Three into two: the middle pixel is shared half and half, two thirds of each new pixel its own.
        Resampling{"ThreeIntoTwoAcross", Picture(3, 1, {0x000000FF, 0x0000FF00, 0x00FF0000}), 2, 1,
                   {0x000055AA, 0x00AA5500}},
        Resampling{"ThreeIntoTwoDown", Picture(1, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}), 1, 2,
                   {0x000055AA, 0x00AA5500}},
        // Enlarged, each source pixel covers whole new pixels.
        Resampling{"OneIntoFour", Picture(1, 1, {0x12345678}), 2, 2, {0x12345678, 0x12345678, 0x12345678, 0x12345678}},
        Resampling{"SameSize", Picture(2, 1, {1, 2}), 2, 1, {1, 2}},
        Resampling{"NoBox", Picture(2, 1, {1, 2}), 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Framework, AStretchedImageShowsItsPictureFittedToItsBoxAndAPlainOneAtItsOwnSize)
{
    TTestForm& form = NewForm();
    TImage& image = Add<TImage>(form, 0, 0, 2, 1);
    EXPECT_TRUE(headless::Paint(image).ops.empty()) << "nothing without a picture";
    image.Picture() = Picture(4, 2, {0x000000FF, 0x000000FF, 0x0000FF00, 0x0000FF00,
                                     0x000000FF, 0x000000FF, 0x0000FF00, 0x0000FF00});
    image.PictureChanged();
    auto drawn = [&] {
        headless::Recording r = headless::Paint(image);
        EXPECT_EQ(r.ops.size(), 1u);
        return r.ops.empty() ? headless::DrawOp() : r.ops[0];
    };
    headless::DrawOp plain = drawn();
    EXPECT_EQ(plain.rect, Bounds(0, 0, 4, 2));
    EXPECT_EQ(plain.picture.Pixels, image.Picture().Pixels);

    image.Stretch = true;
    headless::DrawOp fitted = drawn();
    EXPECT_EQ(fitted.rect, Bounds(0, 0, 2, 1));
    EXPECT_EQ(fitted.picture.Pixels, (std::vector<uint32_t>{0x000000FF, 0x0000FF00}));

    // A new picture, or a new box, is fitted anew.
    image.Picture().Pixels.assign(8, 0x00FF0000);
    image.PictureChanged();
    EXPECT_EQ(drawn().picture.Pixels, (std::vector<uint32_t>{0x00FF0000, 0x00FF0000}));
    image.SetBounds(0, 0, 1, 1);
    EXPECT_EQ(drawn().picture.Pixels, (std::vector<uint32_t>{0x00FF0000}));
}

TEST_F(Framework, TheProgramsDataResourcesAreFoundByNameInAnyCase)
{
    auto message = [](const std::string& name) {
        try {
            ProgramDataResource(name);
        } catch (const Exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message("QMPNG"), "Resource QMPNG not found (error 1813)") << "a program without any";
    headless::SetProgramResource("QmPng", {1, 2, 3});
    TResourceData data = ProgramDataResource("qmpng");
    EXPECT_EQ(std::vector<uint8_t>(data.Data, data.Data + data.Size), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(message("LOGO"), "Resource LOGO not found (error 1814)");
    headless::Reset();
    EXPECT_EQ(message("QMPNG"), "Resource QMPNG not found (error 1813)") << "a fresh world carries none";
}

}  // namespace

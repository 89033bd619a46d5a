// The logo panel: the program's own logo resource shown in its box, laid over the panel colour and
// reduced by area (compared pixel for pixel with ImageMagick's reduction), a resource that cannot
// be read or decoded ending in the error box while the window is still shown, the logo's click
// that hands the signing firm's address to the shell, and the About box.
#include "sim/system/shell.h"
#include "tests/window/fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <tuple>
#include <ostream>

namespace {

// ImageMagick's reduction of the logo laid over the headless panel colour, as rows of RGB.
std::vector<uint8_t> Reduced(const TSize& box)
{
    // The name carries the box's size, so a box of 300 by 120 reads logo-300x120.rgb. A new
    // density needs a reference file of its own.
    std::string path = std::string(LENTRIX_LOGO_REDUCED_DIR) + "/logo-" + std::to_string(box.cx) + "x" +
                       std::to_string(box.cy) + ".rgb";
    // Binary mode keeps Windows from translating bytes that look like line ends. A file that
    // cannot be opened gives an empty vector, which the size check in the test reports.
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The pictures the image painted.
std::vector<headless::DrawOp> PicturesOf(TImage& image)
{
    // The operations are copied because the recording they come from lives no longer than the
    // loop.
    std::vector<headless::DrawOp> pictures;
    for (const auto& op : headless::Paint(image).ops)
        if (op.kind == headless::DrawOp::Picture) pictures.push_back(op);
    return pictures;
}

// The screen density and the size the logo's box should have there, which also picks the reference
// file.
struct Density {
    int ppi;
    TSize box;
};

void PrintTo(const Density& d, std::ostream* os) { *os << d.ppi << " ppi"; }

class LogoShown : public WindowTest, public ::testing::WithParamInterface<Density> {};

TEST_P(LogoShown, IsTheProgramsResourceOverThePanelColourReducedByAreaIntoTheBox)
{
    const Density& d = GetParam();
    TfrmSetup& frm = Open("mice 1", d.ppi);
    EXPECT_TRUE(Boxes().empty());
    // 1600 by 640 has the same proportions as 300 by 120 and 450 by 180, 2.5 to 1, so stretching
    // it into the box does not distort it.
    EXPECT_EQ(frm.imgLogo->Picture().Width, 1600);
    EXPECT_EQ(frm.imgLogo->Picture().Height, 640);

    auto pictures = PicturesOf(*frm.imgLogo);
    ASSERT_EQ(pictures.size(), 1u);
    const TBitmap& shown = pictures[0].picture;
    EXPECT_EQ(pictures[0].rect, Bounds(0, 0, d.box.cx, d.box.cy));
    ASSERT_EQ(shown.Width, d.box.cx);
    ASSERT_EQ(shown.Height, d.box.cy);
    const std::vector<uint8_t> reference = Reduced(d.box);
    // Three bytes per pixel: 300 * 120 * 3 = 108000. It has to be an ASSERT, as the loop below
    // indexes the reference by pixel; the cast comes first so that the product is worked out in
    // size_t.
    ASSERT_EQ(reference.size(), size_t(d.box.cx) * d.box.cy * 3);
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < shown.Pixels.size(); ++i) {
        uint32_t p = shown.Pixels[i];
        EXPECT_EQ(p >> 24, 0xFFu) << "opaque";
        // A pixel holds alpha, red, green and blue from the top byte down, while the reference
        // holds red, green, blue. Channel c of pixel i is thus byte i * 3 + c there.
        const int rgb[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        for (int c = 0; c < 3; ++c) {
            int difference = std::abs(rgb[c] - int(reference[i * 3 + c]));
            worst = std::max(worst, difference);
            // The comparison adds 0 or 1, so this counts the channels that differ by any amount;
            // it appears in the message if the limit on the worst one is exceeded.
            differing += difference != 0;
        }
    }
    // Both lay the logo over the colour and average it by area; they round on the way differently.
    EXPECT_LE(worst, 1) << differing << " channels differ";
    // The mask drops the alpha byte, which the loop has already checked, and leaves the colour.
    EXPECT_EQ(shown.Pixels.front() & 0xFFFFFFu, 0xF0F0F0u) << "the panel colour at the corner, as the window shows it";
    EXPECT_EQ(PicturesOf(*frm.imgLogo)[0].picture.Pixels, shown.Pixels) << "painted again the same";
}

INSTANTIATE_TEST_SUITE_P(Screens, LogoShown,
                         ::testing::Values(Density{96, {300, 120}}, Density{144, {450, 180}}),
                         [](const auto& info) { return "At" + std::to_string(info.param.ppi); });

TEST_F(WindowTest, AHiddenLogoIsNotReadAtAll)
{
    headless::Reset();  // the program carries no logo now
    TfrmSetup& frm = Open("mice 0");
    // Had the form tried to read the missing logo, an error box would be here, as in the case
    // NoResourceAtAll.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(frm.imgLogo->Picture().Empty());
}

// One logo that cannot be shown and the exact message it must lead to. carry is a function because
// the test's reset would remove a resource set any earlier.
struct BrokenLogo {
    const char* name;
    std::function<void()> carry;  // what the program carries instead of its logo
    const char* message;
};

void PrintTo(const BrokenLogo& b, std::ostream* os) { *os << b.name; }

// Returns a changed copy of the real logo, so each case does its own damage and the file's bytes
// stay as they are for the others.
std::vector<uint8_t> LogoWith(const std::function<void(std::vector<uint8_t>&)>& change)
{
    std::vector<uint8_t> bytes = WindowTest::LogoFile();
    change(bytes);
    return bytes;
}

// Each case with the logo decoded in FormShow and on its own thread from program start.
class LogoBroken : public WindowTest, public ::testing::WithParamInterface<std::tuple<BrokenLogo, bool>> {};

TEST_P(LogoBroken, EndsInTheErrorBoxAndTheWindowIsStillShownWithAnEmptyImage)
{
    const BrokenLogo& broken = std::get<0>(GetParam());
    headless::Reset();
    broken.carry();
    TfrmSetup& frm = Open("mice 1", 96, std::get<1>(GetParam()));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, broken.message);
    EXPECT_EQ(Boxes()[0].caption, "LENTRIX Setup");
    EXPECT_EQ(Boxes()[0].style, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_TRUE(headless::FormShown(frm));
    EXPECT_TRUE(frm.pnlLogo->Visible());
    EXPECT_EQ(frm.ClientHeight(), 480);
    EXPECT_EQ(frm.btnAbout->Left(), 846) << "the steps before the logo are done";
    EXPECT_TRUE(frm.imgLogo->Picture().Empty());
    EXPECT_TRUE(PicturesOf(*frm.imgLogo).empty());
    EXPECT_EQ(frm.memLogo->Lines().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Resources, LogoBroken,
    ::testing::Combine(::testing::Values(
        BrokenLogo{"NoResourceAtAll", [] {}, "Resource QMPNG not found (error 1813)"},
        BrokenLogo{"OthersButNotTheLogo", [] { headless::SetProgramResource("OTHER", {1, 2, 3}); },
                   "Resource QMPNG not found (error 1814)"},
        BrokenLogo{"NotAPng", [] { headless::SetProgramResource("QMPNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}); },
                   "PNG: not a PNG file (bad signature)"},
        BrokenLogo{"Empty", [] { headless::SetProgramResource("QMPNG", {}); }, "PNG: not a PNG file (bad signature)"},
        BrokenLogo{"DamagedImageData",
                   [] { headless::SetProgramResource("QMPNG", LogoWith([](auto& b) { b[b.size() / 2] ^= 0x10; })); },
                   "PNG: bad CRC in chunk IDAT"},
        BrokenLogo{"CutShort",
                   [] { headless::SetProgramResource("QMPNG", LogoWith([](auto& b) { b.resize(b.size() / 2); })); },
                   "PNG: file is truncated in chunk IDAT"}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Prefetched" : "InFormShow");
    });

// From program start the logo is laid over the panel's colour of a shown window (the button
// face); the window is the same as when FormShow decodes it, and an image over another colour
// gets the logo over its own.
TEST_F(WindowTest, TheLogoDecodedOnItsOwnThreadIsThePictureFormShowMakes)
{
    const TBitmap made = Open("mice 1").imgLogo->Picture();
    Application->DestroyForms();
    TfrmSetup& frm = Open("mice 1", 96, true);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(frm.imgLogo->Picture().Width, 1600);
    EXPECT_TRUE(frm.imgLogo->Picture().Pixels == made.Pixels);
    Application->DestroyForms();

    TfrmSetup& white = Create("mice 1", 96, true);
    white.imgLogo->SetColor(clWhite);  // the colour the image is shown over
    white.Show();
    EXPECT_EQ(white.imgLogo->Picture().Pixels.front(), 0xFFFFFFFFu) << "a transparent corner over white";
}

// The browser is the user's, not this elevated program's: the desktop's shell opens the site;
// where no desktop shell window takes the request, the program's own shell does.
class LogoClick : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LogoClick, OpensTheSigningFirmsSiteOnce)
{
    const bool desktop = GetParam();
    sim::machine().Part<sim::Shell>().desktopWindow = desktop;
    TfrmSetup& frm = Open("mice 1");
    ASSERT_TRUE(headless::Click(*frm.imgLogo));
    const auto& calls = sim::machine().Part<sim::Shell>().calls;
    ASSERT_EQ(calls.size(), 1u);
    const sim::ShellCall& call = calls[0];
    EXPECT_EQ(call.byDesktop, desktop);
    EXPECT_EQ(call.owner, desktop ? nullptr : frm.Handle());
    EXPECT_EQ(call.verb, std::optional<std::string>("open"));
    EXPECT_EQ(call.file, std::optional<std::string>(SigningFirmUrl));
    EXPECT_EQ(call.parameters, std::nullopt);
    EXPECT_EQ(call.directory, std::nullopt);
    EXPECT_EQ(call.show, SW_SHOWNORMAL);
    EXPECT_TRUE(call.callerComInitialized);
    EXPECT_EQ(call.action, sim::ShellCall::Action::Recorded);
    EXPECT_EQ(sim::machine().Calls("ShellExecuteA"), desktop ? 0u : 1u);
    EXPECT_FALSE(sim::machine().Part<sim::ComApartments>().Initialized()) << "COM is released after the call";
    EXPECT_EQ(frm.memLogo->Lines().back(), SigningFirmUrl) << "the address the memo shows";
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(, LogoClick, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "ByTheDesktop" : "WithoutADesktopShell"); });

TEST_F(WindowTest, AShellThatFailsToOpenTheSiteIsNotReported)
{
    TfrmSetup& frm = Open("mice 1");
    sim::machine().FailCall("DesktopShellExecuteA", 0, ERROR_NOT_ENOUGH_MEMORY);
    sim::machine().FailCall("ShellExecuteA", 0, ERROR_NOT_ENOUGH_MEMORY);
    sim::machine().FailCall("CoInitializeEx", 0, ERROR_NOT_ENOUGH_MEMORY);
    ASSERT_TRUE(headless::Click(*frm.imgLogo));
    EXPECT_EQ(sim::machine().Calls("DesktopShellExecuteA"), 1u);
    EXPECT_EQ(sim::machine().Calls("ShellExecuteA"), 1u);
    EXPECT_EQ(sim::machine().Calls("CoUninitialize"), 0u) << "COM that did not start is not ended";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WindowTest, TheAboutBoxShowsTheCreditsOwnedByTheWindow)
{
    TfrmSetup& frm = Open("mice 1");
    ASSERT_TRUE(headless::Click(*frm.btnAbout));
    ASSERT_EQ(Boxes().size(), 1u);
    const sim::ShownMessageBox& box = Boxes()[0];
    EXPECT_EQ(box.owner, frm.Handle());
    EXPECT_EQ(box.caption, " About");
    EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    // Several lines, each break a CR LF.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = box.text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(box.text.substr(start, end - start));
    lines.push_back(box.text.substr(start));
    EXPECT_GE(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    // Authorship with its year, how it is distributed, the signing credits and the plain truth
    // about the driver in the package.
    EXPECT_NE(box.text.find("Written by the lentrix developers, 2026."), std::string::npos);
    EXPECT_NE(box.text.find("Distributed free of charge"), std::string::npos);
    EXPECT_NE(box.text.find("signed by Quenmark (" + std::string(SigningFirmUrl) + ")"), std::string::npos);
    EXPECT_NE(box.text.find("signed with a test certificate made for its build (lentrix-test.cer), or with the "
                            "release certificate of whoever built it"),
              std::string::npos);
    EXPECT_NE(box.text.find("64-bit Windows loads the driver only in test mode"), std::string::npos);
    EXPECT_TRUE(sim::machine().Part<sim::Shell>().calls.empty());
}

}  // namespace

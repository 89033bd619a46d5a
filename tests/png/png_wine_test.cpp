// The logo resource on real Win32, decoded by the 32-bit TPngImage: from this program, which
// carries "QMPNG" as setup.exe does, and from setup.exe itself loaded as a data file. Both must
// equal the RGBA ImageMagick made at build time, which the native tests prove equal to the
// native decode. Also the size rules where size_t has 32 bits.
#include "png_kit.h"
#include "ui/Exception.h"
#include "ui/PngImage.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

std::vector<uint8_t> OwnResource(const char* name)
{
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(self, name, MAKEINTRESOURCEA(10));
    if (!info) return {};
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(self, info)));
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(self, info));
}

std::string Message(const std::function<void()>& load)
{
    try {
        load();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

struct DataModule {
    explicit DataModule(const char* path) : module(LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~DataModule()
    {
        if (module) FreeLibrary(module);
    }
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    HMODULE module;
};

bool Same(const TPixelBytes& pixels, const std::vector<uint8_t>& expected)
{
    return std::equal(pixels.begin(), pixels.end(), expected.begin(), expected.end());
}

TEST(LogoResource, OfThisProgramDecodesAsNatively)
{
    const auto expected = OwnResource("LOGORGBA");
    ASSERT_EQ(expected.size(), size_t(1600) * 640 * 4);
    TPngImage logo;
    logo.LoadFromResourceName(GetModuleHandleA(nullptr), "QMPNG");
    EXPECT_EQ(logo.Width(), 1600u);
    EXPECT_EQ(logo.Height(), 640u);
    EXPECT_TRUE(Same(logo.Pixels(), expected));
}

TEST(LogoResource, OfSetupExeDecodesAsNatively)
{
    const char* setup = std::getenv("LENTRIX_SETUP_EXE");
    ASSERT_NE(setup, nullptr);
    DataModule exe(setup);
    ASSERT_NE(exe.module, nullptr) << "error " << GetLastError();
    TPngImage logo;
    logo.LoadFromResourceName(exe.module, "QMPNG");
    EXPECT_TRUE(Same(logo.Pixels(), OwnResource("LOGORGBA")));
}

TEST(LogoResource, AMissingNameIsAnErrorWithTheSystemCode)
{
    TPngImage image;
    EXPECT_EQ(Message([&] { image.LoadFromResourceName(GetModuleHandleA(nullptr), "NOPNG"); }),
              "PNG: resource NOPNG not found (error 1814)");
}

// Headers whose buffers a 32-bit process cannot hold, one of them 2^32 bytes exactly.
TEST(SizeRules, HoldInA32BitProcess)
{
    const struct {
        uint32_t width, height;
        const char* message;
    } cases[] = {
        {65536, 16384, "PNG: an image of 65536 x 16384 pixels does not fit in memory"},
        {30000, 30000, "PNG: an image of 30000 x 30000 pixels does not fit in memory"},
        {2147483647, 2, "PNG: an image of 2147483647 x 2 pixels does not fit in memory"},
    };
    const auto logo = OwnResource("QMPNG");
    for (const auto& c : cases) {
        auto chunks = pngkit::Split(logo);
        pngkit::Bytes size;
        pngkit::PutBe32(size, c.width);
        pngkit::PutBe32(size, c.height);
        std::copy(size.begin(), size.end(), chunks[0].data.begin());
        const auto file = pngkit::Join(chunks);
        TPngImage image;
        EXPECT_EQ(Message([&] { image.LoadFromBytes(file.data(), file.size()); }), c.message);
    }
}

}  // namespace

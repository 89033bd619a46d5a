// libFuzzer target of the PNG decoder. Each input is decoded as it is and again with every
// chunk's CRC made right, so that mutations also reach the rules behind the CRC check. A
// decoded picture must be whole: four bytes a pixel, and three once blended.
#include "png_kit.h"
#include "ui/Exception.h"
#include "ui/PngImage.h"

#include <cstring>
#include <memory>

namespace {

void Decode(const uint8_t* data, size_t size)
{
    TPngImage image;
    try {
        image.LoadFromBytes(data, size);
    } catch (const Exception&) {
        return;
    }
    size_t pixels = size_t(image.Width()) * image.Height();
    if (pixels == 0 || image.Pixels().size() != pixels * 4) __builtin_trap();
    if (image.BlendOver(0x00F0F0F0).size() != pixels * 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Decode(data, size);
    if (size > 8) {
        std::unique_ptr<uint8_t[]> fixed(new uint8_t[size]);
        std::memcpy(fixed.get(), data, size);
        pngkit::FixCrcs(fixed.get(), size);
        Decode(fixed.get(), size);
    }
    return 0;
}

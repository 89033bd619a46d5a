// libFuzzer target of the PNG decoder. Each input is decoded three ways: as it is; with every
// chunk's CRC made right, so that mutations reach the rules behind the CRC check; and with its
// IDAT data taken as filtered rows and deflated here, so that they reach the row filters and
// palette indices behind zlib. A decoded picture must be whole: four bytes a pixel, three once
// blended.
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

// Exact-size copy, so AddressSanitizer sees a read past the end.
void DecodeCopy(const pngkit::Bytes& file)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
    std::memcpy(copy.get(), file.data(), file.size());
    Decode(copy.get(), file.size());
}

// The whole chunks of the input with the IDAT data joined, deflated and put in one IDAT chunk.
pngkit::Bytes WithRowsDeflated(const uint8_t* data, size_t size)
{
    std::vector<pngkit::Chunk> chunks;
    pngkit::Bytes rows;
    size_t idat = 0;
    for (size_t p = 8; p + 12 <= size && pngkit::Be32(data + p) <= size - p - 12;) {
        uint32_t length = pngkit::Be32(data + p);
        pngkit::Chunk chunk{std::string(data + p + 4, data + p + 8), pngkit::Bytes(data + p + 8, data + p + 8 + length)};
        if (chunk.type != "IDAT") {
            chunks.push_back(chunk);
        } else {
            if (idat == 0) idat = chunks.size() + 1;  // its place, counted from 1
            rows.insert(rows.end(), chunk.data.begin(), chunk.data.end());
        }
        p += 12 + length;
    }
    if (idat == 0) return {};
    chunks.insert(chunks.begin() + (idat - 1), pngkit::Chunk{"IDAT", pngkit::Deflate(rows, 1)});
    return pngkit::Join(chunks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Decode(data, size);
    if (size > 8) {
        pngkit::Bytes fixed(data, data + size);
        pngkit::FixCrcs(fixed.data(), size);
        DecodeCopy(fixed);
        pngkit::Bytes deflated = WithRowsDeflated(data, size);
        if (!deflated.empty()) DecodeCopy(deflated);
    }
    return 0;
}

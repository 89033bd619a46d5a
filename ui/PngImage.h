// The framework's PNG picture class: a PNG file (greyscale, RGB, palette, greyscale with alpha
// or RGBA, bit depth 8, not interlaced) decoded into straight-alpha RGBA pixels; zlib inflates,
// the container is read here. Every fault in a file raises Exception saying what is wrong.
#pragma once

#include "os/os.h"
#include "ui/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TPngImage {
public:
    // Decodes a whole PNG file held in memory. On error the picture keeps what it held before.
    void LoadFromBytes(const uint8_t* data, size_t size);
    // Decodes the RT_RCDATA resource `name` of a module (the program's logo is "QMPNG").
    void LoadFromResourceName(HMODULE instance, const char* name);

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    // Rows top to bottom, four bytes a pixel: red, green, blue, alpha (not premultiplied).
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    // The picture laid over an opaque colour (0x00BBGGRR, as a COLORREF): rows top to bottom,
    // three bytes a pixel, red, green, blue.
    std::vector<uint8_t> BlendOver(uint32_t background) const;
    // The same as the framework's bitmap (opaque, the picture's size) for an image to show.
    void AssignTo(TBitmap& bitmap, uint32_t background) const;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> pixels_;
};

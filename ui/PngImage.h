// The framework's PNG picture class: a PNG file (greyscale, RGB, palette, greyscale with alpha
// or RGBA, bit depth 8, not interlaced) decoded into straight-alpha RGBA pixels; zlib inflates,
// the container is read here. Every fault in a file raises Exception saying what is wrong.
#pragma once

#include "os/os.h"
#include "ui/Graphics.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// Leaves the bytes of a resized vector as they are: the decoder writes every byte it keeps, so
// zeroing them first would only cost a pass over the picture.
template <class T>
struct TUninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TUninitializedAllocator<U>;
    };
    TUninitializedAllocator() = default;
    template <class U>
    TUninitializedAllocator(const TUninitializedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using TPixelBytes = std::vector<uint8_t, TUninitializedAllocator<uint8_t>>;

class TPngImage {
public:
    // Decodes a whole PNG file held in memory. On error the picture keeps what it held before.
    void LoadFromBytes(const uint8_t* data, size_t size);
    // Decodes the RT_RCDATA resource `name` of a module (the program's logo is "QMPNG").
    void LoadFromResourceName(HMODULE instance, const char* name);

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    // Rows top to bottom, four bytes a pixel: red, green, blue, alpha (not premultiplied).
    const TPixelBytes& Pixels() const { return pixels_; }
    // The picture laid over an opaque colour (0x00BBGGRR, as a COLORREF): rows top to bottom,
    // three bytes a pixel, red, green, blue.
    std::vector<uint8_t> BlendOver(uint32_t background) const;
    // The same as the framework's bitmap (opaque, the picture's size) for an image to show.
    void AssignTo(TBitmap& bitmap, uint32_t background) const;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    TPixelBytes pixels_;
};

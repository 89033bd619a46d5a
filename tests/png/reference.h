// The reference decoder: Debian's libpng, reading from memory with no colour management, so its
// samples are the file's own. Expanded: 8-bit RGBA with straight alpha, as TPngImage gives.
// Raw: the file's own samples (palette indices for a palette image), for re-encoding.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> samples;
    std::string error;
};

namespace detail {

// Lives in memory libpng knows of, so nothing of it is lost when an error jumps back.
struct Source {
    const uint8_t* next;
    size_t left;
    std::vector<png_bytep> rows;
};

inline void Read(png_structp png, png_bytep out, png_size_t n)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (n > source->left) png_error(png, "read past the end of the file");
    std::memcpy(out, source->next, n);
    source->next += n;
    source->left -= n;
}

inline void Error(png_structp png, png_const_charp message)
{
    static_cast<Image*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

inline void Warning(png_structp, png_const_charp) {}

}  // namespace detail

// Decodes a file to its end (IEND); false with `image.error` set when libpng rejects it.
inline bool Decode(const std::vector<uint8_t>& file, bool expand, Image& image)
{
    image = Image();
    detail::Source source{file.data(), file.size(), {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &image, detail::Error, detail::Warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        image.error = "libpng could not start";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, detail::Read);
    png_read_info(png, info);
    if (expand) {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_read_update_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    image.samples.resize(rowBytes * image.height);
    source.rows.resize(image.height);
    for (uint32_t y = 0; y < image.height; ++y) source.rows[y] = &image.samples[y * rowBytes];
    png_read_image(png, source.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace reference

// What every PNG test program shares: the pictures made at build time, and a decode by TPngImage
// of an exact-size heap copy, so AddressSanitizer sees any read past the end of the input.
#pragma once

#include "png_kit.h"
#include "ui/Exception.h"
#include "ui/PngImage.h"

#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace pngtest {

struct Picture {
    std::string file;
    int colourType;
    bool trns;
};

inline void PrintTo(const Picture& p, std::ostream* os) { *os << p.file; }

inline std::string PictureDir() { return LENTRIX_PNG_PICTURES; }

inline std::vector<Picture> Pictures()
{
    std::vector<Picture> pictures;
    std::ifstream list(PictureDir() + "/pictures.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        Picture p;
        int trns = 0;
        if (fields >> p.file >> p.colourType >> trns) {
            p.trns = trns != 0;
            pictures.push_back(p);
        }
    }
    return pictures;
}

inline pngkit::Bytes PictureBytes(const std::string& file) { return pngkit::ReadFile(PictureDir() + "/" + file); }

inline void Load(TPngImage& image, const pngkit::Bytes& file)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
    std::copy(file.begin(), file.end(), copy.get());
    image.LoadFromBytes(copy.get(), file.size());
}

// The decoder's message for a file, or "" when it decodes.
inline std::string Rejection(const pngkit::Bytes& file)
{
    TPngImage image;
    try {
        Load(image, file);
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace pngtest

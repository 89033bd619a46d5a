// PNG container reading: signature, chunks with their CRCs, the header rules, palette and
// transparency, the image data inflated by zlib, the five row filters and the conversion of
// the five 8-bit colour types to RGBA.
#include "ui/PngImage.h"

#include "os/system.h"
#include "ui/Exception.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

const uint8_t Signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
// Bounds the chunk length in Next and also width and height in ReadHeader, so the dimensions fit a
// signed 32-bit int, as AssignTo needs.
const uint32_t MaxChunkLength = 0x7FFFFFFFu;
const LPCSTR ResourceType = MAKEINTRESOURCEA(10);  // RT_RCDATA

// The values are those of the header's colour type byte, so it can be compared and switched on
// directly.
enum ColourType : uint8_t { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };

// Errors found in the data leave through here as one exception type. As it does not return, a
// switch may end in it without a value.
[[noreturn]] void Fail(const std::string& what) { throw Exception("PNG: " + what); }

uint32_t BigEndian32(const uint8_t* p)
{
    // The casts come before the shifts: a byte would otherwise be promoted to int, and 128 or more
    // shifted by 24 overflows it. The bytes 0, 0, 1, 2 give 258.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::string Dimensions(uint32_t width, uint32_t height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// A view into the caller's input, not a copy: data stays valid just as long as that buffer. length
// counts the data alone, without length field, type and CRC.
struct Chunk {
    std::string type;
    const uint8_t* data;
    uint32_t length;
};

// Walks the chunks after the signature; each one is checked to lie inside the input and to
// carry the CRC of its type and data.
class ChunkReader {
public:
    // Skips the 8 signature bytes without looking, so the caller must have checked that they are
    // there.
    ChunkReader(const uint8_t* data, size_t size) : start_(data), next_(data + 8), end_(data + size) {}

    Chunk Next()
    {
        size_t left = size_t(end_ - next_);
        if (left == 0) Fail("file ends before the IEND chunk");
        if (left < 8) Fail("file is truncated in a chunk header");
        uint32_t length = BigEndian32(next_);
        const uint8_t* type = next_ + 4;
        for (int i = 0; i < 4; ++i) {
            bool letter = (type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z');
            // start_ is kept for this message, which names the offset from the start of the file.
            if (!letter) Fail("invalid chunk type at byte " + std::to_string(type - start_));
        }
        Chunk chunk{std::string(reinterpret_cast<const char*>(type), 4), next_ + 8, length};
        // Comes before the size test below, where adding 4 to a length within this bound cannot
        // wrap, even with a 32-bit size_t.
        if (length > MaxChunkLength) Fail("chunk " + chunk.type + " has an invalid length");
        // left is at least 8 here, so the subtraction cannot wrap. The 4 stands for the CRC after
        // the data: with 20 bytes left a chunk may hold 8 data bytes, and 9 fail.
        if (left - 8 < size_t(length) + 4) Fail("file is truncated in chunk " + chunk.type);
        // The CRC runs over the type and goes on over the data, without the length field. The data
        // is first read here, after its length has been checked.
        uLong crc = crc32(crc32(0L, type, 4), chunk.data, length);
        if (BigEndian32(chunk.data + length) != uint32_t(crc)) Fail("bad CRC in chunk " + chunk.type);
        // Moves on only once the chunk has passed its checks.
        next_ = chunk.data + length + 4;
        return chunk;
    }

private:
    const uint8_t* start_;
    const uint8_t* next_;
    const uint8_t* end_;
};

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t colourType = 0;
    unsigned channels = 0;  // bytes a pixel at bit depth 8
    size_t rowBytes = 0;    // one row of filtered data, its filter byte included
    size_t dataBytes = 0;   // every row of filtered data
};

// Returns 0 for a type the format does not know, which ReadHeader turns into an error. A palette
// pixel is one byte, its index.
unsigned ChannelsOf(uint8_t colourType)
{
    switch (colourType) {
    case Grey: return 1;
    case Rgb: return 3;
    case Palette: return 1;
    case GreyAlpha: return 2;
    case Rgba: return 4;
    default: return 0;
    }
}

// The bit depths the format allows for a colour type.
bool DepthAllowed(uint8_t colourType, uint8_t depth)
{
    switch (colourType) {
    case Grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case Palette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    // Reached for the three remaining types, since ReadHeader has turned unknown ones away before
    // it asks.
    default: return depth == 8 || depth == 16;
    }
}

// a * b, or false when the product does not fit.
bool Multiply(uint64_t a, uint64_t b, uint64_t& product)
{
    // Tests by division, because the product itself would already have wrapped. A zero a skips the
    // division.
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return false;
    product = a * b;
    return true;
}

// Checks the header fully before any size is used; the later stages index their buffers by these
// numbers without testing them again.
Header ReadHeader(const Chunk& chunk)
{
    if (chunk.type != "IHDR") Fail("first chunk is " + chunk.type + ", not IHDR");
    if (chunk.length != 13) Fail("IHDR chunk has length " + std::to_string(chunk.length) + ", not 13");
    const uint8_t* d = chunk.data;
    Header h;
    h.width = BigEndian32(d);
    h.height = BigEndian32(d + 4);
    uint8_t depth = d[8];
    h.colourType = d[9];
    if (h.width == 0 || h.width > MaxChunkLength) Fail("invalid image width " + std::to_string(h.width));
    if (h.height == 0 || h.height > MaxChunkLength) Fail("invalid image height " + std::to_string(h.height));
    h.channels = ChannelsOf(h.colourType);
    if (h.channels == 0) Fail("invalid colour type " + std::to_string(h.colourType));
    if (!DepthAllowed(h.colourType, depth))
        Fail("bit depth " + std::to_string(depth) + " is invalid for colour type " + std::to_string(h.colourType));
    // Separate from the test above so that the message tells a broken file from a valid one this
    // reader does not handle. Interlacing is treated the same way below.
    if (depth != 8) Fail("bit depth " + std::to_string(depth) + " is not supported");
    if (d[10] != 0) Fail("unknown compression method " + std::to_string(d[10]));
    if (d[11] != 0) Fail("unknown filter method " + std::to_string(d[11]));
    if (d[12] == 1) Fail("interlaced images are not supported");
    if (d[12] != 0) Fail("unknown interlace method " + std::to_string(d[12]));

    // Sizes in 64 bits, then held to what one block of this process's memory can be.
    const uint64_t limit = uint64_t(std::numeric_limits<std::ptrdiff_t>::max());
    // One filter byte comes before each row. An Rgba image of 100 x 50 has rows of 401 bytes,
    // 20050 bytes of filtered data and 20000 bytes of pixels. pixelBytes serves just the limit
    // test, as ToRgba allocates that much later.
    uint64_t rowBytes = 1 + uint64_t(h.width) * h.channels, dataBytes = 0, pixelBytes = 0;
    if (!Multiply(rowBytes, h.height, dataBytes) || !Multiply(uint64_t(h.width) * 4, h.height, pixelBytes) ||
        dataBytes > limit || pixelBytes > limit)
        Fail("an image of " + Dimensions(h.width, h.height) + " does not fit in memory");
    h.rowBytes = size_t(rowBytes);
    h.dataBytes = size_t(dataBytes);
    return h;
}

// At most this many bytes come out of one byte of a deflate stream: a match of 258 bytes takes
// two bits at the least (a one-bit length code and a one-bit distance code).
constexpr uint64_t MaxInflateRatio = 1032;

// The bytes of the run of IDAT chunks whose first length field is at `at`, as far as the file
// holds them (the chunk walk checks each one when it gets there).
uint64_t ImageDataLength(const uint8_t* at, const uint8_t* end)
{
    uint64_t total = 0;
    while (size_t(end - at) >= 12 && std::memcmp(at + 4, "IDAT", 4) == 0) {
        size_t length = BigEndian32(at), left = size_t(end - at) - 12;
        if (length > left) return total + left;
        total += length;
        at += 12 + length;
    }
    return total;
}

// Inflates the concatenated IDAT data into exactly the filtered rows the header asks for, in
// one block: as large as the image's rows when the compressed bytes can fill them, else as
// large as they can inflate to, so a header alone claims no memory.
class Inflater {
public:
    explicit Inflater(size_t expected) : expected_(expected)
    {
        // zlib reads the allocator fields in inflateInit, and null there selects its own
        // allocation functions.
        std::memset(&z_, 0, sizeof z_);
        int rc = inflateInit(&z_);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK) Fail("zlib cannot start inflating");
    }
    ~Inflater() { inflateEnd(&z_); }
    // z_ points to state that zlib allocated; a copy would free it a second time.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Before the first data: the compressed bytes that follow.
    void Expect(uint64_t compressed)
    {
        const uint64_t bound = compressed > expected_ / MaxInflateRatio ? expected_ : compressed * MaxInflateRatio;
        out_.resize(size_t(bound < expected_ ? bound : expected_));
    }

    void Feed(const uint8_t* data, uint32_t length)
    {
        if (length == 0) return;
        if (ended_) Fail("extra data after the end of the compressed image data");
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = length;
        const size_t maxStep = std::numeric_limits<uInt>::max();
        while (z_.avail_in > 0 && !ended_) {
            uint8_t overflow[64];
            const bool full = produced_ == out_.size();
            if (full) {
                z_.next_out = overflow;
                z_.avail_out = sizeof overflow;
            } else {
                z_.next_out = out_.data() + produced_;
                z_.avail_out = uInt(out_.size() - produced_ < maxStep ? out_.size() - produced_ : maxStep);
            }
            uInt room = z_.avail_out;
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_MEM_ERROR) throw std::bad_alloc();
            if (rc == Z_NEED_DICT) Fail("compressed image data asks for a preset dictionary");
            if (rc == Z_DATA_ERROR)
                Fail(std::string("corrupt compressed image data (zlib: ") + (z_.msg ? z_.msg : "data error") + ")");
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Fail("zlib failed inflating");
            size_t written = room - z_.avail_out;
            // A full block holds the whole image: the compressed bytes cannot fill a smaller one.
            if (full && written > 0)
                Fail("image data is longer than the image of " + std::to_string(expected_) + " bytes");
            produced_ += written;
            if (rc == Z_STREAM_END) ended_ = true;
        }
        if (ended_ && z_.avail_in > 0) Fail("extra data after the end of the compressed image data");
    }

    TPixelBytes Finish()
    {
        if (!ended_ && produced_ < expected_)
            Fail("compressed image data is truncated (" + std::to_string(produced_) + " of " +
                 std::to_string(expected_) + " bytes)");
        if (!ended_) Fail("compressed image data is truncated (no end of stream)");
        if (produced_ < expected_)
            Fail("image data is too short (" + std::to_string(produced_) + " of " + std::to_string(expected_) +
                 " bytes)");
        return std::move(out_);
    }

private:
    z_stream z_;
    TPixelBytes out_;
    size_t expected_;
    size_t produced_ = 0;
    bool ended_ = false;
};

// The row filters undone in place, `Bpp` bytes a pixel. `up` is the row above as it was before
// filtering (zeros for the first). The byte to the left is kept in a register for each channel,
// so no loop waits on a store it made itself.
template <unsigned Bpp>
void UnfilterRow(uint8_t filter, uint8_t* __restrict cur, const uint8_t* __restrict up, size_t n)
{
    switch (filter) {
    case 1: {
        uint8_t left[Bpp] = {};
        for (size_t i = 0; i < n; i += Bpp)
            for (unsigned c = 0; c < Bpp; ++c) left[c] = cur[i + c] = uint8_t(cur[i + c] + left[c]);
        break;
    }
    case 2:
        for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(cur[i] + up[i]);
        break;
    case 3: {
        uint8_t left[Bpp] = {};
        for (size_t i = 0; i < n; i += Bpp)
            for (unsigned c = 0; c < Bpp; ++c)
                left[c] = cur[i + c] = uint8_t(cur[i + c] + ((unsigned(left[c]) + up[i + c]) >> 1));
        break;
    }
    case 4: {
        int left[Bpp] = {}, upLeft[Bpp] = {};
        for (size_t i = 0; i < n; i += Bpp) {
            for (unsigned c = 0; c < Bpp; ++c) {
                const int a = left[c], b = up[i + c], cc = upLeft[c];
                const int pa = std::abs(b - cc), pb = std::abs(a - cc), pc = std::abs(a + b - 2 * cc);
                const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : cc;
                left[c] = cur[i + c] = uint8_t(cur[i + c] + predicted);
                upLeft[c] = b;
            }
        }
        break;
    }
    default:
        break;
    }
}

// Filled by ReadTransparency according to the colour type: Grey uses key[0], Rgb the three keys,
// Palette the alphas. present also marks that the chunk has been seen.
struct Transparency {
    bool present = false;
    uint16_t key[3] = {};          // greyscale or RGB colour that is fully transparent
    std::vector<uint8_t> alphas;   // alpha of the first palette entries
};

// One row of filtered-away samples as RGBA.
void ConvertRow(const Header& h, const uint8_t* __restrict s, uint8_t* __restrict o, const uint8_t* palette,
                size_t colours, const Transparency& trns, uint32_t y)
{
    const uint32_t w = h.width;
    switch (h.colourType) {
    case Grey: {
        const bool keyed = trns.present && trns.key[0] <= 255;
        const uint8_t key = uint8_t(trns.key[0]);
        for (uint32_t x = 0; x < w; ++x) {
            o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = s[x];
            o[4 * x + 3] = keyed && s[x] == key ? 0 : 255;
        }
        break;
    }
    case Rgb: {
        const bool keyed = trns.present && trns.key[0] <= 255 && trns.key[1] <= 255 && trns.key[2] <= 255;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
            o[4 * x] = r, o[4 * x + 1] = g, o[4 * x + 2] = b;
            o[4 * x + 3] = keyed && r == trns.key[0] && g == trns.key[1] && b == trns.key[2] ? 0 : 255;
        }
        break;
    }
    case Palette:
        for (uint32_t x = 0; x < w; ++x)
            if (s[x] >= colours)
                Fail("palette index " + std::to_string(s[x]) + " is out of range (" + std::to_string(colours) +
                     " colours) in row " + std::to_string(y));
        for (uint32_t x = 0; x < w; ++x) std::memcpy(o + 4 * x, palette + 4 * s[x], 4);
        break;
    case GreyAlpha:
        for (uint32_t x = 0; x < w; ++x) {
            o[4 * x] = o[4 * x + 1] = o[4 * x + 2] = s[2 * x];
            o[4 * x + 3] = s[2 * x + 1];
        }
        break;
    default:
        break;
    }
}

// Undoes the row filters and makes the RGBA pixels. RGBA rows become the pixels where they lie,
// each moved up over the filter bytes before it once undone (the row above is then read from
// its new place); the other colour types are undone in place and converted into a block of
// their own, row by row while the row is still in the cache.
TPixelBytes Pixels(const Header& h, TPixelBytes filtered, const std::vector<uint8_t>& palette,
                   const Transparency& trns)
{
    const size_t n = h.rowBytes - 1;
    uint8_t* base = filtered.data();
    for (uint32_t y = 0; y < h.height; ++y)
        if (base[size_t(y) * h.rowBytes] > 4)
            Fail("unknown row filter " + std::to_string(base[size_t(y) * h.rowBytes]) + " in row " + std::to_string(y));
    const std::vector<uint8_t> zeroRow(n, 0);
    const uint8_t* up = zeroRow.data();

    if (h.colourType == Rgba) {
        for (uint32_t y = 0; y < h.height; ++y) {
            uint8_t* row = base + size_t(y) * h.rowBytes;
            UnfilterRow<4>(row[0], row + 1, up, n);
            uint8_t* to = base + size_t(y) * n;
            std::memmove(to, row + 1, n);
            up = to;
        }
        filtered.resize(size_t(h.height) * n);
        return filtered;
    }

    // Each palette entry as RGBA, its alpha from tRNS.
    uint8_t table[256 * 4] = {};
    const size_t colours = palette.size() / 3;
    for (size_t i = 0; i < colours; ++i) {
        std::memcpy(table + 4 * i, &palette[3 * i], 3);
        table[4 * i + 3] = i < trns.alphas.size() ? trns.alphas[i] : 255;
    }
    TPixelBytes out;
    out.resize(size_t(h.width) * h.height * 4);
    for (uint32_t y = 0; y < h.height; ++y) {
        uint8_t* row = base + size_t(y) * h.rowBytes;
        switch (h.channels) {
        case 1: UnfilterRow<1>(row[0], row + 1, up, n); break;
        case 2: UnfilterRow<2>(row[0], row + 1, up, n); break;
        default: UnfilterRow<3>(row[0], row + 1, up, n); break;
        }
        ConvertRow(h, row + 1, out.data() + size_t(y) * h.width * 4, table, colours, trns, y);
        up = row + 1;
    }
    return out;
}

std::vector<uint8_t> ReadPalette(const Header& h, const Chunk& c, bool seen)
{
    if (seen) Fail("more than one PLTE chunk");
    if (h.colourType == Grey || h.colourType == GreyAlpha) Fail("PLTE chunk in a greyscale image");
    // Three bytes a colour, 1 to 256 colours: 12 bytes make 4, and 768 is the most. Refusing an
    // empty palette lets Decode read an empty vector as no palette yet.
    if (c.length == 0 || c.length % 3 != 0 || c.length > 3 * 256)
        Fail("PLTE chunk has invalid length " + std::to_string(c.length));
    return std::vector<uint8_t>(c.data, c.data + c.length);
}

// Needs the number of palette colours read so far, since a palette image may give an alpha to
// existing entries only.
Transparency ReadTransparency(const Header& h, const Chunk& c, bool seen, size_t paletteColours)
{
    if (seen) Fail("more than one tRNS chunk");
    Transparency t;
    t.present = true;
    switch (h.colourType) {
    case Grey:
        if (c.length != 2) Fail("tRNS chunk has length " + std::to_string(c.length) + ", not 2");
        t.key[0] = BigEndian16(c.data);
        break;
    case Rgb:
        if (c.length != 6) Fail("tRNS chunk has length " + std::to_string(c.length) + ", not 6");
        for (int i = 0; i < 3; ++i) t.key[i] = BigEndian16(c.data + 2 * i);
        break;
    case Palette:
        // Zero colours can only mean that PLTE has not come, as ReadPalette accepts no empty one.
        if (paletteColours == 0) Fail("tRNS chunk before the PLTE chunk");
        if (c.length == 0 || c.length > paletteColours)
            Fail("tRNS chunk has " + std::to_string(c.length) + " entries for a palette of " +
                 std::to_string(paletteColours) + " colours");
        t.alphas.assign(c.data, c.data + c.length);
        break;
    default:
        Fail("tRNS chunk in an image with an alpha channel");
    }
    return t;
}

struct Decoded {
    Header header;
    TPixelBytes pixels;
};

Decoded Decode(const uint8_t* data, size_t size)
{
    if (!data || size < sizeof Signature || std::memcmp(data, Signature, sizeof Signature) != 0)
        Fail("not a PNG file (bad signature)");
    ChunkReader chunks(data, size);
    Header h = ReadHeader(chunks.Next());
    try {
        std::vector<uint8_t> palette;
        bool havePalette = false;
        Transparency trns;
        Inflater inflater(h.dataBytes);
        enum { BeforeData, InData, AfterData } stage = BeforeData;
        for (;;) {
            Chunk c = chunks.Next();
            if (c.type == "IDAT") {
                if (stage == AfterData) Fail("IDAT chunks are not consecutive");
                if (h.colourType == Palette && palette.empty()) Fail("missing PLTE chunk in a palette image");
                if (stage == BeforeData) inflater.Expect(ImageDataLength(c.data - 8, data + size));
                stage = InData;
                inflater.Feed(c.data, c.length);
                continue;
            }
            if (stage == InData) stage = AfterData;
            if (c.type == "IEND") {
                if (c.length != 0) Fail("IEND chunk has length " + std::to_string(c.length) + ", not 0");
                if (stage == BeforeData) Fail("no image data (IDAT chunk)");
                break;
            } else if (c.type == "IHDR") {
                Fail("more than one IHDR chunk");
            } else if (c.type == "PLTE") {
                if (stage != BeforeData) Fail("PLTE chunk after the image data");
                if (trns.present) Fail("PLTE chunk after the tRNS chunk");
                palette = ReadPalette(h, c, havePalette);
                havePalette = true;
                if (h.colourType != Palette) palette.clear();  // a suggested palette only
            } else if (c.type == "tRNS") {
                if (stage != BeforeData) Fail("tRNS chunk after the image data");
                trns = ReadTransparency(h, c, trns.present, palette.size() / 3);
            } else if (!(c.type[0] & 0x20)) {
                Fail("unknown critical chunk " + c.type);
            }
        }
        return Decoded{h, Pixels(h, inflater.Finish(), palette, trns)};
    } catch (const std::bad_alloc&) {
        Fail("not enough memory for an image of " + Dimensions(h.width, h.height));
    }
}

}  // namespace

void TPngImage::LoadFromBytes(const uint8_t* data, size_t size)
{
    // Decodes into a local result first, so a failure leaves the image that was loaded before
    // unchanged.
    Decoded d = Decode(data, size);
    width_ = d.header.width;
    height_ = d.header.height;
    pixels_ = std::move(d.pixels);
}

void TPngImage::LoadFromResourceName(HMODULE instance, const char* name)
{
    if (!name) Fail("no resource name");
    const std::string what = std::string("resource ") + name;
    HRSRC info = os::FindResourceA(instance, name, ResourceType);
    if (!info) Fail(what + " not found (error " + std::to_string(os::GetLastError()) + ")");
    DWORD size = os::SizeofResource(instance, info);
    // SizeofResource reports failure as 0, so an empty resource and an error cannot be told apart
    // here.
    if (size == 0) Fail(what + " is empty or unreadable (error " + std::to_string(os::GetLastError()) + ")");
    HGLOBAL handle = os::LoadResource(instance, info);
    const void* bytes = handle ? os::LockResource(handle) : nullptr;
    if (!bytes) Fail("cannot load " + what + " (error " + std::to_string(os::GetLastError()) + ")");
    // A module's resources stay mapped while it is loaded: nothing here to release.
    LoadFromBytes(static_cast<const uint8_t*>(bytes), size);
}

namespace {

// (v + 127) / 255 for v up to 255 * 255, in sums that fit 16 bits.
inline uint8_t Div255(uint16_t v)
{
    const uint16_t t = uint16_t(v + 128);
    return uint8_t(uint16_t(t + (t >> 8)) >> 8);
}

// RGBA pixels over the colour: `Size` bytes out a pixel, red at `R`, green at `G`, blue at `B`
// and, with four bytes, 255 in the last.
template <unsigned Size, unsigned R, unsigned G, unsigned B>
void BlendPixels(const uint8_t* __restrict in, uint8_t* __restrict out, size_t pixels, const uint16_t* colour)
{
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = in + 4 * i;
        uint8_t* o = out + Size * i;
        const uint16_t a = p[3], rest = uint16_t(255 - a);
        o[R] = Div255(uint16_t(p[0] * a + colour[0] * rest));
        o[G] = Div255(uint16_t(p[1] * a + colour[1] * rest));
        o[B] = Div255(uint16_t(p[2] * a + colour[2] * rest));
        if (Size == 4) o[3] = 255;
    }
}

// The same in runs of 16 pixels: a run wholly transparent is the colour, one wholly opaque its
// own colours, as most of a logo's runs are.
template <unsigned Size, unsigned R, unsigned G, unsigned B>
void Blend(const uint8_t* __restrict in, uint8_t* __restrict out, size_t pixels, uint32_t background)
{
    const uint16_t colour[3] = {uint16_t(background & 0xFF), uint16_t(background >> 8 & 0xFF),
                                uint16_t(background >> 16 & 0xFF)};
    constexpr size_t Run = 16;
    for (size_t i = 0; i < pixels; i += Run) {
        const size_t m = pixels - i < Run ? pixels - i : Run;
        const uint8_t* p = in + 4 * i;
        uint8_t* o = out + Size * i;
        unsigned any = 0, all = 255;
        for (size_t k = 0; k < m; ++k) {
            any |= p[4 * k + 3];
            all &= p[4 * k + 3];
        }
        if (any == 0) {
            for (size_t k = 0; k < m; ++k) {
                o[Size * k + R] = uint8_t(colour[0]), o[Size * k + G] = uint8_t(colour[1]);
                o[Size * k + B] = uint8_t(colour[2]);
                if (Size == 4) o[Size * k + 3] = 255;
            }
        } else if (all == 255) {
            for (size_t k = 0; k < m; ++k) {
                o[Size * k + R] = p[4 * k], o[Size * k + G] = p[4 * k + 1], o[Size * k + B] = p[4 * k + 2];
                if (Size == 4) o[Size * k + 3] = 255;
            }
        } else {
            BlendPixels<Size, R, G, B>(p, o, m, colour);
        }
    }
}

}  // namespace

std::vector<uint8_t> TPngImage::BlendOver(uint32_t background) const
{
    std::vector<uint8_t> out(pixels_.size() / 4 * 3);
    Blend<3, 0, 1, 2>(pixels_.data(), out.data(), pixels_.size() / 4, background);
    return out;
}

void TPngImage::AssignTo(TBitmap& bitmap, uint32_t background) const
{
    static_assert(sizeof(uint32_t) == 4, "four bytes a bitmap pixel");
    TBitmap made;
    made.SetSize(int(width_), int(height_));
    // The bitmap's pixels are 0xAARRGGBB words, stored low byte first on every Windows machine.
    Blend<4, 2, 1, 0>(pixels_.data(), reinterpret_cast<uint8_t*>(made.Pixels.data()), pixels_.size() / 4,
                      background);
    bitmap = std::move(made);
}

// PNG container reading: signature, chunks with their CRCs, the header rules, palette and
// transparency, the image data inflated by zlib, the five row filters and the conversion of
// the five 8-bit colour types to RGBA.
#include "ui/PngImage.h"

#include "os/system.h"
#include "ui/Exception.h"

#include <zlib.h>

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

// Inflates the concatenated IDAT data into exactly the filtered rows the header asks for. The
// buffer grows with the data that really arrives, so a header alone claims no memory.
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

    // Takes the data of one IDAT chunk. The compressed stream may be split between chunks at any
    // byte, so z_ and the output carry over from call to call.
    void Feed(const uint8_t* data, uint32_t length)
    {
        // An empty chunk is accepted even after the stream has ended.
        if (length == 0) return;
        if (ended_) Fail("extra data after the end of the compressed image data");
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = length;
        while (z_.avail_in > 0 && !ended_) {
            // Once the expected bytes are there, the stream's end and checksum may still have to
            // be read, and inflate needs output room for that. This scratch space provides it, and
            // a single byte written to it proves the data too long.
            uint8_t overflow[64];
            if (produced_ == expected_) {
                z_.next_out = overflow;
                z_.avail_out = sizeof overflow;
            } else {
                Grow();
                z_.next_out = out_.data() + produced_;
                // The cast loses nothing: Grow adds room only when the buffer is full, and at most
                // half of what uInt holds.
                z_.avail_out = uInt(out_.size() - produced_);
            }
            uInt room = z_.avail_out;
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_MEM_ERROR) throw std::bad_alloc();
            if (rc == Z_NEED_DICT) Fail("compressed image data asks for a preset dictionary");
            if (rc == Z_DATA_ERROR)
                Fail(std::string("corrupt compressed image data (zlib: ") + (z_.msg ? z_.msg : "data error") + ")");
            // Z_BUF_ERROR means that a call could make no progress, not that the stream is broken,
            // so it is let through.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Fail("zlib failed inflating");
            size_t written = room - z_.avail_out;
            if (produced_ == expected_ && written > 0)
                Fail("image data is longer than the image of " + std::to_string(expected_) + " bytes");
            produced_ += written;
            if (rc == Z_STREAM_END) ended_ = true;
        }
        // Catches leftover bytes in the chunk that ends the stream; those in a later chunk are
        // caught on entry.
        if (ended_ && z_.avail_in > 0) Fail("extra data after the end of the compressed image data");
    }

    // Hands the buffer over and leaves the object without it, so it is called once, after the last
    // chunk. On success the vector has exactly the expected size, which Unfilter and ToRgba rely
    // on for their row offsets.
    std::vector<uint8_t> Finish()
    {
        if (!ended_ && produced_ < expected_)
            Fail("compressed image data is truncated (" + std::to_string(produced_) + " of " +
                 std::to_string(expected_) + " bytes)");
        if (!ended_) Fail("compressed image data is truncated (no end of stream)");
        // The stream ended properly but held too little, unlike the truncated cases above, where
        // its end never came.
        if (produced_ < expected_)
            Fail("image data is too short (" + std::to_string(produced_) + " of " + std::to_string(expected_) +
                 " bytes)");
        return std::move(out_);
    }

private:
    // Room for the next part of the output: doubling, never past the expected size, and never
    // more than zlib can be told in one call.
    void Grow()
    {
        // Grows only when full, and Feed calls this only while output is still expected, so each
        // growth adds at least one byte.
        if (produced_ < out_.size()) return;
        const size_t maxStep = size_t(std::numeric_limits<uInt>::max()) / 2;
        size_t step = out_.size() < size_t(1) << 16 ? size_t(1) << 16 : out_.size();
        if (step > maxStep) step = maxStep;
        // The buffer never exceeds expected_, so the subtraction cannot wrap. For 200000 expected
        // bytes the sizes are 65536, 131072 and then 200000, as the remaining 68928 is less than a
        // further doubling.
        size_t size = expected_ - out_.size() < step ? expected_ : out_.size() + step;
        out_.resize(size);
    }

    z_stream z_;
    std::vector<uint8_t> out_;
    size_t expected_;
    size_t produced_ = 0;
    bool ended_ = false;
};

// Predicts a byte from its left (a), upper (b) and upper left (c) neighbours: the one closest to a
// + b - c wins. For 100, 50 and 60 the estimate is 90, the distances are 10, 40 and 30, and the
// result is 100. Ties go to a, then b; the order is part of the format, and another would decode
// wrong pixels.
uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    // Computed in int, as the estimate runs from -255 to 510.
    int p = int(a) + int(b) - int(c);
    int pa = p > a ? p - a : a - p;
    int pb = p > b ? p - b : b - p;
    int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the row filters in place: each row's bytes follow its filter byte.
void Unfilter(const Header& h, std::vector<uint8_t>& data)
{
    // n counts a row's bytes without the filter byte; bpp is the distance to the same channel of
    // the pixel on the left.
    const size_t n = h.rowBytes - 1, bpp = h.channels;
    // Stands in for the row above the first one, whose bytes count as 0.
    const std::vector<uint8_t> zeroRow(n, 0);
    for (uint32_t y = 0; y < h.height; ++y) {
        uint8_t* row = data.data() + size_t(y) * h.rowBytes;
        uint8_t* cur = row + 1;
        // Rows go from top to bottom, so the row above is already restored, as the filters
        // require.
        const uint8_t* up = y ? cur - h.rowBytes : zeroRow.data();
        switch (row[0]) {
        case 0:
            break;
        case 1:
            // The first pixel has no left neighbour and stays as it is. Sums wrap at 256 by
            // design: 200 + 100 gives 44.
            for (size_t i = bpp; i < n; ++i) cur[i] = uint8_t(cur[i] + cur[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(cur[i] + up[i]);
            break;
        case 3:
            // Left and upper byte are added as int before halving, so the carry survives: 200 and
            // 101 average to 150.
            for (size_t i = 0; i < n; ++i) cur[i] = uint8_t(cur[i] + ((i >= bpp ? cur[i - bpp] : 0) + up[i]) / 2);
            break;
        case 4:
            for (size_t i = 0; i < n; ++i)
                cur[i] = uint8_t(cur[i] + Paeth(i >= bpp ? cur[i - bpp] : 0, up[i], i >= bpp ? up[i - bpp] : 0));
            break;
        default:
            Fail("unknown row filter " + std::to_string(row[0]) + " in row " + std::to_string(y));
        }
    }
}

// Filled by ReadTransparency according to the colour type: Grey uses key[0], Rgb the three keys,
// Palette the alphas. present also marks that the chunk has been seen.
struct Transparency {
    bool present = false;
    uint16_t key[3] = {};          // greyscale or RGB colour that is fully transparent
    std::vector<uint8_t> alphas;   // alpha of the first palette entries
};

// Writes four bytes a pixel whatever the colour type, so later code knows a single layout. Expects
// unfiltered rows and steps over each filter byte.
std::vector<uint8_t> ToRgba(const Header& h, const std::vector<uint8_t>& data, const std::vector<uint8_t>& palette,
                            const Transparency& trns)
{
    std::vector<uint8_t> out(size_t(h.width) * h.height * 4);
    uint8_t* o = out.data();
    const size_t colours = palette.size() / 3;
    for (uint32_t y = 0; y < h.height; ++y) {
        const uint8_t* s = data.data() + size_t(y) * h.rowBytes + 1;
        for (uint32_t x = 0; x < h.width; ++x, o += 4) {
            switch (h.colourType) {
            case Grey:
                o[0] = o[1] = o[2] = s[0];
                o[3] = trns.present && trns.key[0] == s[0] ? 0 : 255;
                s += 1;
                break;
            case Rgb:
                o[0] = s[0], o[1] = s[1], o[2] = s[2];
                o[3] = trns.present && trns.key[0] == s[0] && trns.key[1] == s[1] && trns.key[2] == s[2] ? 0 : 255;
                s += 3;
                break;
            case Palette:
                // The index comes from the image data, so it is tested before it addresses the
                // palette. With 4 colours the highest valid index is 3.
                if (s[0] >= colours)
                    Fail("palette index " + std::to_string(s[0]) + " is out of range (" + std::to_string(colours) +
                         " colours) in row " + std::to_string(y));
                std::memcpy(o, &palette[size_t(s[0]) * 3], 3);
                // The alpha list may be shorter than the palette; entries beyond it are opaque.
                o[3] = s[0] < trns.alphas.size() ? trns.alphas[s[0]] : 255;
                s += 1;
                break;
            case GreyAlpha:
                o[0] = o[1] = o[2] = s[0];
                o[3] = s[1];
                s += 2;
                break;
            // Rgba, the one type left after the header check.
            default:
                std::memcpy(o, s, 4);
                s += 4;
                break;
            }
        }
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
    std::vector<uint8_t> pixels;
};

// Runs the whole decoding: signature, header, the chunks up to IEND, then unfiltering and
// conversion. Compressed data is inflated chunk by chunk as it arrives; what follows IEND is not
// read.
Decoded Decode(const uint8_t* data, size_t size)
{
    if (!data || size < sizeof Signature || std::memcmp(data, Signature, sizeof Signature) != 0)
        Fail("not a PNG file (bad signature)");
    ChunkReader chunks(data, size);
    // Read outside the try block, so that the handler for lack of memory can name the dimensions.
    Header h = ReadHeader(chunks.Next());
    try {
        std::vector<uint8_t> palette;
        bool havePalette = false;
        Transparency trns;
        Inflater inflater(h.dataBytes);
        // Moves forward only. It enforces that the IDAT chunks follow one another directly and
        // that palette and transparency come before them.
        enum { BeforeData, InData, AfterData } stage = BeforeData;
        for (;;) {
            Chunk c = chunks.Next();
            if (c.type == "IDAT") {
                if (stage == AfterData) Fail("IDAT chunks are not consecutive");
                if (h.colourType == Palette && palette.empty()) Fail("missing PLTE chunk in a palette image");
                stage = InData;
                inflater.Feed(c.data, c.length);
                continue;
            }
            // Any other chunk after image data ends the run, so a later IDAT fails above.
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
                // The pixels of such an image do not use it. havePalette stays set, so a second
                // PLTE is still refused.
                if (h.colourType != Palette) palette.clear();  // a suggested palette only
            } else if (c.type == "tRNS") {
                if (stage != BeforeData) Fail("tRNS chunk after the image data");
                trns = ReadTransparency(h, c, trns.present, palette.size() / 3);
            } else if (!(c.type[0] & 0x20)) {
                // Bit 0x20 makes a letter lower case. An upper case first letter marks a chunk
                // that a reader must understand, so it ends the decoding; others, such as gAMA,
                // are skipped.
                Fail("unknown critical chunk " + c.type);
            }
        }
        // Waits until IEND, as only then is it certain that no more image data follows. Filters
        // are undone before the conversion, because they work on the raw channel bytes.
        std::vector<uint8_t> filtered = inflater.Finish();
        Unfilter(h, filtered);
        return Decoded{h, ToRgba(h, filtered, palette, trns)};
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

// Gives three bytes a pixel, red first, mixed by alpha over one background colour. That colour has
// red in its lowest byte, the order in which bg lines up with the stored channels.
std::vector<uint8_t> TPngImage::BlendOver(uint32_t background) const
{
    const unsigned bg[3] = {background & 0xFF, background >> 8 & 0xFF, background >> 16 & 0xFF};
    std::vector<uint8_t> out(pixels_.size() / 4 * 3);
    for (size_t i = 0, j = 0; i < pixels_.size(); i += 4, j += 3) {
        unsigned a = pixels_[i + 3];
        // Adding 127 before dividing rounds to the nearest value. Channel 100 with alpha 128 over
        // 200 gives 12800 + 25400 = 38200; with 127 added, the division by 255 yields 150, where
        // it would cut 149.8 to 149.
        for (int c = 0; c < 3; ++c) out[j + c] = uint8_t((pixels_[i + c] * a + bg[c] * (255 - a) + 127) / 255);
    }
    return out;
}

void TPngImage::AssignTo(TBitmap& bitmap, uint32_t background) const
{
    const std::vector<uint8_t> rgb = BlendOver(background);
    // Built aside and moved in at the end, so the caller's bitmap keeps its content if memory runs
    // out on the way.
    TBitmap made;
    made.SetSize(int(width_), int(height_));
    for (size_t i = 0, j = 0; i < made.Pixels.size(); ++i, j += 3)
        made.Pixels[i] = 0xFF000000u | uint32_t(rgb[j]) << 16 | uint32_t(rgb[j + 1]) << 8 | rgb[j + 2];
    bitmap = std::move(made);
}

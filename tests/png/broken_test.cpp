// Broken files, each made from a good one, each rejected with the message that names its fault.
// Under AddressSanitizer (build/asan) the same table proves that no case reads outside the input.
#include "decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using pngkit::Bytes;
using pngkit::Chunk;
using Chunks = std::vector<Chunk>;

// The picture is read from disk on each call, so no case can see the changes made by another.
Bytes Base(const char* file) { return pngtest::PictureBytes(file); }

// The edit works on parsed chunks, and joining them writes the file anew with matching CRCs. That
// lets a case get past the CRC check and reach the fault it is about. Lengths follow the data too,
// so a wrong length field or a wrong CRC has to be made with Patched instead.
Bytes Edited(const char* base, const std::function<void(Chunks&)>& edit)
{
    Chunks chunks = pngkit::Split(Base(base));
    edit(chunks);
    return pngkit::Join(chunks);
}

// The patch changes the finished bytes and nothing is recomputed afterwards. This suits faults
// below the level of chunks: a damaged signature, a cut file, a wrong CRC or a false length.
Bytes Patched(const char* base, const std::function<void(Bytes&)>& patch)
{
    Bytes file = Base(base);
    patch(file);
    return file;
}

// Offset of the length field of the first chunk of a type.
size_t ChunkAt(const Bytes& file, const std::string& type)
{
    // The walk starts behind the 8 signature bytes. Each step is the data length plus 12, for the
    // length, type and CRC fields of 4 bytes each: IHDR at 8 with 13 data bytes puts the next
    // chunk at 33. The loop condition keeps the length and type fields inside the file before they
    // are read.
    for (size_t p = 8; p + 8 <= file.size(); p += 12 + pngkit::Be32(&file[p]))
        if (std::string(file.begin() + p + 4, file.begin() + p + 8) == type) return p;
    // A missing chunk throws, so a case cannot go on to patch some unrelated offset.
    throw std::runtime_error("no chunk " + type);
}

// Offset of the CRC of the first chunk of a type.
size_t CrcOf(const Bytes& file, const std::string& type)
{
    size_t at = ChunkAt(file, type);
    // The 8 skips the length and type fields, and the chunk's own length skips its data: for IHDR
    // that is 8 + 8 + 13 = 29. The length is read from the file, so a patch that also changes the
    // length field must ask for this offset first.
    return at + 8 + pngkit::Be32(&file[at]);
}

// A chunk put in before the first chunk of a type ("" for right after IHDR).
Bytes Inserted(const char* base, const std::string& before, const Chunk& chunk, size_t copies = 1)
{
    return Edited(base, [&](Chunks& c) {
        // Index 1 is the place behind the first chunk. The index is taken before the insertion,
        // which moves the found chunk and all later ones back by `copies` places.
        size_t at = before.empty() ? 1 : pngkit::Find(c, before);
        c.insert(c.begin() + at, copies, chunk);
    });
}

// The first chunk of a type put in once more, before itself.
Bytes Doubled(const char* base, const std::string& type)
{
    // The inserted value is a reference into the same vector. vector::insert has to handle that
    // for a const reference, even when it reallocates, so no separate copy is needed.
    return Edited(base, [&](Chunks& c) { c.insert(c.begin() + pngkit::Find(c, type), c[pngkit::Find(c, type)]); });
}

Bytes Without(const char* base, const std::vector<std::string>& types)
{
    // The lambdas capture by reference, which works because Edited runs the edit before it
    // returns. Chunks of a listed type all go, not just the first, so a picture with several IDAT
    // chunks is left with none.
    return Edited(base, [&](Chunks& c) {
        auto listed = [&](const Chunk& k) { return std::find(types.begin(), types.end(), k.type) != types.end(); };
        c.erase(std::remove_if(c.begin(), c.end(), listed), c.end());
    });
}

// One header field changed (offset into the 13 IHDR bytes), its CRC made good again.
Bytes Header(const char* base, size_t field, const Bytes& value)
{
    // The value overwrites bytes and does not insert them, so `field` plus its size must stay
    // within 13. Eight bytes at field 0 replace width and height together, as the
    // DimensionsBeyondMemory case does.
    return Edited(base, [&](Chunks& c) { std::copy(value.begin(), value.end(), c[0].data.begin() + field); });
}

// Gives the four bytes of a PNG integer, highest first, so Be(4) is 0, 0, 0, 4. That is the form
// Header needs for width and height.
Bytes Be(uint32_t v)
{
    Bytes b;
    pngkit::PutBe32(b, v);
    return b;
}

// The image data as one zlib stream, changed by `edit` and put back in one IDAT chunk, or in
// two with `between` between them.
Bytes Stream(const char* base, const std::function<void(Bytes&)>& edit, const Chunks& between = {})
{
    return Edited(base, [&](Chunks& c) {
        Bytes stream;
        // The pieces are joined before the edit, so that cutting or changing the last bytes hits
        // the end of the zlib stream however the encoder had split it. Dropping the last 4 bytes,
        // for instance, removes exactly the checksum.
        for (const auto& chunk : c)
            if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
        edit(stream);
        // The place of the first IDAT chunk is noted before the erase. It stays right afterwards
        // because only chunks at or behind it are removed.
        size_t at = pngkit::Find(c, "IDAT");
        c.erase(std::remove_if(c.begin(), c.end(), [](const Chunk& k) { return k.type == "IDAT"; }), c.end());
        // One IDAT chunk is written even when the edit leaves the stream empty, so EmptyImageData
        // tests a chunk without data and not a missing chunk.
        Chunks data{{"IDAT", stream}};
        if (!between.empty()) {
            // The two halves together are still the whole stream, with an odd byte going to the
            // second. The chunks between them are therefore the only fault in the file.
            data = {{"IDAT", Bytes(stream.begin(), stream.begin() + stream.size() / 2)}};
            data.insert(data.end(), between.begin(), between.end());
            data.push_back({"IDAT", Bytes(stream.begin() + stream.size() / 2, stream.end())});
        }
        c.insert(c.begin() + at, data.begin(), data.end());
    });
}

// A small image made here from raw samples: the two-colour palette image is 3 x 2 pixels.
Bytes Palette(const Bytes& indices, const Chunks& extra = {})
{
    // Two colours of three bytes each make 0 and 1 the valid indices. The extra chunks follow
    // PLTE, so a tRNS chunk given there is in its proper order and only its content can be at
    // fault.
    Chunks before{{"PLTE", {10, 20, 30, 200, 210, 220}}};
    before.insert(before.end(), extra.begin(), extra.end());
    return pngkit::Encode(3, 2, 3, indices, before);
}

// The 5 x 3 RGBA picture with the filter numbers of its rows given.
Bytes RgbaWithFilters(const std::function<int(uint32_t)>& filterOf)
{
    // Three rows of five pixels with four channels make 60 samples. The values rise by 7 and wrap
    // at 256, so the last is 59 * 7 = 413, stored as 157. The filter bytes are not part of these
    // samples; filterOf supplies one per row.
    Bytes raw(5 * 3 * 4);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 7);
    return pngkit::Encode(5, 3, 6, raw, {}, filterOf);
}

// A stored (uncompressed) stream of the 5 x 3 RGBA rows, cut after `keep` of its 63 bytes.
Bytes StoredStreamCut(size_t keep)
{
    // FilterRows puts a filter byte before each 20-byte row, which turns the 60 samples into 63
    // bytes. Level 0 stores them uncompressed, so each byte kept yields exactly one byte of
    // output. A `keep` of 10 leaves a 17-byte stream and makes the reported "10 of 63 bytes"
    // predictable.
    Bytes stored = pngkit::Deflate(pngkit::FilterRows(Bytes(60, 9), 5, 3, 4, [](uint32_t) { return 0; }), 0);
    stored.resize(2 + 5 + keep);  // zlib header, stored block header, the rows
    // Pieces of up to 1 << 20 bytes are far larger than the stream, so it lands in a single IDAT
    // chunk.
    return pngkit::Build(pngkit::Ihdr(5, 3, 6), {}, pngkit::IdatChunks(stored, 1 << 20));
}

// A chunk of our own right after IHDR, at a known place: its length field is byte 33.
Bytes WithTestChunk(const std::function<void(Bytes&)>& patch)
{
    // The 8 signature bytes and the 25 bytes of the IHDR chunk come first, which gives 33. The
    // type is then at 37 to 40, and the data starts at 41. The patch runs on the joined file, so
    // the CRC stays that of the unpatched chunk.
    Bytes file = Inserted("rgba-5x3.png", "", {"teSt", {1, 2, 3, 4}});
    patch(file);
    return file;
}

const char* const Rgba = "rgba-5x3.png";  // 5 x 3, filtered rows 3 x 21 = 63 bytes
const char* const Grey = "grey-5x3.png";
const char* const Rgb = "rgb-5x3.png";
const char* const GreyAlpha = "grey-alpha-5x3.png";
const char* const PaletteTrns = "palette-trns-5x3.png";

struct Broken {
    const char* name;
    // Holds a recipe and not the file itself, so that filling the table reads no pictures. Each
    // file is built when its test runs, and a failure to build it belongs to that test alone.
    std::function<Bytes()> make;
    // Compared as a whole, so the numbers and chunk names in the text have to match as well.
    const char* message;
};

const std::vector<Broken>& Cases()
{
    const Chunk plte{"PLTE", {1, 2, 3}};
    static const std::vector<Broken> cases = {
        // Signature and chunk walk.
        {"EmptyFile", [] { return Bytes(); }, "PNG: not a PNG file (bad signature)"},
        {"HalfASignature", [] { return Bytes(pngkit::Signature, pngkit::Signature + 4); },
         "PNG: not a PNG file (bad signature)"},
        {"SignatureChanged", [] { return Patched(Rgba, [](Bytes& f) { f[1] = 'p'; }); },
         "PNG: not a PNG file (bad signature)"},
        {"SignatureOnly", [] { return Bytes(pngkit::Signature, pngkit::Signature + 8); },
         "PNG: file ends before the IEND chunk"},
        {"CutInAChunkHeader", [] { return Patched(Rgba, [](Bytes& f) { f.resize(8 + 5); }); },
         "PNG: file is truncated in a chunk header"},
        {"CutInImageData", [] { return Patched(Rgba, [](Bytes& f) { f.resize(ChunkAt(f, "IDAT") + 8 + 10); }); },
         "PNG: file is truncated in chunk IDAT"},
        {"CutRightAfterAChunkHeader", [] { return Patched(Rgba, [](Bytes& f) { f.resize(ChunkAt(f, "IDAT") + 8); }); },
         "PNG: file is truncated in chunk IDAT"},
        {"CutRightAfterTheIendHeader", [] { return Patched(Rgba, [](Bytes& f) { f.resize(ChunkAt(f, "IEND") + 8); }); },
         "PNG: file is truncated in chunk IEND"},
        {"CutBeforeIend", [] { return Patched(Rgba, [](Bytes& f) { f.resize(ChunkAt(f, "IEND")); }); },
         "PNG: file ends before the IEND chunk"},
        {"BadCrcInIhdr", [] { return Patched(Rgba, [](Bytes& f) { f[CrcOf(f, "IHDR")] ^= 1; }); },
         "PNG: bad CRC in chunk IHDR"},
        {"BadCrcInImageData", [] { return Patched(Rgba, [](Bytes& f) { f[CrcOf(f, "IDAT") + 3] ^= 0x80; }); },
         "PNG: bad CRC in chunk IDAT"},
        {"BadCrcInAncillaryChunk", [] { return WithTestChunk([](Bytes& f) { f[CrcOf(f, "teSt") + 2] ^= 4; }); },
         "PNG: bad CRC in chunk teSt"},
        {"BadCrcInIend", [] { return Patched(Rgba, [](Bytes& f) { f[CrcOf(f, "IEND")] ^= 1; }); },
         "PNG: bad CRC in chunk IEND"},
        {"ChunkTypeNotLetters", [] { return WithTestChunk([](Bytes& f) { f[33 + 4 + 2] = '1'; }); },
         "PNG: invalid chunk type at byte 37"},
        {"ChunkTypeFourthByteNotALetter", [] { return WithTestChunk([](Bytes& f) { f[33 + 4 + 3] = '1'; }); },
         "PNG: invalid chunk type at byte 37"},
        // The characters next to the letters' ranges, and the letters at their ends.
        {"ChunkTypeWithAt", [] { return WithTestChunk([](Bytes& f) { f[33 + 4 + 3] = '@'; }); },
         "PNG: invalid chunk type at byte 37"},
        {"ChunkTypeWithOpeningBracket", [] { return WithTestChunk([](Bytes& f) { f[33 + 4 + 3] = '['; }); },
         "PNG: invalid chunk type at byte 37"},
        {"ChunkTypeWithBackquote", [] { return WithTestChunk([](Bytes& f) { f[33 + 4 + 3] = '`'; }); },
         "PNG: invalid chunk type at byte 37"},
        {"ChunkTypeWithOpeningBrace", [] { return WithTestChunk([](Bytes& f) { f[33 + 4 + 3] = '{'; }); },
         "PNG: invalid chunk type at byte 37"},
        {"AncillaryChunkOfTheEndLettersIsSkipped", [] { return Inserted(Rgba, "", {"aAZz", {1}}); }, ""},
        {"ChunkLengthAbove31Bits", [] { return WithTestChunk([](Bytes& f) { pngkit::SetBe32(f, 33, 0x80000000u); }); },
         "PNG: chunk teSt has an invalid length"},
        {"ChunkLengthPastTheEnd", [] { return WithTestChunk([](Bytes& f) { pngkit::SetBe32(f, 33, 100000); }); },
         "PNG: file is truncated in chunk teSt"},
        {"UnknownCriticalChunk", [] { return Inserted(Rgba, "", {"ABCD", {}}); }, "PNG: unknown critical chunk ABCD"},

        // The header.
        {"FirstChunkNotIhdr",
         [] { return Edited(Rgba, [](Chunks& c) { c.insert(c.begin(), Chunk{"teSt", {}}); }); },
         "PNG: first chunk is teSt, not IHDR"},
        {"IhdrTwice", [] { return Doubled(Rgba, "IHDR"); }, "PNG: more than one IHDR chunk"},
        {"IhdrTooShort", [] { return Edited(Rgba, [](Chunks& c) { c[0].data.pop_back(); }); },
         "PNG: IHDR chunk has length 12, not 13"},
        {"WidthZero", [] { return Header(Rgba, 0, Be(0)); }, "PNG: invalid image width 0"},
        {"WidthAbove31Bits", [] { return Header(Rgba, 0, Be(0x80000000u)); }, "PNG: invalid image width 2147483648"},
        {"HeightZero", [] { return Header(Rgba, 4, Be(0)); }, "PNG: invalid image height 0"},
        {"HeightAbove31Bits", [] { return Header(Rgba, 4, Be(0xFFFFFFFFu)); }, "PNG: invalid image height 4294967295"},
        {"ColourType1", [] { return Header(Rgba, 9, {1}); }, "PNG: invalid colour type 1"},
        {"ColourType7", [] { return Header(Rgba, 9, {7}); }, "PNG: invalid colour type 7"},
        {"BitDepth16", [] { return Header(Rgba, 8, {16}); }, "PNG: bit depth 16 is not supported"},
        {"BitDepth4Grey", [] { return Header(Grey, 8, {4}); }, "PNG: bit depth 4 is not supported"},
        {"BitDepth1Palette", [] { return Header(PaletteTrns, 8, {1}); }, "PNG: bit depth 1 is not supported"},
        {"BitDepth2Palette", [] { return Header(PaletteTrns, 8, {2}); }, "PNG: bit depth 2 is not supported"},
        {"BitDepth4Palette", [] { return Header(PaletteTrns, 8, {4}); }, "PNG: bit depth 4 is not supported"},
        {"BitDepth16Palette", [] { return Header(PaletteTrns, 8, {16}); },
         "PNG: bit depth 16 is invalid for colour type 3"},
        {"BitDepth4Rgb", [] { return Header(Rgb, 8, {4}); }, "PNG: bit depth 4 is invalid for colour type 2"},
        {"BitDepth3", [] { return Header(Grey, 8, {3}); }, "PNG: bit depth 3 is invalid for colour type 0"},
        {"CompressionMethod1", [] { return Header(Rgba, 10, {1}); }, "PNG: unknown compression method 1"},
        {"FilterMethod1", [] { return Header(Rgba, 11, {1}); }, "PNG: unknown filter method 1"},
        {"Interlaced", [] { return Header(Rgba, 12, {1}); }, "PNG: interlaced images are not supported"},
        {"InterlaceMethod2", [] { return Header(Rgba, 12, {2}); }, "PNG: unknown interlace method 2"},
        {"DimensionsBeyondMemory", [] { return Header(Rgba, 0, {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}); },
         "PNG: an image of 2147483647 x 2147483647 pixels does not fit in memory"},
        // Its RGBA pixels (4 x w x h bytes) just fit a 64-bit process's largest block, its filtered
        // rows (a filter byte more each) do not: refused at the header, before any data is read.
        {"FilteredRowsBeyondMemory", [] { return Header(Rgba, 0, {0x40, 0, 0, 0x01, 0x7F, 0xFF, 0xFF, 0xFE}); },
         "PNG: an image of 1073741825 x 2147483646 pixels does not fit in memory"},

        // Header against the data.
        {"TallerThanTheData", [] { return Header(Rgba, 4, Be(4)); }, "PNG: image data is too short (63 of 84 bytes)"},
        {"WiderThanTheData", [] { return Header(Rgba, 0, Be(6)); }, "PNG: image data is too short (63 of 75 bytes)"},
        {"ShorterThanTheData", [] { return Header(Rgba, 4, Be(2)); },
         "PNG: image data is longer than the image of 42 bytes"},
        {"GreyAlphaReadAsRgba", [] { return Header(GreyAlpha, 9, {6}); },
         "PNG: image data is too short (33 of 63 bytes)"},
        // Rows of 144 petabytes over a few bytes of data: the data is read into what those bytes
        // can inflate to, never into a block the header asks for.
        {"HugeHeaderOverLittleData", [] { return Header(Rgba, 0, {0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0}); },
         "PNG: image data is too short (63 of 144115188025524224 bytes)"},

        // The compressed stream.
        {"StreamWithoutItsEnd", [] { return Stream(Rgba, [](Bytes& s) { s.resize(s.size() - 4); }); },
         "PNG: compressed image data is truncated (no end of stream)"},
        {"StreamCutEarly", [] { return StoredStreamCut(10); },
         "PNG: compressed image data is truncated (10 of 63 bytes)"},
        {"EmptyImageData", [] { return Stream(Rgba, [](Bytes& s) { s.clear(); }); },
         "PNG: compressed image data is truncated (0 of 63 bytes)"},
        {"BytesAfterTheStream", [] { return Stream(Rgba, [](Bytes& s) { s.push_back(0); }); },
         "PNG: extra data after the end of the compressed image data"},
        {"IdatAfterTheStream",
         [] {
             return Edited(Rgba, [](Chunks& c) {
                 size_t after = pngkit::Find(c, "IDAT");
                 while (c[after].type == "IDAT") ++after;
                 c.insert(c.begin() + after, Chunk{"IDAT", {0}});
             });
         },
         "PNG: extra data after the end of the compressed image data"},
        {"ZlibHeaderBroken", [] { return Stream(Rgba, [](Bytes& s) { s[0] = 0x79; }); },
         "PNG: corrupt compressed image data (zlib: incorrect header check)"},
        {"ZlibChecksumWrong", [] { return Stream(Rgba, [](Bytes& s) { s.back() ^= 1; }); },
         "PNG: corrupt compressed image data (zlib: incorrect data check)"},
        {"PresetDictionary", [] { return Stream(Rgba, [](Bytes& s) { s = {0x78, 0xBB, 0, 0, 0, 1, 3, 0}; }); },
         "PNG: compressed image data asks for a preset dictionary"},
        {"UnknownRowFilter", [] { return RgbaWithFilters([](uint32_t y) { return y == 2 ? 5 : 1; }); },
         "PNG: unknown row filter 5 in row 2"},

        // Palette and transparency.
        {"PaletteIndexOutOfRange", [] { return Palette({0, 1, 0, 1, 2, 0}); },
         "PNG: palette index 2 is out of range (2 colours) in row 1"},
        {"PaletteMissing", [] { return Without(PaletteTrns, {"PLTE", "tRNS"}); },
         "PNG: missing PLTE chunk in a palette image"},
        {"PaletteInGreyImage", [plte] { return Inserted(Grey, "", plte); }, "PNG: PLTE chunk in a greyscale image"},
        {"PaletteInGreyAlphaImage", [plte] { return Inserted(GreyAlpha, "", plte); },
         "PNG: PLTE chunk in a greyscale image"},
        {"PaletteNotInTriples", [] { return Inserted(Rgb, "", {"PLTE", Bytes(10, 1)}); },
         "PNG: PLTE chunk has invalid length 10"},
        {"PaletteEmpty", [] { return Inserted(Rgb, "", {"PLTE", {}}); }, "PNG: PLTE chunk has invalid length 0"},
        {"PaletteOf257Colours", [] { return Inserted(Rgb, "", {"PLTE", Bytes(771, 1)}); },
         "PNG: PLTE chunk has invalid length 771"},
        {"PaletteTwice", [] { return Doubled(PaletteTrns, "PLTE"); }, "PNG: more than one PLTE chunk"},
        {"SuggestedPaletteTwice", [plte] { return Inserted(Rgb, "", plte, 2); }, "PNG: more than one PLTE chunk"},
        {"PaletteAfterTheData", [plte] { return Inserted(Rgb, "IEND", plte); }, "PNG: PLTE chunk after the image data"},
        {"TransparencyBeforePalette",
         [] {
             return Edited(PaletteTrns,
                           [](Chunks& c) { std::swap(c[pngkit::Find(c, "PLTE")], c[pngkit::Find(c, "tRNS")]); });
         },
         "PNG: tRNS chunk before the PLTE chunk"},
        {"TransparencyLongerThanPalette", [] { return Palette({0, 1, 0, 1, 0, 1}, {{"tRNS", {1, 2, 3}}}); },
         "PNG: tRNS chunk has 3 entries for a palette of 2 colours"},
        {"TransparencyEmptyForPalette", [] { return Palette({0, 1, 0, 1, 0, 1}, {{"tRNS", {}}}); },
         "PNG: tRNS chunk has 0 entries for a palette of 2 colours"},
        {"TransparencyInRgba", [] { return Inserted(Rgba, "", {"tRNS", {0, 1, 0, 2, 0, 3}}); },
         "PNG: tRNS chunk in an image with an alpha channel"},
        {"TransparencyInGreyAlpha", [] { return Inserted(GreyAlpha, "", {"tRNS", {0, 1}}); },
         "PNG: tRNS chunk in an image with an alpha channel"},
        {"GreyTransparencyOfThreeBytes", [] { return Inserted(Grey, "", {"tRNS", {0, 1, 2}}); },
         "PNG: tRNS chunk has length 3, not 2"},
        {"RgbTransparencyOfTwoBytes", [] { return Inserted(Rgb, "", {"tRNS", {0, 1}}); },
         "PNG: tRNS chunk has length 2, not 6"},
        {"TransparencyTwice", [] { return Doubled(PaletteTrns, "tRNS"); }, "PNG: more than one tRNS chunk"},
        {"TransparencyAfterTheData", [] { return Inserted(Grey, "IEND", {"tRNS", {0, 1}}); },
         "PNG: tRNS chunk after the image data"},

        // Data and end chunks.
        {"ImageDataInterrupted", [] { return Stream(Rgba, [](Bytes&) {}, {{"tEXt", {'a', 0, 'b'}}}); },
         "PNG: IDAT chunks are not consecutive"},
        {"NoImageData", [] { return Without(Rgba, {"IDAT"}); }, "PNG: no image data (IDAT chunk)"},
        {"IendNotEmpty", [] { return Edited(Rgba, [](Chunks& c) { c.back().data = {0, 0, 0, 0}; }); },
         "PNG: IEND chunk has length 4, not 0"},
    };
    return cases;
}

// GoogleTest finds this by argument type and prints the case name for a parameter. Without it the
// struct would be shown as raw bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class BrokenFiles : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenFiles, AreRejectedWithTheirFault)
{
    // Rejection returns an empty string for a file that decodes, and no message in the table is
    // empty, so a wrongly accepted file fails here. An exception of a type other than Exception is
    // not caught there and fails the test as well.
    EXPECT_EQ(pngtest::Rejection(GetParam().make()), GetParam().message);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Table, BrokenFiles, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

}  // namespace

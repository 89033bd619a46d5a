// Test-side PNG tools: split a file into chunks and join chunks again with fresh CRCs, and
// encode raw 8-bit rows with a chosen row filter each. What the decoder reads, built here
// independently of it.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace pngkit {

using Bytes = std::vector<uint8_t>;

const uint8_t Signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};

struct Chunk {
    std::string type;
    Bytes data;
};

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void PutBe32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

inline void SetBe32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// The chunks of a well-formed file (CRCs are not checked here).
inline std::vector<Chunk> Split(const Bytes& file)
{
    std::vector<Chunk> chunks;
    for (size_t p = 8; p + 12 <= file.size();) {
        uint32_t length = Be32(&file[p]);
        if (p + 12 + length > file.size()) throw std::runtime_error("chunk runs past the file");
        chunks.push_back({std::string(file.begin() + p + 4, file.begin() + p + 8),
                          Bytes(file.begin() + p + 8, file.begin() + p + 8 + length)});
        p += 12 + length;
    }
    return chunks;
}

inline void AppendChunk(Bytes& out, const std::string& type, const Bytes& data)
{
    PutBe32(out, uint32_t(data.size()));
    size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, &out[typeAt], uInt(4 + data.size()));
    PutBe32(out, uint32_t(crc));
}

inline Bytes Join(const std::vector<Chunk>& chunks)
{
    Bytes out(Signature, Signature + 8);
    for (const auto& c : chunks) AppendChunk(out, c.type, c.data);
    return out;
}

inline size_t Find(const std::vector<Chunk>& chunks, const std::string& type)
{
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) return i;
    throw std::runtime_error("no chunk " + type);
}

// Rewrites the CRC of every whole chunk of a file in place; stops at the first that does not fit.
inline void FixCrcs(uint8_t* file, size_t size)
{
    for (size_t p = 8; p + 12 <= size;) {
        uint32_t length = Be32(file + p);
        if (length > size - p - 12) return;
        uLong crc = crc32(0L, file + p + 4, uInt(4 + length));
        for (int i = 0; i < 4; ++i) file[p + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
        p += 12 + length;
    }
}

inline unsigned Channels(uint8_t colourType)
{
    switch (colourType) {
    case 0: case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
    }
}

inline Bytes Ihdr(uint32_t width, uint32_t height, uint8_t colourType)
{
    Bytes d;
    PutBe32(d, width);
    PutBe32(d, height);
    d.insert(d.end(), {8, colourType, 0, 0, 0});
    return d;
}

inline int Predict(int filter, int left, int up, int upLeft)
{
    switch (filter) {
    case 1: return left;
    case 2: return up;
    case 3: return (left + up) >> 1;
    case 4: {
        int estimate = left + up - upLeft;
        int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up), toUpLeft = std::abs(estimate - upLeft);
        if (toLeft <= toUp && toLeft <= toUpLeft) return left;
        return toUp <= toUpLeft ? up : upLeft;
    }
    default: return 0;  // None, and unknown filter numbers written as they are
    }
}

// Filtered rows of raw samples (rows * width * channels bytes): each row gets filterOf(row).
inline Bytes FilterRows(const Bytes& raw, uint32_t width, uint32_t height, unsigned channels,
                        const std::function<int(uint32_t)>& filterOf)
{
    const size_t n = size_t(width) * channels;
    Bytes out;
    for (uint32_t y = 0; y < height; ++y) {
        int filter = filterOf(y);
        out.push_back(uint8_t(filter));
        for (size_t i = 0; i < n; ++i) {
            int left = i >= channels ? raw[y * n + i - channels] : 0;
            int up = y ? raw[(y - 1) * n + i] : 0;
            int upLeft = y && i >= channels ? raw[(y - 1) * n + i - channels] : 0;
            out.push_back(uint8_t(raw[y * n + i] - Predict(filter, left, up, upLeft)));
        }
    }
    return out;
}

inline Bytes Deflate(const Bytes& data, int level = 6)
{
    uLongf size = compressBound(uLong(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// IDAT chunks of at most `piece` bytes each holding `stream`.
inline std::vector<Chunk> IdatChunks(const Bytes& stream, size_t piece)
{
    std::vector<Chunk> chunks;
    for (size_t p = 0; p < stream.size(); p += piece)
        chunks.push_back({"IDAT", Bytes(stream.begin() + p, stream.begin() + std::min(stream.size(), p + piece))});
    return chunks;
}

// A whole file: IHDR, the chunks given (PLTE, tRNS, ...), the IDAT chunks, IEND.
inline Bytes Build(const Bytes& ihdr, const std::vector<Chunk>& beforeData, const std::vector<Chunk>& data)
{
    std::vector<Chunk> chunks{{"IHDR", ihdr}};
    chunks.insert(chunks.end(), beforeData.begin(), beforeData.end());
    chunks.insert(chunks.end(), data.begin(), data.end());
    chunks.push_back({"IEND", {}});
    return Join(chunks);
}

// A whole file of raw samples, every row with the filter filterOf gives it (None by default).
inline Bytes Encode(uint32_t width, uint32_t height, uint8_t colourType, const Bytes& raw,
                    const std::vector<Chunk>& beforeData = {},
                    const std::function<int(uint32_t)>& filterOf = [](uint32_t) { return 0; })
{
    Bytes rows = FilterRows(raw, width, height, Channels(colourType), filterOf);
    return Build(Ihdr(width, height, colourType), beforeData, IdatChunks(Deflate(rows), size_t(1) << 30));
}

}  // namespace pngkit

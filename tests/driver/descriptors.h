// Small builders for USB configuration descriptor sets, and the fixture sets on disk.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace desc {

using Bytes = std::vector<uint8_t>;

inline Bytes Interface(uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t cls = 3)
{
    return {9, 4, number, alternate, endpoints, cls, 0, 0, 0};
}

inline Bytes Endpoint(uint8_t address, uint8_t attributes, uint8_t interval, uint16_t maxPacket = 8)
{
    return {7, 5, address, attributes, uint8_t(maxPacket & 0xFF), uint8_t(maxPacket >> 8), interval};
}

inline Bytes Hid() { return {9, 0x21, 0x11, 0x01, 0, 1, 0x22, 52, 0}; }

// A configuration descriptor followed by the parts, wTotalLength covering all of them.
inline Bytes Config(std::initializer_list<Bytes> parts)
{
    Bytes set{9, 2, 0, 0, 1, 1, 0, 0xA0, 50};
    for (const Bytes& part : parts) set.insert(set.end(), part.begin(), part.end());
    set[2] = uint8_t(set.size() & 0xFF);
    set[3] = uint8_t(set.size() >> 8);
    return set;
}

inline Bytes Fixture(const std::string& name)
{
    std::ifstream in(std::string(LENTRIX_DRIVER_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace desc

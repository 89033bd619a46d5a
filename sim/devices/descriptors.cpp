/*
 * Checks endpoint addresses, device descriptors and whole configuration sets, and returns the
 * first fault found as a sentence, or an empty string when there is none. ConfigurationFault walks
 * the set one descriptor at a time and collects a Setting per interface descriptor with the
 * endpoints that follow it. What depends on the whole set, such as the announced counts and
 * endpoints shared between interfaces, is compared after the walk. Lengths are tested before the
 * bytes they cover are read.
 */
#include "sim/devices/descriptors.h"

#include <cstdio>
#include <map>
#include <set>

namespace sim {

namespace {

std::string N(size_t value) { return std::to_string(value); }

std::string Address(uint8_t address)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", address);
    return text;
}

std::string Bytes(size_t count) { return count == 1 ? "1 byte" : N(count) + " bytes"; }

// One interface descriptor as met in the walk: announced is its bNumEndpoints, found counts the
// endpoint descriptors that really follow, and at is its byte offset, kept for the messages.
struct Setting {
    unsigned number, alternate, announced, found;
    size_t at;
    std::set<uint8_t> endpoints;

    std::string Name() const { return "interface " + N(number) + " alternate setting " + N(alternate); }
};

// The interfaces' first settings are all in use at once: no endpoint may be in two of them.
std::string SharedEndpointFault(const std::vector<Setting>& settings)
{
    std::map<uint8_t, unsigned> owner;
    for (const auto& s : settings) {
        if (s.alternate != 0) continue;
        for (uint8_t address : s.endpoints) {
            // emplace keeps the first owner. Repeats within one setting were refused during the
            // walk, so a failure here means another interface has the address, such as 0x81 in
            // both 0 and 1.
            auto placed = owner.emplace(address, s.number);
            if (!placed.second)
                return "endpoint " + Address(address) + " is in interface " + N(placed.first->second) + " and in interface " +
                       N(s.number) + ", whose first settings are open together";
        }
    }
    return std::string();
}

}  // namespace

std::string EndpointAddressFault(uint8_t address)
{
    // Bit 7 is the direction and the low four bits are the number: 0x81 passes, 0x91 fails here,
    // and 0x80 fails below as endpoint 0.
    if (address & 0x70) return "endpoint address " + Address(address) + " sets the reserved bits 4 to 6";
    if ((address & 0x0F) == 0) return "endpoint address " + Address(address) + " is endpoint 0, the control pipe, which has no descriptor";
    return std::string();
}

std::string DeviceDescriptorFault(const std::vector<uint8_t>& d)
{
    // Must come first, as the fixed indexes up to d[17] rely on it.
    if (d.size() != 18) return "a device descriptor is 18 bytes, this one is " + Bytes(d.size());
    if (d[0] != 18 || d[1] != 1) return "does not start as a device descriptor does (bLength 18, bDescriptorType 1)";
    // Two-byte fields are stored low byte first: 0x00, 0x02 gives 0x0200, USB 2.0.
    unsigned usb = d[2] | d[3] << 8, packet = d[7];
    // From USB 3.0 the byte is an exponent, so 9 stands for 2 to the 9th, 512 bytes.
    bool fits = packet == 8 || packet == 16 || packet == 32 || packet == 64 || (usb >= 0x0300 && packet == 9);
    if (!fits) return "bMaxPacketSize0 is " + N(packet) + "; the control pipe takes 8, 16, 32 or 64 bytes (9 meaning 512 from USB 3.0)";
    if (d[17] == 0) return "bNumConfigurations is 0: a device has at least one configuration";
    return std::string();
}

std::string ConfigurationFault(const std::vector<uint8_t>& set)
{
    const size_t size = set.size();
    if (size < 9) return "cut short: a configuration descriptor takes 9 bytes, the set holds " + Bytes(size);
    if (set[0] != 9 || set[1] != 2)
        return "does not start with a configuration descriptor (bLength 9, bDescriptorType 2)";
    size_t total = set[2] | set[3] << 8;
    if (total != size) return "wTotalLength claims " + Bytes(total) + ", but the set holds " + N(size);
    std::vector<Setting> settings;
    std::set<unsigned> interfaces;
    for (size_t at = 9; at < size;) {
        if (size - at < 2) return "1 byte is left over after the last descriptor, at byte " + N(at);
        unsigned length = set[at], type = set[at + 1];
        std::string where = " at byte " + N(at);
        // Besides being the format's minimum, this keeps the walk moving: a length of 0 would
        // leave it at the same byte forever.
        if (length < 2) return "the descriptor" + where + " has bLength " + N(length) + "; a descriptor takes at least 2 bytes";
        // Once this holds, the checks of 9 and 7 bytes below are enough to keep the field reads
        // inside the set.
        if (at + length > size)
            return "the descriptor" + where + " is cut short: its bLength is " + N(length) + ", but " + Bytes(size - at) + " are left";
        if (type == 2) return "a second configuration descriptor" + where;
        if (type == 4) {
            if (length < 9) return "the interface descriptor" + where + " is " + Bytes(length) + " long; it takes 9";
            Setting s{set[at + 2], set[at + 3], set[at + 4], 0, at, {}};
            for (const auto& other : settings)
                if (other.number == s.number && other.alternate == s.alternate)
                    return s.Name() + " is described twice, at bytes " + N(other.at) + " and " + N(at);
            settings.push_back(s);
            interfaces.insert(s.number);
        } else if (type == 5) {
            if (length < 7) return "the endpoint descriptor" + where + " is " + Bytes(length) + " long; it takes 7";
            if (settings.empty()) return "the endpoint descriptor" + where + " comes before any interface descriptor";
            std::string fault = EndpointAddressFault(set[at + 2]);
            if (!fault.empty()) return fault + where;
            // An endpoint belongs to the interface descriptor most recently met, which is the last
            // Setting.
            Setting& s = settings.back();
            if (!s.endpoints.insert(set[at + 2]).second)
                return "endpoint " + Address(set[at + 2]) + " is twice in " + s.Name() + where;
            ++s.found;
        }
        // Descriptors of other types, such as class-specific ones, are stepped over by their
        // length without being checked.
        at += length;
    }
    for (const auto& s : settings)
        if (s.found != s.announced)
            return s.Name() + " (byte " + N(s.at) + ") announces " + N(s.announced) + " endpoints in bNumEndpoints, but " +
                   N(s.found) + " follow";
    // The set holds each number once, so an interface with alternate settings 0 and 1 counts as
    // one towards bNumInterfaces.
    for (unsigned number : interfaces) {
        bool first = false;
        for (const auto& s : settings) first = first || (s.number == number && s.alternate == 0);
        if (!first) return "interface " + N(number) + " has no alternate setting 0";
    }
    if (interfaces.size() != set[4])
        return "bNumInterfaces is " + N(set[4]) + ", but the set describes " + N(interfaces.size()) +
               (interfaces.size() == 1 ? " interface" : " interfaces");
    return SharedEndpointFault(settings);
}

}  // namespace sim

// Whether USB descriptors are ones a device can return (internal to the simulated PC): each
// check gives what is wrong in words, or an empty string.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// An endpoint address of an endpoint descriptor: direction bit, endpoint 1 to 15, bits 4 to 6 clear.
std::string EndpointAddressFault(uint8_t address);

// A device descriptor: 18 bytes, a control pipe size the bus allows, at least one configuration.
std::string DeviceDescriptorFault(const std::vector<uint8_t>& descriptor);

// A configuration descriptor set: lengths, wTotalLength, bNumInterfaces and every interface's
// bNumEndpoints agree with what the set holds, and no endpoint is in use twice at once.
std::string ConfigurationFault(const std::vector<uint8_t>& set);

}  // namespace sim

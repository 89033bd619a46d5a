// The lentrix driver as Plug and Play loads it into device stacks of the simulated PC: the real
// driver code over the kernel stand-in. Only plain types cross this header, so the simulated PC's
// user-mode side never sees the kernel headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct DriverKeyValue {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
};

// What the bottom of the stack saw of the function driver's select-configuration request.
struct SelectOutcome {
    bool added = false;            // the driver's AddDevice succeeded
    bool delivered = false;        // the request reached the bus device
    bool succeeded = false;        // and completed successfully
    std::vector<uint8_t> selected; // the descriptor set as the bus device received it
};

class FilterHost {
public:
    FilterHost();
    ~FilterHost();
    FilterHost(const FilterHost&) = delete;
    FilterHost& operator=(const FilterHost&) = delete;

    // Builds the stack of one devnode with the filter below its function driver. hasDriverKey
    // false: the device instance has no driver key. An empty configuration sends no request.
    SelectOutcome Attach(uint32_t devInst, bool hasDriverKey, const std::vector<DriverKeyValue>& driverKey,
                         const std::vector<uint8_t>& configuration);
    // Takes the devnode's stack down (the remove request); nothing when the filter is not on it.
    void Detach(uint32_t devInst);
    bool Attached(uint32_t devInst) const;
    size_t AttachedCount() const;
    // Misuse of the kernel interface the stand-in recorded while the driver ran.
    std::vector<std::string> Violations() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sim

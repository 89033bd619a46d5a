// Arbitrary descriptor sets through the select-configuration rewrite. The set lies at the very
// end of its allocation (wTotalLength bytes), so ASan catches any access past it; the bytes the
// lower driver sees must equal a plain model of the walk: only bInterval of interrupt endpoints.
#include "sim/kernel/harness.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const uint32_t kRates[] = {0, 0x100, 0xA5};

struct Stacks {
    simk::Harness harness;
    PDEVICE_OBJECT pdos[3];
    Stacks()
    {
        harness.Load();
        for (int i = 0; i < 3; ++i) {
            simk::DriverKey key;
            uint32_t r = kRates[i];
            key.values[u"bInterval"] = simk::RegistryValue{
                REG_DWORD, {uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24)}};
            pdos[i] = harness.AddPhysicalDevice(key);
            if (harness.AddDevice(pdos[i]) != STATUS_SUCCESS) std::abort();
        }
    }
};

// The walk as the descriptor layout defines it, independent of the driver's code.
std::vector<uint8_t> Model(std::vector<uint8_t> set, uint32_t rate)
{
    const size_t total = set[2] | (set[3] << 8);
    size_t at = 0;
    while (at + 2 <= total) {
        uint8_t length = set[at];
        if (set[at + 1] == 5) {
            if (at + 7 > total) break;
            if ((set[at + 3] & 3) == 3 && rate != 0) set[at + 6] = uint8_t(rate);
        }
        if (length == 0) break;
        at += length;
    }
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Stacks* stacks = new Stacks;
    std::vector<uint8_t> set(data, data + size);
    if (set.size() < 4) set.resize(4, 0);
    const size_t total = set[2] | (set[3] << 8);
    set.resize(total < 4 ? 4 : total, 0);
    for (int i = 0; i < 3; ++i) {
        simk::kernel().ClearCalls();
        stacks->harness.ClearBelow(stacks->pdos[i]);
        simk::SelectResult seen = stacks->harness.SelectConfiguration(stacks->pdos[i], set);
        if (!seen.reachedBelow || seen.status != STATUS_SUCCESS) std::abort();
        if (seen.bytes != Model(set, kRates[i])) std::abort();
        for (size_t b = 0; b < set.size(); ++b)
            if (seen.bytes[b] != set[b] && seen.bytes[b] != uint8_t(kRates[i])) std::abort();
    }
    if (!simk::kernel().Violations().empty() || simk::kernel().PoolBlocks() != 0) std::abort();
    return 0;
}

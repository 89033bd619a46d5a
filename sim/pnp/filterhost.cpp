#include "sim/pnp/filterhost.h"

#include "sim/kernel/harness.h"

#include <map>
#include <set>

namespace sim {

struct FilterHost::State {
    simk::Harness harness;
    bool loaded = false;
    std::map<uint32_t, PDEVICE_OBJECT> pdos;  // one bus device per devnode, reused across restarts
    std::set<uint32_t> attached;

    // With no device left, Plug and Play unloads the driver.
    void UnloadIfIdle()
    {
        if (attached.empty() && loaded) {
            harness.Unload();
            loaded = false;
        }
    }
};

FilterHost::FilterHost() : state_(new State) {}

// Defined here because unique_ptr needs the complete State to delete it.
FilterHost::~FilterHost() = default;

SelectOutcome FilterHost::Attach(uint32_t devInst, bool hasDriverKey, const std::vector<DriverKeyValue>& driverKey,
                                 const std::vector<uint8_t>& configuration)
{
    SelectOutcome outcome;
    State& s = *state_;
    // A repeated Attach rebuilds the stack; if this devnode was the only one attached, the driver
    // is also unloaded and loaded afresh.
    Detach(devInst);
    if (!s.loaded) {
        if (!NT_SUCCESS(s.harness.Load())) return outcome;
        s.loaded = true;
    }
    simk::DriverKey key;
    key.state = hasDriverKey ? simk::DriverKey::Present : simk::DriverKey::Absent;
    for (const auto& value : driverKey)
        key.values[std::u16string(value.name.begin(), value.name.end())] = simk::RegistryValue{value.type, value.data};
    auto found = s.pdos.find(devInst);
    PDEVICE_OBJECT pdo;
    if (found == s.pdos.end()) {
        pdo = s.harness.AddPhysicalDevice(key);
        if (!pdo) return outcome;
        s.pdos[devInst] = pdo;
    } else {
        pdo = found->second;
        // A reused bus device still has the key of its last Attach, so it is replaced before
        // AddDevice runs.
        simk::kernel().SetDriverKey(pdo, key);
    }
    if (!NT_SUCCESS(s.harness.AddDevice(pdo)) || !s.harness.Filter(pdo)) {
        s.UnloadIfIdle();
        return outcome;
    }
    outcome.added = true;
    // Recorded before the request is sent: a failed selection leaves the stack up, and the caller
    // must call Detach.
    s.attached.insert(devInst);
    if (configuration.empty()) return outcome;
    simk::SelectResult result = s.harness.SelectConfiguration(pdo, configuration);
    outcome.delivered = result.reachedBelow;
    outcome.succeeded = result.reachedBelow && NT_SUCCESS(result.status);
    outcome.selected = result.bytes;
    return outcome;
}

void FilterHost::Detach(uint32_t devInst)
{
    State& s = *state_;
    if (!s.attached.count(devInst)) return;
    s.harness.Remove(s.pdos.at(devInst));
    // Must precede the idle check, which unloads only when the set is empty.
    s.attached.erase(devInst);
    s.UnloadIfIdle();
}

bool FilterHost::Attached(uint32_t devInst) const { return state_->attached.count(devInst) != 0; }

size_t FilterHost::AttachedCount() const { return state_->attached.size(); }

std::vector<std::string> FilterHost::Violations() const { return simk::kernel().Violations(); }

}  // namespace sim

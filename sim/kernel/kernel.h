// The kernel stand-in's state: one per process (tests call Reset). It logs every routine the
// driver calls, in order, can make the n-th call of a routine fail, accounts for pool, devices
// and open keys, and records misuse (a violation) instead of crashing where Windows would bugcheck.
#pragma once

#include <wdm.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace simk {

struct Call {
    std::string name;
    const void* object;            // the device, lock, key or block the call is about
    const void* irp;               // the IRP involved, or null
    std::vector<ULONG_PTR> args;   // the plain arguments that matter, in the routine's order
};

struct RegistryValue {
    ULONG type;
    std::vector<uint8_t> data;
};

// The driver (software) key of a device instance, as IoOpenDeviceRegistryKey finds it.
struct DriverKey {
    enum State { Absent, Present, Failing } state = Present;
    NTSTATUS failure = STATUS_ACCESS_DENIED;  // returned when Failing
    std::map<std::u16string, RegistryValue> values;
};

class Kernel {
public:
    void Reset();

    // Call log.
    void Log(const char* name, const void* object, const void* irp, std::initializer_list<ULONG_PTR> args = {});
    std::vector<Call> Calls() const;
    // Names in order; with an IRP, only the calls about that IRP.
    std::vector<std::string> CallNames(const void* irp = nullptr) const;
    void ClearCalls();
    // Benchmarks turn the log off; it is on after Reset.
    void SetLogging(bool on) { logging.store(on); }
    // Blocks until a call of that name has been logged (for tests that line threads up).
    void WaitForCall(const std::string& name);

    // The nth call (from 1, counted from now) of the routine fails with the status (for routines
    // returning a pointer: null). nth 0 fails every call.
    void FailCall(const std::string& name, unsigned nth, NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES);
    bool ShouldFail(const char* name, NTSTATUS* status);

    void Violation(const std::string& what);
    std::vector<std::string> Violations() const;

    // Accounting.
    size_t PoolBlocks() const;
    size_t LiveDevices() const;
    size_t OpenKeys() const;
    // Remove-lock holds not yet released, over every lock that exists.
    size_t RemoveLockHolds() const;
    size_t LiveIrps() const;
    bool Completed(PIRP irp) const;

    // Registry: the driver key of a physical device object.
    void SetDriverKey(PDEVICE_OBJECT pdo, const DriverKey& key);

    // Used by the routines in kernel.cpp.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> logging{true};
    std::vector<Call> calls;
    struct Armed {
        std::string name;
        unsigned nth;
        NTSTATUS status;
        unsigned seen;
    };
    std::vector<Armed> faults;
    std::vector<std::string> violations;
    std::map<const void*, size_t> pool;
    std::set<PDEVICE_OBJECT> devices;
    std::set<PIRP> irps;
    std::set<PIRP> completed;
    std::map<PDEVICE_OBJECT, DriverKey> driverKeys;
    std::map<HANDLE, PDEVICE_OBJECT> keys;
    uintptr_t nextKey = 0x100;
    std::map<const IO_REMOVE_LOCK*, std::multiset<const void*>> holds;
};

Kernel& kernel();

// Hands an IRP to a device as IofCallDriver does, without logging it: for senders that are not
// the driver under test (the harness as function driver, the bus below).
NTSTATUS CallDriverUnlogged(PDEVICE_OBJECT device, PIRP irp);
void CompleteRequestUnlogged(PIRP irp);

}  // namespace simk

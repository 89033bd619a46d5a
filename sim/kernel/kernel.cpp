// The I/O manager, remove locks, power calls, registry and pool of the kernel stand-in.
#include "sim/kernel/kernel.h"

#include <usbdlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace simk {

// Acts as the I/O manager, remove-lock, power, registry and pool services behind a driver under
// test. The routines share this one instance, whose mutex guards the call log, armed faults,
// violations and tables of live objects. Driver-facing calls are logged, may be made to fail where
// a test armed a fault, and then work on those tables; misuse is recorded as a violation for the
// test to read. The unlogged variants let the harness send and complete requests without adding to
// the driver's log. The mutex is not recursive, so code that holds it must write to the tables
// directly.
Kernel& kernel()
{
    static Kernel instance;
    return instance;
}

// Frees the tracked pool blocks, devices and IRPs, so no thread may still be using them. Driver
// objects are not tracked here and stay with their owner. nextKey keeps counting, so handles from
// before the reset do not match new ones.
void Kernel::Reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
    faults.clear();
    violations.clear();
    for (auto& block : pool) std::free(const_cast<void*>(block.first));
    pool.clear();
    for (PDEVICE_OBJECT device : devices) std::free(device);
    devices.clear();
    for (PIRP irp : irps) std::free(irp);
    irps.clear();
    completed.clear();
    driverKeys.clear();
    keys.clear();
    holds.clear();
    logging.store(true);
}

// Takes the mutex, so callers must not hold it. The notification wakes WaitForCall, which shares
// its condition variable with the remove-lock wait.
void Kernel::Log(const char* name, const void* object, const void* irp, std::initializer_list<ULONG_PTR> args)
{
    if (!logging.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(Call{name, object, irp, args});
    }
    changed.notify_all();
}

std::vector<Call> Kernel::Calls() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return calls;
}

// A null irp selects the whole log. Remove-lock calls store their tag in the irp field, so a lock
// taken with the IRP as its tag shows up among that IRP's calls.
std::vector<std::string> Kernel::CallNames(const void* irp) const
{
    std::vector<std::string> names;
    for (const Call& call : Calls()) {
        if (!irp || call.irp == irp) names.push_back(call.name);
    }
    return names;
}

void Kernel::ClearCalls()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

// Has no timeout and blocks until the name appears. An entry already in the log satisfies it at
// once, so clear the log first to wait for a new call.
void Kernel::WaitForCall(const std::string& name)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] {
        return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; });
    });
}

// nth counts from 1, starting at the moment of arming, and 0 fails each matching call. With nth 2
// the first call passes, the second fails and the third passes again.
void Kernel::FailCall(const std::string& name, unsigned nth, NTSTATUS status)
{
    std::lock_guard<std::mutex> lock(mutex);
    faults.push_back(Armed{name, nth, status, 0});
}

bool Kernel::ShouldFail(const char* name, NTSTATUS* status)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (Armed& fault : faults) {
        if (fault.name != name) continue;
        ++fault.seen;
        if (fault.nth == 0 || fault.seen == fault.nth) {
            // Routines that report failure by returning null pass no status pointer.
            if (status) *status = fault.status;
            // Returning here leaves faults armed later under the same name uncounted for this
            // call.
            return true;
        }
    }
    return false;
}

void Kernel::Violation(const std::string& what)
{
    std::lock_guard<std::mutex> lock(mutex);
    violations.push_back(what);
}

std::vector<std::string> Kernel::Violations() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return violations;
}

size_t Kernel::PoolBlocks() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return pool.size();
}

size_t Kernel::LiveDevices() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return devices.size();
}

size_t Kernel::OpenKeys() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return keys.size();
}

size_t Kernel::RemoveLockHolds() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    size_t n = 0;
    // A tag that holds a lock twice counts twice.
    for (const auto& lock : holds) n += lock.second.size();
    return n;
}

// Freeing an IRP removes its mark, so ask before IoFreeIrp.
bool Kernel::Completed(PIRP irp) const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return completed.count(irp) != 0;
}

size_t Kernel::LiveIrps() const
{
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return irps.size();
}

// Having an entry here, even one whose state is Absent, is what makes IoOpenDeviceRegistryKey
// accept the device as a physical device object.
void Kernel::SetDriverKey(PDEVICE_OBJECT pdo, const DriverKey& key)
{
    std::lock_guard<std::mutex> lock(mutex);
    driverKeys[pdo] = key;
}

namespace {

bool IsLive(PDEVICE_OBJECT device)
{
    Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    return k.devices.count(device) != 0;
}

// Where the stand-in would bugcheck, it records the misuse and lets the test fail on it.
void CheckLockSize(const char* routine, ULONG size)
{
    if (size != sizeof(IO_REMOVE_LOCK)) kernel().Violation(std::string(routine) + ": wrong remove-lock size");
}

}  // namespace

// No completion routines to run: the filter sets none, and senders ask Completed.
void CompleteRequestUnlogged(PIRP irp)
{
    Kernel& k = kernel();
    // Taken from the location of the driver that completes the request, which is the one
    // IoMarkIrpPending changed if that driver marked it.
    irp->PendingReturned = (IoGetCurrentIrpStackLocation(irp)->Control & SL_PENDING_RETURNED) != 0;
    std::lock_guard<std::mutex> lock(k.mutex);
    // Pushed directly because Violation would lock the mutex already held here.
    if (irp->IoStatus.Status == STATUS_PENDING) k.violations.push_back("IRP completed with STATUS_PENDING");
    // The insert fails if the IRP is already in the set, which reveals a second completion. The
    // IRP itself stays allocated until IoFreeIrp.
    if (!k.completed.insert(irp).second) k.violations.push_back("IRP completed twice");
}

NTSTATUS CallDriverUnlogged(PDEVICE_OBJECT device, PIRP irp)
{
    // The mutex is released again before the dispatch routine runs, since that routine calls back
    // into these services. On either early return the IRP is left uncompleted.
    if (!IsLive(device)) {
        kernel().Violation("request sent to a device that does not exist");
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // An IRP with two locations starts at 3; the filter runs at 2 and the bus device at 1, and a
    // further call is refused here.
    if (irp->CurrentLocation <= 1) {
        kernel().Violation("no more IRP stack locations");
        return STATUS_INVALID_PARAMETER;
    }
    // The number and the pointer must move together, because the skip helper raises both.
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION stack = irp->Tail.Overlay.CurrentStackLocation;
    stack->DeviceObject = device;
    PDRIVER_DISPATCH routine = device->DriverObject->MajorFunction[stack->MajorFunction];
    return routine(device, irp);
}

}  // namespace simk

using simk::kernel;

extern "C" {

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,
                        ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject)
{
    kernel().Log("IoCreateDevice", DriverObject, nullptr,
                 {DeviceExtensionSize, DeviceType, DeviceCharacteristics, Exclusive});
    NTSTATUS status = STATUS_SUCCESS;
    if (kernel().ShouldFail("IoCreateDevice", &status)) return status;
    if (DeviceName) kernel().Violation("the stand-in makes no named devices");
    // One block: device object, object extension, then the zeroed device extension.
    size_t head = sizeof(DEVICE_OBJECT) + sizeof(DEVOBJ_EXTENSION);
    // Rounds up to a multiple of 16 so that the extension is aligned for the driver's data; 100
    // would become 112.
    head = (head + 15) & ~size_t(15);
    auto* block = static_cast<unsigned char*>(std::calloc(1, head + DeviceExtensionSize + 1));
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    auto* device = reinterpret_cast<PDEVICE_OBJECT>(block);
    auto* objext = reinterpret_cast<PDEVOBJ_EXTENSION>(block + sizeof(DEVICE_OBJECT));
    objext->DeviceObject = device;
    device->Type = 3;
    // Covers the device object and its extension but not the object extension. IoDeleteDevice
    // recovers the extension's length from it, so the sum must fit in 16 bits.
    device->Size = (USHORT)(sizeof(DEVICE_OBJECT) + DeviceExtensionSize);
    device->DriverObject = DriverObject;
    device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
    device->Characteristics = DeviceCharacteristics;
    device->DeviceType = DeviceType;
    // A device by itself needs one location; attaching it above another raises this.
    device->StackSize = 1;
    device->DeviceExtension = DeviceExtensionSize ? block + head : nullptr;
    device->DeviceObjectExtension = objext;
    {
        simk::Kernel& k = kernel();
        std::lock_guard<std::mutex> lock(k.mutex);
        // Put at the head of the driver's list under the lock, together with the entry in the live
        // set, so the two agree.
        device->NextDevice = DriverObject->DeviceObject;
        DriverObject->DeviceObject = device;
        k.devices.insert(device);
    }
    *DeviceObject = device;
    return STATUS_SUCCESS;
}

// An unknown device is recorded and left alone. For a live device the other violations are
// recorded and deletion still goes ahead, so detach and release the locks first.
VOID IoDeleteDevice(PDEVICE_OBJECT DeviceObject)
{
    kernel().Log("IoDeleteDevice", DeviceObject, nullptr);
    simk::Kernel& k = kernel();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (!k.devices.erase(DeviceObject)) {
            k.violations.push_back("IoDeleteDevice of a device that does not exist");
            return;
        }
        if (DeviceObject->AttachedDevice) k.violations.push_back("IoDeleteDevice of a device with one attached above");
        if (DeviceObject->DeviceObjectExtension->AttachedTo)
            k.violations.push_back("IoDeleteDevice of a device still attached to a lower one");
        // Walks the links rather than the devices, so removing the first device needs no special
        // case.
        PDEVICE_OBJECT* link = &DeviceObject->DriverObject->DeviceObject;
        while (*link && *link != DeviceObject) link = &(*link)->NextDevice;
        if (*link) *link = DeviceObject->NextDevice;
        // Locks in the extension die with it.
        auto* begin = static_cast<unsigned char*>(DeviceObject->DeviceExtension);
        // Size minus the device object is the extension's length, which bounds the search for
        // locks stored inside it.
        auto* end = begin + (DeviceObject->Size - sizeof(DEVICE_OBJECT));
        for (auto it = k.holds.begin(); it != k.holds.end();) {
            auto* at = reinterpret_cast<const unsigned char*>(it->first);
            if (begin && at >= begin && at < end) {
                if (!it->second.empty()) k.violations.push_back("IoDeleteDevice with remove-lock holds outstanding");
                // Dropping the entry matters because a later device may get the same address, and
                // its lock would seem initialized already.
                it = k.holds.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::free(DeviceObject);
}

// Attaches above the current top of the stack, which need not be TargetDevice, and returns the
// device now directly below. The caller must keep that result for passing requests down and for
// detaching. Null means an armed fault or a target that is not live, and then nothing has changed.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice)
{
    kernel().Log("IoAttachDeviceToDeviceStack", SourceDevice, nullptr);
    if (kernel().ShouldFail("IoAttachDeviceToDeviceStack", nullptr)) return nullptr;
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (!k.devices.count(TargetDevice)) return nullptr;
    PDEVICE_OBJECT top = TargetDevice;
    while (top->AttachedDevice) top = top->AttachedDevice;
    top->AttachedDevice = SourceDevice;
    SourceDevice->DeviceObjectExtension->AttachedTo = top;
    // Above a bottom device with StackSize 1 a filter gets 2, so IRPs sized from the top have room
    // for both.
    SourceDevice->StackSize = (CCHAR)(top->StackSize + 1);
    return top;
}

// Takes the lower device, the one the attach call returned, and not the caller's own. Both
// directions of the link are cleared, which IoDeleteDevice checks.
VOID IoDetachDevice(PDEVICE_OBJECT TargetDevice)
{
    kernel().Log("IoDetachDevice", TargetDevice, nullptr);
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    PDEVICE_OBJECT above = TargetDevice->AttachedDevice;
    if (!above) {
        k.violations.push_back("IoDetachDevice of a device with nothing attached");
        return;
    }
    above->DeviceObjectExtension->AttachedTo = nullptr;
    TargetDevice->AttachedDevice = nullptr;
}

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota)
{
    (void)ChargeQuota;
    if (StackSize < 1) return nullptr;
    // Zeroed, so unset parameters, control bits and status read as 0.
    auto* block = static_cast<unsigned char*>(std::calloc(1, sizeof(IRP) + StackSize * sizeof(IO_STACK_LOCATION)));
    if (!block) return nullptr;
    auto* irp = reinterpret_cast<PIRP>(block);
    auto* stack = reinterpret_cast<PIO_STACK_LOCATION>(block + sizeof(IRP));
    irp->Type = 6;
    irp->Size = (USHORT)(sizeof(IRP) + StackSize * sizeof(IO_STACK_LOCATION));
    irp->StackCount = StackSize;
    irp->CurrentLocation = (CHAR)(StackSize + 1);
    // Points just past the last location. With two locations it is stack + 2, and the first call
    // moves it to stack + 1; until then only the next location may be used.
    irp->Tail.Overlay.CurrentStackLocation = stack + StackSize;
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.irps.insert(irp);
    return irp;
}

VOID IoFreeIrp(PIRP Irp)
{
    simk::Kernel& k = kernel();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        if (!k.irps.erase(Irp)) {
            k.violations.push_back("IoFreeIrp of an IRP that does not exist");
            return;
        }
        // A new IRP can get this address, and a mark left behind would make it look completed.
        k.completed.erase(Irp);
    }
    std::free(Irp);
}

NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    kernel().Log("IofCallDriver", DeviceObject, Irp);
    return simk::CallDriverUnlogged(DeviceObject, Irp);
}

VOID FASTCALL IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost)
{
    kernel().Log("IofCompleteRequest", nullptr, Irp, {ULONG_PTR(PriorityBoost)});
    simk::CompleteRequestUnlogged(Irp);
}

VOID IoInitializeRemoveLockEx(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes, ULONG HighWatermark,
                              ULONG RemlockSize)
{
    kernel().Log("IoInitializeRemoveLockEx", Lock, nullptr, {AllocateTag, MaxLockedMinutes, HighWatermark, RemlockSize});
    simk::CheckLockSize("IoInitializeRemoveLockEx", RemlockSize);
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    Lock->Common.Removed = FALSE;
    Lock->Common.IoCount = 1;
    // An entry, even an empty one, marks the lock as initialized; acquiring checks for it.
    k.holds[Lock].clear();
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, PCSTR File, ULONG Line, ULONG RemlockSize)
{
    kernel().Log("IoAcquireRemoveLockEx", RemoveLock, Tag);
    simk::CheckLockSize("IoAcquireRemoveLockEx", RemlockSize);
    if (!File || !*File || Line == 0) kernel().Violation("IoAcquireRemoveLockEx without its call site");
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (!k.holds.count(RemoveLock)) {
        k.violations.push_back("IoAcquireRemoveLockEx on a lock that was never initialized");
        return STATUS_INVALID_PARAMETER;
    }
    // Refusing new holds after removal has begun means the count can only fall, so the waiting
    // remove call can finish.
    if (RemoveLock->Common.Removed) return STATUS_DELETE_PENDING;
    RemoveLock->Common.IoCount++;
    // A multiset, so the same tag may hold the lock several times and needs as many releases.
    k.holds[RemoveLock].insert(Tag);
    return STATUS_SUCCESS;
}

VOID IoReleaseRemoveLockEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize)
{
    kernel().Log("IoReleaseRemoveLockEx", RemoveLock, Tag);
    simk::CheckLockSize("IoReleaseRemoveLockEx", RemlockSize);
    simk::Kernel& k = kernel();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        auto held = k.holds.find(RemoveLock);
        // The lookup is skipped for an unknown lock; the test below checks that case first, so the
        // empty iterator is not used.
        auto tag = held == k.holds.end() ? std::multiset<const void*>::iterator() : held->second.find(Tag);
        if (held == k.holds.end() || tag == held->second.end()) {
            k.violations.push_back("IoReleaseRemoveLockEx of a tag that holds nothing");
            return;
        }
        // Erases through the iterator to drop a single hold; erasing by value would drop all holds
        // with that tag.
        held->second.erase(tag);
        RemoveLock->Common.IoCount--;
    }
    // Lets a remove call that waits for the count test it again.
    k.changed.notify_all();
}

// The caller must hold the lock under this tag. The call marks the lock removed, gives up that
// hold and blocks until the others are released, with no timeout, so the calling thread must not
// keep another hold itself.
VOID IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK RemoveLock, PVOID Tag, ULONG RemlockSize)
{
    simk::CheckLockSize("IoReleaseRemoveLockAndWaitEx", RemlockSize);
    simk::Kernel& k = kernel();
    std::unique_lock<std::mutex> lock(k.mutex);
    // Logged with the lock held: once a test sees the call, the lock is marked removed.
    if (k.logging.load()) k.calls.push_back(simk::Call{"IoReleaseRemoveLockAndWaitEx", RemoveLock, Tag, {}});
    auto held = k.holds.find(RemoveLock);
    auto tag = held == k.holds.end() ? std::multiset<const void*>::iterator() : held->second.find(Tag);
    if (held == k.holds.end() || tag == held->second.end()) {
        k.violations.push_back("IoReleaseRemoveLockAndWaitEx without a hold of its own");
        return;
    }
    if (RemoveLock->Common.Removed) {
        k.violations.push_back("IoReleaseRemoveLockAndWaitEx twice");
        return;
    }
    held->second.erase(tag);
    RemoveLock->Common.Removed = TRUE;
    // With one other request active the count is 3: the initial 1, this hold and the other.
    // Subtracting 2 leaves 1, and the other release brings it to 0.
    RemoveLock->Common.IoCount -= 2;  // this request's hold and the initial bias
    k.changed.notify_all();
    // Waiting gives up the mutex, so other threads can release their holds meanwhile.
    k.changed.wait(lock, [&] { return RemoveLock->Common.IoCount == 0; });
}

VOID PoStartNextPowerIrp(PIRP Irp)
{
    kernel().Log("PoStartNextPowerIrp", nullptr, Irp);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    kernel().Log("PoCallDriver", DeviceObject, Irp);
    // Looks at the location the lower driver will receive, so the caller must have skipped or
    // filled it first. A wrong major code is recorded, but the request is still sent.
    if (IoGetNextIrpStackLocation(Irp)->MajorFunction != IRP_MJ_POWER)
        kernel().Violation("PoCallDriver with a request that is not a power request");
    return simk::CallDriverUnlogged(DeviceObject, Irp);
}

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,
                                 PHANDLE DevInstRegKey)
{
    kernel().Log("IoOpenDeviceRegistryKey", DeviceObject, nullptr, {DevInstKeyType, DesiredAccess});
    NTSTATUS status = STATUS_SUCCESS;
    if (kernel().ShouldFail("IoOpenDeviceRegistryKey", &status)) return status;
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    auto key = k.driverKeys.find(DeviceObject);
    if (key == k.driverKeys.end()) return STATUS_INVALID_DEVICE_REQUEST;  // not a physical device object
    if (DevInstKeyType != PLUGPLAY_REGKEY_DRIVER) return STATUS_INVALID_PARAMETER;
    if (key->second.state == simk::DriverKey::Absent) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (key->second.state == simk::DriverKey::Failing) return key->second.failure;
    // KEY_READ (0x20019) has this bit set and passes.
    if ((DesiredAccess & 0x0001) == 0) return STATUS_ACCESS_DENIED;  // the stand-in only reads
    HANDLE handle = reinterpret_cast<HANDLE>(k.nextKey);
    // Handles are not reused, so one that was closed is recognized as closed.
    k.nextKey += 4;
    // Maps to the device rather than to a copy of its values, so a later SetDriverKey changes what
    // an open handle reads.
    k.keys[handle] = DeviceObject;
    *DevInstRegKey = handle;
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength)
{
    kernel().Log("ZwQueryValueKey", KeyHandle, nullptr, {ULONG_PTR(KeyValueInformationClass), Length});
    NTSTATUS status = STATUS_SUCCESS;
    if (kernel().ShouldFail("ZwQueryValueKey", &status)) return status;
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    auto open = k.keys.find(KeyHandle);
    if (open == k.keys.end()) return STATUS_INVALID_HANDLE;
    if (KeyValueInformationClass != KeyValueFullInformation) return STATUS_INVALID_PARAMETER;
    const auto& values = k.driverKeys[open->second].values;
    // Length is in bytes, so 10 becomes five characters; the buffer needs no terminator.
    auto value = values.find(std::u16string(ValueName->Buffer, ValueName->Length / sizeof(WCHAR)));
    if (value == values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    const ULONG fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
    const ULONG nameLength = ValueName->Length;
    // Rounds the data up to a 4-byte boundary. The fixed part is 20 bytes, so a 10-byte name ends
    // at 30 and the data starts at 32; four bytes of data make needed 36.
    const ULONG dataOffset = (fixed + nameLength + 3) & ~3u;
    const ULONG dataLength = (ULONG)value->second.data.size();
    const ULONG needed = dataOffset + dataLength;
    *ResultLength = needed;
    // Below 20 bytes nothing is written to the buffer, but the needed size has been reported, so
    // the caller can allocate that much and ask again.
    if (Length < fixed) return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_VALUE_FULL_INFORMATION>(KeyValueInformation);
    info->TitleIndex = 0;
    info->Type = value->second.type;
    info->DataOffset = dataOffset;
    info->DataLength = dataLength;
    info->NameLength = nameLength;
    auto* bytes = static_cast<unsigned char*>(KeyValueInformation);
    // The name is cut to what fits after the fixed part.
    std::memcpy(bytes + fixed, ValueName->Buffer, std::min(nameLength, Length - fixed));
    // The header is filled in but the data is not copied. The status is negative, so NT_SUCCESS
    // treats this as a failure.
    if (Length < needed) return STATUS_BUFFER_OVERFLOW;
    if (dataLength) std::memcpy(bytes + dataOffset, value->second.data.data(), dataLength);
    return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE Handle)
{
    kernel().Log("ZwClose", Handle, nullptr);
    simk::Kernel& k = kernel();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (!k.keys.erase(Handle)) {
        k.violations.push_back("ZwClose of a handle that is not open");
        return STATUS_INVALID_HANDLE;
    }
    return STATUS_SUCCESS;
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes)
{
    if (kernel().ShouldFail("ExAllocatePool", nullptr)) {
        kernel().Log("ExAllocatePool", nullptr, nullptr, {ULONG_PTR(PoolType), NumberOfBytes});
        return nullptr;
    }
    // A request for zero bytes still gets a block of its own, which must be freed like the others.
    void* block = std::malloc(NumberOfBytes ? NumberOfBytes : 1);
    if (block) {
        std::memset(block, 0xCD, NumberOfBytes);  // pool is not zeroed
        simk::Kernel& k = kernel();
        std::lock_guard<std::mutex> lock(k.mutex);
        k.pool[block] = NumberOfBytes;
    }
    // Logged after allocation so that the entry carries the block's address; a null object in the
    // log means the allocation failed.
    kernel().Log("ExAllocatePool", block, nullptr, {ULONG_PTR(PoolType), NumberOfBytes});
    return block;
}

VOID ExFreePool(PVOID P)
{
    kernel().Log("ExFreePool", P, nullptr);
    simk::Kernel& k = kernel();
    {
        std::lock_guard<std::mutex> lock(k.mutex);
        // Removed from the table before it is freed; otherwise another thread could be given the
        // address while the old entry remained. A null pointer is not in the table and counts as a
        // violation.
        if (!k.pool.erase(P)) {
            k.violations.push_back("ExFreePool of a block that is not allocated");
            return;
        }
    }
    std::free(P);
}

// Walks from the start position by each descriptor's own length and returns the first one of the
// wanted type, or null. With a 9-byte configuration, a 9-byte interface and a 7-byte endpoint, a
// search for type 5 visits offsets 0 and 9 and returns the one at 18.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength, PVOID StartPosition,
                                             LONG DescriptorType)
{
    kernel().Log("USBD_ParseDescriptors", StartPosition, nullptr);
    auto* base = static_cast<unsigned char*>(DescriptorBuffer);
    auto* start = static_cast<unsigned char*>(StartPosition);
    if (start < base) return nullptr;
    // Offsets, not pointers: a start far past the end must not wrap.
    uintptr_t at = static_cast<uintptr_t>(start - base);
    // Ensures just the two header bytes lie inside the buffer, so the caller must check bLength
    // and the space left before reading further fields.
    while (at + sizeof(USB_COMMON_DESCRIPTOR) <= TotalLength) {
        auto* descriptor = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(base + at);
        if (descriptor->bDescriptorType == DescriptorType) return descriptor;
        // A zero length would keep the walk at the same offset for good. The type is compared
        // first, so a matching descriptor of length zero is still returned.
        if (descriptor->bLength == 0) return nullptr;
        at += descriptor->bLength;
    }
    return nullptr;
}

}  // extern "C"

// The harness: a driver object for the driver under test, and a bus driver whose physical
// device objects record what reaches the bottom of their stacks.
#include "sim/kernel/harness.h"

#include <usb.h>
#include <usbioctl.h>

#include <cstdlib>
#include <cstring>

namespace simk {

// Drives a filter driver through an in-process device stack and records what arrives at the
// bottom. The constructor resets the shared kernel state and builds two driver objects; Load runs
// the entry routine, AddPhysicalDevice creates a bottom device, and AddDevice lets the driver
// attach above it. Send builds an IRP, calls the top of the stack and reads the outcome, while
// BusDispatch copies each arriving request into this per-device state. A serial number ties a Send
// to its recorded requests. The mutex guards these fields and is released before a hook runs.
struct Harness::Bus {
    std::mutex mutex;
    std::vector<SeenRequest> seen;
    std::vector<PIRP> pending;
    std::map<const void*, size_t> setSizes;  // descriptor sets in flight and their sizes
    std::map<PIRP, uint64_t> serials;        // IRPs in flight and the Send they belong to
    uint64_t nextSerial = 1;
    NTSTATUS status = STATUS_SUCCESS;
    ULONG_PTR information = 0;
    std::function<void(const SeenRequest&)> hook;
};

namespace {

// What the I/O manager puts in every dispatch entry before DriverEntry runs.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    CompleteRequestUnlogged(irp);
    return STATUS_INVALID_DEVICE_REQUEST;
}

// Driver object and extension share one zeroed block, so a single free releases both, and the
// unload routine, AddDevice and the device list start out null.
PDRIVER_OBJECT NewDriverObject()
{
    auto* block = static_cast<unsigned char*>(std::calloc(1, sizeof(DRIVER_OBJECT) + sizeof(DRIVER_EXTENSION)));
    auto* driver = reinterpret_cast<PDRIVER_OBJECT>(block);
    driver->Type = 4;
    driver->Size = sizeof(DRIVER_OBJECT);
    driver->DriverExtension = reinterpret_cast<PDRIVER_EXTENSION>(block + sizeof(DRIVER_OBJECT));
    driver->DriverExtension->DriverObject = driver;
    for (auto& routine : driver->MajorFunction) routine = InvalidDeviceRequest;
    return driver;
}

// Reads the pointer that AddPhysicalDevice stores in the device extension, so the device must have
// been made there and must still exist.
Harness::Bus* BusOfDevice(PDEVICE_OBJECT device)
{
    return *static_cast<Harness::Bus**>(device->DeviceExtension);
}

// The bus driver's one dispatch routine: record, run the test's hook, answer.
NTSTATUS BusDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    Harness::Bus* bus = BusOfDevice(device);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    SeenRequest request{stack->MajorFunction, stack->MinorFunction, 0, stack->Parameters.Others.Argument1,
                        stack->Parameters.Others.Argument2, irp, 0, {}};
    if (stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL || stack->MajorFunction == IRP_MJ_DEVICE_CONTROL)
        request.ioControlCode = stack->Parameters.DeviceIoControl.IoControlCode;
    NTSTATUS status;
    ULONG_PTR information;
    std::function<void(const SeenRequest&)> hook;
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        // For this control code Argument1 must point to a URB, because the function code is read
        // through it.
        if (request.major == IRP_MJ_INTERNAL_DEVICE_CONTROL && request.ioControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB) {
            auto* urb = static_cast<PURB>(request.argument1);
            const void* set = urb->UrbHeader.Function == URB_FUNCTION_SELECT_CONFIGURATION
                                  ? urb->UrbSelectConfiguration.ConfigurationDescriptor
                                  : nullptr;
            // Sizes are looked up by address, so bytes are copied just for a set that
            // SelectConfiguration registered; a different pointer leaves descriptors empty. The
            // copy is made now because the buffer is freed once Send returns.
            auto known = bus->setSizes.find(set);
            if (set && known != bus->setSizes.end()) {
                auto* bytes = static_cast<const uint8_t*>(set);
                request.descriptors.assign(bytes, bytes + known->second);
            }
        }
        auto serial = bus->serials.find(irp);
        // Serials start at 1, so 0 marks an IRP that has no registered Send.
        request.serial = serial == bus->serials.end() ? 0 : serial->second;
        bus->seen.push_back(request);
        // The answer is sampled before the hook runs. A hook that calls SetLowerStatus therefore
        // changes the next request's answer, not this one's.
        status = bus->status;
        information = bus->information;
        hook = bus->hook;
    }
    // Runs unlocked because a hook may call Below or the setters, which take the same
    // non-recursive mutex.
    if (hook) hook(request);
    if (status == STATUS_PENDING) {
        // Marked before it is queued: once on the list, CompletePending in another thread may
        // complete and free the IRP.
        IoMarkIrpPending(irp);
        std::lock_guard<std::mutex> lock(bus->mutex);
        bus->pending.push_back(irp);
        return STATUS_PENDING;
    }
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    CompleteRequestUnlogged(irp);
    return status;
}

}  // namespace

// The kernel state is one per process, and resetting it frees the devices and IRPs of an earlier
// harness, so two must not be in use together.
Harness::Harness(PDRIVER_INITIALIZE entry) : entry_(entry)
{
    kernel().Reset();
    driver_ = NewDriverObject();
    busDriver_ = NewDriverObject();
    for (auto& routine : busDriver_->MajorFunction) routine = BusDispatch;
}

Harness::~Harness()
{
    // Collected before the reset, because the Bus pointers live in device extensions that the
    // reset frees.
    std::vector<Bus*> buses;
    for (PDEVICE_OBJECT pdo : pdos_) buses.push_back(BusOf(pdo));
    kernel().Reset();  // frees what is left: devices, IRPs, pool
    for (Bus* bus : buses) delete bus;
    std::free(driver_);
    std::free(busDriver_);
}

NTSTATUS Harness::Load()
{
    // The path is empty with a null buffer, so the entry routine must not read characters from it.
    UNICODE_STRING path{0, 0, nullptr};
    return entry_(driver_, &path);
}

bool Harness::Unload()
{
    if (driver_->DeviceObject) kernel().Violation("driver unloaded while it still has devices");
    if (!driver_->DriverUnload) return false;
    driver_->DriverUnload(driver_);
    return true;
}

// Returns null when device creation fails, including through a fault armed with FailCall, which
// counts this call too. The closing ClearCalls also drops the driver's earlier calls, so read
// those before adding another device.
PDEVICE_OBJECT Harness::AddPhysicalDevice(const DriverKey& key, ULONG flags, ULONG characteristics)
{
    PDEVICE_OBJECT pdo = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(busDriver_, sizeof(Bus*), nullptr, FILE_DEVICE_BUS_EXTENDER, characteristics,
                                   FALSE, &pdo)))
        return nullptr;
    *static_cast<Bus**>(pdo->DeviceExtension) = new Bus;
    // With the default flags, the 0x80 set by IoCreateDevice becomes 0x2000.
    pdo->Flags = (pdo->Flags & ~DO_DEVICE_INITIALIZING) | flags;
    kernel().SetDriverKey(pdo, key);
    pdos_.push_back(pdo);
    kernel().ClearCalls();  // the log is the driver's: leave out the bus device's creation
    return pdo;
}

NTSTATUS Harness::AddDevice(PDEVICE_OBJECT pdo)
{
    // Load must have run first, since the driver's entry routine fills in this pointer.
    return driver_->DriverExtension->AddDevice(driver_, pdo);
}

PDEVICE_OBJECT Harness::Filter(PDEVICE_OBJECT pdo)
{
    std::lock_guard<std::mutex> lock(kernel().mutex);
    return pdo->AttachedDevice;
}

Harness::Bus* Harness::BusOf(PDEVICE_OBJECT pdo)
{
    return BusOfDevice(pdo);
}

SendResult Harness::Send(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor, ULONG ioControlCode, PVOID argument1,
                         PVOID argument2)
{
    PDEVICE_OBJECT top;
    {
        // The lock covers just the walk up the stack; CallDriverUnlogged takes the same mutex
        // later, so it must be free by then.
        std::lock_guard<std::mutex> lock(kernel().mutex);
        top = pdo;
        while (top->AttachedDevice) top = top->AttachedDevice;
    }
    // The top device's StackSize gives one location per device: with one filter above the bus
    // device it is 2.
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    // With 8-byte pointers the code sits at offset 16 of the union, clear of Argument1 at 0 and
    // Argument2 at 8, so the three can be set together.
    if (ioControlCode) next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    if (argument1) next->Parameters.Others.Argument1 = argument1;
    if (argument2) next->Parameters.Others.Argument2 = argument2;
    // Plug and Play sends its requests with this status; others start at success. Information
    // is whatever drivers above left there, so a request the filter fails must get its 0.
    irp->IoStatus.Status = major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    irp->IoStatus.Information = kLeftAbove;

    Bus* bus = BusOf(pdo);
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        serial = bus->nextSerial++;
        // Registered before the call, because BusDispatch looks the serial up while the call is
        // still running.
        bus->serials[irp] = serial;
    }
    SendResult result{};
    result.serial = serial;
    result.status = CallDriverUnlogged(top, irp);
    result.completed = kernel().Completed(irp);
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        // Matched by serial rather than by IRP address, since a freed address can come back for a
        // later request.
        for (const SeenRequest& seen : bus->seen) result.reachedBelow |= seen.serial == serial;
        if (result.completed) bus->serials.erase(irp);
    }
    // An IRP that is still pending stays allocated for CompletePending to free, and the two
    // completion fields keep their initial zero.
    if (result.completed) {
        result.completionStatus = irp->IoStatus.Status;
        result.information = irp->IoStatus.Information;
        IoFreeIrp(irp);
    }
    return result;
}

SelectResult Harness::SelectConfiguration(PDEVICE_OBJECT pdo, const std::vector<uint8_t>& set)
{
    uint8_t* buffer = nullptr;
    if (!set.empty()) {
        // Allocated at exactly the set's size. An empty set allocates nothing and sends a null
        // descriptor pointer.
        buffer = static_cast<uint8_t*>(std::malloc(set.size()));
        std::memcpy(buffer, set.data(), set.size());
    }
    URB urb;
    std::memset(&urb, 0, sizeof urb);
    urb.UrbHeader.Length = sizeof(struct _URB_SELECT_CONFIGURATION);
    urb.UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb.UrbSelectConfiguration.ConfigurationDescriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(buffer);
    Bus* bus = BusOf(pdo);
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        if (buffer) bus->setSizes[buffer] = set.size();
    }
    SelectResult result;
    static_cast<SendResult&>(result) =
        Send(pdo, IRP_MJ_INTERNAL_DEVICE_CONTROL, 0, IOCTL_INTERNAL_USB_SUBMIT_URB, &urb);
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        bus->setSizes.erase(buffer);
        // Searched from the newest entry, where this request's record is expected. If nothing
        // matches, bytes stays empty.
        for (auto it = bus->seen.rbegin(); it != bus->seen.rend(); ++it) {
            if (it->serial == result.serial) {
                result.bytes = it->descriptors;
                break;
            }
        }
    }
    // The buffer and the URB end with this call even if the IRP is pending, so examine
    // result.bytes afterwards, not the recorded argument1.
    std::free(buffer);
    return result;
}

std::vector<SeenRequest> Harness::Below(PDEVICE_OBJECT pdo)
{
    Bus* bus = BusOf(pdo);
    std::lock_guard<std::mutex> lock(bus->mutex);
    return bus->seen;
}

void Harness::ClearBelow(PDEVICE_OBJECT pdo)
{
    Bus* bus = BusOf(pdo);
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->seen.clear();
}

void Harness::SetLowerStatus(PDEVICE_OBJECT pdo, NTSTATUS status, ULONG_PTR information)
{
    Bus* bus = BusOf(pdo);
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->status = status;
    bus->information = information;
}

void Harness::SetLowerHook(PDEVICE_OBJECT pdo, std::function<void(const SeenRequest&)> hook)
{
    Bus* bus = BusOf(pdo);
    std::lock_guard<std::mutex> lock(bus->mutex);
    bus->hook = std::move(hook);
}

void Harness::CompletePending(PDEVICE_OBJECT pdo)
{
    Bus* bus = BusOf(pdo);
    std::vector<PIRP> pending;
    {
        std::lock_guard<std::mutex> lock(bus->mutex);
        // Taken out in one step so that the IRPs are completed without holding the lock; requests
        // that arrive later wait for the next call.
        pending.swap(bus->pending);
    }
    for (PIRP irp : pending) {
        {
            std::lock_guard<std::mutex> lock(bus->mutex);
            // Erased before the IRP is freed: a Send in another thread could get the same address,
            // and a later erase would remove its serial.
            bus->serials.erase(irp);
        }
        irp->IoStatus.Status = STATUS_SUCCESS;
        CompleteRequestUnlogged(irp);
        IoFreeIrp(irp);
    }
}

}  // namespace simk

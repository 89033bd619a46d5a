// lentrix_testbus.sys: a test-only bus driver for Wine's kernel, never shipped. Started on a root
// device, it enumerates fake USB devices for Wine's Plug and Play to build stacks on, sends
// through a stack what a function driver sends, records what reaches the bottom and answers the
// user-mode test through its control device.
#include <ntddk.h>
#include <usb.h>
#include <usbioctl.h>

#include "testbus.h"

// Dispatch receives the requests for three kinds of device object and sorts them by the kind in
// the device extension. A control request from user mode arrives at the control device, and Send
// or RemoveWhileHeld turns it into new IRPs that SendDown passes to the top of a child's stack.
// Whatever gets through the stack ends in ChildDispatch, which records it and completes it. A
// serial number, kept in a table under the lock while the IRP is under way, ties a record to its
// sender. Children exist only after the bus device has been added and started.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace {

enum Kind : ULONG { ControlDevice = 1, BusDevice, ChildDevice };

// All three kinds of device share this layout so that Dispatch can read the kind before it knows
// what it was given. IoCreateDevice zeroes the extension, so lower stays NULL except on the bus
// device.
struct Extension {
    Kind kind;
    PDEVICE_OBJECT lower;  // the bus device's next-lower device
    ULONG index;           // a child's number
};

// The two flags are set when the matching Plug and Play request reaches the child, and removal
// does not clear them. They tell that the request has been seen, not what state the child is in
// now.
struct Child {
    PDEVICE_OBJECT device;
    BOOLEAN enumerated;
    BOOLEAN started;
};

// Links an IRP to its serial and to the length of the configuration set it carries. An irp of NULL
// marks a free slot.
struct InFlight {
    PIRP irp;
    ULONG serial;
    ULONG setLength;
};

// One bus: the harness's state is global; the records and requests in flight are guarded by the
// spin lock.
struct Bus {
    KSPIN_LOCK lock;
    PDEVICE_OBJECT control;
    PDEVICE_OBJECT fdo;
    PDEVICE_OBJECT rootPdo;
    Child children[TESTBUS_DEVICES];
    BOOLEAN started;
    // Incremented before use, so the first serial is 1 and 0 can stand for a request that SendDown
    // did not send.
    ULONG nextSerial;
    // Bounds how many requests SendDown can have under way: with all eight slots taken, the next
    // one fails with STATUS_TOO_MANY_COMMANDS.
    InFlight inFlight[8];
    TESTBUS_RECORDS records;
    BOOLEAN holdReads;
    // Both are notification events: once set they stay set, so RemoveWhileHeld has to clear them
    // before each run.
    KEVENT heldArrived;
    KEVENT releaseHeld;
};

Bus bus;

// The IRP may be gone once IoCompleteRequest returns, so the status is returned from the parameter
// and callers must not touch the IRP afterwards.
NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

void CopyBytes(void* to, const void* from, ULONG size)
{
    for (ULONG i = 0; i < size; ++i) ((UCHAR*)to)[i] = ((const UCHAR*)from)[i];
}

void ZeroBytes(void* to, ULONG size)
{
    for (ULONG i = 0; i < size; ++i) ((UCHAR*)to)[i] = 0;
}

// The caller must hold bus.lock. Passing NULL finds a free slot, because free slots hold NULL;
// this is how Track claims one.
InFlight* FindInFlight(PIRP irp)
{
    for (InFlight& entry : bus.inFlight)
        if (entry.irp == irp) return &entry;
    return NULL;
}

// What arrived at the bottom, with the select-configuration set as it was on arrival.
void Record(ULONG index, PIRP irp, PIO_STACK_LOCATION stack)
{
    KIRQL irql;
    KeAcquireSpinLock(&bus.lock, &irql);
    // A full table keeps the oldest records and only counts later arrivals. SerialBelow and
    // RemoveBelow search these records alone, so a dropped arrival is not found by them.
    if (bus.records.Count == TESTBUS_MAX_RECORDS) {
        ++bus.records.Dropped;
        KeReleaseSpinLock(&bus.lock, irql);
        return;
    }
    TESTBUS_RECORD& r = bus.records.Records[bus.records.Count++];
    // The slot may hold an older record, since clearing resets only the counts.
    ZeroBytes(&r, sizeof r);
    r.Device = (UCHAR)index;
    r.Major = stack->MajorFunction;
    r.Minor = stack->MinorFunction;
    r.Argument1 = (ULONG64)stack->Parameters.Others.Argument1;
    r.Argument2 = (ULONG64)stack->Parameters.Others.Argument2;
    // Requests sent by others, such as Wine's own Plug and Play, are not in the table and get
    // serial 0.
    InFlight* sent = FindInFlight(irp);
    r.Serial = sent ? sent->serial : 0;
    r.StatusAtArrival = irp->IoStatus.Status;
    r.InformationAtArrival = irp->IoStatus.Information;
    // Together these show how the drivers above passed the request on. With one filter the IRP has
    // two locations and reaches the filter at location 2. If the filter copies its location down,
    // the bottom sees 1; if it skips its location, the bottom sees 2 again.
    r.StackCount = irp->StackCount;
    r.CurrentLocation = irp->CurrentLocation;
    // The parameters are a union, so the control code means something only for these two major
    // functions.
    if (stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL || stack->MajorFunction == IRP_MJ_DEVICE_CONTROL)
        r.IoControlCode = stack->Parameters.DeviceIoControl.IoControlCode;
    // Only the harness's own URBs are read: it knows their shape and their set's length.
    if (sent && stack->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL &&
        r.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB && stack->Parameters.Others.Argument1) {
        PURB urb = (PURB)stack->Parameters.Others.Argument1;
        r.UrbFunction = urb->UrbHeader.Function;
        PVOID set = urb->UrbSelectConfiguration.ConfigurationDescriptor;
        // A URB sent without a set has a NULL descriptor here, and the record's SetLength stays 0.
        if (r.UrbFunction == URB_FUNCTION_SELECT_CONFIGURATION && set && sent->setLength <= TESTBUS_MAX_SET) {
            r.SetLength = sent->setLength;
            // Copied at once, because the sender's buffer may change later. The spin lock raises
            // the IRQL to DISPATCH_LEVEL, so the set must be in nonpaged memory, which is why Send
            // allocates it there.
            CopyBytes(r.Set, set, sent->setLength);
        }
    }
    KeReleaseSpinLock(&bus.lock, irql);
}

// A multi-string (or a string when the list has one entry) in pool, as Plug and Play frees it.
PWCHAR PoolString(const WCHAR* text, ULONG chars)
{
    // The count must include the terminating nulls, as nothing is added here. Paged pool requires
    // the caller to run below DISPATCH_LEVEL.
    PWCHAR copy = (PWCHAR)ExAllocatePool(PagedPool, chars * sizeof(WCHAR));
    if (copy) CopyBytes(copy, text, chars * sizeof(WCHAR));
    return copy;
}

// Works on arrays only, not on pointers, and counts the closing null: L"LENTRIX#" gives 9.
#define CHARS(s) (sizeof(s) / sizeof(WCHAR))

// Replaces every '#' of the template with the child's digit.
PWCHAR ChildString(const WCHAR* text, ULONG chars, ULONG index)
{
    PWCHAR copy = PoolString(text, chars);
    // The loop goes by count and so passes the nulls inside a multi-string. Index 1 turns PID_7A1#
    // into PID_7A11; one digit replaces one character, so the index must stay below 10.
    if (copy)
        for (ULONG i = 0; i < chars; ++i)
            if (copy[i] == L'#') copy[i] = (WCHAR)(L'0' + index);
    return copy;
}

// Wine's Plug and Play drops a device whose compatible-ID query fails: it gets an empty list.
NTSTATUS ChildQueryId(Child& child, ULONG index, PIRP irp, PIO_STACK_LOCATION stack)
{
    static const WCHAR deviceId[] = L"USB\\VID_1209&PID_7A1#";
    static const WCHAR instanceId[] = L"LENTRIX#";
    // The explicit null at the end and the literal's own null together close the multi-string. The
    // more specific ID, with the revision, comes first.
    static const WCHAR hardwareIds[] = L"USB\\VID_1209&PID_7A1#&REV_0100\0USB\\VID_1209&PID_7A1#\0";
    PWCHAR id = NULL;
    switch (stack->Parameters.QueryId.IdType) {
    case BusQueryDeviceID: id = ChildString(deviceId, CHARS(deviceId), index); break;
    case BusQueryInstanceID: id = ChildString(instanceId, CHARS(instanceId), index); break;
    case BusQueryHardwareIDs: id = ChildString(hardwareIds, CHARS(hardwareIds), index); break;
    case BusQueryCompatibleIDs:
        id = PoolString(L"", 1);
        child.enumerated = TRUE;
        break;
    // A bus driver completes a query it does not handle with the status it came with, so the
    // values are handed back unchanged.
    default: return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
    if (!id) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    return Complete(irp, STATUS_SUCCESS, (ULONG_PTR)id);
}

// The child is the bottom of its stack, so every branch completes the request and none forwards
// it. TESTBUS_BELOW_INFORMATION in the result shows that the answer came from here and is not the
// value SendDown put in at the top.
NTSTATUS ChildPnp(Child& child, ULONG index, PIRP irp, PIO_STACK_LOCATION stack)
{
    switch (stack->MinorFunction) {
    case IRP_MN_QUERY_ID:
        return ChildQueryId(child, index, irp, stack);
    case IRP_MN_QUERY_DEVICE_TEXT: {
        static const WCHAR text[] = L"lentrix test device";
        if (stack->Parameters.QueryDeviceText.DeviceTextType != DeviceTextDescription)
            return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
        PWCHAR copy = PoolString(text, CHARS(text));
        return copy ? Complete(irp, STATUS_SUCCESS, (ULONG_PTR)copy) : Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS: {
        if (stack->Parameters.QueryDeviceRelations.Type != TargetDeviceRelation)
            return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
        // DEVICE_RELATIONS already has room for one object, which is all this relation reports.
        PDEVICE_RELATIONS relations = (PDEVICE_RELATIONS)ExAllocatePool(PagedPool, sizeof(DEVICE_RELATIONS));
        if (!relations) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        relations->Count = 1;
        relations->Objects[0] = child.device;
        // The reference goes with the list: whoever receives the relations drops it and frees the
        // memory.
        ObReferenceObject(child.device);
        return Complete(irp, STATUS_SUCCESS, (ULONG_PTR)relations);
    }
    case IRP_MN_START_DEVICE:
        child.started = TRUE;
        return Complete(irp, STATUS_SUCCESS, TESTBUS_BELOW_INFORMATION);
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_QUERY_CAPABILITIES:
    case IRP_MN_REMOVE_DEVICE:
        // The device stays for the next stack: only the bus's own removal deletes it.
        return Complete(irp, STATUS_SUCCESS, TESTBUS_BELOW_INFORMATION);
    default:
        return Complete(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
}

NTSTATUS ChildDispatch(ULONG index, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Must come before the request is handled, since completing it can free the IRP and the stack
    // location with it.
    Record(index, irp, stack);
    switch (stack->MajorFunction) {
    case IRP_MJ_PNP:
        return ChildPnp(bus.children[index], index, irp, stack);
    case IRP_MJ_POWER:
        // Must be called while this driver still owns the stack location, so before the
        // completion.
        PoStartNextPowerIrp(irp);
        return Complete(irp, STATUS_SUCCESS, TESTBUS_BELOW_INFORMATION);
    case IRP_MJ_READ:
        if (bus.holdReads) {
            // Held in the sender's thread, so the filter's hold on its remove lock stays taken.
            KeSetEvent(&bus.heldArrived, IO_NO_INCREMENT, FALSE);
            // There is no timeout: the thread stays here until RemoveWhileHeld sets releaseHeld,
            // so each path there that turned holdReads on must reach that line.
            KeWaitForSingleObject(&bus.releaseHeld, Executive, KernelMode, FALSE, NULL);
        }
        return Complete(irp, STATUS_SUCCESS, TESTBUS_BELOW_INFORMATION);
    default:
        return Complete(irp, STATUS_SUCCESS, TESTBUS_BELOW_INFORMATION);
    }
}

// STATUS_MORE_PROCESSING_REQUIRED stops the completion here and leaves the IRP with the one who
// sent it. ForwardAndWait can then complete it a second time, and SendDown can read its result and
// free it. The IRP is not touched after the event is set.
NTSTATUS SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context)
{
    KeSetEvent((PKEVENT)context, IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Passes the request down and takes it back, so the caller must complete it again. The event can
// live on this stack because the function does not return before the completion routine has run:
// either the lower driver finished at once or the wait has no time limit.
NTSTATUS ForwardAndWait(PDEVICE_OBJECT lower, PIRP irp)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
    if (IoCallDriver(lower, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    return irp->IoStatus.Status;
}

// Children that already exist are kept, so a repeated start adds only what is lacking. After a
// failure the children made so far stay in the table for DeleteChildren.
NTSTATUS CreateChildren(PDRIVER_OBJECT driver)
{
    for (ULONG i = 0; i < TESTBUS_DEVICES; ++i) {
        if (bus.children[i].device) continue;
        PDEVICE_OBJECT child = NULL;
        NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), NULL, FILE_DEVICE_UNKNOWN,
                                         FILE_AUTOGENERATED_DEVICE_NAME | FILE_DEVICE_SECURE_OPEN, FALSE, &child);
        if (!NT_SUCCESS(status)) return status;
        Extension* ext = (Extension*)child->DeviceExtension;
        ext->kind = ChildDevice;
        ext->index = i;
        // Flags the filter must copy and one it must not; Wine's IoCreateDevice keeps no
        // characteristics, so they are set here for the filter to copy.
        child->Flags |= DO_POWER_PAGABLE | DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_INRUSH;
        child->Characteristics = FILE_DEVICE_SECURE_OPEN | FILE_REMOVABLE_MEDIA;
        // Cleared last, when the extension and flags are complete. The system clears this flag
        // itself only for devices created in DriverEntry. The child enters the table after that,
        // so a device found there is ready for use.
        child->Flags &= ~DO_DEVICE_INITIALIZING;
        bus.children[i].device = child;
    }
    return STATUS_SUCCESS;
}

// A child with a device still attached is left alone and keeps its slot. Unload calls this again,
// and a later CreateChildren reuses such a child.
void DeleteChildren()
{
    for (Child& child : bus.children) {
        if (child.device && !child.device->AttachedDevice) {
            IoDeleteDevice(child.device);
            child.device = NULL;
        }
    }
}

// The bus device is the function driver on the root device. It acts after the drivers below on
// start, adds its children to the relations on their way down, and takes itself apart on removal.
NTSTATUS BusPnp(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* ext = (Extension*)device->DeviceExtension;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        // The device below must be started before the bus uses it. The IRP comes back unfinished,
        // so this case ends with Complete.
        NTSTATUS status = ForwardAndWait(ext->lower, irp);
        if (NT_SUCCESS(status)) status = CreateChildren(device->DriverObject);
        if (NT_SUCCESS(status)) {
            bus.started = TRUE;
            // Makes Plug and Play ask for the bus relations, so the children must exist by now.
            // The call takes the physical device object, not the bus's own device.
            IoInvalidateDeviceRelations(bus.rootPdo, BusRelations);
        }
        return Complete(irp, status, 0);
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        // Before the first start there are no children, and the query goes down unchanged.
        if (stack->Parameters.QueryDeviceRelations.Type == BusRelations && bus.children[0].device) {
            // The structure holds one pointer already, so only the rest are added: three children
            // would need two more.
            ULONG size = sizeof(DEVICE_RELATIONS) + (TESTBUS_DEVICES - 1) * sizeof(PDEVICE_OBJECT);
            PDEVICE_RELATIONS relations = (PDEVICE_RELATIONS)ExAllocatePool(PagedPool, size);
            if (!relations) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
            relations->Count = 0;
            for (Child& child : bus.children) {
                if (!child.device) continue;
                relations->Objects[relations->Count++] = child.device;
                // One reference for each object in the list, to be dropped by the receiver.
                ObReferenceObject(child.device);
            }
            // The answer is only stored here; the request still goes down, and the lower driver
            // completes it.
            irp->IoStatus.Status = STATUS_SUCCESS;
            irp->IoStatus.Information = (ULONG_PTR)relations;
        }
        break;
    case IRP_MN_REMOVE_DEVICE: {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        // The lower driver completes the IRP, so from here on only the device objects may be used,
        // not the IRP.
        NTSTATUS status = IoCallDriver(ext->lower, irp);
        DeleteChildren();
        // The bus device must leave the stack before it is deleted, and its deletion comes last
        // because ext lives inside it.
        IoDetachDevice(ext->lower);
        // Lets BusAddDevice accept a root device again.
        bus.fdo = NULL;
        bus.started = FALSE;
        IoDeleteDevice(device);
        return status;
    }
    default:
        break;
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

NTSTATUS BusAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    // All state is in one global bus, so a second root device is refused while the first is
    // attached.
    if (bus.fdo) return STATUS_DEVICE_ALREADY_ATTACHED;
    PDEVICE_OBJECT fdo = NULL;
    NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), NULL, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) return status;
    Extension* ext = (Extension*)fdo->DeviceExtension;
    ext->kind = BusDevice;
    // Returns the device that was on top until now, which need not be pdo. Requests are passed to
    // this one so that no driver in between is left out.
    ext->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
    if (!ext->lower) {
        IoDeleteDevice(fdo);
        return STATUS_NO_SUCH_DEVICE;
    }
    bus.fdo = fdo;
    bus.rootPdo = pdo;
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// ---- The function driver's side: requests sent to the top of a child's stack.

struct Sent {
    // What the top driver's dispatch routine returned. It is kept apart from completionStatus, the
    // status in the IRP when it completed, since the two can differ.
    NTSTATUS status;
    // When FALSE, completionStatus and information were never filled in and are still 0.
    BOOLEAN completed;
    NTSTATUS completionStatus;
    ULONG_PTR information;
    BOOLEAN reachedBelow;
    ULONG serial;
    PVOID argument1;  // as the stack location held them when sent
    PVOID argument2;
};

// Finds the serial only among records made since the last clear.
BOOLEAN SerialBelow(ULONG serial)
{
    KIRQL irql;
    BOOLEAN found = FALSE;
    KeAcquireSpinLock(&bus.lock, &irql);
    for (ULONG i = 0; i < bus.records.Count; ++i) found |= bus.records.Records[i].Serial == serial;
    KeReleaseSpinLock(&bus.lock, irql);
    return found;
}

// Must be called before the IRP is sent, or Record would not recognise it. Finding and filling the
// slot under one hold of the lock keeps two senders from taking the same one.
BOOLEAN Track(PIRP irp, ULONG serial, ULONG setLength)
{
    KIRQL irql;
    KeAcquireSpinLock(&bus.lock, &irql);
    InFlight* slot = FindInFlight(NULL);
    if (slot) {
        slot->irp = irp;
        slot->serial = serial;
        slot->setLength = setLength;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    return slot != NULL;
}

void Untrack(PIRP irp)
{
    KIRQL irql;
    KeAcquireSpinLock(&bus.lock, &irql);
    InFlight* slot = FindInFlight(irp);
    if (slot) slot->irp = NULL;
    KeReleaseSpinLock(&bus.lock, irql);
}

// One request from above: a fresh IRP, the sender's completion routine, freed by the sender.
Sent SendDown(PDEVICE_OBJECT child, UCHAR major, UCHAR minor, ULONG ioControlCode, PVOID argument1, PVOID argument2,
              ULONG setLength)
{
    Sent result = {};
    result.serial = (ULONG)InterlockedIncrement((LONG*)&bus.nextSerial);
    // Returns the top of the stack, or the child itself if nothing is attached. The reference
    // keeps the device object in place while the request runs, even if that request removes it,
    // and each way out must drop it.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(child);
    // One location for each driver in the stack and none for the sender, which is why the fields
    // are written through the next location.
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) {
        ObDereferenceObject(top);
        result.status = STATUS_INSUFFICIENT_RESOURCES;
        return result;
    }
    // Plug and Play requests start out as not supported; the others as success. Information is
    // what drivers above left there, so a request the filter fails must get its 0.
    irp->IoStatus.Status = major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
    irp->IoStatus.Information = TESTBUS_LEFT_ABOVE;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = major;
    next->MinorFunction = minor;
    next->Parameters.Others.Argument1 = argument1;
    next->Parameters.Others.Argument2 = argument2;
    if (major == IRP_MJ_INTERNAL_DEVICE_CONTROL || major == IRP_MJ_DEVICE_CONTROL)
        next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    // The power parameters overlay the generic ones: Type shares its place with Argument2. With
    // the marker 0x1234 from Send, Argument2 reads as 1, the value of DevicePowerState, after
    // this.
    if (major == IRP_MJ_POWER && (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER)) {
        next->Parameters.Power.Type = DevicePowerState;
        next->Parameters.Power.State.DeviceState = PowerDeviceD0;
    }
    // Read back rather than taken from the parameters, so that what was overlaid above is included
    // and can be compared with the record from the bottom.
    result.argument1 = next->Parameters.Others.Argument1;
    result.argument2 = next->Parameters.Others.Argument2;
    // In pool, not on this stack: a request completed after this returns still signals it.
    PKEVENT done = (PKEVENT)ExAllocatePool(NonPagedPool, sizeof(KEVENT));
    if (!done || !Track(irp, result.serial, setLength)) {
        if (done) ExFreePool(done);
        IoFreeIrp(irp);
        ObDereferenceObject(top);
        result.status = done ? STATUS_TOO_MANY_COMMANDS : STATUS_INSUFFICIENT_RESOURCES;
        return result;
    }
    KeInitializeEvent(done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, SignalCompletion, done, TRUE, TRUE, TRUE);
    // Power requests have their own call; the rest go through IoCallDriver. For a held read this
    // call itself blocks until the read is released.
    result.status = major == IRP_MJ_POWER ? PoCallDriver(top, irp) : IoCallDriver(top, irp);
    // A timeout of 0 only looks at the event without waiting: a request still pending counts as
    // not completed.
    LARGE_INTEGER none;
    none.QuadPart = 0;
    result.completed = KeWaitForSingleObject(done, Executive, KernelMode, FALSE, &none) == STATUS_SUCCESS;
    if (result.completed) {
        result.completionStatus = irp->IoStatus.Status;
        result.information = irp->IoStatus.Information;
    }
    // Must precede IoFreeIrp: a new IRP could get the same address and be taken for this one.
    Untrack(irp);
    // The bottom device never pends, so a request not completed by now is lost: keep it and
    // the event its completion routine will signal.
    if (result.completed) {
        IoFreeIrp(irp);
        ExFreePool(done);
    }
    ObDereferenceObject(top);
    result.reachedBelow = SerialBelow(result.serial);
    return result;
}

// Inputs that name a child start with its number. NULL covers an input too short, a number out of
// range and a child not yet created.
PDEVICE_OBJECT ChildAt(PIRP irp, PIO_STACK_LOCATION stack)
{
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(ULONG)) return NULL;
    ULONG index = *(ULONG*)irp->AssociatedIrp.SystemBuffer;
    return index < TESTBUS_DEVICES ? bus.children[index].device : NULL;
}

NTSTATUS Send(PIRP irp, PIO_STACK_LOCATION stack)
{
    if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(TESTBUS_SEND_IN) ||
        stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(TESTBUS_SEND_OUT))
        return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    PDEVICE_OBJECT child = ChildAt(irp, stack);
    if (!child) return Complete(irp, STATUS_NO_SUCH_DEVICE, 0);
    // Input and output share the system buffer, so the input needs a copy that outlives writing
    // the result. It is nonpaged because Record reads the set under the spin lock.
    TESTBUS_SEND_IN* in = (TESTBUS_SEND_IN*)ExAllocatePool(NonPagedPool, sizeof(TESTBUS_SEND_IN));
    PURB urb = (PURB)ExAllocatePool(NonPagedPool, sizeof(URB));
    if (!in || !urb) {
        if (in) ExFreePool(in);
        if (urb) ExFreePool(urb);
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    CopyBytes(in, irp->AssociatedIrp.SystemBuffer, sizeof *in);
    // Record copies a set only up to this length, so a longer one is cut here.
    if (in->SetLength > TESTBUS_MAX_SET) in->SetLength = TESTBUS_MAX_SET;
    ZeroBytes(urb, sizeof(URB));
    PVOID argument1 = NULL;
    if (in->Kind == TESTBUS_URB || in->Kind == TESTBUS_URB_NO_SET) {
        // The length is that of a select-configuration request whatever function the test asks
        // for. The buffer is a whole zeroed URB, so without a set the descriptor stays NULL.
        urb->UrbHeader.Length = sizeof(struct _URB_SELECT_CONFIGURATION);
        urb->UrbHeader.Function = (USHORT)in->UrbFunction;
        if (in->Kind == TESTBUS_URB)
            urb->UrbSelectConfiguration.ConfigurationDescriptor = (PUSB_CONFIGURATION_DESCRIPTOR)in->Set;
        argument1 = urb;
    }
    PVOID marker = (PVOID)(ULONG_PTR)0x1234;
    // Record learns the set's length only from this argument, and gets 0 when no set is sent.
    Sent sent = SendDown(child, in->Major, in->Minor, in->IoControlCode, argument1, marker,
                         in->Kind == TESTBUS_URB ? in->SetLength : 0);
    TESTBUS_SEND_OUT* out = (TESTBUS_SEND_OUT*)irp->AssociatedIrp.SystemBuffer;
    ZeroBytes(out, sizeof *out);
    out->Status = sent.status;
    out->Completed = sent.completed;
    out->CompletionStatus = sent.completionStatus;
    out->Information = sent.information;
    out->ReachedBelow = sent.reachedBelow;
    out->Serial = sent.serial;
    out->Argument1 = (ULONG64)sent.argument1;
    out->Argument2 = (ULONG64)sent.argument2;
    // The URB pointed straight at in->Set, so changes made in place by the stack show here. The
    // whole buffer is copied, not just SetLength bytes, so writes past the set's end show as well.
    CopyBytes(out->SetAfter, in->Set, TESTBUS_MAX_SET);
    ExFreePool(urb);
    ExFreePool(in);
    // Success means only that the request could be tried; its own outcome is in the output.
    return Complete(irp, STATUS_SUCCESS, sizeof *out);
}

// Carries the arguments to the thread and the result back, so the block must live until done is
// set.
struct Sender {
    PDEVICE_OBJECT child;
    UCHAR major;
    UCHAR minor;
    KEVENT done;
    Sent result;
};

VOID SenderThread(PVOID context)
{
    Sender* sender = (Sender*)context;
    sender->result = SendDown(sender->child, sender->major, sender->minor, 0, NULL, NULL, 0);
    // Set after the result is stored, and the thread does not use the block again, so a waiter may
    // then read the result and free it.
    KeSetEvent(&sender->done, IO_NO_INCREMENT, FALSE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

// On FALSE no thread exists and done will never be set, so the caller must not wait for it.
BOOLEAN StartSender(Sender* sender, PDEVICE_OBJECT child, UCHAR major, UCHAR minor)
{
    sender->child = child;
    sender->major = major;
    sender->minor = minor;
    KeInitializeEvent(&sender->done, NotificationEvent, FALSE);
    HANDLE thread = NULL;
    if (!NT_SUCCESS(PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, NULL, NULL, NULL, SenderThread, sender)))
        return FALSE;
    // Closing the handle does not end the thread; its end is learned through sender->done.
    ZwClose(thread);
    return TRUE;
}

BOOLEAN WaitFor(PKEVENT event, LONG milliseconds)
{
    LARGE_INTEGER timeout;
    // A negative timeout is relative, in units of 100 nanoseconds: 10000 ms gives -100000000, or
    // ten seconds.
    timeout.QuadPart = -10000LL * milliseconds;
    return KeWaitForSingleObject(event, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
}

void Sleep(LONG milliseconds)
{
    LARGE_INTEGER interval;
    interval.QuadPart = -10000LL * milliseconds;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

// A remove request of the harness's own reached the child's bottom.
BOOLEAN RemoveBelow(PDEVICE_OBJECT child)
{
    UCHAR index = (UCHAR)((Extension*)child->DeviceExtension)->index;
    KIRQL irql;
    BOOLEAN found = FALSE;
    KeAcquireSpinLock(&bus.lock, &irql);
    for (ULONG i = 0; i < bus.records.Count; ++i) {
        const TESTBUS_RECORD& r = bus.records.Records[i];
        // The serial test leaves out removals that Wine's own Plug and Play sent. A record from an
        // earlier run matches too until the records are cleared.
        found |= r.Serial != 0 && r.Device == index && r.Major == IRP_MJ_PNP && r.Minor == IRP_MN_REMOVE_DEVICE;
    }
    KeReleaseSpinLock(&bus.lock, irql);
    return found;
}

// Counting before and after a removal shows whether the filter's device object was deleted: from 3
// to 2, for instance.
ULONG CountDevices(PDRIVER_OBJECT driver)
{
    ULONG count = 0;
    for (PDEVICE_OBJECT device = driver->DeviceObject; device; device = device->NextDevice) ++count;
    return count;
}

// A read held at the bottom keeps the filter's remove-lock hold; the remove request must wait
// for it, and every request meanwhile must be failed by the filter without reaching the bottom.
NTSTATUS RemoveWhileHeld(PIRP irp, PIO_STACK_LOCATION stack)
{
    if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(TESTBUS_REMOVAL_OUT))
        return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
    PDEVICE_OBJECT child = ChildAt(irp, stack);
    PDEVICE_OBJECT filter = child ? child->AttachedDevice : NULL;
    if (!filter) return Complete(irp, STATUS_NO_SUCH_DEVICE, 0);
    PDRIVER_OBJECT driver = filter->DriverObject;
    // The filter's device may be deleted during the test, but its driver object is needed
    // afterwards for the second count.
    ObReferenceObject(driver);
    // In pool, because a thread that misses the time limits below goes on using its block after
    // this function returns.
    Sender* senders = (Sender*)ExAllocatePool(NonPagedPool, 2 * sizeof(Sender));
    if (!senders) {
        ObDereferenceObject(driver);
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
    }
    Sender& read = senders[0];
    Sender& remove = senders[1];
    TESTBUS_REMOVAL_OUT out = {};
    out.DriverDevicesBefore = CountDevices(driver);

    // Signals left from an earlier run would let the new read through at once, so both events are
    // cleared before reads are held.
    KeClearEvent(&bus.heldArrived);
    KeClearEvent(&bus.releaseHeld);
    bus.holdReads = TRUE;
    BOOLEAN reading = StartSender(&read, child, IRP_MJ_READ, 0);
    if (reading) out.HeldArrived = WaitFor(&bus.heldArrived, 10000);
    // The removal starts only once the read is known to be at the bottom, so that the filter holds
    // its lock when the removal comes.
    BOOLEAN removing = out.HeldArrived && StartSender(&remove, child, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    if (removing) {
        // The filter's extension starts with the lower device, then its remove lock.
        volatile BOOLEAN* removed = (volatile BOOLEAN*)((PUCHAR)filter->DeviceExtension + sizeof(PVOID));
        // Polls about once a millisecond, up to 5000 times; volatile makes each pass read the flag
        // anew.
        for (int i = 0; i < 5000 && !*removed; ++i) Sleep(1);
        out.LockMarkedRemoved = *removed;
        Sleep(100);  // time enough for a remove request that does not wait to get below
        // Sampled while the read is still held, so TRUE means that the removal did not wait for
        // it.
        out.RemoveBelowWhileHeld = RemoveBelow(child);
        if (out.LockMarkedRemoved) {
            // One request each for create, internal control, power and Plug and Play. None is a
            // read, so the bottom would not hold one that did get through, and this thread can
            // send them itself.
            static const UCHAR late[4][2] = {{IRP_MJ_CREATE, 0},
                                             {IRP_MJ_INTERNAL_DEVICE_CONTROL, 0},
                                             {IRP_MJ_POWER, IRP_MN_SET_POWER},
                                             {IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES}};
            for (int i = 0; i < 4; ++i) {
                Sent sent = SendDown(child, late[i][0], late[i][1], 0, NULL, NULL, 0);
                TESTBUS_LATE& l = out.Late[i];
                l.Major = late[i][0];
                l.Minor = late[i][1];
                l.Status = sent.status;
                l.Completed = sent.completed;
                l.CompletionStatus = sent.completionStatus;
                l.Information = sent.information;
                l.ReachedBelow = sent.reachedBelow;
            }
        }
    }
    // Turned off before the release, so that a later read passes straight through. This runs even
    // if the removal never started, because the read must be let go.
    bus.holdReads = FALSE;
    KeSetEvent(&bus.releaseHeld, IO_NO_INCREMENT, FALSE);
    // The read is waited for first, as a removal that waits for the lock can finish only after it.
    BOOLEAN readDone = reading ? WaitFor(&read.done, 10000) : FALSE;
    BOOLEAN removeDone = removing ? WaitFor(&remove.done, 10000) : FALSE;
    out.Finished = out.HeldArrived && readDone && removeDone;
    if (readDone) out.HeldStatus = read.result.status;
    if (removeDone) {
        out.RemoveStatus = remove.result.status;
        out.RemoveReachedBelow = remove.result.reachedBelow;
    }
    // FALSE once the filter has detached from the child.
    out.AttachedAfter = child->AttachedDevice != NULL;
    out.DriverDevicesAfter = CountDevices(driver);
    ObDereferenceObject(driver);
    // A sender still running owns its block: leak it rather than free it under the thread.
    if ((!reading || readDone) && (!removing || removeDone)) ExFreePool(senders);
    *(TESTBUS_REMOVAL_OUT*)irp->AssociatedIrp.SystemBuffer = out;
    return Complete(irp, STATUS_SUCCESS, sizeof out);
}

void NameOf(PDRIVER_OBJECT driver, WCHAR* name, ULONG chars)
{
    ULONG n = driver->DriverName.Length / sizeof(WCHAR);
    // The length is in bytes and the source need not end with a null, so one character is kept
    // free for it: a buffer of 64 takes at most 63.
    if (n > chars - 1) n = chars - 1;
    CopyBytes(name, driver->DriverName.Buffer, n * sizeof(WCHAR));
    name[n] = 0;
}

NTSTATUS ControlDispatch(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
        return Complete(irp, STATUS_SUCCESS, 0);
    case IRP_MJ_DEVICE_CONTROL:
        break;
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
    ULONG outLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
    PVOID buffer = irp->AssociatedIrp.SystemBuffer;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_TESTBUS_SEND:
        return Send(irp, stack);
    case IOCTL_TESTBUS_RECORDS: {
        if (outLength < sizeof(TESTBUS_RECORDS)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        KIRQL irql;
        // Copying under the lock keeps the count in step with the entries.
        KeAcquireSpinLock(&bus.lock, &irql);
        CopyBytes(buffer, &bus.records, sizeof(TESTBUS_RECORDS));
        KeReleaseSpinLock(&bus.lock, irql);
        return Complete(irp, STATUS_SUCCESS, sizeof(TESTBUS_RECORDS));
    }
    case IOCTL_TESTBUS_CLEAR: {
        KIRQL irql;
        KeAcquireSpinLock(&bus.lock, &irql);
        // Only the counts are reset: Record zeroes a slot when it fills it again. Serials go on
        // counting, so an old serial cannot match a new record.
        bus.records.Count = 0;
        bus.records.Dropped = 0;
        KeReleaseSpinLock(&bus.lock, irql);
        return Complete(irp, STATUS_SUCCESS, 0);
    }
    case IOCTL_TESTBUS_REMOVE_WHILE_HELD:
        return RemoveWhileHeld(irp, stack);
    case IOCTL_TESTBUS_STATE: {
        if (outLength < sizeof(TESTBUS_STATE_OUT)) return Complete(irp, STATUS_BUFFER_TOO_SMALL, 0);
        TESTBUS_STATE_OUT* state = (TESTBUS_STATE_OUT*)buffer;
        ZeroBytes(state, sizeof *state);
        state->BusStarted = bus.started;
        for (ULONG i = 0; i < TESTBUS_DEVICES; ++i) {
            const Child& child = bus.children[i];
            TESTBUS_DEVICE_STATE& d = state->Devices[i];
            d.Created = child.device != NULL;
            d.Enumerated = child.enumerated;
            d.Started = child.started;
            // The device directly on the child. Its flags and characteristics are reported beside
            // the child's own, so the test can see what was copied.
            PDEVICE_OBJECT above = child.device ? child.device->AttachedDevice : NULL;
            d.Attached = above != NULL;
            if (above) {
                NameOf(above->DriverObject, d.DriverAbove, 64);
                d.AboveType = above->DeviceType;
                d.AboveFlags = above->Flags;
                d.AboveCharacteristics = above->Characteristics;
                d.AboveStackSize = above->StackSize;
            }
            if (child.device) {
                d.Flags = child.device->Flags;
                d.Characteristics = child.device->Characteristics;
                d.StackSize = child.device->StackSize;
            }
        }
        return Complete(irp, STATUS_SUCCESS, sizeof *state);
    }
    default:
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    }
}

// Control and child requests end in this driver. What remains belongs to the bus device, which
// handles Plug and Play and hands the rest to the next-lower device.
NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    Extension* ext = (Extension*)device->DeviceExtension;
    switch (ext->kind) {
    case ControlDevice:
        return ControlDispatch(irp);
    case ChildDevice:
        return ChildDispatch(ext->index, irp);
    default:
        break;
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_PNP) return BusPnp(device, irp);
    if (stack->MajorFunction == IRP_MJ_POWER) {
        // Must come before the stack location is given up by the skip.
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(ext->lower, irp);
    }
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(ext->lower, irp);
}

// The link goes first, so that no new handle can be opened by that name. DeleteChildren gets
// another chance at children that were still attached to when the bus was removed.
VOID Unload(PDRIVER_OBJECT)
{
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, LENTRIX_TESTBUS_LINK);
    IoDeleteSymbolicLink(&link);
    DeleteChildren();
    if (bus.control) IoDeleteDevice(bus.control);
}

}  // namespace

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    UNREFERENCED_PARAMETER(RegistryPath);
    // Must come first, since it would wipe the lock and events set up below. It also marks every
    // in-flight slot as free.
    ZeroBytes(&bus, sizeof bus);
    KeInitializeSpinLock(&bus.lock);
    KeInitializeEvent(&bus.heldArrived, NotificationEvent, FALSE);
    KeInitializeEvent(&bus.releaseHeld, NotificationEvent, FALSE);
    UNICODE_STRING name, link;
    RtlInitUnicodeString(&name, LENTRIX_TESTBUS_DEVICE);
    RtlInitUnicodeString(&link, LENTRIX_TESTBUS_LINK);
    NTSTATUS status = IoCreateDevice(DriverObject, sizeof(Extension), &name, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                     &bus.control);
    if (!NT_SUCCESS(status)) return status;
    ((Extension*)bus.control->DeviceExtension)->kind = ControlDevice;
    bus.control->Flags |= DO_BUFFERED_IO;
    status = IoCreateSymbolicLink(&link, &name);
    // Unload is not called for a driver whose entry point fails, so the control device has to be
    // deleted here.
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(bus.control);
        return status;
    }
    bus.control->Flags &= ~DO_DEVICE_INITIALIZING;
    // The constant is the last valid index, not the number of entries, hence the <=. Every major
    // function gets a handler, so the bus device can forward those it does not know.
    for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) DriverObject->MajorFunction[i] = Dispatch;
    DriverObject->DriverExtension->AddDevice = BusAddDevice;
    DriverObject->DriverUnload = Unload;
    return STATUS_SUCCESS;
}

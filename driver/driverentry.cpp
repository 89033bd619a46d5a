// lentrix.sys: a lower filter that sets the bInterval of every interrupt endpoint in a USB
// select-configuration request to the device's registry override, and passes all else down.
#include <ntddk.h>
#include <usb.h>
// Some kits declare the USB library routines without C linkage.
extern "C" {
#include <usbdlib.h>
}
#include <usbioctl.h>

// Per-device state, made by FilterAddDevice and used by each dispatch routine. A request takes the
// remove lock first; the select-configuration path may then rewrite descriptors with RateOverride,
// and the request goes on to LowerDevice. The memory belongs to the filter's device object, so
// nothing here may be touched once DetachAndDelete has run.
typedef struct _DEVICE_EXTENSION {
    // The device the attach call returned, which receives each forwarded request. It stays NULL
    // when attaching failed, and DetachAndDelete relies on that.
    PDEVICE_OBJECT LowerDevice;
    // Held while a request is being handed down, so that removal cannot detach and delete the
    // device under it.
    IO_REMOVE_LOCK RemoveLock;
    // Read once, when the device is added; a changed registry value takes effect only after the
    // device is added again. Zero means no override.
    ULONG RateOverride;
} DEVICE_EXTENSION, *PDEVICE_EXTENSION;

extern "C" {
NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
NTSTATUS FilterAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
VOID FilterUnload(PDRIVER_OBJECT DriverObject);
NTSTATUS ReadRegistryValue(HANDLE Key, PUNICODE_STRING ValueName, PVOID Destination, ULONG DestinationSize);
VOID DetachAndDelete(PDEVICE_OBJECT FilterDevice);
NTSTATUS DispatchPassThrough(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS DispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS DispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
}

#if defined(_MSC_VER)
#pragma alloc_text(INIT, DriverEntry)
#define LENTRIX_INIT_CODE
#elif defined(_WIN64)
// GCC has no alloc_text: its own INIT section, which the build marks discardable after the link.
#define LENTRIX_INIT_CODE __attribute__((section("INIT")))
#else
#define LENTRIX_INIT_CODE
#endif

// The I/O manager prepares a request's buffers by the flags of the top device in the stack, so the
// filter has to show the same buffering and power flags as the device below it.
#define COPIED_DEVICE_FLAGS (DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE)

// The cut-short test below counts on the bus layout of the endpoint descriptor.
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7, "endpoint descriptors are 7 bytes");

#if defined(_WIN64)
// The x64 kernel's and USB stack's layouts, which no test under Wine reaches: checked here.
static_assert(sizeof(IO_REMOVE_LOCK) == 32, "the remove lock size the kernel accepts");
// DispatchInternalDeviceControl reads this field to recognise a URB submission. Three
// pointer-aligned slots precede it: 8 for the header, then two lengths at 8 and 16.
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.IoControlCode) == 24, "IoControlCode");
static_assert(offsetof(IO_STACK_LOCATION, Parameters.Others.Argument1) == 8, "Argument1");
// The URB header takes 24 bytes on x64, padding included, so the descriptor pointer comes directly
// after it.
static_assert(offsetof(struct _URB_SELECT_CONFIGURATION, ConfigurationDescriptor) == 24, "ConfigurationDescriptor");
#endif

// Used when the remove lock refuses a request because removal has begun. The status is returned
// from the parameter, not read back from the IRP, since the IRP may already be freed once
// IoCompleteRequest has been called.
static NTSTATUS CompleteWithoutForwarding(PIRP Irp, NTSTATUS Status)
{
    Irp->IoStatus.Status = Status;
    Irp->IoStatus.Information = 0;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return Status;
}

// Forwards under the remove lock; the hold ends as soon as the lower driver has the request.
static NTSTATUS ForwardLocked(PDEVICE_EXTENSION Extension, PIRP Irp)
{
    // The lower driver gets this driver's own stack location, so its parameters pass down
    // unchanged. No completion routine can be set on this path.
    IoSkipCurrentIrpStackLocation(Irp);
    NTSTATUS status = IoCallDriver(Extension->LowerDevice, Irp);
    // The IRP may be completed and freed by now; its address serves only as the tag, which must be
    // the one given at acquisition.
    IoReleaseRemoveLockEx(&Extension->RemoveLock, Irp, sizeof(IO_REMOVE_LOCK));
    return status;
}

extern "C" LENTRIX_INIT_CODE NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath)
{
    UNREFERENCED_PARAMETER(RegistryPath);
    // An entry left alone would fail its requests, which a filter must not do to a function it
    // doesn't know. The bound is inclusive because IRP_MJ_MAXIMUM_FUNCTION is the last valid
    // index. The three special handlers are set after the loop, or it would overwrite them.
    for (ULONG i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) {
        DriverObject->MajorFunction[i] = DispatchPassThrough;
    }
    DriverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchInternalDeviceControl;
    DriverObject->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    DriverObject->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    DriverObject->DriverUnload = FilterUnload;
    DriverObject->DriverExtension->AddDevice = FilterAddDevice;
    return STATUS_SUCCESS;
}

// There is nothing global to free, as each device is torn down by DetachAndDelete. The routine
// must still exist, because a driver without an unload routine can't be unloaded.
extern "C" VOID FilterUnload(PDRIVER_OBJECT DriverObject)
{
    UNREFERENCED_PARAMETER(DriverObject);
}

// Shared by a failed FilterAddDevice and by device removal. Detaching comes first, while the
// extension holding LowerDevice still exists; IoDeleteDevice releases it.
extern "C" VOID DetachAndDelete(PDEVICE_OBJECT FilterDevice)
{
    PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)FilterDevice->DeviceExtension;
    if (extension->LowerDevice != NULL) {
        IoDetachDevice(extension->LowerDevice);
    }
    IoDeleteDevice(FilterDevice);
}

// Copies the raw data of a value into the destination and leaves its type unexamined. Data shorter
// than the destination leaves the remaining bytes as they were, so the caller must initialise
// them.
extern "C" NTSTATUS ReadRegistryValue(HANDLE Key, PUNICODE_STRING ValueName, PVOID Destination, ULONG DestinationSize)
{
    // Room for the fixed part, the name and the data, which the full-information query returns
    // together. For bInterval and a ULONG that is 24 + 20 + 4 = 48 bytes.
    ULONG size = sizeof(KEY_VALUE_FULL_INFORMATION) + ValueName->MaximumLength + DestinationSize;
    PKEY_VALUE_FULL_INFORMATION info = (PKEY_VALUE_FULL_INFORMATION)ExAllocatePool(PagedPool, size);
    if (info == NULL) {
        return STATUS_NO_MEMORY;
    }
    ULONG resultLength = 0;
    NTSTATUS status = ZwQueryValueKey(Key, ValueName, KeyValueFullInformation, info, size, &resultLength);
    if (NT_SUCCESS(status)) {
        // The buffer has some slack, so a query can succeed with more data than the destination
        // holds; this test keeps the copy inside it.
        if (info->DataLength <= DestinationSize) {
            const UCHAR* source = (const UCHAR*)info + info->DataOffset;
            UCHAR* target = (UCHAR*)Destination;
            for (ULONG i = 0; i < info->DataLength; ++i) {
                target[i] = source[i];
            }
        } else {
            status = STATUS_BUFFER_OVERFLOW;
        }
    }
    ExFreePool(info);
    return status;
}

extern "C" NTSTATUS FilterAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject)
{
    PDEVICE_OBJECT filter = NULL;
    NTSTATUS status = IoCreateDevice(DriverObject, sizeof(DEVICE_EXTENSION), NULL, FILE_DEVICE_UNKNOWN, 0,
                                     FALSE, &filter);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)filter->DeviceExtension;

    // One way out of the block below, so the cleanup runs on every path (GCC has no __finally).
    do {
        // The lock must be ready before the attach, since requests can reach the filter as soon as
        // it is in the stack.
        IoInitializeRemoveLockEx(&extension->RemoveLock, 0, 0, 0, sizeof(IO_REMOVE_LOCK));

        extension->LowerDevice = IoAttachDeviceToDeviceStack(filter, PhysicalDeviceObject);
        if (extension->LowerDevice == NULL) {
            status = STATUS_DEVICE_REMOVED;
            break;
        }
        filter->Characteristics = extension->LowerDevice->Characteristics;
        filter->Flags |= extension->LowerDevice->Flags & COPIED_DEVICE_FLAGS;

        HANDLE key = NULL;
        // This status becomes the routine's result: if the key can't be opened, the filter is
        // detached and deleted. A missing or oversized value is tolerated further down and leaves
        // RateOverride at zero.
        status = IoOpenDeviceRegistryKey(PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, KEY_READ, &key);
        if (NT_SUCCESS(status)) {
            UNICODE_STRING name;
            name.Buffer = (PWCH)u"bInterval";
            // Lengths count bytes, not characters: 18 without the terminator, 20 with it.
            name.Length = 9 * sizeof(WCHAR);
            name.MaximumLength = 10 * sizeof(WCHAR);
            ULONG rate = 0;
            if (NT_SUCCESS(ReadRegistryValue(key, &name, &rate, sizeof(rate)))) {
                extension->RateOverride = rate;
            }
            ZwClose(key);
        }
        // Cleared last, when the extension is complete; until then the I/O manager lets no other
        // device attach above this one.
        filter->Flags &= ~DO_DEVICE_INITIALIZING;
    } while (0);

    if (!NT_SUCCESS(status)) {
        DetachAndDelete(filter);
    }
    return status;
}

extern "C" NTSTATUS DispatchPassThrough(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    NTSTATUS status = IoAcquireRemoveLockEx(&extension->RemoveLock, Irp, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK));
    if (!NT_SUCCESS(status)) {
        return CompleteWithoutForwarding(Irp, status);
    }
    return ForwardLocked(extension, Irp);
}

// Every endpoint descriptor of the set is visited, also those of unselected settings; one cut
// short by wTotalLength ends the walk, so no byte past the set is read or written.
static VOID RewriteIntervals(PUSB_CONFIGURATION_DESCRIPTOR Configuration, ULONG RateOverride)
{
    PUCHAR start = (PUCHAR)Configuration;
    PUSB_COMMON_DESCRIPTOR descriptor = USBD_ParseDescriptors(Configuration, Configuration->wTotalLength,
                                                              Configuration, USB_ENDPOINT_DESCRIPTOR_TYPE);
    while (descriptor != NULL) {
        PUSB_ENDPOINT_DESCRIPTOR endpoint = (PUSB_ENDPOINT_DESCRIPTOR)descriptor;
        // The whole 7-byte descriptor must lie inside the set. At offset 27 it ends at 34, which a
        // total length of 34 admits and one of 30 does not.
        if ((ULONG)((PUCHAR)endpoint - start) + sizeof(USB_ENDPOINT_DESCRIPTOR) > Configuration->wTotalLength) {
            break;
        }
        if ((endpoint->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_INTERRUPT && RateOverride != 0) {
            // Only the low byte fits the field: an override of 4 writes 4, and 260 (0x104) also
            // writes 4.
            endpoint->bInterval = (UCHAR)(RateOverride & 0xFF);
        }
        // A zero length would make the next search start at this same descriptor and loop forever.
        if (endpoint->bLength == 0) {
            break;
        }
        descriptor = USBD_ParseDescriptors(Configuration, Configuration->wTotalLength,
                                           (PUCHAR)endpoint + endpoint->bLength, USB_ENDPOINT_DESCRIPTOR_TYPE);
    }
}

extern "C" NTSTATUS DispatchInternalDeviceControl(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    NTSTATUS status = IoAcquireRemoveLockEx(&extension->RemoveLock, Irp, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK));
    if (!NT_SUCCESS(status)) {
        return CompleteWithoutForwarding(Irp, status);
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    // Argument1 is a URB pointer only for this control code, so the code is tested before the
    // pointer is used.
    if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB) {
        PURB urb = (PURB)stack->Parameters.Others.Argument1;
        // The function code tells which member of the URB union is valid. A null descriptor is the
        // request to unconfigure the device and has no endpoints to change.
        if (urb->UrbHeader.Function == URB_FUNCTION_SELECT_CONFIGURATION &&
            urb->UrbSelectConfiguration.ConfigurationDescriptor != NULL) {
            // The descriptors are edited in the caller's buffer before forwarding, so the lower
            // driver sees the new intervals.
            RewriteIntervals(urb->UrbSelectConfiguration.ConfigurationDescriptor, extension->RateOverride);
        }
    }
    return ForwardLocked(extension, Irp);
}

extern "C" NTSTATUS DispatchPower(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    // Called while the stack location is still this driver's, and ahead of the lock test, so that
    // a refused power request also lets the next one start.
    PoStartNextPowerIrp(Irp);
    PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    NTSTATUS status = IoAcquireRemoveLockEx(&extension->RemoveLock, Irp, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK));
    if (!NT_SUCCESS(status)) {
        return CompleteWithoutForwarding(Irp, status);
    }
    IoSkipCurrentIrpStackLocation(Irp);
    // Power requests go down through PoCallDriver, which is why ForwardLocked, built on
    // IoCallDriver, isn't used here.
    status = PoCallDriver(extension->LowerDevice, Irp);
    IoReleaseRemoveLockEx(&extension->RemoveLock, Irp, sizeof(IO_REMOVE_LOCK));
    return status;
}

extern "C" NTSTATUS DispatchPnp(PDEVICE_OBJECT DeviceObject, PIRP Irp)
{
    PDEVICE_EXTENSION extension = (PDEVICE_EXTENSION)DeviceObject->DeviceExtension;
    NTSTATUS status = IoAcquireRemoveLockEx(&extension->RemoveLock, Irp, __FILE__, __LINE__, sizeof(IO_REMOVE_LOCK));
    if (!NT_SUCCESS(status)) {
        return CompleteWithoutForwarding(Irp, status);
    }
    UCHAR minor = IoGetCurrentIrpStackLocation(Irp)->MinorFunction;
    // Every other minor function, surprise removal and stop included, leaves the filter attached
    // and takes the common path.
    if (minor != IRP_MN_REMOVE_DEVICE) {
        return ForwardLocked(extension, Irp);
    }
    // Gives up this hold, fails every later acquisition and waits for the holds in flight.
    IoReleaseRemoveLockAndWaitEx(&extension->RemoveLock, Irp, sizeof(IO_REMOVE_LOCK));
    // The removal goes down while LowerDevice is still attached, and only then is the filter taken
    // out. ForwardLocked doesn't fit, because this request's hold has already been given up.
    IoSkipCurrentIrpStackLocation(Irp);
    status = IoCallDriver(extension->LowerDevice, Irp);
    DetachAndDelete(DeviceObject);
    return status;
}

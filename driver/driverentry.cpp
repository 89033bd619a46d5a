// lentrix.sys: the lower filter. The entry point fills the dispatch table; the filter routines
// grow here.
#include <ntddk.h>

extern "C" DRIVER_INITIALIZE DriverEntry;

static VOID FilterUnload(PDRIVER_OBJECT)
{
}

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING)
{
    DriverObject->DriverUnload = FilterUnload;
    PsGetVersion(nullptr, nullptr, nullptr, nullptr);
    return STATUS_SUCCESS;
}

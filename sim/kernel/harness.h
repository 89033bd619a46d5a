// Runs a filter driver in the kernel stand-in the way Plug and Play does:
//   simk::Harness h;                       // resets the stand-in; the driver is DriverEntry
//   h.Load();                              // DriverEntry on a fresh driver object
//   PDEVICE_OBJECT pdo = h.AddPhysicalDevice(key);   // bus device with that driver key
//   h.AddDevice(pdo);                      // the driver's AddDevice attaches above it
//   auto seen = h.SelectConfiguration(pdo, set);     // seen.bytes: the set as the bus got it
//   h.Send(pdo, IRP_MJ_CREATE);            // any other request, sent to the top of the stack
//   h.Remove(pdo);  h.Unload();
// The bus device below records every request that reaches it (Below) and answers with the
// status set by SetLowerStatus (STATUS_PENDING keeps the IRP until CompletePending).
#pragma once

#include "sim/kernel/kernel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);

namespace simk {

// One request as the bus device received it.
struct SeenRequest {
    UCHAR major;
    UCHAR minor;
    ULONG ioControlCode;
    PVOID argument1;
    PVOID argument2;
    PIRP irp;
    uint64_t serial;                   // which Send it came from (IRP addresses are reused)
    std::vector<uint8_t> descriptors;  // select-configuration sets: the bytes at arrival
};

// What Send leaves in IoStatus.Information on the way down.
constexpr ULONG_PTR kLeftAbove = 0x5A5A5A5A;

struct SendResult {
    NTSTATUS status;            // what the top of the stack returned
    bool completed;             // the IRP was completed (else it is pending below)
    NTSTATUS completionStatus;  // IoStatus at completion
    ULONG_PTR information;
    bool reachedBelow;          // the bus device got it
    uint64_t serial;            // matches SeenRequest::serial
};

struct SelectResult : SendResult {
    std::vector<uint8_t> bytes;  // the set as the bus device saw it (empty if it never arrived)
};

class Harness {
public:
    explicit Harness(PDRIVER_INITIALIZE entry = DriverEntry);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    NTSTATUS Load();
    bool Unload();  // false: the driver has no unload routine (it could not be stopped)
    PDRIVER_OBJECT Driver() { return driver_; }

    // A physical device object of the bus, ready (not initializing), with that driver key.
    PDEVICE_OBJECT AddPhysicalDevice(const DriverKey& key = {}, ULONG flags = DO_POWER_PAGABLE,
                                     ULONG characteristics = FILE_DEVICE_SECURE_OPEN);
    NTSTATUS AddDevice(PDEVICE_OBJECT pdo);
    // The device attached directly above the physical device object, or null.
    PDEVICE_OBJECT Filter(PDEVICE_OBJECT pdo);

    SendResult Send(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor = 0, ULONG ioControlCode = 0,
                    PVOID argument1 = nullptr, PVOID argument2 = nullptr);
    // An internal device control with a select-configuration URB over a copy of the set; the set
    // sits at the very end of its own allocation so a read past it is caught by sanitizers.
    SelectResult SelectConfiguration(PDEVICE_OBJECT pdo, const std::vector<uint8_t>& set);
    SendResult Remove(PDEVICE_OBJECT pdo) { return Send(pdo, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE); }

    std::vector<SeenRequest> Below(PDEVICE_OBJECT pdo);
    void ClearBelow(PDEVICE_OBJECT pdo);
    void SetLowerStatus(PDEVICE_OBJECT pdo, NTSTATUS status, ULONG_PTR information = 0);
    // Runs in the bus device's dispatch, in the sender's thread, after the request is recorded.
    void SetLowerHook(PDEVICE_OBJECT pdo, std::function<void(const SeenRequest&)> hook);
    // Completes the IRPs the bus device left pending, with STATUS_SUCCESS.
    void CompletePending(PDEVICE_OBJECT pdo);

    struct Bus;

private:
    PDRIVER_INITIALIZE entry_;
    PDRIVER_OBJECT driver_ = nullptr;
    PDRIVER_OBJECT busDriver_ = nullptr;
    std::vector<PDEVICE_OBJECT> pdos_;
    Bus* BusOf(PDEVICE_OBJECT pdo);
};

}  // namespace simk

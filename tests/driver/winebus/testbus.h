// What the user-mode Wine test and the test bus driver (lentrix_testbus.sys) say to each other
// through the bus's control device: plain fixed-size records, the same in both builds.
#pragma once

#define LENTRIX_TESTBUS_DEVICE L"\\Device\\LentrixTestBus"
#define LENTRIX_TESTBUS_LINK L"\\DosDevices\\LentrixTestBus"
#define LENTRIX_TESTBUS_PATH "\\\\.\\LentrixTestBus"

// The fake USB devices the bus enumerates: device n has the device ID USB\VID_1209&PID_7A1n
// (also its hardware ID, with and without a revision) and the instance ID LENTRIXn.
#define TESTBUS_DEVICES 7

#ifndef IRP_MJ_CREATE
// User mode has no kernel header: the request codes the test sends, by their documented values.
#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_SURPRISE_REMOVAL 0x17
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03
#endif

#define LENTRIX_TESTBUS_IOCTL(n) CTL_CODE(FILE_DEVICE_UNKNOWN, 0x900 + (n), METHOD_BUFFERED, FILE_ANY_ACCESS)
// in: TESTBUS_SEND_IN; out: TESTBUS_SEND_OUT. Sends one request to the top of the device's stack.
#define IOCTL_TESTBUS_SEND LENTRIX_TESTBUS_IOCTL(1)
// out: TESTBUS_RECORDS. What reached the device object at the bottom since the last clear.
#define IOCTL_TESTBUS_RECORDS LENTRIX_TESTBUS_IOCTL(2)
#define IOCTL_TESTBUS_CLEAR LENTRIX_TESTBUS_IOCTL(3)
// in: TESTBUS_DEVICE_IN; out: TESTBUS_REMOVAL_OUT. A remove request sent while a read is held
// at the bottom, and requests sent while the remove request waits.
#define IOCTL_TESTBUS_REMOVE_WHILE_HELD LENTRIX_TESTBUS_IOCTL(4)
// out: TESTBUS_STATE_OUT. The bus and each device, with what is attached above it.
#define IOCTL_TESTBUS_STATE LENTRIX_TESTBUS_IOCTL(5)

#define TESTBUS_MAX_SET 256
#define TESTBUS_MAX_RECORDS 48
// What the bottom device leaves in IoStatus.Information of every request it completes.
#define TESTBUS_BELOW_INFORMATION 77
// What the sender leaves in IoStatus.Information on the way down.
#define TESTBUS_LEFT_ABOVE 0x5A5A5A5A

// Send kinds.
#define TESTBUS_PLAIN 0            // no argument besides the marker
#define TESTBUS_URB 1              // Argument1 is a URB with the given function over the set
#define TESTBUS_URB_NO_SET 2       // Argument1 is a URB with a null descriptor pointer

#pragma pack(push, 8)
typedef struct _TESTBUS_DEVICE_IN {
    ULONG Device;
} TESTBUS_DEVICE_IN;

typedef struct _TESTBUS_SEND_IN {
    ULONG Device;
    UCHAR Major;
    UCHAR Minor;
    UCHAR Kind;
    UCHAR Reserved;
    ULONG IoControlCode;
    ULONG UrbFunction;
    ULONG SetLength;
    UCHAR Set[TESTBUS_MAX_SET];
} TESTBUS_SEND_IN;

typedef struct _TESTBUS_SEND_OUT {
    LONG Status;                  // what the top of the stack returned
    ULONG Completed;
    LONG CompletionStatus;
    ULONG64 Information;
    ULONG ReachedBelow;
    ULONG Serial;
    ULONG64 Argument1;            // what the sender put in its stack location
    ULONG64 Argument2;
    UCHAR SetAfter[TESTBUS_MAX_SET];  // the sender's set after the request came back
} TESTBUS_SEND_OUT;

typedef struct _TESTBUS_RECORD {
    UCHAR Major;
    UCHAR Minor;
    UCHAR Device;
    UCHAR Reserved;
    ULONG Serial;                 // of the harness's send, 0 for requests of Wine's own
    ULONG IoControlCode;
    ULONG UrbFunction;
    ULONG64 Argument1;
    ULONG64 Argument2;
    LONG StatusAtArrival;         // IoStatus as the request arrived
    ULONG64 InformationAtArrival;
    CHAR StackCount;              // the IRP's stack locations, and the one in use at the bottom
    CHAR CurrentLocation;
    UCHAR Reserved2[2];
    ULONG SetLength;              // bytes of the select-configuration set at arrival
    UCHAR Set[TESTBUS_MAX_SET];
} TESTBUS_RECORD;

typedef struct _TESTBUS_RECORDS {
    ULONG Count;
    ULONG Dropped;
    TESTBUS_RECORD Records[TESTBUS_MAX_RECORDS];
} TESTBUS_RECORDS;

typedef struct _TESTBUS_LATE {
    UCHAR Major;
    UCHAR Minor;
    UCHAR Reserved[2];
    LONG Status;
    ULONG Completed;
    LONG CompletionStatus;
    ULONG64 Information;
    ULONG ReachedBelow;
} TESTBUS_LATE;

typedef struct _TESTBUS_REMOVAL_OUT {
    ULONG HeldArrived;            // the read reached the bottom and was held there
    ULONG LockMarkedRemoved;      // the filter's remove lock was marked removed meanwhile
    ULONG RemoveBelowWhileHeld;   // the remove request got below while the read was held
    ULONG Finished;               // both senders returned after the read was let go
    LONG HeldStatus;
    LONG RemoveStatus;
    ULONG RemoveReachedBelow;
    TESTBUS_LATE Late[4];
    ULONG AttachedAfter;          // a device is still attached above the bottom device
    ULONG DriverDevicesBefore;    // devices the filter's driver object lists
    ULONG DriverDevicesAfter;
} TESTBUS_REMOVAL_OUT;

typedef struct _TESTBUS_DEVICE_STATE {
    ULONG Created;
    ULONG Enumerated;             // Plug and Play asked it for its compatible IDs, its last ID
    ULONG Started;                // a start request reached it
    ULONG Attached;               // a device is attached above it
    WCHAR DriverAbove[64];        // the name of that device's driver object
    ULONG AboveType;              // and its type, flags, characteristics and stack size
    ULONG AboveFlags;
    ULONG AboveCharacteristics;
    LONG AboveStackSize;
    ULONG Flags;                  // the bottom device's own
    ULONG Characteristics;
    LONG StackSize;
} TESTBUS_DEVICE_STATE;

typedef struct _TESTBUS_STATE_OUT {
    ULONG BusStarted;
    TESTBUS_DEVICE_STATE Devices[TESTBUS_DEVICES];
} TESTBUS_STATE_OUT;
#pragma pack(pop)

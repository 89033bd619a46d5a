// Which USB device a raw input device is: its device interface name leads to the collection's
// devnode, the devnode's ancestors to the USB device (the one with a USB device interface), and
// the device model reads what the hub reports of it. Every platform call goes through os::.
#pragma once

#include "os/os.h"

#include <string>

struct TInputDeviceInfo {
    std::string InterfaceName;  // the raw input device's name; empty when it has none
    std::string Name;           // the collection's display name
    std::string CollectionId;   // the collection's instance ID
    std::string InstanceId;     // the USB device's instance ID; empty when it is not on USB
    unsigned MinInterval = 0;   // bInterval range of the device's interrupt pipes as its hub reports; 0 unknown
    unsigned MaxInterval = 0;
    unsigned Speed = 255;       // as TDevice::GetSpeed; 255 unknown
};

// Never fails: what cannot be found stays empty.
TInputDeviceInfo DescribeInputDevice(HANDLE device);
// The name a raw input device gives (RIDI_DEVICENAME); empty on failure.
std::string RawInputDeviceName(HANDLE device);
// The devnode whose device interface has that path; false when none is present. (0 is a valid
// devnode handle: Wine numbers them from 0.)
bool DevNodeOfInterface(const std::string& path, DEVINST& devInst);

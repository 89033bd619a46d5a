// Stand-in for the USB internal device-control codes.
#pragma once
#include <wdm.h>

// Builds the internal USB control codes by packing device type, access, function and method into
// one number.
#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define CTL_CODE(DeviceType, Function, Method, Access) \
    (((DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))
#define USB_SUBMIT_URB 0
#define USB_GET_PORT_STATUS 4
#define IOCTL_INTERNAL_USB_SUBMIT_URB CTL_CODE(FILE_DEVICE_USB, USB_SUBMIT_URB, METHOD_NEITHER, FILE_ANY_ACCESS)
// 0x22 << 16, 4 << 2 and 3 combine to 0x220013.
#define IOCTL_INTERNAL_USB_GET_PORT_STATUS \
    CTL_CODE(FILE_DEVICE_USB, USB_GET_PORT_STATUS, METHOD_NEITHER, FILE_ANY_ACCESS)

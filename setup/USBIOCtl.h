// The USB hub's query requests as the setup program sends them: byte-packed, at the hub
// driver's offsets (each checked below). Our own declarations, in namespace usbioctl so they
// never meet the platform's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usbioctl {

// Each code packs the device type 0x22 from bit 16 up, the function number from bit 2 and the
// buffered method, 0, in the low two bits. For 0x220408 the function is 0x408 >> 2 = 258, and for
// 0x22045C it is 0x45C >> 2 = 279.
constexpr uint32_t IOCTL_USB_GET_NODE_INFORMATION = 0x220408;
constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x22040C;
constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME = 0x220420;
constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX = 0x220448;
constexpr uint32_t IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2 = 0x22045C;

constexpr uint32_t UsbHub = 0;  // USB_HUB_NODE
// These values fit the Speed byte of the EX answer only. In the older request the same byte is a
// flag, so 1 there means low speed, while 1 here means full speed.
constexpr uint8_t UsbLowSpeed = 0, UsbFullSpeed = 1, UsbHighSpeed = 2, UsbSuperSpeed = 3;
// Bits to be combined, not a running number: all three protocols together are 1 | 2 | 4 = 7.
constexpr uint32_t UsbProtocolUsb110 = 1, UsbProtocolUsb200 = 2, UsbProtocolUsb300 = 4;
constexpr uint32_t DeviceIsOperatingAtSuperSpeedOrHigher = 0x1;
constexpr uint32_t DeviceIsOperatingAtSuperSpeedPlusOrHigher = 0x4;
// Mask bmAttributes first, then compare: the interrupt type has both bits set, so a test for
// nonzero would also take isochronous (1) and bulk (2) endpoints.
constexpr uint8_t UsbEndpointTypeMask = 0x3, UsbEndpointTypeInterrupt = 0x3;

#pragma pack(push, 1)

// Packing puts wHubCharacteristics at the odd offset 3 and makes the descriptor 71 bytes, so
// USB_NODE_INFORMATION is 4 + 71 + 1 = 76.
struct USB_HUB_DESCRIPTOR {
    uint8_t bDescriptorLength;
    uint8_t bDescriptorType;
    uint8_t bNumberOfPorts;
    uint16_t wHubCharacteristics;
    uint8_t bPowerOnToPowerGood;
    uint8_t bHubControlCurrent;
    uint8_t bRemoveAndPowerMask[64];
};

struct USB_NODE_INFORMATION {
    uint32_t NodeType;
    USB_HUB_DESCRIPTOR HubDescriptor;
    uint8_t HubIsBusPowered;
};

// A header with the first character of a name that runs on past the struct. A name of n characters
// needs 8 + 2n bytes, so the buffer has to be larger than sizeof for any name longer than one
// character.
struct USB_NODE_CONNECTION_DRIVERKEY_NAME {
    uint32_t ConnectionIndex;
    uint32_t ActualLength;
    char16_t DriverKeyName[1];
};

struct USB_ENDPOINT_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint8_t bEndpointAddress;
    uint8_t bmAttributes;
    uint16_t wMaxPacketSize;
    uint8_t bInterval;
};

struct USB_PIPE_INFO {
    USB_ENDPOINT_DESCRIPTOR EndpointDescriptor;
    uint32_t ScheduleOffset;
};

struct USB_DEVICE_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

// Fixes the size of the connection block: 35 bytes before PipeList plus 30 * 11 is 365, which an
// assertion below holds it to.
constexpr int MaxPipes = 30;

// One layout serves the EX request (Speed) and the older request (LowSpeed at the same byte).
struct USB_NODE_CONNECTION_INFORMATION_EX {
    uint32_t ConnectionIndex;
    USB_DEVICE_DESCRIPTOR DeviceDescriptor;
    uint8_t CurrentConfigurationValue;
    uint8_t Speed;  // LowSpeed in the older request
    uint8_t DeviceIsHub;
    uint16_t DeviceAddress;
    // Tells how many entries of PipeList are filled; a loop over them must also stop at MaxPipes,
    // the end of the array.
    uint32_t NumberOfOpenPipes;
    uint32_t ConnectionStatus;
    USB_PIPE_INFO PipeList[MaxPipes];
};

// The caller fills in the port, Length (16) and the protocols it asks about before sending; the
// hub driver answers in the same block, with Flags as a bit set to be tested with the masks above.
struct USB_NODE_CONNECTION_INFORMATION_EX_V2 {
    uint32_t ConnectionIndex;
    uint32_t Length;
    uint32_t SupportedUsbProtocols;
    uint32_t Flags;
};

#pragma pack(pop)

static_assert(offsetof(USB_NODE_INFORMATION, NodeType) == 0, "NodeType");
static_assert(offsetof(USB_NODE_INFORMATION, HubDescriptor) == 4, "hub descriptor");
static_assert(offsetof(USB_NODE_INFORMATION, HubDescriptor.bNumberOfPorts) == 6, "bNumberOfPorts");
static_assert(sizeof(USB_NODE_INFORMATION) == 76, "node information");
static_assert(offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength) == 4, "ActualLength");
static_assert(offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName) == 8, "DriverKeyName");
static_assert(sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME) == 10, "driver-key name header");
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7, "endpoint descriptor");
static_assert(offsetof(USB_ENDPOINT_DESCRIPTOR, bmAttributes) == 3, "bmAttributes");
static_assert(offsetof(USB_ENDPOINT_DESCRIPTOR, bInterval) == 6, "bInterval");
static_assert(offsetof(USB_PIPE_INFO, ScheduleOffset) == 7 && sizeof(USB_PIPE_INFO) == 11, "pipe info");
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "device descriptor");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, DeviceDescriptor) == 4, "DeviceDescriptor");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, CurrentConfigurationValue) == 22, "configuration");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, Speed) == 23, "Speed");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, DeviceIsHub) == 24, "DeviceIsHub");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, DeviceAddress) == 25, "DeviceAddress");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, NumberOfOpenPipes) == 27, "NumberOfOpenPipes");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, ConnectionStatus) == 31, "ConnectionStatus");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList) == 35, "PipeList");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX) == 365, "connection block");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX_V2, Length) == 4, "Length");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX_V2, SupportedUsbProtocols) == 8, "protocols");
static_assert(offsetof(USB_NODE_CONNECTION_INFORMATION_EX_V2, Flags) == 12, "Flags");
static_assert(sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2) == 16, "V2 block");

}  // namespace usbioctl

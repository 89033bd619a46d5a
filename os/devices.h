// The device side of the seam: SetupAPI, the Configuration Manager and the registry, plus the
// device interface and setup classes the device model looks up. Nothing of the user interface.
#pragma once

#include "os/os.h"

#ifdef _WIN32
#include <setupapi.h>
#include <cfgmgr32.h>
#else
#include "os/native/devices_types.h"
#endif

namespace os {
#if !LENTRIX_OS_SIMULATED_MACHINE
using ::SetupDiCallClassInstaller;
using ::SetupDiCreateDeviceInfoList;
using ::SetupDiDestroyDeviceInfoList;
using ::SetupDiEnumDeviceInfo;
using ::SetupDiEnumDeviceInterfaces;
using ::SetupDiGetClassDevsA;
using ::SetupDiGetDeviceInstanceIdA;
using ::SetupDiGetDeviceInterfaceDetailA;
using ::SetupDiGetDeviceRegistryPropertyA;
using ::SetupDiOpenDevRegKey;
using ::SetupDiOpenDeviceInfoA;
using ::SetupDiSetClassInstallParamsA;
using ::SetupDiSetDeviceRegistryPropertyA;

using ::CM_Get_Child;
using ::CM_Get_Device_IDA;
using ::CM_Get_Device_ID_Size;
using ::CM_Get_DevNode_Status;
using ::CM_Get_Parent;
using ::CM_Get_Sibling;

using ::RegCloseKey;
using ::RegDeleteValueA;
using ::RegOpenKeyExA;
using ::RegQueryValueExA;
using ::RegSetValueExA;
#else
// From here on the names are declared for the simulated machine in place of the using-declarations
// above. Parameters keep the platform's order and types, so a caller writing os:: compiles against
// either branch; a signature changed here alone would break that.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
// The helper passes null for both arguments to get an empty set tied to no class. Failure is
// INVALID_HANDLE_VALUE, not null, and the caller owns the set until SetupDiDestroyDeviceInfoList.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// Adds one device to an existing set by its instance ID. The caller fills in cbSize first. Success
// doesn't prove that the device is present, so the helper asks CM_Get_DevNode_Status next.
BOOL SetupDiOpenDeviceInfoA(HDEVINFO set, PCSTR instanceId, HWND parent, DWORD openFlags,
                            PSP_DEVINFO_DATA deviceInfoData);
// Callers count memberIndex up from 0 until the call returns false; ERROR_NO_MORE_ITEMS then marks
// the normal end.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, PSTR instanceId,
                                 DWORD instanceIdSize, PDWORD requiredSize);
// The property comes back as raw bytes with its registry type. When the buffer is too small,
// requiredSize tells how many bytes a second call needs.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       PDWORD propertyRegDataType, PBYTE propertyBuffer, DWORD propertyBufferSize,
                                       PDWORD requiredSize);
BOOL SetupDiSetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       const BYTE* propertyBuffer, DWORD propertyBufferSize);
// Failure is INVALID_HANDLE_VALUE, so a null test would miss it. The caller closes the key with
// RegCloseKey.
HKEY SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, DWORD scope, DWORD hwProfile,
                          DWORD keyType, REGSAM samDesired);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData);
// The detail structure's cbSize is the size of its fixed part, while the separate size argument
// covers the whole buffer, path included.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
// Stores the parameters with the device; SetupDiCallClassInstaller then acts on them, so this call
// must come first and name the same install function.
BOOL SetupDiSetClassInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData,
                                   PSP_CLASSINSTALL_HEADER classInstallParams, DWORD classInstallParamsSize);
BOOL SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO set, PSP_DEVINFO_DATA deviceInfoData);

// The CM_ functions return their result directly instead of through GetLastError. A tree walk
// takes the first child and then sibling after sibling, until CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Child(PDEVINST child, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problemNumber, DEVINST devInst, ULONG flags);
// The length leaves out the terminating zero, so a buffer for CM_Get_Device_IDA needs one
// character more.
CONFIGRET CM_Get_Device_ID_Size(PULONG length, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Device_IDA(DEVINST devInst, PSTR buffer, ULONG bufferLength, ULONG flags);

// The registry functions return the error code itself, with 0 for success, so a result must not be
// tested as if it were a BOOL.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
// dataSize is in bytes and works both ways: the buffer's size going in, the data's size coming
// out. Stored strings aren't guaranteed to end in a zero.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
LSTATUS RegCloseKey(HKEY key);
#endif
}  // namespace os

namespace os {
// Device interface classes.
inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
inline constexpr GUID GUID_DEVINTERFACE_USB_HUB = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
inline constexpr GUID GUID_DEVINTERFACE_USB_HOST_CONTROLLER = {
    0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
inline constexpr GUID GUID_DEVINTERFACE_HID = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
// Device setup classes.
inline constexpr GUID GUID_DEVCLASS_KEYBOARD = {
    0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// Differs from the keyboard class only in the last digit of the first field, F against B.
inline constexpr GUID GUID_DEVCLASS_MOUSE = {
    0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
}  // namespace os

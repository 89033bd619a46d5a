// The device side's types and constants for the native (simulated) build: SetupAPI, the
// Configuration Manager and the registry, with the platform's names, sizes and values.
#pragma once

#include "os/native/types.h"

using PCSTR = const char*;
using PSTR = char*;
using USHORT = uint16_t;
using DEVINST = DWORD;
using PDEVINST = DEVINST*;
using DEVNODE = DEVINST;
using CONFIGRET = DWORD;
using HDEVINFO = PVOID;
using DI_FUNCTION = UINT;

// Predefined registry roots, sign-extended as on the platform.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
// The cast through LONG makes the value negative, so widening fills the upper half: 0x80000001
// becomes 0xFFFFFFFF80000001 where ULONG_PTR has 64 bits.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))

// SetupAPI's own error codes (customer bit and error severity set).
constexpr DWORD ERROR_BAD_PATHNAME = 161;
// Like its neighbours 161, 1004 and 1784, an ordinary Win32 code, which the helper's messages
// print in decimal.
constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
// From here the codes carry the high bits 0xE0000000. They exceed 0xFFFF, so the helper's messages
// print them in hexadecimal.
constexpr DWORD ERROR_NO_ASSOCIATED_CLASS = 0xE0000200u;
constexpr DWORD ERROR_KEY_DOES_NOT_EXIST = 0xE0000204u;
constexpr DWORD ERROR_INVALID_DEVINST_NAME = 0xE0000205u;
constexpr DWORD ERROR_INVALID_CLASS = 0xE0000206u;
constexpr DWORD ERROR_INVALID_REG_PROPERTY = 0xE0000209u;
// The helper also returns this code itself, for a device that opens by instance ID but has no
// devnode status.
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020Bu;
constexpr DWORD ERROR_NO_SUCH_INTERFACE_CLASS = 0xE000021Eu;
constexpr DWORD ERROR_NO_SUCH_DEVICE_INTERFACE = 0xE0000225u;

// Device registry properties.
constexpr DWORD SPDRP_DEVICEDESC = 0x00;
constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD SPDRP_COMPATIBLEIDS = 0x02;
constexpr DWORD SPDRP_SERVICE = 0x04;
constexpr DWORD SPDRP_CLASS = 0x07;
constexpr DWORD SPDRP_CLASSGUID = 0x08;
constexpr DWORD SPDRP_DRIVER = 0x09;
constexpr DWORD SPDRP_CONFIGFLAGS = 0x0A;
constexpr DWORD SPDRP_MFG = 0x0B;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;
constexpr DWORD SPDRP_UPPERFILTERS = 0x11;
constexpr DWORD SPDRP_LOWERFILTERS = 0x12;
constexpr DWORD SPDRP_ENUMERATOR_NAME = 0x16;
constexpr DWORD SPDRP_ADDRESS = 0x1C;
// An exclusive upper bound, not a property: valid numbers lie below it.
constexpr DWORD SPDRP_MAXIMUM_PROPERTY = 0x25;

// SetupDiGetClassDevs flags.
constexpr DWORD DIGCF_DEFAULT = 0x01;
// These flags are bits and may be combined. Without this one, devices that are installed but not
// plugged in are listed too.
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
// Needed when the GUID passed to SetupDiGetClassDevsA is an interface class; without it the GUID
// is taken as a setup class.
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// SetupDiOpenDeviceInfo flags.
constexpr DWORD DIOD_INHERIT_CLASSDRVS = 0x2;
constexpr DWORD DIOD_CANCEL_REMOVE = 0x4;

// Device registry keys, scopes and state changes.
constexpr DWORD DIREG_DEV = 0x1;
// Selects the driver key, the one the filter opens as PLUGPLAY_REGKEY_DRIVER to read bInterval; a
// value put under the DIREG_DEV key would not be found there.
constexpr DWORD DIREG_DRV = 0x2;
constexpr DWORD DIREG_BOTH = 0x4;
constexpr DWORD DICS_FLAG_GLOBAL = 0x1;
constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 0x2;
constexpr DWORD DICS_FLAG_CONFIGGENERAL = 0x4;
// The state changes are consecutive numbers, unlike the scope flags above, so they can't be
// combined.
constexpr DWORD DICS_ENABLE = 1;
constexpr DWORD DICS_DISABLE = 2;
// Asks for the device to be stopped and started again, so that changed settings are read anew.
constexpr DWORD DICS_PROPCHANGE = 3;
constexpr DWORD DICS_START = 4;
constexpr DWORD DICS_STOP = 5;
// The same code goes into the InstallFunction field of the parameters and into the class installer
// call.
constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;

// Configuration Manager results.
constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
// A second name for the same value, so a switch can't have a case for both.
constexpr CONFIGRET CR_INVALID_DEVINST = CR_INVALID_DEVNODE;
// In a walk over children and siblings this is the ordinary end of the list, not a fault.
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_FAILURE = 0x13;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;

// Devnode status bits and problem codes.
constexpr ULONG DN_ROOT_ENUMERATED = 0x00000001;
constexpr ULONG DN_DRIVER_LOADED = 0x00000002;
constexpr ULONG DN_ENUM_LOADED = 0x00000004;
constexpr ULONG DN_STARTED = 0x00000008;
// The problem number from CM_Get_DevNode_Status means something only while this bit is set.
constexpr ULONG DN_HAS_PROBLEM = 0x00000400;
constexpr ULONG DN_DISABLEABLE = 0x00002000;
constexpr ULONG DN_REMOVABLE = 0x00004000;
constexpr ULONG DN_NT_ENUMERATOR = 0x00800000;
constexpr ULONG DN_NT_DRIVER = 0x01000000;
constexpr ULONG CM_PROB_FAILED_START = 10;
constexpr ULONG CM_PROB_DISABLED = 22;
constexpr ULONG CM_PROB_DEVICE_NOT_THERE = 24;
constexpr ULONG CM_PROB_FAILED_ADD = 31;
constexpr ULONG CM_PROB_DRIVER_FAILED_LOAD = 39;

// Registry access rights and value types.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
// Combines the query, enumerate and notify rights with read control: 0x1 + 0x8 + 0x10 + 0x20000 =
// 0x20019.
constexpr REGSAM KEY_READ = 0x00020019;
// Holds the set and create rights but not the query right: 0x2 + 0x4 + 0x20000 = 0x20006.
constexpr REGSAM KEY_WRITE = 0x00020006;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
// Each string ends in a zero and one more zero ends the list, so the strings "a" and "b" take 5
// bytes as ANSI text. Filter lists are stored this way.
constexpr DWORD REG_MULTI_SZ = 7;

// cbSize must hold the structure's size before a call fills the rest. On 64-bit that is 4 + 16 + 4
// + 8 = 32 bytes.
struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

// Names one interface of a device; its cbSize too is set before enumeration. The path isn't in
// here but comes from SetupDiGetDeviceInterfaceDetailA.
struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

// Variable length: the path runs on past the structure; the fixed part is 8 bytes on 64-bit.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    // The path begins at offset 4, inside the 8 bytes of the fixed part, so it must not be looked
    // for at sizeof.
    CHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_A = SP_DEVICE_INTERFACE_DETAIL_DATA_A*;
// The members take 4 + 1 = 5 bytes, padded to 8 by the alignment of cbSize. Callers put this 8
// into cbSize, whatever the length of the path.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8, "the 64-bit platform's fixed part");

// The common start of every parameter block; its cbSize is the size of this header, 8, and not
// that of the block around it.
struct SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
};
using PSP_CLASSINSTALL_HEADER = SP_CLASSINSTALL_HEADER*;

// The header must stay first, because the block is passed on as a pointer to it. The size argument
// of SetupDiSetClassInstallParamsA is the full 8 + 3 * 4 = 20 bytes.
struct SP_PROPCHANGE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
};
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8 && sizeof(SP_PROPCHANGE_PARAMS) == 20, "the platform's layout");

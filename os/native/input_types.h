// Raw input and the performance counter for the native (simulated) build: our own declarations
// of what the rate check uses, with the platform's names, layouts and values.
#pragma once

#include "os/native/devices_types.h"
#include "os/native/system_types.h"
#include "os/native/types.h"

using LONGLONG = int64_t;
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

struct HRAWINPUT__ {
    int unused;
};
using HRAWINPUT = HRAWINPUT__*;

struct RAWINPUTDEVICE {
    USHORT usUsagePage;
    USHORT usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
};
using PRAWINPUTDEVICE = RAWINPUTDEVICE*;
using PCRAWINPUTDEVICE = const RAWINPUTDEVICE*;

struct RAWINPUTHEADER {
    DWORD dwType;
    DWORD dwSize;
    HANDLE hDevice;
    WPARAM wParam;
};

struct RAWMOUSE {
    USHORT usFlags;
    union {
        ULONG ulButtons;
        struct {
            USHORT usButtonFlags;
            USHORT usButtonData;
        } s;
    } u;
    ULONG ulRawButtons;
    LONG lLastX;
    LONG lLastY;
    ULONG ulExtraInformation;
};

struct RAWKEYBOARD {
    USHORT MakeCode;
    USHORT Flags;
    USHORT Reserved;
    USHORT VKey;
    UINT Message;
    ULONG ExtraInformation;
};

struct RAWHID {
    DWORD dwSizeHid;
    DWORD dwCount;
    BYTE bRawData[1];
};

struct RAWINPUT {
    RAWINPUTHEADER header;
    union {
        RAWMOUSE mouse;
        RAWKEYBOARD keyboard;
        RAWHID hid;
    } data;
};
using PRAWINPUT = RAWINPUT*;

constexpr UINT WM_INPUT = 0x00FF;
constexpr WPARAM RIM_INPUT = 0;
constexpr WPARAM RIM_INPUTSINK = 1;

constexpr DWORD RIM_TYPEMOUSE = 0;
constexpr DWORD RIM_TYPEKEYBOARD = 1;
constexpr DWORD RIM_TYPEHID = 2;

constexpr DWORD RIDEV_REMOVE = 0x00000001;
constexpr DWORD RIDEV_EXCLUDE = 0x00000010;
constexpr DWORD RIDEV_PAGEONLY = 0x00000020;
constexpr DWORD RIDEV_NOLEGACY = 0x00000030;
constexpr DWORD RIDEV_INPUTSINK = 0x00000100;
constexpr DWORD RIDEV_CAPTUREMOUSE = 0x00000200;
constexpr DWORD RIDEV_NOHOTKEYS = 0x00000200;
constexpr DWORD RIDEV_APPKEYS = 0x00000400;
constexpr DWORD RIDEV_EXINPUTSINK = 0x00001000;
constexpr DWORD RIDEV_DEVNOTIFY = 0x00002000;

constexpr UINT RID_INPUT = 0x10000003;
constexpr UINT RID_HEADER = 0x10000005;
constexpr UINT RIDI_PREPARSEDDATA = 0x20000005;
constexpr UINT RIDI_DEVICENAME = 0x20000007;
constexpr UINT RIDI_DEVICEINFO = 0x2000000b;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

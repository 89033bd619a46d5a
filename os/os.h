// The one seam to Windows: every platform call of the setup program and the helper, under the
// platform's own names, argument orders and error conventions (result + os::GetLastError()).
//
// Windows builds: the toolchain's types and constants, and os::X is the real X.
// Native build:   our own declarations (os/native/), and os::X is the simulated PC (sim/).
//
// The calls are grouped: this file holds those every part shares; os/devices.h the device side
// (SetupAPI, Configuration Manager, registry, USB hub requests); os/system.h the system side
// (services, files and versions, modules, WOW64, clipboard, message boxes, system texts).
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace os {
using ::CloseHandle;
using ::CreateFileA;
using ::DeviceIoControl;
using ::GetLastError;
using ::GetCommandLineA;
using ::GetVersionExA;
using ::GlobalAlloc;
using ::GlobalFree;
using ::GlobalLock;
using ::GlobalSize;
using ::GlobalUnlock;
using ::SetLastError;

// The kernel's shared user data page, mapped read-only into every process at 0x7FFE0000: its
// NtMajorVersion and NtMinorVersion fields hold the true Windows version.
inline void GetSharedUserDataNtVersion(DWORD* major, DWORD* minor)
{
    *major = *reinterpret_cast<const volatile DWORD*>(0x7FFE026C);
    *minor = *reinterpret_cast<const volatile DWORD*>(0x7FFE0270);
}
}  // namespace os

#else
#include "os/native/types.h"

namespace os {
DWORD GetLastError();
void SetLastError(DWORD error);

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);

BOOL GetVersionExA(LPOSVERSIONINFOA versionInformation);
LPSTR GetCommandLineA();
// NtMajorVersion and NtMinorVersion of the kernel's shared user data page.
void GetSharedUserDataNtVersion(DWORD* major, DWORD* minor);
}  // namespace os
#endif

#if __has_include("os/devices.h")
#include "os/devices.h"
#endif
#if __has_include("os/system.h")
#include "os/system.h"
#endif

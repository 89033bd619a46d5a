// The one seam to Windows: every platform call of the setup program and the helper, under the
// platform's own names, argument orders and error conventions (result + os::GetLastError()).
//
// Types and constants come from the toolchain's Windows headers in every Windows build and from
// our own declarations (os/native/) in the native build. Each group of calls is either the real
// one (os::X is ::X, a using-declaration) or the simulated PC's (os::X is declared here with the
// platform's signature and defined in sim/). Three modes:
//
//   group                                              Windows   simulated PC    native
//                                                                (Windows, with
//                                                                LENTRIX_SIMULATED_PC)
//   last error                                         real      sim, over the   sim
//                                                                real value
//   device side (os/devices.h): SetupAPI, the
//     Configuration Manager, the registry; and
//     CreateFileA / DeviceIoControl / CloseHandle      real      sim             sim
//   machine (os/system.h): services, the Windows and
//     current directory, the program's own module's
//     path, modules loaded as data files and their
//     resources, the version library,
//     kernel32's WOW64 exports through GetModuleHandleA
//     and GetProcAddress, GetVersionExA, system
//     message texts and the ANSI code page, the
//     process's command line, the shared user data
//     page's true version                             real      sim             sim
//   user interface: message boxes, the clipboard,
//     GlobalAlloc and friends                          real      real            sim
//   (windows, timers and messages are not on the seam: ui/ calls them, real on Windows)
//
// Why the simulated PC on Windows splits there:
// - Devices and machine are what the simulated PC is: the program must see one consistent
//   machine (the service Plug and Play loads is the one the SCM reports, the driver file whose
//   version is read is the one the service names, the version is the machine's). Texts belong to
//   it too: the system's messages for the machine's error codes, and the code page its registry,
//   hub names and version strings are written in (Windows-1252, as Wine's own here).
// - The user interface is real because the window is: message boxes are owned by real windows,
//   and a block handed to the real clipboard must be a real global memory block, so GlobalAlloc
//   and its friends are real as well (the device model's few zero-filled blocks only hold bytes).
// - One last error per thread for both sides: the simulated calls set and read the thread's real
//   value, so os::GetLastError() answers for the last call made, real or simulated.
// - Handles never cross sides: every handle a simulated call hands out goes back to simulated
//   calls only (in this mode the seam opens no real file, so CloseHandle is the simulated PC's).
//   The program's own module has no resources on the seam, natively and here alike: its logo is
//   read where its windows are made, not through os::FindResourceA.
//
// Adding a call: put `using ::X;` in its group's real list and the prototype, as the platform
// declares it, in the group's simulated list (the #if LENTRIX_OS_SIMULATED_... block of its group);
// define os::X in the sim/ file of its part. That one definition serves the native build and, for
// a device or machine call, the simulated PC on Windows; a user-interface call's definition goes to
// sim/system/user.cpp, which the simulated PC on Windows leaves out. For instance
// WideCharToMultiByte joins the texts (sim/system/text.cpp), ShellExecuteA the machine (it starts
// programs and INF installs on the simulated PC, not on the real one), and a reader of the
// kernel's shared data page the machine too (sim::OsVersion holds the true version).
//
// The calls are grouped: this file holds those every part shares; os/devices.h the device side;
// os/system.h the system side; os/input.h raw input and the performance counter; os/process.h the
// calling process (its token, its module's name, the programs it starts and waits for), machine side;
// os/dlls.h where the real process takes its DLLs from (real in every Windows build).
#pragma once

#include "os/types.h"

#if !defined(_WIN32)
#define LENTRIX_OS_SIMULATED_MACHINE 1
#define LENTRIX_OS_SIMULATED_USER 1
#elif defined(LENTRIX_SIMULATED_PC)
#define LENTRIX_OS_SIMULATED_MACHINE 1
#define LENTRIX_OS_SIMULATED_USER 0
#else
#define LENTRIX_OS_SIMULATED_MACHINE 0
#define LENTRIX_OS_SIMULATED_USER 0
#endif

namespace os {

// Last error, the device side's kernel-object calls, the version.
#if LENTRIX_OS_SIMULATED_MACHINE
DWORD GetLastError();
void SetLastError(DWORD error);

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);

BOOL GetVersionExA(LPOSVERSIONINFOA versionInformation);
// The process's command line, as the machine started it.
LPSTR GetCommandLineA();
// NtMajorVersion and NtMinorVersion of the kernel's shared user data page.
void GetSharedUserDataNtVersion(DWORD* major, DWORD* minor);
#else
using ::CloseHandle;
using ::CreateFileA;
using ::DeviceIoControl;
using ::GetCommandLineA;
using ::GetLastError;
using ::GetVersionExA;
using ::SetLastError;

// The kernel's shared user data page, mapped read-only into every process at 0x7FFE0000: its
// NtMajorVersion and NtMinorVersion fields hold the true Windows version.
inline void GetSharedUserDataNtVersion(DWORD* major, DWORD* minor)
{
    *major = *reinterpret_cast<const volatile DWORD*>(0x7FFE026C);
    *minor = *reinterpret_cast<const volatile DWORD*>(0x7FFE0270);
}
#endif

// Global memory, with the user interface (the clipboard's blocks).
#if LENTRIX_OS_SIMULATED_USER
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);
#else
using ::GlobalAlloc;
using ::GlobalFree;
using ::GlobalLock;
using ::GlobalSize;
using ::GlobalUnlock;
#endif

}  // namespace os

#if __has_include("os/devices.h")
#include "os/devices.h"
#endif
#if __has_include("os/system.h")
#include "os/system.h"
#endif
#if __has_include("os/input.h")
#include "os/input.h"
#endif
#if __has_include("os/process.h")
#include "os/process.h"
#endif

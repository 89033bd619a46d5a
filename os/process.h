// The calling process on the seam's machine side (os/os.h): whether its token carries
// administrator rights, and the programs it has the shell start and waits for. (Its own module's
// name is os/system.h's GetModuleFileNameW.)
#pragma once

#include "os/os.h"

#ifdef _WIN32
#include <shellapi.h>
#else
#include "os/native/process_types.h"
#endif

namespace os {
#if !LENTRIX_OS_SIMULATED_MACHINE
using ::AllocateAndInitializeSid;
using ::CheckTokenMembership;
using ::FreeSid;
using ::GetTokenInformation;
using ::OpenProcessToken;
using ::ShellExecuteExA;
using ::WaitForSingleObject;
#else
// The token and its groups.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, PDWORD returnLength);
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD subAuthority0,
                              DWORD subAuthority1, DWORD subAuthority2, DWORD subAuthority3, DWORD subAuthority4,
                              DWORD subAuthority5, DWORD subAuthority6, DWORD subAuthority7, PSID* sid);
PVOID FreeSid(PSID sid);
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);

// A program or verb started through the shell, and the wait for the process it started.
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
#endif
}  // namespace os

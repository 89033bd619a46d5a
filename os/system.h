// The system side of the seam, in the two groups that the simulated PC on Windows takes from
// different places (see os/os.h): the machine (services, files, modules, versions, texts, the
// shell and the standard handles), simulated there too, and the user interface (clipboard and
// message boxes), real there.
#pragma once

#include "os/dlls.h"
#include "os/os.h"

#ifdef _WIN32
#include <objbase.h>
#include <shellapi.h>
#else
#include "os/native/shell_types.h"
#include "os/native/system_types.h"
#endif

namespace os {
#if !LENTRIX_OS_SIMULATED_MACHINE
// Services.
using ::CloseServiceHandle;
using ::ControlService;
using ::OpenSCManagerA;
using ::OpenServiceA;
using ::QueryServiceConfigA;
using ::QueryServiceStatus;
using ::StartServiceA;
// Folders and files.
using ::GetCurrentDirectoryA;
using ::GetFullPathNameA;
using ::GetWindowsDirectoryA;
using ::SetCurrentDirectoryA;
// Modules, resources and the version library.
using ::FindResourceA;
using ::FreeLibrary;
using ::GetCurrentProcess;
using ::GetModuleFileNameW;
using ::GetModuleHandleA;
using ::GetProcAddress;
using ::LoadLibraryExA;
using ::LoadResource;
using ::LockResource;
using ::SizeofResource;
// The version library is no known DLL (os/dlls.h): its calls go to System32's copy.
inline DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle)
{
    auto proc = SystemProc<decltype(&::GetFileVersionInfoSizeA)>(VersionLibrary, "GetFileVersionInfoSizeA");
    return proc ? proc(fileName, handle) : 0;
}
inline BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD len, LPVOID data)
{
    auto proc = SystemProc<decltype(&::GetFileVersionInfoA)>(VersionLibrary, "GetFileVersionInfoA");
    return proc ? proc(fileName, handle, len, data) : FALSE;
}
inline BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT len)
{
    auto proc = SystemProc<decltype(&::VerQueryValueA)>(VersionLibrary, "VerQueryValueA");
    return proc ? proc(block, subBlock, buffer, len) : FALSE;
}
// Texts.
using ::FormatMessageA;
using ::MultiByteToWideChar;
using ::WideCharToMultiByte;
// The shell (COM initialized first), and the standard handles a program was started with.
// DesktopShellExecuteA is the shell's ShellExecute carried out by the desktop's own shell window
// (IShellWindows, the desktop view's IShellDispatch2), so that what it starts runs in the
// user's own session, unelevated; it fails where no desktop shell window takes the request.
inline HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    auto proc = SystemProc<decltype(&::CoInitializeEx)>(Ole32Library, "CoInitializeEx");
    return proc ? proc(reserved, coInit) : HRESULT_FROM_WIN32(::GetLastError());
}
inline void CoUninitialize()
{
    if (auto proc = SystemProc<decltype(&::CoUninitialize)>(Ole32Library, "CoUninitialize")) proc();
}
using ::GetFileType;
using ::GetStdHandle;
// Without the shell's DLL, the shell's own answer for a missing DLL.
inline HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               INT showCmd)
{
    auto proc = SystemProc<decltype(&::ShellExecuteA)>(Shell32Library, "ShellExecuteA");
    if (!proc) return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DLLNOTFOUND));
    return proc(owner, operation, file, parameters, directory, showCmd);
}
using ::WriteFile;
namespace win32 {
HRESULT DesktopShellExecuteA(LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd);
}
inline HRESULT DesktopShellExecuteA(LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd)
{
    return win32::DesktopShellExecuteA(operation, file, parameters, directory, showCmd);
}
#else
// Services.
SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
BOOL QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize, LPDWORD bytesNeeded);
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL StartServiceA(SC_HANDLE service, DWORD numArgs, LPCSTR* args);
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL CloseServiceHandle(SC_HANDLE object);

// Folders and files.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR pathName);
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// Modules, resources and the version library.
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleA(LPCSTR moduleName);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
HANDLE GetCurrentProcess();
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resourceData);
DWORD SizeofResource(HMODULE module, HRSRC resource);
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD len, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT len);

// Texts.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wideChar,
                        int wideCharCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int wideCharCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The shell (COM initialized first), and the standard handles a program was started with.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd);
HRESULT DesktopShellExecuteA(LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd);
HANDLE GetStdHandle(DWORD stdHandle);
DWORD GetFileType(HANDLE file);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
#endif

// User interface: clipboard and message boxes.
#if LENTRIX_OS_SIMULATED_USER
BOOL OpenClipboard(HWND newOwner);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE memory);
HANDLE GetClipboardData(UINT format);
BOOL CloseClipboard();
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#else
using ::CloseClipboard;
using ::EmptyClipboard;
using ::GetClipboardData;
using ::MessageBoxA;
using ::OpenClipboard;
using ::SetClipboardData;
#endif
}  // namespace os

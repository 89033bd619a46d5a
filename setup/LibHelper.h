// The setup program's stateless system helpers: message boxes, 64-bit detection and file-system
// redirection, the clipboard, system error texts, control of the filter driver's service, and
// the paths and versions of driver files. Every platform call goes through os::. Failures leave
// the Win32 error in the thread's last-error value; only SetClipboardText raises (EOSError).
#pragma once

#include "os/os.h"

#include <memory>
#include <string>
#include <vector>

// Message boxes owned by Owner: a Yes/No question (true when answered No) and a note.
bool UserDeclines(HWND owner, const std::string& text, bool isWarning, bool defaultYes);
bool InformUser(HWND owner, const std::string& text, bool isWarning);

// A 32-bit process on 64-bit Windows, and its thread's file-system redirection switch.
bool IsWow64();
BOOL DisableWow64Redirection(PVOID& oldValue);
BOOL RevertWow64Redirection(PVOID oldValue);

// Puts the text on the clipboard as CF_TEXT and CF_UNICODETEXT; false for an empty text or when
// the clipboard cannot be opened. Raises EOSError when a format cannot be put.
bool SetClipboardText(const std::string& text);

// The platform's names (services, enumerators, filter entries, path prefixes) differ in case
// only in the ASCII letters.
std::string UpperAscii(std::string text);
std::string LowerAscii(std::string text);

std::string IntervalRangeText(unsigned int low, unsigned int high);

// COM on the calling thread for the scope: the shell may carry out a verb or open an address
// through an extension that needs it.
class ComApartment {
public:
    ComApartment() : result_(os::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment()
    {
        if (SUCCEEDED(result_)) os::CoUninitialize();
    }

private:
    HRESULT result_;
};

// The system's text for an error code, without trailing blanks, line breaks and periods; insert
// marks (%1) stay as they stand. Empty when the system has no text.
std::string SystemMessageText(DWORD code, DWORD languageId);
std::string SystemErrorText(DWORD code);
// " (error 2: The system cannot find the file specified)", for a one-line reason: the code in
// hexadecimal when it is one of SetupAPI's.
std::string ErrorReason(DWORD code);

// Raises EOSError for the thread's last error.
[[noreturn]] void RaiseLastOSError();

// The service's configuration record with its strings behind it, in one block.
struct ServiceConfigFree {
    void operator()(QUERY_SERVICE_CONFIGA* config) const;
};
using TServiceConfig = std::unique_ptr<QUERY_SERVICE_CONFIGA, ServiceConfigFree>;

TServiceConfig GetServiceConfig(const std::string& serviceName);
bool IsServiceEnabled(const std::string& serviceName);
bool IsServiceRunning(const std::string& serviceName);
bool TryStartService(const std::string& serviceName, bool stopAfter);
bool TestServiceLoad(const std::string& serviceName, bool stopAfter);
std::string GetServiceImagePath(const std::string& serviceName);

// The folder of the running program's own module, by its ANSI name without a trailing backslash:
// where the package's own files lie, whatever the current directory. Empty when the module's
// path cannot be read, with exact true; empty with exact false when the folder's name does not
// survive the ANSI code page unchanged (a best fit or a default character), since an ANSI call
// would then name another folder, one anybody may have made.
std::string GetProgramFolder(bool& exact);

// The full path of a name, as GetFullPathNameA makes it against the current directory; empty,
// with the error set, when there is none.
std::string GetFullPath(const std::string& name);

// Driver paths: relative results are below the Windows directory.
std::string GetWindowsDir();
std::string NormalizeDriverPath(const std::string& path);
HANDLE OpenDriverFile(const std::string& path);
std::string GetDriverFullPath(const std::string& path);

// Driver file versions: only the FileVersion string of the first translation is read.
using TVersionBlock = std::vector<BYTE>;
TVersionBlock ReadVersionResource(const std::string& fileName);
TVersionBlock ReadFileVersionInfo(const std::string& fileName);
std::string GetBlockFileVersion(TVersionBlock& block);
std::string GetResourceFileVersion(const std::string& fileName);
std::string GetVersionInfoFileVersion(const std::string& fileName);
std::string GetFileVersionText(const std::string& fileName);
std::string GetDriverFileVersion(const std::string& path);

// The Windows version as the window reads it: GetVersionExA's, and on NT 6 and later the true one
// from the kernel's shared data page (8.1 and later report 6.2 to a program that does not name
// them in its manifest). All zero when the version cannot be read.
struct TWindowsVersion {
    DWORD Major = 0;
    DWORD Minor = 0;
    bool Win81OrLater = false;
};
TWindowsVersion ReadWindowsVersion();

// The process's token carries administrator rights: it is elevated and its Administrators group
// is enabled (a filtered UAC token holds that group only for deny). Where tokens have no elevation
// (before Windows Vista) the group decides alone.
bool HasAdministratorRights();

// The file of that name beside the program's own module, by its full path: a program taken from
// another folder would not be the one that came with it. Empty when the module's folder cannot be
// read, or its name does not survive the ANSI code page (last error ERROR_NO_UNICODE_TRANSLATION).
std::string ProgramFolderFile(const std::string& name);

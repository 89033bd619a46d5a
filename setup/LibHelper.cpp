#include "setup/LibHelper.h"

#include "ui/Exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const WarningCaption = " Warning !!!";
const char* const InformationCaption = " Information";
// A lookup that found no function answers as the platform's TRUE with every bit set.
const BOOL AllBitsTrue = static_cast<BOOL>(~0u);

using IsWow64ProcessProc = BOOL(WINAPI*)(HANDLE, PBOOL);
using Wow64DisableProc = BOOL(WINAPI*)(PVOID*);
using Wow64RevertProc = BOOL(WINAPI*)(PVOID);

// kernel32's function of that name, looked up on every call; null where this Windows lacks it.
template <class Proc>
Proc Kernel32Proc(const char* name)
{
    // GetModuleHandleA adds no reference, so there is nothing to free here.
    HMODULE kernel32 = os::GetModuleHandleA("kernel32.dll");
    FARPROC proc = kernel32 ? os::GetProcAddress(kernel32, name) : nullptr;
    // The compiler cannot check this cast: Proc must match the exported function's parameters and
    // calling convention exactly.
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(proc));
}

bool IsNT()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    // A version call that fails counts as NT.
    return !os::GetVersionExA(&info) || info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// A service-manager handle closed on every way out; the thread's last error survives the close.
class ScHandle {
public:
    explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    ~ScHandle()
    {
        if (!handle_) return;
        // Closing may overwrite the last error, which callers of the service functions may still
        // want to read.
        DWORD error = os::GetLastError();
        os::CloseServiceHandle(handle_);
        os::SetLastError(error);
    }
    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    SC_HANDLE handle_;
};

// Keeps a module loaded for the scope. Pointers into its resources die with it, so
// ReadVersionResource copies the bytes out first.
class ModuleHandle {
public:
    explicit ModuleHandle(HMODULE module) : module_(module) {}
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;
    ~ModuleHandle()
    {
        if (module_) os::FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

std::string CurrentDirectory()
{
    // The size asked for includes the terminator, while the second call returns the length without
    // it. "C:\Tmp" gives needed 7 and length 6. If the directory has become longer in between,
    // length is not below needed and the result is empty.
    DWORD needed = os::GetCurrentDirectoryA(0, nullptr);
    if (needed == 0) return std::string();
    std::string dir(needed, '\0');
    DWORD length = os::GetCurrentDirectoryA(needed, &dir[0]);
    dir.resize(length < needed ? length : 0);
    return dir;
}

// The process's current directory, made current again when the operation ends, by any way.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() : saved_(CurrentDirectory()) {}
    // The directory is changed only when it can be made current again afterwards; true when it
    // was.
    bool Enter(const std::string& dir) const { return !saved_.empty() && os::SetCurrentDirectoryA(dir.c_str()); }
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
    CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;
    ~CurrentDirectoryKeeper()
    {
        if (saved_.empty()) return;
        DWORD error = os::GetLastError();
        os::SetCurrentDirectoryA(saved_.c_str());
        os::SetLastError(error);
    }

private:
    std::string saved_;
};

// The thread's redirection switched off for the scope.
class RedirectionOff {
public:
    // Redirection is a per-thread setting, so the object must be destroyed on the thread that made
    // it.
    RedirectionOff() { DisableWow64Redirection(old_); }
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;
    ~RedirectionOff()
    {
        DWORD error = os::GetLastError();
        RevertWow64Redirection(old_);
        os::SetLastError(error);
    }

private:
    PVOID old_ = nullptr;
};

// One clipboard block: allocated moveable and shareable, filled, unlocked. Raises on failure.
HGLOBAL MakeClipboardBlock(const void* bytes, SIZE_T count)
{
    // The clipboard requires moveable memory, hence a handle that has to be locked to be filled.
    HGLOBAL block = os::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, count);
    if (!block) RaiseLastOSError();
    void* data = os::GlobalLock(block);
    if (!data) {
        DWORD error = os::GetLastError();
        os::GlobalFree(block);
        os::SetLastError(error);
        RaiseLastOSError();
    }
    std::memcpy(data, bytes, count);
    os::GlobalUnlock(block);
    return block;
}

// Puts the block; a block the clipboard did not take is freed, and the error raised if asked.
void PutClipboardBlock(UINT format, HGLOBAL block, bool raiseOnFailure)
{
    // On success the system owns the block and it must not be freed here. Only a refused block is
    // still ours.
    if (os::SetClipboardData(format, block)) return;
    DWORD error = os::GetLastError();
    os::GlobalFree(block);
    os::SetLastError(error);
    if (raiseOnFailure) RaiseLastOSError();
}

void PutAnsiText(const std::string& text)
{
    // The extra byte copies the terminating zero that CF_TEXT needs to mark its end: "AB" takes 3
    // bytes.
    PutClipboardBlock(CF_TEXT, MakeClipboardBlock(text.c_str(), text.size() + 1), true);
}

void PutUnicodeText(const std::string& text, bool raiseOnFailure)
{
    int length = os::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // One unit more than the text, left at zero as the terminator: "AB" gives 3 units, or 6 bytes.
    // A failed conversion leaves just that zero, an empty text.
    std::vector<WCHAR> wide(static_cast<size_t>(length > 0 ? length : 0) + 1, 0);
    if (length > 0) os::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    PutClipboardBlock(CF_UNICODETEXT, MakeClipboardBlock(wide.data(), wide.size() * sizeof(WCHAR)), raiseOnFailure);
}

// Create it only after OpenClipboard has succeeded, since its destructor closes unconditionally.
// It also covers the exceptions raised while the formats are put.
class ClipboardCloser {
public:
    ClipboardCloser() = default;
    ClipboardCloser(const ClipboardCloser&) = delete;
    ClipboardCloser& operator=(const ClipboardCloser&) = delete;
    ~ClipboardCloser() { os::CloseClipboard(); }
};

using WideText = std::basic_string<WCHAR>;

// The path of the program's own module; empty when it cannot be read whole.
WideText ModulePath()
{
    // Longer than any path the platform takes.
    const DWORD longest = 32768;
    std::vector<WCHAR> buffer(MAX_PATH);
    for (;;) {
        DWORD length = os::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return WideText();
        if (length < buffer.size()) return WideText(buffer.data(), length);
        if (buffer.size() >= longest) return WideText();
        buffer.resize(buffer.size() * 2);
    }
}

// The text in the ANSI code page when it comes back from there unchanged. The way back finds
// both a best fit and a default character, also where the code page is UTF-8 and the flags that
// would report them are refused.
bool ExactAnsi(const WideText& wide, std::string& ansi)
{
    int count = static_cast<int>(wide.size());
    int length = os::WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return false;
    std::string text(static_cast<size_t>(length), '\0');
    if (os::WideCharToMultiByte(CP_ACP, 0, wide.data(), count, &text[0], length, nullptr, nullptr) != length)
        return false;
    std::vector<WCHAR> back(wide.size() + 1);
    int backLength = os::MultiByteToWideChar(CP_ACP, 0, text.data(), length, back.data(), static_cast<int>(back.size()));
    if (backLength != count || !std::equal(wide.begin(), wide.end(), back.begin())) return false;
    ansi = text;
    return true;
}

bool IsFullyQualified(const std::string& path)
{
    return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.compare(0, 2, "\\\\") == 0;
}

// The driver file's full path, which both its opening and its version read use: a relative name
// below the Windows directory, with the current directory restored. Never a relative name, which
// the loader's search would look for elsewhere first. Empty with the error set when there is none.
std::string ResolveDriverFile(const std::string& path)
{
    std::string file = NormalizeDriverPath(path);
    CurrentDirectoryKeeper keeper;
    if (!keeper.Enter(GetWindowsDir()) && !IsFullyQualified(file)) return std::string();
    return GetFullPath(file);
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return text.size() >= n && UpperAscii(text.substr(0, n)) == UpperAscii(prefix);
}

}  // namespace

// ---- Message boxes, WOW64, clipboard, texts ----

bool UserDeclines(HWND owner, const std::string& text, bool isWarning, bool defaultYes)
{
    // Without defaultYes the second button, No, is preselected, so pressing Enter declines.
    UINT style = MB_YESNO | (isWarning ? MB_ICONWARNING : MB_ICONINFORMATION) | (defaultYes ? 0 : MB_DEFBUTTON2);
    // Only the answer No gives true. A box that could not be shown returns 0 and reads as not
    // declined.
    return os::MessageBoxA(owner, text.c_str(), isWarning ? WarningCaption : InformationCaption, style) == IDNO;
}

bool InformUser(HWND owner, const std::string& text, bool isWarning)
{
    os::MessageBoxA(owner, text.c_str(), isWarning ? WarningCaption : InformationCaption,
                    MB_OK | (isWarning ? MB_ICONWARNING : MB_ICONINFORMATION));
    return true;
}

bool IsWow64()
{
    auto isWow64Process = Kernel32Proc<IsWow64ProcessProc>("IsWow64Process");
    // A Windows without this function has no WOW64 to report, so the answer is false.
    if (!isWow64Process) return false;
    BOOL wow64 = FALSE;
    if (!isWow64Process(os::GetCurrentProcess(), &wow64)) return false;
    return wow64 != FALSE;
}

BOOL DisableWow64Redirection(PVOID& oldValue)
{
    // Gives the caller a defined value to pass to RevertWow64Redirection even if nothing is
    // switched off.
    oldValue = nullptr;
    auto disable = Kernel32Proc<Wow64DisableProc>("Wow64DisableWow64FsRedirection");
    if (!disable) return AllBitsTrue;
    return disable(&oldValue);
}

BOOL RevertWow64Redirection(PVOID oldValue)
{
    auto revert = Kernel32Proc<Wow64RevertProc>("Wow64RevertWow64FsRedirection");
    if (!revert) return AllBitsTrue;
    return revert(oldValue);
}

bool SetClipboardText(const std::string& text)
{
    if (text.empty()) return false;
    if (!os::OpenClipboard(nullptr)) return false;
    ClipboardCloser closer;
    os::EmptyClipboard();
    // On NT the Unicode text goes first and a refusal of either format raises. Elsewhere the ANSI
    // text goes first and a refused Unicode block is tolerated.
    if (IsNT()) {
        PutUnicodeText(text, true);
        PutAnsiText(text);
    } else {
        PutAnsiText(text);
        PutUnicodeText(text, false);
    }
    return true;
}

std::string IntervalRangeText(unsigned int low, unsigned int high)
{
    // 0 and 0 mean no interval is known and give an empty text; 8 and 8 give "8"; 1 and 8 give "1
    // - 8".
    if (low == 0 && high == 0) return std::string();
    std::string text = std::to_string(low);
    if (high != low) text += " - " + std::to_string(high);
    return text;
}

std::string SystemMessageText(DWORD code, DWORD languageId)
{
    // One below 32K characters: Wine refuses a buffer of 32768 or more.
    const DWORD size = 32767;
    std::vector<char> buffer(size, '\0');
    // No insert arguments exist, so the system is told to leave insert marks as they stand.
    DWORD count = os::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, languageId, buffer.data(), size, nullptr);
    // A failed call returns 0 and gives an empty text. The trimming below turns "Access is
    // denied." with its line break into "Access is denied". The cast to unsigned char keeps bytes
    // above 127 from counting as negative and being trimmed as blanks.
    std::string text(buffer.data(), count < size ? count : 0);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < 33 || text.back() == '.')) text.pop_back();
    return text;
}

std::string SystemErrorText(DWORD code)
{
    std::string text = SystemMessageText(code, 0);
    // If the default language lookup has no text, one fixed language is tried before giving up.
    if (text.empty()) text = SystemMessageText(code, 1033);
    return text;
}

std::string ErrorReason(DWORD code)
{
    char number[16];
    std::snprintf(number, sizeof number, code > 0xFFFF ? "0x%08lX" : "%lu", static_cast<unsigned long>(code));
    std::string text = SystemErrorText(code);
    return " (error " + std::string(number) + (text.empty() ? "" : ": " + text) + ")";
}

void RaiseLastOSError()
{
    // Read before anything else, because the calls that fetch the text may change the last error.
    DWORD code = os::GetLastError();
    if (code == 0) throw EOSError("A Win32 API function failed", code);
    std::string text = SystemErrorText(code);
    // The fixed words, a number of up to 11 characters and the terminator take 34 bytes, so 64
    // extra leave room for the whole system text.
    std::vector<char> message(text.size() + 64);
    std::snprintf(message.data(), message.size(), "Win32 Error.  Code: %d.\n%s", static_cast<int>(code), text.c_str());
    throw EOSError(message.data(), code);
}

// ---- Service control ----

void ServiceConfigFree::operator()(QUERY_SERVICE_CONFIGA* config) const { ::operator delete(config); }

TServiceConfig GetServiceConfig(const std::string& serviceName)
{
    ScHandle manager(os::OpenSCManagerA(nullptr, nullptr, READ_CONTROL));
    if (!manager) return TServiceConfig();
    // Declared after the manager, so the service handle is closed before it.
    ScHandle service(os::OpenServiceA(manager.get(), serviceName.c_str(), READ_CONTROL | SERVICE_QUERY_CONFIG));
    if (!service) return TServiceConfig();
    DWORD needed = 0;
    // Called without a buffer to learn the size. The expected outcome is failure with
    // ERROR_INSUFFICIENT_BUFFER; anything else means there is no record to read.
    os::QueryServiceConfigA(service.get(), nullptr, 0, &needed);
    if (os::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return TServiceConfig();
    // The strings lie in the same block as the record, so it is allocated by bytes and released by
    // ServiceConfigFree with the matching operator delete. Lack of memory gives an empty result
    // instead of an exception.
    TServiceConfig config(static_cast<QUERY_SERVICE_CONFIGA*>(::operator new(needed, std::nothrow)));
    if (!config) return TServiceConfig();
    if (!os::QueryServiceConfigA(service.get(), config.get(), needed, &needed)) config.reset();
    return config;
}

bool IsServiceEnabled(const std::string& serviceName)
{
    TServiceConfig config = GetServiceConfig(serviceName);
    return config && config->dwStartType != SERVICE_DISABLED;
}

bool IsServiceRunning(const std::string& serviceName)
{
    ScHandle manager(os::OpenSCManagerA(nullptr, nullptr, READ_CONTROL));
    if (!manager) return false;
    ScHandle service(os::OpenServiceA(manager.get(), serviceName.c_str(), READ_CONTROL | SERVICE_QUERY_STATUS));
    if (!service) return false;
    SERVICE_STATUS status = {};
    // A service still starting or stopping does not count as running.
    return os::QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
}

bool TryStartService(const std::string& serviceName, bool stopAfter)
{
    ScHandle manager(os::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return false;
    ScHandle service(os::OpenServiceA(manager.get(), serviceName.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return false;
    // A disabled service counts as a pass. Other start failures give false, including that of a
    // service already running, which is why TestServiceLoad checks for that first.
    if (!os::StartServiceA(service.get(), 0, nullptr)) return os::GetLastError() == ERROR_SERVICE_DISABLED;
    if (stopAfter) {
        SERVICE_STATUS status = {};
        // The outcome of the stop is not looked at: the start has succeeded, and that is what the
        // result tells.
        os::ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    }
    return true;
}

bool TestServiceLoad(const std::string& serviceName, bool stopAfter)
{
    // A service found running is left alone, so stopAfter matters only when this call started it.
    return IsServiceRunning(serviceName) || TryStartService(serviceName, stopAfter);
}

std::string GetServiceImagePath(const std::string& serviceName)
{
    TServiceConfig config = GetServiceConfig(serviceName);
    if (!config) return std::string();
    // Copied before the reset, because lpBinaryPathName points into the block that is about to be
    // freed.
    std::string path = config->lpBinaryPathName ? config->lpBinaryPathName : "";
    config.reset();
    // Without a recorded path the file is taken to be named after the service. NormalizeDriverPath
    // later puts such a bare name below System32\DRIVERS.
    if (path.empty()) path = serviceName + ".SYS";
    return path;
}

// ---- The program's folder, full paths ----

std::string GetProgramFolder(bool& exact)
{
    exact = true;
    WideText path = ModulePath();
    size_t slash = path.find_last_of(static_cast<WCHAR>('\\'));
    if (slash == WideText::npos || slash == 0) return std::string();
    std::string folder;
    exact = ExactAnsi(path.substr(0, slash), folder);
    return exact ? folder : std::string();
}

std::string GetFullPath(const std::string& name)
{
    DWORD needed = os::GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::string();
    std::vector<char> buffer(needed + 1, '\0');
    DWORD length = os::GetFullPathNameA(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return std::string();
    if (length >= buffer.size()) {
        os::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::string();
    }
    return std::string(buffer.data(), length);
}

// ---- Driver paths ----

std::string GetWindowsDir()
{
    UINT needed = os::GetWindowsDirectoryA(nullptr, 0);
    if (needed == 0) return std::string();
    // The reported size includes the terminator: "C:\Windows" gives 11, a string of 10, and the
    // call is told 11 because the string has its own zero behind it.
    std::string dir(needed - 1, '\0');
    UINT length = os::GetWindowsDirectoryA(&dir[0], static_cast<UINT>(dir.size() + 1));
    dir.resize(length <= dir.size() ? length : 0);
    return dir;
}

std::string NormalizeDriverPath(const std::string& path)
{
    if (path.empty()) return path;
    if (path.find('\\') == std::string::npos && path.find(':') == std::string::npos)
        return "System32\\DRIVERS\\" + path;
    if (StartsWithNoCase(path, "\\SYSTEMROOT\\")) return path.substr(12);
    if (path.compare(0, 4, "\\??\\") == 0) return path.substr(4);
    return path;
}

HANDLE OpenDriverFile(const std::string& path)
{
    std::string file = ResolveDriverFile(path);
    if (file.empty()) return INVALID_HANDLE_VALUE;
    RedirectionOff redirection;
    return os::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
}

std::string GetDriverFullPath(const std::string& path)
{
    std::string file = NormalizeDriverPath(path);
    // Paths with a drive letter or a leading backslash are returned as normalized, without the
    // prefix.
    if (!file.empty() && file.find(':') == std::string::npos && file[0] != '\\') return GetWindowsDir() + "\\" + file;
    return file;
}

// ---- Driver file versions ----

TVersionBlock ReadVersionResource(const std::string& fileName)
{
    TVersionBlock block;
    ModuleHandle module(os::LoadLibraryExA(fileName.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module.get()) return block;
    HRSRC resource = os::FindResourceA(module.get(), MAKEINTRESOURCEA(1), RT_VERSION);
    if (!resource) return block;
    HGLOBAL loaded = os::LoadResource(module.get(), resource);
    if (!loaded) return block;
    const void* data = os::LockResource(loaded);
    if (!data) return block;
    DWORD size = os::SizeofResource(module.get(), resource);
    // A resource too short for the length word the version library reads first is none.
    if (size < sizeof(WORD)) return block;
    // Room behind the resource for the version library's ANSI copies of its strings.
    block.assign(2 * static_cast<size_t>(size) + 4, 0);
    std::memcpy(block.data(), data, size);
    return block;
}

TVersionBlock ReadFileVersionInfo(const std::string& fileName)
{
    TVersionBlock block;
    DWORD handle = 0;
    DWORD size = os::GetFileVersionInfoSizeA(fileName.c_str(), &handle);
    block.resize(size);
    if (size == 0) return block;
    if (!os::GetFileVersionInfoA(fileName.c_str(), handle, size, block.data())) block.clear();
    return block;
}

std::string GetBlockFileVersion(TVersionBlock& block)
{
    if (block.empty()) return std::string();
    void* value = nullptr;
    UINT length = 0;
    if (!os::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || !value)
        return std::string();
    DWORD entry = 0;
    // The first translation holds the language in its low word and the code page in its high word:
    // 0x04B00409 asks for the key "040904b0".
    std::memcpy(&entry, value, sizeof entry);
    char name[64];
    std::snprintf(name, sizeof name, "\\StringFileInfo\\%.4x%.4x\\FileVersion", static_cast<unsigned>(entry & 0xFFFF),
                  static_cast<unsigned>(entry >> 16));
    value = nullptr;
    if (!os::VerQueryValueA(block.data(), name, &value, &length) || !value) return std::string();
    // The value points into the block; the returned string is a copy that outlives it.
    return static_cast<const char*>(value);
}

std::string GetResourceFileVersion(const std::string& fileName)
{
    try {
        TVersionBlock block = ReadVersionResource(fileName);
        return GetBlockFileVersion(block);
    } catch (...) {
        // An exception becomes an empty text, so GetFileVersionText can go on to its second
        // method.
        return std::string();
    }
}

std::string GetVersionInfoFileVersion(const std::string& fileName)
{
    try {
        TVersionBlock block = ReadFileVersionInfo(fileName);
        return GetBlockFileVersion(block);
    } catch (...) {
        return std::string();
    }
}

std::string GetFileVersionText(const std::string& fileName)
{
    std::string text = GetResourceFileVersion(fileName);
    if (text.empty()) text = GetVersionInfoFileVersion(fileName);
    return text;
}

std::string GetDriverFileVersion(const std::string& path)
{
    std::string file = ResolveDriverFile(path);
    if (file.empty()) return std::string();
    RedirectionOff redirection;
    return GetFileVersionText(file);
}

std::string UpperAscii(std::string text)
{
    // Works on a to z alone, independent of the locale, so bytes of accented letters pass
    // unchanged.
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string LowerAscii(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

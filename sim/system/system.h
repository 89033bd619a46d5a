// The system side of the simulated PC: the Service Control Manager, the file system with its
// Windows and current directories and WOW64 redirection, modules loaded as data files with their
// resources, the version library, kernel32's optional exports, the clipboard, message boxes with
// scripted answers and the system message table. Each is a part of sim::machine().
#pragma once

#include "os/os.h"
#include "sim/core.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

// ---- Services ----

struct ServiceRecord {
    std::string name;
    std::string displayName;
    DWORD type = SERVICE_KERNEL_DRIVER;
    DWORD startType = SERVICE_DEMAND_START;
    DWORD errorControl = SERVICE_ERROR_NORMAL;
    std::string imagePath;
    DWORD state = SERVICE_STOPPED;
    DWORD startError = 0;            // what StartServiceA fails with; 0 starts the service
    unsigned starts = 0;             // successful starts
    std::vector<DWORD> controls;     // controls accepted by ControlService, in order
};

class Services {
public:
    ServiceRecord& Add(ServiceRecord service);
    ServiceRecord* Find(const std::string& name);
    void Remove(const std::string& name);
    // A caller with administrator rights (ProcessToken) gets every right; otherwise only what the
    // default security grants users.
    // The access every OpenSCManagerA and OpenServiceA call asked for, in call order.
    std::vector<std::pair<std::string, DWORD>> requestedAccess;

    std::map<std::string, ServiceRecord> byUpperName;
};

// ---- Version resources ----

struct VersionStringTable {
    std::string key;  // language and code page as eight hexadecimal digits, "040904b0"
    std::vector<std::pair<std::string, std::string>> strings;
};

struct VersionInfo {
    WORD fileVersion[4] = {0, 0, 0, 0};
    std::vector<std::pair<WORD, WORD>> translations;  // (language, code page)
    std::vector<VersionStringTable> tables;
    bool withVarFileInfo = true;
};

// The VS_VERSIONINFO resource as the resource compiler lays it out (UTF-16 keys and strings).
std::vector<BYTE> BuildVersionResource(const VersionInfo& info);
// The same in the 16-bit layout of old images (ANSI keys and strings, no type words).
std::vector<BYTE> BuildVersionResource16(const VersionInfo& info);
// The common case: FileVersion "a.b.c.d" under one translation.
VersionInfo SimpleVersion(const std::string& fileVersion, WORD language = 0x0409, WORD codePage = 0x04B0);

// ---- Files ----

struct FileEntry {
    enum class Format {
        Data,       // no executable image: LoadLibraryExA refuses it
        Image,      // a PE image whose resources the loader and the version library read
        Image16,    // an old-style image: the version library reads it, LoadLibraryExA refuses it
    };
    Format format = Format::Image;
    std::vector<BYTE> data;
    // Resources by (type, id); a version resource is (16, 1).
    std::map<std::pair<WORD, WORD>, std::vector<BYTE>> resources;
};

class FileSystem {
public:
    FileSystem();

    std::string windowsDirectory = "C:\\Windows";
    std::string currentDirectory = "C:\\";
    // The process is 32-bit; on 64-bit Windows (OsVersion) it is then a WOW64 process.
    bool process32Bit = true;
    // The path of the process's own module, as GetModuleFileNameW gives it: the program as it was
    // started, whatever the current directory. Its name may hold characters the ANSI code page
    // lacks (a folder named with a Greek letter), which no path of the file system can name.
    std::basic_string<WCHAR> modulePath;
    void SetModulePath(const std::string& ansiPath);
    std::string ModuleFolder() const;  // its folder in ANSI, a lacking character as '?'

    void AddDirectory(const std::string& path);
    // Parent folders are made as needed.
    void AddFile(const std::string& path, FileEntry entry);
    void AddVersionedFile(const std::string& path, const VersionInfo& version, FileEntry::Format format = FileEntry::Format::Image);
    bool Remove(const std::string& path);

    bool IsWow64Process() const;
    bool RedirectionDisabled() const;  // for the calling thread
    void SetRedirectionDisabled(bool disabled);

    // A path as the calling thread sees it: made absolute against the current directory,
    // dots removed, then redirected (System32 to SysWOW64) when the thread is subject to it.
    // Upper-case key; empty when the path cannot be made absolute.
    std::string Absolute(const std::string& path) const;
    std::string Resolve(const std::string& path) const;
    const FileEntry* FindFile(const std::string& path) const;
    bool IsDirectory(const std::string& path) const;
    // ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a path that names nothing.
    DWORD MissingError(const std::string& path) const;
    // The LoadLibrary search: a path as given when absolute, else the program's own folder, the
    // system directory, the Windows directory and the current directory; the resolved key, empty
    // when not found.
    std::string Search(const std::string& name) const;

    std::map<std::string, FileEntry> files;  // by resolved upper-case path
    std::set<std::string> directories;       // resolved upper-case paths
    std::map<std::thread::id, bool> redirectionOff;
};

// ---- Modules ----

// kernel32's optional exports: older Windows lacks the WOW64 functions.
struct Kernel32 {
    bool hasIsWow64Process = true;
    bool hasWow64Redirection = true;
};

// ---- Clipboard ----

class Clipboard {
public:
    bool open = false;
    std::thread::id openedBy;
    HWND owner = nullptr;
    std::map<UINT, HGLOBAL> formats;
    std::vector<UINT> setOrder;  // formats in the order SetClipboardData put them
    // The bytes behind a format; empty when the format is not there.
    std::vector<BYTE> Data(UINT format) const;
    // Puts a format directly, as another program would (test set-up).
    void Put(UINT format, const void* bytes, size_t count);
    void Clear();
};

// ---- Message boxes ----

struct ShownMessageBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
    int result;
};

class MessageBoxes {
public:
    // Answers for the next boxes, in order; a box without a scripted answer gets Enter.
    std::deque<int> answers;
    std::vector<ShownMessageBox> shown;
    // What happens while the box of that number (its index in shown) is open, before it is
    // answered: a device plugged in, time passing. The thread's modal loop runs around it.
    std::map<size_t, std::function<void()>> whileOpen;
    // The answer of Enter: the default button of the style.
    static int EnterAnswer(UINT style);
};

// A box is modal: while it is open, the thread's posted messages are delivered. The user-interface
// backend that has a message queue sets the loop that delivers them (none: nothing is delivered).
void SetModalLoop(std::function<void()> loop);

// ---- System texts ----

class MessageTable {
public:
    MessageTable();
    // Texts by code for the system's language (0 and 1033 find them).
    std::map<DWORD, std::string> texts;
    std::set<DWORD> languages{0, 1033};
    // The language of every FormatMessageA call, in call order.
    std::vector<DWORD> requestedLanguages;
};

// Windows-1252, the simulated machine's ANSI code page, both ways; what it lacks becomes '?'.
char16_t AnsiToWide(unsigned char c);
bool WideToAnsiChar(char16_t w, char& c);  // false when the code page has no such character
std::string WideToAnsi(const char16_t* text, size_t count);

}  // namespace sim

// Files and folders with the Windows and current directories, WOW64 file-system redirection,
// modules loaded as data files with their resources, the version library's file calls, and
// kernel32's WOW64 exports.
#include "sim/profile.h"
#include "sim/system/system.h"

#include <cctype>
#include <cstring>
#include <map>
#include <stdexcept>

namespace sim {

namespace {

// These are Win32's own values for ERROR_FILE_EXISTS, FILE_FLAG_BACKUP_SEMANTICS, OPEN_ALWAYS and
// TRUNCATE_EXISTING. They are compared with what callers pass or handed back as errors, so they
// must not change.
constexpr DWORD ErrorFileExists = 80;
constexpr DWORD FileFlagBackupSemantics = 0x02000000;
constexpr DWORD OpenAlways = 4;
constexpr DWORD TruncateExisting = 5;

// Fixed handles that are compared, not looked up: this code does not open them in the machine's
// handle table, so functions taking a module have to test for them before calling Get or Close.
const HMODULE Kernel32Module = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7FF80000));
const HMODULE ProgramModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x00400000));
// Win32's pseudo-handle for the calling process is -1 too.
const HANDLE CurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// Makes the lookup keys of files and directories. Only a to z change, whatever the locale, so
// other bytes still tell names apart; every key must pass through here or lookups miss it.
std::string Upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Matches whole path components: C:\WINDOWS\SYSTEM32 is a prefix of C:\WINDOWS\SYSTEM32\X but not
// of C:\WINDOWS\SYSTEM32X. Both texts must already be upper case.
bool HasPrefix(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
           (text.size() == prefix.size() || text[prefix.size()] == '\\');
}

std::string Parent(const std::string& key)
{
    size_t slash = key.find_last_of('\\');
    if (slash == std::string::npos || key.size() <= 3) return std::string();
    return slash == 2 ? key.substr(0, 3) : key.substr(0, slash);
}

// The case-preserving absolute form of a path against a current directory; empty for paths
// this machine does not hold (UNC and device paths).
std::string MakeAbsolute(std::string path, const std::string& current)
{
    for (auto& c : path)
        if (c == '/') c = '\\';
    if (path.empty() || path.compare(0, 2, "\\\\") == 0) return std::string();
    std::string full;
    // Four forms follow. C:\x is complete; C:x continues the current directory when it is on the
    // same drive and otherwise starts at that drive's root; \x takes only the current drive;
    // anything else is appended to the current directory.
    if (path.size() >= 2 && path[1] == ':') {
        if (path.size() >= 3 && path[2] == '\\') {
            full = path;
        } else if (Upper(path.substr(0, 1)) == Upper(current.substr(0, 1))) {
            full = current + "\\" + path.substr(2);
        } else {
            full = path.substr(0, 2) + "\\" + path.substr(2);
        }
    } else if (path[0] == '\\') {
        full = current.substr(0, 2) + path;
    } else {
        full = current + "\\" + path;
    }
    std::vector<std::string> parts;
    // Skips the drive, colon and backslash. Empty parts vanish, so doubled and trailing
    // backslashes do not matter, including the double one that results from appending to a drive
    // root.
    size_t pos = 3;
    while (pos <= full.size()) {
        size_t next = full.find('\\', pos);
        if (next == std::string::npos) next = full.size();
        std::string part = full.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        // Going up from the root stays at the root. With current directory C:\Windows, the path
        // ..\x.sys gives C:\x.sys, and further .. parts would change nothing.
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result = full.substr(0, 2) + "\\";
    for (size_t i = 0; i < parts.size(); ++i) result += (i ? "\\" : "") + parts[i];
    return result;
}

// What an open file handle refers to: the key in FileSystem, not the entry or a copy of its
// contents.
class FileObject : public Object {
public:
    explicit FileObject(std::string key) : key(std::move(key)) {}
    std::string key;
};

// One data-file load. Resources are keyed by type and then ID. An HRSRC is the address of a vector
// in this map, so the map must not change while the module is open.
struct ModuleObject {
    std::string key;
    std::map<std::pair<WORD, WORD>, std::vector<BYTE>> resources;
};

// Compares addresses without dereferencing the handle, so an HRSRC from another module, or one
// already freed, yields null instead of a read through a bad pointer.
const std::vector<BYTE>* ResourceOf(const ModuleObject& module, HRSRC resource)
{
    for (const auto& r : module.resources)
        if (reinterpret_cast<HRSRC>(const_cast<std::vector<BYTE>*>(&r.second)) == resource) return &r.second;
    return nullptr;
}

// The shared pointer keeps the module's resources alive for the duration of the call that asked
// for it.
std::shared_ptr<ModuleObject> ModuleFor(HMODULE module)
{
    auto object = machine().Get<ModuleObject>(reinterpret_cast<HANDLE>(module), HandleKind::Module);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// The version resource of a file that the version library can read; null with the error set.
const std::vector<BYTE>* VersionResourceOf(const char* fileName, bool* wide)
{
    auto& fs = machine().Part<FileSystem>();
    std::string key = fileName ? fs.Search(fileName) : std::string();
    if (key.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Cannot throw, because Search returns only keys present in files.
    const FileEntry& file = fs.files.at(key);
    if (file.format == FileEntry::Format::Data) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // Type 16 is Win32's RT_VERSION and 1 the ID a version resource carries; AddVersionedFile and
    // the profile reader store it under the same pair.
    auto it = file.resources.find({16, 1});
    if (it == file.resources.end() || it->second.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    *wide = file.format == FileEntry::Format::Image;
    // Points into the file's entry, so it is valid only until that entry is replaced or removed;
    // callers copy from it at once.
    return &it->second;
}

// Answers only for the pseudo-handle that GetCurrentProcess returns. The output is written on
// success alone.
BOOL WINAPI SimIsWow64Process(HANDLE process, PBOOL wow64)
{
    if (!machine().Enter("IsWow64Process")) return FALSE;
    if (process != CurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *wow64 = machine().Part<FileSystem>().IsWow64Process() ? TRUE : FALSE;
    return TRUE;
}

// Turns redirection off for the calling thread only. A process that is not under WOW64 gets
// ERROR_INVALID_FUNCTION and no old value.
BOOL WINAPI SimWow64DisableWow64FsRedirection(PVOID* oldValue)
{
    if (!machine().Enter("Wow64DisableWow64FsRedirection")) return FALSE;
    auto& fs = machine().Part<FileSystem>();
    if (!fs.IsWow64Process()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    *oldValue = reinterpret_cast<PVOID>(static_cast<uintptr_t>(fs.RedirectionDisabled() ? 1 : 0));
    // Comes after the old state is saved, which is what makes nesting work: the first call stores
    // 0 and a second stores 1, so undoing the inner one leaves redirection off and undoing the
    // outer one turns it on again.
    fs.SetRedirectionDisabled(true);
    return TRUE;
}

BOOL WINAPI SimWow64RevertWow64FsRedirection(PVOID oldValue)
{
    if (!machine().Enter("Wow64RevertWow64FsRedirection")) return FALSE;
    auto& fs = machine().Part<FileSystem>();
    if (!fs.IsWow64Process()) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The value is the one the disabling call stored: null means redirection was on before,
    // anything else that it was already off.
    fs.SetRedirectionDisabled(oldValue != nullptr);
    return TRUE;
}

// "1.2.0.12": one to four numbers of 0 to 65535, as a version resource holds them, and the text
// Windows' own files add after a blank ("10.0.19041.1 (WinBuild.160101.0800)"): the whole is the
// FileVersion string, the numbers the fixed part.
std::string VersionText(const ProfileValue& value)
{
    std::string text = value.String();
    std::string numbers = text.substr(0, text.find(' '));
    size_t parts = 0, at = 0;
    bool ok = !numbers.empty() && (numbers.size() == text.size() || text.size() > numbers.size() + 1);
    while (ok && at <= numbers.size()) {
        size_t dot = numbers.find('.', at);
        std::string part = numbers.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        ok = !part.empty() && part.size() <= 5 && part.find_first_not_of("0123456789") == std::string::npos &&
             std::stoul(part) <= 0xFFFF && ++parts <= 4;
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    if (!ok)
        value.Fail(nlohmann::json(text).dump() +
                   " is not a version: one to four numbers of 0 to 65535 with dots, such as 1.2.0.12, and any text after a blank");
    return text;
}

VersionInfo VersionFromProfile(const ProfileValue& v)
{
    // A plain string is the short form and takes everything but the number from SimpleVersion.
    if (v.IsString()) return SimpleVersion(VersionText(v));
    v.Fields({"fileVersion", "translations", "strings", "varFileInfo"}, "a version resource");
    // SimpleVersion supplies the defaults; translations and strings each replace theirs entirely
    // when present, so an empty list or object leaves none.
    VersionInfo info = SimpleVersion(v.Has("fileVersion") ? VersionText(v.Field("fileVersion")) : std::string("0.0.0.0"));
    if (auto translations = v.Optional("translations")) {
        info.translations.clear();
        for (const auto& t : translations->Items()) {
            auto pair = t.Items();
            if (pair.size() != 2) t.Fail("a translation is a pair [language, code page], such as [1033, 1200]");
            info.translations.push_back({static_cast<WORD>(pair[0].Unsigned(0, 0xFFFF, "a language ID (0 to 65535)")),
                                         static_cast<WORD>(pair[1].Unsigned(0, 0xFFFF, "a code page (0 to 65535)"))});
        }
    }
    if (auto strings = v.Optional("strings")) {
        info.tables.clear();
        for (const auto& table : strings->Members()) {
            // The name packs two four-digit hex numbers: 040904b0 is 0409, language 1033, and
            // 04b0, code page 1200. Translations give the same pair in decimal.
            if (table.first.size() != 8 || table.first.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                table.second.Fail("a string table is named by 8 hex digits, language and code page, such as 040904b0");
            VersionStringTable t{table.first, {}};
            for (const auto& s : table.second.Members()) t.strings.push_back({s.first, s.second.String()});
            info.tables.push_back(t);
        }
    }
    info.withVarFileInfo = v.BoolOr("varFileInfo", true);
    return info;
}

// A path the profile may name: a drive letter, a colon and a backslash first.
std::string FullPath(const ProfileValue& value)
{
    std::string path = value.NonEmptyString();
    // Only a backslash is accepted after the colon, so C:/x and the drive-relative C:x are
    // refused, although MakeAbsolute would take both.
    bool full = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
    if (!full) value.Fail(nlohmann::json(path).dump() + " is not a full path such as C:\\Windows\\System32\\drivers\\x.sys");
    return path;
}

// Adds one entry of the files section. The listed map spans the whole section and remembers which
// entry claimed each key.
void AddFromProfile(const ProfileValue& item, std::map<std::string, std::string>& listed)
{
    auto& fs = machine().Part<FileSystem>();
    item.Fields({"path", "directory", "format", "version", "text"}, "a file");
    ProfileValue pathField = item.Field("path");
    std::string path = FullPath(pathField);
    // Profile paths are the native ones: no WOW64 redirection applies to them.
    std::string key = Upper(MakeAbsolute(path, fs.currentDirectory));
    // Since emplace keeps an existing element, the message can name the earlier entry. Keys are
    // normalised, so C:\A\..\B.sys and c:\b.SYS count as the same path.
    auto placed = listed.emplace(key, item.Path());
    if (!placed.second) pathField.Fail(path + " is listed already, by " + placed.first->second);
    if (item.BoolOr("directory", false)) {
        for (const char* fileOnly : {"format", "version", "text"})
            if (item.Has(fileOnly)) item.Field(fileOnly).Fail("a directory has no " + std::string(fileOnly));
        // The duplicate check covers only this section; this one catches a file that the machine
        // already had.
        if (fs.files.count(key)) pathField.Fail(path + " is a file");
        fs.AddDirectory(path);
        return;
    }
    // Also catches directories created implicitly: once C:\A\B.sys has been added, C:\A exists as
    // a directory and cannot be listed as a file.
    if (fs.directories.count(key)) pathField.Fail(path + " is a directory of the machine");
    FileEntry entry;
    std::string format = item.Has("format") ? item.Field("format").OneOf({"image", "image16", "data"}, "a file format") : "image";
    entry.format = format == "image16" ? FileEntry::Format::Image16 : format == "data" ? FileEntry::Format::Data : FileEntry::Format::Image;
    std::string text = item.StringOr("text", std::string());
    entry.data.assign(text.begin(), text.end());
    if (auto version = item.Optional("version")) {
        // VersionResourceOf refuses data files, so a version given here could not be read back.
        if (entry.format == FileEntry::Format::Data) version->Fail("a data file has no resources; give it \"format\": \"image\"");
        VersionInfo info = VersionFromProfile(*version);
        entry.resources[{16, 1}] = entry.format == FileEntry::Format::Image16 ? BuildVersionResource16(info) : BuildVersionResource(info);
    }
    fs.AddFile(path, entry);
}

// "files": [{"path", "directory": bool, "format": "image"|"image16"|"data", "version", "text"}],
// as sim/PROFILES.md describes them.
const ProfileSectionRegistrar filesSection("files", 10, [](const nlohmann::json& section, const nlohmann::json&) {
    // Lives for one reading of the section, so a later profile may name the same files again and
    // replace them.
    std::map<std::string, std::string> listed;  // upper-cased full path, entry path
    for (const auto& item : ProfileValue(section, "files").Items()) AddFromProfile(item, listed);
});

}  // namespace

FileSystem::FileSystem()
{
    // The program the machine runs, as its command line names it (sim::CommandLine).
    SetModulePath("C:\\lentrix\\setup.exe");
    for (const char* dir : {"C:\\", "C:\\Windows", "C:\\Windows\\System32", "C:\\Windows\\System32\\drivers",
                            "C:\\Windows\\SysWOW64", "C:\\Windows\\SysWOW64\\drivers"})
        directories.insert(Upper(dir));
    machine().AddOpener([](const std::string& path, DWORD, DWORD, DWORD disposition, DWORD flags,
                           bool* claimed) -> std::shared_ptr<Object> {
        if (path.compare(0, 2, "\\\\") == 0 || path.compare(0, 2, "//") == 0) return nullptr;
        *claimed = true;
        auto& fs = machine().Part<FileSystem>();
        std::string key = fs.Resolve(path);
        if (key.empty()) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
        }
        if (fs.directories.count(key)) {
            if (!(flags & FileFlagBackupSemantics)) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            return std::make_shared<FileObject>(key);
        }
        bool exists = fs.files.count(key) != 0;
        if (exists && disposition == CREATE_NEW) {
            SetLastError(ErrorFileExists);
            return nullptr;
        }
        if (!exists) {
            bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OpenAlways;
            if (!creates || !fs.directories.count(Parent(key))) {
                SetLastError(creates ? ERROR_PATH_NOT_FOUND : fs.MissingError(path));
                return nullptr;
            }
            FileEntry entry;
            entry.format = FileEntry::Format::Data;
            fs.files[key] = entry;
        } else if (disposition == CREATE_ALWAYS || disposition == TruncateExisting) {
            fs.files[key].data.clear();
        }
        return std::make_shared<FileObject>(key);
    });
}

void FileSystem::AddDirectory(const std::string& path)
{
    std::string key = Upper(MakeAbsolute(path, currentDirectory));
    // Climbs until it meets a known directory and stops there, which is enough because the
    // ancestors of a directory are entered along with it. An empty key, as from a UNC path, adds
    // nothing.
    while (!key.empty() && !directories.count(key)) {
        directories.insert(key);
        key = Parent(key);
    }
}

// Takes a native path and applies no redirection, so a test can place files on either side.
// Missing parent folders are created, and an existing file of that name is replaced as a whole.
void FileSystem::AddFile(const std::string& path, FileEntry entry)
{
    std::string key = Upper(MakeAbsolute(path, currentDirectory));
    if (key.empty()) throw std::runtime_error("not a file path: " + path);
    AddDirectory(Parent(key));
    files[key] = std::move(entry);
}

// Image16 files get the 16-bit layout of the version resource, which the version calls later treat
// as ANSI; the other formats get the 32-bit layout.
void FileSystem::AddVersionedFile(const std::string& path, const VersionInfo& version, FileEntry::Format format)
{
    FileEntry entry;
    entry.format = format;
    entry.resources[{16, 1}] =
        format == FileEntry::Format::Image16 ? BuildVersionResource16(version) : BuildVersionResource(version);
    AddFile(path, std::move(entry));
}

// Removes files only, by native path without redirection; their folders stay. False means there
// was no such file.
bool FileSystem::Remove(const std::string& path)
{
    return files.erase(Upper(MakeAbsolute(path, currentDirectory))) != 0;
}

void FileSystem::SetModulePath(const std::string& ansiPath)
{
    modulePath.clear();
    for (char c : ansiPath) modulePath += static_cast<WCHAR>(AnsiToWide(static_cast<unsigned char>(c)));
}

std::string FileSystem::ModuleFolder() const
{
    size_t slash = modulePath.find_last_of(static_cast<WCHAR>('\\'));
    std::string folder;
    for (size_t i = 0; slash != std::basic_string<WCHAR>::npos && i < slash; ++i) {
        char c = '?';
        WideToAnsiChar(static_cast<char16_t>(modulePath[i]), c);
        folder += c;
    }
    return folder;
}

// Both are needed: a 32-bit process on 32-bit Windows is not under WOW64, so nothing is redirected
// there.
bool FileSystem::IsWow64Process() const { return process32Bit && machine().Part<OsVersion>().is64Bit; }

// A thread without an entry has never changed the setting and gets the default, redirection on.
bool FileSystem::RedirectionDisabled() const
{
    auto it = redirectionOff.find(std::this_thread::get_id());
    return it != redirectionOff.end() && it->second;
}

void FileSystem::SetRedirectionDisabled(bool disabled) { redirectionOff[std::this_thread::get_id()] = disabled; }

// Keeps the caller's spelling and ignores redirection; use Resolve for a key to look up.
std::string FileSystem::Absolute(const std::string& path) const { return MakeAbsolute(path, currentDirectory); }

// Turns a path as the program writes it into the key under which the file is stored. Outside WOW64
// that is just the upper-cased absolute path.
std::string FileSystem::Resolve(const std::string& path) const
{
    std::string key = Upper(Absolute(path));
    if (key.empty() || !IsWow64Process()) return key;
    std::string windows = Upper(MakeAbsolute(windowsDirectory, currentDirectory));
    std::string native = windows + "\\SYSNATIVE";
    // Tested before the thread's setting, so Sysnative reaches the native folder either way:
    // C:\Windows\Sysnative\x.dll becomes C:\WINDOWS\SYSTEM32\X.DLL.
    if (HasPrefix(key, native)) return windows + "\\SYSTEM32" + key.substr(native.size());
    std::string system = windows + "\\SYSTEM32";
    if (RedirectionDisabled() || !HasPrefix(key, system)) return key;
    // The folders that WOW64 leaves shared between both sides.
    for (const char* exempt : {"\\CATROOT", "\\CATROOT2", "\\DRIVERSTORE", "\\DRIVERS\\ETC", "\\LOGFILES", "\\SPOOL"})
        if (HasPrefix(key, system + exempt)) return key;
    // For a redirected thread C:\Windows\System32\drivers\x.sys becomes
    // C:\WINDOWS\SYSWOW64\DRIVERS\X.SYS, while System32\drivers\etc\hosts has already been
    // returned unchanged by the loop above.
    return windows + "\\SYSWOW64" + key.substr(system.size());
}

// The pointer refers to the stored entry and lasts until that file is removed; null means there is
// no such file.
const FileEntry* FileSystem::FindFile(const std::string& path) const
{
    auto it = files.find(Resolve(path));
    return it == files.end() ? nullptr : &it->second;
}

bool FileSystem::IsDirectory(const std::string& path) const { return directories.count(Resolve(path)) != 0; }

DWORD FileSystem::MissingError(const std::string& path) const
{
    std::string key = Resolve(path);
    // Tells a missing file in an existing folder from a missing folder, as Windows does. A missing
    // drive root has no parent and counts as path not found.
    return !key.empty() && directories.count(Parent(key)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::string FileSystem::Search(const std::string& name) const
{
    std::string path = name;
    for (auto& c : path)
        if (c == '/') c = '\\';
    bool absolute = (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || (!path.empty() && path[0] == '\\');
    std::vector<std::string> candidates;
    if (absolute) {
        candidates.push_back(path);
    } else {
        std::string programFolder = ModuleFolder();
        if (!programFolder.empty()) candidates.push_back(programFolder + "\\" + path);
        candidates.push_back(windowsDirectory + "\\System32\\" + path);
        candidates.push_back(windowsDirectory + "\\" + path);
        candidates.push_back(path);
    }
    for (const auto& candidate : candidates) {
        std::string key = Resolve(candidate);
        if (!key.empty() && files.count(key)) return key;
    }
    return std::string();
}

}  // namespace sim

namespace os {

// Returns the length without the terminator on success, but the size needed with it when the
// buffer is null or too small. For C:\Windows, a size of 10 returns 11 and writes nothing; a size
// of 11 copies and returns 10.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size)
{
    if (!sim::machine().Enter("GetWindowsDirectoryA")) return 0;
    const std::string& dir = sim::machine().Part<sim::FileSystem>().windowsDirectory;
    if (!buffer || size <= dir.size()) return static_cast<UINT>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<UINT>(dir.size());
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer)
{
    if (!sim::machine().Enter("GetCurrentDirectoryA")) return 0;
    const std::string& dir = sim::machine().Part<sim::FileSystem>().currentDirectory;
    // Same contract as GetWindowsDirectoryA: a result not below bufferLength tells the caller that
    // nothing was copied.
    if (!buffer || bufferLength <= dir.size()) return static_cast<DWORD>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<DWORD>(dir.size());
}

// A null name is treated like an empty one and gives ERROR_INVALID_PARAMETER; a UNC or device path
// gives ERROR_INVALID_NAME. The directory is unchanged on failure.
BOOL SetCurrentDirectoryA(LPCSTR pathName)
{
    if (!sim::machine().Enter("SetCurrentDirectoryA")) return FALSE;
    auto& fs = sim::machine().Part<sim::FileSystem>();
    std::string path = pathName ? pathName : "";
    std::string absolute = fs.Absolute(path);
    if (absolute.empty()) {
        sim::SetLastError(path.empty() ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
        return FALSE;
    }
    std::string key = fs.Resolve(path);
    if (!fs.directories.count(key)) {
        sim::SetLastError(fs.files.count(key) ? ERROR_DIRECTORY : fs.MissingError(path));
        return FALSE;
    }
    // The check used the redirected key, but the path is stored as written, with its case.
    // Relative names are therefore redirected anew at each use, following the thread's setting at
    // that time.
    fs.currentDirectory = absolute;
    return TRUE;
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags)
{
    if (!sim::machine().Enter("LoadLibraryExA")) return nullptr;
    // The file parameter is reserved in Win32 and must be null.
    if (!fileName || file) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto& fs = sim::machine().Part<sim::FileSystem>();
    std::string key = fs.Search(fileName);
    if (key.empty()) {
        // A data-file load opens the file itself and fails as the open does.
        sim::SetLastError(flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE) ? ERROR_FILE_NOT_FOUND
                                                                                            : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const sim::FileEntry& entry = fs.files.at(key);
    // Only data-file loads are modelled: a driver image is never mapped for execution here.
    if (!(flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) ||
        entry.format != sim::FileEntry::Format::Image) {
        // Reached by a load for execution and also by a data-file load of a 16-bit image or plain
        // data file.
        sim::SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // Copies the resources, so replacing or removing the file later does not disturb a module that
    // is already loaded.
    auto module = std::make_shared<sim::ModuleObject>(sim::ModuleObject{key, entry.resources});
    sim::SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(sim::machine().Open(sim::HandleKind::Module, module));
}

BOOL FreeLibrary(HMODULE module)
{
    if (!sim::machine().Enter("FreeLibrary")) return FALSE;
    // The fixed modules have no entry in the handle table, so Close must not be asked about them;
    // freeing them succeeds and does nothing.
    if (module == sim::Kernel32Module || module == sim::ProgramModule) return TRUE;
    if (!sim::machine().Close(reinterpret_cast<HANDLE>(module), sim::HandleKind::Module)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The program's own module only (null or its handle); the path cut to the buffer, terminated,
// with the size returned and ERROR_INSUFFICIENT_BUFFER when it does not fit.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (!sim::machine().Enter("GetModuleFileNameW")) return 0;
    if (module && module != sim::ProgramModule) {
        sim::SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const auto& path = sim::machine().Part<sim::FileSystem>().modulePath;
    if (!fileName || size == 0) {
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), (size - 1) * sizeof(WCHAR));
        fileName[size - 1] = 0;
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    sim::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

// Knows only the program itself, for a null name, and kernel32 in any case with or without its
// extension. Modules loaded as data files are not found by name.
HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    if (!sim::machine().Enter("GetModuleHandleA")) return nullptr;
    if (!moduleName) return sim::ProgramModule;
    std::string name = sim::Upper(moduleName);
    if (name == "KERNEL32.DLL" || name == "KERNEL32") return sim::Kernel32Module;
    sim::SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!sim::machine().Enter("GetProcAddress")) return nullptr;
    // An ordinal is passed as a small number in place of a pointer and must be ruled out before a
    // string is built from it.
    if (module == sim::Kernel32Module && procName && !IS_INTRESOURCE(procName)) {
        // The flags decide whether this machine's kernel32 has the exports, so callers can meet a
        // system without them and get ERROR_PROC_NOT_FOUND. Names are case-sensitive here, unlike
        // module names.
        const auto& exports = sim::machine().Part<sim::Kernel32>();
        std::string name = procName;
        if (name == "IsWow64Process" && exports.hasIsWow64Process)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&sim::SimIsWow64Process));
        if (name == "Wow64DisableWow64FsRedirection" && exports.hasWow64Redirection)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&sim::SimWow64DisableWow64FsRedirection));
        if (name == "Wow64RevertWow64FsRedirection" && exports.hasWow64Redirection)
            return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&sim::SimWow64RevertWow64FsRedirection));
    } else if (module != sim::Kernel32Module && module != sim::ProgramModule &&
               !sim::machine().Get<sim::ModuleObject>(reinterpret_cast<HANDLE>(module), sim::HandleKind::Module)) {
        sim::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Reached for kernel32 names that are unknown or switched off, for ordinals, and for any name
    // in the program or in a loaded data file.
    sim::SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HANDLE GetCurrentProcess() { return sim::CurrentProcess; }

// The name comes before the type in the arguments, but the resource map is keyed the other way
// round.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (!sim::machine().Enter("FindResourceA")) return nullptr;
    // A null module means the program, which has no resources here, and neither has kernel32.
    if (!module || module == sim::ProgramModule || module == sim::Kernel32Module) {
        sim::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto object = sim::ModuleFor(module);
    if (!object) return nullptr;
    if (!IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) {
        // Named resources do not occur in the simulated images.
        sim::SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    WORD t = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
    WORD n = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    bool typeFound = false;
    // The loop variable must be a reference: the handle returned is the address of the stored
    // vector, which ResourceOf later looks for. A copy would yield a dangling address that matches
    // nothing.
    for (auto& r : object->resources) {
        if (r.first.first != t) continue;
        typeFound = true;
        if (r.first.second == n) return reinterpret_cast<HRSRC>(&r.second);
    }
    // Tells a type that exists without this ID from a type the module does not have at all.
    sim::SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

// Checks the resource against this module's own map before returning its bytes. The pointer
// belongs to the module and must not be used after it has been freed.
HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    if (!sim::machine().Enter("LoadResource")) return nullptr;
    auto object = sim::ModuleFor(module);
    if (!object) return nullptr;
    const std::vector<BYTE>* data = sim::ResourceOf(*object, resource);
    if (!data) {
        sim::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // A resource's "handle" is its address in the mapped image, as on the platform.
    return const_cast<BYTE*>(data->data());
}

// LoadResource already returned the address of the bytes, so there is nothing to convert, and a
// null from a failed load stays null. The result of Enter is ignored.
LPVOID LockResource(HGLOBAL resourceData)
{
    sim::machine().Enter("LockResource");
    return resourceData;
}

// Gives the exact number of stored bytes; 0 means failure, with the error set when the module or
// the resource is unknown.
DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    if (!sim::machine().Enter("SizeofResource")) return 0;
    auto object = sim::ModuleFor(module);
    if (!object) return 0;
    const std::vector<BYTE>* data = sim::ResourceOf(*object, resource);
    if (!data) {
        sim::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(data->size());
}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle)
{
    // Cleared before anything can fail, so the caller finds zero on the error paths too.
    if (handle) *handle = 0;
    if (!sim::machine().Enter("GetFileVersionInfoSizeA")) return 0;
    bool wide = true;
    const std::vector<BYTE>* resource = sim::VersionResourceOf(fileName, &wide);
    if (!resource) return 0;
    // Room for the ANSI copies of the strings and the signature behind a Unicode resource.
    return static_cast<DWORD>(wide ? resource->size() * 2 + 4 : resource->size());
}

// Copies the raw resource into the caller's buffer, which should have the size
// GetFileVersionInfoSizeA reports for the same file.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD len, LPVOID data)
{
    if (!sim::machine().Enter("GetFileVersionInfoA")) return FALSE;
    if (!data) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool wide = true;
    const std::vector<BYTE>* resource = sim::VersionResourceOf(fileName, &wide);
    if (!resource) return FALSE;
    // A short buffer receives only the beginning, and the call still succeeds.
    size_t count = resource->size() < len ? resource->size() : len;
    std::memcpy(data, resource->data(), count);
    // The signature goes directly behind a Unicode resource, and only if all four bytes fit. For a
    // resource of 800 bytes the size call reports 1604; the signature fills bytes 800 to 803, and
    // the rest of the buffer is left as it was.
    if (wide && len >= resource->size() + 4) std::memcpy(static_cast<BYTE*>(data) + resource->size(), "FE2X", 4);
    return TRUE;
}

}  // namespace os

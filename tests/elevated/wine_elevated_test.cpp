// What the shipped programs run and load when someone else's files lie beside them or in their
// current directory, under Wine, driven from this program as a user's folders would have it:
//
// - DLLs planted beside setup.exe, ratecheck.exe (this 32-bit build) and KW64.EXE (the 64-bit
//   build) and in their current directory, under every DLL name the program loads, with Windows'
//   order for such a DLL (Wine's DLL override native,builtin for the program): none is loaded, and each program still
//   works. Wine has no known DLLs: its own system DLLs import some names statically (its user32
//   imports version.dll), and those it takes from the program's folder before the program's first
//   instruction, which Windows never does. Such names are planted only as version.dll, which
//   forwards; that the program's own version calls never reach a planted version.dll is shown
//   by a copy of this program that reads versions beside one.
// - setup.exe started with its current directory in another folder that holds a KW64.EXE and
//   INF files: Install Service starts the package's own KW64.EXE with the package's INF file.
// - The package in a folder whose name holds a Greek letter, beside its best-fit twin holding a
//   KW64.EXE: nothing is started and a box says why; a folder name of the code page's own
//   letters works as any other.
// - The desktop's shell window carries out a request (the logo's road to the browser).
#include "os/dlls.h"
#include "os/system.h"
#include "setup/LibHelper.h"

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

using namespace winetest;

const char* const kSetupCaption = "USB Devices Rate Setup";
const char* const kRateCheckCaption = "USB Report Rate Check";
const char* const kHelperCaption = "LENTRIX Helper (KW64.EXE)";
const char* const kChildVariable = "LENTRIX_ELEVATED_CHILD";

std::wstring Wide(const std::string& text)
{
    std::wstring wide;
    for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

std::string Lower(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::wstring TempFolder(const std::wstring& name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + name;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The files of a folder and the folder itself.
void RemoveFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// A folder made afresh for one test, removed again at its end.
class Folder {
public:
    explicit Folder(const std::wstring& name) : path_(TempFolder(name))
    {
        RemoveFolder(path_);
        made_ = CreateDirectoryW(path_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    ~Folder() { RemoveFolder(path_); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    bool Made() const { return made_; }
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
    bool Copy(const std::string& from, const std::wstring& name) const
    {
        return CopyFileW(Wide(from).c_str(), (*this / name).c_str(), FALSE) != FALSE;
    }

private:
    std::wstring path_;
    bool made_ = false;
};

std::string Fixture(bool is64Bit, const char* name)
{
    std::string folder = Env(is64Bit ? "LENTRIX_ELEVATED_FIXTURES64" : "LENTRIX_ELEVATED_FIXTURES32");
    return folder.empty() ? std::string() : folder + "\\" + name;
}

#ifdef _WIN64
const bool kThisIs64Bit = true;
#else
const bool kThisIs64Bit = false;
#endif

std::string MarkerDll() { return Fixture(kThisIs64Bit, "marker.dll"); }

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text) narrow += c < 128 ? static_cast<char>(c) : '?';
    return narrow;
}

// An environment variable of this process set for the processes started while it lives.
class EnvironmentFor {
public:
    EnvironmentFor(const char* name, const std::string& value) : name_(name), old_(Env(name)), had_(std::getenv(name))
    {
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~EnvironmentFor() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }
    EnvironmentFor(const EnvironmentFor&) = delete;
    EnvironmentFor& operator=(const EnvironmentFor&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_;
};

// A program started from a folder, as Explorer or a prompt would; ended at the end if it runs.
class Process {
public:
    Process(const std::wstring& exe, const std::wstring& arguments, const std::wstring& directory,
            const std::wstring& errorLog = std::wstring())
    {
        // Standard handles only when asked for: a program started from Explorer has none.
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        HANDLE log = INVALID_HANDLE_VALUE;
        if (!errorLog.empty()) {
            SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
            log = CreateFileW(errorLog.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
            si.hStdOutput = log;
            si.hStdError = log;
        }
        std::wstring command = L"\"" + exe + L"\" " + arguments;
        started_ = CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, log != INVALID_HANDLE_VALUE, 0, nullptr,
                                  directory.c_str(), &si, &pi_) != FALSE;
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    }
    ~Process()
    {
        if (!started_) return;
        for (HWND box : Boxes()) PostMessageA(box, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
            if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return started_; }
    DWORD Id() const { return pi_.dwProcessId; }
    HWND WaitForWindow(const char* caption)
    {
        window_ = winetest::WaitForWindow(nullptr, caption, pi_.dwProcessId, 20000);
        if (window_) {
            WaitForInputIdle(pi_.hProcess, 10000);
            Pump(300);
        }
        return window_;
    }
    // The exit code once it ended by itself within the time; STILL_ACTIVE otherwise.
    DWORD Wait(DWORD ms = 30000)
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }
    // The message boxes it shows.
    std::vector<HWND> Boxes() const
    {
        std::pair<DWORD, std::vector<HWND>> found{pi_.dwProcessId, {}};
        EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&found));
        return found.second;
    }
    HWND Control(const char* className, const char* caption) const
    {
        for (const Child& c : ChildrenOf(window_))
            if (SameText(c.className, className) && c.text == caption) return c.hwnd;
        return nullptr;
    }

private:
    static BOOL CALLBACK CollectBox(HWND hwnd, LPARAM context)
    {
        auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(context);
        if (ProcessOf(hwnd) == found->first && ClassOf(hwnd) == "#32770" && IsWindowVisible(hwnd))
            found->second.push_back(hwnd);
        return TRUE;
    }

    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
    HWND window_ = nullptr;
};

// ---- The DLLs a process loads ----

template <class T>
bool Read(HANDLE process, const BYTE* address, T& value)
{
    SIZE_T read = 0;
    return ReadProcessMemory(process, address, &value, sizeof value, &read) && read == sizeof value;
}

std::string ReadName(HANDLE process, const BYTE* address)
{
    std::string name;
    char c = 0;
    while (name.size() < MAX_PATH && Read(process, address + name.size(), c) && c) name += c;
    return name;
}

// The DLL names a module of another process (of this one's bitness) imports, lower case.
std::set<std::string> ImportsOf(HANDLE process, const BYTE* base)
{
    std::set<std::string> names;
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS nt;
    if (!Read(process, base, dos) || !Read(process, base + dos.e_lfanew, nt)) return names;
    const IMAGE_DATA_DIRECTORY& directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return names;
    for (DWORD at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        if (!Read(process, base + at, descriptor) || descriptor.Name == 0) break;
        names.insert(Lower(ReadName(process, base + descriptor.Name)));
    }
    return names;
}

struct Loaded {
    std::set<std::string> dlls;                // every DLL in the process but its program, lower case
    std::set<std::string> importedByTheSystem;  // what those DLLs themselves import
};

Loaded LoadedBy(DWORD processId)
{
    Loaded loaded;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    MODULEENTRY32W module = {};
    module.dwSize = sizeof module;
    bool program = true;
    for (BOOL more = snapshot != INVALID_HANDLE_VALUE && Module32FirstW(snapshot, &module); more;
         more = Module32NextW(snapshot, &module), program = false) {
        if (program) continue;  // the first module is the program itself
        loaded.dlls.insert(Lower(Narrow(module.szModule)));
        for (const std::string& name : ImportsOf(process, module.modBaseAddr)) loaded.importedByTheSystem.insert(name);
    }
    if (process) CloseHandle(process);
    if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
    return loaded;
}

bool IsKnownDll(const std::string& name)
{
    for (const char* known : os::KnownDlls)
        if (name == known) return true;
    return false;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names to plant: what the program loaded that Windows does not always take from System32,
// but what Wine's own DLLs import themselves (Wine's drivers and programs aside); and version.dll.
std::set<std::string> NamesToPlant(const Loaded& loaded)
{
    std::set<std::string> names{"version.dll"};
    for (const std::string& dll : loaded.dlls)
        if (!IsKnownDll(dll) && !loaded.importedByTheSystem.count(dll) && EndsWith(dll, ".dll")) names.insert(dll);
    return names;
}

std::string Joined(const std::set<std::string>& names, const char* separator)
{
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
    return text;
}

// Windows' search order for the planted names, for the programs of one file name while it lives:
// the copy beside the program before the system's. Wine takes it from its registry (a variable
// of this process's environment would not reach the program).
class WineDllOverrides {
public:
    WineDllOverrides(const std::string& program, const std::set<std::string>& names)
        : key_("Software\\Wine\\AppDefaults\\" + program)
    {
        HKEY overrides = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &overrides, nullptr) != ERROR_SUCCESS)
            return;
        set_ = true;
        for (const std::string& name : names)
            set_ &= RegSetValueExA(overrides, name.substr(0, name.size() - 4).c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>("native,builtin"), 15) == ERROR_SUCCESS;
        RegCloseKey(overrides);
    }
    ~WineDllOverrides() { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }
    WineDllOverrides(const WineDllOverrides&) = delete;
    WineDllOverrides& operator=(const WineDllOverrides&) = delete;
    bool Set() const { return set_; }

private:
    std::string key_;
    bool set_ = false;
};

// The program's bytes with its entry point moved to a return instruction: the process loads what
// the program imports and what those DLLs load as they start, and ends before the program's first
// instruction. (Wine calls the entry point so that a return that leaves its argument is safe.)
bool WriteWithoutProgram(const std::string& from, const std::wstring& to)
{
    HANDLE in = CreateFileW(Wide(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    std::vector<BYTE> image(GetFileSize(in, nullptr));
    DWORD read = 0;
    bool whole = ReadFile(in, image.data(), static_cast<DWORD>(image.size()), &read, nullptr) && read == image.size();
    CloseHandle(in);
    if (!whole || image.size() < sizeof(IMAGE_DOS_HEADER)) return false;
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image.data());
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(image.data() + dos->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (!(section->Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
        for (DWORD at = 0; at < section->SizeOfRawData; ++at) {
            if (image[section->PointerToRawData + at] != 0xC3) continue;
            nt->OptionalHeader.AddressOfEntryPoint = section->VirtualAddress + at;
            HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (out == INVALID_HANDLE_VALUE) return false;
            DWORD written = 0;
            bool ok = WriteFile(out, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
                      written == image.size();
            CloseHandle(out);
            return ok;
        }
    }
    return false;
}

// The planted names whose marker the folders hold, after removing the markers' records.
std::set<std::string> TakeLoaded(const std::set<std::string>& names, const std::vector<const Folder*>& folders)
{
    std::set<std::string> loaded;
    for (const std::string& name : names)
        for (const Folder* folder : folders)
            if (DeleteFileW((*folder / Wide(name) + L".loaded").c_str())) loaded.insert(name);
    return loaded;
}

// The program's work while DLLs lie around: what shows that it still works.
struct PlantCase {
    const char* name;
    const char* program;  // the environment variable naming it
    const char* file;     // its name in the package
    const char* arguments;
    const char* caption;  // the window that shows it works
    const char* baselineArguments;       // the baseline's window or box, as the program shows
    std::vector<const char*> mustPlant;  // names the discovery must find, so it is known to work
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedDlls : public ::testing::TestWithParam<PlantCase> {};

const char* const kBaselineCaption = "Lentrix Baseline";

// Planted: what the program loads that is neither a known DLL nor imported by the DLLs it loads
// (in Wine those are taken beside the program, where the marker, no real DLL, would break the
// start), and version.dll. Two runs show what the system's own DLLs take beside a program, which
// no program can help and Windows does not do: a copy of the program that ends before its first
// instruction (Wine's comctl32 loads uxtheme.dll as it starts), and the baseline program, which
// limits its DLL search as ours do and shows its window or box through the system's DLLs (some
// later loads of Wine's own DLLs, msimg32.dll, do not heed that limit). Those are left out of the program's run:
// in it, not one planted DLL is loaded, and the program's calls never reach the planted
// version.dll, which stands in for the real one.
TEST_P(PlantedDlls, NoneIsLoadedFromTheProgramsFolderOrTheCurrentDirectory)
{
    const PlantCase& c = GetParam();
    ASSERT_FALSE(Env(c.program).empty()) << c.program << " names the built program";
    ASSERT_FALSE(MarkerDll().empty()) << "the marker DLL of this build";
    Folder package(L"lentrix planted"), current(L"lentrix planted current");
    ASSERT_TRUE(package.Made() && current.Made());
    const std::wstring exe = package / Wide(c.file);
    ASSERT_TRUE(package.Copy(Env(c.program), Wide(c.file)));
    ASSERT_TRUE(package.Copy(Fixture(kThisIs64Bit, "baseline.exe"), L"baseline.exe"));

    std::set<std::string> names;
    {
        Process discovery(exe, Wide(c.arguments), current.Path());
        ASSERT_TRUE(discovery.Started());
        ASSERT_NE(discovery.WaitForWindow(c.caption), nullptr) << "the program's own window, unplanted";
        names = NamesToPlant(LoadedBy(discovery.Id()));
    }
    for (const char* must : c.mustPlant) EXPECT_TRUE(names.count(must)) << must << " in: " << Joined(names, " ");
    for (const std::string& name : names)
        for (const Folder* folder : {&package, &current}) ASSERT_TRUE(folder->Copy(MarkerDll(), Wide(name))) << name;
    WineDllOverrides overrides(c.file, names), baselineOverrides("baseline.exe", names);
    ASSERT_TRUE(overrides.Set() && baselineOverrides.Set());

    ASSERT_TRUE(WriteWithoutProgram(Env(c.program), exe));
    {
        Process control(exe, Wide(c.arguments), current.Path());
        ASSERT_TRUE(control.Started());
        EXPECT_NE(control.Wait(), STILL_ACTIVE) << "the copy ends at once";
    }
    // What the system took is no longer planted (but version.dll): a marker does not do a real
    // DLL's work.
    std::set<std::string> system;
    auto unplantTaken = [&] {
        for (const std::string& name : TakeLoaded(names, {&package, &current})) {
            system.insert(name);
            if (name != "version.dll")
                for (const Folder* folder : {&package, &current}) DeleteFileW((*folder / Wide(name)).c_str());
        }
    };
    unplantTaken();
    // Again while it takes more: a marker it took may have ended its run before it took the next.
    for (size_t taken = static_cast<size_t>(-1); taken != system.size();) {
        taken = system.size();
        {
            Process baseline(package / L"baseline.exe", Wide(c.baselineArguments), current.Path());
            ASSERT_TRUE(baseline.Started());
            baseline.WaitForWindow(kBaselineCaption);
            Pump(1500);  // painted, icon and all, as the program's window will have been
        }
        unplantTaken();
    }
    std::cout << "[ INFO     ] " << c.file << ": planted " << Joined(names, " ") << "; taken by Wine's own DLLs: "
              << Joined(system, " ") << "\n";

    ASSERT_TRUE(package.Copy(Env(c.program), Wide(c.file)));
    {
        Process planted(exe, Wide(c.arguments), current.Path());
        ASSERT_TRUE(planted.Started());
        EXPECT_NE(planted.WaitForWindow(c.caption), nullptr) << "it still works";
    }
    for (const std::string& name : TakeLoaded(names, {&package, &current}))
        EXPECT_TRUE(name == "version.dll" && system.count(name)) << "the program loaded the planted " << name;
    for (const Folder* folder : {&package, &current})
        EXPECT_FALSE(Exists(*folder / L"version.dll.called")) << "the program called the planted version.dll";
}

#ifndef _WIN64
INSTANTIATE_TEST_SUITE_P(Programs, PlantedDlls,
                         ::testing::Values(PlantCase{"SetupExe", "LENTRIX_SETUP_EXE", "setup.exe", "all 0",
                                                     kSetupCaption, "\"Lentrix Baseline\"", {"comctl32.dll"}},
                                           PlantCase{"RateCheckExe", "LENTRIX_RATECHECK_EXE", "ratecheck.exe", "",
                                                     kRateCheckCaption, "\"Lentrix Baseline\"", {"comctl32.dll"}}),
                         [](const auto& info) { return std::string(info.param.name); });
#else
// The helper's window is the box with its reason: without a command and without standard error.
INSTANTIATE_TEST_SUITE_P(Programs, PlantedDlls,
                         ::testing::Values(PlantCase{"Kw64Exe", "LENTRIX_KW64_EXE", "KW64.EXE", "", kHelperCaption,
                                                     "\"Lentrix Baseline\" box", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommandLineCase {
    const char* name;
    const char* program;  // the variable that names the built program
    const char* file;
    const wchar_t* arguments;
    DWORD exitCode;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class PlantedDllsCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// With standard error the 64-bit programs do their work and end, with DLLs planted beside them all
// the same, none of them loaded (and version.dll's calls never reaching it): KW64.EXE, and
// lentrixctl.exe, which an administrator runs for changes.
TEST_P(PlantedDllsCommandLine, TheProgramAnswersAndLoadsNoneOfThem)
{
    const CommandLineCase& c = GetParam();
    ASSERT_FALSE(Env(c.program).empty()) << c.program << " names the built program";
    Folder package(L"lentrix planted command line");
    ASSERT_TRUE(package.Made());
    ASSERT_TRUE(package.Copy(Env(c.program), Wide(c.file)));
    const std::set<std::string> names{"version.dll", "comctl32.dll", "uxtheme.dll"};
    for (const std::string& name : names) ASSERT_TRUE(package.Copy(MarkerDll(), Wide(name)));
    WineDllOverrides overrides(c.file, names);
    ASSERT_TRUE(overrides.Set());
    Process program(package / Wide(c.file), c.arguments, package.Path(), package / L"program.log");
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Wait(), c.exitCode);
    for (const std::string& name : names)
        EXPECT_FALSE(Exists(package / Wide(name) + (name == "version.dll" ? L".called" : L".loaded"))) << name;
}

INSTANTIATE_TEST_SUITE_P(Programs, PlantedDllsCommandLine,
                         ::testing::Values(CommandLineCase{"Kw64Exe", "LENTRIX_KW64_EXE", "KW64.EXE",
                                                           L"U USB\\VID_FFFF&PID_FFFF\\0", 0xE000020Bu},
                                           CommandLineCase{"LentrixctlExe", "LENTRIX_LENTRIXCTL_EXE", "lentrixctl.exe",
                                                           L"list --category All", 0}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// A copy of this program beside a version.dll of someone else's, which Wine's user32 loads into
// it: the program's own version reads go to System32's copy all the same.
TEST(PlantedVersionDll, ChildReadsVersionsFromSystem32)
{
    if (Env(kChildVariable).empty()) GTEST_SKIP() << "run by PlantedVersionDll.TheProgramsCallsNeverReachIt";
    os::LimitDllSearchToSystem32();
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_NE(GetFileVersionText(Narrow(system) + "\\kernel32.dll"), "");
    EXPECT_EQ(GetDriverFileVersion("\\SystemRoot\\System32\\drivers\\none-such.sys"), "");
}

TEST(PlantedVersionDll, TheProgramsCallsNeverReachIt)
{
    if (!Env(kChildVariable).empty()) GTEST_SKIP() << "the copy only reads";
    ASSERT_FALSE(MarkerDll().empty());
    Folder beside(L"lentrix planted version");
    ASSERT_TRUE(beside.Made());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(CopyFileW(self, (beside / L"reader.exe").c_str(), FALSE));
    ASSERT_TRUE(beside.Copy(MarkerDll(), L"version.dll"));
    EnvironmentFor child(kChildVariable, "1");
    WineDllOverrides overrides("reader.exe", {"version.dll"});
    ASSERT_TRUE(overrides.Set());
    Process reader(beside / L"reader.exe", L"--gtest_filter=PlantedVersionDll.ChildReadsVersionsFromSystem32",
                   beside.Path(), beside / L"reader.log");
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(reader.Wait(60000), 0u) << "the copy's own test";
    EXPECT_TRUE(Exists(beside / L"version.dll.loaded")) << "the planted DLL was in the process";
    EXPECT_FALSE(Exists(beside / L"version.dll.called")) << "and none of the program's calls went to it";
}

#ifndef _WIN64
// ---- setup.exe started from another folder, and folder names ----

std::string MarkerHelper() { return Fixture(true, "marker_kw64.exe"); }

// What a marker program wrote: the command lines it was started with, one a line.
std::wstring Ran(const std::wstring& program)
{
    HANDLE file = CreateFileW((program + L".ran").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring text;
    wchar_t chunk[512];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) text.append(chunk, read / sizeof(wchar_t));
    CloseHandle(file);
    return text;
}

std::string BoxText(HWND box)
{
    HWND text = GetDlgItem(box, 0xFFFF);
    return text ? WindowText(text) : std::string();
}


const char* const kInfFiles[] = {"lentrix.inf", "lentrix_as.inf", "lentrixU.inf"};

// setup.exe, a marker KW64.EXE and the INF files: a package, or someone else's copy of one.
bool StageSetup(const Folder& folder, bool withSetup)
{
    if (withSetup && !folder.Copy(Env("LENTRIX_SETUP_EXE"), L"setup.exe")) return false;
    if (!folder.Copy(MarkerHelper(), L"KW64.EXE")) return false;
    for (const char* inf : kInfFiles)
        if (!folder.Copy(Env("LENTRIX_SOURCE_DIR") + "\\inf\\" + inf, Wide(inf))) return false;
    return true;
}

void Click(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

TEST(StartedElsewhere, InstallServiceStartsThePackagesOwnHelperWithThePackagesInfFile)
{
    ASSERT_FALSE(MarkerHelper().empty());
    Folder package(L"lentrix package"), elsewhere(L"lentrix elsewhere");
    ASSERT_TRUE(package.Made() && elsewhere.Made());
    ASSERT_TRUE(StageSetup(package, true) && StageSetup(elsewhere, false));
    Process setup(package / L"setup.exe", L"mice 0", elsewhere.Path());
    ASSERT_NE(setup.WaitForWindow(kSetupCaption), nullptr);
    HWND install = setup.Control("Button", "Install Service");
    ASSERT_NE(install, nullptr);
    Click(install);
    ASSERT_TRUE(WaitFor([&] { return !Ran(package / L"KW64.EXE").empty(); }, 20000));
    PostMessageA(install, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    PostMessageA(install, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_TRUE(WaitFor([&] { return WindowText(install) == "UnInstall Service"; }, 5000));
    Click(install);
    ASSERT_TRUE(WaitFor([&] { return Ran(package / L"KW64.EXE").find(L"lentrixU.inf") != std::wstring::npos; }, 20000));
    const std::wstring ran = Ran(package / L"KW64.EXE");
    std::cout << "[ INFO     ] the package's KW64.EXE ran: " << Narrow(ran);
    EXPECT_NE(ran.find(L"e install \"" + package.Path() + L"\\lentrix"), std::wstring::npos) << Narrow(ran);
    EXPECT_NE(ran.find(L"e install \"" + package.Path() + L"\\lentrixU.inf\""), std::wstring::npos) << Narrow(ran);
    EXPECT_EQ(ran.find(elsewhere.Path()), std::wstring::npos) << Narrow(ran);
    EXPECT_TRUE(Ran(elsewhere / L"KW64.EXE").empty()) << "the current directory's helper never runs";
    EXPECT_TRUE(setup.Boxes().empty());
}

struct FolderCase {
    const char* name;
    const wchar_t* folder;
    const wchar_t* twin;  // its best-fit twin, which holds someone else's helper; null for none
    bool exact;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderNames : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderNames, InstallServiceNamesExactlyThatFolderOrNothing)
{
    const FolderCase& c = GetParam();
    ASSERT_EQ(GetACP(), 1252u) << "the cases are written for Windows-1252";
    Folder package(c.folder), twin(c.twin ? c.twin : L"lentrix no twin");
    ASSERT_TRUE(package.Made() && twin.Made());
    ASSERT_TRUE(StageSetup(package, true) && StageSetup(twin, false));
    Process setup(package / L"setup.exe", L"mice 0", package.Path());
    ASSERT_NE(setup.WaitForWindow(kSetupCaption), nullptr);
    Click(setup.Control("Button", "Install Service"));
    if (c.exact) {
        ASSERT_TRUE(WaitFor([&] { return !Ran(package / L"KW64.EXE").empty(); }, 20000));
        EXPECT_NE(Ran(package / L"KW64.EXE").find(L"e install \"" + package.Path() + L"\\lentrix"), std::wstring::npos)
            << Narrow(Ran(package / L"KW64.EXE"));
        EXPECT_TRUE(setup.Boxes().empty());
    } else {
        EXPECT_TRUE(WaitFor([&] { return !setup.Boxes().empty(); }, 10000)) << "a box says why";
        for (HWND box : setup.Boxes()) {
            EXPECT_EQ(WindowText(box), " Warning !!!");
            EXPECT_NE(BoxText(box).find("Move the package to a folder whose name has only the system's own characters"),
                      std::string::npos)
                << BoxText(box);
        }
        Pump(2000);
        EXPECT_TRUE(Ran(package / L"KW64.EXE").empty());
    }
    EXPECT_TRUE(Ran(twin / L"KW64.EXE").empty()) << "the twin's helper ran: " << Narrow(Ran(twin / L"KW64.EXE"));
}

INSTANTIATE_TEST_SUITE_P(, FolderNames,
                         ::testing::Values(FolderCase{"Greek", L"\u03A9mega lentrix", L"Omega lentrix", false},
                                           FolderCase{"LettersOfTheCodePage", L"Caf\u00E9 lentrix", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The desktop's shell ----

TEST(DesktopShell, CarriesOutTheRequest)
{
    ASSERT_FALSE(MarkerHelper().empty());
    Folder folder(L"lentrix desktop");
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.Copy(MarkerHelper(), L"opened.exe"));
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)));
    const std::string program = Narrow(folder / L"opened.exe");
    HRESULT hr = os::DesktopShellExecuteA("open", program.c_str(), "by the desktop", nullptr, SW_SHOWNORMAL);
    CoUninitialize();
    ASSERT_EQ(hr, S_OK) << std::hex << hr;
    EXPECT_TRUE(WaitFor([&] { return Ran(folder / L"opened.exe").find(L"by the desktop") != std::wstring::npos; },
                        20000));
}
#endif

}  // namespace

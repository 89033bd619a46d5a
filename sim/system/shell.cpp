// ShellExecuteA on the simulated PC. Every call is recorded. A file is found the shell's way (as
// given when absolute, else in the directory passed or the caller's current directory, then the
// system and Windows directories) and its type's verbs decide what happens: a program (.exe,
// .com) is started, and runs in-process when it is a registered one (the helper KW64.EXE), as a
// process of its own would: its own current directory and bitness, no standard handles; the
// "install" verb on an INF file performs the file's DefaultInstall section. Addresses, editors
// and other files are recorded only.
#include "sim/system/shell.h"

#include "sim/core.h"
#include "sim/system/system.h"

#include <cctype>

namespace sim {

namespace {

std::string Upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct Program {
    bool is64Bit;
    ProgramMain main;
};

std::map<std::string, Program>& Programs()
{
    static std::map<std::string, Program> programs;
    return programs;
}

std::string FileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtensionOf(const std::string& path)
{
    std::string name = FileNameOf(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : Upper(name.substr(dot));
}

bool IsAbsolute(const std::string& path)
{
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

// "scheme://..." or "mailto:...": handed to the browser or mail program.
bool IsAddress(const std::string& file)
{
    size_t colon = file.find(':');
    if (colon < 2 || colon == std::string::npos) return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(file[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return file.compare(colon, 3, "://") == 0 || Upper(file.substr(0, colon)) == "MAILTO";
}

// The file as the shell finds it: a full path, empty when there is none.
std::string Find(const std::string& file, const std::string& directory)
{
    auto& fs = machine().Part<FileSystem>();
    std::vector<std::string> candidates;
    if (IsAbsolute(file)) {
        candidates.push_back(file);
    } else {
        candidates.push_back((directory.empty() ? fs.currentDirectory : fs.Absolute(directory)) + "\\" + file);
        candidates.push_back(fs.windowsDirectory + "\\System32\\" + file);
        candidates.push_back(fs.windowsDirectory + "\\" + file);
    }
    for (const auto& candidate : candidates) {
        std::string key = fs.Resolve(candidate);
        if (!key.empty() && (fs.files.count(key) || fs.directories.count(key))) return fs.Absolute(candidate);
    }
    return std::string();
}

// The state of the process the shell starts, for the time its code runs on the caller's thread:
// its own module, current directory and bitness, redirection as a new process has it, no
// standard handles, no COM. The caller's state, last error included, comes back when it ends.
class ChildProcess {
public:
    ChildProcess(bool is64Bit, const std::string& currentDirectory, const std::string& module)
        : fs_(machine().Part<FileSystem>()),
          handles_(machine().Part<StandardHandles>()),
          module_(fs_.modulePath),
          directory_(fs_.currentDirectory),
          process32Bit_(fs_.process32Bit),
          redirectionOff_(fs_.RedirectionDisabled()),
          streams_(handles_.streams),
          com_(machine().Part<ComApartments>().threads[std::this_thread::get_id()]),
          lastError_(GetLastError())
    {
        fs_.SetModulePath(module);
        fs_.currentDirectory = currentDirectory;
        fs_.process32Bit = !is64Bit;
        fs_.SetRedirectionDisabled(false);
        handles_.streams.clear();
        machine().Part<ComApartments>().threads[std::this_thread::get_id()] = {0, 0};
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess()
    {
        fs_.modulePath = module_;
        fs_.currentDirectory = directory_;
        fs_.process32Bit = process32Bit_;
        fs_.SetRedirectionDisabled(redirectionOff_);
        handles_.streams = streams_;
        machine().Part<ComApartments>().threads[std::this_thread::get_id()] = com_;
        SetLastError(lastError_);
    }

private:
    FileSystem& fs_;
    StandardHandles& handles_;
    std::basic_string<WCHAR> module_;
    std::string directory_;
    bool process32Bit_;
    bool redirectionOff_;
    std::map<DWORD, std::string> streams_;
    std::pair<DWORD, unsigned> com_;
    DWORD lastError_;
};

bool IsVerb(const std::optional<std::string>& verb, const char* name) { return verb && Upper(*verb) == Upper(name); }

bool IsDefaultVerb(const std::optional<std::string>& verb) { return !verb || verb->empty() || IsVerb(verb, "open"); }

void Fail(ShellCall& call, INT_PTR result, DWORD error)
{
    call.action = ShellCall::Action::Failed;
    call.result = result;
    call.error = error;
}

void StartProgram(ShellCall& call, const std::string& processDirectory)
{
    auto& fs = machine().Part<FileSystem>();
    const FileEntry* entry = fs.FindFile(call.target);
    auto program = Programs().find(Upper(FileNameOf(call.target)));
    bool registered = program != Programs().end();
    bool is64Bit = registered ? program->second.is64Bit : !fs.process32Bit;
    if (!entry || entry->format != FileEntry::Format::Image || (is64Bit && !machine().Part<OsVersion>().is64Bit)) {
        Fail(call, INT_PTR(ERROR_BAD_FORMAT), ERROR_BAD_EXE_FORMAT);
        return;
    }
    call.action = ShellCall::Action::Program;
    call.result = ShellSuccess;
    if (!registered) return;
    ChildProcess child(is64Bit, processDirectory, call.target);
    call.ran = true;
    try {
        call.exitCode = program->second.main(call.parameters.value_or(std::string()));
    } catch (...) {
        call.exitCode = 3;  // an exception that leaves main ends the process through abort()
    }
}

void Install(ShellCall& call, const std::string& processDirectory)
{
    const auto& fs = machine().Part<FileSystem>();
    bool is64Bit = !fs.process32Bit;
    call.action = ShellCall::Action::Install;
    call.result = ShellSuccess;
    // The installer is a process of the caller's bitness: on 64-bit Windows a 32-bit caller gets
    // the 32-bit installer, which sees the redirected system folders.
    bool wow64 = !is64Bit && machine().Part<OsVersion>().is64Bit;
    ChildProcess installer(is64Bit, processDirectory,
                           fs.windowsDirectory + (wow64 ? "\\SysWOW64" : "\\System32") + "\\rundll32.exe");
    call.installError = InstallInfSection(call.target, "DefaultInstall", is64Bit, &call.installSection);
}

void Execute(ShellCall& call)
{
    auto& fs = machine().Part<FileSystem>();
    const std::string directory = call.directory.value_or(std::string());
    if (!call.file || call.file->empty()) return Fail(call, SE_ERR_FNF, ERROR_FILE_NOT_FOUND);
    const std::string& file = *call.file;
    if (IsAddress(file)) {
        if (!IsDefaultVerb(call.verb)) return Fail(call, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
        call.action = ShellCall::Action::Recorded;
        call.target = file;
        call.result = ShellSuccess;
        return;
    }
    if (!directory.empty() && !fs.IsDirectory(directory)) return Fail(call, SE_ERR_PNF, ERROR_PATH_NOT_FOUND);
    call.target = Find(file, directory);
    if (call.target.empty()) {
        bool pathMissing = IsAbsolute(file) && fs.MissingError(file) == ERROR_PATH_NOT_FOUND;
        return Fail(call, pathMissing ? SE_ERR_PNF : SE_ERR_FNF,
                    pathMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    }
    const std::string processDirectory = directory.empty() ? fs.currentDirectory : fs.Absolute(directory);
    const std::string extension = fs.IsDirectory(call.target) ? std::string() : ExtensionOf(call.target);
    if (extension == ".EXE" || extension == ".COM") {
        if (!IsDefaultVerb(call.verb) && !IsVerb(call.verb, "runas"))
            return Fail(call, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
        return StartProgram(call, processDirectory);
    }
    if (extension == ".INF" && IsVerb(call.verb, "install")) return Install(call, processDirectory);
    // Folders open in Explorer, INF files in the editor, other files in their program.
    if (!IsDefaultVerb(call.verb)) return Fail(call, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    call.action = ShellCall::Action::Recorded;
    call.result = ShellSuccess;
}

std::optional<std::string> Text(LPCSTR text) { return text ? std::optional<std::string>(text) : std::nullopt; }

// The call recorded before it is carried out, so that the calls a started program makes come
// after it; the shell's result.
INT_PTR Record(ShellCall call)
{
    auto& fs = machine().Part<FileSystem>();
    call.callerDirectory = fs.currentDirectory;
    call.caller64Bit = !fs.process32Bit;
    call.callerComInitialized = machine().Part<ComApartments>().Initialized();
    auto& calls = machine().Part<Shell>().calls;
    size_t index = calls.size();
    calls.push_back(call);
    Execute(call);
    calls[index] = call;
    if (call.result <= 32) SetLastError(call.error);
    return call.result;
}

}  // namespace

bool ComApartments::Initialized() const
{
    auto it = threads.find(std::this_thread::get_id());
    return it != threads.end() && it->second.second > 0;
}

ProgramRegistrar::ProgramRegistrar(const char* fileName, bool is64Bit, ProgramMain main)
{
    Programs()[Upper(fileName)] = Program{is64Bit, std::move(main)};
}

}  // namespace sim

namespace os {

namespace {

sim::ShellCall RunShellCall(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd)
{
    sim::ShellCall call;
    call.owner = owner;
    call.verb = sim::Text(operation);
    call.file = sim::Text(file);
    call.parameters = sim::Text(parameters);
    call.directory = sim::Text(directory);
    call.show = showCmd;
    call.result = sim::Record(call);
    return call;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd)
{
    if (!sim::machine().Enter("ShellExecuteA")) return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_OOM));
    sim::ShellCall call = RunShellCall(owner, operation, file, parameters, directory, showCmd);
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(call.result));
}

// The desktop's shell window takes the request as ShellExecuteA would, for the user: an address
// or a file opened there is not the caller's business any more. It needs COM on the thread, as
// every COM call does; a request it cannot carry out fails as the shell's would.
HRESULT DesktopShellExecuteA(LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT showCmd)
{
    const HRESULT notInitialized = static_cast<HRESULT>(0x800401F0u);  // CO_E_NOTINITIALIZED
    const HRESULT noDesktop = static_cast<HRESULT>(0x80004005u);       // E_FAIL
    if (!sim::machine().Enter("DesktopShellExecuteA")) return noDesktop;
    if (!sim::machine().Part<sim::ComApartments>().Initialized()) return notInitialized;
    if (!sim::machine().Part<sim::Shell>().desktopWindow) return noDesktop;
    sim::ShellCall call;
    call.verb = sim::Text(operation);
    call.file = sim::Text(file);
    call.parameters = sim::Text(parameters);
    call.directory = sim::Text(directory);
    call.show = showCmd;
    call.byDesktop = true;
    return sim::Record(call) > 32 ? S_OK : static_cast<HRESULT>(0x80070000u | sim::GetLastError());
}

// The same start, its result in hInstApp. What it starts has ended when it returns (it ran in the
// caller's thread), so there is no process handle even when the caller asks for one.
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info)
{
    if (!sim::machine().Enter("ShellExecuteExA")) return FALSE;
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA)) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    sim::ShellCall call = RunShellCall(info->hwnd, info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory,
                                info->nShow);
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(call.result));
    if (call.result <= 32) return FALSE;
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    const HRESULT invalidArgument = static_cast<HRESULT>(0x80070057u);
    if (!sim::machine().Enter("CoInitializeEx")) return static_cast<HRESULT>(0x8000FFFFu);
    if (reserved) return invalidArgument;
    auto& thread = sim::machine().Part<sim::ComApartments>().threads[std::this_thread::get_id()];
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (thread.second > 0) {
        if (thread.first != model) return RPC_E_CHANGED_MODE;
        ++thread.second;
        return S_FALSE;
    }
    thread = {model, 1};
    return S_OK;
}

void CoUninitialize()
{
    sim::machine().Enter("CoUninitialize");
    auto& threads = sim::machine().Part<sim::ComApartments>().threads;
    auto it = threads.find(std::this_thread::get_id());
    if (it != threads.end() && it->second.second > 0) --it->second.second;
}

}  // namespace os

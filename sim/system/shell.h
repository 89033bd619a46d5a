// The simulated PC's shell: ShellExecuteA with its associations, the programs it can run
// in-process (the helper KW64.EXE), COM on the calling thread, the "install" action on INF files performed by an INF
// reader of our own, and the standard handles a program was started with. Parts of sim::machine().
#pragma once

#include "os/os.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

// SetupAPI's errors for INF files, under names of our own: the toolchain's headers make the platform's names macros.
constexpr DWORD ErrorWrongInfStyle = 0xE0000100u;
constexpr DWORD ErrorSectionNotFound = 0xE0000101u;
constexpr DWORD ErrorLineNotFound = 0xE0000102u;
constexpr DWORD ErrorBadServiceInstallSect = 0xE0000217u;

// What ShellExecuteA returns on success (any value above 32 is success; the platform gives 42).
constexpr INT_PTR ShellSuccess = 42;

// ---- Programs the shell runs in-process ----

// A program's body over the command line after its name; returns the process's exit code.
using ProgramMain = std::function<DWORD(const std::string& commandLine)>;

// Registers the program that an executable of this file name (case-insensitive, such as
// "KW64.EXE") runs when the shell starts it; use it from a static object. Registrations outlive
// machine resets.
struct ProgramRegistrar {
    ProgramRegistrar(const char* fileName, bool is64Bit, ProgramMain main);
};

// ---- The shell's record ----

struct ShellCall {
    enum class Action {
        Failed,    // the shell found nothing to do: see result
        Recorded,  // opened by a program outside the simulated PC (a browser, an editor): recorded only
        Program,   // a program started; run in-process when it is a registered one
        Install,   // the "install" action on an INF file
    };
    // What the caller passed; nullopt for a null pointer.
    HWND owner = nullptr;
    std::optional<std::string> verb, file, parameters, directory;
    INT show = 0;
    std::string callerDirectory;  // the calling process's current directory at the call
    bool caller64Bit = false;
    bool callerComInitialized = false;  // the calling thread had COM initialized, as the shell asks
    // Made through DesktopShellExecuteA: carried out by the desktop's shell window, in the user's
    // own unelevated session, with no owner window.
    bool byDesktop = false;

    // What the shell made of it.
    Action action = Action::Failed;
    std::string target;          // the file or address acted on, as a full path; empty when none
    INT_PTR result = 0;          // what ShellExecuteA returned
    DWORD error = 0;             // the thread's last error it left on failure
    bool ran = false;            // a registered program ran in-process
    DWORD exitCode = 0;          // its exit code
    std::string installSection;  // the install section an "install" processed; empty when none
    DWORD installError = 0;      // 0 when the INF file did what it says, else the installer's error
};

class Shell {
public:
    std::vector<ShellCall> calls;
    // The desktop's shell window (Explorer) takes requests from other programs; without one
    // DesktopShellExecuteA fails and nothing is recorded.
    bool desktopWindow = true;
};

// COM on each thread: its apartment model and how often it was initialized.
class ComApartments {
public:
    bool Initialized() const;  // on the calling thread
    std::map<std::thread::id, std::pair<DWORD, unsigned>> threads;
};

// ---- Standard handles ----

// The standard handles the process was started with. A GUI program started by the shell has none;
// a test can give the process a redirected one (a pipe) that collects what is written to it.
class StandardHandles {
public:
    void Redirect(DWORD stdHandle) { streams[stdHandle]; }
    const std::string& Written(DWORD stdHandle) { return streams[stdHandle]; }
    std::map<DWORD, std::string> streams;  // by STD_*_HANDLE: the redirected ones
};

// ---- INF files ----

// An INF file as SetupAPI reads it: sections (names without regard to case) of lines, each an
// optional key and comma-separated fields, with comments, quotes, line continuations and
// %string% substitutions from [Strings] resolved. The subset that our INF files use.
class InfFile {
public:
    struct Line {
        std::string key;                  // empty for a line without "="
        std::vector<std::string> fields;  // the fields after "=", or the whole line's when no key
    };

    // False with the error set when the text is no INF file of the NT family.
    bool Parse(const std::string& text, DWORD& error);
    bool HasSection(const std::string& name) const;
    // The section's lines; empty when there is no such section.
    const std::vector<Line>& Section(const std::string& name) const;
    // The fields of the first line of the section with the key; null when there is none.
    const std::vector<std::string>* Find(const std::string& section, const std::string& key) const;

private:
    std::map<std::string, std::vector<Line>> sections_;  // by upper-case name
};

// Processes an install section of the INF file at the path as SetupAPI does for a process of the
// given architecture: the section with the best platform decoration (.NTamd64 or .NTx86, then
// .NT, then none), its CopyFiles and DelFiles, then its .Services section (AddService,
// DelService). Paths are seen as that process sees them (WOW64 redirection for a 32-bit one).
// Returns 0, or the error that stopped it, in which case nothing was changed. decorated gets the
// section name that was processed.
DWORD InstallInfSection(const std::string& infPath, const std::string& section, bool process64Bit,
                        std::string* decorated = nullptr);

}  // namespace sim

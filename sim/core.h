// The simulated PC's core: one machine per process (tests reset it), the calling thread's last
// error, a handle table that tracks every open object, and the accounting of platform calls
// (counts and injected failures). Each subsystem of the machine (device tree, registry, USB,
// services, files, ...) is a "part" that lives in the machine and is reset with it.
#pragma once

#include "os/types.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace sim {

// What a handle refers to; the handle table keeps the kind so a handle of the wrong kind is
// rejected the way the platform rejects it (ERROR_INVALID_HANDLE).
enum class HandleKind {
    DevInfoSet,
    RegistryKey,
    File,
    GlobalBlock,
    ScManager,
    Service,
    Module,
    Token,
    Other,
};
const char* HandleKindName(HandleKind kind);

// Objects that a handle stands for. Kernel-object handles (files, devices) answer the calls
// made on them; the default answers are those of an object that supports nothing.
class Object {
public:
    virtual ~Object() = default;
    virtual BOOL DeviceIoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
};

// One injected failure: the n-th call (from 1, counted from when it was armed) of the named
// function fails with the error; nth 0 fails every call.
struct Fault {
    std::string function;
    unsigned nth;
    DWORD error;
    unsigned seen = 0;
};

class Machine {
public:
    // The machine's subsystems, made on first use and dropped by Reset.
    template <class T>
    T& Part()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto& slot = parts_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }
    template <class T>
    bool HasPart() const
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return parts_.count(std::type_index(typeid(T))) != 0;
    }

    // Back to a machine with nothing in it: no parts, no handles, no counts, no faults.
    void Reset();

    // Accounting. Every simulated platform function starts with Enter(name): it is counted,
    // and when an armed fault hits it, Enter sets the last error and returns false.
    bool Enter(const char* function);
    unsigned Calls(const std::string& function) const;
    unsigned TotalCalls() const;
    // The functions called since the counts were last reset, by name.
    std::vector<std::string> CalledFunctions() const;
    void ResetCalls();
    void FailCall(const std::string& function, unsigned nth, DWORD error);
    void ClearFaults();

    // Handles: Open gives a new handle for the object; Get finds it when it is of the kind.
    HANDLE Open(HandleKind kind, std::shared_ptr<void> object);
    // The same under a value the caller chooses (a fixed memory block's handle is its address).
    HANDLE OpenAs(HANDLE value, HandleKind kind, std::shared_ptr<void> object);
    template <class T>
    std::shared_ptr<T> Get(HANDLE handle, HandleKind kind) const
    {
        return std::static_pointer_cast<T>(Find(handle, kind));
    }
    bool Close(HANDLE handle, HandleKind kind);
    HandleKind KindOf(HANDLE handle, bool* found) const;
    unsigned OpenHandles(HandleKind kind) const;
    unsigned OpenHandles() const;
    // The open handles, one line each ("RegistryKey 0x1004"), for a test's failure message.
    std::string DescribeOpenHandles() const;

    // Paths that CreateFileA can open, tried in the order added (a part adds its opener when it
    // is made): the first opener that returns an object wins; one that returns null with
    // claimed set stops the search with the last error it set.
    using Opener = std::function<std::shared_ptr<Object>(const std::string& path, DWORD access, DWORD share,
                                                         DWORD disposition, DWORD flags, bool* claimed)>;
    void AddOpener(Opener opener);
    std::shared_ptr<Object> OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                                     DWORD flags);

private:
    std::shared_ptr<void> Find(HANDLE handle, HandleKind kind) const;

    mutable std::recursive_mutex mutex_;
    // Hashed: mingw's type_info::before() orders types of anonymous namespaces inconsistently.
    std::unordered_map<std::type_index, std::shared_ptr<void>> parts_;
    struct Entry {
        HandleKind kind;
        std::shared_ptr<void> object;
    };
    std::map<uintptr_t, Entry> handles_;
    uintptr_t nextHandle_ = 0x1000;
    std::map<std::string, unsigned> calls_;
    unsigned totalCalls_ = 0;
    std::vector<Fault> faults_;
    std::vector<Opener> openers_;
};

// The Windows version the machine reports: GetVersionExA's answer, and the true version in the
// kernel's shared data page (Windows 8.1 and later report 6.2 to programs without a manifest
// entry for them).
struct OsVersion {
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD major = 6, minor = 2, build = 9200;
    DWORD ntMajor = 10, ntMinor = 0;
    bool is64Bit = true;
};

// The arguments of the latest 1024 CreateFileA calls, in call order (what a caller asked for).
struct CreateFileCall {
    std::string path;
    DWORD access, share, disposition, flagsAndAttributes;
};
struct CreateFileLog {
    std::deque<CreateFileCall> calls;
    void Add(CreateFileCall call)
    {
        calls.push_back(std::move(call));
        if (calls.size() > 1024) calls.pop_front();
    }
};

// The process's command line, as GetCommandLineA gives it.
struct CommandLine {
    std::string text = "\"C:\\lentrix\\setup.exe\"";
};

// The process's token. UAC gives an administrator two: the elevated one, and a filtered one whose
// Administrators group is only for deny. A standard user's has no Administrators group at all.
// Administrator rights (to write below HKLM, to restart devices, to control services) need both.
struct ProcessToken {
    bool elevated = true;        // TokenElevation
    bool administrators = true;  // the Administrators group enabled (CheckTokenMembership)
    bool HasAdministratorRights() const { return elevated && administrators; }
};

// The machine of this process.
Machine& machine();

// The calling thread's last error, as the platform keeps it.
void SetLastError(DWORD error);
DWORD GetLastError();

}  // namespace sim

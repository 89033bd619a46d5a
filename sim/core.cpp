#include "sim/core.h"

#include "os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

#ifdef LENTRIX_SIMULATED_PC
// Hosted on Windows: the thread's real last error, shared with the real calls.
void SetLastError(DWORD error) { ::SetLastError(error); }
DWORD GetLastError() { return ::GetLastError(); }
#else
namespace {
// One value per thread, so a failing call on one thread leaves another's error alone and no lock
// is needed.
thread_local DWORD lastError = 0;
}

void SetLastError(DWORD error) { lastError = error; }
DWORD GetLastError() { return lastError; }
#endif

const char* HandleKindName(HandleKind kind)
{
    switch (kind) {
    case HandleKind::DevInfoSet: return "DevInfoSet";
    case HandleKind::RegistryKey: return "RegistryKey";
    case HandleKind::File: return "File";
    case HandleKind::GlobalBlock: return "GlobalBlock";
    case HandleKind::ScManager: return "ScManager";
    case HandleKind::Service: return "Service";
    case HandleKind::Module: return "Module";
    case HandleKind::Token: return "Token";
    case HandleKind::Other: return "Other";
    }
    return "?";
}

// An object that answers requests overrides this; the base leaves the output buffer and the
// returned count untouched.
BOOL Object::DeviceIoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

Machine& machine()
{
    // Built on the first call, so code that runs during static initialization can use the machine
    // too.
    static Machine instance;
    return instance;
}

void Machine::Reset()
{
    // Swapping with these empty maps takes everything out of the machine in one step. Locals are
    // destroyed in reverse order, so the handles' objects are released before the parts they may
    // depend on.
    std::unordered_map<std::type_index, std::shared_ptr<void>> parts;
    std::map<uintptr_t, Entry> handles;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        parts.swap(parts_);
        handles.swap(handles_);
        // Numbering starts again, so a handle kept from before the reset may equal a new one and
        // must not be used.
        nextHandle_ = 0x1000;
        calls_.clear();
        totalCalls_ = 0;
        faults_.clear();
        openers_.clear();
    }
    // Parts and objects are destroyed outside the lock: their destructors may call back.
}

bool Machine::Enter(const char* function)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++calls_[function];
    ++totalCalls_;
    for (auto& f : faults_) {
        if (f.function != function) continue;
        ++f.seen;
        // With nth 2, the first matching call leaves seen at 1 and passes, the second makes it 2
        // and fails, and the third passes again. With nth 0 the count plays no role.
        if (f.nth == 0 || f.seen == f.nth) {
            SetLastError(f.error);
            return false;
        }
    }
    return true;
}

unsigned Machine::Calls(const std::string& function) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = calls_.find(function);
    return it == calls_.end() ? 0 : it->second;
}

std::vector<std::string> Machine::CalledFunctions() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> names;
    // The map is ordered by name, so the list is alphabetical with each name once, not in call
    // order.
    for (const auto& call : calls_) names.push_back(call.first);
    return names;
}

unsigned Machine::TotalCalls() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return totalCalls_;
}

// Armed faults keep their own seen counts, so clearing the totals does not restart the wait for an
// n-th call.
void Machine::ResetCalls()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    calls_.clear();
    totalCalls_ = 0;
}

// The name has to equal the string the function passes to Enter; it is not checked here, and a
// misspelt one never fires.
void Machine::FailCall(const std::string& function, unsigned nth, DWORD error)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    faults_.push_back(Fault{function, nth, error});
}

void Machine::ClearFaults()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    faults_.clear();
}

HANDLE Machine::Open(HandleKind kind, std::shared_ptr<void> object)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    uintptr_t value = nextHandle_;
    // The first handles are 0x1000, 0x1004 and 0x1008. Closing one does not give its number back,
    // so a stale handle is not mistaken for a later one from Open.
    nextHandle_ += 4;
    handles_[value] = Entry{kind, std::move(object)};
    return reinterpret_cast<HANDLE>(value);
}

// Replaces an entry already stored under the value and does not move nextHandle_, so chosen values
// must keep clear of the numbers Open gives out.
HANDLE Machine::OpenAs(HANDLE value, HandleKind kind, std::shared_ptr<void> object)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    handles_[reinterpret_cast<uintptr_t>(value)] = Entry{kind, std::move(object)};
    return value;
}

std::shared_ptr<void> Machine::Find(HANDLE handle, HandleKind kind) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    // The stored pointer is a void one, so the kind is all that tells Get which type it may cast
    // to. The returned shared_ptr keeps the object alive even if the handle is closed meanwhile.
    if (it == handles_.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

bool Machine::Close(HANDLE handle, HandleKind kind)
{
    // Declared outside the locked block and filled by the move below, so that a last reference is
    // dropped, and the destructor run, after the lock is released.
    std::shared_ptr<void> object;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
        if (it == handles_.end() || it->second.kind != kind) return false;
        object = std::move(it->second.object);
        handles_.erase(it);
    }
    return true;
}

HandleKind Machine::KindOf(HANDLE handle, bool* found) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = handles_.find(reinterpret_cast<uintptr_t>(handle));
    *found = it != handles_.end();
    // Other is also a real kind, so only *found tells an unknown handle from one of that kind.
    return *found ? it->second.kind : HandleKind::Other;
}

unsigned Machine::OpenHandles(HandleKind kind) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    unsigned n = 0;
    for (const auto& h : handles_)
        if (h.second.kind == kind) ++n;
    return n;
}

unsigned Machine::OpenHandles() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<unsigned>(handles_.size());
}

std::string Machine::DescribeOpenHandles() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::string text;
    for (const auto& h : handles_) {
        char line[64];
        std::snprintf(line, sizeof line, "%s 0x%lx\n", HandleKindName(h.second.kind),
                      static_cast<unsigned long>(h.first));
        text += line;
    }
    return text;
}

void Machine::AddOpener(Opener opener)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    openers_.push_back(std::move(opener));
}

std::shared_ptr<Object> Machine::OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                                          DWORD flags)
{
    // The openers run on a copy, without the lock held by this method, so one may add another
    // opener without upsetting the loop; the addition counts from the next OpenPath.
    std::vector<Opener> openers;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        openers = openers_;
    }
    for (auto& open : openers) {
        bool claimed = false;
        auto object = open(path, access, share, disposition, flags, &claimed);
        if (object || claimed) return object;
    }
    // Reached only when no opener returned an object or claimed the path; a claiming opener's own
    // error is left standing.
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return nullptr;
}

}  // namespace sim

// The calls every part shares: last error, kernel-object handles, the version.
namespace os {

// These two bypass Enter: looking at the error must neither change the counts nor be made to fail.
DWORD GetLastError() { return sim::GetLastError(); }
void SetLastError(DWORD error) { sim::SetLastError(error); }

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE)
{
    if (!sim::machine().Enter("CreateFileA")) return INVALID_HANDLE_VALUE;
    std::string path = fileName ? fileName : "";
    // Logged before the arguments are checked, so refused calls are in the log too, but not those
    // an injected fault stopped. A null name is logged as an empty path.
    sim::machine().Part<sim::CreateFileLog>().Add(sim::CreateFileCall{path, access, share, disposition, flags});
    // A disposition outside CREATE_NEW..TRUNCATE_EXISTING, sharing beyond read, write and delete,
    // and truncating without write access are refused before any file is looked at.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
        (share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) ||
        (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto object = sim::machine().OpenPath(path, access, share, disposition, flags);
    if (!object) return INVALID_HANDLE_VALUE;
    sim::SetLastError(ERROR_SUCCESS);
    // The pointer is stored as an Object, the type DeviceIoControl asks for; the cast back from
    // void is valid only for that same type.
    return sim::machine().Open(sim::HandleKind::File, object);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped)
{
    if (!sim::machine().Enter("DeviceIoControl")) return FALSE;
    auto object = sim::machine().Get<sim::Object>(device, sim::HandleKind::File);
    if (!object) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A synchronous call writes the count through the pointer, and buffers of a size are read
    // and written: Windows faults on null ones, here they are refused as invalid memory.
    if ((!returned && !overlapped) || (!in && inSize) || (!out && outSize)) {
        sim::SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // Stands in when the caller passes only an OVERLAPPED, so that the object can write its count
    // without testing for null.
    DWORD dummy = 0;
    return object->DeviceIoControl(code, in, inSize, out, outSize, returned ? returned : &dummy);
}

BOOL CloseHandle(HANDLE object)
{
    if (!sim::machine().Enter("CloseHandle")) return FALSE;
    if (!sim::machine().Close(object, sim::HandleKind::File) && !sim::machine().Close(object, sim::HandleKind::Token)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    if (!sim::machine().Enter("GetVersionExA")) return FALSE;
    // The caller must set the size field before the call. Both accepted sizes get the same fields
    // filled in, those of the basic structure.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != 156)) {
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto& v = sim::machine().Part<sim::OsVersion>();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platformId;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

LPSTR GetCommandLineA()
{
    // The result is ignored: the call is counted, but an injected fault can only change the last
    // error, not the text returned.
    sim::machine().Enter("GetCommandLineA");
    // Points into the part's own string, so it holds until the text is changed or the machine is
    // reset.
    return &sim::machine().Part<sim::CommandLine>().text[0];
}

// A read of mapped memory, not a call: it neither counts nor fails.
void GetSharedUserDataNtVersion(DWORD* major, DWORD* minor)
{
    const auto& v = sim::machine().Part<sim::OsVersion>();
    *major = v.ntMajor;
    *minor = v.ntMinor;
}

}  // namespace os

#include "sim/core.h"

#include "os/os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {
thread_local DWORD lastError = 0;
}

void SetLastError(DWORD error) { lastError = error; }
DWORD GetLastError() { return lastError; }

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
    case HandleKind::Other: return "Other";
    }
    return "?";
}

BOOL Object::DeviceIoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*)
{
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

Machine& machine()
{
    static Machine instance;
    return instance;
}

void Machine::Reset()
{
    std::map<std::type_index, std::shared_ptr<void>> parts;
    std::map<uintptr_t, Entry> handles;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        parts.swap(parts_);
        handles.swap(handles_);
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

unsigned Machine::TotalCalls() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return totalCalls_;
}

void Machine::ResetCalls()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    calls_.clear();
    totalCalls_ = 0;
}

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
    nextHandle_ += 4;
    handles_[value] = Entry{kind, std::move(object)};
    return reinterpret_cast<HANDLE>(value);
}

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
    if (it == handles_.end() || it->second.kind != kind) return nullptr;
    return it->second.object;
}

bool Machine::Close(HANDLE handle, HandleKind kind)
{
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
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return nullptr;
}

}  // namespace sim

// The calls every part shares: last error, global memory, kernel-object handles.
namespace os {

namespace {

struct GlobalBlock {
    std::vector<unsigned char> bytes;
    UINT flags;
    unsigned locks = 0;
};

}  // namespace

DWORD GetLastError() { return sim::GetLastError(); }
void SetLastError(DWORD error) { sim::SetLastError(error); }

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (!sim::machine().Enter("GlobalAlloc")) return nullptr;
    auto block = std::make_shared<GlobalBlock>();
    block->bytes.assign(bytes ? bytes : 1, (flags & GMEM_ZEROINIT) ? 0 : 0xCD);
    block->flags = flags;
    // A fixed block's handle is its address, as on the platform: callers use it without locking.
    if (!(flags & GMEM_MOVEABLE)) return sim::machine().OpenAs(block->bytes.data(), sim::HandleKind::GlobalBlock, block);
    return sim::machine().Open(sim::HandleKind::GlobalBlock, block);
}

LPVOID GlobalLock(HGLOBAL memory)
{
    if (!sim::machine().Enter("GlobalLock")) return nullptr;
    auto block = sim::machine().Get<GlobalBlock>(memory, sim::HandleKind::GlobalBlock);
    if (!block) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    sim::machine().Enter("GlobalUnlock");
    auto block = sim::machine().Get<GlobalBlock>(memory, sim::HandleKind::GlobalBlock);
    if (!block) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (block->locks) --block->locks;
    sim::SetLastError(block->locks ? ERROR_SUCCESS : NO_ERROR);
    return block->locks != 0;
}

SIZE_T GlobalSize(HGLOBAL memory)
{
    auto block = sim::machine().Get<GlobalBlock>(memory, sim::HandleKind::GlobalBlock);
    return block ? block->bytes.size() : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    sim::machine().Enter("GlobalFree");
    if (!memory) return nullptr;
    if (!sim::machine().Close(memory, sim::HandleKind::GlobalBlock)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return nullptr;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE)
{
    if (!sim::machine().Enter("CreateFileA")) return INVALID_HANDLE_VALUE;
    std::string path = fileName ? fileName : "";
    auto object = sim::machine().OpenPath(path, access, share, disposition, flags);
    if (!object) return INVALID_HANDLE_VALUE;
    sim::SetLastError(ERROR_SUCCESS);
    return sim::machine().Open(sim::HandleKind::File, object);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED)
{
    if (!sim::machine().Enter("DeviceIoControl")) return FALSE;
    auto object = sim::machine().Get<sim::Object>(device, sim::HandleKind::File);
    if (!object) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD dummy = 0;
    return object->DeviceIoControl(code, in, inSize, out, outSize, returned ? returned : &dummy);
}

BOOL CloseHandle(HANDLE object)
{
    if (!sim::machine().Enter("CloseHandle")) return FALSE;
    if (!sim::machine().Close(object, sim::HandleKind::File)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    if (!sim::machine().Enter("GetVersionExA")) return FALSE;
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
    sim::machine().Enter("GetCommandLineA");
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

// The standard handles of the simulated process: none unless a test redirected one, which then
// collects what is written to it as a pipe would. GetFileType and WriteFile answer for them; the
// files of the simulated file system are read, never written, through handles.
#include "sim/core.h"
#include "sim/system/shell.h"

#include <cstring>

namespace sim {

namespace {

constexpr DWORD ErrorNoAccess = 998;

// A redirected standard handle stands for itself: a fixed value per stream, outside the handle
// table, as a process's standard handles are not the program's to close.
HANDLE StreamHandle(DWORD stdHandle)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFE0000u + (0u - stdHandle)));
}

// The redirected stream behind a handle; null when the handle is none of them.
std::string* StreamOf(HANDLE handle)
{
    auto& handles = machine().Part<StandardHandles>();
    for (auto& stream : handles.streams)
        if (StreamHandle(stream.first) == handle) return &stream.second;
    return nullptr;
}

}  // namespace

}  // namespace sim

namespace os {

HANDLE GetStdHandle(DWORD stdHandle)
{
    if (!sim::machine().Enter("GetStdHandle")) return INVALID_HANDLE_VALUE;
    if (stdHandle != STD_INPUT_HANDLE && stdHandle != STD_OUTPUT_HANDLE && stdHandle != STD_ERROR_HANDLE) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    auto& handles = sim::machine().Part<sim::StandardHandles>();
    // A process without the handle gets null and no error, as a GUI program started without them.
    return handles.streams.count(stdHandle) ? sim::StreamHandle(stdHandle) : nullptr;
}

DWORD GetFileType(HANDLE file)
{
    if (!sim::machine().Enter("GetFileType")) return FILE_TYPE_UNKNOWN;
    if (sim::StreamOf(file)) return FILE_TYPE_PIPE;
    bool found = false;
    if (file && sim::machine().KindOf(file, &found) == sim::HandleKind::File && found) return FILE_TYPE_DISK;
    sim::SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    if (!sim::machine().Enter("WriteFile")) return FALSE;
    if (bytesWritten) *bytesWritten = 0;
    std::string* stream = sim::StreamOf(file);
    bool found = false;
    if (!stream) {
        bool isFile = file && sim::machine().KindOf(file, &found) == sim::HandleKind::File && found;
        sim::SetLastError(isFile ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!bytesWritten && !overlapped) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!buffer && bytesToWrite) {
        sim::SetLastError(sim::ErrorNoAccess);
        return FALSE;
    }
    if (bytesToWrite) stream->append(static_cast<const char*>(buffer), bytesToWrite);
    if (bytesWritten) *bytesWritten = bytesToWrite;
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace os

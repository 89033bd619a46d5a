// GetFullPathNameA on the simulated PC: a name made absolute against the process's current
// directory (drive-relative and root-relative names against its drive), dots and doubled
// separators removed, without looking at whether the file exists.
#include "sim/core.h"
#include "sim/system/system.h"

#include <cstring>

namespace os {

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart)
{
    if (!sim::machine().Enter("GetFullPathNameA")) return 0;
    if (filePart) *filePart = nullptr;
    if (!fileName) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string full = sim::machine().Part<sim::FileSystem>().Absolute(fileName);
    if (full.empty()) {
        sim::SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (!buffer || bufferLength <= full.size()) return static_cast<DWORD>(full.size() + 1);
    std::memcpy(buffer, full.c_str(), full.size() + 1);
    size_t slash = full.find_last_of('\\');
    if (filePart && slash + 1 < full.size()) *filePart = buffer + slash + 1;
    sim::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(full.size());
}

}  // namespace os

#include "sim/win32/host.h"

#include <dbt.h>

namespace sim {

namespace {

struct Posting {
    DWORD process;
    unsigned count;
};

BOOL CALLBACK PostIfOurs(HWND window, LPARAM context)
{
    auto* posting = reinterpret_cast<Posting*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == posting->process && PostMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0)) ++posting->count;
    return TRUE;
}

}  // namespace

unsigned PostDeviceChangeToProcessWindows()
{
    // The notice is Plug and Play's, not part of the call that caused it.
    DWORD error = ::GetLastError();
    Posting posting{GetCurrentProcessId(), 0};
    EnumWindows(PostIfOurs, reinterpret_cast<LPARAM>(&posting));
    ::SetLastError(error);
    return posting.count;
}

}  // namespace sim

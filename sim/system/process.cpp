// The calling process on the simulated PC: its token (elevation and the Administrators group, as
// the machine's ProcessToken says), the security identifiers a caller asks about, and waits. The
// shell runs what it starts in the caller's thread, so no process handle is ever left to wait on.
#include "sim/core.h"
#include "sim/system/system.h"

#include <cstring>
#include <memory>
#include <vector>

namespace sim {

namespace {

const HANDLE CurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

struct TokenObject {
    DWORD access;
};

// A security identifier as AllocateAndInitializeSid lays it out: revision 1, the count, the
// authority and the sub-authorities.
struct Sid {
    BYTE revision = 1;
    BYTE count = 0;
    BYTE authority[6] = {};
    DWORD subAuthorities[8] = {};
};

bool IsAdministratorsSid(const Sid& sid)
{
    static const BYTE ntAuthority[6] = {0, 0, 0, 0, 0, 5};
    return sid.count == 2 && std::memcmp(sid.authority, ntAuthority, 6) == 0 &&
           sid.subAuthorities[0] == SECURITY_BUILTIN_DOMAIN_RID && sid.subAuthorities[1] == DOMAIN_ALIAS_RID_ADMINS;
}

}  // namespace

}  // namespace sim

namespace os {

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token)
{
    if (!sim::machine().Enter("OpenProcessToken")) return FALSE;
    if (!token) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process != sim::CurrentProcessHandle) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *token = sim::machine().Open(sim::HandleKind::Token, std::make_shared<sim::TokenObject>(sim::TokenObject{desiredAccess}));
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Only the elevation is modelled; other classes fail as an unknown class does.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                         DWORD informationLength, PDWORD returnLength)
{
    if (!sim::machine().Enter("GetTokenInformation")) return FALSE;
    auto object = sim::machine().Get<sim::TokenObject>(token, sim::HandleKind::Token);
    if (!object) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(object->access & TOKEN_QUERY)) {
        sim::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (informationClass != TokenElevation || !returnLength) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *returnLength = sizeof(TOKEN_ELEVATION);
    if (!information || informationLength < sizeof(TOKEN_ELEVATION)) {
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    TOKEN_ELEVATION elevation;
    elevation.TokenIsElevated = sim::machine().Part<sim::ProcessToken>().elevated ? 1 : 0;
    std::memcpy(information, &elevation, sizeof elevation);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD subAuthority0,
                              DWORD subAuthority1, DWORD subAuthority2, DWORD subAuthority3, DWORD subAuthority4,
                              DWORD subAuthority5, DWORD subAuthority6, DWORD subAuthority7, PSID* sid)
{
    if (!sim::machine().Enter("AllocateAndInitializeSid")) return FALSE;
    if (!authority || !sid || subAuthorityCount > 8) {
        sim::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* made = new sim::Sid;
    made->count = subAuthorityCount;
    std::memcpy(made->authority, authority->Value, 6);
    const DWORD all[8] = {subAuthority0, subAuthority1, subAuthority2, subAuthority3,
                          subAuthority4, subAuthority5, subAuthority6, subAuthority7};
    for (BYTE i = 0; i < subAuthorityCount; ++i) made->subAuthorities[i] = all[i];
    *sid = made;
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

PVOID FreeSid(PSID sid)
{
    sim::machine().Enter("FreeSid");
    delete static_cast<sim::Sid*>(sid);
    return nullptr;
}

// The caller's own token when none is given. The only group modelled is Administrators; a
// filtered token holds it for deny only, which CheckTokenMembership does not count.
BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember)
{
    if (!sim::machine().Enter("CheckTokenMembership")) return FALSE;
    if (token && !sim::machine().Get<sim::TokenObject>(token, sim::HandleKind::Token)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!sid || !isMember) {
        sim::SetLastError(!sid ? ERROR_INVALID_SID : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *isMember = sim::IsAdministratorsSid(*static_cast<const sim::Sid*>(sid)) &&
                sim::machine().Part<sim::ProcessToken>().administrators;
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD)
{
    if (!sim::machine().Enter("WaitForSingleObject")) return WAIT_FAILED;
    bool found = false;
    sim::machine().KindOf(handle, &found);
    // Nothing of the simulated PC runs apart from its caller: whatever a handle stands for is done.
    if (!found) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
}

}  // namespace os

// The calling process: the Windows version it runs on, whether it has administrator rights, and the
// folder of its own module.
#include "setup/LibHelper.h"

#include <cstring>
#include <vector>

TWindowsVersion ReadWindowsVersion()
{
    TWindowsVersion version;
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!os::GetVersionExA(&info)) return version;
    version.Major = info.dwMajorVersion;
    version.Minor = info.dwMinorVersion;
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return version;
    if (info.dwMajorVersion >= 6) os::GetSharedUserDataNtVersion(&version.Major, &version.Minor);
    version.Win81OrLater = version.Major > 6 || (version.Major == 6 && version.Minor >= 3);
    return version;
}

namespace {

// Whether the process's token is elevated; true where tokens know no elevation.
bool TokenIsElevated()
{
    HANDLE token = nullptr;
    if (!os::OpenProcessToken(os::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    BOOL read = os::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    DWORD error = os::GetLastError();
    os::CloseHandle(token);
    if (!read) return error == ERROR_INVALID_PARAMETER;  // no such class before Vista
    return elevation.TokenIsElevated != 0;
}

bool InAdministrators()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!os::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                      0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    BOOL checked = os::CheckTokenMembership(nullptr, administrators, &member);
    os::FreeSid(administrators);
    return checked && member;
}

}  // namespace

bool HasAdministratorRights() { return TokenIsElevated() && InAdministrators(); }

std::string ProgramFolderFile(const std::string& name)
{
    bool exact = true;
    std::string folder = GetProgramFolder(exact);
    if (!exact) os::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return folder.empty() ? std::string() : folder + "\\" + name;
}

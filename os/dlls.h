// Where the programs take their DLLs from. setup.exe and KW64.EXE run elevated and ratecheck.exe
// beside them, often from a Downloads folder that holds anything: a DLL that Windows would look
// for in the program's folder or the current directory must never be loaded from there.
//
// - Windows maps its known DLLs from System32 whatever the search order says. The programs import
//   statically only from those (the files tier checks every import table against KnownDlls) and
//   from Common Controls 6, which the manifest's dependency takes from the side-by-side store.
// - Every other DLL is loaded on first use by LoadSystemLibrary, from System32 only.
// - First thing in each program, LimitDllSearchToSystem32 leaves System32 as the only place the
//   process's own loads and those the system's DLLs make for it (LoadLibrary by name) look in.
//
// These are calls on the real process whatever machine it serves: the simulated PC on Windows
// loads real DLLs too. The native build loads none.
#pragma once

#include "os/types.h"

namespace os {

// The KnownDLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs) that Windows 7
// SP1, 8.1, 10 and 11 all list; a 32-bit process on 64-bit Windows gets the same names from
// SysWOW64. Not every known DLL is here: 7 alone lists lpk, usp10, urlmon, wininet and iertutil;
// 8.1 and later add combase, coml2, gdiplus and shcore; 10 and 11 the WOW64 layer's own.
// Windows' version.dll, uxtheme.dll and comctl32.dll are not known DLLs on any of them.
inline constexpr const char* const KnownDlls[] = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll", "gdi32.dll",   "imagehlp.dll",
    "imm32.dll",    "kernel32.dll", "msctf.dll",   "msvcrt.dll",  "normaliz.dll", "nsi.dll",
    "ole32.dll",    "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",  "sechost.dll",  "setupapi.dll",
    "shell32.dll",  "shlwapi.dll",  "user32.dll",  "wldap32.dll", "ws2_32.dll",
};

#ifdef _WIN32
namespace dlls {
using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);

// Windows 8 and later, and 7 with update KB2533623: the loader's LOAD_LIBRARY_SEARCH_* flags.
inline SetDefaultDllDirectoriesProc DefaultDirectoriesFunction()
{
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel32 ? ::GetProcAddress(kernel32, "SetDefaultDllDirectories") : nullptr;
    return reinterpret_cast<SetDefaultDllDirectoriesProc>(reinterpret_cast<void (*)()>(proc));
}
}  // namespace dlls

// The process's DLL search: System32 only. Where the loader lacks the flags, at least the current
// directory leaves the search; the program's folder stays in it there, which is why the programs
// load nothing but known DLLs by name.
inline void LimitDllSearchToSystem32()
{
    if (auto setDefault = dlls::DefaultDirectoriesFunction())
        if (setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    ::SetDllDirectoryW(L"");
}

// The DLL of that name from System32, never from anywhere else; null with the loader's error. By
// its full path: a load by name would also be answered by a DLL of that name already in the
// process, from wherever it came.
inline HMODULE LoadSystemLibrary(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    size_t nameLength = ::lstrlenW(name);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    path[length] = L'\\';
    ::lstrcpyW(path + length + 1, name);
    // The DLL's own imports then come from System32 too.
    DWORD flags = dlls::DefaultDirectoriesFunction() ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
    return ::LoadLibraryExW(path, nullptr, flags);
}

// An export of System32's DLL of that name, which is loaded once and kept for the process's life;
// null with the error set when either cannot be had.
template <class Proc>
Proc SystemProc(HMODULE (*library)(), const char* name)
{
    HMODULE module = library();
    if (!module) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// System32's DLL of that name, loaded on first use and kept for the process's life.
template <const wchar_t* Name>
HMODULE KeptSystemLibrary()
{
    static const HMODULE module = LoadSystemLibrary(Name);
    return module;
}

inline constexpr wchar_t VersionDll[] = L"version.dll";
// The shell and COM, known DLLs that the window needs only when a command is given: loaded then
// (from System32, as every late load), not with the program, where they held its window up by
// about 10 ms under Wine.
inline constexpr wchar_t Shell32Dll[] = L"shell32.dll";
inline constexpr wchar_t Ole32Dll[] = L"ole32.dll";
inline constexpr wchar_t OleAut32Dll[] = L"oleaut32.dll";

inline constexpr auto VersionLibrary = &KeptSystemLibrary<VersionDll>;
inline constexpr auto Shell32Library = &KeptSystemLibrary<Shell32Dll>;
inline constexpr auto Ole32Library = &KeptSystemLibrary<Ole32Dll>;
inline constexpr auto OleAut32Library = &KeptSystemLibrary<OleAut32Dll>;
#else
// The native build is no Windows process: nothing is loaded, nothing to limit.
inline void LimitDllSearchToSystem32() {}
#endif

}  // namespace os

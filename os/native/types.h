// The platform's base types and constants for the native (simulated) build: our own small
// declarations of what the program uses, with the platform's names, sizes and values.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using INT = int;
using CHAR = char;
using WCHAR = char16_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using SIZE_T = size_t;
using UINT_PTR = uintptr_t;
using LPARAM = intptr_t;
using WPARAM = uintptr_t;
using LRESULT = intptr_t;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Handles are distinct opaque pointer types, as in the platform's strict mode.
#define LENTRIX_DECLARE_HANDLE(name) struct name##__ { int unused; }; using name = name##__*
using HANDLE = void*;
// Each use makes a different struct, so mixing up two handle kinds fails to compile. All of them
// still convert to HANDLE, which is void*, without a cast.
LENTRIX_DECLARE_HANDLE(HKEY);
LENTRIX_DECLARE_HANDLE(HWND);
LENTRIX_DECLARE_HANDLE(HINSTANCE);
LENTRIX_DECLARE_HANDLE(HRSRC);
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;
#undef LENTRIX_DECLARE_HANDLE

using FARPROC = intptr_t (*)();

// The members add up to 16 bytes without padding: 4 + 2 + 2 + 8.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using REFGUID = const GUID&;
// Compares member by member, the three numbers first, and reaches the byte loop only when they
// agree. Both operators below rest on it, so equality is defined in one place.
inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Declared but not defined in this header: pointers to it can be passed on, null included, but its
// members cannot be used from here.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// BOOL is an int and platform calls may report success with any non-zero value, so test results
// against FALSE or for truth, not for equality with TRUE.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// All bits set, not null, so a plain truth test would take a failed CreateFileA for success. It is
// a macro because a reinterpret_cast is not allowed in a constant expression.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// Counts the terminating null, which leaves 259 characters for the path.
constexpr DWORD MAX_PATH = 260;

// Error codes (the thread's last error).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_INVALID_IMAGE_HASH = 577;

// Files and devices.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
// The creation dispositions are alternatives, not bits: OPEN_EXISTING is 3 but does not mean
// CREATE_NEW with CREATE_ALWAYS.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Global memory.
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
// A mask of acceptable flag bits. It covers the flags above, which together are 0x2042.
constexpr UINT GMEM_VALID_FLAGS = 0x7F72;
// GMEM_FIXED is 0, so the value is just 0x0040, and fixed memory is recognized by GMEM_MOVEABLE
// being absent.
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Operating-system version.
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
struct OSVERSIONINFOA {
    // The caller must set this to the structure's size before calling GetVersionExA, as
    // IsNTPlatform does.
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
// Five DWORDs and 128 characters: 20 + 128 = 148. The size is passed in the structure itself, so
// it has to match the platform's.
static_assert(sizeof(OSVERSIONINFOA) == 148, "the platform's layout");
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

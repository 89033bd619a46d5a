/* A DLL that someone may have put beside a program or in its current directory, harmless for the
 * tests: loaded, it writes the marker file "<its own path>.loaded". It stands in for any DLL name;
 * as version.dll it forwards the version library's calls to System32's copy, so that a program
 * that took it still works, and a call of the ANSI functions (those of our programs) also writes
 * "<its own path>.called". */
#include <windows.h>

static HMODULE self;

static void Mark(const WCHAR* suffix)
{
    WCHAR path[MAX_PATH + 16];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    lstrcpyW(path + length, suffix);
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        DisableThreadLibraryCalls(instance);
        Mark(L".loaded");
    }
    return TRUE;
}

static FARPROC SystemVersionProc(const char* name)
{
    static HMODULE system;
    if (!system) {
        WCHAR path[MAX_PATH + 16];
        UINT length = GetSystemDirectoryW(path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return NULL;
        lstrcpyW(path + length, L"\\version.dll");
        system = LoadLibraryW(path);
    }
    return system ? GetProcAddress(system, name) : NULL;
}

typedef DWORD(WINAPI* SizeA)(LPCSTR, LPDWORD);
typedef DWORD(WINAPI* SizeW)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI* InfoA)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* InfoW)(LPCWSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* QueryA)(LPCVOID, LPCSTR, LPVOID*, PUINT);
typedef BOOL(WINAPI* QueryW)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle)
{
    Mark(L".called");
    SizeA proc = (SizeA)(void (*)(void))SystemVersionProc("GetFileVersionInfoSizeA");
    return proc ? proc(file, handle) : 0;
}

__declspec(dllexport) BOOL WINAPI GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD length, LPVOID data)
{
    Mark(L".called");
    InfoA proc = (InfoA)(void (*)(void))SystemVersionProc("GetFileVersionInfoA");
    return proc ? proc(file, handle, length, data) : FALSE;
}

__declspec(dllexport) BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR sub, LPVOID* buffer, PUINT length)
{
    Mark(L".called");
    QueryA proc = (QueryA)(void (*)(void))SystemVersionProc("VerQueryValueA");
    return proc ? proc(block, sub, buffer, length) : FALSE;
}

/* What the system's own DLLs (Wine's user32 and setupapi) import of it. */
__declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle)
{
    SizeW proc = (SizeW)(void (*)(void))SystemVersionProc("GetFileVersionInfoSizeW");
    return proc ? proc(file, handle) : 0;
}

__declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD length, LPVOID data)
{
    InfoW proc = (InfoW)(void (*)(void))SystemVersionProc("GetFileVersionInfoW");
    return proc ? proc(file, handle, length, data) : FALSE;
}

__declspec(dllexport) BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR sub, LPVOID* buffer, PUINT length)
{
    QueryW proc = (QueryW)(void (*)(void))SystemVersionProc("VerQueryValueW");
    return proc ? proc(block, sub, buffer, length) : FALSE;
}

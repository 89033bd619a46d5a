/* A program that stands in for KW64.EXE (someone's, or the package's own in a test): it appends
 * the command line it was started with, in UTF-16 and ended by a line feed, to the marker file
 * "<its own path>.ran", and ends with exit code 0. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)instance, (void)previous, (void)commandLine, (void)show;
    WCHAR path[MAX_PATH + 8];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    lstrcpyW(path + length, L".ran");
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const WCHAR* line = GetCommandLineW();
    DWORD written = 0;
    WriteFile(file, line, (DWORD)(lstrlenW(line) * sizeof(WCHAR)), &written, NULL);
    WriteFile(file, L"\n", sizeof(WCHAR), &written, NULL);
    CloseHandle(file);
    return 0;
}

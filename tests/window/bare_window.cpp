// The two programs the start-up benchmark sets setup.exe against. Built as bare_window: the
// least a window program pays, one plain window of the setup window's size and its message loop,
// no DLL beyond the core ones. Built as floor_window (LENTRIX_FLOOR): what any program pays that
// imports the DLLs setup.exe imports, carries its manifest (Common Controls 6) and shows one
// window with one button. Its DLLs are read from setup.exe's import table at build time
// (floor_imports.h, made by floor_imports.cmake); for each, one cheap call of it, so the floor
// follows setup.exe when a DLL moves to run-time loading.
#include <windows.h>

#ifdef LENTRIX_FLOOR
#include <commctrl.h>
#include <objbase.h>
#include <oleauto.h>
#include <setupapi.h>
#include <shellapi.h>
#include <winver.h>

#include "floor_imports.h"
#endif

namespace {

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

#ifdef LENTRIX_FLOOR
const char* const Caption = "Floor Window";

// One call into each DLL setup.exe imports beside kernel32, user32 and the C runtime.
void CallEachImport()
{
#ifdef FLOOR_IMPORTS_COMCTL32
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
#endif
#ifdef FLOOR_IMPORTS_ADVAPI32
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
#endif
#ifdef FLOOR_IMPORTS_SETUPAPI
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
#endif
#ifdef FLOOR_IMPORTS_VERSION
    char self[MAX_PATH] = {};
    DWORD ignored = 0;
    if (GetModuleFileNameA(nullptr, self, MAX_PATH)) GetFileVersionInfoSizeA(self, &ignored);
#endif
#ifdef FLOOR_IMPORTS_OLE32
    CoTaskMemFree(nullptr);
#endif
#ifdef FLOOR_IMPORTS_OLEAUT32
    SysFreeString(nullptr);
#endif
#ifdef FLOOR_IMPORTS_SHELL32
    int count = 0;
    LocalFree(CommandLineToArgvW(GetCommandLineW(), &count));
#endif
}

void AddButton(HWND hwnd, HINSTANCE instance)
{
    HWND button = CreateWindowExA(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 612, 330, 90, 24, hwnd,
                                  nullptr, instance, nullptr);
#ifdef FLOOR_IMPORTS_GDI32
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
#endif
    (void)button;
}
#else
const char* const Caption = "Bare Win32 Window";
#endif

}  // namespace

int main()
{
#ifdef LENTRIX_FLOOR
    CallEachImport();
#endif
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "StartWindow";
    if (!RegisterClassA(&wc)) return 1;
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, Caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 968, 507,
                                nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
#ifdef LENTRIX_FLOOR
    AddButton(hwnd, instance);
#endif
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

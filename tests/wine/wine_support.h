// What the Wine test programs ask of Windows again and again: the texts, children and pixels of
// another process's windows, a program started until its window is shown, a service's state,
// time passing with the messages handled.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace winetest {

// The environment variable, empty when unset.
inline std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Texts of another process's windows come by message in UTF-16; the texts the tests read are ASCII.
inline std::string Narrow(const wchar_t* text)
{
    std::string s;
    for (; *text; ++text) s += static_cast<char>(*text);
    return s;
}

inline std::string WindowText(HWND hwnd)
{
    wchar_t text[2048] = {};
    SendMessageW(hwnd, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
    return Narrow(text);
}

inline std::string ClassOf(HWND hwnd)
{
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

inline bool SameText(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

inline DWORD ProcessOf(HWND hwnd)
{
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    return process;
}

// A pixel of a window as the screen shows it.
inline COLORREF PixelOf(HWND hwnd, int x, int y)
{
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, p.x, p.y);
    ReleaseDC(nullptr, screen);
    return color;
}

struct Child {
    HWND hwnd;
    std::string className;
    std::string text;
    RECT rect;  // in the parent's client coordinates
    HWND parent;
};

inline BOOL CALLBACK CollectChild(HWND hwnd, LPARAM list)
{
    Child c;
    c.hwnd = hwnd;
    c.className = ClassOf(hwnd);
    c.text = WindowText(hwnd);
    c.parent = GetParent(hwnd);
    GetWindowRect(hwnd, &c.rect);
    MapWindowPoints(HWND_DESKTOP, c.parent, reinterpret_cast<POINT*>(&c.rect), 2);
    reinterpret_cast<std::vector<Child>*>(list)->push_back(c);
    return TRUE;
}

// Every window below the window, at any depth.
inline std::vector<Child> ChildrenOf(HWND window)
{
    std::vector<Child> list;
    EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&list));
    return list;
}

// Lets time pass with this thread's messages handled.
inline void Pump(DWORD ms)
{
    DWORD end = GetTickCount() + ms;
    do {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

// True once the condition holds, checked every 50 ms with the messages handled meanwhile.
template <class Condition>
bool WaitFor(Condition condition, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (condition()) return true;
        Pump(50);
    }
    return condition();
}

// A visible top-level window of the process with the class and caption (either may be null),
// waited for; null when none came.
inline HWND WaitForWindow(const char* className, const char* caption, DWORD process, DWORD ms = 15000)
{
    for (DWORD waited = 0;; waited += 50) {
        HWND w = FindWindowA(className, caption);
        if (w && ProcessOf(w) == process && IsWindowVisible(w)) return w;
        if (waited >= ms) return nullptr;
        Sleep(50);
    }
}

// The program run with the arguments until its window with the caption is shown and it waits for
// input; closed again at the end. Nothing runs when the path is empty.
class ProgramWindow {
public:
    ProgramWindow(const std::string& path, const std::string& arguments, const char* caption)
    {
        if (path.empty()) return;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string cmd = "\"" + path + "\" " + arguments;
        if (!CreateProcessA(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
        window_ = WaitForWindow(nullptr, caption, pi_.dwProcessId);
        WaitForInputIdle(pi_.hProcess, 10000);
        Sleep(300);
    }
    ~ProgramWindow()
    {
        if (!pi_.hProcess) return;
        if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) {
            if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 1);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    HWND Window() const { return window_; }
    HANDLE Process() const { return pi_.hProcess; }
    DWORD Id() const { return pi_.dwProcessId; }
    DWORD Thread() const { return pi_.dwThreadId; }
    SIZE Client() const
    {
        RECT r = {};
        GetClientRect(window_, &r);
        return SIZE{r.right, r.bottom};
    }
    std::vector<Child> Children() const { return ChildrenOf(window_); }

private:
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
};

// The service's current state, 0 when it does not exist or cannot be asked.
inline DWORD StateOf(SC_HANDLE service)
{
    SERVICE_STATUS status = {};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

inline DWORD ServiceState(const char* name)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return 0;
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    DWORD state = service ? StateOf(service) : 0;
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return state;
}

// Polls until the service reaches the state or the time passes; returns the last state seen.
inline DWORD WaitForState(SC_HANDLE service, DWORD wanted, DWORD ms = 30000)
{
    DWORD state = StateOf(service);
    for (DWORD waited = 0; waited < ms && state != wanted; waited += 50) {
        Sleep(50);
        state = StateOf(service);
    }
    return state;
}

// Stops the service and deletes it, waiting up to 30 seconds for each.
inline void RemoveService(const char* name)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (service) {
        SERVICE_STATUS status = {};
        if (StateOf(service) != SERVICE_STOPPED && ControlService(service, SERVICE_CONTROL_STOP, &status))
            WaitForState(service, SERVICE_STOPPED);
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    for (DWORD waited = 0; waited < 30000 && ServiceState(name) != 0; waited += 50) Sleep(50);
}

}  // namespace winetest

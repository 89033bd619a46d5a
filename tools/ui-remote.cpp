// ui-remote.exe: what tools/screenshots.sh does as a user would, from another process under Wine.
//
//   ui-remote press CAPTION BUTTON   clicks the button captioned BUTTON in the visible top-level
//                                    window captioned CAPTION (waiting up to ten seconds for both)
//   ui-remote park                   moves the mouse pointer to the screen's bottom-right corner,
//                                    out of the way of windows and their tooltips
//   ui-remote move MS STEP           injects relative pointer motion (SendInput) every STEP ms for
//                                    MS ms, a few pixels back and forth where the pointer is
//
// Exit code 0 when done, 1 when the window or button was not found, 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Search {
    const char* text;
    HWND found;
};

BOOL CALLBACK FindButton(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    char name[32] = {}, text[256] = {};
    GetClassNameA(hwnd, name, sizeof name);
    GetWindowTextA(hwnd, text, sizeof text);
    if (lstrcmpiA(name, "Button") == 0 && std::strcmp(text, search->text) == 0 && IsWindowVisible(hwnd) &&
        IsWindowEnabled(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

int Press(const char* caption, const char* button)
{
    for (int i = 0; i < 200; ++i) {
        HWND window = FindWindowA(nullptr, caption);
        if (window && IsWindowVisible(window)) {
            Search search{button, nullptr};
            EnumChildWindows(window, FindButton, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                PostMessageA(search.found, BM_CLICK, 0, 0);
                return 0;
            }
        }
        Sleep(50);
    }
    std::fprintf(stderr, "ui-remote: no button \"%s\" in a window \"%s\"\n", button, caption);
    return 1;
}

int Move(int ms, int step)
{
    DWORD start = GetTickCount();
    for (int i = 0; GetTickCount() - start < static_cast<DWORD>(ms); ++i) {
        INPUT in = {};
        in.type = INPUT_MOUSE;
        in.mi.dx = (i / 20) % 2 ? 2 : -2;
        in.mi.dwFlags = MOUSEEVENTF_MOVE;
        if (SendInput(1, &in, sizeof in) != 1) return 1;
        Sleep(static_cast<DWORD>(step));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "press") == 0) return Press(argv[2], argv[3]);
    if (argc == 2 && std::strcmp(argv[1], "park") == 0) {
        return SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "move") == 0) {
        int ms = std::atoi(argv[2]), step = std::atoi(argv[3]);
        if (ms > 0 && step > 0) return Move(ms, step);
    }
    std::fprintf(stderr, "usage: ui-remote press CAPTION BUTTON | ui-remote park | ui-remote move MS STEP\n");
    return 2;
}

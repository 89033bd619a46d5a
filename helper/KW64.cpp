// KW64.EXE: the 64-bit helper that setup.exe starts on 64-bit Windows.
// Its two commands ("e install <inf>" and "U <instance id>") come with the restart and install work.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}

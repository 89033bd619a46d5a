// KW64.EXE: the 64-bit helper that setup.exe starts on 64-bit Windows (helper/Helper.h).
#include "helper/Helper.h"
#include "os/dlls.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    os::LimitDllSearchToSystem32();
    return static_cast<int>(RunHelper(commandLine ? commandLine : ""));
}

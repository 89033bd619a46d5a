// Window messages the framework and its forms name. Windows builds have them from the platform.
#pragma once

#include "os/os.h"

#ifndef _WIN32
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_DEVICECHANGE = 0x0219;
#endif

// The platform's base types and constants, for code that needs them without the calls: the
// toolchain's Windows headers in every Windows build, our own declarations natively.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "os/native/types.h"
#endif

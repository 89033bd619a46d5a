// The input side of the seam: raw input from HID devices and the performance counter that
// timestamps it. Raw input devices are the machine's own (bound to its USB devices) and its
// clock is the machine's, so both belong to the simulated machine group (see os/os.h).
#pragma once

#include "os/os.h"

#ifndef _WIN32
#include "os/native/input_types.h"
#endif

namespace os {
#if !LENTRIX_OS_SIMULATED_MACHINE
using ::GetRawInputData;
using ::GetRawInputDeviceInfoA;
using ::QueryPerformanceCounter;
using ::QueryPerformanceFrequency;
using ::RegisterRawInputDevices;
#else
BOOL RegisterRawInputDevices(PCRAWINPUTDEVICE rawInputDevices, UINT numDevices, UINT size);
UINT GetRawInputData(HRAWINPUT rawInput, UINT command, LPVOID data, PUINT size, UINT sizeHeader);
UINT GetRawInputDeviceInfoA(HANDLE device, UINT command, LPVOID data, PUINT size);
BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
#endif
}  // namespace os

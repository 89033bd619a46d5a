// The simulated PC's raw input: every present HID collection of the device tree (a mouse, a
// keyboard or another HID top-level collection) is a raw input device, named by its device
// interface path (on Windows XP, in the kernel's namespace: "\??\HID#..."). A device a test
// "moves" sends one report per interval on the machine's clock: its poll interval as the hub
// serves the endpoint (1 ms x bInterval at low and full speed, 125 us x 2^(bInterval - 1) at high
// speed and above), never shorter than its firmware's own minimum interval (the profile's
// "firmwareIntervalUs"). Each report goes to the window that registered for the collection's
// usage as WM_INPUT; the performance counter reads the clock.
//
// The clock only moves when the host of the windows moves it: the headless backend's Advance
// delivers every report due in the time it lets pass, in order, each handled as it arrives.
#pragma once

#include "os/os.h"

#include <string>

namespace sim {

// The performance counter's frequency: 100 ns ticks.
constexpr long long PerformanceFrequency = 10000000;

// The machine's clock in ticks; it never runs backwards.
long long InputClock();
void SetInputClock(long long ticks);

// Starts or stops the reports of every raw input device at or below the devnode of that
// instance ID (a USB device moves all its collections); false when there is no such devnode.
bool StartMoving(const std::string& instanceId);
bool StopMoving(const std::string& instanceId);

// The tick of the next report due, or -1 while nothing moves.
long long NextInputDue();
// Sets the clock to the tick and sends the reports due then.
void DeliverInputAt(long long ticks);

// The interval in ticks at which the raw input device of that collection's devnode reports now,
// 0 when it is no raw input device.
long long ReportInterval(DEVINST collection);
// Reports sent since the machine was reset, and the handle of the latest (null before any).
unsigned long long ReportsSent();
HRAWINPUT LatestReport();

}  // namespace sim

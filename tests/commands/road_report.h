// What "Copy IDs" reports for the default PC's mouse at the end of the road (the service
// installed from the package, the filter on, 1000 Hz, restarted) on 64-bit Windows of the
// version: the same natively and in setup-sim.exe's real window.
#pragma once

#include <string>

inline std::string RoadReport(const std::string& version)
{
    return "Device:\r\n"
           "\"USB\\VID_046D&PID_C077\\5&fd40201&0&1\"\r\n"
           "\"USB\\VID_046D&PID_C077&REV_7200\"\r\n"
           "\"USB\\VID_046D&PID_C077\"\r\n"
           "  Name: USB Input Device\r\n"
           "  Driver: HidUsb\r\n"
           "  Binary: \\SystemRoot\\System32\\drivers\\hidusb.sys\r\n"
           "    Path: C:\\Windows\\System32\\drivers\\hidusb.sys\r\n"
           "    Version: 10.0.19041.1 (WinBuild.160101.0800)\r\n"
           "  Binary: LENTRIX.SYS\r\n"
           "    Path: C:\\Windows\\System32\\DRIVERS\\LENTRIX.SYS\r\n"
           "    Version: 1.2.0.12\r\n"
           "  LowerFilters: lentrix\r\n"
           "  BusSpeed: 1 (Full)\r\n"
           "  bInterval: 1\r\n"
           "  Overrided.bInterval: 1\r\n"
           "\r\n"
           "Controller:\r\n"
           "\"PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0\"\r\n"
           "\"PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\"\r\n"
           "  Name: Intel(R) USB 3.1 eXtensible Host Controller - 1.10 (Microsoft)\r\n"
           "  Driver: USBXHCI\r\n"
           "  Binary: \\SystemRoot\\System32\\drivers\\USBXHCI.SYS\r\n"
           "    Path: C:\\Windows\\System32\\drivers\\USBXHCI.SYS\r\n"
           "    Version: 10.0.19041.3636 (WinBuild.160101.0800)\r\n"
           "\r\n"
           "OS: NT x64 (amd64) v" +
           version + "\r\n";
}

// The PC the demo and the tests start from: an xHCI and an EHCI controller, an external hub,
// input devices of every speed, a composite device, a storage device, a device with a problem.
// The device without a bus address is found by the port search, and its hub reports its
// driver-key name in lower case, as hubs may. Every service its devnodes name is installed as on
// Windows 10 22H2, each driver file with its version resource; the device with a problem has no
// driver at all.
#include "sim/devices/devices.h"

namespace sim {

const char* DefaultProfileText()
{
    return R"json({
  "name": "default",
  "files": [
    { "path": "C:\\Windows\\System32\\drivers\\ACPI.sys", "version": "10.0.19041.3636 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\pci.sys", "version": "10.0.19041.3636 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\USBXHCI.SYS", "version": "10.0.19041.3636 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\usbehci.sys", "version": "10.0.19041.1 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\USBPORT.SYS", "version": "10.0.19041.3636 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\UsbHub3.sys", "version": "10.0.19041.3636 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\usbhub.sys", "version": "10.0.19041.1 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\usbccgp.sys", "version": "10.0.19041.3636 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\hidusb.sys", "version": "10.0.19041.1 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\kbdhid.sys", "version": "10.0.19041.1 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\mouhid.sys", "version": "10.0.19041.1 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\uaspstor.sys", "version": "10.0.19041.3636 (WinBuild.160101.0800)" },
    { "path": "C:\\Windows\\System32\\drivers\\disk.sys", "version": "10.0.19041.3636 (WinBuild.160101.0800)" }
  ],
  "services": [
    { "name": "ACPI", "displayName": "Microsoft ACPI Driver", "start": "boot", "state": "running",
      "image": "System32\\drivers\\ACPI.sys" },
    { "name": "pci", "displayName": "PCI Bus Driver", "start": "boot", "state": "running",
      "image": "System32\\drivers\\pci.sys" },
    { "name": "USBXHCI", "displayName": "USB xHCI Compliant Host Controller", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\USBXHCI.SYS" },
    { "name": "usbehci", "displayName": "Microsoft USB 2.0 Enhanced Host Controller Miniport Driver",
      "start": "demand", "state": "running", "image": "\\SystemRoot\\System32\\drivers\\usbehci.sys" },
    { "name": "USBHUB3", "displayName": "SuperSpeed Hub", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\UsbHub3.sys" },
    { "name": "usbhub", "displayName": "Microsoft USB Standard Hub Driver", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\usbhub.sys" },
    { "name": "usbccgp", "displayName": "Microsoft USB Generic Parent Driver", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\usbccgp.sys" },
    { "name": "HidUsb", "displayName": "Microsoft HID Class Driver", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\hidusb.sys" },
    { "name": "kbdhid", "displayName": "Keyboard HID Driver", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\kbdhid.sys" },
    { "name": "mouhid", "displayName": "Mouse HID Driver", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\mouhid.sys" },
    { "name": "UASPStor", "displayName": "USB Attached SCSI (UAS) Driver", "start": "demand", "state": "running",
      "image": "\\SystemRoot\\System32\\drivers\\uaspstor.sys" },
    { "name": "disk", "displayName": "Disk Driver", "start": "boot", "state": "running",
      "image": "System32\\drivers\\disk.sys" }
  ],
  "devices": {
    "controllers": [
      {
        "id": "PCI\\VEN_8086&DEV_A36D&SUBSYS_86941043&REV_10\\3&11583659&0&A0",
        "description": "Intel(R) USB 3.1 eXtensible Host Controller - 1.10 (Microsoft)",
        "service": "USBXHCI",
        "rootHub": {
          "id": "USB\\ROOT_HUB30\\4&2e8b5a3c&0&0",
          "ports": 8,
          "devices": [
            { "port": 1, "vid": "046D", "pid": "C077", "rev": "7200", "speed": 1,
              "functions": [ { "kind": "mouse", "endpoints": [ { "address": 129, "maxPacket": 4, "interval": 10 } ] } ] },
            { "port": 2, "vid": "054C", "pid": "09CC", "rev": "0100", "speed": 2,
              "functions": [ { "kind": "game", "endpoints": [
                { "address": 132, "maxPacket": 64, "interval": 4 }, { "address": 3, "maxPacket": 32, "interval": 4 } ] } ] },
            { "port": 3, "vid": "046D", "pid": "C52B", "rev": "1211", "speed": 1,
              "functions": [
                { "kind": "keyboard", "endpoints": [ { "address": 129, "maxPacket": 8, "interval": 8 } ] },
                { "kind": "mouse", "endpoints": [ { "address": 130, "maxPacket": 8, "interval": 1 } ] } ] },
            { "port": 4, "vid": "04E8", "pid": "4001", "rev": "0100", "speed": 3, "serial": "S6XNNS0T412785",
              "functions": [ { "kind": "storage",
                "leaf": { "id": "SCSI\\Disk&Ven_Samsung&Prod_PSSD_T7&Rev_0\\5&1d6a7c3e&0&000000",
                          "friendlyName": "Samsung PSSD T7 SCSI Disk Device" },
                "endpoints": [
                { "address": 129, "attributes": 2, "maxPacket": 1024, "interval": 0 },
                { "address": 2, "attributes": 2, "maxPacket": 1024, "interval": 0 } ] } ] },
            { "port": 5, "vid": "0000", "pid": "0002", "speed": 1, "problem": 43,
              "description": "Unknown USB Device (Device Descriptor Request Failed)", "driver": false }
          ]
        }
      },
      {
        "id": "PCI\\VEN_8086&DEV_1E2D&SUBSYS_84CA1043&REV_04\\3&11583659&0&D0",
        "description": "Intel(R) 7 Series/C216 Chipset Family USB Enhanced Host Controller - 1E2D",
        "service": "usbehci",
        "hostControllerInterface": false,
        "rootHub": {
          "id": "USB\\ROOT_HUB20\\4&1b5c8f21&0&0",
          "superSpeedStack": false,
          "ports": 2,
          "devices": [
            { "port": 1, "vid": "05E3", "pid": "0608", "rev": "6060", "speed": 2,
              "hub": { "ports": 4, "busPowered": true, "devices": [
                { "port": 1, "vid": "413C", "pid": "2113", "rev": "0108", "speed": 0,
                  "functions": [ { "kind": "keyboard", "endpoints": [ { "address": 129, "maxPacket": 8, "interval": 10 } ] } ] },
                { "port": 3, "vid": "1A86", "pid": "E026", "rev": "0000", "speed": 1, "address": 0, "hubDriverKeyCase": "lower",
                  "functions": [ { "kind": "hid", "endpoints": [ { "address": 130, "maxPacket": 64, "interval": 2 } ] } ] }
              ] } }
          ]
        }
      }
    ]
  }
})json";
}

}  // namespace sim

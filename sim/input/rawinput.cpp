// Raw input on the simulated PC: registrations as user32 keeps them, devices from the device
// tree, reports on the machine's clock, and the buffers GetRawInputData reads them from.
#include "sim/input/rawinput.h"

#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/pnp/pnp.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sim {
namespace {

constexpr GUID kMouseInterface = {0x378DE44C, 0x56EF, 0x11D1, {0xBC, 0x8C, 0x00, 0xA0, 0xC9, 0x14, 0x05, 0xDD}};
constexpr GUID kKeyboardInterface = {0x884B96C3, 0x56EF, 0x11D1, {0xBC, 0x8C, 0x00, 0xA0, 0xC9, 0x14, 0x05, 0xDD}};

// The flags RegisterRawInputDevices knows.
constexpr DWORD kKnownFlags = RIDEV_REMOVE | RIDEV_EXCLUDE | RIDEV_PAGEONLY | RIDEV_NOLEGACY | RIDEV_INPUTSINK |
                              RIDEV_CAPTUREMOUSE | RIDEV_APPKEYS | RIDEV_EXINPUTSINK | RIDEV_DEVNOTIFY;

// Reports stay readable for this many later reports (a window handles its WM_INPUT long before).
constexpr size_t kReportSlots = 1024;
constexpr uintptr_t kFirstReport = 0x1000;
// Raw input device handles: the collection's devnode, spaced like the platform's.
constexpr uintptr_t kDeviceHandleBase = 0x00010000;

// RIDEV_NOLEGACY shares its bits with these two.
bool IsPageOnly(DWORD flags) { return (flags & RIDEV_NOLEGACY) == RIDEV_PAGEONLY; }
bool IsExclude(DWORD flags) { return (flags & RIDEV_NOLEGACY) == RIDEV_EXCLUDE; }

struct Registration {
    USHORT page, usage;
    DWORD flags;
    HWND target;
};

struct Mover {
    DEVINST collection;
    long long due;
};

struct Report {
    uintptr_t handle = 0;
    RAWINPUT input{};
};

struct RawInputState {
    long long now = 0;
    std::vector<Registration> registrations;
    std::vector<Mover> moving;
    std::array<Report, kReportSlots> reports;
    uintptr_t nextReport = kFirstReport;
    unsigned long long sent = 0;
};

RawInputState& state() { return machine().Part<RawInputState>(); }

// What raw input knows of a collection: its type, usage and name; false for a devnode that is none.
struct Collection {
    DWORD type = RIM_TYPEHID;
    USHORT page = 0, usage = 0;
    std::string name;
};

bool Describe(DevNode& node, Collection& c)
{
    if (!node.present) return false;
    const DeviceInterface* hid = nullptr;
    for (const auto& itf : node.interfaces) {
        if (!itf.enabled) continue;
        if (IsEqualGUID(itf.classGuid, kMouseInterface)) {
            c.type = RIM_TYPEMOUSE, c.page = 1, c.usage = 2, c.name = itf.path;
            return true;
        }
        if (IsEqualGUID(itf.classGuid, kKeyboardInterface)) {
            c.type = RIM_TYPEKEYBOARD, c.page = 1, c.usage = 6, c.name = itf.path;
            return true;
        }
        if (IsEqualGUID(itf.classGuid, os::GUID_DEVINTERFACE_HID)) hid = &itf;
    }
    if (!hid) return false;
    c.type = RIM_TYPEHID, c.name = hid->path;
    // The top-level collection's usage, from its hardware ID "HID_DEVICE_UP:pppp_U:uuuu".
    auto ids = machine().Part<DeviceTree>().Property(node, SPDRP_HARDWAREID);
    if (ids)
        for (const auto& id : SplitMultiString(ids->data)) {
            unsigned page = 0, usage = 0;
            if (std::sscanf(id.c_str(), "HID_DEVICE_UP:%4x_U:%4x", &page, &usage) == 2) {
                c.page = static_cast<USHORT>(page), c.usage = static_cast<USHORT>(usage);
                break;
            }
        }
    return true;
}

DevNode* CollectionOfHandle(HANDLE device)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(device);
    if (value < kDeviceHandleBase || (value - kDeviceHandleBase) % 4 != 0) return nullptr;
    DevNode* node = machine().Part<DeviceTree>().Find(static_cast<DEVINST>((value - kDeviceHandleBase) / 4));
    Collection c;
    return node && Describe(*node, c) ? node : nullptr;
}

HANDLE HandleOf(DEVINST collection) { return reinterpret_cast<HANDLE>(kDeviceHandleBase + uintptr_t(collection) * 4); }

// The USB device a collection belongs to, and the interface number of its function.
DevNode* UsbDeviceOf(DevNode& collection, unsigned& interfaceNumber)
{
    DeviceTree& tree = machine().Part<DeviceTree>();
    interfaceNumber = 0;
    for (DevNode* node = &collection; node; node = node->parent ? tree.Find(node->parent) : nullptr) {
        size_t mi = node->instanceId.find("&MI_");
        if (mi != std::string::npos) interfaceNumber = static_cast<unsigned>(std::strtoul(node->instanceId.c_str() + mi + 4, nullptr, 16));
        if (node->usb) return node;
    }
    return nullptr;
}

// bInterval of the function's first interrupt IN endpoint in what the stack selected; 0 for none.
BYTE SelectedInterval(const UsbDevice& usb, unsigned interfaceNumber)
{
    const auto& set = usb.SelectedConfiguration();
    bool inFunction = false;
    for (size_t i = 0; i + 1 < set.size() && set[i] >= 2; i += set[i]) {
        if (set[i + 1] == 4 && i + 3 < set.size()) inFunction = set[i + 2] == interfaceNumber && set[i + 3] == 0;
        if (set[i + 1] == 5 && inFunction && i + 6 < set.size() && (set[i + 2] & 0x80) && (set[i + 3] & 3) == 3)
            return set[i + 6];
    }
    return 0;
}

long long IntervalOf(DevNode& collection)
{
    unsigned interfaceNumber = 0;
    DevNode* device = UsbDeviceOf(collection, interfaceNumber);
    if (!device) return 0;
    BYTE b = SelectedInterval(*device->usb, interfaceNumber);
    long long poll;
    if (device->usb->speed >= 2) {
        unsigned exponent = b < 1 ? 0 : b > 16 ? 15 : b - 1u;
        poll = 1250LL << exponent;
    } else {
        poll = 10000LL * (b < 1 ? 1 : b);
    }
    long long firmware = 10LL * device->usb->firmwareIntervalUs;
    return std::max(poll, firmware);
}

bool Below(DeviceTree& tree, DevNode* node, DEVINST ancestor)
{
    for (; node; node = node->parent ? tree.Find(node->parent) : nullptr)
        if (node->devInst == ancestor) return true;
    return false;
}

const Registration* RegistrationFor(const Collection& c)
{
    const Registration* pageOnly = nullptr;
    for (const auto& r : state().registrations) {
        if (r.page != c.page) continue;
        if (r.usage == c.usage && !IsPageOnly(r.flags)) return IsExclude(r.flags) ? nullptr : &r;
        if (IsPageOnly(r.flags) && !pageOnly) pageOnly = &r;
    }
    return pageOnly;
}

void Send(DevNode& node)
{
    Collection c;
    if (!Describe(node, c)) return;
    const Registration* r = RegistrationFor(c);
    if (!r || !r->target) return;
    RawInputState& s = state();
    uintptr_t handle = s.nextReport++;
    Report& report = s.reports[handle % kReportSlots];
    report.handle = handle;
    std::memset(&report.input, 0, sizeof report.input);
    RAWINPUT& in = report.input;
    in.header.dwType = c.type;
    in.header.hDevice = HandleOf(node.devInst);
    in.header.wParam = RIM_INPUTSINK;
    if (c.type == RIM_TYPEMOUSE) {
        in.header.dwSize = sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE);
        in.data.mouse.lLastX = 1;  // a small step to the right
    } else if (c.type == RIM_TYPEKEYBOARD) {
        in.header.dwSize = sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD);
        in.data.keyboard.MakeCode = 0x1E, in.data.keyboard.VKey = 'A', in.data.keyboard.Message = 0x0100;
    } else {
        in.header.dwSize = sizeof(RAWINPUTHEADER) + sizeof(RAWHID);
        in.data.hid.dwSizeHid = 1, in.data.hid.dwCount = 1;
    }
    ++s.sent;
    SendToTopLevelWindow(r->target, WM_INPUT, RIM_INPUTSINK, static_cast<LPARAM>(handle));
}

const Report* ReportOf(HRAWINPUT rawInput)
{
    RawInputState& s = state();
    uintptr_t handle = reinterpret_cast<uintptr_t>(rawInput);
    if (handle < kFirstReport || handle >= s.nextReport || s.nextReport - handle > kReportSlots) return nullptr;
    return &s.reports[handle % kReportSlots];
}

}  // namespace

long long InputClock() { return state().now; }

void SetInputClock(long long ticks)
{
    RawInputState& s = state();
    if (ticks > s.now) s.now = ticks;
}

bool StartMoving(const std::string& instanceId)
{
    DeviceTree& tree = machine().Part<DeviceTree>();
    DevNode* top = tree.FindById(instanceId);
    if (!top) return false;
    RawInputState& s = state();
    for (DEVINST dn : tree.Order()) {
        DevNode* node = tree.Find(dn);
        Collection c;
        if (!Below(tree, node, top->devInst) || !Describe(*node, c)) continue;
        bool already = std::any_of(s.moving.begin(), s.moving.end(), [&](const Mover& m) { return m.collection == dn; });
        long long interval = IntervalOf(*node);
        if (!already && interval > 0) s.moving.push_back(Mover{dn, s.now + interval});
    }
    return true;
}

bool StopMoving(const std::string& instanceId)
{
    DeviceTree& tree = machine().Part<DeviceTree>();
    DevNode* top = tree.FindById(instanceId);
    if (!top) return false;
    auto& moving = state().moving;
    moving.erase(std::remove_if(moving.begin(), moving.end(),
                                [&](const Mover& m) { return Below(tree, tree.Find(m.collection), top->devInst); }),
                 moving.end());
    return true;
}

long long NextInputDue()
{
    long long due = -1;
    for (const auto& m : state().moving)
        if (due < 0 || m.due < due) due = m.due;
    return due;
}

void DeliverInputAt(long long ticks)
{
    SetInputClock(ticks);
    DeviceTree& tree = machine().Part<DeviceTree>();
    RawInputState& s = state();
    for (size_t i = 0; i < s.moving.size(); ++i) {
        if (s.moving[i].due > ticks) continue;
        DevNode* node = tree.Find(s.moving[i].collection);
        // The stack may be down for a restart: the device sends again once it is back.
        long long interval = node ? IntervalOf(*node) : 0;
        s.moving[i].due = ticks + (interval > 0 ? interval : 10000);
        if (node && node->present) Send(*node);
    }
}

long long ReportInterval(DEVINST collection)
{
    DevNode* node = machine().Part<DeviceTree>().Find(collection);
    Collection c;
    return node && Describe(*node, c) ? IntervalOf(*node) : 0;
}

unsigned long long ReportsSent() { return state().sent; }

HRAWINPUT LatestReport()
{
    RawInputState& s = state();
    return s.sent ? reinterpret_cast<HRAWINPUT>(s.nextReport - 1) : nullptr;
}

}  // namespace sim

// ---- the platform's calls ----

BOOL os::RegisterRawInputDevices(PCRAWINPUTDEVICE rawInputDevices, UINT numDevices, UINT size)
{
    using namespace sim;
    if (!machine().Enter("RegisterRawInputDevices")) return FALSE;
    if (size != sizeof(RAWINPUTDEVICE) || !rawInputDevices || numDevices == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every entry is checked before any takes effect.
    for (UINT i = 0; i < numDevices; ++i) {
        const RAWINPUTDEVICE& d = rawInputDevices[i];
        if (d.dwFlags & ~kKnownFlags) {
            SetLastError(ERROR_INVALID_FLAGS);
            return FALSE;
        }
        bool remove = (d.dwFlags & RIDEV_REMOVE) != 0;
        bool pageOnly = IsPageOnly(d.dwFlags);
        if ((remove && d.hwndTarget) || ((d.dwFlags & RIDEV_INPUTSINK) && !d.hwndTarget) || (pageOnly && d.usUsage != 0) ||
            (!pageOnly && !remove && d.usUsage == 0) || d.usUsagePage == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (d.hwndTarget && !IsTopLevelWindow(d.hwndTarget)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    auto& list = state().registrations;
    for (UINT i = 0; i < numDevices; ++i) {
        const RAWINPUTDEVICE& d = rawInputDevices[i];
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Registration& r) { return r.page == d.usUsagePage && r.usage == d.usUsage; }),
                   list.end());
        if (!(d.dwFlags & RIDEV_REMOVE)) list.push_back(Registration{d.usUsagePage, d.usUsage, d.dwFlags, d.hwndTarget});
    }
    return TRUE;
}

UINT os::GetRawInputData(HRAWINPUT rawInput, UINT command, LPVOID data, PUINT size, UINT sizeHeader)
{
    using namespace sim;
    const UINT failed = static_cast<UINT>(-1);
    if (!machine().Enter("GetRawInputData")) return failed;
    if (sizeHeader != sizeof(RAWINPUTHEADER) || (command != RID_INPUT && command != RID_HEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    const Report* report = ReportOf(rawInput);
    if (!report) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failed;
    }
    if (!size) {
        SetLastError(ERROR_NOACCESS);
        return failed;
    }
    UINT needed = command == RID_HEADER ? sizeof(RAWINPUTHEADER) : report->input.header.dwSize;
    if (!data) {
        *size = needed;
        return 0;
    }
    if (*size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return failed;
    }
    std::memcpy(data, &report->input, needed);
    return needed;
}

UINT os::GetRawInputDeviceInfoA(HANDLE device, UINT command, LPVOID data, PUINT size)
{
    using namespace sim;
    const UINT failed = static_cast<UINT>(-1);
    if (!machine().Enter("GetRawInputDeviceInfoA")) return failed;
    DevNode* node = CollectionOfHandle(device);
    if (!node) {
        SetLastError(ERROR_INVALID_HANDLE);
        return failed;
    }
    if (command != RIDI_DEVICENAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return failed;
    }
    if (!size) {
        SetLastError(ERROR_NOACCESS);
        return failed;
    }
    Collection c;
    Describe(*node, c);
    // Windows XP names the device in the kernel's namespace: "\??\HID#..." for "\\?\HID#...".
    if (machine().Part<OsVersion>().major < 6 && c.name.compare(0, 4, "\\\\?\\") == 0) c.name[1] = '?';
    UINT needed = static_cast<UINT>(c.name.size() + 1);  // characters with the terminator
    if (!data) {
        *size = needed;
        return 0;
    }
    if (*size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return failed;
    }
    std::memcpy(data, c.name.c_str(), needed);
    return needed;
}

BOOL os::QueryPerformanceCounter(LARGE_INTEGER* performanceCount)
{
    using namespace sim;
    if (!machine().Enter("QueryPerformanceCounter")) return FALSE;
    if (!performanceCount) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    performanceCount->QuadPart = state().now;
    return TRUE;
}

BOOL os::QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    using namespace sim;
    if (!machine().Enter("QueryPerformanceFrequency")) return FALSE;
    if (!frequency) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    frequency->QuadPart = PerformanceFrequency;
    return TRUE;
}

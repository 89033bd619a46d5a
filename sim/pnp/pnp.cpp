#include "sim/pnp/pnp.h"

#include "sim/core.h"
#include "sim/devices/devices.h"
#include "sim/pnp/filterhost.h"
#include "sim/system/system.h"
#ifdef LENTRIX_SIMULATED_PC
#include "sim/win32/host.h"
#endif

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace sim {

namespace {

constexpr DWORD ErrorNoClassInstallParams = 0xE0000215u;

struct Window {
    HWND handle;
    WindowMessageSink sink;
};

// A devnode taken down: what it was, and its children, out of the tree until it comes back.
struct Down {
    ULONG status = 0;
    std::vector<bool> interfaces;
    std::vector<BYTE> selected;
    std::vector<DEVINST> children;
};

struct PlugAndPlay {
    std::vector<Window> windows;
    uintptr_t nextWindow = 0x10010;
    // Class-install parameters by set and devnode (0 for the set's own).
    std::map<std::pair<HDEVINFO, DEVINST>, std::vector<BYTE>> params;
    std::unique_ptr<FilterHost> host;  // the driver, made when a stack first names it
    std::map<DEVINST, Down> down;
    std::set<DEVINST> pnpProblems;     // problems this manager gave, which a restart retries
    // Which interfaces a devnode has enabled when it runs, as first seen.
    std::map<DEVINST, std::vector<bool>> runningInterfaces;
    bool serviceRunningForDevices = false;

    FilterHost& Host();
};

PlugAndPlay& pnp() { return machine().Part<PlugAndPlay>(); }

// The kernel stand-in is made with the first host, after the machine, and so is destroyed before
// it at exit: the host must go first.
void DropHostAtExit()
{
    if (machine().HasPart<PlugAndPlay>()) pnp().host.reset();
}

FilterHost& PlugAndPlay::Host()
{
    static bool registered = false;
    if (!host) host = std::make_unique<FilterHost>();
    if (!registered) {
        registered = true;
        std::atexit(DropHostAtExit);
    }
    return *host;
}

DeviceTree& tree() { return machine().Part<DeviceTree>(); }

std::string Lower(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsNT() { return machine().Part<OsVersion>().platformId == VER_PLATFORM_WIN32_NT; }

// The lower filters as Plug and Play reads them: the property on NT, the hardware key's value
// (driver file names) on the 9x family; as service names.
std::vector<std::string> LowerFilterServices(const DevNode& node)
{
    std::vector<std::string> names;
    std::vector<BYTE> data;
    if (IsNT()) {
        if (auto value = tree().Property(node, SPDRP_LOWERFILTERS)) data = value->data;
    } else if (auto key = machine().Part<Registry>().Find(HardwareKeyPath(node.instanceId))) {
        if (RegValue* value = key->FindValue("LowerFilters")) data = value->data;
    }
    for (auto& entry : SplitMultiString(data)) {
        std::string name = Lower(entry);
        if (!IsNT() && name.size() > 4 && name.compare(name.size() - 4, 4, ".sys") == 0) name.resize(name.size() - 4);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// A kernel service that Plug and Play can load: installed, not disabled, and loaded already or
// with a start that would not fail.
bool ServiceLoadable(const std::string& name)
{
    ServiceRecord* service = machine().Part<Services>().Find(name);
    if (!service || service->type != SERVICE_KERNEL_DRIVER || service->startType == SERVICE_DISABLED) return false;
    return service->state == SERVICE_RUNNING || service->startError == 0;
}

std::vector<DriverKeyValue> DriverKeyValues(const DevNode& node, bool& hasKey)
{
    std::vector<DriverKeyValue> values;
    hasKey = false;
    auto driver = tree().Property(node, SPDRP_DRIVER);
    if (!driver || driver->data.empty()) return values;
    auto key = machine().Part<Registry>().Find(
        DriverKeyPath(std::string(reinterpret_cast<const char*>(driver->data.data()),
                                  strnlen(reinterpret_cast<const char*>(driver->data.data()), driver->data.size()))));
    if (!key) return values;
    hasKey = true;
    for (const auto& value : key->values) values.push_back(DriverKeyValue{value.first, value.second.type, value.second.data});
    return values;
}

void Notify()
{
    std::vector<Window> windows = pnp().windows;
    for (const auto& w : windows) w.sink(w.handle, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
#ifdef LENTRIX_SIMULATED_PC
    PostDeviceChangeToProcessWindows();
#endif
}

void DisableInterfaces(DevNode& node)
{
    auto& running = pnp().runningInterfaces;
    if (!running.count(node.devInst)) {
        std::vector<bool>& flags = running[node.devInst];
        for (const auto& itf : node.interfaces) flags.push_back(itf.enabled);
    }
    for (auto& itf : node.interfaces) itf.enabled = false;
}

void RestoreInterfaces(DevNode& node)
{
    auto it = pnp().runningInterfaces.find(node.devInst);
    for (size_t i = 0; i < node.interfaces.size(); ++i)
        node.interfaces[i].enabled = it == pnp().runningInterfaces.end() || i >= it->second.size() || it->second[i];
}

// Removes the devnode's stack and those of everything below it; the children leave the tree.
void TakeDown(DevNode& node)
{
    PlugAndPlay& p = pnp();
    for (DEVINST child : node.children) {
        if (DevNode* c = tree().Find(child)) {
            TakeDown(*c);
            c->present = false;
        }
    }
    Down& down = p.down[node.devInst];
    down.status = node.status;
    down.interfaces.clear();
    for (const auto& itf : node.interfaces) down.interfaces.push_back(itf.enabled);
    if (node.usb) down.selected = node.usb->SelectedConfiguration();
    // A devnode that is down already keeps the children it had.
    if (!node.children.empty()) down.children = node.children;
    node.children.clear();
    if (p.host) p.host->Detach(node.devInst);
    node.status &= ~(DN_STARTED | DN_DRIVER_LOADED);
    DisableInterfaces(node);
    if (node.usb) node.usb->SetSelectedConfiguration({});  // no pipes while the stack is down
}

void Fail(DevNode& node, ULONG problem)
{
    tree().SetProblem(node, problem);
    pnp().pnpProblems.insert(node.devInst);
    if (node.usb) node.usb->SetSelectedConfiguration({});
}

// Builds the devnode's stack from its lower-filter list; false when it cannot start.
bool BuildStack(DevNode& node)
{
    PlugAndPlay& p = pnp();
    p.pnpProblems.erase(node.devInst);
    tree().SetProblem(node, 0);
    bool withFilter = false;
    for (const auto& name : LowerFilterServices(node)) {
        if (!ServiceLoadable(name)) {
            Fail(node, CM_PROB_DRIVER_FAILED_LOAD);
            return false;
        }
        withFilter = withFilter || name == "lentrix";
    }
    std::vector<BYTE> own = node.usb ? node.usb->configuration : std::vector<BYTE>();
    if (withFilter) {
        bool hasKey = false;
        std::vector<DriverKeyValue> key = DriverKeyValues(node, hasKey);
        SelectOutcome outcome = p.Host().Attach(node.devInst, hasKey, key, own);
        if (!outcome.added) {
            Fail(node, CM_PROB_FAILED_ADD);
            return false;
        }
        if (node.usb && !outcome.succeeded) {
            p.host->Detach(node.devInst);
            Fail(node, CM_PROB_FAILED_START);
            return false;
        }
        if (node.usb) node.usb->SetSelectedConfiguration(outcome.selected);
    } else if (node.usb) {
        node.usb->SetSelectedConfiguration(own);
    }
    node.status |= DN_STARTED | DN_DRIVER_LOADED;
    RestoreInterfaces(node);
    return true;
}

// Brings the devnode back and, once it runs, the children it had. A problem Plug and Play did not
// give (the device's own, or a disabled device) stays, and the devnode comes back as it was.
void BuildUp(DevNode& node)
{
    PlugAndPlay& p = pnp();
    auto it = p.down.find(node.devInst);
    bool keepsProblem =
        node.problem && (node.problem == CM_PROB_DISABLED || !p.pnpProblems.count(node.devInst));
    if (keepsProblem) {
        if (it != p.down.end()) {
            node.status = it->second.status;
            for (size_t i = 0; i < node.interfaces.size() && i < it->second.interfaces.size(); ++i)
                node.interfaces[i].enabled = it->second.interfaces[i];
            if (node.usb) node.usb->SetSelectedConfiguration(it->second.selected);
        }
    } else if (!BuildStack(node)) {
        return;
    }
    if (it == p.down.end()) return;
    node.children = it->second.children;
    p.down.erase(it);
    for (DEVINST child : node.children) {
        if (DevNode* c = tree().Find(child)) {
            c->present = true;
            BuildUp(*c);
        }
    }
}

// The lentrix service shows as running while a device stack holds the driver.
void UpdateService()
{
    PlugAndPlay& p = pnp();
    ServiceRecord* service = machine().Part<Services>().Find("lentrix");
    bool inUse = p.host && p.host->AttachedCount() > 0;
    if (!service) return;
    if (inUse && service->state == SERVICE_STOPPED) {
        service->state = SERVICE_RUNNING;
        p.serviceRunningForDevices = true;
    } else if (!inUse && p.serviceRunningForDevices) {
        service->state = SERVICE_STOPPED;
        p.serviceRunningForDevices = false;
    }
}

DevNode* PresentNode(DEVINST devInst)
{
    DevNode* node = tree().Find(devInst);
    return node && node->present ? node : nullptr;
}

}  // namespace

HWND RegisterTopLevelWindow(WindowMessageSink sink)
{
    PlugAndPlay& p = pnp();
    HWND handle = reinterpret_cast<HWND>(p.nextWindow);
    p.nextWindow += 0x10;
    p.windows.push_back(Window{handle, std::move(sink)});
    return handle;
}

bool UnregisterTopLevelWindow(HWND window)
{
    auto& windows = pnp().windows;
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->handle == window) {
            windows.erase(it);
            return true;
        }
    }
    return false;
}

bool IsTopLevelWindow(HWND window)
{
    for (const auto& w : pnp().windows)
        if (w.handle == window) return true;
    return false;
}

bool SendToTopLevelWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    for (const auto& w : pnp().windows) {
        if (w.handle != window) continue;
        // A copy: the handler may register or drop windows.
        WindowMessageSink sink = w.sink;
        sink(window, message, wParam, lParam);
        return true;
    }
    return false;
}

void BroadcastDeviceChange() { Notify(); }

bool RestartDevNode(DEVINST devInst)
{
    DevNode* node = PresentNode(devInst);
    if (!node) return false;
    TakeDown(*node);
    UpdateService();
    Notify();
    if ((node = PresentNode(devInst))) BuildUp(*node);
    UpdateService();
    Notify();
    return true;
}

bool DisableDevNode(DEVINST devInst)
{
    DevNode* node = PresentNode(devInst);
    if (!node) return false;
    TakeDown(*node);
    Fail(*node, CM_PROB_DISABLED);
    UpdateService();
    Notify();
    return true;
}

bool EnableDevNode(DEVINST devInst)
{
    DevNode* node = PresentNode(devInst);
    if (!node) return false;
    TakeDown(*node);
    if (node->problem == CM_PROB_DISABLED) tree().SetProblem(*node, 0);
    BuildUp(*node);
    UpdateService();
    Notify();
    return true;
}

std::vector<BYTE> ClassInstallParams(HDEVINFO set, DEVINST devInst)
{
    auto& stored = pnp().params;
    auto it = stored.find(std::make_pair(set, devInst));
    return it == stored.end() ? std::vector<BYTE>() : it->second;
}

bool FilterAttached(DEVINST devInst)
{
    PlugAndPlay& p = pnp();
    return p.host && p.host->Attached(devInst);
}

std::vector<std::string> KernelViolations()
{
    PlugAndPlay& p = pnp();
    return p.host ? p.host->Violations() : std::vector<std::string>();
}

}  // namespace sim

// The class installer's property change, with the default handling of the device's state.
namespace os {

namespace {

BOOL Fail(DWORD error)
{
    sim::SetLastError(error);
    return FALSE;
}

bool ValidSet(HDEVINFO set) { return sim::machine().Get<void>(set, sim::HandleKind::DevInfoSet) != nullptr; }

// A record of this set for a device that is still there.
bool ValidRecord(HDEVINFO set, PSP_DEVINFO_DATA data)
{
    return sim::RecordOfSet(set, data) && sim::tree().Find(data->DevInst);
}

}  // namespace

BOOL SetupDiSetClassInstallParamsA(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER params, DWORD size)
{
    if (!sim::machine().Enter("SetupDiSetClassInstallParamsA")) return FALSE;
    if (!ValidSet(set)) return Fail(ERROR_INVALID_HANDLE);
    if (data && !ValidRecord(set, data)) return Fail(ERROR_INVALID_PARAMETER);
    auto key = std::make_pair(set, data ? data->DevInst : DEVINST(0));
    auto& stored = sim::pnp().params;
    if (!params) {
        if (size) return Fail(ERROR_INVALID_PARAMETER);
        stored.erase(key);
        sim::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (size < sizeof(SP_CLASSINSTALL_HEADER) || params->cbSize != sizeof(SP_CLASSINSTALL_HEADER))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (params->InstallFunction == DIF_PROPERTYCHANGE) {
        if (size != sizeof(SP_PROPCHANGE_PARAMS)) return Fail(ERROR_INVALID_PARAMETER);
        const auto* change = reinterpret_cast<const SP_PROPCHANGE_PARAMS*>(params);
        if (change->StateChange < DICS_ENABLE || change->StateChange > DICS_STOP) return Fail(ERROR_INVALID_FLAGS);
        if (change->Scope != DICS_FLAG_GLOBAL && change->Scope != DICS_FLAG_CONFIGSPECIFIC) return Fail(ERROR_INVALID_FLAGS);
        // Starting and stopping exist only per hardware profile.
        if ((change->StateChange == DICS_START || change->StateChange == DICS_STOP) &&
            change->Scope != DICS_FLAG_CONFIGSPECIFIC)
            return Fail(ERROR_INVALID_USER_BUFFER);
    }
    const BYTE* bytes = reinterpret_cast<const BYTE*>(params);
    stored[key].assign(bytes, bytes + size);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Only DIF_PROPERTYCHANGE is modelled; other install functions fail with ERROR_INVALID_PARAMETER.
BOOL SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO set, PSP_DEVINFO_DATA data)
{
    if (!sim::machine().Enter("SetupDiCallClassInstaller")) return FALSE;
    if (!ValidSet(set)) return Fail(ERROR_INVALID_HANDLE);
    if (installFunction != DIF_PROPERTYCHANGE) return Fail(ERROR_INVALID_PARAMETER);
    if (!ValidRecord(set, data)) return Fail(ERROR_INVALID_PARAMETER);
    // Changing a device's state is for administrators.
    if (!sim::machine().Part<sim::ProcessToken>().HasAdministratorRights()) return Fail(ERROR_ACCESS_DENIED);
    auto& stored = sim::pnp().params;
    auto it = stored.find(std::make_pair(set, data->DevInst));
    if (it == stored.end()) it = stored.find(std::make_pair(set, DEVINST(0)));
    if (it == stored.end() || it->second.size() != sizeof(SP_PROPCHANGE_PARAMS)) return Fail(sim::ErrorNoClassInstallParams);
    SP_PROPCHANGE_PARAMS change;
    std::memcpy(&change, it->second.data(), sizeof change);
    if (change.ClassInstallHeader.InstallFunction != DIF_PROPERTYCHANGE) return Fail(sim::ErrorNoClassInstallParams);
    bool done;
    switch (change.StateChange) {
    case DICS_PROPCHANGE: done = sim::RestartDevNode(data->DevInst); break;
    case DICS_DISABLE: done = sim::DisableDevNode(data->DevInst); break;
    case DICS_ENABLE: done = sim::EnableDevNode(data->DevInst); break;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
    if (!done) return Fail(ERROR_NO_SUCH_DEVINST);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace os

// The Service Control Manager: services with type, start type, image path and state; handles
// carry the access the SCM granted, and every call checks the right it needs.
#include "sim/profile.h"
#include "sim/system/system.h"

#include <cstring>
#include <initializer_list>
#include <map>
#include <stdexcept>

namespace sim {

namespace {

// Simulates the Windows service API over an in-memory table of service records keyed by
// upper-cased name. The "services" section of a profile fills the table, and the os functions work
// on it through handles. A caller opens the manager, then a service through it; generic rights are
// expanded and compared with what the caller may have, and the result is stored in the handle.
// Query, start and control calls go through ServiceFor, which checks that stored right and looks
// the record up anew each time. Starting and stopping change the record itself, so handles to the
// same service see one shared state.
constexpr DWORD ErrorInvalidAddress = 487;
constexpr DWORD ErrorDatabaseDoesNotExist = 1065;
constexpr DWORD ErrorServerUnavailable = 1722;

// Changes only ASCII a to z, whatever the locale, so "Beep" and "BEEP" give the same key. Table
// keys and lookups must both pass through here, or a service would not be found.
std::string Upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Payload of a manager handle: the access after generic rights were expanded, with
// SC_MANAGER_CONNECT added.
struct ManagerObject {
    DWORD granted;
};

// Payload of a service handle. It keeps the upper-cased name and not a pointer to the record, so a
// handle that outlives its service leads to ERROR_SERVICE_DOES_NOT_EXIST instead of a dangling
// pointer.
struct ServiceObject {
    std::string key;
    DWORD granted;
};

// Adds the specific rights each generic bit stands for, then strips the generic bits, so later
// mask tests deal with specific rights alone. GENERIC_READ becomes READ_CONTROL, enumerate and
// query lock status, which an unelevated user may have; GENERIC_WRITE brings in
// SC_MANAGER_CREATE_SERVICE, which such a user may not.
DWORD MapManagerAccess(DWORD access)
{
    if (access & GENERIC_READ) access |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
    if (access & GENERIC_WRITE) access |= READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
    if (access & GENERIC_EXECUTE) access |= READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
    if (access & GENERIC_ALL) access |= SC_MANAGER_ALL_ACCESS;
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// Same scheme as MapManagerAccess with the service rights. GENERIC_READ stays within
// UserServiceRights, while GENERIC_EXECUTE includes start and stop and so needs elevation.
DWORD MapServiceAccess(DWORD access)
{
    if (access & GENERIC_READ)
        access |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                  SERVICE_ENUMERATE_DEPENDENTS;
    if (access & GENERIC_WRITE) access |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
    if (access & GENERIC_EXECUTE)
        access |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
    if (access & GENERIC_ALL) access |= SERVICE_ALL_ACCESS;
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// What the default security descriptors grant an interactive user who is not elevated.
constexpr DWORD UserManagerRights =
    READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
// Start, stop, pause and configuration changes are left out, so an unelevated caller is refused
// when opening the service and never gets as far as StartServiceA with such a handle.
constexpr DWORD UserServiceRights = READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                    SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL;

// The service behind a handle with the right it needs, or null with the last error set.
ServiceRecord* ServiceFor(SC_HANDLE handle, DWORD right)
{
    auto object = machine().Get<ServiceObject>(reinterpret_cast<HANDLE>(handle), HandleKind::Service);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // All bits of right must be present, not just one of them. The test uses what was granted at
    // open time; elevation is not looked at again.
    if ((object->granted & right) != right) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto& services = machine().Part<Services>();
    auto it = services.byUpperName.find(object->key);
    if (it == services.byUpperName.end()) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    return &it->second;
}

// Builds the status from the record alone. ControlService calls it after changing the state, so
// the caller sees the new one.
void FillStatus(const ServiceRecord& service, LPSERVICE_STATUS status)
{
    std::memset(status, 0, sizeof *status);
    status->dwServiceType = service.type;
    status->dwCurrentState = service.state;
    // Stop is the one control reported as accepted, and only while running.
    status->dwControlsAccepted = service.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    // A stopped service reports its configured startError as exit code, whether or not a start was
    // attempted; in other states the code is 0.
    status->dwWin32ExitCode = service.state == SERVICE_STOPPED ? service.startError : 0;
}

// One accepted spelling of a setting, with the number it stands for.
struct Named {
    const char* name;
    DWORD value;
};

// A value given by its name or its number; either must be one the SCM knows.
DWORD NamedValue(const ProfileValue& value, std::initializer_list<Named> names, const char* what)
{
    std::string listed;
    for (const auto& n : names) {
        // Names match case-sensitively, and numbers must be unsigned JSON integers: "demand" and 3
        // both give SERVICE_DEMAND_START, while "Demand", -3 and 3.0 match nothing.
        if (value.IsString() ? value.Json().get<std::string>() == n.name
                             : value.Json().is_number_unsigned() && value.Json().get<uint64_t>() == n.value)
            return n.value;
        // Collects the choices passed over; when none matches, the list is complete and goes into
        // the error text, as in "boot" 0, "system" 1.
        listed += std::string(listed.empty() ? "" : ", ") + "\"" + n.name + "\" " + std::to_string(n.value);
    }
    if (!value.IsString() && !value.Json().is_number())
        value.Fail("expected a name or a number, not " + ProfileValue::Describe(value.Json()));
    // No return follows, so the function depends on Fail not coming back.
    value.Fail(value.Json().dump() + " is not " + what + " (" + listed + ")");
}

// Turns one profile entry into a record. An absent type, start or state leaves the default that
// ServiceRecord was built with.
ServiceRecord ServiceFromProfile(const ProfileValue& item)
{
    item.Fields({"name", "displayName", "type", "start", "image", "state", "startError"}, "a service");
    ServiceRecord service;
    ProfileValue name = item.Field("name");
    service.name = name.NonEmptyString();
    // OpenServiceA rejects names with these characters, so such a service could never be opened.
    if (service.name.find_first_of("/\\") != std::string::npos) name.Fail("a service name has no slashes or backslashes");
    service.displayName = item.StringOr("displayName", service.name);
    if (auto type = item.Optional("type"))
        service.type = NamedValue(*type,
                                  {{"kernel", SERVICE_KERNEL_DRIVER},
                                   {"filesystem", SERVICE_FILE_SYSTEM_DRIVER},
                                   {"own", SERVICE_WIN32_OWN_PROCESS},
                                   {"share", SERVICE_WIN32_SHARE_PROCESS}},
                                  "a service type");
    if (auto start = item.Optional("start"))
        service.startType = NamedValue(*start,
                                       {{"boot", SERVICE_BOOT_START},
                                        {"system", SERVICE_SYSTEM_START},
                                        {"auto", SERVICE_AUTO_START},
                                        {"demand", SERVICE_DEMAND_START},
                                        {"disabled", SERVICE_DISABLED}},
                                       "a start type");
    service.imagePath = item.StringOr("image", std::string());
    if (auto state = item.Optional("state"))
        service.state = NamedValue(*state, {{"stopped", SERVICE_STOPPED}, {"running", SERVICE_RUNNING}}, "a service state");
    // The permitted range is exactly that of a DWORD, so the cast loses nothing.
    service.startError = static_cast<DWORD>(item.UnsignedOr("startError", 0, 0, 0xFFFFFFFF, "a Win32 error code (0 to 4294967295)"));
    return service;
}

// "services": [{"name", "displayName", "type", "start", "image", "state", "startError"}], as
// sim/PROFILES.md describes them.
const ProfileSectionRegistrar servicesSection("services", 15, [](const nlohmann::json& section, const nlohmann::json&) {
    auto& services = machine().Part<Services>();
    std::map<std::string, std::string> listed;  // upper-cased name, path
    for (const auto& item : ProfileValue(section, "services").Items()) {
        ServiceRecord service = ServiceFromProfile(item);
        // Keyed as the table is, so "Beep" and "beep" in one profile count as duplicates. Without
        // this check Add would silently replace the first entry with the second.
        auto placed = listed.emplace(Upper(service.name), item.Path());
        if (!placed.second) item.Field("name").Fail("the service " + service.name + " is listed already, by " + placed.first->second);
        services.Add(service);
    }
});

}  // namespace

// Inserts the record, or replaces the whole existing one of that name, its start count and
// recorded controls included.
ServiceRecord& Services::Add(ServiceRecord service)
{
    if (service.displayName.empty()) service.displayName = service.name;
    // The key is computed before the move below, which may leave service.name empty.
    auto& slot = byUpperName[Upper(service.name)];
    slot = std::move(service);
    return slot;
}

// Ignores ASCII case and returns null for an unknown name. The pointer refers to the stored
// record, so changes through it are seen by later calls.
ServiceRecord* Services::Find(const std::string& name)
{
    auto it = byUpperName.find(Upper(name));
    return it == byUpperName.end() ? nullptr : &it->second;
}

// Does nothing for an unknown name. Handles still open on the service stay open, but ServiceFor
// then fails for them.
void Services::Remove(const std::string& name) { byUpperName.erase(Upper(name)); }

}  // namespace sim

namespace os {

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess)
{
    if (!sim::machine().Enter("OpenSCManagerA")) return nullptr;
    sim::machine().Part<sim::Services>().requestedAccess.emplace_back("OpenSCManagerA", desiredAccess);
    if (machineName && *machineName) {
        sim::SetLastError(sim::ErrorServerUnavailable);
        return nullptr;
    }
    if (databaseName && std::strcmp(databaseName, "ServicesActive") != 0) {
        sim::SetLastError(sim::ErrorDatabaseDoesNotExist);
        return nullptr;
    }
    // Connecting is implied by opening the manager.
    DWORD wanted = sim::MapManagerAccess(desiredAccess) | SC_MANAGER_CONNECT;
    if (!sim::machine().Part<sim::ProcessToken>().HasAdministratorRights() && (wanted & ~sim::UserManagerRights)) {
        sim::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto object = std::make_shared<sim::ManagerObject>(sim::ManagerObject{wanted});
    sim::SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(sim::machine().Open(sim::HandleKind::ScManager, object));
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess)
{
    if (!sim::machine().Enter("OpenServiceA")) return nullptr;
    sim::machine().Part<sim::Services>().requestedAccess.emplace_back("OpenServiceA", desiredAccess);
    auto object = sim::machine().Get<sim::ManagerObject>(reinterpret_cast<HANDLE>(manager), sim::HandleKind::ScManager);
    if (!object) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!serviceName) {
        sim::SetLastError(sim::ErrorInvalidAddress);
        return nullptr;
    }
    std::string name = serviceName;
    if (name.empty() || name.size() > 256 || name.find_first_of("/\\") != std::string::npos) {
        sim::SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    auto& services = sim::machine().Part<sim::Services>();
    if (!services.Find(name)) {
        sim::SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    DWORD wanted = sim::MapServiceAccess(desiredAccess);
    if (!sim::machine().Part<sim::ProcessToken>().HasAdministratorRights() && (wanted & ~sim::UserServiceRights)) {
        sim::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto service = std::make_shared<sim::ServiceObject>(sim::ServiceObject{sim::Upper(name), wanted});
    sim::SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(sim::machine().Open(sim::HandleKind::Service, service));
}

BOOL QueryServiceConfigA(SC_HANDLE handle, LPQUERY_SERVICE_CONFIGA config, DWORD bufSize, LPDWORD bytesNeeded)
{
    if (!sim::machine().Enter("QueryServiceConfigA")) return FALSE;
    sim::ServiceRecord* service = sim::ServiceFor(handle, SERVICE_QUERY_CONFIG);
    if (!service) return FALSE;
    if (!bytesNeeded) {
        sim::SetLastError(sim::ErrorInvalidAddress);
        return FALSE;
    }
    // The record, then its strings: image path, load order group, dependencies (double zero),
    // start name, display name.
    const std::string strings[] = {service->imagePath, "", "", "", service->displayName};
    DWORD needed = sizeof(QUERY_SERVICE_CONFIGA);
    // Each string takes its length plus a terminator. An image path of 5 characters and a display
    // name of 3 need 6 + 1 + 1 + 1 + 4 = 13 bytes, and the second dependency zero makes 14 after
    // the structure.
    for (const auto& s : strings) needed += static_cast<DWORD>(s.size() + 1);
    ++needed;  // the dependency list's second zero
    // A null config is the usual way to ask for the size; the caller then allocates bytesNeeded
    // and calls again.
    if (!config || bufSize < needed) {
        *bytesNeeded = needed;
        sim::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The strings follow the structure directly in the caller's buffer, and its pointers point
    // there, so they last only as long as that buffer.
    char* p = reinterpret_cast<char*>(config + 1);
    // Copies one string at p, moves p past it and returns where it began. The bytes written must
    // equal those counted in needed, as there is no bounds check here.
    auto put = [&p](const std::string& s, bool doubleZero) {
        char* start = p;
        std::memcpy(p, s.c_str(), s.size() + 1);
        p += s.size() + 1;
        if (doubleZero) *p++ = 0;
        return start;
    };
    config->dwServiceType = service->type;
    config->dwStartType = service->startType;
    config->dwErrorControl = service->errorControl;
    config->lpBinaryPathName = put(strings[0], false);
    config->lpLoadOrderGroup = put(strings[1], false);
    config->dwTagId = 0;
    config->lpDependencies = put(strings[2], true);
    config->lpServiceStartName = put(strings[3], false);
    config->lpDisplayName = put(strings[4], false);
    *bytesNeeded = needed;
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status)
{
    if (!sim::machine().Enter("QueryServiceStatus")) return FALSE;
    sim::ServiceRecord* service = sim::ServiceFor(handle, SERVICE_QUERY_STATUS);
    if (!service) return FALSE;
    if (!status) {
        sim::SetLastError(sim::ErrorInvalidAddress);
        return FALSE;
    }
    sim::FillStatus(*service, status);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL StartServiceA(SC_HANDLE handle, DWORD, LPCSTR*)
{
    if (!sim::machine().Enter("StartServiceA")) return FALSE;
    sim::ServiceRecord* service = sim::ServiceFor(handle, SERVICE_START);
    if (!service) return FALSE;
    // Tested before the state, so a disabled service reports ERROR_SERVICE_DISABLED even when it
    // is running.
    if (service->startType == SERVICE_DISABLED) {
        sim::SetLastError(ERROR_SERVICE_DISABLED);
        return FALSE;
    }
    if (service->state != SERVICE_STOPPED) {
        sim::SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
        return FALSE;
    }
    // A configured startError makes each start fail with that code; the state stays stopped and
    // starts is not counted.
    if (service->startError) {
        sim::SetLastError(service->startError);
        return FALSE;
    }
    service->state = SERVICE_RUNNING;
    ++service->starts;
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status)
{
    if (!sim::machine().Enter("ControlService")) return FALSE;
    DWORD right = 0;
    // Picks the right the control needs before the handle is examined, so a bad control code gives
    // ERROR_INVALID_PARAMETER even with a bad handle. Codes 128 to 255 are user-defined: 200
    // passes with SERVICE_USER_DEFINED_CONTROL, 100 is refused.
    switch (control) {
    case SERVICE_CONTROL_STOP: right = SERVICE_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: right = SERVICE_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_INTERROGATE: right = SERVICE_INTERROGATE; break;
    default:
        if (control < 128 || control > 255) {
            sim::SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        right = SERVICE_USER_DEFINED_CONTROL;
    }
    sim::ServiceRecord* service = sim::ServiceFor(handle, right);
    if (!service) return FALSE;
    if (!status) {
        sim::SetLastError(sim::ErrorInvalidAddress);
        return FALSE;
    }
    if (service->state == SERVICE_STOPPED) {
        sim::SetLastError(ERROR_SERVICE_NOT_ACTIVE);
        return FALSE;
    }
    // A driver answers only stop (its unload routine) and interrogation.
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE &&
        (service->type & (SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER))) {
        sim::SetLastError(ERROR_INVALID_SERVICE_CONTROL);
        return FALSE;
    }
    // Reached only once the checks have passed, so refused controls are not recorded. Apart from
    // stop, a control is just recorded: after a pause the service still reports running.
    service->controls.push_back(control);
    if (control == SERVICE_CONTROL_STOP) service->state = SERVICE_STOPPED;
    sim::FillStatus(*service, status);
    sim::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    if (!sim::machine().Enter("CloseServiceHandle")) return FALSE;
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    // The handle's kind is unknown here, so it is tried as a service first and as a manager only
    // if that fails.
    if (!sim::machine().Close(h, sim::HandleKind::Service) && !sim::machine().Close(h, sim::HandleKind::ScManager)) {
        sim::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace os

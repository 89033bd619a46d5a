// The real lentrix.sys as a kernel service under Wine: created, started (DriverEntry ran),
// stopped (the unload routine ran) and deleted, from a 64-bit process.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char kService[] = "lentrix_wine_test";

struct ServiceHandle {
    SC_HANDLE handle;
    explicit ServiceHandle(SC_HANDLE h) : handle(h) {}
    ~ServiceHandle()
    {
        if (handle) CloseServiceHandle(handle);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
};

DWORD StateOf(SC_HANDLE service)
{
    SERVICE_STATUS status = {};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

// Polls until the service reaches the state or 30 seconds pass; returns the last state seen.
DWORD WaitForState(SC_HANDLE service, DWORD wanted)
{
    DWORD state = StateOf(service);
    for (int i = 0; i < 300 && state != wanted; ++i) {
        Sleep(100);
        state = StateOf(service);
    }
    return state;
}

// Stops and deletes the test service if it exists (a leftover of an earlier run, or ours).
void RemoveService(SC_HANDLE manager)
{
    ServiceHandle service(OpenServiceA(manager, kService, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service.handle) return;
    SERVICE_STATUS status = {};
    if (StateOf(service.handle) != SERVICE_STOPPED && ControlService(service.handle, SERVICE_CONTROL_STOP, &status))
        WaitForState(service.handle, SERVICE_STOPPED);
    DeleteService(service.handle);
}

struct ServiceGuard {
    SC_HANDLE manager;
    ~ServiceGuard() { RemoveService(manager); }
};

TEST(LentrixSys, StartsAndStopsAsAKernelService)
{
    const char* sys = std::getenv("LENTRIX_SYS");
    ASSERT_NE(sys, nullptr) << "LENTRIX_SYS names the built lentrix.sys";
    ASSERT_NE(GetFileAttributesA(sys), INVALID_FILE_ATTRIBUTES) << sys;

    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_NE(manager.handle, nullptr) << "error " << GetLastError();
    RemoveService(manager.handle);
    ServiceGuard guard{manager.handle};

    ServiceHandle service(CreateServiceA(manager.handle, kService, kService, SERVICE_ALL_ACCESS,
                                         SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, sys,
                                         nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(service.handle, nullptr) << "CreateService error " << GetLastError();
    EXPECT_EQ(StateOf(service.handle), DWORD(SERVICE_STOPPED));

    ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << "StartService error " << GetLastError();
    ASSERT_EQ(WaitForState(service.handle, SERVICE_RUNNING), DWORD(SERVICE_RUNNING)) << "DriverEntry did not succeed";

    SERVICE_STATUS status = {};
    ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status))
        << "the driver has an unload routine, so it can be stopped; error " << GetLastError();
    EXPECT_EQ(WaitForState(service.handle, SERVICE_STOPPED), DWORD(SERVICE_STOPPED));
}

TEST(LentrixSys, StartsAgainAfterAStop)
{
    const char* sys = std::getenv("LENTRIX_SYS");
    ASSERT_NE(sys, nullptr);
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    ASSERT_NE(manager.handle, nullptr);
    RemoveService(manager.handle);
    ServiceGuard guard{manager.handle};
    ServiceHandle service(CreateServiceA(manager.handle, kService, kService, SERVICE_ALL_ACCESS,
                                         SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, sys,
                                         nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(service.handle, nullptr) << "CreateService error " << GetLastError();
    SERVICE_STATUS status = {};
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(StartServiceA(service.handle, 0, nullptr)) << "round " << round << " error " << GetLastError();
        ASSERT_EQ(WaitForState(service.handle, SERVICE_RUNNING), DWORD(SERVICE_RUNNING)) << "round " << round;
        ASSERT_TRUE(ControlService(service.handle, SERVICE_CONTROL_STOP, &status)) << "round " << round;
        ASSERT_EQ(WaitForState(service.handle, SERVICE_STOPPED), DWORD(SERVICE_STOPPED)) << "round " << round;
    }
}

}  // namespace

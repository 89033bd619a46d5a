// The filter service's checks and test start through the Service Control Manager.
#include "fixture.h"

namespace {

using ServiceControl = LibHelperTest;

// A service's state before the test and what the two checks must make of it.
struct LoadCase {
    const char* name;
    bool installed;
    DWORD startType;
    DWORD state;
    // What the simulated start fails with; 0 lets it succeed.
    DWORD startError;
    bool enabled;        // IsServiceEnabled
    bool loads;          // TestServiceLoad
    DWORD lastError;     // after a failed TestServiceLoad
    unsigned starts;     // successful starts afterwards
    bool stopSent;
};

// TestServiceLoad answers whether the driver could be loaded, not whether it runs. A disabled
// service passes without being started, and a running one passes without being touched. A stopped
// one is started and, if that works, sent a stop. Any start error comes back unchanged, as the 31
// in the last case shows, so the caller can tell a refused signature from other causes.
const LoadCase loadCases[] = {
    {"Absent", false, 0, 0, 0, false, false, ERROR_SERVICE_DOES_NOT_EXIST, 0, false},
    {"Disabled", true, SERVICE_DISABLED, SERVICE_STOPPED, 0, false, true, 0, 0, false},
    {"AlreadyRunning", true, SERVICE_DEMAND_START, SERVICE_RUNNING, 0, true, true, 0, 0, false},
    {"StartsAndIsStoppedAgain", true, SERVICE_DEMAND_START, SERVICE_STOPPED, 0, true, true, 0, 1, true},
    {"BootStartStopped", true, SERVICE_BOOT_START, SERVICE_STOPPED, 0, true, true, 0, 1, true},
    {"SignatureRefused", true, SERVICE_DEMAND_START, SERVICE_STOPPED, ERROR_INVALID_IMAGE_HASH, true, false,
     ERROR_INVALID_IMAGE_HASH, 0, false},
    {"MemoryIntegrityRefuses", true, SERVICE_DEMAND_START, SERVICE_STOPPED, ERROR_BAD_EXE_FORMAT, true, false,
     ERROR_BAD_EXE_FORMAT, 0, false},
    {"AnyOtherStartError", true, SERVICE_SYSTEM_START, SERVICE_STOPPED, 31, true, false, 31, 0, false},
};

class ServiceLoad : public LibHelperTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ServiceLoad, EnabledAndTestLoad)
{
    const LoadCase& c = GetParam();
    if (c.installed) {
        auto& service = AddService("lentrix", c.startType);
        service.state = c.state;
        service.startError = c.startError;
    }
    EXPECT_EQ(IsServiceEnabled("lentrix"), c.enabled);
    EXPECT_TRUE(NoOpenHandles());
    // Clears what IsServiceEnabled may have left, so the error found below must come from
    // TestServiceLoad.
    os::SetLastError(0);
    EXPECT_EQ(TestServiceLoad("lentrix", true), c.loads);
    if (!c.loads) {
        EXPECT_EQ(os::GetLastError(), c.lastError) << "the failed step's error, after the handles closed";
    }
    EXPECT_TRUE(NoOpenHandles());
    // The single status query is the check for an already running service. An absent service fails
    // at its opening, before any status is asked for.
    EXPECT_EQ(Machine().Calls("QueryServiceStatus"), c.installed ? 1u : 0u) << "the stop is sent, not waited for";
    // There is no record to look at for an absent service, and the result of Find is dereferenced
    // next.
    if (!c.installed) return;
    const sim::ServiceRecord& service = *Services().Find("lentrix");
    EXPECT_EQ(service.starts, c.starts);
    EXPECT_EQ(service.controls, c.stopSent ? std::vector<DWORD>{SERVICE_CONTROL_STOP} : std::vector<DWORD>{});
    // For a stopped service this means the stop took effect; for a running one, that no stop was
    // sent to it.
    EXPECT_EQ(service.state, c.state) << "a test start leaves the service as it found it";
}

INSTANTIATE_TEST_SUITE_P(, ServiceLoad, ::testing::ValuesIn(loadCases),
                         [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceControl, StartWithoutStopAfterLeavesTheServiceRunning)
{
    AddService("lentrix");
    EXPECT_TRUE(TryStartService("lentrix", false));
    EXPECT_TRUE(IsServiceRunning("lentrix"));
    EXPECT_TRUE(Services().Find("lentrix")->controls.empty());
    EXPECT_TRUE(NoOpenHandles());
}

// TryStartService doesn't look at the state first and reports the system's refusal.
// TestServiceLoad, which does look, returns true for a running service.
TEST_F(ServiceControl, StartOfARunningServiceFails)
{
    AddService("lentrix").state = SERVICE_RUNNING;
    EXPECT_FALSE(TryStartService("lentrix", true));
    EXPECT_EQ(os::GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
}

TEST_F(ServiceControl, WithoutAdministratorRightsTheTestStartIsRefused)
{
    AddService("lentrix");
    sim::machine().Part<sim::ProcessToken>().elevated = false;
    EXPECT_TRUE(IsServiceEnabled("lentrix")) << "querying needs no administrator";
    EXPECT_FALSE(IsServiceRunning("lentrix"));
    EXPECT_FALSE(TestServiceLoad("lentrix", true));
    EXPECT_EQ(os::GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Services().Find("lentrix")->starts, 0u);
    EXPECT_TRUE(NoOpenHandles());
}

// A failure at every step of the start, and at the close that follows it: the result is false
// and the step's error survives the closing of both handles.
struct StepFault {
    const char* function;
    unsigned nth;
};

// Builds names such as "QueryServiceConfigACall2". The number is needed because one function can
// appear with several calls, and test names must differ.
std::string StepName(const ::testing::TestParamInfo<StepFault>& info)
{
    return std::string(info.param.function) + "Call" + std::to_string(info.param.nth);
}

class TryStartFaults : public LibHelperTest, public ::testing::WithParamInterface<StepFault> {};

TEST_P(TryStartFaults, FailedStepsErrorIsTheLastError)
{
    AddService("lentrix");
    // An arbitrary code, so finding it at the end shows that the error of the failed step was kept
    // and not replaced by a later call.
    Machine().FailCall(GetParam().function, GetParam().nth, 1234);
    EXPECT_FALSE(TryStartService("lentrix", true));
    EXPECT_EQ(os::GetLastError(), 1234u);
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, TryStartFaults,
                         ::testing::Values(StepFault{"OpenSCManagerA", 1}, StepFault{"OpenServiceA", 1},
                                           StepFault{"StartServiceA", 1}),
                         StepName);

// Every close fails here and sets its own error. The start error must be saved before the handles
// are closed and put back afterwards.
TEST_F(ServiceControl, FailingCloseDoesNotReplaceTheStartError)
{
    AddService("lentrix").startError = ERROR_INVALID_IMAGE_HASH;
    Machine().FailCall("CloseServiceHandle", 0, ERROR_INVALID_HANDLE);
    EXPECT_FALSE(TestServiceLoad("lentrix", true));
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_IMAGE_HASH);
}

// The driver did load, which is what the caller asked, so a stop that is refused doesn't turn the
// result into false.
TEST_F(ServiceControl, FailedStopIsIgnored)
{
    AddService("lentrix");
    Machine().FailCall("ControlService", 1, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_TRUE(TryStartService("lentrix", true));
    EXPECT_TRUE(NoOpenHandles());
}

class QueryFaults : public LibHelperTest, public ::testing::WithParamInterface<StepFault> {};

TEST_P(QueryFaults, EveryFailureGivesTheEmptyAnswerAndClosesTheHandles)
{
    // The service is installed, enabled and has an image path, so each empty answer below can come
    // only from the failure.
    AddService("lentrix", SERVICE_DEMAND_START, "System32\\drivers\\lentrix.sys").state = SERVICE_RUNNING;
    Machine().FailCall(GetParam().function, GetParam().nth, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GetServiceConfig("lentrix"), nullptr);
    EXPECT_TRUE(NoOpenHandles());
    // The armed fault is used up by the first call. It is cleared and set again before each
    // further function, so that each one meets the failure at the same step.
    Machine().ClearFaults();
    Machine().FailCall(GetParam().function, GetParam().nth, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GetServiceImagePath("lentrix"), "");
    Machine().ClearFaults();
    Machine().FailCall(GetParam().function, GetParam().nth, ERROR_NOT_ENOUGH_MEMORY);
    // A failed query looks the same as a disabled service to the caller.
    EXPECT_FALSE(IsServiceEnabled("lentrix"));
    EXPECT_TRUE(NoOpenHandles());
}

// The configuration takes two calls of QueryServiceConfigA: the first asks for the size and the
// second reads the block. The second failing is the case where a block has already been allocated.
INSTANTIATE_TEST_SUITE_P(, QueryFaults,
                         ::testing::Values(StepFault{"OpenSCManagerA", 1}, StepFault{"OpenServiceA", 1},
                                           StepFault{"QueryServiceConfigA", 1}, StepFault{"QueryServiceConfigA", 2}),
                         StepName);

// The same running service gives true and then false, so false means "not known to be running" and
// doesn't prove that the service is stopped.
TEST_F(ServiceControl, StatusFailureGivesNotRunning)
{
    AddService("lentrix").state = SERVICE_RUNNING;
    EXPECT_TRUE(IsServiceRunning("lentrix"));
    Machine().FailCall("QueryServiceStatus", 1, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(IsServiceRunning("lentrix"));
    EXPECT_TRUE(NoOpenHandles());
}

class RunningFaults : public LibHelperTest, public ::testing::WithParamInterface<StepFault> {};

// A running service whose manager, service or status cannot be had is not running: the test load
// goes on to its own start, and tells why that fails.
TEST_P(RunningFaults, AServiceThatCannotBeAskedIsNotRunning)
{
    AddService("lentrix").state = SERVICE_RUNNING;
    Machine().FailCall(GetParam().function, GetParam().nth, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(IsServiceRunning("lentrix"));
    EXPECT_TRUE(NoOpenHandles());
    Machine().ClearFaults();
    Machine().FailCall(GetParam().function, 0, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(TestServiceLoad("lentrix", true));
    EXPECT_EQ(os::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, RunningFaults,
                         ::testing::Values(StepFault{"OpenSCManagerA", 1}, StepFault{"OpenServiceA", 1}), StepName);

TEST_F(ServiceControl, ConfigurationBlockHoldsStartTypeAndImagePath)
{
    AddService("lentrix", SERVICE_DISABLED, "\\SystemRoot\\System32\\drivers\\lentrix.sys");
    // The name is asked for in capitals, since service names are matched without regard to case.
    TServiceConfig config = GetServiceConfig("LENTRIX");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->dwStartType, SERVICE_DISABLED);
    EXPECT_EQ(config->dwServiceType, SERVICE_KERNEL_DRIVER);
    EXPECT_STREQ(config->lpBinaryPathName, "\\SystemRoot\\System32\\drivers\\lentrix.sys");
    EXPECT_EQ(Machine().Calls("QueryServiceConfigA"), 2u) << "a size query, then the read";
}

// The exact rights each routine asks for: reading needs no administrator, the test start all of them.
using Access = std::vector<std::pair<std::string, DWORD>>;

struct AccessCase {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing. Their results don't
    // matter here, just the rights they ask for.
    void (*run)();
    Access requested;
};

// 0x20000 is the standard read right. Adding 1 allows querying the configuration, and adding 4 the
// status. 0xF003F and 0xF01FF are full access to the manager and to a service. TestLoad shows two
// rounds: the running check with read rights, closed again, and then the start with full rights.
// Asking for more in the reading routines would make them fail for ordinary users.
const AccessCase accessCases[] = {
    {"Configuration", [] { GetServiceConfig("lentrix"); }, {{"OpenSCManagerA", 0x20000}, {"OpenServiceA", 0x20001}}},
    {"Enabled", [] { IsServiceEnabled("lentrix"); }, {{"OpenSCManagerA", 0x20000}, {"OpenServiceA", 0x20001}}},
    {"ImagePath", [] { GetServiceImagePath("lentrix"); }, {{"OpenSCManagerA", 0x20000}, {"OpenServiceA", 0x20001}}},
    {"Running", [] { IsServiceRunning("lentrix"); }, {{"OpenSCManagerA", 0x20000}, {"OpenServiceA", 0x20004}}},
    {"TryStart", [] { TryStartService("lentrix", true); }, {{"OpenSCManagerA", 0xF003F}, {"OpenServiceA", 0xF01FF}}},
    {"TestLoad", [] { TestServiceLoad("lentrix", true); },
     {{"OpenSCManagerA", 0x20000}, {"OpenServiceA", 0x20004}, {"OpenSCManagerA", 0xF003F}, {"OpenServiceA", 0xF01FF}}},
};

class ServiceAccess : public LibHelperTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(ServiceAccess, AsksForTheseRights)
{
    AddService("lentrix");
    GetParam().run();
    // The order of the requests is compared as well as the rights.
    EXPECT_EQ(Services().requestedAccess, GetParam().requested);
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, ServiceAccess, ::testing::ValuesIn(accessCases),
                         [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

// The block is read only after the size query answered "buffer too small" with a size.
class SizeQueryAnswers : public LibHelperTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(SizeQueryAnswers, WithoutASizeNothingIsRead)
{
    AddService("lentrix");
    // The injected failure reports the error but no size. Even ERROR_INSUFFICIENT_BUFFER, the
    // expected answer to a size query, must then end the attempt, or the read would go ahead with
    // an empty block.
    Machine().FailCall("QueryServiceConfigA", 1, GetParam());
    EXPECT_EQ(GetServiceConfig("lentrix"), nullptr);
    EXPECT_EQ(Machine().Calls("QueryServiceConfigA"), 1u);
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, SizeQueryAnswers, ::testing::Values(ERROR_INSUFFICIENT_BUFFER, ERROR_ACCESS_DENIED));

struct ImageCase {
    const char* image;
    const char* path;
};

class ServiceImagePath : public LibHelperTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ServiceImagePath, IsTheConfiguredPathOrTheServiceFileName)
{
    AddService("lentrix", SERVICE_DEMAND_START, GetParam().image);
    EXPECT_EQ(GetServiceImagePath("lentrix"), GetParam().path);
    EXPECT_TRUE(NoOpenHandles());
}

// A service may have no path configured. Its name plus ".SYS" is then used, so "lentrix" gives
// "lentrix.SYS", a bare name that NormalizeDriverPath places in System32\DRIVERS.
INSTANTIATE_TEST_SUITE_P(, ServiceImagePath,
                         ::testing::Values(ImageCase{"\\SystemRoot\\System32\\drivers\\lentrix.sys",
                                                     "\\SystemRoot\\System32\\drivers\\lentrix.sys"},
                                           ImageCase{"system32\\DRIVERS\\lentrix.sys", "system32\\DRIVERS\\lentrix.sys"},
                                           ImageCase{"", "lentrix.SYS"}));

// An absent service gives an empty path and not the name with ".SYS", so the fallback is never
// used for a service that isn't installed. The last error still tells the reason after the handles
// are closed.
TEST_F(ServiceControl, ImagePathOfAnAbsentServiceIsEmpty)
{
    EXPECT_EQ(GetServiceImagePath("lentrix"), "");
    EXPECT_EQ(os::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

}  // namespace

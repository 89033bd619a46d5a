// lentrixctl's commands with each platform call they make failing in turn: whatever the command
// then says, it ends with one of its exit codes, leaves nothing open, and never reports a change
// as done that did not happen.
#include "tests/ctl/fixture.h"

#include "setup/LibHelper.h"
#include "sim/pnp/pnp.h"

#include <functional>
#include <ostream>
#include <set>

namespace {

// Calls that release: when one of them fails, what it should undo stays by definition.
const std::set<std::string> kReleases = {"CloseHandle", "CloseServiceHandle", "RegCloseKey",
                                         "SetupDiDestroyDeviceInfoList", "FreeLibrary", "FreeSid"};

struct FaultCase {
    const char* name;
    std::vector<std::vector<std::string>> before;  // run first, unfaulted; then the export
    std::vector<std::string> command;
    // What a command that reports success must have done.
    std::function<bool(CtlPc&)> done;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public CtlPc, public ::testing::WithParamInterface<FaultCase> {
protected:
    void Fresh()
    {
        Boot();
        for (const auto& args : GetParam().before) Must(args);
        // What the import gives back.
        if (GetParam().command[0] == "import") {
            Must({"filter", "off", kMouseId});
            Must({"rate", "0", kMouseId});
        }
        sim::machine().ResetCalls();
    }
    std::vector<std::string> Command()
    {
        std::vector<std::string> args = GetParam().command;
        for (auto& a : args)
            if (a == "%FILE%") a = file;
        return args;
    }
    std::string file;
};

TEST_P(Faults, EndWithAnExitCodeAndLeaveNothingOpen)
{
    file = File("settings.json");
    Boot();
    for (const auto& args : GetParam().before) Must(args);
    Must({"export", file});
    Fresh();
    ASSERT_EQ(Run(Command()).exit, 0);
    std::vector<std::pair<std::string, unsigned>> calls;
    for (const std::string& name : sim::machine().CalledFunctions()) calls.emplace_back(name, sim::machine().Calls(name));
    ASSERT_GT(calls.size(), 3u);
    for (const auto& [function, count] : calls) {
        if (kReleases.count(function)) continue;
        for (unsigned n = 1; n <= count; ++n) {
            Fresh();
            sim::machine().FailCall(function, n, ERROR_GEN_FAILURE);
            Ran ran = Run(Command());
            sim::machine().ClearFaults();
            EXPECT_TRUE(ran.exit == ctl::ExitDone || ran.exit == ctl::ExitFailed || ran.exit == ctl::ExitQuestion ||
                        ran.exit == ctl::ExitDidNotStart || ran.exit == ctl::ExitNotAdministrator)
                << function << " #" << n << ": " << ran.exit;
            if (ran.exit == ctl::ExitDone) {
                EXPECT_TRUE(GetParam().done(*this)) << function << " #" << n << ": " << ran.out;
            }
            if (ran.exit != ctl::ExitDone) {
                EXPECT_NE(ran.err, "") << function << " #" << n;
            }
            CloseSets();
            EXPECT_EQ(sim::machine().OpenHandles(), 0u) << function << " #" << n << "\n"
                                                        << sim::machine().DescribeOpenHandles();
        }
    }
}

bool MouseHasTheFilter(CtlPc&) { return SimulatedPc::LowerFilters(kMouse) == std::vector<std::string>{"lentrix"}; }

INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(
        FaultCase{"List", {}, {"list", "--json", "--category", "All"}, [](CtlPc&) { return true; }},
        FaultCase{"Report", {}, {"report", kMouseId}, [](CtlPc&) { return true; }},
        FaultCase{"FilterOn", {{"install"}}, {"filter", "on", kMouseId}, MouseHasTheFilter},
        FaultCase{"Rate", {}, {"rate", "1000", kMouseId},
                  [](CtlPc&) { return SimulatedPc::RateValue(kMouse).has_value(); }},
        FaultCase{"Restart",
                  {{"install"}, {"filter", "on", kMouseId}},
                  {"restart", kMouseId},
                  [](CtlPc&) { return sim::FilterAttached(SimulatedPc::Node(kMouse).devInst); }},
        FaultCase{"Install", {}, {"install"}, [](CtlPc&) { return IsServiceEnabled("lentrix"); }},
        FaultCase{"UninstallTakingFiltersOff",
                  {{"install"}, {"filter", "on", kMouseId}},
                  {"uninstall", "--take-filters-off"},
                  [](CtlPc&) { return !GetServiceConfig("lentrix") && !SimulatedPc::LowerFilters(kMouse); }},
        FaultCase{"Export", {{"rate", "1000", kMouseId}}, {"export", "%FILE%"}, [](CtlPc&) { return true; }},
        FaultCase{"Import",
                  {{"install"}, {"filter", "on", kMouseId}, {"rate", "1000", kMouseId}},
                  {"import", "%FILE%"},
                  [](CtlPc& pc) { return MouseHasTheFilter(pc) && SimulatedPc::RateValue(kMouse).has_value(); }}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace

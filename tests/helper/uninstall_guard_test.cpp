// KW64.EXE's own guard before lentrixU.inf: while a device names the filter it refuses with the
// devices and a non-zero exit code, changing nothing; --take-filters-off takes the filter off
// them (the other filters kept), restarts the present ones, then uninstalls.
#include "tests/helper/fixture.h"

#include <ostream>

namespace {

class UninstallGuard : public HelperPc {
protected:
    void SetUp() override
    {
        HelperPc::SetUp();
        As64BitProcess();
        sim::machine().Part<sim::StandardHandles>().Redirect(STD_ERROR_HANDLE);
        ASSERT_EQ(RunHelper("e install lentrix.inf"), 0u);
        ShellCalls().clear();
    }
    static const std::string& Written()
    {
        return sim::machine().Part<sim::StandardHandles>().Written(STD_ERROR_HANDLE);
    }
};

TEST_F(UninstallGuard, RefusesWhileDevicesNameTheFilterAndChangesNothing)
{
    SetLowerFilters(kMouse, {"lentrix"});
    SetLowerFilters(kComposite, {"abc", "lentrix"});
    EXPECT_EQ(RunHelper("e install lentrixU.inf"), ERROR_DEPENDENT_SERVICES_RUNNING);
    EXPECT_EQ(Written(),
              "KW64: 2 device(s) still have the filter lentrix and would not start without its service: USB Input "
              "Device, USB Composite Device; --take-filters-off takes it off them first\r\n");
    EXPECT_TRUE(ShellCalls().empty());
    EXPECT_NE(Services().Find("lentrix"), nullptr);
    EXPECT_EQ(LowerFilters(kComposite), (std::vector<std::string>{"abc", "lentrix"}));
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 0u);
}

TEST_F(UninstallGuard, TakesTheFiltersOffRestartsThePresentDevicesThenUninstalls)
{
    SetLowerFilters(kMouse, {"lentrix"});
    SetLowerFilters(kComposite, {"abc", "lentrix"});
    SetLowerFilters(kGamePad, {"lentrix"});
    Node(kGamePad).present = false;
    EXPECT_EQ(RunHelper("e install --take-filters-off lentrixU.inf"), 0u) << Written();
    EXPECT_EQ(LowerFilterBytes(kMouse), std::nullopt);
    EXPECT_EQ(LowerFilters(kComposite), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(LowerFilterBytes(kGamePad), std::nullopt);
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 2u);
    ASSERT_EQ(ShellCalls().size(), 1u);
    EXPECT_EQ(ShellCalls()[0].target, std::string(kPackage) + "\\lentrixU.inf");
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
    EXPECT_EQ(Written(), "");
}

struct GuardFault {
    const char* function;
    unsigned nth;
};

void PrintTo(const GuardFault& c, std::ostream* os) { *os << c.function << " #" << c.nth; }

class GuardFaults : public UninstallGuard, public ::testing::WithParamInterface<GuardFault> {};

// A device the guard could have missed, or one that keeps the filter, keeps the service: the
// enumeration ends on an error, a lower-filter list cannot be read, or cannot be written.
TEST_P(GuardFaults, KeepTheService)
{
    SetLowerFilters(kComposite, {"abc", "lentrix"});
    sim::machine().FailCall(GetParam().function, GetParam().nth, ERROR_GEN_FAILURE);
    EXPECT_EQ(RunHelper("e install --take-filters-off lentrixU.inf"), DWORD(ERROR_GEN_FAILURE)) << Written();
    sim::machine().ClearFaults();
    EXPECT_EQ(Written().compare(0, 6, "KW64: "), 0) << Written();
    EXPECT_TRUE(ShellCalls().empty());
    EXPECT_NE(Services().Find("lentrix"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, GuardFaults,
                         ::testing::Values(GuardFault{"SetupDiEnumDeviceInfo", 2},
                                           GuardFault{"SetupDiGetDeviceRegistryPropertyA", 1},
                                           GuardFault{"SetupDiSetDeviceRegistryPropertyA", 1}));

struct FlagCase {
    const char* line;
    DWORD exitCode;
    bool uninstalled;
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class Flag : public UninstallGuard, public ::testing::WithParamInterface<FlagCase> {};

// Without a device naming the filter the flag changes nothing; with another INF file it makes no
// sense; the uninstall INF is known by its name in any letter case.
TEST_P(Flag, GoesOnlyWithTheUninstallInf)
{
    EXPECT_EQ(RunHelper(GetParam().line), GetParam().exitCode) << Written();
    EXPECT_EQ(Services().Find("lentrix") == nullptr, GetParam().uninstalled);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Flag,
    ::testing::Values(FlagCase{"e install lentrixU.inf", 0, true},
                      FlagCase{"e install --take-filters-off LENTRIXU.INF", 0, true},
                      FlagCase{"e install --take-filters-off \"C:\\Program Files\\LENTRIX\\lentrixU.inf\"", 0, true},
                      FlagCase{"e install --take-filters-off lentrix.inf", ERROR_BAD_ARGUMENTS, false}));

TEST(UninstallGuardParse, TheFlagStandsBeforeTheFileName)
{
    HelperCommand command = ParseHelperCommandLine("e install --take-filters-off lentrixU.inf");
    EXPECT_EQ(command.kind, HelperCommand::Kind::Install);
    EXPECT_EQ(command.argument, "lentrixU.inf");
    EXPECT_TRUE(command.takeFiltersOff);
    EXPECT_FALSE(ParseHelperCommandLine("e install lentrixU.inf").takeFiltersOff);
}

}  // namespace

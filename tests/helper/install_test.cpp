// The shell's "install" action on the three real INF files of inf/, on the simulated PC: the
// service and the file exactly as the service checks of the setup program read them back.
#include "tests/helper/fixture.h"

#include <ostream>

namespace {

using Action = sim::ShellCall::Action;

enum class Road {
    Helper,      // 32-bit setup.exe on 64-bit Windows starts KW64.EXE "e install <file>"
    Direct64Bit  // a 64-bit process asks the shell itself
};

struct RoadCase {
    const char* inf;
    Road road;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing parameter
// in place of the raw bytes of the struct.
void PrintTo(const RoadCase& c, std::ostream* os)
{
    *os << c.inf << (c.road == Road::Helper ? " through KW64.EXE" : " directly");
}

class Install : public HelperPc, public ::testing::WithParamInterface<RoadCase> {
protected:
    // What the window does on 64-bit Windows, or the 64-bit shell call itself.
    static void Perform(Road road, const std::string& inf)
    {
        // Only the bare file name is passed on this road. The test later expects the full path as
        // the install's target, so the helper has to complete it.
        if (road == Road::Helper) {
            os::ShellExecuteA(nullptr, nullptr, "KW64.EXE", ("e install " + inf).c_str(), nullptr, SW_SHOW);
        } else {
            // The call is made as a 64-bit process, then the flag is put back: the file checks
            // that follow must run with the redirected view of a 32-bit program.
            As64BitProcess();
            os::ShellExecuteA(nullptr, "install", (std::string(kPackage) + "\\" + inf).c_str(), nullptr, nullptr,
                              SW_SHOW);
            Files().process32Bit = true;  // the setup program reads it back
        }
    }

    // The install that the shell performed last.
    static const sim::ShellCall& LastInstall()
    {
        // Searches from the newest entry, because the list also holds the start of KW64.EXE and,
        // after the second Perform, the earlier install. The result refers to an entry of that
        // list, so callers finish with it before the next shell call.
        for (auto it = ShellCalls().rbegin(); it != ShellCalls().rend(); ++it)
            if (it->action == Action::Install) return *it;
        // There is no null to return for a reference; the exception makes GoogleTest fail the
        // test.
        throw std::runtime_error("no install");
    }
};

TEST_P(Install, InstallsTheServiceAndFileThatTheServiceChecksReadAndRemovesThem)
{
    const RoadCase& c = GetParam();
    Perform(c.road, c.inf);
    const sim::ShellCall& install = LastInstall();
    EXPECT_TRUE(install.caller64Bit) << "performed by a 64-bit process";
    EXPECT_EQ(install.target, std::string(kPackage) + "\\" + c.inf) << "by its full path";
    EXPECT_EQ(install.installSection, "DefaultInstall.NTamd64");
    EXPECT_EQ(install.installError, 0u);
    // On this road the shell is called twice: entry 0 is the start of KW64.EXE and entry 1 the
    // install it asks for from inside that run. Each COM initialization must be matched by a
    // release.
    if (c.road == Road::Helper) {
        EXPECT_TRUE(install.callerComInitialized);
        EXPECT_EQ(sim::machine().Calls("CoUninitialize"), sim::machine().Calls("CoInitializeEx")) << "and released";
        ASSERT_EQ(ShellCalls().size(), 2u);
        EXPECT_TRUE(ShellCalls()[0].ran);
        EXPECT_EQ(ShellCalls()[0].exitCode, 0u);
    }

    const sim::ServiceRecord* service = Services().Find("lentrix");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->type, SERVICE_KERNEL_DRIVER);
    EXPECT_EQ(service->startType, SERVICE_DEMAND_START);
    EXPECT_EQ(service->errorControl, SERVICE_ERROR_NORMAL);
    EXPECT_EQ(service->displayName, "LENTRIX USB polling rate filter");
    EXPECT_TRUE(HasFile(Drivers()));
    EXPECT_FALSE(HasFile(Wow64Drivers())) << "the native drivers folder, not the 32-bit one";

    EXPECT_TRUE(IsServiceEnabled("lentrix"));
    const std::string image = GetServiceImagePath("lentrix");
    EXPECT_EQ(image, "\\SystemRoot\\System32\\drivers\\lentrix.sys");
    EXPECT_EQ(NormalizeDriverPath(image), "System32\\drivers\\lentrix.sys");
    EXPECT_EQ(GetDriverFullPath(image), "C:\\Windows\\System32\\drivers\\lentrix.sys");
    // The process is 32-bit here, so a plain open of System32 would be redirected to SysWOW64,
    // where the check above found no file. A valid handle therefore shows that the native folder
    // was reached.
    HANDLE file = OpenDriverFile(image);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    // The test ends by requiring that no handle is left open, so this one has to be closed.
    if (file != INVALID_HANDLE_VALUE) os::CloseHandle(file);
    EXPECT_EQ(GetDriverFileVersion(image), "1.2.0.12");
    // The test load really starts the driver and stops it again: one start is counted and the
    // state ends as stopped.
    EXPECT_TRUE(TestServiceLoad("lentrix", true));
    EXPECT_EQ(Services().Find("lentrix")->starts, 1u);
    EXPECT_EQ(Services().Find("lentrix")->state, SERVICE_STOPPED);

    // Removal takes the same road as the install. The service and the file must both be gone, and
    // each setup function must cope with that: false, an empty path or an invalid handle.
    Perform(c.road, "lentrixU.inf");
    EXPECT_EQ(LastInstall().installError, 0u);
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
    EXPECT_FALSE(HasFile(Drivers()));
    EXPECT_FALSE(IsServiceEnabled("lentrix"));
    EXPECT_EQ(GetServiceImagePath("lentrix"), "");
    EXPECT_EQ(OpenDriverFile("\\SystemRoot\\System32\\drivers\\lentrix.sys"), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(TestServiceLoad("lentrix", true));
    // Read directly after the failed test load, before another call can replace the last error.
    EXPECT_EQ(os::GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
}

// Two install files by two roads: all four runs must give the same service and the same file.
INSTANTIATE_TEST_SUITE_P(Table, Install,
                         ::testing::Values(RoadCase{"lentrix.inf", Road::Helper},
                                           RoadCase{"lentrix_as.inf", Road::Helper},
                                           RoadCase{"lentrix.inf", Road::Direct64Bit},
                                           RoadCase{"lentrix_as.inf", Road::Direct64Bit}));

TEST_F(HelperPc, TheUninstallSectionOfTheInstallFileRemovesWhatLentrixUDoes)
{
    const std::string inf = std::string(kPackage) + "\\lentrix.inf";
    // Goes straight to the INF installer without the shell. The section is named without its
    // suffix, and the installer picks the decorated one, which the last argument reports below.
    ASSERT_EQ(sim::InstallInfSection(inf, "DefaultInstall", true), 0u);
    // Marked as running so that the uninstall is tried on a service in use, not just on an idle
    // one.
    Services().Find("lentrix")->state = SERVICE_RUNNING;
    std::string section;
    EXPECT_EQ(sim::InstallInfSection(inf, "DefaultUninstall", true, &section), 0u);
    EXPECT_EQ(section, "DefaultUninstall.NTamd64");
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
    EXPECT_FALSE(HasFile(Drivers()));
}

struct NothingCase {
    const char* name;
    bool windows64Bit;
    DWORD error;
};

class NothingInstalled : public HelperPc, public ::testing::WithParamInterface<NothingCase> {};

// lentrix.sys is a 64-bit driver: a 32-bit installer finds no section for itself and changes
// nothing, rather than install a driver that cannot load or put it in the 32-bit folder.
TEST_P(NothingInstalled, ByA32BitInstaller)
{
    // Without this call the case stays a 32-bit process on 64-bit Windows. Both cases must end
    // alike.
    if (!GetParam().windows64Bit) As32BitWindows();
    for (const char* inf : {"lentrix.inf", "lentrix_as.inf", "lentrixU.inf"}) {
        // Emptied for each file so that entry 0 is the call made in this round.
        ShellCalls().clear();
        // A result above 32 only says that the installer was started. What became of the INF file
        // is known from installError alone, which is why a success here goes with an error below.
        EXPECT_EQ(reinterpret_cast<INT_PTR>(os::ShellExecuteA(nullptr, "install", inf, nullptr, nullptr, SW_SHOW)), 42)
            << "the installer starts: " << inf;
        ASSERT_EQ(ShellCalls().size(), 1u);
        EXPECT_EQ(ShellCalls()[0].installError, GetParam().error) << inf;
        EXPECT_EQ(ShellCalls()[0].installSection, "") << inf;
    }
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
    EXPECT_FALSE(HasFile(Drivers()));
    EXPECT_FALSE(HasFile(Wow64Drivers()));
}

INSTANTIATE_TEST_SUITE_P(Table, NothingInstalled,
                         ::testing::Values(NothingCase{"Windows32Bit", false, sim::ErrorSectionNotFound},
                                           NothingCase{"Wow64", true, sim::ErrorSectionNotFound}),
                         [](const ::testing::TestParamInfo<NothingCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so the names in the table hold no blanks or dots.
                             return std::string(info.param.name);
                         });

TEST_F(HelperPc, WithoutTheDriverFileBesideItTheInstallChangesNothing)
{
    Files().Remove(std::string(kPackage) + "\\lentrix.sys");
    // The helper is called directly here, not started through the shell, so the process is
    // switched to 64-bit by hand and the list holds one call, not two.
    As64BitProcess();
    // The exit code is 0 although the install fails: it covers starting the installer, and the
    // failure shows only in installError.
    EXPECT_EQ(RunHelper("e install lentrix.inf"), 0u) << "the shell started the installer";
    ASSERT_EQ(ShellCalls().size(), 1u);
    EXPECT_EQ(ShellCalls()[0].installError, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Services().Find("lentrix"), nullptr) << "the service is not added without its file";
    EXPECT_FALSE(HasFile(Drivers()));
}

TEST_F(HelperPc, AReinstallKeepsTheServiceAsItRuns)
{
    const std::string inf = std::string(kPackage) + "\\lentrix_as.inf";
    ASSERT_EQ(sim::InstallInfSection(inf, "DefaultInstall", true), 0u);
    Services().Find("lentrix")->state = SERVICE_RUNNING;
    // Set to a value the INF file does not ask for, so the check for demand start passes only if
    // the second install writes the configuration again. The running state must survive that.
    Services().Find("lentrix")->startType = SERVICE_DISABLED;
    ASSERT_EQ(sim::InstallInfSection(inf, "DefaultInstall", true), 0u);
    EXPECT_EQ(Services().Find("lentrix")->state, SERVICE_RUNNING);
    EXPECT_EQ(Services().Find("lentrix")->startType, SERVICE_DEMAND_START) << "the file's configuration again";
}

}  // namespace

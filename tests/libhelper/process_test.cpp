// The calling process: administrator rights from the token (elevation and the Administrators
// group), its own module's folder (however long its path), and the Windows version it runs on.
#include "tests/libhelper/fixture.h"

namespace {

class Process : public LibHelperTest {};

struct RightsCase {
    const char* name;
    bool elevated, administrators, expected;
};

class Rights : public Process, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(Rights, NeedAnElevatedTokenWithTheAdministratorsGroup)
{
    Machine().Part<sim::ProcessToken>() = sim::ProcessToken{GetParam().elevated, GetParam().administrators};
    EXPECT_EQ(HasAdministratorRights(), GetParam().expected);
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(Table, Rights,
                         ::testing::Values(RightsCase{"Elevated", true, true, true},
                                           RightsCase{"Filtered", false, true, false},
                                           RightsCase{"DenyOnly", true, false, false},
                                           RightsCase{"StandardUser", false, false, false}),
                         [](const ::testing::TestParamInfo<RightsCase>& info) { return std::string(info.param.name); });

TEST_F(Process, RightsAreRefusedWhenTheTokenCannotBeReadAndAcceptedWhereTokensKnowNoElevation)
{
    Machine().FailCall("OpenProcessToken", 1, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(HasAdministratorRights());
    Machine().ClearFaults();
    Machine().FailCall("GetTokenInformation", 1, ERROR_INVALID_PARAMETER);  // no such class before Vista
    EXPECT_TRUE(HasAdministratorRights());
    Machine().FailCall("CheckTokenMembership", 1, ERROR_NO_TOKEN);
    EXPECT_FALSE(HasAdministratorRights());
    EXPECT_TRUE(NoOpenHandles());
}

TEST_F(Process, TheProgramsFolderHoldsItsPackageHoweverLongItsPath)
{
    Machine().Part<sim::FileSystem>().SetModulePath("C:\\Program Files\\LENTRIX\\lentrixctl.exe");
    EXPECT_EQ(ProgramFolderFile("lentrixU.inf"), "C:\\Program Files\\LENTRIX\\lentrixU.inf");
    std::string deep = "\\\\?\\C:\\" + std::string(300, 'd') + "\\" + std::string(300, 'e');
    Machine().Part<sim::FileSystem>().SetModulePath(deep + "\\lentrixctl.exe");
    EXPECT_EQ(ProgramFolderFile("lentrix.inf"), deep + "\\lentrix.inf");
    Machine().FailCall("GetModuleFileNameW", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(ProgramFolderFile("lentrix.inf"), "");
}

struct VersionCase {
    DWORD major, minor, ntMajor, ntMinor;
    DWORD expectedMajor, expectedMinor;
    bool win81;
};

class Versions : public Process, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(Versions, AreTheTrueOnesFromNt6On)
{
    Version().major = GetParam().major;
    Version().minor = GetParam().minor;
    Version().ntMajor = GetParam().ntMajor;
    Version().ntMinor = GetParam().ntMinor;
    TWindowsVersion version = ReadWindowsVersion();
    EXPECT_EQ(version.Major, GetParam().expectedMajor);
    EXPECT_EQ(version.Minor, GetParam().expectedMinor);
    EXPECT_EQ(version.Win81OrLater, GetParam().win81);
}

INSTANTIATE_TEST_SUITE_P(Table, Versions,
                         ::testing::Values(VersionCase{6, 2, 10, 0, 10, 0, true}, VersionCase{6, 2, 6, 3, 6, 3, true},
                                           VersionCase{6, 2, 6, 2, 6, 2, false}, VersionCase{6, 1, 6, 1, 6, 1, false},
                                           VersionCase{5, 1, 10, 0, 5, 1, false}));

}  // namespace

// The real lentrixctl.exe under Wine (64-bit prefix): the category table and the device lists on
// Wine's empty USB list, the service installed and removed through the INF files beside the
// program (there when the command returns), the refusals' exit codes, and a run without
// administrator rights, with the filtered token of UAC and with the Administrators group for deny.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "wine_support.h"

namespace {

const char* const ServiceName = "lentrix";
const DWORD Hung = 0xFFFFFFFF;

std::string StageFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "lentrixctl stage";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string DriverFile()
{
    char dir[MAX_PATH] = {};
    GetSystemDirectoryA(dir, MAX_PATH);
    return std::string(dir) + "\\drivers\\lentrix.sys";
}

struct Ran {
    DWORD exit = Hung;
    std::string out, err;
};

// lentrixctl.exe of the staging folder with the arguments, from another current directory, its
// standard output and error into files; with a token of its own when one is given.
Ran RunCtl(const std::string& arguments, HANDLE token = nullptr)
{
    Ran ran;
    std::string folder = StageFolder(), exe = folder + "\\lentrixctl.exe";
    std::string outPath = folder + "\\out.txt", errPath = folder + "\\err.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + exe + "\" " + arguments;
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    BOOL started = token ? CreateProcessAsUserA(token, exe.c_str(), &command[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                                windows, &si, &pi)
                         : CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, windows, &si,
                                         &pi);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) return ran;
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &ran.exit);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ran.out = ReadFile(outPath);
    ran.err = ReadFile(errPath);
    return ran;
}


class WineLentrixCtl : public ::testing::Test {
protected:
    // Wine starts its desktop process from the first program that needs it (the shell's install
    // does), and that process keeps the handles the program was started with: started from here,
    // it holds none of the files a run of lentrixctl writes to.
    static void SetUpTestSuite() { GetDesktopWindow(); }

    void SetUp() override
    {
        ASSERT_FALSE(winetest::Env("LENTRIX_LENTRIXCTL_EXE").empty()) << "LENTRIX_LENTRIXCTL_EXE names the built program";
        CleanUp();
        ASSERT_EQ(winetest::ServiceState(ServiceName), 0u) << "a leftover service could not be removed";
        std::string folder = StageFolder();
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder << " error " << GetLastError();
        ASSERT_TRUE(CopyFileA(winetest::Env("LENTRIX_LENTRIXCTL_EXE").c_str(), (folder + "\\lentrixctl.exe").c_str(), FALSE));
        std::string inf = winetest::Env("LENTRIX_SOURCE_DIR") + "\\inf\\";
        for (const char* name : {"lentrix.inf", "lentrix_as.inf", "lentrixU.inf"})
            ASSERT_TRUE(CopyFileA((inf + name).c_str(), (folder + "\\" + name).c_str(), FALSE)) << inf + name;
        ASSERT_TRUE(CopyFileA(winetest::Env("LENTRIX_SYS").c_str(), (folder + "\\lentrix.sys").c_str(), FALSE));
    }
    void TearDown() override { CleanUp(); }

    static void CleanUp()
    {
        winetest::RemoveService(ServiceName);
        DeleteFileA(DriverFile().c_str());
        std::string folder = StageFolder();
        for (const char* name :
             {"lentrixctl.exe", "lentrix.inf", "lentrix_as.inf", "lentrixU.inf", "lentrix.sys", "out.txt", "err.txt"})
            DeleteFileA((folder + "\\" + name).c_str());
        RemoveDirectoryA(folder.c_str());
    }
};

TEST_F(WineLentrixCtl, ListsWinesEmptyUsbListAndTheCategories)
{
    Ran ran = RunCtl("categories");
    EXPECT_EQ(ran.exit, 0u) << ran.err;
    EXPECT_EQ(ran.out, "0\tMice\r\n1\tKeyboards\r\n2\tGame Controllers\r\n3\tHIDs\r\n4\twith Interrupts\r\n5\tUSB\r\n"
                       "6\tAll\r\n7\twith LENTRIX\r\n8\twith Problem\r\n");
    ran = RunCtl("list --category All");
    EXPECT_EQ(ran.exit, 0u) << ran.err;
    EXPECT_EQ(ran.out, "Device Name\tFilter?\tRate\tbInterval\tChild Name(s)\tController Name\r\n");
    ran = RunCtl("list --json");
    EXPECT_EQ(ran.exit, 0u) << ran.err;
    EXPECT_EQ(ran.out, "[]\r\n");
    ran = RunCtl("ids --category \"with LENTRIX\"");
    EXPECT_EQ(ran.exit, 0u) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "");
}

// Through the 64-bit shell's "install" action on the INF file beside the program, waited for: the
// service is there when install returns, and gone when uninstall does.
TEST_F(WineLentrixCtl, InstallsAndRemovesTheServiceThroughThePackagesInf)
{
    Ran ran = RunCtl("install");
    ASSERT_EQ(ran.exit, 0u) << ran.err;
    EXPECT_EQ(ran.out, "installed the lentrix service\r\n");
    EXPECT_NE(winetest::ServiceState(ServiceName), 0u);
    EXPECT_TRUE(Exists(DriverFile()));

    ran = RunCtl("install");
    EXPECT_EQ(ran.exit, 1u);
    EXPECT_EQ(ran.err, "lentrixctl: the lentrix service is installed already\r\n");

    ran = RunCtl("uninstall");
    ASSERT_EQ(ran.exit, 0u) << ran.err;
    EXPECT_EQ(ran.out, "uninstalled the lentrix service\r\n");
    EXPECT_EQ(winetest::ServiceState(ServiceName), 0u);
    EXPECT_FALSE(Exists(DriverFile()));
}

struct RefusalCase {
    const char* name;
    const char* arguments;
    DWORD exit;
};

class Refusals : public WineLentrixCtl, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndWithTheirExitCodeAndAReasonOnStandardError)
{
    Ran ran = RunCtl(GetParam().arguments);
    EXPECT_EQ(ran.exit, GetParam().exit) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err.compare(0, 12, "lentrixctl: "), 0) << ran.err;
    EXPECT_EQ(winetest::ServiceState(ServiceName), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"UnknownDevice", "filter on USB\\VID_FFFF&PID_FFFF\\0", 1},
                      RefusalCase{"RateOfNoDevice", "rate 1000 USB\\VID_FFFF&PID_FFFF\\0", 1},
                      RefusalCase{"UninstallWithoutService", "uninstall", 1},
                      RefusalCase{"ImportOfNoFile", "import nothere.json", 1},
                      RefusalCase{"BadMatch", "ids --match 046D", 1},
                      RefusalCase{"UnknownCommand", "frobnicate", 2},
                      RefusalCase{"RestartOfNothing", "restart", 2}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

struct TokenCase {
    const char* name;
    bool linked;  // UAC's filtered token; else one whose Administrators group is only for deny
};

class WithoutRights : public WineLentrixCtl, public ::testing::WithParamInterface<TokenCase> {};

// This process's token as UAC filters it for an administrator (not elevated), or restricted so that
// its Administrators group counts only for deny: lentrixctl reads but changes nothing.
TEST_P(WithoutRights, ReadsAndRefusesToChange)
{
    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
    HANDLE token = nullptr;
    if (GetParam().linked) {
        TOKEN_LINKED_TOKEN linked = {};
        DWORD size = 0;
        ASSERT_TRUE(GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) << GetLastError();
        ASSERT_TRUE(DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                     TokenPrimary, &token));
        CloseHandle(linked.LinkedToken);
    } else {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                             0, 0, 0, &administrators));
        SID_AND_ATTRIBUTES deny = {administrators, 0};
        ASSERT_TRUE(CreateRestrictedToken(own, 0, 1, &deny, 0, nullptr, 0, nullptr, &token)) << GetLastError();
        FreeSid(administrators);
    }
    CloseHandle(own);

    Ran ran = RunCtl("install", token);
    EXPECT_EQ(ran.exit, 5u) << ran.err;
    EXPECT_EQ(ran.err, "lentrixctl: install changes the system and needs administrator rights: run it from a "
                       "command prompt opened with \"Run as administrator\"; nothing was changed\r\n");
    EXPECT_EQ(winetest::ServiceState(ServiceName), 0u);
    EXPECT_FALSE(Exists(DriverFile()));
    ran = RunCtl("list", token);
    EXPECT_EQ(ran.exit, 0u) << ran.err;
    EXPECT_EQ(ran.out, "Device Name\tFilter?\tRate\tbInterval\tChild Name(s)\tController Name\r\n");
    CloseHandle(token);
}

INSTANTIATE_TEST_SUITE_P(Table, WithoutRights,
                         ::testing::Values(TokenCase{"FilteredByUac", true}, TokenCase{"AdministratorsForDenyOnly", false}),
                         [](const ::testing::TestParamInfo<TokenCase>& info) { return std::string(info.param.name); });

}  // namespace

// The real KW64.EXE and INF files under Wine, from this 32-bit program as setup.exe would start
// them: the helper, staged with the INF files in a folder whose path holds a blank, hands an INF
// file of its own folder to the 64-bit shell; the service checks of the setup program then read
// the service back and test-start the real lentrix.sys; lentrixU.inf removes both. Bad command
// lines, and files that are not the INF files beside it, end with a reason on standard error and
// a non-zero exit code, without a box that would hold the test up.
#include "setup/LibHelper.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "wine_support.h"

namespace {

const char* const ServiceName = "lentrix";
// Stands for "no exit code" and differs from every code the tests expect. RunHelper also returns
// it when the log cannot be created or the process cannot be started.
const DWORD Hung = 0xFFFFFFFF;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is not set reads as empty, since a std::string must not be built from null.
    return value ? value : "";
}

std::string WindowsDirectory()
{
    char dir[MAX_PATH] = {};
    GetWindowsDirectoryA(dir, MAX_PATH);
    return dir;
}

std::string StageFolder()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so none is added. The blank in the folder
    // name is there to test quoting.
    return std::string(temp) + "lentrix stage";
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the \r\n pairs, which the bad-argument test counts. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs KW64.EXE with the arguments from the staging folder, standard output and error into a
// file; gives the exit code (Hung when it did not end within a minute) and what it wrote.
DWORD RunHelper(const std::string& arguments, std::string& written)
{
    std::string exe = StageFolder() + "\\KW64.EXE";
    std::string log = StageFolder() + "\\kw64.log";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Shared for writing: the installer that the shell started last may still hold the old handle.
    HANDLE output = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE) return Hung;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = output;
    si.hStdError = output;
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + exe + "\" " + arguments;
    std::string folder = StageFolder();
    BOOL started =
        CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &pi);
    CloseHandle(output);
    if (!started) return Hung;
    DWORD code = Hung;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        GetExitCodeProcess(pi.hProcess, &code);
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    written = ReadFile(log);
    return code;
}

DWORD ServiceState() { return winetest::ServiceState(ServiceName); }

// The native system folder's driver file, as a 32-bit program reaches it.
std::string NativeDriverFile() { return WindowsDirectory() + "\\Sysnative\\drivers\\lentrix.sys"; }
std::string Wow64DriverFile() { return WindowsDirectory() + "\\SysWOW64\\drivers\\lentrix.sys"; }
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Polls for up to 30 seconds: the shell's installer runs as a process of its own.
template <class Condition>
bool WaitFor(Condition condition)
{
    // 300 rounds of 100 ms make the 30 seconds. The condition is tried once more after the last
    // sleep, so a change during that sleep still counts.
    for (int i = 0; i < 300; ++i) {
        if (condition()) return true;
        Sleep(100);
    }
    return condition();
}


// An INF file of another folder, beside the staging folder.
std::string OtherInf()
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "other.inf";
}

void RemoveStage()
{
    std::string folder = StageFolder();
    for (const char* name : {"lentrix.inf", "lentrix_as.inf", "lentrixU.inf", "lentrix.sys", "KW64.EXE", "kw64.log"})
        DeleteFileA((folder + "\\" + name).c_str());
    DeleteFileA(OtherInf().c_str());
    RemoveDirectoryA(folder.c_str());
}

class WineKw64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Env("LENTRIX_KW64_EXE").empty()) << "LENTRIX_KW64_EXE names the built KW64.EXE";
        CleanUp();
        ASSERT_EQ(ServiceState(), 0u) << "a leftover service could not be removed";
        std::string folder = StageFolder();
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder << " error " << GetLastError();
        std::string inf = Env("LENTRIX_SOURCE_DIR") + "\\inf\\";
        for (const char* name : {"lentrix.inf", "lentrix_as.inf", "lentrixU.inf"})
            ASSERT_TRUE(CopyFileA((inf + name).c_str(), (folder + "\\" + name).c_str(), FALSE)) << inf + name;
        ASSERT_TRUE(CopyFileA(Env("LENTRIX_SYS").c_str(), (folder + "\\lentrix.sys").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(Env("LENTRIX_KW64_EXE").c_str(), (folder + "\\KW64.EXE").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA((inf + "lentrix.inf").c_str(), OtherInf().c_str(), FALSE));
    }
    void TearDown() override { CleanUp(); }

    static void CleanUp()
    {
        winetest::RemoveService(ServiceName);
        DeleteFileA(NativeDriverFile().c_str());
        DeleteFileA(Wow64DriverFile().c_str());
        RemoveStage();
    }
};

struct InstallCase {
    const char* name;
    const char* arguments;  // after "e install "
};

class Install : public WineKw64, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(Install, InstallsTheServiceThatTestStartsAndLentrixURemovesIt)
{
    std::string arguments = std::string("e install ") + GetParam().arguments, written;
    size_t stage = arguments.find("%STAGE%");
    // The folder is known only at run time, so the table carries a placeholder; 7 is the length of
    // %STAGE%. The second case becomes "e install" followed by the quoted full path of
    // lentrix_as.inf.
    if (stage != std::string::npos) arguments.replace(stage, 7, StageFolder());
    ASSERT_EQ(RunHelper(arguments, written), 0u) << written;
    EXPECT_EQ(written, "");
    // Exit code 0 means only that the installer was started. It works in a process of its own, so
    // the test waits until the service and the file are both there and assumes no order between
    // them.
    ASSERT_TRUE(WaitFor([] { return ServiceState() != 0 && Exists(NativeDriverFile()); }))
        << "service state " << ServiceState() << ", file " << Exists(NativeDriverFile());
    EXPECT_FALSE(Exists(Wow64DriverFile())) << "the 64-bit installer copies into the native folder";

    TServiceConfig config = GetServiceConfig(ServiceName);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->dwServiceType, DWORD(SERVICE_KERNEL_DRIVER));
    EXPECT_EQ(config->dwStartType, DWORD(SERVICE_DEMAND_START));
    EXPECT_EQ(config->dwErrorControl, DWORD(SERVICE_ERROR_NORMAL));
    EXPECT_TRUE(IsServiceEnabled(ServiceName));
    const std::string image = GetServiceImagePath(ServiceName);
    std::cout << "[ INFO     ] image path as Wine stores it: " << image << "\n";
    // Compared in capitals because the letter case of the stored path may differ. The stored form
    // itself is printed, not checked; only the path resolved from it must match.
    EXPECT_EQ(UpperAscii(GetDriverFullPath(image)),
              UpperAscii(WindowsDirectory() + "\\System32\\drivers\\lentrix.sys"));
    HANDLE file = OpenDriverFile(image);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "the 32-bit setup program finds the native file";
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    EXPECT_EQ(GetDriverFileVersion(image), "1.2.0.12");

    EXPECT_TRUE(TestServiceLoad(ServiceName, true)) << "last error " << GetLastError();
    // The driver may still be stopping when the test load returns, so the state is polled.
    EXPECT_TRUE(WaitFor([] { return ServiceState() == SERVICE_STOPPED; })) << "state " << ServiceState();

    ASSERT_EQ(RunHelper("e install lentrixU.inf", written), 0u) << written;
    // Both have to disappear, again at the installer's own pace. The checks below would otherwise
    // run against a service that is still being removed.
    EXPECT_TRUE(WaitFor([] { return ServiceState() == 0 && !Exists(NativeDriverFile()); }))
        << "service state " << ServiceState() << ", file " << Exists(NativeDriverFile());
    EXPECT_FALSE(IsServiceEnabled(ServiceName));
    EXPECT_FALSE(TestServiceLoad(ServiceName, true));
    // Must directly follow the failed test load, whose error it reads.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
}

INSTANTIATE_TEST_SUITE_P(Table, Install,
                         ::testing::Values(InstallCase{"AsSetupPassesIt", "lentrix.inf"},
                                           InstallCase{"SignedVariantQuotedFullPath", "\"%STAGE%\\lentrix_as.inf\""}),
                         [](const ::testing::TestParamInfo<InstallCase>& info) {
                             return std::string(info.param.name);
                         });

// From this 32-bit program the shell starts the 32-bit installer, which finds no section for
// itself in INF files made for 64-bit Windows only, and installs nothing anywhere.
TEST_F(WineKw64, TheInstallActionOfA32BitProgramInstallsNothing)
{
    std::string inf = StageFolder() + "\\lentrix.inf";
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // The first flag makes the shell return the installer's process handle, which the test waits
    // on and must close. The second keeps an error from opening a box that nobody would answer.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "install";
    info.lpFile = inf.c_str();
    info.nShow = SW_SHOW;
    ASSERT_TRUE(ShellExecuteExA(&info)) << "error " << GetLastError();
    ASSERT_NE(info.hProcess, nullptr);
    // The checks below look for things that are absent. Without this wait they would pass before
    // the installer had done anything.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0) << "the installer ends on its own";
    CloseHandle(info.hProcess);
    EXPECT_EQ(ServiceState(), 0u);
    EXPECT_FALSE(Exists(NativeDriverFile()));
    EXPECT_FALSE(Exists(Wow64DriverFile()));
}

// A device whose lower filters still name lentrix, as the registry keeps it for one that was
// plugged in before: Wine's SetupAPI lists it under the USB enumerator.
class FilteredDevice {
public:
    FilteredDevice()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        static const char filters[] = "abc\0lentrix\0";
        static const char description[] = "Guarded Test Mouse";
        // SetupAPI lists a device of the registry by its class.
        static const char hidClass[] = "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}";
        RegSetValueExA(key, "ClassGUID", 0, REG_SZ, reinterpret_cast<const BYTE*>(hidClass), sizeof hidClass);
        RegSetValueExA(key, "LowerFilters", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(filters), sizeof filters);
        RegSetValueExA(key, "DeviceDesc", 0, REG_SZ, reinterpret_cast<const BYTE*>(description), sizeof description);
        RegCloseKey(key);
    }
    ~FilteredDevice()
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, Key);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, Parent);
    }
    // The filter list as the registry has it now, entries joined by commas.
    static std::string Filters()
    {
        char data[256] = {};
        DWORD size = sizeof data - 2, type = 0;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
        LONG read = RegQueryValueExA(key, "LowerFilters", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (read != ERROR_SUCCESS) return "";
        std::string joined;
        for (const char* entry = data; *entry; entry += std::strlen(entry) + 1)
            joined += (joined.empty() ? "" : ",") + std::string(entry);
        return joined;
    }

private:
    static constexpr const char* Parent = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1209&PID_6C78";
    static constexpr const char* Key = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_1209&PID_6C78\\GUARDTEST";
};

// The uninstall is refused while a device names the filter, the devices named on the one line
// and nothing removed; --take-filters-off takes the filter off it (the other entry kept) and
// then removes the service.
TEST_F(WineKw64, TheUninstallIsRefusedWhileADeviceNamesTheFilter)
{
    std::string written;
    ASSERT_EQ(RunHelper("e install lentrix.inf", written), 0u) << written;
    ASSERT_TRUE(WaitFor([] { return ServiceState() != 0; }));
    FilteredDevice device;
    ASSERT_EQ(FilteredDevice::Filters(), "abc,lentrix");

    EXPECT_EQ(RunHelper("e install lentrixU.inf", written), DWORD(ERROR_DEPENDENT_SERVICES_RUNNING)) << written;
    EXPECT_EQ(written.compare(0, 6, "KW64: "), 0) << written;
    EXPECT_NE(written.find("Guarded Test Mouse"), std::string::npos) << written;
    EXPECT_NE(written.find("--take-filters-off"), std::string::npos) << written;
    EXPECT_EQ(written.find_first_of("\r\n"), written.size() - 2) << "one line: " << written;
    EXPECT_NE(ServiceState(), 0u) << "refused before the shell was asked: not uninstalled";
    EXPECT_EQ(FilteredDevice::Filters(), "abc,lentrix");

    EXPECT_EQ(RunHelper("e install --take-filters-off lentrixU.inf", written), 0u) << written;
    EXPECT_EQ(FilteredDevice::Filters(), "abc");
    EXPECT_TRUE(WaitFor([] { return ServiceState() == 0; })) << "service state " << ServiceState();
}

struct BadCase {
    const char* name;
    const char* arguments;
    DWORD exitCode;
};

class BadArguments : public WineKw64, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadArguments, EndWithAReasonOnStandardErrorAndANonZeroCode)
{
    std::string written;
    EXPECT_EQ(RunHelper(GetParam().arguments, written), GetParam().exitCode) << written;
    // Six characters of prefix and two of line end are the least a message can have. With less
    // text, size() - 2 below could wrap around.
    ASSERT_GE(written.size(), 8u);
    EXPECT_EQ(written.compare(0, 6, "KW64: "), 0) << written;
    // The first line break must be the final \r\n. For "KW64: x\r\n" the size is 9 and the \r
    // stands at index 7; a second line would put a break earlier.
    EXPECT_EQ(written.find_first_of("\r\n"), written.size() - 2) << "one line: " << written;
    // A refused command line must leave no service behind.
    EXPECT_EQ(ServiceState(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, BadArguments,
                         ::testing::Values(BadCase{"None", "", ERROR_BAD_ARGUMENTS},
                                           BadCase{"UnknownVerb", "x lentrix.inf", ERROR_BAD_ARGUMENTS},
                                           BadCase{"NoFileName", "e install", ERROR_BAD_ARGUMENTS},
                                           BadCase{"MissingInf", "e install nothere.inf", ERROR_FILE_NOT_FOUND},
                                           BadCase{"InfOfAnotherFolder", "e install ..\\other.inf", ERROR_BAD_ARGUMENTS},
                                           BadCase{"NoInfFile", "e install lentrix.sys", ERROR_BAD_ARGUMENTS},
                                           BadCase{"NoInstanceId", "U", ERROR_BAD_ARGUMENTS},
                                           BadCase{"NoSuchDevice", "U USB\\VID_FFFF&PID_FFFF\\0", 0xE000020Bu}),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace

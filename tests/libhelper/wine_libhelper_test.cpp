// The system helpers on real Win32: this 32-bit program in the 64-bit prefix, with the real
// x64 lentrix.sys installed as the kernel service lentrix by the 64-bit sc.exe.
#include "setup/LibHelper.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "wine_support.h"

namespace {

const char* const ServiceName = "lentrix";
// The form in which the path is stored with the service. It is a kernel path, so it must be
// translated before a Win32 file function can use it.
const char* const ImagePath = "\\SystemRoot\\System32\\drivers\\lentrix.sys";

// An unset variable gives the empty string, since a std::string must not be built from a null
// pointer. The tests treat unset and empty alike.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string WindowsDirectory()
{
    char dir[MAX_PATH] = {};
    GetWindowsDirectoryA(dir, MAX_PATH);
    return dir;
}

// Runs the 64-bit sc.exe (through sysnative, as a 32-bit program must) and gives its exit code.
DWORD Sc(const std::string& arguments)
{
    // The name sysnative exists only for 32-bit programs. Through system32 this program would be
    // led to the 32-bit side instead.
    std::string exe = WindowsDirectory() + "\\sysnative\\sc.exe";
    // The program is quoted in case its path contains blanks. The string must be writable, because
    // CreateProcessA may change its command line, hence &command[0] below.
    std::string command = "\"" + exe + "\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi))
        return 0xFFFFFFFF;
    // If the minute runs out, the exit code read below is STILL_ACTIVE (259), which a caller
    // expecting 0 takes for a failure.
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    // CreateProcessA hands over two handles, and both have to be closed even though only the
    // process is used.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

DWORD ServiceState() { return winetest::ServiceState(ServiceName); }

bool WaitForState(DWORD state)
{
    // A state change is not finished when the request returns, so the state is polled: 100 tries,
    // 100 ms apart, make about ten seconds.
    for (int i = 0; i < 100; ++i) {
        if (ServiceState() == state) return true;
        Sleep(100);
    }
    return false;
}

void RemoveService()
{
    if (ServiceState() == 0) return;
    // The exit code is ignored, since stopping a service that is already stopped fails and does no
    // harm here.
    Sc(std::string("stop ") + ServiceName);
    WaitForState(SERVICE_STOPPED);
    Sc(std::string("delete ") + ServiceName);
    // A deleted service stays listed until it has stopped and its last handle is closed. Creating
    // it again before that would fail, so this waits up to about five seconds for it to vanish.
    for (int i = 0; i < 50 && ServiceState() != 0; ++i) Sleep(100);
}

// The driver file in the native system32\drivers, and none on the 32-bit side.
void PlaceDriver()
{
    PVOID old = nullptr;
    Wow64DisableWow64FsRedirection(&old);
    std::string target = WindowsDirectory() + "\\system32\\drivers\\lentrix.sys";
    BOOL copied = CopyFileA(Env("LENTRIX_SYS").c_str(), target.c_str(), FALSE);
    // Taken at once, because the revert and the calls after it may overwrite the last error.
    DWORD error = GetLastError();
    // Redirection is switched per thread and must be restored before the assertion, which leaves
    // the function when it fails and would keep the whole thread unredirected.
    Wow64RevertWow64FsRedirection(old);
    ASSERT_TRUE(copied) << "copy of " << Env("LENTRIX_SYS") << " failed with " << error;
    // With redirection back on, this removes a copy from the 32-bit folder. Without it, a test
    // that finds the driver has surely read the native file.
    DeleteFileA((WindowsDirectory() + "\\syswow64\\drivers\\lentrix.sys").c_str());
}

void RemoveDriver()
{
    PVOID old = nullptr;
    // Otherwise system32 would mean SysWOW64 and the native driver file would stay behind.
    Wow64DisableWow64FsRedirection(&old);
    DeleteFileA((WindowsDirectory() + "\\system32\\drivers\\lentrix.sys").c_str());
    Wow64RevertWow64FsRedirection(old);
}

class WineService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Env("LENTRIX_SYS").empty()) << "LENTRIX_SYS names the built driver";
        // A run that was broken off may have left the service behind, and creating it would then
        // fail.
        RemoveService();
        ASSERT_EQ(ServiceState(), 0u) << "a leftover service could not be removed";
        PlaceDriver();
    }
    void TearDown() override
    {
        // The service goes first, so that the driver is stopped before its file is deleted. This
        // also runs when an assertion in SetUp or in the test has failed.
        RemoveService();
        RemoveDriver();
    }

    static void Create(const char* start)
    {
        // sc.exe wants the equals sign attached to the option name and a blank before the value,
        // so the odd spacing must stay.
        ASSERT_EQ(Sc(std::string("create ") + ServiceName + " type= kernel start= " + start + " binPath= " + ImagePath),
                  0u);
        ASSERT_EQ(ServiceState(), SERVICE_STOPPED);
    }
};

TEST_F(WineService, EnabledServiceLoadsAndIsStoppedAgain)
{
    Create("demand");
    EXPECT_TRUE(IsServiceEnabled(ServiceName));
    EXPECT_FALSE(IsServiceRunning(ServiceName));
    EXPECT_TRUE(TestServiceLoad(ServiceName, true)) << "last error " << GetLastError();
    // The stop may still be under way when TestServiceLoad returns, so the state is awaited and
    // not read just once.
    EXPECT_TRUE(WaitForState(SERVICE_STOPPED)) << "the test start stops the driver again, state " << ServiceState();
}

TEST_F(WineService, RunningServiceIsNeitherStartedNorStopped)
{
    Create("demand");
    // Started without the stop afterwards, so that the driver is still running when the load test
    // meets it.
    ASSERT_TRUE(TryStartService(ServiceName, false)) << "last error " << GetLastError();
    ASSERT_TRUE(WaitForState(SERVICE_RUNNING));
    EXPECT_TRUE(IsServiceRunning(ServiceName));
    EXPECT_TRUE(TestServiceLoad(ServiceName, true));
    // A stop sent by mistake would need a moment to take effect. Reading the state at once could
    // miss it.
    Sleep(500);
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(WineService, DisabledServiceIsNotEnabledButPassesTheLoadTest)
{
    Create("disabled");
    EXPECT_FALSE(IsServiceEnabled(ServiceName));
    // The load test does not count a disabled service as a failure and leaves it stopped. Callers
    // who need to know must ask IsServiceEnabled.
    EXPECT_TRUE(TestServiceLoad(ServiceName, true));
    EXPECT_EQ(ServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(WineService, AbsentServiceFailsWithDoesNotExist)
{
    EXPECT_FALSE(IsServiceEnabled(ServiceName));
    // Cleared so that the code checked below can only come from TestServiceLoad.
    SetLastError(0);
    EXPECT_FALSE(TestServiceLoad(ServiceName, true));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(GetServiceImagePath(ServiceName), "");
}

TEST_F(WineService, DriverIsFoundInTheNativeSystemDirectory)
{
    Create("demand");
    std::string image = GetServiceImagePath(ServiceName);
    EXPECT_EQ(image, ImagePath);
    std::string full = GetDriverFullPath(image);
    EXPECT_EQ(full, WindowsDirectory() + "\\System32\\drivers\\lentrix.sys");
    // A plain open of the correct full path is redirected to the 32-bit folder, where the setup
    // has removed the driver. Its failure shows why OpenDriverFile is needed.
    HANDLE plain = CreateFileA(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(plain, INVALID_HANDLE_VALUE) << "to a 32-bit program System32 is SysWOW64";
    if (plain != INVALID_HANDLE_VALUE) CloseHandle(plain);

    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    HANDLE file = OpenDriverFile(image);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    HANDLE bare = OpenDriverFile("lentrix.sys");
    EXPECT_NE(bare, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (bare != INVALID_HANDLE_VALUE) CloseHandle(bare);
    // The failing open belongs to the same check: the current directory compared below has to be
    // restored on this path too.
    EXPECT_EQ(OpenDriverFile("\\SystemRoot\\System32\\drivers\\none-such.sys"), INVALID_HANDLE_VALUE);
    char after[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(after, before);

    EXPECT_EQ(GetDriverFileVersion(image), "1.2.0.12");
    EXPECT_EQ(GetDriverFileVersion("lentrix.sys"), "1.2.0.12");
    // Read once more, since getting the version goes through its own directory handling after the
    // first comparison.
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(after, before);
}

TEST(WineVersion, FilterDriverFileVersionByBothWays)
{
    // The built file is read where it lies, so neither the service nor the drivers folder is
    // needed.
    std::string sys = Env("LENTRIX_SYS");
    ASSERT_FALSE(sys.empty());
    EXPECT_EQ(GetResourceFileVersion(sys), "1.2.0.12");
    EXPECT_EQ(GetVersionInfoFileVersion(sys), "1.2.0.12");
    TVersionBlock block = ReadFileVersionInfo(sys);
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
    // The low word is the language and the high word the code page. Here 0x0000 and 0x04B0 give
    // the key 000004b0 used in the next query.
    DWORD entry = *static_cast<DWORD*>(value);
    EXPECT_EQ(entry & 0xFFFF, 0x0000u);
    EXPECT_EQ(entry >> 16, 0x04B0u);
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\000004b0\\FileVersion", &value, &length));
    EXPECT_STREQ(static_cast<const char*>(value), "1.2.0.12");
    // The block read as a resource has to answer the real version library too, not just the block
    // that the library filled itself.
    TVersionBlock resource = ReadVersionResource(sys);
    ASSERT_FALSE(resource.empty());
    EXPECT_EQ(GetBlockFileVersion(resource), "1.2.0.12");
}

TEST(WineVersion, FileWithoutVersionGivesTheEmptyText)
{
    std::string source = Env("LENTRIX_SOURCE_DIR");
    ASSERT_FALSE(source.empty());
    // An existing file that is no image and a missing file must both end in the empty text.
    EXPECT_EQ(GetFileVersionText(source + "\\CMakeLists.txt"), "");
    EXPECT_EQ(GetFileVersionText(source + "\\none-such.sys"), "");
}

std::string ClipboardAnsi()
{
    // The question mark tells "could not be read" from a clipboard that really holds an empty
    // text.
    std::string text = "?";
    if (!OpenClipboard(nullptr)) return text;
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data) {
        // The data belongs to the clipboard: it is copied while locked and not freed here, and the
        // pointer must not be used after the unlock.
        const char* p = static_cast<const char*>(GlobalLock(data));
        if (p) text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

std::wstring ClipboardWide()
{
    std::wstring text = L"?";
    if (!OpenClipboard(nullptr)) return text;
    // Asks for the UTF-16 format, which the system derives from the ANSI text if only that was
    // stored.
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data) {
        const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data));
        if (p) text = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

std::wstring Widen(const std::string& text)
{
    // With a length of -1 the closing zero is converted and counted. "Caf\xE9" gives 5, and the
    // final resize to 4 takes the zero off again.
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

TEST(WineClipboard, BothFormatsReadTheSameText)
{
    const std::string text = "Caf\xE9 report\r\n  Version: 1.2.0.12";
    ASSERT_TRUE(SetClipboardText(text));
    EXPECT_EQ(ClipboardAnsi(), text);
    EXPECT_EQ(ClipboardWide(), Widen(text));
    // Widen uses the same code page as the system, so it alone could agree on a wrong letter. This
    // compares with a fixed one.
    EXPECT_EQ(ClipboardWide().substr(0, 4), std::wstring(L"Caf\u00E9"));
}

TEST(WineClipboard, EmptyTextLeavesTheClipboardAsItWas)
{
    ASSERT_TRUE(SetClipboardText("previous"));
    // Empty text has to be turned down before the clipboard is emptied, or the previous content
    // would be lost.
    EXPECT_FALSE(SetClipboardText(""));
    EXPECT_EQ(ClipboardAnsi(), "previous");
}

std::string RawSystemText(DWORD code)
{
    char buffer[4096] = {};
    // Ignoring inserts keeps %1 and the like in the text, so no arguments are needed. A failed
    // call returns 0 and so gives the empty string.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             sizeof buffer, nullptr);
    return std::string(buffer, n);
}

TEST(WineSystemText, AccessDeniedWithoutFinalPeriodAndLineBreak)
{
    std::string text = SystemErrorText(5);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '.');
    // Codes up to 32 are blanks and control characters, so this catches a leftover space, CR or LF
    // at the end.
    EXPECT_GE(text.back(), 33);
    std::string raw = RawSystemText(5);
    // The trimmed text must be the unchanged beginning of the raw one, and the rest exactly what
    // was cut off. This holds in whatever language the system answers.
    EXPECT_EQ(raw.compare(0, text.size(), text), 0) << "raw: " << raw;
    EXPECT_EQ(raw.substr(text.size()), ".\r\n") << "the system's text ends with a period and CR LF";
}

TEST(WineSystemText, UnknownCodeIsEmptyAndInsertsStandAsTheyAre)
{
    EXPECT_EQ(SystemErrorText(0x2FFFF), "");
    // This message has an insert for the file name. With no name to put in, the placeholder must
    // stay visible and the call must not fail.
    std::string bad = SystemErrorText(ERROR_BAD_EXE_FORMAT);
    EXPECT_NE(bad.find("%1"), std::string::npos) << bad;
}

TEST(WinePlatform, ThisProgramRunsUnderWow64)
{
    EXPECT_TRUE(IsWow64());
    PVOID old = nullptr;
    EXPECT_TRUE(DisableWow64Redirection(old));
    // The revert needs the value that the disabling call stored in old, so the two calls belong
    // together and in this order.
    EXPECT_TRUE(RevertWow64Redirection(old));
}

}  // namespace

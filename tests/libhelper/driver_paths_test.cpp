// Driver paths: the forms a service's image path takes, and opening the file below the Windows
// directory with redirection off and the current directory restored.
#include "fixture.h"

namespace {

using DriverPaths = LibHelperTest;

// One image path with the two answers expected for it. The normalized form counts from the Windows
// directory unless it keeps a drive or a leading backslash; the full form puts the Windows
// directory in front of the former and leaves the latter alone.
struct PathCase {
    const char* input;
    const char* normalized;
    const char* full;
};

class DriverPathForms : public LibHelperTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DriverPathForms, NormalizedAndFull)
{
    EXPECT_EQ(NormalizeDriverPath(GetParam().input), GetParam().normalized);
    EXPECT_EQ(GetDriverFullPath(GetParam().input), GetParam().full);
}

INSTANTIATE_TEST_SUITE_P(
    , DriverPathForms,
    ::testing::Values(
        PathCase{"", "", ""},
        PathCase{"USBPORT.SYS", "System32\\DRIVERS\\USBPORT.SYS", "C:\\Windows\\System32\\DRIVERS\\USBPORT.SYS"},
        PathCase{"lentrix.SYS", "System32\\DRIVERS\\lentrix.SYS", "C:\\Windows\\System32\\DRIVERS\\lentrix.SYS"},
        PathCase{"\\SystemRoot\\System32\\drivers\\lentrix.sys", "System32\\drivers\\lentrix.sys",
                 "C:\\Windows\\System32\\drivers\\lentrix.sys"},
        PathCase{"\\SYSTEMROOT\\system32\\DRIVERS\\usbhub.sys", "system32\\DRIVERS\\usbhub.sys",
                 "C:\\Windows\\system32\\DRIVERS\\usbhub.sys"},
        PathCase{"\\systemroot\\x.sys", "x.sys", "C:\\Windows\\x.sys"},
        PathCase{"system32\\DRIVERS\\lentrix.sys", "system32\\DRIVERS\\lentrix.sys",
                 "C:\\Windows\\system32\\DRIVERS\\lentrix.sys"},
        PathCase{"\\??\\C:\\Drivers\\x.sys", "C:\\Drivers\\x.sys", "C:\\Drivers\\x.sys"},
        PathCase{"C:\\Drivers\\x.sys", "C:\\Drivers\\x.sys", "C:\\Drivers\\x.sys"},
        PathCase{"D:x.sys", "D:x.sys", "D:x.sys"},
        PathCase{"\\Windows\\x.sys", "\\Windows\\x.sys", "\\Windows\\x.sys"},
        PathCase{"\\SystemRootX\\x.sys", "\\SystemRootX\\x.sys", "\\SystemRootX\\x.sys"}));

TEST_F(DriverPaths, WindowsDirIsWhatTheSystemReportsWithoutTrailingBackslash)
{
    // A directory other than the usual C:\Windows shows that both functions ask the system and
    // have no fixed path built in.
    Files().windowsDirectory = "D:\\WINNT";
    EXPECT_EQ(GetWindowsDir(), "D:\\WINNT");
    EXPECT_EQ(GetDriverFullPath("x.sys"), "D:\\WINNT\\System32\\DRIVERS\\x.sys");
    // The 1 counts calls from this point, not from the start of the test, since the system has
    // already been asked above. A failed query gives an empty string.
    Machine().FailCall("GetWindowsDirectoryA", 1, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GetWindowsDir(), "");
}

struct OpenCase {
    // Becomes the end of the generated test's name, so it has to be unique within the suite and
    // may hold only characters that GoogleTest accepts there.
    const char* name;
    const char* fileAt;   // where the file lies; null for nowhere
    const char* path;     // what the caller asks for
    bool opens;
};

class OpenDriverFiles : public LibHelperTest, public ::testing::WithParamInterface<OpenCase> {};

// Each case checks the result of the open and then the state left behind, which must be the same
// whether or not the file was found.
TEST_P(OpenDriverFiles, FindTheNativeFileAndRestoreTheCurrentDirectory)
{
    const OpenCase& c = GetParam();
    if (c.fileAt) Files().AddFile(c.fileAt, sim::FileEntry{});
    // The 32-bit side's copy, which the program must not take for the driver.
    Files().AddFile("C:\\Windows\\SysWOW64\\drivers\\lentrix.sys", sim::FileEntry{});
    // The starting directory must differ from the Windows directory, or a current directory left
    // unrestored would go unnoticed below.
    Files().AddDirectory("C:\\Work");
    ASSERT_TRUE(os::SetCurrentDirectoryA("C:\\Work"));
    HANDLE file = OpenDriverFile(c.path);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
    if (!c.opens) {
        EXPECT_EQ(os::GetLastError(), ERROR_FILE_NOT_FOUND) << "CreateFileA's error survives the clean-up";
    }
    if (file != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(os::CloseHandle(file));
    }
    // OpenDriverFile hands CreateFileA a path relative to the Windows directory, so it has to
    // change the current directory for the call. That directory and the redirection switch outlive
    // the call and would affect the caller's later file accesses.
    EXPECT_EQ(Files().currentDirectory, "C:\\Work");
    EXPECT_FALSE(Files().RedirectionDisabled());
    EXPECT_TRUE(NoOpenHandles());
}

// The decoy in SysWOW64 is present in every case. In the Missing case a lookup with redirection
// still on would find that decoy and open it, so the expected failure proves that the native
// directory was searched. OnlyInSysWow64IsNotSeen does the same for a bare name. The files lie in
// "drivers" while bare names are looked up in "DRIVERS", so the match must ignore case.
INSTANTIATE_TEST_SUITE_P(
    , OpenDriverFiles,
    ::testing::Values(
        OpenCase{"ImagePathInNativeSystem32", "C:\\Windows\\System32\\drivers\\lentrix.sys",
                 "\\SystemRoot\\System32\\drivers\\lentrix.sys", true},
        OpenCase{"BareNameInNativeSystem32", "C:\\Windows\\System32\\drivers\\USBPORT.SYS", "USBPORT.SYS", true},
        OpenCase{"RelativeBelowWindows", "C:\\Windows\\System32\\drivers\\lentrix.sys",
                 "system32\\DRIVERS\\lentrix.sys", true},
        OpenCase{"NtPrefixedAbsolute", "C:\\Drivers\\x.sys", "\\??\\C:\\Drivers\\x.sys", true},
        OpenCase{"OnlyInSysWow64IsNotSeen", "C:\\Windows\\SysWOW64\\drivers\\only32.sys", "only32.sys", false},
        OpenCase{"Missing", nullptr, "\\SystemRoot\\System32\\drivers\\lentrix.sys", false}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// By its full path below the Windows directory; read access, shared for reading and writing, an
// existing file only, no attributes: a file another program holds open for writing still opens,
// and nothing is ever created.
TEST_F(DriverPaths, DriverFileIsOpenedWithExactlyTheseArguments)
{
    Files().AddFile("C:\\Windows\\System32\\drivers\\lentrix.sys", sim::FileEntry{});
    for (const char* path : {"lentrix.sys", "missing.sys"}) {
        Machine().Part<sim::CreateFileLog>().calls.clear();
        HANDLE file = OpenDriverFile(path);
        if (file != INVALID_HANDLE_VALUE) os::CloseHandle(file);
        const auto& calls = Machine().Part<sim::CreateFileLog>().calls;
        ASSERT_EQ(calls.size(), 1u) << path;
        EXPECT_EQ(calls[0].path, std::string("C:\\Windows\\System32\\DRIVERS\\") + path);
        EXPECT_EQ(calls[0].access, GENERIC_READ);
        EXPECT_EQ(calls[0].share, FILE_SHARE_READ | FILE_SHARE_WRITE);
        EXPECT_EQ(calls[0].disposition, OPEN_EXISTING);
        EXPECT_EQ(calls[0].flagsAndAttributes, 0u);
    }
    EXPECT_EQ(Files().FindFile("C:\\Windows\\Sysnative\\drivers\\missing.sys"), nullptr);
    EXPECT_TRUE(NoOpenHandles());
}

// Shows that the simulated redirection really takes effect. The file exists in the native System32
// alone, so a plain open fails and OpenDriverFile succeeds. Without this check the successful
// opens in the other tests would prove nothing about redirection being switched off.
TEST_F(DriverPaths, WithoutRedirectionOffA32BitProgramSeesSysWow64)
{
    Files().AddFile("C:\\Windows\\System32\\drivers\\lentrix.sys", sim::FileEntry{});
    HANDLE file = os::CreateFileA("C:\\Windows\\System32\\drivers\\lentrix.sys", GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE) << "System32 is SysWOW64 to a 32-bit program";
    file = OpenDriverFile("\\SystemRoot\\System32\\drivers\\lentrix.sys");
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    os::CloseHandle(file);
}

TEST_F(DriverPaths, On32BitWindowsSystem32IsItself)
{
    // There is no redirection to switch off here, and that must not keep the file from being
    // opened.
    Version().is64Bit = false;
    Files().AddFile("C:\\Windows\\System32\\drivers\\lentrix.sys", sim::FileEntry{});
    HANDLE file = OpenDriverFile("lentrix.sys");
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    os::CloseHandle(file);
    EXPECT_TRUE(NoOpenHandles());
}

class OpenDriverFileFaults : public LibHelperTest, public ::testing::WithParamInterface<const char*> {};

// Makes one step of OpenDriverFile fail at a time. Whether a file is still opened is left
// unchecked on purpose; what counts is that the directory, the redirection and the handles are
// back as they were.
TEST_P(OpenDriverFileFaults, CurrentDirectoryAndRedirectionAreRestored)
{
    Files().AddFile("C:\\Windows\\System32\\drivers\\lentrix.sys", sim::FileEntry{});
    Files().AddDirectory("C:\\Work");
    ASSERT_TRUE(os::SetCurrentDirectoryA("C:\\Work"));
    Machine().FailCall(GetParam(), 1, ERROR_NOT_ENOUGH_MEMORY);
    HANDLE file = OpenDriverFile("lentrix.sys");
    // Some of these failures may still yield a file. It is closed here so that the handle check
    // finds nothing but leaks.
    if (file != INVALID_HANDLE_VALUE) os::CloseHandle(file);
    EXPECT_EQ(Files().currentDirectory, "C:\\Work");
    EXPECT_FALSE(Files().RedirectionDisabled());
    EXPECT_TRUE(NoOpenHandles());
}

INSTANTIATE_TEST_SUITE_P(, OpenDriverFileFaults,
                         ::testing::Values("GetCurrentDirectoryA", "GetWindowsDirectoryA", "SetCurrentDirectoryA",
                                           "GetFullPathNameA", "Wow64DisableWow64FsRedirection", "CreateFileA"));

// The Windows directory that cannot be made current leaves a relative name unresolved, rather
// than resolved against another folder; a full path needs no current directory.
TEST_F(DriverPaths, ARelativeNameIsNeverResolvedAgainstAnotherFolder)
{
    Files().AddFile("C:\\Work\\System32\\drivers\\lentrix.sys", sim::FileEntry{});
    Files().AddFile("C:\\Drivers\\x.sys", sim::FileEntry{});
    ASSERT_TRUE(os::SetCurrentDirectoryA("C:\\Work"));
    sim::machine().FailCall("SetCurrentDirectoryA", 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenDriverFile("lentrix.sys"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(os::GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE file = OpenDriverFile("\\??\\C:\\Drivers\\x.sys");
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) os::CloseHandle(file);
    EXPECT_EQ(Files().currentDirectory, "C:\\Work");
    EXPECT_TRUE(NoOpenHandles());
}

}  // namespace

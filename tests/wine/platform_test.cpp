// The Wine tier is real: these run as Windows programs in the 64-bit prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Windows path of a shipped binary, from the runner's environment; empty when not given.
std::string BinaryPath(const char* variable)
{
    const char* value = std::getenv(variable);
    return value ? value : "";
}

TEST(WinePrefix, ProcessSeesItsOwnBitnessOn64BitWindows)
{
    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
#ifdef _WIN64
    EXPECT_FALSE(wow64) << "a 64-bit process never runs under WOW64";
#else
    EXPECT_TRUE(wow64) << "a 32-bit process in the 64-bit prefix runs under WOW64";
#endif
}

TEST(WinePrefix, HasSysWow64BesideSystem32)
{
    char system[MAX_PATH], wow[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    UINT n = GetSystemWow64DirectoryA(wow, MAX_PATH);
    ASSERT_GT(n, 0u) << "a 64-bit prefix has a SysWOW64 folder";
    EXPECT_NE(std::string(wow).find("syswow64"), std::string::npos);
    EXPECT_NE(std::string(system).find("system32"), std::string::npos);
}

#ifndef _WIN64
// setup.exe opens its window with the caption of the program and ends when it is closed.
TEST(SetupExe, OpensItsWindowAndEndsWhenClosed)
{
    std::string path = BinaryPath("LENTRIX_SETUP_EXE");
    ASSERT_FALSE(path.empty()) << "LENTRIX_SETUP_EXE names setup.exe";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string cmd = "\"" + path + "\"";
    ASSERT_TRUE(CreateProcessA(path.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << "error " << GetLastError();
    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = FindWindowA(nullptr, "USB Devices Rate Setup");
        if (!window) Sleep(100);
    }
    ASSERT_NE(window, nullptr) << "no window captioned \"USB Devices Rate Setup\"";
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, pi.dwProcessId);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}
#endif

}  // namespace

// The simulated shell: what every ShellExecuteA call records, what it returns, how it finds a
// file, and a registered program run in-process as a process of its own.
#include "tests/helper/fixture.h"

#include <ostream>

namespace {

using Action = sim::ShellCall::Action;

// A program that notes what its process looked like.
struct ProbeSeen {
    int runs = 0;
    std::string commandLine, currentDirectory;
    // These start as the opposite of what the test expects, so its checks pass only if the probe
    // ran and wrote them.
    bool process32Bit = true, redirectionOff = true, hasStdError = true;
};
// Shared by the registered program and the tests. It outlives a single test, so SetUp resets it.
ProbeSeen probe;

// Registered once, during static initialization, for all tests here. The flag marks it as a 64-bit
// program. The name matches whatever the letter case: the tests start it as probe.exe too.
const sim::ProgramRegistrar probeProgram("PROBE.EXE", true, [](const std::string& commandLine) -> DWORD {
    auto& fs = sim::machine().Part<sim::FileSystem>();
    ++probe.runs;
    probe.commandLine = commandLine;
    probe.currentDirectory = fs.currentDirectory;
    probe.process32Bit = fs.process32Bit;
    probe.redirectionOff = fs.RedirectionDisabled();
    probe.hasStdError = os::GetStdHandle(STD_ERROR_HANDLE) != nullptr;
    // Leaves an error behind on purpose: the caller's last error must not be changed by it.
    os::SetLastError(ERROR_ACCESS_DENIED);
    // A code other than 0, so that a recorded exit code of 7 can only come from this run.
    return 7;
});

class Shell : public HelperPc {
protected:
    void SetUp() override
    {
        // The base class goes first because the file added below goes into the PC's file system
        // that the base class provides.
        HelperPc::SetUp();
        probe = ProbeSeen();
        // Registration supplies only the code. The shell still has to find a program file on the
        // simulated disk, and tests that remove it see the start fail.
        Files().AddVersionedFile(std::string(kPackage) + "\\probe.exe", sim::SimpleVersion("1.0.0.0"));
    }

    static INT_PTR Execute(const char* verb, const char* file, const char* parameters = nullptr,
                           const char* directory = nullptr)
    {
        // The returned HINSTANCE is no real handle but a number: above 32 means success, and up to
        // 32 it is an error code.
        return reinterpret_cast<INT_PTR>(os::ShellExecuteA(nullptr, verb, file, parameters, directory, SW_SHOW));
    }
};

struct ResultCase {
    const char* name;
    const char* verb;
    const char* file;
    const char* directory;
    INT_PTR result;
    DWORD error;  // the last error after a failure
    Action action;
    // Empty where no file was found. If a file was found but could not be used, its path is
    // recorded even though the call failed.
    const char* target;
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class Results : public Shell, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(Results, AsThePlatformGivesThem)
{
    const ResultCase& c = GetParam();
    Files().AddFile(std::string(kPackage) + "\\notes.exe", sim::FileEntry{sim::FileEntry::Format::Data, {}, {}});
    const size_t services = Services().byUpperName.size();
    os::SetLastError(0);
    EXPECT_EQ(Execute(c.verb, c.file, nullptr, c.directory), c.result);
    if (c.result <= 32) {
        EXPECT_EQ(os::GetLastError(), c.error);
    }
    ASSERT_EQ(ShellCalls().size(), 1u);
    EXPECT_EQ(ShellCalls()[0].action, c.action);
    EXPECT_EQ(ShellCalls()[0].target, c.target);
    EXPECT_EQ(ShellCalls()[0].result, c.result);
    EXPECT_EQ(Services().byUpperName.size(), services) << "only an INF file's install section installs";
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
}

const char* const kProbe = "C:\\Program Files\\LENTRIX\\probe.exe";

// The result and the last error are separate codes. A file that is no program returns
// ERROR_BAD_FORMAT (11) but sets ERROR_BAD_EXE_FORMAT (193). The target keeps the caller's
// spelling, so PROBE.EXE stays in capitals. A null, empty, "open" or "runas" verb starts a
// program, while "install" on one has no association.
INSTANTIATE_TEST_SUITE_P(
    Table, Results,
    ::testing::Values(
        ResultCase{"ProgramInTheCurrentDirectory", nullptr, "probe.exe", nullptr, 42, 0, Action::Program, kProbe},
        ResultCase{"ProgramByFullPath", "open", kProbe, nullptr, 42, 0, Action::Program, kProbe},
        ResultCase{"ProgramElevated", "runas", "PROBE.EXE", nullptr, 42, 0, Action::Program,
                   "C:\\Program Files\\LENTRIX\\PROBE.EXE"},
        ResultCase{"ProgramInTheDirectoryPassed", "", "probe.exe", "C:\\Program Files\\LENTRIX", 42, 0, Action::Program,
                   kProbe},
        ResultCase{"MissingProgram", nullptr, "nothere.exe", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND, Action::Failed,
                   ""},
        ResultCase{"MissingFolder", nullptr, "C:\\nowhere\\probe.exe", nullptr, SE_ERR_PNF, ERROR_PATH_NOT_FOUND,
                   Action::Failed, ""},
        ResultCase{"MissingDirectoryPassed", nullptr, "probe.exe", "C:\\nowhere", SE_ERR_PNF, ERROR_PATH_NOT_FOUND,
                   Action::Failed, ""},
        ResultCase{"NoFile", nullptr, nullptr, nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND, Action::Failed, ""},
        ResultCase{"ProgramThatIsNoImage", nullptr, "notes.exe", nullptr, INT_PTR(ERROR_BAD_FORMAT), ERROR_BAD_EXE_FORMAT,
                   Action::Failed, "C:\\Program Files\\LENTRIX\\notes.exe"},
        ResultCase{"VerbAProgramHasNot", "install", "probe.exe", nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION,
                   Action::Failed, kProbe},
        ResultCase{"InfOpensInTheEditor", nullptr, "lentrix.inf", nullptr, 42, 0, Action::Recorded,
                   "C:\\Program Files\\LENTRIX\\lentrix.inf"},
        ResultCase{"InstallOfAMissingInf", "install", "missing.inf", nullptr, SE_ERR_FNF, ERROR_FILE_NOT_FOUND,
                   Action::Failed, ""},
        ResultCase{"InstallOfADriverFile", "INSTALL", "lentrix.sys", nullptr, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION,
                   Action::Failed, "C:\\Program Files\\LENTRIX\\lentrix.sys"},
        ResultCase{"WebAddress", nullptr, "https://www.quenmark.example/drivers", nullptr, 42, 0, Action::Recorded,
                   "https://www.quenmark.example/drivers"},
        ResultCase{"WebAddressWithAnotherVerb", "print", "https://www.quenmark.example/drivers", nullptr,
                   SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION, Action::Failed, ""}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(Shell, RecordsEveryArgumentAndTheCallersDirectory)
{
    // An arbitrary value that belongs to no window; the test only checks that it is recorded
    // unchanged.
    HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
    os::ShellExecuteA(owner, nullptr, "probe.exe", "U USB\\VID_046D&PID_C077\\1", nullptr, SW_SHOW);
    // Passes empty strings where the first call passes null. The record must keep the two apart:
    // nullopt for null, an empty string for "".
    os::ShellExecuteA(nullptr, "install", "lentrixU.inf", "", "", SW_HIDE);
    ASSERT_EQ(ShellCalls().size(), 2u);
    const sim::ShellCall& run = ShellCalls()[0];
    EXPECT_EQ(run.owner, owner);
    EXPECT_EQ(run.verb, std::nullopt);
    EXPECT_EQ(run.file, std::optional<std::string>("probe.exe"));
    EXPECT_EQ(run.parameters, std::optional<std::string>("U USB\\VID_046D&PID_C077\\1"));
    EXPECT_EQ(run.directory, std::nullopt);
    EXPECT_EQ(run.show, SW_SHOW);
    EXPECT_EQ(run.callerDirectory, kPackage);
    EXPECT_FALSE(run.caller64Bit);
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.exitCode, 7u);
    const sim::ShellCall& install = ShellCalls()[1];
    EXPECT_EQ(install.verb, std::optional<std::string>("install"));
    EXPECT_EQ(install.parameters, std::optional<std::string>(""));
    EXPECT_EQ(install.directory, std::optional<std::string>(""));
    EXPECT_EQ(install.show, SW_HIDE);
    EXPECT_EQ(install.action, Action::Install);
}

TEST_F(Shell, ARegisteredProgramRunsAsAProcessOfItsOwn)
{
    // The folder has to exist, or the call would fail with SE_ERR_PNF before the program runs.
    Files().AddDirectory("C:\\Work");
    // Redirection off, a standard error handle and a last error are all given to the caller first.
    // The program must see none of the first two, and the caller must find all three unchanged
    // afterwards.
    Files().SetRedirectionDisabled(true);
    sim::machine().Part<sim::StandardHandles>().Redirect(STD_ERROR_HANDLE);
    os::SetLastError(ERROR_INVALID_DATA);
    EXPECT_EQ(Execute(nullptr, kProbe, "e install x.inf", "C:\\Work"), 42);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(probe.commandLine, "e install x.inf");
    EXPECT_EQ(probe.currentDirectory, "C:\\Work");
    EXPECT_FALSE(probe.process32Bit) << "a 64-bit program";
    EXPECT_FALSE(probe.redirectionOff) << "a new process starts with redirection on";
    EXPECT_FALSE(probe.hasStdError) << "a program the shell starts has no standard handles";
    // The caller afterwards: as it was.
    EXPECT_EQ(Files().currentDirectory, kPackage);
    EXPECT_TRUE(Files().process32Bit);
    EXPECT_TRUE(Files().RedirectionDisabled());
    EXPECT_NE(os::GetStdHandle(STD_ERROR_HANDLE), nullptr);
    EXPECT_EQ(os::GetLastError(), ERROR_INVALID_DATA);
}

TEST_F(Shell, ABareNameMissingFromTheCurrentDirectoryIsLookedUpInTheSystemFolders)
{
    // A 32-bit caller's System32 is SysWOW64: a program planted there is found for a bare name,
    // which is why the setup program and the helper hand the shell full paths.
    Files().AddVersionedFile("C:\\Windows\\SysWOW64\\probe.exe", sim::SimpleVersion("6.6.6.6"));
    // With the copy in the current directory gone, only the one in the system folder is left for
    // the bare name.
    Files().Remove(kProbe);
    EXPECT_EQ(Execute(nullptr, "probe.exe"), 42);
    // The target is spelled System32 although the file lies in SysWOW64: it is the path as the
    // 32-bit caller sees it.
    EXPECT_EQ(ShellCalls()[0].target, "C:\\Windows\\System32\\probe.exe");
    EXPECT_EQ(probe.runs, 1);
    // The planted copy still exists, yet a full path to the removed file fails and the run count
    // stays at 1.
    EXPECT_EQ(Execute(nullptr, "C:\\Program Files\\LENTRIX\\probe.exe"), SE_ERR_FNF) << "a full path is never searched";
    EXPECT_EQ(probe.runs, 1);
}

TEST_F(Shell, A64BitProgramDoesNotStartOn32BitWindows)
{
    As32BitWindows();
    EXPECT_EQ(Execute(nullptr, "probe.exe"), INT_PTR(ERROR_BAD_FORMAT));
    EXPECT_EQ(os::GetLastError(), ERROR_BAD_EXE_FORMAT);
    // The start is refused before any of the program's code runs.
    EXPECT_EQ(probe.runs, 0);
}

TEST_F(Shell, AProgramThatIsNotRegisteredIsRecordedOnly)
{
    // No code is registered for setup.exe, so the call succeeds and is listed as a program start,
    // but ran stays false.
    EXPECT_EQ(Execute(nullptr, "setup.exe", "Mice 1"), 42);
    ASSERT_EQ(ShellCalls().size(), 1u);
    EXPECT_EQ(ShellCalls()[0].action, Action::Program);
    EXPECT_FALSE(ShellCalls()[0].ran);
}

}  // namespace

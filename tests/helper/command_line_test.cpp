// KW64.EXE's command lines: what each one means, and the bad ones failing with a one-line
// reason, a non-zero exit code and nothing done.
#include "tests/helper/fixture.h"

#include <ostream>

namespace {

using Kind = HelperCommand::Kind;

struct ParseCase {
    const char* line;
    Kind kind;
    const char* argumentOrReason;  // the argument of a valid line, the reason of an invalid one
};

// The usage line that the reasons for a command line without a command end with.
#define USAGE "usage: KW64.EXE e install [--take-filters-off] <INF file> | KW64.EXE U <device instance ID>"

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing row would be shown as raw bytes. The quotes make blank lines
// such as " \t " visible.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// Uses no simulated PC, because the parser is called directly with the text of the line.
class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, GivesTheCommandAndItsArgument)
{
    const ParseCase& c = GetParam();
    HelperCommand command = ParseHelperCommandLine(c.line);
    // EXPECT rather than ASSERT, so a row parsed as the wrong kind still goes on to show the
    // string it gave.
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(c.kind == Kind::Invalid ? command.reason : command.argument, c.argumentOrReason);
}

// The lines hold no program name, only what follows it. USAGE is joined to the text before it by
// literal concatenation, so it must remain a string literal macro. Rows are numbered by position
// in the test names, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    ::testing::Values(
        // What setup.exe passes, and the same in other spellings.
        ParseCase{"e install lentrix_as.inf", Kind::Install, "lentrix_as.inf"},
        ParseCase{"E INSTALL lentrix.inf", Kind::Install, "lentrix.inf"},
        ParseCase{"  e \t install   lentrixU.inf \t", Kind::Install, "lentrixU.inf"},
        // The rest of the line is the file name, blanks and all; quotes are taken off.
        ParseCase{"e install C:\\Program Files\\LENTRIX\\lentrix.inf", Kind::Install,
                  "C:\\Program Files\\LENTRIX\\lentrix.inf"},
        ParseCase{"e install \"C:\\Program Files\\LENTRIX\\lentrix.inf\" ", Kind::Install,
                  "C:\\Program Files\\LENTRIX\\lentrix.inf"},
        ParseCase{"U USB\\VID_046D&PID_C077\\5&2a4b6c8d&0&1", Kind::Restart, "USB\\VID_046D&PID_C077\\5&2a4b6c8d&0&1"},
        ParseCase{"u   USB\\ROOT_HUB30\\4&2e8b5a3c&0&0  ", Kind::Restart, "USB\\ROOT_HUB30\\4&2e8b5a3c&0&0"},
        // Everything else.
        ParseCase{"", Kind::Invalid, "no command; " USAGE},
        ParseCase{" \t ", Kind::Invalid, "no command; " USAGE},  // blanks only
        ParseCase{"x lentrix.inf", Kind::Invalid, "unknown command \"x\"; " USAGE},
        ParseCase{"install lentrix.inf", Kind::Invalid, "unknown command \"install\"; " USAGE},
        ParseCase{"UUSB\\VID_046D&PID_C077\\1", Kind::Invalid,
                  "unknown command \"UUSB\\VID_046D&PID_C077\\1\"; " USAGE},
        ParseCase{"e", Kind::Invalid, "the command e needs the action install and an INF file name; " USAGE},
        ParseCase{"e open lentrix.inf", Kind::Invalid, "unknown action \"open\" after the command e (only install)"},
        ParseCase{"e install", Kind::Invalid, "the command e install needs an INF file name"},
        ParseCase{"e install \"\"", Kind::Invalid, "the command e install needs an INF file name"},
        ParseCase{"e install \"C:\\Program Files\\lentrix.inf", Kind::Invalid,
                  "the INF file name \"C:\\Program Files\\lentrix.inf has no closing quote"},
        ParseCase{"e install \"a.inf\" b.inf", Kind::Invalid, "unexpected text after the quoted INF file name: b.inf"},
        ParseCase{"U", Kind::Invalid, "the command U needs a device instance ID"},
        ParseCase{"U  \t", Kind::Invalid, "the command U needs a device instance ID"}));

struct FailureCase {
    const char* line;
    DWORD exitCode;
    // The whole text of the box, compared exactly. It begins with a capital where the parser's
    // reason begins small: "no command; ..." is expected here as "No command; ...".
    const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// HelperPc is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Failure : public HelperPc, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, ReportsOneSentenceInABoxExitsNonZeroAndDoesNothing)
{
    const FailureCase& c = GetParam();
    // The fixture starts out as a 32-bit process under WOW64, so this has to come before the
    // helper runs.
    As64BitProcess();
    EXPECT_EQ(RunHelper(c.line), c.exitCode);
    // ASSERT, since the lines below index the first box and would read past the end of an empty
    // list.
    ASSERT_EQ(Boxes().size(), 1u) << "no standard error: the reason goes to a message box";
    EXPECT_EQ(Boxes()[0].text, c.reason);
    EXPECT_EQ(Boxes()[0].caption, "LENTRIX Helper (KW64.EXE)");
    EXPECT_EQ(Boxes()[0].owner, nullptr);
    EXPECT_EQ(Boxes()[0].style, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    EXPECT_EQ(Boxes()[0].text.find_first_of("\r\n"), std::string::npos);
    // From here on the test checks that nothing was done: no service, no class installer call, no
    // installation by the shell, no handle left open.
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 0u);
    // The list need not be empty; only an Install entry fails the test.
    for (const auto& call : ShellCalls()) EXPECT_NE(call.action, sim::ShellCall::Action::Install) << *call.file;
    EXPECT_EQ(sim::machine().OpenHandles(), 0u) << sim::machine().DescribeOpenHandles();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Failure,
    ::testing::Values(
        FailureCase{"", ERROR_BAD_ARGUMENTS, "No command; " USAGE},
        FailureCase{"e install", ERROR_BAD_ARGUMENTS, "The command e install needs an INF file name"},
        FailureCase{"U", ERROR_BAD_ARGUMENTS, "The command U needs a device instance ID"},
        FailureCase{
            "e install missing.inf", ERROR_FILE_NOT_FOUND,
            "The INF file C:\\Program Files\\LENTRIX\\missing.inf cannot be opened (error 2: The system cannot find "
            "the file specified)"},
        // Only the INF files beside the helper: never one of another folder, a folder, another
        // file of its own folder or a stream of one, whatever the shell would make of it.
        FailureCase{"e install C:\\nowhere\\lentrix.inf", ERROR_BAD_ARGUMENTS,
                    "Only the INF files beside KW64.EXE (in C:\\Program Files\\LENTRIX) are installed, not "
                    "C:\\nowhere\\lentrix.inf"},
        FailureCase{"e install ..\\LENTRIX\\..\\lentrix.inf", ERROR_BAD_ARGUMENTS,
                    "Only the INF files beside KW64.EXE (in C:\\Program Files\\LENTRIX) are installed, not "
                    "C:\\Program Files\\lentrix.inf"},
        FailureCase{"e install \"drivers\\lentrix.inf\"", ERROR_BAD_ARGUMENTS,
                    "Only the INF files beside KW64.EXE (in C:\\Program Files\\LENTRIX) are installed, not "
                    "C:\\Program Files\\LENTRIX\\drivers\\lentrix.inf"},
        FailureCase{"e install \"C:\\Program Files\"", ERROR_BAD_ARGUMENTS,
                    "Only INF files are installed, not C:\\Program Files"},
        FailureCase{"e install lentrix.sys", ERROR_BAD_ARGUMENTS,
                    "Only INF files are installed, not C:\\Program Files\\LENTRIX\\lentrix.sys"},
        FailureCase{"e install setup.exe", ERROR_BAD_ARGUMENTS,
                    "Only INF files are installed, not C:\\Program Files\\LENTRIX\\setup.exe"},
        FailureCase{"e install setup.exe:lentrix.inf", ERROR_BAD_ARGUMENTS,
                    "Only INF files are installed, not C:\\Program Files\\LENTRIX\\setup.exe:lentrix.inf"},
        FailureCase{"e install .inf", ERROR_BAD_ARGUMENTS,
                    "Only INF files are installed, not C:\\Program Files\\LENTRIX\\.inf"},
        FailureCase{"U USB\\VID_FFFF&PID_FFFF\\0", ERROR_NO_SUCH_DEVINST,
                    "No device has the instance ID USB\\VID_FFFF&PID_FFFF\\0 (error 0xE000020B)"}));

// Started by the shell, the helper's own folder is where its file lies, whatever folder the
// caller's current directory is: an INF file there is someone else's.
TEST_F(HelperPc, StartedFromAnotherFolderItInstallsNoneOfItsInfFiles)
{
    AddTextFile("C:\\attack\\lentrix.inf", InfText("lentrix.inf"));
    Files().currentDirectory = "C:\\attack";
    const std::string helper = std::string(kPackage) + "\\KW64.EXE";
    for (const char* inf : {"lentrix.inf", "C:\\attack\\lentrix.inf"}) {
        ShellCalls().clear();
        os::ShellExecuteA(nullptr, nullptr, helper.c_str(), (std::string("e install ") + inf).c_str(), nullptr, SW_SHOW);
        ASSERT_EQ(ShellCalls().size(), 1u) << inf << ": no install";
        EXPECT_TRUE(ShellCalls()[0].ran);
        EXPECT_EQ(ShellCalls()[0].exitCode, ERROR_BAD_ARGUMENTS) << inf;
    }
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0].text, "Only the INF files beside KW64.EXE (in C:\\Program Files\\LENTRIX) are installed, not "
                               "C:\\attack\\lentrix.inf");
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
}

// In a folder whose name the code page cannot hold, no ANSI name names the helper's folder: its
// best-fit twin, which anybody may make, holds the INF file that would be installed.
TEST_F(HelperPc, InAFolderOutsideTheCodePageItInstallsNothing)
{
    StagePackage("C:\\Omega");
    Files().currentDirectory = "C:\\Omega";
    Files().modulePath = u"C:\\\u03A9mega\\KW64.EXE";
    As64BitProcess();
    sim::machine().Part<sim::StandardHandles>().Redirect(STD_ERROR_HANDLE);
    EXPECT_EQ(RunHelper("e install C:\\Omega\\lentrix.inf"), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(sim::machine().Part<sim::StandardHandles>().Written(STD_ERROR_HANDLE),
              "KW64: the name of KW64.EXE's folder has characters this system's code page cannot hold; move the package "
              "to a folder whose name has only the system's own characters (error 1113: No mapping for the Unicode "
              "character exists in the target multi-byte code page)\r\n");
    EXPECT_TRUE(ShellCalls().empty());
    EXPECT_EQ(Services().Find("lentrix"), nullptr);
}

// The device tree knows this ID, unlike the one in the last row of the table above. Both exit with
// ERROR_NO_SUCH_DEVINST, so only the text tells the two cases apart.
TEST_F(HelperPc, ADeviceThatIsNotPresentIsNotRestarted)
{
    As64BitProcess();
    Tree().Add("USB\\VID_1234&PID_5678\\UNPLUGGED", 0, false);
    EXPECT_EQ(RunHelper("U USB\\VID_1234&PID_5678\\UNPLUGGED"), ERROR_NO_SUCH_DEVINST);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The device USB\\VID_1234&PID_5678\\UNPLUGGED is not present (error 0xE000020B)");
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 0u);
}

TEST_F(HelperPc, WithAStandardErrorTheReasonGoesThereAndNoBoxWaits)
{
    auto& handles = sim::machine().Part<sim::StandardHandles>();
    handles.Redirect(STD_ERROR_HANDLE);
    EXPECT_EQ(RunHelper("e install missing.inf"), ERROR_FILE_NOT_FOUND);
    // On standard error the reason keeps its small first letter, follows the prefix "KW64: " and
    // ends in a line break, none of which the box text has.
    EXPECT_EQ(handles.Written(STD_ERROR_HANDLE),
              "KW64: the INF file C:\\Program Files\\LENTRIX\\missing.inf cannot be opened (error 2: The system cannot "
              "find the file specified)\r\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(HelperPc, AStandardErrorThatCannotBeWrittenFallsBackToTheBox)
{
    sim::machine().Part<sim::StandardHandles>().Redirect(STD_ERROR_HANDLE);
    const DWORD pipeClosing = 232;
    // Fails the first WriteFile call, the one that would carry the reason to the redirected
    // handle.
    sim::machine().FailCall("WriteFile", 1, pipeClosing);
    // The exit code is still that of the bad command line, not the 232 from the failed write.
    EXPECT_EQ(RunHelper("U"), ERROR_BAD_ARGUMENTS);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "The command U needs a device instance ID");
}

}  // namespace

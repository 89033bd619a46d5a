// Which files "Install Service" and "Restart" hand to the shell: the package's own, beside the
// program's module, by the exact name of that folder. A current directory elsewhere that holds a
// KW64.EXE and INF files of its own changes nothing; a folder whose name does not survive the
// ANSI code page (a best-fit twin of it may lie beside it) hands nothing over and says why.
#include "tests/commands/fixture.h"

#include <ostream>

namespace {

const char* const kDecoys = "C:\\attack";
const char* const kFolderNameMessage =
    "The name of setup.exe's folder has characters that this system's code page cannot hold, so KW64.EXE and the INF "
    "files beside setup.exe cannot be named exactly: nothing was started.\r\n"
    "Move the package to a folder whose name has only the system's own characters (C:\\lentrix, for example) and start "
    "setup.exe from there.";

bool InFolder(const std::string& path, const std::string& folder)
{
    return UpperAscii(path.substr(0, folder.size() + 1)) == UpperAscii(folder + "\\") &&
           path.find('\\', folder.size() + 1) == std::string::npos;
}

// A KW64.EXE and INF files of another party's: the helper's copy is a registered program (it runs
// in-process) and the INF files name a service of their own.
void StageDecoys(const std::string& folder)
{
    HelperPc::Files().AddVersionedFile(folder + "\\KW64.EXE", sim::SimpleVersion("6.6.6.6"));
    std::string inf = HelperPc::InfText("lentrix.inf");
    const std::string service = "AddService  = lentrix,";
    for (size_t at; (at = inf.find(service)) != std::string::npos;) inf.replace(at, service.size(), "AddService  = planted,");
    for (const char* name : {"lentrix.inf", "lentrix_as.inf", "lentrixU.inf"}) HelperPc::AddTextFile(folder + "\\" + name, inf);
}

struct StartCase {
    const char* name;
    bool is64Bit;
    DWORD major, minor;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartedElsewhere : public CommandTest, public ::testing::WithParamInterface<StartCase> {};

// A shortcut's "Start in" or a prompt opened in another folder: the current directory holds
// decoys, and still every file the shell gets, and every file it acts on, is the package's.
TEST_P(StartedElsewhere, InstallAndRestartRunThePackagesOwnFilesOnly)
{
    RunOn(GetParam().is64Bit, GetParam().major, GetParam().minor);
    StageDecoys(kDecoys);
    Files().currentDirectory = kDecoys;
    TfrmSetup& frm = Open();
    Select(frm, kMouse);
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    headless::Advance(2000);
    ASSERT_FALSE(ShellCalls().empty());
    for (const sim::ShellCall& call : ShellCalls()) {
        EXPECT_TRUE(InFolder(call.target, kPackage)) << call.target;
        if (call.parameters && call.parameters->compare(0, 10, "e install ") == 0) {
            EXPECT_NE(call.parameters->find(kPackage), std::string::npos) << *call.parameters;
        }
    }
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("planted"), nullptr);
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix") != nullptr, GetParam().is64Bit)
        << "the package's INF file holds 64-bit sections only";
    EXPECT_TRUE(Boxes().empty()) << "the restart was heard: no time-out";
}

INSTANTIATE_TEST_SUITE_P(Systems, StartedElsewhere,
                         ::testing::Values(StartCase{"Windows10x64", true, 10, 0}, StartCase{"Windows7x86", false, 6, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FolderCase {
    const char* name;
    std::u16string module;  // where setup.exe lies, as the module's wide path names it
    const char* files;      // the ANSI folder that holds a package: the same folder, or its best-fit twin
    bool exact;             // the folder's name survives the code page
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderNames : public CommandTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderNames, HandOverExactlyThatFolderOrNothingWithTheReason)
{
    const FolderCase& c = GetParam();
    StageIn(c.files);
    Files().modulePath = c.module;
    TfrmSetup& frm = Open();
    Select(frm, kMouse);
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    if (c.exact) {
        ASSERT_EQ(ShellCalls().size(), 2u) << "the helper and its own shell call";
        EXPECT_EQ(ShellCalls()[0].file, std::string(c.files) + "\\KW64.EXE");
        EXPECT_EQ(ShellCalls()[1].target, std::string(c.files) + "\\lentrix_as.inf");
        EXPECT_NE(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr);
        EXPECT_TRUE(Boxes().empty());
        return;
    }
    EXPECT_TRUE(ShellCalls().empty()) << "the twin's helper: " << ShellCalls()[0].target;
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, kFolderNameMessage);
    EXPECT_EQ(Boxes()[0].caption, " Warning !!!");
    EXPECT_EQ(Boxes()[0].style, kWarningNote);
    EXPECT_EQ(Boxes()[0].owner, frm.Handle());
    // Restart says the same, and nothing restarts the device: the time-out follows.
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    EXPECT_TRUE(ShellCalls().empty());
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, kFolderNameMessage);
    headless::Advance(10000);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[2].caption, " Error!!!");
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    , FolderNames,
    ::testing::Values(
        FolderCase{"Ascii", u"C:\\lentrix\\setup.exe", "C:\\lentrix", true},
        FolderCase{"LettersOfTheCodePage", u"C:\\Caf\u00E9 lentrix\\setup.exe", "C:\\Caf\xE9 lentrix", true},
        FolderCase{"GreekBesideItsBestFitTwin", u"C:\\\u03A9mega\\setup.exe", "C:\\Omega", false},
        FolderCase{"FullwidthBesideItsBestFitTwin", u"C:\\\uFF4Centrix\\setup.exe", "C:\\lentrix", false},
        FolderCase{"OutsideTheCodePage", u"C:\\\u4E2D\u6587\\setup.exe", "C:\\lentrix", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own path cannot be read: no file is named at all, not even a bare one the shell
// would search for.
TEST_F(CommandTest, WithoutTheProgramsPathNothingIsHandedOver)
{
    TfrmSetup& frm = Open();
    sim::machine().FailCall("GetModuleFileNameW", 0, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    EXPECT_TRUE(ShellCalls().empty());
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace

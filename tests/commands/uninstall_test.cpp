// "UnInstall Service" while devices still name the filter: the window asks first, names them, and
// on Yes takes the filter off each (their other filters kept), restarts the present ones and only
// then hands lentrixU.inf over; on No nothing starts. KW64.EXE keeps the same guard for itself.
#include "tests/commands/fixture.h"

#include <ostream>

namespace {

const char* const kQuestionHead =
    "The LENTRIX filter is still on these devices, which will not start once the filter driver service is "
    "uninstalled:\r\n";
const char* const kQuestionTail = "\r\nTake the filter off them, restart them and uninstall the service?";

const std::string kUninstallInf = std::string(kPackage) + "\\lentrixU.inf";
const std::string kHelper = std::string(kPackage) + "\\KW64.EXE";

struct UninstallCase {
    const char* name;
    bool is64Bit;
    int answer;
};

void PrintTo(const UninstallCase& c, std::ostream* os) { *os << c.name; }

class GuardedUninstall : public CommandTest, public ::testing::WithParamInterface<UninstallCase> {
protected:
    void SetUp() override
    {
        CommandTest::SetUp();
        RunOn(GetParam().is64Bit, 10, 0);
        InstallFilterService();
        // The mouse alone with the filter, the composite device sharing its list with two others,
        // the game pad's filter left behind while it is unplugged.
        SetLowerFilters(kMouse, {"lentrix"});
        SetLowerFilters(kComposite, {"abc", "lentrix", "xyz"});
        SetLowerFilters(kGamePad, {"LENTRIX"});
        Node(kGamePad).present = false;
    }
    // Right-button release into uninstall mode, then the click.
    void Uninstall(TfrmSetup& frm)
    {
        ASSERT_TRUE(headless::MouseUp(*frm.btnInstall, mbRight, 5, 5));
        Answer({GetParam().answer});
        ASSERT_TRUE(headless::Click(*frm.btnInstall));
    }
};

TEST_P(GuardedUninstall, AsksNamingTheDevicesAndYesTakesTheFilterOffBeforeTheUninstall)
{
    TfrmSetup& frm = Open();
    sim::machine().ResetCalls();
    Uninstall(frm);

    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, std::string(kQuestionHead) +
                                   "USB Input Device\r\nUSB Input Device\r\nUSB Composite Device\r\n" + kQuestionTail);
    EXPECT_EQ(Boxes()[0].caption, " Warning !!!");
    EXPECT_EQ(Boxes()[0].style, kWarningQuestion) << "No is the default";
    EXPECT_EQ(Boxes()[0].owner, frm.Handle());

    if (GetParam().answer == IDNO) {
        EXPECT_TRUE(ShellCalls().empty()) << "nothing started";
        EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 0u);
        EXPECT_EQ(LowerFilters(kMouse), (std::vector<std::string>{"lentrix"}));
        EXPECT_EQ(LowerFilters(kComposite), (std::vector<std::string>{"abc", "lentrix", "xyz"}));
        EXPECT_NE(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr);
        return;
    }
    EXPECT_EQ(LowerFilterBytes(kMouse), std::nullopt) << "the list's only entry: the property goes";
    EXPECT_EQ(LowerFilters(kComposite), (std::vector<std::string>{"abc", "xyz"}));
    EXPECT_EQ(LowerFilterBytes(kGamePad), std::nullopt) << "an unplugged device too";
    EXPECT_EQ(sim::machine().Calls("SetupDiCallClassInstaller"), 2u) << "the two present devices restarted";
    if (GetParam().is64Bit) {
        // The helper does all three in its one process, so that the uninstall follows the restarts.
        ASSERT_EQ(ShellCalls().size(), 2u);
        EXPECT_EQ(ShellCalls()[0].file, kHelper);
        EXPECT_EQ(ShellCalls()[0].parameters, "e install --take-filters-off \"" + kUninstallInf + "\"");
        EXPECT_EQ(ShellCalls()[0].exitCode, 0u);
        EXPECT_EQ(ShellCalls()[1].target, kUninstallInf);
        EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr) << "uninstalled";
    } else {
        ASSERT_EQ(ShellCalls().size(), 1u);
        EXPECT_EQ(ShellCalls()[0].verb, std::string("install"));
        EXPECT_EQ(ShellCalls()[0].file, kUninstallInf);
    }
    EXPECT_EQ(ShellCalls().back().action, sim::ShellCall::Action::Install);
    // The restarted devices came back without the filter (the mouse with no other: it runs).
    for (const char* device : {kMouse, kComposite}) EXPECT_FALSE(sim::FilterAttached(Node(device).devInst)) << device;
    EXPECT_EQ(Node(kMouse).problem, 0u);
    headless::Advance(1000);
    EXPECT_EQ(Boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, GuardedUninstall,
                         ::testing::Values(UninstallCase{"Windows10x64Yes", true, IDYES},
                                           UninstallCase{"Windows10x64No", true, IDNO},
                                           UninstallCase{"Windows10x86Yes", false, IDYES},
                                           UninstallCase{"Windows10x86No", false, IDNO}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no device naming the filter, the uninstall goes as it always did: no question.
TEST_F(CommandTest, AnUninstallWithoutFilteredDevicesAsksNothing)
{
    InstallFilterService();
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::MouseUp(*frm.btnInstall, mbRight, 5, 5));
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_FALSE(ShellCalls().empty());
    EXPECT_EQ(ShellCalls()[0].parameters, "e install \"" + kUninstallInf + "\"");
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr);
}

// A device the filter runs in: the stack is rebuilt without it before the service is removed.
TEST_F(CommandTest, TheUninstallFollowsTheRestartOfADeviceTheFilterRunsIn)
{
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    ASSERT_TRUE(headless::Click(*frm.cbFilter));
    ASSERT_TRUE(headless::Click(*frm.btnApply));
    headless::Advance(1000);
    ASSERT_TRUE(sim::FilterAttached(Node(kMouse).devInst));
    ASSERT_TRUE(headless::MouseUp(*frm.btnInstall, mbRight, 5, 5));
    Answer({IDYES});
    ASSERT_TRUE(headless::Click(*frm.btnInstall));
    EXPECT_FALSE(sim::FilterAttached(Node(kMouse).devInst));
    EXPECT_EQ(sim::machine().Part<sim::Services>().Find("lentrix"), nullptr);
    headless::Advance(1000);
    EXPECT_EQ(RowTexts(*frm.dgDevices, frm.dgDevices->Row())[1], "No");
    EXPECT_EQ(RowTexts(*frm.dgDevices, frm.dgDevices->Row())[3], "10") << "the device's own interval again";
}

// More than ten devices: ten names, then how many more.
TEST_F(CommandTest, TheQuestionNamesTenDevicesAndCountsTheRest)
{
    std::string devices;
    for (int port = 1; port <= 12; ++port)
        devices += std::string(port > 1 ? "," : "") + R"({ "port": )" + std::to_string(port) +
                   R"(, "vid": "1209", "pid": ")" + std::to_string(1000 + port) +
                   R"(", "lowerFilters": [ "lentrix" ], "description": "Pad )" + std::to_string(port) +
                   R"(", "functions": [ { "kind": "game" } ] })";
    sim::LoadProfileText(R"({ "devices": { "controllers": [ { "rootHub": { "ports": 12, "devices": [ )" + devices +
                         " ] } } ] } }");
    StageIn(kPackage);
    std::unique_ptr<TDeviceList> holders = TDeviceList::FilterHolders();
    ASSERT_EQ(holders->Count(), 12);
    std::vector<std::string> expected;
    for (int port = 1; port <= 10; ++port) expected.push_back("Pad " + std::to_string(port));
    expected.push_back("and 2 more");
    EXPECT_EQ(DeviceNamesOf(*holders), expected);
}

}  // namespace

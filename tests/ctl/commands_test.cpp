// lentrixctl's commands on the default simulated PC: what they print, the window's checks as
// refusals that --yes answers, the restart and its way back, the service through the package's INF
// files, and administrator rights.
#include "tests/ctl/fixture.h"

#include "setup/Checks.h"
#include "setup/LibHelper.h"
#include "sim/pnp/pnp.h"

namespace {

using nlohmann::json;

// A text with CR LF line ends as the program prints it.
std::string Plain(const std::string& text)
{
    std::string plain;
    for (char c : text)
        if (c != '\r') plain += c;
    return plain;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(CtlPc, ListJsonHasEveryFactOfTheGridsRowsAndParsesBack)
{
    Must({"install"});
    Must({"filter", "on", kMouseId});
    Must({"rate", "1000", kMouseId});
    json rows = Devices();
    ASSERT_EQ(rows.size(), 8u);
    const json* mouse = nullptr;
    for (const auto& row : rows)
        if (row["instanceId"] == kMouseId) mouse = &row;
    ASSERT_NE(mouse, nullptr) << rows.dump(2);
    EXPECT_EQ(*mouse, json::parse(R"json({"instanceId": "USB\\VID_046D&PID_C077\\5&fd40201&0&1",
        "name": "USB Input Device", "filter": true, "rate": "1000", "rateIndex": 1, "bInterval": "10",
        "bIntervalMin": 10, "bIntervalMax": 10, "children": "HID-compliant mouse",
        "controller": "Intel(R) USB 3.1 eXtensible Host Controller - 1.10 (Microsoft)", "problem": false,
        "interruptPipes": true, "vidPid": "046D:C077"})json"));
    for (const auto& row : rows) {
        if (row["instanceId"].get<std::string>().rfind(kProblem, 0) == 0) {
            EXPECT_TRUE(row["problem"]) << row;
        }
        if (row["instanceId"].get<std::string>().rfind(kHub, 0) == 0) {
            EXPECT_EQ(row["vidPid"], "05E3:0608");
        }
    }
}

// The platform's ANSI names become UTF-8 in JSON, whatever the code page gave them.
TEST_F(CtlPc, ListJsonCarriesAnsiNamesAsUtf8)
{
    Tree().SetProperty(Node(kMouse), SPDRP_FRIENDLYNAME, sim::StringValue("Maus f\xFCr Spiele \xAE"));
    json rows = json::parse(Must({"list", "--json"}));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["instanceId"], kMouseId);
    EXPECT_EQ(rows[0]["name"], "USB Input Device - Maus f\xC3\xBCr Spiele \xC2\xAE") << rows.dump();
}

struct IdsCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> ids;  // prefixes, in order
};

class Ids : public CtlPc, public ::testing::WithParamInterface<IdsCase> {};

TEST_P(Ids, ListTheRowsOfTheCategoryAndVidPid)
{
    std::vector<std::string> args = {"ids"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    std::string expected;
    for (const auto& prefix : GetParam().ids) expected += Id(prefix) + "\n";
    EXPECT_EQ(Must(args), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ids,
    ::testing::Values(IdsCase{"Mice", {}, {kMouse, kComposite}},
                      IdsCase{"MatchInAll", {"--category", "All", "--match", "046d:c077"}, {kMouse}},
                      IdsCase{"MatchIsOneOfTheCategory", {"--match", "046D:C52B"}, {kComposite}},
                      IdsCase{"MatchNothing", {"--match", "FFFF:0001", "--category", "All"}, {}},
                      IdsCase{"MatchAGamePadAmongMice", {"--match", "054C:09CC"}, {}}),
    [](const ::testing::TestParamInfo<IdsCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* message;  // the first line on standard error
};

class Refused : public CtlPc, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refused, WithOneLineAndTheExitCodeChangingNothing)
{
    Must({"install"});
    sim::machine().ResetCalls();
    Ran ran = Run(GetParam().args);
    EXPECT_EQ(ran.exit, GetParam().exit) << ran.err;
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), GetParam().message);
    EXPECT_EQ(ran.out, "");
    EXPECT_FALSE(ran.changed);
    EXPECT_EQ(Writes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(
        RefusalCase{"UnknownId", {"filter", "on", kMouseId, "USB\\NOPE\\1"}, 1,
                    "lentrixctl: no USB device with the instance ID \"USB\\NOPE\\1\" (see `lentrixctl ids --category All`)"},
        RefusalCase{"RateTheSpeedHasNoRowFor", {"rate", "8000", kMouseId}, 1,
                    "lentrixctl: \"8000\" is no rate of USB\\VID_046D&PID_C077\\5&fd40201&0&1: use a row 0 to 6, or one "
                    "of Default, 1000, 500, 250, 125, 62, 31"},
        RefusalCase{"RowBeyondTheTable", {"rate", "7", kMouseId}, 1,
                    "lentrixctl: \"7\" is no rate of USB\\VID_046D&PID_C077\\5&fd40201&0&1: use a row 0 to 6, or one of "
                    "Default, 1000, 500, 250, 125, 62, 31"},
        RefusalCase{"UnknownCategory", {"ids", "--category", "Printers"}, 1,
                    "lentrixctl: unknown category \"Printers\" (use 0 to 8 or a label; see `lentrixctl categories`)"},
        RefusalCase{"BadMatch", {"ids", "--match", "046D-C077"}, 1,
                    "lentrixctl: --match takes a VID:PID of four hexadecimal digits each, such as 046D:C077, not "
                    "\"046D-C077\""},
        RefusalCase{"InstalledAlready", {"install"}, 1, "lentrixctl: the lentrix service is installed already"},
        RefusalCase{"ImportOfNoFile", {"import", "/nonexistent/settings.json"}, 1,
                    "lentrixctl: cannot read /nonexistent/settings.json"},
        RefusalCase{"UnknownCommand", {"frobnicate"}, 2, "lentrixctl: unknown command \"frobnicate\""},
        RefusalCase{"FilterWithoutDevice", {"filter", "on"}, 2, "lentrixctl: filter on|off ID... [--yes]"},
        RefusalCase{"UnknownOption", {"restart", kMouseId, "--force"}, 2,
                    "lentrixctl: restart does not know the option --force"},
        RefusalCase{"OptionWithoutValue", {"list", "--category"}, 2, "lentrixctl: list: --category needs a value"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(CtlPc, UninstallWithoutTheServiceIsRefused)
{
    Ran ran = Run({"uninstall"});
    EXPECT_EQ(ran.exit, ctl::ExitFailed);
    EXPECT_EQ(ran.err, "lentrixctl: the lentrix service is not installed\n");
    EXPECT_EQ(Writes(), 0u);
}

// The window's questions, word for word, each one a refusal: the first that a device's checks
// meet stops them, and a refusal for one device changes none.
TEST_F(CtlPc, EachQuestionOfTheChecksRefusesUnlessYesAnswersIt)
{
    Ran ran = Run({"filter", "on", kMouseId});
    EXPECT_EQ(ran.exit, ctl::ExitQuestion);
    EXPECT_EQ(ran.err, std::string("lentrixctl: ") + kMouseId +
                           ": Filter driver service (lentrix) is disabled or not installed, continue Setup?\n"
                           "Hint: Don't forget to [Install Service] one time before anything else.\n"
                           "lentrixctl: nothing was changed: the question above needs an answer (--yes answers Yes)\n");
    EXPECT_FALSE(LowerFilters(kMouse));

    Must({"install"});
    sim::machine().ResetCalls();
    ran = Run({"filter", "on", kMouseId, Id(kProblem), Id(kStorage)});
    EXPECT_EQ(ran.exit, ctl::ExitQuestion);
    EXPECT_EQ(ran.err,
              "lentrixctl: " + Id(kProblem) +
                  ": It is not good idea to set up filter for device with problem, continue Setup?\n"
                  "lentrixctl: " + Id(kStorage) +
                  ": Filter driver is probably useless for this device (without Interrupt Pipes), continue Setup?\n"
                  "lentrixctl: nothing was changed: the questions above need an answer (--yes answers Yes)\n");
    EXPECT_EQ(Writes(), 0u);
    EXPECT_FALSE(LowerFilters(kMouse)) << "the mouse, whose checks passed, waits for the others";

    ran = Run({"filter", "on", kMouseId, Id(kProblem), Id(kStorage), "--yes"});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran.out, "filter on: " + std::string(kMouseId) + "\nfilter on: " + Id(kProblem) +
                           "\nfilter on: " + Id(kStorage) + "\n");
    EXPECT_NE(ran.err.find("with problem, continue Setup?\n--yes answered Yes\n"), std::string::npos) << ran.err;
    for (const char* device : {kMouse, kProblem, kStorage})
        EXPECT_EQ(LowerFilters(device), std::vector<std::string>{"lentrix"});

    ran = Run({"filter", "off", Id(kProblem)});
    EXPECT_EQ(ran.exit, 0) << "taking the filter off asks nothing";
    EXPECT_FALSE(LowerFilters(kProblem));
}

TEST_F(CtlPc, AFailedTestLoadNotesItsErrorThenAsks)
{
    InstallFilterService(SERVICE_DEMAND_START, ERROR_INVALID_IMAGE_HASH);
    Ran ran = Run({"filter", "on", kMouseId});
    EXPECT_EQ(ran.exit, ctl::ExitQuestion);
    EXPECT_EQ(ran.err.find("lentrixctl: note: You have to use LENTRIX.SYS with valid public signature or setup Test "
                           "Mode on this system.\nlentrixctl: " + std::string(kMouseId) +
                           ": Error trying to test loading of filter service: 577\n\""),
              0u)
        << ran.err;
}

struct RateCase {
    const char* name;
    const char* device;
    const char* rate;
    DWORD stored;
    const char* printed;
};

class Rates : public CtlPc, public ::testing::WithParamInterface<RateCase> {};

TEST_P(Rates, AreTheRateBoxsLabelsForTheSpeedOrItsRows)
{
    const RateCase& c = GetParam();
    EXPECT_EQ(Must({"rate", c.rate, Id(c.device)}), "rate " + std::string(c.printed) + ": " + Id(c.device) + "\n");
    auto value = RateValue(c.device);
    if (c.stored == 0) {
        EXPECT_FALSE(value);
    } else {
        ASSERT_TRUE(value);
        EXPECT_EQ(value->data, sim::DwordValue(c.stored).data);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Rates,
                         ::testing::Values(RateCase{"FullSpeed1000", kMouse, "1000", 1, "1000"},
                                           RateCase{"FullSpeed62", kMouse, "62", 16, "62"},
                                           RateCase{"FullSpeedRow3", kMouse, "3", 4, "250"},
                                           RateCase{"FullSpeedDefault", kMouse, "default", 0, "Default"},
                                           RateCase{"HighSpeed8000", kGamePad, "8000", 1, "8000"},
                                           RateCase{"HighSpeed1000", kGamePad, "1000", 4, "1000"}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST_F(CtlPc, OverclockingALowSpeedDeviceAsksOnce)
{
    std::string keyboard = Id(kLowSpeedKeyboard);
    Ran ran = Run({"rate", "1000", keyboard, kMouseId});
    EXPECT_EQ(ran.exit, ctl::ExitQuestion);
    EXPECT_EQ(ran.err.find("lentrixctl: " + keyboard + ": " + std::string(OverclockingQuestion).substr(0, 55) + "\nNotes:\n"), 0u)
        << ran.err;
    EXPECT_FALSE(RateValue(kLowSpeedKeyboard));
    EXPECT_FALSE(RateValue(kMouse)) << "the mouse waits for the keyboard's answer";
    EXPECT_EQ(Must({"rate", "1000", keyboard, kMouseId, "--yes"}),
              "rate 1000: " + keyboard + "\nrate 1000: " + kMouseId + "\n");
    EXPECT_EQ(Must({"rate", "500", keyboard}), "rate 500: " + keyboard + "\n") << "between the marked rows, no question";
}

TEST_F(CtlPc, RestartLetsTheDriverRewriteTheInterval)
{
    Must({"install"});
    Must({"filter", "on", kMouseId});
    Must({"rate", "1000", kMouseId});
    EXPECT_EQ(Must({"restart", kMouseId, kMouseId}), "restarted: " + std::string(kMouseId) + "\n");
    EXPECT_TRUE(sim::FilterAttached(Node(kMouse).devInst));
    EXPECT_EQ(Devices()[0]["bInterval"], "1");
}

// The window's way back for a device that did not start with the filter on it: its question, and
// --yes takes the filter off and restarts the device again.
TEST_F(CtlPc, ADeviceThatDidNotStartWithTheFilterIsNamedAndYesGivesItBack)
{
    Must({"filter", "on", kMouseId, "--yes"});
    Ran ran = Run({"restart", kMouseId});
    EXPECT_EQ(ran.exit, ctl::ExitDidNotStart);
    EXPECT_TRUE(ran.changed);
    EXPECT_EQ(ran.out, "restarted: " + std::string(kMouseId) + "\n");
    EXPECT_EQ(ran.err, "lentrixctl: " + std::string(kMouseId) + ": " + Plain(FilterOffQuestion("USB Input Device")) +
                           "\nlentrixctl: restart --yes answers Yes: it takes the filter off and restarts the device "
                           "again\n");
    EXPECT_TRUE(Node(kMouse).problem != 0);

    ran = Run({"restart", kMouseId, "--yes"});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran.out, "restarted: " + std::string(kMouseId) + "\nfilter off: " + kMouseId + "\nrestarted: " +
                           kMouseId + "\n");
    EXPECT_EQ(Node(kMouse).problem, 0u);
    EXPECT_FALSE(LowerFilters(kMouse));
}

TEST_F(CtlPc, ReportIsTheWindowsCopyIdsTextForA64BitProgram)
{
    std::string report = Must({"report", "usb\\vid_046d&pid_c077\\5&fd40201&0&1"});
    EXPECT_EQ(report.find("Device:\r\n\"" + std::string(kMouseId) + "\"\r\n"), 0u);
    EXPECT_TRUE(EndsWith(report, "\r\n\r\nOS: NT x64 (amd64) v10.0\r\n")) << report;
    sim::machine().Part<sim::OsVersion>().is64Bit = false;
    program.is64Bit = false;
    sim::machine().Part<sim::FileSystem>().process32Bit = true;
    report = Must({"report", kMouseId});
    EXPECT_TRUE(EndsWith(report, "\r\n\r\nOS: NT x86 (i386) v10.0\r\n")) << report;
}

struct InstallCase {
    const char* name;
    DWORD major, minor;
    const char* inf;
};

class Installs : public CtlPc, public ::testing::WithParamInterface<InstallCase> {};

// The INF file the window would pick, beside the program, never one of the current directory.
TEST_P(Installs, ThePackagesInfBesideTheProgramAndWaitForIt)
{
    auto& version = sim::machine().Part<sim::OsVersion>();
    version.ntMajor = GetParam().major;
    version.ntMinor = GetParam().minor;
    sim::machine().Part<sim::FileSystem>().currentDirectory = "C:\\Users\\Public";
    sim::FileEntry other;
    other.format = sim::FileEntry::Format::Data;
    sim::machine().Part<sim::FileSystem>().AddFile(std::string("C:\\Users\\Public\\") + GetParam().inf, other);

    EXPECT_EQ(Must({"install"}), "installed the lentrix service\n");
    auto& calls = sim::machine().Part<sim::Shell>().calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, std::string("C:\\lentrix\\") + GetParam().inf);
    EXPECT_TRUE(calls[0].caller64Bit);
    EXPECT_EQ(calls[0].installError, 0u);
    EXPECT_TRUE(IsServiceEnabled("lentrix")) << "there when the command returns";

    EXPECT_EQ(Must({"uninstall"}), "uninstalled the lentrix service\n");
    EXPECT_EQ(calls.back().target, "C:\\lentrix\\lentrixU.inf");
    EXPECT_FALSE(GetServiceConfig("lentrix"));
}

INSTANTIATE_TEST_SUITE_P(Table, Installs,
                         ::testing::Values(InstallCase{"Windows10", 10, 0, "lentrix_as.inf"},
                                           InstallCase{"Windows81", 6, 3, "lentrix_as.inf"},
                                           InstallCase{"Windows8", 6, 2, "lentrix.inf"},
                                           InstallCase{"Windows7", 6, 1, "lentrix.inf"}),
                         [](const ::testing::TestParamInfo<InstallCase>& info) { return std::string(info.param.name); });

TEST_F(CtlPc, AnInfThatInstallsNothingIsAFailure)
{
    sim::machine().Part<sim::OsVersion>().is64Bit = false;  // the INF files are for 64-bit Windows only
    sim::machine().Part<sim::FileSystem>().process32Bit = true;
    Ran ran = Run({"install"});
    EXPECT_EQ(ran.exit, ctl::ExitFailed);
    EXPECT_EQ(ran.err, "lentrixctl: the shell's install action on lentrix_as.inf did not install the lentrix service\n");
}

// The window's uninstall guard: the devices that still name the filter, and --take-filters-off.
TEST_F(CtlPc, UninstallNamesTheDevicesWithTheFilterAndTakesItOffWhenAsked)
{
    Must({"install"});
    Must({"filter", "on", kMouseId, Id(kGamePad)});
    Must({"restart", kMouseId});
    sim::machine().ResetCalls();
    std::unique_ptr<TDeviceList> holders = TDeviceList::FilterHolders();
    std::string question = FilterHoldersQuestion(*holders);
    holders.reset();
    Ran ran = Run({"uninstall"});
    EXPECT_EQ(ran.exit, ctl::ExitQuestion);
    std::string plain = Plain(question);
    EXPECT_EQ(ran.err, "lentrixctl: " + plain +
                           "\nlentrixctl: nothing was changed: the question above needs an answer (--take-filters-off "
                           "answers Yes)\n");
    EXPECT_NE(plain.find("USB Input Device\n"), std::string::npos) << plain;
    EXPECT_EQ(Writes(), 0u);
    EXPECT_TRUE(GetServiceConfig("lentrix"));

    ran = Run({"uninstall", "--take-filters-off"});
    EXPECT_EQ(ran.exit, 0) << ran.err;
    EXPECT_EQ(ran.out, "filter off: " + std::string(kMouseId) + "\nfilter off: " + Id(kGamePad) +
                           "\nuninstalled the lentrix service\n");
    EXPECT_FALSE(LowerFilters(kMouse));
    EXPECT_FALSE(sim::FilterAttached(Node(kMouse).devInst)) << "restarted before the service went";
    EXPECT_FALSE(GetServiceConfig("lentrix"));
}

struct RightsCase {
    const char* name;
    bool elevated;
    bool administrators;
};

class WithoutRights : public CtlPc, public ::testing::WithParamInterface<RightsCase> {};

// A UAC-filtered token says it is not elevated; a standard user's has no Administrators group.
TEST_P(WithoutRights, ChangesAreRefusedAndReadingGivesWhatAnAdministratorSees)
{
    Must({"install"});
    Must({"filter", "on", kMouseId});
    Must({"rate", "500", kMouseId});
    std::string export1 = File("admin.json"), export2 = File("user.json");
    Must({"export", export1});
    std::string list = Must({"list", "--category", "All"}), json = Must({"list", "--json"});
    std::string report = Must({"report", kMouseId});

    WithoutAdministrator(GetParam().elevated, GetParam().administrators);
    sim::machine().ResetCalls();
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"filter", "off", kMouseId}, {"rate", "1000", kMouseId}, {"restart", kMouseId}, {"install"},
             {"uninstall", "--take-filters-off"}, {"import", export1}}) {
        Ran ran = Run(args);
        EXPECT_EQ(ran.exit, ctl::ExitNotAdministrator) << args[0];
        EXPECT_EQ(ran.err, "lentrixctl: " + args[0] +
                               " changes the system and needs administrator rights: run it from a command prompt "
                               "opened with \"Run as administrator\"; nothing was changed\n");
    }
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(Must({"list", "--category", "All"}), list);
    EXPECT_EQ(Must({"list", "--json"}), json) << "the rate is read without the right to write it";
    EXPECT_EQ(Must({"report", kMouseId}), report);
    Must({"export", export2});
    EXPECT_EQ(ReadText(export2), ReadText(export1));
}

INSTANTIATE_TEST_SUITE_P(Table, WithoutRights,
                         ::testing::Values(RightsCase{"FilteredToken", false, true},
                                           RightsCase{"StandardUser", false, false},
                                           RightsCase{"AdministratorsDenyOnly", true, false}),
                         [](const ::testing::TestParamInfo<RightsCase>& info) { return std::string(info.param.name); });

TEST_F(CtlPc, HelpAndCategories)
{
    std::string help = Must({"--help"});
    EXPECT_EQ(help, std::string("usage: lentrixctl COMMAND\n") + ctl::CommandsUsage);
    EXPECT_EQ(Must({"categories"}), "0\tMice\n1\tKeyboards\n2\tGame Controllers\n3\tHIDs\n4\twith Interrupts\n5\tUSB\n"
                                    "6\tAll\n7\twith LENTRIX\n8\twith Problem\n");
}

}  // namespace

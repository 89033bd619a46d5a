// "Filter On Device" and the rate box: the checks before the filter goes on, each failed one a
// question (text, caption, style, owner) in a fixed order; No puts the control back and writes
// nothing; the overclocking question only where a low-speed device moves into its marked rates.
#include "tests/commands/fixture.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>

namespace {

// The texts from here on are compared whole with what the boxes show, line breaks and odd grammar
// included, so a change of wording in the command needs the same change here. This one is expected
// when the service is missing or disabled.
const char* const kQ1 =
    "Filter driver service (lentrix) is disabled or not installed, continue Setup?\r\n"
    "Hint: Don't forget to [Install Service] one time before anything else.";
// A note, not a question: it comes before the load question when the test load fails with 577.
const char* const kN1 = "You have to use LENTRIX.SYS with valid public signature or setup Test Mode on this system.";
// The same kind of note for a test load that fails with 193.
const char* const kN2 =
    "Patching versions of LENTRIX.SYS are supported only for systems with DISABLED Memory Integrity.\r\n"
    "Use NoPatch Version of LENTRIX.SYS or Disable Memory Integrity.";
const char* const kQ3 = "It is not good idea to set up filter for device with problem, continue Setup?";
// Expected for a device whose only endpoint is a bulk one.
const char* const kQ4 = "Filter driver is probably useless for this device (without Interrupt Pipes), continue Setup?";
// The one question of the rate box; RatePick expects it, the filter cases do not.
const char* const kQ6 =
    "Overclocking to higher USB Speed Class(*), change rate?\r\nNotes:\r\n"
    "(*) You have to use recent(**) Patching version of LENTRIX.SYS or recent(**) standalone VEZOZIVU.SYS Patcher in "
    "most(***) cases\r\n"
    "(**) Recent for your OS. See manual which OSes and they versions are supported\r\n"
    "(***) Examples of exception are MS Drivers for OHCI and UHCI Controllers in Windows 2000 or VIA Drivers for xHCI "
    "Controllers";

// The leading space is part of the caption and is compared too.
const char* const kWarning = " Warning !!!";
const char* const kInformation = " Information";

// The test load's question, by the format text and its arguments.
std::string Q2(int code, const std::string& errorLine)
{
    char text[2048];
    // The code is printed signed, so 0xC0000428 appears as -1073740760. errorLine brings its own
    // quotes and line break, or is empty when the system has no text for the code, and the
    // sentence then follows directly.
    std::snprintf(text, sizeof text,
                  "Error trying to test loading of filter service: %d\r\n%sSomething (Windows 10+ x64 with Secure Boot, "
                  "antivirus, protection/anticheat engine, broken installation of service, absent or wrong "
                  "%s\\system32\\drivers\\lentrix.sys, lentrix.sys from lentrixN.zip without Test Mode on x64 (Err "
                  "#577), enforced kernel code loading policy, enabled Memory Integrity (Err #193), etc.) prevents "
                  "filter service from running.\r\nDevice will STOP FUNCTIONING after [Restart] with high probability, "
                  "continue Setup?",
                  code, errorLine.c_str(), "C:\\Windows");
    return text;
}

// The driver name is the controller's service from the profile, such as VendorHC in the odd
// device's profile.
std::string Q5(const std::string& driver)
{
    return "Controller Driver \"" + driver +
           "\" is unknown, some overclocking (to higher USB Speed Class) is probably impossible, continue Setup?\r\n"
           "Hint: If you really want this overclocking and have other USB Controllers in your system then try to use "
           "them.";
}

// System text for 577 in the form of an error line: quoted and ended with a line break, ready to
// be put into Q2.
const std::string kSignatureText =
    "\"Windows cannot verify the digital signature for this file. A recent hardware or software change might have "
    "installed a file that is signed incorrectly or damaged, or that might be malicious software from an unknown "
    "source\"\r\n";

// An expected box. The owner is not listed because each box must belong to the form, which the
// test checks itself.
struct Box {
    std::string text;
    const char* caption;
    UINT style;
};

const Box Q1Box{kQ1, kWarning, kWarningQuestion};
const Box Q3Box{kQ3, kWarning, kWarningQuestion};
const Box Q4Box{kQ4, kInformation, kInformationQuestion};
// A function, since code and error line differ from case to case; the caption and style stay the
// same.
Box Q2Box(int code, const std::string& line) { return Box{Q2(code, line), kWarning, kWarningQuestion}; }

// A device with a problem and only a bulk pipe, on a controller whose driver is not a known one.
const char* const kOddDeviceProfile = R"json({
  "devices": { "controllers": [ { "service": "VendorHC", "rootHub": { "ports": 2, "devices": [
    { "port": 1, "vid": "1209", "pid": "0BAD", "problem": 10,
      "functions": [ { "kind": "vendor", "endpoints": [ { "attributes": 2, "maxPacket": 64, "interval": 0 } ] } ] } ] } } ] }
})json";

// One click on the filter box: the machine before it, the answers given and the boxes expected in
// order. A null arrange leaves the fixture's machine as it is.
struct FilterCase {
    const char* name;
    std::function<void()> arrange;
    const char* category;
    const char* device;
    std::vector<int> answers;  // a box without an answer gets Enter
    std::vector<Box> boxes;
    bool filterOn;
};

// Lets the test framework name the case in its messages instead of dumping the bytes of the
// structure.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterChecks : public CommandTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterChecks, AskInTheirOrderAndNoRevertsWithoutWriting)
{
    const FilterCase& c = GetParam();
    // The machine is arranged before the window opens, because a case may load another profile and
    // the window has to list that profile's devices.
    if (c.arrange) c.arrange();
    TfrmSetup& frm = Open(c.category);
    Select(frm, c.device);
    // Taken as raw bytes, with no value at all distinct from an empty one, so creating an empty
    // filter list would also count as a write.
    auto before = LowerFilterBytes(c.device);
    // Answers are queued ahead, since the boxes come up and are answered within the click.
    Answer(c.answers);
    ASSERT_TRUE(headless::Click(*frm.cbFilter));

    // The count must match before the loop indexes both lists; a missing or extra question ends
    // the test here.
    ASSERT_EQ(Boxes().size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(Boxes()[i].text, c.boxes[i].text) << "box " << i;
        EXPECT_EQ(Boxes()[i].caption, c.boxes[i].caption) << "box " << i;
        EXPECT_EQ(Boxes()[i].style, c.boxes[i].style) << "box " << i;
        EXPECT_EQ(Boxes()[i].owner, frm.Handle()) << "box " << i;
    }
    // The form's property and the state of the headless control are both compared, so a revert
    // that reached only one of them fails.
    EXPECT_EQ(frm.cbFilter->Checked(), c.filterOn);
    EXPECT_EQ(headless::StateOf(*frm.cbFilter).checked, c.filterOn);
    EXPECT_FALSE(frm.FUpdating);
    if (c.filterOn) {
        // The filter has to come first in the device's list, under the name that the platform
        // uses.
        EXPECT_EQ(LowerFilters(c.device)->front(), IsNTPlatform() ? "lentrix" : "lentrix.sys");
        EXPECT_EQ(RowTexts(*frm.dgDevices, frm.dgDevices->Row())[1], "Yes");
    } else {
        EXPECT_EQ(LowerFilterBytes(c.device), before) << "nothing written";
        EXPECT_EQ(RowTexts(*frm.dgDevices, frm.dgDevices->Row())[1], "No");
    }
}

// startError is what an attempt to start the service gives; with 0 it starts, and the test load
// then asks nothing.
void Service(DWORD startType, DWORD startError) { SimulatedPc::InstallFilterService(startType, startError); }

INSTANTIATE_TEST_SUITE_P(
    Table, FilterChecks,
    ::testing::Values(
        FilterCase{"NoServiceEnterAnswersNo", nullptr, "mice", kMouse, {}, {Q1Box}, false},
        FilterCase{"NoServiceThenItsTestLoadFails", nullptr, "mice", kMouse, {IDYES},
                   {Q1Box, Q2Box(1060, "\"The specified service does not exist as an installed service\"\r\n")}, false},
        FilterCase{"DisabledServicePassesItsTestLoad", [] { Service(SERVICE_DISABLED, ERROR_SERVICE_DISABLED); }, "mice",
                   kMouse, {IDYES}, {Q1Box}, true},
        FilterCase{"SignatureRefusedNotedThenAsked", [] { Service(SERVICE_DEMAND_START, 577); }, "mice", kMouse, {},
                   {Box{kN1, kWarning, kWarningNote}, Q2Box(577, kSignatureText)}, false},
        FilterCase{"MemoryIntegrityNotedThenYes", [] { Service(SERVICE_DEMAND_START, 193); }, "mice", kMouse,
                   {IDOK, IDYES},
                   {Box{kN2, kWarning, kWarningNote}, Q2Box(193, "\"%1 is not a valid Win32 application\"\r\n")}, true},
        // A code the system has no text for, printed as the signed number it is.
        FilterCase{"ErrorWithoutTextAndNegative", [] { Service(SERVICE_DEMAND_START, 0xC0000428u); }, "mice", kMouse,
                   {}, {Q2Box(-1073740760, "")}, false},
        FilterCase{"StartsAndStopsAskNothing", [] { Service(SERVICE_DEMAND_START, 0); }, "mice", kMouse, {}, {}, true},
        // A Service Control Manager that cannot be opened: the running service is neither enabled
        // nor running to the checks, and its test load fails with the error of the refusal.
        FilterCase{"ManagerRefusedAsksBoth",
                   [] {
                       Service(SERVICE_DEMAND_START, 0);
                       sim::machine().Part<sim::Services>().Find("lentrix")->state = SERVICE_RUNNING;
                       sim::machine().FailCall("OpenSCManagerA", 0, ERROR_ACCESS_DENIED);
                   },
                   "mice", kMouse, {IDYES}, {Q1Box, Q2Box(5, "\"Access is denied\"\r\n")}, false},
        FilterCase{"Windows9xChecksNoService", [] { SimulatedPc::UseWindows9x(); }, "problem", kProblem, {}, {Q3Box},
                   false},
        FilterCase{"ProblemNoPipesUnknownControllerYesToAll",
                   [] {
                       sim::LoadProfileText(kOddDeviceProfile);
                       Service(SERVICE_DEMAND_START, 0);
                   },
                   "all", "USB\\VID_1209&PID_0BAD\\", {IDYES, IDYES, IDYES},
                   {Q3Box, Q4Box, Box{Q5("VendorHC"), kInformation, kInformationQuestion}}, true},
        FilterCase{"NoToTheSecondOfThree",
                   [] {
                       sim::LoadProfileText(kOddDeviceProfile);
                       Service(SERVICE_DEMAND_START, 0);
                   },
                   "all", "USB\\VID_1209&PID_0BAD\\", {IDYES, IDNO}, {Q3Box, Q4Box}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, UncheckingTakesTheFilterOffWithoutAQuestion)
{
    // The filter is recognised whatever its letter case, and the entries on both sides of it must
    // survive in their order.
    SetLowerFilters(kMouse, {"abc", "LENTRIX", "xyz"});
    TfrmSetup& frm = Open();
    // Guards the premise: if the box were not checked at the start, the click would switch the
    // filter on instead.
    ASSERT_TRUE(frm.cbFilter->Checked());
    ASSERT_TRUE(headless::Click(*frm.cbFilter));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(LowerFilters(kMouse), (std::vector<std::string>{"abc", "xyz"}));
    EXPECT_EQ(RowTexts(*frm.dgDevices, 1)[1], "No");
}

// The controller's record cannot be opened during the last check: the framework's error box, no
// write, and the box keeps the state the user gave it.
TEST_F(CommandTest, AnErrorDuringTheChecksEndsTheCommandWithTheErrorBox)
{
    InstallFilterService();
    TfrmSetup& frm = Open();
    TDevice& mouse = *frm.SelectedDevice();
    // Both checks are run once before the fault is set, so that the failing call is met in the
    // controller look-up, as the text of the error box confirms.
    mouse.HasProblem();
    mouse.HasInterruptPipes();
    sim::machine().FailCall("SetupDiOpenDeviceInfoA", 0, ERROR_NO_SUCH_DEVINST);
    ASSERT_TRUE(headless::Click(*frm.cbFilter));
    sim::machine().ClearFaults();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "GetControllerDevice.FindDevInfo");
    EXPECT_EQ(Boxes()[0].caption, "LENTRIX Setup");
    // The value must still be absent, not merely empty.
    EXPECT_EQ(LowerFilterBytes(kMouse), std::nullopt);
    EXPECT_TRUE(frm.cbFilter->Checked());
    EXPECT_FALSE(frm.FUpdating);
}

// ExplainLoadFailure gives back the code it read, whatever its box did to the thread's last error.
TEST_F(CommandTest, TheLoadFailureNoteRestoresTheErrorCode)
{
    TfrmSetup& frm = Open();
    // 577 and 193 have a note of their own and 1060 has none, which is why three rounds leave two
    // boxes.
    for (DWORD code : {577u, 193u, 1060u}) {
        os::SetLastError(code);
        EXPECT_TRUE(frm.ExplainLoadFailure());
        EXPECT_EQ(os::GetLastError(), code);
        // Set again so that the line is built from this code, whatever the calls in between left
        // behind.
        os::SetLastError(code);
        EXPECT_EQ(frm.GetLastErrorLine(), "\"" + SystemErrorText(code) + "\"\r\n");
    }
    EXPECT_EQ(Boxes().size(), 2u) << "N1 and N2 only";
}

// One pick in the rate box. An absent stored value stands for the Default entry, both before and
// after; picked and shownAfter are positions in the box, not rates.
struct RateCase {
    const char* name;
    const char* category;
    const char* device;
    std::optional<DWORD> stored;  // the "bInterval" value before
    int picked;
    bool windows9x;
    std::vector<int> answers;
    bool asked;
    std::optional<DWORD> storedAfter;
    int shownAfter;  // the rate box's entry
    const char* rateCell;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class RatePick : public CommandTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RatePick, StoresThePickedRowAskingOnlyForOverclockedRates)
{
    const RateCase& c = GetParam();
    if (c.windows9x) UseWindows9x();
    // Written before the window opens, so that the form starts from this rate.
    if (c.stored) DriverKey(c.device)->SetValue("bInterval", sim::DwordValue(*c.stored));
    TfrmSetup& frm = Open(c.category);
    Select(frm, c.device);
    Answer(c.answers);
    ASSERT_TRUE(headless::PickItem(*frm.cbRate, c.picked));

    ASSERT_EQ(Boxes().size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(Boxes()[0].text, kQ6);
        EXPECT_EQ(Boxes()[0].caption, kInformation);
        // Enter answers Yes to this question, unlike those of the filter box, as the case
        // LowFromDefaultEnterIsYes shows.
        EXPECT_EQ(Boxes()[0].style, kOverclockQuestion);
        EXPECT_EQ(Boxes()[0].owner, frm.Handle());
    }
    // Compares the data bytes, or absence with absence: picking Default has to remove the value,
    // and a stored zero would fail.
    EXPECT_EQ(RateValue(c.device) ? std::optional<std::vector<BYTE>>(RateValue(c.device)->data) : std::nullopt,
              c.storedAfter ? std::optional<std::vector<BYTE>>(sim::DwordValue(*c.storedAfter).data) : std::nullopt);
    // After No the box returns to the entry of the stored value, which need not be Default: with 8
    // stored it shows entry 4 again.
    EXPECT_EQ(frm.cbRate->ItemIndex(), c.shownAfter);
    EXPECT_EQ(headless::StateOf(*frm.cbRate).itemIndex, c.shownAfter);
    EXPECT_EQ(RowTexts(*frm.dgDevices, frm.dgDevices->Row())[2], c.rateCell);
    EXPECT_FALSE(frm.FUpdating);
}

// For the low-speed keyboard the question is expected on moves from Default, entry 4 or entry 6 to
// entry 1 or 2, but not from 2 to 1, which is already inside the marked rates, nor on Windows 9x.
// Low and full speed store milliseconds, so entry 4 stores 8 and shows 1000 / 8 = 125. High speed
// stores an exponent: 4 means 2^3 = 8 microframes of 125 microseconds, which is 1 ms and shows
// 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, RatePick,
    ::testing::Values(
        RateCase{"LowFromDefaultNo", "keyboards", kLowSpeedKeyboard, std::nullopt, 1, false, {IDNO}, true, std::nullopt,
                 0, "Default"},
        RateCase{"LowFromDefaultEnterIsYes", "keyboards", kLowSpeedKeyboard, std::nullopt, 1, false, {}, true, 1u, 1,
                 "1000"},
        RateCase{"LowRow2ToRow1", "keyboards", kLowSpeedKeyboard, 2u, 1, false, {}, false, 1u, 1, "1000"},
        RateCase{"LowRow2ToRow3", "keyboards", kLowSpeedKeyboard, 2u, 3, false, {}, false, 4u, 3, "250"},
        RateCase{"LowRow2ToRow4", "keyboards", kLowSpeedKeyboard, 2u, 4, false, {}, false, 8u, 4, "125"},
        RateCase{"LowRow4ToRow1No", "keyboards", kLowSpeedKeyboard, 8u, 1, false, {IDNO}, true, 8u, 4, "125"},
        RateCase{"LowRow6ToRow2Yes", "keyboards", kLowSpeedKeyboard, 32u, 2, false, {IDYES}, true, 2u, 2, "500"},
        RateCase{"LowToDefault", "keyboards", kLowSpeedKeyboard, 1u, 0, false, {}, false, std::nullopt, 0, "Default"},
        RateCase{"LowOn9x", "keyboards", kLowSpeedKeyboard, std::nullopt, 1, true, {}, false, 1u, 1, "1000"},
        RateCase{"FullSpeed", "mice", kMouse, std::nullopt, 1, false, {}, false, 1u, 1, "1000"},
        RateCase{"HighSpeed", "controllers", kGamePad, std::nullopt, 4, false, {}, false, 4u, 4, "1000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

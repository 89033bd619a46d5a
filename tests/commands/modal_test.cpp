// A question is modal: while it is open the window still receives device-change notifications
// and the timer's ticks. The answer applies to the device the user was asked about, the refresh
// the notifications ask for follows once the command has returned, and a device unplugged while
// the question was open is left alone.
#include "tests/commands/fixture.h"

#include <functional>
#include <optional>
#include <ostream>

namespace {

// Each list the window builds makes one lookup set.
unsigned ListBuilds() { return sim::machine().Calls("SetupDiCreateDeviceInfoList"); }

// A device with a problem and only a bulk pipe, on a controller whose driver is not a known one.
const char* const kOddDeviceProfile = R"json({
  "devices": { "controllers": [ { "service": "VendorHC", "rootHub": { "ports": 2, "devices": [
    { "port": 1, "vid": "1209", "pid": "0BAD", "problem": 10,
      "functions": [ { "kind": "vendor", "endpoints": [ { "attributes": 2, "maxPacket": 64, "interval": 0 } ] } ] } ] } } ] }
})json";
const char* const kOddDevice = "USB\\VID_1209&PID_0BAD\\";

struct QuestionCase {
    const char* name;    // the question or note that is open when the notification comes
    std::function<void()> arrange;
    const char* category;
    const char* device;
    int rate;            // -1: the check box is clicked; else the rate box's row picked
    size_t box;          // which of the boxes it is
    size_t boxes;        // how many the command shows
    const char* caption;
};

void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.name; }

void Service(DWORD startType, DWORD startError) { SimulatedPc::InstallFilterService(startType, startError); }
void OddDevice()
{
    sim::LoadProfileText(kOddDeviceProfile);
    Service(SERVICE_DEMAND_START, 0);
}

// Marks the devnode and everything below it absent, as when the device is pulled out.
void Unplug(sim::DevNode& node)
{
    node.present = false;
    for (DEVINST child : node.children)
        if (sim::DevNode* c = SimulatedPc::Tree().Find(child)) Unplug(*c);
}

class DuringAQuestion : public CommandTest, public ::testing::WithParamInterface<QuestionCase> {
protected:
    // The command clicked with Yes (or OK) to every box, and while the chosen one is open, what
    // happens there.
    void Run(TfrmSetup& frm, std::function<void()> whileOpen)
    {
        const QuestionCase& c = GetParam();
        Answer(std::vector<int>(c.boxes, IDYES));
        if (whileOpen) sim::machine().Part<sim::MessageBoxes>().whileOpen[c.box] = std::move(whileOpen);
        if (c.rate < 0)
            ASSERT_TRUE(headless::Click(*frm.cbFilter));
        else
            ASSERT_TRUE(headless::PickItem(*frm.cbRate, c.rate));
        ASSERT_EQ(Boxes().size(), c.boxes);
        EXPECT_EQ(Boxes()[c.box].caption, c.caption);
    }
    TfrmSetup& OpenAt()
    {
        const QuestionCase& c = GetParam();
        if (c.arrange) c.arrange();
        TfrmSetup& frm = Open(c.category);
        Select(frm, c.device);
        return frm;
    }
    // What the command stored: the filter entry, or the rate value.
    std::optional<std::vector<BYTE>> Stored()
    {
        const QuestionCase& c = GetParam();
        if (c.rate < 0) return LowerFilterBytes(c.device);
        auto value = RateValue(c.device);
        return value ? std::optional<std::vector<BYTE>>(value->data) : std::nullopt;
    }
    // What Yes to every box stores: the filter entry alone, or the frame interval of row 1.
    std::vector<BYTE> AllYes()
    {
        if (GetParam().rate < 0) return {'l', 'e', 'n', 't', 'r', 'i', 'x', 0, 0};
        return sim::DwordValue(1).data;
    }
};

TEST_P(DuringAQuestion, TheAnswerTakesEffectAndOneRefreshFollowsTheCommand)
{
    const QuestionCase& c = GetParam();
    TfrmSetup& frm = OpenAt();
    unsigned builds = ListBuilds();
    std::optional<unsigned> buildsWhileOpen;
    Run(frm, [&] {
        headless::PostMsg(frm, WM_DEVICECHANGE, 7, 0);
        headless::Advance(1000);  // the quiet time ends while the question is still open
        headless::Advance(3000);
        buildsWhileOpen = ListBuilds();
    });
    EXPECT_EQ(buildsWhileOpen, builds) << "no refresh inside the question";
    EXPECT_EQ(Stored(), AllYes()) << "the answer applied as without the notification";
    EXPECT_EQ(ListBuilds(), builds + 1) << "the refresh once the command returned";
    EXPECT_EQ(frm.FPendingChanges, 0);
    headless::Advance(20000);
    EXPECT_EQ(ListBuilds(), builds + 1) << "and only one";
    EXPECT_EQ(Boxes().size(), c.boxes) << "no error box, no time-out";
    // The refreshed grid, the box and the registry agree.
    ASSERT_EQ(frm.SelectedDevice()->InstanceId, Node(c.device).instanceId);
    std::vector<std::string> row = RowTexts(*frm.dgDevices, frm.dgDevices->Row());
    if (c.rate < 0) {
        EXPECT_EQ(row[1], "Yes");
        EXPECT_TRUE(frm.cbFilter->Checked());
    } else {
        EXPECT_EQ(frm.cbRate->ItemIndex(), c.rate);
        EXPECT_EQ(row[2], frm.SelectedDevice()->GetRateText());
        EXPECT_NE(row[2], "Default");
    }
}

// A notification that comes and goes before the quiet time is over while the question is still
// open leaves the refresh to its own time, one second after the notification.
TEST_P(DuringAQuestion, AnAnswerWithinTheQuietTimeLeavesTheRefreshToItsTime)
{
    TfrmSetup& frm = OpenAt();
    unsigned builds = ListBuilds();
    Run(frm, [&] {
        headless::PostMsg(frm, WM_DEVICECHANGE, 7, 0);
        headless::Advance(400);
    });
    EXPECT_EQ(ListBuilds(), builds);
    headless::Advance(599);
    EXPECT_EQ(ListBuilds(), builds);
    headless::Advance(1);
    EXPECT_EQ(ListBuilds(), builds + 1);
}

TEST_P(DuringAQuestion, ADeviceUnpluggedMeanwhileGetsNothingWritten)
{
    const QuestionCase& c = GetParam();
    TfrmSetup& frm = OpenAt();
    std::optional<std::vector<BYTE>> before = Stored();
    Answer(std::vector<int>(c.boxes, IDYES));
    sim::machine().Part<sim::MessageBoxes>().whileOpen[c.box] = [&] {
        Unplug(Node(c.device));
        sim::BroadcastDeviceChange();
        headless::Advance(1000);
    };
    if (c.rate < 0)
        ASSERT_TRUE(headless::Click(*frm.cbFilter));
    else
        ASSERT_TRUE(headless::PickItem(*frm.cbRate, c.rate));
    EXPECT_EQ(Stored(), before) << "nothing written";
    EXPECT_EQ(Boxes().size(), c.box + 1) << "no further question, no error box";
    headless::Advance(20000);
    EXPECT_EQ(Boxes().size(), c.box + 1);
    for (int i = 0; i < frm.FDeviceCount; ++i)
        EXPECT_NE(frm.DeviceAt(i)->InstanceId, Node(c.device).instanceId) << "the list shows the machine as it is";
    EXPECT_FALSE(frm.FUpdating);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DuringAQuestion,
    ::testing::Values(
        QuestionCase{"ServiceDisabled", [] { Service(SERVICE_DISABLED, ERROR_SERVICE_DISABLED); }, "mice", kMouse, -1, 0,
                     1, " Warning !!!"},
        QuestionCase{"SignatureNote", [] { Service(SERVICE_DEMAND_START, 577); }, "mice", kMouse, -1, 0, 2,
                     " Warning !!!"},
        QuestionCase{"TestLoadFailed", [] { Service(SERVICE_DEMAND_START, 577); }, "mice", kMouse, -1, 1, 2,
                     " Warning !!!"},
        QuestionCase{"MemoryIntegrityNote", [] { Service(SERVICE_DEMAND_START, 193); }, "mice", kMouse, -1, 0, 2,
                     " Warning !!!"},
        QuestionCase{"Problem", OddDevice, "all", kOddDevice, -1, 0, 3, " Warning !!!"},
        QuestionCase{"NoInterruptPipes", OddDevice, "all", kOddDevice, -1, 1, 3, " Information"},
        QuestionCase{"UnknownController", OddDevice, "all", kOddDevice, -1, 2, 3, " Information"},
        QuestionCase{"Overclocking", nullptr, "keyboards", kLowSpeedKeyboard, 1, 0, 1, " Information"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The rate check's window: its idle state, the table "Copy" puts on the clipboard, the plot of
// the selected device, and what it says when raw input cannot be had.
#include "tests/ratecheck/fixture.h"

#include <algorithm>
#include <ostream>

namespace {

std::string ClipboardText()
{
    std::vector<BYTE> data = sim::machine().Part<sim::Clipboard>().Data(CF_TEXT);
    return std::string(data.begin(), std::find(data.begin(), data.end(), BYTE(0)));
}

}  // namespace

TEST_F(RateCheckTest, StartsIdleWithAnEmptyTable)
{
    TfrmRateCheck& frm = Open();
    Wait(1000);
    EXPECT_EQ(frm.lblState->Caption(), IdlePrompt);
    EXPECT_EQ(frm.dgRates->RowCount(), 2);  // the header and one empty row
    EXPECT_EQ(PaintedRow(frm, 0), std::vector<std::string>(RateColumns));
    EXPECT_FALSE(frm.btnCopy->Enabled());
    EXPECT_TRUE(frm.FRegistered);
    EXPECT_EQ(frm.Caption(), "USB Report Rate Check");
}

TEST_F(RateCheckTest, CopyPutsTheTableOnTheClipboard)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Move(kLowSpeedKeyboard);
    Wait(1000);
    ASSERT_TRUE(headless::Click(*frm.btnCopy));
    EXPECT_EQ(ClipboardText(),
              "Device\tInstance ID\tReports/s\tMean Hz\tMedian ms\tP99 ms\tLongest gap ms\tbInterval\tLimit\r\n"
              "HID-compliant mouse\t" + Id(kMouse) + "\t100\t100.0\t10.000\t10.000\t10.000\t10\tpoll\r\n"
              "HID Keyboard Device\t" + Id(kLowSpeedKeyboard) + "\t100\t100.0\t10.000\t10.000\t10.000\t10\tpoll\r\n");
}

TEST_F(RateCheckTest, PlotDrawsTheSelectedDevicesIntervalsAtTheirHeight)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(2000);
    headless::Recording paint = headless::Paint(*frm.pbPlot);
    // The poll line (10 ms) and every interval stroke at its height: the mouse sends at every poll.
    const headless::DrawOp* poll = nullptr;
    std::vector<const headless::DrawOp*> strokes;
    for (const auto& op : paint.ops) {
        if (op.kind != headless::DrawOp::Line) continue;
        if (op.color == RGBColor(200, 60, 0)) poll = &op;
        if (op.color == RGBColor(0, 90, 200)) strokes.push_back(&op);
    }
    ASSERT_NE(poll, nullptr);
    // 200 reports in two seconds: 199 intervals, each in a column of its own.
    EXPECT_EQ(strokes.size(), 199u);
    for (const auto* s : strokes) {
        EXPECT_EQ(s->y, poll->y);
        EXPECT_EQ(s->x, s->x2);
    }
}

// A pause short of a new measurement (100 ms among 10 ms intervals) is drawn clipped at the top of
// a scale that still fits the 10 ms intervals, so their jitter stays readable.
TEST_F(RateCheckTest, PlotScaleFitsTheIntervalsNotTheirRareOutlier)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(1000);
    Stop(kMouse);
    Wait(100);
    Move(kMouse);
    Wait(1000);
    headless::Recording paint = headless::Paint(*frm.pbPlot);
    bool scale20 = false;
    for (const auto& op : paint.ops)
        if (op.kind == headless::DrawOp::Text && op.text == "20.0 ms") scale20 = true;
    EXPECT_TRUE(scale20) << "the scale's top fits the 10 ms intervals";
    int top = frm.pbPlot->ClientRect().Bottom;
    size_t strokes = 0;
    for (const auto& op : paint.ops) {
        if (op.kind != headless::DrawOp::Line || op.color != RGBColor(0, 90, 200)) continue;
        ++strokes;
        top = (std::min)(top, (std::min)(op.y, op.y2));
    }
    EXPECT_GT(strokes, 150u);
    // The plot area starts 20 pixels down; a stroke of one point is drawn a pixel high.
    EXPECT_GE(top, frm.pbPlot->ClientRect().Top + 19) << "nothing drawn above the plot";
    EXPECT_LE(top, frm.pbPlot->ClientRect().Top + 20) << "the outlier, clipped at the plot's top";
}

TEST_F(RateCheckTest, SelectedRowChoosesThePlottedDevice)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Move(kGamePad);
    Wait(1000);
    auto titled = [&](const std::string& title) {
        headless::Recording paint = headless::Paint(*frm.pbPlot);
        for (const auto& op : paint.ops)
            if (op.text == title) return true;
        return false;
    };
    // The game pad sent first (after 1 ms): its row is first and selected.
    ASSERT_EQ(frm.SelectedDevice(), &RowOf(frm, kGamePad));
    EXPECT_TRUE(titled("Intervals of HID-compliant game controller, last 3 s"));
    ASSERT_TRUE(headless::ClickCell(*frm.dgRates, 0, 2));
    EXPECT_EQ(frm.SelectedDevice(), &RowOf(frm, kMouse));
    EXPECT_TRUE(titled("Intervals of HID-compliant mouse, last 3 s"));
}

TEST_F(RateCheckTest, RawInputThatCannotBeRegisteredIsSaidAndNothingMeasured)
{
    sim::machine().FailCall("RegisterRawInputDevices", 1, ERROR_ACCESS_DENIED);
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(1000);
    EXPECT_EQ(frm.lblState->Caption(), "Raw input cannot be registered (error 5).");
    EXPECT_TRUE(frm.FDevices.empty());
    EXPECT_EQ(sim::ReportsSent(), 0u);
}

TEST_F(RateCheckTest, ClosedWindowReceivesNoMoreInput)
{
    Open();
    Move(kMouse);
    Wait(100);
    unsigned long long sent = sim::ReportsSent();
    EXPECT_GT(sent, 0u);
    Application->DestroyForms();
    frmRateCheck = nullptr;
    Wait(100);
    EXPECT_EQ(sim::ReportsSent(), sent);
}

TEST_F(RateCheckTest, EscClosesTheWindowAndEndsTheProgram)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(500);
    ASSERT_TRUE(headless::FormShown(frm));
    EXPECT_TRUE(headless::PressKey(frm, vkEscape));
    EXPECT_FALSE(headless::FormShown(frm));
    EXPECT_TRUE(Application->Terminated());
}

// The plot's axes: up the left side of its area and along the bottom (56 pixels in from the
// left for the scale's texts, 20 down for the title, 8 from the right and the bottom).
TEST_F(RateCheckTest, PlotDrawsItsAxesAroundTheArea)
{
    TfrmRateCheck& frm = Open();
    Move(kMouse);
    Wait(1000);
    TRect r = frm.pbPlot->ClientRect();
    const TRect area{r.Left + 56, r.Top + 20, r.Right - 8, r.Bottom - 8};
    std::vector<std::vector<int>> axes;
    for (const auto& op : headless::Paint(*frm.pbPlot).ops)
        if (op.kind == headless::DrawOp::Line && op.color == RGBColor(220, 220, 220)) axes.push_back({op.x, op.y, op.x2, op.y2});
    EXPECT_EQ(axes, (std::vector<std::vector<int>>{{area.Left, area.Top, area.Left, area.Bottom},
                                                   {area.Left, area.Bottom, area.Right, area.Bottom}}));
}

struct PollCase {
    const char* name;
    const char* device;
    DWORD rateIndex;  // the filter at that rate and a restart first; 0 for none
    const char* label;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class PollLine : public RateCheckTest, public ::testing::WithParamInterface<PollCase> {};

// The poll interval is drawn as a line across the plot with its label, however short it is.
TEST_P(PollLine, IsDrawnWithItsLabelAtEveryInterval)
{
    const PollCase& c = GetParam();
    if (c.rateIndex) FilterAndRestart(c.device, c.rateIndex);
    TfrmRateCheck& frm = Open();
    Move(c.device);
    Wait(1000);
    ASSERT_EQ(frm.SelectedDevice(), &RowOf(frm, c.device));
    TRect r = frm.pbPlot->ClientRect();
    const headless::DrawOp* line = nullptr;
    const headless::DrawOp* label = nullptr;
    headless::Recording paint = headless::Paint(*frm.pbPlot);
    for (const auto& op : paint.ops) {
        if (op.kind == headless::DrawOp::Line && op.color == RGBColor(200, 60, 0)) line = &op;
        if (op.kind == headless::DrawOp::Text && op.text == c.label) label = &op;
    }
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->x, r.Left + 56);
    EXPECT_EQ(line->x2, r.Right - 8);
    EXPECT_EQ(line->y, line->y2);
    EXPECT_GT(line->y, r.Top + 20);
    EXPECT_LT(line->y, r.Bottom - 8) << "above the time axis";
    ASSERT_NE(label, nullptr) << c.label;
    EXPECT_EQ(label->rect.Bottom, line->y) << "just above the line";
}

INSTANTIATE_TEST_SUITE_P(Devices, PollLine,
                         ::testing::Values(PollCase{"FullSpeedAt10", kMouse, 0, "poll 10.000 ms"},
                                           PollCase{"FullSpeedAt1", kMouse, 1, "poll 1.000 ms"},
                                           PollCase{"HighSpeedAt4", kGamePad, 0, "poll 1.000 ms"},
                                           PollCase{"HighSpeedAt1", kGamePad, 1, "poll 0.125 ms"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The device grid: what its rows show and in which colours, the footer filled for the selected
// device, the selection kept across refreshes, the empty and the failed list with its retry,
// and painting from the records' caches.
#include "tests/window/fixture.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>

namespace {

// The expected row tints are written out as numbers and not taken from the form, so a tint changed
// there fails the tests below. The arguments go red, green, blue: 0xFF, 0xCC, 0xCC is a pale red.
constexpr TColor kRed = RGBColor(0xFF, 0xCC, 0xCC);
constexpr TColor kGreen = RGBColor(0xCC, 0xFF, 0xCC);

// Expected text of column 5, both for the mouse in the default list and for the game pad once its
// controller can be opened.
const char* const kXhci = "Intel(R) USB 3.1 eXtensible Host Controller - 1.10 (Microsoft)";

// Turns a category's label into its index in the box, for PickItem. The match is exact, letter
// case included, so "Mice" is needed here where Open takes "mice"; an unknown label gives -1.
int Category(const char* label)
{
    // Wrapping one side in std::string makes == compare the characters; two plain char pointers
    // would be compared by address.
    for (int i = 0; i < DeviceCategoryCount; ++i)
        if (std::string(DeviceCategoryLabels[i]) == label) return i;
    return -1;
}

// The colour a cell ends up filled with: the last fill of exactly its rectangle.
TColor CellColor(const headless::Recording& paint, TDrawGrid& grid, int col, int row)
{
    // Later fills cover earlier ones, so the last is the visible one. A cell that was not filled
    // with exactly its own rectangle gives clNone, which matches none of the expected colours.
    auto fills = paint.FillsOf(grid.CellRect(col, row));
    return fills.empty() ? clNone : fills.back()->color;
}

// Reads the enabled state of the controls that need a selected device, in a fixed order. The
// result is compared whole with kAllEnabled or kAllDisabled, so a control added here needs a
// longer count in both constants.
std::vector<bool> DeviceControlsEnabled(TfrmSetup& frm)
{
    return {frm.dgDevices->Enabled(), frm.cbFilter->Enabled(), frm.cbRate->Enabled(), frm.btnApply->Enabled(),
            frm.btnCopyID->Enabled()};
}

// The parentheses pick the constructor taking a count and a value; braces would ask for a list of
// two elements. The 5 must match the length of the list DeviceControlsEnabled returns.
const std::vector<bool> kAllEnabled(5, true);
const std::vector<bool> kAllDisabled(5, false);

TEST_F(WindowTest, HeaderAndRowsShowTheDevicesColumnByColumn)
{
    // Set before the window opens, so the list is built with the filter already in the registry
    // and row 2 shows "Yes".
    SetLowerFilters(kComposite, {"lentrix"});
    TfrmSetup& frm = Open();
    ASSERT_EQ(frm.FDeviceCount, 2);
    // Two devices and the header make three rows. Grid rows count from 1 below the header while
    // DeviceAt counts from 0, so row 1 shows DeviceAt(0).
    EXPECT_EQ(frm.dgDevices->RowCount(), 3);
    EXPECT_EQ(RowTexts(*frm.dgDevices, 0), (std::vector<std::string>{"Device Name", "Filter?", "Rate", "bInterval",
                                                                      "Child Name(s)", "Controller Name"}));
    auto mouse = RowTexts(*frm.dgDevices, 1);
    EXPECT_EQ(mouse[0], frm.DeviceAt(0)->GetName());
    // Without this check an empty cell and an empty name from the record would agree and the line
    // above would pass.
    EXPECT_FALSE(mouse[0].empty());
    // The slice takes columns 1 to 3: filter, rate and bInterval.
    EXPECT_EQ(std::vector<std::string>(mouse.begin() + 1, mouse.begin() + 4), (std::vector<std::string>{"No", "Default", "10"}));
    EXPECT_EQ(mouse[4], frm.DeviceAt(0)->GetChildNames());
    EXPECT_EQ(mouse[5], kXhci);
    auto composite = RowTexts(*frm.dgDevices, 2);
    EXPECT_EQ(composite[1], "Yes");
    EXPECT_EQ(composite[3], "1 - 8");
    EXPECT_NE(composite[4].find("; "), std::string::npos) << "the names of both functions";
}

TEST_F(WindowTest, TextsStartThreePixelsInAndAreClippedToTheirCell)
{
    TfrmSetup& frm = Open();
    headless::Recording paint = headless::Paint(*frm.dgDevices);
    // Row 0 is the header and row 1 the first device; both follow the same text offsets.
    for (int row : {0, 1})
        for (int col = 0; col < 6; ++col) {
            TRect cell = frm.dgDevices->CellRect(col, row);
            auto texts = paint.TextsIn(cell);
            // An ASSERT, since the lines below index texts[0] and must not run on an empty list.
            ASSERT_EQ(texts.size(), 1u) << col << "," << row;
            EXPECT_EQ(texts[0]->x, cell.Left + 3);
            EXPECT_EQ(texts[0]->y, cell.Top + 3);
            EXPECT_TRUE(texts[0]->opaque);
        }
    EXPECT_EQ(frm.dgDevices->CellRect(0, 0), Bounds(0, 0, 228, 21));
    // Each cell is followed by a grid line one pixel wide: column 1 starts at 228 + 1 = 229 and
    // row 1 at 21 + 1 = 22.
    EXPECT_EQ(frm.dgDevices->CellRect(1, 1), Bounds(229, 22, 34, 21));
}

// One case of the tint rule: the device whose row is examined, whether its hub can be opened, and
// the fill expected in all six cells.
struct Tint {
    const char* device;
    bool hubUnreachable;  // no inspection: counts as having interrupt pipes
    TColor color;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of Tint. Without it, failures would print the struct's raw bytes.
void PrintTo(const Tint& t, std::ostream* os) { *os << t.device; }

// WindowTest carries no parameter, as the plain TEST_F tests use it too; the interface adds
// GetParam for the TEST_P cases.
class RowColour : public WindowTest, public ::testing::WithParamInterface<Tint> {};

// In "USB": a device with a problem is red, also when it counts as having interrupt pipes;
// interrupt pipes alone are green; a storage device without them keeps the grid's colour.
TEST_P(RowColour, ProblemFirstThenInterruptPipes)
{
    // The fault is set before Open so that no inspection can succeed ahead of it, and it stays set
    // while the grid is painted.
    if (GetParam().hubUnreachable) sim::machine().FailCall("CreateFileA", 0, ERROR_ACCESS_DENIED);
    TfrmSetup& frm = Open("usb");
    int row = -1;
    for (int i = 0; i < frm.FDeviceCount; ++i)
        if (frm.DeviceAt(i)->InstanceId == Node(GetParam().device).instanceId) row = i + 1;
    // Catches two cases at once: -1 when the device is not listed, and 1, the row that holds the
    // selection after opening, where one cell would show the selection colour instead of the tint.
    ASSERT_GT(row, 1) << "a row below the selected first one";
    TDevice& device = *frm.DeviceAt(row - 1);
    // The expected colour also tells whether pipes are expected. Storage with a readable hub has
    // clWindow, so false || false demands no pipes; with the hub unreachable the same device must
    // count as having them.
    EXPECT_EQ(device.HasInterruptPipes(), GetParam().hubUnreachable || GetParam().color != clWindow);
    headless::Recording paint = headless::Paint(*frm.dgDevices);
    for (int col = 0; col < 6; ++col) {
        EXPECT_EQ(CellColor(paint, *frm.dgDevices, col, row), GetParam().color) << col;
        // The text is drawn opaque, so a background other than the fill would leave a patch of
        // another colour behind the letters.
        EXPECT_EQ(paint.TextsIn(frm.dgDevices->CellRect(col, row))[0]->color, GetParam().color) << "text background";
    }
}

// Storage appears twice, once inspected and once not, so the change from clWindow to green comes
// from the unreachable hub alone. The index gives names that are unique and alphanumeric, as
// GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(UsbCategory, RowColour,
                         ::testing::Values(Tint{kGamePad, false, kGreen}, Tint{kStorage, false, clWindow},
                                           Tint{kLowSpeedKeyboard, false, kGreen}, Tint{kStorage, true, kGreen},
                                           Tint{kProblem, true, kRed}),
                         [](const auto& info) { return "Row" + std::to_string(info.index); });

TEST_F(WindowTest, SelectedAndFocusedCellsKeepTheSelectionColoursOnTintedRows)
{
    Tree().SetProblem(Node(kMouse), 43);
    TfrmSetup& frm = Open();
    ASSERT_TRUE(frm.DeviceAt(0)->HasProblem());
    TDrawGrid& grid = *frm.dgDevices;
    // The window opens with the focus on the category box, so a click is needed before the focus
    // frame can be painted. The arguments are column 2, row 1.
    ASSERT_TRUE(headless::ClickCell(grid, 2, 1));  // the grid takes the focus
    ASSERT_EQ(headless::FocusedControl(), &grid);
    headless::Recording paint = headless::Paint(grid);
    TRect current = grid.CellRect(2, 1);
    EXPECT_EQ(CellColor(paint, grid, 2, 1), clHighlight);
    // CellColor sees just the last fill; counting the fills also rules out a tint painted first
    // and then covered.
    EXPECT_EQ(paint.FillsOf(current).size(), 1u) << "no tint over the selection";
    const auto* text = paint.TextsIn(current)[0];
    EXPECT_EQ(text->color, clHighlight);
    EXPECT_EQ(text->font.Color, clHighlightText);
    ASSERT_NE(paint.FocusFrame(), nullptr);
    EXPECT_EQ(paint.FocusFrame()->rect, current);
    // Column 1 of the same row keeps the red tint: the selection covers a single cell and not the
    // row.
    EXPECT_EQ(CellColor(paint, grid, 1, 1), kRed) << "the rest of the row";
    // Without the focus the current cell is still selected, without a frame.
    headless::PressKey(frm, vkTab);
    // The assignment replaces the first recording, so pointers taken from it, such as text, must
    // not be used from here on.
    paint = headless::Paint(grid);
    EXPECT_EQ(CellColor(paint, grid, 2, 1), clHighlight);
    EXPECT_EQ(paint.FocusFrame(), nullptr);
}

// One case of the rate box: the category to open, the device to select in it, whether its hub can
// be opened, and the complete list expected.
struct RateCase {
    const char* name;
    const char* category;
    const char* device;
    bool hubUnreachable;
    std::vector<std::string> items;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class RateBox : public WindowTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateBox, ListsTheRatesOfTheDevicesSpeedClass)
{
    const RateCase& c = GetParam();
    if (c.hubUnreachable) sim::machine().FailCall("CreateFileA", 0, ERROR_ACCESS_DENIED);
    TfrmSetup& frm = Open(c.category);
    // SetSelectedIndex takes the device's index from 0, not a grid row. If the device is missing
    // the selection stays where it was, and the ASSERT below ends the test.
    for (int i = 0; i < frm.FDeviceCount; ++i)
        if (frm.DeviceAt(i)->InstanceId == Node(c.device).instanceId) frm.SetSelectedIndex(i);
    ASSERT_EQ(frm.SelectedDevice()->InstanceId, Node(c.device).instanceId);
    EXPECT_EQ(Items(*frm.cbRate), c.items);
    // No rate is stored for these devices, so entry 0, "Default", is chosen.
    EXPECT_EQ(frm.cbRate->ItemIndex(), 0);
    EXPECT_FALSE(frm.FUpdating);
}

// Each rate is half the one before, rounded down: 125, 62, 31. Full and low speed start at 1000,
// high speed at 8000, and each list has seven entries. The mouse appears twice: with its hub
// readable it gets the full-speed list, with its speed unread the high-speed one.
INSTANTIATE_TEST_SUITE_P(
    Speeds, RateBox,
    ::testing::Values(
        RateCase{"LowSpeed", "keyboards", kLowSpeedKeyboard, false,
                 {"Default", "1000 *", "500 *", "250 *", "125", "62", "31"}},
        RateCase{"FullSpeed", "mice", kMouse, false, {"Default", "1000", "500", "250", "125", "62", "31"}},
        RateCase{"HighSpeed", "controllers", kGamePad, false, {"Default", "8000", "4000", "2000", "1000", "500", "250"}},
        RateCase{"SpeedUnread", "mice", kMouse, true, {"Default", "8000", "4000", "2000", "1000", "500", "250"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TheFooterShowsTheStoredSettingsOfTheSelectedDevice)
{
    SetLowerFilters(kComposite, {"lentrix"});
    // An interval of 8 milliseconds is 1000 / 8 = 125 reports a second. In the full-speed list
    // "Default", "1000", "500", "250", "125" that is entry 4, which the checks below expect.
    DriverKey(kComposite)->SetValue("bInterval", sim::DwordValue(8));
    TfrmSetup& frm = Open();
    // The first row's mouse has neither filter nor rate stored. Starting from an empty footer
    // shows that the values seen after the click come from the second device.
    EXPECT_FALSE(frm.cbFilter->Checked());
    EXPECT_EQ(frm.cbRate->ItemIndex(), 0);
    ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 0, 2));
    EXPECT_TRUE(frm.cbFilter->Checked());
    EXPECT_EQ(frm.cbRate->Text(), "125");
    // The property and the state of the displayed control are read separately, so a box that holds
    // the right index but was not redrawn would fail.
    EXPECT_EQ(headless::StateOf(*frm.cbRate).itemIndex, 4) << "what the box shows";
    EXPECT_FALSE(frm.FUpdating);
}

TEST_F(WindowTest, AnotherColumnOfTheSameRowRefillsTheRateBoxForTheSameDevice)
{
    TfrmSetup& frm = Open();
    frm.cbRate->SetItemIndex(3);  // shown, not stored
    // Column 3 of row 1: the row stays the same and only the column changes, yet the select
    // handler has to run and refill the box.
    ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 3, 1));
    EXPECT_EQ(frm.dgDevices->Row(), 1);
    EXPECT_EQ(frm.dgDevices->Col(), 3);
    EXPECT_EQ(frm.cbRate->ItemIndex(), 0) << "the stored rate again";
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, Node(kMouse).instanceId);
}

TEST_F(WindowTest, ClickingTheHeaderNeitherSelectsItNorTouchesTheFooter)
{
    SetLowerFilters(kComposite, {"lentrix"});
    TfrmSetup& frm = Open();
    // Starts from row 2, column 1, so that a header click which moved either of them would be
    // noticed afterwards.
    ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 1, 2));
    ASSERT_TRUE(headless::PickItem(*frm.cbRate, 5));
    // ClickCell reports that the click reached the cell, not that the selection moved; it is true
    // for the header too.
    for (int col = 0; col < 6; ++col) ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, col, 0));
    EXPECT_EQ(frm.dgDevices->Row(), 2);
    EXPECT_EQ(frm.dgDevices->Col(), 1);
    EXPECT_EQ(frm.cbRate->ItemIndex(), 5) << "not refilled";
    EXPECT_TRUE(frm.cbFilter->Checked());
    // Asked directly, the handler refuses the header.
    bool canSelect = true;
    // canSelect goes in as true and is passed by reference, so false afterwards can only have been
    // written by the handler.
    frm.dgDevicesSelectCell(frm.dgDevices, 0, 0, canSelect);
    EXPECT_FALSE(canSelect);
}

// One switch of category. from is an argument for Open; to must be the box's exact label, as
// Category looks it up. expectSelected differs from selected when the device is not in the new
// list, and expectRow counts the header as row 0.
struct SwitchCase {
    const char* name;
    const char* from;
    const char* selected;
    const char* to;
    const char* expectSelected;
    int expectRow;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class CategorySwitch : public WindowTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(CategorySwitch, KeepsTheDeviceOrTheRowOrTheLastRow)
{
    const SwitchCase& c = GetParam();
    TfrmSetup& frm = Open(c.from);
    // A click on column 1 selects the device as a user would, and gives the column check below
    // something other than the first column to find.
    for (int i = 0; i < frm.FDeviceCount; ++i) {
        if (frm.DeviceAt(i)->InstanceId == Node(c.selected).instanceId) {
            ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 1, i + 1));
        }
    }
    ASSERT_EQ(frm.SelectedDevice()->InstanceId, Node(c.selected).instanceId);
    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, Category(c.to)));
    EXPECT_EQ(frm.dgDevices->Row(), c.expectRow);
    EXPECT_EQ(frm.dgDevices->Col(), 1) << "the column stays";
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, Node(c.expectSelected).instanceId);
    // The remembered ID is that of the device selected before the switch, even where the new list
    // lacks it and another row had to be taken.
    EXPECT_EQ(frm.FSelectedId, Node(c.selected).instanceId);
    // The footer shows the device now selected.
    EXPECT_EQ(Items(*frm.cbRate).size(), 7u);
    // The entry after "Default" tells the speed classes apart, so it shows that the box was
    // refilled for the new device.
    EXPECT_EQ(Items(*frm.cbRate)[1], frm.SelectedDevice()->IsHighSpeed() ? "8000" : frm.SelectedDevice()->IsLowSpeed() ? "1000 *" : "1000");
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
}

// Composite moves from row 2 to row 3 and is followed there by its ID. The game pad's row 2 under
// HIDs holds composite under Mice. One device leaves row 1 as the last row.
INSTANTIATE_TEST_SUITE_P(
    Switches, CategorySwitch,
    ::testing::Values(
        // Mice: mouse, composite. HIDs: mouse, game pad, composite, hub, keyboard, HID.
        SwitchCase{"MouseStaysSelectedUnderHids", "mice", kComposite, "HIDs", kComposite, 3},
        SwitchCase{"RowStaysWhenTheDeviceIsNotListed", "HIDs", kGamePad, "Mice", kComposite, 2},
        // USB lists eight; Game Controllers one.
        SwitchCase{"LastRowWhenTheListIsShorter", "usb", kNoAddress, "Game Controllers", kGamePad, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// "HIDs" and "with Interrupts" list the same six devices: the grid keeps its rows and its current
// row, and is still repainted for the records of the new list.
TEST_F(WindowTest, ARefreshRepaintsTheGridAlsoWhenItsRowsAndSelectionStay)
{
    TfrmSetup& frm = Open("HIDs");
    ASSERT_EQ(frm.FDeviceCount, 6);
    ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 2, 3));
    frm.cbDevices->SetFocus();
    unsigned before = headless::StateOf(*frm.dgDevices).invalidations;
    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, Category("with Interrupts")));
    EXPECT_EQ(frm.FDeviceCount, 6);
    EXPECT_EQ(frm.dgDevices->Row(), 3);
    EXPECT_EQ(frm.dgDevices->Col(), 2);
    EXPECT_GT(headless::StateOf(*frm.dgDevices).invalidations, before);
}

TEST_F(WindowTest, AnEmptyCategoryShowsOneEmptyRowAndDisablesTheDeviceControls)
{
    TfrmSetup& frm = Open("lentrix");
    EXPECT_EQ(frm.FDeviceCount, 0);
    // The empty list still has the header and one blank row, so the row count is not the device
    // count plus one here. Row 1 exists without a device behind it, and code that maps rows to
    // devices has to check FDeviceCount.
    EXPECT_EQ(frm.dgDevices->RowCount(), 2);
    headless::Recording paint = headless::Paint(*frm.dgDevices);
    for (int col = 0; col < 6; ++col) EXPECT_TRUE(paint.TextsIn(frm.dgDevices->CellRect(col, 1)).empty()) << col;
    EXPECT_FALSE(frm.cbFilter->Checked());
    // With no device the box is reduced to "Default"; a failed build, tested below, leaves its
    // entries in place.
    EXPECT_EQ(Items(*frm.cbRate), std::vector<std::string>{"Default"});
    EXPECT_EQ(frm.cbRate->ItemIndex(), 0);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    // The vector's type is spelled out because the four pointers have different classes and a bare
    // braced list could not settle on one.
    for (TControl* usable : std::vector<TControl*>{frm.cbDevices, frm.btnInstall, frm.btnClose, frm.btnAbout})
        EXPECT_TRUE(usable->IsShowingAndEnabled()) << usable->Name;
    EXPECT_FALSE(headless::Click(*frm.btnApply)) << "a disabled button takes no click";
    EXPECT_FALSE(headless::ClickCell(*frm.dgDevices, 0, 1));
    EXPECT_FALSE(frm.FUpdating);
    EXPECT_TRUE(Boxes().empty());
    // The keyboard still reaches the window: Esc closes it.
    EXPECT_TRUE(headless::PressKey(frm, vkEscape));
    // Esc works through btnClose, which has Cancel set and stays enabled while the list is empty.
    EXPECT_FALSE(headless::FormShown(frm));
}

TEST_F(WindowTest, AFailedBuildShowsTheEmptyViewAndIsRetriedEveryTwoSeconds)
{
    SetLowerFilters(kMouse, {"lentrix"});
    TfrmSetup& frm = Open();
    // The filter starts out checked, so the unchecked box after the failure proves that the footer
    // was cleared.
    ASSERT_TRUE(frm.cbFilter->Checked());
    auto& machine = sim::machine();
    machine.FailCall("SetupDiGetClassDevsA", 0, ERROR_NOT_ENOUGH_MEMORY);
    // Resetting the calls zeroes the counts but leaves the fault in place, so the failing build
    // below is call number one.
    machine.ResetCalls();
    ASSERT_TRUE(headless::PickItem(*frm.cbDevices, Category("HIDs")));
    EXPECT_EQ(frm.FDeviceCount, 0);
    // The failed build stays owed: the count is 1 here and returns to 0 once a build succeeds.
    EXPECT_EQ(frm.FPendingChanges, 1);
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllDisabled);
    EXPECT_FALSE(frm.cbFilter->Checked());
    EXPECT_EQ(frm.cbRate->ItemIndex(), 0);
    EXPECT_EQ(Items(*frm.cbRate).size(), 7u) << "the entries stay";
    EXPECT_TRUE(frm.tmrDeviceChange->Enabled());
    EXPECT_EQ(frm.tmrDeviceChange->Interval(), 2000u);
    EXPECT_TRUE(Boxes().empty());

    // Each failed build is one call that fails at once.
    const std::vector<std::pair<unsigned, unsigned>> timeline = {{1999, 1}, {1, 2}, {2000, 3}, {1999, 3}, {1, 4}};
    // Each step holds the milliseconds to advance and the total of calls expected by then. The
    // sums are 1999, 2000, 4000, 5999 and 6000: the build from the pick is the first call, and
    // retries follow at 2000, 4000 and 6000, not a millisecond sooner.
    for (auto step : timeline) {
        headless::Advance(step.first);
        EXPECT_EQ(machine.Calls("SetupDiGetClassDevsA"), step.second) << "at " << headless::Now() << " ms";
        EXPECT_EQ(frm.FDeviceCount, 0);
    }
    // The fault goes right after the retry at 6000, so the next one, at 8000, is the first that
    // can succeed.
    machine.ClearFaults();
    headless::Advance(1999);
    EXPECT_EQ(machine.Calls("SetupDiGetClassDevsA"), 4u);
    headless::Advance(1);
    // A successful build may make several of these calls, so the count is taken as found and later
    // compared with itself to show that a minute passes without another build.
    unsigned built = machine.Calls("SetupDiGetClassDevsA");
    EXPECT_GT(built, 4u);
    EXPECT_EQ(frm.FDeviceCount, 6);
    EXPECT_EQ(frm.FPendingChanges, 0);
    EXPECT_FALSE(frm.tmrDeviceChange->Enabled()) << "fired once for its arming";
    EXPECT_EQ(DeviceControlsEnabled(frm), kAllEnabled);
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, Node(kMouse).instanceId) << "selected again by its ID";
    EXPECT_TRUE(frm.cbFilter->Checked());
    headless::Advance(60000);
    EXPECT_EQ(machine.Calls("SetupDiGetClassDevsA"), built);
    EXPECT_TRUE(Boxes().empty());
}

// A refresh that finds nothing keeps the selected ID (both mice gone while they restart), so
// the device is selected again when it is back; one that finds others takes theirs.
TEST_F(WindowTest, ADeviceThatComesBackIsSelectedAgain)
{
    TfrmSetup& frm = Open();
    ASSERT_TRUE(headless::ClickCell(*frm.dgDevices, 0, 2));
    // Takes both devices of this category away at once, so the refresh finds an empty list and the
    // selection has nothing to move to.
    Node(kMouse).present = Node(kComposite).present = false;
    frm.RefreshDevices();
    EXPECT_EQ(frm.FDeviceCount, 0);
    EXPECT_EQ(frm.dgDevices->Row(), 1);
    Node(kMouse).present = Node(kComposite).present = true;
    frm.RefreshDevices();
    EXPECT_EQ(frm.dgDevices->Row(), 2);
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, Node(kComposite).instanceId);
    Node(kComposite).present = false;
    frm.RefreshDevices();
    // With the composite device gone the mouse becomes the selected one, and the next refresh
    // starts from the mouse's ID. That is why the composite device is not picked again when it
    // returns.
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, Node(kMouse).instanceId);
    Node(kComposite).present = true;
    frm.RefreshDevices();
    EXPECT_EQ(frm.SelectedDevice()->InstanceId, Node(kMouse).instanceId) << "the mouse was selected last";
}

TEST_F(WindowTest, TheSecondPaintOfTheGridMakesNoPlatformCall)
{
    TfrmSetup& frm = Open("usb");
    // Clears the calls made while the window opened, so the count after the first paint belongs to
    // that paint.
    sim::machine().ResetCalls();
    headless::Paint(*frm.dgDevices);
    EXPECT_GT(sim::machine().TotalCalls(), 0u) << "the first paint asks the records";
    sim::machine().ResetCalls();
    headless::Paint(*frm.dgDevices);
    EXPECT_EQ(sim::machine().TotalCalls(), 0u);
}

// The controller's record cannot be opened: the cell stays empty, no error box, and no paint
// asks again.
TEST_F(WindowTest, AnUnknownControllerLeavesItsCellEmptyAndIsNotAskedAgain)
{
    TfrmSetup& frm = Open("controllers");
    ASSERT_EQ(frm.FDeviceCount, 1);
    TDevice& pad = *frm.DeviceAt(0);
    // The results are dropped; the calls fill the record's caches. The first paint then has just
    // the controller's name left to ask for, and the fault set below hits that question alone.
    pad.GetName();
    pad.GetChildNames();
    pad.HasProblem();
    pad.HasInterruptPipes();
    pad.GetRateText();
    auto& machine = sim::machine();
    machine.FailCall("SetupDiOpenDeviceInfoA", 0, ERROR_NO_SUCH_DEVINST);
    machine.ResetCalls();
    headless::Recording first = headless::Paint(*frm.dgDevices);
    EXPECT_EQ(CellText(first, *frm.dgDevices, 5, 1), "");
    EXPECT_EQ(CellText(first, *frm.dgDevices, 0, 1), pad.GetName());
    // Proves that the paint did run into the fault, so the empty cell is not empty for some other
    // reason.
    EXPECT_GT(machine.Calls("SetupDiOpenDeviceInfoA"), 0u);
    // With the fault gone a second question would succeed. Zero calls and a cell still empty
    // therefore show that the failed answer itself is cached.
    machine.ClearFaults();
    machine.ResetCalls();
    headless::Recording second = headless::Paint(*frm.dgDevices);
    EXPECT_EQ(machine.TotalCalls(), 0u);
    EXPECT_EQ(CellText(second, *frm.dgDevices, 5, 1), "");
    EXPECT_TRUE(Boxes().empty());
    // A new list asks again, and now the controller can be opened.
    frm.RefreshDevices();
    // pad refers to a record of the list before the refresh, so the check reads the grid instead.
    EXPECT_EQ(RowTexts(*frm.dgDevices, 1)[5], kXhci);
}

TEST_F(WindowTest, ManyRowsScrollAndTheKeyboardMovesTheSelection)
{
    nlohmann::json profile = {{"devices", {{"controllers", nlohmann::json::array()}}}};
    nlohmann::json ports = nlohmann::json::array();
    // Thirty mice, one to a port. The product ID is the port in four hex digits, 001E for port 30,
    // so no two devices share one.
    for (int port = 1; port <= 30; ++port) {
        char pid[8];
        std::snprintf(pid, sizeof pid, "%04X", port);
        // In this JSON library a braced list made up of pairs that start with a string becomes an
        // object. The extra pair of braces around it makes "functions" and "endpoints" arrays
        // holding one object each.
        ports.push_back({{"port", port}, {"vid", "1209"}, {"pid", pid}, {"speed", 1},
                         {"functions", {{{"kind", "mouse"}, {"endpoints", {{{"interval", 1 + port % 10}}}}}}}});
    }
    profile["devices"]["controllers"].push_back({{"id", "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10\\3&11583659&0&A0"},
                                                 {"rootHub", {{"ports", 30}, {"devices", ports}}}});
    // The simulated machine has to be in place before Open, which builds the device list from it.
    Load(profile.dump());
    TfrmSetup& frm = Open();
    TDrawGrid& grid = *frm.dgDevices;
    ASSERT_EQ(frm.FDeviceCount, 30);
    EXPECT_TRUE(grid.ScrollBarState(sbVertical).Visible);
    // The count depends on the grid's height, so it is only bounded here: enough rows for a page,
    // and fewer than the thirty devices.
    int visible = grid.VisibleRowCount();
    EXPECT_GT(visible, 5);
    EXPECT_LT(visible, 30);
    ASSERT_TRUE(headless::ClickCell(grid, 0, 1));
    headless::PressKey(frm, vkNext);
    // Page Down moves by the number of visible rows, from row 1 to 1 + visible.
    EXPECT_EQ(grid.Row(), 1 + visible);
    EXPECT_GT(grid.TopRow(), 1) << "scrolled to keep the selection in view";
    headless::PressKey(frm, vkEnd, {ssCtrl});
    EXPECT_EQ(grid.Row(), 30);
    // Compares the pointers: row 30 is the very record at index 29.
    EXPECT_EQ(frm.SelectedDevice(), frm.DeviceAt(29));
    // 30 % 10 is 0, so the last port has an interval of 1 and the cell shows "1".
    EXPECT_EQ(RowTexts(grid, 30)[3], std::to_string(1 + 30 % 10));
    headless::PressKey(frm, vkHome, {ssCtrl});
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.TopRow(), 1);
}

}  // namespace

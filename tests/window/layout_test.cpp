// The window's layout at 96 pixels per inch once shown, its keyboard order and event wiring,
// what FormShow does at 96 and 144 pixels per inch, and how the layout follows a resize.
#include "tests/window/fixture.h"

#include <ostream>

namespace {

// One control as it should stand once shown. The bounds are relative to the parent, so btnClose
// keeps a top of 8 wherever the footer lies. The form itself goes by the name "frmSetup" in the
// parent field.
struct Placement {
    const char* name;
    const char* parent;
    TRect bounds;
    const char* caption;
    const char* hint;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

// The Hint property holds a single CR between the two sentences. The window shows it as CR LF,
// which TheWindowItselfAndItsFonts checks separately.
const char* const kInstallHint =
    "Copy driver files and install driver service (need LENTRIX.INF & LENTRIX_AS.INF to be in current "
    "directory).\rClick Right Mouse Button to uninstall service.";

class Layout : public WindowTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(Layout, EveryControlSitsAtItsPlaceWithItsTexts)
{
    const Placement& p = GetParam();
    TfrmSetup& frm = Open("mice 1");
    // FindComponent may return a component that is not a control, such as the timer. The cast
    // gives null for that as for an unknown name, and the ASSERT stops before the pointer is used.
    auto* control = dynamic_cast<TControl*>(frm.FindComponent(p.name));
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->Parent(), nullptr);
    // The form is recognised by its address; other parents are compared by Name. Both branches
    // give a std::string, so the comparison is by content.
    EXPECT_EQ(p.parent, control->Parent() == &frm ? std::string("frmSetup") : control->Parent()->Name);
    EXPECT_EQ(control->BoundsRect(), p.bounds);
    // Checks the window's own state beside the property, so bounds that were set but did not reach
    // the window fail here.
    EXPECT_EQ(headless::StateOf(*control).bounds, p.bounds) << "what the window shows";
    EXPECT_EQ(control->Caption(), p.caption);
    EXPECT_EQ(control->Hint(), p.hint);
    EXPECT_TRUE(control->Visible());
}

// The four bands fill the client area: 38 + 284 + 38 + 120 = 480. In the logo panel 300 + 660 =
// 960 do the same across. btnAbout starts at 960 - 90 - 24 = 846. A height changed in one band has
// to be taken from another.
INSTANTIATE_TEST_SUITE_P(
    At96Ppi, Layout,
    ::testing::Values(Placement{"pnlMain", "frmSetup", Bounds(0, 0, 960, 480), "", ""},
                      Placement{"pnlHEAD", "pnlMain", Bounds(0, 0, 960, 38), "", ""},
                      Placement{"cbDevices", "pnlHEAD", Bounds(24, 8, 153, 21), "", "Pick filter for USB Devices"},
                      Placement{"Label1", "pnlHEAD", Bounds(184, 12, 39, 13), "Devices", ""},
                      // Moved when shown: 24 pixels from the header's right edge.
                      Placement{"btnAbout", "pnlHEAD", Bounds(846, 8, 90, 24), "About", "About this software"},
                      Placement{"dgDevices", "pnlMain", Bounds(0, 38, 960, 284), "", "Select device to process"},
                      Placement{"pnlFOOT", "pnlMain", Bounds(0, 322, 960, 38), "", ""},
                      Placement{"cbFilter", "pnlFOOT", Bounds(8, 11, 105, 17), "Filter On Device",
                                "To (un)install LENTRIX filter on selected device (un)check this box."},
                      Placement{"cbRate", "pnlFOOT", Bounds(112, 8, 89, 21), "", "Pick desired rate"},
                      Placement{"Label2", "pnlFOOT", Bounds(208, 12, 68, 13), "Selected Rate", ""},
                      Placement{"btnInstall", "pnlFOOT", Bounds(294, 8, 90, 24), "Install Service", kInstallHint},
                      Placement{"btnApply", "pnlFOOT", Bounds(400, 8, 90, 24), "Restart",
                                "Restart device so the registry changes take place."},
                      Placement{"btnCopyID", "pnlFOOT", Bounds(506, 8, 90, 24), "Copy IDs",
                                "Copy Device And Controller IDs to Clipboard."},
                      Placement{"btnClose", "pnlFOOT", Bounds(612, 8, 90, 24), "Close", "Close Form."},
                      Placement{"pnlLogo", "pnlMain", Bounds(0, 360, 960, 120), "", ""},
                      Placement{"imgLogo", "pnlLogo", Bounds(0, 0, 300, 120), "", "Visit Quenmark"},
                      Placement{"memLogo", "pnlLogo", Bounds(300, 0, 660, 120),
                                "The drivers for Microsoft Windows 8.1 and above signed by\r\nQuenmark\r\nhttps://www.quenmark.com",
                                ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TheWindowItselfAndItsFonts)
{
    TfrmSetup& frm = Open();
    EXPECT_EQ(frm.Caption(), "USB Devices Rate Setup");
    EXPECT_EQ(frm.ClientWidth(), 960);
    EXPECT_EQ(frm.ClientHeight(), 480);
    EXPECT_EQ(frm.OuterWidth(), 968);
    EXPECT_EQ(frm.OuterHeight(), 507);
    EXPECT_EQ(frm.Color(), clBtnFace);
    EXPECT_TRUE(frm.ShowHint());
    TRect placed = headless::StateOf(frm).bounds;
    EXPECT_EQ(placed.Left, (1920 - 968) / 2) << "centred on the screen's work area";
    EXPECT_EQ(placed.Top, (1040 - 507) / 2);
    TFont design;
    design.Name = "MS Sans Serif";
    design.Height = -11;
    design.Color = clWindowText;
    TFont logo = design;
    logo.Height = -16;
    for (TControl* c : std::vector<TControl*>{&frm, frm.cbDevices, frm.Label1, frm.dgDevices, frm.cbFilter, frm.btnClose})
        EXPECT_EQ(headless::StateOf(*c).font, design) << c->Name;
    EXPECT_EQ(headless::StateOf(*frm.memLogo).font, logo);
    // Every hint is shown, the install hint on two lines.
    EXPECT_EQ(headless::StateOf(*frm.cbDevices).hint, "Pick filter for USB Devices");
    EXPECT_EQ(headless::StateOf(*frm.btnInstall).hint,
              "Copy driver files and install driver service (need LENTRIX.INF & LENTRIX_AS.INF to be in current "
              "directory).\r\nClick Right Mouse Button to uninstall service.");
    EXPECT_EQ(Application->HintHidePause(), 10000);
    EXPECT_FALSE(frm.tmrDeviceChange->Enabled());
    // What the layout says of the kinds of control.
    EXPECT_EQ(frm.cbDevices->Style, csDropDownList);
    EXPECT_EQ(frm.cbRate->Style, csDropDownList);
    EXPECT_TRUE(frm.btnClose->Cancel);
    EXPECT_EQ(frm.btnAbout->Anchors(), TAnchors({akTop, akRight}));
    EXPECT_TRUE(frm.imgLogo->Stretch);
    EXPECT_EQ(frm.imgLogo->Cursor(), crHandPoint);
    EXPECT_TRUE(frm.memLogo->ReadOnly);
    EXPECT_EQ(frm.memLogo->BorderStyle, bsNone);
    EXPECT_EQ(frm.dgDevices->FixedRows(), 1);
    EXPECT_EQ(frm.dgDevices->GridLineWidth(), 1);
    EXPECT_EQ(frm.dgDevices->Options(), TGridOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine,
                                                      goDrawFocusSelected, goColSizing}));
}

TEST_F(WindowTest, KeyboardOrderRunsFromTheHeaderThroughTheGridToTheFooter)
{
    TfrmSetup& frm = Open();
    std::vector<TWinControl*> order;
    frm.GetTabOrderList(order);
    std::vector<std::string> names;
    for (TWinControl* c : order) names.push_back(c->Name);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(names, (std::vector<std::string>{"cbDevices", "dgDevices", "cbFilter", "cbRate", "btnInstall", "btnApply",
                                               "btnCopyID", "btnClose"}));
    // The user walks it with Tab: the first stop has the focus when the window opens.
    std::vector<std::string> walked{headless::FocusedControl()->Name};
    // Eight stops and eight presses lead back to the first control, so nine names are collected.
    // btnAbout is missing from both lists: it is reached by mouse and not by Tab.
    for (int i = 0; i < 8; ++i) {
        headless::PressKey(frm, vkTab);
        walked.push_back(headless::FocusedControl()->Name);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"cbDevices", "dgDevices", "cbFilter", "cbRate", "btnInstall", "btnApply",
                                                "btnCopyID", "btnClose", "cbDevices"}));
    headless::PressKey(frm, vkTab, {ssShift});
    // The walk ended on the first stop, so one step back has to wrap around to the last.
    EXPECT_EQ(headless::FocusedControl(), frm.btnClose);
}

TEST_F(WindowTest, EveryEventCallsItsHandler)
{
    TfrmSetup& frm = Open();
    using F = TfrmSetup;
    // Two handlers are equal when both the object and the method agree, so this covers the form
    // instance as well as the function.
    EXPECT_EQ(frm.OnCreate, Method(&frm, &F::FormCreate));
    EXPECT_EQ(frm.OnShow, Method(&frm, &F::FormShow));
    EXPECT_EQ(frm.OnDestroy, Method(&frm, &F::FormDestroy));
    EXPECT_EQ(frm.cbDevices->OnClick, Method(&frm, &F::cbDevicesClick));
    EXPECT_EQ(frm.btnAbout->OnClick, Method(&frm, &F::btnAboutClick));
    EXPECT_EQ(frm.btnClose->OnClick, Method(&frm, &F::btnCloseClick));
    EXPECT_EQ(frm.imgLogo->OnClick, Method(&frm, &F::imgLogoClick));
    EXPECT_EQ(frm.dgDevices->OnDrawCell, Method(&frm, &F::dgDevicesDrawCell));
    EXPECT_EQ(frm.dgDevices->OnSelectCell, Method(&frm, &F::dgDevicesSelectCell));
    EXPECT_EQ(frm.cbFilter->OnClick, Method(&frm, &F::cbFilterClick));
    EXPECT_EQ(frm.cbRate->OnClick, Method(&frm, &F::cbRateClick));
    EXPECT_EQ(frm.btnApply->OnClick, Method(&frm, &F::btnApplyClick));
    // A device change arrives as a window message and not through an event property, so its
    // handler is looked up by message number.
    EXPECT_EQ(frm.MessageHandler(WM_DEVICECHANGE), Method(&frm, &F::WMDeviceChange));
    EXPECT_EQ(frm.tmrDeviceChange->OnTimer, Method(&frm, &F::tmrDeviceChangeTimer));
    EXPECT_EQ(frm.btnInstall->OnClick, Method(&frm, &F::btnInstallClick));
    // btnInstall has a second handler beside OnClick, since its hint gives the right mouse button
    // a task of its own.
    EXPECT_EQ(frm.btnInstall->OnMouseUp, Method(&frm, &F::btnInstallMouseUp));
    EXPECT_EQ(frm.btnCopyID->OnClick, Method(&frm, &F::btnCopyIDClick));
    // A different handler of the same form is not equal.
    EXPECT_NE(frm.btnCopyID->OnClick, Method(&frm, &F::btnApplyClick));
}

// What the window should measure at one screen density. The logo tests have another Density of
// their own; the unnamed namespaces keep the two types apart.
struct Density {
    int ppi;
    TSize client;
    int rowHeight;
    std::vector<int> columns;  // after the fit
    int aboutLeft;
};

void PrintTo(const Density& d, std::ostream* os) { *os << d.ppi << " ppi"; }

class Shown : public WindowTest, public ::testing::WithParamInterface<Density> {};

TEST_P(Shown, ScalesFitsTheFourthColumnAndPlacesAbout)
{
    const Density& d = GetParam();
    TfrmSetup& frm = Open("mice 1", d.ppi);
    EXPECT_EQ(frm.PixelsPerInch(), d.ppi);
    EXPECT_EQ(TSize({frm.ClientWidth(), frm.ClientHeight()}), d.client);
    EXPECT_EQ(frm.dgDevices->DefaultRowHeight(), d.rowHeight);
    std::vector<int> columns;
    for (int c = 0; c < frm.dgDevices->ColCount(); ++c) columns.push_back(frm.dgDevices->ColWidths(c));
    // The widths and ten further pixels add up to the client width at each density: 228 + 34 + 40
    // + 50 + 370 + 228 = 950 for 960, and 1190 for 1200. Columns other than the fifth are scaled
    // and cut: at 120, 34 * 1.25 = 42.5 gives 42.
    EXPECT_EQ(columns, d.columns);
    // The margin of 24 pixels scales along with the button: at 120 the button is 112 wide and the
    // margin 30, so its left edge is at 1200 - 112 - 30 = 1058.
    EXPECT_EQ(frm.btnAbout->Left(), d.aboutLeft);
    EXPECT_EQ(frm.pnlHEAD->Width(), d.client.cx);
}

// At 144 every size is taken times 1.5 (truncated), then column 4 grows to 523 + 1440 - 1403 = 560;
// btnAbout, 135 wide after the framework's scaling, sits 36 pixels from the right edge.
INSTANTIATE_TEST_SUITE_P(
    PixelsPerInch, Shown,
    ::testing::Values(Density{96, {960, 480}, 21, {228, 34, 40, 50, 370, 228}, 846},
                      Density{120, {1200, 600}, 26, {285, 42, 50, 62, 466, 285}, 1200 - 112 - 30},
                      Density{144, {1440, 720}, 31, {342, 51, 60, 75, 560, 342}, 1440 - 135 - 36}),
    [](const auto& info) { return std::to_string(info.param.ppi); });

TEST_F(WindowTest, TheFrameworkScalesTheControlsAndFontsWhenTheScreenIsDenser)
{
    TfrmSetup& frm = Open("mice 1", 144);
    // Position and size are both taken times 1.5: 612 gives 918, 8 gives 12, 90 gives 135 and 24
    // gives 36.
    EXPECT_EQ(frm.btnClose->BoundsRect(), Bounds(918, 12, 135, 36));
    EXPECT_EQ(frm.pnlHEAD->Height(), 57);
    EXPECT_EQ(frm.pnlFOOT->Height(), 57);
    EXPECT_EQ(frm.pnlLogo->Height(), 180);
    // The grid gets what the other bands leave, 720 - 57 - 57 - 180 = 426, which is also its 284
    // pixels times 1.5.
    EXPECT_EQ(frm.dgDevices->BoundsRect(), Bounds(0, 57, 1440, 720 - 57 - 57 - 180));
    // -11 * 1.5 = -16.5 is cut towards zero; the memo's -16 scales to -24 without a remainder.
    EXPECT_EQ(frm.Font().Height, -16);
    EXPECT_EQ(frm.memLogo->Font().Height, -24);
}

TEST_F(WindowTest, AHiddenLogoShortensTheWindowAndTheGridKeepsItsHeight)
{
    for (int ppi : {96, 144}) {
        // The reset also removes the logo resource. The measurements still hold, because a logo
        // that cannot be loaded leaves the panel visible and the window at full height, as the
        // logo tests check.
        headless::Reset();
        TfrmSetup& shown = Open("mice 1", ppi);
        // The numbers are copied out before the forms are destroyed, as the reference shown must
        // not be used after that.
        int height = shown.OuterHeight(), grid = shown.dgDevices->Height(), logo = shown.pnlLogo->Height();
        Application->DestroyForms();
        TfrmSetup& hidden = Open("mice 0", ppi);
        EXPECT_FALSE(hidden.pnlLogo->Visible());
        // At 96 the outer height drops from 507 to 387. The window gives up exactly the panel's
        // 120 pixels, and the grid gains none of them.
        EXPECT_EQ(hidden.OuterHeight(), height - logo) << ppi;
        EXPECT_EQ(hidden.ClientHeight(), (ppi == 96 ? 480 : 720) - logo) << ppi;
        EXPECT_EQ(hidden.dgDevices->Height(), grid) << ppi;
        // Without the logo panel the footer is the last band: at 96 its bottom edge is 322 + 38 =
        // 360, the new client height.
        EXPECT_EQ(hidden.pnlFOOT->Top() + hidden.pnlFOOT->Height(), hidden.ClientHeight()) << "the footer at the bottom";
        Application->DestroyForms();
    }
}

class Resized : public WindowTest, public ::testing::WithParamInterface<TSize> {};

// The user drags the frame, one edge or a corner: header and footer keep their height, the grid
// takes the rest, About stays anchored to the right and Close to the left.
TEST_P(Resized, KeepsHeaderAndFooterAndGivesTheGridTheRest)
{
    const int w = GetParam().cx, h = GetParam().cy;
    TfrmSetup& frm = Open("mice 1");
    frm.PeerResized(w, h);
    EXPECT_EQ(frm.pnlMain->BoundsRect(), Bounds(0, 0, w, h));
    EXPECT_EQ(frm.pnlHEAD->BoundsRect(), Bounds(0, 0, w, 38));
    EXPECT_EQ(frm.dgDevices->BoundsRect(), Bounds(0, 38, w, h - 38 - 38 - 120));
    EXPECT_EQ(frm.pnlFOOT->BoundsRect(), Bounds(0, h - 158, w, 38));
    EXPECT_EQ(frm.pnlLogo->BoundsRect(), Bounds(0, h - 120, w, 120));
    EXPECT_EQ(frm.memLogo->BoundsRect(), Bounds(300, 0, w - 300, 120));
    EXPECT_EQ(frm.btnAbout->Left(), w - 90 - 24) << "anchored to the right";
    EXPECT_EQ(frm.btnClose->Left(), 612) << "anchored to the left";
    EXPECT_EQ(headless::StateOf(*frm.btnAbout).bounds.Left, w - 90 - 24) << "what the window shows";
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resized,
                         ::testing::Values(TSize{1100, 600}, TSize{1100, 480}, TSize{800, 480}, TSize{960, 600}),
                         [](const auto& info) {
                             return std::to_string(info.param.cx) + "x" + std::to_string(info.param.cy);
                         });

}  // namespace

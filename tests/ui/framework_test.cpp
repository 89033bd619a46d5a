// The framework's shared behaviour on the headless backend: the check box's click from code,
// timers, the default error box, dialog keys and tab order, hints, alignment and anchors,
// scaling for the screen's density, events as methods, and the command-line helpers.
#include "tests/ui/fixture.h"

#include "sim/pnp/pnp.h"
#include "ui/Exception.h"
#include "ui/SysUtils.h"

#include <stdexcept>

namespace {

// OnClick runs after the state has changed, so the handler reads the new value. Of the three calls
// from code the second sets what is already set and adds nothing, which leaves {true, false}.
TEST_F(Framework, SettingTheCheckBoxFromCodeRunsItsClickOnlyWhenTheStateChanges)
{
    TTestForm& form = NewForm();
    TCheckBox& box = Add<TCheckBox>(form, 8, 8, 100, 17);
    std::vector<bool> clicks;
    box.OnClick = [&](TObject* sender) {
        EXPECT_EQ(sender, &box);
        clicks.push_back(box.Checked());
    };
    box.SetChecked(true);
    box.SetChecked(true);
    box.SetChecked(false);
    EXPECT_EQ(clicks, (std::vector<bool>{true, false}));
    EXPECT_FALSE(headless::StateOf(box).checked);
    // The user's click toggles it, through the same click.
    ASSERT_TRUE(headless::Click(box));
    EXPECT_EQ(clicks, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(headless::StateOf(box).checked);
    // Nothing here calls SetFocus, so the key reaches the box only if it already has the focus.
    // Space then toggles it from checked back to unchecked.
    ASSERT_TRUE(headless::PressKey(form, vkSpace));
    EXPECT_FALSE(box.Checked());
}

TEST_F(Framework, TheDropDownListReportsOnlyTheUsersPick)
{
    TTestForm& form = NewForm();
    TComboBox& combo = Add<TComboBox>(form, 8, 8, 100, 21);
    for (const char* item : {"a", "b", "c"}) combo.Items.Add(item);
    int clicks = 0;
    combo.OnClick = [&](TObject*) { ++clicks; };
    // Selecting from code changes the index that the backend shows but must not run OnClick; only
    // PickItem, which plays the user, raises the count.
    combo.SetItemIndex(1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(headless::StateOf(combo).itemIndex, 1);
    ASSERT_TRUE(headless::PickItem(combo, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(combo.Text(), "c");
    // Emptying the list takes the selection with it: the index goes from 2 to -1, the value for no
    // item.
    combo.Items.Clear();
    EXPECT_EQ(combo.ItemIndex(), -1);
    combo.SetEnabled(false);
    EXPECT_FALSE(headless::PickItem(combo, 0));
}

// One timer scenario on the backend's virtual clock, which the test moves by hand, so no real time
// passes. The interval, the advance and the expected ticks are all in milliseconds, counted from
// the reset in SetUp.
struct TimerCase {
    const char* name;
    unsigned interval;
    bool disableInHandler;
    unsigned advance;
    std::vector<unsigned long long> ticks;  // virtual time of each tick
};

void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }

// Framework already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Timers : public Framework, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(Timers, FireAtTheirIntervalAndOnceWhenTheHandlerDisablesThem)
{
    const TimerCase& c = GetParam();
    TTestForm& form = NewForm();
    TTimer& timer = *new TTimer(&form);
    // The timer is off while it is set up, so that the count starts at SetEnabled(true) below with
    // the interval already in place.
    timer.SetEnabled(false);
    std::vector<unsigned long long> ticks;
    timer.OnTimer = [&](TObject*) {
        ticks.push_back(headless::Now());
        // Disabling the timer inside its own tick must stop the ticks that would still fall within
        // the same Advance, such as those at 2000 to 5000 in the OncePerArming case.
        if (c.disableInHandler) timer.SetEnabled(false);
    };
    timer.SetInterval(c.interval);
    timer.SetEnabled(true);
    headless::Advance(c.advance);
    EXPECT_EQ(ticks, c.ticks);
}

// Advancing 3500 at an interval of 1000 passes three due times, and the fourth at 4000 is not
// reached. NotYetDue stops one millisecond before its tick at 2000, which pins the boundary.
INSTANTIATE_TEST_SUITE_P(
    Armings, Timers,
    ::testing::Values(TimerCase{"Periodic", 1000, false, 3500, {1000, 2000, 3000}},
                      TimerCase{"OncePerArming", 1000, true, 5000, {1000}},
                      TimerCase{"NotYetDue", 2000, true, 1999, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each advance is chosen so that a wrong restart, or a missing one, moves a tick to another time.
// The ticks expected are 1000 from the first arming, 1200 + 1000 = 2200 from the second and 2300 +
// 500 = 2800 from the third; the next would be due at 3300, after the end at 2900.
TEST_F(Framework, SettingIntervalOrEnabledArmsTheTimerAnewAndTheSameValueDoesNot)
{
    TTestForm& form = NewForm();
    TTimer& timer = *new TTimer(&form);
    std::vector<unsigned long long> ticks;
    timer.OnTimer = [&](TObject*) { ticks.push_back(headless::Now()); };
    timer.SetEnabled(false);
    timer.SetInterval(1000);
    timer.SetEnabled(true);      // armed at 0
    headless::Advance(600);
    // If setting the same value armed the timer again, the first tick would come at 1600 instead
    // of 1000.
    timer.SetInterval(1000);     // the same: the count goes on
    headless::Advance(600);      // 1000
    // Switching off and on discards the 200 ms already counted since the tick at 1000; without a
    // new arming the next tick would come at 2000.
    timer.SetEnabled(false);
    timer.SetEnabled(true);      // armed anew at 1200
    headless::Advance(1100);     // 2300
    timer.SetInterval(500);      // armed anew at 2300
    headless::Advance(600);      // 2900
    EXPECT_EQ(ticks, (std::vector<unsigned long long>{1000, 2200, 2800}));
    EXPECT_TRUE(timer.Armed());
}

TEST_F(Framework, AnExceptionLeavingAHandlerShowsTheErrorBoxAndTheProgramGoesOn)
{
    Application->SetTitle("LENTRIX Setup");
    TTestForm& form = NewForm();
    TButton& button = Add<TButton>(form, 8, 8, 90, 24);
    int clicks = 0;
    // One entry for each kind of throw the error box has to deal with: the framework's Exception,
    // a standard exception and a value that is no exception class. The last entry throws nothing
    // and shows that a click still works after three failures.
    std::vector<std::function<void()>> throws = {
        [] { throw Exception("GetControllerDevice.FindDevInfo"); },
        [] { throw std::runtime_error("runtime"); },
        [] { throw 42; },
        [] {},
    };
    // The index is advanced before the chosen function is called, so a click that throws is
    // counted too and the next click takes the next entry. More than four clicks would run past
    // the end of the vector.
    button.OnClick = [&](TObject*) { throws[static_cast<size_t>(clicks++)](); };
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(headless::Click(button));
    EXPECT_EQ(clicks, 4);
    // Four clicks but three boxes, as the last handler returns normally. This is an ASSERT because
    // the checks below rely on the boxes being there.
    ASSERT_EQ(Boxes().size(), 3u);
    std::vector<std::string> texts;
    for (const auto& box : Boxes()) {
        texts.push_back(box.text);
        EXPECT_EQ(box.caption, "LENTRIX Setup");
        EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONERROR));
        // The box belongs to the form whose button was clicked, and its caption is the
        // application's title.
        EXPECT_EQ(box.owner, form.Handle());
    }
    // The two exception classes give their own message. The thrown int carries none, so the fixed
    // text stands in for it.
    EXPECT_EQ(texts, (std::vector<std::string>{"GetControllerDevice.FindDevInfo", "runtime", "Unknown exception"}));
}

TEST_F(Framework, ErrorsOfTimersMessagesAndPaintingEndInTheBoxToo)
{
    TTestForm& form = NewForm();
    TTimer& timer = *new TTimer(&form);
    // The timer runs on its defaults, so it has to start enabled and fall due within the 1000 ms
    // advanced below. It is switched off before the throw, since nothing after the throw would
    // run, and so it can add only one box.
    timer.OnTimer = [&](TObject*) {
        timer.SetEnabled(false);
        throw Exception("tick");
    };
    form.SetMessageHandler(WM_DEVICECHANGE, [](TMessage&) { throw Exception("message"); });
    TDrawGrid& grid = Add<TDrawGrid>(form, 0, 0, 200, 100);
    // The exception leaves the handler in the middle of painting, and the whole Paint call is
    // expected to add a single box.
    grid.OnDrawCell = [](TObject*, int, int, TRect, TGridDrawState) { throw Exception("paint"); };
    headless::Advance(1000);
    // Posting only queues the message; its handler throws inside ProcessMessages, which has to
    // catch the error there. That keeps the boxes in the order tick, message, paint.
    headless::PostMsg(form, WM_DEVICECHANGE, 7, 0);
    headless::ProcessMessages();
    headless::Paint(grid);
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[0].text, "tick");
    EXPECT_EQ(Boxes()[1].text, "message");
    EXPECT_EQ(Boxes()[2].text, "paint");
}

// The result of PressKey tells whether something in the form took the key, so a false result shows
// that Esc found no button to click. The focus is first on the combo box and then on the other
// button, and both times the cancel button gets the click.
TEST_F(Framework, EscClicksTheEnabledCancelButtonFromAnywhereInTheForm)
{
    TTestForm& form = NewForm();
    TPanel& panel = Add<TPanel>(form, 0, 0, 400, 300);
    TComboBox& combo = Add<TComboBox>(panel, 8, 8, 100, 21);
    TButton& ok = Add<TButton>(panel, 8, 40, 90, 24);
    TButton& cancel = Add<TButton>(panel, 108, 40, 90, 24);
    cancel.Cancel = true;
    int cancels = 0, oks = 0;
    cancel.OnClick = [&](TObject*) { ++cancels; };
    ok.OnClick = [&](TObject*) { ++oks; };
    combo.SetFocus();
    EXPECT_TRUE(headless::PressKey(form, vkEscape));
    ok.SetFocus();
    EXPECT_TRUE(headless::PressKey(form, vkEscape));
    EXPECT_FALSE(headless::PressKey(form, vkEscape, {ssShift})) << "Esc with Shift is no dialog key";
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(oks, 0);
    cancel.SetEnabled(false);
    EXPECT_FALSE(headless::PressKey(form, vkEscape));
    cancel.SetEnabled(true);
    // The button's own visible flag is not touched here; hiding the panel it sits in is enough to
    // take it out of reach.
    panel.SetVisible(false);
    EXPECT_FALSE(headless::PressKey(form, vkEscape)) << "a hidden cancel button takes no click";
    EXPECT_EQ(cancels, 2);
}

TEST_F(Framework, TabWalksTheTabStopsInTabOrderAndSkipsWhatCannotTakeTheFocus)
{
    // The form stays hidden until the tab orders are set, so the first focus on Show follows the
    // final order and lands on b, not on a, which was created first.
    TTestForm& form = NewForm(false);
    TPanel& top = Add<TPanel>(form, 0, 0, 400, 40);
    TPanel& bottom = Add<TPanel>(form, 0, 40, 400, 40);
    TButton& a = Add<TButton>(bottom, 0, 0, 10, 10);
    TButton& b = Add<TButton>(bottom, 20, 0, 10, 10);
    TButton& c = Add<TButton>(top, 0, 0, 10, 10);
    TButton& d = Add<TButton>(top, 20, 0, 10, 10);
    a.Name = "a", b.Name = "b", c.Name = "c", d.Name = "d";
    bottom.SetTabOrder(0);  // the bottom panel first
    b.SetTabOrder(0);       // and b before a
    // A control that is no tab stop keeps its place in the order but is passed over, so d never
    // appears in the walks below.
    d.SetTabStop(false);
    form.Show();
    // Gives the name of the control focused at the start and one more after each press, so 3
    // presses make 4 letters. The focus stays where the walk ended, and the next walk starts from
    // there.
    auto walk = [&](int presses, TShiftState shift) {
        std::string names = headless::FocusedControl()->Name;
        for (int i = 0; i < presses; ++i) {
            headless::PressKey(form, vkTab, shift);
            names += headless::FocusedControl()->Name;
        }
        return names;
    };
    // Tab order is nested: first the panels, then the controls inside each. With the bottom panel
    // first this gives b, a, c and then wraps to b; with Shift the same ring runs backwards as b,
    // c, a, b.
    EXPECT_EQ(walk(3, {}), "bacb");
    EXPECT_EQ(walk(3, {ssShift}), "bcab");
    a.SetEnabled(false);
    EXPECT_EQ(walk(2, {}), "bcb");
    // The windows are in tab order too, as the system and screen readers walk them.
    EXPECT_EQ(headless::StateOf(a).after, &b);
    // The order is kept among the controls of one parent, so b, the first in its panel, comes
    // after nothing.
    EXPECT_EQ(headless::StateOf(b).after, nullptr);
}

TEST_F(Framework, AControlThatIsDisabledOrHiddenLosesTheFocus)
{
    TTestForm& form = NewForm();
    TButton& a = Add<TButton>(form, 0, 0, 10, 10);
    TButton& b = Add<TButton>(form, 20, 0, 10, 10);
    b.SetFocus();
    ASSERT_EQ(headless::FocusedControl(), &b);
    // The focus is dropped and not handed on to a, although a could take it. The backend and the
    // form's ActiveControl must agree on that.
    b.SetEnabled(false);
    EXPECT_EQ(headless::FocusedControl(), nullptr);
    EXPECT_EQ(form.ActiveControl(), nullptr);
    // With nothing focused, Tab still finds a control to start from; b is disabled, so it is a.
    headless::PressKey(form, vkTab);
    EXPECT_EQ(headless::FocusedControl(), &a);
    a.Hide();
    EXPECT_EQ(headless::FocusedControl(), nullptr);
    EXPECT_EQ(form.ActiveControl(), nullptr);
}

TEST_F(Framework, HintsAreShownWhereTheFormShowsThemWithACarriageReturnBreakingTheLine)
{
    TTestForm& form = NewForm();
    TPanel& panel = Add<TPanel>(form, 0, 0, 400, 40);
    TButton& button = Add<TButton>(panel, 0, 0, 10, 10);
    button.SetHint("first line.\rsecond line.");
    EXPECT_EQ(headless::StateOf(button).hint, "") << "hints are off until the form turns them on";
    form.SetShowHint(true);
    EXPECT_EQ(headless::StateOf(button).hint, "first line.\r\nsecond line.");
    panel.SetShowHint(false);
    EXPECT_EQ(headless::StateOf(button).hint, "");
    button.SetShowHint(true);
    EXPECT_EQ(headless::StateOf(button).hint, "first line.\r\nsecond line.");
    EXPECT_EQ(HintDisplayText("a\rb\rc"), "a\r\nb\r\nc");
    Application->SetHintHidePause(10000);
    EXPECT_EQ(Application->HintHidePause(), 10000);
}

TEST_F(Framework, AlignedControlsStackByPositionAndTheClientControlTakesTheRest)
{
    TTestForm& form = NewForm();
    // Alignment is held back while the controls are set up. Otherwise the first SetAlign would
    // already move panels, and the positions that decide the stacking order would be lost. The
    // switch is static and not tied to this form, so the EnableAlign below has to match it.
    TWinControl::DisableAlign();
    TPanel& footer = Add<TPanel>(form, 0, 200, 400, 30);
    TPanel& logo = Add<TPanel>(form, 0, 250, 400, 50);
    TPanel& header = Add<TPanel>(form, 0, 0, 400, 40);
    TPanel& body = Add<TPanel>(form, 0, 40, 400, 160);
    TPanel& side = Add<TPanel>(form, 0, 0, 50, 10);
    footer.SetAlign(alBottom);
    logo.SetAlign(alBottom);
    header.SetAlign(alTop);
    body.SetAlign(alClient);
    side.SetAlign(alLeft);
    TWinControl::EnableAlign();
    // What was held back is laid out now, in one pass over the form's controls.
    form.RealignTree();
    EXPECT_EQ(header.BoundsRect(), Bounds(0, 0, 400, 40));
    // Of the two bottom panels, logo has the larger top (250 against 200) and takes the edge,
    // though footer was created and aligned first. Footer then ends where logo begins, at 250 - 30
    // = 220.
    EXPECT_EQ(logo.BoundsRect(), Bounds(0, 250, 400, 50)) << "the lower one at the very bottom";
    EXPECT_EQ(footer.BoundsRect(), Bounds(0, 220, 400, 30));
    // Top and bottom controls are placed before left ones, so side gets only the height between
    // header and footer, 220 - 40 = 180, and body the width that side leaves, 400 - 50 = 350.
    EXPECT_EQ(side.BoundsRect(), Bounds(0, 40, 50, 180));
    EXPECT_EQ(body.BoundsRect(), Bounds(50, 40, 350, 180));
    // A hidden control gives up its space at once, without another RealignTree: footer drops by
    // logo's 50 pixels and body grows from 180 to 230.
    logo.Hide();
    EXPECT_EQ(footer.BoundsRect(), Bounds(0, 270, 400, 30));
    EXPECT_EQ(body.BoundsRect(), Bounds(50, 40, 350, 230));
}

TEST_F(Framework, AnchoredControlsKeepTheirDistanceToTheEdgesTheyAreAnchoredTo)
{
    TTestForm& form = NewForm();
    TButton& right = Add<TButton>(form, 300, 10, 90, 24);
    TButton& stretched = Add<TButton>(form, 10, 50, 380, 24);
    TButton& corner = Add<TButton>(form, 300, 260, 90, 30);
    TButton& still = Add<TButton>(form, 10, 260, 90, 30);
    right.SetAnchors({akTop, akRight});
    stretched.SetAnchors({akLeft, akTop, akRight});
    corner.SetAnchors({akRight, akBottom});
    // The client area grows by 100 each way. A control anchored to one side of an axis moves with
    // that side, one anchored to both sides stretches (380 to 480), and the button with default
    // anchors stays at its left and top.
    form.SetClientSize(500, 400);
    EXPECT_EQ(right.BoundsRect(), Bounds(400, 10, 90, 24));
    EXPECT_EQ(stretched.BoundsRect(), Bounds(10, 50, 480, 24));
    EXPECT_EQ(corner.BoundsRect(), Bounds(400, 360, 90, 30));
    EXPECT_EQ(still.BoundsRect(), Bounds(10, 260, 90, 30));
}

TEST_F(Framework, AFormMadeOnADenserScreenScalesItsControlsAndFontsButNotItsClientArea)
{
    // The density is set before the form exists, because the form is scaled as it is made. 144
    // against the 96 of the design makes a factor of 1.5.
    headless::SetScreenPixelsPerInch(144);
    // Places its controls in the constructor, in design pixels, as a real window does; they are
    // scaled by the time CreateForm returns. The button sets no font, to show inheritance, and the
    // memo sets its own.
    struct Scaled : TForm {
        explicit Scaled(TComponent* owner) : TForm(owner, "TScaled")
        {
            SetClientSize(400, 300);
            TFont font;
            font.Height = -11;
            SetFont(font);
            button = new TButton(this);
            button->SetBounds(11, 8, 91, 24);
            button->SetParent(this);
            memo = new TMemo(this);
            TFont big = font;
            big.Height = -16;
            memo->SetFont(big);
            memo->SetBounds(0, 100, 100, 50);
            memo->SetParent(this);
        }
        TButton* button;
        TMemo* memo;
    };
    Scaled* form = nullptr;
    Application->CreateForm(form);
    EXPECT_EQ(form->PixelsPerInch(), 144);
    EXPECT_EQ(form->ClientWidth(), 400);
    // The edges are scaled, not the size: left 11 * 1.5 = 16.5 becomes 17 and right 102 * 1.5 =
    // 153, which makes the width 136. Scaling the width of 91 by itself would give 136.5, and
    // neighbouring controls could end up a pixel apart.
    EXPECT_EQ(form->button->BoundsRect(), Rect(17, 12, 153, 48)) << "edges scaled, rounded";
    // 8 points at 144 pixels per inch are 8 * 144 / 72 = 16 pixels.
    EXPECT_EQ(form->Font().Height, -16) << "8 points";
    EXPECT_EQ(form->button->Font().Height, -16) << "inherited";
    EXPECT_EQ(form->memo->Font().Height, -24) << "12 points";
}

TEST_F(Framework, EventsEqualWhenTheyCallTheSameMethodOfTheSameObject)
{
    struct Handler {
        void A(TObject*) { ++a; }
        void B(TObject*) { ++b; }
        int a = 0, b = 0;
    } one, two;
    // An event made by Method remembers its object and its member function, and equality compares
    // both. A plain lambda has neither, so it does not equal such an event.
    TNotifyEvent e = Method(&one, &Handler::A);
    EXPECT_EQ(e, Method(&one, &Handler::A));
    EXPECT_NE(e, Method(&one, &Handler::B));
    EXPECT_NE(e, Method(&two, &Handler::A));
    EXPECT_NE(e, TNotifyEvent([](TObject*) {}));
    EXPECT_EQ(TNotifyEvent(), TNotifyEvent(nullptr));
    e(nullptr);
    EXPECT_EQ(one.a, 1);
    // A handler may clear its own event while it runs.
    TNotifyEvent self;
    int runs = 0;
    self = [&](TObject*) {
        ++runs;
        // This replaces the callable whose body is still running, so the call must not depend on
        // what the event stores at that moment.
        self = nullptr;
    };
    self(nullptr);
    // Calling an empty event does nothing, whereas an empty std::function would throw; runs
    // therefore stays at 1.
    self(nullptr);
    EXPECT_EQ(runs, 1);
}

TEST_F(Framework, MessagesAreHandledByTheFormsHandlerAndWaitInTheQueueWhenPosted)
{
    TTestForm& form = NewForm();
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    form.SetMessageHandler(WM_DEVICECHANGE, [&](TMessage& m) {
        seen.push_back({m.WParam, m.LParam});
        m.Result = 1;
    });
    // Sending runs the handler before it returns and gives back the Result that the handler set.
    // The posted message below waits in the queue, so seen still has one entry until
    // ProcessMessages.
    EXPECT_EQ(headless::SendMsg(form, WM_DEVICECHANGE, 7, 3), 1);
    headless::PostMsg(form, WM_DEVICECHANGE, 8, 0);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(headless::PendingMessages(), 1u);
    headless::ProcessMessages();
    EXPECT_EQ(seen, (std::vector<std::pair<WPARAM, LPARAM>>{{7, 3}, {8, 0}}));
    // The simulated PC's Plug and Play tells top-level windows of device changes.
    sim::BroadcastDeviceChange();
    headless::ProcessMessages();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].first, 7u) << "DBT_DEVNODES_CHANGED";
    // The form has no handler of its own for WM_CLOSE, so the framework's default treatment is
    // what takes it off the screen.
    headless::PostMsg(form, WM_CLOSE, 0, 0);
    headless::ProcessMessages();
    EXPECT_FALSE(headless::FormShown(form));
}

// A message box runs a modal loop: what is posted is handled while it is open, but a timer that
// falls due meanwhile ticks once, after the handler that asked has returned, and an arming made
// anew inside the box counts from then.
TEST_F(Framework, InsideAMessageBoxMessagesAreHandledAndDueTicksWaitForTheHandler)
{
    TTestForm& form = NewForm();
    TButton& button = Add<TButton>(form, 8, 8, 90, 24);
    TTimer& timer = *new TTimer(&form);
    std::vector<std::string> events;
    timer.SetInterval(1000);
    timer.OnTimer = [&](TObject*) {
        events.push_back("tick " + std::to_string(headless::Now()));
        timer.SetEnabled(false);
    };
    form.SetMessageHandler(WM_DEVICECHANGE, [&](TMessage&) { events.push_back("message"); });
    auto& boxes = sim::machine().Part<sim::MessageBoxes>();
    button.OnClick = [&](TObject*) {
        os::MessageBoxA(form.Handle(), "question", "caption", MB_YESNO);
        events.push_back("answered " + std::to_string(headless::Now()));
    };
    headless::PostMsg(form, WM_DEVICECHANGE, 7, 0);  // already waiting when the box opens
    boxes.whileOpen[0] = [&] {
        headless::Advance(2500);  // the tick falls due twice while the box is open
        events.push_back("still open");
    };
    ASSERT_TRUE(headless::Click(button));
    EXPECT_EQ(events, (std::vector<std::string>{"message", "still open", "answered 2500", "tick 2500"}));

    // Armed anew inside the box: the kept tick is gone with the old arming.
    events.clear();
    timer.SetEnabled(true);
    boxes.whileOpen[1] = [&] {
        headless::Advance(1000);
        timer.SetEnabled(false);
        timer.SetEnabled(true);
        headless::Advance(300);
    };
    ASSERT_TRUE(headless::Click(button));
    EXPECT_EQ(events, (std::vector<std::string>{"answered 3800"}));
    headless::Advance(700);
    EXPECT_EQ(events, (std::vector<std::string>{"answered 3800", "tick 4500"}));
}

// A whole command line and the arguments expected from it. The program's name counts as parameter
// 0 and is left out of the list.
struct ParamCase {
    const char* commandLine;
    std::vector<std::string> params;  // ParamStr(1) ...
};

void PrintTo(const ParamCase& c, std::ostream* os) { *os << "[" << c.commandLine << "]"; }

class Params : public ::testing::TestWithParam<ParamCase> {};

TEST_P(Params, SplitTheWayTheFrameworkDoes)
{
    const ParamCase& c = GetParam();
    ASSERT_EQ(CommandLineParamCount(c.commandLine), static_cast<int>(c.params.size()));
    for (size_t i = 0; i < c.params.size(); ++i)
        EXPECT_EQ(CommandLineParamStr(c.commandLine, static_cast<int>(i + 1)), c.params[i]) << i + 1;
    // An index past the last argument gives an empty string, not an error.
    EXPECT_EQ(CommandLineParamStr(c.commandLine, static_cast<int>(c.params.size()) + 1), "");
}

// Quotes group blanks and are dropped, also in the middle of an argument: a"b c"d is the single
// argument ab cd. Runs of blanks and tabs count as one separator, and an unclosed quote reaches to
// the end of the line. The cases are named by index because a gtest name cannot hold the
// characters of a command line.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Params,
    ::testing::Values(ParamCase{"setup.exe", {}}, ParamCase{"\"C:\\Program Files\\setup.exe\" /all 0", {"/all", "0"}},
                      ParamCase{"setup.exe  \t mice   1  ", {"mice", "1"}},
                      ParamCase{"setup.exe \"game controllers\" x", {"game controllers", "x"}},
                      ParamCase{"setup.exe a\"b c\"d e", {"ab cd", "e"}}, ParamCase{"setup.exe \"\"mice", {"mice"}},
                      // A pair of quotes that begins an argument is passed over.
                      ParamCase{"setup.exe \"\" 1", {"1"}}, ParamCase{"setup.exe \"unclosed 1", {"unclosed 1"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(StrToIntDef, ReadsAWholeIntegerOrGivesTheFallback)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 0},   {"1", 1},      {"-5", -5},      {"+7", 7},           {"$10", 16},         {"0x1F", 31},
        {"x", 99},  {"", 99},      {"1x", 99},      {" 1", 99},          {"-", 99},           {"2147483647", 2147483647},
        {"2147483648", 99},        {"-2147483648", -2147483647 - 1}, {"99999999999", 99},
        // Hexadecimal names the 32 bits, negated in 32 bits.
        {"$FFFFFFFF", -1},         {"-$FFFFFFFF", 1}, {"-$80000000", -2147483647 - 1}, {"$80000000", -2147483647 - 1},
        {"-$7FFFFFFF", -2147483647}, {"-$1", -1},     {"$100000000", 99}};
    for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.first, 99), c.second) << "[" << c.first << "]";
}

}  // namespace

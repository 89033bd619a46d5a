#include "ui/headless/Headless.h"

#include "ui/ExtCtrls.h"
#include "sim/input/rawinput.h"
#include "sim/pnp/pnp.h"
#include "sim/system/system.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>

namespace headless {

namespace {

// The system's metrics at 96 pixels per inch: a client edge, a scroll bar, a sizable frame with
// its caption (968 x 507 outside for 960 x 480 inside).
constexpr int ClientEdge = 2;
// Scaled by the screen's resolution where it is used, so 34 at 192 pixels per inch; ClientEdge and
// Frame are used unscaled.
constexpr int ScrollBar96 = 17;
// The sum of both sides, not the width of one border: SetClientSize adds it once to the client
// size.
constexpr TSize Frame{8, 27};
constexpr TRect WorkArea{0, 0, 1920, 1040};

class PeerCore;

// Holds the window's handle rather than a pointer to the form, so a message may outlive its form;
// Dispatch looks the handle up and drops the message when the form has gone.
struct Posted {
    HWND window;
    TMessage message;
};

struct Timer {
    TTimer* timer;
    unsigned interval;
    // An absolute time on the virtual clock, not a time still to wait.
    unsigned long long due;
    unsigned long long armedAt;  // arming order, for timers due at the same time
};

struct World {
    int ppi = 96;
    unsigned long long now = 0;
    // Numbers each arming, so that two timers due at the same moment fire in the order they were
    // armed. Reset leaves it running, since only the order matters.
    unsigned long long armings = 0;
    // Reset does not rewind this either, so a handle given out before it does not come back for
    // another control.
    uintptr_t nextHandle = 0x20000;
    std::map<HWND, PeerCore*> peers;
    std::map<HWND, TForm*> forms;
    std::deque<Posted> queue;
    // Keyed by the timer, so a timer has at most one arming; arming it again replaces the entry.
    std::map<TTimer*, Timer> timers;
    std::deque<std::function<void()>> idle;
    PeerCore* focused = nullptr;
    bool terminated = false;
    std::string title;
    int hintPause = 0, hintHidePause = 0;
    std::map<std::string, std::vector<uint8_t>> resources;  // by upper-case name
};

// Built on first use, so it exists for whichever peer asks first, whatever the order of static
// initialization.
World& world()
{
    static World w;
    return w;
}

HWND NewHandle()
{
    World& w = world();
    HWND h = reinterpret_cast<HWND>(w.nextHandle);
    w.nextHandle += 4;
    return h;
}

// What every headless peer is, whatever interface it serves.
class PeerCore {
public:
    // A form brings the handle it got from the simulated PC; for other controls the handle is null
    // and one is made here.
    PeerCore(TControl& control, HWND handle) : control_(control)
    {
        state.handle = handle ? handle : NewHandle();
        world().peers[state.handle] = this;
    }
    // Clears the focus without a notification, as the control may itself be on its way out; a
    // pointer left in World would dangle.
    virtual ~PeerCore()
    {
        World& w = world();
        w.peers.erase(state.handle);
        if (w.focused == this) w.focused = nullptr;
    }
    TControl& Control() const { return control_; }
    PeerState state;

    void NotifyFocus(bool focused)
    {
        if (auto* win = dynamic_cast<TWinControl*>(&control_)) win->PeerFocusChanged(focused);
    }
    // World names the new holder before either control is told, so a handler that asks
    // FocusedControl gets the new one. The old holder hears first. Taking a focus already held
    // does nothing, which spares the control a second notification.
    void TakeFocus()
    {
        World& w = world();
        if (w.focused == this) return;
        PeerCore* old = w.focused;
        w.focused = this;
        if (old) old->NotifyFocus(false);
        NotifyFocus(true);
    }
    // The system takes the focus from a window that is disabled or hidden, or inside one.
    void DropFocusWithin()
    {
        // Walks from the focused control up through its parents. With the focus on an edit inside
        // a panel inside a form, disabling the panel meets it at the second step and drops the
        // focus; disabling a sibling of the panel runs to the top and changes nothing.
        World& w = world();
        if (!w.focused) return;
        for (TControl* c = &w.focused->Control(); c; c = c->Parent()) {
            if (c == &control_) {
                PeerCore* old = w.focused;
                w.focused = nullptr;
                old->NotifyFocus(false);
                return;
            }
        }
    }

private:
    TControl& control_;
};

template <class Base>
class PeerImpl : public Base, public PeerCore {
public:
    // The setters below only store into state, where StateOf reads it; those that touch the focus
    // also go through PeerCore.
    explicit PeerImpl(TControl& control, HWND handle = nullptr) : PeerCore(control, handle) {}

    HWND Handle() const override { return state.handle; }
    void SetBounds(const TRect& bounds) override { state.bounds = bounds; }
    void SetText(const std::string& text) override { state.text = text; }
    void SetEnabled(bool enabled) override
    {
        state.enabled = enabled;
        if (!enabled) DropFocusWithin();
    }
    void SetVisible(bool visible) override
    {
        state.visible = visible;
        if (!visible) DropFocusWithin();
    }
    void SetFont(const TFont& font) override { state.font = font; }
    void SetHint(const std::string& text) override { state.hint = text; }
    void SetTabOrderPosition(TControl* after) override { state.after = after; }
    void Invalidate() override { ++state.invalidations; }
    void SetFocus() override { TakeFocus(); }
    TSize ClientSize() const override
    {
        int width = state.bounds.Width(), height = state.bounds.Height();
        if (Control().Kind() == ckDrawGrid) {
            const auto& grid = static_cast<const TDrawGrid&>(Control());
            if (grid.BorderStyle() == bsSingle) {
                width -= 2 * ClientEdge;
                height -= 2 * ClientEdge;
            }
            int bar = MulDivRound(ScrollBar96, world().ppi, 96);
            if (state.vertical.Visible) width -= bar;
            if (state.horizontal.Visible) height -= bar;
        }
        return TSize{width < 0 ? 0 : width, height < 0 ? 0 : height};
    }
    void SetChecked(bool checked) override { state.checked = checked; }
    void SetItems(const std::vector<std::string>& items) override { state.items = items; }
    void SetItemIndex(int index) override { state.itemIndex = index; }
    void SetDropDownCount(int count) override { state.dropDownCount = count; }
    void SetScrollBar(TScrollBarKind kind, const TScrollBarState& s) override
    {
        (kind == sbVertical ? state.vertical : state.horizontal) = s;
    }
    void SetCursor(TCursor cursor) override { state.cursor = cursor; }
    void SetMouseCapture(bool capture) override { state.captured = capture; }
};

using Peer = PeerImpl<TControlPeer>;

class FormPeer : public PeerImpl<TFormPeer> {
public:
    // The window is registered before the base is built, because PeerCore takes the handle from
    // it; the same handle is then the key under which Dispatch finds the form.
    explicit FormPeer(TForm& form) : PeerImpl<TFormPeer>(form, RegisterWindow(form)) { world().forms[Handle()] = &form; }
    // Runs before PeerCore's destructor, while the handle is still there to look up by. Once the
    // form is out of the map, messages still queued for it are dropped by Dispatch.
    ~FormPeer() override
    {
        world().forms.erase(Handle());
        sim::UnregisterTopLevelWindow(Handle());
    }

    // Moves the form but keeps its size, which comes from SetClientSize alone; the width and
    // height passed in are ignored.
    void SetBounds(const TRect& bounds) override { state.bounds = Bounds(bounds.Left, bounds.Top, state.bounds.Width(), state.bounds.Height()); }
    // A form is shown and hidden through Show and Hide, so state.visible says nothing about it;
    // ask FormShown.
    void SetVisible(bool) override {}
    void SetClientSize(int width, int height) override
    {
        client_ = TSize{width, height};
        state.bounds = Bounds(state.bounds.Left, state.bounds.Top, width + Frame.cx, height + Frame.cy);
    }
    TSize ClientSize() const override { return client_; }
    TSize FrameSize() const override { return Frame; }
    void SetPosition(int left, int top) override
    {
        state.bounds = Bounds(left, top, state.bounds.Width(), state.bounds.Height());
    }
    int PixelsPerInch() const override { return world().ppi; }
    // The qualifier is needed: inside the class, the plain name means this method.
    TRect WorkArea() const override { return headless::WorkArea; }
    void Show() override { shown_ = true; }
    void Hide() override { shown_ = false; }
    bool Shown() const { return shown_; }

private:
    // The simulated PC's Plug and Play tells top-level windows of device changes; the message
    // waits in the queue as a posted one would.
    static HWND RegisterWindow(TForm&)
    {
        // Only queues the message. The form's handler therefore does not run inside the simulated
        // PC's call but at the next ProcessMessages.
        return sim::RegisterTopLevelWindow([](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            TMessage m;
            m.Msg = message;
            m.WParam = wParam;
            m.LParam = lParam;
            world().queue.push_back(Posted{window, m});
        });
    }
    TSize client_;
    bool shown_ = false;
};

class TimerPeer : public TTimerPeer {
public:
    explicit TimerPeer(TTimer& timer) : timer_(timer) {}
    // Without this, Advance would tick a timer that no longer exists.
    ~TimerPeer() override { Disarm(); }
    // Counts from the present virtual time, so arming a running timer starts its interval afresh.
    // Armed with 250 at time 100, it is due at 350.
    void Arm(unsigned interval) override
    {
        World& w = world();
        w.timers[&timer_] = Timer{&timer_, interval, w.now + interval, ++w.armings};
    }
    void Disarm() override { world().timers.erase(&timer_); }

private:
    TTimer& timer_;
};

// Keeps the operations in the order they were drawn. Each method fills in just the fields its kind
// uses and leaves the others at DrawOp's defaults.
class RecordingSurface : public TCanvasSurface {
public:
    void FillRect(const TRect& rect, TColor color) override
    {
        DrawOp op;
        op.kind = DrawOp::Fill;
        op.rect = rect;
        op.color = color;
        recording.ops.push_back(op);
    }
    void TextRect(const TRect& clip, int x, int y, const std::string& text, const TFont& font, TColor background,
                  bool opaque) override
    {
        DrawOp op;
        op.kind = DrawOp::Text;
        op.rect = clip;
        op.x = x;
        op.y = y;
        op.text = text;
        op.font = font;
        op.color = background;
        op.opaque = opaque;
        recording.ops.push_back(op);
    }
    void Line(int x1, int y1, int x2, int y2, TColor color, int) override
    {
        DrawOp op;
        op.kind = DrawOp::Line;
        op.x = x1;
        op.y = y1;
        op.x2 = x2;
        op.y2 = y2;
        op.color = color;
        recording.ops.push_back(op);
    }
    void FocusRect(const TRect& rect) override
    {
        DrawOp op;
        op.kind = DrawOp::FocusRect;
        op.rect = rect;
        recording.ops.push_back(op);
    }
    void StretchDraw(const TRect& rect, const TBitmap& bitmap) override
    {
        DrawOp op;
        op.kind = DrawOp::Picture;
        op.rect = rect;
        op.picture = bitmap;
        recording.ops.push_back(op);
    }
    // A fixed cell per character: 6 x 13 at the design font.
    TSize TextExtent(const std::string& text, const TFont& font) override
    {
        // A negative height is the character height without leading, to which 2 is added; a
        // positive one is taken as it is. A height of -11 gives 13, so "Save" measures 24 x 13.
        // The width counts bytes, not characters.
        int height = font.Height < 0 ? -font.Height + 2 : font.Height;
        return TSize{static_cast<int>(text.size()) * 6, height};
    }
    Recording recording;
};

// Changes ASCII letters only, so the result does not depend on the locale. Storing and finding a
// resource both go through here, which is what makes the names case-insensitive.
std::string UpperName(std::string name)
{
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The system's default colours (Windows 10, no high-contrast theme).
TColor DefaultSystemColor(int index)
{
    // The indices are those of the system's GetSysColor; one not listed here gives black.
    switch (index) {
    case 5: return RGBColor(255, 255, 255);    // window
    case 8: return RGBColor(0, 0, 0);          // window text
    case 13: return RGBColor(0, 120, 215);     // highlight
    case 14: return RGBColor(255, 255, 255);   // highlight text
    case 15: return RGBColor(240, 240, 240);   // button face
    case 16: return RGBColor(160, 160, 160);   // button shadow
    case 17: return RGBColor(109, 109, 109);   // grey text
    case 18: return RGBColor(0, 0, 0);         // button text
    case 20: return RGBColor(255, 255, 255);   // button highlight
    case 21: return RGBColor(105, 105, 105);   // 3D dark shadow
    case 22: return RGBColor(227, 227, 227);   // 3D light
    case 23: return RGBColor(0, 0, 0);         // info text
    case 24: return RGBColor(255, 255, 225);   // info background
    default: return RGBColor(0, 0, 0);
    }
}

class HeadlessWidgetSet : public TWidgetSet {
public:
    // A message box of the simulated PC runs the modal loop Windows runs: what is posted to the
    // thread is delivered while it is open.
    HeadlessWidgetSet() { sim::SetModalLoop([] { headless::ProcessMessages(); }); }
    void Initialize() override {}
    std::unique_ptr<TControlPeer> CreatePeer(TControl& control) override { return std::make_unique<Peer>(control); }
    std::unique_ptr<TFormPeer> CreateFormPeer(TForm& form) override { return std::make_unique<FormPeer>(form); }
    std::unique_ptr<TTimerPeer> CreateTimerPeer(TTimer& timer) override { return std::make_unique<TimerPeer>(timer); }
    void Run(TApplication&) override
    {
        World& w = world();
        while (!w.terminated) {
            headless::ProcessMessages();
            if (w.terminated) break;
            if (!w.idle.empty()) {
                auto action = std::move(w.idle.front());
                w.idle.pop_front();
                action();
                continue;
            }
            if (w.timers.empty()) break;
            unsigned long long due = ~0ull;
            for (auto& t : w.timers) due = (std::min)(due, t.second.due);
            Advance(static_cast<unsigned>(due - w.now));
        }
    }
    void ProcessMessages() override { headless::ProcessMessages(); }
    void Terminate() override { world().terminated = true; }
    void SetTitle(const std::string& title) override { world().title = title; }
    void SetHintPauses(int hintPause, int hidePause) override
    {
        world().hintPause = hintPause;
        world().hintHidePause = hidePause;
    }
    TColor SystemColor(int index) override { return DefaultSystemColor(index); }
    bool FindDataResource(const std::string& name, TResourceData& data, DWORD& error) override
    {
        const auto& resources = world().resources;
        auto it = resources.find(UpperName(name));
        if (it == resources.end()) {
            error = resources.empty() ? ErrorResourceTypeNotFound : ErrorResourceNameNotFound;
            return false;
        }
        data.Data = it->second.data();
        data.Size = it->second.size();
        return true;
    }

private:
    static constexpr DWORD ErrorResourceTypeNotFound = 1813;
    static constexpr DWORD ErrorResourceNameNotFound = 1814;
};

// A cast sideways, from the interface the control knows to the other base of the same peer; null
// when the control has no peer.
PeerCore* PeerOf(const TControl& control) { return dynamic_cast<PeerCore*>(control.Peer()); }

bool Reachable(const TControl& control) { return control.Peer() && control.IsShowingAndEnabled(); }

// Works on a copy, since the form may write its result into the message. A WM_CLOSE that the form
// does not take becomes a close request, as the system's default handling would start closing the
// window.
void Dispatch(const Posted& posted)
{
    auto it = world().forms.find(posted.window);
    if (it == world().forms.end()) return;
    TMessage m = posted.message;
    if (!it->second->PeerMessage(m) && m.Msg == WM_CLOSE) it->second->PeerCloseRequested();
}

}  // namespace

// Matches the clip rectangle exactly, not texts that merely lie inside it. The pointers lead into
// ops, so keep the Recording in a variable while using them; those from a temporary dangle at
// once.
std::vector<const DrawOp*> Recording::TextsIn(const TRect& clip) const
{
    std::vector<const DrawOp*> found;
    for (const auto& op : ops)
        if (op.kind == DrawOp::Text && op.rect == clip) found.push_back(&op);
    return found;
}

std::vector<const DrawOp*> Recording::FillsOf(const TRect& rect) const
{
    std::vector<const DrawOp*> found;
    for (const auto& op : ops)
        if (op.kind == DrawOp::Fill && op.rect == rect) found.push_back(&op);
    return found;
}

const DrawOp* Recording::FocusFrame() const
{
    for (const auto& op : ops)
        if (op.kind == DrawOp::FocusRect) return &op;
    return nullptr;
}

// The application object is replaced first, so anything its teardown leaves in the queue, the
// timers or the idle actions is cleared after it. The maps of peers and forms are left alone, as
// the peers remove themselves when destroyed.
void Reset()
{
    ResetApplication();
    World& w = world();
    w.queue.clear();
    w.timers.clear();
    w.idle.clear();
    w.focused = nullptr;
    w.terminated = false;
    w.now = 0;
    w.ppi = 96;
    w.title.clear();
    w.resources.clear();
}

// Changes what forms report from now on, but sends them no message about it.
void SetScreenPixelsPerInch(int ppi) { world().ppi = ppi; }

void SetProgramResource(const std::string& name, std::vector<uint8_t> bytes)
{
    world().resources[UpperName(name)] = std::move(bytes);
}

// Without a peer it returns one shared, default state. Otherwise the reference is to the live
// state: it follows later changes and ends with the peer.
const PeerState& StateOf(const TControl& control)
{
    static const PeerState none;
    PeerCore* peer = PeerOf(control);
    return peer ? peer->state : none;
}

TWinControl* FocusedControl()
{
    PeerCore* focused = world().focused;
    return focused ? dynamic_cast<TWinControl*>(&focused->Control()) : nullptr;
}

bool FormShown(const TForm& form)
{
    auto* peer = dynamic_cast<FormPeer*>(form.Peer());
    return peer && peer->Shown();
}

unsigned long long Now() { return world().now; }

// Each message is copied and removed before it is dispatched, so a handler may post or call this
// again. What handlers post is handled in the same call.
void ProcessMessages()
{
    World& w = world();
    while (!w.queue.empty()) {
        Posted posted = w.queue.front();
        w.queue.pop_front();
        Dispatch(posted);
    }
}

void Advance(unsigned ms)
{
    // The simulated PC's clock runs with this one: its input reports fall between the timers.
    constexpr long long TicksPerMs = sim::PerformanceFrequency / 1000;
    World& w = world();
    unsigned long long until = w.now + ms;
    sim::SetInputClock(static_cast<long long>(w.now) * TicksPerMs);
    ProcessMessages();
    for (;;) {
        Timer* next = nullptr;
        for (auto& t : w.timers)
            if (t.second.due <= until &&
                (!next || t.second.due < next->due || (t.second.due == next->due && t.second.armedAt < next->armedAt)))
                next = &t.second;
        long long input = sim::NextInputDue();
        long long timerTick = next ? static_cast<long long>(next->due) * TicksPerMs : -1;
        if (input >= 0 && input <= static_cast<long long>(until) * TicksPerMs && (!next || input <= timerTick)) {
            w.now = (std::max)(w.now, static_cast<unsigned long long>(input / TicksPerMs));
            sim::DeliverInputAt(input);
            ProcessMessages();
            continue;
        }
        if (!next) break;
        w.now = next->due;
        sim::SetInputClock(timerTick);
        TTimer* timer = next->timer;
        next->due += next->interval;  // before the tick: a handler that arms it anew sets its own
        timer->PeerTick();
        ProcessMessages();
    }
    w.now = until;
    sim::SetInputClock(static_cast<long long>(until) * TicksPerMs);
}

// Goes straight to the form, ahead of anything queued, and returns the result the form set, or 0.
// The queue is untouched.
LRESULT SendMsg(TForm& form, UINT message, WPARAM wParam, LPARAM lParam)
{
    Posted posted{form.Handle(), TMessage{message, wParam, lParam, 0}};
    TMessage m = posted.message;
    if (!form.PeerMessage(m) && message == WM_CLOSE) form.PeerCloseRequested();
    return m.Result;
}

void PostMsg(TForm& form, UINT message, WPARAM wParam, LPARAM lParam)
{
    world().queue.push_back(Posted{form.Handle(), TMessage{message, wParam, lParam, 0}});
}

size_t PendingMessages() { return world().queue.size(); }

void WhenIdle(std::function<void()> action) { world().idle.push_back(std::move(action)); }

// Follows the order of a real click: focus, press, click, release. The click comes before the
// release is reported because a button clicks while it handles the release. An image gets just the
// press and release. The point is the middle, so 37, 12 on a control of 75 x 25.
bool Click(TControl& control)
{
    if (!Reachable(control)) return false;
    TControlKind kind = control.Kind();
    if (kind != ckButton && kind != ckCheckBox && kind != ckImage) return false;
    int x = control.Width() / 2, y = control.Height() / 2;
    auto* win = dynamic_cast<TWinControl*>(&control);
    if (win && win->CanFocus()) win->SetFocus();
    control.PeerMouseDown(mbLeft, {ssLeft}, x, y);
    if (kind != ckImage) control.PeerClicked();
    control.PeerMouseUp(mbLeft, {}, x, y);
    return true;
}

// The peer's index is set before the control is told, as a real list has already changed when it
// reports. Picking the item already selected is reported too.
bool PickItem(TComboBox& combo, int index)
{
    if (!Reachable(combo) || index < 0 || index >= combo.Items.Count()) return false;
    if (combo.CanFocus()) combo.SetFocus();
    PeerOf(combo)->state.itemIndex = index;
    combo.PeerSelected(index);
    return true;
}

// The form's dialog keys come first, then the focused control's own handler, and last the standard
// behaviour below. True means that one of them took the key; a focus in another form takes
// nothing.
bool PressKey(TForm& form, WORD key, TShiftState shift)
{
    if (!FormShown(form)) return false;
    if (form.PeerDialogKey(key, shift)) return true;
    TWinControl* target = FocusedControl();
    if (!target || target->ParentForm() != &form) return false;
    if (target->PeerKeyDown(key, shift)) return true;
    // What the standard controls do with their keys.
    switch (target->Kind()) {
    case ckButton:
    case ckCheckBox:
        if (key != vkSpace) return false;
        target->PeerClicked();
        return true;
    case ckComboBox: {
        auto* combo = static_cast<TComboBox*>(target);
        // Keys other than up and down leave the index as it is, which counts as not taken. In a
        // list of 3, down from 2 gives 3 and is refused; down from -1, nothing selected, picks 0.
        int index = combo->ItemIndex() + (key == vkDown ? 1 : key == vkUp ? -1 : 0);
        if (index == combo->ItemIndex() || index < 0 || index >= combo->Items.Count()) return false;
        PeerOf(*combo)->state.itemIndex = index;
        combo->PeerSelected(index);
        return true;
    }
    default: return false;
    }
}

// Just the press: it neither moves the focus nor clicks. Use Click for the whole gesture.
bool MouseDown(TControl& control, TMouseButton button, int x, int y, TShiftState shift)
{
    if (!Reachable(control)) return false;
    control.PeerMouseDown(button, shift, x, y);
    return true;
}

bool MouseMove(TControl& control, int x, int y, TShiftState shift)
{
    if (!Reachable(control)) return false;
    control.PeerMouseMove(shift, x, y);
    return true;
}

bool MouseUp(TControl& control, TMouseButton button, int x, int y, TShiftState shift)
{
    if (!Reachable(control)) return false;
    control.PeerMouseUp(button, shift, x, y);
    return true;
}

// An empty rectangle stands for a cell out of view. A cell from 64 to 128 is hit at 96.
bool ClickCell(TDrawGrid& grid, int col, int row)
{
    TRect cell = grid.CellRect(col, row);
    if (cell.IsEmpty() || !Reachable(grid)) return false;
    int x = (cell.Left + cell.Right) / 2, y = (cell.Top + cell.Bottom) / 2;
    grid.PeerMouseDown(mbLeft, {ssLeft}, x, y);
    grid.PeerMouseUp(mbLeft, {}, x, y);
    return true;
}

// A bar that is not shown cannot be used. The position is handed on whatever the code.
bool Scroll(TDrawGrid& grid, TScrollBarKind kind, TScrollCode code, int position)
{
    if (!Reachable(grid) || !grid.ScrollBarState(kind).Visible) return false;
    grid.PeerScroll(kind, code, position);
    return true;
}

// Draws at once, whether or not the control was invalidated or is showing, and leaves the count of
// invalidations as it is.
Recording Paint(TControl& control)
{
    RecordingSurface surface;
    control.PeerPaint(surface);
    return surface.recording;
}

}  // namespace headless

// The framework's way into this backend, outside the namespace. One object serves the whole
// program; its state lives in World.
TWidgetSet& WidgetSet()
{
    static headless::HeadlessWidgetSet widgetSet;
    return widgetSet;
}

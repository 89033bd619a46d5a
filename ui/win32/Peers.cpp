// The windows behind the controls: standard classes for labels, buttons, the check box, the
// drop-down lists and the memo (subclassed for mouse releases, keys and focus), windows of our
// own class for panels, the grid and the image (painted through the framework), and the form.
#include "ui/win32/Win32.h"

#include "ui/Forms.h"
#include "ui/Grids.h"
#include "ui/StdCtrls.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

namespace win32 {

namespace {

// Every window of ours by its handle, kept in the process: a window property would be a round
// trip to the window system on each look-up, and every child's colours look their core up as
// the window paints.
std::unordered_map<HWND, WindowCore*>& Cores()
{
    static std::unordered_map<HWND, WindowCore*> cores;
    return cores;
}

// Hands the system's notifications about a child to the child's own peer.
bool ChildNotification(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The system sends a control's notifications to its parent. Both OwnPeer and FormPeer call
    // this before their own handling, so a button works the same on a panel as on the form. A
    // child without a peer gets the default treatment.
    switch (message) {
    case WM_COMMAND:
        // Menus and accelerators send WM_COMMAND with no window in lParam; those are not a child's
        // and are left to the caller.
        if (WindowCore* child = lParam ? WindowCore::Of(reinterpret_cast<HWND>(lParam)) : nullptr) {
            child->Command(HIWORD(wParam));
            result = 0;
            return true;
        }
        return false;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        if (WindowCore* child = WindowCore::Of(reinterpret_cast<HWND>(lParam))) {
            result = reinterpret_cast<LRESULT>(child->ControlColor(reinterpret_cast<HDC>(wParam)));
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The default arrow is for cursors without a case here. ApplyCursor filters out crDefault before
// it calls this.
LPCSTR CursorResource(TCursor cursor)
{
    switch (cursor) {
    case crHandPoint: return IDC_HAND;
    case crHSplit:
    case crSizeWE: return IDC_SIZEWE;
    case crIBeam: return IDC_IBEAM;
    default: return IDC_ARROW;
    }
}

TMouseButton ButtonOf(UINT message)
{
    switch (message) {
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return mbMiddle;
    default: return mbLeft;
    }
}

// The keys come from ShiftState, the mouse buttons from the message. On a release wParam no longer
// holds the released button, so the set is that of the buttons still down.
TShiftState MouseShift(WPARAM wParam)
{
    TShiftState shift = ShiftState();
    if (wParam & MK_LBUTTON) shift.Include(ssLeft);
    if (wParam & MK_RBUTTON) shift.Include(ssRight);
    if (wParam & MK_MBUTTON) shift.Include(ssMiddle);
    return shift;
}

// The mouse messages as the framework sees them; true for the ones it takes.
bool ReportMouse(TControl& control, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The coordinates are signed 16-bit values. With the mouse captured and 5 pixels left of the
    // window, the low word is 0xFFFB: the cast gives -5, where without it x would be 65531.
    int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        control.PeerMouseDown(ButtonOf(message), MouseShift(wParam), x, y);
        return true;
    case WM_MOUSEMOVE:
        control.PeerMouseMove(MouseShift(wParam), x, y);
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        control.PeerMouseUp(ButtonOf(message), MouseShift(wParam), x, y);
        return true;
    default:
        return false;
    }
}

}  // namespace

// Windows with work put off until their form is shown, in the order they asked.
std::vector<WindowCore*>& Deferred()
{
    static std::vector<WindowCore*> deferred;
    return deferred;
}

WindowCore* WindowCore::Of(HWND hwnd)
{
    auto it = hwnd ? Cores().find(hwnd) : Cores().end();
    return it == Cores().end() ? nullptr : it->second;
}

bool WindowCore::FormShown() const { return hwnd_ && IsWindowVisible(GetAncestor(hwnd_, GA_ROOT)); }

void WindowCore::Defer()
{
    auto& deferred = Deferred();
    if (std::find(deferred.begin(), deferred.end(), this) == deferred.end()) deferred.push_back(this);
}

void WindowCore::Undefer()
{
    auto& deferred = Deferred();
    deferred.erase(std::remove(deferred.begin(), deferred.end(), this), deferred.end());
}

void FlushDeferredLayout()
{
    for (WindowCore* core : std::vector<WindowCore*>(Deferred())) core->FlushLayout();
}

void FlushDeferredHints()
{
    std::vector<WindowCore*> deferred;
    deferred.swap(Deferred());
    for (WindowCore* core : deferred) core->FlushHint();
}

void WindowCore::Attach(HWND hwnd)
{
    hwnd_ = hwnd;
    Cores()[hwnd] = this;
}

void WindowCore::Detach()
{
    auto it = hwnd_ ? Cores().find(hwnd_) : Cores().end();
    if (it != Cores().end() && it->second == this) Cores().erase(it);
}

// False means not handled, and the caller goes on to the system's default.
bool WindowCore::Handle(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

// The background colour fills the cells behind the letters and the brush fills the rest, so both
// must be the same colour or the text would stand in a box.
HBRUSH WindowCore::ControlColor(HDC dc)
{
    SetTextColor(dc, ToColorRef(control_.Font().Color));
    SetBkColor(dc, ToColorRef(control_.Color()));
    return SolidBrush(control_.Color());
}

// Focus changes are reported but not taken, because the control still needs them, an edit for its
// caret for instance. A key the framework takes is kept from the control.
bool WindowCore::HandleInput(UINT message, WPARAM wParam, LRESULT& result)
{
    auto* win = dynamic_cast<TWinControl*>(&control_);
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (win) win->PeerFocusChanged(message == WM_SETFOCUS);
        return false;
    case WM_KEYDOWN:
        if (win && win->PeerKeyDown(static_cast<WORD>(wParam), ShiftState())) {
            result = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

namespace {

// ---- the peer of every window ----

template <class Base>
class WindowPeer : public Base, public WindowCore {
public:
    // The window is made as the control is when its peer is made: at its bounds, shown or not.
    explicit WindowPeer(TControl& control)
        : WindowCore(control), bounds_(control.BoundsRect()), text_(control.Caption()), visible_(control.Visible())
    {
    }
    ~WindowPeer() override
    {
        Undefer();
        if (hinted_) RemoveHint();
        HWND hwnd = hwnd_;
        Detach();
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    }

    HWND Handle() const override { return hwnd_; }
    // What the window has already is not asked for again: each call is a round trip to the
    // window system, dozens for every control of a window being made.
    void SetBounds(const TRect& b) override
    {
        if (b == bounds_) return;
        bounds_ = b;
        SetWindowPos(hwnd_, nullptr, b.Left, b.Top, b.Width(), b.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void SetText(const std::string& text) override
    {
        if (text == text_) return;
        text_ = text;
        SetWindowTextA(hwnd_, text.c_str());
    }
    void SetEnabled(bool enabled) override
    {
        if (enabled == enabled_) return;
        enabled_ = enabled;
        EnableWindow(hwnd_, enabled);
    }
    void SetVisible(bool visible) override
    {
        if (visible == visible_) return;
        visible_ = visible;
        ShowWindow(hwnd_, visible ? SW_SHOWNA : SW_HIDE);
    }
    // A window not on screen yet is drawn in full when it shows.
    void SetFont(const TFont& font) override
    {
        SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(font)), IsWindowVisible(hwnd_));
    }
    void SetHint(const std::string& text) override
    {
        hint_ = text;
        if (text.empty() && !hinted_) return;
        if (FormShown()) FlushHint();
        else Defer();
    }
    void FlushHint() override
    {
        if (hint_.empty()) {
            if (hinted_) RemoveHint();
            return;
        }
        TOOLINFOA info = Tool();
        std::string copy = hint_;
        info.lpszText = &copy[0];
        SendMessageA(TooltipOf(hwnd_), hinted_ ? TTM_UPDATETIPTEXTA : TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
        hinted_ = true;
    }
    void SetTabOrderPosition(TControl* after) override
    {
        SetWindowPos(hwnd_, after && after->Handle() ? after->Handle() : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // A window not on screen yet has nothing to draw again: it is drawn in full when it shows.
    void Invalidate() override
    {
        if (FormShown()) InvalidateRect(hwnd_, nullptr, FALSE);
    }
    void SetFocus() override { ::SetFocus(hwnd_); }
    TSize ClientSize() const override
    {
        RECT r;
        GetClientRect(hwnd_, &r);
        return TSize{r.right - r.left, r.bottom - r.top};
    }
    void SetCursor(TCursor cursor) override
    {
        cursor_ = cursor;
        POINT p;
        if (IsWindowVisible(hwnd_) && GetCursorPos(&p) && WindowFromPoint(p) == hwnd_) ApplyCursor();
    }
    void SetMouseCapture(bool capture) override
    {
        if (capture) SetCapture(hwnd_);
        else if (GetCapture() == hwnd_) ReleaseCapture();
    }

protected:
    // The cursor set on the peer goes before the control's own. False means that neither is set,
    // and the caller leaves the choice to the system.
    bool ApplyCursor()
    {
        TCursor cursor = cursor_ != crDefault ? cursor_ : Control().Cursor();
        if (cursor == crDefault) return false;
        ::SetCursor(LoadCursorA(nullptr, CursorResource(cursor)));
        return true;
    }
    // The tooltip knows a tool by hwnd and uId together, so adding, updating and deleting must
    // build the same pair. TTF_SUBCLASS lets the tooltip watch the mouse over the control by
    // itself.
    TOOLINFOA Tool() const
    {
        TOOLINFOA info = {};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = GetParent(hwnd_);
        info.uId = reinterpret_cast<UINT_PTR>(hwnd_);
        return info;
    }
    void RemoveHint()
    {
        TOOLINFOA info = Tool();
        SendMessageA(TooltipOf(hwnd_), TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
        hinted_ = false;
    }

    // Style bits for the window as the control is when its peer is made.
    DWORD InitialStyle() const { return visible_ ? WS_VISIBLE : 0; }

    TCursor cursor_ = crDefault;
    bool hinted_ = false;
    std::string hint_;
    TRect bounds_;
    std::string text_;
    bool enabled_ = true;
    bool visible_;
};

// ---- standard controls ----

LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class StandardPeer;

// Each standard control's own class procedure, by its window, until the window's last message:
// every message is handed on to it, also after the control's peer has let go.
std::unordered_map<HWND, WNDPROC>& ClassProcedures()
{
    static std::unordered_map<HWND, WNDPROC> procedures;
    return procedures;
}

LRESULT CallClassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto procedure = ClassProcedures().find(hwnd);
    if (procedure == ClassProcedures().end()) return DefWindowProcA(hwnd, message, wParam, lParam);
    return CallWindowProcA(procedure->second, hwnd, message, wParam, lParam);
}

// The standard controls whose messages the framework sees, by their window.
std::unordered_map<HWND, StandardPeer*>& SubclassedPeers()
{
    static std::unordered_map<HWND, StandardPeer*> peers;
    return peers;
}

class StandardPeer : public WindowPeer<TControlPeer> {
public:
    StandardPeer(TControl& control, const char* className, DWORD style, DWORD exStyle) : WindowPeer(control)
    {
        HWND parent = control.Parent()->Handle();
        TRect b = control.BoundsRect();
        int height = b.Height();
        if (control.Kind() == ckComboBox) {
            dropDownCount_ = static_cast<TComboBox&>(control).DropDownCount();
            height = DroppedHeight(b.Height());
            closedHeight_ = b.Height();
            madeHeight_ = height;
            layoutPending_ = true;
        }
        HWND hwnd = CreateWindowExA(exStyle, className, text_.c_str(), WS_CHILD | WS_CLIPSIBLINGS | InitialStyle() | style,
                                    b.Left, b.Top, b.Width(), height, parent, nullptr, Instance(), nullptr);
        Attach(hwnd);
        // The window procedure itself is taken over, looked up in the process: the common
        // controls' subclassing asks the window system for a window property on every message.
        SubclassedPeers()[hwnd] = this;
        ClassProcedures()[hwnd] =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
        if (layoutPending_) Defer();
    }
    ~StandardPeer() override
    {
        auto peer = SubclassedPeers().find(hwnd_);
        if (peer != SubclassedPeers().end() && peer->second == this) SubclassedPeers().erase(peer);
    }

    // Arrives from the parent through ChildNotification. The kind is checked first because each
    // class numbers its own codes, and the same value means different things in different classes.
    void Command(WORD code) override
    {
        TControl& control = Control();
        if (control.Kind() == ckComboBox) {
            if (code == CBN_SELCHANGE)
                static_cast<TComboBox&>(control).PeerSelected(static_cast<int>(SendMessageA(hwnd_, CB_GETCURSEL, 0, 0)));
        } else if (code == BN_CLICKED) {
            control.PeerClicked();
        }
    }

    void SetBounds(const TRect& b) override
    {
        if (Control().Kind() != ckComboBox) {
            WindowPeer::SetBounds(b);
            return;
        }
        if (b == bounds_) return;
        bounds_ = b;
        closedHeight_ = b.Height();
        placed_ = false;
        LayOut();
    }
    void SetFont(const TFont& font) override
    {
        WindowPeer::SetFont(font);
        if (Control().Kind() == ckComboBox) LayOut();
    }
    void SetChecked(bool checked) override { SendMessageA(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0); }
    // A list that only grew (items added one by one) takes just the new items.
    void SetItems(const std::vector<std::string>& items) override
    {
        bool grown = items.size() >= items_.size() && std::equal(items_.begin(), items_.end(), items.begin());
        if (!grown) {
            SendMessageA(hwnd_, CB_RESETCONTENT, 0, 0);
            items_.clear();
        }
        for (size_t i = items_.size(); i < items.size(); ++i)
            SendMessageA(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].c_str()));
        items_ = items;
    }
    void SetItemIndex(int index) override { SendMessageA(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
    void SetDropDownCount(int count) override
    {
        dropDownCount_ = count;
        SendMessageA(hwnd_, CB_SETMINVISIBLE, static_cast<WPARAM>(count), 0);
        LayOut();
    }
    void FlushLayout() override
    {
        if (!layoutPending_) return;
        layoutPending_ = false;
        // A drop-down list's window is as tall as its list when dropped; the closed part is its
        // selection field, sized here to the height asked for.
        const TRect& b = bounds_;
        int height = DroppedHeight(b.Height());
        if (height != madeHeight_ || !placed_)
            SetWindowPos(hwnd_, nullptr, b.Left, b.Top, b.Width(), height, SWP_NOZORDER | SWP_NOACTIVATE);
        madeHeight_ = height;
        placed_ = true;
        FitClosedHeight();
    }
    bool DroppedDown() const override { return SendMessageA(hwnd_, CB_GETDROPPEDSTATE, 0, 0) != 0; }

    LRESULT Subclassed(UINT message, WPARAM wParam, LPARAM lParam)
    {
        LRESULT result = 0;
        switch (message) {
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT && ApplyCursor()) return TRUE;
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP: {
            // The control does its part first (a button clicks on the release), then the framework.
            TControl& control = Control();
            result = CallClassProcedure(hwnd_, message, wParam, lParam);
            ReportMouse(control, message, wParam, lParam);
            return result;
        }
        default:
            if (HandleInput(message, wParam, result)) return result;
            break;
        }
        return CallClassProcedure(hwnd_, message, wParam, lParam);
    }

private:
    int DroppedHeight(int closed) const { return closed + (dropDownCount_ > 0 ? dropDownCount_ : 8) * closed + 2; }
    // The list's size and closed height, now or, while its form has not been shown, then.
    void LayOut()
    {
        layoutPending_ = true;
        if (FormShown()) FlushLayout();
        else Defer();
    }
    void FitClosedHeight()
    {
        if (closedHeight_ <= 0) return;
        // The selection field's height is asked for by the difference still to go (the value the
        // control hands back need not be the one it was given). Once a list has shown how much
        // its window adds to the field, the next is given the right height at the first try:
        // each try lays the control and its list out again.
        int now = WindowHeight();
        if (now == closedHeight_) return;
        LRESULT item = 0;
        if (FieldFrame() != UnknownFrame) {
            item = closedHeight_ - FieldFrame();
        } else {
            item = SendMessageA(hwnd_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
            if (item == CB_ERR) return;
            item += closedHeight_ - now;
        }
        for (int attempt = 0; attempt < 4 && item > 0; ++attempt) {
            SendMessageA(hwnd_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), item);
            now = WindowHeight();
            FieldFrame() = now - static_cast<int>(item);
            if (now == closedHeight_) return;
            item += closedHeight_ - now;
        }
    }
    int WindowHeight() const
    {
        RECT r;
        GetWindowRect(hwnd_, &r);
        return r.bottom - r.top;
    }
    // What a drop-down list's window adds to the height of its selection field, as last seen.
    static constexpr int UnknownFrame = -1000;
    static int& FieldFrame()
    {
        static int frame = UnknownFrame;
        return frame;
    }
    int dropDownCount_ = 8;
    int closedHeight_ = 0;
    int madeHeight_ = 0;          // the window's height as last set
    bool placed_ = true;          // the window is at bounds_ (but maybe not its height)
    bool layoutPending_ = false;
    std::vector<std::string> items_;
};

LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCDESTROY) {
        // The window's last message: nothing of it is kept after.
        SubclassedPeers().erase(hwnd);
        LRESULT result = CallClassProcedure(hwnd, message, wParam, lParam);
        ClassProcedures().erase(hwnd);
        return result;
    }
    auto peer = SubclassedPeers().find(hwnd);
    if (peer != SubclassedPeers().end()) {
        try {
            return peer->second->Subclassed(message, wParam, lParam);
        } catch (...) {
            Application->HandleException();
        }
    }
    return CallClassProcedure(hwnd, message, wParam, lParam);
}

// ---- windows of our own class: panels, the grid, the image ----

class OwnPeer : public WindowPeer<TControlPeer> {
public:
    OwnPeer(TControl& control, const char* className, DWORD style, DWORD exStyle) : WindowPeer(control)
    {
        TRect b = control.BoundsRect();
        DWORD styles = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | InitialStyle() | style;
        CreateWindowExA(exStyle, className, text_.c_str(), styles, b.Left, b.Top, b.Width(), b.Height(),
                        control.Parent()->Handle(), nullptr, Instance(), static_cast<WindowCore*>(this));
    }

    void SetScrollBar(TScrollBarKind kind, const TScrollBarState& s) override
    {
        int bar = kind == sbVertical ? SB_VERT : SB_HORZ;
        // The range is inclusive: with a Max of 99 and a Page of 10 the thumb stops at 90.
        // SetScrollInfo may itself show or hide the bar when the page covers the range, so
        // ShowScrollBar comes last and decides.
        if (s.Visible) {
            SCROLLINFO info = {};
            info.cbSize = sizeof info;
            info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
            info.nMin = 0;
            info.nMax = s.Max;
            info.nPage = static_cast<UINT>(s.Page);
            info.nPos = s.Position;
            SetScrollInfo(hwnd_, bar, &info, TRUE);
        }
        ShowScrollBar(hwnd_, bar, s.Visible);
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        TControl& control = Control();
        if (ChildNotification(message, wParam, lParam, result)) return true;
        switch (message) {
        case WM_ERASEBKGND:
            // Claims the background as erased. The whole window is drawn at WM_PAINT, and filling
            // it first would flicker.
            result = 1;
            return true;
        case WM_PAINT:
            PaintWindow(hwnd_, control);
            return true;
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT && ApplyCursor()) {
                result = TRUE;
                return true;
            }
            return false;
        case WM_GETDLGCODE:
            if (control.Kind() != ckDrawGrid) return false;
            // Without these codes dialog navigation would take the arrow keys to move between
            // controls, and the grid would not see them.
            result = DLGC_WANTARROWS | DLGC_WANTCHARS;
            return true;
        case WM_VSCROLL:
        case WM_HSCROLL:
            if (control.Kind() == ckDrawGrid) Scroll(message == WM_VSCROLL ? sbVertical : sbHorizontal, LOWORD(wParam));
            return true;
        case WM_MOUSEWHEEL:
            // Other kinds leave the wheel to the default handling, which passes it up to the
            // parent window.
            if (control.Kind() != ckDrawGrid) return false;
            static_cast<TDrawGrid&>(control).PeerMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
            return true;
        default:
            // Mouse messages are tried first, then focus and keys; what neither takes goes to
            // DefWindowProcA. The result stays 0 for a mouse message.
            if (ReportMouse(control, message, wParam, lParam)) return true;
            return HandleInput(message, wParam, result);
        }
    }

private:
    void Scroll(TScrollBarKind kind, WORD code)
    {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        // The position is read from the bar because the message carries just 16 bits of it, too
        // few for a long range.
        info.fMask = SIF_TRACKPOS | SIF_POS;
        GetScrollInfo(hwnd_, kind == sbVertical ? SB_VERT : SB_HORZ, &info);
        TScrollCode scroll;
        switch (code) {
        case SB_LINEUP: scroll = scLineUp; break;
        case SB_LINEDOWN: scroll = scLineDown; break;
        case SB_PAGEUP: scroll = scPageUp; break;
        case SB_PAGEDOWN: scroll = scPageDown; break;
        case SB_THUMBTRACK: scroll = scTrack; break;
        case SB_THUMBPOSITION: scroll = scPosition; break;
        case SB_TOP: scroll = scTop; break;
        case SB_BOTTOM: scroll = scBottom; break;
        // SB_ENDSCROLL lands here: the movement has already been reported by the codes before it.
        default: return;
        }
        static_cast<TDrawGrid&>(Control()).PeerScroll(kind, scroll, info.nTrackPos);
    }
};

// ---- the form ----

class FormPeer : public WindowPeer<TFormPeer> {
public:
    explicit FormPeer(TForm& form) : WindowPeer(form), form_(form)
    {
        RegisterFormClass(form.ClassName());
        CreateWindowExA(WS_EX_CONTROLPARENT, form.ClassName().c_str(), text_.c_str(),
                        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480,
                        ApplicationWindow(), nullptr, Instance(), static_cast<WindowCore*>(this));
    }

    // Until the form first shows, its place and size are kept and given to the window at once
    // before it shows: each move of a top-level window is a trip to the window system and the
    // display, and a form is sized and placed several times while it is being made.
    void SetBounds(const TRect& b) override { SetPosition(b.Left, b.Top); }
    void SetVisible(bool) override {}
    void SetClientSize(int width, int height) override
    {
        if (!shownOnce_) {
            keptClient_ = TSize{width, height};
            return;
        }
        Resize(width, height, nullptr);
    }
    TSize ClientSize() const override { return keptClient_ ? *keptClient_ : WindowPeer::ClientSize(); }
    TSize FrameSize() const override
    {
        RECT w, c;
        GetWindowRect(hwnd_, &w);
        GetClientRect(hwnd_, &c);
        return TSize{(w.right - w.left) - c.right, (w.bottom - w.top) - c.bottom};
    }
    TPoint Position() const
    {
        RECT w;
        GetWindowRect(hwnd_, &w);
        return TPoint{w.left, w.top};
    }
    void SetPosition(int left, int top) override
    {
        if (!shownOnce_) {
            keptPosition_ = TPoint{left, top};
            return;
        }
        SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    int PixelsPerInch() const override;
    TRect WorkArea() const override
    {
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        GetMonitorInfoA(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
        return Rect(info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom);
    }
    void Show() override
    {
        if (!shownOnce_) {
            shownOnce_ = true;
            PlaceAsKept();
        }
        FlushDeferredLayout();
        ShowWindow(hwnd_, SW_SHOWNORMAL);
        // The application's window (it has the taskbar button) is shown once its main form is on
        // screen: the user's window first.
        if (Application->MainForm() == &form_ && !IsWindowVisible(ApplicationWindow()))
            ShowWindow(ApplicationWindow(), SW_SHOWNOACTIVATE);
        SetForegroundWindow(hwnd_);
        UpdateWindow(hwnd_);
        FlushDeferredHints();
    }
    void Hide() override { ShowWindow(hwnd_, SW_HIDE); }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (ChildNotification(message, wParam, lParam, result)) return true;
        switch (message) {
        case WM_CLOSE:
            form_.PeerCloseRequested();
            result = 0;
            return true;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) form_.PeerResized(LOWORD(lParam), HIWORD(lParam));
            return true;
        case WM_MOVE: {
            TPoint p = Position();
            form_.PeerMoved(p.X, p.Y);
            return true;
        }
        case WM_ACTIVATE:
            // Back to the control that had the focus (after a message box, say).
            if (LOWORD(wParam) != WA_INACTIVE && form_.ActiveControl() && form_.ActiveControl()->Handle()) {
                ::SetFocus(form_.ActiveControl()->Handle());
                result = 0;
                return true;
            }
            return false;
        case WM_SYSCOMMAND:
            // The main form minimizes with the application's window, which has the taskbar button.
            if ((wParam & 0xFFF0) == SC_MINIMIZE && Application->MainForm() == &form_) {
                ShowWindow(ApplicationWindow(), SW_MINIMIZE);
                result = 0;
                return true;
            }
            return false;
        default: {
            TMessage m;
            m.Msg = message;
            m.WParam = wParam;
            m.LParam = lParam;
            if (!form_.PeerMessage(m)) return false;
            // Raw input's buffers are released by the default handling, whoever read them.
            if (message == WM_INPUT) return false;
            result = m.Result;
            return true;
        }
        }
    }

private:
    // The window's outer size for the client size asked for, and its place when one is given.
    // The frame is taken from the window as it is (the system's metrics for it need not be the
    // ones it draws with), so one move is enough.
    void Resize(int width, int height, const TPoint* position)
    {
        TSize frame = FrameSize();
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (position ? 0 : SWP_NOMOVE);
        SetWindowPos(hwnd_, nullptr, position ? position->X : 0, position ? position->Y : 0, width + frame.cx,
                     height + frame.cy, flags);
        // The system may keep a frame it cannot shrink; ask again by the difference it left.
        TSize now = WindowPeer::ClientSize();
        if (now.cx != width || now.cy != height) {
            RECT w;
            GetWindowRect(hwnd_, &w);
            SetWindowPos(hwnd_, nullptr, 0, 0, (w.right - w.left) + width - now.cx, (w.bottom - w.top) + height - now.cy,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    void PlaceAsKept()
    {
        std::optional<TSize> client = std::exchange(keptClient_, std::nullopt);
        std::optional<TPoint> position = std::exchange(keptPosition_, std::nullopt);
        if (client) Resize(client->cx, client->cy, position ? &*position : nullptr);
        else if (position) SetPosition(position->X, position->Y);
    }

    TForm& form_;
    bool shownOnce_ = false;
    std::optional<TSize> keptClient_;     // asked for before the form first showed
    std::optional<TPoint> keptPosition_;
};

int FormPeer::PixelsPerInch() const
{
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up at run time, and only once, because older systems lack the function and a direct
    // import would keep the program from starting there. Without it, or if it returns 0, the
    // device context's resolution is used.
    static auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow)
        if (UINT dpi = getDpiForWindow(hwnd_)) return static_cast<int>(dpi);
    HDC dc = GetDC(hwnd_);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(hwnd_, dc);
    return dpi;
}

}  // namespace

LRESULT CALLBACK OwnWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come before this one find no peer and get default handling, such as the
    // WM_GETMINMAXINFO a form receives first.
    if (message == WM_NCCREATE) {
        auto* core = static_cast<WindowCore*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (core) core->AttachWindow(hwnd);
    }
    WindowCore* core = WindowCore::Of(hwnd);
    LRESULT result = 0;
    try {
        // The result is a local, and the peer is not used once Handle has returned.
        if (core && core->Handle(message, wParam, lParam, result)) return result;
    } catch (...) {
        // Keeps the exception out of the system's code, as SubclassProc does; the message then
        // gets default handling.
        Application->HandleException();
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::unique_ptr<TControlPeer> CreateChildPeer(TControl& control)
{
    switch (control.Kind()) {
    // SS_NOPREFIX shows an ampersand as it is, instead of underlining the letter after it.
    case ckLabel: return std::make_unique<StandardPeer>(control, "STATIC", SS_LEFT | SS_NOPREFIX, 0);
    case ckButton: return std::make_unique<StandardPeer>(control, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0);
    // BS_CHECKBOX does not change its mark on a click by itself; the mark changes when SetChecked
    // is called.
    case ckCheckBox: return std::make_unique<StandardPeer>(control, "BUTTON", BS_CHECKBOX | WS_TABSTOP, 0);
    case ckComboBox:
        return std::make_unique<StandardPeer>(control, "COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0);
    case ckMemo: {
        auto& memo = static_cast<TMemo&>(control);
        // ReadOnly, TabStop and BorderStyle are read here, while the window is being created, so
        // they must be set on the memo before its peer is made.
        DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | (memo.ReadOnly ? ES_READONLY : 0) | (memo.TabStop() ? WS_TABSTOP : 0);
        return std::make_unique<StandardPeer>(control, "EDIT", style, memo.BorderStyle == bsSingle ? WS_EX_CLIENTEDGE : 0);
    }
    case ckDrawGrid: {
        auto& grid = static_cast<TDrawGrid&>(control);
        // Both bars are in the style from the start; SetScrollBar then shows or hides each one.
        return std::make_unique<OwnPeer>(control, GridClass, WS_TABSTOP | WS_VSCROLL | WS_HSCROLL,
                                         grid.BorderStyle() == bsSingle ? WS_EX_CLIENTEDGE : 0);
    }
    case ckImage: return std::make_unique<OwnPeer>(control, ImageClass, 0, 0);
    case ckPanel:
    // WS_EX_CONTROLPARENT lets the Tab key go into the controls on the panel rather than treat it
    // as one stop.
    default: return std::make_unique<OwnPeer>(control, PanelClass, 0, WS_EX_CONTROLPARENT);
    }
}

std::unique_ptr<TFormPeer> CreateFormWindowPeer(TForm& form) { return std::make_unique<FormPeer>(form); }

}  // namespace win32

// The backend interface. The common code keeps every control's state and behaviour and tells its
// peer what to show; the peer reports back what the user and the system did through the
// controls' Peer... entry points. Exactly one backend is linked into a program: ui/win32 (real
// windows) or ui/headless (state only, for tests); it defines WidgetSet().
#pragma once

#include "ui/Graphics.h"
#include "ui/Resources.h"
#include "ui/Types.h"

#include <memory>
#include <string>
#include <vector>

class TApplication;
class TControl;
class TForm;
class TTimer;

enum TScrollBarKind { sbHorizontal, sbVertical };

struct TScrollBarState {
    bool Visible = false;
    int Max = 0;   // positions 0 to Max
    int Page = 1;  // positions that one screen shows
    int Position = 0;
    bool operator==(const TScrollBarState& o) const
    {
        return Visible == o.Visible && Max == o.Max && Page == o.Page && Position == o.Position;
    }
    bool operator!=(const TScrollBarState& o) const { return !(*this == o); }
};

// One control's counterpart in the backend. Bounds are in the parent's client coordinates.
class TControlPeer {
public:
    virtual ~TControlPeer() = default;
    virtual HWND Handle() const = 0;
    virtual void SetBounds(const TRect& bounds) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetFont(const TFont& font) = 0;
    // The hint as it is shown (line breaks made), empty for none.
    virtual void SetHint(const std::string& text) = 0;
    virtual void SetTabOrderPosition(TControl* after) = 0;  // null: first among its siblings
    virtual void Invalidate() = 0;
    virtual void SetFocus() = 0;
    virtual TSize ClientSize() const = 0;

    // Kind-specific; controls of other kinds never call them.
    virtual void SetChecked(bool) {}
    virtual void SetItems(const std::vector<std::string>&) {}
    virtual void SetItemIndex(int) {}
    virtual void SetDropDownCount(int) {}
    virtual bool DroppedDown() const { return false; }
    virtual void SetScrollBar(TScrollBarKind, const TScrollBarState&) {}
    virtual void SetCursor(TCursor) {}
    virtual void SetMouseCapture(bool) {}
};

class TFormPeer : public TControlPeer {
public:
    virtual void SetClientSize(int width, int height) = 0;
    // Outer size minus client size: the frame and caption as the system draws them.
    virtual TSize FrameSize() const = 0;
    virtual void SetPosition(int left, int top) = 0;
    virtual int PixelsPerInch() const = 0;
    virtual TRect WorkArea() const = 0;  // of the screen the window is on
    virtual void Show() = 0;
    virtual void Hide() = 0;
};

class TTimerPeer {
public:
    virtual ~TTimerPeer() = default;
    virtual void Arm(unsigned interval) = 0;  // fires every interval ms until disarmed
    virtual void Disarm() = 0;
};

class TWidgetSet {
public:
    virtual ~TWidgetSet() = default;
    virtual void Initialize() = 0;
    virtual std::unique_ptr<TControlPeer> CreatePeer(TControl& control) = 0;
    virtual std::unique_ptr<TFormPeer> CreateFormPeer(TForm& form) = 0;
    virtual std::unique_ptr<TTimerPeer> CreateTimerPeer(TTimer& timer) = 0;
    // Runs the message loop until Terminate.
    virtual void Run(TApplication& application) = 0;
    virtual void ProcessMessages() = 0;
    virtual void Terminate() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetHintPauses(int hintPause, int hidePause) = 0;
    virtual TColor SystemColor(int index) = 0;  // as RGB
    // The program's own data resource (see ui/Resources.h): true with its bytes, else false with
    // the system's error code.
    virtual bool FindDataResource(const std::string& name, TResourceData& data, DWORD& error) = 0;
};

// The backend linked into this program.
TWidgetSet& WidgetSet();

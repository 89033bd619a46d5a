// The win32 backend's own declarations: the platform side of the framework, calling user32,
// gdi32 and comctl32 directly (as os/ does for the setup program). Scratch-program style: one
// small window procedure per window class, standard controls subclassed for the few messages the
// framework needs, everything the user does handed to the control's Peer... entry points.
#pragma once

#include "ui/Controls.h"
#include "ui/Peer.h"

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace win32 {

// What a window of ours is to the framework: the control it shows and how it answers messages.
// Found from the window handle (a window property), so parents can hand their children the
// notifications the system sends to the parent (commands, colours).
class WindowCore {
public:
    WindowCore(TControl& control) : control_(control) {}
    virtual ~WindowCore() = default;
    TControl& Control() const { return control_; }
    HWND Window() const { return hwnd_; }

    // A message to the window; false lets the default procedure have it.
    virtual bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Notifications the parent receives for this child.
    virtual void Command(WORD) {}
    virtual HBRUSH ControlColor(HDC dc);

    static WindowCore* Of(HWND hwnd);
    // The window is made (its first message): from now on it finds this core.
    void AttachWindow(HWND hwnd) { Attach(hwnd); }

    // Work put off while the window's form has not been shown yet: its layout, done just before
    // the form shows (so the first paint is right), and its hint, done once the form is painted
    // (no one can point at the control sooner). Nothing of it costs the time to the window.
    virtual void FlushLayout() {}
    virtual void FlushHint() {}

protected:
    void Attach(HWND hwnd);
    void Detach();
    // Whether the form that holds the window has been shown; until then, Defer the work.
    bool FormShown() const;
    void Defer();
    void Undefer();
    // Focus and keys, alike for standard controls and our own windows.
    bool HandleInput(UINT message, WPARAM wParam, LRESULT& result);
    HWND hwnd_ = nullptr;

private:
    TControl& control_;
};

// A solid brush of the colour, kept for the program's life (a few colours are ever asked for).
HBRUSH SolidBrush(TColor color);
HFONT FontHandle(const TFont& font);
COLORREF ToColorRef(TColor color);
TShiftState ShiftState();
// The tooltip window of the top-level window that holds hwnd, made on first use.
HWND TooltipOf(HWND hwnd);
// Paints the control's client area through the framework, double-buffered.
void PaintWindow(HWND hwnd, TControl& control);
// The form whose window (or a child of it) received a message; null for other windows.
TForm* FormOfWindow(HWND hwnd);

// Window classes of our own, registered by Initialize.
extern const char* const PanelClass;
extern const char* const GridClass;
extern const char* const ImageClass;
LRESULT CALLBACK OwnWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void RegisterFormClass(const std::string& name);

HINSTANCE Instance();
HWND ApplicationWindow();
// The put-off layout of every window not shown yet, then (ShowDeferredHints) their hints.
void FlushDeferredLayout();
void FlushDeferredHints();
void SetHintDelays(HWND tooltip);

}  // namespace win32

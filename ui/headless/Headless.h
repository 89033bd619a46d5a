// The headless backend: the framework's object model with no window system. Controls keep
// their state in peers that tests can read; painting goes to a recording canvas; timers run on
// a virtual clock; window messages wait in a queue; and the calls below act as the user does,
// refusing what a user could not do (a click on a disabled or hidden control).
//
// Top-level windows are known to the simulated PC's Plug and Play, so a device restart there
// posts WM_DEVICECHANGE to the form's queue. A message box of the simulated PC is modal as on
// Windows: while it is open, posted messages are delivered, and what a test scripts for that box
// (sim::MessageBoxes::whileOpen: a notification, Advance for due timers) happens before its answer.
#pragma once

#include "ui/Forms.h"
#include "ui/Grids.h"
#include "ui/StdCtrls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace headless {

// One thing drawn, in the control's client coordinates.
struct DrawOp {
    enum Kind { Fill, Text, Line, FocusRect, Picture };
    Kind kind = Fill;
    TRect rect;                   // filled, clipped to (text), framed, or stretched into
    TColor color = clNone;        // fill or line colour; the text's background
    bool opaque = false;          // text on its background
    int x = 0, y = 0;             // text origin; line start
    int x2 = 0, y2 = 0;           // line end
    std::string text;
    TFont font;                   // of text
    TBitmap picture;              // of a picture, as handed to the surface
};

struct Recording {
    std::vector<DrawOp> ops;
    // The texts drawn clipped to the rectangle, in order.
    std::vector<const DrawOp*> TextsIn(const TRect& clip) const;
    // The fills of exactly this rectangle, in order.
    std::vector<const DrawOp*> FillsOf(const TRect& rect) const;
    const DrawOp* FocusFrame() const;
};

// What a control's peer holds: what the real window would show.
struct PeerState {
    HWND handle = nullptr;
    TRect bounds;
    std::string text;
    bool enabled = true;
    bool visible = true;
    TFont font;
    std::string hint;  // as shown, empty for none
    bool checked = false;
    std::vector<std::string> items;
    int itemIndex = -1;
    int dropDownCount = 0;
    TScrollBarState vertical, horizontal;
    TCursor cursor = crDefault;
    bool captured = false;
    unsigned invalidations = 0;
    TControl* after = nullptr;  // previous sibling in the window order
};

// A fresh world: a new application object, the clock at 0, no messages, no timers, 96 pixels
// per inch, nothing focused, no program resources.
void Reset();
void SetScreenPixelsPerInch(int ppi);
// The program's own data resources (ProgramDataResource, ui/Resources.h): what its module would
// carry. Names are case-insensitive; a missing one fails with the system's error code (1813 while
// the program has none at all, else 1814).
void SetProgramResource(const std::string& name, std::vector<uint8_t> bytes);

const PeerState& StateOf(const TControl& control);
// The control with the keyboard focus, or null.
TWinControl* FocusedControl();
bool FormShown(const TForm& form);

// ---- time and messages ----
unsigned long long Now();
// Lets time pass: posted messages are handled, and each timer fires at its due times in order.
void Advance(unsigned ms);
void ProcessMessages();
LRESULT SendMsg(TForm& form, UINT message, WPARAM wParam, LPARAM lParam);
void PostMsg(TForm& form, UINT message, WPARAM wParam, LPARAM lParam);
size_t PendingMessages();
// What Application->Run does when the queue is empty and no timer is armed: the next of these
// actions runs (a user at work); with none left, Run returns.
void WhenIdle(std::function<void()> action);

// ---- the user ----
// A left click on a button, check box or image (a button that can take the focus gets it).
bool Click(TControl& control);
bool PickItem(TComboBox& combo, int index);
// A key pressed in the form, going to the focused control after the form's dialog keys.
bool PressKey(TForm& form, WORD key, TShiftState shift = {});
bool MouseDown(TControl& control, TMouseButton button, int x, int y, TShiftState shift = {});
bool MouseMove(TControl& control, int x, int y, TShiftState shift = {});
bool MouseUp(TControl& control, TMouseButton button, int x, int y, TShiftState shift = {});
// A left click into the middle of the cell; false when it is not in view.
bool ClickCell(TDrawGrid& grid, int col, int row);
bool Scroll(TDrawGrid& grid, TScrollBarKind kind, TScrollCode code, int position = 0);

// ---- what is shown ----
// The control painted now, as a whole.
Recording Paint(TControl& control);

}  // namespace headless

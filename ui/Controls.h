// Components and controls: ownership, bounds, alignment and anchors, visibility and enabling,
// fonts and colours inherited from the parent, hints, tab order and focus, and the entry points
// through which a backend reports what the user did (Peer...). Every handler the user's action
// reaches runs under the application's error guard.
#pragma once

#include "ui/Graphics.h"
#include "ui/Peer.h"
#include "ui/Types.h"

#include <memory>
#include <string>
#include <vector>

class TForm;
class TWinControl;

// Owns the components made with it as owner and frees them, the last made first.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    // The owned component of that name (exact), or null.
    TComponent* FindComponent(const std::string& name) const;
    std::string Name;
    intptr_t Tag = 0;

    // Runs before the owner frees the component (a form's OnDestroy).
    virtual void BeforeDestruction() {}

protected:
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};

enum TControlKind { ckPanel, ckLabel, ckButton, ckCheckBox, ckComboBox, ckMemo, ckDrawGrid, ckImage, ckForm };

class TControl : public TComponent {
public:
    TControl(TComponent* owner, TControlKind kind);
    ~TControl() override;

    TControlKind Kind() const { return kind_; }
    TWinControl* Parent() const { return parent_; }
    // Makes the control a child of parent, once; the backend's window is made then.
    void SetParent(TWinControl* parent);
    TForm* ParentForm() const;

    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    TRect BoundsRect() const { return bounds_; }
    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    virtual int ClientWidth() const;
    virtual int ClientHeight() const;
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);
    TAnchors Anchors() const { return anchors_; }
    void SetAnchors(TAnchors anchors) { anchors_ = anchors; }

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Visible and enabled, and so are all its parents.
    bool IsShowingAndEnabled() const;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool show);
    bool ParentShowHint() const { return parentShowHint_; }
    void SetParentShowHint(bool parent);
    // Whether the hint is shown, the parent's switch deciding while ParentShowHint is set.
    bool ShowsHint() const;

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool parent);
    // The colour is the control's own from when it is set, or its parent's from when it is placed.
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool parent) { parentColor_ = parent; }
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor cursor);

    HWND Handle() const;
    void Invalidate();
    // The canvas of the paint in progress (OnDrawCell draws on it); raises outside painting.
    TCanvas& Canvas() const;

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // The backend reports.
    void PeerClicked();
    void PeerMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void PeerMouseMove(TShiftState shift, int x, int y);
    void PeerMouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void PeerPaint(TCanvasSurface& surface);
    TControlPeer* Peer() const { return peer_.get(); }

    // Scales bounds and an own font by m / d (a form made on a screen of another density).
    virtual void ChangeScale(int m, int d);

protected:
    virtual void Click();
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void Paint(TCanvas& canvas);
    // The peer is there: give it the whole state.
    virtual void PeerCreated();
    virtual void BoundsChanged(bool resized);
    void RequestParentAlign();
    void UpdatePeerHint();
    void InheritFont(const TFont& font);
    friend class TWinControl;
    friend class TForm;

    std::unique_ptr<TControlPeer> peer_;
    TWinControl* parent_ = nullptr;
    TRect bounds_;
    TCanvas* paintCanvas_ = nullptr;

private:
    TControlKind kind_;
    TAlign align_ = alNone;
    TAnchors anchors_{akLeft, akTop};
    bool visible_ = true;
    bool enabled_ = true;
    std::string caption_;
    std::string hint_;
    bool showHint_ = false;
    bool parentShowHint_ = true;
    TFont font_;
    bool parentFont_ = true;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
    TCursor cursor_ = crDefault;
};

// A control that can hold others, take the focus and sit in the tab order.
class TWinControl : public TControl {
public:
    TWinControl(TComponent* owner, TControlKind kind);
    ~TWinControl() override;

    const std::vector<TControl*>& Controls() const { return controls_; }
    int TabOrder() const;
    void SetTabOrder(int order);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool stop) { tabStop_ = stop; }
    // Focusable: showing and enabled up to the form.
    bool CanFocus() const;
    bool Focused() const;
    void SetFocus();

    // Places the aligned children and moves the anchored ones with the client area.
    void Realign();
    // The same for every container inside, after alignment was held (controls made, scaled).
    void RealignTree();

    // Children that are tab stops, in tab order, depth first.
    void GetTabOrderList(std::vector<TWinControl*>& list) const;

    TKeyEvent OnKeyDown;

    // The backend reports: a key went down while this control had the focus; true when the
    // framework used it (the control's own keys: arrows in a grid).
    bool PeerKeyDown(WORD key, TShiftState shift);
    void PeerFocusChanged(bool focused);

    void ChangeScale(int m, int d) override;

    // While the count is above 0 no container aligns its children (a form being scaled).
    static void DisableAlign();
    static void EnableAlign();

protected:
    virtual bool KeyDown(WORD& key, TShiftState shift);
    virtual void FocusChanged(bool focused);
    void BoundsChanged(bool resized) override;
    friend class TControl;

    std::vector<TControl*> controls_;    // children, in the order they were placed
    std::vector<TWinControl*> tabList_;  // the windowed children, in tab order

private:
    void AlignChildren(TRect& client, TAlign align);
    bool tabStop_ = false;
    bool aligning_ = false;
    TSize alignedClient_{-1, -1};
};

// number x numerator / denominator in 64 bits, rounded half away from zero (the platform's MulDiv).
int MulDivRound(int number, int numerator, int denominator);
// The font for a screen of m / d times the density, keeping its size in points.
TFont ScaledFont(const TFont& font, int m, int d);
// The hint as shown: a CR breaks the line.
std::string HintDisplayText(const std::string& hint);

// A new control of the owner, named and placed on the parent: how a form lays itself out in code.
// A caption is given before the parent, so that the control's window is made with it.
template <class T>
T* PlaceControl(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height,
                const char* caption = nullptr)
{
    T* control = new T(owner);
    control->Name = name;
    control->SetBounds(left, top, width, height);
    if (caption) control->SetCaption(caption);
    control->SetParent(parent);
    return control;
}

#include "ui/Controls.h"

#include "ui/Exception.h"
#include "ui/Forms.h"

#include <algorithm>

namespace {

// One count for all containers, so calls to DisableAlign nest and alignment resumes only when each
// has been matched by EnableAlign.
int alignLock = 0;

void EraseFrom(std::vector<TControl*>& list, TControl* control)
{
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
}

}  // namespace

TRect IntersectRects(const TRect& a, const TRect& b)
{
    // The parentheses around std::max and std::min keep the Windows macros of those names from
    // expanding.
    TRect r{(std::max)(a.Left, b.Left), (std::max)(a.Top, b.Top), (std::min)(a.Right, b.Right),
            (std::min)(a.Bottom, b.Bottom)};
    // Every empty result is returned as the same default rectangle, so callers never get crossed
    // edges such as Left 20 with Right 10.
    if (r.IsEmpty()) return TRect{};
    return r;
}

TColor ColorToRGB(TColor color)
{
    if (IsSystemColor(color)) return WidgetSet().SystemColor(SystemColorIndex(color));
    return color;
}

int MulDivRound(int number, int numerator, int denominator)
{
    // The platform's MulDiv also answers -1 for a zero denominator.
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    // Adding half the divisor before the truncating division rounds to nearest; working on
    // magnitudes makes it symmetrical about zero. For -5 x 1 / 2 the half is 1, the magnitude 5 +
    // 1 = 6, the quotient 3 and the result -3.
    long long half = (denominator > 0 ? denominator : -denominator) / 2;
    bool negative = (product < 0) != (denominator < 0);
    long long magnitude = (product < 0 ? -product : product) + half;
    long long quotient = magnitude / (denominator > 0 ? denominator : -denominator);
    return static_cast<int>(negative ? -quotient : quotient);
}

std::string HintDisplayText(const std::string& hint)
{
    std::string shown;
    for (char c : hint) shown += c == '\r' ? std::string("\r\n") : std::string(1, c);
    return shown;
}

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent()
{
    // For a container this runs after ~TWinControl has cleared its children's parent_, so owned
    // children freed here no longer reach into its child lists.
    DestroyComponents();
    if (owner_) {
        auto& list = owner_->components_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

TComponent* TComponent::FindComponent(const std::string& name) const
{
    for (TComponent* c : components_)
        if (c->Name == name) return c;
    return nullptr;
}

void TComponent::DestroyComponents()
{
    // The list is read afresh each round because a component may free a sibling as it goes, and
    // that sibling takes itself off the list.
    while (!components_.empty()) {
        TComponent* component = components_.back();
        components_.pop_back();
        // Already popped, so the destructor must not search the owner's list again.
        component->owner_ = nullptr;
        // Called while the object is still whole; from a destructor the call would no longer reach
        // a derived override.
        component->BeforeDestruction();
        delete component;
    }
}

// ---- TControl ----

TControl::TControl(TComponent* owner, TControlKind kind) : TComponent(owner), kind_(kind) {}

TControl::~TControl()
{
    if (parent_) {
        // The form is told while parent_ still links the control to it, since ParentForm climbs
        // that chain.
        if (TForm* form = ParentForm()) form->ControlDisabledOrHidden(this);
        EraseFrom(parent_->controls_, this);
    }
    // Released by hand so that the peer goes while the control's caption, font and other members
    // still exist; left to member order, it would outlive them.
    peer_.reset();
}

void TControl::SetParent(TWinControl* parent)
{
    // A control is placed once, on a container whose window exists: its own window is made then.
    if (parent_) throw Exception(Name + " is placed already");
    if (!parent->peer_) throw Exception(Name + " is placed on a container without a window");
    parent_ = parent;
    parent_->controls_.push_back(this);
    if (auto* self = dynamic_cast<TWinControl*>(this)) parent_->tabList_.push_back(self);
    if (parentFont_) font_ = parent_->Font();
    if (parentColor_) color_ = parent_->Color();
    peer_ = WidgetSet().CreatePeer(*this);
    PeerCreated();
    if (align_ != alNone || !anchors_.Contains(akLeft) || !anchors_.Contains(akTop)) parent_->Realign();
}

// Climbs to the root and returns it only if its kind is ckForm. A form returns itself; a control
// in a tree not yet placed on a form gets null.
TForm* TControl::ParentForm() const
{
    const TControl* c = this;
    while (c->parent_) c = c->parent_;
    return c->kind_ == ckForm ? static_cast<TForm*>(const_cast<TControl*>(c)) : nullptr;
}

void TControl::PeerCreated()
{
    peer_->SetBounds(bounds_);
    peer_->SetFont(font_);
    peer_->SetText(caption_);
    peer_->SetEnabled(enabled_);
    peer_->SetCursor(cursor_);
    UpdatePeerHint();
    peer_->SetVisible(visible_);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    TRect bounds = Bounds(left, top, width, height);
    if (bounds == bounds_) return;
    bool resized = bounds.Width() != bounds_.Width() || bounds.Height() != bounds_.Height();
    bounds_ = bounds;
    if (peer_) peer_->SetBounds(bounds_);
    BoundsChanged(resized);
    if (align_ != alNone) RequestParentAlign();
}

void TControl::BoundsChanged(bool) {}

void TControl::RequestParentAlign()
{
    // While the parent is placing its children, their SetBounds calls lead back here and must not
    // start another pass.
    if (parent_ && !parent_->aligning_) parent_->Realign();
}

int TControl::ClientWidth() const { return Width(); }
int TControl::ClientHeight() const { return Height(); }

void TControl::SetAlign(TAlign align)
{
    if (align == align_) return;
    align_ = align;
    RequestParentAlign();
}

void TControl::SetVisible(bool visible)
{
    if (visible == visible_) return;
    visible_ = visible;
    if (peer_) peer_->SetVisible(visible_);
    if (!visible_)
        if (TForm* form = ParentForm()) form->ControlDisabledOrHidden(this);
    // A hidden control gives up its strip to its siblings and takes it back when shown.
    if (align_ != alNone) RequestParentAlign();
}

void TControl::SetEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (peer_) peer_->SetEnabled(enabled_);
    if (!enabled_)
        if (TForm* form = ParentForm()) form->ControlDisabledOrHidden(this);
    Invalidate();
}

bool TControl::IsShowingAndEnabled() const
{
    for (const TControl* c = this; c; c = c->parent_) {
        if (!c->enabled_) return false;
        // A form counts by Showing(), not by its visible_ flag. A tree without a form can still
        // pass, which is why CanFocus asks for ParentForm as well.
        if (c->kind_ == ckForm ? !static_cast<const TForm*>(c)->Showing() : !c->visible_) return false;
    }
    return true;
}

void TControl::SetCaption(const std::string& caption)
{
    if (caption == caption_) return;
    caption_ = caption;
    if (peer_) peer_->SetText(caption_);
}

void TControl::SetHint(const std::string& hint)
{
    hint_ = hint;
    UpdatePeerHint();
}

void TControl::SetShowHint(bool show)
{
    showHint_ = show;
    // Setting the switch directly cuts the link to the parent; SetFont and SetColor do the same
    // with theirs.
    parentShowHint_ = false;
    UpdatePeerHint();
}

void TControl::SetParentShowHint(bool parent)
{
    parentShowHint_ = parent;
    UpdatePeerHint();
}

bool TControl::ShowsHint() const
{
    // Climbs until a control has its own switch or no parent, and that control's showHint_
    // decides.
    if (parentShowHint_ && parent_) return parent_->ShowsHint();
    return showHint_;
}

void TControl::UpdatePeerHint()
{
    if (peer_) peer_->SetHint(ShowsHint() && !hint_.empty() ? HintDisplayText(hint_) : std::string());
    // Descendants may take their switch from this control, so their peers are refreshed too, even
    // when this one has no peer.
    if (auto* self = dynamic_cast<TWinControl*>(this))
        for (TControl* child : self->Controls()) child->UpdatePeerHint();
}

void TControl::SetFont(const TFont& font)
{
    parentFont_ = false;
    InheritFont(font);
}

void TControl::SetParentFont(bool parent)
{
    parentFont_ = parent;
    // Without a parent only the flag is kept, and SetParent fetches the font later. Clearing the
    // flag leaves the current font in place.
    if (parent && parent_) InheritFont(parent_->Font());
}

void TControl::InheritFont(const TFont& font)
{
    font_ = font;
    if (peer_) peer_->SetFont(font_);
    Invalidate();
    if (auto* self = dynamic_cast<TWinControl*>(this))
        for (TControl* child : self->Controls())
            if (child->parentFont_) child->InheritFont(font_);
}

void TControl::SetColor(TColor color)
{
    color_ = color;
    parentColor_ = false;
}

void TControl::SetCursor(TCursor cursor)
{
    cursor_ = cursor;
    if (peer_) peer_->SetCursor(cursor_);
}

HWND TControl::Handle() const { return peer_ ? peer_->Handle() : nullptr; }

void TControl::Invalidate()
{
    if (peer_) peer_->Invalidate();
}

void TControl::ChangeScale(int m, int d)
{
    // Edges are scaled rather than sizes, so controls that touch still touch. At 3 / 2 a control
    // from 1 to 2 becomes 2 to 3, and its neighbour starting at 2 starts at 3; a width of 1 scaled
    // by itself would give 2 and overlap it.
    int left = MulDivRound(bounds_.Left, m, d), top = MulDivRound(bounds_.Top, m, d);
    int right = MulDivRound(bounds_.Right, m, d), bottom = MulDivRound(bounds_.Bottom, m, d);
    SetBounds(left, top, right - left, bottom - top);
    // An inherited font arrives from the parent already scaled; scaling it here as well would do
    // it twice.
    if (!parentFont_) InheritFont(ScaledFont(font_, m, d));
}

TFont ScaledFont(const TFont& font, int m, int d)
{
    // A font keeps its size in points: a character height of 11 pixels at 96 pixels per inch is
    // 8 points, 16 pixels at 144.
    TFont scaled = font;
    // Rounding to whole points first matters: -11 from 96 to 144 gives 8 points and then -16,
    // while scaling directly would give -17.
    if (font.Height < 0) scaled.Height = -MulDivRound(MulDivRound(-font.Height, 72, d), m, 72);
    else scaled.Height = MulDivRound(font.Height, m, d);
    return scaled;
}

void TControl::PeerClicked()
{
    Application->Guard([this] { Click(); });
}

void TControl::PeerMouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    Application->Guard([&] { MouseDown(button, shift, x, y); });
}

void TControl::PeerMouseMove(TShiftState shift, int x, int y)
{
    Application->Guard([&] { MouseMove(shift, x, y); });
}

void TControl::PeerMouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    Application->Guard([&] { MouseUp(button, shift, x, y); });
}

void TControl::PeerPaint(TCanvasSurface& surface)
{
    TCanvas canvas(surface);
    canvas.Font = font_;
    canvas.Brush.Color = color_;
    // Points at a local canvas, so it must be cleared again before this method returns; Canvas()
    // raises whenever it is null.
    paintCanvas_ = &canvas;
    Application->Guard([&] { Paint(canvas); });
    paintCanvas_ = nullptr;
}

TCanvas& TControl::Canvas() const
{
    if (!paintCanvas_) throw Exception("Canvas does not allow drawing");
    return *paintCanvas_;
}

void TControl::Click() { OnClick(this); }

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) { OnMouseDown(this, button, shift, x, y); }

void TControl::MouseMove(TShiftState, int, int) {}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) { OnMouseUp(this, button, shift, x, y); }

void TControl::Paint(TCanvas&) {}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner, TControlKind kind) : TControl(owner, kind) {}

TWinControl::~TWinControl()
{
    if (parent_) {
        auto& tabs = parent_->tabList_;
        // Done here because ~TControl no longer sees a TWinControl and could not find itself in
        // the tab list.
        tabs.erase(std::remove(tabs.begin(), tabs.end(), this), tabs.end());
    }
    // Children are let go, not freed: their owner frees them, and they must not touch this
    // control's lists when that happens.
    for (TControl* child : controls_) child->parent_ = nullptr;
    controls_.clear();
    tabList_.clear();
}

int TWinControl::TabOrder() const
{
    if (!parent_) return -1;
    const auto& tabs = parent_->tabList_;
    auto it = std::find(tabs.begin(), tabs.end(), this);
    return it == tabs.end() ? -1 : static_cast<int>(it - tabs.begin());
}

void TWinControl::SetTabOrder(int order)
{
    if (!parent_) return;
    auto& tabs = parent_->tabList_;
    // Taken out first, so order counts places among the others. With A, B, C, moving A to 1 gives
    // B, A, C; an order past the end puts it last.
    tabs.erase(std::remove(tabs.begin(), tabs.end(), this), tabs.end());
    if (order < 0) order = 0;
    if (order > static_cast<int>(tabs.size())) order = static_cast<int>(tabs.size());
    tabs.insert(tabs.begin() + order, this);
    // The windows' order among siblings is the tab order, as the system and screen readers walk it.
    TControl* previous = nullptr;
    for (TWinControl* sibling : tabs) {
        if (sibling->peer_) sibling->peer_->SetTabOrderPosition(previous);
        previous = sibling;
    }
}

bool TWinControl::CanFocus() const { return ParentForm() && IsShowingAndEnabled(); }

bool TWinControl::Focused() const
{
    TForm* form = ParentForm();
    return form && form->ActiveControl() == this;
}

void TWinControl::SetFocus()
{
    // Focus is asked for through the form's active control; without a form nothing happens.
    if (TForm* form = ParentForm()) form->SetActiveControl(this);
}

void TWinControl::DisableAlign() { ++alignLock; }

void TWinControl::EnableAlign()
{
    // Lifting the lock aligns nothing by itself; call RealignTree afterwards to catch up on what
    // was held back.
    if (alignLock > 0) --alignLock;
}

void TWinControl::BoundsChanged(bool resized)
{
    if (resized) Realign();
}

void TWinControl::RealignTree()
{
    // Outer containers come first so inner ones align within their final size. The walk is needed
    // because a child whose bounds stay the same does not realign itself.
    Realign();
    for (TControl* child : controls_)
        if (auto* container = dynamic_cast<TWinControl*>(child)) container->RealignTree();
}

void TWinControl::Realign()
{
    if (aligning_ || alignLock > 0) return;
    aligning_ = true;
    TSize size{ClientWidth(), ClientHeight()};
    if (alignedClient_.cx >= 0 && size != alignedClient_) {
        int dw = size.cx - alignedClient_.cx, dh = size.cy - alignedClient_.cy;
        for (TControl* child : controls_) {
            if (child->Align() != alNone) continue;
            TAnchors a = child->Anchors();
            TRect b = child->BoundsRect();
            int left = b.Left, top = b.Top, width = b.Width(), height = b.Height();
            if (a.Contains(akRight)) {
                if (a.Contains(akLeft)) width += dw;
                else left += dw;
            }
            if (a.Contains(akBottom)) {
                if (a.Contains(akTop)) height += dh;
                else top += dh;
            }
            child->SetBounds(left, top, width, height);
        }
    }
    alignedClient_ = size;
    TRect client = ClientRect();
    for (TAlign align : {alTop, alBottom, alLeft, alClient}) AlignChildren(client, align);
    aligning_ = false;
}

void TWinControl::AlignChildren(TRect& client, TAlign align)
{
    std::vector<TControl*> list;
    for (TControl* child : controls_)
        if (child->Align() == align && child->Visible()) list.push_back(child);
    // Controls of one side stack by where they are: the topmost first at the top, the lowest
    // first at the bottom.
    std::stable_sort(list.begin(), list.end(), [align](TControl* a, TControl* b) {
        switch (align) {
        case alTop: return a->Top() < b->Top();
        case alBottom: return a->Top() + a->Height() > b->Top() + b->Height();
        case alLeft: return a->Left() < b->Left();
        default: return false;
        }
    });
    for (TControl* c : list) {
        switch (align) {
        case alTop:
            c->SetBounds(client.Left, client.Top, client.Width(), c->Height());
            client.Top += c->Height();
            break;
        case alBottom:
            c->SetBounds(client.Left, client.Bottom - c->Height(), client.Width(), c->Height());
            client.Bottom -= c->Height();
            break;
        case alLeft:
            c->SetBounds(client.Left, client.Top, c->Width(), client.Height());
            client.Left += c->Width();
            break;
        default:
            c->SetBounds(client.Left, client.Top, client.Width(), client.Height());
            break;
        }
        if (client.Bottom < client.Top) client.Bottom = client.Top;
        if (client.Right < client.Left) client.Right = client.Left;
    }
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& list) const
{
    for (TWinControl* child : tabList_) {
        // Hidden and disabled controls are listed too, so callers check CanFocus themselves.
        // Containers that are not tab stops are still searched, and the list is added to, not
        // cleared.
        if (child->TabStop()) list.push_back(child);
        child->GetTabOrderList(list);
    }
}

bool TWinControl::PeerKeyDown(WORD key, TShiftState shift)
{
    bool used = false;
    Application->Guard([&] {
        WORD k = key;
        OnKeyDown(this, k, shift);
        // A key that is 0 after OnKeyDown counts as used and skips the control's own KeyDown. If
        // the handler raises, used stays false.
        used = k == 0 || KeyDown(k, shift);
    });
    return used;
}

void TWinControl::PeerFocusChanged(bool focused)
{
    if (TForm* form = ParentForm()) form->ControlFocusChanged(this, focused);
    Application->Guard([&] { FocusChanged(focused); });
}

bool TWinControl::KeyDown(WORD&, TShiftState) { return false; }

void TWinControl::FocusChanged(bool) {}

void TWinControl::ChangeScale(int m, int d)
{
    // Hold alignment with DisableAlign around this call; otherwise the SetBounds inside realigns
    // at once and shifts anchored children before they are scaled.
    TControl::ChangeScale(m, d);
    // The recorded size is scaled along with the children, so the next Realign does not take the
    // scaling for a resize and move anchored children a second time. The -1 of a container never
    // aligned is kept.
    if (alignedClient_.cx >= 0) alignedClient_ = TSize{MulDivRound(alignedClient_.cx, m, d), MulDivRound(alignedClient_.cy, m, d)};
    for (TControl* child : controls_) child->ChangeScale(m, d);
}

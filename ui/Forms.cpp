#include "ui/Forms.h"

#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"

#include <algorithm>
#include <exception>

// ---- TForm ----

TForm::TForm(TComponent* owner, const std::string& className) : TWinControl(owner, ckForm), className_(className)
{
    SetParentFont(false);
    visible_ = false;  // shown by Show, not on creation
    peer_ = WidgetSet().CreateFormPeer(*this);
    PeerCreated();
}

TForm::~TForm()
{
    // Owned components go here, while className_, messageHandlers_ and the other members still
    // exist; the base destructor runs only after those are destroyed.
    DestroyComponents();
    activeControl_ = nullptr;
}

void TForm::PeerCreated()
{
    TWinControl::PeerCreated();
    FormPeer()->SetClientSize(clientWidth_, clientHeight_);
}

TFormPeer* TForm::FormPeer() const { return static_cast<TFormPeer*>(peer_.get()); }

TSize TForm::FrameSize() const { return FormPeer()->FrameSize(); }

int TForm::OuterWidth() const { return clientWidth_ + FrameSize().cx; }
int TForm::OuterHeight() const { return clientHeight_ + FrameSize().cy; }

void TForm::SetClientSize(int width, int height)
{
    if (width == clientWidth_ && height == clientHeight_) return;
    clientWidth_ = width;
    clientHeight_ = height;
    FormPeer()->SetClientSize(width, height);
    bounds_ = Bounds(bounds_.Left, bounds_.Top, OuterWidth(), OuterHeight());
    Realign();
}

void TForm::PeerResized(int clientWidth, int clientHeight)
{
    if (clientWidth == clientWidth_ && clientHeight == clientHeight_) return;
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    bounds_ = Bounds(bounds_.Left, bounds_.Top, OuterWidth(), OuterHeight());
    Realign();
}

void TForm::PeerMoved(int left, int top) { bounds_ = Bounds(left, top, bounds_.Width(), bounds_.Height()); }

int TForm::PixelsPerInch() const { return FormPeer()->PixelsPerInch(); }

void TForm::SetActiveControl(TWinControl* control)
{
    if (control == activeControl_) return;
    activeControl_ = control;
    if (control && control->Peer()) control->Peer()->SetFocus();
}

void TForm::ControlFocusChanged(TWinControl* control, bool focused)
{
    // Losing the focus leaves activeControl_ as it was; only another control gaining it,
    // SetActiveControl or ControlDisabledOrHidden changes it.
    if (focused) activeControl_ = control;
}

void TForm::ControlDisabledOrHidden(TControl* control)
{
    // The system takes the keyboard focus from a window that is disabled or hidden.
    for (TControl* c = activeControl_; c; c = c->Parent()) {
        // The walk goes from the active control up through its parents, so hiding a panel also
        // clears an active control nested inside it.
        if (c == control) {
            activeControl_ = nullptr;
            return;
        }
    }
}

bool TForm::SelectNext(TWinControl* current, bool forward)
{
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    int n = static_cast<int>(list.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (list[static_cast<size_t>(i)] == current) start = i;
    for (int k = 1; k <= n; ++k) {
        int j;
        // With no current control, three entries are tried as 0, 1, 2 forward or 2, 1, 0 backward.
        // Otherwise the index wraps: going back from 0, -1 % 3 is -1, and adding 3 gives 2. The
        // last try, k = n, is the current control itself.
        if (start < 0) j = forward ? k - 1 : n - k;
        else j = ((forward ? start + k : start - k) % n + n) % n;
        TWinControl* candidate = list[static_cast<size_t>(j)];
        if (candidate->CanFocus()) {
            SetActiveControl(candidate);
            return true;
        }
    }
    return false;
}

namespace {

TButton* FindCancelButton(const TWinControl& container)
{
    for (TControl* child : container.Controls()) {
        if (child->Kind() == ckButton) {
            auto* button = static_cast<TButton*>(child);
            if (button->Cancel && button->CanFocus()) return button;
        }
        if (auto* inner = dynamic_cast<TWinControl*>(child))
            if (TButton* found = FindCancelButton(*inner)) return found;
    }
    return nullptr;
}

}  // namespace

TButton* TForm::CancelButton() const { return FindCancelButton(*this); }

void TForm::Show()
{
    if (showing_) return;
    // Set before OnShow runs, so a handler that calls Show again returns at once.
    showing_ = true;
    visible_ = true;
    Application->Guard([this] { OnShow(this); });
    if (!shownOnce_) {
        shownOnce_ = true;
        // Centring comes after OnShow, so a size set there counts, and happens only on the first
        // show. An outer width of 400 in a work area 1920 wide starting at 0 gives left = 760.
        if (Position == poScreenCenter) {
            TRect area = FormPeer()->WorkArea();
            int left = area.Left + (area.Width() - OuterWidth()) / 2;
            int top = area.Top + (area.Height() - OuterHeight()) / 2;
            FormPeer()->SetPosition(left, top);
            bounds_ = Bounds(left, top, OuterWidth(), OuterHeight());
        }
    }
    FormPeer()->Show();
    if (!activeControl_) SelectNext(nullptr, true);
}

void TForm::Close()
{
    if (showing_) {
        showing_ = false;
        visible_ = false;
        FormPeer()->Hide();
    }
    if (Application->MainForm() == this) Application->Terminate();
}

void TForm::SetMessageHandler(UINT message, TMessageEvent handler) { messageHandlers_[message] = handler; }

TMessageEvent TForm::MessageHandler(UINT message) const
{
    auto it = messageHandlers_.find(message);
    return it == messageHandlers_.end() ? TMessageEvent() : it->second;
}

bool TForm::PeerMessage(TMessage& message)
{
    TMessageEvent handler = MessageHandler(message.Msg);
    if (!handler) return false;
    // A handler that throws still counts as having taken the message, because Guard swallows the
    // exception.
    Application->Guard([&] { handler(message); });
    return true;
}

void TForm::PeerCloseRequested()
{
    Application->Guard([this] { Close(); });
}

bool TForm::PeerDialogKey(WORD key, TShiftState shift)
{
    // An open drop-down list keeps Esc and Tab for itself.
    if (activeControl_ && activeControl_->Kind() == ckComboBox && static_cast<TComboBox*>(activeControl_)->DroppedDown())
        return false;
    if (key == vkEscape && shift.Empty()) {
        TButton* button = CancelButton();
        if (!button) return false;
        button->PeerClicked();
        return true;
    }
    // Tab counts as used even when no control can take the focus.
    if (key == vkTab && !shift.Contains(ssCtrl) && !shift.Contains(ssAlt)) {
        SelectNext(activeControl_, !shift.Contains(ssShift));
        return true;
    }
    return false;
}

void TForm::ChangeScale(int m, int d)
{
    // Alignment is held off while the font and children change, then done once for the whole tree.
    DisableAlign();
    SetFont(ScaledFont(Font(), m, d));
    // The client size stays: the form's own OnShow scales it.
    for (TControl* child : controls_) child->ChangeScale(m, d);
    EnableAlign();
    RealignTree();
}

void TForm::AfterConstruction()
{
    if (Scaled) {
        // At 144 pixels per inch the layout is scaled by 144/96, or 1.5, before OnCreate sees it.
        int ppi = PixelsPerInch();
        if (ppi != DesignPixelsPerInch) ChangeScale(ppi, DesignPixelsPerInch);
    }
    Application->Guard([this] { OnCreate(this); });
}

void TForm::BeforeDestruction()
{
    Application->Guard([this] { OnDestroy(this); });
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() { DestroyForms(); }

void TApplication::Initialize() { WidgetSet().Initialize(); }

void TApplication::SetTitle(const std::string& title)
{
    title_ = title;
    WidgetSet().SetTitle(title_);
}

void TApplication::SetHintPause(int ms)
{
    hintPause_ = ms;
    WidgetSet().SetHintPauses(hintPause_, hintHidePause_);
}

void TApplication::SetHintHidePause(int ms)
{
    hintHidePause_ = ms;
    WidgetSet().SetHintPauses(hintPause_, hintHidePause_);
}

void TApplication::Run()
{
    if (mainForm_) {
        mainForm_->Show();
        // An OnShow handler may already have called Terminate; the loop is then skipped, but the
        // forms are still destroyed.
        if (!terminated_) WidgetSet().Run(*this);
    }
    DestroyForms();
}

void TApplication::Terminate()
{
    terminated_ = true;
    WidgetSet().Terminate();
}

void TApplication::ProcessMessages() { WidgetSet().ProcessMessages(); }

void TApplication::DestroyForms()
{
    DestroyComponents();
    mainForm_ = nullptr;
}

void TApplication::HoldTick(TTimer& timer)
{
    if (std::find(heldTicks_.begin(), heldTicks_.end(), &timer) == heldTicks_.end()) heldTicks_.push_back(&timer);
}

void TApplication::ForgetTick(TTimer& timer)
{
    heldTicks_.erase(std::remove(heldTicks_.begin(), heldTicks_.end(), &timer), heldTicks_.end());
}

// In the order the ticks fell due; a tick's own handler may keep new ones, which follow.
void TApplication::DeliverHeldTicks()
{
    while (!heldTicks_.empty() && handlerDepth_ == 0) {
        TTimer* timer = heldTicks_.front();
        heldTicks_.erase(heldTicks_.begin());
        timer->PeerTick();
    }
}

void TApplication::HandleException()
{
    std::string message;
    try {
        // Rethrows the exception being handled to learn its type; with none in flight this would
        // end the program.
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Unknown exception";
    }
    ShowException(message);
}

void TApplication::ShowException(const std::string& message)
{
    // CreateForm sets the main form only after AfterConstruction, so an error in the first form's
    // OnCreate shows a box without an owner.
    HWND owner = mainForm_ ? mainForm_->Handle() : nullptr;
    os::MessageBoxA(owner, message.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

namespace {
std::unique_ptr<TApplication> theApplication = std::make_unique<TApplication>();
}

// Must stay below theApplication: objects in one source file are initialised in order of
// definition.
TApplication* Application = theApplication.get();

void ResetApplication()
{
    // The old application is destroyed during this assignment, while Application still points to
    // it; the pointer moves to the new one afterwards.
    theApplication = std::make_unique<TApplication>();
    Application = theApplication.get();
}

#include "ui/ExtCtrls.h"

#include "ui/Forms.h"

TPanel::TPanel(TComponent* owner) : TWinControl(owner, ckPanel) {}

void TPanel::Paint(TCanvas& canvas)
{
    canvas.Brush.Color = Color();
    canvas.FillRect(ClientRect());
}

TImage::TImage(TComponent* owner) : TControl(owner, ckImage) { SetParentColor(true); }

void TImage::PictureChanged()
{
    // Paint compares only sizes, so a new picture shown in the same box would otherwise keep the
    // old copy.
    fitted_ = TBitmap();
    Invalidate();
}

void TImage::Paint(TCanvas& canvas)
{
    if (picture_.Empty()) return;
    if (!Stretch) {
        canvas.StretchDraw(Bounds(0, 0, picture_.Width, picture_.Height), picture_);
        return;
    }
    TRect box = ClientRect();
    if (box.IsEmpty()) return;
    if (fitted_.Width != box.Width() || fitted_.Height != box.Height())
        fitted_ = ResampledBitmap(picture_, box.Width(), box.Height());
    canvas.StretchDraw(box, fitted_);
}

void TImage::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    TControl::MouseUp(button, shift, x, y);
    // A click is a left button released over the image.
    if (button == mbLeft && ClientRect().Contains(x, y)) Click();
}

TTimer::TTimer(TComponent* owner) : TComponent(owner), peer_(WidgetSet().CreateTimerPeer(*this)) { Update(); }

TTimer::~TTimer()
{
    if (armed_) peer_->Disarm();
    Application->ForgetTick(*this);
}

void TTimer::SetInterval(unsigned interval)
{
    if (interval == interval_) return;
    interval_ = interval;
    Update();
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Update();
}

void TTimer::Update()
{
    Application->ForgetTick(*this);
    if (armed_) peer_->Disarm();
    armed_ = enabled_ && interval_ > 0;
    if (armed_) peer_->Arm(interval_);
}

void TTimer::PeerTick()
{
    if (!armed_) return;
    if (Application->InHandler()) {
        Application->HoldTick(*this);
        return;
    }
    Application->Guard([this] { OnTimer(this); });
}

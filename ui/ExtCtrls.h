// Panel, image and timer.
#pragma once

#include "ui/Controls.h"

#include <memory>

// A flat container filled with its colour.
class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);

protected:
    void Paint(TCanvas& canvas) override;
};

// Shows its picture at its natural size from the top-left corner or, with Stretch, fitted to the
// whole client area: resampled by area (ResampledBitmap) once for each size it is shown at.
class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    bool Stretch = false;
    // The picture; empty until one is loaded. Call PictureChanged after changing it.
    TBitmap& Picture() { return picture_; }
    const TBitmap& Picture() const { return picture_; }
    void PictureChanged();

protected:
    void Paint(TCanvas& canvas) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    TBitmap picture_;
    TBitmap fitted_;  // the picture at the size it was last stretched to
};

// Fires OnTimer every Interval ms while Enabled. Setting Interval or Enabled to another value
// arms it anew (its count starts again); a handler that disables it makes it fire once.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned interval);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Armed() const { return armed_; }

    TNotifyEvent OnTimer;

    // The backend reports a tick.
    void PeerTick();

private:
    void Update();
    unsigned interval_ = 1000;
    bool enabled_ = true;
    bool armed_ = false;
    std::unique_ptr<TTimerPeer> peer_;
};

// Forms and the application: the message handler table of a form, its dialog keys (Esc clicks
// the cancel button, Tab moves through the tab order), scaling for the screen's pixel density,
// creation and destruction events, and the application object with its title, hint pauses,
// message loop and the default error box for every exception that leaves a handler.
#pragma once

#include "ui/Controls.h"
#include "ui/Messages.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class TButton;
class TTimer;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};
using TMessageEvent = TEvent<TMessage&>;

enum TPosition { poDesigned, poScreenCenter };

class TForm : public TWinControl {
public:
    // className names the form's window class ("TfrmSetup").
    TForm(TComponent* owner, const std::string& className);
    ~TForm() override;

    const std::string& ClassName() const { return className_; }

    int ClientWidth() const override { return clientWidth_; }
    int ClientHeight() const override { return clientHeight_; }
    void SetClientWidth(int width) { SetClientSize(width, clientHeight_); }
    void SetClientHeight(int height) { SetClientSize(clientWidth_, height); }
    void SetClientSize(int width, int height);
    // The outer size: the client area with the frame and caption the system draws.
    int OuterWidth() const;
    int OuterHeight() const;
    void SetOuterHeight(int height) { SetClientHeight(height - FrameSize().cy); }
    void SetOuterWidth(int width) { SetClientWidth(width - FrameSize().cx); }

    TPosition Position = poDesigned;
    // The form's layout is designed at 96 pixels per inch; Scaled forms scale it at creation.
    bool Scaled = true;
    static constexpr int DesignPixelsPerInch = 96;
    // The screen's logical pixel density as the window sees it.
    int PixelsPerInch() const;

    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* control);
    // Moves the focus to the next (or previous) focusable tab stop after current; true if one took it.
    bool SelectNext(TWinControl* current, bool forward);
    // The enabled, visible button whose Cancel is set: Esc clicks it.
    TButton* CancelButton() const;

    bool Showing() const { return showing_; }
    void Show();
    void Close();

    // The form's handler of a window message (the framework's message methods).
    void SetMessageHandler(UINT message, TMessageEvent handler);
    TMessageEvent MessageHandler(UINT message) const;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnDestroy;

    // Framework steps around construction and destruction: scaling and OnCreate once the
    // derived form has built its controls, OnDestroy before its members go.
    void AfterConstruction();
    void BeforeDestruction() override;

    // The backend reports.
    bool PeerMessage(TMessage& message);  // true when a handler took it
    void PeerCloseRequested();
    void PeerResized(int clientWidth, int clientHeight);
    void PeerMoved(int left, int top);
    // A key the form sees before the focused control: Esc, Tab. True when used.
    bool PeerDialogKey(WORD key, TShiftState shift);
    void ControlFocusChanged(TWinControl* control, bool focused);
    void ControlDisabledOrHidden(TControl* control);

    TFormPeer* FormPeer() const;
    TSize FrameSize() const;

    void ChangeScale(int m, int d) override;

protected:
    void PeerCreated() override;

private:
    std::string className_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    bool showing_ = false;
    bool shownOnce_ = false;
    TWinControl* activeControl_ = nullptr;
    std::map<UINT, TMessageEvent> messageHandlers_;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();

    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title);
    int HintPause() const { return hintPause_; }
    void SetHintPause(int ms);
    int HintHidePause() const { return hintHidePause_; }
    void SetHintHidePause(int ms);

    TForm* MainForm() const { return mainForm_; }

    // Makes a form owned by the application; the first one made is the main form.
    template <class T>
    void CreateForm(T*& reference)
    {
        T* form = new T(this);
        reference = form;
        form->AfterConstruction();
        if (!mainForm_) mainForm_ = form;
    }

    // Shows the main form and runs the message loop until Terminate; the forms are freed when
    // it ends.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ProcessMessages();
    void DestroyForms();

    // Call inside a catch: the default error box (error icon, the title as caption, the message).
    void HandleException();
    void ShowException(const std::string& message);

    // Runs a handler; whatever it throws ends in the error box and the program goes on. A handler
    // may wait in a modal loop (a message box, the error box), where the system still delivers
    // the thread's messages and timers: a timer that falls due meanwhile ticks once the outermost
    // handler has returned, so that no handler runs inside another one's question.
    template <class F>
    void Guard(F&& handler)
    {
        {
            HandlerScope scope(handlerDepth_);
            try {
                handler();
            } catch (...) {
                HandleException();
            }
        }
        if (handlerDepth_ == 0 && !heldTicks_.empty()) DeliverHeldTicks();
    }
    // True while a handler runs (a tick that arrives now comes from inside its modal loop).
    bool InHandler() const { return handlerDepth_ > 0; }
    // The timer's tick, kept until the running handler returns; once, however often it fell due.
    void HoldTick(TTimer& timer);
    // The timer was armed anew, disarmed or destroyed: a kept tick is gone with its arming.
    void ForgetTick(TTimer& timer);

private:
    struct HandlerScope {
        explicit HandlerScope(int& depth) : depth_(depth) { ++depth_; }
        ~HandlerScope() { --depth_; }
        int& depth_;
    };
    void DeliverHeldTicks();

    int handlerDepth_ = 0;
    std::vector<TTimer*> heldTicks_;
    std::string title_;
    int hintPause_ = 500;
    int hintHidePause_ = 2500;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
};

// The application object of this program.
extern TApplication* Application;
// A fresh application object (the headless backend starts each test with one).
void ResetApplication();

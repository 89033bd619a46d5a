// The win32 widget set: common controls and window classes, the application's window (it has
// the taskbar button, captioned with the title), the message loop with the forms' dialog keys,
// timers on a message-only window, GDI painting, fonts, brushes, tooltips and system colours.
#include "ui/win32/Win32.h"

#include "ui/ExtCtrls.h"
#include "ui/Forms.h"

#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace win32 {

std::unique_ptr<TControlPeer> CreateChildPeer(TControl& control);
std::unique_ptr<TFormPeer> CreateFormWindowPeer(TForm& form);

const char* const PanelClass = "TPanel";
const char* const GridClass = "TDrawGrid";
const char* const ImageClass = "TImage";

namespace {

const char* const ApplicationClass = "TApplication";
const char* const TimerClass = "TTimerWindow";
const char* const TooltipProperty = "lentrix.tooltip";

// One instance, reached through state(), is shared by the window procedures, the peers and the
// free functions. The brushes and fonts in its maps belong to the maps: callers select and use the
// handles but must not delete them.
struct State {
    bool initialized = false;
    HWND application = nullptr;
    HWND timers = nullptr;
    // Kept here as well as on the window, so a title set before Initialize still captions the
    // window when it is made.
    std::string title;
    int hintPause = 500;
    int hidePause = 2500;
    // A tooltip destroyed along with its top-level window stays in this list, so a handle has to
    // be tested with IsWindow before use.
    std::vector<HWND> tooltips;
    // Holds a timer just while it is armed. The pointers are not owned; TimerPeer's destructor
    // takes its entry out.
    std::map<UINT_PTR, TTimer*> armed;
    UINT_PTR nextTimer = 1;
    std::map<TColor, HBRUSH> brushes;
    std::map<std::tuple<std::string, int, bool, bool, bool, bool>, HFONT> fonts;
};

State& state()
{
    // Built on the first call, so the order in which static objects of other files are constructed
    // does not matter.
    static State s;
    return s;
}

LRESULT CALLBACK ApplicationWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TForm* main = Application->MainForm();
    HWND form = main ? main->Handle() : nullptr;
    switch (message) {
    case WM_ACTIVATE:
        // The taskbar button activates this window: hand it on to the main form.
        if (LOWORD(wParam) != WA_INACTIVE && form && IsWindowVisible(form) && IsWindowEnabled(form)) {
            // A hidden or disabled form, such as one behind a modal window, is not activated; the
            // message then gets the default handling.
            SetActiveWindow(form);
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before
        // comparing: 0xF063 becomes 0xF060, which is SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE && form) {
            PostMessageA(form, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (form) PostMessageA(form, WM_CLOSE, 0, 0);
        // Answered even without a form, because the default handling would destroy this window
        // while state() still holds its handle.
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK TimerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER) {
        // KillTimer leaves a WM_TIMER that is already queued in place. Looking the id up drops
        // such a late tick instead of calling a timer that is disarmed or gone.
        auto it = state().armed.find(wParam);
        if (it != state().armed.end()) {
            // An exception must not unwind through the system code that called this procedure. The
            // iterator is not touched after the tick, so the handler may disarm its own timer.
            try {
                it->second->PeerTick();
            } catch (...) {
                Application->HandleException();
            }
        }
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The program's main icon, named as its resource script names it, at the system's large and
// small icon sizes; loaded once. The small one is given with the classes: the system would
// otherwise make it again from the resource for every class registered.
struct ProgramIcons {
    HICON large = nullptr;
    HICON small = nullptr;
};

const ProgramIcons& ProgramIcon()
{
    static const ProgramIcons icons = [] {
        ProgramIcons own;
        own.large = LoadIconA(Instance(), "MAINICON");
        if (own.large) {
            own.small = static_cast<HICON>(LoadImageA(Instance(), "MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR | LR_SHARED));
        } else {
            own.large = LoadIconA(nullptr, IDI_APPLICATION);
        }
        return own;
    }();
    return icons;
}

HCURSOR ArrowCursor()
{
    static const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    return arrow;
}

// The message-only window that receives the timers' ticks, made when the first timer is armed.
HWND TimerWindow()
{
    State& s = state();
    if (!s.timers) s.timers = CreateWindowExA(0, TimerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
    return s.timers;
}

void RegisterClass(const char* name, WNDPROC proc, HBRUSH background, UINT style = 0, bool withIcon = false)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExA(Instance(), name, &wc)) return;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = Instance();
    if (withIcon) {
        wc.hIcon = ProgramIcon().large;
        wc.hIconSm = ProgramIcon().small;
    }
    wc.hCursor = ArrowCursor();
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
}

class TimerPeer : public TTimerPeer {
public:
    explicit TimerPeer(TTimer& timer) : timer_(timer), id_(state().nextTimer++) {}
    ~TimerPeer() override { Disarm(); }
    void Arm(unsigned interval) override
    {
        state().armed[id_] = &timer_;
        SetTimer(TimerWindow(), id_, interval, nullptr);
    }
    void Disarm() override
    {
        if (state().armed.erase(id_)) KillTimer(state().timers, id_);
    }

private:
    TTimer& timer_;
    UINT_PTR id_;
};

// Tab and Esc are the form's before the focused control sees them (a dropped-down list keeps Esc).
bool IsDialogKey(const MSG& msg)
{
    // Bit 29 is set while Alt is held. WM_SYSKEYDOWN without it comes when no window has the
    // keyboard focus, so a plain Tab or Esc still counts then, while Alt+Esc does not.
    bool keyDown = msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1 << 29)));
    if (!keyDown || (msg.wParam != VK_TAB && msg.wParam != VK_ESCAPE)) return false;
    TForm* form = FormOfWindow(msg.hwnd);
    return form && form->PeerDialogKey(static_cast<WORD>(msg.wParam), ShiftState());
}

void Dispatch(MSG& msg)
{
    // A key the form has taken is not translated either, so no WM_CHAR for it follows.
    if (IsDialogKey(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

// GDI under the framework's canvas.
class GdiSurface : public TCanvasSurface {
public:
    // The font found in the context is remembered and put back by the destructor, so the surface
    // has to be destroyed before its device context is.
    explicit GdiSurface(HDC dc) : dc_(dc), font_(SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT))) {}
    ~GdiSurface() override { SelectObject(dc_, font_); }

    void FillRect(const TRect& rect, TColor color) override
    {
        RECT r = {rect.Left, rect.Top, rect.Right, rect.Bottom};
        ::FillRect(dc_, &r, SolidBrush(color));
    }
    void TextRect(const TRect& clip, int x, int y, const std::string& text, const TFont& font, TColor background,
                  bool opaque) override
    {
        RECT r = {clip.Left, clip.Top, clip.Right, clip.Bottom};
        SelectObject(dc_, FontHandle(font));
        SetTextColor(dc_, ToColorRef(font.Color));
        SetBkColor(dc_, ToColorRef(background));
        SetBkMode(dc_, opaque ? OPAQUE : TRANSPARENT);
        // Opaque text fills the whole clip rectangle with the background, not just the area behind
        // the letters. The length is passed explicitly, so the text does not end at an embedded
        // zero.
        ExtTextOutA(dc_, x, y, ETO_CLIPPED | (opaque ? ETO_OPAQUE : 0), &r, text.c_str(), static_cast<UINT>(text.size()),
                    nullptr);
    }
    void Line(int x1, int y1, int x2, int y2, TColor color, int width) override
    {
        // The pen lives for this one line and is deselected before it is deleted. LineTo leaves
        // out the end point: from (0,0) to (5,0) at width 1, pixels 0 to 4 are painted.
        HPEN pen = CreatePen(PS_SOLID, width, ToColorRef(color));
        HGDIOBJ old = SelectObject(dc_, pen);
        MoveToEx(dc_, x1, y1, nullptr);
        LineTo(dc_, x2, y2);
        SelectObject(dc_, old);
        DeleteObject(pen);
    }
    void FocusRect(const TRect& rect) override
    {
        RECT r = {rect.Left, rect.Top, rect.Right, rect.Bottom};
        // The focus rectangle is drawn by XOR and its pattern depends on the text and background
        // colours. Fixing both keeps it independent of the last TextRect; drawing it twice at the
        // same place removes it.
        SetTextColor(dc_, RGB(0, 0, 0));
        SetBkColor(dc_, RGB(255, 255, 255));
        DrawFocusRect(dc_, &r);
    }
    void StretchDraw(const TRect& rect, const TBitmap& bitmap) override
    {
        if (bitmap.Empty()) return;
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = bitmap.Width;
        info.bmiHeader.biHeight = -bitmap.Height;  // rows from the top
        info.bmiHeader.biPlanes = 1;
        // At four bytes a pixel each row already ends on the 4-byte boundary that DIB rows need,
        // so Pixels holds Width times Height pixels without padding.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetStretchBltMode(dc_, HALFTONE);
        // HALFTONE stretching requires the brush origin to be set after the mode, otherwise the
        // brush can be misaligned.
        SetBrushOrgEx(dc_, 0, 0, nullptr);
        StretchDIBits(dc_, rect.Left, rect.Top, rect.Width(), rect.Height(), 0, 0, bitmap.Width, bitmap.Height,
                      bitmap.Pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
    TSize TextExtent(const std::string& text, const TFont& font) override
    {
        SelectObject(dc_, FontHandle(font));
        SIZE size = {};
        GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return TSize{size.cx, size.cy};
    }

private:
    HDC dc_;
    HGDIOBJ font_;
};

class Win32WidgetSet : public TWidgetSet {
public:
    void Initialize() override
    {
        State& s = state();
        if (s.initialized) return;
        s.initialized = true;
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        HBRUSH face = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        RegisterClass(PanelClass, OwnWindowProc, nullptr);
        RegisterClass(GridClass, OwnWindowProc, nullptr, CS_DBLCLKS);
        RegisterClass(ImageClass, OwnWindowProc, nullptr);
        RegisterClass(ApplicationClass, ApplicationWindowProc, face, 0, true);
        RegisterClass(TimerClass, TimerWindowProc, nullptr);
        int cx = GetSystemMetrics(SM_CXSCREEN) / 2, cy = GetSystemMetrics(SM_CYSCREEN) / 2;
        s.application = CreateWindowExA(0, ApplicationClass, s.title.c_str(),
                                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, cx, cy, 0,
                                        0, nullptr, nullptr, Instance(), nullptr);
    }
    std::unique_ptr<TControlPeer> CreatePeer(TControl& control) override { return CreateChildPeer(control); }
    std::unique_ptr<TFormPeer> CreateFormPeer(TForm& form) override
    {
        Initialize();
        return CreateFormWindowPeer(form);
    }
    std::unique_ptr<TTimerPeer> CreateTimerPeer(TTimer& timer) override
    {
        Initialize();
        return std::make_unique<TimerPeer>(timer);
    }
    void Run(TApplication& application) override
    {
        MSG msg;
        while (!application.Terminated() && GetMessageA(&msg, nullptr, 0, 0) > 0) Dispatch(msg);
    }
    void ProcessMessages() override
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) Dispatch(msg);
    }
    void Terminate() override { PostQuitMessage(0); }
    void SetTitle(const std::string& title) override
    {
        state().title = title;
        if (state().application) SetWindowTextA(state().application, title.c_str());
    }
    void SetHintPauses(int hintPause, int hidePause) override
    {
        state().hintPause = hintPause;
        state().hidePause = hidePause;
        for (HWND tip : state().tooltips)
            if (IsWindow(tip)) SetHintDelays(tip);
    }
    TColor SystemColor(int index) override { return static_cast<TColor>(GetSysColor(index)); }
    bool FindDataResource(const std::string& name, TResourceData& data, DWORD& error) override
    {
        // The program's own module through the system's calls, never the machine's behind os::.
        HRSRC info = FindResourceA(Instance(), name.c_str(), RT_RCDATA);
        HGLOBAL block = info ? LoadResource(Instance(), info) : nullptr;
        const void* bytes = block ? LockResource(block) : nullptr;
        if (!bytes) {
            error = GetLastError();
            return false;
        }
        // A module's resources stay mapped while it is loaded: nothing to release.
        data.Data = static_cast<const uint8_t*>(bytes);
        data.Size = SizeofResource(Instance(), info);
        return true;
    }
};

}  // namespace

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

HWND ApplicationWindow() { return state().application; }

void RegisterFormClass(const std::string& name)
{
    RegisterClass(name.c_str(), OwnWindowProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), CS_DBLCLKS, true);
}

// The top byte of a COLORREF must be zero for a plain RGB value, so it is cleared.
COLORREF ToColorRef(TColor color) { return static_cast<COLORREF>(ColorToRGB(color)) & 0x00FFFFFF; }

HBRUSH SolidBrush(TColor color)
{
    auto& brushes = state().brushes;
    // The resolved value is the key, so different TColor values that resolve to the same colour
    // share one brush.
    TColor rgb = ColorToRGB(color);
    auto it = brushes.find(rgb);
    if (it != brushes.end()) return it->second;
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(rgb) & 0x00FFFFFF);
    brushes[rgb] = brush;
    return brush;
}

namespace {

HFONT CreateFace(const TFont& font, const char* face)
{
    // The sign of Height goes through unchanged: negative asks for a character height, positive
    // for a cell height, and zero for the default size.
    return CreateFontA(font.Height, 0, 0, 0, font.Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL,
                       font.Style.Contains(fsItalic), font.Style.Contains(fsUnderline), font.Style.Contains(fsStrikeOut),
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

// Whether the font is the face asked for and, for a character height, has it (a raster font has
// a few sizes only: "MS Sans Serif" cannot be 16 pixels high at 144 pixels per inch).
bool Fits(HFONT handle, const TFont& font, const char* face)
{
    // A memory device context of the screen's kind, made once: the screen's own one would ask
    // the window system for the desktop's visible region each time.
    static const HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, handle);
    TEXTMETRICA metrics = {};
    char name[LF_FACESIZE] = {};
    GetTextMetricsA(dc, &metrics);
    GetTextFaceA(dc, sizeof name, name);
    SelectObject(dc, old);
    if (lstrcmpiA(name, face) != 0) return false;
    if (font.Height >= 0) return true;
    int height = metrics.tmHeight - metrics.tmInternalLeading;
    return height >= -font.Height - 1 && height <= -font.Height + 1;
}

}  // namespace

HFONT FontHandle(const TFont& font)
{
    // Colour is not part of the key, as it is set on the device context when text is drawn.
    auto key = std::make_tuple(font.Name, font.Height, font.Style.Contains(fsBold), font.Style.Contains(fsItalic),
                               font.Style.Contains(fsUnderline), font.Style.Contains(fsStrikeOut));
    auto& fonts = state().fonts;
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    HFONT handle = CreateFace(font, font.Name.c_str());
    // Where the face cannot take the height, a scalable sans serif that can stands in.
    if (!Fits(handle, font, font.Name.c_str())) {
        // Tried in this order, each judged by its own name. If none fits, the first handle is
        // kept, so the caller still gets the system's nearest match.
        for (const char* face : {"Microsoft Sans Serif", "Tahoma", "Arial"}) {
            HFONT other = CreateFace(font, face);
            if (Fits(other, font, face)) {
                DeleteObject(handle);
                handle = other;
                break;
            }
            DeleteObject(other);
        }
    }
    // Stored under the name asked for, even when another face stands in, so the search runs once
    // for each combination.
    fonts[key] = handle;
    return handle;
}

TShiftState ShiftState()
{
    TShiftState shift;
    // The high bit means the key is down, which makes the value negative. GetKeyState follows the
    // messages already taken from the queue, so the answer fits the key being handled.
    if (GetKeyState(VK_SHIFT) < 0) shift.Include(ssShift);
    if (GetKeyState(VK_CONTROL) < 0) shift.Include(ssCtrl);
    if (GetKeyState(VK_MENU) < 0) shift.Include(ssAlt);
    return shift;
}

void SetHintDelays(HWND tooltip)
{
    SendMessageA(tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(state().hintPause, 0));
    SendMessageA(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(state().hidePause, 0));
}

HWND TooltipOf(HWND hwnd)
{
    // GA_ROOT follows parents but not owners, so an owned top-level window gets a tooltip of its
    // own.
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (HWND tip = static_cast<HWND>(GetPropA(root, TooltipProperty))) return tip;
    // The root owns the tooltip, so the system destroys the two together.
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, root, nullptr, Instance(), nullptr);
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // A width limit makes the tooltip break its text at line ends.
    SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN) / 2);
    SetHintDelays(tip);
    SetPropA(root, TooltipProperty, tip);
    state().tooltips.push_back(tip);
    return tip;
}

TForm* FormOfWindow(HWND hwnd)
{
    HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    WindowCore* core = WindowCore::Of(root);
    // The kind is checked first because the cast below is unchecked and holds just for forms.
    if (!core || core->Control().Kind() != ckForm) return nullptr;
    return static_cast<TForm*>(&core->Control());
}

void PaintWindow(HWND hwnd, TControl& control)
{
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even for an empty client area: without them the update region
    // stays and WM_PAINT keeps coming.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    int width = client.right - client.left, height = client.bottom - client.top;
    if (width > 0 && height > 0) {
        // Drawn off screen and copied at once: no flicker while the grid repaints.
        HDC memory = CreateCompatibleDC(dc);
        // Made from the window's context, since a new memory context holds a monochrome bitmap and
        // would yield another one.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ old = SelectObject(memory, bitmap);
        ::FillRect(memory, &client, SolidBrush(control.Color()));
        {
            // The inner block ends the surface here, so its font is restored while the memory
            // context still exists.
            GdiSurface surface(memory);
            control.PeerPaint(surface);
        }
        BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        // The bitmap has to be deselected before it can be deleted.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    EndPaint(hwnd, &ps);
}

}  // namespace win32

TWidgetSet& WidgetSet()
{
    static win32::Win32WidgetSet widgetSet;
    return widgetSet;
}

// The window: its layout at 96 pixels per inch, the wiring of every control's events, and what
// happens when it is created, shown and destroyed (command line, categories, first refresh,
// version check, pixel-density scaling, column fit, logo switch).
#include "setup/SetupF.h"

#include "setup/LibHelper.h"
#include "ui/PngImage.h"
#include "ui/Resources.h"
#include "ui/SysUtils.h"

#include <future>
#include <system_error>

// The single window, handed to Application->CreateForm in main; null until then.
TfrmSetup* frmSetup = nullptr;

const char* const SigningFirmUrl = "https://www.quenmark.com";

namespace {

const char* const WindowCaption = "USB Devices Rate Setup";
constexpr int DesignClientWidth = 960;
constexpr int DesignClientHeight = 480;
constexpr int GridColumns = 6;
// Widths at 96 pixels per inch, 929 in total. FormShow scales them and then stretches or narrows
// FitColumn to fill the grid. Adding a column means changing GridColumns, this list and possibly
// FitColumn.
const int DesignColumnWidths[GridColumns] = {228, 34, 40, 50, 349, 228};
constexpr int FitColumn = 4;  // "Child Name(s)" takes the width the others leave
constexpr int HintHidePause = 10000;
const char* const LogoResource = "QMPNG";

TFont WindowFont(int height)
{
    TFont font;
    font.Name = "MS Sans Serif";
    // A negative height asks for the height of the characters themselves, without the extra line
    // spacing of the cell.
    font.Height = -height;
    font.Color = clWindowText;
    return font;
}

TPanel* PlacePanel(TComponent* owner, TWinControl* parent, const char* name, TAlign align, int left, int top,
                   int width, int height)
{
    TPanel* panel = new TPanel(owner);
    panel->Name = name;
    panel->SetBounds(left, top, width, height);
    panel->SetAlign(align);
    panel->SetParent(parent);
    return panel;
}

TButton* PlaceButton(TComponent* owner, TWinControl* parent, const char* name, int left, const char* caption,
                     const char* hint)
{
    TButton* button = PlaceControl<TButton>(owner, parent, name, left, 8, 90, 24, caption);
    button->SetHint(hint);
    return button;
}

TPngImage DecodeLogo()
{
    TResourceData data = ProgramDataResource(LogoResource);
    TPngImage png;
    png.LoadFromBytes(data.Data, data.Size);
    return png;
}

// The logo decoded and laid over the colour the panel has when the window shows it (the
// system's button face), which the window uses when its image's colour is that one.
struct PreparedLogo {
    TPngImage png;
    uint32_t background = 0;
    TBitmap picture;
};

uint32_t ColourRef(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)) & 0x00FFFFFFu; }

PreparedLogo PrepareLogo()
{
    PreparedLogo logo;
    logo.png = DecodeLogo();
    logo.background = ColourRef(clBtnFace);
    logo.png.AssignTo(logo.picture, logo.background);
    return logo;
}

// The logo being prepared since program start; not valid when nothing was started or it was taken.
std::future<PreparedLogo>& PrefetchedLogo()
{
    static std::future<PreparedLogo> logo;
    return logo;
}

}  // namespace

void PrefetchLogo()
{
    // "0" hides the logo whatever the version says; anything else may show it.
    if (StrToIntDef(ParamStr(2), 1) == 0) return;
    try {
        PrefetchedLogo() = std::async(std::launch::async, PrepareLogo);
    } catch (const std::system_error&) {
        // No thread to be had: FormShow decodes it.
    }
}

TfrmSetup::TfrmSetup(TComponent* owner) : TForm(owner, "TfrmSetup")
{
    Name = "frmSetup";
    SetCaption(WindowCaption);
    SetClientSize(DesignClientWidth, DesignClientHeight);
    Position = poScreenCenter;
    SetColor(clBtnFace);
    SetFont(WindowFont(11));
    SetShowHint(true);
    // The controls take their places once all are made, as a loaded form's do.
    DisableAlign();
    CreateControls();
    EnableAlign();
    RealignTree();
    // Wired last, so changes made while building the controls do not reach handlers that need
    // FDevices, which FormCreate makes later.
    WireEvents();
}

TfrmSetup::~TfrmSetup() = default;

void TfrmSetup::CreateControls()
{
    pnlMain = PlacePanel(this, this, "pnlMain", alClient, 0, 0, 960, 480);

    pnlHEAD = PlacePanel(this, pnlMain, "pnlHEAD", alTop, 0, 0, 960, 38);
    // Its list drops down all the categories from the start (FormCreate sets the same), so its
    // window is made as tall as that list at once.
    cbDevices = new TComboBox(this);
    cbDevices->Name = "cbDevices";
    cbDevices->SetBounds(24, 8, 153, 21);
    cbDevices->SetDropDownCount(DeviceCategoryCount);
    cbDevices->SetParent(pnlHEAD);
    cbDevices->SetHint("Pick filter for USB Devices");
    Label1 = PlaceControl<TLabel>(this, pnlHEAD, "Label1", 184, 12, 39, 13, "Devices");
    btnAbout = PlaceButton(this, pnlHEAD, "btnAbout", 858, "About", "About this software");
    btnAbout->SetAnchors({akTop, akRight});
    btnAbout->SetTabStop(false);

    dgDevices = PlaceControl<TDrawGrid>(this, pnlMain, "dgDevices", 0, 38, 960, 284);
    dgDevices->SetAlign(alClient);
    dgDevices->SetColCount(GridColumns);
    dgDevices->SetRowCount(2);
    dgDevices->SetFixedRows(1);
    dgDevices->SetDefaultRowHeight(21);
    for (int i = 0; i < GridColumns; ++i) dgDevices->SetColWidths(i, DesignColumnWidths[i]);
    dgDevices->SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goDrawFocusSelected, goColSizing});
    dgDevices->SetHint("Select device to process");

    pnlFOOT = PlacePanel(this, pnlMain, "pnlFOOT", alBottom, 0, 322, 960, 38);
    cbFilter = PlaceControl<TCheckBox>(this, pnlFOOT, "cbFilter", 8, 11, 105, 17, "Filter On Device");
    cbFilter->SetHint("To (un)install LENTRIX filter on selected device (un)check this box.");
    cbRate = PlaceControl<TComboBox>(this, pnlFOOT, "cbRate", 112, 8, 89, 21);
    cbRate->SetHint("Pick desired rate");
    Label2 = PlaceControl<TLabel>(this, pnlFOOT, "Label2", 208, 12, 68, 13, "Selected Rate");
    btnInstall = PlaceButton(this, pnlFOOT, "btnInstall", 294, "Install Service",
                             "Copy driver files and install driver service (need LENTRIX.INF & LENTRIX_AS.INF to be in "
                             "current directory).\rClick Right Mouse Button to uninstall service.");
    btnApply = PlaceButton(this, pnlFOOT, "btnApply", 400, "Restart", "Restart device so the registry changes take place.");
    btnCopyID = PlaceButton(this, pnlFOOT, "btnCopyID", 506, "Copy IDs", "Copy Device And Controller IDs to Clipboard.");
    btnClose = PlaceButton(this, pnlFOOT, "btnClose", 612, "Close", "Close Form.");
    btnClose->Cancel = true;

    pnlLogo = PlacePanel(this, pnlMain, "pnlLogo", alBottom, 0, 360, 960, 120);
    imgLogo = PlaceControl<TImage>(this, pnlLogo, "imgLogo", 0, 0, 300, 120);
    imgLogo->SetAlign(alLeft);
    imgLogo->Stretch = true;
    imgLogo->SetCursor(crHandPoint);
    imgLogo->SetHint("Visit Quenmark");
    memLogo = new TMemo(this);
    memLogo->Name = "memLogo";
    memLogo->ReadOnly = true;
    memLogo->BorderStyle = bsNone;
    memLogo->SetTabStop(false);
    memLogo->SetFont(WindowFont(16));
    memLogo->SetLines({"The drivers for Microsoft Windows 8.1 and above signed by", "Quenmark", SigningFirmUrl});
    memLogo->SetBounds(300, 0, 660, 120);
    memLogo->SetAlign(alClient);
    memLogo->SetParent(pnlLogo);

    tmrDeviceChange = new TTimer(this);
    tmrDeviceChange->Name = "tmrDeviceChange";
    tmrDeviceChange->SetEnabled(false);
}

// Needs CreateControls to have run, as it writes into the controls. The device change message
// comes to the window itself, not from a control, and so gets a message handler.
void TfrmSetup::WireEvents()
{
    OnCreate = Method(this, &TfrmSetup::FormCreate);
    OnShow = Method(this, &TfrmSetup::FormShow);
    OnDestroy = Method(this, &TfrmSetup::FormDestroy);
    cbDevices->OnClick = Method(this, &TfrmSetup::cbDevicesClick);
    btnAbout->OnClick = Method(this, &TfrmSetup::btnAboutClick);
    btnClose->OnClick = Method(this, &TfrmSetup::btnCloseClick);
    imgLogo->OnClick = Method(this, &TfrmSetup::imgLogoClick);
    dgDevices->OnDrawCell = Method(this, &TfrmSetup::dgDevicesDrawCell);
    dgDevices->OnSelectCell = Method(this, &TfrmSetup::dgDevicesSelectCell);
    cbFilter->OnClick = Method(this, &TfrmSetup::cbFilterClick);
    cbRate->OnClick = Method(this, &TfrmSetup::cbRateClick);
    btnApply->OnClick = Method(this, &TfrmSetup::btnApplyClick);
    SetMessageHandler(WM_DEVICECHANGE, Method(this, &TfrmSetup::WMDeviceChange));
    tmrDeviceChange->OnTimer = Method(this, &TfrmSetup::tmrDeviceChangeTimer);
    btnInstall->OnClick = Method(this, &TfrmSetup::btnInstallClick);
    // The install button has a second handler beside its click, because the right button, which
    // uninstalls according to the hint, does not raise OnClick.
    btnInstall->OnMouseUp = Method(this, &TfrmSetup::btnInstallMouseUp);
    btnCopyID->OnClick = Method(this, &TfrmSetup::btnCopyIDClick);
}

// ---- helpers ----

int TfrmSetup::GetSelectedIndex() { return dgDevices->Row() - dgDevices->FixedRows(); }

void TfrmSetup::SetSelectedIndex(int Index) { dgDevices->SetRow(Index + dgDevices->FixedRows()); }

TDevice* TfrmSetup::DeviceAt(int Index) { return FDevices->GetDevice(Index); }

TDevice* TfrmSetup::SelectedDevice() { return DeviceAt(GetSelectedIndex()); }

// Must list the same controls as DisableDeviceControls, or one would stay disabled. The category
// box and the Install, About and Close buttons are in neither list and are not affected.
void TfrmSetup::EnableDeviceControls()
{
    dgDevices->SetEnabled(true);
    cbFilter->SetEnabled(true);
    cbRate->SetEnabled(true);
    btnApply->SetEnabled(true);
    btnCopyID->SetEnabled(true);
}

void TfrmSetup::DisableDeviceControls()
{
    dgDevices->SetEnabled(false);
    cbFilter->SetEnabled(false);
    cbRate->SetEnabled(false);
    btnApply->SetEnabled(false);
    btnCopyID->SetEnabled(false);
}

// Multiplies before dividing to keep precision, then drops the fraction: 21 at 120 pixels per inch
// gives 26, from 26.25.
int TfrmSetup::ScaleToDpi(int Value) { return Value * PixelsPerInch() / 96; }

// ---- created, shown, destroyed ----

void TfrmSetup::FormCreate(TObject*)
{
    // Made before RefreshDevices is called below, since the device helpers read through it.
    FDevices = std::make_unique<TDeviceList>();
    Application->SetHintHidePause(HintHidePause);
    cbRate->Items.Add(FrameRateLabels[0]);

    std::string selector = UpperAscii(ParamStr(1));
    // One leading slash or dash is removed, so "/abc" and "-abc" both select a label ending in
    // "abc", whatever its case. With no argument or no match the first category stays chosen.
    if (!selector.empty() && (selector[0] == '/' || selector[0] == '-')) selector.erase(0, 1);
    int chosen = 0;
    for (int i = 0; i < DeviceCategoryCount; ++i) {
        std::string label = DeviceCategoryLabels[i];
        cbDevices->Items.Add(label);
        // The selector names a category by the end of its label; the last match wins.
        if (!selector.empty() && label.size() >= selector.size() &&
            UpperAscii(label.substr(label.size() - selector.size())) == selector)
            chosen = i;
    }
    cbDevices->SetItemIndex(chosen);
    cbDevices->SetDropDownCount(DeviceCategoryCount);

    RefreshDevices();
    ReadVersion();
    // Must follow ReadVersion, which sets FWin81OrLater. A second argument of 0 hides the logo and
    // another number shows it; if it is absent or not a number, the Windows version decides.
    FShowLogo = StrToIntDef(ParamStr(2), FWin81OrLater ? 1 : 0) != 0;
}

void TfrmSetup::ReadVersion()
{
    TWindowsVersion version = ReadWindowsVersion();
    FOSMajor = version.Major;
    FOSMinor = version.Minor;
    FWin81OrLater = version.Win81OrLater;
}

void TfrmSetup::FormShow(TObject*)
{
    // The layout was built at 96 pixels per inch, so it is enlarged here and left alone at 96 or
    // below. The column fit further down has to come after this, as it works with the final
    // widths.
    if (PixelsPerInch() > 96) {
        SetClientHeight(ScaleToDpi(ClientHeight()));
        SetClientWidth(ScaleToDpi(ClientWidth()));
        dgDevices->SetDefaultRowHeight(ScaleToDpi(dgDevices->DefaultRowHeight()));
        for (int i = 0; i < dgDevices->ColCount(); ++i) dgDevices->SetColWidths(i, ScaleToDpi(dgDevices->ColWidths(i)));
    }

    // Space for the lines between columns is counted along with the columns. At 96 pixels per inch
    // with a line width of 1, 10 and 929 make 939, so in a grid 960 wide the fitted column grows
    // by 21, from 349 to 370.
    int used = (dgDevices->GridLineWidth() + 1) * (dgDevices->ColCount() - 1);
    for (int i = 0; i < dgDevices->ColCount(); ++i) used += dgDevices->ColWidths(i);
    dgDevices->SetColWidths(FitColumn, dgDevices->ColWidths(FitColumn) + dgDevices->Width() - used);

    // The close button's height serves as its right margin.
    int needed = pnlFOOT->Left() + btnClose->Left() + btnClose->Width() + btnClose->Height();
    // Widens the window if the footer buttons would not fit. In the design layout 612 + 90 + 24 =
    // 726 is below 960 and nothing changes.
    if (ClientWidth() < needed) SetClientWidth(needed);

    // Placed after the window has its final width, leaving a scaled margin of 24 at the right.
    btnAbout->SetLeft(pnlHEAD->Width() - btnAbout->Width() - ScaleToDpi(24));

    if (FShowLogo) {
        ShowLogo();
    } else {
        pnlLogo->Hide();
        // The window gives up the height of the hidden panel; otherwise the grid would grow into
        // that space.
        SetOuterHeight(OuterHeight() - pnlLogo->Height());
    }
}

// The program's own logo resource laid over the panel colour as the window shows it; the image
// fits it to its box. A resource that cannot be read or decoded raises, the picture left empty.
void TfrmSetup::ShowLogo()
{
    const uint32_t background = ColourRef(imgLogo->Color());
    std::future<PreparedLogo>& prefetched = PrefetchedLogo();
    if (prefetched.valid()) {
        PreparedLogo logo = prefetched.get();
        if (logo.background == background) imgLogo->Picture() = std::move(logo.picture);
        else logo.png.AssignTo(imgLogo->Picture(), background);
    } else {
        DecodeLogo().AssignTo(imgLogo->Picture(), background);
    }
    imgLogo->PictureChanged();
}

void TfrmSetup::FormDestroy(TObject*)
{
    // A logo decoded for a window that hid it (the thread ends first).
    PrefetchedLogo() = std::future<PreparedLogo>();
    FControllerUnknown.clear();
    FDevices.reset();
}

void TfrmSetup::cbDevicesClick(TObject*) { RefreshDevices(); }

void TfrmSetup::btnCloseClick(TObject*) { Close(); }

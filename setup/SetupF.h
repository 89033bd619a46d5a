// The setup program's one window: its controls and layout, the command line and the version
// check, the device grid with the footer that shows the selected device's settings, and the
// handlers of every control. The window owns one device list at a time and replaces it whole.
#pragma once

#include "setup/DevInfo.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"
#include "ui/Grids.h"
#include "ui/StdCtrls.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class TfrmSetup : public TForm {
public:
    explicit TfrmSetup(TComponent* owner);
    ~TfrmSetup() override;

    // The controls, owned by the form.
    TPanel* pnlMain = nullptr;
    TPanel* pnlHEAD = nullptr;
    TPanel* pnlLogo = nullptr;
    TDrawGrid* dgDevices = nullptr;
    TPanel* pnlFOOT = nullptr;
    TComboBox* cbDevices = nullptr;
    TCheckBox* cbFilter = nullptr;
    TComboBox* cbRate = nullptr;
    TButton* btnInstall = nullptr;
    TButton* btnApply = nullptr;
    TButton* btnCopyID = nullptr;
    TButton* btnClose = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TTimer* tmrDeviceChange = nullptr;
    TImage* imgLogo = nullptr;
    TMemo* memLogo = nullptr;
    TButton* btnAbout = nullptr;

    // The window's state.
    std::unique_ptr<TDeviceList> FDevices;  // never null once FormCreate has run
    int32_t FDeviceCount = 0;               // devices as of the last refresh; 0: one empty row
    bool FUpdating = false;                 // the window itself sets cbFilter or cbRate
    int32_t FPendingChanges = 0;            // device-change notifications since the last refresh
    std::string FSelectedId;                // instance ID selected at the last refresh
    DWORD FOSMajor = 0;
    DWORD FOSMinor = 0;
    bool FWin81OrLater = false;
    bool FShowLogo = false;
    // Every device-change notification handled, never cleared: a question that saw one come may
    // have lost its device meanwhile.
    unsigned FNotifications = 0;
    // The device of the last restart request, until the refresh that follows it looks at it.
    std::string FRestartedId;

    // Helpers.
    int GetSelectedIndex();
    void SetSelectedIndex(int Index);
    TDevice* DeviceAt(int Index);
    TDevice* SelectedDevice();
    void EnableDeviceControls();
    void DisableDeviceControls();
    int ScaleToDpi(int Value);
    void RefreshDevices();
    void ShowDeviceSettings(int Index);
    // The filter command's explanations of a failed test load of the service.
    std::string GetLastErrorLine();
    bool ExplainLoadFailure();

    // Handlers.
    void FormCreate(TObject* Sender);
    void FormShow(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void cbDevicesClick(TObject* Sender);
    void btnCloseClick(TObject* Sender);
    void btnAboutClick(TObject* Sender);
    void imgLogoClick(TObject* Sender);
    void dgDevicesDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State);
    void dgDevicesSelectCell(TObject* Sender, int ACol, int ARow, bool& CanSelect);
    void cbFilterClick(TObject* Sender);
    void cbRateClick(TObject* Sender);
    void btnApplyClick(TObject* Sender);
    void WMDeviceChange(TMessage& Message);
    void tmrDeviceChangeTimer(TObject* Sender);
    void btnInstallClick(TObject* Sender);
    void btnInstallMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void btnCopyIDClick(TObject* Sender);

private:
    void CreateControls();
    void WireEvents();
    void ReadVersion();
    void ShowLogo();
    std::string CellText(TDevice& device, int column);
    std::string ControllerName(TDevice& device);
    bool FilterChecksPassed(TDevice& device, unsigned seen);
    // A question of the checks answered Yes about a device that is still there.
    bool Confirmed(TDevice& device, unsigned seen, const std::string& text, bool isWarning, bool defaultYes = false);
    // The device went while a question was open (seen: FNotifications when the handler began).
    bool DeviceGone(TDevice& device, unsigned seen);
    void RevertFilter();
    // Restart's request for one device, and the wait for its notifications.
    void RequestRestart(TDevice& device);
    // After the refresh that follows a restart: the way back for a device that did not start
    // with the filter on it.
    void OfferFilterOff();
    // Before the uninstall: false when the user keeps the service because devices still name it;
    // takeOff tells whether their filters are to go first.
    bool ConfirmUninstall(bool& takeOff);
    // The package's file of that name, by its full path in the folder of the program's own module;
    // empty when that folder cannot be had, and after telling the user when its name cannot be
    // handed over exactly.
    std::string PackageFile(const std::string& name);
    void StartInShell(const char* verb, const std::string& file, const std::string& parameters);

    // Records of the current list whose controller's record cannot be opened: their cell stays
    // empty without asking again (painting neither raises nor repeats the lookup).
    std::set<const TDevice*> FControllerUnknown;
};

extern TfrmSetup* frmSetup;

// Starts decoding the program's logo (and laying it over the panel colour) on a thread of its
// own, unless the command line hides it, so that this overlaps the making of the window;
// FormShow takes the picture (or the error) from there, and decodes it itself when nothing was
// started. Called at program start.
void PrefetchLogo();

// The signing firm's web address: the third line of memLogo, and where imgLogo leads.
extern const char* const SigningFirmUrl;

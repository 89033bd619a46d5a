// "Install Service": the shell's "install" action on an INF file of the package, through the
// 64-bit helper on 64-bit Windows; a right-button release switches the button, once, into
// removing the service. And how the window hands files to the shell at all: the program runs
// elevated, so the file it means is the package's own, named by its full path in the folder of
// the program itself. Neither the current directory (a shortcut's, a prompt's) nor the shell's
// search path decides what runs, and the ANSI name handed over names exactly that folder.
#include "setup/SetupF.h"

#include "setup/Checks.h"
#include "setup/LibHelper.h"

#include <string>

namespace {

const char* const HelperModule = "KW64.EXE";
const char* const InstallVerb = "install";
const char* const UninstallHint =
    "Delete driver files and uninstall driver service (need LENTRIXU.INF to be in current directory).";
const char* const FolderNameMessage =
    "The name of setup.exe's folder has characters that this system's code page cannot hold, so KW64.EXE "
    "and the INF files beside setup.exe cannot be named exactly: nothing was started.\r\n"
    "Move the package to a folder whose name has only the system's own characters (C:\\lentrix, for "
    "example) and start setup.exe from there.";
constexpr intptr_t UninstallMode = 1;

// A name in the helper's parameters: quoted when a blank would split it.
std::string HelperArgument(const std::string& path)
{
    return path.find_first_of(" \t") == std::string::npos ? path : '"' + path + '"';
}

}  // namespace

std::string TfrmSetup::PackageFile(const std::string& name)
{
    bool exact = true;
    std::string folder = GetProgramFolder(exact);
    if (!exact) InformUser(Handle(), FolderNameMessage, true);
    // Without the folder there is no such file: a bare name would be searched for.
    if (folder.empty()) return std::string();
    return folder + '\\' + name;
}

// The shell's result is not looked at: a program it starts reports for itself, and a restart
// that does not happen ends in the restart time-out message.
void TfrmSetup::StartInShell(const char* verb, const std::string& file, const std::string& parameters)
{
    if (file.empty()) return;
    ComApartment com;
    os::ShellExecuteA(Handle(), verb, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(), nullptr,
                      SW_SHOW);
}

// A device whose lower-filter list still names lentrix does not start once the service is gone:
// the user, whose keyboard and mouse these often are, is asked to have the filter taken off first.
bool TfrmSetup::ConfirmUninstall(bool& takeOff)
{
    takeOff = false;
    std::unique_ptr<TDeviceList> holders = TDeviceList::FilterHolders();
    if (holders->Count() == 0) return true;
    if (UserDeclines(Handle(), FilterHoldersQuestion(*holders), true, false)) return false;
    takeOff = true;
    // On 64-bit Windows the helper takes them off and restarts the devices itself, in its one
    // process before the uninstall, so that no restart is still under way when the service goes.
    if (!IsWow64()) TakeFilterOff(*holders);
    return true;
}

void TfrmSetup::btnInstallClick(TObject*)
{
    bool uninstall = btnInstall->Tag == UninstallMode;
    const char* suffix = uninstall ? "U" : FWin81OrLater ? "_as" : "";
    std::string inf = PackageFile("lentrix" + std::string(suffix) + ".inf");
    if (inf.empty()) return;
    bool takeOff = false;
    if (uninstall && !ConfirmUninstall(takeOff)) return;
    if (IsWow64())
        StartInShell(nullptr, PackageFile(HelperModule),
                     std::string("e install ") + (takeOff ? TakeFiltersOffFlag + std::string(" ") : "") +
                         HelperArgument(inf));
    else
        StartInShell(InstallVerb, inf, std::string());
}

void TfrmSetup::btnInstallMouseUp(TObject*, TMouseButton Button, TShiftState, int, int)
{
    if (Button != mbRight) return;
    btnInstall->OnMouseUp = nullptr;  // the switch happens once
    btnInstall->Tag = UninstallMode;
    btnInstall->SetCaption("Un" + btnInstall->Caption());
    btnInstall->SetHint(UninstallHint);
}

// The header's About box and the logo that leads to the signing firm's site.
#include "setup/SetupF.h"

#include "setup/LibHelper.h"

#include <string>

namespace {

const char* const AboutCaption = " About";

// Who wrote it and when, how it is shipped, who signs the drivers for the newer Windows versions.
std::string AboutText()
{
    return std::string("LENTRIX USB Devices Rate Setup: the polling rate of USB mice, keyboards and game "
                       "controllers.\r\n"
                       "Written by the lentrix developers, 2026.\r\n"
                       "\r\n"
                       "Distributed free of charge, as is and without any warranty, in one zip package with the "
                       "filter driver, its INF files and the 64-bit helper KW64.EXE.\r\n"
                       "\r\n"
                       "The drivers for Microsoft Windows 8.1 and above are signed by Quenmark (") +
           SigningFirmUrl +
           ").\r\n"
           "The programs and the driver in this package are signed with a test certificate made for its build "
           "(lentrix-test.cer), or with the release certificate of whoever built it; neither is Microsoft's "
           "hardware signature, so 64-bit Windows loads the driver only in test mode (see README.txt).";
}

}  // namespace

void TfrmSetup::btnAboutClick(TObject*)
{
    os::MessageBoxA(Handle(), AboutText().c_str(), AboutCaption, MB_OK | MB_ICONINFORMATION);
}

// The browser opens the signing firm's site; what the shell answers is not the window's concern.
// The desktop's shell opens it where it can, so that the browser runs as the user and not with
// this program's administrator rights; where no desktop shell takes the request, this program's
// shell opens it.
void TfrmSetup::imgLogoClick(TObject*)
{
    ComApartment com;
    if (SUCCEEDED(os::DesktopShellExecuteA("open", SigningFirmUrl, nullptr, nullptr, SW_SHOWNORMAL))) return;
    os::ShellExecuteA(Handle(), "open", SigningFirmUrl, nullptr, nullptr, SW_SHOWNORMAL);
}

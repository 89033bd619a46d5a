// Program body of setup.exe: the application titled "LENTRIX Setup", its one window, and the
// message loop until the window is closed.
#include "setup/SetupF.h"
#include "ui/Forms.h"

int main()
{
    Application->Initialize();
    Application->SetTitle("LENTRIX Setup");
    Application->CreateForm(frmSetup);
    Application->Run();
    return 0;
}

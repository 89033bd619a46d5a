// Program body of ratecheck.exe: the application titled "LENTRIX Rate Check", its one window,
// and the message loop until the window is closed.
#include "os/dlls.h"
#include "ratecheck/RateCheckF.h"
#include "ui/Forms.h"

int main()
{
    os::LimitDllSearchToSystem32();
    Application->Initialize();
    Application->SetTitle("LENTRIX Rate Check");
    Application->CreateForm(frmRateCheck);
    Application->Run();
    return 0;
}

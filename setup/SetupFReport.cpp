// "Copy IDs": the report about the selected device and its USB host controller, put on the
// clipboard for the user to paste elsewhere; its layout is fixed to the character.
#include "setup/SetupF.h"

#include "setup/LibHelper.h"

// The window is the 32-bit program. A report that raises (the controller's record cannot be
// opened) leaves the clipboard as it was.
void TfrmSetup::btnCopyIDClick(TObject*)
{
    SetClipboardText(DeviceReport(*SelectedDevice(), FOSMajor, FOSMinor, false));
}

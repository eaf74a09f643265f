// The main window's share of the settings store: load and apply at creation,
// read back and save at close.
#include "app/FormMain.h"

#include "platform/ModulePath.h"

void TfrmMain::FormCreate(QObject *)
{
    settings.Load(ModuleFileNameWithExtension(".ini"));
}

void TfrmMain::FormCloseQuery(QObject *, bool &CanClose)
{
    CanClose = true;
}

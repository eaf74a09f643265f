// The main window's settings command: shows the settings dialog and then
// applies the live options to the window, the application log and the log
// window, whether the user pressed Apply or not.
#include "app/FormMain.h"

#include "app/FormLog.h"
#include "app/FormSettings.h"
#include "log/Log.h"
#include "platform/files/UserFiles.h"
#include "ui/window/FormStyle.h"

void TfrmMain::actShowSettingsExecute(QObject * /*Sender*/)
{
    frmSettings->liveSettings = &settings;
    frmSettings->exec();

    SetFormStyleStayOnTop(this, settings.alwaysOnTop);
    SetLogFileFromSettings();
    // A capacity of 2^31 or more arrives negative, and the log window takes 1024.
    frmLog->SetMaxLines(static_cast<std::int32_t>(settings.maxUiLogLines));
    UpdateRemoteControl();
}

#include "app/Application.h"

#include "app/FormAbout.h"
#include "app/FormMain.h"
#include "app/FormSettings.h"
#include "log/FormLog.h"
#include "platform/errors/MessageBox.h"
#include "platform/window/FontSubstitutes.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName("Quenlow");
    InstallFontSubstitutes();
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowException(&error);
    } catch (...) {
        ShowException(nullptr);
    }
    return false;
}

void ShowException(const std::exception *error)
{
    const QByteArray title = QCoreApplication::applicationName().toLocal8Bit();
    MessageBoxA(nullptr, error ? error->what() : "", title.constData(), MB_OK | MB_ICONERROR);
}

ApplicationWindows::ApplicationWindows()
{
    // Each window is owned here, never by another window, so that closing one
    // cannot destroy another.
    main.reset(frmMain = new TfrmMain(nullptr));
    settings.reset(frmSettings = new TfrmSettings(nullptr));
    about.reset(frmAbout = new TfrmAbout(nullptr));
    log.reset(frmLog = new TfrmLog(nullptr));
}

ApplicationWindows::~ApplicationWindows()
{
    // Newest first; each pointer stays valid until its window is gone, since a
    // player step may still reach frmMain while it is being destroyed.
    log.reset();
    frmLog = nullptr;
    about.reset();
    frmAbout = nullptr;
    settings.reset();
    frmSettings = nullptr;
    main.reset();
    frmMain = nullptr;
}

int RunQuenlow(int argc, char **argv)
{
    try {
        TApplication application(argc, argv);
        try {
            ApplicationWindows windows;
            frmMain->show();
            application.exec();
        } catch (const std::exception &error) {
            ShowException(&error);
        } catch (...) {
            ShowException(nullptr);
        }
    } catch (...) {
        // No application object to show a box with; there is nobody left to tell.
    }
    return 0;
}

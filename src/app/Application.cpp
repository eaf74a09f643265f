#include "app/Application.h"

#include "app/CommandLine.h"
#include "app/FormAbout.h"
#include "app/FormLog.h"
#include "app/FormMain.h"
#include "app/FormSettings.h"
#include "log/Log.h"
#include "platform/console/ParentConsole.h"
#include "platform/port/PortFile.h"
#include "ui/errors/MessageBox.h"
#include "ui/process/DisplayLoss.h"
#include "ui/process/StopRequests.h"
#include "ui/window/DialogOwner.h"
#include "ui/window/FontSubstitutes.h"

#include <QTimer>
#include <cstdio>
#include <cstdlib>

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
    MessageBoxA(frmMain, error ? error->what() : "", title.constData(), MB_OK | MB_ICONERROR);
}

ApplicationWindows::ApplicationWindows()
{
    // Each window is owned here, never by another window, so that closing one
    // cannot destroy another.
    main.reset(frmMain = new TfrmMain(nullptr));
    settings.reset(frmSettings = new TfrmSettings(nullptr));
    about.reset(frmAbout = new TfrmAbout(nullptr));
    log.reset(frmLog = new TfrmLog(nullptr));
    // The modal windows open over the main window and above every window of
    // ours, including the log window and a main window that stays on top.
    SetDialogOwner(frmSettings, frmMain);
    SetDialogOwner(frmAbout, frmMain);
}

ApplicationWindows::~ApplicationWindows()
{
    // No line written while the windows go may reach a destroyed log window.
    CSingleton<CLog>::Instance()->onLine = nullptr;
    CSingleton<CLog>::Instance()->onFileError = nullptr;
    // Newest first; each pointer is cleared only once its window is gone. No
    // player step reaches frmMain: a step reaches its Player, and the window's
    // destructor returns only once no step runs.
    log.reset();
    frmLog = nullptr;
    about.reset();
    frmAbout = nullptr;
    settings.reset();
    frmSettings = nullptr;
    main.reset();
    frmMain = nullptr;
}

namespace {

// Set while the windows live and the event loop has not returned.
bool loopRunning = false;

// The display is gone and the process is about to end without destroying the
// windows: the last chance to keep the work and set the port. Called when Qt
// warns of the broken X connection, before its exit().
void EndWithoutDisplay()
{
    if (!loopRunning || !frmMain)
        return;
    loopRunning = false;
    frmMain->EndWithoutDisplay();
}

// Any other exit() inside the loop runs this before the static objects made
// before it was set are destroyed, the port layer's handle table and the
// timer service among them: playing stops, the safe byte goes out and the work
// is kept, as when the display is lost.
void EndAtExit()
{
    if (!loopRunning || !frmMain)
        return;
    loopRunning = false;
    frmMain->EndAtExit();
}

} // namespace

int RunQuenlow(int argc, char **argv, const DeviceSeams &seams)
{
    const CommandLine line = ParseCommandLine(argc, argv);
    if (line.action != CommandLine::Action::Run)
        UseParentConsole();
    switch (line.action) {
    case CommandLine::Action::Help:
        return WriteAnswer(stdout, UsageText());
    case CommandLine::Action::Version:
        return WriteAnswer(stdout, VersionText() + "\n");
    case CommandLine::Action::Refused:
        std::fprintf(stderr, "quenlow: %s\n%s", line.error.c_str(), UsageText().c_str());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    // Qt's own options (-style, -reverse, -qwindowtitle ...) would change the
    // program, so Qt sees only the program's name.
    int qtArgc = argc > 0 ? 1 : 0;
    char *qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    try {
        TApplication application(qtArgc, qtArgv);
        try {
            ApplicationWindows windows;
            frmMain->remoteFromCommandLine = line.remote;
            // Before the window is shown: its first showing lists the ports,
            // and the automatic open at start follows.
            if (seams.listCrystal)
                frmMain->cbLpt->listCrystal = seams.listCrystal;
            if (seams.makeCrystalPort)
                frmMain->rig.makeCrystalPort = seams.makeCrystalPort;
            // kill, Ctrl+C or a closed terminal close the main window as its
            // close button does, so the settings are saved; nobody can answer
            // a question then, so unsaved work goes to the recovery file, as it
            // does when the session manager asks for the work to be kept.
            StopRequests stopRequests([] { frmMain->CloseWithoutQuestions(); }, [] { frmMain->CommitSessionData(); });
            // The timer service is made when the window asks for the timer's
            // resolution; the handle table would be made at the first open.
            portfile::MakeHandleTable();
            [[maybe_unused]] static const int exitHook = std::atexit(EndAtExit);
            loopRunning = true;
            const DisplayLossWatch displayLoss(EndWithoutDisplay);
            frmMain->show();
            // Once the loop runs: the recovery files' questions, then the file to open.
            // The name's bytes as given: a name need not be valid in any encoding.
            QTimer::singleShot(0, frmMain, [file = line.file] { frmMain->StartWith(file); });
            application.exec();
            loopRunning = false;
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

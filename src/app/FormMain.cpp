#include "app/FormMain.h"

#include "app/FormAbout.h"
#include "app/FormLog.h"
#include "app/FormRun.h"
#include "app/FormSettings.h"
#include "app/RemoteControl.h"
#include "app/RowsCountField.h"
#include "common/IntegerText.h"
#include "log/Log.h"
#include "platform/files/UserFiles.h"
#include "ui/port/PortListBox.h"
#include "ui/port/SerialDevices.h"
#include "ui/window/FormLayout.h"
#include "ui/window/MenuBarKeys.h"
#include "ui/window/StatusLine.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

TfrmMain *frmMain = nullptr;
Mutex patternMutex;
std::atomic<UINT> timerId{0};
std::atomic<std::int32_t> currentPosition{-1};

namespace {

RigSettings RigSettingsOf(const AppSettings &settings)
{
    return {settings.safeState,
            settings.logEvents,
            {settings.baudRate, settings.raiseDtrRts},
            settings.openWaitMs,
            settings.pulseRest};
}

} // namespace

TfrmMain::TfrmMain(QWidget *owner)
    : QMainWindow(owner), rig(patternMutex, timerId, currentPosition, [this] { return RigSettingsOf(settings); })
{
    // Whichever door opens it, a box the list knows to be gone is not opened.
    rig.deviceGone = SerialDeviceGone;
    BuildLayout();
    SetUpRecovery();
    // The port channel starts closed and the pattern store empty.
    WireEvents();
    FormCreate(this);
}

TfrmMain::~TfrmMain()
{
    // The rig outlives the window's own members: its history tells nobody of what follows.
    document.history.disconnect(this);
    // No call from the bus reaches a window on its way out.
    remote.reset();
    FormDestroy(this);
}

void TfrmMain::BuildLayout()
{
    setObjectName("frmMain");
    setWindowTitle("Orvanel");
    // The task bar and the icon show the application's title, the title bar the window's.
    setWindowIconText("Quenlow");
    // System menu and minimize only: no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(LayoutFont("Tahoma", 11));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Only the height can change.
    setMinimumWidth(280);
    setMaximumWidth(280);
    move(0, 0);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setFixedHeight(19);
    StatusBar->setSizeGripEnabled(false);
    setStatusBar(StatusBar);
    // The port's state, which menus and tool tips must not blank.
    CreateStatusLine(this, StatusBar);

    auto *client = new QWidget(this);
    client->setObjectName("clientArea");
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    setCentralWidget(client);

    Grid = new TStringGrid(client);
    Grid->setObjectName("Grid");
    pnlTop = new QWidget(client);
    pnlTop->setObjectName("pnlTop");
    pnlTop->setFixedHeight(145);
    column->addWidget(pnlTop);
    column->addWidget(Grid, 1);

    cbLpt = Place(new PortListBox(pnlTop), "cbLpt", 8, 8, 73, 21);
    // No label stands beside the list. Qt names a list box by its current
    // choice, so what it is for goes in the description a screen reader reads
    // after it.
    cbLpt->setAccessibleName("Port");
    cbLpt->setAccessibleDescription("Port");
    btnOpen = Place(new QPushButton("Open", pnlTop), "btnOpen", 96, 8, 75, 21);
    btnClose = Place(new QPushButton("Close", pnlTop), "btnClose", 184, 8, 75, 21);

    MainMenu = menuBar();
    MainMenu->setObjectName("MainMenu");
    ActionList = new QActionGroup(this);
    ActionList->setObjectName("ActionList");
    ActionList->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    // Captions with mnemonics; assistive tools read them without the "&".
    actShowAbout = ActionList->addAction("&About");
    actShowAbout->setObjectName("actShowAbout");
    actShowSettings = ActionList->addAction("&Settings");
    actShowSettings->setObjectName("actShowSettings");
    actShowLog = ActionList->addAction("&Log");
    actShowLog->setObjectName("actShowLog");
    actShowRun = ActionList->addAction("&Run");
    actShowRun->setObjectName("actShowRun");

    // Menu commands take their captions from their actions and run them.
    const auto command = [](QMenu *menu, QAction *action, const char *name) {
        QAction *item = menu->addAction(action->text());
        item->setObjectName(name);
        QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
        return item;
    };
    miFile = MainMenu->addMenu("&File");
    miFile->setObjectName("miFile");
    miView = MainMenu->addMenu("&View");
    miView->setObjectName("miView");
    miViewLog = command(miView, actShowLog, "miViewLog");
    miViewRun = command(miView, actShowRun, "miViewRun");
    miSettings = MainMenu->addMenu("&Configuration");
    miSettings->setObjectName("miSettings");
    miCommonSettings = command(miSettings, actShowSettings, "miCommonSettings");
    miHelp = MainMenu->addMenu("&Help");
    miHelp->setObjectName("miHelp");
    miAbout = command(miHelp, actShowAbout, "miAbout");
    EnableMenuBarKeys(this, MainMenu);

    lblStepTime = Place(new QLabel("Step period:", pnlTop), "lblStepTime", 8, 70);
    edStepPeriod = Place(new QLineEdit("500", pnlTop), "edStepPeriod", 73, 67, 52, 21);
    lblMs = Place(new QLabel("ms", pnlTop), "lblMs", 135, 70);
    btnStart = Place(new QPushButton("Start", pnlTop), "btnStart", 8, 95, 121, 25);
    btnStop = Place(new QPushButton("Stop", pnlTop), "btnStop", 135, 94, 124, 25);
    lblCurrentPosition = Place(new QLabel("Current position:", pnlTop), "lblCurrentPosition", 8, 126);
    lblCurrentPositionVal = Place(new QLabel("-1", pnlTop), "lblCurrentPositionVal", 135, 126);
    lblCurrentPositionVal->setMinimumWidth(120);
    lblTiming = Place(new QLabel(pnlTop), "lblTiming", TimingX, 70);
    lblTiming->setFixedWidth(TimingWidth);
    lblTiming->setTextFormat(Qt::RichText);
    lblTiming->setOpenExternalLinks(true);
    // Not a stop of the Tab walk: what it says is in its accessible description too.
    lblTiming->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    lblTiming->setFocusPolicy(Qt::NoFocus);
    lblTiming->setAccessibleName("Timing");
    lblRows = Place(new QLabel("Rows", pnlTop), "lblRows", 8, 43);
    edRowsCount = Place(new QLineEdit("20", pnlTop), "edRowsCount", 73, 40, 52, 21);
    btnSetRowsCount = Place(new QPushButton("Apply", pnlTop), "btnSetRowsCount", 131, 40, 75, 21);

    // The port and the player have keys of their own, named in their tool tips;
    // none is a key that text editing or the File and Edit menus use.
    const struct
    {
        QPushButton *button;
        Qt::Key key;
        const char *tip;
    } keys[] = {{btnStart, Qt::Key_F5, "Start playing the pattern (F5)"},
                {btnStop, Qt::Key_F6, "Stop playing (F6)"},
                {btnOpen, Qt::Key_F7, "Open the port (F7)"},
                {btnClose, Qt::Key_F8, "Close the port (F8)"}};
    for (const auto &k : keys) {
        k.button->setShortcut(QKeySequence(k.key));
        k.button->setToolTip(k.tip);
    }

    // Tab walks the window as it reads: top to bottom, left to right.
    setTabOrder(cbLpt, btnOpen);
    setTabOrder(btnOpen, btnClose);
    setTabOrder(btnClose, edRowsCount);
    setTabOrder(edRowsCount, btnSetRowsCount);
    setTabOrder(btnSetRowsCount, edStepPeriod);
    setTabOrder(edStepPeriod, btnStart);
    setTabOrder(btnStart, btnStop);
    setTabOrder(btnStop, Grid);

    // Assistive tools (and the end-to-end tests) name the edits by their labels.
    lblRows->setBuddy(edRowsCount);
    lblStepTime->setBuddy(edStepPeriod);
    Grid->setAccessibleName("Pattern");

    Grid->SetColCount(9);
    Grid->SetRowCount(21);
    Grid->SetFixedCols(1);
    Grid->SetFixedRows(1);
    Grid->SetDefaultColWidth(20);
    Grid->SetDefaultRowHeight(20);
    Grid->SetDefaultDrawing(false);

    tmrStartup = new QTimer(this);
    tmrStartup->setObjectName("tmrStartup");
    tmrStartup->setInterval(1000);
    tmrUpdatePosition = new QTimer(this);
    tmrUpdatePosition->setObjectName("tmrUpdatePosition");
    tmrUpdatePosition->setInterval(50);
    tmrUpdatePosition->start();

    // Designed client area 272 x 350, before the stored placement replaces it.
    resize(280, 350 + MainMenu->sizeHint().height());
    // The controls do not hold the window's height: like the designed form it
    // can be made shorter than its contents (down to the menu and the status
    // line), so that a stored height of 200 is honoured.
    setMinimumHeight(MainMenu->sizeHint().height() + StatusBar->height());

    BuildFileMenus();
}

void TfrmMain::WireEvents()
{
    connect(actShowAbout, &QAction::triggered, this, [this] { actShowAboutExecute(actShowAbout); });
    connect(actShowSettings, &QAction::triggered, this, [this] { actShowSettingsExecute(actShowSettings); });
    connect(actShowLog, &QAction::triggered, this, [this] { actShowLogExecute(actShowLog); });
    connect(actShowRun, &QAction::triggered, this, [this] { actShowRunExecute(actShowRun); });
    connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(btnOpen); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(btnClose); });
    connect(tmrStartup, &QTimer::timeout, this, [this] { tmrStartupTimer(tmrStartup); });
    // Whichever door opened the port, the list and the status line show it.
    connect(&rig, &Rig::Opened, this, [this](const std::string &name) {
        settings.port = name;
        if (cbLpt->CurrentName() != settings.port)
            cbLpt->Choose(settings.port);
        SetStatus("%s opened", settings.port.c_str());
    });
    connect(&rig, &Rig::WriteFailed, this, [this](const RigResult &result) { ShowResult(result); });
    connect(&rig, &Rig::StateChanged, this, &TfrmMain::FitStepToPort);
    connect(&rig, &Rig::LineTooSlow, this, [this](const QString &text) { SetStatus("%s", text.toUtf8().constData()); });
    connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(btnStart); });
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(btnStop); });
    connect(tmrUpdatePosition, &QTimer::timeout, this, [this] { tmrUpdatePositionTimer(tmrUpdatePosition); });
    connect(btnSetRowsCount, &QPushButton::clicked, this, [this] { btnSetRowsCountClick(btnSetRowsCount); });
    // Enter in the field is the button, as a person who typed a count expects.
    connect(edRowsCount, &QLineEdit::returnPressed, btnSetRowsCount, &QPushButton::click);
    Grid->OnDrawCell = [this](TStringGrid *sender, int col, int row, const QRect &rect, TGridDrawState state,
                              QPainter &canvas) { GridDrawCell(sender, col, row, rect, state, canvas); };
    Grid->OnMouseDown = [this](TStringGrid *sender, TMouseButton button, TShiftState shift, int x, int y) {
        GridMouseDown(sender, button, shift, x, y);
    };
    Grid->OnKeyPress = [this](TStringGrid *sender, char &key) { GridKeyPress(sender, key); };
    Grid->OnAccessibleCell = [this](const TStringGrid *, int col, int row) { return GridAccessibleCell(col, row); };
    Grid->OnAccessibleToggle = [this](TStringGrid *, int col, int row) { GridAccessibleToggle(col, row); };
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window restored from the task bar is not shown anew.
    if (!event->spontaneous())
        FormShow(this);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window ends the program even while the log window is open.
    QCoreApplication::quit();
}

void TfrmMain::FileFailures::HandOver(QObject *window, Failure failure)
{
    {
        const std::lock_guard lock(mutex);
        queue.push_back(std::move(failure));
    }
    QMetaObject::invokeMethod(window, "DeliverFileFailures", Qt::QueuedConnection);
}

void TfrmMain::DeliverFileFailures()
{
    std::vector<FileFailures::Failure> ready;
    {
        const std::lock_guard lock(fileFailures->mutex);
        ready.swap(fileFailures->queue);
    }
    for (const FileFailures::Failure &failure : ready) {
        if (failure.logFile)
            ReportLogFileFailure(failure.path, failure.error);
        else
            ReportRecoveryFailure(failure.path, failure.error);
    }
}

void TfrmMain::FormShow(QObject *)
{
    if (!firstShowingDone) {
        firstShowingDone = true;
        frmLog->SetMaxLines(static_cast<std::int32_t>(settings.maxUiLogLines));
        CSingleton<CLog>::Instance()->onLine = [log = frmLog](const char *line) { log->AddLine(line); };
        // A log file that stops taking lines (a full disk) is reported as one
        // that cannot be opened; after the line at hand, not inside it.
        CSingleton<CLog>::Instance()->onFileError = [this, inbox = fileFailures](const std::string &path, int error) {
            inbox->HandOver(this, {true, path, error});
        };
        Grid->SetColWidths(0, 40);
        player.StartUp();
        SetRowsCount(ReadRowsCount(edRowsCount));
        // The port remembered from the last run is the one the automatic open tries.
        if (cbLpt->FindName(settings.port) != 0) {
            cbLpt->Refresh();
            cbLpt->Choose(settings.port);
        }
        tmrStartup->start();
        UpdateRemoteControl();
    }
    CSingleton<CLog>::Instance()->Write("Application started");
    // Once the window is up, so the warning has a window to open over.
    if (const int error = std::exchange(logFileError, 0); error != 0)
        QMetaObject::invokeMethod(
            this, [this, error] { ReportLogFileFailure(ModuleFileToWrite(".log", UserFolder::State), error); },
            Qt::QueuedConnection);
}

void TfrmMain::FormDestroy(QObject *)
{
    // Every way out ends here (close box, a stop signal, the session's end):
    // playing stops, the safe state goes out, and only then the port closes.
    rig.End();
    CSingleton<CLog>::Release();
    portChannel.Close();
    player.ShutDown();
}

void TfrmMain::actShowAboutExecute(QObject *)
{
    frmAbout->exec();
}

void TfrmMain::actShowLogExecute(QObject *)
{
    if (!frmLog->isVisible())
        frmLog->show();
    frmLog->raise();
    frmLog->activateWindow();
}

void TfrmMain::actShowRunExecute(QObject *)
{
    if (!runWindow)
        runWindow = std::make_unique<TfrmRun>(rig);
    if (!runWindow->isVisible())
        runWindow->show();
    runWindow->raise();
    runWindow->activateWindow();
}

void TfrmMain::UpdateRemoteControl()
{
    if (!remote) {
        remote = std::make_unique<RemoteControl>(*this);
        remote->SetOnChange([this] { ShowRemoteControlQueued(); });
    }
    remote->SetEnabled(settings.remoteControl || remoteFromCommandLine);
}

void TfrmMain::ShowRemoteControlQueued()
{
    const bool queued = remote && remote->Queued();
    if (!lblRemote) {
        if (!queued)
            return;
        // Made only when needed: the status bar keeps its designed sections otherwise.
        lblRemote = new QLabel("Remote: queued", StatusBar);
        lblRemote->setObjectName("lblRemote");
        lblRemote->setTextFormat(Qt::PlainText);
        const QString why = "Remote control is held by another Quenlow; this one takes it when that one quits.";
        lblRemote->setToolTip(why);
        lblRemote->setAccessibleName("Remote: queued");
        lblRemote->setAccessibleDescription(why);
        StatusBar->insertPermanentWidget(0, lblRemote);
    }
    lblRemote->setVisible(queued);
}

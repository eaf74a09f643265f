// TfrmMain: the main window, a view and a door over the rig (rig/Rig.h), which
// owns the port channel, the player, the pattern store and the document and is
// the only way to change the port and the player. Its handlers read the
// controls, call the rig and show a box from its result; `portHandle()` and
// `pattern()` read the channel's handle and a copy of the store's bytes.
// It is the pattern's view (the boxes the bits are drawn from, which the
// document's undo steps act on) and keeps the recent files.
#pragma once

#include "app/RecentFiles.h"
#include "app/Settings.h"
#include "common/Mutex.h"
#include "pattern/PatternStore.h"
#include "platform/WinTypes.h"
#include "port/Player.h"
#include "port/PortChannel.h"
#include "rig/PatternSteps.h"
#include "rig/Rig.h"
#include "ui/grid/StringGrid.h"
#include "ui/port/PortListBox.h"

#include <QMainWindow>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTimer;
struct PatternFileContent;
class RemoteControl;

// Guards the pattern bytes and the replacement of the port handle; the player
// holds it only to read the handle and copy its byte, never across a write.
extern Mutex patternMutex;
// The player's run: id of the running periodic timer (0 when none runs), and
// the index of the byte last written (or whose write failed), -1 since Start or Stop.
extern std::atomic<UINT> timerId;
extern std::atomic<std::int32_t> currentPosition;

class TfrmRun;

class TfrmMain : public QMainWindow, public PatternView
{
    Q_OBJECT

public:
    // The session model, first: the names below refer into it.
    Rig rig;
    PatternStore &patternStore = rig.store;
    PortChannel &portChannel = rig.channel;
    Player &player = rig.player;
    Document &document = rig.document;

    explicit TfrmMain(QWidget *owner = nullptr);
    ~TfrmMain() override;

    // Layout, in declaration order.
    QStatusBar *StatusBar;
    TStringGrid *Grid;
    QWidget *pnlTop;
    PortListBox *cbLpt;
    QPushButton *btnOpen;
    QPushButton *btnClose;
    QMenuBar *MainMenu;
    QMenu *miFile;
    QMenu *miView;
    QAction *miViewLog;
    QAction *miViewRun;
    QAction *miCommonSettings;
    QAction *miAbout;
    QActionGroup *ActionList;
    QAction *actShowSettings;
    // The run view, made when first shown.
    std::unique_ptr<TfrmRun> runWindow;
    QLabel *lblStepTime;
    QLineEdit *edStepPeriod;
    QLabel *lblMs;
    QPushButton *btnStart;
    QPushButton *btnStop;
    QLabel *lblCurrentPosition;
    QLabel *lblCurrentPositionVal;
    // Beside the step period: the timer's priority and skipped deadlines while playing.
    QLabel *lblTiming;
    QLabel *lblRows;
    QLineEdit *edRowsCount;
    QPushButton *btnSetRowsCount;
    QTimer *tmrStartup;
    QTimer *tmrUpdatePosition;

    // The pattern file's menus, history and place on the status bar.
    QAction *actFileNew;
    QAction *actFileOpen;
    QAction *actFileSave;
    QAction *actFileSaveAs;
    QMenu *miFileRecent;
    QAction *actFileClearRecent;
    QAction *actFileExportRun;
    QAction *actFileExit;
    QAction *actEditUndo;
    QAction *actEditRedo;
    QLabel *lblPatternFile;
    RecentFiles recentFiles;
    // Asks for a pattern file to open or save as, starting in `folder`; "" when
    // the user cancels. The file dialog; tests answer instead.
    std::function<QString(bool saving, const QString &folder)> choosePatternFile;
    // Asks where to export the latest run, starting in `folder`; "" when the
    // user cancels. The file dialog; tests answer instead.
    std::function<QString(const QString &folder)> chooseExportFile;

    AppSettings settings{};
    // Other programs' control over the session bus (RemoteControl.h): on while
    // the setting or the command line's --remote says so.
    std::unique_ptr<RemoteControl> remote;
    bool remoteFromCommandLine = false;
    void UpdateRemoteControl();
    // Read-only views under patternMutex: the port in use and a copy of the bytes.
    HANDLE portHandle() const;
    std::vector<std::uint8_t> pattern() const { return patternStore.Copy(); }

    // Actions.
    void actShowSettingsExecute(QObject *Sender);

    // Port channel.
    void btnOpenClick(QObject *Sender);
    // The step a crystal-timed port opens with: the period field's when the
    // port's clock takes it (else Start says why), else 500 ms.
    std::int64_t CrystalOpenStepNs(const FtdiInterface &where) const;
    void btnCloseClick(QObject *Sender);
    // The warning box for a failed operation of the rig: its caption and text.
    void ShowResult(const RigResult &result);
    void SetStatus(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // Pattern player.
    void btnStartClick(QObject *Sender);
    void btnStopClick(QObject *Sender);

    // The log file, reported once per start when it cannot be written.
    void SetLogFileFromSettings();

    // Pattern store.
    void btnSetRowsCountClick(QObject *Sender);
    void SetRowsCount(std::int32_t count);
    void SetPatternBit(std::int32_t rowIndex, std::uint8_t bitNumber, bool value);

    // Pattern files (FormMainFile.cpp).
    void actFileNewExecute(QObject *Sender);
    void actFileOpenExecute(QObject *Sender);
    bool actFileSaveExecute(QObject *Sender);
    // Each shows one warning box when it fails, and then changes nothing. A
    // path is the system's bytes; a QString one is taken in the system's encoding.
    bool OpenPatternFile(const std::string &path);
    bool OpenPatternFile(const QString &path);
    // Asks first when another program has changed the pattern's own file since
    // it was opened or saved; false when the user cancels.
    bool SavePatternFile(const std::string &path);
    bool SavePatternFile(const QString &path);
    // The same without a box, for any door: only the window is asked whether
    // to save over another program's change; any other door gets FileChanged.
    RigResult LoadPatternFile(const std::string &path, Door door);
    RigResult StorePatternFile(const std::string &path, Door door);
    // Unsaved ticks, steps or period (a period counts by its value: "020" is 20).
    bool PatternModified() const;
    // The start: offers a recovery file left by the last run, then opens file.
    void StartWith(const std::string &file);
    // A stop signal: no question can be answered, so unsaved work goes to the
    // recovery file and the window closes.
    void CloseWithoutQuestions();

    // This copy's recovery file (FormMainRecovery.cpp): while the work is
    // unsaved, brought up to date in the background every RecoveryIntervalMs.
    static constexpr int RecoveryIntervalMs = 3000;
    QTimer *tmrRecovery;
    void KeepRecoveryCopy();
    // The session manager asks for the work to be kept: it goes to the
    // recovery file, and the close that ends the session then asks nothing.
    void CommitSessionData();
    // The display is gone and the toolkit is about to end the process: the
    // work to the recovery file, playing stopped, the safe state, the log's
    // last line; no widget is touched.
    void EndWithoutDisplay();
    // The same when exit() is called inside the event loop, before the port
    // layer's and the timer's statics are destroyed (Application.cpp).
    void EndAtExit();

    // The pattern as the undo steps change it (FormMainPattern.cpp).
    PatternState CapturePattern(bool withPeriod) override;
    void ShowPatternState(const PatternState &state, bool restartPlayer) override;
    void ApplyRowsCount(std::int32_t count) override;
    void SetPatternBox(std::int32_t index, std::uint8_t bit, bool ticked, bool setBit) override;
    // The user's toggle of a box, as an undo step (nothing for a cell without a box).
    void TickBox(int col, int row);
    // The bytes once every cell changed on screen has been painted into them.
    std::vector<std::uint8_t> PatternBytes();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Used by the window's own files only.
    // The rest of the layout.
    QMenu *miEdit;
    QMenu *miSettings;
    QMenu *miHelp;
    QAction *actShowAbout;
    QAction *actShowLog;
    QAction *actShowRun;

    // Window events.
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void FormDestroy(QObject *Sender);

    // Actions, the timers and the pattern file's menus.
    void actShowAboutExecute(QObject *Sender);
    void actShowLogExecute(QObject *Sender);
    void actShowRunExecute(QObject *Sender);
    void tmrStartupTimer(QObject *Sender);
    void tmrUpdatePositionTimer(QObject *Sender);
    bool actFileSaveAsExecute(QObject *Sender);
    void actFileClearRecentExecute(QObject *Sender);
    void actFileExportRunExecute(QObject *Sender);

    // Grid events.
    void GridDrawCell(TStringGrid *Sender, int ACol, int ARow, const QRect &Rect, TGridDrawState State,
                      QPainter &Canvas);
    void GridMouseDown(TStringGrid *Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void GridKeyPress(TStringGrid *Sender, char &Key);
    // What a screen reader hears of a data cell ("row 3, bit 7", a check box and
    // its state), and its Toggle action, which makes the cell current and
    // toggles its box as the space bar does.
    TStringGrid::AccessibleCell GridAccessibleCell(int ACol, int ARow) const;
    void GridAccessibleToggle(int ACol, int ARow);

    // Writes unsaved work to the recovery file now (fromScreen: with ticks
    // whose repaint is pending); a failure goes to stderr and the log.
    bool KeepWorkNow(bool fromScreen);
    // The end of both: the work kept, playing stopped, the safe state, `lastLine` in the log.
    void EndUnasked(const char *lastLine);
    // "Save changes to <name>?": true when the work was saved or may be dropped.
    bool ConfirmDiscardChanges();
    void OpenRecentFile(const std::string &path);
    // At the start: asks about each recovery file no running copy holds;
    // true when one was restored.
    bool OfferRecoveredWork();
    // Shown in the status bar while another Quenlow holds remote control and
    // this one waits for it; made the first time.
    QLabel *lblRemote = nullptr;
    void ShowRemoteControlQueued();
    // The timing display and its tool tip, from the latest run's figures, or
    // the crystal-timed port's step and underruns while one is open.
    void ShowTiming();
    void ShowCrystalTiming(const CrystalPort &port);
    // While a crystal-timed port is open its step carries a unit, so the
    // field's "ms" goes and the timing takes its place.
    void FitStepToPort();
    // Where the timing stands beside the step's "ms".
    static constexpr int TimingX = 158;
    static constexpr int TimingWidth = 114;
    void ReportLogFileFailure(const std::string &path, int error);
    void BuildLayout();
    void WireEvents();
    void BuildFileMenus();
    void UpdateFileSection();
    void UpdateRecentMenu();
    // Lays out the grid's rows for these bytes (all clear without them).
    void LayRows(const std::vector<std::uint8_t> *bits);
    void RememberFile(const std::string &path);

    // Set on the way out after a stop signal: the close asks nothing.
    bool closingWithoutQuestions = false;
    // No question on close: after a stop signal, or when the session's end
    // kept the work as it still is.
    bool ClosingUnattended() const;

    void SetUpRecovery();
    void WorkChanged();
    PatternFileContent UnsavedWork(bool fromScreen);
    void ReportRecoveryFailure(const std::string &path, int error);
    bool recoveryFailureShown = false;

    // A file that failed, handed over from the recovery keeper's thread or
    // from inside a log line: under a mutex of ours, with a call queued by
    // name only to wake the loop, so no data crosses threads where
    // ThreadSanitizer cannot see it. Shared with the callbacks, which may
    // outlive the window's own members while the rig ends.
    struct FileFailures
    {
        struct Failure
        {
            bool logFile = false; // else the recovery copy
            std::string path;
            int error = 0;
        };
        // Queues the failure and wakes `window`'s loop; any thread.
        void HandOver(QObject *window, Failure failure);

        std::mutex mutex;
        std::vector<Failure> queue;
    };
    std::shared_ptr<FileFailures> fileFailures = std::make_shared<FileFailures>();
    // Reports what was handed over, in order; the GUI thread.
    Q_INVOKABLE void DeliverFileFailures();

    // The one-time set-up of the first showing has run.
    bool firstShowingDone = false;
    bool logFileFailureShown = false;
    // Why the log file set at creation could not be written (errno), until reported.
    int logFileError = 0;
};

extern TfrmMain *frmMain;
